// The Standard MIDI File writer and the file export around it. Files we
// write are read back by an independent strict reader (data/smf_dump.py) and,
// when installed, by mido.
#include "MIDI.h"
#include "midifile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

using cantivo_test::ProcessResult;
using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

namespace
{

std::vector<unsigned char> g_bytes;
std::vector<std::string> g_errors;
int g_failAfter = -1; // bytes accepted before the capturing putc fails

int CapturePutc(char byte)
{
    if (g_failAfter == 0)
        return -1;
    if (g_failAfter > 0)
        --g_failAfter;
    g_bytes.push_back(static_cast<unsigned char>(byte));
    return static_cast<unsigned char>(byte);
}

int CaptureError(const char* text)
{
    g_errors.emplace_back(text);
    return 0;
}

int FailingPutc(char)
{
    return -1;
}

// Resets the process-wide writer slots to a known state for each test.
class MIDIFileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_bytes.clear();
        g_errors.clear();
        g_failAfter = -1;
        Mf_putc = CapturePutc;
        Mf_error = CaptureError;
        Mf_writetrack = nullptr;
        Mf_writetempotrack = nullptr;
    }
    void TearDown() override
    {
        Mf_error = nullptr;
        Mf_putc = nullptr;
        Mf_writetrack = nullptr;
    }
};

std::string Dump(const std::string& path)
{
    ProcessResult r = RunPython("BaseClasses/MIDIFiles/data/smf_dump.py", {path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// A phrase-like track: name, program change, a note with note-on velocity 0
// as its end, a note with 0x80, and a controller far later (multi-byte delta).
int PhraseTrack(int index, void* cookie)
{
    long endDelta = cookie ? *static_cast<long*>(cookie) : 0;
    std::string name = "T" + std::to_string(index);
    mf_write_meta_event(0, 0x03, name.data(), static_cast<int>(name.size()));
    char program[1] = {5};
    mf_write_midi_event(0, 0xC0, 0, program, 1);
    char on[2] = {60, 100};
    char zero[2] = {60, 0};
    mf_write_midi_event(0, 0x90, 0, on, 2);
    mf_write_midi_event(96, 0x90, 0, zero, 2);
    char off[2] = {62, 64};
    mf_write_midi_event(0, 0x90, 0, on, 2);
    mf_write_midi_event(0x4000, 0x80, 0, off, 2);
    char cc[2] = {7, 127};
    mf_write_midi_event(0x0FFFFFFF, 0xB0, 0, cc, 2);
    return static_cast<int>(endDelta);
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* e = dir ? readdir(dir) : nullptr)
    {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    if (dir)
        closedir(dir);
    return names;
}

} // namespace

TEST_F(MIDIFileWriterTest, ExportWithoutSongReadsBackExactly)
{
    TempDir dir;
    std::string path = dir / "phrase.mid";
    long endDelta = 480;
    ASSERT_EQ(savemidi(path.c_str(), 1, 1, 120, PhraseTrack, &endDelta, nullptr, "Lead", "comment",
                       4, 4, 0, nullptr),
              0);
    std::vector<std::string> expected = {
        "header format=1 tracks=2 division=96",
        "track 0 length=27",
        "0 meta 03 len=4 4c 65 61 64",
        "0 meta 58 len=4 04 02 18 08",
        "0 meta 51 len=3 07 a1 20", // 500,000 microseconds per quarter at 120
        "0 meta 2f len=0",
        "track 1 length=39",
        "0 meta 03 len=2 54 30",
        "0 channel c0 05", // one data byte
        "0 channel 90 3c 64",
        "96 channel 90 3c 00", // every event keeps its status byte
        "0 channel 90 3c 64",
        "16384 channel 80 3e 40",
        "268435455 channel b0 07 7f",
        "480 meta 2f len=0", // the track writer's delta before End of Track
    };
    EXPECT_EQ(cantivo_test::SplitLines(Dump(path)), expected);
    EXPECT_TRUE(g_errors.empty());
    // The comment never reaches the file.
    std::vector<unsigned char> bytes = ReadFileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("comment"), std::string::npos);
}

// A channel event's delta and the track writer's delta before End of Track
// beyond four bytes are held at the largest: the strict reader takes the file.
TEST_F(MIDIFileWriterTest, FarDeltasStayReadable)
{
    TempDir dir;
    const std::string path = dir / "far.mid";
    ASSERT_EQ(savemidi(path.c_str(), 1, 1, 120,
                       [](int, void*)
                       {
                           char on[2] = {60, 100};
                           mf_write_midi_event(LONG_MAX, 0x90, 0, on, 2);
                           mf_write_midi_event(-5, 0x80, 0, on, 2);
                           return INT_MAX;
                       },
                       nullptr, nullptr, "Far", "", 4, 4, 0, nullptr),
              0);
    const std::vector<std::string> lines = cantivo_test::SplitLines(Dump(path));
    ASSERT_GE(lines.size(), 3u);
    const std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"268435455 channel 90 3c 64",
                                              "0 channel 80 3c 64", "268435455 meta 2f len=0"}));
}

TEST_F(MIDIFileWriterTest, TrackZeroFieldsTable)
{
    struct Case
    {
        const char* title;
        int numerator, denominator, tempo;
        const char* events; // track 0's events before End of Track
    };
    const Case cases[] = {
        {"", 4, 4, 120, "0 meta 03 len=0|0 meta 58 len=4 04 02 18 08|0 meta 51 len=3 07 a1 20"},
        {"x", 3, 3, 97, "0 meta 03 len=1 78|0 meta 58 len=4 03 02 18 08|0 meta 51 len=3 09 70 3c"},
        // 60,000,000 does not fit three bytes: the slowest tempo a file holds.
        {"x", 6, 8, 1, "0 meta 03 len=1 78|0 meta 58 len=4 06 03 18 08|0 meta 51 len=3 ff ff ff"},
        {"x", 6, 8, 0, "0 meta 03 len=1 78|0 meta 58 len=4 06 03 18 08|0 meta 51 len=3 ff ff ff"},
        {"x", 4, 4, 4, "0 meta 03 len=1 78|0 meta 58 len=4 04 02 18 08|0 meta 51 len=3 e4 e1 c0"},
        {"x", 7, 16, 60, "0 meta 03 len=1 78|0 meta 58 len=4 07 04 18 08|0 meta 51 len=3 0f 42 40"},
        {"x", 2, 1, 300, "0 meta 03 len=1 78|0 meta 58 len=4 02 00 18 08|0 meta 51 len=3 03 0d 40"},
        {"x", 5, 2, 120, "0 meta 03 len=1 78|0 meta 58 len=4 05 01 18 08|0 meta 51 len=3 07 a1 20"},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.numerator) + "/" +
                     std::to_string(c.denominator) + " at " + std::to_string(c.tempo));
        std::string path = dir / "t.mid";
        ASSERT_EQ(savemidi(path.c_str(), 1, 0, c.tempo, nullptr, nullptr, nullptr, c.title, "",
                           c.numerator, c.denominator, 0, nullptr),
                  0);
        std::vector<std::string> lines = cantivo_test::SplitLines(Dump(path));
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], "header format=1 tracks=1 division=96");
        EXPECT_EQ(lines[2] + "|" + lines[3] + "|" + lines[4], c.events);
        EXPECT_EQ(lines[5], "0 meta 2f len=0");
    }
}

TEST_F(MIDIFileWriterTest, MaskSelectsTracksAndHeaderCountsThem)
{
    struct Case
    {
        std::vector<unsigned char> mask;
        int selected;
        std::vector<std::string> names; // track names of chunks 1.. in order
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, {}},
        {{0, 1, 0}, 1, {"T1"}},
        {{1, 0, 7}, 2, {"T0", "T2"}},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.selected);
        std::string path = dir / "m.mid";
        std::vector<unsigned char> mask = c.mask;
        ASSERT_EQ(savemidi(path.c_str(), 1, 3, 120, PhraseTrack, nullptr, nullptr, "", "", 4, 4,
                           c.selected, mask.data()),
                  0);
        std::vector<std::string> lines = cantivo_test::SplitLines(Dump(path));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0],
                  "header format=1 tracks=" + std::to_string(c.names.size() + 1) + " division=96");
        // Each caller chunk begins with its name "T<index>".
        std::vector<std::string> names;
        for (size_t i = 2; i + 1 < lines.size(); ++i)
            if (lines[i].rfind("track ", 0) == 0)
                names.push_back(lines[i + 1]);
        std::vector<std::string> expected;
        for (const std::string& n : c.names)
            expected.push_back("0 meta 03 len=2 54 3" + n.substr(1));
        EXPECT_EQ(names, expected);
    }
}

TEST_F(MIDIFileWriterTest, VariableLengthQuantities)
{
    // Encodings from the file format's own examples and at the edges of each
    // byte count. Four bytes are the most a reader takes: a larger value is
    // held at the largest they hold, a negative one is 0.
    struct Case
    {
        long value;
        std::vector<unsigned char> bytes;
    };
    const Case cases[] = {
        {0, {0x00}},
        {0x40, {0x40}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {0x2000, {0xC0, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x100000, {0xC0, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x8000000, {0xC0, 0x80, 0x80, 0x00}},
        {0xFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0x10000000, {0xFF, 0xFF, 0xFF, 0x7F}},
        {LONG_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},
        {-1, {0x00}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        g_bytes.clear();
        ASSERT_EQ(mf_write_meta_event(c.value, 0x01, nullptr, 0), 0);
        std::vector<unsigned char> expected = c.bytes;
        expected.insert(expected.end(), {0xFF, 0x01, 0x00});
        EXPECT_EQ(g_bytes, expected);
    }
    // The length of a meta event is a quantity too.
    g_bytes.clear();
    std::string text(200, 'a');
    ASSERT_EQ(mf_write_meta_event(0, 0x06, text.data(), 200), 200);
    ASSERT_EQ(g_bytes.size(), 5u + 200u); // delta, 0xFF, type, two length bytes
    EXPECT_EQ(g_bytes[3], 0x81);
    EXPECT_EQ(g_bytes[4], 0x48);
}

TEST_F(MIDIFileWriterTest, EventWriterErrors)
{
    // A channel above 15 is reported and wrapped to its low four bits.
    char data[2] = {60, 100};
    EXPECT_EQ(mf_write_midi_event(0, 0x90, 17, data, 2), 2);
    EXPECT_EQ(g_bytes, (std::vector<unsigned char>{0x00, 0x91, 60, 100}));
    EXPECT_EQ(g_errors, std::vector<std::string>{"error: MIDI channel greater than 16"});

    // A meta event stops at the first byte that did not go out.
    g_bytes.clear();
    g_errors.clear();
    g_failAfter = 4; // delta, 0xFF, type, length
    EXPECT_EQ(mf_write_meta_event(0, 0x01, "abc", 3), -1);
    EXPECT_EQ(g_bytes.size(), 4u);
    EXPECT_EQ(g_errors, std::vector<std::string>{"error writing"});

    // ... also inside a delta of several bytes: the rest is not attempted.
    g_bytes.clear();
    g_errors.clear();
    g_failAfter = 1;
    EXPECT_EQ(mf_write_meta_event(0x4000, 0x01, "abc", 3), -1);
    EXPECT_EQ(g_bytes, std::vector<unsigned char>{0x81});
    EXPECT_EQ(g_errors, std::vector<std::string>{"error writing"});

    g_errors.clear();
    Mf_putc = nullptr;
    EXPECT_EQ(mf_write_meta_event(0, 0x01, "abc", 3), -1);
    EXPECT_EQ(g_errors, std::vector<std::string>{"Mf_putc undefined"});

    // Sizes that would announce bytes that never come write nothing.
    Mf_putc = CapturePutc;
    g_failAfter = -1;
    g_bytes.clear();
    EXPECT_EQ(mf_write_meta_event(0, 0x01, nullptr, 3), -1);
    EXPECT_EQ(mf_write_meta_event(0, 0x01, "abc", -1), -1);
    EXPECT_EQ(mf_write_midi_event(0, 0x90, 0, nullptr, 2), -1);
    EXPECT_EQ(mf_write_midi_event(0, 0x90, 0, data, -2), -1);
    // A length four bytes cannot hold is never announced.
    EXPECT_EQ(mf_write_meta_event(0, 0x01, "abc", 0x10000000), -1);
    EXPECT_TRUE(g_bytes.empty());

    // Bytes with bit 7 set are compared as 0..255, not as negative chars.
    Mf_putc = CapturePutc;
    g_failAfter = -1;
    g_bytes.clear();
    const char high[2] = {static_cast<char>(0xE9), static_cast<char>(0xFF)};
    EXPECT_EQ(mf_write_meta_event(0, 0x7F, high, 2), 2);
    EXPECT_EQ(g_bytes, (std::vector<unsigned char>{0x00, 0xFF, 0x7F, 0x02, 0xE9, 0xFF}));

    g_bytes.clear();
    mf_write_tempo(500000);
    EXPECT_EQ(g_bytes, (std::vector<unsigned char>{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
}

TEST_F(MIDIFileWriterTest, MfwriteWithoutSlotsReportsAndWritesEmptyTracks)
{
    TempDir dir;
    std::string path = dir / "slots.mid";
    FILE* file = fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    static FILE* s_file;
    s_file = file;
    Mf_putc = [](char b)
    {
        return fputc(static_cast<unsigned char>(b), s_file) == EOF ? -1
                                                                   : static_cast<unsigned char>(b);
    };
    mfwrite(0, 1, 480, file, 0, nullptr);
    fflush(file);
    EXPECT_EQ(g_errors,
              std::vector<std::string>{"mf_write() called without setting Mf_writetrack"});
    EXPECT_EQ(Mf_writefailures, 0);
    EXPECT_EQ(cantivo_test::SplitLines(Dump(path)),
              (std::vector<std::string>{"header format=0 tracks=1 division=480", "track 0 length=4",
                                        "0 meta 2f len=0"}));

    g_errors.clear();
    Mf_putc = nullptr;
    mfwrite(0, 1, 96, file, 0, nullptr);
    ASSERT_FALSE(g_errors.empty());
    EXPECT_EQ(g_errors[0], "mf_write() called without setting Mf_putc");
    EXPECT_EQ(g_errors[1], "mf_write() called without setting Mf_writetrack");
    EXPECT_EQ(g_errors[2], "Mf_putc undefined");
    EXPECT_GT(Mf_writefailures, 0);
    fclose(file);
}

TEST_F(MIDIFileWriterTest, UnseekableOutputIsReported)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* out = fdopen(fds[1], "wb");
    ASSERT_NE(out, nullptr);
    Mf_putc = nullputc;
    Mf_writetrack = [](int) -> long { return 0; };
    mfwrite(1, 1, 96, out, 0, nullptr);
    fclose(out);
    close(fds[0]);
    EXPECT_EQ(g_errors, std::vector<std::string>{"error seeking during final stage of write"});
    EXPECT_EQ(Mf_writefailures, 1);
}

TEST_F(MIDIFileWriterTest, FailedExportLeavesOldFileAndNoTemporary)
{
    TempDir dir;
    std::string path = dir / "keep.mid";
    ASSERT_TRUE(WriteFileBytes(path, {'o', 'l', 'd'}));
    auto failing = [](int, void*) -> int
    {
        char data[2] = {60, 100};
        Mf_putc = FailingPutc; // the disk fills up in the middle of a track
        mf_write_midi_event(0, 0x90, 0, data, 2);
        return 0;
    };
    EXPECT_EQ(
        savemidi(path.c_str(), 1, 1, 120, failing, nullptr, nullptr, "", "", 4, 4, 0, nullptr), -1);
    EXPECT_EQ(ReadFileBytes(path), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"keep.mid"});
    ASSERT_FALSE(g_errors.empty());
    EXPECT_EQ(g_errors[0], "error writing");

    // A good export replaces the old file; only the target remains.
    g_errors.clear();
    EXPECT_EQ(
        savemidi(path.c_str(), 1, 1, 120, PhraseTrack, nullptr, nullptr, "", "", 4, 4, 0, nullptr),
        0);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"keep.mid"});
    EXPECT_EQ(cantivo_test::SplitLines(Dump(path))[0], "header format=1 tracks=2 division=96");

    // A name at the length limit still gets its temporary beside it.
    std::string longName = dir / (std::string(251, 'n') + ".mid");
    EXPECT_EQ(
        savemidi(longName.c_str(), 1, 0, 120, nullptr, nullptr, nullptr, "", "", 4, 4, 0, nullptr),
        0);
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 2u);

    // A folder that does not exist cannot take the file.
    EXPECT_EQ(savemidi((dir / "none/x.mid").c_str(), 1, 1, 120, PhraseTrack, nullptr, nullptr, "",
                       "", 4, 4, 0, nullptr),
              kSaveMIDICannotCreate);
}

TEST_F(MIDIFileWriterTest, TimeConversions)
{
    struct Case
    {
        float seconds;
        int division;
        long tempo;
        long ticks;
    };
    const int smpte25x40 = static_cast<short>(0xE728); // -25 fps, 40 ticks per frame
    const int smpte30x80 = static_cast<short>(0xE250); // -30 fps, 80 ticks per frame
    const Case cases[] = {
        {1.0f, 96, 500000, 192},     {0.5f, 480, 500000, 480}, {1.0f, 96, 1000000, 96},
        {0.0026f, 96, 500000, 0},    {0.0027f, 96, 500000, 1}, {0.5f, smpte25x40, 0, 500},
        {2.0f, smpte30x80, 0, 4800}, {0.0f, 96, 500000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.seconds) + " " + std::to_string(c.division));
        EXPECT_EQ(mf_sec2ticks(c.seconds, c.division, c.tempo), c.ticks);
        if (c.ticks > 1)
        {
            EXPECT_NEAR(mf_ticks2sec(c.ticks, c.division, c.tempo), c.seconds, 1e-6);
        }
    }
    // Degenerate divisions and tempos give 0 rather than dividing by zero.
    EXPECT_EQ(mf_sec2ticks(1.0f, 96, 0), 0);
    EXPECT_EQ(mf_ticks2sec(100, 0, 500000), 0.0f);
}

TEST_F(MIDIFileWriterTest, MidoReadsExport)
{
    TempDir dir;
    std::string path = dir / "mido.mid";
    ASSERT_EQ(savemidi(path.c_str(), 1, 1, 120, PhraseTrack, nullptr, nullptr, "Lead", "", 3, 4, 0,
                       nullptr),
              0);
    ProcessResult r = RunPython("BaseClasses/MIDIFiles/data/smf_mido.py", {path});
    if (r.exitCode == 77)
        GTEST_SKIP() << "mido is not installed";
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines = cantivo_test::SplitLines(r.output);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "type=1 ticks=96 tracks=2");
    EXPECT_EQ(lines[1], "track 0 name=Lead");
    const std::string& all = r.output;
    EXPECT_NE(all.find("numerator=3, denominator=4"), std::string::npos) << all;
    EXPECT_NE(all.find("tempo=500000"), std::string::npos) << all;
    EXPECT_NE(all.find("track 1 name=T0"), std::string::npos) << all;
    EXPECT_NE(all.find("program_change channel=0 program=5"), std::string::npos) << all;
    EXPECT_NE(all.find("16384 note_off channel=0 note=62 velocity=64"), std::string::npos) << all;
}
