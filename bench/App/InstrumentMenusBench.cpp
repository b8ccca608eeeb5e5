// The instrument menus' statistics with 500 items per kind: a choice (which
// decays every item of its kind), and the record written and read back
// against a memcpy of the same bytes. The level meter's strip painter
// against a plain fill of the same 400 x 20 area (target: under 3 x).
#include "MenuUsage.h"
#include "PBuffer.h"
#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "UIAudioPeakView.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

void Fill(MenuUsage& usage, int perKind)
{
    for (int kind : {0, 1, 2, 4})
        for (int i = 0; i < perKind; ++i)
            usage.ItemSelected(("Item " + std::to_string(i)).c_str(), kind);
}

void BM_MenuUsageChoice(benchmark::State& state)
{
    MenuUsage usage;
    Fill(usage, 500);
    int i = 0;
    for (auto _ : state)
        usage.ItemSelected(i++ % 2 ? "Item 7" : "Item 8", 2);
}
BENCHMARK(BM_MenuUsageChoice);

// Flatten and Unflatten of 2,000 items (500 per kind).
void BM_MenuUsageFlattenUnflatten(benchmark::State& state)
{
    MenuUsage usage;
    Fill(usage, 500);
    for (auto _ : state)
    {
        PBuffer buffer;
        usage.Flatten(buffer);
        PBuffer input(buffer.Data(), buffer.WrittenSize());
        MenuUsage read;
        benchmark::DoNotOptimize(read.Unflatten(input));
    }
}
BENCHMARK(BM_MenuUsageFlattenUnflatten);

void BM_MenuUsageMemcpyReference(benchmark::State& state)
{
    MenuUsage usage;
    Fill(usage, 500);
    PBuffer buffer;
    usage.Flatten(buffer);
    std::vector<unsigned char> copy(size_t(buffer.WrittenSize()));
    for (auto _ : state)
    {
        std::memcpy(copy.data(), buffer.Data(), copy.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MenuUsageMemcpyReference);

void BM_LevelStrip400x20(benchmark::State& state)
{
    PBufferWindow bitmap(PRect(0, 0, 400, 20), 4);
    for (auto _ : state)
        UIAudioLevelDisplay_Render(&bitmap, PRect(0, 0, 400, 20), true, -60, 6, 1.5f, 0.7f);
}
BENCHMARK(BM_LevelStrip400x20);

void BM_PlainFill400x20(benchmark::State& state)
{
    PBufferWindow bitmap(PRect(0, 0, 400, 20), 4);
    for (auto _ : state)
        p_bufferfill_rectangle(&bitmap, PRect(0, 0, 400, 20), 0, 0xFF000000u);
}
BENCHMARK(BM_PlainFill400x20);

} // namespace
