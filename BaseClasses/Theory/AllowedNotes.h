#pragma once
// Allowed-note sets: the short text with which generators and their settings
// panels name the notes a generator may use ("#1,#3,#5", "V+1oct", "B-1oct",
// "C4"), read into relative note entries that are not yet placed in time,
// written back as labels, pruned to a chord's size, rendered and sorted.
// Free functions without locks; the caller owns the array.
#include "PString.h"
#include "PhraseNoteEvent.h"
#include "TArray.h"

class BasicChord;
class Scale;

// Kind flags the reader gives each entry.
inline constexpr NoteFlag kAllowedChordNote = kNoteChord | kNoteFromTop; // 0x201
inline constexpr NoteFlag kAllowedOptionalChordNote =
    kAllowedChordNote | kNoteExtendedChord;                     // 0x301
inline constexpr NoteFlag kAllowedScaleDegree = kNoteScale;     // 2
inline constexpr NoteFlag kAllowedBassNote = kNoteBass;         // 0x80
inline constexpr NoteFlag kAllowedAbsoluteNote = kNoteAbsolute; // 0x4000

// Empties entries and appends one entry per item of text; an empty text gives
// the first chord note. Characters that begin no item are skipped. Returns
// false when an entry could not be stored (no memory); the entries read so
// far stay.
bool InitializeAllowedNotes(TArray<PhraseNoteEvent>& entries, PString const& text);

// Drops chord-note entries whose index lies outside a chord of
// chordNoteCount notes (at or above the count, or below minus the count).
void RemoveUnusedChordNotes(TArray<PhraseNoteEvent>& entries, int chordNoteCount);

// The label of one entry; reading it back gives the same entry (except for a
// negative scale degree, which the reader has no text for).
PString GetAllowedNoteLabel(PhraseNoteEvent& entry);
// All labels joined with ",".
PString AllowedNotesAsString(TArray<PhraseNoteEvent>& entries);

// Drops entries marked for deletion, stores each entry's pitch on chord and
// scale in its rendered note (-1000 when it cannot render) and sorts by it,
// lowest first.
void SortAllowedNotes(TArray<PhraseNoteEvent>& entries, BasicChord* chord, Scale* scale);

// A tick position (256 to the quarter) as a musical fraction: "3/8",
// "1/4+1/32".
PString BeatToString(int ticks);
