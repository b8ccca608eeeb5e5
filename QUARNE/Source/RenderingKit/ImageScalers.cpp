#include "ImageCopiers.h"

#include "PBufferWindow.h"

#include <cstddef>
#include <cstdint>

namespace
{

inline uint32_t Grey(uint32_t p)
{
    // The weights sum to 256, so the result stays within a byte.
    const uint32_t grey =
        (76 * ((p >> 16) & 0xFF) + 152 * ((p >> 8) & 0xFF) + 28 * (p & 0xFF)) >> 8;
    return 0xFF000000u | (grey * 0x010101u);
}

} // namespace

void p_greyscale_scanline(unsigned* pixels, int, int count)
{
    if (pixels == nullptr)
        return;
    // Plain per-pixel code: the compiler turns it into 16-bit multiply-adds
    // over several pixels at a time.
    for (int i = 0; i < count; i++)
        pixels[i] = Grey(pixels[i]);
}

PRect p_greyscale(PBufferWindow* bitmap, PRect rectangle, int)
{
    const PRect invalid(0, 0, -1, -1);
    if (bitmap == nullptr || bitmap->bytesPerPixel != 4 || bitmap->pixels == nullptr)
        return invalid;
    PRect clipped;
    void* first = nullptr;
    bitmap->PointerAndStepFast(rectangle, clipped, &first, nullptr);
    if (!clipped.IsValidAndNotEmpty() || first == nullptr)
        return invalid;
    const int columns = static_cast<int>(clipped.right - clipped.left);
    const int rows = static_cast<int>(clipped.bottom - clipped.top);
    unsigned* row = static_cast<unsigned*>(first);
    for (int y = 0; y < rows; y++, row += bitmap->width)
        p_greyscale_scanline(row, 0, columns);
    return clipped;
}

void ARGBScaleNNScanlineRenderer(unsigned* source, int, unsigned* destination, int count, int step)
{
    if (source == nullptr || destination == nullptr || step < 0)
        return;
    // 64-bit position: count x step may pass 2^31 for wide rows.
    int64_t position = 0;
    for (int i = 0; i < count; i++, position += step)
        destination[i] = source[position >> 16];
}

void ARGB_ScaleNN(unsigned* source, int sourceStrideBytes, int sourceWidth, int sourceHeight,
                  unsigned* destination, int destinationStrideBytes, int destinationWidth,
                  int destinationHeight)
{
    if (source == nullptr || destination == nullptr || sourceWidth <= 0 || sourceHeight <= 0 ||
        destinationWidth <= 0 || destinationHeight <= 0)
        return;
    // Steps in 16.16, computed in 64 bits: a source of 32768 pixels or more
    // would overflow a 32-bit product.
    const int64_t xstep = int64_t{sourceWidth} * 65536 / destinationWidth;
    const int64_t ystep = int64_t{sourceHeight} * 65536 / destinationHeight;
    const uint8_t* sourceBytes = reinterpret_cast<const uint8_t*>(source);
    uint8_t* destinationBytes = reinterpret_cast<uint8_t*>(destination);
    // The source row is kept as an index and turned into an address only
    // when read, so that no pointer is formed past the last row.
    int64_t sourceRow = 0;
    int64_t fraction = 0;
    for (int y = 0; y < destinationHeight; y++)
    {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(
            sourceBytes + static_cast<ptrdiff_t>(sourceRow) * sourceStrideBytes);
        uint32_t* to = reinterpret_cast<uint32_t*>(destinationBytes + static_cast<ptrdiff_t>(y) *
                                                                          destinationStrideBytes);
        int64_t position = 0;
        for (int i = 0; i < destinationWidth; i++, position += xstep)
            to[i] = from[position >> 16];
        sourceRow += (ystep + fraction) >> 16;
        fraction = (fraction + ystep) & 0xFFFF;
    }
}
