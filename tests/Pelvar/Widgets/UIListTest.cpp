// The list view's model: construction, the outline insertion rules, removal,
// emptying and moving the row set, visibility, layout, shown-row reports,
// look-ups, hit tests and the list's own drawing.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "WidgetTestSupport.h"

#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "UIColorManager.h"
#include "UIDataRect.h"
#include "UIList.h"
#include "UIListItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// An element of fixed height shown by element rows; counts its deletion.
class Box : public UIElement
{
public:
    // Passes the height as both the lower and the upper height limit, so layout cannot stretch or
    // shrink the box. The row positions the tests work out by hand depend on that.
    explicit Box(float height, int* deaths = nullptr)
        : UIElement(PRect(0, 0, 10, height), "box", UI_FLAGS_NONE, 1, 64000, height, height, 1, 0),
          m_height(height), m_deaths(deaths)
    {
    }
    ~Box() override
    {
        // The counter is optional. When it is given it must outlive the box, because the
        // destructor writes through the pointer.
        if (m_deaths != nullptr)
            ++*m_deaths;
    }
    void CalculatePreferredSize() override { SetPreferredSize(10, m_height); }

private:
    float m_height;
    // Not owned. A test hands the same counter to its rows and its boxes, so one number shows how
    // many objects of both kinds were deleted.
    int* m_deaths;
};

// A plain row of fixed height named by its filter text; counts its deletion.
class Row : public UIListItem
{
public:
    // With an element the row becomes an element row: the list then takes the element as its child
    // and the row merely refers to it. Without one the row itself is the list's child.
    Row(const char* text, float height = 16, int* deaths = nullptr, UIElement* element = nullptr)
        : UIListItem(nullptr, element), m_height(height), m_deaths(deaths)
    {
        // The filter text doubles as the row's name: Order and Visible print it, and the filter
        // and the predicates match against it.
        SetFilterText(PString(text));
    }
    ~Row() override
    {
        if (m_deaths != nullptr)
            ++*m_deaths;
    }
    void CalculatePreferredSize() override { SetPreferredSize(5, m_height); }

private:
    float m_height;
    int* m_deaths;
};

// Opens the protected state the tests set up or read.
class TestList : public UIList
{
public:
    using UIList::m_filterPredicate;
    using UIList::m_filterText;
    using UIList::m_insertIndex;
    using UIList::m_insertToBottom;
    using UIList::m_layerDataPosition;
    using UIList::m_layerRow;
    using UIList::m_layerRowLeftTop;
    using UIList::m_openLayerId;
    using UIList::m_rubberBand;
    using UIList::m_rubberBandActive;
    using UIList::UIList;
};

// The rectangle fill's blend (mode 1) of an opaque colour over a pixel.
uint32_t Blend(uint32_t d, uint32_t s)
{
    // Alpha is the weight of the source colour, but the divisor below is 256, so even an opaque
    // colour with alpha 255 does not land exactly on its own value.
    const uint32_t a = s >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int dc = int((d >> shift) & 0xFF);
        const int sc = int((s >> shift) & 0xFF);
        // The floor matters when the source channel is darker. Drawing 0xFFFFD800 over 0xFF202020,
        // blue gives -32 * 255 / 256 = -31.875, which floors to -32 and leaves 0, where truncation
        // would leave 1. Green becomes 32 + 183 = 215 and red 32 + 222 = 254, so the result is
        // 0xFFFED700.
        const int v = dc + int(std::floor(double((sc - dc) * int(a)) / 256.0));
        out |= uint32_t(v) << shift;
    }
    const uint32_t da = d >> 24;
    // Alpha moves towards 255 by the source's share. Over an empty pixel a source alpha of 0x60
    // gives 255 * 96 / 256 = 95, or 0x5F; over an opaque pixel it stays 255.
    out |= (da + ((255 - da) * a) / 256) << 24;
    return out;
}

// Joins the filter texts in list order, hidden rows included, so a whole arrangement can be
// compared as one string such as "P A B B1 C Q".
std::string Order(const UIList* list)
{
    std::string out;
    for (int i = 0; i < list->CountItems(); i++)
    {
        if (!out.empty())
            out += ' ';
        out += list->ItemAt(i)->FilterText().String();
    }
    return out;
}

// Like Order, but skips rows whose stored state is hidden. It recomputes nothing, so after writing
// the filter fields directly a test must call UpdateVisibleAttributes before the answer reflects
// them.
std::string Visible(const UIList* list)
{
    std::string out;
    for (int i = 0; i < list->CountItems(); i++)
    {
        if (!list->ItemAt(i)->IsVisible())
            continue;
        if (!out.empty())
            out += ' ';
        out += list->ItemAt(i)->FilterText().String();
    }
    return out;
}

class UIListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test takes its own hold on the text engine before it creates a list, since the
        // list's default offsets come from the system font's height.
        cantivo_test::AcquireTextEngine();
        SetIconImageProvider(&widgettest::SquareIcon);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. Lists that are locals of a test body are already
        // destroyed here, so they never outlive the engine reference.
        SetIconImageProvider(nullptr);
        PFontEngine::Release();
    }

    // P, its children A, B (with child B1) and C, then the top-level Q.
    struct Outline
    {
        Row* p;
        Row* a;
        Row* b;
        Row* b1;
        Row* c;
        Row* q;
    };
    // Appends in reading order, giving the list indices P 0, A 1, B 2, B1 3, C 4, Q 5 and the
    // levels 0, 1, 1, 2, 1, 0. C is added after B1 and must still land behind B's whole subtree.
    // The casts are sound because AddItem returns the row it was given.
    static Outline BuildOutline(UIList& list, int* deaths = nullptr)
    {
        Outline o{};
        o.p = static_cast<Row*>(list.AddItem(new Row("P", 16, deaths)));
        o.a = static_cast<Row*>(list.AddItem(new Row("A", 16, deaths), -1, o.p));
        o.b = static_cast<Row*>(list.AddItem(new Row("B", 16, deaths), -1, o.p));
        o.b1 = static_cast<Row*>(list.AddItem(new Row("B1", 16, deaths), -1, o.b));
        o.c = static_cast<Row*>(list.AddItem(new Row("C", 16, deaths), -1, o.p));
        o.q = static_cast<Row*>(list.AddItem(new Row("Q", 16, deaths)));
        return o;
    }
};

} // namespace

TEST_F(UIListTest, ConstructionSetsFlagsDropCodesAndOffsets)
{
    // Each case pairs list flags with a constructor. 0x8 turns on the extra element flag and the
    // second drop code under either constructor, 0x800 turns on the element flag only through the
    // two-argument constructor, and 0x40 affects the drop code alone.
    const struct
    {
        int flags;
        bool hookConstructor;
        bool mouseMoved;
        bool fileDrops;
    } cases[] = {
        {0, true, false, false},      {0x8, true, true, true},    {0x800, true, true, false},
        {0x800, false, false, false}, {0x40, false, false, true}, {0x8, false, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.flags << " hook " << c.hookConstructor);
        UIList* list = c.hookConstructor ? new UIList(c.flags, nullptr) : new UIList(c.flags);
        EXPECT_EQ(list->Flags(), 0x4000C8u | (c.mouseMoved ? 0x2u : 0u));
        EXPECT_EQ(list->GroupKind(), 5);
        EXPECT_EQ(list->AcceptedDropTypes()[0], 0x55496C69u);
        // The second slot reads zero when file drops are not accepted, while the first code is
        // there in every case.
        EXPECT_EQ(list->AcceptedDropTypes()[1], c.fileDrops ? 0x5F445250u : 0u);
        EXPECT_EQ(list->Frame(), PRect(0, 0, 1, 1));
        EXPECT_EQ(list->DataRectangle(), PRect(0, 0, 64000, 0));
        EXPECT_NE(list->ClosedTriangle(), nullptr);
        EXPECT_NE(list->OpenTriangle(), nullptr);
        delete list;
    }

    // Offsets: the system font's line height, and the spacing per constructor.
    PFont* font = PFontEngine::Default()->GetSystemFont();
    // The expected offset is measured from the font rather than written as a number, so the test
    // holds for whatever system font is in use. The font came with a reference that has to be
    // released.
    int ascent = 0, descent = 0, gap = 0;
    const float height = float(font->GetHeight(&ascent, &descent, &gap));
    font->Release();
    // A fifth of the unit, rounded to the nearest whole number and at least 2. A unit of 16 gives
    // 3.2 and so 3; a unit of 8 gives 1.6, which rounds to 2.
    const float unitSpacing = std::max(2.0f, std::floor(PFontEngine::Unit(1) * 0.2f + 0.5f));
    UIList hooked(0, nullptr);
    UIList plain(0);
    float x = 0, indent = 0, spacing = 0;
    hooked.GetOffsets(&x, &indent, &spacing);
    EXPECT_EQ(x, height);
    EXPECT_EQ(indent, height);
    EXPECT_EQ(spacing, unitSpacing);
    EXPECT_EQ(hooked.MinimumViewDistance(), unitSpacing);
    // Null is accepted for offsets the caller does not want. The one-argument constructor keeps a
    // fixed spacing of 2, whatever the unit is.
    plain.GetOffsets(nullptr, nullptr, &spacing);
    EXPECT_EQ(spacing, 2.0f);

    // Negative arguments keep their value.
    plain.SetOffsets(5, -1, 7);
    plain.GetOffsets(&x, &indent, &spacing);
    EXPECT_EQ(x, 5.0f);
    EXPECT_EQ(indent, height);
    EXPECT_EQ(spacing, 7.0f);
    // The minimum view distance follows the spacing, also after SetOffsets has changed it.
    EXPECT_EQ(plain.MinimumViewDistance(), 7.0f);

    // With UI_LIST_NO_OFFSETS nothing makes them non-zero.
    UIList none(UI_LIST_NO_OFFSETS, nullptr);
    none.SetOffsets(5, 6, 7);
    none.GetOffsets(&x, &indent, &spacing);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(indent, 0.0f);
    EXPECT_EQ(spacing, 0.0f);

    // Replacing the list flags leaves the element flags alone.
    plain.SetListFlags(UI_LIST_REORDER_BY_DRAG);
    EXPECT_EQ(plain.ListFlags(), UI_LIST_REORDER_BY_DRAG);
    EXPECT_EQ(plain.Flags(), 0x4000C8u);
}

TEST_F(UIListTest, OutlineInsertionRules)
{
    // With a parent, the index counts that parent's direct children; without one it is a position
    // in the flat list. So index 2 under P selects C and puts X before it, while index 2 with no
    // parent puts X at list position 2, between A and B, at level 0.
    const struct
    {
        const char* parent; // "" none, "X" a row not in the list
        int index;
        const char* order;
        int level;
    } cases[] = {
        // Child 0 (A) has no children: before it.
        {"P", 0, "P X A B B1 C Q", 1},
        // Child 1 (B) has children: after them.
        {"P", 1, "P A B B1 X C Q", 1},
        {"P", 2, "P A B B1 X C Q", 1},
        // Fewer children than the index: the last child counts.
        {"P", 9, "P A B B1 X C Q", 1},
        // Appending: after the last child and its descendants.
        {"P", -1, "P A B B1 C X Q", 1},
        {"B", 0, "P A B X B1 C Q", 2},
        // No child yet: directly after the parent, for any index.
        {"A", -1, "P A X B B1 C Q", 2},
        {"A", 3, "P A X B B1 C Q", 2},
        // The last row as the chosen child: the end.
        {"Q", -1, "P A B B1 C Q X", 1},
        {"X", 0, "P A B B1 C Q X", 1},
        {"", 2, "P A X B B1 C Q", 0},
        {"", 6, "P A B B1 C Q X", 0},
        {"", -1, "P A B B1 C Q X", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.parent << " " << c.index);
        UIList list(0);
        Outline o = BuildOutline(list);
        Row outsider("X");
        Row* parent = nullptr;
        for (Row* r : {o.p, o.a, o.b, o.b1, o.c, o.q})
        {
            // The empty name matches no row and leaves the parent null, which asks for a top-level
            // row.
            if (r->FilterText() == c.parent)
                parent = r;
        }
        // The outsider carries the same text as the row about to be added, but it is never in the
        // list. The new row still gets it as parent and level 1, and goes to the end because there
        // is no place to derive from the parent.
        if (std::string(c.parent) == "X")
            parent = &outsider;
        // Taken before the insertion, so the check below can tell that the parent counts exactly
        // one more child, even when that parent is the outsider.
        const int before = parent != nullptr ? parent->CountChildItems() : 0;
        auto* x = new Row("X");
        ASSERT_EQ(list.AddItem(x, c.index, parent), x);
        EXPECT_EQ(Order(&list), c.order);
        EXPECT_EQ(x->OutlineLevel(), c.level);
        EXPECT_EQ(x->ParentItem(), parent);
        EXPECT_EQ(x->List(), &list);
        if (parent != nullptr)
        {
            EXPECT_EQ(parent->CountChildItems(), before + 1);
        }
        EXPECT_EQ(x->Parent(), &list);
        // The outsider is declared after the list and so is destroyed first. The row must go
        // before that, or it would be left pointing at a dead parent. Passing false still deletes
        // the row; it only spares its children.
        if (parent == &outsider)
            list.RemoveItem(x, false); // the outsider dies before the list
    }

    // The outline counts of the fixture itself, and a row added twice.
    UIList list(0);
    Outline o = BuildOutline(list);
    EXPECT_EQ(o.p->CountChildItems(), 3);
    EXPECT_EQ(o.b->CountChildItems(), 1);
    EXPECT_EQ(o.b1->OutlineLevel(), 2);
    // Adding a row that is already in the list is refused with null and leaves the count at 6.
    EXPECT_EQ(list.AddItem(o.a), nullptr);
    EXPECT_EQ(list.CountItems(), 6);
    // With a parent given, the result is the position among its direct children: A 0, B 1, C 2. B1
    // is a grandchild of P, so it gives -1.
    EXPECT_EQ(list.IndexOf(o.c, o.p), 2);
    EXPECT_EQ(list.IndexOf(o.b1, o.p), -1);
    EXPECT_EQ(list.FirstChild(o.p, false), o.a);
    EXPECT_EQ(list.FirstChild(o.b, true), o.b1);
    // From A at 1 the next row of the same level is B at 2. From B1 at 3 there is no earlier row
    // of level 2, and the search ends at its parent B. From Q, the last row, the index comes back
    // unchanged.
    EXPECT_EQ(list.LocatePreviousNextIndexForSameOutlineLevel(1, 1), 2);
    EXPECT_EQ(list.LocatePreviousNextIndexForSameOutlineLevel(3, -1), 2);
    EXPECT_EQ(list.LocatePreviousNextIndexForSameOutlineLevel(5, 1), 5);
}

TEST_F(UIListTest, RemovalWithAndWithoutChildren)
{
    int deaths = 0;
    TestList list(0);
    Outline o = BuildOutline(list, &deaths);

    list.RemoveItem(o.b, true);
    // B and its child B1 both died, which the shared counter shows as 2.
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(Order(&list), "P A C Q");
    EXPECT_EQ(o.p->CountChildItems(), 2);
    // Plain rows are child elements of the list, so the element count has to drop together with
    // the row count.
    EXPECT_EQ(list.CountChildren(), 4);

    // Without children: they keep their level, lose the parent, and from
    // then on only the filter decides whether they show.
    list.m_layerRow = o.p;
    // Collapsing P first leaves A and C hidden when it goes, which lets the checks below separate
    // the stored visibility from a recomputed one.
    o.p->SetExpanded(false);
    list.UpdateVisibleAttributes();
    EXPECT_EQ(Visible(&list), "P Q");
    list.RemoveItem(o.p, false);
    EXPECT_EQ(deaths, 3);
    // The list drops its reference to the row that owned the open layer, since the row has just
    // been deleted and the pointer would dangle.
    EXPECT_EQ(list.m_layerRow, nullptr);
    EXPECT_EQ(Order(&list), "A C Q");
    EXPECT_EQ(o.a->OutlineLevel(), 1);
    EXPECT_EQ(o.a->ParentItem(), nullptr);
    // Removal alone does not bring the orphans back: A and C stay hidden until
    // UpdateVisibleAttributes runs.
    EXPECT_EQ(Visible(&list), "Q");
    list.UpdateVisibleAttributes();
    EXPECT_EQ(Visible(&list), "A C Q");
    list.m_filterText = "c";
    list.UpdateVisibleAttributes();
    EXPECT_EQ(Visible(&list), "C");

    // A row of another list is left alone.
    Row foreign("F", 16, &deaths);
    // This row lives on the stack, so deleting it here would destroy it twice. The unchanged count
    // proves that the list does not touch rows it does not hold.
    list.RemoveItem(&foreign, true);
    EXPECT_EQ(deaths, 3);

    // An element row goes with its element; the element form removes the
    // first row that shows it.
    int boxDeaths = 0;
    auto* box = new Box(10, &boxDeaths);
    UIListItem* wrapper = list.AddItem(box);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->Element(), box);
    EXPECT_EQ(box->Parent(), &list);
    // The box is the list's child, not its wrapper row. Code that walks the list's child elements
    // meets the box, and code that walks the rows meets the wrapper.
    EXPECT_EQ(wrapper->Parent(), nullptr);
    list.RemoveItem(box);
    EXPECT_EQ(boxDeaths, 1);
    EXPECT_EQ(list.CountItems(), 3);
    EXPECT_EQ(list.CountChildren(), 3);
}

TEST_F(UIListTest, MakeEmptyKeepsRowsMarkedPreventDeletion)
{
    int deaths = 0;
    UIList list(0);
    list.AddItem(new Row("R1", 16, &deaths));
    auto* kept = static_cast<Row*>(list.AddItem(new Row("R2", 16, &deaths)));
    // The mark makes MakeEmpty let go of the row instead of deleting it. For an element row the
    // mark covers the element too, as keptBox shows below.
    kept->MakePreventDeletion(true);
    auto* keptBox = new Box(10, &deaths);
    auto* keptElementRow = new Row("E1", 16, &deaths, keptBox);
    keptElementRow->MakePreventDeletion(true);
    list.AddItem(keptElementRow);
    list.AddItem(new Row("E2", 16, &deaths, new Box(10, &deaths)));
    list.AddItem(new Box(10, &deaths)); // a wrapper row made by the list

    list.MakeEmpty();
    // R1, E2 and its box, and the last box (its wrapper is not counted).
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(list.CountItems(), 0);
    EXPECT_EQ(list.CountChildren(), 0);
    EXPECT_EQ(kept->Parent(), nullptr);
    EXPECT_EQ(keptBox->Parent(), nullptr);
    // The row still refers to its box after both have left the list, which is what allows the pair
    // to be added elsewhere as one row.
    EXPECT_EQ(keptElementRow->Element(), keptBox);

    // The survivors can join a list again.
    UIList other(0);
    other.AddItem(kept);
    other.AddItem(keptElementRow);
    EXPECT_EQ(keptBox->Parent(), &other);
    EXPECT_EQ(kept->Parent(), &other);
}

// With detach the rows' elements leave the list as well and the list deletes what is left. Without
// it the elements stay children of the old list, and just the row pointers are handed out.
TEST_F(UIListTest, MoveAllItemsIntoListKeepsWhatMovedRowsShow)
{
    for (bool detach : {true, false})
    {
        SCOPED_TRACE(detach);
        int deaths = 0;
        auto* list = new UIList(0);
        Row* plain = static_cast<Row*>(list->AddItem(new Row("R", 16, &deaths)));
        auto* box = new Box(10, &deaths);
        UIListItem* wrapper = list->AddItem(box);
        // This box has no row, so it does not appear among the moved rows and shows what happens
        // to other children: it is deleted when detaching and kept otherwise.
        list->AddElement(new Box(5, &deaths)); // not a row

        TList<UIListItem*> out;
        list->MoveAllItemsIntoList(out, detach);
        ASSERT_EQ(out.CountItems(), 2);
        EXPECT_EQ(out.ItemAt(0), plain);
        EXPECT_EQ(out.ItemAt(1), wrapper);
        EXPECT_EQ(list->CountItems(), 0);
        if (detach)
        {
            // Only the element that was no row's went.
            EXPECT_EQ(deaths, 1);
            EXPECT_EQ(list->CountChildren(), 0);
            EXPECT_EQ(plain->Parent(), nullptr);
            EXPECT_EQ(box->Parent(), nullptr);
            EXPECT_EQ(wrapper->Element(), box);
            // The moved rows are whole: another list takes them.
            UIList other(0);
            other.AddItem(plain);
            other.AddItem(wrapper);
            EXPECT_EQ(box->Parent(), &other);
            EXPECT_EQ(other.CountChildren(), 2);
            delete list;
        }
        else
        {
            EXPECT_EQ(deaths, 0);
            EXPECT_EQ(list->CountChildren(), 3);
            EXPECT_EQ(plain->Parent(), list);
            // The plain row is still a child of the list and dies with it, so its pointer in the
            // output list must not be used after this. The wrapper was never a child element and
            // has to be deleted by hand.
            delete list; // deletes the elements; the wrapper is ours now
            delete wrapper;
        }
        // Both ways end with the plain row and the two boxes deleted once each. A higher number
        // would mean a double deletion, a lower one a leak.
        EXPECT_EQ(deaths, 3);
    }
}

TEST_F(UIListTest, ImportAllItemsFromListTakesOverRows)
{
    int deaths = 0;
    UIList other(0);
    Row* p = static_cast<Row*>(other.AddItem(new Row("P", 16, &deaths)));
    Row* a = static_cast<Row*>(other.AddItem(new Row("A", 16, &deaths), -1, p));
    auto* box = new Box(10, &deaths);
    UIListItem* wrapper = other.AddItem(box);
    // Gives the wrapper a text, so that Order can name it and the filter below has a row to match.
    wrapper->SetFilterText(PString("E"));
    p->SetExpanded(false);
    auto* stranger = new Box(5, &deaths); // not a row: stays with the other list
    other.AddElement(stranger);

    TestList list(0);
    list.AddItem(new Row("Old", 16, &deaths));
    list.m_filterText = "e";
    list.ImportAllItemsFromList(&other);
    EXPECT_EQ(deaths, 1); // the old row
    // The order, the outline and the collapsed state of P travel with the rows; the row that was
    // in the receiving list before is deleted.
    EXPECT_EQ(Order(&list), "P A E");
    EXPECT_EQ(other.CountItems(), 0);
    EXPECT_EQ(other.CountChildren(), 1);
    EXPECT_EQ(stranger->Parent(), &other);
    EXPECT_EQ(list.CountChildren(), 3);
    EXPECT_EQ(p->Parent(), &list);
    EXPECT_EQ(box->Parent(), &list);
    for (int i = 0; i < list.CountItems(); i++)
        EXPECT_EQ(list.ItemAt(i)->List(), &list);
    // This list's filter decides; the collapsed parent hides A.
    EXPECT_EQ(Visible(&list), "E");
    list.m_filterText = "";
    list.UpdateVisibleAttributes();
    EXPECT_EQ(Visible(&list), "P E");
    EXPECT_EQ(a->OutlineLevel(), 1);
}

TEST_F(UIListTest, VisibilityFromExpansionFilterAndPredicate)
{
    TestList list(0);
    Row* p = static_cast<Row*>(list.AddItem(new Row("P")));
    Row* a = static_cast<Row*>(list.AddItem(new Row("Apple"), -1, p));
    list.AddItem(new Row("Apple1"), -1, a);
    list.AddItem(new Row("Berry"), -1, p);
    list.AddItem(new Row("Quince"));

    // A row shows when its ancestors are expanded, the predicate does not reject it, and it or a
    // row below it matches the filter. In the case "u" with the predicate, only Quince contains
    // the letter, the predicate hides it, and nothing is left.
    const struct
    {
        bool pExpanded;
        bool aExpanded;
        const char* filter;
        bool predicate; // hides rows whose text starts with 'Q'
        const char* visible;
    } cases[] = {
        {true, true, "", false, "P Apple Apple1 Berry Quince"},
        {false, true, "", false, "P Quince"},
        {true, false, "", false, "P Apple Berry Quince"},
        // A matching child keeps its ancestors shown, in another letter case.
        {true, true, "APPLE1", false, "P Apple Apple1"},
        {true, true, "err", false, "P Berry"},
        // Collapse wins over a match.
        {true, false, "apple1", false, ""},
        {true, true, "", true, "P Apple Apple1 Berry"},
        {true, true, "u", true, ""},
        {true, true, "zz", false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.pExpanded << c.aExpanded << " '" << c.filter << "' " << c.predicate);
        // The cases share one list, so each one sets both expansion states, the filter and the
        // predicate anew; otherwise a value from the case before would leak in.
        p->SetExpanded(c.pExpanded);
        a->SetExpanded(c.aExpanded);
        list.m_filterText = c.filter;
        list.m_filterPredicate = nullptr;
        // The predicate answers true for rows to hide, not for rows to keep.
        if (c.predicate)
            list.m_filterPredicate = [](UIListItem* row)
            { return row->FilterText().String()[0] == 'Q'; };
        list.UpdateVisibleAttributes();
        EXPECT_EQ(Visible(&list), c.visible);
    }

    // Rows added later are tested as they come in.
    p->SetExpanded(false);
    list.m_filterText = "";
    list.m_filterPredicate = nullptr;
    Row* late = static_cast<Row*>(list.AddItem(new Row("Late"), -1, p));
    // No UpdateVisibleAttributes call comes before this check: AddItem itself applied the
    // collapsed parent to the new row.
    EXPECT_FALSE(late->IsVisible());
}

TEST_F(UIListTest, StripesCountOnlyVisibleRows)
{
    for (int flags : {int(UI_LIST_STRIPES), 0})
    {
        SCOPED_TRACE(flags);
        TestList list(flags);
        for (const char* name : {"R0", "R1", "H", "R3", "R4"})
            list.AddItem(new Row(name));
        list.m_filterPredicate = [](UIListItem* row) { return row->FilterText() == "H"; };
        list.UpdateVisibleAttributes();
        list.RecalculateList(true);
        const bool on = flags != 0;
        // Visible rows are numbered R0 0, R1 1, R3 2, R4 3, and the odd ones get the stripe. If
        // the hidden H were counted, R3 would be number 3 and striped, and R4 would not be.
        EXPECT_FALSE(list.ItemAt(0)->IsStripe());
        EXPECT_EQ(list.ItemAt(1)->IsStripe(), on);
        EXPECT_FALSE(list.ItemAt(2)->IsStripe());
        EXPECT_FALSE(list.ItemAt(3)->IsStripe());
        EXPECT_EQ(list.ItemAt(4)->IsStripe(), on);
    }
}

TEST_F(UIListTest, RecalculateListPlacesVisibleRows)
{
    windowtest::HeadlessWindow w(200, 100);
    auto* root =
        new UIElement(PRect(0, 0, 200, 100), "root", UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0);
    auto* list = new TestList(0);
    root->AddElement(list);
    w.window->SetRootElement(root, false, true, false);
    list->SetFrame(PRect(10, 20, 110, 80));
    // The x offset is 4, each level indents by 6, and rows are 2 apart. The expected frames below
    // follow from these numbers.
    list->SetOffsets(4, 6, 2);

    Row* p = static_cast<Row*>(list->AddItem(new Row("P")));
    auto* box = new Box(10);
    UIListItem* e = list->AddItem(box, -1, p);
    e->SetFilterText(PString("E"));
    Row* q = static_cast<Row*>(list->AddItem(new Row("Q")));
    Row* h = static_cast<Row*>(list->AddItem(new Row("H")));
    list->m_filterPredicate = [](UIListItem* row) { return row->FilterText() == "H"; };
    list->UpdateVisibleAttributes();
    list->RecalculateList(false);

    // Plain rows span the list; element rows are indented by level.
    EXPECT_EQ(p->Frame(), PRect(10, 20, 110, 36));
    // The left edge is the list's 10 plus the offset 4 plus one level of 6, so 20. The top is P's
    // bottom 36 plus the spacing 2. Plain rows take no such indent and start at the list's own
    // left edge.
    EXPECT_EQ(box->Frame(), PRect(20, 38, 110, 48));
    EXPECT_EQ(q->Frame(), PRect(10, 50, 110, 66));
    // A row hidden by the list stands one above the list's own counter. Comparing with the list
    // instead of with zero keeps the check right if the list itself is hidden by something above
    // it.
    EXPECT_EQ(h->HiddenCounter(), list->HiddenCounter() + 1);
    EXPECT_EQ(p->HiddenCounter(), list->HiddenCounter());
    // The height is 16 + 2 + 10 + 2 + 16 = 46: the hidden row takes no space, and no gap follows
    // the last visible row.
    EXPECT_EQ(list->DataRectangle(), PRect(0, 0, 100, 46));
    EXPECT_EQ(list->GetItemExtents(), PRect(10, 20, 110, 66));

    // Scrolling moves the rows; a position past the end is clamped.
    for (int i = 0; i < 4; i++)
        list->AddItem(new Row("S"));
    list->m_filterPredicate = nullptr;
    list->UpdateVisibleAttributes();
    list->RecalculateList(false);
    // 7 plain rows of 18 and the element row of 12, less the last gap.
    EXPECT_EQ(list->DataRectangle().Height(), 7 * 18 + 12 - 2.0f);
    list->SetDataPosition(PPoint(0, 10), true);
    EXPECT_EQ(p->Frame().top, 10.0f);
    list->SetDataPosition(PPoint(0, 1000), true);
    // The furthest position is the data height less the list's height, 136 - 60 = 76, so the 1000
    // asked for ends there.
    EXPECT_EQ(list->DataPosition().y, 136.0f - 60.0f);
    EXPECT_EQ(p->Frame().top, 20.0f - 76.0f);
    // Row tops now: -56, -38, -26, -8, 10, 28, 46, 64.
    EXPECT_EQ(list->LocateTopItemIndex(), 5);
    // Row 7 runs from 64 to 80 and ends exactly on the list's bottom edge, which still counts as
    // visible.
    EXPECT_TRUE(list->IsItemVisible(7));
    EXPECT_FALSE(list->IsItemVisible(0));

    // Removing rows while scrolled to the end shrinks the data: the list
    // places the rows again at the clamped position.
    while (list->CountItems() > 3)
        list->RemoveItem(list->ItemAt(list->CountItems() - 1), false);
    // Only P, the box and Q remain, 46 high in a list of 60, so there is nothing left to scroll
    // and the position falls back to 0. No explicit layout call is needed after RemoveItem.
    EXPECT_EQ(list->DataPosition().y, 0.0f);
    EXPECT_EQ(p->Frame().top, 20.0f);
    EXPECT_EQ(q->Frame().top, 50.0f);

    // While updates are off only a forced pass lays the list out.
    list->EnableUpdates(false);
    list->AddItem(new Row("Z"));
    // The new row is in the list but has no place yet. Turning updates on again does the layout
    // that was put off and adds 2 + 16 to the height.
    EXPECT_EQ(list->DataRectangle().Height(), 46.0f);
    list->EnableUpdates(true);
    EXPECT_EQ(list->DataRectangle().Height(), 64.0f);
    EXPECT_EQ(list->ItemAt(3)->Frame(), PRect(10, 68, 110, 84));

    // The horizontal position is reported when it changes; the data
    // rectangle then clamps it and the rows are placed again.
    std::vector<float> offsets;
    list->onHorizontalScroll = [&](float x) { offsets.push_back(x); };
    list->SetDataPosition(PPoint(5, 0), false);
    // The reported value is the negated position, so 5 arrives as -5. The data is just as wide as
    // the list, which is why the position itself is clamped back to 0.
    EXPECT_EQ(offsets, std::vector<float>{-5});
    EXPECT_EQ(list->DataPosition().x, 0.0f);
    EXPECT_EQ(p->Frame().left, 10.0f);
    list->RecalculateList(false);
    list->RecalculateList(false);
    // The return to 0 is reported by the first of the two passes. The second pass finds the
    // position unchanged and reports nothing.
    EXPECT_EQ(offsets, (std::vector<float>{-5, 0}));
}

TEST_F(UIListTest, OnRowShownReportsEachRowOnce)
{
    for (int flags : {int(UI_LIST_NOTIFY_SHOWN_ROWS), 0})
    {
        SCOPED_TRACE(flags);
        UIList list(flags);
        list.SetFrame(PRect(0, 0, 100, 60));
        list.SetOffsets(0, 0, 2);
        std::vector<int> shown;
        list.onRowShown = [&](UIList* l, int index)
        {
            EXPECT_EQ(l, &list);
            shown.push_back(index);
        };
        for (int i = 0; i < 6; i++)
            list.AddItem(new Row("R"));
        list.RecalculateList(true);
        // Rows start at 0, 18, 36, 54 (inside the 60 high list), 72 and 90.
        if (flags == 0)
        {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        // Row 3 starts at 54, inside the height of 60, and counts as shown although its lower part
        // is cut off.
        EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3}));
        // The data is 6 * 18 - 2 = 106 high, so 46 is the furthest position; it moves rows 4 and 5
        // to 26 and 44. Going back to the top and down again must add no second report for a row
        // already shown.
        list.SetDataPosition(PPoint(0, 46), true);
        list.SetDataPosition(PPoint(0, 0), true);
        list.SetDataPosition(PPoint(0, 46), true);
        EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        EXPECT_TRUE(list.ItemAt(5)->WasShown());
    }
}

TEST_F(UIListTest, LookUpsOnAnEmptyList)
{
    UIList list(0);
    list.SetFrame(PRect(0, 0, 100, 60));
    list.RecalculateList(true);
    Row stranger("S");
    // Starts at a value the call would not produce, so the check further down proves that the
    // fraction is reset even when no row is found.
    float fraction = 5;
    EXPECT_EQ(list.GetItemExtents(), PRect(0, 0, -1, -1));
    EXPECT_EQ(list.ItemAt(0), nullptr);
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    EXPECT_EQ(list.IndexOf(&stranger), -1);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    EXPECT_EQ(list.IndexOf(&stranger, nullptr), -1);
    EXPECT_EQ(list.IndexOfUserData(nullptr), -1);
    EXPECT_EQ(list.VisibleItemAt(0), nullptr);
    EXPECT_EQ(list.ConvertVisibleIndexToListIndex(0), -1);
    EXPECT_EQ(list.FirstChild(&stranger, false), nullptr);
    EXPECT_EQ(list.FirstChild(&stranger, true), nullptr);
    EXPECT_EQ(list.IndexOf(PPoint(5, 5), UIList::kAnyParent), -1);
    EXPECT_EQ(list.IndexOf(PPoint(5, 5), nullptr), -1);
    EXPECT_EQ(list.IndexForY(5), -1);
    EXPECT_FALSE(list.IsItemVisible(0));
    // On an empty list the top look-up gives 0 while the bottom one gives -1. A caller must
    // therefore not take the top index as proof that a row exists.
    EXPECT_EQ(list.LocateTopItemIndex(), 0);
    EXPECT_EQ(list.LocateBottomItemIndex(), -1);
    EXPECT_EQ(list.LocateCenterItem(&fraction), -1);
    EXPECT_EQ(fraction, 0.0f);
    EXPECT_EQ(list.LocatePreviousNextIndexForSameOutlineLevel(0, 1), 0);
    list.RemoveItem(&stranger, true);
    list.MakeEmpty();
    EXPECT_EQ(list.CountItems(), 0);
}

TEST_F(UIListTest, HitTestsAndLocators)
{
    TestList list(0);
    list.SetFrame(PRect(0, 0, 100, 40));
    list.SetOffsets(0, 0, 4);
    Row* p = static_cast<Row*>(list.AddItem(new Row("P", 10)));
    list.AddItem(new Row("A", 10), -1, p);
    Row* q = static_cast<Row*>(list.AddItem(new Row("Q", 10)));
    list.AddItem(new Row("R", 10));
    q->SetItemUserData(&list);
    list.RecalculateList(true);
    // Rows: P 0-10, A 14-24, Q 28-38, R 42-52 (partly below the list).

    EXPECT_EQ(list.IndexOf(PPoint(50, 15), UIList::kAnyParent), 1);
    EXPECT_EQ(list.IndexOf(PPoint(50, 12), UIList::kAnyParent), -1); // in a gap
    EXPECT_EQ(list.IndexOf(PPoint(150, 5), UIList::kAnyParent), -1); // outside
    // Top-level rows only: A is skipped, the nearest top-level row wins.
    EXPECT_EQ(list.IndexOf(PPoint(50, 15), nullptr), 0);
    EXPECT_EQ(list.IndexOf(PPoint(50, 22), nullptr), 2);
    EXPECT_EQ(list.IndexOf(PPoint(50, 16), p), 1);
    EXPECT_EQ(list.IndexForY(12), 0); // the gap belongs to the row above
    EXPECT_EQ(list.IndexForY(14), 1);
    // The last row R ends at 52 and its gap of 4 still belongs to it, so 56 is the first position
    // that belongs to no row.
    EXPECT_EQ(list.IndexForY(56), -1);
    EXPECT_EQ(list.IndexOfUserData(&list), 2);
    EXPECT_EQ(list.LocateBottomItemIndex(), 2);
    float fraction = 0;
    EXPECT_EQ(list.LocateCenterItem(&fraction), 1);
    // The middle of the list is y 20. It falls in A, which starts at 14 and is 10 high, so the
    // fraction is (20 - 14) / 10 = 0.6.
    EXPECT_FLOAT_EQ(fraction, 0.6f);

    // Hidden rows count for nothing in the visible look-ups.
    p->SetExpanded(false);
    list.UpdateVisibleAttributes();
    list.RecalculateList(true);
    EXPECT_EQ(list.VisibleItemAt(1), q);
    EXPECT_EQ(list.ConvertVisibleIndexToListIndex(2), 3);
    EXPECT_EQ(list.ConvertVisibleIndexToListIndex(3), -1);
    // With A hidden, Q has moved up to 14-24, so the same point now hits list index 2. The result
    // is an index into the whole list, hidden rows included.
    EXPECT_EQ(list.IndexOf(PPoint(50, 15), UIList::kAnyParent), 2);
}

TEST_F(UIListTest, DestructorDeletesElementRows)
{
    int deaths = 0;
    auto* list = new UIList(0);
    list->AddItem(new Row("E", 16, &deaths, new Box(10, &deaths)));
    list->AddItem(new Box(10, &deaths)); // its wrapper is the list's own
    list->AddItem(new Row("R", 16, &deaths));
    delete list;
    // The row E and its box, the second box, and the row R make 4. The second box's wrapper is a
    // plain list item without a counter.
    EXPECT_EQ(deaths, 4);
}

TEST_F(UIListTest, RenderFillsBackgroundAndInsertLine)
{
    UIColorManager* manager = UIColorManager::Default();
    // Row 1 runs from 18 to 34 with gaps of 2. Below it the line starts at its bottom, 34; above
    // it the line starts one gap higher than its top, at 16. A light background switches the line
    // to black so that it stands out.
    const struct
    {
        uint32_t background;
        bool bottom;
        float lineTop;
        uint32_t line;
    } cases[] = {
        {0xFF202020, true, 34, 0xFFFFD800},
        {0xFFF0F0F0, true, 34, 0xFF000000},
        {0xFF202020, false, 16, 0xFFFFD800},
    };
    // The colour manager is shared by the whole process, so the colour is put back at the end. The
    // checks in between are EXPECTs, which do not leave the test early and skip that step.
    const uint32_t saved = manager->GetRGBColor(0xF60000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.background << " " << c.bottom);
        manager->SetRGBColor(0xF60000, c.background);
        TestList list(0);
        list.SetFrame(PRect(0, 0, 100, 60));
        list.SetOffsets(0, 0, 2);
        for (int i = 0; i < 3; i++)
            list.AddItem(new Row("R"));
        list.RecalculateList(true);
        list.m_insertIndex = 1;
        list.m_insertToBottom = c.bottom;
        PBufferWindow bitmap(PRect(0, 0, 100, 60), 4);
        bitmap.clip = PRect(0, 0, 100, 60);
        list.Render(&bitmap);
        EXPECT_EQ(bitmap.GetPixel(PPoint(50, 5)), c.background);
        const uint32_t line = Blend(c.background, c.line);
        // The line is two pixels high and reaches the right edge: both of its pixel rows are
        // sampled, the second at x 99, and the pixels just above and below must still be
        // background.
        EXPECT_EQ(bitmap.GetPixel(PPoint(50, c.lineTop)), line);
        EXPECT_EQ(bitmap.GetPixel(PPoint(99, c.lineTop + 1)), line);
        EXPECT_EQ(bitmap.GetPixel(PPoint(50, c.lineTop + 2)), c.background);
        EXPECT_EQ(bitmap.GetPixel(PPoint(50, c.lineTop - 1)), c.background);
    }
    manager->SetRGBColor(0xF60000, saved);
}

namespace
{
// The hook is a plain function pointer and cannot capture a local, so the closed ids are collected
// in a global, which the test has to clear before it starts.
std::vector<layer_id> g_closed;
void RecordClose(UIList*, layer_id id)
{
    g_closed.push_back(id);
}
} // namespace

TEST_F(UIListTest, OpenLayerClosesOnEventsAndWhenItsRowGoes)
{
    g_closed.clear();
    TestList list(0);
    list.SetLayerHookFunctions(nullptr, &RecordClose);
    list.m_openLayerId = 7;
    list.EventOccured(kUIEventShow);
    EXPECT_TRUE(g_closed.empty());
    list.EventOccured(kUIEventHide);
    EXPECT_EQ(g_closed, std::vector<layer_id>{7});
    // The id is reset as the layer closes, so a second hide event does not report the same layer
    // again.
    EXPECT_EQ(list.m_openLayerId, 0);
    list.EventOccured(kUIEventHide); // nothing open any more
    EXPECT_EQ(g_closed.size(), 1u);

    // In a window layer, the next Render closes a layer whose row was removed.
    windowtest::HeadlessWindow w(200, 100);
    w.window->SetRootElement(
        new UIElement(PRect(0, 0, 200, 100), "root", UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0),
        false, true, false);
    auto* layerRoot =
        new UIElement(PRect(0, 0, 100, 60), "layer", UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0);
    auto* inLayer = new TestList(0);
    layerRoot->AddElement(inLayer);
    ASSERT_NE(w.window->AddLayer(layerRoot, PPoint(0, 0), 1.0f, 0, 0, false, 0, 0), 0);
    inLayer->SetFrame(PRect(0, 0, 100, 60));
    inLayer->SetLayerHookFunctions(nullptr, &RecordClose);
    Row* row = static_cast<Row*>(inLayer->AddItem(new Row("R")));
    inLayer->m_openLayerId = 9;
    inLayer->m_layerRow = row;
    PBufferWindow bitmap(PRect(0, 0, 100, 60), 4);
    bitmap.clip = PRect(0, 0, 100, 60);
    ASSERT_TRUE(w.window->LockViewHierarchy());
    // Records where the row and the scroll position were when the layer opened. Render compares
    // against these, and with matching values it leaves the layer open.
    inLayer->m_layerRowLeftTop = row->Frame().LeftTop();
    inLayer->m_layerDataPosition = inLayer->DataPosition();
    inLayer->Render(&bitmap);
    EXPECT_EQ(g_closed.size(), 1u); // still where it was
    // Removing the row clears the list's reference to it but does not call the hook at once. The
    // Render that follows notices the loss and closes layer 9.
    inLayer->RemoveItem(row, false);
    inLayer->Render(&bitmap);
    EXPECT_EQ(g_closed, (std::vector<layer_id>{7, 9}));
    w.window->UnlockViewHierarchy();
}

TEST_F(UIListTest, PreferredSizeAndSorting)
{
    const struct
    {
        int flags;
        float width;
        float height;
    } cases[] = {
        {0, 1, 1},
        {UI_LIST_WIDTH_FROM_FIRST_ROW, 10, 1},
        {UI_LIST_WIDTH_FROM_FIRST_ROW | UI_LIST_HEIGHT_FROM_FIRST_ROW, 10, 12},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        UIList list(c.flags);
        list.AddItem(new Box(12));
        list.AddItem(new Box(30));
        list.CalculateLayoutBottomToTop();
        float w = 0, h = 0;
        list.GetPreferredSize(&w, &h);
        EXPECT_EQ(w, c.width);
        // Only the first box counts, so the height is 12 and not 30. A dimension whose flag is not
        // set stays at 1, whatever the rows prefer.
        EXPECT_EQ(h, c.height);
    }

    UIList list(0);
    for (const char* name : {"pear", "apple", "fig"})
        list.AddItem(new Row(name));
    list.SortItems(
        [](const void* a, const void* b)
        {
            // The comparison receives pointers to the list's slots, and the slots hold row
            // pointers, so each argument must be dereferenced once before it is a row.
            const auto* x = *static_cast<UIListItem* const*>(a);
            const auto* y = *static_cast<UIListItem* const*>(b);
            return std::strcmp(x->FilterText().String(), y->FilterText().String());
        });
    EXPECT_EQ(Order(&list), "apple fig pear");
}

TEST_F(UIListTest, GlobalEventsEndWithTheWindow)
{
    // The list subscribes while in a window and lets go when it leaves, so
    // deleting it after its window is safe.
    auto* list = new UIList(UI_LIST_AUTOSCROLL);
    {
        windowtest::HeadlessWindow w(200, 100);
        auto* root =
            new UIElement(PRect(0, 0, 200, 100), "root", UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0);
        root->AddElement(list);
        w.window->SetRootElement(root, false, true, false);
        auto subscribers = [&]
        {
            return w.window->CountGlobalEventSubscribers(0) +
                   w.window->CountGlobalEventSubscribers(1) +
                   w.window->CountGlobalEventSubscribers(2);
        };
        EXPECT_EQ(w.window->CountGlobalEventSubscribers(1), 1);
        // Takes the list out without deleting it, so it outlives the window and the test can
        // delete it afterwards. Leaving must end the subscriptions, or the window would keep a
        // pointer to a list it no longer holds.
        EXPECT_EQ(root->RemoveElementButDontDelete(list, false), 0);
        EXPECT_EQ(subscribers(), 0);
    }
    delete list;

    windowtest::HeadlessWindow w(200, 100);
    auto* root =
        new UIElement(PRect(0, 0, 200, 100), "root", UI_FLAGS_NONE, 1, 64000, 1, 64000, 1, 0);
    w.window->SetRootElement(root, false, true, false);
    auto* inWindow = new UIList(0);
    root->AddElement(inWindow);
    // Without the autoscroll flag, joining a window adds no subscriber for this event kind.
    EXPECT_EQ(w.window->CountGlobalEventSubscribers(1), 0);
}

TEST_F(UIListTest, PostRenderDrawsTheRubberBandInsideTheList)
{
    UIColorManager* manager = UIColorManager::Default();
    const uint32_t saved = manager->GetRGBColor(0xF10000);
    manager->SetRGBColor(0xF10000, 0xFF3060C0);
    TestList list(0);
    list.SetFrame(PRect(10, 10, 60, 60));
    PBufferWindow bitmap(PRect(0, 0, 100, 100), 4);
    bitmap.clip = PRect(0, 0, 100, 100);
    // The first pair is the starting corner and the second the current one, so this band runs
    // backwards from x 40 to 20. Drawing has to order the corners and cut the bottom from 90 to
    // the list's 60.
    list.m_rubberBand[0] = 40;
    list.m_rubberBand[1] = 50;
    list.m_rubberBand[2] = 20; // pulled up and left, and past the list's bottom
    list.m_rubberBand[3] = 90;
    list.PostRender(&bitmap);
    EXPECT_EQ(bitmap.GetPixel(PPoint(30, 55)), 0u); // not active yet
    list.m_rubberBandActive = true;
    list.PostRender(&bitmap);
    // The band uses the manager's colour with its alpha replaced by 0x60. Over an empty pixel that
    // gives 0x5F122448.
    const uint32_t band = Blend(0, 0x603060C0);
    EXPECT_EQ(bitmap.GetPixel(PPoint(20, 50)), band);
    // The right and bottom edges are exclusive: x 39 and y 59 are still filled, while x 40 and y
    // 60 are not.
    EXPECT_EQ(bitmap.GetPixel(PPoint(39, 59)), band);
    EXPECT_EQ(bitmap.GetPixel(PPoint(30, 60)), 0u);
    EXPECT_EQ(bitmap.GetPixel(PPoint(40, 55)), 0u);
    EXPECT_EQ(bitmap.GetPixel(PPoint(19, 55)), 0u);
    // Drawing narrows the clip to the list, so the old clip has to be back afterwards for whatever
    // is drawn next.
    EXPECT_EQ(bitmap.clip, PRect(0, 0, 100, 100));
    manager->SetRGBColor(0xF10000, saved);
}
