// The chord candidate search against its floor, one pass rendering every
// chord of the factory library on twelve roots (the search must stay within
// 1.3 times of it), and the chord analysis of phrases: 64 bars of 4/4 with
// five pitch classes a bar (every bar divided), and one 16-beat measure with
// a note on every beat, reporting the candidate searches it made.
#include "BasicChord.h"
#include "ChordAnalysis.h"
#include "ChordDB.h"
#include "PhraseInstance.h"
#include "Scale.h"
#include "Signature.h"
#include "TList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>

namespace
{

// The factory library of the source tree (__FILE__ may be relative to the
// build folder: run the program from there).
ChordDB* Chords(benchmark::State& state)
{
    static ChordDB* db = []
    {
        const std::filesystem::path folder =
            std::filesystem::path(__FILE__).parent_path() / "../../../App/Resources/DB";
        return new ChordDB(folder.lexically_normal().c_str());
    }();
    if (db->ChordAt(0) == nullptr)
        state.SkipWithError("factory chord library not found");
    return db;
}

void BM_ChordSearchFloor(benchmark::State& state)
{
    ChordDB* db = Chords(state);
    Scale tmp("tmp", 0, nullptr);
    BasicChord work;
    for (auto _ : state)
    {
        for (int i = 0;; i++)
        {
            BasicChord* stored = db->ChordAt(i);
            if (stored == nullptr)
                break;
            work = *stored;
            for (int root = 0; root < 12; root++)
            {
                work.SetBaseNote(static_cast<short>(root));
                work.RenderNotes(&tmp);
                benchmark::DoNotOptimize(work.renderedNotes[0]);
            }
        }
    }
}
BENCHMARK(BM_ChordSearchFloor);

// Unsorted searches of a triad (range 0) and of a sixth chord (range 1).
void BM_AnalyzeNotesForChord(benchmark::State& state)
{
    ChordDB* db = Chords(state);
    const bool sixth = state.range(0) != 0;
    chdinfo record;
    int32_t flags[128];
    for (auto _ : state)
    {
        std::fill(flags, flags + 128, 0);
        flags[60] = flags[64] = flags[67] = 1;
        if (sixth)
            flags[57] = 1;
        benchmark::DoNotOptimize(PhraseInstance::AnalyzeNotesForChord(flags, 0, 0, db, &record));
    }
    state.counters["candidates"] = record.candidate_count;
}
BENCHMARK(BM_AnalyzeNotesForChord)->Arg(0)->Arg(1);

void AddTriad(PhraseInstance& phrase, int start, int length, short root)
{
    for (short offset : {0, 4, 7})
        phrase.def.noteList.AddEvent(PhraseNoteEvent(start, length, root + offset, 100));
}

void BM_PhraseAnalysis64Bars(benchmark::State& state)
{
    ChordDB* db = Chords(state);
    PhraseInstance phrase(nullptr);
    phrase.length = phrase.def.length = 64 * 1024;
    // C major then F major in every bar: five classes, always divided.
    for (int bar = 0; bar < 64; bar++)
    {
        AddTriad(phrase, bar * 1024, 512, 60);
        AddTriad(phrase, bar * 1024 + 512, 512, 65);
    }
    int64_t searches = 0;
    int chords = 0;
    for (auto _ : state)
    {
        TObjectList<BasicChord*> list;
        const int64_t before = chord_candidate_search_count;
        phrase.AnalyzeAbsolutePhraseForChordsAndFragment(Signature(4, 4), 0, db, &list, false, 0);
        searches = chord_candidate_search_count - before;
        chords = list.CountItems();
    }
    state.counters["searches"] = static_cast<double>(searches);
    state.counters["chords"] = chords;
}
BENCHMARK(BM_PhraseAnalysis64Bars)->Unit(benchmark::kMillisecond);

void BM_PhraseAnalysis16BeatMeasure(benchmark::State& state)
{
    ChordDB* db = Chords(state);
    PhraseInstance phrase(nullptr);
    phrase.length = phrase.def.length = 16 * 256;
    // One note on every beat, through the C major scale.
    const short scale[7] = {60, 62, 64, 65, 67, 69, 71};
    for (int beat = 0; beat < 16; beat++)
        phrase.def.noteList.AddEvent(PhraseNoteEvent(beat * 256, 256, scale[beat % 7], 100));
    int64_t searches = 0;
    for (auto _ : state)
    {
        TObjectList<BasicChord*> list;
        const int64_t before = chord_candidate_search_count;
        phrase.AnalyzeAbsolutePhraseForChordsAndFragment(Signature(16, 4), 0, db, &list, false, 0);
        searches = chord_candidate_search_count - before;
    }
    state.counters["searches"] = static_cast<double>(searches);
}
BENCHMARK(BM_PhraseAnalysis16BeatMeasure)->Unit(benchmark::kMillisecond);

} // namespace
