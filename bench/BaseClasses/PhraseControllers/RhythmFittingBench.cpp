// Note-count fits over four bars (4096 ticks), each beside one bare run of
// the same generator: a fit should cost about its trial count times a bare
// run, and the editor wants the deterministic fits within one 16 ms frame
// and Smooth Rhythm's 20,000 trials under 100 ms. "per_trial" is the fit's
// time divided by its trials.
#include "PhraseController.h"

#include "ClaveRhythm.h"
#include "EuclideanRhythm.h"
#include "GenericRhythm.h"
#include "ModernIrregularRhythm.h"
#include "ModernRandomRhythm.h"
#include "ModernRhythm.h"
#include "ModernRhythmPatterns.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "ProbabilisticRhythm.h"
#include "RetroRhythm.h"
#include "RhythmGeneratorList.h"
#include "RhythmLab.h"
#include "SchillingerRhythm.h"
#include "SimpleDivisions.h"
#include "SmoothRhythm.h"
#include "SubdivisionRhythm.h"
#include "controller_parameters.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr int kLength = 4096;

// The rhythm generators in the registry's order, registered once for the
// whole program (the definitions live until it ends, as the registry's do).
void EnsureRegistered()
{
    static const bool done = []
    {
        CreateRhythmGeneratorList();
        for (auto init :
             {InitializeSuperRhythmGenerator, InitializeClaveRhythmGenerator,
              InitializeSchillingerGenerator, InitializeSubdivisionGenerator,
              InitializeDenseRhythmGenerator, InitializeOriginalRhythmGenerator,
              InitializeProbabilisticRhythmGenerator, InitializeEuclideanRhythmGenerator,
              InitializeSmoothRhythmGenerator, InitializeModernRhythmGenerator,
              InitializeModernRandomRhythmGenerator, InitializeModernIrregularRhythmGenerator,
              InitializeModernRhythmPatternsGenerator, InitializeBassRhythmGenerator,
              InitializeSimpleIntervalsRhythmGenerator, InitializeToggleIntervalsRhythmGenerator,
              InitializeCopyTrackRhythmGenerator})
        {
            auto* def = new PhraseDef();
            init(def);
            def->name = def->controller->name;
            def->flags = kPDefGenerated | kPDefRhythmGenerator;
            rhythm_generator_list->AddItem(def, -1);
        }
        return true;
    }();
    (void)done;
}

void Fit(benchmark::State& state, const char* name, int notes, int trials)
{
    EnsureRegistered();
    std::unique_ptr<PhraseController> target(PhraseController::CreateRhythmGenerator(name));
    for (auto _ : state)
    {
        PhraseController::SetUpRhythmGeneratorForNoteCount(target.get(), kLength, notes);
        benchmark::DoNotOptimize(target->rows.ItemAt(0).value);
    }
    state.counters["trials"] = trials;
    state.counters["per_trial"] = benchmark::Counter(
        trials, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One run of the registered generator with its defaults, as a trial runs it.
void BareRun(benchmark::State& state, const char* name)
{
    EnsureRegistered();
    std::unique_ptr<PhraseController> c(PhraseController::CreateRhythmGenerator(name));
    PhraseInstance inst(nullptr);
    inst.SetLength(kLength);
    controller_parameters bag;
    bag.SetupAsDefault();
    for (auto _ : state)
    {
        c->Apply2(&inst, &bag);
        benchmark::DoNotOptimize(inst.def.rhythmList.CountEvents());
    }
    state.counters["events"] = inst.def.rhythmList.CountEvents();
}

// Every search runs to its end whatever it finds. Euclidean's 71 notes lie
// above its first guesses and beyond what 64 16ths hold: all 1,395 trials
// run and none fits.
BENCHMARK_CAPTURE(Fit, Toggle, "Toggle Divisions", 37, 255)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fit, Polyrhythm, "Polyrhythm", 29, 304)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fit, Schillinger, "Schillinger's Interference", 23, 360)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fit, Euclidean, "Euclidean Rhythm", 71, 1395)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fit, Smooth, "Smooth Rhythm", 40, 20000)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BareRun, Toggle, "Toggle Divisions")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareRun, Polyrhythm, "Polyrhythm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareRun, Schillinger, "Schillinger's Interference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareRun, Euclidean, "Euclidean Rhythm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareRun, Smooth, "Smooth Rhythm")->Unit(benchmark::kMicrosecond);

} // namespace
