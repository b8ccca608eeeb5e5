/*
 * Checks that a SplitGrid gives, by count and index, the same grid points inside a span as a plain
 * loop that lists them. WalkedPoints builds that reference list, leaving out the start and the end
 * of the span. The first test loads a grid with Reset, then compares Count and each At with the
 * list; the second takes spans too long to list and checks values worked out by hand. One grid can
 * be loaded again and again.
 */
#include "SplitGrid.h"

#include "IntegerMath.h"
#include "TickSnapping.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace
{

// The walk one point at a time, as the split step is written down.
std::vector<int> WalkedPoints(int start, int64_t span, int division)
{
    std::vector<int> points;
    const int64_t end64 = static_cast<int64_t>(start) + span;
    // An empty or negative span, or a division of 0 or less, has no points.
    if (division <= 0 || end64 <= start)
        return points;
    const int end = ClampToInt(end64);
    int first = SnapCeil(start, division);
    if (first == start)
        first = Snap(ClampToInt(static_cast<int64_t>(start) + division), division);
    int last = SnapFloor(end, division);
    if (last == end)
        last = Snap(ClampToInt(static_cast<int64_t>(end) - division), division);
    for (int point = first; point <= last;)
    {
        points.push_back(point);
        // Each step is snapped again because triplet lines are not evenly spaced in whole ticks:
        // with 42, 85 + 42 = 127 snaps to 128.
        const int next = Snap(ClampToInt(static_cast<int64_t>(point) + division), division);
        // Near INT_MAX the clamped step may stop advancing, and the loop would never end.
        if (next <= point)
            break;
        point = next;
    }
    return points;
}

} // namespace

TEST(SplitGrid, CountsAndIndexesLikeTheWalk)
{
    struct Case
    {
        int start;
        int64_t span;
        int division;
    };
    const Case cases[] = {
        {0, 2048, 64},        {5, 1000, 1},         {0, 100000, 42},       {13, 90000, 85},
        {-7, 70000, 170},     {1, 50000, 96},       {0, 60000, 768},       {-100000, 200000, 10},
        {-50000, 49000, 64},  {-90001, 80000, 3},   {INT_MAX - 60000, 60000, 1},
        {INT_MAX - 90000, 200000, 42},              {INT_MIN, 70000, 7},   {INT_MIN + 3, 80000, 85},
        {0, 0, 64},           {10, -5, 64},         {0, 2048, 0},          {0, 2048, -32},
        {0, 5000, INT_MAX},   {-3, 9, 2},           {100, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.span << " on " << c.division);
        const std::vector<int> expected = WalkedPoints(c.start, c.span, c.division);
        SplitGrid grid;
        grid.Reset(c.start, c.span, c.division);
        ASSERT_EQ(grid.Count(), static_cast<int64_t>(expected.size()));
        for (size_t k = 0; k < expected.size(); k++)
        {
            ASSERT_EQ(grid.At(static_cast<int64_t>(k)), expected[k]) << "point " << k;
        }
    }
}

TEST(SplitGrid, HugeSpansAreCountedWithoutListing)
{
    SplitGrid grid;
    grid.Reset(0, int64_t{1} << 30, 1);
    // Both ends are left out, so the points are 1 to 2^30 - 1.
    EXPECT_EQ(grid.Count(), (int64_t{1} << 30) - 1);
    EXPECT_EQ(grid.At(0), 1);
    EXPECT_EQ(grid.At(grid.Count() - 1), (1 << 30) - 1);

    // Triplet lines of 256: 43, 85, 128, 171, 213, 256, ...
    grid.Reset(0, int64_t{1} << 30, 42);
    EXPECT_EQ(grid.At(0), 43);
    EXPECT_EQ(grid.At(5), 256);
    // Six triplet points fill each 256 ticks, so index 6002 is the third point after 256000.
    EXPECT_EQ(grid.At(6 * 1000 + 2), 256 * 1000 + 128);

    // Across the whole int range the points near both limits are walked.
    grid.Reset(INT_MIN, int64_t{UINT32_MAX}, 64);
    EXPECT_GT(grid.Count(), int64_t{1} << 25);
    EXPECT_LT(grid.At(0), INT_MIN + 128);
    EXPECT_GT(grid.At(grid.Count() - 1), INT_MAX - 128);
}
