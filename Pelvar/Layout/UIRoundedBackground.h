#pragma once
// UIRoundedBackground and UIBubbleLayer: filled rounded rectangles with an
// optional border. The rounded background is the plain panel of titled
// panels, movable layers, messages and the help window; the bubble adds a
// triangular arrow on one side pointing at what it talks about (modal, help
// and feedback layers, the colour selector layers).
//
// Owners set the public fields directly after construction (radius, border
// colour, width and style); the next repaint shows them. Colour tokens are
// resolved at every paint. Render and MouseDown run on the window's thread
// under its view-hierarchy lock.
#include "UIElement.h"

#include <cstdint>
#include <functional>

// The side of a bubble's arrow or of a layer's anchor.
enum UISide : int32_t
{
    UI_SIDE_LEFT = 0,
    UI_SIDE_TOP = 1,
    UI_SIDE_RIGHT = 2,
    UI_SIDE_BOTTOM = 3,
};

class UIRoundedBackground : public UIElement
{
public:
    // Plain colour; frame (0, 0, 100, 100), limits 1 to 64000.
    UIRoundedBackground(unsigned int colour, int fillMode);
    // Gradient: top to bottom when vertical, else left to right; fill mode 0.
    UIRoundedBackground(unsigned int colour, unsigned int colour2, bool vertical);
    ~UIRoundedBackground() override;

    // Posts a message with only this code (0: none) on every click, and asks
    // for mouse-down events while it is not 0.
    void DoSendMessageForClicks(unsigned int code);

    void Render(PBufferWindow* bitmap) override;
    // In this order: the click callback, the click message, then the window
    // move or resize when windowDrag is on.
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;

    bool IsResizable() const;

    // Bottom-right square in which a window drag becomes a resize, in points
    // whatever the length unit.
    static constexpr float kResizeCorner = 16.0f;

    int32_t fillMode = 0;  // 0 copy, 1 blend, 2 and 3 the alpha modes
    int32_t paintKind = 0; // 0 plain, 1 vertical gradient, other horizontal
    uint32_t colour = 0;   // ARGB or token
    uint32_t colour2 = 0;  // gradient end, ARGB or token
    int32_t cornerRadius = 6;
    uint32_t borderColour = 0xFF444444u; // ARGB of border style 1, never a token
    float borderWidth = 1.0f;
    int32_t borderStyle = 0; // 0 none, 1 line, 2 bevel
    uint32_t clickMessageCode = 0;
    bool resizeHandle = false; // drawn only while the element is resizable
    bool windowDrag = false;
    // Window rectangle made fully transparent after painting; the invalid
    // rectangle means none.
    PRect cutOut = PRect(0, 0, -1, -1);
    std::function<void(PPoint, int)> clickCallback;
};

class UIBubbleLayer : public UIElement
{
public:
    UIBubbleLayer(PRect frame, const char* name, unsigned int colour, int fillMode);
    UIBubbleLayer(const char* name, unsigned int colour, int fillMode);
    UIBubbleLayer(unsigned int colour, int fillMode);
    UIBubbleLayer(unsigned int colour, unsigned int colour2, bool vertical, int fillMode);
    ~UIBubbleLayer() override = default;

    // Stored as given; none of the three is limited to a range.
    void SetArrowPosition(UISide side, float offset, float size);
    // The arrow's tip relative to the frame's top-left corner; (0, 0) for a
    // side other than 0 to 3.
    PPoint ArrowOffset() const;
    // Moves an arrow on the top or bottom side by dx points along it (the
    // offset clamped to 0..1); nothing for other sides.
    void SetArrowOffsetH(float dx);
    // The same for an arrow on the left or right side.
    void SetArrowOffsetV(float dy);
    void DoSendMessageForClicks(unsigned int code);

    void Render(PBufferWindow* bitmap) override;
    // Posts the click message when there is one; nothing else.
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;

    bool IsResizable() const;

    int32_t fillMode = 0;
    int32_t paintKind = 0;
    uint32_t colour = 0;
    uint32_t colour2 = 0;
    int32_t cornerRadius = 6;
    uint32_t borderColour = 0xFF444444u;
    int32_t borderWidth = 1; // whole points
    int32_t borderStyle = 0;
    uint32_t clickMessageCode = 0;
    bool resizeGrip = false; // dotted grip, drawn only while resizable
    UISide arrowSide = UI_SIDE_TOP;
    float arrowOffset = 0.0f; // fraction of the side's free length
    float arrowSize = 0.0f;   // depth of the arrow in points

private:
    void SetArrowOffsetAlong(bool horizontal, float delta);
};

// count ARGB values ramping from `from` (first) to `to` (last), each channel
// interpolated separately and truncated; nothing for a count below 1.
void generate_color_lines(unsigned int* values, int count, unsigned int from, unsigned int to);
