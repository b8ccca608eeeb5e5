#include "PRasterFill.h"

#include "PBufferWindow.h"
#include "ScanlineRenderersSIMD.h"

#include <cmath>

namespace
{

bool IsFinite(const PRect& r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) &&
           std::isfinite(r.bottom);
}

// Mode 3 touches only the alpha bytes: (alpha x colour alpha) >> 8.
void MultiplyAlphaRun(uint32_t* row, int count, uint32_t colour)
{
    const uint32_t a = colour >> 24;
    for (int i = 0; i < count; i++)
    {
        const uint32_t p = row[i];
        row[i] = (p & 0x00FFFFFFu) | ((((p >> 24) * a) >> 8) << 24);
    }
}

} // namespace

PRect p_bufferfill_rectangle(PBufferWindow* bitmap, PRect rect, int mode, uint32_t colour)
{
    const PRect invalid;
    // Only colour bitmaps with memory can be filled; a rectangle that is not
    // finite would turn into pixel indices that are not numbers.
    if (bitmap == nullptr || bitmap->bytesPerPixel != 4 || bitmap->pixels == nullptr ||
        !IsFinite(rect))
        return invalid;

    PRect covered;
    void* first = nullptr;
    bitmap->PointerAndStepFast(rect, covered, &first, nullptr);
    if (!covered.IsValidAndNotEmpty() || first == nullptr)
        return invalid;

    const int columns = static_cast<int>(covered.right - covered.left);
    const int rows = static_cast<int>(covered.bottom - covered.top);
    const int stride = bitmap->width;
    uint32_t* row = static_cast<uint32_t*>(first);

    switch (mode)
    {
    case 0:
        if (columns == 1)
        {
            for (int y = 0; y < rows; y++, row += stride)
                *row = colour;
        }
        else
        {
            for (int y = 0; y < rows; y++, row += stride)
                simd_fill_scanline_opaque(row, columns, colour);
        }
        break;
    case 1:
        if (columns == 1)
        {
            for (int y = 0; y < rows; y++, row += stride)
                simd_fill_pixel_alpha(row, colour);
        }
        else
        {
            for (int y = 0; y < rows; y++, row += stride)
                simd_fill_scanline_alpha(row, columns, colour);
        }
        break;
    case 2:
        for (int y = 0; y < rows; y++, row += stride)
            simd_fill_scanline_alpha_only(row, columns, colour);
        break;
    case 3:
        for (int y = 0; y < rows; y++, row += stride)
            MultiplyAlphaRun(row, columns, colour);
        break;
    default:
        // Unknown modes write nothing but still report what they covered.
        break;
    }
    return covered;
}
