// The row's mouse-down through the window's real mouse dispatch (triangle,
// single, double and context clicks, reselect on release), the start of a
// drag of rows (the 'UIli' message, the default image, callbacks and what
// they hand over), and the drawing of the triangle, the insertion line and
// the drop-into mark.
#include "ListSelectionTestSupport.h"

#include "PColorSpace.h"
#include "PMessage.h"
#include "UIColorManager.h"
#include "UIKitWindow.h"
#include "UIStringItem.h"
#include "UIWindowBase.h"

#include <cstdlib>
#include <cstring>

using namespace listtest;

namespace
{

// Opaque blending rounds each channel down by a step or two.
bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2)
            return false;
    return true;
}

class RowMouse : public ListTest
{
protected:
    void TearDown() override
    {
        // No test may leave a press behind for the next one.
        UIListItem_in_mousedown.store(nullptr);
        ListTest::TearDown();
    }

    // A press and its release through the window's dispatch.
    void Press(PPoint p, int buttons, int clicks, int modifiers = 0)
    {
        w->window->HandleMouseDown(int(p.x), int(p.y), modifiers, clicks, buttons);
        w->window->HandleMouseUp(int(p.x), int(p.y));
    }

    // A primary press that the pointer script then releases in place
    // (moveBy 0) or moves by that many points with the button held.
    void PressAndMove(PPoint p, float moveBy, int modifiers = 0)
    {
        w->backend->UseVirtualClock(1000000);
        w->backend->SetMouse(p, p, 1);
        const PPoint to(p.x + moveBy, p.y);
        w->backend->ScriptPointer(
            {UIPointerEvent{1010000, to, moveBy != 0 ? 1u : 0u, UIPointerEvent::kStateOnly}});
        w->window->HandleMouseDown(int(p.x), int(p.y), modifiers, 1, 1);
        w->backend->SetMouse(to, to, 0);
        w->window->HandleMouseUp(int(to.x), int(to.y));
        if (w->backend->IsNativeDragOpen())
            w->backend->EndNativeDrag();
    }

    // The centre of the row's triangle in window coordinates.
    PPoint TriangleCentre(UIListItem* row)
    {
        PRect t;
        row->GetTrianglePosition(&t);
        const float level = 10.0f * float(row->OutlineLevel());
        return PPoint(list->Frame().left + level + (t.left + t.right) / 2,
                      row->Frame().top + (t.top + t.bottom) / 2);
    }

    PMessage* Outgoing() { return w->window->OutgoingDragMessage(); }

    // Whether a drag of rows ran since the last call.
    bool Dragged()
    {
        const bool dragged = Outgoing()->what == kUIListDragCode;
        *Outgoing() = PMessage(0);
        return dragged;
    }

    std::vector<void*> Pointers(PMessage* message, const char* name)
    {
        std::vector<void*> out;
        void* p = nullptr;
        for (int i = 0; message->FindPointer(name, &p, i) == 0; i++)
            out.push_back(p);
        return out;
    }
};

} // namespace

// Every press on the triangle toggles the row, whatever the count or
// button, and never selects or invokes it; control toggles the children.
TEST_F(RowMouse, TrianglePressesToggleAndNeverSelect)
{
    MakeList(0);
    Row* parent = Add("P");
    Row* child = Add("C", parent);
    Add("G", child);
    Row* leaf = Add("L");
    TakeLog();

    const PPoint tri = TriangleCentre(parent);
    Press(tri, 1, 1);
    EXPECT_FALSE(parent->IsExpanded());
    Press(tri, 1, 2); // the second press of a double click toggles back
    EXPECT_TRUE(parent->IsExpanded());
    Press(tri, 2, 1);
    EXPECT_FALSE(parent->IsExpanded());
    Press(tri, 1, 1);
    EXPECT_EQ(Selection(), "");
    for (const std::string& line : TakeLog())
        EXPECT_TRUE(line.rfind("h1:", 0) != 0 && line.rfind("h2:", 0) != 0) << line;

    // Control on the child's triangle toggles the child's children as a group.
    ASSERT_TRUE(parent->IsExpanded());
    Press(TriangleCentre(child), 1, 1, 0x2);
    EXPECT_TRUE(child->IsExpanded()) << "control must not toggle the row itself";
    EXPECT_EQ(Selection(), "");

    // A row with no children has no triangle: the same spot selects it.
    Press(PPoint(tri.x, leaf->Frame().top + (tri.y - parent->Frame().top)), 1, 1);
    EXPECT_EQ(Selection(), "L");
    leaf->MakeExpandable(true);
    Press(PPoint(tri.x, leaf->Frame().top + (tri.y - parent->Frame().top)), 1, 1);
    EXPECT_FALSE(leaf->IsExpanded()) << "an expandable row has a triangle";
    EXPECT_EQ(UIListItem_in_mousedown.load(), nullptr);
}

TEST_F(RowMouse, ClicksByButtonCountFlagsAndModifiers)
{
    struct Case
    {
        const char* name;
        int flags;
        int buttons;
        int clicks;
        int modifiers;
        Lines log;
        const char* selection;
    };
    // Row R1 (index 1) is pressed; R0 starts selected.
    const Case cases[] = {
        {"primary single", 0, 1, 1, 0, {"h2:1", "e2:1"}, "R1"},
        {"primary double invokes", 0, 1, 2, 0, {"h1:1", "e1:1"}, "R0"},
        {"secondary double invokes", 0, 2, 2, 0, {"h1:1", "e1:1"}, "R0"},
        {"secondary double as context (0x400)", 0x400, 2, 2, 0, {"h4:1", "e8:1"}, "R0"},
        {"context click", 0, 2, 1, 0, {"h4:1", "e8:1"}, "R0"},
        // The selection stays pending: no report of it is delivered.
        {"context click selects (0x200)", 0x200, 2, 1, 0, {"h4:1", "e8:1"}, "R1"},
        {"context click with control adds (0x200)", 0x200, 2, 1, 0x2, {"h4:1", "e8:1"}, "R0 R1"},
        {"three clicks do nothing", 0, 1, 3, 0, {}, "R0"},
        {"shift extends", 0, 1, 1, 0x1, {"h2:1", "e2:1"}, "R0 R1"},
        {"shift in a single-selection list is a plain click",
         UI_LIST_SINGLE_SELECTION,
         1,
         1,
         0x1,
         {"h2:1", "e2:1"},
         "R1"},
        {"control adds", 0, 1, 1, 0x2, {"h2:1", "e2:1"}, "R0 R1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        delete w;
        MakeList(0);
        Add("R0");
        Add("R1");
        Add("R2");
        list->ItemAt(0)->Select();
        // The window counts clicks only at the same spot: a context click
        // there first (it changes nothing without the list's flags).
        w->window->HandleMouseDown(50, int(RowTop(1) + 5), 0, 1, 2);
        w->window->HandleMouseUp(50, int(RowTop(1) + 5));
        list->SetListFlags(c.flags);
        TakeLog();
        w->window->HandleMouseDown(50, int(RowTop(1) + 5), c.modifiers, c.clicks, c.buttons);
        w->window->HandleMouseUp(50, int(RowTop(1) + 5));
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(Selection(), c.selection);
        EXPECT_EQ(UIListItem_in_mousedown.load(), nullptr);
    }
}

// A press on a row of a multiple selection keeps the selection while the
// user may still drag: released in place it selects the row alone; moved,
// it drags every selected row (flag 0x20).
TEST_F(RowMouse, ReselectOnReleaseAndDragOfTheSelection)
{
    MakeList(UI_LIST_DRAG_ROWS | UI_LIST_DRAG_SELECTED_ROWS);
    Row* r0 = Add("R0");
    Row* r1 = Add("R1");
    Add("R2");
    r0->Select();
    r1->Select();
    TakeLog();

    PressAndMove(PPoint(50, RowTop(1) + 5), 20);
    EXPECT_EQ(Selection(), "R0 R1");
    PMessage* m = Outgoing();
    EXPECT_EQ(m->what, kUIListDragCode);
    EXPECT_EQ(Pointers(m, "itemptr"), (std::vector<void*>{r0, r1}));
    EXPECT_EQ(m->FindInt32("old_index"), 1);
    EXPECT_EQ(Pointers(m, "under_parent").size(), 0u);
    EXPECT_EQ(UIListItem_in_mousedown.load(), nullptr);

    TakeLog();
    PressAndMove(PPoint(50, RowTop(1) + 5), 0);
    EXPECT_EQ(Selection(), "R1");
    // R0 loses its selection, then the reselect report is delivered.
    EXPECT_EQ(TakeLog(), (Lines{"h3:0", "e4:-1", "h5:1", "e16:1"}));

    // With option the others stay.
    r0->Select();
    TakeLog();
    PressAndMove(PPoint(50, RowTop(1) + 5), 0, 0x4);
    EXPECT_EQ(Selection(), "R0 R1");
    EXPECT_EQ(TakeLog(), (Lines{"h5:1", "e16:1"}));
}

TEST_F(RowMouse, DragMessageCarriesTheParentOfRowsKeptUnderIt)
{
    MakeList(UI_LIST_DRAG_ROWS);
    Row* top = Add("T");
    Row* child = Add("C", top);
    std::vector<std::string> hooked;
    static std::vector<std::string>* s_hooked = nullptr;
    s_hooked = &hooked;
    list->SetPrepareDragMessageHookFunction(
        [](UIList*, UIListItem* row, PMessage* message)
        {
            s_hooked->push_back(row->Name());
            message->AddInt32("extra", 7);
        });

    struct Case
    {
        Row* row;
        void* parent;
    };
    for (const Case& c : {Case{child, top}, Case{top, nullptr}})
    {
        SCOPED_TRACE(c.row->Name());
        c.row->SetDragFlags(2);
        PressAndMove(PPoint(120, c.row->Frame().top + 5), 30);
        PMessage* m = Outgoing();
        EXPECT_EQ(Pointers(m, "itemptr"), (std::vector<void*>{c.row}));
        EXPECT_EQ(Pointers(m, "under_parent"), (std::vector<void*>{c.parent}));
        EXPECT_EQ(m->FindInt32("old_index"), list->IndexOf(c.row));
        EXPECT_EQ(m->FindInt32("extra"), 7);
    }
    EXPECT_EQ(hooked, (std::vector<std::string>{"C", "T"}));

    // Drag value 1: the row cannot be dragged; the press is a plain click.
    Dragged();
    top->SetDragFlags(1);
    PressAndMove(PPoint(120, top->Frame().top + 5), 30);
    EXPECT_FALSE(Dragged());
}

// With neither callbacks, hooks nor an override the drag image is the row
// drawn over white, as wide as the list and as high as the row; the grab
// offset is the press point relative to the row's top-left.
TEST_F(RowMouse, DefaultDragImageIsTheRowOverWhite)
{
    MakeList(UI_LIST_DRAG_ROWS, 180, 200);
    list->SetFrame(PRect(10, 0, 190, 200));
    list->RecalculateList(true);
    auto* row = list->AddItem("Alpha");
    ASSERT_NE(row, nullptr);
    row->SetBackgroundColors(0xFF204080, 0xFF802040);
    row->SetColors(0xFFFFFFFF, 0xFFFFFFFF);
    list->AddItem("Beta");
    list->RecalculateList(true);
    const PRect frame = row->Frame();

    static PPoint s_grab;
    list->SetDragBitmapHookFunction(
        [](UIList*, UIListItem*, PBufferWindow*, bool*, PPoint* grab, PPoint) { s_grab = *grab; });
    PressAndMove(PPoint(150, frame.top + 4), 30);
    EXPECT_EQ(s_grab, PPoint(150 - frame.left, 4));

    const UIKitDragImage image = CustomVisageApplicationWindow::DragImage();
    ASSERT_EQ(image.width, 180);
    ASSERT_EQ(image.height, int(frame.Height()));
    // The pressed row is selected before the drag starts: its selected
    // background, opaque, right of the text.
    EXPECT_EQ(image.pixels[size_t(image.height / 2) * 180 + 170], 0xFF802040u);
    // The row's (white) text was drawn into it.
    int text = 0;
    for (uint32_t p : image.pixels)
        text += ((p >> 16) & 0xFF) > 0xE0 && (p & 0xFF) > 0xE0;
    EXPECT_GT(text, 10);
    // The frames the image was drawn with are given back.
    EXPECT_EQ(row->Frame(), frame);
    EXPECT_EQ(list->Frame(), PRect(10, 0, 190, 200));
}

TEST_F(RowMouse, PrepareDragCallbacksFillMessageAndImage)
{
    MakeList(UI_LIST_DRAG_ROWS | UI_LIST_DRAG_SELECTED_ROWS);
    Row* r0 = Add("R0");
    Row* r1 = Add("R1");
    r0->Select();
    r1->Select();
    std::vector<UIListItem*> seen;
    list->onPrepareDrag = [&](UIList*, TList<UIListItem*>& rows, PMessage& message,
                              PBufferWindow& image, bool* freePixels, PPoint* grab, PPoint)
    {
        for (UIListItem* row : rows)
            seen.push_back(row);
        message.AddInt32("mine", 1);
        // Memory given to the image is freed by the drag (ASan reports a leak
        // otherwise).
        image.pixels = static_cast<uint8_t*>(std::malloc(size_t(image.BufferSize())));
        std::memset(image.pixels, 0x7F, size_t(image.BufferSize()));
        *freePixels = true;
        *grab = PPoint(1, 2);
    };
    PressAndMove(PPoint(50, RowTop(1) + 5), 20);
    EXPECT_EQ(seen, (std::vector<UIListItem*>{r0, r1}));
    EXPECT_EQ(Outgoing()->FindInt32("mine"), 1);
    EXPECT_EQ(Pointers(Outgoing(), "itemptr").size(), 0u) << "the callback fills the message";
    const UIKitDragImage image = CustomVisageApplicationWindow::DragImage();
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, int(kRowHeight));
    EXPECT_EQ(image.pixels[size_t(10 * 200 + 100)] >> 24, 0x7Fu) << "the callback's pixels";
    EXPECT_EQ(UIListItem_in_mousedown.load(), nullptr);
}

// The further images of the callback are deleted after the drag; a
// callback that abandons the drag gets its images freed as well, and the
// press ends (the pointer does not stay behind) without a report.
TEST_F(RowMouse, FurtherImagesAreReleasedAndAnAbandonedDragEnds)
{
    for (bool go : {true, false})
    {
        SCOPED_TRACE(go ? "dragged" : "abandoned");
        delete w;
        MakeList(UI_LIST_DRAG_ROWS);
        Add("R0");
        list->onPrepareDragWithImages =
            [go](UIList*, TList<UIListItem*>&, PMessage& message, PBufferWindow& image,
                 PBufferWindow** second, PBufferWindow** third, bool* freePixels, PPoint*, PPoint)
        {
            message.AddInt32("go", go);
            auto pixels = [](int bytes) { return std::calloc(size_t(bytes), 1); };
            image.pixels = static_cast<uint8_t*>(pixels(image.BufferSize()));
            *second = new PBufferWindow(PRect(0, 0, 8, 8), 4, pixels(256));
            *third = new PBufferWindow(PRect(0, 0, 4, 4), 4, pixels(64));
            *freePixels = true;
            return go;
        };
        TakeLog();
        PressAndMove(PPoint(50, 5), 20);
        EXPECT_EQ(Dragged(), go);
        EXPECT_EQ(UIListItem_in_mousedown.load(), nullptr);
        // The selection report is delivered only after a drag.
        EXPECT_EQ(TakeLog(), go ? (Lines{"h2:0", "e2:0"}) : Lines{});
    }
}

// Hooks that delete the row stop the drag; the images are still released
// and the pointer is not left naming freed memory.
TEST_F(RowMouse, RowDeletedByAHookIsNotDragged)
{
    MakeList(UI_LIST_DRAG_ROWS);
    Add("R0");
    Add("R1");
    list->SetDragBitmapHookFunction(
        [](UIList* owner, UIListItem* row, PBufferWindow* image, bool* freePixels, PPoint*, PPoint)
        {
            image->pixels = static_cast<uint8_t*>(std::calloc(size_t(image->BufferSize()), 1));
            *freePixels = true;
            owner->RemoveItem(row, false);
        });
    TakeLog();
    PressAndMove(PPoint(50, 5), 20);
    EXPECT_EQ(Order(), "R1");
    EXPECT_FALSE(Dragged());
    EXPECT_EQ(UIListItem_in_mousedown.load(), nullptr);
    EXPECT_EQ(TakeLog(), Lines{}) << "no report for a deleted row";
}

// A new press that names the same address (as a new row reusing a freed
// row's memory would) is not mistaken for the old row's own press: the old
// handler stops and leaves the new press's pointer alone.
TEST_F(RowMouse, ALaterPressAtTheSameAddressIsNotTheRowsOwn)
{
    MakeList(UI_LIST_DRAG_ROWS);
    Row* r0 = Add("R0");
    static Row* s_other = nullptr;
    s_other = Add("R1");
    list->SetDragBitmapHookFunction(
        [](UIList*, UIListItem* row, PBufferWindow*, bool*, PPoint*, PPoint)
        {
            // Another press begins and ends (three clicks do nothing) ...
            s_other->MouseDown(s_other->Frame().LeftTop() + PPoint(5, 5), 1, 3, 0);
            // ... and a row at the same address starts one of its own.
            UIListItem_in_mousedown.store(row);
        });
    TakeLog();
    PressAndMove(PPoint(50, 5), 20);
    EXPECT_FALSE(Dragged());
    EXPECT_EQ(UIListItem_in_mousedown.load(), r0) << "the newer press keeps its pointer";
    EXPECT_EQ(TakeLog(), Lines{});
}

// A drag that the pointer ends with another button held (or released just
// as it started) is no drag: the report comes, nothing is dragged.
TEST_F(RowMouse, DragWithoutThePrimaryButtonOnlyReports)
{
    MakeList(UI_LIST_DRAG_ROWS);
    Add("R0");
    const PPoint p(50, 5);
    w->backend->UseVirtualClock(1000000);
    w->backend->SetMouse(p, p, 1);
    w->backend->ScriptPointer(
        {UIPointerEvent{1010000, PPoint(90, 5), 3u, UIPointerEvent::kStateOnly}});
    TakeLog();
    w->window->HandleMouseDown(50, 5, 0, 1, 1);
    EXPECT_FALSE(Dragged());
    EXPECT_EQ(TakeLog(), (Lines{"h2:0", "e2:0"}));
    EXPECT_EQ(UIListItem_in_mousedown.load(), nullptr);
}

// ---- Drawing ----

class RowDrawing : public RowMouse
{
protected:
    // Renders the whole tree into the window's bitmap.
    PBufferWindow* DrawAll()
    {
        w->window->Invalidate();
        EXPECT_TRUE(w->window->LockViewHierarchy());
        w->window->Render(w->window->BufferWindow()->FrameRectangle());
        w->window->UnlockViewHierarchy();
        return w->window->BufferWindow();
    }
};

// The triangle square sits at the band's left + level offset; rows
// without children draw none. (The test icons are squares of the token's
// colour, the same for the open and the closed triangle.)
TEST_F(RowDrawing, TriangleSitsAtTheLevelOffset)
{
    MakeList(0);
    auto* parent = list->AddItem("Parent");
    auto* child = list->AddItem("Child", -1, parent);
    auto* leaf = list->AddItem("Leaf", -1, child);
    list->RecalculateList(true);
    PBufferWindow* bitmap = DrawAll();
    const uint32_t icon = list->OpenTriangle()->GetPixel(0, 0);
    for (UIListItem* row : {static_cast<UIListItem*>(parent), static_cast<UIListItem*>(child)})
    {
        SCOPED_TRACE(row->Name());
        const PPoint c = TriangleCentre(row);
        EXPECT_TRUE(Near(bitmap->GetPixel(int(c.x), int(c.y)), icon));
    }
    // The child's triangle is indented: nothing at the level-0 spot.
    PRect t;
    child->GetTrianglePosition(&t);
    const PPoint c = TriangleCentre(child);
    EXPECT_FALSE(Near(bitmap->GetPixel(int(t.left + 1), int(c.y)), icon));
    EXPECT_FALSE(
        Near(bitmap->GetPixel(int(TriangleCentre(leaf).x), int(TriangleCentre(leaf).y)), icon));
    list->ExpandItem(child, false);
    bitmap = DrawAll();
    EXPECT_TRUE(Near(bitmap->GetPixel(int(c.x), int(c.y)), list->ClosedTriangle()->GetPixel(0, 0)));
}

TEST_F(RowDrawing, InsertionLineAndDropIntoMark)
{
    UIColorManager::Acquire(nullptr, nullptr);
    for (uint32_t listBackground : {0xFFF0F0F0u, 0xFF101010u})
    {
        SCOPED_TRACE(listBackground);
        ui_color_manager.load()->SetRGBColor(0xF60000, listBackground);
        const uint32_t line = listBackground == 0xFFF0F0F0u ? 0xFF000000u : 0xFFFFD800u;
        delete w;
        MakeList(UI_LIST_REORDER_BY_DRAG);
        list->SetOffsets(0, 10, 0);
        auto* r0 = list->AddItem("R0");
        auto* r1 = list->AddItem("R1");
        list->RecalculateList(true);
        PMessage drag(kUIListDragCode);
        drag.AddPointer("itemptr", r0);

        // Spacing 0: the line is the row's first or last pixel row.
        list->MouseMoved(PPoint(50, r1->Frame().top + 2), UI_TRANSIT_INSIDE, &drag);
        ASSERT_EQ(list->InsertIndex(), 1);
        ASSERT_FALSE(list->InsertToBottom());
        PBufferWindow* bitmap = DrawAll();
        EXPECT_TRUE(Near(bitmap->GetPixel(100, int(r1->Frame().top)), line));
        EXPECT_FALSE(Near(bitmap->GetPixel(100, int(r1->Frame().top) + 1), line));
        list->MouseMoved(PPoint(50, r1->Frame().bottom - 2), UI_TRANSIT_INSIDE, &drag);
        ASSERT_TRUE(list->InsertToBottom());
        bitmap = DrawAll();
        EXPECT_TRUE(Near(bitmap->GetPixel(100, int(r1->Frame().bottom) - 1), line));
        EXPECT_FALSE(Near(bitmap->GetPixel(100, int(r1->Frame().top)), line));

        // With spacing the row draws only the bar above the first row.
        list->SetOffsets(0, 10, 3);
        list->RecalculateList(true);
        list->MouseMoved(PPoint(50, r0->Frame().top + 2), UI_TRANSIT_INSIDE, &drag);
        ASSERT_EQ(list->InsertIndex(), 0);
        bitmap = DrawAll();
        for (int y = 0; y < 3; y++)
            EXPECT_TRUE(Near(bitmap->GetPixel(100, int(r0->Frame().top) + y), line)) << y;
        EXPECT_FALSE(Near(bitmap->GetPixel(100, int(r0->Frame().top) + 3), line));
    }
    ui_color_manager.load()->SetRGBColor(0xF60000, 0xFFFFFFFF);

    // The drop-into mark: hatching in 0xC000AA00 over the target row.
    delete w;
    MakeList(UI_LIST_DROP_ON_KIND);
    list->SetOffsets(0, 10, 2);
    auto* target = list->AddItem("Target");
    target->m_kind = 1;
    target->SetBackgroundColors(0xFFFFFFFF, 0xFFFFFFFF);
    list->RecalculateList(true);
    PMessage drag(kUIListDragCode);
    list->MouseMoved(PPoint(50, target->Frame().top + 3), UI_TRANSIT_INSIDE, &drag);
    ASSERT_EQ(list->DropTargetIndex(), 0);
    PBufferWindow* bitmap = DrawAll();
    const uint32_t hatch = OverlayColor(0xFFFFFFFF, 0xC000AA00);
    int marked = 0;
    const PRect f = target->Frame();
    for (int y = int(f.top); y < int(f.bottom); y++)
        for (int x = int(f.left); x < int(f.right) - 1; x++)
            marked += bitmap->GetPixel(x, y) == hatch;
    EXPECT_GT(marked, int(f.Width() * f.Height()) / 16);
    UIColorManager::Release(nullptr);
}
