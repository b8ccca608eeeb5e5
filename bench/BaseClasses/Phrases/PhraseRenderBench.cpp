// Rendering a phrase instance: the MIDI events of one host block, the
// window rendering against a chord and scale, and the automatic
// transposition that renders the phrase once per amount tried.
//
// Bounds (read them off one run):
// - BM_RenderMIDI64Notes: far inside a 128-frame block at 48 kHz (2.67 ms);
//   the audio thread calls it once per phrase and block, into a reserved
//   list, without allocating (CurveRenderAllocationTests proves that part).
// - BM_RenderV2_1000Notes: a dirty phrase may be rendered within a block.
// - BM_AutoTranspose60Steps: a target out of reach, so all 60 amounts are
//   rendered; control side.
#include "BasicChord.h"
#include "PhraseInstance.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "TAMIDIEventList.h"
#include "Track.h"

#include <benchmark/benchmark.h>

namespace
{

BasicChord Triad()
{
    BasicChord chord;
    chord.name = "Test";
    chord.shortNames = "t";
    for (short n : {0, 4, 7})
        chord.notes[chord.noteCount++] = n;
    return chord;
}

// count notes of every kind, 64 ticks apart.
void AddMixedNotes(PhraseNoteList& list, int count)
{
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent note;
        note.start = i * 64;
        note.length = 96;
        switch (i % 4)
        {
        case 0:
            note.InitAsChordNote(i * 64, 96, i % 5, i % 3 - 1, 0, 0);
            break;
        case 1:
            note.InitAsScaleNote(i * 64, 96, i % 9, 0, 0);
            break;
        case 2:
            note.InitAsAbsoluteNote(i * 64, 96, static_cast<short>(48 + i % 30), -1);
            break;
        default:
            note.flags = kNoteChord | kNoteFromTop | kNoteSnapToScale;
            note.noteValue = -1;
            note.semitoneOffset = 1;
            break;
        }
        list.AddEvent(note);
    }
}

void BM_RenderMIDI64Notes(benchmark::State& state)
{
    PhraseInstance phrase(nullptr);
    for (int i = 0; i < 64; i++)
    {
        PhraseNoteEvent note(i * 64, 96, static_cast<short>(48 + i % 30), -1);
        note.renderedNote = note.noteValue;
        note.expression = 0.8f;
        if (i % 4 == 0)
            note.articulation = (25 << 24) | (90 << 16) | 0x8000;
        phrase.renderedNotes.AddEvent(note);
    }
    TAMIDIEventList list;
    list.Reserve(4096);
    for (auto _ : state)
    {
        list.Clear();
        // The whole phrase in one range: every note's on and off.
        phrase.RenderMIDI(0, 4096 + 96, &list);
        benchmark::DoNotOptimize(list.EventAt(0));
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_RenderMIDI64Notes);

void BM_RenderV2_1000Notes(benchmark::State& state)
{
    PhraseInstance phrase(nullptr);
    AddMixedNotes(phrase.renderedNotes, 1000);
    phrase.SetTranspose(3, kTransposeSorted, false);
    BasicChord chord = Triad();
    Scale scale("Major", 7, nullptr);
    for (auto _ : state)
    {
        phrase.RenderV2(0, 1000 * 64, &chord, &scale, true, true, false);
        benchmark::DoNotOptimize(phrase.renderedNotes.EventAt(999).renderedNote);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RenderV2_1000Notes);

void BM_AutoTranspose60Steps(benchmark::State& state)
{
    Song song;
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    auto* chordFragment = new SongFragment();
    chordFragment->length = 8192;
    chordFragment->chord.SetTo("Major", 0, 4, 7);
    line->AddChild(chordFragment);
    song.CalculateFragmentLengths(nullptr);
    auto* track = new Track(kTrackRhythm, 1, nullptr, &song, false);
    song.tracks.AddItem(track);

    PhraseInstance phrase(nullptr);
    phrase.track = track;
    phrase.SetLength(4096);
    AddMixedNotes(phrase.renderedNotes, 64);
    for (auto _ : state)
        benchmark::DoNotOptimize(phrase.AutoTranspose(500.0f, kTransposeSorted));
}
BENCHMARK(BM_AutoTranspose60Steps)->Unit(benchmark::kMicrosecond);

} // namespace
