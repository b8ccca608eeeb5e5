// The fragment walk of one phrase of chord notes (triads, one every 4 or
// 5 ticks, against one chord a bar): rendered again and its MIDI events built
// over the whole phrase, as a render after an edit does. 5,000 notes over
// 8 bars and 20,000 over 32.
// - InPlace: notes in start order, no variation: each fragment renders its
//   window in place.
// - FullWalk: the same with one muted variation, which makes every fragment
//   put its notes back and merge them in.
// - OutOfOrder: the notes written latest first (no variation): the full walk,
//   and events added out of time order.
// - DenseSong: the fixture song of dense out-of-order phrases, eight edits
//   each followed by a render of the song.
//
// Bounds (read them off one run): FullWalk and OutOfOrder within 3x of
// InPlace at each size; DenseSong under 1 s. fresh_pages beside each.
#include "../../../tests/BaseClasses/Phrases/DenseSongSupport.h"
#include "../../../tests/BaseClasses/Phrases/TrackRenderSupport.h"
#include "../../FreshPages.h"
#include "PhraseController.h"
#include "TAMIDIEventList.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
using track_render_test::RenderSong;

enum class Walk
{
    InPlace,
    FullWalk,
    OutOfOrder,
};

struct WalkSong
{
    std::unique_ptr<RenderSong> song;
    Track* track = nullptr;
    int end = 0;
};

WalkSong MakeWalkSong(int notes, Walk walk)
{
    const int bars = notes == 5000 ? 8 : 32;
    WalkSong w;
    w.song = bars == 8 ? std::make_unique<RenderSong>(4, 2) : std::make_unique<RenderSong>(8, 4);
    w.track = w.song->AddTrack();
    w.end = bars * 1024;
    auto* phrase = new PhraseInstance(nullptr);
    phrase->SetLength(w.end);
    phrase->def.noteList.phraseLength = w.end;
    const int onsets = notes / 3;
    for (int k = 0; k < notes; ++k)
    {
        const int i = walk == Walk::OutOfOrder ? notes - 1 - k : k;
        const int onset = i / 3;
        const int start = static_cast<int>(static_cast<int64_t>(onset) * w.end / onsets);
        PhraseNoteEvent note;
        note.InitAsChordNote(start, 4, i % 3, 0, 0, 0);
        note.velocityLevel = 100;
        phrase->def.noteList.AddEvent(note);
    }
    if (walk == Walk::FullWalk)
    {
        auto* muted = new PhraseController();
        muted->flags = PCF_MUTED;
        phrase->variations.AddItem(muted); // the instance deletes it
    }
    w.track->AddPhrase(phrase, 0);
    w.track->eventLists[0].Reserve(2 * notes + 64);
    RenderSong::Settle(w.track);
    return w;
}

void RenderWalk(benchmark::State& state, Walk walk)
{
    WalkSong w = MakeWalkSong(static_cast<int>(state.range(0)), walk);
    TAMIDIEventList& list = w.track->eventLists[0];
    long pages = 0;
    for (auto _ : state)
    {
        const long before = bench_pages::MinorFaults();
        w.track->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
        w.track->RenderMIDI(0, w.end, &list, false);
        pages += bench_pages::MinorFaults() - before;
        benchmark::DoNotOptimize(list.CountEvents());
    }
    state.counters["events"] = list.CountEvents();
    bench_pages::Report(state, pages);
}

void BM_FragmentWalk_InPlace(benchmark::State& state)
{
    RenderWalk(state, Walk::InPlace);
}
void BM_FragmentWalk_FullWalk(benchmark::State& state)
{
    RenderWalk(state, Walk::FullWalk);
}
void BM_FragmentWalk_OutOfOrder(benchmark::State& state)
{
    RenderWalk(state, Walk::OutOfOrder);
}
BENCHMARK(BM_FragmentWalk_InPlace)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FragmentWalk_FullWalk)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FragmentWalk_OutOfOrder)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_FragmentWalk_DenseSong(benchmark::State& state)
{
    const std::string path = std::string(CANTIVO_SOURCE_DIR) + "/tests/" + dense_song::kFixture;
    PhraseNoteList dense;
    if (dense_song::ReadFixture(path, dense) != 0)
    {
        state.SkipWithError("the fixture did not load");
        return;
    }
    long pages = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto song = std::make_unique<Song>();
        dense_song::Build(*song, dense);
        dense_song::Render(*song);
        state.ResumeTiming();
        const long before = bench_pages::MinorFaults();
        for (int k = 0; k < dense_song::kEdits; ++k)
        {
            dense_song::Edit(*song, k);
            dense_song::Render(*song);
        }
        pages += bench_pages::MinorFaults() - before;
        state.PauseTiming();
        song.reset();
        state.ResumeTiming();
    }
    bench_pages::Report(state, pages);
}
BENCHMARK(BM_FragmentWalk_DenseSong)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace
