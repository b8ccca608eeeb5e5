#pragma once
// Small songs for the song model, rendering and track tests: one part with
// one line of chord fragments, and tracks holding plain phrases of absolute
// notes.
#include "PhraseInstance.h"
#include "Song.h"
#include "Track.h"

#include <initializer_list>

namespace songcore_test
{
// Part 1 / Line 1 with one chord fragment per length, C major, 120, 4/4.
inline void BuildLine(Song& song, std::initializer_list<int> lengths)
{
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    for (int length : lengths)
    {
        auto* chord = new SongFragment();
        chord->length = length;
        chord->chord.SetTo("Major", 0, 4, 7);
        line->AddChild(chord);
    }
    song.MakeStructureDirty();
    song.Consolidate();
}

// A track of the instrument kind, appended to the song.
inline Track* AddKindTrack(Song& song, InstrumentKind kind, TrackType type = kTrackInstrument)
{
    Instrument instrument;
    instrument.kind = kind;
    auto* track = new Track(type, 0, &instrument, &song, false);
    song.AddTrack(track);
    return track;
}

// A plain phrase of the given notes (start, length, pitch relative to the
// phrase) placed at tick.
struct Note
{
    int start;
    int length;
    short pitch;
};

inline PhraseInstance* AddPhrase(Track* track, int tick, std::initializer_list<Note> notes,
                                 int length = 1024)
{
    auto* instance = new PhraseInstance(nullptr);
    instance->length = length;
    instance->def.length = length;
    for (const Note& note : notes)
        instance->def.noteList.AddEvent(PhraseNoteEvent(note.start, note.length, note.pitch, 100));
    track->AddPhrase(instance, tick);
    return instance;
}
} // namespace songcore_test
