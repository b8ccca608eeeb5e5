// Phrase form modificators on a 1,000-note phrase, and the track-capable ones
// over a range of 256 phrases of 16 notes. Allocations per run come from the
// counting allocator of this program (ChordBench.cpp).
#include "PhraseController.h"
#include "PhraseForm.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "controller_parameters.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

extern std::atomic<long long> chord_bench_allocations;

namespace
{
constexpr int kPhraseNotes = 1000;
constexpr int kRangePhrases = 256;
constexpr int kNotesPerRangePhrase = 16;
constexpr int kRangePhraseLength = 1024;
constexpr uint32_t kXnot = 0x586E6F74; // 'Xnot'

struct Entry
{
    const char* name;
    void (*init)(PhraseController*);
    float firstRow; // value of row 0 when the entry has rows; NAN leaves the default
};

const Entry kEntries[] = {
    {"Double", InitializeDouble, NAN},
    {"Triple", InitializeTriple, NAN},
    {"HMirror", InitializeHMirror, NAN},
    {"VMirror", InitializeVMirror, NAN},
    {"Delay", InitializeDelay, 50.0f},
    {"Rotate", InitializeRotate, 25.0f},
    {"Slice", InitializeSlicer, 8.0f},
    {"Rerhythmize", InitializeRerhythmizer, 4.0f},
    {"ConnectingNotes", InitializeInsertConnectingNotes, 8.0f},
    {"ConnectionToNext", InitializeInsertLeadInNotes, 4.0f},
};

// Notes every 64 ticks, 96 long, every fourth start a two-note chord.
PhraseNoteList MakeNotes(int count, int step)
{
    PhraseNoteList list;
    int start = 0;
    for (int i = 0; i < count; i++)
    {
        const auto pitch = static_cast<short>(48 + (i * 7) % 36);
        list.AddEvent(PhraseNoteEvent(start, step * 3 / 2, pitch, -1));
        if (i % 4 != 3)
            start += step;
    }
    return list;
}

std::unique_ptr<PhraseController> Make(const Entry& e)
{
    auto c = std::make_unique<PhraseController>();
    e.init(c.get());
    if (c->CountRows() > 0 && !std::isnan(e.firstRow))
        c->SetValue(0, e.firstRow);
    return c;
}

void RecordAllocations(benchmark::State& state, long long allocations)
{
    state.counters["allocs_per_run"] = benchmark::Counter(
        static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void BM_FormOnPhrase(benchmark::State& state, const Entry& e)
{
    std::unique_ptr<PhraseController> c = Make(e);
    PhraseNoteList notes = MakeNotes(kPhraseNotes, 64);
    const int length = kPhraseNotes * 64;
    notes.phraseLength = length;
    PhraseInstance instance(nullptr);
    instance.length = length;
    controller_parameters params;
    params.AddInt32(kXnot, 72);
    long long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        instance.renderedNotes = notes;
        state.ResumeTiming();
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        c->work(c.get(), &instance, &params);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(instance.renderedNotes.CountEvents());
    }
    RecordAllocations(state, allocations);
}

void BM_FormOnRange(benchmark::State& state, const Entry& e)
{
    std::unique_ptr<PhraseController> c = Make(e);
    PhraseNoteList notes = MakeNotes(kNotesPerRangePhrase, 64);
    notes.phraseLength = kRangePhraseLength;
    std::vector<std::unique_ptr<PhraseInstance>> owned;
    TList<PhraseInstance*> list;
    for (int i = 0; i < kRangePhrases; i++)
    {
        owned.push_back(std::make_unique<PhraseInstance>(nullptr));
        owned.back()->position = i * kRangePhraseLength;
        owned.back()->length = kRangePhraseLength;
        list.AddItem(owned.back().get());
    }
    track_range range;
    range.phrases = &list;
    range.start = 0;
    range.end = kRangePhrases * kRangePhraseLength;
    c->flags |= PCF_TRACK_CALL;
    long long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& instance : owned)
            instance->renderedNotes = notes;
        state.ResumeTiming();
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        c->work(c.get(), AsInstanceArgument(&range), nullptr);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(owned.back()->renderedNotes.CountEvents());
    }
    RecordAllocations(state, allocations);
}

const bool kRegistered = []
{
    for (const Entry& e : kEntries)
    {
        benchmark::RegisterBenchmark((std::string("BM_PhraseForm/") + e.name + "/phrase").c_str(),
                                     BM_FormOnPhrase, e)
            ->Unit(benchmark::kMicrosecond);
        PhraseController probe;
        e.init(&probe);
        if ((probe.flags & PCF_TRACK_CAPABLE) != 0)
            benchmark::RegisterBenchmark(
                (std::string("BM_PhraseForm/") + e.name + "/range").c_str(), BM_FormOnRange, e)
                ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();
} // namespace
