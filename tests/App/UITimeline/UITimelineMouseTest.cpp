// The ruler's gestures on a headless window's virtual clock with a scripted
// pointer: the time pointer's drag (catch width, limits) and jump (snap, the
// 150-poll hold that starts the horizontal zoom), ZoomAndDrag keeping the
// clicked tick under the mouse within the width limits, the double-click
// zoom-out, DragHorizontally, the wheel's 25 steps, the range state machine
// and the cursor of each zone.
#include "../../Pelvar/Windows/WindowTestSupport.h"

#include "PModifiers.h"
#include "PhraseEditorElement2.h"
#include "UITimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int kDrag = UIWindowBase::kTrackingLeftDrag;
constexpr int kUp = UIWindowBase::kTrackingLeftUp;

// A 1000 x 200 window whose root (the scroll container, data 30000 points
// wide) holds the editor (0..4096 ticks, 40 points a beat); the ruler above
// it is 10..1010 x 0..30 with a zero offset of 33, so tick t lies at
// x = 43 + t * 40 / 256 while the container is not scrolled.
struct MouseRig : windowtest::HeadlessWindow
{
    MouseRig() : windowtest::HeadlessWindow(1000, 200)
    {
        backend->UseVirtualClock(1000000);
        window->SetManualAnimationTicks(true);
        container = new UIElement(VERTICAL, nullptr, 0.0f, 0.0f);
        window->SetRootElement(container, false, true, false);
        editor = new PhraseEditorElement2(nullptr, 0, 2);
        container->AddElement(editor);
        container->SetFrame(PRect(0, 0, 1000, 200));
        editor->SetFrame(PRect(0, 30, 1000, 200));
        container->SetDataRectangle(PRect(0, 0, 30000, 170), 1.0f, 1.0f, false);
        editor->SetStartEndTime(0, 4096);
        editor->one_beat_width = 40.0f;
        editor->time_pointer_callback = [this](PhraseEditorElement2* e)
        { pointer.push_back(e->time_pointer_pos); };
        timeline.SetFrame(PRect(10, 0, 1010, 30));
        timeline.zero_offset = 33;
        timeline.follow_pointer = false;
        timeline.AttachToEditor(editor);
        pointer.clear();
    }

    // Presses at (x, y) with buttons held, then the script: one drag every
    // 10 ms from 5 ms on (a step's dt adds a pause before it), the release
    // 10 ms after the last.
    struct Step
    {
        float x, y;
        int64_t dt = 0;
    };
    void Press(PPoint at, const std::vector<Step>& steps, int64_t releaseAfter = 10000)
    {
        int64_t t = backend->Now() + 5000;
        std::vector<UIPointerEvent> script;
        PPoint last = at;
        for (const Step& s : steps)
        {
            t += s.dt;
            last = PPoint(s.x, s.y);
            script.push_back({t, last, 1u, kDrag});
            t += 10000;
        }
        script.push_back({t - 10000 + releaseAfter, last, 0u, kUp});
        backend->SetMouse(at, at, 1u);
        backend->ScriptPointer(script);
    }
    float ScrollX() const { return container->DataPosition().x; }
    void ScrollTo(float x) { container->SetDataPosition(PPoint(x, 0), true); }

    UIElement* container = nullptr;
    PhraseEditorElement2* editor = nullptr;
    UITimeline timeline{0x1, 0};
    std::vector<int> pointer;
};

int TickAt(float x)
{
    return int(double(int((x - 43.0f) * 256.0f)) / 40.0);
}
} // namespace

// Within 12 points (76 ticks at 40 points a beat) the pointer is caught and
// follows the mouse, held inside the editor's S..E; farther away it jumps
// to the nearest 64-tick line.
TEST(UITimelineMouse, TimePointerDragAndJump)
{
    MouseRig rig;
    rig.timeline.SetTimePosition(1024, true, false);
    ASSERT_FLOAT_EQ(rig.timeline.BeatToX(1024), 203.0f);
    rig.pointer.clear();
    rig.Press(PPoint(213, 20), {{300, 20}, {900, 20}, {20, 20}, {500, 20}});
    rig.timeline.MouseDown(PPoint(213, 20), 1, 1, 0);
    EXPECT_EQ(rig.pointer,
              (std::vector<int>{TickAt(213), TickAt(300), 4096, 0, TickAt(500), TickAt(500)}));
    EXPECT_EQ(rig.timeline.TimePosition(), TickAt(500));
    EXPECT_TRUE(rig.timeline.follow_pointer);
    EXPECT_FLOAT_EQ(rig.ScrollX(), 0.0f); // the drag to x = 20 could not scroll left of 0

    // 11 points right of the pointer is still caught; 13 is not.
    rig.timeline.SetTimePosition(1024, true, false);
    rig.Press(PPoint(214, 20), {{260, 20}});
    rig.timeline.MouseDown(PPoint(214, 20), 1, 1, 0);
    EXPECT_EQ(rig.timeline.TimePosition(), TickAt(260));
    rig.timeline.SetTimePosition(1024, true, false);
    rig.Press(PPoint(216, 20), {{260, 20}});
    rig.timeline.MouseDown(PPoint(216, 20), 1, 1, 0);
    EXPECT_EQ(rig.timeline.TimePosition(), 1088); // 1107 snapped, the drag ignored

    rig.timeline.SetTimePosition(0, true, false);
    rig.Press(PPoint(600, 20), {});
    rig.timeline.MouseDown(PPoint(600, 20), 1, 1, 0);
    ASSERT_EQ(TickAt(600), 3564);
    EXPECT_EQ(rig.timeline.TimePosition(), 3584);
    EXPECT_FLOAT_EQ(rig.editor->one_beat_width, 40.0f);
}

// A jump held still for 150 polls of 10 ms starts the horizontal zoom
// (one point right = 1 percent wider); moving or releasing sooner does not.
TEST(UITimelineMouse, HoldingStillStartsTheHorizontalZoom)
{
    const struct
    {
        const char* what;
        std::vector<MouseRig::Step> steps;
        int64_t release;
        float width;
    } kRows[] = {
        {"held 1.6 s, then dragged 50 right", {{650, 20, 1600000}}, 10000, 60.0f},
        {"held 1.6 s, then dragged far left", {{100, 20, 1600000}}, 10000, 16.0f},
        {"released after 1 s", {}, 1000000, 40.0f},
        {"moved after 0.5 s", {{610, 20, 500000}}, 1500000, 40.0f},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.what);
        MouseRig rig;
        const int64_t t0 = rig.backend->Now();
        rig.Press(PPoint(600, 20), row.steps, row.release);
        rig.timeline.MouseDown(PPoint(600, 20), 1, 1, 0);
        EXPECT_FLOAT_EQ(rig.editor->one_beat_width, row.width);
        EXPECT_EQ(rig.timeline.TimePosition(), 3584);
        if (row.width != 40.0f)
        {
            // The tick under the click stays there: h = 567, A = 3628.
            EXPECT_FLOAT_EQ(rig.ScrollX(),
                            std::max(0.0f, std::floor(3628.0f * row.width / 256.0f + 0.5f) - 567));
            EXPECT_GE(rig.backend->Now() - t0, 1500000);
        }
    }
}

// A vertical drag in the zoom zone zooms (2 points down = 1 percent), a
// horizontal one scrolls; the clicked tick stays under the mouse and the
// width stays within 16 .. max_one_beat_width.
TEST(UITimelineMouse, ZoomAndDragKeepsTheClickedTickUnderTheMouse)
{
    const struct
    {
        float dx, dy, width;
    } kRows[] = {
        {0, 20, 44.0f}, {-30, 20, 44.0f}, {25, -40, 32.0f}, {0, -400, 16.0f}, {0, 5000, 300.0f},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(testing::Message() << row.dx << "," << row.dy);
        MouseRig rig;
        rig.editor->max_one_beat_width = 300;
        rig.ScrollTo(200);
        const PPoint click(400, 5);
        // d = 367 points right of the zero; A = (367 + 200) * 256 / 40.
        const int anchor = int(double(567 * 256) / 40.0);
        rig.Press(click, {{click.x + row.dx / 2, click.y + row.dy / 2},
                          {click.x + row.dx, click.y + row.dy},
                          {click.x + row.dx, click.y + row.dy}});
        const size_t before = rig.backend->CursorHistory().size();
        rig.timeline.MouseDown(click, 1, 1, 0);
        EXPECT_FLOAT_EQ(rig.editor->one_beat_width, row.width);
        const float expected =
            std::max(0.0f, std::floor(anchor * row.width / 256.0f + 0.5f) - 367 - row.dx);
        EXPECT_FLOAT_EQ(rig.ScrollX(), expected);
        if (expected > 0)
        {
            // The tick under the mouse now is the clicked one, to a point.
            const double under = (367 + row.dx + rig.ScrollX()) * 256.0 / row.width;
            EXPECT_NEAR(under, anchor, 256.0 / row.width);
        }
        const std::vector<int32_t> cursors = rig.backend->CursorHistory();
        ASSERT_GE(cursors.size(), before + 2);
        EXPECT_EQ(cursors[before], 3);
        EXPECT_EQ(cursors.back(), 0);
    }
}

// A double click in the zoom zone fits S..E into the container: the zoom
// animates on the window's clock and ends at floor((1000 - 33 - 16) / 16)
// points a beat, scrolled to 0.
TEST(UITimelineMouse, DoubleClickZoomsOutToFitAnimated)
{
    MouseRig rig;
    rig.ScrollTo(300);
    rig.backend->SetMouse(PPoint(400, 5), PPoint(400, 5), 0);
    rig.timeline.MouseDown(PPoint(400, 5), 1, 2, 0);
    ASSERT_TRUE(rig.timeline.IsZoomAnimating());
    float previous = rig.editor->one_beat_width;
    int ticks = 0;
    for (; rig.timeline.IsZoomAnimating() && ticks < 200; ticks++)
    {
        rig.backend->AdvanceClock(20000);
        rig.window->TickAnimations();
        EXPECT_GE(rig.editor->one_beat_width, previous); // monotonic towards the target
        previous = rig.editor->one_beat_width;
    }
    EXPECT_GT(ticks, 1);
    EXPECT_LT(ticks, 200);
    EXPECT_FLOAT_EQ(rig.editor->one_beat_width, 59.0f);
    EXPECT_FLOAT_EQ(rig.ScrollX(), 0.0f);
}

// Each drag event scrolls by a quarter of its distance from the click,
// accumulating, within 0 .. data width - frame width.
TEST(UITimelineMouse, DragHorizontallyAccumulatesWithinTheLimits)
{
    MouseRig rig;
    rig.ScrollTo(100);
    rig.Press(PPoint(500, 20), {{540, 20}, {540, 20}, {580, 20}, {500, 20}});
    rig.timeline.DragHorizontally(PPoint(500, 20));
    EXPECT_FLOAT_EQ(rig.ScrollX(), 140.0f);
    rig.Press(PPoint(500, 20), {{0, 20}, {0, 20}});
    rig.timeline.DragHorizontally(PPoint(500, 20));
    EXPECT_FLOAT_EQ(rig.ScrollX(), 0.0f);
    rig.ScrollTo(28000);
    std::vector<MouseRig::Step> far(20, MouseRig::Step{990, 20});
    rig.Press(PPoint(10, 20), far);
    rig.timeline.DragHorizontally(PPoint(10, 20));
    EXPECT_FLOAT_EQ(rig.ScrollX(), 29000.0f);
}

// The wheel scrolls 128 points in 25 steps of 10 ms, ending exactly on the
// target, never past 0 or data width - frame width.
TEST(UITimelineMouse, WheelScrollsInTwentyFiveSteps)
{
    const struct
    {
        float from, delta, to;
    } kRows[] = {{500, 1, 628}, {500, -1, 372}, {60, -1, 0}, {0, -1, 0}, {28950, 1, 29000}};
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.from);
        MouseRig rig;
        rig.ScrollTo(row.from);
        const int64_t t0 = rig.backend->Now();
        rig.backend->ClearRedrawRequests();
        rig.timeline.MouseWheel(PPoint(400, 20), row.delta, 0);
        EXPECT_FLOAT_EQ(rig.ScrollX(), row.to);
        EXPECT_EQ(rig.backend->Now() - t0, 250000);
    }
}

// Control-drag in the zoom zone draws, resizes and moves the loop range.
TEST(UITimelineMouse, RangeStateMachine)
{
    const struct
    {
        const char* what;
        bool active;
        int start, end;
        float click;
        int modifiers;
        std::vector<float> drag;
        bool activeAfter;
        int startAfter, endAfter;
    } kRows[] = {
        // x = 43 + t * 40 / 256: 1024 at 203, 2048 at 363, 3072 at 523.
        {"create dragging right", false, 0, 0, 363, 0x2, {450, 523}, true, 2048, 3072},
        {"create dragging left", false, 0, 0, 363, 0x2, {250, 203}, true, 1024, 2048},
        // Across the click the end drawn so far stays.
        {"create across the click", false, 0, 0, 363, 0x2, {450, 203}, true, 1024, 2560},
        {"release without moving", false, 1024, 2048, 363, 0x2, {}, false, 2048, 2048},
        {"inactive range: a new one", false, 1024, 3072, 363, 0x2, {523}, true, 2048, 3072},
        {"move the start", true, 1024, 3072, 205, 0x2, {283}, true, 1536, 3072},
        {"start dragged past the end", true, 1024, 2048, 205, 0x2, {523}, true, 1024, 3072},
        {"move the end", true, 1024, 3072, 521, 0x2, {443}, true, 1024, 2560},
        {"end dragged before the start", true, 2048, 3072, 521, 0x2, {203}, true, 1024, 3072},
        {"move the range", true, 1024, 2048, 283, 0x2, {363}, true, 1536, 2560},
        {"moved below 0 ends at 0", true, 1024, 2048, 283, 0x2, {43}, true, 0, 512},
        {"shift-click right extends the end", true, 1024, 2048, 523, 0x3, {}, true, 1024, 3072},
        {"shift-click left extends the start", true, 2048, 3072, 203, 0x3, {}, true, 1024, 3072},
        {"click outside makes a new range", true, 1024, 2048, 523, 0x2, {603}, true, 3072, 3584},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.what);
        MouseRig rig;
        rig.timeline.flags = 0x5;
        bool active = row.active;
        int start = row.start, end = row.end, snap = 512;
        int callbacks = 0;
        rig.timeline.range_active = &active;
        rig.timeline.range_start = &start;
        rig.timeline.range_end = &end;
        rig.timeline.range_snap = &snap;
        rig.timeline.range_callback = [&] { callbacks++; };
        std::vector<MouseRig::Step> steps;
        for (float x : row.drag)
            steps.push_back({x, 5});
        rig.Press(PPoint(row.click, 5), steps);
        rig.timeline.MouseDown(PPoint(row.click, 5), 1, 1, row.modifiers);
        EXPECT_EQ(active, row.activeAfter);
        EXPECT_EQ(start, row.startAfter);
        EXPECT_EQ(end, row.endAfter);
        EXPECT_GE(callbacks, 1); // at least the one at release
        EXPECT_FLOAT_EQ(rig.editor->one_beat_width, 40.0f); // never a zoom
    }
}

// The cursor of each zone: the zoom zone (upper half, right of the zero),
// elsewhere the arrow; with range editing and control held the pencil, the
// resize within 8 points of an active range's ends and the hand inside it.
TEST(UITimelineMouse, CursorPerZone)
{
    MouseRig rig;
    bool active = true;
    int start = 1024, end = 2048;
    rig.timeline.range_active = &active;
    rig.timeline.range_start = &start;
    rig.timeline.range_end = &end;
    const struct
    {
        int flags;
        uint32_t modifiers;
        PPoint at;
        int shape;
    } kRows[] = {
        {0x1, 0, {400, 5}, 3},    {0x1, 0, {400, 20}, 0},   {0x1, 0, {20, 5}, 0},
        {0x5, 0, {400, 5}, 3},    {0x5, 0x2, {400, 5}, 4},  {0x5, 0x2, {210, 5}, 1},
        {0x5, 0x2, {356, 5}, 1},  {0x5, 0x2, {280, 5}, 6},  {0x5, 0x2, {280, 20}, 0},
        {0x1, 0x2, {280, 5}, 3},
    };
    const uint32_t saved = p_set_modifiers(0);
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(testing::Message() << row.flags << " " << row.modifiers << " " << row.at.x
                                        << "," << row.at.y);
        rig.timeline.flags = row.flags;
        p_set_modifiers(row.modifiers);
        rig.timeline.MouseMoved(row.at, UITransitMode(0), nullptr);
        const std::vector<int32_t> cursors = rig.backend->CursorHistory();
        ASSERT_FALSE(cursors.empty());
        EXPECT_EQ(cursors.back(), row.shape);
    }
    // An inactive range shows only the pencil.
    active = false;
    rig.timeline.flags = 0x5;
    p_set_modifiers(0x2);
    rig.timeline.MouseMoved(PPoint(280, 5), UITransitMode(0), nullptr);
    EXPECT_EQ(rig.backend->CursorHistory().back(), 4);
    p_set_modifiers(saved);
}
