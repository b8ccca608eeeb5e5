// Comparison, containment, searching, cutting, case and number conversion.
#include "PString.h"

#include <gtest/gtest.h>

#include "CommaLocale.h"
#include "TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace
{

// A null with the type const char*, so that it reaches the operators as an ordinary C string
// argument would.
const char* const kNull = nullptr;

} // namespace

TEST(PStringCompare, EqualityAndOrder)
{
    const PString abc("abc");
    const PString empty;
    EXPECT_TRUE(abc == PString("abc"));
    EXPECT_TRUE(abc != PString("abd"));
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE("abc" == abc);
    EXPECT_FALSE(abc == "ab");

    // A null text equals only the empty string.
    EXPECT_TRUE(empty == kNull);
    EXPECT_FALSE(abc == kNull);
    EXPECT_FALSE(empty != kNull);
    EXPECT_TRUE(abc != kNull);

    // Bytes compare unsigned: UTF-8 lead bytes sort after ASCII.
    EXPECT_TRUE(PString("z") < PString("\xC3\xA9"));
    EXPECT_TRUE(PString("ab") < PString("abc"));
    EXPECT_FALSE(abc < abc);

    // Different storage, same text.
    PString32 fixed("abc");
    PString heap("abc", 40);
    EXPECT_TRUE(fixed == abc);
    EXPECT_TRUE(abc == fixed);
    EXPECT_TRUE(heap == fixed);
}

TEST(PStringCompare, CaseInsensitiveFoldsAsciiOnly)
{
    // Only the sign of a comparison is checked, so the table holds -1, 0 or 1 and the results are
    // reduced to the same three values.
    struct Case
    {
        const char* a;
        const char* b;
        int sign; // of the case-insensitive comparison
    };
    // The "[" row also settles the direction of folding: '[' (0x5B) sorts before 'a' (0x61) but
    // after 'A' (0x41), so letters must be folded to lower case.
    const Case cases[] = {
        {"Hello", "hELLO", 0},
        {"abc", "ABD", -1},
        {"b", "A", 1},
        {"", "", 0},
        {"a", "", 1},
        {"[", "a", -1},               // '[' < 'a' unfolded
        {"\xC3\x89", "\xC3\xA9", -1}, // É and é are different bytes
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const PString a(c.a);
        const PString b(c.b);
        const int r = a.CompareCaseInsensitive(b);
        EXPECT_EQ(c.sign, (r > 0) - (r < 0));
        // False as second argument means ignoring case; this form must agree with
        // CompareCaseInsensitive.
        const int r2 = a.Compare(b, false);
        EXPECT_EQ(c.sign, (r2 > 0) - (r2 < 0));
        EXPECT_EQ(c.sign == 0, a.SameAsCaseInsensitive(b));
        EXPECT_EQ(c.sign < 0, a.LessThanCaseInsensitive(b));
    }
    // As bytes, 'B' (0x42) comes before 'a' (0x61). Folded, 'b' comes after 'a', so the flag turns
    // the order round.
    EXPECT_LT(PString("B").Compare(PString("a"), true), 0);
    EXPECT_GT(PString("B").Compare(PString("a"), false), 0);
}

TEST(PStringContains, ContainmentPrefixSuffix)
{
    const PString abc("abc");
    // The / operator asks whether the right side occurs in the left. An empty text occurs in
    // everything, a null text in nothing, and the terminator does not count as a character.
    EXPECT_TRUE(abc / PString());
    EXPECT_TRUE(abc / "");
    EXPECT_FALSE(abc / kNull);
    EXPECT_TRUE(abc / "bc");
    EXPECT_FALSE(abc / "cb");
    EXPECT_TRUE(abc / 'b');
    EXPECT_FALSE(abc / 'x');
    EXPECT_FALSE(abc / '\0');

    EXPECT_TRUE(abc.Contains(PString("BC"), false));
    EXPECT_FALSE(abc.Contains(PString("BC"), true));
    EXPECT_TRUE(abc.Contains(PString(), true));
    EXPECT_TRUE(abc.Contains('B', false));
    EXPECT_FALSE(abc.Contains('B', true));
    EXPECT_FALSE(PString().Contains('a', false));

    // Empty, null or too long prefixes and suffixes are never matched.
    EXPECT_FALSE(abc << PString());
    EXPECT_FALSE(abc << kNull);
    EXPECT_FALSE(abc << "abcd");
    // The << operator tests for a prefix and >> for a suffix. The whole text counts as its own
    // prefix, while an empty one does not, in contrast to containment.
    EXPECT_TRUE(abc << "ab");
    EXPECT_TRUE(abc << "abc");
    EXPECT_FALSE(abc >> PString());
    EXPECT_FALSE(abc >> kNull);
    EXPECT_FALSE(abc >> "xabc");
    EXPECT_TRUE(abc >> "bc");
    EXPECT_TRUE(abc.BeginsWith(PString("AB"), false));
    EXPECT_FALSE(abc.BeginsWith(PString("AB"), true));
    EXPECT_TRUE(abc.EndsWith(PString("BC"), false));
    EXPECT_FALSE(abc.EndsWith(PString("BC"), true));
}

TEST(PStringContains, MakeEnding)
{
    PString name("song");
    name.MakeEnding(".mid");
    EXPECT_STREQ("song.mid", name.String());
    // Since the ending is already present apart from case, nothing is appended and the existing
    // spelling stays.
    name.MakeEnding(".MID"); // compared ignoring case
    EXPECT_STREQ("song.mid", name.String());
    // An empty or null ending leaves the name as it is.
    name.MakeEnding("");
    name.MakeEnding(nullptr);
    EXPECT_STREQ("song.mid", name.String());
}

TEST(PStringSearch, Searching)
{
    const PString s("abcabc");
    EXPECT_EQ(1, s.Find(PString("bc")));
    EXPECT_EQ(1, s.LocateBeginning(PString("bc")));
    // LocateEnd gives the index just behind the first match: it starts at 1 and is 2 long, hence
    // 3. A missing text gives -1, not a position that could be used for cutting.
    EXPECT_EQ(3, s.LocateEnd(PString("bc")));
    EXPECT_EQ(-1, s.Find(PString("x")));
    EXPECT_EQ(-1, s.LocateEnd(PString("x")));
    // An empty text is found at the very start, in line with the / operator.
    EXPECT_EQ(0, s.Find(PString()));
    EXPECT_EQ(2, s.LocateChar('c'));
    EXPECT_EQ(5, s.LocateLastChar('c'));
    EXPECT_EQ(-1, s.LocateChar('x'));
    EXPECT_EQ(-1, s.LocateLastChar('x'));
    EXPECT_EQ(-1, s.LocateChar('\0'));
    EXPECT_EQ(2, s.Count('a'));
    EXPECT_EQ(0, s.Count('x'));
    EXPECT_EQ('c', s.LastChar());
    EXPECT_EQ(0, PString().LastChar());
    // LastChar returns the last byte, not the last character, so a two-byte é yields only its
    // second half.
    EXPECT_EQ(static_cast<char>(0xA9), PString("\xC3\xA9").LastChar());

    // This counts equal bytes from the start up to the first difference: "abcabc" and "abcx" share
    // 3. The optional flag set to false ignores case.
    EXPECT_EQ(3, s.MatchingCharacters(PString("abcx")));
    EXPECT_EQ(0, s.MatchingCharacters(PString("ABC")));
    EXPECT_EQ(3, s.MatchingCharacters(PString("ABC"), false));
    EXPECT_EQ(0, s.MatchingCharacters(PString()));
    EXPECT_EQ(0, PString().MatchingCharacters(s));
}

TEST(PStringCut, AtCharacters)
{
    // The results are computed while the table is built, so the loop only compares; name tells
    // which call failed.
    struct Case
    {
        const char* name;
        PString result;
        const char* expected;
    };
    const PString path("a/b/c");
    const PString plain("abc");
    // The second argument keeps the separator in the result. The third decides what a missing
    // separator gives: false, the default, returns the whole text and true an empty one. For
    // "a/b/c" the first '/' splits into "a" and "b/c", the last one into "a/b" and "c".
    const Case cases[] = {
        {"UntilChar", path.UntilChar('/'), "a"},
        {"UntilChar include", path.UntilChar('/', true), "a/"},
        {"UntilChar missing", plain.UntilChar('/', false, false), "abc"},
        {"UntilChar missing empty", plain.UntilChar('/', false, true), ""},
        {"UntilLastChar", path.UntilLastChar('/'), "a/b"},
        {"UntilLastChar include", path.UntilLastChar('/', true), "a/b/"},
        {"UntilLastChar missing empty", plain.UntilLastChar('/', true, true), ""},
        {"FromChar", path.FromChar('/'), "b/c"},
        {"FromChar include", PString("a/b").FromChar('/', true), "/b"},
        {"FromChar missing", plain.FromChar('/'), "abc"},
        {"FromChar missing empty", plain.FromChar('/', true, true), ""},
        {"FromLastChar", path.FromLastChar('/'), "c"},
        {"FromLastChar include", path.FromLastChar('/', true), "/c"},
        {"FromLastChar at end", PString("ab/").FromLastChar('/'), ""},
        {"FromLastChar missing empty", plain.FromLastChar('/', false, true), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.expected, c.result.String());
    }
}

TEST(PStringCut, AtStringsAndCounts)
{
    const PString s("key=value=x");
    EXPECT_STREQ("key", s.UntilString(PString("=")).String());
    EXPECT_STREQ("value=x", s.FromString(PString("=")).String());
    // The cut comes after the whole search text, so "value=" leaves just "x".
    EXPECT_STREQ("x", s.FromString(PString("value=")).String());
    // This flag works the opposite way from the one of the character versions: here true returns
    // the whole text when nothing is found, and false returns an empty one.
    EXPECT_STREQ("key=value=x", s.UntilString(PString("#"), true).String());
    EXPECT_STREQ("", s.UntilString(PString("#"), false).String());
    EXPECT_STREQ("key=value=x", s.FromString(PString("#"), true).String());
    EXPECT_STREQ("", s.FromString(PString("#"), false).String());

    struct Case
    {
        int n;
        const char* minus;
        const char* trimmed;
    };
    // Minus cuts n bytes from the end and TrimBeginning n from the start: for 2, "abcde" gives
    // "abc" and "cde". Negative counts do nothing, and counts beyond the length give an empty
    // text.
    const Case cases[] = {
        {-2, "abcde", "abcde"}, {0, "abcde", "abcde"}, {2, "abc", "cde"}, {5, "", ""}, {9, "", ""}};
    const PString abcde("abcde");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        EXPECT_STREQ(c.minus, (abcde - c.n).String());
        EXPECT_STREQ(c.trimmed, abcde.TrimBeginning(c.n).String());
    }
    // Both operations work on a new string, so the constant source still has its full text.
    EXPECT_STREQ("abcde", abcde.String());
}

TEST(PStringCut, Shorten)
{
    const PString lines("ab\ncdefgh");
    // The arguments are the length n, whether to stop at a line end, and whether to add dots. The
    // line end at 2 comes before 5, so "ab" is kept.
    EXPECT_STREQ("ab...", lines.ShortenTo(5, true, true).String());
    // The dots are added on top of n: five bytes are kept and the result is eight long.
    EXPECT_STREQ("ab\ncd...", lines.ShortenTo(5, false, true).String());
    EXPECT_STREQ("ab\ncd", lines.ShortenTo(5, false, false).String());
    // A length of 0 means no shortening here, not an empty result, even with the line end flag
    // set.
    EXPECT_STREQ("ab\ncdefgh", lines.ShortenTo(0, true, true).String());
    EXPECT_STREQ("ab\ncdefgh", lines.ShortenTo(50, false, true).String());
    // The line end only shortens when it comes before n.
    EXPECT_STREQ("ab", PString("abcdef\nx").ShortenTo(2, true, false).String());
    // The length 9 exceeds the text, yet the line end still cuts it, and the carriage return goes
    // as well.
    EXPECT_STREQ("ab", PString("ab\r\ncd").ShortenTo(9, true, false).String());

    const PString abcdef("abcdef");
    // The count is how many bytes at the end are kept, again without the dots. A count equal to
    // the length, or a negative one, leaves the text whole and adds no dots.
    EXPECT_STREQ("...def", abcdef.ShortenBeginning(3, true).String());
    EXPECT_STREQ("def", abcdef.ShortenBeginning(3, false).String());
    EXPECT_STREQ("abcdef", abcdef.ShortenBeginning(6, true).String());
    EXPECT_STREQ("abcdef", abcdef.ShortenBeginning(-1, true).String());
}

TEST(PStringCut, InPlace)
{
    PString s("abcdef");
    // Unlike minus, this form changes the string itself. Zero and negative counts are ignored, as
    // is a null text below.
    s -= 2;
    EXPECT_STREQ("abcd", s.String());
    s -= 0;
    s -= -3;
    EXPECT_STREQ("abcd", s.String());
    // The text "xyz" does not occur in "abcd"; three bytes are cut all the same, leaving "a".
    s -= "xyz"; // only its length counts
    EXPECT_STREQ("a", s.String());
    s -= kNull;
    EXPECT_STREQ("a", s.String());
    // Cutting more than is there stops at the empty string.
    s -= 10;
    EXPECT_STREQ("", s.String());

    PString heap("0123456789abcdefghij");
    // Decrement removes the first byte, while -= removes from the end. The 20 bytes become 19
    // here, and cutting 9 more leaves 10.
    --heap;
    EXPECT_STREQ("123456789abcdefghij", heap.String());
    heap -= 9;
    EXPECT_STREQ("123456789a", heap.String());
    PString empty;
    // Nothing can be removed from an empty string, so it simply stays empty.
    --empty;
    EXPECT_STREQ("", empty.String());

    // Borrowed text is copied before it is cut.
    char text[] = "borrowed";
    PStringTemp temp(text);
    // Cutting 3 gives "borro" and dropping the first byte "orro". The array must keep its text, as
    // it still belongs to the caller.
    temp -= 3;
    --temp;
    EXPECT_STREQ("orro", temp.String());
    EXPECT_STREQ("borrowed", text);
}

TEST(PStringCase, Conversion)
{
    PString s("Mixed Case-\xC3\xA9");
    // LowerCase and UpperCase return new strings and leave s alone, whereas ToUpper and ToLower
    // below change it. The two bytes of é pass through unchanged each time.
    EXPECT_STREQ("mixed case-\xC3\xA9", s.LowerCase().String());
    EXPECT_STREQ("MIXED CASE-\xC3\xA9", s.UpperCase().String());
    EXPECT_STREQ("Mixed Case-\xC3\xA9", s.String());
    s.ToUpper();
    EXPECT_STREQ("MIXED CASE-\xC3\xA9", s.String());
    s.ToLower();
    EXPECT_STREQ("mixed case-\xC3\xA9", s.String());

    char text[] = "keep";
    PStringTemp temp(text);
    // A conversion in place must not write into the borrowed array either, which the last check
    // confirms.
    temp.ToUpper();
    EXPECT_STREQ("KEEP", temp.String());
    EXPECT_STREQ("keep", text);
}

TEST(PStringCase, Capitalize)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Capitalize also lowers the remaining letters, so "WORLD" becomes "World". Whitespace starts
    // a new word, but a hyphen or a digit does not: "a-b c" gives "A-b C" and "123abc" stays as it
    // is.
    const Case cases[] = {
        {"hello WORLD", "Hello World"},
        {"", ""},
        {"a-b c", "A-b C"},
        {"\ttab", "\tTab"},
        // A letter after a multi-byte UTF-8 character starts a new word.
        {"\xC3\xA9t\xC3\xA9 ok", "\xC3\xA9T\xC3\xA9 Ok"},
        {"123abc", "123abc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_STREQ(c.out, PString(c.in).Capitalize().String());
    }
}

TEST(PStringNumbers, Conversion)
{
    struct Case
    {
        const char* text;
        long asLong;
        double asDouble;
    };
    // The integer conversions take the base from the prefix, so "010" is octal 8 while the
    // floating-point ones read 10. Reading stops at the first character that does not fit: "2.5e2"
    // is 2 as an integer and 250 as a double. Text without a number gives 0, which cannot be told
    // from a real zero.
    const Case cases[] = {
        {"010", 8, 10.0}, {"0x1F", 31, 31.0}, {"12abc", 12, 12.0}, {"  -7", -7, -7.0},
        {"abc", 0, 0.0},  {"", 0, 0.0},       {"2.5e2", 2, 250.0}, {"+3", 3, 3.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const PString s(c.text);
        EXPECT_EQ(c.asLong, s.ToLong());
        EXPECT_EQ(c.asLong, s.ToInt64());
        EXPECT_EQ(c.asDouble, s.ToDouble());
        EXPECT_EQ(static_cast<float>(c.asDouble), s.ToFloat());
    }
    // The value 2^40 does not fit 32 bits, so ToInt64 must not go through a long where long is
    // that narrow.
    EXPECT_EQ(int64_t{1} << 40, PString("1099511627776").ToInt64());
    EXPECT_EQ(0.1f, PString("0.1").ToFloat());
}

// Texts in our files use the point whatever locale the host sets.
TEST(PStringNumbers, DecimalPointIgnoresLocale)
{
    // The locale must be active before the conversions run. If none could be made the test is
    // skipped, since under a locale with a decimal point it would pass without proving anything.
    cantivo_test::CommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP() << "no locale with a decimal comma could be made";
    // The C library itself now reads "1.5" as 1.
    ASSERT_EQ(1.0, std::strtod("1.5", nullptr));
    EXPECT_EQ(1.5, PString("1.5").ToDouble());
    EXPECT_EQ(2.25f, PString("2.25").ToFloat());
}

TEST(PStringNumbers, Validation)
{
    struct Case
    {
        const char* text;
        bool validInt;
        bool validDouble;
    };
    const Case cases[] = {
        {"123", true, true},  {"1-2", true, true},     {"", true, true},      {"+-", true, true},
        {"1.2", false, true}, {"1.2.3", false, false}, {"1e5", false, false}, {" 1", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.validInt, PString(c.text).IsValidInt());
        EXPECT_EQ(c.validDouble, PString(c.text).IsValidDouble());
    }

    EXPECT_TRUE(PString("abc").Validate(kPStringLowerCase));
    EXPECT_FALSE(PString("abC").Validate(kPStringLowerCase));
    // The flags add up to the set of allowed characters, and each byte has to belong to one of the
    // chosen classes. Leaving out kPStringSpace makes the similar text below fail.
    EXPECT_TRUE(PString("abC 12").Validate(kPStringLowerCase | kPStringUpperCase | kPStringDigits |
                                           kPStringSpace));
    EXPECT_FALSE(PString("ab 12").Validate(kPStringLowerCase | kPStringDigits));
    // The underscore belongs to none of the classes, so it fails even with the low eight bits all
    // set.
    EXPECT_FALSE(PString("a_b").Validate(0xFF));
    // With no class allowed, an empty string still passes because it has no byte to reject.
    EXPECT_TRUE(PString().Validate(0));
}

// Short inline texts are compared a word at a time; stale bytes after the
// terminator (left by a longer earlier text) must not matter. Every pair of
// lengths and every position of a difference is checked against strcmp.
TEST(PStringCompare, ShortTextsAgreeWithStrcmp)
{
    const std::string base = "abcdefghijklmn"; // 14 bytes, the inline limit
    // The size of a strcmp result is not specified, only its sign, so both sides are reduced to
    // -1, 0 or 1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    // The bounds are inclusive so that the empty text and the full 14 bytes take part.
    for (size_t la = 0; la <= base.size(); ++la)
    {
        for (size_t lb = 0; lb <= base.size(); ++lb)
        {
            // The last round, with diff equal to lb, changes nothing and leaves b a plain prefix
            // of the base. That round supplies the equal pairs and those where one text is the
            // start of the other.
            for (size_t diff = 0; diff <= lb; ++diff)
            {
                std::string a = base.substr(0, la);
                std::string b = base.substr(0, lb);
                // With lengths 3 and 3 and diff 1, "abc" meets "a\xC3" "c" and must sort first. A
                // signed comparison of char would put 0xC3 below 'b' and turn the result round.
                if (diff < lb)
                    b[diff] = static_cast<char>(0xC3); // above every ASCII byte
                // a carries stale bytes: it held the whole base before.
                PString pa(base.c_str());
                // Assigning to the existing string, instead of building a new one, is what can
                // leave the old bytes behind the new terminator.
                pa = a.c_str();
                const PString pb(b.c_str());
                SCOPED_TRACE(a + " vs " + b);
                const int expected = sign(std::strcmp(a.c_str(), b.c_str()));
                EXPECT_EQ(expected == 0, pa == pb);
                EXPECT_EQ(expected != 0, pa != pb);
                EXPECT_EQ(expected < 0, pa < pb);
                // The swapped order is checked too, since < could be right for one side and wrong
                // for the other.
                EXPECT_EQ(expected > 0, pb < pa);
                EXPECT_EQ(expected, sign(pa.Compare(pb, true)));
            }
        }
    }
}

// Two heap texts whose remembered lengths differ are unequal without being
// read; otherwise the texts are walked. Either way == and < agree with strcmp.
TEST(PStringCompare, LongTextsAgreeWithStrcmp)
{
    const std::string base = "Library/Application Support/Cantivo"; // 35 bytes
    // A string whose remembered length was dropped: operator[] handed out a
    // writable byte.
    auto uncounted = [](const std::string& text)
    {
        PString s(text.c_str());
        // The same byte is written back, so the text stays equal to its source and only the
        // bookkeeping differs. The text must not be empty.
        s[0] = text[0];
        return s;
    };
    // The same text in a buffer with room to spare.
    auto roomy = [](const std::string& text)
    {
        // The string is built one byte short and then grown by an append. An empty text would not
        // work, because size() - 1 would wrap and back() needs a byte.
        PString s(text.substr(0, text.size() - 1).c_str());
        s += text.back();
        return s;
    };
    struct Case
    {
        const char* name;
        PString a;
        PString b;
    };
    // The cases pair equal and different lengths with known and unknown ones. A prefix pair must
    // come out unequal even if one length is unknown, which only reading as far as the shorter
    // terminator can show.
    const Case cases[] = {
        {"equal", PString(base.c_str()), PString(base.c_str())},
        {"last byte differs", PString((base + "a").c_str()), PString((base + "b").c_str())},
        {"prefix", PString(base.c_str()), PString((base + "/DB").c_str())},
        {"byte above ASCII", PString((base + "a").c_str()), PString((base + "\xC3").c_str())},
        {"one length not known", uncounted(base), PString(base.c_str())},
        {"uncounted prefix", uncounted(base), PString((base + "/DB").c_str())},
        {"spare room, equal", roomy(base), PString(base.c_str())},
        {"spare room, prefix", roomy(base), PString((base + "s").c_str())},
        {"short against long", PString("Library"), PString(base.c_str())},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each pair is compared in both directions. Pointers are used so that the objects built in
        // the table are compared themselves, not copies whose storage might differ.
        for (const auto& [x, y] : {std::pair(&c.a, &c.b), std::pair(&c.b, &c.a)})
        {
            const int expected = sign(std::strcmp(x->String(), y->String()));
            EXPECT_EQ(expected == 0, *x == *y);
            EXPECT_EQ(expected < 0, *x < *y);
        }
    }
}
