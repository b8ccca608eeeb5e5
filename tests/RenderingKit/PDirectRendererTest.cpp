// The direct renderer: anchor codes and the order in which an object's
// coordinates are resolved, references between objects, centred texts and
// bitmaps, the full scene, extents, deep copies, what each kind draws, the
// tab shape, bad input, and the allocation-free draw path. Then the resize
// grip at units 12 and 24, and tabs and grips against the Python reference
// (data/direct_reference.py).
#include "PDirectRenderer.h"
#include "PBufferWindow.h"
#include "DrawingTestSupport.h"
#include "TextTestSupport.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PResizeGrip.h"
#include "PText2.h"
#include "SanitizerAllocationCounting.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const PRect kFrame(10, 20, 110, 60);

// Pixels of a bitmap as rows of characters, a colour per character; any
// colour not in the legend shows as '?'.
std::vector<std::string> Picture(const PBufferWindow& bitmap,
                                 const std::map<uint32_t, char>& legend)
{
    // Pixels are read through GetPixel from (0, 0), whatever the bitmap's clip is, so a drawing
    // that strays outside its clip still shows up in the rows.
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.height; y++)
    {
        std::string row;
        for (int x = 0; x < bitmap.width; x++)
        {
            auto it = legend.find(bitmap.GetPixel(x, y));
            row += it == legend.end() ? '?' : it->second;
        }
        rows.push_back(row);
    }
    return rows;
}

// The bounding box of the pixels that are not zero; invalid when none is.
PRect PaintedBox(const PBufferWindow& bitmap)
{
    // Starts invalid, so the first painted pixel replaces the box instead of being joined with it.
    // Right and bottom are exclusive: a single pixel at (3, 4) gives (3, 4, 4, 5), which lets the
    // result be compared directly with an object's rectangle. A pixel painted with the value 0
    // cannot be told from an untouched one.
    PRect box;
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            if (bitmap.GetPixel(x, y) != 0)
                box = box.IsValid() ? box | PRect(x, y, x + 1, y + 1) : PRect(x, y, x + 1, y + 1);
    return box;
}

// Compares the resolved coordinates, not the offsets handed to Add. The fatal check on the pointer
// returns from this helper only, so the calling test goes on with its next line after a missing
// object.
void ExpectObject(const PDirectRenderer& renderer, int index, float x, float y, float x2, float y2)
{
    const PDirectRendererObject* object = renderer.ObjectAt(index);
    ASSERT_NE(object, nullptr);
    EXPECT_FLOAT_EQ(object->x, x) << "object " << index;
    EXPECT_FLOAT_EQ(object->y, y) << "object " << index;
    EXPECT_FLOAT_EQ(object->x2, x2) << "object " << index;
    EXPECT_FLOAT_EQ(object->y2, y2) << "object " << index;
}

// Texts need the engine with its faces registered.
class DirectRendererTextTest : public ::testing::Test
{
protected:
    // The engine comes first, because the font is taken from it. Each successful step has its
    // counterpart in TearDown.
    void SetUp() override
    {
        engine = cantivo_test::AcquireTextEngine();
        ASSERT_TRUE(engine->IsUsable());
        font = engine->GetFont("Roboto", 0, 14);
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even when a fatal check in SetUp failed, so the font may still be null
        // here. It is given back before the engine reference, the reverse of the order in which
        // they were taken.
        if (font != nullptr)
            font->Release();
        PFontEngine::Release();
    }

    // Measures the laid-out text in whole pixels and hands the sizes on as floats, since object
    // coordinates are floats. Tests derive their expected positions from these sizes instead of
    // fixed numbers, so they do not depend on the font's exact metrics.
    static void Extents(PText2* text, float* w, float* h)
    {
        int width = 0;
        int height = 0;
        text->GetTransformedExtents(&width, &height);
        *w = static_cast<float>(width);
        *h = static_cast<float>(height);
    }

    PFontEngine* engine = nullptr;
    PFont* font = nullptr;
};

// An anchor code has three parts. The top two bits choose the point: 0x0000 the near edge, 0x4000
// the centre, 0x8000 the far edge, 0xC000 a proportion whose percentage stands in the low seven
// bits. The seven bits between them name what is measured: 0 the frame, 127 the object itself, and
// another n the object with index n - 1. This test covers the frame only.
TEST(DirectRendererTest, AnchorCodesResolveAgainstTheFrame)
{
    PDirectRenderer renderer(kFrame);
    // One anchor and offset serve both axes, so x and y are the results for a span of 100 from 10
    // and a span of 40 from 20.
    struct Case
    {
        uint16_t anchor;
        float offset;
        float x;
        float y;
    };
    // The proportion is floored before the offset is added: 33 percent of 40 is 13.2, so y is 20 +
    // 13 + 0.5 = 33.5. Percentages above 100 are not cut off: 0xC07F is 127 percent, which gives
    // 10 + 127 = 137 in x and 20 + floor(50.8) = 70 in y.
    const Case cases[] = {
        {0x0000, 0, 10, 20},   {0x0000, 3, 13, 23},      {0x8000, 0, 110, 60},
        {0x8000, -5, 105, 55}, {0x4000, 0, 60, 40},      {0x4000, -1, 59, 39},
        {0xC019, 0, 35, 30},   {0xC000 + 50, 0, 60, 40}, {0xC000 + 33, 0.5f, 43.5f, 33.5f},
        {0xC000, 0, 10, 20},   {0xC07F, 0, 137, 70},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.anchor);
        // No case expects -1, so a call that leaves its output unwritten fails the comparison.
        float x = -1;
        float y = -1;
        renderer.CalculateXCoord(0, c.offset, c.anchor, &x);
        renderer.CalculateYCoord(0, c.offset, c.anchor, &y);
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
    }
    // A centre of an odd span is floored.
    PDirectRenderer odd(PRect(0, 0, 5, 3));
    float x = -1;
    // The span is 5, so both the centre and 50 percent come to 2.5 and must give 2. The two forms
    // agree here as they do for even spans.
    odd.CalculateXCoord(0, 0, 0x4000, &x);
    EXPECT_FLOAT_EQ(x, 2);
    odd.CalculateXCoord(0, 0, 0xC000 + 50, &x);
    EXPECT_FLOAT_EQ(x, 2);
}

// Objects are drawn in index order, so the second rectangle lies over the first and leaves only
// the last five columns of it visible. The far edge is exclusive: with x2 at 105, column 104 has
// the second colour and column 105 the first.
TEST(DirectRendererTest, FilledRectangleCoversTheFrameAndFollowsIt)
{
    PBufferWindow bitmap(PRect(0, 0, 130, 80), 4);
    PDirectRenderer renderer(kFrame);
    // Add returns the index of the new object, and the first one gets 0. Its four anchors tie it
    // to the frame's near and far edges with zero offsets, so it covers the frame exactly.
    EXPECT_EQ(renderer.AddFilledRect(0, 0x0000, 0, 0x0000, 0, 0x8000, 0, 0x8000, 0xFF112233, 0), 0);
    EXPECT_EQ(renderer.AddFilledRect(0, 0x0000, 0, 0x0000, -5, 0x8000, 0, 0x8000, 0xFF445566, 0),
              1);
    ExpectObject(renderer, 0, 10, 20, 110, 60);
    ExpectObject(renderer, 1, 10, 20, 105, 60);

    PRect clip = renderer.Render(&bitmap);
    EXPECT_EQ(clip, bitmap.ClippingRectangle());
    EXPECT_EQ(PaintedBox(bitmap), kFrame);
    EXPECT_EQ(bitmap.GetPixel(104, 40), 0xFF445566u);
    EXPECT_EQ(bitmap.GetPixel(105, 40), 0xFF112233u);

    // The same frame again keeps the coordinates; a new one moves both.
    renderer.SetFrameRectangle(kFrame);
    ExpectObject(renderer, 1, 10, 20, 105, 60);
    // Offsets and anchors are kept beside the resolved values, so the new frame is applied to the
    // original -5 and not to the old 105: 50 - 5 = 45.
    renderer.SetFrameRectangle(PRect(0, 0, 50, 30));
    ExpectObject(renderer, 0, 0, 0, 50, 30);
    ExpectObject(renderer, 1, 0, 0, 45, 30);
}

// Objects are resolved in one pass in index order. A reference to a lower index therefore sees
// this pass's values, while a reference to a higher index sees what the previous pass left there.
// Code that builds scenes must add the object referred to first if the dependent one is to follow
// at once.
TEST(DirectRendererTest, ObjectsHangOffEachOtherInIndexOrder)
{
    PDirectRenderer renderer(kFrame);
    // 0: a box inset by 10 from the frame.
    renderer.AddRect(10, 0x0000, 10, 0x0000, -10, 0x8000, -10, 0x8000, 0xFFFFFFFF, 0);
    // 1: a line along object 0's left edge, one pixel outside it.
    renderer.AddVLine(-1, 0x0080, 0, 0x0080, 0, 0x8080, 0xFFFFFFFF, 0);
    // 2: refers to object 3, which does not exist yet and later lags a frame.
    renderer.AddFilledRect(0, 0x0200, 0, 0x0200, 0, 0x8200, 0, 0x8200, 0xFFFFFFFF, 0);
    // 3: the right half of the frame.
    renderer.AddFilledRect(0, 0x4000, 0, 0x0000, 0, 0x8000, 0, 0x8000, 0xFFFFFFFF, 0);

    // The frame (10, 20)-(110, 60) inset by 10 gives (20, 30)-(100, 50).
    ExpectObject(renderer, 0, 20, 30, 100, 50);
    // Anchor 0x0080 has reference 1, which is object 0. The line's x is 20 - 1 = 19, and x2 is one
    // more, although AddVLine takes no second x.
    ExpectObject(renderer, 1, 19, 30, 20, 50);
    // Anchor 0x0200 has reference 4, which is object 3. That slot was still all zero when object 2
    // was added, and adding object 3 later does not move object 2.
    ExpectObject(renderer, 2, 0, 0, 0, 0);
    ExpectObject(renderer, 3, 60, 20, 110, 60);

    // A second pass with the same frame is enough for object 2 to catch up, because object 3 now
    // holds its values. A chain of several forward references would need one pass for each link.
    renderer.CalculateCoords();
    ExpectObject(renderer, 2, 60, 20, 110, 60);

    renderer.SetFrameRectangle(PRect(0, 0, 40, 40));
    ExpectObject(renderer, 0, 10, 10, 30, 30);
    ExpectObject(renderer, 1, 9, 10, 10, 30);
    // Object 2 sees object 3 as the previous frame left it.
    ExpectObject(renderer, 2, 60, 20, 110, 60);
    ExpectObject(renderer, 3, 20, 0, 40, 40);
}

// Reference 127 lets an object measure from its own edges. The far edge has to be resolved first,
// since the near edge may depend on it: x2 is 110 from the frame, then x is 110 - 20 = 90, and
// likewise y is 60 - 8 = 52. In the other order x would be taken from a stale x2.
TEST(DirectRendererTest, OwnFarEdgeIsResolvedBeforeTheNearEdge)
{
    PDirectRenderer renderer(kFrame);
    renderer.AddFilledRect(-20, 0xBF80, -8, 0xBF80, 0, 0x8000, 0, 0x8000, 0xFFFFFFFF, 0);
    ExpectObject(renderer, 0, 90, 52, 110, 60);
    // Centre and proportion of the object itself.
    renderer.AddFilledRect(0, 0x0000, 0, 0x0000, 40, 0x0000, 20, 0x0000, 0xFFFFFFFF, 0);
    float x = -1;
    renderer.CalculateXCoord(1, 0, 0x7F80, &x);
    EXPECT_FLOAT_EQ(x, 30);
    renderer.CalculateXCoord(1, 0, 0xFF80 + 25, &x);
    EXPECT_FLOAT_EQ(x, 20);
    // Object 0 keeps its size of 20 by 8 in the new frame's corner, which shows that the far edge
    // is resolved before the near one on a recalculation too, not only when the object is added.
    renderer.SetFrameRectangle(PRect(0, 0, 200, 100));
    ExpectObject(renderer, 0, 180, 92, 200, 100);
}

// A code can name up to 126 as a reference, far more than there are slots. Such a reference counts
// as 0, so only the offset remains: 0 + 5 for the near edges and 0 + 0 for the far ones.
TEST(DirectRendererTest, ReferencesOutsideTheSlotsReadNothingBeyondThem)
{
    PDirectRenderer renderer(kFrame);
    // Reference 126 names object 125; the scene has 32 slots.
    renderer.AddFilledRect(5, 0x3F00, 5, 0x3F00, 0, 0xBF00, 0, 0xBF00, 0xFFFFFFFF, 0);
    ExpectObject(renderer, 0, 5, 5, 0, 0);
    float x = -7;
    // For a self reference the index itself must lie within the slots. Otherwise the output stays
    // as it was, here -7, so a caller has to give its variable a value beforehand.
    renderer.CalculateXCoord(40, 1, 0x3F80, &x);
    EXPECT_FLOAT_EQ(x, -7);
    renderer.CalculateXCoord(-1, 1, 0x3F80, &x);
    EXPECT_FLOAT_EQ(x, -7);
    renderer.CalculateXCoord(0, 1, 0x0000, nullptr);
    // Index 32 is the first one past the slots. Unused slots below it can still be asked for.
    EXPECT_EQ(renderer.ObjectAt(32), nullptr);
    EXPECT_EQ(renderer.ObjectAt(-1), nullptr);
}

// Draws one object per case into a bitmap one pixel larger than the frame on every side, so that a
// pixel too many at an edge would show. The frame (1, 1, 7, 5) covers columns 1 to 6 and rows 1 to
// 4, and its far edges at 7 and 5 are already outside it.
TEST(DirectRendererTest, EachKindDrawsItsShape)
{
    const uint32_t a = 0xFF0000AA;
    const uint32_t b = 0xFF0000BB;
    const uint32_t c = 0xFF0000CC;
    const uint32_t d = 0xFF0000DD;
    const std::map<uint32_t, char> legend = {{0, '.'}, {a, 'a'}, {b, 'b'}, {c, 'c'}, {d, 'd'}};
    const PRect frame(1, 1, 7, 5);
    // The lambdas capture nothing and so convert to a plain function pointer. They share one
    // signature with four colours, and the kinds with a single colour ignore the others.
    struct Case
    {
        const char* name;
        void (*add)(PDirectRenderer&, uint32_t, uint32_t, uint32_t, uint32_t);
        std::vector<std::string> picture;
    };
    // Ends of lines are exclusive: the horizontal line runs from 1 to 7 - 1 = 6 and paints columns
    // 1 to 5. The vertical line stands at the far edge with offset 0, which is column 7, just
    // right of the frame; a line meant to be the frame's last column needs an offset of -1.
    const Case cases[] = {
        {"pixel",
         [](PDirectRenderer& r, uint32_t c1, uint32_t, uint32_t, uint32_t)
         { r.AddPixel(2, 0x0000, 1, 0x0000, c1, 0); },
         {"........", "........", "...a....", "........", "........", "........"}},
        {"horizontal line",
         [](PDirectRenderer& r, uint32_t c1, uint32_t, uint32_t, uint32_t)
         { r.AddHLine(0, 0x0000, 1, 0x0000, -1, 0x8000, c1, 0); },
         {"........", "........", ".aaaaa..", "........", "........", "........"}},
        {"vertical line",
         [](PDirectRenderer& r, uint32_t c1, uint32_t, uint32_t, uint32_t)
         { r.AddVLine(0, 0x8000, 0, 0x0000, 0, 0x8000, c1, 0); },
         {"........", ".......a", ".......a", ".......a", ".......a", "........"}},
        {"outline",
         [](PDirectRenderer& r, uint32_t c1, uint32_t, uint32_t, uint32_t)
         { r.AddRect(0, 0x0000, 0, 0x0000, 0, 0x8000, 0, 0x8000, c1, 0); },
         {"........", ".aaaaaa.", ".a....a.", ".a....a.", ".aaaaaa.", "........"}},
        {"filled",
         [](PDirectRenderer& r, uint32_t c1, uint32_t, uint32_t, uint32_t)
         { r.AddFilledRect(1, 0x0000, 1, 0x0000, -1, 0x8000, -1, 0x8000, c1, 0); },
         {"........", "........", "..aaaa..", "..aaaa..", "........", "........"}},
        {"without corners",
         [](PDirectRenderer& r, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
             // The colours go round clockwise from the top: top, right, bottom, left. For the
             // corner kind the same order starts at the top left corner.
             r.AddRectWithoutCorners(0, 0x0000, 0, 0x0000, 0, 0x8000, 0, 0x8000, c1, c2, c3, c4, 0);
         },
         {"........", "..aaaa..", ".d....b.", ".d....b.", "..cccc..", "........"}},
        {"corners",
         [](PDirectRenderer& r, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4)
         { r.AddRectCorners(0, 0x0000, 0, 0x0000, 0, 0x8000, 0, 0x8000, c1, c2, c3, c4, 0); },
         {"........", ".a....b.", "........", "........", ".d....c.", "........"}},
        {"mode that draws nothing",
         [](PDirectRenderer& r, uint32_t c1, uint32_t, uint32_t, uint32_t)
         { r.AddFilledRect(0, 0x0000, 0, 0x0000, 0, 0x8000, 0, 0x8000, c1, 7); },
         {"........", "........", "........", "........", "........", "........"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A fresh bitmap and renderer for each case keep an earlier shape out of the picture. The
        // bitmap starts as zeros, which the legend shows as dots.
        PBufferWindow bitmap(PRect(0, 0, 8, 6), 4);
        PDirectRenderer renderer(frame);
        test.add(renderer, a, b, c, d);
        renderer.Render(&bitmap);
        EXPECT_EQ(Picture(bitmap, legend), test.picture);
    }
}

TEST(DirectRendererTest, LinesAndGradientsGoThroughTheirPrimitives)
{
    PBufferWindow bitmap(PRect(0, 0, 12, 12), 4);
    PDirectRenderer renderer(PRect(1, 1, 9, 9));
    // The line goes from (1, 1) to (9, 9), both taken from the frame. The checks cover the
    // diagonal up to 8, one pixel beside it and one beyond its end.
    renderer.AddLine(0, 0x0000, 0, 0x0000, 0, 0x8000, 0, 0x8000, 0xFF00FF00, 0);
    renderer.Render(&bitmap);
    for (int i = 1; i <= 8; i++)
        EXPECT_EQ(bitmap.GetPixel(i, i), 0xFF00FF00u) << i;
    EXPECT_EQ(bitmap.GetPixel(1, 5), 0u);
    EXPECT_EQ(bitmap.GetPixel(10, 10), 0u);

    // A horizontal gradient whose points hang off the frame's edges; the
    // mode (7, which the fills refuse) is not handed on.
    PBufferWindow shaded(PRect(0, 0, 12, 4), 4);
    PDirectRenderer gradient(PRect(1, 0, 11, 4));
    // The first four offset and anchor pairs place the rectangle, and the last four place the two
    // points the gradient runs between. The points are resolved against the frame like
    // coordinates: the first lies at x = 1 and the second at x = 11. Their y anchors are equal, so
    // the colour changes along x only.
    gradient.AddShadedFilledRect(0, 0x0000, 0, 0x0000, 0, 0x8000, 0, 0x8000, 0xFF000000, 0xFFFF0000,
                                 0, 0x0000, 0, 0x0000, 0, 0x8000, 0, 0x0000, 7);
    const PDirectRendererObject* object = gradient.ObjectAt(0);
    EXPECT_FLOAT_EQ(object->gradientPoints[0], 1);
    EXPECT_FLOAT_EQ(object->gradientPoints[2], 11);
    gradient.Render(&shaded);
    EXPECT_EQ(shaded.GetPixel(0, 2), 0u);
    EXPECT_EQ(shaded.GetPixel(1, 2), 0xFF000000u);
    // Column 1 has red 0, so starting from 0 demands that column 2 is already redder. The loop
    // asks only for a strict rise from column to column and leaves the exact rounding open.
    uint32_t previous = 0;
    for (int x = 2; x <= 10; x++)
    {
        const uint32_t red = (shaded.GetPixel(x, 2) >> 16) & 0xFF;
        EXPECT_GT(red, previous) << x;
        previous = red;
    }
    EXPECT_EQ(shaded.GetPixel(11, 2), 0u);
}

// A full scene refuses every kind of Add and returns 0, which is also the index of the first
// object. A caller cannot tell a refusal from the return value alone and has to look at
// CountObjects.
TEST(DirectRendererTest, ThirtySecondAddIsRefused)
{
    PBufferWindow bitmap(PRect(0, 0, 40, 4), 4);
    PBufferWindow image(PRect(0, 0, 2, 2), 4);
    PDirectRenderer renderer(PRect(0, 0, 40, 4));
    for (int i = 0; i < PDirectRenderer::kMaxObjects; i++)
        EXPECT_EQ(renderer.AddPixel(static_cast<float>(i), 0x0000, 1, 0x0000, 0xFF123456, 0), i);
    // The refused objects are placed at x = 35 on row 1, right of the 31 accepted pixels, so one
    // that was taken after all would show in the scan of that row below.
    const int refused[] = {
        renderer.AddPixel(35, 0, 1, 0, 0xFFFFFFFF, 0),
        renderer.AddHLine(35, 0, 1, 0, 36, 0, 0xFFFFFFFF, 0),
        renderer.AddVLine(35, 0, 1, 0, 2, 0, 0xFFFFFFFF, 0),
        renderer.AddLine(35, 0, 1, 0, 36, 0, 2, 0, 0xFFFFFFFF, 0),
        renderer.AddRect(35, 0, 1, 0, 36, 0, 2, 0, 0xFFFFFFFF, 0),
        renderer.AddFilledRect(35, 0, 1, 0, 36, 0, 2, 0, 0xFFFFFFFF, 0),
        renderer.AddRectWithoutCorners(35, 0, 1, 0, 36, 0, 2, 0, 1, 2, 3, 4, 0),
        renderer.AddRectCorners(35, 0, 1, 0, 36, 0, 2, 0, 1, 2, 3, 4, 0),
        renderer.AddShadedFilledRect(35, 0, 1, 0, 36, 0, 2, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        renderer.AddTab(35, 0, 1, 0, 36, 0, 2, 0, 1, 2, 11, 0),
        renderer.AddText(35, 0, 1, 0, 0xFFFFFFFF, "x", nullptr, 0),
        renderer.AddRaster(35, 0, 1, 0, &image, true, 0),
    };
    for (int index : refused)
        EXPECT_EQ(index, 0);
    EXPECT_EQ(renderer.CountObjects(), PDirectRenderer::kMaxObjects);
    // A refused text or bitmap must not leave an object behind either, as it would have no slot to
    // own it.
    EXPECT_EQ(renderer.GetRendererObject(kDirectText, 0), nullptr);
    EXPECT_EQ(renderer.GetRendererObject(kDirectRaster, 0), nullptr);
    // The spare slot stays untouched.
    EXPECT_EQ(renderer.ObjectAt(31)->kind, 0);
    EXPECT_EQ(renderer.ObjectAt(31)->object, nullptr);

    // Pixel i of the scene was placed at column i, so columns 0 to 30 are painted and column 31 on
    // stays zero.
    renderer.Render(&bitmap);
    for (int x = 0; x < 40; x++)
        EXPECT_EQ(bitmap.GetPixel(x, 1), x < 31 ? 0xFF123456u : 0u) << x;
}

// The extents are measured with the scene resolved in a frame of size zero at the origin. Near and
// far anchors then coincide, and only the offsets count. Afterwards the real frame and its
// coordinates have to be back in place.
TEST(DirectRendererTest, ExtentsOfTheSceneInAZeroFrame)
{
    PDirectRenderer empty(kFrame);
    float width = 0;
    float height = 0;
    empty.GetPhysicalExtents(&width, &height);
    // With no object to widen the range, both results stay at -10000. Callers must be ready for a
    // negative size from an empty scene.
    EXPECT_FLOAT_EQ(width, -10000);
    EXPECT_FLOAT_EQ(height, -10000);

    PBufferWindow image(PRect(0, 0, 30, 10), 4);
    PDirectRenderer renderer(kFrame);
    renderer.AddFilledRect(5, 0x0000, 2, 0x0000, 25, 0x0000, 12, 0x0000, 0xFFFFFFFF, 0);
    // In the zero frame the far edge is 0 as well, so this pixel lies at (-3, 40). It sets the
    // left end of the width and the lower end of the height.
    renderer.AddPixel(-3, 0x8000, 40, 0x8000, 0xFFFFFFFF, 0);
    // A bitmap counts with its anchored corner only, not its size.
    renderer.AddRaster(8, 0x0000, 8, 0x0000, &image, false, 0);
    // Gradient points do not count.
    renderer.AddShadedFilledRect(6, 0x0000, 6, 0x0000, 7, 0x0000, 7, 0x0000, 1, 2, -500, 0, -500, 0,
                                 500, 0, 500, 0, 0);
    renderer.GetPhysicalExtents(&width, &height);
    // The right end comes from the rectangle's x2 of 25, so the width is 28.
    EXPECT_FLOAT_EQ(width, 25 - (-3));
    // The bitmap's unsized corner (8, 8)-(0, 0) sets the top at 0.
    EXPECT_FLOAT_EQ(height, 40 - 0);
    // The frame and the coordinates in it come back, the bitmap sized.
    EXPECT_EQ(renderer.FrameRectangle(), kFrame);
    ExpectObject(renderer, 0, 15, 22, 35, 32);
    // The bitmap has its full size of 30 by 10 again: 10 + 8 = 18 to 48 in x and 20 + 8 = 28 to 38
    // in y. Without the recalculation after measuring, the next Render would work with the unsized
    // corner.
    ExpectObject(renderer, 2, 18, 28, 48, 38);

    // In a zero frame too the bitmap is placed as Render needs it.
    PDirectRenderer zero(PRect(0, 0, 0, 0));
    zero.AddRaster(0, 0x4000, 0, 0x4000, &image, false, 0);
    ExpectObject(zero, 0, -15, -5, 15, 5);
    zero.GetPhysicalExtents(&width, &height);
    // Placed normally, the bitmap is 30 wide, but measuring uses its anchored corner without the
    // size, and that is (0, 0)-(0, 0) here.
    EXPECT_FLOAT_EQ(width, 0);
    ExpectObject(zero, 0, -15, -5, 15, 5);
    // Both outputs are optional.
    zero.GetPhysicalExtents(nullptr, nullptr);
}

// A centre anchor moves a bitmap back by half its size, so its middle meets the frame's: 5 - 4 / 2
// = 3 in x and 5 - 2 / 2 = 4 in y.
TEST(DirectRendererTest, CentredBitmapIsCopiedAtItsPlace)
{
    PBufferWindow image(PRect(0, 0, 4, 2), 4);
    // Gives each pixel its own value, y * 16 + x + 1, so a shifted or mirrored copy cannot pass.
    // The last pixel (3, 1) has 16 + 3 + 1 = 20, or 0x14, and must arrive at (6, 5).
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            image.SetPixel(x, y, 0xFF000000u | uint32_t(y * 16 + x + 1));
    PBufferWindow bitmap(PRect(0, 0, 10, 10), 4);
    PDirectRenderer renderer(PRect(0, 0, 10, 10));
    EXPECT_EQ(renderer.AddRaster(0, 0x4000, 0, 0x4000, &image, false, 0), 0);
    ExpectObject(renderer, 0, 3, 4, 7, 6);
    // With the flag false the renderer keeps the caller's pointer and makes no copy, so the bitmap
    // has to outlive the renderer's last use of it.
    EXPECT_EQ(renderer.GetRendererObject(kDirectRaster, 0), &image);
    renderer.Render(&bitmap);
    EXPECT_EQ(PaintedBox(bitmap), PRect(3, 4, 7, 6));
    EXPECT_EQ(bitmap.GetPixel(3, 4), 0xFF000001u);
    EXPECT_EQ(bitmap.GetPixel(6, 5), 0xFF000014u);

    // A null bitmap and a coverage map are kept but draw nothing.
    PBufferWindow coverage(PRect(0, 0, 4, 2), 1);
    PBufferWindow untouched(PRect(0, 0, 10, 10), 4);
    PDirectRenderer odd(PRect(0, 0, 10, 10));
    odd.AddRaster(0, 0, 0, 0, nullptr, true, 0);
    odd.AddRaster(0, 0, 0, 0, &coverage, false, 0);
    odd.Render(&untouched);
    EXPECT_FALSE(PaintedBox(untouched).IsValid());
}

// A bitmap added with the flag true is copied, and copied again with the renderer. One added with
// false stays the same pointer in both renderers. Texts belong to one renderer each.
TEST_F(DirectRendererTextTest, CopiesOwnTheirTextsAndBitmaps)
{
    PBufferWindow shared(PRect(0, 0, 2, 2), 4);
    shared.SetPixel(0, 0, 0xFF0000FF);
    auto* owned = new PBufferWindow(PRect(0, 0, 2, 2), 4);
    owned->SetPixel(0, 0, 0xFF00FF00);

    // Lives on the heap so that it can be deleted while the copy is still in use.
    auto* original = new PDirectRenderer(PRect(0, 0, 10, 10));
    original->AddText(0, 0, 0, 0, 0xFF000000, "one", nullptr, 1);
    original->AddRaster(2, 0, 0, 0, owned, true, 0);
    original->AddRaster(6, 0, 0, 0, &shared, false, 0);
    // The renderer keeps its own pixels: the caller's bitmap may go.
    EXPECT_NE(original->GetRendererObject(kDirectRaster, 0), owned);
    delete owned;

    PDirectRenderer copy(*original);
    EXPECT_EQ(copy.CountObjects(), 3);
    EXPECT_EQ(copy.FrameRectangle(), original->FrameRectangle());
    auto* text = static_cast<PText2*>(copy.GetRendererObject(kDirectText, 0));
    auto* ownCopy = static_cast<PBufferWindow*>(copy.GetRendererObject(kDirectRaster, 0));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(ownCopy, nullptr);
    EXPECT_NE(text, original->GetRendererObject(kDirectText, 0));
    EXPECT_NE(ownCopy, original->GetRendererObject(kDirectRaster, 0));
    // Different bitmap objects could still share one pixel block, and then deleting one renderer
    // would pull the pixels from under the other. So the blocks are compared as well.
    EXPECT_NE(ownCopy->pixels,
              static_cast<PBufferWindow*>(original->GetRendererObject(kDirectRaster, 0))->pixels);
    EXPECT_EQ(copy.GetRendererObject(kDirectRaster, 1), &shared);
    EXPECT_STREQ(text->Text(), "one");

    // The index -1 addresses all texts of the copy. The original must not see the change.
    copy.SetText("two", -1);
    EXPECT_STREQ(static_cast<PText2*>(original->GetRendererObject(kDirectText, 0))->Text(), "one");

    // The copy outlives the original (the sanitizer sees any shared block).
    delete original;
    PBufferWindow bitmap(PRect(0, 0, 10, 2), 4);
    copy.Render(&bitmap);
    EXPECT_EQ(bitmap.GetPixel(2, 0), 0xFF00FF00u);
    EXPECT_EQ(bitmap.GetPixel(6, 0), 0xFF0000FFu);
}

TEST_F(DirectRendererTextTest, CentredTextSitsOnePixelHigh)
{
    PBufferWindow bitmap(PRect(0, 0, 130, 80), 4);
    PDirectRenderer renderer(kFrame);
    EXPECT_EQ(renderer.AddText(0, 0x4000, -1, 0x4000, 0xFF000000, "Tab title", font, 1), 0);
    auto* text = static_cast<PText2*>(renderer.GetRendererObject(kDirectText, 0));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Font(), font);
    float w = 0;
    float h = 0;
    Extents(text, &w, &h);
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    // The frame's centre is (60, 40). Half of the text size is floored before it is subtracted,
    // which keeps the text on whole pixels for odd sizes too; the offset of -1 then lifts it by
    // one row.
    const float x = 60 - std::floor(w * 0.5f);
    const float y = 40 - 1 - std::floor(h * 0.5f);
    ExpectObject(renderer, 0, x, y, x + w, y + h);

    // The object's colour wins over the text's own at every draw.
    text->SetColor(0xFFFF0000);
    renderer.Render(&bitmap);
    EXPECT_EQ(text->Color(), 0xFF000000u);
    const PRect painted = PaintedBox(bitmap);
    ASSERT_TRUE(painted.IsValid());
    // Glyph shapes rarely fill their box, so the painted pixels need only lie inside the object's
    // rectangle.
    EXPECT_GE(painted.left, x);
    EXPECT_GE(painted.top, y);
    EXPECT_LE(painted.right, x + w);
    EXPECT_LE(painted.bottom, y + h);

    // A longer text recentres at once; a new font only at the next
    // recalculation.
    renderer.SetText("A much longer tab title", 0);
    float longer = 0;
    Extents(text, &longer, &h);
    EXPECT_GT(longer, w);
    EXPECT_FLOAT_EQ(renderer.ObjectAt(0)->x, 60 - std::floor(longer * 0.5f));
    PFont* big = engine->GetFont("Roboto", 0, 28);
    renderer.SetFont(big, 0);
    EXPECT_EQ(text->Font(), big);
    EXPECT_FLOAT_EQ(renderer.ObjectAt(0)->x, 60 - std::floor(longer * 0.5f));
    renderer.CalculateCoords();
    EXPECT_LT(renderer.ObjectAt(0)->x, 60 - std::floor(longer * 0.5f));
    // Gives back the reference this test got from GetFont. The text is measured in the new font
    // once more below, so the scene must not depend on the caller's reference.
    big->Release();

    // The extents count the text's box.
    float width = 0;
    float height = 0;
    renderer.GetPhysicalExtents(&width, &height);
    Extents(text, &w, &h);
    EXPECT_FLOAT_EQ(width, w);
    EXPECT_FLOAT_EQ(height, h);
}

// Two ways of counting meet here. GetRendererObject counts the objects of one kind, while SetText
// and SetFont take the index in the whole scene. The second text is therefore number 1 among the
// texts but object 2 of the scene, because a rectangle stands between them.
TEST_F(DirectRendererTextTest, TextsAreChosenByIndexOrAllTogether)
{
    PDirectRenderer renderer(PRect(0, 0, 100, 20));
    renderer.AddText(0, 0, 0, 0, 0xFF000000, "a", font, 1);
    renderer.AddFilledRect(0, 0, 0, 0, 0, 0x8000, 0, 0x8000, 0xFF000000, 0);
    renderer.AddText(0, 0x0080, 0, 0, 0xFF000000, nullptr, nullptr, 1);
    auto text = [&](int n)
    { return static_cast<PText2*>(renderer.GetRendererObject(kDirectText, n)); };
    ASSERT_NE(text(1), nullptr);
    // A null string is stored as an empty text, so Text can still be compared as a string.
    EXPECT_STREQ(text(1)->Text(), "");
    EXPECT_EQ(text(2), nullptr);
    // A filled rectangle has no object attached, so asking for one by its kind gives null even
    // though the scene contains such a rectangle.
    EXPECT_EQ(renderer.GetRendererObject(kDirectFilledRect, 0), nullptr);
    EXPECT_EQ(renderer.GetRendererObject(kDirectText, -1), nullptr);

    renderer.SetText("b", 2);
    EXPECT_STREQ(text(0)->Text(), "a");
    EXPECT_STREQ(text(1)->Text(), "b");
    // A non-text index and an index past the count change nothing.
    renderer.SetText("c", 1);
    renderer.SetText("c", 40);
    renderer.SetFont(nullptr, 1);
    EXPECT_STREQ(text(0)->Text(), "a");
    EXPECT_STREQ(text(1)->Text(), "b");
    EXPECT_EQ(text(0)->Font(), font);
    renderer.SetText("d", -1);
    EXPECT_STREQ(text(0)->Text(), "d");
    EXPECT_STREQ(text(1)->Text(), "d");
}

TEST_F(DirectRendererTextTest, RenderingAllocatesNothing)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "allocations are counted in sanitizer builds only";
    PBufferWindow image(PRect(0, 0, 6, 6), 4);
    PBufferWindow bitmap(PRect(0, 0, 120, 60), 4);
    PDirectRenderer renderer(PRect(0, 0, 120, 60));
    renderer.AddTab(0, 0, 0, 0, 0, 0x8000, 0, 0x8000, 0xFF808080, 0xFF202020, 11, 0);
    renderer.AddText(0, 0x4000, -1, 0x4000, 0xFFFFFFFF, "Title", font, 1);
    renderer.AddLine(0, 0, 0, 0, 0, 0x8000, 0, 0x8000, 0xFF00FF00, 1);
    renderer.AddRect(2, 0, 2, 0, -2, 0x8000, -2, 0x8000, 0xFF0000FF, 1);
    renderer.AddShadedFilledRect(4, 0, 4, 0, 20, 0, 20, 0, 0xFF000000, 0xFFFFFFFF, 4, 0, 4, 0, 20,
                                 0, 20, 0, 0);
    renderer.AddRaster(30, 0, 4, 0, &image, true, 1);
    renderer.AddRectWithoutCorners(0, 0, 0, 0, 10, 0, 10, 0, 1, 2, 3, 4, 0);
    renderer.AddRectCorners(0, 0, 0, 0, 10, 0, 10, 0, 1, 2, 3, 4, 0);
    renderer.AddPixel(50, 0, 5, 0, 0xFFFFFFFF, 1);
    // Work that is done once belongs outside the counted scope, so this first draw has to come
    // before it.
    renderer.Render(&bitmap); // lays the text out and fills the glyph cache

    // From here on allocations of this thread are counted. The scope covers a repeated draw, a
    // change of frame with its recalculation, and a draw in the new frame, as happens while a
    // window is resized.
    cantivo_test::ThreadAllocationScope scope;
    renderer.Render(&bitmap);
    renderer.SetFrameRectangle(PRect(0, 0, 100, 50));
    renderer.Render(&bitmap);
    EXPECT_EQ(scope.Allocations(), 0);
}

// Red 0 to 20 over 20 rows; the top colour's alpha (0x12) is not used.
TEST(DirectRendererTabTest, GradientRowsAndRoundedCorners)
{
    PBufferWindow bitmap(PRect(0, 0, 24, 24), 4);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++)
            bitmap.SetPixel(x, y, 0x11223344);
    // The box covers columns 2 to 21 and rows 1 to 20, as its right and bottom are exclusive. Red
    // rises by 20 over 20 rows, one level per row, while green and blue are equal in both colours,
    // so a pixel's red tells which row it was shaded for.
    render_tab(&bitmap, 2, 1, 22, 21, 0x12003040, 0xFF143040, 11, 0);

    auto red = [&](int x, int y) { return (bitmap.GetPixel(x, y) >> 16) & 0xFF; };
    for (int r = 0; r < 20; r++)
        EXPECT_EQ(red(12, 1 + r), uint32_t(r)) << r;
    EXPECT_EQ(bitmap.GetPixel(12, 1), 0xFF003040u);
    // Rows 0 to 3, left side outer pixel first, right side mirrored; the
    // corner pixels are replaced, alpha and all.
    const uint32_t alphas[4][4] = {
        {0, 40, 178, 255}, {40, 240, 255, 255}, {176, 255, 255, 255}, {242, 255, 255, 255}};
    for (int r = 0; r < 4; r++)
    {
        for (int k = 0; k < 4; k++)
        {
            SCOPED_TRACE(testing::Message() << "row " << r << " pixel " << k);
            const uint32_t rgb = (uint32_t(r) << 16) | 0x3040;
            EXPECT_EQ(bitmap.GetPixel(2 + k, 1 + r), (alphas[r][k] << 24) | rgb);
            EXPECT_EQ(bitmap.GetPixel(21 - k, 1 + r), (alphas[r][k] << 24) | rgb);
        }
    }
    // Row 4 on is the full width; nothing outside the box.
    EXPECT_EQ(bitmap.GetPixel(2, 5), 0xFF043040u);
    // The last row is number 19 and has red 19, or 0x13. The bottom colour itself, 0x14, is not
    // reached, because the step is the difference divided by the number of rows and not by one
    // less.
    EXPECT_EQ(bitmap.GetPixel(21, 20), 0xFF133040u);
    EXPECT_EQ(bitmap.GetPixel(1, 10), 0x11223344u);
    EXPECT_EQ(bitmap.GetPixel(22, 10), 0x11223344u);
    EXPECT_EQ(bitmap.GetPixel(12, 0), 0x11223344u);
    EXPECT_EQ(bitmap.GetPixel(12, 21), 0x11223344u);
}

TEST(DirectRendererTabTest, FallingGradientTruncatesTowardZero)
{
    // Blue 255 to 0 over 7 rows: a step of -(255 << 16) / 7, truncated.
    PBufferWindow bitmap(PRect(0, 0, 12, 8), 4);
    // The lower edge 7.9 is cut to 7, so rows 0 to 6 are drawn and row 7 stays zero. Column 6 is
    // clear of the rounded corners on both sides.
    render_tab(&bitmap, 0, 0, 12, 7.9f, 0xFF0000FF, 0xFF000000, 0, 0);
    // The colour runs in 16.16 fixed point. 255 << 16 is 16711680, and a seventh of it cut toward
    // zero is 2387382. Row 1 is then (16711680 - 2387382) >> 16 = 218.
    const int64_t step = -(int64_t(255) << 16) / 7;
    for (int r = 0; r < 7; r++)
        EXPECT_EQ(bitmap.GetPixel(6, r) & 0xFF, uint32_t(((int64_t(255) << 16) + r * step) >> 16))
            << r;
    EXPECT_EQ(bitmap.GetPixel(6, 7), 0u);
}

TEST(DirectRendererTabTest, AsASceneObjectItFollowsTheFrameAndClips)
{
    PBufferWindow bitmap(PRect(0, 0, 30, 30), 4);
    bitmap.clip = PRect(0, 3, 30, 30);
    // The frame starts out inverted, and the tab still gets its slot. It takes its place once a
    // proper frame is set, before the first draw.
    PDirectRenderer renderer(PRect(0, 0, -1, -1));
    EXPECT_EQ(
        renderer.AddTab(0, 0x0000, 0, 0x0000, 0, 0x8000, 0, 0x8000, 0xFF000000, 0xFF0000F0, 11, 0),
        0);
    EXPECT_FLOAT_EQ(renderer.ObjectAt(0)->gradientOffsets[0], 11);
    // The tab is 10 rows high and blue rises from 0 to 240, so the step is 24 per row. Row 3 has 3
    // * 24 = 72, and row 9 has 216, which is 0xD8.
    renderer.SetFrameRectangle(PRect(5, 0, 25, 10));
    renderer.Render(&bitmap);
    // Rows above the clip keep their corner pixels untouched too.
    for (int x = 0; x < 30; x++)
        EXPECT_EQ(bitmap.GetPixel(x, 2), 0u) << x;
    // Row 3 is the first one inside the clip, yet it is still shaded and rounded as the tab's
    // fourth row. Clipping must drop rows without restarting the gradient or the corners at the
    // clip's edge.
    EXPECT_EQ(bitmap.GetPixel(5, 3), (242u << 24) | 72u);
    EXPECT_EQ(bitmap.GetPixel(24, 3), (242u << 24) | 72u);
    EXPECT_EQ(bitmap.GetPixel(5, 9), 0xFF0000D8u);
    EXPECT_EQ(bitmap.GetPixel(25, 9), 0u);
    EXPECT_EQ(bitmap.GetPixel(10, 10), 0u);
}

// Runs each kind with NaN, both infinities and the largest magnitudes. Converting such a float to
// an int is undefined in C++, so the ranges must be checked before the conversion. For the finite
// huge values only a clean run is asked for, since a clipped shape may rightly reach the bitmap.
TEST_F(DirectRendererTextTest, NonFiniteAndHugeCoordinatesDrawNothingOrClip)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float huge = 3e38f;
    PBufferWindow image(PRect(0, 0, 3, 3), 4);
    for (float bad : {nan, inf, -inf, huge, -huge})
    {
        SCOPED_TRACE(bad);
        PBufferWindow bitmap(PRect(0, 0, 16, 16), 4);
        PDirectRenderer renderer(PRect(0, 0, 16, 16));
        renderer.AddPixel(bad, 0, bad, 0, 0xFFFFFFFF, 0);
        renderer.AddHLine(bad, 0, 0, 0, bad, 0x8000, 0xFFFFFFFF, 0);
        renderer.AddVLine(0, 0, bad, 0, bad, 0x8000, 0xFFFFFFFF, 0);
        renderer.AddLine(bad, 0, bad, 0, 3, 0, 4, 0, 0xFFFFFFFF, 0);
        renderer.AddRect(bad, 0, bad, 0, bad, 0x8000, bad, 0x8000, 0xFFFFFFFF, 0);
        renderer.AddFilledRect(bad, 0xC032, bad, 0x4000, 0, 0x8000, 0, 0x8000, 0xFFFFFFFF, 0);
        renderer.AddRectWithoutCorners(bad, 0, 0, 0, bad, 0x8000, 0, 0x8000, 1, 2, 3, 4, 0);
        renderer.AddRectCorners(bad, 0, bad, 0, bad, 0x8000, bad, 0x8000, 1, 2, 3, 4, 0);
        renderer.AddShadedFilledRect(bad, 0, bad, 0, bad, 0x8000, bad, 0x8000, 1, 2, bad, 0, bad, 0,
                                     0, 0, bad, 0, 0);
        renderer.AddTab(bad, 0, bad, 0, bad, 0x8000, bad, 0x8000, 0xFF000000, 0xFFFFFFFF, 0, 0);
        renderer.AddTab(0, 0, -bad, 0, 0, 0x8000, bad, 0x8000, 0xFF000000, 0xFFFFFFFF, 0, 0);
        renderer.AddText(bad, 0x4000, bad, 0x4000, 0xFFFFFFFF, "text", nullptr, 1);
        renderer.AddRaster(bad, 0x4000, bad, 0, &image, false, 0);
        // Objects that hang off the bad ones.
        renderer.AddFilledRect(0, 0x0080, 0, 0x00C0, 0, 0x4100, 0, 0xC1C0, 0xFFFFFFFF, 0);
        renderer.Render(&bitmap);
        // The edges are finite but the width is not: 3e38 - (-3e38) is beyond the range of a float
        // and becomes infinite. Centres and proportions are thus computed from an infinite span.
        renderer.SetFrameRectangle(PRect(-huge, -huge, huge, huge));
        renderer.Render(&bitmap);
        float width = 0;
        float height = 0;
        renderer.GetPhysicalExtents(&width, &height);
        // Coordinates that are not finite reach no pixel in either frame.
        if (!std::isfinite(bad))
        {
            EXPECT_FALSE(PaintedBox(bitmap).IsValid());
        }
    }

    // Bitmaps that cannot be drawn into.
    PDirectRenderer renderer(PRect(0, 0, 4, 4));
    renderer.AddFilledRect(0, 0, 0, 0, 0, 0x8000, 0, 0x8000, 0xFFFFFFFF, 0);
    renderer.AddTab(0, 0, 0, 0, 0, 0x8000, 0, 0x8000, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0);
    // Without a bitmap there is no clip to return, so the result is an invalid rectangle.
    EXPECT_FALSE(renderer.Render(nullptr).IsValid());
    PBufferWindow coverage(PRect(0, 0, 4, 4), 1);
    renderer.Render(&coverage);
    // The map has one byte per pixel. Writing four bytes for each would run past its 16 bytes, so
    // drawing must leave it alone.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(coverage.pixels[i], 0) << i;
    PBufferWindow empty;
    EXPECT_EQ(renderer.Render(&empty), empty.ClippingRectangle());
    render_tab(nullptr, 0, 0, 4, 4, 0, 0, 0, 0);
    RenderResizeHandle(nullptr, PPoint(10, 10));
}

// The grip over mid grey: white squares blend to 207, black ones to 48.
class ResizeGripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PFontEngine::Acquire();
        engine = PFontEngine::Default();
    }
    void TearDown() override
    {
        // The font size setting belongs to the engine and outlives a single test, as Unit is read
        // without an instance. It goes back to its default before the engine is released, or later
        // tests would run with another unit.
        engine->SetSystemFontDeltaSize(0, 1);
        PFontEngine::Release();
    }

    // Draws one grip over a plain grey bitmap and returns it as text. An invalid clip, the
    // default, means the whole bitmap.
    static std::vector<std::string> Draw(PPoint corner, PRect clip = PRect())
    {
        PBufferWindow bitmap(PRect(0, 0, 24, 24), 4);
        // The clip is set before the background is filled. SetPixel does not heed it, so the grey
        // still covers the whole bitmap and only the grip is clipped.
        if (clip.IsValid())
            bitmap.clip = clip;
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 24; x++)
                bitmap.SetPixel(x, y, 0xFF808080);
        RenderResizeHandle(&bitmap, corner);
        // The grey is 128, and the two blended results 207 and 48 are 0xCF and 0x30. A square
        // blended twice would give another colour and show as '?'.
        return Picture(bitmap, {{0xFF808080, '.'}, {0xFFCFCFCF, 'w'}, {0xFF303030, 'b'}});
    }

    PFontEngine* engine = nullptr;
};

TEST_F(ResizeGripTest, SinglePixelsTwoApartAtUnit12)
{
    engine->SetSystemFontDeltaSize(0, 1);
    ASSERT_EQ(PFontEngine::Unit(1), 12);
    const std::vector<std::string> picture = Draw(PPoint(20, 20));
    // The 28 squares of the staircase: bottom row from x 5 to 17 at y 17,
    // top square at (17, 5).
    std::vector<std::string> expected(24, std::string(24, '.'));
    // Here i counts squares leftwards and j rows upwards from the corner square at (17, 17). Each
    // row up has one square fewer, which makes 7 + 6 + ... + 1 = 28. Colours alternate in both
    // directions: i = 0, j = 1 is black at (17, 15).
    for (int j = 0; j <= 6; j++)
        for (int i = 0; i <= 6 - j; i++)
            expected[17 - 2 * j][17 - 2 * i] = (i + j) % 2 == 0 ? 'w' : 'b';
    EXPECT_EQ(picture, expected);
    // These literal rows guard against a mistake in the loop above, which would otherwise only be
    // compared with itself.
    EXPECT_EQ(picture[17].substr(5, 13), "w.b.w.b.w.b.w");
    EXPECT_EQ(picture[5][17], 'w');
    EXPECT_EQ(picture[5][15], '.');
}

TEST_F(ResizeGripTest, TwoPixelSquaresFourApartAtUnit24)
{
    engine->SetSystemFontDeltaSize(0, 2);
    ASSERT_EQ(PFontEngine::Unit(1), 24);
    const std::vector<std::string> picture = Draw(PPoint(30, 30));
    // Squares at 27 - 4i; the column and row at 27 fall outside the
    // 24-pixel bitmap, which the fill clips.
    std::vector<std::string> expected(24, std::string(24, '.'));
    for (int j = 0; j <= 6; j++)
        for (int i = 0; i <= 6 - j; i++)
            for (int dy = 0; dy < 2; dy++)
                for (int dx = 0; dx < 2; dx++)
                {
                    const int x = 27 - 4 * i + dx;
                    const int y = 27 - 4 * j + dy;
                    // The square at 23 is cut in half by the bitmap's edge: its column 23 is drawn
                    // and column 24 is lost. The last check below shows this as a single 'b' at
                    // the end of the row.
                    if (x < 24 && y < 24)
                        expected[y][x] = (i + j) % 2 == 0 ? 'w' : 'b';
                }
    EXPECT_EQ(picture, expected);
    // Row 23 belongs to j = 1. Its leftmost square, i = 5, starts at 27 - 20 = 7 and is white as i
    // + j is even; the next, i = 4, starts at 11 and is black.
    EXPECT_EQ(picture[23].substr(7, 6), "ww..bb");
    EXPECT_EQ(picture[19].substr(19, 5), "ww..b");
}

TEST_F(ResizeGripTest, ClippedAndBadCornersStayInside)
{
    engine->SetSystemFontDeltaSize(0, 1);
    // Only the squares inside the clipping rectangle are drawn.
    const std::vector<std::string> clipped = Draw(PPoint(20, 20), PRect(10, 10, 24, 24));
    // The unclipped picture is the expectation for the clipped one: inside the clip the squares
    // must keep their places and colours, outside it the background must remain.
    const std::vector<std::string> full = Draw(PPoint(20, 20));
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 24; x++)
            EXPECT_EQ(clipped[y][x], (x >= 10 && y >= 10) ? full[y][x] : '.') << x << "," << y;

    const std::vector<std::string> blank(24, std::string(24, '.'));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two corners are not finite and two are finite but far away. The last would put the squares
    // well outside the bitmap, the third is too large for an int.
    for (PPoint corner : {PPoint(nan, 10), PPoint(std::numeric_limits<float>::infinity(), 10),
                          PPoint(-3e38f, 3e38f), PPoint(1e9f, 1e9f)})
        EXPECT_EQ(Draw(corner), blank);
}

// Scenes drawn by us and by the Python reference: tabs of every mode, with
// fractional and narrow spans (the corners overlap), rising and falling
// channels, clipped by the clipping rectangle and a moved origin; grips at
// units below, at and between multiples of 12 and at fractional corners.
const char* const kReferenceScenes[] = {
    "bitmap 0 0 40 32 0 0 40 32\n"
    "tab 2 1 22 21 12003040 FF143040 0\n"
    "tab 24 0 38 9 FF00FF00 800000FF 1\n"
    "tab 1.5 24 9.25 31 FFFFFFFF FF000000 0\n"
    "tab 12 22 18 40 FF102030 FF302010 2\n"
    "tab 30 20 36 22.9 80FFFFFF FF000000 3\n"
    "tab 20 12 27 13 FFABCDEF FF000000 1\n",
    "bitmap 5 3 30 20 8 6 30 20\n"
    "tab 4 2 34 40 FF0000FF FFFF0000 1\n"
    "tab 12 10 20 16 FF00FF00 FF000000 7\n",
    "bitmap 0 0 40 40 0 0 40 40\ngrip 20 20 12\ngrip 40 40 6\n",
    "bitmap 0 0 40 40 0 0 40 40\ngrip 38.5 38.25 18\n",
    "bitmap 0 0 40 40 0 0 40 40\ngrip 40 40 30\n",
    "bitmap 0 0 48 48 4 4 40 46\ngrip 47 47 36\n",
};

// Reads the pixels row by row from the top, the order in which the reference file is compared.
// Going through GetPixel makes the result independent of how the bitmap stores its rows.
std::vector<uint32_t> Pixels(const PBufferWindow& bitmap)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            out.push_back(bitmap.GetPixel(x, y));
    return out;
}

// The background pattern of the reference: every alpha and colour level.
using cantivo_test::Pattern;

// Runs a script line by line. A "bitmap" line has to come first, as the other operations draw into
// the bitmap it creates. Returns null when no bitmap was made or when the engine does not take the
// unit a grip asks for.
std::unique_ptr<PBufferWindow> RunScene(PFontEngine* engine, const char* script)
{
    std::unique_ptr<PBufferWindow> bitmap;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream in(line);
        std::string op;
        in >> op;
        if (op == "bitmap")
        {
            float ox, oy, l, t, r, b;
            int w, h;
            in >> ox >> oy >> w >> h >> l >> t >> r >> b;
            // The script gives an origin and a size, and PRect wants edges, so a width of 30 at
            // origin 5 becomes 5 to 35. The clip is already given as edges. The background below
            // is addressed from (0, 0) regardless of the origin.
            bitmap = std::make_unique<PBufferWindow>(PRect(ox, oy, ox + w, oy + h), 4);
            bitmap->clip = PRect(l, t, r, b);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    bitmap->SetPixel(x, y, Pattern(x, y));
        }
        else if (op == "tab")
        {
            float x, y, x2, y2;
            std::string top, bottom;
            int mode;
            in >> x >> y >> x2 >> y2 >> top >> bottom >> mode;
            // Colours are written as hexadecimal text and parsed as unsigned, since values such as
            // FFFFFFFF would not fit a signed int.
            render_tab(bitmap.get(), x, y, x2, y2, std::stoul(top, nullptr, 16),
                       std::stoul(bottom, nullptr, 16), 0, mode);
        }
        else if (op == "grip")
        {
            float x, y;
            int unit;
            in >> x >> y >> unit;
            // With a factor of 1 the unit is 12 plus the delta, so unit 36 needs 24 and unit 6
            // needs -6. The result is checked before drawing, because a grip of another size would
            // look like a drawing error in the comparison.
            engine->SetSystemFontDeltaSize(unit - 12, 1);
            if (PFontEngine::Unit(1) != static_cast<float>(unit))
                return nullptr;
            RenderResizeHandle(bitmap.get(), PPoint(x, y));
        }
    }
    return bitmap;
}

TEST_F(ResizeGripTest, TabsAndGripsMatchThePythonReference)
{
    std::error_code ec;
    // Beside the test program, for people to look at.
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    // Errors are not checked here. If the folder cannot be made, writing the script into it fails,
    // and that is asserted.
    std::filesystem::create_directories(folder, ec);
    int index = 0;
    for (const char* script : kReferenceScenes)
    {
        SCOPED_TRACE(testing::Message() << "scene " << index);
        // The index is raised here, after the trace message has taken its old value, so the
        // message and the file names carry the same number.
        const std::string name = "direct" + std::to_string(index++);
        // The scene is drawn first and the script is then written out unchanged, so both sides
        // work from the same text.
        std::unique_ptr<PBufferWindow> ours = RunScene(engine, script);
        ASSERT_NE(ours, nullptr);
        const std::string scriptPath = (folder / (name + ".txt")).string();
        const std::string oursPath = (folder / (name + "-ours.bin")).string();
        const std::string referencePath = (folder / (name + "-reference.bin")).string();
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            scriptPath, std::vector<unsigned char>(script, script + std::strlen(script))));
        // The bytes are written in the machine's own order and read back the same way below, so
        // the reference must write its pixels in that order as well.
        const std::vector<uint32_t> pixels = Pixels(*ours);
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            oursPath, std::vector<unsigned char>(
                          reinterpret_cast<const unsigned char*>(pixels.data()),
                          reinterpret_cast<const unsigned char*>(pixels.data() + pixels.size()))));
        const cantivo_test::ProcessResult run = cantivo_test::RunPython(
            "RenderingKit/data/direct_reference.py",
            {scriptPath, referencePath, oursPath, (folder / name).string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<unsigned char> reference = cantivo_test::ReadFileBytes(referencePath);
        // Checked before the loop, which reads four bytes of the reference for each pixel and
        // would run past the end of a shorter file.
        ASSERT_EQ(reference.size(), pixels.size() * 4);
        int differing = 0;
        for (size_t i = 0; i < pixels.size(); i++)
        {
            uint32_t want;
            // The file is a vector of bytes, so the pixel is copied out instead of being read
            // through a cast pointer.
            std::memcpy(&want, reference.data() + 4 * i, 4);
            // The counter is raised for each differing pixel, but only the first five are reported
            // one by one. Pixels that agree stop at the first condition and are not counted.
            if (pixels[i] != want && differing++ < 5)
                ADD_FAILURE() << "pixel " << i % ours->width << "," << i / ours->width << ": ours "
                              << std::hex << pixels[i] << ", reference " << want;
        }
        EXPECT_EQ(differing, 0) << "see " << (folder / (name + "-diff.png")).string();
    }
}

} // namespace
