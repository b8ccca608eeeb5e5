#include "PRoundedRect.h"

#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PGradientFill.h"
#include "PRasterFill.h"

#include <cmath>

namespace
{

constexpr uint32_t kMaxEdgeWidth = 8;
// A radius that puts the whole corner square inside the disc (or inside a
// ring's hole), for corners that are square.
constexpr float kCoveringRadius = 200;

// The colours a shading paints the body with: top and bottom of a shaded
// body, or the four glassy shades (A, B over the upper half, C, D over the
// lower half).
struct Shades
{
    bool glassy = false;
    uint32_t top = 0, bottom = 0;
    uint32_t a = 0, b = 0, c = 0, d = 0;
};

uint32_t HsvShade(uint8_t h, uint8_t s, int v, uint32_t alpha)
{
    uint8_t r, g, b;
    HSVtoRGB(h, s, static_cast<uint8_t>(v), &r, &g, &b);
    return alpha | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

Shades MakeShades(uint32_t fill, uint32_t shading, bool darker)
{
    Shades shades;
    if (shading >= kRoundedGlassyLight && shading <= kRoundedGlassyDark)
    {
        // Value levels of A, B, C, D; hue and saturation are the fill's.
        static const int kLevels[3][4] = {
            {246, 102, 198, 102}, {230, 86, 166, 70}, {214, 70, 134, 38}};
        const int* level = kLevels[shading - kRoundedGlassyLight];
        const int less = darker ? 16 : 0;
        const uint32_t hsv = ConvertRGBToHSV(fill);
        const uint8_t h = static_cast<uint8_t>(hsv >> 16);
        const uint8_t s = static_cast<uint8_t>(hsv >> 8);
        // The shades keep the fill's alpha, so a translucent body blends
        // like the flat and shaded ones.
        const uint32_t alpha = fill & 0xFF000000u;
        shades.glassy = true;
        shades.a = HsvShade(h, s, level[0] - less, alpha);
        shades.b = HsvShade(h, s, level[1] - less, alpha);
        shades.c = HsvShade(h, s, level[2] - less, alpha);
        shades.d = HsvShade(h, s, level[3] - less, alpha);
        return shades;
    }
    uint32_t amount = 0x43000000u;
    if (shading == kRoundedLight)
        amount = 0x13000000u;
    else if (shading == kRoundedMedium)
        amount = 0x23000000u;
    shades.top = OverlayColor(fill, amount | 0x00FFFFFFu);
    shades.bottom = OverlayColor(fill, amount);
    return shades;
}

void FillEdgeRing(PBufferWindow* bitmap, float l, float t, float r, float b, float w, int mode,
                  uint32_t colour)
{
    p_bufferfill_rectangle(bitmap, PRect(l, t, r, t + w), mode, colour);
    p_bufferfill_rectangle(bitmap, PRect(l, b - w, r, b), mode, colour);
    p_bufferfill_rectangle(bitmap, PRect(l, t + w, l + w, b - w), mode, colour);
    p_bufferfill_rectangle(bitmap, PRect(r - w, t + w, r, b - w), mode, colour);
}

void RenderSquare(PBufferWindow* bitmap, PRect rect, float w, uint32_t edgeColour, uint32_t fill,
                  uint32_t shading, int mode)
{
    float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    if (w > 0)
    {
        if (w == 2)
        {
            // Two one-pixel rings rather than one two-pixel frame.
            FillEdgeRing(bitmap, l, t, r, b, 1, mode, edgeColour);
            FillEdgeRing(bitmap, l + 1, t + 1, r - 1, b - 1, 1, mode, edgeColour);
        }
        else
            FillEdgeRing(bitmap, l, t, r, b, w, mode, edgeColour);
        l += w, t += w, r -= w, b -= w;
    }

    const PRect body(l, t, r, b);
    if (shading == kRoundedFlat)
    {
        p_bufferfill_rectangle(bitmap, body, mode, fill);
        return;
    }
    const Shades shades = MakeShades(fill, shading, false);
    if (!shades.glassy)
    {
        p_fill_gradient_rectangle_all_channels(*bitmap, body, PPoint(l, t), shades.top,
                                               PPoint(l, b), shades.bottom);
        return;
    }
    // Each half spans a whole gradient of its own.
    const float mid = std::floor((t + b) / 2);
    p_fill_gradient_rectangle_all_channels(*bitmap, PRect(l, t, r, mid), PPoint(l, t), shades.a,
                                           PPoint(l, mid), shades.b);
    p_fill_gradient_rectangle_all_channels(*bitmap, PRect(l, mid, r, b), PPoint(l, mid), shades.c,
                                           PPoint(l, b), shades.d);
}

// The four corners of a rounded rectangle, each with its square, its centre
// and whether it is rounded.
struct Corner
{
    PRect square;
    float cx, cy;
    bool rounded;
    bool right;
};

void MakeCorners(const PRect& rect, float r, uint8_t corners, Corner out[4])
{
    const float l = rect.left, t = rect.top, rr = rect.right, b = rect.bottom;
    const bool left = (corners & kRoundLeftCorners) != 0;
    const bool right = (corners & kRoundRightCorners) != 0;
    out[0] = {PRect(l, t, l + r, t + r), l + r, t + r, left, false};
    out[1] = {PRect(l, b - r, l + r, b), l + r, b - r, left, false};
    out[2] = {PRect(rr - r, t, rr, t + r), rr - r, t + r, right, true};
    out[3] = {PRect(rr - r, b - r, rr, b), rr - r, b - r, right, true};
}

void RenderRounded(PBufferWindow* bitmap, PRect rect, float w, uint32_t edgeColour, float r,
                   uint32_t fill, uint32_t shading, bool darker, int mode, uint8_t corners)
{
    const float l = rect.left, t = rect.top, rr = rect.right, b = rect.bottom;
    const PRect middle(l, t + r, rr, b - r);
    const PRect topBand(l + r, t, rr - r, t + r);
    const PRect bottomBand(l + r, b - r, rr - r, b);

    // Body without its corner squares.
    if (shading == kRoundedFlat)
    {
        p_bufferfill_rectangle(bitmap, middle, mode, fill);
        p_bufferfill_rectangle(bitmap, topBand, mode, fill);
        p_bufferfill_rectangle(bitmap, bottomBand, mode, fill);
    }
    else
    {
        const Shades shades = MakeShades(fill, shading, darker);
        const PPoint from(l, t), to(l, b);
        if (!shades.glassy)
        {
            // All three bands share one gradient over the whole height.
            p_fill_gradient_rectangle_all_channels(*bitmap, middle, from, shades.top, to,
                                                   shades.bottom);
            p_fill_gradient_rectangle_all_channels(*bitmap, topBand, from, shades.top, to,
                                                   shades.bottom);
            p_fill_gradient_rectangle_all_channels(*bitmap, bottomBand, from, shades.top, to,
                                                   shades.bottom);
        }
        else
        {
            // Both gradients span the whole height, so each half shows only
            // its own half of its gradient.
            const float mid = std::floor((t + b) / 2);
            p_fill_gradient_rectangle_all_channels(*bitmap, PRect(l, t + r, rr, mid), from,
                                                   shades.a, to, shades.b);
            p_fill_gradient_rectangle_all_channels(*bitmap, topBand, from, shades.a, to, shades.b);
            p_fill_gradient_rectangle_all_channels(*bitmap, PRect(l, mid, rr, b - r), from,
                                                   shades.c, to, shades.d);
            p_fill_gradient_rectangle_all_channels(*bitmap, bottomBand, from, shades.c, to,
                                                   shades.d);
        }
    }

    Corner corner[4];
    MakeCorners(rect, r, corners, corner);
    const PRect savedClip = bitmap->clip;

    // Corners.
    if (r == 1)
    {
        const uint32_t faint = MultiplyAlpha(fill, 0x50);
        p_bufferfill_rectangle(bitmap, PRect(l, t, l + 1, t + 1), mode, faint);
        p_bufferfill_rectangle(bitmap, PRect(rr - 1, t, rr, t + 1), mode, faint);
        p_bufferfill_rectangle(bitmap, PRect(rr - 1, b - 1, rr, b), mode, faint);
        p_bufferfill_rectangle(bitmap, PRect(l, b - 1, l + 1, b), mode, faint);
    }
    else
    {
        for (const Corner& c : corner)
        {
            bitmap->clip = savedClip & c.square;
            if (shading == kRoundedFlat)
            {
                if (c.rounded)
                    render_filled_circle_with_options(bitmap, true, c.cx, c.cy, r, -1, fill, mode,
                                                      0, 0, 0, 0, 0, false);
                else
                    p_bufferfill_rectangle(bitmap, c.square, mode, fill);
            }
            else
            {
                // Continues the body's gradient; a right corner reads the
                // column left of its centre, inside the top or bottom band.
                render_filled_circle_with_options_copy_colours(
                    bitmap, true, c.cx, c.cy, c.rounded ? r : kCoveringRadius, c.right ? -1 : 0);
            }
        }
        bitmap->clip = savedClip;
    }

    if (w <= 0)
        return;

    // Straight parts of the edge, by the exact value of corners.
    PRect top(l, t, rr, t + w), bottom(l, b - w, rr, b), left(l, t, l + w, b),
        right(rr - w, t, rr, b);
    if (corners == kRoundAllCorners)
    {
        top = PRect(l + r, t, rr - r, t + w);
        bottom = PRect(l + r, b - w, rr - r, b);
        left = PRect(l, t + r, l + w, b - r);
        right = PRect(rr - w, t + r, rr, b - r);
    }
    else if (corners == kRoundRightCorners)
    {
        top = PRect(l, t, rr - r, t + w);
        bottom = PRect(l, b - w, rr - r, b);
        right = PRect(rr - w, t + r, rr, b - r);
    }
    else if (corners == kRoundLeftCorners)
    {
        top = PRect(l + r, t, rr, t + w);
        bottom = PRect(l + r, b - w, rr, b);
        left = PRect(l, t + r, l + w, b - r);
    }
    p_bufferfill_rectangle(bitmap, top, mode, edgeColour);
    p_bufferfill_rectangle(bitmap, bottom, mode, edgeColour);
    p_bufferfill_rectangle(bitmap, left, mode, edgeColour);
    p_bufferfill_rectangle(bitmap, right, mode, edgeColour);

    if (r < 2)
        return;
    for (const Corner& c : corner)
    {
        bitmap->clip = savedClip & c.square;
        // A square corner's ring has the whole square in its hole: nothing
        // changes there, the straight parts already cover it.
        render_filled_circle_with_options(bitmap, true, c.cx, c.cy, c.rounded ? r : kCoveringRadius,
                                          w, edgeColour, mode, 0, 0, 0, 0, 0, false);
    }
    bitmap->clip = savedClip;
}

} // namespace

void ui_render_rounded_rectangle(PBufferWindow* bitmap, PRect rect, uint32_t edgeWidth,
                                 uint32_t edgeColour, uint32_t radius, uint32_t fillColour,
                                 uint32_t shading, bool darker, bool opaque, uint8_t corners)
{
    // A rectangle with no area would still get its corner discs; one that is
    // not finite has no pixels to speak of.
    if (bitmap == nullptr || !std::isfinite(rect.left) || !std::isfinite(rect.top) ||
        !std::isfinite(rect.right) || !std::isfinite(rect.bottom) || !rect.IsValidAndNotEmpty())
        return;
    const float w = static_cast<float>(edgeWidth > kMaxEdgeWidth ? kMaxEdgeWidth : edgeWidth);
    if (shading > kRoundedGlassyDark)
        shading = kRoundedStrong;
    const int mode = opaque ? 0 : 1;
    if (radius == 0)
        RenderSquare(bitmap, rect, w, edgeColour, fillColour, shading, mode);
    else
        RenderRounded(bitmap, rect, w, edgeColour, static_cast<float>(radius), fillColour, shading,
                      darker, mode, corners);
}
