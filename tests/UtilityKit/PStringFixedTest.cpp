// Fixed-capacity strings, borrowed strings, arrays of strings and the C-style
// case helpers.
#include "PString.h"
#include "TArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace
{

std::string Repeat(char c, int n)
{
    return std::string(static_cast<size_t>(n), c);
}

bool TextIsInsideObject(const PString& s)
{
    return s.String() == reinterpret_cast<const char*>(&s) + 1;
}

template <class T> class PStringFixedTypes : public ::testing::Test
{
};

struct Names
{
    template <class T> static std::string GetName(int)
    {
        return "PString" + std::to_string(sizeof(T));
    }
};

using FixedTypes = ::testing::Types<PString32, PString64, PString128>;
TYPED_TEST_SUITE(PStringFixedTypes, FixedTypes, Names);

} // namespace

// Inline up to the object size minus two bytes, then an exact heap buffer;
// the class sits in the low bits of the flag byte in every state.
TYPED_TEST(PStringFixedTypes, InlineLimitAndFlagBytes)
{
    constexpr int kSize = static_cast<int>(sizeof(TypeParam));
    constexpr uint8_t kClass = kSize / 16 - 1;
    const int longest = kSize - 2;

    TypeParam empty;
    EXPECT_EQ(kClass, empty.Flags());
    EXPECT_EQ(kSize - 1, empty.InlineCapacity());
    for (int i = 1; i < kSize; ++i)
        EXPECT_EQ(0, reinterpret_cast<const unsigned char*>(&empty)[i]);

    TypeParam fits(Repeat('f', longest).c_str());
    EXPECT_EQ(kClass, fits.Flags());
    EXPECT_TRUE(TextIsInsideObject(fits));
    EXPECT_EQ(longest, fits.Length());

    TypeParam spills(Repeat('s', longest + 1).c_str());
    EXPECT_EQ(PString::kHeap | kClass, spills.Flags());
    EXPECT_EQ(static_cast<uint32_t>(longest + 2), spills.BufferSize());
    EXPECT_EQ(Repeat('s', longest + 1), spills.String());

    TypeParam wideEmpty(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(PString::kWide | kClass, wideEmpty.Flags());
    TypeParam wide(L"abc");
    EXPECT_EQ(PString::kHeap | PString::kWide | kClass, wide.Flags());
    EXPECT_STREQ(L"abc", wide.WideText());

    // Appending through the base type uses the whole inline buffer.
    TypeParam grown;
    for (int i = 0; i < longest; ++i)
        grown += 'g';
    EXPECT_FALSE(grown.IsHeap());
    grown += "g";
    EXPECT_TRUE(grown.IsHeap());
    EXPECT_EQ(longest + 1, grown.Length());
}

TYPED_TEST(PStringFixedTypes, ConstructorsAndAssignments)
{
    constexpr int kSize = static_cast<int>(sizeof(TypeParam));
    const int longest = kSize - 2;
    const std::string fitting = Repeat('a', longest);
    const PString plain(fitting.c_str());
    ASSERT_TRUE(plain.IsHeap());

    // From a plain string: inline when it fits this type.
    TypeParam copy(plain);
    EXPECT_FALSE(copy.IsHeap());
    EXPECT_EQ(fitting, copy.String());

    TypeParam tail(plain, 3);
    EXPECT_EQ(fitting.substr(3), tail.String());
    EXPECT_STREQ("", TypeParam(plain, 1000).String());
    EXPECT_EQ(fitting, TypeParam(plain, -5).String());
    EXPECT_STREQ("ab", TypeParam("abcdef", 2).String());
    EXPECT_STREQ("std", TypeParam(std::string("std")).String());

    // Assignment sets the class again and picks inline or heap by length.
    TypeParam assigned;
    assigned = Repeat('x', longest + 10).c_str();
    EXPECT_TRUE(assigned.IsHeap());
    assigned = "short";
    EXPECT_FALSE(assigned.IsHeap());
    EXPECT_TRUE(TextIsInsideObject(assigned));
    EXPECT_EQ(static_cast<uint8_t>(kSize / 16 - 1), assigned.Flags());
    assigned = plain;
    EXPECT_EQ(fitting, assigned.String());
    const PString& self = assigned;
    assigned = self;
    EXPECT_EQ(fitting, assigned.String());
    assigned = static_cast<const char*>(nullptr);
    EXPECT_STREQ("", assigned.String());
}

// Assigning a short text to a string holding a heap text frees the buffer
// and keeps the text inline.
TEST(PStringFixed, ShortTextReturnsInline)
{
    PString64 s(Repeat('h', 100).c_str());
    ASSERT_TRUE(s.IsHeap());
    s = "back inside";
    EXPECT_FALSE(s.IsHeap());
    EXPECT_TRUE(TextIsInsideObject(s));
    EXPECT_EQ(0x03, s.Flags());
}

TEST(PStringFixed, CopyOfSameTypeKeepsBufferSize)
{
    PString32 source(Repeat('c', 31).c_str());
    source += 'd'; // 128 spare bytes
    const uint32_t size = source.BufferSize();
    PString32 copy(source);
    EXPECT_EQ(size, copy.BufferSize());
    EXPECT_NE(source.String(), copy.String());
    EXPECT_EQ(source, copy);
    EXPECT_EQ(0x81, copy.Flags());

    PString32 inlineSource("inline");
    PString32 inlineCopy(inlineSource);
    EXPECT_TRUE(TextIsInsideObject(inlineCopy));
    EXPECT_STREQ("inline", inlineCopy.String());
}

TEST(PStringFixed, MoveFromPlainAndSameType)
{
    // A heap buffer changes hands; the source keeps its class and reads empty.
    PString64 heapSource(Repeat('m', 80).c_str());
    const char* buffer = heapSource.String();
    PString32 fromLarger(std::move(static_cast<PString&>(heapSource)));
    EXPECT_EQ(buffer, fromLarger.String());
    EXPECT_EQ(0x81, fromLarger.Flags());
    EXPECT_EQ(0x03, heapSource.Flags());
    EXPECT_STREQ("", heapSource.String());

    // Inline text of a larger class: a heap copy; the source keeps it.
    PString64 larger("abc");
    PString32 copied(std::move(static_cast<PString&>(larger)));
    EXPECT_TRUE(copied.IsHeap());
    EXPECT_EQ(4u, copied.BufferSize());
    EXPECT_STREQ("abc", larger.String());

    // Borrowed text is copied; the source keeps borrowing it.
    const char* literal = "a borrowed text";
    PStringTemp temp(literal);
    PString32 fromTemp(std::move(temp));
    EXPECT_FALSE(fromTemp.IsBorrowed());
    EXPECT_TRUE(TextIsInsideObject(fromTemp));
    EXPECT_EQ(literal, temp.String());

    // Same type: heap taken over, inline copied.
    PString32 same(Repeat('s', 40).c_str());
    buffer = same.String();
    PString32 taken(std::move(same));
    EXPECT_EQ(buffer, taken.String());
    EXPECT_STREQ("", same.String());
    EXPECT_EQ(0x01, same.Flags());
    PString32 small("small");
    PString32 smallMoved(std::move(small));
    EXPECT_STREQ("small", smallMoved.String());
    EXPECT_STREQ("small", small.String());

    // Move assignment keeps the target's class.
    PString128 target;
    PString plain(Repeat('p', 20).c_str());
    target = std::move(plain);
    EXPECT_EQ(0x87, target.Flags());
    target = "x";
    EXPECT_EQ(0x07, target.Flags());
}

// A PString32 moved into a plain PString with a 20-byte inline text gives a
// heap-held PString and leaves the PString32 unchanged.
TEST(PStringFixed, MoveIntoPlainString)
{
    PString32 source(Repeat('t', 20).c_str());
    PString plain(std::move(static_cast<PString&>(source)));
    EXPECT_TRUE(plain.IsHeap());
    EXPECT_EQ(21u, plain.BufferSize());
    EXPECT_EQ(Repeat('t', 20), source.String());
    EXPECT_EQ(0x01, source.Flags());
}

// Fixed buffers filled from files or users never overrun: whatever the
// length, a text that does not fit goes to the heap whole.
TEST(PStringFixed, LongOutsideTextsNeverOverrun)
{
    const std::string huge = Repeat('u', 100000);
    PString32 a(huge.c_str());
    PString64 b;
    b = huge.c_str();
    PString128 c(PString(huge.c_str()));
    PString128 d("x");
    d += huge.c_str();
    for (const PString* s : {static_cast<const PString*>(&a), static_cast<const PString*>(&b),
                             static_cast<const PString*>(&c)})
    {
        EXPECT_TRUE(s->IsHeap());
        EXPECT_EQ(100000, s->Length());
    }
    EXPECT_EQ(100001, d.Length());
}

TEST(PStringTempTest, BorrowsUntilFirstChange)
{
    char text[] = "literal";
    PStringTemp temp(text);
    EXPECT_EQ(0x20, temp.Flags());
    EXPECT_EQ(text, temp.String());
    EXPECT_TRUE(temp == PString("literal"));
    EXPECT_TRUE(PString("literal") == temp);
    EXPECT_EQ(7, temp.Length());

    temp += "!";
    EXPECT_FALSE(temp.IsBorrowed());
    EXPECT_STREQ("literal!", temp.String());
    EXPECT_STREQ("literal", text);

    PStringTemp none(static_cast<const char*>(nullptr));
    EXPECT_EQ(0, none.Flags());
    EXPECT_STREQ("", none.String());

    const wchar_t* wideText = L"wide";
    PStringTemp wide(wideText);
    EXPECT_EQ(0x60, wide.Flags());
    EXPECT_EQ(wideText, wide.WideText());
    EXPECT_STREQ("wide", wide.UTF8Text());
    EXPECT_STREQ(L"wide", wideText);
}

// Heap buffers change hands when the array reshapes its storage, and no
// string is lost when the new capacity is below the count.
TEST(PStringArray, ResizeKeepsEveryString)
{
    TArray<PString> array;
    const char* buffers[3];
    for (int i = 0; i < 3; ++i)
    {
        array.AddItem(PString((std::to_string(i) + Repeat('#', 20)).c_str()), -1);
        buffers[i] = array.ItemAt(i).String();
    }
    array.AddItem(PString("inline"), -1);

    array.resize(1, true);
    ASSERT_EQ(4, array.CountItems());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(std::to_string(i) + Repeat('#', 20), array.ItemAt(i).String());
        EXPECT_EQ(buffers[i], array.ItemAt(i).String());
    }
    EXPECT_STREQ("inline", array.ItemAt(3).String());

    array.resize(500, false);
    EXPECT_GE(array.Capacity(), 500);
    EXPECT_EQ(buffers[2], array.ItemAt(2).String());
    array.AddItem(PString("more"), -1);
    EXPECT_STREQ("more", array.ItemAt(4).String());
}

TEST(PStringCHelpers, CaseInPlace)
{
    char upper[] = "abc-\xC3\xA9";
    EXPECT_EQ(upper, _strupr(upper));
    EXPECT_STREQ("ABC-\xC3\xA9", upper);
    char lower[] = "MiXeD 12 \xC3\x89";
    EXPECT_EQ(lower, _strlwr(lower));
    EXPECT_STREQ("mixed 12 \xC3\x89", lower);
    EXPECT_EQ(nullptr, _strupr(nullptr));
}
