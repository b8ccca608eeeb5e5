#pragma once
// The one-line summary of a MIDI file for file lists.
class UIString;

// For a path ending in .mid, .MID, .midi, .MIDI, .smf or .SMF that reads as a
// valid MIDI file: a new static text (the caller owns it) showing "MIDI %.2f
// BPM, %d/%d, %d tracks" in the list text colour at alpha 0xA0. Else null.
UIString* GetFileInfo(const char* path);
