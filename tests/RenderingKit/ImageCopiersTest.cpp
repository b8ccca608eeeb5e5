// Image copies (clipping on both bitmaps, global opacity, the raw engine),
// the coverage and channel copies, the element copier, the byte-order
// converter, the box blur's window and rounding rules, greyscale and
// nearest-neighbour scaling; golden scenes against an independent Python
// reference, and that the copies allocate nothing.
#include "ImageCopiers.h"
#include "SanitizerAllocationCounting.h"
#include "PBufferWindow.h"
#include "ScanlineRenderersSIMD.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

// The copies and the greyscale return this when no pixel is covered. Its right and bottom edges
// lie below its left and top, so it cannot be mistaken for an empty rectangle at the origin.
const PRect kInvalid(0, 0, -1, -1);

// The same seeded pattern as the Python reference's.
uint32_t Pattern(int x, int y, int seed)
{
    // The coordinates are cast to unsigned before multiplying so that the products wrap modulo
    // 2^32. The signed product would overflow, which is undefined in C++ and would not match
    // another language's result.
    uint32_t v = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u) ^
                 (static_cast<uint32_t>(seed) * 83492791u);
    // The shifts feed the high bits back into the low ones, so neighbouring pixels differ in each
    // channel and a copy that is one pixel off shows up.
    v = (v ^ (v >> 13)) * 0x5BD1E995u;
    return v ^ (v >> 15);
}

// Coordinates count from the bitmap's own corner, not from its frame's origin. A bitmap framed at
// (100, 50) therefore gets the same pixels as one of that size framed at (0, 0) with the same
// seed.
void Paint(PBufferWindow& bitmap, int seed)
{
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            bitmap.SetPixel(x, y, Pattern(x, y, seed));
}

// Two bitmaps made with the same frame, seed and pixel size start out identical. The tests rely on
// this to run two functions on equal backgrounds and compare the results.
std::unique_ptr<PBufferWindow> Painted(PRect frame, int seed, int bytesPerPixel = 4)
{
    auto bitmap = std::make_unique<PBufferWindow>(frame, bytesPerPixel);
    Paint(*bitmap, seed);
    return bitmap;
}

// Takes a row-by-row snapshot in which pixel (x, y) sits at index y * width + x. The tests take it
// before the call under test, because a blend's expected value needs the old destination pixel.
std::vector<uint32_t> Pixels(const PBufferWindow& bitmap)
{
    std::vector<uint32_t> out;
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            out.push_back(bitmap.GetPixel(x, y));
    return out;
}

// Runs the blending kernel on a single pixel; the destination is a by-value copy, so the caller's
// pixel stays as it was. Expected values built this way check which pixels meet, while the
// arithmetic itself is compared with the Python reference in the scene test.
uint32_t Blended(uint32_t source, uint32_t destination)
{
    simd_alpha_blend_scanline_alpha(&source, &destination, 1);
    return destination;
}

// The same one-pixel run with a global opacity, for the cases where the low byte of that opacity
// is not 255.
uint32_t BlendedGlobal(uint32_t source, uint32_t destination, int global)
{
    simd_alpha_blend_scanline_alpha_global_alpha(&source, &destination, 1, global);
    return destination;
}

// Compares the four edges exactly and without tolerance. The checks do not end the test, so a
// wrong rectangle is reported together with any wrong pixels that follow.
void ExpectRect(const PRect& got, const PRect& want)
{
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

} // namespace

TEST(ImageCopies, ClippedCopyShowsTheSourcesClippedCorner)
{
    // A 16 x 16 source onto (-4, -4, 12, 12): source (4..15, 4..15) lands
    // on destination (0..11, 0..11), in both modes.
    for (int mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        auto source = Painted(PRect(0, 0, 16, 16), 1);
        auto destination = Painted(PRect(0, 0, 20, 20), 2);
        const std::vector<uint32_t> before = Pixels(*destination);
        // The returned rectangle is the part really covered, cut to the destination, and not the
        // rectangle that was asked for.
        ExpectRect(p_copy_image_fast(*destination, *source, PRect(-4, -4, 12, 12), mode),
                   PRect(0, 0, 12, 12));
        for (int y = 0; y < 20; y++)
            for (int x = 0; x < 20; x++)
            {
                const uint32_t old = before[y * 20 + x];
                uint32_t want = old;
                if (x < 12 && y < 12)
                {
                    // The rectangle starts at -4, so destination x shows source x + 4: column 0
                    // shows source column 4 and column 11 shows column 15, the last one.
                    const uint32_t s = source->GetPixel(x + 4, y + 4);
                    // Mode 1 blends by the source's alpha. Mode 0 replaces the whole pixel, its
                    // alpha included.
                    want = mode == 1 ? Blended(s, old) : s;
                }
                ASSERT_EQ(destination->GetPixel(x, y), want) << x << "," << y;
            }
    }
}

// Each case gives the rectangle expected back and the source pixel shown at its corner. From these
// two the loop works out every destination pixel, so a new case needs only one more row in the
// table.
TEST(ImageCopies, SourceIsClippedToItsClippingRectangleAndFrame)
{
    struct Case
    {
        const char* name;
        PRect sourceFrame;
        PRect sourceClip;
        PRect rectangle;
        PRect covered;
        // Counted from the source bitmap's corner, as GetPixel does. That is why the moved source,
        // framed at (100, 50), has 0, 0 here.
        int firstX, firstY; // source pixel shown at the covered rectangle's corner
    };
    const Case cases[] = {
        // A 4 x 4 source under a 10 x 10 rectangle: only 4 x 4 is read.
        {"small source", PRect(0, 0, 4, 4), PRect(0, 0, 4, 4), PRect(2, 3, 12, 13),
         PRect(2, 3, 6, 7), 0, 0},
        // The source's clipping rectangle narrows it further and is the corner.
        {"narrow clip", PRect(0, 0, 8, 8), PRect(1, 2, 4, 5), PRect(0, 0, 10, 10),
         PRect(0, 0, 3, 3), 1, 2},
        // A clip overhanging the frame is cut at the frame.
        {"clip past frame", PRect(0, 0, 6, 6), PRect(3, 3, 20, 20), PRect(1, 1, 11, 11),
         PRect(1, 1, 4, 4), 3, 3},
        // A source with an origin: coordinates are the source's own.
        {"moved source", PRect(100, 50, 105, 53), PRect(100, 50, 105, 53), PRect(4, 4, 14, 14),
         PRect(4, 4, 9, 7), 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto source = Painted(c.sourceFrame, 3);
        // Narrowed only after painting, so the pixels outside the clip hold the pattern too, and a
        // copy that reads them by mistake gives a visible difference.
        source->clip = c.sourceClip;
        auto destination = Painted(PRect(0, 0, 16, 16), 4);
        const std::vector<uint32_t> before = Pixels(*destination);
        ExpectRect(p_copy_image_fast(*destination, *source, c.rectangle, 0), c.covered);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
            {
                // Testing the pixel's centre avoids the question of which edges belong to a
                // rectangle. For a covered range of 2 to 6, column 5 is tested at 5.5 and is
                // inside, and column 6 at 6.5 is outside.
                const bool inside = c.covered.Contains(PPoint(x + 0.5f, y + 0.5f));
                // In the "narrow clip" case destination (0, 0) shows source (1, 2) and destination
                // (2, 2) shows source (3, 4), while (3, 0) lies outside the covered 3 x 3 and
                // keeps its old pixel.
                const uint32_t want =
                    inside ? source->GetPixel(c.firstX + x - static_cast<int>(c.covered.left),
                                              c.firstY + y - static_cast<int>(c.covered.top))
                           : before[y * 16 + x];
                ASSERT_EQ(destination->GetPixel(x, y), want) << x << "," << y;
            }
    }
}

// Every call here aims at the same destination or at a bitmap without pixels, so the single
// comparison at the end proves that none of them wrote to the destination.
TEST(ImageCopies, NothingToCopyGivesTheInvalidRectangle)
{
    auto source = Painted(PRect(0, 0, 8, 8), 5);
    auto destination = Painted(PRect(0, 0, 8, 8), 6);
    PBufferWindow empty;
    // This one has a valid frame but a null pixel pointer, so a test of its size alone would not
    // stop a copy. It is tried both as source and as destination.
    PBufferWindow noMemory(PRect(0, 0, 8, 8), 4, nullptr);
    auto coverage = Painted(PRect(0, 0, 8, 8), 7, 1);
    const std::vector<uint32_t> before = Pixels(*destination);
    // This rectangle begins at x = 8, exactly on the right edge of the 8-wide destination. They
    // touch but share no pixel.
    ExpectRect(p_copy_image_fast(*destination, *source, PRect(8, 0, 16, 8), 0), kInvalid);
    // A rectangle of zero width, though it lies inside both bitmaps.
    ExpectRect(p_copy_image_fast(*destination, *source, PRect(2, 2, 2, 6), 1), kInvalid);
    ExpectRect(p_copy_image_fast(*destination, empty, PRect(0, 0, 8, 8), 0), kInvalid);
    ExpectRect(p_copy_image_fast(*destination, noMemory, PRect(0, 0, 8, 8), 0), kInvalid);
    ExpectRect(p_copy_image_fast(noMemory, *source, PRect(0, 0, 8, 8), 0), kInvalid);
    // A coverage map is not a colour image, nor the other way round.
    ExpectRect(p_copy_image_fast(*destination, *coverage, PRect(0, 0, 8, 8), 0), kInvalid);
    // The coverage copy gets a 4-byte colour image where it expects a coverage map. No result is
    // checked here, so only the final pixel comparison shows that it did nothing.
    p_copy_pixelmap(*destination, *source, PRect(0, 0, 8, 8), 0xFF000000, 0);
    // Far-off and non-finite rectangles.
    ExpectRect(p_copy_image_fast(*destination, *source, PRect(-1e30f, 0, 1e30f, 8), 0), kInvalid);
    // Comparisons with NaN are false, so a clip made of plain less-than tests could let such an
    // edge through to the conversion to int, which is undefined for NaN.
    ExpectRect(p_copy_image_fast(*destination, *source, PRect(NAN, 0, 8, 8), 0), kInvalid);
    EXPECT_EQ(Pixels(*destination), before);
}

TEST(ImageCopies, GlobalOpacity)
{
    auto source = Painted(PRect(0, 0, 9, 7), 8);
    for (int mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        // Both bitmaps come from seed 9, so equal pixels after the two calls mean that the two
        // functions did the same work.
        auto fast = Painted(PRect(0, 0, 12, 10), 9);
        auto global = Painted(PRect(0, 0, 12, 10), 9);
        const std::vector<uint32_t> before = Pixels(*global);
        // The rectangle is 9 x 7, exactly the size of the source, so no clipping takes part and
        // source (0, 0) lands on destination (2, 1).
        const PRect rect(2, 1, 11, 8);
        // 255 is no opacity at all.
        ExpectRect(p_copy_image_fast(*fast, *source, rect, mode), PRect(2, 1, 11, 8));
        ExpectRect(p_copy_image_fast_global_alpha(*global, *source, rect, mode, 255),
                   PRect(2, 1, 11, 8));
        EXPECT_EQ(Pixels(*global), Pixels(*fast));
        // 0 (and below) changes nothing.
        auto untouched = Painted(PRect(0, 0, 12, 10), 9);
        // Run in both modes: even mode 0, which otherwise replaces pixels outright, must leave the
        // destination alone at zero opacity.
        p_copy_image_fast_global_alpha(*untouched, *source, rect, mode, 0);
        p_copy_image_fast_global_alpha(*untouched, *source, rect, mode, -5);
        EXPECT_EQ(Pixels(*untouched), before);
        // 128 blends by per-pixel alpha x 128 / 256, in either mode.
        auto half = Painted(PRect(0, 0, 12, 10), 9);
        p_copy_image_fast_global_alpha(*half, *source, rect, mode, 128);
        for (int y = 1; y < 8; y++)
            for (int x = 2; x < 11; x++)
                ASSERT_EQ(half->GetPixel(x, y),
                          BlendedGlobal(source->GetPixel(x - 2, y - 1), before[y * 12 + x], 128))
                    << x << "," << y;
    }
}

// The raw engine takes strides in bytes but widths and heights in pixels, with separate sizes for
// source and destination. It copies the smaller of the two sizes.
TEST(ImageCopies, RawEngineRowsStridesAndContiguity)
{
    constexpr int kW = 5;
    std::vector<uint32_t> source(kW * 6);
    for (size_t i = 0; i < source.size(); i++)
        source[i] = Pattern(static_cast<int>(i), 0, 10);
    const std::vector<uint32_t> start(kW * 6, 0x11223344);

    // A destination 3 rows high takes only 3 rows; the rest of the buffer stays.
    for (bool blend : {false, true})
    {
        std::vector<uint32_t> destination = start;
        // The source offers 6 rows and the destination takes 3, so 15 of the 30 pixels change. The
        // buffer really holds 6 rows, which lets the loop below see any write past the third.
        ARGB_AlphaBlend_ARGB(blend, 255, source.data(), kW * 4, kW, 6, destination.data(), kW * 4,
                             kW, 3);
        for (int i = 0; i < kW * 6; i++)
        {
            const uint32_t want =
                i >= kW * 3 ? start[i] : (blend ? Blended(source[i], start[i]) : source[i]);
            ASSERT_EQ(destination[i], want) << blend << " " << i;
        }
    }

    // Padded rows (one kernel call per row) give the same pixels as
    // contiguous ones (one call for all); the padding stays.
    for (int global : {255, 511, 100})
    {
        // Only the low byte of the opacity counts: 511 & 0xFF is 255, so 511 must give the same
        // pixels as 255, while 100 takes the global-opacity path.
        SCOPED_TRACE(global);
        std::vector<uint32_t> contiguous = start;
        ARGB_AlphaBlend_ARGB(true, global, source.data(), kW * 4, kW, 6, contiguous.data(), kW * 4,
                             kW, 6);
        // Each row is 7 pixels long, of which 5 are written, so the destination stride is 28 bytes
        // against 20 for the source. The last 2 pixels of a row are the padding that must survive.
        std::vector<uint32_t> padded(7 * 6, 0x55667788);
        ARGB_AlphaBlend_ARGB(true, global, source.data(), kW * 4, kW, 6, padded.data(), 7 * 4, 7,
                             6);
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 7; x++)
            {
                // The remainder only keeps the index inside the source for the two padding
                // columns, where the value read is not used.
                const uint32_t s = source[y * kW + x % kW];
                uint32_t want = 0x55667788;
                if (x < kW)
                    want = (global & 0xFF) == 255 ? Blended(s, 0x55667788)
                                                  : BlendedGlobal(s, 0x55667788, global);
                ASSERT_EQ(padded[y * 7 + x], want) << x << "," << y;
                if (x < kW)
                {
                    // The contiguous buffer started from another background than the padded one,
                    // so the two results cannot be compared directly and each is checked against
                    // its own blend.
                    const uint32_t c = (global & 0xFF) == 255 ? Blended(s, start[0])
                                                              : BlendedGlobal(s, start[0], global);
                    ASSERT_EQ(contiguous[y * kW + x], c) << x << "," << y;
                }
            }
    }

    // Nothing for a zero or negative size, no opacity or a null pointer.
    std::vector<uint32_t> destination = start;
    // These calls ask for a plain copy, not a blend, so one that ran by mistake would overwrite
    // the uniform background with source pixels and be noticed.
    ARGB_AlphaBlend_ARGB(false, 0, source.data(), 20, 5, 6, destination.data(), 20, 5, 6);
    ARGB_AlphaBlend_ARGB(false, 255, source.data(), 20, 0, 6, destination.data(), 20, 5, 6);
    ARGB_AlphaBlend_ARGB(false, 255, source.data(), 20, 5, 6, destination.data(), 20, 5, -1);
    ARGB_AlphaBlend_ARGB(false, 255, source.data(), 20, -5, 6, destination.data(), 20, 5, 6);
    ARGB_AlphaBlend_ARGB(false, 255, nullptr, 20, 5, 6, destination.data(), 20, 5, 6);
    ARGB_AlphaBlend_ARGB(false, 255, source.data(), 20, 5, 6, nullptr, 20, 5, 6);
    EXPECT_EQ(destination, start);
}

TEST(ImageCopies, CoverageAndChannelCopies)
{
    // The coverage map is read from its clipping corner, clipped on both sides.
    auto coverage = Painted(PRect(0, 0, 6, 5), 11, 1);
    // Leaves 5 x 4 coverage pixels, and (1, 1) becomes the one that belongs to the rectangle's
    // corner.
    coverage->clip = PRect(1, 1, 6, 5);
    auto destination = Painted(PRect(0, 0, 8, 8), 12);
    const std::vector<uint32_t> before = Pixels(*destination);
    const uint32_t colour = 0xC0306090;
    // The rectangle's left edge of -1 cuts one more column off, so coverage columns 2 to 5 and
    // rows 1 to 4 remain. The last argument has no part in the expected pixels.
    p_copy_pixelmap(*destination, *coverage, PRect(-1, 3, 7, 11), colour, 12345);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
        {
            // Destination (0, 3) shows coverage (2, 1); 4 x 4 of it are held.
            uint32_t want = before[y * 8 + x];
            if (x < 4 && y >= 3 && y < 7)
            {
                uint32_t d = want;
                // Undoes both offsets: destination (0, 3) reads coverage (2, 1), and destination
                // (3, 6) reads coverage (5, 4), the last one held.
                const uint8_t c = static_cast<uint8_t>(coverage->GetPixel(x + 2, y - 2));
                simd_alpha_blend_pixelmap_scanline_alpha(&c, &d, 1, colour);
                want = d;
            }
            ASSERT_EQ(destination->GetPixel(x, y), want) << x << "," << y;
        }

    auto source = Painted(PRect(0, 0, 4, 4), 13);
    auto rgb = Painted(PRect(0, 0, 6, 6), 14);
    // Painted like the bitmap above it, so one snapshot serves as the old state of both.
    auto alpha = Painted(PRect(0, 0, 6, 6), 14);
    const std::vector<uint32_t> start = Pixels(*rgb);
    p_copy_without_alpha(*rgb, *source, PRect(1, 1, 7, 7));
    p_copy_alpha_only(*alpha, *source, PRect(1, 1, 7, 7));
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++)
        {
            const uint32_t old = start[y * 6 + x];
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 5;
            // Outside the covered square the source is replaced by the old pixel, so the two masks
            // below put the old value back together. The masks are complementary: one copy takes
            // the colours and keeps the alpha, the other does the reverse.
            const uint32_t s = inside ? source->GetPixel(x - 1, y - 1) : old;
            ASSERT_EQ(rgb->GetPixel(x, y), (old & 0xFF000000u) | (s & 0x00FFFFFFu));
            ASSERT_EQ(alpha->GetPixel(x, y), (old & 0x00FFFFFFu) | (s & 0xFF000000u));
        }
}

TEST(ImageCopies, ElementCopierHonoursStridesAndSizes)
{
    // Gathers every third element into a packed run, for each element size.
    for (int size : {1, 2, 3, 4, 8})
    {
        SCOPED_TRACE(size);
        std::vector<uint8_t> source(64 * 3 * 8);
        for (size_t i = 0; i < source.size(); i++)
            source[i] = static_cast<uint8_t>(i * 7 + 1);
        // 19 is not a multiple of 2, 4, 8 or 16, so a copy that works in groups of those sizes has
        // a remainder to handle.
        const int count = 19;
        // The 8 extra bytes are a guard behind the packed run. A copy that stores more than the
        // last element's bytes would change them.
        std::vector<uint8_t> destination(count * size + 8, 0xEE);
        // Both strides are in bytes and are independent of the element size. With size 4, element
        // 2 is read from bytes 24 to 27 and written to bytes 8 to 11.
        p_copy_buffer_to_buffer(source.data(), 3 * size, destination.data(), size, count, size);
        for (int i = 0; i < count; i++)
            for (int b = 0; b < size; b++)
                ASSERT_EQ(destination[i * size + b], source[i * 3 * size + b]);
        for (size_t i = count * size; i < destination.size(); i++)
            ASSERT_EQ(destination[i], 0xEE);

        // A count of 0 or less does nothing.
        std::vector<uint8_t> untouched(16, 0xEE);
        p_copy_buffer_to_buffer(source.data(), size, untouched.data(), size, 0, size);
        p_copy_buffer_to_buffer(source.data(), size, untouched.data(), size, -3, size);
        EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xEE));
    }
}

TEST(ImageCopies, ByteOrderConversion)
{
    struct Case
    {
        uint8_t argb[4];
        bool premultiply;
        uint8_t bgra[4];
    };
    const Case cases[] = {
        {{0x80, 0x11, 0x22, 0x33}, false, {0x33, 0x22, 0x11, 0x80}},
        // Alpha 255 keeps its colours.
        {{0xFF, 0xFE, 0x01, 0x80}, true, {0x80, 0x01, 0xFE, 0xFF}},
        // Alpha 0 clears them; alpha 128 halves red 255 to 128.
        {{0x00, 0xFF, 0x7F, 0x01}, true, {0x00, 0x00, 0x00, 0x00}},
        {{0x80, 0xFF, 0x00, 0x00}, true, {0x00, 0x00, 0x80, 0x80}},
        // Rounded to nearest, not cut: 1 x 128/255 = 0.502 gives 1, 1 x 127/255 gives 0.
        {{0x80, 0x01, 0x01, 0x01}, true, {0x01, 0x01, 0x01, 0x80}},
        {{0x7F, 0x01, 0x01, 0x01}, true, {0x00, 0x00, 0x00, 0x7F}},
        {{0xFE, 0xFF, 0x64, 0x03}, true, {0x03, 0x64, 0xFE, 0xFE}},
        {{0x01, 0xFF, 0x80, 0x7F}, true, {0x00, 0x01, 0x01, 0x01}},
    };
    for (const Case& c : cases)
    {
        // One pixel at a time, given as alpha, red, green, blue and returned in reverse order.
        // With premultiplying, each colour becomes colour x alpha / 255, rounded to nearest, and
        // alpha itself is kept.
        const std::vector<unsigned char> out = convertARGBbytesToBGRA(c.argb, 1, 1, c.premultiply);
        // Ends the test on a wrong size, because the loop below indexes four bytes.
        ASSERT_EQ(out.size(), 4u);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(out[i], c.bgra[i]) << "byte " << i << " of alpha " << int(c.argb[0]);
    }

    // Whole images keep pixel order; empty or negative sizes give nothing.
    const unsigned char two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(convertARGBbytesToBGRA(two, 2, 1, false),
              (std::vector<unsigned char>{4, 3, 2, 1, 8, 7, 6, 5}));
    EXPECT_TRUE(convertARGBbytesToBGRA(two, 0, 5, false).empty());
    EXPECT_TRUE(convertARGBbytesToBGRA(two, -1, 1, true).empty());
    EXPECT_TRUE(convertARGBbytesToBGRA(two, 1, -1, true).empty());
    // The product of two negative sizes is positive, so a check on width x height alone would
    // accept this one.
    EXPECT_TRUE(convertARGBbytesToBGRA(two, -2, -1, false).empty());
    // A null source with a valid size gives an empty result too, without being read.
    EXPECT_TRUE(convertARGBbytesToBGRA(nullptr, 1, 1, false).empty());
    // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, and four bytes a pixel would need 16
    // GiB. The call must return before reading, since the array behind it holds 8 bytes.
    EXPECT_TRUE(convertARGBbytesToBGRA(two, 65536, 65536, false).empty());
}

namespace
{

// Packs the channels without masking, so each argument must be in 0 to 255 or it spills into the
// channel above it.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The blur's average written as a window over the line, not as running sums.
std::vector<uint32_t> WindowBlur(const std::vector<uint32_t>& line, int kernel)
{
    const int n = static_cast<int>(line.size());
    if (kernel <= 1)
        return line;
    // A line shorter than both the kernel and 255 uses half its own length; otherwise half the
    // kernel counts, capped at 127. So length 5 with kernel 9 gives 2, length 3 with kernel 4
    // gives 1, and length 300 with kernel 300 gives 127.
    const int half = n < std::min(kernel, 255) ? n >> 1 : (kernel < 256 ? kernel / 2 : 127);
    std::vector<uint32_t> out(line.size());
    for (int x = 0; x < n; x++)
    {
        // The window holds 2 x half pixels and leans to the right: with half = 1 it is x and x +
        // 1. Near the ends it is cut short, not filled with repeated pixels.
        const int from = std::max(0, x - half + 1);
        const int to = std::min(n - 1, x + half);
        // With half = 0 the window would run from x + 1 to x, so the count is held at 0 and the
        // loops below add nothing.
        const int count = std::max(0, to - from + 1);
        // A whole-number reciprocal, which rounds down: a count of 3 gives 21845. The value for a
        // count of 0 only avoids the division, since the sum is then 0 as well.
        const uint32_t reciprocal = count == 0 ? 65536 : 65536 / count;
        uint32_t pixel = 0;
        for (int k = 0; k < 4; k++)
        {
            uint32_t sum = 0;
            for (int i = from; i <= to; i++)
                sum += (line[i] >> (8 * k)) & 0xFF;
            // The order of these steps decides the rounding and must stay. For three values
            // summing to 9 it gives 4 x 21845 / 32768 = 2, not 3. Halving first also keeps the
            // product well inside 32 bits.
            uint32_t average = (sum / 2) * reciprocal / 32768;
            // Blue and green are the two low bytes. An average of 35 becomes 34, while red and
            // alpha keep their odd values.
            if (k < 2)
                average &= ~1u;
            pixel |= average << (8 * k);
        }
        out[x] = pixel;
    }
    return out;
}

} // namespace

TEST(ImageBlur, ShortRowsAndTheLowBitRule)
{
    // A single pixel with kernel 2 or more: half is 0, the window is empty.
    for (int kernel : {2, 3, 300})
    {
        // All four channels are 255, so the expected 0 can only come from the empty window and not
        // from averaging the pixel.
        int one = static_cast<int>(0xFFFFFFFF);
        int out = 12345;
        ImageBlurH(&out, 1, &one, 1, 1, 1, kernel);
        EXPECT_EQ(out, 0) << kernel;
    }
    // Three pixels with kernel 4 (half 1): averages of {0, 1}, {1, 2}, {2};
    // blue and green lose their lowest bit, and a lone pixel's odd channels
    // come out one lower through floor(S / 2) x 65536 / 32768.
    const int row[3] = {static_cast<int>(Argb(200, 101, 51, 31)),
                        static_cast<int>(Argb(100, 50, 20, 10)),
                        static_cast<int>(Argb(7, 9, 11, 13))};
    int out[3] = {};
    // Strides are counted in pixels here, and the height comes before the width. For the first
    // pixel, red is (101 + 50) / 2 = 75 and green is (51 + 20) / 2 = 35, which loses its low bit
    // and gives 34.
    ImageBlurH(out, 3, const_cast<int*>(row), 3, 1, 3, 4);
    EXPECT_EQ(static_cast<uint32_t>(out[0]), Argb(150, 75, 34, 20));
    EXPECT_EQ(static_cast<uint32_t>(out[1]), Argb(53, 29, 14, 10));
    EXPECT_EQ(static_cast<uint32_t>(out[2]), Argb(6, 8, 10, 12));

    // Kernel 1 or less copies min(width, destinationStride) pixels per row.
    int source[6] = {1, 2, 3, 4, 5, 6};
    int copy[6] = {0, 0, 0, 0, 0, 0};
    // Width 3 against a destination stride of 2 copies 2 pixels per row: 1, 2 and then 4, 5.
    // Copying all three would run into the next row, and the last two zeros show that nothing did.
    ImageBlurH(copy, 2, source, 3, 2, 3, 1);
    EXPECT_EQ(std::vector<int>(copy, copy + 6), (std::vector<int>{1, 2, 4, 5, 0, 0}));
}

// Each line goes through the horizontal pass, the vertical pass and an in-place pass, and all
// three must equal the window average computed once for that length and kernel.
TEST(ImageBlur, PassesEqualTheWindowAverageForEveryKernelRule)
{
    // Lengths and kernels around each limit of the half-width rule.
    std::mt19937 random(3);
    // 254, 255 and 256 lie on both sides of the limit where the half-width stops following the
    // line's length.
    for (int length : {1, 2, 3, 5, 8, 254, 255, 256, 300})
    {
        std::vector<uint32_t> line(length);
        for (uint32_t& p : line)
            p = random();
        // Kernels of 1 or less must return the line unchanged, low bits included. 255, 256 and 257
        // surround the cap on the half-width.
        for (int kernel : {-3, 0, 1, 2, 3, 4, 5, 9, 254, 255, 256, 257, 1000})
        {
            SCOPED_TRACE(testing::Message() << "length " << length << " kernel " << kernel);
            const std::vector<uint32_t> want = WindowBlur(line, kernel);
            std::vector<uint32_t> row(length);
            ImageBlurH(reinterpret_cast<int*>(row.data()), length,
                       reinterpret_cast<int*>(line.data()), length, 1, length, kernel);
            ASSERT_EQ(row, want);
            // The same line as a column of a 3-wide image (the middle column).
            std::vector<uint32_t> columnIn(length * 3, 0xDEADBEEF), columnOut(length * 3);
            for (int i = 0; i < length; i++)
                columnIn[i * 3 + 1] = line[i];
            // The outer columns hold a different value from the line, so a vertical pass that
            // mixes in a neighbouring column fails the comparison of the middle one.
            ImageBlurV(reinterpret_cast<int*>(columnOut.data()), 3,
                       reinterpret_cast<int*>(columnIn.data()), 3, length, 3, kernel);
            for (int i = 0; i < length; i++)
                ASSERT_EQ(columnOut[i * 3 + 1], want[i]) << i;
            // In place, as ImageBlur runs its vertical pass.
            std::vector<uint32_t> inPlace = line;
            // Source and destination are the same memory. Output x needs inputs from before x,
            // which have been overwritten by then, so the pass must keep what it still needs of
            // the original row.
            ImageBlurH(reinterpret_cast<int*>(inPlace.data()), length,
                       reinterpret_cast<int*>(inPlace.data()), length, 1, length, kernel);
            ASSERT_EQ(inPlace, want);
        }
    }
}

TEST(ImageBlur, ImageBlurIsTheTwoPassesAndBitmapBlursStayInTheirRegion)
{
    constexpr int kW = 37, kH = 23;
    std::vector<uint32_t> source(kW * kH);
    for (int i = 0; i < kW * kH; i++)
        source[i] = Pattern(i % kW, i / kW, 15);
    // Kernel 1 takes the plain copying path, and 40 is longer than both the width of 37 and the
    // height of 23, so each pass falls back to half of its own line length.
    for (int kernel : {1, 3, 12, 40})
    {
        std::vector<uint32_t> both(kW * kH), horizontal(kW * kH), twoPasses(kW * kH);
        ImageBlur(reinterpret_cast<int*>(both.data()), kW, reinterpret_cast<int*>(source.data()),
                  kW, kH, kW, kernel);
        ImageBlurH(reinterpret_cast<int*>(horizontal.data()), kW,
                   reinterpret_cast<int*>(source.data()), kW, kH, kW, kernel);
        // Reads the horizontal pass's output. Each pass rounds down, so running them in the other
        // order could give different pixels.
        ImageBlurV(reinterpret_cast<int*>(twoPasses.data()), kW,
                   reinterpret_cast<int*>(horizontal.data()), kW, kH, kW, kernel);
        EXPECT_EQ(both, twoPasses) << kernel;
    }

    // p_blur_image touches only the clipped region; radius 0 or less nothing.
    auto bitmap = Painted(PRect(0, 0, 20, 16), 16);
    // Cuts the blur's rectangle at x = 18, so of the requested columns 5 to 29 only 13 remain, by
    // 6 rows.
    bitmap->clip = PRect(0, 0, 18, 16);
    const std::vector<uint32_t> before = Pixels(*bitmap);
    p_blur_image(*bitmap, PRect(5, 4, 30, 10), 0);
    p_blur_image(*bitmap, PRect(5, 4, 30, 10), -7);
    EXPECT_EQ(Pixels(*bitmap), before);
    p_blur_image(*bitmap, PRect(5, 4, 30, 10), 3);
    std::vector<uint32_t> region;
    for (int y = 4; y < 10; y++)
        for (int x = 5; x < 18; x++)
            region.push_back(before[y * 20 + x]);
    std::vector<uint32_t> want(region.size());
    // Radius 3 corresponds to kernel 5. The expected pixels come from the cut-out region alone, so
    // this also proves that pixels outside the region do not bleed into its edges.
    ImageBlur(reinterpret_cast<int*>(want.data()), 13, reinterpret_cast<int*>(region.data()), 13, 6,
              13, 5);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 20; x++)
        {
            const bool inside = x >= 5 && x < 18 && y >= 4 && y < 10;
            ASSERT_EQ(bitmap->GetPixel(x, y),
                      inside ? want[(y - 4) * 13 + (x - 5)] : before[y * 20 + x])
                << x << "," << y;
        }

    // p_blur_image2 with radius 0 is the blending image copy.
    auto from = Painted(PRect(0, 0, 10, 10), 17);
    auto blurred = Painted(PRect(0, 0, 12, 12), 18);
    auto copied = Painted(PRect(0, 0, 12, 12), 18);
    // The rectangle is 8 x 9 and the source 10 x 10, so the source's last columns and last row are
    // left out in both calls.
    p_blur_image2(*blurred, *from, PRect(1, 2, 9, 11), 0);
    p_copy_image_fast(*copied, *from, PRect(1, 2, 9, 11), 1);
    EXPECT_EQ(Pixels(*blurred), Pixels(*copied));
}

TEST(Greyscale, WeightsAlphaAndClipping)
{
    struct Case
    {
        uint32_t in, out;
    };
    const Case cases[] = {
        {0xFFFF0000, 0xFF4B4B4B},                           // 76 x 255 >> 8 = 75
        {0xFFFFFFFF, 0xFFFFFFFF}, {0x00FFFFFF, 0xFFFFFFFF}, // alpha is replaced, not kept
        {0x4000FF00, 0xFF979797},                           // 152 x 255 >> 8 = 151
        {0x000000FF, 0xFF1B1B1B},                           // 28 x 255 >> 8 = 27
        {0x80000000, 0xFF000000},
    };
    std::vector<unsigned> run;
    for (const Case& c : cases)
        run.push_back(c.in);
    // The run is converted in place, and the second argument has no influence on the expected
    // values. The weights 76, 152 and 28 add up to 256, so white stays at 255.
    p_greyscale_scanline(run.data(), 99, static_cast<int>(run.size()));
    for (size_t i = 0; i < run.size(); i++)
        EXPECT_EQ(run[i], cases[i].out) << std::hex << cases[i].in;

    auto bitmap = Painted(PRect(10, 10, 20, 20), 19);
    // The clip's bottom of 15.5 ends in the middle of a pixel row. The rectangle returned below
    // ends at 16, so that row is converted as a whole.
    bitmap->clip = PRect(12, 10, 20, 15.5f);
    const std::vector<uint32_t> before = Pixels(*bitmap);
    ExpectRect(p_greyscale(bitmap.get(), PRect(0, 12, 16, 30), 0), PRect(12, 12, 16, 16));
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
        {
            unsigned want = before[y * 10 + x];
            // The covered 12 to 16 is in frame coordinates. The bitmap's frame starts at 10, so it
            // becomes 2 to 6 when counted from its corner.
            if (x >= 2 && x < 6 && y >= 2 && y < 6)
                p_greyscale_scanline(&want, 0, 1);
            ASSERT_EQ(bitmap->GetPixel(x, y), want) << x << "," << y;
        }
    // The rectangle ends at x = 12, exactly where the clip begins, so nothing is left to convert.
    ExpectRect(p_greyscale(bitmap.get(), PRect(0, 0, 12, 30), 0), kInvalid);
    ExpectRect(p_greyscale(nullptr, PRect(0, 0, 12, 30), 0), kInvalid);
}

TEST(Scaling, NearestNeighbour)
{
    // 2 x 2 to 4 x 4 repeats each pixel in a 2 x 2 block.
    const unsigned two[4] = {0xA, 0xB, 0xC, 0xD};
    unsigned four[16] = {};
    // The strides are in bytes: 8 for two source pixels and 16 for four destination pixels.
    ARGB_ScaleNN(const_cast<unsigned*>(two), 8, 2, 2, four, 16, 4, 4);
    const unsigned blocks[16] = {0xA, 0xA, 0xB, 0xB, 0xA, 0xA, 0xB, 0xB,
                                 0xC, 0xC, 0xD, 0xD, 0xC, 0xC, 0xD, 0xD};
    EXPECT_EQ(std::vector<unsigned>(four, four + 16), std::vector<unsigned>(blocks, blocks + 16));

    // 5 x 3 down to 2 x 2 with a padded destination: steps 2.5 and 1.5.
    unsigned five[15];
    for (int i = 0; i < 15; i++)
        five[i] = static_cast<unsigned>(i);
    unsigned small[6] = {99, 99, 99, 99, 99, 99};
    // The destination stride of 12 bytes holds three pixels, of which two are written, so the 99s
    // must stay. Columns 0 and 2.5 show source columns 0 and 2, and rows 0 and 1.5 show rows 0 and
    // 1, which gives 0, 2 and 5, 7.
    ARGB_ScaleNN(five, 20, 5, 3, small, 12, 2, 2);
    EXPECT_EQ(std::vector<unsigned>(small, small + 6), (std::vector<unsigned>{0, 2, 99, 5, 7, 99}));

    // A height or width of 0 or less does nothing (no division by it).
    unsigned untouched[4] = {1, 2, 3, 4};
    for (int h : {0, -1})
    {
        // The three calls put the bad size into the destination's height, its width and the
        // source's width in turn.
        ARGB_ScaleNN(const_cast<unsigned*>(two), 8, 2, 2, untouched, 8, 2, h);
        ARGB_ScaleNN(const_cast<unsigned*>(two), 8, 2, 2, untouched, 8, h, 2);
        ARGB_ScaleNN(const_cast<unsigned*>(two), 8, h, 2, untouched, 8, 2, 2);
    }
    EXPECT_EQ(std::vector<unsigned>(untouched, untouched + 4), (std::vector<unsigned>{1, 2, 3, 4}));

    // A wide source: 40000 x 65536 does not fit 32 bits.
    std::vector<unsigned> wide(40000);
    for (int i = 0; i < 40000; i++)
        wide[i] = static_cast<unsigned>(i);
    unsigned three[3] = {};
    // 40000 x 65536 is 2621440000, above the largest signed 32-bit value. With the right step of
    // 13333.33 the three pixels show columns 0, 13333 and 26666.
    ARGB_ScaleNN(wide.data(), 160000, 40000, 1, three, 12, 3, 1);
    EXPECT_EQ(std::vector<unsigned>(three, three + 3), (std::vector<unsigned>{0, 13333, 26666}));

    // One row in 16.16 steps: half steps show each pixel twice.
    unsigned row[6] = {};
    // The step 0x8000 is one half in 16.16. The positions 0, 0.5, 1, 1.5, 2 and 2.5 are cut to
    // whole columns, not rounded.
    ARGBScaleNNScanlineRenderer(five, 7, row, 6, 0x8000);
    EXPECT_EQ(std::vector<unsigned>(row, row + 6), (std::vector<unsigned>{0, 0, 1, 1, 2, 2}));
}

namespace
{

// Scenes run by both sides. See the reference script for the operations.
const char* const kScenes[] = {
    // Image copies: clipped at both bitmaps, moved sources, every mode and
    // opacity, a fractional rectangle, and the channel and coverage copies.
    "bitmap d 0 0 40 30 2 1 37 29 4 1\n"
    "bitmap s 0 0 16 16 0 0 16 16 4 2\n"
    "bitmap m 100 200 11 9 101.5 201 111 209 4 3\n"
    "bitmap c 0 0 20 12 2 1 20 12 1 4\n"
    "copy d s -4 -4 12 12 1 255\n"
    "copy d s 20 3 45 30 0 255\n"
    "copy d m 14 14 40 40 1 128\n"
    "copy d m 3.5 17.25 20 25 0 77\n"
    "copy d s 28 20 38 28 1 0\n"
    "copy d s 30 0 40 6 0 256\n"
    "noalpha d m 0 0 8 8\n"
    "alphaonly d s 25 18 31 40\n"
    "pixelmap d c 10 5 50 25 c0306090 0\n"
    "pixelmap d c -3 20 10 35 ff10ff20 0\n",
    // Blurs: small and large radii, the radius that hits the row limit,
    // a region cut by the clipping rectangle, and a blur between bitmaps.
    "bitmap a 0 0 48 36 0 0 44 36 4 5\n"
    "bitmap b 0 0 30 20 0 0 30 20 4 6\n"
    "bitmap t 5 5 40 30 8 5 45 35 4 7\n"
    "blur a 2 3 30 20 1\n"
    "blur a 20 10 60 40 6\n"
    "blur b -10 -10 40 40 300\n"
    "blur2 t a 0 0 44 30 3\n"
    "blur2 t b 28 20 60 60 0\n",
    // Greyscale and nearest-neighbour scaling up, down and uneven.
    "bitmap g 0 0 20 14 3 2 17 12.5 4 8\n"
    "bitmap u 0 0 7 5 0 0 7 5 4 9\n"
    "bitmap up 0 0 23 17 0 0 23 17 4 10\n"
    "bitmap down 0 0 3 2 0 0 3 2 4 11\n"
    "bitmap big 0 0 31 29 0 0 31 29 4 12\n"
    "bitmap odd 0 0 9 11 0 0 9 11 4 13\n"
    "grey g -5 -5 40 40\n"
    "scale up u\n"
    "scale down u\n"
    "scale odd big\n",
};

// Carries out a scene script; returns the bitmaps in creation order.
std::vector<std::unique_ptr<PBufferWindow>> RunScene(const std::string& script)
{
    // This list owns the bitmaps and the map below only points at them. The pointers stay valid as
    // the list grows, because each bitmap has its own allocation and only the owning pointer
    // moves.
    std::vector<std::unique_ptr<PBufferWindow>> order;
    std::map<std::string, PBufferWindow*> named;
    auto at = [&](const char* name) -> PBufferWindow&
    {
        auto it = named.find(name);
        if (it == named.end())
        {
            // Records a failure and goes on, so the lambda still has to return a reference to
            // something. The static empty bitmap outlives the call and serves for that.
            ADD_FAILURE() << "no bitmap " << name;
            static PBufferWindow empty;
            return empty;
        }
        return *it->second;
    };
    for (const std::string& line : cantivo_test::SplitLines(script))
    {
        // Each buffer holds 15 characters and the terminator, matching the %15s in the formats. A
        // longer limit in a format would write past the buffer.
        char op[16] = {}, a[16] = {}, b[16] = {};
        // A blank line gives no word and is skipped.
        if (std::sscanf(line.c_str(), "%15s", op) != 1)
            continue;
        const std::string name = op;
        // The arguments start right after the operation's name, which assumes that the name stands
        // at the very start of the line.
        const char* args = line.c_str() + name.size();
        float l, t, r, bt;
        int n1, n2;
        unsigned colour;
        if (name == "bitmap")
        {
            int ox, oy, w, h, bpp, seed;
            float cl, ct, cr, cb;
            // The fields are a name, the origin and size, the four edges of the clip, the bytes
            // per pixel and the seed. A line lacking any of them yields an empty result, which the
            // calling test rejects.
            if (std::sscanf(args, "%15s %d %d %d %d %f %f %f %f %d %d", a, &ox, &oy, &w, &h, &cl,
                            &ct, &cr, &cb, &bpp, &seed) != 11)
                return {};
            auto bitmap = std::make_unique<PBufferWindow>(PRect(ox, oy, ox + w, oy + h), bpp);
            Paint(*bitmap, seed);
            // Set after painting, so that the pattern fills the whole frame and the pixels outside
            // the clip can show a stray read or write.
            bitmap->clip = PRect(cl, ct, cr, cb);
            // The raw pointer must be taken before the next line moves the bitmap into the list
            // and leaves this variable null.
            named[a] = bitmap.get();
            order.push_back(std::move(bitmap));
        }
        else if (name == "copy" && std::sscanf(args, "%15s %15s %f %f %f %f %d %d", a, b, &l, &t,
                                               &r, &bt, &n1, &n2) == 8)
            p_copy_image_fast_global_alpha(at(a), at(b), PRect(l, t, r, bt), n1, n2);
        else if (name == "pixelmap" &&
                 std::sscanf(args, "%15s %15s %f %f %f %f %x", a, b, &l, &t, &r, &bt, &colour) == 7)
            p_copy_pixelmap(at(a), at(b), PRect(l, t, r, bt), colour, 0);
        else if (name == "noalpha" &&
                 std::sscanf(args, "%15s %15s %f %f %f %f", a, b, &l, &t, &r, &bt) == 6)
            p_copy_without_alpha(at(a), at(b), PRect(l, t, r, bt));
        else if (name == "alphaonly" &&
                 std::sscanf(args, "%15s %15s %f %f %f %f", a, b, &l, &t, &r, &bt) == 6)
            p_copy_alpha_only(at(a), at(b), PRect(l, t, r, bt));
        else if (name == "blur" &&
                 std::sscanf(args, "%15s %f %f %f %f %d", a, &l, &t, &r, &bt, &n1) == 6)
            p_blur_image(at(a), PRect(l, t, r, bt), n1);
        else if (name == "blur2" &&
                 std::sscanf(args, "%15s %15s %f %f %f %f %d", a, b, &l, &t, &r, &bt, &n1) == 7)
            p_blur_image2(at(a), at(b), PRect(l, t, r, bt), n1);
        else if (name == "grey" && std::sscanf(args, "%15s %f %f %f %f", a, &l, &t, &r, &bt) == 5)
            p_greyscale(&at(a), PRect(l, t, r, bt), 0);
        else if (name == "scale" && std::sscanf(args, "%15s %15s", a, b) == 2)
        {
            // Scaling gets the raw pixels and sizes, so it covers whole bitmaps and ignores their
            // clips. The strides of width x 4 require 4-byte pixels in rows without padding, so a
            // script must not scale a coverage map.
            PBufferWindow& to = at(a);
            PBufferWindow& from = at(b);
            ARGB_ScaleNN(reinterpret_cast<unsigned*>(from.pixels), from.width * 4, from.width,
                         from.height, reinterpret_cast<unsigned*>(to.pixels), to.width * 4,
                         to.width, to.height);
        }
        else
        {
            // Reached for an unknown operation and also for a known one with the wrong number of
            // fields, because the field count is part of each condition above.
            ADD_FAILURE() << "cannot run " << line;
            return {};
        }
    }
    return order;
}

// Beside the test program, for people to look at.
std::filesystem::path GoldenFolder()
{
    // The overloads taking an error code do not throw. If the link cannot be read, the path is
    // empty and the folder ends up under the current directory.
    std::error_code ec;
    std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "copies-golden";
    std::filesystem::create_directories(folder, ec);
    return folder;
}

} // namespace

TEST(ImageCopies, ScenesEqualThePythonReference)
{
    // For each scene the script and our pixels are written first, then the Python program runs,
    // and only then is its output read and compared.
    const std::filesystem::path folder = GoldenFolder();
    int index = 0;
    for (const char* script : kScenes)
    {
        SCOPED_TRACE(testing::Message() << "scene " << index);
        const std::string name = "scene" + std::to_string(index++);
        const std::vector<std::unique_ptr<PBufferWindow>> bitmaps = RunScene(script);
        ASSERT_FALSE(bitmaps.empty());
        // The bitmaps are joined in creation order, so the reference must write them in that same
        // order. Sources are included as well, which shows that an operation left them unchanged.
        std::vector<uint32_t> ours;
        for (const auto& bitmap : bitmaps)
        {
            const std::vector<uint32_t> pixels = Pixels(*bitmap);
            ours.insert(ours.end(), pixels.begin(), pixels.end());
        }
        const std::string scriptPath = (folder / (name + ".txt")).string();
        const std::string oursPath = (folder / (name + "-ours.bin")).string();
        const std::string referencePath = (folder / (name + "-reference.bin")).string();
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            scriptPath, std::vector<unsigned char>(script, script + std::strlen(script))));
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            oursPath, std::vector<unsigned char>(
                          reinterpret_cast<const unsigned char*>(ours.data()),
                          reinterpret_cast<const unsigned char*>(ours.data() + ours.size()))));
        const cantivo_test::ProcessResult run = cantivo_test::RunPython(
            "RenderingKit/data/copies_reference.py",
            {scriptPath, referencePath, oursPath, (folder / name).string()});
        // Checked before the reference file is read, so a failed run is reported with its own
        // output and not as a missing or short file.
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<unsigned char> reference = cantivo_test::ReadFileBytes(referencePath);
        // Ends the test on a wrong size, because the loop below reads four bytes for each of our
        // pixels and would otherwise run past the end.
        ASSERT_EQ(reference.size(), ours.size() * 4);
        int differing = 0;
        for (size_t i = 0; i < ours.size(); i++)
        {
            uint32_t want;
            // Copied byte by byte because the file's buffer need not be aligned for 32-bit access.
            // The words are taken in the machine's own byte order, as ours were written.
            std::memcpy(&want, reference.data() + 4 * i, 4);
            // Counts every differing pixel but prints only the first five. With 100 differences
            // there are five messages, and the check below reports the total.
            if (ours[i] != want && differing++ < 5)
                ADD_FAILURE() << "word " << i << ": ours " << std::hex << ours[i] << ", reference "
                              << want;
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST(ImageCopies, CopiesGreyscaleAndScalingAllocateNothing)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "allocations are counted in the sanitizer build";
    // The bitmaps are made before counting begins, since their own pixel memory would be counted
    // too.
    auto destination = Painted(PRect(0, 0, 64, 48), 20);
    auto source = Painted(PRect(0, 0, 40, 30), 21);
    auto coverage = Painted(PRect(0, 0, 40, 30), 22, 1);
    auto scaled = Painted(PRect(0, 0, 64, 48), 23);
    long count = -1;
    {
        // Only the calls under test belong in this block. The count is read into a plain variable
        // and checked after the block, so the test framework's own allocations stay out of it.
        cantivo_test::ThreadAllocationScope scope;
        for (int mode : {0, 1})
            for (int global : {255, 128, 0})
                p_copy_image_fast_global_alpha(*destination, *source, PRect(-3, 2, 50, 40), mode,
                                               global);
        // Source and destination are the same bitmap here, so the copy must manage a complete
        // overlap without a temporary buffer.
        p_copy_image_fast(*destination, *destination, PRect(0, 0, 64, 48), 0);
        p_copy_pixelmap(*destination, *coverage, PRect(5, 5, 60, 40), 0xC0FF0000, 0);
        p_copy_without_alpha(*destination, *source, PRect(1, 1, 30, 30));
        p_copy_alpha_only(*destination, *source, PRect(1, 1, 30, 30));
        p_greyscale(destination.get(), PRect(0, 0, 64, 48), 0);
        ARGB_ScaleNN(reinterpret_cast<unsigned*>(source->pixels), 160, 40, 30,
                     reinterpret_cast<unsigned*>(scaled->pixels), 256, 64, 48);
        // Takes every second pixel of the source, 100 in all, and packs them. The last read ends
        // at byte 796, well inside the 4800 bytes of the 40 x 30 bitmap.
        p_copy_buffer_to_buffer(source->pixels, 8, scaled->pixels, 4, 100, 4);
        count = scope.Allocations();
    }
    // The counter is seen working: an allocation inside a library counts.
    long probe = -1;
    {
        cantivo_test::ThreadAllocationScope scope;
        PBufferWindow owned(PRect(0, 0, 8, 8), 4);
        probe = scope.Allocations();
    }
    EXPECT_EQ(count, 0);
    // Without this check, a counter that sees nothing would also report 0 above and the test would
    // pass without proving anything.
    EXPECT_GE(probe, 1);
}
