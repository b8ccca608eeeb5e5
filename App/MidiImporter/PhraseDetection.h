#pragma once
// Phrase detection of imported tracks: cuts the notes a track plays in a
// range into phrases that start on a beat and end where no note sounds
// across, grouped by bars, with very short pieces absorbed by a neighbour.
// Also the note-set comparison of one phrase definition (MatchPhrase). Runs
// on the importing thread; the track must not be playing.
#include "Signature.h"
#include "TArray.h"

class PhraseDef;
class PhraseNoteEvent;
class Song;
class Track;

// Replaces the track's phrases in [from, to) by one phrase per detected
// region, named after the track and numbered after the phrases before from.
void AnalysePhrases(Track* track, Signature signature, int from, int to);
void AnalysePercussionPhrases(Track* track, Signature signature, int from, int to);
// AnalysePhrases for each part of the song's root fragment; nothing without
// a song.
void AnalysePhrasesFromSong(Track* track, Song* song);
void AnalysePercussionPhrasesFromSong(Track* track, Song* song);

// Compares two sets of note indexes (low 28 bits) of def's note list, each
// taken relative to its offset: 0 different, 1 identical, 2 similar.
int MatchPhrase(PhraseDef* def, TArray<int>& a, int offsetA, TArray<int>& b, int offsetB);
// Whether two notes have the same pitch parameters; code (when given) gets
// 4 for another kind or index, else bit 0 for other steps or semitones and
// bit 1 for the octave; 0 when the same.
bool SameNoteParameters(PhraseNoteEvent* e1, PhraseNoteEvent* e2, int* code);
// True when c lies in [a, b) or a lies in [c, d).
bool ATFEDES(int a, int b, int c, int d);
