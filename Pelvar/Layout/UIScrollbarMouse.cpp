// UIScrollbar: the mouse on the bar. Arrow presses and holds (wheel steps),
// double clicks on the arrows, knob drags, paging in the track, the zoom
// handles of zoom bars, hover and cursor feedback, and the data state saved
// around a zoom to fit. The tracking loops run inside MouseDown on the
// thread that delivers the window's events and pump its events meanwhile.
#include "UIScrollbar.h"

#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr CursorShape kCursorArrow = 0;
constexpr CursorShape kCursorResizeLeftRight = 1;
constexpr CursorShape kCursorResizeUpDown = 2;
// A fine drag with the secondary button moves a tenth as far.
constexpr float kFineFactor = 0.1f;

// Clears the busy flag on every path out of MouseDown.
class BusyScope
{
public:
    // The flag belongs to the bar and is held by reference, so the bar must outlive this scope.
    // Create it only after testing the flag, because the constructor sets it unconditionally.
    explicit BusyScope(bool& busy) : m_busy(busy) { m_busy = true; }
    ~BusyScope() { m_busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_busy;
};

// Scales the pointer's distance from the press point, so a fine drag starts without a jump. With
// the press at 100 and the pointer at 150, the result is 105. The test is for exactly 2, so any
// other combination of button bits drags at full speed.
PPoint FineAdjusted(PPoint p, PPoint down, int buttons)
{
    if (buttons != 2)
        return p;
    return PPoint(down.x + (p.x - down.x) * kFineFactor, down.y + (p.y - down.y) * kFineFactor);
}

} // namespace

// Each zone is as deep as the bar is wide. With width 14 and a knob from 100 to 150, the start
// zone is 100 to 114 and the end zone 136 to 150. On a knob from 100 to 120 the end zone takes 106
// to 120 and leaves 100 to 106 to the start.
int UIScrollbar::ZoomZone(PPoint point) const
{
    if (!(m_behaviour & kZoomBar) || !m_knob.Contains(point))
        return 0;
    const float along = Along(point);
    const float start = Start(m_knob);
    const float end = End(m_knob);
    // The end zone first: on a short knob the two overlap.
    if (along >= std::max(start, end - m_width) && along < end)
        return 1;
    if (along >= start && along < std::min(end, start + m_width))
        return -1;
    return 0;
}

void UIScrollbar::RepaintBarAndTarget()
{
    if (!m_window)
        return;
    m_window->Invalidate(m_frame, 1, nullptr);
    if (m_target)
        m_window->Invalidate(m_target->Frame(), 1, nullptr);
}

void UIScrollbar::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    // The tracking loops below pump events, so another press can arrive while one is still being
    // handled; it is dropped here. The helpers called from here use m_target without testing it
    // and rely on this check.
    if (m_busy || !m_target)
        return;
    BusyScope busy(m_busy);

    // The target may have scrolled since the knob was last computed, and all the hit tests below
    // read m_knob.
    m_knob = CalculateKnobFrame();

    // The zoom zones lie inside the knob, so they must be tested before the plain knob hit further
    // down, which would otherwise take the press as a scroll drag.
    if (const int zone = ZoomZone(point))
    {
        ZoomDrag(zone, point, buttons);
        return;
    }
    if (m_firstArrowBox.Contains(point) || m_secondArrowBox.Contains(point))
    {
        const bool first = m_firstArrowBox.Contains(point);
        if (clicks == 2 && (m_behaviour & kJumpOnDoubleClick))
        {
            JumpToEnd(first);
            return;
        }
        // A reference to the member, so the flag stays set for as long as HandleArrowHold tracks
        // the button and is cleared on the same arrow afterwards.
        bool& pressed = first ? m_firstArrowPressed : m_secondArrowPressed;
        pressed = true;
        Invalidate(false);
        HandleArrowHold(first ? -1.0f : 1.0f, modifiers);
        pressed = false;
        Invalidate(false);
        return;
    }
    if (m_knob.Contains(point))
    {
        m_knobDragged = true;
        Invalidate(false);
        // A double click toggles between zoom to fit and the stored zoom. Position 0 with size 1
        // means everything is visible already, and the validity test keeps a bar that has not
        // stored a state yet from restoring one.
        if (clicks > 1 && zoomHook)
        {
            float position, size;
            CalculateKnobPosAndSize(position, size);
            if (position == 0.0f && size == 1.0f && m_storedDataRect.IsValid())
            {
                // Back to the zoom before the zoom to fit.
                RestoreLastDataState();
                const float extent = Extent(m_storedDataRect);
                // The hook expects a fraction, not a data position: a stored position of 250 in an
                // extent of 1000 gives 0.25. An extent of 0 gives 0 instead of a division by zero.
                const float relative = extent > 0.0f ? Along(m_storedDataPosition) / extent : 0.0f;
                zoomHook(extent, relative, zoomHookUser, UI_SCROLLBAR_ADJUST_FIT);
            }
            else
            {
                // Must come before the hook, which lets the owner replace the data rectangle that
                // is being saved.
                StoreDataState();
                const PRect all = m_frameMode ? m_target->Frame() : m_target->GetDataFrame();
                zoomHook(Extent(all), 0.0f, zoomHookUser, UI_SCROLLBAR_ADJUST_FIT);
            }
            m_knobDragged = false;
            return;
        }
        KnobDrag(point, buttons);
        m_knobDragged = false;
        Invalidate(false);
        return;
    }
    if (!m_bar.Contains(point) || !m_window)
        return;

    // Paging: at once, after the third pause, then every second pause.
    bool firstCall = true;
    // firstCall is captured by reference, which works because the tracking ends before MouseDown
    // returns. The lambda's return value is the wait in microseconds until its next call: with the
    // default pauses 200 ms once, then 100 ms.
    m_window->TrackMouseButton(
        [this, buttons, &firstCall](PPoint pointer) -> int
        {
            m_knob = CalculateKnobFrame();
            const PRect data = m_target->DataRectangle();
            const float extent = Extent(m_target->GetDataFrame());
            PPoint p = m_target->DataPosition();
            float along = Along(p);
            // Once the knob has come under the pointer the position stays put, so paging halts
            // there although the button is still held.
            if (!m_knob.Contains(pointer))
            {
                // The secondary button moves half a page at a time.
                const float page = buttons == 2 ? extent * 0.5f : extent;
                if (IsVertical())
                    along += pointer.y >= m_knob.top ? page : -page;
                else
                    along += pointer.x < m_knob.left ? -page : page;
            }
            if (m_frameMode)
                along = std::max(std::min(along, extent - Extent(data)), 0.0f);
            else
                along = std::min(std::max(along, Start(data)), End(data) - extent);
            SetAlong(p, along);
            MoveTarget(p, true);
            RepaintBarAndTarget();
            const int pause = int(firstCall ? m_pauses[2] : m_pauses[1]);
            firstCall = false;
            return pause;
        });
}

// The far end is the last position that still fills the view: data from 0 to 1000 with a view of
// 200 gives 800. Content shorter than the view gives the start, since the maximum is taken last.
void UIScrollbar::JumpToEnd(bool toStart)
{
    const PRect data = m_target->DataRectangle();
    const float extent = Extent(m_target->GetDataFrame());
    PPoint p = m_target->DataPosition();
    float goal;
    if (toStart)
        goal = m_frameMode ? 0.0f : Start(data);
    else if (m_frameMode)
        goal = std::max(0.0f, extent - Extent(data));
    else
        goal = std::max(Start(data), End(data) - extent);
    // Already there: nothing moves and nothing is repainted.
    if (m_frameMode && toStart ? !(Along(p) > 0.0f) : Along(p) == goal)
        return;
    SetAlong(p, goal);
    MoveTarget(p, true);
    if (m_window)
        m_window->UpdateIfNeeded();
}

void UIScrollbar::HandleArrowHold(float direction, int modifiers)
{
    // The wheel's sign runs opposite to the arrow's direction, hence the negation. Going through
    // MouseWheel makes a held arrow scroll exactly as the wheel does.
    MouseWheel(PPoint(0, 0), -direction, modifiers);
    if (!m_window)
        return;
    // The first step comes at once and falls within the wheel's 12 ms, so
    // it has no effect; then one wheel step every 50 ms.
    m_window->TrackMouseButton(
        [this, direction, modifiers](PPoint) -> int
        {
            MouseWheel(PPoint(0, 0), -direction, modifiers);
            return 50000;
        });
}

void UIScrollbar::KnobDrag(PPoint down, int buttons)
{
    const float firstBox = BoxExtent(m_firstArrowBox);
    const float secondBox = BoxExtent(m_secondArrowBox);
    // The distance the knob can travel. Below half a unit there is nothing to drag, and the
    // position formula would divide by almost nothing.
    float free = Extent(m_frame) - firstBox - secondBox - Extent(m_knob);
    if (free < 0.5f || !m_window)
        return;
    // Where on the knob it was gripped; subtracting this later keeps the knob from jumping its
    // start to the pointer.
    const float grab = Along(down) - Start(m_knob);
    m_window->TrackMouse(
        [this, down, buttons, grab, firstBox, secondBox](PPoint pointer)
        {
            // A wheel scroll may still coast on the animation thread, which
            // moves the target under the view lock.
            ViewLock lock(m_window);
            const PPoint p = FineAdjusted(pointer, down, buttons);
            // Knob and free track are computed afresh on every move, because the content's size
            // may change during the drag.
            m_knob = CalculateKnobFrame();
            const float free = Extent(m_frame) - firstBox - secondBox - Extent(m_knob);
            if (!(free > 0.0f))
                return;
            // The share of the free track before the knob. With the frame at 0, a box of 14, a
            // grip of 5, 200 free and the pointer at 119, f is 0.5; data from 0 to 1000 in a view
            // of 200 then goes to 400. f may leave 0 to 1, and the clamps below catch that.
            const float f = (Along(p) - grab - (Start(m_frame) + firstBox)) / free;
            const PRect data = m_target->DataRectangle();
            const float extent = Extent(m_target->GetDataFrame());
            PPoint position = m_target->DataPosition();
            float along;
            if (m_frameMode)
            {
                along = f * (extent - Extent(data));
                along = std::max(std::min(along, extent - Extent(data)), 0.0f);
            }
            else
            {
                along = f * (Extent(data) - extent) + Start(data);
                along = std::max(std::min(along, End(data) - extent), Start(data));
            }
            // Keeps a NaN or infinite position from reaching the target.
            if (!std::isfinite(along))
                return;
            SetAlong(position, along);
            // Nothing is repainted while the pointer moves only across the bar or beyond an end
            // already reached.
            if (position == m_target->DataPosition())
                return;
            // Disabling and enabling must stay paired, so no return may be put between them.
            m_window->DisableUpdatesNoInvalidate();
            MoveTarget(position, true);
            m_window->EnableUpdatesNoInvalidate();
            if (m_behaviour & kRepaintWindowWhileDragging)
                m_window->Invalidate(m_window->Bounds(), 1, nullptr);
            else
                RepaintBarAndTarget();
        },
        true, false);
}

void UIScrollbar::ZoomDrag(int zone, PPoint down, int buttons)
{
    if (!m_window)
        return;
    // Set for exactly as long as the tracking runs, during which the lambda writes the knob's
    // edges itself instead of taking them from CalculateKnobFrame.
    m_knobFrozen = true;
    // The edges at the time of the press. Each move is measured from these and not from the
    // changing knob, so clamped moves do not add up to an offset.
    const float knobStart = Start(m_knob);
    const float knobEnd = End(m_knob);
    m_window->TrackMouse(
        [this, zone, down, buttons, knobStart, knobEnd](PPoint pointer)
        {
            ViewLock lock(m_window);
            const PPoint p = FineAdjusted(pointer, down, buttons);
            if (zone > 0)
            {
                float end = Along(p) + knobEnd - Along(down);
                // The minimum is applied first and the arrow box last, so the box wins. With the
                // knob starting at 100 and a minimum of 16, a drag to 105 gives 116, but a second
                // box starting at 110 cuts it to 110.
                if (end - Start(m_knob) < m_minimumZoomKnob)
                    end = Start(m_knob) + m_minimumZoomKnob;
                if (m_secondArrowBox.IsValid())
                    end = std::min(end, Start(m_secondArrowBox));
                if (IsVertical())
                    m_knob.bottom = end;
                else
                    m_knob.right = end;
            }
            else
            {
                float start = Along(p) + knobStart - Along(down);
                // The mirror case: the end stays fixed, and the first arrow box again overrides
                // the minimum length.
                if (End(m_knob) - start < m_minimumZoomKnob)
                    start = End(m_knob) - m_minimumZoomKnob;
                if (m_firstArrowBox.IsValid())
                    start = std::max(start, End(m_firstArrowBox));
                if (IsVertical())
                    m_knob.top = start;
                else
                    m_knob.left = start;
            }
            const float firstBox = BoxExtent(m_firstArrowBox);
            const float track = Extent(m_frame) - firstBox - BoxExtent(m_secondArrowBox);
            const float length = Extent(m_knob);
            const float shown =
                m_frameMode ? Extent(m_target->Frame()) : Extent(m_target->VisibleDataRectangle());
            // A bar without track (or a knob of no length) cannot zoom.
            if (zoomHook && track > 0.0f && length > 0.0f)
            {
                // The knob's share of the track equals the visible share of the content. With 200
                // shown, a track of 400 and a knob of 100, the extent is 800, rounded to the
                // nearest whole number.
                const float extent = std::floor(shown / (length / track) + 0.5f);
                const float relative = (Start(m_knob) - (Start(m_frame) + firstBox)) / track;
                // The bar does not rescale or move the target here; that is left to the hook.
                // Without one, only the knob changes.
                zoomHook(extent, relative, zoomHookUser,
                         zone > 0 ? UI_SCROLLBAR_ADJUST_END : UI_SCROLLBAR_ADJUST_START);
            }
            RepaintBarAndTarget();
        },
        true, false);
    m_knobFrozen = false;
}

void UIScrollbar::MouseMoved(PPoint point, UITransitMode, PMessage* dragged)
{
    // The cursor is left alone while something is being dragged over the bar, and bars without the
    // zoom flag do not set it here.
    if (!dragged && (m_behaviour & kZoomBar))
    {
        const CursorShape resize = IsVertical() ? kCursorResizeUpDown : kCursorResizeLeftRight;
        UICursor::SetTo(ZoomZone(point) != 0 ? resize : kCursorArrow, m_window);
    }
    const bool hovered = m_knob.Contains(point);
    // Repaints only when the pointer enters or leaves the knob, not on every move.
    if (hovered != m_knobHovered)
    {
        m_knobHovered = hovered;
        Invalidate(false);
    }
}

// There is one slot, so each call overwrites the state saved before. Restoring does not clear it.
void UIScrollbar::StoreDataState()
{
    if (!m_target)
        return;
    m_storedDataRect = m_target->DataRectangle();
    m_storedDataPosition = m_target->DataPosition();
}

// Does not check that a state was ever stored; MouseDown tests the rectangle first. The rectangle
// is set before the position, so that the position applies to the content it was saved with.
void UIScrollbar::RestoreLastDataState()
{
    if (!m_target)
        return;
    if (m_frameMode)
    {
        m_target->SetDataRectangleReverse(m_storedDataRect, 1, 1);
        m_target->SetDataPositionReverse(m_storedDataPosition, true);
    }
    else
    {
        m_target->SetDataRectangle(m_storedDataRect, 1, 1, true);
        m_target->SetDataPosition(m_storedDataPosition, true);
    }
}
