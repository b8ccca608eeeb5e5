// Pitch variations on a 1,000-note phrase and, where track-capable, over a
// range of 256 phrases of 16 notes (see PitchQuantizeBenchKit.h). Add
// Interval and Add Chord Notes at twelve voices also on 1,000 and 4,000
// notes, to show that their time grows with the phrase alone.
#include "PitchVariations.h"

#include "PitchQuantizeBenchKit.h"

#include <memory>

namespace
{
using pitch_quantize_bench::Entry;

const Entry kEntries[] = {
    {"Transpose", InitTransposeController, {{0, 2}, {1, -1}, {2, 3}}},
    {"LimitNoteRange/Transpose", InitLimitNoteRangeController, {{0, 48}, {1, 72}, {2, 1}}},
    {"LimitNoteRange/Remove", InitLimitNoteRangeController, {{0, 48}, {1, 72}, {2, 0}}},
    {"AddInterval/Poly12", InitAddIntervalController, {{0, 1}, {1, 12}}},
    {"AddChordNotes/Poly2", InitAddIntervalChordController, {{0, 2}, {1, 2}}},
    {"AddChordNotes/Poly12", InitAddIntervalChordController, {{0, 0}, {1, 12}}},
    {"SpreadOutChordNotes", InitSpreadOutChordNotesController, {{0, 6}}},
};

const bool kRegistered = pitch_quantize_bench::RegisterAll("BM_PitchVariations/", kEntries);

void RunOnNotes(benchmark::State& state, const Entry& entry)
{
    std::unique_ptr<PhraseController> c = variation_bench::Make(entry);
    const int count = static_cast<int>(state.range(0));
    const int length = count * variation_bench::kStep;
    const PhraseNoteList notes = pitch_quantize_bench::MakeNotes(count, length);
    PhraseInstance instance(nullptr);
    instance.SetLength(length);
    controller_parameters bag = pitch_quantize_bench::DefaultBag();
    variation_bench::TimePhraseRuns(state, c.get(), instance, notes, bag, true);
}

void BM_AddIntervalPoly12(benchmark::State& state)
{
    RunOnNotes(state, kEntries[3]);
}
BENCHMARK(BM_AddIntervalPoly12)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_AddChordNotesPoly12(benchmark::State& state)
{
    RunOnNotes(state, kEntries[5]);
}
BENCHMARK(BM_AddChordNotesPoly12)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
} // namespace
