#include "PGradientLines.h"

#include "PBufferWindow.h"
#include "ScanlineRenderersSIMD.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

// Beyond this a coordinate no longer matters to a ramp: its step is 0.
constexpr float kFarCoordinate = 1.0e12f;

bool AllFinite(float a, float b, float c, float d = 0.0f)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

bool IsFinite(const PRect& r)
{
    return AllFinite(r.left, r.top, r.right, r.bottom);
}

int64_t Trunc(float v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<int64_t>(std::clamp(v, -kFarCoordinate, kFarCoordinate));
}

// A 16.16 ramp of one 8-bit value. The whole value is clamped to 0..255:
// a row rounded outward past a fractional end runs on beyond the end value,
// and its bits would otherwise wrap (a ramp to red ending in black).
struct Ramp
{
    int64_t acc = 0;
    int64_t step = 0;

    uint32_t Value() const { return static_cast<uint32_t>(std::clamp<int64_t>(acc >> 16, 0, 255)); }
};

// start at x0 and end at x1, over trunc(x1) - trunc(x0) pixels, sampled
// from column `left` on. Ends that truncate to the same column have no
// step: the row stays at the start value.
Ramp MakeRamp(uint32_t start, uint32_t end, float x0, float x1, float left)
{
    Ramp r;
    const int64_t span = Trunc(x1) - Trunc(x0);
    const int64_t from = int64_t{start} << 16;
    const int64_t to = int64_t{end} << 16;
    r.step = span == 0 ? 0 : (to - from) / span;
    const float acc = static_cast<float>(r.step) * (left - x0) + static_cast<float>(from);
    r.acc = Trunc(acc);
    return r;
}

// The covered part of one row, (x0, y, x1, y + 1), rounded outward; only
// its first row is used.
struct Row
{
    uint32_t* pixels = nullptr;
    int count = 0;
    float left = 0;
};

bool CoveredRow(PBufferWindow& bitmap, float x0, float x1, float y, Row* row)
{
    if (bitmap.bytesPerPixel != 4 || bitmap.pixels == nullptr || !AllFinite(x0, x1, y))
        return false;
    PRect covered;
    void* first = nullptr;
    bitmap.PointerAndStepFast(PRect(x0, y, x1, y + 1.0f), covered, &first, nullptr);
    if (!covered.IsValidAndNotEmpty() || first == nullptr)
        return false;
    row->pixels = static_cast<uint32_t*>(first);
    row->count = static_cast<int>(covered.right - covered.left);
    row->left = covered.left;
    return true;
}

// The covered rectangle of a ramp rectangle, with its first pixel; the
// invalid rectangle when nothing is covered, the bitmap has no memory or an
// edge is not finite.
PRect CoveredArea(PBufferWindow& bitmap, PRect rect, uint32_t** first)
{
    if (bitmap.bytesPerPixel != 4 || bitmap.pixels == nullptr || !IsFinite(rect))
        return PRect();
    PRect covered;
    void* p = nullptr;
    bitmap.PointerAndStepFast(rect, covered, &p, nullptr);
    if (!covered.IsValidAndNotEmpty() || p == nullptr)
        return PRect();
    *first = static_cast<uint32_t*>(p);
    return covered;
}

int Columns(const PRect& covered)
{
    return static_cast<int>(covered.right - covered.left);
}

int Rows(const PRect& covered)
{
    return static_cast<int>(covered.bottom - covered.top);
}

ui_hcl_color Step(const ui_hcl_color& from, const ui_hcl_color& to, float extent)
{
    ui_hcl_color s;
    s.hue = (to.hue - from.hue) / extent;
    s.chroma = (to.chroma - from.chroma) / extent;
    s.luminance = (to.luminance - from.luminance) / extent;
    s.alpha = (to.alpha - from.alpha) / extent;
    return s;
}

void Advance(ui_hcl_color& c, const ui_hcl_color& step)
{
    c.hue += step.hue;
    c.chroma += step.chroma;
    c.luminance += step.luminance;
    c.alpha += step.alpha;
}

} // namespace

void draw_gradient_hline(PBufferWindow& bitmap, float x0, float x1, float y, uint32_t startColour,
                         uint32_t endColour)
{
    Row row;
    if (!CoveredRow(bitmap, x0, x1, y, &row))
        return;
    Ramp red = MakeRamp((startColour >> 16) & 0xFF, (endColour >> 16) & 0xFF, x0, x1, row.left);
    Ramp green = MakeRamp((startColour >> 8) & 0xFF, (endColour >> 8) & 0xFF, x0, x1, row.left);
    Ramp blue = MakeRamp(startColour & 0xFF, endColour & 0xFF, x0, x1, row.left);
    for (int i = 0; i < row.count; i++)
    {
        row.pixels[i] = 0xFF000000u | red.Value() << 16 | green.Value() << 8 | blue.Value();
        red.acc += red.step;
        green.acc += green.step;
        blue.acc += blue.step;
    }
}

void draw_gradient_hline_with_alpha(PBufferWindow& bitmap, float x0, float x1, float y,
                                    uint32_t colour, uint32_t startAlpha, uint32_t endAlpha,
                                    int mode)
{
    Row row;
    if (!CoveredRow(bitmap, x0, x1, y, &row))
        return;
    Ramp alpha = MakeRamp(startAlpha & 0xFF, endAlpha & 0xFF, x0, x1, row.left);
    if (mode == 1)
    {
        const uint32_t cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
        for (int i = 0; i < row.count; i++)
        {
            const uint32_t w = alpha.Value();
            const uint32_t d = row.pixels[i];
            const uint32_t r = (((d >> 16) & 0xFF) * (256 - w) + cr * w) >> 8;
            const uint32_t g = (((d >> 8) & 0xFF) * (256 - w) + cg * w) >> 8;
            const uint32_t b = ((d & 0xFF) * (256 - w) + cb * w) >> 8;
            row.pixels[i] = 0xFF000000u | r << 16 | g << 8 | b;
            alpha.acc += alpha.step;
        }
        return;
    }
    const uint32_t rgb = colour & 0x00FFFFFFu;
    for (int i = 0; i < row.count; i++)
    {
        row.pixels[i] = rgb | alpha.Value() << 24;
        alpha.acc += alpha.step;
    }
}

PRect p_bufferfill_hgradient_rectangle(PBufferWindow& bitmap, PRect rect, int mode, uint32_t colour,
                                       unsigned short startAlpha, unsigned short endAlpha)
{
    uint32_t* first = nullptr;
    const PRect covered = CoveredArea(bitmap, rect, &first);
    if (!covered.IsValid())
        return covered;
    const float left = std::floor(rect.left + 0.5f);
    const float right = std::floor(rect.right + 0.5f);
    const int rows = Rows(covered);
    for (int j = 0; j < rows; j++)
        draw_gradient_hline_with_alpha(bitmap, left, right, covered.top + static_cast<float>(j),
                                       colour, startAlpha, endAlpha, mode);
    return covered;
}

PRect p_bufferfill_hgradient_rectangle(PBufferWindow& bitmap, PRect rect, ui_hcl_color left,
                                       ui_hcl_color right)
{
    uint32_t* first = nullptr;
    const PRect covered = CoveredArea(bitmap, rect, &first);
    if (!covered.IsValid())
        return covered;
    // The ramp starts with the left colour at the first covered column,
    // wherever the clip cut the rectangle.
    const ui_hcl_color step = Step(left, right, rect.right - rect.left);
    const int columns = Columns(covered);
    const int rows = Rows(covered);
    ui_hcl_color c = left;
    for (int i = 0; i < columns; i++)
    {
        first[i] = ui_hcl_color::HCLToRGB(c);
        Advance(c, step);
    }
    // One conversion per column; the other rows are copies of the first.
    for (int j = 1; j < rows; j++)
        std::memcpy(first + static_cast<size_t>(j) * static_cast<size_t>(bitmap.width), first,
                    static_cast<size_t>(columns) * 4);
    return covered;
}

PRect p_bufferfill_vgradient_rectangle(PBufferWindow& bitmap, PRect rect, ui_hcl_color top,
                                       ui_hcl_color bottom)
{
    uint32_t* first = nullptr;
    const PRect covered = CoveredArea(bitmap, rect, &first);
    if (!covered.IsValid())
        return covered;
    const ui_hcl_color step = Step(top, bottom, rect.bottom - rect.top);
    const int columns = Columns(covered);
    const int rows = Rows(covered);
    ui_hcl_color c = top;
    for (int j = 0; j < rows; j++)
    {
        simd_fill_scanline_opaque(first +
                                      static_cast<size_t>(j) * static_cast<size_t>(bitmap.width),
                                  columns, ui_hcl_color::HCLToRGB(c));
        Advance(c, step);
    }
    return covered;
}

PRect p_bufferfill_vgradient_rectangle_alphaonly(PBufferWindow& bitmap, PRect rect,
                                                 unsigned short topAlpha,
                                                 unsigned short bottomAlpha)
{
    uint32_t* first = nullptr;
    const PRect covered = CoveredArea(bitmap, rect, &first);
    if (!covered.IsValid())
        return covered;
    const int64_t from = int64_t{topAlpha & 0xFFu} << 16;
    const int64_t to = int64_t{bottomAlpha & 0xFFu} << 16;
    const float height = rect.bottom - rect.top;
    // A step of a whole ramp or more per row reaches the end value in one
    // row either way; bounding it keeps the sums in range.
    const float step = static_cast<float>(to - from) / height;
    Ramp ramp;
    ramp.acc = from;
    ramp.step = static_cast<int64_t>(std::clamp(step, -16777216.0f, 16777216.0f));
    const int columns = Columns(covered);
    const int rows = Rows(covered);
    for (int j = 0; j < rows; j++)
    {
        uint32_t* p = first + static_cast<size_t>(j) * static_cast<size_t>(bitmap.width);
        const uint32_t m = ramp.Value();
        for (int i = 0; i < columns; i++)
            p[i] = (p[i] & 0x00FFFFFFu) | (((p[i] >> 24) * m) >> 8) << 24;
        ramp.acc += ramp.step;
    }
    return covered;
}
