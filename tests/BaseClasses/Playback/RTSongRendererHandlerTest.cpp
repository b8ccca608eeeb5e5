// The song players' owner: the host-block MIDI pass through real songs and
// players, the record layout read back by an independent decoder, the
// transport edges, the running position, the sequencer's due events, the
// bounded record array, cookies, delayed deletion and lock contention.
#include "RTSongRendererHandler.h"

#include "../Phrases/TrackRenderSupport.h"
#include "AudioEngine.h"
#include "InstrumentDB.h"
#include "PLocker.h"
#include "RTSequencer.h"
#include "RTSongRenderer.h"
#include "SF2Roster.h"
#include "TestSupport.h"
#include "ThreadSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using track_render_test::RenderSong;

namespace
{
class PluginMode
{
public:
    explicit PluginMode(bool on) : m_old(vst_mode.load()) { vst_mode = on; }
    ~PluginMode() { vst_mode = m_old; }

private:
    bool m_old;
};

struct Slice
{
    int id;
    bool started;
    bool tempoChanged;
    bool hostSynchronised;
    int64_t position;
    int frames;
    int offset;
};

// A real player whose slice is recorded (and optionally writes one note-on)
// so that the owner's walk can be observed on its own.
class ProbePlayer : public RTSongRenderer
{
public:
    ProbePlayer(std::vector<Slice>* log, int id, Song* song = nullptr)
        : RTSongRenderer(song, false, false, false), m_log(log), m_id(id)
    {
    }
    ~ProbePlayer() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }
    bool RenderNextSlice_Plugin(bool started, bool tempoChanged, bool hostSynchronised,
                                int64_t position, int frames, int* count, TAVstMidiEvent* events,
                                int offset) override
    {
        m_log->push_back({m_id, started, tempoChanged, hostSynchronised, position, frames, offset});
        if (writeNote && handler != nullptr)
            handler->AppendEvent(count, events, offset, 0x90, m_id, 60, 100);
        return false;
    }

    bool* deleted = nullptr;
    bool writeNote = false;

private:
    std::vector<Slice>* m_log;
    int m_id;
};

struct Record
{
    int delta;
    int status;
    int data1;
    int data2;
    int bus;
    int length;
};

std::vector<Record> Records(const std::vector<TAVstMidiEvent>& events, int count)
{
    std::vector<Record> out;
    for (int i = 0; i < count; ++i)
    {
        const TAVstMidiEvent& e = events[i];
        out.push_back({e.deltaFrames, e.midiData[0], e.midiData[1], e.midiData[2], e.bus,
                       e.noteLength});
    }
    return out;
}

void ExpectRecords(const std::vector<Record>& expected, const std::vector<Record>& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].delta, actual[i].delta);
        EXPECT_EQ(expected[i].status, actual[i].status);
        EXPECT_EQ(expected[i].data1, actual[i].data1);
        EXPECT_EQ(expected[i].data2, actual[i].data2);
        EXPECT_EQ(expected[i].bus, actual[i].bus);
        EXPECT_EQ(expected[i].length, actual[i].length);
    }
}

int64_t g_now = 0;
int64_t FakeNow()
{
    return g_now;
}

class Handler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        handler.Sequencer()->SetVSTMode(true);
        handler.SetAudioEngine(&engine);
        handler.SetSystemTimeSource(FakeNow);
        g_now = 1000;
    }

    // One MIDI pass over a fresh array; returns the records written.
    std::vector<Record> Pass(bool playing, int64_t position, int offset, int frames,
                             int capacity = kTAVstMidiEventCapacity)
    {
        int count = 0;
        handler.RenderAllRenderersMIDI(playing, position, offset, frames, &count, events.data(),
                                       capacity);
        last = count;
        return Records(events, count);
    }

    // A song at 120 BPM and 48 kHz, a quarter note C4 at tick 256 on a MIDI
    // track, prepared the way the control thread hands songs over.
    static Track* PrepareNoteSong(RenderSong& s, int channel = 0)
    {
        Track* track = s.AddTrack();
        track->SetMIDIChannel(channel);
        RenderSong::AddPlainPhrase(track, 0, 1024, {256, 256, 60});
        RenderSong::Settle(track);
        s.song.CalculateTempoMapSamples(nullptr, 48000);
        return track;
    }

    PluginMode mode{true};
    // Outlives the handler, which deletes the players that play it.
    RenderSong s;
    RTAudioEngine engine;
    RTSongRendererHandler handler;
    std::vector<TAVstMidiEvent> events = std::vector<TAVstMidiEvent>(kTAVstMidiEventCapacity);
    int last = 0;
    std::vector<Slice> log;
};
} // namespace

// A plug-in instance is clocked by its host's blocks: its sequencer starts
// in sample mode without the 1 ms timer thread (which an idle instance in a
// session would otherwise wake a thousand times a second); outside plug-in
// mode it starts on microseconds with its timer.
TEST(RTSongRendererHandlerMode, APlugInSequencerStartsOnSamplesWithoutATimerThread)
{
    for (const bool plugin : {true, false})
    {
        SCOPED_TRACE(plugin ? "plug-in" : "application");
        PluginMode mode(plugin);
        RTSongRendererHandler handler;
        ASSERT_NE(nullptr, handler.Sequencer());
        EXPECT_EQ(plugin, handler.Sequencer()->VSTMode());
        EXPECT_EQ(!plugin, handler.Sequencer()->HasTimerThread());
        if (plugin) // as the timer's first tick would have set it
        {
            EXPECT_NE(0, handler.Sequencer()->StartTime());
        }
        // What the editor does when it opens leaves the same state.
        handler.Sequencer()->SetVSTMode(true);
        EXPECT_TRUE(handler.Sequencer()->VSTMode());
        EXPECT_FALSE(handler.Sequencer()->HasTimerThread());
    }
}

TEST(TAVstMidiEventRecord, FullArrayDropsNoteOnsFirstAndKeepsNoteEnds)
{
    // Capacity 3; each step appends one event to what the previous left.
    struct Step
    {
        uint8_t status;
        uint8_t data1;
        uint8_t data2;
        bool written;
        std::vector<int> notes; // data 1 of the records afterwards, in order
    };
    const Step steps[] = {
        {0x90, 1, 100, true, {1}},
        {0x80, 2, 0, true, {1, 2}},
        {0x90, 3, 100, true, {1, 2, 3}},
        {0x80, 4, 0, true, {1, 2, 4}},    // note-off takes the latest note-on's place
        {0x90, 5, 100, false, {1, 2, 4}}, // a note-on is dropped
        {0x90, 6, 0, true, {2, 4, 6}},    // velocity 0 ends a note: kept
        {0xB0, 64, 0, false, {2, 4, 6}},  // no note-on left: the sustain-off is lost
    };
    TAVstMidiEvent events[4];
    std::memset(events, 0xEE, sizeof(events));
    int count = 0;
    int64_t dropped = 0;
    int expectedDropped = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.data1);
        expectedDropped += count == 3 ? 1 : 0;
        EXPECT_EQ(step.written, TAVstMidiEventAppend(events, &count, 3, &dropped, 7, step.status,
                                                     0, step.data1, step.data2));
        ASSERT_EQ(static_cast<int>(step.notes.size()), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(step.notes[i], events[i].midiData[1]);
        EXPECT_EQ(expectedDropped, dropped);
    }
    // Never past the capacity.
    EXPECT_EQ(0xEE, reinterpret_cast<uint8_t*>(&events[3])[0]);
}

TEST_F(Handler, RecordsFollowTheirTableAndParseAsMIDI)
{
    // A song note-on with its length, the stop's all-notes-off set, and
    // sequencer events on channel 17 (second bus) and channel 255.
    PrepareNoteSong(s, 3);
    handler.AddSongRenderer(new RTSongRenderer(&s.song, false, false, true), &s);
    std::vector<TAVstMidiEvent> all;
    for (int block = 0; block <= 46; ++block)
    {
        Pass(true, block * 512, 0, 512);
        all.insert(all.end(), events.begin(), events.begin() + last);
    }
    handler.Sequencer()->AddEvent(static_cast<uint64_t>(handler.RunningPosition() + 5), true,
                                  nullptr, nullptr, 0xB0, 17, 7, 99, 0);
    handler.Sequencer()->AddEvent(static_cast<uint64_t>(handler.RunningPosition() + 6), true,
                                  nullptr, nullptr, 0xE0, 255, 0, 64, 0);
    Pass(false, 47 * 512, 10, 502);
    all.insert(all.end(), events.begin(), events.begin() + last);

    cantivo_test::TempDir dir;
    const std::string path = dir / "records.bin";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(all.size(), std::fwrite(all.data(), sizeof(TAVstMidiEvent), all.size(), file));
    std::fclose(file);
    const auto result = cantivo_test::RunPython(
        "BaseClasses/Playback/data/songrenderer_handler_records.py", {path});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::vector<std::string> expected = {
        "1 32 448 0 24000 0 0 0 3 note_on 60 99",
        "1 32 10 0 0 0 0 0 3 control_change 64 0",
        "1 32 10 0 0 0 0 0 3 note_off 60 64",
        "1 32 15 0 0 0 1 0 17 control_change 7 99",
        "1 32 16 0 0 0 15 0 255 pitchwheel 0 64",
    };
    EXPECT_EQ(expected, cantivo_test::SplitLines(result.output));
}

TEST_F(Handler, HostSynchronisedSongNotePlaysAtItsSample)
{
    // Tick 256 at 120 BPM and 48 kHz is sample 24000: block 46 of 512
    // frames, frame 448; its end at tick 512 is sample 48000: block 93,
    // frame 384.
    PrepareNoteSong(s);
    handler.AddSongRenderer(new RTSongRenderer(&s.song, false, false, true), &s);
    std::vector<std::pair<int, Record>> notes;
    for (int block = 0; block < 100; ++block)
        for (const Record& r : Pass(true, block * 512, 0, 512))
            if ((r.status & 0xE0) == 0x80)
                notes.push_back({block, r});
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ(46, notes[0].first);
    ExpectRecords({{448, 0x90, 60, 99, 0, 24000}, {384, 0x80, 60, 99, 0, 0}},
                  {notes[0].second, notes[1].second});
    EXPECT_EQ(93, notes[1].first);
    EXPECT_EQ(100 * 512, handler.RunningPosition());
    EXPECT_EQ(100 * 512, engine.sampleClock.load());
}

TEST_F(Handler, HostStopSilencesOnceAndOnlyPreviewsPlayOn)
{
    Track* midi = PrepareNoteSong(s, 2);
    Track* sf2 = s.AddTrack();
    sf2->GetInstrument()->kind = kInstrumentSF2;
    sf2->SetMIDIChannel(5);
    sf2->SetRealtimeNoteState(70, true);
    Track* hosted = s.AddTrack();
    hosted->GetInstrument()->kind = kInstrumentVSTi;
    hosted->SetRealtimeNoteState(71, true);
    Track* folder = s.AddTrack(kTrackFolder);
    folder->SetRealtimeNoteState(72, true);
    midi->SetRealtimeNoteState(40, true); // counted notes come out ascending

    handler.AddSongRenderer(new RTSongRenderer(&s.song, false, false, true), &s);
    auto* preview = new ProbePlayer(&log, 1);
    handler.AddSongRenderer(preview, preview);
    for (int block = 0; block <= 46; ++block)
        Pass(true, block * 512, 0, 512);
    log.clear();

    SF2Roster* roster = SF2Roster::Default();
    const int queued = roster->QueuedEvents();
    ExpectRecords({{32, 0xB2, 64, 0, 0, 0}, {32, 0x82, 40, 64, 0, 0}, {32, 0x82, 60, 64, 0, 0}},
                  Pass(false, 47 * 512, 32, 480));
    EXPECT_EQ(queued + 1, roster->QueuedEvents()); // controller 123 for the SoundFont track
    for (Track* t : {midi, sf2, hosted})
    {
        TArray<short> notes;
        t->GetAllActiveRealtimeNotes(notes);
        EXPECT_EQ(0, notes.CountItems());
    }
    TArray<short> folderNotes;
    folder->GetAllActiveRealtimeNotes(folderNotes);
    EXPECT_EQ(1, folderNotes.CountItems()); // folders are left alone

    // Stopped: no second set, player 0 silent, the preview still rendered.
    EXPECT_TRUE(Pass(false, 47 * 512, 0, 512).empty());
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(1, log[0].id);
    EXPECT_EQ(1, log[1].id);
    roster->ResetEvents();
}

TEST_F(Handler, TransportEdgesAndRunningPosition)
{
    auto* host = new ProbePlayer(&log, 0);
    auto* preview = new ProbePlayer(&log, 1);
    handler.AddSongRenderer(host, host);
    handler.AddSongRenderer(preview, preview);
    EXPECT_EQ(-1, handler.RunningPosition());

    // First pass: the running position is 0 before any player renders.
    Pass(false, 9999, 0, 256);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(0, log[0].position);
    EXPECT_FALSE(log[0].hostSynchronised);

    // The host starts in a block split at its loop end: started in the first
    // pass only; both passes advance the running position and the clock.
    log.clear();
    handler.SetTempoChanged(true);
    Pass(true, 70000, 0, 200);
    Pass(true, 4000, 200, 312);
    ASSERT_EQ(4u, log.size());
    const Slice expected[] = {{0, true, true, true, 70000, 200, 0},
                              {1, true, true, false, 256, 200, 0},
                              {0, false, false, true, 4000, 312, 200},
                              {1, false, false, false, 456, 312, 200}};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].id, log[i].id);
        EXPECT_EQ(expected[i].started, log[i].started);
        EXPECT_EQ(expected[i].tempoChanged, log[i].tempoChanged);
        EXPECT_EQ(expected[i].hostSynchronised, log[i].hostSynchronised);
        EXPECT_EQ(expected[i].position, log[i].position);
        EXPECT_EQ(expected[i].frames, log[i].frames);
        EXPECT_EQ(expected[i].offset, log[i].offset);
    }
    EXPECT_EQ(768, handler.RunningPosition());
    EXPECT_EQ(768, engine.sampleClock.load());
    EXPECT_EQ(768u, handler.Sequencer()->Clock());
}

TEST_F(Handler, SequencerEventsFollowThePlayersAtTheirFrame)
{
    auto* host = new ProbePlayer(&log, 4);
    host->writeNote = true;
    handler.AddSongRenderer(host, host);
    Pass(true, 0, 0, 512);
    RTSequencer* sequencer = handler.Sequencer();
    sequencer->AddEvent(612, true, nullptr, nullptr, 0x80, 1, 62, 0, 0);
    sequencer->AddEvent(100, true, nullptr, nullptr, 0x90, 1, 61, 90, 0); // late
    sequencer->AddEvent(2000, true, nullptr, nullptr, 0x90, 1, 63, 90, 0); // next blocks
    ExpectRecords({{16, 0x94, 60, 100, 0, 0}, {16, 0x91, 61, 90, 0, 0}, {116, 0x81, 62, 0, 0, 0}},
                  Pass(true, 512, 16, 496));
    EXPECT_EQ(1, sequencer->CountQueuedEvents());
    // Delivered slots are free again: the pool can be filled whole.
    for (int i = 0; i < RTSequencer::kPoolSize - 1; ++i)
        sequencer->AddEvent(5000, true, nullptr, nullptr, 0x90, 0, 60, 1, 0);
    EXPECT_EQ(0, sequencer->DroppedEventCount());
}

TEST_F(Handler, ShortArrayKeepsTheNoteEndsOfABlock)
{
    RTSequencer* sequencer = handler.Sequencer();
    for (int i = 0; i < 10; ++i)
        sequencer->AddEvent(static_cast<uint64_t>(i), true, nullptr, nullptr, 0x90, 0,
                            static_cast<uint8_t>(40 + i), 100, 0);
    sequencer->AddEvent(20, true, nullptr, nullptr, 0x80, 0, 30, 0, 0);
    const std::vector<Record> out = Pass(true, 0, 0, 512, 4);
    ASSERT_EQ(4u, out.size());
    EXPECT_EQ(0x80, out[3].status);
    EXPECT_EQ(30, out[3].data1);
    EXPECT_EQ(7, handler.DroppedEventCount());
}

TEST_F(Handler, CookiesRetirePlayingPlayersAndKeepStoppedOnes)
{
    int cookieA = 0;
    int cookieB = 0;
    auto* older = new ProbePlayer(&log, 1);
    auto* newer = new ProbePlayer(&log, 2);
    handler.AddSongRenderer(older, &cookieA);
    EXPECT_EQ(newer, handler.AddSongRenderer(newer, &cookieA));
    EXPECT_EQ(older, handler.FindSongRendererByCookie(&cookieA)); // stopped: both stay
    EXPECT_EQ(2, handler.CountSongRenderers());
    EXPECT_EQ(&handler, newer->handler);
    EXPECT_EQ(&cookieA, newer->cookie);

    // A playing player under the cookie is silenced next block and deleted
    // later; the new one is found.
    Track* track = s.AddTrack();
    track->SetMIDIChannel(9);
    track->SetRealtimeNoteState(50, true);
    bool deleted = false;
    auto* playing = new ProbePlayer(&log, 3, &s.song);
    playing->deleted = &deleted;
    handler.AddSongRenderer(playing, &cookieB);
    playing->playing = true;
    EXPECT_TRUE(handler.StopSongRendererIfRunningByCookie(&cookieB));
    EXPECT_FALSE(handler.StopSongRendererIfRunningByCookie(&cookieB));
    EXPECT_FALSE(handler.StopSongRendererIfRunningByCookie(&deleted));
    playing->playing = true;
    auto* replacement = new ProbePlayer(&log, 4);
    handler.AddSongRenderer(replacement, &cookieB);
    EXPECT_EQ(replacement, handler.FindSongRendererByCookie(&cookieB));
    EXPECT_FALSE(handler.IsValidSongRenderer(playing));
    EXPECT_FALSE(playing->playing.load());
    EXPECT_EQ(1, handler.CountQueuedForDeletion());
    ExpectRecords({{0, 0xB9, 64, 0, 0, 0}, {0, 0x89, 50, 64, 0, 0}}, Pass(false, 0, 0, 64));
    EXPECT_TRUE(Pass(false, 0, 0, 64).empty());
    g_now += RTSongRendererHandler::kDeleteDelayMicroseconds + 1;
    EXPECT_EQ(0, handler.DelayedDeleteSongRenderers());
    EXPECT_TRUE(deleted);

    // Look-ups out of range.
    EXPECT_EQ(nullptr, handler.SongRendererAt(-1));
    EXPECT_EQ(nullptr, handler.SongRendererAt(handler.CountSongRenderers()));
    EXPECT_EQ(older, handler.SongRendererAt(0));
    handler.StopSongRendererAt(99);
    handler.StopAndSetSongForRendererAt(-1, nullptr);
    EXPECT_FALSE(handler.IsValidSongRenderer(nullptr));
}

TEST_F(Handler, DeletionWaitsStrictlyMoreThanThreeSeconds)
{
    bool deleted = false;
    auto* player = new ProbePlayer(&log, 1);
    player->deleted = &deleted;
    handler.DelayedDeleteSongRenderer(player);
    g_now += RTSongRendererHandler::kDeleteDelayMicroseconds;
    EXPECT_EQ(1, handler.DelayedDeleteSongRenderers());
    EXPECT_FALSE(deleted);
    g_now += 1;
    EXPECT_EQ(0, handler.DelayedDeleteSongRenderers());
    EXPECT_TRUE(deleted);
}

TEST_F(Handler, PlayerMarkedForRemovalLeavesInThePassAndIsDeletedLater)
{
    bool deleted = false;
    auto* host = new ProbePlayer(&log, 0);
    auto* leaving = new ProbePlayer(&log, 1);
    auto* next = new ProbePlayer(&log, 2);
    leaving->deleted = &deleted;
    for (ProbePlayer* p : {host, leaving, next})
        handler.AddSongRenderer(p, p);
    leaving->removeRequested = true;
    Pass(false, 0, 0, 128);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(2, log[0].id); // moved up and rendered in the same pass
    EXPECT_EQ(2, handler.CountSongRenderers());
    EXPECT_EQ(next, handler.SongRendererAt(1));
    // The audio thread never deletes: a block after the delay leaves it to
    // the control side.
    g_now += RTSongRendererHandler::kDeleteDelayMicroseconds + 1;
    Pass(false, 0, 0, 128);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(0, handler.DelayedDeleteSongRenderers());
    EXPECT_TRUE(deleted);
}

TEST_F(Handler, BlocksNeverWaitForControlThreads)
{
    Track* track = PrepareNoteSong(s);
    handler.AddSongRenderer(new RTSongRenderer(&s.song, false, false, true), &s);
    for (int block = 0; block <= 46; ++block)
        Pass(true, block * 512, 0, 512);
    handler.Sequencer()->AddEvent(static_cast<uint64_t>(handler.RunningPosition()), true, nullptr,
                                  nullptr, 0x90, 0, 70, 1, 0);

    // A control thread holds the lock while the host stops: the block goes
    // through without the players, the sequencer still delivers, and the
    // all-notes-off follows in the first block that gets the lock.
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool release = false;
    std::thread control([&] {
        std::unique_lock<std::mutex> guard(m);
        handler.Locker()->lock();
        held = true;
        cv.notify_all();
        cv.wait(guard, [&] { return release; });
        handler.Locker()->unlock();
    });
    {
        std::unique_lock<std::mutex> guard(m);
        cv.wait(guard, [&] { return held; });
    }
    std::vector<Record> busy;
    EXPECT_TRUE(cantivo_test::FinishesWithin([&] { busy = Pass(false, 47 * 512, 0, 512); },
                                             std::chrono::seconds(5)));
    ExpectRecords({{0, 0x90, 70, 1, 0, 0}}, busy);
    EXPECT_EQ(1, handler.SkippedBlockCount());
    {
        std::lock_guard<std::mutex> guard(m);
        release = true;
    }
    cv.notify_all();
    control.join();
    ExpectRecords({{0, 0xB0, 64, 0, 0, 0}, {0, 0x80, 60, 64, 0, 0}}, Pass(false, 48 * 512, 0, 512));
    TArray<short> notes;
    track->GetAllActiveRealtimeNotes(notes);
    EXPECT_EQ(0, notes.CountItems());
    EXPECT_EQ(49 * 512, handler.RunningPosition());
}

TEST_F(Handler, LockReservedToAnotherThreadMakesControlCallsNoOps)
{
    pthread_t other{};
    std::thread t([&] { other = PThread::FindCurrent(); });
    t.join();
    auto* first = new ProbePlayer(&log, 1);
    handler.AddSongRenderer(first, first);
    handler.Locker()->AllowLockingForOneThread(other);
    auto* second = new ProbePlayer(&log, 2);
    EXPECT_EQ(second, handler.AddSongRenderer(second, second));
    EXPECT_EQ(nullptr, second->handler);
    EXPECT_EQ(nullptr, handler.FindSongRendererByCookie(first));
    handler.ResetSongRenderers();
    EXPECT_EQ(1, handler.CountSongRenderers());
    // The block itself still runs, unguarded.
    Pass(true, 0, 0, 64);
    EXPECT_EQ(1u, log.size());
    handler.Locker()->AllowLockingForOneThread(0);
    delete second;
    handler.ResetSongRenderers();
    EXPECT_EQ(0, handler.CountSongRenderers());
}

namespace
{
// Holds the owner's lock (or another) on another thread for one pass.
std::vector<Record> PassWhileHeld(PLocker* lock, const std::function<std::vector<Record>()>& pass)
{
    std::atomic<bool> held{false}, release{false};
    std::thread control(
        [&]
        {
            lock->lock();
            held = true;
            while (!release)
                std::this_thread::yield();
            lock->unlock();
        });
    while (!held)
        std::this_thread::yield();
    std::vector<Record> out = pass();
    release = true;
    control.join();
    return out;
}

// Holds the owner's lock on another thread for one pass.
std::vector<Record> PassWhileLocked(RTSongRendererHandler& handler,
                                    const std::function<std::vector<Record>()>& pass)
{
    std::atomic<bool> held{false}, release{false};
    std::thread control(
        [&]
        {
            handler.Locker()->lock();
            held = true;
            while (!release)
                std::this_thread::yield();
            handler.Locker()->unlock();
        });
    while (!held)
        std::this_thread::yield();
    std::vector<Record> out = pass();
    release = true;
    control.join();
    return out;
}
} // namespace

// A walk skipped for the lock is no jump: the next block continues both the
// host-synchronised player and a preview where they were (no re-anchoring,
// no all-notes-off of a resync). The preview ends the notes it counts as
// sounding at the offset, since the skipped block's note-offs were never
// sent; the host player sends the skipped block's events instead (none
// here), so its note sounds on to its own note-off.
TEST_F(Handler, SkippedWalkContinuesThePlayersWithoutResync)
{
    PrepareNoteSong(s);
    RenderSong p;
    PrepareNoteSong(p, 1);
    auto* host = new RTSongRenderer(&s.song, false, false, true);
    auto* preview = new RTSongRenderer(&p.song, false, false, true);
    handler.AddSongRenderer(host, &s);
    handler.AddSongRenderer(preview, &p);
    host->Start(0, 0, -1, false);
    preview->Start(0, 0, -1, false);
    for (int block = 0; block < 60; ++block)
        Pass(true, block * 512, 0, 512);
    ASSERT_EQ(0, preview->Origin());

    EXPECT_TRUE(PassWhileLocked(handler, [&] { return Pass(true, 60 * 512, 0, 512); }).empty());
    EXPECT_EQ(1, handler.SkippedBlockCount());

    ExpectRecords({{9, 0x81, 60, 0, 0, 0}}, Pass(true, 61 * 512, 9, 512));
    EXPECT_EQ(61 * 512, host->Position());
    EXPECT_EQ(61 * 512, preview->Position());
    EXPECT_EQ(0, preview->Origin());
    EXPECT_TRUE(Pass(true, 62 * 512, 0, 512).empty());
    // The host player's note-off at its own time (block 93, frame 384).
    int hostOffs = 0;
    for (int block = 63; block <= 93; ++block)
        for (const Record& r : Pass(true, block * 512, 0, 512))
            if (r.status == 0x80 && r.data1 == 60)
            {
                EXPECT_EQ(93, block);
                EXPECT_EQ(384, r.delta);
                ++hostOffs;
            }
    EXPECT_EQ(1, hostOffs);
    handler.ResetSongRenderers(); // before the preview's song goes
}

// What a skipped walk saw is passed on: the host's start reaches player 0
// in the next walk, and a host jump inside the skipped block re-anchors.
TEST_F(Handler, SkippedWalkPassesOnTheHostStartAndJump)
{
    auto* probe = new ProbePlayer(&log, 1);
    handler.AddSongRenderer(probe, probe);
    Pass(false, 0, 0, 512);
    PassWhileLocked(handler, [&] { return Pass(true, 0, 0, 512); });
    Pass(true, 512, 0, 512);
    ASSERT_EQ(1u, log.size());
    EXPECT_TRUE(log[0].started);
    Pass(true, 1024, 0, 512);
    EXPECT_FALSE(log[1].started);
    handler.ResetSongRenderers();

    PrepareNoteSong(s);
    auto* host = new RTSongRenderer(&s.song, false, false, true);
    handler.AddSongRenderer(host, &s);
    host->Start(0, 0, -1, false);
    for (int block = 0; block < 50; ++block)
        Pass(true, block * 512, 0, 512);
    // The host jumps back in the skipped block and runs on from there.
    PassWhileLocked(handler, [&] { return Pass(true, 0, 0, 512); });
    std::vector<Record> next = Pass(true, 512, 0, 512);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(0xB0, next[0].status) << "the resync's all-notes-off";
    EXPECT_EQ(64, next[0].data1);
    EXPECT_EQ(512, host->Position());
}

// The engine and its owner forget each other whichever goes first, also
// while host blocks run on another thread; SetSongRendererHandler makes the
// engine's clock and rate the owner's sequencer's.
TEST(RTSongRendererHandlerEngine, EngineAndOwnerDetachWhicheverGoesFirst)
{
    {
        RTSongRendererHandler handler;
        auto* engine = new RTAudioEngine();
        engine->SetSongRendererHandler(&handler);
        EXPECT_EQ(&handler, engine->SongRendererHandler());
        EXPECT_EQ(handler.Sequencer(), engine->Sequencer());
        engine->sampleClock = 4242;
        engine->sampleRate = 96000;
        EXPECT_EQ(4242u, handler.Sequencer()->Clock());
        EXPECT_EQ(96000, handler.Sequencer()->SampleRate());
        handler.SetAudioEngine(engine);
        delete engine;
        EXPECT_EQ(nullptr, handler.AudioEngine());
        EXPECT_EQ(48000, handler.Sequencer()->SampleRate());
        std::vector<TAVstMidiEvent> events(16);
        int count = 0;
        handler.RenderAllRenderersMIDI(true, 0, 0, 512, &count, events.data(), 16);
        EXPECT_EQ(512, handler.RunningPosition());
    }
    {
        RTAudioEngine engine;
        {
            RTSongRendererHandler handler;
            handler.SetAudioEngine(&engine);
            EXPECT_EQ(&handler, engine.SongRendererHandler());
        }
        EXPECT_EQ(nullptr, engine.SongRendererHandler());
        EXPECT_EQ(nullptr, engine.Sequencer());
    }

    // Engines come and go (editors opened and closed) while blocks run.
    RTSongRendererHandler handler;
    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            std::vector<TAVstMidiEvent> events(64);
            while (!stop)
            {
                int count = 0;
                handler.RenderAllRenderersMIDI(true, 0, 0, 32, &count, events.data(), 64);
            }
        });
    for (int i = 0; i < 300; ++i)
    {
        auto* engine = new RTAudioEngine();
        engine->SetSongRendererHandler(&handler);
        handler.SetAudioEngine(engine);
        std::this_thread::yield();
        delete engine;
        EXPECT_EQ(nullptr, handler.AudioEngine());
    }
    stop = true;
    audio.join();
}

// A playing player removed at once leaves the list in the next walk, before
// its slice could serve its all-notes-off: the block after that still ends
// its sounding note.
TEST_F(Handler, PlayerRemovedAtOnceLeavesNoNoteSounding)
{
    Track* track = PrepareNoteSong(s, 2);
    auto* preview = new RTSongRenderer(&s.song, false, true, true);
    handler.AddSongRenderer(new ProbePlayer(&log, 1), &log);
    handler.AddSongRenderer(preview, &s);
    preview->Start(0, 0, -1, false);
    for (int block = 0; block <= 50; ++block)
        Pass(true, block * 512, 0, 512);
    ASSERT_EQ((std::vector<short>{60}),
              [&]
              {
                  TArray<short> notes;
                  track->GetAllActiveRealtimeNotes(notes);
                  return std::vector<short>(notes.begin(), notes.end());
              }());

    preview->StopAndRemoveImmediately();
    Pass(true, 51 * 512, 0, 512);
    EXPECT_EQ(1, handler.CountSongRenderers());
    ExpectRecords({{0, 0xB2, 64, 0, 0, 0}, {0, 0x82, 60, 64, 0, 0}}, Pass(true, 52 * 512, 0, 512));
    EXPECT_TRUE(Pass(true, 53 * 512, 0, 512).empty());
}

namespace
{
int g_previewStops = 0;
void CountPreviewStop(void*)
{
    ++g_previewStops;
}

// A song whose quarter note C4 starts at tick 0 on channel 0.
void PrepareDownbeatSong(RenderSong& r)
{
    Track* track = r.AddTrack();
    track->SetMIDIChannel(0);
    RenderSong::AddPlainPhrase(track, 0, 1024, {0, 256, 60});
    RenderSong::Settle(track);
    r.song.CalculateTempoMapSamples(nullptr, 48000);
}

// Note-ons and note-offs of a pass as (status, pitch), in order.
std::vector<std::pair<int, int>> Notes(const std::vector<Record>& records)
{
    std::vector<std::pair<int, int>> out;
    for (const Record& r : records)
        if ((r.status & 0xE0) == 0x80)
            out.push_back({r.status & 0xF0, r.data1});
    return out;
}
} // namespace

// A preview of the melody plays while the transport stands still; the host
// then starts and player 0 plays the same melody from tick 0. In that block
// the preview's sounding note goes off before player 0's note-on at the
// same offset, the preview sends nothing else and leaves, and its stop
// callback runs once: one note-on per note, each with its note-off. When a
// control thread holds the preview's song in the start block, the preview
// stays silent and is ended by the next block.
TEST_F(Handler, HostStartEndsAPreviewBeforePlayerZeroSounds)
{
    for (const bool songBusy : {false, true})
    {
        SCOPED_TRACE(songBusy ? "song busy at the start" : "song free");
        RenderSong host;
        RenderSong melody;
        PrepareDownbeatSong(host);
        PrepareDownbeatSong(melody);
        g_previewStops = 0;
        handler.AddSongRenderer(new RTSongRenderer(&host.song, false, false, true), &host);
        auto* preview = new RTSongRenderer(&melody.song, false, true, true);
        preview->SetPlayStartStopCallbacks(nullptr, CountPreviewStop, nullptr);
        preview->SetEndsWhenHostStarts(true);
        preview->Start(0, 0, -1, false);
        handler.AddSongRenderer(preview, &melody);
        ASSERT_EQ((std::vector<std::pair<int, int>>{{0x90, 60}}), Notes(Pass(false, 0, 0, 512)));
        Pass(false, 512, 0, 512);

        std::atomic<bool> held{false}, release{false};
        std::thread control;
        if (songBusy)
        {
            control = std::thread(
                [&]
                {
                    melody.song.Locker()->lock();
                    held = true;
                    while (!release)
                        std::this_thread::yield();
                    melody.song.Locker()->unlock();
                });
            while (!held)
                std::this_thread::yield();
            EXPECT_EQ((std::vector<std::pair<int, int>>{{0x90, 60}}), Notes(Pass(true, 0, 0, 512)));
            EXPECT_TRUE(preview->playing.load());
            release = true;
            control.join();
            EXPECT_EQ((std::vector<std::pair<int, int>>{{0x80, 60}}),
                      Notes(Pass(true, 512, 0, 512)));
        }
        else
        {
            EXPECT_EQ((std::vector<std::pair<int, int>>{{0x80, 60}, {0x90, 60}}),
                      Notes(Pass(true, 0, 0, 512)));
        }
        EXPECT_EQ(1, handler.CountSongRenderers());
        EXPECT_EQ(1, g_previewStops);

        // Player 0's note ends at tick 256 (sample 24000); nothing else sounds.
        std::vector<std::pair<int, int>> rest;
        for (int block = songBusy ? 2 : 1; block < 60; ++block)
            for (const auto& n : Notes(Pass(true, block * 512, 0, 512)))
                rest.push_back(n);
        EXPECT_EQ((std::vector<std::pair<int, int>>{{0x80, 60}}), rest);
        Pass(false, 60 * 512, 0, 512);
        handler.ResetSongRenderers();
        handler.DelayedDeleteSongRenderers();
        g_now += 10000000;
        handler.DelayedDeleteSongRenderers();
    }
}

// The host's start reaches the editor later than the blocks: a preview the
// user asked for before the start may be registered after the start's walk,
// or play on through a start whose walk was skipped. It must not sound
// beside player 0, nor after the host's stop (nobody ends it there: the
// transport already stands): it is refused while the last walk saw the host
// playing, and a walk after any played block ends it.
TEST_F(Handler, APreviewNeverPlaysPastTheHostsStart)
{
    using Notes_ = std::vector<std::pair<int, int>>;
    const Notes_ one = {{0x90, 60}, {0x80, 60}};
    const struct
    {
        const char* what;
        bool registeredWhilePlaying; // else before the start, which is skipped
        bool hostPlaysOn;
        // Player 0's C4, or the preview's (played before the start), each
        // ended once; with a skipped start player 0 sends its C4 late.
        Notes_ notes;
    } cases[] = {
        {"registered after the start's walk, the host stops", true, false, one},
        {"registered after the start's walk, the host plays on", true, true, one},
        {"start walk skipped, the host stops", false, false, one},
        {"start walk skipped, the host plays on", false, true,
         {{0x90, 60}, {0x80, 60}, {0x90, 60}, {0x80, 60}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RenderSong host;
        RenderSong melody;
        PrepareDownbeatSong(host);
        PrepareDownbeatSong(melody);
        g_previewStops = 0;
        handler.AddSongRenderer(new RTSongRenderer(&host.song, false, false, true), &host);
        Pass(false, 0, 0, 512);
        auto* preview = new RTSongRenderer(&melody.song, false, true, true);
        preview->SetPlayStartStopCallbacks(nullptr, CountPreviewStop, nullptr);
        preview->SetEndsWhenHostStarts(true);
        preview->Start(0, 0, -1, false);
        std::vector<std::pair<int, int>> notes;
        auto add = [&](const std::vector<Record>& records)
        {
            for (const auto& n : Notes(records))
                notes.push_back(n);
        };
        if (c.registeredWhilePlaying)
        {
            // Player 0's C4 from the start.
            add(Pass(true, 0, 0, 512));
            handler.AddSongRenderer(preview, &melody);
            if (!handler.IsValidSongRenderer(preview))
                delete preview;
        }
        else
        {
            handler.AddSongRenderer(preview, &melody);
            ASSERT_EQ((std::vector<std::pair<int, int>>{{0x90, 60}}), Notes(Pass(false, 512, 0, 512)));
            notes.push_back({0x90, 60});
            PassWhileLocked(handler, [&] { return Pass(true, 0, 0, 512); });
        }
        for (int block = 1; block < 8; ++block)
            add(Pass(c.hostPlaysOn, c.hostPlaysOn ? block * 512 : 512, 0, 512));
        EXPECT_EQ(1, handler.CountSongRenderers());
        EXPECT_EQ(c.registeredWhilePlaying ? 0 : 1, g_previewStops);
        add(Pass(false, 8 * 512, 0, 512));
        EXPECT_EQ(c.notes, notes);
        handler.ResetSongRenderers();
        handler.DelayedDeleteSongRenderers();
        g_now += 10000000;
        handler.DelayedDeleteSongRenderers();
    }
}

namespace
{
// One bar at 120 BPM and 48 kHz (96000 samples): C4 from tick 0 and A4 from
// tick 768 to the song's end at tick 1024, which in blocks of 480 frames
// falls on block 200's first frame (and on a window's start).
void PrepareEndingSong(RenderSong& r)
{
    Track* track = r.AddTrack();
    track->SetMIDIChannel(0);
    RenderSong::AddPlainPhrase(track, 0, 1024, {0, 256, 60, 768, 256, 69});
    RenderSong::Settle(track);
    r.song.CalculateTempoMapSamples(nullptr, 48000);
}

struct NoteAt
{
    int64_t sample; // block start + delta
    int block;
    int delta;
    bool on;
    int key;
};

std::vector<NoteAt> NotesOf(const std::vector<Record>& records, int block, int64_t blockStart)
{
    std::vector<NoteAt> out;
    for (const Record& r : records)
        if ((r.status & 0xE0) == 0x80)
            out.push_back({blockStart + r.delta, block, r.delta,
                           (r.status & 0xF0) == 0x90 && r.data2 != 0, r.data1});
    return out;
}

// Each note-off must end a sounding note-on of its key and every note-on
// must be ended: the faults as text, empty when paired.
std::string Unpaired(const std::vector<NoteAt>& notes)
{
    std::string faults;
    bool sounding[128] = {};
    for (const NoteAt& n : notes)
    {
        if (n.on == sounding[n.key])
            faults += (n.on ? "second note-on " : "note-off alone ") + std::to_string(n.key) +
                      " at block " + std::to_string(n.block) + "; ";
        sounding[n.key] = n.on;
    }
    for (int key = 0; key < 128; ++key)
        if (sounding[key])
            faults += "never ended " + std::to_string(key) + "; ";
    return faults;
}
} // namespace

// Blocks the host player cannot render (a control thread holds the owner's
// lock, or its song's) are sent late, at the next block's first frame,
// rather than lost: a note-on in them plays, never its note-off alone, and
// a note-off in them still ends its note; also when the skipped block is
// the host's start (the melody's first note).
TEST_F(Handler, SkippedHostBlocksAreSentLateNotLost)
{
    const struct
    {
        const char* what;
        bool songLock;
        int skipped;
        int key;
        bool on;
    } cases[] = {
        {"start block, owner busy", false, 0, 60, true},
        {"start block, song busy", true, 0, 60, true},
        {"note-on block, owner busy", false, 150, 69, true},
        {"note-on block, song busy", true, 150, 69, true},
        {"last note-off, owner busy", false, 200, 69, false},
        {"last note-off, song busy", true, 200, 69, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RenderSong song(1, 1);
        PrepareEndingSong(song);
        handler.AddSongRenderer(new RTSongRenderer(&song.song, false, false, true), &song);
        Pass(false, 0, 0, 480);
        std::vector<NoteAt> notes;
        for (int block = 0; block < 210; ++block)
        {
            auto pass = [&] { return Pass(true, block * 480, 0, 480); };
            const std::vector<Record> records =
                block != c.skipped
                    ? pass()
                    : PassWhileHeld(c.songLock ? song.song.Locker() : handler.Locker(), pass);
            for (const NoteAt& n : NotesOf(records, block, block * 480))
                notes.push_back(n);
        }
        EXPECT_EQ("", Unpaired(notes));
        int found = 0;
        for (const NoteAt& n : notes)
            if (n.key == c.key && n.on == c.on && n.block >= c.skipped)
            {
                EXPECT_EQ(c.skipped + 1, n.block);
                EXPECT_EQ(0, n.delta);
                ++found;
            }
        EXPECT_EQ(1, found);
        Pass(false, 210 * 480, 0, 480);
        handler.ResetSongRenderers();
    }
}

// The race behind a hung last note: the host player gets a new song (the
// same melody, as the host's start hands it over) while the block that
// holds the last note's note-off, at the song's end and on a block and
// window boundary, is skipped for the owner's lock. The new song counts no
// note as sounding, so silencing its counted notes would end nothing: the
// note-off must still come, at the next block's first frame.
TEST_F(Handler, SongSwapInTheSkippedLastBlockKeepsTheLastNoteOff)
{
    RenderSong first(1, 1), second(1, 1);
    PrepareEndingSong(first);
    PrepareEndingSong(second);
    auto* host = new RTSongRenderer(&first.song, false, false, true);
    handler.AddSongRenderer(host, &first);
    Pass(false, 0, 0, 480);
    std::vector<NoteAt> notes;
    for (int block = 0; block < 210; ++block)
    {
        auto pass = [&] { return Pass(true, block * 480, 0, 480); };
        std::vector<Record> records;
        if (block == 200)
        {
            host->SetSong(&second.song);
            host->RequestResync();
            records = PassWhileLocked(handler, pass);
        }
        else
            records = pass();
        for (const NoteAt& n : NotesOf(records, block, block * 480))
            notes.push_back(n);
    }
    EXPECT_EQ("", Unpaired(notes));
    ASSERT_FALSE(notes.empty());
    EXPECT_FALSE(notes.back().on);
    EXPECT_EQ(69, notes.back().key);
    EXPECT_EQ(201, notes.back().block);
    Pass(false, 210 * 480, 0, 480);
    handler.ResetSongRenderers();
}

// A block longer than a window (256 ticks: 12800 frames at 120 BPM) sends
// the events of every window it crosses, each at its own frame.
TEST_F(Handler, BlocksLongerThanAWindowSendEveryWindow)
{
    for (const int frames : {40000, 30000, 100000, 480})
    {
        SCOPED_TRACE(frames);
        RenderSong song(1, 1);
        Track* track = song.AddTrack();
        track->SetMIDIChannel(0);
        RenderSong::AddPlainPhrase(track, 0, 1024,
                                   {0, 256, 60, 256, 256, 62, 512, 256, 64, 768, 256, 65});
        RenderSong::Settle(track);
        song.song.CalculateTempoMapSamples(nullptr, 48000);
        handler.AddSongRenderer(new RTSongRenderer(&song.song, false, false, true), &song);
        Pass(false, 0, 0, frames);
        std::vector<NoteAt> notes;
        for (int block = 0; block * frames < 120000; ++block)
            for (const NoteAt& n :
                 NotesOf(Pass(true, int64_t{block} * frames, 0, frames), block,
                         int64_t{block} * frames))
                notes.push_back(n);
        EXPECT_EQ("", Unpaired(notes));
        std::vector<std::pair<int64_t, int>> ons, offs;
        for (const NoteAt& n : notes)
            (n.on ? ons : offs).push_back({n.sample, n.key});
        EXPECT_EQ((std::vector<std::pair<int64_t, int>>{{0, 60}, {24000, 62}, {48000, 64}, {72000, 65}}),
                  ons);
        EXPECT_EQ((std::vector<std::pair<int64_t, int>>{
                      {24000, 60}, {48000, 62}, {72000, 64}, {96000, 65}}),
                  offs);
        Pass(false, 0, 0, frames);
        handler.ResetSongRenderers();
    }
}
// A host that never uses a SoundFont never makes the roster: neither the
// handler, nor a player's start, nor the MIDI and audio passes create it
// (it would load the SoundFont library and fill 3 MB of channel buffers).
TEST(RTSongRendererHandlerRoster, PlayingWithoutSoundFontsCreatesNoRoster)
{
    SF2Roster::Reset();
    PluginMode mode{true};
    RenderSong s;
    RTAudioEngine engine;
    RTSongRendererHandler handler;
    handler.Sequencer()->SetVSTMode(true);
    handler.SetAudioEngine(&engine);
    handler.SetSystemTimeSource(FakeNow);
    Track* track = s.AddTrack();
    track->SetMIDIChannel(0);
    RenderSong::AddPlainPhrase(track, 0, 1024, {256, 256, 60});
    RenderSong::Settle(track);
    s.song.CalculateTempoMapSamples(nullptr, 48000);
    handler.AddSongRenderer(new RTSongRenderer(&s.song, false, false, true), &s);
    std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
    std::vector<float> left(512, 1.0f), right(512, 1.0f);
    int notes = 0;
    for (int block = 0; block < 100; ++block)
    {
        int count = 0;
        handler.RenderAllRenderersMIDI(true, block * 512, 0, 512, &count, events.data(),
                                       kTAVstMidiEventCapacity);
        for (int i = 0; i < count; ++i)
            notes += (events[i].midiData[0] & 0xF0) == 0x90;
        handler.RenderAllRenderersAudio(true, block * 512, 0, 512, left.data(), right.data());
    }
    EXPECT_EQ(1, notes);
    EXPECT_FALSE(SF2Roster::IsInitialized());
    // The audio pass mixes nothing: silence, not whatever its buffer held.
    EXPECT_EQ(std::vector<float>(512, 0.0f), left);
    EXPECT_EQ(std::vector<float>(512, 0.0f), right);
    handler.ResetSongRenderers();
}
