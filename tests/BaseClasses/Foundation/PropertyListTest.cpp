/*
 * Exercises PropertyList, a text format of lines holding name=value properties, from writing
 * through reading back to refusing damaged files. Tests either build text with a writer and
 * compare it literally, or view a caller's buffer and look values up on the current line, with
 * SkipLine moving to the next. Views share the caller's bytes until something is written to them,
 * so several tests compare the buffer before and after. File tests go through a temporary folder
 * and check the packed form against a separate Python tool. The last group feeds cut, garbled and
 * oversized input and reads it with every kind of scan.
 */
#include "PropertyList.h"

#include "ByteSupport.h"
#include "PString.h"
#include "TagList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using cantivo_test::AsText;
using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::TextBytes;
using cantivo_test::WriteFileBytes;

namespace
{

// XOR with one byte is its own inverse, so the same helper both makes scrambled input and would
// restore it.
std::string Scrambled(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(static_cast<uint8_t>(c) ^ PropertyList::kScrambleByte);
    return text;
}

// A text in memory that a list can view; kept terminated like a loaded file.
struct MemoryText
{
    // Copies the characters into a vector of its own, so a list that unscrambles in place changes
    // this copy and not the string passed in.
    explicit MemoryText(const std::string& text) : bytes(text.begin(), text.end())
    {
        // The zero also means data() has at least one element behind it, so begin() and end() are
        // valid, and equal, for an empty text.
        bytes.push_back(0);
    }
    char* begin() { return bytes.data(); }
    // Points at the terminator, not past it: for "a=1" the vector holds 4 bytes and end() is
    // begin() + 3.
    char* end() { return bytes.data() + bytes.size() - 1; }
    // Leaves the terminator out, so the result compares equal to the text passed to the
    // constructor as long as no list has changed the bytes.
    std::string str() const { return std::string(bytes.data(), bytes.size() - 1); }
    std::vector<char> bytes;
};

std::string RecordName(int i)
{
    std::string name = "r";
    name += std::to_string(i);
    return name;
}

// Script handed to RunPython; its "pack" and "unpack" commands take an input path followed by an
// output path.
const std::string kPlistTool = "BaseClasses/Foundation/data/plist_tool.py";

} // namespace

// Table of write sequences, each run on a fresh list and compared with the complete text, so
// separators and trailing blanks count too.
TEST(PropertyListWrite, WritesTheTextForm)
{
    struct Case
    {
        const char* what;
        std::function<void(PropertyList&)> write;
        std::string expected;
    };
    // The data case captures these arrays by reference; they have to outlive the loop below, which
    // is where the lambdas finally run.
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
    const unsigned char more[] = {0x10};
    std::vector<Case> cases = {
        {"integers, a further value and a string",
         [](PropertyList& l)
         {
             // Adding a name again on the same line extends the existing property with a comma, so
             // these two calls give "a=1,2; " and not two properties.
             l.AddInt32("a", 1);
             l.AddInt32("a", 2);
             l.AddString("n", "x");
             l.AddNewline();
         },
         "a=1,2; n=\"x\"; \r\n"},
        {"floats with three decimals",
         [](PropertyList& l)
         {
             l.AddFloat("f", 1.5f);
             // -0.0625 is exact in binary and lies halfway between two three-decimal values; the
             // expected text takes the even digit, -0.062.
             l.AddFloat("f", -0.0625f);
             l.AddFloat("g", 2.0f);
         },
         "f=1.500,-0.062; g=2.000; "},
        {"data as upper-case hexadecimal",
         [&](PropertyList& l)
         {
             // Two digits per byte with leading zeros kept, so 0x00 becomes "00". The second call
             // adds another comma-separated value and does not lengthen the first.
             l.AddData("d", bytes, 3);
             l.AddData("d", more, 1);
         },
         "d=00ABFF,10; "},
        {"further strings are folded, first ones kept",
         [](PropertyList& l)
         {
             // Sets up a first value so that the next call takes the path for further values,
             // where folding applies.
             l.AddString("n", "x");
             // The quotation mark becomes an apostrophe and the bytes E9 and C0, read as Latin-1
             // accented letters, become plain "e" and "A".
             l.AddString("n", "q\"\xE9\xC0");
             // A new name makes this a first value again, so its two UTF-8 bytes go out unchanged.
             l.AddString("m", "\xC3\xA9");
         },
         "n=\"x\",\"q'eA\"; m=\"\xC3\xA9\"; "},
        {"escapes",
         [](PropertyList& l) { l.AddStringWithEscapeSequenceConversion("e", "a\nb\rc\"d\\"); },
         "e=\"a\\rb\\nc\\\"d\\\\\"; "},
        {"further escaped strings are folded after escaping",
         [](PropertyList& l)
         {
             l.AddStringWithEscapeSequenceConversion("e", "x");
             // Escaping runs first and turns the quotation mark into \" and the line feed into \r;
             // folding then changes only the mark, which leaves \'\r. In the opposite order the
             // backslash before the apostrophe would not appear.
             l.AddStringWithEscapeSequenceConversion("e", "\"\n");
         },
         "e=\"x\",\"\\'\\r\"; "},
        {"comments, line breaks in them made blanks",
         [](PropertyList& l)
         {
             // CR and LF are replaced one for one, hence two blanks in "lib  rary". A break left
             // in place would end the comment and turn "rary" into a line of properties.
             l.AddComment("lib\r\nrary");
             l.AddInt32("a", 1);
         },
         "#lib  rary\r\na=1; "},
        {"removing a name takes the blanks before it",
         [](PropertyList& l)
         {
             l.AddInt32("a", 1);
             l.AddInt32("b", 2);
             l.AddInt32("c", 3);
             // Removes the property together with its semicolon and one side of the spacing, so
             // the neighbours stay separated by a single blank.
             l.RemoveName("b");
         },
         "a=1; c=3; "},
        {"a name stored with a leading underscore takes further values",
         [](PropertyList& l)
         {
             // Raw text goes in as it stands, which is the way to get a stored name with an
             // underscore for the next call to match.
             l.AddRawText("_file=\"x\"; ");
             l.AddString("file", "y");
         },
         "_file=\"x\",\"y\"; "},
        {"only the current line receives further values",
         [](PropertyList& l)
         {
             l.AddInt32("a", 1);
             // The break moves the current line on, so the next "a" finds no property to extend
             // and starts a new one.
             l.AddNewline();
             l.AddInt32("a", 2);
         },
         "a=1; \r\na=2; "},
        {"sub-lists",
         [](PropertyList& l)
         {
             // The inner list is local to the lambda; its text is compared after it is gone, so
             // the outer list has to hold a copy. The quoted braces are copied as they are, since
             // quotation marks already protect them from the bracket scan.
             PropertyList inner;
             inner.AddInt32("b", 1);
             inner.AddString("c", "}{");
             l.AddSubList("s", &inner);
             l.AddSubList("s", &inner);
         },
         "s={b=1; c=\"}{\"; },{b=1; c=\"}{\"; }; "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PropertyList list;
        c.write(list);
        EXPECT_EQ(std::string(list.Text()), c.expected);
    }
}

// The call passes a type but no date, so the digits cannot be predicted; only their number and the
// punctuation between them are compared.
TEST(PropertyListWrite, DatesFollowTheirType)
{
    // "9" stands for any digit.
    const char* forms[] = {
        "9999-99-99", "9999-99-99 99:99", "9999-99-99 99:99:99", "99:99", "99:99:99",
    };
    for (int type = 0; type < 5; type++)
    {
        SCOPED_TRACE(type);
        PropertyList list;
        list.AddDate("d", type);
        std::string expected = std::string("d=\"") + forms[type] + "\"; ";
        std::string text = list.Text();
        // Has to be fatal: the loop indexes expected by positions of text, which is only valid
        // when both have the same length.
        ASSERT_EQ(text.size(), expected.size()) << text;
        for (size_t i = 0; i < text.size(); i++)
        {
            if (expected[i] == '9')
                EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << text;
            else
                EXPECT_EQ(text[i], expected[i]) << text;
        }
    }
}

// Adds enough records to force the text to outgrow its buffer many times over, then checks both
// the content and the position of the current line.
TEST(PropertyListWrite, GrowsWithoutLosingTheCursor)
{
    PropertyList list;
    std::string expected;
    for (int i = 0; i < 5000; i++)
    {
        list.AddInt32("index", i);
        list.AddString("name", "a record name long enough to need room");
        list.AddNewline();
        expected += "index=" + std::to_string(i) +
                    "; name=\"a record name long enough to need room\"; \r\n";
    }
    EXPECT_EQ(std::string(list.Text()), expected);
    // After the last break the current line is empty and starts at the very end. A line start left
    // pointing into a buffer from before a growth would fail here even if the text were right.
    EXPECT_EQ(list.GetLineStart(), list.Text() + expected.size());
}

TEST(PropertyListRead, ValuesOfTheCurrentLine)
{
    // Holds one case per rule on a single line: a repeated name, an underscore name, quoted and
    // bare values, and numbers with odd spellings. "next" stands on the second line to show that
    // lookups stay on the first.
    MemoryText text("a=1; b=2; a=3; _file=\"f.sf2\"; s=\"x,y\",\"z\", w; "
                    "f=1.5,-2.25,abc; i= 12x,-7,+3,abc,99999999999; \r\nnext=1; ");
    PropertyList list(text.begin(), text.end());
    ASSERT_EQ(list.InitCheck(), 0);

    char value[32] = "untouched";
    // Strings count values across repeated properties of a name: index 0 is the 1 of "a=1", index
    // 1 the 3 of the later "a=3", and index 2 finds nothing and leaves the buffer as it was.
    EXPECT_EQ(list.GetString("a", value, 1), 0);
    EXPECT_STREQ(value, "3");
    EXPECT_EQ(list.GetString("a", value, 2), -1);
    EXPECT_STREQ(value, "3");
    // A name is also found when it is stored with a leading underscore, here as "_file".
    EXPECT_EQ(list.GetString("file", value), 0);
    EXPECT_STREQ(value, "f.sf2");
    EXPECT_EQ(list.GetString("next", value), -1);

    PString s;
    EXPECT_EQ(list.GetString("s", s, 0), 0);
    EXPECT_EQ(s, "x,y");
    EXPECT_EQ(list.GetString("s", s, 1), 0);
    EXPECT_EQ(s, "z");
    EXPECT_EQ(list.GetString("s", s, 2), 0);
    // A bare value keeps the blank after the comma; only quotation marks delimit a value exactly.
    EXPECT_EQ(s, " w");
    EXPECT_EQ(list.GetString("s", s, 3), -1);
    // Unlike the character buffer above, a PString is emptied when the lookup fails.
    EXPECT_EQ(s, "");

    // The integer cache reads only the first property of a name.
    int n = 0;
    EXPECT_EQ(list.GetInt32("a", &n, 1), -1);
    // A negative index is taken as 0.
    EXPECT_EQ(list.GetInt32("a", &n, -5), 0);
    EXPECT_EQ(n, 1);
    // Expected results for " 12x", "-7", "+3", "abc" and "99999999999": leading blanks are
    // skipped, reading stops at the first non-digit, text without digits gives 0, and a number too
    // large is held at the maximum.
    const int expected[] = {12, -7, 3, 0, INT32_MAX};
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(list.GetInt32("i", &n, i), 0);
        EXPECT_EQ(n, expected[i]);
    }
    EXPECT_EQ(list.GetInt32("i", &n, 5), -1);

    float f = 0;
    EXPECT_EQ(list.GetFloat("f", &f, 1), 0);
    EXPECT_EQ(f, -2.25f);
    EXPECT_EQ(list.GetFloat("f", &f, 2), 0);
    // Text that is no number still counts as a value: the call succeeds and yields 0, while an
    // index past the last value gives -1.
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(list.GetFloat("f", &f, 3), -1);
}

TEST(PropertyListRead, MalformedPropertyHidesTheRestOfItsLine)
{
    // The blank inside "x y" makes the name invalid. The scan gives up there and does not hunt for
    // the next semicolon, so the well-formed "z=2" behind it cannot be found either.
    MemoryText text("x y=1; z=2; ");
    PropertyList list(text.begin(), text.end());
    int n = 0;
    EXPECT_EQ(list.GetInt32("z", &n), -1);
    EXPECT_EQ(list.LocateName("z"), nullptr);
}

TEST(PropertyListRead, ValuesAreLookedUpByWholeName)
{
    // "b" is the tail of both "ab" and "xb", so a plain substring search would hit the wrong
    // property first. The real one starts after the six characters of "ab=1; ".
    MemoryText text("ab=1; b=2; xb=3; ");
    PropertyList list(text.begin(), text.end());
    int n = 0;
    EXPECT_EQ(list.GetInt32("b", &n), 0);
    EXPECT_EQ(n, 2);
    char* b = list.LocateName("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b - text.begin(), 6);
    // From inside a property a match does not count at a name boundary.
    EXPECT_EQ(list.LocateName("b", 1), b);
}

// The array size reaches the call through its type. Ten characters plus the terminator need 11
// bytes, so small[10] is refused whole instead of receiving a shortened value, and exact[11] just
// fits.
TEST(PropertyListRead, OutputBufferTooSmallLeavesItAlone)
{
    MemoryText text("n=\"0123456789\"; ");
    PropertyList list(text.begin(), text.end());
    char small[10] = "keep";
    EXPECT_EQ(list.GetString("n", small), -1);
    EXPECT_STREQ(small, "keep");
    char exact[11];
    EXPECT_EQ(list.GetString("n", exact), 0);
    EXPECT_STREQ(exact, "0123456789");
    EXPECT_EQ(list.GetStringWithEscapeSequenceConversion("n", small), -1);
    EXPECT_STREQ(small, "keep");
}

TEST(PropertyListRead, UnclosedQuotation)
{
    // Without a closing mark the two overloads differ: into a character buffer the value runs to
    // the line break, while into a PString it stops at the first semicolon.
    MemoryText text("n=\"abc; b=2; \r\nc=3; ");
    PropertyList list(text.begin(), text.end());
    char value[32];
    EXPECT_EQ(list.GetString("n", value), 0);
    EXPECT_STREQ(value, "abc; b=2; ");
    PString s;
    EXPECT_EQ(list.GetString("n", s), 0);
    EXPECT_EQ(s, "abc");
}

TEST(PropertyListRead, SubLists)
{
    // Covers blanks around the comma between sub-lists, a closing brace inside quotation marks, an
    // underscore name and a sub-list that is never closed.
    MemoryText text("a={b=1; c=2; }; l={x=1; } , {x=2; q=\"}\"; }; _u={y=1; }; open={z=1; ");
    PropertyList list(text.begin(), text.end());
    PropertyList sub;
    int n = 0;
    ASSERT_EQ(list.GetSubList("a", &sub, 0), 0);
    EXPECT_EQ(sub.GetInt32("b", &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(sub.GetInt32("c", &n), 0);
    EXPECT_EQ(n, 2);
    // The view ends at the closing brace.
    EXPECT_EQ(sub.GetInt32("x", &n), -1);

    // The brace in q=\"}\" is quoted and must not close the sub-list; if it did, the lookup of "q"
    // below would fail.
    ASSERT_EQ(list.GetSubList("l", &sub, 1), 0);
    EXPECT_EQ(sub.GetInt32("x", &n), 0);
    EXPECT_EQ(n, 2);
    char value[8];
    EXPECT_EQ(sub.GetString("q", value), 0);
    EXPECT_STREQ(value, "}");
    EXPECT_EQ(list.GetSubList("l", &sub, 2), -1);
    // The underscore form is not accepted for sub-lists, in contrast to GetString.
    EXPECT_EQ(list.GetSubList("u", &sub, 0), -1);
    // Without its closing brace a sub-list has no known end, so the lookup fails instead of
    // returning a view to the end of the text.
    EXPECT_EQ(list.GetSubList("open", &sub, 0), -1);
    // A list cannot be the target of its own lookup, because setting the target would replace the
    // text being read.
    EXPECT_EQ(list.GetSubList("a", &list, 0), -1);
}

TEST(PropertyListRead, Data)
{
    PropertyList list;
    const unsigned char bytes[] = {0x00, 0x7F, 0x80, 0xFF, 0x0A};
    list.AddData("d", bytes, 5);
    // Data may be quoted and may mix upper and lower case. "0G" has a character that is no
    // hexadecimal digit and "ABC" has an odd count; both are refused outright, with no partial
    // result.
    list.AddRawText("q=\"0A0b\"; bad=0G; odd=ABC; ");
    void* data = nullptr;
    int length = 0;
    ASSERT_EQ(list.GetData("d", &data, &length), 0);
    ASSERT_EQ(length, 5);
    EXPECT_EQ(std::memcmp(data, bytes, 5), 0);
    ASSERT_EQ(list.GetData("q", &data, &length), 0);
    ASSERT_EQ(length, 2);
    EXPECT_EQ(static_cast<unsigned char*>(data)[1], 0x0B);
    EXPECT_EQ(list.GetData("bad", &data, &length), -1);
    EXPECT_EQ(list.GetData("odd", &data, &length), -1);
    EXPECT_EQ(list.GetData("none", &data, &length), -1);
}

TEST(PropertyListRead, ScanningSteps)
{
    // The first value contains an escaped quotation mark followed by a semicolon, so a scan that
    // mistakes \" for the closing mark would end the property at position 6 instead of 13.
    MemoryText text("a=\"x\\\";\" ,\"y\"; b={c={d=1; }; e=\"}\"; } ; f=1");
    PropertyList list(text.begin(), text.end());
    char* a = list.LocateName("a");
    ASSERT_EQ(a, text.begin());
    char* endA = list.FindEndOfProperty(a);
    ASSERT_NE(endA, nullptr);
    EXPECT_EQ(std::string(a, endA), "a=\"x\\\";\" ,\"y\"");
    // Ends a single value and not the whole property: it passes the quoted text and the blank and
    // stops at the comma at position 9.
    char* tag = list.FindEndOfTag(a);
    EXPECT_EQ(*tag, ',');
    EXPECT_EQ(list.LookForNextChar(a, ';'), endA);

    char* b = list.LocateName("b");
    ASSERT_NE(b, nullptr);
    // b + 2 steps over "b=" to the opening brace, where this scan expects to start. It has to
    // count the nested pair and ignore the quoted brace to return the outer one.
    char* close = list.FindClosingBracket(b + 2);
    EXPECT_EQ(std::string(b + 2, close + 1), "{c={d=1; }; e=\"}\"; }");
    EXPECT_EQ(*list.FindEndOfProperty(b), ';');

    char* f = list.LocateName("f");
    ASSERT_NE(f, nullptr);
    // The last property has no semicolon; the end of the text closes it as well.
    EXPECT_EQ(*list.FindEndOfProperty(f), '\0');
    // Position 10 is the opening mark of "y", where no name can start, so the scan reports
    // failure.
    EXPECT_EQ(list.FindEndOfProperty(text.begin() + 10), nullptr) << "stepping from a quoted value";
}

// Writes one awkward string per line, then reads each back into both a PString and a character
// buffer.
TEST(PropertyListText, EscapedStringsComeBackExactly)
{
    const char* texts[] = {
        "plain",
        "line\nfeed",
        "carriage\rreturn",
        "both\r\nends\n\r",
        "a \"quoted\" word",
        "\"",
        "back\\slash",
        "ends with a backslash\\",
        "\\\"",
        "\\n is not a line break",
        "semi; colon, comma = sign {brace}",
        "",
        "\xC3\xA9t\xC3\xA9",
    };
    PropertyList writer;
    for (const char* t : texts)
    {
        writer.AddStringWithEscapeSequenceConversion("t", t);
        // A marker behind the string: if the value ended too early or too late, this property
        // would not be found with its 7.
        writer.AddInt32("after", 7);
        writer.AddNewline();
    }
    MemoryText text(writer.Text());
    PropertyList reader(text.begin(), text.end());
    for (const char* t : texts)
    {
        SCOPED_TRACE(t);
        // A view of the reader's current line; passing false shares the text, true would copy it.
        PropertyList line(&reader, false);
        PString value;
        EXPECT_EQ(line.GetStringWithEscapeSequenceConversion("t", value), 0);
        EXPECT_EQ(value, t);
        char buffer[64];
        EXPECT_EQ(line.GetStringWithEscapeSequenceConversion("t", buffer), 0);
        EXPECT_STREQ(buffer, t);
        int after = 0;
        EXPECT_EQ(line.GetInt32("after", &after), 0);
        EXPECT_EQ(after, 7);
        // A comma or quotation mark inside the string must not split it into further values.
        EXPECT_EQ(line.GetString("t", value, 1), -1) << "one value only";
        reader.SkipLine();
    }
}

TEST(PropertyListText, OlderEscapedLinesReadAsTheyWereWritten)
{
    // Older writers escaped LF as backslash-r and CR as backslash-n, left
    // backslashes alone and folded quotation marks of further values.
    MemoryText text("t=\"one\\rtwo\\nthree\\\"q\\x\",\"f\\'g\"; u=1; ");
    PropertyList list(text.begin(), text.end());
    PString value;
    // \r turns into a line feed and \n into a carriage return, \" loses its backslash, and the
    // unknown \x keeps it.
    ASSERT_EQ(list.GetStringWithEscapeSequenceConversion("t", value, 0), 0);
    EXPECT_EQ(value, "one\ntwo\rthree\"q\\x");
    ASSERT_EQ(list.GetStringWithEscapeSequenceConversion("t", value, 1), 0);
    EXPECT_EQ(value, "f'g");
    int u = 0;
    EXPECT_EQ(list.GetInt32("u", &u), 0);

    // The result is no longer than the input, so it can be written over it. The unknown \q and the
    // lone backslash at the end stay as they are.
    char inPlace[] = "a\\\"b\\\\c\\r\\n\\q\\";
    PropertyList::RemoveEscapeSequences(inPlace);
    EXPECT_STREQ(inPlace, "a\"b\\c\n\r\\q\\");
}

// Values holding quotation marks, line breaks and trailing backslashes must stay inside their own
// quotation marks and on their own line.
TEST(PropertyListText, StringValuesCannotInjectProperties)
{
    PropertyList writer;
    // Quotation marks are folded to apostrophes even in a first value; otherwise this one would
    // close early and "evil=1" would read as a property.
    writer.AddString("n", "x\"; evil=1; y=\"");
    writer.AddString("m", "a\r\nevil=2; ");
    // A blank is added after a trailing backslash. Without it the text would end in \" and the
    // closing mark would count as part of the value.
    writer.AddString("k", "ends\\");
    writer.AddString("k", "again\"\r\\");
    writer.AddInt32("after", 5);
    writer.AddNewline();
    MemoryText text(writer.Text());
    PropertyList reader(text.begin(), text.end());
    int n = 0;
    EXPECT_EQ(reader.GetInt32("evil", &n), -1);
    EXPECT_EQ(reader.GetInt32("after", &n), 0);
    EXPECT_EQ(n, 5);
    PString value;
    EXPECT_EQ(reader.GetString("n", value), 0);
    EXPECT_EQ(value, "x'; evil=1; y='");
    EXPECT_EQ(reader.GetString("m", value), 0);
    EXPECT_EQ(value, "a  evil=2; ");
    EXPECT_EQ(reader.GetStringWithEscapeSequenceConversion("k", value, 0), 0);
    EXPECT_EQ(value, "ends\\ ");
    EXPECT_EQ(reader.GetStringWithEscapeSequenceConversion("k", value, 1), 0);
    EXPECT_EQ(value, "again' \\ ");
    // The break after the record leads to an empty last line, so the first step succeeds and the
    // second finds nothing more.
    EXPECT_EQ(reader.SkipLine(), 0);
    EXPECT_EQ(reader.SkipLine(), -1) << "still a single record";
}

TEST(PropertyListText, ValuesReadTheSameAsTagsOfTheDatabaseLine)
{
    // A database reads a record's line as a tag list as well, which stops at
    // the first control byte (a tab in a name must not hide the tags after
    // it) and takes a backslash before a quotation mark as protecting it.
    PropertyList writer;
    // Control bytes are written as blanks, one for one, which gives " tab name ".
    writer.AddString("name", "\ttab\tname\x01");
    // Ends in two backslashes and still gets the added blank: the rule looks at the last character
    // only, not at whether the count is even.
    writer.AddString("short", "a\\b\\\\");
    writer.AddStringWithEscapeSequenceConversion("note", "a\tb\x1f");
    writer.AddString("group2", "Modes");
    writer.AddNewline();
    MemoryText text(writer.Text());
    PropertyList reader(text.begin(), text.end());
    PString value;
    EXPECT_EQ(reader.GetString("name", value), 0);
    EXPECT_EQ(value, " tab name ");
    EXPECT_EQ(reader.GetStringWithEscapeSequenceConversion("note", value), 0);
    EXPECT_EQ(value, "a b ");
    EXPECT_EQ(reader.GetString("short", value), 0);
    EXPECT_EQ(value, "a\\b\\\\ ");

    TagList tags;
    const char* line = reader.GetLineStart();
    // The tag list gets just the current line, as a start and a length without the line break.
    ASSERT_EQ(tags.SetTo(line, static_cast<int>(reader.GetLineEnd() - line)), 0);
    PString name, tagValue;
    ASSERT_GE(tags.FindExactTagIndex("short"), 0);
    tags.TagAt(tags.FindExactTagIndex("short"), name, tagValue);
    // value still holds "short" as the property list read it, so this compares the two readers
    // with each other.
    EXPECT_EQ(tagValue, value);
    ASSERT_GE(tags.FindExactTagIndex("group2"), 0);
    tags.TagAt(tags.FindExactTagIndex("group2"), name, tagValue);
    EXPECT_EQ(tagValue, "Modes");
}

// Folding replaces byte for byte and keeps the length, so it can run in place. Bytes above ASCII
// without a plain letter in the table become "?", and backslashes stay, with no blank added after
// a last one as AddString does.
TEST(PropertyListText, FoldingTable)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\"q\"", "'q'"},
        {"\xF9\xFC\xB5\xE0\xE6\xE8\xEB\xEC\xEF\xF2\xF6", "uuuaaeeiioo"},
        {"\xC0\xC6\xC8\xCB\xCC\xCF\xD2\xD6\xD9\xDC", "AAEEIIOOUU"},
        {"\xE7\xF7\xFF\x80", "????"},
        {"\\\"x\\\xE9", "\\'x\\e"},
        {"end\\", "end\\"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        std::string text(c.in);
        PropertyList::ConvertQuotationMarkToSingleQuote(text.data());
        EXPECT_EQ(text, c.out);
    }
}

TEST(PropertyListText, EscapeIntoACallersBuffer)
{
    char out[8];
    // Returns the length written without the terminator: 3 characters become the 5 of a\"\r.
    EXPECT_EQ(PropertyList::AddEscapeSequences("a\"\n", out, sizeof(out)), 5);
    EXPECT_STREQ(out, "a\\\"\\r");
    // Four quotation marks need 8 characters plus a terminator, one more than the buffer holds.
    // The call fails and the earlier content stays, so the size must be checked before writing.
    EXPECT_EQ(PropertyList::AddEscapeSequences("\"\"\"\"", out, sizeof(out)), -1);
    EXPECT_STREQ(out, "a\\\"\\r");
}

TEST(PropertyListLines, SkipLineAndLineEnds)
{
    // CR, LF, CR LF and LF CR each count as one break. After "#more" the LF CR pair ends the
    // comment and the remaining LF makes an empty line, which accounts for the empty entry in the
    // list below.
    MemoryText text("a=1\rb=2\nc=3\r\nd=4\n\re=5\r\n#comment\r\n#more\n\r\nf=6");
    PropertyList list(text.begin(), text.end());
    const char* firsts[] = {"a", "b", "c", "d", "e", "", "f"};
    for (const char* first : firsts)
    {
        SCOPED_TRACE(first);
        // An empty entry matches any line here; that SkipLine really stops at the empty line shows
        // in the return value and in "f" following one step later.
        EXPECT_EQ(std::string(list.GetLineStart(), list.GetLineEnd()).substr(0, std::strlen(first)),
                  first);
        int result = list.SkipLine();
        // The last line has no successor, so skipping it fails but still moves to the end of the
        // text, as checked after the loop.
        EXPECT_EQ(result, std::strcmp(first, "f") == 0 ? -1 : 0);
    }
    EXPECT_EQ(*list.GetLineStart(), '\0');
    EXPECT_EQ(list.SkipLine(), -1);

    // A line ends at its own break even when a CR follows later.
    MemoryText mixed("a=1\nb=2\r\n");
    PropertyList lf(mixed.begin(), mixed.end());
    EXPECT_EQ(lf.GetLineEnd(), mixed.begin() + 3);
}

TEST(PropertyListLines, OpeningSkipsLeadingCommentsAndEmptyLines)
{
    // Opening passes over empty lines as well as comments, whereas SkipLine passes over comments
    // but stops at an empty line.
    MemoryText text("\r\n#library\r\n\n#v2\r\na=1; \r\n");
    PropertyList list(text.begin(), text.end());
    EXPECT_EQ(std::string(list.GetLineStart(), list.GetLineEnd()), "a=1; ");
}

TEST(PropertyListLines, TypicalReaderLoop)
{
    PropertyList writer;
    writer.AddComment("records");
    for (int i = 0; i < 50; i++)
    {
        writer.AddInt32("id", i);
        writer.AddString("name", RecordName(i).c_str());
        writer.AddNewline();
    }
    MemoryText text(writer.Text());
    PropertyList list(text.begin(), text.end());
    PropertyList record;
    int count = 0;
    // The loop has two ways out: a text ending in a break leads to an empty last line caught here,
    // and one without a final break makes SkipLine fail below.
    while (*list.GetLineStart() != '\0')
    {
        // One record object is reused for every line, so SetTo has to drop the integers cached
        // from the previous line; otherwise id would stay 0.
        record.SetTo(&list, false);
        int id = -1;
        PString name;
        ASSERT_EQ(record.GetInt32("id", &id), 0);
        ASSERT_EQ(record.GetString("name", name), 0);
        EXPECT_EQ(id, count);
        EXPECT_EQ(name, RecordName(count).c_str());
        count++;
        if (list.SkipLine() != 0)
            break;
    }
    EXPECT_EQ(count, 50);

    // A copied line owns its text and can be written to.
    PropertyList again(text.begin(), nullptr);
    PropertyList copy(&again, true);
    EXPECT_EQ(copy.AddInt32("id", 99), 0);
    // The copy holds the first record only, without the leading comment or the line break, and 99
    // joins "id" as a further value.
    EXPECT_EQ(std::string(copy.Text()), "id=0,99; name=\"r0\"; ");
}

TEST(PropertyListLines, ViewsNeverUnscrambleOrChangeTheirText)
{
    // A sub-list whose first byte has its top bit set, and one that is not
    // even UTF-8: read as they stand, the parent text untouched.
    MemoryText text("s={\xC3\xA9=1; }; t={\x82\x81=2; }; ");
    const std::string before = text.str();
    PropertyList list(text.begin(), text.end());
    PropertyList sub;
    ASSERT_EQ(list.GetSubList("s", &sub), 0);
    EXPECT_EQ(static_cast<unsigned char>(*sub.GetLineStart()), 0xC3);
    ASSERT_EQ(list.GetSubList("t", &sub), 0);
    EXPECT_EQ(static_cast<unsigned char>(*sub.GetLineStart()), 0x82);
    // Positions 3 to 9 are the inside of the first sub-list, opened directly as a text. It starts
    // with valid UTF-8, so opening must not take the high first byte for scrambling.
    sub.SetTo(text.begin() + 3, text.begin() + 9);
    EXPECT_EQ(text.str(), before);

    // Writing to a view copies the text first.
    PropertyList view(&list, false);
    // The text has no line break, so the view of its line covers everything and the new property
    // lands at the very end.
    view.AddInt32("z", 1);
    EXPECT_EQ(text.str(), before);
    EXPECT_EQ(std::string(view.Text()), before + "z=1; ");
}

TEST(PropertyListLines, ClearOnAViewLeavesTheCallersText)
{
    MemoryText text("a=1; ");
    PropertyList list(text.begin(), text.end());
    // Only detaches the list from the caller's bytes; afterwards it is a valid empty list, not a
    // failed one.
    list.Clear();
    EXPECT_EQ(text.str(), "a=1; ");
    EXPECT_STREQ(list.Text(), "");
    EXPECT_EQ(list.InitCheck(), 0);
}

TEST(PropertyListMemory, ScrambledWholeTextsAreUnscrambledAtOpen)
{
    MemoryText text(Scrambled("#lib\r\na=1; \r\n"));
    PropertyList list(text.begin(), text.end());
    int n = 0;
    EXPECT_EQ(list.GetInt32("a", &n), 0);
    EXPECT_EQ(n, 1);
    // Opening a whole text unscrambles it in the caller's buffer, so that memory must be writable.
    EXPECT_EQ(text.str(), "#lib\r\na=1; \r\n");

    PropertyList writer;
    writer.AddInt32("b", 2);
    // Scrambles the writer's own text in place; Text() then returns the scrambled bytes.
    writer.Cypher();
    EXPECT_EQ(std::string(writer.Text()), Scrambled("b=2; "));
    char data[] = "song";
    PropertyList::ProcessData(data, 4);
    EXPECT_STRNE(data, "song");
    // Applying it twice restores the data, so one function serves both directions.
    PropertyList::ProcessData(data, 4);
    EXPECT_STREQ(data, "song");
}

TEST(PropertyListMemory, ScrambledTextsAreRecognisedByTheirFirstCharacter)
{
    // Every way a line of ours can begin: a comment, a line break, a name.
    std::vector<std::string> starts = {"#c\r\n", "\r\n", "\n", "\r", "_x=1; ", "x=\"1\"; "};
    for (char c = 'A'; c <= 'Z'; c++)
    {
        starts.push_back(std::string(1, c) + "=1; ");
        // Adding 32 turns an ASCII capital into its small letter, so both cases of the alphabet
        // are tried as a first character.
        starts.push_back(std::string(1, static_cast<char>(c + 32)) + "b={}; ");
    }
    for (const std::string& start : starts)
    {
        SCOPED_TRACE(start);
        MemoryText text(Scrambled(start + "a=5; "));
        PropertyList list(text.begin(), text.end());
        // Recognition shows in the buffer itself: a text not taken for scrambled would still hold
        // the XORed bytes.
        EXPECT_EQ(text.str(), start + "a=5; ");
    }
}

TEST(PropertyListFile, StartOfFileDecidesHowItIsRead)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        int status;
        int firstLineA; // value of a on the first record, -1 when absent
    };
    // Opening judges the first 32 bytes: they must be plain text or valid UTF-8, or turn into text
    // when unscrambled. A control byte further on is accepted. In the row starting with a UTF-8
    // name, the file loads but that name hides "a=4", and "a=5" belongs to the next line, hence
    // -1.
    const Case cases[] = {
        {"plain", "a=1; \r\n", 0, 1},
        {"empty file", "", 0, -1},
        {"byte order mark", "\xEF\xBB\xBF#lib\r\na=2; ", 0, 2},
        {"UTF-8 comment in the first bytes", "#Caf\xC3\xA9 library\r\na=3; ", 0, 3},
        {"UTF-8 first byte is not scrambled", "\xC3\xA9t\xC3\xA9=1; a=4; \r\na=5; ", 0, -1},
        {"scrambled comment and record", Scrambled("#library\r\na=6; \r\n"), 0, 6},
        {"scrambled record", Scrambled("a=7; b=\"x\"; "), 0, 7},
        {"scrambled CR LF first", Scrambled("\r\nab=1; a=8; "), 0, 8},
        {"Latin-1 in the first bytes", "#Caf\xE9\r\na=1; ", -1, -1},
        {"control byte in the first bytes", "a=1; \x01", -1, -1},
        {"UTF-8 cut by the end of the file", "a=1; \xC3", -1, -1},
        {"control byte after the first 32 bytes", std::string(40, '#') + "\x01\r\na=9; ", 0, 9},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string path = dir / "case.txt";
        ASSERT_TRUE(WriteFileBytes(path, TextBytes(c.bytes)));
        PropertyList list(path.c_str(), false);
        EXPECT_EQ(list.InitCheck(), c.status);
        int a = -1;
        if (list.GetInt32("a", &a) != 0)
            a = -1;
        EXPECT_EQ(a, c.firstLineA);
    }
}

TEST(PropertyListFile, UTF8FirstLineKeepsTheRestReadable)
{
    TempDir dir;
    std::string path = dir / "utf8.txt";
    ASSERT_TRUE(WriteFileBytes(path, TextBytes("\xC3\xA9t\xC3\xA9=1; \r\na=5; ")));
    PropertyList list(path.c_str(), false);
    ASSERT_EQ(list.InitCheck(), 0);
    // The unreadable name affects its own line only; stepping to the next line makes lookups work
    // again.
    EXPECT_EQ(list.SkipLine(), 0);
    int a = 0;
    EXPECT_EQ(list.GetInt32("a", &a), 0);
    EXPECT_EQ(a, 5);
}

TEST(PropertyListFile, MissingOrUnreadablePaths)
{
    TempDir dir;
    // The cast picks the constructor taking a path; a bare null pointer would fit the one taking
    // another list just as well.
    PropertyList none(static_cast<const char*>(nullptr), false);
    EXPECT_EQ(none.InitCheck(), -1);
    PropertyList missing((dir / "missing").c_str(), false);
    EXPECT_EQ(missing.InitCheck(), -1);
    PropertyList folder(dir.Path().c_str(), false);
    EXPECT_EQ(folder.InitCheck(), -1);
    char value[8];
    // A list that failed to open still answers lookups, with -1.
    EXPECT_EQ(folder.GetString("a", value), -1);
}

TEST(PropertyListFile, PlainWriteHoldsExactlyTheText)
{
    TempDir dir;
    std::string path = dir / "plain.txt";
    {
        // The second argument opens the path for writing and the third chooses the packed form.
        // The block makes the destructor run before the file is read back.
        PropertyList list(path.c_str(), true, false);
        list.AddComment("lib");
        list.AddInt32("a", 1);
        list.AddNewline();
        EXPECT_EQ(list.Close(), 0);
        list.AddInt32("late", 1); // after Close nothing more is written
    }
    EXPECT_EQ(AsText(ReadFileBytes(path)), "#lib\r\na=1; \r\n");

    // Without Close the destructor writes; Clear cancels the write.
    std::string second = dir / "second.txt";
    {
        PropertyList list(second.c_str(), true, false);
        list.AddInt32("b", 2);
    }
    EXPECT_EQ(AsText(ReadFileBytes(second)), "b=2; ");
    {
        // Opening for writing does not touch the file yet; that is why the earlier "b=2; " is
        // still there after Clear.
        PropertyList list(second.c_str(), true, false);
        list.AddInt32("c", 3);
        list.Clear();
    }
    EXPECT_EQ(AsText(ReadFileBytes(second)), "b=2; ");

    // Nothing is written without a path.
    PropertyList noPath(nullptr, true, false);
    EXPECT_EQ(noPath.Close(), 0);
}

TEST(PropertyListFile, FailedWritesAreReportedAndKeepTheOldFile)
{
    TempDir dir;
    std::string inMissingFolder = dir / "missing/list.txt";
    PropertyList a(inMissingFolder.c_str(), true, false);
    a.AddInt32("a", 1);
    // The folder is not created on the way; the failure is reported by Close, not by the
    // constructor or AddInt32.
    EXPECT_LT(a.Close(), 0);
    EXPECT_FALSE(std::filesystem::exists(inMissingFolder));

    // A folder in the way: it survives, and so does what it holds.
    std::string folder = dir / "taken";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(WriteFileBytes(folder + "/keep", TextBytes("x")));
    PropertyList b(folder.c_str(), true, true);
    b.AddInt32("a", 1);
    EXPECT_LT(b.Close(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(AsText(ReadFileBytes(folder + "/keep")), "x");
    // No temporary file is left behind.
    int entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.Path()))
    {
        (void)entry;
        entries++;
    }
    // Only the folder "taken" may remain; the iterator does not descend, so the file inside it is
    // not counted.
    EXPECT_EQ(entries, 1);
}

TEST(PropertyListFile, PackedFilesRoundTripThroughPython)
{
    TempDir dir;
    std::string packed = dir / "lib.taPHRS";
    std::string expected;
    {
        PropertyList list(packed.c_str(), true, true);
        list.AddComment("Phrases");
        for (int i = 0; i < 200; i++)
        {
            list.AddInt32("id", i);
            list.AddStringWithEscapeSequenceConversion("name", "phrase\n\"x\"");
            list.AddNewline();
        }
        // Taken before Close, while the list still holds the plain text that the unpacked file
        // must match.
        expected = list.Text();
        ASSERT_EQ(list.Close(), 0);
    }
    std::vector<unsigned char> bytes = ReadFileBytes(packed);
    // Twelve bytes are the fixed header: a four-character mark and two four-byte sizes, followed
    // by the compressed stream.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(AsText(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4)), "TACD");

    std::string unpacked = dir / "unpacked.txt";
    // The Python tool unpacks independently of PropertyList, so a mistake made equally in writing
    // and reading would still show.
    auto result = RunPython(kPlistTool, {"unpack", packed, unpacked});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(AsText(ReadFileBytes(unpacked)), expected);

    PropertyList list(packed.c_str(), false);
    ASSERT_EQ(list.InitCheck(), 0);
    int count = 0;
    do
    {
        // A view per line: each starts its own integer cache.
        PropertyList line(&list, false);
        int id = -1;
        PString name;
        ASSERT_EQ(line.GetInt32("id", &id), 0);
        EXPECT_EQ(id, count);
        ASSERT_EQ(line.GetStringWithEscapeSequenceConversion("name", name), 0);
        EXPECT_EQ(name, "phrase\n\"x\"");
        count++;
    } while (list.SkipLine() == 0 && *list.GetLineStart() != '\0');
    EXPECT_EQ(count, 200);
}

TEST(PropertyListFile, FileMadeByPythonZlibReadsBack)
{
    TempDir dir;
    std::string text = dir / "text.txt";
    std::string packed = dir / "packed.txt";
    ASSERT_TRUE(WriteFileBytes(text, TextBytes("#made elsewhere\r\nname=\"Piano\"; program=1; \r\n"
                                               "name=\"Bass\"; program=33; \r\n")));
    // The opposite direction: the stream comes from Python, so reading must not depend on details
    // of how PropertyList itself compresses.
    auto result = RunPython(kPlistTool, {"pack", text, packed});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    PropertyList list(packed.c_str(), false);
    ASSERT_EQ(list.InitCheck(), 0);
    char name[16];
    int program = 0;
    ASSERT_EQ(list.GetString("name", name), 0);
    EXPECT_STREQ(name, "Piano");
    ASSERT_EQ(list.SkipLine(), 0);
    // Made after SkipLine, since a view covers the line that is current at that moment.
    PropertyList line(&list, false);
    ASSERT_EQ(line.GetInt32("program", &program), 0);
    EXPECT_EQ(program, 33);
}

namespace
{

// Every read operation on every line: with the address sanitizer this shows
// that no scan leaves the text. Given the caller's text as first..last, the
// positions the scans hand back are checked to lie within it as well.
void ReadEverything(PropertyList& list, const char* first = nullptr, const char* last = nullptr)
{
    auto inside = [&](const char* at)
    {
        // The check is off when no bounds are given, as for lists that own their text, and a null
        // position, meaning nothing was found, is accepted.
        if (first != nullptr && at != nullptr)
        {
            EXPECT_TRUE(at >= first && at <= last) << "position " << (at - first);
        }
    };
    const char* names[] = {"a", "b", "n", "s", "_", "file", "x"};
    // The limit ends the test if SkipLine ever kept succeeding without moving forward.
    for (int lines = 0; lines < 10000; lines++)
    {
        PropertyList line(&list, false);
        for (const char* name : names)
        {
            char small[8];
            PString text;
            int n;
            float f;
            void* data;
            int length;
            PropertyList sub;
            // Results are ignored on purpose; what matters is that every call returns and stays in
            // bounds. Index -1 covers negative input, and the higher ones run past the last value
            // of most names.
            for (int index = -1; index < 3; index++)
            {
                line.GetString(name, small, index);
                line.GetString(name, text, index);
                line.GetStringWithEscapeSequenceConversion(name, text, index);
                line.GetInt32(name, &n, index);
                line.GetFloat(name, &f, index);
                line.GetData(name, &data, &length, index);
                if (line.GetSubList(name, &sub, index) == 0)
                {
                    inside(sub.GetLineStart());
                    sub.GetString(name, text, 0);
                    sub.GetInt32("b", &n, 0);
                }
            }
            // Starting at offset 1 puts the search inside a property, and on an empty line already
            // behind its end.
            char* at = line.LocateName(name, 1);
            inside(at);
            if (at != nullptr)
            {
                inside(line.FindEndOfProperty(at));
                inside(line.FindEndOfTag(at));
                inside(line.FindClosingBracket(at));
                inside(line.LookForNextChar(at, ';'));
            }
        }
        inside(line.GetLineEnd());
        if (list.SkipLine() != 0)
            return;
    }
}

// Packs many constructs into a short text: several values, an escaped mark, nested braces, a
// quoted brace, an underscore name, data, an empty line, an open quotation and an empty sub-list.
// Cutting it at every position therefore interrupts each of them.
const char kGoodFile[] = "#library\r\na=1,2; n=\"x\\\"y\"; s={b=1; c=\"}\"; },{b=2; }; "
                         "_file=\"f\"; x=0A0B; \r\n\r\nb=2.5; n=\"open; \r\n#c\r\na={}; ";

} // namespace

TEST(PropertyListBadInput, TruncatedTextsLoadAsFarAsTheyGo)
{
    TempDir dir;
    std::string good(kGoodFile);
    std::string path = dir / "cut.txt";
    // Includes length 0 and the full length, so the empty file and the uncut one are both tried.
    for (size_t length = 0; length <= good.size(); length++)
    {
        SCOPED_TRACE(length);
        ASSERT_TRUE(WriteFileBytes(path, TextBytes(good.substr(0, length))));
        PropertyList list(path.c_str(), false);
        ASSERT_EQ(list.InitCheck(), 0);
        ReadEverything(list);

        // The same bytes as an exactly sized view without a terminator.
        std::unique_ptr<char[]> exact(new char[length]);
        std::memcpy(exact.get(), good.data(), length);
        PropertyList view(exact.get(), exact.get() + length);
        ReadEverything(view, exact.get(), exact.get() + length);
    }
}

TEST(PropertyListBadInput, PackedFileLadder)
{
    // Builds the 12-byte header with the sizes in the machine's own byte order, so the rows with a
    // good stream rely on a little-endian machine.
    auto header = [](int32_t unpacked, int32_t packed)
    {
        std::string h = "TACD";
        h.append(reinterpret_cast<const char*>(&unpacked), 4);
        h.append(reinterpret_cast<const char*>(&packed), 4);
        return h;
    };
    TempDir dir;
    std::string text = dir / "text.txt";
    std::string good = dir / "good.txt";
    ASSERT_TRUE(WriteFileBytes(text, TextBytes("a=1; \r\n")));
    ASSERT_EQ(RunPython(kPlistTool, {"pack", text, good}).exitCode, 0);
    std::string record = AsText(ReadFileBytes(good));
    // Drops the header and keeps the compressed stream, so a row can join a false header to a good
    // stream.
    std::string stream = record.substr(12);

    struct Case
    {
        const char* what;
        std::string bytes;
        int status;
    };
    // Most rows break one thing and keep the rest plausible; the last one is the untouched file,
    // which shows that the refusals come from the damage and not from the setup.
    const Case cases[] = {
        {"magic only", "TACD", -1},
        {"sizes cut short", "TACD\x08\x00", -1},
        {"negative sizes", header(-1, -1) + stream, -1},
        {"unpacked size far too large", header(0x7FFFFFFF, int32_t(stream.size())) + stream, -1},
        {"unpacked size larger than the stream holds", header(100, int32_t(stream.size())) + stream,
         -1},
        {"packed size past the end", header(8, int32_t(stream.size()) + 50) + stream, -1},
        {"stream cut in half",
         header(8, int32_t(stream.size() / 2)) + stream.substr(0, stream.size() / 2), -1},
        {"garbled stream", header(8, 6) + "garble", -1},
        {"well formed", record, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string path = dir / "packed.txt";
        ASSERT_TRUE(WriteFileBytes(path, TextBytes(c.bytes)));
        PropertyList list(path.c_str(), false);
        EXPECT_EQ(list.InitCheck(), c.status);
        int a = 0;
        // Works for both outcomes because the lookup returns the same codes as InitCheck: 0 when
        // the record loaded, -1 when the refused list is empty.
        EXPECT_EQ(list.GetInt32("a", &a), c.status);
        ReadEverything(list);
    }
}

TEST(PropertyListBadInput, OversizedFileIsRefused)
{
    TempDir dir;
    std::string path = dir / "huge.txt";
    ASSERT_TRUE(WriteFileBytes(path, TextBytes("a=1; ")));
    // A sparse file: its size is checked before anything is read.
    std::filesystem::resize_file(path, PropertyList::kMaxFileSize + 1);
    PropertyList list(path.c_str(), false);
    EXPECT_EQ(list.InitCheck(), -1);
}

TEST(PropertyListBadInput, GarbledLinesNeverLeaveTheText)
{
    // A fixed-seed generator, so a failure repeats.
    uint32_t state = 12345;
    auto next = [&state]()
    {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
        // machine.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return state >> 8;
    };
    const char alphabet[] = "ab_n=;,\"{}\\ \t\r\n#sx01F";
    for (int round = 0; round < 400; round++)
    {
        size_t length = next() % 120;
        // Exactly sized, without a terminator: only the end bounds the scans.
        std::unique_ptr<char[]> bytes(new char[length]);
        for (size_t i = 0; i < length; i++)
        {
            uint32_t r = next();
            // About one byte in eight is arbitrary and the others come from the alphabet, which
            // keeps the lines close to real syntax. For r = 16 the low three bits are 0 and the
            // byte is 2; for r = 9 they are not, and index 1 gives "b". The - 1 leaves out the
            // terminator.
            bytes[i] = (r & 7) == 0 ? static_cast<char>(r >> 3)
                                    : alphabet[(r >> 3) % (sizeof(alphabet) - 1)];
        }
        // Keeps the bytes as generated, because opening the first view may change the buffer.
        std::string copy(bytes.get(), length);
        SCOPED_TRACE(round);
        // Opening may unscramble the text in place; after that, reading never
        // changes it and no scan stops outside it.
        auto opened = [&]() { return std::string(bytes.get(), length); };
        {
            PropertyList view(bytes.get(), bytes.get() + length);
            // Taken after the view is opened, so that unscrambling at that point does not count as
            // a change made by reading.
            const std::string before = opened();
            ReadEverything(view, bytes.get(), bytes.get() + length);
            EXPECT_EQ(opened(), before);
        }
        {
            // Writes copy the viewed text before they change anything.
            std::memcpy(bytes.get(), copy.data(), length);
            PropertyList view(bytes.get(), bytes.get() + length);
            const std::string before = opened();
            EXPECT_EQ(view.AddInt32("a", 1), 0);
            view.AddString("n", "v");
            view.RemoveName("b");
            view.AddNewline();
            // No bounds are passed because the list now reads its own copy, which lies outside the
            // buffer.
            ReadEverything(view);
            EXPECT_EQ(opened(), before);
            // A different address confirms that the list has moved to its own text and no longer
            // refers to the caller's.
            EXPECT_NE(view.Text(), bytes.get());
        }
    }
}
