/*
 * Exercises a pixel buffer that pairs a frame, a separate clip rectangle and memory it either
 * allocated or borrowed. The tests go from construction and ownership through clipped pointer
 * arithmetic and pixel access to copies, rotation, recolouring and wrapping of TGA data. Most
 * build a small bitmap in which each pixel value encodes its position, so a wrong address shows up
 * as a wrong value. Two coordinate systems meet here: rectangles and points are in frame space,
 * while integer pixel indices count from the first pixel in memory. The TGA tests need Python,
 * because a script writes the images and prints the pixel values to expect.
 */
#include "PBufferWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace
{

using cantivo_test::RunPython;
using cantivo_test::SplitLines;
using cantivo_test::TempDir;

// NaN makes every ordered comparison false, so a range check written only as "reject if below or
// above" would let it through. The tests feed it to frames, requests and points.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Rectangles are compared as text so that a failure prints all four edges. The stream's default
// precision is six significant digits, so smaller differences go unnoticed.
std::string Text(const PRect& r)
{
    std::ostringstream out;
    out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
    return out.str();
}

// The one state that default construction, a refused frame and a refused SetTo must all end in: no
// memory, no ownership and every size and rectangle zero.
void ExpectEmpty(const PBufferWindow& b)
{
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(b.bytesPerPixel, 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_FALSE(b.ownsPixels);
    EXPECT_EQ(b.BufferSize(), 0);
    EXPECT_EQ(Text(b.ClippingRectangle()), Text(PRect(0, 0, 0, 0)));
}

// A bitmap of w x h pixels whose pixel (x, y) holds 0x01000000 x (y + 1) + x.
struct Numbered
{
    PBufferWindow bitmap;
    // The row part starts at 1, so no pixel holds 0, the value GetPixel returns outside the
    // bitmap. Pixel (2, 1) holds 0x02000002. SetPixel takes indices from zero here, whatever the
    // frame's origin.
    Numbered(PRect frame) : bitmap(frame, 4)
    {
        for (int y = 0; y < bitmap.height; y++)
            for (int x = 0; x < bitmap.width; x++)
                bitmap.SetPixel(x, y, 0x01000000u * static_cast<uint32_t>(y + 1) + x);
    }
};

// TGA image bytes written by the Python fixture, and the pixel values it
// reports in stored order.
struct TGAImage
{
    std::vector<unsigned char> bytes;
    // One line of script output per pixel, row by row, so pixel (x, y) is at index y * width + x.
    std::vector<std::string> expected;
};

// The seed is part of the file name, so images with different seeds can share one directory. The
// bytes are read into memory, so the result does not depend on the directory afterwards.
TGAImage WriteTGA(const TempDir& dir, int width, int height, int seed)
{
    const std::string path = dir / ("image" + std::to_string(seed) + ".tga");
    const auto result =
        RunPython("UtilityKit/data/tga_fixture.py",
                  {path, std::to_string(width), std::to_string(height), std::to_string(seed)});
    // An ASSERT macro returns without a value and cannot be used in a function that returns one. A
    // failed script is therefore recorded here and the function carries on.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return {cantivo_test::ReadFileBytes(path), SplitLines(result.output)};
}

// Gives eight upper-case digits with leading zeros, since the result is compared as text with the
// script's lines. Ten characters and the terminator fit the array.
std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", v);
    return text;
}

} // namespace

TEST(PBufferWindow, ConstructionOwnsOnlyWhatItAllocated)
{
    PBufferWindow empty;
    ExpectEmpty(empty);
    EXPECT_EQ(Text(empty.FrameRectangle()), Text(PRect(0, 0, 0, 0)));

    // Sizes truncate toward zero; owned memory is zero-filled.
    PBufferWindow owned(PRect(5, 6, 15.9f, 9.5f), 4);
    // 15.9 - 5 = 10.9 gives 10 columns and 9.5 - 6 = 3.5 gives 3 rows, so the size is 10 * 3 * 4 =
    // 120 bytes.
    EXPECT_EQ(owned.BufferWidth(), 10);
    EXPECT_EQ(owned.BufferHeight(), 3);
    EXPECT_EQ(owned.BufferSize(), 120);
    EXPECT_TRUE(owned.ownsPixels);
    // The clip keeps the fractions it was given, while the frame is reported as origin plus whole
    // pixels: 5 + 10 = 15 and 6 + 3 = 9.
    EXPECT_EQ(Text(owned.ClippingRectangle()), Text(PRect(5, 6, 15.9f, 9.5f)));
    EXPECT_EQ(Text(owned.FrameRectangle()), Text(PRect(5, 6, 15, 9)));
    for (int i = 0; i < owned.BufferSize(); i++)
        ASSERT_EQ(owned.pixels[i], 0) << i;

    // A view shares the memory and never frees it (a double free would show
    // under the sanitizer build).
    {
        PBufferWindow view(owned);
        EXPECT_EQ(view.pixels, owned.pixels);
        EXPECT_FALSE(view.ownsPixels);
        view.SetPixel(1, 1, 0xAABBCCDD);
    }
    // Read after the view is gone: the write made through it must be visible and the memory still
    // alive.
    EXPECT_EQ(owned.GetPixel(1, 1), 0xAABBCCDDu);

    uint32_t borrowed[6] = {1, 2, 3, 4, 5, 6};
    PBufferWindow onBorrowed(PRect(0, 0, 3, 2), PRect(1, 0, 2, 2), 4, borrowed);
    EXPECT_FALSE(onBorrowed.ownsPixels);
    // Pixel (2, 1) is element 1 * 3 + 2 = 5, which holds 6. It lies outside the clip, whose right
    // edge 2 is exclusive, so GetPixel by index does not clip.
    EXPECT_EQ(onBorrowed.GetPixel(2, 1), 6u);
    EXPECT_EQ(Text(onBorrowed.ClippingRectangle()), Text(PRect(1, 0, 2, 2)));

    // Null memory is not the empty bitmap: the dimensions stay (4 * 4 * 4 = 64 bytes), reads give
    // 0, writes are dropped and pointers are null.
    PBufferWindow noMemory(PRect(0, 0, 4, 4), 4, nullptr);
    EXPECT_EQ(noMemory.BufferSize(), 64);
    EXPECT_EQ(noMemory.GetPixel(0, 0), 0u);
    noMemory.SetPixel(0, 0, 1);
    EXPECT_EQ(noMemory.PointerForPoint(0, 0), nullptr);
}

TEST(PBufferWindow, FramesWithoutAreaOrTooLargeGiveTheEmptyBitmap)
{
    struct Row
    {
        PRect frame;
        int bytesPerPixel;
    };
    // Covers zero, reversed and sub-pixel extents, then bad pixel sizes, then overflow. 23171 *
    // 23171 * 4 is 2147580964, just above the largest 32-bit int, and 65536 * 65536 would wrap to
    // 0 in 32 bits. The widths of 3e9 and 2e30 do not fit an int at all, so they must be refused
    // before conversion.
    const Row rows[] = {
        {PRect(3, 4, 3, 10), 4},        {PRect(3, 4, 10, 4), 4},          {PRect(10, 0, 0, 10), 4},
        {PRect(0, 0, 0.9f, 10), 4},     {PRect(0, 0, 10, 10), 0},         {PRect(0, 0, 10, 10), -4},
        {PRect(0, 0, 23171, 23171), 4}, {PRect(0, 0, 65536, 65536), 1},   {PRect(0, 0, 3e9f, 2), 4},
        {PRect(0, 0, kNaN, 10), 4},     {PRect(-1e30f, 0, 1e30f, 10), 4},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Text(row.frame) + " x " + std::to_string(row.bytesPerPixel));
        PBufferWindow b(row.frame, row.bytesPerPixel);
        ExpectEmpty(b);
        void* p = &b;
        // The right and bottom edges of -1 mark "nothing to draw". The step argument may be null.
        EXPECT_EQ(Text(b.PointerAndStep(PRect(0, 0, 10, 10), &p, nullptr)),
                  Text(PRect(0, 0, -1, -1)));
    }
    // A frame the size of a large window allocates as asked.
    PBufferWindow large(PRect(0, 0, 2400, 1200), 4);
    EXPECT_EQ(large.BufferSize(), 2400 * 1200 * 4);
    EXPECT_NE(large.pixels, nullptr);

    // Re-targeting an owning bitmap frees what it owned (the leak checker
    // of the sanitizer build sees the first buffer otherwise).
    large.SetTo(PRect(0, 0, 2, 2), 4);
    EXPECT_EQ(large.BufferSize(), 16);
    large.SetTo(PRect(0, 0, 0, 0), 4);
    ExpectEmpty(large);
}

TEST(PBufferWindow, PointerAndStepClipsAndRounds)
{
    Numbered n(PRect(0, 0, 8, 6));
    PBufferWindow& b = n.bitmap;
    uint8_t* base = b.pixels;
    struct Row
    {
        PRect clip, request, expected;
        int x, y; // the pixel the pointer addresses; -1 for none
    };
    // Left and top round down, right and bottom round up, so partly covered pixels are included:
    // 0.5 to 2.5 becomes 0 to 3.
    const Row rows[] = {
        {PRect(0, 0, 8, 6), PRect(0.5f, 0.5f, 2.5f, 2.5f), PRect(0, 0, 3, 3), 0, 0},
        {PRect(0, 0, 8, 6), PRect(-5, -5, 100, 100), PRect(0, 0, 8, 6), 0, 0},
        {PRect(0, 0, 8, 6), PRect(2, 3, 5, 4), PRect(2, 3, 5, 4), 2, 3},
        {PRect(1, 1, 4, 5), PRect(0, 0, 8, 6), PRect(1, 1, 4, 5), 1, 1},
        // The clip may overhang the frame; the frame still bounds the result.
        {PRect(-10, -10, 20, 20), PRect(6.2f, 4.9f, 30, 30), PRect(6, 4, 8, 6), 6, 4},
        // Touching an edge only, empty requests and empty clips: nothing.
        {PRect(0, 0, 8, 6), PRect(-4, 0, 0, 6), PRect(0, 0, -1, -1), -1, -1},
        {PRect(0, 0, 8, 6), PRect(8, 0, 12, 6), PRect(0, 0, -1, -1), -1, -1},
        {PRect(0, 0, 8, 6), PRect(0, 6, 8, 9), PRect(0, 0, -1, -1), -1, -1},
        {PRect(0, 0, 8, 6), PRect(3, 3, 3, 5), PRect(0, 0, -1, -1), -1, -1},
        {PRect(0, 0, 8, 6), PRect(3, 3, 2, 5), PRect(0, 0, -1, -1), -1, -1},
        {PRect(2, 2, 2, 6), PRect(0, 0, 8, 6), PRect(0, 0, -1, -1), -1, -1},
        {PRect(0, 0, 4, 6), PRect(4, 0, 8, 6), PRect(0, 0, -1, -1), -1, -1},
        {PRect(0, 0, 8, 6), PRect(kNaN, 0, 4, 4), PRect(0, 0, -1, -1), -1, -1},
        {PRect(0, 0, 8, 6), PRect(0, 0, 4, kNaN), PRect(0, 0, -1, -1), -1, -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Text(row.clip) + " " + Text(row.request));
        // All rows share one bitmap, so each must set its own clip before asking.
        b.clip = row.clip;
        // The pointer and step start with recognisable values, so the test can tell an output that
        // was left alone from one that was written.
        void* pointer = &n;
        int step = 12345;
        const PRect r = b.PointerAndStep(row.request, &pointer, &step);
        EXPECT_EQ(Text(r), Text(row.expected));
        PRect fast;
        void* fastPointer = &n;
        // The fast variant must agree on both rectangle and pointer. It starts from the same
        // marker, so for empty results the comparison also shows that it left the pointer
        // untouched.
        b.PointerAndStepFast(row.request, fast, &fastPointer, nullptr);
        EXPECT_EQ(Text(fast), Text(row.expected));
        EXPECT_EQ(fastPointer, pointer);
        if (row.x < 0)
        {
            EXPECT_EQ(pointer, &n);
            EXPECT_EQ(step, 12345);
            continue;
        }
        // For the request starting at (2, 3) the offset is 4 * (3 * 8 + 2) = 104 bytes.
        EXPECT_EQ(pointer, base + 4 * (row.y * 8 + row.x));
        // The step counts pixels, not bytes: it is what remains to be skipped after one row of the
        // result to reach the next. A result 3 wide in a bitmap 8 wide gives 5.
        EXPECT_EQ(step, 8 - static_cast<int>(row.expected.Width()));
    }
}

TEST(PBufferWindow, PointerAndStepUsesTheOrigin)
{
    Numbered n(PRect(10, 20, 14, 23));
    PBufferWindow& b = n.bitmap;
    void* pointer = nullptr;
    int step = 0;
    // The result stays in frame coordinates, but the address is relative to the origin: (11, 21)
    // is column 1, row 1. The right edge of 100 is cut to 14, leaving 3 columns and a step of 1.
    const PRect r = b.PointerAndStep(PRect(11.5f, 21, 100, 22.5f), &pointer, &step);
    EXPECT_EQ(Text(r), Text(PRect(11, 21, 14, 23)));
    EXPECT_EQ(pointer, b.pixels + 4 * (1 * 4 + 1));
    EXPECT_EQ(step, 1);

    // A fractional origin: rounding up must not run past the last column or row.
    PBufferWindow shifted(PRect(0.5f, 0.5f, 4.5f, 3.5f), 4);
    // Rounding 0.5 to 4.5 outward would give 0 to 5, five columns where memory has four. The
    // checks accept any result that stays within 4 by 3 and has a matching step.
    const PRect all = shifted.PointerAndStep(PRect(-10, -10, 10, 10), &pointer, &step);
    ASSERT_TRUE(all.IsValidAndNotEmpty());
    const int columns = static_cast<int>(all.Width());
    EXPECT_LE(columns, 4);
    EXPECT_LE(static_cast<int>(all.Height()), 3);
    EXPECT_EQ(step, 4 - columns);
    // A bitmap without memory clips alike but hands out no pointer.
    PBufferWindow noMemory(PRect(0, 0, 4, 4), 4, nullptr);
    // Starts non-null to show that null is really written here, unlike an empty result, which
    // leaves the pointer alone.
    pointer = &n;
    EXPECT_EQ(Text(noMemory.PointerAndStep(PRect(1, 1, 2, 2), &pointer, &step)),
              Text(PRect(1, 1, 2, 2)));
    EXPECT_EQ(pointer, nullptr);
}

TEST(PBufferWindow, PixelAccessHonoursOriginAndBounds)
{
    Numbered n(PRect(10, 20, 13, 22));
    PBufferWindow& b = n.bitmap;
    EXPECT_EQ(b.GetPixel(PPoint(10, 20)), b.GetPixel(0, 0));
    EXPECT_EQ(b.GetPixel(0, 0), 0x01000000u);
    EXPECT_EQ(b.GetPixel(PPoint(12.9f, 21.9f)), 0x02000002u);
    // 9.5 is half a pixel left of the origin: truncating -0.5 gives column 0, so the bounds check
    // has to come before the conversion. 13 and 22 are the exclusive right and bottom edges.
    for (PPoint outside : {PPoint(9.5f, 20), PPoint(13, 20), PPoint(10, 22), PPoint(kNaN, 20)})
        EXPECT_EQ(b.GetPixel(outside), 0u);
    // x and y need separate checks: (3, 0) has offset 3, which is inside the memory but belongs to
    // pixel (0, 1). The extreme values would overflow the offset if it were computed first.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {INT32_MIN, INT32_MAX}})
        EXPECT_EQ(b.GetPixel(x, y), 0u);

    // Writes outside the bitmap leave every pixel as it was.
    const std::vector<uint8_t> before(b.pixels, b.pixels + b.BufferSize());
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {INT32_MAX, INT32_MAX}})
        b.SetPixel(x, y, 0xFFFFFFFF);
    EXPECT_EQ(std::vector<uint8_t>(b.pixels, b.pixels + b.BufferSize()), before);

    // Point look-ups: clip first, then the frame even when the clip overhangs it.
    b.clip = PRect(11, 20, 30, 30);
    // 10.5 is inside the frame but left of the clip, so only the look-up without clipping finds
    // pixel 0.
    EXPECT_EQ(b.PointerForPoint(10.5f, 20), nullptr);
    EXPECT_EQ(b.PointerForPointNoClipping(10.5f, 20), b.pixels);
    EXPECT_EQ(b.PointerForPoint(12.7f, 21.2f), b.pixels + 4 * (3 + 2));
    EXPECT_EQ(b.PointerForPoint(13, 20), nullptr);
    EXPECT_EQ(b.PointerForPointNoClipping(10, 22), nullptr);
    EXPECT_EQ(b.PointerForPoint(kNaN, 21), nullptr);

    // A coverage map holds one byte per pixel.
    uint8_t coverage[4] = {0, 0, 0, 0};
    PBufferWindow map(PRect(0, 0, 2, 2), 1, coverage);
    // With one byte per pixel only the low byte is stored, at index 1 * 2 + 1 = 3. The
    // neighbouring bytes are not part of this pixel.
    map.SetPixel(1, 1, 0x1234);
    EXPECT_EQ(coverage[3], 0x34);
    EXPECT_EQ(map.GetPixel(1, 1), 0x34u);
    EXPECT_EQ(map.PointerForPoint(1, 1), &coverage[3]);
}

TEST(PBufferWindow, ClonesOwnAPrivateCopy)
{
    Numbered n(PRect(3, 4, 7, 6));
    n.bitmap.clip = PRect(4, 4, 6, 6);
    for (int useFree = 0; useFree < 2; useFree++)
    {
        // Both ways of copying hand a heap object to the caller, who has to delete it.
        PBufferWindow* copy =
            useFree ? DuplicateBufferWindow(&n.bitmap) : n.bitmap.CloneWithImageData();
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->ownsPixels);
        EXPECT_NE(copy->pixels, n.bitmap.pixels);
        EXPECT_EQ(Text(copy->FrameRectangle()), Text(n.bitmap.FrameRectangle()));
        EXPECT_EQ(Text(copy->ClippingRectangle()), Text(PRect(4, 4, 6, 6)));
        EXPECT_EQ(copy->bytesPerPixel, 4);
        // 4 columns * 2 rows * 4 bytes = 32.
        EXPECT_EQ(std::memcmp(copy->pixels, n.bitmap.pixels, 32), 0);
        copy->SetPixel(0, 0, 0);
        EXPECT_EQ(n.bitmap.GetPixel(0, 0), 0x01000000u);
        delete copy;
    }
    EXPECT_EQ(DuplicateBufferWindow(nullptr), nullptr);
    PBufferWindow empty;
    // Copying an empty bitmap gives an empty object rather than null, and it still has to be
    // deleted. Only a null source gives null.
    PBufferWindow* emptyCopy = empty.CloneWithImageData();
    ExpectEmpty(*emptyCopy);
    delete emptyCopy;
}

TEST(PBufferWindow, RotateClockwise)
{
    Numbered n(PRect(0, 0, 3, 2));
    // The destination has width and height swapped, as a quarter turn needs.
    PBufferWindow turned(PRect(0, 0, 2, 3), 4);
    n.bitmap.RotateClockwise(&turned);
    // Source (x, y) lands at (height - 1 - y, x).
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(turned.GetPixel(1 - y, x), n.bitmap.GetPixel(x, y)) << x << "," << y;
    EXPECT_EQ(turned.GetPixel(1, 0), n.bitmap.GetPixel(0, 0));
    EXPECT_EQ(turned.GetPixel(0, 2), n.bitmap.GetPixel(2, 1));

    // A destination too small keeps what fits and writes nothing past its end.
    PBufferWindow small(PRect(0, 0, 1, 2), 4);
    n.bitmap.RotateClockwise(&small);
    // The single column is destination x = 0, which takes the source's bottom row (y = 1). The
    // mapping follows the source height, not the smaller destination.
    EXPECT_EQ(small.GetPixel(0, 0), n.bitmap.GetPixel(0, 1));
    EXPECT_EQ(small.GetPixel(0, 1), n.bitmap.GetPixel(1, 1));
    // Mismatched pixel sizes or no memory: nothing happens.
    uint8_t coverage[6] = {9, 9, 9, 9, 9, 9};
    // The map has only 6 bytes, so copying 4-byte pixels into it would run past the array.
    PBufferWindow map(PRect(0, 0, 2, 3), 1, coverage);
    n.bitmap.RotateClockwise(&map);
    n.bitmap.RotateClockwise(nullptr);
    EXPECT_EQ(coverage[0], 9);
}

TEST(PBufferWindow, SelectedAndDisabledRecolourInPlace)
{
    uint32_t pixels[3] = {0xFF000000, 0x80123456, 0x00FFFFFF};
    PBufferWindow b(PRect(0, 0, 3, 1), 4, pixels);
    EXPECT_EQ(MakeSelected(&b), &b);
    // The colour channels are replaced outright and the top byte, the alpha, is kept, even where
    // it is 0.
    EXPECT_EQ(pixels[0], 0xFF1E96FFu);
    EXPECT_EQ(pixels[1], 0x801E96FFu);
    EXPECT_EQ(pixels[2], 0x001E96FFu);

    // Each call halves the alpha with truncation and returns its argument, so calls can be nested.
    // The second pixel goes 128 -> 64 -> 32 (0x20), and the colour set by MakeSelected stays.
    EXPECT_EQ(MakeDisabled(MakeDisabled(&b)), &b);
    EXPECT_EQ(pixels[0], 0x3F1E96FFu); // 255 -> 127 -> 63
    EXPECT_EQ(pixels[1], 0x201E96FFu);

    // Fewer than four bytes, null and empty bitmaps stay as they are.
    uint8_t coverage[3] = {200, 201, 202};
    PBufferWindow map(PRect(0, 0, 3, 1), 1, coverage);
    MakeSelected(&map);
    MakeDisabled(&map);
    EXPECT_EQ(coverage[0], 200);
    EXPECT_EQ(coverage[2], 202);
    EXPECT_EQ(MakeSelected(nullptr), nullptr);
    PBufferWindow empty;
    EXPECT_EQ(MakeDisabled(&empty), &empty);
}

TEST(PBufferWindow, TGAImagesAreWrappedInPlace)
{
    TempDir dir;
    TGAImage image = WriteTGA(dir, 16, 16, 0);
    // An 18-byte header followed by 16 * 16 pixels of 4 bytes.
    ASSERT_EQ(image.bytes.size(), 18u + 1024u);
    ASSERT_EQ(image.expected.size(), 256u);
    unsigned char* data = image.bytes.data();

    PBufferWindow* b = MakeTGAToBufferWindow(data);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BufferWidth(), 16);
    EXPECT_EQ(b->BufferHeight(), 16);
    EXPECT_EQ(b->BufferSize(), 1024);
    // The bitmap points into the caller's data just past the header, so that data must outlive it.
    EXPECT_EQ(b->pixels, data + 18);
    EXPECT_FALSE(b->ownsPixels);
    EXPECT_EQ(Text(b->FrameRectangle()), Text(PRect(0, 0, 16, 16)));
    EXPECT_EQ(Text(b->ClippingRectangle()), Text(PRect(0, 0, 16, 16)));
    // The first stored row is the top row.
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(Hex(b->GetPixel(i % 16, i / 16)), image.expected[i]) << i;
    delete b; // never frees the image data

    // Pointing an existing bitmap keeps its origin; memory it owned is let go.
    PBufferWindow existing(PRect(5, 7, 9, 9), 4);
    EXPECT_EQ(TGAToBufferWindow(data, &existing), &existing);
    EXPECT_EQ(existing.pixels, data + 18);
    EXPECT_FALSE(existing.ownsPixels);
    // The frame takes the image size at the kept origin: 5 + 16 = 21 and 7 + 16 = 23. The clip is
    // reset to the image size counted from zero.
    EXPECT_EQ(Text(existing.FrameRectangle()), Text(PRect(5, 7, 21, 23)));
    EXPECT_EQ(Text(existing.ClippingRectangle()), Text(PRect(0, 0, 16, 16)));
    EXPECT_EQ(MakeTGAToBufferWindow(nullptr), nullptr);
}

TEST(PBufferWindow, TGACacheKeepsOneBitmapPerImage)
{
    TempDir dir;
    // The cache lives for the process: the images must too.
    static TGAImage first = WriteTGA(dir, 16, 16, 1);
    static TGAImage second = WriteTGA(dir, 3, 2, 2);
    unsigned char* a = first.bytes.data();
    unsigned char* c = second.bytes.data();

    PBufferWindow* fromA = TGAToBufferWindow(a);
    ASSERT_NE(fromA, nullptr);
    EXPECT_EQ(fromA->pixels, a + 18);
    EXPECT_EQ(fromA->BufferSize(), 1024);
    // The same data address must give back the same object. These results are shared through the
    // cache, so the test does not delete them.
    EXPECT_EQ(TGAToBufferWindow(a), fromA);
    PBufferWindow* fromC = TGAToBufferWindow(c);
    EXPECT_NE(fromC, fromA);
    EXPECT_EQ(fromC->BufferWidth(), 3);
    // Pixel (2, 1) in an image 3 wide is entry 1 * 3 + 2 = 5.
    EXPECT_EQ(Hex(fromC->GetPixel(2, 1)), second.expected[5]);
    EXPECT_EQ(TGAToBufferWindow(static_cast<unsigned char*>(nullptr)), nullptr);

    // Windows of several plug-in instances ask at once, for an image nobody
    // asked for yet: every one gets the same bitmap and the list holds one.
    static TGAImage third = WriteTGA(dir, 2, 2, 3);
    unsigned char* d = third.bytes.data();
    // Holds the threads back until all eight exist, so that their first requests overlap as much
    // as possible.
    std::atomic<bool> go{false};
    // Sized before the threads start: each one writes only its own element, so no lock is needed
    // and the vector never reallocates.
    std::vector<PBufferWindow*> seen(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it. Everything else is
    // captured by reference and outlives the threads, which are joined below.
    for (int t = 0; t < 8; t++)
        threads.emplace_back(
            [&, t]
            {
                while (!go.load())
                    std::this_thread::yield();
                seen[t] = TGAToBufferWindow(d);
            });
    go = true;
    // Joining also makes the writes to the result vector visible here, so it must come before the
    // comparison.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; t++)
        EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(TGAToBufferWindow(d), seen[0]);
    EXPECT_EQ(seen[0]->pixels, d + 18);
}
