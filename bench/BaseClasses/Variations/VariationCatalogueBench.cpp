// Every built-in variation on a 1,000-note phrase, and each track-capable one
// over a track range of 256 phrases of 16 notes. Allocations per run are
// read from the counting allocator of this program (ChordBench.cpp).
#include "PBuffer.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "VariationCatalogue.h"
#include "controller_parameters.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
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

// Notes every 64 ticks over a list of count * step ticks, every fourth
// start a two-note chord, pitches over three octaves and all velocity
// levels.
PhraseNoteList MakeNotes(int count, int step)
{
    PhraseNoteList list(count * step);
    int start = 0;
    for (int i = 0; i < count; i++)
    {
        const auto pitch = static_cast<short>(48 + (i * 7) % 36);
        const auto level = static_cast<signed char>(i % 8 == 0 ? -1 : 40 + (i * 13) % 87);
        list.AddEvent(PhraseNoteEvent(start, step * 3 / 2, pitch, level));
        if (i % 4 != 3)
            start += step;
    }
    return list;
}

// The notes some entries need to find work: chord-relative notes (three
// steps of the chord per start), or pairs of one pitch with a gap between
// them (spaced 64 ticks, 32 long).
enum class Notes
{
    Absolute,
    ChordRelative,
    SpacedPairs,
};

PhraseNoteList MakeNotes(Notes kind, int count, int step)
{
    if (kind == Notes::Absolute)
        return MakeNotes(count, step);
    PhraseNoteList list(count * step);
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent note;
        if (kind == Notes::ChordRelative)
            note.InitAsChordNote((i / 3) * step, step, i % 3, 0, 0, 4);
        else
            note = PhraseNoteEvent(i * step, step / 2, static_cast<short>(48 + (i / 2) % 24),
                                   -2);
        list.AddEvent(note);
    }
    return list;
}

void Fill(PhraseInstance& instance, const PhraseNoteList& notes)
{
    instance.editingNotes = notes;
    instance.renderedNotes = notes;
}

// Row values that give each entry work on the notes above, by name: with
// their defaults these entries leave the notes as they are.
struct WorkSettings
{
    const char* name;
    std::vector<std::pair<const char*, float>> values; // key, value
    Notes notes = Notes::Absolute;
};
const WorkSettings kWorkSettings[] = {
    {"Join Notes", {{"tolerance", 100.0f}}, Notes::SpacedPairs},
    {"Swap Chord Notes", {{"selection", 1.0f}}, Notes::ChordRelative},
    {"Permute Chord Notes", {{"unused", 1.0f}}, Notes::ChordRelative},
    {"Quantize", {{"selection", 0.0f}}},
    {"Humanize", {{"amount", 50.0f}, {"len", 50.0f}, {"velo", 50.0f}}},
    {"Strumming", {{"strumming", 50.0f}, {"deltavelo", 10.0f}}},
    {"Swing", {{"division", 2.0f}, {"swing", 50.0f}}},
    {"Staccato-Legato", {{"staccatolegato", 50.0f}}},
    {"Transpose", {{"transpose", 5.0f}}},
    {"Limit Note Range", {{"rangelow", 55.0f}, {"rangehi", 72.0f}}},
    {"Delay Notes", {{"amount", 50.0f}}},
    {"Rotate Notes", {{"amount", 25.0f}}},
    {"Slice Phrase", {{"boundary", 0.0f}, {"nonoteslicing", 2.0f}, {"repeat", 50.0f}, {"rest", 20.0f}}},
    {"Re-rhythmize Phrase", {{"count", 8.0f}}},
    {"Remove Short Notes", {{"length", 100.0f}}},
    {"Show/Hide Non-Existent Chord Notes", {{"showhide", 1.0f}}, Notes::ChordRelative},
    {"Insert Connecting Notes", {{"numnotes", 2.0f}, {"length", 4.0f}}, Notes::SpacedPairs},
    {"Spread Out Chord Notes", {}, Notes::ChordRelative},
};

const WorkSettings* SettingsOf(const PhraseController& c)
{
    for (const WorkSettings& s : kWorkSettings)
        if (std::strcmp(s.name, c.name.String()) == 0)
            return &s;
    return nullptr;
}

// The entry with its work settings, every row's random context seeded.
std::unique_ptr<PhraseController> MakeVariation(int index)
{
    auto c = std::make_unique<PhraseController>();
    VariationSetupAt(index)(c.get());
    if (const WorkSettings* s = SettingsOf(*c))
        for (const auto& [key, value] : s->values)
            c->SetValue(key, value);
    for (int i = 0; i < c->CountRows(); i++)
        c->rows.ItemAt(i).rnd = rnd_context{0x1234u, 0x5678u};
    return c;
}

PhraseNoteList NotesFor(const PhraseController& c, int count, int step)
{
    const WorkSettings* s = SettingsOf(c);
    return MakeNotes(s != nullptr ? s->notes : Notes::Absolute, count, step);
}

bool SameNotes(const PhraseNoteList& a, const PhraseNoteList& b)
{
    PBuffer x;
    PBuffer y;
    a.FlattenBinary(x);
    b.FlattenBinary(y);
    return x.WrittenSize() == y.WrittenSize() &&
           std::memcmp(x.Data(), y.Data(), static_cast<size_t>(x.WrittenSize())) == 0;
}

// True when the entry's first run changed some instance's notes; else the
// benchmark is skipped, as it would time no work.
bool ChangesNotes(benchmark::State& state, const std::vector<PhraseInstance*>& instances,
                  const PhraseNoteList& notes)
{
    for (const PhraseInstance* instance : instances)
        if (!SameNotes(instance->renderedNotes, notes))
            return true;
    state.SkipWithError("the variation left the notes unchanged");
    return false;
}

void RecordAllocations(benchmark::State& state, long long allocations)
{
    state.counters["allocs_per_run"] = benchmark::Counter(static_cast<double>(allocations) /
                                                          static_cast<double>(state.iterations()));
}

void BM_VariationOnPhrase(benchmark::State& state, int index)
{
    std::unique_ptr<PhraseController> c = MakeVariation(index);
    const PhraseNoteList notes = NotesFor(*c, kPhraseNotes, 64);
    PhraseInstance instance(nullptr);
    instance.SetLength(kPhraseNotes * 64);
    {
        Fill(instance, notes);
        controller_parameters params;
        c->Apply2(&instance, &params);
        if (!ChangesNotes(state, {&instance}, notes))
            return;
    }
    long long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Fill(instance, notes);
        controller_parameters params;
        state.ResumeTiming();
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        c->Apply2(&instance, &params);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(instance.renderedNotes.CountEvents());
    }
    RecordAllocations(state, allocations);
}

void BM_VariationOnTrackRange(benchmark::State& state, int index)
{
    std::unique_ptr<PhraseController> c = MakeVariation(index);
    c->flags |= PCF_TRACK_CALL;
    const PhraseNoteList notes = NotesFor(*c, kNotesPerRangePhrase, 64);
    std::vector<std::unique_ptr<PhraseInstance>> instances;
    TList<PhraseInstance*> phrases;
    for (int i = 0; i < kRangePhrases; i++)
    {
        instances.push_back(std::make_unique<PhraseInstance>(nullptr));
        instances.back()->SetLength(kRangePhraseLength);
        instances.back()->position = i * kRangePhraseLength;
        phrases.AddItem(instances.back().get());
    }
    track_range range;
    range.phrases = &phrases;
    range.start = 0;
    range.end = kRangePhrases * kRangePhraseLength;
    {
        std::vector<PhraseInstance*> all;
        for (auto& instance : instances)
        {
            Fill(*instance, notes);
            all.push_back(instance.get());
        }
        controller_parameters params;
        c->Apply2(AsInstanceArgument(&range), &params);
        if (!ChangesNotes(state, all, notes))
            return;
    }
    long long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (auto& instance : instances)
            Fill(*instance, notes);
        controller_parameters params;
        state.ResumeTiming();
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        c->Apply2(AsInstanceArgument(&range), &params);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(instances.front()->renderedNotes.CountEvents());
    }
    RecordAllocations(state, allocations);
}

// Benchmark names carry the catalogue index, so entries whose set-up is not
// complete still get a distinct name.
const bool kRegistered = []
{
    for (int i = 0; i < kBuiltInVariationCount; i++)
    {
        const std::unique_ptr<PhraseController> c = MakeVariation(i);
        char index[8];
        std::snprintf(index, sizeof(index), "%02d ", i + 1);
        const std::string label = std::string(index) + c->name.String();
        benchmark::RegisterBenchmark(("VariationCatalogue/Phrase/" + label).c_str(),
                                     BM_VariationOnPhrase, i)
            ->Unit(benchmark::kMicrosecond);
        if ((c->flags & PCF_TRACK_CAPABLE) != 0)
            benchmark::RegisterBenchmark(("VariationCatalogue/TrackRange/" + label).c_str(),
                                         BM_VariationOnTrackRange, i)
                ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
