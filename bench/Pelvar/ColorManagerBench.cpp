// Colour resolution, which runs for every colour of every drawn element: a
// plain ARGB value, a token holding a colour, and a three-step reference
// chain (0x810000 -> 0x800000 -> 0xF00000, each step with its variation).
// Look-ups must stay in tens of nanoseconds.
#include "UIColorManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{

void Resolve(benchmark::State& state, uint32_t color)
{
    UIColorManager manager(nullptr, "Dark V5");
    uint32_t value = color;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(manager.GetRGBColor(value));
    }
}

void BM_GetRGBColorPlain(benchmark::State& state)
{
    Resolve(state, 0xFF336699);
}
BENCHMARK(BM_GetRGBColorPlain);

void BM_GetRGBColorToken(benchmark::State& state)
{
    Resolve(state, 0xF00000);
}
BENCHMARK(BM_GetRGBColorToken);

void BM_GetRGBColorThreeStepChain(benchmark::State& state)
{
    Resolve(state, 0x810000);
}
BENCHMARK(BM_GetRGBColorThreeStepChain);

} // namespace
