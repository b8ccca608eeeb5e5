#pragma once
// SmoothScrollState: the state behind every animated scroll (wheel kicks,
// held scrollbar arrows, auto-scroll of a list while something is dragged
// near its edge). It moves nothing itself: its owner registers a step
// function with the window's animations, and the step asks CalculateNextState
// for the speed of each frame.
//
// Threads: DoMouseWheel and DoAutoScroll run on the thread that delivers the
// window's mouse events, CalculateNextState on the window's animation thread
// (inside the owner's step, under the view-hierarchy lock). The record has no
// lock of its own; the owners hold the window's.
#include <atomic>
#include <cstdint>
#include <functional>

class UIWindowBase;

// The feel of all smooth scrolling, in points per frame (or per wheel event).
// Written by the settings panel, read by every animation thread; not saved,
// every start uses the defaults.
extern std::atomic<float> max_scrolling_delta_y;      // 50: speed limit either way
extern std::atomic<float> scrolling_delta_mousewheel; // 4: kick per wheel event
extern std::atomic<float> scrolling_delta_accelerate; // 0.25: per frame in modes 1 and 2
extern std::atomic<float> scrolling_delta_decelerate; // 0.5: per frame in mode 0

// Restores the four defaults above.
void ResetSmoothScrollingSettings();

struct SmoothScrollState
{
    // Wheel events closer together than this count once.
    static constexpr uint64_t kWheelDebounce = 12000;

    // The window's animation entry while one runs (null when idle).
    void* animation = nullptr;
    // The window whose list holds the entry; null when idle.
    UIWindowBase* window = nullptr;
    // 0 coast to a stop, 1 accelerate toward the start, 2 toward the end;
    // any other value keeps the speed.
    int32_t mode = 0;
    // Points per frame; negative scrolls toward the start (up or left).
    float speed = 0.0f;
    // The fraction of the position the owner carries from frame to frame.
    float remainder = 0.0f;
    // Microseconds of the window's clock (the monotonic clock for real
    // windows) of the last accepted wheel event.
    uint64_t lastWheelTime = 0;

    // One wheel event: a positive value scrolls toward the start, zero or
    // negative toward the end; only the sign counts. Starts the animation
    // with step when none runs (never without a window).
    void DoMouseWheel(float value, UIWindowBase* window,
                      std::function<bool(unsigned long long)> step);
    // Sets the mode and starts the animation when none runs.
    void DoAutoScroll(int mode, UIWindowBase* window, std::function<bool(unsigned long long)> step);
    // One frame: true to move by speed and go on; false when the scroll
    // ended (the animation is already forgotten; the step returns false).
    bool CalculateNextState();
    // Forgets the animation without touching the window; keeps the last
    // wheel time.
    void Reset();
    // Removes a running animation from its window, then resets. Owners call
    // it when they go or must stop at once.
    void ResetAndRemoveAnimation();
    // The same under the view lock of the owner's window (null once the
    // owner is detached), for destructors: the animation thread steps the
    // scroll under that lock. Owners stop the scroll when they are detached.
    void ResetAndRemoveAnimationLocked(UIWindowBase* ownerWindow);

    bool IsIdle() const { return animation == nullptr; }

private:
    void StartAnimation(UIWindowBase* window, std::function<bool(unsigned long long)>& step);
};
