// The random-choice helpers of the phrase generators: the index rule that
// turns a draw into a choice, filling a float array from a context, and
// taking the largest values one after another.
#include "GeneratorHelpers.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

TEST(IndexByPercent, MapsDrawsToIndexes)
{
    // Each row holds a count, a draw and the index expected for them, so a new edge case is one
    // more row.
    struct Case
    {
        int n;
        float x;
        int expected;
    };
    // 0.99f lies just above 0.99 and takes the last index; NaN gives 0
    // rather than an undefined conversion. Only a large n tells that bound
    // from the product: n 200 gives 199, not trunc(198.000002).
    const Case cases[] = {
        {5, 0.995f, 4},    {5, -0.1f, 0},         {5, 0.5f, 2},      {5, 0.0f, 0},
        {5, 0.98f, 4},     {4, 0.99f, 3},         {10, 0.989f, 9},   {3, 0.334f, 1},
        {0, 0.995f, -1},   {0, 0.5f, 0},          {1, 0.7f, 0},      {2, 1.0f, 1},
        {7, 0.142857f, 0}, {5, std::nanf(""), 0}, {200, 0.99f, 199}, {200, 0.9899f, 197},
    };
    // Worked rows: 5 * 0.98 = 4.9 is cut to 4, 3 * 0.334 = 1.002 gives 1, and 7 * 0.142857 =
    // 0.999999 stays at 0, so the product is truncated and not rounded. With n 0 the last index is
    // -1, which the draw 0.995 returns, while 0.5 still gives 0.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " x " << c.x);
        EXPECT_EQ(index_by_percent(c.n, c.x), c.expected);
    }
}

TEST(InitFltarray, DrawsOneValuePerEntryInOrder)
{
    rnd_context ctx{0x1234, 0x5678};
    // Copied before the fill, so the replay starts from the same state and can repeat each draw.
    rnd_context replay = ctx;
    float values[4] = {};
    init_fltarray(4, values, 0.25f, 0.5f, &ctx);
    for (int i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        const float x = rndflt_local(&replay);
        // The third argument is the offset and the fourth the width of the range, not its upper
        // end: 0.25 and 0.5 give values from 0.25 to 0.75.
        EXPECT_EQ(values[i], 0.25f + x * 0.5f);
        EXPECT_GE(values[i], 0.25f);
        EXPECT_LE(values[i], 0.75f);
    }
    // Exactly four draws were made.
    EXPECT_EQ(ctx.s0, replay.s0);
    EXPECT_EQ(ctx.s1, replay.s1);
}

TEST(InitFltarray, NoEntriesMakeNoDraw)
{
    rnd_context ctx{0x1234, 0x5678};
    float untouched = 7.0f;
    init_fltarray(0, &untouched, 0.0f, 1.0f, &ctx);
    // A negative count behaves like zero. Both calls share one context, so a draw made by either
    // would show in the seeds below.
    init_fltarray(-3, &untouched, 0.0f, 1.0f, &ctx);
    EXPECT_EQ(ctx.s0, 0x1234u);
    EXPECT_EQ(ctx.s1, 0x5678u);
    EXPECT_EQ(untouched, 7.0f);
}

TEST(InitFltarray, NullContextDrawsFromTheGlobalGenerator)
{
    rnd_context saved;
    rnd_getseed_global(&saved);
    float first[3];
    init_fltarray(3, first, 0.0f, 1.0f, nullptr);
    rnd_context after;
    rnd_getseed_global(&after);
    // The global state has to move, which shows that the null context really led to the global
    // generator.
    EXPECT_NE(after.s0, saved.s0);

    // Rewinding the global generator to its state before the first fill must make the second fill
    // repeat it value for value.
    rnd_setseed_global(&saved);
    float second[3];
    init_fltarray(3, second, 0.0f, 1.0f, nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(first[i], second[i]);
}

TEST(FindBiggestRandomValue, TakesTheFirstLargestAboveMinusOne)
{
    struct Case
    {
        const char* name;
        std::vector<float> values;
        int expected;
    };
    const Case cases[] = {
        {"first of equal largest", {0.5f, 0.9f, 0.9f, -2.0f}, 1},
        {"minus one does not qualify", {-1.0f, -1000.0f}, -1},
        {"just above minus one qualifies", {-1.0f, -0.999f}, 1},
        {"single", {0.0f}, 0},
        {"largest last", {0.1f, 0.2f, 3.0f}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> values = c.values;
        EXPECT_EQ(
            find_biggest_random_value_from_fltarray(static_cast<int>(values.size()), values.data()),
            c.expected);
        EXPECT_EQ(values, c.values) << "the search must not change the values";
    }
    // A real float is passed with each count, so the count alone decides the -1.
    float one = 0.5f;
    EXPECT_EQ(find_biggest_random_value_from_fltarray(0, &one), -1);
    EXPECT_EQ(find_biggest_random_value_from_fltarray(-1, &one), -1);
}

TEST(FindNBiggestRandomValues, TakesLargestFirstAndMarksThem)
{
    // Trace: 0.9 at index 1 is taken and overwritten with -1000, then the equal 0.9 at index 2,
    // then 0.5 at index 0. The -2.0 is never taken and keeps its value.
    float values[] = {0.5f, 0.9f, 0.9f, -2.0f};
    // -7 is neither an index nor the -1 of a failed search, so a slot that was not written stays
    // recognisable.
    int out[3] = {-7, -7, -7};
    EXPECT_EQ(find_n_biggest_random_value_from_fltarray(4, values, 3, out), 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(values[0], -1000.0f);
    EXPECT_EQ(values[1], -1000.0f);
    EXPECT_EQ(values[2], -1000.0f);
    EXPECT_EQ(values[3], -2.0f);
}

TEST(FindNBiggestRandomValues, StopsWhenNothingQualifiesOrAtN)
{
    {
        SCOPED_TRACE("runs out of values above -1");
        // 0.7 at index 2 goes first, then 0.3 at index 0. The third round finds only marks and -5,
        // so the count returned is 2.
        float values[] = {0.3f, -5.0f, 0.7f};
        int out[3] = {-7, -7, -7};
        EXPECT_EQ(find_n_biggest_random_value_from_fltarray(3, values, 3, out), 2);
        EXPECT_EQ(out[0], 2);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], -7) << "nothing written past the last found value";
    }
    {
        SCOPED_TRACE("k larger than n writes at most n");
        // After two rounds both values are -1000, below the -1 limit, so the other three slots
        // stay untouched.
        float values[] = {0.3f, 0.1f};
        int out[5] = {-7, -7, -7, -7, -7};
        EXPECT_EQ(find_n_biggest_random_value_from_fltarray(2, values, 5, out), 2);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 1);
        EXPECT_EQ(out[2], -7);
    }
    {
        SCOPED_TRACE("k of 0 writes nothing");
        float values[] = {0.3f};
        int out[1] = {-7};
        EXPECT_EQ(find_n_biggest_random_value_from_fltarray(1, values, 0, out), 0);
        EXPECT_EQ(out[0], -7);
        EXPECT_EQ(values[0], 0.3f);
    }
}

} // namespace
