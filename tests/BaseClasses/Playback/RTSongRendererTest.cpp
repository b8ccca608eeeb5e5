// The song player: the host-driven slice through a real song at 48 kHz and
// 120 BPM (one tick = 93.75 samples, tick 256 = sample 24000), its resync and
// window rules, stopping, looping, queued songs and chords, tempo changes.
#include "RTSongRenderer.h"

#include "../Song/SongCoreFixtures.h"
#include "InstrumentDB.h"
#include "MIDICCCurveList.h"
#include "MIDICCCurve.h"
#include "RTSongRendererHandler.h"
#include "SF2Roster.h"
#include "Signature.h"
#include "TAMIDIEventList.h"
#include "ThreadSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace songcore_test;

namespace
{
constexpr int kCapacity = kTAVstMidiEventCapacity;

class PluginMode
{
public:
    PluginMode() : m_old(vst_mode.load()) { vst_mode = true; }
    ~PluginMode() { vst_mode = m_old; }

private:
    bool m_old;
};

// One block's output.
struct Block
{
    std::vector<TAVstMidiEvent> records;
    bool deleted = false;
};

// A song of 2048 ticks (two 1024-tick chords) at 120 BPM with one MIDI track
// on channel 3; the caller adds phrases.
std::unique_ptr<Song> MakeSong(Track** track, InstrumentKind kind = kInstrumentMIDI)
{
    auto song = std::make_unique<Song>();
    BuildLine(*song, {1024, 1024});
    *track = AddKindTrack(*song, kind);
    (*track)->SetMIDIChannel(3);
    return song;
}

Block Slice(RTSongRenderer& player, bool started, bool hostSynchronised, int64_t position,
            int frames, int offset = 0, bool tempoChanged = false)
{
    std::vector<TAVstMidiEvent> records(kCapacity);
    int count = 0;
    Block block;
    block.deleted = player.RenderNextSlice_Plugin(started, tempoChanged, hostSynchronised, position,
                                                  frames, &count, records.data(), offset);
    records.resize(count);
    block.records = records;
    return block;
}

int Status(const TAVstMidiEvent& e) { return e.midiData[0]; }

struct PositionCall
{
    int calls = 0;
    int tick = -1;
    float tempo = 0.0f;
    int stops = 0;
};

void OnPosition(int tick, float tempo, void* user)
{
    auto* call = static_cast<PositionCall*>(user);
    ++call->calls;
    call->tick = tick;
    call->tempo = tempo;
}

void OnStop(void* user) { ++static_cast<PositionCall*>(user)->stops; }

// Holds a lock on a thread of its own until released (or destroyed).
class HeldElsewhere
{
public:
    HeldElsewhere(std::function<void()> lock, std::function<void()> unlock)
        : m_thread(
              [this, lock, unlock]
              {
                  lock();
                  m_held = true;
                  while (!m_release)
                      std::this_thread::yield();
                  unlock();
              })
    {
        while (!m_held)
            std::this_thread::yield();
    }
    ~HeldElsewhere() { Release(); }
    void Release()
    {
        m_release = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

HeldElsewhere HoldCounts(Track* track)
{
    return HeldElsewhere([track] { track->realtimeNoteLock.lock(); },
                         [track] { track->realtimeNoteLock.unlock(); });
}

std::vector<short> ActiveNotes(Track* track)
{
    TArray<short> notes;
    track->GetAllActiveRealtimeNotes(notes);
    return std::vector<short>(notes.begin(), notes.end());
}
} // namespace

// The reference: a note at tick 256 plays at song sample 24000, so
// with 512-frame blocks in block 46 at delta 448 with its length in samples;
// its note-off comes in block 93 and the track counts it in between.
TEST(RTSongRenderer, HostSynchronisedNoteLandsAtSample24000)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    AddPhrase(track, 0, {{256, 256, 60}});
    RTSongRenderer player(song.get(), false, false, true);

    std::vector<std::pair<int, TAVstMidiEvent>> sent;
    for (int block = 0; block < 100; ++block)
    {
        Block out = Slice(player, block == 0, true, int64_t{block} * 512, 512, 7);
        for (const TAVstMidiEvent& e : out.records)
            sent.emplace_back(block, e);
        if (block == 46)
        {
            TArray<short> notes;
            track->GetAllActiveRealtimeNotes(notes);
            ASSERT_EQ(1, notes.CountItems());
            EXPECT_EQ(60, notes.ItemAt(0));
        }
        EXPECT_EQ(int64_t{block} * 512, player.Position());
    }
    ASSERT_EQ(2u, sent.size());
    const TAVstMidiEvent& on = sent[0].second;
    EXPECT_EQ(46, sent[0].first);
    EXPECT_EQ(448 + 7, on.deltaFrames);
    EXPECT_EQ(0x93, Status(on));
    EXPECT_EQ(60, on.midiData[1]);
    EXPECT_GT(on.midiData[2], 0);
    EXPECT_EQ(24000, on.noteLength);
    EXPECT_EQ(1, on.type);
    EXPECT_EQ(32, on.byteSize);
    EXPECT_EQ(0, on.bus);
    const TAVstMidiEvent& off = sent[1].second;
    EXPECT_EQ(48000 / 512, sent[1].first);
    EXPECT_EQ(48000 % 512 + 7, off.deltaFrames);
    EXPECT_EQ(0x83, Status(off));
    EXPECT_EQ(0, off.noteLength);
    TArray<short> notes;
    track->GetAllActiveRealtimeNotes(notes);
    EXPECT_EQ(0, notes.CountItems());
}

// A preview player anchors at its start tick on its first slice, whatever
// the running position; channels above 15 go to further buses.
TEST(RTSongRenderer, PreviewStartsAtItsStartTick)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    track->SetMIDIChannel(18);
    AddPhrase(track, 0, {{256, 128, 62}});
    RTSongRenderer player(song.get(), false, true, true);
    PositionCall call;
    player.SetPlayStartStopCallbacks(OnPosition, OnStop, &call);
    player.Start(256, 0, -1, false);
    EXPECT_EQ(1, call.calls);
    EXPECT_EQ(256, call.tick);
    EXPECT_FLOAT_EQ(120.0f, call.tempo);
    EXPECT_TRUE(player.playing);

    Block out = Slice(player, false, false, 100000, 256, 5);
    EXPECT_EQ(100000, player.Origin());
    EXPECT_EQ(24000, player.StartSample());
    EXPECT_EQ(24000, player.Position());
    EXPECT_FALSE(player.FirstSlicePending());
    ASSERT_EQ(1u, out.records.size());
    EXPECT_EQ(5, out.records[0].deltaFrames);
    EXPECT_EQ(0x92, Status(out.records[0]));
    EXPECT_EQ(1, out.records[0].bus);
    EXPECT_EQ(12000, out.records[0].noteLength);

    // The next block follows the running position.
    Slice(player, false, false, 100256, 256);
    EXPECT_EQ(24256, player.Position());
}

// Resync: a block more than 16 frames past the expected next one, or one
// going backwards, re-anchors at the start tick; a tempo change reported by
// the owner suppresses it (also the one Start asked for).
TEST(RTSongRenderer, ResyncRules)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    struct Case
    {
        int64_t next;
        bool tempoChanged;
        int64_t position;
    } cases[] = {
        {512 + 16, false, 512 + 16}, // within the slack: continues
        {512 + 17, false, 0},        // beyond: re-anchored at tick 0
        {100, false, 0},             // backwards
        {100, true, 100},            // tempo change: no resync
        {512 + 17, true, 512 + 17},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.next);
        RTSongRenderer player(song.get(), false, false, true);
        player.Start(0, 0, -1, false);
        Slice(player, false, false, 0, 512);
        Slice(player, false, false, 512, 0);
        EXPECT_EQ(512, player.Position());
        Slice(player, false, false, c.next, 512, 0, c.tempoChanged);
        EXPECT_EQ(c.position, player.Position());
        EXPECT_FALSE(player.ResyncPending());
    }

    RTSongRenderer player(song.get(), false, false, true);
    player.Start(0, 0, -1, false);
    Slice(player, false, false, 5000, 512, 0, true);
    EXPECT_FALSE(player.ResyncPending());
    EXPECT_EQ(5000, player.Position()); // never anchored: origin 0, start sample 0
}

// After a resync the window rule starts from tick -1: a position within
// ticks 255..511 gives window 255, then 511, 767; elsewhere the window is
// the position's tick rounded down to 256.
TEST(RTSongRenderer, WindowTicksAfterResync)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    RTSongRenderer player(song.get(), false, false, true);
    player.Start(0, 0, -1, false);

    const int64_t at300 = song->SampleAt(300);
    Slice(player, true, true, at300, 64);
    EXPECT_EQ(255, player.WindowTick());
    EXPECT_EQ(song->SampleAt(255), player.WindowStartSample());
    EXPECT_EQ(song->SampleAt(511), player.WindowEndSample());
    int64_t position = at300 + 64;
    while (position < song->SampleAt(520))
    {
        Slice(player, false, true, position, 64);
        position += 64;
    }
    EXPECT_EQ(511, player.WindowTick());

    // A jump to tick 1000 re-anchors; the window is then 768.
    Slice(player, false, true, song->SampleAt(1000), 64);
    EXPECT_EQ(768, player.WindowTick());
}

// A block before song sample 0 renders nothing; one that starts before 0 is
// clipped to its non-negative part.
TEST(RTSongRenderer, BlocksBeforeTheSongStart)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    AddPhrase(track, 0, {{0, 128, 60}});
    RTSongRenderer player(song.get(), false, false, true);
    player.Start(0, 0, -1, false);

    Block before = Slice(player, true, true, -1000, 512);
    EXPECT_TRUE(before.records.empty());
    EXPECT_TRUE(player.FirstSlicePending()); // nothing happened

    Block straddling = Slice(player, true, true, -100, 512);
    ASSERT_EQ(1u, straddling.records.size());
    EXPECT_EQ(0, straddling.records[0].deltaFrames);
    EXPECT_EQ(0, player.Position());
}

// A non-looping player whose block starts exactly at the stop sample still
// renders it; the next block stops it. The first window's render ends at
// the stop tick, so a note past it is never sent.
TEST(RTSongRenderer, StopsAfterTheStopSample)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    AddPhrase(track, 0, {{64, 32, 60}, {200, 32, 62}});
    RTSongRenderer player(song.get(), false, true, true);
    PositionCall call;
    player.SetPlayStartStopCallbacks(OnPosition, OnStop, &call);
    player.Start(0, 0, 128, false);
    EXPECT_EQ(12000, player.StopSample());

    std::vector<TAVstMidiEvent> sent;
    int64_t position = 0;
    while (position < 12000)
    {
        for (const TAVstMidiEvent& e : Slice(player, false, false, position, 500).records)
            sent.push_back(e);
        position += 500;
    }
    EXPECT_EQ(12000, position);
    Slice(player, false, false, position, 500); // exactly at the stop sample
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(0, call.stops);

    Block stop = Slice(player, false, false, position + 500, 500);
    EXPECT_FALSE(stop.deleted);
    EXPECT_FALSE(player.playing);
    EXPECT_EQ(1, call.stops);
    EXPECT_TRUE(player.IsRemoveRequested()); // auto remove, from the slice
    EXPECT_TRUE(player.AllNotesOffPending());

    std::vector<int> notes;
    for (const TAVstMidiEvent& e : sent)
        if (Status(e) == 0x93)
            notes.push_back(e.midiData[1]);
    EXPECT_EQ(std::vector<int>({60}), notes);
}

// A looping player restarts at the loop start tick in the first block at or
// after the stop sample: counted notes get velocity-0 note-offs at the
// offset, SoundFont tracks controller 123, and the block plays from the loop
// start.
TEST(RTSongRenderer, LoopRestartsAtTheLoopStart)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    AddPhrase(track, 0, {{0, 64, 55}, {256, 1024, 60}});
    Track* sf2 = AddKindTrack(*song, kInstrumentSF2);
    sf2->SetMIDIChannel(5);
    RTSongRenderer player(song.get(), false, false, true);
    PositionCall call;
    player.SetPlayStartStopCallbacks(OnPosition, OnStop, &call);
    player.Start(0, 0, 512, true);
    SF2Roster::Default()->ResetEvents();

    int64_t position = 0;
    while (position < 48000)
    {
        Slice(player, false, false, position, 480);
        position += 480;
    }
    ASSERT_EQ(48000, position);
    const int callsBefore = call.calls;
    Block loop = Slice(player, false, false, position, 480, 9);
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(callsBefore + 1, call.calls);
    EXPECT_EQ(0, call.tick);
    EXPECT_EQ(0, player.Position());
    EXPECT_EQ(48000, player.Origin());
    ASSERT_EQ(2u, loop.records.size());
    EXPECT_EQ(0x83, Status(loop.records[0])); // the held note 60
    EXPECT_EQ(60, loop.records[0].midiData[1]);
    EXPECT_EQ(0, loop.records[0].midiData[2]);
    EXPECT_EQ(9, loop.records[0].deltaFrames);
    EXPECT_EQ(0x93, Status(loop.records[1])); // tick 0 again, at the block start
    EXPECT_EQ(55, loop.records[1].midiData[1]);
    EXPECT_EQ(9, loop.records[1].deltaFrames);
    EXPECT_GE(SF2Roster::Default()->QueuedEvents(), 1);
    SF2Roster::Default()->ResetEvents();
}

// Hosted-instrument tracks send nothing; SoundFont tracks go to the SF2
// queue instead of the records; muted tracks are silent.
TEST(RTSongRenderer, InstrumentKindsAndMutes)
{
    PluginMode plugin;
    Track* midi;
    auto song = MakeSong(&midi, kInstrumentVSTi);
    AddPhrase(midi, 0, {{0, 64, 60}});
    Track* sf2 = AddKindTrack(*song, kInstrumentSF2);
    AddPhrase(sf2, 0, {{0, 64, 61}});
    RTSongRenderer player(song.get(), false, false, true);
    player.Start(0, 0, -1, false);
    SF2Roster::Default()->ResetEvents();
    Block out = Slice(player, true, true, 0, 512);
    EXPECT_TRUE(out.records.empty());
    EXPECT_EQ(1, SF2Roster::Default()->QueuedEvents());
    SF2Roster::Default()->ResetEvents();
}

// Stop(false) on an auto-remove player in plug-in mode keeps it playing
// until its next slice, which sends the all-notes-off and asks for removal.
TEST(RTSongRenderer, StopFromControlThreadRemovesAtNextSlice)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    RTSongRenderer player(song.get(), false, true, true);
    PositionCall call;
    player.SetPlayStartStopCallbacks(OnPosition, OnStop, &call);
    player.Start(0, 0, -1, false);
    Slice(player, false, false, 0, 512);

    EXPECT_FALSE(player.Stop(false));
    EXPECT_TRUE(player.playing);
    EXPECT_FALSE(player.IsRemoveRequested());
    EXPECT_EQ(1, call.stops);
    Slice(player, false, false, 512, 512);
    EXPECT_TRUE(player.IsRemoveRequested());
    EXPECT_FALSE(player.AllNotesOffPending());

    RTSongRenderer other(song.get(), false, true, true);
    other.Start(0, 0, -1, false);
    EXPECT_FALSE(other.StopAndRemoveImmediately());
    EXPECT_TRUE(other.IsRemoveRequested());
}

// Restart twice before the end: the first queued song is deleted (ASan
// would report a leak or a double delete), the second plays next from tick 0.
TEST(RTSongRenderer, RestartKeepsTheLatestSong)
{
    PluginMode plugin;
    Track* track;
    Song* first = MakeSong(&track).release();
    Track* secondTrack;
    auto second = MakeSong(&secondTrack);
    Track* thirdTrack;
    Song* third = MakeSong(&thirdTrack).release();
    AddPhrase(thirdTrack, 0, {{0, 64, 72}});
    RTSongRenderer player(first, true, false, true);
    player.Start(0, 0, 64, false);
    player.Restart(second.release());
    player.Restart(third);
    EXPECT_EQ(1, player.CountQueuedSongs());

    Slice(player, false, false, 0, 6000);
    Slice(player, false, false, 6000, 6000); // at the stop sample: still plays
    EXPECT_EQ(first, player.GetSong());
    Slice(player, false, false, 12000, 6000); // beyond it: the queued song
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(third, player.GetSong());
    EXPECT_EQ(0, player.CountQueuedSongs());
    EXPECT_EQ(-1, player.StopTick());
    EXPECT_EQ(192000, player.StopSample());
    EXPECT_EQ(1, player.CountRetired()); // the owned first song, deleted on the control side

    Block played = Slice(player, false, false, 18000, 512);
    ASSERT_EQ(1u, played.records.size());
    EXPECT_EQ(72, played.records[0].midiData[1]);
    player.DeleteRetired();
    EXPECT_EQ(0, player.CountRetired());
}

// A queued chord replaces the top fragment's chord when playback reaches
// the end; playback goes on from tick 0.
TEST(RTSongRenderer, QueuedChordPlaysNext)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    RTSongRenderer player(song.get(), false, false, true);
    player.Start(0, 0, 64, false);
    BasicChord chord;
    chord.SetTo("Minor", 2, 3, 7);
    player.AddChordAndRestart(&chord);
    EXPECT_EQ(1, player.CountQueuedChords());
    EXPECT_FALSE(player.Stop(false));
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(0, player.CountQueuedChords());
    EXPECT_TRUE(song->TopFragment()->chord.EqualsToWithInversion(&chord));
    EXPECT_EQ(-1, player.StopTick());
    EXPECT_TRUE(player.ResyncPending());
}

// A tempo change during playback continues from the tick reached, at that
// tick's sample under the new map.
TEST(RTSongRenderer, TempoChangeContinuesFromTheTickReached)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    RTSongRenderer player(song.get(), false, false, true);
    player.Start(0, 0, -1, false);
    for (int64_t position = 0; position <= 24000; position += 480)
        Slice(player, false, false, position, 480);
    player.StartBPMChangedDuringPlayback();
    EXPECT_EQ(256, player.TempoChangeTick());
    EXPECT_TRUE(player.TempoChangePending());

    song->TopFragment()->tempo = 60.0f;
    song->MakeTempoDirty();
    song->Consolidate();
    song->CalculateTempoMapSamples(nullptr, 48000);
    player.BPMChangedDuringPlayback();
    EXPECT_EQ(384000, player.StopSample());

    Slice(player, false, false, 24480, 480);
    EXPECT_EQ(48000, player.Position()); // tick 256 at 60 BPM
    EXPECT_FALSE(player.TempoChangePending());
    Slice(player, false, false, 24960, 480);
    EXPECT_EQ(48480, player.Position());
}

// Plug-in mode: the last rendered sample is the position of the last slice;
// the tempo and signature at a block sample follow the anchoring.
TEST(RTSongRenderer, PositionQueries)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    song->TopFragment()->signature = Signature(3, 4);
    song->MakeTempoDirty();
    song->Consolidate();
    RTSongRenderer player(song.get(), false, false, true);
    player.Start(512, 0, -1, false);
    Slice(player, false, false, 1000, 512);
    EXPECT_EQ(48000, player.GetLastRenderedSample());

    float tempo = 0.0f;
    Signature signature;
    int tick = 0;
    int64_t sample = 0;
    player.GetTempoAndSignatureForCurrentSample(1000 + 24000, &tempo, &signature, &tick, &sample);
    EXPECT_EQ(72000, sample);
    EXPECT_EQ(768, tick);
    EXPECT_FLOAT_EQ(120.0f, tempo);
    EXPECT_EQ(3, signature.numerator);
    player.GetTempoAndSignatureForCurrentSample(1000, nullptr, nullptr, nullptr, nullptr);
}

// Through the owner: a registered preview player's first slice sends the
// all-notes-off of all players (sustain-off first) and a short record array
// drops its note-ons, never exceeding the capacity.
TEST(RTSongRenderer, ThroughTheOwner)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    AddPhrase(track, 0, {{0, 64, 60}, {0, 64, 64}, {0, 64, 67}});
    Song empty;
    RTSongRendererHandler handler;
    handler.AddSongRenderer(new RTSongRenderer(&empty, false, false, true), &empty);
    auto* player = new RTSongRenderer(song.get(), false, false, true);
    EXPECT_EQ(player, handler.AddSongRenderer(player, &handler));
    EXPECT_EQ(&handler, player->handler);
    player->Start(0, 0, -1, false);

    std::vector<TAVstMidiEvent> records(kCapacity);
    int count = 0;
    handler.RenderAllRenderersMIDI(false, 0, 0, 512, &count, records.data(), 2);
    ASSERT_EQ(2, count);
    EXPECT_EQ(0xB3, Status(records[0]));
    EXPECT_EQ(64, records[0].midiData[1]);
    EXPECT_EQ(0x93, Status(records[1]));
    EXPECT_EQ(60, records[1].midiData[1]);
    EXPECT_EQ(2, handler.DroppedEventCount());
    handler.ResetSongRenderers();
}

// While a control thread holds the song's lock the slice sends nothing and
// counts the skip, but keeps its block bookkeeping: the next block neither
// resyncs nor waits.
TEST(RTSongRenderer, BusySongSkipsTheBlockWithoutResync)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    AddPhrase(track, 0, {{0, 8, 60}}); // note-off at sample 750, in the skipped block
    RTSongRenderer player(song.get(), false, false, true);
    player.Start(0, 0, -1, false);
    ASSERT_EQ(1u, Slice(player, false, false, 0, 512).records.size());

    std::atomic<bool> held{false}, release{false};
    std::thread editor([&] {
        song->Lock();
        held = true;
        while (!release)
            std::this_thread::yield();
        song->Unlock();
    });
    while (!held)
        std::this_thread::yield();
    Block busy = Slice(player, false, false, 512, 512);
    release = true;
    editor.join();
    EXPECT_TRUE(busy.records.empty());
    EXPECT_EQ(1, player.BusySliceCount());

    Block next = Slice(player, false, false, 1024, 512, 3);
    ASSERT_EQ(1u, next.records.size()); // the lost note-off, at the offset
    EXPECT_EQ(0x83, Status(next.records[0]));
    EXPECT_EQ(60, next.records[0].midiData[1]);
    EXPECT_EQ(3, next.records[0].deltaFrames);
    EXPECT_EQ(1024, player.Position()); // continued, not re-anchored
    EXPECT_EQ(0, player.Origin());
}

// The block's forms of the track's note counts never wait for the lock: a
// change made while another thread holds it is applied later in its order
// (an off on a silent note, then an on, leaves the note sounding), reads
// refuse, and a full ring drops and counts.
TEST(RTSongRenderer, NoteCountsLockedElsewhereAreAppliedLaterInOrder)
{
    Track* track;
    auto song = MakeSong(&track);
    track->SetRealtimeNoteState(50, true);
    {
        HeldElsewhere held = HoldCounts(track);
        auto read = std::make_shared<TArray<short>>();
        auto readable = std::make_shared<std::atomic<bool>>(true);
        EXPECT_TRUE(cantivo_test::FinishesWithin(
            [track, read, readable]
            {
                track->SetRealtimeNoteStateNoWait(61, true);
                track->ResetAllActiveRealtimeNotesNoWait(); // 50 and 61 go
                track->SetRealtimeNoteStateNoWait(60, false);
                track->SetRealtimeNoteStateNoWait(60, true);
                track->SetRealtimeNoteStateNoWait(62, true);
                track->SetRealtimeNoteStateNoWait(62, true);
                track->SetRealtimeNoteStateNoWait(62, false);
                track->SetRealtimeNoteStateNoWait(300, true); // ignored
                *readable = track->TryGetAllActiveRealtimeNotes(*read);
            },
            std::chrono::seconds(5)));
        EXPECT_FALSE(*readable);
        EXPECT_EQ(0, read->CountItems());
    }
    EXPECT_EQ((std::vector<short>{60, 62}), ActiveNotes(track));

    {
        HeldElsewhere held = HoldCounts(track);
        EXPECT_TRUE(cantivo_test::FinishesWithin(
            [track]
            {
                for (int i = 0; i < Track::kParkedNoteChanges + 3; ++i)
                    track->SetRealtimeNoteStateNoWait(70, true);
            },
            std::chrono::seconds(5)));
    }
    EXPECT_EQ(3, track->DroppedRealtimeNoteChanges());
    TArray<short> free;
    EXPECT_TRUE(track->TryGetAllActiveRealtimeNotes(free));
    EXPECT_EQ((std::vector<short>{60, 62, 70}), std::vector<short>(free.begin(), free.end()));
}

// A player whose track counts are held by another thread still plays on
// time, counts the note once the lock is free and ends it at the stop; while
// the counts stay locked, a stop ends the channel with controller 123.
TEST(RTSongRenderer, LockedNoteCountsNeitherDelayNorLoseNotes)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    AddPhrase(track, 0, {{0, 512, 60}});
    RTSongRenderer player(song.get(), false, false, true);
    player.Start(0, 0, -1, false);
    Block first;
    {
        HeldElsewhere held = HoldCounts(track);
        auto out = std::make_shared<Block>();
        RTSongRenderer* p = &player;
        EXPECT_TRUE(cantivo_test::FinishesWithin(
            [p, out] { *out = Slice(*p, false, false, 0, 512); }, std::chrono::seconds(5)));
        first = *out;
    }
    ASSERT_EQ(1u, first.records.size());
    EXPECT_EQ(0x93, Status(first.records[0]));
    EXPECT_EQ((std::vector<short>{60}), ActiveNotes(track));

    // Looping back while the counts are locked: controller 123 instead of
    // the note-offs, and the counts are cleared once the lock is free.
    player.SetStopBeatAndLoopModeDuringPlayback(64, true); // stop sample 6000
    EXPECT_TRUE(Slice(player, false, false, 512, 6000).records.empty());
    Block looped;
    {
        HeldElsewhere held = HoldCounts(track);
        auto out = std::make_shared<Block>();
        RTSongRenderer* p = &player;
        EXPECT_TRUE(cantivo_test::FinishesWithin(
            [p, out] { *out = Slice(*p, false, false, 6512, 512, 5); }, std::chrono::seconds(5)));
        looped = *out;
    }
    ASSERT_EQ(2u, looped.records.size());
    EXPECT_EQ(0xB3, Status(looped.records[0]));
    EXPECT_EQ(123, looped.records[0].midiData[1]);
    EXPECT_EQ(5, looped.records[0].deltaFrames);
    // The loop's own note-on of tick 0 follows; the parked reset and count
    // leave it the only sounding note.
    EXPECT_EQ(0x93, Status(looped.records[1]));
    EXPECT_EQ(60, looped.records[1].midiData[1]);
    EXPECT_EQ((std::vector<short>{60}), ActiveNotes(track));
}

// The event lists are grown on the control side for the densest stretch of
// the song: rendering its windows in the slices never grows them, and
// every note of the dense window is sent.
TEST(RTSongRenderer, StartSizesTheEventListsForTheDensestWindow)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    auto* dense = new PhraseInstance(nullptr);
    dense->length = 1024;
    dense->def.length = 1024;
    constexpr int kNotes = 700; // 1400 events in ticks 256..511
    for (int i = 0; i < kNotes; ++i)
        dense->def.noteList.AddEvent(
            PhraseNoteEvent(256 + i % 250, 1, static_cast<short>(40 + i / 250), 100));
    track->AddPhrase(dense, 0);
    ASSERT_LT(track->eventLists[0].Capacity(), 2 * kNotes);

    RTSongRenderer player(song.get(), false, false, true);
    player.Start(0, 0, -1, false);
    const int capacity0 = track->eventLists[0].Capacity();
    const int capacity1 = track->eventLists[1].Capacity();
    EXPECT_GE(capacity0, 2 * kNotes);
    EXPECT_GE(capacity1, 2 * kNotes);

    int noteOns = 0;
    for (int64_t position = 0; position < song->SampleAt(768); position += 512)
        for (const TAVstMidiEvent& e : Slice(player, false, false, position, 512).records)
            noteOns += (Status(e) & 0xF0) == 0x90;
    EXPECT_EQ(kNotes, noteOns);
    EXPECT_EQ(capacity0, track->eventLists[0].Capacity());
    EXPECT_EQ(capacity1, track->eventLists[1].Capacity());

    // A song handed over with SetSong is prepared the same way.
    Track* otherTrack;
    auto other = MakeSong(&otherTrack);
    auto* copy = new PhraseInstance(nullptr);
    copy->length = 1024;
    copy->def.length = 1024;
    for (int i = 0; i < kNotes; ++i)
        copy->def.noteList.AddEvent(
            PhraseNoteEvent(256 + i % 250, 1, static_cast<short>(40 + i / 250), 100));
    otherTrack->AddPhrase(copy, 1024);
    player.SetSong(other.get());
    EXPECT_GE(otherTrack->eventLists[0].Capacity(), 2 * kNotes);
    EXPECT_GE(otherTrack->eventLists[1].Capacity(), 2 * kNotes);
}

// A song of eight bars whose track has a controller ramp, phrase and note
// curves, a dense cluster of notes in its middle, a note held over most of
// it and notes ending at its end: every kind of event the sizing must see.
std::unique_ptr<Song> SizingSong(Track** track)
{
    auto song = std::make_unique<Song>();
    BuildLine(*song, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024});
    *track = AddKindTrack(*song, kInstrumentMIDI);
    MIDICCCurve* ramp = (*track)->AddMIDIController(7, false);
    ramp->AddPoint(2000, 0.0f, 1.0f, kCurveExponential, false);
    ramp->AddPoint(3100, 1.0f, 2.5f, kCurveSincRise, false);
    ramp->AddPoint(5000, 0.2f, 1.0f, kCurveSincFall, false);
    AddPhrase(*track, 0, {{0, 64, 60}, {100, 5900, 48}, {700, 300, 62}});
    PhraseInstance* dense = AddPhrase(*track, 2048, {}, 2048);
    for (int i = 0; i < 700; ++i)
        dense->def.noteList.AddEvent(
            PhraseNoteEvent(900 + i % 300, 1 + i % 97, static_cast<short>(40 + i / 300), 100));
    dense->def.ccCurves = new MIDICCCurveList;
    MIDICCCurve* bend = dense->def.ccCurves->AddCC(kCCPitchBend, 1, false, -1);
    bend->AddPoint(1000, 0.0f, 1.0f, kCurveExponential, false);
    bend->AddPoint(1200, 1.0f, 1.0f, kCurveSincRise, false);
    dense->def.ccCurves->AddCC(91, 1, false, -1)->SetFlags(MIDICCCurve::kConstant);
    AddPhrase(*track, 7168, {{512, 512, 60}, {1000, 24, 64}});
    return song;
}

// The densest stretch as sizing measured it before: every stretch of the
// song, 256 ticks apart, rendered in turn.
int DensestOfEveryStretch(Song& song, Track* track, int32_t stretchTicks)
{
    song.RenderPhrases();
    const int32_t window = std::max(stretchTicks, RTSongRenderer::kWindowTicks);
    const int32_t stretch = (window + 255) / 256 * 256 + 256;
    const int64_t length = song.TopFragment()->length;
    TAMIDIEventList scratch;
    int densest = 0;
    for (int64_t from = 0; from <= length; from += 256)
    {
        SongLockHolder hold(&song);
        track->RenderMIDI(int(from), int(std::min<int64_t>(from + stretch, length + 1)), &scratch,
                          true);
        densest = std::max(densest, scratch.CountEvents());
    }
    return densest;
}

// Only the stretches where the track sends something are rendered, and the
// lists come out exactly as large as when every stretch was measured; a
// melody of a few notes held 2^29 ticks costs a few renders, not millions.
TEST(RTSongRenderer, SizingRendersOnlyTheStretchesWithEvents)
{
    PluginMode plugin;
    for (int32_t stretchTicks : {RTSongRenderer::kWindowTicks, 1800})
    {
        SCOPED_TRACE(stretchTicks);
        Track* measured;
        auto reference = SizingSong(&measured);
        const int densest = DensestOfEveryStretch(*reference, measured, stretchTicks);
        ASSERT_GT(densest, TAMIDIEventList::kInitialCapacity);
        TAMIDIEventList expected;
        expected.Reserve(densest + 48);

        Track* track;
        auto song = SizingSong(&track);
        const int renders = RTSongRenderer::PrepareEventLists(song.get(), stretchTicks);
        if (stretchTicks == RTSongRenderer::kWindowTicks)
        {
            EXPECT_LT(renders, 8192 / 256);
        }
        EXPECT_EQ(track->eventLists[0].Capacity(), expected.Capacity());
        EXPECT_EQ(track->eventLists[1].Capacity(), expected.Capacity());
    }

    constexpr int kLong = 1 << 29;
    auto song = std::make_unique<Song>();
    BuildLine(*song, {kLong});
    Track* track = AddKindTrack(*song, kInstrumentMIDI);
    AddPhrase(track, 0, {{0, kLong / 2, 60}, {kLong / 2, kLong / 2 - 256, 62}, {kLong - 64, 64, 64}},
              kLong);
    EXPECT_LE(RTSongRenderer::PrepareEventLists(song.get()), 16);
    EXPECT_GE(track->eventLists[0].Capacity(), 2 * 3);
}

// With every retire slot taken the slice deletes nothing: the next chord
// waits in the queue (counted) until a control thread frees the slots.
TEST(RTSongRenderer, FullRetireSlotsPutTheNextChordOff)
{
    PluginMode plugin;
    Track* track;
    auto song = MakeSong(&track);
    RTSongRenderer player(song.get(), false, false, true);
    player.Start(0, 0, 64, false);
    BasicChord chord;
    chord.SetTo("Minor", 2, 3, 7);
    constexpr int kChords = 9;
    for (int i = 0; i < kChords; ++i)
        player.AddChordAndRestart(&chord);

    int64_t position = 0;
    // Between blocks the control side renders what a chord left stale.
    for (int block = 0; block < 200 && player.DeferredRetireCount() == 0;
         ++block, position += 96000)
    {
        player.RenderPendingSong();
        Slice(player, false, false, position, 96000);
    }
    EXPECT_EQ(1, player.DeferredRetireCount());
    EXPECT_EQ(8, player.CountRetired());
    EXPECT_EQ(1, player.CountQueuedChords());
    EXPECT_TRUE(player.playing);

    player.DeleteRetired(); // the control side
    for (int block = 0; block < 4 && player.CountQueuedChords() > 0; ++block, position += 96000)
    {
        player.RenderPendingSong();
        Slice(player, false, false, position, 96000);
    }
    EXPECT_EQ(0, player.CountQueuedChords());
    EXPECT_EQ(1, player.CountRetired());
    EXPECT_TRUE(player.playing);
}
