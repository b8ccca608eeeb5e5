// The text object with plain text: the styled flag, lines and their height,
// rotation, which changes keep the cached measurements, shortening at the
// end and the start (never inside a UTF-8 sequence), drawing under the
// engine lock (nothing while it is reserved to another thread, nothing
// allocated once laid out), and bad input.
#include "PText2.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "SanitizerAllocationCounting.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using cantivo_test::FontPtr;
using cantivo_test::ReservedEngine;

// Fixture for the whole suite: every test takes its fonts and reference widths from one acquired
// engine. Fonts held as locals of a test body are destroyed when the body returns, which is before
// TearDown releases the engine; a FontPtr kept as a fixture member would outlive that release.
class TextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = cantivo_test::AcquireTextEngine();
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so the
        // acquire above is always paired with a release.
        ASSERT_TRUE(engine->IsUsable());
    }
    void TearDown() override { PFontEngine::Release(); }

    FontPtr Font(float size, int rotation = 0, const char* family = "Roboto")
    {
        return FontPtr(engine->GetFont(family, 0, size, rotation));
    }
    // Gets a width without going through a PText2, so expected values do not depend on the cache
    // or line layout being tested.
    int Measure(const std::string& text, PFont* font)
    {
        return cantivo_test::MeasureWidth(engine, text, font);
    }

    PFontEngine* engine = nullptr;
};

// Counts pixels that differ from opaque white, so the result only means something on a bitmap that
// went through FillWhite first.
int CountInked(const PBufferWindow& bitmap)
{
    int inked = 0;
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            inked += bitmap.GetPixel(x, y) != 0xFFFFFFFFu;
    return inked;
}

void FillWhite(PBufferWindow& bitmap)
{
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            bitmap.SetPixel(x, y, 0xFFFFFFFFu);
}

// Every lead byte is followed by exactly the continuation bytes it announces.
bool IsWholeUTF8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size())
    {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        if (lead >= 0xF0 && lead < 0xF8)
            more = 3;
        else if (lead >= 0xE0)
            more = 2;
        else if (lead >= 0xC0)
            more = 1;
        else if (lead >= 0x80)
            return false;
        // For a multi-byte lead the last announced byte must exist: a lone C3 gives 0 + 1 >= 1 and
        // fails, while C3 A9 gives 1 >= 2 and goes on. For a single byte the limit is raised by
        // one so the test cannot fire on the last character. Leads from F8 up fell into the
        // two-byte branch above and are rejected here.
        if (i + more >= text.size() + (more == 0 ? 1 : 0) || lead >= 0xF8)
            return false;
        for (size_t k = 1; k <= more; ++k)
        {
            // Continuation bytes have the form 10xxxxxx, so the mask keeps the top two bits and
            // they must equal 0x80.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += more + 1;
    }
    return true;
}

// Styling depends only on both bracket characters being present, so "a]b[c" counts although
// nothing is well formed. Both constructors and both SetText overloads have to agree, and the flag
// has to follow each new text in either direction.
TEST_F(TextTest, StyledWhenBothBracketsAppearInAnyOrder)
{
    const struct
    {
        const char* text;
        bool styled;
    } cases[] = {{"a]b[c", true}, {"[b]x", true}, {"a[b", false},
                 {"a]b", false},  {"", false},    {"plain", false}};
    FontPtr font = Font(12);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        PText2 text(c.text, font.get());
        EXPECT_EQ(text.IsStyled(), c.styled);
        PText2 viaString(PString(c.text), font.get());
        EXPECT_EQ(viaString.IsStyled(), c.styled);
    }
    PText2 text("plain", font.get());
    text.SetText("now [x]");
    EXPECT_TRUE(text.IsStyled());
    text.SetText(PString("plain again"));
    EXPECT_FALSE(text.IsStyled());
    // A tail of the text itself, inline and on the heap.
    for (const std::string& source : {std::string("abc[d]ef"), std::string(100, 'x') + "[b]y"})
    {
        PText2 own(source.c_str(), font.get());
        // The argument points into the buffer that the call is about to replace, so SetText must
        // not free or overwrite it before the tail has been taken. "abc[d]ef" has to become
        // "c[d]ef".
        own.SetText(own.Text() + 2);
        EXPECT_EQ(std::string(own.Text()), source.substr(2));
    }
}

TEST_F(TextTest, PlainLinesAndTheirHeight)
{
    FontPtr font = Font(12);
    int ascent = 0;
    int descent = 0;
    int gap = 0;
    font->GetHeight(&ascent, &descent, &gap);
    // Distance between line tops. Descent enters as a value below zero, so subtracting it adds:
    // with made-up metrics 11, -3 and 1 the advance is 15.
    const int advance = ascent - descent + gap;

    struct Line
    {
        int offset;
        int length;
    };
    // Expected byte offset and length of each line. A run of breaks after a line counts as one, so
    // "a\n\nb" has two lines and b starts at offset 3; a trailing break adds no line, but a
    // leading one yields an empty first line. CR, LF and CRLF all break, as in the fifth case,
    // where "bc" starts at 5 after two CRLF pairs.
    const struct
    {
        const char* text;
        std::vector<Line> lines;
    } cases[] = {
        {"", {{0, 0}}},
        {"abc", {{0, 3}}},
        {"a\n\nb", {{0, 1}, {3, 1}}},
        {"a\n", {{0, 1}}},
        {"a\r\n\r\nbc\rd", {{0, 1}, {5, 2}, {8, 1}}},
        {"\nabc", {{0, 0}, {1, 3}}},
        {"Wide line\nab", {{0, 9}, {10, 2}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        PText2 text(c.text, font.get());
        int width = 0;
        int height = 0;
        text.GetExtents(width, height);
        // Fatal on purpose: the loop below runs to CountRuns() and indexes the expected lines with
        // the same counter.
        ASSERT_EQ(text.CountRuns(), static_cast<int>(c.lines.size()));
        int widest = 0;
        for (int i = 0; i < text.CountRuns(); ++i)
        {
            const parse_info_styled* run = text.RunAt(i);
            const std::string line(c.text + c.lines[i].offset, c.lines[i].length);
            EXPECT_EQ(run->textOffset, c.lines[i].offset);
            EXPECT_EQ(run->length, c.lines[i].length);
            EXPECT_EQ(run->x, 0);
            EXPECT_EQ(run->y, i * advance);
            EXPECT_EQ(run->width, Measure(line, font.get()));
            widest = std::max(widest, run->width);
        }
        EXPECT_EQ(width, widest);
        // The gap lies between lines and is not counted after the last one: two lines with an
        // advance of 15 and a gap of 1 are 29 high.
        EXPECT_EQ(height, static_cast<int>(c.lines.size()) * advance - gap);
        EXPECT_EQ(text.Width(), width);
        EXPECT_EQ(text.Height(), height);
    }
    // The empty text is one empty line: width 0, ascent + descent high.
    PText2 empty("", font.get());
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), ascent - descent);
}

// GetExtents reports the size along and across the text whatever the rotation, while
// GetTransformedExtents swaps the two for 90 and 270 degrees and leaves them alone for 0 and 180.
TEST_F(TextTest, RotatedFontsExchangeTransformedExtents)
{
    for (int rotation : {0, 90, 180, 270})
    {
        SCOPED_TRACE(rotation);
        FontPtr font = Font(14, rotation);
        PText2 text("Rotated\nlabel", font.get());
        int width = 0;
        int height = 0;
        text.GetExtents(&width, &height);
        int tw = 0;
        int th = 0;
        text.GetTransformedExtents(&tw, &th);
        const bool turned = rotation == 90 || rotation == 270;
        EXPECT_EQ(tw, turned ? height : width);
        EXPECT_EQ(th, turned ? width : height);
        EXPECT_EQ(text.Rotation(), rotation);
        // Line records carry the turned extents too.
        const parse_info_styled* first = text.RunAt(0);
        // For a quarter turn the length of the line is found in the record's height, so code
        // reading records must pick the field by rotation.
        EXPECT_EQ(turned ? first->height : first->width, Measure("Rotated", font.get()));
    }
}

// While the engine is reserved nothing can be measured: a text that still
// answers its extents has kept them cached.
TEST_F(TextTest, WhichChangesKeepTheCachedExtents)
{
    FontPtr font = Font(12);
    FontPtr other = Font(16);
    struct Change
    {
        const char* name;
        bool keeps;
        void (*apply)(PText2&, PFont*);
    };
    // Setting an equal C string keeps the cache, but the PString overload drops it even for the
    // same text. Colour does not affect size and therefore keeps it. The lambdas capture nothing,
    // which lets them convert to the plain function pointer in Change.
    const Change changes[] = {
        {"SetColor", true, [](PText2& t, PFont*) { t.SetColor(0xFF00FF00u); }},
        {"same text", true, [](PText2& t, PFont*) { t.SetText("Cached"); }},
        {"SetText", false, [](PText2& t, PFont*) { t.SetText("Changed"); }},
        {"SetText PString", false, [](PText2& t, PFont*) { t.SetText(PString("Cached")); }},
        {"SetFont", false, [](PText2& t, PFont* f) { t.SetFont(f); }},
        {"SetCode", false, [](PText2& t, PFont*) { t.SetCode(7); }},
        {"ClearCachedFontSizes", false, [](PText2& t, PFont*) { t.ClearCachedFontSizes(); }},
        {"SetWrapWidth", false, [](PText2& t, PFont*) { t.SetWrapWidth(300); }},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        PText2 text("Cached", font.get());
        // Asking for the width fills the cache. This has to happen before the change is applied
        // and before the engine is reserved, or there would be nothing to keep.
        const int width = text.Width();
        ASSERT_GT(width, 0);
        change.apply(text, other.get());
        // Lives until the end of the iteration, so the next text can be measured again.
        ReservedEngine reserved(engine);
        EXPECT_EQ(text.Width() > 0, change.keeps);
    }
}

// A measurement that fails answers 0, and that 0 must not be stored: once the inner scope gives
// the engine back, the same object has to deliver the real width.
TEST_F(TextTest, MeasuringWhileReservedCachesNothing)
{
    FontPtr font = Font(12);
    PText2 text("Later", font.get());
    {
        ReservedEngine reserved(engine);
        EXPECT_EQ(text.Width(), 0);
        EXPECT_EQ(text.Height(), 0);
    }
    EXPECT_EQ(text.Width(), Measure("Later", font.get()));
}

TEST_F(TextTest, FontRescaledInPlaceIsMeasuredAgain)
{
    // Sizes nobody else asks for, as the engine rescales fonts in place.
    FontPtr font = Font(12.125f);
    // Requested while the first font is still at 12.125, as the size that font will have after
    // doubling.
    FontPtr reference = Font(24.25f);
    PText2 text("Rescale me", font.get());
    const int before = text.Width();
    // Scales by 2/1, taking 12.125 to 24.25. The text object is not told, so its next Width() must
    // notice by itself that its cached measurements belong to the old size.
    font->ClearCachedValues(1, 2, 0);
    EXPECT_EQ(text.Width(), Measure("Rescale me", reference.get()));
    EXPECT_GT(text.Width(), before);
}

TEST_F(TextTest, CopiesShareTheFontButNotTheWrapWidth)
{
    FontPtr font = Font(12);
    PText2 original("[b]copied[/b]", font.get(), 0xFF123456u);
    original.SetWrapWidth(40);
    // Taken after the original has its own reference, so the difference seen below comes from the
    // copy alone.
    const int references = font->ReferenceCount();
    {
        PText2 copy(original);
        EXPECT_STREQ(copy.Text(), original.Text());
        EXPECT_EQ(copy.Color(), 0xFF123456u);
        EXPECT_EQ(copy.Font(), font.get());
        EXPECT_TRUE(copy.IsStyled());
        EXPECT_EQ(copy.WrapWidth(), 0);
        // The layout is not copied either; a new copy starts without line records.
        EXPECT_EQ(copy.CountRuns(), 0);
        EXPECT_EQ(font->ReferenceCount(), references + 1);
    }
    EXPECT_EQ(font->ReferenceCount(), references);
}

TEST_F(TextTest, ShorteningPlainText)
{
    FontPtr font = Font(12);
    const int dots = Measure("...", font.get());
    // Width of a kept part plus the dots, measured separately and added; used as the limit, it is
    // the narrowest box in which that part should survive.
    const auto fit = [&](const std::string& s) { return Measure(s, font.get()) + dots; };
    struct Case
    {
        const char* text;
        int maxWidth;
        int fromStart;
        std::string expected;
    };
    // One pixel more than "abc..." needs is still too little for d. With a hopeless limit, cutting
    // at the end keeps the first character ("a...") unless it is the only one, whereas cutting at
    // the start may drop everything. Limits of zero or less mean no shortening, and an empty text
    // gets no dots.
    const Case cases[] = {
        {"abcdef", fit("abc"), 0, "abc..."},
        {"abcdef", fit("abc") + 1, 0, "abc..."},
        {"abcdef", fit("ef"), 1, "...ef"},
        {"abcdef", 1, 0, "a..."},
        {"abcdef", 1, 1, "..."},
        {"ab", 1, 0, "a..."},
        {"a", 1, 0, "..."},
        {"a", 1, 1, "..."},
        {"abcdef", 10000, 0, "abcdef"},
        {"abcdef", 0, 0, "abcdef"},
        {"abcdef", -5, 1, "abcdef"},
        {"", 1, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.maxWidth << " " << c.fromStart);
        PText2 text(c.text, font.get());
        text.LimitStringWidth(c.maxWidth, c.fromStart, false);
        EXPECT_EQ(std::string(text.Text()), c.expected);
    }
}

// The kept part is the longest that fits, also for labels far longer than
// any box (each cut would otherwise be measured one after another).
TEST_F(TextTest, ShorteningALongTextKeepsTheLongestPartThatFits)
{
    FontPtr font = Font(12);
    std::string source;
    // Every seventh character takes two bytes, so byte counts and character counts differ and a
    // cut at an arbitrary byte can land inside a character.
    for (int i = 0; i < 20000; ++i)
        source += (i % 7 == 0) ? "\xC3\xA9" : "w";
    const int dots = Measure("...", font.get());
    for (int fromStart : {0, 1})
    {
        SCOPED_TRACE(fromStart);
        PText2 text(source.c_str(), font.get());
        text.LimitStringWidth(300, fromStart, false);
        const std::string result = text.Text();
        ASSERT_TRUE(IsWholeUTF8(result));
        const std::string kept = fromStart == 0 ? result.substr(0, result.size() - 3) : result.substr(3);
        EXPECT_LE(Measure(kept, font.get()) + dots, 300);
        // One more character no longer fits.
        const size_t more = fromStart == 0 ? kept.size() + (source[kept.size()] == 'w' ? 1 : 2)
                                           : kept.size() + (source[source.size() - kept.size() - 1] == 'w' ? 1 : 2);
        // The kept part extended by one whole character. The neighbouring byte decides the step: w
        // adds one byte, anything else belongs to the two-byte character and adds two. At the end
        // the byte looked at is the lead byte, at the start it is the continuation byte.
        const std::string longer = fromStart == 0 ? source.substr(0, more) : source.substr(source.size() - more);
        EXPECT_GT(Measure(longer, font.get()) + dots, 300);
    }
}

TEST_F(TextTest, ShorteningNeverSplitsACharacter)
{
    FontPtr font = Font(12);
    // Mixes sequences of one, two, three and four bytes, with multi-byte characters at both ends.
    const std::string source =
        "\xC3\xA9t\xC3\xA9 \xE2\x99\xAD\xE2\x99\xAF caf\xC3\xA9 \xF0\x9F\x8E\xB5\xC3\xA9";
    const int full = Measure(source, font.get());
    for (int fromStart : {0, 1})
    {
        // Each limit stays below the full width, so every result must be shortened and carry the
        // dots.
        for (int maxWidth = 1; maxWidth < full; maxWidth += 3)
        {
            SCOPED_TRACE(testing::Message() << fromStart << " " << maxWidth);
            PText2 text(source.c_str(), font.get());
            text.LimitStringWidth(maxWidth, fromStart, false);
            const std::string result = text.Text();
            ASSERT_TRUE(IsWholeUTF8(result)) << testing::PrintToString(result);
            if (fromStart == 0)
            {
                ASSERT_EQ(result.substr(result.size() - 3), "...");
                // Apart from the dots, the result must be an unchanged prefix of the source; in
                // the other branch, an unchanged suffix.
                EXPECT_EQ(source.compare(0, result.size() - 3, result, 0, result.size() - 3), 0);
            }
            else
            {
                ASSERT_EQ(result.substr(0, 3), "...");
                const std::string rest = result.substr(3);
                EXPECT_EQ(source.compare(source.size() - rest.size(), rest.size(), rest), 0);
            }
        }
    }
}

TEST_F(TextTest, DrawingHoldsTheEngineLockAndDrawsNothingWhileReserved)
{
    FontPtr font = Font(14);
    PText2 text("Two\nlines", font.get(), 0xFF000000u);
    PBufferWindow bitmap(PRect(0, 0, 80, 50), 4);
    FillWhite(bitmap);
    {
        ReservedEngine reserved(engine);
        text.Render(&bitmap, PPoint(2, 2));
    }
    EXPECT_EQ(CountInked(bitmap), 0);

    // Holding the (re-entrant) lock ourselves is fine.
    {
        AutoLock lock(engine->EngineLock());
        text.Render(&bitmap, PPoint(2, 2));
    }
    // Guards the comparison below, which two blank bitmaps would also pass.
    ASSERT_GT(CountInked(bitmap), 0);

    // The same as each line drawn by the engine at its line top.
    PBufferWindow expected(PRect(0, 0, 80, 50), 4);
    FillWhite(expected);
    {
        AutoLock lock(engine->EngineLock());
        // Uses the records left by the Render above and shifts them by the same origin of 2,2, so
        // any difference comes from how Render places or draws its lines.
        for (int i = 0; i < text.CountRuns(); ++i)
        {
            const parse_info_styled* run = text.RunAt(i);
            engine->RenderTextUsingFont(text.Text() + run->textOffset, run->length, font.get(),
                                        run->width, run->height, 0xFF000000u, &expected, 2 + run->x,
                                        2 + run->y);
        }
    }
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(bitmap.GetPixel(x, y), expected.GetPixel(x, y)) << x << "," << y;
}

TEST_F(TextTest, CachedDrawingAllocatesNothing)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "allocations are counted in the sanitizer build";
    FontPtr font = Font(12);
    PText2 plain("Plain label\nsecond line", font.get());
    PText2 styled("[b]Bold[/b] and [c:FF0000]red[/c][d1] tab[t1]x", font.get());
    PText2 wrapped("words that wrap at a narrow width", font.get());
    // Must precede the first drawing, because a new wrap width discards the layout and would force
    // an allocation inside the counted scope.
    wrapped.SetWrapWidth(60);
    PBufferWindow bitmap(PRect(0, 0, 300, 120), 4);
    // The first drawing lays out and fills the glyph cache.
    for (PText2* text : {&plain, &styled, &wrapped})
        text->Render(&bitmap, PPoint(1, 1));
    {
        // The counter itself must see an allocation.
        cantivo_test::ThreadAllocationScope probe;
        // The volatile pointer keeps the compiler from removing the unused malloc and free pair,
        // which would leave the probe at zero.
        void* volatile block = std::malloc(16);
        std::free(block);
        ASSERT_GE(probe.Allocations(), 1);
    }
    cantivo_test::ThreadAllocationScope scope;
    for (int i = 0; i < 5; ++i)
        for (PText2* text : {&plain, &styled, &wrapped})
        {
            // The position changes on each pass, so moving a laid-out text must not cause a new
            // layout.
            text->Render(&bitmap, PPoint(1, 1 + i));
            text->Width();
        }
    EXPECT_EQ(scope.Allocations(), 0);
}

TEST_F(TextTest, RunForAnOffset)
{
    FontPtr font = Font(12);
    PText2 text("first\nsecond", font.get());
    // The lookup does not lay out the text itself: before ParseText there are no records and the
    // answer is null.
    EXPECT_EQ(text.GetParseInfoForOffset(0), nullptr);
    text.ParseText();
    ASSERT_EQ(text.CountRuns(), 2);
    // The second line covers offsets 6 to 11, so 8 falls inside it. Offsets outside the text,
    // negative or too large, give the first record and not null.
    EXPECT_EQ(text.GetParseInfoForOffset(8)->textOffset, 6);
    EXPECT_EQ(text.GetParseInfoForOffset(2)->textOffset, 0);
    EXPECT_EQ(text.GetParseInfoForOffset(5)->textOffset, 0); // the break: first record
    EXPECT_EQ(text.GetParseInfoForOffset(-3)->textOffset, 0);
    EXPECT_EQ(text.GetParseInfoForOffset(500)->textOffset, 0);
}

TEST_F(TextTest, BadInputHasADefinedResult)
{
    // A fixed seed makes the byte strings the same on every run, so a failure can be repeated.
    std::mt19937 random(20261215);
    PBufferWindow bitmap(PRect(0, 0, 64, 32), 4);
    std::vector<float> sizes = {0.0f, std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(), -0.5f, 0.5f};
    for (int s = -300; s <= 300; s += 37)
        sizes.push_back(static_cast<float>(s));
    for (float size : sizes)
    {
        SCOPED_TRACE(size);
        FontPtr font = Font(size);
        for (int round = 0; round < 6; ++round)
        {
            std::string bytes(1 + random() % 40, '\0');
            // Values run from 1 to 255, never 0, so the C string keeps its full length of 1 to 40
            // bytes. Broken UTF-8 and stray brackets are both possible.
            for (char& c : bytes)
                c = static_cast<char>(1 + random() % 255);
            PText2 text(bytes.c_str(), font.get());
            // Starting at -1 exposes a GetExtents that returns without writing its results.
            int width = -1;
            int height = -1;
            text.GetExtents(&width, &height);
            EXPECT_GE(width, 0);
            text.Render(&bitmap, PPoint(-3, 5));
            // Neither coordinate fits in an int, and converting such a float directly is undefined
            // behaviour in C++.
            text.Render(&bitmap, PPoint(std::numeric_limits<float>::quiet_NaN(), 1e30f));
            // Over six rounds the two expressions produce all four combinations: rounds 0 and 3
            // set the last argument with each direction, rounds 1 and 2 leave it unset with each.
            text.LimitStringWidth(20, round % 2, round % 3 == 0);
            EXPECT_GE(text.Width(), 0);
        }
    }
    // The cast selects the C string constructor. A null text must behave as an empty one, and a
    // null font must be accepted here as well as in SetFont, after which Font() still returns a
    // usable pointer.
    PText2 text(static_cast<const char*>(nullptr), nullptr);
    EXPECT_STREQ(text.Text(), "");
    text.Render(nullptr, PPoint(0, 0));
    text.SetFont(nullptr);
    EXPECT_NE(text.Font(), nullptr);
}

} // namespace
