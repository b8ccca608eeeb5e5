/*
 * Exercises a growable list of raw pointers that can also hold 32-bit integers. Most tests build a
 * list, change it, and compare counts, capacities and items with worked-out values. The pointers
 * are mostly plain numbers cast to addresses, which works because they are compared and never
 * followed; the string test stores real text. Capacity is checked closely, since creation, growth,
 * copying and resizing each set it by a different rule.
 */
#include "AVList.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

// Sort hands over the addresses of two slots, so each argument is dereferenced once to reach the
// stored pointer. The values are compared, not subtracted, because a 64-bit difference may not fit
// the int result.
int ComparePointers(const void* a, const void* b)
{
    auto x = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(a));
    auto y = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(b));
    return x < y ? -1 : (x > y ? 1 : 0);
}

void* P(uintptr_t v)
{
    return reinterpret_cast<void*>(v);
}

} // namespace

TEST(AVList, GrowsBy512SlotsWhenFull)
{
    AVList list(0);
    EXPECT_EQ(list.Capacity(), 20);
    for (uintptr_t i = 1; i <= 20; i++)
        EXPECT_EQ(list.AddItem(P(i)), static_cast<int32_t>(i));
    EXPECT_EQ(list.Capacity(), 20);
    // The 21st item finds all 20 slots taken, so the list grows to 20 + 512 = 532 and must keep
    // the items already stored.
    EXPECT_EQ(list.AddItem(P(21)), 21);
    EXPECT_EQ(list.Capacity(), 532);
    for (int32_t i = 0; i < 21; i++)
        EXPECT_EQ(list.ItemAt(i), P(static_cast<uintptr_t>(i + 1)));
}

TEST(AVList, InsertRemoveAndLookUp)
{
    AVList list(-3);
    list.AddItem(P(1));
    list.AddItem(P(2));
    list.AddItem(P(3));
    // An index past the end, like a negative one, appends; the return value is the index really
    // used.
    EXPECT_EQ(list.AddItem(P(9), 99), 3);
    EXPECT_EQ(list.AddItem(P(8), -1), 4);
    EXPECT_EQ(list.AddItem(P(7), 0), 0);
    // 7 1 2 3 9 8
    EXPECT_EQ(list.CountItems(), 6);
    EXPECT_EQ(list.FirstItem(), P(7));
    EXPECT_EQ(list.LastItem(), P(8));
    EXPECT_EQ(list.IndexOf(P(9)), 4);
    EXPECT_EQ(list.IndexOf(P(42)), -1);
    EXPECT_TRUE(list.HasItem(P(2)));

    EXPECT_TRUE(list.RemoveItem(P(2)));
    EXPECT_FALSE(list.RemoveItem(P(2)));
    // A plain 0 is an int, so this picks the overload that removes by index and returns the
    // pointer, not the one that searches for an item and returns bool.
    EXPECT_EQ(list.RemoveItem(0), P(7));
    EXPECT_EQ(list.RemoveItem(10), nullptr);
    EXPECT_EQ(list.RemoveItem(-1), nullptr);
    // 1 3 9 8
    ASSERT_EQ(list.CountItems(), 4);
    EXPECT_EQ(list.ItemAt(1), P(3));
    EXPECT_EQ(list.ItemAt(4), nullptr);
    EXPECT_EQ(list.ItemAt(-1), nullptr);

    list.MakeEmpty();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.FirstItem(), nullptr);
    EXPECT_EQ(list.LastItem(), nullptr);
}

TEST(AVList, IntegersArePackedFourBytesApart)
{
    AVList list(4);
    for (int32_t i = 0; i < 600; i++)
        EXPECT_EQ(list.AddIntItem(i * 3 - 100), i);
    EXPECT_EQ(list.IntItemAt(0), -100);
    EXPECT_EQ(list.IntItemAt(599), 599 * 3 - 100);
    // Out-of-range reads give 0, which is not among the stored values: i * 3 - 100 runs -100, -97,
    // -94 and so on.
    EXPECT_EQ(list.IntItemAt(600), 0);
    EXPECT_EQ(list.IntItemAt(-1), 0);
    EXPECT_TRUE(list.HasIntItem(-97));
    EXPECT_FALSE(list.HasIntItem(-98));

    // Two values share one pointer-sized slot.
    uintptr_t firstSlot = reinterpret_cast<uintptr_t>(list.ItemAtFast(0));
    // On a little-endian machine the lower half of the slot is the first integer and the upper
    // half the second.
    EXPECT_EQ(static_cast<int32_t>(firstSlot & 0xFFFFFFFFu), -100);
    EXPECT_EQ(static_cast<int32_t>(firstSlot >> 32), -97);
    AVList copy(list);
    EXPECT_EQ(copy.CountItems(), 600);
    EXPECT_EQ(copy.Capacity(), 620);
    EXPECT_EQ(copy.IntItemAt(599), 599 * 3 - 100);
}

TEST(AVList, CopyResizeSwapAndSort)
{
    AVList a(2);
    a.AddItem(P(30));
    a.AddItem(P(10));
    a.AddItem(P(20));
    AVList b(a);
    // A copy gets room for its items plus 20: 3 + 20 = 23 here, 600 + 20 = 620 for the integers
    // above, and 20 for an empty list.
    EXPECT_EQ(b.Capacity(), 23);
    EXPECT_EQ(b.ItemAt(2), P(20));

    b.resize(5); // never shrinks
    EXPECT_EQ(b.Capacity(), 23);
    b.resize(100);
    EXPECT_EQ(b.Capacity(), 100);
    EXPECT_EQ(b.ItemAt(0), P(30));

    b.Sort(ComparePointers);
    EXPECT_EQ(b.ItemAt(0), P(10));
    EXPECT_EQ(b.ItemAt(1), P(20));
    EXPECT_EQ(b.ItemAt(2), P(30));

    AVList c(1);
    c.AddItem(P(5));
    // The swap moves capacity along with the items, so c ends up with the 100 slots b was resized
    // to.
    b.SwapLists(&c);
    EXPECT_EQ(b.CountItems(), 1);
    EXPECT_EQ(b.ItemAt(0), P(5));
    EXPECT_EQ(c.CountItems(), 3);
    EXPECT_EQ(c.Capacity(), 100);

    AVList empty(1);
    AVList emptyCopy(empty);
    EXPECT_EQ(emptyCopy.CountItems(), 0);
    EXPECT_EQ(emptyCopy.Capacity(), 20);
}

TEST(AVList, HasStringComparesWithoutCaseAfterAQuickExactTest)
{
    char piano1[] = "pIano.SF2";
    char piano2[] = "PIANO.sf2";
    char shortItem[] = "aB";
    char longItem[] = "Piano.sf2.bak";
    AVList list(4);
    list.AddItem(piano2);
    list.AddItem(shortItem);
    // The null item has to be skipped by the search, and the longer name after it must not match
    // on its beginning alone.
    list.AddItem(nullptr);
    list.AddItem(longItem);
    // PIANO.sf2 differs in case six places before the end.
    EXPECT_FALSE(list.HasString("Piano.sf2"));
    list.AddItem(piano1);
    EXPECT_TRUE(list.HasString("Piano.sf2"));

    // Short texts have no character six places before the end; they are
    // compared whole, the last character exactly.
    EXPECT_TRUE(list.HasString("AB"));
    // The stored "aB" ends in a capital B, so "ab" fails on the exact last character, while "AB"
    // passes because only its first letter differs in case.
    EXPECT_FALSE(list.HasString("ab"));
    EXPECT_FALSE(list.HasString("Ab2"));
    EXPECT_FALSE(list.HasString("b"));
    EXPECT_FALSE(list.HasString(""));
    EXPECT_FALSE(list.HasString(nullptr));
}
