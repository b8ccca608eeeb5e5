// Text objects:
// - parsing a styled help text (codes, tab stops, wrapping) from scratch;
// - drawing 200 cached labels into a 1200 x 600 window bitmap, the work of
//   one repaint of a busy panel (goal: under 4 ms per frame, reported as
//   "ms_per_frame").
// Each benchmark reports "allocs", the operator new calls per iteration
// counted through tests/support/AllocationCounting.h; drawing a text whose
// layout is cached must read 0.
#include "AllocationCounting.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PText2.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Counted replacements of the global allocation functions. Weak, so that
// another source of this program may bring its own.
__attribute__((weak)) void* operator new(size_t size)
{
    cantivo_test::CountAllocation();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
__attribute__((weak)) void* operator new[](size_t size)
{
    cantivo_test::CountAllocation();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
__attribute__((weak)) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((weak)) void operator delete[](void* p) noexcept
{
    std::free(p);
}
__attribute__((weak)) void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
__attribute__((weak)) void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 600;
constexpr int kLabels = 200;

const char kHelpText[] =
    "['info'] [b]Phrase generator[/b]\n"
    "Creates a melody from the [i]rhythm[/i] and the [i]harmony[/i] of the track.\n"
    "Density[d1]  How many notes per bar ([c:FF2060A0]0 to 100[/c])\n"
    "Range[t1]  The lowest and highest note, [=10]in semitones[/=]\n"
    "Repeat[t1]  How often a motif returns before it varies\n"
    "[*0.9]Hold [k]Shift[/k] while dragging to change all selected tracks at once. "
    "Hold [k]Option[/k] to keep the rhythm and change only the pitches. The result "
    "can be undone step by step.[/*]";

// Acquires the engine with its built-in faces for the benchmark's life.
class EngineScope
{
public:
    EngineScope()
    {
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    }
    ~EngineScope() { PFontEngine::Release(); }
};

void BM_ParseStyledHelpText(benchmark::State& state)
{
    EngineScope engine;
    PFont* font = PFontEngine::Default()->GetFont("Roboto", 0, 12, 0);
    {
        PText2 text(kHelpText, font);
        text.SetWrapWidth(420);
        long allocations = 0;
        for (auto _ : state)
        {
            text.ClearCachedFontSizes();
            cantivo_test::AllocationScope scope;
            text.ParseText();
            allocations += scope.Count();
            benchmark::DoNotOptimize(text.Height());
        }
        state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations),
                                                      benchmark::Counter::kAvgIterations);
        state.counters["runs"] = text.CountRuns();
    }
    if (font != nullptr)
        font->Release();
}
BENCHMARK(BM_ParseStyledHelpText);

void BM_Draw200Labels(benchmark::State& state)
{
    EngineScope engine;
    PBufferWindow bitmap(PRect(0, 0, kWidth, kHeight), 4);
    PFont* font = PFontEngine::Default()->GetFont("Roboto", 0, 12, 0);
    {
        std::vector<std::unique_ptr<PText2>> labels;
        for (int i = 0; i < kLabels; ++i)
        {
            char text[64];
            if (i % 4 == 3)
                std::snprintf(text, sizeof(text), "[b]Track %d[/b] [c:FF808080]muted[/c]", i);
            else
                std::snprintf(text, sizeof(text), "Label %d: Cm7/G", i);
            labels.push_back(std::make_unique<PText2>(text, font, 0xFF202020u));
        }
        // The first frame lays the labels out and fills the glyph cache.
        for (int i = 0; i < kLabels; ++i)
            labels[i]->Render(&bitmap, PPoint(static_cast<float>((i % 8) * 150),
                                              static_cast<float>((i / 8) * 24)));
        long allocations = 0;
        double milliseconds = 0;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            cantivo_test::AllocationScope scope;
            for (int i = 0; i < kLabels; ++i)
                labels[i]->Render(&bitmap, PPoint(static_cast<float>((i % 8) * 150),
                                                  static_cast<float>((i / 8) * 24)));
            allocations += scope.Count();
            benchmark::ClobberMemory();
            milliseconds +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
        }
        state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations),
                                                      benchmark::Counter::kAvgIterations);
        state.counters["ms_per_frame"] =
            benchmark::Counter(milliseconds, benchmark::Counter::kAvgIterations);
        state.counters["goal_ms"] = 4;
    }
    if (font != nullptr)
        font->Release();
}
BENCHMARK(BM_Draw200Labels)->Unit(benchmark::kMillisecond);

} // namespace
