// The melody-line search: a 1,024-position line over C major that succeeds
// (time per position), and the worst case, a 32-position line whose last
// note lies outside the range, which spends the whole attempt budget and
// must stay under 20 ms.
#include "MelodyLineGenerator.h"
#include "rnd_context.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

// Owns the records and lists them for the search. The list holds only raw pointers, so each record
// sits in its own heap allocation, whose address stays put when the vector grows.
struct Positions
{
    std::vector<std::unique_ptr<allowed_notes_info>> records;
    TList<allowed_notes_info*> list;

    void Add(bool absolute, const std::vector<int>& notes)
    {
        auto record = std::make_unique<allowed_notes_info>();
        *record = allowed_notes_info{};
        record->absolute = absolute;
        record->count = static_cast<int32_t>(notes.size());
        for (size_t i = 0; i < notes.size(); i++)
            record->notes[i] = static_cast<int16_t>(notes[i]);
        list.AddItem(record.get());
        records.push_back(std::move(record));
    }
};

// The calls pass the length of both tables as a literal 9, so adding or removing a step means
// changing those counts too.
short kUp[] = {1, 2, 3, 4, 5, 7, 8, 9, 12};
short kDown[] = {-1, -2, -3, -4, -5, -7, -8, -9, -12};

void Generate(Positions& p, rnd_context& random)
{
    generate_melody_line(&p.list, 0, 1, 0.6f, 9, kUp, 9, kDown, 0.1f, 48, 84, 0.0f, nullptr,
                         &random, false);
}

void BM_MelodyLineSucceeds(benchmark::State& state)
{
    Positions p;
    p.Add(true, {60});
    for (int i = 1; i < 1024; i++)
        p.Add(false, {0, 2, 4, 5, 7, 9, 11});
    for (auto _ : state)
    {
        // Reseeding in each pass makes every timed search draw the same random sequence and do the
        // same work.
        rnd_context random{0x1234, 0x5678};
        Generate(p, random);
        benchmark::DoNotOptimize(p.records.back()->tried_count);
    }
    state.counters["notes"] = p.records.back()->tried_count > 0 ? 1024 : 0;
    // The rate is inverted into seconds per position: a pass of 102.4 microseconds over 1,024
    // positions gives 1e-7, printed as 100n.
    state.counters["per_position_ns"] = benchmark::Counter(
        1024.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MelodyLineSucceeds)->Unit(benchmark::kMicrosecond);

void BM_MelodyLineSpendsTheBudget(benchmark::State& state)
{
    Positions p;
    p.Add(true, {60});
    for (int i = 1; i < 31; i++)
        p.Add(false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // 120 lies above the limit of 84 that Generate passes, so no choice for the 30 free positions
    // can complete a line.
    p.Add(true, {120});
    for (auto _ : state)
    {
        rnd_context random{0x1234, 0x5678};
        Generate(p, random);
        benchmark::DoNotOptimize(p.records.back()->tried_count);
    }
    // The attempts one search makes, read from the recursor's own context.
    rnd_context random{0x1234, 0x5678};
    std::vector<int16_t> best(p.records.size());
    // Repeats by name the settings Generate passes (0.6, 0.1, 48 to 84); change both together or
    // the attempt count describes another search.
    melody_context context{};
    context.final_note = 120;
    context.after_leap_rule = 1;
    context.step_probability = 0.6f;
    context.repetition_probability = 0.1f;
    context.low_note = 48;
    context.high_note = 84;
    context.random = &random;
    context.best_distance = 30000;
    context.best_notes = best.data();
    context.attempts_left = kMelodyLineAttemptBudget;
    // The recursor is entered directly here, so the first position gets its single candidate by
    // hand, the 60 it was added with.
    p.records[0]->candidate_count = 1;
    p.records[0]->candidates[0] = 60;
    generate_melody_line_recursor(&context, 0, &p.list, 9, kUp, 9, kDown, false);
    state.counters["attempts"] =
        static_cast<double>(kMelodyLineAttemptBudget - context.attempts_left);
}
BENCHMARK(BM_MelodyLineSpendsTheBudget)->Unit(benchmark::kMillisecond);

} // namespace
