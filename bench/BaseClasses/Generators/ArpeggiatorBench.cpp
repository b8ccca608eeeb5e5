// "Arpeggiator" on 64 and 128 bars of sixteenths (1,024 and 2,048 notes) with
// shape Pinky Up-Down over 16 keys, and with fill over seven pitches on
// 1,000 notes. Each run should stay within a 16 ms editor frame; "per_note"
// at 128 bars within 1.5 times the 64-bar figure.
#include "Arpeggiator.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

// The caller owns the returned phrase. Its rhythm list is filled here, outside the timed loop, so
// a run measures only the generator.
std::unique_ptr<PhraseInstance> MakePhrase(int length, int notes, int step)
{
    PhraseDef def;
    InitializeArpeggioGenerator(&def);
    def.length = length;
    auto inst = std::make_unique<PhraseInstance>(&def);
    PhraseController* c = inst->def.controller;
    // Fixed seeds, different for each row, give every run the same starting random state, so
    // timings can be compared.
    for (int i = 0; i < c->CountRows(); i++)
        c->rows.ItemAt(i).rnd = rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678u};
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(length);
    // Notes start "step" ticks apart and stop 8 ticks early: at step 64, note 3 covers ticks 192
    // to 248. A step of 8 or less would leave no length.
    for (int i = 0; i < notes; i++)
        rhythm.AddEvent(PhraseNoteEvent(i * step, step - 8, 60, -2));
    return inst;
}

void Run(benchmark::State& state, PhraseInstance* inst)
{
    long long notes = 0;
    for (auto _ : state)
    {
        inst->def.controller->Apply2(inst, nullptr);
        notes = inst->def.noteList.CountEvents();
        benchmark::DoNotOptimize(inst->def.noteList.events.Items());
    }
    state.counters["notes"] = static_cast<double>(notes);
    // The rate is notes times iterations over time, and inverting it gives seconds per note: 2,048
    // notes in 2.048 ms read as 1 microsecond.
    state.counters["per_note"] = benchmark::Counter(static_cast<double>(notes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_Arpeggiator(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    // 64 bars make 65,536 ticks, exactly filled by 1,024 notes 64 ticks apart.
    auto inst = MakePhrase(bars * 1024, bars * 16, 64);
    inst->def.controller->SetValue(1, 10.0f);
    inst->def.controller->SetValue(2, 16.0f);
    Run(state, inst.get());
}
BENCHMARK(BM_Arpeggiator)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_ArpeggiatorFill(benchmark::State& state)
{
    // 1,000 notes 96 ticks apart fill the 96,000 ticks, 93.75 bars of 1,024.
    auto inst = MakePhrase(1000 * 96, 1000, 96);
    inst->def.controller->SetValue(1, 3.0f);
    inst->def.controller->SetValue(2, 7.0f);
    inst->def.controller->SetValue(4, 1.0f);
    Run(state, inst.get());
}
BENCHMARK(BM_ArpeggiatorFill)->Unit(benchmark::kMillisecond);

} // namespace
