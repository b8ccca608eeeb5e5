/*
 * Checks how an object reference is written as kind:ref/description text and taken apart again.
 * BuildURL fills a caller's buffer and returns the length or -1, while GetKind, GetRef and
 * GetDescription each read the finished text on their own. One test feeds the builder's output to
 * the three readers; the others use fixed inputs to pin down the lenient word matching and the
 * refused builds. Kind and ref are numbers from 0 to 3, and 0 is also the answer for text that
 * matches no word.
 */
#include "ObjectReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

TEST(ObjectReference, BuildsAndTakesApartEveryKindAndReference)
{
    char out[64];
    EXPECT_EQ(BuildURL(out, kObjectKindChord, kObjectRefRef, "Cmaj7", sizeof(out)), 15);
    EXPECT_STREQ(out, "chord:ref/Cmaj7");

    // Holds both separators, so the round trip shows that the readers stop at the first ':' and
    // '/' and leave later ones in the description.
    const char* description = "Pads/Warm: slow";
    for (int kind = 0; kind <= 3; kind++)
    {
        for (int ref = 0; ref <= 3; ref++)
        {
            SCOPED_TRACE(kind * 10 + ref);
            const int length = BuildURL(out, kind, ref, description, sizeof(out));
            EXPECT_EQ(length, static_cast<int>(std::strlen(out)));
            EXPECT_EQ(GetKind(out), kind);
            EXPECT_EQ(GetRef(out), ref);
            ASSERT_NE(GetDescription(out), nullptr);
            EXPECT_STREQ(GetDescription(out), description);
        }
    }
}

// Only as many characters as the text holds are compared, so a leading part
// of a word matches it.
TEST(ObjectReference, KindsAndReferencesMatchLeadingParts)
{
    // A word shorter than a known one matches by its start: "s" gives kind 1, "ch" kind 2. Without
    // a '/', as in "phrase:gen", the kind is still read but the ref is 0.
    const struct
    {
        const char* text;
        int kind;
        int ref;
    } rows[] = {
        {"chord:ref/Cmaj7", 2, 1},
        {"chords:ref/x", 0, 1}, // the sixth character differs
        {"phrase:gen/Arpeggio", 3, 2},
        {"phrase:gen", 3, 0},
        {"scale:import/Dorian", 1, 3},
        {"no colon/x", 0, 0},
        {"s:x/y", 1, 0},
        {"ch:g/y", 2, 2},
        {":/y", 1, 1}, // empty words match the first word
        {"unknown:unknown/x", 0, 0},
        {"chord:refs/x", 2, 0},
        {"Chord:Ref/x", 0, 0}, // letter case counts
        {"a/b:c", 0, 0},       // '/' before ':'
        {"", 0, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(GetKind(row.text), row.kind);
        EXPECT_EQ(GetRef(row.text), row.ref);
    }
    EXPECT_EQ(GetKind(nullptr), 0);
    EXPECT_EQ(GetRef(nullptr), 0);
}

TEST(ObjectReference, DescriptionFollowsTheFirstSlash)
{
    char text[] = "chord:ref/C/E";
    // "chord:ref/" is ten characters long, and the result points into the caller's text instead of
    // at a copy.
    EXPECT_EQ(GetDescription(text), text + 10);
    EXPECT_STREQ(GetDescription(text), "C/E");
    EXPECT_STREQ(GetDescription("chord:ref/"), "");
    EXPECT_EQ(GetDescription("chord:ref"), nullptr);
    EXPECT_EQ(GetDescription(static_cast<const char*>(nullptr)), nullptr);
}

TEST(ObjectReference, BuildRefusesWhatItCannotWrite)
{
    const struct
    {
        int kind;
        int ref;
        const char* description;
        int size;
        int result;
        const char* out;
    } rows[] = {
        {4, 1, "x", 32, -1, ""},
        {-1, 1, "x", 32, -1, ""},
        {1, 4, "x", 32, -1, ""},
        {1, -1, "x", 32, -1, ""},
        {1, 1, nullptr, 32, 10, "scale:ref/"},
        {1, 1, "x", 12, 11, "scale:ref/x"}, // exactly fits
        {1, 1, "xy", 12, -1, ""},           // one byte short: nothing, not a cut name
        {1, 1, "x", 1, -1, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.kind) + "/" + std::to_string(row.ref) + "/" +
                     std::to_string(row.size));
        // Eight '#' bytes past the stated size catch an overrun.
        std::vector<char> buffer(static_cast<size_t>(row.size) + 8, '#');
        EXPECT_EQ(BuildURL(buffer.data(), row.kind, row.ref, row.description, row.size),
                  row.result);
        EXPECT_STREQ(buffer.data(), row.out);
        for (size_t i = static_cast<size_t>(row.size); i < buffer.size(); i++)
            EXPECT_EQ(buffer[i], '#');
    }
    EXPECT_EQ(BuildURL(nullptr, 1, 1, "x", 32), -1);
    char out[4] = "abc";
    EXPECT_EQ(BuildURL(out, 1, 1, "x", 0), -1);
    EXPECT_STREQ(out, "abc");
}

} // namespace
