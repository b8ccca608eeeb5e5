#pragma once
// Quantize and Humanize. Declared; the rows and work functions follow.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitializeQuantize(PhraseController* c);
void InitializeHumanize(PhraseController* c);

void quantize_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void humanize_phrase_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
