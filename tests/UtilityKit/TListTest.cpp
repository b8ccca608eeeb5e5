/*
 * Drives TList, a list of pointers that keeps its first eight in inline places before moving to
 * the heap, and TObjectList, which derives from it and by default deletes the items it holds.
 * Order is mostly checked by pointing a list at letters and reading it back as a string; ownership
 * is checked by counting live Tracked objects. That counter is static, so a case that uses it sets
 * it to 0 before making items.
 */
#include "TList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PString.h"

namespace
{

// Items that count how many of them are alive, to see who deletes what.
struct Tracked
{
    static int alive;
    int value;
    explicit Tracked(int v) : value(v) { alive++; }
    // The implicit copy constructor would leave alive unchanged while the destructor still lowered
    // it, so copied items would throw the count off.
    Tracked(const Tracked& other) : value(other.value) { alive++; }
    virtual ~Tracked() { alive--; }
};
int Tracked::alive = 0;

// Reads one character per item, as the letters have no terminator; a null item shows as '-'.
std::string Letters(const TList<char*>& list)
{
    std::string text;
    for (char* item : list)
        text += item != nullptr ? *item : '-';
    return text;
}

struct LetterList
{
    char letters[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    TList<char*> list;
    // The list points into this object's own letters, so a copied fixture would still refer to the
    // original's. n may be at most 8.
    explicit LetterList(int n)
    {
        for (int i = 0; i < n; i++)
            list.AddItem(&letters[i]);
    }
};

} // namespace

TEST(TList, GrowthStepsFromInlineToHeap)
{
    // Checkpoints of (count after appending, capacity, step).
    struct Row
    {
        int count, capacity, step;
    };
    // The first heap block has 128 places. After that a full list grows by its step, and the step
    // then grows by half: 128 + 128 = 256 with step 192, then 256 + 192 = 448 with step 288.
    // Capacity 0 means the inline places are in use.
    const Row rows[] = {
        {1, 0, 128},     {8, 0, 128},     {9, 128, 128},   {128, 128, 128},  {129, 256, 192},
        {256, 256, 192}, {257, 448, 288}, {449, 736, 432}, {737, 1168, 648},
    };
    std::vector<int> values(1200);
    TList<int*> list;
    int appended = 0;
    for (const Row& row : rows)
    {
        while (appended < row.count)
        {
            list.AddItem(&values[appended]);
            appended++;
        }
        SCOPED_TRACE(row.count);
        EXPECT_EQ(list.CountItems(), row.count);
        EXPECT_EQ(list.Capacity(), row.capacity);
        EXPECT_EQ(list.Step(), row.step);
    }
    for (int i = 0; i < appended; i++)
        ASSERT_EQ(list.ItemAt(i), &values[i]) << i;
}

TEST(TList, AddItemIndexInsertsOrAppends)
{
    struct Row
    {
        int index;
        const char* expected;
    };
    // 3 is the count, and it, 1000 and -1 all append.
    const Row rows[] = {
        {0, "xABC"}, {1, "AxBC"}, {2, "ABxC"}, {3, "ABCx"}, {1000, "ABCx"}, {-1, "ABCx"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.index);
        LetterList fixture(3);
        char x = 'x';
        fixture.list.AddItem(&x, row.index);
        EXPECT_EQ(Letters(fixture.list), row.expected);
    }
}

TEST(TList, InsertionAcrossTheMoveToTheHeapKeepsOrder)
{
    std::vector<int> values(20);
    TList<int*> list;
    // Always insert at the front: the list reverses the values.
    for (int i = 0; i < 20; i++)
        list.AddItem(&values[i], 0);
    // The ninth insert finds the eight inline places full, so the move to the heap and the shift
    // for index 0 fall in one call.
    ASSERT_EQ(list.CountItems(), 20);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(list.ItemAt(i), &values[19 - i]);
}

TEST(TList, OutOfRangeAccessAndRemovalAreNeutral)
{
    LetterList fixture(5);
    TList<char*>& list = fixture.list;
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    EXPECT_EQ(list.ItemAt(5), nullptr);
    // An int picks removal by index, which returns the pointer removed or null; a pointer picks
    // removal by value, which returns whether it removed a non-null item.
    EXPECT_EQ(list.RemoveItem(5), nullptr);
    EXPECT_EQ(list.RemoveItem(-1), nullptr);
    char absent = 'z';
    EXPECT_FALSE(list.RemoveItem(&absent));
    EXPECT_EQ(Letters(list), "ABCDE");

    EXPECT_EQ(list.RemoveItem(1), &fixture.letters[1]);
    EXPECT_TRUE(list.RemoveItem(&fixture.letters[4]));
    EXPECT_EQ(Letters(list), "ACD");
    EXPECT_EQ(list.IndexOf(&fixture.letters[3]), 2);
    EXPECT_EQ(list.IndexOf(&fixture.letters[1]), -1);
    EXPECT_TRUE(list.HasItem(&fixture.letters[0]));
}

TEST(TList, NullItemsAreHeldButRemovingThemReportsFalse)
{
    LetterList fixture(2);
    fixture.list.AddItem(nullptr, 1);
    EXPECT_EQ(fixture.list.CountItems(), 3);
    EXPECT_EQ(fixture.list.IndexOf(nullptr), 1);
    // The slot goes, but what it held was null.
    EXPECT_FALSE(fixture.list.RemoveItem(static_cast<char*>(nullptr)));
    // A result of false therefore also covers a removed null; the count tells it apart from an
    // absent item.
    EXPECT_EQ(Letters(fixture.list), "AB");
}

TEST(TList, MoveItem)
{
    struct Row
    {
        // to is a position before the move: the item lands in front of the one now at to. 0 -> 2
        // puts A before C, giving BACD, so A ends at index 1. An index outside 0 to 3 on either
        // side changes nothing, so no move puts an item behind the last one.
        int from, to;
        const char* expected;
    };
    const Row rows[] = {
        {0, 2, "BACD"}, {3, 1, "ADBC"},  {0, 3, "BCAD"}, {3, 0, "DABC"},
        {1, 1, "ABCD"}, {-1, 2, "ABCD"}, {0, 4, "ABCD"}, {4, 0, "ABCD"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.from) + " -> " + std::to_string(row.to));
        LetterList fixture(4);
        fixture.list.MoveItem(row.from, row.to);
        EXPECT_EQ(Letters(fixture.list), row.expected);
    }
}

TEST(TList, FindFirstIndexAndCount)
{
    LetterList fixture(6);
    // The null check matters for such predicates: a start below 0 hands them null items.
    auto isVowel = [](char* c) { return c != nullptr && (*c == 'A' || *c == 'E'); };
    EXPECT_EQ(fixture.list.FindFirstIndex(isVowel, 0), 0);
    EXPECT_EQ(fixture.list.FindFirstIndex(isVowel, 1), 4);
    EXPECT_EQ(fixture.list.FindFirstIndex(isVowel, 5), -1);
    EXPECT_EQ(fixture.list.Count(isVowel), 2);

    // Indexes below 0 present a null item.
    std::vector<bool> sawNull;
    int found = fixture.list.FindFirstIndex(
        [&](char* c)
        {
            sawNull.push_back(c == nullptr);
            return c == nullptr;
        },
        -2);
    // The predicate accepted the first null, so the search returned the negative start itself; a
    // caller must not take every negative result for not found.
    EXPECT_EQ(found, -2);
    EXPECT_EQ(sawNull, std::vector<bool>{true});
}

TEST(TList, SortIsStable)
{
    struct Keyed
    {
        int key;
        int order;
    };
    // Enough items to use the heap and several merge passes, few keys so that
    // many compare equal.
    std::vector<Keyed> items(300);
    unsigned seed = 12345;
    for (int i = 0; i < 300; i++)
    {
        seed = seed * 1103515245u + 12345u;
        // Takes the high bits, since the low bits of such a generator repeat in short cycles.
        // Unsigned arithmetic wraps without undefined behaviour, and the fixed seed repeats the
        // same keys on each run.
        items[i] = {static_cast<int>((seed >> 16) % 7), i};
    }
    TList<Keyed*> list;
    for (Keyed& item : items)
        list.AddItem(&item);
    list.Sort([](Keyed* a, Keyed* b) { return a->key < b->key; });

    std::vector<Keyed*> expected;
    for (Keyed& item : items)
        expected.push_back(&item);
    // Pointers are compared below, not keys, so two items of equal key in swapped order fail the
    // test.
    std::stable_sort(expected.begin(), expected.end(),
                     [](Keyed* a, Keyed* b) { return a->key < b->key; });
    ASSERT_EQ(list.CountItems(), 300);
    for (int i = 0; i < 300; i++)
        EXPECT_EQ(list.ItemAt(i), expected[i]) << i;
}

TEST(TList, Dump)
{
    LetterList fixture(2);
    // The length 1 is needed because letters is not null-terminated.
    auto format = [](char* c) { return PString(c, 1); };
    EXPECT_STREQ(fixture.list.Dump(format, "letters").String(),
                 "letters (2 items):\n [0]: A\n [1]: B\n");
    TList<char*> empty;
    EXPECT_STREQ(empty.Dump(format, nullptr).String(), "TList (0 items):\n");
}

TEST(TList, MoveAssignmentTakesStorageAndLeavesSourceEmpty)
{
    std::vector<int> values(200);
    // 3 items lie inline and must be carried over one by one; 200 lie on the heap in 256 places, a
    // block that can change hands whole.
    for (int n : {3, 200})
    {
        SCOPED_TRACE(n);
        TList<int*> source;
        for (int i = 0; i < n; i++)
            source.AddItem(&values[i]);
        const int sourceCapacity = source.Capacity();
        const int sourceStep = source.Step();

        TList<int*> target;
        for (int i = 0; i < 20; i++)
            target.AddItem(&values[199 - i]);
        target = std::move(source);

        EXPECT_EQ(target.CountItems(), n);
        EXPECT_EQ(target.Capacity(), sourceCapacity);
        EXPECT_EQ(target.Step(), sourceStep);
        for (int i = 0; i < n; i++)
            ASSERT_EQ(target.ItemAt(i), &values[i]);
        EXPECT_EQ(source.CountItems(), 0);
        EXPECT_EQ(source.Capacity(), 0);
        // The emptied source works like a new list.
        source.AddItem(&values[0]);
        EXPECT_EQ(source.ItemAt(0), &values[0]);
    }
    TList<int*> self;
    self.AddItem(&values[0]);
    TList<int*>& alias = self;
    // A move that emptied its source at the end without checking for itself would lose the item.
    self = std::move(alias);
    EXPECT_EQ(self.CountItems(), 1);
}

TEST(TList, CopyHoldsItsOwnSlots)
{
    std::vector<int> values(20);
    TList<int*> source;
    for (int i = 0; i < 20; i++)
        source.AddItem(&values[i]);
    TList<int*> copy(source);
    // Twenty pointers are on the heap, so a copy that shared the source's block would show these
    // changes.
    source.RemoveItem(0);
    source.MakeEmpty();
    ASSERT_EQ(copy.CountItems(), 20);
    EXPECT_EQ(copy.ItemAt(0), &values[0]);
    EXPECT_EQ(copy.ItemAt(19), &values[19]);
}

TEST(TList, DestructionLeavesItemsAlone)
{
    Tracked::alive = 0;
    Tracked a(1), b(2);
    {
        TList<Tracked*> list;
        list.AddItem(&a);
        list.AddItem(&b);
        list.MakeEmpty();
        list.AddItem(&a);
    }
    EXPECT_EQ(Tracked::alive, 2);
}

TEST(TObjectList, OwnsAndDeletesItems)
{
    Tracked::alive = 0;
    {
        TObjectList<Tracked*> list;
        for (int i = 0; i < 12; i++)
            list.AddItem(new Tracked(i));
        list.AddItem(nullptr);
        EXPECT_EQ(Tracked::alive, 12);

        // Removing by index deletes the item and reports a non-null pointer.
        EXPECT_NE(list.RemoveItem(0), nullptr);
        // The pointer returned above is already dangling; it only reports that something was
        // removed and must not be read.
        EXPECT_EQ(Tracked::alive, 11);
        EXPECT_EQ(list.RemoveItem(99), nullptr);

        // Removing by pointer goes through the virtual index removal.
        Tracked* third = list.ItemAt(2);
        TList<Tracked*>* asBase = &list;
        EXPECT_EQ(asBase->CountItems(), 12);
        EXPECT_NE(list.RemoveItem(third), nullptr);
        EXPECT_EQ(Tracked::alive, 10);
        // outsider raises alive to 11, which is why the failed removal below still expects 11.
        Tracked outsider(99);
        EXPECT_EQ(list.RemoveItem(&outsider), nullptr);
        EXPECT_EQ(Tracked::alive, 11);

        // Replacing deletes the old item; an invalid index leaves the new
        // item with the caller.
        EXPECT_TRUE(list.ReplaceItem(0, new Tracked(100)));
        EXPECT_EQ(Tracked::alive, 11);
        EXPECT_EQ(list.ItemAt(0)->value, 100);
        Tracked* kept = new Tracked(101);
        EXPECT_FALSE(list.ReplaceItem(50, kept));
        delete kept;
        // Replacing an item with itself must not delete it.
        EXPECT_TRUE(list.ReplaceItem(1, list.ItemAt(1)));
        EXPECT_EQ(list.ItemAt(1)->value, 2);

        TObjectList<Tracked*> moved;
        moved = std::move(list);
        // The items change owner without being copied or deleted: ten in moved plus outsider make
        // 11.
        EXPECT_EQ(list.CountItems(), 0);
        EXPECT_EQ(Tracked::alive, 11);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(TObjectList, MakeEmptyDeletesOnlyWhenOwning)
{
    Tracked::alive = 0;
    Tracked a(1), b(2);
    {
        TObjectList<Tracked*> borrowed;
        borrowed.SetOwning(false);
        borrowed.AddItem(&a);
        borrowed.AddItem(&b);
        borrowed.MakeEmpty();
        borrowed.AddItem(&a);
        // Without ownership the returned pointer is still valid, unlike in the owning case.
        EXPECT_EQ(borrowed.RemoveItem(0), &a);
        borrowed.AddItem(&b);
    }
    EXPECT_EQ(Tracked::alive, 2);

    TObjectList<Tracked*> owning;
    owning.AddItem(new Tracked(3));
    owning.AddItem(new Tracked(4));
    owning.MakeEmpty();
    EXPECT_EQ(Tracked::alive, 2);
    EXPECT_EQ(owning.CountItems(), 0);
}

TEST(TObjectList, CopyMakesOwnedCopiesOfTheItems)
{
    Tracked::alive = 0;
    {
        TObjectList<Tracked*> source;
        for (int i = 0; i < 10; i++)
            source.AddItem(new Tracked(i));
        TObjectList<Tracked*> copy(source);
        // Ten originals and ten copies made by Tracked's copy constructor. Copying only the
        // pointers would leave 10 here and delete each item twice at scope end, as both lists own.
        EXPECT_EQ(Tracked::alive, 20);
        ASSERT_EQ(copy.CountItems(), 10);
        for (int i = 0; i < 10; i++)
        {
            EXPECT_NE(copy.ItemAt(i), source.ItemAt(i));
            EXPECT_EQ(copy.ItemAt(i)->value, i);
        }
        EXPECT_TRUE(copy.IsOwning());
    }
    EXPECT_EQ(Tracked::alive, 0);
}
