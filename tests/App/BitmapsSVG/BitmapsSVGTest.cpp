// The icon set: the table against the published list of codes, the template
// check, rendering (size, channel order, straight alpha, failures), the
// cache's rules and its lock, every icon against rsvg-convert, and a
// contact sheet of all icons for people to look at.
#include "BitmapsSVG.h"
#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PMessage.h"
#include "PPNGWriter.h"
#include "PString.h"
#include "PText2.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using cantivo_test::RunPython;
using cantivo_test::TempDir;

// The codes of the 333 rows in table order, four characters each.
const char kTableCodes[] =
    "add!cleapencarrwdbashearcollexpapowrremorem!closzomozoomclsCclsOlokFphi_pianplay"
    "plaFplaOknobpow2slidsliqminimaxigearpia3pibwpiawpia2kno2equapluslockunloflshvolu"
    "volohistfolddeledel!volmvolovoluimpoexpolivetimlmetrsavestarclouclupcldnwarnchck"
    "pickdownup!!leftrighinfodicefil0fil1fil2fil3fil4fil5fil6fil7fil8fil9out0out1out2"
    "out3out4out5out6out7out8out9menucirclst<lst>ls^vlsv^subdlst^lstvrefrmorvmorharr>"
    "arr<arr^arrvwrenlinkref2scrimagnpalekeybmouseye_gridartbarlrredoundolnk2cloncln2"
    "add+caesQNremirHmirVmrHBmrVBPLAYSTOPRECOREPEREP1SECTFORWBACKFFRWFBCKSFRWSBCK  +1"
    "mendmusifilAfilBfilCfilDfilEfilFfilGfilHoutAoutBoutCoutDoutEoutFoutGoutHch?Fch1F"
    "ch1Och0Fch0OradOradilst1lst2lst3bulbblb2copyPLUSCLOSrest(+)o(+)f[+]o[+]f|||m|||s"
    "|||p|||nfilefilOflmuflmOfexpfexOecancanvcurvchrtrisedeclmicrinspmechfiltsearstru"
    "mutenotenotofolOtracphralghtPLYTLAYOIIIICDEFflatshardba+ApplstromediweakXHischrd"
    "plugplu2mut2solovoicpiaNsynatonncof5forumailbookupdapeopshopDL!!ligRligSligPli!!"
    "lig!AliHAlVRAliVgrd2snapwidtwid2sizerangveloquandba<dbaveraspastselAghstghsoear!"
    "notMDAWMstmpxfrrop_*op_+op_-op_xop_0AI!!sendchatheaLheadwaitdragcht?cht.AI!2set!"
    "graprulerul+font2dot1dot2DOT1DOTGRIDrstasongchdBGchdGeleGacoGchOGchXcirOcirc+   "
    "-   drumgluehelphlpbhammbrusspedarLRarUDAboxBboxCboxDboxEboxAoutBoutCoutDoutEout"
    "NeurVeloMIDI2allmutAprc1prc2prc3waveflautubeselefocu";
// The codes whose templates take the colour first, then height and width. The table test looks
// codes up here to decide which order a row must have.
const char kOrder0Codes[] = "add!cleapencarrwdbashearcollexpapowrremorem!closzomozoomclsCclsO"
                            "lokFplayplaFplaOknobpow2slidsliqminimaxigearpia3pia2kno2lock";

// Packs four characters into a number with the first in the top byte, so "info" gives 0x696E666F.
// The bytes are read as unsigned because a negative char would spill ones into the higher bytes.
// The index counts codes, not characters.
uint32_t CodeAt(const char* codes, int index)
{
    const auto* p = reinterpret_cast<const unsigned char*>(codes + 4 * index);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// For codes that come as run-time strings. The text must have at least four characters, since four
// bytes are read without looking for a terminator.
uint32_t Code(const char* text)
{
    return CodeAt(text, 0);
}

// The reverse of CodeAt, used to name a row in failure messages. The string is built from four
// separate characters, so its length is four whatever the code holds.
std::string CodeText(uint32_t code)
{
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// A row holds a pointer to the template pointer. The inner one may be null, which means the row
// has no artwork, so callers test the result before they use it. The outer one must not be null,
// as the table test asserts.
const char* TemplateOf(int row)
{
    return *kSVGIconTable[row].svgTemplate;
}

// Makes a folder beside the test program, so the result does not depend on the working directory.
// The error code keeps the calls from throwing. If the link cannot be read, its path is empty and
// the folder becomes relative to the working directory.
std::string BuildFolder(const char* name)
{
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / name;
    std::filesystem::create_directories(folder, ec);
    return folder.string();
}

// ---------------------------------------------------------------------------
// The table

TEST(SVGIconTable, RowsFollowThePublishedListAndTheirTemplatesTakeTheirOrder)
{
    std::set<uint32_t> order0;
    for (int i = 0; i < int(sizeof kOrder0Codes - 1) / 4; ++i)
        order0.insert(CodeAt(kOrder0Codes, i));
    // A set drops duplicates, so 31 entries also prove that the list names no code twice.
    ASSERT_EQ(31u, order0.size());
    // This must hold before the loop, because CodeAt reads four characters per row and a table
    // longer than the list would read past its end. The subtracted one is the string's terminator:
    // 333 rows need 1332 characters.
    ASSERT_EQ(sizeof kTableCodes - 1, size_t(4 * kSVGIconCount));

    int counts[5] = {};
    int missing = 0;
    for (int row = 0; row < kSVGIconCount; ++row)
    {
        const svg_icon_row& r = kSVGIconTable[row];
        SCOPED_TRACE(testing::Message() << "row " << row << " '" << CodeText(r.iconCode) << "'");
        EXPECT_EQ(CodeAt(kTableCodes, row), r.iconCode);
        // These two checks stop the test at once, because the order is the index into the five
        // counters below.
        ASSERT_GE(int(r.order), 0);
        ASSERT_LE(int(r.order), 4);
        counts[r.order]++;
        // The expected order follows from the code alone: the 31 listed codes take the colour
        // first, 'live' and 'tonn' take two colours, and the remaining rows take width, height and
        // one colour.
        const SVGParameterOrder want =
            order0.count(r.iconCode) ? kSVGColorHeightWidth
            : (r.iconCode == p_fourcc("live") || r.iconCode == p_fourcc("tonn"))
                ? kSVGWidthHeightColorColor
                : kSVGWidthHeightColor;
        EXPECT_EQ(want, r.order);
        ASSERT_NE(nullptr, r.svgTemplate);
        // A row without artwork is counted and reported at the end but does not fail the test. Its
        // code and order are still checked above.
        if (TemplateOf(row) == nullptr)
            ++missing;
        else
            EXPECT_TRUE(SVGTemplateMatchesOrder(TemplateOf(row), r.order)) << TemplateOf(row);
    }
    // 31, 300 and 2 add up to the 333 rows, so no row is left for orders 1 and 2. Those two are
    // covered by the rendering tests with templates of their own.
    EXPECT_EQ(31, counts[0]);
    EXPECT_EQ(300, counts[3]);
    EXPECT_EQ(2, counts[4]);
    // 'clea' and 'clos' share one drawing.
    const char* clea = TemplateOf(1);
    // Rows count from 0, so 'clea' is the second code of the list and 'clos' the twelfth. Either
    // both have artwork or neither has.
    const char* clos = TemplateOf(11);
    EXPECT_EQ(clea == nullptr, clos == nullptr);
    if (clea != nullptr && clos != nullptr)
    {
        EXPECT_STREQ(clea, clos);
    }
    if (missing > 0)
        std::printf("note: %d of %d rows have no artwork yet\n", missing, kSVGIconCount);
}

TEST(SVGIconTable, TemplateCheckAcceptsExactlyTheOrdersConversions)
{
    // The order is kept as an int so that the cases can also hold values outside the known orders,
    // 7 and -1.
    struct Case
    {
        const char* text;
        int order;
        bool ok;
    };
    // The check compares the sequence of conversions, not their meaning. Height and width are both
    // %d, so "%d %d" fits orders 1 and 2 alike, while "%%" stands for a plain percent sign and
    // takes no value. The spelling counts too: %i, %02x and %2X are refused although printf would
    // accept them for the same values.
    const Case cases[] = {
        {"fill='#%02X%02X%02X' height='%d' width='%d'", 0, true},
        {"width='%d' height='%d' fill='#%02X%02X%02X'", 3, true},
        {"%d %d #%02X%02X%02X #%02X%02X%02X", 4, true},
        {"%d %d", 1, true},
        {"%d %d", 2, true},
        {"100%% %d %d 50%%", 1, true},
        {"width='%d' height='%d' fill='#%02X%02X%02X'", 0, false}, // wrong sequence
        {"%d %d #%02X%02X", 3, false},                             // one missing
        {"%d %d #%02X%02X%02X %d", 3, false},                      // one extra
        {"%d %d %s", 1, false},
        {"%d %i", 1, false},
        {"%d %d #%02x%02X%02X", 3, false},
        {"%d %d #%2X%02X%02X", 3, false},
        {"%d %d #%02X%02X%02X%", 3, false}, // trailing '%'
        {"%d %d %n", 1, false},
        {"%d %d", 7, false},
        {"%d %d", -1, false},
        {"", 1, false},
        {nullptr, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << " order " << c.order);
        EXPECT_EQ(c.ok, SVGTemplateMatchesOrder(c.text, SVGParameterOrder(c.order)));
    }
}

// ---------------------------------------------------------------------------
// Rendering

// A square in the colour over the left half, the same at half opacity over
// the right half; "%%" must come out as "%".
const char kHalvesTemplate[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' fill='#%02X%02X%02X'>"
    "<rect x='0' y='0' width='50%%' height='100%%'/>"
    "<rect x='50%%' y='0' width='50%%' height='100%%' fill-opacity='0.5'/></svg>";

TEST(RenderSVGImage, FillsTheRequestedSizeInTheColoursOwnChannelsWithStraightAlpha)
{
    // The height comes before the width in this call, whatever order the template uses. The sides
    // differ, 6 high and 8 wide, so that a mix-up shows in the checks below.
    std::unique_ptr<PBufferWindow> b(
        RenderSVGImage(kHalvesTemplate, kSVGWidthHeightColor, 6, 8, 0xFF123456));
    ASSERT_NE(nullptr, b);
    ASSERT_NE(nullptr, b->pixels);
    EXPECT_EQ(8, b->width);
    EXPECT_EQ(6, b->height);
    EXPECT_EQ(4, b->bytesPerPixel);
    EXPECT_EQ(PRect(0, 0, 8, 6), b->clip);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const uint32_t p = b->GetPixel(x, y);
            // Half of 8 is 4, so the two rectangles meet on a pixel boundary and no column holds a
            // blend of both.
            if (x < 4)
                EXPECT_EQ(0xFF123456u, p);
            else
            {
                // Cairo stores 0x12 x 128 / 255 = 9 (premultiplied); un-premultiplied
                // with rounding: (9 x 255 + 64) / 128 = 18 = 0x12 again.
                EXPECT_EQ(0x80u, p >> 24);
                // The other two channels survive the same way. Green 0x34 is stored as 26 and
                // comes back as (26 x 255 + 64) / 128 = 52 = 0x34. Blue 0x56 is stored as 43 and
                // comes back as 86 = 0x56.
                EXPECT_EQ(0x123456u, p & 0xFFFFFF);
            }
        }
    // Memory order is blue, green, red, alpha.
    EXPECT_EQ(0x56, b->pixels[0]);
    EXPECT_EQ(0x34, b->pixels[1]);
    EXPECT_EQ(0x12, b->pixels[2]);
    EXPECT_EQ(0xFF, b->pixels[3]);
}

TEST(RenderSVGImage, EveryOrderPutsItsValuesInPlace)
{
    // The document's size comes from the lengths, so a swapped pair leaves
    // the far corner of a 7 x 3 bitmap empty; a swapped colour byte shows in
    // the pixel.
    const char* const templates[5] = {
        "<svg xmlns='http://www.w3.org/2000/svg' fill='#%02X%02X%02X' height='%d' width='%d'>"
        "<rect width='100%%' height='100%%'/></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg' height='%d' width='%d' fill='#123456'>"
        "<rect width='100%%' height='100%%'/></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' fill='#123456'>"
        "<rect width='100%%' height='100%%'/></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' fill='#%02X%02X%02X'>"
        "<rect width='100%%' height='100%%'/></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d'>"
        "<rect x='1' y='1' width='5' height='1' fill='#%02X%02X%02X' stroke='#%02X%02X%02X' "
        "stroke-width='2'/></svg>",
    };
    // The loop index is both the place in the template list and the value of the order, so the
    // templates must stay in the sequence of the enumeration.
    for (int order = 0; order < 5; ++order)
    {
        SCOPED_TRACE(testing::Message() << "order " << order);
        // The bitmap is 3 high and 7 wide. In the last template the stroke is centred on a
        // rectangle from (1, 1) to (6, 2) and reaches one pixel to either side, so it covers the 7
        // x 3 area up to the corners and hides the fill.
        std::unique_ptr<PBufferWindow> b(
            RenderSVGImage(templates[order], SVGParameterOrder(order), 3, 7, 0xFF123456));
        ASSERT_NE(nullptr, b->pixels);
        // With the lengths swapped the document would be 3 wide and 7 high, which leaves (6, 0)
        // and (6, 2) empty.
        for (const PPoint& p : {PPoint(0, 0), PPoint(6, 0), PPoint(0, 2), PPoint(6, 2)})
            EXPECT_EQ(0xFF123456u, b->GetPixel(int(p.x), int(p.y))) << p.x << "," << p.y;
    }
}

TEST(RenderSVGImage, ADocumentOfAnotherSizeIsCroppedOrPaddedToTheRequestedSize)
{
    // The document is 10 x 10 whatever is asked; the lengths go into unused
    // attributes.
    const char text[] = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' "
                        "data-h='%d' data-w='%d'><rect width='10' height='10' fill='red'/></svg>";
    // The colour is passed as 0 because this order hands no colour to the template; the red is
    // written into the document itself.
    std::unique_ptr<PBufferWindow> big(RenderSVGImage(text, kSVGHeightWidth, 16, 20, 0));
    ASSERT_NE(nullptr, big->pixels);
    EXPECT_EQ(20, big->width);
    EXPECT_EQ(16, big->height);
    // (9, 9) is the last pixel of the document and (10, 9) the first one beside it, so the pair
    // pins the edge exactly. The padding must be fully transparent.
    EXPECT_EQ(0xFFFF0000u, big->GetPixel(9, 9));
    EXPECT_EQ(0u, big->GetPixel(10, 9));
    EXPECT_EQ(0u, big->GetPixel(19, 15));

    // The opposite case: 3 high and 5 wide is smaller than the document, so the last pixel of the
    // bitmap, (4, 2), is still covered.
    std::unique_ptr<PBufferWindow> small(RenderSVGImage(text, kSVGHeightWidth, 3, 5, 0));
    ASSERT_NE(nullptr, small->pixels);
    EXPECT_EQ(5, small->width);
    EXPECT_EQ(3, small->height);
    EXPECT_EQ(0xFFFF0000u, small->GetPixel(4, 2));
}

TEST(RenderSVGImage, FailuresPrintTheirLineAndGiveABitmapWithoutPixels)
{
    const char good[] = "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' "
                        "fill='#%02X%02X%02X'/>";
    struct Case
    {
        const char* name;
        const char* text;
        int order;
        int height, width;
        const char* line;
    };
    // The cases follow the stages of rendering. The unclosed document has the right conversions
    // and so fails in the parser, not in the template check. 40000 x 40000 x 4 is 6.4 billion
    // bytes, more than a 32-bit int can count. A row of 33000 pixels needs just 132000 bytes, so
    // it passes the allocation and fails at Cairo's limit of 32767 pixels a side.
    const Case cases[] = {
        {"no template (artwork not filled in)", nullptr, 3, 16, 16, "Could not open SVG image."},
        {"conversion the order does not pass", "<svg %s %d %d %02X%02X%02X/>", 3, 16, 16,
         "Could not open SVG image."},
        {"unknown order", good, 9, 16, 16, "Could not open SVG image."},
        {"not an SVG document", "<svg width='%d' height='%d' fill='#%02X%02X%02X'", 3, 16, 16,
         "Could not open SVG image."},
        {"zero width", good, 3, 16, 0, "Could not alloc image buffer."},
        {"negative height", good, 3, -4, 16, "Could not alloc image buffer."},
        {"more bytes than a bitmap holds", good, 3, 40000, 40000, "Could not alloc image buffer."},
        {"wider than the rasteriser draws", good, 3, 1, 33000, "Could not init rasterizer."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        std::unique_ptr<PBufferWindow> b(
            RenderSVGImage(c.text, SVGParameterOrder(c.order), c.height, c.width, 0xFFFF0000));
        // Reading the captured text also ends the capture, so this has to come before the
        // assertions that can leave the test. The comparison is exact: one line and nothing more.
        EXPECT_EQ(std::string(c.line) + "\n", testing::internal::GetCapturedStdout());
        ASSERT_NE(nullptr, b);
        // A failure still gives an object, never null, so callers have to look at the pixels to
        // see whether there is a drawing.
        EXPECT_EQ(nullptr, b->pixels);
        EXPECT_FALSE(b->ownsPixels);
        EXPECT_EQ(PRect(0, 0, c.width, c.height), b->clip);
        // For the negative height only the clip rectangle above is checked against the request.
        if (c.width >= 0 && c.height >= 0)
        {
            EXPECT_EQ(c.width, b->width);
            EXPECT_EQ(c.height, b->height);
        }
    }
}

// Without librsvg (made to look missing, in a fresh child process) an icon
// is a bitmap without pixels, the line says what is missing, and the cache
// and the drawing path carry on without crashing.
TEST(RenderSVGImage, WithoutTheLibraryIconsStayEmptyWithAClearText)
{
    // This style runs the test program again for the child, so the child has not yet loaded the
    // library when the variable is set. The parent's environment and cache stay untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations inside the child would not reach the parent, so the child gathers its
    // findings in flags and reports them by its exit code. The library's error text goes to
    // stderr, where the pattern is matched. The drawing call must return true even though the icon
    // has no pixels, because the code itself is known.
    EXPECT_EXIT(
        {
            setenv("CANTIVO_WITHOUT_LIBRARIES", "librsvg-2.so.2", 1);
            const char svg[] = "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d' "
                               "fill='#%02X%02X%02X'/>";
            std::unique_ptr<PBufferWindow> b(
                RenderSVGImage(svg, SVGParameterOrder(3), 16, 16, 0xFFFF0000));
            const bool empty = b != nullptr && b->pixels == nullptr && b->width == 16;
            PBufferWindow* cached = GetCachedSVGImage(p_fourcc("info"), 0xFF0A0B0C, 16, 16);
            const bool cachedEmpty = cached != nullptr && cached->pixels == nullptr;
            PBufferWindow target;
            target.SetTo(PRect(0, 0, 32, 32), 4);
            const bool drawnCall =
                DrawCachedSVGImage(p_fourcc("info"), 0xFF0A0B0D, 16, 16, target, PPoint(0, 0));
            const char* text = SVGLibraryError();
            std::fprintf(stderr, "[%s]\n", text != nullptr ? text : "none");
            std::_Exit(empty && cachedEmpty && drawnCall ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "\\[SVG icons need librsvg 2\\]");
}

// ---------------------------------------------------------------------------
// The cache. It is process-wide, so every test asks in colours of its own.

TEST(GetCachedSVGImage, AppliesTheAliasAndKeepsOneRecordPerCombination)
{
    // Earlier tests may have left records, so the checks use the difference to this count and not
    // a fixed number.
    const int before = CountCachedSVGImages();
    PBufferWindow* alias = GetCachedSVGImage(p_fourcc("xxxx"), 0xFF010101, 16, 16);
    ASSERT_NE(nullptr, alias);
    EXPECT_EQ(before + 1, CountCachedSVGImages());
    // 'xxxx' is not in the table and stands for 'dbas'. Getting the same pointer shows that the
    // alias is replaced before the look-up, so the two names do not make two records.
    EXPECT_EQ(alias, GetCachedSVGImage(p_fourcc("dbas"), 0xFF010101, 16, 16));
    EXPECT_EQ(alias, GetCachedSVGImage(p_fourcc("xxxx"), 0xFF010101, 16, 16));
    EXPECT_EQ(before + 1, CountCachedSVGImages());

    // Unknown codes give null and leave the cache alone.
    for (const char* code : {"zzzz", "    ", "INFO"})
        EXPECT_EQ(nullptr, GetCachedSVGImage(Code(code), 0xFF010101, 16, 16)) << code;
    EXPECT_EQ(nullptr, GetCachedSVGImage(0, 0xFF010101, 16, 16));
    EXPECT_EQ(before + 1, CountCachedSVGImages());

    // Two colours are two records and two bitmaps; width 0 takes the height.
    PBufferWindow* a = GetCachedSVGImage(p_fourcc("info"), 0xFF010102, 24, 0);
    PBufferWindow* b = GetCachedSVGImage(p_fourcc("info"), 0xFF010103, 24, 24);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(24, a->width);
    EXPECT_EQ(24, a->height);
    // The record made with width 0 is found by asking for 24 x 24, so the missing width is filled
    // in before the key is formed.
    EXPECT_EQ(a, GetCachedSVGImage(p_fourcc("info"), 0xFF010102, 24, 24));
    // The three new records are the alias and the two colours. The repeated requests added none.
    EXPECT_EQ(before + 3, CountCachedSVGImages());
    // Width and height are separate keys.
    PBufferWindow* wide = GetCachedSVGImage(p_fourcc("info"), 0xFF010102, 24, 30);
    EXPECT_NE(a, wide);
    EXPECT_EQ(30, wide->width);
    EXPECT_EQ(before + 4, CountCachedSVGImages());
}

// The plug-in's last module exit frees the cache; a later load asks again.
TEST(GetCachedSVGImage, FreeingTheCacheDeletesItsBitmapsAndTheNextRequestStartsAnew)
{
    ASSERT_NE(nullptr, GetCachedSVGImage(p_fourcc("info"), 0xFF010201, 20, 20));
    ASSERT_GT(CountCachedSVGImages(), 0);
    // Pointers handed out before this call are dead afterwards, including the ones other tests
    // received. That is why no test here keeps a pointer beyond its own end.
    FreeSVGImageCache();
    EXPECT_EQ(0, CountCachedSVGImages());
    FreeSVGImageCache(); // an empty cache: nothing is freed twice
    // The new bitmap may land at the old address, so a comparison with the earlier pointer would
    // prove nothing. The width and the count of 1 are checked instead.
    PBufferWindow* again = GetCachedSVGImage(p_fourcc("info"), 0xFF010201, 20, 20);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(20, again->width);
    EXPECT_EQ(again, GetCachedSVGImage(p_fourcc("info"), 0xFF010201, 20, 20));
    EXPECT_EQ(1, CountCachedSVGImages());
}

TEST(GetCachedSVGImage, ARepeatedCodeIsFoundAtItsFirstRow)
{
    // 'volo' is row 40 and again row 46.
    ASSERT_EQ(p_fourcc("volo"), kSVGIconTable[40].iconCode);
    ASSERT_EQ(p_fourcc("volo"), kSVGIconTable[46].iconCode);
    // Rendering prints a line when a row has no artwork. The capture keeps that out of the test's
    // output, because such a row is allowed here.
    testing::internal::CaptureStdout();
    PBufferWindow* cached = GetCachedSVGImage(p_fourcc("volo"), 0xFF020202, 20, 20);
    std::unique_ptr<PBufferWindow> first(
        RenderSVGImage(TemplateOf(40), kSVGIconTable[40].order, 20, 20, 0xFF020202));
    testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, cached);
    // Both must have pixels or both must lack them. Only then can the 20 x 20 x 4 = 1600 bytes be
    // compared.
    ASSERT_EQ(first->pixels == nullptr, cached->pixels == nullptr);
    if (first->pixels != nullptr)
    {
        EXPECT_EQ(0, std::memcmp(first->pixels, cached->pixels, 20 * 20 * 4));
    }
}

// Knows a single token, 0x42, and hands other colours back unchanged, so a plain colour gives the
// same key with or without the resolver.
uint32_t TestTokenResolver(uint32_t colour)
{
    return colour == 0x00000042 ? 0xFF030303 : colour;
}

TEST(GetCachedSVGImage, ResolvesColourTokensBeforeTheLookUp)
{
    SetColorTokenResolver(TestTokenResolver);
    PBufferWindow* viaToken = GetCachedSVGImage(p_fourcc("info"), 0x00000042, 16, 16);
    // Counted after the first request, so the plain colour must find the record made through the
    // token and not add one.
    const int count = CountCachedSVGImages();
    PBufferWindow* plain = GetCachedSVGImage(p_fourcc("info"), 0xFF030303, 16, 16);
    // The resolver is global. It is removed before the assertions, since a failing ASSERT returns
    // at once and would leave it installed for later tests.
    SetColorTokenResolver(nullptr);
    ASSERT_NE(nullptr, viaToken);
    EXPECT_EQ(viaToken, plain);
    EXPECT_EQ(count, CountCachedSVGImages());
}

TEST(GetCachedSVGImage, HeightZeroTakesTheStandardButtonHeight)
{
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    engine->AssignFontForFunction("system", PString("Roboto"));
    const int side = int(engine->GetStandardButtonHeight());
    // The assertion that follows leaves the test when it fails, so the engine has to be released
    // here first to keep Acquire and Release in pairs.
    if (side <= 0)
        PFontEngine::Release();
    ASSERT_GT(side, 0);
    SetColorTokenResolver(TestTokenResolver);
    PBufferWindow* icon = GetCachedSVGImage(p_fourcc("info"), 0x00000042, 0, 0);
    PBufferWindow* again = GetCachedSVGImage(p_fourcc("info"), 0x00000042, 0, 0);
    // Here -5 is the height and 0 the width. A negative height counts as 0, and the colour is the
    // one the token resolves to, so the same record must be found.
    PBufferWindow* negative = GetCachedSVGImage(p_fourcc("info"), 0xFF030303, -5, 0);
    SetColorTokenResolver(nullptr);
    PFontEngine::Release();
    ASSERT_NE(nullptr, icon);
    EXPECT_EQ(side, icon->width);
    EXPECT_EQ(side, icon->height);
    EXPECT_EQ(icon, again);
    EXPECT_EQ(icon, negative);
}

TEST(GetCachedSVGImage, ThreadsAskingAtOnceShareOneBitmapPerCombination)
{
    constexpr int kThreads = 8;
    constexpr int kCombinations = 6;
    const int before = CountCachedSVGImages();
    // Each thread writes to its own row, so the array needs no lock, and the main thread reads it
    // after the joins. What is under test is the cache's own lock.
    PBufferWindow* got[kThreads][kCombinations] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [t, &got]
            {
                for (int i = 0; i < kCombinations; ++i)
                {
                    // Each thread starts at another combination, so they collide.
                    const int c = (i + t) % kCombinations;
                    // The colour differs with each combination and the height alternates between
                    // 18 and 19, which gives six distinct keys.
                    got[t][c] = GetCachedSVGImage(p_fourcc("gear"), 0xFF040400 + c, 18 + c % 2, 0);
                }
            });
    for (std::thread& t : threads)
        t.join();
    // 8 threads with 6 requests make 48 calls but just 6 new records. Without the lock, two
    // threads could both miss the same key and both add it.
    EXPECT_EQ(before + kCombinations, CountCachedSVGImages());
    for (int c = 0; c < kCombinations; ++c)
        for (int t = 0; t < kThreads; ++t)
        {
            ASSERT_NE(nullptr, got[t][c]);
            EXPECT_EQ(got[0][c], got[t][c]) << "thread " << t << " combination " << c;
        }
}

// ---------------------------------------------------------------------------
// Icons drawn from texts: a bounded part of the cache

// Puts the default bounds back, whatever a test set.
struct DefaultBoundsAtExit
{
    // Being a destructor, this also runs when a failing ASSERT leaves the test early, so tight
    // bounds cannot leak into later tests.
    ~DefaultBoundsAtExit() { SetSVGCacheBounds(kMaxDrawnSVGImages, kMaxDrawnSVGImageBytes); }
};

// Draws a square icon at the target's origin: the side goes in as the height, and width 0 takes
// the height.
bool Draw(uint32_t colour, int side, PBufferWindow& target)
{
    return DrawCachedSVGImage(p_fourcc("info"), colour, side, 0, target, PPoint(0, 0));
}

TEST(DrawCachedSVGImage, EvictsTheLeastRecentlyDrawnIcon)
{
    DefaultBoundsAtExit restore;
    // Bounds of zero throw out the drawn icons left by earlier tests but not the kept ones. The
    // count taken next therefore holds kept icons alone, and the numbers below start from a known
    // state.
    SetSVGCacheBounds(0, 0);
    ASSERT_EQ(0, GetSVGCacheUsage().drawnRecords);
    const int before = CountCachedSVGImages();
    SetSVGCacheBounds(4, size_t(1) << 20);
    PBufferWindow target(PRect(0, 0, 16, 16), 4);
    // One icon of another size tells by the bytes which record went.
    ASSERT_TRUE(Draw(0xFF0A0001, 8, target));
    ASSERT_TRUE(Draw(0xFF0A0002, 9, target));
    ASSERT_TRUE(Draw(0xFF0A0003, 8, target));
    ASSERT_TRUE(Draw(0xFF0A0004, 8, target));
    EXPECT_EQ(4, GetSVGCacheUsage().drawnRecords);
    // Three icons of 8 x 8 and one of 9 x 9 make 273 pixels, or 1092 bytes.
    EXPECT_EQ(size_t(3 * 64 + 81) * 4, GetSVGCacheUsage().drawnBytes);
    ASSERT_TRUE(Draw(0xFF0A0001, 8, target)); // a hit: the first is now the newest
    EXPECT_EQ(before + 4, CountCachedSVGImages());
    ASSERT_TRUE(Draw(0xFF0A0005, 8, target));
    EXPECT_EQ(before + 4, CountCachedSVGImages());
    EXPECT_EQ(4, GetSVGCacheUsage().drawnRecords);
    // The 9 x 9 icon was the oldest after the hit and had to go, which leaves 4 x 64 x 4 = 1024
    // bytes. Had the hit not renewed the first icon, that one would have gone and the sum would
    // still be 1092.
    EXPECT_EQ(size_t(4 * 64) * 4, GetSVGCacheUsage().drawnBytes);

    // Unknown codes draw nothing and add nothing.
    PBufferWindow blank(PRect(0, 0, 16, 16), 4);
    // The target starts out empty, so a single touched pixel would show that something was drawn
    // for the unknown code.
    EXPECT_FALSE(DrawCachedSVGImage(p_fourcc("zzzz"), 0xFF0A0006, 8, 0, blank, PPoint(0, 0)));
    EXPECT_EQ(before + 4, CountCachedSVGImages());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(0u, blank.GetPixel(x, y));
}

TEST(DrawCachedSVGImage, DrawsWhatTheKeptIconHoldsAndNeverFreesAKeptIcon)
{
    DefaultBoundsAtExit restore;
    SetSVGCacheBounds(0, 0);
    SetSVGCacheBounds(2, size_t(1) << 20);
    PBufferWindow* kept = GetCachedSVGImage(p_fourcc("info"), 0xFF0A0100, 12, 0);
    ASSERT_NE(nullptr, kept);
    ASSERT_NE(nullptr, kept->pixels);
    // Drawn over an empty bitmap, the icon lands as the kept bitmap's copy.
    PBufferWindow drawn(PRect(0, 0, 12, 12), 4);
    PBufferWindow copied(PRect(0, 0, 12, 12), 4);
    ASSERT_TRUE(Draw(0xFF0A0100, 12, drawn));
    p_copy_image_fast(copied, *kept, PRect(0, 0, 12, 12), 1);
    EXPECT_EQ(0, std::memcmp(drawn.pixels, copied.pixels, 12 * 12 * 4));
    // Drawing an icon that is already kept uses its record and does not move it to the evictable
    // part.
    EXPECT_EQ(0, GetSVGCacheUsage().drawnRecords);

    // A drawn icon handed out later is kept from then on: many more drawn
    // icons evict others, never it (the sanitizer build sees a freed one).
    ASSERT_TRUE(Draw(0xFF0A0101, 12, drawn));
    PBufferWindow* promoted = GetCachedSVGImage(p_fourcc("info"), 0xFF0A0101, 12, 0);
    ASSERT_NE(nullptr, promoted);
    ASSERT_NE(nullptr, promoted->pixels);
    // A copy of the pixels, so that the end of the test can tell whether the bitmap still holds
    // the same image and not just whether the pointer is the same.
    const std::vector<uint8_t> snapshot(promoted->pixels, promoted->pixels + 12 * 12 * 4);
    // Handing out the pointer takes the record out of the bounded part, because the caller may
    // hold on to it and eviction would free it under them.
    EXPECT_EQ(0, GetSVGCacheUsage().drawnRecords);
    // Eight new colours against a bound of two records, so at least six evictions happen while the
    // two kept icons must stay.
    for (uint32_t c = 0xFF0A0102; c < 0xFF0A010A; ++c)
        ASSERT_TRUE(Draw(c, 12, drawn));
    EXPECT_EQ(2, GetSVGCacheUsage().drawnRecords);
    EXPECT_EQ(promoted, GetCachedSVGImage(p_fourcc("info"), 0xFF0A0101, 12, 0));
    EXPECT_EQ(kept, GetCachedSVGImage(p_fourcc("info"), 0xFF0A0100, 12, 0));
    ASSERT_EQ(12, promoted->width);
    EXPECT_EQ(0, std::memcmp(promoted->pixels, snapshot.data(), snapshot.size()));
}

TEST(DrawCachedSVGImage, KeepsWithinItsBytesAndDrawsWhatIsTooLargeToKeep)
{
    DefaultBoundsAtExit restore;
    // Room for exactly three icons of 16 x 16: 3 x 1024 = 3072 bytes. The record bound of 100 is
    // far out of reach, so the bytes alone decide.
    const size_t bound = 3 * 16 * 16 * 4;
    SetSVGCacheBounds(0, 0);
    SetSVGCacheBounds(100, bound);
    PBufferWindow target(PRect(0, 0, 40, 40), 4);
    for (uint32_t c = 0xFF0A0200; c < 0xFF0A0205; ++c)
        ASSERT_TRUE(Draw(c, 16, target));
    // Five icons were drawn and the bound holds three. A total equal to the bound is still
    // allowed.
    EXPECT_EQ(3, GetSVGCacheUsage().drawnRecords);
    EXPECT_EQ(bound, GetSVGCacheUsage().drawnBytes);

    // 40 x 40 pixels exceed the whole bound: drawn, not kept, nothing evicted.
    PBufferWindow big(PRect(0, 0, 40, 40), 4);
    const int before = CountCachedSVGImages();
    // The icon needs 6400 bytes against a bound of 3072. Making room for it would empty the cache
    // and still not be enough, so the counts must stay as they were.
    ASSERT_TRUE(Draw(0xFF0A0205, 40, big));
    EXPECT_EQ(before, CountCachedSVGImages());
    EXPECT_EQ(3, GetSVGCacheUsage().drawnRecords);
    // One visible pixel is enough to show that the icon was drawn although it was not stored.
    bool any = false;
    for (int y = 0; y < 40 && !any; ++y)
        for (int x = 0; x < 40 && !any; ++x)
            any = big.GetPixel(x, y) != 0;
    EXPECT_TRUE(any);
}

// The fuzzing fixtures: byte 0 the wrap width, byte 1 the width the text is
// shortened to, then a text; laid out, measured and drawn as a label with the
// icon set installed, under the default bounds and a tight one.
TEST(DrawCachedSVGImage, MarkupFixturesKeepTheCacheWithinItsBound)
{
    DefaultBoundsAtExit restore;
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    engine->AssignFontForFunction("system", PString("Roboto"));
    InstallSVGIcons();
    // Every icon is rendered anew per colour, so the tight bound runs on the
    // short fixture only (the long one would render all its icons twice).
    const struct
    {
        const char* file;
        int records;
        size_t bytes;
    } cases[] = {
        {"icon-cache-growth", kMaxDrawnSVGImages, kMaxDrawnSVGImageBytes},
        {"icon-cache-growth-file-name", kMaxDrawnSVGImages, kMaxDrawnSVGImageBytes},
        {"icon-cache-growth-file-name", 4, size_t(256) << 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + " bound " + std::to_string(c.records));
        // Clears the drawn icons of the case before, so the usage read at the end comes from this
        // fixture alone.
        SetSVGCacheBounds(0, 0);
        SetSVGCacheBounds(c.records, c.bytes);
        std::ifstream in(
            cantivo_test::DataPath(std::string("App/BitmapsSVG/data/text_markup/") + c.file),
            std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // The two width bytes must be there before they are read and before the text is taken from
        // position 2.
        ASSERT_GE(bytes.size(), 2u);
        PText2 label(bytes.substr(2).c_str(), nullptr, 0xFF000000u);
        // The cast gives a width from 0 to 255; a plain char may be signed and would turn bytes
        // from 128 up into negative widths.
        label.SetWrapWidth(static_cast<unsigned char>(bytes[0]));
        label.LimitStringWidth(static_cast<unsigned char>(bytes[1]), 0, true);
        int width = 0, height = 0;
        label.GetExtents(&width, &height);
        // The extents come from the fixture's text. The lower limit gives the bitmap at least one
        // pixel, and the upper one keeps it to 2048 x 2048 x 4 = 16 MiB.
        PBufferWindow bitmap(
            PRect(0, 0, float(std::clamp(width, 1, 2048)), float(std::clamp(height, 1, 2048))), 4);
        label.Render(&bitmap, PPoint(0, 0));
        const SVGCacheUsage usage = GetSVGCacheUsage();
        // Without this check a fixture that draws no icon would pass the bounds below trivially.
        EXPECT_GT(usage.drawnRecords, 0);
        EXPECT_LE(usage.drawnRecords, c.records);
        EXPECT_LE(usage.drawnBytes, c.bytes);
        // Every icon at most the markup bound high.
        EXPECT_LE(usage.drawnBytes,
                  size_t(usage.drawnRecords) * kMaxMarkupIconPixels * kMaxMarkupIconPixels * 4);
    }
    // The provider and the drawer are global hooks set by InstallSVGIcons, so both are taken out
    // again for the tests that follow.
    SetIconImageProvider(nullptr);
    SetIconImageDrawer(nullptr);
    PFontEngine::Release();
}

TEST(GetCachedSVGImage, IsTheInstalledIconProvider)
{
    // Another test may have installed the icons before, so the hooks are cleared first. With no
    // provider even a known code has to give null.
    SetIconImageProvider(nullptr);
    SetIconImageDrawer(nullptr);
    EXPECT_EQ(nullptr, p_get_icon_image(p_fourcc("info"), 0xFF050505, 16, 16));
    InstallSVGIcons();
    PBufferWindow* icon = p_get_icon_image(p_fourcc("info"), 0xFF050505, 16, 16);
    EXPECT_NE(nullptr, icon);
    EXPECT_EQ(icon, GetCachedSVGImage(p_fourcc("info"), 0xFF050505, 16, 16));
    EXPECT_EQ(nullptr, p_get_icon_image(p_fourcc("zzzz"), 0xFF050505, 16, 16));
    SetIconImageProvider(nullptr);
}

// ---------------------------------------------------------------------------
// Every icon

struct Variant
{
    // The height comes first, as in RenderSVGImage, so {20, 37} is 20 high and 37 wide.
    int height, width;
    uint32_t colour;
};
// Sizes square, small and wider than high (the artwork's box is centred),
// in opaque red and in a translucent colour (templates take only the colour's
// red, green and blue).
const Variant kVariants[] = {
    {24, 24, 0xFFFF0000}, {16, 16, 0xFFFF0000}, {20, 37, 0xFFFF0000},
    {16, 16, 0x80336699}, {24, 24, 0x80336699}, {20, 37, 0x80336699},
};

TEST(SVGIcons, EveryIconDrawsSomethingInTheRequestedColourOnly)
{
    int checked = 0;
    for (int row = 0; row < kSVGIconCount; ++row)
    {
        if (TemplateOf(row) == nullptr)
            continue;
        SCOPED_TRACE(testing::Message()
                     << "row " << row << " '" << CodeText(kSVGIconTable[row].iconCode) << "'");
        std::unique_ptr<PBufferWindow> b(
            RenderSVGImage(TemplateOf(row), kSVGIconTable[row].order, 24, 24, 0xFFFF0000));
        // A template that exists must render, so a row with artwork that gives no pixels stops the
        // test here.
        ASSERT_NE(nullptr, b->pixels);
        int drawn = 0, otherColour = 0;
        for (int i = 0; i < 24 * 24; ++i)
        {
            const uint32_t p = b->GetPixel(i % 24, i / 24);
            drawn += (p >> 24) != 0;
            // Soft edges count as well. With straight alpha a half-covered pixel keeps the full
            // red and differs just in its alpha, so a visible pixel that is not pure red means a
            // colour fixed in the template.
            otherColour += (p >> 24) != 0 && (p & 0xFFFFFF) != 0xFF0000;
        }
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(0, otherColour);
        ++checked;
    }
    std::printf("checked %d icons\n", checked);
}

TEST(SVGIcons, EveryIconEqualsRsvgConvertsRendering)
{
    // The reference program is an optional tool, so its absence skips the test and does not fail
    // it.
    if (cantivo_test::RunProgram("rsvg-convert", {"--version"}).exitCode != 0)
        GTEST_SKIP() << "rsvg-convert is not installed";
    const char* all = std::getenv("CANTIVO_SVG_ALL_VARIANTS");
    const bool allVariants = all != nullptr && std::strcmp(all, "1") == 0;
    TempDir dir;
    std::ofstream manifest(dir / "manifest.txt");
    int cases = 0, missing = 0;
    for (int row = 0; row < kSVGIconCount; ++row)
    {
        const char* text = TemplateOf(row);
        if (text == nullptr)
        {
            ++missing;
            continue;
        }
        const std::string templatePath = dir / ("row" + std::to_string(row) + ".txt");
        // The template is saved unfilled. The manifest line carries the order, sizes and colour,
        // so the script has what it needs to fill it in without our formatting code.
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            templatePath, std::vector<unsigned char>(text, text + std::strlen(text))));
        // Every row at 24 x 24 in red and at one of the other variants in turn,
        // which keeps one rsvg-convert run per case affordable;
        // CANTIVO_SVG_ALL_VARIANTS=1 runs every variant of every row.
        for (size_t v = 0; v < std::size(kVariants); ++v)
        {
            // Variant 0 runs for each row and one of the other five is chosen by the row number:
            // row 0 takes variant 1, row 7 takes 1 + 7 % 5 = 3. Neighbouring rows thus cover
            // different sizes and colours.
            if (!allVariants && v != 0 && v != 1 + size_t(row) % (std::size(kVariants) - 1))
                continue;
            const Variant& var = kVariants[v];
            std::unique_ptr<PBufferWindow> b(
                RenderSVGImage(text, kSVGIconTable[row].order, var.height, var.width, var.colour));
            const std::string name = "row" + std::to_string(row) + "-" + std::to_string(v);
            const std::string ours = dir / (name + ".png");
            ASSERT_TRUE(WritePNG(*b, ours.c_str())) << name;
            char colour[16];
            std::snprintf(colour, sizeof colour, "%08X", var.colour);
            manifest << name << ' ' << int(kSVGIconTable[row].order) << ' ' << var.height << ' '
                     << var.width << ' ' << colour << ' ' << templatePath << ' ' << ours << '\n';
            ++cases;
        }
    }
    // Closing writes out what is still buffered. Without it the script could read a manifest that
    // lacks its last lines.
    manifest.close();
    if (missing > 0)
        std::printf("note: %d rows have no artwork yet and were skipped\n", missing);
    if (cases == 0)
        GTEST_SKIP() << "no row has artwork yet";
    const auto run =
        RunPython("App/BitmapsSVG/data/svg_reference.py", {dir / "manifest.txt", dir.Path()});
    EXPECT_EQ(0, run.exitCode) << run.output;
    // The exit code alone would not show a script that compared too few images, so the number of
    // comparisons must equal the cases written here.
    EXPECT_NE(std::string::npos,
              run.output.find("compared " + std::to_string(cases) + " differing 0"))
        << run.output;
}

// 3 x 5 digits for the row numbers of the contact sheet.
const char* const kDigits[10] = {
    "111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
    "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111"};

// Draws the number with its top left corner at (x, y). A digit takes three columns and one empty
// one, hence the step of 4; character k of its pattern lies in column k % 3 and row k / 3. The
// number must not be negative, since a minus sign has no pattern.
void DrawNumber(PBufferWindow& sheet, int x, int y, int number, uint32_t colour)
{
    const std::string text = std::to_string(number);
    for (size_t i = 0; i < text.size(); ++i)
        for (int k = 0; k < 15; ++k)
            if (kDigits[text[i] - '0'][k] == '1')
                sheet.SetPixel(x + int(i) * 4 + k % 3, y + k / 3, colour);
}

TEST(SVGIcons, ContactSheetOfAllIcons)
{
    constexpr int kColumns = 20, kCellWidth = 40, kCellHeight = 44, kSide = 32;
    constexpr uint32_t kBackground = 0xFFF2F2F2, kInk = 0xFF202830;
    // Rounded up, so a last row that is not full still gets its space: (333 + 19) / 20 = 17 rows,
    // and a sheet of 800 x 748 pixels.
    const int rows = (kSVGIconCount + kColumns - 1) / kColumns;
    PBufferWindow sheet(PRect(0, 0, kColumns * kCellWidth, rows * kCellHeight), 4);
    ASSERT_NE(nullptr, sheet.pixels);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x)
            sheet.SetPixel(x, y, kBackground);

    int drawn = 0;
    for (int row = 0; row < kSVGIconCount; ++row)
    {
        const int left = (row % kColumns) * kCellWidth + (kCellWidth - kSide) / 2;
        // Two pixels above the icon, 32 for the icon, 3 between and 5 for the number make 42 of
        // the cell's 44 rows, so a number does not run into the cell below.
        const int top = (row / kColumns) * kCellHeight + 2;
        std::unique_ptr<PBufferWindow> icon;
        if (TemplateOf(row) != nullptr)
            icon.reset(
                RenderSVGImage(TemplateOf(row), kSVGIconTable[row].order, kSide, kSide, kInk));
        // False for a row without artwork and for a failed rendering. In both cases the blending
        // is skipped and the cell keeps the background.
        const bool ok = icon != nullptr && icon->pixels != nullptr;
        // Straight alpha over the opaque background.
        for (int y = 0; ok && y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                const uint32_t p = icon->GetPixel(x, y), a = p >> 24;
                uint32_t out = 0xFF000000;
                for (int shift = 0; shift < 24; shift += 8)
                {
                    const uint32_t s = (p >> shift) & 0xFF, d = (kBackground >> shift) & 0xFF;
                    // Blends one channel, and the 127 rounds to the nearest value. For the red of
                    // the ink, 0x20, over 0xF2 at alpha 128 this is (32 x 128 + 242 x 127 + 127) /
                    // 255 = 137. The loop covers blue, green and red, while the alpha stays at
                    // 0xFF.
                    out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
                }
                sheet.SetPixel(left + x, top + y, out);
            }
        drawn += ok;
        // Rows without a drawing have their number in red.
        DrawNumber(sheet, left, top + kSide + 3, row, ok ? 0xFF606060 : 0xFFD00000);
    }
    const std::string path = BuildFolder("drawing-golden") + "/svg-icons-contact-sheet.png";
    ASSERT_TRUE(WritePNG(sheet, path.c_str()));
    std::printf("%d of %d icons drawn into %s\n", drawn, kSVGIconCount, path.c_str());
}

} // namespace
