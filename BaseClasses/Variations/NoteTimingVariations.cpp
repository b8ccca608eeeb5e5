#include "NoteTimingVariations.h"

#include "PhraseController.h"

void InitStrummingController(PhraseController* c)
{
    if (c != nullptr)
        c->work = strumming_function;
}

void InitSwingController(PhraseController* c)
{
    if (c != nullptr)
        c->work = swing_function;
}

void InitStaccatoLegatoPortamentoController(PhraseController* c)
{
    if (c != nullptr)
        c->work = staccato_legato_portamento_function;
}

void strumming_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void swing_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void staccato_legato_portamento_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
