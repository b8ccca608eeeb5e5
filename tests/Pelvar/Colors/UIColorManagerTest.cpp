// The colour table: the default tokens, resolution with variations and
// reference chains, registration and removal, the process-wide instance and
// look-ups racing theme changes.
#include "UIColorManager.h"

#include "PMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A table holding only the default tokens: an empty theme name matches no
// built-in theme.
UIColorManager DefaultsOnly()
{
    // With no settings message and no matching theme, nothing overrides the registered values, so
    // tests can compare against fixed numbers. The result is built straight in the caller's
    // object, so the manager is neither copied nor moved.
    return UIColorManager(nullptr, "");
}

// Gives the value as stored, before any reference is followed. GetRGBColor cannot serve here
// because it would return the resolved colour: for 0xF60000 the table holds 0xF00000, while a
// look-up gives 0xFF1F1F1F.
uint32_t RawValue(const UIColorManager& manager, uint32_t token)
{
    std::vector<unsigned char> block(static_cast<size_t>(manager.FlattenedSize()));
    manager.FlattenMem(block.data());
    // The block is a four-byte magic followed by eight-byte pairs of token and value. With 67
    // entries it is 540 bytes long, so the last pair starts at 532 and the bound still admits it.
    for (size_t offset = 4; offset + 8 <= block.size(); offset += 8)
    {
        uint32_t t = 0, v = 0;
        // The byte buffer is copied into integers rather than cast, which keeps clear of alignment
        // and aliasing rules.
        std::memcpy(&t, &block[offset], 4);
        std::memcpy(&v, &block[offset + 4], 4);
        if (t == token)
            return v;
    }
    // Zero is also a legitimate stored value, as for 0x84FFFF, so the recorded failure is what
    // tells a missing token from a real zero.
    ADD_FAILURE() << "token " << std::hex << token << " missing";
    return 0;
}

// Lighten and darken written from their per-channel formulas.
uint32_t Lighten(uint32_t c, uint32_t n)
{
    uint32_t out = c & 0xFF000000u;
    // Each channel is a weighted mean of itself and 255, rounded down. For 0x1F and n = 0x34 this
    // is (31 * 204 + 255 * 52) >> 8 = 76, or 0x4C. Even n = 255 leaves a small share of the old
    // channel, so black becomes 254 and not 255.
    for (int s = 0; s <= 16; s += 8)
        out |= ((((c >> s) & 0xFF) * (256 - n) + 255 * n) >> 8) << s;
    return out;
}

// Scales each channel towards zero and keeps alpha. For 0x1F and n = 0x4E the result is (31 * 178)
// >> 8 = 21, or 0x15; n = 0 returns the colour unchanged.
uint32_t Darken(uint32_t c, uint32_t n)
{
    uint32_t out = c & 0xFF000000u;
    for (int s = 0; s <= 16; s += 8)
        out |= ((((c >> s) & 0xFF) * (256 - n)) >> 8) << s;
    return out;
}

// An HSV edit of colour c through the byte HSV conversions, alpha kept.
template <class Edit> uint32_t WithHSV(uint32_t c, Edit edit)
{
    uint8_t h, s, v, r, g, b;
    RGBtoHSV(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), &h, &s, &v);
    // The edit takes hue and saturation by reference and changes them in place. Value is not
    // handed over, so no case can alter it by accident.
    edit(h, s);
    // Going back through the byte conversion puts its rounding into the expected value too. An
    // edit that changes nothing may therefore still differ slightly from c.
    HSVtoRGB(h, s, v, &r, &g, &b);
    return (c & 0xFF000000u) | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

} // namespace

// Compares the table entry by entry with a fixed list, where the position in the list is the index
// passed to ColorAt. A default that is inserted, moved or renamed has to be changed here at the
// same position.
TEST(UIColorManagerTest, RegistersTheSixtySevenDefaultTokensInOrder)
{
    struct Row
    {
        uint32_t token;
        const char* name;
        // The raw stored value. A colour has a nonzero top byte; otherwise it is a reference or,
        // for tokens ending in FFFF, a number. 0xF0024E refers to 0xF00000 with variation 0x24E,
        // which darkens by 0x4E.
        uint32_t value;
    };
    const Row rows[] = {
        {0xF00000, "Window background", 0xFF1F1F1F},
        {0xF10000, "Global selection active", 0xFF089EFD},
        {0xF20000, "Global selection inactive", 0xFF999999},
        {0xF30000, "Normal text", 0xFFFFFFFF},
        {0xF40000, "Text on active selection", 0xFFFFFFFF},
        {0xF50000, "Text on inactive selection", 0xFFAAAAAA},
        {0xF60000, "List background", 0xF00000},
        {0xF70000, "List selection active", 0xF10000},
        {0xF80000, "List selection inactive", 0xF20000},
        {0xF90000, "List text normal", 0xF30000},
        {0xFA0000, "List text on active selection", 0xF40000},
        {0xFB0000, "List text on inactive selection", 0xF50000},
        {0xFC0000, "List collapse triangle", 0xF10000},
        {0xFD0000, "Pop-up help background ", 0xFF076AFF},
        {0xFE0000, "Pop-up help text", 0xFFFFFFFF},
        {0xFF0000, "Label color", 0xFFCCCCCC},
        {0xE40000, "Slider background", 0xF00000},
        {0xE50000, "Slider selected range", 0xFF0085E3},
        {0xE60000, "Slider text normal", 0xF30000},
        {0xE70000, "Slider min/max text", 0xFFA0A0A0},
        {0x87FFFF, "Slider corner rounding", 5},
        {0x880000, "Slider edge color", 0x20FFFFFF},
        {0xE00000, "Tab unselected", 0xF0024E},
        {0xE10000, "Tab selected", 0xFF089EFD},
        {0xE20000, "Tab unselected text", 0xFFE6E6E6},
        {0xE30000, "Tab selected text", 0xFF000000},
        {0xEEFFFF, "Tab unselected shading", 1},
        {0xEFFFFF, "Tab selected shading", 2},
        {0xE80000, "Text field normal", 0xF00000},
        {0xE90000, "Text field selected", 0xFFFFFFFF},
        {0xEA0000, "Text field text normal", 0xF30000},
        {0xEB0000, "Text field text selected", 0xFF000000},
        {0xEC0000, "Text field border normal", 0xF00134},
        {0xED0000, "Text field border selected", 0xF10000},
        {0xB00000, "Button background", 0xF00000},
        {0xB10000, "Button hover", 0x20FFFFFF},
        {0xB20000, "Button text", 0xFFECECEC},
        {0xB40000, "Button edge", 0xFF747474},
        {0xB5FFFF, "Button edge width", 1},
        {0xB3FFFF, "Button corner rounding", 4},
        {0xB6FFFF, "Button shading", 1},
        {0xA00000, "SVG button color (restart)", 0xFFFFFFFF},
        {0xA10000, "SVG button selected color (restart)", 0xF10000},
        {0xA30000, "SVG button hover color", 0xF00134},
        {0xAE0000, "Error message background", 0xFFED4B4B},
        {0xAF0000, "Info message background", 0xFF0070D3},
        {0xBB0000, "Menu item background", 0xF00000},
        {0xBC0000, "Menu item text", 0xB20000},
        {0xBD0000, "Menu item selected background", 0xF10000},
        {0xBE0000, "Menu item selected text", 0xBC0000},
        {0xBF0000, "Menu item disabled text", 0xB2024E},
        {0xC00000, "Selected button background", 0xF10000},
        {0xC20000, "Selected button text", 0xF40000},
        {0xC40000, "Selected button edge", 0xFF808080},
        {0xC5FFFF, "Selected button edge width", 1},
        {0xC3FFFF, "Selected button corner rounding", 4},
        {0xC6FFFF, "Selected button shading", 1},
        {0x800000, "Scrollbar background", 0xF0011A},
        {0x810000, "Scrollbar knob color", 0x80014E},
        {0x820000, "Scrollbar knob hover color", 0x810000},
        {0x830000, "Scrollbar knob drag color", 0x800182},
        {0x84FFFF, "Scrollbar width", 0},
        {0x85FFFF, "Scrollbar bevel strength", 2},
        {0x860000, "Scrollbar arrow color", 0x800268},
        {0x3B0000, "Modal pop-up edge color", 0xFF089EFD},
        {0x3CFFFF, "Modal pop-up edge width", 2},
        {0x3DFFFF, "Modal pop-up corner rounding", 8},
    };
    UIColorManager manager = DefaultsOnly();
    // A wrong count ends the test here, before the loop pairs table indexes with rows.
    ASSERT_EQ(manager.CountColors(), 67);
    for (int i = 0; i < 67; i++)
    {
        SCOPED_TRACE(rows[i].name);
        // Names are cut to 63 bytes, so 64 leaves room for the terminator.
        char name[64];
        uint32_t token = 0;
        manager.ColorAt(i, name, &token);
        EXPECT_EQ(token, rows[i].token);
        EXPECT_STREQ(name, rows[i].name);
        EXPECT_EQ(RawValue(manager, token), rows[i].value);
    }
    // Registering the defaults again changes neither count nor order.
    manager.RegisterDefaultWindowColors();
    EXPECT_EQ(manager.CountColors(), 67);
}

// Covers the ways a value can be read: a plain colour, an unknown token, a reference and a number.
// In a chain the innermost variation applies first: 0x810000 lightens 0x1F by 0x1A to 0x35 and
// then by 0x4E to 0x72. Since each step rounds down, the order and number of steps matter.
TEST(UIColorManagerTest, ResolvesPlainValuesTokensReferencesAndNumbers)
{
    UIColorManager manager = DefaultsOnly();
    const uint32_t bg = 0xFF1F1F1F;
    const struct
    {
        uint32_t value;
        uint32_t expected;
    } cases[] = {
        {0x00000000, 0x00000000},
        {0x000000FF, 0x000000FF},
        {0x01000000, 0x01000000},
        {0xFFF00000, 0xFFF00000}, // alpha set: plain, never a token
        {0x00000100, 0x00000100}, // no entry of high byte 0
        {0x00570000, 0x00570000}, // unregistered: resolves to itself
        {0x00570134, 0x00570134}, // ...variation and all
        {0x00F00000, bg},
        {0x00F60000, bg},                // same as 0xF00000
        {0x00EC0000, Lighten(bg, 0x34)}, // reference with its own variation
        {0x00E00000, Darken(bg, 0x4E)},
        {0x00810000, Lighten(Lighten(bg, 0x1A), 0x4E)}, // 0x81 -> 0x80 -> 0xF0
        {0x00820000, Lighten(Lighten(bg, 0x1A), 0x4E)}, // three steps
        {0x00810300, Lighten(Lighten(bg, 0x1A), 0x4E) & 0x00FFFFFF},
        {0x00BE0000, 0xFFECECEC}, // 0xBE -> 0xBC -> 0xB2
        {0x00BF0000, Darken(0xFFECECEC, 0x4E)},
        {0x00B3FFFF, 4}, // numeric entries ignore variations
        {0x00B30000, 4},
        {0x00B30134, 4},
        {0x0084FFFF, 0},
        {0x003DFFFF, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << std::hex << c.value);
        EXPECT_EQ(manager.GetRGBColor(c.value), c.expected);
        // Both accessors must agree for every input, so the packed form of GetColor is compared as
        // well.
        EXPECT_EQ(uint32_t(manager.GetColor(c.value)), c.expected);
    }
    // The documented lighten example, channel by channel.
    const uint32_t channel = (0x1F * (256 - 0x34) + 255 * 0x34) >> 8;
    // The background is grey, so one channel result, 0x4C, serves all three. Multiplying by
    // 0x010101 copies it into red, green and blue without carries.
    EXPECT_EQ(manager.GetRGBColor(0xEC0000), 0xFF000000u | channel * 0x010101u);
}

// A variation is the low 12 bits of a token: the top digit picks the operation and the low byte is
// its operand. 0x140 is operation 1 with 0x40, so red becomes (0x33 * 192 + 255 * 64) >> 8 = 0x66.
TEST(UIColorManagerTest, AppliesEveryVariationCode)
{
    UIColorManager manager = DefaultsOnly();
    // A dark translucent colour: W = 76*0x33 + 152*0x66 + 28*0x99 = 0x5C70,
    // L = 92.
    const uint32_t c = 0xC0336699;
    // Storing the colour under 0xF00000 lets each variation be tried through a real token look-up
    // as well as through the static function.
    manager.SetRGBColor(0xF00000, c);
    const struct
    {
        uint32_t variation;
        uint32_t expected;
    } cases[] = {
        {0x000, c},
        {0x140, 0xC0668CB2}, // lighten by 64
        {0x1FF, Lighten(c, 255)},
        {0x240, 0xC0264C72}, // darken by 64
        {0x37F, 0x7F336699}, // set alpha
        {0x300, 0x00336699},
        {0x450,
         WithHSV(c, [](uint8_t&, uint8_t& s) { s = uint8_t(s + 0x50 > 255 ? 255 : s + 0x50); })},
        {0x4FF, WithHSV(c, [](uint8_t&, uint8_t& s) { s = 255; })},
        {0x530, WithHSV(c, [](uint8_t&, uint8_t& s) { s = uint8_t(s > 0x30 ? s - 0x30 : 0); })},
        {0x5FF, WithHSV(c, [](uint8_t&, uint8_t& s) { s = 0; })},
        {0x620, WithHSV(c, [](uint8_t&, uint8_t& s) { s = 0x20; })},
        {0x710, WithHSV(c, [](uint8_t&, uint8_t& s) { s = s < 0x10 ? s : 0x10; })},
        {0x7FF, WithHSV(c, [](uint8_t&, uint8_t&) {})}, // the HSV round trip only
        {0x85C, 0xFFFFFFFF},                            // L 92 is not greater than 92
        {0x85B, 0xFF000000},
        {0x9A3, 0xFFAAAAAA}, // dark: the high nibble
        {0xA40, c},
        {0xB40, WithHSV(c, [](uint8_t& h, uint8_t&) { h = uint8_t(h + 0x40); })},
        {0xBFF, WithHSV(c, [](uint8_t& h, uint8_t&) { h = uint8_t(h + 0xFF); })},
        {0xC12, 0xFFFFFFFF},
        {0xD80, 0x80FFFFFF},
        {0xE12, c},
        {0xF12, c},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(::testing::Message() << std::hex << k.variation);
        EXPECT_EQ(manager.GetRGBColor(0xF00000 | k.variation), k.expected);
        // The static mapping has no table to consult, so comparing it with the look-up above shows
        // that both apply the same arithmetic.
        EXPECT_EQ(UIColorManager::MapColorRGB(c, k.variation), k.expected);
    }

    // The light side of the 0x8D00 threshold (not 0x8C00).
    const struct
    {
        // The luminance weights 76, 152 and 28 add up to 256, so a grey of level g has W = g *
        // 256. 0x8D8D8D thus lands exactly on the threshold and counts as light, while 0x8C8C8C is
        // the nearest dark grey.
        uint32_t colour;
        uint32_t variation;
        uint32_t expected;
    } light[] = {
        {0xFFF0F0F0, 0x9A3, 0xFF333333}, // light: the low nibble
        {0xFFF0F0F0, 0xC00, 0xFF000000}, {0xFFF0F0F0, 0xD40, 0x40000000},
        {0xFF8D8D8D, 0xC00, 0xFF000000}, // W = 0x8D00 exactly
        {0xFF8C8C8C, 0xC00, 0xFFFFFFFF}, // W = 0x8C00
        {0xFF8C8C8C, 0x912, 0xFF111111},
    };
    for (const auto& k : light)
    {
        SCOPED_TRACE(::testing::Message() << std::hex << k.colour << " " << k.variation);
        manager.SetRGBColor(0xF00000, k.colour);
        EXPECT_EQ(manager.GetRGBColor(0xF00000 | k.variation), k.expected);
    }
    // Back on the dark default, operation 3 with operand 0 clears alpha and keeps the channels,
    // and operation C picks white.
    manager.SetRGBColor(0xF00000, 0xFF1F1F1F);
    EXPECT_EQ(manager.GetRGBColor(0xF00300), 0x001F1F1Fu);
    EXPECT_EQ(manager.GetRGBColor(0xF00C00), 0xFFFFFFFFu);
}

// A chain that cannot be finished gives back the token that was asked for, with its own variation
// still in the low bits, rather than some colour from halfway along.
TEST(UIColorManagerTest, ReferenceCyclesAndOverlongChainsResolveToThemselves)
{
    UIColorManager manager = DefaultsOnly();
    // The two entries point at each other, and the second adds a variation on the way back. The
    // cycle must be noticed even though the stored reference is not the bare token.
    manager.RegisterRGBColor(0x500000, 0x510000, "a");
    manager.RegisterRGBColor(0x510000, 0x500134, "b");
    EXPECT_EQ(manager.GetRGBColor(0x500000), 0x500000u);
    EXPECT_EQ(manager.GetRGBColor(0x510240), 0x510240u);

    // A chain of exactly the limit resolves; one more step does not.
    const int depth = UIColorManager::kMaxReferenceDepth;
    // Entry i points at entry i + 1 and the last one holds the colour, so resolving 0x100000
    // visits exactly depth entries.
    for (int i = 0; i < depth; i++)
    {
        // The tokens count up from 0x10 and must stay below the default at 0x3B. Registration
        // keeps the value of an existing entry, so a limit above 43 would run into the defaults
        // and break this chain.
        const uint32_t token = uint32_t(0x10 + i) << 16;
        const uint32_t next = uint32_t(0x10 + i + 1) << 16;
        manager.RegisterRGBColor(token, i + 1 < depth ? next : 0xFF123456, "step");
    }
    EXPECT_EQ(manager.GetRGBColor(0x100000), 0xFF123456u);
    manager.RegisterRGBColor(0x0F0000, 0x100000, "one more");
    EXPECT_EQ(manager.GetRGBColor(0x0F0000), 0x0F0000u);
    // Starting one entry further along is within the limit, so the extra link in front does no
    // harm to look-ups that begin after it.
    EXPECT_EQ(manager.GetRGBColor(0x110000), 0xFF123456u);
}

TEST(UIColorManagerTest, RegistrationRenamesKeepsValuesAndCutsLongNames)
{
    UIColorManager manager = DefaultsOnly();
    // For a token already in the table the name is replaced and the value argument is ignored.
    // This is how a theme applied earlier survives a later registration.
    manager.RegisterRGBColor(0xF00000, 0xFF000000, "Renamed");
    EXPECT_EQ(manager.CountColors(), 67);
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0xFF1F1F1Fu);
    char name[64];
    manager.ColorAt(0, name, nullptr);
    EXPECT_STREQ(name, "Renamed");

    // 62 ASCII bytes and a two-byte character: the character does not fit.
    const std::string accented = std::string(62, 'a') + "\xC3\xA9" + "tail";
    const std::string ascii(80, 'b');
    // The accented character would need bytes 63 and 64, but only 63 fit. It is dropped whole,
    // leaving 62 bytes, since half of it would be invalid UTF-8.
    manager.RegisterRGBColor(0x570000, 0xFF010203, accented.c_str());
    manager.RegisterRGBColor(0x580000, 0xFF040506, ascii.c_str());
    // A null name is accepted and stored as an empty one.
    manager.RegisterRGBColor(0x590000, 0xFF070809, nullptr);
    manager.ColorAt(67, name, nullptr);
    EXPECT_EQ(std::string(name), std::string(62, 'a'));
    manager.ColorAt(68, name, nullptr);
    EXPECT_EQ(std::string(name), std::string(63, 'b'));
    manager.ColorAt(69, name, nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(manager.GetRGBColor(0x570000), 0xFF010203u);

    uint32_t token = 123;
    // One index below the range, one equal to the count of 70 entries and one far above it.
    for (int index : {-1, 70, 1000000})
    {
        // The old contents and the nonzero token show that ColorAt clears both outputs for a bad
        // index instead of leaving them untouched.
        std::strcpy(name, "stale");
        manager.ColorAt(index, name, &token);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(token, 0u);
    }
}

TEST(UIColorManagerTest, RemovesByHighByteAndDropsInvalidEntries)
{
    UIColorManager manager = DefaultsOnly();
    // The first two tokens share the high byte 0x0A. Look-ups and removals work by high byte, so
    // the first one registered hides the second.
    manager.RegisterRGBColor(0x0A0000, 0xFF0A0A0A, "a");
    manager.RegisterRGBColor(0x0AFFFF, 3, "a number");
    manager.RegisterRGBColor(0x0B0000, 0xFF0B0B0B, "b");
    manager.RegisterRGBColor(0x0C0000, 0xFF0C0C0C, "c");

    manager.RemoveRGBColors(0x0C0000, 0x0A0000); // first above last: nothing
    EXPECT_EQ(manager.CountColors(), 71);
    manager.RemoveRGBColors(0x0A0000, 0x0C0000); // one entry per high byte
    EXPECT_EQ(manager.CountColors(), 68);
    uint32_t token = 0;
    // ColorAt also accepts a null name buffer when just the token is wanted.
    manager.ColorAt(67, nullptr, &token);
    EXPECT_EQ(token, 0x0AFFFFu);
    // The index now finds the surviving entry of high byte 0x0A.
    EXPECT_EQ(manager.GetRGBColor(0x0A0000), 3u);
    EXPECT_EQ(manager.GetRGBColor(0x0B0000), 0x0B0000u);

    manager.RegisterRGBColor(0x570000, 0xFF575757, "x");
    manager.RemoveRGBColor(0x570000);
    EXPECT_EQ(manager.GetRGBColor(0x570000), 0x570000u);
    // Once removed, the entry is new again, so this registration does supply the value.
    manager.RegisterRGBColor(0x570000, 0xFF575757, "x");
    EXPECT_EQ(manager.GetRGBColor(0x570000), 0xFF575757u);

    // Unnamed, out of range and low tokens go, consecutive ones included;
    // the named entries keep their order.
    const uint32_t block[] = {UIColorManager::kThemeMagic, 0x600000, 1, 0x610000, 2,
                              0x01000000 | 0x620000,       3};
    // Entries that come from a block have no name. This adds three: 0x600000, 0x610000 and one
    // above 0xFFFFFF, taking the count from 69 to 72.
    manager.UnflattenMem(block, sizeof(block), false);
    // Low tokens no longer come from blocks; registered, they are named.
    manager.RegisterRGBColor(0x000100, 0xFF000000, "low");
    manager.RegisterRGBColor(0x000000, 5, "zero");
    EXPECT_EQ(manager.CountColors(), 74);
    EXPECT_EQ(manager.GetRGBColor(0x000100), 0xFF000000u);
    // Five entries go: the three unnamed ones and the two whose high byte is zero, which a name
    // does not save. 74 becomes 69.
    manager.RemoveInvalidColors();
    EXPECT_EQ(manager.CountColors(), 69);
    manager.ColorAt(68, nullptr, &token);
    EXPECT_EQ(token, 0x570000u);
    EXPECT_EQ(manager.GetRGBColor(0x600000), 0x600000u);

    // A full sweep ends (no wrap past 0xFFFFFFFF) and empties the table.
    manager.RemoveRGBColors(0, 0xFFFFFFFF);
    EXPECT_EQ(manager.CountColors(), 0);
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0xF00000u);
}

// Separates operations that need the exact token from look-ups by high byte, and shows that
// setting a colour, unlike registering one, never adds an entry.
TEST(UIColorManagerTest, ExactTokenLookups)
{
    UIColorManager manager = DefaultsOnly();
    // This reports a single stored step, including its variation, and does not follow the chain.
    // Zero means that the token is not a reference.
    EXPECT_EQ(manager.IsTokenAnIndirectionOf(0xF60000), 0xF00000u);
    EXPECT_EQ(manager.IsTokenAnIndirectionOf(0xEC0ABC), 0xF00134u); // low 12 bits ignored
    EXPECT_EQ(manager.IsTokenAnIndirectionOf(0xF00000), 0u);        // a plain colour
    EXPECT_EQ(manager.IsTokenAnIndirectionOf(0xB3FFFF), 0u);        // numbers: never
    EXPECT_EQ(manager.IsTokenAnIndirectionOf(0x570000), 0u);
    manager.SetRGBColor(0xF00000, 0xFF000012);
    manager.SetRGBColor(0x570000, 0xFF00FF00); // no entry: nothing
    EXPECT_EQ(manager.CountColors(), 67);
    // 0xF60000 refers to 0xF00000, so it shows the new colour without being set itself.
    EXPECT_EQ(manager.GetRGBColor(0xF60000), 0xFF000012u);

    // The packed order is alpha, hue, saturation, value: 0x80, 0x00, 0xFF, 0xFF.
    manager.SetHSVColor(0xF00000, 0x8000FFFF); // red at alpha 0x80
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0x80FF0000u);
    manager.SetHSVColor(0xF60000, 0xFF0000FF); // a reference becomes a plain white
    EXPECT_EQ(manager.GetRGBColor(0xF60000), 0xFFFFFFFFu);
    const ui_hcl_color hcl(ui_color(0xFF336699));
    manager.SetHCLColor(0xF10000, hcl);
    // The expected colour goes through the same HCL conversion, so rounding in the round trip
    // cannot fail the test.
    EXPECT_EQ(manager.GetRGBColor(0xF10000), uint32_t(ui_hcl_color::HCLToRGB(hcl)));
    manager.SetRGBColor(0xF00000 | 0x100, 0xFF010101); // not the exact token
    EXPECT_EQ(manager.GetRGBColor(0xF00000), 0x80FF0000u);
}

// Uses the global manager and its count, so the Acquire and Release calls must balance by the end.
// A leftover reference would break the two starting assertions when the test is repeated in one
// process.
TEST(UIColorManagerTest, ProcessWideInstanceIsCountedAndInstallsTheResolver)
{
    ASSERT_EQ(ui_color_manager.load(), nullptr);
    ASSERT_EQ(colormanager_reference_count.load(), 0);
    // Without a manager the hook is absent: the token reads as a dark colour.
    EXPECT_EQ(GetAutoColorForBackground(0xF30000), 0xFFFFFFFFu);

    PMessage settings;
    UIColorManager::Acquire(&settings, "Dark V5");
    UIColorManager* first = ui_color_manager.load();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRGBColor(0xF00000), 0xFF2F2F2Fu);
    // The second Acquire adds a reference and leaves the table as it is. Had "Desert" been
    // applied, normal text would be black and the automatic colour checked below would be white.
    UIColorManager::Acquire(nullptr, "Desert");
    EXPECT_EQ(ui_color_manager.load(), first);
    EXPECT_EQ(colormanager_reference_count.load(), 2);
    EXPECT_EQ(UIColorManager::Default(), first);
    // "Normal text" is white, so the hook makes the automatic colour black.
    EXPECT_EQ(GetAutoColorForBackground(0xF30000), 0xFF000000u);

    first->SetRGBColor(0xF00000, 0xFF445566);
    UIColorManager::Release(&settings); // saves, keeps the manager
    EXPECT_EQ(ui_color_manager.load(), first);
    EXPECT_NE(settings.FindMessage("theme"), nullptr);
    // The last reference clears the global pointer and removes the hook, so first must not be used
    // after this line.
    UIColorManager::Release(nullptr);
    EXPECT_EQ(ui_color_manager.load(), nullptr);
    EXPECT_EQ(colormanager_reference_count.load(), 0);
    EXPECT_EQ(GetAutoColorForBackground(0xF30000), 0xFFFFFFFFu);
    UIColorManager::Release(nullptr); // unmatched: the count stays at 0
    EXPECT_EQ(colormanager_reference_count.load(), 0);

    // The next start reads the saved colour back.
    UIColorManager::Acquire(&settings, "Dark V5");
    // The theme alone would give 0xFF2F2F2F here, so the saved settings are applied on top of it.
    EXPECT_EQ(ui_color_manager.load()->GetRGBColor(0xF00000), 0xFF445566u);
    UIColorManager::Release(nullptr);

    // Default makes an uncounted "Dark" manager; a later Acquire keeps it.
    UIColorManager* made = UIColorManager::Default();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(colormanager_reference_count.load(), 0);
    EXPECT_EQ(made->GetRGBColor(0xF00000), 0xFF3A3A3Au);
    // The count is still zero, so this Acquire applies its theme to the manager that Default made.
    // The object stays the same, and pointers obtained earlier remain valid.
    UIColorManager::Acquire(nullptr, "Dark V5");
    EXPECT_EQ(ui_color_manager.load(), made);
    EXPECT_EQ(made->GetRGBColor(0xF00000), 0xFF2F2F2Fu);
    // Default added no reference, so one Release is enough to bring the manager down.
    UIColorManager::Release(nullptr);
    EXPECT_EQ(ui_color_manager.load(), nullptr);
}

// Two threads resolve one token without pause while this thread switches themes. The readers count
// wrong colours in an atomic, and the assertions run after they have been joined.
TEST(UIColorManagerTest, LookupsNeverSeeAHalfAppliedTheme)
{
    // Two themes whose chains cross: mixing any step of one with a step of
    // the other gives a colour neither theme resolves to.
    const uint32_t themeA[] = {UIColorManager::kThemeMagic,
                               0x800000,
                               0xF00000,
                               0xF00000,
                               0xFF111111,
                               0xF10000,
                               0xFF444444};
    const uint32_t themeB[] = {UIColorManager::kThemeMagic,
                               0x800000,
                               0xF10000,
                               0xF10000,
                               0xFF222222,
                               0xF00000,
                               0xFF333333};
    UIColorManager manager = DefaultsOnly();
    // A complete theme has to be in place before the readers start. The default for 0x800000
    // resolves to neither expected colour and would be counted as bad.
    manager.UnflattenMem(themeA, sizeof(themeA), false);

    std::atomic<bool> stop{false};
    std::atomic<long> bad{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; r++)
    {
        readers.emplace_back(
            [&]
            {
                // The flag carries no other data, so relaxed order is enough; the joins below do
                // the real synchronisation.
                while (!stop.load(std::memory_order_relaxed))
                {
                    const uint32_t c = manager.GetRGBColor(0x800000);
                    if (c != 0xFF111111 && c != 0xFF222222)
                        bad.fetch_add(1);
                    reads.fetch_add(1, std::memory_order_relaxed);
                }
            });
    }
    for (int i = 0; i < 3000; i++)
    {
        // Even rounds apply theme B and odd ones theme A. Both blocks are seven words long, so one
        // size fits either.
        manager.UnflattenMem(i % 2 ? themeA : themeB, sizeof(themeA), false);
        // Structural churn: entries are deleted and made again.
        manager.RemoveRGBColor(0x570000);
        // The token is outside both chains, so this changes the shape of the table under the
        // readers without changing the colours they expect.
        manager.RegisterRGBColor(0x570000, 0xFF575757, "again");
    }
    // The readers loop until they see this, so it must come before the joins.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    // Without a single read the zero above would prove nothing.
    EXPECT_GT(reads.load(), 0);
}
