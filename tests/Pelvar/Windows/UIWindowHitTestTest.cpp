// Hit testing: the tree search (siblings, depth, the stop flags, clips,
// plug-in elements, tab groups, drop types), the layer filters, the click
// rules of modal layers, drops over layers and the help search.
#include "HitTestSupport.h"
#include "UITabGroup.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace hittest;

namespace
{

// Flags as the rows below use them: an element with kDown is a candidate for a press search, one
// with kMoved for a move search. An element with neither can still be found by a plain search.
constexpr UIFlags kDown = UI_REQUIRES_MOUSE_DOWN_EVENTS;
constexpr UIFlags kMoved = UI_REQUIRES_MOUSE_MOVED_EVENTS;
constexpr unsigned kDropType = 0x61626364; // 'abcd'

// Selects the call that the loop of TreeSearchRules makes. The first three differ only in the two
// bool arguments of FindElement: move is (true, false), press is (false, true), plain is (false,
// false). kDrop calls FindDropTarget instead.
enum Search
{
    kMouseDown,
    kMouseMove,
    kPlain,
    kDrop,
};

// One row of a search table. The loop calls build on an empty, shown window, searches at point and
// compares the name of the result with expected, where "null" stands for no element. HelpSearch
// uses the same type but does not read the search field.
struct TreeCase
{
    const char* what;
    // The window is handed over only because AddPluginElement needs it; rows without plug-in
    // elements leave that parameter unnamed.
    std::function<void(Probe* root, UIWindowBase* window)> build;
    PPoint point;
    Search search;
    const char* expected;
};

// Returns the stacking order from index 0, the bottom layer, upwards, so that a test can compare
// the whole stack in one expectation.
std::vector<int> LayerIDs(UIWindowBase* window)
{
    std::vector<int> ids;
    for (int i = 0; i < window->Layers().CountItems(); i++)
        ids.push_back(window->Layers().ItemAt(i)->id);
    return ids;
}

} // namespace

// Each row is built to have one deciding factor: a second element covers the point and would win,
// or lose, if the rule named in the text did not hold. When adding a row, keep such a rival in the
// tree, or the row passes for the wrong reason.
TEST(UIWindowHitTest, TreeSearchRules)
{
    const PRect full(0, 0, 100, 100);
    const TreeCase cases[] = {
        {"the later of two overlapping siblings wins",
         [&](Probe* r, UIWindowBase*)
         {
             // The frames overlap from x = 50 to 100, so (60, 10) lies in both. Both are at depth
             // 1, and on equal depth the later one wins.
             Add(r, "a", full, kDown);
             Add(r, "b", PRect(50, 0, 150, 100), kDown);
         },
         PPoint(60, 10), kMouseDown, "b"},
        {"a deeper result beats a later, shallower sibling",
         [&](Probe* r, UIWindowBase*)
         {
             // The nested Add puts a1 at depth 2. The sibling b comes later and also covers (20,
             // 20), but it is only at depth 1, so the tie rule of the previous row does not come
             // into play.
             Add(Add(r, "a", full, kDown), "a1", PRect(10, 10, 50, 50), kDown);
             Add(r, "b", full, kDown);
         },
         PPoint(20, 20), kMouseDown, "a1"},
        {"a stopping container takes the click from its child",
         [&](Probe* r, UIWindowBase*)
         {
             // Without the stop flag inner would win by depth, as a1 does in the row above.
             Add(Add(r, "box", full, kDown | UI_STOP_MOUSE_DOWN_SEARCH), "inner",
                 PRect(10, 10, 50, 50), kDown);
         },
         PPoint(20, 20), kMouseDown, "box"},
        {"a candidate under a stopping ancestor is final (depth 10000)",
         [&](Probe* r, UIWindowBase*)
         {
             // By plain depth h2 would win with 3 against 2 for c. The stop flag on g makes c
             // count as depth 10000, which no real nesting here reaches, so c stays the result.
             // Note that g itself lacks kDown and is no candidate.
             Add(Add(r, "g", full, UI_STOP_MOUSE_DOWN_SEARCH), "c", full, kDown);
             Add(Add(Add(r, "h", full, 0), "h1", full, 0), "h2", full, kDown);
         },
         PPoint(20, 20), kMouseDown, "c"},
        {"the stop applies to searches other than mouse-downs",
         [&](Probe* r, UIWindowBase*)
         { Add(Add(r, "box", full, kDown | UI_STOP_MOUSE_DOWN_SEARCH), "inner", full, 0); },
         PPoint(20, 20), kPlain, "box"},
        {"a child that yields nothing hides the later siblings",
         [&](Probe* r, UIWindowBase*)
         {
             // The element blank contains the point but has no flag that makes it a candidate. It
             // still ends the search among its siblings, so b is never considered, although b
             // alone would take the press.
             Add(r, "blank", full, 0);
             Add(r, "b", full, kDown);
         },
         PPoint(20, 20), kMouseDown, "null"},
        {"... unless it is a scroll group border",
         [&](Probe* r, UIWindowBase*)
         {
             // The same tree as in the row before except for this flag, which lets the search go
             // on to b. Several rows below set it for the same reason: their refusing element must
             // not end the search by itself.
             Add(r, "blank", full, UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING);
             Add(r, "b", full, kDown);
         },
         PPoint(20, 20), kMouseDown, "b"},
        {"... and a child not containing the point hides nothing",
         [&](Probe* r, UIWindowBase*)
         {
             // The frame starts at x = 150 and the point is at x = 20, so blank is not entered at
             // all and cannot end the search, even without the border flag.
             Add(r, "blank", PRect(150, 0, 200, 100), 0);
             Add(r, "b", full, kDown);
         },
         PPoint(20, 20), kMouseDown, "b"},
        {"a hidden child is passed over",
         [&](Probe* r, UIWindowBase*)
         {
             Add(r, "b", full, kDown);
             // Added last, so it would win the tie at depth 1 if hidden elements were considered.
             Add(r, "hidden", full, kDown)->Hide();
         },
         PPoint(20, 20), kMouseDown, "b"},
        {"a horizontal stop skips later children, not plug-in elements",
         [&](Probe* r, UIWindowBase* w)
         {
             // The stop flag keeps b from being reached, though b is later and would win the tie.
             // Plug-in elements are searched apart from the children, so plug is still reached and
             // beats a.
             Add(r, "a", full, kDown | UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY);
             Add(r, "b", full, kDown);
             r->AddPluginElement(new Probe("plug", full, kDown), w);
         },
         PPoint(20, 20), kMouseDown, "plug"},
        {"a horizontal stop alone",
         [&](Probe* r, UIWindowBase*)
         {
             // The counterpart of the row before without a plug-in element: a remains the result,
             // which shows that it was a candidate there too and that b really is skipped.
             Add(r, "a", full, kDown | UI_STOP_MOUSE_DOWN_SEARCH_HORIZONTALLY);
             Add(r, "b", full, kDown);
         },
         PPoint(20, 20), kMouseDown, "a"},
        {"a clip cuts the element's own area, not its children's frames",
         [&](Probe* r, UIWindowBase*)
         {
             // The point (60, 60) is outside the 10 by 10 clip of a but inside the frame of a1.
             // The child is found, so the clip must not be used to prune the subtree.
             Probe* a = Add(r, "a", full, kDown);
             a->SetClipRect(PRect(0, 0, 10, 10));
             Add(a, "a1", PRect(50, 50, 90, 90), kDown);
         },
         PPoint(60, 60), kMouseDown, "a1"},
        {"a clip outside the point: the clipped element is no candidate",
         [&](Probe* r, UIWindowBase*)
         { Add(r, "a", full, kDown)->SetClipRect(PRect(0, 0, 10, 10)); },
         PPoint(60, 60), kMouseDown, "null"},
        {"a plug-in element's clip applies to it",
         [&](Probe* r, UIWindowBase* w)
         {
             // Without its clip plug would win over b, as the plug-in element does in the row with
             // the horizontal stop.
             Add(r, "b", full, kDown);
             auto* plug = new Probe("plug", full, kDown);
             plug->SetClipRect(PRect(0, 0, 10, 10));
             r->AddPluginElement(plug, w);
         },
         PPoint(60, 60), kMouseDown, "b"},
        {"a disabled element takes no press",
         [&](Probe* r, UIWindowBase*)
         {
             // Both elements carry the border flag, so a refusal by one does not end the search.
             // Only the disabled state of off, which is later and would win the tie, decides the
             // result.
             Add(r, "under", full, UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING | kDown);
             Add(r, "off", full, kDown | UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING)->SetEnabled(false);
         },
         PPoint(20, 20), kMouseDown, "under"},
        {"AcceptsMouseDown is asked with UI_ASK_ACCEPTS_MOUSE_DOWN",
         [&](Probe* r, UIWindowBase*)
         {
             // The element picky has everything a press needs but answers no through accepts. The
             // ask flag is what makes the search put the question to it.
             Add(r, "under", full, kDown | UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING);
             Add(r, "picky", full,
                 kDown | UI_ASK_ACCEPTS_MOUSE_DOWN | UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING)
                 ->accepts = false;
         },
         PPoint(20, 20), kMouseDown, "under"},
        {"a move search wants UI_REQUIRES_MOUSE_MOVED_EVENTS",
         [&](Probe* r, UIWindowBase*)
         { Add(Add(r, "mover", full, kMoved), "pressable", full, kDown); },
         PPoint(20, 20), kMouseMove, "mover"},
        {"a plain search takes the deepest element",
         [&](Probe* r, UIWindowBase*) { Add(Add(r, "a", full, 0), "a1", full, 0); }, PPoint(20, 20),
         kPlain, "a1"},
        {"a drop goes to an element accepting its type",
         [&](Probe* r, UIWindowBase*)
         {
             // The type is put in slot 2, with nothing set by the row in slots 0 and 1, so the
             // search has to look past the first slots of the list.
             Add(r, "target", full, 0)->AcceptedDropTypes()[2] = kDropType;
             // The later sibling accepts a type that differs by one, so it must be refused. The
             // border flag keeps that refusal from hiding target.
             Add(r, "other", full, UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING)->AcceptedDropTypes()[0] =
                 kDropType + 1;
         },
         PPoint(20, 20), kDrop, "target"},
        {"a drop nobody accepts", [&](Probe* r, UIWindowBase*) { Add(r, "a", full, kDown); },
         PPoint(20, 20), kDrop, "null"},
    };
    // Every row gets its own window, so flags, clips and hidden states set by one build cannot
    // reach the next.
    for (const TreeCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShownWindow w;
        c.build(w.root, w.window);
        UIElement* found = nullptr;
        // Starts as true so that the check in the kDrop branch proves the call wrote false. These
        // windows have no layers, so the answer, even a null one, comes from the main tree.
        bool overLayer = true;
        switch (c.search)
        {
        case kMouseDown:
            found = w.window->FindElement(c.point, false, true);
            break;
        case kMouseMove:
            found = w.window->FindElement(c.point, true, false);
            break;
        case kPlain:
            found = w.window->FindElement(c.point, false, false);
            break;
        case kDrop:
            found = w.window->FindDropTarget(c.point, kDropType, overLayer);
            EXPECT_FALSE(overLayer);
            break;
        }
        EXPECT_EQ(Name(found), c.expected);
        // Plug-in elements are not owned by their host.
        w.root->RemoveAllPluginElements(true);
    }
}

// Calls the recursive search directly to see the depth it reports, which FindElement does not
// return. The view hierarchy lock is held around these calls; the tests that use FindElement do
// not take it for that call.
TEST(UIWindowHitTest, ResultDepthAndFinalDepth)
{
    ShownWindow w;
    Probe* a = Add(w.root, "a", PRect(0, 0, 100, 100), 0);
    Add(a, "a1", PRect(0, 0, 100, 100), kDown);
    int depth = 0;
    w.window->LockViewHierarchy();
    EXPECT_EQ(Name(w.window->FindElementRecursively(PPoint(5, 5), PPoint(0, 0), w.root, 0, &depth,
                                                    false, true, 0)),
              "a1");
    // The root is passed in as depth 0, which makes a depth 1 and a1 depth 2.
    EXPECT_EQ(depth, 2);
    // The tree is unchanged apart from this flag. The same candidate a1, now under a stopping
    // ancestor, is reported as final with depth 10000 instead of 2.
    a->SetFlags(UI_STOP_MOUSE_DOWN_SEARCH);
    w.window->FindElementRecursively(PPoint(5, 5), PPoint(0, 0), w.root, 0, &depth, false, true, 0);
    EXPECT_EQ(depth, 10000);
    // A null start element is allowed and yields no result.
    EXPECT_EQ(w.window->FindElementRecursively(PPoint(5, 5), PPoint(0, 0), nullptr, 0, &depth,
                                               false, true, 0),
              nullptr);
    w.window->UnlockViewHierarchy();
}

// A tab group is a press target only where one of its tabs is. The points are computed from the
// placed tab and the strip height, so the test does not depend on the exact tab size.
TEST(UIWindowHitTest, TabGroupTakesOnlyClicksOnATab)
{
    ShownWindow w;
    auto* tabs = new UITabGroup(0);
    tabs->SetName("tabs");
    tabs->SetFrame(PRect(0, 0, 100, 100));
    EXPECT_EQ(tabs->GroupKind(), UI_TAB_GROUP);
    w.root->AddElement(tabs);
    // The page is both a child of the group and the content of its tab. It has kDown, so a press
    // below the strip has a candidate of its own.
    tabs->AddTab("page", Add(tabs, "page", PRect(0, 20, 100, 100), kDown));
    // These are ASSERTs because the lines after them dereference the tab and compute points from
    // its place; with a missing or tiny tab the later expectations would mean nothing.
    ASSERT_NE(tabs->TabAt(0), nullptr);
    const PRect tab = tabs->TabAt(0)->place;
    ASSERT_GT(tab.Width(), 8.0f);
    ASSERT_GT(tab.Height(), 4.0f);
    // The middle of the tab, the content area below the strip, and the
    // strip right of the only tab.
    const PPoint onTab(tab.left + tab.Width() / 2, tab.top + tab.Height() / 2);
    EXPECT_EQ(Name(w.window->FindElement(onTab, false, true)), "tabs");
    EXPECT_EQ(Name(w.window->FindElement(PPoint(10, tabs->StripHeight() + 5), false, true)), "page");
    // This point is inside the frame of the group, at y = 2 in the strip, but past the right edge
    // of its single tab. Being within the group is not enough.
    EXPECT_EQ(Name(w.window->FindElement(PPoint(tab.right + 5, 2), false, true)), "null");
    // The tab's transparent top-left corner takes no press either.
    EXPECT_EQ(Name(w.window->FindElement(PPoint(0, 0), false, true)), "null");
    // An element merely marked as a tab group has no tabs.
    Add(w.root, "fake", PRect(100, 0, 200, 100), kDown)->SetGroupKind(UI_TAB_GROUP);
    // The element fake has kDown and contains (150, 10), so an ordinary element would be found
    // here. Marked as a tab group it needs a tab under the point, and it has none.
    EXPECT_EQ(Name(w.window->FindElement(PPoint(150, 10), false, true)), "null");
}

// Two conditions under which every kind of search has to return null rather than wait or use a
// stale tree: the lock is reserved for another thread, or the window is hidden.
TEST(UIWindowHitTest, HiddenWindowAndReservedLockFindNothing)
{
    ShownWindow w;
    Add(w.root, "a", PRect(0, 0, 100, 100), kDown | UI_SHOW_HELP_TEXT)->AcceptedDropTypes()[0] =
        kDropType;
    bool over = false;
    // Establishes that the element is found under normal conditions; otherwise the null results
    // below would prove nothing.
    ASSERT_EQ(Name(w.window->FindElement(PPoint(5, 5), false, true)), "a");
    // From here until the reset to 0 only this thread may lock the window. The searches of the
    // second thread cannot get the lock and come back empty. The join must come before the reset,
    // or the second thread could run without the restriction.
    w.window->AllowLockingForOneThread(pthread_self());
    std::thread other(
        [&]
        {
            bool overLayer = false;
            EXPECT_EQ(w.window->FindElement(PPoint(5, 5), false, true), nullptr);
            EXPECT_EQ(w.window->FindDropTarget(PPoint(5, 5), kDropType, overLayer), nullptr);
            EXPECT_EQ(w.window->FindElementForHelpText(PPoint(5, 5)), nullptr);
        });
    other.join();
    w.window->AllowLockingForOneThread(0);

    w.window->Hide();
    w.backend->Pump();
    EXPECT_EQ(w.window->FindElement(PPoint(5, 5), false, true), nullptr);
    EXPECT_EQ(w.window->FindElement(PPoint(5, 5), false, false), nullptr);
    EXPECT_EQ(w.window->FindDropTarget(PPoint(5, 5), kDropType, over), nullptr);
    EXPECT_EQ(w.window->FindElementForHelpText(PPoint(5, 5)), nullptr);
}

// A layer over the main tree, each with an element that takes presses,
// drops and help: which one answers, by the layer's state.
TEST(UIWindowHitTest, LayerFilters)
{
    struct Case
    {
        const char* what;
        float opacity;
        float fade;
        LayerFlag flags;
        unsigned layerGroup;
        unsigned currentGroup;
        // A layer that does not answer is passed over and main answers instead. Clicks and help
        // accept a layer group sharing a bit with the current one, or group 0; drops need the
        // groups to be equal. With group 3 and current group 1, 3 & 1 is 1, so click and help hit
        // the layer, but 3 is not 1, so the drop goes to main.
        bool click, drop, help; // answered by the layer
    };
    // The opacity limit lies between 0.1, which is passed over, and 0.2, which counts. A negative
    // fade direction rules a layer out even at full opacity, while a positive one does not.
    const Case cases[] = {
        {"opaque, group 0", 1.0f, 0.0f, 0, 0, 0, true, true, true},
        {"opacity 0.2 still counts", 0.2f, 0.0f, 0, 0, 0, true, true, true},
        {"opacity 0.1", 0.1f, 0.0f, 0, 0, 0, false, false, false},
        {"fading out", 1.0f, -0.5f, 0, 0, 0, false, false, false},
        {"fading in", 0.5f, 0.5f, 0, 0, 0, true, true, true},
        {"ignores the mouse", 1.0f, 0.0f, LAYER_IGNORES_MOUSE, 0, 0, false, false, false},
        {"group sharing a bit", 1.0f, 0.0f, 0, 3, 1, true, false, true},
        {"group equal to the current one", 1.0f, 0.0f, 0, 2, 2, true, true, true},
        {"group sharing no bit", 1.0f, 0.0f, 0, 2, 1, false, false, false},
        {"group 0 while a group is current", 1.0f, 0.0f, 0, 0, 1, true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShownWindow w;
        // Layer and main element both take presses, help and, through slot 0, the drop type.
        // Whichever name comes back therefore depends on the layer's state alone.
        const UIFlags all = kDown | UI_SHOW_HELP_TEXT;
        Add(w.root, "main", PRect(0, 0, 100, 100), all)->AcceptedDropTypes()[0] = kDropType;
        auto* top = new Probe("layer", PRect(0, 0, 100, 100), all);
        top->AcceptedDropTypes()[0] = kDropType;
        layer_info* layer = AddLayer(w.window, top, c.flags, c.layerGroup);
        ASSERT_NE(layer, nullptr);
        // Set on the layer after AddLayer has returned, so these values are in force when the
        // searches run.
        layer->opacity = c.opacity;
        layer->fadeDirection = c.fade;
        w.window->SetCurrentLayerGroup(c.currentGroup);
        bool over = false;
        EXPECT_EQ(Name(w.window->FindElement(PPoint(5, 5), false, true)),
                  c.click ? "layer" : "main");
        EXPECT_EQ(Name(w.window->FindDropTarget(PPoint(5, 5), kDropType, over)),
                  c.drop ? "layer" : "main");
        EXPECT_EQ(Name(w.window->FindElementForHelpText(PPoint(5, 5))), c.help ? "layer" : "main");
    }
}

// A layer that holds the point ends a drop search even if it accepts nothing. The result is then
// null with overLayer true, which lets a caller tell it from a drop on the main tree that nobody
// accepts.
TEST(UIWindowHitTest, DropOverALayerThatAcceptsNothing)
{
    ShownWindow w;
    Add(w.root, "main", PRect(0, 0, 200, 100), 0)->AcceptedDropTypes()[0] = kDropType;
    AddLayer(w.window, new Probe("panel", PRect(0, 0, 100, 100), kDown), 0);
    bool over = false;
    EXPECT_EQ(w.window->FindDropTarget(PPoint(5, 5), kDropType, over), nullptr);
    EXPECT_TRUE(over);
    // Beside the layer the main tree answers and overLayer is cleared.
    EXPECT_EQ(Name(w.window->FindDropTarget(PPoint(150, 5), kDropType, over)), "main");
    EXPECT_FALSE(over);
    // A layer's element found leaves overLayer alone.
    AddLayer(w.window, new Probe("accepting", PRect(0, 0, 50, 50), 0), 0)
        ->root->AcceptedDropTypes()[1] = kDropType;
    // Set by hand because the search beside the layer cleared it. A search answered by a layer
    // must not clear it, unlike one answered by the main tree.
    over = true;
    EXPECT_EQ(Name(w.window->FindDropTarget(PPoint(5, 5), kDropType, over)), "accepting");
    EXPECT_TRUE(over);
}

// Looks at the layer scan by itself, with the indexes it reports, and then at what FindElement
// makes of the same stack.
TEST(UIWindowHitTest, LayerScanStopsAtTheFirstLayerHoldingThePoint)
{
    ShownWindow w;
    Add(w.root, "main", PRect(0, 0, 200, 100), kDown);
    AddLayer(w.window, new Probe("low", PRect(0, 0, 100, 100), kDown), 0);
    AddLayer(w.window, new Probe("high", PRect(0, 0, 50, 50), 0), 0);
    w.window->LockViewHierarchy();
    // The start value -2 differs from -1, the answer for no such layer, so a call that fails to
    // write an index is noticed.
    int hit = -2, modal = -2;
    // Both layers contain (5, 5). The upper one, index 1, has no kDown and yields nothing, yet low
    // is not asked, although it would take the press. The hit index still names the layer that
    // stopped the scan.
    EXPECT_EQ(w.window->FindElementInLayers(PPoint(5, 5), false, true, &hit, &modal), nullptr);
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(modal, -1);
    EXPECT_EQ(Name(w.window->FindElementInLayers(PPoint(70, 70), false, true, &hit, &modal)),
              "low");
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(w.window->FindElementInLayers(PPoint(150, 70), false, true, &hit, &modal), nullptr);
    EXPECT_EQ(hit, -1);
    // The modal index is reported although the point (150, 70) is outside the layer: it tells
    // which modal layer the press has to reckon with, not which one was hit.
    w.window->Layers().ItemAt(0)->flags = LAYER_MODAL;
    w.window->FindElementInLayers(PPoint(150, 70), false, true, &hit, &modal);
    EXPECT_EQ(modal, 0);
    // Back to a plain layer for the FindElement calls below. Left modal, it would swallow the
    // press at (150, 5) before main could get it.
    w.window->Layers().ItemAt(0)->flags = 0;
    w.window->UnlockViewHierarchy();
    // A press on an empty spot of a plain layer is handled: the main tree
    // below does not get it.
    EXPECT_EQ(w.window->FindElement(PPoint(5, 5), false, true), nullptr);
    EXPECT_EQ(Name(w.window->FindElement(PPoint(150, 5), false, true)), "main");
}

// The modal rules of a mouse-down, one layer stack per case. Layers are
// given as (name, frame, flags) from the bottom up; the press is at (150, 50)
// unless a layer covers it on purpose.
TEST(UIWindowHitTest, ModalClickRules)
{
    struct LayerRow
    {
        const char* name;
        PRect frame;
        LayerFlag flags;
    };
    struct Case
    {
        const char* what;
        std::vector<LayerRow> layers;
        PPoint point;
        bool mouseDown;
        const char* expected;
        std::vector<std::string> remaining; // bottom up
        std::vector<std::string> closed;    // close callbacks, in order
    };
    const PRect left(0, 0, 100, 100);
    const PRect corner(0, 0, 20, 20);
    // The usual popup setup: modal, and closed by a press outside. Rows add the cascade or pass
    // bit to it where needed.
    const LayerFlag modalOut = LAYER_MODAL | LAYER_CLOSE_ON_CLICK_OUTSIDE;
    const PPoint outside(150, 50);
    // In the cascade rows the topmost modal layer starts the walk. With a, b, x from the bottom, x
    // is skipped, b closes and then a below it, giving the order b, a, though a has no cascade bit
    // itself. With a, x, b the walk closes b, meets the non-modal x directly below and ends, so a
    // stays open.
    const Case cases[] = {
        {"close on click outside swallows the click",
         {{"m", left, modalOut}},
         outside,
         true,
         "null",
         {},
         {"m"}},
        {"passing the closing click from index 0",
         {{"m", left, modalOut | LAYER_PASS_CLOSING_CLICK}},
         outside,
         true,
         "main",
         {},
         {"m"}},
        {"passing is only from index 0",
         {{"low", corner, 0}, {"m", left, modalOut | LAYER_PASS_CLOSING_CLICK}},
         outside,
         true,
         "null",
         {"low"},
         {"m"}},
        {"a plain modal layer swallows presses outside",
         {{"m", left, LAYER_MODAL}},
         outside,
         true,
         "null",
         {"m"},
         {}},
        {"... with the pass bit it lets them through",
         {{"m", left, LAYER_MODAL | LAYER_PASS_CLOSING_CLICK}},
         outside,
         true,
         "main",
         {"m"},
         {}},
        {"moves outside a modal layer reach the main tree",
         {{"m", left, modalOut}},
         outside,
         false,
         "main",
         {"m"},
         {}},
        {"a press inside the modal layer",
         {{"m", left, modalOut}},
         PPoint(5, 5),
         true,
         "m",
         {"m"},
         {}},
        {"a press on a modal layer below the topmost modal one",
         {{"a", left, LAYER_MODAL}, {"b", PRect(100, 0, 120, 20), LAYER_MODAL}},
         PPoint(5, 5),
         true,
         "a",
         {"a", "b"},
         {}},
        {"cascade: non-modal layers above are passed over, modal ones below close",
         {{"a", corner, modalOut}, {"b", corner, modalOut | LAYER_CASCADE_CLOSE}, {"x", corner, 0}},
         outside,
         true,
         "null",
         {"x"},
         {"b", "a"}},
        {"cascade: a non-modal layer below ends the walk",
         {{"a", corner, modalOut}, {"x", corner, 0}, {"b", corner, modalOut | LAYER_CASCADE_CLOSE}},
         outside,
         true,
         "null",
         {"a", "x"},
         {"b"}},
        {"cascade with the pass bit delivers the click",
         {{"b", corner, modalOut | LAYER_CASCADE_CLOSE | LAYER_PASS_CLOSING_CLICK}},
         outside,
         true,
         "main",
         {},
         {"b"}},
        {"close on click inside a modal layer",
         {{"m", left, LAYER_MODAL | LAYER_CLOSE_ON_CLICK_INSIDE}},
         PPoint(5, 5),
         true,
         "null",
         {},
         {"m"}},
        {"close on click inside a plain layer",
         {{"p", left, LAYER_CLOSE_ON_CLICK_INSIDE}},
         PPoint(5, 5),
         true,
         "null",
         {},
         {"p"}},
        {"close on click inside only for presses",
         {{"p", left, LAYER_CLOSE_ON_CLICK_INSIDE}},
         PPoint(5, 5),
         false,
         "p",
         {"p"},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShownWindow w;
        // Covers both the spot at (150, 50) and the area under the layers, so a press that is let
        // through has a taker and shows up as "main" rather than "null".
        Add(w.root, "main", PRect(0, 0, 200, 100), kDown);
        std::vector<std::string> closed;
        for (const LayerRow& row : c.layers)
        {
            layer_info* layer =
                AddLayer(w.window, new Probe(row.name, row.frame, kDown), row.flags);
            ASSERT_NE(layer, nullptr);
            // A copy of the name for the callback, which keeps its own string. The vector closed
            // is captured by reference, so all callbacks of a row append to the same list.
            const std::string name = row.name;
            layer->closeCallback = [&closed, name](layer_id) { closed.push_back(name); };
        }
        // Must come before the stack is read: the closing happens during this call, and both lists
        // below are its after-effects.
        EXPECT_EQ(Name(w.window->FindElement(c.point, false, c.mouseDown)), c.expected);
        std::vector<std::string> remaining;
        w.window->LockViewHierarchy();
        for (int i = 0; i < w.window->Layers().CountItems(); i++)
            remaining.push_back(Name(w.window->Layers().ItemAt(i)->root));
        w.window->UnlockViewHierarchy();
        EXPECT_EQ(remaining, c.remaining);
        EXPECT_EQ(closed, c.closed);
    }
}

// A raise moves a layer up only within its tier. The expected lists are written from the bottom
// up, and the single layer under the press point is r; the others lie at x = 150 and never take
// the press.
TEST(UIWindowHitTest, RaiseOnClickByTier)
{
    ShownWindow w;
    const PRect elsewhere(150, 0, 160, 10);
    layer_info* r = AddLayer(w.window, new Probe("r", PRect(0, 0, 50, 50), kDown), 0);
    layer_info* a = AddLayer(w.window, new Probe("a", elsewhere, 0), 0);
    layer_info* b = AddLayer(w.window, new Probe("b", elsewhere, 0), 0);
    r->flags = LAYER_RAISE_ON_CLICK;
    // The ids are kept because the order is compared by id through LayerIDs.
    const int R = r->id, A = a->id, B = b->id;
    // Returns the name, so each use also checks that the press still reaches r, whether or not the
    // stack is reordered.
    auto press = [&] { return Name(w.window->FindElement(PPoint(5, 5), false, true)); };

    // Without higher tiers an ordinary layer stays where it is.
    EXPECT_EQ(press(), "r");
    EXPECT_EQ(LayerIDs(w.window), (std::vector<int>{R, A, B}));

    // Goes on top, making the order R, A, B, U. With a higher tier present an ordinary layer now
    // has a target, the place just below the first higher layer, so the next press gives A, B, R,
    // U.
    layer_info* u = AddLayer(w.window, new Probe("u", elsewhere, 0), LAYER_UPPER_TIER);
    const int U = u->id;
    // Drawing clears the dirty state.
    w.window->LockViewHierarchy();
    w.window->Render(PRect(0, 0, -1, -1));
    // A clean window is needed first, so that the dirty area found after the press can come only
    // from the raise. It is then exactly the frame of r.
    EXPECT_FALSE(w.window->IsDirty());
    w.window->UnlockViewHierarchy();
    EXPECT_EQ(press(), "r");
    EXPECT_EQ(LayerIDs(w.window), (std::vector<int>{A, B, R, U}));
    // The raised layer is repainted.
    w.window->LockViewHierarchy();
    EXPECT_TRUE(w.window->IsDirty());
    EXPECT_EQ(w.window->DirtyRect(), PRect(0, 0, 50, 50));
    w.window->UnlockViewHierarchy();
    // Just below its target already: no move.
    EXPECT_EQ(press(), "r");
    EXPECT_EQ(LayerIDs(w.window), (std::vector<int>{A, B, R, U}));

    // An upper-tier layer goes just below the first top-tier layer.
    r->flags = LAYER_RAISE_ON_CLICK | LAYER_UPPER_TIER;
    layer_info* t = AddLayer(w.window, new Probe("t", elsewhere, 0), LAYER_TOP_TIER);
    const int T = t->id;
    // An ordinary layer added later ends up above the top-tier one, so tiers are not sorted on
    // adding. The stack is now A, B, R, U, T, C; the press takes R past U and stops below T,
    // giving A, B, U, R, T, C.
    layer_info* c = AddLayer(w.window, new Probe("c", elsewhere, 0), 0);
    const int C = c->id;
    EXPECT_EQ(press(), "r");
    EXPECT_EQ(LayerIDs(w.window), (std::vector<int>{A, B, U, R, T, C}));
    EXPECT_EQ(press(), "r");
    EXPECT_EQ(LayerIDs(w.window), (std::vector<int>{A, B, U, R, T, C}));

    // A top-tier layer goes to the very top.
    r->flags = LAYER_RAISE_ON_CLICK | LAYER_TOP_TIER;
    EXPECT_EQ(press(), "r");
    EXPECT_EQ(LayerIDs(w.window), (std::vector<int>{A, B, U, T, C, R}));
}

// On a movable layer a press that no element takes becomes a panel move. It neither returns the
// panel nor falls through to main, which also covers the point.
TEST(UIWindowHitTest, PressOnAnEmptySpotOfAMovablePanel)
{
    ShownWindow w;
    Add(w.root, "main", PRect(0, 0, 200, 100), kDown);
    auto* panel = new Probe("panel", PRect(0, 0, 100, 100), 0);
    Add(panel, "button", PRect(0, 0, 20, 20), kDown);
    AddLayer(w.window, panel, LAYER_MOVABLE);
    EXPECT_EQ(Name(w.window->FindElement(PPoint(5, 5), false, true)), "button");
    // The empty spot starts a panel move and nobody gets the press.
    EXPECT_EQ(w.window->CountPanelMoves(), 0);
    EXPECT_EQ(w.window->FindElement(PPoint(50, 50), false, true), nullptr);
    EXPECT_EQ(w.window->CountPanelMoves(), 1);
    EXPECT_EQ(w.window->CountLayers(), 1);
    // Ends the move begun by the second press, so none is still running when the window goes away.
    w.window->StopPanelMoves();
}

// The help search follows other rules than the press search: the first of equal depth wins instead
// of the last, a child that yields nothing does not hide its siblings, and clips and plug-in
// elements are ignored.
TEST(UIWindowHitTest, HelpSearch)
{
    const UIFlags help = UI_SHOW_HELP_TEXT;
    const PRect full(0, 0, 100, 100);
    const TreeCase cases[] = {
        {"an element without help inside one with it yields the outer one",
         [&](Probe* r, UIWindowBase*) { Add(Add(r, "outer", full, help), "inner", full, 0); },
         PPoint(5, 5), kPlain, "outer"},
        {"the deeper of two help elements",
         [&](Probe* r, UIWindowBase*)
         { Add(Add(Add(r, "outer", full, help), "mid", full, 0), "deep", full, help); },
         PPoint(5, 5), kPlain, "deep"},
        {"the first of equal depth; later siblings are still searched",
         [&](Probe* r, UIWindowBase*)
         {
             // The element deeper is at depth 2 under the third child, which has no help itself.
             // It is found only if the search goes on after first and second, both at depth 1,
             // have already answered.
             Add(r, "first", full, help);
             Add(r, "second", full, help);
             Add(Add(r, "third", full, 0), "deeper", full, help);
         },
         PPoint(5, 5), kPlain, "deeper"},
        {"equal depth: the first one found",
         [&](Probe* r, UIWindowBase*)
         {
             // The same layout in a press search would give second.
             Add(r, "first", full, help);
             Add(r, "second", full, help);
         },
         PPoint(5, 5), kPlain, "first"},
        {"clips play no part",
         [&](Probe* r, UIWindowBase*)
         { Add(r, "clipped", full, help)->SetClipRect(PRect(50, 50, 60, 60)); },
         PPoint(5, 5), kPlain, "clipped"},
        {"plug-in elements play no part",
         [&](Probe* r, UIWindowBase* w)
         {
             // In a press search plug would win over a; here it is not looked at.
             Add(r, "a", full, help);
             r->AddPluginElement(new Probe("plug", full, help), w);
         },
         PPoint(5, 5), kPlain, "a"},
        {"hidden children are skipped",
         [&](Probe* r, UIWindowBase*)
         {
             Add(r, "a", full, help);
             // The nested Add returns b1, so b has to be hidden through its index below. The
             // element b1 is at depth 2 and would beat a, but hiding b takes its whole subtree out
             // of the search.
             Add(Add(r, "b", full, 0), "b1", full, help);
             r->ChildAt(1)->Hide();
         },
         PPoint(5, 5), kPlain, "a"},
    };
    for (const TreeCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShownWindow w;
        c.build(w.root, w.window);
        EXPECT_EQ(Name(w.window->FindElementForHelpText(c.point)), c.expected);
        w.root->RemoveAllPluginElements(true);
    }
}

// One stack is changed step by step, so the order of the steps matters: each expectation builds on
// the flags set before it.
TEST(UIWindowHitTest, HelpSearchThroughLayers)
{
    const UIFlags help = UI_SHOW_HELP_TEXT;
    ShownWindow w;
    Add(w.root, "main", PRect(0, 0, 200, 100), help);
    layer_info* plain = AddLayer(w.window, new Probe("plain", PRect(0, 0, 50, 50), 0), 0);
    // The layer has no help but contains the point, and that is enough to keep main from
    // answering. At x = 100, beside the layer, main answers.
    EXPECT_EQ(Name(w.window->FindElementForHelpText(PPoint(10, 10))), "null");
    EXPECT_EQ(Name(w.window->FindElementForHelpText(PPoint(100, 10))), "main");
    plain->root->SetFlags(help);
    EXPECT_EQ(Name(w.window->FindElementForHelpText(PPoint(10, 10))), "plain");

    // A modal layer hides the help of everything outside it.
    layer_info* modal =
        AddLayer(w.window, new Probe("modal", PRect(150, 0, 200, 50), help), LAYER_MODAL);
    EXPECT_EQ(Name(w.window->FindElementForHelpText(PPoint(160, 10))), "modal");
    // The same point gave "plain" just before the modal layer was added. Neither that layer nor
    // main, tried at (100, 80), may answer while the modal layer is on top and does not contain
    // the point.
    EXPECT_EQ(Name(w.window->FindElementForHelpText(PPoint(10, 10))), "null");
    EXPECT_EQ(Name(w.window->FindElementForHelpText(PPoint(100, 80))), "null");
    // A cascading modal layer lets the scan go on, but a non-modal layer
    // below it still answers nothing; a modal cascading one does.
    modal->flags = LAYER_MODAL | LAYER_CASCADE_CLOSE;
    EXPECT_EQ(Name(w.window->FindElementForHelpText(PPoint(10, 10))), "null");
    // Now both layers are modal and cascading, so the scan passes the upper one and may take an
    // answer from this one.
    plain->flags = LAYER_MODAL | LAYER_CASCADE_CLOSE;
    EXPECT_EQ(Name(w.window->FindElementForHelpText(PPoint(10, 10))), "plain");
    w.window->LockViewHierarchy();
    bool inside = false;
    int hit = -2, modalIndex = -2;
    w.window->FindElementInLayersForHelpText(PPoint(10, 10), &inside, &hit, &modalIndex);
    // The hit is plain at index 0. The modal index stays at 1, the topmost modal layer, although
    // the layer that was hit is modal as well.
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(modalIndex, 1);
    w.window->UnlockViewHierarchy();
}
