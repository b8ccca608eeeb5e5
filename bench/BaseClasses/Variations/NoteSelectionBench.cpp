// Note selection modificators on a 1,000-note phrase, and the track-capable
// ones over a range of 256 phrases of 16 notes. Allocations per run come from
// the counting allocator of this program (ChordBench.cpp).
#include "NoteSelection.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "controller_parameters.h"

#include <benchmark/benchmark.h>

#include <atomic>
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

struct Entry
{
    const char* name;
    void (*init)(PhraseController*);
    std::vector<std::pair<int, float>> values; // row, value
};

const Entry kEntries[] = {
    {"RemoveNote/All", InitializeRemoveNote, {{0, 0}}},
    {"RemoveNote/RandomNotes", InitializeRemoveNote, {{0, 7}, {1, 99}}},
    {"RemoveNote/RandomTimes", InitializeRemoveNote, {{0, 8}, {1, 99}}},
    {"DoubleNote/All", InitializeNoteDoubler, {{0, 0}}},
    {"DoubleNote/RandomNotes", InitializeNoteDoubler, {{0, 7}, {1, 32}}},
    {"JoinNotes", InitializeNoteJoiner, {{2, 50}}},
    {"JoinNotes/Chords", InitializeNoteJoiner, {{1, 1}}},
    {"SwapChordNotes", InitializeNoteSwapper, {{0, 2}}},
    {"PermuteChordNotes", InitializeNotePermuter, {}},
    {"RemoveShortNotes", InitializeRemoveShortNotes, {{0, 100}, {1, 1}}},
};

// Chord-relative notes every 64 ticks with rendered pitches that repeat in
// pairs (so joins happen); every fourth start a two-note chord.
PhraseNoteList MakeNotes(int count, int step)
{
    PhraseNoteList list;
    int start = 0;
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent note(start, (i % 3 == 0) ? step / 2 : step, 60, -1);
        note.flags = kNoteChord;
        note.noteValue = static_cast<signed char>(i % 4);
        note.renderedNote = static_cast<short>(60 + (i / 2) % 3);
        list.AddEvent(note);
        if (i % 4 != 3)
            start += step;
    }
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

controller_parameters MakeBag()
{
    controller_parameters bag;
    for (int i = 0; i < 64; i++)
    {
        auto* chord = new BasicChord();
        chord->SetTo("Major", 0, 4, 7);
        chord->position = i * 1024;
        chord->length = 1024;
        bag.AddChord(chord);
    }
    return bag;
}

void RecordAllocations(benchmark::State& state, long long allocations)
{
    state.counters["allocs_per_run"] = benchmark::Counter(
        static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void BM_SelectionOnPhrase(benchmark::State& state, const Entry& e)
{
    std::unique_ptr<PhraseController> c = Make(e);
    PhraseNoteList notes = MakeNotes(kPhraseNotes, 64);
    const int length = kPhraseNotes * 64;
    notes.phraseLength = length;
    PhraseInstance instance(nullptr);
    instance.length = length;
    controller_parameters bag = MakeBag();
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

void BM_SelectionOnRange(benchmark::State& state, const Entry& e)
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
        benchmark::RegisterBenchmark(
            (std::string("BM_NoteSelection/") + e.name + "/phrase").c_str(), BM_SelectionOnPhrase,
            e)
            ->Unit(benchmark::kMicrosecond);
        PhraseController probe;
        e.init(&probe);
        if ((probe.flags & PCF_TRACK_CAPABLE) != 0)
            benchmark::RegisterBenchmark(
                (std::string("BM_NoteSelection/") + e.name + "/range").c_str(),
                BM_SelectionOnRange, e)
                ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();
} // namespace
