// The scrollbar: width from the theme, knob geometry in data and frame mode,
// the per-frame wheel step, trackpad scrolling, the preferred size, the
// mouse on arrows, knob, track and zoom handles (headless window with a
// virtual clock and a scripted pointer), and pixels against an independent
// Python reference.
#include "UIScrollbar.h"
#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "ScrollTestSupport.h"
#include "TestSupport.h"
#include "UIColorManager.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <unistd.h>

using scrolltest::ClockWindow;
using scrolltest::Content;

namespace
{

constexpr int kDrag = UIWindowBase::kTrackingLeftDrag;
constexpr int kUp = UIWindowBase::kTrackingLeftUp;

// Expectations in here report this function's line, so callers that loop over cases set a
// SCOPED_TRACE to tell which case failed.
void ExpectRect(PRect r, float l, float t, float rr, float b)
{
    EXPECT_FLOAT_EQ(r.left, l);
    EXPECT_FLOAT_EQ(r.top, t);
    EXPECT_FLOAT_EQ(r.right, rr);
    EXPECT_FLOAT_EQ(r.bottom, b);
}

// Draws the bar once so that its arrow boxes exist.
void DrawOnce(UIScrollbar* bar)
{
    // The bitmap only has to be larger than the bars drawn into it; its pixels are thrown away.
    // What stays is the geometry that drawing leaves in the bar.
    PBufferWindow bitmap(PRect(0, 0, 600, 600), 4);
    bar->Render(&bitmap);
}

// The theme numbers live in the shared UIColorManager::Default(), and some tests overwrite them.
// The theme is therefore prepared before a test and again after it, so that a changed width or
// bevel strength can't reach the next test. The smooth scrolling settings are reset beforehand for
// the same reason.
class UIScrollbarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scrolltest::PrepareTheme();
        ResetSmoothScrollingSettings();
    }
    void TearDown() override { scrolltest::PrepareTheme(); }
};

// A vertical bar of 14 x 214 beside a content 250 high.
struct VerticalSetup
{
    // The order of steps matters: the position is set first, the move that this records is
    // dropped, and the bar is drawn last so that its knob reflects the final position. Tests can
    // then count moves from zero.
    explicit VerticalSetup(PRect data, float position = 0, float barLength = 214)
        : content(PRect(100, 0, 200, 250), data),
          bar(PRect(0, 0, 14, barLength), "v", 1, &content, 0, 16)
    {
        content.SetDataPosition(PPoint(0, position), true);
        content.moves.clear();
        DrawOnce(&bar);
    }
    // The content must stay declared before the bar: the bar is built with a pointer to it and is
    // destroyed first, so the pointer never outlives its target.
    Content content;
    UIScrollbar bar;
};

// Collects what the bar reports through its zoom hook. Without an owner function the calls are
// only recorded and the content keeps its data rectangle, which lets a test look at the reported
// numbers alone.
struct ZoomRecord
{
    struct Call
    {
        float extent;
        float position;
        UIScrollbarAdjustMode mode;
    };
    std::vector<Call> calls;
    // Called by the hook to act as the owner would.
    std::function<void(const Call&)> owner;
};

void RecordZoom(float extent, float position, void* user, UIScrollbarAdjustMode mode)
{
    // The user pointer must be the ZoomRecord that was registered together with this hook; the
    // cast checks nothing.
    auto* record = static_cast<ZoomRecord*>(user);
    record->calls.push_back({extent, position, mode});
    // The call is stored before the owner runs, and the owner gets a reference into the vector. An
    // owner that caused another zoom call could make that reference stale through the vector's
    // growth.
    if (record->owner)
        record->owner(record->calls.back());
}

} // namespace

// ---- Width, knob, auto-hide test ----

TEST_F(UIScrollbarTest, WidthComesFromTheThemeNumber)
{
    struct Case
    {
        uint32_t number;
        float width;
    };
    // 0 selects 14, and 2 to 60 are taken as they are. 1 and numbers above 60 fall back to 16, so
    // the cases sit on both sides of the limits 2 and 60.
    const Case cases[] = {{0, 14}, {1, 16}, {2, 2}, {20, 20}, {60, 60}, {61, 16}, {0xFFFFFFFF, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.number);
        // The number is set before the bar is built. The bar's own frame of 10 x 10 plays no part
        // in the expected width.
        UIColorManager::Default()->SetRGBColor(0x84FFFF, c.number);
        UIScrollbar bar(PRect(0, 0, 10, 10), "bar", 1, nullptr, 0, 16);
        EXPECT_FLOAT_EQ(bar.Width(), c.width);
        EXPECT_FLOAT_EQ(bar.ScrollbarWidth(), c.width);
    }
    UIScrollbar bar(PRect(0, 0, 10, 10), "bar", 0, nullptr, 0, 16);
    EXPECT_EQ(bar.Flags(), 0x800004Au);
    EXPECT_EQ(bar.Behaviour(), 1);
    unsigned p1, p2, p3;
    // The pauses are in microseconds. They match the rhythm of the hold tests below: 50 ms between
    // arrow steps, 100 ms between later pages and 200 ms before the second page.
    bar.GetPause(&p1, &p2, &p3);
    EXPECT_EQ(p1, 50000u);
    EXPECT_EQ(p2, 100000u);
    EXPECT_EQ(p3, 200000u);
    float s1, s2, s3;
    // The two calls together show that a null pointer skips that output and leaves the others
    // working.
    bar.GetStep(&s1, nullptr, &s3);
    bar.GetStep(nullptr, &s2, nullptr);
    EXPECT_FLOAT_EQ(s1, 0.1f);
    EXPECT_FLOAT_EQ(s2, 0.1f);
    EXPECT_FLOAT_EQ(s3, 0.0f);
    // There is no stored rectangle until a double click on a zoom knob saves one, so an invalid
    // rectangle stands for "nothing to restore".
    EXPECT_FALSE(bar.StoredDataRectangle().IsValid());
}

TEST_F(UIScrollbarTest, BevelAlphaIsClampedToOpaque)
{
    // One unit of strength is worth 25 of alpha: 2 gives 50, 10 gives 250, and 11 would give 275
    // and is held at 255. The last two have the top bit set, so arithmetic that took them as
    // signed would see negative numbers and miss the upper limit.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0}, {2, 50}, {10, 250}, {11, 255}, {200, 255}, {0x80000000u, 255}, {0xFFFFFFFFu, 255}};
    for (const auto& [strength, alpha] : cases)
    {
        SCOPED_TRACE(strength);
        EXPECT_EQ(UIScrollbar::BevelAlpha(strength), alpha);
    }
}

TEST_F(UIScrollbarTest, KnobPositionAndSizeInDataMode)
{
    struct Case
    {
        const char* what;
        PRect data;
        float position;
        float knobPosition, knobSize;
        float start, end;
        bool hidden;
    };
    // Size is visible length over data length, and position is the distance from the data's start
    // over what can be scrolled: 375 / (1000 - 250) = 0.5. With data from -500 to 500, position
    // -125 is also 375 from the start, hence the same knob. At the end the free 139.5 becomes 139,
    // so the knob stops at 199, one short of the arrow box at 200.
    const Case cases[] = {
        // 1000 long, 250 visible, at 375: track 186, length 46.5, offset
        // 69.75 rounds to 70, the length to 46.
        {"example", PRect(0, 0, 100, 1000), 375, 0.5f, 0.25f, 84, 130, false},
        {"at the end", PRect(0, 0, 100, 1000), 750, 1.0f, 0.25f, 153, 199, false},
        {"shorter than the view", PRect(0, 0, 100, 100), 0, 0.0f, 1.0f, 14, 200, true},
        {"extent 0 counts as all visible", PRect(0, 0, 100, 0), 0, 0.0f, 1.0f, 14, 200, true},
        {"no data at all", PRect(0, 0, -1, -1), 0, 0.0f, 1.0f, 14, 200, true},
        {"tiny share gives the bar width", PRect(0, 0, 100, 1000000), 0, 0.0f, 0.00025f, 14, 28,
         false},
        {"data starting below 0", PRect(0, -500, 100, 500), -125, 0.5f, 0.25f, 84, 130, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VerticalSetup s(c.data, c.position);
        // Both outputs start at -1, which no case expects, so a value left unset would show up.
        float position = -1, size = -1;
        s.bar.CalculateKnobPosAndSize(position, size);
        EXPECT_FLOAT_EQ(position, c.knobPosition);
        EXPECT_FLOAT_EQ(size, c.knobSize);
        // The frame calculated now and the rectangle kept from the drawing have to agree, because
        // the mouse tests aim at the kept one.
        ExpectRect(s.bar.CalculateKnobFrame(), 0, c.start, 14, c.end);
        ExpectRect(s.bar.KnobRect(), 0, c.start, 14, c.end);
        EXPECT_EQ(s.bar.ShouldBeHidden(), c.hidden);
    }
}

TEST_F(UIScrollbarTest, KnobPositionAndSizeInFrameMode)
{
    // The content is as large as the data; its data rectangle is the window
    // onto it.
    struct Case
    {
        PRect visible;
        float knobPosition, knobSize;
        bool hidden;
    };
    // In frame mode the total comes from the content's frame: 250 of 1000 gives size 0.25, and a
    // window starting at 375 gives 375 / 750 = 0.5. A window of 2000 onto 1000 would give size 2
    // and is held at 1, which also hides the bar.
    const Case cases[] = {
        {PRect(0, 375, 100, 625), 0.5f, 0.25f, false},
        {PRect(0, 0, 100, 250), 0.0f, 0.25f, false},
        {PRect(0, 0, 100, 1000), 0.0f, 1.0f, true},
        {PRect(0, 0, 100, 2000), 0.0f, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        UIElement content(PRect(0, 0, 100, 1000), "c", 0, 1, 64000, 1, 64000, 1, 0);
        content.SetDataRectangleInternal(c.visible);
        UIScrollbar bar(PRect(0, 0, 14, 214), "v", 1, &content, 0, 16);
        // Nothing is drawn in this test: the knob's position and size come from the target alone,
        // unlike the knob rectangle, which needs the arrow boxes.
        bar.SetFrameMode(true);
        float position, size;
        bar.CalculateKnobPosAndSize(position, size);
        EXPECT_FLOAT_EQ(position, c.knobPosition);
        EXPECT_FLOAT_EQ(size, c.knobSize);
        EXPECT_EQ(bar.ShouldBeHidden(), c.hidden);
    }
    // A content frame of no height counts as all visible.
    UIElement flat(PRect(0, 0, 100, 0), "c", 0, 0, 64000, 0, 64000, 1, 0);
    // Height 0 on both sides would make the share 0 / 0, so this case has to be caught before the
    // division.
    flat.SetDataRectangleInternal(PRect(0, 0, 100, 0));
    UIScrollbar bar(PRect(0, 0, 14, 214), "v", 1, &flat, 0, 16);
    bar.SetFrameMode(true);
    EXPECT_TRUE(bar.ShouldBeHidden());
}

// ---- The per-frame step ----

TEST_F(UIScrollbarTest, PerFrameStepEndsAtTheEdgesAndCarriesTheRemainder)
{
    struct Case
    {
        const char* what;
        float position;
        float speed;
        float remainder;
        float barLength;
        bool goesOn;
        int moves;
        float newPosition;
        float newRemainder;
    };
    // A step adds speed and remainder and moves by the rounded sum. 2.6 moves 3 and leaves -0.4;
    // the next 2.6 - 0.4 = 2.2 moves 2 and leaves 0.2. Dropping the remainder would move 3 both
    // times and scroll too far.
    const Case cases[] = {
        {"reaching the start ends at once", 10, -50, 0, 214, false, 1, 0, 0},
        {"already at the start moves nothing", 0, -4, 0, 214, false, 0, 0, 0},
        // The end limit is the data's end minus the bar's own length (300),
        // not minus the visible 250.
        {"end limit is data end minus bar length", 690, 20, 0, 300, false, 1, 700, 0},
        {"rounds and keeps the remainder", 100, 2.6f, 0, 214, true, 1, 103, -0.4f},
        {"the remainder counts", 103, 2.6f, -0.4f, 214, true, 1, 105, 0.2f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VerticalSetup s(PRect(0, 0, 100, 1000), c.position, c.barLength);
        // The state is a reference into the bar, so writing speed and remainder here sets up the
        // step, and reading them after DoAnimation shows what the step left behind.
        SmoothScrollState& state = s.bar.SmoothScroll();
        state.speed = c.speed;
        state.remainder = c.remainder;
        // DoAnimation is called directly, without window or clock, so exactly one step runs. Its
        // result says whether the animation should stay alive.
        EXPECT_EQ(s.bar.DoAnimation(), c.goesOn);
        ASSERT_EQ(int(s.content.moves.size()), c.moves);
        EXPECT_FLOAT_EQ(s.content.DataPosition().y, c.newPosition);
        EXPECT_NEAR(state.remainder, c.newRemainder, 1e-4);
        // A step that ends the scrolling must also clear its state; leftover speed would join the
        // next wheel kick.
        if (!c.goesOn)
        {
            EXPECT_FLOAT_EQ(state.speed, 0.0f);
            EXPECT_TRUE(state.IsIdle());
        }
    }
}

TEST_F(UIScrollbarTest, PerFrameStepInFrameMode)
{
    struct Case
    {
        float position;
        float speed;
        bool goesOn;
        float newPosition;
    };
    // Content 1000 high showing 250: positions 0 to 750.
    const Case cases[] = {
        {10, -50, false, 0}, {0, -4, false, 0}, {740, 20, false, 750}, {100, 4, true, 104}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position);
        UIElement content(PRect(0, 0, 100, 1000), "c", 0, 1, 64000, 1, 64000, 1, 0);
        // The visible window is set before the position, since the range of valid positions, 0 to
        // 750, depends on its height.
        content.SetDataRectangleReverse(PRect(0, 0, 100, 250), 1, 1);
        content.SetDataPositionReverse(PPoint(0, c.position), true);
        UIScrollbar bar(PRect(0, 0, 14, 214), "v", 1, &content, 0, 16);
        bar.SetFrameMode(true);
        bar.SmoothScroll().speed = c.speed;
        EXPECT_EQ(bar.DoAnimation(), c.goesOn);
        EXPECT_FLOAT_EQ(content.DataPosition().y, c.newPosition);
    }
}

TEST_F(UIScrollbarTest, WheelScrollsThroughTheWindowsAnimation)
{
    ClockWindow w;
    UIElement* root = new UIElement(PRect(0, 0, 400, 300), "root", 0, 0, 64000, 0, 64000, 1, 0);
    Content* content = new Content(PRect(0, 0, 100, 250), PRect(0, 0, 100, 1000), &w);
    UIScrollbar* bar = new UIScrollbar(PRect(100, 0, 114, 214), "v", 1, content, 0, 16);
    UIScrollbar* second = new UIScrollbar(PRect(0, 0, 1, 1), "h", 0, nullptr, 0, 16);
    Content* follower = new Content(PRect(200, 0, 300, 250), PRect(0, 0, 100, 1000), &w);
    root->AddElement(content);
    root->AddElement(bar);
    root->AddElement(second);
    root->AddElement(follower);
    // The second target gets the same moves as the first. It isn't the bar's main target and never
    // receives a wheel event itself, so its position shows the forwarding.
    bar->SetTarget2(follower);
    w.SetRoot(root);

    // Toward the end: 4, 7.5, 11, ... one frame each.
    bar->MouseWheel(PPoint(0, 0), -1, 0);
    // The kick only registers an animation with the window; the content moves when the clock
    // ticks.
    EXPECT_EQ(w.window->CountAnimations(), 1);
    ASSERT_TRUE(w.Tick());
    ASSERT_TRUE(w.Tick());
    // 3.5 rounds to 4 (remainder -0.5), then 3 more: 6.5 rounds to 7.
    EXPECT_FLOAT_EQ(content->DataPosition().y, 7);
    EXPECT_FLOAT_EQ(follower->DataPosition().y, content->DataPosition().y);
    // Back toward the start with more speed than is left: the start ends it
    // at once.
    for (int i = 0; i < 5; i++)
    {
        // The clock moves 12 ms before each kick because a wheel step that follows sooner is
        // swallowed, as the held-arrow test shows. Without the gap the kicks would not add up.
        w.Advance(12000);
        bar->MouseWheel(PPoint(0, 0), 1, 0);
    }
    ASSERT_TRUE(w.Tick());
    EXPECT_FLOAT_EQ(content->DataPosition().y, 0.0f);
    // Reaching the start has to take the animation out of the window as well, not just stop the
    // movement.
    EXPECT_EQ(w.window->CountAnimations(), 0);
    EXPECT_TRUE(bar->SmoothScroll().IsIdle());
}

TEST_F(UIScrollbarTest, ABarWithoutTargetDoesNothing)
{
    ClockWindow w;
    UIElement* root = new UIElement(PRect(0, 0, 400, 300), "root", 0, 0, 64000, 0, 64000, 1, 0);
    UIScrollbar* bar = new UIScrollbar(PRect(0, 0, 14, 214), "v", 1, nullptr, 0, 16);
    root->AddElement(bar);
    w.SetRoot(root);
    PBufferWindow bitmap(PRect(0, 0, 20, 220), 4);
    bar->Render(&bitmap);
    // The bitmap is larger than the bar on both axes, so this also catches drawing outside the
    // bar's frame.
    for (int y = 0; y < 220; y++)
        for (int x = 0; x < 20; x++)
            ASSERT_EQ(bitmap.GetPixel(x, y), 0u);
    bar->MouseWheel(PPoint(0, 0), 1, 0);
    bar->Trackpad(PPoint(0, 0), 0, 5, 0);
    // The pointer reports no button, so a press that did start tracking would end at once instead
    // of waiting for a release that is never scripted.
    w.backend->SetMouse(PPoint(5, 100), PPoint(5, 100), 0);
    bar->MouseDown(PPoint(5, 100), 1, 1, 0);
    bar->MouseDown(PPoint(5, 5), 1, 2, 0);
    EXPECT_EQ(w.window->CountAnimations(), 0);
    // With no target the step has to end the animation by returning false; true would keep an idle
    // animation in the window.
    EXPECT_FALSE(bar->DoAnimation());
    EXPECT_TRUE(bar->ShouldBeHidden());
}

// ---- Trackpad ----

TEST_F(UIScrollbarTest, TrackpadMovesAtOnceAlongItsOwnAxisOnly)
{
    struct Case
    {
        const char* what;
        int orientation;
        float dx, dy;
        float x, y;
    };
    // Content 100 x 250 showing data 400 x 1000 from (50, 100).
    const Case cases[] = {
        {"vertical ignores dy 0", 1, 30, 0, 50, 100},
        {"vertical moves by dy", 1, 30, 20.5f, 50, 120.5f},
        {"vertical stops at the start", 1, 0, -500, 50, 0},
        {"vertical stops at the data end minus the view", 1, 0, 5000, 50, 750},
        {"horizontal ignores dx 0", 0, 0, 30, 50, 100},
        {"horizontal moves by dx", 0, -20, 30, 30, 100},
        {"horizontal stops at the end", 0, 900, 0, 300, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClockWindow w;
        UIElement* root = new UIElement(PRect(0, 0, 400, 300), "root", 0, 0, 64000, 0, 64000, 1, 0);
        Content* content = new Content(PRect(0, 0, 100, 250), PRect(0, 0, 400, 1000), &w);
        UIScrollbar* bar =
            new UIScrollbar(PRect(100, 0, 114, 214), "bar", c.orientation, content, 0, 16);
        root->AddElement(content);
        root->AddElement(bar);
        w.SetRoot(root);
        // Starting at (50, 100), away from both edges, makes a move on the wrong axis visible.
        content->SetDataPosition(PPoint(50, 100), true);
        bar->Trackpad(PPoint(0, 0), c.dx, c.dy, 0);
        // The exact position is read because trackpad steps keep fractions: 100 + 20.5 must stay
        // 120.5.
        const PPoint p = content->DataPositionExact();
        EXPECT_FLOAT_EQ(p.x, c.x);
        EXPECT_FLOAT_EQ(p.y, c.y);
        // Trackpad movement is applied inside the call, so it must leave no animation that would
        // go on scrolling afterwards.
        EXPECT_EQ(w.window->CountAnimations(), 0);
    }
}

TEST_F(UIScrollbarTest, TrackpadInFrameMode)
{
    UIElement content(PRect(0, 0, 100, 1000), "c", 0, 1, 64000, 1, 64000, 1, 0);
    content.SetDataRectangleReverse(PRect(0, 0, 100, 250), 1, 1);
    UIScrollbar bar(PRect(0, 0, 14, 214), "v", 1, &content, 0, 16);
    bar.SetFrameMode(true);
    // The three calls build on each other: 5000 is held at 750, -100 gives 650, and -5000 is held
    // at 0. The excess of the first call isn't saved up, or the second would not move.
    bar.Trackpad(PPoint(0, 0), 0, 5000, 0);
    EXPECT_FLOAT_EQ(content.DataPosition().y, 750);
    bar.Trackpad(PPoint(0, 0), 0, -100, 0);
    EXPECT_FLOAT_EQ(content.DataPosition().y, 650);
    bar.Trackpad(PPoint(0, 0), 0, -5000, 0);
    EXPECT_FLOAT_EQ(content.DataPosition().y, 0);
}

// ---- Preferred size ----

TEST_F(UIScrollbarTest, PreferredSizeFollowsTheTargetAndTheAdjustFlags)
{
    UIElement target(PRect(0, 0, 300, 200), "t", 0, 10, 700, 10, 500, 1, 0);
    const UIFlags all = UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT |
                        UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT;
    struct Case
    {
        int orientation;
        bool withTarget;
        UIFlags flags;
        float prefW, prefH, minW, maxW, minH, maxH;
    };
    // Along its length the bar takes the target's size and maximum, or 64 and 64000 without a
    // target. Across, it is fixed at its width of 14. The minimum length is 3 x 14 = 42, room for
    // two arrow boxes and the smallest knob, and the target's own minimum of 10 is not used.
    const Case cases[] = {
        {0, true, all, 300, 14, 42, 700, 14, 14},
        {1, true, all, 14, 200, 14, 14, 42, 500},
        {0, false, all, 64, 14, 42, 64000, 14, 14},
        {1, false, all, 14, 64, 14, 14, 42, 64000},
        // Without the flags only the preferred size changes.
        {0, true, 0, 300, 14, 1, 64000, 1, 64000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.orientation << " " << c.withTarget << " " << c.flags);
        UIScrollbar bar(PRect(0, 0, 10, 10), "bar", c.orientation, c.withTarget ? &target : nullptr,
                        0, 16);
        // The flags are added to those the constructor set; assigning c.flags alone would drop the
        // bar's defaults.
        bar.SetFlags(bar.Flags() | c.flags);
        bar.CalculatePreferredSize();
        float prefW, prefH, minW, maxW, minH, maxH;
        bar.GetPreferredSize(&prefW, &prefH);
        bar.GetSizeLimits(&minW, &maxW, &minH, &maxH);
        EXPECT_FLOAT_EQ(prefW, c.prefW);
        EXPECT_FLOAT_EQ(prefH, c.prefH);
        EXPECT_FLOAT_EQ(minW, c.minW);
        EXPECT_FLOAT_EQ(maxW, c.maxW);
        EXPECT_FLOAT_EQ(minH, c.minH);
        EXPECT_FLOAT_EQ(maxH, c.maxH);
    }
}

// ---- Mouse ----

// A window with a content 100 x 250 over data 100 x 1000 and a vertical bar
// of 14 x 214 beside it, drawn once.
struct MouseSetup
{
    explicit MouseSetup(PRect data = PRect(0, 0, 100, 1000), float position = 0)
    {
        // The tree takes over the elements through AddElement and SetRoot, so this struct deletes
        // nothing. A test that detaches an element without deleting it has to delete it itself.
        root = new UIElement(PRect(0, 0, 400, 300), "root", 0, 0, 64000, 0, 64000, 1, 0);
        content = new Content(PRect(0, 0, 100, 250), data, &w);
        bar = new UIScrollbar(PRect(100, 0, 114, 214), "v", 1, content, 0, 16);
        root->AddElement(content);
        root->AddElement(bar);
        w.SetRoot(root);
        content->SetDataPosition(PPoint(0, position), true);
        // Clean draws the window, which gives the bar its arrow boxes and knob, and leaves no
        // dirty area. It comes after the position is set, so the knob matches the position; the
        // move recorded on the way is then dropped.
        w.Clean();
        content->moves.clear();
    }
    // The button goes down at p now and up after holdFor.
    void Hold(PPoint p, int64_t holdFor, unsigned buttons = 1)
    {
        // This has to run before MouseDown, which tracks the pointer until the release and returns
        // only then. The release is scripted ahead on the virtual clock, so the hold takes no real
        // time.
        w.backend->SetMouse(p, p, buttons);
        w.backend->ScriptPointer({{w.Now() + holdFor, p, 0, kUp}});
    }
    // A wheel step over the bar: its smooth scroll runs as the window's one
    // animation.
    void StartScrolling()
    {
        // An ASSERT in a helper only leaves the helper. Callers therefore wrap this in
        // ASSERT_NO_FATAL_FAILURE, which stops the test too.
        bar->MouseWheel(PPoint(0, 0), -1, 0);
        ASSERT_EQ(w.window->CountAnimations(), 1);
    }
    bool Dirty()
    {
        // The dirty rectangle is read under the view hierarchy lock and copied into a bool, so
        // that the lock can be released before returning.
        w.window->LockViewHierarchy();
        const bool dirty = w.window->DirtyRect().IsValid();
        w.window->UnlockViewHierarchy();
        return dirty;
    }

    ClockWindow w;
    UIElement* root;
    Content* content;
    UIScrollbar* bar;
};

TEST_F(UIScrollbarTest, DestroyingTheBarRemovesItsRunningAnimation)
{
    MouseSetup s;
    ASSERT_NO_FATAL_FAILURE(s.StartScrolling());
    ASSERT_EQ(s.root->RemoveElement(s.bar, true), 0);
    EXPECT_EQ(s.w.window->CountAnimations(), 0);
    // A tick after the bar went touches nothing of it (the sanitizer build
    // would catch a use after free).
    EXPECT_TRUE(s.w.Tick());
}

// A bar taken out of its window stops scrolling: its target may go first,
// and its owner may delete it later without the view lock.
TEST_F(UIScrollbarTest, DetachingTheBarStopsItsAnimation)
{
    MouseSetup s;
    ASSERT_NO_FATAL_FAILURE(s.StartScrolling());
    // The order here is the point of the test: the bar leaves the window, then its target is
    // deleted, and only then does the clock tick.
    ASSERT_EQ(s.root->RemoveElementButDontDelete(s.bar, true), 0);
    EXPECT_EQ(s.w.window->CountAnimations(), 0);
    EXPECT_TRUE(s.bar->SmoothScroll().IsIdle());
    ASSERT_EQ(s.root->RemoveElement(s.content, true), 0);
    // A step now would move the deleted target.
    EXPECT_TRUE(s.w.Tick());
    // The detached bar no longer belongs to the tree, so the test has to delete it.
    delete s.bar;
}

TEST_F(UIScrollbarTest, HeldArrowSendsAWheelStepEveryFiftyMilliseconds)
{
    MouseSetup s;
    const int64_t t0 = s.w.Now();
    const PPoint arrow(105, 205);
    // 170 ms lies between the steps at 150 and 200 ms, so the number of kicks doesn't depend on
    // which comes first at the same instant.
    s.Hold(arrow, 170000);
    s.bar->MouseDown(arrow, 1, 1, 0);
    // The press itself, then (the first step swallowed by the 12 ms rule)
    // steps at 50, 100 and 150 ms: four kicks toward the end.
    EXPECT_FLOAT_EQ(s.bar->SmoothScroll().speed, 16.0f);
    EXPECT_EQ(s.bar->SmoothScroll().lastWheelTime, uint64_t(t0 + 150000));
    EXPECT_FALSE(s.bar->IsSecondArrowPressed());
    EXPECT_EQ(s.w.window->CountAnimations(), 1);

    // The first arrow kicks toward the start.
    s.bar->SmoothScroll().ResetAndRemoveAnimation();
    s.w.Advance(100000);
    s.Hold(PPoint(105, 5), 60000);
    s.bar->MouseDown(PPoint(105, 5), 1, 1, 0);
    // A hold of 60 ms gives the press and one step at 50 ms: two kicks of -4.
    EXPECT_FLOAT_EQ(s.bar->SmoothScroll().speed, -8.0f);
}

TEST_F(UIScrollbarTest, DoubleClickOnAnArrowJumps)
{
    MouseSetup s(PRect(0, 0, 100, 1000), 375);
    s.w.backend->SetMouse(PPoint(105, 205), PPoint(105, 205), 0);
    s.bar->MouseDown(PPoint(105, 205), 1, 2, 0);
    EXPECT_FLOAT_EQ(s.content->DataPosition().y, 750);
    s.bar->MouseDown(PPoint(105, 5), 1, 2, 0);
    EXPECT_FLOAT_EQ(s.content->DataPosition().y, 0);
    // The jump sets the position directly and leaves no smooth scroll that could carry the content
    // on.
    EXPECT_EQ(s.w.window->CountAnimations(), 0);

    // Already at the start: nothing moves, nothing is repainted.
    s.w.Clean();
    s.content->moves.clear();
    s.bar->MouseDown(PPoint(105, 5), 1, 2, 0);
    EXPECT_TRUE(s.content->moves.empty());
    EXPECT_FALSE(s.Dirty());

    // Without behaviour 0x1 the second click is a press: a wheel kick.
    s.bar->SetBehaviour(0);
    s.bar->MouseDown(PPoint(105, 205), 1, 2, 0);
    EXPECT_TRUE(s.content->moves.empty());
    // The pointer still reports no button, so the press ends after its first kick and the speed is
    // a single 4.
    EXPECT_FLOAT_EQ(s.bar->SmoothScroll().speed, 4.0f);
}

TEST_F(UIScrollbarTest, KnobDragFollowsThePointerAndTheSecondaryButtonIsFine)
{
    // The knob is (100, 84, 114, 130); free length 214 - 28 - 46 = 140.
    struct Case
    {
        int buttons;
        float to;
        float position;
    };
    // Grabbed at 90 (6 below the knob's top): (118 - 6 - 14) / 140 = 0.7
    // of 750; with the secondary button the pointer counts 90 + 2.8.
    for (const Case c : {Case{1, 118, 525}, Case{2, 118, 390}, Case{1, 1000, 750}, Case{1, -50, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.buttons << " " << c.to);
        MouseSetup s(PRect(0, 0, 100, 1000), 375);
        ExpectRect(s.bar->KnobRect(), 100, 84, 114, 130);
        const int64_t t = s.w.Now();
        // The pointer reports button 1 in both modes; the button passed to MouseDown is what
        // selects the fine drag.
        s.w.backend->SetMouse(PPoint(107, 90), PPoint(107, 90), 1);
        s.w.backend->ScriptPointer(
            {{t + 10000, PPoint(107, c.to), 1, kDrag}, {t + 20000, PPoint(107, c.to), 0, kUp}});
        s.bar->MouseDown(PPoint(107, 90), c.buttons, 1, 0);
        EXPECT_FLOAT_EQ(s.content->DataPosition().y, c.position);
        // The drag flag must be down again once MouseDown returns, or the knob would keep its drag
        // colour.
        EXPECT_FALSE(s.bar->IsKnobDragged());
    }
}

TEST_F(UIScrollbarTest, AKnobFillingTheTrackCannotBeDragged)
{
    MouseSetup s(PRect(0, 0, 100, 100), 0);
    const int64_t t = s.w.Now();
    s.w.backend->SetMouse(PPoint(107, 90), PPoint(107, 90), 1);
    s.w.backend->ScriptPointer(
        {{t + 10000, PPoint(107, 150), 1, kDrag}, {t + 20000, PPoint(107, 150), 0, kUp}});
    s.bar->MouseDown(PPoint(107, 90), 1, 1, 0);
    EXPECT_TRUE(s.content->moves.empty());
    // Both scripted events are still waiting, which shows that MouseDown returned without
    // tracking. The free length is 0 here, so a drag would have had to divide by it.
    EXPECT_EQ(s.w.backend->CountPendingPointerEvents(), 2);
}

TEST_F(UIScrollbarTest, HeldClickInTheTrackPagesAtOnceThenAfter200ThenEvery100Ms)
{
    // 2000 long, 250 visible: the knob comes under the pointer at 100
    // after three pages, and the position stays there.
    MouseSetup s(PRect(0, 0, 100, 2000), 0);
    const int64_t t0 = s.w.Now();
    // With 250 of 2000 visible the knob is 23 long. At 750 its offset is 750 / 1750 x 162.75 =
    // 69.75, rounded to 70, so it covers 84 to 107 and includes the pointer at 100. The tick at
    // 400 ms then sends the position 750 again instead of another page.
    s.Hold(PPoint(107, 100), 450000);
    s.bar->MouseDown(PPoint(107, 100), 1, 1, 0);
    ASSERT_EQ(s.content->moves.size(), 4u);
    const int64_t times[] = {0, 200000, 300000, 400000};
    const float positions[] = {250, 500, 750, 750};
    for (int i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        // The time stamps come from the virtual clock, so they can be compared exactly.
        EXPECT_EQ(s.content->moves[i].time - t0, times[i]);
        EXPECT_FLOAT_EQ(s.content->moves[i].position.y, positions[i]);
    }

    // Above the knob, half a page with the secondary button.
    s.content->moves.clear();
    s.w.Advance(10000);
    // The hold ends after 10 ms, before the 200 ms pause runs out, so only the first page counts:
    // 750 - 250 / 2 = 625.
    s.Hold(PPoint(107, 20), 10000, 2);
    s.bar->MouseDown(PPoint(107, 20), 2, 1, 0);
    ASSERT_FALSE(s.content->moves.empty());
    EXPECT_FLOAT_EQ(s.content->moves[0].position.y, 625);
}

namespace
{

// A horizontal zoom bar of 300 x 14 under a content 300 wide showing data
// 1200 wide from 300: knob (82, 250, 150, 264).
struct ZoomSetup : MouseSetup
{
    // Knob arithmetic: the track is 300 - 28 = 272 and a quarter is visible, so the length is 68.
    // Position 300 of 900 is a third of the free 204, again 68, so the knob starts at 14 + 68 = 82
    // and ends at 150.
    ZoomSetup(float barLength = 300) : MouseSetup(PRect(0, 0, 100, 1000), 0)
    {
        // The vertical bar of the base class is deleted and the inherited pointer is set to the
        // new bar below, so the helpers of MouseSetup go on working.
        root->RemoveElement(bar, true);
        content->ResizeTo(300, 250, false);
        content->SetDataRectangle(PRect(0, 0, 1200, 250), 1, 1, false);
        content->SetDataPosition(PPoint(300, 0), true);
        bar = new UIScrollbar(PRect(0, 250, barLength, 264), "zoom", 0, content, 0, 16);
        bar->SetBehaviour(UIScrollbar::kZoomBar);
        bar->zoomHook = &RecordZoom;
        // The bar keeps a raw pointer to the record inside this setup, so a ZoomSetup must not be
        // copied or moved while its bar can still zoom.
        bar->zoomHookUser = &record;
        root->AddElement(bar);
        w.Clean();
        content->moves.clear();
    }
    void Drag(PPoint from, float toX, int buttons = 1)
    {
        // The release comes at the same place as the drag event, 10 ms later, so it adds no
        // movement of its own.
        const int64_t t = w.Now();
        w.backend->SetMouse(from, from, 1);
        w.backend->ScriptPointer(
            {{t + 10000, PPoint(toX, from.y), 1, kDrag}, {t + 20000, PPoint(toX, from.y), 0, kUp}});
        bar->MouseDown(from, buttons, 1, 0);
    }
    ZoomRecord record;
};

} // namespace

TEST_F(UIScrollbarTest, ZoomHandlesResizeTheKnobWithinItsLimits)
{
    struct Case
    {
        const char* what;
        float from, to;
        int buttons;
        float extent, position;
        UIScrollbarAdjustMode mode;
    };
    // Track 272; 300 visible. End zone 136..150, start zone 82..96.
    const Case cases[] = {
        {"end dragged right", 140, 160, 1, 927, 68.0f / 272, UI_SCROLLBAR_ADJUST_END},
        {"end stops at the minimum knob", 140, 50, 1, 5100, 68.0f / 272, UI_SCROLLBAR_ADJUST_END},
        {"end stops at the arrow box", 140, 400, 1, 400, 68.0f / 272, UI_SCROLLBAR_ADJUST_END},
        {"fine end drag", 140, 340, 2, 927, 68.0f / 272, UI_SCROLLBAR_ADJUST_END},
        {"start dragged left", 85, 30, 1, 663, 13.0f / 272, UI_SCROLLBAR_ADJUST_START},
        {"start stops at the arrow box", 85, -20, 1, 600, 0, UI_SCROLLBAR_ADJUST_START},
        {"start stops at the minimum knob", 85, 200, 1, 5100, 120.0f / 272,
         UI_SCROLLBAR_ADJUST_START},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZoomSetup s;
        ExpectRect(s.bar->KnobRect(), 82, 250, 150, 264);
        s.Drag(PPoint(c.from, 257), c.to, c.buttons);
        // One drag event gives one call, and the release doesn't repeat it. The bar only reports
        // the zoom; rescaling and moving the content is left to the owner, so no moves are
        // recorded.
        ASSERT_EQ(s.record.calls.size(), 1u);
        EXPECT_FLOAT_EQ(s.record.calls[0].extent, c.extent);
        EXPECT_FLOAT_EQ(s.record.calls[0].position, c.position);
        EXPECT_EQ(s.record.calls[0].mode, c.mode);
        EXPECT_TRUE(s.content->moves.empty());
    }
}

TEST_F(UIScrollbarTest, AZoomDragWithoutTrackDoesNotZoom)
{
    // The bar is just its two arrow boxes.
    ZoomSetup s(28);
    const PRect knob = s.bar->KnobRect();
    // The track is 28 - 28 = 0 long, so no extent can be worked out from it. The press is one
    // inside the knob's right edge, where the end handle would be.
    s.Drag(PPoint(knob.right - 1, 257), knob.right + 40);
    EXPECT_TRUE(s.record.calls.empty());
}

TEST_F(UIScrollbarTest, DoubleClickOnAZoomKnobZoomsToFitAndBack)
{
    ZoomSetup s;
    // The owner has to act for the second half to work: the bar tells "zoom to fit" from "restore"
    // by whether everything is visible, and that changes only when the data rectangle does.
    s.record.owner = [&s](const ZoomRecord::Call& call)
    {
        // The owner rescales its content to the extent.
        s.content->SetDataRectangle(PRect(0, 0, call.extent, 250), 1, 1, true);
    };
    s.w.backend->SetMouse(PPoint(110, 257), PPoint(110, 257), 0);
    s.bar->MouseDown(PPoint(110, 257), 1, 2, 0);
    ASSERT_EQ(s.record.calls.size(), 1u);
    // Fitting asks for an extent equal to the visible width of 300, which starts at 0. The old
    // rectangle and position are stored for the way back.
    EXPECT_FLOAT_EQ(s.record.calls[0].extent, 300);
    EXPECT_FLOAT_EQ(s.record.calls[0].position, 0);
    EXPECT_EQ(s.record.calls[0].mode, UI_SCROLLBAR_ADJUST_FIT);
    ExpectRect(s.bar->StoredDataRectangle(), 0, 0, 1200, 250);
    EXPECT_FLOAT_EQ(s.bar->StoredDataPosition().x, 300);

    // Everything is visible now: the second double click restores.
    s.w.Clean();
    const PRect knob = s.bar->KnobRect();
    s.bar->MouseDown(PPoint(knob.left + 30, 257), 1, 2, 0);
    ASSERT_EQ(s.record.calls.size(), 2u);
    EXPECT_FLOAT_EQ(s.record.calls[1].extent, 1200);
    // The position is reported as a share of the extent: 300 / 1200 = 0.25.
    EXPECT_FLOAT_EQ(s.record.calls[1].position, 0.25f);
    EXPECT_EQ(s.record.calls[1].mode, UI_SCROLLBAR_ADJUST_FIT);
    // The owner above changes only the rectangle, so the return to 300 is the bar's own doing.
    EXPECT_FLOAT_EQ(s.content->DataPosition().x, 300);
    EXPECT_FALSE(s.bar->IsKnobDragged());
}

TEST_F(UIScrollbarTest, CursorAndHoverFollowTheZones)
{
    ZoomSetup s;
    struct Case
    {
        float x;
        CursorShape cursor;
        bool hovered;
    };
    // Handle zones, 82 to 96 and 136 to 150, show cursor 1; the middle of the knob shows 0 and
    // still counts as hovered. Right edges are excluded: 149 is the last position on the knob and
    // 150 is off it.
    const Case cases[] = {{140, 1, true},  {85, 1, true},  {110, 0, true},
                          {200, 0, false}, {149, 1, true}, {150, 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        s.bar->MouseMoved(PPoint(c.x, 257), UI_TRANSIT_INSIDE, nullptr);
        EXPECT_EQ(UICursor::Current(), c.cursor);
        EXPECT_EQ(s.bar->IsKnobHovered(), c.hovered);
    }
    // A dragged message leaves the cursor alone; a bar without zoom too.
    UICursor::SetTo(5, nullptr);
    // Only the fact that the pointer isn't null matters here. It doesn't point to a message and
    // must not be dereferenced.
    PMessage* anyMessage = reinterpret_cast<PMessage*>(&s);
    s.bar->MouseMoved(PPoint(140, 257), UI_TRANSIT_INSIDE, anyMessage);
    EXPECT_EQ(UICursor::Current(), 5);
    s.bar->SetBehaviour(0);
    s.bar->MouseMoved(PPoint(140, 257), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_EQ(UICursor::Current(), 5);
    // The cursor is global state, so it is put back for the tests that follow.
    UICursor::SetTo(0, nullptr);
}

// ---- Pixels ----

namespace
{

std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", v);
    return text;
}

// Says in which state a bar was drawn. The flags are set by hand because hover, drag and press may
// be over by the time the comparison runs, and asking the bar then would describe the wrong
// picture.
struct BarScene
{
    UIScrollbar* bar;
    UIElement* target;
    bool hovered = false, dragged = false, pressed1 = false, pressed2 = false;
};

// Describes the bars for the reference and compares its bitmap with ours.
::testing::AssertionResult MatchesReference(const PBufferWindow& ours, uint32_t background,
                                            const std::vector<BarScene>& bars, uint32_t strength,
                                            uint32_t overlay, const std::string& name)
{
    std::ostringstream scene;
    scene << "size " << ours.width << " " << ours.height << " " << Hex(background) << "\n";
    {
        // The list of icon requests is shared, so it is read under its lock, and the lock is
        // released before the slow part begins. The first nine requests are taken as the
        // scrollbar's icons in order; if other code asked for icons first, the numbers would no
        // longer fit.
        std::lock_guard<std::mutex> lock(scrolltest::IconLock());
        const auto& requests = scrolltest::IconRequests();
        if (requests.size() < 9)
            return ::testing::AssertionFailure() << "the scrollbar icons were made elsewhere";
        for (int i = 0; i < 9; i++)
            scene << "icon " << i << " " << Hex(requests[i].code) << " " << Hex(requests[i].colour)
                  << " " << requests[i].size << "\n";
    }
    auto rect = [](PRect r)
    {
        std::ostringstream o;
        o << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        return o.str();
    };
    for (const BarScene& b : bars)
    {
        const PPoint p = b.target->DataPosition();
        scene << "bar orientation=" << b.bar->Orientation() << " frame=" << rect(b.bar->Frame())
              << " width=" << int(b.bar->Width()) << " behaviour=" << b.bar->Behaviour()
              << " enabled=" << b.bar->IsEnabled() << " hovered=" << b.hovered
              << " dragged=" << b.dragged << " pressed=" << b.pressed1 << "," << b.pressed2
              << " framemode=" << b.bar->IsFrameMode()
              << " data=" << rect(b.target->DataRectangle())
              << " target=" << rect(b.target->Frame()) << " position=" << p.x << "," << p.y
              << " bg=" << Hex(scrolltest::kBackground) << " knob=" << Hex(scrolltest::kKnob)
              << " hover=" << Hex(scrolltest::kKnobHover) << " drag=" << Hex(scrolltest::kKnobDrag)
              << " strength=" << strength << " overlay=" << Hex(overlay) << "\n";
    }
    // Process id and name make the folder unique, so test runs side by side don't overwrite each
    // other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("scroll-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::create_directories(dir);
    const std::string scenePath = (dir / "scene.txt").string();
    const std::string oursPath = (dir / "ours.bin").string();
    const std::string refPath = (dir / "reference.bin").string();
    std::vector<unsigned char> sceneBytes;
    const std::string text = scene.str();
    sceneBytes.assign(text.begin(), text.end());
    // Our file is two 32-bit numbers, width and height, followed by the pixels at 4 bytes each.
    // The single copy relies on rows that follow each other without padding.
    std::vector<unsigned char> oursBytes(8 + size_t(ours.width) * ours.height * 4);
    const uint32_t size[2] = {uint32_t(ours.width), uint32_t(ours.height)};
    std::memcpy(oursBytes.data(), size, 8);
    std::memcpy(oursBytes.data() + 8, ours.pixels, size_t(ours.width) * ours.height * 4);
    cantivo_test::WriteFileBytes(scenePath, sceneBytes);
    cantivo_test::WriteFileBytes(oursPath, oursBytes);

    std::error_code ec;
    // This folder lies beside the test program and is kept, unlike the temporary one. The error
    // code versions keep a failing file operation from throwing.
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    std::filesystem::create_directories(folder, ec);
    const cantivo_test::ProcessResult run =
        cantivo_test::RunPython("Pelvar/Layout/scroll_reference.py",
                                {scenePath, oursPath, refPath, (folder / name).string()});
    // The result is read and the temporary folder removed before the exit code is checked, so a
    // failed run leaves nothing behind either.
    const std::vector<unsigned char> reference = cantivo_test::ReadFileBytes(refPath);
    std::filesystem::remove_all(dir, ec);
    if (run.exitCode != 0)
        return ::testing::AssertionFailure() << run.output;
    // The reference has no size header, so its length must be exactly the pixel bytes. The check
    // also keeps the loop below from reading past its end.
    if (reference.size() != size_t(ours.width) * ours.height * 4)
        return ::testing::AssertionFailure() << "reference of " << reference.size() << " bytes";
    int differing = 0;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (int i = 0; i < ours.width * ours.height; i++)
    {
        uint32_t theirs, mine;
        std::memcpy(&theirs, &reference[size_t(i) * 4], 4);
        std::memcpy(&mine, ours.pixels + size_t(i) * 4, 4);
        // The counter grows at each differing pixel, but only the first five are written out,
        // which keeps the message readable when whole areas differ.
        if (theirs != mine && differing++ < 5)
            result << " pixel " << i % ours.width << "," << i / ours.width << std::hex
                   << " reference " << theirs << " ours " << mine << std::dec;
    }
    if (differing > 0)
        return ::testing::AssertionFailure() << differing << " pixels differ:" << result.message();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(UIScrollbarTest, PixelsMatchTheReference)
{
    // Every bar of the scene stands alone (no window): normal, hovered,
    // zoom bar with magnifiers, disabled, at a strength past 10.
    for (uint32_t strength : {2u, 200u})
    {
        SCOPED_TRACE(strength);
        // The strength is set before the bars are built and drawn. Strength 2 gives a bevel alpha
        // of 50, and 200 runs into the limit of 255.
        UIColorManager::Default()->SetRGBColor(0x85FFFF, strength);
        const uint32_t background = 0xFF203040;
        PBufferWindow bitmap(PRect(0, 0, 240, 240), 4);
        p_bufferfill_rectangle(&bitmap, bitmap.FrameRectangle(), 0, background);

        Content tall(PRect(0, 0, 100, 250), PRect(0, 0, 100, 1000));
        tall.SetDataPosition(PPoint(0, 375), true);
        Content wide(PRect(0, 0, 300, 250), PRect(0, 0, 1200, 250));
        wide.SetDataPosition(PPoint(300, 0), true);
        Content small(PRect(0, 0, 100, 250), PRect(0, 0, 100, 100));

        UIScrollbar normal(PRect(4, 4, 18, 218), "a", 1, &tall, 0, 16);
        UIScrollbar hovered(PRect(24, 4, 38, 218), "b", 1, &tall, 0, 16);
        UIScrollbar zoom(PRect(44, 200, 236, 214), "c", 0, &wide, 0, 16);
        zoom.SetBehaviour(UIScrollbar::kZoomBar);
        UIScrollbar disabled(PRect(44, 220, 236, 234), "d", 0, &wide, 0, 16);
        disabled.SetEnabled(false);
        UIScrollbar full(PRect(44, 4, 58, 190), "e", 1, &small, 0, 16);
        UIScrollbar verticalZoom(PRect(64, 4, 78, 190), "f", 1, &tall, 0, 16);
        verticalZoom.SetBehaviour(UIScrollbar::kZoomBar | UIScrollbar::kJumpOnDoubleClick);

        for (UIScrollbar* bar : {&normal, &hovered, &zoom, &disabled, &full, &verticalZoom})
            bar->Render(&bitmap);
        // Hovering needs the knob of a drawing.
        hovered.MouseMoved(hovered.KnobRect().Center(), UI_TRANSIT_INSIDE, nullptr);
        ASSERT_TRUE(hovered.IsKnobHovered());
        hovered.Render(&bitmap);

        // The third value marks the bar as hovered; flags left out stay false. The reference gets
        // the bars in this order.
        std::vector<BarScene> scenes = {{&normal, &tall}, {&hovered, &tall, true},
                                        {&zoom, &wide},   {&disabled, &wide},
                                        {&full, &small},  {&verticalZoom, &tall}};
        EXPECT_TRUE(MatchesReference(bitmap, background, scenes, strength, 0,
                                     "scrollbar-strength-" + std::to_string(strength)));
    }
}

namespace
{

// Runs a function at every wheel call (the held arrows send them).
class WheelSnapBar : public UIScrollbar
{
public:
    using UIScrollbar::UIScrollbar;
    void MouseWheel(PPoint point, float value, int modifiers) override
    {
        // The callback runs before the base class handles the step, so a drawing made in it shows
        // the arrow already pressed but the content not yet kicked.
        if (onWheel)
            onWheel();
        UIScrollbar::MouseWheel(point, value, modifiers);
    }
    std::function<void()> onWheel;
};

} // namespace

TEST_F(UIScrollbarTest, PixelsWhileDraggingAndWhileAnArrowIsHeld)
{
    // Drawn from inside the interactions: the knob in its drag colour, the
    // second arrow in its active version.
    MouseSetup s(PRect(0, 0, 100, 1000), 375);
    s.root->RemoveElement(s.bar, true);
    auto* bar = new WheelSnapBar(PRect(100, 0, 114, 214), "v", 1, s.content, 0, 16);
    // The setup's pointer must follow the replacement, since the old bar has been deleted.
    s.bar = bar;
    s.root->AddElement(bar);
    s.w.Clean();

    const uint32_t background = 0xFF102030;
    PBufferWindow dragging(PRect(0, 0, 130, 220), 4);
    PBufferWindow holding(PRect(0, 0, 130, 220), 4);
    p_bufferfill_rectangle(&dragging, dragging.FrameRectangle(), 0, background);
    p_bufferfill_rectangle(&holding, holding.FrameRectangle(), 0, background);

    // The knob drag draws once the content has moved.
    float draggedAt = -1;
    s.content->onMove = [&]
    {
        // Only the first move during the drag is drawn. The position starts at -1, which serves as
        // the mark for "not drawn yet", and the content already stands at its new place when the
        // callback runs.
        if (draggedAt < 0 && bar->IsKnobDragged())
        {
            bar->Render(&dragging);
            draggedAt = s.content->DataPosition().y;
        }
    };
    const int64_t t = s.w.Now();
    s.w.backend->SetMouse(PPoint(107, 90), PPoint(107, 90), 1);
    s.w.backend->ScriptPointer(
        {{t + 10000, PPoint(107, 118), 1, kDrag}, {t + 20000, PPoint(107, 118), 0, kUp}});
    bar->MouseDown(PPoint(107, 90), 1, 1, 0);
    // 525 is the result of the same drag as in the knob test, 0.7 of 750, and proves that the
    // picture was taken after the move.
    ASSERT_FLOAT_EQ(draggedAt, 525);
    // The callback refers to local variables of this test, so it is removed as soon as it has done
    // its work.
    s.content->onMove = nullptr;

    bool held = false;
    bar->onWheel = [&]
    {
        if (!held && bar->IsSecondArrowPressed())
        {
            bar->Render(&holding);
            held = true;
        }
    };
    s.w.Advance(100000);
    s.Hold(PPoint(105, 205), 60000);
    bar->MouseDown(PPoint(105, 205), 1, 1, 0);
    ASSERT_TRUE(held);

    // The content sat at 525 during both drawings.
    BarScene dragScene{bar, s.content};
    dragScene.dragged = true;
    // MouseDown was called without a MouseMoved before it, so the bar never took the knob for
    // hovered.
    dragScene.hovered = false;
    // The strength 2 passed to the reference has to agree with what PrepareTheme put into the
    // theme, since this test sets no strength of its own.
    EXPECT_TRUE(MatchesReference(dragging, background, {dragScene}, 2, 0, "scrollbar-dragged"));
    BarScene holdScene{bar, s.content};
    holdScene.pressed2 = true;
    EXPECT_TRUE(MatchesReference(holding, background, {holdScene}, 2, 0, "scrollbar-arrow-held"));
}
