// Chords and scales of a read MIDI file, with the factory chord and scale
// databases: Marker texts standing for the chords, detection from the notes
// of an abc2midi tune, the scale that holds the first chord in front, and the
// verdict on the chords' complexity.
#include "BasicChord.h"
#include "ChordDetection.h"
#include "PMIDIFileInfo.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Scale.h"
#include "Song.h"
#include "SongDescription.h"
#include "SongFragment.h"
#include "Track.h"

#include "../Theory/ScaleTestSupport.h"
#include "AbcTunes.h"
#include "SMFBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace smf_test;

namespace
{

class PMIDIFileInfoSongTest : public ::testing::Test
{
protected:
    void TearDown() override { Mf_error = nullptr; }
    std::string Write(const Bytes& bytes)
    {
        const std::string path = dir / "in.mid";
        EXPECT_TRUE(cantivo_test::WriteFileBytes(path, bytes));
        return path;
    }
    std::vector<std::string> ChordNames(const PMIDIFileInfo& info)
    {
        std::vector<std::string> out;
        for (int i = 0; i < info.chords.CountItems(); ++i)
        {
            BasicChord* c = info.chords.ItemAt(i);
            out.push_back(std::to_string(c->position) + "+" + std::to_string(c->length) + " " +
                          std::to_string(c->root) + " " + std::to_string(c->noteCount));
        }
        return out;
    }
    scale_test::FactoryDatabases databases;
    cantivo_test::TempDir dir;
};

// Markers C, F and G7 at beats 0, 4 and 8 (division 96) stand for the
// chords whatever the notes; the last chord runs to the end of the music.
TEST_F(PMIDIFileInfoSongTest, MarkersAreTheChords)
{
    Bytes events = Cat({TextMeta(6, "C"), {0x00, 0x90, 69, 90}});
    AppendDelta(events, 384);
    events.insert(events.end(), {0xFF, 0x06, 0x01, 'F'});
    AppendDelta(events, 384);
    events.insert(events.end(), {0xFF, 0x06, 0x02, 'G', '7'});
    AppendDelta(events, 400); // the note ends at 1168 ticks: 13 quarter notes
    events.insert(events.end(), {0x80, 69, 0});
    PMIDIFileInfo info(Write(Cat({Header(0, 1, 96), Chunk("MTrk", events)})).c_str());
    ASSERT_TRUE(info.IsValid()) << info.messages.String();
    info.PreAnalyze();
    info.DetectScaleAndChords2(0, 3);
    EXPECT_EQ(info.detection_option, 13); // 0 keeps the stored option
    EXPECT_EQ(info.detection_scale_kind, 3);
    // Roots 0, 5 and 7 with 3, 3 and 4 notes.
    const std::vector<std::string> expected = {"0+1024 0 3", "1024+1024 5 3", "2048+1280 7 4"};
    EXPECT_EQ(ChordNames(info), expected);
    // 10 notes over 3 chords: within 3 and 4.5, no verdict.
    EXPECT_EQ(info.analysis_message, "");
    ASSERT_GE(info.scales.CountItems(), 1);

    // Off, the notes are detected instead: one A sounding alone.
    pref_import_chords_as_midi_markers = false;
    info.DetectScaleAndChords2(5, 1);
    pref_import_chords_as_midi_markers = true;
    EXPECT_EQ(info.detection_option, 5);
    for (int i = 0; i < info.chords.CountItems(); ++i)
        EXPECT_EQ(info.chords.ItemAt(i)->root, 9);
}

// Averages of notes per chord at the edges of the verdict.
TEST_F(PMIDIFileInfoSongTest, VerdictOnChordComplexity)
{
    struct Case
    {
        std::vector<const char*> markers;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"C5", "C"}, "Chords are too simple. Add additional tracks for analysis."}, // 2.5
        {{"C", "Cmaj9"}, ""},                                                        // 4
        {{"Cmaj9", "Cmaj9", "C"}, ""}, // 13 / 3 = 4.33
        {{"C13", "C13"},
         "Chords are too complex. Remove tracks from analysis or change chord "
         "options."},
    };
    for (const Case& c : cases)
    {
        Bytes events;
        for (const char* m : c.markers)
        {
            const Bytes meta = TextMeta(6, m);
            events.insert(events.end(), meta.begin(), meta.end());
        }
        PMIDIFileInfo info(Write(Cat({Header(0, 1, 96), Chunk("MTrk", events)})).c_str());
        info.PreAnalyze();
        info.DetectScaleAndChords2(0, 1);
        ASSERT_EQ(info.chords.CountItems(), static_cast<int>(c.markers.size()));
        EXPECT_STREQ(info.analysis_message.String(), c.message) << c.markers[0];
    }
}

// An abc2midi tune harmonised C, Am, F, G: those four chords and C major in
// front of the scales.
TEST_F(PMIDIFileInfoSongTest, DetectsTheChordsOfAHarmonisedTune)
{
    const std::string mid = abc_test::ConvertTune(dir, "X:1\nT:Four\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\n"
                                                       "V:1\nc e g e|a e c e|f a c' a|g d B d|]\n"
                                                       "V:2\n[CEG]4|[A,CE]4|[F,A,C]4|[G,B,D]4|]\n");
    PMIDIFileInfo info(mid.c_str());
    ASSERT_TRUE(info.IsValid()) << info.messages.String();
    info.PreAnalyze();
    info.DetectScaleAndChords2(0, 1);
    std::vector<int> roots;
    for (int i = 0; i < info.chords.CountItems(); ++i)
        roots.push_back(info.chords.ItemAt(i)->root);
    EXPECT_EQ(roots, (std::vector<int>{0, 9, 5, 7}));
    ASSERT_GE(info.scales.CountItems(), 1);
    EXPECT_EQ(info.scales.ItemAt(0)->BaseNote(), 0);
    EXPECT_EQ(info.analysis_message, "");
    // A copy keeps its own chords and scales.
    PMIDIFileInfo copy(info);
    info.chords.MakeEmpty();
    EXPECT_EQ(copy.chords.CountItems(), 4);
    EXPECT_EQ(copy.scales.CountItems(), info.scales.CountItems());
}

// Division 0 is never a divisor: it becomes 96 before anything is divided.
TEST_F(PMIDIFileInfoSongTest, DivisionZeroBecomes96)
{
    PMIDIFileInfo info(nullptr);
    info.tracks.AddItem(new PMIDITrackInfo());
    info.TrackAt(0)->OpenNote(0, 60, 90);
    info.TrackAt(0)->CloseNote(96, 60, 1);
    info.markers.AddItem(PMIDIMarker{0, 0, PString("Am")});
    info.end_time = 192;
    info.DetectScaleAndChords2(0, 1);
    EXPECT_EQ(info.division, 96);
    ASSERT_EQ(info.chords.CountItems(), 1);
    EXPECT_EQ(info.chords.ItemAt(0)->length, 512);
}

} // namespace

// ---- Songs ----

namespace
{

// One track chunk of notes (start, length, note) in ticks of the division,
// on a channel, after the given meta events.
Bytes NotesChunk(int channel, const std::vector<std::array<int, 3>>& notes, const Bytes& metas = {})
{
    // Note-ons and note-offs in time order.
    std::vector<std::array<int, 3>> events; // time, status, note
    for (const auto& n : notes)
    {
        events.push_back({n[0], 0x90 | channel, n[2]});
        events.push_back({n[0] + n[1], 0x80 | channel, n[2]});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a[0] < b[0]; });
    Bytes out = metas;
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

Bytes Tempo(int bpm)
{
    const int us = 60000000 / bpm;
    return {0x00,
            0xFF,
            0x51,
            0x03,
            static_cast<unsigned char>(us >> 16),
            static_cast<unsigned char>(us >> 8),
            static_cast<unsigned char>(us)};
}

Bytes TimeSig(int numerator, int power)
{
    return {0x00,
            0xFF,
            0x58,
            0x04,
            static_cast<unsigned char>(numerator),
            static_cast<unsigned char>(power),
            24,
            8};
}

} // namespace

TEST_F(PMIDIFileInfoSongTest, SongTempoAndSignatureFromTheFile)
{
    struct Case
    {
        int bpm, numerator, power;
        float tempo;
        int songNumerator, songDenominator; // 0: the new song's own
    };
    const std::vector<Case> cases = {
        {5, 6, 3, 120, 6, 8}, {700, 3, 2, 120, 3, 4}, {600, 4, 2, 600, 4, 4}, {90, 7, 5, 90, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bpm);
        const Bytes metas = Cat({Tempo(c.bpm), TimeSig(c.numerator, c.power)});
        PMIDIFileInfo info(
            Write(Cat({Header(0, 1, 96), NotesChunk(0, {{0, 96, 60}}, metas)})).c_str());
        ASSERT_TRUE(info.IsValid());
        for (int fast = 0; fast < 2; ++fast)
        {
            std::unique_ptr<Song> song(fast ? info.CreateSongFast(0) : info.CreateSong(0, 0));
            ASSERT_NE(song, nullptr);
            EXPECT_STREQ(song->Title(), "Imported");
            const SongFragment* root = song->TopFragment();
            EXPECT_NEAR(root->tempo, c.tempo, 0.01f);
            if (c.songNumerator != 0)
            {
                EXPECT_EQ(root->signature.numerator, c.songNumerator);
                EXPECT_EQ(root->signature.denominator, c.songDenominator);
            }
            else
            {
                Song fresh(nullptr);
                EXPECT_EQ(root->signature.numerator, fresh.TopFragment()->signature.numerator);
                EXPECT_EQ(root->signature.denominator, fresh.TopFragment()->signature.denominator);
            }
        }
    }
}

// A C major progression over a melody, with a drum track on channel 10.
TEST_F(PMIDIFileInfoSongTest, SongOfAFileWithDrums)
{
    const Bytes chords = NotesChunk(0,
                                    {{0, 384, 48},
                                     {0, 384, 52},
                                     {0, 384, 55},
                                     {384, 384, 53},
                                     {384, 384, 57},
                                     {384, 384, 48},
                                     {768, 384, 55},
                                     {768, 384, 59},
                                     {768, 384, 50}},
                                    TextMeta(3, "Keys"));
    const Bytes drums = NotesChunk(9, {{0, 48, 36}, {96, 48, 37}, {192, 48, 38}, {288, 48, 39}},
                                   TextMeta(3, "Drums"));
    PMIDIFileInfo info(Write(Cat({Header(1, 2, 96), chords, drums})).c_str());
    ASSERT_TRUE(info.IsValid());
    ASSERT_EQ(info.CountTracks(), 2);
    info.PreAnalyze();
    for (int relative : {0, 1, 2})
    {
        SCOPED_TRACE(relative);
        std::unique_ptr<Song> song(info.CreateSong(relative, 0));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(info.end_time, 1152);
        // Root C major; part, line and the chords C, F, G (the drums left out).
        SongFragment* root = song->TopFragment();
        EXPECT_EQ(root->scale.BaseNote(), 0);
        ASSERT_EQ(root->CountChildren(), 1);
        SongFragment* line = root->ChildAt(0)->ChildAt(0);
        ASSERT_NE(line, nullptr);
        std::vector<int> roots;
        for (int i = 0; i < line->CountChildren(); ++i)
            roots.push_back(line->ChildAt(i)->chord.root);
        EXPECT_EQ(roots, (std::vector<int>{0, 5, 7}));
        ASSERT_EQ(song->CountTracks(), 2);
        EXPECT_EQ(info.TrackAt(0)->track, song->TrackAt(0));
        EXPECT_EQ(song->TrackAt(1)->MIDIChannel(), 9);
        for (int t = 0; t < 2; ++t)
        {
            PhraseInstance* phrase = song->TrackAt(t)->PhraseAt(0);
            ASSERT_NE(phrase, nullptr);
            EXPECT_EQ(phrase->def.name, "midi");
            EXPECT_EQ(phrase->def.length, 3 * 1024);
            const PhraseNoteList& list = phrase->def.noteList;
            ASSERT_EQ(list.CountEvents(), t == 0 ? 9 : 4);
            const NoteFlag kinds = kNoteAbsolute | kNoteScale | kNoteChord;
            NoteFlag expected = kNoteAbsolute;
            if (t == 0 && relative == 1)
                expected = kNoteChord;
            else if (t == 0 && relative == 2)
                expected = kNoteScale;
            for (int n = 0; n < list.CountEvents(); ++n)
                EXPECT_EQ(list.EventAt(n).flags & kinds, expected) << n;
        }
        EXPECT_EQ(song->TrackAt(1)->PhraseAt(0)->def.noteList.EventAt(1).start, 256);
    }
}

// A note some 2^32 ticks in (twenty of the largest deltas, carried by empty
// channel prefixes) lies far beyond what a song holds: its times are held at
// the largest tick instead of overflowing, and the fast song builds with the
// first note in place. The song with detection finds chords over the
// detection's 65,536 bars; its line takes 4,096 of them, the last running to
// the end, rather than one fragment per bar (each costs a walk of the line:
// 22 s under ASan). What fuzzing found (a delta of 35 bytes of 0xFF before a
// note) is a damaged file now: read up to that delta, its songs build.
TEST_F(PMIDIFileInfoSongTest, SongsOfAFileWithAFarOutNote)
{
    Bytes far;
    for (int i = 0; i < 20; ++i)
        far = Cat({far, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x20, 0x01, 0x00}});
    const Bytes made = Cat(
        {Header(0, 1, 96),
         Chunk("MTrk", Cat({{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}, // a quarter
                            far,
                            {0x00, 0x90, 62, 100, 0x60, 0x80, 62, 0, 0x00, 0xFF, 0x2F, 0x00}}))});
    const Bytes found = cantivo_test::ReadFileBytes(
        cantivo_test::DataPath("BaseClasses/MIDIFiles/data/fuzz/far-note.mid"));
    ASSERT_FALSE(found.empty());
    for (const Bytes* file : {&made, &found})
    {
        SCOPED_TRACE(file == &made ? "made" : "found");
        PMIDIFileInfo info(Write(*file).c_str());
        ASSERT_TRUE(info.IsValid());
        EXPECT_EQ(info.messages, file == &found ? "unexpected running statusunexpected running "
                                                  "statuscorrupted MIDI file?"
                                                : "");
        info.PreAnalyze();
        for (int relative : {0, 1})
        {
            std::unique_ptr<Song> full(info.CreateSong(relative, 0));
            ASSERT_NE(full, nullptr);
            if (file == &found)
                continue;
            const SongFragment* line = full->TopFragment()->ChildAt(0)->ChildAt(0);
            ASSERT_NE(line, nullptr);
            EXPECT_GE(line->CountChildren(), 1);
            EXPECT_LE(line->CountChildren(), 4096);
            int64_t covered = 0;
            for (int i = 0; i < line->CountChildren(); ++i)
                covered += line->ChildAt(i)->length;
            EXPECT_EQ(covered, INT32_MAX);
            if (relative != 0)
                continue;
            ASSERT_EQ(full->CountTracks(), 1);
            const PhraseInstance* phrase = full->TrackAt(0)->PhraseAt(0);
            ASSERT_NE(phrase, nullptr);
            EXPECT_EQ(phrase->def.length, INT32_MAX);
            const PhraseNoteList& list = phrase->def.noteList;
            ASSERT_EQ(list.CountEvents(), 2);
            EXPECT_EQ(list.EventAt(0).start, 0);
            EXPECT_EQ(list.EventAt(0).length, 256);
            EXPECT_EQ(list.EventAt(0).renderedNote, 60);
            EXPECT_EQ(list.EventAt(1).start, INT32_MAX);
            EXPECT_EQ(list.EventAt(1).renderedNote, 62);
        }
        std::unique_ptr<Song> song(info.CreateSongFast(0));
        ASSERT_NE(song, nullptr);
        if (file == &found)
            continue;
        ASSERT_GT(song->CountTracks(), 0);
        PhraseInstance* phrase = song->TrackAt(0)->PhraseAt(0);
        ASSERT_NE(phrase, nullptr);
        ASSERT_GT(phrase->def.noteList.CountEvents(), 0);
        EXPECT_EQ(phrase->def.noteList.EventAt(0).renderedNote, 60);
    }
}

// A note at tick 0 and one 2^24 quarters on (division 1), and a C major
// triad held 2^21 quarters: the file's analysis and its song fill detection
// sections for the bars where notes start or end, not for each of the
// 65,536 bars between (15 s and 450 MB under ASan before). The chords still
// run from the first tick without gaps.
TEST_F(PMIDIFileInfoSongTest, ChordsOfNotesFarApartFillSectionsByTheNotes)
{
    for (const char* name : {"chord-detection-far-note.mid", "chord-detection-long-triad.mid"})
    {
        SCOPED_TRACE(name);
        const std::string path =
            cantivo_test::DataPath(std::string("BaseClasses/MIDIFiles/data/fuzz/") + name);
        PMIDIFileInfo info(path.c_str());
        ASSERT_TRUE(info.IsValid());
        info.PreAnalyze();
        const int64_t before = ChordDetectionSectionFills();
        info.DetectScaleAndChords2(0, 1);
        EXPECT_LE(ChordDetectionSectionFills() - before, 16);
        ASSERT_GE(info.chords.CountItems(), 1);
        EXPECT_EQ(info.chords.ItemAt(0)->root, 0);
        int64_t at = 0;
        for (int i = 0; i < info.chords.CountItems(); ++i)
        {
            ASSERT_EQ(info.chords.ItemAt(i)->position, at) << i;
            at += info.chords.ItemAt(i)->length;
        }
        const int64_t song = ChordDetectionSectionFills();
        std::unique_ptr<Song> full(info.CreateSong(0, 0));
        ASSERT_NE(full, nullptr);
        EXPECT_LE(ChordDetectionSectionFills() - song, 16);
    }
}

// The same two files: the analysis keeps one chord for each run of equal
// bars rather than one for each of the 65,536 bars, and the song still gets
// one chord fragment per bar up to its limit, as before.
TEST_F(PMIDIFileInfoSongTest, NotesFarApartKeepOneChordPerRunOfEqualBars)
{
    struct Case
    {
        const char* file;
        const char* song;
    };
    const Case cases[] = {
        {"chord-detection-far-note.mid", "0 Major 1024 x4095\n0 Major 2143290367 x1\n"},
        {"chord-detection-long-triad.mid", "0 Major 536870912 x1\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path =
            cantivo_test::DataPath(std::string("BaseClasses/MIDIFiles/data/fuzz/") + c.file);
        PMIDIFileInfo info(path.c_str());
        ASSERT_TRUE(info.IsValid());
        info.PreAnalyze();
        info.DetectScaleAndChords2(0, 1);
        EXPECT_LE(info.chords.CountItems(), 16);

        std::unique_ptr<Song> song(info.CreateSong(0, 0));
        ASSERT_NE(song, nullptr);
        TObjectList<BasicChord*> chords;
        song->GetAllChords(chords);
        std::string stretches;
        int same = 0;
        for (int i = 0; i < chords.CountItems(); ++i)
        {
            const BasicChord* chord = chords.ItemAt(i);
            ++same;
            const BasicChord* next = i + 1 < chords.CountItems() ? chords.ItemAt(i + 1) : nullptr;
            if (next != nullptr && next->root == chord->root && next->name == chord->name &&
                next->length == chord->length)
                continue;
            stretches += std::to_string(chord->root) + " " + chord->name.String() + " " +
                         std::to_string(chord->length) + " x" + std::to_string(same) + "\n";
            same = 0;
        }
        EXPECT_EQ(stretches, c.song);
    }
}

// The same two files as the song a progression is taken from (read as the
// conversions read it, then CreateSong): the whole song pinned.
TEST_F(PMIDIFileInfoSongTest, NotesFarApartSongAsRecorded)
{
    struct Case
    {
        const char* file;
        const char* song;
    };
    const Case cases[] = {
        {"chord-detection-far-note.mid",
         R"(Imported
L0 len=2147483647 chord=0 Minor [0 0] sig=4/4 tempo=120.000000 scale=Minor@0 children=1
  L1 len=2147483647 children=1
    L2 len=2147483647 children=4096
      L3 len=1024 chord=0 Major [0 1024] tempo=-1.000000 children=0
      x4095 (Line 1A .. Line 1?)
      L3 len=2143290367 chord=0 Major [0 2143290367] tempo=-1.000000 children=0
      (Line 1@)
    (Line 1)
  (Part)
track Track ch=0 type=0
  @0
  phrase len=2147483647 def=2147483647
    def 2 len=2147483647
      0+256 off=0 note=60 v=60 s=0/0/0 lvl=64 flags=49152
      2147483647+0 off=0 note=64 v=64 s=0/0/0 lvl=64 flags=49152
    rendered 0 len=0
  (midi)
)",
        },
        {"chord-detection-long-triad.mid",
         R"(Imported
L0 len=536870912 chord=0 Major [0 0] sig=4/4 tempo=120.000000 scale=Major@0 children=1
  L1 len=536870912 children=1
    L2 len=536870912 children=1
      L3 len=536870912 chord=0 Major [0 536870912] tempo=-1.000000 children=0
      (Line 1A)
    (Line 1)
  (Part)
track Track ch=0 type=0
  @0
  phrase len=536870912 def=536870912
    def 3 len=536870912
      0+536870912 off=0 note=60 v=60 s=0/0/0 lvl=64 flags=49152
      0+536870912 off=0 note=64 v=64 s=0/0/0 lvl=64 flags=49152
      0+536870912 off=0 note=67 v=67 s=0/0/0 lvl=64 flags=49152
    rendered 0 len=0
  (midi)
)",
        },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path =
            cantivo_test::DataPath(std::string("BaseClasses/MIDIFiles/data/fuzz/") + c.file);
        PMIDIFileInfo info(nullptr);
        info.SetTo(path.c_str());
        std::unique_ptr<Song> song(info.CreateSong(0, 0));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(c.song, song_text::Describe(song.get()));
    }
}

// With trim, a group whose first note starts at tick 2,404 sits at 2,304 on
// its track, its first note 100 ticks into the phrase; a file without notes
// gives one empty track per group.
TEST_F(PMIDIFileInfoSongTest, TrimAndEmptyFiles)
{
    PMIDIFileInfo info(
        Write(Cat({Header(0, 1, 256), NotesChunk(2, {{2404, 200, 64}, {2700, 100, 67}})})).c_str());
    ASSERT_TRUE(info.IsValid());
    info.PreAnalyze();
    for (int fast = 0; fast < 2; ++fast)
    {
        std::unique_ptr<Song> song(fast ? info.CreateSongFast(1) : info.CreateSong(0, 1));
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(song->CountTracks(), 1);
        PhraseInstance* phrase = song->TrackAt(0)->PhraseAt(0);
        ASSERT_NE(phrase, nullptr);
        EXPECT_EQ(phrase->Position(), 2304);
        EXPECT_EQ(phrase->def.noteList.EventAt(0).start, 100);
        EXPECT_EQ(song->TrackAt(0)->MIDIChannel(), 2);
    }

    Bytes empty = Chunk("MTrk", Cat({TextMeta(3, "Nothing"), {0x00, 0xC0, 5}}));
    PMIDIFileInfo none(Write(Cat({Header(0, 1, 96), empty})).c_str());
    ASSERT_TRUE(none.IsValid());
    for (int fast = 0; fast < 2; ++fast)
    {
        std::unique_ptr<Song> song(fast ? none.CreateSongFast(0) : none.CreateSong(0, 0));
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(song->CountTracks(), 1);
        PhraseInstance* emptyPhrase = song->TrackAt(0)->PhraseAt(0);
        EXPECT_TRUE(emptyPhrase == nullptr || emptyPhrase->def.noteList.CountEvents() == 0);
    }

    // A division below 1 builds nothing.
    PMIDIFileInfo invalid(nullptr);
    EXPECT_EQ(invalid.CreateSong(0, 0), nullptr);
    EXPECT_EQ(invalid.CreateSongFast(0), nullptr);
}
