/*
 * Checks how Object moves bound member variables to and from a PMessage through the Preference
 * members declared beside them. Each Preference registers an address, a size, a name and a default
 * with its owner as it is constructed. WritePreferences then walks these bindings in order and
 * puts one item per name into the message, while ReadPreferences looks each name up and falls back
 * on the default for plain values. Small owner structs declared inside the tests isolate one rule
 * each: text ownership, size limits, arrays, nested objects and buffers.
 */
#include "Object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PBuffer.h"
#include "PMessage.h"
#include "PPoint.h"
#include "PRect.h"
#include "PString.h"

namespace
{

// Keeps the message's own order and repeats a name that occurs twice, so both order and duplicates
// can be compared.
std::vector<std::string> Names(const PMessage& m)
{
    std::vector<std::string> names;
    for (int i = 0; i < m.CountItems(); i++)
        names.push_back(m.ItemAt(i)->name);
    return names;
}

// One variable of every single-value and text kind.
class Settings : public Object
{
public:
    signed char byteValue = 0;
    unsigned char ubyteValue = 0;
    short shortValue = 0;
    int intValue = 0;
    unsigned int uintValue = 0;
    long long longValue = 0;
    float floatValue = 0;
    double doubleValue = 0;
    char* heapText = nullptr;
    char arrayText[16] = {};
    PString stringValue;
    PRect rectValue;
    PPoint pointValue;

    // Members are constructed in declaration order, so the bindings are registered from p1 to p13.
    // The written items follow this order, and the tests compare against it; moving a line here
    // changes their expected lists. Registering does not apply the default: the variable keeps its
    // initial value until the first read.
    Preference p1{this, &byteValue, 1, "byte", -5};
    Preference p2{this, &ubyteValue, 1, "ubyte", 200};
    Preference p3{this, &shortValue, 2, "short", -1234};
    Preference p4{this, &intValue, 4, "int", 100};
    // The default is above the range of a signed int. The message has the same 32-bit item type
    // for both, so the value travels as its bit pattern.
    Preference p5{this, &uintValue, 4, "uint", 4000000000u};
    Preference p6{this, &longValue, 8, "long", 1LL << 40};
    Preference p7{this, &floatValue, 4, "float", 1.5f};
    Preference p8{this, &doubleValue, 8, "double", 2.25};
    // Binds the address of the pointer, so reading replaces the pointer with a new text. The array
    // in the next line is bound by its own address and filled in place within 16 bytes.
    Preference p9{this, &heapText, 8, "heap", "heap default"};
    Preference p10{this, arrayText, 16, "array", "array default"};
    Preference p11{this, &stringValue, 16, "string", "string default"};
    Preference p12{this, &rectValue, 16, "rect", PRect(1, 2, 3, 4)};
    Preference p13{this, &pointValue, 8, "point", PPoint(5, 6)};
};

// Writes a byte count and its bytes; reads them back.
class Counter : public Object
{
public:
    int value = 0;
    // Lets a test tell an object that was never read from one that read an unchanged value.
    int unflattenCalls = 0;
    int Flatten(PBuffer& buffer) override
    {
        buffer += value;
        return 0;
    }
    int Unflatten(PBuffer& buffer) override
    {
        unflattenCalls++;
        // This operator takes four bytes from the buffer's cursor into value; it subtracts
        // nothing.
        buffer -= value;
        return 0;
    }
};

TEST(ObjectPreferences, EmptyMessageGivesEveryDefault)
{
    Settings s;
    PMessage empty;
    s.ReadPreferences(&empty);
    EXPECT_EQ(s.byteValue, -5);
    EXPECT_EQ(s.ubyteValue, 200);
    EXPECT_EQ(s.shortValue, -1234);
    EXPECT_EQ(s.intValue, 100);
    EXPECT_EQ(s.uintValue, 4000000000u);
    EXPECT_EQ(s.longValue, 1LL << 40);
    EXPECT_EQ(s.floatValue, 1.5f);
    EXPECT_EQ(s.doubleValue, 2.25);
    // Stops the test here if the pointer is still null, because the comparison below would read
    // through it.
    ASSERT_NE(s.heapText, nullptr);
    EXPECT_STREQ(s.heapText, "heap default");
    EXPECT_STREQ(s.arrayText, "array default");
    EXPECT_EQ(s.stringValue, "string default");
    EXPECT_EQ(s.rectValue, PRect(1, 2, 3, 4));
    EXPECT_EQ(s.pointValue, PPoint(5, 6));
    EXPECT_TRUE(empty.IsEmpty()) << "reading never writes into the message";
}

TEST(ObjectPreferences, RoundTripThroughMessageAndFlattenedForm)
{
    Settings a;
    // Each value differs from both the initial value and the default, so a binding that was
    // skipped or fell back to its default shows up in the second object.
    a.byteValue = -100;
    a.ubyteValue = 7;
    a.shortValue = 31000;
    a.intValue = -42;
    a.uintValue = 0xDEADBEEF;
    a.longValue = -(1LL << 50);
    a.floatValue = -0.125f;
    a.doubleValue = 1e300;
    static char literal[] = "from a literal";
    // Points to storage that did not come from the heap. Writing only reads the text, and the
    // binding must not free a pointer it did not allocate.
    a.heapText = literal;
    std::strcpy(a.arrayText, "arr");
    a.stringValue = "a longer text than fourteen bytes";
    a.rectValue = PRect(-1, -2, 30, 40);
    a.pointValue = PPoint(0.5f, -0.5f);

    PMessage written;
    a.WritePreferences(&written);
    // The size is asked for first, and the flattened bytes go into a fresh message. The second
    // object therefore depends on the bytes alone and shares nothing with the first message.
    std::vector<unsigned char> bytes(written.FlattenedSize());
    ASSERT_EQ(written.Flatten(bytes.data(), static_cast<unsigned>(bytes.size())), 0);
    PMessage restored;
    ASSERT_EQ(restored.Unflatten(bytes.data(), static_cast<unsigned>(bytes.size())), 0);

    Settings b;
    b.ReadPreferences(&restored);
    EXPECT_EQ(b.byteValue, -100);
    EXPECT_EQ(b.ubyteValue, 7);
    EXPECT_EQ(b.shortValue, 31000);
    EXPECT_EQ(b.intValue, -42);
    EXPECT_EQ(b.uintValue, 0xDEADBEEFu);
    EXPECT_EQ(b.longValue, -(1LL << 50));
    EXPECT_EQ(b.floatValue, -0.125f);
    EXPECT_EQ(b.doubleValue, 1e300);
    EXPECT_STREQ(b.heapText, "from a literal");
    EXPECT_STREQ(b.arrayText, "arr");
    EXPECT_EQ(b.stringValue, "a longer text than fourteen bytes");
    EXPECT_EQ(b.rectValue, PRect(-1, -2, 30, 40));
    EXPECT_EQ(b.pointValue, PPoint(0.5f, -0.5f));

    // The item types are those of the settings file.
    const uint32_t types[] = {kTypeInt8,   kTypeUInt8, kTypeInt16,  kTypeInt32,  kTypeInt32,
                              kTypeInt64,  kTypeFloat, kTypeDouble, kTypeString, kTypeString,
                              kTypeString, kTypeRect,  kTypePoint};
    // Stops on a wrong count, so that the loop never asks for a missing item. Signed and unsigned
    // int share one item type, as do the three text kinds; the binding and not the message tells
    // them apart on reading.
    ASSERT_EQ(written.CountItems(), 13);
    for (int i = 0; i < 13; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(written.ItemAt(i)->type, types[i]);
    }
}

TEST(ObjectPreferences, FontScalingReadsOnlyItsOwnItemType)
{
    struct Owner : Object
    {
        int scaling = 0;
        Preference p{this, &scaling, 4, "font_scaling", 100};
    } owner;

    PMessage missing;
    missing.AddInt32("other", 125);
    PMessage present;
    present.AddInt32("font_scaling", 125);
    PMessage wrongType;
    wrongType.AddFloat("font_scaling", 125.0f);

    const struct
    {
        PMessage* message;
        int expected;
    } cases[] = {{&missing, 100}, {&present, 125}, {&wrongType, 100}};
    for (const auto& c : cases)
    {
        // Reset before each case, so that 100 must come from the default and not from an earlier
        // pass. An item with the right name but another type counts as missing: the float 125 is
        // not converted.
        owner.scaling = -1;
        owner.ReadPreferences(c.message);
        EXPECT_EQ(owner.scaling, c.expected);
    }
}

TEST(ObjectPreferences, WritingReplacesAndPutsBoundNamesLastInOrder)
{
    Settings s;
    PMessage m;
    m.AddFloat("int", 9.0f); // same name, other type: removed too
    m.AddInt32("unrelated", 1);
    m.AddString("byte", "x");
    // For each binding, every item of that name is removed whatever its type, and then the new one
    // is appended. The float "int" and the text "byte" disappear, "unrelated" moves to the front,
    // and the 13 bound names follow. The second write repeats this, so the order stays the same
    // and no name occurs twice.
    s.WritePreferences(&m);
    s.intValue = 77;
    s.WritePreferences(&m);

    const std::vector<std::string> expected = {"unrelated", "byte",   "ubyte", "short",  "int",
                                               "uint",      "long",   "float", "double", "heap",
                                               "array",     "string", "rect",  "point"};
    EXPECT_EQ(Names(m), expected);
    EXPECT_EQ(m.CountNames("int"), 1);
    EXPECT_EQ(m.FindInt32("int", 0), 77);
}

TEST(ObjectPreferences, LongNamesAreCutTo31Characters)
{
    const std::string longName(40, 'n');
    const std::string cut(31, 'n');
    struct Owner : Object
    {
        int value = 3;
        Preference p;
        explicit Owner(const char* name) : p(this, &value, 4, name, 0) {}
    } owner(longName.c_str());

    // The name is cut when it is registered, so writing and reading both use the short form. Two
    // names with the same first 31 characters would share one item.
    EXPECT_EQ(std::string(owner.BindingAt(0)->name), cut);
    PMessage m;
    owner.WritePreferences(&m);
    ASSERT_EQ(m.CountItems(), 1);
    EXPECT_EQ(std::string(m.ItemAt(0)->name), cut);

    PMessage in;
    in.AddInt32(cut.c_str(), 9);
    owner.ReadPreferences(&in);
    EXPECT_EQ(owner.value, 9);
}

TEST(ObjectPreferences, BindingRecordsNameHashAndDefault)
{
    struct Owner : Object
    {
        char text[4] = {};
        Preference p;
        // The default arrives from a temporary string that is gone once the owner is constructed,
        // so the binding has to hold its own copy.
        explicit Owner(const std::string& def) : p(this, text, 4, "abc", def.c_str()) {}
    } owner(std::string(200, 'd'));
    const vardata* b = owner.BindingAt(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, kBindCArray);
    EXPECT_EQ(b->size, 4);
    // The bytes of "abc" combined low byte first: 0x61 + 0x6200 + 0x630000 = 0x636261, or 6513249.
    EXPECT_EQ(b->hash, 6513249u);
    // The stored default has a fixed limit: of the 200 characters, 127 are kept, followed by a
    // NUL.
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(b->defaultValue)), 127u);
    // An index past the last binding gives null.
    EXPECT_EQ(owner.BindingAt(1), nullptr);
    EXPECT_EQ(owner.CountBindings(), 1);
}

TEST(ObjectPreferences, HashOfThreeByteGroups)
{
    EXPECT_EQ(hash_string_3bytes("abc"), 6513249u);
    EXPECT_EQ(hash_string_3bytes(""), 0u);
    EXPECT_EQ(hash_string_3bytes(nullptr), 0u);
    // Byte 3 starts the next group at shift 0; bytes are unsigned.
    EXPECT_EQ(hash_string_3bytes("abca"), 6513249u + 0x61u);
    // Groups are added and the sum is cut to 24 bits: 0xFFFFFF twice is 0x1FFFFFE, which leaves
    // 0xFFFFFE. With signed characters each byte would count as -1 and the sum would differ.
    EXPECT_EQ(hash_string_3bytes("\xff\xff\xff\xff\xff\xff"), (2u * 0xFFFFFFu) & 0xFFFFFFu);
}

TEST(ObjectPreferences, CharArrayKeepsSizeMinusOneCharactersAndANul)
{
    struct Owner : Object
    {
        char text[8];
        char guard[8];
        Preference p{this, text, 8, "name", "default text"};
    } owner;
    // Filled without any NUL, so a terminator found later was written by the read. The guard sits
    // right behind the text and shows any byte written past its end.
    std::memset(owner.text, 'x', sizeof(owner.text));
    std::memset(owner.guard, 'g', sizeof(owner.guard));

    PMessage m;
    m.AddString("name", "0123456789");
    owner.ReadPreferences(&m);
    EXPECT_STREQ(owner.text, "0123456");

    PMessage empty;
    owner.ReadPreferences(&empty);
    // The default follows the same limit as a value from the message: seven characters of "default
    // text" and a NUL.
    EXPECT_STREQ(owner.text, "default");
    EXPECT_EQ(std::string(owner.guard, 8), std::string(8, 'g'));

    // An array without a NUL is written as its size's worth of text.
    std::memset(owner.text, 'y', sizeof(owner.text));
    PMessage out;
    owner.WritePreferences(&out);
    // The writer stops at the declared size. If it searched on for a NUL, the guard's letters
    // would appear in the text.
    EXPECT_STREQ(out.FindString("name", 0), "yyyyyyyy");
}

TEST(ObjectPreferences, ArrayBindingsReadRawBuffersAndWriteTheirFirstElement)
{
    struct Owner : Object
    {
        int values[4] = {1, 2, 3, 4};
        int guard = 99;
        // The declared 16 bytes are more than one int, which makes this an array binding. It
        // writes its first element as a plain integer but reads only raw buffers, so what it
        // writes is not what it reads.
        Preference p{this, values, 16, "ints", 0};
    } owner;

    PMessage m;
    owner.WritePreferences(&m);
    ASSERT_EQ(m.CountItems(), 1);
    EXPECT_EQ(m.ItemAt(0)->type, kTypeInt32);
    EXPECT_EQ(m.FindInt32("ints", 0), 1);

    owner.values[0] = 50;
    owner.ReadPreferences(&m); // a 32-bit item is no array item
    // The value stays 50. The binding takes neither the integer item nor its default of 0.
    EXPECT_EQ(owner.values[0], 50);

    // A raw item longer than the array fills the array and no more.
    const int source[6] = {10, 20, 30, 40, 50, 60};
    PMessage raw;
    raw.AddData("ints", kTypeBuffer, source, sizeof(source));
    // The item has 24 bytes and the array 16, so the first four numbers are copied and 50 and 60
    // are left out.
    owner.ReadPreferences(&raw);
    EXPECT_EQ(owner.values[0], 10);
    EXPECT_EQ(owner.values[3], 40);
    EXPECT_EQ(owner.guard, 99);

    PMessage shortRaw;
    const int two[2] = {7, 8};
    shortRaw.AddData("ints", kTypeBuffer, two, sizeof(two));
    owner.ReadPreferences(&shortRaw);
    EXPECT_EQ(owner.values[0], 7);
    EXPECT_EQ(owner.values[1], 8);
    // An item shorter than the array changes only the elements it covers. The third still has its
    // value from the previous read.
    EXPECT_EQ(owner.values[2], 30);
}

// A numeric binding declared narrower than its code's value (a short bound
// as 'LONG', a byte bound as 'FLOT') never writes or reads past its size.
TEST(ObjectPreferences, DeclaredSizeBoundsNumericWrites)
{
    struct Case
    {
        int size;
        uint32_t stored;
        uint32_t expectedBytes; // the variable's 4 bytes read as uint32
    };
    // The low bytes of the stored value go in first. With size 2 the bytes 78 56 are written and
    // the two upper EE bytes stay, which reads as 0xEEEE5678. Size 0 writes nothing.
    const Case cases[] = {
        {0, 0x12345678u, 0xEEEEEEEEu}, {1, 0x12345678u, 0xEEEEEE78u}, {2, 0x12345678u, 0xEEEE5678u},
        {3, 0x12345678u, 0xEE345678u}, {4, 0x12345678u, 0x12345678u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        struct Owner : Object
        {
            unsigned char bytes[8];
            Preference p;
            explicit Owner(int size) : p(this, reinterpret_cast<int*>(bytes), size, "n", 0x0BADF00D)
            {
                // Runs after the binding is registered, which is fine because registering leaves
                // the variable untouched.
                std::memset(bytes, 0xEE, sizeof(bytes));
            }
        } owner(c.size);

        PMessage m;
        m.AddInt32("n", static_cast<int>(c.stored));
        owner.ReadPreferences(&m);
        uint32_t word;
        std::memcpy(&word, owner.bytes, 4);
        EXPECT_EQ(word, c.expectedBytes);
        for (int i = 4; i < 8; i++)
            EXPECT_EQ(owner.bytes[i], 0xEE);

        // The default is bounded the same way.
        std::memset(owner.bytes, 0xEE, sizeof(owner.bytes));
        PMessage empty;
        owner.ReadPreferences(&empty);
        std::memcpy(&word, owner.bytes, 4);
        // Marks the bytes that must stay as they were. For size 3 the mask is 0xFF000000, so the
        // expected word is 0xEEADF00D. Size 4 is handled separately because shifting a 32-bit
        // value by 32 is undefined.
        const uint32_t keepMask = c.size >= 4 ? 0u : 0xFFFFFFFFu << (8 * c.size);
        EXPECT_EQ(word, (0x0BADF00Du & ~keepMask) | (0xEEEEEEEEu & keepMask));

        // Writing reads only the declared bytes.
        PMessage out;
        owner.WritePreferences(&out);
        const uint32_t readMask = c.size >= 4 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu << (8 * c.size));
        // Bytes outside the declared size count as zero and are not taken from memory. With size 2
        // the item holds 0x0000F00D, without the neighbouring EE bytes.
        EXPECT_EQ(static_cast<uint32_t>(out.FindInt32("n", 0)), word & readMask);
    }

    struct Narrow : Object
    {
        unsigned char bytes[4] = {1, 2, 3, 4};
        // A rectangle needs 16 bytes but only four are declared. The message holds zeros and the
        // default nines, so zero bytes prove that the item was read and cut to size.
        Preference p{this, reinterpret_cast<PRect*>(bytes), 4, "r", PRect(9, 9, 9, 9)};
    } narrow;
    PMessage rect;
    rect.AddRect("r", PRect(0, 0, 0, 0));
    narrow.ReadPreferences(&rect);
    EXPECT_EQ(narrow.bytes[0], 0);
    EXPECT_EQ(narrow.bytes[3], 0);
}

TEST(ObjectPreferences, HeapTextsBelongToTheBinding)
{
    // Under the address sanitizer, a freed literal or a leaked copy fails
    // this test.
    struct Owner : Object
    {
        // A string literal must not be freed, so the first read may only replace the pointer. From
        // then on the text is the binding's own copy, which the next read has to free before it
        // stores another.
        char* text = const_cast<char*>("never freed");
        Preference p{this, &text, 8, "t", "def"};
    } owner;
    PMessage a;
    a.AddString("t", "first");
    owner.ReadPreferences(&a);
    EXPECT_STREQ(owner.text, "first");
    PMessage b;
    b.AddString("t", "second");
    owner.ReadPreferences(&b);
    EXPECT_STREQ(owner.text, "second");

    struct Empty : Object
    {
        char* text = nullptr;
        Preference p{this, &text, 8, "t", "def"};
    } empty;
    PMessage out;
    empty.WritePreferences(&out);
    // A null pointer still gives an item, so the name is present and reads back as an empty text.
    EXPECT_STREQ(out.FindString("t", 0), "") << "no text writes the empty text";
}

TEST(ObjectPreferences, ObjectBindingsFlattenAndAMissingOneStopsReading)
{
    struct Owner : Object
    {
        Counter child;
        int before = 0;
        int after = 0;
        Preference p1{this, &before, 4, "before", 11};
        Preference p2{this, &child, "child"};
        Preference p3{this, &after, 4, "after", 22};
    } a;
    a.child.value = 1234;

    PMessage m;
    a.WritePreferences(&m);
    const void* data = nullptr;
    unsigned int size = 0;
    ASSERT_EQ(m.FindData("child", kTypeBuffer, &data, &size, 0), 0);
    // The child's Flatten output is stored as it is: one int, four bytes.
    EXPECT_EQ(size, 4u);

    Owner b;
    b.ReadPreferences(&m);
    EXPECT_EQ(b.child.value, 1234);
    EXPECT_EQ(b.child.unflattenCalls, 1);
    // Zero comes from the message; the default would have been 11. The same holds for the binding
    // behind the child, so reading goes on once the child's item is found.
    EXPECT_EQ(b.before, 0);
    EXPECT_EQ(b.after, 0);

    Owner c;
    c.before = -1;
    c.after = -1;
    PMessage noChild;
    // Bindings are handled in order. The first finds no item and takes its default 11, the child
    // finds none and ends the read, and the third gets neither a value nor its default 22.
    c.ReadPreferences(&noChild);
    EXPECT_EQ(c.before, 11);
    EXPECT_EQ(c.after, -1) << "bindings after a missing object item are left alone";
    EXPECT_EQ(c.child.unflattenCalls, 0);
}

TEST(ObjectPreferences, BufferBindingsKeepTheirBytes)
{
    struct Owner : Object
    {
        PBuffer buffer;
        // The declared size is 0 and does not limit the content, since the buffer knows its own
        // length.
        Preference p{this, &buffer, 0, "buf", nullptr};
    } a, b;
    a.buffer += 0x01020304;
    a.buffer += "tail";
    PMessage m;
    a.WritePreferences(&m);
    b.ReadPreferences(&m);
    // Four bytes for the integer, four for "tail" and one for its NUL.
    ASSERT_EQ(b.buffer.WrittenSize(), 9);
    EXPECT_EQ(std::memcmp(b.buffer.Data(), a.buffer.Data(), 9), 0);

    PMessage empty;
    b.ReadPreferences(&empty);
    EXPECT_EQ(b.buffer.WrittenSize(), 9) << "a missing item leaves the buffer";
}

TEST(ObjectPreferenceCollection, RowsRegisterInOrderAndWithoutOwnerGlobally)
{
    int fake[3];
    // The casts only give three distinct addresses; there are no real rows behind them.
    // Registration may store and compare these pointers but must not follow them.
    auto* row0 = reinterpret_cast<PreferenceCollectionItem*>(&fake[0]);
    auto* row1 = reinterpret_cast<PreferenceCollectionItem*>(&fake[1]);
    auto* loose = reinterpret_cast<PreferenceCollectionItem*>(&fake[2]);

    Object owner;
    // The collection is created with the first row, so callers have to expect null from an owner
    // that has none.
    EXPECT_EQ(owner.GetPreferenceCollection(), nullptr);
    Object::RegisterPreferenceCollectionItem(&owner, row0);
    Object::RegisterPreferenceCollectionItem(&owner, row1);
    ASSERT_NE(owner.GetPreferenceCollection(), nullptr);
    EXPECT_EQ(owner.GetPreferenceCollection()->CountItems(), 2);
    EXPECT_EQ(owner.GetPreferenceCollection()->ItemAt(0), row0);
    EXPECT_EQ(owner.GetPreferenceCollection()->ItemAt(1), row1);

    // The global list may already hold rows from elsewhere, so the test checks the growth and not
    // a fixed count.
    const int before = preference_collection.CountItems();
    Object::RegisterPreferenceCollectionItem(nullptr, loose);
    ASSERT_EQ(preference_collection.CountItems(), before + 1);
    EXPECT_EQ(preference_collection.LastItem(), loose);
    // The list outlives this test and the fake row does not. Left in place, it would be a dangling
    // pointer for whatever walks the list next.
    preference_collection.RemoveItem(loose);
}

} // namespace
