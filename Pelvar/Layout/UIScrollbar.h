#pragma once
// UIScrollbar: a horizontal or vertical bar that shows which part of a
// target element's content is visible and moves it: arrow boxes at both
// ends, a knob in the track between them, smooth wheel scrolling and direct
// trackpad scrolling. It reads and writes the target's data rectangle and
// data position, so any element with a data rectangle can be scrolled.
//
// Data mode (the usual one): the target's data rectangle is the content and
// scrolling sets its data position. Frame mode (set by a scroll group): the
// target is as large as the content, its data rectangle is the visible
// window onto it and scrolling sets the reverse data position.
//
// Threads: everything runs on the threads that draw and deliver events for
// the window, except DoAnimation, which the window's animation thread runs
// under the view-hierarchy lock. A bar without target draws and moves
// nothing.
#include "PRect.h"
#include "SmoothScroll.h"
#include "UIElement.h"

#include <cstdint>

class PBufferWindow;

// Which end of the knob a zoom drag moved, or a zoom to fit and back.
enum UIScrollbarAdjustMode : int32_t
{
    UI_SCROLLBAR_ADJUST_END = 0,   // the end was dragged, the start stays
    UI_SCROLLBAR_ADJUST_START = 1, // the start was dragged, the end stays
    UI_SCROLLBAR_ADJUST_FIT = 2,   // zoom to fit, or back; position is the relative start
};

// The owner rescales its content to the extent and calls SetDataRectangle
// itself; position is the knob's start as a fraction of the track.
using UIScrollbarZoomHook = void (*)(float extent, float position, void* user,
                                     UIScrollbarAdjustMode mode);

class UIScrollbar : public UIElement
{
public:
    // Behaviour flags.
    static constexpr int kJumpOnDoubleClick = 0x1;
    static constexpr int kZoomBar = 0x2;
    static constexpr int kAutoHide = 0x8;
    static constexpr int kRepaintWindowWhileDragging = 0x10;

    // orientation 0 is horizontal, anything else vertical. The fifth
    // argument is not used. The width comes from the theme number
    // "Scrollbar width".
    UIScrollbar(PRect frame, const char* name, int orientation, UIElement* target, float unused,
                float minimumZoomKnob);
    // Removes a running wheel animation, which would otherwise step a
    // deleted bar.
    ~UIScrollbar() override;

    // ---- Element overrides ----
    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* dragged) override;
    void MouseWheel(PPoint point, float value, int modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override;
    void CalculatePreferredSize() override;
    // Stops a running scroll animation (the caller holds the view lock).
    void DetachedFromWindow() override;

    // ---- Settings ----
    // Only stored for callers; null pointers are skipped.
    void SetStep(float first, float second, float third);
    void GetStep(float* first, float* second, float* third) const;
    // Microseconds. The third is the first pause of track paging, the second
    // every later one; the first is only stored.
    void SetPause(unsigned first, unsigned second, unsigned third);
    void GetPause(unsigned* first, unsigned* second, unsigned* third) const;
    void SetTarget(UIElement* target) { m_target = target; }
    UIElement* Target() const { return m_target; }
    // An element whose horizontal data position follows the target's.
    void SetTarget2(UIElement* target) { m_target2 = target; }
    UIElement* Target2() const { return m_target2; }
    int Behaviour() const { return m_behaviour; }
    void SetBehaviour(int behaviour) { m_behaviour = behaviour; }
    int Orientation() const { return m_orientation; }
    bool IsVertical() const { return m_orientation != 0; }
    // Set by scroll groups only.
    void SetFrameMode(bool frameMode) { m_frameMode = frameMode; }
    bool IsFrameMode() const { return m_frameMode; }
    float MinimumZoomKnob() const { return m_minimumZoomKnob; }

    // 1 while auto-hidden and collapsed, else the width. Scroll groups lay
    // out with this value.
    float ScrollbarWidth() const;
    // Repaints the bar's frame when it is in a window.
    void SetScrollbarWidth(float width);
    float Width() const { return m_width; }

    // ---- Geometry ----
    // Whether all content is visible (a content of extent 0 counts as such).
    bool ShouldBeHidden();
    // Both in 0..1: the knob's relative position and its share of the track.
    void CalculateKnobPosAndSize(float& position, float& size);
    // From the bar's frame and the arrow boxes of the last drawing.
    PRect CalculateKnobFrame();
    // One frame of the wheel animation (animation thread): false when the
    // scroll ended.
    bool DoAnimation();

    // ---- Mouse (UIScrollbarMouse.cpp) ----
    // Wheel steps every 50 ms while an arrow is held; direction -1 for the
    // first arrow, +1 for the second.
    void HandleArrowHold(float direction, int modifiers);
    // Saves and restores the target's data rectangle and position around a
    // zoom to fit.
    void StoreDataState();
    void RestoreLastDataState();

    // ---- State of the last drawing and the mouse, for owners and tests ----
    PRect FirstArrowBox() const { return m_firstArrowBox; }
    PRect SecondArrowBox() const { return m_secondArrowBox; }
    PRect KnobRect() const { return m_knob; }
    PRect BarRect() const { return m_bar; }
    bool IsCollapsed() const { return m_collapsed; }
    bool IsKnobHovered() const { return m_knobHovered; }
    bool IsKnobDragged() const { return m_knobDragged; }
    bool IsFirstArrowPressed() const { return m_firstArrowPressed; }
    bool IsSecondArrowPressed() const { return m_secondArrowPressed; }
    PRect StoredDataRectangle() const { return m_storedDataRect; }
    PPoint StoredDataPosition() const { return m_storedDataPosition; }
    SmoothScrollState& SmoothScroll() { return m_smoothScroll; }

    // ---- Theme values ----
    // A colour token resolved through the colour manager (as it is without
    // one).
    static uint32_t ThemeColour(uint32_t token);
    // A number of the theme; fallback without a colour manager.
    static uint32_t ThemeNumber(uint32_t token, uint32_t fallback);
    // "Scrollbar width": 0 gives floor(1.2 units), 1 and above 60 give 16.
    static float WidthForThemeNumber(uint32_t n);
    // The alpha of the bevel edges: 25 x strength, at most 255.
    static uint32_t BevelAlpha(uint32_t strength);

    // The zoom hook and its user pointer: the owner sets them directly.
    UIScrollbarZoomHook zoomHook = nullptr;
    void* zoomHookUser = nullptr;

private:
    // The window's view-hierarchy lock for one scope; nothing without a
    // window or while the lock is reserved to another thread.
    class ViewLock
    {
    public:
        explicit ViewLock(UIWindowBase* window);
        ~ViewLock();
        ViewLock(const ViewLock&) = delete;
        ViewLock& operator=(const ViewLock&) = delete;

    private:
        UIWindowBase* m_window = nullptr;
    };

    // Extents along the bar's axis.
    float Along(PPoint p) const { return IsVertical() ? p.y : p.x; }
    float Start(const PRect& r) const { return IsVertical() ? r.top : r.left; }
    float End(const PRect& r) const { return IsVertical() ? r.bottom : r.right; }
    float Extent(const PRect& r) const { return IsVertical() ? r.Height() : r.Width(); }
    void SetAlong(PPoint& p, float v) const
    {
        if (IsVertical())
            p.y = v;
        else
            p.x = v;
    }
    // An arrow box's extent; 0 before the first drawing.
    float BoxExtent(const PRect& box) const;
    // Sets the target's position (reverse in frame mode), lets the second
    // target follow; with invalidate the bar and the target are marked dirty.
    void MoveTarget(PPoint position, bool invalidate);
    void FollowWithTarget2(PPoint position);
    // The zone of the knob a point lies in: 1 the end zone, -1 the start
    // zone, 0 neither (zoom bars only).
    int ZoomZone(PPoint point) const;
    void ZoomDrag(int zone, PPoint down, int buttons);
    void KnobDrag(PPoint down, int buttons);
    void JumpToEnd(bool toStart);
    void RepaintBarAndTarget();

    UIElement* m_target = nullptr;
    UIElement* m_target2 = nullptr;
    int32_t m_orientation = 0;
    float m_width = 14.0f;
    float m_steps[3] = {0.1f, 0.1f, 0.0f};
    float m_minimumZoomKnob = 16.0f;
    uint32_t m_pauses[3] = {50000, 100000, 200000};
    bool m_busy = false;
    int32_t m_behaviour = kJumpOnDoubleClick;
    PRect m_firstArrowBox;
    PRect m_secondArrowBox;
    PRect m_knob;
    PRect m_bar;
    bool m_firstArrowPressed = false;
    bool m_secondArrowPressed = false;
    bool m_frameMode = false;
    bool m_knobFrozen = false;
    bool m_knobHovered = false;
    bool m_knobDragged = false;
    bool m_collapsed = false;
    PRect m_storedDataRect{0.0f, 0.0f, -1.0f, -1.0f};
    PPoint m_storedDataPosition;
    SmoothScrollState m_smoothScroll;
};
