/*
 * Paints straight or rounded frames and bundles of parallel lines, and for a frame also sizes and
 * places the one child inside it. The constructor fixes the kind; painting branches on it, and
 * layout on it and on the group kind. Bottom-to-top layout adds the frame's thickness to the
 * child's limits and top-to-bottom layout takes the same thickness off again, so the two must
 * change together. A parallel-line border can paint a linked border within its own frame; m_linked
 * and m_linkedBy mirror each other, and SetLinkedBorder, Unlink and the destructor keep them
 * matched.
 */
#include "UIBorder.h"

#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "PRoundedRect.h"
#include "UIColorManager.h"

#include <algorithm>
#include <cmath>

namespace
{

// Called at paint time, not when the colours are stored. Without a colour manager the value is
// painted as it stands.
uint32_t Resolve(uint32_t value)
{
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(value) : value;
}

// The result has count entries, or none for a count of zero or less, so the four lists of a kind 2
// border have equal length. RenderRings depends on that.
std::vector<uint32_t> CopyColours(int count, const unsigned int* colours)
{
    std::vector<uint32_t> out;
    if (count <= 0)
        return out;
    out.assign(static_cast<size_t>(count), 0u);
    if (colours != nullptr)
        std::copy(colours, colours + count, out.begin());
    return out;
}

// How many rings of a frame can show: deeper ones are empty rectangles. A
// frame with an edge that is not a number shows none.
int64_t VisibleRings(const PRect& frame, int64_t count)
{
    const float w = frame.Width();
    const float h = frame.Height();
    // Caught here because a comparison with NaN is false: the test below could then let the full
    // count through.
    if (std::isnan(w) || std::isnan(h))
        return 0;
    // Ring d is inset by d on every side, so it is empty once 2d reaches the longer side. A 100 by
    // 40 frame gives ceil(50) + 1 = 51, so a count of a million still loops only 51 times.
    const double rings = std::ceil(double(std::max(w, h)) / 2) + 1;
    return rings < double(count) ? static_cast<int64_t>(rings) : count;
}

float ClampInto(float value, float lo, float hi)
{
    // The upper bound is applied last and wins when the bounds cross: 7 into 10 .. 5 gives 5.
    return std::min(std::max(value, lo), hi);
}

} // namespace

// Every public constructor delegates here. The kind has no setter, so it stays matched to the
// fields its constructor fills.
UIBorder::UIBorder(int kind, UIGroupKind groupKind, PRect frame)
    : UIElement(frame, nullptr, UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0), m_kind(kind)
{
    m_groupKind = groupKind;
}

UIBorder::UIBorder(unsigned int colour, int width) : UIBorder(0, UI_BORDER_GROUP, PRect(0, 0, 1, 1))
{
    m_count = width;
    m_colour = colour;
}

UIBorder::UIBorder(int width, unsigned int left, unsigned int top, unsigned int right,
                   unsigned int bottom)
    : UIBorder(1, UI_BORDER_GROUP, PRect(0, 0, 1, 1))
{
    m_count = width;
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
}

UIBorder::UIBorder(int count, unsigned int* left, unsigned int* top, unsigned int* right,
                   unsigned int* bottom)
    : UIBorder(2, UI_BORDER_GROUP, PRect(0, 0, 1, 1))
{
    m_count = count;
    m_lefts = CopyColours(count, left);
    m_tops = CopyColours(count, top);
    m_rights = CopyColours(count, right);
    m_bottoms = CopyColours(count, bottom);
}

UIBorder::UIBorder(int count, int vertical, unsigned int* colours, float startInset, float endInset,
                   UIBorder* linked)
    : UIBorder(3, UI_NOT_GROUP, PRect(0, 0, 1, 1))
{
    m_count = count;
    m_vertical = vertical;
    m_lineColours = CopyColours(count, colours);
    m_startInset = startInset;
    m_endInset = endInset;
    // Goes through the setter so that the linked border records this one as well.
    SetLinkedBorder(linked);
}

UIBorder::UIBorder(BorderSeparatorKind kind, float minimum, float maximum)
    : UIBorder(3, UI_NOT_GROUP, PRect(0, 0, 100, kSeparatorThickness))
{
    m_count = 12;
    m_vertical = kind == BORDER_SEPARATOR_HORIZONTAL ? 0 : 1;
    // Twelve one-point lines fill the 12-point strip. In a horizontal separator whose top is 20,
    // entry 5 covers y 25 to 26 and entry 6 covers 26 to 27.
    m_lineColours.assign(12, 0u);
    // A dark and a light half-transparent line in the middle of the strip.
    m_lineColours[5] = 0x80000000u;
    m_lineColours[6] = 0x80FFFFFFu;
    if (m_vertical == 0)
        SetSizeLimits(minimum, maximum, kSeparatorThickness, kSeparatorThickness);
    else
        SetSizeLimits(kSeparatorThickness, kSeparatorThickness, minimum, maximum);
}

UIBorder::UIBorder(float horizontalMargin, float verticalMargin, unsigned int borderWidth,
                   unsigned int borderColour, unsigned int cornerRadius, unsigned int fillColour,
                   unsigned int shading)
    : UIBorder(4, UI_BORDER_GROUP, PRect(0, 0, 1, 1))
{
    m_horizontalMargin = horizontalMargin;
    m_verticalMargin = verticalMargin;
    m_rounded[0] = borderWidth;
    m_rounded[1] = borderColour;
    m_rounded[2] = cornerRadius;
    m_rounded[3] = fillColour;
    m_rounded[4] = shading;
    // Both layout passes inset the child by the inherited margin fields and never by borderWidth,
    // so the margins must be at least that wide to keep the child off the line.
    SetInsideMargins(horizontalMargin, verticalMargin, horizontalMargin, verticalMargin);
}

UIBorder::~UIBorder()
{
    // Unlink comes first, so this border leaves its target's list, which may be its own. The
    // borders pointing here are then cleared directly: calling their Unlink would erase from
    // m_linkedBy while the loop walks it.
    Unlink();
    for (UIBorder* other : m_linkedBy)
        if (other != this)
            other->m_linked = nullptr;
    m_linkedBy.clear();
}

void UIBorder::Unlink()
{
    if (m_linked == nullptr)
        return;
    // The target is still alive here, because its destructor clears m_linked in the borders that
    // point to it.
    auto& back = m_linked->m_linkedBy;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    m_linked = nullptr;
}

void UIBorder::SetLinkedBorder(UIBorder* linked)
{
    // Unlinking first keeps a single back entry per border, even when the same target is set
    // again.
    Unlink();
    m_linked = linked;
    if (linked != nullptr)
        linked->m_linkedBy.push_back(this);
}

uint32_t UIBorder::LineColour(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_lineColours.size())
        return 0;
    return m_lineColours[static_cast<size_t>(i)];
}

// Paints each ring one point thick, ring d being d points in. The vertical lines start below the
// top line and end above the bottom one. For frame (0, 0, 10, 10), ring 1 of kind 2 has its top
// line over x 1 to 9, y 1 to 2, and its left line over x 1 to 2, y 2 to 8.
void UIBorder::RenderRings(PBufferWindow* bitmap, bool arrays)
{
    const PRect f = Frame();
    int64_t rings = VisibleRings(f, m_count);
    if (arrays)
        rings = std::min<int64_t>(rings, static_cast<int64_t>(m_tops.size()));
    // Kind 1 stops the top and bottom lines one point short of the right
    // edge; kind 2 runs them to it.
    const float shortRight = arrays ? 0.0f : 1.0f;
    // The lists are empty in kind 1, so they may be indexed only when arrays is set.
    auto colour = [&](const std::vector<uint32_t>& list, uint32_t single, int64_t d)
    { return Resolve(arrays ? list[static_cast<size_t>(d)] : single); };
    for (int64_t d = 0; d < rings; d++)
    {
        const float x = static_cast<float>(d);
        p_bufferfill_rectangle(
            bitmap, PRect(f.left + x, f.top + x, f.right - x - shortRight, f.top + x + 1), 1,
            colour(m_tops, m_top, d));
    }
    for (int64_t d = 0; d < rings; d++)
    {
        const float x = static_cast<float>(d);
        p_bufferfill_rectangle(
            bitmap, PRect(f.left + x, f.bottom - x - 1, f.right - x - shortRight, f.bottom - x), 1,
            colour(m_bottoms, m_bottom, d));
    }
    for (int64_t d = 0; d < rings; d++)
    {
        const float x = static_cast<float>(d);
        p_bufferfill_rectangle(bitmap,
                               PRect(f.left + x, f.top + x + 1, f.left + x + 1, f.bottom - x - 1),
                               1, colour(m_lefts, m_left, d));
    }
    for (int64_t d = 0; d < rings; d++)
    {
        const float x = static_cast<float>(d);
        p_bufferfill_rectangle(bitmap,
                               PRect(f.right - x - 1, f.top + x + 1, f.right - x, f.bottom - x - 1),
                               1, colour(m_rights, m_right, d));
    }
}

void UIBorder::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr || m_painting)
        return;
    // Must be cleared at the end, so every case leaves by break. A return inside the switch would
    // keep it set and the border would not paint again.
    m_painting = true;
    const PRect f = Frame();
    const float n = static_cast<float>(m_count);
    switch (m_kind)
    {
    case 0:
        // A negative count would turn the strips inside out. With n = 3 in frame (0, 0, 100, 50)
        // they cover y 0 to 3, x 0 to 3, x 97 to 100 and y 47 to 50.
        if (m_count > 0)
        {
            p_bufferfill_rectangle(bitmap, PRect(f.left, f.top, f.right, f.top + n), 1, m_colour);
            p_bufferfill_rectangle(bitmap, PRect(f.left, f.top, f.left + n, f.bottom), 1, m_colour);
            p_bufferfill_rectangle(bitmap, PRect(f.right - n, f.top, f.right, f.bottom), 1,
                                   m_colour);
            p_bufferfill_rectangle(bitmap, PRect(f.left, f.bottom - n, f.right, f.bottom), 1,
                                   m_colour);
        }
        break;
    case 1:
        RenderRings(bitmap, false);
        break;
    case 2:
        RenderRings(bitmap, true);
        break;
    case 3:
    {
        // Frame (0, 0, 100, 12) with insets 4 and 6 puts row 5 over x 4 to 94, y 5 to 6.
        for (size_t i = 0; i < m_lineColours.size(); i++)
        {
            const float x = static_cast<float>(i);
            const PRect line =
                m_vertical != 0
                    ? PRect(f.left + x, f.top + m_startInset, f.left + x + 1, f.bottom - m_endInset)
                    : PRect(f.left + m_startInset, f.top + x, f.right - m_endInset, f.top + x + 1);
            p_bufferfill_rectangle(bitmap, line, 1, Resolve(m_lineColours[i]));
        }
        UIWindowBase* window = Window();
        // The null test is needed because two borders outside any window would both return null
        // and compare equal.
        if (m_linked != nullptr && window != nullptr && m_linked->Window() == window)
        {
            // The linked border paints at its own frame's position, so only its overlap with this
            // frame shows. The bitmap is shared, so the clip must be put back for whatever paints
            // next.
            const PRect saved = bitmap->clip;
            bitmap->clip = saved & f;
            m_linked->Render(bitmap);
            bitmap->clip = saved;
        }
        break;
    }
    case 4:
        ui_render_rounded_rectangle(bitmap, f, m_rounded[0], m_rounded[1], m_rounded[2],
                                    m_rounded[3], m_rounded[4], false, false, kRoundAllCorners);
        break;
    default:
        break;
    }
    m_painting = false;
}

void UIBorder::CalculatePreferredSize()
{
    // The thickness comes from the constant, not from m_count: a bundle of 4 lines is also given
    // 12 points here.
    if (m_kind == 3)
    {
        if (m_vertical != 0)
            m_minWidth = m_maxWidth = m_preferredWidth = kSeparatorThickness;
        else
            m_minHeight = m_maxHeight = m_preferredHeight = kSeparatorThickness;
    }
    ApplyLayoutPostProcessing();
}

void UIBorder::CalculateLayoutBottomToTop()
{
    UIElement* child = ChildAt(0);
    if (child == nullptr)
        return;
    // A group child measures its own contents. A plain one is measured only while this border's
    // preferred width is still negative; after that its current frame size becomes its preferred
    // size, so a child that was resized keeps its size.
    if (child->GroupKind() != UI_NOT_GROUP)
        child->CalculateLayoutBottomToTop();
    else if (m_preferredWidth < 0)
        child->CalculatePreferredSize();
    else
        child->SetPreferredSize(child->Frame().Width(), child->Frame().Height());

    // These values last only if the group kind is not UI_BORDER_GROUP; otherwise the child's
    // limits replace them below.
    m_minWidth = std::min(std::max(m_minWidth, m_savedMinWidth), m_savedMaxWidth);
    m_minHeight = std::min(std::max(m_minHeight, m_savedMinHeight), m_savedMaxHeight);
    m_maxWidth = ClampInto(m_maxWidth, m_savedMinWidth, m_savedMaxWidth);
    m_maxHeight = ClampInto(m_maxHeight, m_savedMinHeight, m_savedMaxHeight);

    float minW, maxW, minH, maxH, prefW, prefH;
    child->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    child->GetPreferredSize(&prefW, &prefH);
    // The clamped size is stored back in the child so that it and this border work from the same
    // numbers.
    prefW = ClampInto(prefW, minW, maxW);
    prefH = ClampInto(prefH, minH, maxH);
    child->SetPreferredSize(prefW, prefH);

    if (m_groupKind == UI_BORDER_GROUP)
    {
        // The thickness counts once per side: with 3 lines, a child of minimum 50, preferred 80
        // and maximum 200 gives 56, 86 and 206.
        const float growW = m_kind == 4 ? m_marginLeft + m_marginRight : 2.0f * m_count;
        const float growH = m_kind == 4 ? m_marginTop + m_marginBottom : 2.0f * m_count;
        m_minWidth = minW + growW;
        m_maxWidth = maxW + growW;
        m_preferredWidth = prefW + growW;
        m_minHeight = minH + growH;
        m_maxHeight = maxH + growH;
        m_preferredHeight = prefH + growH;
    }
    ApplyLayoutPostProcessing();
}

bool UIBorder::CalculateLayoutTopToBottom(float width, float height)
{
    UIElement* child = ChildAt(0);
    if (m_groupKind != UI_BORDER_GROUP || child == nullptr)
        return false;
    float left, top, right, bottom;
    if (m_kind == 4)
    {
        left = m_marginLeft;
        top = m_marginTop;
        right = m_marginRight;
        bottom = m_marginBottom;
    }
    else
    {
        left = top = right = bottom = static_cast<float>(m_count);
    }
    const float innerW = width - left - right;
    const float innerH = height - top - bottom;
    // The position comes from m_frame and the size from the arguments, so the border must have
    // been moved before this call. At width 100 with 3 lines the child starts 3 points in and is
    // 94 wide.
    child->MoveTo(PPoint(m_frame.left + left, m_frame.top + top), false);
    child->ResizeTo(innerW, innerH, false);
    // A nested group's answer is passed up unchanged; a plain child has nothing to report.
    if (child->GroupKind() != UI_NOT_GROUP)
        return child->CalculateLayoutTopToBottom(innerW, innerH);
    return false;
}
