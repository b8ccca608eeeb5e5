// Window layers: adding, placing, moving and changing layers; layer
// animations and area highlights.
#include "UIBackground.h"
#include "UIButton.h"
#include "UIElement.h"
#include "UIWindowBase.h"

#include <cmath>

namespace
{

bool IsUpperOrTop(const layer_info* layer)
{
    return (layer->flags & (LAYER_UPPER_TIER | LAYER_TOP_TIER)) != 0;
}

bool IsTop(const layer_info* layer)
{
    return (layer->flags & LAYER_TOP_TIER) != 0;
}

// Each edge in double: floor(from + 0.5 + (to - from) * t).
float InterpolateEdge(float from, float to, double t)
{
    return static_cast<float>(std::floor(static_cast<double>(from) + 0.5 +
                                         (static_cast<double>(to) - from) * t));
}

} // namespace

layer_id UIWindowBase::AddLayer(UIElement* root, PPoint position, float opacity, LayerFlag flags,
                                uint32_t hint, bool sizeToPreferred, unsigned group,
                                layer_id linked)
{
    if (!IsValid() || IsReservedToOtherThread() || !LockViewHierarchy())
        return 0;
    auto* layer = new layer_info;
    layer->id = NewLayerID();
    layer->root = root;
    layer->opacity = opacity;
    layer->flags = flags;
    layer->group = group;
    layer->linkedLayer = linked;

    int index = -1;
    if (!IsTop(layer))
    {
        const bool upper = (flags & LAYER_UPPER_TIER) != 0;
        index = upper ? m_layers.FindFirstIndex(IsTop) : m_layers.FindFirstIndex(IsUpperOrTop);
    }
    m_layers.AddItem(layer, index);
    if (!m_layers.HasItem(layer))
    {
        // The list could not grow: the root stays the caller's.
        layer->root = nullptr;
        delete layer;
        UnlockViewHierarchy();
        return 0;
    }

    const layer_id id = layer->id;
    if (root != nullptr)
    {
        root->MoveTo(PPoint(0, 0), false);
        if (sizeToPreferred)
        {
            root->CalculateLayoutBottomToTop();
            float width = 0, height = 0;
            root->GetPreferredSize(&width, &height);
            float minW = 0, maxW = 0, minH = 0, maxH = 0;
            root->GetSizeLimits(&minW, &maxW, &minH, &maxH);
            root->ResizeTo(width, height, false);
        }
        const float width = root->Frame().Width();
        const float height = root->Frame().Height();
        root->CalculateLayoutTopToBottom(width, height);

        float x = position.x;
        float y = position.y;
        if ((hint & HINT_BOTTOM_EDGE) != 0)
            y -= height;
        if ((hint & HINT_RIGHT_EDGE) != 0)
            x -= width;
        const PRect limits = m_root != nullptr ? m_root->Frame() : Bounds();
        if ((hint & HINT_NO_CLAMP_BOTTOM) == 0 && y + height > limits.bottom)
            y = limits.bottom - height;
        if ((hint & HINT_NO_CLAMP_RIGHT) == 0 && x + width > limits.right)
            x = limits.right - width;
        // The top-left wins over the bottom-right for a layer larger than
        // the window.
        if ((hint & HINT_NO_CLAMP_LEFT) == 0 && x < 0)
            x = 0;
        if ((hint & HINT_NO_CLAMP_TOP) == 0 && y < 0)
            y = 0;
        root->MoveTo(PPoint(x, y), false);
        SetWindowAndCallAttachedToWindowRecursive(root, this);
        Invalidate(PRect(x, y, x + width, y + height), 0, nullptr);
    }
    UnlockViewHierarchy();
    return id;
}

layer_info* UIWindowBase::LayerAt(int index)
{
    if (index < 0 || index >= m_layers.CountItems())
        return nullptr;
    return m_layers.ItemAt(index);
}

bool UIWindowBase::IsLayerValid(const layer_info* layer)
{
    return layer != nullptr && m_layers.HasItem(layer);
}

bool UIWindowBase::IsLayerClosing(layer_id id)
{
    const layer_info* layer = FindLayer(id);
    return layer != nullptr && (layer->opacity < 0.2f || layer->fadeDirection < 0.0f);
}

LayerFlag UIWindowBase::LayerFlags(layer_id id)
{
    const layer_info* layer = FindLayer(id);
    return layer != nullptr ? layer->flags : 0;
}

void UIWindowBase::SetLayerFlags(layer_info* layer, LayerFlag flags)
{
    if (IsLayerValid(layer))
        layer->flags = flags;
}

void UIWindowBase::SetCurrentLayerGroup(unsigned bits)
{
    if (m_layerGroup.exchange(bits) != bits)
        Invalidate();
}

void UIWindowBase::MoveLayer(layer_info* layer, PPoint topLeft)
{
    if (!IsLayerValid(layer) || layer->root == nullptr)
        return;
    const PRect old = layer->root->Frame();
    const PRect moved = PRect(old).OffsetTo(topLeft);
    if (moved.left == old.left && moved.top == old.top)
        return;
    // Room for shadows.
    PRect area = old | moved;
    area.InsetBy(-10, -10);
    layer->root->MoveTo(topLeft, false);
    Invalidate(area, 0, nullptr);
}

void UIWindowBase::ResizeLayer(layer_id id, float width, float height)
{
    if (!LockViewHierarchy())
        return;
    layer_info* layer = FindLayer(id);
    if (layer != nullptr && layer->root != nullptr)
    {
        const PRect old = layer->root->Frame();
        ResizeLayer(layer, width >= 0 ? width : old.Width(), height >= 0 ? height : old.Height());
        Invalidate(old | layer->root->Frame(), 0, nullptr);
    }
    UnlockViewHierarchy();
}

void UIWindowBase::HideLayer(layer_id id)
{
    layer_info* layer = FindLayer(id);
    if (layer == nullptr)
        return;
    layer->opacity = 0.0f;
    RemoveAnimationForLayer(layer);
    // An animation that ended here leaves no running flag behind.
    layer->animating = false;
    if (layer->root != nullptr)
    {
        layer->root->SendEventToElementAndChildren(kUIEventHide);
        Invalidate(layer->root->Frame(), 0, nullptr);
    }
}

void UIWindowBase::ShowLayer(layer_id id)
{
    layer_info* layer = FindLayer(id);
    if (layer == nullptr)
        return;
    RemoveAnimationForLayer(layer);
    layer->animating = false;
    layer->opacity = 1.0f;
    if (layer->root != nullptr)
        Invalidate(layer->root->Frame(), 0, nullptr);
}

void UIWindowBase::ResetButtonOnLayerClose(layer_id id, UIElement* button)
{
    layer_info* layer = FindLayer(id);
    if (layer == nullptr || button == nullptr || button->Window() == nullptr)
        return;
    layer->resetButton = static_cast<UIButton*>(button);
    layer->resetButtonWindow = button->Window();
}

void UIWindowBase::DisableMouseUpDispatch()
{
    const bool locked = TakeLockOrReserved();
    m_mouseDownElement = nullptr;
    m_elementUnderMouse = nullptr;
    if (locked)
        UnlockViewHierarchy();
}

// ---- Layer animations ----

void UIWindowBase::AnimateLayer(layer_id id, unsigned long long duration, bool animateOpacity,
                                float opacityFrom, float opacityTo, bool animateFrame,
                                bool relayout, PRect frameFrom, PRect frameTo, bool removeAtEnd,
                                bool deleteRootAtEnd, bool easeOut)
{
    AnimateLayer(id, static_cast<unsigned long long>(PlatformTime()), duration, animateOpacity,
                 opacityFrom, opacityTo, animateFrame, relayout, frameFrom, frameTo, removeAtEnd,
                 deleteRootAtEnd, easeOut);
}

void UIWindowBase::AnimateLayer(layer_id id, unsigned long long startTime,
                                unsigned long long duration, bool animateOpacity,
                                float opacityFrom, float opacityTo, bool animateFrame,
                                bool relayout, PRect frameFrom, PRect frameTo, bool removeAtEnd,
                                bool deleteRootAtEnd, bool easeOut)
{
    if (!LockViewHierarchy())
        return;
    layer_info* layer = FindLayer(id);
    if (layer == nullptr)
    {
        UnlockViewHierarchy();
        return;
    }
    auto* record = new layer_animation;
    record->layer = layer;
    record->window = this;
    record->duration = duration;
    record->animateOpacity = animateOpacity;
    record->opacityFrom = opacityFrom;
    record->opacityTo = opacityTo;
    record->animateFrame = animateFrame;
    record->relayout = relayout;
    record->frameFrom = frameFrom;
    record->frameTo = frameTo;
    record->removeAtEnd = removeAtEnd;
    record->deleteRootAtEnd = deleteRootAtEnd;
    record->easeOut = easeOut;
    layer->animating = true;
    UnlockViewHierarchy();
    AddAnimation(&UIWindowBase::layer_animator, startTime, duration, record);
}

bool UIWindowBase::layer_animator(void* cookie, unsigned long long elapsed)
{
    auto* record = static_cast<layer_animation*>(cookie);
    if (record == nullptr || record->layer == nullptr)
    {
        delete record;
        return false;
    }
    UIWindowBase* window = record->window;
    layer_info* layer = record->layer;
    const bool final = elapsed >= record->duration;
    if (window == nullptr || !window->IsLayerValid(layer))
    {
        // The layer went: the record is freed when the entry ends instead
        // of leaking.
        if (final)
            delete record;
        return !final;
    }

    record->stepCount++;
    PRect area;
    if (layer->root != nullptr)
        area = layer->root->Frame();
    else if ((layer->flags & LAYER_DIM_WINDOW) != 0)
        area = window->Bounds();
    else
    {
        delete record;
        return false;
    }

    // A zero duration applies the end state at once.
    const double t = record->duration == 0
                         ? 1.0
                         : static_cast<double>(final ? record->duration : elapsed) /
                               static_cast<double>(record->duration);
    bool changed = false;
    if (record->animateOpacity)
    {
        const float opacity = static_cast<float>(
            record->opacityFrom + (static_cast<double>(record->opacityTo) - record->opacityFrom) * t);
        layer->fadeDirection = record->opacityTo - record->opacityFrom;
        changed = changed || opacity != layer->opacity;
        layer->opacity = opacity;
    }
    if (record->animateFrame && layer->root != nullptr)
    {
        const double eased = record->easeOut ? 1.0 - (1.0 - t) * (1.0 - t) : t;
        const PRect& from = record->frameFrom;
        const PRect& to = record->frameTo;
        const PRect frame(InterpolateEdge(from.left, to.left, eased),
                          InterpolateEdge(from.top, to.top, eased),
                          InterpolateEdge(from.right, to.right, eased),
                          InterpolateEdge(from.bottom, to.bottom, eased));
        const PRect current = layer->root->Frame();
        area = frame | current;
        if (frame != current)
        {
            changed = true;
            if (window->LockViewHierarchy())
            {
                layer->root->MoveTo(frame.LeftTop(), false);
                if (record->relayout)
                {
                    layer->root->CalculateLayout(frame.Width(), frame.Height());
                    window->ResizedLayer(layer, current);
                }
                else
                {
                    layer->root->ResizeTo(frame.Width(), frame.Height(), false);
                }
                window->UnlockViewHierarchy();
            }
        }
    }

    if (final)
    {
        if (record->removeAtEnd)
        {
            if (!window->IsValid() || window->IsReservedToOtherThread() ||
                !window->LockViewHierarchy())
            {
                delete record;
                return false;
            }
            if ((layer->flags & LAYER_MODAL) != 0)
                area = window->Bounds();
            const int index = window->m_layers.IndexOf(layer);
            const bool deleteRoot = record->deleteRootAtEnd;
            delete record;
            if (index >= 0)
            {
                if (!deleteRoot && layer->root != nullptr)
                {
                    // Detach only: the root stays with its owner.
                    ResetWindowAndCallDetachedFromWindowRecursive(layer->root);
                    layer->root = nullptr;
                }
                window->RemoveLayerInternal(index, true);
            }
            window->Invalidate(area, 0, nullptr);
            window->UnlockViewHierarchy();
            return false;
        }
        // A zero duration makes an entry without end: it must be dropped
        // here, or it would run on with a freed record.
        const bool endless = record->duration == 0;
        delete record;
        layer->animating = false;
        window->Invalidate(area, 0, nullptr);
        return !endless;
    }
    if (changed)
        window->Invalidate(area, 0, nullptr);
    return true;
}

layer_id UIWindowBase::HighlightArea(PRect area, unsigned colour)
{
    auto* background = new UIBackground(colour != 0 ? colour : 0xFF00FF00u);
    background->ResizeTo(area.Width(), area.Height(), false);
    const layer_id id = AddLayer(background, area.LeftTop(), 0.5f,
                                 LAYER_TOP_TIER | LAYER_PASS_CLOSING_CLICK | LAYER_IGNORES_MOUSE, 0,
                                 false, 0, 0);
    if (id == 0)
    {
        delete background;
        return 0;
    }
    AnimateLayer(id, 2000000, true, 0.5f, 0.0f, false, false, PRect(), PRect(), true, true, false);
    return id;
}
