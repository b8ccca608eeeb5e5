/*
 * Draws a horizontal or vertical bar for one value or a pair of values, and turns presses, drags,
 * wheel turns and typed text into new values. A value is held twice, as a number in m_value or
 * m_value2 and as a fraction of the range in m_position or m_position2; the bar is drawn from the
 * fraction and the value label from the number, so the two have to move together. Pointer input
 * goes through ValueFromPosition or ApplyRange, then Repaint, then Report, which runs the
 * callback. The callback may delete the slider, so no member may be touched once Report has
 * returned false. While m_tracking is set, further presses, wheel turns and typed entries are
 * ignored.
 */
#include "UISliderControl2.h"

#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PRoundedRect.h"
#include "PText2.h"
#include "SliderDrawSupport.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"
#include "ValueTextCodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr uint32_t kBackgroundToken = 0xF00000;
constexpr uint32_t kLabelToken = 0xE60000;
constexpr uint32_t kEndLabelToken = 0xE70000;
constexpr uint32_t kEdgeToken = 0x880000;
constexpr uint32_t kCornerToken = 0x870000;
// The variation of the selected colour that mode 6 paints right of the
// (second) knob.
constexpr uint32_t kThreePartToken = 0xE50BDE;
constexpr int kEditorFlags = 1539;
constexpr int kShift = 0x1;
constexpr int kControl = 0x2;
constexpr int kSecondaryButton = 2;
// The range drag polls the pointer this often, in microseconds.
constexpr int kPollInterval = 20000;
// Scales pointer travel in a range drag with the secondary button: 100 points of travel move the
// knob by 2.
constexpr float kFineFactor = 0.02f;
// Position change per point of a shift drag.
constexpr float kShiftDragRate = 0.001f;

using sliderdraw::BevelPart;
using sliderdraw::Clamp01;
using sliderdraw::DeriveTwoValueFormat;
using sliderdraw::EscapePercent;
using sliderdraw::FillPart;
using sliderdraw::HalveAlpha;
using sliderdraw::RenderHCLHueStrips;
using sliderdraw::RenderHueOrGreyStrips;
using sliderdraw::Resolve;
using sliderdraw::RoundedFill;
using sliderdraw::TrafficLightColour;
using sliderdraw::WithClip;

} // namespace

UISliderControl2::UISliderControl2(const char* name, const char* format, float minimum,
                                   float maximum, const char* minText, const char* maxText,
                                   int flags)
    : UIBackground(kBackgroundToken, 0)
{
    SetFlags(Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW);
    SetSizeLimits(-1, -1, -1, -1, -2.0f);
    // Stored before SetMinMaxLabels runs below, because that call reads kSliderKeepEndLabelCase
    // from it.
    m_flags = static_cast<uint32_t>(flags);
    m_thickness = 20;
    // A range that is not finite cannot place a knob.
    m_minimum = std::isfinite(minimum) ? minimum : 0.0f;
    m_maximum = std::isfinite(maximum) ? maximum : 100.0f;
    m_value = kNoValue;
    SetMinMaxLabels(minText, maxText);

    if (format == nullptr)
        format = "";
    PString label;
    if (name != nullptr && name[0] != 0)
    {
        // The name becomes part of a printf format: its '%' must print as one.
        label = EscapePercent(name);
        // The name ends up followed by a colon and a space: "Gain" and "Gain:" both give "Gain: ",
        // while a name that already ends in a space is left alone.
        const char last = name[std::strlen(name) - 1];
        if (last == ':')
            label += " ";
        else if (last != ' ')
            label += ": ";
    }
    label += format;
    m_texts.labelFormat = label;
    // The format without the name in front. The typed entry uses it both to fill the edit field
    // and to read the number back.
    m_valueFormat = format;

    m_labelText = new PText2("a", nullptr, 0xFF000000u);
    m_rightText = new PText2("a", nullptr, 0xFF000000u);
    m_endText = new PText2("a", nullptr, 0xFF000000u);
    PFontEngine* engine = PFontEngine::Default();
    if (PFont* end = engine->GetFont(nullptr, kPFontMedium,
                                     std::floor(0.8f * float(engine->GetSystemFontHeight()))))
    {
        m_endText->SetFont(end);
        end->Release();
    }
    if ((m_flags & kSliderSmallTopLabel) != 0)
    {
        if (PFont* small = engine->GetFont("system", 0, 6))
        {
            m_labelText->SetFont(small);
            small->Release();
        }
    }
    // Has to come after the text objects exist, since the size calculation it triggers asks
    // m_endText for its height.
    SetLength(Frame().Width());
}

// Code further up the call stack may hold a copy of m_alive. Setting the shared flag to false
// tells a running drag or Report that the object is gone.
UISliderControl2::~UISliderControl2()
{
    *m_alive = false;
    delete m_labelText;
    delete m_rightText;
    delete m_endText;
}

// ---- Values ----

float UISliderControl2::ClampToRange(float v) const
{
    // The range may run downwards, with the minimum above the maximum, so the two ends are sorted
    // before clamping.
    const float lo = std::min(m_minimum, m_maximum);
    const float hi = std::max(m_minimum, m_maximum);
    // Comparisons with NaN are false, so std::clamp would hand it back unchanged; the lower end is
    // used instead.
    if (std::isnan(v))
        return lo;
    return std::clamp(v, lo, hi);
}

// Not clamped: a value outside the range gives a result below 0 or above 1, which ApplyRange
// relies on to notice an overrun. A descending range works too: from 100 to 0, the value 25 gives
// (25 - 100) / -100 = 0.75.
float UISliderControl2::PositionFor(float v) const
{
    const float range = m_maximum - m_minimum;
    // An empty range would divide by zero; its knob sits at the far end.
    if (range == 0.0f)
        return 1.0f;
    return (v - m_minimum) / range;
}

// Rounds to a whole number when the label shows none of the decimals, so that Value() agrees with
// the text on screen. Halves go up: 2.5 gives 3 and -2.5 gives -2. m_value itself keeps its
// fraction.
float UISliderControl2::RoundedValue(float v) const
{
    return std::strstr(m_texts.labelFormat.String(), "%.0f") != nullptr ? std::floor(v + 0.5f) : v;
}

// Sets value and position together, snapping to whole steps counted from the minimum. The position
// is then recomputed, so the knob jumps with the value. In a range of 0 to 10 with step 4,
// position 1 gives 10, which rounds to 12, is over the end and falls back to 8, leaving the
// position at 0.8.
void UISliderControl2::ValueFromPosition(float position)
{
    m_position = Clamp01(position);
    m_value = m_minimum + (m_maximum - m_minimum) * m_position;
    if (m_step > 0.0f)
    {
        float snapped = std::floor((m_value - m_minimum) / m_step + 0.5f) * m_step + m_minimum;
        // A step too small for the range counts no whole steps: unsnapped.
        if (!std::isfinite(snapped))
            return;
        // A range that is no whole number of steps would round its end past
        // the range: the last whole step inside it is used.
        const float lo = std::min(m_minimum, m_maximum);
        const float hi = std::max(m_minimum, m_maximum);
        if (snapped > hi)
            snapped -= m_step;
        if (snapped < lo)
            snapped = lo;
        m_value = snapped;
        m_position = PositionFor(m_value);
    }
}

// Bit 0 of mode moves the knob along with the value; without it the knob stays where it was. Mode
// 3 moves the knob and skips the callback. The value is clamped but not snapped to the step.
void UISliderControl2::SetValue(float v, int mode)
{
    m_value = ClampToRange(v);
    if ((mode & 1) != 0)
        m_position = PositionFor(m_value);
    Repaint(false);
    // Kept last, because the callback may delete the slider.
    if (mode != 3)
        Report(1);
}

float UISliderControl2::Value() const
{
    return RoundedValue(m_value);
}

// Switches the slider to range mode as a side effect, even when the value turns out to be
// unchanged. An unchanged value causes neither a repaint nor a report, unlike in SetValue.
void UISliderControl2::SetValue2(float v, int mode)
{
    m_flags |= kSlider2RangeMode;
    v = ClampToRange(v);
    if (v == m_value2)
        return;
    m_value2 = v;
    if ((mode & 1) != 0)
        m_position2 = PositionFor(v);
    Repaint(false);
    if (mode != 3)
        Report(1);
}

// Sets both values with a single repaint and no callback.
void UISliderControl2::SetRangeValues(float a, float b)
{
    m_flags |= kSlider2RangeMode;
    const float ca = ClampToRange(a);
    const float cb = ClampToRange(b);
    const float low = std::min(ca, cb);
    // A position is recomputed only when its value changes, so a knob whose value stays the same
    // does not shift.
    if (low != m_value)
    {
        m_value = low;
        m_position = PositionFor(low);
    }
    if (cb != m_value2)
    {
        m_value2 = cb;
        m_position2 = PositionFor(cb);
    }
    Repaint(false);
}

// Takes a position from 0 to 1, not a value, and does not report the change.
void UISliderControl2::SetValueInternal(float position)
{
    ValueFromPosition(position);
    Repaint(false);
}

void UISliderControl2::SetStep(float step)
{
    // Zero means no snapping; negative, infinite and NaN steps are turned into it. The current
    // value is not snapped until the next change that goes through ValueFromPosition.
    m_step = std::isfinite(step) && step > 0.0f ? step : 0.0f;
}

void UISliderControl2::SetMinimumDistance(float distance)
{
    // Zero turns the distance off. It is enforced in ApplyRange, so it acts on drags and not on
    // values set by the program.
    m_minimumDistance = std::isfinite(distance) && distance > 0.0f ? distance : 0.0f;
}

// ---- Range and texts ----

void UISliderControl2::SetMinMaxValues(float minimum, float maximum)
{
    // One bad bound rejects both, so the range never ends up half updated. A minimum above the
    // maximum is accepted.
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return;
    m_minimum = minimum;
    m_maximum = maximum;
}

void UISliderControl2::SetMinMaxLabels(const char* minText, const char* maxText)
{
    m_texts.SetEndLabels(minText, maxText, (m_flags & kSliderKeepEndLabelCase) != 0);
}

void UISliderControl2::SetLabels(const char* labelFormat, const char* rightFormat)
{
    m_texts.SetFormats(labelFormat, rightFormat);
}

const PString& UISliderControl2::TwoValueLabelFormat()
{
    return m_texts.TwoValueLabelFormat();
}

const PString& UISliderControl2::TwoValueRightFormat()
{
    return m_texts.TwoValueRightFormat();
}

// A textFunction that returns true replaces the formatted text altogether; if it returns false,
// the format is used. It gets the stored value, before any rounding to whole numbers.
PString UISliderControl2::RenderLabel(const char* format)
{
    char buffer[kTextBufferSize];
    buffer[0] = 0;
    if (textFunction)
    {
        char own[kTextBufferSize];
        own[0] = 0;
        if (textFunction(own, sizeof(own), m_value))
        {
            // The function's text is cut to the buffer, whatever it wrote.
            own[sizeof(own) - 1] = 0;
            return PString(own);
        }
    }
    RenderOneValue(buffer, sizeof(buffer), format, m_value);
    return PString(buffer);
}

PString UISliderControl2::ValueLabelText()
{
    // In range mode textFunction is not asked. Two equal values are shown as one number with the
    // ordinary label format.
    if (IsRangeMode())
    {
        char buffer[kTextBufferSize];
        if (m_value != m_value2)
            RenderTwoValues(buffer, sizeof(buffer), TwoValueLabelFormat().String(), m_value,
                            m_value2);
        else
            RenderOneValue(buffer, sizeof(buffer), m_texts.labelFormat.String(), m_value);
        return PString(buffer);
    }
    return RenderLabel(m_texts.labelFormat.String());
}

PString UISliderControl2::RightLabelText()
{
    if (m_texts.rightFormat.Length() == 0)
        return PString();
    char buffer[kTextBufferSize];
    // Shows how far each value is from the maximum, with the order swapped so that the smaller
    // number comes first: 30 and 80 in a range of 0 to 100 give 20 and 70.
    if (IsRangeMode() && m_value != m_value2)
        RenderTwoValues(buffer, sizeof(buffer), TwoValueRightFormat().String(),
                        m_maximum - m_value2, m_maximum - m_value);
    else
    {
        // Without a range this is the value mirrored within the range: from 10 to 50 at position
        // 0.25 the label side stands at 20 and this side shows 40 * 0.75 + 10 = 40.
        const float shown =
            IsRangeMode() ? m_value2 : (m_maximum - m_minimum) * (1.0f - m_position) + m_minimum;
        RenderOneValue(buffer, sizeof(buffer), m_texts.rightFormat.String(), shown);
    }
    return PString(buffer);
}

// ---- Look ----

void UISliderControl2::SetColorMode(SliderColorMode mode, int parameter1, int parameter2)
{
    // The parameters are colours passed as signed integers; the cast keeps their bits, including a
    // set top bit. Nothing is repainted here.
    m_colorMode = mode;
    m_colorParameter1 = static_cast<uint32_t>(parameter1);
    m_colorParameter2 = static_cast<uint32_t>(parameter2);
}

void UISliderControl2::SetColors(unsigned selectedToken, unsigned trackToken)
{
    // Stored as tokens and turned into colours during drawing by Resolve.
    m_selectedColour = selectedToken;
    m_trackColour = trackToken;
}

void UISliderControl2::SetThickness(float thickness)
{
    // An unusable thickness is ignored and leaves the automatic size in force if that was in use.
    if (!std::isfinite(thickness) || thickness < 1.0f)
        return;
    m_thickness = thickness;
    // From now on CalculatePreferredSize keeps this thickness instead of taking the standard
    // button height.
    m_thicknessSet = true;
    // Centres the text across the bar: a thickness of 30 and a text height of 14 give an offset of
    // 8.
    m_labelOffset = std::floor((thickness - float(m_labelText->Height())) * 0.5f);
    m_endLabelOffset = std::floor((thickness - float(m_endText->Height())) * 0.5f);
    CalculatePreferredSize();
}

void UISliderControl2::SetLength(float length)
{
    // Lengths under 40 are not clamped but replaced by the default: 39 gives 260, while 40 stays
    // 40. The separate finite test catches NaN, for which the comparison is false.
    m_length = length < 40.0f || !std::isfinite(length) ? 260.0f : length;
    CalculatePreferredSize();
}

void UISliderControl2::CalculatePreferredSize()
{
    // Without an explicit thickness, this is worked out afresh on each call from the font engine,
    // along with the text offsets that depend on it.
    if (!m_thicknessSet)
    {
        float offset = 0;
        m_thickness = PFontEngine::Default()->GetStandardButtonHeight(&offset);
        m_labelOffset = offset;
        m_endLabelOffset = std::floor((m_thickness - float(m_endText->Height())) * 0.5f);
    }
    // The thickness goes in as both limits across the bar, which pins that dimension; the length
    // is only a preference.
    if (IsVertical())
    {
        SetSizeLimits(m_thickness, m_thickness, -1, -1);
        SetPreferredSize(m_thickness, m_length);
    }
    else
    {
        SetSizeLimits(-1, -1, m_thickness, m_thickness);
        SetPreferredSize(m_length, m_thickness);
    }
    ApplyLayoutPostProcessing();
}

// ---- Reporting ----

void UISliderControl2::Repaint(bool updateNow)
{
    // Drags pass true for updateNow so the knob follows the pointer; the setters and the wheel
    // pass false.
    Invalidate(Frame(), updateNow, 0);
}

// Returns false when the callback has deleted the slider, and callers must then return without
// touching a member. Action 1 goes with a press or a value set by the program, 0 with a move and 2
// with a finished change; the second knob's own actions are these plus 128.
bool UISliderControl2::Report(ui_action action)
{
    if (!callback)
        return true;
    // This local copy keeps the flag itself alive after the slider is deleted, so it can still be
    // read below.
    const std::shared_ptr<bool> alive = m_alive;
    // A copy: the callback may replace itself or delete the slider.
    auto call = callback;
    call(this, action);
    return *alive;
}

// ---- Drawing ----

void UISliderControl2::BarGeometry(float* L, float* T, float* E) const
{
    // Gives the bar's left and top edge and its length along the slider, in whole points. Adding
    // 0.499 rounds an exact half down, so 10.5 becomes 10.
    const PRect frame = Frame();
    const PPoint data = DataPosition();
    *L = std::floor(frame.left + data.x + 0.499f);
    *T = std::floor(frame.top + data.y + 0.499f);
    *E = std::floor((IsVertical() ? frame.Height() : frame.Width()) + 0.499f);
}

void UISliderControl2::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    float L = 0, T = 0, E = 0;
    BarGeometry(&L, &T, &E);
    const float across = m_thickness;
    // Written as negated comparisons so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(E > 0.0f) || !(across > 0.0f))
        return;
    const PRect bar =
        IsVertical() ? PRect(L, T, L + across, T + E) : PRect(L, T, L + E, T + across);

    uint32_t selected = Resolve(m_selectedColour);
    uint32_t track = Resolve(m_trackColour);
    uint32_t edge = Resolve(kEdgeToken);
    uint32_t radius = Resolve(kCornerToken);
    // A corner radius over half the shorter side would make the corners overlap: a bar 20 points
    // thick gets at most 10.
    radius = std::min<uint32_t>(radius,
                                static_cast<uint32_t>(std::min(bar.Width(), bar.Height()) * 0.5f));
    if (!IsEnabled())
    {
        selected = HalveAlpha(selected);
        track = HalveAlpha(track);
        edge = HalveAlpha(edge);
    }
    // Knob offsets in whole points from the start of the bar: a length of 200 at position 0.25
    // gives floor(50.4) = 50. Without a range both offsets are the same.
    const int k1 = static_cast<int>(std::floor(Clamp01(m_position) * E + 0.4f));
    const int k2 =
        IsRangeMode() ? static_cast<int>(std::floor(Clamp01(m_position2) * E + 0.4f)) : k1;

    // The order is back to front: the track, the coloured bar over it, then the knob marks, and
    // the texts on top.
    RoundedFill(bitmap, bar, radius, track);
    RenderBar(bitmap, bar, k1, k2, selected, track, edge, radius);
    const bool marks = m_colorMode == kSliderColorHue || m_colorMode == kSliderColorHCLHue ||
                       m_colorMode == kSliderColorHCLHueCool;
    if (marks && !IsVertical() && (m_flags & kSliderNoKnobMarks) == 0)
        RenderKnobs(bitmap, bar, k1, k2);
    RenderTexts(bitmap, bar, E);
}

void UISliderControl2::RenderBar(PBufferWindow* bitmap, PRect bar, int k1, int k2,
                                 uint32_t selected, uint32_t track, uint32_t edge, uint32_t radius)
{
    const float R = float(radius);
    const float L = bar.left, T = bar.top, B = bar.bottom, right = bar.right;
    // The strips cover the bar inside its one-point edge.
    const float left = L + 1, top = T + 1, innerRight = right - 1, bottom = B - 1;
    // At position 1 the knob offset equals the full length, which would lie beyond the inner edge,
    // so it is capped there.
    const float x1 = std::min(L + 1 + float(k1), innerRight);
    const float x2 = std::min(L + 1 + float(k2), innerRight);
    // Gives the filled range a width of at least two points when both knobs coincide, so it stays
    // visible.
    const int k2b = k2 > k1 ? k2 : k1 + 2;
    switch (m_colorMode)
    {
    case kSliderColorFill:
    {
        if (IsVertical())
        {
            // Vertical bars grow upwards, so offsets are subtracted from the bottom.
            if (IsRangeMode())
                WithClip(bitmap, PRect(L, B - float(k2b), right, B - float(k1)),
                         [&]
                         {
                             // The rounded shape reaches one radius past the clip at both ends, so
                             // its round corners are cut off and the range ends square. The limits
                             // at T and B stop it at the bar's own ends, where the corners must
                             // stay round.
                             RoundedFill(bitmap,
                                         PRect(L, std::max(B - float(k2b) - R, T), right,
                                               std::min(B - float(k1) + R, B)),
                                         radius, selected);
                         });
            else
                WithClip(bitmap, PRect(L, B - float(k1), right, B),
                         [&] {
                             RoundedFill(bitmap, PRect(L, std::max(B - float(k1) - R, T), right, B),
                                         radius, selected);
                         });
        }
        else if (IsRangeMode())
        {
            // Only the range is filled.
            WithClip(bitmap, PRect(L + float(k1), T, L + float(k2b), B),
                     [&]
                     {
                         // The same extension by one radius as in the vertical case, here limited
                         // to the left and right ends of the bar.
                         RoundedFill(bitmap,
                                     PRect(std::max(L + float(k1) - R, L), T,
                                           std::min(L + float(k2b) + R, right), B),
                                     radius, selected);
                     });
        }
        else
        {
            // The fill's left end is rounded like the bar, its right end square.
            WithClip(bitmap, PRect(L, T, L + float(k1), B),
                     [&] {
                         RoundedFill(bitmap, PRect(L, T, std::min(L + float(k1) + R, right), B),
                                     radius, selected);
                     });
        }
        // Drawn after the fill, which would otherwise cover the outline.
        ui_render_rounded_rectangle(bitmap, bar, 1, edge, radius, 0, kRoundedFlat, false, false,
                                    kRoundAllCorners);
        break;
    }
    case kSliderColorHue:
    case kSliderColorGray:
    {
        RenderHueOrGreyStrips(bitmap, left, top, innerRight, bottom, m_colorMode == kSliderColorHue,
                              m_colorParameter1, m_colorParameter2);
        break;
    }
    case kSliderColorHCLHue:
    case kSliderColorHCLHueCool:
    {
        RenderHCLHueStrips(bitmap, left, top, innerRight, bottom,
                           m_colorMode == kSliderColorHCLHue ? 0.0f : 220.0f);
        break;
    }
    case kSliderColorBevel:
    case kSliderColorTwoSided:
    {
        auto part = [&](float from, float to, uint32_t colour)
        { BevelPart(bitmap, from, to, top, bottom, colour); };
        if (m_colorMode == kSliderColorTwoSided)
        {
            // Selected up to the first knob, the track over the range, the
            // variation from the second knob (the first without a range).
            uint32_t variation = Resolve(kThreePartToken);
            if (!IsEnabled())
                variation = HalveAlpha(variation);
            // Taking the larger offset keeps the parts in order even if the second knob lies
            // before the first.
            const float end = IsRangeMode() ? std::max(x1, x2) : x1;
            part(left, x1, selected);
            if (IsRangeMode())
                part(x1, end, track);
            part(end, innerRight, variation);
        }
        else if (IsRangeMode())
        {
            // The knobs are sorted so that the selected part lies between them whichever comes
            // first.
            const float a = std::min(x1, x2), b = std::max(x1, x2);
            part(left, a, track);
            part(a, b, selected);
            part(b, innerRight, track);
        }
        else
        {
            part(left, x1, track);
            part(x1, innerRight, track);
        }
        break;
    }
    case kSliderColorTwoColours:
    case kSliderColorTrafficLight:
    {
        // In traffic light mode the first colour follows the position and m_colorParameter1 goes
        // unused; the second parameter still colours the rest of the bar.
        uint32_t first = m_colorParameter1;
        if (m_colorMode == kSliderColorTrafficLight)
            first = TrafficLightColour(m_position);
        FillPart(bitmap, PRect(left, top, x1, bottom), first);
        FillPart(bitmap, PRect(x1, top, innerRight, bottom), m_colorParameter2);
        break;
    }
    default:
        break;
    }
}

void UISliderControl2::RenderKnobs(PBufferWindow* bitmap, PRect bar, int k1, int k2)
{
    const float L = bar.left, T = bar.top, H = bar.Height();
    const float x1 = L + 1 + float(k1);
    auto line = [&](float x, float from, float to, uint32_t colour)
    { p_bufferfill_rectangle(bitmap, PRect(x, from, x + 1, to), 0, colour); };
    if (IsRangeMode())
    {
        const float x2 = L + 1 + float(k2);
        // With two knobs the grey line is drawn on the outer side of each, left of the first and
        // right of the second. The black lines come afterwards and so win where they overlap a
        // grey one.
        line(x1 - 1, T + 2, T + H - 2, 0xFF666666u);
        line(x2 + 1, T + 2, T + H - 2, 0xFF666666u);
        line(x1, T + 1, T + H - 1, 0xFF000000u);
        line(x2, T + 1, T + H - 1, 0xFF000000u);
        return;
    }
    line(x1 - 1, T + 2, T + H - 2, 0xFF666666u);
    line(x1 + 1, T + 2, T + H - 2, 0xFF666666u);
    line(x1, T + 1, T + H - 1, 0xFF000000u);
}

// Draws one end label and hands back through inset the room it takes, which RenderTexts uses to
// keep the value texts clear of it. Empty text takes no room. Widths under 17 take 24 points,
// wider ones the width plus 8, so 30 gives 38.
void UISliderControl2::RenderEndLabel(PBufferWindow* bitmap, const PString& text, bool right,
                                      PRect bar, float E, uint32_t colour, float* inset)
{
    *inset = 0;
    if (text.Length() == 0)
        return;
    // One text object serves both ends and the extra dot, so each text must be set, measured and
    // drawn before the next one replaces it.
    m_endText->SetColor(colour);
    m_endText->SetText(text);
    const int width = m_endText->Width();
    *inset = width < 17 ? 24.0f : float(width + 8);
    const float y = bar.top + m_endLabelOffset;
    const float x = right ? bar.right - 4 - float(width) : bar.left + 4;
    m_endText->Render(bitmap, PPoint(x, y));
    if (std::strcmp(text.String(), "['2DOT']") != 0)
        return;
    // The dotted icon gets a single dot further inward.
    const float inward = std::floor(0.106f * E);
    m_endText->SetText("['1dot']");
    const int width2 = m_endText->Width();
    const float x2 = right ? bar.right - 4 - inward - float(width2) : bar.left + 4 + inward;
    m_endText->Render(bitmap, PPoint(x2, y));
}

void UISliderControl2::RenderTexts(PBufferWindow* bitmap, PRect bar, float E)
{
    const bool black = m_colorMode == kSliderColorHue || m_colorMode == kSliderColorHCLHue ||
                       m_colorMode == kSliderColorHCLHueCool;
    uint32_t labelColour = black ? 0xFF000000u : Resolve(kLabelToken);
    uint32_t endColour = black ? 0xFF000000u : Resolve(kEndLabelToken);
    const bool enabled = IsEnabled();
    if (!enabled)
    {
        // Replaces the alpha outright instead of halving it, so disabled text has the same opacity
        // whatever the token's own alpha was.
        endColour = (endColour & 0x00FFFFFFu) | 0x60000000u;
        labelColour = (labelColour & 0x00FFFFFFu) | 0x60000000u;
    }
    const float L = bar.left, T = bar.top;
    float leftInset = 0, rightInset = 0;
    // Drawn before the value texts, whose places depend on the two insets.
    RenderEndLabel(bitmap, m_texts.minText, false, bar, E, endColour, &leftInset);
    RenderEndLabel(bitmap, m_texts.maxText, true, bar, E, endColour, &rightInset);

    PString label;
    if (!enabled)
    {
        // A disabled slider shows its name without the value by cutting the format at the first
        // colon: "Gain: %.0f" leaves "Gain". The rest still goes through the formatter so that an
        // escaped "%%" prints as one percent sign.
        const int colon = m_texts.labelFormat.LocateChar(':');
        if (colon >= 0)
        {
            char buffer[kTextBufferSize];
            RenderOneValue(buffer, sizeof(buffer), PString(m_texts.labelFormat.String(), colon).String(),
                           m_value);
            label = buffer;
        }
        else
            label = RenderLabel(m_texts.labelFormat.String());
    }
    else
        label = ValueLabelText();

    m_labelText->SetColor(labelColour);
    if (IsVertical())
    {
        // The largest font at which "100" fits the frame, centred in it.
        const PRect frame = Frame();
        PFontEngine* engine = PFontEngine::Default();
        if (PFont* font = engine->GetFontForWidthAndHeight("100", int(frame.Width()),
                                                           int(frame.Height()), nullptr, 0))
        {
            // The font is chosen again on every drawing, so it follows changes of the frame size.
            m_labelText->SetFont(font);
            font->Release();
        }
        m_labelText->SetText(label);
        const float x = L + std::floor((bar.Width() - float(m_labelText->Width())) * 0.5f);
        const float y = T + std::floor((bar.Height() - float(m_labelText->Height())) * 0.5f);
        m_labelText->Render(bitmap, PPoint(x, y));
        // A vertical bar has no right text, and kSliderNoValueLabel is not looked at for it.
        return;
    }
    if ((m_flags & kSliderNoValueLabel) == 0)
    {
        m_labelText->SetText(label);
        // With a right text the label starts after the left end label. Without one it is centred,
        // but never closer than 4 points: a length of 200 and a width of 60 give 70, a width of
        // 198 gives 4.
        float J = leftInset;
        if (m_texts.rightFormat.Length() == 0)
            J = std::max((E - float(m_labelText->Width())) * 0.5f, 4.0f);
        const bool top = (m_flags & kSliderSmallTopLabel) != 0;
        // The small top label ignores the centring offset and starts one point above the bar.
        m_labelText->Render(bitmap, PPoint(L + 1 + J, top ? T - 1 : T + m_labelOffset));
    }
    // RightLabelText contains the value, so it is left out when the slider is disabled.
    if (enabled && m_texts.rightFormat.Length() > 0)
    {
        m_rightText->SetColor(labelColour);
        m_rightText->SetText(RightLabelText());
        const int width = m_rightText->Width();
        m_rightText->Render(bitmap,
                            PPoint(bar.right - 4 - rightInset - float(width), T + m_labelOffset));
    }
}

// ---- Mouse ----

void UISliderControl2::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    // A press that arrives while a drag is running, for example through the callback, must not
    // start a second one.
    if ((m_flags & kSliderReadOnly) != 0 || m_tracking)
        return;
    // Range mode takes every click as the start of a drag, so a double click opens no editor
    // there.
    if (IsRangeMode())
        MouseDownRange(point, buttons, modifiers);
    else if (clicks >= 2)
    {
        float L = 0, T = 0, E = 0;
        BarGeometry(&L, &T, &E);
        const float w = IsVertical() ? m_thickness : E;
        const float h = IsVertical() ? E : m_thickness;
        // The click must fall on the bar itself; the right and bottom edges are excluded.
        if (point.x >= L && point.x < L + w && point.y >= T && point.y < T + h)
            OpenEditor();
    }
    else
        MouseDownSingle(point, buttons, modifiers);
}

void UISliderControl2::MouseDownSingle(PPoint point, int buttons, int modifiers)
{
    float L = 0, T = 0, E = 0;
    BarGeometry(&L, &T, &E);
    if (!(E > 0.0f))
        return;
    const bool vertical = IsVertical();
    const float B = T + E;
    // Distance from the minimum end, which is the left side, or the bottom of a vertical bar.
    auto along = [&](PPoint p) { return vertical ? B - p.y : p.x - L; };

    // Held locally because the slider can be deleted at any Report during the drag. The early
    // returns leave m_tracking set, since by then there is no object to reset.
    const std::shared_ptr<bool> alive = m_alive;
    UIWindowBase* window = Window();
    m_tracking = true;
    const float valueBefore = m_value;
    const float positionBefore = m_position;
    const bool shift = (modifiers & kShift) != 0;
    // A shift press does not jump to the pointer; it leaves the value alone and starts a slow drag
    // relative to the old position.
    if (!shift)
    {
        const bool control = (modifiers & kControl) != 0;
        float p;
        // The secondary button jumps to the middle, or with control to the maximum; control with
        // the primary button jumps to the minimum.
        if (buttons == kSecondaryButton)
            p = control ? 1.0f : 0.5f;
        else
            p = control ? 0.0f : Clamp01(along(point) / E);
        ValueFromPosition(p);
        Repaint(true);
        if (!Report(1))
            return;
    }

    if (window != nullptr)
    {
        // The function captures locals by reference, so it must not be called after this method
        // has returned.
        window->TrackMouseWhileButtonHeld(
            [&](PPoint mouse)
            {
                // Checked before anything else, because a move may still arrive after the callback
                // has deleted the slider.
                if (!*alive)
                    return;
                float p;
                if (shift)
                {
                    // Travel is measured from the press and added to the starting position, so
                    // small moves add up instead of being lost to step snapping. 100 points change
                    // the position by 0.1.
                    const float moved = vertical ? point.y - mouse.y : mouse.x - point.x;
                    p = positionBefore + kShiftDragRate * moved;
                }
                else
                    p = along(mouse) / E;
                ValueFromPosition(Clamp01(p));
                Repaint(true);
                if (!Report(0))
                    window->TrackMouseForceExit();
            });
        if (!*alive)
            return;
    }
    // The closing report compares with the value before the press, so a knob dragged away and back
    // reports nothing unless the flag asks for it.
    if (m_value != valueBefore || (m_flags & kSliderReportUnchangedRelease) != 0)
    {
        if (!Report(2))
            return;
    }
    m_tracking = false;
}

// Places one knob at p and pushes the other away where the minimum distance requires it. The step
// is not applied here, so range values do not snap.
void UISliderControl2::ApplyRange(bool second, float p)
{
    const float range = m_maximum - m_minimum;
    // A distance wider than the range could never be kept.
    const float d = std::min(m_minimumDistance, std::fabs(range));
    if (!second)
    {
        m_position = p;
        m_value = m_minimum + range * p;
        // In a range of 0 to 100 with distance 20, moving the first knob to 40 pushes a second one
        // at 50 to 60. Moving it to 95 would push the second to 115, so the second stops at 100
        // and the first is set back to 80.
        if (d > 0.0f && m_value2 < m_value + d)
        {
            m_value2 = m_value + d;
            m_position2 = PositionFor(m_value2);
            if (m_position2 > 1.0f)
            {
                m_position2 = 1.0f;
                m_value2 = m_maximum;
                m_value = m_maximum - d;
                m_position = PositionFor(m_value);
            }
        }
        return;
    }
    m_position2 = p;
    m_value2 = m_minimum + range * p;
    // The mirror case: with the same range and distance, moving the second knob to 10 would push
    // the first to -10, so the first stops at 0 and the second is set to 20.
    if (d > 0.0f && m_value > m_value2 - d)
    {
        m_value = m_value2 - d;
        m_position = PositionFor(m_value);
        if (m_position < 0.0f)
        {
            m_position = 0.0f;
            m_value = m_minimum;
            m_value2 = m_minimum + d;
            m_position2 = PositionFor(m_value2);
        }
    }
}

void UISliderControl2::MouseDownRange(PPoint point, int buttons, int)
{
    float L = 0, T = 0, E = 0;
    BarGeometry(&L, &T, &E);
    // Measured inside the one-point edge at both ends: a bar of 202 has 200 usable points, and a
    // press 101 points in gives x = 100 and position 0.5.
    const float W = E - 2;
    if (!(W > 0.0f))
        return;
    const bool vertical = IsVertical();
    const float B = T + E;
    auto along = [&](PPoint p) { return (vertical ? B - p.y : p.x - L) - 1; };
    const float x = along(point);
    // Picks the nearer knob, with the first one counted slightly lower so that coinciding knobs
    // can be pulled apart. With W = 200 and both at 0.5 they count as 99.8 and 100: a press at 101
    // takes the second, one at 99 the first.
    const bool second =
        !(std::fabs((m_position - 0.001f) * W - x) <= std::fabs(m_position2 * W - x));

    const std::shared_ptr<bool> alive = m_alive;
    UIWindowBase* window = Window();
    m_tracking = true;
    const float before1 = m_value;
    const float before2 = m_value2;
    // The chosen knob jumps to the press at once, also with the secondary button; the slow
    // movement starts after that.
    ApplyRange(second, Clamp01(x / W));
    Repaint(true);
    if (!Report(second ? 129 : 1))
        return;

    if (window != nullptr)
    {
        const bool fine = buttons == kSecondaryButton;
        float last = x;
        window->TrackMouseButton(
            [&](PPoint mouse) -> int
            {
                if (!*alive)
                    return kPollInterval;
                float m = along(mouse);
                // Scaled around the press point and not the last position, so returning to it
                // restores the value: a press at 100 and a pointer at 150 give 101.
                if (fine)
                    m = x + (m - x) * kFineFactor;
                // The pointer is polled, so an unmoved pointer would otherwise repaint and run the
                // callback at every poll.
                if (m == last || std::isnan(m))
                    return kPollInterval;
                last = m;
                ApplyRange(second, Clamp01(m / W));
                // A knob dragged past the other one takes it along.
                bool pushed = false;
                // Needed when no minimum distance is set, since ApplyRange then lets the knobs
                // cross.
                if (!second && m_position > m_position2)
                {
                    m_position2 = m_position;
                    m_value2 = m_value;
                    pushed = true;
                }
                else if (second && m_position2 < m_position)
                {
                    m_position = m_position2;
                    m_value = m_value2;
                    pushed = true;
                }
                Repaint(true);
                // The dragged knob is reported first and the pushed one second. The short circuit
                // skips the second report if the first one deleted the slider.
                if (!Report(second ? 128 : 0) || (pushed && !Report(second ? 0 : 128)))
                    window->TrackMouseForceExit();
                return kPollInterval;
            });
        if (!*alive)
            return;
    }
    // Either value counts, because a drag can push the other knob as well.
    if (m_value != before1 || m_value2 != before2 || (m_flags & kSliderReportUnchangedRelease) != 0)
    {
        if (!Report(second ? 130 : 2))
            return;
    }
    m_tracking = false;
}

void UISliderControl2::MouseWheel(PPoint, float delta, int modifiers)
{
    if ((m_flags & kSliderReadOnly) != 0 || m_tracking || !std::isfinite(delta))
        return;
    // With a step, one wheel event moves exactly one step; delta gives the direction and its size
    // is ignored.
    if (m_step > 0.0f)
    {
        // A slider that has no value yet starts counting from the minimum.
        const float from = m_value == kNoValue ? m_minimum : m_value;
        const float v = ClampToRange(delta >= 0.0f ? from + m_step : from - m_step);
        // Going through ValueFromPosition puts a value that was off the steps, such as a typed
        // one, back onto them.
        ValueFromPosition(PositionFor(v));
    }
    else
    {
        // Without a step, delta is a share of the whole range: 30 moves a tenth of it, or 0.0075
        // with shift held.
        const float step = (modifiers & kShift) != 0 ? delta / 4000.0f : delta / 300.0f;
        m_position = Clamp01(m_position + step);
        m_value = m_minimum + (m_maximum - m_minimum) * m_position;
    }
    Repaint(false);
    Report(0);
}

// ---- Typed entry ----

void UISliderControl2::OpenEditor()
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    const PRect frame = Frame();
    // Marks one point more than the frame on all sides.
    Invalidate(PRect(frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1), false, 0);
    const float centre = std::floor((frame.left + frame.right) * 0.5f);
    const PRect editor(centre - 32, frame.top + 2, centre + 32, frame.bottom - 2);
    char text[kTextBufferSize];
    RenderOneValue(text, sizeof(text), m_valueFormat.String(), m_value);
    // The edit callback keeps this reference and not the slider's own pointer, which could be
    // dangling by the time the edit ends.
    const UIElementRef self = WeakRef();
    window->StartEditing(
        editor, text, "Enter value",
        [window, self](PString const& typed, bool accepted)
        {
            if (!accepted || typed.Length() == 0)
                return;
            // The edit may end long after the press: the slider may have left
            // the window or been deleted; only the window can tell.
            if (!window->LockViewHierarchy())
                return;
            // Asked with the view hierarchy locked, so the answer still holds when the element is
            // used below.
            if (!window->HasElement(self))
            {
                window->UnlockViewHierarchy();
                return;
            }
            // The lock is still held here and passes to CommitEditor, which has to release it on
            // each of its paths.
            static_cast<UISliderControl2*>(self.element)->CommitEditor(window, typed);
        },
        [](PString const&, char) {}, false, nullptr, false, kEditorFlags, this);
}

void UISliderControl2::CommitEditor(UIWindowBase* window, const PString& text)
{
    // Conditions may have changed while the edit was open: a drag in progress or a slider made
    // read-only discards the typed text.
    if (m_tracking || (m_flags & kSliderReadOnly) != 0)
    {
        window->UnlockViewHierarchy();
        return;
    }
    // No snapping: a typed value is taken as typed.
    m_value = ClampToRange(ValueForString(text.String(), m_valueFormat.String()));
    m_position = PositionFor(m_value);
    Repaint(false);
    // Unlocked before the report, so the callback runs without the lock and is free to change or
    // delete views.
    window->UnlockViewHierarchy();
    Report(2);
}
