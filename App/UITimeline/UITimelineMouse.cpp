// The ruler's mouse gestures: the time pointer, the zooms, scrolling and the
// loop range. Loops run on the window's thread inside the window's tracking.
#include "UITimeline.h"

#include "PModifiers.h"
#include "PSystemTime.h"
#include "PhraseEditorElement2.h"
#include "TickSnapping.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr int kArrow = 0, kResize = 1, kResize3 = 3, kPencil = 4, kHand = 6;

// (int)(numerator / W), kept inside the int range for tiny widths.
int TicksFor(double numerator, float beatWidth)
{
    // Written as a negated test so that a NaN width lands here as well as zero and negative ones.
    // INT_MAX makes practically every distance count as close to the mark.
    if (!(beatWidth > 0.0f))
        return INT_MAX;
    // The clamp is done in double, before the cast, because converting an out-of-range floating
    // value to int is undefined.
    return int(std::clamp(numerator / beatWidth, double(INT_MIN), double(INT_MAX)));
}

// Joins the frames of the elements given and invalidates them in one call, through the first
// window found. Null elements are skipped, so callers can pass parents that may not exist.
void Repaint(UIElement* a, UIElement* b, UIElement* c, UIElement* d)
{
    UIElement* all[4] = {a, b, c, d};
    // Starts invalid so that the first frame replaces it; a valid start rectangle would pull the
    // origin into every repaint.
    PRect r(0, 0, -1, -1);
    UIWindowBase* w = nullptr;
    for (UIElement* e : all)
        if (e != nullptr)
        {
            r = r.IsValid() ? (r | e->Frame()) : e->Frame();
            if (w == nullptr)
                w = e->Window();
        }
    if (w != nullptr && r.IsValid())
        w->Invalidate(r, 0, nullptr);
}
} // namespace

// The upper half right of the zero offset is the zoom zone. A press elsewhere, or any press under
// flag 0x2, goes to the time pointer.
void UITimeline::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    UIElement* container = Container();
    const bool zoomZone =
        Frame().UpperHalf().Contains(point) && point.x > container->Frame().left + zero_offset;
    if (!zoomZone || (flags & 0x2))
    {
        DragTimePointer(point);
        return;
    }
    // Range editing needs flag 0x4, button 1 and modifier 0x2, and wins over the click count.
    // After that a double click zooms out fully. A single click with another button zooms by
    // dragging under 0x4, but zooms out fully without it.
    if ((flags & 0x4) && buttons == 1 && (modifiers & 0x2))
        MouseDown_RangeEdit(point, modifiers);
    else if ((flags & 0x4) ? clicks < 2 : (buttons == 1 && clicks < 2))
        ZoomAndDrag(point);
    else
        ZoomOutAll();
}

void UITimeline::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    (void)transit;
    UIWindowBase* w = AnyWindow();
    const bool zoomZone =
        Frame().UpperHalf().Contains(point) && point.x > Container()->Frame().left + zero_offset;
    if (zoomZone && (flags & 0x4) && (p_modifiers() & 0x2))
    {
        int shape = kPencil;
        if (message == nullptr && range_active != nullptr && *range_active &&
            range_start != nullptr && range_end != nullptr && *range_start < *range_end)
        {
            // The markers are tested before the inside, with the same 8 points that
            // MouseDown_RangeEdit grabs by. For markers at x = 100 and 200, 107 shows resize, 150
            // the hand and 230 the pencil; a range 10 points wide never shows the hand.
            const float xs = BeatToX(*range_start), xe = BeatToX(*range_end);
            if (std::fabs(point.x - xs) <= 8.0f || std::fabs(point.x - xe) <= 8.0f)
                shape = kResize;
            else if (point.x > xs && point.x < xe)
                shape = kHand;
        }
        UICursor::SetTo(shape, w);
        return;
    }
    if (message != nullptr)
        return;
    UICursor::SetTo(zoomZone ? kResize3 : kArrow, w);
}

// Only the sign of delta counts: each call glides 128 points, less at the ends of the content. The
// call blocks while it animates, 25 steps of 10 ms or about a quarter of a second.
void UITimeline::MouseWheel(PPoint point, float delta, int modifiers)
{
    (void)point, (void)modifiers;
    UIElement* container = Container();
    const float x0 = container->DataPosition().x;
    // Content narrower than the frame gives a limit of 0, which also keeps the clamp's bounds in
    // order.
    const float limit =
        std::max(0.0f, container->DataRectangle().Width() - container->Frame().Width());
    const float target = std::clamp(delta >= 0 ? x0 + 128.0f : x0 - 128.0f, 0.0f, limit);
    float d = target - x0;
    UIElement* editorParent = m_editor != nullptr ? m_editor->Parent() : nullptr;
    UIElement* grand = editorParent != nullptr ? editorParent->Parent() : nullptr;
    UIWindowBase* w = AnyWindow();
    // d is the distance still to go and shrinks by a fifth per step, so the glide slows down. From
    // 0 to 128 the positions run 0, 26, 47 and so on. The vertical position is read afresh each
    // time, so it isn't reset to an old value.
    for (int i = 0; i < 25; i++)
    {
        const float y = container->DataPosition().y;
        container->SetDataPosition(PPoint(target - std::floor(d), y), true);
        Repaint(this, m_editor, editorParent, grand);
        if (w != nullptr)
            w->PlatformSnoozeUntil(w->PlatformTime() + 10000);
        else
            p_snooze(10000);
        d *= 0.8f;
    }
    // floor takes a small negative rest to -1, so a glide to the left ends its loop one point
    // short. This last step lands on the target, in whole points.
    container->SetDataPosition(PPoint(std::floor(target), container->DataPosition().y), true);
    Repaint(this, m_editor, editorParent, grand);
}

// Scrolls by half the distance the pointer is past a 32 point margin, so going further out scrolls
// faster: 40 points past gives 20. Drag loops must call it before XToBeat, since scrolling changes
// the tick under the pointer.
void UITimeline::AutoScroll(float x)
{
    UIElement* container = Container();
    const PRect f = container->Frame();
    const float z = TimelineZeroOffset();
    const PPoint dp = container->DataPosition();
    if (x < f.left + z + 32)
        container->SetDataPosition(PPoint(dp.x - std::floor((f.left + z + 32 - x) * 0.5f), dp.y),
                                   true);
    else if (x > f.right - 32)
        container->SetDataPosition(PPoint(dp.x + std::floor((x - (f.right - 32)) * 0.5f), dp.y),
                                   true);
}

void UITimeline::DragTimePointer(PPoint point)
{
    if (m_editor == nullptr)
        return;
    UIWindowBase* w = AnyWindow();
    const int a = XToBeat(point.x);
    // 3072 / W ticks are 12 points at any zoom. With W = 64 that is 48 ticks, and 48 * 64 / 256 =
    // 12.
    const int catchTicks = TicksFor(3072.0, m_editor->one_beat_width);
    if (std::llabs((long long)a - m_timePosition) < catchTicks)
    {
        // A grabbed pointer moves unsnapped, unlike the jump below. Following is switched off
        // during the drag so that it doesn't compete with AutoScroll for the scroll position.
        SetTimePosition(a, true, false);
        follow_pointer = false;
        m_editor->InitializeNotePreview();
        // Read back after SetTimePosition, which may have limited the value, so the first preview
        // span starts where the pointer really is.
        int previous = m_timePosition;
        if (w != nullptr)
            w->TrackMouse(
                [&](PPoint p)
                {
                    AutoScroll(p.x);
                    // The inner max keeps the clamp's bounds valid if view_end lies before
                    // view_start.
                    const int l = std::clamp(XToBeat(p.x), m_editor->view_start,
                                             std::max(m_editor->view_start, m_editor->view_end));
                    SetTimePosition(l, true, false);
                    // Passing the whole span since the last callback leaves no gap between spans
                    // when the mouse moves fast.
                    m_editor->PreviewNotesBetween(previous, l);
                    UIElement* parent = m_editor->Parent();
                    Repaint(this, m_editor, parent, parent != nullptr ? parent->Parent() : nullptr);
                    previous = l;
                },
                false, false);
        // Must come before following is restored, or the release itself could scroll the view.
        SetTimePosition(m_timePosition, false, false);
        follow_pointer = true;
        return;
    }
    SetTimePosition(Snap(a, PhraseEditorElement2::app_pe_snap), true, false);
    if (w == nullptr)
        return;
    // Click and hold: 150 still polls of 10 ms start the horizontal zoom.
    unsigned buttons = 0;
    // The reference is read here, not taken from point, so movement between the press and this
    // moment doesn't cancel the hold. Any later movement or a release does.
    const PPoint start = w->GetMouse(&buttons);
    for (int still = 0; buttons != 0; still++)
    {
        if (still >= 150)
        {
            ZoomHorizontally(point);
            return;
        }
        w->PlatformSnoozeUntil(w->PlatformTime() + 10000);
        const PPoint now = w->GetMouse(&buttons);
        if (now.x != start.x || now.y != start.y)
            return;
    }
}

// Vertical movement zooms and horizontal movement scrolls, in one drag. Both are worked out from
// the press point and the starting width, not step by step, so no rounding error builds up and
// moving back undoes the zoom.
void UITimeline::ZoomAndDrag(PPoint point)
{
    if (m_editor == nullptr)
        return;
    UIWindowBase* w = AnyWindow();
    UIElement* container = Container();
    UICursor::SetTo(kResize3, w);
    const float w0 = m_editor->one_beat_width;
    const int d = int(point.x - container->Frame().left - TimelineZeroOffset());
    // The tick under the press, which the zoom holds in place. With w0 = 64, d = 100 and a scroll
    // of 220 it is 320 * 256 / 64 = 1280.
    const int anchor = int(double(int((d + container->DataPosition().x) * 256.0f)) / w0);
    float lastDx = 0.0f, lastDy = 0.0f;
    bool first = true;
    const auto step = [&](PPoint p)
    {
        const float dx = p.x - point.x, dy = p.y - point.y;
        // The first call must run although its offsets may equal the initial zeros; later calls at
        // an unchanged place are skipped.
        if (!first && dx == lastDx && dy == lastDy)
            return;
        first = false;
        // Half a percent per point: 100 points down gives 150% of w0. The editor's maximum is
        // applied last, so it wins over the minimum of 16.
        float nw = std::max(16.0f, (dy * 0.5f + 100.0f) * w0 * 0.01f);
        nw = std::min(nw, float(m_editor->max_one_beat_width));
        if (w != nullptr)
        {
            // Scroll and width have to change together. With updates off and the hierarchy locked,
            // nothing is drawn with one new and the other old.
            w->EnableUpdates2(false, false);
            w->LockViewHierarchy();
        }
        // Puts the anchor back d points from time zero, then shifts by the drag. For anchor 1280
        // and nw = 96 that is 480 - 100 = 380 when dx is 0.
        const float x =
            std::max(0.0f, float(std::floor(anchor * double(nw) / 256.0 + 0.5)) - float(d) - dx);
        container->SetDataPosition(PPoint(x, container->DataPosition().y), true);
        m_editor->SetOneBeatWidth2(nw);
        if (w != nullptr)
        {
            w->UnlockViewHierarchy();
            w->EnableUpdates2(true, true);
        }
        lastDx = dx, lastDy = dy;
    };
    if (w != nullptr)
        w->TrackMouse(step, false, false);
    UICursor::SetTo(kArrow, w);
}

// Horizontal movement alone sets the width, one percent of w0 per point, around the tick under the
// press. 50 points right gives 150%; 100 points left gives 0, which is raised to 16.
void UITimeline::ZoomHorizontally(PPoint point)
{
    if (m_editor == nullptr)
        return;
    UIWindowBase* w = AnyWindow();
    UIElement* container = Container();
    UICursor::SetTo(kResize, w);
    const float w0 = m_editor->one_beat_width;
    const int h = int(point.x - container->Frame().left - TimelineZeroOffset());
    const int anchor = int(double(int((h + container->DataPosition().x) * 256.0f)) / w0);
    float lastDx = 0.0f;
    if (w != nullptr)
        w->TrackMouse(
            [&](PPoint p)
            {
                const float dx = p.x - point.x;
                if (dx == lastDx)
                    return;
                float nw = (dx + 100.0f) * w0 / 100.0f;
                nw = std::min(std::max(nw, 16.0f), float(m_editor->max_one_beat_width));
                // Once the width has reached a limit, dragging further neither scrolls nor
                // repaints.
                if (nw != m_editor->one_beat_width)
                {
                    const float x = std::max(
                        0.0f, float(std::floor(anchor * double(nw) / 256.0 + 0.5)) - float(h));
                    container->SetDataPosition(PPoint(x, container->DataPosition().y), true);
                    m_editor->SetOneBeatWidth2(nw);
                    Repaint(this, m_editor->Parent(), nullptr, nullptr);
                }
                lastDx = dx;
            },
            false, false);
    UICursor::Restore(w);
}

void UITimeline::DragHorizontally(PPoint point)
{
    UIWindowBase* w = AnyWindow();
    UIElement* container = Container();
    UICursor::SetTo(kResize, w);
    // Kept as a float across callbacks because the container gets whole points only. One point off
    // the press adds 0.25 a time, which would be lost if p were read back from the container.
    float p = container->DataPosition().x;
    const float limit = container->DataRectangle().Width() - container->Frame().Width();
    UIElement* parent = m_editor != nullptr ? m_editor->Parent() : nullptr;
    UIElement* grand = parent != nullptr ? parent->Parent() : nullptr;
    if (w != nullptr)
        w->TrackMouse(
            [&](PPoint at)
            {
                // The distance from the press sets a speed, not a position: 40 points to the right
                // add 10 points of scroll per callback.
                const float d = (at.x - point.x) * 0.25f;
                if (d == 0.0f)
                    return;
                p = std::min(std::max(0.0f, p + d), std::max(0.0f, limit));
                container->SetDataPosition(PPoint(std::floor(p), container->DataPosition().y),
                                           true);
                Repaint(this, m_editor, parent, grand);
            },
            false, false);
    Repaint(this, m_editor, parent, grand);
    UICursor::Restore(w);
}

// Edits the owner's range in place through its pointers, reporting through range_callback as it
// goes. Without an editor or one of the three range pointers it does nothing; range_snap is
// optional and counts as 0.
void UITimeline::MouseDown_RangeEdit(PPoint point, int modifiers)
{
    if (m_editor == nullptr || range_active == nullptr || range_start == nullptr ||
        range_end == nullptr)
        return;
    UIWindowBase* w = AnyWindow();
    const int snap = range_snap != nullptr ? *range_snap : 0;
    const int c = Snap(XToBeat(point.x), snap);
    // The ends as they were at the press. kMovingRange measures from them, so they must not follow
    // the live values.
    const int g = *range_start, e = *range_end;
    // 8 points in ticks at any zoom: with W = 64, 32 ticks.
    const int m = TicksFor(2048.0, m_editor->one_beat_width);
    enum Mode
    {
        kCreating,
        kMovingStart,
        kMovingEnd,
        kMovingRange
    } mode = kCreating;
    bool cursorChanged = false;
    // Starts an empty range at the press; the first movement decides which end is being dragged.
    const auto create = [&]
    {
        *range_start = *range_end = c;
        *range_active = true;
        UICursor::SetTo(kPencil, w);
        cursorChanged = true;
        mode = kCreating;
    };
    const auto near = [&](int a, int b) { return std::llabs((long long)a - b) < m; };
    // An empty or inactive range is replaced by a new one. Otherwise the start is tested before
    // the end, so in a range short enough for both to be near, the start is grabbed.
    if (g == e || (g < e && !*range_active))
        create();
    else if (g > e)
    {
        if (!*range_active)
            create();
    }
    else if (near(c, g))
    {
        *range_start = c;
        mode = kMovingStart;
        UICursor::SetTo(kResize, w), cursorChanged = true;
    }
    else if (near(c, e))
    {
        *range_end = c;
        mode = kMovingEnd;
        UICursor::SetTo(kResize, w), cursorChanged = true;
    }
    else if ((long long)c > (long long)g + m && (long long)c < (long long)e - m)
    {
        mode = kMovingRange;
        UICursor::SetTo(kHand, w), cursorChanged = true;
    }
    else
    {
        // Modifier 0x1 stretches the range to the click instead of starting over. For 512..1024 a
        // click at 1536 gives 512..1536, and one at 256 gives 256..1024.
        if (modifiers & 0x1)
        {
            if (c < g)
                *range_start = c, mode = kMovingStart;
            else
                *range_end = c, mode = kMovingEnd;
            UICursor::SetTo(kResize, w), cursorChanged = true;
            if (range_callback)
                range_callback();
        }
        else
            create();
        Invalidate();
    }
    if (w != nullptr)
    {
        unsigned buttons = 0;
        float lastX = w->GetMouse(&buttons).x;
        bool scrolled = false;
        while (buttons != 0)
        {
            const PPoint at = w->GetMouse(&buttons);
            // The position read together with the release is dropped, so letting go doesn't move
            // the range.
            if (buttons == 0)
                break;
            // A still mouse near the edge must keep working while AutoScroll moves the content,
            // because the tick beneath it changes. scrolled turns false once the position stops
            // changing.
            if (at.x != lastX || scrolled)
            {
                const float before = Container()->DataPosition().x;
                AutoScroll(at.x);
                scrolled = Container()->DataPosition().x != before;
                lastX = at.x;
                const int mm = std::clamp(Snap(XToBeat(at.x), snap), m_editor->view_start,
                                          std::max(m_editor->view_start, m_editor->view_end));
                bool changed = true;
                switch (mode)
                {
                case kCreating:
                    *range_active = true;
                    if (mm < c)
                        *range_start = mm, mode = kMovingStart;
                    else if (mm > c)
                        *range_end = mm, mode = kMovingEnd;
                    else
                        changed = false;
                    break;
                // Dragging one end across the other hands the drag over to that other end, here
                // and in kMovingEnd, so start never passes end.
                case kMovingStart:
                    if (mm <= *range_end)
                        *range_start = mm;
                    else
                        *range_end = mm, *range_active = true, mode = kMovingEnd;
                    break;
                case kMovingEnd:
                    if (mm < *range_start)
                        *range_start = mm, mode = kMovingStart;
                    else
                        *range_end = mm, *range_active = true;
                    break;
                // Both offsets come from the press, so the length is kept. For 512..1024 grabbed
                // at 768, moving to 1000 gives 744..1256.
                case kMovingRange:
                    *range_start = mm + (g - c);
                    *range_end = mm + (e - c);
                    break;
                }
                if (changed)
                {
                    if (range_callback)
                        range_callback();
                    Invalidate();
                }
            }
            w->PlatformSnoozeUntil(w->PlatformTime() + 10000);
        }
    }
    // The closing steps cut the range at zero, so -256..256 ends as 0..256, and leave it active
    // only if it has a length. A plain click that starts a new range and never moves therefore
    // switches the range off.
    if (cursorChanged)
        UICursor::SetTo(kArrow, w);
    *range_start = std::max(0, *range_start);
    *range_end = std::max(0, *range_end);
    *range_active = *range_start < *range_end;
    // Runs even if nothing moved, because the steps above may have changed the values after the
    // last report.
    if (range_callback)
        range_callback();
}
