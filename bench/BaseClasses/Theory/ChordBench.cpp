// Chords against the factory chord library: text parsing (symbols per
// second), rendering on a scale (nanoseconds per call; the audio thread
// renders per note, so every rendering benchmark reports "allocs", the heap
// allocations per call, which must be 0), rendering a phrase's notes against
// a chord, the per-note chord tests, naming on a scale and identification of
// note lists with inversions.
//
// A chord whose names pass the 14 inline bytes of a string costs two heap
// allocations per copy, so the per-note benchmarks run on such a chord
// ("Minor Major 7th", "mMaj7,mmaj7,mM7,minmaj7"): a copy per note shows as
// two allocations per item.
//
// This file replaces malloc and the global operator new of the
// BaseClassesBench program to count allocations (strings allocate with
// malloc, everything else through operator new, which calls malloc); another
// benchmark of the program that needs the count reads chord_bench_allocations.
// Under a sanitizer, which owns malloc, only operator new is counted.
#include "BasicChord.h"
#include "ChordDB.h"
#include "NoteRendering.h"
#include "PhraseNoteEvent.h"
#include "Scale.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

std::atomic<long long> chord_bench_allocations{0};

namespace
{

inline void CountAllocation()
{
    chord_bench_allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CHORD_BENCH_COUNT_MALLOC 0
#else
#define CHORD_BENCH_COUNT_MALLOC 1
#endif

#if CHORD_BENCH_COUNT_MALLOC
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void __libc_free(void* block);

extern "C" void* malloc(size_t size) noexcept
{
    CountAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept
{
    CountAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size) noexcept
{
    CountAllocation();
    return __libc_realloc(block, size);
}

extern "C" void free(void* block) noexcept
{
    __libc_free(block);
}
#endif

// Kept out of line: inlined into a caller, the pairing of new with free
// would look mismatched to the compiler. When malloc counts, operator new is
// counted there.

[[gnu::noinline]] void* operator new(size_t size)
{
    if (!CHORD_BENCH_COUNT_MALLOC)
        CountAllocation();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new[](size_t size)
{
    if (!CHORD_BENCH_COUNT_MALLOC)
        CountAllocation();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    if (!CHORD_BENCH_COUNT_MALLOC)
        CountAllocation();
    return std::malloc(size ? size : 1);
}

[[gnu::noinline]] void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    if (!CHORD_BENCH_COUNT_MALLOC)
        CountAllocation();
    return std::malloc(size ? size : 1);
}

[[gnu::noinline]] void operator delete(void* block) noexcept
{
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

[[gnu::noinline]] void operator delete[](void* block) noexcept
{
    std::free(block);
}

[[gnu::noinline]] void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}

namespace
{

// The factory library of the source tree, loaded once as chord_database.
ChordDB* FactoryChords()
{
    static ChordDB* db = [] {
        const std::filesystem::path folder =
            std::filesystem::path(__FILE__).parent_path() / "../../../App/Resources/DB";
        auto* loaded = new ChordDB(folder.lexically_normal().c_str());
        chord_database = loaded;
        return loaded;
    }();
    return db;
}

// Counts allocations across the timed loop and reports them per item (or
// per iteration when the benchmark sets no item count). Report returns the
// count, taken before the counter itself is stored (which allocates).
class AllocationCount
{
public:
    AllocationCount() : m_before(chord_bench_allocations.load()) {}
    long long Report(benchmark::State& state, long long itemsPerIteration = 1) const
    {
        const long long count = chord_bench_allocations.load() - m_before;
        state.counters["allocs"] =
            benchmark::Counter(static_cast<double>(count) / static_cast<double>(itemsPerIteration),
                               benchmark::Counter::kAvgIterations);
        return count;
    }

private:
    long long m_before;
};

// "Minor Major 7th" of the factory library: both its names live on the heap.
// On root 9, or as degree 5 (vi) in degree form.
BasicChord LongNamedChord(bool degreeForm)
{
    BasicChord chord;
    FactoryChords()->FindChord("Minor Major 7th", &chord);
    chord.root = degreeForm ? 5 : 9;
    chord.degreeForm = degreeForm ? 1 : 0;
    chord.octave = -1;
    return chord;
}

// A phrase of 32 notes of every kind that is rendered against a chord:
// chord notes up and down, scale degrees, the bass and absolute notes.
std::vector<PhraseNoteEvent> PhraseNotes()
{
    std::vector<PhraseNoteEvent> notes(32);
    for (int i = 0; i < 32; i++)
    {
        const int start = 120 * i;
        switch (i % 4)
        {
        case 0:
            notes[i].InitAsChordNote(start, 120, i % 7 - 2, 0, 0, 0);
            break;
        case 1:
            notes[i].InitAsScaleNote(start, 120, i % 9, 0, 0);
            break;
        case 2:
            notes[i].InitAsChordNote(start, 120, 1, 1, 0, -1);
            notes[i].flags = kNoteBass;
            break;
        default:
            notes[i].InitAsAbsoluteNote(start, 120, static_cast<short>(55 + i), -1);
            break;
        }
    }
    return notes;
}

const char* const kSymbols[] = {
    "C",     "Am7/G",    "V7/IV",  "C6/9",         "bbm",  "Am7[Drop 2]", "F#m7b5", "Bb13",
    "ii7",   "bVII",     "57",     "10/5",         "C3maj7", "Ebmaj9",    "G7#9",   "Dsus4",
    "Cxyz",  "E\u266Dm7", "#iv",    "I/bIII",      "Cadd9", "Abdim7",     "B7b9",   "m7",
};
constexpr int kSymbolCount = sizeof(kSymbols) / sizeof(kSymbols[0]);

void BM_ChordTextParse(benchmark::State& state)
{
    if (FactoryChords()->CountPhysicalRecords() == 0)
    {
        state.SkipWithError("factory chord library not found");
        return;
    }
    BasicChord chord;
    int i = 0;
    // Parsing may allocate (names are copied); the count also shows that the
    // counter sees what the library allocates.
    const long long before = chord_bench_allocations.load();
    for (auto _ : state)
    {
        chord.SetTo(kSymbols[i]);
        benchmark::DoNotOptimize(chord.root);
        if (++i == kSymbolCount)
            i = 0;
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(chord_bench_allocations.load() - before),
                           benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("symbols");
}
BENCHMARK(BM_ChordTextParse);

// Rendering as phrase rendering does it, once per note: a chord already set
// up, rendered again on the track's scale.
void RenderOnScale(benchmark::State& state, BasicChord chord, bool voiced)
{
    Scale scale("Minor", 0, nullptr);
    scale.SetBaseNote(9);
    if (voiced)
        chord.SetUniversalVoicing(PString("2ND INV@1;1;0$1;1;0;0$1;1;0;0;0"));
    chord.RenderNotes(&scale);
    const long long before = chord_bench_allocations.load();
    for (auto _ : state)
    {
        chord.RenderNotes(&scale);
        benchmark::DoNotOptimize(chord.voicedNotes[0]);
    }
    const long long allocations = chord_bench_allocations.load() - before;
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    if (allocations != 0)
        state.SkipWithError("rendering allocated");
}

void BM_RenderPitchClassChord(benchmark::State& state)
{
    BasicChord chord;
    chord.SetTo("Dm7", 0, 3, 7, 10);
    chord.root = 2;
    RenderOnScale(state, chord, false);
}
BENCHMARK(BM_RenderPitchClassChord);

void BM_RenderDegreeChord(benchmark::State& state)
{
    BasicChord chord;
    chord.SetTo("iv", 0, 3, 7);
    chord.degreeForm = 1;
    chord.root = 3;
    RenderOnScale(state, chord, false);
}
BENCHMARK(BM_RenderDegreeChord);

void BM_RenderVoicedChord(benchmark::State& state)
{
    BasicChord chord;
    chord.SetTo("Am7", 0, 3, 7, 10);
    chord.root = 9;
    RenderOnScale(state, chord, true);
}
BENCHMARK(BM_RenderVoicedChord);

void BM_NoteAtAbsolute(benchmark::State& state)
{
    Scale scale("Major", 0, nullptr);
    BasicChord chord;
    chord.SetTo("7", 0, 4, 7, 10);
    int index = -6;
    const long long before = chord_bench_allocations.load();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(chord.NoteAtAbsolute(index, &scale));
        if (++index == 6)
            index = -6;
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(chord_bench_allocations.load() - before),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NoteAtAbsolute);

// Identification of note lists that no record matches exactly, so that the
// inversion pass scores every fitting record of the library.
void BM_IdentifyWithInversions(benchmark::State& state)
{
    if (FactoryChords()->CountPhysicalRecords() == 0)
    {
        state.SkipWithError("factory chord library not found");
        return;
    }
    static const unsigned char kLists[][6] = {
        {64, 67, 72, 0, 0, 0},  {67, 72, 76, 0, 0, 0},    {55, 60, 64, 70, 0, 0},
        {64, 68, 72, 76, 0, 0}, {60, 61, 67, 0, 0, 0},    {65, 69, 72, 74, 79, 0},
    };
    static const int kCounts[] = {3, 3, 4, 4, 3, 5};
    BasicChord chord;
    int i = 0;
    const AllocationCount count;
    for (auto _ : state)
    {
        FactoryChords()->FindChord(kLists[i], kCounts[i], &chord, true, false);
        benchmark::DoNotOptimize(chord.root);
        if (++i == 6)
            i = 0;
    }
    count.Report(state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdentifyWithInversions);

// Rendering a phrase's notes against a long-named degree-form chord, as a
// phrase instance renders its notes and the note editor turns a dragged
// pitch back into a relative note: per note one rendering of the chord and
// one conversion back. Items are notes; "allocs" is per note and must be 0.
void BM_RenderPhraseNotes(benchmark::State& state)
{
    if (FactoryChords()->CountPhysicalRecords() == 0)
    {
        state.SkipWithError("factory chord library not found");
        return;
    }
    Scale scale("Minor", 0, nullptr);
    scale.SetBaseNote(4);
    BasicChord chord = LongNamedChord(true);
    std::vector<PhraseNoteEvent> notes = PhraseNotes();
    const long long perIteration = static_cast<long long>(notes.size());
    const AllocationCount count;
    for (auto _ : state)
    {
        for (PhraseNoteEvent& note : notes)
        {
            const short pitch =
                RenderSingleEventV2(&note, &chord, &scale, true, true, kTransposeSorted, 3, true);
            NoteFlag flags = 0;
            signed char value = 0;
            signed char steps = 0;
            signed char offset = 0;
            signed char octave = 0;
            ConvertToRelativeNoteV2(kRelativeChordScaleSteps, pitch, &scale, &chord, &flags, &value,
                                    &steps, &offset, &octave);
            benchmark::DoNotOptimize(value);
        }
    }
    const long long allocations = count.Report(state, perIteration);
    state.SetItemsProcessed(state.iterations() * perIteration);
    if (allocations != 0)
        state.SkipWithError("rendering allocated");
}
BENCHMARK(BM_RenderPhraseNotes);

// The chord tests made for every note of a phrase (is the pitch a chord
// note, and which one) against a long-named degree-form chord. Items are
// notes.
void BM_ChordNoteTests(benchmark::State& state)
{
    if (FactoryChords()->CountPhysicalRecords() == 0)
    {
        state.SkipWithError("factory chord library not found");
        return;
    }
    Scale scale("Major", 0, nullptr);
    scale.SetBaseNote(2);
    const BasicChord chord = LongNamedChord(true);
    const AllocationCount count;
    for (auto _ : state)
    {
        for (short pitch = 48; pitch < 80; pitch++)
        {
            int index = -1;
            benchmark::DoNotOptimize(chord.IncludesNote(pitch, &scale, &index));
            benchmark::DoNotOptimize(chord.LocateNoteIndexForAbsoluteNote(pitch, &scale));
        }
    }
    count.Report(state, 32);
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_ChordNoteTests);

// Naming a long-named pitch-class chord on a scale as degree and analysis
// symbols and as a long name; the names themselves may allocate.
void BM_NameChordOnScale(benchmark::State& state)
{
    if (FactoryChords()->CountPhysicalRecords() == 0)
    {
        state.SkipWithError("factory chord library not found");
        return;
    }
    Scale scale("Major", 0, nullptr);
    BasicChord chord = LongNamedChord(false);
    const AllocationCount count;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            chord.GetShortName(kChordNamingDegree, &scale, true, false).Length());
        benchmark::DoNotOptimize(
            chord.GetShortName(kChordNamingAnalysis, &scale, true, false).Length());
        benchmark::DoNotOptimize(chord.GetLongName(kChordNamingDegree, &scale).Length());
    }
    count.Report(state);
}
BENCHMARK(BM_NameChordOnScale);

// Whether a scale holds each chord of the library at each root, as the
// chords-of-a-scale look-ups and the chord menus test them. Items are tests.
void BM_ScaleIncludesChords(benchmark::State& state)
{
    ChordDB* db = FactoryChords();
    const int records = db->CountPhysicalRecords();
    if (records == 0)
    {
        state.SkipWithError("factory chord library not found");
        return;
    }
    Scale scale("Major", 0, nullptr);
    const AllocationCount count;
    for (auto _ : state)
    {
        for (int r = 0; r < records; r++)
        {
            BasicChord* chord = db->ChordAt(r);
            for (short root = 0; root < 12; root++)
            {
                chord->SetBaseNote(root);
                benchmark::DoNotOptimize(scale.IncludesChord(chord));
            }
        }
    }
    count.Report(state, 12LL * records);
    state.SetItemsProcessed(state.iterations() * 12 * records);
}
BENCHMARK(BM_ScaleIncludesChords);

} // namespace
