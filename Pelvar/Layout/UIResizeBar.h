#pragma once
// ResizeBar: a thin bar between two siblings in a group. Dragging it moves
// the border between them: the element before grows by the drag distance and
// the element after shrinks by the same amount, each within its declared
// size limits. A bar without a sibling on each side does not drag.
//
// Threads: the drag is a modal loop on the window's event thread.
#include "UIElement.h"

#include <cstdint>
#include <functional>

using ResizeBarFlags = int32_t;
enum : ResizeBarFlags
{
    // The neighbours are left and right of the bar; their widths change.
    RESIZE_BAR_HORIZONTAL = 0x1,
    // The neighbours are above and below; their heights change.
    RESIZE_BAR_VERTICAL = 0x2,
    // The element after the bar keeps its new size (fixed at the drag's end).
    RESIZE_BAR_KEEP_NEXT_SIZE = 0x4,
    // The element before the bar keeps its new size (fixed during the drag).
    RESIZE_BAR_KEEP_PREVIOUS_SIZE = 0x8,
    // The resize cursor shows while the mouse is over the bar.
    RESIZE_BAR_CURSOR_ON_HOVER = 0x10,
    // The bar is highlighted while the mouse is over it.
    RESIZE_BAR_HIGHLIGHT_ON_HOVER = 0x20,
};

class ResizeBar : public UIElement
{
public:
    explicit ResizeBar(ResizeBarFlags flags);
    ~ResizeBar() override;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void CalculatePreferredSize() override;

    ResizeBarFlags BarFlags() const { return m_flags; }
    float Thickness() const { return m_thickness; }
    bool IsHovered() const { return m_hover; }
    bool IsDragging() const { return m_dragging; }
    // max(4, floor(unit * 0.25 + 0.5)).
    static float ThicknessForUnit(float unit);

    // Called during a drag with the new size of the element before
    // (RESIZE_BAR_KEEP_PREVIOUS_SIZE) and after (RESIZE_BAR_KEEP_NEXT_SIZE).
    std::function<void(float)> on_previous_size;
    std::function<void(float)> on_next_size;

private:
    struct DragState;
    void DragStep(DragState& drag, PPoint mouse, bool horizontal);
    int ResizeCursor() const;

    ResizeBarFlags m_flags;
    float m_thickness;
    bool m_hover = false;
    bool m_dragging = false;
};
