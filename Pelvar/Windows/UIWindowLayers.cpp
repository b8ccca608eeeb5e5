// Window layers: adding, placing, moving and changing layers; layer
// animations and area highlights.
#include "UIBackground.h"
#include "UIButton.h"
#include "UIElement.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Finds where the upper and top layers begin in the list, which is the insertion point for a plain
// layer in AddLayer.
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
    // The result is a whole number, with halves going up: from 10 to 20 at t = 0.25 gives
    // floor(13.0) = 13. A fractional target is rounded too, so 100.4 ends at 100.
    return static_cast<float>(std::floor(static_cast<double>(from) + 0.5 +
                                         (static_cast<double>(to) - from) * t));
}

} // namespace

// Puts the layer into the list, lays out and places its root, then attaches the root to this
// window, all under one hold of the view lock. A result of 0 means that nothing was added and root
// still belongs to the caller, as HighlightArea relies on.
layer_id UIWindowBase::AddLayer(UIElement* root, PPoint position, float opacity, LayerFlag flags,
                                uint32_t hint, bool sizeToPreferred, unsigned group,
                                layer_id linked)
{
    // The lock is tried last, so this early return has nothing to unlock.
    if (!IsValid() || IsReservedToOtherThread() || !LockViewHierarchy())
        return 0;
    auto* layer = new layer_info;
    layer->id = NewLayerID();
    layer->root = root;
    layer->opacity = opacity;
    layer->flags = flags;
    layer->group = group;
    layer->linkedLayer = linked;

    // The list runs from plain layers through upper to top ones, and a new layer goes in before
    // the first one of a higher tier. With one layer of each tier, a new plain layer gets index 1
    // and a new upper one index 2.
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

    // Copied while the lock is held: once it is released, another thread may remove the layer and
    // free the record.
    const layer_id id = layer->id;
    if (root != nullptr)
    {
        root->MoveTo(PPoint(0, 0), false);
        if (sizeToPreferred)
        {
            // Preferred sizes are gathered from the children upwards before the root is sized; the
            // pass from the top down then shares out the final size.
            root->CalculateLayoutBottomToTop();
            float width = 0, height = 0;
            root->GetPreferredSize(&width, &height);
            float minW = 0, maxW = 0, minH = 0, maxH = 0;
            root->GetSizeLimits(&minW, &maxW, &minH, &maxH);
            root->ResizeTo(width, height, false);
        }
        // Read back from the frame, so the placement below works both for a root sized here and
        // for one that kept its own size.
        const float width = root->Frame().Width();
        const float height = root->Frame().Height();
        root->CalculateLayoutTopToBottom(width, height);

        // The hints say which edge the position names: with HINT_BOTTOM_EDGE, y = 300 and a height
        // of 120 put the top at 180.
        float x = position.x;
        float y = position.y;
        if ((hint & HINT_BOTTOM_EDGE) != 0)
            y -= height;
        if ((hint & HINT_RIGHT_EDGE) != 0)
            x -= width;
        const PRect limits = m_root != nullptr ? m_root->Frame() : Bounds();
        // Clamping shifts the layer and does not shrink it: with a right limit of 800, a layer 200
        // wide at x = 700 moves to 600.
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
        // Attached after the final move, so the attach callbacks find the root at its place in the
        // window.
        SetWindowAndCallAttachedToWindowRecursive(root, this);
        Invalidate(PRect(x, y, x + width, y + height), 0, nullptr);
    }
    UnlockViewHierarchy();
    return id;
}

// ---- Removing layers ----

void UIWindowBase::ResetLayerButton(const layer_info* layer)
{
    // The button and its window are recorded together by ResetButtonOnLayerClose; a layer that was
    // given no button stops at the test below.
    UIWindowBase* owner = layer->resetButtonWindow;
    UIButton* button = layer->resetButton;
    if (button == nullptr || owner == nullptr || owner->IsQuitting())
        return;
    // A button that left its window meanwhile may be gone.
    if (owner->HasElement(button))
        button->SetState(0);
}

// Last step of a removal. The caller must already have taken the record out of m_layers and
// dropped its animation, since the record is freed here. With deleteRoot false the root is
// detached but left alive, and it is then the caller's to delete.
void UIWindowBase::FreeLayerRecord(layer_info* layer, bool deleteRoot)
{
    if (layer->root != nullptr)
    {
        // The pointers of mouse dispatch must not outlive the tree.
        if (HasElementRecursive(m_mouseDownElement, layer->root))
            m_mouseDownElement = nullptr;
        if (HasElementRecursive(m_elementUnderMouse, layer->root))
            m_elementUnderMouse = nullptr;
        // Unsubscribing and detaching walk the tree, so both must come before the root is deleted.
        UnsubscribeTree(layer->root);
        ResetWindowAndCallDetachedFromWindowRecursive(layer->root);
        if (deleteRoot)
            delete layer->root;
        layer->root = nullptr;
    }
    delete layer;
}

// The lock is released between the lookup and the removal. The overload searches the list for the
// pointer again, so a layer removed in between gives false.
bool UIWindowBase::RemoveLayer(layer_id id, bool deleteRoot, bool notify)
{
    if (id == 0 || !LockViewHierarchy())
        return false;
    layer_info* layer = FindLayer(id);
    UnlockViewHierarchy();
    return RemoveLayer(layer, deleteRoot, notify);
}

// Works in stages: unlink the record under the lock, end editing and hide the root, run the
// callbacks unlocked, then deal with the linked layer and free the record. Of two calls racing for
// one layer, the one that unlinks it returns true and the other finds no index and returns false.
bool UIWindowBase::RemoveLayer(layer_info* layer, bool deleteRoot, bool notify)
{
    if (layer == nullptr || !LockViewHierarchy())
        return false;
    const int index = m_layers.IndexOf(layer);
    if (index < 0)
    {
        UnlockViewHierarchy();
        return false;
    }
    // From here on the record is ours alone: it is no longer in the list.
    m_layers.RemoveItem(index);
    RemoveAnimationForLayer(layer);
    UnlockViewHierarchy();

    // Called without the lock taken above, because the hook is outside code that may call back
    // into the window.
    EndEditing(true);

    // The record must be freed even when the lock is reserved meanwhile.
    bool locked = TakeLockOrReserved();
    if (layer->root != nullptr)
    {
        // The old frame must be marked for redraw now, while the root still exists.
        Invalidate(layer->root->Frame(), 0, nullptr);
        layer->root->SendEventToElementAndChildren(kUIEventHide);
    }
    if (locked)
        UnlockViewHierarchy();

    // Callbacks may add or remove layers: no lock held.
    if (notify)
    {
        ResetLayerButton(layer);
        if (layer->closeCallback)
            layer->closeCallback(layer->id);
    }

    // The link is an id, not a pointer, and is looked up only now: the callbacks above may have
    // removed the linked layer, in which case nothing is found and the step is skipped.
    locked = TakeLockOrReserved();
    if (layer->linkedLayer != 0)
    {
        layer_info* linked = FindLayer(layer->linkedLayer);
        if (linked != nullptr)
        {
            // With both link flags set, notification wins and the linked layer stays open. Its
            // callback receives the id of the layer being closed, not its own.
            if ((layer->flags & LAYER_NOTIFY_LINKED_ON_CLOSE) != 0)
            {
                ResetLayerButton(linked);
                if (linked->closeCallback)
                    linked->closeCallback(layer->id);
            }
            else if ((layer->flags & LAYER_CLOSE_LINKED) != 0)
            {
                // The linked layer loses its root whatever deleteRoot says for the layer being
                // closed.
                RemoveLayerInternal(linked, true);
            }
        }
        layer->linkedLayer = 0;
    }
    FreeLayerRecord(layer, deleteRoot);
    if (locked)
        UnlockViewHierarchy();
    return true;
}

// Removal in one go for callers already inside a locked section: the linked layer branch of
// RemoveLayer and the end of an animation. It does not follow linkedLayer, so two layers linked to
// each other cannot recurse, and it does not end editing. The close callback runs before the
// record is freed.
void UIWindowBase::RemoveLayerInternal(layer_info* layer, bool deleteRoot)
{
    const int index = m_layers.IndexOf(layer);
    if (index < 0)
        return;
    m_layers.RemoveItem(index);
    RemoveAnimationForLayer(layer);
    if (layer->root != nullptr)
    {
        Invalidate(layer->root->Frame(), 0, nullptr);
        layer->root->SendEventToElementAndChildren(kUIEventHide);
    }
    else
    {
        // Without a root there is no frame to go by, so the whole window is redrawn.
        Invalidate(Bounds(), 0, nullptr);
    }
    // Notified whatever the caller asked.
    ResetLayerButton(layer);
    if (layer->closeCallback)
        layer->closeCallback(layer->id);
    FreeLayerRecord(layer, deleteRoot);
}

// The top layer is the last in the list. Another thread may remove it after the unlock;
// RemoveLayer checks for that and for null, and returns false.
bool UIWindowBase::RemoveTopLayer(bool deleteRoot)
{
    if (!LockViewHierarchy())
        return false;
    layer_info* top = m_layers.LastItem();
    UnlockViewHierarchy();
    return RemoveLayer(top, deleteRoot, true);
}

// Works in two passes: first the layers are closed from the top with their callbacks, then
// whatever is left is freed silently under the lock. Roots are deleted in both passes.
void UIWindowBase::RemoveAllLayers()
{
    // A close callback that keeps adding layers cannot keep this going:
    // each round removes one of the layers that were there at the start.
    int rounds = CountLayers();
    // Stops early when a removal fails, for instance because the lock is refused; the second pass
    // then picks up the rest.
    while (rounds-- > 0 && RemoveTopLayer(true))
    {
    }
    if (!TakeLockOrReserved())
        return;
    // Layers a callback added meanwhile go without notification.
    for (int i = m_layers.CountItems() - 1; i >= 0; i--)
    {
        layer_info* layer = m_layers.ItemAt(i);
        m_layers.RemoveItem(i);
        RemoveAnimationForLayer(layer);
        FreeLayerRecord(layer, true);
    }
    // The list is empty now, so a layer layout requested earlier has nothing left to work on.
    m_layerLayoutPending.store(false);
    UnlockViewHierarchy();
}

// Acts on the topmost layer alone, and only if it is modal and also carries one of the two close
// on click flags. A modal layer without them stays open.
void UIWindowBase::CloseTopModalLayer()
{
    if (!LockViewHierarchy())
        return;
    layer_info* top = m_layers.LastItem();
    // The flags are read under the lock and the answer is kept, because the removal has to start
    // after the unlock: RemoveLayer runs its callbacks with no lock held.
    const bool close = top != nullptr && (top->flags & LAYER_MODAL) != 0 &&
                       (top->flags & (LAYER_CLOSE_ON_CLICK_INSIDE | LAYER_CLOSE_ON_CLICK_OUTSIDE)) != 0;
    UnlockViewHierarchy();
    if (close)
        RemoveLayer(top, true, true);
}

// The hook is copied under m_stateLock and called after its release. The mutex is not recursive,
// so a hook that called SetEndEditingHook while it was held would deadlock.
void UIWindowBase::EndEditing(bool accept)
{
    std::function<void(bool)> hook;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        hook = m_endEditingHook;
    }
    if (hook)
        hook(accept);
}

void UIWindowBase::SetEndEditingHook(std::function<void(bool)> hook)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_endEditingHook = std::move(hook);
}

// ---- Looking up and changing layers ----

UIElement* UIWindowBase::LayerInfo(layer_info* layer, PPoint* position, float* opacity,
                                   PBufferWindow** bitmap, bool* modal)
{
    // For a layer not in the list the outputs are left untouched. A null result alone does not
    // prove that, since a valid layer without a root also returns null, but with its outputs
    // filled in.
    if (!IsLayerValid(layer))
        return nullptr;
    if (position != nullptr)
        *position = layer->root != nullptr ? layer->root->Frame().LeftTop() : PPoint(0, 0);
    if (opacity != nullptr)
        *opacity = layer->opacity;
    // Points into the layer record itself, so it must not be used after the layer is removed.
    if (bitmap != nullptr)
        *bitmap = &layer->bitmap;
    if (modal != nullptr)
        *modal = (layer->flags & LAYER_MODAL) != 0;
    return layer->root;
}

UIElement* UIWindowBase::LayerInfo(layer_id id, PPoint* position, float* opacity,
                                   PBufferWindow** bitmap, bool* modal)
{
    return LayerInfo(FindLayer(id), position, opacity, bitmap, modal);
}

// The name is kept on the root element, so a layer without a root cannot be named or found by
// name.
void UIWindowBase::SetLayerName(layer_id id, const char* name)
{
    layer_info* layer = FindLayer(id);
    if (layer != nullptr && layer->root != nullptr)
        layer->root->SetName(name);
}

// Searches from the bottom of the stack upwards; if several layers share a name, the lowest one is
// returned.
layer_id UIWindowBase::FindLayerByName(const char* name)
{
    if (name == nullptr)
        return 0;
    const int n = m_layers.CountItems();
    for (int i = 0; i < n; i++)
    {
        const layer_info* layer = m_layers.ItemAt(i);
        if (layer->root != nullptr && layer->root->Name() != nullptr &&
            std::strcmp(layer->root->Name(), name) == 0)
            return layer->id;
    }
    return 0;
}

// Shifts the frame of every element in the tree, not just the root, so child frames are held in
// the same coordinates as their parents. With an offset of (100, 50), a child at (5, 5) moves to
// (105, 55).
void UIWindowBase::SetWindowPropertyRecursive(UIElement* element, PPoint offset)
{
    if (element == nullptr)
        return;
    element->SetWindow(this);
    element->SetFrame(PRect(element->Frame()).OffsetBy(offset));
    const int n = element->CountChildren();
    for (int i = 0; i < n; i++)
        SetWindowPropertyRecursive(element->ChildAt(i), offset);
}

// Swaps the content of a layer while its id, flags and place in the stack stay. The previous root
// is deleted; the new one takes its top-left corner and its own preferred size. A null root leaves
// the layer empty.
void UIWindowBase::SetLayerRootElement(layer_info* layer, UIElement* root)
{
    if (!IsLayerValid(layer))
        return;
    PRect old(0, 0, 0, 0);
    UIElement* previous = layer->root;
    if (previous != nullptr)
    {
        // Kept before the deletion below: it gives the new root its position and the redraw its
        // area.
        old = previous->Frame();
        if (HasElementRecursive(m_mouseDownElement, previous))
            m_mouseDownElement = nullptr;
        // As in FreeLayerRecord, the window must drop its pointers into the old tree before that
        // tree is deleted.
        if (HasElementRecursive(m_elementUnderMouse, previous))
            m_elementUnderMouse = nullptr;
        UnsubscribeTree(previous);
        ResetWindowAndCallDetachedFromWindowRecursive(previous);
    }
    layer->root = root;
    delete previous;
    float width = 0, height = 0;
    if (root != nullptr)
    {
        // Layout is done at the origin, and the whole tree is then moved by the old top-left.
        // Without the move to (0, 0) a root with a position of its own would be offset twice.
        root->MoveTo(PPoint(0, 0), false);
        root->CalculateLayoutBottomToTop();
        root->GetPreferredSize(&width, &height);
        root->ResizeTo(width, height, false);
        root->CalculateLayoutTopToBottom(width, height);
        SetWindowPropertyRecursive(root, old.LeftTop());
        SetWindowAndCallAttachedToWindowRecursive(root, this);
    }
    // Covers the larger of both sizes: 200 by 100 replaced by 150 by 180 redraws 200 by 180, so no
    // strip of the old root remains.
    Invalidate(PRect(old.left, old.top, old.left + std::max(old.Width(), width),
                     old.top + std::max(old.Height(), height)),
               0, nullptr);
}

layer_info* UIWindowBase::LayerAt(int index)
{
    if (index < 0 || index >= m_layers.CountItems())
        return nullptr;
    return m_layers.ItemAt(index);
}

// Looks the pointer up in the list before other code reads through it, which is how layer_animator
// tells that its layer has gone.
bool UIWindowBase::IsLayerValid(const layer_info* layer)
{
    return layer != nullptr && m_layers.HasItem(layer);
}

// layer_animator stores the target opacity minus the start in fadeDirection, so a fade from 0.5 to
// 0 gives -0.5 and counts as closing from its first step. A layer hidden by HideLayer, or one
// still below 0.2 while fading in, counts too.
bool UIWindowBase::IsLayerClosing(layer_id id)
{
    const layer_info* layer = FindLayer(id);
    return layer != nullptr && (layer->opacity < 0.2f || layer->fadeDirection < 0.0f);
}

// An unknown id gives 0, the same as a layer without flags.
LayerFlag UIWindowBase::LayerFlags(layer_id id)
{
    const layer_info* layer = FindLayer(id);
    return layer != nullptr ? layer->flags : 0;
}

// The list is not reordered: changing a tier flag here leaves the layer where AddLayer put it.
void UIWindowBase::SetLayerFlags(layer_info* layer, LayerFlag flags)
{
    if (IsLayerValid(layer))
        layer->flags = flags;
}

void UIWindowBase::SetCurrentLayerGroup(unsigned bits)
{
    // The exchange stores the new bits and fetches the old ones in one atomic step, so the redraw
    // is skipped when nothing changed.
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
    // A negative inset grows the area. A frame of (0, 0, 100, 50) moved 30 to the right covers (0,
    // 0, 130, 50) and redraws (-10, -10, 140, 60).
    area.InsetBy(-10, -10);
    layer->root->MoveTo(topLeft, false);
    Invalidate(area, 0, nullptr);
}

// A negative width or height keeps the current one: -1 and 200 change the height alone.
void UIWindowBase::ResizeLayer(layer_id id, float width, float height)
{
    if (!LockViewHierarchy())
        return;
    layer_info* layer = FindLayer(id);
    if (layer != nullptr && layer->root != nullptr)
    {
        const PRect old = layer->root->Frame();
        ResizeLayer(layer, width >= 0 ? width : old.Width(), height >= 0 ? height : old.Height());
        // The old frame is included so that the strip uncovered by a smaller layer is redrawn.
        Invalidate(old | layer->root->Frame(), 0, nullptr);
    }
    UnlockViewHierarchy();
}

// The layer stays in the list with its root attached, ready for ShowLayer; no close callback runs.
void UIWindowBase::HideLayer(layer_id id)
{
    layer_info* layer = FindLayer(id);
    if (layer == nullptr)
        return;
    layer->opacity = 0.0f;
    // A running animation would overwrite the opacity at its next step, so it has to go.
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
    // As in HideLayer, the animation goes first. The opacity then becomes 1, not the value once
    // given to AddLayer.
    RemoveAnimationForLayer(layer);
    layer->animating = false;
    layer->opacity = 1.0f;
    if (layer->root != nullptr)
        Invalidate(layer->root->Frame(), 0, nullptr);
}

// The element must really be a UIButton, as the cast is unchecked. It must also be in a window
// already, because ResetLayerButton later asks that window whether the button is still there.
void UIWindowBase::ResetButtonOnLayerClose(layer_id id, UIElement* button)
{
    layer_info* layer = FindLayer(id);
    if (layer == nullptr || button == nullptr || button->Window() == nullptr)
        return;
    layer->resetButton = static_cast<UIButton*>(button);
    layer->resetButtonWindow = button->Window();
}

// The result of TakeLockOrReserved decides only whether to unlock; the pointers are cleared either
// way.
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

// Fills a record and hands it to AddAnimation, which passes it to layer_animator at every step.
// Without the lock or the layer nothing is started, so a layer meant to go at the end of the
// animation stays.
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
    // From AddAnimation on, the record belongs to the animation entry: it is freed by
    // layer_animator or, with the entry, by RemoveAnimationForLayer.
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

// One step of an animation: works out the progress t, applies opacity and frame, and on the last
// step frees the record and may remove the layer. Returning false drops the entry, so the cookie
// must not be used again after that.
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
    // The area to redraw is the root's frame, or the whole window for a rootless layer that dims
    // it. A layer with neither has nothing to show and its animation ends here.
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
        // Computed from the end points and t, not from the last value, so skipped steps leave no
        // error: 0.5 to 0 at t = 0.25 gives 0.375.
        const float opacity = static_cast<float>(
            record->opacityFrom + (static_cast<double>(record->opacityTo) - record->opacityFrom) * t);
        layer->fadeDirection = record->opacityTo - record->opacityFrom;
        changed = changed || opacity != layer->opacity;
        layer->opacity = opacity;
    }
    if (record->animateFrame && layer->root != nullptr)
    {
        // Easing out moves fast at first and slows towards the end: t = 0.5 gives 0.75, while 0
        // and 1 stay as they are. Opacity keeps the linear t.
        const double eased = record->easeOut ? 1.0 - (1.0 - t) * (1.0 - t) : t;
        const PRect& from = record->frameFrom;
        const PRect& to = record->frameTo;
        const PRect frame(InterpolateEdge(from.left, to.left, eased),
                          InterpolateEdge(from.top, to.top, eased),
                          InterpolateEdge(from.right, to.right, eased),
                          InterpolateEdge(from.bottom, to.bottom, eased));
        const PRect current = layer->root->Frame();
        // Joins the old and new places, so the part the layer leaves is redrawn as well.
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
            // Copied out because RemoveAnimationForLayer frees the record before the value is
            // used.
            const bool deleteRoot = record->deleteRootAtEnd;
            if (index >= 0)
            {
                // Frees this record with the entry that holds it (the tick
                // retires the entry), so nothing reads it afterwards.
                window->RemoveAnimationForLayer(layer);
                window->RemoveLayerInternal(layer, deleteRoot);
            }
            else
            {
                delete record;
            }
            window->Invalidate(area, 0, nullptr);
            window->UnlockViewHierarchy();
            return false;
        }
        // A zero duration makes an entry without end: it must be dropped
        // here, or it would run on with a freed record.
        const bool endless = record->duration == 0;
        delete record;
        // Reached when the layer outlives its animation.
        layer->animating = false;
        window->Invalidate(area, 0, nullptr);
        return !endless;
    }
    // Edges are rounded to whole numbers, so a slow move may give the same frame twice; such a
    // step causes no redraw.
    if (changed)
        window->Invalidate(area, 0, nullptr);
    return true;
}

// Shows a half transparent layer over the area that fades out and then removes itself. The
// returned id lets a caller end it sooner; 0 means that it could not be added. A colour of 0
// selects the default.
layer_id UIWindowBase::HighlightArea(PRect area, unsigned colour)
{
    auto* background = new UIBackground(colour != 0 ? colour : 0xFF00FF00u);
    background->ResizeTo(area.Width(), area.Height(), false);
    // The size was set above and sizeToPreferred is false, so the background keeps the size of the
    // area. With no hints given, AddLayer still shifts it to fit the window.
    const layer_id id = AddLayer(background, area.LeftTop(), 0.5f,
                                 LAYER_TOP_TIER | LAYER_PASS_CLOSING_CLICK | LAYER_IGNORES_MOUSE, 0,
                                 false, 0, 0);
    if (id == 0)
    {
        delete background;
        return 0;
    }
    // The two flags after the frames make the last step remove the layer and delete the
    // background, so nothing here has to clean up.
    AnimateLayer(id, 2000000, true, 0.5f, 0.0f, false, false, PRect(), PRect(), true, true, false);
    return id;
}
