// The melody harmonizer: the rule-set tree search growing from 8 to 512
// sections (a solvable melody on the default major rule set, and the
// adversarial set whose every combination fails at one section), and
// Song::HarmonizeMelody with methods 0 and 2 on 256 measures against the
// floor of 256 chord-database scans. Counters: collect calls per section,
// passes that hit the wall budget or the collect cap.
#include "ChordDB.h"
#include "ChordProgressionRule.h"
#include "ChordProgressionRuleDB.h"
#include "MelodyHarmonizer.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "TreeSolver.h"
#include "rnd_context.h"
#include "../../FreshPages.h"

#include "../../../tests/BaseClasses/Song/SongCoreFixtures.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
// Every benchmark here calls this before its timed loop, so loading is never measured. Each half
// tests its global pointer and does nothing once that database exists, so repeated calls cost two
// comparisons. Neither database is deleted here; both outlive the benchmark that created them.
void EnsureDatabases()
{
    if (chord_database == nullptr)
    {
        // The folder is found from this source file's own path, not from the working directory's
        // resources, so the source tree must be present when the benchmark runs.
        const std::filesystem::path folder =
            std::filesystem::path(__FILE__).parent_path() / "../../../App/Resources/DB";
        chord_database = new ChordDB(folder.lexically_normal().c_str());
    }
    if (chord_progression_rule_database == nullptr)
    {
        // A folder of this process; the built-in sets are added on creation.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            ("cantivo-harmonizer-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        chord_progression_rule_database = new ChordProgressionRuleDB(folder.c_str());
        auto* set = new ChordProgressionRule();
        set->name = "Adversarial";
        set->start_rules.AddItem(new cprule(nullptr, "I", 1.0f));
        set->start_rules.AddItem(new cprule(nullptr, "V", 1.0f));
        for (const char* from : {"I", "V"})
            for (const char* to : {"I", "V"})
                set->rules.AddItem(new cprule(from, to, 1.0f));
        chord_progression_rule_database->AddRule(set);
    }
}

Scale CMajor()
{
    Scale scale;
    scale.SetToCMajor();
    return scale;
}

// One whole note per measure.
void OneNotePerMeasure(TList<note_section_harm*>& list, int count, short (*note)(int, int))
{
    for (int i = 0; i < count; i++)
    {
        auto* s = new note_section_harm(i * 1024, 1024);
        auto* d = new note_desc();
        d->note = note(i, count);
        d->start = i * 1024;
        d->length = 1024;
        d->note_start = d->start;
        d->note_length = 1024;
        d->percent = 1.0f;
        s->notes.AddItem(d);
        list.AddItem(s);
    }
}

// The tune restarts every four sections (section 5 gives 65 again), so a solution exists at each
// size. The unused count is there to match the function pointer OneNotePerMeasure takes.
short Solvable(int i, int)
{
    static const short kTune[4] = {60, 65, 67, 64}; // I IV V I
    return kTune[i % 4];
}

short Adversarial(int i, int count)
{
    const int dead = count > 40 ? 40 : count * 5 / 8;
    return i == dead ? 65 : 67;
}

// Each iteration solves the same problem from scratch: strict first, then relaxed if the strict
// pass placed fewer chords than there are sections.
void RunSearch(benchmark::State& state, const char* ruleName, short (*note)(int, int))
{
    EnsureDatabases();
    const int count = static_cast<int>(state.range(0));
    Scale scale = CMajor();
    TList<note_section_harm*> sections;
    OneNotePerMeasure(sections, count, note);
    rule_harmonizer_context ctx;
    ctx.rules = chord_progression_rule_database->FindChordProgressionRule(ruleName);
    ctx.scale = &scale;
    ctx.sections = &sections;
    ctx.variation = 4;
    int64_t collects = 0;
    int64_t budgetHits = 0;
    int64_t solved = 0;
    for (auto _ : state)
    {
        // Reseeded every time so that all iterations draw the same random numbers. It lives only
        // for one iteration, hence the pointer in ctx is set again each time.
        rnd_context generator{1, 2};
        ctx.generator = &generator;
        ctx.relaxed = false;
        TreeSolver solver(count);
        solver.SetHookFunctions(&ctx, collect_all_chords, delete_chord_list, duplicate_chord);
        TList<BasicChord*> result;
        solver.Solve(true, &result, harmonizer_time_budget);
        collects += solver.CollectCalls();
        budgetHits += solver.timed_out;
        if (result.CountItems() < count)
        {
            // The solver's hooks hold a pointer to ctx, so the flag reaches the second pass
            // without building a new solver. The list is emptied so that chords of the failed pass
            // cannot count towards the solved check below.
            ctx.relaxed = true;
            result.MakeEmpty();
            solver.Solve(true, &result, harmonizer_time_budget);
            collects += solver.CollectCalls();
            budgetHits += solver.timed_out;
        }
        solved += result.CountItems() == count;
        benchmark::DoNotOptimize(result.FirstItem());
    }
    // Divided by the sections here and by the iterations in the library: 24 calls over 3
    // iterations of 8 sections show as 1.
    state.counters["collects/section"] =
        benchmark::Counter(static_cast<double>(collects) / static_cast<double>(count),
                           benchmark::Counter::kAvgIterations);
    // A plain total over all iterations and both passes, unlike the two averaged counters around
    // it.
    state.counters["budget_hits"] = static_cast<double>(budgetHits);
    // 1 means every iteration found a chord for each section, 0 that none did.
    state.counters["solved"] =
        benchmark::Counter(static_cast<double>(solved), benchmark::Counter::kAvgIterations);
    // Items are sections, so a search that grows linearly shows the same rate at every size.
    state.SetItemsProcessed(state.iterations() * count);
    DeleteSectionList(&sections);
}

void BM_TreeSolverDefaultMajor(benchmark::State& state)
{
    RunSearch(state, "Default Major Scale Rules", Solvable);
}
BENCHMARK(BM_TreeSolverDefaultMajor)
    ->RangeMultiplier(2)
    ->Range(8, 512)
    ->Unit(benchmark::kMicrosecond);

void BM_TreeSolverAdversarial(benchmark::State& state)
{
    RunSearch(state, "Adversarial", Adversarial);
}
BENCHMARK(BM_TreeSolverAdversarial)
    ->RangeMultiplier(2)
    ->Range(8, 512)
    ->Unit(benchmark::kMicrosecond);

// The floor: one full scan of the chord database per measure.
void BM_ChordDatabaseScans256(benchmark::State& state)
{
    EnsureDatabases();
    for (auto _ : state)
    {
        for (int i = 0; i < 256; i++)
        {
            TList<BasicChord*> found;
            // A mask with a single bit: i = 0 gives bit 11, i = 11 gives bit 0, and i = 12 starts
            // over. The chords found belong to the caller, so deleting them is part of the
            // measured time.
            chord_database->FindAllChordsByMaskIncludingNotes(1 << (11 - (i % 12)), &found, false);
            for (BasicChord* chord : found)
                delete chord;
        }
    }
}
BENCHMARK(BM_ChordDatabaseScans256)->Unit(benchmark::kMillisecond);

// Song and melody are built once; each iteration harmonizes into a new, empty target, so results
// do not pile up. The page-fault count covers building the target and the call, but not the
// target's destruction, which comes after the second reading.
void HarmonizeSong(benchmark::State& state, int method, int bars = 256)
{
    EnsureDatabases();
    Song song;
    songcore_test::BuildLine(song, {bars * 1024});

    // Four notes a measure walking the scale, a chord tone on each beat one.
    PhraseInstance melody(nullptr);
    static const short kSteps[7] = {60, 62, 64, 65, 67, 69, 71};
    // Steps of 3 through 7 notes reach them all before repeating: 60, 65, 71, 64, 69, 62, 67. As a
    // bar takes four of them, successive bars open on different notes (60, 69, 65, ...) and the
    // pattern recurs only after seven bars.
    for (int i = 0; i < bars * 4; i++)
        melody.renderedNotes.AddEvent(PhraseNoteEvent(i * 256, 256, kSteps[(i * 3) % 7], 100));
    melody.SetLength(bars * 1024);
    Scale scale = CMajor();
    long pages = 0;
    for (auto _ : state)
    {
        const long before = bench_pages::MinorFaults();
        SongFragment target;
        target.length = bars * 1024;
        PString error;
        song.HarmonizeMelody(method, &scale, "", &melody, 0x81, 0, 1, 1, 1, 0, &target, error);
        benchmark::DoNotOptimize(target.CountChildren());
        pages += bench_pages::MinorFaults() - before;
    }
    bench_pages::Report(state, pages);
}

// Method 0 from 125 to 1,000 bars: each doubling at most 2.2 times the time.
void BM_HarmonizeMelody18thCenturyBars(benchmark::State& state)
{
    HarmonizeSong(state, 0, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_HarmonizeMelody18thCenturyBars)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

// Uses the default of 256 bars, the same number of measures as the scans in
// BM_ChordDatabaseScans256, so the two times can be compared directly.
void BM_HarmonizeMelody18thCentury256(benchmark::State& state)
{
    HarmonizeSong(state, 0);
}
BENCHMARK(BM_HarmonizeMelody18thCentury256)->Unit(benchmark::kMillisecond);

// Same song and melody as the method 0 case, so a difference in time comes from the method alone.
void BM_HarmonizeMelodyAdaptive256(benchmark::State& state)
{
    HarmonizeSong(state, 2);
}
BENCHMARK(BM_HarmonizeMelodyAdaptive256)->Unit(benchmark::kMillisecond);
} // namespace
