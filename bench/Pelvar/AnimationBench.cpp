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

// The bookkeeping of a layer step: opacity, eased frame, repaint area.
bool Step(void* cookie, unsigned long long elapsed)
{
    auto* a = static_cast<UIWindowBase::layer_animation*>(cookie);
    const double t = a->duration != 0 ? double(elapsed) / double(a->duration) : 1.0;
    a->layer->opacity = float(a->opacityFrom + (a->opacityTo - a->opacityFrom) * t);
    const double e = 1.0 - (1.0 - t) * (1.0 - t);
    auto edge = [e](float from, float to) { return float(std::floor(from + 0.5 + (to - from) * e)); };
    const PRect old = a->layer->root->Frame();
    const PRect frame(edge(a->frameFrom.left, a->frameTo.left), edge(a->frameFrom.top, a->frameTo.top),
                      edge(a->frameFrom.right, a->frameTo.right),
                      edge(a->frameFrom.bottom, a->frameTo.bottom));
    a->layer->root->MoveTo(PPoint(frame.left, frame.top), false);
    a->layer->root->ResizeTo(frame.Width(), frame.Height(), false);
    a->window->Invalidate(old | frame, 0, nullptr);
    a->stepCount++;
    return true;
}

void BM_TickWith50LayerAnimations(benchmark::State& state)
{
    auto* backend = new UIHeadlessBackend;
    backend->UseVirtualClock(1000000);
    auto window = std::make_unique<UIWindowVisage>(PRect(0, 0, 1200, 600), "bench", "bench", 1, 0,
                                                   nullptr, nullptr, backend);
    window->SetManualAnimationTicks(true);
    std::vector<std::unique_ptr<layer_info>> layers;
    for (int i = 0; i < 50; i++)
    {
        auto layer = std::make_unique<layer_info>();
        layer->root = new UIElement(PRect(i * 10, i * 5, i * 10 + 100, i * 5 + 80), "l", 0, 0,
                                    10000, 0, 10000, 1, 0);
        auto* a = new UIWindowBase::layer_animation;
        a->layer = layer.get();
        a->window = window.get();
        a->duration = 1000000000ull;
        a->animateOpacity = true;
        a->opacityTo = 1.0f;
        a->animateFrame = true;
        a->frameFrom = layer->root->Frame();
        a->frameTo = a->frameFrom + PPoint(300, 200);
        window->AddAnimation(&Step, 1000000000ull, a);
        layers.push_back(std::move(layer));
    }
    for (auto _ : state)
    {
        backend->AdvanceClock(20000);
        window->TickAnimations();
    }
    for (auto& layer : layers)
        window->RemoveAnimationForLayer(layer.get());
    for (auto& layer : layers)
        delete layer->root;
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
