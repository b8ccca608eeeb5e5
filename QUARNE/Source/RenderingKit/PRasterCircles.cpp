// Anti-aliased filled circles. Both painters sample at pixel centres over
// the circle's bounding box (grown by one pixel) and write one pixel per
// sample with the rectangle fill's mode rules. Each visited pixel costs one
// square root; nothing is allocated.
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

// The bounding box (cx - r - 1 .. cx + r + 1) within the frame, and within
// the clipping rectangle when clip is set. False when nothing is sampled or
// no pixel may be written.
bool FindSampleArea(const PBufferWindow* bitmap, bool clip, float cx, float cy, float r,
                    SampleArea& area)
{
    if (bitmap == nullptr || bitmap->bytesPerPixel != 4 || bitmap->pixels == nullptr)
        return false;

    // Writes are clipped as a one-pixel rectangle fill would clip them.
    bitmap->PointerAndStepFast(bitmap->FrameRectangle(), area.writable, nullptr, nullptr);
    if (!area.writable.IsValidAndNotEmpty())
        return false;

    const PRect frame = bitmap->FrameRectangle();
    float left = std::max(cx - r - 1, frame.left);
    float top = std::max(cy - r - 1, frame.top);
    float right = std::min(cx + r + 1, frame.right);
    float bottom = std::min(cy + r + 1, frame.bottom);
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
    area.originX = static_cast<int>(std::floor(bitmap->origin.x));
    area.originY = static_cast<int>(std::floor(bitmap->origin.y));
    // With a whole origin the frame keeps every sample inside the bitmap;
    // keep it so for a fractional one too.
    area.x0 = std::max(area.x0, area.originX);
    area.y0 = std::max(area.y0, area.originY);
    area.x1 = std::min(area.x1, area.originX + bitmap->width);
    area.y1 = std::min(area.y1, area.originY + bitmap->height);
    return area.x0 < area.x1 && area.y0 < area.y1;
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
    return std::sqrt(dx * dx + dy * dy);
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
    if (!FindSampleArea(bitmap, clip, cx, cy, r, area))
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
    if (!FindSampleArea(bitmap, clip, cx, cy, r, area))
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
