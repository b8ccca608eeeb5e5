// Song rendering: the two alternating event-list sets, range clipping, the
// instrument-kind filter, the MIDI clock and the dependency order of phrase
// rendering (rhythm followers, ghosts, rings of ghosts).
#include "SongCoreFixtures.h"

#include "PhraseController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace songcore_test;

namespace
{
class SongRender : public ::testing::Test
{
public:
    SongRender()
    {
        BuildLine(song, {1024, 1024});
        midi = AddKindTrack(song, kInstrumentMIDI);
        AddPhrase(midi, 0, {{0, 256, 60}, {512, 256, 64}});
        AddPhrase(midi, 1024, {{0, 256, 67}});
    }

    const int32_t* CurrentRange() const { return song.renderedRanges[song.currentEventList]; }

    Song song;
    Track* midi;
};

class ClockOn
{
public:
    ClockOn() { global_song_class_send_midi_clock = 1; }
    ~ClockOn() { global_song_class_send_midi_clock = 0; }
};

PhraseController* FollowRhythmOf(const Track* source)
{
    auto* controller = new PhraseController();
    controller->flags |= PCF_FOLLOWS_TRACK;
    controller->rows.AddItemDirect();
    controller->SetValue(0, static_cast<float>(source->ID()));
    return controller;
}
} // namespace

TEST_F(SongRender, RangesAreClippedToTheSong)
{
    struct Case
    {
        int start, end, clippedStart, clippedEnd;
    } cases[] = {
        {0, 1024, 0, 1024},
        {1024, 9000, 1024, 2049}, // end: song length + 1
        {3000, 5000, 2048, 2049}, // start: the song length
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        song.RenderMIDI(c.start, c.end, 0, true);
        EXPECT_EQ(c.clippedStart, CurrentRange()[0]);
        EXPECT_EQ(c.clippedEnd, CurrentRange()[1]);
    }
}

TEST_F(SongRender, EventsOfTheRangeOnly)
{
    EXPECT_EQ(4, song.RenderMIDI(0, 1024, 0, true));
    TAMIDIEventList* list = midi->CurrentEventList();
    ASSERT_EQ(4, list->CountEvents());
    EXPECT_EQ(0, list->EventAt(0)->time);
    EXPECT_EQ(256, list->EventAt(1)->time);
    EXPECT_EQ(512, list->EventAt(2)->time);
    EXPECT_EQ(768, list->EventAt(3)->time);
    EXPECT_EQ(0x90, list->EventAt(0)->status);
    EXPECT_EQ(60, list->EventAt(0)->data1);
    EXPECT_GT(list->EventAt(0)->data2, 0);
    EXPECT_EQ(0x80, list->EventAt(1)->status);
    // A note sounding across the slice's end ends in the next slice.
    song.RenderMIDI(0, 100, 0, true);
    ASSERT_EQ(1, midi->CurrentEventList()->CountEvents());
    EXPECT_EQ(0x90, midi->CurrentEventList()->EventAt(0)->status);
    song.RenderMIDI(200, 300, 0, true);
    ASSERT_EQ(1, midi->CurrentEventList()->CountEvents());
    EXPECT_EQ(0x80, midi->CurrentEventList()->EventAt(0)->status);
    EXPECT_EQ(256, midi->CurrentEventList()->EventAt(0)->time);
}

TEST_F(SongRender, OneRangeTwiceReturnsOneAndKeepsTheSet)
{
    EXPECT_EQ(4, song.RenderMIDI(0, 1024, 0, true));
    const int set = song.currentEventList;
    EXPECT_EQ(1, song.RenderMIDI(0, 1024, 0, true));
    EXPECT_EQ(set, song.currentEventList);
    EXPECT_EQ(4, midi->CurrentEventList()->CountEvents());

    // A change renders the same range again, into the other set.
    midi->InvalidatePhrases(0, 1024, true);
    EXPECT_EQ(4, song.RenderMIDI(0, 1024, 0, true));
    EXPECT_EQ(1 - set, song.currentEventList);
}

TEST_F(SongRender, RangesABASwitchBackToTheSetHoldingA)
{
    song.RenderMIDI(0, 1024, 0, true);
    const int setA = song.currentEventList;
    song.RenderMIDI(1024, 2048, 0, true);
    const int setB = song.currentEventList;
    EXPECT_NE(setA, setB);
    ASSERT_EQ(2, midi->CurrentEventList()->CountEvents());
    EXPECT_EQ(1, song.RenderMIDI(0, 1024, 0, true));
    EXPECT_EQ(setA, song.currentEventList);
    // Nothing was rendered again: set A still holds A's events, set B B's.
    EXPECT_EQ(4, midi->eventLists[setA].CountEvents());
    EXPECT_EQ(2, midi->eventLists[setB].CountEvents());
}

TEST_F(SongRender, StructureChangesResetTheSets)
{
    song.RenderMIDI(1024, 2048, 0, true);
    song.MakeStructureDirty();
    EXPECT_EQ(0, song.currentEventList);
    EXPECT_EQ(0, song.renderedRanges[1][1]);
    EXPECT_EQ(2, song.RenderMIDI(1024, 2048, 0, true));
}

TEST_F(SongRender, KindsSelectTracksAndTheFirstMIDITrackGetsTheClock)
{
    ClockOn clock;
    Track* soundFont = AddKindTrack(song, kInstrumentSF2);
    AddPhrase(soundFont, 0, {{0, 128, 48}});
    Track* secondMidi = AddKindTrack(song, kInstrumentMIDI);

    // kinds 4: only the SoundFont track, and no MIDI track gets the clock.
    EXPECT_EQ(2, song.RenderMIDI(0, 300, 4, true));
    EXPECT_EQ(2, soundFont->CurrentEventList()->CountEvents());
    EXPECT_EQ(0, midi->CurrentEventList()->CountEvents());
    EXPECT_EQ(0, secondMidi->CurrentEventList()->CountEvents());

    // kinds 0: every track; the clock goes to the first MIDI track only and
    // is not counted in the total.
    EXPECT_EQ(1 + 2, song.RenderMIDI(0, 256, 0, true));
    EXPECT_EQ(1 + 24, midi->CurrentEventList()->CountEvents());
    EXPECT_EQ(0, secondMidi->CurrentEventList()->CountEvents());
}

TEST(SongRenderClock, PulseTableAndFirstPulseOfARange)
{
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(std::lround(k * 256.0 / 24.0), Song::kClockPulses[k]) << k;

    ClockOn clock;
    TAMIDIEventList list;
    Song song;
    song.AddMIDITempoSignatureClock(&list, 0, 256);
    ASSERT_EQ(24, list.CountEvents());
    for (int k = 0; k < 24; ++k)
    {
        EXPECT_EQ(Song::kClockPulses[k], list.EventAt(k)->time);
        EXPECT_EQ(0xF8, list.EventAt(k)->status);
    }

    struct Case
    {
        int start, end, first, count;
    } cases[] = {
        {5, 256, 0, 24},    // between two pulses: the pulse before
        {40, 64, 32, 3},    // 32-tick block 1, offset 8: pulses 3 to 5
        {56, 64, 53, 1},    // offset 24 in block 1: pulse 5 (53)
        {250, 270, 245, 3}, // the last pulse, then the next quarter's
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        list.Clear();
        song.AddMIDITempoSignatureClock(&list, c.start, c.end);
        ASSERT_EQ(c.count, list.CountEvents());
        EXPECT_EQ(c.first, list.EventAt(0)->time);
    }
    global_song_class_send_midi_clock = 0;
    list.Clear();
    song.AddMIDITempoSignatureClock(&list, 0, 256);
    EXPECT_EQ(0, list.CountEvents());
}

TEST_F(SongRender, NothingToRenderAndOtherOwners)
{
    song.RenderMIDI(0, 1024, 0, true);
    EXPECT_FALSE(song.RenderPhrases2(false)); // nothing dirty

    midi->InvalidatePhrases(0, 100, true);
    std::thread owner([] {});
    song.Locker()->AllowLockingForOneThread(owner.native_handle());
    EXPECT_FALSE(song.RenderPhrases2(false));
    EXPECT_EQ(0, song.RenderMIDI(1024, 2048, 0, true));
    EXPECT_TRUE(midi->dirty);
    song.Locker()->AllowLockingForOneThread(0);
    owner.join();

    Song empty;
    EXPECT_EQ(0, empty.RenderMIDI(0, 100, 0, true));
    EXPECT_FALSE(empty.RenderPhrases2(false));
}

// Track order G, O, R: O follows R's rhythm, G is O's ghost. The one-pass
// levels give R 0, G 1 and O 1; the stable sort renders R, then G (skipped,
// its original is not rendered yet), then O; the ghost sweep renders G.
TEST(SongRenderOrder, LevelsStableSortAndGhostsAfterTheirOriginals)
{
    Song song;
    BuildLine(song, {1024});
    Track* ghost = AddKindTrack(song, kInstrumentMIDI);
    Track* original = AddKindTrack(song, kInstrumentMIDI);
    Track* rhythm = AddKindTrack(song, kInstrumentMIDI);
    ghost->ghostSource = original;
    original->AddVariation(FollowRhythmOf(rhythm), -1);
    AddPhrase(original, 0, {{0, 128, 60}, {256, 128, 62}});

    EXPECT_TRUE(song.RenderPhrases2(false));
    EXPECT_EQ(0.0f, rhythm->renderOrderKey);
    EXPECT_EQ(1.0f, ghost->renderOrderKey);
    EXPECT_EQ(1.0f, original->renderOrderKey);
    EXPECT_TRUE(rhythm->passTracks.HasItem(original));
    for (Track* track : {ghost, original, rhythm})
        EXPECT_TRUE(track->renderedInPass);
    ASSERT_EQ(1, ghost->CountPhrases());
    EXPECT_EQ(2, ghost->PhraseAt(0)->renderedNotes.CountEvents());
    // The ghost plays the original's notes.
    EXPECT_EQ(8, song.RenderMIDI(0, 1024, 0, true));
    EXPECT_EQ(4, ghost->CurrentEventList()->CountEvents());
}

TEST(SongRenderOrder, GhostRingsEnd)
{
    Song song;
    BuildLine(song, {1024});
    Track* a = AddKindTrack(song, kInstrumentMIDI);
    Track* b = AddKindTrack(song, kInstrumentMIDI);
    Track* self = AddKindTrack(song, kInstrumentMIDI);
    Track* plain = AddKindTrack(song, kInstrumentMIDI);
    a->ghostSource = b;
    b->ghostSource = a;
    self->ghostSource = self;
    AddPhrase(plain, 0, {{0, 128, 60}});

    EXPECT_TRUE(song.RenderPhrases2(false));
    EXPECT_TRUE(plain->renderedInPass);
    EXPECT_FALSE(a->renderedInPass);
    EXPECT_FALSE(b->renderedInPass);
    EXPECT_FALSE(self->renderedInPass);

    // The ghost-list walk of a ring ends as well.
    song.SetPhraseListDirtyInGhosts(a);
    EXPECT_TRUE(a->phraseListChanged);
    EXPECT_TRUE(b->phraseListChanged);
}

TEST_F(SongRender, RenderForEditingDeselectsAndRendersEveryTrack)
{
    midi->PhraseAt(0)->selected = true;
    midi->PhraseAt(0)->def.noteList.phraseLength = 1024; // editing keeps to the list's length
    song.RenderForEditing();
    EXPECT_FALSE(midi->PhraseAt(0)->selected);
    // The editing notes are generated and rendered; playback waits for its
    // own render.
    ASSERT_EQ(2, midi->PhraseAt(0)->editingNotes.CountEvents());
    EXPECT_GE(midi->PhraseAt(0)->editingNotes.EventAt(0).renderedNote, 0);
}

TEST_F(SongRender, PlaybackFilterOfSelectedPhrases)
{
    midi->PhraseAt(1)->selected = true;
    struct Case
    {
        int filter;
        bool flag;
        int events;
    } cases[] = {{0, true, 6}, {1, true, 2}, {2, true, 4}, {1, false, 6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.filter);
        song.phrasePlaybackFilter = c.filter;
        midi->InvalidatePhrases(0, 10, true);
        EXPECT_EQ(c.events, song.RenderMIDI(0, 2048, 0, c.flag));
    }
}
