// Gradient lines and ramp rectangles: the 16.16 ramps and their start at a
// clipped or fractional column, ends that truncate to one column, the two
// modes of the alpha line, the low byte of the alphas, HCL ramps across and
// down (the hue running 350 -> 180 -> 10) with clipping, the alpha-only
// ramp, bad rectangles, and golden scenes from an independent Python
// reference.
#include "PGradientLines.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace
{

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

using cantivo_test::Paint;
using cantivo_test::Pattern;

bool Unchanged(const PBufferWindow& bitmap)
{
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            if (bitmap.GetPixel(x, y) != Pattern(x, y))
                return false;
    return true;
}

std::vector<uint32_t> Row(const PBufferWindow& bitmap, int y)
{
    std::vector<uint32_t> out;
    for (int x = 0; x < bitmap.width; x++)
        out.push_back(bitmap.GetPixel(x, y));
    return out;
}

ui_hcl_color Hcl(float hue, float chroma, float luminance, float alpha)
{
    ui_hcl_color c;
    c.hue = hue;
    c.chroma = chroma;
    c.luminance = luminance;
    c.alpha = alpha;
    return c;
}

uint32_t Red(uint32_t level)
{
    return 0xFF000000u | level << 16;
}

} // namespace

// Colour ramps in one row: black to red over 0..4 gives 0, 63, 127, 191
// (step (255 << 16) / 4); the start follows the covered column, so a clip
// at 2 starts at 127; a start half a column in rounds the row outward and
// its first pixel would run below 0 (clamped, not wrapped to 255); ends
// that truncate to one column draw that column flat in the start colour.
// Only the first row of a fractional y is painted.
TEST(PGradientLines, ColourLine)
{
    struct Case
    {
        const char* what;
        float x0, x1, y;
        PRect clip;
        std::vector<uint32_t> want; // columns 0 to 5 of row 1
    };
    const Case cases[] = {
        {"whole", 0, 4, 1, {0, 0, 8, 4}, {Red(0), Red(63), Red(127), Red(191), 0, 0}},
        {"clipped", 0, 4, 1, {2, 0, 8, 4}, {0, 0, Red(127), Red(191), 0, 0}},
        // -0.5 x 4177920 = -2088960 -> clamped to 0, then 2088960 -> 31.
        {"half column in", 0.5f, 4, 1, {0, 0, 8, 4}, {Red(0), Red(31), Red(95), Red(159), 0, 0}},
        {"one column", 3.2f, 3.8f, 1, {0, 0, 8, 4}, {0, 0, 0, Red(0), 0, 0}},
        {"fractional row", 1, 3, 0.5f, {0, 0, 8, 4}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PBufferWindow bitmap(PRect(0, 0, 8, 4), 4);
        bitmap.clip = c.clip;
        draw_gradient_hline(bitmap, c.x0, c.x1, c.y, 0xFF000000, 0xFFFF0000);
        const std::vector<uint32_t> row = Row(bitmap, 1);
        EXPECT_EQ(std::vector<uint32_t>(row.begin(), row.begin() + 6), c.want);
    }
    // y = 0.5 covers rows 0 and 1; only row 0 is painted, from black to red.
    PBufferWindow bitmap(PRect(0, 0, 8, 4), 4);
    draw_gradient_hline(bitmap, 1, 3, 0.5f, 0xFF000000, 0xFFFF0000);
    EXPECT_EQ(Row(bitmap, 0), (std::vector<uint32_t>{0, Red(0), Red(127), 0, 0, 0, 0, 0}));
    EXPECT_EQ(Row(bitmap, 1), std::vector<uint32_t>(8, 0));

    // Falling ramps and all three channels: white to 0x102030 over 5.
    draw_gradient_hline(bitmap, 0, 5, 3, 0xFFFFFFFF, 0xFF102030);
    EXPECT_EQ(bitmap.GetPixel(0, 3), 0xFFFFFFFFu);
    // Red: step -(239 << 16) / 5 = -3132620, so 255 - 4 x 47.8 = 63.8 -> 63;
    // green 255 - 4 x 44.6 -> 76, blue 255 - 4 x 41.4 -> 89.
    EXPECT_EQ(bitmap.GetPixel(4, 3), 0xFF3F4C59u);
}

// The alpha line: mode 1 blends the colour in with the ramp as weight and
// makes the pixel opaque (weight 0 leaves the colour as it was); any other
// mode stores the colour with the ramp as alpha. Alphas take their low byte.
TEST(PGradientLines, AlphaLine)
{
    for (int mode : {1, 0, 3})
    {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        PBufferWindow bitmap(PRect(0, 0, 8, 4), 4);
        Paint(bitmap);
        draw_gradient_hline_with_alpha(bitmap, 2, 6, 1, 0xFF00FF00, 0x100, 0x2FF, mode);
        for (int x = 0; x < 8; x++)
        {
            const uint32_t d = Pattern(x, 1);
            uint32_t want = d;
            if (x >= 2 && x < 6)
            {
                const uint32_t w = std::vector<uint32_t>{0, 63, 127, 191}[x - 2];
                if (mode == 1)
                    want = 0xFF000000u | (((d >> 16) & 0xFF) * (256 - w)) >> 8 << 16 |
                           ((((d >> 8) & 0xFF) * (256 - w) + 255 * w) >> 8) << 8 |
                           (((d & 0xFF) * (256 - w)) >> 8);
                else
                    want = w << 24 | 0x00FF00u;
            }
            EXPECT_EQ(bitmap.GetPixel(x, 1), want) << "column " << x;
        }
        // Weight 0 in mode 1: the colour bytes unchanged, alpha 255.
        if (mode == 1)
        {
            EXPECT_EQ(bitmap.GetPixel(2, 1), Pattern(2, 1) | 0xFF000000u);
        }
    }
}

// The alpha rectangle: every covered row is the alpha line between the
// rectangle's edges rounded to the nearest whole number; start alpha 256
// is start alpha 0; a rectangle whose rounded edges coincide draws nothing
// but still reports what it covers.
TEST(PGradientLines, AlphaRectangle)
{
    PBufferWindow a(PRect(0, 0, 12, 8), 4), b(PRect(0, 0, 12, 8), 4);
    Paint(a);
    Paint(b);
    a.clip = b.clip = PRect(0, 2, 12, 8);
    EXPECT_EQ(
        p_bufferfill_hgradient_rectangle(a, PRect(1.4f, 1, 9.6f, 5.5f), 1, 0xFF3366CC, 256, 200),
        PRect(1, 2, 10, 6));
    p_bufferfill_hgradient_rectangle(b, PRect(1.4f, 1, 9.6f, 5.5f), 1, 0xFF3366CC, 0, 200);
    for (int y = 0; y < 8; y++)
        EXPECT_EQ(Row(a, y), Row(b, y)) << "row " << y;

    // Rows 2 to 5, columns 1 to 9 (edges 1 and 10): the line's own ramp.
    PBufferWindow line(PRect(0, 0, 12, 8), 4);
    Paint(line);
    for (int y = 2; y < 6; y++)
        draw_gradient_hline_with_alpha(line, 1, 10, y, 0xFF3366CC, 0, 200, 1);
    for (int y = 0; y < 8; y++)
        EXPECT_EQ(Row(a, y), Row(line, y)) << "row " << y;

    PBufferWindow c(PRect(0, 0, 12, 8), 4);
    Paint(c);
    EXPECT_EQ(p_bufferfill_hgradient_rectangle(c, PRect(3.6f, 1, 4.4f, 5), 0, 0xFF3366CC, 0, 255),
              PRect(3, 1, 5, 5));
    EXPECT_TRUE(Unchanged(c));
}

// Across: the hue runs linearly in degrees without wrapping, so 350 to 10
// over 20 columns is 180 at column 10; every row copies the first; a
// rectangle clipped on the left starts with the left colour at the first
// covered column.
TEST(PGradientLines, HclRampAcross)
{
    const ui_hcl_color left = Hcl(350, 0.12f, 0.7f, 1), right = Hcl(10, 0.12f, 0.7f, 0.5f);
    PBufferWindow bitmap(PRect(0, 0, 24, 6), 4);
    EXPECT_EQ(p_bufferfill_hgradient_rectangle(bitmap, PRect(2, 1, 22, 5), left, right),
              PRect(2, 1, 22, 5));
    EXPECT_EQ(bitmap.GetPixel(2, 1), ui_hcl_color::HCLToRGB(left));
    EXPECT_EQ(bitmap.GetPixel(12, 1), ui_hcl_color::HCLToRGB(Hcl(180, 0.12f, 0.7f, 0.75f)));
    // Hue 180 in OKLab is a blue-green: more green and blue than red, and
    // far from the reddish ends.
    const uint32_t middle = bitmap.GetPixel(12, 1);
    EXPECT_GT((middle >> 8) & 0xFF, (middle >> 16) & 0xFF);
    EXPECT_GT((bitmap.GetPixel(2, 1) >> 16) & 0xFF, (middle >> 16) & 0xFF);
    for (int y = 2; y < 5; y++)
        EXPECT_EQ(Row(bitmap, y), Row(bitmap, 1)) << "row " << y;
    EXPECT_EQ(Row(bitmap, 0), std::vector<uint32_t>(24, 0));
    EXPECT_EQ(bitmap.GetPixel(1, 1), 0u);
    EXPECT_EQ(bitmap.GetPixel(22, 1), 0u);

    PBufferWindow clipped(PRect(0, 0, 24, 6), 4);
    clipped.clip = PRect(7, 0, 24, 6);
    p_bufferfill_hgradient_rectangle(clipped, PRect(2, 1, 22, 5), left, right);
    EXPECT_EQ(clipped.GetPixel(7, 3), ui_hcl_color::HCLToRGB(left));
    EXPECT_EQ(clipped.GetPixel(6, 3), 0u);
}

// Down: one colour per row, stored opaque as converted (alpha included);
// clipped at the top, the first visible row has the top colour.
TEST(PGradientLines, HclRampDown)
{
    const ui_hcl_color top = Hcl(30, 0.1f, 0.4f, 1), bottom = Hcl(270, 0.1f, 0.9f, 1);
    for (float clipTop : {0.0f, 3.0f})
    {
        SCOPED_TRACE(testing::Message() << "clip top " << clipTop);
        PBufferWindow bitmap(PRect(0, 0, 6, 12), 4);
        bitmap.clip = PRect(0, clipTop, 6, 12);
        p_bufferfill_vgradient_rectangle(bitmap, PRect(1, 0, 5, 8), top, bottom);
        const int first = static_cast<int>(clipTop);
        EXPECT_EQ(bitmap.GetPixel(1, first), ui_hcl_color::HCLToRGB(top));
        // Each row is one colour, and rows differ.
        for (int y = first; y < 8; y++)
            EXPECT_EQ(Row(bitmap, y),
                      (std::vector<uint32_t>{0, bitmap.GetPixel(1, y), bitmap.GetPixel(1, y),
                                             bitmap.GetPixel(1, y), bitmap.GetPixel(1, y), 0}));
        EXPECT_NE(bitmap.GetPixel(1, first), bitmap.GetPixel(1, first + 1));
        EXPECT_EQ(bitmap.GetPixel(1, 8), 0u);
    }
}

// The alpha-only ramp multiplies each row's alpha: 255 to 0 over 4 rows
// by 255, 191, 127 and 63 (each then >> 8), colours kept; the alphas take
// their low byte.
TEST(PGradientLines, AlphaOnlyRampDown)
{
    PBufferWindow bitmap(PRect(0, 0, 4, 6), 4);
    Paint(bitmap);
    EXPECT_EQ(p_bufferfill_vgradient_rectangle_alphaonly(bitmap, PRect(0, 1, 4, 5), 255, 0x100),
              PRect(0, 1, 4, 5));
    const uint32_t m[6] = {0, 255, 191, 127, 63, 0};
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 4; x++)
        {
            const uint32_t p = Pattern(x, y);
            const uint32_t want =
                y == 0 || y == 5 ? p : (p & 0x00FFFFFFu) | (((p >> 24) * m[y]) >> 8) << 24;
            EXPECT_EQ(bitmap.GetPixel(x, y), want) << x << "," << y;
        }

    // A fractional rectangle covers a row more than its height: the ramp
    // stops at its end value instead of wrapping (0.9 to 2.1 over 3 rows).
    PBufferWindow over(PRect(0, 0, 2, 4), 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 2; x++)
            over.SetPixel(x, y, 0xFF808080);
    p_bufferfill_vgradient_rectangle_alphaonly(over, PRect(0, 0.9f, 2, 2.1f), 255, 0);
    EXPECT_EQ(over.GetPixel(0, 2) >> 24, 0u);
}

// Empty, wholly clipped or not finite: nothing drawn, the rectangle
// functions return the invalid rectangle; huge coordinates are clipped.
TEST(PGradientLines, BadInputDrawsNothing)
{
    const PRect rects[] = {
        {5, 5, 5, 8},    {20, 0, 30, 8},   {0, 9, 8, 12},   {kNaN, 0, 8, 8},
        {0, 0, kInf, 8}, {-kInf, 0, 8, 8}, {0, 0, 8, kNaN}, {3, 4, 2, 6},
    };
    const ui_hcl_color a = Hcl(10, 0.1f, 0.5f, 1), b = Hcl(200, 0.1f, 0.5f, 1);
    for (const PRect& r : rects)
    {
        SCOPED_TRACE(testing::Message()
                     << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        PBufferWindow bitmap(PRect(0, 0, 12, 12), 4);
        bitmap.clip = PRect(0, 0, 12, 9);
        Paint(bitmap);
        EXPECT_FALSE(p_bufferfill_hgradient_rectangle(bitmap, r, 1, 0xFF00FF00, 0, 255).IsValid());
        EXPECT_FALSE(p_bufferfill_hgradient_rectangle(bitmap, r, a, b).IsValid());
        EXPECT_FALSE(p_bufferfill_vgradient_rectangle(bitmap, r, a, b).IsValid());
        EXPECT_FALSE(p_bufferfill_vgradient_rectangle_alphaonly(bitmap, r, 255, 0).IsValid());
        draw_gradient_hline(bitmap, r.left, r.right, r.bottom, 0xFF000000, 0xFFFFFFFF);
        draw_gradient_hline_with_alpha(bitmap, r.left, r.right, r.bottom, 0xFF000000, 0, 255, 1);
        EXPECT_TRUE(Unchanged(bitmap));
    }
    PBufferWindow empty;
    EXPECT_FALSE(p_bufferfill_hgradient_rectangle(empty, PRect(0, 0, 4, 4), a, b).IsValid());
    draw_gradient_hline(empty, 0, 4, 0, 0xFF000000, 0xFFFFFFFF);

    // A line from far away has no measurable step: flat start colour.
    PBufferWindow bitmap(PRect(0, 0, 8, 2), 4);
    draw_gradient_hline(bitmap, -3e38f, 3e38f, 0, 0xFF102030, 0xFFFFFFFF);
    draw_gradient_hline_with_alpha(bitmap, -1e20f, 6, 1, 0xFF102030, 40, 255, 0);
    for (int x = 0; x < 8; x++)
    {
        EXPECT_EQ(bitmap.GetPixel(x, 0), 0xFF102030u);
        EXPECT_EQ(bitmap.GetPixel(x, 1), x < 6 ? 0x28102030u : 0u);
    }
}

// Scenes of every gradient primitive against the independent reference:
// clipped, offset, fractional and degenerate lines in both modes, alpha
// rectangles, HCL ramps across and down (hue through 180) and the
// alpha-only ramp over a translucent background.
TEST(PGradientLines, ScenesEqualThePythonReference)
{
    const char* scenes[] = {
        "bitmap 0 0 48 40 1.5 0 46 38.5\n"
        "ghline 0 40 1 FF000000 FFFF8040\n"
        "ghline 3.5 44.25 3 FF20A0FF FF000000\n"
        "ghline -10 20 5.5 FFFFFFFF FF0000FF\n"
        "ghline 30.2 30.9 8 FF336699 FFFFFFFF\n"
        "ghline 47 2 9 FF000000 FFFFFFFF\n"
        "ghalpha 0 47 11 FF00FF00 0 255 1\n"
        "ghalpha 2.7 40.2 13 FFFF0000 255 10 1\n"
        "ghalpha 1 39 15 FF0000FF 300 20 0\n"
        "ghalpha 5 37.5 17 80FFFF00 0 255 2\n"
        "ghalpha 20.4 20.6 19 FF00FFFF 99 250 0\n"
        "hrect 2.4 20 30.6 27.5 1 FFFF00FF 0 255\n"
        "hrect -5 28 60 33 0 FF204060 255 0\n"
        "hrect 31 20.2 44.8 30 1 FF000000 256 128\n",
        "bitmap -4 3 50 44 0 5.5 44 47\n"
        "hclh 0 3 40 12 350 0.12 0.7 1 10 0.12 0.7 1\n"
        "hclh 2.5 12.3 30.7 18 0 0.2 0.5 0.3 360 0.05 0.9 1\n"
        "hclh -20 18 60 24 120 0.15 0.6 1 300 0.15 0.6 1\n"
        "hclv 30 12 46 47 200 0.1 0.3 1 40 0.18 0.85 0.8\n"
        "hclv -6 24 28 40.5 350 0.13 0.65 1 10 0.13 0.65 1\n"
        "valpha -4 30 46 47 255 0\n"
        "valpha 10 0 20 30.5 40 255\n",
    };
    int index = 0;
    for (const char* scene : scenes)
        drawing_golden::ExpectSceneEqualsReference(
            scene, "gradlines" + std::to_string(index++),
            "RenderingKit/data/gradlines_reference.py",
            [](PBufferWindow& bitmap, const std::string& op, const char* args)
            {
                float v[12];
                unsigned c0 = 0, c1 = 0;
                int a = 0, b = 0, mode = 0;
                if (op == "ghline" &&
                    std::sscanf(args, "%f %f %f %x %x", &v[0], &v[1], &v[2], &c0, &c1) == 5)
                    draw_gradient_hline(bitmap, v[0], v[1], v[2], c0, c1);
                else if (op == "ghalpha" && std::sscanf(args, "%f %f %f %x %d %d %d", &v[0], &v[1],
                                                        &v[2], &c0, &a, &b, &mode) == 7)
                    draw_gradient_hline_with_alpha(bitmap, v[0], v[1], v[2], c0, a, b, mode);
                else if (op == "hrect" && std::sscanf(args, "%f %f %f %f %d %x %d %d", &v[0], &v[1],
                                                      &v[2], &v[3], &mode, &c0, &a, &b) == 8)
                    p_bufferfill_hgradient_rectangle(bitmap, PRect(v[0], v[1], v[2], v[3]), mode,
                                                     c0, static_cast<unsigned short>(a),
                                                     static_cast<unsigned short>(b));
                else if ((op == "hclh" || op == "hclv") &&
                         std::sscanf(args, "%f %f %f %f %f %f %f %f %f %f %f %f", &v[0], &v[1],
                                     &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
                                     &v[11]) == 12)
                {
                    const PRect r(v[0], v[1], v[2], v[3]);
                    const ui_hcl_color from = Hcl(v[4], v[5], v[6], v[7]);
                    const ui_hcl_color to = Hcl(v[8], v[9], v[10], v[11]);
                    if (op == "hclh")
                        p_bufferfill_hgradient_rectangle(bitmap, r, from, to);
                    else
                        p_bufferfill_vgradient_rectangle(bitmap, r, from, to);
                }
                else if (op == "valpha" && std::sscanf(args, "%f %f %f %f %d %d", &v[0], &v[1],
                                                       &v[2], &v[3], &a, &b) == 6)
                    p_bufferfill_vgradient_rectangle_alphaonly(
                        bitmap, PRect(v[0], v[1], v[2], v[3]), static_cast<unsigned short>(a),
                        static_cast<unsigned short>(b));
                else
                    return false;
                return true;
            });
}
