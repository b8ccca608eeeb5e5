// The animation thread: one tick with 50 running layer animations (each
// interpolating its layer's opacity and frame and invalidating the area it
// covered), reported per tick; and the jitter of the real 20 ms grid on an
// idle machine ("jitter_us_mean", "jitter_us_max": how far each interval
// between ticks is from 20 ms).
#include "PSystemTime.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

void BM_TickWith50LayerAnimations(benchmark::State& state)
{
    auto* backend = new UIHeadlessBackend;
    backend->UseVirtualClock(1000000);
    auto window = std::make_unique<UIWindowVisage>(PRect(0, 0, 1200, 600), "bench", "bench", 1, 0,
                                                   nullptr, nullptr, backend);
    window->SetManualAnimationTicks(true);
    window->SetRootElement(new UIElement(PRect(0, 0, 1200, 600), "root", 0, 0, 10000, 0, 10000, 1, 0),
                           false, true, false);
    // Layers that fade in while gliding 300 x 200 points, eased, over a
    // duration the benchmark never reaches.
    for (int i = 0; i < 50; i++)
    {
        auto* root = new UIElement(PRect(0, 0, 100, 80), "l", 0, 0, 10000, 0, 10000, 1, 0);
        const PPoint at(float(i * 10), float(i * 5));
        const layer_id id = window->AddLayer(root, at, 0.0f, 0, UIWindowBase::HINT_NO_CLAMP_BOTTOM |
                                                 UIWindowBase::HINT_NO_CLAMP_RIGHT,
                                             false, 0, 0);
        const PRect from = PRect(0, 0, 100, 80) + at;
        window->AnimateLayer(id, 1000000000ull, true, 0.0f, 1.0f, true, false, from,
                             from + PPoint(300, 200), false, false, true);
    }
    for (auto _ : state)
    {
        backend->AdvanceClock(20000);
        window->TickAnimations();
    }
    window->RemoveAllLayers();
}
BENCHMARK(BM_TickWith50LayerAnimations)->Unit(benchmark::kMicrosecond);

void BM_TickGridJitter(benchmark::State& state)
{
    double mean = 0.0, worst = 0.0;
    for (auto _ : state)
    {
        auto window = std::make_unique<UIWindowVisage>(PRect(0, 0, 100, 100), "jitter", "jitter",
                                                       1, 0, nullptr, nullptr, nullptr);
        std::vector<int64_t> ticks;
        ticks.reserve(64);
        window->AddAnimation(500000, [&ticks](unsigned long long) {
            ticks.push_back(p_system_time());
            return true;
        });
        while (window->CountAnimations() > 0)
            p_snooze(5000);
        window.reset();
        double sum = 0.0;
        int count = 0;
        for (size_t i = 1; i + 1 < ticks.size(); i++)
        {
            const double off = std::fabs(double(ticks[i] - ticks[i - 1]) - 20000.0);
            sum += off;
            worst = std::max(worst, off);
            count++;
        }
        mean = count > 0 ? sum / count : 0.0;
    }
    state.counters["jitter_us_mean"] = mean;
    state.counters["jitter_us_max"] = worst;
}
BENCHMARK(BM_TickGridJitter)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
