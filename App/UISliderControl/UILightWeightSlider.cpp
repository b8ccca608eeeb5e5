/*
 * Draws a name, a value and a filled bar into a rectangle the owner passes in, and turns presses,
 * drags and wheel steps into new values. Drawing maps the value to a bar position 0..1 and the
 * mouse maps a position back, both through the same pair of conversions, linear or in decibels. A
 * new value goes through Changed, which writes the bound variable, calls the owner back and
 * invalidates the rectangle stored by the latest call. The fields are read afresh on each call, so
 * the owner may change them in between.
 */
#include "UILightWeightSlider.h"

#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PModifiers.h"
#include "PRoundedRect.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"
#include "ValueTextCodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kEdgeToken = 0x880000;
constexpr uint32_t kCornerToken = 0x870000;
constexpr int kRepaintMode = 3;
constexpr float kFineFactor = 0.02f;
// "-", the infinity sign, a blank and "dB".
constexpr const char* kMinusInfinity = "-\xE2\x88\x9E dB";

uint32_t Resolve(uint32_t colour)
{
    return UIColorManager::Default()->GetRGBColor(colour);
}

// Replaces the alpha instead of scaling it: 0xFF102030 becomes 0x80102030.
uint32_t WithHalfAlpha(uint32_t c)
{
    return (c & 0x00FFFFFFu) | 0x80000000u;
}

float Clamp01(float n)
{
    if (!(n > 0.0f))
        return 0.0f; // NaN too
    return n > 1.0f ? 1.0f : n;
}

// Whether text is a printf format holding exactly one float conversion
// (and otherwise only "%%"): only such a name may format the value.
bool IsSingleFloatFormat(const char* text)
{
    int conversions = 0;
    for (const char* p = text; *p != 0; ++p)
    {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.')
        {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (*p == 'l')
            ++p;
        // The end of the text is tested first because strchr also finds the terminating zero; a
        // trailing single '%' is therefore rejected. "%.1f Hz" passes this test, "%d" does not.
        if (*p == 0 || std::strchr("fFeEgGaA", *p) == nullptr)
            return false;
        conversions++;
    }
    return conversions == 1;
}

} // namespace

UILightWeightSlider::~UILightWeightSlider()
{
    delete text;
}

// ---- Mapping ----

float UILightWeightSlider::MaxDecibels() const
{
    // A maximum of 1 gives 0 dB. A maximum at or near zero is lifted to the floor, so the span
    // above the floor becomes 0 and not negative.
    return std::max(20.0f * std::log10(maximum), dBFloor);
}

float UILightWeightSlider::ConvertValueToNormalizedValue(float v) const
{
    if (dBMode)
    {
        const float F = dBFloor;
        const float span = MaxDecibels() - F;
        float d = 20.0f * std::log10(v);
        if (!(d > F))
            d = F; // also 0, negative and NaN gains
        // No span to divide by: a gain above the floor fills the bar, any other leaves it empty.
        if (!(span > 0.0f))
            return d > F ? 1.0f : 0.0f;
        // With a floor of -60 and a maximum of 1, a gain of 0.1 is -20 dB and lands at 40 / 60,
        // about 0.67. A gain above the maximum gives more than 1; callers that need a bar position
        // clamp the result.
        return (d - F) / span;
    }
    const float range = maximum - minimum;
    if (range == 0.0f)
        return 1.0f;
    return (v - minimum) / range;
}

float UILightWeightSlider::ConvertNormalizedValueToValue(float n) const
{
    if (dBMode)
    {
        const float F = dBFloor;
        const float d = F + n * (MaxDecibels() - F);
        // The left end means silence, not the floor's small gain: with a floor of -60 and a
        // maximum of 1, n = 0 gives exactly 0, while n = 0.5 gives -30 dB, a gain of about 0.032.
        return d > F ? std::pow(10.0f, 0.05f * d) : 0.0f;
    }
    return minimum + n * (maximum - minimum);
}

float UILightWeightSlider::ValueAt(float n) const
{
    float v = ConvertNormalizedValueToValue(n);
    const float range = maximum - minimum;
    // Ranges wider than 20, and exactly -4..4, move in whole numbers. Flooring means the maximum
    // is reached only at the very end: on 0..100, n = 0.379 gives 37 and n = 0.999 still gives 99.
    if (range > 20.0f || (minimum == -4.0f && maximum == 4.0f))
        v = std::floor(v);
    return v;
}

bool UILightWeightSlider::IsOutOfRange() const
{
    return dimWhenOutOfRange && (value < minimum || value > maximum);
}

// ---- Texts ----

PString UILightWeightSlider::ValueText() const
{
    if (valueFormat.Length() == 0)
        return PString();
    if (dBMode)
    {
        if (!(value > 0.0f))
            return PString(kMinusInfinity);
        char buffer[kTextBufferSize];
        // Gains below the floor show the floor: with -60, a gain of 0.0001 (-80 dB) reads "-60.0
        // dB". Zero and negative gains were handled above, so the logarithm is finite for finite
        // gains.
        std::snprintf(buffer, sizeof(buffer), "%+.1f dB",
                      double(std::max(20.0f * std::log10(value), dBFloor)));
        return PString(buffer);
    }
    if (IsOutOfRange())
        return PString("(empty)");
    char buffer[kTextBufferSize];
    RenderOneValue(buffer, sizeof(buffer), valueFormat.String(), value);
    return PString(buffer);
}

PString UILightWeightSlider::NameText() const
{
    if (valueFormat.Length() == 0 && IsSingleFloatFormat(name.String()))
    {
        char buffer[kTextBufferSize];
        RenderOneValue(buffer, sizeof(buffer), name.String(), value);
        return PString(buffer);
    }
    // Any other name is shown as it is, never read as a format.
    return name;
}

// ---- Drawing ----

bool UILightWeightSlider::Render(PRect area, PBufferWindow* window)
{
    rect = area;
    if (window == nullptr)
        return true;
    if (boundValue != nullptr)
        value = *boundValue;
    uint32_t track = Resolve(trackColor);
    uint32_t fill = Resolve(fillColor);
    uint32_t textColour = Resolve(textColor);
    const uint32_t edge = Resolve(kEdgeToken);
    const float width = rect.Width();
    const float height = rect.Height();
    if (!(width > 0.0f) || !(height > 0.0f))
        return true;
    uint32_t radius = Resolve(kCornerToken);
    // Two corners share each side, so a radius above half the height would not fit.
    radius = std::min<uint32_t>(radius, static_cast<uint32_t>(height * 0.5f));
    const float R = float(radius);

    float n = ConvertValueToNormalizedValue(value);
    if (IsOutOfRange())
    {
        track = WithHalfAlpha(track);
        fill = WithHalfAlpha(fill);
        textColour = WithHalfAlpha(textColour);
        // In a linear range of non-zero width this is 0, so a dimmed slider shows its track
        // without a fill.
        n = ConvertValueToNormalizedValue(minimum);
    }
    const float f = std::floor(Clamp01(n) * width + 0.5f);

    ui_render_rounded_rectangle(window, rect, 0, 0, radius, track, kRoundedFlat, false, false,
                                kRoundAllCorners);
    const PRect saved = window->clip;
    const PRect fillClip = saved & PRect(rect.left, rect.top, rect.left + f, rect.bottom);
    if (f > 0.0f && fillClip.IsValidAndNotEmpty())
    {
        window->clip = fillClip;
        // The fill is drawn one radius wider than f while the clip ends at f, which cuts its right
        // end square. Near the bar's end the width limit brings the rounded corners back into the
        // clip, so a full bar matches the track.
        ui_render_rounded_rectangle(
            window,
            PRect(rect.left, rect.top, std::min(rect.left + f + R, rect.right), rect.bottom), 0, 0,
            radius, fill, kRoundedFlat, false, false, kRoundAllCorners);
        window->clip = saved;
    }
    ui_render_rounded_rectangle(window, rect, 1, edge, radius, 0, kRoundedFlat, false, false,
                                kRoundAllCorners);

    if (text == nullptr)
    {
        // The font is chosen here once, from the height of the first render; a later change of
        // height keeps it.
        text = new PText2("slider", nullptr, 0xFF000000u);
        if (PFont* font = PFontEngine::Default()->GetFont("system", kPFontMedium, 2.0f - height))
        {
            text->SetFont(font);
            font->Release();
        }
    }
    text->SetColor(textColour);
    if (valueFormat.Length() == 0)
    {
        text->SetText(NameText());
        text->Render(window, PPoint(rect.left + 3, rect.top));
        return true;
    }
    // The value is measured and drawn before the name, because its width decides where the name
    // must be cut off.
    text->SetText(ValueText());
    const int valueWidth = text->Width();
    text->Render(window, PPoint(rect.right - 3 - float(valueWidth), rect.top));
    const PRect nameClip =
        saved & PRect(rect.left, rect.top, rect.right - 6 - float(valueWidth), rect.bottom);
    if (nameClip.IsValidAndNotEmpty())
    {
        window->clip = nameClip;
        text->SetText(name);
        text->Render(window, PPoint(rect.left + 3, rect.top));
        window->clip = saved;
    }
    return true;
}

// ---- Mouse ----

void UILightWeightSlider::Repaint(UIWindowBase* window) const
{
    if (window != nullptr)
        window->Invalidate(rect, kRepaintMode, nullptr);
}

void UILightWeightSlider::Changed(UIWindowBase* window, int action)
{
    if (boundValue != nullptr)
        *boundValue = value;
    // The bound variable is already up to date when the owner is called. The copy lets the
    // callback assign a new valueCallback while it runs, but the slider itself must survive the
    // call, since the repaint afterwards reads its rectangle.
    if (valueCallback)
    {
        auto call = valueCallback;
        call(this, action, value);
    }
    Repaint(window);
}

bool UILightWeightSlider::MouseDown(PRect area, UIWindowBase* window, PPoint point, int buttons,
                                    int clicks)
{
    rect = area;
    if (IsOutOfRange())
        return true;
    if (clicks >= 2 && dBMode)
    {
        value = 1.0f; // unity gain, 0 dB
        Changed(window, 0);
        return true;
    }
    if (buttons != 1 && secondaryClickCallback)
    {
        auto call = secondaryClickCallback;
        call(this, 1, 0.0f);
        return true;
    }
    const uint32_t modifiers = p_modifiers();
    const bool control = (modifiers & kModifierControl) != 0;
    const bool shift = (modifiers & kModifierShift) != 0;
    if (buttons != 1 || control)
    {
        // Control with the first button goes to the left end, another button to the middle, and
        // another button with control to the right end. Other buttons get here only when no
        // secondaryClickCallback is set.
        const float n = buttons != 1 ? (control ? 1.0f : 0.5f) : 0.0f;
        value = ConvertNormalizedValueToValue(n);
        Changed(window, 0);
        return true;
    }
    const float width = rect.Width();
    if (!(width > 0.0f))
        return true;
    bool hasAnchor = false;
    float anchor = 0.0f;
    if (shift)
    {
        // Fine dragging starts from the bar's end, not from the pointer.
        const float n = Clamp01(ConvertValueToNormalizedValue(value));
        anchor = rect.left + std::floor(n * width + 0.5f);
        hasAnchor = true;
    }
    else
    {
        value = ValueAt(Clamp01((point.x - rect.left) / width));
        Changed(window, 1);
    }
    // Taken after the press has set the value, so the closing action 2 is sent only when the drag
    // itself ended on a different value.
    const float afterPress = value;
    if (window == nullptr)
        return true;
    // A copy, because a render during the drag may store a new rectangle; the mapping must stay
    // the one the drag began with.
    const PRect bar = rect;
    window->TrackMouse(
        [&](PPoint mouse)
        {
            float x = mouse.x;
            if ((p_modifiers() & kModifierShift) != 0)
            {
                if (!hasAnchor)
                {
                    anchor = mouse.x;
                    hasAnchor = true;
                }
                // Moving 100 points from the anchor shifts the bar by 2. Shift pressed in mid-drag
                // anchors at the pointer; letting go drops the anchor, and the value follows the
                // pointer directly again.
                x = anchor + (mouse.x - anchor) * kFineFactor;
            }
            else
                hasAnchor = false;
            value = ValueAt(Clamp01((x - bar.left) / width));
            Changed(window, 0);
        },
        false, false);
    if (value != afterPress && valueCallback)
    {
        auto call = valueCallback;
        call(this, 2, value);
    }
    return true;
}

bool UILightWeightSlider::MouseWheel(PRect area, UIWindowBase* window, PPoint, float delta)
{
    rect = area;
    if (IsOutOfRange() || std::isnan(delta))
        return true;
    const float range = maximum - minimum;
    // The step does not depend on how large delta is, only on its sign, with 0 counting as
    // upwards. In decibel mode the step is 0.05 of linear gain, not of a decibel.
    const float step = dBMode ? 0.05f : (range < 2.0f ? 0.01f : 1.0f);
    float v = delta >= 0.0f ? value + step : value - step;
    if (range > 20.0f)
        v = std::floor(v);
    // Limited to the range, also when it is given maximum first.
    const float lo = std::min(minimum, maximum);
    const float hi = std::max(minimum, maximum);
    value = std::isnan(v) ? lo : std::clamp(v, lo, hi);
    Changed(window, 2);
    return true;
}
