// Smooth scrolling: wheel kicks, the 12 ms rule, the speed limit, the
// accelerating and coasting modes and the animation entry's life, on a
// headless window whose clock and animation ticks the test drives.
#include "SmoothScroll.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Checks how a scroll state turns wheel events and auto-scroll modes into a speed per frame, and
// when its animation entry comes and goes. DoMouseWheel and DoAutoScroll set the state and
// register a step with the window; CalculateNextState then advances one frame and returns false
// once scrolling is over. Most tests pass a step that does nothing and advance the state by hand,
// while one lets the window's ticks drive it. Time moves only through Advance, so the gaps between
// wheel events are exact.
struct ClockWindow
{
    ClockWindow()
    {
        backend = new UIHeadlessBackend;
        backend->UseVirtualClock(5000000);
        window = new UIWindowVisage(PRect(0, 0, 100, 100), "smooth", "Smooth", 1, 0, nullptr,
                                    nullptr, backend);
        window->SetManualAnimationTicks(true);
    }
    ~ClockWindow() { delete window; }
    void Advance(int64_t microseconds) { backend->AdvanceClock(microseconds); }

    UIHeadlessBackend* backend;
    UIWindowVisage* window;
};

// A step that only counts; the tests call CalculateNextState themselves.
std::function<bool(unsigned long long)> Idle()
{
    // True keeps the entry registered; a step that returns false is dropped by the window.
    return [](unsigned long long) { return true; };
}

// The tuning values are shared by all tests, so they are reset on both sides of each one. A
// changed limit or wheel step would otherwise carry over into the next test.
class SmoothScroll : public ::testing::Test
{
protected:
    void SetUp() override { ResetSmoothScrollingSettings(); }
    void TearDown() override { ResetSmoothScrollingSettings(); }
};

} // namespace

TEST_F(SmoothScroll, OneWheelEventCoastsToRestInEightFrames)
{
    ClockWindow w;
    // Declared after the window, so it is destroyed while the window still exists.
    SmoothScrollState state;
    state.DoMouseWheel(1.0f, w.window, Idle());
    // A positive wheel delta gives a negative speed, one wheel step of 4 in size.
    EXPECT_FLOAT_EQ(state.speed, -4.0f);
    EXPECT_FALSE(state.IsIdle());
    EXPECT_EQ(state.window, w.window);
    EXPECT_EQ(w.window->CountAnimations(), 1);

    // Each frame takes 0.5 off the speed, so 4.0 lasts eight frames. The frame that arrives at 0
    // still returns true; only the one after it ends the animation.
    const float expected[] = {-3.5f, -3.0f, -2.5f, -2.0f, -1.5f, -1.0f, -0.5f, 0.0f};
    for (float speed : expected)
    {
        ASSERT_TRUE(state.CalculateNextState());
        EXPECT_FLOAT_EQ(state.speed, speed);
    }
    EXPECT_FALSE(state.CalculateNextState());
    EXPECT_TRUE(state.IsIdle());
}

TEST_F(SmoothScroll, WheelEventsCloserThanTwelveMillisecondsCountOnce)
{
    struct Case
    {
        int64_t gap;
        float speed;
    };
    // The limit is inclusive: at 11999 microseconds the second event is dropped and the speed
    // stays at -4, at exactly 12000 it counts and gives -8.
    for (const Case c : {Case{11999, -4.0f}, Case{12000, -8.0f}})
    {
        SCOPED_TRACE(c.gap);
        ClockWindow w;
        SmoothScrollState state;
        state.DoMouseWheel(1.0f, w.window, Idle());
        w.Advance(c.gap);
        state.DoMouseWheel(5.0f, w.window, Idle()); // only the sign counts
        EXPECT_FLOAT_EQ(state.speed, c.speed);
        // An ignored event changes nothing at all, a second one starts no
        // second animation.
        EXPECT_EQ(w.window->CountAnimations(), 1);
    }
}

TEST_F(SmoothScroll, SpeedIsLimitedEitherWay)
{
    ClockWindow w;
    SmoothScrollState state;
    // Spaced so that every event counts: 20 * -4 would be -80, but the speed stops at -50.
    for (int i = 0; i < 20; i++)
    {
        state.DoMouseWheel(1.0f, w.window, Idle());
        w.Advance(12000);
    }
    EXPECT_FLOAT_EQ(state.speed, -50.0f);
    // From -50 it takes 25 events of +4 to reach 50; the other 15 push against the upper limit.
    for (int i = 0; i < 40; i++)
    {
        state.DoMouseWheel(0.0f, w.window, Idle()); // zero scrolls toward the end
        w.Advance(12000);
    }
    EXPECT_FLOAT_EQ(state.speed, 50.0f);
    EXPECT_EQ(state.mode, 0); // wheel events never change the mode
}

TEST_F(SmoothScroll, AutoScrollAcceleratesThenCoastsToAStop)
{
    ClockWindow w;
    SmoothScrollState state;
    state.DoAutoScroll(2, w.window, Idle());
    EXPECT_EQ(w.window->CountAnimations(), 1);
    // Mode 2 adds 0.25 per frame, so 200 frames lead exactly to the limit of 50, and the next
    // frame stays there.
    for (int frame = 1; frame <= 200; frame++)
        ASSERT_TRUE(state.CalculateNextState());
    EXPECT_FLOAT_EQ(state.speed, 50.0f);
    ASSERT_TRUE(state.CalculateNextState());
    EXPECT_FLOAT_EQ(state.speed, 50.0f);

    state.DoAutoScroll(0, w.window, Idle());
    EXPECT_EQ(w.window->CountAnimations(), 1); // the same animation goes on
    // Coasting loses 0.5 per frame, twice the rate of acceleration: 50 - 99 * 0.5 = 0.5.
    for (int frame = 1; frame <= 99; frame++)
        ASSERT_TRUE(state.CalculateNextState());
    EXPECT_FLOAT_EQ(state.speed, 0.5f);
    EXPECT_TRUE(state.CalculateNextState()); // the 100th frame reaches 0
    EXPECT_FLOAT_EQ(state.speed, 0.0f);
    EXPECT_FALSE(state.CalculateNextState());
    EXPECT_TRUE(state.IsIdle());

    // Mode 1 runs the other way; an unknown mode keeps the speed.
    state.DoAutoScroll(1, w.window, Idle());
    // Four frames of -0.25 each.
    for (int frame = 0; frame < 4; frame++)
        state.CalculateNextState();
    EXPECT_FLOAT_EQ(state.speed, -1.0f);
    state.mode = 7;
    EXPECT_TRUE(state.CalculateNextState());
    EXPECT_FLOAT_EQ(state.speed, -1.0f);
}

TEST_F(SmoothScroll, CoastingNeverOvershoots)
{
    // Both values are smaller than the 0.5 taken off per frame, so a plain subtraction would turn
    // 0.3 into -0.2 and reverse the direction. The state instead goes straight to rest, drops the
    // remainder and returns false in the same call.
    for (float start : {-0.3f, 0.3f})
    {
        SCOPED_TRACE(start);
        SmoothScrollState state;
        state.speed = start;
        state.remainder = 0.4f;
        // Makes the state count as running, so that the IsIdle check below proves the entry was
        // cleared.
        state.animation = &state; // any non-null entry
        EXPECT_FALSE(state.CalculateNextState());
        EXPECT_FLOAT_EQ(state.speed, 0.0f);
        EXPECT_FLOAT_EQ(state.remainder, 0.0f);
        EXPECT_TRUE(state.IsIdle());
    }
}

TEST_F(SmoothScroll, ResetKeepsTheLastWheelTime)
{
    ClockWindow w;
    SmoothScrollState state;
    state.DoMouseWheel(1.0f, w.window, Idle());
    // Kept to show that the reset clears everything but this time, on which the 12 ms rule
    // depends.
    const uint64_t time = state.lastWheelTime;
    state.mode = 2;
    state.remainder = 0.25f;
    state.ResetAndRemoveAnimation();
    EXPECT_TRUE(state.IsIdle());
    EXPECT_EQ(state.window, nullptr);
    EXPECT_EQ(state.mode, 0);
    EXPECT_FLOAT_EQ(state.speed, 0.0f);
    EXPECT_FLOAT_EQ(state.remainder, 0.0f);
    EXPECT_EQ(state.lastWheelTime, time);
    EXPECT_EQ(w.window->CountAnimations(), 0);

    // Right after the reset the next event is still too close.
    w.Advance(5000);
    // Only 5 ms have passed since the first event, so this one is dropped and starts no animation.
    state.DoMouseWheel(1.0f, w.window, Idle());
    EXPECT_FLOAT_EQ(state.speed, 0.0f);
    EXPECT_TRUE(state.IsIdle());
}

TEST_F(SmoothScroll, TheWindowRunsTheStepUntilItReturnsFalse)
{
    ClockWindow w;
    SmoothScrollState state;
    std::vector<float> speeds;
    auto step = [&](unsigned long long)
    {
        // The final call, which returns false, records no speed, so the list holds only frames
        // that were still running.
        if (!state.CalculateNextState())
            return false;
        speeds.push_back(state.speed);
        return true;
    };
    state.DoMouseWheel(-1.0f, w.window, step);
    // Eight ticks record a speed and the ninth ends the entry. The last three run with no
    // animation left and must still succeed.
    for (int tick = 0; tick < 12; tick++)
    {
        w.Advance(20000);
        ASSERT_TRUE(w.window->TickAnimations());
    }
    EXPECT_EQ(speeds, (std::vector<float>{3.5f, 3.0f, 2.5f, 2.0f, 1.5f, 1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(w.window->CountAnimations(), 0);
    EXPECT_TRUE(state.IsIdle());
    // Removing an entry the window already deleted is harmless.
    state.animation = nullptr;
    state.ResetAndRemoveAnimation();
}

TEST_F(SmoothScroll, WithoutWindowOnlyTheSpeedChanges)
{
    SmoothScrollState state;
    state.DoMouseWheel(1.0f, nullptr, Idle());
    EXPECT_FLOAT_EQ(state.speed, -4.0f);
    // Idle depends on the animation entry, not on the speed, which is -4 here.
    EXPECT_TRUE(state.IsIdle());
    state.DoAutoScroll(2, nullptr, Idle());
    EXPECT_EQ(state.mode, 2);
    EXPECT_TRUE(state.IsIdle());
}

TEST_F(SmoothScroll, TuningValuesChangeTheFeel)
{
    ClockWindow w;
    // Two steps of 6 would give -12, so the result of -10 shows that both new values are in use.
    max_scrolling_delta_y = 10.0f;
    scrolling_delta_mousewheel = 6.0f;
    SmoothScrollState state;
    state.DoMouseWheel(1.0f, w.window, Idle());
    w.Advance(12000);
    state.DoMouseWheel(1.0f, w.window, Idle());
    EXPECT_FLOAT_EQ(state.speed, -10.0f);
    // Checks that the reset brings back the defaults of 50 and 4 which the other tests count on.
    ResetSmoothScrollingSettings();
    EXPECT_FLOAT_EQ(max_scrolling_delta_y.load(), 50.0f);
    EXPECT_FLOAT_EQ(scrolling_delta_mousewheel.load(), 4.0f);
}
