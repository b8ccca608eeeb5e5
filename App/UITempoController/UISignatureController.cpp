/*
 * Draws and edits two kinds of fraction text, a time signature and a length in ticks, on top of
 * shared helpers for drawing, hover and the owner's callback. A press or wheel step is matched
 * against the numerator and denominator rectangles, turned into a new value, stored together with
 * its texts and then reported through on_change. The texts are derived from the stored numbers and
 * their widths give the rectangles, so each store also invalidates the layout. Because on_change
 * may remove the control, reporting comes last and its result is handed back to the drag loop.
 */
#include "UISignatureController.h"

#include "MusicControlSupport.h"
#include "PText2.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

using namespace musiccontrol;

namespace
{

// Ascending, because a denominator drag moves an index through this list: from 4 at index 2 it
// goes up to 8 or down to 2. The clamp to 0..4 in Drag has to match the number of entries.
constexpr int kSignatureDenominators[] = {1, 2, 4, 8, 16};
// Must stay ascending, since SetLength takes the first match as the coarsest. Each entry divides
// 1024, so the ticks per unit are whole. The clamp to 0..10 in the length control's Drag belongs
// to this list.
constexpr int kLengthUnits[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
constexpr int kTicksPerWhole = 1024;

// Steps per unit of drag distance: at 0.15 a numerator step takes about 7 units, at 0.1 a
// denominator step takes 10, and the fine step needs 20 for either.
constexpr float kNumeratorStep = 0.15f;
constexpr float kDenominatorStep = 0.1f;
constexpr float kFineStep = 0.05f;

template <size_t N> int IndexIn(const int (&list)[N], int value)
{
    for (size_t i = 0; i < N; i++)
        if (list[i] == value)
            return static_cast<int>(i);
    // Not found. The drags clamp the index they compute from this, so -1 never reaches a table.
    return -1;
}

// floor(start + dy x step) of a drag, saturated into an int.
int DragValue(int start, float dy, float step)
{
    // Start 4, dy 10 and step 0.15 give 5.5, so 5; dy -1 gives 3.85, so 3. Rounding down means
    // that the first small negative move already changes the value, while a positive one needs a
    // full step.
    const double v = std::floor(static_cast<double>(static_cast<float>(start) + dy * step));
    if (std::isnan(v))
        return start;
    // Clamped while still a double, because converting a value outside the int range is undefined.
    return static_cast<int>(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

// With a fixed denominator the whole fraction acts as one part: a press on the denominator edits
// the numerator, so hovering over it lights the numerator as well.
uint32_t NumeratorColour(bool hoverNumerator, bool hoverDenominator, bool fixed)
{
    return (hoverNumerator || (fixed && hoverDenominator)) ? kTokenSelectionActive
                                                           : kTokenButtonText;
}

// Calls the control's on_change; false when the callback took the control
// out of its window (it may be deleted then).
template <typename Control> bool NotifyOwner(Control* control)
{
    if (!control->on_change)
        return true;
    // The window, a weak reference and a copy of the callback are taken before the call. The
    // callback may delete the control, and its on_change member with it, so nothing after the call
    // may read the control.
    UIWindowBase* window = control->Window();
    const UIElementRef self = control->WeakRef();
    auto callback = control->on_change;
    callback(control);
    // A control that was in no window has nothing to be looked up in and counts as still there.
    // After a false result the caller must not touch the control again.
    return window == nullptr || window->HasElement(self);
}

// The hovered part (numerator or denominator) follows the pointer; leaving
// clears it and, unless a drag runs (message set), restores the arrow.
void TrackPartHover(UIElement* control, PPoint point, UITransitMode transit, PMessage* message,
                    PRect numeratorRect, PRect denominatorRect, bool* hoverNumerator,
                    bool* hoverDenominator)
{
    if (!control->IsEnabled() || transit == 0)
        return;
    if (transit == UI_TRANSIT_EXITED)
    {
        *hoverNumerator = false;
        *hoverDenominator = false;
        if (message == nullptr)
            UICursor::SetTo(kCursorArrow, control->Window());
        control->Invalidate(false);
        return;
    }
    const bool numerator = numeratorRect.Contains(point);
    const bool denominator = denominatorRect.Contains(point);
    // Repaints only when the pointer crosses from one part to another, not on each move within a
    // part.
    if (numerator != *hoverNumerator || denominator != *hoverDenominator)
    {
        *hoverNumerator = numerator;
        *hoverDenominator = denominator;
        control->Invalidate(false);
    }
}

// Draws a numerator and, its width and the gap further right, a denominator:
// the hovered part highlighted, both in the numerator's colour when the
// denominator is fixed.
void RenderFraction(PBufferWindow* bitmap, const UIElement& control, PText2& numeratorText,
                    PText2& denominatorText, float numeratorWidth, float gap, bool hoverNumerator,
                    bool hoverDenominator, bool fixed)
{
    const uint32_t numerator = NumeratorColour(hoverNumerator, hoverDenominator, fixed);
    const uint32_t denominator =
        fixed ? numerator : (hoverDenominator ? kTokenSelectionActive : kTokenButtonText);
    const bool disabled = !control.IsEnabled();
    numeratorText.SetColor(DimmedColour(numerator, disabled));
    denominatorText.SetColor(DimmedColour(denominator, disabled));
    const PRect frame = control.Frame();
    numeratorText.Render(bitmap, DrawingPoint(control, frame.left, frame.top));
    // The same offset is used by the callers' DenominatorRect, apart from the gap, which that
    // rectangle includes on its left. Keep the two in step, or the highlight and the mouse will
    // disagree with the drawing.
    const float x = frame.left + numeratorWidth + gap;
    denominatorText.Render(bitmap, DrawingPoint(control, x, frame.top));
}

} // namespace

// ---- Signature ----

UISignatureController::UISignatureController(int mode)
    : UIElement(kControlFlags, 1, 64000, 1, 64000, -2, 0), m_mode(mode)
{
    m_numeratorText = MakeHeaderText("4");
    m_denominatorText = MakeHeaderText("4");
    AddLayoutRule_NoResize();
}

// Defined here, where PText2 is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
UISignatureController::~UISignatureController() = default;

const char* UISignatureController::NumeratorText() const
{
    return m_numeratorText->Text();
}

const char* UISignatureController::DenominatorText() const
{
    return m_denominatorText->Text();
}

void UISignatureController::SetSignature(Signature* signature, bool notify)
{
    if (signature == nullptr)
        return;
    // The signature is passed on by value, so a pointer obtained from GetSignature works here too.
    SetSignature(*signature, notify);
}

// Value and texts are set first, so the owner sees a consistent control in on_change. The
// notification has to stay last because the control may be gone afterwards.
void UISignatureController::SetSignature(Signature signature, bool notify)
{
    m_signature = signature;
    m_numeratorText->SetText(m_signature.NumeratorString());
    m_denominatorText->SetText(PString("/") + m_signature.DenominatorString());
    InvalidateLayout();
    Invalidate(false);
    if (notify)
        NotifyOwner(this);
}

PRect UISignatureController::NumeratorRect()
{
    PRect rect = m_frame;
    rect.right = rect.left + TextWidth(*m_numeratorText);
    return rect;
}

// Begins where the numerator ends and covers the gap as well, so there is no dead strip between
// the parts.
PRect UISignatureController::DenominatorRect()
{
    PRect rect = m_frame;
    rect.left = m_frame.left + TextWidth(*m_numeratorText);
    rect.right = rect.left + TextWidth(*m_denominatorText) + m_gap;
    return rect;
}

void UISignatureController::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    RenderFraction(bitmap, *this, *m_numeratorText, *m_denominatorText, TextWidth(*m_numeratorText),
                   m_gap, m_hoverNumerator, m_hoverDenominator, DenominatorFixed());
}

void UISignatureController::CalculatePreferredSize()
{
    m_preferredWidth = TextWidth(*m_numeratorText) + 2 * TextWidth(*m_denominatorText) + m_gap;
    m_preferredHeight = StandardButtonHeight();
    ApplyLayoutPostProcessing();
}

// The numerator is tested first and wins where both rectangles contain the point. A press outside
// both texts does nothing, even inside the frame.
void UISignatureController::MouseDown(PPoint point, int, int, int modifiers)
{
    if (!IsEnabled())
        return;
    const bool overNumerator = NumeratorRect().Contains(point);
    const bool overDenominator = DenominatorRect().Contains(point);
    if (overNumerator || (overDenominator && DenominatorFixed()))
        Drag(point, modifiers, true);
    else if (overDenominator)
        Drag(point, modifiers, false);
}

void UISignatureController::Drag(PPoint point, int modifiers, bool numerator)
{
    // A signature that is not valid (0/0 before the first set, the host
    // marker) would give the owner a zero denominator or numerator to divide
    // by: the drag starts from 4/4 instead, as the wheel does.
    Signature pressed = m_signature.IsValid() ? m_signature : Signature(4, 4);
    // The lowest modifier bit selects the fine step for the whole drag; it is read at the press,
    // not during the moves.
    const bool fine = (modifiers & 1) != 0;
    if (numerator)
    {
        // Each move is computed from the value at the press, not from the last one, so rounding
        // does not add up. With start 4 and dy 30 the result is 8 (4 + 4.5), or 5 (4 + 1.5) with
        // the fine step.
        const int start = pressed.numerator;
        RunDrag(this, point,
                [&](float dy)
                {
                    const int x =
                        std::clamp(DragValue(start, dy, fine ? kFineStep : kNumeratorStep), 1, 16);
                    // An unchanged numerator is not reported. A stored signature that is not valid
                    // is replaced even if its numerator happens to equal x.
                    if (x == m_signature.numerator && m_signature.IsValid())
                        return true;
                    Signature copy = pressed;
                    copy.numerator = static_cast<uint8_t>(x);
                    // Stored without notifying, because the result of NotifyOwner is needed as the
                    // return value of the move.
                    SetSignature(copy, false);
                    return NotifyOwner(this);
                });
        return;
    }
    // The drag runs over list positions rather than denominators: from 4 (index 2), dy 15 gives
    // 3.5, so index 3 and the denominator 8.
    const int start = IndexIn(kSignatureDenominators, pressed.denominator);
    RunDrag(this, point,
            [&](float dy)
            {
                const int index =
                    std::clamp(DragValue(start, dy, fine ? kFineStep : kDenominatorStep), 0, 4);
                const int x = kSignatureDenominators[index];
                if (x == m_signature.denominator && m_signature.IsValid())
                    return true;
                Signature copy = pressed;
                copy.denominator = static_cast<uint8_t>(x);
                SetSignature(copy, false);
                return NotifyOwner(this);
            });
}

void UISignatureController::MouseWheel(PPoint point, float delta, int)
{
    if (!IsEnabled())
        return;
    // A delta of exactly 0 counts as up.
    const bool up = delta >= 0.0f;
    const bool overNumerator = NumeratorRect().Contains(point);
    const bool overDenominator = DenominatorRect().Contains(point);
    if (!overNumerator && !overDenominator)
        return;
    // Works on a copy, so the early returns at the ends of the range leave the signature alone and
    // send no notification. A signature that is not valid becomes 4/4 on the first notch, without
    // a further step.
    Signature next = m_signature;
    if (!m_signature.IsValid())
        next = Signature(4, 4);
    else if (overNumerator || DenominatorFixed())
    {
        if (up ? next.numerator == 16 : next.numerator == 1)
            return;
        next.numerator = static_cast<uint8_t>(next.numerator + (up ? 1 : -1));
    }
    else
    {
        if (up ? next.denominator == 16 : next.denominator == 1)
            return;
        // Doubling and halving keep the denominator a power of two: 4 becomes 8 or 2.
        next.denominator = static_cast<uint8_t>(up ? next.denominator * 2 : next.denominator / 2);
    }
    SetSignature(next, true);
}

void UISignatureController::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    TrackPartHover(this, point, transit, message, NumeratorRect(), DenominatorRect(),
                   &m_hoverNumerator, &m_hoverDenominator);
}

void UISignatureController::HelpWillShow(PPoint point)
{
    // An owner's help callback still runs.
    UIElement::HelpWillShow(point);
    const PString text = m_signature.AsString();
    // Host mode changes this text only; the mouse handlers do not look at it.
    if (m_hostMode)
        SetHelpText(PStringF("[b]Signature[/b] is %s (using host signature).\n\nClick on  "
                             "'['morh']'  to override the host signature.",
                             text.String()));
    else
        SetHelpText(PStringF("[b]Signature[/b] is %s\n\nUse the mouse wheel or drag for setting "
                             "the signature.",
                             text.String()));
}

// ---- Length ----

UILengthController::UILengthController(UILengthControllerFlag flags)
    : UIElement(kControlFlags, 1, 64000, 1, 64000, -2, 0), m_flags(flags)
{
    // Sample texts, set here to measure the room that kLengthReserveWidths keeps. They stay in
    // place until the first Store replaces them.
    m_numeratorText = MakeHeaderText("999");
    m_denominatorText = MakeHeaderText("4");
    m_reservedNumeratorWidth = static_cast<int32_t>(TextWidth(*m_numeratorText));
    m_reservedDenominatorWidth = static_cast<int32_t>(TextWidth(*m_denominatorText));
    AddLayoutRule_NoResize();
}

UILengthController::~UILengthController() = default;

const char* UILengthController::NumeratorText() const
{
    return m_numeratorText->Text();
}

const char* UILengthController::DenominatorText() const
{
    return m_denominatorText->Text();
}

// Both ends are allowed. Callers pass the 64-bit result before narrowing it, so a length that
// passes also fits an int.
bool UILengthController::InLimits(long long length) const
{
    return length >= m_minimumLength && length <= m_maximumLength;
}

// Takes the three values as they are: limits and the match between count, unit and length are the
// callers' job. It does not notify, so each caller decides whether the change is reported.
void UILengthController::Store(int count, int unit, int length)
{
    m_count = count;
    m_unit = unit;
    m_length = length;
    m_numeratorText->SetText(PStringF("%d", count));
    m_denominatorText->SetText(PStringF("/%d", unit));
    InvalidateLayout();
    Invalidate(false);
}

bool UILengthController::Notify()
{
    return NotifyOwner(this);
}

void UILengthController::SetLength(int* length, bool notify, int unit)
{
    if (length == nullptr)
        return;
    SetLength(*length, notify, unit);
}

void UILengthController::SetLength(int length, bool notify, int unit)
{
    // The coarsest note value on whose grid the length lies.
    int g = 1024;
    // 384 ticks are no multiple of 1024, 512 or 256 but of 128, which gives 8. The last entry has
    // a step of 1 and matches any length; 0 matches the first and gives 1.
    for (int value : kLengthUnits)
    {
        if (length % (kTicksPerWhole / value) == 0)
        {
            g = value;
            break;
        }
    }
    // A requested unit is only made finer, never coarser than the grid needs: 4 for 384 ticks
    // becomes 8 and shows 3/8, while 8 for 1024 ticks stays and shows 8/8.
    if (unit != 0)
    {
        // A unit above 1024 would make the step 0.
        unit = std::min(std::max(unit, g), 1024);
    }
    else
    {
        // With the default limit of 32, whole and half notes are shown in quarters (1024 ticks as
        // 4/4), finer grids keep their own unit, and anything beyond 32 is shown in 32nds. With a
        // limit below 5 the unit lies between that limit and 4: for 2, 1024 ticks show as 2/2.
        const int L = m_largestUnit;
        if (L >= 5)
            unit = g < 4 ? 4 : (g <= L ? g : L);
        else
            unit = g < L ? L : (g > 4 ? 4 : g);
    }
    // Overrides both choices above, a requested unit included.
    if (UnitFixed())
        unit = 4;
    unit = std::clamp(unit, 1, 1024);
    const long long step = kTicksPerWhole / unit;
    // Rounds the count up, while the length is stored exactly as given. In fixed quarters 384
    // ticks show as 2/4, but GetLength still yields 384.
    const long long count = (static_cast<long long>(length) + step - 1) / step;
    Store(static_cast<int>(std::clamp(count, (long long)INT_MIN, (long long)INT_MAX)), unit,
          length);
    if (notify)
        Notify();
}

// The limits bind the drag and the wheel; SetLength does not check them.
void UILengthController::SetMinMax(int minimum, int maximum)
{
    m_minimumLength = std::min(minimum, maximum);
    m_maximumLength = std::max(minimum, maximum);
}

// Largest and smallest refer to the denominator's number, so the largest is the finest note value.
// The text is set in order to measure it; count, unit and length stay as they are.
void UILengthController::SetMinMaxDenominator(int largest, int smallest)
{
    m_largestUnit = largest;
    m_smallestUnit = smallest;
    m_denominatorText->SetText(PStringF("%d", largest));
    m_reservedDenominatorWidth = static_cast<int32_t>(TextWidth(*m_denominatorText));
}

// Reserving keeps the denominator from shifting when the count goes from 9 to 10. A text wider
// than the reserve still gets its full width. Drawing, hit testing and the preferred size all rely
// on this one value.
float UILengthController::NumeratorWidth()
{
    float width = TextWidth(*m_numeratorText);
    if ((m_flags & kLengthReserveWidths) != 0)
        width = std::max(width, static_cast<float>(m_reservedNumeratorWidth));
    return width;
}

float UILengthController::DenominatorWidth()
{
    float width = TextWidth(*m_denominatorText);
    if ((m_flags & kLengthReserveWidths) != 0)
        width = std::max(width, static_cast<float>(m_reservedDenominatorWidth));
    return width;
}

PRect UILengthController::NumeratorRect()
{
    PRect rect = m_frame;
    rect.right = rect.left + NumeratorWidth();
    return rect;
}

PRect UILengthController::DenominatorRect()
{
    PRect rect = m_frame;
    rect.left = m_frame.left + NumeratorWidth();
    rect.right = rect.left + DenominatorWidth() + m_gap;
    return rect;
}

void UILengthController::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    RenderFraction(bitmap, *this, *m_numeratorText, *m_denominatorText, NumeratorWidth(), m_gap,
                   m_hoverNumerator, m_hoverDenominator, UnitFixed());
}

void UILengthController::CalculatePreferredSize()
{
    if ((m_flags & kLengthReserveWidths) != 0)
        m_preferredWidth = NumeratorWidth() + DenominatorWidth() + m_gap;
    else
        m_preferredWidth = TextWidth(*m_numeratorText) + 2 * TextWidth(*m_denominatorText) + m_gap;
    m_preferredHeight = StandardButtonHeight();
    ApplyLayoutPostProcessing();
}

void UILengthController::MouseDown(PPoint point, int, int, int modifiers)
{
    if (!IsEnabled())
        return;
    const bool overNumerator = NumeratorRect().Contains(point);
    const bool overDenominator = DenominatorRect().Contains(point);
    if (overNumerator || (overDenominator && UnitFixed()))
        Drag(point, modifiers, true);
    else if (overDenominator)
        Drag(point, modifiers, false);
}

void UILengthController::Drag(PPoint point, int modifiers, bool numerator)
{
    const bool fine = (modifiers & 1) != 0;
    if (numerator)
    {
        const int start = m_count;
        RunDrag(this, point,
                [&](float dy)
                {
                    const int x =
                        std::max(DragValue(start, dy, fine ? kFineStep : kNumeratorStep), 0);
                    if (x == m_count)
                        return true;
                    // Computed in 64 bits, since a large count times 1024 would overflow an int.
                    // Count 4 in eighths gives 4 * 1024 / 8 = 512 ticks.
                    const long long length =
                        static_cast<long long>(x) * kTicksPerWhole / std::max(m_unit, 1);
                    // A move beyond the limits is skipped, not cut to the limit; the last accepted
                    // count stays.
                    if (!InLimits(length))
                        return true;
                    Store(x, m_unit, static_cast<int>(length));
                    return Notify();
                });
        return;
    }
    const int start = IndexIn(kLengthUnits, m_unit);
    RunDrag(this, point,
            [&](float dy)
            {
                const int index =
                    std::clamp(DragValue(start, dy, fine ? kFineStep : kDenominatorStep), 0, 10);
                const int u = kLengthUnits[index];
                if (u == m_unit || u < m_smallestUnit || u > m_largestUnit)
                    return true;
                const long long step = kTicksPerWhole / u;
                // Rounds the current length up to the new unit's grid, and the rounded length is
                // kept: 384 ticks dragged from eighths to quarters become 2/4 with 512, and going
                // back gives 4/8, not 3/8.
                const long long count = (static_cast<long long>(m_length) + step - 1) / step;
                const long long length = count * step;
                if (!InLimits(length))
                    return true;
                Store(static_cast<int>(count), u, static_cast<int>(length));
                return Notify();
            });
}

void UILengthController::WheelNumerator(bool up)
{
    const long long count = static_cast<long long>(m_count) + (up ? 1 : -1);
    // The length follows from the shown count, so a length off the grid snaps to it: 384 ticks
    // shown as 2/4 in fixed quarters become 3/4 with 768 on one notch up.
    const long long length = count * kTicksPerWhole / std::max(m_unit, 1);
    if (!InLimits(length) || count < INT_MIN || count > INT_MAX)
        return;
    Store(static_cast<int>(count), m_unit, static_cast<int>(length));
    Notify();
}

void UILengthController::WheelDenominator(bool up)
{
    // The unit is 1..1024 here (Store gets nothing else), so doubling
    // cannot overflow.
    int unit = std::clamp(up ? m_unit * 2 : m_unit >> 1, 1, 1024);
    // Into the unit limits (the largest wins when they cross).
    unit = std::min(std::max(unit, m_smallestUnit), m_largestUnit);
    // The owner's unit limits are not checked when set and may push the unit out of 1..1024; such
    // a unit would give a zero step or divide by zero.
    if (unit < 1 || unit > 1024)
        return;
    const long long step = kTicksPerWhole / unit;
    const long long count = (static_cast<long long>(m_length) + step - 1) / step;
    const long long length = count * step;
    if (!InLimits(length))
        return;
    // Only a new length is reported. Going from 3/8 to 6/16 keeps 384 ticks and just repaints;
    // going to quarters gives 512 and calls on_change.
    const bool changed = length != m_length;
    Store(static_cast<int>(count), unit, static_cast<int>(length));
    if (changed)
        Notify();
}

void UILengthController::MouseWheel(PPoint point, float delta, int)
{
    if (!IsEnabled())
        return;
    const bool up = delta >= 0.0f;
    const bool overNumerator = NumeratorRect().Contains(point);
    const bool overDenominator = DenominatorRect().Contains(point);
    if (overNumerator || (overDenominator && UnitFixed()))
        WheelNumerator(up);
    else if (overDenominator)
        WheelDenominator(up);
}

void UILengthController::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    TrackPartHover(this, point, transit, message, NumeratorRect(), DenominatorRect(),
                   &m_hoverNumerator, &m_hoverDenominator);
}

void UILengthController::HelpWillShow(PPoint point)
{
    // An owner's help callback still runs.
    UIElement::HelpWillShow(point);
    if (label.Length() == 0)
    {
        SetHelpText(PStringF("[b]Length[/b] is %d/%d\n\nUse the mouse wheel or drag for setting "
                             "the length.",
                             m_count, m_unit));
        return;
    }
    PString lower(label);
    lower.ToLower();
    PString title(lower);
    // Only an ASCII letter is raised, so "LOOP SIZE" appears as "Loop size" at the start and "loop
    // size" in the sentence. The label is not empty here, so the first character exists.
    if (title[0] >= 'a' && title[0] <= 'z')
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
    SetHelpText(PStringF("[b]%s[/b] is %d/%d\n\nUse the mouse wheel or drag for setting the %s.",
                         title.String(), m_count, m_unit, lower.String()));
}
