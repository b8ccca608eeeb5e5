// Rounded rectangles: the square path's edge forms and inset body, the
// limit on the edge width, radius 1, the corner masks, transparent corners
// when opaque, corners that continue the body's gradient, the glassy
// shades, clipping, bad input, a golden sheet from an independent Python
// reference, and that gradients and rounded rectangles allocate nothing.
#include "PRoundedRect.h"
#include "SanitizerAllocationCounting.h"
#include "PBufferWindow.h"
#include "DrawingTestSupport.h"
#include "PColorSpace.h"
#include "PGradientFill.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using cantivo_test::Paint;
using cantivo_test::Pattern;

void Flood(PBufferWindow& bitmap, uint32_t colour)
{
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            bitmap.SetPixel(x, y, colour);
}

std::vector<uint32_t> Pixels(const PBufferWindow& bitmap)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            out.push_back(bitmap.GetPixel(x, y));
    return out;
}

// The mode 1 rectangle fill of one pixel.
uint32_t Blend(uint32_t d, uint32_t s)
{
    const int a = s >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
        out |= uint32_t(dc + (((sc - dc) * a) >> 8)) << shift;
    }
    const int da = d >> 24;
    return out | uint32_t(da + (((255 - da) * a) >> 8)) << 24;
}

bool WithinOne(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d < -1 || d > 1)
            return false;
    }
    return true;
}

struct Style
{
    uint32_t edgeWidth = 0;
    uint32_t edgeColour = 0xFF000000;
    uint32_t radius = 0;
    uint32_t fill = 0xFF3080C0;
    uint32_t shading = 0;
    bool darker = false;
    bool opaque = true;
    uint8_t corners = 3;
};

std::vector<uint32_t> Draw(const Style& s, PRect rect, int width = 48, int height = 32)
{
    PBufferWindow bitmap(PRect(0, 0, width, height), 4);
    Paint(bitmap);
    ui_render_rounded_rectangle(&bitmap, rect, s.edgeWidth, s.edgeColour, s.radius, s.fill,
                                s.shading, s.darker, s.opaque, s.corners);
    return Pixels(bitmap);
}

bool RoundedOperation(PBufferWindow& bitmap, const std::string& op, const char* args)
{
    if (op != "rounded")
        return false;
    float l, t, r, b;
    unsigned edge, edgeColour, radius, fill, shading;
    int darker, opaque, corners;
    if (std::sscanf(args, "%f %f %f %f %u %x %u %x %u %d %d %d", &l, &t, &r, &b, &edge, &edgeColour,
                    &radius, &fill, &shading, &darker, &opaque, &corners) != 12)
        return false;
    ui_render_rounded_rectangle(&bitmap, PRect(l, t, r, b), edge, edgeColour, radius, fill, shading,
                                darker != 0, opaque != 0, static_cast<uint8_t>(corners));
    return true;
}

} // namespace

// Square rectangles in blend mode over a pattern: a frame of exactly w
// pixels in the edge colour (w = 2 as two rings), the flat body inset by w,
// every pixel blended once, nothing outside touched.
TEST(PRoundedRect, SquareEdgeFramesTheInsetBody)
{
    const PRect rect(3, 2, 23, 14);
    for (uint32_t w : {0u, 1u, 2u, 3u, 5u})
    {
        SCOPED_TRACE(testing::Message() << "edge width " << w);
        Style s;
        s.edgeWidth = w;
        s.edgeColour = 0x90FF2000;
        s.fill = 0x6010C040;
        s.opaque = false;
        s.shading = 0;
        const std::vector<uint32_t> got = Draw(s, rect);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 48; x++)
            {
                const uint32_t before = Pattern(x, y);
                uint32_t want = before;
                if (x >= 3 && x < 23 && y >= 2 && y < 14)
                {
                    const int ring = std::min(std::min(x - 3, 22 - x), std::min(y - 2, 13 - y));
                    want = Blend(before, ring < int(w) ? s.edgeColour : s.fill);
                }
                ASSERT_EQ(got[y * 48 + x], want) << x << "," << y;
            }
    }
}

// Widths above 8 draw 8, on both paths.
TEST(PRoundedRect, EdgeWidthIsAtMostEight)
{
    for (uint32_t radius : {0u, 9u})
    {
        SCOPED_TRACE(testing::Message() << "radius " << radius);
        Style s;
        s.radius = radius;
        s.edgeColour = 0xFFFFFF00;
        s.edgeWidth = 8;
        const std::vector<uint32_t> eight = Draw(s, PRect(2, 2, 46, 30));
        s.edgeWidth = 12;
        EXPECT_EQ(Draw(s, PRect(2, 2, 46, 30)), eight);
        s.edgeWidth = 7;
        EXPECT_NE(Draw(s, PRect(2, 2, 46, 30)), eight);
    }
    // The square frame really is 8 wide: row 20 has the edge up to x = 9.
    Style s;
    s.edgeWidth = 12;
    s.edgeColour = 0xFFFFFF00;
    const std::vector<uint32_t> got = Draw(s, PRect(2, 2, 46, 30));
    EXPECT_EQ(got[20 * 48 + 9], 0xFFFFFF00u);
    EXPECT_EQ(got[20 * 48 + 10], s.fill);
}

// Radius 1: the four corner pixels hold the fill colour at alpha 0x50 (its
// own alpha scaled for a translucent fill), whatever the shading, and the
// edge draws no arcs over them.
TEST(PRoundedRect, RadiusOneFadesTheCornerPixels)
{
    const PRect rect(4, 3, 30, 20);
    for (uint32_t fill : {0xFF3080C0u, 0x803080C0u})
        for (uint32_t shading : {0u, 2u, 5u})
        {
            SCOPED_TRACE(testing::Message() << std::hex << fill << " shading " << shading);
            Style s;
            s.radius = 1;
            s.fill = fill;
            s.shading = shading;
            s.edgeWidth = 1;
            s.edgeColour = 0xFFFFFFFF;
            const std::vector<uint32_t> got = Draw(s, rect);
            const uint32_t faint = MultiplyAlpha(fill, 0x50);
            for (auto [x, y] : {std::pair{4, 3}, {29, 3}, {4, 19}, {29, 19}})
                EXPECT_EQ(got[y * 48 + x], faint) << x << "," << y;
            EXPECT_EQ(faint >> 24, fill == 0xFF3080C0u ? 0x50u : 0x28u);
            // The straight edges run between the corners.
            EXPECT_EQ(got[3 * 48 + 5], 0xFFFFFFFFu);
            EXPECT_EQ(got[4 * 48 + 4], 0xFFFFFFFFu);
        }
}

// corners = 2, radius 6: left corners rounded, right ones square. The top
// and bottom edges run from L + 6 to R, the right edge covers the full
// height; the flat opaque rectangle's rounded corners are transparent
// outside the disc, its square corners solid.
TEST(PRoundedRect, LeftCornersOnly)
{
    const int L = 4, T = 3, R = 40, B = 27;
    Style s;
    s.radius = 6;
    s.corners = 2;
    s.edgeWidth = 1;
    s.edgeColour = 0xFFFFFF00;
    const std::vector<uint32_t> got = Draw(s, PRect(L, T, R, B));
    auto at = [&](int x, int y) { return got[y * 48 + x]; };
    for (int y = T; y < B; y++)
        EXPECT_EQ(at(R - 1, y), s.edgeColour) << "right edge row " << y;
    for (int x = L + 6; x < R; x++)
    {
        EXPECT_EQ(at(x, T), s.edgeColour) << "top edge column " << x;
        EXPECT_EQ(at(x, B - 1), s.edgeColour) << "bottom edge column " << x;
    }
    for (int y = T + 6; y < B - 6; y++)
        EXPECT_EQ(at(L, y), s.edgeColour) << "left edge row " << y;
    EXPECT_NE(at(L + 5, T), s.edgeColour);
    EXPECT_EQ(at(L, T), 0u);
    EXPECT_EQ(at(L, B - 1), 0u);
    EXPECT_EQ(at(R - 2, T + 1), s.fill);
    EXPECT_EQ(at(R - 2, B - 2), s.fill);
    EXPECT_EQ(at(L + 6, T + 6), s.fill);
}

// The arcs follow the bits of corners (bit 1 left, bit 0 right), also
// above 3: drawn opaquely, a rounded corner's outermost pixel is cleared, a
// square one keeps the edge colour; no bit set leaves all four square.
TEST(PRoundedRect, CornerMaskPicksTheRoundedSides)
{
    const int L = 4, T = 3, R = 40, B = 27;
    for (uint8_t corners : {0, 1, 2, 3, 4, 5, 6, 7})
        for (uint32_t shading : {0u, 3u})
        {
            SCOPED_TRACE(testing::Message()
                         << "corners " << int(corners) << " shading " << shading);
            Style s;
            s.radius = 6;
            s.corners = corners;
            s.edgeWidth = 2;
            s.edgeColour = 0xFFFFFF00;
            s.shading = shading;
            const std::vector<uint32_t> got = Draw(s, PRect(L, T, R, B));
            const uint32_t left = (corners & 2) ? 0 : s.edgeColour;
            const uint32_t right = (corners & 1) ? 0 : s.edgeColour;
            EXPECT_EQ(got[T * 48 + L], left);
            EXPECT_EQ(got[(B - 1) * 48 + L], left);
            EXPECT_EQ(got[T * 48 + R - 1], right);
            EXPECT_EQ(got[(B - 1) * 48 + R - 1], right);
        }
}

// Shaded corners continue the body's gradient: inside the disc each
// corner pixel takes (within the blend's rounding) the colour of the body
// pixel on its row in the centre's column, the column left of the centre
// for the right corners; the rest of the corner square keeps what was
// there, also when opaque. The flat opaque rectangle clears it instead.
TEST(PRoundedRect, ShadedCornersContinueTheGradient)
{
    const int L = 4, T = 2, R = 44, B = 30, r = 8;
    const uint32_t background = 0xFF404040;
    for (uint32_t shading : {1u, 2u, 3u, 4u, 5u, 6u})
        for (bool opaque : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "shading " << shading << " opaque " << opaque);
            PBufferWindow bitmap(PRect(0, 0, 48, 32), 4);
            Flood(bitmap, background);
            ui_render_rounded_rectangle(&bitmap, PRect(L, T, R, B), 0, 0, r, 0xFFC03060, shading,
                                        false, opaque, 3);
            for (int y = T; y < B; y++)
            {
                if (y >= T + r && y < B - r)
                    continue;
                const int cy = y < T + r ? T + r : B - r;
                for (int x : {L + 2, L + 5, R - 3, R - 6})
                {
                    const bool right = x > R - r;
                    const int cx = right ? R - r : L + r;
                    const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
                    const float d = std::sqrt(dx * dx + dy * dy);
                    const uint32_t p = bitmap.GetPixel(x, y);
                    if (d <= r - 0.5f)
                    {
                        EXPECT_TRUE(WithinOne(p, bitmap.GetPixel(right ? cx - 1 : cx, y)))
                            << x << "," << y << std::hex << " " << p;
                    }
                    else if (d > r + 0.5f)
                    {
                        EXPECT_EQ(p, background) << x << "," << y;
                    }
                }
            }
            // The body really is shaded: its top and bottom rows differ.
            EXPECT_FALSE(WithinOne(bitmap.GetPixel(20, T), bitmap.GetPixel(20, B - 1)));
        }
    // Flat and opaque: the corner square outside the disc becomes transparent.
    PBufferWindow flat(PRect(0, 0, 48, 32), 4);
    Flood(flat, background);
    ui_render_rounded_rectangle(&flat, PRect(L, T, R, B), 0, 0, r, 0xFFC03060, 0, false, true, 3);
    for (auto [x, y] : {std::pair{L, T}, {R - 1, T}, {L, B - 1}, {R - 1, B - 1}})
        EXPECT_EQ(flat.GetPixel(x, y), 0u) << x << "," << y;
    EXPECT_EQ(flat.GetPixel(L - 1, T), background);
}

// Any shading above 6 draws as 3.
TEST(PRoundedRect, ShadingAboveSixIsStrong)
{
    for (uint32_t radius : {0u, 6u})
    {
        Style s;
        s.radius = radius;
        s.edgeWidth = 2;
        s.fill = 0xE0A04020;
        s.opaque = false;
        s.shading = 3;
        const std::vector<uint32_t> strong = Draw(s, PRect(2, 2, 40, 28));
        for (uint32_t shading : {7u, 9u, 0xFFFFFFFFu})
        {
            s.shading = shading;
            EXPECT_EQ(Draw(s, PRect(2, 2, 40, 28)), strong) << shading << " radius " << radius;
        }
    }
}

// Glassy light of pure red: A 246, B 102, C 198, D 102; on a rounded
// rectangle with darker set 230, 86, 182, 86. The square path gives each
// half a gradient of its own (A to B over rows 0-1, C to D over rows 2-3)
// and ignores darker; the rounded path runs both over the whole height.
TEST(PRoundedRect, GlassyShadesKeepHueAndSaturation)
{
    struct Case
    {
        uint32_t radius;
        bool darker;
        int red[4]; // rows 0-3 at column 2
    };
    const Case cases[] = {
        {0, false, {246, 174, 198, 150}},
        {0, true, {246, 174, 198, 150}},
        // Steps of (B - A) / 4 and (D - C) / 4 from row 0.
        {1, false, {246, 210, 150, 126}},
        {1, true, {230, 194, 134, 110}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " darker " << c.darker);
        PBufferWindow bitmap(PRect(0, 0, 8, 4), 4);
        ui_render_rounded_rectangle(&bitmap, PRect(0, 0, 8, 4), 0, 0, c.radius, 0xFFFF0000,
                                    kRoundedGlassyLight, c.darker, true, 3);
        for (int y = 0; y < 4; y++)
            EXPECT_EQ(bitmap.GetPixel(2, y), 0xFF000000u | uint32_t(c.red[y]) << 16) << "row " << y;
    }
    // A translucent fill's shades keep its alpha and blend.
    PBufferWindow bitmap(PRect(0, 0, 8, 4), 4);
    Flood(bitmap, 0xFF0000FF);
    ui_render_rounded_rectangle(&bitmap, PRect(0, 0, 8, 4), 0, 0, 0, 0x80FF0000,
                                kRoundedGlassyLight, false, true, 3);
    EXPECT_EQ(bitmap.GetPixel(2, 0), Blend(0xFF0000FF, 0x80F60000));
}

// Drawing stays inside the clipping rectangle, which is the same object
// afterwards, whatever part of the rectangle it cuts.
TEST(PRoundedRect, ClippingRectangleLimitsAndIsRestored)
{
    const PRect clips[] = {PRect(10, 5, 30, 15), PRect(0, 0, 12, 9), PRect(30.5f, 20, 48, 32),
                           PRect(0, 0, 48, 32)};
    for (const PRect& clip : clips)
        for (uint32_t shading : {0u, 4u})
        {
            SCOPED_TRACE(testing::Message()
                         << clip.left << "," << clip.top << " shading " << shading);
            PBufferWindow bitmap(PRect(0, 0, 48, 32), 4);
            Paint(bitmap);
            bitmap.clip = clip;
            ui_render_rounded_rectangle(&bitmap, PRect(4, 2, 44, 30), 2, 0xFF00FF00, 7, 0xFF3050A0,
                                        shading, false, true, 3);
            EXPECT_EQ(bitmap.clip, clip);
            int changed = 0;
            for (int y = 0; y < 32; y++)
                for (int x = 0; x < 48; x++)
                {
                    const bool writable = x >= int(clip.left) && x < clip.right &&
                                          y >= int(clip.top) && y < clip.bottom;
                    const bool same = bitmap.GetPixel(x, y) == Pattern(x, y);
                    changed += !same;
                    if (!writable)
                    {
                        ASSERT_TRUE(same) << x << "," << y;
                    }
                }
            EXPECT_GT(changed, 0);
        }
}

// Bad input draws nothing: no bitmap, a coordinate that is not finite, a
// rectangle with no area. A radius far beyond the rectangle draws (a
// disc's worth) without leaving it or its clipping rectangle.
TEST(PRoundedRect, BadInputDrawsNothing)
{
    ui_render_rounded_rectangle(nullptr, PRect(0, 0, 10, 10), 1, 0xFF000000, 3, 0xFFFFFFFF, 4, true,
                                true, 3);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PRect rects[] = {{nan, 2, 30, 20}, {2, -inf, 30, 20}, {2, 2, inf, 20}, {2, 2, 30, nan},
                           {20, 2, 10, 20},  {2, 2, 2, 20},     {2, 20, 30, 20}};
    for (const PRect& rect : rects)
        for (uint32_t radius : {0u, 1u, 5u})
        {
            SCOPED_TRACE(testing::Message() << rect.left << "," << rect.top << "," << rect.right
                                            << "," << rect.bottom << " radius " << radius);
            PBufferWindow bitmap(PRect(0, 0, 48, 32), 4);
            Paint(bitmap);
            const std::vector<uint32_t> before = Pixels(bitmap);
            ui_render_rounded_rectangle(&bitmap, rect, 2, 0xFF000000, radius, 0xFFFFFFFF, 5, false,
                                        true, 3);
            ui_render_rounded_rectangle(&bitmap, rect, 2, 0xFF000000, radius, 0xFFFFFFFF, 0, false,
                                        false, 3);
            EXPECT_EQ(Pixels(bitmap), before);
        }
    for (uint32_t radius : {1000u, 0xFFFFFFFFu})
    {
        PBufferWindow bitmap(PRect(0, 0, 48, 32), 4);
        Paint(bitmap);
        bitmap.clip = PRect(0, 0, 40, 30);
        for (uint32_t shading : {0u, 3u})
            ui_render_rounded_rectangle(&bitmap, PRect(5, 5, 25, 15), 3, 0xFF000000, radius,
                                        0xFFFFFFFF, shading, false, true, 3);
        EXPECT_EQ(bitmap.clip, PRect(0, 0, 40, 30));
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 48; x++)
                if (x >= 40 || y >= 30)
                {
                    ASSERT_EQ(bitmap.GetPixel(x, y), Pattern(x, y)) << x << "," << y;
                }
    }
}

// A sheet of rounded rectangles over every shading, darker, opaque, edge
// width, radius and corner mask on a translucent checkerboard, equal to the
// independent reference pixel by pixel.
TEST(PRoundedRect, SheetEqualsThePythonReference)
{
    const cantivo_test::ProcessResult sheet =
        cantivo_test::RunPython("RenderingKit/data/rounded_reference.py", {"sheet"});
    ASSERT_EQ(sheet.exitCode, 0) << sheet.output;
    ASSERT_GT(sheet.output.size(), 1000u);
    drawing_golden::ExpectSceneEqualsReference(
        sheet.output, "rounded-sheet", "RenderingKit/data/rounded_reference.py", RoundedOperation);
}

TEST(PRoundedRect, GradientsAndRoundedRectanglesAllocateNothing)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "allocations are counted in the sanitizer build";
    PBufferWindow bitmap(PRect(0, 0, 96, 64), 4);
    bitmap.clip = PRect(1, 1, 90, 60);
    long count = -1;
    {
        cantivo_test::ThreadAllocationScope scope;
        p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 0, 90, 60), PPoint(0, 5),
                                               0x80FF0000, PPoint(0, 50), 0xFF0000FF);
        p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 0, 90, 60), PPoint(5, 0),
                                               0xFFFF0000, PPoint(50, 0), 0xFF0000FF);
        p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 0, 90, 60), PPoint(5, 3),
                                               0x80FF0000, PPoint(50, 40), 0xFF0000FF);
        for (uint32_t shading = 0; shading <= 7; shading++)
            for (uint32_t radius : {0u, 1u, 6u})
                for (uint8_t corners = 0; corners <= 3; corners++)
                    ui_render_rounded_rectangle(&bitmap, PRect(3, 4, 80, 30), shading % 4,
                                                0xC0000000, radius, 0xFF8040C0, shading,
                                                corners & 1, (shading & 1) != 0, corners);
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
