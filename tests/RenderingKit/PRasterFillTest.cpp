// The rectangle fill: clipping to the clipping rectangle and the frame,
// outward rounding to whole pixels, the four fill modes to the bit, and
// rectangles that cover nothing.
#include "PRasterFill.h"
#include "PBufferWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

// A pattern with every alpha and colour level somewhere, so that each mode
// changes what it should and keeps what it should.
uint32_t Pattern(int x, int y)
{
    const uint32_t a = (x * 37 + y * 11) & 0xFF;
    return (a << 24) | (((x * 5) & 0xFFu) << 16) | (((y * 9) & 0xFFu) << 8) | ((x * y) & 0xFFu);
}

void Paint(PBufferWindow& bitmap)
{
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            bitmap.SetPixel(x, y, Pattern(x, y));
}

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
