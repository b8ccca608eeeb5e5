// Chord detection over many bars: about 67 notes a 4/4 bar (two voices of
// 32nd-note arpeggios over a held, staggered triad) on the progression C F G
// Am, with options 1 and 5. Targets: 300 bars (20,000 notes) within one
// 16 ms frame, and the time per bar at 3,000 bars within 1.5 times that at
// 300 ("us_per_bar").
#include "ChordDB.h"
#include "ChordDetection.h"
#include "Signature.h"
#include "TList.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace
{

void LoadChords()
{
    static ChordDB* db = [] {
        if (chord_database != nullptr)
            return chord_database;
        const std::filesystem::path folder =
            std::filesystem::path(__FILE__).parent_path() / "../../../App/Resources/DB";
        chord_database = new ChordDB(folder.lexically_normal().c_str());
        return chord_database;
    }();
    (void)db;
}

TArray<noteinfo> MakeNotes(int bars)
{
    static const int kChords[4][3] = {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {69, 72, 76}};
    TArray<noteinfo> notes;
    for (int b = 0; b < bars; b++)
    {
        const int* chord = kChords[b % 4];
        const int at = b * 1024;
        for (int k = 0; k < 3; k++)
            notes.AddItem(noteinfo{at + k * 20, at + 1023, chord[k] - 12});
        for (int voice = 0; voice < 2; voice++)
            for (int i = 0; i < 32; i++)
                notes.AddItem(noteinfo{at + i * 32, at + i * 32 + 31,
                                       chord[(i + voice) % 3] + 12 * voice});
    }
    return notes;
}

void BM_DetectChords(benchmark::State& state)
{
    LoadChords();
    const int bars = static_cast<int>(state.range(0));
    const chord_detection_options options = static_cast<uint32_t>(state.range(1));
    TArray<noteinfo> notes = MakeNotes(bars);
    long long totals[12] = {};
    for (const noteinfo& n : notes)
        totals[n.note % 12] += n.end - n.start;
    // Timed here, so that the counter is a plain number of microseconds
    // (a rate counter would be printed in seconds).
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        TObjectList<BasicChord*> result;
        BasicChord::DetectChords(notes, 0, 0, result, Signature(4, 4), options, totals);
        benchmark::DoNotOptimize(result.CountItems());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["notes"] = notes.CountItems();
    const double runs = static_cast<double>(state.iterations());
    state.counters["us_per_bar"] = runs > 0 ? seconds * 1e6 / runs / bars : 0.0;
}
BENCHMARK(BM_DetectChords)
    ->Args({300, 1})
    ->Args({300, 5})
    ->Args({3000, 1})
    ->Args({3000, 5})
    ->Unit(benchmark::kMillisecond);

} // namespace
