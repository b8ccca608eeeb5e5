#pragma once
// UIList: the list and outline view. A vertical stack of rows (UIListItem or
// its subclasses), optionally nested into outline levels; it scrolls through
// its data rectangle, keeps the rows' selection, expansion and visibility,
// lays the visible rows out top to bottom and reports through its item hook,
// optional callbacks and its Publisher base.
//
// Ownership: the row array owns nothing. A plain row is a child element of
// the list; for a row that shows an element, the element is the child and
// the row itself is not. RemoveItem deletes row and element; the destructor
// deletes the element rows still in the array (the tree deletes the rest).
//
// Threads: everything runs on the window's thread; RecalculateList takes the
// (re-entrant) view-hierarchy lock itself.
#include "Publisher.h"
#include "SmoothScroll.h"
#include "TList.h"
#include "UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class PBufferWindow;
class PFont;
class PMessage;
class UIList;
class UIListItem;
class UIStringItem;

using layer_id = int32_t;

// Bits of the list flags.
enum : int32_t
{
    UI_LIST_SINGLE_SELECTION = 0x1,
    UI_LIST_DESELECT_ON_BACKGROUND_CLICK = 0x2,
    UI_LIST_DRAG_ROWS = 0x4,
    UI_LIST_REORDER_BY_DRAG = 0x8,
    UI_LIST_DRAG_SELECTED_ROWS = 0x20,
    UI_LIST_ACCEPT_FOREIGN_DROPS = 0x40,
    UI_LIST_REPORT_IMPLICIT_DESELECTION = 0x80,
    UI_LIST_SELECT_ON_CONTEXT_CLICK = 0x200,
    UI_LIST_CONTEXT_DOUBLE_CLICK = 0x400,
    UI_LIST_DROP_ON_PARENT_ROWS = 0x800,
    UI_LIST_NOTIFY_SHOWN_ROWS = 0x1000,
    UI_LIST_NO_OFFSETS = 0x2000,
    UI_LIST_WIDTH_FROM_FIRST_ROW = 0x4000,
    UI_LIST_HEIGHT_FROM_FIRST_ROW = 0x8000,
    UI_LIST_STRIPES = 0x10000,
    UI_LIST_DROP_ON_KIND = 0x20000,
    UI_LIST_AUTOSCROLL = 0x40000,
    UI_LIST_SMOOTH_WHEEL = 0x80000,
    UI_LIST_RUBBER_BAND = 0x100000,
};

// The list's group kind (self-laid-out container).
inline constexpr UIGroupKind kUIListGroupKind = static_cast<UIGroupKind>(5);
// Drop codes: a drag of list rows, and files dropped from outside.
inline constexpr uint32_t kUIListDragCode = 0x55496C69;     // 'UIli'
inline constexpr uint32_t kUIListFileDropCode = 0x5F445250; // '_DRP'

using UIListHook = void (*)(UIList*, int code, int index);
using UIListDragBitmapHook = void (*)(UIList*, UIListItem*, PBufferWindow*, bool*, PPoint*, PPoint);
using UIListPrepareDragMessageHook = void (*)(UIList*, UIListItem*, PMessage*);
using UIListItemDroppedHook = void (*)(UIList*, PPoint, TList<UIListItem*>*, PMessage*);
using UIListItemMovedHook = bool (*)(UIList*, UIListItem*, int);
using UIListOpenLayerHook = layer_id (*)(UIList*, UIListItem*);
using UIListCloseLayerHook = void (*)(UIList*, layer_id);

class UIList : public UIElement, public Publisher
{
    friend class UIListItem;

public:
    // ==== model, rows, layout and drawing (lista) ====
    UIList(int flags, UIListHook hook);
    explicit UIList(int flags);
    ~UIList() override;
    UIList(const UIList&) = delete;
    UIList& operator=(const UIList&) = delete;

    // Element overrides (layout, drawing, window attachment).
    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void FontSizeChanged() override;
    void Render(PBufferWindow* bitmap) override;
    void PostRender(PBufferWindow* bitmap) override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;
    void EventOccured(int code) override;
    void SetDataPosition(PPoint position, bool clamp) override;

    // Settings and hooks. The Get forms write nothing for a null pointer.
    void SetHookFunction(UIListHook hook) { m_itemHook = hook; }
    void GetHookFunction(UIListHook* hook) const;
    void SetDragBitmapHookFunction(UIListDragBitmapHook hook) { m_dragBitmapHook = hook; }
    void GetDragBitmapHookFunction(UIListDragBitmapHook* hook) const;
    void SetPrepareDragMessageHookFunction(UIListPrepareDragMessageHook hook)
    {
        m_prepareDragMessageHook = hook;
    }
    void GetPrepareDragMessageHookFunction(UIListPrepareDragMessageHook* hook) const;
    void SetItemDroppedHookFunction(UIListItemDroppedHook hook) { m_itemDroppedHook = hook; }
    void GetItemDroppedHookFunction(UIListItemDroppedHook* hook) const;
    void SetItemMovedHookFunction(UIListItemMovedHook hook) { m_itemMovedHook = hook; }
    void GetItemMovedHookFunction(UIListItemMovedHook* hook) const;
    void SetLayerHookFunctions(UIListOpenLayerHook open, UIListCloseLayerHook close);
    UIListOpenLayerHook OpenLayerHook() const { return m_openLayerHook; }
    UIListCloseLayerHook CloseLayerHook() const { return m_closeLayerHook; }
    // Replaces the list flags only: element flags and drop codes stay.
    void SetListFlags(int flags) { m_listFlags = flags; }
    int ListFlags() const { return m_listFlags; }
    // Negative arguments keep their value; UI_LIST_NO_OFFSETS forces 0.
    void SetOffsets(float xOffset, float indentation, float spacing);
    void GetOffsets(float* xOffset, float* indentation, float* spacing) const;
    // Turning updates back on recomputes every row's visibility and, in a
    // window, lays the list out once.
    void EnableUpdates(bool enable);
    bool UpdatesEnabled() const { return m_updatesEnabled; }
    // The two triangle icons at a size (null when the icon set is missing).
    static void GetStandardExpandTriangle(PBufferWindow*& open, PBufferWindow*& closed, int size);
    PBufferWindow* ClosedTriangle() const { return m_closedTriangle; }
    PBufferWindow* OpenTriangle() const { return m_openTriangle; }

    // Rows. AddItem returns the row (null for a null row).
    UIListItem* AddItem(UIListItem* row, int index = -1, UIListItem* parent = nullptr,
                        bool noAttach = false);
    // Wraps the element in a new row that the list owns.
    UIListItem* AddItem(UIElement* element, int index = -1, UIListItem* parent = nullptr);
    // A text row (UIStringItem); defined with the text rows.
    UIStringItem* AddItem(const char* text, int index = -1, UIListItem* parent = nullptr,
                          PFont* font = nullptr);
    // The same row made plain (UIStringItem::SetPlain): for names of files,
    // folders and records, whose brackets are never markup.
    UIStringItem* AddPlainItem(const char* text, int index = -1, UIListItem* parent = nullptr,
                               PFont* font = nullptr);
    // Removes and deletes the row (and its element); with children also its
    // descendants, else they lose their parent link.
    void RemoveItem(UIListItem* row, bool withChildren);
    // The first row that shows the element, without its children.
    void RemoveItem(UIElement* element);
    void MakeEmpty();
    void MakeEmptyAndSetSize(unsigned capacity, bool clear);
    // Appends every row to out; with detach the rows (and the elements they
    // show) leave the element tree alive, everything else is deleted.
    void MoveAllItemsIntoList(TList<UIListItem*>& out, bool detach);
    // Empties this list and takes over the other list's rows.
    void ImportAllItemsFromList(UIList* other);
    void SortItems(int (*compare)(const void*, const void*));

    // Look-ups; none changes the list.
    int CountItems() const { return m_items.CountItems(); }
    UIListItem* ItemAt(int index) const { return m_items.ItemAt(index); }
    int IndexOf(UIListItem* row) const;
    int IndexOf(UIListItem* row, UIListItem* parent) const;
    int IndexOfUserData(void* data) const;
    UIListItem* VisibleItemAt(int n) const;
    int ConvertVisibleIndexToListIndex(int n) const;
    UIListItem* FirstChild(UIListItem* row, bool leaf) const;
    // Hit tests. kAnyParent as the parent matches every visible row.
    inline static UIListItem* const kAnyParent =
        reinterpret_cast<UIListItem*>(~static_cast<uintptr_t>(0));
    int IndexOf(PPoint point, UIListItem* parent) const;
    int IndexForY(float y) const;
    PRect GetItemExtents() const;
    bool IsItemVisible(int index) const;
    int LocateTopItemIndex() const;
    int LocateBottomItemIndex() const;
    int LocateCenterItem(float* fraction) const;
    int LocatePreviousNextIndexForSameOutlineLevel(int index, int direction) const;

    // Visibility from expansion, filter and predicate; see the .cpp.
    bool CheckAndSetItemVisibity(UIListItem* row);
    // Every row in order, whatever row is given.
    void UpdateVisibleAttributes(UIListItem* row = nullptr);

    // Places the visible rows and sets the data rectangle (only when forced
    // or while updates are on).
    void RecalculateList(bool force);

    // Closes the layer opened for a selected row (close hook, id 0).
    void CloseOpenLayer();
    int InsertIndex() const { return m_insertIndex; }
    bool InsertToBottom() const { return m_insertToBottom; }
    int DropTargetIndex() const { return m_dropTargetIndex; }
    // The rectangle a row occupies: its element's frame for element rows.
    static PRect RowFrame(const UIListItem* row);

    // Callbacks set directly by owners.
    std::function<void(float)> onHorizontalScroll;
    std::function<void(UIList*, int)> onRowShown;
    std::function<void(UIList*, PMessage*, UIListItem*)> onDrop;
    std::function<void(UIList*, TList<UIListItem*>&, PMessage&, PBufferWindow&, bool*, PPoint*,
                       PPoint)>
        onPrepareDrag;
    std::function<bool(UIList*, TList<UIListItem*>&, PMessage&, PBufferWindow&, PBufferWindow**,
                       PBufferWindow**, bool*, PPoint*, PPoint)>
        onPrepareDragWithImages;
    std::function<void(TList<UIListItem*>*, int)> onRowsMoved;
    // ==== end lista ====

    // ==== selection, expansion and filtering (listb) ====
    // Selection. A report of code n goes, with notify, to the item hook and
    // the matching event at once; without notify it becomes the pending
    // report that DeferredHookCall delivers (rows call it at the end of their
    // mouse handling). A row that is not in this list changes nothing.
    void SelectItem(UIListItem* row, bool toggle, bool notify, bool openLayer, bool keepOthers);
    // Shift click: the visible, unselected rows between the row and the
    // nearest selected row (the lower on a tie); the row alone when none.
    void SelectItemRange(UIListItem* row, bool notify);
    void Select(int index, bool notify);
    // Bounds are clamped into the list; no hook calls.
    void SelectRange(int first, int last, bool notify);
    void DeselectRange(int first, int last, bool notify);
    void Deselect(int index);
    void SelectAll();
    // Every selected row but index except, each with hook code 3.
    void DeselectAll(int except = -1);
    void DeselectAllWithoutHookCallback();
    // The index of the n-th selected row (from 0), -1 none.
    int CurrentSelection(int n = 0) const;
    int CountSelectedItems() const;
    UIListItem* SelectedItemAt(int n) const;
    // A new list of the selected rows in display order; the caller deletes
    // the list (not the rows).
    TList<UIListItem*>* GetSelectedItems() const;
    // Delivers the pending report; it stays pending afterwards.
    void DeferredHookCall();
    int PendingHookCode() const { return m_pendingHookCode; }
    int PendingHookValue() const { return m_pendingHookValue; }
    // Hook code 1 and event 1 under the invoke lock.
    void InvokeItem(UIListItem* row);
    layer_id OpenLayerId() const { return m_openLayerId; }

    // Expansion. Only the rows' expanded flags change; visibility follows.
    void Expand(int index);
    void Collapse(int index);
    void ExpandItem(UIListItem* row, bool expand);
    void ExpandAll();
    void CollapseAll();
    // depth 0 finishes the walk (visibility, layout, event); nested calls
    // pass other depths.
    void CollapseAllUnder(UIListItem* row, bool recursive, int depth = 0);
    void ExpandAllUnder(UIListItem* row, bool recursive, int depth = 0);
    // Toggles the direct children of the row as a group.
    void ExpandChildren(UIListItem* row);
    // Rows under a drag that rests for delay microseconds toggle.
    void OnMouseOverAutoExpand(long long delay);
    // Cancels a pending automatic expansion (detaching from the window does).
    void CancelAutoExpand();

    // Filtering. A non-empty text or a set predicate expands every row.
    void FilteringChanged(const char* text);
    void FilteringChangedLambda(std::function<bool(UIListItem*)> predicate);
    const PString& FilterText() const { return m_filterText; }
    // ==== end listb ====

    // ==== mouse, scrolling, drag and drop (listb-mouse) ====
    // Mouse down on the background (rows handle their own): rubber band,
    // background deselection and the background reports.
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    // The drag message is null when no drag is in progress.
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* dragMessage) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override;
    void GlobalMouseMoved(PPoint point, PMessage* dragMessage) override;
    void MessageDropped(PPoint point, PMessage* message) override;
    // One step of the scroll animation (animation thread); false ends it.
    bool DoAnimation();
    // placement 2 bottom, 0 centre, anything else top.
    void ScrollToItem(UIListItem* row, signed char placement);
    void ScrollToTopItem(UIListItem* row) { ScrollToItem(row, 1); }
    // The insert line for a point, without repainting.
    void FillInsertIndexOSX(PPoint point);
    int LastInsertIndex() const { return m_lastInsertIndex; }
    // Moves each row (with its deeper followers when withChildren) to the
    // target list index; -1 appends. The moved hook may veto a block.
    void MoveItems(TList<UIListItem*>* rows, int target, bool withChildren);
    // 0, or -1 when the target lies inside the moved block.
    int MoveItem(UIListItem* row, int target, bool withChildren);
    UIListItem* HoverRow() const { return m_hoverRow; }
    bool IsRubberBandActive() const { return m_rubberBandActive; }
    const SmoothScrollState& SmoothScroll() const { return m_smoothScroll; }
    // Whether the row belongs to a list that exists now, compared by
    // address only: rows named by drag messages are checked here before
    // they are touched. The list is written to owner when given. Lists
    // whose window's lock another thread holds are not searched.
    static bool IsLiveRow(const void* row, UIList** owner = nullptr);
    // ==== end listb-mouse ====

    // ==== what the rows' drawing and mouse handling need (rows) ====
    // ==== end rows ====

protected:
    // ==== model state (lista) ====
    void InitList(int flags, bool requireMouseMoved, float rowSpacing);
    // Preferred size of a row (its element's, or its own) as when added.
    void SizeRowToPreferred(UIListItem* row);
    // Moves and lays out one visible row; returns its advance.
    float PlaceRow(UIListItem* row, int index, float baseX, float y, bool layOut);
    void NotifyRowShown(UIListItem* row, int index);
    // Removes from the array, unlinks and deletes; no relayout.
    void RemoveItemInternal(UIListItem* row, bool withChildren);
    // Deletes the element rows of the array that the element tree would not.
    void DeleteElementRows();

    int32_t m_listFlags = 0;
    bool m_updatesEnabled = true;
    UIListHook m_itemHook = nullptr;
    TList<UIListItem*> m_items;
    uint32_t m_backgroundColor = 0;
    PString m_filterText;
    std::function<bool(UIListItem*)> m_filterPredicate;
    float m_initialWidth = 1.0f;
    float m_initialHeight = 1.0f;
    float m_xOffset = 0.0f;
    float m_indentation = 0.0f;
    float m_rowSpacing = 0.0f;
    int32_t m_insertIndex = -1;
    int32_t m_lastInsertIndex = -1;
    bool m_insertToBottom = false;
    UIListDragBitmapHook m_dragBitmapHook = nullptr;
    UIListPrepareDragMessageHook m_prepareDragMessageHook = nullptr;
    UIListItemDroppedHook m_itemDroppedHook = nullptr;
    UIListItemMovedHook m_itemMovedHook = nullptr;
    int32_t m_pendingHookCode = 0;
    int32_t m_pendingHookValue = 0;
    UIListOpenLayerHook m_openLayerHook = nullptr;
    UIListCloseLayerHook m_closeLayerHook = nullptr;
    layer_id m_openLayerId = 0;
    PPoint m_layerDataPosition;
    UIListItem* m_layerRow = nullptr;
    PPoint m_layerRowLeftTop;
    int32_t m_lastMouseButtons = 0;
    PPoint m_lastMouseDownPoint;
    float m_lastHorizontalOffset = 0.0f;
    int32_t m_dropTargetIndex = -1;
    std::mutex m_invokeLock;
    UIWindowBase* m_globalEventsWindow = nullptr;
    SmoothScrollState m_smoothScroll;
    bool m_rubberBandActive = false;
    float m_rubberBand[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The low-resolution timer's task (timer_data*), null none.
    void* m_autoExpandTask = nullptr;
    int64_t m_autoExpandDelay = 1000000;
    bool m_autoExpandEnabled = false;
    UIListItem* m_hoverRow = nullptr;
    // From the icon cache; not owned.
    PBufferWindow* m_closedTriangle = nullptr;
    PBufferWindow* m_openTriangle = nullptr;
    // ==== end lista state ====

    // ==== selection and mouse state (listb) ====
    // Publishes the event that belongs to a hook code (1 to 8).
    void PublishForCode(int code, int value);
    void OpenLayerForRow(UIListItem* row);
    // Marks every row expanded without events (filtering).
    void ExpandEveryRow();
    // Visibility of every row, then the layout.
    void RefreshVisibility();
    void ArmAutoExpand();
    void RubberBandStep(PPoint mouse);
    void RubberBandSelect(int first, int last, bool select);
    // The rows a drag message names that exist now, in order.
    void CollectDraggedRows(PMessage* message, TList<UIListItem*>& rows);
    // Finds which addresses are rows of live lists (UIListMouse.cpp).
    friend struct UIListLiveRows;
    // The band of the insert line at (index, bottom); -1 the list's top.
    PRect InsertBand(int index, bool bottom) const;
    // The insert position for a point (r, bottom); false when none is shown.
    void ComputeInsertIndex(PPoint point, UIListItem* parent, int* index, bool* bottom) const;
    void RedrawDuringDrag(PRect area);
    // The step function of the smooth-scroll animation.
    std::function<bool(unsigned long long)> ScrollStep();
    // Registers the list among the live lists for the whole of its life
    // (its last member, so it leaves first).
    struct LiveListEntry
    {
        explicit LiveListEntry(UIList* list);
        ~LiveListEntry();
        LiveListEntry(const LiveListEntry&) = delete;
        LiveListEntry& operator=(const LiveListEntry&) = delete;
        UIList* list;
    };
    // The pending automatic expansion, shared with the timer's callback so
    // that either side may finish first.
    struct AutoExpandTicket;
    std::shared_ptr<AutoExpandTicket> m_autoExpandTicket;
    int m_rubberAnchor = 0;
    int m_rubberLastEnd = 0;
    bool m_rubberInside = false;
    LiveListEntry m_liveEntry{this};
    // ==== end listb state ====
};
