// Note shapes and phrase icons. The shapes are drawn row by row from
// one-pixel-high opaque fills; only the rows inside the bitmap's clipping
// rectangle are visited, so a note costs no more than the pixels it shows
// whatever its rectangle. The icons recolour private copies of their glyphs,
// made once: the shared SVG cache's bitmaps stay untouched for its other
// users, and a lock per glyph keeps two windows from recolouring one glyph
// at the same time.
#include "PhraseEditorElement2.h"

#include "internal/PhraseEditorOpaqueFill.h"

#include "BitmapsSVG.h"
#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "UIColorManager.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{

constexpr uint32_t FourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Glyphs larger than this are not made (an icon is a button face).
constexpr int kMaxIconSize = 1024;

void Fill(PBufferWindow* window, double l, double t, double r, double b, uint32_t colour)
{
    p_bufferfill_rectangle(window, PRect(float(l), float(t), float(r), float(b)), 0, colour);
}

// The first and the past-the-last index j of the rows [y0 + j, y0 + j + 1),
// 0 <= j < count, that can reach the clipping rectangle (one row of slack on
// each side: the fills round outward and clip exactly).
void VisibleRows(const PBufferWindow* window, double y0, double count, double& first, double& last)
{
    const PRect clip = window->ClippingRectangle();
    const double top = std::max<double>(clip.top, 0.0);
    const double bottom = std::min<double>(clip.bottom, double(window->height));
    first = std::max(0.0, std::floor(top - y0) - 1.0);
    last = std::min(count, std::ceil(bottom - y0) + 1.0);
}

bool Finite(float l, float t, float r, float b)
{
    return std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b);
}

// The edge colour shared by the bar shapes, and its darker partner.
void BarColours(uint32_t fill, uint32_t edge, uint32_t& lit, uint32_t& dark)
{
    lit = edge != 0 ? edge : fill;
    dark = lit != fill ? lit : OverlayColor(fill, 0x50000000);
}

// The three bars with a slanted right end. Row j (y = t + j, j >= 1) has the
// width w0 plus the steps of rows 1..j: +1 while the row lies above the
// middle, -1 below it (onlyGrow: no shrinking after the first row).
void RenderSlantedBar(PBufferWindow* window, double l, double t, double r, double b, double w0,
                      bool onlyGrow, uint32_t body, uint32_t edge)
{
    if (window == nullptr || window->pixels == nullptr)
        return;
    uint32_t lit, dark;
    BarColours(body, edge, lit, dark);
    const double c = (b - t) * 0.5; // the middle, as an offset from t
    // Steps of rows 1..j: rows i < c grow, rows i > c shrink.
    auto widthAt = [&](double j) -> double
    {
        if (j < 1.0)
            return w0;
        const double grow = std::clamp(std::ceil(c) - 1.0, 0.0, j);
        double shrink = std::max(0.0, j - std::max(std::floor(c), 0.0));
        if (onlyGrow)
            shrink = (c < 1.0) ? 1.0 : 0.0;
        return w0 + grow - shrink;
    };
    auto endOf = [&](double w) { return r <= l + w ? r : l + w; };

    const pe_fill::OpaqueFill out(window);
    if (!out.Usable())
        return;
    // Whole edges (the usual case) keep every edge below fills whole: they
    // are sums of these and of row counts.
    auto small = [](double v)
    { return pe_fill::OpaqueFill::IsWhole(v) && std::fabs(v) < 2097152.0; };
    const bool whole =
        out.TakesWholeEdges() && small(l) && small(t) && small(r) && small(b) && small(w0);
    auto fill = [&](double x0, double y0, double x1, double y1, uint32_t colour)
    {
        if (whole)
            out.FillWhole(x0, y0, x1, y1, colour);
        else
            out.Fill(x0, y0, x1, y1, colour);
    };
    fill(l, t, endOf(w0), t + 1, lit);
    // Rows run while t + j < b - 1; the last j is where the bottom row goes.
    // Each row's first pixel is left to the dark left edge drawn last over
    // [t, b), which covers every row.
    const double rows = std::max(1.0, std::ceil((b - t) - 1.0));
    double first, last;
    VisibleRows(window, t, rows, first, last);
    for (double j = std::max(first, 1.0); j < last; j += 1.0)
    {
        const double y = t + j;
        const double w = widthAt(j);
        const double x2 = l + w - 1 >= r ? r - 1 : l + w - 1;
        fill(l + 1, y, x2, y + 1, body);
        fill(x2, y, endOf(w), y + 1, lit);
    }
    const double yLast = t + rows;
    fill(l, yLast, endOf(widthAt(rows)), yLast + 1, dark);
    fill(l, t, l + 1, b, dark);
}

} // namespace

void PhraseEditorElement2::RenderPhraseNoteRectangle(PBufferWindow* window, float l, float t,
                                                     float r, float b, unsigned int,
                                                     unsigned int fill, unsigned int edge)
{
    if (window == nullptr || !Finite(l, t, r, b))
        return;
    uint32_t lit, dark;
    BarColours(fill, edge, lit, dark);
    const double L = l, T = t, R = r, B = b;
    Fill(window, L, T + 1, R, B - 1, fill);
    Fill(window, L + 1, T, R, T + 1, lit);
    Fill(window, L + 1, B - 1, R, B, dark);
    Fill(window, L, T + 1, L + 1, B - 1, dark);
    Fill(window, R, T + 1, R + 1, B - 1, lit);
}

void PhraseEditorElement2::RenderPhraseNoteTriangleAtEnd(PBufferWindow* window, float l, float t,
                                                         float r, float b, unsigned int,
                                                         unsigned int fill, unsigned int edge)
{
    if (!Finite(l, t, r, b))
        return;
    const double h = double(b) - t;
    const double w0 = std::max(1.0, double(r) - l - std::floor(h * 0.5));
    RenderSlantedBar(window, l, t, r, b, w0, false, fill, edge);
}

void PhraseEditorElement2::RenderPhraseNoteChoppedTriangleAtEnd(PBufferWindow* window, float l,
                                                                float t, float r, float b,
                                                                unsigned int, unsigned int fill,
                                                                unsigned int edge)
{
    if (!Finite(l, t, r, b))
        return;
    const double h = double(b) - t;
    const double w0 = std::max(1.0, std::floor(h * 0.25) + r - l - std::floor(h * 0.5));
    RenderSlantedBar(window, l, t, r, b, w0, false, fill, edge);
}

void PhraseEditorElement2::RenderPhraseNoteChoppedTriangleAtTopAtEnd(PBufferWindow* window, float l,
                                                                     float t, float r, float b,
                                                                     unsigned int,
                                                                     unsigned int fill,
                                                                     unsigned int edge)
{
    if (!Finite(l, t, r, b))
        return;
    const double h = double(b) - t;
    const double w0 = std::max(1.0, std::floor(h * 0.25) + r - l - std::floor(h * 0.5));
    RenderSlantedBar(window, l, t, r, b, w0, true, fill, edge);
}

void PhraseEditorElement2::RenderPhraseNoteDiamond(PBufferWindow* window, float l, float t, float,
                                                   float b, unsigned int, unsigned int fill,
                                                   unsigned int edge)
{
    if (window == nullptr || window->pixels == nullptr || !std::isfinite(l) ||
        !std::isfinite(t) || !std::isfinite(b))
        return;
    const double L = l, T = t;
    const double bottom = std::max(T + 5.0, double(b));
    const double mid = std::floor((bottom + T) * 0.5);
    // One row: the left edge pixel, and when wider the inside and right edge.
    auto row = [&](double y, double xl, double xr)
    {
        Fill(window, xl, y, xl + 1, y + 1, edge);
        if (xr > xl)
        {
            Fill(window, xl + 1, y, xr, y + 1, fill);
            Fill(window, xr, y, xr + 1, y + 1, edge);
        }
    };
    // Upper half: row k has xl = l - k, xr = l + k.
    const double upper = mid > T ? std::ceil(mid - T) : 0.0;
    double first, last;
    VisibleRows(window, T, upper, first, last);
    for (double k = first; k < last; k += 1.0)
        row(T + k, L - k, L + k);
    double y = T + upper;
    double xl = L - upper, xr = L + upper;
    if (bottom - mid == mid - T)
    {
        Fill(window, xl + 1, y, xl + 2, y + 1, edge);
        Fill(window, xl + 2, y, xr - 1, y + 1, fill);
        Fill(window, xr - 1, y, xr, y + 1, edge);
        xr -= 2;
        xl += 2;
        y += 1;
    }
    // Lower half: row m has xl + m and xr - m.
    const double lower = bottom > y ? std::ceil(bottom - y) : 0.0;
    VisibleRows(window, y, lower, first, last);
    for (double m = first; m < last; m += 1.0)
        row(y + m, xl + m, xr - m);
}

namespace
{

uint32_t Resolve(uint32_t colour)
{
    const UIColorManager* manager = ui_color_manager.load(std::memory_order_acquire);
    return manager != nullptr ? manager->GetRGBColor(colour) : colour;
}

// A glyph made once (at the size of the first call) and recoloured before
// every copy; the lock covers the recolouring and the copy.
struct IconGlyph
{
    std::once_flag once;
    std::mutex lock;
    PBufferWindow* bitmap = nullptr; // private, kept for the process
};

// A private copy of a cached SVG icon, so recolouring never reaches the cache.
PBufferWindow* CopyOfSVG(const char (&code)[5], int size)
{
    PBufferWindow* cached = GetCachedSVGImage(FourCC(code), 0xFF000000, size, size);
    return cached != nullptr ? cached->CloneWithImageData() : nullptr;
}

// The button face, then the glyph in its colour, centred and blended.
void RenderIcon(PBufferWindow* window, PPoint point, bool selected, int size,
                uint32_t selectedBackground, IconGlyph& glyph)
{
    if (window == nullptr || size <= 0 || size > kMaxIconSize)
        return;
    const uint32_t background = selected ? selectedBackground : Resolve(0x160000);
    const uint32_t colour = selected ? 0xFF000000 : Resolve(0x170000);
    const double x = point.x, y = point.y, s = size;
    Fill(window, x + 1, y + 1, x + s - 1, y + s - 1, background);
    Fill(window, x + 1, y, x + s - 1, y + 1, background);
    Fill(window, x + 1, y + s - 1, x + s - 1, y + s, background);
    Fill(window, x, y + 1, x + 1, y + s - 1, background);
    Fill(window, x + s - 1, y + 1, x + s, y + s - 1, background);

    std::lock_guard<std::mutex> guard(glyph.lock);
    PBufferWindow* bitmap = glyph.bitmap;
    if (bitmap == nullptr || bitmap->pixels == nullptr || bitmap->bytesPerPixel != 4)
        return;
    auto* pixels = reinterpret_cast<uint32_t*>(bitmap->pixels);
    const int64_t count = int64_t(bitmap->width) * bitmap->height;
    for (int64_t i = 0; i < count; i++)
        pixels[i] = (pixels[i] & 0xFF000000u) | (colour & 0xFFFFFFu);
    const double gx = x + std::floor((s - bitmap->width) * 0.5);
    const double gy = y + std::floor((s - bitmap->height) * 0.5);
    p_copy_image_fast(*window, *bitmap,
                      PRect(float(gx), float(gy), float(gx + bitmap->width),
                            float(gy + bitmap->height)),
                      1);
}

IconGlyph g_generationGlyph;
IconGlyph g_muteGlyph;
IconGlyph g_lockGlyph;
IconGlyph g_magnetHorizontal;
IconGlyph g_magnetVertical;

bool IconSizeUsable(PBufferWindow* window, int size)
{
    return window != nullptr && size > 0 && size <= kMaxIconSize;
}

} // namespace

void PhraseEditorElement2::RenderPhraseGenerationIcon(PBufferWindow* window, PPoint point,
                                                      bool selected, int size)
{
    if (!IconSizeUsable(window, size))
        return;
    std::call_once(g_generationGlyph.once,
                   [size] { g_generationGlyph.bitmap = CopyOfSVG("flsh", size); });
    RenderIcon(window, point, selected, size, 0xFFFFB600, g_generationGlyph);
}

void PhraseEditorElement2::RenderPhraseMuteIcon(PBufferWindow* window, PPoint point, bool selected,
                                                int size)
{
    if (!IconSizeUsable(window, size))
        return;
    std::call_once(g_muteGlyph.once,
                   []
                   {
                       PText2 text("[b][*0.9]m[/*][/b]", nullptr, 0xFF000000);
                       int w = 0, h = 0;
                       text.GetExtents(&w, &h);
                       if (w <= 0 || h <= 0 || w > kMaxIconSize || h > kMaxIconSize)
                           return;
                       auto* bitmap = new PBufferWindow(PRect(0, 0, float(w), float(h)), 4);
                       text.Render(bitmap, PPoint(0, 0));
                       g_muteGlyph.bitmap = bitmap;
                   });
    RenderIcon(window, point, selected, size, 0xFFFF5050, g_muteGlyph);
}

void PhraseEditorElement2::RenderPhraseLockIcon(PBufferWindow* window, PPoint point, bool selected,
                                                int size)
{
    if (!IconSizeUsable(window, size))
        return;
    std::call_once(g_lockGlyph.once, [size] { g_lockGlyph.bitmap = CopyOfSVG("lock", size); });
    RenderIcon(window, point, selected, size, 0xFFFFFF50, g_lockGlyph);
}

void PhraseEditorElement2::RenderPhraseMagnetIcon(PBufferWindow* window, PPoint point, int state,
                                                  int size)
{
    if (!IconSizeUsable(window, size))
        return;
    // Both forms are made together at the size of the first call.
    std::call_once(g_magnetHorizontal.once,
                   [size]
                   {
                       const int glyphSize = std::max(1, int(0.9f * float(size)));
                       PBufferWindow* horizontal = CopyOfSVG("magn", glyphSize);
                       g_magnetHorizontal.bitmap = horizontal;
                       if (horizontal == nullptr || horizontal->pixels == nullptr)
                           return;
                       auto* vertical = new PBufferWindow(
                           PRect(0, 0, float(horizontal->height), float(horizontal->width)), 4);
                       horizontal->RotateClockwise(vertical);
                       g_magnetVertical.bitmap = vertical;
                   });
    RenderIcon(window, point, state > 0, size, 0xFF50FF50,
               state >= 2 ? g_magnetVertical : g_magnetHorizontal);
}
