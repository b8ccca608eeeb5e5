// The list's selection modes with their hook codes and events in order, the
// pending report, ranges, the layer of a selected row, expansion and its
// events, automatic expansion during drags (on the window's thread), text
// and predicate filtering and the search bar.
#include "ListSelectionTestSupport.h"

#include "PMessage.h"
#include "UIButton.h"
#include "UIListFilterer.h"
#include "UITextControl.h"
#include "UIWindowBase.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace listtest;

namespace
{

class ListSelection : public ListTest
{
protected:
    // P0 { A, B(kind 1), T }, P1(kind 1) { C }: every row but T selected.
    void MakeOutline(int flags)
    {
        MakeList(flags);
        p0 = Add("P0");
        Add("A", p0);
        Add("B", p0, 1);
        t = Add("T", p0);
        Row* p1 = Add("P1", nullptr, 1);
        Add("C", p1);
        for (int i = 0; i < list->CountItems(); i++)
            if (list->ItemAt(i) != t)
                list->ItemAt(i)->Select();
        TakeLog();
    }
    Row* p0 = nullptr;
    Row* t = nullptr;
};

} // namespace

// The row T (index 3, child of P0, kind 0) is selected with each selection
// flag; which selected rows lose their selection and what is reported, in
// order, follow the row's flags.
TEST_F(ListSelection, SelectionFlagsDecideWhoIsDeselectedAndWhatIsReported)
{
    const struct
    {
        int selectionFlags;
        int listFlags;
        bool toggle;
        const char* selectionAfter;
        Lines log;
    } cases[] = {
        {-2, 0, false, "P0 A B P1 C", {"h2:3", "e2:3"}},
        {-1, 0, false, "P0 A B P1 C", {}},
        {8, 0, false, "P0 A B P1 C", {}},
        {0, 0, false, "T", {"h2:3", "e2:3"}},
        {0,
         UI_LIST_REPORT_IMPLICIT_DESELECTION,
         false,
         "T",
         {"h3:0", "h3:1", "h3:2", "h3:4", "h3:5", "h2:3", "e2:3"}},
        // A toggle adds to a multiple selection, replaces a single one.
        {0, 0, true, "P0 A B T P1 C", {"h2:3", "e2:3"}},
        {0, UI_LIST_SINGLE_SELECTION, true, "T", {"h2:3", "e2:3"}},
        {1, 0, false, "T", {"h3:0", "h3:1", "h3:2", "h3:4", "h3:5", "h2:3", "e2:3"}},
        {2, 0, false, "B T P1", {"h3:0", "h3:1", "h3:5", "h2:3", "e2:3"}},
        {3, 0, false, "P0 A T C", {"h3:2", "h3:4", "h2:3", "e2:3"}},
        {4, 0, false, "P0 T P1 C", {"h3:1", "h3:2", "h2:3", "e2:3"}},
        {4, 0, true, "P0 A B T P1 C", {"h2:3", "e2:3"}},
        {5, 0, true, "P0 T P1 C", {"h3:1", "h3:2", "h2:3", "e2:3"}},
        {6, 0, false, "P0 B T P1 C", {"h3:1", "h2:3", "e2:3"}},
        {7, 0, false, "P0 A T P1 C", {"h3:2", "h2:3", "e2:3"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "flags " << c.selectionFlags << " list " << c.listFlags
                                          << " toggle " << c.toggle);
        MakeOutline(c.listFlags);
        t->SetSelectionFlags(static_cast<signed char>(c.selectionFlags));
        list->SelectItem(t, c.toggle, true, false, false);
        EXPECT_EQ(Selection(), c.selectionAfter);
        EXPECT_EQ(TakeLog(), c.log);
        delete w;
        w = nullptr;
    }
}

TEST_F(ListSelection, ClickOnSelectedRowKeepsOrDropsTheOthers)
{
    MakeOutline(0);
    UIListItem* a = list->ItemAt(1);
    // Toggling a selected row off reports code 3 with event 2.
    list->SelectItem(a, true, true, false, false);
    EXPECT_EQ(TakeLog(), (Lines{"h3:1", "e2:1"}));
    EXPECT_FALSE(a->IsSelected());

    // keepOthers: only code 5 and event 16.
    UIListItem* b = list->ItemAt(2);
    list->SelectItem(b, false, true, false, true);
    EXPECT_EQ(TakeLog(), (Lines{"h5:2", "e16:2"}));
    EXPECT_EQ(Selection(), "P0 B P1 C");

    // A plain click on a row of a multiple selection deselects the others.
    list->SelectItem(b, false, true, false, false);
    EXPECT_EQ(TakeLog(), (Lines{"h3:0", "h3:4", "h3:5", "e4:-1", "h5:2", "e16:2"}));
    EXPECT_EQ(Selection(), "B");
}

TEST_F(ListSelection, PendingReportIsDeliveredByDeferredHookCallAndStays)
{
    MakeList(0);
    Add("A");
    Row* b = Add("B");
    Row* locked = Add("L");
    locked->SetSelectionFlags(-1);

    // The report a list starts with: code 0 to the hook, no event.
    list->DeferredHookCall();
    EXPECT_EQ(TakeLog(), (Lines{"h0:0"}));

    list->SelectItem(b, false, false, true, false);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(list->PendingHookCode(), 2);
    EXPECT_EQ(list->PendingHookValue(), 1);
    list->DeferredHookCall();
    list->DeferredHookCall();
    EXPECT_EQ(TakeLog(), (Lines{"h2:1", "e2:1", "h2:1", "e2:1"}));

    // A pending code 3 publishes event 4 (a toggle-off reported at once
    // publishes 2).
    list->SelectItem(b, true, false, false, false);
    list->DeferredHookCall();
    EXPECT_EQ(TakeLog(), (Lines{"h3:1", "e4:1"}));

    // A row that refuses selection clears the pending report: nothing to say.
    list->SelectItem(locked, false, false, false, false);
    EXPECT_EQ(list->PendingHookCode(), -1);
    list->DeferredHookCall();
    EXPECT_TRUE(TakeLog().empty());

    // Select by index: no hook, the pending report (2, index).
    list->Select(0, false);
    EXPECT_TRUE(TakeLog().empty());
    list->DeferredHookCall();
    EXPECT_EQ(TakeLog(), (Lines{"h2:0", "e2:0"}));
    list->Select(2, true);
    EXPECT_EQ(TakeLog(), (Lines{"e2:2"}));
    EXPECT_FALSE(locked->IsSelected());

    // Rows of another list and bad indices change nothing.
    Row stranger(nullptr, "X");
    list->SelectItem(&stranger, false, true, true, false);
    list->Select(7, true);
    list->Deselect(-1);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_FALSE(stranger.IsSelected());
}

TEST_F(ListSelection, RangesAndBulkSelection)
{
    MakeList(0);
    for (const char* name : {"R0", "R1", "R2", "R3", "R4", "R5"})
        Add(name);

    // Shift click without a selection selects the row alone.
    list->SelectItemRange(list->ItemAt(3), true);
    EXPECT_EQ(Selection(), "R3");
    list->DeselectAllWithoutHookCallback();
    TakeLog();

    // Selected rows at equal distance on both sides: the lower one wins.
    list->ItemAt(1)->Select();
    list->ItemAt(5)->Select();
    list->SelectItemRange(list->ItemAt(3), true);
    EXPECT_EQ(Selection(), "R1 R2 R3 R5");
    EXPECT_EQ(TakeLog(), (Lines{"h2:2", "e2:2", "h2:3", "e2:3"}));

    // Ranges clamp and report -1, without hook calls.
    list->DeselectRange(10, 2, true);
    EXPECT_EQ(Selection(), "R1");
    list->SelectRange(-4, 2, true);
    EXPECT_EQ(Selection(), "R0 R1 R2");
    EXPECT_EQ(TakeLog(), (Lines{"e4:-1", "e2:-1"}));

    EXPECT_EQ(list->CountSelectedItems(), 3);
    EXPECT_EQ(list->CurrentSelection(2), 2);
    EXPECT_EQ(list->CurrentSelection(3), -1);
    EXPECT_EQ(list->SelectedItemAt(1), list->ItemAt(1));
    EXPECT_EQ(list->SelectedItemAt(5), nullptr);
    TList<UIListItem*>* selected = list->GetSelectedItems();
    ASSERT_EQ(selected->CountItems(), 3);
    EXPECT_EQ(selected->ItemAt(2), list->ItemAt(2));
    delete selected;

    // SelectAll reports code 2 only for rows that were not selected.
    list->SelectAll();
    EXPECT_EQ(TakeLog(), (Lines{"h2:3", "h2:4", "h2:5", "e2:-1"}));
    list->DeselectAll(4);
    EXPECT_EQ(TakeLog(), (Lines{"h3:0", "h3:1", "h3:2", "h3:3", "h3:5", "e4:-1"}));
    list->DeselectAll(4);
    list->Deselect(4);
    // Row 4 is spared again: nothing to report; by index it goes silently
    // past the hook.
    EXPECT_EQ(TakeLog(), (Lines{"e4:4"}));

    list->InvokeItem(list->ItemAt(2));
    list->InvokeItem(nullptr);
    EXPECT_EQ(TakeLog(), (Lines{"h1:2", "e1:2", "h1:-1", "e1:-1"}));
}

TEST_F(ListSelection, EmptyListIgnoresRanges)
{
    MakeList(0);
    list->SelectRange(0, 5, true);
    list->DeselectRange(0, 5, true);
    list->SelectItemRange(nullptr, true);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(list->CurrentSelection(0), -1);
}

namespace
{

std::vector<std::string> g_layerLog;
layer_id OpenLayer(UIList* list, UIListItem* row)
{
    g_layerLog.push_back("open " + std::to_string(list->IndexOf(row)));
    return 40 + list->IndexOf(row);
}
void CloseLayer(UIList*, layer_id id)
{
    g_layerLog.push_back("close " + std::to_string(id));
}

} // namespace

TEST_F(ListSelection, LayerOfSelectedRowOpensAndClosesOnEachTrigger)
{
    MakeList(0);
    Row* a = Add("A");
    Row* b = Add("B");
    Add("C", b);
    a->SetSelectionFlags(1);
    b->SetSelectionFlags(1);
    list->SetLayerHookFunctions(&OpenLayer, &CloseLayer);
    g_layerLog.clear();

    list->SelectItem(a, false, true, true, false);
    EXPECT_EQ(list->OpenLayerId(), 40);
    list->SelectItem(b, false, true, true, false);
    EXPECT_EQ(list->OpenLayerId(), 41);
    // The same row clicked again: closed and opened again.
    list->SelectItem(b, false, true, true, false);
    // An expansion change closes it.
    list->ExpandItem(b, false);
    EXPECT_EQ(list->OpenLayerId(), 0);
    list->SelectItem(b, false, true, true, false);
    // A mouse down on the background closes it.
    list->MouseDown(PPoint(100, 190), 1, 1, 0);
    EXPECT_EQ(list->OpenLayerId(), 0);
    list->SelectItem(b, false, true, true, false);
    // So does the element event 'Hide'.
    list->EventOccured(kUIEventHide);
    EXPECT_EQ(g_layerLog, (Lines{"open 0", "close 40", "open 1", "close 41", "open 1", "close 41",
                                 "open 1", "close 41", "open 1", "close 41"}));
    EXPECT_EQ(list->OpenLayerId(), 0);
}

TEST_F(ListSelection, SelectionFlagsZeroOpenNoLayerInAFadedLayer)
{
    MakeList(0);
    auto* layered = new UIList(0, &Hook);
    layered->SetFrame(PRect(0, 0, 100, 100));
    const layer_id layer = w->window->AddLayer(layered, PPoint(10, 10), 0.05f, 0, 0, false, 0, 0);
    ASSERT_NE(layer, 0);
    layered->SetLayerHookFunctions(&OpenLayer, &CloseLayer);
    auto* row = new UIListItem(layered, nullptr);
    layered->AddItem(row);
    auto* other = new UIListItem(layered, nullptr);
    layered->AddItem(other);
    g_layerLog.clear();
    layered->SelectItem(row, false, true, true, false);
    EXPECT_TRUE(row->IsSelected());
    EXPECT_TRUE(g_layerLog.empty());

    // Selection flags other than 0 open it there all the same.
    other->SetSelectionFlags(1);
    layered->SelectItem(other, false, true, true, false);
    EXPECT_EQ(g_layerLog, (Lines{"open 1"}));
    EXPECT_EQ(layered->OpenLayerId(), 41);

    // Once the layer is visible enough, flags 0 open it too.
    ASSERT_TRUE(w->window->LockViewHierarchy());
    w->window->FindLayer(layer)->opacity = 0.5f;
    w->window->UnlockViewHierarchy();
    layered->SelectItem(row, false, true, true, false);
    EXPECT_EQ(g_layerLog, (Lines{"open 1", "close 41", "open 0"}));
}

TEST_F(ListSelection, SelectionFlagsZeroOpenNoLayerOutsideAWindow)
{
    UIList detached(0);
    detached.SetLayerHookFunctions(&OpenLayer, &CloseLayer);
    auto* row = new UIListItem(&detached, nullptr);
    detached.AddItem(row);
    g_layerLog.clear();
    detached.SelectItem(row, false, true, true, false);
    EXPECT_TRUE(row->IsSelected());
    EXPECT_TRUE(g_layerLog.empty());
    EXPECT_EQ(detached.OpenLayerId(), 0);
}

TEST_F(ListSelection, ExpansionReportsCodeSixAndEvents32And64)
{
    MakeList(0);
    Row* p = Add("P");
    Row* c1 = Add("C1", p);
    Add("G", c1);
    Row* c2 = Add("C2", p);
    Add("H", c2);
    Row* q = Add("Q");
    TakeLog();

    list->ExpandItem(p, false);
    EXPECT_EQ(TakeLog(), (Lines{"h6:0", "e32:0"}));
    EXPECT_FALSE(c1->IsVisible());
    // Already collapsed: nothing.
    list->ExpandItem(p, false);
    list->Collapse(0);
    list->Expand(99);
    EXPECT_TRUE(TakeLog().empty());
    list->Expand(0);
    EXPECT_EQ(TakeLog(), (Lines{"h6:0", "e32:0"}));
    EXPECT_TRUE(c1->IsVisible());

    list->CollapseAll();
    EXPECT_EQ(TakeLog(), (Lines{"e64:0"}));
    EXPECT_FALSE(c1->IsVisible());
    EXPECT_TRUE(q->IsVisible());
    list->ExpandAll();
    EXPECT_EQ(TakeLog(), (Lines{"h6:0", "e32:-1"}));
    EXPECT_TRUE(list->ItemAt(2)->IsVisible());

    // Children with children of their own are open: ExpandChildren closes
    // them as a group (event 64, no hook), then opens them (hook 6, 32).
    list->ExpandChildren(p);
    EXPECT_EQ(TakeLog(), (Lines{"e64:0"}));
    EXPECT_FALSE(c1->IsExpanded());
    EXPECT_FALSE(c2->IsExpanded());
    EXPECT_TRUE(p->IsExpanded());
    list->ExpandChildren(p);
    EXPECT_EQ(TakeLog(), (Lines{"h6:0", "e32:0"}));
    EXPECT_TRUE(c2->IsExpanded());

    // CollapseAllUnder: each nested call finishes for its own row, leaves
    // (expanded by default) included.
    list->CollapseAllUnder(p, true, 0);
    EXPECT_EQ(TakeLog(), (Lines{"e64:2", "e64:1", "e64:4", "e64:3", "e64:0"}));
    EXPECT_FALSE(c1->IsExpanded());
    list->ExpandAllUnder(p, false, 0);
    EXPECT_EQ(TakeLog(), (Lines{"e32:1", "e32:3"}));
    list->CollapseAll();
    TakeLog();
    list->ExpandAllUnder(p, true, 0);
    EXPECT_EQ(TakeLog(), (Lines{"e32:0", "e32:1", "e32:2", "e32:3", "e32:4"}));
    EXPECT_TRUE(list->ItemAt(4)->IsVisible());
}

TEST_F(ListSelection, AutoExpansionRunsOnTheWindowThreadAfterTheDelay)
{
    MakeList(0);
    Row* folder = Add("F");
    Add("child", folder);
    folder->MakeExpandable(true);
    list->ExpandItem(folder, false);
    Row* other = Add("O");
    list->OnMouseOverAutoExpand(20000);
    EXPECT_NE(list->Flags() & UI_REQUIRES_MOUSE_MOVED_EVENTS, 0u);
    w->window->Run();
    TakeLog();

    static std::atomic<pthread_t> hookThread{0};
    list->SetHookFunction(
        [](UIList*, int code, int)
        {
            if (code == 6)
                hookThread.store(pthread_self());
        });
    PMessage drag(kUIListDragCode);
    auto expanded = [&]
    {
        EXPECT_TRUE(w->window->LockViewHierarchy());
        const bool open = folder->IsExpanded();
        w->window->UnlockViewHierarchy();
        return open;
    };

    // Resting over the folder toggles it, on the window's looper thread.
    list->MouseMoved(PPoint(50, RowTop(0) + 5), UI_TRANSIT_INSIDE, &drag);
    EXPECT_EQ(list->HoverRow(), folder);
    for (int i = 0; i < 600 && !expanded(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(expanded());
    EXPECT_TRUE(pthread_equal(hookThread.load(), w->window->Thread()));

    // Moving on before the delay cancels it: the other row is not
    // expandable and the folder stays as it is.
    list->OnMouseOverAutoExpand(250000);
    list->MouseMoved(PPoint(50, RowTop(0) + 5), UI_TRANSIT_EXITED, &drag);
    list->MouseMoved(PPoint(50, RowTop(0) + 5), UI_TRANSIT_INSIDE, &drag);
    list->MouseMoved(PPoint(50, RowTop(2) + 5), UI_TRANSIT_INSIDE, &drag);
    EXPECT_EQ(list->HoverRow(), other);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(expanded());

    // A list removed before the task fires is not touched.
    list->MouseMoved(PPoint(50, RowTop(0) + 5), UI_TRANSIT_INSIDE, &drag);
    ASSERT_TRUE(w->window->LockViewHierarchy());
    root->RemoveElement(list);
    w->window->UnlockViewHierarchy();
    list = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    w->window->Quit();
    w->window = nullptr;
}

TEST_F(ListSelection, TextFilterAndPredicateHideRowsAndKeepParentsOfMatches)
{
    MakeList(0);
    Row* fruit = Add("fruit");
    fruit->SetFilterText("Fruit");
    Add("apple", fruit)->SetFilterText("Apple");
    Add("pear", fruit)->SetFilterText("Pear");
    Row* veg = Add("veg");
    veg->SetFilterText("Vegetables");
    Add("leek", veg)->SetFilterText("Leek");
    list->ExpandItem(veg, false);
    TakeLog();

    auto shown = [&]
    {
        std::string out;
        for (int i = 0; i < list->CountItems(); i++)
            if (list->ItemAt(i)->IsVisible())
                out += std::string(out.empty() ? "" : " ") + list->ItemAt(i)->Name();
        return out;
    };
    list->FilteringChanged("EE");
    EXPECT_EQ(shown(), "veg leek");
    EXPECT_TRUE(veg->IsExpanded());
    EXPECT_TRUE(TakeLog().empty());
    list->FilteringChanged("");
    EXPECT_EQ(shown(), "fruit apple pear veg leek");
    EXPECT_TRUE(veg->IsExpanded());

    list->ExpandItem(fruit, false);
    list->FilteringChangedLambda([](UIListItem* row) { return row->FilterText() == "Pear"; });
    EXPECT_EQ(shown(), "fruit apple veg leek");
    EXPECT_TRUE(fruit->IsExpanded());
    list->FilteringChangedLambda(nullptr);
    list->FilteringChanged(nullptr);
    EXPECT_EQ(shown(), "fruit apple pear veg leek");
}

TEST_F(ListSelection, SearchBarFiltersAsYouTypeAndItsButtonClears)
{
    MakeList(0);
    Add("one")->SetFilterText("One");
    Add("two")->SetFilterText("Two");
    auto* bar = new UIListFilterer(list);
    root->AddElement(bar);
    EXPECT_EQ(bar->GroupKind(), HORIZONTAL);
    ASSERT_EQ(bar->CountChildren(), 3);
    UITextControl* field = bar->TextField();
    EXPECT_STREQ(field->DefaultText(), "Search by text");
    EXPECT_STREQ(field->HelpText(), "Search by text");

    field->SetText("tw");
    field->DoOnTyping();
    EXPECT_FALSE(list->ItemAt(0)->IsVisible());
    EXPECT_TRUE(list->ItemAt(1)->IsVisible());
    EXPECT_STREQ(list->FilterText().String(), "tw");

    bar->ClearButton()->DoPress();
    EXPECT_STREQ(field->Text(), "");
    EXPECT_TRUE(list->ItemAt(0)->IsVisible());

    // Without a list the field's typing changes nothing.
    bar->SetList(nullptr);
    field->SetText("zzz");
    field->DoOnTyping();
    EXPECT_TRUE(list->ItemAt(0)->IsVisible());
}
