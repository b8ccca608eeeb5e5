/*
 * Implements a bar between two sibling elements that moves their common border while the mouse
 * drags it. MouseDown records the neighbours' sizes and limits in a DragState, and TrackMouse then
 * calls DragStep for the mouse positions. Each step computes the offset from the recorded start,
 * clamps it, and updates the previous sibling, the bar and the next sibling in that order. Limits
 * of the next sibling are fixed only after tracking has ended. The hover and drag flags set by the
 * mouse methods select the colour in Render.
 */
#include "UIResizeBar.h"

#include "PColorSpace.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <cmath>

namespace
{

// The last flag lets a hidden bar give up its place in the layout instead of leaving a gap.
constexpr UIFlags kResizeBarElementFlags = UI_REQUIRES_MOUSE_MOVED_EVENTS |
                                           UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW |
                                           UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN;

constexpr uint32_t kWindowBackgroundToken = 0xF00000;
constexpr uint32_t kSelectionToken = 0xF10000;

constexpr CursorShape kArrowCursor = 0;
constexpr CursorShape kLeftRightCursor = 1;
constexpr CursorShape kUpDownCursor = 2;

// These combinations are compared as a whole in SetRuleValue, so a rule with only some of the bits
// does not match.
constexpr UILayoutRule kForceWidthRule = UI_SET_PREFW | UI_SET_MINW | UI_SET_MAXW;
constexpr UILayoutRule kForceHeightRule = UI_SET_PREFH | UI_SET_MINH | UI_SET_MAXH;
constexpr UILayoutRule kSetPreferredHeightRule = UI_SET_PREFH;

// Gives the rule in the slot the value, when the slot holds that rule.
void SetRuleValue(UIElement* element, int slot, UILayoutRule rule, float value)
{
    // Only an existing rule is updated. An empty slot or a different rule stays as it is, so
    // elements without such a rule do not gain one here.
    UILayoutRule code = 0;
    float operand = 0.0f;
    if (element->GetLayoutRule(slot, &code, &operand) && code == rule)
        element->AddLayoutRule(rule, value);
}

bool HasAnyLayoutRule(const UIElement* element)
{
    // Only slot 0 is examined, and a rule code of 0 counts as no rule.
    UILayoutRule code = 0;
    return element->GetLayoutRule(0, &code, nullptr) && code != 0;
}

} // namespace

// The neighbours and their sizes when the drag began, per direction.
struct ResizeBar::DragState
{
    // Both siblings belong to the parent. In the arrays below, index 0 stands for the horizontal
    // direction and index 1 for the vertical.
    UIElement* previous = nullptr;
    UIElement* next = nullptr;
    PPoint start;
    // Kept unchanged during the drag. Each step starts from these sizes, so rounding or clamping
    // in one step does not carry over into the next.
    float previousSize[2] = {0, 0}; // width, height
    float nextSize[2] = {0, 0};
    // Written by DragStep when the next sibling is to keep its size, and read by MouseDown after
    // tracking; the changed flag tells which directions hold a value.
    float finalNextSize[2] = {0, 0};
    bool changed[2] = {false, false};
    // Declared limits (min, max per direction) as they were when the drag
    // began: flag 0x8 rewrites the previous sibling's during the drag, which
    // would otherwise pin the border after the first step.
    float previousLimits[2][2] = {{0, 0}, {0, 0}};
    float nextLimits[2][2] = {{0, 0}, {0, 0}};
};

ResizeBar::ResizeBar(ResizeBarFlags flags)
    : UIElement(PRect(0, 0, 100, 100), nullptr, kResizeBarElementFlags, 0, 64000, 0, 64000, 0, 0),
      m_flags(flags), m_thickness(ThicknessForUnit(PFontEngine::Unit(1)))
{
    SetSizeLimits(0, 64000, 0, 64000, 0, 0);
}

ResizeBar::~ResizeBar() = default;

float ResizeBar::ThicknessForUnit(float unit)
{
    // A quarter of the unit, rounded to the nearest whole number: 18 gives 5. A unit of 10 gives
    // 3, which is raised to the minimum of 4.
    const float t = std::floor(unit * 0.25f + 0.5f);
    // Written so that a NaN unit gives the minimum.
    return t > 4.0f ? t : 4.0f;
}

int ResizeBar::ResizeCursor() const
{
    // A bar with both direction flags shows the up and down cursor.
    return (m_flags & RESIZE_BAR_VERTICAL) ? kUpDownCursor : kLeftRightCursor;
}

void ResizeBar::CalculatePreferredSize()
{
    // The thickness is fixed in the direction of the drag, and the other direction can stretch.
    // With both flags set the vertical case is used; with neither, the sizes stay as they were.
    if (m_flags & RESIZE_BAR_VERTICAL)
    {
        m_minHeight = m_maxHeight = m_preferredHeight = m_thickness;
        m_minWidth = 1.0f;
        m_maxWidth = 64000.0f;
        m_preferredWidth = 100.0f;
    }
    else if (m_flags & RESIZE_BAR_HORIZONTAL)
    {
        m_minWidth = m_maxWidth = m_preferredWidth = m_thickness;
        m_minHeight = 1.0f;
        m_maxHeight = 64000.0f;
        m_preferredHeight = 100.0f;
    }
    ApplyLayoutPostProcessing();
}

void ResizeBar::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    UIColorManager* colours = UIColorManager::Default();
    const uint32_t background = colours->GetRGBColor(kWindowBackgroundToken);
    const uint32_t selection = colours->GetRGBColor(kSelectionToken);
    uint32_t colour;
    // Dragging takes precedence over hovering, so the bar keeps the selection colour even if the
    // pointer leaves it during a drag.
    if (m_dragging)
        colour = selection;
    else if (m_hover)
        colour = OverlayColor(background, (selection & 0x00FFFFFFu) | 0x80000000u);
    else
        colour = OverlayColor(background, 0x20FFFFFFu);
    // The top byte is forced to full alpha, so the fill is opaque whatever the overlay returned.
    p_bufferfill_rectangle(bitmap, Frame(), 0, colour | 0xFF000000u);
}

void ResizeBar::MouseMoved(PPoint, UITransitMode transit, PMessage*)
{
    // With this flag the cursor changes on entering and leaving, even when no highlight is wanted.
    // Without it, MouseDown sets and resets the cursor around the drag.
    if (m_flags & RESIZE_BAR_CURSOR_ON_HOVER)
    {
        if (transit == UI_TRANSIT_ENTERED)
        {
            if (m_flags & RESIZE_BAR_HIGHLIGHT_ON_HOVER)
            {
                m_hover = true;
                Invalidate(false);
            }
            UICursor::SetTo(ResizeCursor(), Window());
        }
        else if (transit == UI_TRANSIT_EXITED)
        {
            m_hover = false;
            UICursor::SetTo(kArrowCursor, Window());
            Invalidate(false);
        }
        return;
    }
    if (!(m_flags & RESIZE_BAR_HIGHLIGHT_ON_HOVER))
        return;
    if (transit == UI_TRANSIT_ENTERED)
    {
        m_hover = true;
        Invalidate(false);
    }
    else if (transit == UI_TRANSIT_EXITED)
    {
        m_hover = false;
        Invalidate(false);
    }
}

void ResizeBar::MouseDown(PPoint point, int, int, int)
{
    UIWindowBase* window = Window();
    UIElement* parent = Parent();
    if (window == nullptr || parent == nullptr)
        return;
    const int index = parent->IndexOfChild(this);
    // Lives on the stack and is captured by reference in the tracking function, so that function
    // may not be kept beyond this call.
    DragState drag;
    drag.previous = index > 0 ? parent->ChildAt(index - 1) : nullptr;
    drag.next = index >= 0 ? parent->ChildAt(index + 1) : nullptr;
    // A border needs something on each side to move.
    if (drag.previous == nullptr || drag.next == nullptr)
        return;

    m_dragging = true;
    Invalidate(false);
    if (!(m_flags & RESIZE_BAR_CURSOR_ON_HOVER))
        UICursor::SetTo(ResizeCursor(), window);

    // Each direction starts from its own sizes, so a bar with both flags
    // moves both borders correctly.
    const PRect previousFrame = drag.previous->Frame();
    const PRect nextFrame = drag.next->Frame();
    drag.previousSize[0] = previousFrame.Width();
    drag.previousSize[1] = previousFrame.Height();
    drag.nextSize[0] = nextFrame.Width();
    drag.nextSize[1] = nextFrame.Height();
    drag.start = point;
    drag.previous->GetSavedSizeLimits(&drag.previousLimits[0][0], &drag.previousLimits[0][1],
                                      &drag.previousLimits[1][0], &drag.previousLimits[1][1]);
    drag.next->GetSavedSizeLimits(&drag.nextLimits[0][0], &drag.nextLimits[0][1],
                                  &drag.nextLimits[1][0], &drag.nextLimits[1][1]);

    // A bar with both flags takes one step per direction for the same mouse position, each with
    // its own entries in the drag state.
    window->TrackMouse(
        [this, &drag](PPoint mouse)
        {
            if (m_flags & RESIZE_BAR_HORIZONTAL)
                DragStep(drag, mouse, true);
            if (m_flags & RESIZE_BAR_VERTICAL)
                DragStep(drag, mouse, false);
        },
        true, false);

    // Done after the drag, so the next sibling's own limits are not pinned to a passing size while
    // the border still moves. Minimum and maximum become the final size, and a matching force rule
    // in slot 0 gets the same value.
    for (int axis = 0; axis < 2; axis++)
    {
        if (!drag.changed[axis])
            continue;
        const float size = drag.finalNextSize[axis];
        if (axis == 0)
        {
            drag.next->SetSizeLimits(size, size, -1, -1);
            SetRuleValue(drag.next, 0, kForceWidthRule, size);
        }
        else
        {
            drag.next->SetSizeLimits(-1, -1, size, size);
            SetRuleValue(drag.next, 0, kForceHeightRule, size);
        }
    }

    // With the hover flag the cursor is left to MouseMoved, which restores the arrow when the
    // pointer leaves the bar.
    if (!(m_flags & RESIZE_BAR_CURSOR_ON_HOVER))
        UICursor::SetTo(kArrowCursor, window);
    m_dragging = false;
    Invalidate(false);
}

void ResizeBar::DragStep(DragState& drag, PPoint mouse, bool horizontal)
{
    const int axis = horizontal ? 0 : 1;
    const float p = drag.previousSize[axis];
    const float n = drag.nextSize[axis];
    // The offset counts from where the drag began, not from the last step, so moving the mouse
    // back restores the starting sizes.
    float d = horizontal ? mouse.x - drag.start.x : mouse.y - drag.start.y;
    if (!std::isfinite(d))
        d = 0.0f;

    // In this order: a later clamp overrides an earlier one, so the next
    // sibling's limits win.
    const float pMin = drag.previousLimits[axis][0];
    const float pMax = drag.previousLimits[axis][1];
    const float nMin = drag.nextLimits[axis][0];
    const float nMax = drag.nextLimits[axis][1];
    // For sizes 200 and 300, an offset of 150 and a minimum of 200 for the next sibling, the third
    // test reduces the offset to 100. The siblings then measure 300 and 200, and their sum stays
    // at 500.
    if (p + d < pMin)
        d = pMin - p;
    if (p + d > pMax)
        d = pMax - p;
    if (n - d < nMin)
        d = n - nMin;
    if (n - d > nMax)
        d = n - nMax;

    UIWindowBase* window = Window();
    UIElement* previous = drag.previous;
    const float previousSize = p + d;
    PRect f = previous->Frame();
    float prefW = 0, prefH = 0;
    previous->GetPreferredSize(&prefW, &prefH);
    if (horizontal)
    {
        // The left edge stays and the right edge moves. The preferred size is set along with the
        // frame, so the two agree on the new size.
        f.right = f.left + previousSize;
        previous->SetPreferredSize(previousSize, prefH);
    }
    else
    {
        f.bottom = f.top + previousSize;
        previous->SetPreferredSize(prefW, previousSize);
    }
    previous->SetFrame(f);
    // Minimum and maximum are both set to the new size at every step. The clamps above are
    // unaffected, since they use the limits recorded at the start.
    if (m_flags & RESIZE_BAR_KEEP_PREVIOUS_SIZE)
    {
        if (horizontal)
        {
            previous->SetSizeLimits(previousSize, previousSize, -1, -1);
            SetRuleValue(previous, 0, kForceWidthRule, previousSize);
        }
        else
        {
            previous->SetSizeLimits(-1, -1, previousSize, previousSize);
            SetRuleValue(previous, 0, kForceHeightRule, previousSize);
            // Slot 1 is updated as well, but only for heights and only if it holds the plain
            // preferred height rule.
            SetRuleValue(previous, 1, kSetPreferredHeightRule, previousSize);
        }
        if (on_previous_size)
            on_previous_size(previousSize);
    }
    {
        // The inner block ends the lock after this layout pass, before the bar itself is moved.
        AutoLockAndDisableUpdates lock(window, true);
        const PRect frame = previous->Frame();
        if (horizontal)
            previous->CalculateLayoutTopToBottom(previousSize, frame.Height());
        else
            previous->CalculateLayoutTopToBottom(frame.Width(), previousSize);
    }

    // Read again after the layout, so the bar follows the edge the previous sibling really has.
    const PRect after = previous->Frame();
    const PRect bar = Frame();
    if (horizontal)
        SetFrame(PRect(after.right, bar.top, after.right + m_thickness, bar.bottom));
    else
        SetFrame(PRect(bar.left, after.bottom, bar.right, after.bottom + m_thickness));

    UIElement* next = drag.next;
    const float nextSize = n - d;
    // Runs before the preferred height is overwritten below, so the new rule receives the height
    // from before this step.
    if (!horizontal && !HasAnyLayoutRule(next))
    {
        float nextPrefH = 0;
        next->GetPreferredSize(nullptr, &nextPrefH);
        next->AddLayoutRuleForceHeight(nextPrefH);
    }
    PRect g = next->Frame();
    // The two variables still hold the previous sibling's preferred size and have to be filled
    // again for this one.
    next->GetPreferredSize(&prefW, &prefH);
    if (horizontal)
    {
        // Here the far edge stays and the near edge moves: with the right edge at 500 and a size
        // of 200, the left edge goes to 300.
        g.left = g.right - nextSize;
        next->SetPreferredSize(nextSize, prefH);
    }
    else
    {
        g.top = g.bottom - nextSize;
        next->SetPreferredSize(prefW, nextSize);
    }
    next->SetFrame(g);
    // Only the result is stored and reported during the drag; MouseDown applies the last stored
    // size as the limits.
    if (m_flags & RESIZE_BAR_KEEP_NEXT_SIZE)
    {
        drag.changed[axis] = true;
        drag.finalNextSize[axis] = nextSize;
        if (on_next_size)
            on_next_size(nextSize);
    }
    {
        AutoLockAndDisableUpdates lock(window, true);
        const PRect frame = next->Frame();
        if (horizontal)
            next->CalculateLayoutTopToBottom(nextSize, frame.Height());
        else
            next->CalculateLayoutTopToBottom(frame.Width(), nextSize);
    }
}
