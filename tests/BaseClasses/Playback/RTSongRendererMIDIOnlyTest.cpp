// The MIDI-only path outside plug-in mode: a player schedules its song half
// a second ahead on the sequencer, whose timer thread runs on a clock the
// test moves. Checked: what a run queues at its start (notes at their
// microsecond times, the slice event, the one stop), the loop restart with
// its timeline event, the run's single stop, a queued song's new run, a
// deleted player's events, an auto-remove player deleted on a control
// thread, and a position change.
#include "../Phrases/TrackRenderSupport.h"
#include "InstrumentDB.h"
#include "PSystemTime.h"
#include "RTMidiEngine.h"
#include "RTSequencer.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "ThreadSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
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

std::atomic<int64_t> g_base{0};
std::atomic<int64_t> g_offset{0};
int64_t TestNow()
{
    return g_base.load() + g_offset.load();
}

struct Queued
{
    int64_t time;
    RTSequencer::Callback callback;
    void* user;
    int status;
    int channel;
    int data1;
    int port;
};

constexpr int64_t kQuarterUs = 500000; // 256 ticks at 120 BPM

class MIDIOnly : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_base = p_system_time();
        g_offset = 0;
        handler.Sequencer()->SetSystemTimeSource(TestNow);
        // A note of an eighth on every quarter, key 60 + k at tick 256 k.
        track = s.AddTrack();
        track->SetMIDIChannel(3);
        PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, 0, 4096);
        for (int k = 0; k < 16; ++k)
            phrase->def.noteList.AddEvent(
                PhraseNoteEvent(k * 256, 128, static_cast<short>(60 + k), 100));
        RenderSong::Settle(track);
    }

    void TearDown() override { handler.Sequencer()->SetSystemTimeSource(nullptr); }

    RTSongRenderer* AddPlayer(bool autoRemove = false)
    {
        auto* player = new RTSongRenderer(&s.song, false, autoRemove, false);
        handler.AddSongRenderer(player, player);
        return player;
    }

    std::vector<Queued> Queue()
    {
        std::vector<Queued> out;
        RTSequencer* seq = handler.Sequencer();
        for (int i = 0; i < seq->CountQueuedEvents(); ++i)
        {
            const rt_event* e = seq->QueuedEventAt(i);
            if (e != nullptr)
                out.push_back(
                    {e->time, e->callback, e->user, e->status, e->channel, e->data1, e->port});
        }
        return out;
    }

    static int Count(const std::vector<Queued>& q, RTSequencer::Callback callback)
    {
        int n = 0;
        for (const Queued& e : q)
            n += e.callback == callback;
        return n;
    }

    // Moves the clock to t (microseconds since the sequencer's start) and
    // waits until the timer thread has delivered what fell due.
    void AdvanceTo(int64_t t)
    {
        RTSequencer* seq = handler.Sequencer();
        g_offset = seq->StartTime() + t - g_base;
        ASSERT_TRUE(cantivo_test::WaitUntil(
            [&]
            {
                const rt_event* head = seq->QueuedEventAt(0);
                // The timer thread stores the time atomically.
                return head == nullptr || __atomic_load_n(&head->time, __ATOMIC_ACQUIRE) >
                                              t + RTSequencer::kEarlyMicroseconds;
            }));
    }

    // Delivers the player's slice or stop event as the timer thread would;
    // tests that look at what falls due at once switch the thread off.
    static void DeliverSlice(RTSongRenderer* player)
    {
        rt_event e{};
        e.user = player;
        RTSongRenderer::MIDIONLYRenderCallback(&e);
    }
    static void DeliverStop(RTSongRenderer* player)
    {
        rt_event e{};
        e.user = player;
        RTSongRenderer::MIDIONLYRenderStopCallback(&e);
    }

    PluginMode mode{false};
    RenderSong s{4, 1};
    RTSongRendererHandler handler;
    Track* track = nullptr;
};

TEST_F(MIDIOnly, RunQueuesTheFirstSliceAndItsEvent)
{
    handler.Sequencer()->UseTimerCallback(false);
    RTSongRenderer* player = AddPlayer();
    player->StartMIDIOnlyRendering(0, 0, -1, false, true);
    const int64_t origin = player->Origin();
    const std::vector<Queued> q = Queue();
    // Note 0 (tick 0) and its end, note 1 (tick 256 = 500000 us) is beyond
    // the slice; the slice event at origin + 400000.
    std::vector<Queued> notes;
    for (const Queued& e : q)
        if (e.callback == RTMidiEngine::MIDISeqCallback && e.status == 0x90)
            notes.push_back(e);
    ASSERT_EQ(1u, notes.size());
    EXPECT_EQ(origin, notes[0].time);
    EXPECT_EQ(60, notes[0].data1);
    EXPECT_EQ(3, notes[0].channel);
    ASSERT_EQ(1, Count(q, RTSongRenderer::MIDIONLYRenderCallback));
    for (const Queued& e : q)
        if (e.callback == RTSongRenderer::MIDIONLYRenderCallback)
        {
            EXPECT_EQ(origin + 400000, e.time);
            EXPECT_EQ(player, e.user);
            EXPECT_EQ(0xFF, e.status);
        }
    EXPECT_EQ(0, Count(q, RTSongRenderer::MIDIONLYRenderStopCallback));

    // The slice event renders the next half second: note 1 at 500000 us and
    // the next slice event just after that slice's start.
    DeliverSlice(player); // due at origin + 400000
    const std::vector<Queued> later = Queue();
    bool note1 = false;
    for (const Queued& e : later)
        if (e.status == 0x90 && e.data1 == 61)
        {
            note1 = true;
            EXPECT_EQ(origin + kQuarterUs, e.time);
        }
    EXPECT_TRUE(note1);
    // The delivered event stays queued here (the test is not the sequencer).
    bool next = false;
    for (const Queued& e : later)
        if (e.callback == RTSongRenderer::MIDIONLYRenderCallback)
        {
            next = next || e.time == origin + 500001;
            EXPECT_TRUE(e.time == origin + 400000 || e.time == origin + 500001);
        }
    EXPECT_TRUE(next);
    EXPECT_EQ(origin + 1000000, player->nextSliceTime);
    player->StopWithoutCallback();
}

TEST_F(MIDIOnly, StartAtTheStopWithoutLoopQueuesOneStopAndNothingElse)
{
    handler.Sequencer()->UseTimerCallback(false);
    RTSongRenderer* player = AddPlayer();
    player->StartMIDIOnlyRendering(2048, 0, 1024, false, true);
    const std::vector<Queued> q = Queue();
    ASSERT_EQ(1u, q.size());
    EXPECT_EQ(RTSongRenderer::MIDIONLYRenderStopCallback, q[0].callback);
    EXPECT_EQ(player->Origin(), q[0].time);
    EXPECT_EQ(0, q[0].status); // the song's end at a slice start
    DeliverStop(player);
    EXPECT_FALSE(player->playing.load());
}

// The stop sample inside a slice (tick 900): the slice renders up to it and
// queues the stop just after it; the next slice event finds the stop
// queued and queues neither a slice nor a second stop.
TEST_F(MIDIOnly, RunQueuesOneStop)
{
    handler.Sequencer()->UseTimerCallback(false);
    RTSongRenderer* player = AddPlayer();
    player->StartMIDIOnlyRendering(0, 0, 900, false, true);
    const int64_t origin = player->Origin();
    const int64_t stop = s.song.SampleAt(900);
    ASSERT_EQ(1757812, stop);
    // The slice events at 400000, 500001 and 1000001 after the origin.
    DeliverSlice(player);
    DeliverSlice(player);
    DeliverSlice(player);
    std::vector<Queued> q = Queue();
    ASSERT_EQ(1, Count(q, RTSongRenderer::MIDIONLYRenderStopCallback));
    // The delivered slice events stay queued (the test is not the
    // sequencer); none follows the slice that queued the stop.
    for (const Queued& e : q)
    {
        if (e.callback == RTSongRenderer::MIDIONLYRenderCallback)
        {
            EXPECT_LE(e.time, origin + 1000001);
        }
    }
    for (const Queued& e : q)
    {
        if (e.callback == RTSongRenderer::MIDIONLYRenderStopCallback)
        {
            EXPECT_EQ(origin + stop + 1, e.time);
        }
    }
    EXPECT_TRUE(player->StopQueued());
    EXPECT_TRUE(player->playing.load());
    DeliverSlice(player); // a slice event left over adds nothing
    q = Queue();
    EXPECT_EQ(1, Count(q, RTSongRenderer::MIDIONLYRenderStopCallback));
    for (const Queued& e : q)
    {
        if (e.callback == RTSongRenderer::MIDIONLYRenderCallback)
        {
            EXPECT_LE(e.time, origin + 1000001);
        }
    }
    DeliverStop(player);
    EXPECT_FALSE(player->playing.load());
    EXPECT_EQ(0, handler.Sequencer()->CountQueuedEvents());
}

// A slice crossing the loop end by more than 31 us renders up to the end,
// restarts exactly there (controller 123 on the track, the timeline event
// one microsecond earlier carrying the old start tick) and renders the rest
// from the loop start.
TEST_F(MIDIOnly, LoopCrossingRestartsAtTheStopTime)
{
    handler.Sequencer()->UseTimerCallback(false);
    RTSongRenderer* player = AddPlayer();
    player->StartMIDIOnlyRendering(256, 0, 900, true, true);
    const int64_t o = player->Origin();
    // Song microseconds 500000 (tick 256) to 1757812 (tick 900): the third
    // slice, from o + 1000000, crosses the end 257812 us in.
    DeliverSlice(player);
    DeliverSlice(player);
    const int64_t restart = o + 1000000 + 257812;
    EXPECT_EQ(0, player->StartTick());
    EXPECT_EQ(restart, player->Origin());
    bool timeline = false;
    bool cc123 = false;
    bool before = false;
    bool after = false;
    for (const Queued& e : Queue())
    {
        if (e.callback == RTMidiEngine::MIDISeqRestartTimelineCallback)
        {
            timeline = true;
            EXPECT_EQ(restart - 1, e.time);
            EXPECT_EQ(256, e.port);
            EXPECT_EQ(player, e.user);
        }
        if (e.status == 0xB0 && e.data1 == 123)
        {
            cc123 = true;
            EXPECT_EQ(restart, e.time);
            EXPECT_EQ(3, e.channel);
        }
        if (e.status == 0x90 && e.data1 == 63) // tick 768, before the end
        {
            before = true;
            EXPECT_EQ(o + 1000000, e.time);
        }
        if (e.status == 0x90 && e.data1 == 60) // tick 0 after the restart
        {
            after = true;
            EXPECT_EQ(restart, e.time);
        }
        EXPECT_FALSE(e.status == 0x90 && e.data1 == 64); // tick 1024 lies past the end
    }
    EXPECT_TRUE(timeline);
    EXPECT_TRUE(cc123);
    EXPECT_TRUE(before);
    EXPECT_TRUE(after);
    player->StopWithoutCallback();
}

// The first slice makes the controllers dirty and sends no controller 123.
// A stop that goes on with a queued song starts a new run whose first
// slice is a resynchronisation: controller 123 now on every unmuted track.
// The stop event is delivered by the test (the timer thread is off), so
// that what falls due at once stays in the queue to be read.
TEST_F(MIDIOnly, QueuedSongContinuesWithANewRunAndController123OnUnmutedTracks)
{
    Track* muted = s.AddTrack();
    muted->SetMIDIChannel(5);
    muted->mute = true;
    handler.Sequencer()->UseTimerCallback(false);
    RTSongRenderer* player = AddPlayer();
    player->StartMIDIOnlyRendering(0, 0, 256, false, true);
    for (const Queued& e : Queue())
        EXPECT_FALSE(e.status == 0xB0 && e.data1 == 123);
    player->Restart(&s.song);
    DeliverStop(player);
    EXPECT_TRUE(player->playing.load());
    EXPECT_FALSE(player->StopQueued());
    int cc3 = 0;
    int cc5 = 0;
    const std::vector<Queued> q = Queue();
    for (const Queued& e : q)
        if (e.status == 0xB0 && e.data1 == 123)
            (e.channel == 3 ? cc3 : cc5)++;
    EXPECT_EQ(1, cc3);
    EXPECT_EQ(0, cc5);
    EXPECT_EQ(1, Count(q, RTSongRenderer::MIDIONLYRenderCallback));
    player->StopWithoutCallback();
}

TEST_F(MIDIOnly, DeletedPlayerLeavesNoEventBehind)
{
    // The timer thread would deliver the slice event before the count on a
    // loaded machine.
    handler.Sequencer()->UseTimerCallback(false);
    RTSongRenderer* player = AddPlayer();
    player->StartMIDIOnlyRendering(0, 0, -1, false, true);
    ASSERT_EQ(1, Count(Queue(), RTSongRenderer::MIDIONLYRenderCallback));
    handler.RemoveSongRenderer(player);
    delete player;
    for (const Queued& e : Queue())
        EXPECT_NE(static_cast<void*>(player), e.user);
}

// The stop event of an auto-remove player runs on the timer thread: the
// player is only marked there and a control thread deletes it.
TEST_F(MIDIOnly, AutoRemovePlayerIsDeletedOnAControlThread)
{
    RTSongRenderer* player = AddPlayer(true);
    player->StartMIDIOnlyRendering(0, 0, 256, false, true);
    AdvanceTo(player->Origin() + 500001);
    ASSERT_TRUE(cantivo_test::WaitUntil([&] { return player->IsRemoveRequested(); }));
    EXPECT_EQ(1, handler.CountSongRenderers());
    handler.DelayedDeleteSongRenderers();
    EXPECT_EQ(0, handler.CountSongRenderers());
    EXPECT_EQ(0, handler.Sequencer()->CountQueuedEvents());
}

// A new position while playing ends the run (the sequencer is emptied)
// and starts another at the tick.
TEST_F(MIDIOnly, NewPositionRestartsTheRun)
{
    handler.Sequencer()->UseTimerCallback(false);
    RTSongRenderer* player = AddPlayer();
    player->StartMIDIOnlyRendering(0, 0, -1, false, true);
    player->SetPlaybackPosition(1024);
    const int64_t o = player->Origin();
    EXPECT_EQ(1024, player->StartTick());
    const std::vector<Queued> q = Queue();
    EXPECT_EQ(1, Count(q, RTSongRenderer::MIDIONLYRenderCallback));
    bool note = false;
    for (const Queued& e : q)
    {
        EXPECT_FALSE(e.status == 0x90 && e.data1 == 60); // the old run's notes are gone
        if (e.status == 0x90 && e.data1 == 64)
        {
            note = true;
            EXPECT_EQ(o, e.time);
        }
    }
    EXPECT_TRUE(note);
    player->StopWithoutCallback();
}
// Four tempos (120, 97, 150 and 120 BPM, a bar each): every queued event of
// a run at the microsecond time that an independent tempo map at rate
// 1,000,000 gives, slice by slice, through the end cases: the song's end
// inside a slice, a stop 31 us or less after a slice start without loop
// (the stop only) and with loop (the whole slice from the loop start), and
// a slice ending 31 us or less after the loop end (restart at its end).
TEST_F(MIDIOnly, SlicesMatchAnIndependentTempoMapThroughTheEndCases)
{
    const float tempos[4] = {120.0f, 97.0f, 150.0f, 120.0f};
    for (int i = 0; i < 4; ++i)
        s.lines[0]->ChildAt(i)->tempo = tempos[i];
    s.song.MakeStructureDirty();
    s.song.Consolidate();
    RenderSong::Settle(track);
    std::string notes;
    for (int k = 0; k < 16; ++k)
        notes += (k != 0 ? "," : "") + std::to_string(k * 256) + ":128:" + std::to_string(60 + k);

    const struct
    {
        int start;
        int stop;
        bool loop;
        int slices;
        const char* endCase;
    } runs[] = {
        {0, -1, false, 20, "long-stop"},
        {700, 3222, false, 16, "short-stop"},
        {700, 3222, true, 16, "short-loop"},
        {100, 266, true, 12, "overshoot-loop"},
    };
    handler.Sequencer()->UseTimerCallback(false);
    for (const auto& run : runs)
    {
        SCOPED_TRACE(run.endCase);
        RTSongRenderer* player = AddPlayer();
        player->StartMIDIOnlyRendering(run.start, 0, run.stop, run.loop, true);
        for (int i = 1; i < run.slices; ++i)
            DeliverSlice(player);
        // The run's origin from its first slice event (a loop restart in the
        // first slice moves the player's origin).
        const std::vector<Queued> q = Queue();
        int64_t o = INT64_MAX;
        for (const Queued& e : q)
            if (e.callback == RTSongRenderer::MIDIONLYRenderCallback)
                o = std::min(o, e.time - 400000);
        std::vector<std::string> got;
        for (const Queued& e : q)
        {
            const std::string t = std::to_string(e.time - o);
            if (e.callback == RTSongRenderer::MIDIONLYRenderCallback)
                got.push_back("slice " + t);
            else if (e.callback == RTSongRenderer::MIDIONLYRenderStopCallback)
                got.push_back("stop " + t + " " + std::to_string(e.status));
            else if (e.callback == RTMidiEngine::MIDISeqRestartTimelineCallback)
                got.push_back("timeline " + t + " " + std::to_string(e.port));
            else if (e.status == 0xB0 && e.data1 == 123)
                got.push_back("cc123 " + t);
            else if ((e.status & 0xF0) == 0x90 || (e.status & 0xF0) == 0x80)
                got.push_back(std::string((e.status & 0xF0) == 0x90 ? "on " : "off ") + t + " " +
                              std::to_string(e.data1));
            else
                got.push_back("other " + t + " " + std::to_string(e.status));
        }
        player->StopWithoutCallback();
        handler.RemoveSongRenderer(player);
        delete player;

        const cantivo_test::ProcessResult reference = cantivo_test::RunPython(
            "BaseClasses/Playback/data/midi_only_slices.py",
            {"0:120,1024:97,2048:150,3072:120", notes, "4096", std::to_string(run.start), "0",
             std::to_string(run.stop), run.loop ? "1" : "0", std::to_string(run.slices)});
        ASSERT_EQ(0, reference.exitCode) << reference.output;
        std::vector<std::string> expected;
        std::string cases;
        for (const std::string& line : cantivo_test::SplitLines(reference.output))
        {
            if (line.rfind("# ", 0) == 0)
                cases += line + ";";
            else
                expected.push_back(line);
        }
        // The run meets the end case it is here for.
        EXPECT_NE(std::string::npos, cases.find(std::string("# ") + run.endCase)) << cases;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(expected, got);
    }
}

} // namespace
