#pragma once
// The note-name tables shared by the menu selector, the value texts of the
// value controls and the shortcut texts. Constant, so any thread may read
// them.
//
// Note n (0 to 127) is named by its pitch class and its octave n / 12 - 1:
// note 0 is "C-1", note 60 "C4". Sharp names use C# D# F# G# A#, flat names
// Db Eb Gb Ab Bb; mixed names write a black key as "sharp/flat"
// ("C#-1/Db-1", "C#/Db").

inline constexpr int kMIDINoteCount = 128;
inline constexpr int kSemitoneCount = 12;

extern const char* const MIDINoteToString[kMIDINoteCount];
extern const char* const MIDINoteToStringb[kMIDINoteCount];
extern const char* const MIDINoteToStringMixed[kMIDINoteCount];
extern const char* const MIDISemitoneToString[kSemitoneCount];
extern const char* const MIDISemitoneToStringb[kSemitoneCount];
extern const char* const MIDISemitoneToStringMixed[kSemitoneCount];
// The scale-degree numerals "I" to "XII".
extern const char* const RelativeNoteToString[kSemitoneCount];
