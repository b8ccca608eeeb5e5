// The value selector's gestures: vertical drag and the pop-up of values
// (modern look), the arrows with auto-repeat and the right-button sweep
// (classic look), typed entry, wheel, trackpad and hover.
//
// Every callback may remove or delete the selector. Before touching itself
// after one, a gesture asks its window through a weak reference whether the
// selector is still there; when it is gone the gesture ends quietly.
#include "UIValueSelector.h"
#include "UIValueSelectorInternal.h"

#include "PFontEngine.h"
#include "PSystemTime.h"
#include "UIPopUp.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <cmath>
#include <memory>
#include <type_traits>

using namespace uivalueselector;

namespace
{

constexpr int kCursorArrow = 0;
constexpr int kCursorLeftRight = 1;
constexpr int kCursorUpDown = 2;
// Invalidation mode of the classic wheel's arrow flash.
constexpr int kInvalidateFlash = 3;
// The in-place editor's options for typed values.
constexpr int kTypedEntryOptions = 1539;
// How long the wheel's arrow (and the modern wheel's end) waits, in
// microseconds.
constexpr int64_t kWheelPause = 50000;
// Trackpad events closer than this many milliseconds are dropped.
constexpr int64_t kTrackpadInterval = 30;

void Pause(UIWindowBase* window, int64_t microseconds)
{
    if (window != nullptr)
        window->PlatformSnoozeUntil(window->PlatformTime() + microseconds);
}

// The end of a typed entry. It runs when the editor closes, which may be long
// after the click: only the window can tell whether the selector still
// exists, so nothing of it is touched before the window said so.
template <typename T>
void TypedEntryEnded(UIWindowBase* window, UIElementRef self, const PString& text, bool accepted)
{
    if (!accepted || text.Length() == 0)
    {
        if (window->HasElement(self))
            static_cast<UIValueSelector<T>*>(self.element)->Invalidate(false);
        return;
    }
    // A refused lock (the window quits or another thread holds it for
    // itself) applies nothing; then the selector cannot be vouched for
    // either, so it hears nothing.
    if (!window->LockViewHierarchy())
        return;
    if (!window->HasElement(self))
    {
        window->UnlockViewHierarchy();
        return;
    }
    auto* selector = static_cast<UIValueSelector<T>*>(self.element);
    T typed = 0;
    if ((selector->flags & UIVS_SPECIAL_FORMATTING) != 0 && selector->text_to_value)
        typed = selector->text_to_value(text);
    else
        typed = TruncateTo<T>(selector->format.GetFormattedData(text.String()));
    selector->SetValue(typed);
    window->UnlockViewHierarchy();

    if (selector->on_change)
    {
        selector->on_change(selector);
        if (!window->HasElement(self))
            return;
    }
    if (selector->on_edit_end)
    {
        selector->on_edit_end(selector);
        if (!window->HasElement(self))
            return;
    }
    selector->Invalidate(false);
}

// The control's box: y is in the control, left and top in the window.
struct ControlBox
{
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float left = 0.0f;
    float top = 0.0f;

    bool Contains(PPoint point) const
    {
        return left <= point.x && point.x < left + width && top <= point.y &&
               point.y < top + height;
    }
};

ControlBox BoxOf(const UIButton& control)
{
    ControlBox box;
    float x = 0.0f;
    control.GetBoxXYWH(&x, &box.y, &box.width, &box.height);
    const PRect frame = control.Frame();
    box.left = frame.left + x;
    box.top = frame.top + box.y;
    return box;
}

} // namespace

// ---- Presses ----

template <typename T>
void UIValueSelector<T>::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    if (Window() == nullptr)
        return;
    if (flags & UIVS_MODERN)
    {
        if (minimum > maximum)
            return;
        if (buttons == 1 && clicks == 1)
            VerticalDrag(point, modifiers);
        else if (on_build_menu)
            PopUpOfValues();
        else
            StartTypedEntry();
        return;
    }

    const ControlBox box = BoxOf(*this);
    if (!box.Contains(point))
        return;
    Window()->DisableHelpUntilNextClick(true);
    if (buttons == 1)
    {
        // The arrows take the rightmost (box height - 4) points.
        if (point.x > box.left + box.width - (box.height - 4.0f) ||
            point.x > m_frame.right - (box.height - 4.0f))
            ArrowGesture(point, box.y, box.height);
        else if (clicks >= 2 || (flags & UIVS_EDIT_ON_DOUBLE_CLICK) == 0)
            StartTypedEntry();
        return;
    }
    if ((flags & UIVS_NO_RIGHT_DRAG) == 0)
        RightDrag();
}

template <typename T> void UIValueSelector<T>::MouseUp(PPoint)
{
    if (ArrowHighlight() > 0)
    {
        SetArrowHighlight(0);
        Invalidate(false);
    }
}

// One unit of the shown number per 4 points up (per 20 with Shift); with a
// percentage format that is one percent.
template <typename T> void UIValueSelector<T>::VerticalDrag(PPoint point, int modifiers)
{
    UIWindowBase* window = Window();
    const T start = StartValue();
    const bool percent = HasPercentFormat(format);
    const float factor = percent ? 100.0f : 1.0f;
    // Float arithmetic for the float instance; the integer instances count
    // in doubles, which hold every int exactly.
    using Work = std::conditional_t<std::is_floating_point_v<T>, float, double>;
    Work s = 0;
    if constexpr (std::is_floating_point_v<T>)
        s = start * factor;
    else
        s = Work(TruncateTo<int64_t>(double(start) * factor));
    const float y0 = point.y;
    const bool shift = (modifiers & 1) != 0;
    UICursor::SetTo(kCursorUpDown, window);
    const UIElementRef self = WeakRef();
    bool gone = false;
    window->TrackMouse(
        [&](PPoint p)
        {
            if (gone)
                return;
            const Work d = Work(y0 - p.y);
            const Work t = shift ? s + d * Work(0.05f) : std::floor(s + d * Work(0.25f));
            T result = 0;
            if constexpr (std::is_floating_point_v<T>)
                result = t / factor;
            else
                result = TruncateTo<T>(double(TruncateTo<T>(t) / static_cast<int>(factor)));
            SetValue(result);
            if (on_change)
            {
                on_change(this);
                if (!window->HasElement(self))
                {
                    gone = true;
                    window->TrackMouseForceExit();
                }
            }
        },
        false, false);
    UICursor::SetTo(kCursorArrow, window);
    if (gone || !window->HasElement(self))
        return;
    if (on_edit_end)
        on_edit_end(this);
}

template <typename T> void UIValueSelector<T>::PopUpOfValues()
{
    UIWindowBase* window = Window();
    const UIElementRef self = WeakRef();
    auto popUp = std::make_shared<UIPopUp>();
    on_build_menu(popUp.get());
    if (!window->HasElement(self))
        return;
    popUp->Go2Async(PPoint(m_frame.left, m_frame.bottom), window, this,
                    [this, popUp, window, self](UIMenuItem* item)
                    {
                        window->DisableHelpUntilNextClick(false);
                        if (item == nullptr || !window->HasElement(self))
                            return;
                        const uint32_t chosen = item->Data().GetUInt32();
                        if constexpr (std::is_floating_point_v<T>)
                            SetValue(static_cast<T>(chosen));
                        else
                            // The item holds the value's bits.
                            SetValue(static_cast<T>(static_cast<int32_t>(chosen)));
                        if (on_change)
                            on_change(this);
                    });
}

// Steps at once, then after 200, 190, ... 60 ms and then every 50 ms.
template <typename T>
void UIValueSelector<T>::ArrowGesture(PPoint point, float boxY, float boxHeight)
{
    UIWindowBase* window = Window();
    const T start = StartValue();
    int counter = 40;
    const float mid = m_frame.top + boxY + std::floor(boxHeight * 0.5f);
    const bool down = point.y >= mid;
    SetArrowHighlight(down ? 2 : 1);
    const UIElementRef self = WeakRef();
    bool gone = false;
    window->TrackMouseButton(
        [&](PPoint) -> int
        {
            if (gone)
                return int(kWheelPause);
            SetValue(StepBy(RoundToMultiple(value, increment), increment, down));
            if ((flags & UIVS_NOTIFY_WHILE_TRACKING) != 0 && on_change)
            {
                on_change(this);
                if (!window->HasElement(self))
                {
                    // The loop runs on until the release; it only waits.
                    gone = true;
                    return int(kWheelPause);
                }
            }
            Invalidate(false);
            counter = counter == 40 ? 20 : counter < 7 ? 5 : counter - 1;
            return counter * 10000;
        });
    if (gone || !window->HasElement(self))
        return;
    SetArrowHighlight(0);
    const T end = StartValue();
    if (end != start)
    {
        if (on_change)
        {
            on_change(this);
            if (!window->HasElement(self))
                return;
        }
        if (on_edit_end)
        {
            on_edit_end(this);
            if (!window->HasElement(self))
                return;
        }
    }
    window->Invalidate(m_frame, 0, this);
}

// 200 points to the right sweep the whole range upward; moving up takes
// 2000 points for the same. The larger movement counts.
template <typename T> void UIValueSelector<T>::RightDrag()
{
    UIWindowBase* window = Window();
    UICursor::SetTo(kCursorLeftRight, window);
    unsigned buttons = 0;
    const PPoint origin = window->GetMouse(&buttons);
    const T start = StartValue();
    const UIElementRef self = WeakRef();
    bool gone = false;
    window->TrackMouseWhileButtonHeld(
        [&](PPoint p)
        {
            if (gone)
                return;
            const float dx = p.x - origin.x;
            const float dy = p.y - origin.y;
            const float f = std::fabs(dy) < std::fabs(dx) ? dx * 0.005f : dy * -0.0005f;
            // In single precision, whose rounding the sweep's steps follow
            // (20 points over 0 to 100 from 50 give 60, not 59); the span is
            // taken wide, as a wide range's span does not fit T.
            if constexpr (std::is_floating_point_v<T>)
                SetValue(f * (maximum - minimum) + start);
            else
                SetValue(TruncateTo<T>(
                    double(f * float(int64_t(maximum) - int64_t(minimum)) + float(start))));
            if ((flags & UIVS_NOTIFY_WHILE_TRACKING) != 0 && on_change)
            {
                on_change(this);
                if (!window->HasElement(self))
                {
                    gone = true;
                    window->TrackMouseForceExit();
                }
            }
        });
    UICursor::SetTo(kCursorArrow, window);
    if (gone || !window->HasElement(self))
        return;
    Invalidate(false);
    if (on_change)
    {
        on_change(this);
        if (!window->HasElement(self))
            return;
    }
    if (on_edit_end)
        on_edit_end(this);
}

// ---- Typed entry ----

template <typename T> void UIValueSelector<T>::StartTypedEntry()
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    Invalidate(false);
    window->UpdateIfNeeded();
    PRect grown = m_frame;
    grown.InsetBy(-1.0f, -1.0f);
    window->Invalidate(grown, 0, this);

    PString text;
    if ((flags & UIVS_SPECIAL_FORMATTING) != 0)
    {
        if (value_to_text)
            text = value_to_text(value);
    }
    else
    {
        text = format.FormatData(static_cast<float>(value), 0.0f);
    }

    PRect area = m_frame;
    area.top += 2.0f;
    area.bottom -= 2.0f;
    PFontEngine* engine = PFontEngine::Default();
    const float stringHeight = engine != nullptr ? engine->GetStandardStringHeight(nullptr) : 0.0f;
    if (stringHeight + 4.0f > area.Height())
    {
        area.top -= std::floor((stringHeight + 4.0f - area.Height()) * 0.5f);
        area.bottom = area.top + stringHeight + 4.0f;
    }

    const UIElementRef self = WeakRef();
    window->StartEditing(
        area, text.String(), "",
        [window, self](const PString& typed, bool accepted)
        { TypedEntryEnded<T>(window, self, typed, accepted); },
        [](const PString&, char) {}, false, nullptr, true, kTypedEntryOptions, this);

    window->Invalidate(grown, 0, this);
    window->UpdateIfNeeded();
}

// ---- Wheel, trackpad, hover ----

template <typename T> void UIValueSelector<T>::MouseWheel(PPoint point, float delta, int)
{
    WheelStep(point, delta);
}

template <typename T> void UIValueSelector<T>::Trackpad(PPoint point, float dx, float dy, int)
{
    // The window's clock (a headless window may run a virtual one).
    UIWindowBase* window = Window();
    const int64_t now = (window != nullptr ? window->PlatformTime() : p_system_time()) / 1000;
    const int64_t last = last_wheel_timestamp.load();
    // A time before the last one comes from another clock: never drop for it.
    if (now >= last && now - last < kTrackpadInterval)
        return;
    last_wheel_timestamp.store(now);
    WheelStep(point, dx + dy);
}

template <typename T> void UIValueSelector<T>::WheelStep(PPoint point, float delta)
{
    UIWindowBase* window = Window();
    const UIElementRef self = WeakRef();
    // Whether the selector is still in its window (false without one).
    auto present = [&]() { return window != nullptr && window->HasElement(self); };
    const T rounded = RoundToMultiple(value, increment);

    if (flags & UIVS_MODERN)
    {
        if (!m_frame.Contains(point) || minimum > maximum)
            return;
        SetValue(StepBy(rounded, increment, delta < 0.0f));
        if (on_change)
        {
            on_change(this);
            if (window != nullptr && !present())
                return;
        }
        if (!present() || !on_edit_end)
            return;
        Pause(window, kWheelPause);
        if (!present() || !on_edit_end)
            return;
        on_edit_end(this);
        if (!present())
            return;
        Invalidate(false);
        if (on_edit_end)
            on_edit_end(this);
        return;
    }

    const ControlBox box = BoxOf(*this);
    if (!box.Contains(point))
        return;
    if (window != nullptr)
        window->DisableHelpUntilNextClick(true);
    if (delta != 0.0f)
    {
        SetArrowHighlight(delta > 0.0f ? 1 : 2);
        if (window != nullptr)
            window->Invalidate(m_frame, kInvalidateFlash, this);
        SetValue(StepBy(rounded, increment, delta < 0.0f));
    }
    if (on_change)
    {
        on_change(this);
        if (window != nullptr && !present())
            return;
    }
    if (!present())
        return;
    // The pressed arrow shows for 50 ms.
    Pause(window, kWheelPause);
    const bool locked = window->LockViewHierarchy();
    if (window->HasElement(self))
    {
        SetArrowHighlight(0);
        bool stillThere = true;
        if (on_edit_end)
        {
            on_edit_end(this);
            stillThere = window->HasElement(self);
        }
        if (stillThere)
            Invalidate(false);
    }
    if (locked)
        window->UnlockViewHierarchy();
}

template <typename T>
void UIValueSelector<T>::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    if ((flags & UIVS_MODERN) == 0)
    {
        UIButton::MouseMoved(point, transit, message);
        return;
    }
    if (transit == UI_TRANSIT_EXITED)
    {
        hover = 0;
        if (message == nullptr)
            UICursor::SetTo(kCursorArrow, Window());
        Invalidate(false);
        return;
    }
    if (transit == UI_TRANSIT_INSIDE || transit == UI_TRANSIT_ENTERED)
    {
        const uint8_t over = m_frame.Contains(point) ? 1 : 0;
        if (over != hover)
        {
            hover = over;
            Invalidate(false);
        }
    }
}

// The class itself is instantiated in UIValueSelector.cpp; the members
// defined here are instantiated one by one.
#define VALUE_SELECTOR_GESTURES(T)                                                                 \
    template void UIValueSelector<T>::MouseDown(PPoint, int, int, int);                            \
    template void UIValueSelector<T>::MouseUp(PPoint);                                             \
    template void UIValueSelector<T>::MouseMoved(PPoint, UITransitMode, PMessage*);                \
    template void UIValueSelector<T>::MouseWheel(PPoint, float, int);                              \
    template void UIValueSelector<T>::Trackpad(PPoint, float, float, int);                         \
    template void UIValueSelector<T>::StartTypedEntry();                                           \
    template void UIValueSelector<T>::ArrowGesture(PPoint, float, float);                          \
    template void UIValueSelector<T>::VerticalDrag(PPoint, int);                                   \
    template void UIValueSelector<T>::RightDrag();                                                 \
    template void UIValueSelector<T>::PopUpOfValues();                                             \
    template void UIValueSelector<T>::WheelStep(PPoint, float);

VALUE_SELECTOR_GESTURES(int)
VALUE_SELECTOR_GESTURES(float)
VALUE_SELECTOR_GESTURES(short)
