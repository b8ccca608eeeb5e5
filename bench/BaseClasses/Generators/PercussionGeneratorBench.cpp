// "Percussion Generator" with four rows over 64 and 128 bars: a one-bar
// rhythm of sixteenths repeated (1,024 and 2,048 hits per row), one row
// stretched, one offset. Each run should stay within a 16 ms editor frame;
// "per_note" at 128 bars within 1.5 times the 64-bar figure.
#include "PercussionGenerator.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "SmallGenerators.h"
#include "TList.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void BM_PercussionGenerator(benchmark::State& state)
{
    const int bars = static_cast<int>(state.range(0));
    PhraseDef def;
    InitializePercussionGenerator(&def);
    def.length = bars * 1024;
    auto inst = std::make_unique<PhraseInstance>(&def);
    PhraseController* c = inst->def.controller;
    c->percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
    PhraseNoteList bar(1024);
    for (int i = 0; i < 16; i++)
        bar.AddEvent(PhraseNoteEvent(i * 64, 60, 60, -2));
    const int16_t codes[] = {36, 42, -1, -10};
    for (int r = 0; r < 4; r++)
    {
        auto* row = new PercussionTrackInfo();
        row->note = codes[r];
        InitializeManualRhythmGenerator(row->controller.get(), &bar);
        row->controller->rhythm_length = r == 2 ? bars * 512 : 1024;
        row->controller->scale_to_fit = r == 2;
        row->offset = r == 3 ? 32 : 0;
        c->percussion->AddItem(row);
    }
    long long notes = 0;
    for (auto _ : state)
    {
        c->Apply2(inst.get(), nullptr);
        notes = inst->def.noteList.CountEvents();
        benchmark::DoNotOptimize(inst->def.noteList.events.Items());
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["per_note"] = benchmark::Counter(static_cast<double>(notes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_PercussionGenerator)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace
