#pragma once
// Putting a progression's chords onto a structure line: one chord fragment
// per chord, as long as the beats the chord receives, or the line's own
// fragments reused, or the chords' own lengths handed to the song. Called on
// the thread that owns the song (the Melody Editor before playback, the
// song's chord operations); the random draws use the process-wide generator.
class ChordProgression;
class SongFragment;

// length in ticks: 0 takes the line's length, below 0 keeps the line's
// fragments and only changes their chords. The two unnamed integers are
// accepted and ignored. distribute false lets a progression whose first
// chord has a length keep the chords' own lengths.
void SetProgressionInLine(ChordProgression* progression, SongFragment* line, int length, int, int,
                          bool distribute);
// Reassigns the chords of the line's existing fragments, grouping extra
// fragments onto chords by quarter notes. The integers are ignored.
void SetProgressionInLine_LeaveFragments(ChordProgression* progression, SongFragment* line, int = 0,
                                         int = 0);
// SetProgressionInLine for every line (child of a child of root).
void SetProgressionInComposition(ChordProgression* progression, SongFragment* root, int length,
                                 int a, int b, bool distribute);
// perLine: the whole progression on every line; otherwise the chords are
// shared out over the verse's lines.
void SetProgressionInVerse(ChordProgression* progression, SongFragment* verse, int length,
                           bool perLine, int a, int b, bool distribute);

// Random pick among the extreme values (ties broken by a draw); the picked
// value is overwritten (-1000 / 1000) so each index comes back once. 0 when
// nothing is left or count is below 1.
int FindHighestFloatInArrayRandomly(float* values, int count);
int FindLowestFloatInArrayRandomly(float* values, int count);
// The first extreme, overwritten like the random pickers; -1 when none.
int FindHighestFloatInArray(float* values, int count);
int FindLowestFloatInArray(float* values, int count);
// Fills result with count indices of the highest randomised scores
// (base + draw x spread, cycling through period entries); -1 where none.
void GetNHighestProbability(int* result, int count, int candidates, int period, float* base,
                            float* spread, bool forceFirst, bool sorted);
// qsort comparator: ascending signed 32-bit integers.
int compare_int32s(const void* a, const void* b);
