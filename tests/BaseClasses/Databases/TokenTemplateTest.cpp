#include "TokenTemplate.h"

#include "Database2.h"
#include "Record2.h"
#include "TagList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

// A database with two tokens of its own, as the concrete databases add them:
// "notecount" gives a number, "label" a text that holds a token itself.
class TokenTestDB : public Database2
{
public:
    TokenTestDB() : Database2(0) {}

    bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize) override
    {
        if (std::strcmp(token, "notecount") == 0)
        {
            std::snprintf(out, static_cast<size_t>(outSize), "%d", 7);
            return true;
        }
        if (std::strcmp(token, "label") == 0 && record->name == "Lead")
        {
            std::snprintf(out, static_cast<size_t>(outSize), "{name}!");
            return true;
        }
        return false;
    }
};

struct RecordFields
{
    const char* name;
    const char* group = nullptr;
    const char* path = nullptr;
    int16_t position = -1;
    bool withTags = true;
};

class TokenTemplateTest : public ::testing::Test
{
protected:
    Record2* Add(const RecordFields& fields)
    {
        auto* record = new Record2;
        record->name = fields.name;
        record->position = fields.position;
        if (fields.withTags)
            record->tags = new TagList;
        if (fields.group != nullptr)
            record->phgrp = db.AddPhysicalOrVirtualGroup(fields.group);
        if (fields.path != nullptr)
            record->fil = db.AddFileOrFolder(fields.path);
        db.AddRecord(record);
        return record;
    }

    std::string Expand(Record2* record, const char* tmpl, bool evaluate)
    {
        char out[kTemplateBufferSize];
        EvaluateToken(&db, record, tmpl, out, evaluate, 0, sizeof(out));
        return out;
    }

    TokenTestDB db;
};

std::string Expression(const char* text, bool evaluate)
{
    char out[kTemplateBufferSize];
    EvaluateExpression(text, out, evaluate, sizeof(out));
    return out;
}

// ---- Character classes ----

TEST(TokenTemplateCharacters, ClassesAndNames)
{
    const struct
    {
        char c;
        int type;
    } types[] = {{'0', 1}, {'9', 1}, {'a', 2}, {'Z', 2}, {'_', 2}, {'!', 3},
                 {'$', 3}, {'&', 3}, {'<', 3}, {'=', 3}, {'>', 3}, {'|', 3},
                 {' ', 0}, {'+', 0}, {'(', 0}, {'{', 0}, {'"', 0}, {static_cast<char>(0xC3), 0}};
    for (const auto& row : types)
        EXPECT_EQ(CharacterType(row.c), row.type) << "character " << int(row.c);

    const struct
    {
        const char* text;
        bool validName;
        bool validNumber;
    } ranges[] = {
        {"mood", true, false}, {"_x1", true, false},  {"x", true, false},   {"1x", false, false},
        {"a-b", false, false}, {"a b", false, false}, {"12", false, true},  {"+12", false, true},
        {"-", false, true},    {"", false, true},     {"1 ", false, false}, {"--1", false, false},
    };
    for (const auto& row : ranges)
    {
        const char* end = row.text + std::strlen(row.text);
        EXPECT_EQ(IsValidTokenName(row.text, end), row.validName) << row.text;
        EXPECT_EQ(IsValidNumberFromUntil(row.text, end), row.validNumber) << row.text;
    }
    // An empty range is judged by the character at its start.
    const char* text = "ab}";
    EXPECT_TRUE(IsValidTokenName(text, text));
    EXPECT_FALSE(IsValidTokenName(text + 2, text + 2));
}

// ---- One chain of comparisons ----

TEST(TokenTemplateCalculate, ComparisonsAndTheirQuirks)
{
    const struct
    {
        const char* expr;
        bool ok;
        const char* out;
    } rows[] = {
        // Numbers: C literals compared as 32-bit values.
        {"5>3", true, "1"},
        {"010=8", true, "1"},
        {"08=0", true, "1"}, // octal reading stops at the 8
        {"-5<3", true, "1"},
        {"123456789=123456789", true, "1"},
        {"4294967297=1", true, "1"}, // compared as 32-bit values
        {"4<=4", true, "1"},
        {"4>=5", true, "0"},
        {"1!=2", true, "1"},
        {"1<>1", true, "0"},
        {"1==1", true, "1"},
        {"12&4", true, "1"},
        {"12&&3", true, "0"},
        {"0|0", true, "0"},
        {"0||2", true, "1"},
        {"0=", true, "1"}, // nothing on the right is the number 0
        {"5$5", false, ""},
        {"5!$5", false, ""},
        // Strings: letter case ignored, operands not trimmed on the left.
        {"major=Major", true, "1"},
        {"Major = Major", true, "0"},
        {"1 = 1", true, "0"}, // "1 " is a string
        {"\"Pad\" = pad", true, "1"},
        // The right operand is the run "M"; "1" and the rest "P" are then no
        // comparison.
        {"Warm Pad$M P", false, "1P"},
        {"Warm Pad$\"m p\"", true, "1"},
        {"Strings!$str", true, "0"},
        {"abc$", true, "1"}, // an empty part always occurs
        {"abc<abd", false, ""},
        {"x&y", false, ""},
        // Chains run from left to right on the previous result.
        {"a=a=1", true, "1"},
        {"1=1=0", true, "0"},
        {"1=1 & 1", true, "1"},
        // No comparison: the text comes back unchanged.
        {"abc", false, "abc"},
        {"   ", false, "   "},
        {"", false, ""},
        {"\"abc", false, "\"abc"},
        {"\"abc\"  ", false, "\"abc\"  "},
        {"\"abc\"x", false, "\"abc\"x"},
        {"a!b", false, "a!b"},
        // A signed right operand is read with its sign, which stays in the
        // rest: "1+3" then is no comparison.
        {"3=+3", false, "1+3"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.expr);
        char out[64];
        EXPECT_EQ(CalculateExpression(row.expr, out, true, sizeof(out)), row.ok);
        EXPECT_STREQ(out, row.out);
    }
}

// ---- Parenthesised expressions ----

TEST(TokenTemplateExpression, DisplayAndEvaluatingModes)
{
    const struct
    {
        const char* text;
        bool evaluate;
        const char* out;
    } rows[] = {
        // Display mode replaces comparisons only.
        {"Lead (0007)", false, "Lead (0007)"},
        {"Lead (3>2)", false, "Lead 1"},
        {"(a<b) x", false, "() x"},
        {"((1=1))", false, "(1)"},
        {"5>3", false, "5>3"},
        // Evaluating takes the whole text.
        {"5>3", true, "1"},
        {"5$5", true, "5$5"},
        {"(a=b)&(c=c)", true, "0"},
        {"(a=b) & (c=c)", true, ""},
        {"(abc) x", true, "abc x"},
        // Evaluating the result as a whole fails again and leaves nothing.
        {"(a<b)", true, ""},
        {"((1=1)=(2=2))", true, "1"},
        {"((((0=1))))", true, "0"},
        // A text not beginning with '(' is walked once as "(text)": with a
        // comparison nested inside, the outer '(' stays.
        {"x (a=a) y", true, "(x 1 y)"},
        // A '(' without ')' ends the text with an error in both modes.
        {"(1=1", false, "<error: no closing parenthesis>"},
        {"(1=1", true, "<error: no closing parenthesis>"},
        {"x (1=1", false, "x <error: no closing parenthesis>"},
        {"(1=1) (", true, "1 <error: no closing parenthesis>"},
        {"", true, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.text) + (row.evaluate ? " evaluated" : " display"));
        EXPECT_EQ(Expression(row.text, row.evaluate), row.out);
    }
}

// ---- Templates ----

TEST_F(TokenTemplateTest, BuiltInTokens)
{
    Record2* lead = Add({.name = "Lead",
                         .group = "Synth\\Mono",
                         .path = "/data/DB/Leads.v2.taPHRS",
                         .position = 7});
    lead->flags = 0x28;
    Record2* loose = Add({.name = "Loose", .position = 0});
    Record2* virt = Add({.name = "Virtual", .position = -1});
    virt->phgrp = -5;

    EXPECT_EQ(Expand(lead, "{name} ({position})", false), "Lead (0007)");
    EXPECT_EQ(Expand(lead, "{group}|{flags}", false), "Synth\\Mono|40");
    EXPECT_EQ(Expand(lead, "{fullpath}", false), "/data/DB/Leads.v2.taPHRS");
    EXPECT_EQ(Expand(lead, "{filename}:{filenamenoext}", false), "Leads.v2.taPHRS:Leads.v2");
    EXPECT_EQ(Expand(lead, "{group}/{name}", false), "Synth\\Mono/Lead");
    // The fast path takes the template as a whole only.
    EXPECT_EQ(Expand(lead, "{group}/{name} ", false), "Synth\\Mono/Lead ");

    EXPECT_EQ(Expand(loose, "{position}|{group}|{fullpath}|{filename}", false), "0000|||");
    EXPECT_EQ(Expand(virt, "{position}|{group}/{name}", false), "0000|/Virtual");
    EXPECT_EQ(Expand(virt, "{group}/{name}", false), "/Virtual");
}

TEST_F(TokenTemplateTest, TagsAndDatabaseTokens)
{
    Record2* lead = Add({.name = "Lead"});
    lead->tags->AddTag("@mood", "dark");
    lead->tags->AddTag("@solo", nullptr);
    lead->tags->AddTag("_internal", "1");
    lead->tags->AddTag("notecount", "99");
    Record2* self = Add({.name = "Self"});
    self->tags->AddTag("x", "{x}");
    Record2* bare = Add({.name = "Bare", .withTags = false});

    // A user tag is found without its '@'.
    EXPECT_EQ(Expand(lead, "{mood}", false), "dark");
    EXPECT_EQ(Expand(lead, "{solo}", false), "solo");
    EXPECT_EQ(Expand(lead, "[{missing}]", false), "[]");
    EXPECT_EQ(Expand(lead, "[{missing}]", true), "[\"\"]");
    EXPECT_EQ(Expand(lead, "{tags}", false), "@mood=dark; @solo; ");
    EXPECT_EQ(Expand(lead, "{alltags}", false), "@mood=dark; @solo; notecount=99; ");

    // The database's token wins over a tag of the same name, and synthesized
    // text is expanded again.
    EXPECT_EQ(Expand(lead, "{notecount}", false), "7");
    EXPECT_EQ(Expand(lead, "{label}", false), "Lead!");

    // A tag that names itself ends at the depth limit.
    EXPECT_EQ(Expand(self, "{x}", false), "!x}");
    EXPECT_EQ(Expand(self, "{x}", true), "!x}");
    EXPECT_EQ(Expand(self, "{alltags}", false), "x=!x}; ");

    // Without tags: empty tag lists, and other tokens stay as text until the
    // depth limit marks them.
    EXPECT_EQ(Expand(bare, "{alltags}{tags}{name}", false), "Bare");
    EXPECT_EQ(Expand(bare, "{mood}", false), "!mood}");
    EXPECT_EQ(Expand(bare, "{notecount}", false), "7");
}

// Each tag of a chain names the next, so every expansion takes one step:
// the first walk and eleven more reach the twelfth link's value, and a
// thirteenth link is cut by the depth limit.
TEST_F(TokenTemplateTest, ExpansionStopsExactlyAtTheDepthLimit)
{
    const struct
    {
        int links;
        const char* out;
    } rows[] = {
        {12, "end"},
        {13, "!h13}"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.links);
        Record2* chain = Add({.name = "Chain"});
        for (int link = 1; link <= row.links; link++)
        {
            char name[16];
            char value[16];
            std::snprintf(name, sizeof(name), "h%02d", link);
            std::snprintf(value, sizeof(value), "{h%02d}", link + 1);
            chain->tags->AddTag(name, link == row.links ? "end" : value);
        }
        EXPECT_EQ(Expand(chain, "{h01}", false), row.out);
        EXPECT_EQ(Expand(chain, "{h01}", true), row.out);
    }
}

TEST_F(TokenTemplateTest, PlainTextBracesAndBackslashes)
{
    Record2* lead = Add({.name = "Lead", .group = "Pads"});
    const struct
    {
        const char* tmpl;
        bool evaluate;
        const char* out;
    } rows[] = {
        {"a\\\\b\\\\\\c", false, "a\\b\\c"},
        {"{group}\\\\{name}", false, "Pads\\Lead"},
        {"{group}\\\\\\{name}", false, "Pads\\Lead"}, // a run becomes one
        // A '{' that starts no token is a blank when evaluating. In display
        // mode it stays, so the text is expanded again until the depth limit
        // turns the brace into '!'.
        {"{1x}", true, " 1x}"},
        {"{1x}", false, "!1x}"},
        {"{}", false, "!}"},
        {"{name", false, "!name"},
        {"{mood", true, " mood"},
        {"{a b}", false, "!a b}"},
        {"{{name}}", true, " Lead}"},
        // "{Lead}" left by the first walk is a token of its own: a missing tag.
        {"{{name}}", false, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.tmpl);
        EXPECT_EQ(Expand(lead, row.tmpl, row.evaluate), row.out);
    }
}

// A filter keeps a record whose evaluated template does not begin with '0'.
TEST_F(TokenTemplateTest, FiltersKeepRecordsNotEvaluatingToZero)
{
    Record2* major = Add({.name = "major"});
    Record2* minor = Add({.name = "Minor"});
    Record2* upper = Add({.name = "Major"});
    Record2* dark = Add({.name = "Dark Pad", .position = 12});
    dark->tags->AddTag("@mood", "dark");

    EXPECT_EQ(Expand(major, "{name}=Major", true), "1");
    EXPECT_EQ(Expand(minor, "{name}=Major", true), "0");
    EXPECT_EQ(Expand(upper, "{name} = Major", true), "0");

    EXPECT_EQ(Expand(dark, "({mood}=dark)&({notecount}>5)", true), "1");
    // "0012" is octal: 10.
    EXPECT_EQ(Expand(dark, "({mood}=DARK)&({position}<11)", true), "1");
    EXPECT_EQ(Expand(dark, "{position}=12", true), "0");
    EXPECT_EQ(Expand(dark, "{name}$pad", true), "1");
    EXPECT_EQ(Expand(dark, "{name}!$pad", true), "0");
    // A missing tag is an empty string, which is no number.
    EXPECT_EQ(Expand(major, "{mood}=dark", true), "0");
    EXPECT_EQ(Expand(major, "{mood}=\"\"", true), "1");
}

// ---- Bounds and bad input ----

// Runs f with an output buffer of size bytes followed by a guard, and checks
// that the result is terminated inside the buffer and the guard untouched.
template <class F> std::string Bounded(int size, F f)
{
    std::vector<char> buffer(static_cast<size_t>(size) + 32, '#');
    f(buffer.data(), size);
    EXPECT_NE(std::memchr(buffer.data(), 0, static_cast<size_t>(size)), nullptr);
    for (size_t i = static_cast<size_t>(size); i < buffer.size(); i++)
        EXPECT_EQ(buffer[i], '#') << "written past the buffer at " << i;
    return buffer.data();
}

TEST_F(TokenTemplateTest, OutputIsCutToTheBuffer)
{
    Record2* lead = Add({.name = "LeadWithALongName", .path = "/x/y.taPHRS", .position = 3});
    lead->tags->AddTag("@long", std::string(3000, 'v').c_str());
    for (int i = 0; i < 40; i++)
        lead->tags->AddTag(("@tag" + std::to_string(i)).c_str(), "value value value");

    for (int size : {1, 2, 5, 16, 100})
    {
        SCOPED_TRACE(size);
        const char* templates[] = {"{name} ({position})", "{group}/{name}", "{long}",
                                   "{alltags}",           "{tags}{name}",   "{notecount}",
                                   "{filename}"};
        for (const char* tmpl : templates)
        {
            for (bool evaluate : {false, true})
            {
                const std::string out =
                    Bounded(size, [&](char* o, int n)
                            { EvaluateToken(&db, lead, tmpl, o, evaluate, 0, n); });
                EXPECT_LT(out.size(), static_cast<size_t>(size));
            }
        }
        EXPECT_EQ(Bounded(size, [&](char* o, int n) { EvaluateExpression("(1=1", o, true, n); }),
                  std::string("<error: no closing parenthesis>").substr(0, size - 1));
        EXPECT_EQ(
            Bounded(size, [&](char* o, int n) { CalculateExpression("abcdefgh", o, true, n); }),
            std::string("abcdefgh").substr(0, size - 1));
    }
    // A tag list longer than the buffer is cut to fit it.
    EXPECT_EQ(Expand(lead, "{tags}", false).size(), kTemplateBufferSize - 1u);
}

TEST_F(TokenTemplateTest, NullAndEmptyArgumentsAreHarmless)
{
    Record2* lead = Add({.name = "Lead"});
    char out[16] = "unchanged";
    EvaluateToken(&db, nullptr, "{name}", out, true, 0, sizeof(out));
    EXPECT_STREQ(out, "");
    EvaluateToken(nullptr, lead, "{name} {notecount}", out, false, 0, sizeof(out));
    EXPECT_STREQ(out, "Lead 7"); // the record's own database
    EvaluateToken(&db, lead, nullptr, out, true, 0, sizeof(out));
    EXPECT_STREQ(out, "");
    EvaluateToken(&db, lead, "{name}", nullptr, true, 0, 16);
    EvaluateToken(&db, lead, "{name}", out, true, 0, 0);
    EvaluateExpression(nullptr, out, true, sizeof(out));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(CalculateExpression(nullptr, out, true, sizeof(out)));
    EXPECT_STREQ(out, "");
    // A depth past the limit expands once and marks the brace; one below it
    // still expands "{Lead}" again (a missing tag: nothing).
    EvaluateToken(&db, lead, "{{name}}", out, false, 99, sizeof(out));
    EXPECT_STREQ(out, "!Lead}");
    EvaluateToken(&db, lead, "{{name}}", out, false, kMaxTemplateDepth, sizeof(out));
    EXPECT_STREQ(out, "!Lead}");
    EvaluateToken(&db, lead, "{{name}}", out, false, kMaxTemplateDepth - 1, sizeof(out));
    EXPECT_STREQ(out, "");
}

// Garbled and huge texts end, stay inside the buffer and never crash.
TEST_F(TokenTemplateTest, GarbledAndHugeInputEnds)
{
    Record2* lead = Add({.name = "Lead", .group = "G"});
    lead->tags->AddTag("@loop", "{loop}{loop}");
    lead->tags->AddTag("@q", "\"");

    std::mt19937 random(1234);
    const char alphabet[] = "{}()\"'=!$&<>|+- \\aZ_09{loop}{name}{q}(1=1)";
    for (int round = 0; round < 3000; round++)
    {
        std::string text;
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; i++)
            text += alphabet[random() % (sizeof(alphabet) - 1)];
        SCOPED_TRACE(text);
        const int size = (round % 3 == 0) ? 24 : kTemplateBufferSize;
        const bool evaluate = (round & 1) != 0;
        Bounded(size,
                [&](char* o, int n) { EvaluateToken(&db, lead, text.c_str(), o, evaluate, 0, n); });
        Bounded(size, [&](char* o, int n) { EvaluateExpression(text.c_str(), o, evaluate, n); });
        Bounded(size, [&](char* o, int n) { CalculateExpression(text.c_str(), o, true, n); });
    }

    // Long runs that a naive search would walk again for every bracket.
    const std::string huge[] = {std::string(200000, '('),
                                std::string(200000, '{'),
                                std::string(100000, '(') + std::string(100000, ')'),
                                std::string(100000, '{') + "name" + std::string(100000, '}'),
                                std::string(200000, '\\'),
                                "1" + std::string(200000, '='),
                                std::string(100000, 'a') + "$" + std::string(100000, 'a')};
    for (const std::string& text : huge)
    {
        for (bool evaluate : {false, true})
        {
            Bounded(kTemplateBufferSize, [&](char* o, int n)
                    { EvaluateToken(&db, lead, text.c_str(), o, evaluate, 0, n); });
            Bounded(kTemplateBufferSize,
                    [&](char* o, int n) { EvaluateExpression(text.c_str(), o, evaluate, n); });
        }
        Bounded(kTemplateBufferSize,
                [&](char* o, int n) { CalculateExpression(text.c_str(), o, true, n); });
    }
    // A nested comparison in a long text is still found.
    char out[kTemplateBufferSize];
    EXPECT_TRUE(CalculateExpression(
        (std::string(100000, 'a') + "$" + std::string(5000, 'A')).c_str(), out, true, sizeof(out)));
    EXPECT_STREQ(out, "1");
}

// Reading and evaluating in place: the text may be the output buffer itself.
TEST(TokenTemplateExpression, TextMayBeTheOutput)
{
    char buffer[kTemplateBufferSize] = "(2>1)&(3>2)";
    EvaluateExpression(buffer, buffer, true, sizeof(buffer));
    EXPECT_STREQ(buffer, "1");
}

} // namespace
