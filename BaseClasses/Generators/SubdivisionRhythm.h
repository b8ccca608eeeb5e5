#pragma once
// "Subdivision": cuts the rhythm length in two, then one of the parts again,
// until it has the requested number of cuts. Draws come from a copy of the
// random context of row 1 ("numsub"), seeded once when it never was, so a
// stored seed always gives the same rhythm.
class NoteList;
class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;
struct rnd_context;

// Interval lengths the note-list core holds in a fixed array: 256 cuts.
inline constexpr int kMaxSubdivisionCuts = 256;

void InitializeSubdivisionGenerator(PhraseDef* def);

// The note-list core for the melody generator: replaces the notes of list
// (one per interval, ids 1..n) over list.length, which it leaves as it is;
// a length of 0 leaves the list untouched. Allocates nothing beyond the
// notes it appends.
void subdivision_generator_function(PhraseController* c, NoteList& list);
// The work function: fills the instance's rhythm list.
void subdivision_generator_function(PhraseController* c, PhraseInstance* inst,
                                    controller_parameters* bag);

// The shared algorithm: cuts length with mode 0 random weighted, 1 random or
// 2 successive, drawing from ctx, and writes the intervals in time order into
// intervals (room for capacity). Returns their count; cuts is limited to
// capacity - 1. A mode outside 0..2 or cuts <= 0 gives the whole length.
int subdivide_length(int length, int mode, int cuts, rnd_context* ctx, int* intervals,
                     int capacity);
