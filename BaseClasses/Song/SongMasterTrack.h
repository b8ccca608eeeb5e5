#pragma once
// Master-track generation helpers outside the song.
#include "Song.h"

class Track;

// Empties the track and fills it with one "Chord Generator" phrase over the
// song's chord fragments; join notes adds or removes the track's "Join Notes"
// variation. The int has no effect.
void FillTrackWithHarmonyNew(Song* song, Track* track, bool joinNotes, bool locked, int = 0);

// Ticks of one bar of the signature (256 per quarter note); 256 for a
// signature that is not valid.
int MasterTrackBarLength(Signature signature);

// An index 0..n-1 from one draw of the process-wide generator (one draw
// for n = 1 too, so stored seeds stay in step); -1 without a draw for n
// below 1.
int MasterTrackRandomIndex(int n);
