#pragma once
// The four-track song the phrase editor's gallery, tests, fuzz seeds and
// benchmarks draw: a melody, a chord pattern, a bass line and drums with a
// drum map, each bar one phrase from the real generators with fixed seeds,
// rendered against the song's chords (C, Am, F, G repeated) and C major.
// Header only, so the benchmarks can use it too.
#include "BassGenerator.h"
#include "Instrument.h"
#include "MelodyGenerators.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PianoChordPattern.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <cstdint>

namespace cantivo_test
{

using PhraseInitializer = void (*)(PhraseDef*);

// Seeds every row of the phrase's generator, so that the song is the same
// on every run.
inline void SeedGenerator(PhraseInstance* phrase, uint64_t seed)
{
    PhraseController* c = phrase->def.controller;
    if (c == nullptr)
        return;
    for (int i = 0; i < c->CountRows(); i++)
        c->rows.ItemAt(i).rnd = rnd_context{seed + uint64_t(i) * 7919u, 0x5678u + seed};
}

// step: the rhythm the generator fills, one note every step ticks.
inline Track* AddGeneratedTrack(Song& song, TrackType type, int channel, PhraseInitializer init,
                                int bars, int barsPerPhrase, uint64_t seed, int step)
{
    Instrument instrument;
    instrument.kind = kInstrumentMIDI;
    auto* track = new Track(type, 0, &instrument, &song, false);
    song.AddTrack(track);
    track->SetMIDIChannel(channel);
    for (int bar = 0; bar < bars; bar += barsPerPhrase)
    {
        PhraseDef def;
        init(&def);
        def.length = 1024 * barsPerPhrase;
        def.flags |= kPDefGenerated | kPDefRegenerate;
        def.rhythmList.MakeEmpty(def.length);
        for (int tick = 0; tick < def.length; tick += step)
            def.rhythmList.AddEvent(PhraseNoteEvent(tick, step - step / 8, 60, -2));
        auto* phrase = new PhraseInstance(&def);
        SeedGenerator(phrase, seed + uint64_t(bar) * 131u);
        track->AddPhrase(phrase, bar * 1024);
    }
    return track;
}

// bars of 4/4 with one chord fragment per bar.
inline void BuildChordStructure(Song& song, int bars)
{
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    static const short roots[4] = {0, 9, 5, 7};
    for (int bar = 0; bar < bars; ++bar)
    {
        auto* chord = new SongFragment();
        chord->length = 1024;
        chord->chord.SetTo(roots[bar % 4], bar % 4 == 1);
        line->AddChild(chord);
    }
    song.MakeStructureDirty();
    song.Consolidate();
}

// The four tracks over bars bars, rendered (about 86 notes a bar). The drum
// track carries a small General MIDI drum map.
inline void BuildFourTrackSong(Song& song, int bars)
{
    BuildChordStructure(song, bars);
    AddGeneratedTrack(song, kTrackInstrument, 0, InitializeMelodyGenerator, bars, 4, 11, 64);
    AddGeneratedTrack(song, kTrackInstrument, 1, InitializePianoChordPatternGenerator, bars, 1, 23,
                      128);
    AddGeneratedTrack(song, kTrackInstrument, 2, InitializeBassGenerator, bars, 1, 37, 64);
    // The drums are a written groove (the percussion generator needs rows
    // of its own): kick on 1 and 3, snare on 2 and 4, closed hats in 16ths.
    Instrument kit;
    kit.kind = kInstrumentMIDI;
    auto* drums = new Track(kTrackDrum, 0, &kit, &song, false);
    song.AddTrack(drums);
    drums->SetMIDIChannel(9);
    for (int bar = 0; bar < bars; ++bar)
    {
        auto* groove = new PhraseInstance(nullptr);
        groove->length = 1024;
        groove->def.length = 1024;
        for (int step = 0; step < 16; ++step)
        {
            PhraseNoteEvent hat(step * 64, 32, step % 4 == 2 ? 46 : 42, 80);
            hat.flags |= kNoteAbsolute;
            groove->def.noteList.AddEvent(hat);
            if (step % 8 == 0 || step % 8 == 4)
            {
                PhraseNoteEvent hit(step * 64, 64, step % 8 == 0 ? 36 : 38, 110);
                hit.flags |= kNoteAbsolute;
                groove->def.noteList.AddEvent(hit);
            }
        }
        drums->AddPhrase(groove, bar * 1024);
    }
    drums->drumMap.SetName("Kit");
    drums->drumMap.AddEntry("Kick", 36, 1);
    drums->drumMap.AddEntry("Snare", 38, 1);
    drums->drumMap.AddEntry("Closed Hat", 42, 1);
    drums->drumMap.AddEntry("Open Hat", 46, 1);
    drums->drumMap.AddEntry("Crash", 49, 1);
    drums->drumMap.AddEntry("Ride", 51, 0);
    for (int t = 0; t < song.CountTracks(); ++t)
        song.TrackAt(t)->InvalidatePhrases(0, bars * 1024, false);
    song.RenderPhrases();
}

// Rendered notes over the song's tracks.
inline int CountRenderedNotes(Song& song)
{
    int notes = 0;
    for (int t = 0; t < song.CountTracks(); ++t)
    {
        Track* track = song.TrackAt(t);
        for (int i = 0; i < track->CountPhrases(); ++i)
            notes += track->PhraseAt(i)->renderedNotes.CountEvents();
    }
    return notes;
}

} // namespace cantivo_test
