#include "QuantizeHumanize.h"

#include "PhraseController.h"

void InitializeQuantize(PhraseController* c)
{
    if (c != nullptr)
        c->work = quantize_phrase_function;
}

void InitializeHumanize(PhraseController* c)
{
    if (c != nullptr)
        c->work = humanize_phrase_function;
}

void quantize_phrase_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void humanize_phrase_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
