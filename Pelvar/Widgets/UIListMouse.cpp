// UIList: the mouse on the background (rubber band), hover and drop-target
// tracking, the insert line of drags, drops, moving rows, the wheel and the
// animated and automatic scrolling.
#include "UIList.h"

#include "LockOrder.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "UIDataRect.h"
#include "UIListItem.h"
#include "UIScrollbar.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace
{

// Takes the window's view-hierarchy lock for a scope when it can be had (not
// while reserved to another thread); the work then runs without it.
class ViewLock
{
public:
    // Keeps the window only when the lock was really taken, so the destructor releases exactly
    // what this object holds; a null window or a refused lock leaves m_window null and the scope
    // runs unlocked.
    explicit ViewLock(UIWindowBase* window)
    {
        if (window != nullptr && window->LockViewHierarchy())
            m_window = window;
    }
    ~ViewLock()
    {
        if (m_window != nullptr)
            m_window->UnlockViewHierarchy();
    }
    // A copy would release the same lock a second time.
    ViewLock(const ViewLock&) = delete;
    ViewLock& operator=(const ViewLock&) = delete;

private:
    UIWindowBase* m_window = nullptr;
};

// Every list that exists, so that row pointers from drag messages can be
// checked by address before anything reads through them. Nothing here is
// destroyed at exit (lists may outlive static destruction); the list array
// exists only while lists do, so a module unloaded after its last list
// leaves nothing behind.
struct LiveLists
{
    // Guards the pointer below as well as the array it points to. It is held through a whole
    // search, so a list cannot leave the registry while its rows are being read.
    std::mutex lock;
    std::vector<UIList*>* lists = nullptr;
};
// Fails the build where the mutex or a later member would need a destructor run at exit.
static_assert(std::is_trivially_destructible_v<LiveLists>);

LiveLists& Registry()
{
    // Built on first use, so a list created during static initialisation already finds it.
    static LiveLists registry;
    return registry;
}

// The band holds the press point in [0], [1] and the current point in [2], [3], in whatever
// direction the mouse went: 50, 80, 20, 30 becomes left 20, top 30, right 50, bottom 80.
PRect Normalized(const float band[4])
{
    return PRect(std::min(band[0], band[2]), std::min(band[1], band[3]), std::max(band[0], band[2]),
                 std::max(band[1], band[3]));
}

// Shared edges count: a band ending at y 100 meets extents that begin at 100. An invalid rectangle
// meets nothing.
bool Meets(PRect a, PRect b)
{
    return a.IsValid() && b.IsValid() && a.left <= b.right && b.left <= a.right &&
           a.top <= b.bottom && b.top <= a.bottom;
}

} // namespace

// Stores the address only and reads nothing through it. The first entry creates the array that the
// last one deletes.
UIList::LiveListEntry::LiveListEntry(UIList* owner) : list(owner)
{
    LiveLists& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.lists == nullptr)
        registry.lists = new std::vector<UIList*>;
    registry.lists->push_back(owner);
}

// Waits for a running search, which holds the same mutex. A list's rows must therefore stay intact
// until its entry is gone.
UIList::LiveListEntry::~LiveListEntry()
{
    LiveLists& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.lists == nullptr)
        return;
    auto it = std::find(registry.lists->begin(), registry.lists->end(), list);
    if (it != registry.lists->end())
        registry.lists->erase(it);
    if (registry.lists->empty())
    {
        delete registry.lists;
        registry.lists = nullptr;
    }
}

// Moves the candidates that are rows of live lists into live; each list's
// array is read once, whatever the number of candidates.
struct UIListLiveRows
{
    // owner (when given) receives the list of the last row found.
    static void Find(std::unordered_set<const void*>& candidates,
                     std::unordered_set<const void*>& live, UIList** owner = nullptr)
    {
        // The registry's mutex is taken first and window locks only by try afterwards. Waiting for
        // a window here could deadlock with a thread that holds that window's lock and is creating
        // or destroying a list.
        LiveLists& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.lock);
        if (registry.lists == nullptr)
            return;
        for (UIList* list : *registry.lists)
        {
            if (candidates.empty())
                return;
            // A list's rows change under its window's lock on that window's
            // thread: its array is read only while that lock is ours. A
            // list whose window is busy on another thread is not searched
            // (its rows are then not taken: a lost drop is better than
            // reading a row array while it changes). A list out of any
            // window belongs to the thread that builds it.
            UIWindowBase* window = list->m_window;
            // A lock this thread already holds is neither taken nor released here, so the caller's
            // hold is unchanged after the search.
            const bool held =
                window == nullptr || window->ViewHierarchyLocker().IsHeldByCurrentThread();
            if (!held)
            {
                if (!window->ViewHierarchyLocker().try_lock())
                    continue;
                // Told as a try: the release below then orders the last
                // holder's changes to the rows before this read.
                lock_order::TookByTry(&window->ViewHierarchyLocker());
            }
            // Addresses are compared, never followed.
            for (int i = 0; i < list->m_items.CountItems(); i++)
            {
                const void* row = list->m_items.ItemAt(i);
                // Erasing is both the test and the bookkeeping: a row leaves candidates when
                // found, which lets the search stop as soon as the set is empty.
                if (candidates.erase(row) != 0)
                {
                    live.insert(row);
                    if (owner != nullptr)
                        *owner = list;
                }
            }
            if (!held)
                window->UnlockViewHierarchy();
        }
    }
};

// Accepts any address, since it is only compared. False can also mean that the row's window was
// busy on another thread, so it does not prove that the row is gone. The owner is written only
// when the row is found.
bool UIList::IsLiveRow(const void* row, UIList** owner)
{
    if (row == nullptr)
        return false;
    std::unordered_set<const void*> candidates{row};
    std::unordered_set<const void*> live;
    UIListLiveRows::Find(candidates, live, owner);
    return !live.empty();
}

// ---- Mouse down on the background ----

void UIList::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    (void)clicks;
    m_lastMouseButtons = buttons;
    // RubberBandStep looks up the anchor row from this point again while the band is pulled.
    m_lastMouseDownPoint = point;
    if (buttons == 1 && (m_listFlags & UI_LIST_RUBBER_BAND) != 0)
    {
        // With either of these modifier bits set, the band starts on top of the existing selection
        // instead of clearing it.
        if ((modifiers & 0x3) == 0)
            DeselectAllWithoutHookCallback();
        m_rubberBandActive = true;
        m_rubberBand[0] = m_rubberBand[2] = point.x;
        m_rubberBand[1] = m_rubberBand[3] = point.y;
        const int anchor = IndexForY(point.y);
        // A press on no row anchors one past the last row; RubberBandSelect clamps that to a real
        // index.
        m_rubberAnchor = anchor >= 0 ? anchor : CountItems();
        // An end equal to the anchor means that no range has been selected yet.
        m_rubberLastEnd = m_rubberAnchor;
        m_rubberInside = false;
        UIWindowBase* window = Window();
        if (window != nullptr)
        {
            // Taken before the loop starts, because afterwards even reading a member needs proof
            // that the list still exists.
            const UIElementRef self = WeakRef();
            window->TrackMouse([this](PPoint m) { RubberBandStep(m); }, false, false);
            // The tracking loop dispatches events that may delete the list.
            if (!window->HasElement(self))
                return;
        }
        m_rubberBandActive = false;
        Invalidate(false);
        DeferredHookCall();
        return;
    }
    if ((m_listFlags & UI_LIST_DESELECT_ON_BACKGROUND_CLICK) != 0)
        DeselectAll(-1);
    CloseOpenLayer();
    if (m_itemHook != nullptr)
        m_itemHook(this, 7, 0);
    PublishEvent(buttons == 1 ? 128 : 256, 0);
}

// Both ends are included and may come in either order. Clamping lets callers pass the anchor past
// the end or an end of -1: with 5 rows, 5 and 3 cover rows 3 and 4. The empty list must return
// first, since clamp needs a range whose upper bound is not below its lower one.
void UIList::RubberBandSelect(int first, int last, bool select)
{
    const int count = CountItems();
    if (count == 0)
        return;
    first = std::clamp(first, 0, count - 1);
    last = std::clamp(last, 0, count - 1);
    for (int i = std::min(first, last); i <= std::max(first, last); i++)
    {
        UIListItem* row = m_items.ItemAt(i);
        if (row == nullptr)
            continue;
        if (select)
            row->Select();
        else
            row->Deselect();
    }
}

// Called for each position the tracking reports. It first deselects the rows between the new end
// and the previous one, then selects from the anchor to the new end, so the row at the new end,
// switched off by the first pass, comes back on in the second.
void UIList::RubberBandStep(PPoint mouse)
{
    m_rubberBand[2] = mouse.x;
    m_rubberBand[3] = mouse.y;
    const PRect band = Normalized(m_rubberBand);
    const PRect extents = GetItemExtents();
    const int count = CountItems();
    if (Meets(band, extents))
    {
        // Leaving the rows has undone the whole range, so on coming back there is no earlier end
        // to compare with.
        if (!m_rubberInside)
            m_rubberLastEnd = m_rubberAnchor;
        m_rubberInside = true;
        int end = IndexForY(mouse.y);
        if (end >= 0)
        {
            const int anchor = IndexForY(m_lastMouseDownPoint.y);
            // Same rule as at the press: no row under the starting point means one past the last
            // row.
            m_rubberAnchor = anchor >= 0 ? anchor : count;
        }
        else if (mouse.y >= extents.bottom)
            end = count - 1;
        const int a = m_rubberAnchor;
        const int l = m_rubberLastEnd;
        if (end >= a && l >= a)
        {
            // The band shrank towards the anchor: with anchor 2, previous end 6 and new end 4,
            // rows 4 to 6 go off and rows 2 to 4 then go on.
            if (l > end)
                RubberBandSelect(end, l, false);
            RubberBandSelect(a, end, true);
        }
        else
        {
            // The mirror case above the anchor: with anchor 4, previous end 1 and new end 3, rows
            // 1 to 3 go off and rows 3 to 4 then go on.
            if (l < end)
                RubberBandSelect(l, end, false);
            RubberBandSelect(end, a, true);
        }
        m_rubberLastEnd = end;
    }
    else if (m_rubberInside)
    {
        // The band no longer touches the rows, so the range it selected is taken back whole.
        RubberBandSelect(m_rubberAnchor, m_rubberLastEnd, false);
        m_rubberInside = false;
    }
    Invalidate(false);
}

// ---- Pointer moves, hover, drop targets and the insert line ----

PRect UIList::InsertBand(int index, bool bottom) const
{
    const PRect frame = Frame();
    const UIListItem* row = m_items.ItemAt(index);
    PRect band(frame.left, frame.top, frame.right, frame.top + m_rowSpacing);
    if (row != nullptr)
    {
        const PRect r = RowFrame(row);
        if (bottom)
            band = PRect(frame.left, r.bottom, frame.right, r.bottom + m_rowSpacing);
        else if (index > 0)
            band = PRect(frame.left, r.top - m_rowSpacing, frame.right, r.top);
        else
            band = PRect(frame.left, r.top, frame.right, r.top + m_rowSpacing);
    }
    // Rows draw a line of one point inside their own edge when there is no
    // gap: that point must be repainted too.
    return band.InsetBy(0.0f, -1.0f);
}

// Turns a point into a row and a side of it. The exact hit honours the parent filter; the later
// tries accept rows of any parent. An empty list, or one with no shown row, gives index 0 and the
// upper side.
void UIList::ComputeInsertIndex(PPoint point, UIListItem* parent, int* index, bool* bottom) const
{
    *index = 0;
    *bottom = false;
    const int count = CountItems();
    if (count == 0)
        return;
    int r = IndexOf(point, parent);
    // Looking 4 points down and then 4 points up bridges the gap between two rows.
    if (r < 0)
        r = IndexOf(point + PPoint(0.0f, 4.0f), kAnyParent);
    if (r < 0)
        r = IndexOf(point + PPoint(0.0f, -4.0f), kAnyParent);
    if (r < 0)
    {
        // The last row that is shown: a hidden row's frame is stale, and a
        // line drawn there would not show where the rows land.
        for (int i = count - 1; i >= 0; i--)
        {
            const UIListItem* row = m_items.ItemAt(i);
            if (row != nullptr && row->IsVisible())
            {
                r = i;
                break;
            }
        }
        if (r < 0)
            return;
    }
    // The middle belongs to the lower half: for a row from 40 to 60, y 49 means above the row and
    // y 50 means below it.
    const PRect frame = RowFrame(m_items.ItemAt(r));
    *index = r;
    *bottom = !(point.y < frame.top + frame.Height() * 0.5f);
}

void UIList::RedrawDuringDrag(PRect area)
{
    // The area is marked first so that the redraw requested next has something to paint.
    Invalidate(area, false, 0);
    if (UIWindowBase* window = Window())
        window->OSXHack_RedrawWindowDuringDragging();
}

// Works in three stages: the hover row, then the drop-target row, then the insert line. A list
// with one of the drop-on flags ends after the second stage, so it marks a target row and does not
// move an insert line.
void UIList::MouseMoved(PPoint point, UITransitMode transit, PMessage* dragMessage)
{
    ViewLock lock(Window());
    const bool inside = transit == UI_TRANSIT_INSIDE || transit == UI_TRANSIT_ENTERED;
    auto rowUnder = [&]() -> int
    {
        int index = IndexOf(point, kAnyParent);
        if (index < 0)
            index = IndexOf(point + PPoint(0.0f, 4.0f), kAnyParent);
        if (index < 0)
            index = IndexOf(point + PPoint(0.0f, -4.0f), kAnyParent);
        return index;
    };

    // A miss gives index -1, and ItemAt must answer that with null, which here means no hover row.
    UIListItem* hover = inside ? m_items.ItemAt(rowUnder()) : nullptr;
    // Reacting only to a change keeps small moves within one row from arming the expansion again
    // and again.
    if (hover != m_hoverRow)
    {
        m_hoverRow = hover;
        if (dragMessage != nullptr && m_autoExpandEnabled)
            ArmAutoExpand();
    }

    if ((m_listFlags & (UI_LIST_DROP_ON_PARENT_ROWS | UI_LIST_DROP_ON_KIND)) != 0)
    {
        int target = -1;
        if (dragMessage != nullptr && inside)
        {
            if (UIListItem* row = m_items.ItemAt(rowUnder()))
            {
                const bool byChildren =
                    (m_listFlags & UI_LIST_DROP_ON_PARENT_ROWS) != 0 && row->CountChildItems() > 0;
                const bool byKind = (m_listFlags & UI_LIST_DROP_ON_KIND) != 0 && (row->Kind() & 1);
                // A row that cannot take the drop itself passes it to its parent: for a plain
                // child of row 3 the target is 3. A top-level row of that sort gives -1, no
                // target.
                target = byChildren || byKind           ? IndexOf(row)
                         : row->ParentItem() != nullptr ? IndexOf(row->ParentItem())
                                                        : -1;
            }
        }
        if (target != m_dropTargetIndex)
        {
            m_dropTargetIndex = target;
            // The whole frame is redrawn because both the old and the new target change their
            // look.
            RedrawDuringDrag(Frame());
        }
        return;
    }

    // The list's own drag code is enough by itself; a file drop also needs both the reorder and
    // the foreign-drop flag. MessageDropped applies the same test.
    const bool accepted =
        dragMessage != nullptr &&
        (dragMessage->what == kUIListDragCode ||
         (dragMessage->what == kUIListFileDropCode &&
          (m_listFlags & (UI_LIST_REORDER_BY_DRAG | UI_LIST_ACCEPT_FOREIGN_DROPS)) ==
              (UI_LIST_REORDER_BY_DRAG | UI_LIST_ACCEPT_FOREIGN_DROPS)));
    if (m_insertIndex >= 0 && (dragMessage == nullptr || !inside))
    {
        // The strip must be worked out before the index is cleared, since it is derived from that
        // index.
        const PRect old = InsertBand(m_insertIndex, m_insertToBottom);
        m_insertIndex = -1;
        RedrawDuringDrag(old);
    }
    else if (inside && accepted && (m_listFlags & UI_LIST_REORDER_BY_DRAG) != 0)
    {
        // "under_parent" is only compared with the rows' parent links.
        UIListItem* parent = kAnyParent;
        void* underParent = nullptr;
        // A result of 0 means found. Without the field, rows of any parent will do.
        if (dragMessage->FindPointer("under_parent", &underParent) == 0)
            parent = static_cast<UIListItem*>(underParent);
        int index = 0;
        bool bottom = false;
        ComputeInsertIndex(point, parent, &index, &bottom);
        if (index != m_insertIndex || bottom != m_insertToBottom)
        {
            PRect area = InsertBand(index, bottom);
            // One rectangle covers the old and the new line, so the old one is erased in the same
            // redraw.
            if (m_insertIndex >= 0)
                area = area | InsertBand(m_insertIndex, m_insertToBottom);
            m_insertIndex = index;
            m_insertToBottom = bottom;
            RedrawDuringDrag(area);
        }
    }
    // Outlives the line itself: m_insertIndex goes back to -1 when the drag leaves, while this
    // keeps the last place shown.
    if (m_insertIndex >= 0)
        m_lastInsertIndex = m_insertIndex;
}

// Recomputes the landing place from a point, so that a drop does not depend on where the last
// mouse move left the line. MessageDropped calls it before reading the insert members.
void UIList::FillInsertIndexOSX(PPoint point)
{
    int index = 0;
    bool bottom = false;
    ComputeInsertIndex(point, kAnyParent, &index, &bottom);
    m_insertIndex = index;
    m_insertToBottom = bottom;
    if (m_insertIndex >= 0)
        m_lastInsertIndex = m_insertIndex;
}

// ---- Scrolling ----

std::function<bool(unsigned long long)> UIList::ScrollStep()
{
    // The scroll state is advanced first because DoAnimation reads its speed and remainder. The
    // function captures the plain list pointer, so it must not run after the list is gone.
    return [this](unsigned long long)
    {
        if (!m_smoothScroll.CalculateNextState())
            return false;
        return DoAnimation();
    };
}

// Scrolls a list while a drag rests near its upper or lower edge. Outside the list's width,
// without a drag, without the flag or while hidden, the scroll mode is cleared instead.
void UIList::GlobalMouseMoved(PPoint point, PMessage* dragMessage)
{
    const PRect frame = Frame();
    if (point.x < frame.left || point.x >= frame.right || dragMessage == nullptr ||
        (m_listFlags & UI_LIST_AUTOSCROLL) == 0 || IsNotVisible())
    {
        m_smoothScroll.mode = 0;
        return;
    }
    UIWindowBase* window = Window();
    ViewLock lock(window);
    PFontEngine* engine = PFontEngine::DefaultIfExists();
    // Without a font engine the zone is 0 high and neither test below can succeed.
    const float zone = engine != nullptr ? engine->GetStandardButtonHeight() : 0.0f;
    int direction = 0;
    // With a frame from 100 to 400 and a zone of 24, y 110 gives direction 1 and y 380 gives
    // direction 2. Where the zones overlap in a very low list, the upper one wins.
    if (point.y >= frame.top && point.y < frame.top + zone)
        direction = 1;
    else if (point.y > frame.bottom - zone && point.y < frame.bottom)
        direction = 2;
    // Direction 0 is still passed on while a scroll is running, so the scroller learns that the
    // pointer has left the zone.
    if (direction != 0 || !m_smoothScroll.IsIdle())
        m_smoothScroll.DoAutoScroll(direction, window, ScrollStep());
}

void UIList::MouseWheel(PPoint point, float delta, int modifiers)
{
    if ((m_listFlags & UI_LIST_SMOOTH_WHEEL) != 0)
    {
        m_smoothScroll.DoMouseWheel(delta, Window(), ScrollStep());
        return;
    }
    // The horizontal bar gets the wheel only when there is no vertical one. Trackpad, in contrast,
    // hands both deltas to each bar that exists.
    if (UIScrollbar* vertical = Scrollbar(1))
        vertical->MouseWheel(point, delta, modifiers);
    else if (UIScrollbar* horizontal = Scrollbar(0))
        horizontal->MouseWheel(point, delta, modifiers);
}

void UIList::Trackpad(PPoint point, float dx, float dy, int modifiers)
{
    if (UIScrollbar* vertical = Scrollbar(1))
        vertical->Trackpad(point, dx, dy, modifiers);
    if (UIScrollbar* horizontal = Scrollbar(0))
        horizontal->Trackpad(point, dx, dy, modifiers);
}

// Performs one scroll step and returns true while further steps make sense. Reaching either end of
// the data clamps the position, resets the scroll state and returns false.
bool UIList::DoAnimation()
{
    UIWindowBase* window = Window();
    ViewLock lock(window);
    const PPoint position = DataPosition();
    const float remainder = m_smoothScroll.remainder;
    // Position plus remainder is the exact place reached so far, as the stored position has been
    // rounded.
    float y = position.y + m_smoothScroll.speed + remainder;
    const PRect data = DataRectangle();
    const float height = Frame().Height();
    bool goOn = false;
    if (y < data.top)
    {
        y = data.top;
        // Already at the top: nothing moves, so the step ends without a repaint.
        if (data.top == position.y + remainder)
        {
            m_smoothScroll.Reset();
            return false;
        }
    }
    else if (y > data.bottom - height)
        y = data.bottom - height;
    else
    {
        // Whole points only; the fraction waits for the next step.
        const float rounded = std::floor(y + 0.5f);
        // From position 10 with speed 2.4 and remainder 0.3, y is 12.7: the list goes to 13 and
        // keeps -0.3. The next step gives 15.1, so 15 and 0.1; no fraction is lost.
        m_smoothScroll.remainder = y - rounded;
        y = rounded;
        goOn = true;
    }
    SetDataPosition(PPoint(position.x, y), true);
    // The rows have shifted although the pointer may not have moved, so what was under it no
    // longer is.
    if (window != nullptr)
        window->SendExitedElement(this);
    if (UIScrollbar* vertical = Scrollbar(1))
        vertical->Invalidate(false);
    if (UIScrollbar* horizontal = Scrollbar(0))
        horizontal->Invalidate(false);
    Invalidate(false);
    if (!goOn)
    {
        m_smoothScroll.Reset();
        return false;
    }
    return true;
}

void UIList::ScrollToItem(UIListItem* row, signed char placement)
{
    if (IndexOf(row) < 0)
        return;
    const PRect rowFrame = RowFrame(row);
    const PRect frame = Frame();
    const PPoint position = DataPosition();
    // Converts the row's place in the frame to a data position that puts the row at the top. With
    // frame top 100, height 300, position 50 and a row of height 20 at 500, y is 450. Placement 2
    // aligns the row with the bottom, giving 170; placement 0 puts its top edge at half height,
    // giving 300.
    float y = rowFrame.top - frame.top + position.y;
    if (placement == 2)
        y = y - frame.Height() + rowFrame.Height();
    else if (placement == 0)
        y -= frame.Height() * 0.5f;
    SetDataPosition(PPoint(position.x, y), true);
    if (UIScrollbar* vertical = Scrollbar(1))
        vertical->Invalidate(false);
    if (UIScrollbar* horizontal = Scrollbar(0))
        horizontal->Invalidate(false);
    Invalidate(false);
}

// ---- Drops ----

void UIList::CollectDraggedRows(PMessage* message, TList<UIListItem*>& rows)
{
    // The vector keeps the message's order, which the sets would lose; MessageDropped judges the
    // drag by the first row.
    std::vector<void*> named;
    void* pointer = nullptr;
    for (int i = 0; message->FindPointer("itemptr", &pointer, i) == 0; i++)
        named.push_back(pointer);
    std::unordered_set<const void*> candidates(named.begin(), named.end());
    // A null entry names no row and would keep the search from ending early.
    candidates.erase(nullptr);
    std::unordered_set<const void*> live;
    UIListLiveRows::Find(candidates, live);
    // A pointer that names no row of a live list (stale, forged, or from
    // another process) is skipped; so is a row named twice.
    for (void* entry : named)
        if (live.erase(entry) != 0)
            rows.AddItem(static_cast<UIListItem*>(entry));
}

// Offers an accepted message to onDrop first, then to the drop callback; the first one present
// ends the handling. Otherwise only a row drag or a permitted file drop goes on, either as a move
// within this list or to m_itemDroppedHook.
void UIList::MessageDropped(PPoint point, PMessage* message)
{
    if (message == nullptr || IsNotVisible())
        return;
    bool accepted = false;
    // A zero entry matches nothing, even a message whose code is 0.
    for (uint32_t code : m_acceptedDropTypes)
        if (code != 0 && code == message->what)
            accepted = true;

    if (onDrop && accepted)
    {
        onDrop(this, message, m_items.ItemAt(IndexOf(point, kAnyParent)));
        m_dropTargetIndex = -1;
        Invalidate(false);
        return;
    }
    if (m_callbacks != nullptr && m_callbacks->drop && accepted)
    {
        m_callbacks->drop(this, message);
        m_dropTargetIndex = -1;
        Invalidate(false);
        return;
    }
    const bool fileDrop =
        message->what == kUIListFileDropCode &&
        (m_listFlags & (UI_LIST_REORDER_BY_DRAG | UI_LIST_ACCEPT_FOREIGN_DROPS)) ==
            (UI_LIST_REORDER_BY_DRAG | UI_LIST_ACCEPT_FOREIGN_DROPS);
    if (message->what != kUIListDragCode && !fileDrop)
        return;
    PPoint dropPoint;
    // The built-in handling goes by the point stored in the message, not by the parameter, and
    // gives up when it is absent or outside the list.
    if (message->FindPoint("drop_point", &dropPoint) != 0 || !Frame().Contains(dropPoint))
        return;
    TList<UIListItem*> rows;
    CollectDraggedRows(message, rows);
    // A file drop may name no rows at all; a row drag with none left has nothing to move.
    if (rows.CountItems() == 0 && !fileDrop)
        return;

    FillInsertIndexOSX(dropPoint);
    // The first row decides: if it is ours, this is a move within the list. Rows of another list
    // and file drops go to the hook below.
    if (!fileDrop && IndexOf(rows.ItemAt(0)) >= 0)
    {
        // A move inside the list carries only this list's rows.
        for (int i = rows.CountItems() - 1; i >= 0; i--)
            if (IndexOf(rows.ItemAt(i)) < 0)
                rows.RemoveItem(i);
        if (m_lastInsertIndex < 0)
            return;
        // The line stands above or below row m_lastInsertIndex (a list
        // index): below it means before the next shown row, so hidden rows
        // in between do not move the landing place away from the line.
        int target = m_lastInsertIndex;
        if (m_insertToBottom)
        {
            // With the line below row 3 and rows 4 and 5 hidden, the target becomes 6. If no shown
            // row follows, -1 stays and means the end of the list.
            target = -1;
            for (int i = m_lastInsertIndex + 1; i < CountItems(); i++)
            {
                const UIListItem* row = m_items.ItemAt(i);
                if (row != nullptr && row->IsVisible())
                {
                    target = i;
                    break;
                }
            }
        }
        if (target >= CountItems())
            target = -1;
        MoveItems(&rows, target, true);
        m_insertIndex = -1;
        if (onRowsMoved)
            onRowsMoved(&rows, target);
        Invalidate(false);
        return;
    }
    if (m_insertIndex < 0)
        m_insertIndex = m_lastInsertIndex;
    // The list inserts nothing itself here. The insert index is cleared only after the call, so
    // the hook still finds the landing place set.
    if (m_itemDroppedHook != nullptr)
        m_itemDroppedHook(this, dropPoint, &rows, message);
    m_insertIndex = -1;
    Invalidate(false);
}

// ---- Moving rows ----

void UIList::MoveItems(TList<UIListItem*>* rows, int target, bool withChildren)
{
    if (rows == nullptr)
        return;
    for (int k = 0; k < rows->CountItems(); k++)
    {
        UIListItem* row = rows->ItemAt(k);
        // Looked up afresh each time, because earlier moves shift the indices.
        const int from = IndexOf(row);
        if (from < 0)
            continue;
        // The block is the row plus the directly following rows with a deeper outline level, that
        // is, its whole subtree.
        int n = 1;
        if (withChildren)
            while (from + n < CountItems() &&
                   m_items.ItemAt(from + n)->OutlineLevel() > row->OutlineLevel())
                n++;
        // Rows with this flag land only before a row of their own kind: the target slides down to
        // the next such row, or to the end when none follows.
        if ((row->DragFlags() & 0x4) != 0 && target >= 0)
        {
            int next = -1;
            for (int i = target; i < CountItems(); i++)
                if (m_items.ItemAt(i)->Kind() == row->Kind())
                {
                    next = i;
                    break;
                }
            target = next;
        }
        const bool insideBlock = target >= from && target < from + n;
        // The hook, if set, can refuse the move by returning false. It is not asked when the
        // target lies in the row's own block, as nothing would move.
        if (!insideBlock && (m_itemMovedHook == nullptr || m_itemMovedHook(this, row, target)))
        {
            if (target == -1 || target < from)
            {
                // The whole block comes out before anything goes back in. Moving D in A B C D to
                // target 1 gives A D B C.
                std::vector<UIListItem*> block;
                for (int i = 0; i < n; i++)
                    block.push_back(m_items.RemoveItem(from));
                for (int i = 0; i < n; i++)
                    m_items.AddItem(block[i], target == -1 ? -1 : target + i);
            }
            else
            {
                // Taking a row out from above pulls the target row up by one, hence target - 1.
                // Moving A and its child B in A B C D to target 3 gives B C A D, then C A B D.
                // Each removal brings the next block row to from.
                for (int i = 0; i < n; i++)
                    m_items.AddItem(m_items.RemoveItem(from), target - 1);
            }
        }
        // Rows inserted above the target row push it down, so the next row must aim n further to
        // land behind this block. After a downward move the target row is back at its old index
        // and target stays as it is.
        if ((target >= 0 && target < from) || insideBlock)
            target += n;
    }
    RecalculateList(false);
}

// Moves one row, with its subtree on request, and returns 0 when done or already in place, -1 when
// the row is not in the list or the target lies inside its own block. Unlike MoveItems, it asks no
// hook, and a row moved down lands behind the row at target.
int UIList::MoveItem(UIListItem* row, int target, bool withChildren)
{
    const int from = IndexOf(row);
    if (from < 0)
        return -1;
    if (target == from)
        return 0;
    const int count = CountItems();
    int n = 1;
    if (withChildren)
        while (from + n < count && m_items.ItemAt(from + n)->OutlineLevel() > row->OutlineLevel())
            n++;
    if (target > from)
    {
        const UIListItem* at = m_items.ItemAt(target);
        if (at != nullptr && at->OutlineLevel() > row->OutlineLevel())
        {
            while (target < count && m_items.ItemAt(target)->OutlineLevel() > row->OutlineLevel())
                target++;
        }
        else if (at != nullptr && at->OutlineLevel() == row->OutlineLevel())
        {
            const UIListItem* next = m_items.ItemAt(target + 1);
            if (next != nullptr && next->OutlineLevel() > at->OutlineLevel())
                target++;
        }
    }
    if (target >= from && target < from + n)
        return -1;
    if (target > from)
    {
        // Here the index is used without the - 1 of MoveItems: moving A in A B C D to 2 gives B C
        // A D.
        for (int i = 0; i < n; i++)
            m_items.AddItem(m_items.RemoveItem(from), target);
    }
    else
    {
        std::vector<UIListItem*> block;
        for (int i = 0; i < n; i++)
            block.push_back(m_items.RemoveItem(from));
        // A negative target appends the block in order; otherwise its rows take the indices from
        // target onwards.
        for (int i = 0; i < n; i++)
            m_items.AddItem(block[i], target < 0 ? -1 : target + i);
    }
    RecalculateList(false);
    return 0;
}
