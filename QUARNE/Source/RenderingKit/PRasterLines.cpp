#include "PRasterLines.h"

#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PRasterFill.h"
#include "ScanlineRenderersSIMD.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace
{

// Differences the clipper treats as zero.
constexpr double kClipTolerance = 1.0 / 4096.0;

// A line starting this many interior columns before the visible band still
// has its minor coordinate summed step by step, as a full walk would; a
// longer lead-in is jumped over with one multiplication.
constexpr double kMaxLeadIn = 65536.0;

// Fixed-point values beyond this would overflow the walk's arithmetic.
constexpr float kMaxFixed = 4.0e15f;

bool AllFinite(float a, float b, float c, float d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

float Frac(float t)
{
    return t - std::floor(t);
}

// Coverage 0..1 to an alpha byte, truncated. Arithmetic that overflowed
// gives NaN here; that pixel's rectangle is not finite and draws nothing.
uint32_t CoverageAlpha(float coverage)
{
    const float v = coverage * 255.0f;
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint32_t>(v);
}

bool ClipUsable(const PBufferWindow& bitmap)
{
    const PRect& c = bitmap.clip;
    return c.left < c.right && c.top < c.bottom;
}

// The bounding box lies wholly outside the clipping rectangle.
bool QuickReject(const PBufferWindow& bitmap, float x0, float y0, float x1, float y1)
{
    const PRect& c = bitmap.clip;
    return std::min(x0, x1) > c.right || std::max(x0, x1) < c.left || std::min(y0, y1) > c.bottom ||
           std::max(y0, y1) < c.top;
}

// Wu's set-up in major (u) and minor (w) coordinates, u0 <= u1.
struct WuLine
{
    bool steep = false;
    float g = 0;
    // First endpoint column, its minor value and end gap; then the second's.
    float ue = 0, ve = 0, gap = 0;
    float ue2 = 0, ve2 = 0, gap2 = 0;
};

WuLine SetUp(float x0, float y0, float x1, float y1)
{
    WuLine l;
    // Equal deltas are not steep.
    l.steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
    float u0 = x0, w0 = y0, u1 = x1, w1 = y1;
    if (l.steep)
    {
        std::swap(u0, w0);
        std::swap(u1, w1);
    }
    if (u0 > u1)
    {
        std::swap(u0, u1);
        std::swap(w0, w1);
    }
    const float du = u1 - u0;
    l.g = du == 0.0f ? 0.0f : (w1 - w0) / du;
    l.ue = std::floor(u0 + 0.5f);
    l.ve = w0 + l.g * (l.ue - u0);
    l.gap = 1.0f - Frac(u0 + 0.5f);
    l.ue2 = std::floor(u1 + 0.5f);
    l.ve2 = w1 + l.g * (l.ue2 - u1);
    l.gap2 = Frac(u1 + 0.5f);
    return l;
}

// The interior columns ue + 1 + k, first <= k < end, that can reach a pixel
// of the bitmap, and the minor value t of column `first`. Columns outside
// the visible band along the major axis would only be dropped by the fill,
// so a line millions of pixels long costs no more than the bitmap is wide.
struct Interior
{
    // Major coordinate of the first visible interior column.
    double u = 0;
    int64_t count = 0;
    float t = 0;
};

Interior VisibleInterior(const WuLine& l, const PBufferWindow& bitmap)
{
    const PRect frame = bitmap.FrameRectangle();
    const PRect& clip = bitmap.clip;
    const double lo = l.steep ? std::max(clip.top, frame.top) : std::max(clip.left, frame.left);
    const double hi =
        l.steep ? std::min(clip.bottom, frame.bottom) : std::min(clip.right, frame.right);
    const double base = static_cast<double>(l.ue) + 1.0;
    const double count = static_cast<double>(l.ue2) - base;
    const double first = std::max(0.0, std::floor(lo) - base);
    const double end = std::min(count, std::ceil(hi) - base);
    Interior in;
    if (!(first < end))
        return in;
    in.u = base + first;
    // At most the bitmap's extent along the major axis plus one.
    in.count = static_cast<int64_t>(end - first);
    float t = l.ve + l.g;
    if (first <= kMaxLeadIn)
    {
        // The same sums, rounded the same way, as a walk from the first column.
        for (int k = 0; k < static_cast<int>(first); k++)
            t += l.g;
    }
    else
    {
        t = l.ve + l.g * static_cast<float>(first + 1.0);
    }
    in.t = t;
    return in;
}

// Plots along one major column of a line, through the rectangle fill.
struct Plotter
{
    PBufferWindow* bitmap;
    bool steep;
    uint32_t rgb;
    int mode;

    // count pixels of column u from minor coordinate w on, with that alpha.
    void Run(float u, float w, float count, uint32_t alpha) const
    {
        const uint32_t colour = rgb | alpha << 24;
        if (steep)
            p_bufferfill_rectangle(bitmap, PRect(w, u, w + count, u + 1.0f), mode, colour);
        else
            p_bufferfill_rectangle(bitmap, PRect(u, w, u + 1.0f, w + count), mode, colour);
    }

    void Pixel(float u, float w, float coverage) const { Run(u, w, 1.0f, CoverageAlpha(coverage)); }
};

// A column of a wide line: the near partial pixel, the opaque run, the far
// partial pixel, from the smallest minor coordinate up. Lines grow toward
// smaller minor coordinates: width 2 adds a pixel before p, width 3 one
// after, width 4 another before, width 5 another after.
void WideColumn(const Plotter& plot, float u, float p, int width, float nearCoverage,
                float farCoverage)
{
    static const int kNearOffset[6] = {0, 0, -1, -1, -2, -2};
    static const int kOpaque[6] = {0, 0, 1, 2, 3, 4};
    const float near = p + static_cast<float>(kNearOffset[width]);
    const int opaque = kOpaque[width];
    plot.Pixel(u, near, nearCoverage);
    if (opaque > 0)
        plot.Run(u, near + 1.0f, static_cast<float>(opaque), 255);
    plot.Pixel(u, near + 1.0f + static_cast<float>(opaque), farCoverage);
}

// Fixed point of the stroker: 10 fractional bits, truncated toward zero.
int64_t ToFixed(float v)
{
    return static_cast<int64_t>(v * 1024.0f);
}

bool FixedRange(float v)
{
    return std::fabs(v) < kMaxFixed / 1024.0f;
}

// Writes the stroker's pixels inside a box of columns [left, right) and rows
// [top, bottom): the pixels that touch the area the segment was clipped
// to. The walk takes ceil(M / 1024) steps, which can carry it one pixel
// past the clipped end along either axis; on the bitmap's first or last row
// or column that pixel would lie outside the bitmap's memory.
struct StrokeWriter
{
    uint32_t* pixels;
    int64_t stride;
    int64_t left, top, right, bottom;
    int mode;
    uint32_t colour;

    void Put(int64_t column, int64_t row) const
    {
        if (column < left || column >= right || row < top || row >= bottom)
            return;
        uint32_t* p = pixels + row * stride + column;
        *p = mode == 0 ? colour : OverlayColor(*p, colour);
    }
};

// A segment parallel to an axis: `across` is its coordinate on the other axis,
// which must lie within [acrossMin, acrossMax]. The ends are clamped to
// [min, max] along the axis and the second end is put exactly on the first
// one's line.
bool ClipParallel(float across, double acrossMin, double acrossMax, double min, double max,
                  float* along0, float* along1, float* across1)
{
    const double v0 = *along0, v1 = *along1;
    if (across < acrossMin || across > acrossMax || (v0 < min && v1 < min) ||
        (v0 > max && v1 > max))
        return false;
    *along0 = static_cast<float>(std::clamp(v0, min, max));
    *along1 = static_cast<float>(std::clamp(v1, min, max));
    *across1 = across;
    return true;
}

} // namespace

void draw_antialiased_line(PBufferWindow* bitmap, float x0, float y0, float x1, float y1,
                           uint32_t colour, int mode)
{
    if (bitmap == nullptr || !AllFinite(x0, y0, x1, y1) || !ClipUsable(*bitmap) ||
        QuickReject(*bitmap, x0, y0, x1, y1))
        return;
    const WuLine l = SetUp(x0, y0, x1, y1);
    const Plotter plot{bitmap, l.steep, colour & 0x00FFFFFFu, mode};

    float p = std::floor(l.ve);
    float f = Frac(l.ve);
    plot.Pixel(l.ue, p, (1.0f - f) * l.gap);
    plot.Pixel(l.ue, p + 1.0f, f * l.gap);

    p = std::floor(l.ve2);
    f = Frac(l.ve2);
    plot.Pixel(l.ue2, p, (1.0f - f) * l.gap2);
    plot.Pixel(l.ue2, p + 1.0f, f * l.gap2);

    const Interior in = VisibleInterior(l, *bitmap);
    float t = in.t;
    for (int64_t k = 0; k < in.count; k++)
    {
        const float u = static_cast<float>(in.u + static_cast<double>(k));
        p = std::floor(t);
        f = Frac(t);
        plot.Pixel(u, p, 1.0f - f);
        plot.Pixel(u, p + 1.0f, f);
        t += l.g;
    }
}

void draw_antialiased_line_width(PBufferWindow* bitmap, float x0, float y0, float x1, float y1,
                                 uint32_t colour, int width, int mode)
{
    if (bitmap == nullptr || !AllFinite(x0, y0, x1, y1))
        return;
    const uint32_t rgb = colour & 0x00FFFFFFu;

    // A step of one column: one vertical run, so that chains of short
    // segments join without the end gaps of Wu's endpoints.
    if (x1 - x0 == 1.0f && std::fabs(y1 - y0) <= 1.0f && width <= 5)
    {
        const float n = static_cast<float>(std::max(width, 1));
        const float ym = (y0 + y1) / 2.0f;
        const float f = std::floor(ym);
        const uint32_t c = CoverageAlpha(f - ym + 1.0f);
        const float top = f - n + 1.0f;
        p_bufferfill_rectangle(bitmap, PRect(x0, top, x1, top + 1.0f), mode, rgb | c << 24);
        if (n > 1.0f)
            p_bufferfill_rectangle(bitmap, PRect(x0, top + 1.0f, x1, f + 1.0f), mode,
                                   rgb | 0xFF000000u);
        p_bufferfill_rectangle(bitmap, PRect(x0, f + 1.0f, x1, f + 2.0f), mode,
                               rgb | (255 - c) << 24);
        return;
    }

    if (!ClipUsable(*bitmap) || QuickReject(*bitmap, x0, y0, x1, y1) || (x0 == x1 && y0 == y1))
        return;
    const int interiorWidth = std::clamp(width, 1, 5);
    // Endpoint columns of widths 5 and more take the pattern of width 4.
    const int endWidth = std::min(interiorWidth, 4);
    const WuLine l = SetUp(x0, y0, x1, y1);
    const Plotter plot{bitmap, l.steep, rgb, mode};

    // Only the near partial pixel keeps the end gap once the line is wider
    // than one pixel.
    float p = std::floor(l.ve);
    float f = Frac(l.ve);
    WideColumn(plot, l.ue, p, endWidth, (1.0f - f) * l.gap, endWidth == 1 ? f * l.gap : f);

    p = std::floor(l.ve2);
    f = Frac(l.ve2);
    WideColumn(plot, l.ue2, p, endWidth, (1.0f - f) * l.gap2, endWidth == 1 ? f * l.gap2 : f);

    const Interior in = VisibleInterior(l, *bitmap);
    float t = in.t;
    for (int64_t k = 0; k < in.count; k++)
    {
        const float u = static_cast<float>(in.u + static_cast<double>(k));
        p = std::floor(t);
        f = Frac(t);
        WideColumn(plot, u, p, interiorWidth, 1.0f - f, f);
        t += l.g;
    }
}

// Works in double so that segments whose length overflows a float still
// clip; each new end is rounded to float once. The parameters of a crossing
// are taken only from the edges the segment enters by (for the entry) or
// leaves by (for the exit): an end lying exactly on an edge would otherwise
// give a parameter of 0 or 1 that is skipped, leaving the other end outside.
// A crossing point is put exactly on its edge; first + t x d would lose the
// edge's coordinate to cancellation when the ends lie far apart.
bool p_clip_line_against_rectangle(PRect rect, PPoint* a, PPoint* b)
{
    if (a == nullptr || b == nullptr || !AllFinite(a->x, a->y, b->x, b->y) ||
        !AllFinite(rect.left, rect.top, rect.right, rect.bottom) || !rect.IsValid())
        return false;
    const double left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    const double x0 = a->x, y0 = a->y, x1 = b->x, y1 = b->y;
    const double dx = x1 - x0, dy = y1 - y0;
    const bool noDx = std::fabs(dx) <= kClipTolerance;
    const bool noDy = std::fabs(dy) <= kClipTolerance;
    auto inside = [&](double x, double y)
    { return left <= x && x <= right && top <= y && y <= bottom; };

    if (noDx && noDy)
    {
        if (!inside(x0, y0))
            return false;
        *b = *a;
        return true;
    }
    if (noDx)
        return ClipParallel(a->x, left, right, top, bottom, &a->y, &b->y, &b->x);
    if (noDy)
        return ClipParallel(a->y, top, bottom, left, right, &a->x, &b->x, &b->y);

    // A parameter along first + t x (ex, ey) and the edge it lies on.
    enum Edge
    {
        kNone,
        kLeft,
        kTop,
        kRight,
        kBottom
    };
    struct Crossing
    {
        double t;
        Edge edge;
        double x, y; // the point, exactly on its edge
    };
    auto crossing = [&](double t, Edge edge, double ex, double ey)
    {
        const double x = edge == kLeft ? left : edge == kRight ? right : x0 + t * ex;
        const double y = edge == kTop ? top : edge == kBottom ? bottom : y0 + t * ey;
        return Crossing{t, edge, x, y};
    };
    // Crossings are ordered by how far along the segment they lie, read on
    // its major axis: with ends far apart, t cannot tell them apart.
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    auto progress = [&](const Crossing& c)
    { return xMajor ? (dx > 0 ? c.x : -c.x) : (dy > 0 ? c.y : -c.y); };
    auto later = [&](const Crossing& c, const Crossing& d)
    { return progress(d) > progress(c) ? d : c; };
    auto earlier = [&](const Crossing& c, const Crossing& d)
    { return progress(d) < progress(c) ? d : c; };
    auto toPoint = [&](const Crossing& c)
    {
        if (c.edge == kNone)
            return PPoint(static_cast<float>(c.x), static_cast<float>(c.y));
        return PPoint(static_cast<float>(std::clamp(c.x, left, right)),
                      static_cast<float>(std::clamp(c.y, top, bottom)));
    };
    // The segment enters by the edges it moves away from; an axis without
    // movement has no crossing.
    auto entry = [&](double ex, double ey)
    {
        Crossing c = crossing(0.0, kNone, ex, ey);
        if (ex != 0.0)
            c = later(c, ex > 0 ? crossing((left - x0) / ex, kLeft, ex, ey)
                                : crossing((right - x0) / ex, kRight, ex, ey));
        if (ey != 0.0)
            c = later(c, ey > 0 ? crossing((top - y0) / ey, kTop, ex, ey)
                                : crossing((bottom - y0) / ey, kBottom, ex, ey));
        // Never past the end it was measured to.
        return toPoint(earlier(c, crossing(1.0, kNone, ex, ey)));
    };

    const bool firstInside = inside(x0, y0);
    const bool secondInside = inside(x1, y1);
    if (firstInside && secondInside)
        return true;
    if (firstInside)
    {
        // It leaves by the edges it moves toward.
        Crossing c = crossing(1.0, kNone, dx, dy);
        c = earlier(c, dx > 0 ? crossing((right - x0) / dx, kRight, dx, dy)
                              : crossing((left - x0) / dx, kLeft, dx, dy));
        c = earlier(c, dy > 0 ? crossing((bottom - y0) / dy, kBottom, dx, dy)
                              : crossing((top - y0) / dy, kTop, dx, dy));
        *b = toPoint(c);
        return true;
    }
    if (secondInside)
    {
        *a = entry(dx, dy);
        return true;
    }

    // Both outside: the segment crosses when some edge is met within [0, 1]
    // at a point inside the rectangle along the other axis. The last such
    // crossing is the exit; the entry is then found on the shortened part.
    bool crosses = false;
    Crossing exit{};
    auto candidate = [&](double t, Edge edge)
    {
        if (!(t >= 0.0 && t <= 1.0))
            return;
        const Crossing c = crossing(t, edge, dx, dy);
        if (c.x < left || c.x > right || c.y < top || c.y > bottom)
            return;
        exit = crosses ? later(exit, c) : c;
        crosses = true;
    };
    candidate((left - x0) / dx, kLeft);
    candidate((top - y0) / dy, kTop);
    candidate((right - x0) / dx, kRight);
    candidate((bottom - y0) / dy, kBottom);
    if (!crosses)
        return false;
    *b = toPoint(exit);
    *a = entry(static_cast<double>(b->x) - x0, static_cast<double>(b->y) - y0);
    return true;
}

void p_stroke_line(PBufferWindow& bitmap, PRect limit, PPoint a, PPoint b, int mode,
                   uint32_t colour)
{
    if ((mode != 0 && mode != 1) || bitmap.bytesPerPixel != 4 || bitmap.pixels == nullptr)
        return;
    PRect area = limit.InsetByTmp(-0.5f, -0.5f) & bitmap.FrameRectangle() &
                 bitmap.clip.InsetByTmp(-0.5f, -0.5f);
    if (!area.IsValid() || !FixedRange(area.left) || !FixedRange(area.top) ||
        !FixedRange(area.right) || !FixedRange(area.bottom))
        return;
    // Pixels that touch the area, within the bitmap.
    const StrokeWriter out{
        reinterpret_cast<uint32_t*>(bitmap.pixels),
        bitmap.width,
        std::max<int64_t>(0, static_cast<int64_t>(std::floor(area.left - bitmap.origin.x))),
        std::max<int64_t>(0, static_cast<int64_t>(std::floor(area.top - bitmap.origin.y))),
        std::min<int64_t>(bitmap.width,
                          static_cast<int64_t>(std::ceil(area.right - bitmap.origin.x))),
        std::min<int64_t>(bitmap.height,
                          static_cast<int64_t>(std::ceil(area.bottom - bitmap.origin.y))),
        mode,
        colour};
    area.right -= 1.0f;
    area.bottom -= 1.0f;
    // An area narrower than a pixel has no inside left to clip to.
    if (!area.IsValid())
        return;
    if (!p_clip_line_against_rectangle(area, &a, &b))
        return;
    if (!FixedRange(bitmap.origin.x) || !FixedRange(bitmap.origin.y))
        return;

    int64_t xs = ToFixed(a.x), ys = ToFixed(a.y);
    int64_t xe = ToFixed(b.x), ye = ToFixed(b.y);
    // Walk left to right; equal X keeps the first point as the start.
    if (xe < xs)
    {
        std::swap(xs, xe);
        std::swap(ys, ye);
    }
    const int64_t dx = xe - xs;
    const int64_t dy = ye - ys;
    const int64_t ady = dy < 0 ? -dy : dy;

    int64_t column = (xs - ToFixed(bitmap.origin.x)) >> 10;
    int64_t row = (ys - ToFixed(bitmap.origin.y)) >> 10;
    out.Put(column, row);

    const int64_t major = std::max(dx, ady);
    const int64_t steps = (major + 1023) >> 10;
    if (steps == 0)
        return;
    const int64_t stepY = dy < 0 ? -1 : 1;

    if (dy == 0)
    {
        if (mode == 0 && row >= out.top && row < out.bottom)
        {
            // The run right of the start pixel, cut to the box.
            const int64_t from = std::max(column + 1, out.left);
            const int64_t to = std::min(column + steps + 1, out.right);
            if (from < to)
                simd_fill_scanline_opaque(out.pixels + row * out.stride + from,
                                          static_cast<int>(to - from), colour);
            return;
        }
        for (int64_t i = 1; i <= steps; i++)
            out.Put(column + i, row);
        return;
    }
    if (dx == 0 || dx == ady)
    {
        const int64_t stepX = dx == 0 ? 0 : 1;
        for (int64_t i = 1; i <= steps; i++)
            out.Put(column + i * stepX, row + i * stepY);
        return;
    }

    // Bresenham in fixed-point units. On a tie (D = 0) a shallow line going
    // down and a steep line going up step diagonally, the others straight.
    const bool shallow = dx > ady;
    const int64_t m = shallow ? ady : dx;
    const int64_t big = shallow ? dx : ady;
    const bool diagonalOnTie = shallow ? dy > 0 : dy < 0;
    int64_t d = 2 * m - big;
    for (int64_t i = 0; i < steps; i++)
    {
        if (d > 0 || (d == 0 && diagonalOnTie))
        {
            column++;
            row += stepY;
            d += 2 * (m - big);
        }
        else
        {
            if (shallow)
                column++;
            else
                row += stepY;
            d += 2 * m;
        }
        out.Put(column, row);
    }
}
