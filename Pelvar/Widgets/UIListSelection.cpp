// UIList: selection, the pending report, invoking, the layer of a selected
// row, expansion, automatic expansion during drags and filtering.
#include "UIList.h"

#include "TimerThread.h"
#include "UILayers.h"
#include "UIListItem.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// Task id of the automatic expansion on the window's low-resolution timer.
constexpr unsigned kAutoExpandTaskId = 0x6F766532; // 'ove2'

// The event each hook code stands for when a pending report is delivered.
constexpr unsigned kEventForCode[9] = {0, 1, 2, 4, 8, 16, 32, 128, 256};

// Only the pointers are compared, so two rows whose ParentItem() is null count as siblings.
bool SameParent(const UIListItem* a, const UIListItem* b)
{
    return a->ParentItem() == b->ParentItem();
}

// Visits first..last in rising order, both clamped into count rows;
// false when there are no rows.
template <class Visit> bool VisitRange(int count, int first, int last, Visit visit)
{
    // Must come first: with no rows the upper bound would be -1, and std::clamp is undefined when
    // the upper bound lies below the lower.
    if (count == 0)
        return false;
    // With 5 rows, first 7 and last -2 become 4 and 0, so rows 0 to 4 are visited. A range wholly
    // outside still reaches an end row: 8 to 9 visits row 4.
    first = std::clamp(first, 0, count - 1);
    last = std::clamp(last, 0, count - 1);
    for (int i = std::min(first, last); i <= std::max(first, last); i++)
        visit(i);
    return true;
}

} // namespace

// Shared between the list and the timer's callback. The timer frees its task
// once the callback returned false, so the handle may only be cancelled
// while the callback has not started; both sides decide under the lock.
struct UIList::AutoExpandTicket
{
    std::mutex lock;
    TimerThread* timer = nullptr;
    void* task = nullptr;
    bool fired = false;
    bool cancelled = false;
};

// ---- Reports ----

void UIList::PublishForCode(int code, int value)
{
    // Other codes, among them the cleared value -1, publish nothing. Event 64 has no code in the
    // table, so the collapse methods publish it directly.
    if (code >= 1 && code <= 8)
        PublishEvent(kEventForCode[code], value);
}

void UIList::DeferredHookCall()
{
    // Copied before the hook runs, because the hook may select another row and overwrite both
    // fields; the event must still match the report the hook got.
    const int code = m_pendingHookCode;
    const int value = m_pendingHookValue;
    if (m_itemHook != nullptr && code >= 0)
        m_itemHook(this, code, value);
    PublishForCode(code, value);
}

// ---- Layer of a selected row ----

void UIList::OpenLayerForRow(UIListItem* row)
{
    if (m_openLayerHook == nullptr)
        return;
    m_openLayerId = m_openLayerHook(this, row);
    m_layerRow = row;
    m_layerRowLeftTop = row->Frame().LeftTop();
    m_layerDataPosition = DataPosition();
}

// ---- Selection ----

void UIList::SelectItem(UIListItem* row, bool toggle, bool notify, bool openLayer, bool keepOthers)
{
    // The row's state and selection flags choose the path: a selected row is deselected or
    // reported again; an unselected one displaces others as its flags say, is selected and may
    // open a layer. keepOthers counts only for a row that is already selected.
    if (row == nullptr)
        return;
    const int index = IndexOf(row);
    // A row of another list must not change this list's selection.
    if (index < 0)
        return;
    if (!notify)
    {
        // Cleared up front, so a call that ends without a report leaves no older one to be
        // delivered.
        m_pendingHookCode = -1;
        m_pendingHookValue = 0;
    }
    // Reports code n with event e: now, or as the pending report (which
    // names the event through the code when delivered).
    auto report = [&](int code, unsigned event)
    {
        if (notify)
        {
            if (m_itemHook != nullptr)
                m_itemHook(this, code, index);
            PublishEvent(event, index);
        }
        else
        {
            m_pendingHookCode = code;
            m_pendingHookValue = index;
        }
    };
    // Tells the hook about a displaced row at once, even when notify is false; only the main
    // report can be deferred.
    auto hook = [&](int code, int at)
    {
        if (m_itemHook != nullptr)
            m_itemHook(this, code, at);
    };
    const int flags = row->SelectionFlags();

    // Decided before the flags are looked at, so a selected row can be toggled off whatever its
    // flags; the other rows stay as they are.
    if (row->IsSelected() && toggle)
    {
        row->Deselect();
        CloseOpenLayer();
        report(3, 2);
        return;
    }
    if (row->IsSelected())
    {
        // Selecting a selected row again clears the others whatever its flags, except -2. The hook
        // hears of each, and a single event 4 with -1 covers them together.
        if (flags != -2 && !keepOthers)
        {
            bool any = false;
            for (int i = 0; i < m_items.CountItems(); i++)
            {
                UIListItem* other = m_items.ItemAt(i);
                if (other == nullptr || other == row || !other->IsSelected())
                    continue;
                other->Deselect();
                hook(3, i);
                any = true;
            }
            if (any)
                PublishEvent(4, -1);
        }
        CloseOpenLayer();
        if (openLayer)
            OpenLayerForRow(row);
        report(5, 16);
        return;
    }

    // Leaves -2 and 0 to 7; a row with another value stays unselected and nothing is reported.
    if (flags < -2 || flags > 7 || flags == -1)
        return;
    // Reported like a selection, although neither this row's state nor that of the others changes.
    if (flags == -2)
    {
        report(2, 2);
        return;
    }
    // Which selected rows lose their selection, by the row's selection flags.
    auto loses = [&](UIListItem* other) -> bool
    {
        // Example: with flags 6, selecting a row of kind A under parent P deselects the other A
        // rows under P, but keeps rows of kind B there and everything under other parents.
        switch (flags)
        {
        case 1:
            return true;
        case 2:
            return other->Kind() == row->Kind();
        case 3:
            return other->Kind() != row->Kind();
        case 4:
            return !toggle && SameParent(other, row);
        case 5:
            return SameParent(other, row);
        case 6:
            return SameParent(other, row) && other->Kind() == row->Kind();
        case 7:
            return SameParent(other, row) && other->Kind() != row->Kind();
        default:
            return false;
        }
    };
    if (flags == 0)
    {
        // Toggle adds to the selection only where several rows are allowed; the single-selection
        // flag clears the others regardless.
        if (!toggle || (m_listFlags & UI_LIST_SINGLE_SELECTION) != 0)
        {
            const bool tell = (m_listFlags & UI_LIST_REPORT_IMPLICIT_DESELECTION) != 0;
            for (int i = 0; i < m_items.CountItems(); i++)
            {
                UIListItem* other = m_items.ItemAt(i);
                if (other == nullptr || other == row || !other->IsSelected())
                    continue;
                other->Deselect();
                if (tell)
                    hook(3, i);
            }
        }
    }
    else
    {
        for (int i = 0; i < m_items.CountItems(); i++)
        {
            UIListItem* other = m_items.ItemAt(i);
            if (other == nullptr || other == row || !other->IsSelected() || !loses(other))
                continue;
            other->Deselect();
            hook(3, i);
        }
    }
    row->Select();
    CloseOpenLayer();
    if (openLayer)
    {
        bool allowed = true;
        // Only flags 0 looks at the layer hosting the list. If the view lock cannot be taken, the
        // opacity goes unexamined and opening stays allowed.
        if (flags == 0)
        {
            UIWindowBase* window = Window();
            allowed = window != nullptr;
            if (allowed && window->LockViewHierarchy())
            {
                UIElement* root = FindRoot();
                if (root != window->RootElement())
                {
                    const layer_id id = window->FindLayerByRootElement(root);
                    const layer_info* layer = id != 0 ? window->FindLayer(id) : nullptr;
                    if (layer != nullptr && layer->opacity < 0.1f)
                        allowed = false;
                }
                window->UnlockViewHierarchy();
            }
        }
        if (allowed)
            OpenLayerForRow(row);
        else
            m_openLayerId = 0;
    }
    // Comes last, so the hook finds selection and layer already in their new state.
    report(2, 2);
}

// Extends the selection from the nearest selected row to the given one. With rows 2 and 8 selected
// and row 5 given, both are 3 away, 2 wins, and 3, 4 and 5 are selected. A given row that is
// already selected is its own nearest, so nothing changes.
void UIList::SelectItemRange(UIListItem* row, bool notify)
{
    const int a = IndexOf(row);
    if (a < 0)
        return;
    int nearest = -1;
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* other = m_items.ItemAt(i);
        if (other == nullptr || !other->IsSelected())
            continue;
        // Walking upwards, a strictly nearer row wins: the lower wins a tie.
        if (nearest < 0 || std::abs(i - a) < std::abs(nearest - a))
            nearest = i;
    }
    if (nearest < 0)
    {
        if (!row->IsSelected())
            SelectItem(row, true, notify, true, false);
        return;
    }
    const int first = std::min(a, nearest);
    const int last = std::max(a, nearest);
    // Toggle is passed because without it a row with flags 0 would clear the ones selected just
    // before; selected rows must be skipped, as toggle would turn them off. Without notify each
    // report replaces the last, so at most one stays pending.
    for (int i = first; i <= last; i++)
    {
        UIListItem* other = m_items.ItemAt(i);
        if (other != nullptr && other->IsVisible() && !other->IsSelected())
            SelectItem(other, true, notify, true, false);
    }
}

// Bypasses SelectItem: other rows keep their state and no layer is touched. With notify only the
// event goes out, while the pending form also calls the hook when delivered.
void UIList::Select(int index, bool notify)
{
    UIListItem* row = m_items.ItemAt(index);
    if (row == nullptr)
        return;
    row->Select();
    if (notify)
        PublishEvent(2, index);
    else
    {
        m_pendingHookCode = 2;
        m_pendingHookValue = index;
    }
}

// The event depends on the list having rows, not on a change: it goes out even if the whole range
// was selected before.
void UIList::SelectRange(int first, int last, bool notify)
{
    const bool any = VisitRange(m_items.CountItems(), first, last, [&](int i) {
        if (UIListItem* row = m_items.ItemAt(i))
            row->Select();
    });
    if (any && notify)
        PublishEvent(2, -1);
}

void UIList::DeselectRange(int first, int last, bool notify)
{
    const bool any = VisitRange(m_items.CountItems(), first, last, [&](int i) {
        if (UIListItem* row = m_items.ItemAt(i))
            row->Deselect();
    });
    if (any && notify)
        PublishEvent(4, -1);
}

void UIList::Deselect(int index)
{
    UIListItem* row = m_items.ItemAt(index);
    if (row == nullptr)
        return;
    row->Deselect();
    PublishEvent(4, index);
}

// The hook hears of a row before it is selected, so IsSelected() is still false inside it. The
// event is published even for an empty list.
void UIList::SelectAll()
{
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* row = m_items.ItemAt(i);
        if (row == nullptr)
            continue;
        if (m_itemHook != nullptr && !row->IsSelected())
            m_itemHook(this, 2, i);
        row->Select();
    }
    PublishEvent(2, -1);
}

// In contrast to SelectAll, the hook runs after the row changed, and the event is left out when no
// row did.
void UIList::DeselectAll(int except)
{
    bool any = false;
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* row = m_items.ItemAt(i);
        if (row == nullptr || i == except || !row->IsSelected())
            continue;
        row->Deselect();
        if (m_itemHook != nullptr)
            m_itemHook(this, 3, i);
        any = true;
    }
    if (any)
        PublishEvent(4, -1);
}

void UIList::DeselectAllWithoutHookCallback()
{
    for (int i = 0; i < m_items.CountItems(); i++)
        if (UIListItem* row = m_items.ItemAt(i); row != nullptr && row->IsSelected())
            row->Deselect();
}

// Returns the list index of the n-th selected row, counted from 0. With rows 1, 4 and 6 selected,
// n = 1 drops to 0 at row 1 and matches at row 4; n = 3 gives -1.
int UIList::CurrentSelection(int n) const
{
    if (n < 0)
        return -1;
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        const UIListItem* row = m_items.ItemAt(i);
        if (row != nullptr && row->IsSelected() && n-- == 0)
            return i;
    }
    return -1;
}

int UIList::CountSelectedItems() const
{
    int count = 0;
    for (int i = 0; i < m_items.CountItems(); i++)
        if (const UIListItem* row = m_items.ItemAt(i); row != nullptr && row->IsSelected())
            count++;
    return count;
}

UIListItem* UIList::SelectedItemAt(int n) const
{
    return m_items.ItemAt(CurrentSelection(n));
}

// The caller owns the returned list, which is empty rather than null when nothing is selected; its
// entries are the list's own rows, not copies.
TList<UIListItem*>* UIList::GetSelectedItems() const
{
    auto* selected = new TList<UIListItem*>();
    for (int i = 0; i < m_items.CountItems(); i++)
        if (UIListItem* row = m_items.ItemAt(i); row != nullptr && row->IsSelected())
            selected->AddItem(row);
    return selected;
}

void UIList::InvokeItem(UIListItem* row)
{
    // Held through hook and event, so invocations from several threads run one after another. The
    // mutex is not recursive: the hook must not invoke an item of this list itself.
    std::lock_guard<std::mutex> guard(m_invokeLock);
    const int index = row != nullptr ? IndexOf(row) : -1;
    if (m_itemHook != nullptr)
        m_itemHook(this, 1, index);
    PublishEvent(1, index);
}

// ---- Expansion ----

void UIList::RefreshVisibility()
{
    UpdateVisibleAttributes(nullptr);
    RecalculateList(false);
}

// A row already in the wanted state returns early, so the open layer survives. Collapsing also
// reports code 6 and event 32; receivers must ask IsExpanded() for the direction.
void UIList::ExpandItem(UIListItem* row, bool expand)
{
    const int index = IndexOf(row);
    if (index < 0 || row->IsExpanded() == expand)
        return;
    CloseOpenLayer();
    row->SetExpanded(expand);
    RefreshVisibility();
    if (m_itemHook != nullptr)
        m_itemHook(this, 6, index);
    PublishEvent(32, index);
}

void UIList::Expand(int index)
{
    if (UIListItem* row = m_items.ItemAt(index))
        ExpandItem(row, true);
}

void UIList::Collapse(int index)
{
    if (UIListItem* row = m_items.ItemAt(index))
        ExpandItem(row, false);
}

// Sets the rows directly, since ExpandItem would refresh and report once for each changed row.
void UIList::ExpandAll()
{
    for (int i = 0; i < m_items.CountItems(); i++)
        if (UIListItem* row = m_items.ItemAt(i))
            row->SetExpanded(true);
    RefreshVisibility();
    if (m_itemHook != nullptr)
        m_itemHook(this, 6, 0);
    PublishEvent(32, -1);
}

void UIList::CollapseAll()
{
    for (int i = 0; i < m_items.CountItems(); i++)
        if (UIListItem* row = m_items.ItemAt(i))
            row->SetExpanded(false);
    RefreshVisibility();
    PublishEvent(64, 0);
}

// Children that are already collapsed are skipped with their subtrees, so rows left open below
// them keep that state. A null row selects the rows without a parent.
void UIList::CollapseAllUnder(UIListItem* row, bool recursive, int depth)
{
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* child = m_items.ItemAt(i);
        if (child == nullptr || child->ParentItem() != row || !child->IsExpanded())
            continue;
        if (recursive)
            CollapseAllUnder(child, depth != -1, 0);
        child->SetExpanded(false);
    }
    if (depth != 0)
        return;
    RefreshVisibility();
    PublishEvent(64, row != nullptr ? IndexOf(row) : -1);
}

// Each row that was closed gets its own event 32, published before the refresh. Nested calls count
// depth upwards, so with an outer depth of 0 the refresh happens once, at the end.
void UIList::ExpandAllUnder(UIListItem* row, bool recursive, int depth)
{
    if (row != nullptr && !row->IsExpanded())
    {
        row->SetExpanded(true);
        PublishEvent(32, IndexOf(row));
    }
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* child = m_items.ItemAt(i);
        if (child == nullptr || child->ParentItem() != row)
            continue;
        if (recursive)
            ExpandAllUnder(child, true, depth + 1);
        else if (!child->IsExpanded())
        {
            child->SetExpanded(true);
            PublishEvent(32, i);
        }
    }
    if (depth == 0)
        RefreshVisibility();
}

// Flips the direct children as a group. If A and B have children, A is open and B closed, the
// first call closes both and the next opens both.
void UIList::ExpandChildren(UIListItem* row)
{
    const int index = IndexOf(row);
    if (index < 0)
        return;
    bool anyOpenParent = false;
    // Starts behind the row, so it relies on children following their parent in the list.
    // Childless rows do not count; an expanded leaf would otherwise turn the call into a collapse.
    for (int i = index + 1; i < m_items.CountItems(); i++)
    {
        const UIListItem* child = m_items.ItemAt(i);
        if (child != nullptr && child->ParentItem() == row && child->CountChildItems() > 0 &&
            child->IsExpanded())
            anyOpenParent = true;
    }
    for (int i = index + 1; i < m_items.CountItems(); i++)
        if (UIListItem* child = m_items.ItemAt(i); child != nullptr && child->ParentItem() == row)
            child->SetExpanded(!anyOpenParent);
    RefreshVisibility();
    if (anyOpenParent)
    {
        PublishEvent(64, index);
        return;
    }
    if (m_itemHook != nullptr)
        m_itemHook(this, 6, index);
    PublishEvent(32, index);
}

// ---- Automatic expansion during drags ----

void UIList::OnMouseOverAutoExpand(long long delay)
{
    m_autoExpandEnabled = true;
    // Read when ArmAutoExpand starts a task, so one already waiting keeps its old delay.
    m_autoExpandDelay = delay;
    SetFlags(Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS);
}

void UIList::CancelAutoExpand()
{
    std::shared_ptr<AutoExpandTicket> ticket = std::move(m_autoExpandTicket);
    m_autoExpandTicket.reset();
    if (ticket == nullptr)
        return;
    std::lock_guard<std::mutex> guard(ticket->lock);
    // Also stops a toggle already posted to the window's thread, which reads this flag again
    // before acting.
    ticket->cancelled = true;
    // Once the callback started, the timer frees the task by itself.
    if (!ticket->fired && ticket->task != nullptr && ticket->timer != nullptr)
        ticket->timer->CancelTask(ticket->task);
}

void UIList::ArmAutoExpand()
{
    CancelAutoExpand();
    UIWindowBase* window = Window();
    if (m_hoverRow == nullptr || window == nullptr)
        return;
    TimerThread* timer = window->GetLowResTimer();
    if (timer == nullptr)
        return;
    // Shared by the list, the timer callback and the posted lambda, so it stays valid if the list
    // goes first.
    auto ticket = std::make_shared<AutoExpandTicket>();
    ticket->timer = timer;
    const UIElementRef self = WeakRef();
    // The timer thread must not touch the list: it only hands the toggle to
    // the window's thread, where the list is checked to exist still.
    auto fire = [ticket, window, self](int) -> bool
    {
        {
            std::lock_guard<std::mutex> guard(ticket->lock);
            if (ticket->cancelled)
                return false;
            ticket->fired = true;
        }
        window->PostLambda(
            [ticket, window, self]()
            {
                if (!window->LockViewHierarchy())
                    return;
                bool cancelled;
                {
                    std::lock_guard<std::mutex> guard(ticket->lock);
                    cancelled = ticket->cancelled;
                }
                if (!cancelled && window->HasElement(self))
                {
                    auto* list = static_cast<UIList*>(self.element);
                    // Only the current ticket may act; one replaced by a later ArmAutoExpand does
                    // nothing.
                    if (list->m_autoExpandTicket == ticket)
                    {
                        list->m_autoExpandTicket.reset();
                        // This is the row hovered now, perhaps not the one at arming. It may have
                        // left the list, so IndexOf is asked before the row is dereferenced.
                        UIListItem* row = list->m_hoverRow;
                        if (list->IndexOf(row) >= 0 && row->IsExpandable())
                            list->ExpandItem(row, !row->IsExpanded());
                    }
                }
                window->UnlockViewHierarchy();
            });
        return false;
    };
    {
        // Held across Execute, so a callback that starts at once waits until the task handle is
        // stored.
        std::lock_guard<std::mutex> guard(ticket->lock);
        ticket->task = timer->Execute(fire, kAutoExpandTaskId, m_autoExpandDelay, 0, 0, true);
    }
    m_autoExpandTicket = std::move(ticket);
}

// ---- Filtering ----

void UIList::ExpandEveryRow()
{
    // The earlier state is not recorded, so clearing a filter later leaves the rows expanded.
    for (int i = 0; i < m_items.CountItems(); i++)
        if (UIListItem* row = m_items.ItemAt(i))
            row->SetExpanded(true);
}

void UIList::FilteringChanged(const char* text)
{
    m_filterText = text != nullptr ? text : "";
    if (m_filterText.Length() > 0)
        ExpandEveryRow();
    RefreshVisibility();
}

// An empty function removes the predicate; the text filter is kept separately and stays in force.
void UIList::FilteringChangedLambda(std::function<bool(UIListItem*)> predicate)
{
    m_filterPredicate = std::move(predicate);
    if (m_filterPredicate)
        ExpandEveryRow();
    RefreshVisibility();
}
