// UIListItem: the expand triangle and insertion line, the drop-into mark,
// the row's mouse-down handling and the start of a drag of rows.
//
// Mouse-down runs foreign code (the list's hooks and callbacks, the wait
// for a drag, the nested drag loop) that may delete the row or begin another
// press. UIListItem_in_mousedown names the running press's row; a row's
// address alone could be reused by a new row that starts a press of its own,
// so every press also takes a generation number and a handler only touches
// itself while both still match.
#include "UIListItem.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "PRasterFill.h"
#include "UIColorManager.h"
#include "UIList.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace
{

constexpr uint32_t kListBackgroundToken = 0xF60000;
constexpr uint32_t kDropMarkColour = 0xC000AA00;
constexpr int kShift = 0x1;
constexpr int kControl = 0x2;
constexpr int kOption = 0x4;

// The last generation handed out, and the generation of the running press.
std::atomic<uint64_t> g_lastGeneration{0};
std::atomic<uint64_t> g_currentGeneration{0};

uint32_t ResolveColour(uint32_t colour)
{
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(colour) : colour;
}

// Frees a drag image's pixels when the drag owns them and the bitmap does
// not free them itself (a callback may have given it owned memory).
void ReleasePixels(PBufferWindow* image, bool freePixels)
{
    if (image == nullptr)
        return;
    if (freePixels && !image->ownsPixels)
    {
        std::free(image->pixels);
        image->pixels = nullptr;
    }
}

void ReleaseImages(PBufferWindow& image, PBufferWindow*& second, PBufferWindow*& third,
                   bool freePixels)
{
    ReleasePixels(&image, freePixels);
    for (PBufferWindow** extra : {&second, &third})
    {
        if (*extra == nullptr)
            continue;
        ReleasePixels(*extra, freePixels);
        delete *extra;
        *extra = nullptr;
    }
}

} // namespace

bool UIListItem::IsCurrentMouseDown(const UIListItem* row, uint64_t generation)
{
    return UIListItem_in_mousedown.load() == row && g_currentGeneration.load() == generation;
}

void UIListItem::EndMouseDown(const UIListItem* row, uint64_t generation)
{
    if (IsCurrentMouseDown(row, generation))
        UIListItem_in_mousedown.store(nullptr);
}

// ---- Geometry ----

PRect UIListItem::Band() const
{
    if (m_list == nullptr)
        return m_frame;
    const PRect list = m_list->Frame();
    return PRect(list.left, m_frame.top, list.right, m_frame.bottom);
}

float UIListItem::LevelOffset() const
{
    return m_list != nullptr ? static_cast<float>(m_outlineLevel) * m_list->m_indentation : 0.0f;
}

float UIListItem::TextX() const
{
    return (m_list != nullptr ? m_list->m_xOffset : 0.0f) + LevelOffset();
}

// ---- Drawing ----

void UIListItem::RenderTriangle(PBufferWindow* bitmap, PRect band)
{
    if (bitmap == nullptr || m_list == nullptr)
        return;
    UIList* list = m_list;
    if (m_childCount > 0 || m_expandable)
    {
        band.left += LevelOffset();
        PBufferWindow* triangle = m_expanded ? list->m_openTriangle : list->m_closedTriangle;
        if (triangle != nullptr)
        {
            PRect rect = m_triangleRect;
            rect.OffsetBy(band.left, band.top);
            p_copy_image_fast(*bitmap, *triangle, rect, 1);
        }
    }

    const int insert = list->m_insertIndex;
    if (insert < 0 || list->m_items.ItemAt(insert) != this)
        return;
    // Yellow on dark backgrounds, black on light ones.
    const uint32_t colour =
        ConvertToGreyscale(ResolveColour(kListBackgroundToken)) < 96 ? 0xFFFFD800u : 0xFF000000u;
    const float spacing = list->m_rowSpacing;
    if (spacing <= 0.0f)
    {
        const PRect line = list->m_insertToBottom
                               ? PRect(band.left, band.bottom - 1, band.right, band.bottom)
                               : PRect(band.left, band.top, band.right, band.top + 1);
        p_bufferfill_rectangle(bitmap, line, 1, colour);
    }
    else if (insert == 0 && !list->m_insertToBottom)
    {
        // The list draws every other line in the gaps between rows; above
        // the first row there is no gap.
        p_bufferfill_rectangle(bitmap, PRect(band.left, band.top, band.right, band.top + spacing),
                               1, colour);
    }
}

void UIListItem::RenderDropTarget(PBufferWindow* bitmap)
{
    if (bitmap == nullptr || m_list == nullptr)
        return;
    const int target = m_list->m_dropTargetIndex;
    if (target < 0 || m_list->m_items.ItemAt(target) != this)
        return;
    const PRect mark(m_frame.left + LevelOffset(), m_frame.top - 1, m_frame.right - 1,
                     m_frame.bottom + 1);
    p_bufferfill_hatch(bitmap, mark, 1, kDropMarkColour, PFontEngine::Unit(1) > 22);
}

// ---- Mouse down ----

void UIListItem::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    const uint64_t generation = g_lastGeneration.fetch_add(1) + 1;
    g_currentGeneration.store(generation);
    UIListItem_in_mousedown.store(this);

    UIList* list = m_list;
    // Rows get mouse-downs only inside a list; a stray one does nothing.
    if (list == nullptr)
    {
        EndMouseDown(this, generation);
        return;
    }
    const bool control = (modifiers & kControl) != 0;
    const bool option = (modifiers & kOption) != 0;
    const PRect band = Band();
    PRect triangle = m_triangleRect;
    triangle.OffsetBy(band.left + LevelOffset(), band.top);
    list->m_lastMouseDownPoint = point;
    list->m_lastMouseButtons = buttons;

    // A press on the triangle only toggles, whatever the button or count.
    if ((m_childCount > 0 || m_expandable) && triangle.Contains(point))
    {
        if (control)
            list->ExpandChildren(this);
        else
            list->ExpandItem(this, !m_expanded);
        EndMouseDown(this, generation);
        return;
    }

    const int flags = list->m_listFlags;
    bool context = false;
    if (buttons == 2 && clicks == 2)
    {
        if ((flags & UI_LIST_CONTEXT_DOUBLE_CLICK) != 0)
            context = true;
        else
        {
            list->InvokeItem(this);
            EndMouseDown(this, generation);
            return;
        }
    }
    else if (clicks == 2)
    {
        list->InvokeItem(this);
        EndMouseDown(this, generation);
        return;
    }
    else if (clicks == 1 && buttons != 1)
        context = true;
    else if (clicks != 1)
    {
        EndMouseDown(this, generation);
        return;
    }

    if (context)
    {
        if ((flags & UI_LIST_SELECT_ON_CONTEXT_CLICK) != 0 && !m_selected)
        {
            list->SelectItem(this, control, false, false, false);
            list->Invalidate(true);
        }
        if (list->m_itemHook != nullptr && IsCurrentMouseDown(this, generation))
            list->m_itemHook(list, 4, list->IndexOf(this));
        // The hook may have deleted the row, or the list with it: the list
        // is only touched while it still holds the row.
        UIList* owner = nullptr;
        if (IsCurrentMouseDown(this, generation) && UIList::IsLiveRow(this, &owner) &&
            owner == list)
        {
            list->PublishEvent(8, list->IndexOf(this));
            EndMouseDown(this, generation);
        }
        return;
    }

    // Primary single click.
    bool reselect = false;
    if ((modifiers & kShift) != 0 && (flags & UI_LIST_SINGLE_SELECTION) == 0)
    {
        list->SelectItemRange(this, false);
        list->Invalidate(true);
    }
    else
    {
        reselect = true;
        if (!m_selected)
        {
            list->SelectItem(this, control, false, true, option);
            list->Invalidate(true);
            reselect = false;
        }
    }
    if (!IsCurrentMouseDown(this, generation))
        return;

    if ((flags & UI_LIST_DRAG_ROWS) == 0 || (m_dragFlags & 3) == 1)
    {
        if (reselect)
        {
            list->SelectItem(this, control, false, true, option);
            list->Invalidate(true);
        }
        if (IsCurrentMouseDown(this, generation))
        {
            list->DeferredHookCall();
            EndMouseDown(this, generation);
        }
        return;
    }
    if (Window() == nullptr)
        return;
    TrackClickOrDrag(point, modifiers, reselect, generation);
}

void UIListItem::TrackClickOrDrag(PPoint point, int modifiers, bool reselect, uint64_t generation)
{
    UIList* list = m_list;
    UIWindowBase* window = Window();
    const bool control = (modifiers & kControl) != 0;
    const bool option = (modifiers & kOption) != 0;

    if (!window->IsDrag())
    {
        // Released in place: a press on a row of a multiple selection now
        // selects as a plain click would.
        if (!IsCurrentMouseDown(this, generation))
            return;
        if (reselect)
        {
            list->SelectItem(this, control, false, true, option);
            list->Invalidate(true);
        }
        if (IsCurrentMouseDown(this, generation))
        {
            list->DeferredHookCall();
            EndMouseDown(this, generation);
        }
        return;
    }

    if (!IsCurrentMouseDown(this, generation))
        return;
    list->Invalidate(true);
    unsigned mouseButtons = 0;
    window->GetMouse(&mouseButtons);
    if (mouseButtons != 1)
    {
        if (!IsCurrentMouseDown(this, generation))
            return;
        bool present = true;
        if (window->LockViewHierarchy())
        {
            present = window->HasElement(WeakRef()) && window->HasElement(list->WeakRef());
            window->UnlockViewHierarchy();
        }
        if (present)
            list->DeferredHookCall();
        EndMouseDown(this, generation);
        return;
    }
    StartRowDrag(point, generation);
}

void UIListItem::StartRowDrag(PPoint point, uint64_t generation)
{
    UIList* list = m_list;
    UIWindowBase* window = Window();
    const UIElementRef selfRef = WeakRef();
    const UIElementRef listRef = list->WeakRef();
    const PRect band = Band();

    PMessage message(kUIListDragCode);
    // No pixel memory yet: whoever gives it some says through freePixels
    // whether the drag frees it.
    PBufferWindow image(PRect(0, 0, band.Width(), band.Height()), 4, nullptr);
    bool freePixels = false;
    PPoint grab(point.x - m_frame.left, point.y - m_frame.top);
    PBufferWindow* second = nullptr;
    PBufferWindow* third = nullptr;

    const bool dragSelected = (list->m_listFlags & UI_LIST_DRAG_SELECTED_ROWS) != 0;
    auto draggedRows = [&](TList<UIListItem*>& rows)
    {
        if (dragSelected)
        {
            std::unique_ptr<TList<UIListItem*>> selected(list->GetSelectedItems());
            for (UIListItem* row : *selected)
                rows.AddItem(row);
        }
        else
            rows.AddItem(this);
    };

    if (list->onPrepareDrag)
    {
        TList<UIListItem*> rows;
        draggedRows(rows);
        list->onPrepareDrag(list, rows, message, image, &freePixels, &grab, point);
    }
    else if (list->onPrepareDragWithImages)
    {
        TList<UIListItem*> rows;
        draggedRows(rows);
        if (!list->onPrepareDragWithImages(list, rows, message, image, &second, &third, &freePixels,
                                           &grab, point))
        {
            // Abandoned: nothing is dragged and no report is delivered, but
            // what the callback made is released and the press ends.
            ReleaseImages(image, second, third, freePixels);
            EndMouseDown(this, generation);
            return;
        }
    }
    else
    {
        UIListPrepareDragMessageHook hook = list->m_prepareDragMessageHook;
        if (dragSelected)
        {
            // Indexes are re-read on every step: the hook may change the list.
            for (int i = 0; i < list->m_items.CountItems(); i++)
            {
                UIListItem* row = list->m_items.ItemAt(i);
                if (row == nullptr || !row->m_selected)
                    continue;
                message.AddPointer("itemptr", row);
                if (hook != nullptr)
                    hook(list, row, &message);
                if (!IsCurrentMouseDown(this, generation))
                    break;
            }
        }
        else
        {
            message.AddPointer("itemptr", this);
            if (hook != nullptr)
                hook(list, this, &message);
        }
        if (IsCurrentMouseDown(this, generation))
        {
            if ((m_dragFlags & 3) == 2)
                message.AddPointer("under_parent", m_parentItem);
            message.AddInt32("old_index", list->IndexOf(this));
            if (list->m_dragBitmapHook != nullptr)
                list->m_dragBitmapHook(list, this, &image, &freePixels, &grab, point);
            else
                PrepareDragBitmap(&image, &freePixels, &grab, point);
        }
    }

    // A row deleted by the callbacks or hooks is not dragged: the message
    // would name it and the default image would draw it.
    if (!IsCurrentMouseDown(this, generation))
    {
        ReleaseImages(image, second, third, freePixels);
        return;
    }

    if (image.pixels == nullptr)
    {
        const int32_t bytes = image.BufferSize();
        if (bytes > 0)
            image.pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        if (image.pixels != nullptr)
        {
            freePixels = true;
            p_bufferfill_rectangle(&image, image.FrameRectangle(), 1, 0xFFFFFFFFu);
            RenderDefaultDragImage(&image);
        }
    }

    // The window may round the image's corners in place: memory the drag
    // does not own (an image row's picture) is shown through a copy.
    PBufferWindow* shown = image.pixels != nullptr ? &image : nullptr;
    std::unique_ptr<PBufferWindow> copy;
    if (shown != nullptr && !freePixels && !image.ownsPixels)
    {
        copy.reset(image.CloneWithImageData());
        if (copy != nullptr && copy->pixels != nullptr)
            shown = copy.get();
    }
    window->Drag(&message, shown, grab, second, third);
    // Released whether or not the row still exists.
    ReleaseImages(image, second, third, freePixels);

    if (!IsCurrentMouseDown(this, generation))
        return;
    if (window->LockViewHierarchy())
    {
        const bool present = window->HasElement(selfRef) && window->HasElement(listRef);
        window->UnlockViewHierarchy();
        if (!present)
            return;
    }
    list->DeferredHookCall();
    EndMouseDown(this, generation);
}

void UIListItem::RenderDefaultDragImage(PBufferWindow* image)
{
    UIWindowBase* window = Window();
    UIList* list = m_list;
    // Without the lock the image stays plain white.
    if (window == nullptr || list == nullptr || !window->LockViewHierarchy())
        return;
    // The row draws itself at the image's origin: its frame and the list's
    // move together for the time of the drawing.
    const PRect rowFrame = m_frame;
    const PRect listFrame = list->m_frame;
    m_frame = image->FrameRectangle();
    list->m_frame = PRect(listFrame).OffsetBy(-rowFrame.left, -rowFrame.top);
    Render(image);
    m_frame = rowFrame;
    list->m_frame = listFrame;
    window->UnlockViewHierarchy();
}

// ---- Sizing helpers of the row classes ----

void UIListItem::ApplyRowSizeFlags(float width, float height, bool raiseMaximum)
{
    m_preferredWidth = width;
    m_preferredHeight = height;
    if ((m_flags & UI_ADJUST_MINIMUM_WIDTH) != 0)
        m_minWidth = width;
    if ((m_flags & UI_ADJUST_MINIMUM_HEIGHT) != 0)
        m_minHeight = height;
    if ((m_flags & UI_ADJUST_MAXIMUM_WIDTH) != 0)
        m_maxWidth = width;
    else if (raiseMaximum && m_maxWidth < m_minWidth)
        m_maxWidth = m_minWidth;
    if ((m_flags & UI_ADJUST_MAXIMUM_HEIGHT) != 0)
        m_maxHeight = height;
    else if (raiseMaximum && m_maxHeight < m_minHeight)
        m_maxHeight = m_minHeight;
    ApplyLayoutPostProcessing();
}

void UIListItem::ResizeRowForText(float width, float height)
{
    const bool horizontal = (m_flags & UI_ALLOW_H_RESIZE) != 0;
    const bool vertical = (m_flags & UI_ALLOW_V_RESIZE) != 0;
    if (!horizontal && !vertical)
        return;
    ResizeTo(horizontal ? width : -1.0f, vertical ? height : -1.0f, true);
    // A row outside a list has no list to lay out again.
    if (m_list == nullptr)
        return;
    m_list->CalculateLayoutBottomToTop();
    float w = 0.0f;
    float h = 0.0f;
    m_list->GetPreferredSize(&w, &h);
    m_list->CalculateLayoutTopToBottom(w, h);
}

void UIListItem::SizeChildToPreferred(UIElement* child)
{
    if (child == nullptr)
        return;
    float w = 0.0f;
    float h = 0.0f;
    child->GetPreferredSize(&w, &h);
    if (w >= 0.0f && h >= 0.0f)
        return;
    if (child->GroupKind() != UI_NOT_GROUP)
    {
        child->CalculateLayoutBottomToTop();
        child->GetPreferredSize(&w, &h);
        child->CalculateLayoutTopToBottom(w, h);
    }
    else
    {
        child->CalculatePreferredSize();
        child->GetPreferredSize(&w, &h);
    }
    child->ResizeTo(w, h, false);
}

void UIListItem::GrowForChildElement(float* width, float* height)
{
    if (m_childElement == nullptr)
        return;
    SizeChildToPreferred(m_childElement);
    const float x = TextX() + m_childElementOffset.x;
    const float y = m_childElementOffset.y;
    const PRect frame = m_childElement->Frame();
    *width = std::max(*width, x + frame.Width());
    *height = std::max(*height, y + frame.Height());
}
