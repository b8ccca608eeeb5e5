// The rectangle fill: clipping to the clipping rectangle and the frame,
// outward rounding to whole pixels, the four fill modes to the bit, and
// rectangles that cover nothing.
#include "PRasterFill.h"
#include "PBufferWindow.h"
#include "DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{

// A pattern with every alpha and colour level somewhere, so that each mode
// changes what it should and keeps what it should.
using cantivo_test::Paint;
using cantivo_test::Pattern;

std::vector<uint32_t> Pixels(const PBufferWindow& bitmap)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            out.push_back(bitmap.GetPixel(x, y));
    return out;
}

uint32_t OnePixel(uint32_t destination, int mode, uint32_t colour)
{
    PBufferWindow bitmap(PRect(0, 0, 1, 1), 4);
    bitmap.SetPixel(0, 0, destination);
    p_bufferfill_rectangle(&bitmap, PRect(0, 0, 1, 1), mode, colour);
    return bitmap.GetPixel(0, 0);
}

void ExpectRect(const PRect& got, const PRect& want)
{
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

// The mode table, one channel at a time, as the drawing rules state it.
uint32_t Blend(uint32_t d, uint32_t s, uint32_t a)
{
    const int v = static_cast<int>(d) +
                  static_cast<int>(std::floor((static_cast<int>(s) - static_cast<int>(d)) *
                                              static_cast<int>(a) / 256.0));
    return static_cast<uint32_t>(std::clamp(v, 0, 255));
}

uint32_t ModeRule(uint32_t d, int mode, uint32_t c)
{
    const uint32_t a = c >> 24;
    switch (mode)
    {
    case 0:
        return c;
    case 1:
        return (Blend(d >> 24, 255, a) << 24) |
               (Blend((d >> 16) & 0xFF, (c >> 16) & 0xFF, a) << 16) |
               (Blend((d >> 8) & 0xFF, (c >> 8) & 0xFF, a) << 8) | Blend(d & 0xFF, c & 0xFF, a);
    case 2:
        return (d & 0xFFFFFF) | (a << 24);
    case 3:
        return (d & 0xFFFFFF) | ((((d >> 24) * a) >> 8) << 24);
    default:
        return d;
    }
}

} // namespace

TEST(PRasterFill, ModesOnOnePixel)
{
    struct Case
    {
        const char* what;
        uint32_t destination;
        int mode;
        uint32_t colour;
        uint32_t expected;
    } cases[] = {
        {"opaque copy takes the whole word", 0x12345678, 0, 0x80FF0000, 0x80FF0000},
        {"white blended over transparent black stops at 254", 0x00000000, 1, 0xFFFFFFFF,
         0xFEFEFEFE},
        {"black blended over white reaches 0", 0xFFFFFFFF, 1, 0xFF000000, 0xFF000000},
        {"half alpha over alpha 0 leaves 127", 0x00000000, 1, 0x80000000, 0x7F000000},
        {"half red over opaque white", 0xFFFFFFFF, 1, 0x80FF0000, 0xFFFF7F7F},
        {"alpha only keeps the colour bytes", 0x11223344, 2, 0xC0FFFFFF, 0xC0223344},
        {"multiply 255 by 255 gives 254", 0xFF102030, 3, 0xFFFFFFFF, 0xFE102030},
        {"multiply by half", 0x80102030, 3, 0x80000000, 0x40102030},
        {"multiply by 0 clears the alpha", 0xFF102030, 3, 0x00FFFFFF, 0x00102030},
        {"mode 4 writes nothing", 0x11223344, 4, 0xFFFFFFFF, 0x11223344},
        {"negative mode writes nothing", 0x11223344, -1, 0xFFFFFFFF, 0x11223344},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OnePixel(c.destination, c.mode, c.colour), c.expected);
    }
}

// Every mode over the patterned bitmap equals the table pixel by pixel, in
// the covered area only: wide runs (the kernels), one-pixel columns (the
// column walk) and runs that start at odd addresses.
TEST(PRasterFill, EveryModeEqualsItsRuleInsideTheCoveredArea)
{
    const PRect rects[] = {
        PRect(2.3f, 4.7f, 5.2f, 6.0f), // fractional: columns 2-5, rows 4-5
        PRect(1, 1, 20, 9),            // a wide run for the kernels
        PRect(7.5f, 0, 8.5f, 12),      // two columns
        PRect(3, 2, 4, 11),            // one column
        PRect(-5, -5, 50, 50),         // larger than the clipping rectangle
    };
    const uint32_t colours[] = {0xFFFFFFFF, 0x80FF0000, 0x01020304, 0x00000000};
    for (const PRect& rect : rects)
        for (int mode = 0; mode <= 4; mode++)
            for (uint32_t colour : colours)
            {
                SCOPED_TRACE(testing::Message() << rect.left << "," << rect.top << " mode " << mode
                                                << " colour " << std::hex << colour);
                PBufferWindow bitmap(PRect(0, 0, 24, 14), 4);
                bitmap.clip = PRect(0.5f, 0.25f, 21.5f, 12);
                Paint(bitmap);
                const PRect covered = p_bufferfill_rectangle(&bitmap, rect, mode, colour);
                for (int y = 0; y < 14; y++)
                    for (int x = 0; x < 24; x++)
                    {
                        const bool inside = x >= covered.left && x < covered.right &&
                                            y >= covered.top && y < covered.bottom;
                        const uint32_t want =
                            inside ? ModeRule(Pattern(x, y), mode, colour) : Pattern(x, y);
                        ASSERT_EQ(bitmap.GetPixel(x, y), want) << "pixel " << x << "," << y;
                    }
            }
}

TEST(PRasterFill, ClipsAndRoundsOutward)
{
    struct Case
    {
        const char* what;
        PRect rect;
        PRect covered;
    } cases[] = {
        {"fractional edges cover every touched pixel", PRect(12.3f, 24.7f, 15.2f, 26.0f),
         PRect(12, 24, 16, 26)},
        {"clipped by the fractional clipping rectangle", PRect(0, 0, 100, 100),
         PRect(11, 21, 24, 31)},
        {"clipped to the frame on the right", PRect(20, 22, 40, 23), PRect(20, 22, 24, 23)},
        {"touching the clipping rectangle's edge only", PRect(5, 22, 11.5f, 23), PRect()},
        {"wholly outside", PRect(40, 40, 50, 50), PRect()},
        {"empty", PRect(14, 24, 14, 30), PRect()},
        {"reversed", PRect(16, 24, 14, 30), PRect()},
        {"far outside", PRect(-2e9f, -2e9f, -1e9f, -1e9f), PRect()},
        {"huge but finite", PRect(-3e38f, -3e38f, 3e38f, 3e38f), PRect(11, 21, 24, 31)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Origin (10, 20), 14 x 12; the clipping rectangle overhangs the
        // frame on the right and bottom.
        PBufferWindow bitmap(PRect(10, 20, 24, 32), 4);
        bitmap.clip = PRect(11.5f, 21, 30, 30.5f);
        Paint(bitmap);
        const std::vector<uint32_t> before = Pixels(bitmap);
        const PRect got = p_bufferfill_rectangle(&bitmap, c.rect, 0, 0xFFABCDEF);
        ExpectRect(got, c.covered);
        int written = 0;
        for (int y = 0; y < bitmap.height; y++)
            for (int x = 0; x < bitmap.width; x++)
                written += bitmap.GetPixel(x, y) == 0xFFABCDEF;
        EXPECT_EQ(written,
                  c.covered.IsValid() ? c.covered.IntegerWidth() * c.covered.IntegerHeight() : 0);
        if (!c.covered.IsValid())
        {
            EXPECT_EQ(Pixels(bitmap), before);
        }
    }
}

TEST(PRasterFill, TheFirstExampleReturnsFourByTwo)
{
    PBufferWindow bitmap(PRect(0, 0, 10, 10), 4);
    ExpectRect(p_bufferfill_rectangle(&bitmap, PRect(2.3f, 4.7f, 5.2f, 6.0f), 1, 0xFFFFFFFF),
               PRect(2, 4, 6, 6));
    EXPECT_EQ(bitmap.GetPixel(2, 4), 0xFEFEFEFEu);
    EXPECT_EQ(bitmap.GetPixel(5, 5), 0xFEFEFEFEu);
    EXPECT_EQ(bitmap.GetPixel(6, 5), 0u);
    EXPECT_EQ(bitmap.GetPixel(2, 6), 0u);
    // A mode that writes nothing still reports the area.
    ExpectRect(p_bufferfill_rectangle(&bitmap, PRect(0, 0, 1.5f, 1), 7, 0xFFFFFFFF),
               PRect(0, 0, 2, 1));
    EXPECT_EQ(bitmap.GetPixel(0, 0), 0u);
}

TEST(PRasterFill, NothingIsCoveredWithoutSomethingToFill)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
    Paint(bitmap);
    const std::vector<uint32_t> before = Pixels(bitmap);
    const PRect notFinite[] = {
        PRect(nan, 0, 4, 4),  PRect(0, nan, 4, 4), PRect(0, 0, nan, 4),         PRect(0, 0, 4, nan),
        PRect(-inf, 0, 4, 4), PRect(0, 0, inf, 4), PRect(-inf, -inf, inf, inf),
    };
    for (const PRect& r : notFinite)
    {
        SCOPED_TRACE(testing::Message()
                     << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        EXPECT_FALSE(p_bufferfill_rectangle(&bitmap, r, 0, 0xFFFFFFFF).IsValid());
    }
    EXPECT_EQ(Pixels(bitmap), before);

    // An empty or non-number clipping rectangle covers nothing.
    bitmap.clip = PRect(3, 3, 3, 8);
    EXPECT_FALSE(p_bufferfill_rectangle(&bitmap, PRect(0, 0, 8, 8), 0, 0xFFFFFFFF).IsValid());
    bitmap.clip = PRect(0, 0, nan, 8);
    EXPECT_FALSE(p_bufferfill_rectangle(&bitmap, PRect(0, 0, 8, 8), 0, 0xFFFFFFFF).IsValid());
    EXPECT_EQ(Pixels(bitmap), before);

    // No bitmap, a bitmap without memory and a coverage map.
    EXPECT_FALSE(p_bufferfill_rectangle(nullptr, PRect(0, 0, 8, 8), 0, 0).IsValid());
    PBufferWindow noMemory(PRect(0, 0, 8, 8), 4, nullptr);
    EXPECT_FALSE(p_bufferfill_rectangle(&noMemory, PRect(0, 0, 8, 8), 0, 0).IsValid());
    uint8_t coverage[64] = {};
    PBufferWindow coverageMap(PRect(0, 0, 8, 8), 1, coverage);
    EXPECT_FALSE(p_bufferfill_rectangle(&coverageMap, PRect(0, 0, 8, 8), 0, 0xFFFFFFFF).IsValid());
    for (uint8_t b : coverage)
        ASSERT_EQ(b, 0);
}

namespace
{

// A small bitmap as text, one character per pixel: '.' for a pixel still
// equal to the background, a digit for the number of times the border
// colour was blended in, '?' for anything else.
std::string BlendCounts(const PBufferWindow& bitmap, uint32_t background, uint32_t colour)
{
    uint32_t levels[4] = {background, 0, 0, 0};
    for (int n = 1; n < 4; n++)
        levels[n] = ModeRule(levels[n - 1], 1, colour);
    std::string out;
    for (int y = 0; y < bitmap.height; y++)
    {
        for (int x = 0; x < bitmap.width; x++)
        {
            const uint32_t p = bitmap.GetPixel(x, y);
            char c = '?';
            for (int n = 0; n < 4; n++)
                if (p == levels[n])
                    c = n == 0 ? '.' : char('0' + n);
            out += c;
        }
        out += '\n';
    }
    return out;
}

void Flood(PBufferWindow& bitmap, uint32_t colour)
{
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            bitmap.SetPixel(x, y, colour);
}

} // namespace

// Blending in mode 1 shows how often each pixel was filled: the four edges
// are clipped and rounded each by itself, and only a rectangle one pixel
// high (or wide) fills a pixel twice.
TEST(PRasterFill, BorderFillsEachPixelOnce)
{
    struct Case
    {
        const char* what;
        PRect rect;
        PRect clip;
        const char* expected;
    } cases[] = {
        {"whole rectangle", PRect(1, 1, 7, 5), PRect(0, 0, 8, 6),
         "........\n"
         ".111111.\n"
         ".1....1.\n"
         ".1....1.\n"
         ".111111.\n"
         "........\n"},
        {"two rows high: no columns", PRect(1, 2, 5, 4), PRect(0, 0, 8, 6),
         "........\n"
         "........\n"
         ".1111...\n"
         ".1111...\n"
         "........\n"
         "........\n"},
        {"one row high: the row twice", PRect(2, 3, 7, 4), PRect(0, 0, 8, 6),
         "........\n"
         "........\n"
         "........\n"
         "..22222.\n"
         "........\n"
         "........\n"},
        {"one column wide: its middle twice", PRect(3, 0, 4, 5), PRect(0, 0, 8, 6),
         "...1....\n"
         "...2....\n"
         "...2....\n"
         "...2....\n"
         "...1....\n"
         "........\n"},
        {"fractional edges round outward, each by itself", PRect(0.5f, 0.5f, 6.5f, 4.5f),
         PRect(0, 0, 8, 6),
         "1111111.\n"
         "2211122.\n"
         "11...11.\n"
         "2211122.\n"
         "1111111.\n"
         "........\n"},
        {"clipped: the right column and the bottom row are cut off", PRect(1, 1, 9, 8),
         PRect(0, 0, 7, 5),
         "........\n"
         ".111111.\n"
         ".1......\n"
         ".1......\n"
         ".1......\n"
         "........\n"},
        {"empty", PRect(4, 4, 4, 4), PRect(0, 0, 8, 6),
         "........\n"
         "........\n"
         "........\n"
         "........\n"
         "........\n"
         "........\n"},
    };
    const uint32_t background = 0x10203040, colour = 0x80FFC000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PBufferWindow bitmap(PRect(0, 0, 8, 6), 4);
        Flood(bitmap, background);
        bitmap.clip = c.clip;
        p_bufferfill_border(&bitmap, c.rect, 1, colour);
        EXPECT_EQ(BlendCounts(bitmap, background, colour), c.expected);
    }

    // Modes 0, 2 and 3 take the same four edges; other modes write nothing.
    for (int mode : {0, 2, 3, 4, -1})
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        PBufferWindow bitmap(PRect(0, 0, 8, 6), 4);
        Paint(bitmap);
        p_bufferfill_border(&bitmap, PRect(1, 1, 7, 5), mode, 0x80FFC000);
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 8; x++)
            {
                const bool edge =
                    x >= 1 && x < 7 && y >= 1 && y < 5 && (x == 1 || x == 6 || y == 1 || y == 4);
                ASSERT_EQ(bitmap.GetPixel(x, y),
                          edge ? ModeRule(Pattern(x, y), mode, 0x80FFC000) : Pattern(x, y))
                    << x << "," << y;
            }
    }
}

namespace
{

std::string Painted(const PBufferWindow& bitmap, uint32_t background)
{
    std::string out;
    for (int y = 0; y < bitmap.height; y++)
    {
        for (int x = 0; x < bitmap.width; x++)
            out += bitmap.GetPixel(x, y) == background ? '.' : '#';
        out += '\n';
    }
    return out;
}

std::string Hatch(PRect frame, PRect clip, PRect rect, bool wide)
{
    PBufferWindow bitmap(frame, 4);
    bitmap.clip = clip;
    p_bufferfill_hatch(&bitmap, rect, 0, 0xFFFFFFFF, wide);
    return Painted(bitmap, 0);
}

} // namespace

TEST(PRasterFill, HatchingIsAnchoredAtTheRectanglesCorner)
{
    // Narrow hatching over 8 x 8 at whole coordinates: (0, 0) and the
    // anti-diagonal i + j = 8, nothing else.
    EXPECT_EQ(Hatch(PRect(0, 0, 10, 9), PRect(0, 0, 10, 9), PRect(0, 0, 8, 8), false),
              "#.........\n"
              ".......#..\n"
              "......#...\n"
              ".....#....\n"
              "....#.....\n"
              "...#......\n"
              "..#.......\n"
              ".#........\n"
              "..........\n");
    // Wide hatching: three-pixel lines every 16 pixels.
    EXPECT_EQ(Hatch(PRect(0, 0, 16, 4), PRect(0, 0, 16, 4), PRect(0, 0, 16, 4), true),
              "###.............\n"
              "##.............#\n"
              "#.............##\n"
              ".............###\n");
    // A fractional corner: the covered area starts half a pixel before it,
    // phase trunc(-0.5 - 0.5) = -1, so the first line is one pixel later.
    EXPECT_EQ(Hatch(PRect(0, 0, 10, 3), PRect(0, 0, 10, 3), PRect(0.5f, 0.5f, 10, 3), false),
              ".#.......#\n"
              "#.......#.\n"
              ".......#..\n");

    // Clipping, or a bitmap whose origin lies inside the rectangle, shows a
    // window onto the same pattern: the lines do not move with the clip.
    const PRect rect(-7, -3, 30, 20);
    for (bool wide : {false, true})
    {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        const std::string full = Hatch(PRect(-7, -3, 30, 20), PRect(-7, -3, 30, 20), rect, wide);
        const std::string clipped =
            Hatch(PRect(-7, -3, 30, 20), PRect(2.5f, 4, 19, 13), rect, wide);
        const std::string shifted = Hatch(PRect(5, 6, 20, 16), PRect(5, 6, 20, 16), rect, wide);
        const int width = 37, shiftedWidth = 15;
        int painted = 0;
        for (int y = 0; y < 23; y++)
            for (int x = 0; x < 37; x++)
            {
                const char want = full[y * (width + 1) + x];
                painted += want == '#';
                const bool inClip = x - 7 >= 2 && x - 7 < 19 && y - 3 >= 4 && y - 3 < 13;
                ASSERT_EQ(clipped[y * (width + 1) + x], inClip ? want : '.') << x << "," << y;
                const int sx = x - 7 - 5, sy = y - 3 - 6;
                if (sx >= 0 && sx < shiftedWidth && sy >= 0 && sy < 10)
                {
                    ASSERT_EQ(shifted[sy * (shiftedWidth + 1) + sx], want) << x << "," << y;
                }
            }
        // One pixel in eight (three in sixteen) along every row.
        EXPECT_NEAR(painted, 37 * 23 * (wide ? 3.0 / 16 : 1.0 / 8), 23);
    }
}

TEST(PRasterFill, HatchingModesAndBadRectangles)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Mode 1 blends, modes other than 0 and 1 paint nothing.
    for (int mode : {1, 2, 3, 4})
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
        Paint(bitmap);
        p_bufferfill_hatch(&bitmap, PRect(0, 0, 8, 8), mode, 0x80FF0000, false);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
            {
                const bool line = mode == 1 && ((x + y) & 7) == 0;
                ASSERT_EQ(bitmap.GetPixel(x, y),
                          line ? ModeRule(Pattern(x, y), 1, 0x80FF0000) : Pattern(x, y));
            }
    }
    // Nothing for rectangles that cover nothing or are not finite; a huge
    // finite rectangle hatches what the bitmap shows without overflowing
    // its phase.
    const PRect nothing[] = {PRect(nan, 0, 8, 8), PRect(0, 0, inf, 8), PRect(-inf, -inf, inf, inf),
                             PRect(20, 0, 30, 8), PRect(4, 4, 4, 8)};
    for (const PRect& r : nothing)
    {
        PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
        p_bufferfill_hatch(&bitmap, r, 0, 0xFFFFFFFF, true);
        EXPECT_EQ(Pixels(bitmap), std::vector<uint32_t>(64, 0u));
    }
    PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
    p_bufferfill_hatch(&bitmap, PRect(-3e38f, -3e38f, 3e38f, 3e38f), 0, 0xFFFFFFFF, false);
    // The corner's offset overflows float; it counts as whole periods, so
    // the lines run through (0, 0).
    EXPECT_EQ(bitmap.GetPixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(bitmap.GetPixel(7, 1), 0xFFFFFFFFu);
    EXPECT_EQ(bitmap.GetPixel(1, 0), 0u);
    p_bufferfill_hatch(nullptr, PRect(0, 0, 8, 8), 0, 0xFFFFFFFF, false);
}

// p_plot writes the pixel under the point when the clipping rectangle
// (not merely the pixel) contains the point.
TEST(PRasterFill, PlotIsClippedByThePoint)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        float x, y;
        int mode;
        int column, row; // -1: nothing written
    } cases[] = {
        {"inside", 3.7f, 2.2f, 0, 3, 2},
        {"left and top edges are inside", 1.5f, 1, 0, 1, 1},
        {"right edge is outside", 6.5f, 2, 0, -1, -1},
        {"just inside the right edge", 6.49f, 2, 0, 6, 2},
        {"in the clip but below the frame", 3, 5, 0, -1, -1},
        {"in a pixel the clip touches, outside the clip", 1.2f, 3, 0, -1, -1},
        {"negative coordinates", -0.5f, 2, 0, -1, -1},
        {"blended", 4, 4, 1, 4, 4},
        {"mode 2 writes nothing", 4, 4, 2, -1, -1},
        {"mode 3 writes nothing", 4, 4, 3, -1, -1},
        {"not a number", nan, 3, 0, -1, -1},
        {"huge", 3e38f, 3, 0, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The clipping rectangle overhangs the frame at the bottom.
        PBufferWindow bitmap(PRect(0, 0, 8, 5), 4);
        bitmap.clip = PRect(1.5f, 1, 6.5f, 7);
        Paint(bitmap);
        p_plot(&bitmap, c.x, c.y, c.mode, 0x80FF8040);
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 8; x++)
            {
                const bool hit = x == c.column && y == c.row;
                ASSERT_EQ(bitmap.GetPixel(x, y),
                          hit ? ModeRule(Pattern(x, y), c.mode, 0x80FF8040) : Pattern(x, y))
                    << x << "," << y;
            }
    }
    // Past the frame the point is dropped even though the clip contains it.
    PBufferWindow bitmap(PRect(0, 0, 8, 5), 4);
    bitmap.clip = PRect(0, 0, 20, 20);
    p_plot(&bitmap, 3, 6, 0, 0xFFFFFFFF);
    p_plot(&bitmap, 12, 2, 0, 0xFFFFFFFF);
    EXPECT_EQ(Pixels(bitmap), std::vector<uint32_t>(40, 0u));
}

// A sample between two rows (columns) splits 255 between them; the
// colour's own alpha is dropped, and in mode 0 the far pixel is stored
// even when its share is 0.
TEST(PRasterFill, AntialiasedPlotsSplitTheSample)
{
    struct Case
    {
        const char* what;
        float along; // the anti-aliased coordinate
        int mode;
        int first;          // floor of it
        uint32_t near, far; // alphas of first and first + 1
    } cases[] = {
        {"whole: all on the first, a transparent pixel after it", 10.0f, 0, 10, 255, 0},
        {"half", 10.5f, 0, 10, 128, 127},
        {"a quarter", 10.25f, 0, 10, 192, 63},
        {"just below the next", 10.999f, 0, 10, 1, 254},
        {"negative", -0.25f, 0, -1, 64, 191},
        {"blended", 10.25f, 1, 10, 192, 63},
    };
    const uint32_t colour = 0x20FF8040; // alpha 0x20 is dropped
    for (bool alongX : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << (alongX ? ", along x" : ", along y"));
            PBufferWindow bitmap(PRect(-4, -4, 16, 16), 4);
            Paint(bitmap);
            if (alongX)
                p_plot_antialias_x(&bitmap, c.along, 3, c.mode, colour);
            else
                p_plot_antialias_y(&bitmap, 3, c.along, c.mode, colour);
            for (int v = -4; v < 16; v++)
                for (int u = -4; u < 16; u++)
                {
                    // u runs along the anti-aliased axis, v across it.
                    const int x = alongX ? u : v, y = alongX ? v : u;
                    const uint32_t before = Pattern(x + 4, y + 4);
                    uint32_t want = before;
                    if (v == 3 && (u == c.first || u == c.first + 1))
                        want = ModeRule(before, c.mode,
                                        0xFF8040u | (u == c.first ? c.near : c.far) << 24);
                    ASSERT_EQ(bitmap.GetPixel(PPoint(x, y)), want) << x << "," << y;
                }
        }

    // Each of the two pixels is clipped by itself; other modes and values
    // that are not finite write nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    PBufferWindow bitmap(PRect(0, 0, 6, 6), 4);
    bitmap.clip = PRect(0, 0, 6, 3);
    p_plot_antialias_y(&bitmap, 2, 2.5f, 0, 0xFFFFFFFF);
    EXPECT_EQ(bitmap.GetPixel(2, 2), 0x80FFFFFFu);
    EXPECT_EQ(bitmap.GetPixel(2, 3), 0u);
    bitmap.clip = PRect(0, 0, 6, 6);
    p_plot_antialias_x(&bitmap, 5.5f, 4, 0, 0xFFFFFFFF);
    EXPECT_EQ(bitmap.GetPixel(5, 4), 0x80FFFFFFu);
    bitmap.SetPixel(2, 2, 0);
    bitmap.SetPixel(5, 4, 0);
    for (float bad : {nan, inf, -inf, 3e38f, -3e38f})
    {
        p_plot_antialias_y(&bitmap, 2, bad, 0, 0xFFFFFFFF);
        p_plot_antialias_y(&bitmap, bad, 2, 0, 0xFFFFFFFF);
        p_plot_antialias_x(&bitmap, bad, 2, 1, 0xFFFFFFFF);
        p_plot_antialias_x(&bitmap, 2, bad, 1, 0xFFFFFFFF);
    }
    p_plot_antialias_y(&bitmap, 2, 2.5f, 2, 0xFFFFFFFF);
    p_plot_antialias_x(&bitmap, 2.5f, 2, 3, 0xFFFFFFFF);
    p_plot_antialias_x(nullptr, 2.5f, 2, 0, 0xFFFFFFFF);
    EXPECT_EQ(Pixels(bitmap), std::vector<uint32_t>(36, 0u));
}

TEST(PRasterFill, MultiplyAlphaScanline)
{
    // Seven pixels (the unrolled body and its tail) change, the eighth not.
    uint32_t run[8];
    for (int i = 0; i < 8; i++)
        run[i] = Pattern(i, 3) | 0xFF000000u * (i == 0);
    uint32_t want[8];
    for (int i = 0; i < 8; i++)
        want[i] = i < 7 ? ModeRule(run[i], 3, 0x80123456) : run[i];
    p_fill_scanline_multiply_alpha_only(run, 0x80123456, 7);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(run[i], want[i]) << i;
    EXPECT_EQ(run[0], (Pattern(0, 3) & 0xFFFFFF) | 0x7F000000u); // 255 x 128 >> 8

    const uint32_t copy[8] = {run[0], run[1], run[2], run[3], run[4], run[5], run[6], run[7]};
    p_fill_scanline_multiply_alpha_only(run, 0, 0);
    p_fill_scanline_multiply_alpha_only(run, 0, -5);
    p_fill_scanline_multiply_alpha_only(nullptr, 0, 8);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(run[i], copy[i]);
}
