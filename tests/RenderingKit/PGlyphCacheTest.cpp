// Glyph cache and text drawing: UTF-8 decoding with its odd cases, the
// packing of glyph bitmaps into blocks, measuring and drawing runs (tabs,
// clipping, the symbols and fallback faces), an outside check of metrics,
// glyph coverage and whole drawn lines against python3-freetype, bad input,
// and that drawing cached text allocates nothing.
#include "PGlyphCache.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "SanitizerAllocationCounting.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using cantivo_test::TempDir;

namespace
{

// Keeps the probe's allocation from being optimised away.
void* volatile benchmark_sink = nullptr;

// A negative length passes a null end, so decoding runs to the zero byte; otherwise it stops at
// the end or at a zero byte, whichever comes first. The loop moves on only because
// GetNextUnicodeChar advances p.
std::vector<int> Decode(const std::string& bytes, int length)
{
    std::vector<int> codePoints;
    const char* p = bytes.c_str();
    const char* end = length >= 0 ? p + length : nullptr;
    while ((end == nullptr || p < end) && *p != 0)
        codePoints.push_back(PFontEngine::GetNextUnicodeChar(&p, end));
    return codePoints;
}

TEST(Utf8, DecodingRule)
{
    struct Row
    {
        const char* bytes;
        int length; // -1: up to the terminator
        std::vector<int> codePoints;
    };
    // C3 A9 gives 3 << 6 | 0x29 = 0xE9, and C3 41 gives 0xC0 | 0x01 = 0xC1. FE carries no bits
    // itself and adds six groups of six; FF adds seven, and what lies above 31 bits is dropped,
    // leaving 0x03105187. Literals are split before a letter such as A because a hex escape would
    // otherwise swallow it as another digit.
    const Row rows[] = {
        {"A", -1, {0x41}},
        {"\xC3\xA9"
         "A",
         -1,
         {0xE9, 0x41}},
        {"\xE2\x99\xAD", -1, {0x266D}},
        {"\xF0\x9D\x84\x9E", -1, {0x1D11E}},
        {"\x80", -1, {0}}, // a lone continuation byte: its low 6 bits
        {"\xBF"
         "A",
         -1,
         {0x3F, 0x41}},
        {"\xC3\x41", -1, {0xC1}}, // top bits of following bytes are not checked
        {"\xFE\x81\x82\x83\x84\x85\x86", -1, {0x420C4146}},
        {"\xFF\x81\x82\x83\x84\x85\x86\x87", -1, {0x03105187}},
        // More bytes announced than remain: one U+FFFD, stopping there.
        {"\xE2\x99", -1, {0xFFFD}},
        {"A\xF0\x9D", -1, {0x41, 0xFFFD}},
        {"\xFF", -1, {0xFFFD}},
        {"\xE2\x99\xAD", 2, {0xFFFD}},
        {"\xC3\xA9"
         "A",
         1,
         {0xFFFD}},
        {"\xC3\xA9"
         "A",
         3,
         {0xE9, 0x41}},
        {"\xE2\x99\xAD"
         "B",
         3,
         {0x266D}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(std::string(row.bytes)));
        EXPECT_EQ(Decode(row.bytes, row.length), row.codePoints);
        // UTF8_strlen takes no length, so only rows that run to the terminator can be compared
        // with it.
        if (row.length < 0)
        {
            EXPECT_EQ(PFontEngine::UTF8_strlen(row.bytes), int(row.codePoints.size()));
        }
    }
    const char* text = "\xE2\x99\xAD!";
    const char* cursor = text;
    EXPECT_EQ(PFontEngine::GetNextUnicodeChar(&cursor), 0x266D);
    EXPECT_EQ(cursor, text + 3);
    // The terminator is never stepped over.
    const char* atEnd = text + 4;
    EXPECT_EQ(PFontEngine::GetNextUnicodeChar(&atEnd), 0);
    EXPECT_EQ(atEnd, text + 4);
    EXPECT_EQ(PFontEngine::UTF8_strlen(nullptr), 0);
}

// These pointers lead to no real face. They serve as distinct keys, which works only as long as
// the cache compares them and does not read through them.
FT_FaceRec_* FakeFace(uintptr_t n)
{
    return reinterpret_cast<FT_FaceRec_*>(n * 64);
}

// Reads the pointer at the start of a block's last 16 bytes. It is null while the block is the
// only one and leads to the next block once a bitmap did not fit.
uint8_t* TrailerLink(uint8_t* block)
{
    return *reinterpret_cast<uint8_t**>(block + face_cache_item::kBlockSize - 16);
}

TEST(GlyphCache, PacksBitmapsIntoBlocks)
{
    // Whether a bitmap of (bytes left - 16 + extra) bytes still fits.
    for (int extra : {0, 1})
    {
        SCOPED_TRACE(extra);
        PSmallBitmapCache cache;
        std::vector<uint8_t> pixels(32768, 0x5A);
        // A 10 by 10 bitmap takes 100 bytes, leaving 32668. That figure still includes the 16
        // trailer bytes, which no bitmap may use.
        uint8_t* first =
            cache.AddBitmap(FakeFace(1), 0, 12, 'A', 1, 2, 7, 0, pixels.data(), 10, 10, 10);
        face_cache_item* entry = cache.FindEntry(FakeFace(1), 0, 12);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(first, entry->firstBlock);
        EXPECT_EQ(entry->bytesLeft, 32768 - 100);
        // With extra 0 this is 32652, an exact fit that leaves just the trailer. With extra 1 it
        // is 32653, one byte too many, so a new block is started and 32768 - 32653 = 115 bytes
        // remain there.
        const int n = entry->bytesLeft - 16 + extra;
        uint8_t* second =
            cache.AddBitmap(FakeFace(1), 0, 12, 0x100, 0, 0, 9, 0, pixels.data(), n, 1, n);
        if (extra == 0)
        {
            EXPECT_EQ(second, first + 100);
            EXPECT_EQ(entry->bytesLeft, 16);
            EXPECT_EQ(TrailerLink(entry->firstBlock), nullptr);
        }
        else
        {
            EXPECT_EQ(TrailerLink(entry->firstBlock), second);
            EXPECT_EQ(entry->bytesLeft, 32768 - n);
        }
        EXPECT_EQ(std::memcmp(second, pixels.data(), static_cast<size_t>(n)), 0);
    }
}

TEST(GlyphCache, BitmapsBeyondABlockGetTheirOwnAllocation)
{
    PSmallBitmapCache cache;
    std::vector<uint8_t> small(4, 1);
    // A small glyph first creates the entry and its block, so the large one can be shown to leave
    // bytesLeft alone.
    cache.AddBitmap(FakeFace(2), 0, 250, 'a', 0, 0, 5, 0, small.data(), 2, 2, 2);
    face_cache_item* entry = cache.FindEntry(FakeFace(2), 0, 250);
    const int bytesLeft = entry->bytesLeft;
    // 40000 bytes, more than a whole 32768 byte block can hold.
    std::vector<uint8_t> big(200 * 200);
    for (size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<uint8_t>(i * 7);
    // Offsets beyond 8 bits are kept.
    uint8_t* copy =
        cache.AddBitmap(FakeFace(2), 0, 250, '@', -300, 210, 260, 0, big.data(), 200, 200, 200);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(entry->bytesLeft, bytesLeft);
    EXPECT_EQ(std::memcmp(copy, big.data(), big.size()), 0);
    int16_t left = 0;
    int16_t top = 0;
    int16_t advanceX = 0;
    // Starts at -1 so that the expected 0 must have been written by GetBitmap.
    int16_t advanceY = -1;
    PBufferWindow* view =
        cache.GetBitmap(FakeFace(2), 0, 250, '@', &left, &top, &advanceX, &advanceY);
    ASSERT_NE(view, nullptr);
    // The view points straight at the cached bytes; no second copy is made.
    EXPECT_EQ(view->pixels, copy);
    EXPECT_EQ(view->width, 200);
    EXPECT_EQ(view->height, 200);
    EXPECT_EQ(view->bytesPerPixel, 1);
    EXPECT_EQ(view->clip, PRect(0, 0, 200, 200));
    EXPECT_EQ(left, -300);
    EXPECT_EQ(top, 210);
    EXPECT_EQ(advanceX, 260);
    EXPECT_EQ(advanceY, 0);
    // Refused sizes store nothing.
    EXPECT_EQ(cache.AddBitmap(FakeFace(2), 0, 250, 'b', 0, 0, 0, 0, big.data(), -1, 2, 2), nullptr);
    // The same 40000 bytes were accepted above as 200 by 200, so it is the width of 40000 that is
    // refused here, not the amount of data.
    EXPECT_EQ(cache.AddBitmap(FakeFace(2), 0, 250, 'b', 0, 0, 0, 0, big.data(), 40000, 1, 40000),
              nullptr);
}

TEST(GlyphCache, SlotsListOrderPitchAndKeys)
{
    PSmallBitmapCache cache;
    // Rows 12 bytes apart, 10 used.
    std::vector<uint8_t> padded(12 * 3);
    // Each byte holds its own offset, so a row copied from the wrong place is noticed: row 1 must
    // start with 12, not 10.
    for (size_t i = 0; i < padded.size(); i++)
        padded[i] = static_cast<uint8_t>(i);
    // Added out of order on purpose. 'x' belongs to the ASCII glyphs, the four from 0x80 up to the
    // sorted list, and 0 to neither.
    for (int cp : {0x300, 0x100, 0x80, 0x200, int('x'), 0})
        cache.AddBitmap(FakeFace(3), 7.5f, 10, cp, 0, 0, static_cast<int16_t>(cp & 0xFF), 0,
                        padded.data(), 10, 3, 12);
    face_cache_item* entry = cache.FindEntry(FakeFace(3), 7.5f, 10);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->glyphs->CountASCIIGlyphs(), 1); // code point 0 is never cached
    ASSERT_EQ(entry->glyphs->CountUnicodeGlyphs(), 4);
    const int sorted[] = {0x80, 0x100, 0x200, 0x300};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(entry->glyphs->unicode.ItemAt(i)->codePoint, sorted[i]);
    EXPECT_EQ(entry->glyphs->LookUp(0), nullptr);
    EXPECT_EQ(entry->glyphs->LookUp(0x150), nullptr);
    const glyph_cache_item* x = entry->glyphs->LookUp('x');
    ASSERT_NE(x, nullptr);
    // Stored rows are packed without padding: row 2 sits at offset 20 although its source began at
    // 24.
    for (int row = 0; row < 3; row++)
        EXPECT_EQ(std::memcmp(x->bitmap + row * 10, padded.data() + row * 12, 10), 0);
    // Keys compare exactly: another width, size or face is another entry.
    int16_t left = 99;
    EXPECT_EQ(cache.GetBitmap(FakeFace(3), 7.0f, 10, 'x', &left, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(cache.GetBitmap(FakeFace(4), 7.5f, 10, 'x', &left, nullptr, nullptr, nullptr),
              nullptr);
    // A lookup that finds nothing leaves the out-values as they were.
    EXPECT_EQ(left, 99);
    // A negative pitch reads bottom-up rows.
    const uint8_t* lastRow = padded.data() + 24;
    // Starting at offset 24 and stepping by -12 reads the source rows 2, 1, 0, so the last stored
    // row begins with source byte 0.
    uint8_t* flipped = cache.AddBitmap(FakeFace(3), 7.5f, 10, 'y', 0, 0, 0, 0, lastRow, 10, 3, -12);
    EXPECT_EQ(std::memcmp(flipped, padded.data() + 24, 10), 0);
    EXPECT_EQ(std::memcmp(flipped + 20, padded.data(), 10), 0);
    // 'y' joined the existing entry, and the failed lookups with another width or face created
    // none.
    EXPECT_EQ(cache.CountEntries(), 1);
}

// ---- Measuring and drawing through the engine ----

class TextDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PFontEngine::Acquire();
        engine = PFontEngine::Default();
        ASSERT_TRUE(engine->IsUsable());
        engine->LoadAvailableFonts(PString());
        engine->AssignFontForFunction("system", PString("Roboto"));
    }
    // Fonts go first, because the last release of a font takes it out of the engine's collection,
    // which needs the engine to be there still.
    void TearDown() override
    {
        for (PFont* font : fonts)
            font->Release();
        PFontEngine::Release();
    }
    // Keeps each font for release in TearDown, so tests use the plain pointer and must not release
    // it themselves. A null result is returned but not kept.
    PFont* Font(const char* family, PFontStyle style, float size)
    {
        PFont* font = engine->GetFont(family, style, size, 0);
        if (font != nullptr)
            fonts.push_back(font);
        return font;
    }
    // Starts from -1, so a call that leaves the width unwritten cannot pass for an empty run.
    int Width(const char* text, PFont* font, int* height = nullptr)
    {
        int width = -1;
        engine->GetTextExtents(text, static_cast<int>(std::strlen(text)), font, &width, height);
        return width;
    }
    // Measures first, since the renderer takes the run's width and height from its caller, then
    // holds the engine lock for the drawing call. Tests that call RenderTextUsingFont directly
    // take the same lock themselves.
    void Draw(PBufferWindow& bitmap, const char* text, PFont* font, unsigned colour, int x, int y)
    {
        int w = 0;
        int h = 0;
        const int length = static_cast<int>(std::strlen(text));
        engine->GetTextExtents(text, length, font, &w, &h);
        AutoLock lock(engine->EngineLock());
        engine->RenderTextUsingFont(text, length, font, w, h, colour, &bitmap, x, y);
    }
    // Copies the pixels as 32-bit values. This needs a bitmap of 4 bytes per pixel whose rows
    // follow each other without padding.
    static std::vector<uint32_t> Pixels(const PBufferWindow& bitmap)
    {
        const auto* p = reinterpret_cast<const uint32_t*>(bitmap.pixels);
        return std::vector<uint32_t>(p, p + bitmap.width * bitmap.height);
    }
    // Writes an embedded face to the test's directory so that the Python reference can open the
    // same bytes by path. A file already there is reused when several rows share a face.
    std::string EmbeddedFile(int index)
    {
        long size = 0;
        const unsigned char* data = PFontEngine::EmbeddedFaceData(index, &size);
        const std::string path = dir / ("face" + std::to_string(index) + ".ttf");
        if (!std::filesystem::exists(path))
            cantivo_test::WriteFileBytes(path, std::vector<unsigned char>(data, data + size));
        return path;
    }

    PFontEngine* engine = nullptr;
    std::vector<PFont*> fonts;
    TempDir dir;
};

TEST_F(TextDrawingTest, EmptyRunsTabsAndMeasuringNeverFillsTheCache)
{
    PFont* font = Font("Roboto", 0, 16);
    int lineHeight = 0;
    Width("TgMj", font, &lineHeight);
    int height = -1;
    // An empty run has no width but still reports the full line height.
    EXPECT_EQ(Width("", font, &height), 0);
    EXPECT_EQ(height, lineHeight);
    EXPECT_GT(lineHeight, 16);

    const int before = Width("TgMj", font);
    EXPECT_EQ(Width("a\tb", font), Width("a b", font));
    // Several runs have been measured by now, yet no entry exists. The count also needs the cache
    // to be empty when the test starts.
    EXPECT_EQ(engine->GlyphCache()->CountEntries(), 0);

    PBufferWindow withTab(PRect(0, 0, 80, 30), 4);
    PBufferWindow withSpace(PRect(0, 0, 80, 30), 4);
    PBufferWindow probe(PRect(0, 0, 80, 30), 4);
    Draw(withTab, "a\tb", font, 0xFF102030, 3, 2);
    Draw(withSpace, "a b", font, 0xFF102030, 3, 2);
    EXPECT_EQ(Pixels(withTab), Pixels(withSpace));
    Draw(probe, "TgMj", font, 0xFF000000, 0, 0);
    // The three draws share one face, width and size, so they share one cache entry.
    EXPECT_EQ(engine->GlyphCache()->CountEntries(), 1);
    // After drawing, the glyphs are in the cache; the width must be the same as when they were
    // measured without it.
    EXPECT_EQ(Width("TgMj", font), before);
    // A length shorter than the text measures that many bytes only.
    int w = 0;
    engine->GetTextExtents("TgMj", 2, font, &w, nullptr);
    EXPECT_EQ(w, Width("Tg", font));
}

TEST_F(TextDrawingTest, RunsOutsideTheClipDrawNothingAndCacheNothing)
{
    PFont* font = Font("Roboto", 0, 14);
    PBufferWindow bitmap(PRect(0, 0, 100, 50), 4);
    // The rectangle lies inside the bitmap, so the rows below can miss the clip while touching the
    // bitmap, which shows that the clip decides.
    bitmap.clip = PRect(20, 10, 80, 40);
    const int w = Width("Hello", font);
    struct Row
    {
        int x;
        int y;
    };
    // Left of, right of, above and below the clipping rectangle.
    const Row rows[] = {{20 - w, 15}, {80, 15}, {30, -40}, {30, 40}};
    AutoLock lock(engine->EngineLock());
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
        engine->RenderTextUsingFont("Hello", 5, font, w, 20, 0xFF000000, &bitmap, row.x, row.y);
        // Checked after each row: a run outside the clip must be turned away before its glyphs are
        // loaded, not merely leave the pixels alone.
        EXPECT_EQ(engine->GlyphCache()->CountEntries(), 0);
    }
    // Relies on a new bitmap starting out as zeros.
    for (uint32_t pixel : Pixels(bitmap))
        ASSERT_EQ(pixel, 0u);
    // Null text, no length, no bitmap: nothing.
    engine->RenderTextUsingFont(nullptr, 5, font, w, 20, 0xFF000000, &bitmap, 30, 15);
    engine->RenderTextUsingFont("Hello", 0, font, w, 20, 0xFF000000, &bitmap, 30, 15);
    engine->RenderTextUsingFont("Hello", 5, font, w, 20, 0xFF000000, nullptr, 30, 15);
    EXPECT_EQ(engine->GlyphCache()->CountEntries(), 0);
}

TEST_F(TextDrawingTest, FlatSignAtNormalWidthFromTheSymbolsFace)
{
    PFont* condensed = Font("Roboto", 0x20, 20);
    PFont* regular = Font("Roboto", 0, 20);
    // Style 0x20 gives a width of 15 for size 20, three quarters of it. The lookup below uses this
    // 15 as part of the cache key.
    ASSERT_EQ(condensed->Width(), 15);
    PBufferWindow bitmap(PRect(0, 0, 200, 40), 4);
    const char* flatSharp = "\xE2\x99\xAD\xE2\x99\xAF"; // U+266D, U+266F
    const int measuredBefore = Width(flatSharp, condensed);
    Draw(bitmap, flatSharp, condensed, 0xFF000000, 2, 2);
    Draw(bitmap, flatSharp, regular, 0xFF000000, 2, 2);
    // Measuring picks glyphs as drawing does: the same width after drawing.
    EXPECT_EQ(Width(flatSharp, condensed), measuredBefore);
    // The condensed font is filed under width 15 and the regular one under width 0, so each has
    // its own glyph table and the two can be compared.
    const glyph_cache_info* thin =
        engine->GlyphCache()->FindEntry(condensed->Face(), 15, 20)->glyphs;
    const glyph_cache_info* normal =
        engine->GlyphCache()->FindEntry(regular->Face(), 0, 20)->glyphs;
    const glyph_cache_item* thinFlat = thin->LookUp(0x266D);
    const glyph_cache_item* normalFlat = normal->LookUp(0x266D);
    ASSERT_NE(thinFlat, nullptr);
    ASSERT_NE(normalFlat, nullptr);
    // Two empty bitmaps would also be equal, so the glyph must have some width for the comparison
    // to mean anything.
    EXPECT_GT(thinFlat->width, 0);
    EXPECT_EQ(thinFlat->width, normalFlat->width);
    EXPECT_EQ(thinFlat->rows, normalFlat->rows);
    EXPECT_EQ(thinFlat->advanceX, normalFlat->advanceX);
    EXPECT_EQ(std::memcmp(thinFlat->bitmap, normalFlat->bitmap,
                          static_cast<size_t>(thinFlat->width) * thinFlat->rows),
              0);
    // The sharp sign follows the font's width.
    EXPECT_LT(thin->LookUp(0x266F)->advanceX, normal->LookUp(0x266F)->advanceX);
}

// Parses the reference's "glyph" lines.
struct ReferenceGlyph
{
    int codePoint = 0;
    int advance = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    // One byte per pixel, width * rows of them; it stays empty when the script prints "-".
    std::vector<uint8_t> coverage;
};

struct Reference
{
    int ascent = 0;
    int descent = 0;
    // The whole line height of the face. It may be less than ascent plus descent, which is why the
    // gap derived from it is held at 0.
    int height = 0;
    std::vector<ReferenceGlyph> glyphs;
};

// Turns text into plain hex digits, so that tabs and multi-byte characters pass through a command
// line argument unharmed; C3 A9 becomes "c3a9". The cast to unsigned char matters: a negative char
// would give a negative index into the digits.
std::string Hex(const char* text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char* p = text; *p != 0; p++)
    {
        const auto byte = static_cast<unsigned char>(*p);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Runs the reference script and parses its output into out. Glyphs are appended, so the caller
// passes a fresh Reference. A failing script is recorded with EXPECT_EQ and answered with false,
// because ASSERT macros cannot be used in a function that returns a value.
bool RunReference(const std::vector<std::string>& args, Reference* out)
{
    const auto result = cantivo_test::RunPython("RenderingKit/data/freetype_reference.py", args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    if (result.exitCode != 0)
        return false;
    for (const std::string& line : cantivo_test::SplitLines(result.output))
    {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "metrics")
        {
            in >> out->ascent >> out->descent >> out->height;
            continue;
        }
        // Only the code point is in hex. std::hex stays in force on the stream, so std::dec has to
        // follow before the other numbers are read.
        ReferenceGlyph glyph;
        std::string coverage;
        in >> std::hex >> glyph.codePoint >> std::dec >> glyph.advance >> glyph.left >> glyph.top >>
            glyph.width >> glyph.rows >> coverage;
        // Takes two digits per byte, so "0aff" becomes 10 and 255. The bound i + 1 leaves out a
        // lone last digit.
        for (size_t i = 0; coverage != "-" && i + 1 < coverage.size(); i += 2)
            glyph.coverage.push_back(
                static_cast<uint8_t>(std::stoi(coverage.substr(i, 2), nullptr, 16)));
        out->glyphs.push_back(glyph);
    }
    return true;
}

// A stream prints 12 as "12" and -20 as "-20", where std::to_string would add six decimals.
std::string FloatText(float value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// A background whose four bytes each vary with the position, the top one included, so that
// blending is checked over many destination values. For x 1 and y 2 the bytes are 33, 10, 3 and
// 33, giving 0x210A0321.
uint32_t Pattern(uint32_t x, uint32_t y)
{
    return ((x + y) * 11 & 0xFF) << 24 | (y * 5 & 0xFF) << 16 | (x * 3 & 0xFF) << 8 |
           ((x * 7 + y * 13) & 0xFF);
}

TEST_F(TextDrawingTest, MatchesFreeTypeMetricsGlyphsAndComposite)
{
    struct Row
    {
        // Must be the face GetFont picks for this family and style; otherwise the engine and the
        // script would be measuring different fonts.
        int face; // embedded face index
        const char* family;
        PFontStyle style;
        float size;
        const char* text;
        unsigned colour;
    };
    // The rows cover a tab, a condensed width, a second face file for bold, colours with a top
    // byte below FF, a negative size and very large glyphs.
    const Row rows[] = {
        {0, "Roboto", 0, 12, "Hag@Wy%ij, 0.5\t!", 0xFF1E3C5A},
        {0, "Roboto", 0x20, 17, "Condensed Qq", 0xFFFFFFFF},
        {2, "Roboto", 0x1, 24, "Bold \xC3\xA9\xC3\x9F", 0x80FF0000},
        {0, "Roboto", 0, -20, "Real height", 0xFF000000},
        {8, "Rud Ezuve", 0, 30, "Display", 0xC0102030},
        {0, "Roboto", 0, 250, "@_,", 0xFF000000},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.family << " " << row.size << " " << row.text);
        PFont* font = Font(row.family, row.style, row.size);
        ASSERT_NE(font, nullptr);
        const std::string file = EmbeddedFile(row.face);
        Reference reference;
        // The engine's own width is passed on, so the script scales a condensed font as the engine
        // does.
        ASSERT_TRUE(RunReference(
            {"glyphs", file, FloatText(row.size), FloatText(font->Width()), Hex(row.text)},
            &reference));
        int ascent = 0;
        int descent = 0;
        int gap = 0;
        engine->GetHeightInfo(font, &ascent, &descent, &gap);
        EXPECT_EQ(ascent, reference.ascent);
        EXPECT_EQ(descent, reference.descent);
        // With height 23, ascent 19 and descent 5 the difference is -1 and the expected gap 0.
        EXPECT_EQ(gap, std::max(0, reference.height - reference.ascent - reference.descent));
        int sum = 0;
        for (const ReferenceGlyph& glyph : reference.glyphs)
            sum += glyph.advance;
        int height = 0;
        // A run is exactly as wide as the sum of its advances; nothing is added or taken away
        // between glyphs.
        EXPECT_EQ(Width(row.text, font, &height), sum);
        EXPECT_EQ(height, reference.height);

        // Draw onto the pattern; the cache then holds each glyph's coverage.
        const int w = sum + 40;
        const int h = reference.height + 20;
        const int x = 15;
        const int y = 8;
        PBufferWindow bitmap(PRect(0, 0, static_cast<float>(w), static_cast<float>(h)), 4);
        auto* pixels = reinterpret_cast<uint32_t*>(bitmap.pixels);
        for (int py = 0; py < h; py++)
            for (int px = 0; px < w; px++)
                pixels[py * w + px] = Pattern(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
        Draw(bitmap, row.text, font, row.colour, x, y);
        for (const ReferenceGlyph& glyph : reference.glyphs)
        {
            SCOPED_TRACE(glyph.codePoint);
            int16_t left = 0;
            int16_t top = 0;
            int16_t advanceX = 0;
            int16_t advanceY = 0;
            PBufferWindow* view =
                engine->GlyphCache()->GetBitmap(font->Face(), font->Width(), font->Size(),
                                                glyph.codePoint, &left, &top, &advanceX, &advanceY);
            // The drawing above must have filled the cache, as GetBitmap only looks glyphs up.
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(left, glyph.left);
            EXPECT_EQ(top, glyph.top);
            EXPECT_EQ(advanceX, glyph.advance);
            EXPECT_EQ(advanceY, 0);
            // These two stop the test on a mismatch, because the vector below reads width * rows
            // bytes from the view using the reference's numbers.
            ASSERT_EQ(view->width, glyph.width);
            ASSERT_EQ(view->height, glyph.rows);
            EXPECT_EQ(
                std::vector<uint8_t>(view->pixels, view->pixels + size_t(glyph.width) * glyph.rows),
                glyph.coverage);
        }
        std::ostringstream colour;
        colour << std::hex << row.colour;
        // The script composes the same run by itself. The background is not among its arguments,
        // so it has to use the same formula as Pattern, and a change to one needs the same change
        // in the other.
        const auto composite = cantivo_test::RunPython(
            "RenderingKit/data/freetype_reference.py",
            {"compose", file, FloatText(row.size), FloatText(font->Width()), std::to_string(w),
             std::to_string(h), std::to_string(x), std::to_string(y), colour.str(), Hex(row.text)});
        ASSERT_EQ(composite.exitCode, 0) << composite.output;
        const std::vector<std::string> lines = cantivo_test::SplitLines(composite.output);
        // One output line per bitmap row, and the loop below indexes lines by row.
        ASSERT_EQ(static_cast<int>(lines.size()), h);
        int differing = 0;
        for (int py = 0; py < h; py++)
        {
            std::istringstream in(lines[py]);
            for (int px = 0; px < w; px++)
            {
                uint32_t expected = 0;
                in >> std::hex >> expected;
                // differing is raised only on a mismatch, so the count is complete while no more
                // than five pixels are printed.
                if (pixels[py * w + px] != expected && differing++ < 5)
                    ADD_FAILURE() << "pixel " << px << ", " << py << ": " << std::hex
                                  << pixels[py * w + px] << " != " << expected;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(TextDrawingTest, FallbackFaceDrawsWhatNeitherFaceHas)
{
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(dejaVu))
        GTEST_SKIP() << "no DejaVu Sans";
    const char* ayb = "\xD4\xB1"; // U+0531, in neither Roboto nor the symbols face
    PFont* font = Font("Roboto", 0, 20);
    // Measured before a fallback is set; this is the width given for a character that no face has,
    // and the last check compares against it.
    const int missing = Width(ayb, font);
    engine->SetFallbackFont(dejaVu.c_str());
    Reference reference;
    ASSERT_TRUE(RunReference({"glyphs", dejaVu, "20", "0", Hex(ayb)}, &reference));
    ASSERT_EQ(reference.glyphs.size(), 1u);
    EXPECT_EQ(Width(ayb, font), reference.glyphs[0].advance);
    // If the two widths were equal, the check before this one would pass without the fallback
    // being used.
    EXPECT_NE(missing, reference.glyphs[0].advance);
    PBufferWindow bitmap(PRect(0, 0, 60, 40), 4);
    Draw(bitmap, ayb, font, 0xFF000000, 0, 0);
    // The fallback's glyph is filed under the key of the requested font, its own face included,
    // not under the fallback face.
    const glyph_cache_item* glyph =
        engine->GlyphCache()->FindEntry(font->Face(), 0, 20)->glyphs->LookUp(0x531);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->advanceX, reference.glyphs[0].advance);
    EXPECT_EQ(std::vector<uint8_t>(glyph->bitmap, glyph->bitmap + glyph->width * glyph->rows),
              reference.glyphs[0].coverage);
    // A fallback file that does not open leaves none.
    engine->SetFallbackFont((dir / "missing.ttf").c_str());
    // Uses U+0532 because U+0531 is already cached from the drawing above and could still be
    // answered from there.
    EXPECT_EQ(Width("\xD4\xB2", font), missing);
}

TEST_F(TextDrawingTest, BadTextAndSizesStayDefined)
{
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    const float sizes[] = {-300, -120, -37, -1,  -0.5f, 0,        0.25f,    1,
                           3,    41,   128, 300, NAN,   INFINITY, -INFINITY};
    PBufferWindow bitmap(PRect(0, 0, 160, 120), 4);
    for (float size : sizes)
    {
        SCOPED_TRACE(size);
        for (PFontStyle style : {0, 0x20, 0x40})
        {
            PFont* font = engine->GetFont("Roboto", style, size, 0);
            ASSERT_NE(font, nullptr);
            // A font made with a size the engine would not pick itself.
            PFont raw("raw", style, size, size * 0.5f, 0, font->Face(), 0);
            for (int n = 0; n < 3; n++)
            {
                std::string text(1 + random() % 24, ' ');
                // Values run from 1 to 255, so no zero byte cuts the text short, while broken
                // UTF-8 sequences turn up often.
                for (char& c : text)
                    c = static_cast<char>(random() % 255 + 1);
                // The length is one less than, equal to or one more than the text. One less can
                // cut a character in half or give 0; one more takes in the terminator.
                const int length =
                    static_cast<int>(text.size()) + static_cast<int>(random() % 3) - 1;
                for (PFont* f : {font, &raw})
                {
                    int w = -1;
                    int h = -1;
                    engine->GetTextExtents(text.c_str(), length, f, &w, &h);
                    EXPECT_GE(w, 0);
                    int ascent = -1;
                    engine->GetHeightInfo(f, &ascent, nullptr, nullptr);
                    // Taken inside the loop body, so the lock is given back before the next font
                    // is measured.
                    AutoLock lock(engine->EngineLock());
                    engine->RenderTextUsingFont(text.c_str(), length, f, 160, 120, 0xFF000000,
                                                &bitmap, -20, 0);
                }
            }
            font->Release();
        }
    }
    // A bitmap without memory is drawn into without harm.
    PBufferWindow noMemory(PRect(0, 0, 50, 20), 4, nullptr);
    Draw(noMemory, "No memory", Font("Roboto", 0, 12), 0xFF000000, 0, 0);
    // Code points beyond Unicode share one glyph rather than each filling
    // the cache.
    PFont* font = Font("Roboto", 0, 14);
    Draw(bitmap, "\xFE\x81\x82\x83\x84\x85\x86\xFF\x81\x82\x83\x84\x85\x86\x87", font, 0xFF000000,
         0, 0);
    // The two sequences decode to 0x420C4146 and 0x03105187, both beyond 0x10FFFF, and both end up
    // under U+FFFD. Size 14 is not among the sizes tried above.
    const glyph_cache_info* glyphs = engine->GlyphCache()->FindEntry(font->Face(), 0, 14)->glyphs;
    EXPECT_EQ(glyphs->CountUnicodeGlyphs(), 1);
    EXPECT_NE(glyphs->LookUp(0xFFFD), nullptr);
}

TEST_F(TextDrawingTest, CachedTextDrawingAllocatesNothing)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "allocation counting needs the sanitizer build";
    PFont* font = Font("Roboto", 0, 13);
    PFont* symbols = Font("Roboto", 0x20, 13);
    const char* text = "Cached label 0123 \xE2\x99\xAD\xE2\x86\x92 \xC3\xA9";
    const int length = static_cast<int>(std::strlen(text));
    PBufferWindow bitmap(PRect(0, 0, 300, 30), 4);
    int w = 0;
    int h = 0;
    engine->GetTextExtents(text, length, font, &w, &h);
    AutoLock lock(engine->EngineLock());
    // One drawing per font fills its own cache entry before counting starts. Without them the
    // first pass of the loop would load glyphs and allocate.
    engine->RenderTextUsingFont(text, length, font, w, h, 0xFF000000, &bitmap, 0, 0);
    engine->RenderTextUsingFont(text, length, symbols, w, h, 0xFF000000, &bitmap, 0, 0);
    // Counting begins only after the fonts, the bitmap and the lock exist, so their setup is left
    // out.
    cantivo_test::ThreadAllocationScope scope;
    for (int i = 0; i < 50; i++)
    {
        // The position changes from pass to pass, so the result does not hang on one placement of
        // the text.
        engine->RenderTextUsingFont(text, length, font, w, h, 0xFF000000, &bitmap, i % 7, 1);
        engine->RenderTextUsingFont(text, length, symbols, w, h, 0x80FFFFFF, &bitmap, 2, i % 5);
        // Measuring cached text is held to the same rule as drawing it.
        engine->GetTextExtents(text, length, font, &w, &h);
    }
    EXPECT_EQ(scope.Allocations(), 0);
    EXPECT_EQ(scope.Releases(), 0);
}

// Shows that the counter really counts. If it stayed at 0 whatever happened, the test above would
// pass without proving anything.
TEST(AllocationCountingProbe, CountsAnAllocation)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "allocation counting needs the sanitizer build";
    long allocations = 0;
    {
        cantivo_test::ThreadAllocationScope scope;
        auto* probe = new std::vector<int>(100);
        benchmark_sink = probe->data();
        delete probe;
        // Read while the scope is still alive and kept outside it for the check.
        allocations = scope.Allocations();
    }
    // The vector object and its array make two allocations, but one is enough to show the counter
    // works, and a compiler may merge or drop some.
    EXPECT_GE(allocations, 1);
}

} // namespace
