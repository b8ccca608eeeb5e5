/*
 * Checks which subscribers a publisher calls, with what bits, and how its list behaves when
 * entries are replaced or removed, even from inside a callback. An entry joins a subscriber
 * pointer, an event mask and possibly an id to a callback; an event reaches it when the masks
 * overlap, and the callback gets only the common bits. Recorder() makes callbacks that append to a
 * log, so one comparison covers both the calls and their order.
 */
#include "Publisher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One call as a subscriber saw it.
struct Call
{
    std::string who;
    unsigned int bits;
    void* data;
    int value;
    // Lets EXPECT_EQ compare whole logs; operator<< below makes a mismatch readable.
    bool operator==(const Call& o) const
    {
        return who == o.who && bits == o.bits && data == o.data && value == o.value;
    }
};

std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << "{" << c.who << ", " << c.bits << ", " << c.data << ", " << c.value << "}";
}

// The callback keeps a bare pointer to the log, so the log must outlive the publisher. The tests
// declare it first, which matters most where destruction itself makes calls.
publisher_callback Recorder(std::vector<Call>* log, const std::string& who)
{
    return [log, who](Publisher*, unsigned int bits, void* data, int value) {
        log->push_back({who, bits, data, value});
    };
}

// Only the addresses matter: they are distinct keys for subscribers.
int tokens[4];
void* const kA = &tokens[0];
void* const kB = &tokens[1];
void* const kC = &tokens[2];

TEST(Publisher, MaskSelectsEventsAndPassesTheCommonBits)
{
    std::vector<Call> log;
    Publisher p;
    // Mask 0x6 is 2 | 4, so event 6 gives one call with both bits, while 8 & 6 is 0 and gives
    // none.
    p.Subscribe(kA, 0x6, Recorder(&log, "a"));
    int payload = 0;
    p.PublishEvent(2, 10);
    p.PublishEvent(4, &payload, 11);
    p.PublishEvent(6, 12);
    p.PublishEvent(8, 13);
    EXPECT_EQ(log, (std::vector<Call>{
                       {"a", 2, nullptr, 10}, {"a", 4, &payload, 11}, {"a", 6, nullptr, 12}}));
}

TEST(Publisher, SameSubscriberAndMaskReplacesTheCallback)
{
    std::vector<Call> log;
    Publisher p;
    p.Subscribe(kA, 0x1, Recorder(&log, "first"));
    p.Subscribe(kA, 0x1, Recorder(&log, "second"));
    EXPECT_EQ(p.CountSubscribers(), 1);
    // The same subscriber with another mask is a new entry, although 0x3 overlaps 0x1. Event 1
    // therefore reaches both.
    p.Subscribe(kA, 0x3, Recorder(&log, "wide"));
    EXPECT_EQ(p.CountSubscribers(), 2);
    p.PublishEvent(1, 0);
    EXPECT_EQ(log, (std::vector<Call>{{"second", 1, nullptr, 0}, {"wide", 1, nullptr, 0}}));

    // With ids, the id is part of what makes an entry the same.
    Publisher q;
    q.Subscribe(kA, 0x1, 5, Recorder(&log, "id5"));
    q.Subscribe(kA, 0x1, 6, Recorder(&log, "id6"));
    q.Subscribe(kA, 0x1, 5, Recorder(&log, "id5 again"));
    EXPECT_EQ(q.CountSubscribers(), 2);
}

TEST(Publisher, UnsubscribeOneOrAll)
{
    std::vector<Call> log;
    Publisher p;
    p.Subscribe(kA, 0x1, Recorder(&log, "a1"));
    p.Subscribe(kB, 0x1, Recorder(&log, "b"));
    p.Subscribe(kA, 0x2, Recorder(&log, "a2"));
    p.Subscribe(kC, 0x1, Recorder(&log, "c"));
    // Removes both entries of kA, whatever their masks.
    p.Unsubscribe(kA);
    // Event 3 below reaches the two that are left as 3 & 1 = 1.
    EXPECT_EQ(p.CountSubscribers(), 2);
    p.PublishEvent(3, 0);
    EXPECT_EQ(log, (std::vector<Call>{{"b", 1, nullptr, 0}, {"c", 1, nullptr, 0}}));
    // A null subscriber clears the whole list.
    p.Unsubscribe(nullptr);
    EXPECT_EQ(p.CountSubscribers(), 0);
}

TEST(Publisher, IdFormSelectsById)
{
    std::vector<Call> log;
    Publisher p;
    p.Subscribe(kA, 0x1, Recorder(&log, "any"));
    p.Subscribe(kB, 0x1, 5, Recorder(&log, "five"));
    // With an id, the event reaches entries holding that id and entries made without one, so id 7
    // is heard by "any" alone.
    p.PublishEvent(1, 5, nullptr, 1);
    p.PublishEvent(1, 7, nullptr, 2);
    p.PublishEvent(1, 3); // the forms without an id ignore entry ids
    EXPECT_EQ(log, (std::vector<Call>{{"any", 1, nullptr, 1},
                                      {"five", 1, nullptr, 1},
                                      {"any", 1, nullptr, 2},
                                      {"any", 1, nullptr, 3},
                                      {"five", 1, nullptr, 3}}));
}

TEST(Publisher, DestructionCallsOnlyTheGoingAwayListeners)
{
    std::vector<Call> log;
    {
        Publisher p;
        // This mask has every bit but 0x80000000, the one sent on destruction, so it stays silent.
        // The next mask has it, and 0x80000001 & 0x80000000 leaves just that bit.
        p.Subscribe(kA, 0x7FFFFFFF, Recorder(&log, "all low bits"));
        p.Subscribe(kB, 0x80000001, Recorder(&log, "going away"));
        p.Subscribe(kC, Publisher::kPublisherDeleted, 9, Recorder(&log, "with id"));
    }
    EXPECT_EQ(log, (std::vector<Call>{{"going away", 0x80000000u, nullptr, 0},
                                      {"with id", 0x80000000u, nullptr, 0}}));
}

// Entries added during a walk are reached in it; when entries are removed,
// the one that moves into the current position is passed over. A callback
// that removes or replaces its own entry keeps running on a live callable
// (its captured text is on the heap, so the address sanitizer would see a
// freed one).
TEST(Publisher, CallbacksMayChangeTheListDuringAWalk)
{
    std::vector<Call> log;
    Publisher p;
    const std::string longName = "removes itself, a name too long for inline storage";
    // Walk over A, B, C: A removes itself, B slides into position 0, and the walk goes on at
    // position 1, which is now C. B misses this event only.
    p.Subscribe(kA, 0x1,
                [&, longName](Publisher* publisher, unsigned int bits, void*, int)
                {
                    publisher->Unsubscribe(kA);
                    log.push_back({longName, bits, nullptr, 0});
                });
    p.Subscribe(kB, 0x1, Recorder(&log, "skipped once"));
    p.Subscribe(kC, 0x1,
                [&, longName](Publisher* publisher, unsigned int, void*, int)
                {
                    // Same subscriber and mask, so the entry is replaced where it stands. Its
                    // position has been reached already, so the replacement is first called by the
                    // next event, while the appended entry still lies ahead.
                    publisher->Subscribe(kC, 0x1, Recorder(&log, "replacement"));
                    publisher->Subscribe(&tokens[3], 0x1, Recorder(&log, "appended"));
                    log.push_back({"replaces " + longName, 1, nullptr, 0});
                });

    p.PublishEvent(1, 0);
    EXPECT_EQ(log, (std::vector<Call>{{longName, 1, nullptr, 0},
                                      {"replaces " + longName, 1, nullptr, 0},
                                      {"appended", 1, nullptr, 0}}));
    log.clear();
    p.PublishEvent(1, 0);
    EXPECT_EQ(log, (std::vector<Call>{{"skipped once", 1, nullptr, 0},
                                      {"replacement", 1, nullptr, 0},
                                      {"appended", 1, nullptr, 0}}));
}

TEST(Publisher, EmptyCallablesAreSkipped)
{
    std::vector<Call> log;
    Publisher p;
    // Comes before "b", so the walk has to pass over the empty callback and carry on.
    p.Subscribe(kA, 0x1, publisher_callback());
    p.Subscribe(kB, 0x1, Recorder(&log, "b"));
    p.PublishEvent(1, 4);
    EXPECT_EQ(log, (std::vector<Call>{{"b", 1, nullptr, 4}}));
}

} // namespace
