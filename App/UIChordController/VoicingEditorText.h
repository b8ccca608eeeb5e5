#pragma once
// The text operations of the chord voicing editor, apart from its widgets so
// that they run headless (tests, the fuzz target). A universal voicing text
// is "name@inversion$inversion..."; an inversion lists each chord tone's
// octave shifts (",") per tone (";"), then extra notes as ";+N:shifts". Its
// note count is (number of ";") - (number of "+") + 1.
//
// Pure functions on values; any thread.
#include "PString.h"

#include <cstdint>

namespace voicing_text
{

// The default universal text: every tone in its own octave, 3 to 7 notes.
inline constexpr const char* kNewUniversal =
    "New@0;0;0$0;0;0;0$0;0;0;0;0$0;0;0;0;0;0$0;0;0;0;0;0;0$";

// Semitones above the root of the universal editor's reference chord
// C E G B D F A.
inline constexpr int kReferenceOffsets[7] = {0, 4, 7, 11, 14, 17, 21};

// One pressed key of the keyboard: its MIDI note and chord-tone label
// (1, 3, 5 ... 13; 0 for an unlabelled key).
struct PressedKey
{
    uint8_t note;
    uint8_t label;
};

// The inversion text for the pressed keys (ascending). bases[t] is the
// root-position note of tone t (t = 0..6); toneCount the tones examined (at
// most 7); show the shown size less 3 (0 "Triad" .. 4 "+13th"). Tones of
// the shown size become ";"-separated entries, higher tones extra notes.
PString BuildInversion(const PressedKey* keys, int count, const int* bases, int toneCount,
                       int show);

// "Custom" in place of the name; a text without "@" gets "Custom@" in front.
PString RenameCustom(const PString& text);

// The text from its first "@" on (empty when there is none).
PString FromFirstAt(const PString& text);

// Makes sure the text has an inversion for noteCount notes: the largest
// smaller one (down to 3) is appended with ";0" for each missing tone, or,
// when there is none, an inversion of noteCount zeros. "$" separates it
// unless the text already ends in "$" or "@" (or is empty). Returns the
// inversion the text holds for noteCount notes afterwards.
PString ExtendForNoteCount(PString& universal, int noteCount);

// The text a "Save..." stores: the typed name with every "@" as "_", then
// the text from its first "@" on ("@" added when it has none).
PString SavedText(const char* typedName, const PString& universal);

// The name the save dialog proposes: the text's name, a leading "*" turned
// into " Edited" after the rest.
PString ProposedSaveName(const PString& universal);

// The "Show:" value a voicing starts at: the shortest inversion's note count
// less 3 (the count itself below 3), within 0..4.
int InitialShowValue(PString& universal);

// The note count of an inversion text, extra notes not counted.
int NoteCount(const PString& inversion);

} // namespace voicing_text
