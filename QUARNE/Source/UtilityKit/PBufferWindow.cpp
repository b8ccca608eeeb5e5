/*
 * Holds bitmaps as tightly packed rows and gives out pixel values, clipped pointers for drawing
 * loops, deep copies, rotated copies and tints. A bitmap either owns heap memory or borrows a
 * block, and ownsPixels tells the destructor which. Float coordinates lie in the frame's space and
 * have the origin subtracted, while integer coordinates count from the bitmap's first pixel. TGA
 * images are wrapped in place, not copied, and one shared wrapper for each image address is kept
 * in a locked cache.
 */
#include "PBufferWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "PString.h"
#include "TList.h"

namespace
{

// Pixels are taken to start right behind the header; no identification field or colour map is
// skipped.
constexpr int kTGAHeaderSize = 18;

// Byte count of a w x h bitmap, or -1 when it is negative or does not fit
// the 32-bit size the bitmap reports.
int64_t CountBytes(int64_t w, int64_t h, int64_t bytesPerPixel)
{
    if (w < 0 || h < 0 || bytesPerPixel < 0)
        return -1;
    // Each factor is below 2^31, so the product of two fits; check before the third.
    const int64_t row = w * bytesPerPixel;
    // Dividing avoids the overflow that multiplying could cause. For 40000 x 20000 at 4 bytes, row
    // is 160000 and the limit is 13421 rows, so the result is -1. A row of 0 must not reach the
    // division.
    if (row != 0 && h > INT32_MAX / row)
        return -1;
    return row * h;
}

// Only forgets the pointer. Owned memory has to be released before this call or it leaks.
void MakeEmpty(PBufferWindow& b)
{
    b.origin = PPoint(0, 0);
    b.width = 0;
    b.height = 0;
    b.clip = PRect(0, 0, 0, 0);
    b.bytesPerPixel = 0;
    b.pixels = nullptr;
    b.ownsPixels = false;
}

// The right edge lies left of the left edge, so callers can tell this from a real area.
const PRect kInvalid(0, 0, -1, -1);

// The image compiled into the program; the cache is guarded by a lock of its
// own because windows and plug-in instances ask from several threads. Kept
// for the life of the process (never destroyed), like the bitmaps it holds.
struct TGACache
{
    std::mutex lock;
    TList<PBufferWindow*> bitmaps;
};

// The static is set up on first use, and the language makes that happen once even when several
// threads arrive together.
TGACache& Cache()
{
    static TGACache* cache = new TGACache;
    return *cache;
}

// Built from single bytes, so alignment and host byte order don't matter: 0x2C, 0x01 gives 300.
uint16_t ReadLE16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

// A shallow copy: both objects use the same pixels, and the copy never frees them. The memory must
// outlive the copy; use CloneWithImageData for independent pixels.
PBufferWindow::PBufferWindow(const PBufferWindow& other)
    : origin(other.origin), width(other.width), height(other.height), clip(other.clip),
      bytesPerPixel(other.bytesPerPixel), pixels(other.pixels), ownsPixels(false)
{
}

PBufferWindow::PBufferWindow(PRect frame, int bpp, void* px)
{
    SetTo(frame, frame, bpp, px);
}

PBufferWindow::PBufferWindow(PRect frame, PRect clipRect, int bpp, void* px)
{
    SetTo(frame, clipRect, bpp, px);
}

// SetTo tests ownsPixels before setting it, so the member must already be false here.
PBufferWindow::PBufferWindow(PRect frame, int bpp)
{
    SetTo(frame, bpp);
}

PBufferWindow::~PBufferWindow()
{
    // Owned blocks come from calloc in SetTo or malloc in CloneWithImageData, hence free and not
    // delete.
    if (ownsPixels)
        std::free(pixels);
}

void PBufferWindow::SetTo(PRect frame, PRect clipRect, int bpp, void* px)
{
    origin = frame.LeftTop();
    width = frame.IntegerWidth();
    height = frame.IntegerHeight();
    clip = clipRect;
    bytesPerPixel = bpp;
    pixels = static_cast<uint8_t*>(px);
}

void PBufferWindow::SetTo(PRect frame, int bpp)
{
    // The old pointer is about to be lost: free what we owned.
    if (ownsPixels)
        std::free(pixels);
    ownsPixels = false;
    // Sets width and height, which the byte count below reads.
    SetTo(frame, frame, bpp, nullptr);
    const int64_t bytes = CountBytes(width, height, bpp);
    // calloc makes each new pixel start as zero.
    void* memory = bytes > 0 ? std::calloc(static_cast<size_t>(bytes), 1) : nullptr;
    if (memory == nullptr)
    {
        // No area, too large to count, or no memory: a bitmap of a size the
        // caller did not ask for would be worse than none.
        MakeEmpty(*this);
        return;
    }
    pixels = static_cast<uint8_t*>(memory);
    ownsPixels = true;
}

// Right and bottom lie one past the last pixel: origin (10, 20) with 100 x 50 pixels gives (10,
// 20, 110, 70).
PRect PBufferWindow::FrameRectangle() const
{
    return PRect(origin.x, origin.y, origin.x + static_cast<float>(width),
                 origin.y + static_cast<float>(height));
}

// Yields 0 both for an empty bitmap and for a size that can't be counted.
int32_t PBufferWindow::BufferSize() const
{
    const int64_t bytes = CountBytes(width, height, bytesPerPixel);
    return bytes < 0 ? 0 : static_cast<int32_t>(bytes);
}

PString PBufferWindow::Dump(char const*) const
{
    return PString();
}

uint32_t PBufferWindow::GetPixel(PPoint p) const
{
    if (!FrameRectangle().Contains(p))
        return 0;
    return GetPixel(static_cast<int>(p.x - origin.x), static_cast<int>(p.y - origin.y));
}

// A result of 0 can mean a zero pixel, a position outside, no pixels, or a depth other than 1 or 4
// bytes.
uint32_t PBufferWindow::GetPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height || pixels == nullptr)
        return 0;
    const size_t index =
        static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    if (bytesPerPixel == 4)
    {
        uint32_t value;
        // memcpy reads the pixel in host byte order without needing an aligned address.
        std::memcpy(&value, pixels + index * 4, 4);
        return value;
    }
    if (bytesPerPixel == 1)
        return pixels[index];
    return 0;
}

// Ignores the clip rectangle. One-byte pixels keep only the low byte, so 0x12345678 stores 0x78;
// other depths are left alone.
void PBufferWindow::SetPixel(int x, int y, uint32_t colour)
{
    if (x < 0 || y < 0 || x >= width || y >= height || pixels == nullptr)
        return;
    const size_t index =
        static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    if (bytesPerPixel == 4)
        std::memcpy(pixels + index * 4, &colour, 4);
    else if (bytesPerPixel == 1)
        pixels[index] = static_cast<uint8_t>(colour);
}

void* PBufferWindow::PointerForPoint(float x, float y) const
{
    if (!clip.Contains(PPoint(x, y)))
        return nullptr;
    return PointerForPointNoClipping(x, y);
}

void* PBufferWindow::PointerForPointNoClipping(float x, float y) const
{
    if (pixels == nullptr || !FrameRectangle().Contains(PPoint(x, y)))
        return nullptr;
    // A fractional origin can put floor(x) one column before it.
    const int column = std::max(0, static_cast<int>(std::floor(x) - origin.x));
    const int row = std::max(0, static_cast<int>(std::floor(y) - origin.y));
    // With origin (10, 20), width 100 and 4 bytes per pixel, the point (12.7, 21) is column 2, row
    // 1, index 102, byte offset 408.
    const size_t index =
        static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column);
    return pixels + index * static_cast<size_t>(bytesPerPixel);
}

// Intersects r with the clip and the frame, then gives the first pixel and the step between rows.
// When nothing is left, pointer and step are not written, so callers must check clipped before
// using them.
void PBufferWindow::PointerAndStepFast(PRect r, PRect& clipped, void** pointer, int* step) const
{
    // Written as "not less than" so that edges that are not numbers count as empty.
    if (!(r.left < r.right) || !(r.top < r.bottom) || !(clip.left < clip.right) ||
        !(clip.top < clip.bottom))
    {
        clipped = kInvalid;
        return;
    }
    const PRect frame = FrameRectangle();
    float right = std::min(std::min(r.right, clip.right), frame.right);
    float bottom = std::min(std::min(r.bottom, clip.bottom), frame.bottom);
    float left = std::max(std::max(r.left, clip.left), frame.left);
    float top = std::max(std::max(r.top, clip.top), frame.top);
    if (!(right > left) || !(bottom > top))
    {
        clipped = kInvalid;
        return;
    }
    // Rounds outward so that partly covered pixels count: 10.5 to 30.2 becomes 10 to 31, which is
    // 21 columns.
    left = std::floor(left);
    top = std::floor(top);
    right = std::ceil(right);
    bottom = std::ceil(bottom);

    const int column = std::max(0, static_cast<int>(left - origin.x));
    const int row = std::max(0, static_cast<int>(top - origin.y));
    // With a fractional origin, raising the corner could reach past the last
    // column or row; keep the run inside the bitmap.
    int columns = static_cast<int>(right - left);
    int rows = static_cast<int>(bottom - top);
    // With origin 0.5 and width 10, the edges round to 0 and 11. That makes 11 columns, cut back
    // here to 10.
    if (columns > width - column)
    {
        columns = width - column;
        right = left + static_cast<float>(columns);
    }
    if (rows > height - row)
        bottom = top + static_cast<float>(height - row);

    clipped = PRect(left, top, right, bottom);
    if (pointer != nullptr)
    {
        if (pixels == nullptr)
        {
            *pointer = nullptr;
        }
        else
        {
            const size_t index =
                static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column);
            *pointer = pixels + index * static_cast<size_t>(bytesPerPixel);
        }
    }
    // Counted in pixels, not bytes: what to add after a run to reach the next row's start. Width
    // 100 with 21 columns gives 79.
    if (step != nullptr)
        *step = width - columns;
}

PRect PBufferWindow::PointerAndStep(PRect r, void** pointer, int* step) const
{
    PRect clipped;
    PointerAndStepFast(r, clipped, pointer, step);
    return clipped;
}

// The caller owns the returned object. Without pixels it keeps only the geometry; if memory runs
// out it is an empty bitmap, not null.
PBufferWindow* PBufferWindow::CloneWithImageData() const
{
    PBufferWindow* copy = new PBufferWindow;
    copy->origin = origin;
    copy->width = width;
    copy->height = height;
    copy->clip = clip;
    copy->bytesPerPixel = bytesPerPixel;
    const int32_t bytes = BufferSize();
    if (pixels == nullptr || bytes <= 0)
        return copy;
    void* memory = std::malloc(static_cast<size_t>(bytes));
    if (memory == nullptr)
    {
        MakeEmpty(*copy);
        return copy;
    }
    std::memcpy(memory, pixels, static_cast<size_t>(bytes));
    copy->pixels = static_cast<uint8_t*>(memory);
    copy->ownsPixels = true;
    return copy;
}

PBufferWindow* DuplicateBufferWindow(PBufferWindow* source)
{
    return source == nullptr ? nullptr : source->CloneWithImageData();
}

// Pixel (x, y) moves to (height - 1 - y, x), so in a 3 x 2 source (0, 0) lands on (1, 0). A
// smaller destination crops the result, and in a larger one the remaining pixels stay as they
// were.
void PBufferWindow::RotateClockwise(PBufferWindow* destination) const
{
    if (destination == nullptr || destination->pixels == nullptr || pixels == nullptr ||
        bytesPerPixel <= 0 || destination->bytesPerPixel != bytesPerPixel)
        return;
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    for (int y = 0; y < height; y++)
    {
        const int targetX = height - 1 - y;
        // targetX falls as y grows, so later rows may still fit; leaving the loop here would lose
        // them.
        if (targetX >= destination->width)
            continue;
        for (int x = 0; x < width && x < destination->height; x++)
        {
            const uint8_t* from =
                pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * bpp;
            uint8_t* to = destination->pixels +
                          (static_cast<size_t>(x) * static_cast<size_t>(destination->width) +
                           static_cast<size_t>(targetX)) *
                              bpp;
            std::memcpy(to, from, bpp);
        }
    }
}

// Recolours four-byte pixels in place and keeps each fourth byte. Bitmaps sharing this memory
// change too.
PBufferWindow* MakeSelected(PBufferWindow* bitmap)
{
    if (bitmap == nullptr || bitmap->pixels == nullptr)
        return bitmap;
    const int32_t count = bitmap->BufferSize() / 4;
    uint8_t* p = bitmap->pixels;
    for (int32_t i = 0; i < count; i++, p += 4)
    {
        p[0] = 0xFF;
        p[1] = 0x96;
        p[2] = 0x1E;
    }
    return bitmap;
}

// Halves each fourth byte in place, so repeated calls add up: 255 becomes 127, then 63.
PBufferWindow* MakeDisabled(PBufferWindow* bitmap)
{
    if (bitmap == nullptr || bitmap->pixels == nullptr)
        return bitmap;
    const int32_t count = bitmap->BufferSize() / 4;
    uint8_t* p = bitmap->pixels;
    for (int32_t i = 0; i < count; i++, p += 4)
        p[3] = static_cast<uint8_t>(p[3] >> 1);
    return bitmap;
}

// The bitmap points into tga, which must stay alive as long as the bitmap is used. Only width and
// height are read from the header; the data is taken as uncompressed four-byte pixels.
PBufferWindow* TGAToBufferWindow(unsigned char* tga, PBufferWindow* bitmap)
{
    if (tga == nullptr || bitmap == nullptr)
        return bitmap;
    // The image belongs to the program: a bitmap that owned memory hands it
    // back first, so its destructor never frees the image.
    if (bitmap->ownsPixels)
        std::free(bitmap->pixels);
    bitmap->ownsPixels = false;
    bitmap->width = ReadLE16(tga + 12);
    bitmap->height = ReadLE16(tga + 14);
    bitmap->bytesPerPixel = 4;
    bitmap->pixels = tga + kTGAHeaderSize;
    bitmap->clip =
        PRect(0, 0, static_cast<float>(bitmap->width), static_cast<float>(bitmap->height));
    return bitmap;
}

// Makes a new wrapper on each call, outside the cache, and the caller owns it.
PBufferWindow* MakeTGAToBufferWindow(unsigned char* tga)
{
    if (tga == nullptr)
        return nullptr;
    return TGAToBufferWindow(tga, new PBufferWindow);
}

// Finds an image by its address, not its contents. Callers share the returned bitmap and must not
// delete it, since the cache keeps the pointer.
PBufferWindow* TGAToBufferWindow(unsigned char* tga)
{
    if (tga == nullptr)
        return nullptr;
    TGACache& cache = Cache();
    // Held from search to insertion, so two threads asking for the same new image can't both add
    // one.
    std::lock_guard<std::mutex> guard(cache.lock);
    const uint8_t* wanted = tga + kTGAHeaderSize;
    for (int i = 0; i < cache.bitmaps.CountItems(); i++)
    {
        PBufferWindow* b = cache.bitmaps.ItemAtFast(i);
        if (b->pixels == wanted)
            return b;
    }
    PBufferWindow* b = MakeTGAToBufferWindow(tga);
    cache.bitmaps.AddItem(b);
    return b;
}
