// Length and density variations on a 1,000-note phrase, and the track-capable
// ones over a range of 256 phrases of 16 notes. Allocations per run come from
// the counting allocator of this program (ChordBench.cpp).
#include "LengthVariations.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "controller_parameters.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern std::atomic<long long> chord_bench_allocations;

namespace
{
constexpr int kPhraseNotes = 1000;
constexpr int kRangePhrases = 256;
constexpr int kNotesPerRangePhrase = 16;
constexpr int kRangePhraseLength = 1024;
constexpr int kStep = 64;

struct Entry
{
    const char* name;
    void (*init)(PhraseController*);
    std::vector<std::pair<int, float>> values; // row, value
};

const Entry kEntries[] = {
    {"AdjustV2/Equal", InitAdjustNoteLengthsControllerV2, {{0, 0}, {1, 0.3f}}},
    {"AdjustV2/Offset", InitAdjustNoteLengthsControllerV2, {{0, 2}, {1, 0.7f}}},
    {"Adjust/Sustain", InitAdjustNoteLengthsController, {{0, 0}}},
    {"Adjust/SustainMax1/4", InitAdjustNoteLengthsController, {{0, 4}}},
    {"Adjust/Shortest", InitAdjustNoteLengthsController, {{0, 5}}},
    {"Adjust/Fixed", InitAdjustNoteLengthsController, {{0, 9}}},
    {"Rests", InitRestsController, {{0, 8}, {1, 8}}},
    {"Rests/Restart", InitRestsController, {{0, 4}, {1, 4}, {2, 1}}},
    {"MakeMonophonic/Highest", InitMakeMonophonicController, {{0, 1}}},
    {"MakeMonophonic/Random", InitMakeMonophonicController, {{0, 2}}},
    {"SimplifyPhrase/1", InitSimplifyPhrase, {{0, 1}}},
    {"SimplifyPhrase/20", InitSimplifyPhrase, {{0, 20}}},
};

// Absolute notes every 64 ticks with pitches that come back (so sustains
// find their next note); every fourth start a two-note chord.
PhraseNoteList MakeNotes(int count, int length)
{
    PhraseNoteList list;
    int start = 0;
    for (int i = 0; i < count; i++)
    {
        list.AddEvent(PhraseNoteEvent(start, (i % 3 == 0) ? kStep / 2 : kStep,
                                      static_cast<short>(60 + (i * 5) % 12), -1));
        if (i % 4 != 3)
            start += kStep;
    }
    list.phraseLength = length;
    return list;
}

std::unique_ptr<PhraseController> Make(const Entry& e)
{
    auto c = std::make_unique<PhraseController>();
    e.init(c.get());
    for (const auto& [row, value] : e.values)
        c->SetValue(row, value);
    for (int i = 0; i < c->CountRows(); i++)
        c->rows.ItemAt(i).rnd = rnd_context{0x1234u, 0x5678u};
    return c;
}

void RecordAllocations(benchmark::State& state, long long allocations)
{
    state.counters["allocs_per_run"] = benchmark::Counter(static_cast<double>(allocations) /
                                                          static_cast<double>(state.iterations()));
}

void BM_LengthOnPhrase(benchmark::State& state, const Entry& e)
{
    std::unique_ptr<PhraseController> c = Make(e);
    const int length = kPhraseNotes * kStep;
    const PhraseNoteList notes = MakeNotes(kPhraseNotes, length);
    PhraseInstance instance(nullptr);
    instance.SetLength(length);
    controller_parameters bag;
    long long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        instance.renderedNotes = notes;
        state.ResumeTiming();
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        c->work(c.get(), &instance, &bag);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(instance.renderedNotes.CountEvents());
    }
    RecordAllocations(state, allocations);
}

void BM_LengthOnRange(benchmark::State& state, const Entry& e)
{
    std::unique_ptr<PhraseController> c = Make(e);
    const PhraseNoteList notes = MakeNotes(kNotesPerRangePhrase, kRangePhraseLength);
    std::vector<std::unique_ptr<PhraseInstance>> owned;
    TList<PhraseInstance*> list;
    for (int i = 0; i < kRangePhrases; i++)
    {
        owned.push_back(std::make_unique<PhraseInstance>(nullptr));
        owned.back()->SetLength(kRangePhraseLength);
        owned.back()->SetPosition(i * kRangePhraseLength);
        list.AddItem(owned.back().get());
    }
    track_range range;
    range.phrases = &list;
    range.start = 0;
    range.end = kRangePhrases * kRangePhraseLength;
    controller_parameters bag;
    c->flags |= PCF_TRACK_CALL;
    long long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& instance : owned)
            instance->renderedNotes = notes;
        state.ResumeTiming();
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        c->work(c.get(), AsInstanceArgument(&range), &bag);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(owned.back()->renderedNotes.CountEvents());
    }
    RecordAllocations(state, allocations);
}

const bool kRegistered = []
{
    for (const Entry& e : kEntries)
    {
        benchmark::RegisterBenchmark(
            (std::string("BM_LengthVariations/") + e.name + "/phrase").c_str(), BM_LengthOnPhrase,
            e)
            ->Unit(benchmark::kMicrosecond);
        PhraseController probe;
        e.init(&probe);
        if ((probe.flags & PCF_TRACK_CAPABLE) != 0)
            benchmark::RegisterBenchmark(
                (std::string("BM_LengthVariations/") + e.name + "/range").c_str(), BM_LengthOnRange,
                e)
                ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();
} // namespace
