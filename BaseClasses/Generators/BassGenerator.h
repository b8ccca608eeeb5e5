#pragma once
// Bass Generator: every onset of the phrase's rhythm becomes one bass note
// whose pitch comes from a short list of allowed bass notes, walked up, down,
// up then down, down then up or at random over the whole phrase. More notes
// than pitches join neighbouring notes into groups sharing a pitch, shortest
// neighbours first; fewer notes drop pitches at random. Plain functions; the
// arrays belong to the caller.

struct rnd_context;
class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeBassGenerator(PhraseDef* def);

void bass_generator_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);

// out (room for count entries) receives keep ascending indexes out of
// 0..count-1, always starting with 0: one random removal per draw, never of
// the first entry. Draws count - keep times (none when keep >= count).
void RemoveExtraNotes(int keep, int* unused, int count, int* out, rnd_context* rnd);

// The first position of the lightest pair of neighbouring groups (the
// earliest of equal weights), skipping pairs that start at one of the
// excluded positions; -1 when n < 2 or every pair is excluded.
int FindShortestTwoEventsJoined(int n, int* lengths, int unused, int* groups, int excludedCount,
                                int* excluded);

// groups[i] = the group of position i after joining neighbouring groups of
// single positions until k groups remain (none joined when k >= n).
void JoinEvents(int n, int* lengths, int k, int* groups);
