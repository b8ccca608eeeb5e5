// The MusicXML tablature export: golden documents of two-bar tracks (byte
// for byte but the date line), each checked by xmllint and, when installed,
// by MuseScore's own import; the duration table and the overlap test; guitar
// tracks fingered from ABC tunes read back from MuseScore's files.
#include "MusicXMLExport.h"
#include "SongCoreFixtures.h"

#include "PhraseNoteEvent.h"
#include "TestSupport.h"
#include "TrackGuitar.h"
#include "../MIDIFiles/AbcTunes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace songcore_test;
using cantivo_test::TempDir;

namespace
{

std::string Text(const PString& text)
{
    return text.String();
}

std::string ReadText(const std::string& path)
{
    const std::vector<unsigned char> bytes = cantivo_test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The document without its encoding-date line.
std::string WithoutDate(const std::string& document)
{
    std::string out;
    size_t at = 0;
    while (at < document.size())
    {
        size_t end = document.find('\n', at);
        end = end == std::string::npos ? document.size() : end + 1;
        const std::string line = document.substr(at, end - at);
        if (line.find("<encoding-date>") == std::string::npos)
            out += line;
        at = end;
    }
    return out;
}

bool Have(const char* program)
{
    return std::system((std::string("which ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// MuseScore's import of the file: empty when it took it, else its complaint.
// Skips (returns "skip") without MuseScore.
std::string MuseScoreComplaint(const std::string& path, const std::string& mscx)
{
    if (!Have("musescore3"))
        return "skip";
    // Its settings and caches go into the test's folder, not the real home.
    const std::string home = mscx.substr(0, mscx.rfind('/'));
    const cantivo_test::ProcessResult run = cantivo_test::RunProgram(
        "env", {"HOME=" + home, "XDG_CONFIG_HOME=" + home, "XDG_DATA_HOME=" + home, "XDG_CACHE_HOME=" + home,
                "QT_QPA_PLATFORM=offscreen", "musescore3", "-o", mscx, path});
    if (run.output.find("is not a valid MusicXML file") != std::string::npos)
        return run.output;
    // The import goes on past what it finds wrong (a type that does not give
    // the note's duration, for one), and says so on lines of their own.
    std::string errors;
    for (const std::string& line : cantivo_test::SplitLines(run.output))
        if (line.find("Error at line") != std::string::npos || line.find("calculated duration") != std::string::npos)
            errors += line + "\n";
    if (!errors.empty())
        return errors;
    if (ReadText(mscx).find("<Staff") == std::string::npos)
        return "no score written: " + run.output;
    return "";
}

// A note or rest as written: its duration, the time its type, dots and
// time modification give (in divisions), and its ties.
struct WrittenNote
{
    int duration = 0;
    double typed = 0;
    bool rest = false;
    bool tieStart = false, tieStop = false, tiedStart = false, tiedStop = false;
};

std::vector<WrittenNote> WrittenNotes(const std::string& document)
{
    const std::pair<const char*, double> types[] = {{"breve", 192}, {"whole", 96}, {"half", 48},
                                                    {"quarter", 24}, {"eighth", 12}, {"16th", 6},
                                                    {"32nd", 3},     {"64th", 1.5}};
    std::vector<WrittenNote> notes;
    for (const std::string& full : cantivo_test::SplitLines(document))
    {
        const std::string line = full.substr(std::min(full.size(), full.find_first_not_of(' ')));
        auto has = [&line](const char* text) { return line.find(text) != std::string::npos; };
        if (line.rfind("<note", 0) == 0 && line.rfind("<notations", 0) != 0)
        {
            notes.emplace_back();
            notes.back().rest = has("<rest/>");
            continue;
        }
        if (notes.empty())
            continue;
        WrittenNote& n = notes.back();
        int value = 0;
        if (std::sscanf(line.c_str(), "<duration>%d</duration>", &value) == 1 && line.rfind("<duration>", 0) == 0)
            n.duration = value;
        for (const auto& [name, divisions] : types)
            if (line == std::string("<type>") + name + "</type>")
                n.typed = divisions;
        if (line == "<dot/>")
            n.typed *= 1.5;
        if (line == "<dot/><dot/>")
            n.typed *= 1.75;
        if (line == "<time-modification>")
            n.typed = n.typed * 2 / 3; // always 3 in the time of 2
        n.rest |= line == "<rest/>";
        n.tieStart |= line == "<tie type=\"start\"/>";
        n.tieStop |= line == "<tie type=\"stop\"/>";
        n.tiedStart |= line == "<tied type=\"start\"/>";
        n.tiedStop |= line == "<tied type=\"stop\"/>";
    }
    return notes;
}

// The notes and rests whose type does not give their duration, one line each.
std::string TypedNotEqualToDuration(const std::string& document)
{
    std::string out;
    for (const WrittenNote& n : WrittenNotes(document))
        if (std::fabs(n.typed - n.duration) > 1e-9)
            out += (n.rest ? "rest " : "note ") + std::to_string(n.duration) + " typed as " +
                   std::to_string(n.typed) + "\n";
    return out;
}

struct PlacedNote
{
    int start;
    int length;
    short pitch;
    guitar_note position;
    int velocity; // the rendered expression factor is velocity / 127
};

constexpr guitar_note kNoPosition{-1, -1, -1, 0};

// A two-bar song (4/4, 120, C major) with one instrument track holding the
// notes, their positions and expression as given.
struct TabSong
{
    explicit TabSong(const std::vector<PlacedNote>& notes, int bars = 2)
    {
        std::vector<int> lengths(static_cast<size_t>(bars), 1024);
        if (bars == 2)
            BuildLine(song, {1024, 1024});
        else
            BuildLine(song, {1024});
        track = AddKindTrack(song, kInstrumentMIDI);
        auto* instance = new PhraseInstance(nullptr);
        instance->length = bars * 1024;
        instance->def.length = bars * 1024;
        for (const PlacedNote& n : notes)
        {
            PhraseNoteEvent event(n.start, n.length, n.pitch, static_cast<unsigned char>(n.velocity));
            event.guitarPosition = n.position;
            instance->def.noteList.AddEvent(event);
        }
        track->AddPhrase(instance, 0);
    }

    Song song;
    Track* track = nullptr;
};

struct Golden
{
    const char* name;
    std::function<void(TabSong&)> adjust;
    std::vector<PlacedNote> notes;
};

// Exporting a guitar track fingers it through the process-wide state, and
// some tests set the host tempo: both are put back after each test.
class MusicXMLExport : public ::testing::Test
{
public:
    ~MusicXMLExport() override
    {
        global_guitar_state = savedState;
        global_vst_tempo.store(savedTempo);
    }

    guitar_state savedState = global_guitar_state;
    float savedTempo = global_vst_tempo.load();
};

guitar_note At(int string, int fret, int finger = -1)
{
    return guitar_note{static_cast<signed char>(string), static_cast<signed char>(fret),
                       static_cast<signed char>(finger), 0};
}

} // namespace

// getDurationSection2 over every row of its table and both ends.
TEST_F(MusicXMLExport, DurationTableRows)
{
    struct Row
    {
        int duration;
        int value;
        const char* type;
        const char* marks; // "", ".", "..", "3"
    };
    const Row rows[] = {
        {400, 336, "breve", ".."}, {336, 336, "breve", ".."}, {335, 288, "breve", "."}, {288, 288, "breve", "."},
        {287, 192, "breve", ""},   {192, 192, "breve", ""},   {191, 168, "whole", ".."}, {168, 168, "whole", ".."},
        {150, 144, "whole", "."},  {143, 96, "whole", ""},    {96, 96, "whole", ""},     {95, 84, "half", ".."},
        {84, 84, "half", ".."},    {83, 72, "half", "."},     {72, 72, "half", "."},     {71, 48, "half", ""},
        {48, 48, "half", ""},      {47, 42, "quarter", ".."}, {41, 36, "quarter", "."},  {36, 36, "quarter", "."},
        {35, 24, "quarter", ""},   {24, 24, "quarter", ""},   {23, 18, "eighth", "."},   {18, 18, "eighth", "."},
        {17, 16, "quarter", "3"},  {16, 16, "quarter", "3"},  {15, 12, "eighth", ""},    {12, 12, "eighth", ""},
        {11, 9, "16th", "."},      {9, 9, "16th", "."},       {8, 8, "eighth", "3"},     {7, 6, "16th", ""},
        {6, 6, "16th", ""},        {5, 4, "16th", "3"},       {4, 4, "16th", "3"},       {3, 3, "32nd", ""},
        {2, 2, "32nd", "3"},       {1, 1, "64th", "3"},       {0, 1, "64th", "3"},       {-7, 1, "64th", "3"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.duration);
        int duration = row.duration;
        const std::string text = Text(getDurationSection2(duration, 2, "        <tie type=\"start\"/>\n"));
        EXPECT_EQ(row.value, duration);
        std::string want = "        <duration>" + std::to_string(row.duration) +
                           "</duration>\n        <tie type=\"start\"/>\n        <voice>2</voice>\n"
                           "        <type>" + row.type + "</type>\n";
        if (std::string(row.marks) == "3")
            want += "        <time-modification>\n         <actual-notes>3</actual-notes>\n"
                    "         <normal-notes>2</normal-notes>\n        </time-modification>\n";
        else if (std::string(row.marks) == ".")
            want += "        <dot/>\n";
        else if (std::string(row.marks) == "..")
            want += "        <dot/><dot/>\n";
        EXPECT_EQ(want, text);
    }
    int duration = 24;
    EXPECT_EQ("        <duration>24</duration>\n        <voice>1</voice>\n        <type>quarter</type>\n",
              Text(getDurationSection2(duration, 1, "")));
}

TEST_F(MusicXMLExport, ParallelNotesByPitchBand)
{
    auto note = [](int start, int length, short pitch)
    {
        PhraseNoteEvent event(start, length, pitch, 100);
        event.renderedNote = pitch;
        return event;
    };
    struct Case
    {
        std::vector<PhraseNoteEvent> notes;
        short low, high;
        bool parallel;
    };
    const Case cases[] = {
        {{note(0, 24, 60), note(24, 24, 62)}, 60, 62, false}, // end to end
        {{note(0, 24, 60), note(23, 24, 62)}, 60, 62, true},  // one division over
        {{note(0, 24, 60), note(12, 24, 67)}, 60, 62, false}, // the other is outside the band
        {{note(0, 24, 60), note(12, 24, 60)}, 60, 60, true},  // exact pitch
        {{note(0, 24, 60), note(12, 24, 61)}, 60, 60, false},
        {{note(10, 0, 60), note(0, 24, 62)}, 60, 62, true},   // length 0 inside a later-listed note
        {{note(30, 0, 60), note(0, 24, 62)}, 60, 62, false},
        {{note(24, 24, 60), note(0, 48, 62)}, 60, 62, true},  // listed later but starting earlier
    };
    for (size_t i = 0; i < std::size(cases); i++)
    {
        SCOPED_TRACE(i);
        TArray<PhraseNoteEvent> array;
        TList<PhraseNoteEvent*> list;
        std::vector<PhraseNoteEvent> copies = cases[i].notes;
        for (PhraseNoteEvent& n : copies)
        {
            array.AddItem(n);
            list.AddItem(&n);
        }
        EXPECT_EQ(cases[i].parallel, HasParallelNotes(array, cases[i].low, cases[i].high));
        EXPECT_EQ(cases[i].parallel, HasParallelNotes(list, cases[i].low, cases[i].high));
    }
}

TEST_F(MusicXMLExport, PitchAndTuningTexts)
{
    EXPECT_EQ("        <pitch>\n          <step>C</step>\n          <alter>1</alter>\n          <octave>4</octave>\n"
              "        </pitch>\n",
              Text(generate_pitch(61, nullptr)));
    EXPECT_EQ("<tuning-step>E</tuning-step><tuning-octave>2</tuning-octave>", Text(generate_tuning(40)));
    EXPECT_EQ("<tuning-step>F</tuning-step><tuning-alter>1</tuning-alter><tuning-octave>1</tuning-octave>",
              Text(generate_tuning(30)));
    EXPECT_STREQ("c", FINGER_NAMES[4]);
}

// Two-bar documents byte for byte (the date line left out), each well formed
// and taken by MuseScore's import. CANTIVO_UPDATE_GOLDEN=1 rewrites them.
TEST_F(MusicXMLExport, GoldenDocuments)
{
    const Golden goldens[] = {
        // Quarter notes on three strings, one with a finger mark, one without
        // position, four dynamics; the second bar is empty: one whole-measure rest.
        {"quarters", nullptr,
         {{0, 256, 40, At(0, 0), 127},
          {256, 256, 47, At(1, 2, 1), 64},
          {512, 256, 55, kNoPosition, 32},
          {768, 256, 64, At(5, 0), 12}}},
        // A C major triad held through the first bar: three voices, two backups.
        {"chord", nullptr, {{0, 1024, 48, At(1, 3), 100}, {0, 1024, 52, At(2, 2), 100}, {0, 1024, 55, At(3, 0), 100}}},
        // A whole note from beat 3 tied over the barline.
        {"tie", nullptr, {{0, 512, 57, At(3, 2), 100}, {512, 1024, 60, At(2, 10), 100}}},
        // Dotted values, notes of 5 and 7 divisions (no type gives them: a
        // triplet sixteenth and a sixteenth, each tied to a triplet
        // sixty-fourth), a rest of 30 (a quarter and a sixteenth), and a note
        // one division before the barline, which starts the second bar
        // instead.
        {"values_and_barline", nullptr,
         {{0, 384, 57, At(3, 2), 100},
          {384, 192, 59, At(4, 0), 100},
          {576, 53, 64, At(4, 5), 100},
          {629, 75, 65, At(4, 6), 100},
          {1013, 256, 62, At(3, 7), 100}}},
        // F major spells with flats; the tempo follows the host (97.6 is 97).
        {"flats_host_tempo",
         [](TabSong& s) {
             s.song.TopFragment()->scale.SetTo(5, false);
             s.song.TopFragment()->tempo = SongFragment::kTempoFollowHost;
             s.song.MakeStructureDirty();
             s.song.Consolidate();
         },
         {{0, 512, 58, At(3, 3), 100}, {512, 512, 63, At(4, 4), 100}, {1024, 512, 66, At(5, 2), 100}}},
    };
    const float hostTempo = global_vst_tempo.load();
    global_vst_tempo.store(97.6f);
    TempDir dir;
    const char* update = std::getenv("CANTIVO_UPDATE_GOLDEN");
    for (const Golden& golden : goldens)
    {
        SCOPED_TRACE(golden.name);
        TabSong tab(golden.notes);
        if (golden.adjust)
            golden.adjust(tab);
        const std::string path = dir / (std::string(golden.name) + ".musicxml");
        ASSERT_EQ(0, tab.song.ExportGuitarTabAsMusicXML(path.c_str(), tab.track));
        const std::string document = ReadText(path);
        EXPECT_EQ(document, Text(ConvertGuitarTrackToMusicXML(tab.track)));
        EXPECT_NE(std::string::npos, document.find("<encoding-date>" + Text(PString::Date()) + "</encoding-date>\n"));
        const std::string goldenPath =
            cantivo_test::DataPath("BaseClasses/Song/data/musicxml/" + std::string(golden.name) + ".musicxml");
        if (update != nullptr && *update == '1')
        {
            const std::string body = WithoutDate(document);
            ASSERT_TRUE(cantivo_test::WriteFileBytes(goldenPath, {body.begin(), body.end()}));
        }
        EXPECT_EQ(ReadText(goldenPath), WithoutDate(document));
        EXPECT_EQ("", TypedNotEqualToDuration(document));

        if (Have("xmllint"))
        {
            const cantivo_test::ProcessResult lint = cantivo_test::RunProgram("xmllint", {"--nonet", "--noout", path});
            EXPECT_EQ(0, lint.exitCode) << lint.output;
        }
        const std::string complaint = MuseScoreComplaint(path, dir / (std::string(golden.name) + ".mscx"));
        if (complaint != "skip")
        {
            EXPECT_EQ("", complaint);
        }
    }
    global_vst_tempo.store(hostTempo);
    if (!Have("musescore3"))
        GTEST_SKIP() << "musescore3 is not installed: MuseScore's import was not checked";
}

// Every length of a note in a 4/4 measure, from one division to the whole
// measure: a length no type gives alone is written as tied notes whose types
// add up to it, and the rest after it likewise as rests.
TEST_F(MusicXMLExport, EveryLengthIsTypedExactlyWithTiesWhereSplit)
{
    for (int n = 1; n <= 96; n++)
    {
        SCOPED_TRACE(n);
        const int ticks = (256 * n - 128 + 23) / 24; // rounds to n divisions
        TabSong tab({{0, ticks, 57, At(3, 2), 100}}, 1);
        const std::string document = Text(ConvertGuitarTrackToMusicXML(tab.track));
        EXPECT_EQ("", TypedNotEqualToDuration(document));
        std::vector<WrittenNote> pieces, rests;
        for (const WrittenNote& w : WrittenNotes(document))
            (w.rest ? rests : pieces).push_back(w);
        int sounding = 0, silent = 0;
        for (const WrittenNote& w : pieces)
            sounding += w.duration;
        for (const WrittenNote& w : rests)
            silent += w.duration;
        EXPECT_EQ(n, sounding);
        EXPECT_EQ(96 - n, silent);
        ASSERT_FALSE(pieces.empty());
        for (size_t k = 0; k < pieces.size(); k++)
        {
            const bool first = k == 0, last = k + 1 == pieces.size();
            EXPECT_EQ(!last, pieces[k].tieStart) << k;
            EXPECT_EQ(!first, pieces[k].tieStop) << k;
            EXPECT_EQ(pieces[k].tieStart, pieces[k].tiedStart) << k;
            EXPECT_EQ(pieces[k].tieStop, pieces[k].tiedStop) << k;
        }
        // One dynamics mark for the note, not one per piece.
        EXPECT_EQ(document.find("<direction-type>\n          <dynamics>"),
                  document.rfind("<direction-type>\n          <dynamics>"));
    }
}

// A document of several written pieces is streamed into the file and
// comes out byte for byte as the text; the old file is replaced and no
// temporary file stays beside it.
TEST_F(MusicXMLExport, LongDocumentStreamsIntoTheFileWhole)
{
    constexpr int kBars = 300;
    Song song;
    BuildLine(song, {kBars * 1024});
    Track* track = AddKindTrack(song, kInstrumentMIDI);
    auto* instance = new PhraseInstance(nullptr);
    instance->length = kBars * 1024;
    instance->def.length = kBars * 1024;
    for (int i = 0; i < kBars * 8; i++)
        instance->def.noteList.AddEvent(PhraseNoteEvent(i * 128, 128, static_cast<short>(52 + i % 12), 100));
    track->AddPhrase(instance, 0);
    TempDir dir;
    const std::string path = dir / "long.musicxml";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(path, {'o', 'l', 'd'}));
    ASSERT_EQ(0, song.ExportGuitarTabAsMusicXML(path.c_str(), track));
    const std::string document = Text(ConvertGuitarTrackToMusicXML(track));
    EXPECT_GT(document.size(), 3u * 256 * 1024);
    EXPECT_EQ(document, ReadText(path));
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        entries += entry.exists() ? 1 : 0;
    EXPECT_EQ(1, entries);
}

// Strings count down from the string count (a bass has strings 4 to 1, a
// seven-string 7 to 1); the shortest notes last a division; out-of-range
// expression factors give marks and dynamics in range; no host tempo gives
// 120; a song of length 0 still has a measure; a voice's rests add up to the
// measure; bad paths and no track fail.
TEST_F(MusicXMLExport, FaultsMended)
{
    {
        TabSong tab({{0, 256, 28, At(0, 0), 100},
                     {256, 4, 43, At(3, 0), 100},
                     {512, 256, 48, At(3, 5), 100},
                     {768, 256, 33, At(1, 0), 100}});
        // Factors no velocity gives, set on the rendered notes.
        tab.track->RenderPhrases();
        const float factors[] = {-1.0f, std::nanf(""), 3.0f, 1.0f};
        for (int i = 0; i < 4; i++)
            tab.track->PhraseAt(0)->renderedNotes.EventAt(i).expression = factors[i];
        tab.track->guitarSetup.string_count = 4;
        const signed char bass[] = {28, 33, 38, 43};
        for (int i = 0; i < 4; i++)
            tab.track->guitarSetup.notes[i] = bass[i];
        const std::string document = Text(ConvertGuitarTrackToMusicXML(tab.track));
        EXPECT_NE(std::string::npos, document.find("<staff-lines>4</staff-lines>"));
        EXPECT_NE(std::string::npos, document.find("<string>4</string>\n            <fret>0</fret>"));
        EXPECT_NE(std::string::npos, document.find("<string>1</string>\n            <fret>0</fret>"));
        EXPECT_NE(std::string::npos, document.find("<string>3</string>\n            <fret>0</fret>"));
        EXPECT_EQ(std::string::npos, document.find("<string>6</string>"));
        // 4 ticks round to 0 divisions: written as 1.
        EXPECT_EQ(std::string::npos, document.find("<duration>0</duration>"));
        EXPECT_NE(std::string::npos, document.find("<duration>1</duration>"));
        // -1 and NaN: silent; 3.0: held at the top of the byte.
        EXPECT_EQ(2u, [&] {
            size_t count = 0;
            for (size_t at = document.find("<ppp/>"); at != std::string::npos; at = document.find("<ppp/>", at + 1))
                count++;
            return count;
        }());
        EXPECT_NE(std::string::npos, document.find("<note dynamics=\"0\" end-dynamics=\"0\">"));
        EXPECT_NE(std::string::npos, document.find("<note dynamics=\"283\" end-dynamics=\"283\">"));
        EXPECT_NE(std::string::npos, document.find("<note dynamics=\"141\" end-dynamics=\"141\">"));
        EXPECT_EQ(std::string::npos, document.find("dynamics=\"-"));
    }
    {
        TabSong tab({{0, 256, 35, At(0, 0), 100}, {256, 256, 64, At(6, 0), 100}});
        tab.track->guitarSetup.string_count = 7;
        const signed char seven[] = {35, 40, 45, 50, 55, 59, 64};
        for (int i = 0; i < 7; i++)
            tab.track->guitarSetup.notes[i] = seven[i];
        const std::string document = Text(ConvertGuitarTrackToMusicXML(tab.track));
        EXPECT_NE(std::string::npos, document.find("<string>7</string>"));
        EXPECT_NE(std::string::npos, document.find("<string>1</string>"));
        EXPECT_NE(std::string::npos,
                  document.find("<staff-tuning line=\"1\"><tuning-step>B</tuning-step><tuning-octave>1</tuning-octave>"));
    }
    {
        // The host reports no tempo.
        const float hostTempo = global_vst_tempo.load();
        global_vst_tempo.store(0.0f);
        TabSong tab({});
        tab.song.TopFragment()->tempo = SongFragment::kTempoFollowHost;
        tab.song.MakeStructureDirty();
        tab.song.Consolidate();
        const std::string document = Text(ConvertGuitarTrackToMusicXML(tab.track));
        global_vst_tempo.store(hostTempo);
        EXPECT_NE(std::string::npos, document.find("<per-minute>120</per-minute>"));
        EXPECT_NE(std::string::npos, document.find("<sound tempo=\"120\"/>"));
    }
    {
        // A track on no song: one measure of rest.
        Instrument instrument;
        Track alone(kTrackGuitar, 0, &instrument, nullptr, false);
        const std::string document = Text(ConvertGuitarTrackToMusicXML(&alone));
        EXPECT_NE(std::string::npos, document.find("<measure number=\"1\">"));
        EXPECT_EQ(std::string::npos, document.find("<measure number=\"2\">"));
        EXPECT_NE(std::string::npos, document.find("<rest/>\n        <duration>96</duration>"));
    }
    {
        // A rest before a note brings the voice to the note: the closing
        // rest fills the measure exactly (24 + 24 + 48).
        TabSong tab({{256, 256, 60, At(2, 10), 100}});
        const std::string document = Text(ConvertGuitarTrackToMusicXML(tab.track));
        EXPECT_NE(std::string::npos, document.find("<rest/>\n        <duration>24</duration>"));
        EXPECT_NE(std::string::npos, document.find("<note><rest/>\n        <duration>48</duration>"));
    }
    TabSong tab({{0, 256, 40, At(0, 0), 100}});
    TempDir dir;
    EXPECT_EQ(-1, tab.song.ExportGuitarTabAsMusicXML((dir / "missing/tab.musicxml").c_str(), tab.track));
    EXPECT_EQ(-1, tab.song.ExportGuitarTabAsMusicXML((dir / "tab.musicxml").c_str(), nullptr));
    EXPECT_EQ(-1, tab.song.ExportGuitarTabAsMusicXML(nullptr, tab.track));
    EXPECT_STREQ("", ConvertGuitarTrackToMusicXML(nullptr).String());
}

namespace
{

const char* const kTabTune = "X:1\nT:Tab\nM:4/4\nL:1/8\nK:G\n"
                             "GABc dBAG|[G,DG]4 [CEGc]4|fedc BAGF|E,2 G,2 B,2 E2|]\n";
const char* const kBassTune = "X:2\nT:Bass\nM:4/4\nL:1/8\nK:C\n"
                              "C,,2 E,,2 G,,2 C,2|[C,,G,,]4 [E,,B,,]4|A,,,2 C,,2 E,,2 A,,2|G,,,8|]\n";

// Reads "string N" and "note PITCH FRET STRING" lines of the Python reader;
// a note tied from the measure before is left out.
void ReadTab(const std::string& path, std::vector<int>& tuning, std::multiset<std::tuple<int, int, int>>& notes)
{
    const cantivo_test::ProcessResult read =
        cantivo_test::RunPython("BaseClasses/Song/data/musicxml_tab_notes.py", {path});
    ASSERT_EQ(0, read.exitCode) << read.output;
    for (const std::string& line : cantivo_test::SplitLines(read.output))
    {
        int a = 0, b = 0, c = 0;
        if (std::sscanf(line.c_str(), "note %d %d %d", &a, &b, &c) == 3)
            notes.insert({a, b, c});
        else if (std::sscanf(line.c_str(), "string %d", &a) == 1)
            tuning.push_back(a);
    }
}

} // namespace

// A guitar track made from an ABC tune and fingered by the search, on six and
// four strings. An XML reader finds every note's pitch, fret and string
// (counted from 1 at the highest string) and the set-up's tuning; MuseScore
// imports the file with the same pitches and tuning. (MuseScore 3.2 fingers
// tablature again on import, so its strings and frets are not compared.)
TEST_F(MusicXMLExport, GuitarTrackReadBack)
{
    if (!Have("abc2midi") || std::system("python3 -c '' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "abc2midi or python3 is missing";
    for (int strings : {6, 4})
    {
        SCOPED_TRACE(strings);
        const std::vector<abc_test::TuneNote> tune = abc_test::TuneNotes(strings == 6 ? kTabTune : kBassTune);
        ASSERT_GT(tune.size(), 10u);
        Song song;
        BuildLine(song, {1024, 1024, 1024, 1024});
        Track* track = AddKindTrack(song, kInstrumentMIDI, kTrackGuitar);
        if (strings == 4)
        {
            track->guitarSetup.string_count = 4;
            const signed char bass[] = {28, 33, 38, 43};
            for (int i = 0; i < 4; i++)
                track->guitarSetup.notes[i] = bass[i];
        }
        auto* instance = new PhraseInstance(nullptr);
        instance->length = 4096;
        instance->def.length = 4096;
        for (const abc_test::TuneNote& n : tune)
            instance->def.noteList.AddEvent(PhraseNoteEvent(std::get<0>(n), std::get<1>(n), std::get<2>(n), 100));
        track->AddPhrase(instance, 0);

        TempDir dir;
        const std::string path = dir / "tab.musicxml";
        ASSERT_EQ(0, song.ExportGuitarTabAsMusicXML(path.c_str(), track));
        // What the track holds after the export's render: every note fingered.
        std::multiset<std::tuple<int, int, int>> ours;
        std::multiset<int> ourPitches;
        for (const PhraseNoteEvent& note : instance->renderedNotes.events)
        {
            ASSERT_GE(note.guitarPosition.fret, 0) << note.renderedNote;
            ours.insert({note.renderedNote, note.guitarPosition.fret, strings - note.guitarPosition.string});
            ourPitches.insert(note.renderedNote);
        }
        ASSERT_EQ(tune.size(), ours.size());
        std::vector<int> setup;
        for (int i = 0; i < strings; i++)
            setup.push_back(track->guitarSetup.notes[i]);

        std::vector<int> tuning;
        std::multiset<std::tuple<int, int, int>> written;
        ReadTab(path, tuning, written);
        EXPECT_EQ(ours, written);
        EXPECT_EQ(setup, tuning);

        if (!Have("musescore3"))
            continue;
        const std::string mscx = dir / "tab.mscx";
        ASSERT_EQ("", MuseScoreComplaint(path, mscx));
        tuning.clear();
        std::multiset<std::tuple<int, int, int>> imported;
        ReadTab(mscx, tuning, imported);
        std::set<int> pitches;
        for (const auto& note : imported)
            pitches.insert(std::get<0>(note));
        EXPECT_EQ(std::set<int>(ourPitches.begin(), ourPitches.end()), pitches);
        EXPECT_EQ(setup, tuning);
    }
    if (!Have("musescore3"))
        GTEST_SKIP() << "musescore3 is not installed: MuseScore's import was not checked";
}
