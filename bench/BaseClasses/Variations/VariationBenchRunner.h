#pragma once
// Shared runner of the variation benchmarks: one entry on a 1,000-note
// phrase (64 ticks apart), and a track-capable one over a range of 256
// phrases of 16 notes, with the notes each benchmark makes restored outside
// the timing before every run. Allocations per run come from the
// counting allocator of this program (ChordBench.cpp).
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "controller_parameters.h"
#include "../../FreshPages.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern std::atomic<long long> chord_bench_allocations;

namespace variation_bench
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

inline std::unique_ptr<PhraseController> Make(const Entry& e)
{
    auto c = std::make_unique<PhraseController>();
    e.init(c.get());
    for (const auto& [row, value] : e.values)
        c->SetValue(row, value);
    for (int i = 0; i < c->CountRows(); i++)
        c->rows.ItemAt(i).rnd = rnd_context{0x1234u, 0x5678u};
    return c;
}

inline void RecordAllocations(benchmark::State& state, long long allocations)
{
    state.counters["allocs_per_run"] = benchmark::Counter(static_cast<double>(allocations) /
                                                          static_cast<double>(state.iterations()));
}

// Gives the parameter bag the work functions get; null: an empty bag.
using BagMaker = controller_parameters (*)();

inline controller_parameters MakeBagWith(BagMaker makeBag)
{
    return makeBag != nullptr ? makeBag() : controller_parameters();
}

// Times one call of the work function per run (through Apply2 when asked),
// the phrase's notes restored outside the timing.
inline void TimePhraseRuns(benchmark::State& state, PhraseController* c, PhraseInstance& instance,
                           const PhraseNoteList& notes, controller_parameters& bag,
                           bool throughApply = false)
{
    c->flags &= ~PCF_TRACK_CALL;
    long long allocations = 0;
    long pages = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        instance.renderedNotes = notes;
        state.ResumeTiming();
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        const long faultsBefore = bench_pages::MinorFaults();
        if (throughApply)
            c->Apply2(&instance, &bag);
        else
            c->work(c, &instance, &bag);
        pages += bench_pages::MinorFaults() - faultsBefore;
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(instance.renderedNotes.CountEvents());
    }
    RecordAllocations(state, allocations);
    bench_pages::Report(state, pages);
}

// Times one track call per run over kRangePhrases phrases of the length, each
// holding the notes again before every run.
inline void TimeRangeRuns(benchmark::State& state, PhraseController* c, const PhraseNoteList& notes,
                          int phraseLength, controller_parameters& bag)
{
    std::vector<std::unique_ptr<PhraseInstance>> owned;
    TList<PhraseInstance*> list;
    for (int i = 0; i < kRangePhrases; i++)
    {
        owned.push_back(std::make_unique<PhraseInstance>(nullptr));
        owned.back()->SetLength(phraseLength);
        owned.back()->SetPosition(i * phraseLength);
        list.AddItem(owned.back().get());
    }
    track_range range;
    range.phrases = &list;
    range.start = 0;
    range.end = kRangePhrases * phraseLength;
    c->flags |= PCF_TRACK_CALL;
    long long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& instance : owned)
            instance->renderedNotes = notes;
        state.ResumeTiming();
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        c->work(c, AsInstanceArgument(&range), &bag);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(owned.back()->renderedNotes.CountEvents());
    }
    c->flags &= ~PCF_TRACK_CALL;
    RecordAllocations(state, allocations);
}

inline void OnPhrase(benchmark::State& state, const Entry& e, PhraseNoteList (*makeNotes)(int, int),
                     BagMaker makeBag, bool throughApply)
{
    std::unique_ptr<PhraseController> c = Make(e);
    const int length = kPhraseNotes * kStep;
    const PhraseNoteList notes = makeNotes(kPhraseNotes, length);
    PhraseInstance instance(nullptr);
    instance.SetLength(length);
    controller_parameters bag = MakeBagWith(makeBag);
    TimePhraseRuns(state, c.get(), instance, notes, bag, throughApply);
}

inline void OnRange(benchmark::State& state, const Entry& e, PhraseNoteList (*makeNotes)(int, int),
                    BagMaker makeBag)
{
    std::unique_ptr<PhraseController> c = Make(e);
    controller_parameters bag = MakeBagWith(makeBag);
    TimeRangeRuns(state, c.get(), makeNotes(kNotesPerRangePhrase, kRangePhraseLength),
                  kRangePhraseLength, bag);
}

// Registers every entry on a phrase, and the track-capable ones on a range;
// makeNotes(count, length) gives the notes of one phrase.
template <size_t N>
bool RegisterAll(const char* prefix, const Entry (&entries)[N], PhraseNoteList (*makeNotes)(int, int),
                 BagMaker makeBag = nullptr, bool throughApply = false)
{
    for (const Entry& e : entries)
    {
        benchmark::RegisterBenchmark((std::string(prefix) + e.name + "/phrase").c_str(), OnPhrase,
                                     e, makeNotes, makeBag, throughApply)
            ->Unit(benchmark::kMicrosecond);
        PhraseController probe;
        e.init(&probe);
        if ((probe.flags & PCF_TRACK_CAPABLE) != 0)
            benchmark::RegisterBenchmark((std::string(prefix) + e.name + "/range").c_str(), OnRange,
                                         e, makeNotes, makeBag)
                ->Unit(benchmark::kMicrosecond);
    }
    return true;
}
} // namespace variation_bench
