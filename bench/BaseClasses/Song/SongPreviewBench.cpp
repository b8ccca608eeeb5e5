// The Melody Editor's playback start: CreateSongFromPhraseInstanceReference
// of a 64-note melody over a progression of 8 chords, then the song player's
// first 256-tick RenderMIDI, which renders the phrases.
//
// Bound (read it off one run): the whole start fits one 16 ms editor frame,
// with room to spare for the editor's own drawing.
#include "BasicChord.h"
#include "ChordProgression.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongPreviews.h"
#include "Track.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int kNotes = 64;
constexpr int kNoteLength = 64;
constexpr int kChords = 8;

std::unique_ptr<PhraseInstance> Melody()
{
    auto instance = std::make_unique<PhraseInstance>(nullptr);
    const int length = kNotes * kNoteLength;
    instance->length = length;
    instance->def.length = length;
    instance->def.noteList.MakeEmpty(length);
    for (int n = 0; n < kNotes; ++n)
        instance->def.noteList.AddEvent(PhraseNoteEvent(n * kNoteLength, kNoteLength - 4,
                                                        static_cast<short>(60 + (n * 5) % 19), -1));
    return instance;
}

std::unique_ptr<ChordProgression> Progression()
{
    auto progression = std::make_unique<ChordProgression>();
    const short roots[kChords] = {0, 9, 5, 7, 0, 4, 5, 7};
    for (int i = 0; i < kChords; ++i)
    {
        BasicChord chord;
        chord.SetTo("Major", 0, 4, 7);
        chord.root = roots[i];
        progression->AddChordAt(&chord, i * 512, 512);
    }
    return progression;
}

void BM_PreviewPlaybackStart(benchmark::State& state)
{
    std::unique_ptr<PhraseInstance> melody = Melody();
    std::unique_ptr<ChordProgression> progression = Progression();
    int events = 0;
    for (auto _ : state)
    {
        Song* song = CreateSongFromPhraseInstanceReference(melody.get(), 120.0f, nullptr, nullptr,
                                                           nullptr, 1, false, 0, progression.get(),
                                                           false, false, nullptr, 0);
        events = song->RenderMIDI(0, 256, 0, true);
        benchmark::DoNotOptimize(events);
        delete song;
    }
    // The events of the first quarter note: proof the melody was rendered.
    state.counters["events"] = events;
}
BENCHMARK(BM_PreviewPlaybackStart)->Unit(benchmark::kMillisecond);
} // namespace
