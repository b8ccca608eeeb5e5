// Tempo map lookups over a map of 1,000 stretches, in order (the player's
// pattern: consecutive positions) and at random, each against a baseline
// that answers the same question with std::upper_bound over plain arrays of
// the same starts. Every lookup benchmark reports "allocs", the heap
// allocations per lookup (counted by ChordBench.cpp's replacement of the
// allocation functions), which must be 0: the audio thread converts every
// event's position.
#include "SongFragment.h"
#include "TempoMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

// Defined in ChordBench.cpp, so both files must be linked into the same program.
extern std::atomic<long long> chord_bench_allocations;

namespace
{
constexpr int kEntries = 1000;
constexpr int kStretchTicks = 1024;
// Lookups per iteration; the positions are computed before the loop so that generating them is not
// timed.
constexpr int kLookups = 4096;

// One part with 1,000 lines of alternating tempos, one chord fragment each.
struct BenchMap
{
    // Builds the tree, generates the map from it, then copies the starts out of the map's own
    // entries. Positions and lengths are set by hand, so they must be complete before Generate
    // runs.
    BenchMap()
    {
        root.tempo = 120.0f;
        SongFragment* part = new SongFragment();
        root.AddChild(part);
        for (int i = 0; i < kEntries; ++i)
        {
            SongFragment* line = new SongFragment();
            line->tempo = 60.0f + static_cast<float>(i % 97);
            line->position = i * kStretchTicks;
            line->length = kStretchTicks;
            part->AddChild(line);
            SongFragment* chord = new SongFragment();
            chord->position = line->position;
            chord->length = kStretchTicks;
            line->AddChild(chord);
        }
        part->length = kEntries * kStretchTicks;
        root.length = part->length;
        map.Generate(&root, 48000);
        // Index i in both arrays is entry i of the map; the baselines rely on this to turn a
        // search result into an entry.
        for (int i = 0; i < map.CountEntries(); ++i)
        {
            const tempomapentry* entry = map.EntryAt(i);
            starts.push_back(entry->start);
            sampleStarts.push_back(entry->sampleStart);
        }
        // Needs at least one entry. Both ends are exclusive: the last valid position is one less.
        const tempomapentry* last = map.EntryAt(map.CountEntries() - 1);
        endTick = last->start + last->length;
        endSample = last->sampleStart + last->sampleLength;
    }

    SongFragment root;
    TempoMap map;
    std::vector<int32_t> starts;
    std::vector<int64_t> sampleStarts;
    int32_t endTick = 0;
    int64_t endSample = 0;
};

// Built on the first call and shared by every benchmark here. The benchmarks first reach it while
// preparing their positions, before they read the allocation count, so building it is not counted.
BenchMap& Map()
{
    static BenchMap map;
    return map;
}

// In order, the positions are spread evenly over the map: an end of 1,024,000 gives steps of 250
// ticks. The product is taken in 64 bits because 1,024,000 x 4095 would overflow 32.
std::vector<int32_t> Ticks(bool random)
{
    std::vector<int32_t> ticks(kLookups);
    // The fixed seed gives the same positions in each run, so the map and its baseline answer
    // identical queries.
    std::mt19937 generator(14);
    // The distribution includes its upper bound, hence the minus one.
    std::uniform_int_distribution<int32_t> pick(0, Map().endTick - 1);
    for (int i = 0; i < kLookups; ++i)
        ticks[i] =
            random ? pick(generator) : static_cast<int32_t>(int64_t{Map().endTick} * i / kLookups);
    return ticks;
}

std::vector<int64_t> Samples(bool random)
{
    std::vector<int64_t> samples(kLookups);
    std::mt19937_64 generator(14);
    std::uniform_int_distribution<int64_t> pick(0, Map().endSample - 1);
    for (int i = 0; i < kLookups; ++i)
        samples[i] = random ? pick(generator) : Map().endSample * i / kLookups;
    return samples;
}

void ReportAllocations(benchmark::State& state, long long before)
{
    // Taken before the counter is stored, since storing it may allocate.
    const long long count = chord_bench_allocations.load() - before;
    // Divided by the lookups here and by the iterations through kAvgIterations: 8192 allocations
    // over 2 iterations report as 1 per lookup.
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(count) / kLookups,
                                                  benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_TempoMapSampleAt(benchmark::State& state)
{
    const std::vector<int32_t> ticks = Ticks(state.range(0) != 0);
    TempoMap& map = Map().map;
    // Read after the positions and the map exist, so only allocations from here on count.
    const long long before = chord_bench_allocations.load();
    for (auto _ : state)
    {
        for (int32_t tick : ticks)
            benchmark::DoNotOptimize(map.SampleAt(tick));
    }
    ReportAllocations(state, before);
}
// Argument 0 runs the positions in order, 1 at random.
BENCHMARK(BM_TempoMapSampleAt)->ArgName("random")->Arg(0)->Arg(1);

void BM_TempoMapBeatAt(benchmark::State& state)
{
    const std::vector<int64_t> samples = Samples(state.range(0) != 0);
    TempoMap& map = Map().map;
    const long long before = chord_bench_allocations.load();
    for (auto _ : state)
    {
        for (int64_t sample : samples)
            benchmark::DoNotOptimize(map.BeatAt(sample));
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_TempoMapBeatAt)->ArgName("random")->Arg(0)->Arg(1);

// Baselines: the entry by std::upper_bound over the starts, then the same
// conversion formula.
void BM_UpperBoundSampleAt(benchmark::State& state)
{
    const std::vector<int32_t> ticks = Ticks(state.range(0) != 0);
    const BenchMap& data = Map();
    const long long before = chord_bench_allocations.load();
    for (auto _ : state)
    {
        for (int32_t tick : ticks)
        {
            // Finds the first start greater than the tick, so the entry before it holds the tick.
            // With starts 0, 1024 and 2048, tick 1024 yields index 2 and thus entry 1. A tick
            // before the first start would give index -1.
            const auto it = std::upper_bound(data.starts.begin(), data.starts.end(), tick);
            const tempomapentry* entry =
                data.map.EntryAt(static_cast<int>(it - data.starts.begin()) - 1);
            // Only the distance from the entry's start is converted, at that entry's tempo, and
            // added to the sample where the entry begins.
            benchmark::DoNotOptimize(
                entry->sampleStart +
                TempoMap::SamplesForTicks(tick - entry->start, entry->tempo, entry->sampleRate));
        }
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_UpperBoundSampleAt)->ArgName("random")->Arg(0)->Arg(1);

void BM_UpperBoundBeatAt(benchmark::State& state)
{
    const std::vector<int64_t> samples = Samples(state.range(0) != 0);
    const BenchMap& data = Map();
    const long long before = chord_bench_allocations.load();
    for (auto _ : state)
    {
        for (int64_t sample : samples)
        {
            // The same search over sample positions; a sample exactly on a boundary belongs to the
            // entry that starts there.
            const auto it =
                std::upper_bound(data.sampleStarts.begin(), data.sampleStarts.end(), sample);
            const tempomapentry* entry =
                data.map.EntryAt(static_cast<int>(it - data.sampleStarts.begin()) - 1);
            benchmark::DoNotOptimize(entry->start +
                                     TempoMap::TicksForSamples(sample - entry->sampleStart,
                                                               entry->tempo, entry->sampleRate));
        }
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_UpperBoundBeatAt)->ArgName("random")->Arg(0)->Arg(1);
} // namespace
