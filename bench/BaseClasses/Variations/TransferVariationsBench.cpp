// The six transfer variations on a 1,000-note phrase (sixteenths, varied
// pitches): each run should stay far below a 16 ms editor frame. The phrase
// is restored outside the timing; "allocs_per_run" counts the allocations of
// the work function alone (the counting allocator of ChordBench.cpp).
// Follow Track Rhythm follows a track of 64 onsets, so Direct 1:1 mapping
// keeps 64 notes of the phrase.
#include "../../../tests/BaseClasses/Phrases/TrackRenderSupport.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TransferVariations.h"
#include "controller_parameters.h"

#include <benchmark/benchmark.h>

#include <atomic>

// Defined in ChordBench.cpp, which must be linked into the same program. It is a running total, so
// only differences between two readings mean anything.
extern std::atomic<long long> chord_bench_allocations;

namespace
{

constexpr int kNotes = 1000;
constexpr int kStep = 64;

// Each note sounds for 56 of its 64 ticks, leaving a gap of 8. Pitches cycle through 48 to 71, and
// the last argument through 60 to 119, which still fits a signed char.
void FillPhrase(PhraseNoteList& notes)
{
    notes.MakeEmpty(kNotes * kStep);
    for (int i = 0; i < kNotes; i++)
        notes.AddEvent(PhraseNoteEvent(i * kStep, kStep - 8, static_cast<short>(48 + i % 24),
                                       static_cast<signed char>(60 + i % 60)));
}

// Shared loop of the benchmarks in this file. The caller sets up the controller, phrase and bag
// first; bag may be null, as the extract and follow-track benchmarks pass it.
void Run(benchmark::State& state, PhraseController& c, PhraseInstance* inst,
         controller_parameters* bag)
{
    PhraseNoteList base;
    FillPhrase(base);
    long long allocations = 0;
    long long notes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Every run starts from the same 1,000 notes, because the work function changes the list
        // in place and the next run would otherwise get its output.
        inst->renderedNotes = base;
        state.ResumeTiming();
        // Read after the phrase is restored, so that the allocations of the copy stay out of the
        // count just as its time stays out of the timing.
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        c.work(&c, inst, bag);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        notes = inst->renderedNotes.CountEvents();
        benchmark::DoNotOptimize(inst->renderedNotes.events.Items());
    }
    // The note count left by the last run, while allocs_per_run is an average over all iterations.
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["allocs_per_run"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

// Runs a controller on a phrase that belongs to no track. A negative mapping means value 1 keeps
// what init set; 0 or more overwrites it.
void RunLoose(benchmark::State& state, void (*init)(PhraseController*), float mapping)
{
    PhraseController c;
    init(&c);
    // Where init leaves a rhythm list, its content is replaced by 16 even onsets, 64 ticks apart,
    // which fill the 1,024 ticks exactly (16 * 64).
    if (c.rhythm != nullptr)
    {
        c.rhythm->MakeEmpty(1024);
        for (int i = 0; i < 16; i++)
            c.rhythm->AddEvent(PhraseNoteEvent(i * 64, 48, 60, 100));
    }
    if (mapping >= 0.0f)
        c.SetValue(1, mapping);
    controller_parameters bag;
    bag.SetupAsDefault();
    PhraseInstance inst(nullptr);
    inst.SetLength(kNotes * kStep);
    Run(state, c, &inst, &bag);
}

void BM_ExtractRhythm(benchmark::State& state)
{
    PhraseController c;
    InitExtractRhythmController(&c);
    c.SetValue(0, 5.0f);
    PhraseInstance inst(nullptr);
    inst.SetLength(kNotes * kStep);
    Run(state, c, &inst, nullptr);
}
BENCHMARK(BM_ExtractRhythm)->Unit(benchmark::kMicrosecond);

void BM_ApplyRhythm(benchmark::State& state)
{
    RunLoose(state, InitApplyRhythmController, -1.0f);
}
BENCHMARK(BM_ApplyRhythm)->Unit(benchmark::kMicrosecond);

void BM_RhythmMapperVariationDirect(benchmark::State& state)
{
    // 0 passes the test for a set mapping, so it is written to value 1, unlike the -1 used by the
    // benchmarks without a mapping.
    RunLoose(state, InitRhythmMapperController, 0.0f);
}
BENCHMARK(BM_RhythmMapperVariationDirect)->Unit(benchmark::kMicrosecond);

void BM_RhythmMapperVariationShape(benchmark::State& state)
{
    RunLoose(state, InitRhythmMapperController, 1.0f);
}
BENCHMARK(BM_RhythmMapperVariationShape)->Unit(benchmark::kMicrosecond);

// Needs a real song with two tracks, since the rhythm comes from another track than the one
// holding the phrase. The argument is the mapping, 0 or 1, with the same meaning as in the two
// mapper benchmarks above.
void BM_FollowTrackRhythm(benchmark::State& state)
{
    track_render_test::RenderSong s;
    Track* source = s.AddTrack();
    Track* own = s.AddTrack();
    PhraseInstance* rhythm = track_render_test::RenderSong::AddPlainPhrase(source, 0, 4096);
    for (int i = 0; i < 64; i++)
        rhythm->def.noteList.AddEvent(PhraseNoteEvent(i * 64, 48, 60, 100));
    // Comes after the notes are added to the phrase's definition, so that the source track is
    // settled with all 64 onsets in place.
    track_render_test::RenderSong::Settle(source);
    PhraseInstance* inst = track_render_test::RenderSong::AddPlainPhrase(own, 0, kNotes * kStep);
    PhraseController c;
    InitRhythmMapperFromTrackController(&c);
    // Names the track to follow by its ID, so it has to be set after init has created the rows.
    c.rows.ItemAt(0).user_int = source->ID();
    c.SetValue(1, static_cast<float>(state.range(0)));
    Run(state, c, inst, nullptr);
}
BENCHMARK(BM_FollowTrackRhythm)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ApplyMelody(benchmark::State& state)
{
    RunLoose(state, InitApplyMelodyController, -1.0f);
}
BENCHMARK(BM_ApplyMelody)->Unit(benchmark::kMicrosecond);

void BM_ApplyShape(benchmark::State& state)
{
    RunLoose(state, InitApplyShapeController, -1.0f);
}
BENCHMARK(BM_ApplyShape)->Unit(benchmark::kMicrosecond);

} // namespace
