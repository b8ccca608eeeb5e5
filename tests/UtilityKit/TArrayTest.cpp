/*
 * Drives TArray, a growable array, through GoogleTest cases on growth, insertion, removal,
 * construction, assignment, resizing, duplicate removal, text dumps and building in place. Helpers
 * fill an array from a list of ints and copy an array into a std::vector, so that whole contents
 * compare in one assertion. Several cases repeat the same steps on plain numbers and on class
 * items, because the latter need their constructors and destructors run. Arrays are local to a
 * case; the static counters of Tracked are shared, and both cases that use them reset them first.
 */
#include "TArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PString.h"

namespace
{

// Walks begin() to end(), so the result holds the counted items and none of the spare places:
// three ints in a storage of 128 give a vector of three.
template <class T> std::vector<T> Items(const TArray<T>& array)
{
    return std::vector<T>(array.begin(), array.end());
}

// Appending one at a time leaves a capacity of 128 for up to 128 values, not the exact count. The
// kept-storage check with MakeEmptyAndSetSize(1) depends on this.
TArray<int> IntArray(std::initializer_list<int> values)
{
    TArray<int> array;
    for (int v : values)
        array.Add(v);
    return array;
}

// A record that holds an array of its own kind: declaring it must compile.
struct TreeNode
{
    int value = 0;
    // TreeNode is still incomplete here, so TArray may ask for the item's size or traits inside
    // its methods but not in the class body, or this member stops compiling.
    TArray<TreeNode> children;
};

// Byte-copyable although it has a default constructor of its own.
struct NotePoint
{
    int tick = -1;
    float value = 0.5f;
};

bool IsAligned(const void* p)
{
    // A null pointer passes too, as 0 % 32 is 0, so this proves something only for an array that
    // has storage.
    return reinterpret_cast<uintptr_t>(p) % 32 == 0;
}

} // namespace

TEST(TArray, GrowthStepsForBothStorageKinds)
{
    struct Row
    {
        int count, capacity;
    };
    // 128 on the first item; then a full array grows by max(capacity * 1.5,
    // step): 128 -> 320 -> 800 -> 2000.
    const Row rows[] = {{1, 128}, {128, 128}, {129, 320}, {320, 320}, {321, 800}, {801, 2000}};

    TArray<int> numbers;
    TArray<PString> texts;
    int appended = 0;
    for (const Row& row : rows)
    {
        // The arrays carry over from row to row, so the counts must ascend. Each row sees the
        // state just after its last item was added: 128 items still fit in 128 places, and the
        // 129th causes the growth.
        while (appended < row.count)
        {
            numbers.Add(appended);
            texts.Add(PString(std::to_string(appended)));
            appended++;
        }
        SCOPED_TRACE(row.count);
        EXPECT_EQ(numbers.Capacity(), row.capacity);
        EXPECT_EQ(texts.Capacity(), row.capacity);
        EXPECT_EQ(numbers.Step(), 128);
        EXPECT_TRUE(IsAligned(numbers.Items()));
    }
    for (int i = 0; i < appended; i++)
    {
        ASSERT_EQ(numbers.ItemAt(i), i);
        ASSERT_STREQ(texts.ItemAt(i).String(), std::to_string(i).c_str());
    }
}

TEST(TArray, MakingRoomForManyAtOnce)
{
    struct Row
    {
        // n is the extra room wanted, not a total. 128 + 100 = 228 lies within the usual growth to
        // 320, so 320 is taken; 128 + 1000 = 1128 exceeds it and becomes the capacity.
        int startCount, n, capacity;
    };
    const Row rows[] = {
        {0, 500, 500},     // empty: the larger of n and the step
        {0, 5, 128},       //
        {128, 1000, 1128}, // 1.5 x capacity is not enough: exactly what is needed
        {128, 100, 320},   //
        {100, 28, 128},    // fits
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.startCount) + " + " + std::to_string(row.n));
        TArray<uint8_t> array;
        for (int i = 0; i < row.startCount; i++)
            array.Add(static_cast<uint8_t>(i));
        EXPECT_TRUE(array.check_if_resizing_is_needed_and_resize(row.n));
        EXPECT_EQ(array.Capacity(), row.capacity);
        EXPECT_EQ(array.CountItems(), row.startCount);
        EXPECT_TRUE(IsAligned(array.Items()));
        for (int i = 0; i < row.startCount; i++)
            ASSERT_EQ(array.ItemAt(i), static_cast<uint8_t>(i));
    }
}

TEST(TArray, ItemAtClampsIntoRange)
{
    TArray<int> array = IntArray({10, 20, 30});
    EXPECT_EQ(array.ItemAt(-3), 10);
    EXPECT_EQ(array.ItemAt(1), 20);
    EXPECT_EQ(array.ItemAt(3 + 5), 30);

    // No item to give: a default one rather than a stray reference.
    TArray<int> empty;
    EXPECT_EQ(empty.ItemAt(0), 0);
    TArray<PString> emptyTexts;
    EXPECT_STREQ(emptyTexts.ItemAt(4).String(), "");
}

TEST(TArray, AddItemAtIndexes)
{
    struct Row
    {
        // 0 to 3 insert before the item at that index, 3 being the count and so an append; -1 and
        // 7 lie outside and append too.
        int index;
        std::vector<int> expected;
    };
    const std::vector<Row> rows = {
        {0, {9, 1, 2, 3}},  {1, {1, 9, 2, 3}}, {3, {1, 2, 3, 9}},
        {-1, {1, 2, 3, 9}}, {7, {1, 2, 3, 9}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.index);
        TArray<int> numbers = IntArray({1, 2, 3});
        numbers.Add(9, row.index);
        EXPECT_EQ(Items(numbers), row.expected);

        // AddItemDirect opens a place and returns a pointer to it. The place must already hold a
        // constructed string, because the test assigns through the pointer instead of using
        // placement new.
        TArray<std::string> texts;
        for (const char* t : {"1", "2", "3"})
            texts += t;
        *texts.AddItemDirect(row.index) = "9";
        std::vector<std::string> expectedTexts;
        for (int v : row.expected)
            expectedTexts.push_back(std::to_string(v));
        EXPECT_EQ(Items(texts), expectedTexts);
    }
}

TEST(TArray, AddingAnItemOfTheArrayItselfWhileItGrows)
{
    TArray<PString> texts;
    for (int i = 0; i < 128; i++)
        texts.Add(PString(("a fairly long text number " + std::to_string(i)).c_str()));
    ASSERT_EQ(texts.Capacity(), 128);
    // The array is full: growth moves the storage while the item is added.
    texts.Add(texts.ItemAt(5));
    // Now 129 items sit in 320 places, so no growth is due, but inserting at 0 shifts the very
    // item the argument refers to. Its value must survive that shift.
    texts.Add(texts.ItemAt(0), 0);
    EXPECT_STREQ(texts.ItemAt(129).String(), "a fairly long text number 5");
    EXPECT_STREQ(texts.ItemAt(0).String(), "a fairly long text number 0");
    EXPECT_STREQ(texts.ItemAt(1).String(), "a fairly long text number 0");

    TArray<int> numbers;
    for (int i = 0; i < 128; i++)
        numbers += i;
    numbers += numbers.ItemAt(127);
    EXPECT_EQ(numbers.ItemAt(128), 127);
}

TEST(TArray, RemoveItemKeepsOrderAndReleasesTheLastPlace)
{
    TArray<int> numbers = IntArray({1, 2, 3, 4});
    // Index 4 is one past the last item; it and -1 are ignored instead of being clamped as ItemAt
    // does.
    numbers.RemoveItem(4);
    numbers.RemoveItem(-1);
    EXPECT_EQ(Items(numbers), (std::vector<int>{1, 2, 3, 4}));
    numbers.RemoveItem(1);
    EXPECT_EQ(Items(numbers), (std::vector<int>{1, 3, 4}));
    numbers.RemoveLast();
    EXPECT_EQ(Items(numbers), (std::vector<int>{1, 3}));
    TArray<int> empty;
    empty.RemoveLast();
    EXPECT_EQ(empty.CountItems(), 0);

    // Shared pointers show whether a removed item's resources are let go.
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    auto third = std::make_shared<int>(3);
    TArray<std::shared_ptr<int>> shared;
    shared.Add(first);
    shared.Add(second);
    shared.Add(third);
    shared.RemoveItem(2);
    EXPECT_EQ(third.use_count(), 1);
    shared.RemoveItem(0);
    EXPECT_EQ(first.use_count(), 1);
    ASSERT_EQ(shared.CountItems(), 1);
    EXPECT_EQ(shared.ItemAt(0), second);
    // One owner is the local variable, the other the array. A third would mean that the place
    // second left when it shifted down still holds a copy.
    EXPECT_EQ(second.use_count(), 2);
}

TEST(TArray, Construction)
{
    TArray<int> zeroed(5);
    EXPECT_EQ(Items(zeroed), (std::vector<int>(5, 0)));
    EXPECT_EQ(zeroed.Capacity(), 5);

    TArray<NotePoint> points(2);
    // Zero-filling would give tick 0; the item's own default constructor has to run even though
    // the type is byte-copyable.
    EXPECT_EQ(points.ItemAt(1).tick, -1);
    EXPECT_EQ(points.ItemAt(1).value, 0.5f);

    TArray<int> none(0);
    EXPECT_EQ(none.Capacity(), 0);

    const int raw[] = {4, 5, 6};
    TArray<int> fromRaw(raw, 3);
    EXPECT_EQ(Items(fromRaw), (std::vector<int>{4, 5, 6}));
    TArray<int> fromNothing(raw, -2);
    // A negative count is taken as none, yet leaves one place, whereas the array made with size 0
    // above has no places.
    EXPECT_EQ(fromNothing.CountItems(), 0);
    EXPECT_EQ(fromNothing.Capacity(), 1);

    TArray<int> big;
    for (int i = 0; i < 200; i++)
        big += i;
    TArray<int> copy(big);
    // The source grew to 320 places for its 200 items; a copy is sized by the count, with one
    // place as the minimum.
    EXPECT_EQ(copy.Capacity(), 200);
    EXPECT_EQ(Items(copy), Items(big));
    TArray<int> emptySource;
    TArray<int> emptyCopy(emptySource);
    EXPECT_EQ(emptyCopy.Capacity(), 1);

    TreeNode root;
    root.children.Add(TreeNode{1, {}});
    root.children.ItemAt(0).children.Add(TreeNode{2, {}});
    TreeNode copied = root;
    EXPECT_EQ(copied.children.ItemAt(0).children.ItemAt(0).value, 2);
}

TEST(TArray, AssignmentCopiesItemsAndStep)
{
    TArray<std::string> source;
    for (int i = 0; i < 300; i++)
        source.Add(std::to_string(i));
    TArray<std::string> target;
    target.Add("old");
    target = source;
    EXPECT_EQ(target.CountItems(), 300);
    EXPECT_EQ(Items(target), Items(source));

    // Going through a reference keeps compilers from warning about self-assignment. An operator
    // that released the old items before copying would lose all 300 here.
    TArray<std::string>& alias = target;
    target = alias;
    EXPECT_EQ(target.CountItems(), 300);

    // A smaller source into storage of more than 128 places: replaced.
    TArray<int> small = IntArray({1, 2});
    TArray<int> large;
    for (int i = 0; i < 300; i++)
        large += i;
    large = small;
    EXPECT_EQ(Items(large), (std::vector<int>{1, 2}));
    EXPECT_EQ(large.Capacity(), 2);
}

TEST(TArray, SetsizeKeepsOrReplacesStorage)
{
    struct Row
    {
        int startCount; // items appended first (capacity 128 up to 128, else 320)
        int n;
        int capacity;
        bool itemsKept;
        int count;
    };
    const Row rows[] = {
        {10, 100, 128, true, 10},    // smaller than a capacity of 128: nothing
        {10, 128, 128, true, 10},    // equal: nothing
        {10, 200, 200, false, 10},   // fresh zeroed storage, count left alone
        {200, 100, 100, false, 100}, // shrinking below the count clamps it
        {200, 0, 1, false, 1},       // one place at least
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.startCount) + " setsize " + std::to_string(row.n));
        TArray<int> array;
        // Values start at 1, so a first item of 0 shows that fresh zeroed storage was made.
        for (int i = 0; i < row.startCount; i++)
            array += i + 1;
        // setsize drops the contents when it replaces the storage, yet keeps the count if it fits:
        // 10 items before a setsize of 200 are 10 zeros after it. Code that needs the values must
        // use SetSize instead.
        array.setsize(row.n);
        EXPECT_EQ(array.Capacity(), row.capacity);
        EXPECT_EQ(array.CountItems(), row.count);
        const int expectedFirst = row.itemsKept ? 1 : 0;
        EXPECT_EQ(array.ItemAt(0), expectedFirst);
        EXPECT_TRUE(IsAligned(array.Items()));
    }
}

TEST(TArray, SetSizeAndMakeEmptyAndSetSize)
{
    TArray<int> array = IntArray({1, 2, 3});
    // Unlike setsize, this changes the count and carries the old items over; 200 exceeds the 128
    // places, so the storage becomes exactly 200.
    array.SetSize(200);
    EXPECT_EQ(array.CountItems(), 200);
    EXPECT_EQ(array.Capacity(), 200);
    EXPECT_EQ(array.ItemAt(2), 3);
    array.SetSize(2);
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2}));
    array.SetSize(-4);
    EXPECT_EQ(array.CountItems(), 0);

    TArray<int> zeroed = IntArray({7, 8});
    zeroed.MakeEmptyAndSetSize(300);
    EXPECT_EQ(Items(zeroed), std::vector<int>(300, 0));
    // Storage kept: the old items stay where no new storage was made.
    TArray<int> kept = IntArray({7, 8});
    kept.MakeEmptyAndSetSize(1);
    EXPECT_EQ(Items(kept), std::vector<int>{7});
    kept.MakeEmptyAndSetSize(-1);
    EXPECT_EQ(kept.CountItems(), 0);
}

TEST(TArray, ResizeForClassItems)
{
    TArray<std::string> texts;
    for (int i = 0; i < 10; i++)
        texts.Add(std::to_string(i));
    texts.resize(50, false); // capacity 128 already
    EXPECT_EQ(texts.Capacity(), 128);
    // With true the storage may shrink to the size asked for; with false a smaller size changes
    // nothing, as the call before shows with 50 of 128.
    texts.resize(texts.CountItems(), true);
    EXPECT_EQ(texts.Capacity(), 10);
    // Never below the count: the items survive.
    texts.resize(3, true);
    EXPECT_EQ(texts.Capacity(), 10);
    EXPECT_EQ(texts.ItemAt(9), "9");
    texts.resize(400, false);
    EXPECT_EQ(texts.Capacity(), 400);
    EXPECT_EQ(texts.ItemAt(9), "9");
    texts.freemem();
    EXPECT_EQ(texts.CountItems(), 0);
    EXPECT_EQ(texts.Capacity(), 0);
    texts.Add("again");
    EXPECT_EQ(texts.ItemAt(0), "again");
}

TEST(TArray, RemoveDuplicateItems)
{
    TArray<int> numbers = IntArray({1, 2, 1, 3, 2, 1, 1});
    EXPECT_EQ(numbers.RemoveDuplicateItems(), 4);
    EXPECT_EQ(Items(numbers), (std::vector<int>{1, 2, 3}));
    TArray<int> single = IntArray({5});
    EXPECT_EQ(single.RemoveDuplicateItems(), 0);

    TArray<std::string> texts;
    for (const char* t : {"b", "a", "b", "b", "c", "a"})
        texts += t;
    EXPECT_EQ(texts.RemoveDuplicateItems(), 3);
    EXPECT_EQ(Items(texts), (std::vector<std::string>{"b", "a", "c"}));

    // A record without an equality of its own compares its bytes.
    TArray<NotePoint> points;
    // An int and a float leave no padding on common platforms, so equal fields mean equal bytes
    // here. In a padded record, stray padding bytes could make equal items differ.
    points.Add(NotePoint{1, 1.0f});
    points.Add(NotePoint{1, 2.0f});
    points.Add(NotePoint{1, 1.0f});
    EXPECT_EQ(points.RemoveDuplicateItems(), 1);
}

TEST(TArray, DumpTexts)
{
    EXPECT_STREQ(IntArray({1, 2}).DumpAsLine("x").String(), "x (2 items): {1, 2}\n");
    EXPECT_STREQ(TArray<int>().DumpAsLine("x").String(), "x (0 items): {}\n");
    EXPECT_STREQ(IntArray({-7}).DumpAsLine(nullptr).String(), "TArray (1 items): {-7}\n");

    TArray<signed char> bytes;
    bytes.Add(-3);
    bytes.Add(4);
    EXPECT_STREQ(bytes.Dump("t").String(), "t (2 items):\n [0]: -3\n [1]: 4\n");
    EXPECT_STREQ(TArray<signed char>().Dump(nullptr).String(), "TArray (0 items):\n");
}

TEST(TArray, FailedGrowthKeepsTheItems)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers treat an impossible allocation as an error";
#else
    struct Huge
    {
        char bytes[1 << 20];
    };
    TArray<Huge> array(1);
    array.ItemAt(0).bytes[7] = 42;
    // Two petabytes: no allocator can give that.
    EXPECT_FALSE(array.check_if_resizing_is_needed_and_resize(1 << 30));
    // Failure comes back as false with the array untouched, which requires the new storage to be
    // obtained before the old one is released.
    EXPECT_EQ(array.CountItems(), 1);
    EXPECT_EQ(array.ItemAt(0).bytes[7], 42);
#endif
}

namespace
{
// Counts what is made and destroyed of it, by kind.
struct Tracked
{
    static inline int defaults = 0;
    // Counts copy construction alone. Declaring the copy constructor suppresses the implicit move
    // constructor, so an item built from a temporary counts as a copy as well.
    static inline int copies = 0;
    static inline int live = 0;
    int value = -1;
    std::string text = "default"; // not byte-copyable

    Tracked()
    {
        defaults++;
        live++;
    }
    explicit Tracked(int v) : value(v), text(std::to_string(v)) { live++; }
    Tracked(const Tracked& other) : value(other.value), text(other.text)
    {
        copies++;
        live++;
    }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { live--; }

    // Call this with no Tracked alive; later destructions would otherwise take live below 0.
    static void Reset()
    {
        defaults = 0;
        copies = 0;
        live = 0;
    }
};
} // namespace

TEST(TArray, ClassItemsAreEachDestroyedOnceWhateverTheStorageDid)
{
    Tracked::Reset();
    {
        TArray<Tracked> array;
        for (int i = 0; i < 130; i++) // grows 128 -> 320
            array.Add(Tracked(i));
        array.RemoveItem(5);
        array.setsize(500); // fresh storage
        array.resize(700, false);
        array.MakeEmptyAndSetSize(3);
        TArray<Tracked> copy(array);
        TArray<Tracked> moved(std::move(copy));
        array = moved;
        // Unused places hold constructed items too, so live matches the sum of the capacities, not
        // of the counts. The moved-from copy must hold none, or live would exceed the sum.
        EXPECT_EQ(Tracked::live, array.Capacity() + moved.Capacity());
        EXPECT_TRUE(IsAligned(array.Items()));
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(TArray, BuildInPlaceMakesEachItemOnce)
{
    Tracked::Reset();
    TArray<Tracked> array;
    array.Add(Tracked(7));
    array.Add(Tracked(8));
    // The two adds above constructed spare places and copied their arguments; only what
    // BuildInPlace makes should count. live is not reset, as it must fall when the old storage
    // goes.
    Tracked::defaults = 0;
    Tracked::copies = 0;
    // Backwards, reading the old items while they are still there.
    const bool built = array.BuildInPlace(3,
                                          [&](Tracked* places)
                                          {
                                              EXPECT_EQ(array.ItemAt(1).value, 8);
                                              // places is unconstructed memory, so each of the
                                              // three needs exactly one placement new; assigning
                                              // would treat raw bytes as a live string.
                                              new (places + 2) Tracked(array.ItemAt(0));
                                              new (places + 1) Tracked(array.ItemAt(1));
                                              new (places + 0) Tracked(42);
                                          });
    ASSERT_TRUE(built);
    EXPECT_EQ(Tracked::defaults, 0);
    EXPECT_EQ(Tracked::copies, 2);
    // The old storage (128 places) went after the build.
    EXPECT_EQ(Tracked::live, 3);
    EXPECT_EQ(array.CountItems(), 3);
    EXPECT_EQ(array.Capacity(), 3);
    EXPECT_EQ(array.ItemAt(0).text, "42");
    EXPECT_EQ(array.ItemAt(2).text, "7");
    EXPECT_TRUE(IsAligned(array.Items()));

    // None: empty, without storage, build never called.
    EXPECT_TRUE(array.BuildInPlace(0, [](Tracked*) { ADD_FAILURE() << "built nothing"; }));
    EXPECT_EQ(array.CountItems(), 0);
    EXPECT_EQ(array.Capacity(), 0);

    // Byte-copyable items, left as build writes them.
    TArray<int> numbers = IntArray({1, 2});
    ASSERT_TRUE(numbers.BuildInPlace(300,
                                     [](int* places)
                                     {
                                         // Descending values start at 299 and end in 0; had the
                                         // array cleared the storage after the build, item 0 would
                                         // read 0.
                                         for (int i = 0; i < 300; i++)
                                             places[i] = 299 - i;
                                     }));
    EXPECT_EQ(numbers.CountItems(), 300);
    EXPECT_EQ(numbers.ItemAt(0), 299);
    EXPECT_EQ(numbers.ItemAt(299), 0);
    EXPECT_TRUE(IsAligned(numbers.Items()));
}
