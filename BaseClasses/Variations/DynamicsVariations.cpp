#include "DynamicsVariations.h"

#include "PhraseController.h"

void InitVelocitySetter(PhraseController* c)
{
    if (c != nullptr)
        c->work = velocity_setter_function;
}

void InitVelocityRangeController(PhraseController* c)
{
    if (c != nullptr)
        c->work = velocity_range_function;
}

void InitDrumAccentsController(PhraseController* c)
{
    if (c != nullptr)
        c->work = drum_accents_function;
}

void velocity_setter_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void velocity_range_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void drum_accents_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
