#pragma once
// "Retro Rhythm": a bass-line rhythm that picks, for every whole beat, one
// of the enabled small patterns around the beat; a note before the first
// beat goes to the end of the phrase so the rhythm loops. Draws come from a
// copy of the random context of row 0 ("insert").
class PhraseController;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
struct controller_parameters;
struct rnd_context;

// Pattern bits of row 0, in the order a draw picks among them.
inline constexpr int kRetroOnBeat = 0x1;
inline constexpr int kRetroSixteenthAround = 0x2;
inline constexpr int kRetroEighthAround = 0x4;
inline constexpr int kRetroSixteenthBefore = 0x8;
inline constexpr int kRetroEighthBefore = 0x10;

void InitializeBassRhythmGenerator(PhraseDef* def);

// The work function: replaces the rhythm list of the instance's definition.
void bass_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                    controller_parameters* bag);

// The shared algorithm: empties out, sets its length to length and writes
// the patterns of every whole beat, drawing from ctx. mask keeps its low
// five bits (none set counts as on-beat only); lengthIndex 0..2 is short,
// medium, long.
void retro_rhythm(int length, int mask, int lengthIndex, rnd_context* ctx, PhraseNoteList& out);
