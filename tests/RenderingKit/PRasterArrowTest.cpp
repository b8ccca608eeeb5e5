// The arrow head against the Python reference: every direction, fill
// modes, fractional and clipped tips, tips outside the frame, the depths
// that draw nothing and a depth far larger than the bitmap.
#include "DrawingTestSupport.h"

#include "PBufferWindow.h"
#include "PRasterFill.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace
{

bool ArrowOperation(PBufferWindow& bitmap, const std::string& op, const char* args)
{
    float x, y, depth;
    int direction, mode;
    unsigned colour;
    if (op != "arrow" ||
        std::sscanf(args, "%f %f %f %d %d %x", &x, &y, &depth, &direction, &mode, &colour) != 6)
        return false;
    p_render_arrow(&bitmap, PPoint(x, y), depth, direction, mode, colour);
    return true;
}

} // namespace

TEST(PRasterArrow, ScenesEqualThePythonReference)
{
    const struct
    {
        const char* name;
        const char* script;
    } kScenes[] = {
        // The four directions side by side, opaque and blended, whole tips.
        {"arrow-directions", "bitmap 0 0 64 48 0 0 64 48\n"
                             "arrow 4 10 6 0 0 FFFF0000\n"
                             "arrow 30 3 7 1 1 8000FF00\n"
                             "arrow 60 10 6 2 0 FF0000FF\n"
                             "arrow 30 45 5 3 1 C0FFFF00\n"
                             "arrow 12 30 1 0 0 FFFFFFFF\n"
                             "arrow 40 30 1.99 2 0 FFFFFFFF\n"
                             "arrow 20 40 3 1 2 40000000\n"},
        // Fractional tips widen each line to two pixels; the clip and the
        // frame (with an origin) cut the heads; tips outside the frame.
        {"arrow-clipped", "bitmap -8 5 56 40 -3.5 8.25 40 44\n"
                          "arrow -6.5 20.5 12 0 1 A0FF8000\n"
                          "arrow 45.25 24 14 2 0 FF00FFFF\n"
                          "arrow 10 2 9 1 0 FF808080\n"
                          "arrow 20 50 12 3 1 90FF00FF\n"
                          "arrow 60 30 30 2 1 FF204060\n"
                          "arrow -30 30 30 0 0 FF604020\n"},
        // Nothing: other directions, depths below one, not finite.
        {"arrow-nothing", "bitmap 0 0 24 24 0 0 24 24\n"
                          "arrow 12 12 5 4 0 FFFF0000\n"
                          "arrow 12 12 5 -1 0 FFFF0000\n"
                          "arrow 12 12 0.99 0 0 FFFF0000\n"
                          "arrow 12 12 0 1 0 FFFF0000\n"
                          "arrow 12 12 -3 2 0 FFFF0000\n"
                          "arrow 12 12 nan 3 0 FFFF0000\n"
                          "arrow nan 12 5 3 0 FFFF0000\n"
                          "arrow 12 12 5 0 7 FFFF0000\n"},
        // A depth of 1e9 and infinity fill the triangle to the frame's edge.
        {"arrow-deep", "bitmap 0 0 40 30 2 2 38 28\n"
                       "arrow 5 15 1e9 0 1 80FF0000\n"
                       "arrow 20 25 inf 3 1 8000FF00\n"},
    };
    for (const auto& scene : kScenes)
    {
        SCOPED_TRACE(scene.name);
        drawing_golden::ExpectSceneEqualsReference(
            scene.script, scene.name, "RenderingKit/data/arrow_reference.py", ArrowOperation);
    }
}

// The deep arrow's loop is bounded by the bitmap: a tip a million pixels
// off with a depth of 1e30 still finishes and paints the frame's triangle.
TEST(PRasterArrow, HugeDepthIsBoundedByTheFrame)
{
    PBufferWindow bitmap(PRect(0, 0, 16, 16), 4);
    bitmap.clip = PRect(0, 0, 16, 16);
    p_render_arrow(&bitmap, PPoint(-1.0e6f, 8), 1.0e30f, 0, 0, 0xFFFFFFFF);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(bitmap.GetPixel(x, y), 0xFFFFFFFFu) << x << "," << y;
    p_render_arrow(&bitmap, PPoint(8, 8), std::numeric_limits<float>::max(), 1, 0, 0xFF000000);
    EXPECT_EQ(bitmap.GetPixel(8, 7), 0xFFFFFFFFu);
    EXPECT_EQ(bitmap.GetPixel(8, 8), 0xFF000000u);
    EXPECT_EQ(bitmap.GetPixel(1, 15), 0xFF000000u);
    EXPECT_EQ(bitmap.GetPixel(0, 15), 0xFFFFFFFFu);
    EXPECT_EQ(bitmap.GetPixel(6, 9), 0xFFFFFFFFu);
    EXPECT_EQ(bitmap.GetPixel(7, 9), 0xFF000000u);
}
