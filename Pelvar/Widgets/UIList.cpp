/*
 * Keeps the rows of an outline list in one flat array in display order, with parent pointers and
 * outline levels describing the tree. Adding, removing and filtering change the array and each
 * row's m_visible; RecalculateList then gives the visible rows their frames from the scroll
 * position and sets the data rectangle from their total height. A row either is a child element of
 * the list itself or wraps another element, in which case that element is the child and the row
 * stays outside the tree. While updates are disabled layout is put off, and EnableUpdates catches
 * up.
 */
#include "UIList.h"

#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PRasterFill.h"
#include "TimerThread.h"
#include "UIColorManager.h"
#include "UIDataRect.h"
#include "UILayers.h"
#include "UIListItem.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

constexpr uint32_t kListBackgroundToken = 0xF60000;
constexpr uint32_t kTriangleColourToken = 0xFC014E;
constexpr uint32_t kSelectionToken = 0xF10000;
constexpr unsigned kClosedTriangleIcon = 0x6C73743E; // 'lst>'
constexpr unsigned kOpenTriangleIcon = 0x6C737476;   // 'lstv'
// Outline levels are int16, so no sane ancestor chain is longer; a chain
// that is (a cycle made by a caller) ends here.
constexpr int kMaxAncestorWalk = 32768;

uint32_t ResolveColour(uint32_t colour)
{
    // The pointer is loaded once, so the test and the call use the same manager. Without a manager
    // the value comes back unchanged.
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(colour) : colour;
}

// The window's view-hierarchy lock for a scope, when the element is in a
// window and the lock can be had.
class ScopedViewLock
{
public:
    // A refused lock leaves m_window null, so the destructor does not release a lock that was
    // never taken. Users of this class are not told and carry on either way.
    explicit ScopedViewLock(UIWindowBase* window)
        : m_window(window != nullptr && window->LockViewHierarchy() ? window : nullptr)
    {
    }
    ~ScopedViewLock()
    {
        if (m_window != nullptr)
            m_window->UnlockViewHierarchy();
    }
    // A copy would release the same lock twice.
    ScopedViewLock(const ScopedViewLock&) = delete;
    ScopedViewLock& operator=(const ScopedViewLock&) = delete;

private:
    UIWindowBase* m_window;
};

// Intersection that keeps rectangles which only touch (right >= left).
bool Meets(PRect a, PRect b)
{
    // The comparisons are strict: a row from 0 to 20 and a list starting at 20 give 20 < 20, so
    // they do not meet.
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

} // namespace

// ---- Construction ----

UIList::UIList(int flags, UIListHook hook)
    : UIElement(PRect(0, 0, 1, 1), nullptr, 0x4000C8, 1, 64000, 1, 64000, 1, 1)
{
    m_itemHook = hook;
    // A fifth of the font unit, rounded, but at least 2: a unit of 20 gives 4, a unit of 8 gives
    // floor(1.6 + 0.5) = 2.
    const float spacing = std::max(2.0f, std::floor(PFontEngine::Unit(1) * 0.2f + 0.5f));
    InitList(flags, (flags & (UI_LIST_REORDER_BY_DRAG | UI_LIST_DROP_ON_PARENT_ROWS)) != 0,
             spacing);
}

UIList::UIList(int flags)
    : UIElement(PRect(0, 0, 1, 1), nullptr, 0x4000C8, 1, 64000, 1, 64000, 1, 1)
{
    InitList(flags, (flags & UI_LIST_REORDER_BY_DRAG) != 0, 2.0f);
}

void UIList::InitList(int flags, bool requireMouseMoved, float rowSpacing)
{
    m_listFlags = flags;
    m_groupKind = kUIListGroupKind;
    if (requireMouseMoved)
        m_flags |= UI_REQUIRES_MOUSE_MOVED_EVENTS;
    m_updatesEnabled = true;
    // An index of -1 names no row, so Render draws no insertion mark.
    m_insertIndex = -1;
    m_lastInsertIndex = -1;
    m_backgroundColor = ResolveColour(kListBackgroundToken);
    // Kept for CalculateLayoutBottomToTop, which uses this size until the list has a preferred
    // one.
    m_initialWidth = m_frame.Width();
    m_initialHeight = m_frame.Height();

    int ascent = 0;
    int descent = 0;
    int gap = 0;
    PFont* font = PFontEngine::Default()->GetSystemFont();
    int height = 0;
    if (font != nullptr)
    {
        height = font->GetHeight(&ascent, &descent, &gap);
        font->Release();
    }
    // Left offset and indentation per level both follow the height of the system font; without a
    // font they are 0.
    m_xOffset = static_cast<float>(height);
    m_indentation = static_cast<float>(height);
    m_rowSpacing = rowSpacing;
    // The flag wins over the font height and over the spacing passed in, so it has to come after
    // them.
    if ((flags & UI_LIST_NO_OFFSETS) != 0)
        m_xOffset = m_indentation = m_rowSpacing = 0.0f;
    SetMinimumViewDistance(m_rowSpacing);
    // A provisional, empty data area. RecalculateList replaces it with the list's width and the
    // height of the rows.
    SetDataRectangle(PRect(0, 0, 64000, 0), 1.0f, 1.0f, false);

    // Puts the code in the first free slot, a slot being free when it is 0. When all slots are
    // taken the code is not added.
    auto addDropCode = [this](uint32_t code)
    {
        for (uint32_t& slot : m_acceptedDropTypes)
        {
            if (slot == 0)
            {
                slot = code;
                return;
            }
        }
    };
    addDropCode(kUIListDragCode);
    if ((flags & (UI_LIST_REORDER_BY_DRAG | UI_LIST_ACCEPT_FOREIGN_DROPS)) != 0)
        addDropCode(kUIListFileDropCode);

    const int size = static_cast<int>(PFontEngine::Default()->GetStandardStringHeight(nullptr));
    GetStandardExpandTriangle(m_openTriangle, m_closedTriangle, size);
}

UIList::~UIList()
{
    // The close hook is given this list, so it is called first, while the rows and the
    // subscription still exist. The wrapper rows go last.
    CloseOpenLayer();
    CancelAutoExpand();
    m_smoothScroll.ResetAndRemoveAnimationLocked(Window());
    if (m_globalEventsWindow != nullptr)
        m_globalEventsWindow->UnsubscribeFromGlobalEvents(this);
    m_globalEventsWindow = nullptr;
    DeleteElementRows();
}

void UIList::DeleteElementRows()
{
    // A row that shows an element is not in the element tree (its element
    // is), so nothing else would ever delete it.
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* row = m_items.ItemAtFast(i);
        // Only the wrapper is picked out here: no parent, but an element. Rows that are children
        // of the list have a parent and are passed over.
        if (row != nullptr && row->Parent() == nullptr && row->m_element != nullptr)
            delete row;
    }
    m_items.MakeEmpty();
}

void UIList::GetStandardExpandTriangle(PBufferWindow*& open, PBufferWindow*& closed, int size)
{
    closed = p_get_icon_image(kClosedTriangleIcon, kTriangleColourToken, size, size);
    open = p_get_icon_image(kOpenTriangleIcon, kTriangleColourToken, size, size);
}

// ---- Settings ----

void UIList::GetHookFunction(UIListHook* hook) const
{
    if (hook != nullptr)
        *hook = m_itemHook;
}

void UIList::GetDragBitmapHookFunction(UIListDragBitmapHook* hook) const
{
    if (hook != nullptr)
        *hook = m_dragBitmapHook;
}

void UIList::GetPrepareDragMessageHookFunction(UIListPrepareDragMessageHook* hook) const
{
    if (hook != nullptr)
        *hook = m_prepareDragMessageHook;
}

void UIList::GetItemDroppedHookFunction(UIListItemDroppedHook* hook) const
{
    if (hook != nullptr)
        *hook = m_itemDroppedHook;
}

void UIList::GetItemMovedHookFunction(UIListItemMovedHook* hook) const
{
    if (hook != nullptr)
        *hook = m_itemMovedHook;
}

void UIList::SetLayerHookFunctions(UIListOpenLayerHook open, UIListCloseLayerHook close)
{
    m_openLayerHook = open;
    m_closeLayerHook = close;
}

void UIList::SetOffsets(float xOffset, float indentation, float spacing)
{
    // A negative argument leaves its setting alone: SetOffsets(-1, 12, -1) changes only the
    // indentation.
    if (xOffset >= 0.0f)
        m_xOffset = xOffset;
    if (indentation >= 0.0f)
        m_indentation = indentation;
    if (spacing >= 0.0f)
    {
        m_rowSpacing = spacing;
        SetMinimumViewDistance(spacing);
    }
    if ((m_listFlags & UI_LIST_NO_OFFSETS) != 0)
        m_xOffset = m_indentation = m_rowSpacing = 0.0f;
    RecalculateList(false);
}

void UIList::GetOffsets(float* xOffset, float* indentation, float* spacing) const
{
    if (xOffset != nullptr)
        *xOffset = m_xOffset;
    if (indentation != nullptr)
        *indentation = m_indentation;
    if (spacing != nullptr)
        *spacing = m_rowSpacing;
}

void UIList::EnableUpdates(bool enable)
{
    m_updatesEnabled = enable;
    if (!enable)
        return;
    // Rows may have been added, expanded or filtered in the meantime, and RecalculateList trusts
    // m_visible, so the flags are renewed before the layout. Switching updates off around many
    // AddItem calls thus costs one layout instead of one for each row.
    UpdateVisibleAttributes(nullptr);
    if (m_window != nullptr)
        RecalculateList(false);
}

void UIList::CloseOpenLayer()
{
    if (m_closeLayerHook != nullptr && m_openLayerId != 0)
    {
        // The id is cleared before the hook runs, so a hook that leads back here, for example
        // through an event, finds 0 and does not close the layer twice. Without a close hook the
        // id stays set.
        const layer_id id = m_openLayerId;
        m_openLayerId = 0;
        m_closeLayerHook(this, id);
    }
}

// ---- Rows ----

PRect UIList::RowFrame(const UIListItem* row)
{
    if (row == nullptr)
        return PRect();
    // Layout moves the element of a wrapper row and not the row, so the row's own frame says
    // nothing about its place on screen. Code that needs a position should ask here.
    return row->m_element != nullptr ? row->m_element->Frame() : row->Frame();
}

// Measures what the row shows and gives it that size. Groups work out their size from their
// children upwards; a plain element or row measures itself. A wrapper returns early, since only
// its element has a size that matters.
void UIList::SizeRowToPreferred(UIListItem* row)
{
    float w = 0.0f;
    float h = 0.0f;
    if (row->m_element != nullptr)
    {
        UIElement* element = row->m_element;
        if (element->GroupKind() != UI_NOT_GROUP)
            element->CalculateLayoutBottomToTop();
        else
            element->CalculatePreferredSize();
        element->GetPreferredSize(&w, &h);
        element->ResizeTo(w, h, false);
        return;
    }
    if (row->GroupKind() != UI_NOT_GROUP)
    {
        row->CalculateLayoutBottomToTop();
        row->GetPreferredSize(&w, &h);
        // A row that is a group must also lay out its children within the new size; a plain resize
        // would leave them where they were.
        row->CalculateLayout(w, h);
        return;
    }
    row->CalculatePreferredSize();
    row->GetPreferredSize(&w, &h);
    row->ResizeTo(w, h, false);
}

UIListItem* UIList::AddItem(UIListItem* row, int index, UIListItem* parent, bool noAttach)
{
    // A row already in the list would appear twice and be deleted twice.
    // Only a row that names this list can be in it: a new row costs no scan
    // of a long list.
    if (row == nullptr || row == parent || (row->m_list == this && m_items.IndexOf(row) >= 0))
        return nullptr;

    // Stays -1, which appends the row, unless a place is found. That includes a parent that is not
    // in this list: the row is still linked to it and gets its level, but goes to the end.
    int at = -1;
    if (parent != nullptr)
    {
        row->m_outlineLevel = static_cast<int16_t>(parent->m_outlineLevel + 1);
        row->m_parentItem = parent;
        parent->m_childCount++;
        const int count = m_items.CountItems();
        // From the end: rows are mostly added under the latest parents.
        int p = -1;
        for (int i = count - 1; i >= 0; i--)
            if (m_items.ItemAtFast(i) == parent)
            {
                p = i;
                break;
            }
        if (p >= 0)
        {
            // The children of the parent, in display order from the parent on.
            int chosen = -1;
            int lastChild = -1;
            int seen = 0;
            // Only direct children are counted, so index is a place among siblings and deeper rows
            // in between are skipped. With a negative index the loop runs to the end and leaves
            // the last child in lastChild.
            for (int i = p + 1; i < count; i++)
            {
                if (m_items.ItemAtFast(i)->m_parentItem != parent)
                    continue;
                lastChild = i;
                if (index >= 0 && seen == index)
                {
                    chosen = i;
                    break;
                }
                seen++;
            }
            if (index >= 0)
            {
                const int d = chosen >= 0 ? chosen : lastChild;
                if (d < 0)
                    at = p + 1;
                else if (d == count - 1)
                    at = -1;
                else
                {
                    const int level = m_items.ItemAtFast(d)->m_outlineLevel;
                    if (m_items.ItemAtFast(d + 1)->m_outlineLevel <= level)
                        at = d;
                    else
                    {
                        at = -1;
                        for (int i = d + 1; i < count; i++)
                        {
                            if (m_items.ItemAtFast(i)->m_outlineLevel <= level)
                            {
                                at = i;
                                break;
                            }
                        }
                    }
                }
            }
            else if (lastChild < 0)
                at = p + 1;
            else
            {
                // The new row goes behind the whole subtree of the last child, at the first
                // shallower row. With levels 0, 1, 2, 0 and the first row as parent, the last
                // child is row 1, row 2 is deeper, and the new row goes in at 3.
                const int level = m_items.ItemAtFast(lastChild)->m_outlineLevel;
                at = -1;
                for (int i = lastChild + 1; i < count; i++)
                {
                    if (m_items.ItemAtFast(i)->m_outlineLevel < level)
                    {
                        at = i;
                        break;
                    }
                }
            }
            // A childless parent in the last row gives p + 1 == count, which is the same as
            // appending.
            if (at >= count)
                at = -1;
        }
    }
    else if (index >= 0 && index < m_items.CountItems())
        at = index;
    // For a row without a parent, an index that is negative or past the end also appends.
    m_items.AddItem(row, at);

    // Set before the row is sized, because rows take their width from their list's data rectangle.
    row->m_list = this;
    SizeRowToPreferred(row);
    // For a wrapper only the element joins the tree. The wrapper keeps a null parent, and the
    // removal code relies on that to know that it must delete the wrapper itself. With noAttach
    // the row is listed but remains wherever it is in another tree.
    if (!noAttach)
        AddElement(row->m_element != nullptr ? row->m_element : row, -1, false);
    CheckAndSetItemVisibity(row);
    if (m_updatesEnabled && m_window != nullptr)
        RecalculateList(false);
    return row;
}

UIListItem* UIList::AddItem(UIElement* element, int index, UIListItem* parent)
{
    if (element == nullptr)
        return nullptr;
    // The list deals in rows, so a bare element gets a wrapper, through which it takes part in
    // outline, filter and layout.
    auto* row = new UIListItem(this, element);
    if (AddItem(row, index, parent, false) == nullptr)
    {
        delete row;
        return nullptr;
    }
    return row;
}

void UIList::RemoveItemInternal(UIListItem* row, bool withChildren)
{
    const int index = m_items.IndexOf(row);
    if (index < 0)
        return;
    // These remembered pointers would otherwise outlive the row; Render reads m_layerRow to see
    // whether the row has moved.
    if (row == m_layerRow)
        m_layerRow = nullptr;
    if (row == m_hoverRow)
        m_hoverRow = nullptr;
    m_items.RemoveItem(index);
    UIListItem* parent = row->m_parentItem;
    // The parent is looked up by address before it is touched, so one that has already left the
    // list is not written to.
    if (parent != nullptr && m_items.IndexOf(parent) >= 0)
        parent->m_childCount--;

    // The children are unlinked before the row goes, so nothing below reads
    // a deleted parent.
    TList<UIListItem*> children;
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* item = m_items.ItemAtFast(i);
        if (item->m_parentItem == row)
        {
            // With withChildren false the children stay in the list as rows without a parent, at
            // the outline level they had.
            item->m_parentItem = nullptr;
            children.AddItem(item);
        }
    }

    if (row->m_element != nullptr)
    {
        // An element in this list's tree is removed through the tree, one without a parent is
        // deleted directly, and one that has moved into another tree is left alone.
        UIElement* element = row->m_element;
        if (element->Parent() == this)
            RemoveElement(element, false);
        else if (element->Parent() == nullptr)
            delete element;
        row->m_element = nullptr;
    }
    // A row in another element's tree (added with noAttach) is not ours to
    // delete.
    if (row->Parent() == this)
        RemoveElement(row, false);
    else if (row->Parent() == nullptr)
        delete row;

    if (withChildren)
    {
        // Each child removes its own children in turn: taking out A, with B below it and C below
        // B, removes A, then B, then C. The unlinking above keeps the inner calls from touching
        // the count of a row that is gone.
        for (UIListItem* child : children)
            RemoveItemInternal(child, true);
    }
}

void UIList::RemoveItem(UIListItem* row, bool withChildren)
{
    if (row == nullptr || m_items.IndexOf(row) < 0)
        return;
    // The recursion does no layout, so removing a whole branch costs one recalculation here.
    RemoveItemInternal(row, withChildren);
    if (m_updatesEnabled)
        RecalculateList(false);
}

void UIList::RemoveItem(UIElement* element)
{
    if (element == nullptr)
        return;
    const int index =
        m_items.FindFirstIndex([element](UIListItem* row) { return row->m_element == element; });
    // Rows below the wrapper are not removed with it; they become rows without a parent.
    if (index >= 0)
        RemoveItem(m_items.ItemAtFast(index), false);
}

void UIList::MakeEmpty()
{
    ScopedViewLock lock(m_window);
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* row = m_items.ItemAtFast(i);
        // Rows marked this way must leave the tree before RemoveAllChildElements runs, as it would
        // take them along with the rest.
        if (row->m_preventDeletion)
        {
            // The row survives for its owner, and so must what it shows.
            if (row->m_element != nullptr && row->m_element->Parent() == this)
                RemoveElementButDontDelete(row->m_element, false);
            if (row->Parent() == this)
                RemoveElementButDontDelete(row, false);
        }
        else if (row->m_element != nullptr && row->Parent() == nullptr)
        {
            // The element goes with the children below; its wrapper row
            // would be lost.
            delete row;
        }
    }
    // Emptied before the children are removed, so a look-up made during the removal finds no row
    // that is on its way out.
    m_items.MakeEmpty();
    m_layerRow = nullptr;
    m_hoverRow = nullptr;
    RemoveAllChildElements(false, true);
}

void UIList::MakeEmptyAndSetSize(unsigned capacity, bool clear)
{
    // The row array grows on demand; a capacity is only a hint.
    (void)capacity;
    if (clear)
        MakeEmpty();
    m_items.MakeEmpty();
}

// Appends the rows to out in display order, after anything already there, and leaves this list
// empty. Without detach, what they show remains in this list's tree. Wrapper rows are then known
// only through out, so its holder has to delete them.
void UIList::MoveAllItemsIntoList(TList<UIListItem*>& out, bool detach)
{
    ScopedViewLock lock(m_window);
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* row = m_items.ItemAtFast(i);
        out.AddItem(row);
        if (!detach)
            continue;
        // Detach what the row shows as well: deleting it with the remaining
        // children would leave the moved row pointing at freed memory.
        if (row->m_element != nullptr && row->m_element->Parent() == this)
            RemoveElementButDontDelete(row->m_element, false);
        if (row->Parent() == this)
            RemoveElementButDontDelete(row, false);
    }
    if (detach)
        RemoveAllChildElements(false, true);
    m_items.MakeEmpty();
    m_layerRow = nullptr;
    m_hoverRow = nullptr;
}

void UIList::ImportAllItemsFromList(UIList* other)
{
    if (other == nullptr || other == this)
        return;
    // The list's own rows must go first, since the assignment below replaces the array that names
    // them.
    MakeEmpty();
    m_items = std::move(other->m_items);
    // These rows now belong here, so the other list must not go on pointing at them.
    other->m_layerRow = nullptr;
    other->m_hoverRow = nullptr;
    {
        // Only what the rows show leaves the other list; anything else the
        // owner put there stays (and is deleted) with it.
        ScopedViewLock lock(other->Window());
        for (int i = 0; i < m_items.CountItems(); i++)
        {
            UIListItem* row = m_items.ItemAtFast(i);
            UIElement* shown = row->m_element != nullptr ? row->m_element : row;
            if (shown->Parent() == other)
                other->RemoveElementButDontDelete(shown, false);
        }
    }
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* row = m_items.ItemAtFast(i);
        // The row must name its new list before its visibility is worked out with this list's
        // filters. Rows are not measured again: they bring their heights along, and the layout
        // gives them this list's width.
        row->m_list = this;
        AddElement(row->m_element != nullptr ? row->m_element : row, -1, false);
        CheckAndSetItemVisibity(row);
    }
    if (m_updatesEnabled && m_window != nullptr)
        RecalculateList(false);
}

void UIList::SortItems(int (*compare)(const void*, const void*))
{
    if (compare == nullptr)
        return;
    // The compare function gets pointers to the array's slots, that is, to UIListItem pointers and
    // not to rows. The array is sorted flat, so compare itself must keep children behind their
    // parents, and rows it calls equal may end up in either order.
    if (m_items.CountItems() > 1)
        std::qsort(m_items.begin(), static_cast<size_t>(m_items.CountItems()), sizeof(UIListItem*),
                   compare);
    RecalculateList(false);
}

// ---- Look-ups ----

int UIList::IndexOf(UIListItem* row) const
{
    return row != nullptr ? m_items.IndexOf(row) : -1;
}

int UIList::IndexOf(UIListItem* row, UIListItem* parent) const
{
    const int p = IndexOf(parent);
    if (p < 0 || row == nullptr || row->m_parentItem != parent)
        return -1;
    // Counts only direct children, the same numbering AddItem uses for its index. For a parent
    // followed by A, a child of A, and B, the result for B is 1. A null parent gives -1, as it is
    // not in the list.
    int n = 0;
    for (int i = p + 1; i < m_items.CountItems(); i++)
    {
        UIListItem* item = m_items.ItemAtFast(i);
        if (item == row)
            return n;
        if (item->m_parentItem == parent)
            n++;
    }
    return -1;
}

int UIList::IndexOfUserData(void* data) const
{
    // If several rows carry the same pointer, the first one is returned.
    return m_items.FindFirstIndex([data](UIListItem* row) { return row->m_itemUserData == data; });
}

UIListItem* UIList::VisibleItemAt(int n) const
{
    const int index = ConvertVisibleIndexToListIndex(n);
    return index >= 0 ? m_items.ItemAtFast(index) : nullptr;
}

int UIList::ConvertVisibleIndexToListIndex(int n) const
{
    if (n < 0)
        return -1;
    // Counts only rows with m_visible set: with shown, hidden, shown, n = 1 gives list index 2.
    int seen = 0;
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        if (!m_items.ItemAtFast(i)->m_visible)
            continue;
        if (seen == n)
            return i;
        seen++;
    }
    return -1;
}

UIListItem* UIList::FirstChild(UIListItem* row, bool leaf) const
{
    const int index = IndexOf(row);
    if (index < 0)
        return nullptr;
    // The leaf search starts at the row itself, so a row that has no children and cannot be
    // expanded is its own answer.
    for (int i = leaf ? index : index + 1; i < m_items.CountItems(); i++)
    {
        UIListItem* item = m_items.ItemAtFast(i);
        if (leaf ? (item->m_childCount <= 0 && !item->m_expandable) : item->m_parentItem == row)
            return item;
    }
    return nullptr;
}

int UIList::IndexOf(PPoint point, UIListItem* parent) const
{
    if (!m_frame.Contains(point))
        return -1;
    const int count = m_items.CountItems();
    if (parent == kAnyParent)
    {
        for (int i = 0; i < count; i++)
        {
            UIListItem* row = m_items.ItemAtFast(i);
            if (row->m_visible && RowFrame(row).Contains(point))
                return i;
        }
        return -1;
    }
    // With a given parent a miss still gives the nearest of its rows in the vertical direction, so
    // a point in the gap between rows finds one. Wrapper rows count only when hit directly.
    int best = -1;
    float bestDistance = 1000000.0f;
    for (int i = 0; i < count; i++)
    {
        UIListItem* row = m_items.ItemAtFast(i);
        if (!row->m_visible || row->m_parentItem != parent)
            continue;
        const PRect frame = RowFrame(row);
        if (frame.Contains(point))
            return i;
        if (row->m_element != nullptr)
            continue;
        float distance = 0.0f;
        if (point.y < frame.top)
            distance = frame.top - point.y;
        else if (point.y >= frame.bottom)
            distance = point.y - frame.bottom;
        // Strictly less, so the earlier row wins a tie. With rows at 0 to 20 and 24 to 44, y = 22
        // is 2 away from both and gives the first; y = 23 gives the second.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

int UIList::IndexForY(float y) const
{
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* row = m_items.ItemAtFast(i);
        if (!row->m_visible)
            continue;
        const PRect frame = RowFrame(row);
        // The spacing below a row counts as part of it, so there are no gaps between neighbours: a
        // row from 10 to 30 with spacing 2 takes y from 10 up to, but not including, 32.
        if (frame.top <= y && y < frame.bottom + m_rowSpacing)
            return i;
    }
    return -1;
}

PRect UIList::GetItemExtents() const
{
    PRect extents;
    bool any = false;
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* row = m_items.ItemAtFast(i);
        if (!row->m_visible)
            continue;
        const PRect frame = RowFrame(row);
        // The first frame is taken as it is; a union with the initial rectangle could stretch the
        // result to a place where no row is.
        if (!any)
            extents = frame;
        else
            extents =
                PRect(std::min(extents.left, frame.left), std::min(extents.top, frame.top),
                      std::max(extents.right, frame.right), std::max(extents.bottom, frame.bottom));
        any = true;
    }
    // Without a visible row the right and bottom edges lie before the left and top ones, which
    // tells this case from a real area.
    return any ? extents : PRect(0, 0, -1, -1);
}

bool UIList::IsItemVisible(int index) const
{
    UIListItem* row = m_items.ItemAt(index);
    if (row == nullptr)
        return false;
    const PRect frame = RowFrame(row);
    // The whole height must be inside the list, so a row cut off at the top or bottom edge does
    // not count.
    return frame.top >= m_frame.top && frame.bottom <= m_frame.bottom;
}

int UIList::LocateTopItemIndex() const
{
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        if (RowFrame(m_items.ItemAtFast(i)).top >= m_frame.top)
            return i;
    }
    // Also the answer for an empty list, so the result has to be checked against the row count
    // before use.
    return 0;
}

int UIList::LocateBottomItemIndex() const
{
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        if (RowFrame(m_items.ItemAtFast(i)).top > m_frame.bottom)
            return i > 0 ? i - 1 : 0;
    }
    // No row starts below the bottom edge, so the last one is taken; an empty list gives -1.
    return m_items.CountItems() - 1;
}

int UIList::LocateCenterItem(float* fraction) const
{
    const float centre = (m_frame.top + m_frame.bottom) * 0.5f;
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* row = m_items.ItemAtFast(i);
        // Hidden rows keep the frame of their last placement.
        if (!row->m_visible)
            continue;
        const PRect frame = RowFrame(row);
        if (frame.ContainsY(centre))
        {
            // How far down the row the centre lies: a centre at 150 in a row from 140 to 180 gives
            // 10 / 40 = 0.25. A centre that falls between rows finds nothing and gives -1 with
            // fraction 0.
            if (fraction != nullptr)
                *fraction = frame.Height() > 0.0f ? (centre - frame.top) / frame.Height() : 0.0f;
            return i;
        }
    }
    if (fraction != nullptr)
        *fraction = 0.0f;
    return -1;
}

int UIList::LocatePreviousNextIndexForSameOutlineLevel(int index, int direction) const
{
    UIListItem* start = m_items.ItemAt(index);
    if (start == nullptr || direction == 0)
        return index;
    const int level = start->m_outlineLevel;
    if (direction > 0)
    {
        // Deeper rows are skipped, but a shallower one ends the search too. With levels 0, 1, 2,
        // 1, going forward from index 1 gives 3. When nothing is found the starting index comes
        // back, which callers can use to detect the end.
        for (int i = index + 1; i < m_items.CountItems(); i++)
        {
            if (m_items.ItemAtFast(i)->m_outlineLevel <= level)
                return i;
        }
    }
    else
    {
        for (int i = index - 1; i >= 0; i--)
        {
            if (m_items.ItemAtFast(i)->m_outlineLevel <= level)
                return i;
        }
    }
    return index;
}

// ---- Visibility ----

bool UIList::CheckAndSetItemVisibity(UIListItem* row)
{
    if (row == nullptr)
        return false;
    bool visible = true;
    int walked = 0;
    // One collapsed ancestor at any height hides the row, so the whole chain is walked and not
    // just the direct parent.
    for (UIListItem* a = row->m_parentItem; a != nullptr && walked < kMaxAncestorWalk;
         a = a->m_parentItem, walked++)
    {
        if (!a->m_expanded)
        {
            visible = false;
            break;
        }
    }
    if (visible && m_filterText.Length() > 0 && row->IsFilteredOut(m_filterText.String()))
        visible = false;
    // The predicate returns true for rows to hide, in the same sense as IsFilteredOut.
    if (visible && m_filterPredicate && m_filterPredicate(row))
        visible = false;
    row->m_visible = visible;
    if (visible)
    {
        // A shown row keeps its ancestors shown, so matches stay in context.
        walked = 0;
        // This can bring back a parent that the filter has just hidden. It cannot open a collapsed
        // branch, because getting here means that the ancestors walked above are expanded.
        for (UIListItem* a = row->m_parentItem; a != nullptr && walked < kMaxAncestorWalk;
             a = a->m_parentItem, walked++)
            a->m_visible = true;
    }
    return visible;
}

void UIList::UpdateVisibleAttributes(UIListItem*)
{
    // The order matters: parents stand before their children, so a parent hidden by the filter is
    // shown again when a matching child is reached later in the same pass.
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* row = m_items.ItemAtFast(i);
        if (row == nullptr)
            break;
        CheckAndSetItemVisibity(row);
    }
}

// ---- Layout ----

void UIList::NotifyRowShown(UIListItem* row, int index)
{
    if ((m_listFlags & UI_LIST_NOTIFY_SHOWN_ROWS) == 0 || row->m_shownOnce)
        return;
    // Needs the row's final frame, which is why PlaceRow calls this after moving the row.
    if (!Meets(RowFrame(row), m_frame))
        return;
    // Set before the callback, so a callback that causes another layout does not report the row
    // again.
    row->m_shownOnce = true;
    if (onRowShown)
        onRowShown(this, index);
}

float UIList::PlaceRow(UIListItem* row, int index, float baseX, float y, bool layOut)
{
    const float width = m_frame.Width();
    float height = 0.0f;
    if (row->m_element != nullptr)
    {
        UIElement* element = row->m_element;
        // A wrapped element is shifted and narrowed by its indent: offset 20, level 2 and
        // indentation 16 give 52. A row that is its own element gets the full width from baseX.
        const float indent = m_xOffset + static_cast<float>(row->m_outlineLevel) * m_indentation;
        element->MoveTo(PPoint(baseX + indent, m_frame.top + y), false);
        if (layOut)
        {
            element->CalculateLayout(width - indent, 10.0f);
            element->SetHiddenCounter(m_hiddenCounter);
        }
        // Read after the layout, which may have changed the height; the rows below are placed from
        // this value.
        height = element->Frame().Height();
    }
    else
    {
        row->MoveTo(PPoint(baseX, m_frame.top + y), false);
        if (layOut)
        {
            row->ResizeTo(width, row->Frame().Height(), false);
            if (row->GroupKind() != UI_NOT_GROUP)
                row->CalculateLayout(width, row->Frame().Height());
            row->SetHiddenCounter(m_hiddenCounter);
        }
        height = row->Frame().Height();
    }
    NotifyRowShown(row, index);
    // The caller adds this to y to get the top of the next row.
    return height + m_rowSpacing;
}

void UIList::RecalculateList(bool force)
{
    if (!force && !m_updatesEnabled)
        return;
    ScopedViewLock lock(m_window);

    const PPoint position = DataPosition();
    // Rows sit on whole pixels. Exactly half rounds down: 10.5 becomes floor(10.999) = 10, while
    // 10.6 becomes 11.
    float sx = std::floor(position.x + 0.499f);
    float sy = std::floor(position.y + 0.499f);
    if (onHorizontalScroll && -sx != m_lastHorizontalOffset)
    {
        // The offset is stored before the callback runs and is passed on only when it changes; a
        // list scrolled 30 to the right reports -30.
        m_lastHorizontalOffset = -sx;
        onHorizontalScroll(-sx);
    }

    float y = -sy;
    float baseX = m_frame.left - sx;
    int visibleCount = 0;
    const bool stripes = (m_listFlags & UI_LIST_STRIPES) != 0;
    for (int i = 0; i < m_items.CountItems(); i++)
    {
        UIListItem* row = m_items.ItemAtFast(i);
        if (!row->m_visible)
        {
            UIElement* shown = row->m_element != nullptr ? row->m_element : row;
            // One more than the list's own counter keeps the row hidden even while the list is
            // shown. PlaceRow sets the counter back to the list's when the row appears again.
            shown->SetHiddenCounter(m_hiddenCounter + 1);
            continue;
        }
        y += PlaceRow(row, i, baseX, y, true);
        // Based on the count of visible rows and not on i, so the stripes still alternate when
        // rows in between are hidden.
        row->m_stripe = stripes && (visibleCount & 1) != 0;
        visibleCount++;
    }

    // Takes off the spacing after the last row and adds back the scroll offset that y started
    // from. Three rows of 20 with spacing 2 at offset 10 end at y = 56, and 56 - 2 + 10 = 64,
    // which is 60 for the rows and 4 for two gaps.
    const float contentHeight = y - m_rowSpacing + sy;
    SetDataRectangle(PRect(0, 0, m_frame.Width(), contentHeight), 1.0f, 1.0f, false);

    // The data rectangle may have clamped the position: move the rows again.
    const PPoint clamped = DataPosition();
    const float nsx = std::floor(clamped.x + 0.499f);
    const float nsy = std::floor(clamped.y + 0.499f);
    // This happens when the content has become shorter than the old scroll position allows. Sizes
    // do not depend on the position, so the second pass only moves the rows.
    if (nsx != sx || nsy != sy)
    {
        sx = nsx;
        sy = nsy;
        y = -sy;
        baseX = m_frame.left - sx;
        for (int i = 0; i < m_items.CountItems(); i++)
        {
            UIListItem* row = m_items.ItemAtFast(i);
            if (row->m_visible)
                y += PlaceRow(row, i, baseX, y, false);
        }
    }
    Invalidate(false);
}

bool UIList::CalculateLayoutTopToBottom(float, float)
{
    // The proposed size is ignored: rows are laid out from the list's own frame. With another
    // group kind nothing is done here.
    if (m_groupKind == kUIListGroupKind)
        RecalculateList(false);
    return false;
}

void UIList::CalculateLayoutBottomToTop()
{
    if (!m_updatesEnabled)
    {
        // While updates are off the children are not measured, and a list that already has a
        // preferred size asks for the size it has now.
        if (m_preferredWidth >= 0.0f)
            SetPreferredSize(m_frame.Width(), m_frame.Height());
        return;
    }
    const bool noPreferred = m_preferredWidth < 0.0f;
    ui_layout_sums sums;
    CalculateChildrenAndCollectMinMaxSizes(noPreferred, sums);
    if (m_groupKind == kUIListGroupKind)
    {
        UIElement* first = ChildAt(0);
        float firstW = 0.0f;
        float firstH = 0.0f;
        if (first != nullptr)
            first->GetPreferredSize(&firstW, &firstH);
        // The list asks for its initial size the first time and for its current size later. It
        // does not grow with its rows; content that does not fit is reached by scrolling.
        float w = noPreferred ? m_initialWidth : m_frame.Width();
        float h = noPreferred ? m_initialHeight : m_frame.Height();
        if ((m_listFlags & UI_LIST_WIDTH_FROM_FIRST_ROW) != 0 && first != nullptr)
            w = firstW;
        if ((m_listFlags & UI_LIST_HEIGHT_FROM_FIRST_ROW) != 0 && first != nullptr)
            h = firstH;
        m_preferredWidth = w;
        m_preferredHeight = h;
    }
    ApplyLayoutPostProcessing();
}

void UIList::FontSizeChanged()
{
    // Hidden rows are measured as well, so they have the right height when they are shown later.
    // The layout is forced and therefore happens even while updates are disabled.
    for (int i = 0; i < m_items.CountItems(); i++)
        SizeRowToPreferred(m_items.ItemAtFast(i));
    RecalculateList(true);
}

void UIList::SetDataPosition(PPoint position, bool clamp)
{
    UIElement::SetDataPosition(position, clamp);
    // Rows hold window positions that include the scroll offset, so each scroll has to place them
    // again.
    if (m_updatesEnabled)
        RecalculateList(false);
}

// ---- Drawing ----

void UIList::Render(PBufferWindow* bitmap)
{
    if (m_openLayerId != 0 && m_window != nullptr)
    {
        UIElement* root = FindRoot();
        // Stays 0 when the list hangs under the window's main root; the checks below are only for
        // a list that itself lives in a layer.
        const layer_id own =
            root != m_window->RootElement() ? m_window->FindLayerByRootElement(root) : 0;
        if (own != 0)
        {
            float opacity = 1.0f;
            m_window->LayerInfo(own, nullptr, &opacity, nullptr, nullptr);
            // The opened layer was placed for one row at one scroll position. It is closed when
            // that row has been removed, has moved, or the list has scrolled, and also when the
            // list's own layer is below 0.7 opacity, as during a fade.
            const bool moved = m_layerRow == nullptr ||
                               m_layerRow->Frame().LeftTop() != m_layerRowLeftTop ||
                               DataPosition() != m_layerDataPosition;
            if (opacity < 0.7f || moved)
                CloseOpenLayer();
        }
    }

    m_backgroundColor = ResolveColour(kListBackgroundToken);
    p_bufferfill_rectangle(bitmap, m_frame, 0, m_backgroundColor);

    UIListItem* row = m_items.ItemAt(m_insertIndex);
    if (row != nullptr)
    {
        // The mark must stand out from the background: yellow on one with a grey value below 96,
        // black on a lighter one.
        const uint32_t colour =
            ConvertToGreyscale(m_backgroundColor) < 96 ? 0xFFFFD800u : 0xFF000000u;
        const PRect frame = RowFrame(row);
        // The mark fills the gap beside the row. For a row from 40 to 60 with spacing 4 it runs
        // from 60 to 64 at the bottom or from 36 to 40 at the top; with spacing 0 it has no
        // height.
        const PRect band =
            m_insertToBottom
                ? PRect(m_frame.left, frame.bottom, m_frame.right, frame.bottom + m_rowSpacing)
                : PRect(m_frame.left, frame.top - m_rowSpacing, m_frame.right, frame.top);
        p_bufferfill_rectangle(bitmap, band, 1, colour);
    }
}

void UIList::PostRender(PBufferWindow* bitmap)
{
    if (!m_rubberBandActive || bitmap == nullptr)
        return;
    // The four values are two corner points. The band is cut to the list, since a drag may go
    // beyond its edges.
    PRect band(PPoint(m_rubberBand[0], m_rubberBand[1]), PPoint(m_rubberBand[2], m_rubberBand[3]));
    band = band & m_frame;
    const PRect savedClip = bitmap->clip;
    bitmap->clip = bitmap->clip & m_frame;
    // Keeps red, green and blue and sets the alpha to 0x60, so the rows show through: 0xFF3366CC
    // becomes 0x603366CC.
    const uint32_t colour = (ResolveColour(kSelectionToken) & 0x00FFFFFFu) | 0x60000000u;
    if (band.IsValid())
        p_bufferfill_rectangle(bitmap, band, 1, colour);
    bitmap->clip = savedClip;
}

// ---- Window attachment and events ----

void UIList::AttachedToWindow()
{
    if ((m_listFlags & UI_LIST_AUTOSCROLL) == 0 || m_parent == nullptr ||
        m_parent->Window() == nullptr)
        return;
    UIWindowBase* window = m_parent->Window();
    // Being attached again in the same window must not subscribe twice; a change of window drops
    // the old subscription before the new one is made.
    if (m_globalEventsWindow == window)
        return;
    if (m_globalEventsWindow != nullptr)
        m_globalEventsWindow->UnsubscribeFromGlobalEvents(this);
    window->SubscribeToGlobalEvents(this, false, true, false);
    m_globalEventsWindow = window;
}

void UIList::DetachedFromWindow()
{
    UIWindowBase* window = m_window;
    CancelAutoExpand();
    // The timer belongs to the window, so the task is cancelled while the window is still at hand.
    if (m_autoExpandTask != nullptr && window != nullptr)
        window->GetLowResTimer()->CancelTask(m_autoExpandTask);
    m_autoExpandTask = nullptr;
    // Nothing steps a detached list; its owner may delete it without the
    // view lock.
    m_smoothScroll.ResetAndRemoveAnimation();
    // The window may be gone by the time the list is deleted: forget it now.
    if (m_globalEventsWindow != nullptr)
        m_globalEventsWindow->UnsubscribeFromGlobalEvents(this);
    // With this null the destructor skips its own unsubscribe call.
    m_globalEventsWindow = nullptr;
}

void UIList::EventOccured(int code)
{
    // A layer opened from a row must not stay up on its own once the list is dragged, hidden or
    // removed.
    if (code == UIEventCode("Drag") || code == kUIEventHide || code == kUIEventRemoved)
        CloseOpenLayer();
}
