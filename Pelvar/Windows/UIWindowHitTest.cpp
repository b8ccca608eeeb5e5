// Hit testing: which element lies under a point for a mouse event, a drop or
// a help text, through the layers and then the main tree, and the click rules
// of modal layers.
#include "UIWindowBase.h"

#include "UIElement.h"
#include "UITabGroup.h"

namespace
{

// A result at this depth is final: nothing found later overrides it.
constexpr int kFinalDepth = 10000;

// The frame cut to the clip rectangle when that is in force.
PRect HitArea(const UIElement* element)
{
    // An invalid clip rectangle means that no clipping applies, so the whole frame counts.
    const PRect clip = element->ClipRect();
    if (!clip.IsValid())
        return element->Frame();
    return element->Frame() & clip;
}

// Layers that are fading out or are fainter than 0.2 no longer react, so a click goes to what lies
// below them. Group 0 belongs to all groups; otherwise one shared bit is enough: group 2 passes
// when the current value is 3, but not when it is 1.
bool PassesElementFilter(const layer_info* layer, unsigned currentGroup)
{
    return layer != nullptr && layer->root != nullptr && layer->opacity >= 0.2f &&
           layer->fadeDirection >= 0.0f && (layer->flags & LAYER_IGNORES_MOUSE) == 0 &&
           (layer->group == 0 || (layer->group & currentGroup) != 0);
}

// Stricter than PassesElementFilter about groups, since they must be equal: group 2 fails when the
// current value is 3, and group 0 passes only when the current value is 0 as well.
bool PassesDropFilter(const layer_info* layer, unsigned currentGroup)
{
    return layer != nullptr && layer->root != nullptr && layer->opacity >= 0.2f &&
           layer->fadeDirection >= 0.0f && (layer->flags & LAYER_IGNORES_MOUSE) == 0 &&
           layer->group == currentGroup;
}

bool AcceptsDropType(UIElement* element, unsigned dropType)
{
    const uint32_t* types = element->AcceptedDropTypes();
    // An element offers exactly four slots, so AcceptedDropTypes must point to at least four
    // values.
    for (int i = 0; i < 4; i++)
        if (types[i] == dropType)
            return true;
    return false;
}

bool IsCandidate(UIElement* element, PPoint point, bool requireMouseMoved, bool forMouseDown)
{
    const UIFlags flags = element->Flags();
    if (requireMouseMoved && (flags & UI_REQUIRES_MOUSE_MOVED_EVENTS) == 0)
        return false;
    if (forMouseDown)
    {
        // For a press the element must want mouse-down events, be visible and be enabled. The
        // element's own answer is asked for last, when these cheaper tests have passed.
        if ((flags & UI_REQUIRES_MOUSE_DOWN_EVENTS) == 0 || element->IsNotVisible() ||
            !element->IsEnabled())
            return false;
        if ((flags & UI_ASK_ACCEPTS_MOUSE_DOWN) != 0 && !element->AcceptsMouseDown(point))
            return false;
    }
    if (element->GroupKind() == UI_TAB_GROUP)
    {
        // Only the real tab group has tabs; anything else marked as one takes
        // no click.
        const auto* tabs = dynamic_cast<const UITabGroup*>(element);
        if (tabs == nullptr || !tabs->WasClickOnTab(point))
            return false;
    }
    return true;
}

} // namespace

// Depth-first search in which the deepest match wins. The element itself is the first candidate,
// then its children and plug-in elements may replace it. A dropType other than 0 turns it into a
// search for a drop target, where the mouse flags of the candidates are not looked at.
UIElement* UIWindowBase::FindElementRecursively(PPoint point, PPoint offset, UIElement* element,
                                                int depth, int* resultDepth, bool requireMouseMoved,
                                                bool forMouseDown, unsigned dropType)
{
    // A depth of -1 tells the caller that nothing was found, and it is set before the null check
    // so that it holds there too.
    if (resultDepth != nullptr)
        *resultDepth = -1;
    if (element == nullptr)
        return nullptr;
    int best = -1;
    UIElement* candidate = nullptr;
    // Failing this test rules out the element itself but not its children, which are tested
    // against their own frames below.
    if (HitArea(element).Contains(point) && !IsHidden())
    {
        if (dropType != 0)
        {
            if (AcceptsDropType(element, dropType))
                candidate = element, best = depth;
        }
        else if (IsCandidate(element, point, requireMouseMoved, forMouseDown))
        {
            candidate = element, best = depth;
            // An element with the stop flag, or below a parent with it, answers at once and its
            // children are not searched. This needs the mouse-down flag on the element but not a
            // mouse-down search, so it applies to mouse moves too.
            if ((element->Flags() & UI_REQUIRES_MOUSE_DOWN_EVENTS) != 0 &&
                ((element->Flags() & UI_STOP_MOUSE_DOWN_SEARCH) != 0 ||
                 element->AnyParentsHasTheFlagSet(UI_STOP_MOUSE_DOWN_SEARCH)))
            {
                if (resultDepth != nullptr)
                    *resultDepth = kFinalDepth;
                return element;
            }
        }
    }

    // Children and plug-in elements follow the same rules; only the test of
    // whether one takes part differs. Returns false when the search of this
    // element must end.
    bool stopHorizontally = false;
    auto visit = [&](UIElement* child, PRect area)
    {
        // Not being under the point or not being visible does not end the search; the next sibling
        // gets its turn.
        if (child == nullptr || !area.Contains(point) || child->IsNotVisible())
            return true;
        int d = -1;
        UIElement* r = FindElementRecursively(point, offset, child, depth + 1, &d,
                                              requireMouseMoved, forMouseDown, dropType);
        // A child that covers the point but yields nothing hides the siblings after it, so the
        // search ends here with what was found so far. The border flag lifts this and lets the
        // search go on.
        if (r == nullptr)
            return (child->Flags() & UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING) != 0;
        if (best < 0)
            candidate = r, best = d;
        else
        {
            // At equal depth the later sibling wins. With results at depths 3, 2 and 3, the second
            // is passed over and the third replaces the first.
            if (d >= best)
                candidate = r;
            best = d > best ? d : best;
        }
        if ((child->Flags() & UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY) != 0)
            stopHorizontally = true;
        return true;
    };

    bool ended = false;
    const int children = element->CountChildren();
    for (int i = 0; i < children && !stopHorizontally; i++)
    {
        UIElement* child = element->ChildAt(i);
        // Children are tested with their whole frame, plug-in elements further down with the frame
        // cut to the clip rectangle.
        if (child != nullptr && !visit(child, child->Frame()))
        {
            ended = true;
            break;
        }
    }
    // When a child ended the search, the plug-in elements are left out as well.
    if (!ended)
    {
        // A horizontal stop skips the later children only.
        stopHorizontally = false;
        const int plugins = element->CountPluginElements();
        for (int i = 0; i < plugins && !stopHorizontally; i++)
        {
            UIElement* plugin = element->PluginElementAt(i);
            if (plugin != nullptr && !visit(plugin, HitArea(plugin)))
                break;
        }
    }
    if (resultDepth != nullptr)
        *resultDepth = best;
    return candidate;
}

// A layer that fails the filter reports inside as false, so the callers treat it as not being
// there. A layer that passes can report inside as true and still return null, when the point lies
// on it but on no matching element.
UIElement* UIWindowBase::FindElementInLayer(int index, PPoint point, bool requireMouseMoved,
                                            bool forMouseDown, bool* inside)
{
    if (inside != nullptr)
        *inside = false;
    layer_info* layer = m_layers.ItemAt(index);
    if (!PassesElementFilter(layer, CurrentLayerGroup()))
        return nullptr;
    if (inside != nullptr)
        *inside = layer->root->Frame().Contains(point);
    return FindElementRecursively(point, layer->root->Frame().LeftTop(), layer->root, 0, nullptr,
                                  requireMouseMoved, forMouseDown, 0);
}

UIElement* UIWindowBase::FindElementInLayers(PPoint point, bool requireMouseMoved,
                                             bool forMouseDown, int* hitLayer, int* modalLayer)
{
    int hit = -1, modal = -1;
    UIElement* result = nullptr;
    // The last item is the topmost layer, so the search runs backwards.
    for (int i = m_layers.CountItems() - 1; i >= 0; i--)
    {
        if (m_layers.ItemAt(i) == nullptr)
            break;
        bool inside = false;
        UIElement* r = FindElementInLayer(i, point, requireMouseMoved, forMouseDown, &inside);
        // The first layer containing the point ends the search even without an element, so layers
        // below it cannot be clicked through it.
        if (r != nullptr || inside)
        {
            hit = i, result = r;
            break;
        }
    }
    // Finds the topmost modal layer wherever the point is. The filter for opacity, fading and
    // groups is not applied here.
    for (int i = m_layers.CountItems() - 1; i >= 0; i--)
    {
        const layer_info* layer = m_layers.ItemAt(i);
        if (layer == nullptr)
            break;
        if ((layer->flags & LAYER_MODAL) != 0)
        {
            modal = i;
            break;
        }
    }
    if (hitLayer != nullptr)
        *hitLayer = hit;
    if (modalLayer != nullptr)
        *modalLayer = modal;
    return result;
}

void UIWindowBase::RaiseClickedLayer(int index)
{
    layer_info* layer = m_layers.ItemAt(index);
    const int last = m_layers.CountItems() - 1;
    if (layer == nullptr || (layer->flags & LAYER_RAISE_ON_CLICK) == 0 || index == last)
        return;
    // The list is kept in tiers, with top-tier layers at the end. A layer of that tier can go
    // straight to the last place; others have to stay below the tiers above their own.
    if ((layer->flags & LAYER_TOP_TIER) != 0)
    {
        m_layers.RemoveItem(index);
        m_layers.AddItem(layer);
    }
    else
    {
        const LayerFlag higher = (layer->flags & LAYER_UPPER_TIER) != 0
                                     ? LayerFlag(LAYER_TOP_TIER)
                                     : LayerFlag(LAYER_UPPER_TIER | LAYER_TOP_TIER);
        // The first layer of a higher tier marks the limit. With three plain layers A, B, C and an
        // upper-tier layer U, raising A has target 3 and gives B, C, A, U. A layer directly below
        // the limit already has the highest place it may take.
        int target = -1;
        for (int i = 0; i <= last && target < 0; i++)
        {
            const layer_info* other = m_layers.ItemAt(i);
            if (other != nullptr && (other->flags & higher) != 0)
                target = i;
        }
        // MoveItem forward leaves the layer just below the target.
        if (target >= 0 && index < target - 1)
            m_layers.MoveItem(index, target);
    }
    if (layer->root != nullptr)
        Invalidate(layer->root->Frame(), 0, nullptr);
}

// The result tells whether the given layer itself was closed, which the caller needs to know
// before using its record again.
bool UIWindowBase::CloseModalStack(layer_id modalID)
{
    // From the top down to the first non-modal layer below the given one.
    bool modalGone = false;
    for (int i = m_layers.CountItems() - 1; i >= 0; i--)
    {
        layer_info* layer = m_layers.ItemAt(i);
        if (layer == nullptr)
            continue;
        // Non-modal layers above the given one are passed over and stay open; after it is gone,
        // the first non-modal layer ends the run.
        if ((layer->flags & LAYER_MODAL) == 0)
        {
            if (modalGone)
                break;
            continue;
        }
        // A modal layer that does not close on a click outside stays open, but the ones below it
        // are still visited.
        if ((layer->flags & LAYER_CLOSE_ON_CLICK_OUTSIDE) == 0)
            continue;
        // The id is saved first because the layer record may no longer exist after RemoveLayer.
        const layer_id id = layer->id;
        RemoveLayer(id, true, true);
        if (id == modalID)
            modalGone = true;
        // A close callback may have changed the list.
        if (i > m_layers.CountItems())
            i = m_layers.CountItems();
    }
    return modalGone;
}

// Returns true when the click is used up. Either reference is set to null when its layer is known
// to be gone, so the caller must go by the references after the call and not by earlier copies.
bool UIWindowBase::ClickOutsideModalLayer(int modalIndex, layer_info*& modalLayer,
                                          layer_info*& hitLayer, bool forMouseDown)
{
    // The flags are copied because they are still needed after the layer has been removed.
    const LayerFlag modalFlags = modalLayer->flags;
    const bool closesOutside = (modalFlags & LAYER_CLOSE_ON_CLICK_OUTSIDE) != 0;
    const bool cascade = (modalFlags & LAYER_CASCADE_CLOSE) != 0;
    const bool passes = (modalFlags & LAYER_PASS_CLOSING_CLICK) != 0;
    if (forMouseDown && closesOutside && !cascade)
    {
        RemoveLayer(modalLayer->id, true, true);
        // Only the bottom layer can pass its closing click on.
        if (!passes || modalIndex != 0)
            return true;
        modalLayer = nullptr;
    }
    else if ((hitLayer != nullptr && (hitLayer->flags & LAYER_MODAL) != 0) || !forMouseDown)
    {
        // Another modal layer, or no press: the clicked layer's own rules.
        return false;
    }
    else
    {
        // With the cascade flag the whole stack of modal layers is closed. If the given one
        // survives, modalLayer stays set and continues to count as being in the way.
        if (closesOutside && cascade && CloseModalStack(modalLayer->id))
            modalLayer = nullptr;
        // Without the pass flag the press stops here whether or not something was closed, which is
        // what keeps the window behind a modal layer out of reach.
        if (!passes)
            return true;
    }
    // The layers may have gone: find the clicked layer again by record.
    if (hitLayer != nullptr && m_layers.IndexOf(hitLayer) < 0)
        hitLayer = nullptr;
    return false;
}

// Applies the rules of the layer that was hit, in the order close, raise, close, move. True means
// that the press was used up and must not reach an element.
bool UIWindowBase::PressOnLayer(layer_info* layer, bool modalInTheWay, UIElement* element)
{
    const bool closesInside = (layer->flags & LAYER_CLOSE_ON_CLICK_INSIDE) != 0;
    // A modal layer that closes on a click inside closes unraised.
    if (!modalInTheWay && closesInside && (layer->flags & LAYER_MODAL) != 0)
    {
        RemoveLayer(layer->id, true, true);
        return true;
    }
    const int index = m_layers.IndexOf(layer);
    if (index >= 0)
        RaiseClickedLayer(index);
    if (closesInside)
    {
        RemoveLayer(layer->id, true, true);
        return true;
    }
    // A press on an empty spot of a movable or resizable layer grabs the layer. When an element
    // was found there, the press belongs to the element.
    if (element == nullptr && (layer->flags & (LAYER_MOVABLE | LAYER_RESIZABLE)) != 0)
    {
        StartPanelMove(layer);
        return true;
    }
    return false;
}

// Not a pure query: with forMouseDown it may close, raise or start moving layers, or start
// resizing the window. Without it the layers are left as they are, so it can be used for mouse
// moves.
UIElement* UIWindowBase::FindElement(PPoint point, bool requireMouseMoved, bool forMouseDown)
{
    if (!LockViewHierarchy())
        return nullptr;
    int hit = -1, modal = -1;
    UIElement* element = FindElementInLayers(point, requireMouseMoved, forMouseDown, &hit, &modal);
    // Both indices are -1 when nothing was found; the code relies on ItemAt returning null for
    // them.
    layer_info* hitLayer = m_layers.ItemAt(hit);
    layer_info* modalLayer = m_layers.ItemAt(modal);

    // The click rules may use the click up: it finds nothing then.
    bool usedUp = false;
    // The rules for clicks outside apply when the topmost modal layer is not the one that was hit.
    // They may clear both pointers, which is why the conditions below test them again.
    if (modalLayer != nullptr && modalLayer != hitLayer)
        usedUp = ClickOutsideModalLayer(modal, modalLayer, hitLayer, forMouseDown);
    if (!usedUp && forMouseDown && hitLayer != nullptr)
        usedUp = PressOnLayer(hitLayer, modalLayer != nullptr, element);
    // The root's bottom-right corner of a window in a host's view resizes
    // the view.
    if (!usedUp && forMouseDown && hitLayer == nullptr && modalLayer == nullptr &&
        InRootResizeCorner(point))
        usedUp = StartWindowResize();

    UIElement* result = nullptr;
    if (!usedUp)
    {
        // A layer holding the point answers even with nothing found in it;
        // else the main tree is searched.
        if (hitLayer != nullptr || element != nullptr)
            result = element;
        else
        {
            int d = -1;
            result = FindElementRecursively(point, PPoint(0.0f, 0.0f), m_root, 0, &d,
                                            requireMouseMoved, forMouseDown, 0);
        }
    }
    UnlockViewHierarchy();
    return result;
}

UIElement* UIWindowBase::FindDropTargetInLayer(int index, PPoint point, unsigned dropType)
{
    layer_info* layer = m_layers.ItemAt(index);
    // Looser than PassesDropFilter, so it turns away nothing that FindDropTargetInLayers has let
    // through.
    if (!PassesElementFilter(layer, CurrentLayerGroup()))
        return nullptr;
    return FindElementRecursively(point, layer->root->Frame().LeftTop(), layer->root, 0, nullptr,
                                  false, false, dropType);
}

UIElement* UIWindowBase::FindDropTargetInLayers(PPoint point, unsigned dropType, bool* overLayer)
{
    const unsigned group = CurrentLayerGroup();
    for (int i = m_layers.CountItems() - 1; i >= 0; i--)
    {
        layer_info* layer = m_layers.ItemAt(i);
        // Layers that do not qualify are skipped, null ones included, whereas FindElementInLayers
        // stops at a null one. Modal layers have no special effect on drops.
        if (!PassesDropFilter(layer, group))
            continue;
        UIElement* r = FindDropTargetInLayer(i, point, dropType);
        if (r != nullptr)
            return r;
        // A layer under the point without a target blocks the drop for everything below it, the
        // main tree included.
        if (layer->root->Frame().Contains(point))
        {
            if (overLayer != nullptr)
                *overLayer = true;
            return nullptr;
        }
    }
    return nullptr;
}

UIElement* UIWindowBase::FindDropTarget(PPoint point, unsigned dropType, bool& overLayer)
{
    if (!LockViewHierarchy())
        return nullptr;
    bool over = false;
    UIElement* result = FindDropTargetInLayers(point, dropType, &over);
    // overLayer is written in two cases: true when a layer blocks the drop, false when the main
    // tree was searched. When a layer supplies the target, or the lock fails, it keeps the
    // caller's value.
    if (result == nullptr && over)
        overLayer = true;
    else if (result == nullptr)
    {
        int d = -1;
        result = FindElementRecursively(point, PPoint(0.0f, 0.0f), m_root, 0, &d, false, false,
                                        dropType);
        overLayer = false;
    }
    UnlockViewHierarchy();
    return result;
}

// Finds the deepest element with a help text under the point. The recursion shares one bestDepth
// and best, so they must start at -1 and null; passing null for both does that.
UIElement* UIWindowBase::FindElementRecursivelyForHelpText(PPoint point, UIElement* element,
                                                           int depth, int* bestDepth,
                                                           UIElement** best)
{
    int localDepth = -1;
    UIElement* localBest = nullptr;
    if (bestDepth == nullptr)
        bestDepth = &localDepth;
    if (best == nullptr)
        best = &localBest;
    if (element == nullptr)
        return *best;
    // The comparison is strict, so at equal depth the first element found stays, unlike in
    // FindElementRecursively where the later one wins.
    if (element->Frame().Contains(point) && !IsHidden() &&
        (element->Flags() & UI_SHOW_HELP_TEXT) != 0 && depth > *bestDepth)
    {
        *bestDepth = depth;
        *best = element;
    }
    // Visits children only; plug-in elements offer no help text through this search.
    const int n = element->CountChildren();
    for (int i = 0; i < n; i++)
    {
        UIElement* child = element->ChildAt(i);
        if (child != nullptr && !child->IsNotVisible() && child->Frame().Contains(point))
            FindElementRecursivelyForHelpText(point, child, depth + 1, bestDepth, best);
    }
    return *best;
}

UIElement* UIWindowBase::FindElementInLayerForHelpText(int index, PPoint point, bool* inside)
{
    if (inside != nullptr)
        *inside = false;
    layer_info* layer = m_layers.ItemAt(index);
    if (!PassesElementFilter(layer, CurrentLayerGroup()))
        return nullptr;
    if (inside != nullptr)
        *inside = layer->root->Frame().Contains(point);
    return FindElementRecursivelyForHelpText(point, layer->root, 0, nullptr, nullptr);
}

// Like FindElementInLayers, but modal layers take part in the decision. modalLayer is set as soon
// as the search has passed a modal layer, and from then on a layer below can answer only if it
// belongs to a cascade itself.
UIElement* UIWindowBase::FindElementInLayersForHelpText(PPoint point, bool* inside, int* hitLayer,
                                                        int* modalLayer)
{
    bool localInside = false;
    int localHit = -1, localModal = -1;
    if (inside == nullptr)
        inside = &localInside;
    if (hitLayer == nullptr)
        hitLayer = &localHit;
    if (modalLayer == nullptr)
        modalLayer = &localModal;
    *modalLayer = -1;
    *inside = false;
    for (int i = m_layers.CountItems() - 1; i >= 0; i--)
    {
        const layer_info* layer = m_layers.ItemAt(i);
        if (layer == nullptr)
        {
            *inside = false;
            return nullptr;
        }
        UIElement* r = FindElementInLayerForHelpText(i, point, inside);
        const bool modal = (layer->flags & LAYER_MODAL) != 0;
        const bool cascade = (layer->flags & LAYER_CASCADE_CLOSE) != 0;
        // Below a modal layer, help is shown only for a layer that is both modal and cascading,
        // such as a parent menu under its submenu. Otherwise the match is dropped and the search
        // ends.
        if (r != nullptr)
        {
            *hitLayer = i;
            if (*modalLayer < 0 || (modal && cascade))
                return r;
            *hitLayer = -1;
            return nullptr;
        }
        // A modal layer without a match ends the search, except when it cascades and the point
        // lies outside it; then the layers below get their chance. The frame is tested anew
        // because the filter may have left inside false.
        if (modal)
        {
            *hitLayer = -1;
            *modalLayer = i;
            *inside = layer->root != nullptr && layer->root->Frame().Contains(point);
            if (!cascade || *inside)
                return nullptr;
            continue;
        }
        *hitLayer = i;
        if (*inside)
            return nullptr;
    }
    return nullptr;
}

UIElement* UIWindowBase::FindElementForHelpText(PPoint point)
{
    if (!LockViewHierarchy())
        return nullptr;
    bool inside = false;
    int hit = -1, modal = -1;
    UIElement* element = FindElementInLayersForHelpText(point, &inside, &hit, &modal);
    // The main tree is asked only when no layer covers the point and no modal layer was met, so an
    // open modal layer silences the help texts of the window behind it.
    if (element == nullptr && !inside && modal < 0)
        element = FindElementRecursivelyForHelpText(point, m_root, 0, nullptr, nullptr);
    UnlockViewHierarchy();
    return element;
}
