#pragma once
// "Smooth Rhythm": a chain of notes whose lengths are powers of two between
// a shortest and a longest length; each next length is the same or one step
// away, and a length only starts where the four-beat metre allows it. Draws
// come from a copy of the random context of row 0 ("smallestdur").
class PhraseController;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
struct controller_parameters;
struct rnd_context;

// Note lengths by level: 1/32 (32 ticks) up to 8/4 (2048 ticks).
inline constexpr int kSmoothLevelCount = 7;
extern const int kSmoothLevelTicks[kSmoothLevelCount];

void InitializeSmoothRhythmGenerator(PhraseDef* def);

// The work function: replaces the rhythm list of the instance's definition.
void smooth_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag);

// The longest note length (ticks) that may start at position: 1024 on a
// bar line of four beats, down to 8 on the 8-tick grid, 0 off every grid.
int GetDivisionOfBeat(int position, bool allow121);

// The metric level of a position (0..5): the longest level that may start
// there.
int SmoothMetricLevel(long long position, bool allow121);

// The shared algorithm: empties out, sets its length to length and writes
// the chain, drawing from ctx. shortest is the shortest level, longest the
// longest menu index (level longest + 1); both are held to their menus.
void smooth_rhythm(int length, int shortest, int longest, bool allow121, rnd_context* ctx,
                   PhraseNoteList& out);
