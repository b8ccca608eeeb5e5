/*
 * Paints an element's rectangle as a flat fill, a gradient or a fill with a line along the bottom,
 * then lays the optional hatch, resize grip and bevel over it. Colours are resolved through the
 * colour manager at each Render, so a stored value follows the manager's current answer. The grip
 * and bevel flags also steer MouseDown, which turns a press into resizing or moving the whole
 * window.
 */
#include "UIBackground.h"

#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PGradientFill.h"
#include "PRasterFill.h"
#include "PResizeGrip.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <algorithm>

namespace
{

// Without a colour manager only the main colour has a fallback; the second
// colour then stays as it is.
uint32_t ResolveSecond(uint32_t value)
{
    // Loaded once, so that the null test and the call use the same pointer.
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(value) : value;
}

// The light line over a background: its hue at saturation 150 and full
// value, green held at 230 so that yellows stay readable, alpha of c.
uint32_t DerivedLineColour(uint32_t c)
{
    // Only the hue of c is used; s and v are discarded, so a dark and a light shade of one hue
    // give the same line.
    uint8_t h = 0, s = 0, v = 0;
    RGBtoHSV(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
             &h, &s, &v);
    uint8_t r = 0, g = 0, b = 0;
    HSVtoRGB(h, 150, 255, &r, &g, &b);
    g = std::min<uint8_t>(g, 230);
    return (c & 0xFF000000u) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

} // namespace

UIBackground::UIBackground(unsigned int colour, int fillMode)
    : UIElement(PRect(0, 0, 100, 100), nullptr, UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0),
      fillMode(fillMode), colour(colour)
{
}

// Kind 1 runs from colour at the top to colour2 at the bottom, kind 2 from left to right.
UIBackground::UIBackground(unsigned int colour, unsigned int colour2, bool vertical)
    : UIElement(PRect(0, 0, 100, 100), nullptr, UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0),
      paintKind(vertical ? 1 : 2), colour(colour), colour2(colour2)
{
}

// Takes over colour2 and the paint kind, so a gradient background becomes a flat fill with a line.
// The value 1 asks for a line derived from the fill colour.
UIBackground* UIBackground::SetBottomLineColor(unsigned int lineColour)
{
    colour2 = lineColour;
    paintKind = 3;
    return this;
}

bool UIBackground::IsResizable() const
{
    // Room in one direction is enough.
    return m_minWidth != m_maxWidth || m_minHeight != m_maxHeight;
}

void UIBackground::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    const PRect frame = Frame();

    uint32_t c = colour;
    bool transparent = false;
    // A zero alpha byte marks a value for the manager to resolve; 0xFF202020, for instance, is
    // painted as it stands.
    if (c <= 0xFFFFFFu)
    {
        if (c == 0 && fillMode == 1 && hatchColour == 0)
            return;
        UIColorManager* manager = ui_color_manager.load();
        if (manager != nullptr)
        {
            c = manager->GetRGBColor(c);
            // The resolved colour may still have zero alpha; a hatch is then drawn without a fill
            // under it in kind 0, unless the fill mode is 0.
            transparent = c <= 0xFFFFFFu;
            if (transparent && fillMode == 1 && hatchColour == 0)
                return;
        }
        else
        {
            c = 0xFF303030u;
        }
    }

    switch (paintKind)
    {
    case 3:
    {
        // The fill stops one row short, leaving that row to the line: a frame from 0 to 30 is
        // filled to 29, and the line covers 29 to 30.
        p_bufferfill_rectangle(bitmap, PRect(frame.left, frame.top, frame.right, frame.bottom - 1),
                               fillMode, c);
        // Derived from the resolved c, not from the stored colour, so the line follows the fill
        // when the manager's answer changes.
        const uint32_t line = colour2 == 1 ? DerivedLineColour(c) : ResolveSecond(colour2);
        p_bufferfill_rectangle(
            bitmap, PRect(frame.left, frame.bottom - 1, frame.right, frame.bottom), 0, line);
        break;
    }
    case 1:
        p_fill_gradient_rectangle_all_channels(*bitmap, frame, PPoint(frame.left, frame.top), c,
                                               PPoint(frame.left, frame.bottom),
                                               ResolveSecond(colour2));
        break;
    case 0:
        if (!(transparent && fillMode != 0))
            p_bufferfill_rectangle(bitmap, frame, fillMode, c);
        break;
    default:
        p_fill_gradient_rectangle_all_channels(*bitmap, frame, PPoint(frame.left, frame.top), c,
                                               PPoint(frame.right, frame.top),
                                               ResolveSecond(colour2));
        break;
    }

    if (hatchColour != 0)
        p_bufferfill_hatch(bitmap, frame, 0, hatchColour, UIElement::Unit(1) > 22.0f);
    if (resizeHandle)
        RenderResizeHandle(bitmap, PPoint(frame.right, frame.bottom));
    if (bevel)
    {
        p_bufferfill_rectangle(bitmap, PRect(frame.left, frame.top, frame.right, frame.top + 1), 1,
                               0xA0FFFFFFu);
        p_bufferfill_rectangle(bitmap, PRect(frame.left, frame.top, frame.left + 1, frame.bottom),
                               1, 0xA0FFFFFFu);
        // The dark edges come after the light ones and so lie over them where they meet, at the
        // bottom left and top right corners.
        p_bufferfill_rectangle(
            bitmap, PRect(frame.left, frame.bottom - 1, frame.right, frame.bottom), 1, 0xA0000000u);
        p_bufferfill_rectangle(bitmap, PRect(frame.right - 1, frame.top, frame.right, frame.bottom),
                               1, 0xA0000000u);
        if (IsResizable())
            RenderResizeHandle(bitmap, PPoint(frame.right, frame.bottom));
    }
}

void UIBackground::MouseDown(PPoint point, int, int, int)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    const PRect frame = Frame();
    // Tested before the bevel, and returns on a hit, so one press cannot start both a resize and a
    // move.
    if (resizeHandle)
    {
        // Left and top edges belong to the square, right and bottom do not.
        const PRect square(frame.right - kResizeCorner, frame.bottom - kResizeCorner, frame.right,
                           frame.bottom);
        if (square.Contains(point))
        {
            window->PlatformSmoothResize();
            return;
        }
    }
    if (bevel)
    {
        // Here the corner's inner edges do not count: a press exactly kResizeCorner from the right
        // edge moves the window. Without grip or bevel a press does nothing.
        if (point.y > frame.bottom - kResizeCorner && point.x > frame.right - kResizeCorner)
            window->PlatformSmoothResize();
        else
            window->PlatformSmoothMove();
    }
}
