/*
 * Paints filled rounded panels and arrowed bubbles, and turns clicks on them into messages,
 * callbacks or window drags. Each Render copies its public fields into a RoundedLook and hands
 * that to PaintRoundedBody, which fills the body, rounds the corners and draws the border. The
 * extras follow on top: resize handle and cut-out for the panel, arrow and dotted grip for the
 * bubble. A false result from PaintRoundedBody ends the paint before those extras. The bubble's
 * arrow is stored as a fraction of its side, and ArrowOffset and SetArrowOffsetAlong convert
 * between that fraction and points.
 */
#include "UIRoundedBackground.h"

#include "PBufferWindow.h"
#include "PGradientFill.h"
#include "PRasterFill.h"
#include "PResizeGrip.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

// Loads the manager pointer once, so the null test and the call see the same one. Without a
// manager the value passes through unchanged.
uint32_t Resolve(uint32_t value)
{
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(value) : value;
}

// What the shared painting steps need of either class.
struct RoundedLook
{
    int fillMode = 0;
    int paintKind = 0;
    uint32_t colour = 0;
    uint32_t colour2 = 0;
    int radius = 0;
    int borderStyle = 0;
    float thickness = 0;
    // Reaches the border as it stands, without Resolve. It serves border style 1, while light and
    // dark serve the bevel of style 2.
    uint32_t borderColour = 0;
    uint32_t light = 0;
    uint32_t dark = 0;
    // The bubble resolves its colours before painting; resolving a
    // transparent result again would read it as a token.
    bool resolved = false;
};

// One corner to round. The centre is the square's inner corner, so a circle of the square's size
// touches both outer edges of the body.
struct Corner
{
    PRect square;
    PPoint centre;
};

// Top-left, top-right, bottom-left, bottom-right: the order of painting.
void CornersOf(const PRect& b, float r, Corner out[4])
{
    out[0] = {PRect(b.left, b.top, b.left + r, b.top + r), PPoint(b.left + r, b.top + r)};
    out[1] = {PRect(b.right - r, b.top, b.right, b.top + r), PPoint(b.right - r, b.top + r)};
    out[2] = {PRect(b.left, b.bottom - r, b.left + r, b.bottom), PPoint(b.left + r, b.bottom - r)};
    // With b = (0, 0, 100, 50) and r = 6 this square is (94, 44, 100, 50) and its centre (94, 44).
    out[3] = {PRect(b.right - r, b.bottom - r, b.right, b.bottom),
              PPoint(b.right - r, b.bottom - r)};
}

// Narrows the bitmap's clipping rectangle to a corner square for the life of
// the object.
class CornerClip
{
public:
    CornerClip(PBufferWindow* bitmap, const PRect& square) : m_bitmap(bitmap), m_saved(bitmap->clip)
    {
        // Intersecting means the clip can shrink but not grow, so a partial repaint stays within
        // its own area.
        bitmap->clip = m_saved & square;
    }
    // The restore at the end of each loop pass matters: without it the next corner would be
    // intersected with the previous square.
    ~CornerClip() { m_bitmap->clip = m_saved; }
    CornerClip(const CornerClip&) = delete;
    CornerClip& operator=(const CornerClip&) = delete;

private:
    PBufferWindow* m_bitmap;
    PRect m_saved;
};

// Steps 1 to 4 on the body b: fill, corner alphas, border. False (and
// nothing drawn) when the colour resolves to a transparent one in blend
// mode; *used gets the colour painted.
bool PaintRoundedBody(PBufferWindow* bitmap, const PRect& b, const RoundedLook& look,
                      uint32_t* used)
{
    uint32_t c = look.colour;
    // A zero top byte marks a value that may be a token. Anything above 0xFFFFFF, such as
    // 0xFF444444, already has an alpha and is used directly.
    if (c <= 0xFFFFFFu && !look.resolved)
        c = Resolve(c);
    const uint32_t c2 = look.resolved ? look.colour2 : Resolve(look.colour2);
    // Returns before *used is written, so a caller must not use its colour after false. Only the
    // first colour counts here, even for a gradient. In mode 0 the paint goes on with the
    // transparent colour.
    if (c <= 0xFFFFFFu && look.fillMode == 1)
        return false;
    *used = c;

    // The fill mode reaches the plain fill only; the two gradient calls do not take it. A
    // gradient's end points differ in one coordinate, which sets its direction.
    if (look.paintKind == 0)
        p_bufferfill_rectangle(bitmap, b, look.fillMode, c);
    else if (look.paintKind == 1)
        p_fill_gradient_rectangle_all_channels(*bitmap, b, PPoint(b.left, b.top), c,
                                               PPoint(b.left, b.bottom), c2);
    else
        p_fill_gradient_rectangle_all_channels(*bitmap, b, PPoint(b.left, b.top), c,
                                               PPoint(b.right, b.top), c2);

    // A radius of 0 or less gives empty corner squares: nothing to round.
    const float r = static_cast<float>(look.radius);
    Corner corners[4];
    CornersOf(b, r, corners);
    if (look.radius > 0)
    {
        for (const Corner& corner : corners)
        {
            // The circle call below covers a whole circle. This clip limits it to the quarter
            // inside the corner square, which keeps the rest of the body untouched.
            CornerClip clip(bitmap, corner.square);
            render_filled_circle_with_options(bitmap, true, corner.centre.x, corner.centre.y, r,
                                              -1.0f, 0, 2, 0, 0, 0, 0, 0, false);
        }
    }

    // A thickness of 0 or less (or not a number) draws no border: the edges
    // would be empty and a ring of no width would still leave a hairline.
    const float t = look.thickness;
    if ((look.borderStyle != 1 && look.borderStyle != 2) || !(t > 0))
        return true;
    const bool bevel = look.borderStyle == 2;
    const uint32_t topLeft = bevel ? look.light : look.borderColour;
    const uint32_t bottomRight = bevel ? look.dark : look.borderColour;
    // The straight edges stop r short of each end and leave the corners to the rings. For a body
    // 100 wide with r = 6 and t = 1, the top edge runs from x = 6 to 94.
    p_bufferfill_rectangle(bitmap, PRect(b.left + r, b.top, b.right - r, b.top + t), 1, topLeft);
    p_bufferfill_rectangle(bitmap, PRect(b.left + r, b.bottom - t, b.right - r, b.bottom), 1,
                           bottomRight);
    // Starting at top + r keeps this strip off the top one as long as r is at least t. The colours
    // are blended, so an overlap would be painted twice.
    p_bufferfill_rectangle(bitmap, PRect(b.left, b.top + r, b.left + t, b.bottom - r), 1, topLeft);
    p_bufferfill_rectangle(bitmap, PRect(b.right - t, b.top + r, b.right, b.bottom - r), 1,
                           bottomRight);
    // With radius 0 the strips above already span the full sides, so no rings are needed.
    if (look.radius <= 0)
        return true;
    for (int i = 0; i < 4; i++)
    {
        const Corner& corner = corners[i];
        CornerClip clip(bitmap, corner.square);
        const float cx = corner.centre.x;
        const float cy = corner.centre.y;
        // In a bevel the top-left corner joins two light edges and the bottom-right one two dark
        // edges, so one colour is enough there. The other two corners join a light edge to a dark
        // one.
        if (!bevel || i == 0 || i == 3)
        {
            const uint32_t ring = !bevel ? look.borderColour : (i == 0 ? look.light : look.dark);
            render_filled_circle_with_options(bitmap, true, cx, cy, r, t, ring, 1, 0, 0, 0, 0, 0,
                                              false);
        }
        else
        {
            // The off corners shade from light to dark along x + y.
            const float diagonal = cx + cy;
            // The range makes the ring meet its edges in matching colours. For a 100 by 100 body
            // at the origin with r = 6, the top-right centre is (94, 6) and the diagonal 100. The
            // arc meets the top edge at (94, 0), sum 94, which is light, and the right edge at
            // (100, 6), sum 106, which is dark.
            render_filled_circle_with_options(bitmap, true, cx, cy, r, t, look.light, 1, 3,
                                              diagonal - r, look.light, diagonal + r, look.dark,
                                              false);
        }
    }
    return true;
}

// Freedom in one direction is enough: a fixed width with a variable height still counts as
// resizable.
bool LimitsDiffer(float minW, float maxW, float minH, float maxH)
{
    return minW != maxW || minH != maxH;
}

// Division rounded down, also for negative widths.
int64_t FloorHalf(int64_t w)
{
    // Plain division rounds toward zero and would turn -3 into -1; this gives -2. For 3 the result
    // is 1.
    return w >= 0 ? w / 2 : -((-w + 1) / 2);
}

} // namespace

// ---- UIRoundedBackground ----

UIRoundedBackground::UIRoundedBackground(unsigned int colour, int fillMode)
    : UIElement(PRect(0, 0, 100, 100), nullptr, UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0),
      fillMode(fillMode), colour(colour)
{
}

UIRoundedBackground::UIRoundedBackground(unsigned int colour, unsigned int colour2, bool vertical)
    : UIElement(PRect(0, 0, 100, 100), nullptr, UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0),
      paintKind(vertical ? 1 : 2), colour(colour), colour2(colour2)
{
}

UIRoundedBackground::~UIRoundedBackground()
{
    // The callback may hold what the element part still refers to.
    clickCallback = nullptr;
}

void UIRoundedBackground::DoSendMessageForClicks(unsigned int code)
{
    clickMessageCode = code;
    // The flag follows the code alone; clickCallback and windowDrag are not consulted here.
    if (code != 0)
        m_flags |= UI_REQUIRES_MOUSE_DOWN_EVENTS;
    else
        m_flags &= ~UI_REQUIRES_MOUSE_DOWN_EVENTS;
}

// True for a newly built element, whose limits are 1 to 64000, until an owner makes minimum and
// maximum equal in both directions.
bool UIRoundedBackground::IsResizable() const
{
    return LimitsDiffer(m_minWidth, m_maxWidth, m_minHeight, m_maxHeight);
}

void UIRoundedBackground::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    const PRect frame = Frame();
    RoundedLook look;
    look.fillMode = fillMode;
    look.paintKind = paintKind;
    look.colour = colour;
    look.colour2 = colour2;
    look.radius = cornerRadius;
    look.borderStyle = borderStyle;
    look.thickness = borderWidth;
    look.borderColour = borderColour;
    // The bevel colours are translucent white and black, so the fill shows through. The bubble
    // uses the same pair with a higher alpha, 0xA0.
    look.light = 0x60FFFFFFu;
    look.dark = 0x60000000u;
    uint32_t c = 0;
    if (!PaintRoundedBody(bitmap, frame, look, &c))
        return;
    if (resizeHandle && IsResizable())
        RenderResizeHandle(bitmap, PPoint(frame.right, frame.bottom));
    // Comes last so that nothing paints over the hole. Mode 0 copies the zero alpha into the
    // bitmap; blending a transparent colour would leave the panel visible.
    if (cutOut.IsValid())
        p_bufferfill_rectangle(bitmap, cutOut & bitmap->clip, 0, 0x00FFFFFFu);
}

void UIRoundedBackground::MouseDown(PPoint point, int buttons, int, int)
{
    // Read before the callback runs, because afterwards this element may be gone and its members
    // must not be touched.
    UIWindowBase* window = Window();
    if (clickCallback)
    {
        // The callback may remove this element; then nothing more of it runs.
        const UIElementRef self = WeakRef();
        clickCallback(point, buttons);
        // With a null window the check is skipped, and the return below relies on the local
        // pointer, so no member is read in that case either.
        if (window != nullptr && !window->HasElement(self))
            return;
    }
    if (window == nullptr)
        return;
    if (clickMessageCode != 0)
        window->PostMessage(static_cast<unsigned>(clickMessageCode), GetContext());
    if (windowDrag)
    {
        const PRect frame = Frame();
        // Both tests must hold. In a frame from (0, 0) to (100, 100) the limit is 84: a press at
        // (90, 90) resizes, while one at (90, 50) or exactly at (84, 84) moves the window.
        if (point.y > frame.bottom - kResizeCorner && point.x > frame.right - kResizeCorner)
            window->PlatformSmoothResize();
        else
            window->PlatformSmoothMove();
    }
}

// ---- UIBubbleLayer ----

UIBubbleLayer::UIBubbleLayer(PRect frame, const char* name, unsigned int colour, int fillMode)
    : UIElement(frame, name, UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0), fillMode(fillMode),
      colour(colour)
{
}

UIBubbleLayer::UIBubbleLayer(const char* name, unsigned int colour, int fillMode)
    : UIBubbleLayer(PRect(0, 0, 100, 100), name, colour, fillMode)
{
}

UIBubbleLayer::UIBubbleLayer(unsigned int colour, int fillMode)
    : UIBubbleLayer(PRect(0, 0, 100, 100), "", colour, fillMode)
{
}

UIBubbleLayer::UIBubbleLayer(unsigned int colour, unsigned int colour2, bool vertical, int fillMode)
    : UIBubbleLayer(PRect(0, 0, 100, 100), "", colour, fillMode)
{
    // Set in the body because a delegating constructor cannot have member initialisers of its own.
    paintKind = vertical ? 1 : 2;
    this->colour2 = colour2;
}

void UIBubbleLayer::SetArrowPosition(UISide side, float offset, float size)
{
    arrowSide = side;
    arrowOffset = offset;
    arrowSize = size;
}

// Keeps the tip r + s from both ends of the side for offsets 0 to 1, so the arrow's base, s to
// each side of the tip, stays clear of the rounded corners. With width 200, r = 6, s = 10 and
// offset 0.5 the tip is at 16 + floor(0.5 * 168) = 100; offsets 0 and 1 give 16 and 184.
PPoint UIBubbleLayer::ArrowOffset() const
{
    const float w = m_frame.Width();
    const float h = m_frame.Height();
    const float r = static_cast<float>(cornerRadius);
    const float s = arrowSize;
    switch (arrowSide)
    {
    // The tip lies on the outer edge of the frame, not on the body, which Render shrinks by
    // arrowSize on this side.
    case UI_SIDE_LEFT:
        return PPoint(0, r + s + std::floor(arrowOffset * (h - 2 * r - 2 * s)));
    case UI_SIDE_TOP:
        return PPoint(r + s + std::floor(arrowOffset * (w - 2 * r - 2 * s)), 0);
    case UI_SIDE_RIGHT:
        return PPoint(w, r + s + std::floor(arrowOffset * (h - 2 * r - 2 * s)));
    case UI_SIDE_BOTTOM:
        return PPoint(r + s + std::floor(arrowOffset * (w - 2 * r - 2 * s)), h);
    default:
        return PPoint(0, 0);
    }
}

// Inverts the formula of ArrowOffset after moving the tip. With the numbers there, a move of 20
// from 100 stores (120 - 16) / 168, about 0.62. The owner's fields for radius, size and frame must
// be current, since the fraction depends on them.
void UIBubbleLayer::SetArrowOffsetAlong(bool horizontal, float delta)
{
    const PPoint tip = ArrowOffset();
    const float r = static_cast<float>(cornerRadius);
    const float s = arrowSize;
    const float length = horizontal ? m_frame.Width() : m_frame.Height();
    const float freeLength = length - 2 * r - 2 * s;
    // A free length of 0 makes this infinite or not a number; the freeLength test below discards
    // it.
    const float value = ((horizontal ? tip.x : tip.y) + delta - (r + s)) / freeLength;
    // Not a number (a NaN move or size) stores 0 like a negative result.
    if (!(freeLength > 0) || !(value >= 0))
        arrowOffset = 0;
    else
        arrowOffset = std::min(value, 1.0f);
}

void UIBubbleLayer::SetArrowOffsetH(float dx)
{
    // For an arrow on the left or right, tip.x is fixed at 0 or the width and says nothing about
    // the fraction, so it must not be converted.
    if (arrowSide == UI_SIDE_TOP || arrowSide == UI_SIDE_BOTTOM)
        SetArrowOffsetAlong(true, dx);
}

void UIBubbleLayer::SetArrowOffsetV(float dy)
{
    if (arrowSide == UI_SIDE_LEFT || arrowSide == UI_SIDE_RIGHT)
        SetArrowOffsetAlong(false, dy);
}

void UIBubbleLayer::DoSendMessageForClicks(unsigned int code)
{
    clickMessageCode = code;
    if (code != 0)
        m_flags |= UI_REQUIRES_MOUSE_DOWN_EVENTS;
    else
        m_flags &= ~UI_REQUIRES_MOUSE_DOWN_EVENTS;
}

bool UIBubbleLayer::IsResizable() const
{
    return LimitsDiffer(m_minWidth, m_maxWidth, m_minHeight, m_maxHeight);
}

void UIBubbleLayer::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    const PRect frame = Frame();
    // The body gives up arrowSize on the arrow's side. A frame from y = 0 to 100 with a top arrow
    // of size 10 leaves a body from 10 to 100.
    PRect body = frame;
    switch (arrowSide)
    {
    case UI_SIDE_LEFT:
        body.left += arrowSize;
        break;
    case UI_SIDE_TOP:
        body.top += arrowSize;
        break;
    case UI_SIDE_RIGHT:
        body.right -= arrowSize;
        break;
    case UI_SIDE_BOTTOM:
        body.bottom -= arrowSize;
        break;
    default:
        break;
    }

    RoundedLook look;
    look.fillMode = fillMode;
    look.paintKind = paintKind;
    look.colour = Resolve(colour);
    look.colour2 = Resolve(colour2);
    look.resolved = true;
    look.radius = cornerRadius;
    look.borderStyle = borderStyle;
    // A bevel is 1 point thick whatever borderWidth says, though the arrow loop below still starts
    // from borderWidth.
    look.thickness = borderStyle == 2 ? 1.0f : static_cast<float>(borderWidth);
    look.borderColour = borderColour;
    look.light = 0xA0FFFFFFu;
    look.dark = 0xA0000000u;
    uint32_t c = 0;
    if (!PaintRoundedBody(bitmap, body, look, &c))
        return;

    if (arrowSide >= UI_SIDE_LEFT && arrowSide <= UI_SIDE_BOTTOM)
    {
        const PPoint p = ArrowOffset();
        const bool horizontalSide = arrowSide == UI_SIDE_TOP || arrowSide == UI_SIDE_BOTTOM;
        // ArrowOffset is relative to the frame, so the frame's origin is added to get the
        // coordinate the lines are centred on.
        const float tip = horizontalSide ? frame.left + p.x : frame.top + p.y;
        PRect strip;
        switch (arrowSide)
        {
        case UI_SIDE_LEFT:
            strip = PRect(frame.left, frame.top, body.left, frame.bottom);
            break;
        case UI_SIDE_TOP:
            strip = PRect(frame.left, frame.top, frame.right, body.top);
            break;
        case UI_SIDE_RIGHT:
            strip = PRect(body.right, frame.top, frame.right, frame.bottom);
            break;
        default:
            strip = PRect(frame.left, body.bottom, frame.right, frame.bottom);
            break;
        }
        // Clears the whole strip beside the body in copy mode, so the area around the triangle is
        // transparent. It must come before the arrow lines, which are drawn into it.
        p_bufferfill_rectangle(bitmap, strip, 0, 0);

        // The edge the lines are counted from, and whether they run outward
        // toward smaller coordinates.
        const float edge = arrowSide == UI_SIDE_LEFT    ? body.left
                           : arrowSide == UI_SIDE_TOP   ? body.top
                           : arrowSide == UI_SIDE_RIGHT ? body.right
                                                        : body.bottom;
        const bool outwardIsSmaller = arrowSide == UI_SIDE_LEFT || arrowSide == UI_SIDE_TOP;
        const PRect clip = bitmap->clip;
        const float clipLo = horizontalSide ? clip.top : clip.left;
        const float clipHi = horizontalSide ? clip.bottom : clip.right;
        const float size = arrowSize;
        // Infinite or NaN values would make the integer conversions below undefined, so the arrow
        // lines are skipped for them.
        if (std::isfinite(edge) && std::isfinite(tip) && std::isfinite(size) &&
            std::isfinite(clipLo) && std::isfinite(clipHi))
        {
            const int64_t w = borderWidth;
            // Clamping before the cast keeps the value within int64_t. The fraction is dropped: a
            // size of 10.7 counts as 10 lines.
            const double sizeTrunc = std::trunc(std::clamp(double(size), -1e15, 1e15));
            const int64_t s = static_cast<int64_t>(sizeTrunc);
            // Negative lines lie inside the body. They paint over the border along the arrow's
            // base, so the fill runs from body to arrow without a line between. With s = 10 and w
            // = 1, i runs from -1 to 9 and the half-width k from 11 down to 1.
            int64_t first = -w;
            int64_t last = s - 1;
            // Lines wholly outside the clipping rectangle write nothing;
            // skipping them keeps huge sizes and widths cheap.
            double lo, hi;
            // Solves the line positions for i at both clip edges, with two points of slack so that
            // rounding cannot drop a visible line. For a top arrow with edge 10 and a clip from 0
            // to 100 the bounds are -93 and 12, which leave -1 to 9 untouched.
            if (outwardIsSmaller)
            {
                lo = double(edge) - 3.0 - double(clipHi);
                hi = double(edge) + 2.0 - double(clipLo);
            }
            else
            {
                lo = double(clipLo) - 3.0 - double(edge);
                hi = double(clipHi) + 2.0 - double(edge);
            }
            lo = std::clamp(std::floor(lo), -1e15, 1e15);
            hi = std::clamp(std::ceil(hi), -1e15, 1e15);
            first = std::max<int64_t>(first, static_cast<int64_t>(lo));
            last = std::min<int64_t>(last, static_cast<int64_t>(hi));
            // The arrow's sides slope at 45 degrees, as k changes by one per line. A border w
            // thick, measured along a line, therefore takes about 1.41 * w; this gives 1, 3 and 4
            // for widths 1, 2 and 3.
            const int64_t h = w + FloorHalf(w);
            const float hf = static_cast<float>(h);
            for (int64_t i = first; i <= last; i++)
            {
                const float fi = static_cast<float>(i);
                const float k = static_cast<float>(s - i);
                // The one-point line across the side, i points outside the edge.
                const float a = outwardIsSmaller ? edge - 1 - fi : edge + fi;
                const float b = outwardIsSmaller ? edge - fi : edge + fi + 1;
                auto line = [&](float from, float to, int mode, uint32_t colour)
                {
                    const PRect rect =
                        horizontalSide ? PRect(from, a, to, b) : PRect(a, from, b, to);
                    p_bufferfill_rectangle(bitmap, rect, mode, colour);
                };
                // Copy mode replaces the border pixels under the base. With a gradient, c is its
                // first colour, so the arrow is plain.
                line(tip - k, tip + k, 0, c);
                if (borderStyle == 1)
                {
                    // Near the tip a line is shorter than the border piece. With h = 6 and k = 1
                    // the line is 2 points long, and without the limit the piece would stick out 4
                    // points beyond it.
                    line(tip - k, std::min(tip - k + hf, tip + k), 1, borderColour);
                    line(std::max(tip + k - hf, tip - k), tip + k, 1, borderColour);
                }
            }
        }
    }

    if (resizeGrip && IsResizable())
    {
        static constexpr int kSteps[5] = {-3, -5, -7, -9, -11};
        for (int dx : kSteps)
            for (int dy : kSteps)
            {
                // Keeps the triangle of 15 dots nearest the corner: (-3, -11) sums to -14 and
                // stays, (-5, -11) sums to -16 and goes.
                if (dx + dy < -14)
                    continue;
                const float x = frame.right + static_cast<float>(dx);
                const float y = frame.bottom + static_cast<float>(dy);
                // Both steps are odd, so their sum is even and half of it numbers the diagonal.
                // (-3, -3) gives 3, a light dot; (-3, -5) gives 4, a dark one.
                const uint32_t dot =
                    ((std::abs(dx) + std::abs(dy)) / 2) % 2 == 1 ? 0xA0FFFFFFu : 0xA0000000u;
                p_bufferfill_rectangle(bitmap, PRect(x, y, x + 1, y + 1), 1, dot);
            }
    }
}

void UIBubbleLayer::MouseDown(PPoint, int, int, int)
{
    UIWindowBase* window = Window();
    if (window != nullptr && clickMessageCode != 0)
        window->PostMessage(static_cast<unsigned>(clickMessageCode), GetContext());
}

void generate_color_lines(unsigned int* values, int count, unsigned int from, unsigned int to)
{
    if (values == nullptr || count < 1)
        return;
    // Handled apart because the division by count - 1 below would be by zero.
    if (count == 1)
    {
        values[0] = from;
        return;
    }
    const double steps = static_cast<double>(count - 1);
    double step[4];
    // The bytes become doubles before the subtraction, so a falling channel gets a negative step
    // instead of wrapping around.
    for (int k = 0; k < 4; k++)
        step[k] = (double((to >> (8 * k)) & 0xFFu) - double((from >> (8 * k)) & 0xFFu)) / steps;
    for (int i = 0; i < count; i++)
    {
        uint32_t word = 0;
        for (int k = 0; k < 4; k++)
        {
            // Computed from the start value each time, so rounding errors do not add up along the
            // ramp. From 0 to 255 in 3 values the step is 127.5 and the results are 0, 127 and
            // 255.
            const double v = double((from >> (8 * k)) & 0xFFu) + step[k] * i;
            word |= (static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) & 0xFFu) << (8 * k);
        }
        values[i] = word;
    }
}
