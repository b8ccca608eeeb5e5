#include "ImageCopiers.h"

#include "PBufferWindow.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// A box blur whose cost per pixel does not depend on the kernel: each line
// keeps running sums of two channels per 32-bit word (blue + red and
// green + alpha, 16 bits per lane) and divides through a reciprocal table.
// A window holds at most 254 pixels, so a lane's sum stays below 65536 and
// packed additions and subtractions never carry into the next lane.

namespace
{

constexpr uint32_t kPairMask = 0x00FF00FFu;
// Entering and leaving pixels are at most 2 x 127 positions apart; the ring
// keeps the values that the output may already have replaced.
constexpr int kRing = 256;
// Columns blurred together by the vertical pass, so that it walks rows.
constexpr int kStrip = 16;

constexpr std::array<uint32_t, 512> MakeReciprocals()
{
    std::array<uint32_t, 512> table{};
    table[0] = 65536;
    for (uint32_t n = 1; n < 512; n++)
        table[n] = 65536 / n;
    return table;
}

constexpr std::array<uint32_t, 512> kReciprocal = MakeReciprocals();

// Average of n pixels from the two pair sums; the low bit of blue and green
// is cleared.
inline uint32_t Average(uint32_t blueRed, uint32_t greenAlpha, int n)
{
    const uint32_t r = kReciprocal[static_cast<size_t>(n)];
    auto average = [r](uint32_t sum) { return ((sum >> 1) * r) >> 15; };
    const uint32_t blue = average(blueRed & 0xFFFF) & ~1u;
    const uint32_t red = average(blueRed >> 16);
    const uint32_t green = average(greenAlpha & 0xFFFF) & ~1u;
    const uint32_t alpha = average(greenAlpha >> 16);
    return blue | (green << 8) | (red << 16) | (alpha << 24);
}

// Same half-width rule for rows and columns: never more than half the line.
int HalfWindow(int length, int kernel)
{
    if (length < std::min(kernel, 255))
        return length >> 1;
    return kernel < 256 ? kernel / 2 : 127;
}

// Blurs `lanes` parallel lines of `length` pixels. Pixel i of lane l is read
// at source[i x sourceStep + l] and written at destination[i x
// destinationStep + l]; output i is only written after every read at i or
// before, so the destination may be the source.
// kInPlace keeps the values that leave the window in a ring, because their
// output may already have replaced them; otherwise they are read again.
template <int kLanes, bool kInPlace>
void BlurLines(uint32_t* destination, ptrdiff_t destinationStep, const uint32_t* source,
               ptrdiff_t sourceStep, int lanes, int length, int half)
{
    uint32_t ring[kInPlace ? kRing : 1][kLanes];
    uint32_t blueRed[kLanes] = {};
    uint32_t greenAlpha[kLanes] = {};

    auto enter = [&](int i)
    {
        const uint32_t* from = source + i * sourceStep;
        uint32_t* keep = ring[kInPlace ? i & (kRing - 1) : 0];
        for (int l = 0; l < lanes; l++)
        {
            const uint32_t p = from[l];
            if constexpr (kInPlace)
                keep[l] = p;
            blueRed[l] += p & kPairMask;
            greenAlpha[l] += (p >> 8) & kPairMask;
        }
    };
    auto leave = [&](int i)
    {
        const uint32_t* kept = kInPlace ? ring[i & (kRing - 1)] : source + i * sourceStep;
        for (int l = 0; l < lanes; l++)
        {
            blueRed[l] -= kept[l] & kPairMask;
            greenAlpha[l] -= (kept[l] >> 8) & kPairMask;
        }
    };
    auto emit = [&](int x, int n)
    {
        uint32_t* to = destination + x * destinationStep;
        for (int l = 0; l < lanes; l++)
            to[l] = Average(blueRed[l], greenAlpha[l], n);
    };

    for (int i = 0; i < half; i++)
        enter(i);
    for (int j = 0; j < half; j++)
    {
        enter(half + j);
        emit(j, half + j + 1);
    }
    for (int x = half; x < length - half; x++)
    {
        enter(x + half);
        leave(x - half);
        emit(x, 2 * half);
    }
    for (int x = std::max(half, length - half); x < length; x++)
    {
        leave(x - half);
        emit(x, length - x + half - 1);
    }
}

// A kernel of 1 or less: each row keeps min(width, destinationStride) pixels.
void CopyRows(uint32_t* destination, int destinationStride, const uint32_t* source, int width,
              int height, int sourceStride)
{
    const int columns = std::min(width, destinationStride);
    if (columns <= 0)
        return;
    for (int y = 0; y < height; y++)
        std::memmove(destination + ptrdiff_t{y} * destinationStride,
                     source + ptrdiff_t{y} * sourceStride, static_cast<size_t>(columns) * 4);
}

bool Usable(const int* destination, const int* source, int width, int height)
{
    return destination != nullptr && source != nullptr && width > 0 && height > 0;
}

} // namespace

void ImageBlurH(int* destination, int destinationStride, int* source, int width, int height,
                int sourceStride, int kernel)
{
    if (!Usable(destination, source, width, height))
        return;
    uint32_t* to = reinterpret_cast<uint32_t*>(destination);
    const uint32_t* from = reinterpret_cast<const uint32_t*>(source);
    if (kernel <= 1)
    {
        CopyRows(to, destinationStride, from, width, height, sourceStride);
        return;
    }
    const int half = HalfWindow(width, kernel);
    for (int y = 0; y < height; y++)
    {
        uint32_t* line = to + ptrdiff_t{y} * destinationStride;
        const uint32_t* input = from + ptrdiff_t{y} * sourceStride;
        if (line == input)
            BlurLines<1, true>(line, 1, input, 1, 1, width, half);
        else
            BlurLines<1, false>(line, 1, input, 1, 1, width, half);
    }
}

void ImageBlurV(int* destination, int destinationStride, int* source, int width, int height,
                int sourceStride, int kernel)
{
    if (!Usable(destination, source, width, height))
        return;
    uint32_t* to = reinterpret_cast<uint32_t*>(destination);
    const uint32_t* from = reinterpret_cast<const uint32_t*>(source);
    if (kernel <= 1)
    {
        CopyRows(to, destinationStride, from, width, height, sourceStride);
        return;
    }
    const int half = HalfWindow(height, kernel);
    const bool inPlace = to == from;
    for (int x = 0; x < width; x += kStrip)
    {
        const int lanes = std::min(kStrip, width - x);
        if (inPlace)
            BlurLines<kStrip, true>(to + x, destinationStride, from + x, sourceStride, lanes,
                                    height, half);
        else
            BlurLines<kStrip, false>(to + x, destinationStride, from + x, sourceStride, lanes,
                                     height, half);
    }
}

void ImageBlur(int* destination, int destinationStride, int* source, int width, int height,
               int sourceStride, int kernel)
{
    ImageBlurH(destination, destinationStride, source, width, height, sourceStride, kernel);
    ImageBlurV(destination, destinationStride, destination, width, height, destinationStride,
               kernel);
}

namespace
{

// Radii past the largest window all give the same blur; keeps radius + 2
// from overflowing.
int KernelForRadius(int radius)
{
    return std::min(radius, 1024) + 2;
}

// Blurs rows x columns pixels from source (stride sourceStride) into
// destination (stride destinationStride) through a temporary buffer of the
// region's size. False when that buffer cannot be had.
bool BlurRegion(uint32_t* destination, int destinationStride, uint32_t* source, int sourceStride,
                int columns, int rows, int kernel)
{
    int* temporary = static_cast<int*>(
        std::malloc(static_cast<size_t>(columns) * static_cast<size_t>(rows) * 4));
    if (temporary == nullptr)
        return false;
    ImageBlurH(temporary, columns, reinterpret_cast<int*>(source), columns, rows, sourceStride,
               kernel);
    ImageBlurV(reinterpret_cast<int*>(destination), destinationStride, temporary, columns, rows,
               columns, kernel);
    std::free(temporary);
    return true;
}

} // namespace

void p_blur_image(PBufferWindow& bitmap, PRect rectangle, int radius)
{
    if (radius <= 0 || bitmap.bytesPerPixel != 4 || bitmap.pixels == nullptr)
        return;
    PRect clipped;
    void* first = nullptr;
    bitmap.PointerAndStepFast(rectangle, clipped, &first, nullptr);
    if (!clipped.IsValidAndNotEmpty() || first == nullptr)
        return;
    uint32_t* pixels = static_cast<uint32_t*>(first);
    BlurRegion(pixels, bitmap.width, pixels, bitmap.width,
               static_cast<int>(clipped.right - clipped.left),
               static_cast<int>(clipped.bottom - clipped.top), KernelForRadius(radius));
}

void p_blur_image2(PBufferWindow& destination, PBufferWindow& source, PRect rectangle, int radius)
{
    if (radius <= 0)
    {
        p_copy_image_fast(destination, source, rectangle, 1);
        return;
    }
    if (destination.bytesPerPixel != 4 || destination.pixels == nullptr ||
        source.bytesPerPixel != 4 || source.pixels == nullptr)
        return;
    // The source's clipping rectangle and frame bound what is read.
    const PRect wanted = rectangle & source.ClippingRectangle() & source.FrameRectangle();
    if (!wanted.IsValidAndNotEmpty())
        return;
    PRect clipped;
    void* first = nullptr;
    destination.PointerAndStepFast(wanted, clipped, &first, nullptr);
    if (!clipped.IsValidAndNotEmpty() || first == nullptr)
        return;
    // Rounded outward, the destination's pixels may reach past the source;
    // the source's own clipping of them lies inside them.
    PRect got;
    void* sourceFirst = nullptr;
    source.PointerAndStepFast(clipped, got, &sourceFirst, nullptr);
    if (!got.IsValidAndNotEmpty() || sourceFirst == nullptr)
        return;
    uint32_t* to = static_cast<uint32_t*>(first) +
                   static_cast<ptrdiff_t>(got.top - clipped.top) * destination.width +
                   static_cast<ptrdiff_t>(got.left - clipped.left);
    BlurRegion(to, destination.width, static_cast<uint32_t*>(sourceFirst), source.width,
               static_cast<int>(got.right - got.left), static_cast<int>(got.bottom - got.top),
               KernelForRadius(radius));
}
