// Our reader against mido on a corpus of valid files: files written by mido
// itself (data/smf_mido_corpus.py), tunes converted by abc2midi and a file of
// our own export. For each file, a dump of our callbacks must equal the dump
// the script writes from mido's parse, event for event.
#include "MIDI.h"
#include "midifile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using cantivo_test::ProcessResult;
using cantivo_test::RunProgram;
using cantivo_test::RunPython;
using cantivo_test::TempDir;

namespace
{

// The reader's callbacks take no context argument and the lambdas capture nothing, so they share
// their state through these globals. OurDump resets them for each file.
std::vector<unsigned char> g_bytes;
size_t g_at = 0;
int g_track = -1;
std::vector<std::string> g_lines;

// Puts a space before each byte, so results can be appended straight to a label. The cast to
// unsigned char matters: a negative char would be widened and print as ffffff90 instead of 90.
std::string Hex(int length, const char* data)
{
    std::string s;
    char b[4];
    for (int i = 0; i < length; ++i)
    {
        snprintf(b, sizeof b, " %02x", static_cast<unsigned char>(data[i]));
        s += b;
    }
    return s;
}

// Prefixes the track and the reader's current time, so an event with the right data at the wrong
// tick or in the wrong track still counts as a difference.
void Event(const std::string& text)
{
    g_lines.push_back(std::to_string(g_track) + " " + std::to_string(Mf_currtime) + " " + text);
}

// Brings every meta event to one form, the type in two digits and then the raw data, whichever
// callback delivered it. A tempo of 500000 becomes "meta 51 07 a1 20".
void Meta(int type, const std::string& hex)
{
    char t[8];
    snprintf(t, sizeof t, "%02x", type);
    Event(std::string("meta ") + t + hex);
}

std::string Ints(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += " " + std::to_string(v);
    return s;
}

// Reads the file with every slot set to a dumping callback.
std::vector<std::string> OurDump(const std::string& path)
{
    g_bytes = cantivo_test::ReadFileBytes(path);
    g_at = 0;
    g_track = -1;
    g_lines.clear();
    // Held until the function returns. The slots and the globals above are shared by the whole
    // process, and g_lines is copied into the result before the lock is released.
    MfReaderLock lock;
    // Bytes are returned as 0 to 255, so a 0xFF in the file is not mistaken for the -1 that marks
    // the end.
    Mf_getc = [] { return g_at < g_bytes.size() ? static_cast<int>(g_bytes[g_at++]) : -1; };
    Mf_getfilesize = [] { return static_cast<long>(g_bytes.size()); };
    // Errors become lines of the dump, so a complaint about a valid file makes the comparison
    // fail. The comma expression lets the lambda return the int the slot expects.
    Mf_error = [](const char* t) { return g_lines.push_back(std::string("error ") + t), 0; };
    Mf_header = [](int f, int n, int d) {
        return g_lines.push_back("header" + Ints({f, n, d})), 0;
    };
    // Counting starts from -1, so the first track is number 0.
    Mf_trackstart = [] { return g_lines.push_back("trackstart " + std::to_string(++g_track)), 0; };
    Mf_trackend = [] { return g_lines.push_back("trackend " + std::to_string(g_track)), 0; };
    Mf_noteon = [](int c, int a, int b) { return Event("on" + Ints({c, a, b})), 0; };
    Mf_noteoff = [](int c, int a, int b) { return Event("off" + Ints({c, a, b})), 0; };
    Mf_pressure = [](int c, int a, int b) { return Event("pressure" + Ints({c, a, b})), 0; };
    Mf_parameter = [](int c, int a, int b) { return Event("parameter" + Ints({c, a, b})), 0; };
    Mf_pitchbend = [](int c, int a, int b) { return Event("pitchbend" + Ints({c, a, b})), 0; };
    Mf_program = [](int c, int a) { return Event("program" + Ints({c, a})), 0; };
    Mf_chanpressure = [](int c, int a) { return Event("chanpressure" + Ints({c, a})), 0; };
    // mido's sysex data leave out the leading F0 and the closing F7.
    Mf_sysex = [](int n, char* d)
    {
        // The data arrive with the leading F0 in d[0]. For F0 01 02 F7, n is 4 and the two bytes
        // from d + 1 are printed; without the closing F7 just the first byte is dropped.
        const bool closed = n > 1 && static_cast<unsigned char>(d[n - 1]) == 0xF7;
        return Event("sysex" + Hex(n - 1 - (closed ? 1 : 0), d + 1)), 0;
    };
    Mf_arbitrary = [](int n, char* d) { return Event("arbitrary" + Hex(n, d)), 0; };
    Mf_seqnum = [](int n)
    {
        // Splits the decoded number into its two file bytes, high byte first: 258 gives 01 02. The
        // tempo below is taken apart in the same way into three bytes.
        const char b[2] = {static_cast<char>(n >> 8), static_cast<char>(n)};
        return Meta(0x00, Hex(2, b)), 0;
    };
    Mf_text = [](int t, int n, char* d) { return Meta(t, Hex(n, d)), 0; };
    Mf_eot = [] { return Meta(0x2F, ""), 0; };
    Mf_tempo = [](long v)
    {
        const char b[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
        return Meta(0x51, Hex(3, b)), 0;
    };
    Mf_smpte = [](char a, char b, char c, char d, char e)
    {
        const char v[5] = {a, b, c, d, e};
        return Meta(0x54, Hex(5, v)), 0;
    };
    Mf_timesig = [](char a, char b, char c, char d)
    {
        const char v[4] = {a, b, c, d};
        return Meta(0x58, Hex(4, v)), 0;
    };
    Mf_keysig = [](char a, char b)
    {
        const char v[2] = {a, b};
        return Meta(0x59, Hex(2, v)), 0;
    };
    Mf_seqspecific = [](int n, char* d) { return Meta(0x7F, Hex(n, d)), 0; };
    Mf_metamisc = [](int t, int n, char* d) { return Meta(t, Hex(n, d)), 0; };
    Mf_nomerge = 0;
    mfread();
    // The error slot is also used by the writer, so leaving it set would send later messages into
    // g_lines.
    Mf_error = nullptr;
    Mf_getc = nullptr;
    return g_lines;
}

// A file that cannot be opened gives an empty list and no error; the caller's check on the number
// of lines catches that.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Tunes with chords, drums, several voices and changes of meter, key and
// tempo along the way.
const char* const kTunes[] = {
    "X:1\nT:Chords\nM:4/4\nL:1/8\nQ:1/4=120\nK:C\n"
    "\"C\"c2e2 g2e2|\"Am\"a2g2 e2c2|\"F\"f2a2 c'2a2|\"G\"g2f2 d2B2|\"C\"c8|]\n",
    "X:2\nT:Voices\nM:3/4\nL:1/8\nQ:1/4=90\nK:G\n"
    "%%MIDI program 1 40\n"
    "V:1\nG2 A2 B2|[GB]2 z2 d2-|[M:2/4][K:D]d2 c2|[Q:1/4=140]A4|]\n"
    "V:2\nG,6|D,4 D,2|[M:2/4][K:D]C,2 E,2|A,,4|]\n",
    "X:3\nT:Drums\nM:6/8\nL:1/8\nQ:3/8=100\nK:Am\n"
    "%%MIDI drum dzdd 35 38 42 100 90 80\n%%MIDI drumon\n"
    "A2B c2d|e3 ^G3|A6|]\n",
};

// Caller track i of our export: a name, a program, notes and a controller.
int ExportTrack(int index, void*)
{
    // The index serves as track number, as channel and as offset to the program, so a mix-up
    // between tracks would show in the dump.
    const std::string name = "Part " + std::to_string(index);
    mf_write_meta_event(0, 0x03, name.c_str(), static_cast<int>(name.size()));
    char program[1] = {static_cast<char>(20 + index)};
    mf_write_midi_event(0, 0xC0, index, program, 1);
    for (int i = 0; i < 8; ++i)
    {
        // The gap before each note grows from 0 to 35 ticks and the controller value from 0 to 70,
        // so no two rounds look alike. The controller follows at delta 0, which tests events at
        // the same tick.
        char on[2] = {static_cast<char>(60 + i), 90}, cc[2] = {11, static_cast<char>(i * 10)};
        mf_write_midi_event(i * 5, 0x90, index, on, 2);
        mf_write_midi_event(0, 0xB0, index, cc, 2);
        on[1] = 0;
        mf_write_midi_event(48, 0x80, index, on, 2);
    }
    return 96;
}

TEST(MIDIFileCorpusTest, EveryFileReadsAsMidoReadsIt)
{
    TempDir dir;
    for (size_t i = 0; i < std::size(kTunes); ++i)
    {
        const std::string abc = dir / ("abc_" + std::to_string(i) + ".abc");
        const std::string text(kTunes[i]);
        ASSERT_TRUE(cantivo_test::WriteFileBytes(abc, {text.begin(), text.end()}));
        const ProcessResult made =
            RunProgram("abc2midi", {abc, "-o", dir / ("abc_" + std::to_string(i) + ".mid")});
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    // The export must be in the folder before the script runs, as the script writes the expected
    // dump for it and for the converted tunes.
    ASSERT_EQ(savemidi((dir / "export.mid").c_str(), 1, 3, 132, ExportTrack, nullptr, nullptr,
                       "Export", "", 5, 4, 0, nullptr),
              0);

    const ProcessResult corpus =
        RunPython("BaseClasses/MIDIFiles/data/smf_mido_corpus.py", {dir.Path()});
    ASSERT_EQ(corpus.exitCode, 0) << corpus.output;

    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    {
        const std::string path = entry.path().string();
        // The folder also holds the ABC sources and the text dumps, which are skipped here.
        if (entry.path().extension() != ".mid")
            continue;
        SCOPED_TRACE(path);
        ++files;
        // Dropping the four characters of ".mid" turns abc_0.mid into abc_0.mido.txt, the dump
        // that belongs to it.
        const std::vector<std::string> expected =
            Lines(path.substr(0, path.size() - 4) + ".mido.txt");
        // A header and one empty track already make three lines, so more are required. This keeps
        // two nearly empty dumps from passing as equal.
        ASSERT_GT(expected.size(), 3u);
        const std::vector<std::string> ours = OurDump(path);
        // The sizes must agree before the loop, which indexes both lists with the same k.
        ASSERT_EQ(ours.size(), expected.size());
        for (size_t k = 0; k < ours.size(); ++k)
            ASSERT_EQ(ours[k], expected[k]) << "line " << k;
    }
    // Eight files from the script, three tunes and one export. Without this count the test would
    // pass even if the loop found nothing to compare.
    EXPECT_EQ(files, 8 + 3 + 1);
}

} // namespace
