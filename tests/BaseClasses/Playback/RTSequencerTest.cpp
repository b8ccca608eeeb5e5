#include <gtest/gtest.h>

#include "RTSequencer.h"
#include "ThreadSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// The injected "now" of every sequencer in these tests, in microseconds.
std::atomic<int64_t> g_now{1000000000};
int64_t FakeNow()
{
    return g_now.load();
}

// What a callback saw, in delivery order. Written under the sequencer's
// lock (the timer walk holds it), read by the test after its own walk.
struct Delivered
{
    std::vector<std::pair<int64_t, int>> events; // time, data1
};

void Record(rt_event* event)
{
    static_cast<Delivered*>(event->user)->events.push_back({event->time, event->data1});
}

void Nothing(rt_event*) {}

struct Queued
{
    int64_t time;
    uint8_t status;
    uint8_t channel;
    uint8_t data1;
    int port;
    bool operator==(const Queued& other) const
    {
        return time == other.time && status == other.status && channel == other.channel &&
               data1 == other.data1 && port == other.port;
    }
};

std::ostream& operator<<(std::ostream& os, const Queued& q)
{
    return os << "{" << q.time << ", 0x" << std::hex << int(q.status) << std::dec << ", ch "
              << int(q.channel) << ", " << int(q.data1) << ", port " << q.port << "}";
}

std::vector<Queued> QueueOf(RTSequencer& seq)
{
    std::vector<Queued> result;
    for (int i = 0; i < seq.CountQueuedEvents(); i++)
    {
        const rt_event* e = seq.QueuedEventAt(i);
        result.push_back({e->time, e->status, e->channel, e->data1, e->port});
    }
    return result;
}

// A sequencer on the test's "now". Its timer thread starts with it, and on a
// busy machine a first walk can set the start time from the real clock
// before the test's clock is in place; such a sequencer is made again, so
// the start time is the test's as on a quiet machine. With the thread kept,
// a walk of the test's own fixes the start first: a walk of the thread that
// read the real clock just before then loses to it, or shows and retries.
std::unique_ptr<RTSequencer> FakeClockSequencer(bool keepTimer)
{
    for (int attempt = 0; attempt < 100; attempt++)
    {
        auto seq = std::make_unique<RTSequencer>();
        if (!keepTimer)
            seq->UseTimerCallback(false);
        seq->SetSystemTimeSource(FakeNow);
        if (keepTimer)
            seq->TimerCallback();
        const int64_t start = seq->StartTime();
        if (keepTimer ? start == g_now.load() : start == 0)
            return seq;
    }
    return nullptr;
}

// A sequencer on the microsecond time base with its timer thread stopped
// and the test's clocks.
std::unique_ptr<RTSequencer> MicrosecondSequencer(uint64_t* clock)
{
    auto seq = FakeClockSequencer(false);
    if (seq != nullptr)
        seq->SetTimeSource(clock);
    return seq;
}

// A sequencer on the sample time base (no timer thread) with a clock the
// test moves.
class VSTSequencer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_now = 1000000000;
        seq.SetSystemTimeSource(FakeNow);
        seq.SetTimeSource(&clock);
        seq.SetVSTMode(true);
        RTSequencer::PrepareEventList(&out);
    }

    // Pulls the events due before until; frees their slots afterwards.
    std::vector<Queued> Pull(uint64_t until)
    {
        seq.GetCurrentEventsAndRemove(0, until, &out);
        std::vector<Queued> result;
        for (rt_event* e : out)
            result.push_back({e->time, e->status, e->channel, e->data1, e->port});
        seq.ReleaseEvents(&out);
        return result;
    }

    void Add(uint64_t time, uint8_t status, uint8_t channel, uint8_t data1, int port = 0)
    {
        seq.AddEvent(time, true, Nothing, nullptr, status, channel, data1, 100, port);
    }

    uint64_t clock = 0;
    RTSequencer seq;
    TList<rt_event*> out;
};
} // namespace

TEST_F(VSTSequencer, TimeArgumentsOnTheSampleClock)
{
    clock = 48000; // one second
    seq.AddEvent(200, false, Nothing, nullptr, 0x90, 0, 1, 1, 0);
    seq.AddEvent(500, true, Nothing, nullptr, 0x90, 0, 2, 1, 0);
    // Start time is recomputed so that now - start is the clock in us.
    EXPECT_EQ(seq.StartTime(), g_now.load() - 1000000);
    const uint64_t nowSinceStart = static_cast<uint64_t>(g_now.load() - seq.StartTime());
    seq.AddEventWithTime(nowSinceStart, true, Nothing, nullptr, 0x90, 0, 3, 1, 0);
    seq.AddEventWithTime(1000, false, Nothing, nullptr, 0x90, 0, 4, 1, 0);
    seq.AddEventWithTime(nowSinceStart + 500000, true, Nothing, nullptr, 0x90, 0, 5, 1, 0);

    const std::vector<Queued> expected = {
        {500, 0x90, 0, 2, 0},   {48000, 0x90, 0, 3, 0}, {48048, 0x90, 0, 4, 0},
        {48200, 0x90, 0, 1, 0}, {72000, 0x90, 0, 5, 0},
    };
    EXPECT_EQ(QueueOf(seq), expected);
}

TEST(RTSequencer, TimeArgumentsInMicroseconds)
{
    g_now = 2000000000;
    uint64_t clock = 480;
    const auto quiet = MicrosecondSequencer(&clock);
    ASSERT_NE(quiet, nullptr);
    RTSequencer& seq = *quiet;

    // The first scheduling sets the start time to now.
    seq.AddEvent(960, true, Nothing, nullptr, 0x90, 0, 1, 1, 0); // (960-480) samples = 10 ms
    EXPECT_EQ(seq.StartTime(), 2000000000);
    seq.AddEvent(48, false, Nothing, nullptr, 0x90, 0, 2, 1, 0); // 1 ms
    g_now += 2000;
    seq.AddEvent(48, false, Nothing, nullptr, 0x90, 0, 3, 1, 0);           // 1 ms after 2 ms
    seq.AddEventWithTime(5000, true, Nothing, nullptr, 0x90, 0, 4, 1, 0);  // since start
    seq.AddEventWithTime(5000, false, Nothing, nullptr, 0x90, 0, 5, 1, 0); // from now

    const std::vector<Queued> expected = {
        {1000, 0x90, 0, 2, 0}, {3000, 0x90, 0, 3, 0},  {5000, 0x90, 0, 4, 0},
        {7000, 0x90, 0, 5, 0}, {10000, 0x90, 0, 1, 0},
    };
    EXPECT_EQ(QueueOf(seq), expected);
}

TEST(RTSequencer, SampleRateOfZeroOrLessReadsAs48000)
{
    for (int32_t rate : {0, -44100})
    {
        SCOPED_TRACE(rate);
        g_now = 3000000000;
        uint64_t clock = 0;
        const auto quiet = MicrosecondSequencer(&clock);
        ASSERT_NE(quiet, nullptr);
        RTSequencer& seq = *quiet;
        seq.SetSampleRate(&rate);
        EXPECT_EQ(seq.SampleRate(), 48000);
        seq.AddEvent(4800, false, Nothing, nullptr, 0x90, 0, 1, 1, 0);
        ASSERT_EQ(seq.CountQueuedEvents(), 1);
        EXPECT_EQ(seq.QueuedEventAt(0)->time, 100000);
    }
}

TEST_F(VSTSequencer, EqualTimesKeepSchedulingOrder)
{
    // Interleaved times; the ids at one time must come out in the order
    // they went in.
    const uint64_t times[] = {30, 10, 20, 10, 30, 10, 20, 0};
    for (int i = 0; i < 8; i++)
        Add(times[i], 0x90, 0, static_cast<uint8_t>(i));
    std::vector<int> ids;
    for (const Queued& q : Pull(100))
        ids.push_back(q.data1);
    EXPECT_EQ(ids, (std::vector<int>{7, 1, 3, 5, 2, 6, 0, 4}));
}

TEST_F(VSTSequencer, PullDeliversEventsBeforeUntilAndKeepsSlotsUntilReleased)
{
    Add(100, 0x90, 0, 60);
    Add(512, 0x90, 0, 61);
    Add(600, 0x90, 0, 62);
    seq.GetCurrentEventsAndRemove(0, 512, &out);
    ASSERT_EQ(out.CountItems(), 1);
    EXPECT_EQ(out.ItemAt(0)->data1, 60);
    // The delivered slot stays taken, even through a Reset, until released.
    seq.Reset();
    EXPECT_EQ(seq.FindNextInvalidEvent(), 1);
    Add(700, 0x90, 0, 63);
    EXPECT_EQ(out.ItemAt(0)->data1, 60);
    EXPECT_EQ(out.ItemAt(0)->time, 100);
    seq.ReleaseEvents(&out);
    EXPECT_EQ(seq.FindNextInvalidEvent(), 0);

    // A time already past goes out with the next pull.
    Add(5, 0x90, 0, 64);
    const std::vector<Queued> next = Pull(1024);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].data1, 64);
    EXPECT_EQ(next[1].data1, 63);
}

TEST_F(VSTSequencer, FullPoolDropsNewEventAndCountsIt)
{
    // Out of order, so that inserting walks the queue.
    for (int i = 0; i < RTSequencer::kPoolSize; i++)
        Add(static_cast<uint64_t>((i * 7919) % RTSequencer::kPoolSize), 0x90, 0, 1);
    EXPECT_EQ(seq.FindNextInvalidEvent(), 0);
    Add(5, 0x90, 0, 99);
    EXPECT_EQ(seq.DroppedEventCount(), 1);
    ASSERT_EQ(seq.CountQueuedEvents(), RTSequencer::kPoolSize);
    std::vector<const rt_event*> seen;
    for (int i = 0; i < RTSequencer::kPoolSize; i++)
    {
        const rt_event* e = seq.QueuedEventAt(i);
        EXPECT_NE(e->data1, 99);
        seen.push_back(e);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "a slot queued twice";

    const std::vector<Queued> all = Pull(UINT64_MAX - 1);
    ASSERT_EQ(all.size(), static_cast<size_t>(RTSequencer::kPoolSize));
    for (size_t i = 1; i < all.size(); i++)
        EXPECT_LE(all[i - 1].time, all[i].time);
    Add(5, 0x90, 0, 99);
    EXPECT_EQ(seq.CountQueuedEvents(), 1);
}

TEST_F(VSTSequencer, AllNotesOffInsertionOrder)
{
    // Notes 60 and 127 switched on by delivered note-ons on (port 2, ch 3);
    // a velocity-0 note-on counts as well.
    seq.AddEvent(0, true, Nothing, nullptr, 0x90, 3, 60, 0, 2);
    seq.AddEvent(0, true, Nothing, nullptr, 0x90, 3, 127, 90, 2);
    Pull(1);

    struct Case
    {
        const char* name;
        bool laterEvent;
        bool eventAtStop;       // an event queued at exactly the stop time
        std::vector<int> order; // data1 of the new events at time 100, queue order
    };
    const Case cases[] = {
        {"ahead of a later event", true, false, {127, 60, 64}},
        {"at the end", false, false, {64, 60, 127}},
        // The insertion point passes events at the stop time.
        {"after an event at the stop time, ahead of a later one", true, true, {127, 60, 64}},
        {"after an event at the stop time, at the end", false, true, {64, 60, 127}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        seq.Reset();
        seq.AddActiveNote(60, 3, 2);
        seq.AddActiveNote(127, 3, 2);
        Add(50, 0x90, 3, 1, 2);  // earlier, kept
        Add(150, 0x90, 3, 2, 2); // later on this channel and port: dropped
        if (c.laterEvent)
            Add(150, 0x90, 4, 3, 2); // later on another channel: kept
        if (c.eventAtStop)
            Add(100, 0x90, 3, 5, 2); // not later: kept
        seq.AllActiveNotesOffAndRemoveAllAfter(100, true, Nothing, nullptr, 3, 2);

        std::vector<Queued> expected = {{50, 0x90, 3, 1, 2}};
        if (c.eventAtStop)
            expected.push_back({100, 0x90, 3, 5, 2});
        for (int note : c.order)
            expected.push_back({100, static_cast<uint8_t>(note == 64 ? 0xB0 : 0x80), 3,
                                static_cast<uint8_t>(note), 2});
        if (c.laterEvent)
            expected.push_back({150, 0x90, 4, 3, 2});
        EXPECT_EQ(QueueOf(seq), expected);
        uint8_t notes[128];
        EXPECT_EQ(seq.GetActiveNotes(2, 3, false, notes), 0) << "flags cleared";
    }

    // Without an entry only the sustain-off goes out.
    seq.Reset();
    seq.AllActiveNotesOffAndRemoveAllAfter(10, false, Nothing, nullptr, 9, 7);
    EXPECT_EQ(QueueOf(seq), (std::vector<Queued>{{10, 0xB0, 9, 64, 7}}));
}

TEST_F(VSTSequencer, AddEventAndRemoveAllAfterDropsLaterSameChannelAndPort)
{
    Add(100, 0x90, 1, 1, 0);
    Add(300, 0x90, 1, 2, 0);             // later, same channel and port: dropped
    Add(300, 0x90, 2, 3, 0);             // other channel
    Add(300, 0x90, 1, 4, 5);             // other port
    Add(200, 0x90, 1, 5, 0);             // equal time: kept
    Add(UINT64_MAX - 10, 0x90, 7, 6, 9); // a negative stored time: dropped
    seq.AddEventAndRemoveAllAfter(200, true, Nothing, nullptr, 0x80, 1, 9, 0, 0);
    const std::vector<Queued> expected = {
        {100, 0x90, 1, 1, 0}, {200, 0x90, 1, 5, 0}, {200, 0x80, 1, 9, 0},
        {300, 0x90, 2, 3, 0}, {300, 0x90, 1, 4, 5},
    };
    EXPECT_EQ(QueueOf(seq), expected);
    EXPECT_EQ(seq.FindNextInvalidEvent(), 5)
        << "dropped slots are freed, the new event took slot 1";
}

TEST_F(VSTSequencer, RemoveEventsAfterTimeKeepsEventsAtThatTime)
{
    Add(99, 0x90, 0, 1);
    Add(100, 0x90, 0, 2);
    Add(101, 0x90, 0, 3);
    seq.RemoveEventsAfterTime(100);
    EXPECT_EQ(QueueOf(seq), (std::vector<Queued>{{99, 0x90, 0, 1, 0}, {100, 0x90, 0, 2, 0}}));
    EXPECT_EQ(seq.FindNextInvalidEvent(), 2);
    seq.RemoveEventsAfter(0);
    EXPECT_EQ(seq.CountQueuedEvents(), 0);
}

TEST(RTSequencer, RemoveEventsAfterConvertsSamplesInMicrosecondMode)
{
    g_now = 4000000000;
    uint64_t clock = 0;
    auto seq = MicrosecondSequencer(&clock);
    ASSERT_NE(seq, nullptr);
    seq->AddEventWithTime(1000, false, Nothing, nullptr, 0x90, 0, 1, 1, 0);
    seq->AddEventWithTime(1001, false, Nothing, nullptr, 0x90, 0, 2, 1, 0);
    seq->RemoveEventsAfter(48); // 48 samples = 1000 us
    ASSERT_EQ(seq->CountQueuedEvents(), 1);
    EXPECT_EQ(seq->QueuedEventAt(0)->data1, 1);
}

TEST(RTSequencer, ActiveNotesTableAndDump)
{
    RTSequencer seq;
    seq.UseTimerCallback(false);
    EXPECT_STREQ(seq.DumpActiveNotes().String(), ("RTSequencer active notes:\n"));
    uint8_t notes[128] = {};
    EXPECT_EQ(seq.GetActiveNotes(0, 0, true, notes), 0);

    seq.AddActiveNote(64, 1, 0);
    seq.AddActiveNote(3, 1, 0);
    seq.AddActiveNote(128, 1, 0); // not a note
    seq.AddActiveNote(-1, 1, 0);
    seq.AddActiveNote(10, 2, 5);
    EXPECT_EQ(seq.GetActiveNotes(0, 1, false, notes), 2);
    EXPECT_EQ(seq.GetActiveNotes(0, 1, false, notes), 2) << "without clear the flags stay";
    EXPECT_EQ(notes[0], 3);
    EXPECT_EQ(notes[1], 64);
    EXPECT_STREQ(seq.DumpActiveNotes().String(), ("RTSequencer active notes:\n"
                                                  "  MIDI Port 0, Channel 1: 3 ,64 ,\n"
                                                  "  MIDI Port 5, Channel 2: 10 ,\n"));
    EXPECT_EQ(seq.GetActiveNotes(0, 1, true, notes), 2);
    EXPECT_EQ(seq.GetActiveNotes(0, 1, true, notes), 0);
    seq.ResetActiveNotes();
    EXPECT_STREQ(seq.DumpActiveNotes().String(), ("RTSequencer active notes:\n"
                                                  "  MIDI Port 0, Channel 1: none\n"
                                                  "  MIDI Port 5, Channel 2: none\n"));
}

TEST(RTSequencer, TimerWalkDeliversUpTo300MicrosecondsEarly)
{
    g_now = 5000000000;
    // The timer thread walks too, on the same clock: what is due is the same
    // for its walks and the test's.
    auto timed = FakeClockSequencer(true);
    ASSERT_NE(timed, nullptr);
    RTSequencer& seq = *timed;
    Delivered got;
    seq.AddEventWithTime(0, false, Record, &got, 0x90, 0, 1, 1, 0);
    seq.AddEventWithTime(300, true, Record, &got, 0x90, 0, 2, 1, 0);
    seq.AddEventWithTime(301, true, Record, &got, 0x90, 0, 3, 1, 0);
    seq.AddEventWithTime(2000, true, Record, &got, 0x90, 0, 4, 1, 0);
    seq.TimerCallback();
    ASSERT_EQ(got.events.size(), 2u);
    EXPECT_EQ(got.events[1].second, 2);
    EXPECT_EQ(seq.CountQueuedEvents(), 2);
    uint8_t notes[128];
    EXPECT_EQ(seq.GetActiveNotes(0, 0, false, notes), 2) << "timer-delivered note-ons count";
    EXPECT_EQ(seq.FindNextInvalidEvent(), 0) << "delivered slots are freed at once";

    g_now += 1;
    seq.TimerCallback();
    ASSERT_EQ(got.events.size(), 3u);
    EXPECT_EQ(got.events[2].second, 3);
}

namespace
{
// Schedules a follow-up ahead of itself while the walk holds the lock.
struct Chain
{
    RTSequencer* seq;
    std::vector<int> order;
};
void Chained(rt_event* event)
{
    Chain* chain = static_cast<Chain*>(event->user);
    chain->order.push_back(event->data1);
    if (event->data1 == 1)
        chain->seq->AddEventWithTime(0, true, Chained, chain, 0x90, 0, 2, 1, 0);
    if (event->data1 == 2)
        chain->seq->Reset();
}
} // namespace

TEST(RTSequencer, TimerCallbacksMayScheduleAndResetDuringTheWalk)
{
    g_now = 6000000000;
    auto timed = FakeClockSequencer(true);
    ASSERT_NE(timed, nullptr);
    RTSequencer& seq = *timed;
    Chain chain{&seq, {}};
    // Queued ahead of the clock, then made due at once: the timer thread
    // walks as well, and whichever walk comes first sees all of them.
    seq.AddEventWithTime(1000, false, Chained, &chain, 0x90, 0, 1, 1, 0);
    seq.AddEventWithTime(1010, false, Chained, &chain, 0x90, 0, 3, 1, 0);
    seq.AddEventWithTime(6000, false, Chained, &chain, 0x90, 0, 4, 1, 0);
    g_now += 1000;
    seq.TimerCallback();
    // 1 queues 2 ahead of 3; 2 resets the pool, so 3 and 4 are gone.
    EXPECT_EQ(chain.order, (std::vector<int>{1, 2}));
    EXPECT_EQ(seq.CountQueuedEvents(), 0);
    EXPECT_EQ(seq.FindNextInvalidEvent(), 0);

    // A due head without callback empties the pool.
    seq.AddEventWithTime(1000, false, nullptr, nullptr, 0x90, 0, 5, 1, 0);
    seq.AddEventWithTime(10000, false, Chained, &chain, 0x90, 0, 6, 1, 0);
    g_now += 1000;
    seq.TimerCallback();
    EXPECT_EQ(seq.CountQueuedEvents(), 0);

    // A disabled timer delivers nothing.
    seq.UseTimerCallback(false);
    seq.AddEventWithTime(0, false, Chained, &chain, 0x90, 0, 7, 1, 0);
    seq.TimerCallback();
    EXPECT_EQ(seq.CountQueuedEvents(), 1);
}

TEST(RTSequencer, TimerThreadFollowsModeAndStopsOnlyItsOwn)
{
    RTSequencer a;
    RTSequencer b;
    EXPECT_TRUE(a.HasTimerThread());
    a.SetVSTMode(true);
    EXPECT_FALSE(a.HasTimerThread());
    EXPECT_TRUE(a.VSTMode());

    // b's thread still delivers after a stopped its own.
    std::atomic<int> delivered{0};
    struct Count
    {
        static void Hit(rt_event* e) { static_cast<std::atomic<int>*>(e->user)->fetch_add(1); }
    };
    b.AddEventWithTime(0, false, Count::Hit, &delivered, 0x90, 0, 1, 1, 0);
    EXPECT_TRUE(cantivo_test::WaitUntil([&] { return delivered.load() == 1; }));

    a.SetVSTMode(false);
    EXPECT_TRUE(a.HasTimerThread());
    a.AddEventWithTime(0, false, Count::Hit, &delivered, 0x90, 0, 1, 1, 0);
    EXPECT_TRUE(cantivo_test::WaitUntil([&] { return delivered.load() == 2; }));
    a.UseTimerCallback(false);
    EXPECT_FALSE(a.HasTimerThread());
}

TEST_F(VSTSequencer, HeldLockIsOnlyTriedByPullAndAudioThreadCallers)
{
    Add(10, 0x90, 0, 1);
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder(
        [&]
        {
            seq.Locker()->lock();
            held = true;
            while (!release.load())
                std::this_thread::yield();
            seq.Locker()->unlock();
        });
    while (!held.load())
        std::this_thread::yield();

    rt_event sentinel{};
    out.AddItem(&sentinel);
    const bool finished = cantivo_test::FinishesWithin(
        [&]
        {
            seq.GetCurrentEventsAndRemove(0, 100, &out);
            RTSequencer::NoWaitScope noWait;
            seq.AddEvent(20, true, Nothing, nullptr, 0x90, 0, 2, 1, 0);
            seq.AllActiveNotesOffAndRemoveAllAfter(20, true, Nothing, nullptr, 0, 0);
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(finished) << "an audio-thread call waited for the lock";
    ASSERT_EQ(out.CountItems(), 1);
    EXPECT_EQ(out.ItemAt(0), &sentinel) << "a skipped pull leaves its list untouched";
    EXPECT_EQ(seq.SkippedLockCount(), 3);
    release = true;
    holder.join();

    // The due event waited for the next pull.
    const std::vector<Queued> next = Pull(100);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].data1, 1);
}

TEST(RTSequencer, WrappedAndExtremeTimesStayDefined)
{
    // Under UBSan these would trip on signed overflow if computed naively.
    const uint64_t extremes[] = {
        0, 1, INT64_MAX, static_cast<uint64_t>(INT64_MAX) + 1, UINT64_MAX, UINT64_MAX - 47};
    for (bool vst : {false, true})
    {
        for (uint64_t t : extremes)
        {
            SCOPED_TRACE(::testing::Message() << "vst " << vst << " t " << t);
            g_now = INT64_MAX - 5;
            uint64_t clock = UINT64_MAX - 3;
            int32_t rate = 192000;
            auto made = MicrosecondSequencer(&clock);
            ASSERT_NE(made, nullptr);
            RTSequencer& seq = *made;
            seq.SetSampleRate(&rate);
            if (vst)
                seq.SetVSTMode(true);
            for (bool absolute : {false, true})
            {
                seq.AddEvent(t, absolute, Nothing, nullptr, 0x90, 0, 1, 1, 0);
                seq.AddEventWithTime(t, absolute, Nothing, nullptr, 0x90, 0, 1, 1, 0);
                seq.AddEventAndRemoveAllAfter(t, absolute, Nothing, nullptr, 0x90, 0, 1, 1, 0);
                seq.AllActiveNotesOffAndRemoveAllAfter(t, absolute, Nothing, nullptr, 0, 0);
            }
            seq.RemoveEventsAfter(t);
            TList<rt_event*> out;
            seq.GetCurrentEventsAndRemove(0, t, &out);
            for (rt_event* e : out)
                EXPECT_NE(e->status, 0);
            seq.ReleaseEvents(&out);
            // Whatever stayed queued is still in time order.
            for (int i = 1; i < seq.CountQueuedEvents(); i++)
                EXPECT_LE(seq.QueuedEventAt(i - 1)->time, seq.QueuedEventAt(i)->time);
        }
    }
}
