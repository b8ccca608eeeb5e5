#pragma once
// Fingerpicking Generator: every rhythm note plays one event of a picking
// pattern over the strings of the note selection (by default the chord's
// first five notes), with an optional dedicated bass on each bar and notes
// that ring until their string is picked again.
#include "PString.h"
#include "TArray.h"

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

// The string positions (bit j = position j, 0..5) of each event of a typed
// pattern; strings 6 (lowest) to 1 map to positions 0 to 5, and a token
// naming no string picks position 0. An empty or blank text gives no event.
bool ParseFingerPickingPattern(const PString& text, TArray<uint8_t>& events);

void InitializeFingerPicking(PhraseDef* def);

void finger_picking_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
