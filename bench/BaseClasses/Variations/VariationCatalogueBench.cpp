// Every built-in variation on a 1,000-note phrase, and each track-capable one
// over a track range of 256 phrases of 16 notes. Allocations per run are
// read from the counting allocator of this program (ChordBench.cpp).
// Entries that need more than notes get the context a user gives them: a
// dropped rhythm pattern, a rhythm track of a song, a following phrase.
#include "../../../tests/BaseClasses/Phrases/TrackRenderSupport.h"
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
// steps of the chord per start), pairs of one pitch with a gap between them
// (spaced 64 ticks, 32 long), pairs of one pitch where the second begins as
// the first ends, or scale notes a quarter apart (a quarter of the count, so
// the span stays count * step).
enum class Notes
{
    Absolute,
    ChordRelative,
    SpacedPairs,
    TouchingPairs,
    Quarters,
};

PhraseNoteList MakeNotes(Notes kind, int count, int step)
{
    if (kind == Notes::Absolute)
        return MakeNotes(count, step);
    PhraseNoteList list(count * step);
    if (kind == Notes::Quarters)
    {
        // With the pitch of a provisional rendering in C major, as the
        // working list holds before rendering.
        static constexpr short kMajor[] = {0, 2, 4, 5, 7, 9, 11};
        for (int i = 0; i < count / 4; i++)
        {
            const int degree = (i * 3) % 7;
            const int octave = i % 3 - 1;
            PhraseNoteEvent note;
            note.InitAsScaleNote(i * 4 * step, 4 * step, degree, 0, octave);
            note.renderedNote = static_cast<int16_t>(60 + 12 * octave + kMajor[degree]);
            list.AddEvent(note);
        }
        return list;
    }
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent note;
        const auto pitch = static_cast<short>(48 + (i / 2) % 24);
        if (kind == Notes::ChordRelative)
            note.InitAsChordNote((i / 3) * step, step, i % 3, 0, 0, 4);
        else if (kind == Notes::SpacedPairs)
            note = PhraseNoteEvent(i * step, step / 2, pitch, -2);
        else
            note = PhraseNoteEvent(i * step, step, pitch, -2);
        list.AddEvent(note);
    }
    return list;
}

// A one-bar rhythm: dotted eighth, sixteenth, quarter, twice.
constexpr int kRhythmBar = 1024;
constexpr int kRhythmOnsets[][2] = {{0, 192},   {192, 64}, {256, 256},
                                    {512, 192}, {704, 64}, {768, 256}};

void FillRhythmBar(PhraseNoteList& list)
{
    list.MakeEmpty(kRhythmBar);
    for (const auto& [start, length] : kRhythmOnsets)
        list.AddEvent(PhraseNoteEvent(start, length, 60, 100));
}

// What besides notes an entry needs to do its work.
enum class Context
{
    None,
    RhythmPattern, // a rhythm pattern dropped on the entry
    RhythmTrack,   // the phrase on a track of a song that has a rhythm track
    NextPhrase,    // the phrase on a track of a song, another phrase after it
};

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
    // The notes of the track range, when they differ from the phrase's.
    Notes rangeNotes = Notes::Absolute;
    bool ownRangeNotes = false;
    Context context = Context::None;
    // The entry changes nothing on a single phrase, so it gets no phrase row.
    bool noPhraseRow = false;
};
const WorkSettings kWorkSettings[] = {
    // On a track range no tolerance applies: only notes that touch join.
    {.name = "Join Notes",
     .values = {{"tolerance", 100.0f}},
     .notes = Notes::SpacedPairs,
     .rangeNotes = Notes::TouchingPairs,
     .ownRangeNotes = true},
    {"Swap Chord Notes", {{"selection", 1.0f}}, Notes::ChordRelative},
    {"Permute Chord Notes", {{"unused", 1.0f}}, Notes::ChordRelative},
    {"Quantize", {{"selection", 0.0f}}},
    {"Humanize", {{"amount", 50.0f}, {"len", 50.0f}, {"velo", 50.0f}}},
    {"Strumming", {{"strumming", 50.0f}, {"deltavelo", 10.0f}}},
    {"Swing", {{"division", 2.0f}, {"swing", 50.0f}}},
    {"Staccato-Legato", {{"staccatolegato", 50.0f}}},
    {"Transpose", {{"transpose", 5.0f}}},
    // Only rendered notes of a track can be limited.
    {.name = "Limit Note Range",
     .values = {{"rangelow", 55.0f}, {"rangehi", 72.0f}},
     .noPhraseRow = true},
    // Their default mapping (Preserve phrase shape) onto a one-bar rhythm:
    // dropped on the entry, or played by a rhythm track.
    {.name = "Rhythm Mapper", .values = {}, .context = Context::RhythmPattern},
    {.name = "Follow Track Rhythm", .values = {}, .context = Context::RhythmTrack},
    // Its work function changes nothing by design: a track's audio mix reads
    // its gain, so there is no work here to time.
    {.name = "Audio Gain", .values = {}, .noPhraseRow = true},
    {"Delay Notes", {{"amount", 50.0f}}},
    {"Rotate Notes", {{"amount", 25.0f}}},
    // Slices at quarters (the default boundary): the notes overlap one
    // another, so a boundary at notes would find no place to cut.
    {"Slice Phrase",
     {{"count", 16.0f},
      {"nonoteslicing", 2.0f},
      {"perm", 8.0f},
      {"repeat", 25.0f},
      {"rest", 10.0f}}},
    {"Re-rhythmize Phrase", {{"count", 8.0f}}},
    {"Remove Short Notes", {{"length", 100.0f}}},
    {"Show/Hide Non-Existent Chord Notes", {{"showhide", 1.0f}}, Notes::ChordRelative},
    // Connecting notes go between long notes, whose gap the note length
    // and a sixteenth must fit in.
    {"Insert Connecting Notes", {{"numnotes", 32.0f}, {"length", 2.0f}}, Notes::Quarters},
    {.name = "Insert Connection To Next Phrase",
     .values = {{"connectingnotes", 3.0f}, {"length", 1.0f}},
     .context = Context::NextPhrase},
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

PhraseNoteList NotesFor(const PhraseController& c, int count, int step, bool range)
{
    const WorkSettings* s = SettingsOf(c);
    if (s == nullptr)
        return MakeNotes(Notes::Absolute, count, step);
    return MakeNotes(range && s->ownRangeNotes ? s->rangeNotes : s->notes, count, step);
}

Context ContextOf(const PhraseController& c)
{
    const WorkSettings* s = SettingsOf(c);
    return s != nullptr ? s->context : Context::None;
}

// The phrase a phrase row works on, with its context: alone, or on a track
// of a song of 64 bars (C major, chords C F G C) with what the entry reads.
class PhraseBed
{
public:
    PhraseBed(PhraseController& c, int length)
    {
        const Context context = ContextOf(c);
        if (context == Context::RhythmPattern && c.rhythm != nullptr)
            FillRhythmBar(*c.rhythm);
        if (context != Context::RhythmTrack && context != Context::NextPhrase)
        {
            alone_ = std::make_unique<PhraseInstance>(nullptr);
            alone_->SetLength(length);
            instance_ = alone_.get();
            return;
        }
        song_ = std::make_unique<track_render_test::RenderSong>(16, 4);
        if (context == Context::RhythmTrack)
        {
            // A one-bar rhythm phrase repeats along a rhythm track.
            Track* rhythm = song_->AddTrack(kTrackRhythm);
            PhraseInstance* bar =
                track_render_test::RenderSong::AddPlainPhrase(rhythm, 0, kRhythmBar);
            FillRhythmBar(bar->def.noteList);
            track_render_test::RenderSong::Settle(rhythm);
            if (!c.rows.IsEmpty())
                c.rows.ItemAt(0).user_int = rhythm->ID();
        }
        track_ = song_->AddTrack();
        instance_ = track_render_test::RenderSong::AddPlainPhrase(track_, 0, length);
        if (context == Context::NextPhrase)
            track_render_test::RenderSong::AddPlainPhrase(track_, length, kRhythmBar, {0, 256, 72});
        track_render_test::RenderSong::Settle(track_);
    }

    PhraseInstance& Instance() { return *instance_; }

    // The parameters the entry gets: a phrase on a track gets its track's.
    void PrepareBag(controller_parameters& local, controller_parameters*& bag)
    {
        local.Clear();
        bag = &local;
        if (track_ == nullptr)
            return;
        SongFragment* first =
            song_->song.LocateNearestFragmentByTime(instance_->position, -1).first;
        track_->PrepareGenerationParameters(first, nullptr, instance_);
        bag = &track_->generationParameters;
    }

private:
    std::unique_ptr<track_render_test::RenderSong> song_;
    std::unique_ptr<PhraseInstance> alone_;
    Track* track_ = nullptr;
    PhraseInstance* instance_ = nullptr;
};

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
    const PhraseNoteList notes = NotesFor(*c, kPhraseNotes, 64, false);
    PhraseBed bed(*c, kPhraseNotes * 64);
    PhraseInstance& instance = bed.Instance();
    controller_parameters local;
    controller_parameters* params = nullptr;
    {
        Fill(instance, notes);
        bed.PrepareBag(local, params);
        c->Apply2(&instance, params);
        if (!ChangesNotes(state, {&instance}, notes))
            return;
    }
    long long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Fill(instance, notes);
        bed.PrepareBag(local, params);
        state.ResumeTiming();
        const long long before = chord_bench_allocations.load(std::memory_order_relaxed);
        c->Apply2(&instance, params);
        allocations += chord_bench_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(instance.renderedNotes.CountEvents());
    }
    RecordAllocations(state, allocations);
}

void BM_VariationOnTrackRange(benchmark::State& state, int index)
{
    std::unique_ptr<PhraseController> c = MakeVariation(index);
    c->flags |= PCF_TRACK_CALL;
    const PhraseNoteList notes = NotesFor(*c, kNotesPerRangePhrase, 64, true);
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
        const WorkSettings* s = SettingsOf(*c);
        if (s == nullptr || !s->noPhraseRow)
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
