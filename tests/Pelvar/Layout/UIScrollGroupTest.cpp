// The scroll group: the placement table, the border, flag 0x40, special
// elements and the offset strip, the preferred size, frame mode, auto-hiding
// bars, wheel routing and SetScrollbarMode.
#include "UIScrollGroup.h"
#include "PBufferWindow.h"
#include "ScrollTestSupport.h"
#include "UIBorder.h"
#include "UIScrollbar.h"

#include <gtest/gtest.h>

using scrolltest::ClockWindow;
using scrolltest::Content;

namespace
{

// Compares edge by edge with float tolerance. A failure is reported at these lines and not at the
// caller, which is why the table tests add a SCOPED_TRACE for the row.
void ExpectRect(PRect r, PRect expected)
{
    EXPECT_FLOAT_EQ(r.left, expected.left);
    EXPECT_FLOAT_EQ(r.top, expected.top);
    EXPECT_FLOAT_EQ(r.right, expected.right);
    EXPECT_FLOAT_EQ(r.bottom, expected.bottom);
}

// Takes a position and a size where PRect takes edges: At(386, 0, 14, 300) is PRect(386, 0, 400,
// 300).
PRect At(float x, float y, float w, float h)
{
    return PRect(x, y, x + w, y + h);
}

class UIScrollGroupTest : public ::testing::Test
{
protected:
    // Runs before each test, so the theme and the smooth scrolling settings are prepared afresh
    // for the widths and speeds expected below.
    void SetUp() override
    {
        scrolltest::PrepareTheme();
        ResetSmoothScrollingSettings();
    }
};

// A group at (0, 0, 400, 300) around a content with data 2000 x 2000.
struct Group
{
    // h and v are the bar modes: 0 hides the bar, 1 puts it at the top or left, 2 at the bottom or
    // right.
    Group(int flags, int h, int v, UIBorder* border = nullptr)
    {
        // Created first because the group's constructor adopts it. Its 10 by 10 frame is a
        // placeholder until a layout runs.
        content = new Content(PRect(0, 0, 10, 10), PRect(0, 0, 2000, 2000));
        group = new UIScrollGroup(flags, "group", h, v, content, border);
        group->SetFrame(PRect(0, 0, 400, 300));
    }
    // The content is not deleted here because it belongs to the group as a child. Tests that give
    // the group to a window set this pointer to null first, which makes the delete do nothing; H()
    // and V() must not be called after that.
    ~Group() { delete group; }
    UIScrollbar* H() const { return group->Scrollbar(0); }
    UIScrollbar* V() const { return group->Scrollbar(1); }

    // Stays usable after the group has moved to a window, as long as that window still holds the
    // tree.
    Content* content;
    UIScrollGroup* group;
};

} // namespace

TEST_F(UIScrollGroupTest, ConstructionMakesBarsBorderAndAdoptsTheContent)
{
    Group g(0x10, 2, 2);
    EXPECT_EQ(g.group->GroupKind(), UI_SCROLL_GROUP);
    EXPECT_EQ(g.group->Flags(), UI_WILL_DRAW | UI_RESTRICT_CHILDREN_CLIPPING_RECT);
    // An assertion that stops the test, since the lines below index the children. The order is
    // border, horizontal bar, vertical bar, content.
    ASSERT_EQ(g.group->CountChildren(), 4);
    EXPECT_EQ(g.group->ChildAt(0), g.group->Border());
    EXPECT_STREQ(g.group->ChildAt(1)->Name(), "hscrollbar");
    EXPECT_STREQ(g.group->ChildAt(2)->Name(), "vscrollbar");
    EXPECT_EQ(g.group->ChildAt(3), g.content);
    EXPECT_EQ(g.H()->Orientation(), 0);
    EXPECT_EQ(g.V()->Orientation(), 1);
    EXPECT_FLOAT_EQ(g.H()->MinimumZoomKnob(), 16);
    EXPECT_EQ(g.H()->Target(), g.content);
    // The link runs both ways: the bar knows its target and the content knows its bars.
    EXPECT_EQ(g.content->Scrollbar(0), g.H());
    EXPECT_EQ(g.content->Scrollbar(1), g.V());
    EXPECT_TRUE(g.group->Border()->Flags() & UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING);

    // The border flags: the first matching one wins.
    struct Case
    {
        int flags;
        uint32_t left, top, right, bottom;
    };
    const uint32_t c = UIScrollGroup::kBorderColour;
    const Case cases[] = {{0x2 | 0x10, c, c, 0, c},
                          {0x4, c, c, c, 0},
                          {0x8 | 0x20, c, c, 0, 0},
                          {0x20 | 0x10, 0, 0, 0, c},
                          {0x10, c, c, c, c}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.flags);
        Group b(k.flags, 0, 2);
        ASSERT_NE(b.group->Border(), nullptr);
        EXPECT_EQ(b.group->Border()->Kind(), 1);
        EXPECT_EQ(b.group->Border()->LineCount(), 1);
    }
    // Without a border flag no border is made. Both bars still exist in mode 0, but the content is
    // not told about them, so its two scrollbar pointers stay null.
    Group none(0x1, 0, 0);
    EXPECT_EQ(none.group->Border(), nullptr);
    EXPECT_TRUE(none.H()->IsFrameMode());
    EXPECT_TRUE(none.content->Flags() & UI_REVERSE_DATAPOSITION);
    EXPECT_EQ(none.content->Scrollbar(0), nullptr);
    EXPECT_EQ(none.content->Scrollbar(1), nullptr);
}

TEST_F(UIScrollGroupTest, AGivenBorderIsUsedUnchanged)
{
    // Flag 0x10 would make the group build a border of kind 1. With one passed in, that border is
    // kept and its kind remains 0.
    UIBorder* border = new UIBorder(0xFF00FF00u, 3);
    Group g(0x10, 0, 2, border);
    EXPECT_EQ(g.group->Border(), border);
    EXPECT_EQ(border->Kind(), 0);
    g.group->RecalculateElements(g.group->Frame());
    ExpectRect(border->Frame(), PRect(0, 0, 400, 300));
    // The border takes 3 points on each side and the vertical bar 14 more on the right: 400 - 3 -
    // 14 = 383.
    ExpectRect(g.group->ContentFrame(), PRect(3, 3, 383, 297));
}

TEST_F(UIScrollGroupTest, PlacementTable)
{
    // R = (0, 0, 400, 300), both widths 14, offset 10.
    struct Case
    {
        int h, v, flags;
        PRect hbar, vbar, content;
    };
    // The layout leaves a bar in mode 0 unplaced, so it still has this frame afterwards.
    const PRect hidden(0, 0, 1, 1); // the constructor's frame
    // In the rows with two bars the horizontal one is 400 - 14 - 10 = 376 wide. Its start moves to
    // the offset of 10 when the modes are 2 and 2; beside a left bar it starts at 14. Flag 0x40
    // shortens a lone bar by 14 to free the corner, 300 - 14 = 286, while the content keeps its
    // full size. With both bars at the far edges the flag changes nothing, as the corner is
    // already free. Modes 7 and 9 are laid out like 2.
    const Case cases[] = {
        {0, 0, 0, hidden, hidden, At(0, 0, 400, 300)},
        {0, 1, 0, hidden, At(0, 0, 14, 300), At(14, 0, 386, 300)},
        {0, 2, 0, hidden, At(386, 0, 14, 300), At(0, 0, 386, 300)},
        {0, 2, 0x40, hidden, At(386, 0, 14, 286), At(0, 0, 386, 300)},
        {1, 0, 0, At(0, 0, 400, 14), hidden, At(0, 14, 400, 286)},
        {2, 0, 0, At(10, 286, 390, 14), hidden, At(0, 0, 400, 286)},
        {2, 0, 0x40, At(10, 286, 376, 14), hidden, At(0, 0, 400, 286)},
        {1, 1, 0, At(14, 0, 376, 14), At(0, 14, 14, 286), At(14, 14, 386, 286)},
        {1, 2, 0, At(0, 0, 376, 14), At(386, 14, 14, 286), At(0, 14, 386, 286)},
        {2, 1, 0, At(14, 286, 376, 14), At(0, 0, 14, 286), At(14, 0, 386, 286)},
        {2, 2, 0, At(10, 286, 376, 14), At(386, 0, 14, 286), At(0, 0, 386, 286)},
        {2, 2, 0x40, At(10, 286, 376, 14), At(386, 0, 14, 286), At(0, 0, 386, 286)},
        {7, 9, 0, At(10, 286, 376, 14), At(386, 0, 14, 286), At(0, 0, 386, 286)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.v << " flags " << c.flags);
        Group g(c.flags, c.h, c.v);
        // Has to come before RecalculateElements, which reads the offset when it places the bars.
        g.group->SetScrollbarOffsets(10);
        g.group->RecalculateElements(PRect(0, 0, 400, 300));
        ExpectRect(g.H()->Frame(), c.hbar);
        ExpectRect(g.V()->Frame(), c.vbar);
        ExpectRect(g.content->Frame(), c.content);
        // The hidden counter must be above zero exactly when the mode is 0.
        EXPECT_EQ(g.H()->HiddenCounter() > 0, c.h == 0);
        EXPECT_EQ(g.V()->HiddenCounter() > 0, c.v == 0);
    }
}

TEST_F(UIScrollGroupTest, FlagFortyLeavesTheCornerForTheLargerWidth)
{
    UIColorManager::Default()->SetRGBColor(0x84FFFF, 0);
    Group g(0x40, 2, 2);
    // Makes the two bars unequal, 20 against 14, so the corner's size shows which width was used.
    g.V()->SetScrollbarWidth(20);
    g.group->RecalculateElements(PRect(0, 0, 400, 300));
    // k = m = max(14, 20) = 20.
    ExpectRect(g.V()->Frame(), At(380, 0, 20, 280));
    // The horizontal bar stops at 380, where the wider bar begins, and keeps its own height of 14.
    // The content therefore reaches down to 286 although the vertical bar ends at 280.
    ExpectRect(g.H()->Frame(), At(0, 286, 380, 14));
    ExpectRect(g.content->Frame(), At(0, 0, 380, 286));
}

TEST_F(UIScrollGroupTest, BorderedExampleAndWindowResizeMode)
{
    ClockWindow w(400, 300);
    Group g(0x2, 0, 2);
    UIScrollGroup* group = g.group;
    // The window takes over the group, and the null pointer keeps the helper's destructor from
    // deleting it a second time.
    g.group = nullptr;
    w.SetRoot(group);
    group->ResizeTo(400, 300, false);
    group->RecalculateElements(PRect(0, 0, 400, 300));
    // The border insets the area by 1 point on each side, leaving 398 by 298. The bar takes 14 of
    // the width, so the content gets 384.
    ExpectRect(g.content->Frame(), At(1, 1, 384, 298));
    ExpectRect(group->Scrollbar(1)->Frame(), At(385, 1, 14, 298));
    ExpectRect(group->ContentFrame(), PRect(1, 1, 385, 299));
    ExpectRect(group->Border()->Frame(), PRect(0, 0, 400, 300));

    // Resize mode sets the corner flag and asks for mouse-down events, but the bar gets shorter at
    // the next layout, which is why RecalculateElements follows.
    group->SetWindowResizeMode();
    EXPECT_TRUE(group->IsWindowResizeMode());
    EXPECT_TRUE(group->ScrollGroupFlags() & UIScrollGroup::kLeaveCornerForGrip);
    EXPECT_TRUE(group->Flags() & UI_REQUIRES_MOUSE_DOWN_EVENTS);
    EXPECT_EQ(group->Resizer(), nullptr); // only in frame mode
    group->RecalculateElements(PRect(0, 0, 400, 300));
    // The bar gives up 14 of its 298 points for the corner.
    ExpectRect(group->Scrollbar(1)->Frame(), At(385, 1, 14, 284));
    // The corner square (two points larger at the bottom right).
    ExpectRect(group->CornerSquare(), PRect(384, 284, 400, 300));
}

TEST_F(UIScrollGroupTest, PreferredSizeAddsTheBarsAndTheBorder)
{
    Group g(0x2, 0, 2);
    // The pairs are minimum and maximum width, then minimum and maximum height, so this content is
    // fixed at 300 by 500.
    g.content->SetSizeLimits(300, 300, 500, 500);
    g.group->CalculateLayoutBottomToTop();
    float w, h, minW, maxW, minH, maxH;
    g.group->GetPreferredSize(&w, &h);
    g.group->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    // Width is 300 + 14 for the vertical bar + 2 for the border. Height is 500 + 2, because the
    // hidden horizontal bar adds nothing.
    EXPECT_FLOAT_EQ(w, 316);
    EXPECT_FLOAT_EQ(h, 502);
    EXPECT_FLOAT_EQ(minW, 316);
    EXPECT_FLOAT_EQ(maxH, 502);

    // Both bars, no border.
    Group both(0, 2, 2);
    both.content->SetSizeLimits(300, 300, 500, 500);
    both.group->CalculateLayoutBottomToTop();
    both.group->GetPreferredSize(&w, &h);
    // Each bar adds 14 across its own direction, and without a border nothing else is added.
    EXPECT_FLOAT_EQ(w, 314);
    EXPECT_FLOAT_EQ(h, 514);

    // Without content nothing happens.
    UIScrollGroup empty(0, "empty", 2, 2, nullptr, nullptr);
    empty.CalculateLayoutBottomToTop();
    empty.GetPreferredSize(&w, &h);
    // Still the value of a group whose preferred width has not been worked out.
    EXPECT_FLOAT_EQ(w, -1);
}

TEST_F(UIScrollGroupTest, TopToBottomPassPlacesTheChildrenAtTheGivenSize)
{
    Group g(0, 0, 2);
    // The frame is 20 by 20 at (10, 20). The expected frames keep this origin but use the size
    // passed to the call, 400 by 300.
    g.group->SetFrame(PRect(10, 20, 30, 40));
    EXPECT_FALSE(g.group->CalculateLayoutTopToBottom(400, 300));
    ExpectRect(g.content->Frame(), At(10, 20, 386, 300));
    ExpectRect(g.V()->Frame(), At(396, 20, 14, 300));

    // Another group kind leaves the children alone.
    g.group->SetGroupKind(VERTICAL);
    // Moves the content off its place at (10, 20), so a layout that ran in spite of the changed
    // kind would be noticed.
    g.content->MoveTo(PPoint(0, 0), false);
    EXPECT_FALSE(g.group->CalculateLayoutTopToBottom(400, 300));
    EXPECT_FLOAT_EQ(g.content->Frame().left, 0);
}

TEST_F(UIScrollGroupTest, CollapsedAutoHideBarCountsOnePoint)
{
    ClockWindow w(400, 300);
    Group g(0, 0, 2);
    UIScrollGroup* group = g.group;
    g.group = nullptr;
    w.SetRoot(group);
    group->ResizeTo(400, 300, false);
    // A data area of 300 by 200 fits the view in full, which gives the bar no reason to stay open
    // once it hides itself.
    g.content->SetDataRectangle(PRect(0, 0, 300, 200), 1, 1, false); // all visible
    UIScrollbar* bar = group->Scrollbar(1);
    bar->SetBehaviour(UIScrollbar::kAutoHide);
    group->RecalculateElements(PRect(0, 0, 400, 300));
    // The collapse shows after this call, not after the layout alone. The bar shrinks to 1 point
    // at the right edge and the content widens from 386 to 399.
    w.Clean();
    EXPECT_TRUE(bar->IsCollapsed());
    EXPECT_FLOAT_EQ(bar->ScrollbarWidth(), 1);
    ExpectRect(bar->Frame(), PRect(399, 0, 400, 300));
    ExpectRect(g.content->Frame(), At(0, 0, 399, 300));
    ExpectRect(group->ContentFrame(), PRect(0, 0, 399, 300));
    // A further layout has to use the collapsed width and must not return to 14.
    group->RecalculateElements(PRect(0, 0, 400, 300));
    ExpectRect(bar->Frame(), At(399, 0, 1, 300));
    ExpectRect(g.content->Frame(), At(0, 0, 399, 300));

    // More content than fits: the bar comes back.
    g.content->SetDataRectangle(PRect(0, 0, 300, 2000), 1, 1, false);
    // New data alone is not relied on to reopen the bar; the test asks for another drawing pass
    // and then finds the full width of 14 again.
    w.window->Invalidate();
    w.Clean();
    EXPECT_FALSE(bar->IsCollapsed());
    ExpectRect(bar->Frame(), PRect(386, 0, 400, 300));
    ExpectRect(g.content->Frame(), At(0, 0, 386, 300));
}

TEST_F(UIScrollGroupTest, SpecialElementsAndTheOffsetStrip)
{
    const uint32_t colour = 0xFF123456;
    Group g(0, 2, 2);
    // The widths 20, 16 and 12 all differ, so the positions below show which element went where.
    UIElement* first = new UIElement(PRect(0, 0, 20, 14), "s1", 0, 1, 64000, 1, 64000, 0, 0);
    UIElement* second = new UIElement(PRect(0, 0, 16, 14), "s2", 0, 1, 64000, 1, 64000, 0, 0);
    UIElement* third = new UIElement(PRect(0, 0, 12, 14), "s3", 0, 1, 64000, 1, 64000, 0, 0);
    g.group->AddSpecialButtons(first, second, third);
    EXPECT_EQ(g.group->CountChildren(), 6);
    // The offset of 54 is 20 + 2 + 16 + 2 + 12 + 2, the three elements with a gap of 2 after each.
    // The horizontal bar then runs from 54 to 386, which is 332 wide.
    g.group->SetScrollbarOffsets(54);
    g.group->SetUncoveredAreaColor(colour);
    g.group->RecalculateElements(PRect(0, 0, 400, 300));
    ExpectRect(first->Frame(), At(0, 286, 20, 14));
    ExpectRect(second->Frame(), At(22, 286, 16, 14));
    ExpectRect(third->Frame(), At(40, 286, 12, 14));
    ExpectRect(g.H()->Frame(), At(54, 286, 332, 14));

    // Pixels that read 0 in the checks below were left untouched by the group.
    PBufferWindow bitmap(PRect(0, 0, 400, 300), 4);
    g.group->Render(&bitmap);
    // The strip (0, 284, 56, 300) and the corner (384, 284, 400, 300).
    EXPECT_EQ(bitmap.GetPixel(0, 284), colour);
    // Right and bottom edges are exclusive: column 55 is the last of the strip and 56 lies
    // outside. The strip begins 2 points above the bar, 286 - 2 = 284, and ends 2 points past the
    // offset, 54 + 2 = 56.
    EXPECT_EQ(bitmap.GetPixel(55, 299), colour);
    EXPECT_EQ(bitmap.GetPixel(56, 299), 0u);
    EXPECT_EQ(bitmap.GetPixel(0, 283), 0u);
    EXPECT_EQ(bitmap.GetPixel(384, 284), colour);
    EXPECT_EQ(bitmap.GetPixel(383, 299), 0u);
    EXPECT_EQ(bitmap.GetPixel(200, 150), 0u);

    // A null element is not added; later ones need the earlier ones.
    Group h(0, 2, 0);
    UIElement* only = new UIElement(PRect(0, 0, 20, 14), "s", 0, 1, 64000, 1, 64000, 0, 0);
    UIElement* orphan = new UIElement(PRect(5, 5, 9, 9), "o", 0, 1, 64000, 1, 64000, 0, 0);
    h.group->AddSpecialButtons(nullptr, only, orphan);
    // Two bars, the content and the two elements that are not null.
    EXPECT_EQ(h.group->CountChildren(), 5);
    h.group->RecalculateElements(PRect(0, 0, 400, 300));
    // With the first element missing, the other two are children but are not placed, so both keep
    // the frames from their constructors.
    ExpectRect(only->Frame(), At(0, 0, 20, 14));
    ExpectRect(orphan->Frame(), At(5, 5, 4, 4));

    // Without a colour nothing is painted.
    Group plain(0, 2, 2);
    plain.group->SetScrollbarOffsets(54);
    plain.group->RecalculateElements(PRect(0, 0, 400, 300));
    PBufferWindow empty(PRect(0, 0, 400, 300), 4);
    plain.group->Render(&empty);
    // One pixel in the strip and one in the corner, both of which the coloured group above
    // painted.
    EXPECT_EQ(empty.GetPixel(0, 299), 0u);
    EXPECT_EQ(empty.GetPixel(399, 299), 0u);
}

TEST_F(UIScrollGroupTest, FrameModeMovesTheContentWhenItsPositionChanges)
{
    ClockWindow w(400, 300);
    UIElement* content =
        new UIElement(PRect(0, 0, 10, 10), "tall", UI_WILL_DRAW, 1, 64000, 1, 64000, 1, 0);
    // The minimum height of 1000 makes the content taller than the 300-point view, so there is
    // something to scroll.
    content->SetSizeLimits(100, 64000, 1000, 64000);
    UIScrollGroup* group = new UIScrollGroup(0x1 | 0x80, "frame", 0, 2, content, nullptr);
    w.SetRoot(group);
    group->ResizeTo(400, 300, false);
    group->RecalculateElements(PRect(0, 0, 400, 300));
    // The content follows the visible width and keeps its preferred height.
    ExpectRect(content->Frame(), At(0, 0, 386, 1000));
    // In frame mode the data rectangle describes the visible part, while the element's own frame
    // has the full height.
    ExpectRect(content->DataRectangle(), PRect(0, 0, 386, 300));
    UIScrollbar* bar = group->Scrollbar(1);
    float position, size;
    bar->CalculateKnobPosAndSize(position, size);
    // The knob is the visible share of the content: 300 / 1000.
    EXPECT_FLOAT_EQ(size, 0.3f);

    w.Clean();
    // Scrolling changes the data position at once. The frame follows in the next drawing pass,
    // where 250 down becomes a top edge of -250.
    bar->Trackpad(PPoint(0, 0), 0, 250, 0);
    EXPECT_FLOAT_EQ(content->DataPosition().y, 250);
    w.window->Invalidate();
    w.Clean();
    ExpectRect(content->Frame(), At(0, -250, 386, 1000));
    // Drawing again without a change lays nothing out.
    content->MoveTo(PPoint(0, -240), false);
    w.window->Invalidate();
    w.Clean();
    EXPECT_FLOAT_EQ(content->Frame().top, -240);

    // Flag 0x200 sizes the content to the visible height.
    group->SetScrollGroupFlags(0x1 | 0x200);
    group->RecalculateElements(PRect(0, 0, 400, 300));
    // The view's height is used here although the content's minimum is 1000.
    EXPECT_FLOAT_EQ(content->Frame().Height(), 300);
    // Flag 0x400 takes the minimum height when the view is smaller.
    group->SetScrollGroupFlags(0x1 | 0x400);
    group->RecalculateElements(PRect(0, 0, 400, 300));
    // 300 is less than the minimum of 1000, so the content gets the minimum.
    EXPECT_FLOAT_EQ(content->Frame().Height(), 1000);
}

TEST_F(UIScrollGroupTest, FrameModeResizeModeMakesAGrip)
{
    Group g(0x1, 2, 2);
    g.group->SetWindowResizeMode();
    ASSERT_NE(g.group->Resizer(), nullptr);
    g.group->SetWindowResizeMode(); // one grip only
    // Two bars, the content and one grip, since the second call must not add another.
    EXPECT_EQ(g.group->CountChildren(), 4);
    g.group->RecalculateElements(PRect(0, 0, 400, 300));
    ExpectRect(g.group->Resizer()->Frame(), At(386, 286, 14, 14));
    UILayoutRule code;
    float operand;
    // Has to stop the test on failure, because code and operand have no value until the call fills
    // them.
    ASSERT_TRUE(g.group->Resizer()->GetLayoutRule(0, &code, &operand));
    EXPECT_EQ(int(code), 0xD00);
    EXPECT_FLOAT_EQ(operand, 14);
}

TEST_F(UIScrollGroupTest, ShiftWheelGoesToTheHorizontalBarEvenWhenHidden)
{
    ClockWindow w(400, 300);
    Group g(0, 0, 2);
    UIScrollGroup* group = g.group;
    g.group = nullptr;
    w.SetRoot(group);
    group->ResizeTo(400, 300, false);
    group->RecalculateElements(PRect(0, 0, 400, 300));
    // Toward the end: the horizontal bar, though hidden.
    group->MouseWheel(PPoint(10, 10), -1, 0x1);
    EXPECT_FLOAT_EQ(group->Scrollbar(0)->SmoothScroll().speed, 4);
    EXPECT_FLOAT_EQ(group->Scrollbar(1)->SmoothScroll().speed, 0);
    ASSERT_TRUE(w.Tick());
    // The hidden bar still scrolls its target by 4 points, although the content has no pointer to
    // a bar in mode 0.
    EXPECT_FLOAT_EQ(g.content->DataPosition().x, 4);
    EXPECT_FLOAT_EQ(g.content->DataPosition().y, 0);
    // Lets the clock run on before the second wheel step, so the first scroll does not mix with
    // it.
    w.Advance(20000);
    group->MouseWheel(PPoint(10, 10), -1, 0);
    EXPECT_FLOAT_EQ(group->Scrollbar(1)->SmoothScroll().speed, 4);
}

TEST_F(UIScrollGroupTest, SetScrollbarModeOnlyActsOnAChange)
{
    ClockWindow w(400, 300);
    Group g(0, 0, 2);
    UIScrollGroup* group = g.group;
    g.group = nullptr;
    w.SetRoot(group);
    group->ResizeTo(400, 300, false);
    group->RecalculateElements(PRect(0, 0, 400, 300));
    // Leaves no dirty area behind, so anything dirty later comes from SetScrollbarMode.
    w.Clean();

    g.content->MoveTo(PPoint(50, 50), false); // a layout would move it back
    // The vertical bar is already in mode 2. The content staying at 50 and the dirty rectangle
    // staying invalid both show that the call did nothing.
    group->SetScrollbarMode(1, 2);
    // The view hierarchy is locked while the dirty rectangle is read.
    w.window->LockViewHierarchy();
    EXPECT_FALSE(w.window->DirtyRect().IsValid());
    w.window->UnlockViewHierarchy();
    EXPECT_FLOAT_EQ(g.content->Frame().left, 50);

    group->SetScrollbarMode(0, 2);
    EXPECT_EQ(group->ScrollbarMode(0), 2);
    EXPECT_EQ(group->Scrollbar(0)->HiddenCounter(), 0);
    EXPECT_EQ(g.content->Scrollbar(0), group->Scrollbar(0));
    // SetScrollbarMode lays out by itself: the content is back at (0, 0) and has lost 14 points to
    // each bar without a call to RecalculateElements.
    ExpectRect(g.content->Frame(), At(0, 0, 386, 286));
    w.window->LockViewHierarchy();
    EXPECT_TRUE(w.window->DirtyRect().IsValid());
    w.window->UnlockViewHierarchy();

    group->SetScrollbarMode(1, 0);
    EXPECT_GT(group->Scrollbar(1)->HiddenCounter(), 0);
    // Hiding the bar also unlinks it from the content, whose width grows back to 400 while the
    // horizontal bar keeps the height at 286.
    EXPECT_EQ(g.content->Scrollbar(1), nullptr);
    ExpectRect(g.content->Frame(), At(0, 0, 400, 286));
    // From one shown mode to another: still shown once.
    group->SetScrollbarMode(0, 1);
    // Showing a bar that is already shown would take the counter below zero, and a later hide
    // would then fail to hide it.
    EXPECT_EQ(group->Scrollbar(0)->HiddenCounter(), 0);
}
