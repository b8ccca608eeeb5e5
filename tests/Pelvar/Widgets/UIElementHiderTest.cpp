// The element hider: an s x s square, clicks inside its 2-point border
// toggle the target in and out of the layout (and write the state out),
// border clicks and DoOpen with the current state do nothing at all, and a
// hider without a target does nothing.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"

#include "PFontEngine.h"
#include "UIColorManager.h"
#include "UIElementHider.h"

#include <gtest/gtest.h>

namespace
{

// Places a hider above its target and a marker in a headless window, clicks the hider directly and
// watches the results. A click shows in the hider's open state, in the int it was given to write
// to and in the target's hidden counter. The marker's position shows it only after the layout is
// calculated again, so tests call LayOut before comparing frames. That int starts at -1, which
// neither open (1) nor closed (0) writes, so a state that was never written can be told apart.
class HiderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        UIColorManager::Acquire(nullptr, nullptr);
    }
    void TearDown() override
    {
        // Released in the reverse order of SetUp.
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
    }
};

// A window with a vertical root: the hider, then its target, then a marker.
struct HiderWindow
{
    explicit HiderWindow(bool open)
    {
        root = new UIElement(VERTICAL, "root", 1, 0);
        target = new windowtest::Paint(PRect(0, 0, 50, 40), 0xFF00FF00, "target", nullptr);
        // Equal minimum and maximum pin the target at 40 points high, the distance the marker is
        // expected to move.
        target->SetSizeLimits(50, 50, 40, 40);
        marker = new windowtest::Paint(PRect(0, 0, 50, 10), 0xFFFF0000, "marker", nullptr);
        marker->SetSizeLimits(50, 50, 10, 10);
        // The hider gets the address of a member, so a HiderWindow must stay where it was built.
        hider = new UIElementHider(target, open, &state, nullptr);
        if (!open)
            target->Hide();
        root->AddElement(hider);
        root->AddElement(target);
        // Last in the vertical root, so it moves up when the target above it leaves the layout.
        root->AddElement(marker);
        w.window->SetRootElement(root, false, true, false);
        LayOut();
    }
    void LayOut()
    {
        // The layout is calculated under the window's lock, which is given back before drawing.
        ASSERT_TRUE(w.window->LockViewHierarchy());
        root->CalculateLayout(200, 200);
        w.window->UnlockViewHierarchy();
        w.Draw();
    }
    void ClickAt(float dx, float dy)
    {
        // The offsets count from the hider's top left corner. The press goes straight to the
        // hider, without the window choosing an element.
        const PRect f = hider->Frame();
        hider->MouseDown(PPoint(f.left + dx, f.top + dy), 1, 1, 0);
    }

    windowtest::HeadlessWindow w{200, 200};
    UIElement* root;
    windowtest::Paint* target;
    windowtest::Paint* marker;
    UIElementHider* hider;
    int state = -1;
};

TEST_F(HiderTest, IsASquareOfTheStringHeight)
{
    HiderWindow h(true);
    const float s = PFontEngine::Default()->GetStandardStringHeight();
    // Keeps the test points inside: with a side of 9, the area within the 2-point border runs from
    // 2 to 7, which holds both (3, 3) and the centre.
    ASSERT_GT(s, 8.0f);
    EXPECT_EQ(h.hider->Frame().Width(), s);
    EXPECT_EQ(h.hider->Frame().Height(), s);
    EXPECT_NE(h.target->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN, 0u);
    EXPECT_EQ(h.hider->Flags() & (UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW),
              UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW);
}

TEST_F(HiderTest, ClicksInsideToggleAndTheTargetLeavesTheLayout)
{
    HiderWindow h(true);
    const float openTop = h.marker->Frame().top;
    h.ClickAt(h.hider->Frame().Width() / 2, h.hider->Frame().Height() / 2);
    EXPECT_FALSE(h.hider->IsOpen());
    EXPECT_EQ(h.state, 0);
    EXPECT_TRUE(h.target->HiddenCounter() > 0);
    h.LayOut();
    // Allows one point of slack on the 40.
    EXPECT_LT(h.marker->Frame().top, openTop - 39); // the target's 40 points are gone
    h.ClickAt(3, 3);
    EXPECT_TRUE(h.hider->IsOpen());
    EXPECT_EQ(h.state, 1);
    EXPECT_FALSE(h.target->HiddenCounter() > 0);
    h.LayOut();
    EXPECT_EQ(h.marker->Frame().top, openTop);
}

TEST_F(HiderTest, BorderClicksAndTheCurrentStateDoNothing)
{
    HiderWindow h(true);
    const PRect f = h.hider->Frame();
    // The corner, then left, top, right and bottom. Width - 2 is the exact limit on the right:
    // with a side of 20, x = 18 already counts as border.
    for (PPoint p : {PPoint(0, 0), PPoint(1.9f, f.Height() / 2), PPoint(f.Width() / 2, 1),
                     PPoint(f.Width() - 2, f.Height() / 2), PPoint(f.Width() / 2, f.Height() - 1)})
    {
        h.ClickAt(p.x, p.y);
        EXPECT_TRUE(h.hider->IsOpen()) << p.x << "," << p.y;
    }
    EXPECT_EQ(h.state, -1);
    ASSERT_TRUE(h.w.window->LockViewHierarchy());
    // Shows that the clicks asked for no repaint, and gives DoOpen a clean start for the next
    // check.
    EXPECT_FALSE(h.w.window->DirtyRect().IsValidAndNotEmpty());
    h.hider->DoOpen(true);
    EXPECT_FALSE(h.w.window->DirtyRect().IsValidAndNotEmpty()); // not even a repaint
    h.w.window->UnlockViewHierarchy();
    EXPECT_EQ(h.state, -1);

    // SetTarget changes nothing on screen either.
    h.hider->SetTarget(h.marker, false, nullptr);
    EXPECT_FALSE(h.marker->HiddenCounter() > 0);
    EXPECT_NE(h.marker->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN, 0u);
}

TEST_F(HiderTest, WithoutATargetNothingHappens)
{
    windowtest::HeadlessWindow w(100, 100);
    auto* root = new UIElement(VERTICAL, "root", 1, 0);
    int state = -1;
    auto* hider = new UIElementHider(nullptr, false, &state, nullptr);
    root->AddElement(hider);
    w.window->SetRootElement(root, false, true, false);
    // No layout runs here, so the frame is set by hand; (10, 10) is then its centre, well inside
    // the border.
    hider->SetFrame(PRect(0, 0, 20, 20));
    hider->MouseDown(PPoint(10, 10), 1, 1, 0);
    hider->DoOpen(true);
    EXPECT_FALSE(hider->IsOpen());
    EXPECT_EQ(state, -1);
    // Drawing has to work without a target too.
    w.Draw();
}

} // namespace
