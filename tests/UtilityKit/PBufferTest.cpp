// The byte buffer: growth, value encoding, reads at the end, sub-buffers,
// atoms, whole-buffer operations, foreign storage, the 'PBuf' record and
// whole-file load and save.
#include "PBuffer.h"
#include "PMemoryPool.h"
#include "PRect.h"
#include "PString.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace cantivo_test;

namespace
{

// Leaves out the growth room, which would otherwise add thousands of zeros to each comparison.
std::vector<unsigned char> Written(const PBuffer& buffer)
{
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Takes ints so that a list can mix characters, hex values and plain numbers without a cast for
// each; the low eight bits are kept.
std::vector<unsigned char> Bytes(std::initializer_list<int> values)
{
    std::vector<unsigned char> bytes;
    for (int v : values)
        bytes.push_back(static_cast<unsigned char>(v));
    return bytes;
}

// The storage is exactly as large as the bytes given. The default cursor 0 suits reading; tests
// that append, save or compare the written part pass the byte count instead.
PBuffer BufferOf(const std::vector<unsigned char>& bytes, int cursor = 0)
{
    PBuffer buffer;
    buffer.SetTo(bytes.data(), static_cast<int>(bytes.size()), cursor);
    return buffer;
}

// memcpy allows any offset, aligned or not.
int32_t WordAt(const PBuffer& buffer, int offset)
{
    int32_t value;
    std::memcpy(&value, buffer.Data() + offset, 4);
    return value;
}

} // namespace

// A negative size becomes 1, while 0 stays 0 yet still has a non-null data pointer, so a null
// pointer is not a test for an empty buffer.
TEST(PBuffer, ConstructionSizes)
{
    struct Case
    {
        int size;
        int capacity;
    };
    for (Case c : {Case{0, 0}, Case{-7, 1}, Case{10, 10}})
    {
        SCOPED_TRACE(c.size);
        PBuffer buffer(c.size);
        EXPECT_NE(nullptr, buffer.Data());
        EXPECT_EQ(c.capacity, buffer.Capacity());
        EXPECT_EQ(0, buffer.Cursor());
        EXPECT_EQ(0, buffer.foreign);
    }
}

// An append that does not fit grows the storage to the size needed plus 16384 bytes of room: the
// first int gives 0 + 4 + 16384 = 16388.
TEST(PBuffer, GrowthLeavesRoomAndReadsZerosThere)
{
    PBuffer buffer(0);
    buffer += 7;
    EXPECT_EQ(16388, buffer.Capacity());
    EXPECT_EQ(4, buffer.Cursor());
    // The room past what was written reads as zeros, never stale memory.
    for (int i = 4; i < buffer.Capacity(); i += 997)
        EXPECT_EQ(0, buffer[i]) << i;
    // Appends within the room do not move the storage.
    unsigned char* before = buffer.Data();
    // 4096 ints are 16384 bytes, which fill the room exactly from 4 to 16388. One byte less of
    // room would already move the storage.
    for (int i = 0; i < 4096; i++)
        buffer += i;
    EXPECT_EQ(before, buffer.Data());
    EXPECT_EQ(16388, buffer.Cursor());
    buffer += 1;
    EXPECT_EQ(16388 + 4 + 16384, buffer.Capacity());
}

// The bytes are a file format: fixed sizes, low byte first, no alignment. The int, for example,
// starts at offset 1 + 1 + 2 + 2 = 6, and -300 is 0xFED4, stored as D4 FE.
TEST(PBuffer, ValuesAreLittleEndianWithoutPadding)
{
    PBuffer buffer;
    // The casts select the overload and with it the number of bytes written, so changing a type
    // here changes the format.
    buffer += static_cast<signed char>(-2);
    buffer += static_cast<unsigned char>(0xAB);
    buffer += static_cast<short>(-300);
    buffer += static_cast<unsigned short>(0xBEEF);
    buffer += static_cast<int>(0x12345678);
    buffer += static_cast<unsigned int>(0xCAFEBABE);
    buffer += static_cast<long long>(-5);
    buffer += static_cast<unsigned long long>(0x0102030405060708ull);
    buffer += 1.5f;
    buffer += -0.25;
    buffer += static_cast<int64_t>(9);   // long on this platform
    buffer += static_cast<uint64_t>(10); // unsigned long
    buffer += 'z';                       // one byte, not an int
    EXPECT_EQ(Bytes({0xFE, 0xAB, 0xD4, 0xFE, 0xEF, 0xBE, 0x78, 0x56, 0x34, 0x12, 0xBE, 0xBA,
                     0xFE, 0xCA, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 8,    7,
                     6,    5,    4,    3,    2,    1,    0,    0,    0xC0, 0x3F, 0,    0,
                     0,    0,    0,    0,    0xD0, 0xBF, 9,    0,    0,    0,    0,    0,
                     0,    0,    10,   0,    0,    0,    0,    0,    0,    0,    'z'}),
              Written(buffer));

    buffer.SetCursor(0);
    signed char sc;
    unsigned char uc;
    short s;
    unsigned short us;
    int i;
    unsigned int ui;
    long long ll;
    unsigned long long ull;
    float f;
    double d;
    int64_t l;
    uint64_t ul;
    char c;
    // Nothing in the bytes tells the types, so the reads must follow the order of the writes.
    // Reference and pointer targets take turns to cover both forms.
    buffer -= sc;
    buffer -= &uc;
    buffer -= s;
    buffer -= &us;
    buffer -= i;
    buffer -= &ui;
    buffer -= ll;
    buffer -= &ull;
    buffer -= f;
    buffer -= &d;
    buffer -= l;
    buffer -= &ul;
    buffer -= c;
    EXPECT_EQ(-2, sc);
    EXPECT_EQ(0xAB, uc);
    EXPECT_EQ(-300, s);
    EXPECT_EQ(0xBEEF, us);
    EXPECT_EQ(0x12345678, i);
    EXPECT_EQ(0xCAFEBABEu, ui);
    EXPECT_EQ(-5, ll);
    EXPECT_EQ(0x0102030405060708ull, ull);
    EXPECT_EQ(1.5f, f);
    EXPECT_EQ(-0.25, d);
    EXPECT_EQ(9, l);
    EXPECT_EQ(10u, ul);
    EXPECT_EQ('z', c);
    // Reading took as many bytes as writing put down.
    EXPECT_EQ(buffer.WrittenSize(), buffer.Cursor());
}

// A text is stored as its characters and a NUL, so a reader finds the end by searching. A null
// pointer is written as an empty text: "abc", "" and null take 4 + 1 + 1 = 6 bytes.
TEST(PBuffer, StringsCarryTheirNulAndNoLength)
{
    PBuffer buffer;
    buffer += "abc";
    buffer += PString("");
    buffer.AddString(static_cast<const char*>(nullptr));
    buffer.AddString(PString("a longer text than fits inline"));
    // The long text starts at 6 and is left out here; it is read back at the end.
    EXPECT_EQ(Bytes({'a', 'b', 'c', 0, 0, 0}),
              std::vector<unsigned char>(buffer.Data(), buffer.Data() + 6));

    buffer.SetCursor(0);
    PString text;
    buffer -= text;
    EXPECT_STREQ("abc", text.String());
    EXPECT_EQ(4, buffer.Cursor());
    buffer -= &text;
    EXPECT_STREQ("", text.String());
    // A null target still moves the cursor over the text, from 5 to 6, which lets a caller skip a
    // field it has no use for.
    buffer -= static_cast<PString*>(nullptr); // read and dropped
    EXPECT_EQ(6, buffer.Cursor());
    EXPECT_STREQ("a longer text than fits inline", buffer.GetString().String());
}

// A read that fails gives 0 instead of leaving the variable as it was, hence the 99 set
// beforehand. The cursor stays, so a reader cannot run ever further past the end.
TEST(PBuffer, ReadsAtTheEndYieldZeroAndKeepTheCursor)
{
    PBuffer buffer = BufferOf(Bytes({1, 2, 3, 4, 5, 6}), 6);
    int value = 99;
    buffer -= value;
    EXPECT_EQ(0, value);
    EXPECT_EQ(6, buffer.Cursor());
    EXPECT_STREQ("", buffer.GetString().String());
    EXPECT_EQ(6, buffer.Cursor());

    // A value that starts before the capacity but does not fit counts as
    // past the end: nothing beyond the storage is read.
    buffer.SetCursor(3);
    // At 3 of 6 bytes an eight-byte value would end at 11, so it is refused as a whole, not filled
    // with the three bytes left.
    long long wide = 99;
    buffer -= wide;
    EXPECT_EQ(0, wide);
    EXPECT_EQ(3, buffer.Cursor());
    // The failed read left the cursor at 3, so a smaller value still fits there: bytes 4 and 5,
    // low byte first, make 0x0504.
    short narrow = 0;
    buffer -= narrow;
    EXPECT_EQ(0x0504, narrow);

    // A negative cursor reads nothing.
    buffer.SetCursor(-4);
    value = 99;
    buffer -= value;
    EXPECT_EQ(0, value);
}

TEST(PBuffer, StringWithoutNulEndsAtTheCapacity)
{
    const char text[3] = {'x', 'y', 'z'};
    // The buffer lies directly over the array, and the byte after 'z' belongs to something else.
    // The search for the NUL has to stop at the capacity, and the cursor ends at 3 with no NUL to
    // step over.
    PBuffer buffer(text, 3);
    EXPECT_STREQ("xyz", buffer.GetString().String());
    EXPECT_EQ(3, buffer.Cursor());
}

// A rectangle takes 16 bytes in the order left, top, right, bottom, two of them 32.
TEST(PBuffer, RectanglesAreFourFloats)
{
    PBuffer buffer;
    buffer.AddRect(PRect(1, 2, 3, 4));
    PRect other(-1.5f, 0, 8, 9.25f);
    buffer += other;
    EXPECT_EQ(32, buffer.Cursor());
    buffer.SetCursor(0);
    PRect a, b;
    buffer -= &a;
    buffer -= &b;
    EXPECT_EQ(1, a.left);
    EXPECT_EQ(4, a.bottom);
    EXPECT_EQ(-1.5f, b.left);
    EXPECT_EQ(9.25f, b.bottom);

    // Edges past the end are 0.
    PBuffer partial = BufferOf(Written(buffer), 24);
    // Starting from 5 shows that the missing edges are set to 0, not merely left alone.
    PRect tail(5, 5, 5, 5);
    partial -= &tail;
    EXPECT_EQ(8, tail.left);
    EXPECT_EQ(9.25f, tail.top);
    EXPECT_EQ(0, tail.right);
    EXPECT_EQ(0, tail.bottom);
}

// AddBuffer writes a four-byte count and then the written bytes; GetBuffer reads the count and
// appends that many bytes at the target's cursor.
TEST(PBuffer, SubBuffers)
{
    PBuffer inner;
    inner += 'h';
    inner += 'e';
    inner += 'l';
    inner += 'l';
    inner += 'o';
    ASSERT_EQ(5, inner.Cursor());
    PBuffer outer;
    outer.AddBuffer(inner);
    outer += 77;
    EXPECT_EQ(Bytes({5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 77, 0, 0, 0}), Written(outer));

    outer.SetCursor(0);
    PBuffer target = BufferOf(Bytes({'x'}), 1);
    EXPECT_EQ(0, outer.GetBuffer(target));
    EXPECT_EQ(Bytes({'x', 'h', 'e', 'l', 'l', 'o'}), Written(target));
    EXPECT_EQ(6, target.Capacity()); // exact growth, no extra room
    // Four bytes of count and five of content.
    EXPECT_EQ(9, outer.Cursor());

    // A buffer appended to itself doubles.
    inner.AddBuffer(inner);
    EXPECT_EQ(Bytes({'h', 'e', 'l', 'l', 'o', 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}),
              Written(inner));
    PBuffer self = BufferOf(Bytes({1, 2}), 2);
    // The += operator appends the bare bytes, without the count AddBuffer puts in front.
    self += self;
    EXPECT_EQ(Bytes({1, 2, 1, 2}), Written(self));
}

// A count read from a file may be anything. A refused one must leave the target as it was, with no
// part of the content appended.
TEST(PBuffer, UntrustedSubBufferCountsAreRefused)
{
    struct Case
    {
        const char* what;
        int32_t count;
    };
    for (Case c : {Case{"negative", -1}, Case{"one past the end", 4}, Case{"huge", INT32_MAX}})
    {
        SCOPED_TRACE(c.what);
        PBuffer source;
        source += c.count;
        source += 'a';
        source += 'b';
        source += 'c';
        // Trims the storage to the seven bytes written and rewinds the cursor. With the growth
        // room still behind them, a count of 4 would fit and the case "one past the end" would
        // test nothing.
        source = BufferOf(Written(source));
        PBuffer target;
        target += 'x';
        EXPECT_EQ(-1, source.GetBuffer(target));
        EXPECT_EQ(Bytes({'x'}), Written(target));
    }
}

// With a count as argument, GetBuffer expects no count word in the data. It returns the number of
// bytes moved, which may be less than asked.
TEST(PBuffer, CountedAndRemainingMoves)
{
    PBuffer source = BufferOf(Bytes({1, 2, 3, 4, 5}), 1);
    PBuffer target;
    EXPECT_EQ(2, source.GetBuffer(target, 2));
    EXPECT_EQ(3, source.Cursor());
    // No more than remains before the capacity.
    EXPECT_EQ(2, source.GetBuffer(target, 100));
    EXPECT_EQ(Bytes({2, 3, 4, 5}), Written(target));
    // The source is used up, so 0 bytes move; a negative count also moves none.
    EXPECT_EQ(0, source.GetBuffer(target, 3));
    EXPECT_EQ(0, source.GetBuffer(target, -1));

    PBuffer rest = BufferOf(Bytes({9, 8, 7}), 1);
    PBuffer collected;
    // The -= form takes everything from the cursor up to the capacity.
    rest -= collected;
    EXPECT_EQ(Bytes({8, 7}), Written(collected));
    EXPECT_EQ(3, rest.Cursor());
}

// An atom is a size word, a four-character tag and the data, and it starts at the next multiple of
// 4. The size includes the eight bytes of size and tag, so three data bytes give 11.
TEST(PBuffer, Atoms)
{
    PBuffer buffer;
    buffer += 'a'; // cursor 1: the atom starts at 4
    const unsigned char data[3] = {7, 8, 9};
    buffer.AddAtom_("cprg", data, 3);
    // No padding follows the data; the gap is made when the next atom begins.
    EXPECT_EQ(4 + 8 + 3, buffer.Cursor());
    EXPECT_EQ(11, WordAt(buffer, 4));
    EXPECT_EQ(0, std::memcmp(buffer.Data() + 8, "cprg", 4));
    EXPECT_EQ(Bytes({7, 8, 9}), std::vector<unsigned char>(buffer.Data() + 12, buffer.Data() + 15));

    // An empty atom whose body the caller writes; short tags are padded.
    buffer.AddAtom_("ab", nullptr, 0);
    EXPECT_EQ(24, buffer.Cursor());
    EXPECT_EQ(8, WordAt(buffer, 16));
    EXPECT_EQ(Bytes({'a', 'b', 0, 0}),
              std::vector<unsigned char>(buffer.Data() + 20, buffer.Data() + 24));
    // Room without data, and a negative size taken as none.
    buffer.AddAtom_("room", nullptr, 5);
    EXPECT_EQ(24 + 13, buffer.Cursor());
    // 37 is rounded up to 40, and the negative size adds nothing to the header's eight bytes.
    buffer.AddAtom_("neg!", nullptr, -3);
    EXPECT_EQ(40 + 8, buffer.Cursor());
    EXPECT_EQ(8, WordAt(buffer, 40));
}

// A match leaves the cursor on its first byte, not behind it. Position 35 shows that the search
// goes byte by byte and not in steps of four; without a match in these 40 bytes the cursor stops
// at 36.
TEST(PBuffer, SkipUntil)
{
    const uint32_t code = 0x41424344; // bytes D C B A
    struct Case
    {
        int at;
        bool found;
        int cursor;
    };
    // The final four bytes are never tested.
    for (Case c :
         {Case{10, true, 10}, Case{35, true, 35}, Case{36, false, 36}, Case{-1, false, 36}})
    {
        SCOPED_TRACE(c.at);
        std::vector<unsigned char> bytes(40, 0);
        // A position of -1 stands for bytes that do not contain the code at all.
        if (c.at >= 0)
            std::memcpy(bytes.data() + c.at, &code, 4);
        PBuffer buffer = BufferOf(bytes);
        EXPECT_EQ(c.found, buffer.SkipUntil(code));
        EXPECT_EQ(c.cursor, buffer.Cursor());
    }
    PBuffer empty;
    empty.SetTo(nullptr, 0, 0);
    // With no bytes, capacity minus four would be negative; the cursor must stay at 0.
    EXPECT_FALSE(empty.SkipUntil(code));
    EXPECT_EQ(0, empty.Cursor());
}

// An index below 0 gives the first byte, one past the end the last: 6 becomes 2 here. A buffer
// without storage gives 0, so indexing never reads outside.
TEST(PBuffer, IndexIsClamped)
{
    PBuffer buffer = BufferOf(Bytes({10, 20, 30}));
    EXPECT_EQ(10, buffer[-5]);
    EXPECT_EQ(20, buffer[1]);
    EXPECT_EQ(30, buffer[3 + 3]);
    PBuffer none;
    none.SetTo(nullptr, 0, 0);
    EXPECT_EQ(0, none[0]);
}

TEST(PBuffer, CopyMoveAndCompare)
{
    PBuffer a;
    a += 1;
    a += 2;
    PBuffer copy(a);
    EXPECT_NE(a.Data(), copy.Data());
    EXPECT_EQ(a.Capacity(), copy.Capacity());
    EXPECT_EQ(a.Cursor(), copy.Cursor());
    EXPECT_TRUE(a == copy);

    // Same written bytes, different capacities: not equal.
    PBuffer exact = BufferOf(Written(a), 8);
    EXPECT_TRUE(a != exact);
    EXPECT_TRUE(exact < a);
    EXPECT_FALSE(a < exact);

    PBuffer lower = BufferOf(Bytes({1, 2, 3}));
    PBuffer higher = BufferOf(Bytes({1, 2, 4}));
    EXPECT_TRUE(lower < higher);
    EXPECT_FALSE(higher < lower);
    // A buffer is not less than itself, which sorted containers demand of an ordering.
    EXPECT_FALSE(lower < lower);

    // One has no storage, the other storage of size 0; the comparison must not depend on the
    // pointer.
    PBuffer none;
    none.SetTo(nullptr, 0, 0);
    PBuffer zero(0);
    EXPECT_TRUE(none == zero); // both without readable bytes
    EXPECT_TRUE(none < lower);
    EXPECT_FALSE(lower < none);

    // Kept before the move to prove that the storage itself changes hands and is not copied. The
    // source must give up its pointer, or both destructors would release the same block.
    unsigned char* storage = a.Data();
    PBuffer moved(std::move(a));
    EXPECT_EQ(storage, moved.Data());
    EXPECT_EQ(nullptr, a.Data());
    EXPECT_EQ(0, a.Capacity());
    EXPECT_EQ(0, a.Cursor());

    // Assigning a buffer without storage drops the old storage too, instead of keeping it with
    // stale bytes.
    copy = none;
    EXPECT_EQ(nullptr, copy.Data());
    EXPECT_EQ(0, copy.Capacity());
    PBuffer& alias = copy;
    // Self-assignment, here without storage, must leave the buffer as it is.
    copy = alias;
    EXPECT_EQ(nullptr, copy.Data());
    copy = higher;
    EXPECT_TRUE(copy == higher);

    // The sum joins the written parts, so both operands need their cursors at the end.
    PBuffer sum = BufferOf(Bytes({1, 2}), 2) + BufferOf(Bytes({3, 4, 5}), 3);
    EXPECT_EQ(Bytes({1, 2, 3, 4, 5}), Written(sum));
}

// A buffer laid over a caller's block reads it in place, and the first write moves the contents to
// storage of its own. The foreign field is 1 until then.
TEST(PBuffer, ForeignStorageIsNeverWrittenOrReleased)
{
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PBuffer over(bytes, 8);
    EXPECT_EQ(1, over.foreign);
    int first = 0;
    // Reading moves the cursor but causes no copy.
    over -= first;
    EXPECT_EQ(0x04030201, first);

    // A write within the capacity copies first.
    over.SetCursor(0);
    over += static_cast<unsigned char>(0xEE);
    EXPECT_EQ(1, bytes[0]);
    // The copy takes over all eight bytes with the capacity unchanged, and only then receives the
    // new value.
    EXPECT_EQ(0xEE, over[0]);
    EXPECT_EQ(8, over.Capacity());
    EXPECT_EQ(0, over.foreign);

    // Growth past the capacity moves without freeing the caller's block
    // (AddressSanitizer would report a free of stack memory).
    PBuffer grow(bytes, 8);
    // With the cursor at the capacity, the next append has to grow: 8 old bytes, 4 new ones and
    // the room.
    grow.SetCursor(8);
    grow += 99;
    EXPECT_EQ(8 + 4 + PBuffer::kGrowthRoom, grow.Capacity());
    // The old bytes came along in the move.
    EXPECT_EQ(8, grow[7]);

    // Assignment into a foreign buffer takes own storage too.
    PBuffer assigned(bytes, 8);
    assigned = BufferOf(Bytes({42}));
    // The array still holds its own values; 42 went elsewhere.
    EXPECT_EQ(2, bytes[1]);
    EXPECT_EQ(42, assigned[0]);
}

// The capacity counts the NUL, so reads find the end of the text. The cursor stands before it, and
// Save writes up to the cursor, which keeps the NUL out of the file.
TEST(PBuffer, OverATextSavesItWithoutTheNul)
{
    TempDir dir;
    PString text("a text that lives on the heap");
    PBuffer buffer(text);
    EXPECT_EQ(text.Length() + 1, buffer.Capacity());
    EXPECT_EQ(text.Length(), buffer.Cursor());
    ASSERT_EQ(0, buffer.Save((dir / "text.txt").c_str()));
    std::vector<unsigned char> saved = ReadFileBytes(dir / "text.txt");
    EXPECT_EQ(std::string(text.String()), std::string(saved.begin(), saved.end()));

    PString empty;
    PBuffer overEmpty(empty);
    EXPECT_EQ(1, overEmpty.Capacity());
    EXPECT_EQ(0, overEmpty.Cursor());
}

// SetTo takes the bytes, their count and the new cursor, and copies them. The temporary vector in
// the first call is gone by the time byte 2 is read.
TEST(PBuffer, SetTo)
{
    PBuffer buffer(100);
    buffer.SetTo(Bytes({1, 2, 3}).data(), 3, 2);
    EXPECT_EQ(100, buffer.Capacity()); // a larger capacity stays
    EXPECT_EQ(2, buffer.Cursor());
    EXPECT_EQ(3, buffer[2]);

    PBuffer small(2);
    std::vector<unsigned char> bytes = Bytes({4, 5, 6, 7});
    small.SetTo(bytes.data(), 4, 4);
    EXPECT_EQ(4, small.Capacity());
    EXPECT_EQ(bytes, Written(small));

    // From the buffer's own bytes.
    small.SetTo(small.Data() + 1, 3, 0);
    EXPECT_EQ(5, small[0]);
    EXPECT_EQ(7, small[2]);

    // A null source releases the storage, and the count and cursor passed with it are ignored.
    small.SetTo(nullptr, 3, 3);
    EXPECT_EQ(nullptr, small.Data());
    EXPECT_EQ(0, small.Capacity());
    EXPECT_EQ(0, small.Cursor());
}

// The record has four words (tag, capacity, written count and a zero) and then the written bytes.
// Here that makes 16 + 4 + 3 = 23 bytes behind the leading 'p'.
TEST(PBuffer, FlattenRecordRoundTrip)
{
    PBuffer original;
    original += 0x01020304;
    original += "xy";
    PBuffer record;
    record += 'p'; // the record need not start at 0
    ASSERT_EQ(0, original.Flatten(record));
    EXPECT_EQ(1 + 16 + 7, record.Cursor());
    EXPECT_EQ(0, std::memcmp(record.Data() + 1, "fuBP", 4));
    std::vector<int32_t> header(4);
    // The header starts at offset 1, unaligned, and is copied out before it is read as words.
    std::memcpy(header.data(), record.Data() + 1, 16);
    EXPECT_EQ(original.Capacity(), header[1]);
    EXPECT_EQ(7, header[2]);
    EXPECT_EQ(0, header[3]);

    record.SetCursor(1);
    PBuffer restored;
    restored += 55; // replaced
    ASSERT_EQ(0, restored.Unflatten(record));
    // Unflatten sizes the buffer by the written count, not by the capacity in the header, so the
    // growth room does not come back.
    EXPECT_EQ(7, restored.Capacity());
    EXPECT_EQ(7, restored.Cursor());
    EXPECT_EQ(Written(original), Written(restored));
    EXPECT_EQ(24, record.Cursor());

    // An empty buffer flattens to the header alone.
    PBuffer empty(0);
    PBuffer emptyRecord;
    empty.Flatten(emptyRecord);
    EXPECT_EQ(16, emptyRecord.Cursor());
    emptyRecord.SetCursor(0);
    PBuffer emptyRestored;
    ASSERT_EQ(0, emptyRestored.Unflatten(emptyRecord));
    EXPECT_EQ(0, emptyRestored.Capacity());
    // Empty but usable: the restored buffer has storage, as one constructed with size 0 has.
    EXPECT_NE(nullptr, emptyRestored.Data());
}

// The good record is 16 + 5 = 21 bytes long, with the count at offset 8. A refused record must
// leave the target's bytes and cursor alone.
TEST(PBuffer, UnflattenLadder)
{
    PBuffer original = BufferOf(Bytes({9, 8, 7, 6, 5}), 5);
    PBuffer flat;
    original.Flatten(flat);
    std::vector<unsigned char> good = Written(flat);

    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        int result;
    };
    std::vector<unsigned char> wrongTag = good;
    wrongTag[0] = 'g';
    std::vector<unsigned char> negative = good;
    int32_t minusOne = -1;
    std::memcpy(negative.data() + 8, &minusOne, 4);
    std::vector<unsigned char> tooLong = good;
    // Six is one more than the five bytes that follow the header.
    int32_t six = 6;
    std::memcpy(tooLong.data() + 8, &six, 4);
    // A bare tag is accepted: the reads behind it yield 0, so it counts as a record without
    // content.
    const Case cases[] = {
        {"empty", {}, -1},
        {"tag only", std::vector<unsigned char>(good.begin(), good.begin() + 4), 0},
        {"wrong tag", wrongTag, -1},
        {"negative count", negative, -1},
        {"count past the end", tooLong, -1},
        {"payload cut", std::vector<unsigned char>(good.begin(), good.end() - 1), -1},
        {"well-formed", good, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PBuffer source = BufferOf(c.bytes);
        PBuffer target;
        target += 0x55555555;
        EXPECT_EQ(c.result, target.Unflatten(source));
        if (c.result != 0)
        {
            EXPECT_EQ(4, target.Cursor());
            EXPECT_EQ(0x55555555, WordAt(target, 0));
        }
    }
}

// ---- Files ----

TEST(PBuffer, LoadAndSave)
{
    TempDir dir;
    PBuffer buffer;
    buffer += 0x77;
    EXPECT_EQ(-1, buffer.Load((dir / "missing").c_str()));
    EXPECT_EQ(4, buffer.Cursor());                  // left as it was
    EXPECT_EQ(-1, buffer.Load(dir.Path().c_str())); // a folder

    ASSERT_TRUE(WriteFileBytes(dir / "empty", {}));
    PBuffer empty;
    // The second argument asks for a NUL behind the file's bytes, so an empty file gives capacity
    // 1 and "hi" gives 3. Without it the capacity is the file size.
    ASSERT_EQ(0, empty.Load((dir / "empty").c_str(), true));
    EXPECT_EQ(1, empty.Capacity());
    EXPECT_EQ(0, empty[0]);
    EXPECT_EQ(0, empty.Cursor());

    ASSERT_TRUE(WriteFileBytes(dir / "text", Bytes({'h', 'i'})));
    PBuffer text;
    ASSERT_EQ(0, text.Load((dir / "text").c_str(), true));
    EXPECT_EQ(3, text.Capacity());
    EXPECT_STREQ("hi", text.GetString().String());
    PBuffer raw;
    ASSERT_EQ(0, raw.Load((dir / "text").c_str()));
    EXPECT_EQ(2, raw.Capacity());

    // Saving the cursor's bytes: none gives an empty file; fewer replace more.
    PBuffer nothing;
    // A new buffer's cursor is 0, so nothing is written, but the file must still be created.
    ASSERT_EQ(0, nothing.Save((dir / "new").c_str()));
    EXPECT_TRUE(ReadFileBytes(dir / "new").empty());
    ASSERT_TRUE(WriteFileBytes(dir / "big", std::vector<unsigned char>(100, 1)));
    PBuffer ten = BufferOf(std::vector<unsigned char>(10, 2), 10);
    ASSERT_EQ(0, ten.Save((dir / "big").c_str()));
    // The old file had 100 bytes; none of the 90 surplus ones may remain.
    EXPECT_EQ(std::vector<unsigned char>(10, 2), ReadFileBytes(dir / "big"));

    EXPECT_EQ(-1, ten.Save(dir.Path().c_str()));
    EXPECT_EQ(-1, ten.Save((dir / "no/such/folder/file").c_str()));

    // No temporary file is left behind.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    {
        (void)entry;
        entries++;
    }
    // The four are empty, text, new and big. The failed loads and saves have added nothing.
    EXPECT_EQ(4, entries);
}

TEST(PBuffer, SaveKeepsModeAndSavesThroughLinks)
{
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir / "target", Bytes({1})));
    ASSERT_EQ(0, chmod((dir / "target").c_str(), 0640));
    // The link's relative target is resolved from the folder the link is in, so it points to the
    // file next to it.
    ASSERT_EQ(0, symlink("target", (dir / "link").c_str()));
    PBuffer buffer = BufferOf(Bytes({5, 6}), 2);
    ASSERT_EQ(0, buffer.Save((dir / "link").c_str()));
    // A save that simply renamed a new file over the path would replace the link by a regular file
    // and leave the target with its old byte.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(Bytes({5, 6}), ReadFileBytes(dir / "target"));
    struct stat st;
    ASSERT_EQ(0, stat((dir / "target").c_str(), &st));
    // A newly created file would get its mode from the umask, so the old mode has to be carried
    // over.
    EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST(PBuffer, FailedSaveKeepsTheOldFile)
{
    TempDir dir;
    std::vector<unsigned char> old(50, 'o');
    ASSERT_TRUE(WriteFileBytes(dir / "settings", old));

    // A file size limit makes the write fail half-way, even for root.
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write return an error that Save can report.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Lowers just the soft limit; with the hard limit untouched, the process may raise it again
    // without privileges. The new content of 1000 bytes exceeds it, the old file of 50 does not.
    limited.rlim_cur = 100;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    PBuffer big = BufferOf(std::vector<unsigned char>(1000, 'n'), 1000);
    int result = big.Save((dir / "settings").c_str());
    // The limit holds for the whole process, so it is lifted before any check can fail and before
    // later tests write larger files.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(-1, result);
    EXPECT_EQ(old, ReadFileBytes(dir / "settings"));
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    {
        (void)entry;
        entries++;
    }
    // Only the old file is there: the partly written new content has been removed.
    EXPECT_EQ(1, entries);
}

// The second argument is the number of values per line, so five bytes give lines of 2, 2 and 1.
// The array size is the written count, and no comma follows the last value.
TEST(PBuffer, DumpAsCArray)
{
    PBuffer buffer = BufferOf(Bytes({0x01, 0xAB, 0x00, 0xFF, 0x10}), 5);
    testing::internal::CaptureStdout();
    buffer.DumpAsCArray("table", 2);
    EXPECT_EQ("uint8 table[5]={\n\t0x01,0xAB,\n\t0x00,0xFF,\n\t0x10\n};\n",
              testing::internal::GetCapturedStdout());
}

// ---- Memory pool ----

TEST(PMemoryPool, PiecesComeFromBlocksInOrder)
{
    // The first block has 100 bytes and is allocated at once; later ones have 50.
    PMemoryPool pool(100, 50);
    EXPECT_EQ(100u, pool.GetAllocatedSize());
    EXPECT_EQ(100u, pool.GetFreeSize());

    auto* first = static_cast<unsigned char*>(pool.Allocate(30));
    auto* second = static_cast<unsigned char*>(pool.Allocate(60));
    ASSERT_NE(nullptr, first);
    // Pieces follow each other without headers or alignment, so 30 + 60 bytes leave exactly 10.
    EXPECT_EQ(first + 30, second);
    EXPECT_EQ(10u, pool.GetFreeSize());
    // Pieces are usable to their last byte (AddressSanitizer watches).
    std::memset(first, 1, 30);
    std::memset(second, 2, 60);

    // Not enough left: a new block of the later size.
    const char text[] = "copied in, too"; // 15 bytes: more than the 10 left
    auto* third = static_cast<char*>(pool.AllocateAndCopyIn(sizeof(text), text));
    ASSERT_NE(nullptr, third);
    EXPECT_STREQ("copied in, too", third);
    EXPECT_EQ(150u, pool.GetAllocatedSize());
    // The free size refers to the newest block alone: 50 - 15 = 35. The 10 bytes left in the first
    // block no longer count.
    EXPECT_EQ(50u - sizeof(text), pool.GetFreeSize());
    // Adding a block does not move earlier pieces; pointers handed out stay valid.
    EXPECT_EQ(1, first[29]);

    // A request larger than a block, or negative, is refused.
    EXPECT_EQ(nullptr, pool.Allocate(51));
    EXPECT_EQ(nullptr, pool.Allocate(-1));
    EXPECT_EQ(150u, pool.GetAllocatedSize());

    // Many blocks: the block list moves past its inline slots.
    for (int i = 0; i < 20; i++)
        std::memset(pool.Allocate(50), 3, 50);
    // The 35 bytes left are too few for the first request of 50, so each of the 20 requests opens
    // a block and fills it. With the one from before that makes 21 later blocks, 1150 bytes in
    // all.
    EXPECT_EQ(100u + 21 * 50u, pool.GetAllocatedSize());
    EXPECT_EQ(0u, pool.GetFreeSize());
}

// With a first size of 0 nothing is allocated until a piece is asked for. The free size still
// reports the 64 bytes that the first block will offer, so it can exceed the allocated size.
TEST(PMemoryPool, FirstBlockOnDemand)
{
    PMemoryPool pool(0, 64);
    EXPECT_EQ(0u, pool.GetAllocatedSize());
    EXPECT_EQ(64u, pool.GetFreeSize());
    // Refused by size before the first block is made.
    EXPECT_EQ(nullptr, pool.Allocate(65));
    void* piece = pool.Allocate(10);
    ASSERT_NE(nullptr, piece);
    EXPECT_EQ(64u, pool.GetAllocatedSize());
    EXPECT_EQ(54u, pool.GetFreeSize());
    // A copy of no bytes from a null source still returns a usable pointer, so null keeps meaning
    // failure.
    EXPECT_NE(nullptr, pool.AllocateAndCopyIn(0, nullptr));
}
