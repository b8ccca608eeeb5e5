// Draws per second of the seeded random generator. Generators draw many
// values per note, so each form should stay a handful of operations.
#include <benchmark/benchmark.h>

#include "TArray.h"
#include "rnd_context.h"

namespace
{

void BM_RandomUInt64(benchmark::State& state)
{
    // Seeded once, outside the timed loop, so setup is not measured and the iterations all draw
    // from one context. The fixed seed gives each run the same starting state.
    rnd_context ctx = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    for (auto _ : state)
        benchmark::DoNotOptimize(ctx.GetUInt64());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomUInt64);

void BM_RandomFloat(benchmark::State& state)
{
    rnd_context ctx = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    for (auto _ : state)
        benchmark::DoNotOptimize(rndflt_local(&ctx));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomFloat);

void BM_RandomIntBetween(benchmark::State& state)
{
    rnd_context ctx = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    for (auto _ : state)
        benchmark::DoNotOptimize(GetRandomValueBetween(0, 127, &ctx));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomIntBetween);

void BM_RandomMutate(benchmark::State& state)
{
    rnd_context ctx = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    float v = 0.5f;
    for (auto _ : state)
    {
        // The result goes back in as the next input, so each call has to wait for the one before
        // it and the time measured is that of a dependent chain.
        v = MutateValueBetween(v, 0.1f, 0.0f, 1.0f, &ctx);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomMutate);

// Null context: the global generator, as callers without a context of their
// own draw.
void BM_RandomGlobalFloat(benchmark::State& state)
{
    // No seed is set here, so the values depend on what was drawn from the shared state before.
    for (auto _ : state)
        benchmark::DoNotOptimize(rndflt_local(nullptr));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomGlobalFloat);

void BM_PermuteInts(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    TArray<int> array;
    for (int i = 0; i < n; i++)
        array += i;
    rnd_context ctx = {42, 43};
    for (auto _ : state)
    {
        // The array is not refilled between iterations: each shuffle starts from the order the
        // last one left.
        array.Permute(&ctx);
        benchmark::DoNotOptimize(array.Items());
    }
    // Counts elements, not shuffles: with n = 1024 one iteration adds 1024 items, so the rates of
    // both sizes compare per element.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PermuteInts)->Arg(16)->Arg(1024);

} // namespace
