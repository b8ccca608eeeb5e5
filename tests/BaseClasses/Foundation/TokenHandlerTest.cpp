/*
 * Pins down how a TokenHandler stores pairs of name and text and swaps a {name} in a string for
 * its text. The tests share one path: ReplaceToken fills a handler, ConvertString writes the
 * converted text into a PString, and FindToken and CountTokens show what was stored. The last test
 * goes through the shared tokenDB; the others build a handler of their own, so their entries
 * cannot meet.
 */
#include "TokenHandler.h"

#include <gtest/gtest.h>

#include <string>

TEST(TokenHandler, ConvertsRegisteredTokens)
{
    TokenHandler tokens;
    tokens.ReplaceToken("ch", "3");
    tokens.ReplaceToken("b", "B!");
    tokens.ReplaceToken("empty", "");
    tokens.ReplaceToken("a{b", "joined");
    tokens.ReplaceToken("loop", "{loop}");

    struct Case
    {
        const char* in;
        const char* out;
    };
    // A name runs up to the next closing brace and may itself hold an opening one, so "{a{b}"
    // finds "a{b". When the name is unknown, only its first brace is copied and the scan goes on
    // behind it: "{x{b}" gives "{x" and then "B!". Inserted text is not scanned again, so "{loop}"
    // comes out once.
    const Case cases[] = {
        {"Bass {ch}", "Bass 3"},
        {"Bass {xy}", "Bass {xy}"},
        {"{ch}{ch}-{ch}", "33-3"},
        {"open { and no close", "open { and no close"},
        {"trailing {", "trailing {"},
        {"{a{b}", "joined"},
        {"{x{b}", "{xB!"},
        {"{{b}}", "{B!}"},
        {"gone{empty}here", "gonehere"},
        {"{}", "{}"},
        {"}{ch", "}{ch"},
        {"{loop}", "{loop}"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        PString out("previous contents");
        EXPECT_EQ(tokens.ConvertString(c.in, out), 0);
        EXPECT_EQ(out, c.out);
    }
    PString out("x");
    tokens.ConvertString(nullptr, out);
    EXPECT_EQ(out, "");
}

TEST(TokenHandler, RegisteringANameTwiceKeepsOneEntry)
{
    TokenHandler tokens;
    EXPECT_EQ(tokens.FindToken("preset"), nullptr);
    tokens.ReplaceToken("preset", "Piano");
    tokens.ReplaceToken("preset", "Strings");
    tokens.ReplaceToken("Preset", "case matters");
    EXPECT_EQ(tokens.CountTokens(), 2);
    EXPECT_STREQ(tokens.FindToken("preset"), "Strings");
    tokens.ReplaceToken("preset", nullptr);
    EXPECT_STREQ(tokens.FindToken("preset"), "");
    tokens.ReplaceToken(nullptr, "ignored");
    EXPECT_EQ(tokens.CountTokens(), 2);
    EXPECT_EQ(tokens.FindToken(nullptr), nullptr);
}

TEST(TokenHandler, ConvertsIntoTheStringItReads)
{
    TokenHandler tokens;
    tokens.ReplaceToken("n", "a long replacement text that lives on the heap");
    PString name("{n} and {n}");
    // The source pointer is the target's own buffer, so the source has to stay readable until the
    // result is complete.
    tokens.ConvertString(name.String(), name);
    EXPECT_EQ(name, "a long replacement text that lives on the heap and a long replacement text "
                    "that lives on the heap");
}

TEST(TokenHandler, ManyTokensAndLongTexts)
{
    TokenHandler tokens;
    for (int i = 0; i < 300; i++)
    {
        std::string name = "t";
        name += std::to_string(i);
        tokens.ReplaceToken(name.c_str(), std::to_string(i * 2).c_str());
    }
    EXPECT_EQ(tokens.CountTokens(), 300);
    std::string text;
    std::string expected;
    for (int i = 0; i < 300; i++)
    {
        // Each round leaves a lone brace in front of the next token: "{t0}{{t1}{" becomes "0{2{".
        text += "{t";
        text += std::to_string(i);
        text += "}{";
        expected += std::to_string(i * 2);
        expected += "{";
    }
    PString out;
    tokens.ConvertString(text.c_str(), out);
    EXPECT_EQ(std::string(out.String()), expected);
}

// Other code registers tokens in the process-wide handler ("preset" by the
// track names), so this test uses a name of its own.
TEST(TokenHandler, ProcessWideHandlerConvertsItsTokens)
{
    EXPECT_EQ(tokenDB.FindToken("handlertest"), nullptr);
    tokenDB.ReplaceToken("handlertest", "Lead");
    PString out;
    tokenDB.ConvertString("{handlertest}", out);
    EXPECT_EQ(out, "Lead");
}
