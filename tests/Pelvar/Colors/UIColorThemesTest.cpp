// Colour themes: the nine built-in blocks, applying blocks (and the older
// 12-byte records), the settings message, theme files, and a Python reader
// and writer of the block layout.
#include "UIColorManager.h"

#include "PMessage.h"
#include "TestSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::SplitLines;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

namespace
{

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

UIColorManager DefaultsOnly()
{
    // Leaves the 67 registered defaults, which the tests below use as the base when they count
    // added entries.
    return UIColorManager(nullptr, "");
}

// Lists the raw pairs in table order through the public flattened form. Comparing two of these
// lists checks tokens, values and order at once, but not names, which the block does not hold.
Pairs TableOf(const UIColorManager& manager)
{
    std::vector<unsigned char> block(static_cast<size_t>(manager.FlattenedSize()));
    manager.FlattenMem(block.data());
    uint32_t magic = 0;
    std::memcpy(&magic, block.data(), 4);
    EXPECT_EQ(magic, UIColorManager::kThemeMagic);
    Pairs pairs;
    // Pairs start after the four-byte magic, and a partial pair at the end would not be read.
    for (size_t offset = 4; offset + 8 <= block.size(); offset += 8)
    {
        uint32_t t = 0, v = 0;
        std::memcpy(&t, &block[offset], 4);
        std::memcpy(&v, &block[offset + 4], 4);
        pairs.emplace_back(t, v);
    }
    return pairs;
}

std::map<uint32_t, uint32_t> MapOf(const Pairs& pairs)
{
    // Gives access by token and loses the order. If a token occurred twice the map would keep the
    // first, so duplicates have to be checked on the list itself.
    return std::map<uint32_t, uint32_t>(pairs.begin(), pairs.end());
}

// A built-in block exactly as stored: applied to an emptied table, every
// pair is appended in block order.
Pairs BlockOf(const char* theme)
{
    UIColorManager manager = DefaultsOnly();
    // The sweep removes one entry per high byte and includes its upper end, 0xFF0000. Any default
    // left behind would keep its old place and hide the order of the block.
    manager.RemoveRGBColors(0, 0xFF0000); // default high bytes are all distinct
    EXPECT_EQ(manager.CountColors(), 0);
    // Passing false lets the theme add tokens, without which an empty table would stay empty.
    manager.SetTheme(theme, false);
    return TableOf(manager);
}

// Writes each word with its lowest byte first, whatever the host order: 0xF00000 becomes 00 00 F0
// 00. The tests use it to build blocks by hand.
std::vector<unsigned char> Bytes(std::initializer_list<uint32_t> words)
{
    std::vector<unsigned char> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; i++)
            out.push_back(static_cast<unsigned char>(w >> (8 * i)));
    return out;
}

// Both ends are included, and the tokens made have zero low bits. Tokens of the FFFF kind, which
// hold numbers, are added separately.
void AddHighBytes(std::set<uint32_t>& set, uint32_t first, uint32_t last)
{
    for (uint32_t b = first; b <= last; b++)
        set.insert(b << 16);
}

// Every token once, and what the table resolves agrees with what it holds.
void ExpectConsistent(const UIColorManager& manager)
{
    const Pairs pairs = TableOf(manager);
    EXPECT_EQ(static_cast<int>(pairs.size()), manager.CountColors());
    std::set<uint32_t> seen;
    std::set<uint32_t> highBytes;
    for (const auto& [token, value] : pairs)
    {
        EXPECT_TRUE(seen.insert(token).second) << "duplicate " << std::hex << token;
        // A token above 0xFFFFFF would be read as a plain colour, so it cannot be looked up. It is
        // tested first so that it never marks a high byte as seen; later entries of a high byte
        // already seen are skipped because look-ups do not reach them.
        if (token > 0xFFFFFF || !highBytes.insert(token >> 16).second)
            continue;
        // The first entry of each high byte is the one a look-up finds.
        if ((token & 0xFFFF) == 0xFFFF)
        {
            EXPECT_EQ(manager.GetRGBColor(token), value);
        }
        else if (value > 0xFFFFFF) // operation 10 leaves the colour as it is
        {
            // The low bits are replaced because a stored token may carry some of its own, which
            // would act as a variation. Entries holding references are not compared here, as their
            // result depends on other entries.
            EXPECT_EQ(manager.GetRGBColor((token & 0xFF0000) | 0xA00), value);
        }
    }
}

} // namespace

// Describes each built-in theme by its token set, a few key values and its order, and then
// compares themes with one another. The sets are built as the defaults, less those a theme leaves
// out, plus its application tokens.
TEST(UIColorThemesTest, BuiltInBlocksHoldTheirPairsTokensAndValues)
{
    // Kept as a list because the order of the defaults is needed again for the order check.
    std::vector<uint32_t> defaults;
    {
        UIColorManager manager = DefaultsOnly();
        for (const auto& pair : TableOf(manager))
            defaults.push_back(pair.first);
    }
    const std::set<uint32_t> modal = {0x3B0000, 0x3CFFFF, 0x3DFFFF};
    auto defaultsExcept = [&](std::set<uint32_t> left)
    {
        std::set<uint32_t> out;
        for (uint32_t t : defaults)
            if (!left.count(t))
                out.insert(t);
        return out;
    };
    // The application tokens of the blocks that carry the editor's own.
    auto editorTokens = [](bool v5)
    {
        std::set<uint32_t> s;
        // The version 5 range runs unbroken from 0x02 to 0x38, while the other has gaps at 0x24
        // and 0x35. With 0x970000 as well, the sets hold 91 and 88 tokens.
        if (v5)
            AddHighBytes(s, 0x02, 0x38);
        else
        {
            AddHighBytes(s, 0x02, 0x23);
            AddHighBytes(s, 0x25, 0x34);
            AddHighBytes(s, 0x36, 0x38);
        }
        s.insert({0x39FFFF, 0x3A0000, 0x3E0000, 0x570000, 0x5FFFFF, 0x600000, 0x610000});
        AddHighBytes(s, 0x40, 0x4F);
        AddHighBytes(s, 0x64, 0x6F);
        if (v5)
            s.insert(0x970000);
        return s;
    };
    auto join = [](std::set<uint32_t> a, const std::set<uint32_t>& b)
    {
        a.insert(b.begin(), b.end());
        return a;
    };
    std::set<uint32_t> tovik, quib;
    AddHighBytes(tovik, 0x01, 0x04);
    AddHighBytes(tovik, 0x06, 0x0A);
    AddHighBytes(tovik, 0x10, 0x23);
    AddHighBytes(tovik, 0x30, 0x3A);
    tovik.insert(0x3E0000);
    AddHighBytes(quib, 0x01, 0x0A);
    AddHighBytes(quib, 0x10, 0x1E);
    AddHighBytes(quib, 0x20, 0x24);
    AddHighBytes(quib, 0x26, 0x2F);
    quib.insert(0x3A0000);
    // The sizes agree with the pair counts in the rows: 67 + 91 = 158, 64 + 88 = 152, 65 + 41 =
    // 106 and 62 + 41 = 103.
    const auto v5Set = join(defaultsExcept({}), editorTokens(true));
    const auto darkSet = join(defaultsExcept({0xB10000, 0xAE0000, 0xAF0000}), editorTokens(false));
    const auto tovikSet = join(defaultsExcept({0xAE0000, 0xAF0000}), tovik);
    const auto quibSet =
        join(defaultsExcept({0xAE0000, 0xAF0000, 0x3B0000, 0x3CFFFF, 0x3DFFFF}), quib);

    const uint32_t same = 0x00F00000; // "same as 0xF00000"
    const struct
    {
        const char* name;
        size_t pairs;
        // Points at one of the sets above, which must outlive the rows. Several themes share the
        // same set.
        const std::set<uint32_t>* tokens;
        uint32_t window, selection, text, help, button, rounding, scrollbar;
    } rows[] = {
        {"Dark V5", 158, &v5Set, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372, 0xFF606060, 4, 0},
        {"Dark", 152, &darkSet, 0xFF3A3A3A, 0xFF089EFD, 0xFFFFFFFF, 0xFF076AFF, same, 4, 0},
        {"Dark V4", 152, &darkSet, 0xFF3A3A3A, 0xFF089EFD, 0xFFFFFFFF, 0xFF076AFF, same, 4, 0},
        {"Dark With Orange", 152, &darkSet, 0xFF3A3A3A, 0xFFFF8E00, 0xFFFFFFFF, 0xFF076AFF, same, 4,
         0},
        {"Tovik.Default", 106, &tovikSet, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372,
         0xFF606060, 4, 16},
        {"Quib.Default", 103, &quibSet, 0xFF2F2F2F, 0xFF089EFD, 0xFFFFFFFF, 0xFF104372, 0xFF606060,
         4, 0},
        {"Desert", 152, &darkSet, 0xFFE7E4D8, 0xFF0B95FF, 0xFF000000, 0xFF91CCEA, 0xFFF9F9F9, 4, 0},
        {"Vorlinn Dark", 152, &darkSet, 0xFF2E3032, 0xFF3CBE27, 0xFFFFFFFF, 0xFF076AFF, 0xFF636566,
         4, 0},
        {"Windy 10", 152, &darkSet, 0xFFF0F0F0, 0xFF0B95FF, 0xFF000000, 0xFF91CCEA, 0xFFE1E1E1, 0,
         0},
        {"OS Y Light", 152, &darkSet, 0xFFEBEBEB, 0xFF1181FF, 0xFF000000, 0xFF91CCEA, 0xFFFFFFFF, 5,
         0},
    };
    std::map<std::string, std::map<uint32_t, uint32_t>> blocks;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Pairs block = BlockOf(row.name);
        // Together with the set comparison below this rules out duplicates: a repeated token would
        // make the list longer than its set.
        ASSERT_EQ(block.size(), row.pairs);
        std::set<uint32_t> tokens;
        for (const auto& pair : block)
            tokens.insert(pair.first);
        EXPECT_EQ(tokens, *row.tokens);
        const auto values = MapOf(block);
        // Kept by theme name for the comparisons that follow the loop.
        blocks[row.name] = values;
        EXPECT_EQ(values.at(0xF00000), row.window);
        EXPECT_EQ(values.at(0xF10000), row.selection);
        EXPECT_EQ(values.at(0xF30000), row.text);
        EXPECT_EQ(values.at(0xFD0000), row.help);
        EXPECT_EQ(values.at(0xB00000), row.button);
        EXPECT_EQ(values.at(0xB3FFFF), row.rounding);
        EXPECT_EQ(values.at(0x84FFFF), row.scrollbar);

        // Default tokens first, in their own order; the modal pop-up tokens
        // stand among the application tokens in the 158- and 152-pair blocks.
        std::vector<uint32_t> leading;
        // Modal tokens are left out for the larger blocks, where they do not stand with the other
        // defaults.
        for (uint32_t t : defaults)
            if (tokens.count(t) && !(row.pairs >= 152 && modal.count(t)))
                leading.push_back(t);
        // Each leading token is known to be in the block, so the index cannot pass its end.
        for (size_t i = 0; i < leading.size(); i++)
            EXPECT_EQ(block[i].first, leading[i]) << i;
        auto indexOf = [&](uint32_t token)
        {
            return std::find_if(block.begin(), block.end(),
                                [&](const auto& pair) { return pair.first == token; }) -
                   block.begin();
        };
        if (row.pairs >= 152)
        {
            // Both tokens belong to the sets of the larger blocks, so neither search runs to the
            // end of the list.
            EXPECT_GT(indexOf(0x3B0000), indexOf(0x3A0000));
        }
    }

    // Reports tokens that both themes hold with different values; a token found in one theme alone
    // is not a difference. The names must match the rows exactly, because an unknown name creates
    // an empty map and would report nothing.
    auto differences = [&](const char* a, const char* b)
    {
        std::set<uint32_t> out;
        for (const auto& [token, value] : blocks[a])
            if (blocks[b].count(token) && blocks[b].at(token) != value)
                out.insert(token);
        return out;
    };
    EXPECT_EQ(blocks["Dark"], blocks["Dark V4"]);
    EXPECT_EQ(differences("Dark With Orange", "Dark"),
              (std::set<uint32_t>{0xF10000, 0xE10000, 0xE50000}));
    // The selected tab and the slider range refer to the selection colour, so in this theme they
    // follow the orange stored at 0xF10000.
    EXPECT_EQ(blocks["Dark With Orange"].at(0xE10000), 0x00F10000u);
    EXPECT_EQ(blocks["Dark With Orange"].at(0xE50000), 0x00F10000u);
    // The slider's end labels were lightened in "Dark" only: on its lighter
    // window colour they need it to stay legible.
    EXPECT_EQ(differences("Dark V5", "Dark").size(), 14u);
    EXPECT_EQ(differences("Vorlinn Dark", "Dark").size(), 10u);
    const auto& v5 = blocks["Dark V5"];
    EXPECT_EQ(v5.at(0xAE0000), 0xFFED4B4Bu);
    EXPECT_EQ(v5.at(0xAF0000), 0xFF0070D3u);
    // Button edge widths and shading default to 1, so a zero here has to come from the theme.
    for (uint32_t t : {0xB5FFFFu, 0xC5FFFFu, 0xB6FFFFu, 0xC6FFFFu})
        EXPECT_EQ(v5.at(t), 0u);
    // The light themes hold plain colours for list, text field and
    // scrollbar tokens.
    for (const char* light : {"Desert", "Windy 10", "OS Y Light"})
        for (uint32_t t : {0xF60000u, 0xE80000u, 0xEC0000u, 0x800000u, 0x810000u})
            EXPECT_GT(blocks[light].at(t), 0xFFFFFFu) << light << " " << std::hex << t;
}

// The flag passed to SetTheme decides whether tokens missing from the table are added. The test
// then follows such unnamed entries through registration, which gives them a name and a new place
// but not a new value.
TEST(UIColorThemesTest, ThemesApplyByExactNameAndOnlyExistingSkipsNewTokens)
{
    UIColorManager manager = DefaultsOnly();
    const Pairs before = TableOf(manager);
    // Wrong case, a trailing space, an empty name and an unknown name must each leave the table
    // exactly as it was.
    for (const char* name : {"dark", "DARK V5", "Dark ", "", "Nonexistent"})
        manager.SetTheme(name, false);
    manager.SetTheme(nullptr, false);
    EXPECT_EQ(TableOf(manager), before);

    // With true the window colour changes, but 0x020000 has no entry yet and still resolves to
    // itself.
    manager.SetTheme("Dark", true);
    EXPECT_EQ(manager.CountColors(), 67);
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0xFF3A3A3Au);
    EXPECT_EQ(manager.GetRGBColor(0x020000), 0x020000u);

    manager.SetTheme("Dark", false);
    // The block has 152 pairs, 64 of them for defaults, which leaves 88 new entries. Defaults that
    // the theme does not mention stay in the table.
    EXPECT_EQ(manager.CountColors(), 67 + 88);
    char name[64] = "x";
    uint32_t token = 0;
    manager.ColorAt(67, name, &token);
    EXPECT_EQ(token, 0x020000u); // appended in block order
    EXPECT_STREQ(name, "");
    // Registering afterwards names the entry and keeps the theme's value;
    // the registrations, not the theme, give the order: each placeholder
    // moves to the end, a named entry stays where it is.
    const uint32_t themed = manager.GetRGBColor(0x020000);
    const uint32_t workspace = manager.GetRGBColor(0x200000);
    const int last = manager.CountColors() - 1;
    // The first two calls move placeholders to the end in call order, leaving 0x200000 second to
    // last and 0x020000 last. The third finds a named entry and renames it in place. The colours
    // passed here are ignored.
    manager.RegisterRGBColor(0x200000, 0xFF000002, "Workspace");
    manager.RegisterRGBColor(0x020000, 0xFF000001, "Timeline Background");
    manager.RegisterRGBColor(0x200000, 0xFF000003, "Workspace again");
    EXPECT_EQ(manager.CountColors(), 67 + 88);
    manager.ColorAt(last - 1, name, &token);
    EXPECT_EQ(token, 0x200000u);
    EXPECT_STREQ(name, "Workspace again");
    manager.ColorAt(last, name, &token);
    EXPECT_EQ(token, 0x020000u);
    EXPECT_STREQ(name, "Timeline Background");
    manager.ColorAt(67, name, &token);
    // The slot held 0x020000 before it moved, so the next placeholder has taken its place.
    EXPECT_NE(token, 0x020000u);
    EXPECT_EQ(manager.GetRGBColor(0x020000), themed);
    EXPECT_EQ(manager.GetRGBColor(0x200000), workspace);
    ExpectConsistent(manager);

    // Two placeholders of one high byte keep their order: the first is the
    // one look-ups find.
    const auto shared = Bytes({UIColorManager::kThemeMagic, 0x7A0000, 0xFF112233, 0x7AFFFF, 9,
                               0x7B0000, 0xFF445566});
    ASSERT_EQ(manager.UnflattenMem(shared.data(), static_cast<int>(shared.size()), false), 0);
    manager.RegisterRGBColor(0x7A0000, 0xFF000004, "Shared");
    EXPECT_EQ(manager.GetRGBColor(0x7A0000), 0xFF112233u);
    manager.ColorAt(manager.CountColors() - 1, name, &token);
    // 0x7B0000 is still last, so naming 0x7A0000 did not move it. Moving it behind 0x7AFFFF would
    // make look-ups of that high byte find the number 9 instead.
    EXPECT_EQ(token, 0x7B0000u);
    ExpectConsistent(manager);
}

// Feeds whole, cut and malformed blocks to UnflattenMem. Data that starts with the magic is read
// as eight-byte pairs up to a token whose high byte is zero; other data is read as twelve-byte
// records of token, ignored word and value.
TEST(UIColorThemesTest, BlocksOfEveryShapeGiveAResultAndAConsistentTable)
{
    const uint32_t magic = UIColorManager::kThemeMagic;
    auto withTail = [](std::vector<unsigned char> bytes, int extra)
    {
        // The filler is nonzero, so a reader that ran into the tail would change the table
        // visibly.
        bytes.insert(bytes.end(), static_cast<size_t>(extra), 0xAB);
        return bytes;
    };
    const struct
    {
        const char* what;
        std::vector<unsigned char> bytes;
        uint32_t f0, f1; // 0xF00000 and 0xF10000 afterwards
        // Entries expected beyond the 67 defaults. A token above 0xFFFFFF counts here although no
        // look-up can reach it.
        int added;
    } cases[] = {
        {"empty", {}, 0xFF1F1F1F, 0xFF089EFD, 0},
        {"magic only", Bytes({magic}), 0xFF1F1F1F, 0xFF089EFD, 0},
        {"three bytes", {'V', '4', 'c'}, 0xFF1F1F1F, 0xFF089EFD, 0},
        {"magic and part of a pair", withTail(Bytes({magic, 0xF00000}), 3), 0xFF1F1F1F, 0xFF089EFD,
         0},
        {"stops at a zero high byte",
         Bytes({magic, 0xF10000, 0xFF00FF00, 0x000000, 0x12345678, 0xF00000, 0xFF000000}),
         0xFF1F1F1F, 0xFF00FF00, 0},
        {"token with only low bits", Bytes({magic, 0x00FFFF, 1, 0xF00000, 0xFF000000}), 0xFF1F1F1F,
         0xFF089EFD, 0},
        {"partial tail", withTail(Bytes({magic, 0xF00000, 0xFF010101}), 7), 0xFF010101, 0xFF089EFD,
         0},
        {"new tokens appended", Bytes({magic, 0x500000, 0xFF505050, 0x51FFFF, 7}), 0xFF1F1F1F,
         0xFF089EFD, 2},
        {"token above 0xFFFFFF", Bytes({magic, 0x12F00000, 0xFF000000}), 0xFF1F1F1F, 0xFF089EFD, 1},
        {"older records", Bytes({0xF00000, 0xDEAD, 0xFF020202, 0xF10000, 0xBEEF, 0xFF030303}),
         0xFF020202, 0xFF030303, 0},
        {"older, zero token refused, does not stop",
         Bytes({0x000000, 0, 0, 0xF00000, 0, 0xFF040404}), 0xFF040404, 0xFF089EFD, 0},
        {"older with tail", withTail(Bytes({0xF10000, 0, 0xFF050505}), 11), 0xFF1F1F1F, 0xFF050505,
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        UIColorManager manager = DefaultsOnly();
        // An empty vector may have a null data pointer, and null is refused with -1. The empty
        // string supplies a valid pointer for a size of zero.
        EXPECT_EQ(
            manager.UnflattenMem(c.bytes.empty() ? "" : static_cast<const void*>(c.bytes.data()),
                                 static_cast<int>(c.bytes.size()), false),
            0);
        EXPECT_EQ(manager.GetRGBColor(0xF00000), c.f0);
        EXPECT_EQ(manager.GetRGBColor(0xF10000), c.f1);
        EXPECT_EQ(manager.CountColors(), 67 + c.added);
        ExpectConsistent(manager);
    }

    UIColorManager manager = DefaultsOnly();
    const Pairs before = TableOf(manager);
    // A null pointer and a negative size are refused before anything is applied, even when the
    // bytes begin with the magic.
    EXPECT_EQ(manager.UnflattenMem(nullptr, 16, false), -1);
    EXPECT_EQ(manager.UnflattenMem("V4cs", -8, false), -1);
    EXPECT_EQ(TableOf(manager), before);

    // Random bytes, with and without the magic, at every length up to 200.
    rnd_context rnd;
    // Fixed seeds repeat the same bytes on each run, so a failure can be reproduced.
    rnd.s0 = 0x1234567890ABCDEFull;
    rnd.s1 = 0x0FEDCBA987654321ull;
    for (int round = 0; round < 400; round++)
    {
        std::vector<unsigned char> bytes(static_cast<size_t>(round % 200));
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(rnd32bit_local(&rnd));
        // Blocks shorter than four bytes have no room for the magic and stay as they are.
        if (round % 2 == 0 && bytes.size() >= 4)
            std::memcpy(bytes.data(), "V4cs", 4);
        // One manager takes all 400 blocks, so damage from an early round would still show in the
        // final check. A third of the rounds may change existing entries but not add any.
        manager.UnflattenMem(bytes.data(), static_cast<int>(bytes.size()), round % 3 == 0);
    }
    ExpectConsistent(manager);
    manager.RemoveInvalidColors();
    // The random entries have no names and are dropped. The 67 defaults keep theirs, whatever
    // values they were given.
    EXPECT_EQ(manager.CountColors(), 67);
}

// An older record whose token has no entry byte (found by fuzzing: token 1,
// then 0xEE0000) would end the "V4cs" block written after it, so the saved
// settings and an exported theme would lose 0xEE0000. Through each of the
// three homes of a block, it is refused and the rest comes back.
TEST(UIColorThemesTest, OlderTokensWithoutEntryByteAreRefused)
{
    const std::vector<unsigned char> fixture =
        ReadFileBytes(cantivo_test::DataPath("Pelvar/Colors/data/old-record-without-entry-byte"));
    // One leading byte selects the reader, and the 24 bytes after it are two older records of
    // twelve bytes each.
    ASSERT_EQ(fixture.size(), 25u);
    ASSERT_EQ(fixture[0], 0); // the reader: a theme block
    const std::vector<unsigned char> block(fixture.begin() + 1, fixture.end());
    TempDir dir;
    const std::string file = dir / "old.zarnTHEME";
    ASSERT_TRUE(WriteFileBytes(file, block));
    // The same block is wrapped as the settings store it: raw data named "colormgr" inside a
    // message named "theme".
    PMessage theme;
    theme.AddData("colormgr", UIColorManager::kThemeDataType, block.data(),
                  static_cast<unsigned int>(block.size()));
    PMessage settings;
    settings.AddMessage("theme", &theme);

    // Each pass starts from a new table and takes the block from memory, from a file or from the
    // settings. What it read is then written out and read back in both forms.
    for (int reader = 0; reader < 3; reader++)
    {
        SCOPED_TRACE(reader);
        UIColorManager manager = DefaultsOnly();
        if (reader == 0)
            EXPECT_EQ(manager.UnflattenMem(block.data(), static_cast<int>(block.size()), false), 0);
        else if (reader == 1)
            EXPECT_EQ(manager.Import(file.c_str()), 0);
        else
            EXPECT_EQ(manager.LoadSettings(&settings), 0);
        const std::map<uint32_t, uint32_t> table = MapOf(TableOf(manager));
        EXPECT_EQ(table.count(0x000001), 0u);
        // 0xEE0000 is a new entry although the default 0xEEFFFF shares its high byte, because
        // applying a block compares whole tokens. That makes 68.
        EXPECT_EQ(table.count(0xEE0000), 1u);
        EXPECT_EQ(manager.CountColors(), 68);

        const std::string exported = dir / "exported.zarnTHEME";
        manager.Export(exported.c_str());
        UIColorManager imported = DefaultsOnly();
        ASSERT_EQ(imported.Import(exported.c_str()), 0);
        // Comparing the full lists shows that the written block was read to its end and in the
        // same order.
        EXPECT_EQ(TableOf(imported), TableOf(manager));
        PMessage saved;
        manager.SaveSettings(&saved);
        UIColorManager loaded = DefaultsOnly();
        ASSERT_EQ(loaded.LoadSettings(&saved), 0);
        EXPECT_EQ(TableOf(loaded), TableOf(manager));
    }
}

TEST(UIColorThemesTest, SettingsAreFoundInTheirThreePlacesAndSavedOnce)
{
    // Stores two different window colours in turn. Finding the second one later proves that the
    // second FlattenMsg replaced the first data instead of adding to it.
    UIColorManager source = DefaultsOnly();
    source.SetRGBColor(0xF00000, 0xFF0A0B0C);
    PMessage stored;
    source.FlattenMsg(&stored);
    source.SetRGBColor(0xF00000, 0xFF0D0E0F);
    source.FlattenMsg(&stored); // replaces
    EXPECT_EQ(stored.CountNames("colormgr"), 1);

    // Wraps a message in a new one under the given name, so nested calls build a path from the
    // inside out.
    auto nest = [](const char* name, const PMessage& inner)
    {
        PMessage outer;
        outer.AddMessage(name, &inner);
        return outer;
    };
    PMessage other;
    UIColorManager otherSource = DefaultsOnly();
    // A third colour, found in neither the defaults nor the stored theme, shows when the wrong
    // place has been read.
    otherSource.SetRGBColor(0xF00000, 0xFF999999);
    otherSource.FlattenMsg(&other);

    PMessage both = nest("theme", stored);
    const PMessage otherTheme = nest("theme", other);
    both.AddMessage("ColorManager", &otherTheme);
    const struct
    {
        const char* what;
        PMessage settings;
        // The expected return value: 0 if a "theme" message was found, even one without data, and
        // -1 if there was none. A theme placed directly under "Editor" is not found.
        int result;
        uint32_t f0;
    } cases[] = {
        {"top-level theme", nest("theme", stored), 0, 0xFF0D0E0F},
        {"ColorManager/theme", nest("ColorManager", nest("theme", stored)), 0, 0xFF0D0E0F},
        {"Editor/ColorManager/theme", nest("Editor", nest("ColorManager", nest("theme", stored))),
         0, 0xFF0D0E0F},
        {"nested theme followed down", nest("theme", nest("theme", stored)), 0, 0xFF0D0E0F},
        {"top level wins", both, 0, 0xFF0D0E0F},
        {"nothing stored", nest("Editor", stored), -1, 0xFF1F1F1F},
        {"theme without data", nest("theme", PMessage()), 0, 0xFF1F1F1F},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        UIColorManager manager = DefaultsOnly();
        EXPECT_EQ(manager.LoadSettings(&c.settings), c.result);
        EXPECT_EQ(manager.GetRGBColor(0xF00000), c.f0);
    }
    UIColorManager manager = DefaultsOnly();
    EXPECT_EQ(manager.LoadSettings(nullptr), -1);

    // The constructor reads the settings after the theme.
    PMessage settings = nest("theme", stored);
    // The stored theme holds the 67 default tokens, so these override "Desert". Application tokens
    // such as 0x020000 keep the colours of "Desert", and no entry is added.
    UIColorManager started(&settings, "Desert");
    EXPECT_EQ(started.GetRGBColor(0xF00000), 0xFF0D0E0Fu);
    const UIColorManager desert(nullptr, "Desert");
    EXPECT_EQ(started.GetRGBColor(0x020000), desert.GetRGBColor(0x020000)); // not in the settings
    EXPECT_EQ(started.CountColors(), desert.CountColors());

    // SaveSettings replaces every "theme"; GetState appends one at the end.
    PMessage target;
    // Starts with two theme messages between unrelated fields, so both the replacement and the
    // single result can be seen.
    target.AddInt32("before", 1);
    target.AddMessage("theme", &other);
    target.AddMessage("theme", &other);
    target.AddInt32("after", 2);
    started.SaveSettings(&target);
    EXPECT_EQ(target.CountNames("theme"), 1);
    UIColorManager reader = DefaultsOnly();
    EXPECT_EQ(reader.LoadSettings(&target), 0);
    EXPECT_EQ(TableOf(reader), TableOf(started));
    // A null target is accepted; the call just has to return.
    started.SaveSettings(nullptr);

    PMessage state;
    state.AddMessage("theme", &other);
    state.AddInt32("tail", 3);
    started.GetState(state);
    EXPECT_EQ(state.CountNames("theme"), 1);
    // The theme stood first and "tail" second. Finding it last shows that the old one was removed
    // and the new one appended.
    EXPECT_STREQ(state.ItemAt(state.CountItems() - 1)->name, "theme");
    const void* data = nullptr;
    unsigned int size = 0;
    // The data pointer and size are filled in by this call, so the test stops here if the field is
    // missing.
    ASSERT_EQ(state.FindMessage("theme")->FindData("colormgr", UIColorManager::kThemeDataType,
                                                   &data, &size),
              0);
    EXPECT_EQ(static_cast<int>(size), started.FlattenedSize());
}

TEST(UIColorThemesTest, ExportAndImportThemeFiles)
{
    TempDir dir;
    const std::string path = dir / "mine.zarnTHEME";
    UIColorManager source(nullptr, "Dark V5");
    // The theme has already added 0x020000, so it can be set. The changed colour later shows that
    // the file carries the current table and not the built-in theme.
    source.SetRGBColor(0x020000, 0xFF123456);
    source.Export(path.c_str());
    const auto bytes = ReadFileBytes(path);
    // For the 158 entries this is 4 + 8 * 158 = 1268 bytes, with nothing before or after the
    // block.
    ASSERT_EQ(bytes.size(), 4u + 8u * static_cast<size_t>(source.CountColors()));
    std::vector<unsigned char> expected(bytes.size());
    source.FlattenMem(expected.data());
    EXPECT_EQ(bytes, expected);

    UIColorManager fresh = DefaultsOnly();
    ASSERT_EQ(fresh.Import(path.c_str()), 0);
    EXPECT_EQ(fresh.CountColors(), source.CountColors());
    EXPECT_EQ(fresh.GetRGBColor(0x020000), 0xFF123456u);
    EXPECT_EQ(fresh.GetRGBColor(0xF00000), 0xFF2F2F2Fu);
    char name[64] = "x";
    fresh.ColorAt(0, name, nullptr);
    EXPECT_STREQ(name, "Window background"); // never renamed
    // Index 67 is the first entry added by the import, and it has no name because theme files hold
    // none.
    fresh.ColorAt(67, name, nullptr);
    EXPECT_STREQ(name, "");

    // Refused: missing, a folder, above 1 MiB. Exactly 1 MiB is read.
    UIColorManager target = DefaultsOnly();
    const Pairs before = TableOf(target);
    std::vector<unsigned char> big = Bytes({UIColorManager::kThemeMagic, 0xF00000, 0xFF000000});
    // The padding is zero, and a zero token ends the block, so just the first pair takes effect
    // however long the file is.
    big.resize(static_cast<size_t>(UIColorManager::kMaxThemeFileSize) + 1, 0);
    ASSERT_TRUE(WriteFileBytes(dir / "big.zarnTHEME", big));
    EXPECT_EQ(target.Import((dir / "big.zarnTHEME").c_str()), -1);
    EXPECT_EQ(target.Import((dir / "missing.zarnTHEME").c_str()), -1);
    EXPECT_EQ(target.Import(dir.Path().c_str()), -1);
    EXPECT_EQ(target.Import(nullptr), -1);
    EXPECT_EQ(TableOf(target), before);
    // Dropping one byte brings the file to exactly the limit, which is still accepted.
    big.pop_back();
    ASSERT_TRUE(WriteFileBytes(dir / "edge.zarnTHEME", big));
    EXPECT_EQ(target.Import((dir / "edge.zarnTHEME").c_str()), 0);
    EXPECT_EQ(target.GetRGBColor(0xF00000), 0xFF000000u);
    ASSERT_TRUE(WriteFileBytes(dir / "empty.zarnTHEME", {}));
    EXPECT_EQ(target.Import((dir / "empty.zarnTHEME").c_str()), 0);

    // The largest file: 131071 new tokens, applied and dropped again in
    // linear time (one search or removal per entry would take minutes).
    std::vector<unsigned char> many = Bytes({UIColorManager::kThemeMagic});
    // 131071 pairs and the magic take 1048572 bytes, four short of 1 MiB, so one more pair would
    // not fit. The tokens run from 0x010000 to 0x02FFFE and share just two high bytes, neither of
    // them used by a default.
    for (uint32_t i = 0; i < 131071; i++)
    {
        const auto pair = Bytes({0x010000 + i, 0xFF000000 | i});
        many.insert(many.end(), pair.begin(), pair.end());
    }
    ASSERT_LE(many.size(), static_cast<size_t>(UIColorManager::kMaxThemeFileSize));
    ASSERT_TRUE(WriteFileBytes(dir / "many.zarnTHEME", many));
    UIColorManager large = DefaultsOnly();
    ASSERT_EQ(large.Import((dir / "many.zarnTHEME").c_str()), 0);
    EXPECT_EQ(large.CountColors(), 67 + 131071);
    // 0x020000 is reached at i = 0x10000, which gives the value 0xFF010000.
    EXPECT_EQ(large.GetRGBColor(0x020000), 0xFF010000u); // first of high byte 0x02
    large.RemoveInvalidColors();
    EXPECT_EQ(large.CountColors(), 67);
    large.Import((dir / "many.zarnTHEME").c_str());
    // The sweep takes one entry per high byte, not every token in the range, so nearly all
    // imported entries remain.
    large.RemoveRGBColors(0, 0xFFFFFFFF);
    EXPECT_EQ(large.CountColors(), 131071 - 2); // 67 defaults and 0x01, 0x02 go
}

// Checks the file layout against a separate implementation in both directions. An error made alike
// in our own reader and writer would go unnoticed in a plain round trip.
TEST(UIColorThemesTest, PythonReadsOurFilesAndWritesBlocksWeImport)
{
    TempDir dir;
    const std::string ours = dir / "ours.zarnTHEME";
    UIColorManager source(nullptr, "Dark V5");
    source.Export(ours.c_str());
    const auto read = RunPython("Pelvar/Colors/data/theme_block.py", {"read", ours});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const auto lines = SplitLines(read.output);
    // Two header lines come before one line for each of the 158 pairs.
    ASSERT_EQ(lines.size(), 2u + 158u);
    EXPECT_EQ(lines[0], "form v4cs");
    EXPECT_EQ(lines[1], "pairs 158");
    std::map<std::string, std::string> values;
    // A line is six hex digits for the token, a space and eight for the value, so the value starts
    // at position 7.
    for (size_t i = 2; i < lines.size(); i++)
        values[lines[i].substr(0, 6)] = lines[i].substr(7);
    EXPECT_EQ(lines[2], "F00000 FF2F2F2F");
    EXPECT_EQ(values["FD0000"], "FF104372");
    EXPECT_EQ(values["B3FFFF"], "00000004");
    // Indexing a missing token yields an empty string, so the length check also proves that the
    // token was listed.
    EXPECT_EQ(values["970000"].size(), 8u);

    const struct
    {
        const char* what;
        std::vector<std::string> args;
        // A zero f1 stands for a reference, whose expected colour is worked out from f0 in the
        // loop.
        uint32_t f0, f1;
        int added;
    } cases[] = {
        {"block with a tail",
         {"--tail", "5", "F00000=FF0A0A0A", "F10000=00F00134", "620000=FF626262"},
         0xFF0A0A0A,
         0,
         1},
        {"older records",
         {"--old", "F10000=FF0B0B0B", "F00000=FF0C0C0C"},
         0xFF0C0C0C,
         0xFF0B0B0B,
         0},
        {"older with a tail",
         {"--old", "--tail", "11", "F00000=FF0D0D0D"},
         0xFF0D0D0D,
         0xFF089EFD,
         0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "python.zarnTHEME";
        std::vector<std::string> args = {"write", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto written = RunPython("Pelvar/Colors/data/theme_block.py", args);
        // The path is the same for each case, so a failed script must end the test before a file
        // from an earlier case is imported.
        ASSERT_EQ(written.exitCode, 0) << written.output;
        UIColorManager manager = DefaultsOnly();
        ASSERT_EQ(manager.Import(path.c_str()), 0);
        EXPECT_EQ(manager.GetRGBColor(0xF00000), c.f0);
        // The first case stores 0xF00134 for 0xF10000, the window colour lightened by 0x34. From
        // 0xFF0A0A0A each channel becomes (10 * 204 + 255 * 52) >> 8 = 59, giving 0xFF3B3B3B.
        const uint32_t f1 = c.f1 != 0 ? c.f1 : UIColorManager::MapColorRGB(c.f0, 0x134);
        EXPECT_EQ(manager.GetRGBColor(0xF10000), f1);
        EXPECT_EQ(manager.CountColors(), 67 + c.added);
    }
}
