// The windowed phrase fingering: the worst first window (eight notes of six
// positions each, every jump allowed) and single lines of 100 and 1,000 notes.
#include "GuitarDecisionTree.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <vector>

namespace
{

// Each pitch becomes a press node followed at once by its release, so n pitches give 2n nodes.
// Note i is pressed at i * 100 and released at i * 100 + 100: the release of note 0 and the press
// of note 1 both stand at 100, with the release first in the list, so no two notes overlap.
TArray<guitar_decision_tree_node> Line(const std::vector<int>& pitches)
{
    TArray<guitar_decision_tree_node> nodes;
    for (size_t i = 0; i < pitches.size(); i++)
    {
        guitar_decision_tree_node* on = nodes.AddItemDirect();
        on->pitch = static_cast<int16_t>(pitches[i]);
        on->cached_position = static_cast<int32_t>(i * 100);
        guitar_decision_tree_node* off = nodes.AddItemDirect();
        off->pitch = static_cast<int16_t>(pitches[i]);
        off->is_release = 1;
        off->cached_position = static_cast<int32_t>(i * 100 + 100);
    }
    return nodes;
}

// Runs ahead of the timed loop, so building the fingering data from a default-constructed setup
// stays out of the figures.
void Standard()
{
    guitar_setup setup;
    InitGuitarFingeringData(setup);
}

// Linux gives ru_maxrss in kilobytes, hence the division. It is the high-water mark of the whole
// process, so memory used by a benchmark that ran earlier counts too.
double PeakMemoryMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// E4 eight times: six positions each, 6^8 paths in the first window.
void BM_PhraseFingering_FirstWindowEightNotes(benchmark::State& state)
{
    Standard();
    const TArray<guitar_decision_tree_node> line = Line(std::vector<int>(8, 64));
    // The counter is global and carries over from earlier runs, so only its growth across the loop
    // is reported.
    const int64_t before = guitar_phrase_paths_scored;
    for (auto _ : state)
    {
        // Every pass gets its own copy, so nothing the call writes into the nodes reaches the next
        // pass. The copying is timed as well.
        TArray<guitar_decision_tree_node> nodes = line;
        benchmark::DoNotOptimize(ProcessPhraseNotesV3(nodes));
    }
    const double paths = static_cast<double>(guitar_phrase_paths_scored - before);
    state.counters["paths_per_second"] = benchmark::Counter(paths, benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = PeakMemoryMB();
}
BENCHMARK(BM_PhraseFingering_FirstWindowEightNotes)->Unit(benchmark::kMillisecond);

// A melody over two octaves; compare the per-note time of 100 and 1,000.
void BM_PhraseFingering_SingleLine(benchmark::State& state)
{
    Standard();
    std::vector<int> pitches;
    const int steps[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 12, 11, 9, 7, 5, 4, 2};
    // The 16-step figure repeats, raised by 5 semitones on every second pass: i = 20 gives 52 + 7
    // + 5 = 64. Pitches stay within 52 to 71 for a line of any length.
    for (int64_t i = 0; i < state.range(0); i++)
        pitches.push_back(52 + steps[i % 16] + static_cast<int>((i / 16) % 2) * 5);
    const TArray<guitar_decision_tree_node> line = Line(pitches);
    const int64_t before = guitar_phrase_paths_scored;
    for (auto _ : state)
    {
        TArray<guitar_decision_tree_node> nodes = line;
        benchmark::DoNotOptimize(ProcessPhraseNotesV3(nodes));
    }
    const double paths = static_cast<double>(guitar_phrase_paths_scored - before);
    state.counters["paths_per_second"] = benchmark::Counter(paths, benchmark::Counter::kIsRate);
    // The rate is notes times iterations over the elapsed time; inverted, it reads as seconds per
    // note.
    state.counters["per_note"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_PhraseFingering_SingleLine)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
