#include "PRasterFill.h"

#include "PBufferWindow.h"
#include "ScanlineRenderersSIMD.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{

bool IsFinite(const PRect& r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) &&
           std::isfinite(r.bottom);
}

bool CanFill(const PBufferWindow* bitmap)
{
    return bitmap != nullptr && bitmap->bytesPerPixel == 4 && bitmap->pixels != nullptr;
}

// A one-pixel column: no kernel call per pixel for the opaque store.
void StoreColumn(uint32_t* p, int rows, int stride, uint32_t colour)
{
    int y = 0;
    for (; y + 8 <= rows; y += 8, p += 8 * static_cast<ptrdiff_t>(stride))
    {
        p[0] = colour;
        p[stride] = colour;
        p[2 * stride] = colour;
        p[3 * stride] = colour;
        p[4 * stride] = colour;
        p[5 * stride] = colour;
        p[6 * stride] = colour;
        p[7 * stride] = colour;
    }
    for (; y < rows; y++, p += stride)
        *p = colour;
}

// Modes 0 and 1 on one pixel that is known to be writable.
void PlotPixel(uint32_t* p, int mode, uint32_t colour)
{
    if (mode == 0)
        *p = colour;
    else if (mode == 1)
        simd_fill_pixel_alpha(p, colour);
}

void PlotClipped(PBufferWindow* bitmap, float x, float y, int mode, uint32_t colour)
{
    // The frame is checked too: a clipping rectangle may overhang it.
    if (void* p = bitmap->PointerForPoint(x, y))
        PlotPixel(static_cast<uint32_t*>(p), mode, colour);
}

// The sample's weight between floor(v) and floor(v) + 1, 0..254.
uint32_t FractionWeight(float v, float whole)
{
    const float k = (v - whole) * 255.0f;
    return k >= 254.0f ? 254u : static_cast<uint32_t>(k);
}

} // namespace

void p_fill_scanline_multiply_alpha_only(uint32_t* first, uint32_t colour, int count)
{
    if (first == nullptr || count <= 0)
        return;
    // Only the alpha bytes (the fourth of each little-endian word) change.
    const uint32_t a = colour >> 24;
    uint8_t* alpha = reinterpret_cast<uint8_t*>(first) + 3;
    int i = 0;
    for (; i + 4 <= count; i += 4, alpha += 16)
    {
        alpha[0] = static_cast<uint8_t>((alpha[0] * a) >> 8);
        alpha[4] = static_cast<uint8_t>((alpha[4] * a) >> 8);
        alpha[8] = static_cast<uint8_t>((alpha[8] * a) >> 8);
        alpha[12] = static_cast<uint8_t>((alpha[12] * a) >> 8);
    }
    for (; i < count; i++, alpha += 4)
        *alpha = static_cast<uint8_t>((*alpha * a) >> 8);
}

PRect p_bufferfill_rectangle(PBufferWindow* bitmap, PRect rect, int mode, uint32_t colour)
{
    const PRect invalid;
    // Only colour bitmaps with memory can be filled; a rectangle that is not
    // finite would turn into pixel indices that are not numbers.
    if (!CanFill(bitmap) || !IsFinite(rect))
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
            StoreColumn(row, rows, stride, colour);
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
            p_fill_scanline_multiply_alpha_only(row, colour, columns);
        break;
    default:
        // Unknown modes write nothing but still report what they covered.
        break;
    }
    return covered;
}

void p_bufferfill_border(PBufferWindow* bitmap, PRect rect, int mode, uint32_t colour)
{
    // The columns leave out the corner rows, so no pixel is blended twice
    // unless the rectangle is a single row high.
    p_bufferfill_rectangle(bitmap, PRect(rect.left, rect.top, rect.right, rect.top + 1), mode,
                           colour);
    p_bufferfill_rectangle(bitmap, PRect(rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1),
                           mode, colour);
    p_bufferfill_rectangle(bitmap, PRect(rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1),
                           mode, colour);
    p_bufferfill_rectangle(bitmap, PRect(rect.left, rect.bottom - 1, rect.right, rect.bottom), mode,
                           colour);
}

void p_render_arrow(PBufferWindow* bitmap, PPoint tip, float depth, int direction, int fillMode,
                    unsigned int colour)
{
    if (bitmap == nullptr || direction < 0 || direction > 3 || !(depth >= 1.0f) ||
        !std::isfinite(tip.x) || !std::isfinite(tip.y))
        return;
    // Line i covers [a, a + 1) along the axis, a = base + i (left, up) or
    // base - i (right, down); only the lines whose span meets the frame's
    // can paint, which bounds the loop whatever the depth.
    const PRect frame = bitmap->FrameRectangle();
    const bool vertical = direction == 0 || direction == 2;
    const double base = vertical ? tip.x : tip.y;
    const double lo = vertical ? frame.left : frame.top;
    const double hi = vertical ? frame.right : frame.bottom;
    const bool forward = direction == 0 || direction == 1;
    const double after = forward ? lo - base - 1.0 : base - hi;
    const double before = forward ? hi - base : base + 1.0 - lo;
    const double n = std::trunc(static_cast<double>(depth));
    const double first = std::max(0.0, std::floor(after));
    const double end = std::min(n, std::ceil(before));
    // (A tip some 1e18 pixels away is beyond what the line index can count.)
    if (!(first < end) || end > 4.0e18)
        return;
    const auto stop = static_cast<int64_t>(end);
    for (auto i = static_cast<int64_t>(first); i < stop; i++)
    {
        const auto f = static_cast<float>(i);
        PRect line;
        switch (direction)
        {
        case 0:
            line = PRect(tip.x + f, tip.y - f, tip.x + f + 1.0f, tip.y + f + 1.0f);
            break;
        case 1:
            line = PRect(tip.x - f, tip.y + f, tip.x + f + 1.0f, tip.y + f + 1.0f);
            break;
        case 2:
            line = PRect(tip.x - f, tip.y - f, tip.x - f + 1.0f, tip.y + f + 1.0f);
            break;
        default:
            line = PRect(tip.x - f, tip.y - f, tip.x + f + 1.0f, tip.y - f + 1.0f);
            break;
        }
        p_bufferfill_rectangle(bitmap, line, fillMode, colour);
    }
}

void p_bufferfill_hatch(PBufferWindow* bitmap, PRect rect, int mode, uint32_t colour, bool wide)
{
    if (mode != 0 && mode != 1)
        return;
    if (!CanFill(bitmap) || !IsFinite(rect))
        return;
    PRect covered;
    void* first = nullptr;
    bitmap->PointerAndStepFast(rect, covered, &first, nullptr);
    if (!covered.IsValidAndNotEmpty() || first == nullptr)
        return;

    // The pattern is anchored at the unclipped corner. Only the phase modulo
    // 16 matters; a float offset of 2^31 or more is a multiple of 256, and
    // one that overflowed to infinity is taken as 0 as well.
    const float offset = (covered.left - rect.left) + (covered.top - rect.top);
    const int phase = std::fabs(offset) < 2147483648.0f ? static_cast<int>(offset) & 15 : 0;
    const int mask = wide ? 15 : 7;
    const int limit = wide ? 2 : 0;

    const int columns = static_cast<int>(covered.right - covered.left);
    const int rows = static_cast<int>(covered.bottom - covered.top);
    uint32_t* row = static_cast<uint32_t*>(first);
    for (int i = 0; i < rows; i++, row += bitmap->width)
        for (int j = 0; j < columns; j++)
            if (((phase + i + j) & mask) <= limit)
                PlotPixel(row + j, mode, colour);
}

void p_plot(PBufferWindow* bitmap, float x, float y, int mode, uint32_t colour)
{
    if (!CanFill(bitmap) || (mode != 0 && mode != 1))
        return;
    PlotClipped(bitmap, x, y, mode, colour);
}

void p_plot_antialias_y(PBufferWindow* bitmap, float x, float y, int mode, uint32_t colour)
{
    if (!CanFill(bitmap) || (mode != 0 && mode != 1) || !std::isfinite(x) || !std::isfinite(y))
        return;
    const float f = std::floor(y);
    const uint32_t k = FractionWeight(y, f);
    const uint32_t rgb = colour & 0x00FFFFFFu;
    PlotClipped(bitmap, x, f, mode, rgb | ((255u - k) << 24));
    PlotClipped(bitmap, x, f + 1.0f, mode, rgb | (k << 24));
}

void p_plot_antialias_x(PBufferWindow* bitmap, float x, float y, int mode, uint32_t colour)
{
    if (!CanFill(bitmap) || (mode != 0 && mode != 1) || !std::isfinite(x) || !std::isfinite(y))
        return;
    const float f = std::floor(x);
    const uint32_t k = FractionWeight(x, f);
    const uint32_t rgb = colour & 0x00FFFFFFu;
    PlotClipped(bitmap, f, y, mode, rgb | ((255u - k) << 24));
    PlotClipped(bitmap, f + 1.0f, y, mode, rgb | (k << 24));
}
