// Generating a progression of 8 chords from "Pop Major Scale Rules", as the
// song's master-track regeneration does (no texts, consume off, avoiding
// returns): time per call. The chord texts are parsed against the factory
// chord library, loaded once unless another benchmark already did.
#include "BuiltInProgressionRules.h"
#include "ChordDB.h"
#include "ChordProgression.h"
#include "ChordProgressionRule.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace
{

void EnsureChordDatabase()
{
    if (chord_database != nullptr)
        return;
    const std::filesystem::path folder =
        std::filesystem::path(__FILE__).parent_path() / "../../../App/Resources/DB";
    // Kept for the life of the program, like the product's own database.
    chord_database = new ChordDB(folder.lexically_normal().c_str());
}

void BM_CreateProgressionPopMajor8(benchmark::State& state)
{
    EnsureChordDatabase();
    std::unique_ptr<ChordProgressionRule> set(CreateMajorScalePopRules());
    ChordProgression progression;
    int failures = 0;
    for (auto _ : state)
    {
        const int result = set->CreateProgression(&progression, 8, false, false, 1.0f, 0.0f,
                                                  nullptr, nullptr, nullptr, 0);
        failures += result != 0 || progression.CountChords() != 8;
        benchmark::DoNotOptimize(progression.chords.FirstItem());
    }
    state.counters["failures"] = failures;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateProgressionPopMajor8)->Unit(benchmark::kMicrosecond);

} // namespace
