/*
 * Checks how a message becomes a block of bytes and how such a block becomes a message again.
 * Blocks are produced three ways, by Flatten, by hand with Writer, and by a Python program run as
 * a separate process, and the results are compared byte for byte, with Flat as the common form.
 * Other tests hand damaged, cut or too deeply nested blocks to Unflatten and require it either to
 * refuse them and leave the target as it was, or to yield a message that can be flattened again.
 * SampleMessage and Target build the shared inputs.
 */
#include "PMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ByteSupport.h"
#include "PBuffer.h"
#include "TestSupport.h"

namespace
{

using cantivo_test::Bytes;
using cantivo_test::Difference;

Bytes Flat(const PMessage& m)
{
    // The array has exactly the size that FlattenedSize announces, so each use also checks that
    // Flatten gets by with it. Messages are compared through these bytes.
    Bytes bytes(m.FlattenedSize());
    EXPECT_EQ(m.Flatten(bytes.data(), static_cast<unsigned int>(bytes.size())), 0);
    return bytes;
}

// Hand-written blocks, word by word, in either byte order.
struct Writer
{
    explicit Writer(bool bigEndian = false) : big(bigEndian) {}

    // Big order shifts by 24, 16, 8, 0 and little order by 0, 8, 16, 24: 0x01020304 becomes 01 02
    // 03 04 or 04 03 02 01. The result does not depend on the host.
    Writer& Word(uint32_t w)
    {
        for (int i = 0; i < 4; i++)
            bytes.push_back(static_cast<unsigned char>(w >> (big ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    // The code goes out as a number, so in little order the letters of "PMSG" appear backwards,
    // with 'G' as the first byte.
    Writer& Code(const char (&code)[5]) { return Word(p_fourcc(code)); }
    Writer& Raw(std::initializer_list<unsigned char> raw)
    {
        bytes.insert(bytes.end(), raw);
        return *this;
    }
    // The text, its NUL and zeros up to field bytes.
    Writer& Text(const char* text, size_t field)
    {
        // field has to exceed the text's length so that the NUL fits: "abc" takes 4, "abcd"
        // already needs 8, because name fields are multiples of 4.
        const size_t n = std::strlen(text);
        bytes.insert(bytes.end(), text, text + n);
        bytes.resize(bytes.size() + field - n, 0);
        return *this;
    }
    Writer& Append(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }

    bool big;
    Bytes bytes;
};

// A block holding one 'MSGG' item named m with the given block as payload.
Bytes Wrap(const Bytes& inner)
{
    Writer w;
    // The size is 16 for tag, size, what and end word, 12 for the item's L, type and N, 4 for the
    // name "m", plus the inner block: an inner block of 16 gives 48. No payload padding is added,
    // so inner must be a multiple of 4 bytes long.
    w.Code("PMSG").Word(static_cast<uint32_t>(16 + 12 + 4 + inner.size())).Code("wrap");
    w.Word(static_cast<uint32_t>(inner.size())).Code("MSGG").Word(4).Text("m", 4);
    return w.Append(inner).Word(0).bytes;
}

// The same message that the independent Python writer builds.
PMessage SampleMessage()
{
    PMessage inner(p_fourcc("innr"));
    inner.AddInt32("deep", -7, -1);
    PMessage mid(p_fourcc("midl"));
    mid.AddString("label", "inner", -1).AddMessage("child", &inner, -1).AddInt16("after", 300, -1);

    PMessage m(p_fourcc("SMPL"));
    m.AddInt8("i8", -5, -1).AddUInt8("u8", 250, -1).AddInt16("i16", -12345, -1);
    m.AddInt32("i32", -123456789, -1).AddInt64("i64", -1234567890123456789LL, -1);
    m.AddBool("flag", true, -1).AddFloat("f", 1.5f, -1).AddDouble("d", -2.25, -1);
    // The literal is split because a hex escape takes every hex digit that follows, and the e
    // would be read as part of the last one.
    m.AddString("text",
                "Gr\xC3\xBC\xC3\x9F"
                "e",
                -1);
    m.AddString("long text", "a text longer than sixteen bytes", -1);
    m.AddPoint("pt", PPoint(3.5f, -4.0f), -1).AddRect("rc", PRect(1, 2, 30.5f, 40.25f), -1);
    m.AddColor("colour", 0xFF102030u, -1);
    PBuffer buffer;
    for (unsigned char i = 0; i < 10; i++)
        buffer += i;
    m.AddBuffer("buf", buffer, -1);
    unsigned char raw[40];
    for (unsigned char i = 0; i < 40; i++)
        raw[i] = i;
    m.AddData("raw", kTypeRaw, raw, sizeof(raw), -1);
    // Two edge cases for names: an empty one, and one of 31 characters that with its NUL fills 32
    // bytes, leaving no padding.
    m.AddInt32("", 42, -1).AddInt32(std::string(31, 'n').c_str(), 31, -1);
    m.AddMessage("sub", &mid, -1);
    m.AddData("mine", p_fourcc("ABCD"), "xyz", 3, -1);
    m.AddInt32("i32", 2, -1);
    return m;
}

// A target with items of its own, to see that a refused block leaves it.
PMessage Target()
{
    // The name "old" does not occur in SampleMessage, so its presence or absence afterwards tells
    // whether the items were replaced.
    PMessage m(p_fourcc("keep"));
    m.AddString("old", "a text that must survive", -1).AddInt32("n", 1, -1);
    return m;
}

TEST(PMessageFlatten, HandWrittenBlocks)
{
    struct Case
    {
        const char* label;
        std::function<PMessage()> build;
        Bytes expected;
    };
    // clang-format off
    const Case cases[] = {
        {"empty message", [] { return PMessage(p_fourcc("abcd")); },
         Writer().Code("PMSG").Word(16).Code("abcd").Word(0).bytes},
        {"one int32",
         [] {
             // 36 bytes in all: header 12, item header 12, name 4, payload 4, end word 4.
             PMessage m;
             m.AddInt32("n", 5, -1);
             return m;
         },
         Writer()
             .Code("PMSG").Word(36).Word(0) // tag, total size, what
             .Word(4).Code("LONG").Word(4)  // L, type, N
             .Text("n", 4)                  // name, NUL, two padding bytes
             .Word(5)                       // payload
             .Word(0)                       // end of the items
             .bytes},
        {"names of 3 and 4 bytes, payload padded",
         [] {
             // 60 bytes: 12 for the header, 20 for the first item, 24 for the second and 4 for the
             // end. L counts the real payload, 1 for the byte and 3 for "xy" with its NUL, while
             // the padding to 4 is left out of L.
             PMessage m(7);
             m.AddInt8("abc", -1, -1).AddString("abcd", "xy", -1);
             return m;
         },
         Writer()
             .Code("PMSG").Word(60).Word(7)
             .Word(1).Code("BYTE").Word(4).Text("abc", 4).Raw({0xFF, 0, 0, 0})
             .Word(3).Code("CSTR").Word(8).Text("abcd", 8).Raw({'x', 'y', 0, 0})
             .Word(0)
             .bytes},
        {"nested message: L is the nested block's size",
         [] {
             // The nested block is complete, with its own end word, which is why two end words
             // follow each other: 12 + 12 + 4 + 36 + 4 = 68.
             PMessage inner(p_fourcc("innr"));
             inner.AddBool("b", true, -1);
             PMessage m(p_fourcc("outr"));
             m.AddMessage("m", &inner, -1);
             return m;
         },
         Writer()
             .Code("PMSG").Word(68).Code("outr")
             .Word(36).Code("MSGG").Word(4).Text("m", 4)
             .Code("PMSG").Word(36).Code("innr") // nested total size = L
             .Word(1).Code("BOOL").Word(4).Text("b", 4).Raw({1, 0, 0, 0})
             .Word(0)
             .Word(0)
             .bytes},
        {"empty payloads write L = 0",
         [] {
             // An item with an empty payload still takes 16 bytes, its header and name: 12 + 16 +
             // 24 + 16 + 4 = 72.
             PMessage m;
             PBuffer empty;
             m.AddBuffer("e", empty, -1);
             m.AddInt32("after", 7, -1).AddData("z", kTypeRaw, nullptr, 0, -1);
             return m;
         },
         Writer()
             .Code("PMSG").Word(72).Word(0)
             .Word(0).Code("PBUF").Word(4).Text("e", 4)
             .Word(4).Code("LONG").Word(8).Text("after", 8).Word(7)
             .Word(0).Code("RAWT").Word(4).Text("z", 4)
             .Word(0)
             .bytes},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const PMessage m = c.build();
        EXPECT_EQ(m.FlattenedSize(), c.expected.size());
        const Bytes flat = Flat(m);
        EXPECT_EQ(Difference(flat, c.expected), "");

        // And back: same what, same items, same bytes.
        PMessage back = Target();
        ASSERT_EQ(back.Unflatten(c.expected.data(), static_cast<unsigned int>(c.expected.size())),
                  0);
        EXPECT_EQ(back.what, m.what);
        EXPECT_EQ(back.CountItems(), m.CountItems());
        EXPECT_EQ(Difference(Flat(back), c.expected), "");
    }
}

TEST(PMessageFlatten, EveryItemTypeAndNestingReadsBack)
{
    const PMessage sample = SampleMessage();
    const Bytes flat = Flat(sample);
    PMessage back = Target();
    ASSERT_EQ(back.Unflatten(flat.data(), static_cast<unsigned int>(flat.size())), 0);
    EXPECT_EQ(Difference(Flat(back), flat), "");

    EXPECT_EQ(back.what, p_fourcc("SMPL"));
    EXPECT_EQ(back.CountNames("old"), 0) << "the old items are gone";
    EXPECT_EQ(back.FindInt8("i8", 0), -5);
    EXPECT_EQ(back.FindInt64("i64", 0), -1234567890123456789LL);
    EXPECT_EQ(back.FindDouble("d", 0), -2.25);
    EXPECT_STREQ(back.FindString("long text", 0), "a text longer than sixteen bytes");
    EXPECT_EQ(back.FindRect("rc", 0).bottom, 40.25f);
    EXPECT_EQ(back.FindInt32("i32", 1), 2);
    PBuffer buffer;
    ASSERT_EQ(back.FindBuffer("buf", buffer, 0), 0);
    EXPECT_EQ(buffer.Cursor(), 10);
    const PMessage* mid = back.FindMessage("sub", 0);
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(back.ItemAt(back.CountItems() - 3)->size, 1000u) << "read messages record 1000";
    ASSERT_NE(mid->FindMessage("child", 0), nullptr);
    EXPECT_EQ(mid->FindMessage("child", 0)->FindInt32("deep", 0), -7);
    EXPECT_EQ(mid->FindInt16("after", 0), 300);

    // The form without a size takes the block's own size word.
    PMessage unsized;
    ASSERT_EQ(unsized.Unflatten(flat.data()), 0);
    EXPECT_EQ(Difference(Flat(unsized), flat), "");
}

TEST(PMessageFlatten, OppositeByteOrderIsTurnedByType)
{
    Writer nestedLittle;
    nestedLittle.Code("PMSG").Word(36).Code("lttl").Word(4).Code("LONG").Word(4).Text("v", 4);
    nestedLittle.Word(77).Word(0);

    // clang-format off
    Writer w(true);
    // The total size is written as 0 for now and patched in once the length is known.
    w.Code("PMSG").Word(0).Code("BIGE");
    w.Word(4).Code("LONG").Word(4).Text("one", 4).Word(1);
    w.Word(3).Code("CSTR").Word(4).Text("s", 4).Raw({'h', 'i', 0, 0});
    // Each type is turned by the width of its elements: this SHRT as 2 bytes, the double as 8, the
    // point as two floats of 4, while text and bool bytes stay in place.
    w.Word(2).Code("SHRT").Word(4).Text("h", 4).Raw({0x01, 0x02, 0, 0});
    w.Word(8).Code("DBLE").Word(4).Text("d", 4).Raw({0xC0, 0x02, 0, 0, 0, 0, 0, 0}); // -2.25
    w.Word(8).Code("BPNT").Word(4).Text("p", 4).Word(0x3FC00000).Word(0xC0800000);   // 1.5, -4
    // Colours are copied as they are.
    w.Word(4).Code("RGB8").Word(4).Text("c", 4).Raw({0x11, 0x22, 0x33, 0x44});
    w.Word(1).Code("BOOL").Word(8).Text("flag", 8).Raw({1, 0, 0, 0});
    // A nested block finds its own byte order.
    w.Word(36).Code("MSGG").Word(4).Text("n", 4).Append(nestedLittle.bytes);
    w.Word(0);
    // clang-format on
    const uint32_t total = static_cast<uint32_t>(w.bytes.size());
    // Bytes 4 to 7 hold the total size and have to follow the block's own big order, highest byte
    // first.
    for (int i = 0; i < 4; i++)
        w.bytes[4 + i] = static_cast<unsigned char>(total >> (24 - 8 * i));

    PMessage m;
    ASSERT_EQ(m.Unflatten(w.bytes.data(), total), 0);
    EXPECT_EQ(m.what, p_fourcc("BIGE"));
    EXPECT_EQ(m.FindInt32("one", 0), 1);
    EXPECT_STREQ(m.FindString("s", 0), "hi");
    EXPECT_EQ(m.FindInt16("h", 0), 0x0102);
    EXPECT_EQ(m.FindDouble("d", 0), -2.25);
    EXPECT_EQ(m.FindPoint("p", 0), PPoint(1.5f, -4.0f));
    unsigned int colour = 0;
    ASSERT_EQ(m.FindColor("c", &colour, 0), 0);
    // The bytes 11 22 33 44 load on a little-endian host as 0x44332211; had they been turned like
    // a LONG, the value would be 0x11223344.
    EXPECT_EQ(colour, 0x44332211u);
    EXPECT_TRUE(m.FindBool("flag", 0));
    ASSERT_NE(m.FindMessage("n", 0), nullptr);
    EXPECT_EQ(m.FindMessage("n", 0)->FindInt32("v", 0), 77);
    PMessage unsized;
    EXPECT_EQ(unsized.Unflatten(w.bytes.data()), 0);
    EXPECT_EQ(unsized.CountItems(), 8);
}

// The writer keeps the format (L = 0 for an empty payload); the reader knows
// an item header from the end word, so the items after it survive.
TEST(PMessageFlatten, EmptyPayloadDoesNotEndTheList)
{
    // Empty payloads stand at the start, in the middle and at the very end, where the item's L of
    // 0 is followed shortly by the real end word.
    PMessage m;
    PBuffer empty;
    m.AddBuffer("first", empty, -1);
    m.AddInt32("middle", 7, -1);
    m.AddData("raw", kTypeRaw, nullptr, 0, -1);
    m.AddString("", "", -1);
    m.AddData("last", kTypeRaw, nullptr, 0, -1);
    const Bytes flat = Flat(m);
    PMessage back;
    ASSERT_EQ(back.Unflatten(flat.data(), static_cast<unsigned int>(flat.size())), 0);
    ASSERT_EQ(back.CountItems(), 5);
    EXPECT_EQ(back.FindInt32("middle", 0), 7);
    EXPECT_EQ(back.ItemAt(4)->size, 0u);
    PBuffer out(8);
    ASSERT_EQ(back.FindBuffer("first", out, 0), 0);
    EXPECT_EQ(out.WrittenSize(), 0);
}

// Pointers are written (their value means something only to the writer),
// but a pointer read from a block never becomes a live pointer: the item is
// left out.
TEST(PMessageFlatten, PointerItemsAreNeverReadBack)
{
    int x = 0;
    PMessage m;
    m.AddInt32("a", 1, -1).AddPointer("p", &x, -1).AddInt32("b", 2, -1);
    const Bytes flat = Flat(m);
    const void* written = nullptr;
    // The pointer's bytes start at 48: block header 12, the whole item "a" 20, then the item
    // header 12 and the name 4 of "p".
    std::memcpy(&written, flat.data() + 12 + 20 + 12 + 4, sizeof(written));
    EXPECT_EQ(written, &x);

    PMessage back;
    ASSERT_EQ(back.Unflatten(flat.data(), static_cast<unsigned int>(flat.size())), 0);
    EXPECT_EQ(back.CountNames("p"), 0);
    EXPECT_EQ(back.FindPointer("p", 0), nullptr);
    EXPECT_EQ(back.FindInt32("b", 0), 2);
}

TEST(PMessageFlatten, FlattenNeverWritesPastTheGivenSize)
{
    const PMessage m = SampleMessage();
    const unsigned int need = m.FlattenedSize();
    const struct
    {
        unsigned int size;
        int result;
    } cases[] = {{0, -1},        {11, -1},  {12, -1},      {15, -1},     {need - 4, -1},
                 {need - 1, -1}, {need, 0}, {need + 3, 0}, {need + 8, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        // The buffer is 16 bytes longer than needed and filled with a marker, so even the largest
        // size tried, need + 8, leaves 8 marked bytes behind it.
        Bytes buffer(need + 16, 0xAB);
        EXPECT_EQ(m.Flatten(buffer.data(), c.size), c.result);
        // After a refusal the whole buffer must be untouched; after a success just the bytes from
        // the given size on.
        for (size_t i = c.result == 0 ? c.size : 0; i < buffer.size(); i++)
            ASSERT_EQ(buffer[i], 0xAB) << "byte " << i << " written";
        if (c.result != 0)
            continue;
        uint32_t total;
        std::memcpy(&total, buffer.data() + 4, 4);
        EXPECT_EQ(total, c.size) << "the total-size word is the size given";
        // What follows the block reads as the end, never as items.
        PMessage back;
        ASSERT_EQ(back.Unflatten(buffer.data(), c.size), 0);
        EXPECT_EQ(back.CountItems(), m.CountItems());
    }
    EXPECT_EQ(PMessage().Flatten(nullptr, 16), -1);
}

TEST(PMessageFlatten, RefusedBlocksLeaveTheTargetUnchanged)
{
    const Bytes keep = Flat(Target());
    auto expectRefused = [&keep](const Bytes& block, unsigned int size)
    {
        PMessage target = Target();
        EXPECT_EQ(target.Unflatten(block.data(), size), -1);
        EXPECT_EQ(Difference(Flat(target), keep), "");
    };

    PMessage target = Target();
    EXPECT_EQ(target.Unflatten(nullptr), -1);
    EXPECT_EQ(target.Unflatten(nullptr, 100), -1);
    EXPECT_EQ(Difference(Flat(target), keep), "");
    expectRefused(Writer().Code("PMSX").Word(16).Word(0).Word(0).bytes, 16);
    expectRefused(Writer().Code("PMSX").Word(16).Word(0).Word(0).bytes, ~0u);

    // Every cut of a valid block, the empty one and the header alone included.
    const Bytes flat = Flat(SampleMessage());
    // The total-size word, where it survives the cut, still names the full length, so it never
    // agrees with the shorter size given.
    for (size_t length = 0; length < flat.size(); length++)
    {
        SCOPED_TRACE(length);
        const Bytes cut(flat.begin(), flat.begin() + static_cast<long>(length));
        expectRefused(cut, static_cast<unsigned int>(length));
    }
}

TEST(PMessageFlatten, DamagedLengthsAreRefused)
{
    // One LONG item "n" (offset 12), then a nested empty block (offset 32).
    auto block = []
    {
        Writer w;
        // Offsets used by the patches: total size at 4; the LONG item has L at 12 and N at 20; the
        // nested item has L at 32; its block begins at 48 with the total size at 52; the last end
        // word is at 64.
        w.Code("PMSG").Word(68).Code("good");
        w.Word(4).Code("LONG").Word(4).Text("n", 4).Word(5);
        w.Word(16).Code("MSGG").Word(4).Text("m", 4);
        w.Code("PMSG").Word(16).Code("innr").Word(0);
        return w.Word(0).bytes;
    };
    auto patch = [](Bytes b, size_t offset, uint32_t word)
    {
        std::memcpy(b.data() + offset, &word, 4);
        return b;
    };
    const Bytes good = block();
    PMessage check;
    // The unpatched block must be accepted, or the refusals below would prove nothing about the
    // patches.
    ASSERT_EQ(check.Unflatten(good.data(), static_cast<unsigned int>(good.size())), 0);
    ASSERT_EQ(check.CountItems(), 2);

    // Some rows need their numbers. With total 66 and L 17 the payload ends at 48 + 17 = 65 and
    // fits, but padded to 20 it ends at 68. With L 0xFFFFFFFC a 32-bit sum of 28 + L wraps to 24
    // and looks harmless. A nested size and L of 12 agree with each other yet are below the
    // smallest block of 16. A total of 64 ends exactly behind the last item and leaves no room for
    // the end word.
    const struct
    {
        const char* label;
        Bytes bytes;
    } cases[] = {
        {"total size beyond the given size", patch(good, 4, 72)},
        {"total size below a header", patch(good, 4, 12)},
        {"total size ends inside an item", patch(good, 4, 40)},
        {"payload length past the end", patch(good, 12, 1000)},
        {"payload length that wraps around", patch(good, 12, 0xFFFFFFFCu)},
        {"payload padding past the end", patch(patch(good, 4, 66), 32, 17)},
        {"name field past the end", patch(good, 20, 0xFFFFFFF0u)},
        {"name field of 0", patch(good, 20, 0)},
        {"nested length past the end", patch(good, 32, 100)},
        {"nested total size beyond its item", patch(good, 52, 20)},
        {"nested block shorter than a header", patch(patch(good, 32, 12), 52, 12)},
        {"no end word", patch(good, 4, 64)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        PMessage target = Target();
        EXPECT_EQ(target.Unflatten(c.bytes.data(), static_cast<unsigned int>(c.bytes.size())), -1);
        EXPECT_EQ(target.what, p_fourcc("keep"));
        EXPECT_STREQ(target.FindString("old", 0), "a text that must survive");
    }
}

// A nested block without the tag is what the format drops on its own: only
// its item goes.
TEST(PMessageFlatten, NestedBlockWithForeignTagDropsOnlyItsItem)
{
    PMessage inner(3);
    inner.AddInt32("x", 1, -1);
    PMessage m;
    m.AddInt32("a", 1, -1).AddMessage("m", &inner, -1).AddInt32("b", 2, -1);
    Bytes flat = Flat(m);
    // The nested block's tag starts at 48: block header 12, item "a" 20, item header 12, name 4.
    // Its first byte is 'G' since the code is stored in little order.
    const size_t nested = 12 + 20 + 12 + 4;
    ASSERT_EQ(flat[nested], 'G');
    flat[nested] = 'X';
    PMessage back;
    ASSERT_EQ(back.Unflatten(flat.data(), static_cast<unsigned int>(flat.size())), 0);
    EXPECT_EQ(back.CountNames("m"), 0);
    EXPECT_EQ(back.FindInt32("b", 0), 2);
}

TEST(PMessageFlatten, NestingIsBounded)
{
    Bytes block = Writer().Code("PMSG").Word(16).Code("leaf").Word(0).bytes;
    // Each round adds one level, so the leaf ends up exactly kMaxMessageNesting levels below the
    // outermost message, the deepest that is accepted.
    for (int i = 0; i < kMaxMessageNesting; i++)
        block = Wrap(block);
    PMessage deep;
    ASSERT_EQ(deep.Unflatten(block.data(), static_cast<unsigned int>(block.size())), 0);
    const PMessage* leaf = &deep;
    for (int i = 0; i < kMaxMessageNesting; i++)
        leaf = leaf->FindMessage("m", 0);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->what, p_fourcc("leaf"));
    EXPECT_EQ(Difference(Flat(deep), block), "");

    const Bytes tooDeep = Wrap(block);
    PMessage target = Target();
    EXPECT_EQ(target.Unflatten(tooDeep.data(), static_cast<unsigned int>(tooDeep.size())), -1);
    EXPECT_EQ(target.what, p_fourcc("keep"));

    // What cannot be read is not written either.
    PMessage wrapper;
    // deep already uses the full depth, so putting it into one more message goes over the limit.
    // FlattenedSize still gives a size, and Flatten is what refuses.
    wrapper.AddMessage("m", &deep, -1);
    Bytes buffer(wrapper.FlattenedSize());
    EXPECT_EQ(wrapper.Flatten(buffer.data(), static_cast<unsigned int>(buffer.size())), -1);
}

// Damage anywhere gives a clean refusal or a message that is whole; run
// under AddressSanitizer it proves that no byte outside the block is read.
TEST(PMessageFlatten, FlippedBytesNeverReadOutsideTheBlock)
{
    const Bytes flat = Flat(SampleMessage());
    const Bytes keep = Flat(Target());
    int refused = 0;
    for (size_t i = 0; i < flat.size(); i++)
    {
        // All bits, the lowest, the highest and a middle one: in a length this gives small and
        // huge errors, in a payload often a block that is still valid.
        for (unsigned char pattern : {0xFF, 0x01, 0x80, 0x10})
        {
            // A copy of exactly the block's size, so that any read past it
            // is caught.
            std::vector<unsigned char> damaged(flat);
            damaged[i] ^= pattern;
            PMessage target = Target();
            const int result =
                target.Unflatten(damaged.data(), static_cast<unsigned int>(damaged.size()));
            ASSERT_TRUE(result == 0 || result == -1);
            if (result == 0)
            {
                // An accepted block may hold other values than before, but the message must be
                // whole enough to be written again.
                Bytes again(target.FlattenedSize());
                EXPECT_EQ(target.Flatten(again.data(), static_cast<unsigned int>(again.size())), 0);
            }
            else
            {
                refused++;
                ASSERT_EQ(Difference(Flat(target), keep), "") << "offset " << i;
            }
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(PMessageFlatten, HashString)
{
    // The text is cut into groups of 4 bytes, each read as a little-endian number, and the groups
    // are added in 32 bits. "abcde" is 0x64636261 + 0x65 = 1684234950. A short last group counts
    // as if filled with zeros.
    const struct
    {
        const char* text;
        int32_t hash;
    } cases[] = {
        {"", 0},
        {"a", 97},
        {"abc", 6513249},
        {"abcd", 1684234849},
        {"abcde", 1684234950},
        {"abcdefgh", -859125562}, // 0x64636261 + 0x68676665
        // Bytes count unsigned and the sum wraps around.
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", -2},
        {"\x80", 128},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hash_string(c.text), c.hash);
        EXPECT_EQ(hash_string(PString(c.text)), c.hash);
    }
    EXPECT_EQ(hash_string(static_cast<const char*>(nullptr)), 0);
}

// The independent reader and writer in data/pmessage.py. Starting Python is
// the slow part, so one run does all of its work for the suite: it writes
// its sample in both byte orders, dumps our block and writes our block
// again in both byte orders.
class PMessagePython : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new cantivo_test::TempDir();
        ASSERT_TRUE(cantivo_test::WriteFileBytes(File("ours.bin"), Flat(SampleMessage())));
        // One argument list holds five commands separated by ";". The file ours.bin must exist
        // before the run, as three of them read it.
        s_run = new cantivo_test::ProcessResult(cantivo_test::RunPython(
            "ApplicationKit/data/pmessage.py",
            {"write", File("little.bin"), "little", ";", "write", File("big.bin"), "big", ";",
             "rewrite", File("ours.bin"), File("again.bin"), ";", "rewrite", File("ours.bin"),
             File("ours-big.bin"), "big", ";", "dump", File("ours.bin")}));
    }
    static void TearDownTestSuite()
    {
        delete s_run;
        delete s_dir;
        s_run = nullptr;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // If writing ours.bin failed, SetUpTestSuite returned early and left s_run null; each test
        // then fails here and does not run its body.
        ASSERT_NE(s_run, nullptr);
        ASSERT_EQ(s_run->exitCode, 0) << s_run->output;
    }
    static std::string File(const char* name) { return *s_dir / name; }
    static Bytes Read(const char* name) { return cantivo_test::ReadFileBytes(File(name)); }

    // Created once for the suite and shared by its tests, which only read from it. File builds its
    // paths from s_dir, so it has to be set first.
    static cantivo_test::TempDir* s_dir;
    static cantivo_test::ProcessResult* s_run;
};

cantivo_test::TempDir* PMessagePython::s_dir = nullptr;
cantivo_test::ProcessResult* PMessagePython::s_run = nullptr;

TEST_F(PMessagePython, BothWritersWriteTheSameBytes)
{
    EXPECT_EQ(Difference(Read("ours.bin"), Read("little.bin")), "");
    // Read and written again by them, the bytes stay ours.
    EXPECT_EQ(Difference(Read("again.bin"), Read("ours.bin")), "");
}

TEST_F(PMessagePython, TheyReadWhatWeWrite)
{
    // The output is that of the whole run, so the write and rewrite commands must print nothing.
    // The type ABCD and raw data come out as hex: 78797a is "xyz".
    EXPECT_EQ(s_run->output, "order=little\n"
                             "what=SMPL items=20\n"
                             "  \"i8\" BYTE -5\n"
                             "  \"u8\" UBYT 250\n"
                             "  \"i16\" SHRT -12345\n"
                             "  \"i32\" LONG -123456789\n"
                             "  \"i64\" LLNG -1234567890123456789\n"
                             "  \"flag\" BOOL 1\n"
                             "  \"f\" FLOT 1.5\n"
                             "  \"d\" DBLE -2.25\n"
                             "  \"text\" CSTR \"Gr\xC3\xBC\xC3\x9F"
                             "e\"\n"
                             "  \"long text\" CSTR \"a text longer than sixteen bytes\"\n"
                             "  \"pt\" BPNT (3.5, -4.0)\n"
                             "  \"rc\" RECT (1.0, 2.0, 30.5, 40.25)\n"
                             "  \"colour\" RGB8 0xFF102030\n"
                             "  \"buf\" PBUF 00010203040506070809\n"
                             "  \"raw\" RAWT 000102030405060708090a0b0c0d0e0f1011121314151617"
                             "18191a1b1c1d1e1f2021222324252627\n"
                             "  \"\" LONG 42\n"
                             "  \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\" LONG 31\n"
                             "  \"sub\" MSGG:\n"
                             "    what=midl items=3\n"
                             "      \"label\" CSTR \"inner\"\n"
                             "      \"child\" MSGG:\n"
                             "        what=innr items=1\n"
                             "          \"deep\" LONG -7\n"
                             "      \"after\" SHRT 300\n"
                             "  \"mine\" ABCD 78797a\n"
                             "  \"i32\" LONG 2\n");
}

TEST_F(PMessagePython, WeReadWhatTheyWriteInEitherByteOrder)
{
    const Bytes expected = Read("ours.bin");
    // Their sample in both orders, and our block turned round by them.
    for (const char* file : {"little.bin", "big.bin", "ours-big.bin"})
    {
        SCOPED_TRACE(file);
        const Bytes block = Read(file);
        PMessage m;
        ASSERT_EQ(m.Unflatten(block.data(), static_cast<unsigned int>(block.size())), 0);
        // Whatever order was read, Flat writes our own order again, so all three files have to end
        // in the same bytes.
        EXPECT_EQ(Difference(Flat(m), expected), "");
        EXPECT_EQ(m.FindInt64("i64", 0), -1234567890123456789LL);
        EXPECT_EQ(m.FindRect("rc", 0).right, 30.5f);
    }
}

} // namespace
