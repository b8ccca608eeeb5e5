// "Melody Generator" and "Melody Generator v2" over 64 and 128 bars of
// eighths with one chord a bar (C, G, Am, F) in 4/4. Each run should stay
// within a 16 ms editor frame; "per_note" at 128 bars within 1.5 times the
// 64-bar figure (chord and scale look-ups or the line search going
// quadratic would show here).
#include "MelodyGenerators.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "ScaleDB.h"
#include "controller_parameters.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace
{

// The factory scale library, for the automatic scales of "v2"; __FILE__
// may be relative to the build folder, so the source tree is looked for
// from there too. False when it is nowhere.
bool LoadScales()
{
    static ScaleDB* db = []() -> ScaleDB*
    {
        const std::filesystem::path source = std::filesystem::path(__FILE__).parent_path();
        for (const std::filesystem::path& folder :
             {source / "../../../App/Resources/DB", std::filesystem::path("App/Resources/DB"),
              std::filesystem::path("../App/Resources/DB")})
        {
            if (!std::filesystem::is_directory(folder))
                continue;
            auto* loaded = new ScaleDB(folder.lexically_normal().c_str());
            scale_database = loaded;
            return loaded;
        }
        return nullptr;
    }();
    return db != nullptr;
}

void FillBag(controller_parameters& bag, int bars)
{
    static constexpr short kRoots[4] = {0, 7, 9, 5};
    bag.Clear();
    bag.signature = Signature(4, 4);
    auto* scale = new Scale();
    scale->SetToCMajor();
    bag.AddScale(scale);
    for (int b = 0; b < bars; b++)
    {
        auto* chord = new BasicChord();
        chord->SetTo(kRoots[b % 4], b % 4 == 2);
        chord->RenderNotes(scale);
        chord->position = b * 1024;
        chord->length = 1024;
        bag.AddChord(chord);
    }
}

void Run(benchmark::State& state, void (*init)(PhraseDef*))
{
    if (!LoadScales())
    {
        state.SkipWithError("the factory scale library was not found");
        return;
    }
    const int bars = static_cast<int>(state.range(0));
    PhraseDef def;
    init(&def);
    def.length = bars * 1024;
    PhraseInstance inst(&def);
    PhraseController* c = inst.def.controller;
    for (int i = 0; i < c->CountRows(); i++)
        c->rows.ItemAt(i).rnd = rnd_context{0x1234u + static_cast<uint64_t>(i), 0x5678u};
    PhraseNoteList& rhythm = inst.def.rhythmList;
    rhythm.MakeEmpty(def.length);
    for (int t = 0; t < def.length; t += 128)
        rhythm.AddEvent(PhraseNoteEvent(t, 128, 60, -1));
    controller_parameters bag;
    FillBag(bag, bars);

    long long notes = 0;
    for (auto _ : state)
    {
        c->Apply2(&inst, &bag);
        notes = inst.def.noteList.CountEvents();
        benchmark::DoNotOptimize(inst.def.noteList.events.Items());
    }
    long long pitched = 0;
    for (const PhraseNoteEvent& n : inst.def.noteList.events)
        pitched += n.flags != 0 ? 1 : 0;
    state.counters["notes"] = static_cast<double>(notes);
    // Notes the line reached; fewer than "notes" when the search gave up.
    state.counters["pitched"] = static_cast<double>(pitched);
    state.counters["per_note"] = benchmark::Counter(static_cast<double>(notes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_MelodyGenerator(benchmark::State& state)
{
    Run(state, InitializeMelodyGenerator);
}
BENCHMARK(BM_MelodyGenerator)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_MelodyGeneratorV2(benchmark::State& state)
{
    Run(state, InitializeBetterMelodyGenerator);
}
BENCHMARK(BM_MelodyGeneratorV2)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace
