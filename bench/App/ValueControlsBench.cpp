#include <benchmark/benchmark.h>

// ---- value texts ----
// RenderOneValue for each value text code and a plain format, as the sliders
// call it at every repaint of their labels.
#include "ValueTextCodes.h"

namespace
{

const char* const kValueTextFormats[] = {
    "Note: %s", "%8s",  "%8S",  "%16S",   "%32S",   "%+16S",  "%+32S",
    "%4B",      "%0F %%", "%1F %%", "%0R %%", "Vel: %.0f", "%0dB dB", "%.2f"};

void BM_RenderOneValue(benchmark::State& state)
{
    const char* format = kValueTextFormats[state.range(0)];
    char out[kValueTextBufferSize];
    float value = 0.37f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(RenderOneValue(out, format, value));
        benchmark::DoNotOptimize(out);
        value += 1.0f;
        if (value > 120.0f)
            value = -70.0f;
    }
    state.SetLabel(format);
}
BENCHMARK(BM_RenderOneValue)->DenseRange(0, 13);

} // namespace
