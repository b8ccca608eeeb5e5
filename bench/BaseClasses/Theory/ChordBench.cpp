// Chords against the factory chord library: text parsing (symbols per
// second), rendering on a scale (nanoseconds per call; the audio thread
// renders per note, so every rendering benchmark reports "allocs", the heap
// allocations per call, which must be 0), and identification of note lists
// with inversions.
//
// This file replaces the global operator new and delete of the
// BaseClassesBench program to count allocations; another benchmark of the
// program that needs the count reads chord_bench_allocations.
#include "BasicChord.h"
#include "ChordDB.h"
#include "Scale.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

std::atomic<long long> chord_bench_allocations{0};

// Kept out of line: inlined into a caller, the pairing of new with free
// would look mismatched to the compiler.

[[gnu::noinline]] void* operator new(size_t size)
{
    chord_bench_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new[](size_t size)
{
    chord_bench_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    chord_bench_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

[[gnu::noinline]] void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    chord_bench_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

[[gnu::noinline]] void operator delete(void* block) noexcept
{
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

[[gnu::noinline]] void operator delete[](void* block) noexcept
{
    std::free(block);
}

[[gnu::noinline]] void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}

namespace
{

// The factory library of the source tree, loaded once as chord_database.
ChordDB* FactoryChords()
{
    static ChordDB* db = [] {
        const std::filesystem::path folder =
            std::filesystem::path(__FILE__).parent_path() / "../../../App/Resources/DB";
        auto* loaded = new ChordDB(folder.lexically_normal().c_str());
        chord_database = loaded;
        return loaded;
    }();
    return db;
}

const char* const kSymbols[] = {
    "C",     "Am7/G",    "V7/IV",  "C6/9",         "bbm",  "Am7[Drop 2]", "F#m7b5", "Bb13",
    "ii7",   "bVII",     "57",     "10/5",         "C3maj7", "Ebmaj9",    "G7#9",   "Dsus4",
    "Cxyz",  "E\u266Dm7", "#iv",    "I/bIII",      "Cadd9", "Abdim7",     "B7b9",   "m7",
};
constexpr int kSymbolCount = sizeof(kSymbols) / sizeof(kSymbols[0]);

void BM_ChordTextParse(benchmark::State& state)
{
    if (FactoryChords()->CountPhysicalRecords() == 0)
    {
        state.SkipWithError("factory chord library not found");
        return;
    }
    BasicChord chord;
    int i = 0;
    // Parsing may allocate (names are copied); the count also shows that the
    // counter sees what the library allocates.
    const long long before = chord_bench_allocations.load();
    for (auto _ : state)
    {
        chord.SetTo(kSymbols[i]);
        benchmark::DoNotOptimize(chord.root);
        if (++i == kSymbolCount)
            i = 0;
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(chord_bench_allocations.load() - before),
                           benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("symbols");
}
BENCHMARK(BM_ChordTextParse);

// Rendering as phrase rendering does it, once per note: a chord already set
// up, rendered again on the track's scale.
void RenderOnScale(benchmark::State& state, BasicChord chord, bool voiced)
{
    Scale scale("Minor", 0, nullptr);
    scale.SetBaseNote(9);
    if (voiced)
        chord.SetUniversalVoicing(PString("2ND INV@1;1;0$1;1;0;0$1;1;0;0;0"));
    chord.RenderNotes(&scale);
    const long long before = chord_bench_allocations.load();
    for (auto _ : state)
    {
        chord.RenderNotes(&scale);
        benchmark::DoNotOptimize(chord.voicedNotes[0]);
    }
    const long long allocations = chord_bench_allocations.load() - before;
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    if (allocations != 0)
        state.SkipWithError("rendering allocated");
}

void BM_RenderPitchClassChord(benchmark::State& state)
{
    BasicChord chord;
    chord.SetTo("Dm7", 0, 3, 7, 10);
    chord.root = 2;
    RenderOnScale(state, chord, false);
}
BENCHMARK(BM_RenderPitchClassChord);

void BM_RenderDegreeChord(benchmark::State& state)
{
    BasicChord chord;
    chord.SetTo("iv", 0, 3, 7);
    chord.degreeForm = 1;
    chord.root = 3;
    RenderOnScale(state, chord, false);
}
BENCHMARK(BM_RenderDegreeChord);

void BM_RenderVoicedChord(benchmark::State& state)
{
    BasicChord chord;
    chord.SetTo("Am7", 0, 3, 7, 10);
    chord.root = 9;
    RenderOnScale(state, chord, true);
}
BENCHMARK(BM_RenderVoicedChord);

void BM_NoteAtAbsolute(benchmark::State& state)
{
    Scale scale("Major", 0, nullptr);
    BasicChord chord;
    chord.SetTo("7", 0, 4, 7, 10);
    int index = -6;
    const long long before = chord_bench_allocations.load();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(chord.NoteAtAbsolute(index, &scale));
        if (++index == 6)
            index = -6;
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(chord_bench_allocations.load() - before),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NoteAtAbsolute);

// Identification of note lists that no record matches exactly, so that the
// inversion pass scores every fitting record of the library.
void BM_IdentifyWithInversions(benchmark::State& state)
{
    if (FactoryChords()->CountPhysicalRecords() == 0)
    {
        state.SkipWithError("factory chord library not found");
        return;
    }
    static const unsigned char kLists[][6] = {
        {64, 67, 72, 0, 0, 0},  {67, 72, 76, 0, 0, 0},    {55, 60, 64, 70, 0, 0},
        {64, 68, 72, 76, 0, 0}, {60, 61, 67, 0, 0, 0},    {65, 69, 72, 74, 79, 0},
    };
    static const int kCounts[] = {3, 3, 4, 4, 3, 5};
    BasicChord chord;
    int i = 0;
    for (auto _ : state)
    {
        FactoryChords()->FindChord(kLists[i], kCounts[i], &chord, true, false);
        benchmark::DoNotOptimize(chord.root);
        if (++i == 6)
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdentifyWithInversions);

} // namespace
