// Data rectangles and scrolling: reading without a record, clamping the
// position into the data, rounding, the parent's record, scrollbar repaints
// in a real headless window, trackpad gestures (scrollbars, ancestors, the
// 30 ms wheel conversion on an injected clock) and reverse mode.
#include "UIDataRect.h"
#include "UIScrollbar.h"

#include "UIElement.h"
#include "UIWindowBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

UIElement* NewElement(PRect frame, UIFlags flags = 0)
{
    return new UIElement(frame, nullptr, flags, 0, 10000, 0, 10000, 0, 0);
}

void ExpectRect(PRect r, float l, float t, float rr, float b)
{
    EXPECT_FLOAT_EQ(r.left, l);
    EXPECT_FLOAT_EQ(r.top, t);
    EXPECT_FLOAT_EQ(r.right, rr);
    EXPECT_FLOAT_EQ(r.bottom, b);
}

void ExpectPoint(PPoint p, float x, float y)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
}

// A scrollbar that notes the gestures handed to it.
class GestureScrollbar : public UIScrollbar
{
public:
    GestureScrollbar(std::vector<std::string>* log, const char* name)
        : UIScrollbar(PRect(0, 0, 10, 10), name, 0, nullptr, 0, 16), m_log(log)
    {
    }
    void Trackpad(PPoint, float dx, float dy, int) override
    {
        m_log->push_back(std::string(Name()) + " " + std::to_string(int(dx)) + "," +
                         std::to_string(int(dy)));
    }

private:
    std::vector<std::string>* m_log;
};

// Notes the wheel events that reach it (and does not pass them on).
class WheelProbe : public UIElement
{
public:
    WheelProbe(std::vector<std::string>* log, const char* name)
        : UIElement(PRect(0, 0, 100, 100), name, 0, 0, 1000, 0, 1000, 0, 0), m_log(log)
    {
    }
    void MouseWheel(PPoint, float delta, int) override
    {
        m_log->push_back(std::string("wheel ") + Name() + " " + std::to_string(int(delta)));
    }

private:
    std::vector<std::string>* m_log;
};

// The injected millisecond clock of the trackpad tests.
int64_t gNow = 0;
int64_t TestClock()
{
    return gNow;
}

class TrackpadClockScope
{
public:
    explicit TrackpadClockScope(int64_t start)
    {
        gNow = start;
        UIElement::SetTrackpadClock(&TestClock);
    }
    ~TrackpadClockScope() { UIElement::SetTrackpadClock(nullptr); }
};

} // namespace

TEST(UIElementDataRect, WithoutRecordReportsNoDataAndTheFrame)
{
    UIElement element(PRect(5, 6, 105, 56), nullptr, 0, 0, 1000, 0, 1000, 0, 0);
    float scaleX = -7.0f;
    float scaleY = -7.0f;
    ExpectRect(element.DataRectangle(&scaleX, &scaleY), 0, 0, -1, -1);
    EXPECT_EQ(scaleX, -7.0f);
    EXPECT_EQ(scaleY, -7.0f);
    ExpectPoint(element.DataPosition(), 0, 0);
    ExpectPoint(element.DataPositionExact(), 0, 0);
    ExpectRect(element.GetDataFrame(), 5, 6, 105, 56);
    ExpectRect(element.VisibleDataRectangle(), 0, 0, -1, -1);
    ExpectRect(element.VisibleDataRectangleReverse(), 0, 0, -1, -1);
    EXPECT_EQ(element.Scrollbar(0), nullptr);
    EXPECT_EQ(element.Scrollbar(1), nullptr);
    // Reading never creates the record.
    ExpectRect(element.DataRectangle(), 0, 0, -1, -1);
}

TEST(UIElementDataRect, PositionIsClampedIntoTheData)
{
    struct Case
    {
        const char* what;
        PRect frame;
        PRect margins;
        float scaleX, scaleY;
        PRect data;
        PPoint asked;
        PPoint position;
        PRect visible;
    };
    const Case cases[] = {
        {"view 100 x 100 data units", PRect(0, 0, 200, 100), PRect(0, 0, 0, 0), 2, 1,
         PRect(0, 0, 1000, 500), PPoint(950, 420), PPoint(900, 400), PRect(900, 400, 1000, 500)},
        {"view larger than the data", PRect(0, 0, 2000, 1000), PRect(0, 0, 0, 0), 1, 1,
         PRect(0, 0, 1000, 500), PPoint(300, 200), PPoint(0, 0), PRect(0, 0, 1000, 500)},
        {"inside, unchanged", PRect(10, 10, 210, 110), PRect(0, 0, 0, 0), 1, 1,
         PRect(0, 0, 1000, 500), PPoint(100, 50), PPoint(100, 50), PRect(100, 50, 300, 150)},
        {"margins shrink the view to 160 x 80", PRect(0, 0, 200, 100), PRect(10, 5, 30, 15), 1, 1,
         PRect(0, 0, 1000, 500), PPoint(950, 450), PPoint(840, 420), PRect(840, 420, 1000, 500)},
        // Below the top-left edge: the far edges follow the raised position.
        {"raised to an offset data origin", PRect(0, 0, 200, 100), PRect(0, 0, 0, 0), 1, 1,
         PRect(100, 50, 1000, 500), PPoint(-40, 0), PPoint(100, 50), PRect(100, 50, 300, 150)},
        // Degenerate views show nothing instead of NaN lengths.
        {"scale 0 and an empty frame", PRect(0, 0, 0, 0), PRect(0, 0, 0, 0), 0, 0,
         PRect(0, 0, 1000, 500), PPoint(2000, 40), PPoint(1000, 40), PRect(1000, 40, 1000, 40)},
        {"margins wider than the frame", PRect(0, 0, 50, 50), PRect(40, 0, 40, 0), 1, 1,
         PRect(0, 0, 1000, 500), PPoint(20, 20), PPoint(20, 20), PRect(20, 20, 20, 70)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UIElement element(c.frame, nullptr, 0, 0, 10000, 0, 10000, 0, 0);
        element.SetDataFrameMargins(c.margins);
        element.SetDataRectangle(c.data, c.scaleX, c.scaleY, false);
        element.SetDataPosition(c.asked, true);
        ExpectPoint(element.DataPosition(), c.position.x, c.position.y);
        const PRect visible = element.VisibleDataRectangle();
        ExpectRect(visible, c.visible.left, c.visible.top, c.visible.right, c.visible.bottom);
        EXPECT_TRUE(std::isfinite(visible.right) && std::isfinite(visible.bottom));
        float scaleX = 0, scaleY = 0;
        ExpectRect(element.DataRectangle(&scaleX, &scaleY), c.data.left, c.data.top, c.data.right,
                   c.data.bottom);
        EXPECT_EQ(scaleX, c.scaleX);
        EXPECT_EQ(scaleY, c.scaleY);
    }
}

TEST(UIElementDataRect, SettingsStoreWithoutClampingWhereAsked)
{
    UIElement element(PRect(10, 20, 210, 120), nullptr, 0, 0, 1000, 0, 1000, 0, 0);
    element.SetDataRectangle(PRect(0, 0, 1000, 500), 1, 1, false);
    // Without clamping the position may lie outside the data.
    element.SetDataPosition(PPoint(5000, -300), false);
    ExpectPoint(element.DataPosition(), 5000, -300);
    // The internal setter stores the rectangle only.
    element.SetDataRectangleInternal(PRect(0, 0, 100, 100));
    ExpectPoint(element.DataPosition(), 5000, -300);
    ExpectRect(element.DataRectangle(), 0, 0, 100, 100);
    // A new range clamps the position into it.
    element.SetDataRectangle(PRect(0, 0, 1000, 500), 1, 1, false);
    ExpectPoint(element.DataPosition(), 800, 0);

    element.SetDataFrameMargins(PRect(1, 2, 3, 4));
    ExpectRect(element.GetDataFrame(), 11, 22, 207, 116);
}

TEST(UIElementDataRect, PositionIsRoundedAndKeepsTheRemainder)
{
    struct Case
    {
        PPoint asked;
        PPoint rounded;
    };
    const Case cases[] = {
        {PPoint(10.6f, 3.2f), PPoint(11, 3)},
        {PPoint(2.5f, -2.5f), PPoint(3, -2)},
        {PPoint(-0.4f, 7.0f), PPoint(0, 7)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.asked.x << ", " << c.asked.y);
        UIElement element(PRect(0, 0, 10, 10), nullptr, 0, 0, 1000, 0, 1000, 0, 0);
        element.SetDataPosition(c.asked, false);
        ExpectPoint(element.DataPosition(), c.rounded.x, c.rounded.y);
        ExpectPoint(element.DataPositionExact(), c.asked.x, c.asked.y);
        // No data rectangle was set: there is nothing to clamp against.
        ExpectRect(element.DataRectangle(), 0, 0, -1, -1);
    }

    // A position that is not a number never reaches the record.
    UIElement element(PRect(0, 0, 10, 10), nullptr, 0, 0, 1000, 0, 1000, 0, 0);
    element.SetDataPosition(PPoint(4, 5), false);
    element.SetDataPosition(PPoint(NAN, 1), true);
    element.SetDataPosition(PPoint(1, INFINITY), false);
    element.SetDataPositionReverse(PPoint(NAN, NAN), true);
    ExpectPoint(element.DataPositionExact(), 4, 5);
}

TEST(UIElementDataRect, ChildWithTheFlagUsesTheParentsRecord)
{
    UIElement parent(PRect(0, 0, 400, 400), nullptr, 0, 0, 1000, 0, 1000, 0, 0);
    UIElement* child = NewElement(PRect(0, 0, 200, 100), UI_USE_PARENTS_DATAPOSITION);
    ASSERT_NE(parent.AddElement(child), nullptr);

    child->SetDataRectangle(PRect(0, 0, 1000, 500), 2, 1, false);
    ExpectRect(parent.DataRectangle(), 0, 0, 1000, 500);
    // The child's own frame (100 data units wide at scale 2) clamps the
    // shared position.
    child->SetDataPosition(PPoint(950, 420), true);
    ExpectPoint(parent.DataPosition(), 900, 400);
    ExpectPoint(child->DataPosition(), 900, 400);
    parent.SetDataPosition(PPoint(10, 20), false);
    ExpectPoint(child->DataPosition(), 10, 20);
    child->SetDataFrameMargins(PRect(5, 5, 5, 5));
    ExpectRect(parent.GetDataFrame(), 5, 5, 395, 395);

    // The scrollbars stay with the child's own record.
    UIScrollbar horizontal(PRect(0, 0, 10, 10), nullptr, 0, nullptr, 0, 16);
    EXPECT_EQ(child->SetScrollbars(&horizontal, nullptr), child);
    EXPECT_EQ(child->Scrollbar(0), &horizontal);
    EXPECT_EQ(child->Scrollbar(1), nullptr);
    EXPECT_EQ(parent.Scrollbar(0), nullptr);
    ExpectRect(child->VisibleDataRectangleReverse(), 0, 0, -1, -1);

    // Without a parent the flag falls back to the own record.
    UIElement alone(PRect(0, 0, 10, 10), nullptr, UI_USE_PARENTS_DATAPOSITION, 0, 100, 0, 100, 0,
                    0);
    alone.SetDataRectangle(PRect(0, 0, 50, 50), 1, 1, false);
    ExpectRect(alone.DataRectangle(), 0, 0, 50, 50);
}

TEST(UIElementDataRect, ReverseModeKeepsSmallDataInsideTheFrame)
{
    struct Case
    {
        float dataWidth;
        float asked;
        float position;
    };
    const Case cases[] = {
        {50, 180, 150}, {50, 40, 40}, {50, -10, 0}, {300, 180, 0}, {300, -20, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dataWidth << " wide at " << c.asked);
        UIElement element(PRect(0, 0, 200, 100), nullptr, 0, 0, 1000, 0, 1000, 0, 0);
        element.SetDataRectangleReverse(PRect(0, 0, c.dataWidth, 20), 1, 1);
        element.SetDataPositionReverse(PPoint(c.asked, 30.4f), true);
        EXPECT_FLOAT_EQ(element.DataPosition().x, c.position);
        EXPECT_FLOAT_EQ(element.DataPosition().y, 30);
        ExpectRect(element.VisibleDataRectangleReverse(), c.position, 30, c.position + c.dataWidth,
                   50);
    }

    // Reverse mode always uses the own record.
    UIElement parent(PRect(0, 0, 400, 400), nullptr, 0, 0, 1000, 0, 1000, 0, 0);
    UIElement* child = NewElement(PRect(0, 0, 200, 100), UI_USE_PARENTS_DATAPOSITION);
    ASSERT_NE(parent.AddElement(child), nullptr);
    child->SetDataRectangleReverse(PRect(0, 0, 50, 50), 1, 1);
    ExpectRect(parent.DataRectangle(), 0, 0, -1, -1);
}

// ResizeTo re-applies the position through the reverse or the virtual setter.
TEST(UIElementDataRect, ResizeReappliesTheDataPosition)
{
    class Follower : public UIElement
    {
    public:
        Follower(UIFlags flags)
            : UIElement(PRect(0, 0, 200, 100), nullptr, flags, 0, 1e4, 0, 1e4, 0, 0)
        {
        }
        void SetDataPosition(PPoint position, bool clamp) override
        {
            calls++;
            UIElement::SetDataPosition(position, clamp);
        }
        int calls = 0;
    };

    Follower scrolling(0);
    scrolling.SetDataRectangle(PRect(0, 0, 1000, 500), 1, 1, false);
    scrolling.SetDataPosition(PPoint(900, 400), true);
    scrolling.calls = 0;
    scrolling.ResizeTo(400, 200, false);
    EXPECT_EQ(scrolling.calls, 1);
    ExpectPoint(scrolling.DataPosition(), 600, 300);

    Follower reverse(UI_REVERSE_DATAPOSITION);
    reverse.SetDataRectangleReverse(PRect(0, 0, 50, 20), 1, 1);
    reverse.SetDataPositionReverse(PPoint(150, 80), true);
    reverse.calls = 0;
    reverse.ResizeTo(100, 50, false);
    EXPECT_EQ(reverse.calls, 0);
    ExpectPoint(reverse.DataPosition(), 50, 30);
}

// ---- Repaints, in a real headless window ----

namespace
{

// A window (never run, deleted by the test) showing a scroll area with a
// horizontal scrollbar below it and a vertical one to its right.
class ScrollWindow
{
public:
    ScrollWindow()
    {
        window = UIWindowBase::MakeWindow(PRect(0, 0, 400, 300), "datarect", "Data", 1, 0, nullptr);
        root = NewElement(PRect(0, 0, 400, 300));
        area = NewElement(PRect(0, 0, 200, 100), UI_WILL_DRAW);
        horizontal =
            new UIScrollbar(PRect(0, 100, 200, 110), "h", 0, nullptr, 0, 16);
        vertical =
            new UIScrollbar(PRect(200, 0, 210, 100), "v", 1, nullptr, 0, 16);
        root->AddElement(area);
        root->AddElement(horizontal);
        root->AddElement(vertical);
        area->SetScrollbars(horizontal, vertical);
        area->SetDataRectangle(PRect(0, 0, 1000, 500), 1, 1, false);
        window->SetRootElement(root, false, true, false);
        window->LockViewHierarchy();
    }
    ~ScrollWindow()
    {
        window->UnlockViewHierarchy();
        delete window;
    }

    // Draws what is dirty, leaving the window clean.
    void Clean()
    {
        window->Render(window->Bounds());
        ASSERT_FALSE(window->DirtyRect().IsValid());
    }
    PRect Dirty() const { return window->DirtyRect(); }

    UIWindowBase* window;
    UIElement* root;
    UIElement* area;
    UIScrollbar* horizontal;
    UIScrollbar* vertical;
};

} // namespace

TEST(UIElementDataRect, RangeAndPositionChangesRepaintTheScrollbars)
{
    ScrollWindow w;
    struct Step
    {
        const char* what;
        std::function<void(UIElement*)> change;
        PRect dirty;
    };
    const Step steps[] = {
        {"vertical range only",
         [](UIElement* a) { a->SetDataRectangle(PRect(0, 0, 1000, 800), 1, 1, false); },
         PRect(200, 0, 210, 100)},
        {"horizontal range only",
         [](UIElement* a) { a->SetDataRectangle(PRect(0, 0, 1200, 800), 1, 1, false); },
         PRect(0, 100, 200, 110)},
        {"same range, new scale",
         [](UIElement* a) { a->SetDataRectangle(PRect(0, 0, 1200, 800), 2, 1, false); },
         PRect(0, 0, -1, -1)},
        {"range with repaint",
         [](UIElement* a) { a->SetDataRectangle(PRect(0, 0, 1200, 900), 1, 1, true); },
         PRect(0, 0, 210, 100)},
        {"unchanged range with repaint",
         [](UIElement* a) { a->SetDataRectangle(PRect(0, 0, 1200, 900), 1, 1, true); },
         PRect(0, 0, -1, -1)},
        // Any change of the position repaints both scrollbars, never the area.
        {"position in y", [](UIElement* a) { a->SetDataPosition(PPoint(0, 30), true); },
         PRect(0, 0, 210, 110)},
        {"position rounding to the same",
         [](UIElement* a) { a->SetDataPosition(PPoint(0.3f, 29.8f), true); }, PRect(0, 0, -1, -1)},
        // Reverse mode repaints the element always, scrollbars by edges.
        {"reverse range",
         [](UIElement* a) { a->SetDataRectangleReverse(PRect(0, 0, 1200, 50), 1, 1); },
         PRect(0, 0, 210, 100)},
        {"reverse position", [](UIElement* a) { a->SetDataPositionReverse(PPoint(5, 5), true); },
         PRect(0, 0, -1, -1)},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        w.Clean();
        step.change(w.area);
        const PRect dirty = w.Dirty();
        ExpectRect(dirty, step.dirty.left, step.dirty.top, step.dirty.right, step.dirty.bottom);
    }
}

TEST(UIElementDataRect, ScrollbarsOutsideAWindowAreNotRepainted)
{
    // Neither the element nor its scrollbars have a window: nothing to mark.
    UIElement area(PRect(0, 0, 200, 100), nullptr, UI_WILL_DRAW, 0, 1e4, 0, 1e4, 0, 0);
    UIScrollbar horizontal(PRect(0, 0, 10, 10), nullptr, 0, nullptr, 0, 16);
    area.SetScrollbars(&horizontal, &horizontal);
    area.SetDataRectangle(PRect(0, 0, 1000, 500), 1, 1, true);
    area.SetDataPosition(PPoint(40, 40), true);
    area.SetDataRectangleReverse(PRect(0, 0, 10, 10), 1, 1);
    ExpectPoint(area.DataPosition(), 40, 40);
}

// ---- Trackpad ----

TEST(UIElementDataRect, TrackpadGoesToTheNearestScrollbarsWithinFiveAncestors)
{
    TrackpadClockScope clock(1000);
    std::vector<std::string> log;
    GestureScrollbar horizontal(&log, "h");
    GestureScrollbar vertical(&log, "v");

    // A chain top -> a1 -> ... -> a6 -> leaf: the leaf's fifth ancestor is a2.
    WheelProbe top(&log, "top");
    UIElement* chain[7];
    UIElement* parent = &top;
    for (UIElement*& link : chain)
    {
        link = NewElement(PRect(0, 0, 100, 100));
        ASSERT_NE(parent->AddElement(link), nullptr);
        parent = link;
    }
    WheelProbe* leaf = new WheelProbe(&log, "leaf");
    ASSERT_NE(chain[6]->AddElement(leaf), nullptr);

    struct Case
    {
        const char* what;
        UIElement* holder;
        bool both;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"own record, both in order", leaf, true, {"h 3,4", "v 3,4"}},
        {"own record, vertical only", leaf, false, {"v 3,4"}},
        {"fifth ancestor", chain[2], true, {"h 3,4", "v 3,4"}},
        // Too far up: the gesture becomes a wheel event of the leaf.
        {"sixth ancestor", chain[1], true, {"wheel leaf 4"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.clear();
        c.holder->SetScrollbars(c.both ? &horizontal : nullptr, &vertical);
        gNow += 100;
        leaf->Trackpad(PPoint(5, 5), 3, 4, 0);
        EXPECT_EQ(log, c.expected);
        c.holder->SetScrollbars(nullptr, nullptr);
    }
}

TEST(UIElementDataRect, TrackpadBecomesAtMostOneWheelEventPer30Milliseconds)
{
    TrackpadClockScope clock(5000);
    std::vector<std::string> log;
    WheelProbe a(&log, "a");
    WheelProbe b(&log, "b");

    a.Trackpad(PPoint(1, 1), 0, 7, 0); // converted at 5000
    gNow = 5020;
    a.Trackpad(PPoint(1, 1), 0, 8, 0); // 20 ms later: dropped
    gNow = 5029;
    b.Trackpad(PPoint(1, 1), 0, 9, 0); // the time stamp is shared: dropped
    gNow = 5030;
    b.Trackpad(PPoint(1, 1), 0, 10, 0); // 30 ms after the last conversion
    gNow = 5059;
    a.Trackpad(PPoint(1, 1), 0, 11, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"wheel a 7", "wheel b 10"}));
}

// A scrollbar without gesture handling of its own, inside the group whose
// record holds it, would hand the gesture back to the group's scrollbars.
TEST(UIElementDataRect, PlainScrollbarsDoNotHandGesturesBackAndForth)
{
    TrackpadClockScope clock(100);
    std::vector<std::string> log;
    WheelProbe group(&log, "group");
    UIScrollbar* horizontal = new UIScrollbar(PRect(0, 0, 10, 10), "h", 0, nullptr, 0, 16);
    UIScrollbar* vertical = new UIScrollbar(PRect(0, 0, 10, 10), "v", 1, nullptr, 0, 16);
    group.AddElement(horizontal);
    group.AddElement(vertical);
    group.SetScrollbars(horizontal, vertical);

    group.Trackpad(PPoint(1, 1), 2, 3, 0);
    horizontal->Trackpad(PPoint(1, 1), 2, 3, 0);
    EXPECT_TRUE(log.empty());
}

// Random ranges, frames, margins, scales (also 0, negative, tiny, infinite and
// NaN) and positions: whatever comes in, a clamped position lies inside a valid
// data rectangle, the visible rectangle inside the data, and nothing becomes
// NaN.
TEST(UIElementDataRect, RandomInputKeepsThePositionInsideTheData)
{
    std::mt19937 random(20261215);
    auto integer = [&](int low, int high)
    { return float(std::uniform_int_distribution<int>(low, high)(random)); };
    const float scales[] = {0.0f, -1.0f, NAN, INFINITY, 1e-30f, 0.5f, 1.0f, 2.0f, 3.0f};
    auto scale = [&] { return scales[std::uniform_int_distribution<int>(0, 8)(random)]; };

    for (int round = 0; round < 3000; round++)
    {
        SCOPED_TRACE(round);
        const float left = integer(-500, 500);
        const float top = integer(-500, 500);
        // Sometimes an invalid rectangle: no content.
        const PRect data(left, top, left + integer(-20, 5000), top + integer(-20, 5000));
        UIElement element(PRect(0, 0, integer(0, 2000), integer(0, 2000)), nullptr, 0, 0, 1e4, 0,
                          1e4, 0, 0);
        element.SetDataFrameMargins(
            PRect(integer(-50, 300), integer(-50, 300), integer(-50, 300), integer(-50, 300)));
        element.SetDataRectangle(data, scale(), scale(), false);
        element.SetDataPosition(PPoint(integer(-6000, 6000), integer(-6000, 6000)), true);
        if (round % 7 == 0)
            element.ResizeTo(integer(0, 3000), integer(0, 3000), false);

        const PPoint position = element.DataPosition();
        const PRect visible = element.VisibleDataRectangle();
        if (!data.IsValid())
        {
            EXPECT_EQ(visible, data);
            continue;
        }
        EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y));
        EXPECT_GE(position.x, data.left);
        EXPECT_LE(position.x, data.right);
        EXPECT_GE(position.y, data.top);
        EXPECT_LE(position.y, data.bottom);
        EXPECT_EQ(visible.LeftTop(), element.DataPosition());
        EXPECT_TRUE(visible.IsValid());
        EXPECT_LE(visible.right, data.right);
        EXPECT_LE(visible.bottom, data.bottom);

        // Reverse mode on the same element: the offset stays inside the frame
        // whenever the data fits.
        element.SetDataRectangleReverse(data, scale(), scale());
        element.SetDataPositionReverse(PPoint(integer(-3000, 3000), integer(-3000, 3000)), true);
        const PPoint offset = element.DataPosition();
        const PRect frame = element.Frame();
        EXPECT_GE(offset.x, 0.0f);
        EXPECT_GE(offset.y, 0.0f);
        if (data.Width() <= frame.Width())
        {
            EXPECT_LE(offset.x + data.Width(), frame.Width());
        }
        if (data.Height() <= frame.Height())
        {
            EXPECT_LE(offset.y + data.Height(), frame.Height());
        }
    }
}
