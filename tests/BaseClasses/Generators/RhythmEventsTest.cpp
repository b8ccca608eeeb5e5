// Rhythm event helpers: weighted placement on the beat grid, stress levels,
// lengths, searches over random ranks and the percentage count.
#include "RhythmEvents.h"
#include "TestSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

// Every element is a value-initialised pg_event, so a test that sets a few fields starts from the
// same state in all the others.
std::vector<pg_event> Events(int n)
{
    return std::vector<pg_event>(static_cast<size_t>(n), pg_event{});
}

std::vector<pg_event> At(const std::vector<int>& positions)
{
    std::vector<pg_event> events = Events(static_cast<int>(positions.size()));
    for (size_t i = 0; i < positions.size(); i++)
        events[i].position = positions[i];
    return events;
}

// Reads only the first n events, since placement may fill fewer than the vector holds; n must not
// exceed the vector's size.
std::vector<int> Positions(const std::vector<pg_event>& events, int n)
{
    std::vector<int> out;
    for (int i = 0; i < n; i++)
        out.push_back(events[static_cast<size_t>(i)].position);
    return out;
}

TEST(PlaceEvents, GridAndCountLimits)
{
    struct Case
    {
        int count;
        int length;
        int flags;
        int placed;
        // A grid of 1 makes the multiple check pass trivially, for cases that place nothing or put
        // everything at 0.
        int grid; // every position is a multiple of it
    };
    // 12 in four beats without flags: quarters, one per beat. 6 with 8ths
    // allowed (d = 1.5 lacks 16ths): eighth grid, all six. Under one beat
    // nothing is placed unless 32nds are allowed, and then all go to 0.
    const Case cases[] = {
        {12, 1024, 0x0, 4, 256}, {6, 1024, 0x101, 6, 128}, {2, 1024, 0x100, 2, 256},
        {5, 1024, 0x0, 4, 256},  {10, 1024, 0x3, 10, 64},  {20, 1024, 0x3, 16, 64},
        {20, 1024, 0x4, 20, 32}, {3, 200, 0x3, 0, 1},      {3, 200, 0x4, 3, 1},
        {3, 0, 0x7, 3, 1},       {2, -512, 0x3, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.length << " flags " << c.flags);
        // A fresh generator per case keeps each result independent of the order of the table.
        rnd_context rnd{0xABCDEF, 0x123456};
        std::vector<pg_event> events = Events(c.count);
        const int n =
            place_events(&rnd, c.count, events.data(), c.length, c.flags, Signature(4, 4));
        // Must stop the test on a mismatch, because n bounds the indexing below. With 20 wanted on
        // a grid of 64, 1024 / 64 = 16 slots cap the count; on a grid of 32 there are 32 slots and
        // all 20 fit.
        ASSERT_EQ(n, c.placed);
        for (int i = 0; i < n; i++)
        {
            const pg_event& e = events[static_cast<size_t>(i)];
            EXPECT_EQ(e.position % c.grid, 0);
            // Ten distinct positions in four beats must include off-beat ones, yet all carry -1:
            // placement does not grade stress, which is left to assign_stress_levels.
            EXPECT_EQ(e.stress, -1);
            EXPECT_EQ(e.repetition, 0);
            EXPECT_EQ(e.polyphony, 0);
            if (i > 0)
            {
                // Equal neighbours are allowed here because three events in 200 ticks all land on
                // 0.
                EXPECT_LE(events[static_cast<size_t>(i - 1)].position, e.position);
            }
            if (c.length < 256)
            {
                EXPECT_EQ(e.position, 0);
            }
        }
        // Fewer events than usable slots never share a position.
        if (c.length >= 256 && c.placed <= c.length / c.grid)
        {
            for (int i = 1; i < n; i++)
            {
                EXPECT_LT(events[static_cast<size_t>(i - 1)].position,
                          events[static_cast<size_t>(i)].position);
            }
        }
    }

    // Twelve events compete for four quarter slots, so every slot is taken and the exact positions
    // hold whatever the seed.
    rnd_context rnd{1, 2};
    std::vector<pg_event> events = Events(12);
    EXPECT_EQ(place_events(&rnd, 12, events.data(), 1024, 0, Signature(4, 4)), 4);
    EXPECT_EQ(Positions(events, 4), (std::vector<int>{0, 256, 512, 768}));
}

TEST(PlaceEvents, CountZeroTouchesNothingAndFirstFlagPinsTheStart)
{
    rnd_context rnd{5, 6};
    // 77 is a marker that would show a write to the buffer. The unchanged s0 likewise shows that a
    // count of zero must not advance the generator.
    std::vector<pg_event> events = At({77});
    EXPECT_EQ(place_events(&rnd, 0, events.data(), 1024, 0x100, Signature(4, 4)), 0);
    EXPECT_EQ(events[0].position, 77);
    EXPECT_EQ(rnd.s0, 5u);

    // One seed could put the first event on 0 by chance, so twenty are tried. The unsigned product
    // wraps modulo 2^64, which is well defined.
    for (uint64_t seed = 1; seed <= 20; seed++)
    {
        rnd_context r{seed * 0x9E3779B97F4A7C15ull, seed};
        std::vector<pg_event> two = Events(2);
        ASSERT_EQ(place_events(&r, 2, two.data(), 1024, 0x100, Signature(4, 4)), 2);
        EXPECT_EQ(two[0].position, 0);
        EXPECT_EQ(two[1].position % 256, 0);
        EXPECT_GT(two[1].position, 0);
    }
}

// Positions for fixed seeds against the reference's weighted placement.
TEST(PlaceEvents, MatchesTheReference)
{
    struct Case
    {
        int count;
        int length;
        int flags;
        int numerator;
    };
    // A quarter is 256 ticks, so 3072 in 3/4 is four bars and 1280 in 5/4 is one, while 4096 in
    // 12/4 ends partway through the second bar.
    const Case cases[] = {{3, 1024, 0x100, 4}, {6, 1024, 0x101, 4}, {9, 3072, 0x3, 3},
                          {14, 2048, 0x7, 4},  {5, 1280, 0x1, 5},   {40, 4096, 0x6, 12}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.length);
        // The first two numbers are the seed and must equal the rnd_context below; otherwise the
        // two sides draw different random sequences.
        const auto expected = cantivo_test::RunPython(
            "BaseClasses/Generators/data/rhythm_cores_ref.py",
            {"place", "4660", "22136", std::to_string(c.count), std::to_string(c.length),
             std::to_string(c.flags), std::to_string(c.numerator)});
        // Checked first, so that a script that fails to run is reported with its own output and
        // not as a wrong placement.
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        rnd_context rnd{4660, 22136};
        std::vector<pg_event> events = Events(c.count);
        const int n = place_events(&rnd, c.count, events.data(), c.length, c.flags,
                                   Signature(static_cast<uint8_t>(c.numerator), 4));
        // One position per line, as the script prints them. Comparing the whole text also catches
        // a difference in count.
        std::ostringstream got;
        for (int p : Positions(events, n))
            got << p << "\n";
        EXPECT_EQ(got.str(), expected.output);
    }
}

TEST(RhythmEvents, StressLevelsAndLengths)
{
    std::vector<pg_event> events = At({0, 128, 192, 256});
    assign_stress_levels(4, events.data(), 0, 3);
    EXPECT_EQ(
        (std::vector<int>{events[0].stress, events[1].stress, events[2].stress, events[3].stress}),
        (std::vector<int>{-1, -2, -3, -1}));
    assign_stress_levels(4, events.data(), 0, 2);
    EXPECT_EQ(events[1].stress, -2);
    EXPECT_EQ(events[3].stress, -1);
    // Asking for more levels does not shift the existing ones: 128 stays at -2.
    assign_stress_levels(4, events.data(), 0, 9);
    EXPECT_EQ(events[1].stress, -2);

    struct Case
    {
        std::vector<int> positions;
        int length;
        int mode;
        std::vector<int> lengths;
    };
    // Mode 0 runs each event to the next and the last to the end: 128, 384, 512. Mode 1 gives all
    // of them the smallest such gap, 88 for 600 - 512, but no more than 1024. Modes 2, 3 and 5
    // match 1024 halved that many times. Mode 60 must give 0, though shifting a 32-bit int that
    // far is undefined.
    const Case cases[] = {
        {{0, 128, 512}, 1024, 0, {128, 384, 512}},
        {{0, 2048}, 4096, 1, {1024, 1024}},
        {{0, 96, 512}, 1024, 1, {96, 96, 96}},
        {{0, 512}, 600, 1, {88, 88}},
        {{0, 512}, 1024, 2, {256, 256}},
        {{0, 512}, 1024, -4, {256, 256}},
        {{0}, 1024, 3, {128}},
        {{0}, 1024, 5, {32}},
        {{0}, 1024, 60, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        std::vector<pg_event> e = At(c.positions);
        assign_lengths(static_cast<int>(e.size()), e.data(), c.length, c.mode);
        std::vector<int> got;
        for (const pg_event& x : e)
            got.push_back(x.length);
        EXPECT_EQ(got, c.lengths);
    }
}

TEST(RhythmEvents, SearchesAndCounts)
{
    std::vector<pg_event> events = At({0, 128, 256, 256, 700});
    // Two events sit at 256 and the lower index wins. The match is exact, so 300 finds nothing.
    EXPECT_EQ(find_event_at(5, events.data(), 256), 2);
    EXPECT_EQ(find_event_at(5, events.data(), 300), -1);
    EXPECT_EQ(count_events_at_interval(5, events.data(), 256), 3);
    EXPECT_EQ(count_events_at_interval(5, events.data(), 128), 4);
    // Zero cannot be used as a divisor, and a plain remainder by -5 would count both 0 and 700,
    // yet both calls expect 1.
    EXPECT_EQ(count_events_at_interval(5, events.data(), 0), 1);
    EXPECT_EQ(count_events_at_interval(5, events.data(), -5), 1);
    // A repetition of -1 takes the event out of the count of originals; the other four still hold
    // their initial value.
    events[1].repetition = -1;
    EXPECT_EQ(count_original_events(5, events.data()), 4);

    const float ranks[] = {0.5f, 0.9f, -1.0f, 0.9f, 0.2f};
    for (int i = 0; i < 5; i++)
        events[static_cast<size_t>(i)].random_value = ranks[i];
    // 0.9 occurs at 1 and 3, and the first one is returned.
    EXPECT_EQ(find_biggest_random_value(5, events.data()), 1);
    EXPECT_EQ(find_biggest_random_value(0, events.data()), -1);
    EXPECT_EQ(find_n_biggest_random_values(5, events.data(), 1), 0.9f);
    // Equal ranks count once, so the second biggest is 0.5 and not the other 0.9. That leaves four
    // distinct values, with -1.0 a valid fourth.
    EXPECT_EQ(find_n_biggest_random_values(5, events.data(), 2), 0.5f);
    EXPECT_EQ(find_n_biggest_random_values(5, events.data(), 3), 0.2f);
    EXPECT_EQ(find_n_biggest_random_values(5, events.data(), 4), -1.0f);
    // Asking for the zeroth gives a bound above every rank in the list.
    EXPECT_EQ(find_n_biggest_random_values(5, events.data(), 0), 1000.0f);

    pg_event a{};
    pg_event b{};
    a.note_count = b.note_count = 2;
    a.note_index[1] = b.note_index[1] = 3;
    a.note_octave[0] = 1; // octaves are not compared
    EXPECT_TRUE(are_event_notes_the_same(&a, &b));
    b.note_steps[1] = 1;
    EXPECT_FALSE(are_event_notes_the_same(&a, &b));

    // Sorting keeps events of one position in their order.
    std::vector<pg_event> unsorted = At({512, 0, 256, 0});
    // The lengths tag the two events at position 0, which otherwise could not be told apart after
    // sorting.
    unsorted[1].length = 1;
    unsorted[3].length = 2;
    sort_events(4, unsorted.data());
    EXPECT_EQ(Positions(unsorted, 4), (std::vector<int>{0, 0, 256, 512}));
    EXPECT_EQ(unsorted[0].length, 1);
    EXPECT_EQ(unsorted[1].length, 2);

    rnd_context rnd{3, 4};
    // The copy repeats the same draws, which proves one GetFloat per event in index order and
    // allows exact comparison.
    rnd_context replay = rnd;
    set_random_values(&rnd, 2, unsorted.data());
    EXPECT_EQ(unsorted[0].random_value, replay.GetFloat());
    EXPECT_EQ(unsorted[1].random_value, replay.GetFloat());
}

TEST(RhythmEvents, CountByPercent)
{
    // Halves round up: 3.5 gives 4 and 2.5 gives 3, where rounding to even would give 2. 2.4 goes
    // down to 2.
    EXPECT_EQ(count_by_percent(7, 0.5f), 4);
    EXPECT_EQ(count_by_percent(10, 0.24f), 2);
    EXPECT_EQ(count_by_percent(10, 0.25f), 3);
    EXPECT_EQ(count_by_percent(0, 0.9f), 0);
    EXPECT_EQ(count_by_percent(8, 1.0f), 8);
}

} // namespace
