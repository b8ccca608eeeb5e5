// Line painters: Wu's one-pixel line and its end gaps, the wide painter's
// column patterns and its one-column step, the segment clipper's cases,
// the stroker's walk with its tie rule and its bounds, coordinates that are
// not finite or huge, golden scenes from an independent Python reference,
// and that no line or gradient primitive allocates.
#include "PRasterLines.h"
#include "SanitizerAllocationCounting.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PGradientLines.h"
#include "DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr uint32_t kRed = 0xFFFF0000;
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

using cantivo_test::Paint;
using cantivo_test::Pattern;

// Mode 1 of the rectangle fill for one pixel.
uint32_t Blend(uint32_t d, uint32_t s)
{
    const int a = static_cast<int>(s >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
        out |= static_cast<uint32_t>(dc + (((sc - dc) * a) >> 8)) << shift;
    }
    const int da = static_cast<int>(d >> 24);
    return out | static_cast<uint32_t>(da + (((255 - da) * a) >> 8)) << 24;
}

// The alpha byte of every pixel of one column (rows 0 to n - 1).
std::vector<uint32_t> ColumnAlphas(const PBufferWindow& bitmap, int x, int n)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < n; y++)
        out.push_back(bitmap.GetPixel(x, y) >> 24);
    return out;
}

// The pixels that are not zero, as (column, row) pairs.
std::set<std::pair<int, int>> Written(const PBufferWindow& bitmap)
{
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            if (bitmap.GetPixel(x, y) != 0)
                out.insert({x, y});
    return out;
}

bool Unchanged(const PBufferWindow& bitmap)
{
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            if (bitmap.GetPixel(x, y) != Pattern(x, y))
                return false;
    return true;
}

} // namespace

// (2, 5) to (12, 5): end gaps of one half give 127 at both ends, the
// interior 255, and the row below alpha 0, which mode 0 stores as a
// transparent pixel and mode 1 leaves alone. The steep twin is the same
// transposed.
TEST(PRasterLines, WuLineEndGapsAndRowBelow)
{
    for (int mode : {0, 1})
        for (bool steep : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (steep ? " steep" : ""));
            PBufferWindow bitmap(PRect(0, 0, 16, 16), 4);
            Paint(bitmap);
            if (steep)
                draw_antialiased_line(&bitmap, 5, 2, 5, 12, 0x10FF8040, mode);
            else
                draw_antialiased_line(&bitmap, 2, 5, 12, 5, 0x10FF8040, mode);
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++)
                {
                    const int u = steep ? y : x, w = steep ? x : y;
                    uint32_t want = Pattern(x, y);
                    if (u >= 2 && u <= 12 && (w == 5 || w == 6))
                    {
                        const uint32_t alpha = w == 6 ? 0 : (u == 2 || u == 12) ? 127 : 255;
                        const uint32_t colour = 0xFF8040 | alpha << 24;
                        want = mode == 0 ? colour : Blend(want, colour);
                    }
                    ASSERT_EQ(bitmap.GetPixel(x, y), want) << x << "," << y;
                }
        }
}

// Equal endpoints paint their one column twice, once with each end gap:
// (4.2, 3.5) gives gaps 0.3 and 0.7 over rows 3 and 4 at f = 0.5.
TEST(PRasterLines, WuLineOfOnePointPaintsItsColumnTwice)
{
    PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
    Paint(bitmap);
    draw_antialiased_line(&bitmap, 4.2f, 3.5f, 4.2f, 3.5f, kRed, 1);
    for (int y : {3, 4})
    {
        // trunc(0.5 x 0.3 x 255) = 38, then trunc(0.5 x 0.7 x 255) = 89.
        const uint32_t want = Blend(Blend(Pattern(4, y), 0x26FF0000), 0x59FF0000);
        EXPECT_EQ(bitmap.GetPixel(4, y), want) << "row " << y;
    }
    bitmap.SetPixel(4, 3, Pattern(4, 3));
    bitmap.SetPixel(4, 4, Pattern(4, 4));
    EXPECT_TRUE(Unchanged(bitmap));

    // The wide painter draws nothing for the same segment.
    Paint(bitmap);
    draw_antialiased_line_width(&bitmap, 4.2f, 3.5f, 4.2f, 3.5f, kRed, 3, 1);
    EXPECT_TRUE(Unchanged(bitmap));
}

// The wide painter's columns on a horizontal line at y = 10.25 (p = 10,
// f = 0.25) starting at x = 2.2 (end gap 0.3): the interior column at x = 6
// and the first endpoint column at x = 2, for every width. Only the near
// partial pixel of an end keeps the gap once the width is 2 or more; 5 and
// more use width 4's end pattern, and 7 draws like 5.
TEST(PRasterLines, WideLineColumnPatterns)
{
    struct Case
    {
        int width;
        std::vector<uint32_t> interior; // alpha of rows 7 to 14
        std::vector<uint32_t> end;
    };
    // Near 1 - f = 0.75 -> 191, far f = 0.25 -> 63; at the end the near
    // pixel is 0.75 x 0.3 -> 57 and, for width 1, the far one 0.075 -> 19.
    const Case cases[] = {
        {1, {0, 0, 0, 191, 63, 0, 0, 0}, {0, 0, 0, 57, 19, 0, 0, 0}},
        {2, {0, 0, 191, 255, 63, 0, 0, 0}, {0, 0, 57, 255, 63, 0, 0, 0}},
        {3, {0, 0, 191, 255, 255, 63, 0, 0}, {0, 0, 57, 255, 255, 63, 0, 0}},
        {4, {0, 191, 255, 255, 255, 63, 0, 0}, {0, 57, 255, 255, 255, 63, 0, 0}},
        {5, {0, 191, 255, 255, 255, 255, 63, 0}, {0, 57, 255, 255, 255, 63, 0, 0}},
        {7, {0, 191, 255, 255, 255, 255, 63, 0}, {0, 57, 255, 255, 255, 63, 0, 0}},
        {0, {0, 0, 0, 191, 63, 0, 0, 0}, {0, 0, 0, 57, 19, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "width " << c.width);
        PBufferWindow bitmap(PRect(0, 0, 20, 20), 4);
        draw_antialiased_line_width(&bitmap, 2.2f, 10.25f, 12.0f, 10.25f, 0xFF00FF00, c.width, 0);
        const std::vector<uint32_t> interior = ColumnAlphas(bitmap, 6, 15);
        const std::vector<uint32_t> end = ColumnAlphas(bitmap, 2, 15);
        EXPECT_EQ(std::vector<uint32_t>(interior.begin() + 7, interior.end()), c.interior);
        EXPECT_EQ(std::vector<uint32_t>(end.begin() + 7, end.end()), c.end);
        for (int y = 0; y < 7; y++)
            EXPECT_EQ(interior[y], 0u) << "row " << y;
    }
}

// A step of exactly one column is one vertical run between x0 and x1
// growing upward with the width: (10, 20.25) to (11, 20.75) gives ym = 20.5,
// f = 20, c = 127. Width 6 and a step of 1.5 rows take the general path.
TEST(PRasterLines, WideLineOneColumnStep)
{
    struct Case
    {
        float x0, y0, x1, y1;
        int width;
        int top;                     // first row painted in column 10
        std::vector<uint32_t> alpha; // from that row down
    };
    const Case cases[] = {
        {10, 20.25f, 11, 20.75f, 3, 18, {127, 255, 255, 128}},
        {10, 20.25f, 11, 20.75f, 1, 20, {127, 128}},
        {10, 20.25f, 11, 20.75f, -3, 20, {127, 128}},
        {10, 20.25f, 11, 20.75f, 5, 16, {127, 255, 255, 255, 255, 128}},
        // Descending, whole midpoint: c = 255 and the row below gets 0.
        {10, 20.5f, 11, 19.5f, 2, 19, {255, 255, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " from y " << c.y0);
        PBufferWindow bitmap(PRect(0, 0, 16, 32), 4);
        draw_antialiased_line_width(&bitmap, c.x0, c.y0, c.x1, c.y1, 0xFF2040FF, c.width, 0);
        std::set<std::pair<int, int>> want;
        for (size_t i = 0; i < c.alpha.size(); i++)
        {
            const int row = c.top + static_cast<int>(i);
            EXPECT_EQ(bitmap.GetPixel(10, row), c.alpha[i] << 24 | 0x2040FFu) << "row " << row;
            want.insert({10, row});
        }
        // Alpha 0 in mode 0 stores the colour bytes, so it still shows.
        EXPECT_EQ(Written(bitmap), want);
    }

    // Width 6: the general path, which touches column 11 too.
    PBufferWindow bitmap(PRect(0, 0, 16, 32), 4);
    draw_antialiased_line_width(&bitmap, 10, 20.25f, 11, 20.75f, 0xFF2040FF, 6, 0);
    EXPECT_NE(bitmap.GetPixel(11, 20), 0u);
}

// Lines wholly outside the clipping rectangle, coordinates that are not
// finite, and huge ones: nothing drawn, or only what the clip shows, and
// the call returns at once.
TEST(PRasterLines, AntialiasedLinesRejectAndClip)
{
    struct Case
    {
        float x0, y0, x1, y1;
    };
    const Case nothing[] = {
        {-10, 2, -1.5f, 30},
        {2, 31, 20, 40},
        {kNaN, 2, 5, 5},
        {2, 2, kInf, 5},
        {-kInf, -kInf, kInf, kInf},
        {2, 2, 5, kNaN},
        {40, 3, 40, 3},
        {-3e38f, -3e38f, 3e38f, 3e38f},
    };
    for (int width : {1, 3, 0})
        for (const Case& c : nothing)
        {
            SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1
                                            << " width " << width);
            PBufferWindow bitmap(PRect(0, 0, 32, 32), 4);
            bitmap.clip = PRect(0, 0, 30, 30);
            Paint(bitmap);
            if (width == 0)
                draw_antialiased_line(&bitmap, c.x0, c.y0, c.x1, c.y1, kRed, 0);
            else
                draw_antialiased_line_width(&bitmap, c.x0, c.y0, c.x1, c.y1, kRed, width, 0);
            EXPECT_TRUE(Unchanged(bitmap));
        }

    // A line a thousand million pixels long: the visible part, exactly as a
    // short line over the same columns draws it (slope 0).
    for (int width : {0, 2})
    {
        PBufferWindow far(PRect(0, 0, 32, 8), 4);
        PBufferWindow near(PRect(0, 0, 32, 8), 4);
        far.clip = near.clip = PRect(3, 0, 20, 8);
        if (width == 0)
        {
            draw_antialiased_line(&far, -1e9f, 4.25f, 1e9f, 4.25f, kRed, 0);
            draw_antialiased_line(&near, -100, 4.25f, 100, 4.25f, kRed, 0);
        }
        else
        {
            draw_antialiased_line_width(&far, -1e9f, 4.25f, 1e9f, 4.25f, kRed, width, 0);
            draw_antialiased_line_width(&near, -100, 4.25f, 100, 4.25f, kRed, width, 0);
        }
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 32; x++)
                ASSERT_EQ(far.GetPixel(x, y), near.GetPixel(x, y)) << x << "," << y;
        // Row 4.25: the near partial pixel is row 4, or row 3 for width 2.
        EXPECT_EQ(far.GetPixel(3, width == 0 ? 4 : 3), 191u << 24 | 0xFF0000u);
        EXPECT_EQ(far.GetPixel(2, 4), 0u);
        EXPECT_EQ(far.GetPixel(20, 4), 0u);
    }

    // A null bitmap and a bitmap without memory are ignored.
    draw_antialiased_line(nullptr, 0, 0, 5, 5, kRed, 0);
    draw_antialiased_line_width(nullptr, 0, 0, 5, 5, kRed, 2, 1);
    PBufferWindow empty;
    draw_antialiased_line(&empty, 0, 0, 5, 5, kRed, 0);
    draw_antialiased_line_width(&empty, 0, 0, 1, 0.5f, kRed, 2, 1);
}

// The clipper's cases against (0, 0, 10, 10), edges inclusive.
TEST(PRasterLines, ClipLineAgainstRectangle)
{
    struct Case
    {
        const char* what;
        PPoint a, b;
        bool inside;
        PPoint wantA, wantB;
    };
    const Case cases[] = {
        {"horizontal through", {-5, 5}, {15, 5}, true, {0, 5}, {10, 5}},
        {"steep past the left", {-5, -5}, {-1, 20}, false, {}, {}},
        {"tiny inside", {3, 3}, {3.0001f, 3.0002f}, true, {3, 3}, {3, 3}},
        {"tiny outside", {-3, 3}, {-3.0001f, 3}, false, {}, {}},
        {"point on the corner", {10, 10}, {10, 10}, true, {10, 10}, {10, 10}},
        {"vertical through", {5, -5}, {5.0001f, 20}, true, {5, 0}, {5, 10}},
        {"vertical beside", {11, -5}, {11, 20}, false, {}, {}},
        {"vertical above", {5, -5}, {5, -1}, false, {}, {}},
        {"horizontal below", {1, 12}, {4, 12}, false, {}, {}},
        {"horizontal right of", {12, 5}, {14, 5}, false, {}, {}},
        {"both inside", {1, 2}, {9, 8}, true, {1, 2}, {9, 8}},
        {"leaves right", {5, 5}, {15, 10}, true, {5, 5}, {10, 7.5f}},
        {"enters left", {-5, 0}, {5, 5}, true, {0, 2.5f}, {5, 5}},
        {"crosses two sides", {-2, 4}, {12, 8}, true, {0, 4 + 4.0f / 7}, {10, 4 + 24.0f / 7}},
        {"crosses top and bottom", {4, -10}, {6, 20}, true, {4 + 2.0f / 3, 0}, {4 + 4.0f / 3, 10}},
        {"touches a corner", {-5, 5}, {5, 15}, true, {0, 10}, {0, 10}},
        {"misses a corner", {-5, 4}, {4, -5}, false, {}, {}},
        // Ends on an edge: the other end never stays outside.
        {"starts on the exit edge", {10, 5}, {15, 8}, true, {10, 5}, {10, 5}},
        {"ends on the entry edge", {-5, 8}, {0, 5}, true, {0, 5}, {0, 5}},
        {"starts on the entry edge", {0, 5}, {-5, 8}, true, {0, 5}, {0, 5}},
        {"huge", {-3e38f, 5}, {3e38f, 5.5f}, true, {0, 5.25f}, {10, 5.25f}},
        {"not finite", {kNaN, 5}, {3, 3}, false, {}, {}},
        {"infinite", {-kInf, 5}, {3, 3}, false, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PPoint a = c.a, b = c.b;
        const bool got = p_clip_line_against_rectangle(PRect(0, 0, 10, 10), &a, &b);
        EXPECT_EQ(got, c.inside);
        if (!c.inside)
        {
            // A failed clip leaves the points alone.
            EXPECT_TRUE(a.x == c.a.x || (a.x != a.x && c.a.x != c.a.x));
            EXPECT_EQ(b, c.b);
            continue;
        }
        EXPECT_FLOAT_EQ(a.x, c.wantA.x);
        EXPECT_FLOAT_EQ(a.y, c.wantA.y);
        EXPECT_FLOAT_EQ(b.x, c.wantB.x);
        EXPECT_FLOAT_EQ(b.y, c.wantB.y);
    }

    // A rectangle that is inverted or not finite contains nothing.
    for (PRect rect : {PRect(10, 0, 0, 10), PRect(0, kNaN, 10, 10), PRect(0, 0, kInf, 10)})
    {
        PPoint a(1, 1), b(5, 6);
        EXPECT_FALSE(p_clip_line_against_rectangle(rect, &a, &b));
    }
    PPoint a(1, 1);
    EXPECT_FALSE(p_clip_line_against_rectangle(PRect(0, 0, 10, 10), &a, nullptr));
}

// The stroker's walk on a bitmap at the origin whose frame, clip and limit
// hold the segment: straight runs, diagonals, and Bresenham's tie (D = 0 at
// the first step), where a shallow line going down and a steep line going
// up step diagonally; the end with the smaller X starts.
TEST(PRasterLines, StrokeWalksAndTieRule)
{
    using Pixels = std::set<std::pair<int, int>>;
    struct Case
    {
        const char* what;
        PPoint a, b;
        Pixels want;
    };
    const Case cases[] = {
        {"right", {0, 0}, {3, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"left", {3, 1}, {0, 1}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"up", {1, 3}, {1, 0}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        {"diagonal up", {0, 3}, {3, 0}, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {"point", {2, 2}, {2, 2}, {{2, 2}}},
        {"shallow down tie", {0, 0}, {2, 1}, {{0, 0}, {1, 1}, {2, 1}}},
        {"shallow down tie reversed", {2, 1}, {0, 0}, {{0, 0}, {1, 1}, {2, 1}}},
        {"shallow up tie", {0, 1}, {2, 0}, {{0, 1}, {1, 1}, {2, 0}}},
        {"steep down tie", {0, 0}, {1, 2}, {{0, 0}, {0, 1}, {1, 2}}},
        {"steep up tie", {0, 2}, {1, 0}, {{0, 2}, {1, 1}, {1, 0}}},
        // ceil(1843 / 1024) = 2 steps from column 5: one past the end's column.
        {"fractional end", {5, 3}, {6.8f, 3}, {{5, 3}, {6, 3}, {7, 3}}},
    };
    for (const Case& c : cases)
        for (int mode : {0, 1})
        {
            SCOPED_TRACE(testing::Message() << c.what << " mode " << mode);
            PBufferWindow bitmap(PRect(0, 0, 10, 8), 4);
            p_stroke_line(bitmap, bitmap.FrameRectangle(), c.a, c.b, mode, 0xFF123456);
            EXPECT_EQ(Written(bitmap), c.want);
            for (const auto& [x, y] : c.want)
                // Mode 1 over transparent black keeps the pixel's alpha 0.
                EXPECT_EQ(bitmap.GetPixel(x, y), mode == 0 ? 0xFF123456u : 0x00113355u);
        }

    // Modes other than 0 and 1 write nothing, not even the start pixel.
    for (int mode : {2, 3, -1})
    {
        PBufferWindow bitmap(PRect(0, 0, 10, 8), 4);
        p_stroke_line(bitmap, bitmap.FrameRectangle(), PPoint(0, 0), PPoint(3, 0), mode, kRed);
        EXPECT_TRUE(Written(bitmap).empty());
    }
}

// Mode 1 lays the colour over the pixel with OverlayColor, alpha kept.
TEST(PRasterLines, StrokeOverlayKeepsThePixelsAlpha)
{
    PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
    Paint(bitmap);
    p_stroke_line(bitmap, bitmap.FrameRectangle(), PPoint(1, 2), PPoint(6, 2), 1, 0x80FF0000);
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(bitmap.GetPixel(x, 2),
                  x >= 1 && x <= 6 ? OverlayColor(Pattern(x, 2), 0x80FF0000) : Pattern(x, 2));
}

// The limit, the clipping rectangle (each grown by half a pixel) and the
// frame bound the stroke: a horizontal line under the limit (3, 0, 8, 10)
// is clipped to x 2.5 to 7.5, columns 2 to 7. A bitmap with an offset
// origin maps window points to its own columns.
TEST(PRasterLines, StrokeClipsToLimitClipAndFrame)
{
    struct Case
    {
        PRect frame, clip, limit;
        PPoint a, b;
        int firstColumn, lastColumn; // in row 5 of the bitmap; lastColumn < firstColumn: none
    };
    const PRect kEverywhere(-kInf, -kInf, kInf, kInf);
    const Case cases[] = {
        {{0, 0, 20, 10}, {0, 0, 20, 10}, {3, 0, 8, 10}, {0, 5}, {20, 5}, 2, 7},
        {{0, 0, 20, 10}, {4, 0, 12, 10}, {0, 0, 20, 10}, {0, 5}, {20, 5}, 3, 11},
        {{0, 0, 20, 10}, {0, 0, 20, 10}, {0, 0, 20, 10}, {-50, 5}, {90, 5}, 0, 19},
        {{100, -5, 120, 5}, {100, -5, 120, 5}, {0, -100, 200, 100}, {90, 0}, {105, 0}, 0, 5},
        {{0, 0, 20, 10}, {0, 0, 20, 10}, {0, 0, 20, 4}, {0, 5}, {20, 5}, 1, 0},
        {{0, 0, 20, 10}, {0, 0, 20, 10}, {0, 0, kNaN, 10}, {0, 5}, {20, 5}, 1, 0},
        {{0, 0, 20, 10}, {0, 0, 20, 10}, {0, 0, 20, 10}, {kNaN, 5}, {20, 5}, 1, 0},
        {{0, 0, 20, 10}, {0, 0, 20, 10}, kEverywhere, {-1e30f, 5}, {1e30f, 5}, 0, 19},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << index++);
        PBufferWindow bitmap(c.frame, 4);
        bitmap.clip = c.clip;
        p_stroke_line(bitmap, c.limit, c.a, c.b, 0, kRed);
        std::set<std::pair<int, int>> want;
        for (int x = c.firstColumn; x <= c.lastColumn; x++)
            want.insert({x, 5});
        EXPECT_EQ(Written(bitmap), want);
    }
}

// The walk takes ceil(M / 1024) steps and so can end one pixel beyond its
// clipped end, past the bitmap's edge: from (4.25, -1.75) to (-4.75, 6.5)
// on a bitmap three rows high the last step lands on row -1, column 3.
// Neither that nor any segment of a fan across every edge writes outside
// the bitmap (rows of guard pixels lie around its memory) or outside the
// clipping rectangle grown by half a pixel.
TEST(PRasterLines, StrokeNeverLeavesTheBitmap)
{
    constexpr int kWidth = 12, kHeight = 3, kGuard = 2 * kWidth;
    std::vector<uint32_t> memory(kGuard + kWidth * kHeight + kGuard, 0);
    PBufferWindow bitmap(PRect(0, 0, kWidth, kHeight), 4, memory.data() + kGuard);
    p_stroke_line(bitmap, bitmap.FrameRectangle(), PPoint(4.25f, -1.75f), PPoint(-4.75f, 6.5f), 0,
                  kRed);
    EXPECT_EQ(Written(bitmap), (std::set<std::pair<int, int>>{{0, 2}, {1, 1}, {2, 0}}));

    for (int i = 0; i < 720; i++)
    {
        const float angle = static_cast<float>(i) * 0.5f * 3.14159265f / 180.0f;
        const float cx = static_cast<float>(i % 13) - 0.5f, cy = static_cast<float>(i % 5) - 1.25f;
        p_stroke_line(bitmap, bitmap.FrameRectangle(), PPoint(cx, cy),
                      PPoint(cx + 40 * std::cos(angle), cy + 40 * std::sin(angle)), i & 1, kRed);
    }
    for (int i = 0; i < kGuard; i++)
    {
        ASSERT_EQ(memory[i], 0u) << "before, " << i;
        ASSERT_EQ(memory[kGuard + kWidth * kHeight + i], 0u) << "after, " << i;
    }

    // With a clipping rectangle inside a larger bitmap, the overshoot stays
    // within the pixels the grown clip touches.
    PBufferWindow large(PRect(-4, -4, 20, 10), 4);
    large.clip = PRect(0, 0, 12, 3);
    p_stroke_line(large, large.FrameRectangle(), PPoint(4.25f, -1.75f), PPoint(-4.75f, 6.5f), 0,
                  kRed);
    for (const auto& [x, y] : Written(large))
    {
        EXPECT_GE(y - 4, -1);
        EXPECT_LE(y - 4, 3);
        EXPECT_GE(x - 4, -1);
    }
    EXPECT_EQ(large.GetPixel(PPoint(3, -1)), 0u);
}

// Scenes of every painter against the independent reference: Wu lines in
// all octants, both modes and a clip; wide lines of every width with chains
// of one-column steps; strokes fanned across limits, clips and an offset
// origin in both modes.
TEST(PRasterLines, ScenesEqualThePythonReference)
{
    struct Scene
    {
        const char* name;
        std::string script;
    };
    std::vector<Scene> scenes;
    {
        std::string s = "bitmap 0 0 64 48 2.5 1 61 46.5\n";
        char line[160];
        for (int i = 0; i < 24; i++)
        {
            const float angle = static_cast<float>(i) * 15.0f * 3.14159265f / 180.0f;
            const float r = 10.0f + static_cast<float>(i % 5) * 6.3f;
            std::snprintf(line, sizeof line, "aaline %.4f %.4f %.4f %.4f %08X %d\n", 31.3f, 23.7f,
                          31.3f + r * std::cos(angle), 23.7f + r * std::sin(angle),
                          0x40000000u | (i * 0x0A1B2C), i % 3 == 2 ? 0 : 1);
            s += line;
        }
        s += "aaline 5 40 5 40 FF00FF00 1\naaline -20 44.5 90 41.25 FFFFFFFF 0\n"
             "aaline 58.9 -5 60.1 60 FFFF8000 2\naaline 3 3 3.2 3.1 FF0000FF 3\n";
        scenes.push_back({"lines-wu", s});
    }
    {
        std::string s = "bitmap 0 0 72 56 0 0 70 56\n";
        char line[160];
        for (int w = 0; w <= 7; w++)
        {
            const float y = 4.0f + static_cast<float>(w) * 6.0f;
            std::snprintf(line, sizeof line, "aawide %.3f %.3f %.3f %.3f FF%06X %d 1\n", 2.3f + w,
                          y + 0.2f, 40.6f, y + 3.9f, 0x204080 + w * 0x101010, w);
            s += line;
            std::snprintf(line, sizeof line, "aawide %.3f %.3f %.3f %.3f FF30C060 %d 1\n",
                          44.0f + w * 3.1f, 1.5f, 46.2f + w * 2.7f, 50.5f, w);
            s += line;
            // An envelope chain: one-column steps rising and falling.
            float yy = 50.0f;
            for (int x = 0; x < 8; x++)
            {
                const float next = yy + (x % 3 == 0 ? -0.8f : 0.35f);
                std::snprintf(line, sizeof line, "aawide %d %.3f %d %.3f FF0060FF %d %d\n",
                              2 + w * 8 + x, yy, 3 + w * 8 + x, next, w, w == 7 ? 0 : 1);
                s += line;
                yy = next;
            }
        }
        s += "aawide 60 10 60 10 FFFFFFFF 3 1\naawide 68.5 2 -3 54 FFFFFFFF 9 1\n";
        scenes.push_back({"lines-wide", s});
    }
    {
        std::string s = "bitmap -6 4 60 44 -3.5 6.25 50 44\n";
        char line[160];
        for (int i = 0; i < 36; i++)
        {
            const float angle = static_cast<float>(i) * 10.0f * 3.14159265f / 180.0f + 0.05f;
            const float r = static_cast<float>(8 + (i * 7) % 40);
            std::snprintf(line, sizeof line, "stroke %s %.4f %.4f %.4f %.4f %d %08X\n",
                          i % 3 == 0 ? "-100 -100 100 100" : "2.7 9.2 40.4 40.9", 23.6f, 26.3f,
                          23.6f + r * std::cos(angle), 26.3f + r * std::sin(angle), i % 2,
                          (i % 2 ? 0x80000000u : 0xFF000000u) | (i * 0x071F3B));
            s += line;
        }
        s += "stroke -10 -10 80 80 -6 4 54 48 0 FFFFFFFF\n"
             "stroke -10 -10 80 80 54 4 -6 48 1 C0FF0000\n"
             "stroke -10 -10 80 80 10 44 10 -20 0 FF00FF00\n"
             "stroke -10 -10 80 80 -20 20.5 70 20.5 0 FF0000FF\n"
             "stroke -10 -10 80 80 1.3 7.7 3.9 8.2 0 FFFFFF00\n"
             "stroke 5 5 5 40 -5 10 30 30 0 FF00FFFF\n"
             "stroke -10 -10 80 80 -20 60.3 20.2 20.9 1 A0808080\n"
             "stroke 2.7 9.2 40.4 40.9 60 0 30.5 30.5 0 FFFF00FF\n"
             "stroke 2.7 9.2 40.4 40.9 -9 30.1 60 12.7 0 FF80FF80\n";
        scenes.push_back({"lines-stroke", s});
    }
    for (const Scene& scene : scenes)
    {
        SCOPED_TRACE(scene.name);
        drawing_golden::ExpectSceneEqualsReference(
            scene.script, scene.name, "RenderingKit/data/lines_reference.py",
            [](PBufferWindow& bitmap, const std::string& op, const char* args)
            {
                float v[8];
                unsigned colour = 0;
                int a = 0, b = 0;
                if (op == "aaline" && std::sscanf(args, "%f %f %f %f %x %d", &v[0], &v[1], &v[2],
                                                  &v[3], &colour, &a) == 6)
                    draw_antialiased_line(&bitmap, v[0], v[1], v[2], v[3], colour, a);
                else if (op == "aawide" && std::sscanf(args, "%f %f %f %f %x %d %d", &v[0], &v[1],
                                                       &v[2], &v[3], &colour, &a, &b) == 7)
                    draw_antialiased_line_width(&bitmap, v[0], v[1], v[2], v[3], colour, a, b);
                else if (op == "stroke" &&
                         std::sscanf(args, "%f %f %f %f %f %f %f %f %d %x", &v[0], &v[1], &v[2],
                                     &v[3], &v[4], &v[5], &v[6], &v[7], &a, &colour) == 10)
                    p_stroke_line(bitmap, PRect(v[0], v[1], v[2], v[3]), PPoint(v[4], v[5]),
                                  PPoint(v[6], v[7]), a, colour);
                else
                    return false;
                return true;
            });
    }
}

// Every line and gradient primitive, in every mode, clipped and not.
TEST(PRasterLines, LinesAndGradientsAllocateNothing)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "allocations are counted in the sanitizer build";
    PBufferWindow bitmap(PRect(0, 0, 80, 60), 4);
    bitmap.clip = PRect(2, 3, 70, 55);
    ui_hcl_color from, to;
    from.hue = 350;
    from.chroma = 0.1f;
    from.luminance = 0.6f;
    to.hue = 10;
    to.luminance = 0.3f;
    long count = -1;
    {
        cantivo_test::ThreadAllocationScope scope;
        for (int mode = 0; mode <= 3; mode++)
        {
            draw_antialiased_line(&bitmap, -5, 4.5f, 90, 50.25f, 0xFF336699, mode);
            draw_antialiased_line(&bitmap, 10, 70, 12.5f, -3, 0xFF336699, mode);
            for (int width = 1; width <= 6; width++)
            {
                draw_antialiased_line_width(&bitmap, 3, 5, 75, 40, 0xFF336699, width, mode);
                draw_antialiased_line_width(&bitmap, 30, 20, 31, 20.5f, 0xFF336699, width, mode);
            }
            p_stroke_line(bitmap, PRect(0, 0, 60, 60), PPoint(-10, 3), PPoint(90, 47), mode,
                          0x80FF0000);
            p_stroke_line(bitmap, PRect(0, 0, 60, 60), PPoint(5, 10), PPoint(50, 10), mode,
                          0x80FF0000);
            draw_gradient_hline_with_alpha(bitmap, 1.5f, 60, 7, 0xFF00FF00, 0, 255, mode);
            p_bufferfill_hgradient_rectangle(bitmap, PRect(0, 0, 70, 20), mode, 0xFF0000FF, 20,
                                             200);
        }
        PPoint a(-5, 3), b(50, 90);
        p_clip_line_against_rectangle(PRect(0, 0, 40, 40), &a, &b);
        draw_gradient_hline(bitmap, 0, 64, 12.5f, 0xFF000000, 0xFFFFFFFF);
        p_bufferfill_hgradient_rectangle(bitmap, PRect(0, 20, 80, 40), from, to);
        p_bufferfill_vgradient_rectangle(bitmap, PRect(0, 20, 80, 40), from, to);
        p_bufferfill_vgradient_rectangle_alphaonly(bitmap, PRect(0, 0, 80, 60), 255, 0);
        count = scope.Allocations();
    }
    // The counter is seen working: an allocation inside a library counts.
    long probe = -1;
    {
        cantivo_test::ThreadAllocationScope scope;
        PBufferWindow owned(PRect(0, 0, 8, 8), 4);
        probe = scope.Allocations();
    }
    EXPECT_EQ(count, 0);
    EXPECT_GE(probe, 1);
}
