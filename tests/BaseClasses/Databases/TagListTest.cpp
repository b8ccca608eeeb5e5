#include "TagList.h"

#include "DatabaseErrors.h"
#include "PString.h"
#include "Record2.h"
#include "TList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Name, whether there is a value, and the value, per tag in order.
std::vector<std::string> TagsOf(const TagList& list)
{
    std::vector<std::string> tags;
    PString name, value;
    for (int i = 0; list.TagAt(i, name, value); i++)
    {
        std::string tag = name.String();
        if (list.TagHasAnyValue(name.String()))
            tag += std::string("=") + value.String();
        tags.push_back(tag);
    }
    return tags;
}

// Reading the text form back, and consolidating, gives the same tags.
void ExpectTextFormReadsBack(const TagList& list)
{
    const PString text = list.TagsToText();
    TagList again(text.String());
    EXPECT_EQ(TagsOf(again), TagsOf(list)) << "text form: " << text.String();
    ASSERT_EQ(again.Consolidate(), 0);
    EXPECT_EQ(TagsOf(again), TagsOf(list));
    EXPECT_EQ(again.TagsToText(), text);
}

} // namespace

// Cases are compared in the text form, which shows which tags have a value.
// Whatever a text holds, the text form made of it reads back as its tags.
TEST(TagListParse, FollowsTheGrammar)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"a=1; b; c=\"x; y\"", "a=1; b; c=\"x; y\"; "},
        // Parsing stops at the first name it cannot take as a tag.
        {"a b", "a; "},
        // A last name followed only by blanks is not taken.
        {"a=1; b", "a=1; "},
        {"a=1; b  ", "a=1; "},
        {"\x01"
         "a=1",
         ""},
        {"", ""},
        // Blanks before a value are skipped, blanks after it are kept.
        {"  \t a = 1 ;; ; b=two words; ", "a=1 ; b=two words; "},
        // A '=' at the end gives no tag.
        {"a=1; b=", "a=1; "},
        {"a=1; b=  ", "a=1; "},
        // An empty value is a value.
        {"a=; b=2", "a=; b=2; "},
        // Inside quotes an escaped quote does not close the value.
        {"q=\"say \\\"hi; there\\\"\"; n=1", "q=\"say \\\"hi; there\\\"\"; n=1; "},
        // Quoted values without a quote inside keep their backslashes, even
        // one before the closing quote at the end of the text.
        {"p=\"a\\\\b; c\"; q=\"C:\\dir\\\"", "p=\"a\\\\b; c\"; q=C:\\dir\\; "},
        // A quote that a value held was written bare, and read back as the
        // start of a quoted stretch: the tags changed on every rewrite, and a
        // later value could bring in a group tag.
        {"a=\"x\"y; b=1;", "a=\"x\\\"y\"; b=1; "},
        {"a=\"x\"y; b=\"1; group2=Evil\";", "a=\"x\\\"y\"; b=\"1; group2=Evil\"; "},
        {"@mood=dark; _internal=7; group2=Pads\\Warm",
         "@mood=dark; _internal=7; group2=Pads\\Warm; "},
        // A line break ends the tag text.
        {"a=1; b=2\r\nc=3", "a=1; b=2; "},
        // After a separator, a byte that starts neither a name nor a value
        // ends the parse without a tag (its "; " would not read back); a
        // nameless first tag does read back.
        {"a=1; \\b=2", "a=1; "},
        {"a=1; \"", "a=1; "},
        {"; a=1", "; a=1; "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TagList list(c.text);
        EXPECT_EQ(list.TagsToText(), c.expected);
        ExpectTextFormReadsBack(list);
    }
    // Values are stored without their quotes and escapes.
    TagList quoted("c=\"x; y\"; d=\"plain\"");
    EXPECT_EQ(quoted.TagValue("c"), "x; y");
    EXPECT_EQ(quoted.TagValue("d"), "plain");
    TagList escaped("q=\"say \\\"hi\\\"\\\\\"; a=\"x\"y; b=\"1; group2=Evil\";");
    EXPECT_EQ(escaped.TagValue("q"), "say \"hi\"\\");
    EXPECT_EQ(escaped.TagValue("a"), "x\"y");
    EXPECT_EQ(escaped.TagValue("b"), "1; group2=Evil");
    EXPECT_EQ(escaped.FindTagIndex("group"), -1);
}

TEST(TagListParse, NullKeepsTheTagsAndOversizedTextIsRefused)
{
    TagList list("a=1");
    EXPECT_EQ(list.SetTo(nullptr), 0);
    EXPECT_EQ(list.CountTags(), 1);

    std::string huge = "a=" + std::string(TagList::kMaxTextLength, 'x');
    EXPECT_EQ(list.SetTo(huge.c_str()), DB_TAGS_TOO_LONG);
    EXPECT_EQ(list.TagValue("a"), "1");
    // The largest text that fits is taken whole.
    std::string largest = "b=" + std::string(TagList::kMaxTextLength - 2, 'y');
    EXPECT_EQ(list.SetTo(largest.c_str()), 0);
    EXPECT_EQ(list.TagValue("b").Length(), TagList::kMaxTextLength - 2);
}

TEST(TagListText, WritesEachTagWithItsSeparator)
{
    TagList list("creationdate=2021-03-04; @mood=dark; favourite;");
    EXPECT_EQ(list.TagsToText(), "creationdate=2021-03-04; @mood=dark; favourite; ");

    TagList small("a=1; b;");
    EXPECT_EQ(small.GetSize(), 8);
    EXPECT_EQ(small.TagsToText(), "a=1; b; ");
    char exact[9];
    EXPECT_EQ(small.TagsToText(exact, sizeof(exact)), 8);
    EXPECT_STREQ(exact, "a=1; b; ");
    char tooSmall[8];
    EXPECT_EQ(small.TagsToText(tooSmall, sizeof(tooSmall)), -1);
    EXPECT_STREQ(tooSmall, "");
}

TEST(TagListText, FiltersInternalAndUserTags)
{
    TagList list("name=Pad; group=Pads; group2=Pads; _id=4; @mood=dark; size=3");
    char out[128];
    list.TagsToTextNoInternal(out, sizeof(out));
    EXPECT_STREQ(out, "group2=Pads; @mood=dark; size=3; ");
    list.TagsToTextUserOnly(out, sizeof(out));
    EXPECT_STREQ(out, "@mood=dark; ");
}

// Whatever a value holds, the list written and read back (or consolidated)
// holds the same tags: no value splits, swallows its neighbours or brings in
// a tag of its own.
TEST(TagListText, HostileValuesReadBackAsTheSameTags)
{
    const std::vector<std::string> values = {
        "x; y",
        "a;b;c",
        ";",
        "\"",
        "\"\"",
        "x\"y",
        "\"quoted\"",
        "un\"escaped; quote",
        "say \\\"hi\\\"; there", // a backslash before each quote already
        "\\\"",
        "=",
        "a=b=c",
        "\\",
        "\\\\",
        "ends\\",
        "x; ends\\",
        " lead",
        "  ",
        "trail ",
        " both; ends\\ ",
        "group2=Evil",
        "1; group2=Evil",
        "\"; group2=Evil; x=\"",
        "x\\\"; group2=Evil",
        "Café; \"Größe\"",
    };
    for (const std::string& value : values)
    {
        SCOPED_TRACE(value);
        TagList list;
        list.AddTag("before", "1");
        list.AddTag("v", value.c_str());
        list.AddTag("flag", nullptr);
        list.AddTag("after", "2");
        ASSERT_EQ(list.TagValue("v").String(), value);
        ExpectTextFormReadsBack(list);
    }

    // An empty value stays a value.
    TagList empty("v=x; after=2");
    ASSERT_TRUE(empty.ReplaceTag("v", "v", ""));
    ExpectTextFormReadsBack(empty);
    EXPECT_EQ(empty.TagsToText(), "v=; after=2; ");

    // A value without anything to protect keeps the plain form.
    TagList plain("v=\"quoted\"; w=a\\b");
    EXPECT_EQ(plain.TagsToText(), "v=quoted; w=a\\b; ");
}

TEST(TagListText, Utf8ValuesAndControlBytes)
{
    TagList list("title=Café Größe; next=1");
    ASSERT_EQ(list.CountTags(), 2);
    EXPECT_EQ(list.TagValue("title"), "Café Größe");
    TagList again(list.TagsToText().String());
    EXPECT_EQ(again.TagValue("title"), "Café Größe");
    EXPECT_EQ(again.TagValue("next"), "1");

    // A value added with a line break cannot split the record line: control
    // bytes are written as blanks, and what follows them stays in the value.
    TagList added;
    added.AddTag("note", "one\r\ntwo");
    added.AddTag("evil", "\n; group2=Evil");
    added.AddTag("after", "x");
    const std::string text = added.TagsToText().String();
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(text, "note=one  two; evil=\" ; group2=Evil\"; after=x; ");
    TagList read(text.c_str());
    EXPECT_EQ(TagsOf(read),
              (std::vector<std::string>{"note=one  two", "evil= ; group2=Evil", "after=x"}));
}

TEST(TagListLookUp, NamesMatchByPrefixIgnoringCaseAndSkipUserMark)
{
    TagList list("group2=Pads; @Mood=dark; Name=Pad");
    EXPECT_TRUE(list.HasTag("group"));
    EXPECT_EQ(list.FindTagIndex("group"), 0);
    EXPECT_EQ(list.FindExactTagIndex("group"), -1);
    EXPECT_EQ(list.FindTagIndex("mood"), 1);
    EXPECT_EQ(list.FindTagIndex("@MOOD"), 1);
    EXPECT_EQ(list.FindTagIndex("name"), 2);
    EXPECT_EQ(list.FindTagIndex("named"), -1);
    EXPECT_EQ(list.TagValue("missing"), "");
    EXPECT_EQ(list.FindTag("missing"), nullptr);

    // A short stored name never matches a longer one through text added
    // after it ("gr" + "oup" must not read as "group").
    TagList added;
    added.AddTag("gr", "oup");
    EXPECT_FALSE(added.HasTag("group"));

    PString name, value;
    EXPECT_FALSE(list.TagAt(-1, name, value));
    EXPECT_FALSE(list.TagAt(3, name, value));
}

TEST(TagListLookUp, ValueTests)
{
    TagList list("genre=rock, pop; empty=; quoted=\"Major\"; none;");
    EXPECT_TRUE(list.TagHasValue("genre", "pop"));
    EXPECT_TRUE(list.TagHasValue("genre", "rock"));
    EXPECT_FALSE(list.TagHasValue("genre", "ock"));
    EXPECT_FALSE(list.TagHasValue("genre", "Rock"));
    EXPECT_FALSE(list.TagHasValue("missing", "rock"));

    EXPECT_TRUE(list.TagHasAnyValue("empty"));
    EXPECT_FALSE(list.TagHasAnyValue("none"));

    EXPECT_TRUE(list.TagEqualsValue("genre", "ROCK, POP"));
    EXPECT_FALSE(list.TagEqualsValue("empty", ""));
    EXPECT_FALSE(list.TagEqualsValue("missing", ""));
    EXPECT_TRUE(list.TagEqualsValue("quoted", "major"));

    // Stored values that still begin with a quote: the value must begin
    // with the text after it, and an unclosed quote never equals.
    TagList raw;
    raw.AddTag("q", "\"Major 7\"");
    raw.AddTag("open", "\"Major");
    EXPECT_TRUE(raw.TagEqualsValue("q", "major"));
    EXPECT_FALSE(raw.TagEqualsValue("q", "minor"));
    EXPECT_FALSE(raw.TagEqualsValue("open", "Major"));
}

TEST(TagListEdit, AddReplaceAndRemove)
{
    TagList list("a=1; @mood=dark");
    EXPECT_EQ(list.AddTag("a", "2"), 0);
    EXPECT_EQ(list.TagValue("a"), "2");
    EXPECT_EQ(list.CountTags(), 2);

    // Same value: nothing is appended.
    const int size = list.GetSize();
    const PString before = list.Dump();
    EXPECT_TRUE(list.ReplaceTag("a", "a", "2"));
    EXPECT_EQ(list.Dump(), before);
    EXPECT_EQ(list.GetSize(), size);

    EXPECT_FALSE(list.ReplaceTag("missing", "missing", ""));
    EXPECT_FALSE(list.HasTag("missing"));
    EXPECT_TRUE(list.ReplaceTag("missing", "added", "v"));
    EXPECT_EQ(list.TagValue("added"), "v");

    // An empty value stays a value; renaming keeps the position.
    EXPECT_TRUE(list.ReplaceTag("a", "b", ""));
    EXPECT_EQ(list.TagsToText(), "b=; @mood=dark; added=v; ");
    EXPECT_TRUE(list.TagHasAnyValue("b"));

    // Looked up without its '@', the user tag keeps its name.
    EXPECT_TRUE(list.ReplaceTag("mood", "mood", "light"));
    EXPECT_EQ(list.TagsToText(), "b=; @mood=light; added=v; ");

    EXPECT_EQ(list.AddTag("flag", nullptr), 0);
    EXPECT_EQ(list.AddInt32("count", -12), 0);
    EXPECT_EQ(list.TagValue("count"), "-12");
    EXPECT_FALSE(list.TagHasAnyValue("flag"));

    list.AddTag("@second", "x");
    list.RemoveAllUserTags();
    EXPECT_EQ(list.TagsToText(), "b=; added=v; flag; count=-12; ");
    list.RemoveTag("added");
    list.RemoveTag("missing");
    EXPECT_EQ(list.TagsToText(), "b=; flag; count=-12; ");

    list.Clear();
    EXPECT_EQ(list.CountTags(), 0);
    EXPECT_EQ(list.TagsToText(), "");
}

// The text only grows until it is rebuilt; an addition that would outgrow
// the 16-bit offsets is refused and leaves the list as it was.
TEST(TagListEdit, RefusesToOutgrowItsOffsets)
{
    TagList list;
    const std::string big(30000, 'v');
    EXPECT_EQ(list.AddTag("one", big.c_str()), 0);
    EXPECT_EQ(list.AddTag("two", big.c_str()), 0);
    const PString text = list.TagsToText();
    EXPECT_EQ(list.AddTag("three", big.c_str()), DB_TAGS_TOO_LONG);
    EXPECT_FALSE(list.ReplaceTag("one", "one", (big + "w").c_str()));
    EXPECT_EQ(list.TagsToText(), text);
    EXPECT_EQ(list.CountTags(), 2);
    EXPECT_EQ(list.TagValue("one").Length(), 30000);

    // Consolidating does not make room: the text form is as long.
    EXPECT_EQ(list.Consolidate(), 0);
    EXPECT_EQ(list.AddTag("three", big.c_str()), DB_TAGS_TOO_LONG);
    // Removing a tag and consolidating does.
    list.RemoveTag("two");
    EXPECT_EQ(list.Consolidate(), 0);
    EXPECT_EQ(list.AddTag("three", big.c_str()), 0);
    EXPECT_EQ(list.TagValue("three").Length(), 30000);
}

TEST(TagListEdit, DumpShowsTextTagsAndTextForm)
{
    TagList list("a=1; b;");
    list.AddTag("c", nullptr);
    EXPECT_EQ(list.Dump(), "TagList for a=1; b;c:\n    a = 1\n    b    cTo text: a=1; b; c; \n");
}

TEST(TagListCheck, EnteredTags)
{
    struct Case
    {
        const char* text;
        const char* message; // null: valid
    };
    const std::vector<Case> cases = {
        {"mood", nullptr},
        {"mood=dark", nullptr},
        {"x=\"a,b\"", nullptr},
        {"my tag", "Invalid tag: space character not allowed."},
        {"my tag=1", "Invalid tag: space character not allowed."},
        {"a:b", "Invalid tag: character ':' not allowed."},
        {"a-b", "Invalid tag: character '-' not allowed."},
        // ';' is tested before ':'.
        {"a:b;c", "Invalid tag: character ';' not allowed."},
        {"a=b/c", "Invalid tag: character '/' not allowed in value."},
        {"a=b=c", "Invalid tag: character '=' not allowed in value."},
        {"a=\"b", "Invalid tag: missing closing '\"'."},
        {"a=\"b\"c", "Invalid tag: unexpected character after closing '\"'."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::string original = c.text;
        const char* message = TagList::CheckEnteredTagForSyntaxErrors(c.text);
        if (c.message == nullptr)
            EXPECT_EQ(message, nullptr);
        else
            EXPECT_STREQ(message, c.message);
        EXPECT_EQ(original, c.text);
    }
}

TEST(TagListCheck, DivideTag)
{
    char name[8];
    char value[8];
    TagList::DivideTag("mood=dark=ish", name, value);
    EXPECT_STREQ(name, "mood");
    EXPECT_STREQ(value, "dark=is"); // cut to the buffer
    TagList::DivideTag("flag", name, value);
    EXPECT_STREQ(name, "flag");
    EXPECT_STREQ(value, "");
}

TEST(TagListCommon, TagsSharedByRecords)
{
    Record2 a, b, c, bare;
    a.tags = new TagList("@mood=dark; size=3; only=a; flag; name=x");
    b.tags = new TagList("size=3; @mood=light; flag; name=; Only=a");
    c.tags = new TagList("@mood=dark; flag; size=3; name=y");
    TagList out("stale=1");

    TList<Record2*> records;
    PrepareCommonTags(&records, &out);
    EXPECT_EQ(out.CountTags(), 0);

    records.AddItem(&a);
    PrepareCommonTags(&records, &out);
    EXPECT_EQ(out.TagsToText(), a.tags->TagsToText());

    records.AddItem(&b);
    records.AddItem(&c);
    PrepareCommonTags(&records, &out);
    // "only" is not common (names compare exactly); "name" has an empty
    // value in one record, so its values differ.
    EXPECT_EQ(out.TagsToText(), "@mood=<multiple values>; size=3; flag; name=<multiple values>; ");

    records.MakeEmpty();
    records.AddItem(&bare);
    records.AddItem(&a);
    PrepareCommonTags(&records, &out);
    EXPECT_EQ(out.CountTags(), 0);
}
