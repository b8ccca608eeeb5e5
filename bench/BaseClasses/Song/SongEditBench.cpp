// Structure edits on a song of 2,000 chord fragments (ten parts of ten lines
// of twenty quarter notes, no tracks): RemoveTimeV2 of one fragment,
// PasteMasterTrack of one copied fragment and OverwriteFragmentAt of one
// fragment, each in the middle of the song and with the consolidation that
// makes the song usable again. Each must stay well under one 16 ms editor
// frame; the undoing step between iterations is not timed.
#include "Song.h"
#include "SongFragment.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kParts = 10;
constexpr int kLinesPerPart = 10;
constexpr int kChordsPerLine = 20;
constexpr int kChordLength = 256;
// A chord fragment boundary in the middle of the song.
constexpr int kMiddle = kParts * kLinesPerPart * kChordsPerLine / 2 * kChordLength;

SongFragment* NewChord(short root)
{
    auto* chord = new SongFragment();
    chord->length = kChordLength;
    chord->chord.SetTo(static_cast<short>(root % 12), root % 2 != 0);
    return chord;
}

void BuildSong(Song& song)
{
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    for (int p = 0; p < kParts; ++p)
    {
        auto* part = new SongFragment();
        root->AddChild(part);
        for (int l = 0; l < kLinesPerPart; ++l)
        {
            auto* line = new SongFragment();
            part->AddChild(line);
            for (int c = 0; c < kChordsPerLine; ++c)
                line->AddChild(NewChord(static_cast<short>(c * 5)));
        }
    }
    song.MakeStructureDirty();
    song.Consolidate();
}

void RemoveTimeV2(benchmark::State& state)
{
    Song song;
    BuildSong(song);
    for (auto _ : state)
    {
        song.RemoveTimeV2(kMiddle, kChordLength);
        state.PauseTiming();
        SongFragment* next = song.LocateFragmentByTime(kMiddle, SongFragment::kLevelChord);
        next->parent->AddChildBefore(NewChord(3), next);
        song.MakeStructureDirty();
        song.Consolidate();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(song.TopFragment()->length);
}
BENCHMARK(RemoveTimeV2)->Unit(benchmark::kMicrosecond);

void PasteMasterTrack(benchmark::State& state)
{
    Song song;
    BuildSong(song);
    song.CopyMasterTrackDontSplitOriginalChords(0, kChordLength, nullptr);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(song.PasteMasterTrack(kMiddle));
        state.PauseTiming();
        song.RemoveFragment(song.LocateFragmentByTime(kMiddle, SongFragment::kLevelChord), false);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(song.TopFragment()->length);
}
BENCHMARK(PasteMasterTrack)->Unit(benchmark::kMicrosecond);

// Equal lengths at a boundary: the fragment there is replaced, so the song
// keeps its size from one iteration to the next.
void OverwriteFragmentAt(benchmark::State& state)
{
    Song song;
    BuildSong(song);
    short root = 0;
    for (auto _ : state)
    {
        SongFragment* chord = NewChord(++root);
        if (!song.OverwriteFragmentAt(kMiddle, chord))
            delete chord;
        song.MakeStructureDirty();
        song.Consolidate();
    }
    benchmark::DoNotOptimize(song.TopFragment()->length);
}
BENCHMARK(OverwriteFragmentAt)->Unit(benchmark::kMicrosecond);
} // namespace
