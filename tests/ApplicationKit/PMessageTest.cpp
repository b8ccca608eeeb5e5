/*
 * Exercises PMessage through GoogleTest: how items are added, found, replaced, set and removed by
 * name, type and index, who owns the payloads, and what the text dump looks like. The tests share
 * no fixture or mutable state; they build their own messages and check them through the public
 * finders and the raw item list. Two helpers flatten a message into a vector so that order can be
 * compared in one assertion. A constant table of types drives the test that runs every typed
 * finder against every stored type, and its order is tied to an array inside that test.
 */
#include "PMessage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PBuffer.h"

namespace
{

// The int32 values under a name, in item order.
std::vector<int> Int32s(const PMessage& m, const char* name)
{
    // Relies on the find index counting only int32 items of this name, so the first failing index
    // marks the end. Items of other types under the name are skipped and do not end the loop.
    std::vector<int> values;
    int v = 0;
    for (int i = 0; m.FindInt32(name, &v, i) == 0; i++)
        values.push_back(v);
    return values;
}

// The names of all items, in item order.
std::vector<std::string> Names(const PMessage& m)
{
    std::vector<std::string> names;
    for (int i = 0; i < m.CountItems(); i++)
        names.push_back(m.ItemAt(i)->name);
    return names;
}

TEST(PMessageItems, IndexRuleInsertsAmongSameNameAndTypeOnly)
{
    PMessage m;
    m.AddInt32("n", 1, -1).AddInt32("n", 2, -1);
    // Items of other names and types do not count for the index.
    m.AddFloat("n", 9.0f, -1).AddInt32("x", 9, -1);
    m.AddInt32("n", 0, 0);
    EXPECT_EQ(Int32s(m, "n"), (std::vector<int>{0, 1, 2}));
    // Three int32 items named n exist, so index 7 is past them and the new item lands at the very
    // end of the whole list, behind the float and x, which is position 5.
    m.AddInt32("n", 3, 7);
    EXPECT_EQ(Int32s(m, "n"), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(m.CountItems(), 6);
    EXPECT_EQ(m.ItemAt(5)->type, kTypeInt32) << "index past the count appends";

    // Index 1 goes before the second int32 n, which is behind the float.
    m.AddInt32("n", 5, 1);
    // The whole list is now n=0, n=5, n=1, n=2, the float n, x, n=3. The positions below follow
    // from it: the float is at 4, and the sixth n of any type is at 6 because x at 5 has another
    // name. A negative index or one past the five int32 items finds nothing.
    EXPECT_EQ(Int32s(m, "n"), (std::vector<int>{0, 5, 1, 2, 3}));
    EXPECT_EQ(PMessage::FindDataItemIndex(&m, "n", kTypeInt32, 1), 1);
    EXPECT_EQ(PMessage::FindDataItemIndex(&m, "n", kTypeFloat, 0), 4);
    EXPECT_EQ(PMessage::FindDataItemIndex(&m, "n", kTypeAny, 4), 4);
    EXPECT_EQ(PMessage::FindDataItemIndex(&m, "n", kTypeAny, 5), 6);
    EXPECT_EQ(PMessage::FindDataItemIndex(&m, "n", kTypeInt32, -1), -1);
    EXPECT_EQ(PMessage::FindDataItem(&m, "n", kTypeInt32, 9), nullptr);
}

// The cut happens when a name is stored, not when it is looked up. A stored 40-byte name becomes
// 31 letters a, so looking up those 31 bytes succeeds while looking up the original 40 bytes
// fails.
TEST(PMessageItems, NamesAreCutTo31BytesAndComparedExactly)
{
    const std::string n31(31, 'a');
    const std::string n32(32, 'a');
    const std::string n40 = n31 + "bcdefghij";
    struct Case
    {
        std::string stored;
        std::string lookedUp;
        bool found;
    } cases[] = {
        {n40, n31, true},         {n40, n40, false},    {n40, n32, false},
        {n31, n31, true},         {n32, n31, true},     {"", "", true},
        {"Name", "name", false},  {"ab", "abc", false}, {"abc", "ab", false},
        {"tempo", "tempo", true},
    };
    for (const Case& c : cases)
    {
        // Names the stored and looked-up pair in a failure message, since all cases share the same
        // assertions.
        SCOPED_TRACE(c.stored + " / " + c.lookedUp);
        PMessage m;
        m.AddInt32(c.stored.c_str(), 7, -1);
        EXPECT_EQ(std::strlen(m.ItemAt(0)->name), std::min<size_t>(c.stored.size(), 31));
        int v = 0;
        // The out form reports 0 for found and -1 for not found; the two-argument form used
        // further down returns the value directly.
        EXPECT_EQ(m.FindInt32(c.lookedUp.c_str(), &v, 0), c.found ? 0 : -1);
        EXPECT_EQ(m.CountNames(c.lookedUp.c_str()), c.found ? 1 : 0);
    }
    // A null name is the empty name.
    PMessage m;
    m.AddInt32(nullptr, 4, -1);
    EXPECT_EQ(m.FindInt32("", 0), 4);
    EXPECT_EQ(m.FindInt32(nullptr, 0), 4);
}

// Adds one item of the given type under the name "v".
using Adder = void (*)(PMessage&);

// One row for the type test. The label only appears in failure output; the type is what the stored
// item must carry after the adder has run.
struct TypeCase
{
    const char* label;
    uint32_t type;
    Adder add;
};

// The row order must match the order of the finder calls in the results array of the next test,
// which are paired by position. A new type needs a row here and a finder at the same place there.
// The integer values are too large for the next smaller type, for instance -70000 for 16 bits, so
// a narrowed store would show up. The pointer row stores the address of the message itself.
const TypeCase kTypes[] = {
    {"BYTE", kTypeInt8, [](PMessage& m) { m.AddInt8("v", -3, -1); }},
    {"UBYT", kTypeUInt8, [](PMessage& m) { m.AddUInt8("v", 200, -1); }},
    {"SHRT", kTypeInt16, [](PMessage& m) { m.AddInt16("v", -300, -1); }},
    {"LONG", kTypeInt32, [](PMessage& m) { m.AddInt32("v", -70000, -1); }},
    {"LLNG", kTypeInt64, [](PMessage& m) { m.AddInt64("v", -5000000000LL, -1); }},
    {"BOOL", kTypeBool, [](PMessage& m) { m.AddBool("v", true, -1); }},
    {"FLOT", kTypeFloat, [](PMessage& m) { m.AddFloat("v", 2.5f, -1); }},
    {"DBLE", kTypeDouble, [](PMessage& m) { m.AddDouble("v", -0.125, -1); }},
    {"CSTR", kTypeString, [](PMessage& m) { m.AddString("v", "text", -1); }},
    {"PNTR", kTypePointer, [](PMessage& m) { m.AddPointer("v", &m, -1); }},
    {"BPNT", kTypePoint, [](PMessage& m) { m.AddPoint("v", PPoint(1.5f, -2), -1); }},
    {"RECT", kTypeRect, [](PMessage& m) { m.AddRect("v", PRect(1, 2, 3, 4), -1); }},
    {"RGB8", kTypeColor, [](PMessage& m) { m.AddColor("v", 0xFF00FF00u, -1); }},
};

// Which typed finders answer: each sees exactly its own type.
TEST(PMessageItems, TypedFindersMatchOnlyTheirOwnType)
{
    // Runs each finder against each stored type, so with one item in the message exactly one
    // finder may succeed per round.
    for (const TypeCase& stored : kTypes)
    {
        SCOPED_TRACE(stored.label);
        PMessage m;
        stored.add(m);
        ASSERT_EQ(m.ItemAt(0)->type, stored.type);

        // The sentinels differ from the values in the table, so an out value written by a failing
        // finder is noticed. The bool starts as false because its stored value is true.
        int8_t i8 = 11;
        uint8_t u8 = 11;
        short i16 = 11;
        int i32 = 11;
        long long i64 = 11;
        bool b = false;
        float f = 11;
        double d = 11;
        const char* s = "untouched";
        void* p = &i8;
        PPoint pt(11, 11);
        PRect rc(11, 11, 11, 11);
        unsigned int colour = 11;
        // All finders run before any check, so the out values can be examined afterwards for both
        // success and unwanted writes.
        const int results[] = {
            m.FindInt8("v", &i8, 0),      m.FindUInt8("v", &u8, 0),  m.FindInt16("v", &i16, 0),
            m.FindInt32("v", &i32, 0),    m.FindInt64("v", &i64, 0), m.FindBool("v", &b, 0),
            m.FindFloat("v", &f, 0),      m.FindDouble("v", &d, 0),  m.FindString("v", &s, 0),
            m.FindPointer("v", &p, 0),    m.FindPoint("v", &pt, 0),  m.FindRect("v", &rc, 0),
            m.FindColor("v", &colour, 0),
        };
        // The bound comes from the table, so the results array must have an entry for each row.
        for (size_t k = 0; k < std::size(kTypes); k++)
            EXPECT_EQ(results[k], kTypes[k].type == stored.type ? 0 : -1) << kTypes[k].label;

        // Every out value that was not found is untouched; the found one
        // holds what was stored.
        EXPECT_EQ(i8, stored.type == kTypeInt8 ? -3 : 11);
        EXPECT_EQ(u8, stored.type == kTypeUInt8 ? 200 : 11);
        EXPECT_EQ(i16, stored.type == kTypeInt16 ? -300 : 11);
        EXPECT_EQ(i32, stored.type == kTypeInt32 ? -70000 : 11);
        EXPECT_EQ(i64, stored.type == kTypeInt64 ? -5000000000LL : 11);
        EXPECT_EQ(b, stored.type == kTypeBool);
        // Exact comparison is fine for floating point here, because 2.5 and -0.125 have exact
        // binary forms.
        EXPECT_EQ(f, stored.type == kTypeFloat ? 2.5f : 11.0f);
        EXPECT_EQ(d, stored.type == kTypeDouble ? -0.125 : 11.0);
        EXPECT_STREQ(s, stored.type == kTypeString ? "text" : "untouched");
        EXPECT_EQ(p, stored.type == kTypePointer ? static_cast<void*>(&m) : &i8);
        EXPECT_EQ(pt, stored.type == kTypePoint ? PPoint(1.5f, -2) : PPoint(11, 11));
        EXPECT_EQ(rc.bottom, stored.type == kTypeRect ? 4.0f : 11.0f);
        EXPECT_EQ(colour, stored.type == kTypeColor ? 0xFF00FF00u : 11u);
    }
}

TEST(PMessageItems, ValueFormsGiveNeutralValuesWhenAbsent)
{
    // The only item is a float, so the other finders meet a matching name with the wrong type. The
    // value forms cannot tell an absent item from a stored zero; callers that need the difference
    // use the out forms with their status.
    PMessage m;
    m.AddFloat("v", 3.0f, -1);
    EXPECT_EQ(m.FindInt32("v", 0), 0) << "an int32 finder does not see a float";
    EXPECT_EQ(m.FindInt8("v", 0), 0);
    EXPECT_EQ(m.FindInt16("v", 0), 0);
    EXPECT_EQ(m.FindInt64("v", 0), 0);
    EXPECT_FALSE(m.FindBool("v", 0));
    EXPECT_EQ(m.FindDouble("v", 0), 0.0);
    EXPECT_EQ(m.FindString("v", 0), nullptr);
    EXPECT_EQ(m.FindPointer("v", 0), nullptr);
    EXPECT_EQ(m.FindPoint("v", 0), PPoint(0, 0));
    const PRect rc = m.FindRect("v", 0);
    EXPECT_EQ(rc.left, 0.0f);
    EXPECT_EQ(rc.right, 0.0f) << "the neutral rectangle is (0, 0, 0, 0), not the invalid one";
    EXPECT_EQ(rc.bottom, 0.0f);
    EXPECT_EQ(m.FindFloat("v", 1), 0.0f) << "a second float does not exist";
    // The Get form takes no index and reads the first item of its type.
    EXPECT_EQ(m.GetFloat("v"), 3.0f);
    EXPECT_EQ(m.GetInt32("v"), 0);
}

TEST(PMessageItems, PayloadsInlineAndOnTheHeapReadBackWhole)
{
    // Up to 16 bytes live in the item, more on the heap.
    for (size_t length : {0u, 14u, 15u, 16u, 17u, 100u})
    {
        SCOPED_TRACE(length);
        const std::string text(length, 'x');
        PMessage m;
        m.AddString("s", text.c_str(), -1);
        // The size includes the NUL, so a text of 15 characters takes 16 bytes and stays inline
        // with a null pointer, while 16 characters take 17 bytes and go to the heap.
        EXPECT_EQ(m.ItemAt(0)->size, length + 1);
        EXPECT_EQ(m.ItemAt(0)->pointer != nullptr, length + 1 > 16);
        EXPECT_EQ(m.FindString("s", 0), text);

        std::vector<unsigned char> bytes(length);
        // Gives 100 distinct bytes, one of them zero: at i = 73 the value 512 wraps to 0. Code
        // that treated the buffer as a C string would stop there.
        for (size_t i = 0; i < length; i++)
            bytes[i] = static_cast<unsigned char>(i * 7 + 1);
        PBuffer in;
        for (unsigned char b : bytes)
            in += b;
        m.AddBuffer("b", in, -1);
        PBuffer out;
        ASSERT_EQ(m.FindBuffer("b", out, 0), 0);
        EXPECT_EQ(out.Cursor(), static_cast<int>(length));
        EXPECT_EQ(std::vector<unsigned char>(out.Data(), out.Data() + out.WrittenSize()), bytes);
    }
    PMessage m;
    PBuffer tenBytes(10);
    tenBytes.SetCursor(10);
    m.AddBuffer("ten", tenBytes, -1);
    // The out buffer grows to exactly the item's size, and never shrinks.
    PBuffer small(4);
    PBuffer large(64);
    ASSERT_EQ(m.FindBuffer("ten", small, 0), 0);
    ASSERT_EQ(m.FindBuffer("ten", large, 0), 0);
    EXPECT_EQ(small.Capacity(), 10);
    EXPECT_EQ(large.Capacity(), 64);
    // With a capacity of 64 the cursor is what tells how many bytes belong to the item.
    EXPECT_EQ(large.Cursor(), 10);

    m.AddString("p", PString(), -1);
    EXPECT_EQ(m.ItemAt(1)->size, 1u) << "an empty text is one NUL byte";
    // The cast selects the const char* overload. A null text is stored as an empty one, so the
    // finder returns "" and not null.
    m.AddString("n", static_cast<const char*>(nullptr), -1);
    EXPECT_STREQ(m.FindString("n", 0), "");
    PBuffer none;
    EXPECT_EQ(m.FindBuffer("missing", none, 0), -1);
}

TEST(PMessageItems, ReplaceChangesTheIndexthItemOrAppends)
{
    PMessage m;
    m.AddInt32("n", 1, -1).AddString("n", "a", -1).AddInt32("n", 2, -1);
    // Index 1 counts int32 items only, so this changes the third item of the list and leaves the
    // text between them alone.
    m.ReplaceInt32("n", 20, 1);
    EXPECT_EQ(Int32s(m, "n"), (std::vector<int>{1, 20}));
    EXPECT_EQ(m.CountItems(), 3) << "replaced in place";
    // Only two int32 items exist, so index 3 appends. The new item becomes int32 index 2, not 3.
    m.ReplaceInt32("n", 30, 3);
    EXPECT_EQ(Int32s(m, "n"), (std::vector<int>{1, 20, 30})) << "no fourth int32: appended";

    // Inline to heap and back, and a text that is the item's own.
    const std::string longText(40, 'L');
    m.ReplaceString("n", longText.c_str(), 0);
    EXPECT_EQ(m.FindString("n", 0), longText);
    // The source points into the heap payload being replaced, so the new text must be copied
    // before the old block is freed. The remaining 10 characters plus NUL take 11 bytes, which
    // brings the item back inline.
    m.ReplaceString("n", m.FindString("n", 0) + 30, 0);
    EXPECT_EQ(m.FindString("n", 0), std::string(10, 'L'));
    EXPECT_EQ(m.ItemAt(1)->pointer, nullptr);

    // None of these names exists yet, so replacing at index 0 adds the items.
    m.ReplaceRect("r", PRect(1, 2, 3, 4), 0).ReplaceColor("c", 7u, 0).ReplaceBool("b", true, 0);
    EXPECT_EQ(m.GetRect("r").right, 3.0f);
    unsigned int colour = 0;
    EXPECT_EQ(m.FindColor("c", &colour, 0), 0);
    EXPECT_EQ(colour, 7u);
    EXPECT_TRUE(m.GetBool("b"));
}

TEST(PMessageItems, SetAndGetWithFallbackKeepOneItemPerName)
{
    PMessage m;
    m.AddString("k", "text", -1).AddInt32("other", 1, -1).AddFloat("k", 1.0f, -1);
    // Set removes the items of that name whatever their type, here a text and a float, and then
    // appends one. That is why k ends up behind other.
    m.SetInt32("k", 3);
    EXPECT_EQ(m.CountNames("k"), 1);
    EXPECT_EQ(m.GetInt32("k"), 3);
    EXPECT_EQ(Names(m), (std::vector<std::string>{"other", "k"}));

    PMessage empty;
    // A Get with a fallback is not a pure read: when the item is absent it stores the fallback, so
    // the message grows from 0 to 1 items.
    EXPECT_EQ(empty.GetInt32("g", 5), 5);
    ASSERT_EQ(empty.CountItems(), 1);
    EXPECT_EQ(empty.ItemAt(0)->type, kTypeInt32);
    EXPECT_EQ(empty.FindInt32("g", 0), 5);
    EXPECT_EQ(empty.GetInt32("g", 9), 5) << "present: the stored value wins";
    // 2 to the power of 40 does not fit in 32 bits, so a narrowed store or return would fail here.
    EXPECT_EQ(empty.GetInt64("w", 1LL << 40), 1LL << 40);
    EXPECT_EQ(empty.GetFloat("f", 0.5f), 0.5f);
    EXPECT_EQ(empty.FindFloat("f", 0), 0.5f);

    // GetString: null fallback stores nothing; otherwise the fallback itself
    // comes back and a copy is stored.
    EXPECT_EQ(empty.GetString("s", nullptr), nullptr);
    EXPECT_EQ(empty.CountNames("s"), 0);
    const char* fallback = "dflt";
    // EXPECT_EQ on two const char* compares addresses, EXPECT_STREQ the characters. The first call
    // returns the caller's pointer, the later ones the copy held by the message.
    EXPECT_EQ(empty.GetString("s", fallback), fallback);
    EXPECT_STREQ(empty.GetString("s"), "dflt");
    EXPECT_NE(empty.GetString("s"), fallback);

    // Setting a name to a text held by one of the items it removes.
    m.SetString("k", "a text long enough for the heap");
    m.AddString("k", "second", -1);
    // FindString returns a pointer into the item, and that item is about to be removed. The text
    // has to be taken over before the removal, or the new item would be built from freed memory.
    m.SetString("k", m.FindString("k", 0));
    EXPECT_EQ(m.CountNames("k"), 1);
    EXPECT_STREQ(m.GetString("k"), "a text long enough for the heap");

    char raw[] = {1, 2, 3};
    // After the first two calls there are two items named raw with different types. The last call
    // removes both and leaves a single empty one.
    m.SetData("raw", raw, 3).AddInt8("raw", 1, -1).SetData("raw", raw, -4);
    void* data = nullptr;
    // Starts at -1 so that the 0 checked below must have been written by GetData.
    int size = -1;
    EXPECT_EQ(m.GetData("raw", &data, &size), 0);
    EXPECT_EQ(size, 0) << "a negative size counts as 0";
    EXPECT_EQ(m.CountNames("raw"), 1);
}

TEST(PMessageItems, RemoveByIndexAnyTypeAndByName)
{
    PMessage m;
    m.AddInt32("n", 1, -1).AddString("n", "two", -1).AddFloat("n", 3.0f, -1).AddInt32("x", 4, -1);
    // With kTypeAny the index counts all items named n, so 1 is the text. The result is -1
    // although an item was removed, so the effect has to be read from the item list.
    EXPECT_EQ(m.RemoveData("n", kTypeAny, 1), -1);
    ASSERT_EQ(m.CountItems(), 3);
    EXPECT_EQ(m.ItemAt(1)->type, kTypeFloat) << "the second n, a text, went";
    m.RemoveData("n", kTypeInt32, 5);
    EXPECT_EQ(m.CountItems(), 3) << "no sixth int32: nothing removed";

    // The name may be the stored name of an item that is removed.
    EXPECT_EQ(m.RemoveName(m.ItemAt(0)->name), -1);
    EXPECT_EQ(Names(m), (std::vector<std::string>{"x"}));
    m.MakeEmpty();
    EXPECT_TRUE(m.IsEmpty());
}

TEST(PMessageItems, CopiesOwnTheirNestedMessagesAndHeapPayloads)
{
    PMessage inner(p_fourcc("innr"));
    inner.AddString("deep", "a text that lives on the heap", -1);
    PMessage outer(p_fourcc("outr"));
    outer.AddMessage("child", &inner, -1);
    inner.AddInt32("later", 1, -1);
    EXPECT_EQ(outer.FindMessage("child", 0)->CountItems(), 1) << "AddMessage stored a copy";
    // A nested message records the fixed number 1000 as its size when added, not a byte count.
    EXPECT_EQ(outer.ItemAt(0)->size, 1000u);

    PMessage copy(outer);
    // The one-result form returns the nested message held by the copy itself, so this edit would
    // reach outer if both shared the child.
    copy.FindMessage("child", 0)->ReplaceString("deep", "changed", 0);
    EXPECT_STREQ(outer.FindMessage("child", 0)->GetString("deep"), "a text that lives on the heap");

    PMessage out;
    ASSERT_EQ(outer.FindMessage("child", &out, 0), 0);
    EXPECT_EQ(out.what, p_fourcc("innr"));
    out.AddInt32("x", 1, -1);
    EXPECT_EQ(outer.FindMessage("child", 0)->CountItems(), 1) << "the out form is a copy";
    EXPECT_EQ(outer.GetMessage2("none", &out), -1);

    // Assigning a message its own nested message, and nesting it into itself.
    outer.AddMessage("self", &outer, -1);
    EXPECT_EQ(outer.FindMessage("self", 0)->CountItems(), 1);
    // The source is owned by the message being assigned to. Its contents must be copied before the
    // old items are deleted.
    outer = *outer.FindMessage("child", 0);
    EXPECT_EQ(outer.what, p_fourcc("innr"));
    EXPECT_STREQ(outer.GetString("deep"), "a text that lives on the heap");

    // outer now has the content of child, with deep at position 0, so the absent m is appended at
    // position 1.
    outer.ReplaceMessage("m", &inner, 0);
    EXPECT_EQ(outer.ItemAt(1)->size, 0u) << "ReplaceMessage records 0";
    // Again the argument belongs to the item that gets removed. Setting goes the same way as
    // adding, so the recorded size changes from 0 to 1000.
    outer.SetMessage("m", outer.FindMessage("m", 0));
    EXPECT_EQ(outer.FindMessage("m", 0)->GetInt32("later"), 1);
    EXPECT_EQ(outer.ItemAt(1)->size, 1000u);
}

// Only its address matters: the test compares it with what the message returns.
bool Callback(void*, PMessage*)
{
    return true;
}

TEST(PMessageItems, CopiesCarryTheDeliveryFieldsAndMakeEmptyKeepsThem)
{
    // Declared before the messages because the handler captures it by reference and must not
    // outlive it.
    int calls = 0;
    PMessage m(p_fourcc("GEN!"));
    m.SetReplyHandler([&calls](PMessage*, void*) { return ++calls > 0; });
    m.SetCallback(Callback);
    m.SetCookie(&calls);
    // Not a real Context; the test only compares the pointer and never reads through it.
    m.SetTarget(reinterpret_cast<Context*>(&calls));
    m.AddInt32("v", 1, -1);

    PMessage copy;
    // The assignment comes before MakeEmpty, so the copy keeps its item while the original loses
    // its own.
    copy = m;
    m.MakeEmpty();
    for (const PMessage* x : {&m, &copy})
    {
        EXPECT_EQ(x->what, p_fourcc("GEN!"));
        EXPECT_EQ(x->Callback(), &Callback);
        EXPECT_EQ(x->Cookie(), &calls);
        EXPECT_EQ(x->Target(), reinterpret_cast<Context*>(&calls));
        ASSERT_TRUE(x->ReplyHandler());
        // Called once through each message. Both handlers refer to the same counter, which
        // therefore reaches 2.
        x->ReplyHandler()(nullptr, nullptr);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(copy.GetInt32("v"), 1);
}

TEST(PMessageItems, RawDataAndItsGuards)
{
    PMessage m;
    // The 17 bytes without initializers are zero. At 20 bytes the payload is past the 16 that fit
    // inline.
    const unsigned char bytes[20] = {1, 2, 3};
    m.AddData("d", p_fourcc("mine"), bytes, sizeof(bytes), -1);
    const void* data = nullptr;
    unsigned int size = 0;
    ASSERT_EQ(m.FindData("d", kTypeAny, &data, &size, 0), 0);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(std::memcmp(data, bytes, 20), 0);
    // kTypeRaw is an ordinary type here, not a wildcard like kTypeAny, so it does not match the
    // item stored as 'mine'.
    EXPECT_EQ(m.FindData("d", kTypeRaw, &data, &size, 0), -1);

    // Raw bytes are never taken for a nested message.
    m.AddData("bad", kTypeMessage, bytes, sizeof(bytes), -1);
    m.ReplaceData("bad", kTypeMessage, bytes, sizeof(bytes), 0);
    EXPECT_EQ(m.CountNames("bad"), 0);
    // A nested message is no byte run of 1000 bytes.
    PMessage child;
    m.AddMessage("m", &child, -1);
    ASSERT_EQ(m.FindData("m", kTypeAny, &data, &size, 0), 0);
    // For a nested message FindData hands out the address of the message object and a size of 0,
    // although the item itself records 1000. Callers must not treat the pointer as bytes to copy.
    EXPECT_EQ(data, m.FindMessage("m", 0));
    EXPECT_EQ(size, 0u);

    // A text without its NUL (raw data under 'CSTR') does not read as text.
    const char noNul[4] = {'a', 'b', 'c', 'd'};
    m.AddData("t", kTypeString, noNul, 4, -1);
    EXPECT_EQ(m.FindString("t", 0), nullptr);
    // The fallback is returned but not stored in this case, so the unreadable item stays the only
    // one under its name.
    EXPECT_EQ(m.GetString("t", "fallback"), std::string("fallback"));
    EXPECT_EQ(m.CountNames("t"), 1);
}

TEST(PMessageItems, HierarchicLookupIsTheMessageItself)
{
    PMessage m;
    m.AddInt32("a", 1, -1);
    PMessage* found = nullptr;
    char* leaf = nullptr;
    // For a plain name the lookup resolves to the message it was called on, with the whole name as
    // the leaf.
    EXPECT_EQ(m.FindHierarchicMessage("a", &found, &leaf, false), 0);
    EXPECT_EQ(found, &m);
    EXPECT_STREQ(leaf, "a");
    EXPECT_EQ(m.FindHierarchicDataItem("a", kTypeInt32, 0, &found, &leaf), m.ItemAt(0));
}

TEST(PMessageItems, ItemListGrowsPastItsFirstRoom)
{
    PMessage m;
    // Even numbers are appended and odd ones go to the front, giving 999, 997, ... 1, 0, 2, ...
    // 998. Growth is thus tested together with shifting the existing items.
    for (int i = 0; i < 1000; i++)
        m.AddInt32("n", i, i % 2 == 0 ? -1 : 0);
    EXPECT_EQ(m.CountItems(), 1000);
    EXPECT_EQ(m.FindInt32("n", 0), 999) << "odd values went to the front";
    EXPECT_EQ(m.FindInt32("n", 999), 998);
}

// Builds the expected dump prefix with the same %p formatting, so the platform's way of printing
// pointers does not affect the comparison.
std::string Address(const PMessage& m)
{
    char text[64];
    std::snprintf(text, sizeof(text), "PMessage(0x%p)", static_cast<const void*>(&m));
    return text;
}

TEST(PMessageDump, LinesForItemsAndNestedMessages)
{
    PMessage m(p_fourcc("GEN!"));
    m.AddInt32("v", 1, -1);
    // The dump leaves type and data blank for ordinary items. The hex digits of what are its four
    // characters: 47 45 4E 21 is GEN!.
    EXPECT_EQ(std::string(m.Dump(0).String()), Address(m) +
                                                   ": what=0x47454E21 ('GEN!'), 1 data items:\n"
                                                   "  \"v\", type=, size=4, data=\n");

    // The value 1 has no printable characters, so dashes take their place.
    PMessage low(1);
    EXPECT_EQ(std::string(low.Dump(0).String()),
              Address(low) + ": what=0x1 ('----'), 0 data items:\n");

    PMessage outer(p_fourcc("outr"));
    outer.AddMessage("m", &m, -1).AddBool("b", true, -1);
    // The dump shows the address of the stored copy, not that of m, so the expected text needs
    // this pointer.
    const PMessage* nested = outer.FindMessage("m", 0);
    // Item lines are indented by two spaces plus three per level: 5 at level 1 and 8 for the
    // nested message's items. Header lines are not indented, and the count covers direct items
    // only.
    EXPECT_EQ(std::string(outer.Dump(1).String()),
              Address(outer) + ": what=0x6F757472 ('outr'), 2 data items:\n" +
                  "     \"m\", type=, size=1000, data=" + Address(*nested) +
                  ": what=0x47454E21 ('GEN!'), 1 data items:\n"
                  "        \"v\", type=, size=4, data=\n"
                  "     \"b\", type=, size=1, data=\n");

    // Captures standard output until the matching Get call, which also ends the capture. DumpAll
    // must print the same text that Dump returns.
    testing::internal::CaptureStdout();
    outer.DumpAll(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(outer.Dump(1).String()));
}

} // namespace
