// Filled circles and rings: coverage at the rim, the fill modes, the ring's
// hole and colour sources, colours copied from the bitmap, the plain and
// lit discs, the angular sweep, coordinates that are not finite or huge,
// golden comparisons with an independent Python reference, and that none
// of the raster primitives allocates.
#include "SanitizerAllocationCounting.h"
#include "PBufferWindow.h"
#include "DrawingTestSupport.h"
#include "PRasterFill.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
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

float CentreDistance(int x, int y, float cx, float cy)
{
    const float dx = x + 0.5f - cx;
    const float dy = y + 0.5f - cy;
    return std::sqrt(dx * dx + dy * dy);
}

void Disc(PBufferWindow& bitmap, bool clip, float cx, float cy, float r, uint32_t colour, int mode)
{
    render_filled_circle_with_options(&bitmap, clip, cx, cy, r, -1, colour, mode, 0, 0, 0, 0, 0,
                                      false);
}

void Ring(PBufferWindow& bitmap, float cx, float cy, float r, float width, uint32_t colour,
          int mode, bool clearInside)
{
    render_filled_circle_with_options(&bitmap, true, cx, cy, r, width, colour, mode, 0, 0, 0, 0, 0,
                                      clearInside);
}

} // namespace

// Mode 3 with a disc masks an opaque bitmap's alpha: 254 inside, the
// falling coverage across the rim, 0 outside within the clipped area, and
// the colour bytes kept.
TEST(PRasterCircles, DiscInModeThreeMasksTheAlpha)
{
    PBufferWindow bitmap(PRect(0, 0, 10, 10), 4);
    Flood(bitmap, 0xFF336699);
    bitmap.clip = PRect(0, 0, 8, 8);
    Disc(bitmap, true, 3, 3, 3, 0, 3);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
        {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const uint32_t p = bitmap.GetPixel(x, y);
            ASSERT_EQ(p & 0xFFFFFF, 0x336699u);
            const float d = CentreDistance(x, y, 3, 3);
            uint32_t alpha = 255;
            // The sampled box ends at cx + r + 1 = 7: column and row 7 stay.
            if (x < 7 && y < 7)
            {
                if (d <= 2.5f)
                    alpha = 254;
                else if (d <= 3.5f)
                    alpha = (255 * (255 - std::min(255, int((d - 2.5f) * 255)))) >> 8;
                else
                    alpha = 0;
            }
            ASSERT_EQ(p >> 24, alpha);
        }
    // The rim really fades: a pixel at distance 2.9 keeps part of its alpha.
    EXPECT_GT(bitmap.GetPixel(5, 4) >> 24, 0u);
    EXPECT_LT(bitmap.GetPixel(5, 4) >> 24, 254u);
}

// Mode 0 stores the colour with the rising coverage and clears the rest of
// the bounding box to transparent black; beyond the box nothing changes.
TEST(PRasterCircles, OpaqueDiscClearsItsBoundingBox)
{
    PBufferWindow bitmap(PRect(0, 0, 20, 20), 4);
    Paint(bitmap);
    Disc(bitmap, false, 10, 10, 4, 0x80FF8000, 0);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
        {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const uint32_t p = bitmap.GetPixel(x, y);
            const float d = CentreDistance(x, y, 10, 10);
            if (x < 5 || x >= 15 || y < 5 || y >= 15)
                ASSERT_EQ(p, Pattern(x, y));
            else if (d > 4.5f)
                ASSERT_EQ(p, 0u);
            else if (d <= 3.5f)
                ASSERT_EQ(p, 0xFFFF8000u); // the colour's own alpha is not used
            else
                ASSERT_EQ(p, 0xFF8000u | (uint32_t(std::min(255, int((4.5f - d) * 255))) << 24));
        }
}

// Writes stay inside the clipping rectangle even when the sampled area is
// not narrowed to it.
TEST(PRasterCircles, WritesAreClippedWithoutTheClipOption)
{
    for (int mode : {0, 1, 2, 3})
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        PBufferWindow bitmap(PRect(0, 0, 16, 16), 4);
        Paint(bitmap);
        bitmap.clip = PRect(4.5f, 3, 9, 12.5f);
        Disc(bitmap, false, 8, 8, 6, 0xFF00FF00, mode);
        Ring(bitmap, 8, 8, 6, 2, 0xFF00FF00, mode, true);
        int changed = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
            {
                const bool writable = x >= 4 && x < 9 && y >= 3 && y < 13;
                changed += bitmap.GetPixel(x, y) != Pattern(x, y);
                if (!writable)
                {
                    ASSERT_EQ(bitmap.GetPixel(x, y), Pattern(x, y)) << x << "," << y;
                }
            }
        EXPECT_GT(changed, 0);
    }
}

TEST(PRasterCircles, RingWidthZeroHasNoBody)
{
    PBufferWindow bitmap(PRect(0, 0, 20, 20), 4);
    Ring(bitmap, 10, 10, 6, 0, 0xFFFFFFFF, 0, true);
    // Every pixel takes the outer rim's falling coverage, or the inner rim's
    // at d <= r - 0.5; none is a full-coverage body pixel.
    int drawn = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
        {
            const float d = CentreDistance(x, y, 10, 10);
            const bool inBand = d >= 5.5f && d <= 6.5f;
            const uint32_t coverage = d > 5.5f ? 255 - std::min(255, int((d - 5.5f) * 255))
                                               : 255 - std::min(255, int((6.5f - d) * 255));
            const uint32_t want = inBand ? 0xFFFFFFu | ((coverage * 255) >> 8) << 24 : 0;
            ASSERT_EQ(bitmap.GetPixel(x, y), want) << x << "," << y;
            drawn += inBand;
        }
    EXPECT_GT(drawn, 20);
    // The centre is far inside the hole.
    EXPECT_EQ(bitmap.GetPixel(10, 10), 0u);
}

// With clear inside the hole becomes transparent black; without it the hole
// keeps its pixels and, in mode 0, the inner rim is blended over them.
TEST(PRasterCircles, RingHoleIsClearedOrKept)
{
    const uint32_t colour = 0xFF0000FF;
    PBufferWindow cleared(PRect(0, 0, 24, 24), 4);
    PBufferWindow kept(PRect(0, 0, 24, 24), 4);
    Flood(cleared, 0xFF808080);
    Flood(kept, 0xFF808080);
    Ring(cleared, 12, 12, 9, 3, colour, 0, true);
    Ring(kept, 12, 12, 9, 3, colour, 0, false);
    const float ri = 6;
    int innerRim = 0;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++)
        {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const float d = CentreDistance(x, y, 12, 12);
            if (d < ri - 0.5f)
            {
                ASSERT_EQ(cleared.GetPixel(x, y), 0u);
                ASSERT_EQ(kept.GetPixel(x, y), 0xFF808080u);
            }
            else if (d < ri + 0.5f)
            {
                innerRim++;
                const uint32_t coverage = 255 - std::min(255, int((ri + 0.5f - d) * 255));
                // Stored with the coverage as alpha when cleared...
                ASSERT_EQ(cleared.GetPixel(x, y), 0xFFu | (((coverage * 255) >> 8) << 24));
                // ...blended over the kept grey otherwise.
                PBufferWindow one(PRect(0, 0, 1, 1), 4);
                one.SetPixel(0, 0, 0xFF808080);
                p_bufferfill_rectangle(&one, PRect(0, 0, 1, 1), 1, 0xFFu | (coverage << 24));
                ASSERT_EQ(kept.GetPixel(x, y), one.GetPixel(0, 0));
            }
            else if (d > 9.5f)
            {
                ASSERT_EQ(kept.GetPixel(x, y),
                          (x >= 2 && x < 22 && y >= 2 && y < 22) ? 0u : 0xFF808080u);
            }
        }
    EXPECT_GT(innerRim, 0);
}

// Colour source 3 runs along x + y: the start colour up to 0, the end
// colour beyond 20, and in between each channel trunc(start + s x slope).
TEST(PRasterCircles, GradientAlongXPlusY)
{
    PBufferWindow bitmap(PRect(-12, -12, 28, 28), 4);
    const uint32_t start = 0xFF102030, end = 0xFFF0C090;
    // A ring wide enough to have no hole, in mode 0 so every body pixel
    // takes the gradient's colour exactly.
    render_filled_circle_with_options(&bitmap, true, 8, 8, 18, 40, 0xFFFFFFFF, 0, 3, 0, start, 20,
                                      end, false);
    auto at = [&](float x, float y) { return bitmap.GetPixel(PPoint(x, y)); };
    const uint32_t alpha = (255u * 255u) >> 8;
    EXPECT_EQ(at(-3, -3), (alpha << 24) | 0x102030); // s = -5
    EXPECT_EQ(at(-1, 0), (alpha << 24) | 0x102030);  // s = 0: the start colour itself
    EXPECT_EQ(at(15, 9), (alpha << 24) | 0xF0C090);  // s = 25
    // s = 10: red 0x10 + 10 x 224 / 20 = 128, green 0x20 + 10 x 160 / 20 = 112,
    // blue 0x30 + 10 x 96 / 20 = 96.
    EXPECT_EQ(at(4, 5), (alpha << 24) | (128u << 16) | (112u << 8) | 96u);
}

// Each row takes its colour from the pixel in the centre's column (the one
// left of it for a negative ring width), read before the row is written.
TEST(PRasterCircles, CopyColoursContinuesTheColumnBeside)
{
    for (float ringWidth : {0.0f, -1.0f})
    {
        SCOPED_TRACE(testing::Message() << "ring width " << ringWidth);
        PBufferWindow bitmap(PRect(0, 0, 16, 16), 4);
        const int column = ringWidth < 0 ? 7 : 8;
        for (int y = 0; y < 16; y++)
            bitmap.SetPixel(column, y, 0xFF000000u | uint32_t(y * 16) << 8 | 0x40);
        const std::vector<uint32_t> before = Pixels(bitmap);
        render_filled_circle_with_options_copy_colours(&bitmap, false, 8, 8, 4, ringWidth);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
            {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                const float d = CentreDistance(x, y, 8, 8);
                const uint32_t was = before[y * 16 + x];
                if (d > 4.5f)
                {
                    ASSERT_EQ(bitmap.GetPixel(x, y), was);
                    continue;
                }
                const uint32_t coverage =
                    d <= 3.5f ? 255 : uint32_t(std::min(255, int((4.5f - d) * 255)));
                PBufferWindow one(PRect(0, 0, 1, 1), 4);
                one.SetPixel(0, 0, was);
                p_bufferfill_rectangle(&one, PRect(0, 0, 1, 1), 1,
                                       (before[y * 16 + column] & 0xFFFFFF) | coverage << 24);
                ASSERT_EQ(bitmap.GetPixel(x, y), one.GetPixel(0, 0));
            }
    }
}

TEST(PRasterCircles, BadGeometryDrawsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        float cx, cy, r, ring, gradientStart, gradientEnd;
        bool gradientOnly;
    } cases[] = {
        {"centre x not a number", nan, 5, 3, -1, 0, 10, false},
        {"centre y infinite", 5, inf, 3, -1, 0, 10, false},
        {"radius not a number", 5, 5, nan, -1, 0, 10, false},
        {"radius infinite", 5, 5, inf, 2, 0, 10, false},
        {"ring width not a number", 5, 5, 3, nan, 0, 10, false},
        {"ring width minus infinity", 5, 5, 3, -inf, 0, 10, false},
        {"gradient start not a number", 5, 5, 3, 2, nan, 10, true},
        {"gradient end infinite", 5, 5, 3, 2, 0, inf, true},
        {"radius below -1 empties the box", 5, 5, -3, -1, 0, 10, false},
        {"centre far away", 1e30f, -1e30f, 3, -1, 0, 10, false},
    };
    for (const Case& c : cases)
        for (int mode : {0, 1, 3})
        {
            SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
            PBufferWindow bitmap(PRect(0, 0, 12, 12), 4);
            Paint(bitmap);
            const std::vector<uint32_t> before = Pixels(bitmap);
            render_filled_circle_with_options(&bitmap, false, c.cx, c.cy, c.r, c.ring, 0xFFFFFFFF,
                                              mode, 1, c.gradientStart, 0xFF000000, c.gradientEnd,
                                              0xFFFFFFFF, true);
            // The copy painter has no gradient to spoil.
            if (!c.gradientOnly)
                render_filled_circle_with_options_copy_colours(&bitmap, false, c.cx, c.cy, c.r,
                                                               c.ring);
            ASSERT_EQ(Pixels(bitmap), before);
        }

    // No bitmap, no memory, a coverage map.
    render_filled_circle_with_options(nullptr, true, 5, 5, 3, -1, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0,
                                      false);
    render_filled_circle_with_options_copy_colours(nullptr, true, 5, 5, 3, -1);
    PBufferWindow noMemory(PRect(0, 0, 8, 8), 4, nullptr);
    render_filled_circle_with_options(&noMemory, true, 4, 4, 3, -1, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0,
                                      false);
    render_filled_circle_with_options_copy_colours(&noMemory, true, 4, 4, 3, -1);
    uint8_t coverage[64] = {};
    PBufferWindow coverageMap(PRect(0, 0, 8, 8), 1, coverage);
    render_filled_circle_with_options(&coverageMap, true, 4, 4, 3, -1, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0,
                                      false);
    for (uint8_t b : coverage)
        ASSERT_EQ(b, 0);
}

// A radius far larger than the bitmap covers it all and costs only the
// bitmap's pixels; a zero-length gradient gives its start colour.
TEST(PRasterCircles, HugeRadiusAndZeroLengthGradient)
{
    PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
    Disc(bitmap, false, 4, 4, 1e30f, 0xFF123456, 0);
    for (uint32_t p : Pixels(bitmap))
        ASSERT_EQ(p, 0xFF123456u);
    render_filled_circle_with_options(&bitmap, false, 4, 4, 100, 100, 0, 0, 2, 4.5f, 0xFF0000FF,
                                      4.5f, 0xFFFF0000, false);
    EXPECT_EQ(bitmap.GetPixel(0, 0), 0xFE0000FFu); // x 0.5 < 4.5
    EXPECT_EQ(bitmap.GetPixel(4, 0), 0xFE0000FFu); // x 4.5: the start colour
    EXPECT_EQ(bitmap.GetPixel(7, 0), 0xFEFF0000u); // x 7.5 > 4.5

    // Extreme finite values overflow the distance to infinity: every pixel
    // of the box lies outside, and mode 0 clears it.
    Flood(bitmap, 0xFFFFFFFF);
    render_filled_circle_with_options(&bitmap, false, 3e38f, 3e38f, 3e38f, -3e38f, 0xFF00FF00, 0, 3,
                                      -3e38f, 0xFF000000, 3e38f, 0xFFFFFFFF, true);
    for (uint32_t p : Pixels(bitmap))
        ASSERT_EQ(p, 0u);
    Flood(bitmap, 0xFFFFFFFF);
    render_filled_circle_with_options_copy_colours(&bitmap, true, -3e38f, 3e38f, 3e38f, -1);
    for (uint32_t p : Pixels(bitmap))
        ASSERT_EQ(p, 0xFFFFFFFFu);
}

namespace
{

// Fixed scenes, described once as script lines that both we and the Python
// reference carry out.
const char* const kScenes[] = {
    // Fills in every mode, fractional and clipped, over the pattern.
    "bitmap -3 5 40 30 -1.5 6.25 33.5 32\n"
    "rect -10 0 8.5 12.25 0 ff204080\n"
    "rect 2.3 4.7 15.2 16 1 80ff0000\n"
    "rect 10.5 9 11.5 30 1 c000ff00\n"
    "rect 12 7.5 30 20 2 40ffffff\n"
    "rect 5 18 36 40 3 a0000000\n"
    "rect 20 10 25 15 4 ffffffff\n"
    "rect 0 0 1 1 1 ffffffff\n",
    // Discs in each mode, at whole and fractional centres.
    "bitmap 0 0 48 32 1.5 1 46 31.5\n"
    "circle 0 8 8 6 -1 ffff0000 0 0 0 0 0 0 0\n"
    "circle 1 23.3 9.6 7.2 -1 a00080ff 1 0 0 0 0 0 0\n"
    "circle 0 38.5 8.5 5.5 -1 0 3 0 0 0 0 0 0\n"
    "circle 1 8 24 6.7 -1 ffffffff 2 0 0 0 0 0 0\n"
    "circle 0 24 24 0.4 -1 ffffffff 1 0 0 0 0 0 0\n"
    "circle 1 40 26 -0.5 -1 ffffffff 0 0 0 0 0 0 0\n"
    "circle 0 47 31 4 -1 ff00ff00 1 0 0 0 0 0 0\n",
    // Rings: holes kept and cleared, zero width, every colour source.
    "bitmap -8 -8 72 40 -8 -8 64 32\n"
    "circle 1 2 2 7 2 ff0000ff 0 0 0 0 0 0 0\n"
    "circle 1 19.5 2.5 7 3 c0ffff00 1 0 0 0 0 0 1\n"
    "circle 1 36 2 7.3 0 ffffffff 0 0 0 0 0 0 1\n"
    "circle 1 52 2 7 2.5 ffffffff 3 5 0 0 0 0 0\n"
    "circle 1 2 20 8 3 ffffffff 0 1 14 e0ff0000 26 ff0000ff 0\n"
    "circle 1 19 20 8 20 ffffffff 1 2 12 ff00ff00 26 80ff00ff 0\n"
    "circle 1 36 20 8 4 ffffffff 0 3 40 ff102030 64 fff0c090 1\n"
    "circle 1 52 20 8 3 ffffffff 2 4 30 ff000000 46 ffffffff 0\n"
    "circle 0 60 28 5 1 80808080 1 9 0 0 0 0 0\n",
    // Colours copied from the column beside, over a vertical gradient.
    "bitmap 0 0 32 24 0 0 32 24\n"
    "copy 0 8 8 6 -1\n"
    "copy 1 22.5 12 6.6 0\n"
    "copy 0 16 22 4 -1\n",
    // Borders (one row high, fractional, clipped), hatching (clipped corner,
    // fractional corner, a mode that paints nothing) and plots at the edges
    // of the clipping rectangle.
    "bitmap -2 -3 40 30 -1.5 -2.75 35.5 24.5\n"
    "border 1 1 12 9 1 80ff0000\n"
    "border 2.5 11.5 14.25 20.75 0 ff00ff00\n"
    "border 16 2 30 3 1 c00000ff\n"
    "border 30 -10 50 10 3 80000000\n"
    "hatch 14 5 33 22 0 ff202020 0\n"
    "hatch -5 14.5 12 26 1 a0ffffff 1\n"
    "hatch 3.7 3 8 8 2 ffffffff 0\n"
    "plot 0 0 0 ffff00ff\n"
    "plot -1.5 -2.75 1 80ffffff\n"
    "plot 35.5 5 0 ffffffff\n"
    "plot 20.9 23.9 0 ff00ffff\n"
    "ploty 5 10.25 0 ff00ff00\n"
    "ploty 7 -3 1 ffff0000\n"
    "ploty 9 24.3 0 ffffffff\n"
    "ploty 11 16 0 40ffffff\n"
    "plotx 34.75 8 1 ff0000ff\n"
    "plotx -1.9 12 0 ffffff00\n"
    "plotx 3.5 3.5 2 ffffffff\n",
    // Plain and lit discs: whole and fractional centres, tiny, negative and
    // zero radii, a lit disc large enough to need the darkening held at
    // black, and discs cut by the clipping rectangle and the frame.
    "bitmap 0 0 64 48 1.5 1 62 46.5\n"
    "disc 38 22 24 ff3080c0 1\n"
    "disc 8 8 3 ffffffff 0\n"
    "disc 20.3 9.7 5.4 80ff8000 0\n"
    "disc 9 26 7.5 ff406080 1\n"
    "disc 52.5 12.25 10 ffc0c0c0 1\n"
    "disc 6 41 0.3 ff00ff00 0\n"
    "disc 11 41 -0.6 ffff0000 0\n"
    "disc 16 41 0 ffffffff 1\n"
    "disc 63 47 6 ff00ffff 0\n",
    // Angular sweeps, one per quarter of the bitmap: a full turn, a sweep
    // across angle 0, one beside a fractional clip that the writes still
    // reach, and an empty one.
    "bitmap -4 -4 48 32 -4 -4 44 28\n"
    "clip -4 -4 20 12\n"
    "sweep 1 8 4 6.2831855 6.2831855 ff000000 0 40 20 10 0\n"
    "clip 20 -4 44 12\n"
    "sweep 1 31.5 3.5 2 1 c0ff0000 ff000000 0 60 -30 -50\n"
    "clip -4 12 20.5 28\n"
    "sweep 0 8 20 1.5707964 3.1415927 ffffffff ff202020 -40 -40 -40 0\n"
    "clip 20.5 12.5 44 27.5\n"
    "sweep 1 32 20 0 1 ffffffff ff00ff00 0 0 0 0\n",
};

// Carries out a scene script; the bitmap starts as the pattern.
std::unique_ptr<PBufferWindow> RunScene(const std::string& script)
{
    std::unique_ptr<PBufferWindow> bitmap;
    for (const std::string& line : cantivo_test::SplitLines(script))
    {
        char op[16] = {};
        if (std::sscanf(line.c_str(), "%15s", op) != 1)
            continue;
        const char* args = line.c_str() + std::string(op).size();
        if (std::string(op) == "bitmap")
        {
            int ox, oy, w, h;
            float cl, ct, cr, cb;
            if (std::sscanf(args, "%d %d %d %d %f %f %f %f", &ox, &oy, &w, &h, &cl, &ct, &cr,
                            &cb) != 8)
                return nullptr;
            bitmap = std::make_unique<PBufferWindow>(PRect(ox, oy, ox + w, oy + h), 4);
            Paint(*bitmap);
            bitmap->clip = PRect(cl, ct, cr, cb);
        }
        else if (std::string(op) == "rect" && bitmap)
        {
            float l, t, r, b;
            int mode;
            unsigned colour;
            if (std::sscanf(args, "%f %f %f %f %d %x", &l, &t, &r, &b, &mode, &colour) != 6)
                return nullptr;
            p_bufferfill_rectangle(bitmap.get(), PRect(l, t, r, b), mode, colour);
        }
        else if (std::string(op) == "circle" && bitmap)
        {
            int clip, mode, source, clear;
            float cx, cy, r, ring, gs, ge;
            unsigned colour, sc, ec;
            if (std::sscanf(args, "%d %f %f %f %f %x %d %d %f %x %f %x %d", &clip, &cx, &cy, &r,
                            &ring, &colour, &mode, &source, &gs, &sc, &ge, &ec, &clear) != 13)
                return nullptr;
            render_filled_circle_with_options(bitmap.get(), clip != 0, cx, cy, r, ring, colour,
                                              mode, source, gs, sc, ge, ec, clear != 0);
        }
        else if (std::string(op) == "copy" && bitmap)
        {
            int clip;
            float cx, cy, r, ring;
            if (std::sscanf(args, "%d %f %f %f %f", &clip, &cx, &cy, &r, &ring) != 5)
                return nullptr;
            render_filled_circle_with_options_copy_colours(bitmap.get(), clip != 0, cx, cy, r,
                                                           ring);
        }
        else if (std::string(op) == "clip" && bitmap)
        {
            float l, t, r, b;
            if (std::sscanf(args, "%f %f %f %f", &l, &t, &r, &b) != 4)
                return nullptr;
            bitmap->clip = PRect(l, t, r, b);
        }
        else if ((std::string(op) == "border" || std::string(op) == "hatch") && bitmap)
        {
            float l, t, r, b;
            int mode, wide = 0;
            unsigned colour;
            if (std::sscanf(args, "%f %f %f %f %d %x %d", &l, &t, &r, &b, &mode, &colour, &wide) <
                6)
                return nullptr;
            if (std::string(op) == "border")
                p_bufferfill_border(bitmap.get(), PRect(l, t, r, b), mode, colour);
            else
                p_bufferfill_hatch(bitmap.get(), PRect(l, t, r, b), mode, colour, wide != 0);
        }
        else if (std::string(op).rfind("plot", 0) == 0 && bitmap)
        {
            float x, y;
            int mode;
            unsigned colour;
            if (std::sscanf(args, "%f %f %d %x", &x, &y, &mode, &colour) != 4)
                return nullptr;
            if (std::string(op) == "plot")
                p_plot(bitmap.get(), x, y, mode, colour);
            else if (std::string(op) == "plotx")
                p_plot_antialias_x(bitmap.get(), x, y, mode, colour);
            else if (std::string(op) == "ploty")
                p_plot_antialias_y(bitmap.get(), x, y, mode, colour);
            else
                return nullptr;
        }
        else if (std::string(op) == "disc" && bitmap)
        {
            float cx, cy, r;
            unsigned colour;
            int shaded;
            if (std::sscanf(args, "%f %f %f %x %d", &cx, &cy, &r, &colour, &shaded) != 5)
                return nullptr;
            render_filled_circle(bitmap.get(), cx, cy, r, colour, shaded != 0);
        }
        else if (std::string(op) == "sweep" && bitmap)
        {
            int clip;
            float cx, cy, span, end, red, green, blue, alpha;
            unsigned colour, outside;
            if (std::sscanf(args, "%d %f %f %f %f %x %x %f %f %f %f", &clip, &cx, &cy, &span, &end,
                            &colour, &outside, &red, &green, &blue, &alpha) != 11)
                return nullptr;
            render_filled_circle_make_transparent_between_angles(bitmap.get(), clip != 0, cx, cy,
                                                                 span, end, colour, outside, red,
                                                                 green, blue, alpha);
        }
        else
            return nullptr;
    }
    return bitmap;
}

// Beside the test program, for people to look at.
std::filesystem::path GoldenFolder()
{
    std::error_code ec;
    std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    std::filesystem::create_directories(folder, ec);
    return folder;
}

} // namespace

TEST(PRasterCircles, ScenesEqualThePythonReference)
{
    const std::filesystem::path folder = GoldenFolder();
    int index = 0;
    for (const char* script : kScenes)
    {
        SCOPED_TRACE(testing::Message() << "scene " << index);
        const std::string name = "raster" + std::to_string(index++);
        std::unique_ptr<PBufferWindow> ours = RunScene(script);
        ASSERT_NE(ours, nullptr);
        const std::string scriptPath = (folder / (name + ".txt")).string();
        const std::string oursPath = (folder / (name + "-ours.bin")).string();
        const std::string referencePath = (folder / (name + "-reference.bin")).string();
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            scriptPath, std::vector<unsigned char>(script, script + std::strlen(script))));
        const std::vector<uint32_t> pixels = Pixels(*ours);
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            oursPath, std::vector<unsigned char>(
                          reinterpret_cast<const unsigned char*>(pixels.data()),
                          reinterpret_cast<const unsigned char*>(pixels.data() + pixels.size()))));
        const cantivo_test::ProcessResult run = cantivo_test::RunPython(
            "RenderingKit/data/raster_reference.py",
            {scriptPath, referencePath, oursPath, (folder / name).string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<unsigned char> reference = cantivo_test::ReadFileBytes(referencePath);
        ASSERT_EQ(reference.size(), pixels.size() * 4);
        int differing = 0;
        for (size_t i = 0; i < pixels.size(); i++)
        {
            uint32_t want;
            std::memcpy(&want, reference.data() + 4 * i, 4);
            if (pixels[i] != want && differing++ < 5)
                ADD_FAILURE() << "pixel " << i % ours->width << "," << i / ours->width << ": ours "
                              << std::hex << pixels[i] << ", reference " << want;
        }
        EXPECT_EQ(differing, 0) << "see " << (folder / (name + "-diff.png")).string();
    }
}

TEST(PRasterCircles, NothingAllocates)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "allocations are counted in the sanitizer build";
    PBufferWindow bitmap(PRect(0, 0, 64, 48), 4);
    bitmap.clip = PRect(2, 2, 60, 40);
    long count = -1;
    {
        cantivo_test::ThreadAllocationScope scope;
        for (int mode = 0; mode <= 3; mode++)
        {
            p_bufferfill_rectangle(&bitmap, PRect(1.5f, 2.5f, 50.5f, 30), mode, 0x80FF8040);
            p_bufferfill_rectangle(&bitmap, PRect(3, 1, 4, 40), mode, 0x80FF8040);
            render_filled_circle_with_options(&bitmap, mode & 1, 20, 20, 12.5f, -1, 0xC0102030,
                                              mode, 0, 0, 0, 0, 0, false);
            for (int source = 0; source <= 5; source++)
                render_filled_circle_with_options(&bitmap, true, 30, 20, 15, 4, 0xC0102030, mode,
                                                  source, 0, 0xFF000000, 40, 0xFFFFFFFF, mode == 2);
        }
        render_filled_circle_with_options_copy_colours(&bitmap, true, 20, 20, 10, -1);
        render_filled_circle_with_options_copy_colours(&bitmap, false, 20, 20, 10, 0);
        for (int mode = 0; mode <= 1; mode++)
        {
            p_bufferfill_border(&bitmap, PRect(1.5f, 2, 40, 30.5f), mode, 0x80FF8040);
            p_bufferfill_hatch(&bitmap, PRect(-3, 1, 50, 45), mode, 0x80FF8040, mode == 1);
            p_plot(&bitmap, 10, 10, mode, 0x80FF8040);
            p_plot_antialias_x(&bitmap, 10.5f, 11, mode, 0x80FF8040);
            p_plot_antialias_y(&bitmap, 12, 11.5f, mode, 0x80FF8040);
            render_filled_circle(&bitmap, 30.5f, 20.25f, 14, 0xFF406080, mode == 1);
            render_filled_circle(&bitmap, 30, 20, 1e30f, 0xFF406080, mode == 1);
            render_filled_circle_make_transparent_between_angles(&bitmap, mode == 1, 30, 20, 2, 1,
                                                                 0xFF102030, 0, 10, -10, 20, -5);
        }
        p_fill_scanline_multiply_alpha_only(reinterpret_cast<uint32_t*>(bitmap.pixels), 0x80000000,
                                            64);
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

namespace
{

// The mode 1 fill of one pixel.
uint32_t BlendOne(uint32_t destination, uint32_t colour)
{
    PBufferWindow one(PRect(0, 0, 1, 1), 4);
    one.SetPixel(0, 0, destination);
    p_bufferfill_rectangle(&one, PRect(0, 0, 1, 1), 1, colour);
    return one.GetPixel(0, 0);
}

} // namespace

// The plain disc samples on a grid aligned with its centre, from
// (cx - r - 1, cy - r - 1) while below cx + r + 1, and blends the pixel
// holding each sample with the falling coverage; the colour's alpha is not
// used.
TEST(PRasterCircles, PlainDiscSamplesAGridAlignedWithTheCentre)
{
    struct Case
    {
        float cx, cy, r;
    } cases[] = {{10, 10, 3}, {10.5f, 9.25f, 2.6f}, {3.7f, 16.1f, 5}, {10, 10, 0.2f}};
    const uint32_t background = 0xFF000000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " r " << c.r);
        PBufferWindow bitmap(PRect(0, 0, 20, 20), 4);
        Flood(bitmap, background);
        bitmap.clip = PRect(0, 0, 20, 18); // the last two rows stay
        render_filled_circle(&bitmap, c.cx, c.cy, c.r, 0x00FFFFFF, false);
        std::vector<uint32_t> want(400, background);
        const float x0 = c.cx - c.r - 1, y0 = c.cy - c.r - 1;
        for (int j = 0; y0 + j < c.cy + c.r + 1; j++)
            for (int i = 0; x0 + i < c.cx + c.r + 1; i++)
            {
                const float x = x0 + i, y = y0 + j;
                const float d = std::sqrt((x - c.cx) * (x - c.cx) + (y - c.cy) * (y - c.cy));
                const int px = int(std::floor(x)), py = int(std::floor(y));
                if (d > c.r + 0.5f || px < 0 || px >= 20 || py < 0 || py >= 18)
                    continue;
                const uint32_t alpha =
                    d <= c.r - 0.5f ? 255 : 255 - std::min(255, int((d - (c.r - 0.5f)) * 255));
                want[py * 20 + px] = BlendOne(want[py * 20 + px], 0xFFFFFF | alpha << 24);
            }
        ASSERT_EQ(Pixels(bitmap), want);
    }

    // r = 3 about (10, 10): the samples on the axes at distance 3 get alpha
    // 255 - trunc(0.5 x 255) = 128; those at 3.6 and beyond none.
    PBufferWindow bitmap(PRect(0, 0, 20, 20), 4);
    Flood(bitmap, background);
    render_filled_circle(&bitmap, 10, 10, 3, 0xFFFFFFFF, false);
    EXPECT_EQ(bitmap.GetPixel(13, 10), BlendOne(background, 0x80FFFFFF));
    EXPECT_EQ(bitmap.GetPixel(10, 7), BlendOne(background, 0x80FFFFFF));
    EXPECT_EQ(bitmap.GetPixel(10, 10), 0xFFFEFEFEu);
    EXPECT_EQ(bitmap.GetPixel(13, 12), background); // d = 3.61
    EXPECT_EQ(bitmap.GetPixel(14, 10), background); // beyond the grid's end
}

// The lit disc: near white (k = 250) at the highlight (cx - 0.3 r,
// cy - 0.3 r), darkening by (256 - k) / 256 beyond distance r from it.
TEST(PRasterCircles, LitDiscShading)
{
    PBufferWindow bitmap(PRect(0, 0, 40, 40), 4);
    Flood(bitmap, 0xFF000000);
    render_filled_circle(&bitmap, 20, 20, 10, 0xFF406080, true);
    // Each channel (c x 6 + 255 x 250) >> 8, blended with weight 255.
    EXPECT_EQ(bitmap.GetPixel(17, 17), 0xFFF9FAFBu);
    // At (27, 20) the highlight is sqrt(109) away: k = trunc(0.44 x 30) = 13.
    EXPECT_EQ(bitmap.GetPixel(27, 20), 0xFF3B5A78u);
    // The unshaded disc differs from it.
    PBufferWindow plain(PRect(0, 0, 40, 40), 4);
    Flood(plain, 0xFF000000);
    render_filled_circle(&plain, 20, 20, 10, 0xFF406080, false);
    EXPECT_EQ(plain.GetPixel(17, 17), BlendOne(0xFF000000, 0xFF406080));

    // A large disc: the darkening grows past 255 on the far side and is held
    // at black there, rather than wrapping round to bright again.
    PBufferWindow large(PRect(0, 0, 160, 160), 4);
    Flood(large, 0xFF000000);
    render_filled_circle(&large, 80, 80, 60, 0xFFFFFFFF, true);
    uint32_t previous = 255;
    for (int t = 0; t <= 42; t++)
    {
        SCOPED_TRACE(testing::Message() << "diagonal step " << t);
        const uint32_t green = (large.GetPixel(80 + t, 80 + t) >> 8) & 0xFF;
        EXPECT_LE(green, previous);
        previous = green;
    }
    EXPECT_EQ(large.GetPixel(122, 122), 0xFF000000u);
}

namespace
{

uint32_t Sweep(float cx, float cy, float span, float end, uint32_t colour, uint32_t outside,
               float red, float green, float blue, float alpha, PBufferWindow& bitmap, bool clip)
{
    render_filled_circle_make_transparent_between_angles(&bitmap, clip, cx, cy, span, end, colour,
                                                         outside, red, green, blue, alpha);
    return bitmap.GetPixel(0, 0);
}

} // namespace

TEST(PRasterCircles, SweepCoversTheAnglesBetweenItsEnds)
{
    const float twoPi = 6.2831855f, halfPi = 1.5707964f;
    // A full turn covers every pixel, centres on and off pixel centres
    // included; a sweep of no span covers none.
    for (PPoint centre : {PPoint(4.5f, 3.5f), PPoint(4, 3), PPoint(-10, 30)})
    {
        PBufferWindow bitmap(PRect(0, 0, 9, 7), 4);
        Paint(bitmap);
        Sweep(centre.x, centre.y, twoPi, twoPi, 0x80112233, 0xFF0000FF, 0, 0, 0, 0, bitmap, true);
        EXPECT_EQ(Pixels(bitmap), std::vector<uint32_t>(63, 0x80112233u));
        Sweep(centre.x, centre.y, 0, 1, 0x80112233, 0xFF0000FF, 0, 0, 0, 0, bitmap, false);
        EXPECT_EQ(Pixels(bitmap), std::vector<uint32_t>(63, 0xFF0000FFu));
    }

    // Angles grow clockwise from +x because y grows downward. A quarter from
    // 0 to pi/2 is the lower right; red grows by 100 per radian still to go
    // and alpha falls by 200 per radian, clamped at 0.
    struct Case
    {
        const char* what;
        float span, end;
        bool (*inside)(double theta);
    } cases[] = {
        {"lower right quarter", halfPi, halfPi, [](double t) { return t < 1.5707963; }},
        {"across angle 0", 2, 1, [](double t) { return t < 1 || t >= 6.2831853 - 1; }},
        {"upper half", 3.1415927f, twoPi, [](double t) { return t >= 3.1415927; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PBufferWindow bitmap(PRect(0, 0, 16, 16), 4);
        Sweep(8, 8, c.span, c.end, 0xFF002040, 0x12345678, 100, 0, 1000, -200, bitmap, false);
        int inSweep = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
            {
                double theta = std::atan2(y + 0.5 - 8, x + 0.5 - 8);
                if (theta < 0)
                    theta += 2 * M_PI;
                const uint32_t p = bitmap.GetPixel(x, y);
                if (!c.inside(theta))
                {
                    ASSERT_EQ(p, 0x12345678u) << x << "," << y;
                    continue;
                }
                inSweep++;
                double t = c.end - theta;
                if (t < 0)
                    t += 2 * M_PI;
                const double red = std::min(255.0, 100 * t);
                const double alpha = std::max(0.0, 255 - 200 * t);
                ASSERT_NEAR(double(p >> 16 & 0xFF), std::floor(red), 1) << x << "," << y;
                ASSERT_NEAR(double(p >> 24), std::floor(alpha), 1) << x << "," << y;
                ASSERT_EQ(p >> 8 & 0xFF, 0x20u);                                 // green rate 0
                ASSERT_EQ(p & 0xFF, std::min(255u, 0x40u + uint32_t(1000 * t))); // clamped
            }
        EXPECT_GT(inSweep, 40);
    }

    // Without the clip option every pixel that the clipping rectangle
    // touches is written; with it only pixel centres inside it are visited.
    for (bool clip : {false, true})
    {
        SCOPED_TRACE(clip ? "clip" : "no clip");
        PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
        Paint(bitmap);
        bitmap.clip = PRect(2.5f, 1, 6.5f, 7);
        Sweep(4, 4, twoPi, twoPi, 0xFFFFFFFF, 0, 0, 0, 0, 0, bitmap, clip);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
            {
                const bool written = y >= 1 && y < 7 && x >= 2 && x < (clip ? 6 : 7);
                ASSERT_EQ(bitmap.GetPixel(x, y), written ? 0xFFFFFFFFu : Pattern(x, y))
                    << x << "," << y;
            }
    }
}

// Values that are not finite draw nothing; huge radii cover what the bitmap
// shows and cost only its pixels.
TEST(PRasterCircles, DiscAndSweepWithBadOrHugeValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float cx, cy, r;
    } nothing[] = {{nan, 4, 3},    {4, nan, 3},           {4, 4, nan},    {inf, 4, 3},
                   {4, -inf, 3},   {4, 4, inf},           {4, 4, -1},     {4, 4, -5},
                   {4, 4, -3e38f}, {3e38f, 3e38f, 3e38f}, {-1e30f, 4, 10}};
    for (const Case& c : nothing)
        for (bool shaded : {false, true})
        {
            SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy << " r " << c.r);
            PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
            Paint(bitmap);
            const std::vector<uint32_t> before = Pixels(bitmap);
            render_filled_circle(&bitmap, c.cx, c.cy, c.r, 0xFFFFFFFF, shaded);
            render_filled_circle_make_transparent_between_angles(
                &bitmap, true, c.cx, c.cy, std::isfinite(c.r) ? 1.0f : c.r, 1, 0xFFFFFFFF,
                0xFF00FF00, 0, 0, 0, 0);
            if (std::isfinite(c.cx) && std::isfinite(c.cy) && std::isfinite(c.r))
                continue; // the sweep has drawn
            ASSERT_EQ(Pixels(bitmap), before);
        }

    // Radii far beyond the bitmap, on both sides of the point where float
    // stops holding fractions of the grid's start.
    for (float r : {1e3f, 5e6f, 1e7f, 1e30f, 3e38f})
    {
        SCOPED_TRACE(testing::Message() << "r " << r);
        PBufferWindow bitmap(PRect(-4, -4, 4, 4), 4);
        Flood(bitmap, 0xFF000000);
        render_filled_circle(&bitmap, 0, 0, r, 0xFF8040C0, false);
        EXPECT_EQ(Pixels(bitmap), std::vector<uint32_t>(64, BlendOne(0xFF000000, 0xFF8040C0)));
        render_filled_circle(&bitmap, 0, 0, r, 0xFF8040C0, true);
        for (uint32_t p : Pixels(bitmap))
            ASSERT_NE(p, 0xFF000000u);
    }

    // Rates that are not finite clamp; no bitmap, no memory or a coverage
    // map draw nothing.
    PBufferWindow bitmap(PRect(0, 0, 4, 4), 4);
    render_filled_circle_make_transparent_between_angles(
        &bitmap, false, 2, 2, 6.2831855f, 6.2831855f, 0x80808080, 0, nan, inf, -inf, 3e38f);
    EXPECT_EQ(bitmap.GetPixel(1, 1), 0xFF00FF00u); // alpha 3e38 x t, red 0, green 255, blue 0
    render_filled_circle(nullptr, 2, 2, 3, 0xFFFFFFFF, true);
    render_filled_circle_make_transparent_between_angles(nullptr, true, 2, 2, 1, 1, 0, 0, 0, 0, 0,
                                                         0);
    PBufferWindow noMemory(PRect(0, 0, 8, 8), 4, nullptr);
    render_filled_circle(&noMemory, 4, 4, 3, 0xFFFFFFFF, true);
    render_filled_circle_make_transparent_between_angles(&noMemory, true, 2, 2, 1, 1, 0, 0, 0, 0, 0,
                                                         0);
    uint8_t coverage[64] = {};
    PBufferWindow coverageMap(PRect(0, 0, 8, 8), 1, coverage);
    render_filled_circle(&coverageMap, 4, 4, 3, 0xFFFFFFFF, false);
    render_filled_circle_make_transparent_between_angles(&coverageMap, false, 2, 2, 7, 7,
                                                         0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0);
    for (uint8_t b : coverage)
        ASSERT_EQ(b, 0);
}
