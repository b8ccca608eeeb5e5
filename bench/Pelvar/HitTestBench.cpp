// Hit testing per mouse move: FindElement on a 5,000-element tree under 10
// layers, for a grid (the usual case: one path down the tree) and for 5,000
// overlapping elements that all contain the point (the worst case: every
// element is visited). Goal: far below a 16 ms frame; reported as
// "us_per_move".
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{

constexpr float kWidth = 1200;
constexpr float kHeight = 600;
constexpr int kRows = 50;
constexpr int kColumns = 100;
constexpr int kLayers = 10;

struct BenchWindow
{
    BenchWindow()
    {
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, kWidth, kHeight), "bench", "Bench", 1, 0, nullptr,
                                    nullptr, backend);
        root = new UIElement(PRect(0, 0, kWidth, kHeight), "root", 0, 0, 64000, 0, 64000, 1, 0);
    }
    ~BenchWindow() { delete window; }

    void Attach()
    {
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        backend->Pump();
        // Ten small panels along the top edge, each with a few controls.
        for (int i = 0; i < kLayers; i++)
        {
            const float left = 10.0f + float(i) * 110.0f;
            auto* panel = new UIElement(PRect(left, 10, left + 100, 60), "panel", 0, 0, 64000, 0,
                                        64000, 1, 0);
            for (int j = 0; j < 4; j++)
                panel->AddElement(new UIElement(
                    PRect(left + float(j) * 25, 10, left + float(j) * 25 + 20, 30), "control",
                    UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS, 0, 64000, 0,
                    64000, 1, 0));
            auto* layer = new layer_info;
            layer->root = panel;
            window->AddLayerRecord(layer);
        }
    }

    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    UIElement* root;
};

void Run(benchmark::State& state, BenchWindow& bench)
{
    int i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        // Walk the pointer over the window, under and beside the panels.
        const PPoint point(float((i * 37) % int(kWidth)), float((i * 23) % int(kHeight)));
        benchmark::DoNotOptimize(bench.window->FindElement(point, true, false));
        i++;
    }
    const std::chrono::duration<double, std::micro> elapsed =
        std::chrono::steady_clock::now() - start;
    state.counters["us_per_move"] = elapsed.count() / double(state.iterations());
}

void BM_FindElementGrid(benchmark::State& state)
{
    BenchWindow bench;
    const float cellW = kWidth / kColumns, cellH = kHeight / kRows;
    for (int r = 0; r < kRows; r++)
    {
        auto* row = new UIElement(PRect(0, float(r) * cellH, kWidth, float(r + 1) * cellH), "row",
                                  0, 0, 64000, 0, 64000, 1, 0);
        for (int c = 0; c < kColumns; c++)
            row->AddElement(new UIElement(PRect(float(c) * cellW, float(r) * cellH,
                                                float(c + 1) * cellW, float(r + 1) * cellH),
                                          "cell", UI_REQUIRES_MOUSE_MOVED_EVENTS, 0, 64000, 0,
                                          64000, 1, 0));
        bench.root->AddElement(row);
    }
    bench.Attach();
    Run(state, bench);
}
BENCHMARK(BM_FindElementGrid);

void BM_FindElementAllOverlapping(benchmark::State& state)
{
    BenchWindow bench;
    // Nothing wants the move, and every element lets the search go on past
    // it: each search visits all of them.
    for (int r = 0; r < kRows; r++)
    {
        auto* group =
            new UIElement(PRect(0, 0, kWidth, kHeight), "group",
                          UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING, 0, 64000, 0, 64000, 1, 0);
        for (int c = 0; c < kColumns; c++)
            group->AddElement(new UIElement(PRect(0, 0, kWidth, kHeight), "cell",
                                            UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING, 0, 64000, 0,
                                            64000, 1, 0));
        bench.root->AddElement(group);
    }
    bench.Attach();
    Run(state, bench);
}
BENCHMARK(BM_FindElementAllOverlapping);

} // namespace
