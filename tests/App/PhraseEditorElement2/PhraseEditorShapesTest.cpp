// Note shapes and phrase icons drawn into real bitmaps: the rows of each
// shape, the edge colours, clipping for rectangles far outside the bitmap,
// and the icon glyphs (made once, recoloured privately, the shared SVG
// cache untouched).
#include "PhraseEditorElement2.h"
#include "internal/PhraseEditorOpaqueFill.h"

#include "BitmapsSVG.h"
#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{

constexpr uint32_t kFill = 0xFF3080C0;
constexpr uint32_t kEdge = 0xFF102030;
// kFill with black at alpha 0x50 laid over it: each channel x 176 / 256.
constexpr uint32_t kDark = 0xFF215884;

struct Canvas
{
    explicit Canvas(int w, int h) : bitmap(PRect(0, 0, float(w), float(h)), 4)
    {
        bitmap.clip = PRect(0, 0, float(w), float(h));
    }
    uint32_t At(int x, int y) const { return bitmap.GetPixel(x, y); }
    // One past the rightmost painted pixel of a row, or -1.
    int RowEnd(int y) const
    {
        for (int x = bitmap.width - 1; x >= 0; x--)
            if (At(x, y) != 0)
                return x + 1;
        return -1;
    }
    int RowStart(int y) const
    {
        for (int x = 0; x < bitmap.width; x++)
            if (At(x, y) != 0)
                return x;
        return -1;
    }
    PBufferWindow bitmap;
};

TEST(PhraseNoteShapes, RectangleEdgesWithAndWithoutAnEdgeColour)
{
    Canvas c(20, 10);
    PhraseEditorElement2::RenderPhraseNoteRectangle(&c.bitmap, 2, 1, 12, 7, 0, kFill, 0);
    EXPECT_EQ(c.At(5, 1), kFill); // top: the fill itself
    EXPECT_EQ(c.At(12, 3), kFill); // right, one pixel right of r
    EXPECT_EQ(c.At(5, 6), kDark); // bottom
    EXPECT_EQ(c.At(2, 3), kDark); // left
    EXPECT_EQ(c.At(5, 3), kFill); // inside
    for (auto [x, y] : {std::pair{2, 1}, {12, 1}, {2, 6}, {12, 6}})
        EXPECT_EQ(c.At(x, y), 0u) << x << "," << y; // corners untouched
    EXPECT_EQ(c.At(13, 3), 0u);

    Canvas d(20, 10);
    PhraseEditorElement2::RenderPhraseNoteRectangle(&d.bitmap, 2, 1, 12, 7, 0, kFill, kEdge);
    for (auto [x, y] : {std::pair{5, 1}, {12, 3}, {5, 6}, {2, 3}})
        EXPECT_EQ(d.At(x, y), kEdge) << x << "," << y;
}

TEST(PhraseNoteShapes, TriangleRowsWidenToTheMiddleAndNarrowBelow)
{
    Canvas c(40, 12);
    PhraseEditorElement2::RenderPhraseNoteTriangleAtEnd(&c.bitmap, 0, 0, 30, 9, 0, kFill, 0);
    const int ends[9] = {26, 27, 28, 29, 30, 29, 28, 27, 26};
    for (int y = 0; y < 9; y++)
        EXPECT_EQ(c.RowEnd(y), ends[y]) << "row " << y;
    EXPECT_EQ(c.RowEnd(9), -1);
    EXPECT_EQ(c.At(26, 1), kFill);  // the slanted edge of row 1 is the fill (no edge)
    EXPECT_EQ(c.At(10, 8), kDark); // bottom row
    EXPECT_EQ(c.At(0, 4), kDark);  // the left edge, drawn last
}

TEST(PhraseNoteShapes, ChoppedShapesKeepAFlatTipAndTheTopVariantOnlyGrows)
{
    // h = 9: start width 2 + 30 - 4 = 28; rows are cut at r = 30.
    Canvas c(40, 12);
    PhraseEditorElement2::RenderPhraseNoteChoppedTriangleAtEnd(&c.bitmap, 0, 0, 30, 9, 0, kFill,
                                                               kEdge);
    const int chopped[9] = {28, 29, 30, 30, 30, 30, 30, 29, 28};
    for (int y = 0; y < 9; y++)
        EXPECT_EQ(c.RowEnd(y), chopped[y]) << "row " << y;

    Canvas d(40, 12);
    PhraseEditorElement2::RenderPhraseNoteChoppedTriangleAtTopAtEnd(&d.bitmap, 0, 0, 30, 9, 0,
                                                                    kFill, kEdge);
    const int top[9] = {28, 29, 30, 30, 30, 30, 30, 30, 30};
    for (int y = 0; y < 9; y++)
        EXPECT_EQ(d.RowEnd(y), top[y]) << "row " << y;
}

TEST(PhraseNoteShapes, DiamondRowsAreCentredOnTheStart)
{
    struct Case
    {
        float b;
        std::vector<int> widths;
    };
    for (const Case& k : {Case{2, {1, 3, 5, 3, 1}}, Case{6, {1, 3, 5, 5, 3, 1}}})
    {
        Canvas c(20, 12);
        PhraseEditorElement2::RenderPhraseNoteDiamond(&c.bitmap, 10, 0, 99, k.b, 0, kFill, kEdge);
        for (size_t y = 0; y < k.widths.size(); y++)
        {
            const int w = k.widths[y];
            EXPECT_EQ(c.RowStart(int(y)), 10 - w / 2) << "b " << k.b << " row " << y;
            EXPECT_EQ(c.RowEnd(int(y)), 10 + w / 2 + 1) << "b " << k.b << " row " << y;
            EXPECT_EQ(c.At(10 - w / 2, int(y)), kEdge);
        }
        EXPECT_EQ(c.RowEnd(int(k.widths.size())), -1);
        EXPECT_EQ(c.At(10, 2), kFill);
    }
}

// Rectangles far outside the bitmap, inverted or not finite: nothing is
// written outside the clipping rectangle, and no call walks the rows it
// cannot show (each would take minutes otherwise).
TEST(PhraseNoteShapes, ExtremeRectanglesStayInsideTheClip)
{
    const float big = float(INT_MAX);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float rects[][4] = {{-big, -big, big, big}, {5, -big, 9, big}, {-big, 3, big, 9},
                              {10, 10, 2, 2},        {nan, 0, 10, 5},   {0, 0, inf, 5},
                              {3, 4, 3, 4},           {-big, -big, -big + 3, -big + 5}};
    using Shape = void (*)(PBufferWindow*, float, float, float, float, unsigned, unsigned, unsigned);
    const Shape shapes[] = {PhraseEditorElement2::RenderPhraseNoteRectangle,
                            PhraseEditorElement2::RenderPhraseNoteTriangleAtEnd,
                            PhraseEditorElement2::RenderPhraseNoteChoppedTriangleAtEnd,
                            PhraseEditorElement2::RenderPhraseNoteChoppedTriangleAtTopAtEnd,
                            PhraseEditorElement2::RenderPhraseNoteDiamond};
    for (const Shape shape : shapes)
    {
        for (const auto& r : rects)
        {
            Canvas c(32, 24);
            c.bitmap.clip = PRect(4, 4, 20, 16);
            shape(&c.bitmap, r[0], r[1], r[2], r[3], 0, kFill, kEdge);
            for (int y = 0; y < 24; y++)
                for (int x = 0; x < 32; x++)
                    if (x < 4 || x >= 20 || y < 4 || y >= 16)
                    {
                        ASSERT_EQ(c.At(x, y), 0u) << x << "," << y;
                    }
        }
        shape(nullptr, 0, 0, 10, 10, 0, kFill, kEdge);
    }
    // A tall clipped shape still shows its visible rows.
    Canvas c(32, 24);
    PhraseEditorElement2::RenderPhraseNoteRectangle(&c.bitmap, 2, -big, 20, big, 0, kFill, 0);
    EXPECT_EQ(c.At(10, 12), kFill);
}

class PhraseIconsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UIColorManager::Default()->SetTheme("Dark V5", false);
        InstallSVGIcons();
    }
};

TEST_F(PhraseIconsTest, MagnetFacesAndGlyphsByState)
{
    const int size = 20;
    std::vector<uint32_t> faces[3];
    for (int state = 0; state < 3; state++)
    {
        Canvas c(size, size);
        PhraseEditorElement2::RenderPhraseMagnetIcon(&c.bitmap, PPoint(0, 0), state, size);
        // The four corners are left alone, the face is filled.
        EXPECT_EQ(c.At(0, 0), 0u);
        EXPECT_EQ(c.At(size - 1, size - 1), 0u);
        if (state > 0)
        {
            EXPECT_EQ(c.At(1, 0), 0xFF50FF50u) << state;
        }
        else
        {
            EXPECT_EQ(c.At(1, 0), UIColorManager::Default()->GetRGBColor(0x160000));
        }
        faces[state].assign(reinterpret_cast<uint32_t*>(c.bitmap.pixels),
                            reinterpret_cast<uint32_t*>(c.bitmap.pixels) + size * size);
    }
    // 1 and 2 share the selected face but differ in the glyph's direction.
    EXPECT_NE(faces[1], faces[2]);
    EXPECT_NE(faces[0], faces[1]);
    PhraseEditorElement2::RenderPhraseMagnetIcon(nullptr, PPoint(0, 0), 1, size);
}

TEST_F(PhraseIconsTest, GlyphsAreMadeOnceAndTheSharedCacheIsNotRecoloured)
{
    // The cache's lock icon at the first size, before and after drawing the
    // unselected icon (whose glyph colour is not black).
    PBufferWindow* shared = GetCachedSVGImage(0x6C6F636B /* 'lock' */, 0xFF000000, 16, 16);
    ASSERT_NE(shared, nullptr);
    const std::vector<uint32_t> before(reinterpret_cast<uint32_t*>(shared->pixels),
                                       reinterpret_cast<uint32_t*>(shared->pixels) + 16 * 16);
    Canvas a(16, 16);
    PhraseEditorElement2::RenderPhraseLockIcon(&a.bitmap, PPoint(0, 0), false, 16);
    const std::vector<uint32_t> after(reinterpret_cast<uint32_t*>(shared->pixels),
                                      reinterpret_cast<uint32_t*>(shared->pixels) + 16 * 16);
    EXPECT_EQ(before, after);

    // A second call at another size reuses the 16-pixel glyph: centred in
    // the 40-pixel face, nothing of it lies outside the middle 16 x 16.
    Canvas b(40, 40);
    PhraseEditorElement2::RenderPhraseLockIcon(&b.bitmap, PPoint(0, 0), true, 40);
    const uint32_t face = 0xFFFFFF50;
    int glyphPixels = 0;
    for (int y = 1; y < 39; y++)
        for (int x = 1; x < 39; x++)
            if (b.At(x, y) != face)
            {
                glyphPixels++;
                EXPECT_TRUE(x >= 12 && x < 28 && y >= 12 && y < 28) << x << "," << y;
            }
    EXPECT_GT(glyphPixels, 0);

    // The other icons draw their faces; the mute glyph is a text.
    Canvas m(18, 18);
    PhraseEditorElement2::RenderPhraseMuteIcon(&m.bitmap, PPoint(0, 0), true, 18);
    PhraseEditorElement2::RenderPhraseGenerationIcon(&m.bitmap, PPoint(0, 0), true, 18);
    EXPECT_EQ(m.At(1, 0), 0xFFFFB600u);
    PhraseEditorElement2::RenderPhraseMuteIcon(&m.bitmap, PPoint(0, 0), true, 0);
    PhraseEditorElement2::RenderPhraseMuteIcon(nullptr, PPoint(0, 0), true, 18);
}

// Two windows drawing the same icon in two states at once: each drawing
// equals the one made alone (the glyph is recoloured under its lock).
TEST_F(PhraseIconsTest, TwoThreadsDrawTheSameIconInTwoStates)
{
    const int size = 16;
    auto draw = [size](bool selected)
    {
        Canvas c(size, size);
        PhraseEditorElement2::RenderPhraseGenerationIcon(&c.bitmap, PPoint(0, 0), selected, size);
        const auto* p = reinterpret_cast<const uint32_t*>(c.bitmap.pixels);
        return std::vector<uint32_t>(p, p + size * size);
    };
    const std::vector<uint32_t> expected[2] = {draw(false), draw(true)};
    ASSERT_NE(expected[0], expected[1]);
    std::atomic<int> wrong{0};
    auto worker = [&](bool selected)
    {
        for (int i = 0; i < 1000; i++)
            if (draw(selected) != expected[selected ? 1 : 0])
                wrong++;
    };
    std::thread a(worker, false), b(worker, true);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

// The note bars' row fills must write exactly what p_bufferfill_rectangle
// writes: fractional edges, a clip overhanging the bitmap, a fractional
// origin, rectangles outside and empty ones.
TEST(PhraseEditorOpaqueFill, SamePixelsAsTheRasterFill)
{
    struct Case
    {
        PRect frame;
        PRect clip;
        PRect rect;
    };
    const Case cases[] = {
        {PRect(0, 0, 16, 12), PRect(0, 0, 16, 12), PRect(2, 3, 9, 4)},
        {PRect(0, 0, 16, 12), PRect(0, 0, 16, 12), PRect(2.5f, 3.25f, 9.75f, 4.5f)},
        {PRect(0, 0, 16, 12), PRect(3.5f, 2.5f, 11.25f, 9.5f), PRect(-5, -5, 40, 40)},
        {PRect(0, 0, 16, 12), PRect(-8, -8, 30, 30), PRect(-3, 10.5f, 20, 14)},
        {PRect(0.5f, 0.25f, 16.5f, 12.25f), PRect(0, 0, 20, 20), PRect(0.75f, 0.5f, 17, 13)},
        {PRect(10, 20, 26, 32), PRect(10, 20, 26, 32), PRect(15, 25, 15, 30)},
        {PRect(0, 0, 16, 12), PRect(0, 0, 16, 12), PRect(20, 1, 30, 2)},
        {PRect(0, 0, 16, 12), PRect(4, 4, 4, 8), PRect(0, 0, 16, 12)},
        {PRect(0, 0, 16, 12), PRect(0, 0, 16, 12), PRect(-1e9f, 5, 1e9f, 6)},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        PBufferWindow expected(c.frame, 4);
        PBufferWindow ours(c.frame, 4);
        expected.clip = c.clip;
        ours.clip = c.clip;
        p_bufferfill_rectangle(&expected, c.rect, 0, 0xFF123456u);
        const pe_fill::OpaqueFill fill(&ours);
        fill.Fill(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, 0xFF123456u);
        const size_t bytes = size_t(expected.width) * size_t(expected.height) * 4;
        EXPECT_EQ(0, std::memcmp(expected.pixels, ours.pixels, bytes)) << "case " << index;
        ++index;
    }
    // Whole edges through the integer path: random rectangles against
    // clips with fractional, empty, overhanging and inverted edges, on
    // bitmaps with whole origins.
    std::mt19937 random(56);
    auto coordinate = [&](int low, int high)
    { return float(low + int(random() % unsigned(high - low + 1))); };
    int wholeRuns = 0;
    for (int round = 0; round < 3000; round++)
    {
        const float ox = coordinate(-3, 3), oy = coordinate(-3, 3);
        const PRect frame(ox, oy, ox + coordinate(1, 13), oy + coordinate(1, 11));
        const PRect clip(coordinate(-6, 16) + float(random() % 4) * 0.25f,
                         coordinate(-6, 14) + float(random() % 4) * 0.25f,
                         coordinate(-6, 18) + float(random() % 4) * 0.25f,
                         coordinate(-6, 16) + float(random() % 4) * 0.25f);
        const PRect rect(coordinate(-8, 16), coordinate(-8, 14), coordinate(-8, 18),
                         coordinate(-8, 16));
        PBufferWindow expected(frame, 4);
        PBufferWindow ours(frame, 4);
        expected.clip = clip;
        ours.clip = clip;
        p_bufferfill_rectangle(&expected, rect, 0, 0xFF654321u);
        const pe_fill::OpaqueFill fill(&ours);
        if (!fill.TakesWholeEdges())
            continue;
        ++wholeRuns;
        fill.FillWhole(rect.left, rect.top, rect.right, rect.bottom, 0xFF654321u);
        const size_t bytes = size_t(expected.width) * size_t(expected.height) * 4;
        ASSERT_EQ(0, std::memcmp(expected.pixels, ours.pixels, bytes))
            << "round " << round << " rect " << rect.left << "," << rect.top << "," << rect.right
            << "," << rect.bottom << " clip " << clip.left << "," << clip.top << "," << clip.right
            << "," << clip.bottom;
    }
    EXPECT_GT(wholeRuns, 300);
    // Not-a-number edges write nothing.
    PBufferWindow bitmap(PRect(0, 0, 4, 4), 4);
    pe_fill::OpaqueFill(&bitmap).Fill(std::nan(""), 0, 4, 4, 0xFFFFFFFFu);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(0u, reinterpret_cast<uint32_t*>(bitmap.pixels)[i]);
}
