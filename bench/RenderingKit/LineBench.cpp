// Line painters and gradient lines on a 1200 x 600 window bitmap, in
// million pixels per second ("Mpx/s", pixels the primitive writes):
// - 1,000 anti-aliased segments (one pixel and three pixels wide, in the
//   blend mode the callers use), 1,000 envelope steps of one column, and
//   1,000 aliased strokes through the clipper;
// - 1,000 colour and alpha gradient lines, and ramp rectangles (alpha,
//   HCL across and down, alpha only) covering the bitmap.
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PGradientLines.h"
#include "PRasterLines.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 600;
// Used for the number of segments, of envelope steps and of gradient lines per iteration, so the
// pixel totals passed to Report scale with it.
constexpr int kSegments = 1000;

struct Segment
{
    float x0, y0, x1, y1;
    uint32_t colour;
};

// One bitmap and two sets of lines shared by every benchmark here. Nothing resets the bitmap
// between runs, so each one draws over what the previous ones left.
struct Scene
{
    PBufferWindow target{PRect(0, 0, kWidth, kHeight), 4};
    std::vector<Segment> segments;
    std::vector<Segment> steps;

    Scene()
    {
        // The fixed seed gives the same lines and background in every run, which keeps results
        // comparable. All draws share this generator, so adding or moving one changes everything
        // drawn after it.
        std::mt19937 random(11);
        // End points may lie up to 50 pixels outside the bitmap, so the painters also get lines
        // that cross its edges.
        std::uniform_real_distribution<float> x(-50, kWidth + 50), y(-50, kHeight + 50);
        for (int i = 0; i < kSegments; i++)
            segments.push_back({x(random), y(random), x(random), y(random),
                                static_cast<uint32_t>(random()) | 0xFF000000u});
        // An envelope: one column per step, rising and falling gently.
        float level = kHeight / 2.0f;
        std::uniform_real_distribution<float> rise(-1.0f, 1.0f);
        for (int i = 0; i < kSegments; i++)
        {
            // The level starts at 300 and moves by at most 1 per step, held within 10 to 590, so
            // every step stays inside the bitmap and is nearly flat.
            const float next = std::clamp(level + rise(random), 10.0f, kHeight - 10.0f);
            // Each step starts at the level where the last one ended, giving a connected curve.
            // With 1000 steps and 1200 columns the modulo does not wrap yet; it keeps x inside the
            // bitmap if kSegments grows.
            steps.push_back({static_cast<float>(i % kWidth), level,
                             static_cast<float>(i % kWidth + 1), next, 0xFF3080FF});
            level = next;
        }
        uint32_t* pixels = reinterpret_cast<uint32_t*>(target.pixels);
        for (int i = 0; i < kWidth * kHeight; i++)
            pixels[i] = static_cast<uint32_t>(random());
    }
};

Scene& TheScene()
{
    // Built on the first call. The benchmarks call this before their timed loop, so the setup is
    // not measured.
    static Scene scene;
    return scene;
}

// Pixels a line covers: two per column along its visible major axis.
double LinePixels(const Segment& s, int perColumn)
{
    // Each coordinate is clamped by itself, without finding where the line crosses the edge, so
    // the result is an estimate. From (-50, 100) to (250, 200), x runs 0 to 250 and y 100 to 200;
    // the longer span gives 251 columns, or 502 pixels at two per column.
    const float x0 = std::clamp(s.x0, 0.0f, float(kWidth)),
                x1 = std::clamp(s.x1, 0.0f, float(kWidth));
    const float y0 = std::clamp(s.y0, 0.0f, float(kHeight)),
                y1 = std::clamp(s.y1, 0.0f, float(kHeight));
    return (std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)) + 1.0) * perColumn;
}

void Report(benchmark::State& state, double pixelsPerIteration)
{
    // The value is the total over all iterations, in millions; kIsRate then divides it by the
    // measured time. 500,000 pixels over 100 iterations make 50, which reads as 100 if they took
    // half a second.
    state.counters["Mpx/s"] =
        benchmark::Counter(pixelsPerIteration * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

void BM_AntialiasedLine(benchmark::State& state)
{
    Scene& scene = TheScene();
    double pixels = 0;
    // Summed before the loop so that the estimate costs no measured time.
    for (const Segment& s : scene.segments)
        pixels += LinePixels(s, 2);
    for (auto _ : state)
    {
        for (const Segment& s : scene.segments)
            draw_antialiased_line(&scene.target, s.x0, s.y0, s.x1, s.y1, s.colour, 1);
        // Makes the compiler treat the bitmap as read here, so the drawing can't be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    Report(state, pixels);
}
BENCHMARK(BM_AntialiasedLine);

void BM_AntialiasedLineWidth3(benchmark::State& state)
{
    Scene& scene = TheScene();
    double pixels = 0;
    // Four pixels per column are counted for the width of three, against two for the one-pixel
    // line.
    for (const Segment& s : scene.segments)
        pixels += LinePixels(s, 4);
    for (auto _ : state)
    {
        for (const Segment& s : scene.segments)
            draw_antialiased_line_width(&scene.target, s.x0, s.y0, s.x1, s.y1, s.colour, 3, 1);
        benchmark::ClobberMemory();
    }
    Report(state, pixels);
}
BENCHMARK(BM_AntialiasedLineWidth3);

void BM_EnvelopeSteps(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
    {
        for (const Segment& s : scene.steps)
            draw_antialiased_line_width(&scene.target, s.x0, s.y0, s.x1, s.y1, s.colour, 2, 1);
        benchmark::ClobberMemory();
    }
    // Each step is one column of three or four rows.
    Report(state, kSegments * 3.5);
}
BENCHMARK(BM_EnvelopeSteps);

void BM_StrokeLine(benchmark::State& state)
{
    Scene& scene = TheScene();
    const PRect limit = scene.target.FrameRectangle();
    double pixels = 0;
    for (const Segment& s : scene.segments)
        pixels += LinePixels(s, 1);
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // The segments are stored with alpha FF; the mask lowers it to 80 and keeps the colour, so
        // 0xFF3080FF becomes 0x803080FF.
        for (const Segment& s : scene.segments)
            p_stroke_line(scene.target, limit, PPoint(s.x0, s.y0), PPoint(s.x1, s.y1), mode,
                          s.colour & 0x80FFFFFFu);
        benchmark::ClobberMemory();
    }
    Report(state, pixels);
}
BENCHMARK(BM_StrokeLine)->Arg(0)->Arg(1);

void BM_GradientLine(benchmark::State& state)
{
    Scene& scene = TheScene();
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        for (int i = 0; i < kSegments; i++)
        {
            // 1000 lines over 600 rows: rows 0 to 399 are drawn twice per iteration and the rest
            // once.
            const float y = static_cast<float>(i % kHeight);
            if (kind == 0)
                draw_gradient_hline(scene.target, 0.5f, kWidth - 0.5f, y, 0xFF000000, 0xFFFF8040);
            else
                draw_gradient_hline_with_alpha(scene.target, 0.5f, kWidth - 0.5f, y, 0xFF2060C0, 0,
                                               255, kind == 1 ? 1 : 0);
        }
        benchmark::ClobberMemory();
    }
    Report(state, static_cast<double>(kSegments) * kWidth);
}
// 0: colour ramp; 1: blended alpha ramp; 2: stored alpha ramp.
BENCHMARK(BM_GradientLine)->Arg(0)->Arg(1)->Arg(2);

void BM_GradientRectangle(benchmark::State& state)
{
    Scene& scene = TheScene();
    const PRect frame = scene.target.FrameRectangle();
    // Both ends have the same chroma, so only hue and luminance differ along the ramp.
    ui_hcl_color from, to;
    from.hue = 350;
    from.chroma = 0.12f;
    from.luminance = 0.7f;
    to.hue = 10;
    to.chroma = 0.12f;
    to.luminance = 0.4f;
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // The kind is fixed for a run, so this choice costs one branch per 720,000 pixels.
        switch (kind)
        {
        case 0:
            p_bufferfill_hgradient_rectangle(scene.target, frame, 1, 0xFF2060C0, 0, 255);
            break;
        case 1:
            p_bufferfill_hgradient_rectangle(scene.target, frame, from, to);
            break;
        case 2:
            p_bufferfill_vgradient_rectangle(scene.target, frame, from, to);
            break;
        default:
            p_bufferfill_vgradient_rectangle_alphaonly(scene.target, frame, 255, 0);
            break;
        }
        benchmark::ClobberMemory();
    }
    Report(state, static_cast<double>(kWidth) * kHeight);
}
// 0: alpha ramp across; 1: HCL across; 2: HCL down; 3: alpha only down.
BENCHMARK(BM_GradientRectangle)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

} // namespace
