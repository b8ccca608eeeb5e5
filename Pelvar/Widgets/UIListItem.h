#pragma once
// UIListItem: one row of a UIList. It carries what the list needs to know of
// a row: the element it shows (element rows), its place in the outline, its
// selection, drag and enabled state, a filter text, user data and path, and
// the rectangle of the expand triangle. A plain row wraps an element; the
// text, image and check-box rows derive from it and draw themselves.
//
// Threads: rows live on the window's thread; nothing here locks.
#include "PString.h"
#include "UIElement.h"

#include <atomic>
#include <cstdint>

class PBufferWindow;
class PText2;
class UIList;
class UIListItem;

// The row whose MouseDown is running; cleared by that row's destructor, so
// a handler can tell after foreign code whether its row still exists.
extern std::atomic<UIListItem*> UIListItem_in_mousedown;

class UIListItem : public UIElement
{
    friend class UIList;

public:
    // ==== row data, accessors, state and filter test (lista) ====
    UIListItem(UIList* list, UIElement* element);
    ~UIListItem() override;
    UIListItem(const UIListItem&) = delete;
    UIListItem& operator=(const UIListItem&) = delete;

    // Virtual operations: the element's, then the row's three.
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    // Rolling over a row scrolls its list.
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override;
    virtual void RenderTriangle(PBufferWindow* bitmap, PRect band);
    // The base leaves the drag picture to the default of the drag start.
    virtual void PrepareDragBitmap(PBufferWindow* bitmap, bool* freePixels, PPoint* grabOffset,
                                   PPoint point);
    virtual void RenderDropTarget(PBufferWindow* bitmap);
    // Copies the triangle into the rectangle, alpha blended.
    static void RenderTriangle(PBufferWindow* bitmap, PBufferWindow* triangle, PRect rect, bool);

    // Accessors.
    UIElement* Element() const { return m_element; }
    UIListItem* ParentItem() const { return m_parentItem; }
    UIList* List() const { return m_list; }
    int Kind() const { return m_kind; }
    bool IsSelected() const { return m_selected; }
    bool IsEnabled() const { return m_rowEnabled; }
    bool IsExpanded() const { return m_expanded; }
    bool IsVisible() const { return m_visible; }
    bool IsSelectable() const { return m_selectable; }
    bool IsExpandable() const { return m_expandable; }
    bool IsPreventDeletion() const { return m_preventDeletion; }
    bool IsStripe() const { return m_stripe; }
    bool WasShown() const { return m_shownOnce; }
    int OutlineLevel() const { return m_outlineLevel; }
    int CountChildItems() const { return m_childCount; }
    signed char SelectionFlags() const { return m_selectionFlags; }
    void SetSelectionFlags(signed char flags) { m_selectionFlags = flags; }
    unsigned char DragFlags() const { return m_dragFlags; }
    void SetDragFlags(unsigned char flags) { m_dragFlags = flags; }
    void MakeSelectable(bool selectable) { m_selectable = selectable; }
    void MakeExpandable(bool expandable) { m_expandable = expandable; }
    void MakePreventDeletion(bool prevent) { m_preventDeletion = prevent; }
    void SetVisible(bool visible) { m_visible = visible; }
    UIListItem* SetItemUserData(const void* data)
    {
        m_itemUserData = data;
        return this;
    }
    const void* ItemUserData() const { return m_itemUserData; }
    // Keeps the pointer (no copy); an owned previous path is freed.
    void SetUserPath(char* path, bool owned);
    const char* UserPath() const { return m_userPath; }
    void GetTrianglePosition(PRect* out) const;
    void SetTriangleXOffset(float x);
    const PString& FilterText() const { return m_filterText; }
    void SetFilterText(const PString& text) { m_filterText = text; }
    UIElement* ChildElement() const { return m_childElement; }
    PPoint ChildElementOffset() const { return m_childElementOffset; }
    // Kept equal to the expanded flag (1 or 0) by SetExpanded; null none.
    void SetExpandedMirror(int32_t* mirror) { m_expandedMirror = mirror; }

    // State changes; none tells the list.
    void Select();
    void Deselect();
    void SetEnabled(bool enabled);
    void SetExpanded(bool expanded);
    // The part of the row's frame inside the list's frame; a row that only
    // touches the list's edge counts.
    bool IsItemVisibleInList(PRect* out) const;
    // True when the filter text does not contain filter (ASCII case-blind).
    bool IsFilteredOut(const char* filter) const;
    // The element becomes a child of the row, placed at the offset.
    UIElement* AddChildElement(UIElement* element, PPoint offset);

    // Owner-defined category; owners assign it directly.
    int32_t m_kind = 0;
    // ==== end lista ====

    // ==== drawing, mouse-down and drag start (rows) ====
    // The band of the row: the list's left and right, the row's top and
    // bottom (the row's frame without a list).
    PRect Band() const;
    // Outline level x the list's indentation.
    float LevelOffset() const;
    // Where text rows put their text: the list's x offset + level offset.
    float TextX() const;
    // ==== end rows ====

protected:
    // ==== row state (lista) ====
    // Repaints the row's part inside the list (the whole row without one).
    void InvalidateInList();

    UIElement* m_childElement = nullptr;
    PPoint m_childElementOffset;
    int32_t* m_expandedMirror = nullptr;
    UIElement* m_element = nullptr;
    UIListItem* m_parentItem = nullptr;
    UIList* m_list = nullptr;
    int16_t m_outlineLevel = 0;
    int16_t m_childCount = 0;
    bool m_selected = false;
    bool m_rowEnabled = true;
    bool m_expanded = true;
    bool m_visible = true;
    bool m_shownOnce = false;
    bool m_preventDeletion = false;
    bool m_selectable = true;
    uint8_t m_dragFlags = 0;
    int8_t m_selectionFlags = 0;
    bool m_expandable = false;
    bool m_stripe = false;
    bool m_userPathOwned = false;
    PString m_filterText;
    const void* m_itemUserData = nullptr;
    char* m_userPath = nullptr;
    PRect m_triangleRect;
    // ==== end lista state ====

    // ==== drawing and drag state (rows) ====
    // Whether the row's own mouse-down (of that generation) is still the
    // running one: the row was not deleted and no later press began. Static
    // and by address: the row may be gone, and nothing may be called on it.
    static bool IsCurrentMouseDown(const UIListItem* row, uint64_t generation);
    // Clears UIListItem_in_mousedown when it still names that press.
    static void EndMouseDown(const UIListItem* row, uint64_t generation);
    // The primary single click from the drag test on (the row is in a
    // window and the list lets it be dragged).
    void TrackClickOrDrag(PPoint point, int modifiers, bool reselect, uint64_t generation);
    // Stores the preferred size and applies the adjust flags: each copies
    // the preferred width or height into that limit; with raiseMaximum a
    // maximum below its minimum is raised to it. Then the post-processing.
    void ApplyRowSizeFlags(float width, float height, bool raiseMaximum);
    // The resize rule of the text rows' setters: only a row with
    // UI_ALLOW_H_RESIZE or UI_ALLOW_V_RESIZE resizes (to width and height
    // on those axes), then its list lays itself out again.
    void ResizeRowForText(float width, float height);
    // A child element without a preferred size computes one and takes it.
    static void SizeChildToPreferred(UIElement* child);
    // Grows the preferred size to hold the row's child element.
    void GrowForChildElement(float* width, float* height);
    // The start of a text row's drawing: false when nothing of the row
    // shows; else the bitmap is clipped to the visible part (the old clip in
    // *savedClip), the child element placed, and the striped background and
    // the drop target's hatching drawn.
    bool BeginTextRowRender(PBufferWindow* bitmap, uint32_t background,
                            uint32_t selectedBackground, PRect* savedClip);
    // After a text setter: the preferred size again, and a row that may
    // resize takes the text's extents.
    void ResizeRowAfterTextChange(PText2* text);
    // Fills message and image and runs the drag; may outlive the row.
    void StartRowDrag(PPoint point, uint64_t generation);
    // The row drawn over white into the image, under the view lock.
    void RenderDefaultDragImage(PBufferWindow* image);
    // ==== end rows state ====
};
