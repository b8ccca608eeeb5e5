/*
 * Draws a bar with one or two knobs and lets the user set its values by press, drag, wheel or
 * typed entry. Each value is stored twice, as a number and as a bar position 0..1; drawing works
 * from the positions, reports from the numbers, so code that changes one has to update the other.
 * Input changes the pair first, then tells the callback and the hook, then posts the owned
 * message. A callback or hook may delete the slider, so the code that continues after one holds a
 * copy of the shared m_alive flag and tests it before touching a member.
 */
#include "UISliderControl.h"

#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PMessage.h"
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
constexpr uint32_t kEdgeToken = 0x880000;
constexpr uint32_t kCornerToken = 0x870000;
// The variation of the selected colour that mode 6 paints right of the
// second knob.
constexpr uint32_t kTwoSidedVariation = 0x0BE6;
constexpr int kEditorFlags = 1539;
constexpr int kModifierShift = 0x1;
constexpr int kModifierControl = 0x2;
constexpr int kSecondaryButton = 2;
// The drag loop polls the pointer this often, in microseconds.
constexpr int kPollInterval = 20000;
constexpr float kFineFactor = 0.02f;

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

UISliderControl::UISliderControl(float width, const char* name, const char* format, float minimum,
                                 float maximum, const char* minText, const char* maxText,
                                 PMessage* message, int flags)
    : UIBackground(kBackgroundToken, 0)
{
    Init(width, name, format, minimum, maximum, minText, maxText, message, flags);
}

UISliderControl::UISliderControl(const char* name, const char* format, float minimum, float maximum,
                                 const char* minText, const char* maxText, int flags)
    : UIBackground(kBackgroundToken, 0)
{
    // Takes the width the frame has after the base constructor; Init replaces a width below 40 by
    // 260.
    Init(Frame().Width(), name, format, minimum, maximum, minText, maxText, nullptr, flags);
}

void UISliderControl::Init(float width, const char* name, const char* format, float minimum,
                           float maximum, const char* minText, const char* maxText,
                           PMessage* message, int flags)
{
    SetFlags(Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW);
    SetSizeLimits(-1, -1, -1, -1, -2.0f);
    if (message != nullptr)
    {
        // The slider owns this copy and deletes it in its destructor, so the caller's message is
        // left as it was. The pointer item lets a receiver find the slider the message came from.
        m_message = new PMessage(*message);
        m_message->AddPointer("slidercontrol", this);
    }
    m_height = 20;
    // Must be stored before SetMinMidMaxLabels runs below, which reads the flag that keeps the
    // labels' case.
    m_flags = static_cast<uint32_t>(flags);
    // A range that is not finite cannot place a knob.
    m_minimum = std::isfinite(minimum) ? minimum : 0.0f;
    m_maximum = std::isfinite(maximum) ? maximum : 100.0f;
    m_value = kNoValue;
    SetMinMidMaxLabels(minText, maxText);

    if (format == nullptr)
        format = "";
    PString label;
    if (name != nullptr && name[0] != 0)
    {
        // The name becomes part of a printf format: its '%' must print as one.
        label = EscapePercent(name);
        // The raw name decides the separator: with "%.1f", both "Gain" and "Gain:" give "Gain:
        // %.1f", while "Gain " gives "Gain %.1f" without a colon. A disabled slider cuts its label
        // at the first colon, so the separator also decides what remains visible then.
        const char last = name[std::strlen(name) - 1];
        if (last == ':')
            label += " ";
        else if (last != ' ')
            label += ": ";
    }
    label += format;
    // Assigned without SetFormats, which is sound only here: no two-value form has been built yet
    // that could be out of date. m_valueFormat keeps the format without the name for typed entry.
    m_texts.labelFormat = label;
    m_valueFormat = format;
    m_texts.rightFormat = "";

    m_selectedColour = 0xE50000;
    m_trackColour = 0xE40000;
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
    m_width = width < 40.0f || !std::isfinite(width) ? 260.0f : width;
    CalculatePreferredSize();
}

// The flag is cleared first. Handlers still on the stack hold their own shared copy of it, which
// outlives the slider and tells them to return.
UISliderControl::~UISliderControl()
{
    *m_alive = false;
    delete m_labelText;
    delete m_rightText;
    delete m_endText;
    delete m_message;
    if (m_pendingFont != nullptr)
        m_pendingFont->Release();
}

// ---- Values ----

float UISliderControl::ClampToRange(float v) const
{
    // The range may be given maximum first, while std::clamp requires its lower bound first. NaN
    // passes through clamp unchanged, hence the separate answer below.
    const float lo = std::min(m_minimum, m_maximum);
    const float hi = std::max(m_minimum, m_maximum);
    if (std::isnan(v))
        return lo;
    return std::clamp(v, lo, hi);
}

// Works for a reversed range too: from 10 down to 0, the value 2.5 gives -7.5 / -10 = 0.75. An
// empty range puts the knob at the right end instead of dividing by zero. The result is not
// clamped, and ApplyTwoValue relies on that to notice a knob pushed past an end.
float UISliderControl::PositionFor(float v) const
{
    const float range = m_maximum - m_minimum;
    if (range == 0.0f)
        return 1.0f;
    return (v - m_minimum) / range;
}

bool UISliderControl::LabelRoundsHalfUp() const
{
    return std::strstr(m_texts.labelFormat.String(), "%.0f") != nullptr;
}

float UISliderControl::RoundedValue(float v) const
{
    // Rounds what is handed out, not m_value, so the stored number still matches the knob's exact
    // position. With "%.0f" in the label 2.5 is given as 3 and -2.5 as -2.
    return LabelRoundsHalfUp() ? std::floor(v + 0.5f) : v;
}

// Bit 0 of mode moves the knob along with the value, and mode 3 alone keeps the message back: 1
// moves and posts, 0 posts without moving, 3 moves silently. The callback and the hook are not
// called in any mode. A message goes out even when the value is unchanged.
void UISliderControl::SetValue(float v, int mode)
{
    v = ClampToRange(v);
    m_value = v;
    if ((mode & 1) != 0)
        m_position = PositionFor(v);
    if (mode != 3)
        Post(2, "value", RoundedValue(v));
    Repaint(false);
}

float UISliderControl::Value() const
{
    return RoundedValue(m_value);
}

void UISliderControl::SetValue2(float v, int mode)
{
    v = ClampToRange(v);
    if (v == m_value2)
        return;
    m_value2 = v;
    if ((mode & 1) != 0)
    {
        const float range = m_maximum - m_minimum;
        // Measured from the right end, as the two-sided mode needs: on 0..100 a second value of 30
        // puts the knob at 0.7.
        m_position2 = range == 0.0f ? 1.0f : (m_maximum - v) / range;
    }
    if (mode != 3)
        Post(2, "value2", m_value2);
    Repaint(false);
}

void UISliderControl::SetRangeValues(float a, float b)
{
    const float ca = ClampToRange(a);
    const float cb = ClampToRange(b);
    // The first value may not exceed the second, so it takes the smaller one: 20 and 70 are stored
    // as given, while 70 and 30 store 30 in both. Here both positions are measured from the left
    // end. Nothing is reported.
    const float low = std::min(ca, cb);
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

void UISliderControl::SetMinimumDistance(float distance)
{
    // Zero switches the distance off, and NaN, infinite or negative input counts as zero. Knobs
    // already closer together stay where they are until ApplyTwoValue next moves one.
    m_minimumDistance = std::isfinite(distance) && distance > 0.0f ? distance : 0.0f;
}

void UISliderControl::SetValueInternal(float position)
{
    // Takes a bar position, not a value: 0.25 on 0..200 stores 50. Repaints, but reports nothing.
    m_position = Clamp01(position);
    m_value = m_minimum + (m_maximum - m_minimum) * m_position;
    Repaint(false);
}

void UISliderControl::SetDefaultValue(float value)
{
    if (std::isnan(value))
        return;
    // Kept as given, possibly outside the range; the press that uses it clamps the resulting
    // position, so a later change of range is taken into account.
    m_default = value;
    m_hasDefault = true;
}

// ---- Range and texts ----

void UISliderControl::SetMinMaxValues(float minimum, float maximum)
{
    // One bad bound rejects both, so the range cannot end up half updated. The stored values and
    // positions are not recalculated; a SetValue with bit 0 of its mode set places the knob in the
    // new range.
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return;
    m_minimum = minimum;
    m_maximum = maximum;
}

void UISliderControl::SetMinMidMaxLabels(const char* minText, const char* maxText)
{
    m_texts.SetEndLabels(minText, maxText, (m_flags & kSliderKeepEndLabelCase) != 0);
}

void UISliderControl::SetLabels(const char* labelFormat, const char* rightFormat)
{
    m_texts.SetFormats(labelFormat, rightFormat);
}

const PString& UISliderControl::TwoValueLabelFormat()
{
    return m_texts.TwoValueLabelFormat();
}

const PString& UISliderControl::TwoValueRightFormat()
{
    return m_texts.TwoValueRightFormat();
}

PString UISliderControl::ValueLabelText() const
{
    char buffer[kTextBufferSize];
    // The two-value format is built on first use, which changes the cached texts even in a const
    // method. Equal values are shown once, not as "5-5".
    auto* self = const_cast<UISliderControl*>(this);
    if (m_rangeMode && m_value != m_value2)
        RenderTwoValues(buffer, sizeof(buffer), self->TwoValueLabelFormat().String(), m_value,
                        m_value2);
    else
        RenderOneValue(buffer, sizeof(buffer), m_texts.labelFormat.String(), m_value);
    return PString(buffer);
}

PString UISliderControl::RightLabelText() const
{
    if (m_texts.rightFormat.Length() == 0)
        return PString();
    char buffer[kTextBufferSize];
    auto* self = const_cast<UISliderControl*>(this);
    // The distances to the maximum, swapped so that the smaller comes first: 20 and 70 on 0..100
    // read 30 and 80.
    if (m_rangeMode && m_value != m_value2)
        RenderTwoValues(buffer, sizeof(buffer), self->TwoValueRightFormat().String(),
                        m_maximum - m_value2, m_maximum - m_value);
    else
    {
        // With one knob this is the mirrored value: on 10..20 at position 0.3 the label shows 13
        // and this one 17.
        const float shown =
            m_twoSided ? m_value2 : (m_maximum - m_minimum) * (1.0f - m_position) + m_minimum;
        RenderOneValue(buffer, sizeof(buffer), m_texts.rightFormat.String(), shown);
    }
    return PString(buffer);
}

// ---- Look ----

void UISliderControl::SetColorMode(SliderColorMode mode, int parameter1, int parameter2)
{
    m_colorMode = mode;
    m_colorParameter1 = static_cast<uint32_t>(parameter1);
    m_colorParameter2 = static_cast<uint32_t>(parameter2);
}

void UISliderControl::SetFont(PFont* font)
{
    // Acquired before the old one is released, so passing the font that is already pending cannot
    // destroy it. The font reaches the texts at the next drawing; null just drops a pending one.
    if (font != nullptr)
        font->Acquire();
    if (m_pendingFont != nullptr)
        m_pendingFont->Release();
    m_pendingFont = font;
}

void UISliderControl::ApplyPendingFont()
{
    if (m_pendingFont == nullptr)
        return;
    m_labelText->SetFont(m_pendingFont);
    m_rightText->SetFont(m_pendingFont);
    m_endText->SetFont(m_pendingFont);
    m_pendingFont->Release();
    m_pendingFont = nullptr;
}

void UISliderControl::SetHeight(float h)
{
    if (!std::isfinite(h) || h < 1.0f)
        return;
    m_height = h;
    // From now on CalculatePreferredSize keeps this height instead of fetching the standard button
    // height. The offsets centre the texts on whole points: a text 15 high in a bar of 20 starts
    // at 2.
    m_heightSet = true;
    m_labelOffset = std::floor((h - float(m_labelText->Height())) * 0.5f);
    m_endLabelOffset = std::floor((h - float(m_endText->Height())) * 0.5f);
}

void UISliderControl::CalculatePreferredSize()
{
    if (!m_heightSet)
    {
        float offset = 0;
        m_height = PFontEngine::Default()->GetStandardButtonHeight(&offset);
        m_labelOffset = offset;
        m_endLabelOffset = std::floor((m_height - float(m_endText->Height())) * 0.5f);
    }
    SetSizeLimits(-1, -1, m_height, m_height);
    SetPreferredSize(m_width, m_height);
    ApplyLayoutPostProcessing();
}

void UISliderControl::GetHookFunction(UISliderHook* out) const
{
    if (out != nullptr)
        *out = m_hook;
}

// ---- Reporting ----

void UISliderControl::Repaint(bool updateNow)
{
    Invalidate(Frame(), updateNow, 0);
}

// Calls the callback, then the hook, and returns false when either deleted the slider. After false
// the caller must return without touching a member.
bool UISliderControl::Report(ui_action action, float value)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (callback)
    {
        // A copy: the callback may replace itself, or delete the slider.
        auto call = callback;
        call(this, action);
        if (!*alive)
            return false;
    }
    if (m_hook != nullptr)
        m_hook(this, action, value, 0);
    return *alive;
}

// Refills the one owned message and posts it; without a message or a window nothing happens.
// Events are 1 for a press or a typed value, 0 for a drag step and 2 for a release, a wheel step
// or a value set by code.
void UISliderControl::Post(int event, const char* name, float value, const char* name2,
                           float value2)
{
    UIWindowBase* window = Window();
    if (m_message == nullptr || window == nullptr)
        return;
    m_message->ReplaceFloat(name, value, 0);
    if (name2 != nullptr)
        m_message->ReplaceFloat(name2, value2, 0);
    m_message->ReplaceInt32("event", event, 0);
    // The context becomes the target only when the message names no receiver of its own; a target,
    // callback or reply handler chosen by the owner is left alone.
    if (m_message->Target() == nullptr && m_message->Callback() == nullptr &&
        !m_message->ReplyHandler())
        m_message->SetTarget(GetContext());
    window->PostMessage(m_message, m_message->Target());
}

// ---- Drawing ----

void UISliderControl::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    const PRect frame = Frame();
    const PPoint data = DataPosition();
    // Rounds to whole points, with exact halves going down: 10.5 gives 10 and 10.6 gives 11.
    // BarGeometry repeats this for the mouse, so the two must change together or presses will miss
    // the drawn knob.
    const float L = std::floor(frame.left + data.x + 0.499f);
    const float T = std::floor(frame.top + data.y + 0.499f);
    const float W = std::floor(frame.Width() + 0.499f);
    const float H = m_height;
    if (!(W > 0.0f) || !(H > 0.0f))
        return;

    uint32_t selected = Resolve(m_selectedColour);
    uint32_t track = Resolve(m_trackColour);
    uint32_t edge = Resolve(kEdgeToken);
    // Taken from the selected colour before the disabled look changes that, then halved together
    // with the others.
    uint32_t variation = UIColorManager::MapColorRGB(selected, kTwoSidedVariation);
    // A theme's corner value is not limited; a radius above half the height
    // would draw outside the bar.
    uint32_t radius = Resolve(kCornerToken);
    radius = std::min<uint32_t>(radius, static_cast<uint32_t>(H * 0.5f));
    if (!IsEnabled())
    {
        selected = HalveAlpha(selected);
        track = HalveAlpha(track);
        edge = HalveAlpha(edge);
        variation = HalveAlpha(variation);
    }
    const bool twoKnobs = m_rangeMode || m_twoSided;
    const int k1 = static_cast<int>(std::floor(Clamp01(m_position) * W + 0.4f));
    const int k2 = twoKnobs ? static_cast<int>(std::floor(Clamp01(m_position2) * W + 0.4f)) : k1;

    // The layers depend on this order: the track lies under the coloured bar, the knobs cover the
    // colours, and the texts stay readable over both.
    RoundedFill(bitmap, PRect(L, T, L + W, T + H), radius, track);
    RenderBar(bitmap, L, T, W, H, k1, k2, selected, track, edge, float(radius), variation);
    if ((m_flags & kSliderNoKnobMarks) == 0 && m_colorMode != kSliderColorFill)
        RenderKnobs(bitmap, L, T, H, k1, k2);
    RenderTexts(bitmap, L, T, W);
}

void UISliderControl::RenderBar(PBufferWindow* bitmap, float L, float T, float W, float H, int k1,
                                int k2, uint32_t selected, uint32_t track, uint32_t edge, float R,
                                uint32_t variation)
{
    const uint32_t radius = static_cast<uint32_t>(R);
    const PRect bar(L, T, L + W, T + H);
    // The strips cover the bar inside its one-point edge.
    const float left = L + 1, top = T + 1, right = L + W - 1, bottom = T + H - 1;
    const float x1 = std::min(L + 1 + float(k1), right);
    const float x2 = std::min(L + 1 + float(k2), right);
    switch (m_colorMode)
    {
    case kSliderColorFill:
    case kSliderColorTwoSided:
    {
        // The fill's left end is rounded like the bar, its right end square.
        WithClip(bitmap, PRect(L, T, L + float(k1), T + H),
                 [&] {
                     // Drawn one radius past the knob and clipped at it, so the rounding of the
                     // right end falls outside the clip, except close to the bar's end where the
                     // width limit applies.
                     RoundedFill(bitmap, PRect(L, T, std::min(L + float(k1) + R, L + W), T + H),
                                 radius, selected);
                 });
        if (m_colorMode == kSliderColorFill && m_rangeMode)
        {
            // Two knobs on the same point still get a part two points wide, so the selection does
            // not vanish.
            const int k2b = k2 > k1 ? k2 : k1 + 2;
            WithClip(bitmap, PRect(L + float(k1), T, L + float(k2b), T + H),
                     [&]
                     {
                         RoundedFill(bitmap,
                                     PRect(std::max(L + float(k1) - R, L), T,
                                           std::min(L + float(k2b) + R, L + W), T + H),
                                     radius, selected);
                     });
        }
        if (m_colorMode == kSliderColorTwoSided)
        {
            WithClip(bitmap, PRect(L + float(k2), T, L + W, T + H),
                     [&]
                     {
                         // The mirror image of the left fill: it starts one radius before the
                         // second knob and the clip cuts it square there, leaving only the bar's
                         // own right corners rounded.
                         RoundedFill(bitmap, PRect(std::max(L + float(k2) - R, L), T, L + W, T + H),
                                     radius, variation);
                     });
        }
        ui_render_rounded_rectangle(bitmap, bar, 1, edge, radius, 0, kRoundedFlat, false, false,
                                    kRoundAllCorners);
        break;
    }
    case kSliderColorHue:
    case kSliderColorGray:
    {
        RenderHueOrGreyStrips(bitmap, left, top, right, bottom, m_colorMode == kSliderColorHue,
                              m_colorParameter1, m_colorParameter2);
        break;
    }
    case kSliderColorHCLHue:
    {
        RenderHCLHueStrips(bitmap, left, top, right, bottom, 0.0f);
        break;
    }
    case kSliderColorBevel:
    {
        auto part = [&](float from, float to, uint32_t colour)
        { BevelPart(bitmap, from, to, top, bottom, colour); };
        if (m_rangeMode)
        {
            // Ordered by place, because BevelPart draws nothing when its end is not right of its
            // start.
            const float a = std::min(x1, x2), b = std::max(x1, x2);
            part(left, a, track);
            part(a, b, selected);
            part(b, right, track);
        }
        else
        {
            part(left, x1, track);
            part(x1, right, track);
        }
        break;
    }
    case kSliderColorTwoColours:
    case kSliderColorTrafficLight:
    {
        uint32_t first = m_colorParameter1;
        if (m_colorMode == kSliderColorTrafficLight)
            first = TrafficLightColour(m_position);
        // The parameters serve as finished colours here; they are neither resolved as tokens nor
        // dimmed for a disabled slider.
        FillPart(bitmap, PRect(left, top, x1, bottom), first);
        FillPart(bitmap, PRect(x1, top, right, bottom), m_colorParameter2);
        break;
    }
    default:
        break;
    }
}

void UISliderControl::RenderKnobs(PBufferWindow* bitmap, float L, float T, float H, int k1, int k2)
{
    const float x1 = L + 1 + float(k1);
    auto line = [&](float x, float from, float to, uint32_t colour)
    { p_bufferfill_rectangle(bitmap, PRect(x, from, x + 1, to), 0, colour); };
    if (m_rangeMode)
    {
        const float x2 = L + 1 + float(k2);
        // Both grey lines lie on the outer sides and are drawn before the black ones. Knobs on
        // neighbouring points therefore keep their black lines, and knobs on the same point look
        // like a single one.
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

void UISliderControl::RenderTexts(PBufferWindow* bitmap, float L, float T, float W)
{
    const bool black = m_colorMode == kSliderColorHue || m_colorMode == kSliderColorHCLHue;
    uint32_t labelColour = black ? 0xFF000000u : Resolve(kLabelToken);
    uint32_t endColour = black ? 0xFF000000u : Resolve(m_endLabelColour);
    const bool enabled = IsEnabled();
    if (!enabled)
    {
        endColour = (endColour & 0x00FFFFFFu) | 0x60000000u;
        labelColour = (labelColour & 0x00FFFFFFu) | 0x60000000u;
    }
    // Has to come before the first Width call below, or the insets would be measured in the old
    // font.
    ApplyPendingFont();

    float leftInset = 0, rightInset = 0;
    m_endText->SetColor(endColour);
    if (m_texts.minText.Length() > 0)
    {
        m_endText->SetText(m_texts.minText);
        const int width = m_endText->Width();
        // The space kept free for an end label is its width plus 8, but at least 24: a width of 10
        // reserves 24, one of 30 reserves 38. The label and the right text start inside these
        // insets.
        leftInset = width < 17 ? 24.0f : float(width + 8);
        m_endText->Render(bitmap, PPoint(L + 4, T + m_endLabelOffset));
    }
    if (m_texts.maxText.Length() > 0)
    {
        m_endText->SetText(m_texts.maxText);
        const int width = m_endText->Width();
        rightInset = width < 17 ? 24.0f : float(width + 8);
        m_endText->Render(bitmap, PPoint(L + W - 4 - float(width), T + m_endLabelOffset));
    }

    const bool top = (m_flags & kSliderSmallTopLabel) != 0;
    const PPoint labelAt(L + 4 + leftInset, top ? T - 1 : T + m_labelOffset);
    m_labelText->SetColor(labelColour);
    if (!enabled)
    {
        // Only the name, when the label has one.
        const int colon = m_texts.labelFormat.LocateChar(':');
        char buffer[kTextBufferSize];
        // Cutting at the colon leaves a format without its conversion: "Gain: %.1f" becomes
        // "Gain". The temporary string lives until the call ends, which is long enough because the
        // result is written to buffer.
        if (colon >= 0)
            RenderOneValue(buffer, sizeof(buffer), PString(m_texts.labelFormat.String(), colon).String(),
                           m_value);
        else
            RenderOneValue(buffer, sizeof(buffer), m_texts.labelFormat.String(), m_value);
        if ((m_flags & kSliderNoValueLabel) == 0)
        {
            m_labelText->SetText(buffer);
            m_labelText->Render(bitmap, labelAt);
        }
        // A disabled slider leaves out the right text as well, since that would give the value
        // away again.
        return;
    }
    if ((m_flags & kSliderNoValueLabel) == 0)
    {
        m_labelText->SetText(ValueLabelText());
        m_labelText->Render(bitmap, labelAt);
    }
    if (m_texts.rightFormat.Length() > 0)
    {
        m_rightText->SetColor(labelColour);
        m_rightText->SetText(RightLabelText());
        const int width = m_rightText->Width();
        m_rightText->Render(bitmap,
                            PPoint(L + W - 4 - rightInset - float(width), T + m_labelOffset));
    }
}

// ---- Mouse ----

void UISliderControl::BarGeometry(float* L, float* T, float* W) const
{
    const PRect frame = Frame();
    const PPoint data = DataPosition();
    *L = std::floor(frame.left + data.x + 0.499f);
    *T = std::floor(frame.top + data.y + 0.499f);
    *W = std::floor(frame.Width() + 0.499f);
}

// Moves one knob to p and pushes the other where the mode's rule demands it, updating values and
// positions together. It neither repaints nor reports; callers do both afterwards, so listeners
// see a consistent pair.
void UISliderControl::ApplyTwoValue(bool second, float p)
{
    const float range = m_maximum - m_minimum;
    if (m_rangeMode)
    {
        // A distance wider than the range could never be kept.
        const float d = std::min(m_minimumDistance, std::fabs(range));
        if (!second)
        {
            m_position = p;
            m_value = m_minimum + range * p;
            // On 0..100 with a distance of 10 and the second value at 40, dragging the first to 35
            // lifts the second to 45. Dragging the first to 95 would need 105, so the pair stops
            // at 90 and 100.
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
        }
        else
        {
            m_position2 = p;
            m_value2 = m_minimum + range * p;
            // The same rule from the other side: with a distance of 10 on 0..100, dragging the
            // second value to 5 would need -5 for the first, so the pair stops at 0 and 10.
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
        return;
    }
    // Two-sided: the first value from the left end, the second from the
    // right; the dragged knob pushes the other one.
    if (!second)
    {
        m_position = p;
        m_value = m_minimum + range * p;
        // The two values together may not exceed the range. On 0..100 with a second value of 40,
        // dragging the first to 70 cuts the second to 30 and puts both knobs at 0.7.
        if (m_value > range - m_value2)
        {
            m_value2 = range - m_value;
            m_position2 = m_position;
        }
    }
    else
    {
        m_position2 = p;
        // Counted from the right end: p = 0.2 on 0..100 makes the second value 80, and a first
        // value of 30 is then cut to 20.
        m_value2 = m_minimum + range * (1.0f - p);
        if (m_value2 > range - m_value)
        {
            m_value = range - m_value2;
            m_position = m_position2;
        }
    }
}

bool UISliderControl::ReportTwoValue(bool second, int event)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Actions of the second knob are the event plus 128, so a press is 129 and a drag step 128.
    // The posted message keeps the plain event number and carries both values instead.
    Report(static_cast<ui_action>(event + (second ? 128 : 0)), second ? m_value2 : m_value);
    if (!*alive)
        return false;
    Post(event, "value", m_value, m_rangeMode ? "valuemax" : "value2", m_value2);
    return true;
}

void UISliderControl::ReleaseSingle()
{
    // A release goes to one receiver only: the callback, else the hook, else the message. Presses
    // and drag steps differ, as they go to all three. No member is touched after the call, since
    // it may have deleted the slider.
    if (callback)
    {
        auto call = callback;
        call(this, 2);
    }
    else if (m_hook != nullptr)
        m_hook(this, 2, m_value, 0);
    else
        Post(2, "value", RoundedValue(m_value));
}

void UISliderControl::ReleaseTwoValue(bool second)
{
    if (!second || m_rangeMode)
    {
        const ui_action action = second ? 130 : 2;
        if (callback)
        {
            auto call = callback;
            call(this, action);
        }
        else if (m_hook != nullptr)
            m_hook(this, action, second ? m_value2 : m_value, 0);
        else
            Post(2, "value", m_value, m_rangeMode ? "valuemax" : "value2", m_value2);
        return;
    }
    // The second knob of the two-sided mode reports every way.
    const std::shared_ptr<bool> alive = m_alive;
    if (callback)
    {
        auto call = callback;
        call(this, 130);
        if (!*alive)
            return;
    }
    if (m_hook != nullptr)
    {
        m_hook(this, 130, m_value2, 0);
        if (!*alive)
            return;
    }
    Post(2, "value", m_value, "value2", m_value2);
}

void UISliderControl::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    // Callbacks and the tracking loop can bring in another press while one is being handled;
    // m_tracking turns it away, and wheel steps and typed values are held off by the same flag.
    if ((m_flags & kSliderReadOnly) != 0 || m_tracking)
        return;
    float L = 0, T = 0, W = 0;
    BarGeometry(&L, &T, &W);
    if (!(W > 0.0f))
        return;
    const float x = point.x - L - 1;
    const bool inside = point.x >= L && point.x < L + W && point.y >= T && point.y < T + m_height;
    const bool twoValue = m_rangeMode || m_twoSided;
    bool second = false;
    // Picks the nearer knob. The small shift to the left settles the tie when both share a place:
    // at 0.5 on a width of 200, a press at 120 is 20.2 from the first and 20 from the second and
    // takes the second, while one at 80 takes the first. Either knob can thus be pulled away on
    // its own side.
    if (twoValue)
        second = !(std::fabs((m_position - 0.001f) * W - x) <= std::fabs(m_position2 * W - x));
    if (clicks >= 2 && inside && !m_rangeMode)
    {
        OpenEditor(second);
        return;
    }

    UIWindowBase* window = Window();
    // Callbacks and hooks may delete the slider; after each one the loop
    // checks this before touching a member.
    const std::shared_ptr<bool> alive = m_alive;
    // Stays set through press, drag and release. The early returns below need not clear it,
    // because they are taken only after the slider has been deleted.
    m_tracking = true;
    const float before1 = m_value;
    const float before2 = m_value2;
    const bool control = (modifiers & kModifierControl) != 0;
    if (!twoValue)
    {
        float p;
        // The second button goes to the default value, or to the middle without one, and with
        // control to the right end. The first button follows the pointer, and with control goes to
        // the left end.
        if (buttons == kSecondaryButton)
            p = control ? 1.0f : (m_hasDefault ? Clamp01(PositionFor(m_default)) : 0.5f);
        else
            p = control ? 0.0f : Clamp01(x / W);
        m_position = p;
        m_value = m_minimum + (m_maximum - m_minimum) * p;
        Report(1, m_value);
        if (!*alive)
            return;
        Post(1, "value", RoundedValue(m_value));
    }
    else
    {
        ApplyTwoValue(second, Clamp01(x / W));
        // For two values the mask selects what is reported: 1 the press, 2 the drag steps, 4 the
        // release. The one-value mode does not consult it.
        if ((m_mask & 1) != 0 && !ReportTwoValue(second, 1))
            return;
    }
    Repaint(true);

    if (window != nullptr)
    {
        const PPoint press = point;
        const bool fine = buttons == kSecondaryButton;
        float lastX = press.x;
        window->TrackMouseButton(
            [&](PPoint mouse) -> int
            {
                if (!*alive)
                    return kPollInterval;
                // With the second button the pointer's way from the press counts for a fiftieth:
                // 100 points move the knob by 2.
                const float mx = fine ? press.x + (mouse.x - press.x) * kFineFactor : mouse.x;
                // The loop polls even when the pointer rests, and without this test each poll
                // would report again. It also protects a press that jumped to an end or to the
                // default: the knob stays there until the pointer really moves.
                if (mx == lastX || std::isnan(mx))
                    return kPollInterval;
                lastX = mx;
                const float p = Clamp01((mx - L - 1) / W);
                if (!twoValue)
                {
                    m_position = p;
                    m_value = m_minimum + (m_maximum - m_minimum) * p;
                    Report(0, m_value);
                    if (!*alive)
                        return kPollInterval;
                    Post(0, "value", RoundedValue(m_value));
                }
                else
                {
                    ApplyTwoValue(second, p);
                    // A knob dragged past the other one takes it along.
                    bool pushed = false;
                    // Needed when no minimum distance is set, as ApplyTwoValue then lets the knobs
                    // cross: the first dragged to 60 over a second at 50 leaves both at 60. The
                    // pushed knob gets a report of its own below.
                    if (m_rangeMode && !second && m_position > m_position2)
                    {
                        m_position2 = m_position;
                        m_value2 = m_value;
                        pushed = true;
                    }
                    else if (m_rangeMode && second && m_position2 < m_position)
                    {
                        m_position = m_position2;
                        m_value = m_value2;
                        pushed = true;
                    }
                    if ((m_mask & 2) != 0)
                    {
                        if (!ReportTwoValue(second, 0))
                            return kPollInterval;
                        if (pushed && !ReportTwoValue(!second, 0))
                            return kPollInterval;
                    }
                }
                Repaint(true);
                return kPollInterval;
            });
        if (!*alive)
            return;
    }

    // One value reports each release. Two values do so only when one differs from before the
    // press, or a flag asks for it, so a press that moved a knob counts even without a drag.
    if (!twoValue)
        ReleaseSingle();
    else if ((m_value != before1 || m_value2 != before2 ||
              (m_flags & kSliderReportUnchangedRelease) != 0) &&
             (m_mask & 4) != 0)
        ReleaseTwoValue(second);
    if (*alive)
        m_tracking = false;
}

void UISliderControl::MouseWheel(PPoint, float delta, int modifiers)
{
    if ((m_flags & kSliderReadOnly) != 0 || m_tracking || !std::isfinite(delta))
        return;
    // Wheel steps are fractions of the bar, not of the value: a delta of 30 moves it by 0.1, with
    // shift by 0.0075.
    const float step = (modifiers & kModifierShift) != 0 ? delta / 4000.0f : delta / 300.0f;
    m_position = Clamp01(m_position + step);
    m_value = m_minimum + (m_maximum - m_minimum) * m_position;
    Repaint(false);
    const std::shared_ptr<bool> alive = m_alive;
    // The callback and hook get action 1, as for a press, while the message carries event 2, as
    // for a finished change.
    Report(1, m_value);
    if (*alive)
        Post(2, "value", RoundedValue(m_value));
}

// ---- Typed entry ----

void UISliderControl::OpenEditor(bool second)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    const PRect frame = Frame();
    Invalidate(PRect(frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1), false, 0);
    const float centre = std::floor((frame.left + frame.right) * 0.5f);
    const PRect editor(centre - 32, frame.top + 2, centre + 32, frame.bottom - 2);
    char text[kTextBufferSize];
    // Uses the format without the name, so the field starts with the value's text alone.
    RenderOneValue(text, sizeof(text), m_valueFormat.String(), second ? m_value2 : m_value);
    // The editor's handler captures this reference, not the slider itself, and resolves it only
    // while the view hierarchy is locked.
    const UIElementRef self = WeakRef();
    window->StartEditing(
        editor, text, "Enter value",
        [window, self, second](PString const& typed, bool accepted)
        {
            if (!accepted || typed.Length() == 0)
                return;
            // The edit may end long after the press: the slider may have left
            // the window or been deleted; only the window can tell.
            if (!window->LockViewHierarchy())
                return;
            if (!window->HasElement(self))
            {
                window->UnlockViewHierarchy();
                return;
            }
            static_cast<UISliderControl*>(self.element)->CommitEditor(window, self, second, typed);
        },
        [](PString const&, char) {}, false, nullptr, false, kEditorFlags, this);
}

// Entered with the view hierarchy locked, and each path must unlock it exactly once. The unlocking
// comes before Report, so callbacks run without the lock and are free to change the hierarchy.
void UISliderControl::CommitEditor(UIWindowBase* window, UIElementRef, bool second,
                                   const PString& text)
{
    // A drag in progress or a slider made read-only in the meantime discards the typed text.
    if (m_tracking || (m_flags & kSliderReadOnly) != 0)
    {
        window->UnlockViewHierarchy();
        return;
    }
    const float v = ClampToRange(ValueForString(text.String(), m_valueFormat.String()));
    const float range = m_maximum - m_minimum;
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_twoSided)
    {
        m_value = v;
        m_position = PositionFor(v);
        Repaint(false);
        window->UnlockViewHierarchy();
        Report(1, m_value);
        if (*alive)
            Post(1, "value", RoundedValue(m_value));
        return;
    }
    // Two-sided: a typed value never overlaps the other one; the other is
    // cut as a drag would cut it.
    if (!second)
    {
        m_value = v;
        m_position = PositionFor(v);
        if (m_value > range - m_value2)
        {
            // On 0..100 with a second value of 40, typing 80 for the first cuts the second to 20
            // and puts both knobs at 0.8.
            m_value2 = range - m_value;
            m_position2 = m_position;
        }
        Repaint(false);
        window->UnlockViewHierarchy();
        Report(1, m_value);
        return;
    }
    // Typing the value already held skips the change and the repaint, but the report at the end is
    // still sent.
    if (v != m_value2)
    {
        m_value2 = v;
        m_position2 = range == 0.0f ? 1.0f : (m_maximum - v) / range;
        if (m_value2 > range - m_value)
        {
            m_value = range - m_value2;
            m_position = m_position2;
        }
        Repaint(false);
    }
    window->UnlockViewHierarchy();
    Report(129, m_value2);
}
