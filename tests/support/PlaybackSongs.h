#pragma once
// The playback load the allocation tests and the benchmarks share: tracks of
// sixteenths over 4/4 bars, each track on its own channel with a rising
// volume curve. Header only, so the benchmarks can use it too.
#include "Instrument.h"
#include "MIDICCCurveList.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

namespace cantivo_test
{

// A tempo of 0 or less follows the host's tempo.
inline void BuildSixteenthsSong(Song& song, int tracks, int bars, float tempo)
{
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = tempo > 0.0f ? tempo : SongFragment::kTempoFollowHost;
    root->signature = Signature(4, 4);
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    for (int bar = 0; bar < bars; ++bar)
    {
        auto* chord = new SongFragment();
        chord->length = 1024;
        line->AddChild(chord);
    }
    song.MakeStructureDirty();
    song.Consolidate();
    for (int t = 0; t < tracks; ++t)
    {
        Instrument instrument;
        instrument.kind = kInstrumentMIDI;
        auto* track = new Track(kTrackInstrument, 0, &instrument, &song, false);
        song.AddTrack(track);
        track->SetMIDIChannel(t);
        MIDICCCurve* volume = track->AddMIDIController(7, false);
        volume->AddPoint(0, 0.2f, 1.0f, kCurveExponential, false);
        volume->AddPoint(bars * 1024, 0.9f, 1.0f, kCurveExponential, false);
        for (int bar = 0; bar < bars; ++bar)
        {
            auto* phrase = new PhraseInstance(nullptr);
            phrase->length = 1024;
            phrase->def.length = 1024;
            for (int n = 0; n < 16; ++n)
                phrase->def.noteList.AddEvent(
                    PhraseNoteEvent(n * 64, 48, static_cast<short>(40 + t + n), -1));
            track->AddPhrase(phrase, bar * 1024);
        }
    }
}

} // namespace cantivo_test
