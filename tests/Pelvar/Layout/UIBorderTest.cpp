#include "UIBorder.h"

#include "DecoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>

namespace
{

using decotest::DecoFixture;
using decotest::RecordingWindow;

class UIBorderTest : public DecoFixture
{
};

// The scroll group's border token, as the theme resolves it: the reference
// is told the value.
std::string BorderTokenLine()
{
    char line[64];
    std::snprintf(line, sizeof line, "token F00D28 %08X\n",
                  ui_color_manager.load()->GetRGBColor(0xF00D28u));
    return line;
}

TEST_F(UIBorderTest, KindsMatchTheReference)
{
    ExpectSceneMatchesReference(
        "bitmap 220 110\n" + BorderTokenLine() +
            // kind 0: blended bands of width 1 and 3; a token value draws nothing
            "border0 2 2 32 32 colour=FFFFFFFF n=1\n"
            "border0 36 2 66 32 colour=80FF0000 n=3\n"
            "border0 70 2 100 32 colour=F00D28 n=2\n"
            // kind 1: only left and right when top and bottom are 0; width 3
            // leaves the right ends of the top and bottom lines unpainted
            "border1 104 2 134 32 n=1 l=F00D28 t=0 r=F00D28 b=0\n"
            "border1 138 2 178 32 n=3 l=FFFF0000 t=FF00FF00 r=FF0000FF b=FFFFFF00\n"
            // kind 2: three rings from arrays, top and bottom to the right edge
            "border2 182 2 218 32 n=3 l=FFFF0000,80FFFFFF,F00D28 t=FF00FF00,80000000,F00D28 "
            "r=FF0000FF,80FFFFFF,0 b=FFFFFF00,80000000,F00D28\n"
            // kind 3: rows and columns with insets, given as tokens too
            "border3 2 36 62 48 n=4 colours=FFFF0000,80FFFFFF,F00D28,FF0000FF start=3 end=5\n"
            "border3 66 36 78 76 n=5 vertical=1 colours=FFFF0000,0,F00D28,FF00FF00,80000000 "
            "start=2.5 end=4\n"
            // the standard separators
            "separator 82 36 142 48 kind=1\n"
            "separator 146 36 158 96 kind=0\n"
            // kind 4: rounded frames
            "border4 2 52 62 92 hm=4 vm=4 width=2 colour=FFFFFFFF radius=8 fill=FF406080 "
            "shading=0\n"
            "border4 162 52 218 92 hm=2 vm=2 width=1 colour=FF000000 radius=5 fill=0 shading=0\n"
            // counts of 0 and below draw nothing
            "border0 182 96 218 108 colour=FFFFFFFF n=0\n"
            "border1 182 96 218 108 n=-2 l=FFFFFFFF t=FFFFFFFF r=FFFFFFFF b=FFFFFFFF\n"
            "border2 182 96 218 108 n=0\n"
            "border3 182 96 218 108 n=0\n",
        "border-kinds");
}

TEST_F(UIBorderTest, LinkedBorderPaintsOnlyInTheSameWindow)
{
    ExpectSceneMatchesReference(
        "bitmap 200 60\n"
        // the linked border reaches beyond each frame: only the part inside shows
        "border1 0 0 200 60 n=2 l=FFFF0000 t=FF00FF00 r=FF0000FF b=FFFFFF00 id=same window=a "
        "draw=0\n"
        "border3 10 10 60 40 n=3 colours=FFFFFFFF,80000000,FFFFFFFF window=a link=same\n"
        "border1 0 0 200 60 n=2 l=FFFF0000 t=FF00FF00 r=FF0000FF b=FFFFFF00 id=other "
        "window=b draw=0\n"
        "border3 70 10 120 40 n=3 colours=FFFFFFFF,80000000,FFFFFFFF window=a link=other\n"
        "border1 0 0 200 60 n=2 l=FFFF0000 t=FF00FF00 r=FF0000FF b=FFFFFF00 id=none draw=0\n"
        "border3 130 10 180 40 n=3 colours=FFFFFFFF,80000000,FFFFFFFF window=a link=none\n"
        // a linked border on the right edge of the scene
        "border0 185 0 200 60 colour=FF00FFFF n=3 id=edge window=a draw=0\n"
        "border3 190 45 200 60 n=2 colours=FFFFFFFF,FFFFFFFF window=a link=edge\n",
        "border-linked");
}

// Kind 1 leaves the right ends of its top and bottom lines unpainted; kind 2
// runs them to the edge.
TEST_F(UIBorderTest, CornersOfFourColourFrames)
{
    unsigned int red[1] = {0xFFFF0000u};
    UIBorder kind1(1, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u);
    UIBorder kind2(1, red, red, red, red);
    for (UIBorder* border : {&kind1, &kind2})
    {
        SCOPED_TRACE(border->Kind());
        border->SetFrame(PRect(0, 0, 5, 4));
        PBufferWindow bitmap(PRect(0, 0, 5, 4), 4);
        bitmap.clip = PRect(0, 0, 5, 4);
        border->Render(&bitmap);
        const bool corners = border->Kind() == 2;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 5; x++)
            {
                const bool edge = x == 0 || x == 4 || y == 0 || y == 3;
                const bool rightEnd = x == 4 && (y == 0 || y == 3);
                const bool painted = edge && (!rightEnd || corners);
                EXPECT_EQ(bitmap.GetPixel(x, y) != 0, painted) << x << "," << y;
            }
    }
}

TEST_F(UIBorderTest, SeparatorLines)
{
    UIBorder horizontal(BORDER_SEPARATOR_HORIZONTAL, 1, 64000);
    EXPECT_EQ(horizontal.Kind(), 3);
    EXPECT_EQ(horizontal.LineCount(), 12);
    EXPECT_EQ(horizontal.GroupKind(), UI_NOT_GROUP);
    EXPECT_EQ(horizontal.Frame(), PRect(0, 0, 100, 12));
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(horizontal.LineColour(i), i == 5 ? 0x80000000u : i == 6 ? 0x80FFFFFFu : 0u);
    float minW, maxW, minH, maxH;
    horizontal.GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(PRect(minW, maxW, minH, maxH), PRect(1, 64000, 12, 12));
    UIBorder vertical(static_cast<BorderSeparatorKind>(7), 20, 300);
    vertical.GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(PRect(minW, maxW, minH, maxH), PRect(12, 12, 20, 300));
    EXPECT_EQ(vertical.LineColour(12), 0u);
    EXPECT_EQ(vertical.LineColour(-1), 0u);
}

// The preferred-size pass makes lines 12 points thick, then brings them back
// into the limits the owner set.
TEST_F(UIBorderTest, LineThicknessFromThePreferredSizePass)
{
    unsigned int colours[3] = {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u};
    struct Case
    {
        int vertical;
        float minH, maxH;
        float width, height;
    };
    const Case cases[] = {{0, -1, -1, 1, 12}, {0, 2, 2, 1, 2}, {1, -1, -1, 12, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vertical);
        UIBorder rule(3, c.vertical, colours, 0, 0, nullptr);
        if (c.minH >= 0)
            rule.SetSizeLimits(-1, -1, c.minH, c.maxH);
        rule.CalculateLayout(0, 0);
        EXPECT_EQ(rule.Frame().Width(), c.width);
        EXPECT_EQ(rule.Frame().Height(), c.height);
    }
}

TEST_F(UIBorderTest, FramesItsChild)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<UIBorder> border;
        float grow; // on each side
    };
    Case cases[3];
    cases[0] = {"kind 0", std::make_unique<UIBorder>(0xFF000000u, 3), 3};
    cases[1] = {"kind 1", std::make_unique<UIBorder>(2, 1u, 2u, 3u, 4u), 2};
    cases[2] = {"kind 4", std::make_unique<UIBorder>(5.0f, 5.0f, 1u, 0xFF000000u, 4u, 0u, 0u), 5};
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UIBorder& border = *c.border;
        EXPECT_EQ(border.GroupKind(), UI_BORDER_GROUP);
        // A plain child is sized and placed but not laid out further.
        auto* child = new UIElement(PRect(0, 0, 1, 1), "child", 0, 30, 200, 20, 100, 0, 0);
        border.AddElement(child);
        border.CalculateLayoutBottomToTop();
        float minW, maxW, minH, maxH, prefW, prefH;
        border.GetSizeLimits(&minW, &maxW, &minH, &maxH);
        border.GetPreferredSize(&prefW, &prefH);
        EXPECT_EQ(minW, 30 + 2 * c.grow);
        EXPECT_EQ(maxW, 200 + 2 * c.grow);
        EXPECT_EQ(prefH, 20 + 2 * c.grow);
        border.SetFrame(PRect(10, 20, 110, 80));
        EXPECT_FALSE(border.CalculateLayoutTopToBottom(100, 60));
        EXPECT_EQ(child->Frame(), PRect(10 + c.grow, 20 + c.grow, 110 - c.grow, 80 - c.grow));
    }

    // A child group is laid out at the reduced size; a second child is ignored.
    UIBorder border(0xFF000000u, 1);
    auto* group = new UIElement(VERTICAL, "group", 0, 0);
    auto* leaf = new UIElement(PRect(0, 0, 1, 1), "leaf", 0, 10, 1000, 10, 1000, 1, 0);
    group->AddElement(leaf);
    border.AddElement(group);
    border.AddElement(new UIElement(PRect(0, 0, 5, 5), "extra", 0, 1, 5, 1, 5, 0, 0));
    border.CalculateLayout(50, 40);
    EXPECT_EQ(group->Frame(), PRect(1, 1, 49, 39));
    EXPECT_EQ(leaf->Frame(), PRect(1, 1, 49, 39));

    // Without a child nothing happens, and a kind-3 border is no group.
    UIBorder empty(0xFF000000u, 2);
    empty.CalculateLayoutBottomToTop();
    EXPECT_FALSE(empty.CalculateLayoutTopToBottom(10, 10));
    unsigned int one = 0xFF000000u;
    UIBorder rule(1, 0, &one, 0, 0, nullptr);
    rule.AddElement(new UIElement(PRect(0, 0, 5, 5), "x", 0, 1, 5, 1, 5, 0, 0));
    EXPECT_FALSE(rule.CalculateLayoutTopToBottom(10, 10));
}

// Either border of a link may go first; a self link or a cycle paints each
// border once instead of recursing.
TEST_F(UIBorderTest, LinksAreClearedWhenEitherGoes)
{
    unsigned int colours[2] = {0xFFFFFFFFu, 0xFF000000u};
    RecordingWindow window;
    auto* target = window.Attach(new UIBorder(0xFFFF0000u, 1), PRect(0, 0, 20, 20));
    auto* first = window.Attach(new UIBorder(2, 0, colours, 0, 0, target), PRect(0, 0, 20, 2));
    auto* second = window.Attach(new UIBorder(2, 0, colours, 0, 0, target), PRect(0, 4, 20, 6));
    EXPECT_EQ(first->LinkedBorder(), target);
    window.RootElement()->RemoveElement(target);
    EXPECT_EQ(first->LinkedBorder(), nullptr);
    EXPECT_EQ(second->LinkedBorder(), nullptr);
    auto bitmap = decotest::PatternBitmap(24, 24);
    first->Render(bitmap.get());

    // The linking border goes first: the target forgets it.
    auto* kept = window.Attach(new UIBorder(0xFFFF0000u, 1), PRect(0, 0, 20, 20));
    second->SetLinkedBorder(kept);
    window.RootElement()->RemoveElement(second);
    first->SetLinkedBorder(kept);
    first->Render(bitmap.get());

    // Self link and a cycle of two.
    first->SetLinkedBorder(first);
    first->Render(bitmap.get());
    auto* other = window.Attach(new UIBorder(2, 0, colours, 0, 0, first), PRect(0, 8, 20, 10));
    first->SetLinkedBorder(other);
    first->Render(bitmap.get());
    other->Render(bitmap.get());
    EXPECT_EQ(other->LinkedBorder(), first);
}

TEST_F(UIBorderTest, BadInputDoesNotCrash)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int counts[] = {-100, -1, 0, 1, 40, 1 << 30};
    const PRect frames[] = {PRect(2, 2, 30, 30), PRect(nan, 0, 10, 10), PRect(5, 5, 6, 6),
                            PRect(10, 10, 2, 2), PRect(0, 0, 1e5f, 1e5f)};
    for (int n : counts)
        for (const PRect& frame : frames)
        {
            std::vector<std::unique_ptr<UIBorder>> borders;
            borders.push_back(std::make_unique<UIBorder>(0xFFFFFFFFu, n));
            borders.push_back(std::make_unique<UIBorder>(n, 0xFFFFFFFFu, 1u, 2u, 3u));
            // Null arrays read as zeros; the count decides the size.
            const int arrayCount = std::min(n, 40);
            borders.push_back(
                std::make_unique<UIBorder>(arrayCount, nullptr, nullptr, nullptr, nullptr));
            borders.push_back(
                std::make_unique<UIBorder>(arrayCount, n & 1, nullptr, nan, -5.0f, nullptr));
            for (auto& border : borders)
            {
                border->SetFrame(frame);
                auto bitmap = decotest::PatternBitmap(34, 34);
                border->Render(bitmap.get());
                border->CalculatePreferredSize();
                border->CalculateLayoutBottomToTop();
            }
        }
    UIBorder separator(BORDER_SEPARATOR_HORIZONTAL, nan, -4);
    separator.CalculateLayout(0, 0);
    EXPECT_EQ(separator.Frame().Height(), 12.0f);
}

} // namespace
