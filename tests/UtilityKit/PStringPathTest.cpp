/*
 * Pins down how PString splits and classifies paths, makes text fit for file names and folds
 * accented letters. Most cases sit in tables of literal input and expected results, and
 * SCOPED_TRACE adds the row's input to a failure message. Conversions are checked by their return
 * value, while the two Includes checks also write a list into a string the caller passes. The
 * tests share no state, so they can run in any order.
 */
#include "PString.h"

#include <gtest/gtest.h>

#include <string>

TEST(PStringPath, PathFilenameDrive)
{
    struct Case
    {
        const char* text;
        const char* path;
        const char* filename;
        const char* drive;
    };
    // The separator at the split belongs to neither part, so "\\server" splits at its second
    // backslash into "\" and "server". Without a separator, a character and a colon count as path,
    // even for "1:", but Drive() wants a letter there and otherwise answers "C:". For a network
    // name the drive is the text up to the backslash after the server.
    const Case cases[] = {
        {"a/b\\c", "a", "b\\c", "C:"}, // '/' wins over a later '\'
        {"a\\b", "a", "b", "C:"},
        {"/Users/x/file.txt", "/Users/x", "file.txt", "C:"},
        {"/", "", "", "C:"},
        {"folder/", "folder", "", "C:"},
        {"C:", "C:", "", "C:"},
        {"1:", "1:", "", "C:"},
        {"file", "", "file", "C:"},
        {"", "", "", "C:"},
        {"d:\\x", "d:", "x", "d:"},
        {"d\\x", "d", "x", "C:"},
        {"\\\\server\\share", "\\\\server", "share", "\\\\server"},
        {"\\\\server", "\\", "server", "\\\\server"},
        {"\\\\", "\\", "", "\\\\"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const PString text(c.text);
        EXPECT_EQ(text.Path(), c.path);
        EXPECT_EQ(text.Filename(), c.filename);
        EXPECT_EQ(text.Drive(), c.drive);
    }
    EXPECT_EQ(PString::FileSlash(), "/");
}

TEST(PStringPath, PathKinds)
{
    struct Case
    {
        const char* text;
        bool absolute;
        bool root;
        bool driveRoot;
        bool network;
    };
    // Absolute means a leading slash of either kind, so "C:/x" is not absolute. A drive root is a
    // letter, a colon and at most one slash: "C:\" passes, "C:\\" does not. A network folder needs
    // the same slash twice, which is why the mixed "/\x" is only absolute.
    const Case cases[] = {
        {"/", true, true, false, false},          {"/Users", true, false, false, false},
        {"\\x", true, false, false, false},       {"C:", false, true, true, false},
        {"c:/", false, true, true, false},        {"C:\\", false, true, true, false},
        {"C:\\\\", false, false, false, false},   {"C:/x", false, false, false, false},
        {"1:", false, false, false, false},       {"//server/share", true, false, false, true},
        {"\\\\server", true, false, false, true}, {"/\\x", true, false, false, false},
        {"", false, false, false, false},         {"rel/path", false, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const PString text(c.text);
        EXPECT_EQ(text.IsAbsolutePath(), c.absolute);
        EXPECT_EQ(text.IsRootPath(), c.root);
        EXPECT_EQ(text.IsDriveRoot(), c.driveRoot);
        EXPECT_EQ(text.IsNetworkFolder(), c.network);
        EXPECT_EQ(text.IsLocalFolder(), !c.network);
    }
}

TEST(PStringFileName, SubstitutesRoundTrip)
{
    // Every refused character and its look-alike, as stored file names hold them.
    const std::string refused = "/\\\"*:<>?`|";
    // Pairs with the refused characters by position: ':' at index 4 matches the fifth sequence, EA
    // 9E 89. Nine substitutes take three bytes but the last, for '|', takes two, so the way back
    // cannot assume one fixed length.
    const std::string substitutes = "\xE2\xA7\xB8"
                                    "\xE2\xA7\xB9"
                                    "\xE2\x80\x9D"
                                    "\xE2\x81\x8E"
                                    "\xEA\x9E\x89"
                                    "\xEF\xBC\x9C"
                                    "\xEF\xBC\x9E"
                                    "\xE2\x81\x87"
                                    "\xEF\xBD\x80"
                                    "\xC7\x80";
    const PString name(refused.c_str());
    EXPECT_EQ(std::string(name.ConvertInvalidFileSystemCharactersToUTF8().String()), substitutes);
    EXPECT_EQ(PString(substitutes.c_str()).ConvertUTF8ToInvalidFileSystemCharacters(),
              refused.c_str());

    // Narrow literals are UTF-8 here: U+29F8 and U+A789 stand for '/' and ':'.
    const char* safeName = "a\u29F8b\uA789c";
    EXPECT_EQ(PString("a/b:c").ConvertInvalidFileSystemCharactersToUTF8(), safeName);
    EXPECT_EQ(PString(safeName).ConvertUTF8ToInvalidFileSystemCharacters(), "a/b:c");
    // Control bytes become '_', one way only.
    EXPECT_EQ(PString("a\tb\x1F").ConvertInvalidFileSystemCharactersToUTF8(), "a_b_");
    // A whole path keeps its separators.
    EXPECT_EQ(
        PString("dir/sub\\Song: 1?").ConvertInvalidFileSystemCharactersToUTF8ExceptBackslash(),
        "dir/sub\\Song\xEA\x9E\x89 1\xE2\x81\x87");
    // Other multi-byte text passes untouched, including a lone or cut sequence.
    EXPECT_EQ(PString("\xC3\xA9\xE2\xA7").ConvertUTF8ToInvalidFileSystemCharacters(),
              "\xC3\xA9\xE2\xA7");
    // Both bytes are above 0x7F and negative where char is signed, so a plain signed test for
    // "below 0x20" would turn them into '_'.
    EXPECT_EQ(PString("\xC3\xA9").ConvertInvalidFileSystemCharactersToUTF8(), "\xC3\xA9");
}

TEST(PStringFileName, RemoveInvalidCharacters)
{
    // Each refused or control byte is replaced by one '_', not dropped, so the byte length stays
    // the same. The result cannot be turned back: "a/b" and "a:b" both become "a_b".
    EXPECT_EQ(PString("a/b\\c\"d*e:f<g>h?i`j|k\x01l\xC3\xA9").RemoveInvalidFileSystemCharacters(),
              "a_b_c_d_e_f_g_h_i_j_k_l\xC3\xA9");
    // Dots stay: ".." as a whole name is the folder layers' business.
    EXPECT_EQ(PString("..").RemoveInvalidFileSystemCharacters(), "..");
}

TEST(PStringFileName, IncludesInvalidCharacters)
{
    struct Case
    {
        const char* text;
        bool any;
        const char* found;
        bool anyInPath;
        const char* foundInPath;
    };
    // The full-path form accepts '/', '\' and ':', so "a:b*c" reports two characters in the first
    // form but only '*' in the second.
    const Case cases[] = {
        {"a:b*c", true, "':', '*'", true, "'*'"},
        {"C:/x\\y", true, "'/', '\\', ':'", false, ""},
        // Listed in table order, each once, whatever the text's order.
        {"`|><\"?*:\\//", true, "'/', '\\', ':', '*', '?', '\"', '|', '<', '>', '`'", true,
         "'*', '?', '\"', '|', '<', '>', '`'"},
        {"plain name", false, "", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const PString text(c.text);
        // Starts with old text to prove that the call replaces it, and empties it when nothing is
        // found.
        PString found("stale");
        EXPECT_EQ(text.IncludesInvalidFileSystemCharacters(found), c.any);
        EXPECT_EQ(found, c.found);
        found = "stale";
        EXPECT_EQ(text.IncludesInvalidFileSystemCharactersAllowFullPath(found), c.anyInPath);
        EXPECT_EQ(found, c.foundInPath);
    }
    // Here the output is the very string being examined, so the list must be complete before it is
    // stored; clearing the output first would wipe the text to scan.
    PString self("a?b");
    EXPECT_TRUE(self.IncludesInvalidFileSystemCharacters(self));
    EXPECT_EQ(self, "'?'");
}

TEST(PStringAccent, RemoveAccents)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // A folded letter shrinks from two bytes to one: the first row goes from 13 bytes to 9. The
    // next two rows hold the first and last letter of each folded run, such as À and Å, where an
    // off-by-one in a range would show.
    const Case cases[] = {
        {"\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91", "Arvizturo"}, // Árvíztűrő
        {"\xC3\x80\xC3\x85\xC3\x88\xC3\x8B\xC3\x8C\xC3\x8F\xC3\x92\xC3\x96\xC3\x99\xC3\x9C",
         "AAEEIIOOUU"},
        {"\xC3\xA0\xC3\xA5\xC3\xA8\xC3\xAB\xC3\xAC\xC3\xAF\xC3\xB2\xC3\xB6\xC3\xB9\xC3\xBC",
         "aaeeiioouu"},
        {"\xC5\x90\xC5\x91\xC5\xB0\xC5\xB1", "OoUu"},
        // Æ Ç Ñ × Ø ß ç ñ ÷ ø ý ÿ and Ō keep their bytes.
        {"\xC3\x86\xC3\x87\xC3\x91\xC3\x97\xC3\x98\xC3\x9F\xC3\xA7\xC3\xB1\xC3\xB7\xC3\xB8"
         "\xC3\xBD\xC3\xBF\xC5\x8C",
         "\xC3\x86\xC3\x87\xC3\x91\xC3\x97\xC3\x98\xC3\x9F\xC3\xA7\xC3\xB1\xC3\xB7\xC3\xB8"
         "\xC3\xBD\xC3\xBF\xC5\x8C"},
        {"end\xC3", "end\xC3"}, // a cut sequence at the end stays
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PString(c.text).RemoveAccents(), c.expected);
    }
}

TEST(PStringAccent, FastCompareAccented)
{
    // Reduces a result to -1, 0 or 1, since the table fixes only the direction of a difference,
    // not its size.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    struct Case
    {
        const char* a;
        const char* b;
        int caseSensitive;
        int caseInsensitive;
    };
    // Insensitive equality does not chain: é equals e and e equals E, yet é differs from E, so it
    // cannot serve to group equal keys. In the last row '[' is 91: below 'a' (97) as written, but
    // above 'A' (65) once the letter is raised.
    const Case cases[] = {
        {"\xC3\xA9", "e", 0, 0}, // é = e
        {"e", "E", 1, 0},        // only the insensitive form ignores case
        {"\xC3\xA9", "E", 1, 1}, // é never meets E
        {"E", "\xC3\xA9", -1, -1},
        {"caf\xC3\xA9", "cafe", 0, 0},
        {"Caf\xC3\xA9s", "cafes", -1, 0},
        {"abc", "abd", -1, -1},
        {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1},
        {"", "", 0, 0},
        {"\xC3\x87", "C", 1, 1},          // Ç is not folded: byte 0xC3 > 'C'
        {"a\xC3\x80", "a\xC3\x81", 0, 0}, // À and Á both fold to A
        {"[", "a", -1, 1},                // raised to 'A', 'a' passes '['
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(sign(PString::FastCompareAccentedCaseSensitive(c.a, c.b)), c.caseSensitive);
        EXPECT_EQ(sign(PString::FastCompareAccentedCaseInsensitive(c.a, c.b)), c.caseInsensitive);
    }
    // A null pointer compares like an empty text, on either side. The next check skips the sign
    // helper and so expects exactly 1.
    EXPECT_EQ(PString::FastCompareAccentedCaseSensitive(nullptr, ""), 0);
    EXPECT_EQ(PString::FastCompareAccentedCaseInsensitive("a", nullptr), 1);
}
