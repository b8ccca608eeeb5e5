/*
 * Pins down the byte-level behaviour of PString: splitting, joining, brackets, patterns,
 * replacing, editing, skipping and reading. Most tests walk a local table of cases, build a fresh
 * PString from each row and compare the result with the expected text, with a trace that names the
 * failing row. The helpers turn token containers into vectors of std::string, so one comparison
 * covers number, order and content of the tokens. Editing and skipping calls hand back a new text,
 * while the reading calls also cut what they consumed off the string itself, so their tests check
 * value and remainder together.
 */
#include "PString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TArray.h"
#include "TList.h"

namespace
{

using Texts = std::vector<std::string>;

// Copies through String() as a zero-terminated text, so a token holding a zero byte would compare
// only up to that byte.
Texts ToTexts(const TArray<PString>& tokens)
{
    Texts texts;
    for (int i = 0; i < tokens.CountItems(); ++i)
        texts.emplace_back(tokens.ItemAt(i).String());
    return texts;
}

// The list holds pointers, so this overload reads through each one; it frees nothing and a null
// item would crash it.
Texts ToTexts(const TObjectList<PString*>& list)
{
    Texts texts;
    for (int i = 0; i < list.CountItems(); ++i)
        texts.emplace_back(list.ItemAt(i)->String());
    return texts;
}

// Builds the separator sets for the TArray<char> overloads. The loop stops at the terminating
// zero, so a set made here cannot contain a zero byte, and "" gives an empty array.
TArray<char> Bytes(const char* set)
{
    TArray<char> bytes;
    for (const char* c = set; *c != 0; ++c)
        bytes.Add(*c);
    return bytes;
}

} // namespace

TEST(PStringTokenize, SingleSeparator)
{
    struct Case
    {
        const char* text;
        char separator;
        Texts expected;
    };
    // A leading separator closes an empty first token, so "  a  b " gives "", "a", "b": the first
    // run ends the empty token, the second splits, the last adds nothing. In the escaped-quote row
    // the backslash keeps the inner quote from closing the quoted part, so the comma after it does
    // not split.
    const Case cases[] = {
        // ',' keeps empty fields; a trailing separator adds no empty token.
        {"a,,b,", ',', {"a", "", "b"}},
        {",a", ',', {"", "a"}},
        // Any other separator swallows its whole run.
        {"a  b", ' ', {"a", "b"}},
        {"  a  b ", ' ', {"", "a", "b"}},
        {"a;;b", ';', {"a", "b"}},
        {"", ',', {}},
        {"abc", ',', {"abc"}},
        // A token that starts with a quote keeps its quoted part whole.
        {"\"a,b\",c", ',', {"\"a,b\"", "c"}},
        {"\"a\\\",b\",c", ',', {"\"a\\\",b\"", "c"}},
        {"\"x,y", ',', {"\"x,y"}},
        // Quotes only count at the start of a token.
        {"a\"b,c\",d", ',', {"a\"b", "c\"", "d"}},
        {"\"\",x", ',', {"\"\"", "x"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const PString text(c.text);
        EXPECT_EQ(ToTexts(text.Tokenize(c.separator)), c.expected);

        // The array overload appends: an item already present must stay in front of the new
        // tokens.
        TArray<PString> appended;
        appended.Add(PString("first"));
        text.Tokenize(appended, c.separator);
        Texts withFirst = {"first"};
        withFirst.insert(withFirst.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(ToTexts(appended), withFirst);

        TObjectList<PString*> list;
        text.Tokenize(&list, c.separator);
        EXPECT_EQ(ToTexts(list), c.expected);
    }
}

TEST(PStringTokenize, ResultArrayStartsFresh)
{
    const TArray<PString> tokens = PString("a b").Tokenize(' ');
    // The returned array carries a step of 128, yet an empty text must leave its capacity at 0.
    EXPECT_EQ(tokens.Step(), 128);
    EXPECT_EQ(PString("").Tokenize(' ').Capacity(), 0);
}

TEST(PStringTokenize, SeparatorSet)
{
    struct Case
    {
        const char* text;
        const char* set;
        Texts expected;
    };
    // Unlike the single ',' form, which keeps the empty field of "a,,b,", a set that contains ','
    // treats "a,;,b" as one cut and gives just "a" and "b". A run at the very start still yields
    // an empty first token.
    const Case cases[] = {
        {"a,b;c", ",;", {"a", "b", "c"}},
        // Runs of set bytes count as one, commas included.
        {"a,;,b", ",;", {"a", "b"}},
        {";a", ",;", {"", "a"}},
        {"a b,", " ,", {"a", "b"}},
        {"\"a;b\";c", ";", {"\"a;b\"", "c"}},
        // An empty set gives the whole text.
        {"a,b", "", {"a,b"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToTexts(PString(c.text).Tokenize(Bytes(c.set))), c.expected);
    }

    // The two-character overload cuts at either byte: ';' ends "x=1" and the space ends "y=2",
    // while '=' is in neither argument and stays.
    TObjectList<PString*> list;
    PString("x=1;y=2 z").Tokenize(&list, ';', ' ');
    EXPECT_EQ(ToTexts(list), (Texts{"x=1", "y=2", "z"}));
}

TEST(PStringTokenize, SeparatorText)
{
    struct Case
    {
        const char* text;
        const char* separator;
        Texts expected;
    };
    // In "a:::b" the first two colons match and the third is swallowed with them. The bytes of ",
    // " differ, so nothing extra is swallowed and "a, , b" keeps its empty middle token. Quotes
    // work here in mid-token too, where the single-character form honours them only at a token's
    // start.
    const Case cases[] = {
        {"a::b::c", "::", {"a", "b", "c"}},
        // Two equal bytes swallow any further bytes of their value.
        {"a::::b", "::", {"a", "b"}},
        {"a:::b", "::", {"a", "b"}},
        {"a, b, ", ", ", {"a", "b"}},
        {"a, , b", ", ", {"a", "", "b"}},
        {"--a", "--", {"", "a"}},
        // A quoted part anywhere hides the separator.
        {"k=\"x::y\"::z", "::", {"k=\"x::y\"", "z"}},
        {"abc", "::", {"abc"}},
        // An empty separator cannot split.
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases)
    {
        // The trace names both parts because "abc" occurs with two separators. The std::string
        // wrapper is needed, since two plain char pointers cannot be added.
        SCOPED_TRACE(std::string(c.text) + " at " + c.separator);
        EXPECT_EQ(ToTexts(PString(c.text).Tokenize(c.separator)), c.expected);
    }
}

TEST(PStringTokenize, BreakUpPath)
{
    struct Case
    {
        const char* text;
        Texts expected;
    };
    // A run of slashes is one cut and a trailing slash adds no token. The root slash leaves an
    // empty first token, which tells "/usr" from "usr"; "/" alone gives that one empty token,
    // while "" gives none.
    const Case cases[] = {
        {"/usr//lib/", {"", "usr", "lib"}},
        {"a/b", {"a", "b"}},
        {"\"a/b\"", {"\"a", "b\""}}, // quotes mean nothing in paths
        {"", {}},
        {"/", {""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TObjectList<PString*> list;
        PString(c.text).BreakUpPath(&list, '/');
        EXPECT_EQ(ToTexts(list), c.expected);
    }
}

TEST(PStringTokenize, SetToJoinsWithTrailingSeparator)
{
    TArray<PString> items;
    items.Add(PString("a"));
    items.Add(PString("b"));
    PString text("old");
    // The separator follows each item, the last one included, so two items give two separators.
    // The former content is replaced, and an empty array leaves an empty string.
    EXPECT_EQ(text.SetTo(items, ", "), "a, b, ");
    EXPECT_EQ(text.SetTo(items, ""), "ab");
    EXPECT_EQ(text.SetTo(TArray<PString>(), "-"), "");

    // The string may be its own separator.
    PString self("+");
    // The separator is needed again after "a" has been written, so its bytes must outlive the
    // overwriting of the target.
    EXPECT_EQ(self.SetTo(items, self), "a+b+");
}

TEST(PStringBrackets, ParseStringsInBrackets)
{
    struct Case
    {
        const char* text;
        char open;
        Texts expected;
    };
    // Pairs do not nest: in "(a(b)c)" the first '(' runs to the first ')', giving "a(b", and the
    // remaining "c)" holds no opener. Only the requested kind of bracket counts, so '{' ignores
    // "[2]".
    const Case cases[] = {
        {"<x><y>", '<', {"x", "y"}}, {"a(b)c(d)", '(', {"b", "d"}}, {"(a(b)c)", '(', {"a(b"}},
        {"f{1}[2]", '{', {"1"}},     {"[a] [b", '[', {"a", "b"}}, // an open pair runs to the end
        {"|x]|y]", '|', {"x", "y"}},                              // other openers close with ']'
        {"none", '(', {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const PString text(c.text);
        EXPECT_EQ(ToTexts(text.ParseStringsInBrackets(c.open)), c.expected);
        TArray<PString> parts;
        text.ParseStringsInBrackets(parts, c.open);
        EXPECT_EQ(ToTexts(parts), c.expected);
    }
}

TEST(PStringBrackets, HasWordsInBrackets)
{
    struct Case
    {
        const char* text;
        bool nested;
        bool found;
        int start;
        int end;
    };
    // In "f(a(b)c)" the brackets sit at 1, 3, 5 and 7. With nesting the opener at 1 pairs with 7,
    // without it with the first closer, 5. In "((a)" the single closer only ends the inner pair,
    // so nothing is found, yet start still reports the opener at 0.
    const Case cases[] = {
        {"f(a(b)c)", true, true, 1, 7}, {"f(a(b)c)", false, true, 1, 5},
        {"((a)", true, false, 0, -1},   {"x(a", false, false, 1, -1},
        {"xyz", false, false, -1, -1},  {"", true, false, -1, -1},
        {"(a)(b)", true, true, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Both begin at -1, so a row expecting -1 accepts a call that writes -1 as well as one
        // that leaves the variable alone.
        int start = -1;
        int end = -1;
        EXPECT_EQ(PString(c.text).HasWordsInBrackets('(', &start, &end, c.nested), c.found);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
    // Both position pointers and the nesting flag can be left out when only the answer matters.
    EXPECT_TRUE(PString("[x]").HasWordsInBrackets('['));
}

TEST(PStringBrackets, ReplaceWordsInBrackets)
{
    struct Case
    {
        const char* text;
        const char* before;
        const char* after;
        const char* expected;
    };
    // A null replacement acts like an empty one. Pairing is again first opener to first closer:
    // "(x(y)z)" loses the '(' at 0 and the ')' after y, which leaves "x(yz)". An opener without a
    // closer stays as it is.
    const Case cases[] = {
        {"a(b)c(d)", "<", ">", "a<b>c<d>"},
        {"a(b)c(d)", nullptr, nullptr, "abcd"},
        {"(b)", "", "", "b"},
        {"(b)", "[[", nullptr, "[[b"},
        {"(x(y)z)", nullptr, nullptr, "x(yz)"},
        {"((", "<", ">", "(("},
        {"()()", "{{", "}}", "{{}}{{}}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PString(c.text).ReplaceWordsInBrackets('(', c.before, c.after), c.expected);
    }
}

TEST(PStringPattern, LocateFormat)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        const char* expected;
    };
    // The start limit in numbers: "Key: C#m" has 8 bytes and the pattern 4, so the last start
    // tried is 4, but the match begins at 5. In "Key C#m!" it begins at 4 and is found. For "123"
    // with "n#", 'n' takes all three digits from start 0 and leaves none for '#'; starting later
    // does not help.
    const Case cases[] = {
        {"x = -12  7 y", "N W#", "-12  7"},
        {"v1.25", "n.n", "1.25"},
        {"Key C#m!", "A\\#a", "C#m"},
        // The backslash counts toward the pattern length, so the last start
        // that would fit the matched bytes is never tried.
        {"Key: C#m", "A\\#a", ""},
        {"ab12", "$$##", "ab12"},
        {"no digits", "#", ""},
        {"abc", "", ""},
        {"ab", "abc", ""},  // pattern longer than the text
        {"a\\", "a\\", ""}, // a lone trailing backslash never matches
        {"x+3", "?+#", "x+3"},
        {"x*3", "?+#", ""},
        // 'N' needs a digit after its sign; 'W' may take nothing.
        {"x -3", "N", "-3"},
        {"- 3", "N", "3"},
        {"ab", "aW", "a"},
        // Greedy without backtracking: 'n' eats the digit '#' wanted.
        {"123", "n#", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        EXPECT_EQ(PString(c.text).LocateFormat(c.pattern), c.expected);
    }
}

TEST(PStringReplace, Replace)
{
    struct Case
    {
        const char* text;
        const char* find;
        const char* with;
        const char* expected;
    };
    // Trace of "aaa": replacing at 0 gives "baa", the search goes on at 1, finds "aa" made of one
    // written and one old byte, and ends at "bba". Replacing "a" by "aa" must still stop at
    // "aaaa", so a replacement that contains the searched text is not matched again by itself.
    const Case cases[] = {
        {"%.Af .. %.Af", "%.Af", "%.2f", "%.2f .. %.2f"},
        // The search resumes inside what a replacement wrote.
        {"aaa", "aa", "ba", "bba"},
        {"aaaa", "a", "", ""},
        {"abcabc", "bc", "X", "aXaX"},
        {"abc", "abc", "x", "x"},
        {"xabc", "abc", "", "x"},
        {"a.b.c", ".", "::", "a::b::c"},
        {"aa", "a", "aa", "aaaa"},
        {"abc", "z", "y", "abc"},
        {"abc", "", "y", "abc"}, // nothing to find
        {"", "a", "b", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " / " + c.find + " -> " + c.with);
        const PString text(c.text);
        EXPECT_EQ(text.Replace(c.find, c.with), c.expected);
        // Replace works on a copy; ReplaceInPlace below must both return the new text and store
        // it.
        EXPECT_EQ(text, c.text);
        PString inPlace(c.text);
        EXPECT_EQ(inPlace.ReplaceInPlace(c.find, c.with), c.expected);
        EXPECT_EQ(inPlace, c.expected);
    }
    PString nulls("abc");
    // A null replacement deletes the match, and a null search text changes nothing, so the string
    // keeps the "ac" of the first call.
    EXPECT_EQ(nulls.ReplaceInPlace("b", nullptr), "ac");
    EXPECT_EQ(nulls.ReplaceInPlace(nullptr, "x"), "ac");

    // Growth far past the spare room of the work buffer.
    const std::string many(2000, 'a');
    // The text grows from 2000 to 6000 bytes. The expected value is built with std::string alone,
    // so it does not depend on the code under test.
    EXPECT_EQ(std::string(PString(many.c_str()).Replace("a", "bcd").String()),
              [&]
              {
                  std::string s;
                  for (size_t i = 0; i < many.size(); ++i)
                      s += "bcd";
                  return s;
              }());
}

TEST(PStringReplace, ReplaceChar)
{
    EXPECT_EQ(PString("a-b-c").ReplaceChar('-', '+'), "a+b+c");
    struct Case
    {
        const char* text;
        char c;
        const char* with;
        const char* expected;
    };
    // Unlike Replace, this form never searches what it wrote: each 'a' of "aa" becomes "ba" once,
    // giving "baba".
    const Case cases[] = {
        {"aa", 'a', "ba", "baba"}, {"a.b", '.', "", "ab"},    {"..", '.', "", ""},
        {"a.b", '.', "/", "a/b"},  {"abc", 'x', "yy", "abc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PString(c.text).ReplaceChar(c.c, PString(c.with)), c.expected);
    }
}

TEST(PStringEdit, RemoveAndInsert)
{
    const PString text("abcde");
    // The arguments are start and count. A count past the end is cut to what is left, while a
    // negative start, a zero count or a start at the length returns the text unchanged.
    EXPECT_EQ(text.Remove(1, 2), "ade");
    EXPECT_EQ(text.Remove(3, 10), "abc");
    EXPECT_EQ(text.Remove(3, 2), "abc");
    EXPECT_EQ(text.Remove(-1, 2), "abcde");
    EXPECT_EQ(text.Remove(1, 0), "abcde");
    EXPECT_EQ(text.Remove(5, 1), "abcde");

    EXPECT_EQ(PString("a--b--").Remove("--"), "ab");
    EXPECT_EQ(PString("aaa").Remove("aa"), "a"); // left to right, not overlapping
    EXPECT_EQ(PString("abc").Remove(""), "abc");

    EXPECT_EQ(PString("a.b.c").RemoveChar('.'), "abc");
    EXPECT_EQ(PString("a.b.c").RemoveFirstChar('.'), "ab.c");
    EXPECT_EQ(PString("abc").RemoveFirstChar('x'), "abc");

    const PString abcd("abcd");
    // Insert clamps its position where Remove gives up: 10 becomes the end and -3 the front. A
    // null or empty text inserts nothing.
    EXPECT_EQ(abcd.Insert("XY", 2), "abXYcd");
    EXPECT_EQ(abcd.Insert("XY", 10), "abcdXY");
    EXPECT_EQ(abcd.Insert("XY", -3), "XYabcd");
    EXPECT_EQ(abcd.Insert("", 1), "abcd");
    EXPECT_EQ(abcd.Insert(nullptr, 1), "abcd");
}

TEST(PStringEdit, RemoveQuotes)
{
    const PString quoted("\"abc\"");
    // Quotes go only if both ends have one. A lone quote is first and last byte at once, so it
    // counts as a pair and leaves an empty string.
    EXPECT_EQ(quoted.RemoveQuotes(), "abc");
    EXPECT_EQ(quoted, "\"abc\"");
    EXPECT_EQ(PString("\"abc").RemoveQuotes(), "\"abc");
    EXPECT_EQ(PString("abc\"").RemoveQuotes(), "abc\"");
    EXPECT_EQ(PString("\"\"").RemoveQuotes(), "");
    EXPECT_EQ(PString("\"").RemoveQuotes(), "");
    EXPECT_EQ(PString("").RemoveQuotes(), "");
}

TEST(PStringSkip, WhiteSpaceAndSkipping)
{
    EXPECT_EQ(PString(" \t\r\nab c ").RemoveLeadingWhiteSpace(), "ab c ");
    // Control bytes such as 0x01 count as white space here. That makes signedness matter: as a
    // signed char 0xA9 is negative and would fall below the space.
    EXPECT_EQ(PString(" ab c \x01\n").RemoveTrailingWhiteSpace(), " ab c");
    // Bytes of 128 and above are text, not white space.
    EXPECT_EQ(PString("\xC3\xA9 ").RemoveTrailingWhiteSpace(), "\xC3\xA9");
    EXPECT_EQ(PString("   ").RemoveTrailingWhiteSpace(), "");

    // By default the skip stops at a line end; passing true lets it cross.
    EXPECT_EQ(PString(" \t\nx").SkipWhiteSpaces(), "\nx");
    EXPECT_EQ(PString(" \t\nx").SkipWhiteSpaces(true), "x");
    EXPECT_EQ(PString("-- x1").SkipUntilAlphaOrDigit(), "x1");
    EXPECT_EQ(PString("--- ").SkipUntilAlphaOrDigit(), "");

    struct Case
    {
        const char* text;
        const char* expected;
    };
    // Two different line-end bytes in a row, in either order, form one line end; two equal ones
    // are two, so "a\n\nb" keeps its second "\n". Without a line end nothing is left.
    const Case lines[] = {
        {"a\r\nb", "b"}, {"a\n\rb", "b"}, {"a\n\nb", "\nb"},
        {"a\rb", "b"},   {"abc", ""},     {"a\n", ""},
    };
    for (const Case& c : lines)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PString(c.text).SkipUntilEOL(), c.expected);
    }

    int count = -1;
    // This call returns the part before the first stop byte, not the rest, and count receives its
    // length. If no stop byte occurs, or the set is empty, the whole text comes back.
    EXPECT_EQ(PString("key=value;").SkipUntilChar(Bytes("=;"), &count), "key");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(PString("key").SkipUntilChar(Bytes("=;"), &count), "key");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(PString("key").SkipUntilChar(TArray<char>()), "key");

    // Only the leading run is dropped, so the comma after x stays; an empty set drops nothing.
    EXPECT_EQ(PString("  ,,x,").SkipWhileChar(Bytes(" ,")), "x,");
    EXPECT_EQ(PString(" ,").SkipWhileChar(Bytes(" ,")), "");
    EXPECT_EQ(PString(" ,").SkipWhileChar(TArray<char>()), " ,");
}

TEST(PStringRead, ReadLong)
{
    struct Case
    {
        const char* text;
        int32_t value;
        const char* rest;
    };
    // The prefix picks the base: 0x is hexadecimal and a leading 0 octal, so "010" is 8.
    // 0XFFFFFFFF sets all 32 bits, which reads as -1. Without digits the value is 0 and nothing is
    // consumed, not even a lone sign.
    const Case cases[] = {
        {"0x1F,2", 31, ",2"},
        {"0XFFFFFFFF", -1, ""},
        {"42 rest", 42, " rest"},
        {"  -17x", -17, "x"},
        {"010", 8, ""},
        {"+5", 5, ""},
        {"abc", 0, "abc"},
        {"", 0, ""},
        {"-", 0, "-"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        PString text(c.text);
        EXPECT_EQ(text.ReadLong(), c.value);
        EXPECT_EQ(text, c.rest);
    }
}

TEST(PStringRead, ReadFloat)
{
    PString text("1.5e2, 3");
    // 150 is exact in binary floating point, so plain equality is enough.
    EXPECT_EQ(text.ReadFloat(), 150.0f);
    EXPECT_EQ(text, ", 3");
    PString none("x1");
    EXPECT_EQ(none.ReadFloat(), 0.0f);
    EXPECT_EQ(none, "x1");
}

TEST(PStringRead, ReadString)
{
    struct Case
    {
        const char* text;
        bool unescape;
        bool unquoted;
        const char* value;
        const char* rest;
    };
    // With unescape off, the backslash stays in the value but still keeps its quote from ending
    // the string. Without the unquoted flag a bare word is not consumed at all and the value is
    // empty. A missing closing quote lets the string run to the end.
    const Case cases[] = {
        {"\"a \\\"b\\\"\" rest", true, false, "a \"b\"", " rest"},
        {"\"a \\\"b\\\"\" rest", false, false, "a \\\"b\\\"", " rest"},
        {"word next", false, true, "word", " next"},
        {"word", false, true, "word", ""},
        {"word next", false, false, "", "word next"},
        // Unquoted reading stops at spaces even inside quotes.
        {"\"a b\" c", false, true, "a", " b\" c"},
        {"\"open", false, false, "open", ""},
        {"ab\"cd", false, true, "ab", "cd"},
        // Bytes of 128 and above end an unquoted word.
        {"ab\xC3\xA9", false, true, "ab", "\xC3\xA9"},
        {"\"\"x", false, false, "", "x"},
        {"", false, true, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        PString text(c.text);
        EXPECT_EQ(text.ReadString(c.unescape, c.unquoted), c.value);
        EXPECT_EQ(text, c.rest);
    }

    // Reading on and on through a heap-held text.
    PString line("\"first item\" \"second item\" third");
    EXPECT_EQ(line.ReadString(), "first item");
    // Reading stops right behind the closing quote, so the space must be skipped before the next
    // item can start.
    line = line.SkipWhiteSpaces();
    EXPECT_EQ(line.ReadString(), "second item");
    line = line.SkipWhiteSpaces();
    EXPECT_EQ(line.ReadString(false, true), "third");
    EXPECT_EQ(line, "");
}
