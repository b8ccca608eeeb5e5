#pragma once
// The chord fingering searches: every way to play a set of notes on a tuning
// inside a fret range and a spread, in one of the sorting modes. Plain
// functions on their arguments; any thread may call them at any time.
#include "GuitarSetup.h"

// Notes are taken by pitch class. Returns 0 when fingerings were found, -2
// when found after the pitch classes beyond the string count were dropped,
// -1 when none was found (result empty). Minimum notes outside 3..6 count as
// 6, maximum fingers outside 1..5 as 4. Tunings of 0 or more than 12 strings
// find nothing. The result's old contents are replaced.
guitar_error_t FindPossibleFingerings2(TArray<int>& notes, TArray<guitar_fingering>& result,
                                       guitar_tuning tuning, signed char from_fret,
                                       signed char to_fret, signed char max_spread,
                                       signed char max_fingers, guitar_fingering_sorting sorting,
                                       signed char minimum_notes, signed char minimum_interval);

// Notes are MIDI notes matched exactly, repeats included; every entry must
// sound. Maximum fingers outside 1..4 count as 4; sorting modes 1 to 3. An
// empty result means that nothing was found.
void FindPossibleFingeringsForAbsoluteNotes(TArray<int>& notes, TArray<guitar_fingering>& result,
                                            guitar_tuning tuning, signed char from_fret,
                                            signed char to_fret, signed char max_spread,
                                            signed char max_fingers,
                                            guitar_fingering_sorting sorting);
