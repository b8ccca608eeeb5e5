// Modal mouse tracking: loops that follow the pointer while a button is held
// (pumping the platform's events themselves), the hold and drag classifiers
// and the click wait. They run on the platform's main thread inside a
// mouse-down handler. Every loop also ends when the button reads as released
// or the window quits, so a lost button-up cannot hang it.
#include "UIWindowBase.h"

#include <cmath>

namespace
{

constexpr int64_t kContinuousPeriod = 10000;
// Longest single wait of a loop between checks of the button state.
constexpr int64_t kTrackingSlice = 50000;
constexpr int64_t kHoldPoll = 4000;
constexpr int kHoldPolls = 150;
constexpr int64_t kDragPoll = 4000;
constexpr float kDragDistance = 5.0f;
constexpr int64_t kClickPoll = 50000;

// Raises the tracking depth and suppresses help for one loop.
class TrackingScope
{
public:
    TrackingScope(std::atomic<int>& depth, UIWindowBase* window, bool clearHelp)
        : m_depth(depth), m_window(window), m_clearHelp(clearHelp)
    {
        m_depth.fetch_add(1);
        m_window->DisableHelpUntilNextClick(true);
    }
    ~TrackingScope()
    {
        if (m_clearHelp)
            m_window->DisableHelpUntilNextClick(false);
        m_window->NoteHelpRestInterrupted();
        m_depth.fetch_sub(1);
    }
    TrackingScope(const TrackingScope&) = delete;
    TrackingScope& operator=(const TrackingScope&) = delete;

private:
    std::atomic<int>& m_depth;
    UIWindowBase* m_window;
    bool m_clearHelp;
};

} // namespace

void UIWindowBase::TrackMouse(std::function<void(PPoint)> step, bool, bool screenCoordinates)
{
    m_trackForceExit.store(false);
    TrackingScope scope(m_trackingDepth, this, true);
    unsigned buttons = 0;
    PPoint position =
        screenCoordinates ? GetMouseScreen(&buttons) : GetMouse(&buttons);
    (void)position;
    for (;;)
    {
        if (IsQuitting() || !IsValid())
            break;
        const int event = NextTrackingEvent(PlatformTime() + kTrackingSlice);
        if (event == kTrackingLeftUp)
            break;
        if (event == kTrackingLeftDrag)
        {
            position = screenCoordinates ? GetMouseScreen(&buttons) : GetMouse(&buttons);
            if (step)
                step(position);
            if (m_trackForceExit.load())
                break;
            continue;
        }
        if ((GetMouseButtons() & 1) == 0)
            break;
    }
}

void UIWindowBase::TrackMouseContinuous(std::function<void(PPoint, bool)> step,
                                        bool screenCoordinates, unsigned long long)
{
    m_trackForceExit.store(false);
    TrackingScope scope(m_trackingDepth, this, true);
    unsigned buttons = 0;
    PPoint position =
        screenCoordinates ? GetMouseScreen(&buttons) : GetMouse(&buttons);
    int64_t deadline = PlatformTime() + kContinuousPeriod;
    bool moved = false;
    bool goOn = true;
    while (goOn)
    {
        const int event = NextTrackingEvent(deadline);
        if (event == kTrackingLeftUp)
        {
            goOn = false;
        }
        else if (event == kTrackingLeftDrag)
        {
            position = screenCoordinates ? GetMouseScreen(&buttons) : GetMouse(&buttons);
            if (step)
                step(position, true);
            moved = true;
            goOn = !m_trackForceExit.load();
        }
        else if ((GetMouseButtons() & 1) == 0 || IsQuitting() || !IsValid())
        {
            goOn = false;
        }
        const int64_t now = PlatformTime();
        if (now >= deadline)
        {
            if (!moved)
            {
                position = screenCoordinates ? GetMouseScreen(&buttons) : GetMouse(&buttons);
                if (step)
                    step(position, false);
                if (m_trackForceExit.load())
                    goOn = false;
            }
            deadline = PlatformTime() + kContinuousPeriod;
            moved = false;
        }
    }
}

void UIWindowBase::TrackMouseButton(std::function<int(PPoint)> step)
{
    // Help stays suppressed after the loop, until the next press.
    TrackingScope scope(m_trackingDepth, this, false);
    unsigned buttons = 0;
    PPoint position = GetMouse(&buttons);
    while (buttons != 0 && !IsQuitting() && IsValid())
    {
        const int pause = step ? step(position) : 0;
        DispatchEventsUntil(PlatformTime() + (pause > 0 ? pause : 0));
        position = GetMouse(&buttons);
    }
}

PPoint UIWindowBase::WaitForMouseClick()
{
    m_trackingDepth.fetch_add(1);
    const PPoint point = WaitForMouseClickEnableMouseMoved();
    NoteHelpRestInterrupted();
    m_trackingDepth.fetch_sub(1);
    return point;
}

PPoint UIWindowBase::WaitForMouseClickEnableMouseMoved()
{
    DisableHelpUntilNextClick(true);
    unsigned buttons = 0;
    PPoint point = GetMouse(&buttons);
    while (buttons != 0 && !IsQuitting())
    {
        PlatformSnoozeUntil(PlatformTime() + kClickPoll);
        point = GetMouse(&buttons);
    }
    while (buttons == 0 && !IsQuitting())
    {
        PlatformSnoozeUntil(PlatformTime() + kClickPoll);
        point = GetMouse(&buttons);
    }
    return point;
}

bool UIWindowBase::IsHold()
{
    unsigned buttons = 0;
    const PPoint first = GetMouse(&buttons);
    if (buttons == 0)
        return false;
    for (int i = 0; i < kHoldPolls; i++)
    {
        PlatformSnoozeUntil(PlatformTime() + kHoldPoll);
        const PPoint point = GetMouse(&buttons);
        if (point != first || buttons == 0)
            return false;
    }
    return true;
}

bool UIWindowBase::IsDrag()
{
    const int64_t start = PlatformTime();
    unsigned buttons = 0;
    const PPoint first = GetMouse(&buttons);
    while (buttons != 0)
    {
        if (PlatformTime() - start > int64_t(DragMaxWaitDuration()))
            return true;
        const PPoint point = GetMouse(&buttons);
        if (std::fabs(point.x - first.x) > kDragDistance ||
            std::fabs(point.y - first.y) > kDragDistance)
            return true;
        if (buttons == 0)
            return false;
        PlatformSnoozeUntil(PlatformTime() + kDragPoll);
    }
    return false;
}

// ---- vsel: tracking a drag of any button ----

namespace
{

// How long one pump waits before the pointer is read again.
constexpr int64_t kAnyButtonPoll = 10000;

} // namespace

void UIWindowBase::TrackMouseWhileButtonHeld(std::function<void(PPoint)> step)
{
    m_trackForceExit.store(false);
    TrackingScope scope(m_trackingDepth, this, true);
    unsigned buttons = 0;
    PPoint last = GetMouse(&buttons);
    while (buttons != 0 && !IsQuitting() && IsValid())
    {
        // The platform's drag events name only the primary button, so the
        // position is read back from the pointer after each pump.
        const int ended = DispatchEventsUntil(PlatformTime() + kAnyButtonPoll);
        const PPoint position = GetMouse(&buttons);
        if (position != last)
        {
            last = position;
            if (step)
                step(position);
            if (m_trackForceExit.load())
                break;
        }
        if (ended != 0)
            break;
    }
}
