// Styled markup: every code with its letter-case rules, nesting counters and
// the colour, size and family stacks, colour tokens, icons, registered
// bitmaps and inline objects (unregistered addresses stay text), line
// breaks, wrapping, tab stops across lines, line heights, shared fonts,
// styled shortening, chord names, bad input, the layout against an
// independent Python reference and a specimen sheet for people to look at.
#include "BasicChord.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PInlineObject.h"
#include "PLiveObjects.h"
#include "PPNGWriter.h"
#include "PText2.h"
#include "TestSupport.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using cantivo_test::FontPtr;

// Packs four characters into one number with the first in the highest byte, so Code("info") is
// 0x696E666F. The array type takes exactly four characters and the closing zero, so a literal of
// another length does not compile. The casts to unsigned char keep bytes of 0x80 and above from
// spreading their sign over the higher bytes.
constexpr uint32_t Code(const char (&c)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(c[3]));
}

// A small real inline object: a frame that the text moves.
class Box : public PInlineObject
{
public:
    Box(float width, float height) : frame(0, 0, width, height) {}
    PRect InlineFrame() const override { return frame; }
    // Records the new position in the frame and counts the call, so a test can tell one move from
    // none or several.
    void InlineMoveTo(PPoint topLeft) override
    {
        frame.OffsetTo(topLeft);
        ++moves;
    }
    PRect frame;
    int moves = 0;
};

// Keeps an object registered for the scope.
class Registered
{
public:
    // Takes no ownership: the object must outlive this guard. The constructor is chosen by pointer
    // type, because bitmaps and inline objects go through different registration functions.
    explicit Registered(PBufferWindow* bitmap) : m_address(bitmap)
    {
        p_register_live_bitmap(bitmap);
    }
    // The stored and registered address is that of the PInlineObject base, since a derived pointer
    // converts on the way in. Markup that names the object must therefore print the address after
    // the same conversion.
    explicit Registered(PInlineObject* object) : m_address(object)
    {
        p_register_live_inline_object(object);
    }
    // Both kinds share one unregister call, which needs just the address. A failed assertion that
    // returns early from a test still runs this, so no stack object stays registered after it is
    // gone.
    ~Registered() { p_unregister_live_object(m_address); }

private:
    const void* m_address;
};

// Upper-case hexadecimal digits without a prefix; the callers add 0x or 0X where they want one. A
// 64-bit address needs 16 digits and the closing zero, well within the buffer.
std::string Hex(const void* address)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%" PRIXPTR, reinterpret_cast<uintptr_t>(address));
    return buffer;
}

// Icons for the tests: a square of the asked colour, remembered per call.
struct IconLog
{
    uint32_t code = 0;
    uint32_t colour = 0;
    int height = 0;
    int width = 0;
    int calls = 0;
};
// Holds the last request, while calls runs on from test to test within one process. A test that
// wants to know whether the provider was asked must compare calls before and after.
IconLog g_iconLog;
// Owns the bitmaps that SquareIcon hands out as raw pointers. The elements are unique_ptr, so
// growth of the vector moves the owners and leaves the bitmaps where they are.
std::vector<std::unique_ptr<PBufferWindow>> g_icons;

PBufferWindow* SquareIcon(unsigned code, unsigned colour, int height, int width)
{
    // The log is written before the refusal below, so a request for "none" is recorded too. The
    // new record is built from the old call count before it replaces it.
    g_iconLog = IconLog{code, colour, height, width, g_iconLog.calls + 1};
    if (code == Code("none") || height <= 0)
        return nullptr;
    // The asked width is logged but does not shape the bitmap, which is as wide as it is high.
    const int side = height;
    auto icon = std::make_unique<PBufferWindow>(PRect(0, 0, side, side), 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            icon->SetPixel(x, y, colour);
    g_icons.push_back(std::move(icon));
    return g_icons.back().get();
}

// An opaque blend moves each channel by (source - destination) x 255 / 256,
// so a copied pixel may stay one step short of its source.
bool NearColour(uint32_t pixel, uint32_t rgb)
{
    // Compares the three colour channels with a tolerance of one; the top byte of rgb is ignored,
    // so callers may leave it zero.
    for (int shift : {0, 8, 16})
    {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > 1)
            return false;
    }
    // Alpha follows the same blend: 255 over an empty pixel gives 255 x 255 / 256, cut to 254,
    // hence 0xFE rather than 0xFF.
    return (pixel >> 24) >= 0xFE;
}

// Stands in for a theme: one value is swapped for an opaque colour and all others come back
// unchanged, which lets a test tell a resolved token from an ordinary colour.
uint32_t TestTokens(uint32_t colour)
{
    return colour == 0x00A10000u ? 0xFF102030u : colour;
}

// Gives each test the engine, a 12-size Roboto and that font's metrics, from which the tests
// compute expected positions instead of writing down pixel numbers. Texts made in a test body are
// destroyed before TearDown runs, so their styled fonts are gone before the engine is released.
class MarkupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Paired with PFontEngine::Release in TearDown, which googletest runs even when an
        // assertion here fails.
        engine = cantivo_test::AcquireTextEngine();
        ASSERT_TRUE(engine->IsUsable());
        font.reset(engine->GetFont("Roboto", 0, 12, 0));
        ASSERT_NE(font, nullptr);
        font->GetHeight(&ascent, &descent, &gap);
        // GetHeight reports the descent as a negative number. It is negated here so that ascent +
        // descent is the height of the font box; metrics read directly from another font still
        // have the negative sign.
        descent = -descent;
    }
    void TearDown() override
    {
        // The font goes first, while the engine it came from is still held.
        font.reset();
        // The icon provider and the colour resolver are set through free functions and outlive a
        // test, so they are cleared here. Otherwise a test would draw with what an earlier one
        // installed.
        SetIconImageProvider(nullptr);
        SetColorTokenResolver(nullptr);
        PFontEngine::Release();
    }

    int Measure(const std::string& text, PFont* f)
    {
        return cantivo_test::MeasureWidth(engine, text, f);
    }
    // The text of each run, in order (specials as "<kind>").
    static std::vector<std::string> RunTexts(PText2& text)
    {
        // The runs exist after parsing, so this must come before CountRuns and RunAt. Many tests
        // rely on this side effect and call RunAt right after RunTexts.
        text.ParseText();
        std::vector<std::string> out;
        for (int i = 0; i < text.CountRuns(); ++i)
        {
            const parse_info_styled* run = text.RunAt(i);
            // A text run has no characters of its own: it is an offset and a length into the
            // text's buffer. Other runs show their kind number, which the tests spell out: <1>
            // sets a tab stop, <2> goes to one, <3> is an icon, <4> a bitmap and <5> an inline
            // object.
            if (run->kind == kRunText)
                out.emplace_back(text.Text() + run->textOffset, run->length);
            else
                out.push_back("<" + std::to_string(run->kind) + ">");
        }
        return out;
    }

    PFontEngine* engine = nullptr;
    FontPtr font;
    int ascent = 0;
    int descent = 0;
    int gap = 0;
};

using Strings = std::vector<std::string>;

TEST_F(MarkupTest, StyleCodesMakeRunsWithStyledFonts)
{
    // Without a wrap width a run ends at a code, not at a space, so the space before "plain"
    // belongs to the second run.
    PText2 text("[b]bold[/b] plain", font.get());
    ASSERT_EQ(RunTexts(text), (Strings{"bold", " plain"}));
    const parse_info_styled* bold = text.RunAt(0);
    const parse_info_styled* plain = text.RunAt(1);
    EXPECT_EQ(bold->styleFlags, kRunBold);
    ASSERT_NE(bold->font, nullptr);
    EXPECT_EQ(bold->font->Style() & kPFontBold, kPFontBold);
    EXPECT_EQ(bold->font->Family(), "Roboto");
    EXPECT_FLOAT_EQ(bold->font->Size(), 12);
    EXPECT_EQ(plain->styleFlags, 0);
    // An unstyled run uses the very font the text was given, not an equal one from the engine, so
    // the pointers are compared.
    EXPECT_EQ(plain->font, font.get());
    EXPECT_EQ(plain->x, bold->width);
    EXPECT_EQ(bold->width, Measure("bold", bold->font));

    // The flag is the run's own bit and the style is the value the font must report; the two
    // numberings differ. The style is compared as a whole, so an extra bit would fail as well.
    const struct
    {
        const char* letter;
        uint8_t flag;
        int style;
    } letters[] = {{"b", kRunBold, 0x1},     {"i", kRunItalic, 0x2},  {"u", kRunUnderline, 0x4},
                   {"m", kRunMedium, 0x100}, {"l", kRunLight, 0x200}, {"n", kRunCondensed, 0x20},
                   {"k", kRunBlack, 0x80},   {"t", kRunThin, 0x400}};
    for (const auto& l : letters)
    {
        for (bool upper : {false, true})
        {
            std::string open = l.letter;
            if (upper)
                open[0] = static_cast<char>(std::toupper(open[0]));
            // The closing code has the same letter case as the opening one: [B]x[/B] is tried, and
            // [B]x[/b] is not.
            const std::string closeLetter = upper ? open : std::string(l.letter);
            SCOPED_TRACE(open);
            PText2 styled(("a[" + open + "]x[/" + closeLetter + "]z").c_str(), font.get());
            ASSERT_EQ(RunTexts(styled), (Strings{"a", "x", "z"}));
            EXPECT_EQ(styled.RunAt(1)->styleFlags, l.flag);
            EXPECT_EQ(styled.RunAt(1)->font->Style(), l.style);
            EXPECT_EQ(styled.RunAt(2)->styleFlags, 0);
        }
    }
}

TEST_F(MarkupTest, NestingCountersKeepTheStyleUntilTheOuterEnd)
{
    // The count of open codes is 2 at x, 1 at y and 0 at z. Plain counting would then reach -2 at
    // w and -1 at v, leaving v unstyled, so an opening code has to start from zero at the least.
    PText2 text("[b][b]x[/b]y[/b]z[/b][/b]w[b]v", font.get());
    ASSERT_EQ(RunTexts(text), (Strings{"x", "y", "z", "w", "v"}));
    EXPECT_EQ(text.RunAt(0)->styleFlags, kRunBold);
    EXPECT_EQ(text.RunAt(1)->styleFlags, kRunBold);
    EXPECT_EQ(text.RunAt(2)->styleFlags, 0);
    EXPECT_EQ(text.RunAt(3)->styleFlags, 0);
    // Two stray closings pushed the counter below zero; one opening still
    // sets the style.
    EXPECT_EQ(text.RunAt(4)->styleFlags, kRunBold);

    // Bold and italic are counted apart: closing bold inside the italic pair leaves italic on.
    PText2 mixed("[b][i]bi[/b]i[/i]", font.get());
    ASSERT_EQ(RunTexts(mixed), (Strings{"bi", "i"}));
    EXPECT_EQ(mixed.RunAt(0)->styleFlags, kRunBold | kRunItalic);
    EXPECT_EQ(mixed.RunAt(1)->styleFlags, kRunItalic);
}

TEST_F(MarkupTest, WhatIsNotACodeStaysText)
{
    // An unrecognised bracket stays as written and does not split the run around it. Near misses
    // matter most: [t] is the thin style but [t12] is nothing, and [/F] does not close [f:Roboto].
    // In "[[b]x" the first bracket is text and the scan still finds the code that starts at the
    // second.
    const struct
    {
        const char* text;
        Strings runs;
    } cases[] = {
        {"[x] and [c]", {"[x] and [c]"}},
        {"a[/F]b", {"a[/F]b"}},
        {"[f:Roboto]a[/F]b", {"a[/F]b"}},
        {"[UI1234]x", {"[UI1234]x"}},
        {"[ui1234]x", {"[ui1234]x"}},
        {"['inf']x", {"['inf']x"}},
        {"['info'x]y", {"['info'x]y"}},
        {"[t]thin", {"thin"}},
        {"[t12]x", {"[t12]x"}},
        {"[d1x]x", {"[d1x]x"}},
        {"[/q]x", {"[/q]x"}},
        {"[]x", {"[]x"}},
        {"[[b]x", {"[", "x"}},
        {"[b", {"[b"}},
        {"a]b[", {"a]b["}},
        {"[0x]x", {"[0x]x"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        PText2 text(c.text, font.get());
        EXPECT_EQ(RunTexts(text), c.runs);
    }
}

TEST_F(MarkupTest, ColoursTheirStackAndTokens)
{
    SetColorTokenResolver(TestTokens);
    // Six characters or fewer give an opaque colour and eight bring their own alpha, whatever the
    // value: 00123456 stays fully transparent instead of gaining FF. Reading stops at the first
    // bad digit, so 12G456 yields 0x12, and digits after the eighth are dropped. A run colour of 0
    // means none of its own, which is also the result of a closing code on an empty stack.
    const struct
    {
        const char* text;
        std::vector<uint32_t> colours;
    } cases[] = {
        {"[c:FF0000]red[/c]", {0xFFFF0000u}},
        {"[C:00ff7f]x", {0xFF00FF7Fu}},
        {"[c:80FF0000]x", {0x80FF0000u}},
        {"[c:00A10000]x[/c]", {0xFF102030u}},
        {"[c:00123456]x", {0x00123456u}},
        {"[c:12G456]x", {0xFF000012u}},
        {"[c:]x", {0xFF000000u}},
        {"[c:FF00FF00AB]x", {0xFF00FF00u}},
        {"[c:FF0000]a[c:00FF00]b[/c]c[/c]d[/c]e", {0xFFFF0000u, 0xFF00FF00u, 0xFFFF0000u, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        PText2 text(c.text, font.get());
        text.ParseText();
        // Has to be fatal, because the loop indexes the expected colours by run number.
        ASSERT_EQ(text.CountRuns(), static_cast<int>(c.colours.size()));
        for (int i = 0; i < text.CountRuns(); ++i)
            EXPECT_EQ(text.RunAt(i)->color, c.colours[i]) << i;
    }

    // Drawn in the run's colour; a run without one in the text's colour.
    PText2 text("[c:FF0000]MMM[/c]MMM", font.get(), 0xFF0000FFu);
    PBufferWindow bitmap(PRect(0, 0, 80, 20), 4);
    text.Render(&bitmap, PPoint(0, 0));
    // The text is drawn at 0,0, so the x of the second run is also its column in the bitmap and
    // parts the red half from the blue one.
    const int split = text.RunAt(1)->x;
    int red = 0;
    int blue = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x)
        {
            const uint32_t p = bitmap.GetPixel(x, y);
            if ((p >> 24) == 0)
                continue;
            // Partly covered pixels are lighter, never of another hue.
            const uint32_t r = (p >> 16) & 0xFF;
            const uint32_t g = (p >> 8) & 0xFF;
            const uint32_t b = p & 0xFF;
            EXPECT_EQ(g, 0u) << x << "," << y;
            EXPECT_EQ(x < split ? b : r, 0u) << x << "," << y;
            (x < split ? red : blue)++;
        }
    // Empty pixels are skipped above, so a drawing with nothing in it would pass the hue checks;
    // these counts rule that out.
    EXPECT_GT(red, 10);
    EXPECT_GT(blue, 10);
}

TEST_F(MarkupTest, SizesAreRelativeOrAbsoluteAndClamped)
{
    // A positive factor multiplies the text's size, so 0.9 on 12 gives 10.8; a negative one is an
    // absolute size with its sign turned, so [=20] is stored as -20 and [*-20] means the same.
    // Absolute sizes are held to 1 to 1000 in the factor itself. Relative ones keep their factor,
    // even infinity, and the bounds apply to the resulting font size. Unreadable numbers count as
    // 0.
    const struct
    {
        const char* text;
        float factor;
        float size;
    } cases[] = {
        {"[*0.9]small[/*]", 0.9f, 10.8f},
        {"[=20]big[/=]", -20.0f, 20.0f},
        {"[*2]x", 2.0f, 24.0f},
        {"[* +1.5]x", 1.5f, 18.0f},
        {"[*-20]x", -20.0f, 20.0f},
        {"[=0]x", -1.0f, 1.0f},
        {"[=-5]x", -1.0f, 1.0f},
        {"[=5000]x", -1000.0f, 1000.0f},
        {"[=abc]x", -1.0f, 1.0f},
        {"[=]x", -1.0f, 1.0f},
        {"[*]x", 0.0f, 1.0f},
        {"[*nan]x", 0.0f, 1.0f},
        {"[*inf]x", std::numeric_limits<float>::infinity(), 1000.0f},
        {"[*1e30]x", 1e30f, 1000.0f},
        {"[*1e-30]x", 1e-30f, 1.0f},
        {"[*-1e9]x", -1000.0f, 1000.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        PText2 text(c.text, font.get());
        text.ParseText();
        ASSERT_EQ(text.CountRuns(), 1);
        EXPECT_FLOAT_EQ(text.RunAt(0)->sizeFactor, c.factor);
        ASSERT_NE(text.RunAt(0)->font, nullptr);
        EXPECT_NEAR(text.RunAt(0)->font->Size(), c.size, 1e-4);
    }
    // Either closing code pops the size stack; the bottom stays 1.
    PText2 text("[=20]a[*2]b[/=]c[/*]d[/*]e", font.get());
    ASSERT_EQ(RunTexts(text), (Strings{"a", "b", "c", "d", "e"}));
    const float factors[] = {-20, 2, -20, 1, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(text.RunAt(i)->sizeFactor, factors[i]) << i;
    // A factor back at 1 leads to the text's own font again, not to a new one of the same size.
    EXPECT_EQ(text.RunAt(3)->font, font.get());
}

TEST_F(MarkupTest, FamiliesAndLongNames)
{
    PText2 text("[f:Rud Ezuve]display[/f]plain[/f]x", font.get());
    ASSERT_EQ(RunTexts(text), (Strings{"display", "plain", "x"}));
    EXPECT_STREQ(text.RunAt(0)->family, "Rud Ezuve");
    EXPECT_EQ(text.RunAt(0)->font->Family(), "Rud Ezuve");
    // An empty family name means the family of the text's font. The second [/f] has nothing to
    // close and changes nothing but the run boundary.
    EXPECT_STREQ(text.RunAt(1)->family, "");
    EXPECT_EQ(text.RunAt(1)->font, font.get());

    // 29 ASCII bytes, then a two-byte and a three-byte character: the cut
    // falls before the character that would cross byte 31.
    const std::string name = std::string(29, 'n') + "\xC3\xA9" + "\xE2\x99\xAD" + "tail";
    PText2 cut(("[f:" + name + "]x").c_str(), font.get());
    cut.ParseText();
    ASSERT_EQ(cut.CountRuns(), 1);
    EXPECT_EQ(std::string(cut.RunAt(0)->family), std::string(29, 'n') + "\xC3\xA9");
    // Here 30 letters and a two-byte character make 32 bytes. Half a character would be broken
    // UTF-8, so the whole character goes and 30 bytes stay.
    const std::string split = std::string(30, 'n') + "\xC3\xA9";
    PText2 cut2(("[f:" + split + "]x").c_str(), font.get());
    cut2.ParseText();
    EXPECT_EQ(std::string(cut2.RunAt(0)->family), std::string(30, 'n'));
}

TEST_F(MarkupTest, IconsAreAsHighAsTheFont)
{
    // The number after the colon is width divided by height, and 1 when absent. The three icons
    // are therefore one side, two sides and nothing wide, which gives the 3 x side in the total
    // below. No provider is set yet, so the layout cannot depend on one.
    PText2 text("['info']word['warn':2]['abcd':x]", font.get());
    ASSERT_EQ(RunTexts(text), (Strings{"<3>", "word", "<3>", "<3>"}));
    const int side = ascent + descent;
    const parse_info_styled* info = text.RunAt(0);
    EXPECT_EQ(info->iconCode, Code("info"));
    EXPECT_EQ(info->height, side);
    EXPECT_EQ(info->width, side);
    EXPECT_EQ(text.RunAt(1)->x, side);
    const parse_info_styled* warn = text.RunAt(2);
    EXPECT_EQ(warn->width, 2 * side);
    EXPECT_EQ(warn->x, side + Measure("word", font.get()));
    EXPECT_EQ(text.RunAt(3)->width, 0); // a malformed aspect reads as 0
    EXPECT_EQ(text.Width(), 3 * side + Measure("word", font.get()));

    // Drawn square, in the text's colour, at the top of the font box.
    SetIconImageProvider(SquareIcon);
    PText2 drawn("['info'] ['none']", font.get(), 0xFF00A000u);
    PBufferWindow bitmap(PRect(0, 0, 60, 30), 4);
    drawn.Render(&bitmap, PPoint(3, 4));
    // The log holds the last request, which is the second icon: the provider was asked for it and
    // its null answer leaves the place empty. The width logged for it is 0, so the height alone is
    // given.
    EXPECT_EQ(g_iconLog.code, Code("none"));
    EXPECT_EQ(g_iconLog.height, side);
    EXPECT_EQ(g_iconLog.width, 0);
    EXPECT_TRUE(NearColour(bitmap.GetPixel(3, 4), 0x00A000u));
    EXPECT_TRUE(NearColour(bitmap.GetPixel(3 + side - 1, 4 + side - 1), 0x00A000u));
    // The first pixels past the square, to the right and below, must be untouched. What follows on
    // the right is a space, which has no ink.
    EXPECT_EQ(bitmap.GetPixel(3 + side, 4), 0u);
    EXPECT_EQ(bitmap.GetPixel(3, 4 + side), 0u);
}

TEST_F(MarkupTest, LargeFontsGetIconsOfBoundedSize)
{
    // A 1000-pixel size would ask for a 1000-pixel square bitmap per icon
    // and colour; the icon stays at the bound, centred in the font's box.
    PText2 text("[=1000]['info']['warn':2][/=]", font.get(), 0xFF00A000u);
    text.ParseText();
    ASSERT_EQ(text.CountRuns(), 2);
    // Makes sure the case is a real one: the font box must be higher than the bound, or the checks
    // below would hold without any limit.
    EXPECT_GT(text.RunAt(0)->ascent - text.RunAt(0)->descent, kMaxMarkupIconPixels);
    EXPECT_EQ(text.RunAt(0)->height, kMaxMarkupIconPixels);
    EXPECT_EQ(text.RunAt(0)->width, kMaxMarkupIconPixels);
    EXPECT_EQ(text.RunAt(1)->width, 2 * kMaxMarkupIconPixels);

    SetIconImageProvider(SquareIcon);
    const parse_info_styled* run = text.RunAt(0);
    const int box = run->ascent - run->descent;
    PBufferWindow bitmap(PRect(0, 0, 300, box + 2), 4);
    text.Render(&bitmap, PPoint(0, 0));
    EXPECT_EQ(g_iconLog.height, kMaxMarkupIconPixels);
    // The run's y plus its baseline, less the ascent, is the top of the font box; half of what the
    // icon leaves free is added. A box of 1100 with an icon of 100 would put the icon 500 below
    // that top. The four pixels checked next are the rows just outside and just inside both edges.
    const int top = run->y + run->baseline - run->ascent + (box - kMaxMarkupIconPixels) / 2;
    EXPECT_EQ(bitmap.GetPixel(1, top - 1), 0u);
    EXPECT_TRUE(NearColour(bitmap.GetPixel(1, top), 0x00A000u));
    EXPECT_TRUE(NearColour(bitmap.GetPixel(1, top + kMaxMarkupIconPixels - 1), 0x00A000u));
    EXPECT_EQ(bitmap.GetPixel(1, top + kMaxMarkupIconPixels), 0u);
}

TEST_F(MarkupTest, PlainTextsShowCodesAsWritten)
{
    // Names from outside: every byte is a character, in either layout.
    const char* texts[] = {"[b]x[/b].mid", "['info'] [c:FF0000]red[/c]", "[=200]big[/=]",
                           "[f:Rud Ezuve]f[/f][d1][t1]"};
    // The provider is there to be left alone: an icon code taken as markup would show up in its
    // call count.
    SetIconImageProvider(SquareIcon);
    for (const char* raw : texts)
    {
        // A width of 0 keeps a line in one run, and 400 selects the layout that splits at spaces.
        for (int wrap : {0, 400})
        {
            SCOPED_TRACE(std::string(raw) + " wrap " + std::to_string(wrap));
            PText2 text(raw, font.get());
            text.SetPlain(true);
            text.SetWrapWidth(wrap);
            EXPECT_FALSE(text.IsStyled());
            if (wrap == 0)
            {
                EXPECT_EQ(text.Width(), Measure(raw, font.get()));
            }
            std::string shown;
            // The wrapped layout drops the spaces between its word runs, so one is put back
            // between pieces. That restores the input because the samples have single spaces only.
            for (const std::string& piece : RunTexts(text))
                shown += shown.empty() ? piece : " " + piece;
            EXPECT_EQ(shown, raw);
            for (int i = 0; i < text.CountRuns(); ++i)
            {
                EXPECT_EQ(text.RunAt(i)->kind, kRunText);
                EXPECT_EQ(text.RunAt(i)->styleFlags, 0);
                EXPECT_EQ(text.RunAt(i)->color, 0u);
            }
            // Read just before drawing, since the counter carries on from earlier texts and tests.
            const int calls = g_iconLog.calls;
            PBufferWindow bitmap(PRect(0, 0, 400, 40), 4);
            text.Render(&bitmap, PPoint(0, 0));
            EXPECT_EQ(g_iconLog.calls, calls);
        }
    }

    // A copy stays plain; markup comes back when asked for.
    PText2 plain("[b]x[/b]", font.get());
    plain.SetPlain(true);
    // The copy takes over the plain setting, and changing it later must lay the text out afresh,
    // as the runs differ between the two readings.
    PText2 copy(plain);
    EXPECT_TRUE(copy.IsPlain());
    EXPECT_EQ(RunTexts(copy), (Strings{"[b]x[/b]"}));
    copy.SetPlain(false);
    EXPECT_TRUE(copy.IsStyled());
    EXPECT_EQ(RunTexts(copy), (Strings{"x"}));
    EXPECT_EQ(copy.RunAt(0)->styleFlags, kRunBold);
}

TEST_F(MarkupTest, PlainTextsAreShortenedAsCharacters)
{
    const std::string raw = "[b]a long file name[/b].mid";
    for (int fromStart : {0, 1})
    {
        SCOPED_TRACE(fromStart);
        PText2 text(raw.c_str(), font.get());
        text.SetPlain(true);
        // The limit is measured with the brackets as visible characters, the way the plain text
        // itself is drawn. The whole name is wider, so something has to go.
        const int limit = Measure("[b]a long", font.get());
        // The styled flag is passed as true on purpose: the plain setting of the text must win,
        // and brackets are cut like other characters.
        text.LimitStringWidth(limit, fromStart, true);
        const std::string cut = text.Text();
        EXPECT_LE(text.Width(), limit);
        EXPECT_FALSE(text.IsStyled());
        if (fromStart == 0)
        {
            // rfind with position 0 matches at the very start or not at all, so this asks whether
            // the result begins with the given characters.
            EXPECT_EQ(cut.rfind("[b]", 0), 0u) << cut;
            EXPECT_EQ(cut.substr(cut.size() - 3), "...");
        }
        else
        {
            EXPECT_EQ(cut.rfind("...", 0), 0u) << cut;
            EXPECT_EQ(cut.substr(cut.size() - 4), ".mid");
        }
    }
}

TEST_F(MarkupTest, RegisteredBitmapsOnlyAndOnlyWhileRegistered)
{
    PBufferWindow image(PRect(0, 0, 6, 9), 4);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 6; ++x)
            image.SetPixel(x, y, 0xFF336699u);
    // Both spellings of the prefix name the same bitmap. The string is identical before and after
    // registration, so the difference in runs comes from the registry alone.
    const std::string markup = "a[0x" + Hex(&image) + "]b[0X" + Hex(&image) + "]";

    {
        PText2 unknown(markup.c_str(), font.get());
        EXPECT_EQ(RunTexts(unknown), (Strings{markup}));
    }
    PBufferWindow bitmap(PRect(0, 0, 80, 30), 4);
    {
        Registered live(&image);
        PText2 text(markup.c_str(), font.get());
        ASSERT_EQ(RunTexts(text), (Strings{"a", "<4>", "b", "<4>"}));
        const parse_info_styled* run = text.RunAt(1);
        EXPECT_EQ(run->bitmap, &image);
        EXPECT_EQ(run->width, 6);
        EXPECT_EQ(run->height, 9);
        EXPECT_EQ(run->x, Measure("a", font.get()));
        text.Render(&bitmap, PPoint(2, 3));
        EXPECT_TRUE(NearColour(bitmap.GetPixel(2 + run->x, 3), 0x336699u));
        EXPECT_TRUE(NearColour(bitmap.GetPixel(2 + run->x + 5, 3 + 8), 0x336699u));
        // The letter b begins right after the image and may have ink in this column, so the pixel
        // is tested for not being the image's colour rather than for being empty.
        EXPECT_FALSE(NearColour(bitmap.GetPixel(2 + run->x + 6, 3), 0x336699u));

        // Gone after the layout: not drawn, and nothing read from it.
        PBufferWindow fresh(PRect(0, 0, 80, 30), 4);
        // The runs still hold the bitmap's address from the layout, so drawing has to consult the
        // registry again. The guard's destructor then unregisters the same address a second time.
        p_unregister_live_object(&image);
        text.Render(&fresh, PPoint(2, 3));
        EXPECT_EQ(fresh.GetPixel(2 + run->x, 3), 0u);
    }
}

TEST_F(MarkupTest, InlineObjectsAlignToTheBaselineOrTheCentre)
{
    Box baseline(20, 30);
    Box centred(10, 8);
    Registered one(&baseline);
    Registered two(&centred);
    // The casts give the address that Registered stored, that of the base object; a code with any
    // other address would stay text. One code has the 0x prefix and the other has none, and both
    // are read.
    const std::string markup = "x[ui" + Hex(static_cast<PInlineObject*>(&baseline)) + "]y[uc0x" +
                               Hex(static_cast<PInlineObject*>(&centred)) + "]";
    PText2 text(markup.c_str(), font.get());
    ASSERT_EQ(RunTexts(text), (Strings{"x", "<5>", "y", "<5>"}));
    const parse_info_styled* first = text.RunAt(1);
    const parse_info_styled* second = text.RunAt(3);
    EXPECT_EQ(first->width, 20);
    EXPECT_EQ(first->height, 30);
    // The tall box lifts the line's baseline above the font's ascent.
    EXPECT_EQ(first->baseline, 30 - descent);
    // The gaps cancel because the last line's gap is not part of the height. What remains is 30,
    // the height of the box.
    EXPECT_EQ(text.Height(), 30 - descent + descent + gap - gap);

    PBufferWindow bitmap(PRect(0, 0, 100, 60), 4);
    text.Render(&bitmap, PPoint(5, 7));
    // Parsing and measuring leave the object where it is; one drawing moves it once, to the
    // drawing origin plus its place in the layout.
    EXPECT_EQ(baseline.moves, 1);
    EXPECT_FLOAT_EQ(baseline.frame.left, 5 + first->x);
    EXPECT_FLOAT_EQ(baseline.frame.top, 7 + first->y + first->baseline - (30 - descent));
    const int a = ascent;
    const int d = descent;
    EXPECT_FLOAT_EQ(centred.frame.left, 5 + second->x);
    // A [uc] object has its middle on the middle of the font box. With an ascent of 11 and a
    // descent of 3 the top comes to -11 + 7 - 4, which is 8 above the baseline.
    EXPECT_FLOAT_EQ(centred.frame.top,
                    7 + second->y + second->baseline - a + ((a + d) >> 1) - (8 >> 1));
}

TEST_F(MarkupTest, LineBreaksKeepEmptyLines)
{
    // The distance from one line to the next, including the gap.
    const int lineHeight = ascent + descent + gap;
    const struct
    {
        const char* text;
        int lines;
    } cases[] = {{"a\n\nb[b]", 3}, {"\na[b]", 1},    {"a\n[b]", 1},
                 {"a\r\nb[b]", 2}, {"a\n\rb[b]", 2}, {"a\r\n\r\nb[b]", 3},
                 {"a\n\n[b]", 2},  {"[b][/b]", 0},   {"\n\na[b]", 2}};
    // A pair of CR and LF in either order is one break. A single break at the start or the end
    // adds no line, while a second one does: "\na" has one line and "\n\na" has two. Codes without
    // text make no line at all.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        PText2 text(c.text, font.get());
        int width = 0;
        int height = 0;
        text.GetExtents(&width, &height);
        // The gap lies between lines, so the last one is taken off; a text without lines has
        // height 0, not minus one gap.
        EXPECT_EQ(height, c.lines == 0 ? 0 : c.lines * lineHeight - gap);
        if (c.lines == 0)
        {
            EXPECT_EQ(text.CountRuns(), 0);
            EXPECT_EQ(width, 0);
        }
    }
    PText2 text("a\n\nb[b]", font.get());
    // The empty line has a run of length 0 with a y of its own and the mark that starts a line.
    ASSERT_EQ(RunTexts(text), (Strings{"a", "", "b"}));
    EXPECT_EQ(text.RunAt(1)->y, lineHeight);
    EXPECT_EQ(text.RunAt(1)->startsLine, 1);
    EXPECT_EQ(text.RunAt(2)->y, 2 * lineHeight);
}

TEST_F(MarkupTest, WrappingBreaksAtSpaces)
{
    const int word = Measure("mmm", font.get());
    // Between words the wrapped layout uses this share of the ascent instead of the font's own
    // space: an ascent of 11 gives 3.85, cut to 3.
    const int space = static_cast<int>(std::floor(0.35 * ascent));
    const int lineHeight = ascent + descent + gap;

    PText2 wide("mmm mmm  mmm", font.get());
    wide.SetWrapWidth(1000);
    ASSERT_EQ(RunTexts(wide), (Strings{"mmm", "mmm", "mmm"}));
    EXPECT_EQ(wide.RunAt(1)->x, word + space);
    // The two spaces in the input count as one, so the third word is two words and two spaces from
    // the left.
    EXPECT_EQ(wide.RunAt(2)->x, 2 * (word + space));
    EXPECT_EQ(wide.RunAt(0)->spaceFollows, 1);
    EXPECT_EQ(wide.RunAt(2)->spaceFollows, 0);

    // Room for one word and a half: each word on its own line.
    PText2 narrow("mmm mmm mmm", font.get());
    narrow.SetWrapWidth(word + word / 2);
    ASSERT_EQ(RunTexts(narrow), (Strings{"mmm", "mmm", "mmm"}));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(narrow.RunAt(i)->x, 0);
        EXPECT_EQ(narrow.RunAt(i)->y, i * lineHeight);
    }
    EXPECT_EQ(narrow.Height(), 3 * lineHeight - gap);
    // A word wider than the wrap width still starts its line.
    PText2 single("mmmmmmmmmmmm", font.get());
    single.SetWrapWidth(5);
    EXPECT_EQ(RunTexts(single), (Strings{"mmmmmmmmmmmm"}));

    // Plain text with a wrap width draws its word runs in its own font.
    PBufferWindow bitmap(PRect(0, 0, 60, 60), 4);
    narrow.Render(&bitmap, PPoint(0, 0));
    int inkedRows = 0;
    for (int y = 0; y < 60; ++y)
    {
        bool inked = false;
        for (int x = 0; x < 60; ++x)
            inked |= bitmap.GetPixel(x, y) != 0;
        inkedRows += inked;
    }
    // Lines drawn over one another would share their rows. Three separate lines have to ink more
    // than half an ascent each on average.
    EXPECT_GT(inkedRows, 3 * (ascent / 2));
}

TEST_F(MarkupTest, TabStopsAlignColumnsAcrossLines)
{
    PText2 help("Wide label[d1]first\nN[t1]second\n[d1]a[t1]b", font.get());
    // The stop set after "Wide label" is kept for the lines that follow, which is how "second"
    // lines up with "first". The third line sets stop 1 anew.
    ASSERT_EQ(RunTexts(help), (Strings{"Wide label", "<1>", "first", "N", "<2>", "second", "<1>",
                                       "a", "<2>", "b"}));
    const int stop = Measure("Wide label", font.get());
    EXPECT_EQ(help.RunAt(2)->x, stop);
    EXPECT_EQ(help.RunAt(5)->x, stop);
    EXPECT_EQ(help.RunAt(1)->y, 1); // tab records keep their number
    // [d1] at the start of a line sets the stop to 0, so [t1] does not move.
    EXPECT_EQ(help.RunAt(9)->x, Measure("a", font.get()));

    // A tab never moves left, and the value after the colon changes nothing.
    PText2 back("[d2:3.5]abc[t2]d", font.get());
    back.ParseText();
    EXPECT_FLOAT_EQ(back.RunAt(0)->iconAspect, 3.5f);
    EXPECT_EQ(back.RunAt(3)->x, Measure("abc", font.get()));
}

TEST_F(MarkupTest, LineHeightsFromTheLargestExtents)
{
    PText2 text("small[=30]BIG[/=]\nnext", font.get());
    text.ParseText();
    ASSERT_EQ(text.CountRuns(), 3);
    const parse_info_styled* small = text.RunAt(0);
    const parse_info_styled* big = text.RunAt(1);
    const parse_info_styled* next = text.RunAt(2);
    int bigAscent = 0;
    int bigDescent = 0;
    int bigGap = 0;
    big->font->GetHeight(&bigAscent, &bigDescent, &bigGap);
    EXPECT_EQ(small->baseline, bigAscent);
    EXPECT_EQ(big->baseline, bigAscent);
    // Ascent, descent and gap are each the largest on the line, taken separately. The descent is
    // subtracted because this one comes straight from GetHeight and is negative, unlike the
    // fixture's.
    EXPECT_EQ(next->y, bigAscent - bigDescent + std::max(gap, bigGap));
    EXPECT_EQ(next->baseline, ascent);
    // The second line has small text only, so it returns to the small font's metrics.
    EXPECT_EQ(text.Height(), next->y + ascent + descent);

    // Drawn on one baseline: the small run's ink sits low in the line.
    PBufferWindow bitmap(PRect(0, 0, 120, 70), 4);
    text.Render(&bitmap, PPoint(0, 0));
    int firstInkedRow = -1;
    for (int y = 0; y < 70 && firstInkedRow < 0; ++y)
        for (int x = 0; x < small->width; ++x)
            if (bitmap.GetPixel(x, y) != 0)
            {
                firstInkedRow = y;
                break;
            }
    // The top of the small font's box lies this far down when both runs share a baseline. If
    // nothing was inked the row is still -1 and the check fails too.
    EXPECT_GE(firstInkedRow, bigAscent - ascent);
}

TEST_F(MarkupTest, OneFontPerDistinctStyle)
{
    const int before = engine->CountFontsInCollection();
    // The runs a, c and e need the same bold font, f and g the same half size, and b uses the
    // text's own. The last size code is never closed, so h is half size with a named family.
    PText2 text("[b]a[/b]b[b]c[/b][i]d[/i][b]e[/b][*0.5]f[/*][*0.5]g[f:Roboto]h", font.get());
    ASSERT_EQ(RunTexts(text), (Strings{"a", "b", "c", "d", "e", "f", "g", "h"}));
    PFont* bold = text.RunAt(0)->font;
    EXPECT_EQ(text.RunAt(2)->font, bold);
    EXPECT_EQ(text.RunAt(4)->font, bold);
    EXPECT_EQ(text.RunAt(5)->font, text.RunAt(6)->font);
    EXPECT_STREQ(text.RunAt(7)->family, "Roboto");
    // One reference for each of the three bold runs and none besides.
    EXPECT_EQ(bold->ReferenceCount(), 3);
    // Bold, italic, half size, and the named family: four requests at most.
    EXPECT_LE(engine->CountFontsInCollection(), before + 4);

    // Parsing again releases the old runs' references first.
    text.ClearCachedFontSizes();
    text.ParseText();
    // Three again; references kept from the first parse would show here as a higher count. The
    // font is fetched anew from the run, since the earlier pointer may no longer be valid.
    EXPECT_EQ(text.RunAt(0)->font->ReferenceCount(), 3);
}

TEST_F(MarkupTest, StyledShorteningKeepsCodesWhole)
{
    // Visible text of the runs: a cut code would show up in it as '[' or ']'.
    const auto visible = [](PText2& text)
    {
        std::string out;
        for (const std::string& run : RunTexts(text))
            out += run;
        return out;
    };
    const struct
    {
        const char* text;
        int fromStart;
    } cases[] = {
        {"[b]Hello[/b] world and more[c:FF0000][/c]", 0},
        {"[b]Hello[/b] world and more", 1},
        {"[c:FF0000][b]Hello[/b] w\xC3\xB6rld \xE2\x99\xAD and more[/c]", 0},
        {"[c:FF0000][b]Hello[/b] w\xC3\xB6rld \xE2\x99\xAD and more[/c]", 1},
        {"['info'] warning [i]text[/i] that is long", 0},
        {"['info'] warning [i]text[/i] that is long", 1},
    };
    for (const auto& c : cases)
    {
        for (int maxWidth : {1, 30, 60, 90, 1000})
        {
            SCOPED_TRACE(testing::Message() << c.text << " " << c.fromStart << " " << maxWidth);
            PText2 text(c.text, font.get());
            // Measured before the cut, because LimitStringWidth changes the text itself. A text
            // that already fits must come back byte for byte.
            const int full = text.Width();
            text.LimitStringWidth(maxWidth, c.fromStart, true);
            if (full <= maxWidth)
            {
                EXPECT_STREQ(text.Text(), c.text);
                continue;
            }
            const std::string shown = visible(text);
            EXPECT_EQ(shown.find_first_of("[]"), std::string::npos) << text.Text();
            const size_t dots = shown.find("...");
            ASSERT_NE(dots, std::string::npos) << text.Text();
            // It fits, or nothing more could go: at the end only the first
            // character stays, at the start nothing after the dots.
            const bool exhausted =
                c.fromStart == 0 ? dots <= 4 : dots + 3 == shown.size() || shown.size() <= dots + 4;
            EXPECT_TRUE(text.Width() <= maxWidth || exhausted) << text.Text();
        }
    }
    // The exact cuts: at the end the last visible character and the codes
    // after it make way for the dots, then characters go until it fits; at
    // the start the dots replace the first visible character after the
    // leading codes, then characters after the dots go.
    PText2 probe("[b]Hello w...", font.get());
    PText2 text("[b]Hello world[/b][c:FF0000][/c]", font.get());
    text.LimitStringWidth(probe.Width(), 0, true);
    EXPECT_STREQ(text.Text(), "[b]Hello w...");
    // The dots take the place of text inside the bold pair and are bold as well, so the probe
    // needs the same codes to have the same width.
    PText2 frontProbe("[b]...[/b] you", font.get());
    PText2 front("[b]Hello[/b] you", font.get());
    front.LimitStringWidth(frontProbe.Width(), 1, true);
    EXPECT_STREQ(front.Text(), "[b]...[/b] you");
    // Without the styled flag the plain rule applies, codes and all.
    PText2 plainRule("[b]Hello world[/b]", font.get());
    plainRule.LimitStringWidth(probe.Width(), 0, false);
    EXPECT_NE(std::string(plainRule.Text()).find("..."), std::string::npos);
}

TEST_F(MarkupTest, ChordNamesDrawWithTheirStyledRuns)
{
    // Both styles are globals. They are changed just around the call that builds the name and
    // restored before the first assertion, so a failure cannot leave them altered for other tests.
    const int oldName = chord_name_style;
    const int oldNote = chord_note_style;
    chord_note_style = 0x1;
    chord_name_style = 0x2;
    BasicChord chord;
    chord.SetTo("m7", 0, 3, 7, 10);
    chord.shortNames = "m7";
    chord.SetBaseNote(7);
    int rootLength = 0;
    const PString32 name = chord.GetShortNameStyled(kChordNamingNoteName, nullptr, false, false,
                                                    rootLength, true, false, 1.0f);
    chord_name_style = oldName;
    chord_note_style = oldNote;
    SCOPED_TRACE(name.String());
    PText2 text(name.String(), font.get());
    ASSERT_TRUE(text.IsStyled());
    text.ParseText();
    ASSERT_GE(text.CountRuns(), 2);
    // The note style was set to bold and the name style to italic, so the first run is the note
    // and the second the chord name.
    EXPECT_EQ(text.RunAt(0)->styleFlags, kRunBold);
    EXPECT_EQ(text.RunAt(1)->styleFlags, kRunItalic);
    EXPECT_EQ(std::string(name.String()).find('['), 0u);
    PBufferWindow bitmap(PRect(0, 0, 80, 24), 4);
    text.Render(&bitmap, PPoint(0, 0));
    bool inked = false;
    // Looks at the columns of the second run only; ink of the first one would prove nothing about
    // the chord name.
    for (int x = text.RunAt(1)->x; x < text.RunAt(1)->x + text.RunAt(1)->width; ++x)
        for (int y = 0; y < 24; ++y)
            inked |= bitmap.GetPixel(x, y) != 0;
    EXPECT_TRUE(inked);
}

TEST_F(MarkupTest, BadInputHasADefinedResult)
{
    std::vector<std::string> texts;
    std::string deep;
    // Ten thousand opening codes without a closing one, for each counter and stack in turn; the
    // block after it does the reverse and closes what was never opened.
    for (const char* open : {"[b]", "[c:FF0000]", "[f:Roboto]", "[*1.1]", "[=14]"})
    {
        deep.clear();
        for (int i = 0; i < 10000; ++i)
            deep += open;
        deep += "deep";
        texts.push_back(deep);
    }
    deep.clear();
    for (int i = 0; i < 10000; ++i)
        deep += "[/b][/c][/f][/*]";
    texts.push_back(deep + "x");
    texts.push_back(std::string(5000, '[') + std::string(5000, ']'));
    // Codes with a valid start and a broken value: bad digits, missing numbers, empty or short
    // icon names, and addresses that are not hexadecimal.
    texts.push_back("[c:ZZZZZZ]a[*abc]b[=]c[d:]d[dx]e[t]f['':]g['ab']h[0xZZ]i[ucGG]j[ui]k");
    // Addresses that belong to no registered object, among them zero and one of 17 digits, which
    // does not fit 64 bits. They must be looked up and never followed.
    texts.push_back("[0x1][0x0][0xFFFFFFFFFFFFFFFF][0x123456789ABCDEF01][ui1234][uc0xdeadbeef]");
    texts.push_back("[t0][t9][d9:1e40][d0:-inf]x[t9]y");
    // A fixed seed and plain remainders instead of a library distribution give the same strings on
    // every run and platform, so a failing index can be reproduced.
    std::mt19937 random(1512);
    // Mostly the characters codes are made of, so that many strings come close to real markup. The
    // last three bytes are drawn singly, which yields broken UTF-8.
    const char alphabet[] = "[]bicu/:*=0x'fdt9 \n\r\xC3\xA9\xFF";
    for (int round = 0; round < 200; ++round)
    {
        std::string s(1 + random() % 60, ' ');
        // The closing zero of the alphabet is left out; inside a string it would end the text
        // early at c_str.
        for (char& c : s)
            c = alphabet[random() % (sizeof(alphabet) - 1)];
        texts.push_back(s);
    }
    PBufferWindow bitmap(PRect(0, 0, 64, 32), 4);
    for (size_t i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE(i);
        PText2 text(texts[i].c_str(), font.get());
        // Start at -1 so that a call which leaves them unset fails the checks below.
        int width = -1;
        int height = -1;
        text.GetExtents(&width, &height);
        EXPECT_GE(width, 0);
        EXPECT_GE(height, 0);
        // Bounds the runs by the input length, so that no input can make the list grow out of
        // proportion.
        EXPECT_LE(text.CountRuns(), static_cast<int>(texts[i].size()) + 1);
        // Set after the first layout, so every third text is also laid out a second time, in
        // narrow lines.
        text.SetWrapWidth(i % 3 == 0 ? 20 : 0);
        // A negative left position and a small bitmap make long texts run over the edges, which
        // the drawing has to clip.
        text.Render(&bitmap, PPoint(-4, 3));
        // The last 50 texts are random ones, since 200 of those were added at the end. They are
        // shortened from both ends in turn, with the styled rule.
        if (i >= texts.size() - 50)
        {
            text.LimitStringWidth(25, static_cast<int>(i % 2), true);
            EXPECT_GE(text.Width(), 0);
        }
    }
}

// The layout of a few samples, set against the Python reference computed
// from the faces themselves.
TEST_F(MarkupTest, LayoutMatchesTheIndependentReference)
{
    const std::string fonts = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF";
    // The reference reads these font files itself, so without them there is nothing to compare
    // with.
    if (!std::filesystem::exists(fonts + "/Roboto-Regular.ttf"))
        GTEST_SKIP() << "Roboto files not installed";
    const struct
    {
        const char* text;
        int wrap;
    } samples[] = {
        {"[b]Bold[/b] plain [i]italic[/i]", 0},
        {"Size [*1.5]large[/*] and [=9]tiny[/=] end", 0},
        {"Name[d1]: first entry\nLonger name[d2][t1]: second\nX[t2]y", 0},
        {"a\n\nb[m]medium[/m]\r\n[l]light[/l]", 0},
        {"The quick brown fox jumps over the [b]lazy[/b] dog again and again", 90},
        {"[=20]Big[/=] words in a wrapped [*0.8]smaller[/*] paragraph", 70},
    };
    cantivo_test::TempDir dir;
    const std::string input = dir / "samples.txt";
    std::ostringstream expected;
    {
        // Lives in its own block: leaving it closes and flushes the file before the Python program
        // reads it.
        std::ofstream out(input, std::ios::binary);
        for (const auto& s : samples)
        {
            std::string escaped = s.text;
            // The input file has one sample per line, so breaks are written as a backslash and a
            // letter. The search may resume at the same place, because the two new characters are
            // not breaks themselves.
            for (size_t p = 0; (p = escaped.find_first_of("\r\n", p)) != std::string::npos;)
                escaped.replace(p, 1, escaped[p] == '\n' ? "\\n" : "\\r");
            out << s.wrap << "\t" << escaped << "\n";
            PText2 text(s.text, font.get());
            text.SetWrapWidth(s.wrap);
            int width = 0;
            int height = 0;
            text.GetExtents(&width, &height);
            expected << "text " << width << " " << height << "\n";
            for (int i = 0; i < text.CountRuns(); ++i)
            {
                const parse_info_styled* r = text.RunAt(i);
                // Tabs and other special runs are left out of the comparison; their effect still
                // shows in the x of the text runs after them.
                if (r->kind != kRunText)
                    continue;
                // The offsets refer to the sample as written, codes included, so the run's text
                // can be taken from the original string.
                expected << "run " << std::string(s.text + r->textOffset, r->length) << "|" << r->x
                         << " " << r->y << " " << r->width << " " << r->baseline << " " << r->ascent
                         << "\n";
            }
        }
    }
    // The size 12 has to match the fixture's font.
    const cantivo_test::ProcessResult result = cantivo_test::RunPython(
        "RenderingKit/data/text_reference.py", {"layout", fonts, "12", input});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The outputs are compared as whole strings, so the order of the runs and the exact form of
    // each line count too.
    EXPECT_EQ(result.output, expected.str());
}

// Not a comparison: a sheet for people to look at, written beside the test
// program. Icons are squares from a placeholder provider.
TEST_F(MarkupTest, SpecimenSheet)
{
    SetIconImageProvider(SquareIcon);
    PBufferWindow sheet(PRect(0, 0, 900, 720), 4);
    // The sheet is filled with opaque white first, so that the text is blended onto paper and not
    // onto an empty bitmap.
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 900; ++x)
            sheet.SetPixel(x, y, 0xFFFFFFFFu);
    const struct
    {
        const char* family;
        int style;
        const char* name;
    } faces[] = {{"Roboto", 0, "Regular"},     {"Roboto", 0x2, "Italic"},
                 {"Roboto", 0x1, "Bold"},      {"Roboto", 0x3, "Bold Italic"},
                 {"Roboto", 0x100, "Medium"},  {"Roboto", 0x102, "Medium Italic"},
                 {"Roboto", 0x200, "Light"},   {"Roboto", 0x202, "Light Italic"},
                 {"Rud Ezuve", 0, "Rud Ezuve"}};
    float y = 8;
    for (const auto& face : faces)
    {
        float x = 8;
        for (int size : {9, 12, 16, 24, 36, 48})
        {
            // Declared before the text that uses it, so it is destroyed after it.
            FontPtr f(engine->GetFont(face.family, face.style, static_cast<float>(size), 0));
            PText2 text(size == 9 ? face.name : "Aa\xE2\x99\xAD", f.get());
            text.Render(&sheet, PPoint(x, y));
            x += static_cast<float>(text.Width() + 12);
        }
        // Nine rows of 62 from 8 end at 566; with 30 more for the symbols the sample begins at 596
        // and has 124 of the 720 rows left.
        y += 62;
    }
    PText2 symbols("\xE2\x99\xA9 \xE2\x99\xAA \xE2\x99\xAB \xE2\x99\xAD \xE2\x99\xAE \xE2\x99\xAF "
                   "\xE2\x96\xB6 \xE2\x8F\xB8 \xE2\x86\x90 \xE2\x86\x92 \xE2\x9C\x93 \xE2\x91\xA0",
                   font.get());
    symbols.Render(&sheet, PPoint(8, y));
    y += 30;
    PText2 sample("['info'] [b]Styled[/b] text with [c:C02020]colour[/c], [i]italic[/i], "
                  "[=20]sizes[/=] and [u]underline[/u].\nLonger key[d1]  Aligned by a tab stop\n"
                  "Key[t1]  Description\n['warn':1.5] Wrapped paragraph "
                  "[l]light[/l] [m]medium[/m] [k]black[/k] [t]thin[/t] words that run on "
                  "across several lines of the sheet.",
                  font.get());
    sample.SetWrapWidth(420);
    sample.Render(&sheet, PPoint(8, y));
    // The one check on the layout here: the breaks and the wrap width must have produced more than
    // three font boxes of height.
    EXPECT_GT(sample.Height(), 3 * (ascent + descent));

    std::error_code ec;
    // Finds the folder of the running program through Linux's /proc. With an error code nothing
    // throws: if the link cannot be read, the path becomes a folder under the current directory.
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    std::filesystem::create_directories(folder, ec);
    // Errors from creating the folder are not looked at above; they come out here, when the
    // picture cannot be written.
    EXPECT_TRUE(WritePNG(sheet, (folder / "text_specimen.png").c_str()));
}

} // namespace
