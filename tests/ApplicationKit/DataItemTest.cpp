/*
 * Checks DataItem by writing items into byte buffers, reading hand-built records back and watching
 * what subscribers are told. Most record tests go through two helpers: one flattens an item into
 * its own bytes, the other unflattens from an exact byte range and reports the cursor. The value
 * tests then cover how the eight-byte slot is widened, narrowed or written through to a bound
 * variable. The notification tests follow a set from the comparison to the subscribers in list
 * order, including handlers that edit the list or delete the item during the pass. Copies and
 * moves come last, because they decide who keeps the value and the subscribers.
 */
#include "DataItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ByteSupport.h"
#include "Context.h"
#include "PBuffer.h"
#include "PMessage.h"
#include "PString.h"

namespace
{

using cantivo_test::Bytes;
using cantivo_test::Difference;
using cantivo_test::Join;

// Copies the written range out, so the result outlives the local buffer. A nonzero Flatten result
// fails the test but does not stop it, and the bytes written so far are still returned for
// comparison.
Bytes Flat(const DataItem& item)
{
    PBuffer buffer;
    EXPECT_EQ(item.Flatten(buffer), 0);
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Reads a record from exactly these bytes (no spare capacity to lean on).
int32_t Read(DataItem& item, const Bytes& bytes, int* cursorAfter = nullptr)
{
    // An empty vector may return any pointer from data(), so the empty case passes null explicitly
    // with size 0.
    PBuffer buffer(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()));
    int32_t result = item.Unflatten(buffer);
    // The cursor is reported after a failed read too. The malformed records rely on this to prove
    // that a rejected record leaves the cursor at 0.
    if (cursorAfter != nullptr)
        *cursorAfter = buffer.Cursor();
    return result;
}

// Records the order in which subscribers are told.
struct Log
{
    std::vector<std::string> calls;
};

// Cookie for Record. Several of these point to one Log, so the order of calls across different
// subscribers shows up in a single list. The item gets only the address, so a Tagged must live as
// long as its subscription.
struct Tagged
{
    Log* log;
    std::string name;
};

// The name comes from the cookie and not from the item, so one function can serve many
// subscriptions. Function and cookie together identify a subscription when it is removed.
void Record(DataItem*, void* cookie)
{
    auto* tagged = static_cast<Tagged*>(cookie);
    tagged->log->calls.push_back(tagged->name);
}

// Stored low byte first: the code 0x44617461 lies in memory as 61 74 61 44. The type codes below
// follow the same order, which is why their bytes read backwards.
const Bytes kTag = {0x61, 0x74, 0x61, 0x44}; // 'Data'

} // namespace

// ---- Record bytes ----

TEST(DataItemRecord, GoldenBytes)
{
    // These variables are declared ahead of the table because the factories capture them by
    // reference and the bound items read them when flattened.
    int boundInt = 7;
    PString boundText("hi");
    unsigned char block[3] = {1, 2, 3};
    struct Case
    {
        const char* what;
        // A factory instead of a finished item, so that each item is built inside the loop under
        // its trace name.
        std::function<DataItem()> make;
        Bytes expected;
    };
    // Each record is the tag, the four-byte type code and then the value, low byte first:
    // 0xDEADBEEF ends in EF BE AD DE. Types with no storable value stop after eight bytes. A bound
    // item must give the same bytes as an inline item of that type, so the reader needs no
    // knowledge of binding.
    const Case cases[] = {
        {"default", [] { return DataItem(); },
         Join({kTag, {0x54, 0x59, 0x4E, 0x41}})}, // 'ANYT', no value
        {"int 5", [] { return DataItem(5); },
         Join({kTag,
               {0x47, 0x4E, 0x4F, 0x4C},    // 'LONG'
               {0x05, 0x00, 0x00, 0x00}})}, // 5
        {"owned abc", [] { return DataItem(PString("abc")); },
         Join({kTag,
               {0x52, 0x54, 0x53, 0x50},    // 'PSTR'
               {0x61, 0x62, 0x63, 0x00}})}, // "abc" and its NUL
        {"signed char -2", [] { return DataItem(static_cast<signed char>(-2)); },
         Join({kTag,
               {0x45, 0x54, 0x59, 0x42}, // 'BYTE'
               {0xFE}})},                // one byte
        {"unsigned int", [] { return DataItem(0xDEADBEEFu); },
         Join({kTag,
               {0x47, 0x4E, 0x4C, 0x55}, // 'ULNG'
               {0xEF, 0xBE, 0xAD, 0xDE}})},
        {"long long", [] { return DataItem(0x0102030405060708LL); },
         Join({kTag,
               {0x47, 0x4E, 0x4C, 0x4C}, // 'LLNG'
               {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}})},
        {"unsigned long long", [] { return DataItem(~0ULL); },
         Join({kTag,
               {0x47, 0x4C, 0x4C, 0x55}, // 'ULLG'
               {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
        {"float 1.5", [] { return DataItem(1.5f); },
         Join({kTag,
               {0x54, 0x4F, 0x4C, 0x46},    // 'FLOT'
               {0x00, 0x00, 0xC0, 0x3F}})}, // IEEE 1.5
        {"bound int", [&] { return DataItem(&boundInt); },
         Join({kTag,
               {0x47, 0x4E, 0x4F, 0x4C},    // 'LONG', bound bit cleared
               {0x07, 0x00, 0x00, 0x00}})}, // the variable's value
        {"bound PString", [&] { return DataItem(&boundText); },
         Join({kTag,
               {0x52, 0x54, 0x53, 0x50}, // 'PSTR'
               {0x68, 0x69, 0x00}})},    // "hi"
        {"caller's text", [] { return DataItem("text"); },
         Join({kTag, {0x52, 0x41, 0x48, 0x43}})}, // 'CHAR', no value
        {"pointer", [&] { return DataItem(static_cast<void*>(&boundInt)); },
         Join({kTag, {0x52, 0x54, 0x4E, 0x50}})}, // 'PNTR', never the address
        {"block", [&] { return DataItem(block, 3); },
         Join({kTag, {0x55, 0x52, 0x54, 0x53}})}, // 'STRU', no bytes
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DataItem item = c.make();
        // An empty difference means the two byte sequences are equal.
        EXPECT_EQ(Difference(Flat(item), c.expected), "");
    }
}

TEST(DataItemRecord, ReadsBackWhatWasWritten)
{
    struct Case
    {
        const char* what;
        DataItem item;
        uint32_t type;
        long long asInt64;
    };
    // Narrow values are widened to 32 bits with their sign, and the upper half of the slot is
    // zero. The byte FE therefore becomes 0xFFFFFFFE, which GetInt64 returns as 4294967294 and not
    // as -2. Only the 64-bit item keeps its sign through GetInt64, so -5 comes back as -5.
    Case cases[] = {
        {"int 5", DataItem(5), DataItem::kInt32, 5},
        {"int -1", DataItem(-1), DataItem::kInt32, 0xFFFFFFFFLL},
        {"signed char -2", DataItem(static_cast<signed char>(-2)), DataItem::kInt8, 0xFFFFFFFELL},
        {"unsigned char 200", DataItem(static_cast<unsigned char>(200)), DataItem::kInt8,
         // Records hold bytes sign-extended on reading.
         0xFFFFFFC8LL},
        {"long long", DataItem(-5LL), DataItem::kInt64, -5},
        {"default", DataItem(), DataItem::kAny, 0},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DataItem read;
        Bytes bytes = Flat(c.item);
        // No successful read ends at -1, so a cursor that was not reported cannot match the
        // expected size.
        int cursor = -1;
        EXPECT_EQ(Read(read, bytes, &cursor), 0);
        // The reader must consume the whole record and nothing beyond it, since records may follow
        // each other in one buffer.
        EXPECT_EQ(cursor, static_cast<int>(bytes.size()));
        EXPECT_EQ(read.Type(), c.type);
        EXPECT_EQ(read.GetInt64(), c.asInt64);
    }

    DataItem text;
    ASSERT_EQ(Read(text, Flat(DataItem(PString("abc")))), 0);
    EXPECT_EQ(text.Type(), DataItem::kPString);
    EXPECT_STREQ(text.GetString(), "abc");

    // A bound item writes its variable's value and reads back inline.
    float variable = 2.5f;
    DataItem bound(&variable);
    DataItem fromBound;
    ASSERT_EQ(Read(fromBound, Flat(bound)), 0);
    // The record holds the value 2.5 and no address, so the item read from it has no link to the
    // variable.
    EXPECT_FALSE(fromBound.IsBound());
    EXPECT_EQ(fromBound.GetFloat(), 2.5f);
}

TEST(DataItemRecord, ShortValuesAreSignExtendedAndHighHalfKept)
{
    // 'SHRT' comes only from records.
    DataItem item(0x1111111122222222LL);
    // FE FF is 0xFFFE, or -2 in 16 bits. It is sign-extended to 0xFFFFFFFE and replaces the low
    // half 22222222, while the high half 11111111 stays from the old value.
    ASSERT_EQ(Read(item, Join({kTag, {0x54, 0x52, 0x48, 0x53}, {0xFE, 0xFF}})), 0);
    EXPECT_EQ(item.Type(), DataItem::kInt16);
    EXPECT_EQ(item.GetInt32(), -2);
    // Only four bytes were read: the high half of the slot stays.
    EXPECT_EQ(item.GetUInt64(), 0x11111111FFFFFFFEULL);
}

TEST(DataItemRecord, UntaggedRecordLeavesItsName)
{
    DataItem item;
    const Bytes bytes = Join({{0x47, 0x4E, 0x4F, 0x4C},             // 'LONG', no tag
                              {'v', 'o', 'l', 'u', 'm', 'e', 0x00}, // name
                              {0x05, 0x00, 0x00, 0x00}});           // 5
    int cursor = -1;
    // The result is neither 0 nor -1, yet the record has been read in full: the value is set and
    // the cursor stands at the end. A caller that takes every nonzero result as a failure would
    // discard a good item.
    EXPECT_EQ(Read(item, bytes, &cursor), static_cast<int32_t>(0x80000006u));
    EXPECT_EQ(cursor, static_cast<int>(bytes.size()));
    EXPECT_EQ(item.GetInt32(), 5);
    // The name is left in a global, so the next untagged record may replace it. Read it directly
    // after the Unflatten that set it.
    EXPECT_EQ(last_data_name, "volume");
}

// A record the reader cannot trust returns -1 and changes neither the item,
// its subscribers nor the cursor.
TEST(DataItemRecord, MalformedLadder)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        int32_t result;
    };
    // Each row but the last spoils one aspect of a record, and the last shows that the same setup
    // accepts a good one. For the bound bit only the highest byte of the type changes, from 4C to
    // CC, which sets bit 31.
    const Case cases[] = {
        {"empty", {}, -1},
        {"tag only", kTag, -1},
        {"tag and half a type", Join({kTag, {0x47, 0x4E}}), -1},
        // The record has no version: an unknown type code stands for it.
        {"unknown type", Join({kTag, {'Q', 'Q', 'Q', 'Q'}, {0x05, 0x00, 0x00, 0x00}}), -1},
        {"value past the end", Join({kTag, {0x47, 0x4E, 0x4F, 0x4C}, {0x05, 0x00}}), -1},
        {"eight bytes cut to seven", Join({kTag, {0x47, 0x4E, 0x4C, 0x4C}, {1, 2, 3, 4, 5, 6, 7}}),
         -1},
        {"text without its NUL", Join({kTag, {0x52, 0x54, 0x53, 0x50}, {'a', 'b'}}), -1},
        {"untagged name without its NUL", Join({{0x47, 0x4E, 0x4F, 0x4C}, {'n', 'a'}}), -1},
        // The bound bit would make the value an address.
        {"bound bit set", Join({kTag, {0x47, 0x4E, 0x4F, 0xCC}, {0x05, 0x00, 0x00, 0x00}}), -1},
        {"pointer", Join({kTag, {0x52, 0x54, 0x4E, 0x50}, {1, 2, 3, 4, 5, 6, 7, 8}}), -1},
        {"caller's text", Join({kTag, {0x52, 0x41, 0x48, 0x43}}), -1},
        {"block", Join({kTag, {0x55, 0x52, 0x54, 0x53}}), -1},
        {"well-formed", Join({kTag, {0x47, 0x4E, 0x4F, 0x4C}, {0x05, 0x00, 0x00, 0x00}}), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The item starts with a string of its own and one subscriber, so a rejected record has
        // something to damage: type, text and subscription are all checked afterwards.
        DataItem item(PString("keep"));
        int told = 0;
        item.Subscribe([&](DataItem*) { told++; });
        int cursor = -1;
        EXPECT_EQ(Read(item, c.bytes, &cursor), c.result);
        // Holds for the good record as well. Unflatten replaces the value without telling anybody
        // and keeps the subscriptions, unlike assignment, which drops them.
        EXPECT_EQ(told, 0);
        EXPECT_EQ(item.CountSubscribers(), 1);
        if (c.result == -1)
        {
            EXPECT_EQ(cursor, 0);
            EXPECT_EQ(item.Type(), DataItem::kPString);
            EXPECT_STREQ(item.GetString(), "keep");
        }
        else
        {
            EXPECT_EQ(cursor, static_cast<int>(c.bytes.size()));
            EXPECT_EQ(item.Type(), DataItem::kInt32);
            // The old string's address does not survive in the slot.
            EXPECT_EQ(item.GetUInt64(), 5u);
            // The value read is only four bytes long, but the slot held a string before, so its
            // upper half has to be cleared too. This differs from reading over an inline number,
            // where the high half stays.
            EXPECT_EQ(item.GetPointer(), reinterpret_cast<void*>(5));
        }
    }
}

TEST(DataItemRecord, ReadsAtTheCursorOfALongerBuffer)
{
    PBuffer buffer;
    buffer += 0x12345678; // something before
    DataItem(5).Flatten(buffer);
    DataItem(PString("x")).Flatten(buffer);
    // The appended integer takes four bytes, so the first record starts at 4. It is 12 bytes long
    // (tag, type, value), which puts the second record at 16. Nothing moves the cursor between the
    // two reads: the first must leave it exactly there.
    buffer.SetCursor(4);
    DataItem first, second;
    EXPECT_EQ(first.Unflatten(buffer), 0);
    EXPECT_EQ(second.Unflatten(buffer), 0);
    EXPECT_EQ(first.GetInt32(), 5);
    EXPECT_STREQ(second.GetString(), "x");
}

// ---- Values ----

TEST(DataItemValue, DefaultAndWidths)
{
    DataItem empty;
    EXPECT_EQ(empty.Type(), DataItem::kAny);
    EXPECT_EQ(empty.GetInt64(), 0);
    EXPECT_EQ(empty.GetDouble(), 0.0);
    // Without a text the two string getters differ: GetString gives null, GetPString an empty
    // string. Callers of GetString have to check.
    EXPECT_EQ(empty.GetString(), nullptr);
    EXPECT_EQ(empty.GetPString(), "");

    DataItem minusOne(-1);
    // A 32-bit value fills the low half of the slot and the high half is zero, so -1 widens to
    // 0xFFFFFFFF. The narrower getters cut that down to 0xFF or 0xFFFF and apply their own sign.
    EXPECT_EQ(minusOne.GetUInt64(), 4294967295ULL);
    EXPECT_EQ(minusOne.GetInt8(), -1);
    EXPECT_EQ(minusOne.GetUInt8(), 255u);
    EXPECT_EQ(minusOne.GetInt16(), -1);
    EXPECT_EQ(minusOne.GetUInt16(), 65535u);

    EXPECT_EQ(DataItem(static_cast<signed char>(-3)).GetInt32(), -3);
    // The constructor keeps an unsigned char positive. The same byte C8 read from a record comes
    // back as -56, because both char kinds share one record type.
    EXPECT_EQ(DataItem(static_cast<unsigned char>(200)).GetInt32(), 200);

    // No double type: the eight bytes of the slot read as a double.
    DataItem bits(0x3FF8000000000000LL);
    // 0x3FF8000000000000 is the IEEE 754 pattern of 1.5. SetDouble likewise stores the pattern of
    // 2.0 and not the integer 2, and leaves the type as it was.
    EXPECT_EQ(bits.GetDouble(), 1.5);
    bits.SetDouble(2.0);
    EXPECT_EQ(bits.Type(), DataItem::kInt64);
    EXPECT_EQ(bits.GetUInt64(), 0x4000000000000000ULL);
}

TEST(DataItemValue, TextsAndPointers)
{
    const char* callerText = "caller";
    DataItem chars(callerText);
    // Compares addresses, not characters. The item keeps the caller's pointer, so the text has to
    // outlive the item.
    EXPECT_EQ(chars.GetString(), callerText); // not copied
    EXPECT_EQ(chars.GetPString(), "caller");

    PString variable("one");
    DataItem bound(&variable);
    // The text goes through to the variable, and later changes of the variable show in the item,
    // because a bound item holds no value of its own.
    bound.SetString("two");
    EXPECT_EQ(variable, "two");
    variable = "three";
    EXPECT_STREQ(bound.GetString(), "three");

    int target = 0;
    void* pointerVariable = nullptr;
    DataItem boundPointer(&pointerVariable);
    boundPointer.SetPointer(&target);
    EXPECT_EQ(pointerVariable, &target);
    EXPECT_EQ(boundPointer.GetPointer(), &target);

    DataItem inlinePointer(static_cast<void*>(nullptr));
    inlinePointer.SetPointer(&target);
    EXPECT_EQ(inlinePointer.GetPointer(), &target);

    // A pointer setter on an inline number does nothing.
    DataItem number(5);
    number.SetPointer(&target);
    EXPECT_EQ(number.GetInt64(), 5);

    unsigned char bytes[4] = {9, 8, 7, 6};
    DataItem block(bytes, 4);
    bytes[0] = 0; // the item keeps its own copy
    PBuffer buffer;
    buffer += 0x11111111;
    buffer += 0x22222222;
    // Getting a block replaces what the buffer held: eight bytes were there, and afterwards the
    // written size and the cursor are both 4.
    block.Get(buffer);
    EXPECT_EQ(buffer.Cursor(), 4);
    ASSERT_EQ(buffer.WrittenSize(), 4);
    EXPECT_EQ(std::memcmp(buffer.Data(), "\x09\x08\x07\x06", 4), 0);

    PBuffer untouched;
    untouched += 0x11111111;
    // An item that is no block leaves the buffer alone, so the cursor is still behind the four
    // bytes added above.
    number.Get(untouched);
    EXPECT_EQ(untouched.Cursor(), 4);
}

// Setters never write past a bound variable narrower than the value, nor over
// a string or block. Exact-size heap variables let the address sanitizer
// catch any stray byte.
TEST(DataItemValue, NarrowBoundVariablesGetOnlyTheirOwnBytes)
{
    auto byte = std::make_unique<signed char>(0);
    DataItem item(byte.get());
    int told = 0;
    item.Subscribe([&](DataItem*) { told++; });

    // Only the low byte 0x78 fits. The comparison for a change is made on that stored byte and not
    // on the full argument, which is why the next call tells nobody.
    item.Set(0x12345678);
    EXPECT_EQ(*byte, 0x78);
    EXPECT_EQ(told, 1);
    item.Set(0x7FFFFF78); // the same byte: no change
    EXPECT_EQ(told, 1);
    item.Set(-1LL);
    EXPECT_EQ(*byte, -1);
    item.Set(1.0);
    item.Set(std::numeric_limits<float>::quiet_NaN());
    // One call from the first set, then one each for -1, 1.0 and the NaN.
    EXPECT_EQ(told, 4);
    // Only the address's low byte is stored: a change is reported unless it
    // happens to equal the byte the NaN left.
    const signed char before = *byte;
    item.SetPointer(&told);
    const auto low = static_cast<signed char>(reinterpret_cast<uintptr_t>(&told));
    EXPECT_EQ(item.GetInt8(), low);
    EXPECT_EQ(told, low != before ? 5 : 4);
    // Wider reads give the variable's byte and zeros.
    *byte = -2;
    // The bound byte is not sign-extended here: -2 is read as 0xFE, or 254. An inline signed char
    // behaves differently, since its constructor widens it with the sign.
    EXPECT_EQ(item.GetUInt64(), 0xFEu);

    auto word = std::make_unique<int>(0);
    DataItem wordItem(word.get());
    wordItem.SetInt64(0x1122334455667788LL);
    EXPECT_EQ(*word, 0x55667788);
    EXPECT_EQ(wordItem.GetUInt64(), 0x55667788u);

    // Numeric and pointer setters leave strings and blocks alone.
    DataItem owned(PString("text"));
    // The slot of an owned string leads to its text. Storing a number or null there would lose the
    // string, so the setters must check the type first. Reading such an item as a number gives 0
    // and never an address.
    owned.SetInt64(0);
    owned.SetPointer(nullptr);
    EXPECT_STREQ(owned.GetString(), "text");
    EXPECT_EQ(owned.GetInt64(), 0);

    // make_unique zeroes the array, so filling one character leaves a terminated text. With only
    // two bytes allocated, an eight-byte store would run past the end.
    auto shortText = std::make_unique<char[]>(2);
    shortText[0] = 'a';
    DataItem chars(static_cast<const char*>(shortText.get()));
    chars.SetInt64(-1);
    chars.SetPointer(nullptr);
    EXPECT_STREQ(chars.GetString(), "a");
    EXPECT_EQ(chars.GetInt64(), 0);

    PString variable("bound");
    DataItem boundText(&variable);
    // All ones would overwrite the inside of the PString object if the setter treated it as a
    // plain eight-byte variable.
    boundText.SetUInt64(~0ULL);
    boundText.SetPointer(nullptr);
    EXPECT_EQ(variable, "bound");

    unsigned char bytes[2] = {1, 2};
    DataItem block(bytes, 2);
    block.SetInt64(0);
    PBuffer out;
    block.Get(out);
    EXPECT_EQ(out.WrittenSize(), 2);
    EXPECT_EQ(out[1], 2);
}

// ---- Notification ----

TEST(DataItemNotify, OnlyRealChangesInSubscriptionOrder)
{
    Log log;
    // Declared before the item and so destroyed after it, which keeps the cookies valid for as
    // long as the item holds them.
    Tagged a{&log, "a"}, b{&log, "b"};
    DataItem item(5);
    item.Subscribe(Record, &a);
    item.Subscribe(
        [&](DataItem* changed)
        {
            EXPECT_EQ(changed, &item);
            log.calls.push_back("f");
        });
    item.Subscribe(Record, &b);
    item.Subscribe(Record, &a); // twice: told twice

    item.Set(5);
    EXPECT_TRUE(log.calls.empty());
    item.Set(6);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"a", "f", "b", "a"}));

    log.calls.clear();
    // Removal takes the first match from the front, so the later "a" keeps its place behind "b".
    item.Unsubscribe(Record, &a); // only the first
    item.Set(7);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"f", "b", "a"}));

    Tagged never{&log, "never"};
    // The function is subscribed but not with this cookie. Both must match, so nothing is removed
    // and three subscriptions remain.
    item.Unsubscribe(Record, &never);
    item.Unsubscribe(nullptr, nullptr); // cannot reach the callable
    EXPECT_EQ(item.CountSubscribers(), 3);
}

TEST(DataItemNotify, ComparesPerType)
{
    struct Case
    {
        const char* what;
        DataItem item;
        std::function<void(DataItem&)> set;
        int told;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Floating-point values are compared as numbers and not as bits. NaN differs from itself, so
    // each set counts as a change, while -0 equals +0 and counts as none. A 32-bit setter compares
    // only the low half: in 0x100000009 that is already 9. Strings are not compared at all, so
    // setting the same text tells the subscriber again.
    Case cases[] = {
        {"float NaN, twice", DataItem(nan),
         [&](DataItem& i)
         {
             i.Set(nan);
             i.Set(nan);
         },
         2},
        {"double NaN", DataItem(0LL), [](DataItem& i) { i.Set(std::nan("")); }, 1},
        {"float -0 on +0", DataItem(0.0f), [](DataItem& i) { i.Set(-0.0f); }, 0},
        {"64-bit same", DataItem(9LL), [](DataItem& i) { i.SetInt64(9); }, 0},
        {"32-bit setter on the low half", DataItem(0x100000009LL),
         [](DataItem& i) { i.SetUInt32(9); }, 0},
        {"same text", DataItem(PString("a")), [](DataItem& i) { i.SetString("a"); }, 1},
        {"caller's text", DataItem("a"), [](DataItem& i) { i.SetString("b"); }, 0},
        {"pointer same", DataItem(static_cast<void*>(nullptr)),
         [](DataItem& i) { i.SetPointer(nullptr); }, 0},
    };
    // Not const, because subscribing and setting change the item inside the table.
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        int told = 0;
        c.item.Subscribe([&](DataItem*) { told++; });
        c.set(c.item);
        EXPECT_EQ(told, c.told);
    }
}

TEST(DataItemNotify, BoundVariable)
{
    int variable = 1;
    DataItem item(&variable);
    int told = 0;
    item.Subscribe([&](DataItem*) { told++; });
    item.Set(2);
    EXPECT_EQ(variable, 2);
    EXPECT_EQ(told, 1);
    // A direct write to the variable tells nobody. The item compares against the variable's
    // current value, so setting 3 afterwards is no change, and DataWasSet is the way to announce
    // it.
    variable = 3;
    EXPECT_EQ(item.GetInt32(), 3);
    item.Set(3);
    EXPECT_EQ(told, 1);
    item.DataWasSet();
    EXPECT_EQ(told, 2);
}

namespace
{

// Takes the code and the item pointer out of each message while handling it, so the test never
// needs the message itself later.
class RecordingContext : public Context
{
public:
    RecordingContext() : Context(nullptr, "observer") {}
    bool MessageReceived(PMessage* message) override
    {
        codes.push_back(message->what);
        items.push_back(message->FindPointer("dataitem"));
        return true;
    }
    std::vector<uint32_t> codes;
    std::vector<void*> items;
};

} // namespace

TEST(DataItemNotify, ContextsGetAMessage)
{
    RecordingContext context;
    DataItem item(0);
    item.Subscribe(&context, p_fourcc("chng"));
    item.Subscribe(&context, p_fourcc("more"));
    item.Set(1);
    // The check follows directly on the set, with no message loop in between: the messages are
    // delivered before Set returns.
    EXPECT_EQ(context.codes, (std::vector<uint32_t>{p_fourcc("chng"), p_fourcc("more")}));
    EXPECT_EQ(context.items, (std::vector<void*>{&item, &item}));

    // The context and the code together identify the subscription, so the one with the other code
    // stays. A code that was never subscribed is ignored.
    item.Unsubscribe(&context, p_fourcc("chng"));
    item.Unsubscribe(&context, p_fourcc("none"));
    item.Set(2);
    // Two messages from the first set and one from the second.
    EXPECT_EQ(context.codes.size(), 3u);
    EXPECT_EQ(context.codes.back(), p_fourcc("more"));
}

TEST(DataItemNotify, SubscribersChangingTheListDuringAPass)
{
    Log log;
    Tagged late{&log, "late"}, second{&log, "second"};
    DataItem item(0);
    bool added = false;
    // Adds a subscription (reached in the same pass) and removes a later
    // one (not called any more).
    item.Subscribe(
        [&](DataItem* changed)
        {
            log.calls.push_back("first");
            // Without this guard each later pass would add another "late". In the first pass the
            // list goes from first, second to first, second, late and then to first, late, and the
            // running pass has to follow both changes.
            if (!added)
            {
                added = true;
                changed->Subscribe(Record, &late);
                changed->Unsubscribe(Record, &second);
            }
        });
    item.Subscribe(Record, &second);
    item.Set(1);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first", "late"}));
    EXPECT_EQ(item.CountSubscribers(), 2);

    // A handler that removes itself is not called again.
    struct SelfRemover
    {
        static void Handle(DataItem* changed, void* cookie)
        {
            ++*static_cast<int*>(cookie);
            // Removes the entry that is being called at this moment. The pass must not depend on
            // that entry after the handler returns.
            changed->Unsubscribe(Handle, cookie);
        }
    };
    int calls = 0;
    item.Subscribe(SelfRemover::Handle, &calls);
    item.Set(2);
    item.Set(3);
    EXPECT_EQ(calls, 1);
}

TEST(DataItemNotify, ASubscriberMayDestroyTheItem)
{
    auto* item = new DataItem(0);
    int later = 0;
    // Captures nothing, and does nothing after the delete, because the callable itself belongs to
    // the item being destroyed.
    item->Subscribe([](DataItem* changed) { delete changed; });
    item->Subscribe([&](DataItem*) { later++; });
    item->Set(1); // the pass ends with the item
    // Checks a local counter, since the item pointer is dangling by now.
    EXPECT_EQ(later, 0);

    // Assigning to the item drops its subscriptions, also during a pass.
    DataItem other(0);
    int after = 0;
    // The assignment also drops the subscription that is running. The pass must stop there, and
    // the item keeps the assigned 5, not the 1 that started the pass.
    other.Subscribe([](DataItem* changed) { *changed = DataItem(5); });
    other.Subscribe([&](DataItem*) { after++; });
    other.Set(1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(other.CountSubscribers(), 0);
    EXPECT_EQ(other.GetInt32(), 5);
}

// ---- Copies and moves ----

TEST(DataItemCopy, CopiesTakeValuesNotSubscribers)
{
    int told = 0;
    DataItem text(PString("abc"));
    text.Subscribe([&](DataItem*) { told++; });

    DataItem copy(text);
    EXPECT_EQ(copy.CountSubscribers(), 0);
    copy.SetString("xyz"); // its own string
    EXPECT_STREQ(text.GetString(), "abc");
    EXPECT_EQ(told, 0);

    int variable = 4;
    DataItem bound(&variable);
    DataItem boundCopy(bound);
    // A copy of a bound item is bound to the same variable, so a set through either one is seen by
    // both.
    boundCopy.Set(8);
    EXPECT_EQ(variable, 8);
    EXPECT_EQ(bound.GetInt32(), 8);

    unsigned char bytes[3] = {1, 2, 3};
    DataItem block(bytes, 3);
    DataItem blockCopy;
    blockCopy = block;
    EXPECT_EQ(blockCopy.Size(), 3);
    // The block is copied in depth. With a shared address, both items would depend on the same
    // storage.
    EXPECT_NE(blockCopy.GetPointer(), block.GetPointer());

    // Assignment drops the target's subscriptions and tells nobody.
    text = DataItem(1);
    EXPECT_EQ(text.CountSubscribers(), 0);
    EXPECT_EQ(told, 0);
    // Assigning an item to itself must not release its value before copying it.
    text = text;
    EXPECT_EQ(text.GetInt32(), 1);
}

TEST(DataItemCopy, MovesTakeEverything)
{
    DataItem source(PString("abc"));
    DataItem* toldWith = nullptr;
    source.Subscribe([&](DataItem* changed) { toldWith = changed; });

    DataItem target(std::move(source));
    // A moved-from item is an inline integer 0 without subscribers. It does not go back to the
    // type of a default item.
    EXPECT_EQ(source.Type(), DataItem::kInt32);
    EXPECT_EQ(source.GetInt64(), 0);
    EXPECT_EQ(source.CountSubscribers(), 0);
    EXPECT_STREQ(target.GetString(), "abc");
    target.SetString("d");
    // The subscriptions move along, and the callback receives the new item's address. A subscriber
    // that stored the old address would be looking at the emptied source.
    EXPECT_EQ(toldWith, &target);

    DataItem assigned(7);
    assigned = std::move(target);
    EXPECT_STREQ(assigned.GetString(), "d");
    // Move assignment replaces the target's value and brings the source's subscription with it,
    // whereas copy assignment leaves the target with none.
    EXPECT_EQ(assigned.CountSubscribers(), 1);
    EXPECT_EQ(target.Type(), DataItem::kInt32);
}
