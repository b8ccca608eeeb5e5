// Mouse dispatch: presses, releases, moves, wheel and trackpad events from
// the platform window reach the element found by hit testing; the element
// that took a press gets the release; the element under the mouse gets its
// entered, inside and exited transits. Also the help-text state that mouse
// activity closes.
#include "UIWindowBase.h"

#include "PModifiers.h"
#include "PSystemTime.h"
#include "TimerThread.h"
#include "UIElement.h"
#include "UIHelpWindow.h"

#include <cmath>
#include <functional>

std::atomic<UIWindowBase*> UIWindowBase::s_destroyedDuringDispatch{nullptr};

namespace
{

constexpr uint32_t kHelpTaskID = 0x68656C70; // 'help'
// A press further than this from the last one in x or y starts a new click
// count.
constexpr float kClickDistance = 5.0f;
// Moving further than this from where the help opened closes it.
constexpr float kHelpDistance = 32.0f;
// Beyond the window's bounds grown by this, moves only matter while an
// element is under the mouse.
constexpr float kMoveMargin = 50.0f;

int WithOption(int modifiers, uint32_t platform)
{
    return (platform & kModifierOption) != 0 ? (modifiers | int(kModifierOption)) : modifiers;
}

// Calls every enabled subscriber in list order. The calls run from a copy of
// the list, each only while the element is still subscribed: a handler may
// unsubscribe (and delete) others.
void NotifySubscribers(const TList<UIElement*>& list, const std::function<void(UIElement*)>& call)
{
    TList<UIElement*> copy;
    for (int i = 0; i < list.CountItems(); i++)
        copy.AddItem(list.ItemAt(i));
    for (int i = 0; i < copy.CountItems(); i++)
    {
        UIElement* element = copy.ItemAt(i);
        if (element != nullptr && list.HasItem(element) && element->IsEnabled())
            call(element);
    }
}

} // namespace

bool UIWindowBase::BelongsToWindow(const UIElement* element)
{
    return element != nullptr && (HasElementRecursive(element, m_root) ||
                                  HasElementInLayers(const_cast<UIElement*>(element)));
}

void UIWindowBase::NoteHelpRestInterrupted()
{
    m_helpRestartTime.store(p_system_time());
}

void UIWindowBase::RestartHelpTask()
{
    m_helpRestartTime.store(p_system_time());
    if (m_helpTimer != nullptr)
        m_helpTimer->RestartTasks(kHelpTaskID);
}

void UIWindowBase::HandleMouseDown(int x, int y, int modifiers, int clicks, int button)
{
    mouse_down_info info;
    info.x = x;
    info.y = y;
    info.clicks = clicks;
    info.button = button < 2 ? button : 2;
    info.modifiers = modifiers;
    ProcessMouseDown(info);
}

void UIWindowBase::HandleMouseUp(int x, int y)
{
    mouse_down_info info;
    info.x = x;
    info.y = y;
    info.clicks = -1;
    info.button = 0;
    info.modifiers = 0;
    ProcessMouseDown(info);
}

void UIWindowBase::ProcessMouseDown(mouse_down_info info)
{
    const PPoint point(static_cast<float>(info.x), static_cast<float>(info.y));
    if (info.clicks < 1)
    {
        NotifySubscribers(
            m_globalSubscribers[2], [&](UIElement* subscriber)
            { subscriber->GlobalMouseUp(point, info.button, info.clicks, info.modifiers); });
        // Layer removals on other threads clear the pointer under the lock,
        // and the release is delivered under it: another thread (a button's
        // callback running on) may delete the element as soon as it is free.
        UIElement* pressed = nullptr;
        if (LockViewHierarchy())
        {
            if (BelongsToWindow(m_mouseDownElement))
                pressed = m_mouseDownElement;
            m_mouseDownElement = nullptr;
            if (pressed == nullptr)
            {
                UnlockViewHierarchy();
                return;
            }
            s_destroyedDuringDispatch.store(nullptr);
            pressed->DispatchMouseUp(point);
            // A handler that deleted the window took the lock with it.
            if (s_destroyedDuringDispatch.load() != this)
                UnlockViewHierarchy();
        }
        else
            m_mouseDownElement = nullptr;
        return;
    }

    const uint32_t platform = p_modifiers();
    if (std::fabs(point.x - m_lastPressPosition.x) > kClickDistance ||
        std::fabs(point.y - m_lastPressPosition.y) > kClickDistance)
        info.clicks = 1;
    m_lastPressPosition = point;
    if (m_helpActive)
        CloseHelp(false);
    m_helpSuppressed = false;
    RestartHelpTask();
    const int modifiers = WithOption(info.modifiers, platform);
    NotifySubscribers(m_globalSubscribers[0], [&](UIElement* subscriber)
                      { subscriber->GlobalMouseDown(point, info.button, info.clicks, modifiers); });
    EndEditing(true);

    // Not a scoped guard: a handler that deletes the window takes the lock
    // with it, and nothing may be touched after that.
    m_mouseDownLock.lock();
    UIElement* element = FindElement(point, false, true);
    if (element != nullptr && element->IsEnabled())
    {
        if (LockViewHierarchy())
        {
            m_mouseDownElement = element;
            UnlockViewHierarchy();
        }
        else
            m_mouseDownElement = element;
        s_destroyedDuringDispatch.store(nullptr);
        element->DispatchMouseDown(point, info.button, info.clicks, modifiers);
        if (s_destroyedDuringDispatch.load() == this)
            return;
        if (LockViewHierarchy())
        {
            if (m_mouseDownElement == element && !BelongsToWindow(element))
                m_mouseDownElement = nullptr;
            UnlockViewHierarchy();
        }
        else if (m_mouseDownElement == element)
            m_mouseDownElement = nullptr;
    }
    m_mouseDownLock.unlock();
}

void UIWindowBase::HandleMouseMove(int x, int y, int buttons, PMessage* dragMessage)
{
    (void)buttons;
    const bool locked = TakeLockOrReserved();
    if (TrackingDepth() > 0 || (x == m_lastMouseX && y == m_lastMouseY))
    {
        if (locked)
            UnlockViewHierarchy();
        return;
    }
    m_lastMouseX = x;
    m_lastMouseY = y;
    const PPoint point(static_cast<float>(x), static_cast<float>(y));

    if (m_elementUnderMouse != nullptr && (!CanLock() || !BelongsToWindow(m_elementUnderMouse)))
        m_elementUnderMouse = nullptr;

    if (m_helpActive)
    {
        UIElement* help = FindElement(point, false, false);
        if (help != m_currentHelpElement)
            CloseHelp(false);
        else if (std::hypot(point.x - m_helpPosition.x, point.y - m_helpPosition.y) > kHelpDistance)
            CloseHelp(false);
    }

    const PRect bounds = Bounds();
    if (!bounds.Contains(point) && m_mouseDownElement != nullptr)
    {
        UIElement* pressed = m_mouseDownElement;
        m_mouseDownElement = nullptr;
        if (BelongsToWindow(pressed))
            pressed->DispatchMouseUp(point);
    }

    if (bounds.InsetByTmp(-kMoveMargin, -kMoveMargin).Contains(point) ||
        m_elementUnderMouse != nullptr)
    {
        NotifySubscribers(m_globalSubscribers[1], [&](UIElement* subscriber)
                          { subscriber->GlobalMouseMoved(point, dragMessage); });
        UIElement* element = FindElement(point, true, false);
        UIElement* previous = m_elementUnderMouse;
        if (element != nullptr && element == previous)
        {
            if (element->IsEnabled())
                element->DispatchMouseMoved(point, UI_TRANSIT_INSIDE, dragMessage);
        }
        else if (element != nullptr)
        {
            if (previous != nullptr)
                previous->DispatchMouseMoved(point, UI_TRANSIT_EXITED, dragMessage);
            if ((element->Flags() & UI_SHOW_HELP_TEXT) != 0 && m_helpActive)
                CloseHelp(false);
            if (element->IsEnabled())
                element->DispatchMouseMoved(point, UI_TRANSIT_ENTERED, dragMessage);
            m_elementUnderMouse = element;
        }
        else
        {
            if (previous != nullptr)
                previous->DispatchMouseMoved(point, UI_TRANSIT_EXITED, dragMessage);
            if (m_helpActive)
                CloseHelp(false);
            m_elementUnderMouse = nullptr;
        }
    }

    if (!m_helpSuppressed)
        RestartHelpTask();
    if (locked)
        UnlockViewHierarchy();
}

void UIWindowBase::ForcedMouseMove(int unused, PMessage* dragMessage)
{
    (void)unused;
    // Before the first move there is no position to repeat.
    if (m_lastMouseX == INT32_MIN)
        return;
    const int x = m_lastMouseX;
    m_lastMouseX = x - 1;
    HandleMouseMove(x, m_lastMouseY, 0, dragMessage);
}

void UIWindowBase::SendExitedElement(UIElement* element)
{
    UIElement* under = m_elementUnderMouse;
    if (element != nullptr && element != under && !element->HasChildElement(under))
        return;
    if (under == nullptr)
        return;
    under->DispatchMouseMoved(PPoint(0.0f, 0.0f), UI_TRANSIT_EXITED, nullptr);
    if ((under->Flags() & UI_SHOW_HELP_TEXT) != 0 && m_helpActive)
        CloseHelp(false);
}

void UIWindowBase::HandleMouseWheel(int x, int y, int modifiers, float delta)
{
    if (m_helpActive)
        CloseHelp(false);
    const PPoint point(static_cast<float>(x), static_cast<float>(y));
    UIElement* element = FindElement(point, false, false);
    if (element != nullptr && element->IsEnabled())
        element->DispatchMouseWheel(point, delta, WithOption(modifiers, p_modifiers()));
}

void UIWindowBase::HandleTrackpad(int x, int y, int modifiers, float dx, float dy)
{
    if (m_helpActive)
        CloseHelp(false);
    const PPoint point(static_cast<float>(x), static_cast<float>(y));
    UIElement* element = FindElement(point, false, false);
    if (element != nullptr && element->IsEnabled())
        element->DispatchTrackpad(point, dx, dy, WithOption(modifiers, p_modifiers()));
}

// ---- Help text ----

void UIWindowBase::CloseHelp(bool animated)
{
    // A help window left over from an earlier mode is closed too: nothing
    // else would ever close it.
    if (m_helpWindow != nullptr)
    {
        UIHelpWindow* helpWindow = m_helpWindow;
        m_helpWindow = nullptr;
        // The layer fades out (or goes at once) by itself; the object has
        // no further use.
        helpWindow->Quit(animated);
        delete helpWindow;
    }
    m_helpActive = false;
}

void UIWindowBase::ForgetHelpWindow(UIHelpWindow* helpWindow)
{
    // The help window's layer went some other way: the window owns the
    // object and drops it.
    if (helpWindow != nullptr && m_helpWindow == helpWindow)
    {
        m_helpWindow = nullptr;
        delete helpWindow;
    }
}

void UIWindowBase::ShowHelpText(const char* text, PPoint point, UIElement* element, bool plain)
{
    // A help element without a parent is handed over: the callers let go of
    // it after this call, so one that no help window takes is deleted here
    // (it leaked when a help window was already open, help was disabled or
    // the help line was shown). One with a parent stays its owner's.
    UIElement* handed = element != nullptr && element->Parent() == nullptr ? element : nullptr;
    if (m_helpEnableCounter < 0)
    {
        delete handed;
        return;
    }
    const int mode = HelpMode();
    if (mode == 2 && m_helpWindow == nullptr)
    {
        m_helpPosition = point;
        auto* helpWindow =
            new UIHelpWindow(this, PPoint(point.x + 16.0f, point.y + 16.0f), text, element, plain);
        // Without a text the box takes the element (and a box that did not
        // open deletes it with itself).
        if (text == nullptr)
            handed = nullptr;
        if (helpWindow->IsOpen())
            m_helpWindow = helpWindow;
        else
            delete helpWindow;
    }
    else if (mode == 1 && m_helpLine != nullptr)
    {
        // The help line's text element arrives with the static text widget;
        // until then the text is kept for its owner.
        m_helpLineText = text != nullptr ? text : "";
    }
    delete handed;
    m_helpActive = true;
}

void UIWindowBase::HideHelpText(bool animated)
{
    if (m_helpActive)
        CloseHelp(animated);
}

void UIWindowBase::EnableHelp(bool on)
{
    if (on)
    {
        m_helpEnableCounter++;
        return;
    }
    m_helpEnableCounter--;
    if (m_helpEnableCounter < 0 && m_helpActive)
        CloseHelp(false);
}

void UIWindowBase::DisableHelpUntilNextClick(bool disable)
{
    m_helpSuppressed = disable;
}

void UIWindowBase::SetHelpMode(int mode, long long time, UIString* line)
{
    SetHelpMode(mode);
    m_helpTime = time;
    m_helpLine = line;
}
