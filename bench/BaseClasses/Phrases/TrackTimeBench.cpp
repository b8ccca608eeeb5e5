// The consistency check of a track holding 10,000 phrases (a quarter of
// them linked copies of earlier ones): the check of a list already in
// order, and the sort of a shuffled list with the check. Every edit of the
// phrase list ends in this check, so its cost bounds the cost of an edit on
// a long track.
//
// Read the figures off one run: phrases per second are reported as
// items_per_second. On the development machine the check of the ordered
// list takes about 0.35 ms and the sort with the check about 1.3 ms; the
// shuffled case should stay within a few times the ordered one (qsort's
// n log n against one pass over the list).
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kPhrases = 10000;
constexpr int kStep = 256;

struct LongTrack
{
    LongTrack()
    {
        // One line long enough for every phrase.
        SongFragment* root = song.TopFragment();
        root->signature = Signature(4, 4);
        auto* part = new SongFragment();
        root->AddChild(part);
        auto* line = new SongFragment();
        part->AddChild(line);
        for (int i = 0; i < 10; ++i)
        {
            auto* chord = new SongFragment();
            chord->length = kPhrases * kStep / 10;
            line->AddChild(chord);
        }
        song.MakeStructureDirty();
        song.Consolidate();
        track = new Track(kTrackInstrument, 1, nullptr, &song, false);
        song.AddTrack(track);
        // Placed directly: adding one at a time would check the list each time.
        for (int i = 0; i < kPhrases; ++i)
        {
            auto* phrase = new PhraseInstance(nullptr);
            phrase->SetLength(kStep);
            phrase->position = i * kStep;
            phrase->track = track;
            if (i % 4 == 3)
                phrase->ghostSource = track->PhraseAt(i - 3);
            track->phrases.AddItem(phrase);
        }
        order.assign(track->phrases.begin(), track->phrases.end());
    }

    void Shuffle()
    {
        std::shuffle(order.begin(), order.end(), random);
        std::copy(order.begin(), order.end(), track->phrases.begin());
    }

    Song song;
    Track* track = nullptr;
    std::vector<PhraseInstance*> order;
    std::mt19937 random{1234};
};

void BM_TrackConsistencySorted(benchmark::State& state)
{
    LongTrack fixture;
    for (auto _ : state)
    {
        fixture.track->MakePhraseListDirty(true, true);
        benchmark::DoNotOptimize(fixture.track->PhraseAt(0));
    }
    state.SetItemsProcessed(state.iterations() * kPhrases);
    state.counters["phrases"] = fixture.track->CountPhrases();
}
BENCHMARK(BM_TrackConsistencySorted)->Unit(benchmark::kMicrosecond);

void BM_TrackConsistencyShuffled(benchmark::State& state)
{
    LongTrack fixture;
    for (auto _ : state)
    {
        state.PauseTiming();
        fixture.Shuffle();
        state.ResumeTiming();
        fixture.track->MakePhraseListDirty(true, true);
        benchmark::DoNotOptimize(fixture.track->PhraseAt(0));
    }
    state.SetItemsProcessed(state.iterations() * kPhrases);
    state.counters["phrases"] = fixture.track->CountPhrases();
}
BENCHMARK(BM_TrackConsistencyShuffled)->Unit(benchmark::kMicrosecond);
} // namespace
