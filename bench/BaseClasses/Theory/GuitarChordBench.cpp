// Guitar chord fingering: the chord link on a triad against a bare
// enumeration of the same windows (the same candidates and recursion, with
// no judging, no repeats removed and no sorting; the link should stay within
// twice its time), the worst chord (six pitch classes that need all three
// searches; within 50 ms), and re-fingering every chord of a 200-chord song
// (within one 16 ms frame).
#include "BasicChord.h"
#include "GuitarChordSearch.h"
#include "Song.h"
#include "SongFragment.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

BasicChord ChordOf(std::initializer_list<int> offsets)
{
    BasicChord chord;
    chord.SetToCMajor();
    chord.noteCount = 0;
    for (int n : offsets)
        chord.notes[chord.noteCount++] = static_cast<int16_t>(n);
    chord.RenderNotes(nullptr);
    return chord;
}

void ChordLinkTriad(benchmark::State& state)
{
    BasicChord chord = ChordOf({0, 4, 7});
    for (auto _ : state)
    {
        chord.fingering.Reset();
        chord.GetGuitarChordFingering(true);
        benchmark::DoNotOptimize(chord.fingering);
    }
    state.counters["flag"] = chord.fingering.status;
}
BENCHMARK(ChordLinkTriad)->Unit(benchmark::kMicrosecond);

// Every combination of in-window candidates per base fret and pass, counted.
struct Bare
{
    std::vector<int> frets[6];
    long long leaves = 0;
    int base = 0;
    int spread = 3;

    void Place(int s)
    {
        bool any = false;
        for (int f : frets[s])
        {
            if (f < base || f > base + spread)
                continue;
            any = true;
            if (s == 5)
                leaves++;
            else
                Place(s + 1);
        }
        if (!any)
        {
            if (s == 5)
                leaves++;
            else
                Place(s + 1);
        }
    }
};

void BareEnumerationTriad(benchmark::State& state)
{
    const guitar_setup& setup = global_guitar_setup;
    Bare bare;
    for (auto _ : state)
    {
        // The candidate lists as the search builds them: C, E or G.
        for (int s = 0; s < 6; s++)
        {
            bare.frets[s].clear();
            for (int f = setup.from_fret; f <= setup.to_fret; f++)
            {
                const int pc = (setup.notes[s] + f) % 12;
                if (pc == 0 || pc == 4 || pc == 7)
                    bare.frets[s].push_back(f);
            }
        }
        bare.leaves = 0;
        for (bare.base = setup.from_fret; bare.base <= setup.to_fret; bare.base++)
            for (int pass = 0; pass <= 3; pass++)
                bare.Place(pass);
        benchmark::DoNotOptimize(bare.leaves);
    }
    state.counters["leaves"] = static_cast<double>(bare.leaves);
}
BENCHMARK(BareEnumerationTriad)->Unit(benchmark::kMicrosecond);

// A chromatic cluster of six classes: the first two searches find nothing,
// the third searches the whole neck with a spread of 12.
void WorstChord(benchmark::State& state)
{
    BasicChord chord = ChordOf({0, 1, 2, 3, 4, 5});
    for (auto _ : state)
    {
        chord.fingering.Reset();
        chord.GetGuitarChordFingering(true);
        benchmark::DoNotOptimize(chord.fingering);
    }
    state.counters["flag"] = chord.fingering.status;
}
BENCHMARK(WorstChord)->Unit(benchmark::kMillisecond);

void ThirdSearchSixClasses(benchmark::State& state)
{
    TArray<int> notes;
    for (int n : {60, 62, 64, 65, 67, 69})
        notes.Add(n);
    TArray<guitar_fingering> found;
    for (auto _ : state)
    {
        FindPossibleFingerings2(notes, found, global_guitar_setup, 0, 23, 12, 5, sort_by_score, 3,
                                0);
        benchmark::DoNotOptimize(found.CountItems());
    }
    state.counters["found"] = found.CountItems();
}
BENCHMARK(ThirdSearchSixClasses)->Unit(benchmark::kMillisecond);

void FindNewFingeringForAllChords(benchmark::State& state)
{
    Song song;
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    auto* part = new SongFragment();
    root->AddChild(part);
    for (int l = 0; l < 10; ++l)
    {
        auto* line = new SongFragment();
        part->AddChild(line);
        for (int c = 0; c < 20; ++c)
        {
            auto* chord = new SongFragment();
            chord->length = 256;
            chord->chord.SetTo(static_cast<short>((c * 5) % 12), c % 2 != 0);
            line->AddChild(chord);
        }
    }
    song.MakeStructureDirty();
    song.Consolidate();
    for (auto _ : state)
        song.FindNewFingeringForAllChords();
    state.counters["chords"] = 200;
}
BENCHMARK(FindNewFingeringForAllChords)->Unit(benchmark::kMillisecond);

} // namespace
