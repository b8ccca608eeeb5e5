#pragma once
// Quantize and Humanize. Quantize pulls note starts toward a grid (tuplet
// grids laid out from groups of beats in song ticks), also over a track range
// (PCF_TRACK_CALL), and can carry the phrase's or track's curves along;
// Humanize randomises positions, lengths and velocities from its stored seed.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitializeQuantize(PhraseController* c);
void InitializeHumanize(PhraseController* c);

void quantize_phrase_function(PhraseController* c, PhraseInstance* inst,
                              controller_parameters* bag);
void humanize_phrase_function(PhraseController* c, PhraseInstance* inst,
                              controller_parameters* bag);
