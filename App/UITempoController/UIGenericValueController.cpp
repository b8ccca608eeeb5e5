/*
 * Shows an integer as formatted text and lets the user change it by dragging, with the wheel or by
 * typing after a double click. These inputs work out a candidate number, limit it to the range and
 * pass it to SetValue, which updates the text, requests repaint and layout and then calls
 * on_change. Mouse presses, wheel and hover count only over the text itself, not the whole frame.
 * Because on_change may delete the control, the drag and the typed entry ask the window whether it
 * still exists before going on.
 */
#include "UIGenericValueController.h"

#include "MusicControlSupport.h"
#include "PText2.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using namespace musiccontrol;

namespace
{

bool HasPercentMarker(const PString& format)
{
    for (const char* marker : {"%.3p", "%.2p", "%.1p", "%.0p"})
        if (std::strstr(format.String(), marker) != nullptr)
            return true;
    return false;
}

// A float (or double) truncated toward zero into an int, saturating; NaN
// gives 0.
long long TruncateToLong(double v)
{
    // NaN is tested first because it fails both comparisons and would reach the cast, which is
    // undefined for it. The limits of 9.0e18 lie a little inside the 64-bit range, so the cast
    // gets only values that fit.
    if (std::isnan(v))
        return 0;
    if (v >= 9.0e18)
        return LLONG_MAX;
    if (v <= -9.0e18)
        return LLONG_MIN;
    return static_cast<long long>(v);
}

} // namespace

UIGenericValueController::UIGenericValueController(int minimum, int maximum, int step,
                                                   const char* format, int flags)
    : UIElement(kControlFlags, 1, 64000, 1, 64000, -2, 0), m_minimum(minimum), m_maximum(maximum),
      m_step(step), m_flags(flags), m_format(format != nullptr ? format : "%d")
{
    // The text starts as "0" whatever the range or format; the first SetValue replaces it.
    m_text = MakeHeaderText("0");
    AddLayoutRule_NoResize();
}

UIGenericValueController::~UIGenericValueController() = default;

// The bounds may be given in either order, while std::clamp needs low before high: with 10 and
// -10, an input of 15 gives 10. The result lies between two ints, so the cast is exact.
int UIGenericValueController::Clamp(long long value) const
{
    const long long low = std::min(m_minimum, m_maximum);
    const long long high = std::max(m_minimum, m_maximum);
    return static_cast<int>(std::clamp(value, low, high));
}

PString UIGenericValueController::TextFor(int value) const
{
    PString text = m_format.FormatData(static_cast<float>(value), 0.0f);
    const bool integer = std::strstr(m_format.String(), "%d") != nullptr ||
                         std::strstr(m_format.String(), "%+d") != nullptr;
    // The "s" goes at the very end, so the unit must be the format's last word: "%d bar" gives "1
    // bar", "-1 bar", "0 bars" and "2 bars".
    if (integer && (m_flags & kGenericValuePlural) != 0 && value != 1 && value != -1)
        text += "s";
    return text;
}

const char* UIGenericValueController::Text() const
{
    return m_text->Text();
}

// Notifies even when the value stays the same, and for calls from code as well as from the user.
// Value and text are updated first so the callback sees the new state; nothing may touch the
// control after it.
void UIGenericValueController::SetValue(int value)
{
    m_value = Clamp(value);
    m_text->SetText(TextFor(m_value));
    Invalidate(false);
    InvalidateLayout();
    if (on_change)
    {
        // A copy: the callback may replace on_change or delete the control.
        auto callback = on_change;
        callback(this);
    }
}

PRect UIGenericValueController::ValueRect()
{
    PRect rect = m_frame;
    rect.right = rect.left + TextWidth(*m_text);
    return rect;
}

void UIGenericValueController::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    // This control does not dim itself when disabled.
    m_text->SetColor(TextColour(m_hover, false));
    m_text->Render(bitmap, DrawingPoint(*this, m_frame.left, m_frame.top));
}

// Borrows m_text to measure both ends of the range, then restores it, without going through
// SetValue and its callback. The width thus does not depend on the current value.
void UIGenericValueController::CalculatePreferredSize()
{
    const PString current(m_text->Text());
    m_text->SetText(TextFor(m_minimum));
    const float first = TextWidth(*m_text);
    m_text->SetText(TextFor(m_maximum));
    const float second = TextWidth(*m_text);
    m_text->SetText(current);
    m_preferredWidth = std::max(first, second);
    m_preferredHeight = StandardButtonHeight();
    ApplyLayoutPostProcessing();
}

void UIGenericValueController::MouseDown(PPoint point, int, int clicks, int modifiers)
{
    if (!ValueRect().Contains(point))
        return;
    if (clicks >= 2)
        StartTypedEntry();
    else
        Drag(point, modifiers);
}

void UIGenericValueController::Drag(PPoint point, int modifiers)
{
    // Each move is computed from this starting value, so rounding does not add up. From 10, a dy
    // of 10 gives 12.5 and so 12, or 10.5 and so 10 in fine mode.
    const double start = m_value;
    const bool fine = (modifiers & 1) != 0;
    // Taken before the drag, since a callback may delete the control and its members could not be
    // read afterwards.
    const UIElementRef self = WeakRef();
    UIWindowBase* window = Window();
    RunDrag(this, point,
            [&](float dy)
            {
                // In doubles: every int and the step products are exact
                // enough, and a far drag cannot overflow.
                const double v = std::floor(start + double(dy) * (fine ? 0.05 : 0.25));
                const int x = Clamp(TruncateToLong(v));
                if (x == m_value)
                    return true;
                SetValue(x);
                return window->HasElement(self);
            });
}

namespace
{

// The end of a typed entry: the value is set under the window's lock.
void GenericEntryEnded(UIWindowBase* window, UIElementRef self, const PString& text, bool accepted)
{
    auto* control =
        static_cast<UIGenericValueController*>(LockTypedEntryTarget(window, self, text, accepted));
    if (control == nullptr)
        return;
    control->ApplyTypedText(text);
    // Unlocking goes through the window, which does not need the control to have survived its
    // callback.
    window->UnlockViewHierarchy();
    if (window->HasElement(self))
        control->Invalidate(false);
}

} // namespace

void UIGenericValueController::ApplyTypedText(const PString& text)
{
    double v = text.ToFloat();
    // Such a format shows a value times 100, so typed 250 becomes 2.5 and is truncated to 2.
    if (HasPercentMarker(m_format))
        v *= 0.01;
    SetValue(Clamp(TruncateToLong(v)));
}

void UIGenericValueController::StartTypedEntry()
{
    // The number without its unit word.
    const PString text = PString(m_text->Text()).UntilChar(' ');
    // Qualified because the member of the same name would otherwise hide this function.
    musiccontrol::StartTypedEntry(this, m_frame, text, "Enter value", GenericEntryEnded);
}

void UIGenericValueController::MouseWheel(PPoint point, float delta, int)
{
    if (!ValueRect().Contains(point))
        return;
    // Widened so that adding a step near the int limits cannot overflow before Clamp. With a
    // maximum of 10, a step of 4 takes 8 to 12 and back to 10.
    const long long step = m_step;
    SetValue(Clamp(delta < 0.0f ? m_value - step : m_value + step));
}

void UIGenericValueController::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    if (transit == 0)
        return;
    if (transit == UI_TRANSIT_EXITED)
    {
        m_hover = false;
        if (message == nullptr)
            UICursor::SetTo(kCursorArrow, Window());
        Invalidate(false);
        return;
    }
    const bool over = ValueRect().Contains(point);
    // Repaints only when the pointer crosses the text's edge, not on every move.
    if (over != m_hover)
    {
        m_hover = over;
        Invalidate(false);
    }
}
