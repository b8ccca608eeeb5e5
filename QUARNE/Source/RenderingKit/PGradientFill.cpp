#include "PGradientFill.h"

#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PRasterFill.h"

#include <cmath>
#include <cstdint>

namespace
{

bool IsFinite(PPoint p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool IsFinite(const PRect& r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) &&
           std::isfinite(r.bottom);
}

bool CanDraw(const PBufferWindow& bitmap, const PRect& rect, PPoint p1, PPoint p2)
{
    return bitmap.bytesPerPixel == 4 && bitmap.pixels != nullptr && IsFinite(rect) &&
           IsFinite(p1) && IsFinite(p2);
}

// The clipped rectangle and the axis the gradient runs along.
struct Band
{
    PBufferWindow& bitmap;
    PRect clipped;
    bool vertical;
    int mode;

    float Low() const { return vertical ? clipped.top : clipped.left; }
    float High() const { return vertical ? clipped.bottom : clipped.right; }

    // Fills from a to b along the axis. Kept inside the clipped rectangle:
    // with fractional points the outward rounding of the fill would
    // otherwise paint a row past it.
    void Fill(float a, float b, uint32_t colour) const
    {
        a = a > Low() ? a : Low();
        b = b < High() ? b : High();
        if (!(a < b))
            return;
        const PRect r = vertical ? PRect(clipped.left, a, clipped.right, b)
                                 : PRect(a, clipped.top, b, clipped.bottom);
        p_bufferfill_rectangle(&bitmap, r, mode, colour);
    }
};

PRect FillAlongAxis(PBufferWindow& bitmap, PRect rect, PPoint p1, uint32_t c1, PPoint p2,
                    uint32_t c2, bool vertical)
{
    if (!CanDraw(bitmap, rect, p1, p2))
        return PRect();

    float a1 = vertical ? p1.y : p1.x;
    float a2 = vertical ? p2.y : p2.x;
    if (a1 == a2)
        a2 += 1;
    const bool p1First = !(a2 < a1);
    const float start = p1First ? a1 : a2;
    const float end = p1First ? a2 : a1;
    const uint32_t startColour = p1First ? c1 : c2;
    const uint32_t endColour = p1First ? c2 : c1;

    // Points less than one unit apart spread over ten steps. The count is
    // kept within 64 bits for points far outside the bitmap.
    double span = std::trunc(static_cast<double>(end - start));
    if (span == 0)
        span = 10;
    const int64_t n = span > 1e12 ? int64_t{1000000000000} : static_cast<int64_t>(span);

    int64_t accumulator[4];
    int64_t step[4];
    for (int k = 0; k < 4; k++)
    {
        const int64_t s = (startColour >> (8 * k)) & 0xFF;
        const int64_t e = (endColour >> (8 * k)) & 0xFF;
        accumulator[k] = s * 65536;
        step[k] = (e - s) * 65536 / n;
    }

    const PRect clipped = bitmap.PointerAndStep(rect, nullptr, nullptr);
    if (!clipped.IsValidAndNotEmpty())
        return PRect();

    // Only the first colour argument decides, also when it is the end colour.
    const Band band{bitmap, clipped, vertical, (c1 >> 24) < 0xFF ? 1 : 0};
    const float low = band.Low();
    const float high = band.High();

    float y;
    if (start > low)
    {
        band.Fill(low, start, startColour);
        y = start;
    }
    else
    {
        // Rows skipped above the rectangle still advance the ramp. Past the
        // end no row is drawn, so the count never needs to exceed n.
        double skipped = std::trunc(static_cast<double>(low - start));
        if (skipped > static_cast<double>(n))
            skipped = static_cast<double>(n);
        for (int k = 0; k < 4; k++)
            accumulator[k] += static_cast<int64_t>(skipped) * step[k];
        y = low;
    }

    const float limit = high < end ? high : end;
    // Counted as well as compared, so that a coordinate too large to step by
    // 1 in float still ends; never more rows than the bitmap has.
    const int64_t size = vertical ? bitmap.height : bitmap.width;
    const double remaining = std::ceil(static_cast<double>(limit) - static_cast<double>(y));
    const int64_t rows =
        remaining < static_cast<double>(size) ? static_cast<int64_t>(remaining) : size + 1;
    for (int64_t row = 0; row < rows && y < limit; row++, y += 1)
    {
        uint32_t colour = 0;
        for (int k = 0; k < 4; k++)
            colour |= static_cast<uint32_t>((accumulator[k] >> 16) & 0xFF) << (8 * k);
        band.Fill(y, y + 1, colour);
        for (int k = 0; k < 4; k++)
            accumulator[k] += step[k];
    }
    if (end < high)
        band.Fill(end, high, endColour);
    return clipped;
}

int Channel(uint32_t c, int shift)
{
    return static_cast<int>((c >> shift) & 0xFF);
}

PRect FillDiagonal(PBufferWindow& bitmap, PRect rect, PPoint p1, uint32_t c1, PPoint p2,
                   uint32_t c2)
{
    if (!CanDraw(bitmap, rect, p1, p2))
        return PRect();
    void* first = nullptr;
    int skip = 0;
    const PRect clipped = bitmap.PointerAndStep(rect, &first, &skip);
    if (!clipped.IsValidAndNotEmpty() || first == nullptr)
        return PRect();
    const int columns = static_cast<int>(clipped.right - clipped.left);
    const int rows = static_cast<int>(clipped.bottom - clipped.top);
    if (columns <= 0 || rows <= 0)
        return clipped;

    const float dx = p2.x - p1.x;
    const float dy = p2.y - p1.y;
    const float lengthSquared = dx * dx + dy * dy;
    const float increment = dx / lengthSquared;
    const bool opaque = (c1 >> 24) == 0xFF;
    const uint32_t alpha = c1 & 0xFF000000u;

    uint32_t* p = static_cast<uint32_t*>(first);
    for (int j = 0; j < rows; j++, p += skip)
    {
        const float py = clipped.top + static_cast<float>(j);
        float t = ((clipped.left + 0.5f - p1.x) * dx + (py + 0.5f - p1.y) * dy) / lengthSquared;
        for (int i = 0; i < columns; i++, p++, t += increment)
        {
            uint32_t rgb;
            // A length that overflows or vanishes gives t that is not a
            // number; it takes the first colour.
            if (!(t > 0))
                rgb = c1 & 0x00FFFFFFu;
            else if (t >= 1)
                rgb = c2 & 0x00FFFFFFu;
            else
            {
                const int f = static_cast<int>(t * 65536.0f);
                rgb = 0;
                for (int shift = 0; shift < 24; shift += 8)
                {
                    const int from = Channel(c1, shift);
                    const int v = from + (((Channel(c2, shift) - from) * f) >> 16);
                    rgb |= static_cast<uint32_t>(v) << shift;
                }
            }
            *p = opaque ? 0xFF000000u | rgb : OverlayColor(*p, alpha | rgb);
        }
    }
    return clipped;
}

} // namespace

PRect p_fill_gradient_rectangle_all_channels(PBufferWindow& bitmap, PRect rect, PPoint p1,
                                             uint32_t c1, PPoint p2, uint32_t c2)
{
    if (!CanDraw(bitmap, rect, p1, p2))
        return PRect();
    if (p1.x == p2.x)
        return p_fill_vertical_gradient_rectangle_all_channels(bitmap, rect, p1, c1, p2, c2);
    if (p1.y == p2.y)
        return p_fill_horizontal_gradient_rectangle_all_channels(bitmap, rect, p1, c1, p2, c2);
    return FillDiagonal(bitmap, rect, p1, c1, p2, c2);
}

PRect p_fill_vertical_gradient_rectangle_all_channels(PBufferWindow& bitmap, PRect rect, PPoint p1,
                                                      uint32_t c1, PPoint p2, uint32_t c2)
{
    return FillAlongAxis(bitmap, rect, p1, c1, p2, c2, true);
}

PRect p_fill_horizontal_gradient_rectangle_all_channels(PBufferWindow& bitmap, PRect rect,
                                                        PPoint p1, uint32_t c1, PPoint p2,
                                                        uint32_t c2)
{
    return FillAlongAxis(bitmap, rect, p1, c1, p2, c2, false);
}
