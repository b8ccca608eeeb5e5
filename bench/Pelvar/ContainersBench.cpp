// The auto group's rebuild: 200 children re-distributed over new rows each
// time the width changes between two values, and the cheap pass that finds
// the rows unchanged.
#include "UIElement.h"
#include "UILayoutContainers.h"

#include <benchmark/benchmark.h>

namespace
{

UIAutoGroup* MakeAutoGroup(UIElement* root)
{
    auto* group = new UIAutoGroup(600);
    group->SetMinimumViewDistance(4);
    root->AddElement(group);
    for (int i = 0; i < 200; i++)
        group->AddElement(new UIElement(UI_FLAGS_NONE, 40 + (i % 5) * 10, 64000, 20, 40, 1, 0));
    root->CalculateLayout(600, 800);
    return group;
}

// Every iteration changes the row counts, so every iteration rebuilds.
void BM_AutoGroupRebuild200(benchmark::State& state)
{
    UIElement root(VERTICAL, "root", 1, 0);
    UIAutoGroup* group = MakeAutoGroup(&root);
    bool wide = false;
    for (auto _ : state)
    {
        wide = !wide;
        benchmark::DoNotOptimize(group->CalculateLayoutTopToBottom(wide ? 900.0f : 500.0f, 800.0f));
    }
}
BENCHMARK(BM_AutoGroupRebuild200);

// The same width again: the rows are only laid out.
void BM_AutoGroupSameRows200(benchmark::State& state)
{
    UIElement root(VERTICAL, "root", 1, 0);
    UIAutoGroup* group = MakeAutoGroup(&root);
    for (auto _ : state)
        benchmark::DoNotOptimize(group->CalculateLayoutTopToBottom(600.0f, 800.0f));
}
BENCHMARK(BM_AutoGroupSameRows200);

} // namespace
