// The SoundFont roster's immediate events and its sample-accurate event
// queue. The roster is process-wide: each test uses channels 48..55 only and
// leaves the queue empty.
#include "SF2Roster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kControl = 0xB0;

// A queue that starts empty and is left empty.
class QueueScope
{
public:
    QueueScope() : roster(SF2Roster::Default()) { roster->ResetEvents(); }
    ~QueueScope()
    {
        roster->ResetEvents();
        for (int channel = 48; channel < 56; ++channel)
            roster->ControlChange(channel, 123, 0);
    }
    SF2Roster* roster;
};
} // namespace

TEST(SF2Roster, ImmediateEvents)
{
    QueueScope scope;
    SF2Roster* roster = scope.roster;
    roster->NoteOn(48, 60, 100);
    roster->NoteOn(48, 127, 1);
    roster->NoteOn(48, 0, 1);
    EXPECT_EQ(roster->CountNotesOn(48), 3);
    roster->NoteOn(48, 60, 0); // velocity 0 is a note-off
    roster->NoteOff(48, 0, 99);
    EXPECT_FALSE(roster->IsNoteOn(48, 60));
    EXPECT_TRUE(roster->IsNoteOn(48, 127));
    roster->ControlChange(48, 123, 0); // all notes off
    EXPECT_EQ(roster->CountNotesOn(48), 0);
    EXPECT_EQ(roster->ControllerValue(48, 123), 0);
    EXPECT_EQ(roster->ControllerValue(48, 7), -1);

    roster->ControlChange(49, 7, 90);
    roster->PitchBend(49, 20000);
    roster->ChannelAftertouch(49, 33);
    EXPECT_EQ(roster->ControllerValue(49, 7), 90);
    EXPECT_EQ(roster->PitchBendValue(49), 16383);
    EXPECT_EQ(roster->ChannelPressure(49), 33);
    roster->PitchBend(49, SF2Roster::kPitchBendCenter);

    // Channels from 64 up (and negative ones) and keys outside 0..127 are
    // ignored.
    for (int channel : {-1, 64, 255})
    {
        SCOPED_TRACE(channel);
        roster->NoteOn(channel, 60, 100);
        roster->ControlChange(channel, 7, 1);
        roster->PitchBend(channel, 0);
        roster->ChannelAftertouch(channel, 5);
        EXPECT_FALSE(roster->IsNoteOn(channel, 60));
        EXPECT_EQ(roster->ControllerValue(channel, 7), -1);
        EXPECT_EQ(roster->PitchBendValue(channel), SF2Roster::kPitchBendCenter);
        EXPECT_EQ(roster->ChannelPressure(channel), 0);
    }
    roster->NoteOn(50, 128, 100);
    roster->NoteOn(50, -1, 100);
    roster->ControlChange(50, 128, 5);
    EXPECT_EQ(roster->CountNotesOn(50), 0);
}

TEST(SF2Roster, QueuePlaysEventsInTimeOrderWithinTheirBlock)
{
    QueueScope scope;
    SF2Roster* roster = scope.roster;
    roster->ControlChange(51, 7, 0);
    roster->SetStartSample(1000);
    // Out of order; at sample 1100 a note-on then a note-off (FIFO: off
    // wins), at 1200 the reverse (on wins).
    roster->AddEvent(1200, kNoteOff, 51, 64, 0);
    roster->AddEvent(1100, kNoteOn, 51, 62, 90);
    roster->AddEvent(1100, kNoteOff, 51, 62, 0);
    roster->AddEvent(1200, kNoteOn, 51, 64, 90);
    roster->AddEvent(1300, kControl, 51, 7, 11);
    roster->AddEvent(900, kNoteOn, 51, 40, 90); // late: played at once
    EXPECT_EQ(roster->QueuedEvents(), 6);

    std::vector<float> out(2 * 256, 0.5f);
    roster->Process(out.data(), 100); // 1000..1099
    EXPECT_TRUE(roster->IsNoteOn(51, 40));
    EXPECT_FALSE(roster->IsNoteOn(51, 62));
    EXPECT_EQ(roster->QueuedEvents(), 5);
    EXPECT_EQ(roster->StartSample(), 1100u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(out[200], 0.5f); // nothing beyond the block is written

    roster->Process(out.data(), 200); // 1100..1299
    EXPECT_FALSE(roster->IsNoteOn(51, 62));
    EXPECT_TRUE(roster->IsNoteOn(51, 64));
    EXPECT_EQ(roster->ControllerValue(51, 7), 0);
    EXPECT_EQ(roster->QueuedEvents(), 1);
    roster->Process(nullptr, 1);
    EXPECT_EQ(roster->ControllerValue(51, 7), 11);
    EXPECT_EQ(roster->QueuedEvents(), 0);

    // The 32-bit sample clock wraps: an event just after the wrap is due in
    // the block that crosses it.
    roster->SetStartSample(0x1FFFFFFF0ull);
    EXPECT_EQ(roster->StartSample(), 0xFFFFFFF0u);
    roster->AddEvent(0x200000004ull, kNoteOn, 52, 1, 1);
    roster->AddEvent(0x200000020ull, kNoteOn, 52, 2, 1);
    roster->Process(out.data(), 32);
    EXPECT_TRUE(roster->IsNoteOn(52, 1));
    EXPECT_FALSE(roster->IsNoteOn(52, 2));
    EXPECT_EQ(roster->StartSample(), 0x10u);

    roster->ResetEvents();
    EXPECT_EQ(roster->QueuedEvents(), 0);
    roster->Process(out.data(), 0);
    roster->Process(out.data(), -5);
    EXPECT_EQ(roster->StartSample(), 0x10u);
}

TEST(SF2Roster, FullQueueDropsAndCounts)
{
    QueueScope scope;
    SF2Roster* roster = scope.roster;
    const uint64_t droppedBefore = roster->DroppedEvents();
    roster->SetStartSample(0);
    for (int i = 0; i < SF2Roster::kQueueSize + 3; ++i)
        roster->AddEvent(static_cast<uint64_t>(i), kNoteOn, 53, i % 128, 1);
    EXPECT_EQ(roster->QueuedEvents(), SF2Roster::kQueueSize);
    EXPECT_EQ(roster->DroppedEvents(), droppedBefore + 3);
    // Draining one block frees its slots for new events.
    roster->Process(nullptr, 10);
    EXPECT_EQ(roster->QueuedEvents(), SF2Roster::kQueueSize - 10);
    roster->AddEvent(5000, kNoteOff, 53, 0, 0);
    EXPECT_EQ(roster->DroppedEvents(), droppedBefore + 3);
}

TEST(SF2Roster, ConcurrentProducersAndOneConsumer)
{
    QueueScope scope;
    SF2Roster* roster = scope.roster;
    roster->SetStartSample(0);
    const uint64_t droppedBefore = roster->DroppedEvents();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back(
            [&, t]
            {
                while (!go.load())
                    std::this_thread::yield();
                // Each thread holds one key per pass: on at 2i, off at 2i + 1.
                for (int i = 0; i < kPerThread / 2; ++i)
                {
                    roster->AddEvent(static_cast<uint64_t>(2 * i), kNoteOn, 54 + t / 2, 10 + t, 1);
                    roster->AddEvent(static_cast<uint64_t>(2 * i + 1), kNoteOff, 54 + t / 2, 10 + t,
                                     0);
                }
            });
    go.store(true);
    // Process runs while they add; late events play at once.
    for (int block = 0; block < 50; ++block)
        roster->Process(nullptr, 4);
    for (std::thread& thread : producers)
        thread.join();
    roster->Process(nullptr, 1 << 20);
    EXPECT_EQ(roster->QueuedEvents(), 0);
    EXPECT_EQ(roster->DroppedEvents(), droppedBefore);
    EXPECT_EQ(roster->CountNotesOn(54) + roster->CountNotesOn(55), 0);
}
