// The resize bar: thickness and preferred size, drags over the scripted
// pointer (clamps in order, fixed sizes and callbacks, no sibling), cursor
// and hover rules, colours.
#include "../Windows/WindowTestSupport.h"

#include "PColorSpace.h"
#include "UIColorManager.h"
#include "UIResizeBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// Times are given in milliseconds after the start and turned into microseconds: At(5, ...) happens
// at 1005000. The base must equal the start of the virtual clock set in BarWindow.
UIPointerEvent At(int64_t ms, float x, float y, unsigned buttons, int kind)
{
    return UIPointerEvent{1000000 + ms * 1000, PPoint(x, y), buttons, kind};
}

// A headless window whose root holds [before, bar, after] in a row (or a
// column), laid out to 400 x 100 (100 x 400), no spacing.
struct BarWindow : windowtest::HeadlessWindow
{
    BarWindow(ResizeBarFlags flags, bool vertical = false)
        : windowtest::HeadlessWindow(vertical ? 100 : 400, vertical ? 400 : 100)
    {
        // The same start that At() adds to its times, so the scripted events lie just ahead of the
        // clock.
        backend->UseVirtualClock(1000000);
        root = new UIElement(vertical ? VERTICAL : HORIZONTAL, "root", 1, 0);
        // Without spacing, 400 less the bar's 4 leaves 396, which the two equal siblings share as
        // 198 each. The expected sizes below build on that.
        root->SetMinimumViewDistance(0);
        before = new UIElement(UI_FLAGS_NONE, 20, 64000, 20, 64000, 1, 0);
        bar = new ResizeBar(flags);
        after = new UIElement(UI_FLAGS_NONE, 20, 64000, 20, 64000, 1, 0);
        // The order of adding makes these the bar's previous and next sibling.
        root->AddElement(before);
        root->AddElement(bar);
        root->AddElement(after);
        window->SetRootElement(root, false, true, false);
        Layout();
    }

    // A method of its own because the ASSERT macros return from the function and cannot be used in
    // a constructor. A failure here ends only Layout(), not the calling test.
    void Layout()
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        root->CalculateLayout(window->Bounds().Width(), window->Bounds().Height());
        window->UnlockViewHierarchy();
    }

    // Presses on the bar's centre and drags by (dx, dy) in two steps.
    void Drag(float dx, float dy)
    {
        // Two units in from the corner is the middle of the 4 thick bar, but near its start along
        // its length.
        const PPoint p = bar->Frame().LeftTop() + PPoint(2, 2);
        backend->SetMouse(p, p, 1);
        // The whole gesture is queued before the press, because MouseDown follows the pointer
        // until the release and returns only then. The release repeats the last position with no
        // button held.
        backend->ScriptPointer(
            {At(5, p.x + dx / 2, p.y + dy / 2, 1, UIWindowBase::kTrackingLeftDrag),
             At(10, p.x + dx, p.y + dy, 1, UIWindowBase::kTrackingLeftDrag),
             At(20, p.x + dx, p.y + dy, 0, UIWindowBase::kTrackingLeftUp)});
        bar->MouseDown(p, 1, 1, 0);
    }

    UIElement* root;
    UIElement* before;
    ResizeBar* bar;
    UIElement* after;
};

} // namespace

TEST(ResizeBar, ThicknessAndPreferredSize)
{
    const struct
    {
        // The expected values match a quarter of the unit, halves rounded up, and at least 4: 17.9
        // gives 4.475 and so 4, 18 gives 4.5 and so 5. Zero, negative and NaN units end at the
        // minimum.
        float unit, thickness;
    } units[] = {{12, 4},    {0, 4},  {-30, 4},
                 {17.9f, 4}, {18, 5}, {22, 6},
                 {24, 6},    {26, 7}, {std::numeric_limits<float>::quiet_NaN(), 4}};
    for (const auto& u : units)
    {
        SCOPED_TRACE(u.unit);
        EXPECT_EQ(ResizeBar::ThicknessForUnit(u.unit), u.thickness);
    }

    ResizeBar vertical(RESIZE_BAR_VERTICAL);
    EXPECT_EQ(vertical.Flags(), 0x400004Au);
    const float t = vertical.Thickness();
    // Compared with the current unit instead of a fixed number, so the test does not depend on how
    // large that unit is.
    EXPECT_EQ(t, ResizeBar::ThicknessForUnit(UIElement::Unit(1)));
    vertical.CalculatePreferredSize();
    float minW, maxW, minH, maxH, prefW, prefH;
    vertical.GetSizeLimits(&minW, &maxW, &minH, &maxH);
    vertical.GetPreferredSize(&prefW, &prefH);
    // PRect serves only to compare four numbers at once. A vertical bar sits in a column, so its
    // height is fixed to the thickness and its width is free.
    EXPECT_EQ(PRect(minW, maxW, minH, maxH), PRect(1, 64000, t, t));
    EXPECT_EQ(prefW, 100);
    EXPECT_EQ(prefH, t);

    ResizeBar horizontal(RESIZE_BAR_HORIZONTAL);
    horizontal.CalculatePreferredSize();
    horizontal.GetSizeLimits(&minW, &maxW, &minH, &maxH);
    horizontal.GetPreferredSize(&prefW, &prefH);
    EXPECT_EQ(PRect(minW, maxW, minH, maxH), PRect(t, t, 1, 64000));
    EXPECT_EQ(prefW, t);
    EXPECT_EQ(prefH, 100);

    // Without a direction nothing is computed.
    ResizeBar none(0);
    // Arbitrary values that must survive the calculation.
    none.SetPreferredSize(33, 44);
    none.CalculatePreferredSize();
    none.GetPreferredSize(&prefW, &prefH);
    EXPECT_EQ(prefW, 33);
    EXPECT_EQ(prefH, 44);
}

TEST(ResizeBar, DragsMoveTheBorderWithinTheLimits)
{
    struct Case
    {
        const char* what;
        ResizeBarFlags flags;
        // Declared limits set after the layout (-1 keeps).
        float beforeMin, beforeMax, afterMin, afterMax;
        float drag;
        // The two sizes add up to 396 in each case, since whatever one sibling gains the other
        // loses. A previous maximum of 210 therefore leaves 186.
        float beforeSize, afterSize;
    };
    // Laid out: before 198, bar 4, after 198.
    const Case cases[] = {
        {"free drag", 0, -1, -1, -1, -1, 30, 228, 168},
        {"backwards", 0, -1, -1, -1, -1, -50, 148, 248},
        {"stops at the previous maximum", 0, -1, 210, -1, -1, 30, 210, 186},
        {"stops at the previous minimum", 0, 180, -1, -1, -1, -50, 180, 216},
        {"stops at the next minimum", 0, -1, -1, 190, -1, 30, 206, 190},
        {"stops at the next maximum", 0, -1, -1, -1, 220, -50, 176, 220},
        // Both minimums cannot hold: the next sibling's wins.
        {"contradiction", 0, 210, -1, 200, -1, 30, 196, 200},
    };
    for (const Case& c : cases)
    {
        for (bool vertical : {false, true})
        {
            SCOPED_TRACE(std::string(c.what) + (vertical ? " vertical" : " horizontal"));
            BarWindow w(c.flags | (vertical ? RESIZE_BAR_VERTICAL : RESIZE_BAR_HORIZONTAL),
                        vertical);
            // Measures along the direction of the drag, so the same numbers serve both
            // orientations.
            auto length = [&](UIElement* e)
            { return vertical ? e->Frame().Height() : e->Frame().Width(); };
            ASSERT_EQ(length(w.before), 198);
            ASSERT_EQ(length(w.bar), 4);
            if (vertical)
            {
                // Set without a new layout, so the drag still starts from 198 on both sides and
                // the limits act only during the drag.
                w.before->SetSizeLimits(-1, -1, c.beforeMin, c.beforeMax);
                w.after->SetSizeLimits(-1, -1, c.afterMin, c.afterMax);
            }
            else
            {
                w.before->SetSizeLimits(c.beforeMin, c.beforeMax, -1, -1);
                w.after->SetSizeLimits(c.afterMin, c.afterMax, -1, -1);
            }
            w.Drag(vertical ? 0 : c.drag, vertical ? c.drag : 0);

            EXPECT_EQ(length(w.before), c.beforeSize);
            EXPECT_EQ(length(w.after), c.afterSize);
            float prefW, prefH;
            // The drag also writes the new size as the preferred size, not only into the frame.
            w.before->GetPreferredSize(&prefW, &prefH);
            EXPECT_EQ(vertical ? prefH : prefW, c.beforeSize);
            // The bar follows the border; the far edge of the next stays.
            const PRect bar = w.bar->Frame();
            const PRect after = w.after->Frame();
            EXPECT_EQ(vertical ? bar.top : bar.left, c.beforeSize);
            EXPECT_EQ(vertical ? bar.Height() : bar.Width(), 4);
            EXPECT_EQ(vertical ? after.bottom : after.right, 400);
            EXPECT_FALSE(w.bar->IsDragging());
            // All three scripted events were used up, so the tracking ended at the release.
            EXPECT_EQ(w.backend->CountPendingPointerEvents(), 0);
        }
    }
}

TEST(ResizeBar, FixedSizesAndCallbacks)
{
    struct Case
    {
        const char* what;
        ResizeBarFlags flags;
        bool beforeFixed, afterFixed;
    };
    const Case cases[] = {
        {"no flags: the next layout undoes the drag", 0, false, false},
        {"0x8 fixes the previous", RESIZE_BAR_KEEP_PREVIOUS_SIZE, true, false},
        {"0x4 fixes the next", RESIZE_BAR_KEEP_NEXT_SIZE, false, true},
        {"both", RESIZE_BAR_KEEP_PREVIOUS_SIZE | RESIZE_BAR_KEEP_NEXT_SIZE, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BarWindow w(RESIZE_BAR_HORIZONTAL | c.flags);
        // Gives both siblings an existing rule, to show that fixing a size updates it to the
        // dragged value and that without the flag it stays at 198.
        w.before->AddLayoutRuleForceWidth(198);
        w.after->AddLayoutRuleForceWidth(198);
        std::vector<float> previousSizes, nextSizes;
        w.bar->on_previous_size = [&](float s) { previousSizes.push_back(s); };
        w.bar->on_next_size = [&](float s) { nextSizes.push_back(s); };
        w.Drag(40, 0);

        // Called at each drag step, only with their flag.
        const std::vector<float> none;
        // The drag goes in two halves: 198 + 20 = 218, then 238, and 178, then 158 on the other
        // side. The release at the same place adds no further call.
        const std::vector<float> grown{218, 238};
        const std::vector<float> shrunk{178, 158};
        EXPECT_EQ(previousSizes, c.beforeFixed ? grown : none);
        EXPECT_EQ(nextSizes, c.afterFixed ? shrunk : none);
        float minW, maxW;
        UILayoutRule code;
        float operand;
        w.before->GetSizeLimits(&minW, &maxW, nullptr, nullptr);
        w.before->GetLayoutRule(0, &code, &operand);
        // A fixed size has equal minimum and maximum. Without the flag the limits from BarWindow
        // remain.
        EXPECT_EQ(minW, c.beforeFixed ? 238 : 20);
        EXPECT_EQ(maxW, c.beforeFixed ? 238 : 64000);
        EXPECT_EQ(operand, c.beforeFixed ? 238 : 198);
        w.after->GetSizeLimits(&minW, &maxW, nullptr, nullptr);
        w.after->GetLayoutRule(0, &code, &operand);
        EXPECT_EQ(minW, c.afterFixed ? 158 : 20);
        EXPECT_EQ(maxW, c.afterFixed ? 158 : 64000);
        EXPECT_EQ(operand, c.afterFixed ? 158 : 198);

        // A full layout keeps what was fixed.
        w.Layout();
        if (c.beforeFixed || c.afterFixed)
        {
            // Fixing one side is enough: with 238 held, 400 - 4 - 238 = 158 remains for the other,
            // even though its own rule still says 198.
            EXPECT_EQ(w.before->Frame().Width(), 238);
            EXPECT_EQ(w.after->Frame().Width(), 158);
        }
        else
        {
            EXPECT_EQ(w.before->Frame().Width(), 198);
        }
    }
}

TEST(ResizeBar, WithoutSiblingOnEachSideNoDrag)
{
    for (bool first : {true, false})
    {
        SCOPED_TRACE(first ? "bar first" : "bar last");
        BarWindow w(RESIZE_BAR_HORIZONTAL);
        ASSERT_TRUE(w.window->LockViewHierarchy());
        UIElement* gone = first ? w.before : w.after;
        w.root->RemoveElement(gone, true);
        w.window->UnlockViewHierarchy();
        // Laid out again before the frames are noted, so that any difference afterwards comes from
        // the drag.
        w.Layout();
        UIElement* other = first ? w.after : w.before;
        const PRect frame = other->Frame();
        const PRect barFrame = w.bar->Frame();
        w.Drag(30, 0);
        EXPECT_EQ(other->Frame(), frame);
        EXPECT_EQ(w.bar->Frame(), barFrame);
        // The pointer was never tracked.
        EXPECT_EQ(w.backend->CountPendingPointerEvents(), 3);
        EXPECT_TRUE(w.backend->CursorHistory().empty());
    }
    // Detached: nothing either.
    ResizeBar loose(RESIZE_BAR_HORIZONTAL);
    // This bar has no parent and no window, so the press must return without looking for siblings.
    loose.MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_FALSE(loose.IsDragging());
}

TEST(ResizeBar, CursorAndHover)
{
    struct Case
    {
        const char* what;
        ResizeBarFlags flags;
        bool hoverOnEnter;
        // The cursors set so far at each stage: 1 for a horizontal bar, 2 for a vertical one, then
        // 0 once it is over. With 0x10 the list after the drag is the same as after leaving.
        std::vector<int32_t> afterEnter, afterExit, afterDrag;
    };
    const Case cases[] = {
        {"no hover flags", RESIZE_BAR_HORIZONTAL, false, {}, {}, {1, 0}},
        {"0x20: highlight, cursor only while dragging",
         RESIZE_BAR_HORIZONTAL | RESIZE_BAR_HIGHLIGHT_ON_HOVER,
         true,
         {},
         {},
         {1, 0}},
        {"0x10: cursor on hover, no highlight",
         RESIZE_BAR_HORIZONTAL | RESIZE_BAR_CURSOR_ON_HOVER,
         false,
         {1},
         {1, 0},
         {1, 0}},
        {"0x10 | 0x20, vertical",
         RESIZE_BAR_VERTICAL | RESIZE_BAR_CURSOR_ON_HOVER | RESIZE_BAR_HIGHLIGHT_ON_HOVER,
         true,
         {2},
         {2, 0},
         {2, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BarWindow w(c.flags, (c.flags & RESIZE_BAR_VERTICAL) != 0);
        w.bar->MouseMoved(PPoint(0, 0), UI_TRANSIT_ENTERED, nullptr);
        EXPECT_EQ(w.bar->IsHovered(), c.hoverOnEnter);
        EXPECT_EQ(w.backend->CursorHistory(), c.afterEnter);
        // Moving inside changes nothing; only entering and leaving switch the hover state.
        w.bar->MouseMoved(PPoint(0, 0), UI_TRANSIT_INSIDE, nullptr);
        EXPECT_EQ(w.bar->IsHovered(), c.hoverOnEnter);
        w.bar->MouseMoved(PPoint(0, 0), UI_TRANSIT_EXITED, nullptr);
        EXPECT_FALSE(w.bar->IsHovered());
        EXPECT_EQ(w.backend->CursorHistory(), c.afterExit);
        // Diagonal, so that the one call moves a bar of either direction.
        w.Drag(10, 10);
        EXPECT_EQ(w.backend->CursorHistory(), c.afterDrag);
    }
}

TEST(ResizeBar, Colours)
{
    BarWindow w(RESIZE_BAR_HORIZONTAL | RESIZE_BAR_HIGHLIGHT_ON_HOVER);
    UIColorManager* colours = UIColorManager::Default();
    const uint32_t background = colours->GetRGBColor(0xF00000);
    const uint32_t selection = colours->GetRGBColor(0xF10000);
    // Redraws on each call, so a change of state is seen at once. The sample lies 1 in from the
    // left and 5 down, inside the 4 wide bar.
    auto pixelOfBar = [&]
    {
        w.window->Invalidate();
        w.Draw();
        PBufferWindow* bitmap = w.window->BufferWindow();
        const PRect f = w.bar->Frame();
        return reinterpret_cast<const uint32_t*>(
            bitmap->pixels)[static_cast<int>(f.top + 5) * bitmap->width +
                            static_cast<int>(f.left + 1)];
    };
    // The bar is drawn as a thin white layer over the window background; the result is compared as
    // an opaque pixel.
    EXPECT_EQ(pixelOfBar(), OverlayColor(background, 0x20FFFFFFu) | 0xFF000000u);
    w.bar->MouseMoved(PPoint(0, 0), UI_TRANSIT_ENTERED, nullptr);
    // The selection colour's own alpha is replaced by 0x80, so the hover colour is about half
    // selection and half background.
    EXPECT_EQ(pixelOfBar(),
              OverlayColor(background, (selection & 0xFFFFFFu) | 0x80000000u) | 0xFF000000u);

    // While dragging: the selection colour.
    uint32_t during = 0;
    // The callback is the way to look at the bar in the middle of a drag, and it is called only
    // with the flag that keeps the previous size.
    BarWindow fixed(RESIZE_BAR_HORIZONTAL | RESIZE_BAR_KEEP_PREVIOUS_SIZE);
    fixed.bar->on_previous_size = [&](float)
    {
        fixed.window->Invalidate();
        fixed.Draw();
        PBufferWindow* bitmap = fixed.window->BufferWindow();
        // x = 200 lies within the bar, which spans 198 to 202 and does not move in a drag of (0,
        // 0).
        during = reinterpret_cast<const uint32_t*>(bitmap->pixels)[50 * bitmap->width + 200];
    };
    fixed.Drag(0, 0);
    // The plain selection colour, without mixing in the background. Had the callback not run, the
    // value would still be 0.
    EXPECT_EQ(during, selection | 0xFF000000u);
}
