#pragma once
// UIScrollGroup: the scrolling container. It holds one content element, a
// horizontal and a vertical UIScrollbar and optionally a UIBorder, places the
// bars along the chosen edges, gives the content the rest, restricts the
// content's drawing to that area and routes wheel events to the bars. It can
// carry a window-resize grip in its corner and up to three small special
// elements at the start of a bottom bar.
//
// Threads: RecalculateElements takes the window's view-hierarchy lock
// itself; everything else runs on the threads that lay out, draw and deliver
// events for the window.
#include "PPoint.h"
#include "PRect.h"
#include "UIElement.h"

#include <cstdint>

class PBufferWindow;
class UIBorder;
class UIScrollbar;
class UIScrollGroup;

// The group kind of scroll groups: the generic box layout leaves their
// children alone.
inline constexpr UIGroupKind UI_SCROLL_GROUP = static_cast<UIGroupKind>(7);

// The corner grip of a scroll group in window-resize mode with frame mode.
class UIWindowResizer : public UIElement
{
public:
    explicit UIWindowResizer(UIScrollGroup* group);
    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    UIScrollGroup* Group() const { return m_group; }

private:
    UIScrollGroup* m_group;
};

class UIScrollGroup : public UIElement
{
public:
    // Group flags.
    static constexpr int kFrameMode = 0x1;
    static constexpr int kBorderLeftTopBottom = 0x2;
    static constexpr int kBorderLeftTopRight = 0x4;
    static constexpr int kBorderLeftTop = 0x8;
    static constexpr int kBorderAll = 0x10;
    static constexpr int kBorderBottom = 0x20;
    static constexpr int kLeaveCornerForGrip = 0x40;
    static constexpr int kContentWidthFollowsView = 0x80;
    static constexpr int kContentHeightIsView = 0x200;
    static constexpr int kContentHeightIsViewOrMinimum = 0x400;
    // The colour of the default border (a variation of "Window background").
    static constexpr uint32_t kBorderColour = 0xF00D28;

    // Modes: horizontal 0 none (hidden bar), 1 top, other bottom; vertical
    // 0 none, 1 left, other right. A given border is used as it is; without
    // one the border flags make a one-point border. Content and border
    // without parent become children.
    UIScrollGroup(int groupFlags, const char* name, int horizontalMode, int verticalMode,
                  UIElement* content, UIBorder* border);

    // ---- Element overrides ----
    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    // Shift (modifier bit 0x1) goes to the horizontal bar, everything else
    // to the vertical one, also when that bar is hidden.
    void MouseWheel(PPoint point, float value, int modifiers) override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    // ---- Settings ----
    // Bit 0x1 also switches both bars to frame mode; clearing it undoes
    // nothing.
    void SetScrollGroupFlags(int flags);
    int ScrollGroupFlags() const { return m_groupFlags; }
    // The horizontal bar for 0, the vertical one for anything else.
    UIScrollbar* Scrollbar(int which) const;
    int ScrollbarMode(int which) const;
    // No effect when unchanged; else hides or shows the bar and lays out.
    void SetScrollbarMode(int which, int mode);
    UIElement* Target() const { return m_content; }
    void SetTarget2(UIElement* target, int which);
    UIElement* Target2(int which) const;
    // Stored only: no repaint, no layout.
    void SetUncoveredAreaColor(uint32_t colour) { m_uncoveredColour = colour; }
    uint32_t UncoveredAreaColor() const { return m_uncoveredColour; }
    void SetScrollbarOffsets(float offset) { m_scrollbarOffset = offset; }
    float ScrollbarOffset() const { return m_scrollbarOffset; }
    // Null elements are skipped.
    void AddSpecialButtons(UIElement* first, UIElement* second, UIElement* third);
    UIElement* SpecialElement(int index) const;
    void SetWindowResizeMode();
    bool IsWindowResizeMode() const { return m_windowResizeMode; }
    UIWindowResizer* Resizer() const { return m_resizer; }
    UIBorder* Border() const { return m_border; }

    // ---- Geometry ----
    // The visible area of the content.
    PRect ContentFrame() const;
    // Places every child inside r.
    void RecalculateElements(PRect r);
    // The corner square the two modes select (frame coordinates); the
    // bottom-right one is two points larger.
    PRect CornerSquare() const;

private:
    float BorderWidth() const;
    float HorizontalWidth() const;
    float VerticalWidth() const;
    bool IsFrameMode() const { return (m_groupFlags & kFrameMode) != 0; }
    void PlaceContent(PPoint topLeft, float width, float height, bool full);

    int32_t m_horizontalMode;
    int32_t m_verticalMode;
    int32_t m_groupFlags;
    UIScrollbar* m_horizontal = nullptr;
    UIScrollbar* m_vertical = nullptr;
    UIWindowResizer* m_resizer = nullptr;
    UIBorder* m_border = nullptr;
    UIElement* m_content = nullptr;
    bool m_windowResizeMode = false;
    uint32_t m_uncoveredColour = 0;
    UIElement* m_special[3] = {nullptr, nullptr, nullptr};
    float m_scrollbarOffset = 0.0f;
    PPoint m_lastContentPosition{-1.0f, -1.0f};
};
