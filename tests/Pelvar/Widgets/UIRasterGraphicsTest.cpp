// The raster image: a private copy outlives the caller's bitmap, a view of
// another size than its source never reads past it (it was wrapped with the
// wrong row length), a source rectangle shows exactly its block and is
// clamped into the buffer, the colour key clears the alpha byte, the drawn
// area is opaque, the four adjust flags fix the size, and bad sizes and
// null pixels draw nothing outside the bitmap.
#include "UIRasterGraphics.h"
#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PRasterFill.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A width x height buffer where every pixel names its own position.
std::vector<uint32_t> Numbered(int width, int height)
{
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    return pixels;
}

// An opaque pixel as the image draws it over transparent black: blended,
// then made opaque.
uint32_t Drawn(uint32_t pixel)
{
    PBufferWindow source(PRect(0, 0, 1, 1), 4, &pixel);
    PBufferWindow out(PRect(0, 0, 1, 1), 4);
    p_copy_image_fast(out, source, PRect(0, 0, 1, 1), 1);
    p_bufferfill_rectangle(&out, PRect(0, 0, 1, 1), 2, 0xFF000000);
    return out.GetPixel(0, 0);
}

// Draws the element at its frame into a cleared bitmap of the given size.
PBufferWindow* Draw(UIRasterGraphics& image, int width = 64, int height = 64)
{
    auto* bitmap = new PBufferWindow(PRect(0, 0, float(width), float(height)), 4);
    image.Render(bitmap);
    return bitmap;
}

TEST(RasterGraphics, PrivateCopySurvivesTheCallerFreeingItsBitmap)
{
    auto* source = new PBufferWindow(PRect(0, 0, 8, 4), 4);
    std::vector<uint32_t> numbered = Numbered(8, 4);
    std::memcpy(source->pixels, numbered.data(), numbered.size() * 4);
    UIRasterGraphics image(PRect(0, 0, 8, 4), "image", source, false, PPoint(0, 0),
                           PRect(0, 0, -1, -1), -1, -1);
    EXPECT_TRUE(image.HasPrivateCopy());
    delete source; // its pixels with it
    std::unique_ptr<PBufferWindow> out(Draw(image));
    EXPECT_EQ(out->GetPixel(5, 3), Drawn(0xFF000305u));
}

// The fault: a view of another size was a bitmap of that size over the
// source's memory, so rows advanced by the wrong length and a larger view
// read past the source's end. Now such a view is a private copy of the
// part that exists; the rest is transparent, then made opaque black.
TEST(RasterGraphics, ViewOfAnotherSizeNeverReadsPastItsSource)
{
    const struct
    {
        int width, height;
    } sizes[] = {{20, 10}, {4, 2}, {8, 30}, {3, 9}};
    for (bool owns : {false, true})
        for (const auto& size : sizes)
        {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
            auto* source = new PBufferWindow(PRect(0, 0, 8, 4), 4);
            std::vector<uint32_t> numbered = Numbered(8, 4);
            std::memcpy(source->pixels, numbered.data(), numbered.size() * 4);
            UIRasterGraphics image(PRect(0, 0, 30, 30), "image", source, owns, PPoint(0, 0),
                                   PRect(0, 0, -1, -1), size.width, size.height);
            ASSERT_NE(image.View(), nullptr);
            EXPECT_EQ(image.View()->BufferWidth(), size.width);
            EXPECT_TRUE(image.HasPrivateCopy());
            if (!owns)
                delete source;
            std::unique_ptr<PBufferWindow> out(Draw(image));
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x)
                {
                    const uint32_t expected =
                        x < 8 && y < 4 ? Drawn(numbered[size_t(y) * 8 + x]) : 0xFF000000u;
                    ASSERT_EQ(out->GetPixel(x, y), expected) << x << "," << y;
                }
        }
    // Owned at its own size: shared, not copied.
    auto* source = new PBufferWindow(PRect(0, 0, 8, 4), 4);
    UIRasterGraphics shared(PRect(0, 0, 8, 4), source, true);
    EXPECT_FALSE(shared.HasPrivateCopy());
    EXPECT_EQ(shared.View()->pixels, source->pixels);
    EXPECT_TRUE(shared.IsPlainCopy());
}

TEST(RasterGraphics, SourceRectangleShowsExactlyItsBlockAndIsClamped)
{
    std::vector<uint32_t> pixels = Numbered(100, 40);
    UIRasterGraphics image(PRect(2, 3, 12, 13), "image", pixels.data(), 100, 40, true, PPoint(0, 0),
                           PRect(30, 20, 40, 30), -1, -1, false, 0);
    ASSERT_NE(image.View(), nullptr);
    EXPECT_EQ(image.View()->BufferWidth(), 10);
    EXPECT_EQ(image.View()->BufferHeight(), 10);
    pixels.assign(pixels.size(), 0); // a private copy: the caller's memory is no longer read
    std::unique_ptr<PBufferWindow> out(Draw(image));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(out->GetPixel(2 + x, 3 + y),
                      Drawn(0xFF000000u | uint32_t(20 + y) << 8 | uint32_t(30 + x)));
    EXPECT_EQ(out->GetPixel(12, 3), 0u);
    EXPECT_EQ(out->GetPixel(1, 3), 0u);

    // A rectangle hanging over the buffer's corner shows what exists there.
    pixels = Numbered(100, 40);
    UIRasterGraphics hanging(PRect(0, 0, 10, 10), "image", pixels.data(), 100, 40, true,
                             PPoint(0, 0), PRect(95, 35, 105, 45), -1, -1, false, 0);
    std::unique_ptr<PBufferWindow> corner(Draw(hanging, 16, 16));
    EXPECT_EQ(corner->GetPixel(4, 4), Drawn(0xFF000000u | 39u << 8 | 99u));
    EXPECT_EQ(corner->GetPixel(5, 5), 0xFF000000u); // past the buffer: nothing read
    EXPECT_EQ(corner->GetPixel(10, 10), 0u);
    // Wholly outside, and with a corner that is not a number: nothing is read
    // outside the buffer (the sanitizer build tells).
    const PRect rectangles[] = {PRect(500, 500, 510, 510), PRect(-20, -20, -10, -10),
                                PRect(NAN, 0, 10, 10), PRect(0, 0, INFINITY, 10),
                                PRect(-1e30f, -1e30f, 1e30f, 1e30f)};
    for (const PRect& r : rectangles)
    {
        UIRasterGraphics clamped(PRect(0, 0, 10, 10), "image", pixels.data(), 100, 40, true,
                                 PPoint(0, 0), r, -1, -1, false, 0);
        std::unique_ptr<PBufferWindow> drawn(Draw(clamped, 16, 16));
    }
}

TEST(RasterGraphics, ColourKeyClearsAlphaAndTheDrawnAreaIsOpaque)
{
    std::vector<uint32_t> pixels = {0xFF123456, 0xFF00FF00, 0xFF123456, 0x80FFFFFF};
    UIRasterGraphics image(PRect(0, 0, 4, 1), "image", pixels.data(), 4, 1, false, PPoint(1, 1),
                           PRect(0, 0, -1, -1), -1, -1, true, 0xFF123456);
    EXPECT_EQ(pixels[0], 0x00123456u); // in place, in the caller's buffer
    EXPECT_EQ(pixels[1], 0xFF00FF00u);
    auto* bitmap = new PBufferWindow(PRect(0, 0, 8, 4), 4);
    for (int x = 0; x < 8; ++x)
        bitmap->SetPixel(x, 1, 0x00FF0000);
    image.Render(bitmap);
    EXPECT_EQ(bitmap->GetPixel(1, 1), 0xFFFF0000u); // keyed: the background shows, opaque
    EXPECT_EQ(bitmap->GetPixel(2, 1), Drawn(0xFF00FF00u));
    EXPECT_EQ(bitmap->GetPixel(4, 1) >> 24, 0xFFu);
    EXPECT_EQ(bitmap->GetPixel(5, 1), 0x00FF0000u); // outside the image: untouched
    delete bitmap;

    std::vector<uint32_t> buffer = {1, 2, 1, 3};
    UIRasterGraphics::SetAlpha(1, 0x7F, buffer.data(), 4);
    EXPECT_EQ(buffer, (std::vector<uint32_t>{0x7F000001, 2, 0x7F000001, 3}));
    UIRasterGraphics::SetAlpha(2, 0, nullptr, 4);
    UIRasterGraphics::SetAlpha(2, 0, buffer.data(), 0);
    UIRasterGraphics::SetAlpha(2, 0, buffer.data(), -5);
    EXPECT_EQ(buffer[1], 2u);
}

TEST(RasterGraphics, AdjustFlagsFixTheSize)
{
    UIRasterGraphics image(PRect(0, 0, 30, 20), nullptr, false);
    image.CalculatePreferredSize();
    float minW, maxW, minH, maxH, prefW, prefH;
    image.GetSizeLimits(&minW, &maxW, &minH, &maxH);
    image.GetPreferredSize(&prefW, &prefH);
    EXPECT_EQ(minW, 30);
    EXPECT_EQ(maxW, 30);
    EXPECT_EQ(minH, 20);
    EXPECT_EQ(maxH, 20);
    EXPECT_EQ(prefW, 30);
    EXPECT_EQ(prefH, 20);

    auto* bitmap = new PBufferWindow(PRect(0, 0, 7, 5), 4);
    UIRasterGraphics sized(bitmap, true);
    sized.CalculatePreferredSize();
    sized.GetPreferredSize(&prefW, &prefH);
    EXPECT_EQ(prefW, 7);
    EXPECT_EQ(prefH, 5);
}

TEST(RasterGraphics, BadSizesAndNullPixelsDrawNothing)
{
    std::vector<uint32_t> pixels = Numbered(4, 4);
    const struct
    {
        uint32_t* pixels;
        int rowLength, rows, width, height;
    } table[] = {
        {nullptr, 4, 4, -1, -1},
        {pixels.data(), 0, 4, -1, -1},
        {pixels.data(), -4, 4, -1, -1},
        {pixels.data(), 4, -1, -1, -1},
        {pixels.data(), INT_MAX, INT_MAX, -1, -1},
        {pixels.data(), 4, 4, INT_MAX, INT_MAX},
        {pixels.data(), 4, 4, 1 << 20, 1 << 20},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(std::to_string(row.rowLength) + " " + std::to_string(row.width));
        UIRasterGraphics image(PRect(0, 0, 4, 4), "image", row.pixels, row.rowLength, row.rows,
                               true, PPoint(0, 0), PRect(0, 0, -1, -1), row.width, row.height, true,
                               0);
        EXPECT_EQ(image.View(), nullptr);
        std::unique_ptr<PBufferWindow> out(Draw(image, 8, 8));
        EXPECT_EQ(out->GetPixel(0, 0), 0u);
    }
    UIRasterGraphics none(nullptr, false);
    EXPECT_EQ(none.View(), nullptr);
    PBufferWindow empty;
    UIRasterGraphics emptyImage(PRect(0, 0, 4, 4), &empty, false);
    EXPECT_EQ(emptyImage.View(), nullptr);
    // A replaced image frees the old one (LeakSanitizer).
    auto* owned = new PBufferWindow(PRect(0, 0, 4, 4), 4);
    UIRasterGraphics replaced(PRect(0, 0, 4, 4), owned, true);
    replaced.SetTo(pixels.data(), 4, 4, false, PPoint(0, 0), PRect(0, 0, -1, -1), 2, 2, false, 0);
    EXPECT_TRUE(replaced.HasPrivateCopy());
}

} // namespace
