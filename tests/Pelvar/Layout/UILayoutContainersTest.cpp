// The four layout containers: wrapping rows with and without pairs, tab
// stops, the selector group and the auto group's rebuilding.
#include "../Windows/WindowTestSupport.h"

#include "UIColorManager.h"
#include "UILayoutContainers.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace
{

// A plain element of a fixed size (its preferred size is its minimum).
UIElement* Box(float w, float h)
{
    // Minimum and maximum are equal in both directions, so a layout has no room to resize the box,
    // and the expected corners depend only on wrapping and spacing.
    return new UIElement(UI_FLAGS_NONE, w, w, h, h, 0, 0);
}

// A plain element that can grow.
UIElement* Stretchy(float minW, float minH)
{
    // 64000 is the maximum that the size checks below also expect where nothing limits a size.
    return new UIElement(UI_FLAGS_NONE, minW, 64000, minH, 64000, 1, 0);
}

// Tells when it is deleted.
class Watched : public UIElement
{
public:
    // The name is a parameter because the auto group test needs an element carrying the same name
    // as the group's own rows.
    Watched(const char* name, bool* deleted) : UIElement(HORIZONTAL, name, 0, 0), m_deleted(deleted)
    {
    }
    ~Watched() override { *m_deleted = true; }

private:
    // Not owned: the destructor writes through it, so the bool must still exist when the element
    // is deleted.
    bool* m_deleted;
};

} // namespace

// ---- Wrapping row ----

TEST(UIWrappingRow, RowsWithAndWithoutPairs)
{
    struct Case
    {
        const char* what;
        float childWidth;
        int count;
        UIHGWVE_Flags options;
        // One expected top left corner per child, in the order of adding. The last one also gives
        // the number of rows, so the list must not be reordered.
        std::vector<PPoint> corners;
    };
    // Spacing 7, default width 300, children 20 high.
    const Case cases[] = {
        {"three of 90 fit", 90, 4, UIHGWVE_NONE, {{0, 0}, {97, 0}, {194, 0}, {0, 27}}},
        {"two of 100 fit", 100, 4, UIHGWVE_NONE, {{0, 0}, {107, 0}, {0, 27}, {107, 27}}},
        // The second pair would end at 381: it moves to the next row whole.
        {"pairs stay together", 90, 4, UIHGWVE_PAIRS, {{0, 0}, {97, 0}, {0, 27}, {97, 27}}},
        {"a last child without partner",
         90,
         5,
         UIHGWVE_PAIRS,
         {{0, 0}, {97, 0}, {0, 27}, {97, 27}, {194, 27}}},
        // Wider than the row: on a row of its own, no empty row above.
        {"a child wider than the row", 350, 2, UIHGWVE_NONE, {{0, 0}, {0, 27}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The row is built with a width of 300, and that is what wraps the children: the layout
        // call below passes 0 x 0 and the frame still has to come out 300 wide.
        auto row = std::make_unique<UIHorizontalGroupWithVerticalExpansion>(300.0f, c.options);
        row->SetMinimumViewDistance(7);
        EXPECT_EQ(row->GroupKind(), UI_WRAPPING_ROW);
        std::vector<UIElement*> children;
        for (int i = 0; i < c.count; i++)
        {
            // The test keeps the pointers only to read the frames afterwards; it does not delete
            // the children itself.
            children.push_back(Box(c.childWidth, 20));
            row->AddElement(children.back());
        }
        row->CalculateLayout(0, 0);

        for (int i = 0; i < c.count; i++)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(children[i]->Frame().LeftTop(), c.corners[i]);
            EXPECT_EQ(children[i]->Frame().Width(), c.childWidth);
        }
        // Rows are 27 apart (20 high plus spacing 7), so a last corner at y = 27 means 27 / 27 + 1
        // = 2 rows and a height of 2 * 20 + 7 = 47.
        const float rows = c.corners.back().y / 27 + 1;
        // The width stays 300 even for the 350 wide children, which stick out instead of widening
        // the row.
        EXPECT_EQ(row->Frame().Width(), 300);
        EXPECT_EQ(row->Frame().Height(), rows * 20 + (rows - 1) * 7);
    }
}

TEST(UIWrappingRow, ExcludedChildTakesNoRoomAndMarginsCount)
{
    auto row = std::make_unique<UIHorizontalGroupWithVerticalExpansion>(300.0f, UIHGWVE_NONE);
    row->SetMinimumViewDistance(7);
    row->SetInsideMargins(5, 4, 5, 4);
    UIElement* a = Box(90, 20);
    // Added between a and b on purpose: if it still took a place, b would start at 199 instead of
    // 102 and c would wrap to a second row.
    UIElement* hidden = Box(90, 20);
    UIElement* b = Box(90, 20);
    UIElement* c = Box(90, 20);
    row->AddElement(a);
    row->AddElement(hidden);
    row->AddElement(b);
    row->AddElement(c);
    // The flag is added to the existing ones and works together with Hide(). The leaf in the
    // placeholder test below is hidden without it and keeps its place in the row.
    hidden->SetFlags(hidden->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    hidden->Hide();
    row->CalculateLayout(0, 0);
    // Right limit 5 + 290: three fit (5..95, 102..192, 199..289).
    EXPECT_EQ(a->Frame().LeftTop(), PPoint(5, 4));
    EXPECT_EQ(b->Frame().LeftTop(), PPoint(102, 4));
    EXPECT_EQ(c->Frame().LeftTop(), PPoint(199, 4));
    // The content height counts the top margin and the row.
    EXPECT_EQ(row->Frame().Height(), 24);
}

// ---- Tab stops ----

TEST(UITabulatorGroup, ChildrenStartAtTheirStops)
{
    struct Case
    {
        // A column runs from its stop to the next stop less the spacing, and the last one runs to
        // the group's right edge. With stops 0 and 120 and the group at x = 10, the first child
        // spans 10 to 10 + 120 - 7 = 123.
        const char* what;
        std::vector<int> stops;
        int children;
        std::vector<PRect> frames; // group at (10, 0), 400 x 30
    };
    // A frame that none of the columns could produce, so a child still holding it was not placed
    // by the group.
    const PRect kept(1, 2, 3, 4);
    const Case cases[] = {
        {"three stops, three children",
         {0, 120, 240},
         3,
         {{10, 0, 123, 30}, {130, 0, 243, 30}, {250, 0, 410, 30}}},
        {"first stop inset", {20, 120}, 2, {{30, 0, 123, 30}, {130, 0, 410, 30}}},
        // Beyond the last stop there is no column: such children stay put.
        {"more children than stops", {0, 200}, 3, {{10, 0, 203, 30}, {210, 0, 410, 30}, kept}},
        {"no stops", {}, 2, {kept, kept}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UIElement root(HORIZONTAL, "root", 1, 0);
        // Without spacing the group starts right after the 10 wide box, at x = 10.
        root.SetMinimumViewDistance(0);
        // Moves the group away from x = 0. The expected frames include this offset, so a column
        // computed from 0 instead of the group's left edge shows up.
        root.AddElement(Box(10, 30));
        auto* group = new UITabulatorGroup();
        root.AddElement(group);
        group->SetMinimumViewDistance(7);
        for (int stop : c.stops)
            group->AddTabStop(stop);
        std::vector<UIElement*> children;
        for (int i = 0; i < c.children; i++)
        {
            children.push_back(Stretchy(20, 10));
            group->AddElement(children.back());
            // Set before the layout, which must overwrite it for a child with a stop and leave it
            // for one without.
            children.back()->SetFrame(kept);
        }
        root.CalculateLayout(410, 30);
        // Fatal on a mismatch, because the expected child frames are worked out from exactly this
        // group frame.
        ASSERT_EQ(group->Frame(), PRect(10, 0, 410, 30));
        for (int i = 0; i < c.children; i++)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(children[i]->Frame(), c.frames[i]);
        }
    }
}

TEST(UITabulatorGroup, SizeLimits)
{
    struct Case
    {
        const char* what;
        std::vector<int> stops;
        int children;
        // With a child at the last stop, the width is that stop plus the child's own size plus one
        // spacing between neighbours: 240 + 20 + 2 * 7 = 254 at least. With fewer children the
        // last column is open: nothing is added to the minimum, 200 to the preferred width, and
        // the maximum is 64000.
        float minW, maxW, prefW;
    };
    // Children 20..500 wide (preferred 20), spacing 7.
    const Case cases[] = {
        {"a child at the last stop", {0, 120, 240}, 3, 240 + 14, 240 + 500 + 14, 240 + 20 + 14},
        {"fewer children than stops", {0, 120, 240}, 2, 240 + 7, 64000, 240 + 200 + 7},
        {"no stops", {}, 1, 1, 64000, 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UITabulatorGroup group;
        group.SetMinimumViewDistance(7);
        for (int stop : c.stops)
            group.AddTabStop(stop);
        // Each child is one unit taller than the one before, so the height checks can tell which
        // child decides.
        for (int i = 0; i < c.children; i++)
            group.AddElement(new UIElement(UI_FLAGS_NONE, 20, 500, 10 + i, 40 + i, 0, 0));
        // The limits are read right after this pass, without any top to bottom layout, so they
        // must come from the children and stops alone.
        group.CalculateLayoutBottomToTop();
        float minW, maxW, minH, maxH, prefW, prefH;
        group.GetSizeLimits(&minW, &maxW, &minH, &maxH);
        group.GetPreferredSize(&prefW, &prefH);
        EXPECT_EQ(minW, c.minW);
        EXPECT_EQ(maxW, c.maxW);
        EXPECT_EQ(prefW, c.prefW);
        // The largest minimum wins, and below also the largest maximum: three children give 10 + 2
        // = 12 and 40 + 2 = 42.
        EXPECT_EQ(minH, 10 + c.children - 1);
        EXPECT_EQ(maxH, 40 + c.children - 1);
    }
}

// ---- Selector ----

TEST(UISelectorGroup, ActiveChildAndRemoval)
{
    UIElement root(VERTICAL, "root", 1, 0);
    auto* group = new UISelectorGroup();
    root.AddElement(group);
    EXPECT_EQ(group->GroupKind(), UI_SELECTOR_GROUP);
    EXPECT_TRUE(group->Flags() & UI_WILL_DRAW);

    // Without children nothing changes.
    UIElement stranger(UI_FLAGS_NONE, 1, 1, 1, 1, 0, 0);
    // The stranger lives on the stack and is never added, so the group must not take it as its
    // active child, neither while empty nor later with pages.
    group->SetActiveChild(&stranger);
    EXPECT_EQ(group->ActiveChild(), nullptr);

    UIElement* pages[3] = {Stretchy(50, 20), Stretchy(80, 30), Stretchy(60, 25)};
    for (UIElement* page : pages)
        group->AddElement(page);
    // nullptr picks the overload taking an element and leaves no page active, which the index
    // reports as -1.
    group->SetActiveChild(nullptr);
    EXPECT_EQ(group->ActiveChildIndex(), -1);
    group->SetActiveChild(&stranger); // not one of its children
    EXPECT_EQ(group->ActiveChildIndex(), -1);

    // An int picks the overload taking an index. The pages that are not active are hidden
    // individually, while the group itself stays visible.
    group->SetActiveChild(1);
    EXPECT_EQ(group->ActiveChildIndex(), 1);
    EXPECT_TRUE(pages[0]->IsHiddenComparedTo(group));
    EXPECT_FALSE(pages[1]->IsHiddenComparedTo(group));
    EXPECT_TRUE(pages[2]->IsHiddenComparedTo(group));

    root.CalculateLayout(300, 200);
    float minW, minH;
    group->GetSizeLimits(&minW, nullptr, &minH, nullptr);
    // The size of page 1, the active page and also the largest of the three.
    EXPECT_EQ(minW, 80);
    EXPECT_EQ(minH, 30);
    // The active page fills the whole group.
    EXPECT_EQ(pages[1]->Frame(), group->Frame());

    // Switching shows the new page once and hides the old one.
    group->SetActiveChild(pages[2]);
    EXPECT_FALSE(pages[2]->IsHiddenComparedTo(group));
    EXPECT_TRUE(pages[1]->IsHiddenComparedTo(group));
    // Hiding is counted, so a page hidden twice would need showing twice. Page 0 was already
    // hidden before this switch and must stay at 1 rather than go to 2.
    EXPECT_EQ(pages[1]->HiddenCounter(), 1);
    EXPECT_EQ(pages[0]->HiddenCounter(), 1);

    // Removing the active child leaves none; an index without child: 0.
    EXPECT_EQ(group->RemoveChild(2), 0);
    EXPECT_EQ(group->ActiveChild(), nullptr);
    // No child has index 7. The count of 2 below shows that only page 2 has gone.
    EXPECT_EQ(group->RemoveChild(7), 0);
    EXPECT_EQ(group->CountChildren(), 2);

    // Removed behind the group's back: the passes leave the stale pointer
    // alone (the sanitizer build proves it is not touched).
    group->SetActiveChild(0);
    const PRect frame = group->Frame();
    // The group must leave the root undeleted before the unique_ptr takes it, otherwise it would
    // have two owners.
    EXPECT_EQ(root.RemoveElementButDontDelete(group, false), 0);
    std::unique_ptr<UISelectorGroup> owned(group);
    // Goes through the general element call and not RemoveChild, so the group is not told that its
    // active page disappears. The index is then looked up among the remaining children and finds
    // nothing.
    EXPECT_EQ(group->RemoveElement(pages[0], true), 0);
    EXPECT_EQ(group->ActiveChildIndex(), -1);
    group->CalculateLayoutBottomToTop();
    EXPECT_FALSE(group->CalculateLayoutTopToBottom(frame.Width(), frame.Height()));
    // Page 1 has moved up to index 0, so this removes the last child and the next pass runs on an
    // empty group.
    EXPECT_EQ(group->RemoveChild(0), 0);
    group->CalculateLayoutBottomToTop();
    EXPECT_EQ(group->ActiveChild(), nullptr);
}

TEST(UISelectorGroup, EmptyGroupPaintsWindowBackground)
{
    windowtest::HeadlessWindow w(100, 60);
    auto* root = new windowtest::Paint(PRect(0, 0, 100, 60), 0xFF0000FFu, "root", nullptr);
    auto* group = new UISelectorGroup();
    root->AddElement(group);
    w.window->SetRootElement(root, false, true, false);
    // Frames and children of a window's tree are changed only while holding the hierarchy lock,
    // here and again before adding the page.
    ASSERT_TRUE(w.window->LockViewHierarchy());
    group->SetFrame(PRect(10, 10, 50, 40));
    w.window->UnlockViewHierarchy();
    w.window->Invalidate();
    w.Draw();
    PBufferWindow* bitmap = w.window->BufferWindow();
    ASSERT_NE(bitmap, nullptr);
    // Pixels are addressed as y * width + x. The pointer is read again after the second Draw, so
    // the test relies on the buffer staying in place; the window is not resized in between.
    const auto* pixels = reinterpret_cast<const uint32_t*>(bitmap->pixels);
    const uint32_t background = UIColorManager::Default()->GetRGBColor(0xF00000);
    // (20, 20) lies inside the group's frame of 10, 10 to 50, 40, while (5, 5) below lies outside
    // and must keep the root's colour.
    EXPECT_EQ(pixels[20 * bitmap->width + 20], background);
    EXPECT_EQ(pixels[5 * bitmap->width + 5], 0xFF0000FFu);

    // With a child it paints nothing of its own.
    ASSERT_TRUE(w.window->LockViewHierarchy());
    UIElement* page = Stretchy(5, 5);
    group->AddElement(page);
    // The page is kept away from (20, 20), so the root's colour there means that the group drew
    // nothing, not that the page covered it.
    page->SetFrame(PRect(0, 0, 1, 1));
    w.window->UnlockViewHierarchy();
    w.window->Invalidate();
    w.Draw();
    EXPECT_EQ(pixels[20 * bitmap->width + 20], 0xFF0000FFu);
}

// ---- Auto group ----

TEST(UIAutoGroup, RowsOfLayoutElements)
{
    struct Case
    {
        const char* what;
        float width;
        // Elements per row. At 190 wide the first three fit exactly; at 189 the third wraps, and
        // 80 + 5 + 50 + 5 + 50 = 190 is again one too wide, which gives 2, 2, 1.
        std::vector<int> counts;
        // The sum of the tallest element of each row, without spacing between rows: 30 + 20 = 50
        // for the exact fit.
        float height;
    };
    // Five children 50 wide (the third keeps its preferred 80 x 30), spacing 5.
    const Case cases[] = {
        {"all in one row", 400, {5}, 30},
        {"exactly fits", 50 + 5 + 50 + 5 + 80, {3, 2}, 50},
        {"one short", 50 + 5 + 50 + 5 + 79, {2, 2, 1}, 20 + 30 + 20},
        {"narrower than one", 10, {1, 1, 1, 1, 1}, 20 + 20 + 30 + 20 + 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UIAutoGroup group(300);
        group.SetMinimumViewDistance(5);
        TList<UIElement*> elements;
        for (int i = 0; i < 5; i++)
        {
            // Its minimum width is only 10, so a group measuring it by its minimum instead of its
            // preferred 80 would break the rows elsewhere.
            UIElement* e =
                i == 2 ? new UIElement(UI_FLAGS_NONE, 10, 100, 10, 100, -2, 0) : Stretchy(50, 20);
            group.AddElement(e);
            if (i == 2)
                e->SetPreferredSize(80, 30);
            elements.AddItem(e);
        }
        TArray<int> counts;
        float height = -1;
        // The width passed here decides the rows, not the 300 given to the constructor. The
        // starting height of -1 shows whether the call wrote a result.
        group.LayoutElements(&elements, c.width, counts, &height);
        ASSERT_EQ(counts.CountItems(), static_cast<int>(c.counts.size()));
        for (int i = 0; i < counts.CountItems(); i++)
            EXPECT_EQ(counts.ItemAt(i), c.counts[i]);
        EXPECT_EQ(height, c.height);
    }
    // No elements: one empty row.
    UIAutoGroup group(300);
    TList<UIElement*> none;
    TArray<int> counts;
    float height = -1;
    group.LayoutElements(&none, 100, counts, &height);
    ASSERT_EQ(counts.CountItems(), 1);
    EXPECT_EQ(counts.ItemAt(0), 0);
    EXPECT_EQ(height, 0);
}

// A row structure is replaced only when the number of elements per row changes. Both the return
// value and the Rebuilt flag have to report that.
TEST(UIAutoGroup, RebuildsOnlyWhenRowsChange)
{
    UIElement root(VERTICAL, "root", 1, 0);
    auto* group = new UIAutoGroup(400);
    root.AddElement(group);
    group->SetMinimumViewDistance(5);
    std::vector<UIElement*> leaves;
    for (int i = 0; i < 4; i++)
    {
        leaves.push_back(Stretchy(60, 20));
        group->AddElement(leaves.back());
    }

    // All fit: one horizontal row, no vertical group.
    root.CalculateLayout(400, 100);
    EXPECT_TRUE(group->Rebuilt());
    ASSERT_EQ(group->CountChildren(), 1);
    UIElement* row = group->ChildAt(0);
    EXPECT_EQ(row->GroupKind(), HORIZONTAL);
    EXPECT_STREQ(row->Name(), "UIAutoGroup");
    EXPECT_EQ(row->CountChildren(), 4);
    EXPECT_EQ(row->MinimumViewDistance(), 5);
    for (UIElement* leaf : leaves)
        EXPECT_EQ(leaf->Parent(), row);

    // The same width again: no rebuild, false.
    group->ClearRebuilt();
    EXPECT_FALSE(group->CalculateLayoutTopToBottom(400, 100));
    EXPECT_FALSE(group->Rebuilt());
    // The same pointer shows that the row was kept and not replaced by an equal one. After the
    // narrower layout below it must not be used any more.
    EXPECT_EQ(group->ChildAt(0), row);

    // Narrower: two rows in a vertical group; true only the first time.
    EXPECT_TRUE(group->CalculateLayoutTopToBottom(140, 100));
    EXPECT_TRUE(group->Rebuilt());
    EXPECT_FALSE(group->CalculateLayoutTopToBottom(140, 100));
    ASSERT_EQ(group->RowCounts().CountItems(), 2);
    EXPECT_EQ(group->RowCounts().ItemAt(0), 2);
    EXPECT_EQ(group->RowCounts().ItemAt(1), 2);
    UIElement* outer = group->ChildAt(0);
    EXPECT_EQ(group->CountChildren(), 1);
    EXPECT_EQ(outer->GroupKind(), VERTICAL);
    EXPECT_STREQ(outer->Name(), "UIAutoGroup");
    ASSERT_EQ(outer->CountChildren(), 2);
    EXPECT_EQ(leaves[0]->Parent(), outer->ChildAt(0));
    EXPECT_EQ(leaves[3]->Parent(), outer->ChildAt(1));
    // The gap between the rows comes from the vertical group that holds them.
    EXPECT_EQ(leaves[2]->Frame().top, leaves[0]->Frame().bottom + outer->MinimumViewDistance());

    // Through the tree's own layout it settles at the new rows.
    root.CalculateLayout(140, 200);
    EXPECT_EQ(group->Frame().Width(), 140);
    EXPECT_EQ(leaves[1]->Frame().top, leaves[0]->Frame().top);
}

TEST(UIAutoGroup, ForeignAutoGroupElementsAreItsOwn)
{
    UIElement root(VERTICAL, "root", 1, 0);
    auto* group = new UIAutoGroup(400);
    root.AddElement(group);
    bool deleted = false;
    // A foreign element that only shares the name the auto group gives its rows. The name is
    // enough: its children are taken over as leaves and the element itself is deleted.
    auto* foreign = new Watched("UIAutoGroup", &deleted);
    UIElement* inner[2] = {Stretchy(60, 20), Stretchy(60, 20)};
    foreign->AddElement(inner[0]);
    foreign->AddElement(inner[1]);
    UIElement* direct = Stretchy(60, 20);
    group->AddElement(foreign);
    group->AddElement(direct);

    root.CalculateLayout(400, 100);
    EXPECT_TRUE(deleted);
    ASSERT_EQ(group->RowCounts().CountItems(), 1);
    // Two inner leaves and the direct one need 3 * 60 + 2 * 5 = 190 and share one row, in their
    // original order.
    EXPECT_EQ(group->RowCounts().ItemAt(0), 3);
    UIElement* row = group->ChildAt(0);
    ASSERT_EQ(row->CountChildren(), 3);
    EXPECT_EQ(row->ChildAt(0), inner[0]);
    EXPECT_EQ(row->ChildAt(1), inner[1]);
    EXPECT_EQ(row->ChildAt(2), direct);
}

TEST(UIAutoGroup, HiddenLeavesStayHiddenAndPlaceholdersPad)
{
    UIElement root(VERTICAL, "root", 1, 0);
    auto* group = new UIAutoGroup(400, kAutoGroupPlaceholders);
    root.AddElement(group);
    group->SetMinimumViewDistance(5);
    std::vector<UIElement*> leaves;
    for (int i = 0; i < 5; i++)
    {
        leaves.push_back(Stretchy(60, 20));
        group->AddElement(leaves.back());
    }
    leaves[1]->Hide();

    // 60 + 5 + 60 + 5 + 60 = 190: rows of 3 and 2, the last padded to 3.
    root.CalculateLayout(200, 100);
    // Compared with the direct parent, so the result speaks of the leaf's own state after its move
    // into a row.
    EXPECT_TRUE(leaves[1]->IsHiddenComparedTo(leaves[1]->Parent()));
    EXPECT_FALSE(leaves[0]->IsHiddenComparedTo(leaves[0]->Parent()));
    UIElement* outer = group->ChildAt(0);
    ASSERT_EQ(outer->CountChildren(), 2);
    UIElement* last = outer->ChildAt(1);
    ASSERT_EQ(last->CountChildren(), 3);
    UIElement* placeholder = last->ChildAt(2);
    // The placeholder carries the group's own name, just like the rows, and copies the size of a
    // leaf so that it fills a column.
    EXPECT_STREQ(placeholder->Name(), "UIAutoGroup");
    float minW, minH;
    placeholder->GetSizeLimits(&minW, nullptr, &minH, nullptr);
    EXPECT_EQ(minW, 60);
    EXPECT_EQ(minH, 20);

    // The placeholder goes at the next rebuild; the leaves come back.
    EXPECT_TRUE(group->CalculateLayoutTopToBottom(400, 100));
    // Five leaves need 320. A placeholder left over would fit as well (385) and make it six.
    ASSERT_EQ(group->ChildAt(0)->CountChildren(), 5);
    EXPECT_TRUE(leaves[1]->IsHiddenComparedTo(group->ChildAt(0)));
}

// ---- Bad sizes ----

TEST(UILayoutContainers, BadSizesGiveDefinedResults)
{
    // Every ordered comparison with NaN is false, so a check such as "does it still fit" takes the
    // same branch for any content.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float widths[] = {nan, 0, 1, -5, 1e9f};
    for (float width : widths)
    {
        SCOPED_TRACE(width);
        // Owns the four groups, while the typed pointers stay usable for the calls that only one
        // kind of group has.
        std::vector<std::unique_ptr<UIElement>> groups;
        auto* row = new UIHorizontalGroupWithVerticalExpansion(width, UIHGWVE_PAIRS);
        auto* tabs = new UITabulatorGroup();
        tabs->AddTabStop(300);
        tabs->AddTabStop(100); // out of order
        auto* selector = new UISelectorGroup();
        auto* automatic = new UIAutoGroup(width);
        groups.emplace_back(row);
        groups.emplace_back(tabs);
        groups.emplace_back(selector);
        groups.emplace_back(automatic);
        for (auto& group : groups)
        {
            for (int i = 0; i < 3; i++)
                group->AddElement(Stretchy(30, 10));
            group->CalculateLayoutBottomToTop();
            group->SetFrame(PRect(0, 0, 50, 50));
            // Repeated because a first pass may rebuild the rows, and the following ones then
            // start from the rebuilt tree.
            for (int round = 0; round < 3; round++)
                group->CalculateLayoutTopToBottom(width, width);
            group->CalculateLayoutBottomToTop();
            group->CalculateLayout(width, width);
        }
        // In the loop above the selector had no active page; this runs the layout again with one.
        selector->SetActiveChild(1);
        selector->CalculateLayout(width, width);
        EXPECT_EQ(selector->ActiveChildIndex(), 1);
        // Whatever the width, every leaf is in exactly one row.
        int placed = 0;
        for (int i = 0; i < automatic->RowCounts().CountItems(); i++)
            placed += automatic->RowCounts().ItemAt(i);
        EXPECT_EQ(placed, 3);
        // No negative column widths from stops out of order.
        EXPECT_GE(tabs->ChildAt(0)->Frame().Width(), 0);
    }
}
