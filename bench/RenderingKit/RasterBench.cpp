// The raster primitives in millions of pixels per second: the counter
// "Mpx" reads as Mpx/s (1.2k/s is 1,200 Mpx/s).
// - rectangle fills in each mode over a 1200 x 600 window, and one-pixel
//   columns (the walk that does not use the scanline kernels);
// - borders and hatching over the same window;
// - the circle painters at radii 4 to 64, counting the pixels of the
//   bounding box each call samples;
// - the angular sweep over a 256 x 256 bitmap (one arc tangent a pixel).
// Heap use is proved zero by the tests, which count allocations.
#include "PBufferWindow.h"
#include "PRasterFill.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 600;

// A window-sized bitmap in mid grey with half alpha, so that every mode
// has work to do.
struct Window
{
    PBufferWindow bitmap;

    explicit Window(int width = kWidth, int height = kHeight)
        : bitmap(PRect(0, 0, float(width), float(height)), 4)
    {
        uint32_t* p = reinterpret_cast<uint32_t*>(bitmap.pixels);
        for (int i = 0; i < width * height; i++)
            p[i] = 0x80808080u;
    }
};

void ReportPixels(benchmark::State& state, double pixelsPerIteration)
{
    state.counters["Mpx"] =
        benchmark::Counter(pixelsPerIteration / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FillRectangle(benchmark::State& state)
{
    Window window;
    const int mode = int(state.range(0));
    for (auto _ : state)
    {
        p_bufferfill_rectangle(&window.bitmap, PRect(0, 0, kWidth, kHeight), mode, 0x80FF8040);
        benchmark::ClobberMemory();
    }
    ReportPixels(state, double(kWidth) * kHeight);
}

void BM_FillColumns(benchmark::State& state)
{
    Window window;
    const int mode = int(state.range(0));
    for (auto _ : state)
    {
        for (int x = 0; x < kWidth; x += 16)
            p_bufferfill_rectangle(&window.bitmap, PRect(float(x), 0, float(x + 1), kHeight), mode,
                                   0x80FF8040);
        benchmark::ClobberMemory();
    }
    ReportPixels(state, double(kWidth / 16) * kHeight);
}

void BM_Border(benchmark::State& state)
{
    Window window;
    for (auto _ : state)
    {
        p_bufferfill_border(&window.bitmap, PRect(0.5f, 0.5f, kWidth - 0.5f, kHeight - 0.5f), 1,
                            0x80FF8040);
        benchmark::ClobberMemory();
    }
    ReportPixels(state, 2.0 * (kWidth + kHeight));
}

void BM_Hatch(benchmark::State& state)
{
    Window window;
    const bool wide = state.range(0) != 0;
    for (auto _ : state)
    {
        p_bufferfill_hatch(&window.bitmap, PRect(0, 0, kWidth, kHeight), 1, 0x80FF8040, wide);
        benchmark::ClobberMemory();
    }
    ReportPixels(state, double(kWidth) * kHeight);
}

// Pixels of the bounding box (cx - r - 1 .. cx + r + 1) a circle samples.
double BoxPixels(double r)
{
    return (2 * r + 2) * (2 * r + 2);
}

using CirclePainter = void (*)(PBufferWindow& bitmap, float cx, float cy, float r);

// Circles tile the window so that successive calls touch fresh pixels.
void RunCircles(benchmark::State& state, CirclePainter paint)
{
    Window window;
    const float r = float(state.range(0));
    const float step = 2 * r + 3;
    float cx = r + 1.5f, cy = r + 1.5f;
    for (auto _ : state)
    {
        paint(window.bitmap, cx, cy, r);
        benchmark::ClobberMemory();
        cx += step;
        if (cx + r + 1 > kWidth)
        {
            cx = r + 1.5f;
            cy += step;
            if (cy + r + 1 > kHeight)
                cy = r + 1.5f;
        }
    }
    ReportPixels(state, BoxPixels(r));
}

void BM_DiscBlend(benchmark::State& state)
{
    RunCircles(state,
               [](PBufferWindow& b, float cx, float cy, float r)
               {
                   render_filled_circle_with_options(&b, true, cx, cy, r, -1, 0xC0FF8040, 1, 0, 0,
                                                     0, 0, 0, false);
               });
}

void BM_DiscMask(benchmark::State& state)
{
    RunCircles(state,
               [](PBufferWindow& b, float cx, float cy, float r) {
                   render_filled_circle_with_options(&b, true, cx, cy, r, -1, 0, 3, 0, 0, 0, 0, 0,
                                                     false);
               });
}

void BM_RingGradient(benchmark::State& state)
{
    RunCircles(state,
               [](PBufferWindow& b, float cx, float cy, float r)
               {
                   render_filled_circle_with_options(&b, true, cx, cy, r, r / 4, 0xFFFFFFFF, 1, 1,
                                                     cy - r, 0xFF102030, cy + r, 0xFFF0C090, false);
               });
}

void BM_CopyColours(benchmark::State& state)
{
    RunCircles(state, [](PBufferWindow& b, float cx, float cy, float r)
               { render_filled_circle_with_options_copy_colours(&b, true, cx, cy, r, -1); });
}

void BM_PlainDisc(benchmark::State& state)
{
    RunCircles(state, [](PBufferWindow& b, float cx, float cy, float r)
               { render_filled_circle(&b, cx, cy, r, 0xFF406080, false); });
}

void BM_LitDisc(benchmark::State& state)
{
    RunCircles(state, [](PBufferWindow& b, float cx, float cy, float r)
               { render_filled_circle(&b, cx, cy, r, 0xFF406080, true); });
}

void BM_Sweep(benchmark::State& state)
{
    Window window(256, 256);
    for (auto _ : state)
    {
        render_filled_circle_make_transparent_between_angles(&window.bitmap, false, 128, 128, 4, 5,
                                                             0xFF102030, 0, 10, 20, 30, -5);
        benchmark::ClobberMemory();
    }
    ReportPixels(state, 256.0 * 256.0);
}

} // namespace

BENCHMARK(BM_FillRectangle)->DenseRange(0, 3);
BENCHMARK(BM_FillColumns)->Arg(0)->Arg(1);
BENCHMARK(BM_Border);
BENCHMARK(BM_Hatch)->Arg(0)->Arg(1);
BENCHMARK(BM_DiscBlend)->RangeMultiplier(2)->Range(4, 64);
BENCHMARK(BM_DiscMask)->RangeMultiplier(2)->Range(4, 64);
BENCHMARK(BM_RingGradient)->RangeMultiplier(2)->Range(4, 64);
BENCHMARK(BM_CopyColours)->RangeMultiplier(2)->Range(4, 64);
BENCHMARK(BM_PlainDisc)->RangeMultiplier(2)->Range(4, 64);
BENCHMARK(BM_LitDisc)->RangeMultiplier(2)->Range(4, 64);
BENCHMARK(BM_Sweep);
