// The box layout on large trees: 5,000 elements laid out from scratch, the
// same tree laid out again at another size without invalidation (detached,
// where the size pass still runs, and in a window with nothing pending,
// where it is skipped), and the restart-heavy case of 500 children that are
// all pinned at their limits, where every pinned child restarts the pass.
#include "UIElement.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

namespace
{

// A leaf that measures a fixed preferred size, as widgets do.
class Leaf : public UIElement
{
public:
    Leaf(float w, float h, float maxH)
        : UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 64000, 1, maxH, 0, 0), m_w(w), m_h(h)
    {
    }
    void CalculatePreferredSize() override
    {
        SetPreferredSize(m_w, m_h);
        ApplyLayoutPostProcessing();
    }

private:
    float m_w, m_h;
};

// 100 rows of 49 leaves under a vertical root: 5,000 elements with the root
// and the rows.
UIElement* MakeGrid()
{
    UIElement* root = new UIElement(VERTICAL, "root", 0, 0);
    root->SetMinimumViewDistance(2);
    for (int r = 0; r < 100; r++)
    {
        UIElement* row = new UIElement(HORIZONTAL, nullptr, 0, 0);
        row->SetInsideMargins(2, 1, 2, 1);
        for (int c = 0; c < 49; c++)
            row->AddElement(new Leaf(static_cast<float>(20 + (c * 7) % 30),
                                     static_cast<float>(10 + (r + c) % 9), 64000));
        root->AddElement(row);
    }
    return root;
}

void BM_LayoutFromScratch5000(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        UIElement* root = MakeGrid();
        state.ResumeTiming();
        root->CalculateLayout(0, 0);
        benchmark::DoNotOptimize(root->Frame());
        state.PauseTiming();
        delete root;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LayoutFromScratch5000)->Unit(benchmark::kMicrosecond);

void BM_RelayoutWithoutInvalidation5000(benchmark::State& state)
{
    UIElement* root = MakeGrid();
    root->CalculateLayout(0, 0);
    float width = root->Frame().Width();
    for (auto _ : state)
    {
        width = width == 3000 ? 3100 : 3000;
        root->CalculateLayout(width, 2500);
        benchmark::DoNotOptimize(root->Frame());
    }
    delete root;
}
BENCHMARK(BM_RelayoutWithoutInvalidation5000)->Unit(benchmark::kMicrosecond);

void BM_RelayoutInWindowNothingPending5000(benchmark::State& state)
{
    int host = 0;
    UIWindowVisage* window =
        UIWindowVisage::MakeWindow(&host, 3000, 2500, "bench", "bench", 0, 0, nullptr);
    UIElement* root = MakeGrid();
    window->SetRootElement(root, false, true, false);
    window->DrawStep();
    window->LockViewHierarchy();
    float width = 3000;
    for (auto _ : state)
    {
        width = width == 3000 ? 3100 : 3000;
        root->CalculateLayout(width, 2500);
        benchmark::DoNotOptimize(root->Frame());
    }
    window->UnlockViewHierarchy();
    delete window;
}
BENCHMARK(BM_RelayoutInWindowNothingPending5000)->Unit(benchmark::kMicrosecond);

// Every child's proportional share is larger than its maximum height, so
// each one is pinned in turn and the pass restarts after it.
void BM_RestartHeavy500Pinned(benchmark::State& state)
{
    UIElement* root = new UIElement(VERTICAL, "root", 0, 0);
    root->SetMinimumViewDistance(0);
    for (int i = 0; i < 500; i++)
        root->AddElement(new Leaf(10, 10, static_cast<float>(5 + i % 4)));
    root->CalculateLayout(0, 0);
    for (auto _ : state)
    {
        root->CalculateLayoutTopToBottom(100, 20000);
        benchmark::DoNotOptimize(root->ChildAt(499)->Frame());
    }
    delete root;
}
BENCHMARK(BM_RestartHeavy500Pinned)->Unit(benchmark::kMicrosecond);

} // namespace
