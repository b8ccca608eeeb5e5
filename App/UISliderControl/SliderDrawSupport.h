#pragma once
// Helpers shared by the two bar sliders' drawing and label formats: colour
// resolving, the disabled look, clipped rounded fills and the derived
// two-value formats. Window's thread only.
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PRasterFill.h"
#include "PRoundedRect.h"
#include "PString.h"
#include "UIColorManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sliderdraw
{

inline uint32_t Resolve(uint32_t colour)
{
    return UIColorManager::Default()->GetRGBColor(colour);
}

// A disabled slider draws its colours at half their alpha.
inline uint32_t HalveAlpha(uint32_t c)
{
    return (c & 0x00FFFFFFu) | ((c >> 25) << 24);
}

inline float Clamp01(float p)
{
    if (!(p > 0.0f))
        return 0.0f; // NaN too
    return p > 1.0f ? 1.0f : p;
}

// Fills a part of the bar: opaque colours are copied exactly, translucent
// ones blended, transparent ones and empty parts skipped.
inline void FillPart(PBufferWindow* bitmap, PRect rect, uint32_t colour)
{
    const uint32_t alpha = colour >> 24;
    if (alpha == 0 || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    p_bufferfill_rectangle(bitmap, rect, alpha == 0xFF ? 0 : 1, colour);
}

// One-point strips over the inner bar (left to right): the hue circle at
// saturation s and value v, or a black-to-white ramp.
inline void RenderHueOrGreyStrips(PBufferWindow* bitmap, float left, float top, float right,
                                  float bottom, bool hue, uint32_t s, uint32_t v)
{
    const int n = static_cast<int>(right - left);
    for (int i = 0; i < n; i++)
    {
        uint32_t c;
        if (hue)
        {
            uint8_t r = 0, g = 0, b = 0;
            HSVtoRGB(static_cast<uint8_t>(i * 256 / n), static_cast<uint8_t>(s),
                     static_cast<uint8_t>(v), &r, &g, &b);
            c = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        }
        else
        {
            const uint32_t grey = n > 1 ? uint32_t(i * 255 / (n - 1)) : 0;
            c = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
        }
        p_bufferfill_rectangle(bitmap, PRect(left + float(i), top, left + float(i + 1), bottom), 0,
                               c);
    }
}

// One-point strips of the HCL hues from `from` degrees up to 360, at the
// chroma and luminance of the HSV colour (0, 80, 206).
inline void RenderHCLHueStrips(PBufferWindow* bitmap, float left, float top, float right,
                               float bottom, float from)
{
    ui_hcl_color base;
    base.SetHSV(0, 80, 206);
    const float span = 360.0f - from;
    const int n = static_cast<int>(right - left);
    for (int i = 0; i < n; i++)
    {
        const uint32_t c = ui_hcl_color::HCLToRGB(from + span * float(i) / float(n), base.chroma,
                                                  base.luminance, 1.0f);
        p_bufferfill_rectangle(bitmap, PRect(left + float(i), top, left + float(i + 1), bottom), 0,
                               c | 0xFF000000u);
    }
}

// A part of a bevelled bar: the colour under a dark upper and a light lower
// rim. An empty part draws nothing.
inline void BevelPart(PBufferWindow* bitmap, float from, float to, float top, float bottom,
                      uint32_t colour)
{
    if (to <= from)
        return;
    FillPart(bitmap, PRect(from, top, to, bottom), colour);
    p_bufferfill_rectangle(bitmap, PRect(from, top, to, std::min(top + 2, bottom)), 1, 0x22000000u);
    p_bufferfill_rectangle(bitmap, PRect(from, bottom - 1, to, bottom), 1, 0x44FFFFFFu);
}

// The traffic-light colour left of the knob at position p: red through
// yellow to green.
inline uint32_t TrafficLightColour(float p)
{
    if (p < 0.0f)
        return 0xFFFF0000u;
    if (p < 0.5f)
        return OverlayColor(0xFFFF0000u,
                            (uint32_t(static_cast<int>(p * 511.0f)) << 24) | 0xFFE800u);
    if (p <= 1.0f)
        return OverlayColor(0xFFFFE800u,
                            (uint32_t(static_cast<int>((p - 0.5f) * 511.0f)) << 24) | 0x5BEF71u);
    return 0xFF5BEF71u;
}

// Draws with the clipping rectangle narrowed to limit, restoring it after.
template <typename Draw> void WithClip(PBufferWindow* bitmap, PRect limit, Draw draw)
{
    const PRect saved = bitmap->clip;
    const PRect narrowed = saved & limit;
    if (narrowed.IsValid() && narrowed.right > narrowed.left && narrowed.bottom > narrowed.top)
    {
        bitmap->clip = narrowed;
        draw();
    }
    bitmap->clip = saved;
}

inline void RoundedFill(PBufferWindow* bitmap, PRect rect, uint32_t radius, uint32_t colour)
{
    ui_render_rounded_rectangle(bitmap, rect, 0, 0, radius, colour, kRoundedFlat, false, false,
                                kRoundAllCorners);
}

// The first conversion of a format (a '%' and the longest non-empty run of
// the allowed characters) repeated around "-". "%%" is an escaped percent
// sign and is skipped as a pair (slider names reach the formats with their
// '%' doubled).
inline PString DeriveTwoValueFormat(const PString& format, const char* allowed)
{
    const char* text = format.String();
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; i++)
    {
        if (text[i] != '%')
            continue;
        if (text[i + 1] == '%')
        {
            i++;
            continue;
        }
        size_t end = i + 1;
        while (end < length && std::strchr(allowed, text[end]) != nullptr)
            end++;
        if (end == i + 1)
            continue;
        PString conversion(text + i, static_cast<int>(end - i));
        PString result(text, static_cast<int>(i));
        result += conversion;
        result += "-";
        result += conversion;
        result += PString(text + end);
        return result;
    }
    return format;
}

inline PString EscapePercent(const char* name)
{
    PString out;
    for (const char* p = name; *p != 0; ++p)
    {
        if (*p == '%')
            out += "%%";
        else
        {
            const char c[2] = {*p, 0};
            out += c;
        }
    }
    return out;
}

} // namespace sliderdraw
