#include "LengthVariations.h"

#include "PhraseController.h"

void InitRestsController(PhraseController* c)
{
    if (c != nullptr)
        c->work = rests_function;
}

void InitAdjustNoteLengthsController(PhraseController* c)
{
    if (c != nullptr)
        c->work = adjust_note_lengths_function;
}

void InitAdjustNoteLengthsControllerV2(PhraseController* c)
{
    if (c != nullptr)
        c->work = adjust_note_lengths_function_v2;
}

void InitSimplifyPhrase(PhraseController* c)
{
    if (c != nullptr)
        c->work = simplify_phrase_function;
}

void InitMakeMonophonicController(PhraseController* c)
{
    if (c != nullptr)
        c->work = make_monophonic_function;
}

void rests_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void adjust_note_lengths_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void adjust_note_lengths_function_v2(PhraseController*, PhraseInstance*, controller_parameters*) {}
void simplify_phrase_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void make_monophonic_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
