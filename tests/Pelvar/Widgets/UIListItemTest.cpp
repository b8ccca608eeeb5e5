// The list row: construction, the triangle rectangle, the filter test, its
// own state changes, events handed to the list and the user path.
#include "../../RenderingKit/TextTestSupport.h"
#include "WidgetTestSupport.h"

#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "UIList.h"
#include "UIListItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Records what reaches the list's wheel and trackpad handlers.
class WheelList : public UIList
{
public:
    WheelList() : UIList(0) {}
    void MouseWheel(PPoint point, float delta, int modifiers) override
    {
        // The integer modifiers are stored as a float so that one vector compare checks the whole
        // call, argument order included.
        wheels.push_back({point.x, point.y, delta, float(modifiers)});
    }
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override
    {
        pads.push_back({point.x, point.y, dx, dy, float(modifiers)});
    }
    std::vector<std::vector<float>> wheels;
    std::vector<std::vector<float>> pads;
};

// Counts its own destruction through the caller's counter, which must therefore outlive the
// element. That is how a test sees that a row deleted its child.
class Child : public UIElement
{
public:
    explicit Child(int* deaths)
        : UIElement(PRect(0, 0, 5, 5), "child", UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0),
          m_deaths(deaths)
    {
    }
    ~Child() override { ++*m_deaths; }

private:
    int* m_deaths;
};

// Each test starts with the text engine acquired and square test icons installed. TearDown undoes
// both in reverse order, so no later test inherits the provider or the engine reference.
class UIListItemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        SetIconImageProvider(&widgettest::SquareIcon);
    }
    void TearDown() override
    {
        SetIconImageProvider(nullptr);
        PFontEngine::Release();
    }
};

} // namespace

TEST_F(UIListItemTest, ConstructionDefaultsAndTriangle)
{
    UIList list(0);
    // The element goes to the constructor here, not through AddChildElement, and the row does not
    // take it over: the test deletes it itself below while the row is still alive.
    auto* element = new UIElement(PRect(0, 0, 5, 5), "e", UI_FLAGS_NONE, 1, 9, 1, 9, 1, 0);
    UIListItem row(&list, element);
    EXPECT_EQ(row.Frame(), PRect(0, 0, 1, 1));
    EXPECT_STREQ(row.Name(), "li");
    EXPECT_EQ(row.Flags(), UIFlags(UI_REQUIRES_MOUSE_DOWN_EVENTS));
    EXPECT_EQ(row.Element(), element);
    EXPECT_EQ(row.List(), &list);
    EXPECT_EQ(row.ParentItem(), nullptr);
    EXPECT_EQ(row.OutlineLevel(), 0);
    EXPECT_EQ(row.CountChildItems(), 0);
    EXPECT_FALSE(row.IsSelected());
    EXPECT_TRUE(row.IsEnabled());
    EXPECT_TRUE(row.IsExpanded());
    EXPECT_TRUE(row.IsVisible());
    EXPECT_TRUE(row.IsSelectable());
    EXPECT_FALSE(row.IsExpandable());
    EXPECT_FALSE(row.IsPreventDeletion());
    EXPECT_FALSE(row.IsStripe());
    EXPECT_FALSE(row.WasShown());
    EXPECT_EQ(row.SelectionFlags(), 0);
    EXPECT_EQ(row.DragFlags(), 0);
    EXPECT_EQ(row.Kind(), 0);
    EXPECT_EQ(row.ItemUserData(), nullptr);
    EXPECT_EQ(row.UserPath(), nullptr);
    delete element;

    // A square of the standard string height, 2 right of the band, centred
    // on a text line of the system font.
    PFontEngine* engine = PFontEngine::Default();
    const int a = int(engine->GetStandardStringHeight(nullptr));
    PFont* font = engine->GetSystemFont();
    int ascent = 0, descent = 0, gap = 0;
    font->GetHeight(&ascent, &descent, &gap);
    font->Release();
    const int x = ascent - descent;
    // The inner floor rounds 0.4 of the line height, the outer one the centred offset. With ascent
    // 12, descent -4, gap 0 and a square of 10, x is 16, the inner floor gives 6, and (6 + 16 + 1
    // - 10) * 0.5 = 6.5 becomes 6.
    const float b =
        std::floor((std::floor(0.4f * float(x + gap)) + float(x) + 1 - float(a)) * 0.5f);
    PRect triangle;
    row.GetTrianglePosition(&triangle);
    EXPECT_EQ(triangle, PRect(2, b, 2 + float(a), b + float(a)));
    // A null rectangle is accepted; the call only has to return.
    row.GetTrianglePosition(nullptr);

    // The offset replaces the default 2 and is not added to it: the left edge becomes 10, not 12.
    // Top and size stay as they were.
    row.SetTriangleXOffset(10);
    PRect moved;
    row.GetTrianglePosition(&moved);
    EXPECT_EQ(moved, PRect(10, b, 10 + float(a), b + float(a)));
}

// True means the row is hidden. The filter matches as a substring in any case, so "and p" is found
// across the two words of "Grand Piano". A null or empty filter hides nothing, not even a row with
// empty text.
TEST_F(UIListItemTest, FilterTest)
{
    const struct
    {
        const char* text;
        const char* filter;
        bool out;
    } cases[] = {
        {"Grand Piano", "", false},
        {"Grand Piano", nullptr, false},
        {"Grand Piano", "PIANO", false},
        {"Grand Piano", "and p", false},
        {"Grand Piano", "organ", true},
        {"", "a", true},
        {"", "", false},
    };
    UIListItem row(nullptr, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "'" << c.text << "' / '" << (c.filter ? c.filter : "null") << "'");
        row.SetFilterText(PString(c.text));
        EXPECT_EQ(row.IsFilteredOut(c.filter), c.out);
    }
}

TEST_F(UIListItemTest, SelectionEnabledAndExpandedState)
{
    UIListItem row(nullptr, nullptr);
    row.Select();
    EXPECT_TRUE(row.IsSelected());
    row.Deselect();
    EXPECT_FALSE(row.IsSelected());

    // Selection flags -1 and unselectable rows refuse both ways.
    row.SetSelectionFlags(-1);
    row.Select();
    EXPECT_FALSE(row.IsSelected());
    row.SetSelectionFlags(0);
    row.Select();
    // The flags change only after the row is selected, because -1 would have refused the Select as
    // well. The Deselect that follows must leave the row selected.
    row.SetSelectionFlags(-1);
    row.Deselect();
    EXPECT_TRUE(row.IsSelected());
    // Flags return to 0 first, so that the refusals below can come only from MakeSelectable.
    row.SetSelectionFlags(0);
    row.MakeSelectable(false);
    row.Deselect();
    EXPECT_TRUE(row.IsSelected());
    row.MakeSelectable(true);
    row.Deselect();
    row.MakeSelectable(false);
    row.Select();
    EXPECT_FALSE(row.IsSelected());

    row.SetEnabled(false);
    EXPECT_FALSE(row.IsEnabled());
    // The element's own enabled state is a different thing.
    EXPECT_TRUE(static_cast<UIElement&>(row).IsEnabled());

    // Starts at 7, neither of the values the row writes, so the 0 below proves that SetExpanded
    // wrote through the pointer. The row keeps that address, so the integer has to stay alive
    // while the state changes.
    int32_t mirror = 7;
    row.SetExpandedMirror(&mirror);
    row.SetExpanded(false);
    EXPECT_FALSE(row.IsExpanded());
    EXPECT_EQ(mirror, 0);
    row.SetExpanded(true);
    EXPECT_EQ(mirror, 1);
}

// The list ends at 50. A row at 40 to 56 is cut to 40 to 50; one starting exactly at 50 still
// counts as visible, with a part of zero height. At 51 the answer is false, yet the part is still
// written, with its top (51) below its bottom (50).
TEST_F(UIListItemTest, VisibleInListCountsATouchingRow)
{
    UIList list(0);
    list.SetFrame(PRect(0, 0, 100, 50));
    UIListItem row(&list, nullptr);
    const struct
    {
        PRect frame;
        bool visible;
        PRect part;
    } cases[] = {
        {PRect(0, 10, 100, 26), true, PRect(0, 10, 100, 26)},
        {PRect(0, 40, 100, 56), true, PRect(0, 40, 100, 50)},
        {PRect(0, 50, 100, 66), true, PRect(0, 50, 100, 50)},
        {PRect(0, 51, 100, 67), false, PRect(0, 51, 100, 50)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frame.top);
        row.SetFrame(c.frame);
        PRect part;
        EXPECT_EQ(row.IsItemVisibleInList(&part), c.visible);
        EXPECT_EQ(part, c.part);
        EXPECT_EQ(row.IsItemVisibleInList(nullptr), c.visible);
    }
    UIListItem orphan(nullptr, nullptr);
    EXPECT_FALSE(orphan.IsItemVisibleInList(nullptr));
}

TEST_F(UIListItemTest, WheelAndTrackpadGoToTheList)
{
    WheelList list;
    UIListItem row(&list, nullptr);
    row.MouseWheel(PPoint(3, 4), -1.5f, 2);
    row.Trackpad(PPoint(5, 6), 0.5f, -0.25f, 1);
    ASSERT_EQ(list.wheels.size(), 1u);
    EXPECT_EQ(list.wheels[0], (std::vector<float>{3, 4, -1.5f, 2}));
    ASSERT_EQ(list.pads.size(), 1u);
    EXPECT_EQ(list.pads[0], (std::vector<float>{5, 6, 0.5f, -0.25f, 1}));

    // A row without a list drops both events instead of failing.
    UIListItem orphan(nullptr, nullptr);
    orphan.MouseWheel(PPoint(0, 0), 1, 0);
    orphan.Trackpad(PPoint(0, 0), 1, 1, 0);
    EXPECT_EQ(list.wheels.size(), 1u);
}

TEST_F(UIListItemTest, UserPathOwnershipAndTeardown)
{
    // Replacing an owned path frees it (the leak checker holds us to it);
    // handing the same pointer again keeps it alive.
    auto* row = new UIListItem(nullptr, nullptr);
    // Owned paths are heap copies because the row frees them. After the next SetUserPath, first is
    // dangling and must not be read.
    char* first = strdup("/a/first");
    row->SetUserPath(first, true);
    char* second = strdup("/a/second");
    row->SetUserPath(second, true);
    // Freeing the old path without comparing pointers first would leave the row with freed memory,
    // which the string compare below would read.
    row->SetUserPath(second, true);
    EXPECT_STREQ(row->UserPath(), "/a/second");
    char borrowed[] = "/b/borrowed";
    row->SetUserPath(borrowed, false); // frees second
    row->SetUserPath(borrowed, false);
    // Compares addresses, not text: the row keeps the caller's pointer and makes no copy, so a
    // borrowed path must outlive its use.
    EXPECT_EQ(row->UserPath(), borrowed);
    // Going from borrowed to owned must not free the old path, which is an array on the stack.
    row->SetUserPath(strdup("/c/owned"), true);

    // The destructor frees the owned path, clears the mouse-down pointer
    // that names it and deletes the child element.
    int deaths = 0;
    auto* child = new Child(&deaths);
    // Returns the row itself and hands the child over to it; the test never deletes the child.
    EXPECT_EQ(row->AddChildElement(child, PPoint(4, 2)), row);
    EXPECT_EQ(row->ChildElement(), child);
    EXPECT_EQ(row->ChildElementOffset(), PPoint(4, 2));
    EXPECT_EQ(child->Parent(), row);
    UIListItem other(nullptr, nullptr);
    UIListItem_in_mousedown = row;
    delete row;
    EXPECT_EQ(UIListItem_in_mousedown.load(), nullptr);
    EXPECT_EQ(deaths, 1);
    // Another row's destruction leaves the pointer alone.
    UIListItem_in_mousedown = &other;
    {
        // Destroyed at the closing brace, while the pointer names another row. A destructor that
        // cleared it without comparing would fail the next check.
        UIListItem third(nullptr, nullptr);
    }
    EXPECT_EQ(UIListItem_in_mousedown.load(), &other);
    // The pointer is global, so it is reset here and does not carry a local row's address into
    // later tests.
    UIListItem_in_mousedown = nullptr;
}
