/*
 * Turns wheel events and auto-scroll modes into a speed that changes frame by frame. Events set
 * the speed or mode and register the owner's step with the window; the step then asks
 * CalculateNextState for each frame until that returns false. The animation pointer ties both
 * sides together: while it is set no second entry is added, and clearing it lets the next event
 * start afresh.
 */
#include "SmoothScroll.h"

#include "PSystemTime.h"
#include "UIWindowBase.h"

#include <algorithm>

std::atomic<float> max_scrolling_delta_y{50.0f};
std::atomic<float> scrolling_delta_mousewheel{4.0f};
std::atomic<float> scrolling_delta_accelerate{0.25f};
std::atomic<float> scrolling_delta_decelerate{0.5f};

void ResetSmoothScrollingSettings()
{
    max_scrolling_delta_y.store(50.0f);
    scrolling_delta_mousewheel.store(4.0f);
    scrolling_delta_accelerate.store(0.25f);
    scrolling_delta_decelerate.store(0.5f);
}

void SmoothScrollState::StartAnimation(UIWindowBase* ownerWindow,
                                       std::function<bool(unsigned long long)>& step)
{
    // A running entry keeps its own step; the new one is dropped, and the event acts only through
    // the speed or mode.
    if (animation != nullptr || ownerWindow == nullptr)
        return;
    // Null while the window's locking is reserved to another thread: the
    // state stays idle and the next event tries again.
    void* entry = ownerWindow->AddAnimation(0, step);
    if (entry == nullptr)
        return;
    window = ownerWindow;
    animation = entry;
}

void SmoothScrollState::DoMouseWheel(float value, UIWindowBase* ownerWindow,
                                     std::function<bool(unsigned long long)> step)
{
    // The window's clock is the monotonic clock, except for a headless
    // window on a virtual clock, whose tracking loops send the wheel steps.
    const int64_t now = ownerWindow != nullptr ? ownerWindow->PlatformTime() : p_system_time();
    const uint64_t t = static_cast<uint64_t>(now);
    // A dropped event leaves lastWheelTime alone, so a dense stream still gets through: with
    // events every 5000 after an accepted one, the third counts, at 15000.
    if (t - lastWheelTime < kWheelDebounce && t >= lastWheelTime)
        return;
    lastWheelTime = t;
    const float limit = max_scrolling_delta_y.load();
    const float kick = scrolling_delta_mousewheel.load();
    // The kick adds to the current speed, so a reversal brakes first: at 6, one positive event
    // gives 2, still toward the end.
    if (value > 0.0f)
        speed = std::max(speed - kick, -limit);
    else
        speed = std::min(speed + kick, limit);
    StartAnimation(ownerWindow, step);
}

void SmoothScrollState::DoAutoScroll(int newMode, UIWindowBase* ownerWindow,
                                     std::function<bool(unsigned long long)> step)
{
    mode = newMode;
    StartAnimation(ownerWindow, step);
}

bool SmoothScrollState::CalculateNextState()
{
    const float limit = max_scrolling_delta_y.load();
    switch (mode)
    {
    case 2:
        // This mode does not end by itself; from rest the defaults reach 50 after 200 frames.
        speed = std::min(speed + scrolling_delta_accelerate.load(), limit);
        return true;
    case 1:
        speed = std::max(speed - scrolling_delta_accelerate.load(), -limit);
        return true;
    case 0:
        break;
    default:
        return true;
    }
    // Coasting: slow down and stop at 0, never overshooting into the other
    // direction.
    if (speed == 0.0f)
    {
        // One default kick from rest yields 3.5 down to 0.5, then 0, which still returns true; the
        // ninth call ends here, after 14 points.
        animation = nullptr;
        return false;
    }
    const float decelerate = scrolling_delta_decelerate.load();
    if (speed < 0.0f)
    {
        speed += decelerate;
        if (speed > 0.0f)
        {
            speed = 0.0f;
            remainder = 0.0f;
            animation = nullptr;
            return false;
        }
        return true;
    }
    speed -= decelerate;
    if (speed < 0.0f)
    {
        // Reached when the speed is no multiple of the deceleration, such as 0.3 minus 0.5.
        speed = 0.0f;
        remainder = 0.0f;
        animation = nullptr;
        return false;
    }
    return true;
}

void SmoothScrollState::Reset()
{
    animation = nullptr;
    window = nullptr;
    mode = 0;
    speed = 0.0f;
    remainder = 0.0f;
}

void SmoothScrollState::ResetAndRemoveAnimation()
{
    // RemoveAnimation ignores an entry that already left the list.
    if (animation != nullptr && window != nullptr)
        window->RemoveAnimation(static_cast<UIWindowBase::animation_info*>(animation));
    // Must come last, since the removal needs both pointers that this clears.
    Reset();
}

void SmoothScrollState::ResetAndRemoveAnimationLocked(UIWindowBase* ownerWindow)
{
    const bool locked = ownerWindow != nullptr && ownerWindow->LockViewHierarchy();
    ResetAndRemoveAnimation();
    if (locked)
        ownerWindow->UnlockViewHierarchy();
}
