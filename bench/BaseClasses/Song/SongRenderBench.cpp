// Song::RenderMIDI as the song player calls it on the audio thread: 32
// tracks, one phrase of 8 notes per bar over 64 bars, slices of one quarter
// note (the player's slices begin on multiples of 256 ticks).
//
// Bounds (read them off one run), against a 128-frame block at 48 kHz
// (2.67 ms):
// - BM_SongRenderMIDICached: the slice asked for again, nothing changed; the
//   player's common case. Well under 1% of the block.
// - BM_SongRenderMIDINewSlice: a new slice of a prepared song (phrases
//   rendered, event lists reserved) every call. Well inside the block.
// Neither allocates (CurveRenderAllocationTests proves that part).
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "TAMIDIEventList.h"
#include "Track.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kTracks = 32;
constexpr int kBars = 64;
constexpr int kSlice = 256;

Song* PreparedSong()
{
    auto* song = new Song();
    SongFragment* root = song->TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    for (int bar = 0; bar < kBars; ++bar)
    {
        auto* chord = new SongFragment();
        chord->length = 1024;
        chord->chord.SetTo("Major", 0, 4, 7);
        line->AddChild(chord);
    }
    song->MakeStructureDirty();
    song->Consolidate();
    for (int t = 0; t < kTracks; ++t)
    {
        Instrument instrument;
        instrument.kind = kInstrumentMIDI;
        auto* track = new Track(kTrackInstrument, 0, &instrument, song, false);
        song->AddTrack(track);
        for (int bar = 0; bar < kBars; ++bar)
        {
            auto* phrase = new PhraseInstance(nullptr);
            phrase->length = 1024;
            phrase->def.length = 1024;
            for (int n = 0; n < 8; ++n)
                phrase->def.noteList.AddEvent(
                    PhraseNoteEvent(n * 128, 120, static_cast<short>(48 + (t + n) % 36), -1));
            track->AddPhrase(phrase, bar * 1024);
        }
        track->eventLists[0].Reserve(4096);
        track->eventLists[1].Reserve(4096);
    }
    song->RenderPhrases();
    return song;
}

void BM_SongRenderMIDICached(benchmark::State& state)
{
    Song* song = PreparedSong();
    song->RenderMIDI(0, kSlice, 0, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(song->RenderMIDI(0, kSlice, 0, true));
    delete song;
}
BENCHMARK(BM_SongRenderMIDICached);

void BM_SongRenderMIDINewSlice(benchmark::State& state)
{
    Song* song = PreparedSong();
    const int slices = kBars * 1024 / kSlice;
    int slice = 0;
    int64_t events = 0;
    for (auto _ : state)
    {
        slice = (slice + 1) % slices;
        events += song->RenderMIDI(slice * kSlice, (slice + 1) * kSlice, 0, true);
    }
    state.counters["events/slice"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
    delete song;
}
BENCHMARK(BM_SongRenderMIDINewSlice);
} // namespace
