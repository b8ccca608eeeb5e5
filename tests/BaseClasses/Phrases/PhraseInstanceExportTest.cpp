// A phrase exported as a Standard MIDI File (read back by mido), and the
// move of a drum phrase's sounds to another drum map.
#include "PhraseInstance.h"

#include "BasicChord.h"
#include "DrumMap.h"
#include "MIDI.h"
#include "PMIDIFileInfo.h"
#include "Scale.h"
#include "TAMIDIEventList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using cantivo_test::ProcessResult;
using cantivo_test::RunPython;
using cantivo_test::TempDir;

const char* kMido = "BaseClasses/MIDIFiles/data/smf_mido.py";

PhraseNoteEvent Absolute(int start, int length, short pitch)
{
    PhraseNoteEvent note;
    note.InitAsAbsoluteNote(start, length, pitch, -1);
    return note;
}

ProcessResult ReadWithMido(const std::string& path)
{
    return RunPython(kMido, {path});
}

BasicChord CMajorTriad()
{
    BasicChord chord;
    chord.name = "C";
    chord.shortNames = "C";
    for (short n : {0, 4, 7})
        chord.notes[chord.noteCount++] = n;
    return chord;
}

Scale CMajorScale()
{
    const short offsets[7] = {0, 2, 4, 5, 7, 9, 11};
    return Scale("Major", 7, offsets);
}

// Export track writer fed from a hand-made event list.
TAMIDIEventList* g_events = nullptr;
int WriteHandMadeTrack(int, void*)
{
    PhraseInstance::WriteMIDIEvents(g_events, "Hand", 2048);
    return 0;
}

drummap MakeMap(std::initializer_list<std::pair<const char*, int>> entries)
{
    drummap map;
    for (const auto& e : entries)
        map.AddEntry(e.first, static_cast<int16_t>(e.second), 1);
    return map;
}

} // namespace

TEST(PhraseInstanceExport, PlainPhraseReadByMido)
{
    PhraseDef def;
    def.name = "Lead Line";
    def.length = 1024;
    def.noteList.MakeEmpty(1024);
    def.noteList.AddEvent(Absolute(0, 256, 60));
    def.noteList.AddEvent(Absolute(256, 256, 64));
    def.noteList.AddEvent(Absolute(512, 512, 67));
    PhraseInstance phrase(&def);
    BasicChord chord = CMajorTriad();
    Scale scale = CMajorScale();

    TempDir dir;
    const std::string path = dir / "lead.mid";
    ASSERT_EQ(phrase.ExportMIDI(path.c_str(), &chord, &scale, 120.9f), 0);

    ProcessResult r = ReadWithMido(path);
    if (r.exitCode == 77)
        GTEST_SKIP() << "mido is not installed";
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> lines = cantivo_test::SplitLines(r.output);
    ASSERT_GE(lines.size(), 2u) << r.output;
    EXPECT_EQ(lines[0], "type=1 ticks=96 tracks=2");
    EXPECT_EQ(lines[1], "track 0 name=Lead Line");
    EXPECT_NE(r.output.find("tempo=500000"), std::string::npos) << r.output; // 120 bpm
    EXPECT_NE(r.output.find("numerator=4, denominator=4"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("track 1 name=Lead Line"), std::string::npos) << r.output;

    // Our ticks x 3 >> 3, on channel 1, every note-on with its note-off.
    const std::vector<std::string> want = {
        "0 note_on channel=1 note=60 velocity=127", "96 note_off channel=1 note=60 velocity=127",
        "0 note_on channel=1 note=64 velocity=127", "96 note_off channel=1 note=64 velocity=127",
        "0 note_on channel=1 note=67 velocity=127", "192 note_off channel=1 note=67 velocity=127",
    };
    EXPECT_EQ(cantivo_test::MidoTrackLines(r.output, 1), want) << r.output;

    // Written through a temporary beside it: the folder holds the target alone.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / ""))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"lead.mid"});

    EXPECT_EQ(phrase.ExportMIDI((dir / "missing/lead.mid").c_str(), &chord, &scale, 120.0f), -1);
}

// The writer's note bookkeeping: repeated note-ons, stray note-offs,
// one-byte messages and notes still sounding at the end.
TEST(PhraseInstanceExport, EventWalkPairsNotesAndSizesMessages)
{
    TAMIDIEventList events;
    const NoteExtraInfo extra(NoteOnOffEvent::kNoExtraInfo);
    ASSERT_EQ(events.AddEvent(0, 256, 0, 100, 60, extra, 0), 0);     // status 0: note-on
    ASSERT_EQ(events.AddEvent(0, 256, 0x90, 90, 60, extra, 0), 0);   // same tick: dropped
    ASSERT_EQ(events.AddEvent(256, 256, 0x90, 80, 60, extra, 0), 0); // sounding: off, then on
    ASSERT_EQ(events.AddEvent(512, 0, 1, 70, 60, extra, 0), 0);      // status 1: note-off
    ASSERT_EQ(events.AddEvent(600, 0, 0x80, 0, 62, extra, 0), 0);    // silent note: dropped
    ASSERT_EQ(events.AddEvent(768, 0, 0xC0, 0, 5, extra, 0), 0);     // one data byte
    ASSERT_EQ(events.AddEvent(800, 0, 0xD0, 0, 40, extra, 0), 0);    // one data byte
    ASSERT_EQ(events.AddEvent(808, 0, 0xB0, 64, 7, extra, 0), 0);    // two data bytes
    ASSERT_EQ(events.AddEvent(900, 0, 0x90, 90, 64, extra, 0), 0);   // never ended
    ASSERT_EQ(events.AddEvent(904, 0, 0x90, 91, 65, extra, 0), 0);   // never ended
    g_events = &events;

    TempDir dir;
    const std::string path = dir / "walk.mid";
    ASSERT_EQ(savemidi(path.c_str(), 1, 1, 100, WriteHandMadeTrack, nullptr, nullptr, "Walk", "", 4,
                       4, 0, nullptr),
              0);
    g_events = nullptr;
    ProcessResult r = ReadWithMido(path);
    if (r.exitCode == 77)
        GTEST_SKIP() << "mido is not installed";
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("track 1 name=Hand"), std::string::npos) << r.output;
    const std::vector<std::string> want = {
        "0 note_on channel=1 note=60 velocity=100",
        "96 note_off channel=1 note=60 velocity=80",
        "0 note_on channel=1 note=60 velocity=80",
        "96 note_off channel=1 note=60 velocity=70",
        "96 program_change channel=1 program=5",
        "12 aftertouch channel=1 value=40",
        "3 control_change channel=1 control=7 value=64",
        "34 note_on channel=1 note=64 velocity=90",
        "2 note_on channel=1 note=65 velocity=91",
        // (2048 x 3 - 3) >> 3 = 767
        "428 note_off channel=1 note=64 velocity=0",
        "0 note_off channel=1 note=65 velocity=0",
    };
    EXPECT_EQ(cantivo_test::MidoTrackLines(r.output, 1), want) << r.output;
}

// A note further from the one before than a four-byte delta reaches (2^28
// file ticks are 715,827,883 of ours) comes as late as the delta reaches, as
// in the song export; it keeps its length and our reader takes the file.
TEST(PhraseInstanceExport, FarNoteReadsBack)
{
    constexpr int kFar = 800000000; // file tick 300,000,000
    TAMIDIEventList events;
    const NoteExtraInfo extra(NoteOnOffEvent::kNoExtraInfo);
    ASSERT_EQ(events.AddEvent(0, 256, 0x90, 100, 60, extra, 0), 0);
    ASSERT_EQ(events.AddEvent(256, 0, 0x80, 0, 60, extra, 0), 0);
    ASSERT_EQ(events.AddEvent(kFar, 256, 0x90, 90, 64, extra, 0), 0);
    ASSERT_EQ(events.AddEvent(kFar + 256, 0, 0x80, 0, 64, extra, 0), 0);
    g_events = &events;
    TempDir dir;
    const std::string path = dir / "far.mid";
    ASSERT_EQ(savemidi(path.c_str(), 1, 1, 120, WriteHandMadeTrack, nullptr, nullptr, "Far", "", 4,
                       4, 0, nullptr),
              0);
    g_events = nullptr;

    PMIDIFileInfo info(path.c_str());
    EXPECT_STREQ(info.messages.String(), "");
    ASSERT_EQ(info.CountTracks(), 1);
    const PMIDITrackInfo* group = info.TrackAt(0);
    std::vector<std::tuple<int64_t, int32_t, int>> notes;
    for (const PMIDINote& n : group->notes)
        notes.emplace_back(n.time, n.length, n.note);
    const int64_t far = 96 + 0x0FFFFFFF;
    const std::vector<std::tuple<int64_t, int32_t, int>> want = {{0, 96, 60}, {far, 96, 64}};
    EXPECT_EQ(notes, want);
}

TEST(PhraseInstanceExport, DrumNameScores)
{
    struct Case
    {
        const char* oldName;
        const char* entryName;
        int score;
    } const cases[] = {
        {"Closed Hi-Hat", "Open HH", -2 + 10 - 2 + 10},
        {"Closed Hi-Hat", "Closed HH", 3 + 10 + 3 + 10},
        {"Kick", "Bass Drum 1", -5 - 1 - 2 - 5},
        {"BD1", "Bass Drum", 10 - 1 + 10 - 2},
        // "lo-mid" spells out as low plus an appended mid.
        {"Lo-Mid Tom", "Low Mid Tom", 3 + 3 + 10 + 3 + 10 + 3},
        // chh: closed plus an appended hi-hat; hh becomes hi-hat.
        {"CHH", "closed hh", 3 + 10 + 3 + 10},
        // Repeated words count each time.
        {"Tom", "Tom A B C Drum Drum", 10 - 15 - 2 + 10},
        {"", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.oldName) + " / " + c.entryName);
        EXPECT_EQ(PhraseInstance::DrumNameScore(c.oldName, c.entryName), c.score);
    }
}

TEST(PhraseInstanceExport, DrumAssignmentsListShownSoundsInNoteOrder)
{
    drummap oldMap = MakeMap({{"Snare", 38}, {"Kick", 36}, {"Hidden Tom", 45}});
    oldMap.entries.ItemAt(2)->shown = 0;
    oldMap.BuildCache();
    PhraseInstance phrase(nullptr);
    for (short pitch : {38, 36, 38, 45, 50, -1000})
    {
        PhraseNoteEvent note = Absolute(0, 10, 60);
        note.renderedNote = pitch;
        phrase.renderedNotes.AddEvent(note);
    }
    phrase.InitializeDrumAssignments(&oldMap);
    EXPECT_STREQ(phrase.text.String(), "Kick=36;Snare=38;");

    phrase.InitializeDrumAssignments(nullptr);
    EXPECT_STREQ(phrase.text.String(), "");
}

TEST(PhraseInstanceExport, PlainPhraseMovesMatchedSoundsAndKeepsTheOthers)
{
    PhraseInstance phrase(nullptr);
    PhraseNoteList& notes = phrase.def.noteList;
    for (short pitch : {36, 38, 42, 50})
        notes.AddEvent(Absolute(0, 10, pitch));
    PhraseNoteEvent relative = Absolute(0, 10, 38);
    relative.flags &= ~kNoteAbsolute; // a chord index, not a MIDI note
    notes.AddEvent(relative);

    // Ill-formed parts are skipped; "Tom" scores 3 against its best entry,
    // too little to convert.
    phrase.text = "Kick=36;Snare=38;Closed Hi-Hat=42;Tom=50;A=1=2;B;Snare=99";
    drummap newMap = MakeMap({{"Bass Drum 1", 35},
                              {"Snare Drum", 40},
                              {"Open HH", 46},
                              {"Closed HH", 44},
                              {"Tom A B C Drum Drum", 47}});
    phrase.ConvertForNewDrumMap(&newMap);

    std::vector<int> values;
    for (const PhraseNoteEvent& note : notes.events)
        values.push_back(note.noteValue);
    // Kick finds nothing and keeps 36 rather than falling to note 0.
    EXPECT_EQ(values, (std::vector<int>{36, 40, 44, 50, 38}));
    EXPECT_STREQ(phrase.text.String(), "");

    // A score of 4 converts.
    phrase.text = "Tom=50;";
    drummap oneMore = MakeMap({{"Tom A B C Drum", 48}});
    phrase.ConvertForNewDrumMap(&oneMore);
    EXPECT_EQ(notes.EventAt(3).noteValue, 48);

    // Without a new map nothing matches and nothing moves.
    phrase.text = "Snare=40;";
    phrase.ConvertForNewDrumMap(nullptr);
    EXPECT_EQ(notes.EventAt(1).noteValue, 40);
    EXPECT_STREQ(phrase.text.String(), "");
}

TEST(PhraseInstanceExport, GeneratorPhraseFollowsItsSoundByTransposition)
{
    PhraseInstance phrase(nullptr);
    phrase.def.flags = kPDefGenerated;
    PhraseNoteEvent first = Absolute(0, 10, 60);
    first.renderedNote = 42;
    phrase.renderedNotes.AddEvent(first);
    phrase.transposition = -18;

    phrase.text = "Closed Hi-Hat=42;";
    drummap hats = MakeMap({{"Open HH", 46}, {"Closed HH", 44}});
    phrase.ConvertForNewDrumMap(&hats);
    EXPECT_EQ(phrase.transposition, 44 - 60);
    EXPECT_STREQ(phrase.text.String(), "");

    // An unmatched sound keeps the transposition instead of dropping to -60.
    phrase.renderedNotes.EventAt(0).renderedNote = 36;
    phrase.text = "Kick=36;";
    drummap other = MakeMap({{"Bass Drum 1", 35}});
    phrase.ConvertForNewDrumMap(&other);
    EXPECT_EQ(phrase.transposition, -16);

    // A new note of 188 or more cannot be reached by transposition.
    phrase.text = "Kick=36;";
    drummap high = MakeMap({{"Kick", 200}});
    phrase.ConvertForNewDrumMap(&high);
    EXPECT_EQ(phrase.transposition, -16);
    drummap reachable = MakeMap({{"Kick", 187}});
    phrase.text = "Kick=36;";
    phrase.ConvertForNewDrumMap(&reachable);
    EXPECT_EQ(phrase.transposition, 127);
}
