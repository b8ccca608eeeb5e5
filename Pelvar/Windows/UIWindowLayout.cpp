// The window's layout pass: pending layouts of layers and of the main tree,
// size limits pushed to the platform window, keeping on screen, and resizing
// the platform window to the tree (at once, or by a 'SIZE' message to the
// window's own loop); the platform's report of a resized frame.
#include "UIWindowBase.h"

#include "PMessage.h"
#include "UIElement.h"

#include <cmath>

namespace
{

// Turns layout requests into new element frames and, where needed, a new platform window size.
// InvalidateLayout only records a request, on a layer or on the main tree; RecalculateLayout2
// later serves the pending layers first and then the tree. Tree frames are in scaled pixels, while
// platform sizes are those divided by the DPI scale, so sizes are converted between the two. In
// the other direction, HandleFrameResized takes a platform size, lays the tree out at once and
// leaves the layers that follow the window marked for the next pass.
constexpr uint32_t kSizeMessage = p_fourcc("SIZE");

} // namespace

UILayoutWindowSize UIWindowBase::StoredLayoutMode() const
{
    return static_cast<UILayoutWindowSize>(m_storedMode);
}

// An element found inside a layer marks only that layer, and mode and size are not used. A null
// element, or one in no layer, sends the request to the main tree.
void UIWindowBase::InvalidateLayout(UIElement* element, UILayoutWindowSize mode, PPoint size)
{
    if (element != nullptr)
    {
        const layer_id id = LayerForElement(element);
        if (id != 0)
        {
            InvalidateLayoutInLayer(id, element, false);
            return;
        }
    }
    // A pending resize is not downgraded by a later plain request.
    const bool keep = m_layoutPending.load() && (m_storedMode == 1 || m_storedMode == 2) &&
                      mode == UI_LAYOUT_KEEP_WINDOW_SIZE;
    if (!keep)
    {
        m_storedMode = mode;
        m_storedSize = size;
    }
    m_layoutPending.store(true);
}

// Both flags are needed: the shared one makes RecalculateLayout2 walk the layers at all, the
// layer's own one picks it out in that walk. A newer request replaces the resize choice and
// element of an earlier one; an unknown id changes nothing.
void UIWindowBase::InvalidateLayoutInLayer(layer_id id, UIElement* element, bool resizeToLayout)
{
    layer_info* layer = FindLayer(id);
    if (layer == nullptr)
        return;
    m_layerLayoutPending.store(true);
    layer->layoutPending = true;
    layer->resizeToLayout = resizeToLayout;
    layer->invalidatedElement = element;
}

// Searches from the end of the list, so a later layer wins. 0 means that no layer holds the
// element, which InvalidateLayout takes as the main tree.
layer_id UIWindowBase::LayerForElement(UIElement* element)
{
    for (int i = m_layers.CountItems() - 1; i >= 0; i--)
    {
        const layer_info* layer = m_layers.ItemAt(i);
        if (layer != nullptr && HasElementInLayersRecursive(element, layer->root))
            return layer->id;
    }
    return 0;
}

// Returns true only when it has called ResizeTo on the window itself; a posted resize, or none
// needed, gives false.
bool UIWindowBase::RecalculateLayout2(bool synchronous)
{
    if (m_layerLayoutPending.load())
    {
        const int n = m_layers.CountItems();
        for (int i = 0; i < n; i++)
        {
            layer_info* layer = m_layers.ItemAt(i);
            if (layer == nullptr)
                break;
            if (!layer->layoutPending)
                continue;
            UIElement* root = layer->root;
            if (root != nullptr)
            {
                // Copied before the layout changes the frame, because ResizedLayer also has to
                // repaint the area the layer used to cover.
                const PRect old = root->Frame();
                if (layer->resizeToLayout)
                    root->CalculateLayout(-1.0f, -1.0f);
                else
                    root->CalculateLayout(old.Width(), old.Height());
                // The bubble placement steps come with the bubble layers.
                ResizedLayer(layer, old);
            }
            layer->layoutPending = false;
            layer->resizeToLayout = false;
        }
        m_layerLayoutPending.store(false);
    }

    if (!m_layoutPending.load())
        return false;
    UIElement* root = m_root;
    const int mode = m_storedMode;
    if (root == nullptr)
    {
        m_layoutPending.store(false);
        return false;
    }
    const PRect frame = root->Frame();
    // Mode 0 keeps the tree's present size, mode 1 resets the preferred size and lays out from
    // zero, and mode 2 uses the size stored with the request.
    switch (mode)
    {
    case 0:
        root->CalculateLayout(frame.Width(), frame.Height());
        break;
    case 1:
        root->SetPreferredSize(-1.0f, -1.0f);
        root->CalculateLayout(0.0f, 0.0f);
        break;
    case 2:
        root->CalculateLayout(m_storedSize.x, m_storedSize.y);
        break;
    default:
        break;
    }

    const float dpi = GetDPIScale();
    float minW = 0.0f, maxW = 0.0f, minH = 0.0f, maxH = 0.0f;
    root->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    // A forced minimum is already in window units and is not divided; zero or less falls back to
    // the tree's own limit. A tree minimum of 301 at scale 1.5 gives 200.67, floored to 200.
    const float limitMinW = m_forcedMinWidth > 0.0f ? m_forcedMinWidth : std::floor(minW / dpi);
    const float limitMinH = m_forcedMinHeight > 0.0f ? m_forcedMinHeight : std::floor(minH / dpi);
    const float limitMaxW = std::floor(maxW / dpi);
    const float limitMaxH = std::floor(maxH / dpi);
    SetSizeLimits(limitMinW, limitMaxW, limitMinH, limitMaxH);

    if ((m_behaviour & kWindowKeepOnScreen) != 0)
    {
        const PRect screen = UIScreen::FramePixels(this);
        const PRect now = root->Frame();
        float w = now.Width(), h = now.Height();
        if (w > screen.Width())
            w = screen.Width();
        if (h > screen.Height())
            h = screen.Height();
        // Must come before the window size is worked out below, since modes 1 and 2 read this
        // capped frame. A 2200 by 900 tree on a 1920 by 1080 screen is laid out again at 1920 by
        // 900.
        if (w != now.Width() || h != now.Height())
        {
            root->CalculateLayoutTopToBottom(w, h);
            root->ResizeTo(w, h, true);
        }
    }

    // A window inside a platform parent gets its layout and limits, but this pass does not resize
    // it.
    if (GetParentPlatformHandle() != nullptr)
    {
        m_layoutPending.store(false);
        return false;
    }

    float w = 0.0f, h = 0.0f;
    if (mode == 1 || mode == 2)
    {
        const PRect now = root->Frame();
        w = std::floor(now.Width() / dpi);
        h = std::floor(now.Height() / dpi);
    }
    else if (mode == 0)
    {
        const PRect bounds = Bounds();
        w = bounds.Width() / dpi;
        h = bounds.Height() / dpi;
        bool changed = false;
        auto cut = [&changed](float& value, float to)
        {
            value = to;
            changed = true;
        };
        if (w < limitMinW)
            cut(w, limitMinW);
        if (h < limitMinH)
            cut(h, limitMinH);
        // The maximum is applied after the minimum, so it wins if they conflict: limits of 300 and
        // 250 give 250.
        if (w > limitMaxW)
            cut(w, limitMaxW);
        if (h > limitMaxH)
            cut(h, limitMaxH);
        if (!changed)
        {
            m_layoutPending.store(false);
            return false;
        }
    }
    else
    {
        m_layoutPending.store(false);
        return false;
    }

    if (synchronous)
    {
        const bool locked = TakeLockOrReserved();
        ResizeTo(w, h, true);
        if (locked)
            UnlockViewHierarchy();
        m_layoutPending.store(false);
        return true;
    }
    // The message carries whole numbers, so a fraction left by the division in mode 0 is cut off
    // here.
    PostSizeMessage(static_cast<int>(w), static_cast<int>(h));
    m_layoutPending.store(false);
    return false;
}

// The handler captures this window, so the window must still exist when the message runs.
void UIWindowBase::PostSizeMessage(int width, int height)
{
    PMessage message(kSizeMessage);
    message.AddInt32("w", width, -1);
    message.AddInt32("h", height, -1);
    PostMessage(&message,
                [this](PMessage* size, void*)
                {
                    const int w = size->FindInt32("w", 0);
                    const int h = size->FindInt32("h", 0);
                    const bool locked = TakeLockOrReserved();
                    ResizeTo(static_cast<float>(w), static_cast<float>(h), true);
                    if (locked)
                        UnlockViewHierarchy();
                    return true;
                });
}

void UIWindowBase::ResizedLayer(layer_info* layer, PRect oldFrame)
{
    if (layer == nullptr || layer->root == nullptr)
        return;
    UIWindowBase* window = layer->root->Window();
    if (window == nullptr || !window->LockViewHierarchy())
        return;
    const PRect now = layer->root->Frame();
    // Covers both old and new frames: a layer shrinking from 100 to 60 wide also gets the vacated
    // 40 repainted.
    PRect area = oldFrame.IsValid() ? (oldFrame | now) : now;
    window->Invalidate(area, 0, nullptr);
    window->UnlockViewHierarchy();
}

bool UIWindowBase::ResizeToWithoutLayout(float width, float height)
{
    const bool locked = TakeLockOrReserved();
    const bool resized = ResizeTo(width, height, true);
    if (locked)
        UnlockViewHierarchy();
    return resized;
}

// Only stores the values; they reach the platform window when RecalculateLayout2 next handles a
// pending main tree.
void UIWindowBase::SetForceMinimumSize(float width, float height)
{
    m_forcedMinWidth = width;
    m_forcedMinHeight = height;
}

void UIWindowBase::HandleFrameResized(int width, int height, bool relayout)
{
    const float dpi = GetDPIScale();
    if (LockViewHierarchy())
    {
        AllocateNewBitmap(width, height);
        UnlockViewHierarchy();
    }
    if (!relayout)
        return;
    // Rounded up so the tree is not smaller than the window: 301 at scale 1.5 is 451.5 and becomes
    // 452.
    const float lw = std::ceil(width * dpi);
    const float lh = std::ceil(height * dpi);
    // The layer list is walked only under the lock.
    const bool locked = LockViewHierarchy();
    if (locked)
    {
        const int n = m_layers.CountItems();
        for (int i = 0; i < n; i++)
        {
            layer_info* layer = m_layers.ItemAt(i);
            if (layer == nullptr || (layer->flags & LAYER_FOLLOWS_WINDOW_SIZE) == 0)
                continue;
            m_layerLayoutPending.store(true);
            layer->layoutPending = true;
            layer->resizeToLayout = false;
            layer->invalidatedElement = nullptr;
            ResizeLayer(layer, lw, lh);
        }
        if (m_root != nullptr)
        {
            m_root->CalculateLayout(lw, lh);
            PRect frame = m_root->Frame();
            // The root takes the window's exact size, whatever size the layout settled on.
            frame.right = frame.left + lw;
            frame.bottom = frame.top + lh;
            m_root->SetFrame(frame);
            m_dirty = true;
            m_dirtyRect = frame;
        }
    }
    // Copied so that the platform call can run after the lock is released.
    const PRect dirty = m_dirtyRect;
    if (locked)
        UnlockViewHierarchy();
    PlatformInvalidate(dirty);
}
