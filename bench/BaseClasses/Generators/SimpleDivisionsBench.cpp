// "Simple Divisions", "Toggle Divisions" and "Rhythm Mapper" on 256 and 512
// bars at their finest grids. The "per_note" counter (seconds per note
// written) at 512 bars should stay within 1.5 times that at 256 bars: a
// quadratic insert or window search would show there.
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RhythmMapper.h"
#include "SimpleDivisions.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void PerNote(benchmark::State& state, int notes)
{
    state.counters["notes"] = notes;
    state.counters["per_note"] =
        benchmark::Counter(static_cast<double>(notes) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::unique_ptr<PhraseInstance> Instance(void (*init)(PhraseDef*), int length)
{
    PhraseDef def;
    init(&def);
    def.length = length;
    auto inst = std::make_unique<PhraseInstance>(&def);
    inst->def.controller->rhythm_length = length;
    return inst;
}

void BM_SimpleDivisions64th(benchmark::State& state)
{
    auto inst = Instance(InitializeSimpleIntervalsRhythmGenerator, state.range(0) * 1024);
    PhraseController* c = inst->def.controller;
    c->SetValue("division", 18.0f); // 1/64
    for (auto _ : state)
    {
        c->Apply2(inst.get(), nullptr);
        benchmark::DoNotOptimize(inst->def.rhythmList.events.Items());
    }
    PerNote(state, inst->def.rhythmList.CountEvents());
}
BENCHMARK(BM_SimpleDivisions64th)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_ToggleDivisionsAll(benchmark::State& state)
{
    auto inst = Instance(InitializeToggleIntervalsRhythmGenerator, state.range(0) * 1024);
    PhraseController* c = inst->def.controller;
    // Every division: the finest grid and the most windows.
    c->SetValue("toggle", 255.0f);
    for (auto _ : state)
    {
        c->Apply2(inst.get(), nullptr);
        benchmark::DoNotOptimize(inst->def.rhythmList.events.Items());
    }
    PerNote(state, inst->def.rhythmList.CountEvents());
}
BENCHMARK(BM_ToggleDivisionsAll)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

// An original of 16th notes mapped onto a rhythm of 16th notes half its
// length, so the rhythm is tiled once.
void RunMapper(benchmark::State& state, float mapping)
{
    const int length = static_cast<int>(state.range(0)) * 1024;
    auto inst = Instance(InitializeRhythmMapperGenerator, length);
    inst->SetLength(length);
    PhraseNoteList original(length, 64);
    for (PhraseNoteEvent& n : original.events)
        n.noteValue = static_cast<signed char>(n.start / 64 % 7);
    PhraseNoteList rhythm(length / 2, 64);
    PhraseController* c = inst->def.controller;
    c->SetValue("mapping", mapping);
    for (auto _ : state)
    {
        state.PauseTiming();
        inst->SetLength(length);
        inst->mapperSourceNotes = original;
        inst->def.rhythmList = rhythm;
        state.ResumeTiming();
        c->Apply2(inst.get(), nullptr);
        benchmark::DoNotOptimize(inst->def.noteList.events.Items());
    }
    PerNote(state, inst->def.noteList.CountEvents());
}

void BM_RhythmMapperDirect(benchmark::State& state)
{
    RunMapper(state, 0.0f);
}
BENCHMARK(BM_RhythmMapperDirect)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_RhythmMapperShape(benchmark::State& state)
{
    RunMapper(state, 1.0f);
}
BENCHMARK(BM_RhythmMapperShape)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

} // namespace
