// Markov generation scores every learnt position at each step and keeps only
// the best ten, so the cost of a generated note must grow linearly with the
// learnt notes (5,000 learnt within 12 times 500). The editor generates 64
// notes from a model of a few hundred notes within one 16 ms frame.
// "per_note_us" is the time per generated note, "per_candidate_ns" the time
// per evaluated learnt position.
#include "MarkovState.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{

// A learnt-looking melody of n notes in C major: steps wandering within two
// octaves, eighths, quarters and dotted quarters, a chord every 16 notes.
MarkovState Learnt(int n)
{
    MarkovState m;
    for (int16_t d : {0, 2, 4, 5, 7, 9, 11})
        m.scale.AddItem(d);
    m.base_note = 48;
    rnd_context r{0x1234, 0x5678};
    static const int32_t kDistances[] = {128, 128, 256, 384};
    int step = 7;
    int32_t start = 0;
    for (int i = 0; i < n; i++)
    {
        step += r.GetRandomValueBetween(-3, 4);
        step = step < 0 ? 1 : (step > 14 ? 13 : step);
        MarkovState::MarkovNote note;
        note.note = static_cast<int16_t>(step);
        note.velocity = static_cast<int8_t>(r.GetRandomValueBetween(60, 110));
        note.distance = kDistances[r.GetRandomValueBetween(0, 4) & 3];
        note.length = note.distance - 8;
        note.start = start;
        start += note.distance;
        if (i % 16 == 0)
        {
            note.sub_notes = new TArray<MarkovState::MarkovNote>();
            MarkovState::MarkovNote sub;
            sub.note = -4;
            sub.length = note.length;
            note.sub_notes->AddItem(sub);
            note.group_length = note.length;
        }
        m.notes.AddItem(note);
    }
    m.rnd = rnd_context{0x9E3779B97F4A7C15u, 0xBF58476D1CE4E5B9u};
    return m;
}

void BM_MarkovGenerate64Notes(benchmark::State& state)
{
    const int learnt = static_cast<int>(state.range(0));
    MarkovState model = Learnt(learnt);
    constexpr int kNotes = 64;
    TArray<MarkovState::MarkovNote> out;
    TArray<MarkovState::MarkovNote> next;
    for (auto _ : state)
    {
        model.BeginWithRandomNote(out);
        model.Reset();
        for (int i = 0; i < kNotes && model.FindNextNote(out, next); i++)
            out.AddItem(next.ItemAt(0));
        benchmark::DoNotOptimize(out.Items());
    }
    state.counters["per_note_us"] = benchmark::Counter(
        kNotes * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["per_candidate_ns"] = benchmark::Counter(
        static_cast<double>(kNotes) * (learnt - 1) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MarkovGenerate64Notes)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
