// savemidi with a real song: track 0 carries the tempo, signature and chord
// marker changes of the chord fragments in the song's export range. Files
// are read back by mido (data/smf_writer_track0.py) and by the strict reader
// (data/smf_dump.py).
#include "../Song/SongCoreFixtures.h"
#include "MIDI.h"
#include "midifile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using cantivo_test::ProcessResult;
using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

namespace
{

int g_trackCalls = 0;

// One note per caller track, so the chunks after track 0 are not empty.
int OneNoteTrack(int, void*)
{
    ++g_trackCalls;
    char on[2] = {60, 100};
    char off[2] = {60, 0};
    mf_write_midi_event(0, 0x90, 0, on, 2);
    mf_write_midi_event(96, 0x80, 0, off, 2);
    return 0;
}

// Four chord fragments of one bar each (positions 0, 1024, 2048, 3072) under
// a root at 120 and 4/4: the second at 97.5, the third in 3/4; the fourth
// inherits the root's values again.
class SaveMIDISongTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        songcore_test::BuildLine(song, {1024, 1024, 1024, 1024});
        SongFragment* line = song.TopFragment()->ChildAt(0)->ChildAt(0);
        for (int i = 0; i < 4; ++i)
            chords[i] = line->ChildAt(i);
        chords[1]->tempo = 97.5f;
        chords[2]->signature = Signature(3, 4);
        song.MakeStructureDirty();
        song.Consolidate();
        pref_export_chords_as_midi_markers = false;
        Mf_error = nullptr;
        g_trackCalls = 0;
    }
    void TearDown() override { pref_export_chords_as_midi_markers = false; }

    // Exports [start, end) and returns track 0 as read by mido, without its
    // three header events' header line.
    std::vector<std::string> Track0(int start, int end, int tempo, int numerator, int denominator)
    {
        song.exportStart = start;
        song.exportEnd = end;
        std::string path = dir / "song.mid";
        EXPECT_EQ(savemidi(path.c_str(), 1, 1, tempo, OneNoteTrack, nullptr, &song, "Song",
                           "Composition created", numerator, denominator, 0, nullptr),
                  0);
        ProcessResult strict = RunPython("BaseClasses/MIDIFiles/data/smf_dump.py", {path});
        EXPECT_EQ(strict.exitCode, 0) << strict.output;
        ProcessResult r = RunPython("BaseClasses/MIDIFiles/data/smf_writer_track0.py", {path});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::vector<std::string> lines = cantivo_test::SplitLines(r.output);
        EXPECT_FALSE(lines.empty());
        if (!lines.empty())
        {
            EXPECT_EQ(lines[0], "type=1 ticks=96 tracks=2");
            lines.erase(lines.begin());
        }
        return lines;
    }

    Song song;
    SongFragment* chords[4] = {};
    TempDir dir;
};

} // namespace

TEST_F(SaveMIDISongTest, ChangesOfTheExportRange)
{
    struct Case
    {
        const char* what;
        int start, end, tempo, numerator, denominator;
        std::vector<std::string> changes; // after the three header events
    };
    const std::string tempo975 = "set_tempo 615384"; // 60,000,000 / 97.5, truncated
    const Case cases[] = {
        {"whole song; the first fragment matches the arguments",
         0,
         4096,
         120,
         4,
         4,
         {"384 " + tempo975, "768 set_tempo 500000", "768 time_signature 3/4 24 8",
          "1152 time_signature 4/4 24 8", "1152 end_of_track"}},
        {"97 as the argument against 120 in the song: a tempo event at 0",
         0,
         4096,
         97,
         4,
         4,
         {"0 set_tempo 500000", "384 " + tempo975, "768 set_tempo 500000",
          "768 time_signature 3/4 24 8", "1152 time_signature 4/4 24 8", "1152 end_of_track"}},
        {"a fragment ending at the start takes part; one starting at the end does not",
         1024,
         3072,
         120,
         4,
         4,
         {"0 " + tempo975, "384 set_tempo 500000", "384 time_signature 3/4 24 8",
          "384 end_of_track"}},
        {"a fragment begun before the start stands at 0; later ones are truncated",
         1124,
         4096,
         120,
         4,
         4,
         // (2048 - 1124) x 3 / 8 = 346.5, (3072 - 1124) x 3 / 8 = 730.5
         {"0 " + tempo975, "346 set_tempo 500000", "346 time_signature 3/4 24 8",
          "730 time_signature 4/4 24 8", "730 end_of_track"}},
        {"100 ticks after the start become 37",
         2972,
         4096,
         120,
         4,
         4,
         {"0 time_signature 3/4 24 8", "37 time_signature 4/4 24 8", "37 end_of_track"}},
        {"an unusable start signature counts as 4/4", 0, 1024, 120, 0, 3, {"0 end_of_track"}},
        {"a start signature other than the song's",
         0,
         1024,
         120,
         6,
         8,
         {"0 time_signature 4/4 24 8", "0 end_of_track"}},
        {"an empty range still holds the fragment ending at its start",
         2048,
         2048,
         120,
         4,
         4,
         {"0 " + tempo975, "0 end_of_track"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines =
            Track0(c.start, c.end, c.tempo, c.numerator, c.denominator);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "0 track_name Song");
        // The header signature is written as given (an unusable one as the
        // file's quarter-note code); only the comparison takes it as 4/4.
        EXPECT_EQ(lines[1].rfind("0 time_signature ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], "0 set_tempo " + std::to_string(60000000 / c.tempo));
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), c.changes);
        EXPECT_EQ(g_trackCalls, 1);
        g_trackCalls = 0;
    }
}

TEST_F(SaveMIDISongTest, ChordMarkers)
{
    // The first two fragments hold the same chord: two markers with one text.
    chords[2]->chord.SetTo(short{9}, true); // A minor
    chords[3]->chord.shortNames = PString(std::string(200, 'x').c_str());
    pref_export_chords_as_midi_markers = true;
    std::vector<std::string> lines = Track0(0, 4096, 120, 4, 4);
    const std::string long127 = "1152 marker C" + std::string(126, 'x');
    const std::vector<std::string> expected = {
        "0 track_name Song",
        "0 time_signature 4/4 24 8",
        "0 set_tempo 500000",
        "0 marker C",
        "384 set_tempo 615384",
        "384 marker C",
        "768 set_tempo 500000",
        "768 time_signature 3/4 24 8",
        "768 marker Am",
        "1152 time_signature 4/4 24 8",
        long127, // the chord's 201-byte name cut to 127 bytes
        "1152 end_of_track",
    };
    EXPECT_EQ(lines, expected);

    // Off again: no markers.
    pref_export_chords_as_midi_markers = false;
    lines = Track0(0, 4096, 120, 4, 4);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("marker"), std::string::npos) << line;
}

TEST_F(SaveMIDISongTest, TemposThatCannotBeDividedOrHeld)
{
    // The song's tempo events never divide by zero; values beyond the three
    // bytes of a tempo event become the slowest tempo a file can hold.
    chords[1]->tempo = 0.5f;
    chords[2]->tempo = 1.0e30f;
    song.MakeStructureDirty();
    song.Consolidate();
    song.exportStart = 0;
    song.exportEnd = 4096;
    for (int tempo : {0, -7})
    {
        SCOPED_TRACE(tempo);
        std::string path = dir / "slow.mid";
        ASSERT_EQ(
            savemidi(path.c_str(), 1, 0, tempo, nullptr, nullptr, &song, "", "", 4, 4, 0, nullptr),
            0);
        ProcessResult r = RunPython("BaseClasses/MIDIFiles/data/smf_writer_track0.py", {path});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<std::string> expected = {
            "type=1 ticks=96 tracks=1",  "0 track_name ",
            "0 time_signature 4/4 24 8", "0 set_tempo 16777215",
            "0 set_tempo 500000",        "384 set_tempo 16777215",
            "768 set_tempo 0",           "768 time_signature 3/4 24 8",
            "1152 set_tempo 500000",     "1152 time_signature 4/4 24 8",
            "1152 end_of_track",
        };
        EXPECT_EQ(cantivo_test::SplitLines(r.output), expected);
    }
}

TEST_F(SaveMIDISongTest, FragmentsNearTheLongestSong)
{
    // Positions near 0x7fff0000 overflow 32 bits when scaled, and the last
    // change lies further from the one before than a four-byte delta
    // reaches: it is written at the largest delta, so the file stays valid.
    chords[2]->length = 0x7fff0000 - 3072;
    song.MakeStructureDirty();
    song.Consolidate();
    ASSERT_EQ(chords[3]->position, 0x7fff0000 - 1024);
    std::vector<std::string> lines = Track0(0, 0x7fff0000, 120, 4, 4);
    const std::vector<std::string> tail = {
        "768 time_signature 3/4 24 8",
        std::to_string(768 + 0x0FFFFFFF) + " time_signature 4/4 24 8",
        std::to_string(768 + 0x0FFFFFFF) + " end_of_track",
    };
    ASSERT_GE(lines.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), tail);

    // Two far changes in a row catch up: with the range starting far before
    // the song, the second bar's tempo needs one full delta, the third
    // bar's changes one more and a remainder.
    chords[2]->length = 1024;
    song.MakeStructureDirty();
    song.Consolidate();
    lines = Track0(-0x7fff0000, 0x7fff0000, 120, 4, 4);
    const int64_t bar0 = 0x7fff0000LL * 3 / 8;
    const std::vector<std::string> expected = {
        "0 track_name Song",
        "0 time_signature 4/4 24 8",
        "0 set_tempo 500000",
        std::to_string(0x0FFFFFFF) + " set_tempo 615384",
        std::to_string(2 * 0x0FFFFFFF) + " set_tempo 500000",
        std::to_string(bar0 + 768) + " time_signature 3/4 24 8",
        std::to_string(bar0 + 1152) + " time_signature 4/4 24 8",
        std::to_string(bar0 + 1152) + " end_of_track",
    };
    EXPECT_EQ(lines, expected);
}

TEST(SaveMIDIResult, FailuresKeepTheOldFile)
{
    TempDir dir;
    const std::string old = dir / "old.mid";
    ASSERT_TRUE(WriteFileBytes(old, {'o', 'l', 'd'}));
    ASSERT_EQ(mkdir((dir / "folder.mid").c_str(), 0755), 0);
    unsigned char mask[2] = {1, 1};
    struct Case
    {
        const char* what;
        std::string path;
        int ntracks, selected;
        unsigned char* mask;
    };
    const Case cases[] = {
        {"missing folder", dir / "none/x.mid", 1, 0, nullptr},
        {"a folder in the way", dir / "folder.mid", 1, 0, nullptr},
        {"empty path", "", 1, 0, nullptr},
        {"negative track count", old, -1, 0, nullptr},
        {"more tracks than a header counts", old, 0x10000, 0, nullptr},
        {"more selected than tracks", old, 1, 2, mask},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(savemidi(c.path.c_str(), 1, c.ntracks, 120, OneNoteTrack, nullptr, nullptr, "",
                           "", 4, 4, c.selected, c.mask),
                  -1);
    }
    EXPECT_EQ(ReadFileBytes(old), (std::vector<unsigned char>{'o', 'l', 'd'}));
    struct stat info;
    ASSERT_EQ(stat((dir / "folder.mid").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // No temporary file is left behind.
    int entries = 0;
    if (DIR* folder = opendir(dir.Path().c_str()))
    {
        while (dirent* e = readdir(folder))
            entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
        closedir(folder);
    }
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(
        savemidi(nullptr, 1, 1, 120, OneNoteTrack, nullptr, nullptr, "", "", 4, 4, 0, nullptr), -1);

    // A folder without write permission (root may write anywhere).
    if (geteuid() != 0)
    {
        const std::string locked = dir / "locked";
        ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
        EXPECT_EQ(savemidi((locked + "/x.mid").c_str(), 1, 1, 120, OneNoteTrack, nullptr, nullptr,
                           "", "", 4, 4, 0, nullptr),
                  -1);
        chmod(locked.c_str(), 0755);
    }
}
