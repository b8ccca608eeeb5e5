// Gradient rectangle fills: the 16.16 ramps of the row and column routines,
// the order of the points, the fill mode taken from the first colour, the
// solid parts before and after the band, rectangles that start inside the
// ramp, the per-pixel diagonal, clipping, coordinates that are not finite,
// and golden scenes from an independent Python reference.
#include "PGradientFill.h"
#include "PBufferWindow.h"
#include "DrawingTestSupport.h"
#include "PColorSpace.h"
#include "PRasterFill.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Scene scripts shared with the rounded rectangles' tests: the C++ side of
// tests/RenderingKit/data/gradient_reference.py's script lines.
namespace drawing_golden
{

std::unique_ptr<PBufferWindow> RunScene(const std::string& script, ExtraOperation extra)
{
    std::unique_ptr<PBufferWindow> bitmap;
    for (const std::string& line : cantivo_test::SplitLines(script))
    {
        char op[16] = {};
        int used = 0;
        if (std::sscanf(line.c_str(), "%15s %n", op, &used) != 1)
            continue;
        const std::string name = op;
        const char* args = line.c_str() + used;
        if (name == "bitmap")
        {
            int ox, oy, w, h;
            float cl, ct, cr, cb;
            if (std::sscanf(args, "%d %d %d %d %f %f %f %f", &ox, &oy, &w, &h, &cl, &ct, &cr,
                            &cb) != 8)
                return nullptr;
            bitmap = std::make_unique<PBufferWindow>(PRect(ox, oy, ox + w, oy + h), 4);
            // raster_reference.py's background.
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                {
                    const uint32_t a = (x * 37 + y * 11) & 0xFF;
                    bitmap->SetPixel(x, y,
                                     (a << 24) | (((x * 5) & 0xFFu) << 16) |
                                         (((y * 9) & 0xFFu) << 8) | ((x * y) & 0xFFu));
                }
            bitmap->clip = PRect(cl, ct, cr, cb);
            continue;
        }
        if (!bitmap)
            return nullptr;
        if (name == "checker")
        {
            int size;
            unsigned c1, c2;
            if (std::sscanf(args, "%d %x %x", &size, &c1, &c2) != 3 || size <= 0)
                return nullptr;
            for (int y = 0; y < bitmap->height; y++)
                for (int x = 0; x < bitmap->width; x++)
                    bitmap->SetPixel(x, y, (x / size + y / size) % 2 == 0 ? c1 : c2);
        }
        else if (name == "rect")
        {
            float l, t, r, b;
            int mode;
            unsigned colour;
            if (std::sscanf(args, "%f %f %f %f %d %x", &l, &t, &r, &b, &mode, &colour) != 6)
                return nullptr;
            p_bufferfill_rectangle(bitmap.get(), PRect(l, t, r, b), mode, colour);
        }
        else if (name == "gradient")
        {
            char kind = 0;
            float l, t, r, b, x1, y1, x2, y2;
            unsigned c1, c2;
            if (std::sscanf(args, "%c %f %f %f %f %f %f %x %f %f %x", &kind, &l, &t, &r, &b, &x1,
                            &y1, &c1, &x2, &y2, &c2) != 11)
                return nullptr;
            const PRect rect(l, t, r, b);
            if (kind == 'v')
                p_fill_vertical_gradient_rectangle_all_channels(*bitmap, rect, PPoint(x1, y1), c1,
                                                                PPoint(x2, y2), c2);
            else if (kind == 'h')
                p_fill_horizontal_gradient_rectangle_all_channels(*bitmap, rect, PPoint(x1, y1), c1,
                                                                  PPoint(x2, y2), c2);
            else
                p_fill_gradient_rectangle_all_channels(*bitmap, rect, PPoint(x1, y1), c1,
                                                       PPoint(x2, y2), c2);
        }
        else if (extra == nullptr || !extra(*bitmap, name, args))
            return nullptr;
    }
    return bitmap;
}

// Draws the scene, has the Python reference draw it too, writes the PNGs
// (ours, the reference's, the difference) into the build folder and
// reports the first differing pixels.
void ExpectSceneEqualsReference(const std::string& script, const std::string& name,
                                const std::string& reference, ExtraOperation extra)
{
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    std::filesystem::create_directories(folder, ec);

    std::unique_ptr<PBufferWindow> ours = RunScene(script, extra);
    ASSERT_NE(ours, nullptr);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < ours->height; y++)
        for (int x = 0; x < ours->width; x++)
            pixels.push_back(ours->GetPixel(x, y));

    const std::string scriptPath = (folder / (name + ".txt")).string();
    const std::string oursPath = (folder / (name + "-ours.bin")).string();
    const std::string referencePath = (folder / (name + "-reference.bin")).string();
    ASSERT_TRUE(cantivo_test::WriteFileBytes(
        scriptPath, std::vector<unsigned char>(script.begin(), script.end())));
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels.data());
    ASSERT_TRUE(cantivo_test::WriteFileBytes(
        oursPath, std::vector<unsigned char>(bytes, bytes + pixels.size() * 4)));
    const cantivo_test::ProcessResult run = cantivo_test::RunPython(
        reference, {scriptPath, referencePath, oursPath, (folder / name).string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<unsigned char> want = cantivo_test::ReadFileBytes(referencePath);
    ASSERT_EQ(want.size(), pixels.size() * 4);
    int differing = 0;
    for (size_t i = 0; i < pixels.size(); i++)
    {
        uint32_t w;
        std::memcpy(&w, want.data() + 4 * i, 4);
        if (pixels[i] != w && differing++ < 5)
            ADD_FAILURE() << name << " pixel " << i % ours->width << "," << i / ours->width
                          << ": ours " << std::hex << pixels[i] << ", reference " << w;
    }
    EXPECT_EQ(differing, 0) << name << ": see " << (folder / (name + "-diff.png")).string();
}

} // namespace drawing_golden

namespace
{

constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

void Flood(PBufferWindow& bitmap, uint32_t colour)
{
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            bitmap.SetPixel(x, y, colour);
}

uint32_t Grey(uint32_t level)
{
    return 0xFF000000u | level * 0x010101u;
}

// The mode 1 rectangle fill of one pixel.
uint32_t Blend(uint32_t d, uint32_t s)
{
    const uint32_t a = s >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
        out |= uint32_t(dc + (((sc - dc) * int(a)) >> 8)) << shift;
    }
    const int da = d >> 24;
    return out | uint32_t(da + (((255 - da) * int(a)) >> 8)) << 24;
}

// The colour along the gradient's axis at position i of the line across it.
uint32_t AlongAxis(const PBufferWindow& bitmap, bool vertical, int i)
{
    return vertical ? bitmap.GetPixel(3, i) : bitmap.GetPixel(i, 3);
}

} // namespace

// Black at 0 to white at 4 over 8 rows: 0, 63, 127, 191 (the step
// 4177920 truncated at each row), then white; the same with the points
// swapped, and the same across columns for the horizontal routine.
TEST(PGradientFill, RampsAlongEitherAxisInEitherOrder)
{
    for (bool vertical : {true, false})
        for (bool swapped : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << (vertical ? "vertical" : "horizontal") << (swapped ? " swapped" : ""));
            PBufferWindow bitmap(PRect(0, 0, 10, 10), 4);
            const PPoint a(0, 0);
            const PPoint b = vertical ? PPoint(0, 4) : PPoint(4, 0);
            const PRect rect = vertical ? PRect(0, 0, 10, 8) : PRect(0, 0, 8, 10);
            const PRect got =
                swapped
                    ? p_fill_gradient_rectangle_all_channels(bitmap, rect, b, kWhite, a, kBlack)
                    : p_fill_gradient_rectangle_all_channels(bitmap, rect, a, kBlack, b, kWhite);
            EXPECT_EQ(got, rect);
            const uint32_t want[10] = {Grey(0), Grey(63), Grey(127), Grey(191), kWhite,
                                       kWhite,  kWhite,   kWhite,    0,         0};
            for (int i = 0; i < 10; i++)
            {
                EXPECT_EQ(AlongAxis(bitmap, vertical, i), want[i]) << "at " << i;
                // Constant across the gradient.
                for (int j = 0; j < 10; j++)
                    ASSERT_EQ(vertical ? bitmap.GetPixel(j, i) : bitmap.GetPixel(i, j),
                              AlongAxis(bitmap, vertical, i));
            }
        }
}

// Equal points: the second moves one unit on, so row 2 is the whole band;
// before it the start colour, after it the end colour. The routines called
// directly ignore the other coordinate, so equal x does not stop the
// horizontal one.
TEST(PGradientFill, EqualPointsMakeAOneRowBand)
{
    PBufferWindow bitmap(PRect(0, 0, 6, 6), 4);
    p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 0, 6, 6), PPoint(5, 2), 0xFF102030,
                                           PPoint(5, 2), 0xFFA0B0C0);
    for (int y = 0; y < 6; y++)
        EXPECT_EQ(bitmap.GetPixel(1, y), y <= 2 ? 0xFF102030u : 0xFFA0B0C0u) << "row " << y;

    p_fill_horizontal_gradient_rectangle_all_channels(bitmap, PRect(0, 0, 6, 6), PPoint(1, 0),
                                                      kBlack, PPoint(1, 5), kWhite);
    for (int x = 0; x < 6; x++)
        EXPECT_EQ(bitmap.GetPixel(x, 4), x <= 1 ? kBlack : kWhite) << "column " << x;
}

// The first colour argument alone picks the mode: a translucent c1 blends
// every row, even the end rows it colours when it is the lower point; an
// opaque c1 copies all four channels, so the alpha ramps down with them.
TEST(PGradientFill, FirstColourDecidesBetweenBlendAndCopy)
{
    const uint32_t background = 0x40336699;
    {
        PBufferWindow bitmap(PRect(0, 0, 4, 8), 4);
        Flood(bitmap, background);
        // c1 translucent at the lower point; rows above start with opaque c2.
        p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 0, 4, 8), PPoint(0, 4), 0x80FF0000,
                                               PPoint(0, 0), 0xFF00FF00);
        EXPECT_EQ(bitmap.GetPixel(2, 0), Blend(background, 0xFF00FF00));
        EXPECT_NE(bitmap.GetPixel(2, 0), 0xFF00FF00u);
        EXPECT_EQ(bitmap.GetPixel(2, 6), Blend(background, 0x80FF0000));
    }
    {
        PBufferWindow bitmap(PRect(0, 0, 4, 8), 4);
        Flood(bitmap, background);
        p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 0, 4, 8), PPoint(0, 0), 0xFFFF0000,
                                               PPoint(0, 4), 0x00FF0000);
        const uint32_t alpha[8] = {255, 191, 127, 63, 0, 0, 0, 0};
        for (int y = 0; y < 8; y++)
            EXPECT_EQ(bitmap.GetPixel(1, y), alpha[y] << 24 | 0xFF0000u) << "row " << y;
    }
}

// A rectangle (or clipping rectangle) starting inside the ramp starts with
// the colour its first row has in the full gradient; one starting above the
// start point gets the start colour until it; one that ends inside the ramp
// stops there. Only the clipped rectangle is written.
TEST(PGradientFill, PartOfTheGradientInsideTheRectangle)
{
    struct Case
    {
        PRect rect;
        PRect clip;
        PPoint p1, p2;
        uint32_t want[10]; // rows 0-9 at column 3; 0 = untouched
    };
    const Case cases[] = {
        // Starts two rows into a ramp of four.
        {{0, 2, 10, 8},
         {0, 0, 10, 10},
         {0, 0},
         {0, 4},
         {0, 0, Grey(127), Grey(191), kWhite, kWhite, kWhite, kWhite, 0, 0}},
        // The same cut by the clipping rectangle instead.
        {{0, 0, 10, 8},
         {0, 2, 10, 10},
         {0, 0},
         {0, 4},
         {0, 0, Grey(127), Grey(191), kWhite, kWhite, kWhite, kWhite, 0, 0}},
        // Ramp from 3 to 7 inside rows 1-9: black before it, white after it.
        {{0, 1, 10, 9},
         {0, 0, 10, 10},
         {0, 3},
         {0, 7},
         {0, kBlack, kBlack, Grey(0), Grey(63), Grey(127), Grey(191), kWhite, kWhite, 0}},
        // Ramp of eight cut off after five rows.
        {{0, 0, 10, 5},
         {0, 0, 10, 10},
         {0, 0},
         {0, 8},
         {Grey(0), Grey(31), Grey(63), Grey(95), Grey(127), 0, 0, 0, 0, 0}},
        // Points far below: all start colour, and not one row more.
        {{0, 0, 10, 4},
         {0, 0, 10, 10},
         {0, 10},
         {0, 20},
         {kBlack, kBlack, kBlack, kBlack, 0, 0, 0, 0, 0, 0}},
        // Points far above: all end colour.
        {{0, 3, 10, 6},
         {0, 0, 10, 10},
         {0, -20},
         {0, -10},
         {0, 0, 0, kWhite, kWhite, kWhite, 0, 0, 0, 0}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << index++);
        PBufferWindow bitmap(PRect(0, 0, 10, 10), 4);
        bitmap.clip = c.clip;
        const PRect got =
            p_fill_gradient_rectangle_all_channels(bitmap, c.rect, c.p1, kBlack, c.p2, kWhite);
        EXPECT_EQ(got, c.rect & c.clip);
        for (int y = 0; y < 10; y++)
            EXPECT_EQ(bitmap.GetPixel(3, y), c.want[y]) << "row " << y;
    }
}

// Half-unit points round the row fills outward, but never past the
// rectangle.
TEST(PGradientFill, FractionalPointsStayInsideTheRectangle)
{
    PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
    p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 0, 8, 4), PPoint(0, 0.5f), kBlack,
                                           PPoint(0, 5.5f), kWhite);
    p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 6, 4, 8), PPoint(4.5f, 0), kBlack,
                                           PPoint(9.5f, 0), kWhite);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
        {
            const bool inside = y < 4 || (y >= 6 && x < 4);
            EXPECT_EQ(bitmap.GetPixel(x, y) != 0, inside) << x << "," << y;
        }
    // The first row is covered by the start fill and the first ramp row.
    EXPECT_EQ(bitmap.GetPixel(0, 0), kBlack);
}

// Points less than one unit apart: ten steps, of which the single row of
// the band shows none; the end colour's fill, rounded outward, then covers
// that row too.
TEST(PGradientFill, CloseCoordinatesMakeNoStep)
{
    PBufferWindow bitmap(PRect(0, 0, 4, 4), 4);
    p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 0, 4, 4), PPoint(0, 1), kBlack,
                                           PPoint(0, 1.5f), Grey(250));
    const uint32_t want[4] = {kBlack, Grey(250), Grey(250), Grey(250)};
    for (int y = 0; y < 4; y++)
        EXPECT_EQ(bitmap.GetPixel(2, y), want[y]) << "row " << y;
}

// Any other direction: t along p1 -> p2 at each pixel centre; pixels with
// the same x + y alike for a 45-degree gradient, c1 before p1 and c2 after
// p2; an opaque c1 stores opaque pixels, a translucent one is blended with
// OverlayColor and leaves the pixel's alpha. c2's alpha is never used.
TEST(PGradientFill, DiagonalComputesEveryPixel)
{
    PBufferWindow bitmap(PRect(0, 0, 14, 14), 4);
    Flood(bitmap, 0x11223344);
    p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 0, 12, 12), PPoint(0, 0), kBlack,
                                           PPoint(10, 10), 0x00FFFFFF);
    // t = (0.5 * 10 + 0.5 * 10) / 200 = 0.05: f = 3276, 255 * 3276 >> 16 = 12.
    EXPECT_EQ(bitmap.GetPixel(0, 0), Grey(12));
    EXPECT_EQ(bitmap.GetPixel(11, 11), kWhite);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++)
            ASSERT_EQ(bitmap.GetPixel(x, y),
                      bitmap.GetPixel(x + y > 11 ? 11 : x + y, x + y > 11 ? x + y - 11 : 0))
                << x << "," << y;
    EXPECT_EQ(bitmap.GetPixel(12, 0), 0x11223344u);

    PBufferWindow translucent(PRect(0, 0, 8, 8), 4);
    Flood(translucent, 0x11223344);
    p_fill_gradient_rectangle_all_channels(translucent, PRect(0, 0, 8, 8), PPoint(20, 0),
                                           0x80FF0000, PPoint(30, 10), 0xFF00FF00);
    // Every pixel lies before p1: c1 over the pixel, the pixel's alpha kept.
    EXPECT_EQ(translucent.GetPixel(3, 5), OverlayColor(0x11223344, 0x80FF0000));
    EXPECT_EQ(translucent.GetPixel(3, 5) >> 24, 0x11u);
}

// Outside the bitmap, outside its clipping rectangle, a bitmap without
// pixels, and any coordinate that is not finite: nothing drawn, the invalid
// rectangle returned.
TEST(PGradientFill, NothingDrawnForBadRectanglesAndPoints)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        PRect rect;
        PPoint p1, p2;
    };
    const Case cases[] = {
        {{20, 20, 30, 30}, {0, 0}, {0, 4}},  {{0, 6, 8, 8}, {0, 0}, {0, 4}},
        {{5, 5, 5, 8}, {0, 0}, {3, 4}},      {{nan, 0, 8, 8}, {0, 0}, {0, 4}},
        {{0, 0, inf, 8}, {0, 0}, {4, 0}},    {{0, -inf, 8, 8}, {0, 0}, {3, 4}},
        {{0, 0, 8, 8}, {nan, 0}, {0, 4}},    {{0, 0, 8, 8}, {0, 0}, {0, inf}},
        {{0, 0, 8, 8}, {0, -inf}, {4, 0}},   {{0, 0, 8, 8}, {0, 0}, {nan, nan}},
        {{0, 0, 8, 8}, {1, 2}, {inf, -inf}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << index++);
        PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
        bitmap.clip = PRect(0, 0, 8, 6);
        EXPECT_FALSE(
            p_fill_gradient_rectangle_all_channels(bitmap, c.rect, c.p1, kBlack, c.p2, kWhite)
                .IsValid());
        EXPECT_FALSE(p_fill_vertical_gradient_rectangle_all_channels(bitmap, c.rect, c.p1, kBlack,
                                                                     c.p2, kWhite)
                         .IsValid());
        EXPECT_FALSE(p_fill_horizontal_gradient_rectangle_all_channels(bitmap, c.rect, c.p1, kBlack,
                                                                       c.p2, kWhite)
                         .IsValid());
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                ASSERT_EQ(bitmap.GetPixel(x, y), 0u) << x << "," << y;
    }
    PBufferWindow empty;
    EXPECT_FALSE(p_fill_gradient_rectangle_all_channels(empty, PRect(0, 0, 8, 8), PPoint(0, 0),
                                                        kBlack, PPoint(3, 4), kWhite)
                     .IsValid());
}

// Points far apart stay within the integer ranges (clean under the
// sanitizer build): a ramp of more than 2^24 rows has a step of 0 and keeps
// its start colour; a diagonal whose length overflows or vanishes gives
// the first or the second colour.
TEST(PGradientFill, DistantPointsStayInRange)
{
    PBufferWindow bitmap(PRect(0, 0, 8, 8), 4);
    p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 0, 8, 4), PPoint(0, -3e38f), kBlack,
                                           PPoint(0, 3e38f), kWhite);
    p_fill_gradient_rectangle_all_channels(bitmap, PRect(0, 4, 4, 8), PPoint(-3e38f, 0), kWhite,
                                           PPoint(3e38f, 1), kBlack);
    p_fill_gradient_rectangle_all_channels(bitmap, PRect(4, 4, 8, 8), PPoint(-1e-30f, 0), kBlack,
                                           PPoint(1e-30f, 1e-30f), Grey(9));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(bitmap.GetPixel(x, y), y < 4   ? kBlack
                                             : x < 4 ? kWhite
                                                     : Grey(9))
                << x << "," << y;

    // Where float can no longer step by 1, the rows still end.
    PBufferWindow far(PRect(0, 5e7f, 8, 5e7f + 8), 4);
    ASSERT_EQ(far.height, 8);
    EXPECT_EQ(p_fill_gradient_rectangle_all_channels(far, far.FrameRectangle(), PPoint(0, 5e7f - 4),
                                                     kBlack, PPoint(0, 5e7f + 100), kWhite),
              far.FrameRectangle());
}

// Scenes of every path, with clipping, an offset origin, translucent
// colours and fractional points, equal to the independent reference pixel
// by pixel.
TEST(PGradientFill, ScenesEqualThePythonReference)
{
    const char* scenes[] = {
        // Vertical and horizontal, both orders, translucent and opaque c1.
        "bitmap 0 0 48 40 0 0 48 40\n"
        "gradient a 1 1 20 18 0 3 FF000000 0 14 FFFFFFFF\n"
        "gradient a 22 1 46 18 0 15 80FF2000 0 2 FF20A0FF\n"
        "gradient a 1 20 20 39 3 0 FFFF0000 15 0 00FF0000\n"
        "gradient a 22 20 46 39 40 0 C000FF80 25 0 FFFFFFFF\n",
        // Diagonals in four directions, translucent and opaque.
        "bitmap 0 0 48 40 0 0 48 40\n"
        "gradient a 0 0 24 20 2 2 FF102030 20 16 FFF0E0D0\n"
        "gradient a 24 0 48 20 46 2 80FF0000 26 18 FF0000FF\n"
        "gradient a 0 20 24 40 3 38 FF00FF00 9 21 00FF00FF\n"
        "gradient a 24 20 48 40 47 39 40FFFFFF 24 21 FF000000\n",
        // Clipping rectangle, an offset origin, points outside the
        // rectangle, points less than a unit apart, fractional points.
        "bitmap 5 -3 40 30 8.5 0 41 24.5\n"
        "gradient v 4 -5 20 30 0 -10 FF000000 0 40 FFFFFF00\n"
        "gradient h 20 -3 45 10 22.5 0 FF0000FF 30.25 0 FFFF0000\n"
        "gradient a 20 10 45 27 0 15.2 A0203040 0 15.7 FF406080\n"
        "gradient a 10.5 2.5 30.5 8.5 7.3 -2.1 FF00FF00 33.9 12.6 FF0000FF\n",
    };
    int index = 0;
    for (const char* scene : scenes)
        drawing_golden::ExpectSceneEqualsReference(scene, "gradient" + std::to_string(index++),
                                                   "RenderingKit/data/gradient_reference.py",
                                                   nullptr);
}
