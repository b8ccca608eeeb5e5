// Vertical scroll and zoom of the piano roll: the zoom ladder with its
// centring, the scroll arithmetic and its limits, the wheel's animated
// scroll on a headless window with manual animation ticks and a virtual
// clock, the trackpad, and input that is not a number.
#include "CantivoEditor.h"
#include "ThreadSupport.h"
#include "PhraseEditorElement2.h"
#include "UIHeadlessBackend.h"
#include "UIScrollbar.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{

// An element of 200 x 200 in a headless window: rows of 4 pixels, lowest
// shown note 10, automatic range otherwise.
// Rows times the whole-pixel row height minus the offset.
int Position(const PhraseEditorElement2& e)
{
    return e.zoom_lowest_note * int(e.one_note_height) - e.note_area_offset;
}

struct WheelRig
{
    // With animationThread the window's own thread ticks on the real clock.
    explicit WheelRig(bool animationThread = false)
    {
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, 300, 300), "w", "w", 1, 0, nullptr, nullptr,
                                    backend);
        root = new UIElement(PRect(0, 0, 300, 300), "root", UI_FLAGS_NONE, 300, 300, 300, 300, 1, 0);
        element = new PhraseEditorElement2(nullptr, 0, 1);
        root->AddElement(element);
        window->SetRootElement(root, false, true, false);
        element->SetFrame(PRect(0, 0, 200, 200));
        element->one_note_height = 4;
        element->zoom_note_height = 4;
        element->zoom_lowest_note = 10;
        if (animationThread)
            return;
        backend->UseVirtualClock(1000000);
        window->SetManualAnimationTicks(true);
    }
    ~WheelRig()
    {
        invert_piano_roll_scrolling_direction = 0;
        delete window;
    }
    // Ticks until the animation ends; the lowest notes after each tick.
    std::vector<int> Coast()
    {
        std::vector<int> seen;
        for (int i = 0; i < 500 && window->CountAnimations() > 0; i++)
        {
            EXPECT_TRUE(window->TickAnimations());
            seen.push_back(element->zoom_lowest_note);
        }
        EXPECT_EQ(window->CountAnimations(), 0);
        return seen;
    }

    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    UIElement* root;
    PhraseEditorElement2* element;
};

TEST(PhraseEditorWheel, ZoomLadderStepsAndLimits)
{
    PhraseEditorElement2 e(nullptr, 0, 1);
    e.SetFrame(PRect(0, 0, 100, 0)); // no height: no centring scroll
    auto walk = [&](float from, int step, int minimum, int maximum, int count)
    {
        e.min_note_height_px = minimum;
        e.max_note_height_px = maximum;
        e.zoom_note_height = from;
        e.one_note_height = from;
        std::vector<float> out;
        for (int i = 0; i < count; i++)
        {
            e.IncrementPianoRollNoteHeight(step);
            out.push_back(e.zoom_note_height);
            EXPECT_EQ(e.one_note_height, e.zoom_note_height);
        }
        return out;
    };
    EXPECT_EQ(walk(0.2f, 1, 0, 100, 5), (std::vector<float>{0.25f, 0.5f, 1, 2, 3}));
    EXPECT_EQ(walk(3.5f, -1, 0, 100, 6), (std::vector<float>{2.5f, 1.5f, 0.5f, 0.25f, 0.2f, 0.2f}));
    EXPECT_EQ(walk(16, 1, 3, 16, 2), (std::vector<float>{16, 16}));
    EXPECT_EQ(walk(3, -1, 3, 16, 2), (std::vector<float>{3, 3}));
    // Several steps at once, and a step count no loop should walk.
    EXPECT_EQ(walk(4, 3, 3, 16, 1), (std::vector<float>{7}));
    EXPECT_EQ(walk(4, INT_MIN, 3, 16, 1), (std::vector<float>{3}));
    EXPECT_EQ(walk(4, INT_MAX, 3, 16, 1), (std::vector<float>{16}));
    // Automatic height: the ladder starts from the current row height.
    e.min_note_height_px = 3;
    e.max_note_height_px = 16;
    e.zoom_note_height = -1;
    e.one_note_height = 6;
    e.IncrementPianoRollNoteHeight(1);
    EXPECT_EQ(e.zoom_note_height, 7);
}

TEST(PhraseEditorWheel, ZoomKeepsTheMiddleOfTheView)
{
    PhraseEditorElement2 e(nullptr, 0, 1);
    e.SetFrame(PRect(0, 0, 100, 200));
    e.one_note_height = 4; // 50 rows from note 10: middle at 35
    e.zoom_note_height = 4;
    e.zoom_lowest_note = 10;
    e.IncrementPianoRollNoteHeight(1); // 40 rows of 5 pixels: from 15
    EXPECT_EQ(e.zoom_lowest_note, 15);
    EXPECT_EQ(e.note_area_offset, 0);
    e.IncrementPianoRollNoteHeight(-1);
    EXPECT_EQ(e.zoom_lowest_note, 10);
    EXPECT_EQ(e.one_note_height, 4);
}

struct ScrollCase
{
    const char* what;
    float rowHeight;
    int offset, zoomLowest, lowest, pixels;
    int expectLowest, expectOffset;
};

TEST(PhraseEditorWheel, ScrollArithmetic)
{
    const ScrollCase cases[] = {
        {"down 5 from position 37", 4, 3, 10, 48, -5, 8, 0},
        {"up 5 from position 37", 4, 3, 10, 48, 5, 11, 2},
        {"up 2 wraps the offset", 4, 1, 10, 48, 2, 11, 3},
        {"whole rows keep the offset", 4, 3, 10, 48, 8, 12, 3},
        {"below note 0 stops at 0", 4, 3, 2, 48, -100, 0, 0},
        {"above 96 stops at 96", 4, 3, 90, 48, 100, 96, 0},
        {"automatic starts from the computed range", 4, 0, -1, 48, 8, 50, 0},
        {"fractional rows leave the offset", 0.5f, 0, 10, 48, 3, 16, 0},
        {"far below at 0.2 pixels", 0.2f, 0, 10, 48, INT_MIN, 0, 0},
        {"far above at 0.2 pixels", 0.2f, 0, 10, 48, INT_MAX, 96, 0},
        {"far above at 1 pixel", 1, 0, 10, 48, INT_MAX, 96, 0},
    };
    for (const ScrollCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhraseEditorElement2 e(nullptr, 0, 1);
        e.one_note_height = c.rowHeight;
        e.note_area_offset = c.offset;
        e.zoom_lowest_note = int16_t(c.zoomLowest);
        e.lowest_note = int16_t(c.lowest);
        EXPECT_EQ(e.IncrementPianoRollY(c.pixels), c.rowHeight);
        EXPECT_EQ(e.zoom_lowest_note, c.expectLowest);
        EXPECT_EQ(e.note_area_offset, c.expectOffset);
        EXPECT_EQ(e.zoom_note_height, c.rowHeight);
    }
}

TEST(PhraseEditorWheel, WheelScrollsWithItsAnimation)
{
    WheelRig r;
    r.element->MouseWheel(PPoint(50, 50), 1.0f, 0);
    EXPECT_EQ(r.window->CountAnimations(), 1);
    // A second event 5 ms later counts for nothing.
    r.backend->AdvanceClock(5000);
    r.element->MouseWheel(PPoint(50, 50), 1.0f, 0);
    EXPECT_FLOAT_EQ(r.element->smooth_scroll.speed, 4.0f);
    const std::vector<int> up = r.Coast();
    // Whole pixels of 3.5, 3, ... 1 with the fraction carried: 14 higher; the
    // step that moves nothing ends it.
    ASSERT_EQ(up.size(), 7u);
    EXPECT_EQ(Position(*r.element), 40 + 14);
    EXPECT_TRUE(r.element->smooth_scroll.IsIdle());

    // Inverted, a positive delta scrolls down.
    invert_piano_roll_scrolling_direction = 1;
    r.backend->AdvanceClock(20000);
    r.element->MouseWheel(PPoint(50, 50), 1.0f, 0);
    r.Coast();
    EXPECT_EQ(Position(*r.element), 40);
}

TEST(PhraseEditorWheel, ModifiersZoomOrHandOver)
{
    WheelRig r;
    r.element->MouseWheel(PPoint(50, 50), 1.0f, 2);
    EXPECT_EQ(r.element->zoom_note_height, 5);
    r.element->MouseWheel(PPoint(50, 50), -1.0f, 4);
    EXPECT_EQ(r.element->zoom_note_height, 4);
    invert_piano_roll_scrolling_direction = 1;
    r.element->MouseWheel(PPoint(50, 50), 1.0f, 2);
    EXPECT_EQ(r.element->zoom_note_height, 3) << "inverted control+wheel zooms out";
    invert_piano_roll_scrolling_direction = 0;
    EXPECT_EQ(r.window->CountAnimations(), 0);

    // Shift goes to the parent's horizontal scrollbar; the vertical view stays.
    auto* bar = new UIScrollbar(PRect(0, 290, 300, 300), "bar", 0, r.root, 0, 0);
    r.root->AddElement(bar);
    r.root->SetScrollbars(bar, nullptr);
    const int16_t lowest = r.element->zoom_lowest_note;
    const float height = r.element->zoom_note_height;
    r.backend->AdvanceClock(20000);
    r.element->MouseWheel(PPoint(50, 50), 1.0f, 1);
    r.backend->AdvanceClock(20000);
    r.element->MouseWheel(PPoint(50, 50), 1.0f, 1 | 2);
    for (int i = 0; i < 100 && r.window->CountAnimations() > 0; i++)
        r.window->TickAnimations();
    EXPECT_EQ(r.element->zoom_lowest_note, lowest);
    EXPECT_EQ(r.element->zoom_note_height, height);
    EXPECT_TRUE(r.element->smooth_scroll.IsIdle());
}

TEST(PhraseEditorWheel, AnimationStopsAtTheLimitsAndReleasesTheLock)
{
    WheelRig r;
    r.element->zoom_lowest_note = 95;
    for (int i = 0; i < 5; i++)
    {
        r.element->MouseWheel(PPoint(50, 50), 1.0f, 0);
        r.backend->AdvanceClock(20000);
    }
    const std::vector<int> seen = r.Coast();
    EXPECT_EQ(seen.back(), 96);
    // Far fewer ticks than the velocity would coast for.
    EXPECT_LE(seen.size(), 3u);
    EXPECT_TRUE(r.element->smooth_scroll.IsIdle());
    EXPECT_EQ(r.element->smooth_scroll.speed, 0.0f);

    // Downwards to 0, then a direct step at the limit: it ends the scroll
    // and leaves the view lock free.
    r.element->zoom_lowest_note = 1;
    for (int i = 0; i < 5; i++)
    {
        r.element->MouseWheel(PPoint(50, 50), -1.0f, 0);
        r.backend->AdvanceClock(20000);
    }
    EXPECT_EQ(r.Coast().back(), 0);
    r.element->smooth_scroll.speed = -10;
    EXPECT_FALSE(r.element->DoAnimation());
    EXPECT_FALSE(r.window->ViewHierarchyLocker().IsHeldByCurrentThread());
    EXPECT_TRUE(r.window->LockViewHierarchy());
    r.window->UnlockViewHierarchy();
    EXPECT_FALSE(r.window->ViewHierarchyLocker().IsHeldByCurrentThread());
}

TEST(PhraseEditorWheel, StartScrollingAnimationActsAsOneWheelEvent)
{
    WheelRig r;
    r.element->StartScrollingAnimation(-3.0f);
    EXPECT_FLOAT_EQ(r.element->smooth_scroll.speed, -4.0f);
    r.Coast();
    EXPECT_EQ(Position(*r.element), 40 - 14);
}

TEST(PhraseEditorWheel, TrackpadScrollsAtOnce)
{
    WheelRig r;
    r.element->Trackpad(PPoint(50, 50), 0, 8.4f, 0);
    EXPECT_EQ(r.element->zoom_lowest_note, 12);
    EXPECT_EQ(r.window->CountAnimations(), 0);
    r.element->Trackpad(PPoint(50, 50), 0, -1.0f, 2);
    EXPECT_EQ(r.element->zoom_note_height, 3);
    invert_piano_roll_scrolling_direction = 1;
    r.element->Trackpad(PPoint(50, 50), 0, -1e30f, 0);
    EXPECT_EQ(r.element->zoom_lowest_note, 96);
}

TEST(PhraseEditorWheel, IgnoredInput)
{
    WheelRig r;
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float v : bad)
    {
        r.element->MouseWheel(PPoint(50, 50), v, 0);
        r.element->MouseWheel(PPoint(50, 50), v, 2);
        r.element->Trackpad(PPoint(50, 50), 0, v, 0);
        r.element->Trackpad(PPoint(50, 50), v, 1, 0);
        r.element->StartScrollingAnimation(v);
        r.backend->AdvanceClock(20000);
    }
    EXPECT_EQ(r.window->CountAnimations(), 0);
    EXPECT_EQ(r.element->zoom_lowest_note, 10);
    EXPECT_EQ(r.element->zoom_note_height, 4);

    r.element->edit_flags |= PE_NO_WHEEL;
    r.element->MouseWheel(PPoint(50, 50), 1, 0);
    r.element->MouseWheel(PPoint(50, 50), 1, 2);
    r.element->Trackpad(PPoint(50, 50), 0, 10, 0);
    EXPECT_EQ(r.window->CountAnimations(), 0);
    EXPECT_EQ(r.element->zoom_lowest_note, 10);
    EXPECT_EQ(r.element->zoom_note_height, 4);
}

TEST(PhraseEditorWheel, WheelRemovesTheSecondCursor)
{
    WheelRig r;
    r.element->second_cursor_top = 20;
    r.element->second_cursor_bottom = 24;
    r.element->second_cursor_left = 30;
    r.element->second_cursor_right = 46;
    r.element->second_cursor_position = 512;
    r.element->second_cursor_note = 60;
    r.backend->ClearRedrawRequests();
    r.element->MouseWheel(PPoint(50, 50), 1.0f, 1);
    EXPECT_EQ(r.element->second_cursor_top, 0);
    EXPECT_EQ(r.element->second_cursor_bottom, 0);
    EXPECT_EQ(r.element->second_cursor_position, 0);
    EXPECT_EQ(r.element->second_cursor_note, 0);
}

// Deleting the element while it scrolls leaves no step behind in the window.
TEST(PhraseEditorWheel, DeletedElementLeavesNoAnimation)
{
    WheelRig r;
    r.element->MouseWheel(PPoint(50, 50), 1.0f, 0);
    ASSERT_EQ(r.window->CountAnimations(), 1);
    r.root->RemoveElement(r.element); // deletes it
    EXPECT_EQ(r.window->CountAnimations(), 0);
    EXPECT_TRUE(r.window->TickAnimations());
}

// Leaving the window stops a scroll that still coasts on the animation
// thread, so the owner may delete the element later without the view lock.
// Run under ThreadSanitizer in a build-tsan tree.
TEST(PhraseEditorWheelThreads, DetachedWhileCoastingThenDeleted)
{
    WheelRig r(true);
    const int before = r.window->CountAnimationTicks();
    // Five kicks: a speed of 20 points per frame coasts for some 40 frames.
    for (int i = 0; i < 5; i++)
    {
        r.element->MouseWheel(PPoint(50, 50), 1.0f, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    ASSERT_TRUE(cantivo_test::WaitUntil([&] { return r.window->CountAnimationTicks() > before; }));
    ASSERT_EQ(r.window->CountAnimations(), 1);
    ASSERT_EQ(r.root->RemoveElementButDontDelete(r.element), 0);
    EXPECT_EQ(r.window->CountAnimations(), 0);
    EXPECT_TRUE(r.element->smooth_scroll.IsIdle());
    delete r.element;
    r.element = nullptr;
}

} // namespace
