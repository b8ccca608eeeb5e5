// Anti-aliased filled circles and the angular sweep. The painters with
// options sample at pixel centres over the circle's bounding box (grown by
// one pixel); the plain disc samples on a grid aligned with its centre. Each
// sample writes one pixel with the rectangle fill's mode rules and whole-pixel
// clipping. Each visited pixel costs one square root (one arc tangent for
// the sweep); nothing is allocated.
#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "ScanlineRenderersSIMD.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{

// The pixels a painter visits and may write, in window coordinates.
struct SampleArea
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // sampled columns x0..x1-1, rows y0..y1-1
    PRect writable;                     // whole pixels the clipping rectangle touches
    int originX = 0, originY = 0;
};

// The pixels that a one-pixel rectangle fill may write: those the clipping
// rectangle touches, within the frame. False when there are none.
bool FindWritableArea(const PBufferWindow* bitmap, SampleArea& area)
{
    if (bitmap == nullptr || bitmap->bytesPerPixel != 4 || bitmap->pixels == nullptr)
        return false;
    bitmap->PointerAndStepFast(bitmap->FrameRectangle(), area.writable, nullptr, nullptr);
    area.originX = static_cast<int>(std::floor(bitmap->origin.x));
    area.originY = static_cast<int>(std::floor(bitmap->origin.y));
    return area.writable.IsValidAndNotEmpty();
}

// The box within the frame, and within the clipping rectangle when clip is
// set. False when nothing is sampled or no pixel may be written.
bool FindSampleArea(const PBufferWindow* bitmap, bool clip, const PRect& box, SampleArea& area)
{
    if (!FindWritableArea(bitmap, area))
        return false;

    const PRect frame = bitmap->FrameRectangle();
    float left = std::max(box.left, frame.left);
    float top = std::max(box.top, frame.top);
    float right = std::min(box.right, frame.right);
    float bottom = std::min(box.bottom, frame.bottom);
    if (clip)
    {
        const PRect c = bitmap->ClippingRectangle();
        left = std::max(left, c.left);
        top = std::max(top, c.top);
        right = std::min(right, c.right);
        bottom = std::min(bottom, c.bottom);
    }
    // Also false for edges that are not numbers.
    if (!(left < right) || !(top < bottom))
        return false;

    // Pixel centres floor(left) + 0.5 .. below floor(right) + 0.5.
    area.x0 = static_cast<int>(std::floor(left));
    area.y0 = static_cast<int>(std::floor(top));
    area.x1 = static_cast<int>(std::floor(right));
    area.y1 = static_cast<int>(std::floor(bottom));
    // With a whole origin the frame keeps every sample inside the bitmap;
    // keep it so for a fractional one too.
    area.x0 = std::max(area.x0, area.originX);
    area.y0 = std::max(area.y0, area.originY);
    area.x1 = std::min(area.x1, area.originX + bitmap->width);
    area.y1 = std::min(area.y1, area.originY + bitmap->height);
    return area.x0 < area.x1 && area.y0 < area.y1;
}

// The circle's bounding box, grown by one pixel on every side.
PRect BoundingBox(float cx, float cy, float r)
{
    return PRect(cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1);
}

// The pixel (x, y) in window coordinates, or null when the clipping
// rectangle does not touch it.
uint32_t* WritablePixel(PBufferWindow* bitmap, const SampleArea& area, int x, int y)
{
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    if (fx < area.writable.left || fx >= area.writable.right || fy < area.writable.top ||
        fy >= area.writable.bottom)
        return nullptr;
    uint32_t* pixels = reinterpret_cast<uint32_t*>(bitmap->pixels);
    return pixels + static_cast<ptrdiff_t>(y - area.originY) * bitmap->width + (x - area.originX);
}

// One pixel of the rectangle fill in the given mode.
void FillPixel(uint32_t* p, int mode, uint32_t colour)
{
    if (p == nullptr)
        return;
    switch (mode)
    {
    case 0:
        *p = colour;
        break;
    case 1:
        simd_fill_pixel_alpha(p, colour);
        break;
    case 2:
        *p = (*p & 0x00FFFFFFu) | (colour & 0xFF000000u);
        break;
    case 3:
        *p = (*p & 0x00FFFFFFu) | ((((*p >> 24) * (colour >> 24)) >> 8) << 24);
        break;
    default:
        break;
    }
}

// Edge coverage in the band r - 0.5 < d <= r + 0.5; inside it both are 255.
// The minimum is taken before truncating so that no float overflows an int.
uint32_t Truncate255(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

uint32_t FallingCoverage(float d, float r)
{
    return d <= r - 0.5f ? 255u : 255u - Truncate255((d - (r - 0.5f)) * 255.0f);
}

uint32_t RisingCoverage(float d, float r)
{
    return d <= r - 0.5f ? 255u : Truncate255((r + 0.5f - d) * 255.0f);
}

float Distance(float x, float y, float cx, float cy)
{
    const float dx = x - cx;
    const float dy = y - cy;
    const float squares = dx * dx + dy * dy;
    // Squares past float's range (huge radii) are taken again in double, so
    // that a point far from the centre is not put at infinity.
    if (std::isinf(squares))
        return static_cast<float>(std::sqrt(double(dx) * dx + double(dy) * dy));
    return std::sqrt(squares);
}

// A ring's colour source: the plain colour, or a linear gradient between two
// colours along y, x, x + y or x - y.
struct ColourSource
{
    int kind = 0;
    uint32_t colour = 0;
    float start = 0, end = 0;
    uint32_t startColour = 0, endColour = 0;
    float slope[3] = {0, 0, 0}; // blue, green, red per unit of s

    static uint32_t Channel(uint32_t c, int k) { return (c >> (8 * k)) & 0xFFu; }

    bool IsGradient() const { return kind >= 1 && kind <= 4; }

    void Prepare()
    {
        if (kind <= 0)
            return;
        const float span = end - start;
        for (int k = 0; k < 3; k++)
        {
            const float s = (static_cast<float>(Channel(endColour, k)) -
                             static_cast<float>(Channel(startColour, k))) /
                            span;
            // A range of no length has only its start colour.
            slope[k] = std::isfinite(s) ? s : 0.0f;
        }
    }

    // Red, green and blue at the sample (x, y), alpha 0.
    uint32_t Colour(float x, float y) const
    {
        float s = 0;
        switch (kind)
        {
        case 1:
            s = y;
            break;
        case 2:
            s = x;
            break;
        case 3:
            s = x + y;
            break;
        case 4:
            s = x - y;
            break;
        default:
            return colour & 0x00FFFFFFu;
        }
        if (s < start)
            return startColour & 0x00FFFFFFu;
        if (s > end)
            return endColour & 0x00FFFFFFu;
        uint32_t rgb = 0;
        for (int k = 0; k < 3; k++)
        {
            const float v = static_cast<float>(Channel(startColour, k)) + (s - start) * slope[k];
            rgb |= Truncate255(v) << (8 * k);
        }
        return rgb;
    }

    uint32_t Alpha(uint32_t coverage) const
    {
        if (kind == 0)
            return (coverage * (colour >> 24)) >> 8;
        if (IsGradient())
            return (coverage * (startColour >> 24)) >> 8;
        return coverage;
    }
};

// One axis of the plain disc's sample grid: sample i (i = 0, 1, ...) lies
// at start + i. Only the samples whose pixel may be written are visited, so
// a huge radius costs no more than the bitmap. Once start is too large for
// float to hold fractions it is whole, and the samples are the whole
// numbers from it on; the index is then the sample itself.
struct GridAxis
{
    float start = 0;
    bool whole = false;
    int first = 0, last = -1; // indices to visit, inclusive

    float Sample(int i) const
    {
        return whole ? static_cast<float>(i) : start + static_cast<float>(i);
    }
};

// lo and hi are the whole window coordinates of the writable pixels (hi
// exclusive). A margin of one index on each side absorbs rounding; every
// sample is tested again against its pixel.
bool MakeGridAxis(float start, float lo, float hi, GridAxis& axis)
{
    double first, last;
    if (std::fabs(start) < 8388608.0f)
    {
        axis.whole = false;
        first = std::max(0.0, std::floor(double(lo) - double(start)) - 1.0);
        // Indices stay where float counts them exactly.
        last = std::min(std::ceil(double(hi) - double(start)) + 1.0, 16777216.0);
    }
    else
    {
        axis.whole = true;
        first = std::max(double(start), double(lo));
        last = double(hi) - 1.0;
    }
    if (!(first <= last) || first < -2147483647.0 || last > 2147483647.0)
        return false;
    axis.start = start;
    axis.first = static_cast<int>(first);
    axis.last = static_cast<int>(last);
    return true;
}

// The shaded disc's channel at the sample: darker beyond distance r of the
// highlight, toward white close to it.
uint32_t ShadeChannel(uint32_t c, float dh, float r)
{
    if (dh > r)
    {
        // Held at 255 (black) rather than wrapping round at large radii.
        const uint32_t k = Truncate255((dh - r) * 30.0f);
        return (c * (256u - k)) >> 8;
    }
    // dh <= r leaves r = 0 only at the highlight itself.
    float q = r > 0 ? 3.0f * dh / r + 0.5f : 0.5f;
    q = 1.0f / q;
    q = q - 0.3f;
    q = std::min(1.0f, q);
    const uint32_t k = q < 0 ? 0u : static_cast<uint32_t>(q * 250.0f);
    return (c * (256u - k) + 255u * k) >> 8;
}

void RenderDisc(PBufferWindow* bitmap, const SampleArea& area, float cx, float cy, float r,
                uint32_t colour, int mode)
{
    const uint32_t rgb = colour & 0x00FFFFFFu;
    const uint32_t a = colour >> 24;
    for (int y = area.y0; y < area.y1; y++)
    {
        const float sy = static_cast<float>(y) + 0.5f;
        for (int x = area.x0; x < area.x1; x++)
        {
            const float d = Distance(static_cast<float>(x) + 0.5f, sy, cx, cy);
            const bool outside = d > r + 0.5f;
            if (mode == 1 && outside)
                continue;
            uint32_t* p = WritablePixel(bitmap, area, x, y);
            if (p == nullptr)
                continue;
            if (mode == 0)
                *p = outside ? 0u : rgb | (RisingCoverage(d, r) << 24);
            else if (mode == 1)
            {
                const uint32_t alpha = d <= r - 0.5f ? a : (RisingCoverage(d, r) * a) >> 8;
                simd_fill_pixel_alpha(p, rgb | (alpha << 24));
            }
            else
                FillPixel(p, mode, outside ? 0u : FallingCoverage(d, r) << 24);
        }
    }
}

void RenderRing(PBufferWindow* bitmap, const SampleArea& area, float cx, float cy, float r,
                float ringWidth, const ColourSource& source, int mode, bool clearInside)
{
    const float ri = r - ringWidth;
    for (int y = area.y0; y < area.y1; y++)
    {
        const float sy = static_cast<float>(y) + 0.5f;
        for (int x = area.x0; x < area.x1; x++)
        {
            const float sx = static_cast<float>(x) + 0.5f;
            const float d = Distance(sx, sy, cx, cy);
            if (d > r + 0.5f)
            {
                if (mode != 1)
                    FillPixel(WritablePixel(bitmap, area, x, y), 0, 0);
                continue;
            }
            if (d < ri - 0.5f)
            {
                if (clearInside)
                    FillPixel(WritablePixel(bitmap, area, x, y), 0, 0);
                continue;
            }
            uint32_t* p = WritablePixel(bitmap, area, x, y);
            if (p == nullptr)
                continue;
            uint32_t coverage = 255;
            bool innerEdge = false;
            if (d > r - 0.5f)
                coverage = FallingCoverage(d, r);
            else if (d < ri + 0.5f)
            {
                coverage = 255u - Truncate255((ri + 0.5f - d) * 255.0f);
                innerEdge = true;
            }
            // Blended rather than stored, so that the edge fades into what
            // the hole keeps.
            if (innerEdge && mode == 0 && !clearInside)
                simd_fill_pixel_alpha(p, (source.colour & 0x00FFFFFFu) | (coverage << 24));
            else
                FillPixel(p, mode, source.Colour(sx, sy) | (source.Alpha(coverage) << 24));
        }
    }
}

} // namespace

void render_filled_circle_with_options(PBufferWindow* bitmap, bool clip, float cx, float cy,
                                       float r, float ringWidth, uint32_t colour, int mode,
                                       int colourSource, float gradientStart, uint32_t startColour,
                                       float gradientEnd, uint32_t endColour, bool clearInside)
{
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || !std::isfinite(ringWidth))
        return;
    ColourSource source;
    source.kind = colourSource;
    source.colour = colour;
    source.start = gradientStart;
    source.end = gradientEnd;
    source.startColour = startColour;
    source.endColour = endColour;
    if (ringWidth >= 0 && source.IsGradient() &&
        (!std::isfinite(gradientStart) || !std::isfinite(gradientEnd)))
        return;

    SampleArea area;
    if (!FindSampleArea(bitmap, clip, BoundingBox(cx, cy, r), area))
        return;
    if (ringWidth < 0)
    {
        RenderDisc(bitmap, area, cx, cy, r, colour, mode);
        return;
    }
    source.Prepare();
    RenderRing(bitmap, area, cx, cy, r, ringWidth, source, mode, clearInside);
}

void render_filled_circle_with_options_copy_colours(PBufferWindow* bitmap, bool clip, float cx,
                                                    float cy, float r, float ringWidth)
{
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || !std::isfinite(ringWidth))
        return;
    SampleArea area;
    if (!FindSampleArea(bitmap, clip, BoundingBox(cx, cy, r), area))
        return;
    // Right-hand corners read the column left of their centre, inside the
    // body beside them.
    const float sourceX = ringWidth < 0 ? cx - 1 : cx;
    for (int y = area.y0; y < area.y1; y++)
    {
        const float sy = static_cast<float>(y) + 0.5f;
        // Read before the row is written: the source pixel may lie in it.
        const uint32_t rgb = bitmap->GetPixel(PPoint(sourceX, sy - 0.5f)) & 0x00FFFFFFu;
        for (int x = area.x0; x < area.x1; x++)
        {
            const float d = Distance(static_cast<float>(x) + 0.5f, sy, cx, cy);
            if (d > r + 0.5f)
                continue;
            uint32_t* p = WritablePixel(bitmap, area, x, y);
            if (p != nullptr)
                simd_fill_pixel_alpha(p, rgb | (RisingCoverage(d, r) << 24));
        }
    }
}

void render_filled_circle(PBufferWindow* bitmap, float cx, float cy, float r, uint32_t colour,
                          bool shaded)
{
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r))
        return;
    const PRect box = BoundingBox(cx, cy, r);
    if (!(box.bottom > box.top) || !(box.right > box.left))
        return;
    SampleArea area;
    if (!FindWritableArea(bitmap, area))
        return;
    GridAxis columns, rows;
    if (!MakeGridAxis(box.left, area.writable.left, area.writable.right, columns) ||
        !MakeGridAxis(box.top, area.writable.top, area.writable.bottom, rows))
        return;

    const float hx = cx - 0.3f * r;
    const float hy = cy - 0.3f * r;
    const uint32_t red = (colour >> 16) & 0xFFu;
    const uint32_t green = (colour >> 8) & 0xFFu;
    const uint32_t blue = colour & 0xFFu;
    for (int j = rows.first; j <= rows.last; j++)
    {
        const float y = rows.Sample(j);
        if (!(y < box.bottom))
            break;
        const float py = std::floor(y);
        if (py < area.writable.top || py >= area.writable.bottom)
            continue;
        for (int i = columns.first; i <= columns.last; i++)
        {
            const float x = columns.Sample(i);
            if (!(x < box.right))
                break;
            const float px = std::floor(x);
            if (px < area.writable.left || px >= area.writable.right)
                continue;
            const float d = Distance(x, y, cx, cy);
            if (d > r + 0.5f)
                continue;
            uint32_t rgb = colour & 0x00FFFFFFu;
            if (shaded)
            {
                const float dh = Distance(x, y, hx, hy);
                rgb = (ShadeChannel(red, dh, r) << 16) | (ShadeChannel(green, dh, r) << 8) |
                      ShadeChannel(blue, dh, r);
            }
            uint32_t* p = WritablePixel(bitmap, area, static_cast<int>(px), static_cast<int>(py));
            if (p != nullptr)
                simd_fill_pixel_alpha(p, rgb | (FallingCoverage(d, r) << 24));
        }
    }
}

void render_filled_circle_make_transparent_between_angles(PBufferWindow* bitmap, bool clip,
                                                          float cx, float cy, float span,
                                                          float endAngle, uint32_t colour,
                                                          uint32_t outsideColour, float redRate,
                                                          float greenRate, float blueRate,
                                                          float alphaRate)
{
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(span) ||
        !std::isfinite(endAngle) || bitmap == nullptr)
        return;
    SampleArea area;
    if (!FindSampleArea(bitmap, clip, bitmap->FrameRectangle(), area))
        return;

    constexpr float kTwoPi = 6.2831855f;
    constexpr double kTwoPiDouble = 6.283185307179586;
    const float start = endAngle - span;
    // The sweep wrapped once round, tested in double so that angles just
    // below a full turn still land in it.
    const double wrappedStart = double(endAngle) - double(span) + kTwoPiDouble;
    const double wrappedEnd = double(endAngle) + kTwoPiDouble;
    const float base[4] = {float(colour >> 24), float((colour >> 16) & 0xFFu),
                           float((colour >> 8) & 0xFFu), float(colour & 0xFFu)};
    const float rate[4] = {alphaRate, redRate, greenRate, blueRate};
    for (int py = area.y0; py < area.y1; py++)
    {
        const float y = static_cast<float>(py) + 0.5f;
        const float dy = y - cy;
        for (int px = area.x0; px < area.x1; px++)
        {
            uint32_t* p = WritablePixel(bitmap, area, px, py);
            if (p == nullptr)
                continue;
            const float dx = static_cast<float>(px) + 0.5f - cx;
            // The arc tangent in double, rounded once, so that the angle
            // does not hang on the last bit of the float library's.
            float theta = static_cast<float>(std::atan2(double(dy), double(dx)));
            if (theta < 0)
                theta += kTwoPi;
            else if (theta > kTwoPi)
                theta -= kTwoPi;
            const bool inSweep = (start <= theta && theta < endAngle) ||
                                 (wrappedStart <= double(theta) && double(theta) < wrappedEnd);
            if (!inSweep)
            {
                *p = outsideColour;
                continue;
            }
            // The angle still to go to the end of the sweep.
            float t = endAngle - theta;
            if (t < 0)
                t += kTwoPi;
            else if (t > kTwoPi)
                t -= kTwoPi;
            uint32_t word = 0;
            for (int k = 0; k < 4; k++)
                word = (word << 8) | Truncate255(base[k] + t * rate[k]);
            *p = word;
        }
    }
}
