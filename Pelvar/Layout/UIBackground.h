#pragma once
// UIBackground: the element that paints the area behind other elements -- a
// plain colour, a two-colour gradient or a plain colour with a one-point
// bottom line, optionally overlaid with a diagonal hatch, a raised bevel and
// a resize handle. Usually a group holding the real content; often a window's
// or panel's root. The slider controls and the instrument selector derive
// from it and use its fields.
//
// The fields are public: owners and subclasses set them directly and the
// next repaint shows them (the element does not invalidate itself). Colour
// tokens are resolved at every paint, so a theme change needs no call.
// Render and MouseDown run on the window's thread under its view-hierarchy
// lock, like every element operation.
#include "UIElement.h"

#include <cstdint>

class UIBackground : public UIElement
{
public:
    // Plain colour (paint kind 0). Frame (0, 0, 100, 100), limits 1 to 64000.
    UIBackground(unsigned int colour, int fillMode = 0);
    // Gradient from colour to colour2: top to bottom when vertical, else
    // left to right. Fill mode 0.
    UIBackground(unsigned int colour, unsigned int colour2, bool vertical);
    ~UIBackground() override = default;

    // Plain colour with a one-point line along the bottom edge in colour
    // (1: a light line derived from the background's hue). Returns this.
    UIBackground* SetBottomLineColor(unsigned int colour);

    void Render(PBufferWindow* bitmap) override;
    // Moves or resizes the window (handle and bevel); posts nothing.
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;

    uint32_t Colour() const { return colour; }
    int PaintKind() const { return paintKind; }
    // Whether the user may change the element's size (its limits differ).
    bool IsResizable() const;

    // Size of the bottom-right square where a click resizes the window, in
    // points whatever the length unit.
    static constexpr float kResizeCorner = 16.0f;

    // Fill mode of the plain fills: 0 copy, 1 blend, 2 and 3 the alpha modes.
    int32_t fillMode = 0;
    // 0 plain, 1 vertical gradient, 2 horizontal gradient, 3 plain with a
    // bottom line; any other value paints like 2.
    int32_t paintKind = 0;
    // ARGB (alpha not 0) or colour token; 0 is transparent.
    uint32_t colour = 0;
    // Gradient end or bottom-line colour, ARGB or token; 1 in kind 3 derives
    // the line from the colour.
    uint32_t colour2 = 0;
    // 0 for none; an ARGB value, never a token.
    uint32_t hatchColour = 0;
    // A raised one-point edge; a click moves or resizes the window.
    bool bevel = false;
    // The standard handle in the bottom-right corner; a click there resizes
    // the window.
    bool resizeHandle = false;
};
