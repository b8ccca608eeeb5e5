/*
 * Moves pixels between bitmaps and between raw buffers, with optional blending, global opacity,
 * colouring through a coverage map, channel selection and byte reordering. The bitmap copies share
 * one path: MapCopy turns a destination rectangle into a clipped CopyArea of addresses and sizes,
 * and the caller passes that area to a row loop or a scanline kernel. When MapCopy fails, the copy
 * ends before a pixel is written. The image copies run through ARGB_AlphaBlend_ARGB, which also
 * works on plain buffers. The strided element copier and the byte converter take raw memory and do
 * no clipping, so their callers must supply valid extents.
 */
#include "ImageCopiers.h"

#include "PBufferWindow.h"
#include "ScanlineRenderersSIMD.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

const PRect kInvalid(0, 0, -1, -1);

// The part of a rectangle copy that both bitmaps hold: whole destination
// pixels, their first destination and source bytes, and the run size.
struct CopyArea
{
    // In destination coordinates; the image copies return it to their caller.
    PRect covered;
    // Borrowed addresses inside the two bitmaps, valid only as long as their pixel storage; null
    // until MapCopy succeeds.
    uint8_t* destination = nullptr;
    uint8_t* source = nullptr;
    // Both sizes are at least partly positive spans after clipping to both bitmaps, so the loops
    // need no further bounds test.
    int columns = 0;
    int rows = 0;
};

// Clips the rectangle on the destination, maps it so that its top-left
// corner shows the top-left corner of the source's clipping rectangle, and
// clips the mapped part on the source too, giving up the destination pixels
// the source does not hold. The destination is a colour bitmap; the source
// has sourceBytesPerPixel.
bool MapCopy(const PBufferWindow& destination, const PBufferWindow& source, PRect rectangle,
             int sourceBytesPerPixel, CopyArea& area)
{
    // The byte offsets computed below rely on these pixel sizes; another format would address the
    // wrong pixels.
    if (destination.bytesPerPixel != 4 || destination.pixels == nullptr ||
        source.bytesPerPixel != sourceBytesPerPixel || source.pixels == nullptr)
        return false;

    PRect clipped;
    void* first = nullptr;
    destination.PointerAndStepFast(rectangle, clipped, &first, nullptr);
    if (!clipped.IsValidAndNotEmpty() || first == nullptr)
        return false;

    // Translation from destination to source coordinates. With a source clip starting at 0 and a
    // rectangle starting at 10, dx is -10, so destination column 12 asks for source column 2.
    const float dx = source.clip.left - rectangle.left;
    const float dy = source.clip.top - rectangle.top;
    const PRect wanted(clipped.left + dx, clipped.top + dy, clipped.right + dx,
                       clipped.bottom + dy);
    // Extreme coordinates can overflow to infinity in the float sums, and such values must not
    // reach the floor and integer conversions below.
    if (!std::isfinite(wanted.left) || !std::isfinite(wanted.top) || !std::isfinite(wanted.right) ||
        !std::isfinite(wanted.bottom))
        return false;
    PRect got;
    void* sourceFirst = nullptr;
    source.PointerAndStepFast(wanted, got, &sourceFirst, nullptr);
    if (!got.IsValidAndNotEmpty() || sourceFirst == nullptr)
        return false;

    // Destination column clipped.left shows source column floor(wanted.left);
    // in doubles, so that far-off rectangles cannot overflow.
    const double shiftX = double(clipped.left) - std::floor(double(wanted.left));
    const double shiftY = double(clipped.top) - std::floor(double(wanted.top));
    // The source's part is shifted back into destination coordinates and intersected with the
    // destination's. If clipped spans 12 to 40, shiftX is 10 and got spans 2 to 20, the result is
    // 12 to 30, which makes 18 columns.
    const double left = std::max(double(clipped.left), double(got.left) + shiftX);
    const double top = std::max(double(clipped.top), double(got.top) + shiftY);
    const double right = std::min(double(clipped.right), double(got.right) + shiftX);
    const double bottom = std::min(double(clipped.bottom), double(got.bottom) + shiftY);
    // Written as negated comparisons so that a NaN would be refused along with an empty overlap.
    if (!(right > left) || !(bottom > top))
        return false;

    area.columns = static_cast<int>(right - left);
    area.rows = static_cast<int>(bottom - top);
    area.covered = PRect(static_cast<float>(left), static_cast<float>(top),
                         static_cast<float>(right), static_cast<float>(bottom));
    // first addresses the pixel at clipped's top-left corner, not the bitmap's origin, so the
    // offset counts only the rows and columns given up because the source starts later. Widths are
    // in pixels; the scaling to bytes follows.
    const ptrdiff_t destinationOffset =
        static_cast<ptrdiff_t>(top - clipped.top) * destination.width +
        static_cast<ptrdiff_t>(left - clipped.left);
    // Subtracting the shift returns to source coordinates, and got's corner is the pixel
    // sourceFirst addresses. With left 12, shiftX 10 and got.left 2 the column offset is 0.
    const ptrdiff_t sourceOffset = static_cast<ptrdiff_t>(top - shiftY - got.top) * source.width +
                                   static_cast<ptrdiff_t>(left - shiftX - got.left);
    area.destination = static_cast<uint8_t*>(first) + destinationOffset * 4;
    area.source = static_cast<uint8_t*>(sourceFirst) + sourceOffset * sourceBytesPerPixel;
    return true;
}

uint32_t* Pixels(uint8_t* p)
{
    return reinterpret_cast<uint32_t*>(p);
}

} // namespace

void ARGB_AlphaBlend_ARGB(bool blend, int globalAlpha, unsigned* source, int sourceStrideBytes,
                          int width, int height, unsigned* destination, int destinationStrideBytes,
                          int destinationWidth, int destinationHeight)
{
    if (globalAlpha <= 0 || width <= 0 || height <= 0 || destinationWidth <= 0 ||
        destinationHeight <= 0 || source == nullptr || destination == nullptr)
        return;
    const int rows = std::min(height, destinationHeight);
    const int columns = std::min(width, destinationWidth);
    // Only the low byte is tested, so 511 is full opacity too, while 256 goes to the global-alpha
    // kernel.
    const bool full = (globalAlpha & 0xFF) == 255;

    // count pixels of one run; a plain copy at full opacity is a memory copy.
    auto run = [&](const uint32_t* from, uint32_t* to, int count)
    {
        // Without blending, a reduced opacity still needs the destination's old pixels, so it
        // shares the global-alpha kernel; only full opacity can overwrite them with a memory copy.
        if (blend)
        {
            if (full)
                simd_alpha_blend_scanline_alpha(from, to, count);
            else
                simd_alpha_blend_scanline_alpha_global_alpha(from, to, count, globalAlpha);
        }
        else if (full)
            std::memmove(to, from, static_cast<size_t>(count) * 4);
        else
            simd_alpha_blend_scanline_alpha_global_alpha(from, to, count, globalAlpha);
    };

    const int64_t total = int64_t{width} * rows;
    // Rows may be joined only when neither buffer has a gap between them and the full width is
    // wanted. Two 640-pixel-wide buffers with strides of 2560 bytes and 480 rows become one run of
    // 307200 pixels. The total must also fit the kernels' int count.
    const bool contiguous = sourceStrideBytes == destinationStrideBytes &&
                            int64_t{width} * 4 == sourceStrideBytes && width == destinationWidth;
    if (contiguous && total <= INT_MAX)
    {
        run(source, destination, static_cast<int>(total));
        return;
    }
    // Strides are in bytes, so the rows are stepped with byte pointers.
    const uint8_t* from = reinterpret_cast<const uint8_t*>(source);
    uint8_t* to = reinterpret_cast<uint8_t*>(destination);
    for (int y = 0; y < rows; y++, from += sourceStrideBytes, to += destinationStrideBytes)
        run(reinterpret_cast<const uint32_t*>(from), reinterpret_cast<uint32_t*>(to), columns);
}

PRect p_copy_image_fast_global_alpha(PBufferWindow& destination, PBufferWindow& source,
                                     PRect rectangle, int mode, int globalAlpha)
{
    CopyArea area;
    if (!MapCopy(destination, source, rectangle, 4, area))
        return kInvalid;
    // The engine takes strides in bytes, hence width * 4. The covered rectangle is returned even
    // when globalAlpha is 0 or less and the engine writes nothing.
    ARGB_AlphaBlend_ARGB(mode == 1, globalAlpha, Pixels(area.source), source.width * 4,
                         area.columns, area.rows, Pixels(area.destination), destination.width * 4,
                         destination.width, area.rows);
    return area.covered;
}

PRect p_copy_image_fast(PBufferWindow& destination, PBufferWindow& source, PRect rectangle,
                        int mode)
{
    return p_copy_image_fast_global_alpha(destination, source, rectangle, mode, 255);
}

void p_copy_pixelmap(PBufferWindow& destination, PBufferWindow& coverage, PRect rectangle,
                     unsigned colour, int)
{
    CopyArea area;
    if (!MapCopy(destination, coverage, rectangle, 1, area))
        return;
    // Strides here are in elements of each map: bytes for the coverage, 4-byte pixels for the
    // destination.
    simd_alpha_blend_pixelmap_rows(area.source, coverage.width, Pixels(area.destination),
                                   destination.width, area.columns, area.rows, colour);
}

namespace
{

// Replaces the bits of mask in each destination pixel by the source's.
void CopyChannels(PBufferWindow& destination, PBufferWindow& source, PRect rectangle, uint32_t mask)
{
    CopyArea area;
    if (!MapCopy(destination, source, rectangle, 4, area))
        return;
    const uint8_t* from = area.source;
    uint8_t* to = area.destination;
    for (int y = 0; y < area.rows; y++, from += source.width * 4, to += destination.width * 4)
    {
        for (int x = 0; x < area.columns; x++)
        {
            uint32_t s, d;
            std::memcpy(&s, from + 4 * x, 4);
            std::memcpy(&d, to + 4 * x, 4);
            // With mask 0x00FFFFFF, source 0xFF445566 over destination 0x80112233 gives
            // 0x80445566; with mask 0xFF000000 it gives 0xFF112233.
            d = (d & ~mask) | (s & mask);
            std::memcpy(to + 4 * x, &d, 4);
        }
    }
}

} // namespace

void p_copy_without_alpha(PBufferWindow& destination, PBufferWindow& source, PRect rectangle)
{
    CopyChannels(destination, source, rectangle, 0x00FFFFFFu);
}

void p_copy_alpha_only(PBufferWindow& destination, PBufferWindow& source, PRect rectangle)
{
    CopyChannels(destination, source, rectangle, 0xFF000000u);
}

namespace
{

// The size is a compile-time constant so that memcpy can become a single load and store, with no
// alignment demanded of either address. A source stride of 0 repeats one element, and a negative
// stride walks backwards.
template <int kSize>
void CopyElements(const uint8_t* from, ptrdiff_t fromStride, uint8_t* to, ptrdiff_t toStride,
                  int count)
{
#pragma GCC unroll 8
    for (int i = 0; i < count; i++, from += fromStride, to += toStride)
        std::memcpy(to, from, kSize);
}

} // namespace

void p_copy_buffer_to_buffer(void* source, int sourceStride, void* destination,
                             int destinationStride, int count, int elementSize)
{
    if (count <= 0 || elementSize <= 0 || source == nullptr || destination == nullptr)
        return;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint8_t* to = static_cast<uint8_t*>(destination);
    switch (elementSize)
    {
    case 4:
        CopyElements<4>(from, sourceStride, to, destinationStride, count);
        break;
    case 2:
        CopyElements<2>(from, sourceStride, to, destinationStride, count);
        break;
    case 1:
        CopyElements<1>(from, sourceStride, to, destinationStride, count);
        break;
    default:
#pragma GCC unroll 4
        // Other sizes take the same walk with a run-time length. memcpy requires that an element's
        // source and destination do not overlap.
        for (int i = 0; i < count; i++, from += sourceStride, to += destinationStride)
            std::memcpy(to, from, static_cast<size_t>(elementSize));
        break;
    }
}

std::vector<unsigned char> convertARGBbytesToBGRA(unsigned char const* bytes, int width, int height,
                                                  bool premultiply)
{
    std::vector<unsigned char> out;
    // A negative size is refused rather than turned into a huge count.
    if (bytes == nullptr || width <= 0 || height <= 0)
        return out;
    // Multiplied in 64 bits, since 65536 x 65536 would overflow an int; the limit then keeps the
    // byte count within an int.
    const int64_t count = int64_t{width} * height;
    if (count > INT_MAX / 4)
        return out;
    out.resize(static_cast<size_t>(count) * 4);
    unsigned char* o = out.data();
    for (int64_t i = 0; i < count; i++, bytes += 4, o += 4)
    {
        const unsigned char a = bytes[0];
        o[3] = a;
        // Opaque pixels have a factor of 1, so they take the plain reordering even when
        // premultiplying.
        if (!premultiply || a == 255)
        {
            o[0] = bytes[3];
            o[1] = bytes[2];
            o[2] = bytes[1];
            continue;
        }
        // Output channel c comes from input byte 3 - c, which reverses red, green and blue. For
        // alpha 128 and a colour byte of 200, 200 x 128 / 255 is about 100.4 and is stored as 100;
        // alpha 0 clears all three colours.
        const float factor = static_cast<float>(a) / 255.0f;
        for (int c = 0; c < 3; c++)
            o[c] =
                static_cast<unsigned char>(std::lround(static_cast<float>(bytes[3 - c]) * factor));
    }
    return out;
}
