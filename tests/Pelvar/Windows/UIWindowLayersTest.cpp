// Window layers: insertion by tier, placement, moving and resizing, groups,
// layer animations ticked by hand on a virtual clock, area highlights and
// moving panels over a scripted pointer.
#include "UIBackground.h"
#include "UIButton.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using windowtest::HeadlessWindow;
using windowtest::Paint;

namespace
{

// Drives window layers on a headless backend through insertion, placement, animation, dragging and
// removal, and checks frames, flags, repaint areas and callback order. LayerWindow supplies a 200
// x 100 root and a virtual clock, and its animations advance only when a test ticks them. Tests
// add layers, keep the returned ids and look records up by id, since a record is reachable only
// while its layer is in the window. The dragging tests script pointer events on the same time base
// and join the moves before they read the final frame.
UIElement* Box(float width, float height, const char* name = "box")
{
    // No caller in these tests deletes the box; it goes straight into a window or layer.
    return new Paint(PRect(0, 0, width, height), 0, name, nullptr);
}

// A window with a 200 x 100 root and animations ticked by the test.
struct LayerWindow : HeadlessWindow
{
    LayerWindow()
    {
        window->SetRootElement(Box(200, 100, "root"), false, true, false);
        // The same start value is the base that At() adds to its event times, so scripted events
        // and clock line up.
        backend->UseVirtualClock(1000000);
        window->SetManualAnimationTicks(true);
    }
    // Takes an absolute time and advances the clock by the difference, so the times within a test
    // must not decrease; the current time ticks without advancing. A failed ASSERT leaves only
    // this helper, and the test goes on.
    void TickAt(int64_t t)
    {
        backend->AdvanceClock(t - backend->Now());
        ASSERT_TRUE(window->TickAnimations());
    }
    // Fixes full opacity and, with the last 0, no linked layer; tests that need either call
    // AddLayer themselves.
    layer_id Add(float w, float h, PPoint at, LayerFlag flags = 0, uint32_t hint = 0)
    {
        return window->AddLayer(Box(w, h), at, 1.0f, flags, hint, false, 0, 0);
    }
    // The id must still be in this window: LayerByID returns null for any other id.
    PRect FrameOf(layer_id id) { return window->LayerByID(id)->root->Frame(); }
};

} // namespace

TEST(UIWindowLayers, IdsAreProcessWideAndIncreasing)
{
    LayerWindow a;
    LayerWindow b;
    // The adds alternate between two windows, so consecutive ids can only come from one shared
    // counter.
    const layer_id first = a.Add(10, 10, PPoint(0, 0));
    const layer_id second = b.Add(10, 10, PPoint(0, 0));
    const layer_id third = a.Add(10, 10, PPoint(0, 0));
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, second + 1);
    // Ids are unique across windows, but each window finds only its own layers.
    EXPECT_EQ(a.window->LayerByID(second), nullptr);
}

TEST(UIWindowLayers, InsertionByTier)
{
    LayerWindow w;
    const layer_id top1 = w.Add(5, 5, PPoint(0, 0), LAYER_TOP_TIER);
    const layer_id upper1 = w.Add(5, 5, PPoint(0, 0), LAYER_UPPER_TIER);
    const layer_id plain1 = w.Add(5, 5, PPoint(0, 0));
    const layer_id both = w.Add(5, 5, PPoint(0, 0), LAYER_UPPER_TIER | LAYER_TOP_TIER);
    const layer_id upper2 = w.Add(5, 5, PPoint(0, 0), LAYER_UPPER_TIER);
    const layer_id plain2 = w.Add(5, 5, PPoint(0, 0));
    // Within a tier the order of insertion is kept, so plain2, added last, lands at index 1, below
    // all upper and top layers. A layer with both flags counts as top tier.
    const std::vector<layer_id> expected{plain1, plain2, upper1, upper2, top1, both};
    std::vector<layer_id> order;
    for (int i = 0; w.window->LayerAt(i) != nullptr; i++)
        order.push_back(w.window->LayerAt(i)->id);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(w.window->LayerAt(-1), nullptr);
    // The top layer is the one at the highest index, the last to be painted over the others in
    // this order.
    EXPECT_EQ(w.window->TopLayer(), both);
}

TEST(UIWindowLayers, PlacementByHint)
{
    struct Case
    {
        PPoint at;
        PPoint size;
        uint32_t hint;
        PPoint expected;
    };
    // The root is 200 x 100. At (180, 90) a 50 x 40 layer is pulled back to 200 - 50 = 150 and 100
    // - 40 = 60. For 300 x 150 the same step gives -100 and -50, which the left and top rule then
    // raises to 0. With the edge hints the point names the right and bottom edges: 100 - 50 = 50
    // and 80 - 40 = 40.
    const Case cases[] = {
        {PPoint(20, 30), PPoint(50, 40), 0, PPoint(20, 30)},
        // Kept inside the root: right and bottom first, then left and top.
        {PPoint(180, 90), PPoint(50, 40), 0, PPoint(150, 60)},
        {PPoint(-5, -7), PPoint(50, 40), 0, PPoint(0, 0)},
        // Larger than the root: the top-left wins.
        {PPoint(30, 30), PPoint(300, 150), 0, PPoint(0, 0)},
        {PPoint(100, 80), PPoint(50, 40), UIWindowBase::HINT_RIGHT_EDGE |
                                              UIWindowBase::HINT_BOTTOM_EDGE,
         PPoint(50, 40)},
        {PPoint(180, 90), PPoint(50, 40), UIWindowBase::HINT_NO_CLAMP_RIGHT |
                                              UIWindowBase::HINT_NO_CLAMP_BOTTOM,
         PPoint(180, 90)},
        {PPoint(-5, -7), PPoint(50, 40), UIWindowBase::HINT_NO_CLAMP_LEFT |
                                             UIWindowBase::HINT_NO_CLAMP_TOP,
         PPoint(-5, -7)},
    };
    for (const Case& c : cases)
    {
        // A fresh window for each case keeps the layers of earlier cases out of the result.
        LayerWindow w;
        const layer_id id = w.Add(c.size.x, c.size.y, c.at, 0, c.hint);
        const PRect frame = w.FrameOf(id);
        EXPECT_EQ(frame.LeftTop(), c.expected) << c.at.x << "," << c.at.y << " hint " << c.hint;
        EXPECT_EQ(frame.Size(), c.size);
        EXPECT_EQ(w.window->LayerByID(id)->root->Window(), w.window);
    }
}

TEST(UIWindowLayers, LookUpsOfUnknownIdsAreNoOps)
{
    LayerWindow w;
    const layer_id id = w.Add(10, 10, PPoint(0, 0), LAYER_MODAL);
    // Uses an id that was valid a moment ago, the usual way for a caller to end up holding an
    // unknown one.
    ASSERT_TRUE(w.window->RemoveLayer(id, true, true));
    EXPECT_FALSE(w.window->IsLayerValid(id));
    EXPECT_FALSE(w.window->IsLayerClosing(id));
    // Zero although the layer was modal: nothing of the removed record shows through.
    EXPECT_EQ(w.window->LayerFlags(id), 0u);
    w.window->SetLayerFlags(id, LAYER_MOVABLE);
    w.window->MoveLayer(id, PPoint(5, 5));
    w.window->ResizeLayer(id, 5, 5);
    w.window->HideLayer(id);
    w.window->ShowLayer(id);
    w.window->AnimateLayer(id, 1000, true, 0, 1, false, false, PRect(), PRect(), true, true,
                           false);
    // AnimateLayer must not queue a record for an unknown id.
    EXPECT_EQ(w.window->CountAnimations(), 0);
    EXPECT_EQ(w.window->CountLayers(), 0);
}

// Logs the 'Hide' event and its detachment.
class Watched : public UIElement
{
public:
    Watched(std::vector<std::string>* log, const char* name)
        : UIElement(PRect(0, 0, 40, 30), name, UI_WILL_DRAW, 0, 64000, 0, 64000, 40, 30), m_log(log)
    {
    }
    // Name() still works here because the base part is destroyed after this body.
    ~Watched() override { m_log->push_back(std::string("delete ") + Name()); }
    void EventOccured(int event) override
    {
        // Other events are ignored, so the log holds only the steps whose order is compared.
        if (event == kUIEventHide)
            m_log->push_back(std::string("hide ") + Name());
    }
    // Passes the call on to the base so that its own detachment work still runs.
    void DetachedFromWindow() override
    {
        m_log->push_back(std::string("detach ") + Name());
        UIElement::DetachedFromWindow();
    }

private:
    // Borrowed; it is written to even from the destructor, so it must outlive every Watched
    // element.
    std::vector<std::string>* m_log;
};

TEST(UIWindowLayers, RemovalRunsInItsFixedOrder)
{
    // The log outlives the window: its destructor deletes what is left.
    std::vector<std::string> log;
    LayerWindow w;
    auto* button = new UIButton(PRect(0, 0, 10, 10), "button");
    w.window->RootElement()->AddElement(button);
    // Gives the button a non-zero state, so that the reset is visible inside the close callback.
    button->SetState(1);

    const layer_id linked = w.window->AddLayer(new Watched(&log, "linked"), PPoint(0, 0), 1, 0, 0,
                                               false, 0, 0);
    // The linked layer's callback receives the id of the layer that is closing, not its own.
    w.window->LayerByID(linked)->closeCallback = [&](layer_id by)
    { log.push_back("linked close by " + std::to_string(by)); };
    const layer_id id = w.window->AddLayer(new Watched(&log, "panel"), PPoint(10, 10), 1,
                                           LAYER_NOTIFY_LINKED_ON_CLOSE, 0, false, 0, linked);
    w.window->ResetButtonOnLayerClose(id, button);
    w.window->SetEndEditingHook([&](bool accept) { log.push_back(accept ? "edit accept" : "edit drop"); });
    w.window->LayerByID(id)->closeCallback = [&](layer_id closing)
    {
        // The layer is out of the list, its tree still there, the button reset.
        log.push_back("close");
        EXPECT_EQ(closing, id);
        EXPECT_EQ(w.window->LayerByID(id), nullptr);
        EXPECT_EQ(button->State(), 0);
    };

    ASSERT_TRUE(w.window->RemoveLayer(id, true, true));
    // Editing ends first, while the layer is still whole. The tree hears of hiding before the
    // callbacks run, and is detached and deleted only after them, so a callback may still use it.
    const std::vector<std::string> expected{"edit accept", "hide panel", "close",
                                            "linked close by " + std::to_string(id),
                                            "detach panel", "delete panel"};
    EXPECT_EQ(log, expected);
    // Notified, not removed.
    EXPECT_NE(w.window->LayerByID(linked), nullptr);
    // A second removal finds nothing and reports false, without running the callbacks again.
    EXPECT_FALSE(w.window->RemoveLayer(id, true, true));
}

TEST(UIWindowLayers, ClosingLinkedLayerAlwaysNotifiesIt)
{
    // The log outlives the window: its destructor deletes what is left.
    std::vector<std::string> log;
    LayerWindow w;
    auto* kept = new Watched(&log, "kept");
    const layer_id linked = w.Add(10, 10, PPoint(0, 0));
    w.window->LayerByID(linked)->closeCallback = [&](layer_id) { log.push_back("linked close"); };
    // LAYER_CLOSE_LINKED takes the linked layer down as well, where LAYER_NOTIFY_LINKED_ON_CLOSE
    // only tells it.
    const layer_id id = w.window->AddLayer(kept, PPoint(0, 0), 1, LAYER_CLOSE_LINKED, 0, false, 0,
                                           linked);
    w.window->LayerByID(id)->closeCallback = [&](layer_id) { log.push_back("close"); };
    // Without notification for this layer; the linked one is told anyway.
    ASSERT_TRUE(w.window->RemoveLayer(id, false, false));
    // There is no "close" entry, since this layer's own callback was not asked for, and no "delete
    // kept", since the tree was left alive.
    EXPECT_EQ(log, (std::vector<std::string>{"hide kept", "linked close", "detach kept"}));
    EXPECT_EQ(w.window->CountLayers(), 0);
    EXPECT_EQ(kept->Window(), nullptr);
    // The detached tree belongs to the test again. The destructor writes to the log, which is
    // still in scope.
    delete kept;
}

TEST(UIWindowLayers, CloseCallbacksThatAddAndRemoveLayers)
{
    LayerWindow w;
    const layer_id other = w.Add(10, 10, PPoint(0, 0));
    const layer_id id = w.Add(10, 10, PPoint(0, 0), LAYER_MODAL | LAYER_CLOSE_ON_CLICK_OUTSIDE);
    layer_id added = 0;
    // Calls back into the window in the middle of a removal, so the layer list must already be
    // consistent when callbacks run.
    w.window->LayerByID(id)->closeCallback = [&](layer_id)
    {
        EXPECT_TRUE(w.window->RemoveLayer(other, true, true));
        added = w.Add(5, 5, PPoint(0, 0));
    };
    w.window->CloseTopModalLayer();
    // Two layers at the start, less the modal one, less the other one removed by the callback,
    // plus the added one, leaves 1.
    EXPECT_EQ(w.window->CountLayers(), 1);
    EXPECT_EQ(w.window->TopLayer(), added);

    // RemoveAllLayers ends although every callback adds another layer.
    int closes = 0;
    // The lambda refers to breed by reference to hand itself on, so breed must outlive each layer
    // that carries it.
    std::function<void(layer_id)> breed = [&](layer_id)
    {
        closes++;
        const layer_id next = w.Add(5, 5, PPoint(0, 0));
        w.window->LayerByID(next)->closeCallback = breed;
    };
    w.window->LayerByID(added)->closeCallback = breed;
    w.window->RemoveAllLayers();
    EXPECT_EQ(w.window->CountLayers(), 0);
    // Only the callback of the layer present at the start runs. The layer it adds is removed
    // without its own callback, and that is what ends the loop.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(w.window->RemoveTopLayer(true));
}

TEST(UIWindowLayers, InfoNamesAndRootReplacement)
{
    LayerWindow w;
    const layer_id id = w.window->AddLayer(Box(30, 20), PPoint(50, 40), 0.5f, LAYER_MODAL, 0,
                                           false, 0, 0);
    PPoint at;
    float opacity = 0;
    PBufferWindow* bitmap = nullptr;
    bool modal = false;
    // Returns the layer's root and fills each output that is given; null outputs are skipped, as
    // the call with four nulls shows.
    EXPECT_EQ(w.window->LayerInfo(id, &at, &opacity, &bitmap, &modal), w.window->LayerByID(id)->root);
    EXPECT_EQ(at, PPoint(50, 40));
    EXPECT_EQ(opacity, 0.5f);
    // This is the address of the record's own bitmap, not a copy, so it is good only while the
    // layer exists.
    EXPECT_EQ(bitmap, &w.window->LayerByID(id)->bitmap);
    EXPECT_TRUE(modal);
    EXPECT_EQ(w.window->LayerInfo(id, nullptr, nullptr, nullptr, nullptr), w.window->LayerByID(id)->root);

    w.window->SetLayerName(id, "chords");
    EXPECT_EQ(w.window->FindLayerByName("chords"), id);
    // Zero stands for "not found", which is unambiguous because ids start above 0.
    EXPECT_EQ(w.window->FindLayerByName("scales"), 0);
    EXPECT_EQ(w.window->FindLayerByName(nullptr), 0);

    // The new root takes its preferred size at the old top-left; the repaint
    // covers the larger of both sizes.
    // A plain element prefers its minimum size.
    auto* root = new UIElement(PRect(0, 0, 10, 10), "new", UI_WILL_DRAW, 60, 64000, 12, 64000, 0, 0);
    auto* child = new UIElement(PRect(0, 0, 10, 10), "child", UI_WILL_DRAW, 0, 64000, 0, 64000, 5, 5);
    root->AddElement(child);
    // Drawing first clears the pending repaint, so the dirty area checked below comes from the
    // root replacement.
    w.Draw();
    w.window->SetLayerRootElement(id, root);
    EXPECT_EQ(root->Frame().LeftTop(), PPoint(50, 40));
    EXPECT_EQ(root->Frame().Width(), 60);
    EXPECT_EQ(root->Window(), w.window);
    EXPECT_EQ(child->Window(), w.window);
    // A union that changes nothing proves containment. The new width gives the right edge, 50 + 60
    // = 110; the old height gives the bottom, 40 + 20 = 60.
    EXPECT_EQ(w.window->DirtyRect() | PRect(50, 40, 110, 60), w.window->DirtyRect());

    // Unknown ids fill nothing.
    at = PPoint(-7, -7);
    ASSERT_TRUE(w.window->RemoveLayer(id, true, false));
    EXPECT_EQ(w.window->LayerInfo(id, &at, nullptr, nullptr, nullptr), nullptr);
    // The output keeps the marker value, so a caller must test the returned root before using the
    // outputs.
    EXPECT_EQ(at, PPoint(-7, -7));
    w.window->SetLayerName(id, "gone");
    w.window->SetLayerRootElement(id, nullptr);
}

TEST(UIWindowLayers, MoveResizeAndGroupRepaints)
{
    LayerWindow w;
    const layer_id id = w.Add(20, 10, PPoint(10, 10));
    w.backend->PumpAndDraw();

    w.window->MoveLayer(id, PPoint(40, 30));
    EXPECT_EQ(w.FrameOf(id), PRect(40, 30, 60, 40));
    // Old frame (10, 10, 30, 20) and new frame (40, 30, 60, 40) unite to (10, 10, 60, 40); growing
    // that by 10 gives the expected area.
    EXPECT_EQ(w.window->DirtyRect(), PRect(0, 0, 70, 50)); // union grown by 10, cut to bounds
    w.backend->PumpAndDraw();
    // Moving to the same place must not ask for a repaint.
    w.window->MoveLayer(id, PPoint(40, 30));
    EXPECT_FALSE(w.window->IsDirty());

    // A size of -1 keeps that dimension. The top-left stays put, so height 50 puts the bottom at
    // 30 + 50 = 80.
    w.window->ResizeLayer(id, -1, 50);
    EXPECT_EQ(w.FrameOf(id), PRect(40, 30, 60, 80));
    w.window->ResizeLayer(id, 35, -1);
    EXPECT_EQ(w.FrameOf(id), PRect(40, 30, 75, 80));

    const int repaints = w.window->CountRepaints();
    // Setting the current group again costs no repaint; a real change costs exactly one.
    w.window->SetCurrentLayerGroup(w.window->CurrentLayerGroup());
    EXPECT_EQ(w.window->CountRepaints(), repaints);
    w.window->SetCurrentLayerGroup(2);
    EXPECT_EQ(w.window->CountRepaints(), repaints + 1);
}

TEST(UIWindowLayers, ClosingHideAndShow)
{
    LayerWindow w;
    const layer_id id = w.Add(10, 10, PPoint(0, 0));
    layer_info* layer = w.window->LayerByID(id);
    EXPECT_FALSE(w.window->IsLayerClosing(id));
    // A negative fade direction alone makes a layer count as closing. It is set back to 0 so that
    // the later check depends on HideLayer.
    layer->fadeDirection = -0.5f;
    EXPECT_TRUE(w.window->IsLayerClosing(id));
    layer->fadeDirection = 0;
    w.window->AnimateLayer(id, 100000, true, 1, 0.5f, false, false, PRect(), PRect(), false,
                           false, false);
    EXPECT_TRUE(UIWindowBase::IsLayerAnimating(layer));
    // Hiding drops the running animation and sets the opacity at once. The layer counts as closing
    // but stays in the window, so ShowLayer can bring it back.
    w.window->HideLayer(id);
    EXPECT_EQ(layer->opacity, 0.0f);
    EXPECT_TRUE(w.window->IsLayerClosing(id));
    EXPECT_EQ(w.window->CountAnimations(), 0);
    w.window->ShowLayer(id);
    EXPECT_EQ(layer->opacity, 1.0f);
}

TEST(UIWindowLayers, OpacityAndEasedFrameInterpolation)
{
    LayerWindow w;
    const layer_id id = w.Add(10, 10, PPoint(0, 0));
    layer_info* layer = w.window->LayerByID(id);
    const int64_t t0 = w.backend->Now();
    // This overload takes the start time. The last three flags leave the layer in place at the
    // end, skip the close callback and turn easing on.
    w.window->AnimateLayer(id, t0, 100000, true, 0.2f, 1.0f, true, false, PRect(0, 0, 10, 10),
                           PRect(100, 40, 140, 60), false, false, true);

    w.TickAt(t0 + 50000);
    // t = 0.5, eased t' = 0.75; each edge floor(from + 0.5 + (to - from) x t').
    EXPECT_NEAR(layer->opacity, 0.6f, 1e-6);
    // The fade direction is the signed change, 1.0 - 0.2 = 0.8.
    EXPECT_FLOAT_EQ(layer->fadeDirection, 0.8f);
    // With t' = 0.75 the right edge is floor(10 + 0.5 + 130 x 0.75) = 108 and the bottom floor(10
    // + 0.5 + 50 x 0.75) = 48. Opacity uses the plain t instead: 0.2 + 0.8 x 0.5 = 0.6.
    EXPECT_EQ(layer->root->Frame(), PRect(75, 30, 108, 48));
    EXPECT_TRUE(layer->animating);

    // Twice the duration has passed, and the values must stop at the end state instead of running
    // beyond it.
    w.TickAt(t0 + 200000);
    EXPECT_FLOAT_EQ(layer->opacity, 1.0f);
    EXPECT_EQ(layer->root->Frame(), PRect(100, 40, 140, 60));
    EXPECT_FALSE(layer->animating);
    EXPECT_EQ(w.window->CountAnimations(), 0);
    EXPECT_TRUE(w.window->IsLayerValid(id));
}

TEST(UIWindowLayers, ZeroDurationAppliesEndStateAtOnce)
{
    LayerWindow w;
    const layer_id id = w.Add(10, 10, PPoint(0, 0));
    layer_info* layer = w.window->LayerByID(id);
    // With duration 0, dividing elapsed time by duration would be 0 / 0, hence the check for NaN
    // below.
    w.window->AnimateLayer(id, 0, true, 1.0f, 0.25f, false, false, PRect(), PRect(), false,
                           false, false);
    w.TickAt(w.backend->Now());
    EXPECT_FLOAT_EQ(layer->opacity, 0.25f);
    EXPECT_FALSE(std::isnan(layer->opacity));
    EXPECT_EQ(w.window->CountAnimations(), 0);
}

TEST(UIWindowLayers, RemoveAtEndCallsCloseAndRepaintsModalWindow)
{
    LayerWindow w;
    const layer_id id = w.Add(20, 20, PPoint(10, 10), LAYER_MODAL);
    std::vector<layer_id> closed;
    w.window->LayerByID(id)->closeCallback = [&](layer_id closing) { closed.push_back(closing); };
    const int64_t t0 = w.backend->Now();
    // The first two of the closing flags remove the layer at the end and run its close callback.
    w.window->AnimateLayer(id, 40000, true, 1, 0, false, false, PRect(), PRect(), true, true,
                           false);
    // Clears the dirty area left by adding the layer, so the final check sees only what the
    // animation caused.
    w.backend->PumpAndDraw();
    w.TickAt(t0 + 20000);
    EXPECT_TRUE(w.window->IsLayerValid(id));
    w.TickAt(t0 + 60000);
    EXPECT_FALSE(w.window->IsLayerValid(id));
    EXPECT_EQ(closed, std::vector<layer_id>{id});
    // A 20 x 20 layer alone could not dirty the whole window; the full bounds come from the
    // removal of a modal layer.
    EXPECT_EQ(w.window->DirtyRect(), w.window->Bounds());
}

TEST(UIWindowLayers, AnimationOfVanishedLayerEndsWithoutLeak)
{
    // The sanitizer build reports the record if it leaks.
    LayerWindow w;
    const layer_id id = w.Add(10, 10, PPoint(0, 0));
    const int64_t t0 = w.backend->Now();
    w.window->AnimateLayer(id, 40000, true, 1, 0, false, false, PRect(), PRect(), true, true,
                           false);
    // Removes the layer while its animation is still queued, so the ticks below meet an id that no
    // longer resolves, once during the running time and once after it.
    ASSERT_TRUE(w.window->RemoveLayer(id, true, false));
    w.TickAt(t0 + 20000);
    w.TickAt(t0 + 60000);
    EXPECT_EQ(w.window->CountAnimations(), 0);
}

TEST(UIWindowLayers, HighlightAreaFadesAndGoes)
{
    LayerWindow w;
    const int64_t t0 = w.backend->Now();
    const layer_id id = w.window->HighlightArea(PRect(10, 20, 50, 40), 0);
    layer_info* layer = w.window->LayerByID(id);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->flags, 0x818u);
    EXPECT_FLOAT_EQ(layer->opacity, 0.5f);
    EXPECT_EQ(layer->root->Frame(), PRect(10, 20, 50, 40));
    // The cast is unchecked and depends on HighlightArea using a UIBackground as the layer's root.
    EXPECT_EQ(static_cast<UIBackground*>(layer->root)->Colour(), 0xFF00FF00u);
    w.TickAt(t0 + 1000000);
    // The fade runs from 0.5 to 0 over 2000000 clock units, so halfway it is at 0.25.
    EXPECT_NEAR(layer->opacity, 0.25f, 1e-6);
    w.TickAt(t0 + 2000000);
    // The layer is gone at the end of the fade, and the layer pointer must not be used from here
    // on.
    EXPECT_FALSE(w.window->IsLayerValid(id));
}

namespace
{

// Converts milliseconds to the clock's microseconds on top of its start value: At(15, ...) is
// stamped 1015000.
UIPointerEvent At(int64_t ms, float x, float y, unsigned buttons)
{
    UIPointerEvent e;
    e.time = 1000000 + ms * 1000;
    e.position = PPoint(x, y);
    e.buttons = buttons;
    e.kind = UIPointerEvent::kStateOnly;
    return e;
}

// Call this before reading a moved frame: once the join is done, no move can still be changing it.
void WaitForMoves(UIWindowBase* window)
{
    // A move ends when the scripted button goes up; joining waits for it.
    window->StopPanelMoves();
    EXPECT_EQ(window->CountPanelMoves(), 0);
}

} // namespace

TEST(UIWindowLayers, DimmingAndHighlightCompositeAsTheReference)
{
    // The clock stands still: the highlight stays at 0.5.
    LayerWindow w;
    auto* root = new Paint(PRect(0, 0, 200, 100), 0xFF3060A0, "root", nullptr);
    root->AddElement(new Paint(PRect(100, 0, 200, 60), 0xFFF0D0A8, "right", nullptr));
    w.window->SetRootElement(root, false, true, false);
    // A dimming layer needs no tree; a null root is accepted and still gets an id.
    ASSERT_NE(w.window->AddLayer(nullptr, PPoint(0, 0), 0.4f, LAYER_DIM_WINDOW, 0, false, 0, 0), 0);
    const layer_id highlight = w.window->HighlightArea(PRect(20, 30, 150, 80), 0);
    ASSERT_NE(highlight, 0);
    w.window->Invalidate();
    ASSERT_TRUE(w.Draw());

    PBufferWindow* bitmap = w.window->BufferWindow();
    // A separate buffer of the same size, so that the reference starts from the root without any
    // layer on it.
    PBufferWindow main(bitmap->FrameRectangle(), 4);
    // Rendering the tree requires the lock. Between lock and unlock there are only EXPECTs,
    // because a failing ASSERT would return with the lock held.
    ASSERT_TRUE(w.window->LockViewHierarchy());
    w.window->RenderElementAndChildren(root, bitmap->FrameRectangle(), &main);
    EXPECT_EQ(w.window->LayerByID(highlight)->opacity, 0.5f);
    w.window->UnlockViewHierarchy();
    EXPECT_TRUE(windowtest::CompositeMatchesReference(w.window, main, "layers-dim-highlight.png"));
}

TEST(UIWindowLayers, PanelMoveFollowsThePointer)
{
    LayerWindow w;
    const layer_id id = w.Add(60, 40, PPoint(20, 20), LAYER_MOVABLE);
    // The press is 10 right of and 10 below the layer's corner, and the drag keeps that offset.
    w.backend->SetMouse(PPoint(30, 30), PPoint(30, 30), 1);
    w.backend->ScriptPointer({At(15, 35, 33, 1), At(35, 50, 40, 1), At(55, 50, 40, 0)});
    ASSERT_TRUE(w.window->StartPanelMove(w.window->LayerByID(id)));
    // Joining is what a quit does; the scripted release ends the move first.
    while (w.backend->CountPendingPointerEvents() > 0)
        std::this_thread::yield();
    // Join only after the script has been used up; stopping earlier could end the drag before it
    // reaches (50, 40).
    WaitForMoves(w.window);
    // The pointer went from (30, 30) to (50, 40), so the corner moves by (20, 10) from (20, 20).
    EXPECT_EQ(w.FrameOf(id).LeftTop(), PPoint(40, 30));
    // One cursor is set for the move and 0 is put back when it ends; the corner resize below shows
    // 3 in place of 6.
    EXPECT_EQ(w.backend->CursorHistory(), (std::vector<int32_t>{6, 0}));
}

TEST(UIWindowLayers, PanelResizeFromCornerIsClamped)
{
    LayerWindow w;
    const layer_id id = w.Add(60, 40, PPoint(20, 20), LAYER_RESIZABLE);
    UIElement* root = w.window->LayerByID(id)->root;
    // The width may run from 30 to 70 and the height from 30 to 200, so this drag can hit only the
    // width limit.
    root->SetSizeLimits(30, 70, 30, 200);
    // The press lies just inside the bottom-right corner (80, 60), which selects a resize from
    // that corner.
    w.backend->SetMouse(PPoint(75, 55), PPoint(75, 55), 1);
    w.backend->ScriptPointer({At(15, 95, 65, 1), At(35, 95, 65, 0)});
    ASSERT_TRUE(w.window->StartPanelMove(w.window->LayerByID(id)));
    while (w.backend->CountPendingPointerEvents() > 0)
        std::this_thread::yield();
    WaitForMoves(w.window);
    // The pointer moves by (20, 10), asking for 80 x 50. The width is cut to 70, which gives right
    // 20 + 70 = 90 and bottom 20 + 50 = 70.
    EXPECT_EQ(w.FrameOf(id), PRect(20, 20, 90, 70));
    EXPECT_EQ(w.backend->CursorHistory(), (std::vector<int32_t>{3, 0}));
}

TEST(UIWindowLayers, PanelMoveOfRemovedLayerEndsAtOnce)
{
    LayerWindow w;
    const layer_id id = w.Add(60, 40, PPoint(20, 20), LAYER_MOVABLE);
    layer_info* layer = w.window->LayerByID(id);
    w.backend->SetMouse(PPoint(30, 30), PPoint(30, 30), 1);
    ASSERT_TRUE(w.window->RemoveLayer(id, true, false));
    ASSERT_TRUE(w.window->StartPanelMove(layer));
    WaitForMoves(w.window);
    // No cursor was set, so there was none to put back either.
    EXPECT_TRUE(w.backend->CursorHistory().empty());
}
