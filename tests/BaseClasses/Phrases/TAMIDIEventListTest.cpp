#include "TAMIDIEventList.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "rnd_context.h"

namespace
{

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kCC = 0xB0;
const NoteExtraInfo kPlain(NoteOnOffEvent::kNoExtraInfo);

struct Ev
{
    int time;
    uint8_t status;
    uint8_t data1;
};

std::vector<Ev> Events(const TAMIDIEventList& list)
{
    std::vector<Ev> out;
    for (int i = 0; i < list.CountEvents(); i++)
        out.push_back({list.EventAt(i)->time, list.EventAt(i)->status, list.EventAt(i)->data1});
    return out;
}

void Add(TAMIDIEventList& list, int time, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0)
{
    ASSERT_EQ(list.AddEvent(time, 0, status, data2, data1, kPlain, 0), 0);
}

bool IsSortedByTime(const TAMIDIEventList& list)
{
    for (int i = 1; i < list.CountEvents(); i++)
    {
        if (list.EventAt(i - 1)->time > list.EventAt(i)->time)
            return false;
    }
    return true;
}

// Events at 0, 256, 256 (control change, note-on) and 512.
void AddEventsAtTicks(TAMIDIEventList& list)
{
    Add(list, 0, kCC, 1);
    Add(list, 256, kCC, 2);
    Add(list, 256, kNoteOn, 60);
    Add(list, 512, kCC, 3);
}

} // namespace

TEST(EventList, NewListHasRoomAndDefaults)
{
    TAMIDIEventList list;
    EXPECT_EQ(list.CountEvents(), 0);
    EXPECT_EQ(list.Capacity(), 1024);
    EXPECT_EQ(list.PendingNote(0), -1);
    EXPECT_EQ(list.PendingNote(127), -1);
    ASSERT_EQ(list.AddEvent(10, 96, kNoteOn, 100, 60, NoteExtraInfo(2, 1, 3, -1), 7), 0);
    const NoteOnOffEvent* e = list.EventAt(0);
    EXPECT_EQ(e->status, kNoteOn);
    EXPECT_EQ(e->spare, 0);
    EXPECT_EQ(e->data1, 60);
    EXPECT_EQ(e->data2, 100);
    EXPECT_EQ(e->time, 10);
    EXPECT_EQ(e->length, 96);
    EXPECT_EQ(e->sampleTime, 0u);
    EXPECT_EQ(e->endSample, 0u);
    EXPECT_EQ(e->trackID, 7);
    EXPECT_EQ(e->extra, NoteExtraInfo(2, 1, 3, -1));
    // A negative length widens with its sign.
    ASSERT_EQ(list.AddEvent(20, -5, kCC, 0, 0, kPlain, 0), 0);
    EXPECT_EQ(list.EventAt(1)->length, -5);
    EXPECT_EQ(list.EventAt(1)->extra.noteClass, 100);
}

TEST(EventList, NoteOffAtLastTickIsAppended)
{
    TAMIDIEventList list;
    Add(list, 256, kNoteOn, 60);
    Add(list, 256, kNoteOff, 60);
    const auto events = Events(list);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].status, kNoteOn);
    EXPECT_EQ(events[1].status, kNoteOff);
}

// Where new events land among those at 0, 256, 256 and 512: a note-off
// (status 1 counts as one) before the events at its tick, other events
// after them, and events earlier than all at the front.
TEST(EventList, NewEventsLandByTheirKind)
{
    using Event = std::tuple<int, int, int>; // time, status, data1
    struct Case
    {
        const char* what;
        std::vector<Event> added;
        std::vector<Event> expected;
    };
    const Case cases[] = {
        {"a note-off goes before the events at its tick",
         {{256, kNoteOff, 60}},
         {{0, kCC, 1}, {256, kNoteOff, 60}, {256, kCC, 2}, {256, kNoteOn, 60}, {512, kCC, 3}}},
        {"status 1 counts as note-off",
         {{256, 1, 60}},
         {{0, kCC, 1}, {256, 1, 60}, {256, kCC, 2}, {256, kNoteOn, 60}, {512, kCC, 3}}},
        {"other events go after the events at their tick",
         {{256, kCC, 9}, {256, kNoteOn, 61}},
         {{0, kCC, 1},
          {256, kCC, 2},
          {256, kNoteOn, 60},
          {256, kCC, 9},
          {256, kNoteOn, 61},
          {512, kCC, 3}}},
        {"earlier than all goes to the front",
         {{-10, kCC, 9}, {-10, kNoteOff, 60}},
         {{-10, kNoteOff, 60},
          {-10, kCC, 9},
          {0, kCC, 1},
          {256, kCC, 2},
          {256, kNoteOn, 60},
          {512, kCC, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TAMIDIEventList list;
        AddEventsAtTicks(list);
        for (const auto& [time, status, data1] : c.added)
            Add(list, time, static_cast<uint8_t>(status), static_cast<uint8_t>(data1));
        std::vector<Event> events;
        for (const Ev& e : Events(list))
            events.emplace_back(e.time, e.status, e.data1);
        EXPECT_EQ(events, c.expected);
    }
}

// The insertion rule as a property over random insertions: the list stays in
// time order, events already in it keep their relative order, and each new
// event lands after every event at or before its tick, except that a note-off
// that does not land at the end goes before the events already at its tick.
TEST(EventList, InsertionOrderPropertyOverRandomInsertions)
{
    rnd_context rnd;
    rnd.s0 = 0x1234567;
    rnd.s1 = 0x89ABCDEF;
    for (int round = 0; round < 20; round++)
    {
        TAMIDIEventList list;
        std::vector<int> ids; // per slot, the insertion number kept in trackID
        for (int n = 0; n < 300; n++)
        {
            const int time = rnd.GetRandomValueBetween(0, 16) * 64;
            const int kind = rnd.GetRandomValueBetween(0, 4);
            const uint8_t status = kind == 0 ? kNoteOff : kind == 1 ? 1 : kind == 2 ? kNoteOn : kCC;
            const bool appends =
                list.CountEvents() == 0 || list.EventAt(list.CountEvents() - 1)->time <= time;
            ASSERT_EQ(list.AddEvent(time, 0, status, 0, 0, kPlain, n), 0);
            ASSERT_TRUE(IsSortedByTime(list));
            int at = -1;
            std::vector<int> before;
            for (int i = 0; i < list.CountEvents(); i++)
            {
                if (list.EventAt(i)->trackID == n)
                    at = i;
                else
                    before.push_back(list.EventAt(i)->trackID);
            }
            ASSERT_EQ(before, ids) << "existing events were reordered";
            ASSERT_GE(at, 0);
            const bool noteOff = status == kNoteOff || status == 1;
            for (int i = 0; i < list.CountEvents(); i++)
            {
                const int t = list.EventAt(i)->time;
                if (i < at)
                {
                    if (noteOff && !appends)
                    {
                        ASSERT_LT(t, time);
                    }
                    else
                    {
                        ASSERT_LE(t, time);
                    }
                }
                else if (i > at)
                {
                    ASSERT_GE(t, time);
                    if (!(noteOff && !appends))
                    {
                        ASSERT_GT(t, time);
                    }
                }
            }
            ids.insert(ids.begin() + at, n);
        }
    }
}

namespace
{

// The insertion rule written out step by step, as a linear scan back from
// the end: the reference the list's binary search must agree with.
struct RefEvent
{
    int64_t key; // ticks, or sample times (all below 2^63 here)
    uint8_t status;
    int id;
};

void ReferenceInsert(std::vector<RefEvent>& events, RefEvent event)
{
    if (events.empty() || events.back().key <= event.key)
    {
        events.push_back(event);
        return;
    }
    int i = static_cast<int>(events.size()) - 1;
    while (i >= 0 && events[i].key > event.key)
        i--;
    if (i >= 0 && events[i].key == event.key && (event.status == kNoteOff || event.status == 1))
    {
        while (i >= 0 && events[i].key == event.key)
            i--;
    }
    events.insert(events.begin() + (i + 1), event);
}

} // namespace

// Random adds, in ticks and in samples, few distinct times so that runs of
// equal times are common, mostly in order as renderers add: the list matches
// the reference event for event.
TEST(EventList, InsertionMatchesTheLinearScanReference)
{
    std::mt19937 random(7);
    const uint8_t statuses[] = {kNoteOff, 1, kNoteOn, 0, kCC, 0xE0};
    for (bool samples : {false, true})
    {
        for (int round = 0; round < 40; round++)
        {
            SCOPED_TRACE(round);
            TAMIDIEventList list;
            std::vector<RefEvent> reference;
            const int distinct = 1 + static_cast<int>(random() % 40);
            int last = 0;
            for (int n = 0; n < 400; n++)
            {
                int time = static_cast<int>(random() % distinct) * 32 - 64;
                if (random() % 3 == 0)
                    time = last + static_cast<int>(random() % 3) * 32; // in order
                last = time;
                const uint8_t status = statuses[random() % std::size(statuses)];
                if (samples)
                {
                    const uint64_t key = static_cast<uint64_t>(time + 64);
                    ASSERT_EQ(list.AddEventWithTime(key, 0, status, 0, 0, 0, kPlain, n), 0);
                    ReferenceInsert(reference, {static_cast<int64_t>(key), status, n});
                }
                else
                {
                    ASSERT_EQ(list.AddEvent(time, 0, status, 0, 0, kPlain, n), 0);
                    ReferenceInsert(reference, {time, status, n});
                }
            }
            ASSERT_EQ(list.CountEvents(), static_cast<int>(reference.size()));
            for (int i = 0; i < list.CountEvents(); i++)
                ASSERT_EQ(list.EventAt(i)->trackID, reference[i].id) << "at " << i;
        }
    }
}

// Signed ticks compare as signed, sample times as unsigned.
TEST(EventList, NegativeTicksSortBeforeZero)
{
    TAMIDIEventList list;
    Add(list, 0, kCC, 1);
    Add(list, 100, kCC, 2);
    Add(list, -5, kCC, 3);
    Add(list, -5, kNoteOff, 4);
    EXPECT_EQ(Events(list)[0].data1, 4);
    EXPECT_EQ(Events(list)[1].data1, 3);
    EXPECT_EQ(Events(list)[2].data1, 1);
    TAMIDIEventList samples;
    ASSERT_EQ(samples.AddEventWithTime(0x8000000000000000ull, 0, kCC, 0, 1, 0, kPlain, 0), 0);
    ASSERT_EQ(samples.AddEventWithTime(5, 0, kCC, 0, 2, 0, kPlain, 0), 0);
    EXPECT_EQ(samples.EventAt(0)->data1, 2);
}

TEST(EventList, ReserveMakesRoomThatAddsDoNotOutgrow)
{
    TAMIDIEventList list;
    EXPECT_EQ(list.Reserve(100), 0); // within the first 1024: nothing changes
    EXPECT_EQ(list.Capacity(), 1024);
    Add(list, 0, kCC, 1);
    ASSERT_EQ(list.Reserve(5000), 0);
    EXPECT_GE(list.Capacity(), 5000);
    const int capacity = list.Capacity();
    for (int i = 1; i < 5000; i++)
        Add(list, (i * 37) % 2000, i % 3 == 0 ? kNoteOff : kCC, static_cast<uint8_t>(i & 0x7F));
    EXPECT_EQ(list.CountEvents(), 5000);
    EXPECT_EQ(list.Capacity(), capacity);
    EXPECT_TRUE(IsSortedByTime(list));
    // The events already in the list survive the move to the larger room.
    TAMIDIEventList kept;
    Add(kept, 10, kCC, 7);
    Add(kept, 20, kNoteOn, 60);
    ASSERT_EQ(kept.Reserve(3000), 0);
    ASSERT_EQ(kept.CountEvents(), 2);
    EXPECT_EQ(kept.EventAt(0)->data1, 7);
    EXPECT_EQ(kept.EventAt(1)->time, 20);
}

TEST(EventList, GrowsPastTheFirstThousandKeepingOrder)
{
    TAMIDIEventList list;
    for (int i = 0; i < 1024; i++)
        Add(list, i * 2, kCC, static_cast<uint8_t>(i & 0x7F));
    EXPECT_EQ(list.Capacity(), 1024);
    Add(list, 1, kCC, 99);
    EXPECT_EQ(list.CountEvents(), 1025);
    EXPECT_GT(list.Capacity(), 1024);
    EXPECT_TRUE(IsSortedByTime(list));
    EXPECT_EQ(list.EventAt(1)->data1, 99);
    EXPECT_EQ(list.EventAt(1024)->time, 2046);
    // Clearing keeps the storage.
    const int capacity = list.Capacity();
    list.Clear();
    EXPECT_EQ(list.CountEvents(), 0);
    EXPECT_EQ(list.Capacity(), capacity);
}

TEST(EventList, RemoveEventBounds)
{
    TAMIDIEventList list;
    Add(list, 0, kCC, 1);
    Add(list, 10, kCC, 2);
    Add(list, 20, kCC, 3);
    list.RemoveEvent(-1);
    list.RemoveEvent(3);
    EXPECT_EQ(list.CountEvents(), 3);
    list.RemoveEvent(2);
    ASSERT_EQ(list.CountEvents(), 2);
    EXPECT_EQ(list.EventAt(1)->data1, 2);
    list.RemoveEvent(0);
    ASSERT_EQ(list.CountEvents(), 1);
    EXPECT_EQ(list.EventAt(0)->data1, 2);
}

TEST(EventList, RemoveCCEvents)
{
    TAMIDIEventList list;
    Add(list, 0, kCC, 7);
    Add(list, 10, kCC, 10);
    Add(list, 100, 0xE0, 0, 64);
    Add(list, 100, kCC, 7);
    Add(list, 200, 0xD0, 5);
    Add(list, 255, kCC, 7);
    Add(list, 256, kCC, 7);
    Add(list, 300, 0xA0, 0, 9);
    list.RemoveCCEvents(7, 0, 255);
    auto events = Events(list);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].data1, 10);
    EXPECT_EQ(events[1].status, 0xE0);
    EXPECT_EQ(events[2].status, 0xD0);
    EXPECT_EQ(events[3].time, 256);
    EXPECT_EQ(events[4].status, 0xA0);

    // Pseudo controllers without a MIDI message match nothing.
    for (int controller : {129, 130, 133, 248, 254, 255})
    {
        list.RemoveCCEvents(static_cast<midicc>(controller), -1000, 1000);
        EXPECT_EQ(list.CountEvents(), 5);
    }
    list.RemoveCCEvents(kCCPitchBend, 100, 100);
    list.RemoveCCEvents(kCCChannelAftertouch, 0, 1000);
    list.RemoveCCEvents(kCCKeyPressure, 0, 299);
    events = Events(list);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].status, 0xA0);
    // An empty or inverted range removes nothing.
    list.RemoveCCEvents(7, 300, 200);
    EXPECT_EQ(list.CountEvents(), 3);
}

TEST(EventList, SortEventsByTimeThenStatus)
{
    TAMIDIEventList list;
    // AddEventWithTime keeps sample order; ticks stay 0, so patch the ticks
    // in place to build an unordered list as an importer might.
    Add(list, 0, kNoteOn);
    Add(list, 0, kNoteOff);
    Add(list, 0, kCC);
    list.EventAt(0)->time = 256;
    list.EventAt(1)->time = 256;
    list.SortEvents();
    const auto events = Events(list);
    EXPECT_EQ(events[0].time, 0);
    EXPECT_EQ(events[0].status, kCC);
    EXPECT_EQ(events[1].status, kNoteOff);
    EXPECT_EQ(events[2].status, kNoteOn);
}

TEST(EventList, SampleTimedListsAndOffsets)
{
    TAMIDIEventList list;
    ASSERT_EQ(list.AddEventWithTime(0x100000000ull, 5, kNoteOn, 90, 60, 3, kPlain, 1), 0);
    ASSERT_EQ(list.AddEventWithTime(100, 0, kCC, 0, 7, 0, kPlain, 1), 0);
    ASSERT_EQ(list.AddEventWithTime(100, 0, kNoteOff, 0, 60, 0, kPlain, 1), 0);
    ASSERT_EQ(list.CountEvents(), 3);
    EXPECT_EQ(list.EventAt(0)->status, kNoteOff);
    EXPECT_EQ(list.EventAt(1)->status, kCC);
    const NoteOnOffEvent* last = list.EventAt(2);
    EXPECT_EQ(last->sampleTime, 0x100000000ull);
    EXPECT_EQ(last->length, 5);
    EXPECT_EQ(last->spare, 3);
    EXPECT_EQ(last->time, 0);

    list.RemoveEventsAfter(100);
    ASSERT_EQ(list.CountEvents(), 2);
    EXPECT_EQ(list.EventAt(1)->status, kCC);

    list.AddBeatOffset(256);
    EXPECT_EQ(list.EventAt(0)->time, 256);
    EXPECT_EQ(list.EventAt(0)->sampleTime, 100u);
}

TEST(EventListLock, ReservedToAnotherThreadDropsChanges)
{
    TAMIDIEventList list;
    Add(list, 0, kCC, 1);
    std::atomic<bool> reserved{false};
    std::atomic<bool> done{false};
    std::atomic<int> ownAdd{-2};
    std::thread other(
        [&]
        {
            list.Locker()->AllowLockingForOneThread(PThread::FindCurrent());
            reserved = true;
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The reserved thread itself still works on the list.
            ownAdd = list.AddEvent(5, 0, kCC, 0, 2, kPlain, 0);
        });
    while (!reserved)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(list.Lock());
    EXPECT_FALSE(list.TryLock());
    EXPECT_EQ(list.Reserve(4096), -1);
    EXPECT_EQ(list.Capacity(), 1024);
    EXPECT_EQ(list.AddEvent(10, 0, kCC, 0, 3, kPlain, 0), -1);
    EXPECT_EQ(list.AddEventWithTime(10, 0, kCC, 0, 3, 0, kPlain, 0), -1);
    EXPECT_EQ(list.CountEvents(), 1);
    list.Clear();
    list.RemoveEvent(0);
    list.AddBeatOffset(100);
    list.SortEvents();
    list.RemoveEventsAfter(0);
    ASSERT_EQ(list.CountEvents(), 1);
    EXPECT_EQ(list.EventAt(0)->time, 0);
    done = true;
    other.join();
    EXPECT_EQ(ownAdd.load(), 0);
    EXPECT_EQ(list.CountEvents(), 2);
    list.Locker()->AllowLockingForOneThread(0);
    EXPECT_TRUE(list.Lock());
    list.Unlock();
}

TEST(EventListLock, TryLockNeverWaits)
{
    TAMIDIEventList list;
    ASSERT_TRUE(list.TryLock());
    // The holder may try again: it is re-entrant like Lock.
    ASSERT_TRUE(list.TryLock());
    EXPECT_TRUE(list.Lock());
    bool otherGot = true;
    std::thread([&] { otherGot = list.TryLock(); }).join();
    EXPECT_FALSE(otherGot);
    list.Unlock();
    list.Unlock();
    std::thread([&] { otherGot = list.TryLock(); }).join();
    EXPECT_FALSE(otherGot) << "still held once";
    list.Unlock();
    std::thread(
        [&]
        {
            otherGot = list.TryLock();
            if (otherGot)
                list.Unlock();
        })
        .join();
    EXPECT_TRUE(otherGot);
}

// While the caller holds the list's lock, its adds go in without locking
// again, and a writer on another thread waits until the lock is released.
TEST(EventListLock, HolderAddsWhileAnotherWriterWaits)
{
    TAMIDIEventList list;
    ASSERT_TRUE(list.Lock());
    std::atomic<bool> started{false};
    std::atomic<int> otherResult{-2};
    std::thread other(
        [&]
        {
            started = true;
            otherResult = list.AddEvent(50, 0, kCC, 0, 99, kPlain, 1);
        });
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 100; i++)
        Add(list, i, kCC, static_cast<uint8_t>(i));
    Add(list, 10, kNoteOff, 100); // out of order, still under the held lock
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(otherResult.load(), -2) << "the other writer got in while the lock was held";
    EXPECT_EQ(list.CountEvents(), 101);
    EXPECT_EQ(list.EventAt(10)->data1, 100);
    list.Unlock();
    other.join();
    EXPECT_EQ(otherResult.load(), 0);
    ASSERT_EQ(list.CountEvents(), 102);
    EXPECT_EQ(list.EventAt(52)->data1, 99);
    EXPECT_TRUE(IsSortedByTime(list));
}

// Writers add in time order of their own while a reader holds the lock for
// whole passes, as the MIDI-only player does: every pass sees a sorted list
// and nothing is lost.
TEST(EventListLock, WritersAndWholeListReader)
{
    TAMIDIEventList list;
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 2000;
    std::atomic<bool> stop{false};
    std::atomic<int> badPasses{0};
    std::atomic<int> passes{0};
    std::thread reader(
        [&]
        {
            while (!stop)
            {
                if (!list.Lock())
                    continue;
                // Re-entrant: the holder may lock again.
                EXPECT_TRUE(list.Lock());
                if (!IsSortedByTime(list))
                    badPasses++;
                list.Unlock();
                list.Unlock();
                passes++;
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; w++)
    {
        writers.emplace_back(
            [&list, w]
            {
                std::mt19937 random(static_cast<unsigned>(w));
                for (int i = 0; i < kPerWriter; i++)
                {
                    const int time = static_cast<int>(random() % 4096);
                    const uint8_t status = (random() & 1) != 0 ? kNoteOff : kNoteOn;
                    EXPECT_EQ(list.AddEvent(time, 0, status, 0, 0, kPlain, w), 0);
                }
            });
    }
    for (std::thread& writer : writers)
        writer.join();
    stop = true;
    reader.join();
    EXPECT_EQ(badPasses.load(), 0);
    EXPECT_GT(passes.load(), 0);
    EXPECT_EQ(list.CountEvents(), kWriters * kPerWriter);
    EXPECT_TRUE(IsSortedByTime(list));
}

// The destructor reserves the lock to its thread and waits for a holder to
// let go; meanwhile the holder's own writes are refused.
TEST(EventListLock, DestructorWaitsForTheHolder)
{
    auto* list = new TAMIDIEventList;
    std::atomic<bool> held{false};
    std::atomic<bool> destroyed{false};
    ASSERT_TRUE(list->Lock());
    std::thread destroyer(
        [&]
        {
            while (!held)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            delete list;
            destroyed = true;
        });
    held = true;
    while (list->Locker()->AllowedThread() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed.load());
    EXPECT_EQ(list->AddEvent(0, 0, kCC, 0, 0, kPlain, 0), -1);
    EXPECT_EQ(list->CountEvents(), 0);
    list->Unlock();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace
{

long VirtualMemoryBytes()
{
    long pages = 0;
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return -1;
    if (std::fscanf(file, "%ld", &pages) != 1)
        pages = -1;
    std::fclose(file);
    return pages < 0 ? -1 : pages * sysconf(_SC_PAGESIZE);
}

// In a child process with little address space left: an add that cannot
// grow the storage is refused, and the list stays whole and usable.
[[noreturn]] void FillUntilAllocationFails()
{
    TAMIDIEventList list;
    const long used = VirtualMemoryBytes();
    if (used <= 0)
        std::_Exit(2);
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(used) + (96L << 20);
    limit.rlim_max = RLIM_INFINITY;
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(3);
    int added = 0;
    while (list.AddEvent(added, 0, kCC, 0, 7, kPlain, 0) == 0)
    {
        added++;
        if (added > (1 << 26))
            std::_Exit(4);
    }
    if (list.CountEvents() != added || !IsSortedByTime(list) ||
        list.EventAt(added - 1)->time != added - 1)
        std::_Exit(5);
    // A reservation that cannot be had is refused and keeps the events.
    const int capacity = list.Capacity();
    if (list.Reserve(capacity * 4) != -1 || list.Capacity() != capacity ||
        list.CountEvents() != added || list.EventAt(added - 1)->time != added - 1)
        std::_Exit(7);
    list.Clear();
    if (list.AddEvent(0, 0, kCC, 0, 7, kPlain, 0) != 0 || list.CountEvents() != 1)
        std::_Exit(6);
    std::_Exit(0);
}

} // namespace

TEST(EventListDeathTest, AllocationFailureDropsTheEvent)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FillUntilAllocationFails(), ::testing::ExitedWithCode(0), "");
}
#endif

namespace
{
struct Op
{
    int time;
    uint8_t status;
    uint8_t data1;
    bool removeCC; // a RemoveCCEvents of controller data1 at time instead of an add
};

void Apply(TAMIDIEventList& list, const Op& op)
{
    if (op.removeCC)
        list.RemoveCCEvents(op.data1, op.time, op.time + 8);
    else
        list.AddEvent(op.time, op.time % 7, op.status, static_cast<uint8_t>(op.time & 0x7F),
                      op.data1, NoteExtraInfo(2, 1, static_cast<signed char>(op.data1), 0), 3);
}

bool SameBytes(const TAMIDIEventList& a, const TAMIDIEventList& b)
{
    if (a.CountEvents() != b.CountEvents())
        return false;
    return a.CountEvents() == 0 || std::memcmp(a.EventAt(0), b.EventAt(0),
                                               sizeof(NoteOnOffEvent) *
                                                   static_cast<size_t>(a.CountEvents())) == 0;
}
} // namespace

TEST(EventList, UnorderedAddsEndWhereAddingEachInTurnPutsThem)
{
    // Events already there, then adds in any order: note-offs (both forms)
    // before the events of their time unless they land at the end, others
    // after; equal times; a removal between the adds; growth beyond the
    // capacity during the adds.
    struct Case
    {
        const char* name;
        int before;   // events added first, in the ordinary way
        int added;    // events added unordered
        int span;     // times drawn below this
        bool rising;  // the unordered adds in time order
        int removals; // RemoveCCEvents among the unordered adds
    };
    const Case cases[] = {
        {"nothing", 0, 0, 10, false, 0},
        {"into an empty list", 0, 300, 50, false, 0},
        {"behind events", 200, 300, 400, false, 0},
        {"few times, many equal", 50, 400, 6, false, 0},
        {"in time order", 100, 300, 1000, true, 0},
        {"with removals", 100, 300, 60, false, 5},
        {"growing past the capacity", 900, 2500, 3000, false, 2},
    };
    std::mt19937 random(11);
    const uint8_t statuses[] = {kNoteOn, kNoteOff, 1, 0, kCC};
    for (const Case& c : cases)
    {
        for (int round = 0; round < 10; round++)
        {
            SCOPED_TRACE(testing::Message() << c.name << " round " << round);
            auto draw = [&](int time)
            {
                return Op{time, statuses[random() % 5], static_cast<uint8_t>(random() % 4), false};
            };
            std::vector<Op> first;
            for (int i = 0; i < c.before; i++)
                first.push_back(draw(static_cast<int>(random() % c.span)));
            std::vector<Op> later;
            for (int i = 0; i < c.added; i++)
                later.push_back(draw(c.rising ? i * c.span / std::max(1, c.added)
                                              : static_cast<int>(random() % c.span)));
            for (int r = 0; r < c.removals && !later.empty(); r++)
            {
                Op removal = draw(static_cast<int>(random() % c.span));
                removal.removeCC = true;
                later.insert(later.begin() + static_cast<long>(random() % later.size()), removal);
            }

            TAMIDIEventList expected;
            TAMIDIEventList unordered;
            for (const Op& op : first)
            {
                Apply(expected, op);
                Apply(unordered, op);
            }
            ASSERT_TRUE(unordered.Lock());
            for (const Op& op : later)
                Apply(expected, op);
            unordered.BeginUnordered();
            for (const Op& op : later)
                Apply(unordered, op);
            unordered.EndUnordered();
            unordered.Unlock();
            EXPECT_TRUE(SameBytes(expected, unordered));
            EXPECT_TRUE(IsSortedByTime(unordered));
            // Afterwards adds are ordinary again.
            const Op after = draw(c.span / 2);
            Apply(expected, after);
            Apply(unordered, after);
            EXPECT_TRUE(SameBytes(expected, unordered));
        }
    }
}
