/*
 * Checks PRect, PPoint and the segment distance functions, mostly with tables of inputs and
 * expected results. Rectangles are compared through Text and ExpectEdges instead of operator==,
 * since that operator takes two different invalid rectangles as equal. Many expected values depend
 * on rounding down, so odd sizes and negative coordinates appear on purpose. The edges are
 * half-open for Contains, but closed for Limit and Distance.
 */
#include "PRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "PString.h"

namespace
{

// Streams print floats with six significant digits by default, so edges that differ by less than
// that compare as equal here. The text also serves as the trace label of the table rows.
std::string Text(const PRect& r)
{
    std::ostringstream out;
    out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
    return out.str();
}

// Edge by edge, so that an invalid rectangle is not "equal" to anything invalid.
void ExpectEdges(const PRect& r, float l, float t, float rt, float b)
{
    EXPECT_EQ(Text(r), Text(PRect(l, t, rt, b)));
}

void ExpectPoint(const PPoint& p, float x, float y)
{
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
}

// NaN compares false with everything, itself included, so a rectangle with a NaN edge must come
// out as invalid.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(PRect, DefaultIsTheInvalidRectangle)
{
    PRect r;
    ExpectEdges(r, 0, 0, -1, -1);
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(r.Width(), -1);
    EXPECT_EQ(r.Height(), -1);

    // Zero width or height is still valid, just empty. Only a right or bottom edge below its
    // opposite, or a NaN edge, makes a rectangle invalid.
    struct Row
    {
        PRect r;
        bool valid, validAndNotEmpty;
    };
    const Row rows[] = {
        {PRect(0, 0, 0, 0), true, false},     {PRect(0, 0, 1, 0), true, false},
        {PRect(0, 0, 1, 1), true, true},      {PRect(2, 0, 1, 1), false, false},
        {PRect(0, kNaN, 1, 1), false, false}, {PRect(0, 0, kNaN, 1), false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Text(row.r));
        EXPECT_EQ(row.r.IsValid(), row.valid);
        EXPECT_EQ(row.r.IsValidAndNotEmpty(), row.validAndNotEmpty);
    }
}

TEST(PRect, ConstructionFromPoints)
{
    // The points need not be top left and bottom right: the smaller x and y become left and top,
    // giving 2, 1, 5, 8.
    ExpectEdges(PRect(PPoint(5, 1), PPoint(2, 8)), 2, 1, 5, 8);
    ExpectEdges(PRect(PPoint(3, 4)), 3, 4, 3, 4);
    PRect r(1, 2, 3, 4);
    // Assigning a point replaces all four edges and leaves a rectangle of zero size there.
    r = PPoint(7, 9);
    ExpectEdges(r, 7, 9, 7, 9);
}

TEST(PRect, ContainmentIsHalfOpen)
{
    const PRect r(10, 10, 20, 20);
    // Left and top belong to the rectangle, right and bottom do not, so two rectangles side by
    // side never both contain a point on their shared edge.
    struct Row
    {
        PPoint p;
        bool inside;
    };
    const Row rows[] = {
        {PPoint(10, 10), true},  {PPoint(19.5f, 19.5f), true}, {PPoint(20, 15), false},
        {PPoint(15, 20), false}, {PPoint(9.9f, 15), false},    {PPoint(kNaN, 15), false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.p.x) + ", " + std::to_string(row.p.y));
        EXPECT_EQ(r.Contains(row.p), row.inside);
        EXPECT_EQ(r / row.p, row.inside);
    }
    EXPECT_TRUE(r.ContainsY(10));
    EXPECT_FALSE(r.ContainsY(20));
}

TEST(PRect, CornersCentresAndSizes)
{
    const PRect r(0, 10, 4, 21);
    ExpectPoint(r.LeftTop(), 0, 10);
    ExpectPoint(r.RightTop(), 4, 10);
    ExpectPoint(r.LeftBottom(), 0, 21);
    ExpectPoint(r.RightBottom(), 4, 21);
    // The height is 11, so the middle lies at 10 + 5.5 = 15.5 and is floored to 15.
    ExpectPoint(r.Center(), 2, 15);
    ExpectPoint(r.TopCenter(), 2, 10);
    ExpectPoint(r.BottomCenter(), 2, 21);
    ExpectPoint(r.LeftCenter(), 0, 15);
    ExpectPoint(r.RightCenter(), 4, 15);
    ExpectPoint(PRect(0, 0, 3, 3).Center(), 1, 1);
    // Floored, not truncated: the middle of -3..0 is -2.
    ExpectPoint(PRect(-3, -3, 0, 0).Center(), -2, -2);
    // Both halves use the floored middle, 15. They meet without a gap, but are 5 and 6 high.
    ExpectEdges(r.UpperHalf(), 0, 10, 4, 15);
    ExpectEdges(r.LowerHalf(), 0, 15, 4, 21);

    ExpectPoint(PRect(1, 1, 3.5f, 4).Size(), 2.5f, 3);
    // The integer sizes truncate toward zero, unlike the centres: 2.9 gives 2 and -1.5 gives -1,
    // not -2.
    EXPECT_EQ(PRect(0, 0, 2.9f, -1.5f).IntegerWidth(), 2);
    EXPECT_EQ(PRect(0, 0, 2.9f, -1.5f).IntegerHeight(), -1);
    // A partly covered column counts as a whole one: 2.5 by 2 counts as 3 * 2 = 6.
    EXPECT_EQ(PRect(0, 0, 2.5f, 2).CountPixels(), 6);
    // A width beyond the range of int is held at the maximum; converting such a float directly is
    // undefined in C++.
    EXPECT_EQ(PRect(0, 0, 1e30f, 1).IntegerWidth(), std::numeric_limits<int>::max());
}

TEST(PRect, MovingAndInsetting)
{
    PRect r(0, 0, 10, 10);
    // InsetBy runs on copies so that r keeps its edges for the later lines. InsetByTmp runs on r
    // itself, and the check after it shows that r has not moved.
    ExpectEdges(PRect(r).InsetBy(2, 3), 2, 3, 8, 7);
    ExpectEdges(PRect(r).InsetBy(PPoint(-1, -1)), -1, -1, 11, 11);
    ExpectEdges(r.InsetByTmp(1, 1), 1, 1, 9, 9);
    ExpectEdges(r, 0, 0, 10, 10);
    ExpectEdges(PRect(2, 3, 5, 9).OffsetTo(PPoint(10, 20)), 10, 20, 13, 26);
    ExpectEdges(PRect(2, 3, 5, 9).OffsetBy(1, -1), 3, 2, 6, 8);
    ExpectEdges(PRect(2, 3, 5, 9) + PPoint(1, 1), 3, 4, 6, 10);
    // Only the left edge moves here, from 2 to 3, so the rectangle gets narrower instead of
    // shifting.
    ExpectEdges(PRect(2, 3, 5, 9).OffsetLeftBy(1), 3, 3, 5, 9);
    ExpectEdges(PRect(2, 3, 5, 9).ExtendToRightBy(1), 2, 3, 6, 9);
    ExpectEdges(PRect(5, 9, 2, 3).Normalize(), 2, 3, 5, 9);

    // Every expected result from here on starts from the unchanged 0, 0, 10, 10. A helper that
    // modified r would upset the lines after it.
    ExpectEdges(r.LeftEdge(3), 0, 0, 3, 10);
    ExpectEdges(r.SetWidth(3), 0, 0, 3, 10);
    ExpectEdges(r.RightEdge(3), 7, 0, 10, 10);
    ExpectEdges(r.TopEdge(2), 0, 0, 10, 2);
    ExpectEdges(r.BottomEdge(2), 0, 8, 10, 10);
    ExpectEdges(r.SetLeftTo(1), 1, 0, 10, 10);
    ExpectEdges(r.SetTopTo(1), 0, 1, 10, 10);
    ExpectEdges(r.SetRightTo(1), 0, 0, 1, 10);
    ExpectEdges(r.SetBottomTo(1), 0, 0, 10, 1);
}

TEST(PRect, CenterAndZoom)
{
    // The free space is 7, half of it 3.5, floored to an offset of 3.
    ExpectEdges(PRect(0, 0, 3, 3).CenterIn(PRect(0, 0, 10, 10)), 3, 3, 6, 6);
    // Larger than the target: a negative offset, overhanging both sides.
    ExpectEdges(PRect(0, 0, 13, 1).CenterIn(PRect(0, 0, 10, 10)), -2, 4, 11, 5);
    // The scale is the smaller of 10 / 2 and 10 / 1, so the result is 10 by 5. The 5 left over in
    // height give an offset of 2.5, floored to 2.
    ExpectEdges(PRect(0, 0, 2, 1).CenterInAndZoomToFit(PRect(0, 0, 10, 10)), 0, 2, 10, 7);
    ExpectEdges(PRect(0, 0, 1, 2).CenterInAndZoomToFit(PRect(0, 0, 10, 10)), 2, 0, 7, 10);
    // Without an aspect ratio there is nothing to zoom: just centred.
    ExpectEdges(PRect(0, 0, 0, 4).CenterInAndZoomToFit(PRect(0, 0, 10, 10)), 5, 3, 5, 7);
    // A target without height offers no scale either. The size stays 2 by 2 and the top lands at
    // (0 - 2) / 2 = -1.
    ExpectEdges(PRect(0, 0, 2, 2).CenterInAndZoomToFit(PRect(0, 0, 10, 0)), 4, -1, 6, 1);
    // The centre (2, 1) stays fixed while 4 by 2 grows to 8 by 4, which puts the left edge at 2 -
    // 4 = -2.
    ExpectEdges(PRect(0, 0, 4, 2).ZoomFromCenterBy(2), -2, -1, 6, 3);
}

TEST(PRect, RoundLimitAndMoveInside)
{
    // Rounding goes outward, left and top down and right and bottom up, so the result still covers
    // the original. An invalid rectangle is left as it is, as the third line shows.
    ExpectEdges(PRect(0.5f, 0.5f, 2.2f, 2.2f).Round(), 0, 0, 3, 3);
    ExpectEdges(PRect(-0.5f, 1, 2, 2).Round(), -1, 1, 2, 2);
    ExpectEdges(PRect(3.5f, 0, 1.5f, 2).Round(), 3.5f, 0, 1.5f, 2);

    struct Row
    {
        PRect r, limits;
        PRect expected;
    };
    // limits: (min width, max width, min height, max height)
    const Row rows[] = {
        {PRect(0, 0, 5, 5), PRect(10, 100, 20, 100), PRect(0, 0, 10, 20)},
        {PRect(0, 0, 500, 500), PRect(10, 100, 20, 200), PRect(0, 0, 100, 200)},
        {PRect(1, 1, 6, 6), PRect(10, 8, 10, 8), PRect(1, 1, 9, 9)}, // maxima win
        {PRect(0, 0, -5, 3), PRect(10, 100, 20, 100), PRect(0, 0, -5, 3)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Text(row.r) + " " + Text(row.limits));
        PRect r = row.r;
        // Left and top stay in place and only right and bottom move. In the third row the minimum
        // 10 exceeds the maximum 8, so the width becomes 8 and the right edge 1 + 8 = 9. The last
        // row has a negative width and is not touched.
        r.LimitMinMax(row.limits);
        EXPECT_EQ(Text(r), Text(row.expected));
    }

    const PRect frame(0, 0, 100, 50);
    // The rectangle sticks out by 10 on the right and at the bottom, so it moves by -10 both ways
    // and keeps its size.
    ExpectEdges(PRect(90, 45, 110, 60).MoveInsideOf(frame), 80, 35, 100, 50);
    ExpectEdges(PRect(-10, -5, 10, 5).MoveInsideOf(frame), 0, 0, 20, 10);
    // Larger than the frame: aligned to its left and top.
    ExpectEdges(PRect(30, 30, 230, 130).MoveInsideOf(frame), 0, 0, 200, 100);

    // Limit clamps each coordinate by itself and may return a point on the right or bottom edge,
    // which Contains would reject.
    ExpectPoint(frame.Limit(PPoint(-4, 70)), 0, 50);
    ExpectPoint(frame.Limit(PPoint(100, 20)), 100, 20);
}

TEST(PRect, Distance)
{
    const PRect r(0, 0, 10, 10);
    struct Row
    {
        PPoint p;
        float distance;
    };
    // Beside an edge only one axis counts; beyond a corner both do, as in (-3, -4) with sqrt(9 +
    // 16) = 5. The point (10, 5) on the right edge has distance 0 although it is not contained.
    const Row rows[] = {
        {PPoint(-3, -4), 5}, {PPoint(5, -2), 2},  {PPoint(5, 5), 0},  {PPoint(13, 14), 5},
        {PPoint(-2, 5), 2},  {PPoint(12, 5), 2},  {PPoint(5, 13), 3}, {PPoint(10, 5), 0},
        {PPoint(13, -4), 5}, {PPoint(-3, 14), 5},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.p.x) + ", " + std::to_string(row.p.y));
        EXPECT_FLOAT_EQ(r.Distance(row.p), row.distance);
    }
}

TEST(PRect, UnionIntersectionAndEquality)
{
    const PRect a(0, 0, 10, 10);
    const PRect touching(10, 0, 20, 10);
    // Sharing only the edge x = 10 is no overlap, and the result is the default invalid rectangle,
    // not one of zero width.
    EXPECT_FALSE((a & touching).IsValid());
    ExpectEdges(a & touching, 0, 0, -1, -1);
    ExpectEdges(a | touching, 0, 0, 20, 10);
    ExpectEdges(a & PRect(5, -5, 15, 5), 5, 0, 10, 5);
    // An invalid operand makes the union invalid; it is not skipped as an empty one. Code that
    // gathers bounds has to start from a valid rectangle or add points.
    ExpectEdges(a | PRect(), 0, 0, -1, -1);
    ExpectEdges(PRect() | a, 0, 0, -1, -1);
    ExpectEdges(a & PRect(), 0, 0, -1, -1);
    ExpectEdges(a | PPoint(15, -3), 0, -3, 15, 10);
    // Adding a point to an invalid rectangle starts a new one of zero size at that point.
    ExpectEdges(PRect() | PPoint(4, 5), 4, 5, 4, 5);

    EXPECT_TRUE(PRect(0, 0, -1, -1) == PRect(5, 5, 2, 2));
    EXPECT_FALSE(PRect() == a);
    EXPECT_TRUE(a == PRect(0, 0, 10, 10));
    EXPECT_TRUE(a != PRect(0, 0, 10, 11));
    EXPECT_FALSE(a != PRect(0, 0, 10, 10));
}

TEST(PRect, DumpIsEmpty)
{
    EXPECT_STREQ(PRect(1, 2, 3, 4).Dump().String(), "");
    EXPECT_STREQ(PPoint(1, 2).Dump().String(), "");
    // Nothing is checked about the output; these calls only have to compile and return.
    PRect(1, 2, 3, 4).PrintToStream("r");
    PPoint(1, 2).PrintToStream("p");
}

TEST(PPoint, Arithmetic)
{
    PPoint p(1, 2);
    p += PPoint(3, 4);
    ExpectPoint(p, 4, 6);
    p -= PPoint(1, 1);
    ExpectPoint(p, 3, 5);
    ExpectPoint(p + PPoint(1, 1), 4, 6);
    ExpectPoint(p - PPoint(1, 1), 2, 4);
    // Scaling floors its result even with a factor of 1: -1.2 becomes -2, where truncation would
    // give -1.
    ExpectPoint(PPoint(1.6f, -1.2f) * 1, 1, -2);
    ExpectPoint(PPoint(1.5f, 2.5f) * 3, 4, 7);
    EXPECT_FLOAT_EQ(PPoint(0, 0).Distance(PPoint(3, 4)), 5);

    PPoint r(1.7f, -1.2f);
    // Round changes the point itself and floors. RoundToNearest returns a new point and sends
    // halves upward, so 1.5 gives 2 and -1.5 gives -1.
    r.Round();
    ExpectPoint(r, 1, -2);
    const PPoint half(1.5f, -1.5f);
    ExpectPoint(half.RoundToNearest(), 2, -1);
    ExpectPoint(half, 1.5f, -1.5f);

    EXPECT_TRUE(PPoint(1, 2) == PPoint(1, 2));
    EXPECT_TRUE(PPoint(1, 2) != PPoint(2, 1));
    EXPECT_FALSE(PPoint(kNaN, 0) == PPoint(kNaN, 0));
}

TEST(PPoint, DistanceFromLineSegment)
{
    struct Row
    {
        // The segment runs from a to b, p is the point measured, and n is the nearest point on the
        // segment.
        float ax, ay, bx, by, px, py;
        float distance, nx, ny;
    };
    // The projection of p is clamped to the ends of the segment: x = 13 on a segment ending at 10
    // gives (10, 0) and sqrt(9 + 16) = 5. Zero length must not lead to a division by zero; the
    // start point is the nearest then.
    const Row rows[] = {
        {0, 0, 10, 0, 5, 5, 5, 5, 0},    // beside the middle
        {0, 0, 0, 0, 3, 4, 5, 0, 0},     // a segment of zero length
        {0, 0, 10, 0, -3, 4, 5, 0, 0},   // before the start
        {0, 0, 10, 0, 13, -4, 5, 10, 0}, // past the end
        {0, 0, 4, 4, 0, 4, std::sqrt(8.0f), 2, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.px) + ", " + std::to_string(row.py));
        // No row expects -99, so a nearest point that was never written shows up as a failure.
        float nx = -99, ny = -99;
        EXPECT_FLOAT_EQ(PPoint(row.px, row.py)
                            .DistanceFromLineSegment(row.ax, row.ay, row.bx, row.by, &nx, &ny),
                        row.distance);
        EXPECT_FLOAT_EQ(nx, row.nx);
        EXPECT_FLOAT_EQ(ny, row.ny);

        EXPECT_FLOAT_EQ(PPoint::DistanceFromLineSegmentToPoint(row.ax, row.ay, row.bx, row.by,
                                                               row.px, row.py, nullptr, nullptr),
                        row.distance);

        Vec2 nearest{-99, -99};
        EXPECT_FLOAT_EQ(DistanceFromLineSegmentToPoint(Vec2{row.ax, row.ay}, Vec2{row.bx, row.by},
                                                       Vec2{row.px, row.py}, &nearest),
                        row.distance);
        EXPECT_FLOAT_EQ(nearest.x, row.nx);
        EXPECT_FLOAT_EQ(nearest.y, row.ny);
        // No place for the nearest point: only the distance.
        EXPECT_FLOAT_EQ(DistanceFromLineSegmentToPoint(Vec2{row.ax, row.ay}, Vec2{row.bx, row.by},
                                                       Vec2{row.px, row.py}, nullptr),
                        row.distance);
    }
}
