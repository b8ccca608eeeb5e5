// Batch conversion of MIDI files into real phrase, rhythm and chord
// progression databases in a temporary folder, with the factory chord and
// scale databases for the detection.
#include "MIDIBatchConversion.h"

#include "ChordDetection.h"
#include "ChordProgression.h"
#include "ChordProgressionDB.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "RhythmDB.h"
#include "midifile.h"

#include "../Theory/ScaleTestSupport.h"
#include "SMFBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

using namespace smf_test;

namespace
{

// A chunk named name: on channel, each (start, length, note) at division 96.
Bytes Named(const char* name, int channel, const std::vector<std::array<int, 3>>& notes)
{
    std::vector<std::array<int, 3>> events;
    for (const auto& n : notes)
    {
        events.push_back({n[0], 0x90 | channel, n[2]});
        events.push_back({n[0] + n[1], 0x80 | channel, n[2]});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a[0] < b[0]; });
    Bytes out = *name ? TextMeta(3, name) : Bytes{};
    int at = 0;
    for (const auto& e : events)
    {
        AppendDelta(out, static_cast<uint32_t>(e[0] - at));
        at = e[0];
        out.insert(out.end(), {static_cast<unsigned char>(e[1]), static_cast<unsigned char>(e[2]),
                               static_cast<unsigned char>((e[1] & 0xF0) == 0x90 ? 90 : 0)});
    }
    return Chunk("MTrk", out);
}

Bytes File(std::initializer_list<Bytes> chunks)
{
    Bytes out = Header(1, static_cast<int>(chunks.size()), 96);
    for (const Bytes& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

// C, F and G triads, one bar each.
const std::vector<std::array<int, 3>> kChords = {{0, 384, 48},   {0, 384, 52},   {0, 384, 55},
                                                 {384, 384, 53}, {384, 384, 57}, {384, 384, 60},
                                                 {768, 384, 55}, {768, 384, 59}, {768, 384, 62}};

class MIDIBatchConversionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "db");
        phrases = std::make_unique<PhraseDB>((dir / "db").c_str(), "Phrases.taPHRS");
        rhythms = std::make_unique<RhythmDB>((dir / "db").c_str(), "Rhythms.taRHYT");
        progressions = std::make_unique<ChordProgressionDB>((dir / "db").c_str());
        savedPhrases = phrase_database;
        savedRhythms = rhythm_database;
        savedProgressions = chord_progression_database;
        phrase_database = phrases.get();
        rhythm_database = rhythms.get();
        chord_progression_database = progressions.get();
    }
    void TearDown() override
    {
        phrase_database = savedPhrases;
        rhythm_database = savedRhythms;
        chord_progression_database = savedProgressions;
        Mf_error = nullptr;
    }
    std::string Put(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir / name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(cantivo_test::WriteFileBytes(path, bytes));
        return path;
    }
    PhraseDef* Phrase(const char* name, const char* group)
    {
        Record2* record = phrases->FindRecordByNameAndGroup(name, group, nullptr);
        return record != nullptr ? phrases->GetRecordObject(record) : nullptr;
    }

    scale_test::FactoryDatabases databases;
    cantivo_test::TempDir dir;
    std::unique_ptr<PhraseDB> phrases;
    std::unique_ptr<RhythmDB> rhythms;
    std::unique_ptr<ChordProgressionDB> progressions;
    PhraseDB* savedPhrases = nullptr;
    RhythmDB* savedRhythms = nullptr;
    ChordProgressionDB* savedProgressions = nullptr;
};

TEST_F(MIDIBatchConversionTest, PhrasesAreNamedAfterFileAndTrack)
{
    const std::string song =
        Put("Song.mid", File({Named("Piano", 0, kChords), Named("Bass", 1, {{0, 1152, 36}}),
                              Named("Lead", 2, {{0, 96, 72}, {300, 200, 74}, {400, 96, 76}}),
                              Named("Piano", 3, {{0, 96, 60}})}));
    EXPECT_EQ(ConvertMIDIFileToPhrase(song.c_str(), nullptr, 0, 0, 0, nullptr), 4);
    for (const char* name : {"Song_Piano", "Song_Bass", "Song_Lead", "Song_Piano_4"})
        EXPECT_NE(Phrase(name, "Converted"), nullptr) << name;
    EXPECT_EQ(Phrase("Song_Lead", "Converted")->noteList.CountEvents(), 3);

    // maxBars 1: notes from tick 1024 on are gone, a note crossing it ends there.
    EXPECT_EQ(ConvertMIDIFileToPhrase(song.c_str(), "Short", 0, 0, 1, nullptr), 4);
    PhraseDef* lead = Phrase("Song_Lead", "Short");
    ASSERT_NE(lead, nullptr);
    EXPECT_LE(lead->length, 1024);
    ASSERT_EQ(lead->noteList.CountEvents(), 2);
    const PhraseNoteEvent& crossing = lead->noteList.EventAt(1);
    EXPECT_EQ(crossing.start + crossing.length, 1024);

    // Only the listed track IDs.
    TArray<int> none;
    EXPECT_EQ(ConvertMIDIFileToPhrase(song.c_str(), "None", 0, 0, 0, &none), 0);

    // Not a MIDI file: nothing.
    const std::string text = Put("notes.txt", {'h', 'i'});
    EXPECT_EQ(ConvertMIDIFileToPhrase(text.c_str(), nullptr, 0, 0, 0, nullptr), 0);
}

TEST_F(MIDIBatchConversionTest, RhythmsAreNumberedByTrackPosition)
{
    // The first chunk has a program and no notes: a group without notes.
    const Bytes empty = Chunk("MTrk", Cat({TextMeta(3, "Empty"), {0x00, 0xC0, 5}}));
    const std::string song =
        Put("Beat.mid", File({empty, Named("Kick", 9, {{0, 48, 36}, {192, 48, 36}}),
                              Named("Hat", 2, {{0, 24, 42}, {96, 24, 42}})}));
    EXPECT_EQ(ConvertMIDIFileToRhythm(song.c_str(), "Drums", 0, 0), 2);
    EXPECT_EQ(rhythms->FindRecordByNameAndGroup("Beat", "Drums", nullptr), nullptr);
    EXPECT_NE(rhythms->FindRecordByNameAndGroup("Beat_2", "Drums", nullptr), nullptr);
    EXPECT_NE(rhythms->FindRecordByNameAndGroup("Beat_3", "Drums", nullptr), nullptr);
}

TEST_F(MIDIBatchConversionTest, ProgressionResults)
{
    const std::string chords = Put("Cadence.mid", File({Named("Keys", 0, kChords)}));
    ChordProgression progression;
    EXPECT_EQ(ConvertMIDIFileToProgression(chords.c_str(), 1, 1, &progression), 1);
    ASSERT_EQ(progression.CountChords(), 3);
    EXPECT_STREQ(progression.Name(), "Cadence");
    EXPECT_EQ(progression.ChordAt(1)->length, 1024);

    ChordProgression named;
    EXPECT_EQ(ConvertMIDIFileToProgression(chords.c_str(), 0, 0, &named), 1);
    EXPECT_EQ(named.ChordAt(1)->length, 0);
    EXPECT_GT(strlen(named.Name()), 0u);

    ChordProgression nothing;
    const std::string silent = Put("Silent.mid", File({Named("Keys", 0, {})}));
    EXPECT_EQ(ConvertMIDIFileToProgression(silent.c_str(), 1, 1, &nothing), 0);
    const std::string text = Put("text.mid", {'n', 'o', 'p', 'e'});
    EXPECT_EQ(ConvertMIDIFileToProgression(text.c_str(), 1, 1, &nothing), -1);

    const int before = progressions->CountPhysicalRecords();
    EXPECT_EQ(ConvertMIDIFileToProgression(chords.c_str(), "Mine", 1, 1), 1);
    EXPECT_EQ(ConvertMIDIFileToProgression(silent.c_str(), "Mine", 1, 1), 0);
    EXPECT_EQ(progressions->CountPhysicalRecords(), before + 1);
}

// A note at tick 0 and one 2^24 quarters on (division 1), and a C major
// triad held 2^21 quarters: taking a progression from either file fills
// sections for the few bars where notes start or end, not for every one of
// the 65,536 bars the detection spans (15 s and 450 MB under ASan before).
TEST_F(MIDIBatchConversionTest, ProgressionOfNotesFarApartFillsSectionsByTheNotes)
{
    for (const char* name : {"chord-detection-far-note.mid", "chord-detection-long-triad.mid"})
    {
        SCOPED_TRACE(name);
        const std::string path =
            cantivo_test::DataPath(std::string("BaseClasses/MIDIFiles/data/fuzz/") + name);
        const int64_t before = ChordDetectionSectionFills();
        ChordProgression progression;
        EXPECT_EQ(ConvertMIDIFileToProgression(path.c_str(), 1, 1, &progression), 1);
        EXPECT_LE(ChordDetectionSectionFills() - before, 16);
        ASSERT_GE(progression.CountChords(), 1);
        EXPECT_EQ(progression.ChordAt(0)->root, 0);
    }
}

// Subfolders go to the group joined with a backslash; every file is tried
// whatever its extension; a loop of links ends.
TEST_F(MIDIBatchConversionTest, FolderTreesJoinGroupsWithABackslash)
{
    const Bytes one = File({Named("Lead", 0, {{0, 96, 60}})});
    Put("tree/Pop/a.mid", one);
    Put("tree/Jazz/b.midi", one);
    Put("tree/Jazz/readme.txt", {'x'});
    Put("tree/c", one);
    EXPECT_EQ(ConvertMIDIFolderToPhrase((dir / "tree").c_str(), "Archive", 0, 0, 0), 3);
    EXPECT_NE(Phrase("a_Lead", "Archive\\Pop"), nullptr);
    EXPECT_NE(Phrase("b_Lead", "Archive\\Jazz"), nullptr);
    EXPECT_NE(Phrase("c_Lead", "Archive"), nullptr);

    // A link back to the top: the walk stops 64 levels down.
    std::filesystem::create_directory_symlink(dir / "tree", dir / "tree/Jazz/loop");
    const int converted = ConvertMIDIFolderToPhrase((dir / "tree").c_str(), "Loop", 0, 0, 0);
    EXPECT_GE(converted, 3);
    EXPECT_LE(converted, 3 * 33);
}

} // namespace
