#pragma once
// Rendering of one phrase note against a chord and scale, the transposition
// of chord pitches and scale degrees that it applies, and the way back from
// a MIDI pitch to a relative note. Free functions: the phrase instance and
// the phrase note lists call them with the chord and scale in force. They
// take no locks; the caller holds whatever guards the note and the chord
// (in a song, the song's lock). Nothing here allocates.
#include "PhraseNoteEvent.h"

#include <cstdint>

class BasicChord;
class Scale;

// How a phrase's relative notes follow its transposition. Values are stored
// in phrase records; any value outside 0..3 behaves as 1.
enum TransposeMode : int32_t
{
    kTransposeOff = 0,          // nothing moves
    kTransposeInversion = 1,    // chord notes walk inversions and keep their slots
    kTransposeSorted = 2,       // the walk, then the chord sorted ascending (default)
    kTransposeWholeOctaves = 3, // whole octaves only
};

// The relative form into which an absolute pitch is converted. Stored in
// phrase records.
enum RelativeMode : int32_t
{
    kRelativeScale = 0,           // scale degree with semitone offset
    kRelativeChordSemitones = 1,  // chord note with semitone offset
    kRelativeChord = 2,           // chord note, in scale steps when the pitch is in the scale
    kRelativeChordScaleSteps = 3, // the same
    kRelativeBassScaleSteps = 4,  // chord's bass, in scale steps when the pitch is in the scale
    kRelativeBassSemitones = 5,   // chord's bass with semitone offset
    kRelativeAbsolute = 6,        // MIDI note
};

// Process-wide preferences, set on the main thread and read without a lock.
// 2: notes outside the chord are still coloured as chord notes.
extern int v47_color_chord_notes;
// Non-zero: chords of guitar-voiced tracks are transposed too.
extern int app_allow_transposition_in_guitar_track;
// Non-zero: rendered note-offs carry velocity 0 instead of the note's.
extern int midi_export_always_use_0_noteoff_velocity;

// Ascending order of two int16 pitches for qsort (first minus second).
int compare_notes_phr(const void* a, const void* b);

// Pitch of one note (returned, not stored): -1000 without chord or scale, or
// when the chord renders no notes. Clears and may set the note's 0x2000 flag
// and fills its note class bytes from its stored rendered note.
short RenderSingleEventV2(PhraseNoteEvent* note, BasicChord* chord, Scale* scale, bool transpose,
                          bool allowOutOfRange, TransposeMode mode, int amount, bool renderChord);

// Inversion walk of count chord pitches in place (guitar: the pitches belong
// to a guitar-voiced track).
void ApplyTransposeV2(TransposeMode mode, int amount, int count, short* pitches, bool guitar);
// The scale index that index becomes when transposed by amount.
int ApplyTransposeToScaleNote(short index, Scale* scale, TransposeMode mode, int amount);

// Relative form of an absolute pitch. Every output pointer may be null.
void ConvertToRelativeNoteV2(RelativeMode mode, short pitch, Scale* scale, BasicChord* chord,
                             NoteFlag* flags, signed char* noteValue, signed char* scaleSteps,
                             signed char* semitoneOffset, signed char* octave);
// The same with the nearest chord note taken from the chord's last voicing
// and the in-scale tests on testScale; modes 4 and 5 are chord-relative.
void ConvertToRelativeNoteV21(RelativeMode mode, short pitch, Scale* scale, Scale* testScale,
                              BasicChord* chord, NoteFlag* flags, signed char* noteValue,
                              signed char* scaleSteps, signed char* semitoneOffset,
                              signed char* octave);
// Relative form against a given chord index (counted from the top note with
// fromTop). The index is handed back as given. The scale-step form (0x41)
// drops the top-note flag, so a negative index then counts from the bottom.
void ConvertToRelativeNoteForceChordIndex(short pitch, int index, bool fromTop, Scale* scale,
                                          BasicChord* chord, NoteFlag* flags, signed char* outIndex,
                                          signed char* offset);

// What the notes of one rendering pass are rendered against, prepared once
// per pass. The single-note renderer above and a phrase instance's window
// rendering both take every note through NotePitchByKind and the two
// finishing steps below, so the two cannot drift apart; the fields hold the
// rules in which they differ.
struct NoteRenderContext
{
    const short* chordNotes = nullptr; // rendered chord notes, transposed as wanted
    int chordCount = 0;
    Scale* degreeScale = nullptr; // the scale whose degrees scale notes name
    // Scale degrees first move by ApplyTransposeToScaleNote with these.
    TransposeMode degreeMode = kTransposeOff;
    int degreeAmount = 0;
    int bass = 0;           // pitch of bass notes
    int absoluteShift = 0;  // added to absolute notes without fixed pitch
    unsigned scaleMask = 0; // pitch classes of the scale in force (ScalePitchClasses)
    bool allowOutOfRange = false;
    // Window rendering: an extended index without permission ends the note's
    // rendering at -1000, and a negative extended index counted from the top
    // follows the extension rule.
    bool window = false;
};

// Bit c set for every pitch class c of the scale; 0 without scale or notes.
unsigned ScalePitchClasses(const Scale* scale);
// Pitch of the note by its kind (a note of no known kind keeps its stored
// rendered note); clears and may set the note's 0x2000 flag. -1000 is no
// pitch; *ended tells that the note's rendering stops there (a note marked
// for deletion, or the window rule above).
int NotePitchByKind(PhraseNoteEvent* note, const NoteRenderContext& context, bool* ended);
// The note's scale steps walked on the scale's pitch classes, then its
// semitone offset.
int ApplyScaleStepsAndOffset(const PhraseNoteEvent& note, int pitch, unsigned scaleMask);
// Snap to scale when the note asks for it, then the note's octave.
int ApplySnapAndOctave(const PhraseNoteEvent& note, int pitch, unsigned scaleMask);
