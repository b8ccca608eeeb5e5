// Lazy repainting: the dirty rectangle, the update counter, drawing the main
// tree clipped to the dirty area, and drawing and compositing the layers.
#include "UIWindowBase.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PRasterFill.h"
#include "UIColorManager.h"
#include "UIElement.h"

#include <cstdlib>

namespace
{

// Repainting is lazy: Invalidate merges areas into m_dirtyRect and asks the platform for a frame,
// and Render later takes that area and clears it. Render draws the main tree straight into the
// window's bitmap, then has RenderLayer draw each shown layer into its own block and blends that
// over the window, with the text editor last. A negative m_updateCount turns Invalidate into a
// no-op, and m_disablingThread records whether the final enable owes a full repaint. The tree
// walks share m_restrictClip, a clip for children that is reset after use.
const PRect kNoRect(0.0f, 0.0f, -1.0f, -1.0f);

// Edges that only touch do not count: a frame ending at 10 and an area starting at 10 do not
// overlap.
bool Overlaps(const PRect& frame, const PRect& area)
{
    return !(frame.left >= area.right || area.left >= frame.right || area.top >= frame.bottom ||
             frame.top >= area.bottom);
}

bool HasPixels(const PBufferWindow* bitmap)
{
    return bitmap != nullptr && bitmap->pixels != nullptr && bitmap->width > 0 &&
           bitmap->height > 0;
}

} // namespace

// ---- Dirty rectangle and update counter ----

void UIWindowBase::Invalidate()
{
    if (m_updateCount.load() < 0 || !LockViewHierarchy())
        return;
    m_dirtyRect = Bounds();
    m_dirty = true;
    m_repaints.fetch_add(1);
    PlatformInvalidate(m_dirtyRect);
    UnlockViewHierarchy();
}

void UIWindowBase::Invalidate(PRect rect, int mode, UIElement* element)
{
    (void)mode, (void)element;
    if (!rect.IsValidAndNotEmpty())
        return;
    // Cut to the window first, so a change wholly outside it asks for no frame.
    rect = rect & Bounds();
    if (!rect.IsValidAndNotEmpty())
        return;
    if (m_updateCount.load() < 0)
    {
        // Another thread's change while one thread has updates off: the
        // final enable must repaint everything.
        const pthread_t self = pthread_self();
        pthread_t recorded = m_disablingThread.load();
        // Clears the mark only if it names another thread; a change by the disabling thread itself
        // leaves it alone. The weak exchange may fail for no reason and reloads recorded, hence
        // the loop. A zero mark is what makes EnableUpdatesNoInvalidate repaint.
        while (recorded != 0 && !pthread_equal(recorded, self) &&
               !m_disablingThread.compare_exchange_weak(recorded, 0))
        {
        }
        return;
    }
    if (!LockViewHierarchy())
        return;
    m_dirty = true;
    // The union is one bounding rectangle: 10..20 joined with 50..60 on both axes gives 10..60,
    // including the gap.
    m_dirtyRect = m_dirtyRect.IsValid() ? (m_dirtyRect | rect) : rect;
    PlatformInvalidate(m_dirtyRect);
    UnlockViewHierarchy();
}

void UIWindowBase::DisableUpdatesNoInvalidate()
{
    const pthread_t self = pthread_self();
    pthread_t recorded = 0;
    // The first thread to disable records itself. If another thread is already recorded, the
    // failed exchange has put its id in recorded, and the second exchange resets the mark to 0, so
    // that the enable repaints for both.
    if (!m_disablingThread.compare_exchange_strong(recorded, self) &&
        !pthread_equal(recorded, self))
        m_disablingThread.compare_exchange_strong(recorded, 0);
    // Lowered after the mark is set, so an Invalidate that sees the negative count finds the mark
    // in place.
    m_updateCount.fetch_sub(1);
}

void UIWindowBase::EnableUpdatesNoInvalidate()
{
    const int count = m_updateCount.fetch_add(1) + 1;
    const pthread_t recorded = m_disablingThread.load();
    // If the recorded thread brings the count from -1 to 0 itself, nothing is repainted, as its
    // caller asked for. A mark cleared to 0 in the meantime means that another thread's change was
    // dropped, so the whole window is repainted.
    if (count >= 0 && (recorded == 0 || !pthread_equal(recorded, pthread_self())))
        Invalidate();
    m_disablingThread.store(0);
}

// Unlike the pair above, this leaves m_disablingThread alone; the caller chooses through repaint.
void UIWindowBase::EnableUpdates2(bool enable, bool repaint)
{
    const int delta = enable ? 1 : -1;
    const int count = m_updateCount.fetch_add(delta) + delta;
    if (count >= 0 && repaint)
        Invalidate();
}

// ---- Drawing ----

void UIWindowBase::Render(PRect rect)
{
    if (m_root == nullptr)
    {
        // Nothing to draw: a dirty state kept here would have the platform
        // ask for frames forever. Setting a root repaints the whole window.
        m_dirty = false;
        m_dirtyRect = kNoRect;
        return;
    }
    PBufferWindow* bitmap = BufferWindow();
    if (!m_dirty)
        return;
    // An invalid request would swallow the dirty area in the union.
    if (m_dirtyRect.IsValid())
        rect = rect.IsValid() ? (rect | m_dirtyRect) : m_dirtyRect;
    // Cleared before drawing, so an Invalidate made by an element while it draws is kept for the
    // next frame.
    m_dirty = false;
    m_dirtyRect = kNoRect;
    if (bitmap == nullptr)
        return;
    rect = rect & bitmap->FrameRectangle();

    RenderElementAndChildren(m_root, rect, bitmap);

    // Read once, so that one pass judges all layers by the same mask.
    const unsigned group = m_layerGroup.load();
    const int count = m_layers.CountItems();
    for (int index = 0; index < count; index++)
    {
        layer_info* layer = m_layers.ItemAt(index);
        if (layer == nullptr || layer->opacity <= 0.0f)
            continue;
        // Group 0 is shown under every mask; other groups need a common bit. Group 6 with mask 2
        // is drawn, with mask 1 it is skipped.
        if (layer->group != 0 && (layer->group & group) == 0)
            continue;
        RenderLayer(index, rect);
        const bool dim = (layer->flags & LAYER_DIM_WINDOW) != 0;
        // The fraction is cut off: opacity 0.5 gives 127.
        const int alpha = static_cast<int>(layer->opacity * 255.0f);
        PRect area;
        if (dim)
            area = rect;
        else if (layer->root != nullptr)
        {
            area = rect & layer->root->Frame();
            // The corner becomes an index into the window's pixels below, so it must not be
            // negative.
            if (area.left < 0.0f)
                area.left = 0.0f;
            if (area.top < 0.0f)
                area.top = 0.0f;
        }
        else
            continue;
        if (!area.IsValid())
            continue;
        bitmap->clip = area;
        if (dim)
        {
            // Black with the layer's alpha, such as 0x7F000000 for 127. The clip set above keeps
            // the fill to the repainted area.
            p_bufferfill_rectangle(bitmap, bitmap->FrameRectangle(), 1,
                                   static_cast<uint32_t>(alpha & 0xFF) << 24);
            continue;
        }
        // A layer whose block could not be had is not composited.
        const PBufferWindow& source = layer->bitmap;
        if (!HasPixels(bitmap) || !HasPixels(&source))
            continue;
        // Finds the layer pixel that lies under the area's corner. With an origin of x = -20 and
        // an area starting at 0, copying starts at source column 20 and window column 0.
        const int sourceRow = static_cast<int>(area.top - source.origin.y);
        const int sourceColumn = static_cast<int>(area.left - source.origin.x);
        const int row = static_cast<int>(area.top);
        const int column = static_cast<int>(area.left);
        // Both start positions are checked before any pointer is formed from them.
        if (sourceRow < 0 || sourceColumn < 0 || sourceRow >= source.height ||
            sourceColumn >= source.width || row >= bitmap->height || column >= bitmap->width)
            continue;
        int width = area.IntegerWidth();
        int height = area.IntegerHeight();
        // Limits the copy to what is left of the row: a source 100 wide, started at column 20,
        // yields at most 80 pixels.
        if (width > source.width - sourceColumn)
            width = source.width - sourceColumn;
        if (height > source.height - sourceRow)
            height = source.height - sourceRow;
        // The pointers count 32-bit pixels, while the strides passed to the blend are in bytes,
        // hence width * 4.
        auto* from = reinterpret_cast<unsigned*>(source.pixels) +
                     static_cast<size_t>(sourceRow) * source.width + sourceColumn;
        auto* to = reinterpret_cast<unsigned*>(bitmap->pixels) +
                   static_cast<size_t>(row) * bitmap->width + column;
        ARGB_AlphaBlend_ARGB(true, alpha, from, source.width * 4, width, height, to,
                             bitmap->width * 4, bitmap->width - column, bitmap->height - row);
    }
    // The kit text editor lies over the tree and every layer.
    RenderKitTextEditor(rect);
}

// Draws the element, then its children, then its PostRender, each clipped to the area narrowed by
// the frames above it. An element that draws but has no visible part ends its whole branch; one
// that does not draw itself still passes on to its children.
void UIWindowBase::RenderElementAndChildren(UIElement* element, PRect area, PBufferWindow* bitmap)
{
    PRect clip = area & element->Frame();
    const PRect own = element->ClipRect();
    if (own.IsValid())
    {
        // A valid clip of zero width or height hides the element and its children, while an
        // invalid one means no clip of its own.
        if (own.Width() == 0.0f || own.Height() == 0.0f)
            return;
        clip = clip & own;
    }
    const UIFlags flags = element->Flags();
    const bool visible = !element->IsNotVisible();
    if ((flags & UI_WILL_DRAW) != 0 && visible)
    {
        if (!clip.IsValid() || !HasPixels(bitmap))
            return;
        bitmap->clip = clip;
        element->Render(bitmap);
    }
    const bool restrict = (flags & UI_RESTRICT_CHILDREN_CLIPPING_RECT) != 0;
    const int n = element->CountChildren();
    for (int i = 0; i < n; i++)
    {
        UIElement* child = element->ChildAt(i);
        if (child == nullptr || !Overlaps(child->Frame(), area) || child->IsNotVisible())
            continue;
        PRect childArea = clip;
        // With no m_restrictElement the clip applies to each child, otherwise to that child alone.
        // It replaces this element's clip instead of narrowing it, and is cut only to the incoming
        // area.
        if (restrict && !(m_restrictElement != nullptr && child != m_restrictElement) &&
            m_restrictClip.IsValid())
            childArea = m_restrictClip & area;
        RenderElementAndChildren(child, childArea, bitmap);
    }
    // The rectangle serves one pass over the children and must not reach elements drawn later.
    if (restrict)
        m_restrictClip = kNoRect;
    if ((flags & UI_REQUIRES_RENDER_AFTER_CHILDREN) != 0 && visible && bitmap != nullptr)
    {
        // Set again because drawing the children has changed the bitmap's clip.
        bitmap->clip = clip;
        element->PostRender(bitmap);
    }
}

// Like RenderElementAndChildren, but drawing and descending depend on HiddenCounter instead of
// IsNotVisible, and children outside the area are not skipped up front. PostRender still asks
// IsNotVisible.
void UIWindowBase::RenderElementAndChildrenOffWindow(UIElement* element, PRect area,
                                                     PBufferWindow* bitmap)
{
    PRect clip = area & element->Frame();
    const PRect own = element->ClipRect();
    if (own.IsValid())
    {
        if (own.Width() == 0.0f || own.Height() == 0.0f)
            return;
        clip = clip & own;
    }
    const UIFlags flags = element->Flags();
    if ((flags & UI_WILL_DRAW) != 0 && element->HiddenCounter() < 1)
    {
        if (!clip.IsValid() || !HasPixels(bitmap))
            return;
        bitmap->clip = clip;
        element->Render(bitmap);
    }
    const bool restrict = (flags & UI_RESTRICT_CHILDREN_CLIPPING_RECT) != 0;
    if (element->HiddenCounter() < 1)
    {
        const int n = element->CountChildren();
        for (int i = 0; i < n; i++)
        {
            UIElement* child = element->ChildAt(i);
            if (child == nullptr)
                continue;
            PRect childArea = clip;
            if (restrict && !(m_restrictElement != nullptr && child != m_restrictElement) &&
                m_restrictClip.IsValid())
                childArea = m_restrictClip & area;
            RenderElementAndChildrenOffWindow(child, childArea, bitmap);
        }
    }
    if (restrict)
        m_restrictClip = kNoRect;
    if ((flags & UI_REQUIRES_RENDER_AFTER_CHILDREN) != 0 && !element->IsNotVisible() &&
        bitmap != nullptr)
    {
        bitmap->clip = clip;
        element->PostRender(bitmap);
    }
}

// Draws a layer into its own block, at window coordinates. It returns early for dimming layers,
// which have no picture, and for layers outside rect.
void UIWindowBase::RenderLayer(int index, PRect rect)
{
    layer_info* layer = m_layers.ItemAt(index);
    if (index < 0 || index >= m_layers.CountItems() || layer == nullptr || layer->opacity <= 0.0f ||
        (layer->flags & LAYER_DIM_WINDOW) != 0 || layer->root == nullptr)
        return;
    const PRect frame = layer->root->Frame();
    if (!(rect & frame).IsValid())
        return;
    const int width = frame.IntegerWidth();
    const int height = frame.IntegerHeight();
    if (width <= 0 || height <= 0)
        return;
    const int64_t needed = int64_t(width) * height;
    // The block is reused while the pixel count fits. A 100 by 50 layer needs 5000 and gets 110 *
    // 60 = 6600, so growing to 105 by 55, which needs 5775, allocates nothing.
    if (layer->pixelCapacity < needed)
    {
        const int64_t capacity = (int64_t(width) + 10) * (int64_t(height) + 10);
        std::free(layer->block);
        // Block, capacity and bitmap are emptied together before the new allocation. If that is
        // refused or fails, HasPixels is false for the layer and Render skips it.
        layer->block = nullptr;
        layer->pixelCapacity = 0;
        layer->bitmap.SetTo(PRect(), PRect(), 4, nullptr);
        // The limit is 536870912 pixels, or 2 GiB at four bytes each.
        if (capacity > (int64_t(1) << 31) / 4)
            return;
        layer->block = std::calloc(static_cast<size_t>(capacity), 4);
        if (layer->block == nullptr)
            return;
        layer->pixelCapacity = capacity;
    }
    const PRect bitmapFrame(frame.left, frame.top, frame.left + width, frame.top + height);
    // Set at every render, since the layer may have moved or changed size within the same block.
    layer->bitmap.SetTo(
        bitmapFrame,
        PRect(frame.left, frame.top, frame.left + frame.Width(), frame.top + frame.Height()), 4,
        layer->block);
    RenderElementsRecursively(&layer->bitmap, layer->root, frame.LeftTop());
    if (layer->firstRenderHook)
    {
        // Moved out and cleared before the call, so the hook runs only once even if it leads to
        // another render.
        auto hook = std::move(layer->firstRenderHook);
        layer->firstRenderHook = nullptr;
        hook(layer->id);
    }
}

// Draws the branch whole, without testing it against the dirty area. Only elements with the
// restricting flag narrow the clip, and only for their children, as their own Render has already
// run.
void UIWindowBase::RenderElementsRecursively(PBufferWindow* bitmap, UIElement* element,
                                             PPoint point)
{
    const UIFlags flags = element->Flags();
    if ((flags & UI_WILL_DRAW) != 0)
        element->Render(bitmap);
    const bool restrict = (flags & UI_RESTRICT_CHILDREN_CLIPPING_RECT) != 0;
    const PRect saved = bitmap->clip;
    if (restrict)
        bitmap->clip = saved & element->Frame();
    const int n = element->CountChildren();
    for (int i = 0; i < n; i++)
    {
        UIElement* child = element->ChildAt(i);
        if (child != nullptr && !child->IsNotVisible())
            RenderElementsRecursively(bitmap, child, point);
    }
    // Gives the next sibling the clip that its parent set.
    bitmap->clip = saved;
}

// Read by the tree walks at elements that restrict their children. A null element applies the
// rectangle to each child; an invalid rectangle has no effect.
void UIWindowBase::SetRestrictClippingRect(PRect rect, UIElement* element)
{
    m_restrictClip = rect;
    m_restrictElement = element;
}

unsigned UIWindowBase::MakeDisabledColor(unsigned colour) const
{
    return OverlayColorAndSetAlpha(colour, m_disabledOverlayColour, m_disabledAlpha);
}

void UIWindowBase::SetTheme(const char* name, bool flag)
{
    UIColorManager* manager = UIColorManager::Default();
    if (manager != nullptr)
        manager->SetTheme(name, flag);
    // The window is repainted even when there is no colour manager.
    Invalidate();
}

void UIWindowBase::CallFontSizeChanged()
{
    // Named, so that it lasts until the whole tree has handled the change.
    AutoLockAndDisableUpdates scope(this, true);
    if (m_root != nullptr)
        m_root->CallFontSizeChanged();
}
