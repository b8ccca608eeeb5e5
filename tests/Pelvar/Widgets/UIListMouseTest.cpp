// The list's background mouse-down and rubber band, the insert line and drop
// targets while a drag moves over it, drops of list rows (moves inside the
// list, foreign rows, file drops and untrustworthy drag messages), moving
// rows, the smooth wheel, automatic scrolling and scrolling a row into view.
#include "ListSelectionTestSupport.h"

#include "PMessage.h"
#include "UIScrollbar.h"
#include "UIWindowBase.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace listtest;

namespace
{

UIPointerEvent At(int64_t ms, float x, float y, unsigned buttons, int kind)
{
    return UIPointerEvent{1000000 + ms * 1000, PPoint(x, y), buttons, kind};
}

std::vector<std::string> g_dropLog;

class ListMouse : public ListTest
{
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        g_dropLog.clear();
    }

    void AddRows(int count)
    {
        for (int i = 0; i < count; i++)
            Add(("R" + std::to_string(i)).c_str());
    }

    // Presses at from and drags through the points, releasing at the last.
    void RubberBand(PPoint from, std::vector<PPoint> through, int modifiers)
    {
        w->backend->UseVirtualClock(1000000);
        std::vector<UIPointerEvent> script;
        int64_t ms = 5;
        for (PPoint p : through)
            script.push_back(At(ms += 5, p.x, p.y, 1, UIWindowBase::kTrackingLeftDrag));
        script.push_back(
            At(ms + 5, through.back().x, through.back().y, 0, UIWindowBase::kTrackingLeftUp));
        w->backend->SetMouse(from, from, 1);
        w->backend->ScriptPointer(script);
        list->MouseDown(from, 1, 1, modifiers);
        EXPECT_FALSE(list->IsRubberBandActive());
    }

    // Drops a 'UIli' message naming the pointers at the point.
    void Drop(std::vector<const void*> rows, PPoint point, bool withPoint = true,
              uint32_t code = kUIListDragCode)
    {
        PMessage message(code);
        for (const void* row : rows)
            message.AddPointer("itemptr", row);
        if (withPoint)
            message.AddPoint("drop_point", point);
        list->MessageDropped(point, &message);
    }

    void Moved(PPoint point, PMessage* drag, UITransitMode transit = UI_TRANSIT_INSIDE)
    {
        list->MouseMoved(point, transit, drag);
    }

    void ListenForDrops()
    {
        list->onRowsMoved = [](TList<UIListItem*>* rows, int target)
        {
            std::string line = "moved " + std::to_string(target) + ":";
            for (int i = 0; i < rows->CountItems(); i++)
                line += std::string(" ") + rows->ItemAt(i)->Name();
            g_dropLog.push_back(line);
        };
        list->SetItemDroppedHookFunction(
            [](UIList* target, PPoint, TList<UIListItem*>* rows, PMessage*)
            {
                std::string line = "dropped at " + std::to_string(target->InsertIndex()) +
                                   (target->InsertToBottom() ? " below:" : " above:");
                for (int i = 0; i < rows->CountItems(); i++)
                    line += std::string(" ") + rows->ItemAt(i)->Name();
                g_dropLog.push_back(line);
            });
    }
};

} // namespace

TEST_F(ListMouse, BackgroundMouseDownReportsAndDeselects)
{
    MakeList(UI_LIST_DESELECT_ON_BACKGROUND_CLICK);
    AddRows(3);
    list->ItemAt(0)->Select();
    list->ItemAt(2)->Select();
    TakeLog();
    list->MouseDown(PPoint(50, 150), 1, 1, 0);
    EXPECT_EQ(TakeLog(), (Lines{"h3:0", "h3:2", "e4:-1", "h7:0", "e128:0"}));
    list->MouseDown(PPoint(50, 150), 2, 1, 0);
    EXPECT_EQ(TakeLog(), (Lines{"h7:0", "e256:0"}));

    list->SetListFlags(0);
    list->ItemAt(1)->Select();
    list->MouseDown(PPoint(50, 150), 1, 2, 0);
    EXPECT_EQ(TakeLog(), (Lines{"h7:0", "e128:0"}));
    EXPECT_EQ(Selection(), "R1");
}

TEST_F(ListMouse, RubberBandSelectsTheRowsItCovers)
{
    MakeList(UI_LIST_RUBBER_BAND);
    AddRows(5);
    const float below = 150; // under the last row (which ends at 108)

    // Started below the rows: nothing until it reaches them, then the rows
    // from the pointer's to the last; the pending report is delivered at
    // the end (here the list's initial one).
    RubberBand(PPoint(50, below), {PPoint(60, 130), PPoint(60, RowTop(3) + 4)}, 0);
    EXPECT_EQ(Selection(), "R3 R4");
    EXPECT_EQ(TakeLog(), (Lines{"h0:0"}));

    // Pulled back out below the rows: deselected again; a new band first
    // clears the selection.
    list->ItemAt(0)->Select();
    RubberBand(PPoint(50, below), {PPoint(60, RowTop(3) + 4), PPoint(60, below + 10)}, 0);
    EXPECT_EQ(Selection(), "");

    // Started on a row, dragged down and back up.
    RubberBand(PPoint(50, RowTop(0) + 5), {PPoint(60, RowTop(2) + 5), PPoint(60, RowTop(1) + 5)},
               0);
    EXPECT_EQ(Selection(), "R0 R1");

    // Shift keeps the selection there was.
    RubberBand(PPoint(50, below), {PPoint(60, RowTop(4) + 5)}, 0x1);
    EXPECT_EQ(Selection(), "R0 R1 R4");
    TakeLog();

    // Without the flag the background press is an ordinary one.
    list->SetListFlags(0);
    list->MouseDown(PPoint(50, below), 1, 1, 0);
    EXPECT_EQ(TakeLog(), (Lines{"h7:0", "e128:0"}));
}

TEST_F(ListMouse, InsertLineFollowsTheDrag)
{
    MakeList(UI_LIST_REORDER_BY_DRAG);
    EXPECT_NE(list->Flags() & UI_REQUIRES_MOUSE_MOVED_EVENTS, 0u);
    PMessage drag(kUIListDragCode);
    // An empty list puts the line above index 0.
    Moved(PPoint(50, 50), &drag);
    EXPECT_EQ(list->InsertIndex(), 0);
    EXPECT_FALSE(list->InsertToBottom());

    Row* p = Add("P");
    Add("c1", p);
    Add("c2", p);
    Add("Q");
    const struct
    {
        float y;
        int index;
        bool bottom;
    } cases[] = {
        {RowTop(1) + 3, 1, false},
        {RowTop(1) + 15, 1, true},
        // In the gap between rows 1 and 2: the row 4 points down.
        {RowTop(2) - 1, 2, false},
        // Below the rows: under the last one.
        {180, 3, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.y);
        ASSERT_TRUE(w->window->LockViewHierarchy());
        w->backend->ClearRedrawRequests();
        Moved(PPoint(50, c.y), &drag);
        EXPECT_EQ(list->InsertIndex(), c.index);
        EXPECT_EQ(list->InsertToBottom(), c.bottom);
        // The band of the line is repainted.
        const PRect row = list->ItemAt(c.index)->Frame();
        const float lineY = c.bottom ? row.bottom + 1 : row.top - 1;
        EXPECT_TRUE(w->window->DirtyRect().ContainsY(lineY));
        w->window->UnlockViewHierarchy();
    }

    // Leaving the list removes the line; the last position is kept.
    Moved(PPoint(50, 180), &drag, UI_TRANSIT_EXITED);
    EXPECT_EQ(list->InsertIndex(), -1);
    EXPECT_EQ(list->LastInsertIndex(), 3);

    // Rows that may stay only under their parent: the line keeps to P's
    // children, even over Q.
    PMessage siblings(kUIListDragCode);
    siblings.AddPointer("under_parent", p);
    Moved(PPoint(50, RowTop(3) + 15), &siblings);
    EXPECT_EQ(list->InsertIndex(), 2);
    EXPECT_TRUE(list->InsertToBottom());
    // An "under_parent" that names no row is only compared, never followed:
    // the row under the pointer is taken.
    PMessage forged(kUIListDragCode);
    forged.AddPointer("under_parent", reinterpret_cast<void*>(0x18));
    Moved(PPoint(50, RowTop(3) + 3), &forged);
    EXPECT_EQ(list->InsertIndex(), 3);
    EXPECT_FALSE(list->InsertToBottom());

    // File drops get a line only with foreign drops accepted.
    Moved(PPoint(50, 180), nullptr);
    PMessage files(kUIListFileDropCode);
    Moved(PPoint(50, RowTop(0) + 3), &files);
    EXPECT_EQ(list->InsertIndex(), -1);
    list->SetListFlags(UI_LIST_REORDER_BY_DRAG | UI_LIST_ACCEPT_FOREIGN_DROPS);
    Moved(PPoint(50, RowTop(0) + 3), &files);
    EXPECT_EQ(list->InsertIndex(), 0);
}

TEST_F(ListMouse, DropTargetRowsByChildrenOrKind)
{
    MakeList(UI_LIST_DROP_ON_PARENT_ROWS);
    Row* p = Add("P");
    Add("c", p);
    Add("L");
    Add("K", nullptr, 1);
    PMessage drag(kUIListDragCode);
    const struct
    {
        int flags;
        int row;
        int target;
    } cases[] = {
        {UI_LIST_DROP_ON_PARENT_ROWS, 0, 0},
        {UI_LIST_DROP_ON_PARENT_ROWS, 1, 0},
        {UI_LIST_DROP_ON_PARENT_ROWS, 2, -1},
        {UI_LIST_DROP_ON_PARENT_ROWS, 3, -1},
        {UI_LIST_DROP_ON_KIND, 3, 3},
        {UI_LIST_DROP_ON_KIND, 0, -1},
        // Not a target itself: its parent is.
        {UI_LIST_DROP_ON_KIND, 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.flags << " row " << c.row);
        list->SetListFlags(c.flags);
        Moved(PPoint(50, RowTop(c.row) + 5), &drag);
        EXPECT_EQ(list->DropTargetIndex(), c.target);
        EXPECT_EQ(list->InsertIndex(), -1);
    }
    list->SetListFlags(UI_LIST_DROP_ON_KIND);
    Moved(PPoint(50, RowTop(3) + 5), &drag);
    Moved(PPoint(50, RowTop(3) + 5), nullptr);
    EXPECT_EQ(list->DropTargetIndex(), -1);
}

TEST_F(ListMouse, DropOfOwnRowsMovesThemWhereTheLineShowed)
{
    const struct
    {
        const char* name;
        int dragged;
        float dropY;
        const char* order;
        const char* log;
    } cases[] = {
        {"above row 1", 4, RowTop(1) + 3, "R0 R4 R1 R2 R3", "moved 1: R4"},
        {"below row 0", 3, RowTop(0) + 15, "R0 R3 R1 R2 R4", "moved 1: R3"},
        // Onto itself: nothing moves, the target is still reported.
        {"onto itself", 2, RowTop(1) + 15, "R0 R1 R2 R3 R4", "moved 2: R2"},
        // Below the last row: appended.
        {"below all", 0, 180, "R1 R2 R3 R4 R0", "moved -1: R0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeList(UI_LIST_REORDER_BY_DRAG);
        AddRows(5);
        ListenForDrops();
        Drop({list->ItemAt(c.dragged)}, PPoint(50, c.dropY));
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(g_dropLog, (Lines{c.log}));
        EXPECT_EQ(list->InsertIndex(), -1);
        g_dropLog.clear();
        delete w;
        w = nullptr;
    }
}

// Hidden rows above the line must not shift where rows land: the line above
// C (list index 4, visible ordinal 2) puts D right before C.
TEST_F(ListMouse, DropPositionCountsHiddenRowsAsTheLineDoes)
{
    MakeList(UI_LIST_REORDER_BY_DRAG);
    Add("A");
    Row* b = Add("B");
    Add("b1", b);
    Add("b2", b);
    Add("C");
    Row* d = Add("D");
    list->ExpandItem(b, false);
    ListenForDrops();
    Drop({d}, PPoint(50, RowTop(2) + 3));
    EXPECT_EQ(Order(), "A B b1 b2 D C");
    EXPECT_EQ(g_dropLog, (Lines{"moved 4: D"}));

    // Below B (collapsed): before the next shown row, C, not among B's
    // hidden children.
    Drop({list->ItemAt(0)}, PPoint(50, RowTop(1) + 15));
    EXPECT_EQ(Order(), "B b1 b2 A D C");
}

TEST_F(ListMouse, VetoedBlockStaysAndTheOthersMove)
{
    MakeList(UI_LIST_REORDER_BY_DRAG);
    AddRows(5);
    ListenForDrops();
    list->SetItemMovedHookFunction(
        [](UIList*, UIListItem* row, int target)
        {
            g_dropLog.push_back(std::string("ask ") + row->Name() + " " + std::to_string(target));
            return std::string(row->Name()) != "R1";
        });
    Drop({list->ItemAt(1), list->ItemAt(3)}, PPoint(50, RowTop(0) + 3));
    EXPECT_EQ(Order(), "R0 R3 R1 R2 R4");
    EXPECT_EQ(g_dropLog, (Lines{"ask R1 0", "ask R3 1", "moved 0: R1 R3"}));
}

TEST_F(ListMouse, UntrustedDragMessagesAreIgnored)
{
    MakeList(UI_LIST_REORDER_BY_DRAG);
    AddRows(4);
    ListenForDrops();
    int notARow = 0;
    auto* gone = new Row(list, "gone");
    list->AddItem(gone);
    list->RemoveItem(gone, false);

    const PPoint inside(50, RowTop(0) + 3);
    Drop({}, inside);                                  // no "itemptr"
    Drop({&notARow}, inside);                          // not a row at all
    Drop({gone}, inside);                              // deleted row
    Drop({reinterpret_cast<void*>(0x10)}, inside);     // garbage address
    Drop({list->ItemAt(3)}, inside, false);            // no "drop_point"
    Drop({list->ItemAt(3)}, PPoint(250, 20));          // outside the list
    Drop({list->ItemAt(3)}, PPoint(50, -5));           // above the list
    Drop({list->ItemAt(3)}, inside, true, 0x77726F6E); // a code not taken
    EXPECT_EQ(Order(), "R0 R1 R2 R3");
    EXPECT_TRUE(g_dropLog.empty());

    // Good entries among bad ones still move.
    Drop({&notARow, list->ItemAt(3), gone}, inside);
    EXPECT_EQ(Order(), "R3 R0 R1 R2");
    EXPECT_EQ(g_dropLog, (Lines{"moved 0: R3"}));
}

TEST_F(ListMouse, RowsOfAnotherListAndFilesTakeTheForeignRoute)
{
    MakeList(UI_LIST_REORDER_BY_DRAG | UI_LIST_ACCEPT_FOREIGN_DROPS);
    auto* other = new UIList(0);
    root->AddElement(other);
    auto* stranger = new Row(other, "X");
    other->AddItem(stranger);
    ListenForDrops();

    // A file drop on an empty list: the line above index 0.
    Drop({}, PPoint(50, 50), true, kUIListFileDropCode);
    EXPECT_EQ(g_dropLog, (Lines{"dropped at 0 above:"}));
    g_dropLog.clear();

    AddRows(2);
    Drop({stranger}, PPoint(50, RowTop(1) + 15));
    EXPECT_EQ(g_dropLog, (Lines{"dropped at 1 below: X"}));
    EXPECT_EQ(list->InsertIndex(), -1);
    EXPECT_EQ(Order(), "R0 R1");
    EXPECT_EQ(other->CountItems(), 1);

    // A row of a list in another window is looked up only while that
    // window's lock can be had: while another thread holds it, the row is
    // not trusted and the drop does nothing.
    windowtest::HeadlessWindow second(100, 100);
    auto* farList = new UIList(0);
    second.window->SetRootElement(farList, false, true, false);
    auto* far = new Row(farList, "F");
    farList->AddItem(far);
    std::atomic<int> stage{0};
    std::thread holder(
        [&]
        {
            second.window->LockViewHierarchy();
            stage = 1;
            while (stage.load() != 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            second.window->UnlockViewHierarchy();
        });
    while (stage.load() != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_dropLog.clear();
    Drop({far}, PPoint(50, RowTop(0) + 3));
    EXPECT_TRUE(g_dropLog.empty());
    stage = 2;
    holder.join();
    Drop({far}, PPoint(50, RowTop(0) + 3));
    EXPECT_EQ(g_dropLog, (Lines{"dropped at 0 above: F"}));

    // A hidden list takes no drops.
    g_dropLog.clear();
    list->Hide();
    Drop({stranger}, PPoint(50, RowTop(0) + 3));
    EXPECT_TRUE(g_dropLog.empty());
    list->Show();

    // onDrop takes every accepted code, with the row under the point.
    static UIListItem* underPoint = nullptr;
    list->onDrop = [](UIList*, PMessage*, UIListItem* row) { underPoint = row; };
    Drop({stranger}, PPoint(50, RowTop(1) + 5));
    EXPECT_EQ(underPoint, list->ItemAt(1));
}

TEST_F(ListMouse, MoveItemsAndMoveItem)
{
    const struct
    {
        std::vector<int> rows;
        int target;
        const char* order;
    } moves[] = {
        {{3}, 1, "R0 R3 R1 R2 R4"},     {{0, 1}, 4, "R2 R3 R0 R1 R4"},
        {{1, 3}, -1, "R0 R2 R4 R1 R3"}, {{3, 4}, 0, "R3 R4 R0 R1 R2"},
        {{2}, 2, "R0 R1 R2 R3 R4"},
    };
    for (size_t m = 0; m < std::size(moves); m++)
    {
        const auto& c = moves[m];
        SCOPED_TRACE(m);
        MakeList(0);
        AddRows(5);
        TList<UIListItem*> rows;
        for (int index : c.rows)
            rows.AddItem(list->ItemAt(index));
        list->MoveItems(&rows, c.target, true);
        EXPECT_EQ(Order(), c.order);
        delete w;
        w = nullptr;
    }

    // Drag flag 0x4: the target moves on to the next row of the same kind.
    MakeList(0);
    Add("K0", nullptr, 0);
    Add("K1", nullptr, 1);
    Add("K2", nullptr, 0);
    Row* k3 = Add("K3", nullptr, 1);
    k3->SetDragFlags(0x4);
    TList<UIListItem*> one;
    one.AddItem(k3);
    list->MoveItems(&one, 0, true);
    EXPECT_EQ(Order(), "K0 K3 K1 K2");
    delete w;
    w = nullptr;

    // MoveItem with outline blocks: A { A1 } B { B1 B2 } C.
    const struct
    {
        const char* row;
        int target;
        int result;
        const char* order;
    } single[] = {
        // Onto B, which has children: after B's first child.
        {"A", 2, 0, "B B1 A A1 B2 C"},
        // Onto a deeper row: past the rows deeper than A.
        {"A", 3, 0, "B B1 B2 C A A1"},
        {"C", 0, 0, "C A A1 B B1 B2"},
        {"B", -1, 0, "A A1 C B B1 B2"},
        // Onto its own child: the target first moves past the rows deeper
        // than A, so the block lands after B.
        {"A", 1, 0, "B A A1 B1 B2 C"},
        {"B", 2, 0, "A A1 B B1 B2 C"},
    };
    for (const auto& c : single)
    {
        SCOPED_TRACE(::testing::Message() << c.row << " to " << c.target);
        MakeList(0);
        Row* a = Add("A");
        Add("A1", a);
        Row* b = Add("B");
        Add("B1", b);
        Add("B2", b);
        Add("C");
        UIListItem* row = nullptr;
        for (int i = 0; i < list->CountItems(); i++)
            if (std::string(list->ItemAt(i)->Name()) == c.row)
                row = list->ItemAt(i);
        EXPECT_EQ(list->MoveItem(row, c.target, true), c.result);
        EXPECT_EQ(Order(), c.order);
        delete w;
        w = nullptr;
    }
}

TEST_F(ListMouse, SmoothWheelCoastsInWholePoints)
{
    MakeList(UI_LIST_SMOOTH_WHEEL);
    AddRows(20);
    w->backend->UseVirtualClock(1000000);
    w->window->SetManualAnimationTicks(true);
    list->MouseWheel(PPoint(50, 50), -1.0f, 0);
    EXPECT_FLOAT_EQ(list->SmoothScroll().speed, 4.0f);
    // Less than 12 ms later: no effect.
    w->backend->AdvanceClock(11000);
    list->MouseWheel(PPoint(50, 50), -1.0f, 0);
    EXPECT_FLOAT_EQ(list->SmoothScroll().speed, 4.0f);
    w->backend->AdvanceClock(2000);
    list->MouseWheel(PPoint(50, 50), -1.0f, 0);
    EXPECT_FLOAT_EQ(list->SmoothScroll().speed, 8.0f);
    EXPECT_EQ(w->window->CountAnimations(), 1);

    // 7.5 + 7 + ... + 0.5 = 60 points, every position whole.
    int ticks = 0;
    while (w->window->CountAnimations() > 0 && ticks < 100)
    {
        ASSERT_TRUE(w->window->TickAnimations());
        const float y = list->DataPosition().y;
        EXPECT_EQ(y, std::floor(y));
        ticks++;
    }
    EXPECT_EQ(list->DataPosition().y, 60.0f);
    EXPECT_TRUE(list->SmoothScroll().IsIdle());
    // The rows moved with the data position.
    EXPECT_EQ(list->ItemAt(3)->Frame().top, RowTop(3) - 60.0f);

    // Upwards it stops at the top.
    w->backend->AdvanceClock(20000);
    for (int i = 0; i < 5; i++)
    {
        list->MouseWheel(PPoint(50, 50), 1.0f, 0);
        w->backend->AdvanceClock(20000);
    }
    for (ticks = 0; w->window->CountAnimations() > 0 && ticks < 100; ticks++)
        ASSERT_TRUE(w->window->TickAnimations());
    EXPECT_EQ(list->DataPosition().y, 0.0f);
}

// A list taken out of its window stops scrolling, so its owner may delete
// it later without the view lock.
TEST_F(ListMouse, DetachingTheListStopsItsScroll)
{
    MakeList(UI_LIST_SMOOTH_WHEEL);
    AddRows(20);
    w->backend->UseVirtualClock(1000000);
    w->window->SetManualAnimationTicks(true);
    list->MouseWheel(PPoint(50, 50), -1.0f, 0);
    ASSERT_EQ(w->window->CountAnimations(), 1);
    ASSERT_EQ(root->RemoveElementButDontDelete(list), 0);
    EXPECT_EQ(w->window->CountAnimations(), 0);
    EXPECT_TRUE(list->SmoothScroll().IsIdle());
    delete list;
    list = nullptr;
    EXPECT_TRUE(w->window->TickAnimations());
}

TEST_F(ListMouse, WheelWithoutSmoothScrollingGoesToTheScrollbar)
{
    MakeList(0);
    AddRows(20);
    w->backend->UseVirtualClock(1000000);
    w->window->SetManualAnimationTicks(true);
    // No scrollbar: the wheel has nowhere to go.
    list->MouseWheel(PPoint(50, 50), -1.0f, 0);
    EXPECT_EQ(w->window->CountAnimations(), 0);

    auto* bar = new UIScrollbar(PRect(190, 0, 200, 200), "bar", 1, list, 0, 0);
    root->AddElement(bar);
    list->SetScrollbars(nullptr, bar);
    w->backend->AdvanceClock(50000);
    list->MouseWheel(PPoint(50, 50), -1.0f, 0);
    EXPECT_TRUE(list->SmoothScroll().IsIdle());
    for (int i = 0; i < 100 && w->window->CountAnimations() > 0; i++)
        ASSERT_TRUE(w->window->TickAnimations());
    EXPECT_GT(list->DataPosition().y, 0.0f);
}

TEST_F(ListMouse, AutoScrollNearTheEdgesDuringADrag)
{
    MakeList(UI_LIST_AUTOSCROLL);
    AddRows(20);
    w->window->SetManualAnimationTicks(true);
    PMessage drag(kUIListDragCode);
    // Without a drag message nothing starts.
    list->GlobalMouseMoved(PPoint(50, 198), nullptr);
    EXPECT_EQ(w->window->CountAnimations(), 0);

    list->GlobalMouseMoved(PPoint(50, 198), &drag);
    EXPECT_EQ(list->SmoothScroll().mode, 2);
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(w->window->TickAnimations());
    const float scrolled = list->DataPosition().y;
    EXPECT_GT(scrolled, 0.0f);

    // Off to the side: the direction drops to 0 and the scroll coasts out.
    list->GlobalMouseMoved(PPoint(250, 198), &drag);
    EXPECT_EQ(list->SmoothScroll().mode, 0);
    for (int i = 0; i < 100 && w->window->CountAnimations() > 0; i++)
        ASSERT_TRUE(w->window->TickAnimations());
    EXPECT_TRUE(list->SmoothScroll().IsIdle());

    // Near the top it scrolls back up; the middle gives direction 0.
    const float coasted = list->DataPosition().y;
    EXPECT_GT(coasted, scrolled);
    list->GlobalMouseMoved(PPoint(50, 2), &drag);
    EXPECT_EQ(list->SmoothScroll().mode, 1);
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(w->window->TickAnimations());
    EXPECT_LT(list->DataPosition().y, coasted);
    list->GlobalMouseMoved(PPoint(50, 100), &drag);
    EXPECT_EQ(list->SmoothScroll().mode, 0);
}

TEST_F(ListMouse, ScrollToItemPlacesTheRow)
{
    MakeList(0);
    AddRows(20);
    const float content = RowTop(20) - kSpacing; // 438
    list->ScrollToItem(list->ItemAt(19), 2);
    EXPECT_EQ(list->DataPosition().y, content - 200);
    EXPECT_EQ(list->ItemAt(19)->Frame().bottom, 200.0f);
    list->ScrollToItem(list->ItemAt(10), 0);
    EXPECT_EQ(list->DataPosition().y, RowTop(10) - 100);
    list->ScrollToTopItem(list->ItemAt(10));
    EXPECT_EQ(list->DataPosition().y, RowTop(10));
    EXPECT_EQ(list->ItemAt(10)->Frame().top, 0.0f);
    // Clamped by the data rectangle at the top.
    list->ScrollToItem(list->ItemAt(1), 0);
    EXPECT_EQ(list->DataPosition().y, 0.0f);
}
