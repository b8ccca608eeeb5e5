// Storage, life cycle, appending, character access and wide text of PString.
#include "PString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace
{

std::string Repeat(char c, int n)
{
    return std::string(static_cast<size_t>(n), c);
}

// The bytes of the object itself, to see where the text is stored.
const unsigned char* Raw(const PString& s)
{
    return reinterpret_cast<const unsigned char*>(&s);
}

bool TextIsInsideObject(const PString& s)
{
    const char* text = s.String();
    const char* object = reinterpret_cast<const char*>(&s);
    return text == object + 1;
}

} // namespace

TEST(PStringStorage, DefaultIsSixteenZeroBytes)
{
    PString s;
    const unsigned char zeros[16] = {};
    EXPECT_EQ(0, std::memcmp(Raw(s), zeros, 16));
    EXPECT_STREQ("", s.String());
    EXPECT_EQ(0, s.Length());
    EXPECT_EQ(sizeof(PString), 16u);
}

// The inline capacity test is strict: 14 bytes fit, 15 go to an exact buffer.
TEST(PStringStorage, InlineOrHeapBySetText)
{
    struct Case
    {
        int length;
        bool heap;
        uint32_t bufferSize;
    };
    const Case cases[] = {{0, false, 0},  {1, false, 0},  {14, false, 0},
                          {15, true, 16}, {16, true, 17}, {1000, true, 1001}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        const std::string text = Repeat('x', c.length);
        PString s(text.c_str());
        EXPECT_EQ(c.heap, s.IsHeap());
        EXPECT_EQ(c.bufferSize, s.BufferSize());
        EXPECT_EQ(c.heap, !TextIsInsideObject(s));
        EXPECT_EQ(text, s.String());
        EXPECT_EQ(c.length, s.Length());
        EXPECT_EQ(c.heap ? PString::kHeap : 0, s.Flags());
    }
}

TEST(PStringStorage, ConstructorsFromTextAndCount)
{
    EXPECT_STREQ("", PString(static_cast<const char*>(nullptr)).String());
    EXPECT_STREQ("abc", PString("abcdef", 3).String());
    // A count past the text copies the text whole.
    EXPECT_STREQ("ab", PString("ab", 10).String());
    EXPECT_STREQ("abcdef", PString("abcdef", -1).String());
    // Up to the first zero byte of a standard string.
    EXPECT_STREQ("ab", PString(std::string("ab\0cd", 5)).String());

    // A count of 14 or more asks for a heap buffer of count + 1 bytes.
    PString big("ab", 20);
    EXPECT_TRUE(big.IsHeap());
    EXPECT_EQ(21u, big.BufferSize());
    EXPECT_STREQ("ab", big.String());
}

// PString(count, text): the heap is used even for short counts.
TEST(PStringStorage, ReservingConstructor)
{
    struct Case
    {
        int count;
        const char* text;
        const char* expected;
        uint32_t bufferSize;
    };
    const Case cases[] = {
        {3, "abcdef", "abc", 4}, {5, "ab", "ab", 6}, {10, nullptr, "", 11},
        {0, "abc", "", 0},       {-4, "abc", "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        PString s(c.count, c.text);
        EXPECT_STREQ(c.expected, s.String());
        EXPECT_EQ(c.bufferSize, s.BufferSize());
        EXPECT_EQ(c.bufferSize != 0, s.IsHeap());
    }
}

TEST(PStringStorage, OffsetConstructor)
{
    const PString shortText("abcdef");
    const PString longText("0123456789abcdefghij");
    struct Case
    {
        const PString* from;
        int offset;
        const char* expected;
        bool heap;
    };
    const Case cases[] = {
        {&shortText, -3, "abcdef", false},
        {&shortText, 2, "cdef", false},
        {&shortText, 6, "", false},
        {&shortText, 100, "", false},
        {&longText, 0, "0123456789abcdefghij", true},
        {&longText, 5, "56789abcdefghij", true}, // 15 bytes
        {&longText, 6, "6789abcdefghij", false}, // 14 bytes
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        PString s(*c.from, c.offset);
        EXPECT_STREQ(c.expected, s.String());
        EXPECT_EQ(c.heap, s.IsHeap());
        if (c.heap)
        {
            EXPECT_EQ(static_cast<uint32_t>(s.Length() + 1), s.BufferSize());
        }
    }
}

TEST(PStringStorage, CopyOwnsAnExactBuffer)
{
    PString source(Repeat('a', 20).c_str());
    source += 'b'; // leaves 128 spare bytes
    ASSERT_EQ(21u + 129u - 1u, source.BufferSize());

    PString copy(source);
    EXPECT_TRUE(copy.IsHeap());
    EXPECT_EQ(22u, copy.BufferSize());
    EXPECT_NE(source.String(), copy.String());
    EXPECT_EQ(source, copy);

    PString shortSource("short");
    PString shortCopy(shortSource);
    EXPECT_FALSE(shortCopy.IsHeap());
    EXPECT_TRUE(TextIsInsideObject(shortCopy));
    EXPECT_STREQ("short", shortCopy.String());

    // Copies never share text: changing one leaves the other alone.
    copy += "zz";
    EXPECT_EQ(21, source.Length());
    EXPECT_EQ(23, copy.Length());
}

TEST(PStringStorage, CopyOfBorrowedTextOwnsIt)
{
    char text[] = "borrowed";
    PStringTemp temp(text);
    PString copy(temp);
    EXPECT_FALSE(copy.IsBorrowed());
    EXPECT_TRUE(TextIsInsideObject(copy));
    text[0] = 'X';
    EXPECT_STREQ("borrowed", copy.String());
    EXPECT_STREQ("Xorrowed", temp.String());
}

TEST(PStringStorage, SetTextReplacesAndReturnsShortTextsInline)
{
    PString s(Repeat('q', 40).c_str());
    ASSERT_TRUE(s.IsHeap());
    s.SetText("abcdef", 3);
    EXPECT_STREQ("abc", s.String());
    EXPECT_FALSE(s.IsHeap());
    EXPECT_EQ(3, s.Length());

    // Nothing of the old inline text lingers after the new end.
    PString t("abcdefghij");
    t.SetText("xy", -1);
    EXPECT_STREQ("xy", t.String());
    EXPECT_EQ(0, Raw(t)[3]);

    t.SetText(nullptr, 5);
    EXPECT_STREQ("", t.String());
    t = static_cast<const char*>(nullptr);
    EXPECT_STREQ("", t.String());
}

TEST(PStringStorage, SuffixOfOwnHeapTextKeepsBuffer)
{
    PString s("0123456789abcdefghijklmnop");
    const char* buffer = s.String();
    const uint32_t size = s.BufferSize();
    s = s.String() + 10;
    EXPECT_STREQ("abcdefghijklmnop", s.String());
    EXPECT_EQ(buffer, s.String());
    EXPECT_EQ(size, s.BufferSize());

    s.SetText(s.String() + 3, 4);
    EXPECT_STREQ("defg", s.String());
    EXPECT_EQ(buffer, s.String());
}

// The setter measures before it writes, so a string may be set to a part of
// its own text in every storage state (the plain rules would empty an
// inline string first, or ignore the count on its own heap address).
TEST(PStringStorage, SetTextFromOwnTextTruncatesSafely)
{
    PString inlineText("abcdefgh");
    inlineText.SetText(inlineText.String(), 3);
    EXPECT_STREQ("abc", inlineText.String());
    inlineText = "abcdefgh";
    inlineText.SetText(inlineText.String() + 2, -1);
    EXPECT_STREQ("cdefgh", inlineText.String());

    PString heapText(Repeat('h', 30).c_str());
    heapText.SetText(heapText.String(), 5);
    EXPECT_STREQ("hhhhh", heapText.String());

    // A count reaching past the buffer is held to the buffer.
    PString bounded(Repeat('b', 30).c_str());
    bounded.SetText(bounded.String() + 25, 1000);
    EXPECT_STREQ("bbbbb", bounded.String());

    PString self("self");
    const PString& alias = self;
    self = alias;
    EXPECT_STREQ("self", self.String());
}

TEST(PStringStorage, MoveConstruction)
{
    // Heap: the buffer changes hands; the source reads as empty.
    PString heapSource(Repeat('m', 20).c_str());
    const char* buffer = heapSource.String();
    PString heapTarget(std::move(heapSource));
    EXPECT_EQ(buffer, heapTarget.String());
    EXPECT_EQ(21u, heapTarget.BufferSize());
    EXPECT_STREQ("", heapSource.String());
    EXPECT_EQ(0, heapSource.Flags());

    // Inline: copied, and the source keeps its text.
    PString inlineSource("keep");
    PString inlineTarget(std::move(inlineSource));
    EXPECT_STREQ("keep", inlineTarget.String());
    EXPECT_STREQ("keep", inlineSource.String());

    // Borrowed: the new string borrows the same text; the source is emptied.
    const char* literal = "literal";
    PStringTemp temp(literal);
    PString fromTemp(std::move(temp));
    EXPECT_TRUE(fromTemp.IsBorrowed());
    EXPECT_EQ(literal, fromTemp.String());
    EXPECT_EQ(0, temp.Flags());
    EXPECT_STREQ("", temp.String());

    // Inline text of a larger class: a heap copy, even when short.
    PString32 wide32("abc");
    PString fromFixed(std::move(static_cast<PString&>(wide32)));
    EXPECT_TRUE(fromFixed.IsHeap());
    EXPECT_EQ(4u, fromFixed.BufferSize());
    EXPECT_STREQ("abc", wide32.String());
}

TEST(PStringStorage, MoveAssignment)
{
    PString target(Repeat('t', 30).c_str());
    PString source(Repeat('s', 20).c_str());
    const char* buffer = source.String();
    target = std::move(source);
    EXPECT_EQ(buffer, target.String());
    EXPECT_STREQ("", source.String());
    EXPECT_FALSE(source.IsHeap());

    PString inlineSource("tiny");
    target = std::move(inlineSource);
    EXPECT_FALSE(target.IsHeap());
    EXPECT_STREQ("tiny", target.String());
    EXPECT_STREQ("tiny", inlineSource.String());

    // A larger class's inline text does not fit 15 bytes: exact heap copy.
    PString64 big(Repeat('g', 40).c_str());
    target = std::move(static_cast<PString&>(big));
    EXPECT_TRUE(target.IsHeap());
    EXPECT_EQ(41u, target.BufferSize());
    EXPECT_EQ(40, big.Length());

    const char* literal = "borrowed";
    PStringTemp temp(literal);
    target = std::move(temp);
    EXPECT_TRUE(target.IsBorrowed());
    EXPECT_EQ(literal, target.String());
    EXPECT_STREQ("", temp.String());

    // Moving a string onto itself keeps its text.
    PString self(Repeat('z', 25).c_str());
    PString& alias = self;
    self = std::move(alias);
    EXPECT_EQ(Repeat('z', 25), self.String());
}

// How each append changes the storage.
TEST(PStringAppend, StorageTransitions)
{
    PString a("abc");
    a += "defg";
    EXPECT_STREQ("abcdefg", a.String());
    EXPECT_FALSE(a.IsHeap());

    PString b(Repeat('b', 10).c_str());
    b += "cdef"; // 14 bytes still inline
    EXPECT_FALSE(b.IsHeap());
    b += "g"; // 15: an exact heap buffer
    EXPECT_TRUE(b.IsHeap());
    EXPECT_EQ(16u, b.BufferSize());
    b += "hi"; // no room: exact again
    EXPECT_EQ(18u, b.BufferSize());
    EXPECT_EQ(Repeat('b', 10) + "cdefghi", b.String());

    // A heap buffer with spare room is reused.
    PString c(Repeat('c', 14).c_str());
    c += 'x';
    EXPECT_TRUE(c.IsHeap());
    EXPECT_EQ(14u + 129u, c.BufferSize());
    const char* buffer = c.String();
    c += "more text";
    c += '!';
    EXPECT_EQ(buffer, c.String());
    EXPECT_EQ(Repeat('c', 14) + "xmore text!", c.String());

    // Null, empty and zero-byte appends change nothing.
    PString d("same");
    d += static_cast<const char*>(nullptr);
    d += "";
    d += '\0';
    d += PString();
    EXPECT_STREQ("same", d.String());
    EXPECT_FALSE(d.IsHeap());
}

TEST(PStringAppend, CharAppendKeepsInlineUntilFull)
{
    PString s;
    for (int i = 0; i < 14; ++i)
        s += static_cast<char>('a' + i);
    EXPECT_FALSE(s.IsHeap());
    EXPECT_STREQ("abcdefghijklmn", s.String());
    s += 'o';
    EXPECT_TRUE(s.IsHeap());
    EXPECT_EQ(143u, s.BufferSize());
    EXPECT_STREQ("abcdefghijklmno", s.String());
}

TEST(PStringAppend, SelfAppend)
{
    PString s("abcdef");
    s += s;
    EXPECT_STREQ("abcdefabcdef", s.String());
    s += s.String();
    EXPECT_STREQ("abcdefabcdefabcdefabcdef", s.String());
    s += s;
    EXPECT_EQ(48, s.Length());
}

TEST(PStringAppend, AppendWithCount)
{
    struct Case
    {
        const char* start;
        const char* text;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {"ab", "cdef", 2, "abcd"}, {"ab", "cdef", -1, "abcdef"}, {"ab", "cdef", 0, "ab"},
        {"ab", "cd", 99, "abcd"},  {"ab", nullptr, 3, "ab"},     {"", "xyz", 1, "x"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        PString s(c.start);
        s.Append(c.text, c.count);
        EXPECT_STREQ(c.expected, s.String());
    }

    // The result is stored with SetText: inline when it fits, exact heap
    // otherwise, also past the 256-byte scratch area.
    PString heapToInline(Repeat('h', 10).c_str(), 20);
    ASSERT_TRUE(heapToInline.IsHeap());
    heapToInline.Append("xy", -1);
    EXPECT_FALSE(heapToInline.IsHeap());
    PString longResult(Repeat('l', 200).c_str());
    longResult.Append(Repeat('m', 300).c_str(), 100);
    EXPECT_EQ(Repeat('l', 200) + Repeat('m', 100), longResult.String());
    EXPECT_EQ(301u, longResult.BufferSize());
}

TEST(PStringAppend, PlusBuildsAnExactHeapCopy)
{
    const PString a("ab");
    const PString sum = a + "cd";
    EXPECT_STREQ("abcd", sum.String());
    EXPECT_TRUE(sum.IsHeap());
    EXPECT_EQ(5u, sum.BufferSize());
    EXPECT_STREQ("ab", a.String());

    EXPECT_STREQ("abab", (a + a).String());
    EXPECT_STREQ("ab", (a + static_cast<const char*>(nullptr)).String());
    const PString empty = PString() + "";
    EXPECT_FALSE(empty.IsHeap());
    EXPECT_STREQ("", empty.String());
}

TEST(PStringAccess, IndexIsClamped)
{
    PString s("abc");
    struct Case
    {
        int index;
        char expected;
    };
    const Case cases[] = {{-5, 'a'}, {0, 'a'}, {2, 'c'}, {3, 0}, {10, 'c'}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.expected, s[c.index]);
        EXPECT_EQ(c.expected, static_cast<const PString&>(s)[c.index]);
    }
    PString empty;
    EXPECT_EQ(0, empty[-1]);
    EXPECT_EQ(0, empty[5]);

    s[1] = 'X';
    s[-1] = 'Y';
    s[99] = 'Z';
    EXPECT_STREQ("YXZ", s.String());
}

// Writing at the terminator's place must not leave the text unterminated:
// with 14 bytes inline, or a heap buffer of exactly length + 1, the text
// would otherwise run on past the storage.
TEST(PStringAccess, WritingAtTheTerminatorCannotOverrun)
{
    PString full(Repeat('f', 14).c_str());
    full[14] = 'x';
    EXPECT_EQ(14, full.Length());
    PString heap(Repeat('h', 20).c_str());
    heap[20] = 'x';
    EXPECT_EQ(20, heap.Length());
    PString empty;
    empty[0] = 'x';
    EXPECT_STREQ("", empty.String());
}

TEST(PStringAccess, WritingToBorrowedTextCopiesFirst)
{
    char text[] = "shared";
    PStringTemp temp(text);
    temp[0] = 'S';
    EXPECT_STREQ("Shared", temp.String());
    EXPECT_STREQ("shared", text);
    EXPECT_FALSE(temp.IsBorrowed());
}

TEST(PStringAccess, MakeLocalCopy)
{
    char text[] = "outside";
    PStringTemp temp(text);
    temp.MakeLocalCopyFromExternalString();
    EXPECT_FALSE(temp.IsBorrowed());
    text[0] = '#';
    EXPECT_STREQ("outside", temp.String());

    PString owned(Repeat('o', 20).c_str());
    const char* buffer = owned.String();
    owned.MakeLocalCopyFromExternalString();
    EXPECT_EQ(buffer, owned.String());
}

TEST(PStringWide, ConstructionAndConversion)
{
    PString w(L"abc");
    EXPECT_EQ(PString::kHeap | PString::kWide, w.Flags());
    EXPECT_STREQ(L"abc", w.WideText());
    EXPECT_STREQ("abc", w.UTF8Text());
    EXPECT_EQ(PString::kHeap, w.Flags());
    EXPECT_STREQ("abc", w.String());

    // A byte-order mark in either order is skipped, and counts it.
    EXPECT_STREQ(L"xy", PString(L"\xFEFFxyz", 3).WideText());
    EXPECT_STREQ(L"xyz", PString(L"\xFFFExyz").WideText());
    // A count past the text never reads past its end.
    EXPECT_STREQ(L"ab", PString(L"ab", 50).WideText());

    PString none(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(PString::kWide, none.Flags());
    EXPECT_STREQ("", none.UTF8Text());
}

TEST(PStringWide, Utf8BothWays)
{
    // é, the euro sign and a character outside the basic plane.
    const char* utf8 = "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    const wchar_t expected[] = {0xE9, 0x20AC, 0x1D11E, 0};

    PString narrow(utf8);
    EXPECT_STREQ(expected, narrow.WideText());
    EXPECT_TRUE(narrow.IsWide());
    EXPECT_STREQ(utf8, narrow.UTF8Text());
    EXPECT_FALSE(narrow.IsWide());

    PString assigned;
    assigned = expected;
    EXPECT_STREQ(utf8, assigned.String());
    EXPECT_TRUE(assigned.IsHeap());
    assigned = L"";
    EXPECT_FALSE(assigned.IsHeap());
    EXPECT_STREQ("", assigned.String());

    // Bytes that start no valid sequence decode as U+FFFD, one per byte.
    PString broken("a\xFF\xC3");
    const wchar_t replaced[] = {L'a', 0xFFFD, 0xFFFD, 0};
    EXPECT_STREQ(replaced, broken.WideText());
}

TEST(PStringWide, ChangingAWideStringWorksOnItsUtf8Text)
{
    PString w(L"ab");
    w += "cd";
    EXPECT_FALSE(w.IsWide());
    EXPECT_STREQ("abcd", w.String());

    PString copy(PString(L"wide"));
    EXPECT_TRUE(copy.IsWide());
    EXPECT_STREQ(L"wide", copy.WideText());
}

// Every split of a short text into two appends, on strings with and without
// stale bytes after the terminator, gives the same text as std::string.
TEST(PStringAppend, AllShortSplitsAgreeWithStdString)
{
    const std::string whole = "0123456789abcdefghij";
    for (size_t first = 0; first <= 16; ++first)
    {
        for (size_t second = 0; second + first <= 18; ++second)
        {
            const std::string a = whole.substr(0, first);
            const std::string b = whole.substr(first, second);
            SCOPED_TRACE(a + "+" + b);
            PString fresh(a.c_str());
            fresh += b.c_str();
            PString stale("~~~~~~~~~~~~~~");
            stale = a.c_str();
            stale += b.c_str();
            PString byChar(a.c_str());
            for (char c : b)
                byChar += c;
            for (const PString* s : {&fresh, &stale, &byChar})
            {
                EXPECT_EQ(a + b, s->String());
                EXPECT_EQ(static_cast<int>(a.size() + b.size()), s->Length());
                EXPECT_EQ(a.size() + b.size() > 14, s->IsHeap());
            }
        }
    }
}

// A heap text's length is remembered in the object. After every kind of
// change it must still be the bytes before the first zero, in the string, in
// its copies and moves, and for the next append in place.
TEST(PStringLength, FollowsEveryChangeOfAHeapText)
{
    const std::string start = "0123456789abcdefghijklmnopqrst"; // 30 bytes: on the heap
    struct Case
    {
        const char* name;
        std::function<void(PString&)> change;
        std::string expected;
    };
    const Case cases[] = {
        // A char append leaves 128 bytes spare, so the text then goes in place.
        {"append in place", [](PString& s) { s += '-', s += "in place"; }, start + "-in place"},
        {"append into a new buffer", [](PString& s) { s += "uvw"; }, start + "uvw"},
        {"append of itself", [](PString& s) { s += s; }, start + start},
        {"append with count", [](PString& s) { s.Append("uvwxyz", 2); }, start + "uv"},
        {"zero written through index", [](PString& s) { s[5] = 0; }, "01234"},
        {"cut at the end", [](PString& s) { s -= 4; }, start.substr(0, 26)},
        {"suffix of its own text", [](PString& s) { s = s.String() + 4; }, start.substr(4)},
        {"prefix of its own text", [](PString& s) { s.SetText(s.String(), 20); },
         start.substr(0, 20)},
        {"first byte dropped", [](PString& s) { --s; }, start.substr(1)},
        {"number read off", [](PString& s) { s = "4711 and then the rest", s.ReadLong(); },
         " and then the rest"},
        {"heap text moved in", [](PString& s) { s = PString(Repeat('m', 40).c_str()); },
         Repeat('m', 40)},
        {"wide text made UTF-8",
         [](PString& s)
         {
             s = PString(L"\u00e9t\u00e9 \u00e0 la plage, \u20ac 20");
             s.UTF8Text();
         },
         "\xC3\xA9t\xC3\xA9 \xC3\xA0 la plage, \xE2\x82\xAC 20"},
        {"upper case", [](PString& s) { s.ToUpper(); }, "0123456789ABCDEFGHIJKLMNOPQRST"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int length = static_cast<int>(c.expected.size());
        PString s(start.c_str());
        c.change(s);
        EXPECT_EQ(c.expected, s.String());
        EXPECT_EQ(length, s.Length());
        EXPECT_EQ(length, PString(s).Length());
        EXPECT_EQ(length, PString32(s).Length());

        PString moved(std::move(s));
        EXPECT_EQ(0, s.Length());
        EXPECT_EQ(length, moved.Length());
        moved += '!';
        EXPECT_EQ(c.expected + "!", moved.String());
        PString32 adopted(std::move(moved));
        adopted += "?";
        EXPECT_EQ(c.expected + "!?", adopted.String());
        EXPECT_EQ(length + 2, adopted.Length());
    }
}

// Lengths up to 0xFFFFFE fit the three bytes that remember them; longer
// texts are counted, and the step across that limit must not wrap.
TEST(PStringLength, AcrossTheLongestRememberedLength)
{
    const int longest = 0xFFFFFE;
    PString s(Repeat('x', longest - 1).c_str());
    for (int length = longest; length <= longest + 2; ++length)
    {
        SCOPED_TRACE(length);
        s += 'y';
        EXPECT_EQ(length, s.Length());
        EXPECT_EQ(length, PString(s).Length());
    }
    s -= 3;
    EXPECT_EQ(longest - 1, s.Length());
    s += "zz";
    EXPECT_EQ(longest + 1, s.Length());
    EXPECT_EQ('z', s.LastChar());
}
