#pragma once
// Strum Pattern generator: one guitar strum per rhythm event, up to six
// string notes counted from the top of the chord, started a few ticks apart.
// Which strings a strum plays is kept per event in row 0's envelope (the
// strum list, saved with the controller); strums missing from it are
// composed from a table of patterns and their allowed successors.
#include <cstdint>

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;
struct rnd_context;

// Strum word: six 5-bit string fields, string v in bits 5v..5v+4; a field's
// bits 0-2 are its action code, bits 3-4 its accent width.
inline constexpr uint32_t kStrumAllStringsNormal = 0x6318C63;
// Strum flags (a point's curve type byte).
inline constexpr uint8_t kStrumMuted = 0x04;
inline constexpr uint8_t kStrumAccentBits = 0x18;
inline constexpr uint8_t kStrumDirectionMask = 0x03;
inline constexpr uint8_t kStrumDownward = 2;
// Ticks between the string notes of a composed strum.
inline constexpr uint8_t kStrumComposedDelay = 3;

void InitializeStrumPatternGenerator(PhraseDef* def);

void strum_pattern_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag);

// Appends composed strums for the rhythm events from .. to-1 to row 0's
// strum list (emptied first when from is 0); mask removes strings. Draws
// the starting pattern even when nothing is composed, then one successor
// per strum.
void generate_strum_from_index(PhraseController* c, int from, int to, rnd_context* rnd, int mask);
