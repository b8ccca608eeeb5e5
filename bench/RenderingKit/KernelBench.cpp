// The scanline kernels on a 1200 x 600 window bitmap, one run per row:
// - the opaque fill beside memset of the same bytes (goal: within 1.5x);
// - the alpha fill, the three blends and the copy beside a plain scalar loop
//   of the same formula (and memcpy for the copy), in pixels per second.
// Every benchmark reports "allocs", the heap allocations per iteration,
// which must read 0. This program counts at malloc itself and forwards to
// the C library's allocator (operator new calls malloc). Under a sanitizer,
// which owns malloc, build the Release folder instead.
#include "PBufferWindow.h"
#include "ScanlineRenderersSIMD.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void __libc_free(void* block);

namespace
{

std::atomic<uint64_t> g_mallocs{0};

} // namespace

extern "C" void* malloc(size_t size) noexcept
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size) noexcept
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}

extern "C" void free(void* block) noexcept
{
    __libc_free(block);
}

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 600;
constexpr int64_t kPixels = int64_t{kWidth} * kHeight;

struct Scene
{
    PBufferWindow target{PRect(0, 0, kWidth, kHeight), 4};
    std::vector<uint32_t> source = std::vector<uint32_t>(kPixels);
    std::vector<uint8_t> coverage = std::vector<uint8_t>(kPixels);

    Scene()
    {
        std::mt19937 random(7);
        for (uint32_t& p : source)
            p = random();
        for (uint8_t& c : coverage)
            c = static_cast<uint8_t>(random());
        uint32_t* pixels = reinterpret_cast<uint32_t*>(target.pixels);
        for (int64_t i = 0; i < kPixels; i++)
            pixels[i] = random();
    }

    uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(target.pixels) + y * kWidth; }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// Runs body(row index) for every row and reports pixels per second and the
// allocations per iteration.
template <class Body> void RunRows(benchmark::State& state, Body body)
{
    Scene& scene = TheScene();
    // Counted around the rows only: the benchmark library allocates now and
    // then between iterations.
    uint64_t allocs = 0;
    for (auto _ : state)
    {
        const uint64_t before = g_mallocs.load(std::memory_order_relaxed);
        for (int y = 0; y < kHeight; y++)
            body(scene, y);
        benchmark::ClobberMemory();
        allocs += g_mallocs.load(std::memory_order_relaxed) - before;
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetBytesProcessed(state.iterations() * kPixels * 4);
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}

inline uint32_t ScalarStep(uint32_t s, uint32_t d, int f)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int sc = static_cast<int>((s >> shift) & 0xFF);
        const int dc = static_cast<int>((d >> shift) & 0xFF);
        out |= static_cast<uint32_t>(dc + (((sc - dc) * f) >> 8)) << shift;
    }
    return out;
}

void BM_FillOpaque(benchmark::State& state)
{
    RunRows(state,
            [](Scene& s, int y) { simd_fill_scanline_opaque(s.Row(y), kWidth, 0xFF336699); });
}

void BM_FillOpaque_Memset(benchmark::State& state)
{
    RunRows(state, [](Scene& s, int y) { std::memset(s.Row(y), 0x66, kWidth * 4); });
}

void BM_FillAlpha(benchmark::State& state)
{
    RunRows(state, [](Scene& s, int y) { simd_fill_scanline_alpha(s.Row(y), kWidth, 0x80336699); });
}

void BM_FillAlpha_Scalar(benchmark::State& state)
{
    RunRows(state,
            [](Scene& s, int y)
            {
                uint32_t* row = s.Row(y);
                for (int x = 0; x < kWidth; x++)
                    row[x] = ScalarStep(0xFF336699, row[x], 0x80);
            });
}

void BM_Blend(benchmark::State& state)
{
    RunRows(state, [](Scene& s, int y)
            { simd_alpha_blend_scanline_alpha(s.source.data() + y * kWidth, s.Row(y), kWidth); });
}

void BM_Blend_Scalar(benchmark::State& state)
{
    RunRows(state,
            [](Scene& s, int y)
            {
                const uint32_t* src = s.source.data() + y * kWidth;
                uint32_t* row = s.Row(y);
                for (int x = 0; x < kWidth; x++)
                    row[x] = ScalarStep(src[x], row[x], static_cast<int>(src[x] >> 24));
            });
}

void BM_BlendGlobal(benchmark::State& state)
{
    RunRows(state,
            [](Scene& s, int y)
            {
                simd_alpha_blend_scanline_alpha_global_alpha(s.source.data() + y * kWidth, s.Row(y),
                                                             kWidth, 128);
            });
}

void BM_BlendGlobal_Scalar(benchmark::State& state)
{
    RunRows(state,
            [](Scene& s, int y)
            {
                const uint32_t* src = s.source.data() + y * kWidth;
                uint32_t* row = s.Row(y);
                for (int x = 0; x < kWidth; x++)
                {
                    const uint32_t w = (((src[x] >> 24) * 128u) & 0xFFFF) >> 1;
                    // floor((s - d) x W / 32768) is the step with weight W / 128.
                    uint32_t out = 0;
                    for (int shift = 0; shift < 32; shift += 8)
                    {
                        const int sc = static_cast<int>((src[x] >> shift) & 0xFF);
                        const int dc = static_cast<int>((row[x] >> shift) & 0xFF);
                        out |= static_cast<uint32_t>(dc + (((sc - dc) * static_cast<int>(w)) >> 15))
                               << shift;
                    }
                    row[x] = out;
                }
            });
}

void BM_Coverage(benchmark::State& state)
{
    RunRows(state,
            [](Scene& s, int y)
            {
                simd_alpha_blend_pixelmap_scanline_alpha(s.coverage.data() + y * kWidth, s.Row(y),
                                                         kWidth, 0xFF204080);
            });
}

void BM_Coverage_Scalar(benchmark::State& state)
{
    RunRows(state,
            [](Scene& s, int y)
            {
                const uint8_t* cover = s.coverage.data() + y * kWidth;
                uint32_t* row = s.Row(y);
                const uint32_t colour = 0xFF204080;
                const uint32_t a = colour >> 24;
                for (int x = 0; x < kWidth; x++)
                {
                    const uint32_t e = (cover[x] * a) >> 8;
                    row[x] = ScalarStep((colour & 0xFFFFFF) | ((a | e) << 24), row[x],
                                        static_cast<int>(e));
                }
            });
}

void BM_Copy(benchmark::State& state)
{
    RunRows(state, [](Scene& s, int y)
            { simd_copy_scanline(s.source.data() + y * kWidth, s.Row(y), kWidth); });
}

void BM_Copy_Memcpy(benchmark::State& state)
{
    RunRows(state, [](Scene& s, int y)
            { std::memcpy(s.Row(y), s.source.data() + y * kWidth, kWidth * 4); });
}

} // namespace

BENCHMARK(BM_FillOpaque);
BENCHMARK(BM_FillOpaque_Memset);
BENCHMARK(BM_FillAlpha);
BENCHMARK(BM_FillAlpha_Scalar);
BENCHMARK(BM_Blend);
BENCHMARK(BM_Blend_Scalar);
BENCHMARK(BM_BlendGlobal);
BENCHMARK(BM_BlendGlobal_Scalar);
BENCHMARK(BM_Coverage);
BENCHMARK(BM_Coverage_Scalar);
BENCHMARK(BM_Copy);
BENCHMARK(BM_Copy_Memcpy);

// Image copies and the box blur on the same 1200 x 600 scene: the blending
// copy beside memcpy of the same bytes, and the blur at a small and a large
// radius (the cost per pixel must not grow with the radius). The copies
// must report 0 allocations; the blur takes one temporary buffer per call.
#include "ImageCopiers.h"

namespace
{

// Times body() once per iteration over the whole scene.
template <class Body> void RunWhole(benchmark::State& state, Body body)
{
    uint64_t allocs = 0;
    for (auto _ : state)
    {
        const uint64_t before = g_mallocs.load(std::memory_order_relaxed);
        body(TheScene());
        benchmark::ClobberMemory();
        allocs += g_mallocs.load(std::memory_order_relaxed) - before;
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetBytesProcessed(state.iterations() * kPixels * 4);
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}

void BM_CopyImageFast(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    RunWhole(state,
             [mode](Scene& s)
             {
                 PBufferWindow source(PRect(0, 0, kWidth, kHeight), 4, s.source.data());
                 p_copy_image_fast(s.target, source, PRect(0, 0, kWidth, kHeight), mode);
             });
}

void BM_CopyImageFast_Memcpy(benchmark::State& state)
{
    RunWhole(state, [](Scene& s)
             { std::memcpy(s.target.pixels, s.source.data(), static_cast<size_t>(kPixels) * 4); });
}

void BM_BlurImage(benchmark::State& state)
{
    const int radius = static_cast<int>(state.range(0));
    RunWhole(state,
             [radius](Scene& s) { p_blur_image(s.target, PRect(0, 0, kWidth, kHeight), radius); });
}

} // namespace

BENCHMARK(BM_CopyImageFast)->Arg(1)->Arg(0);
BENCHMARK(BM_CopyImageFast_Memcpy);
BENCHMARK(BM_BlurImage)->Arg(2)->Arg(32);

// Gradients and rounded rectangles: 200 button-sized rounded rectangles
// (80 x 24, radius 5, an edge of 1, the shadings in turn, copied and
// blended) into the 1200 x 600 scene, part of a full repaint's 4 ms; and a
// full-window vertical and diagonal gradient. Both must report 0
// allocations.
#include "PGradientFill.h"
#include "PRoundedRect.h"

namespace
{

void BM_RoundedButtons200(benchmark::State& state)
{
    uint64_t allocs = 0;
    for (auto _ : state)
    {
        Scene& s = TheScene();
        const uint64_t before = g_mallocs.load(std::memory_order_relaxed);
        for (int i = 0; i < 200; i++)
        {
            const float x = static_cast<float>(10 + (i % 12) * 98);
            const float y = static_cast<float>(10 + (i / 12) * 34);
            ui_render_rounded_rectangle(&s.target, PRect(x, y, x + 80, y + 24), 1, 0xFF303030, 5,
                                        0xFF4080C0 + static_cast<uint32_t>(i), i % 7, i % 2 == 0,
                                        i % 3 != 0, 3);
        }
        benchmark::ClobberMemory();
        allocs += g_mallocs.load(std::memory_order_relaxed) - before;
    }
    state.SetItemsProcessed(state.iterations() * 200);
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}

void BM_GradientFill(benchmark::State& state)
{
    const bool diagonal = state.range(0) != 0;
    RunWhole(state,
             [diagonal](Scene& s)
             {
                 p_fill_gradient_rectangle_all_channels(
                     s.target, PRect(0, 0, kWidth, kHeight), PPoint(0, 0), 0xFF102030,
                     PPoint(diagonal ? kWidth : 0, kHeight), 0xFFF0E0D0);
             });
}

} // namespace

BENCHMARK(BM_RoundedButtons200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GradientFill)->Arg(0)->Arg(1);
