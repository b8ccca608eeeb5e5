#pragma once
// A guitar track as a MusicXML 3.1 partwise document with a tablature staff:
// 24 divisions to the quarter note, simultaneous notes spread over voices
// within each measure, the string and fret the fingering gave each note.
// Song::ExportGuitarTabAsMusicXML writes it to a file.
#include "PString.h"
#include "TArray.h"
#include "TList.h"

class PhraseNoteEvent;
class Track;

// Right-hand finger names of a position's reserved byte 0..4.
extern const char* const FINGER_NAMES[5];

// The whole document; an empty text without a track.
PString ConvertGuitarTrackToMusicXML(Track* track);
// The <pitch> block of a MIDI note, flat names when the track's song starts
// in a flat scale.
PString generate_pitch(int note, Track* track);
// The step, alteration and octave of an open string, sharp names.
PString generate_tuning(int note);
// The <staff-details> block of the track's guitar set-up.
PString generate_guitar_tuning_staff(Track* track);
// The duration, voice and type lines of a note or rest of `duration`
// divisions, `extra` (may be null) after the duration; `duration` becomes
// the note value chosen for the type.
PString getDurationSection2(int& duration, int voice, const char* extra);
// Whether two notes with a pitch in low..high sound at the same time; each
// note is compared with every later one.
bool HasParallelNotes(TArray<PhraseNoteEvent>& notes, short low, short high);
bool HasParallelNotes(TList<PhraseNoteEvent*>& notes, short low, short high);
