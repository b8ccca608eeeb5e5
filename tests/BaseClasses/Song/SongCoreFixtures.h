#pragma once
// Small songs for the song model, rendering and track tests: one part with
// one line of chord fragments, and tracks holding plain phrases of absolute
// notes.
#include "PhraseInstance.h"
#include "Song.h"
#include "Track.h"

#include <initializer_list>
#include <vector>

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

using PartLengths = std::vector<std::vector<std::vector<int>>>; // parts, lines, chords

// Parts of lines of chord fragments of the given lengths (unnamed, so
// consolidation names them); each chord's root is its place in the song
// modulo 12, so moved fragments can be told apart. Consolidates.
inline void BuildParts(Song& song, const PartLengths& parts)
{
    SongFragment* root = song.TopFragment();
    int index = 0;
    for (const auto& lines : parts)
    {
        auto* part = new SongFragment();
        root->AddChild(part);
        for (const auto& lengths : lines)
        {
            auto* line = new SongFragment();
            part->AddChild(line);
            for (int length : lengths)
            {
                auto* chord = new SongFragment();
                chord->length = length;
                chord->chord.SetTo(static_cast<short>(index++ % 12), false);
                line->AddChild(chord);
            }
        }
    }
    song.MakeStructureDirty();
    song.Consolidate();
}
} // namespace songcore_test
