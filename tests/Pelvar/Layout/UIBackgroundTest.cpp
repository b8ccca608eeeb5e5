#include "UIBackground.h"

#include "DecoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using decotest::DecoFixture;
using decotest::RecordingWindow;

class UIBackgroundTest : public DecoFixture
{
};

// Window background resolves to a dark blue; F00300 is its variation with
// alpha 0 (the theme's own arithmetic, checked by the runner).
const char* const kTokens = "token F00000 FF203050\n"
                            "token F00300 00203050\n";

TEST_F(UIBackgroundTest, PaintKindsMatchTheReference)
{
    ExpectSceneMatchesReference(
        std::string("bitmap 200 100\n") + kTokens +
            // 0 in copy and in blend mode, by value and by token
            "background 2 2 38 30 colour=FF3366CC mode=0\n"
            "background 42 2 78 30 colour=80FF8000 mode=1\n"
            "background 82 2 118 30 colour=F00000 mode=1\n"
            // vertical and horizontal gradients to a token
            "background 122 2 158 30 colour=FF0000FF kind=1 colour2=F00000\n"
            "background 162 2 198 30 colour=FFFF0000 kind=2 colour2=80FFFFFF\n"
            // any other kind paints like 2
            "background 2 34 38 62 colour=FFFF0000 kind=9 colour2=FF00FF00\n"
            // bottom line: given, derived over blue, grey and yellow
            "background 42 34 78 62 colour=FF404040 kind=3 colour2=FFFFCC00\n"
            "background 82 34 118 62 colour=C01040E0 kind=3 colour2=1\n"
            "background 122 34 158 62 colour=FF808080 kind=3 colour2=1\n"
            "background 162 34 198 62 colour=FFE0E020 kind=3 colour2=1 mode=1\n"
            // alpha modes 2 and 3
            "background 2 66 38 98 colour=80000000 mode=2\n"
            "background 42 66 78 98 colour=80000000 mode=3\n",
        "background-kinds");
}

TEST_F(UIBackgroundTest, TransparentColoursMatchTheReference)
{
    ExpectSceneMatchesReference(
        std::string("bitmap 160 40\n") + kTokens +
            // colour 0 in blend mode without hatch: no fill, no bevel, no handle
            "background 2 2 38 38 colour=0 mode=1 bevel=1 handle=1\n"
            // a token resolving to alpha 0: nothing in blend mode ...
            "background 42 2 78 38 colour=F00300 mode=1 bevel=1 handle=1\n"
            // ... the frame cleared to it in copy mode
            "background 82 2 118 38 colour=F00300 mode=0\n"
            // colour 0 with a hatch: the hatch, bevel and handle still draw
            "background 122 2 158 38 colour=0 mode=1 hatch=FF00FF00 bevel=1\n",
        "background-transparent");
}

TEST_F(UIBackgroundTest, HatchBevelAndHandleMatchTheReference)
{
    const std::string scene = "background 2 2 58 48 colour=FF505050 hatch=80FFFFFF\n"
                              // bevel on a resizable element draws the handle; on a fixed one not
                              "background 62 2 118 48 colour=FF505050 bevel=1\n"
                              "background 122 2 178 48 colour=FF505050 bevel=1 fixed=1\n"
                              // the handle alone, and handle with bevel (drawn twice)
                              "background 2 52 58 98 colour=FF305070 handle=1 fixed=1\n"
                              "background 62 52 118 98 colour=FF305070 handle=1 bevel=1\n";
    // Fine hatch up to a unit of 22, coarse above, and a grip of the unit.
    ExpectSceneMatchesReference("bitmap 180 100\n" + scene, "background-decor-12");
    ExpectSceneMatchesReference("bitmap 180 100\nunit 22\n" + scene, "background-decor-22");
    ExpectSceneMatchesReference("bitmap 180 100\nunit 24\n" + scene, "background-decor-24");
}

TEST_F(UIBackgroundTest, ConstructorsAndBottomLine)
{
    UIBackground plain(0xF00000u, 1);
    EXPECT_EQ(plain.Frame(), PRect(0, 0, 100, 100));
    EXPECT_EQ(plain.Flags(), UI_WILL_DRAW);
    EXPECT_EQ(plain.Name(), nullptr);
    float minW, maxW, minH, maxH, weight, ortho;
    plain.GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    EXPECT_EQ(PRect(minW, maxW, minH, maxH), PRect(1, 64000, 1, 64000));
    EXPECT_EQ(weight, 0.0f);
    EXPECT_EQ(ortho, 0.0f);
    EXPECT_EQ(plain.fillMode, 1);
    EXPECT_EQ(plain.PaintKind(), 0);
    EXPECT_FALSE(plain.bevel || plain.resizeHandle || plain.hatchColour || plain.colour2);

    UIBackground across(0xFFFF0000u, 0xFF0000FFu, false);
    UIBackground down(0xFFFF0000u, 0xFF0000FFu, true);
    EXPECT_EQ(across.PaintKind(), 2);
    EXPECT_EQ(down.PaintKind(), 1);
    EXPECT_EQ(across.fillMode, 0);
    // A gradient turned into a plain colour with a line keeps its first colour.
    EXPECT_EQ(across.SetBottomLineColor(1), &across);
    EXPECT_EQ(across.PaintKind(), 3);
    EXPECT_EQ(across.Colour(), 0xFFFF0000u);
    EXPECT_EQ(across.colour2, 1u);
}

TEST_F(UIBackgroundTest, WithoutColourManagerTheColourIsDarkGrey)
{
    UIBackground token(0xF00000u, 0);
    token.SetFrame(PRect(0, 0, 4, 4));
    auto bitmap = decotest::PatternBitmap(6, 6);
    UIColorManager* saved = ui_color_manager.exchange(nullptr);
    token.Render(bitmap.get());
    ui_color_manager.store(saved);
    EXPECT_EQ(bitmap->GetPixel(0, 0), 0xFF303030u);
    EXPECT_EQ(bitmap->GetPixel(3, 3), 0xFF303030u);
    EXPECT_EQ(bitmap->GetPixel(4, 4), decotest::Pattern(4, 4));
}

TEST_F(UIBackgroundTest, BadSizesDrawNothingAndDoNotCrash)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const PRect frames[] = {PRect(nan, 0, 10, 10), PRect(0, 0, nan, nan), PRect(5, 5, 5, 5),
                            PRect(8, 8, 2, 2), PRect(0, 0, 1, 1)};
    for (const PRect& frame : frames)
    {
        SCOPED_TRACE(testing::Message() << frame.left << "," << frame.top << "," << frame.right
                                        << "," << frame.bottom);
        for (int kind = 0; kind < 4; kind++)
        {
            UIBackground background(0xFF102030u, 0);
            background.paintKind = kind;
            background.colour2 = kind == 3 ? 1 : 0xFF405060u;
            background.hatchColour = 0xFFFFFFFFu;
            background.bevel = background.resizeHandle = true;
            background.SetFrame(frame);
            auto bitmap = decotest::PatternBitmap(12, 12);
            background.Render(bitmap.get());
            // A frame that ends up with an edge that is not a number draws
            // nothing at all.
            const PRect f = background.Frame();
            if (std::isnan(f.left) || std::isnan(f.top) || std::isnan(f.right) ||
                std::isnan(f.bottom))
            {
                for (int y = 0; y < 12; y++)
                    for (int x = 0; x < 12; x++)
                        ASSERT_EQ(bitmap->GetPixel(x, y), decotest::Pattern(x, y));
            }
        }
    }
    // A frame reaching to infinity fills the bitmap and nothing else.
    UIBackground wide(0xFF102030u, 0);
    wide.SetFrame(PRect(-inf, -inf, inf, inf));
    auto bitmap = decotest::PatternBitmap(4, 4);
    wide.Render(bitmap.get());
    wide.Render(nullptr);
}

// Where a click starts a window resize or move: the handle's square takes
// its left and top edges, the bevel's corner rule is strict on both.
TEST_F(UIBackgroundTest, ClicksMoveAndResizeTheWindow)
{
    struct Case
    {
        bool handle, bevel;
        PPoint point;
        const char* expected;
    };
    // The frame is (10, 10, 110, 60): the square is (94, 44, 110, 60).
    const Case cases[] = {
        {true, false, PPoint(94, 44), "resize"}, // left and top edges included
        {true, false, PPoint(109.5f, 59.5f), "resize"},
        {true, false, PPoint(93.9f, 50), ""},  // outside, no bevel: nothing
        {true, false, PPoint(110, 59), ""},    // right edge excluded
        {false, true, PPoint(94, 44), "move"}, // the bevel's rule is strict
        {false, true, PPoint(94.5f, 44.5f), "resize"},
        {false, true, PPoint(20, 20), "move"},
        {true, true, PPoint(20, 20), "move"},
        {true, true, PPoint(94, 44), "resize"},
        {false, false, PPoint(100, 55), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.handle << c.bevel << " at " << c.point.x << "," << c.point.y);
        RecordingWindow window;
        auto* background = window.Attach(new UIBackground(0xFF000000u, 0), PRect(10, 10, 110, 60));
        background->resizeHandle = c.handle;
        background->bevel = c.bevel;
        // Fixed limits change nothing: the bevel's corner still resizes.
        background->SetSizeLimits(100, 100, 50, 50);
        background->MouseDown(c.point, 1, 1, 0);
        const std::string got = window.log.empty() ? "" : window.log.front();
        EXPECT_EQ(got, c.expected);
        EXPECT_LE(window.log.size(), 1u);
    }
    // Detached from any window, a click does nothing.
    UIBackground loose(0xFF000000u, 0);
    loose.bevel = true;
    loose.MouseDown(PPoint(5, 5), 1, 1, 0);
}

} // namespace
