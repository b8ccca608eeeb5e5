#include "PitchVariations.h"

#include "PhraseController.h"

void InitTransposeController(PhraseController* c)
{
    if (c != nullptr)
        c->work = transpose_function;
}

void InitLimitNoteRangeController(PhraseController* c)
{
    if (c != nullptr)
        c->work = limitnoterange_function;
}

void InitAddIntervalChordController(PhraseController* c)
{
    if (c != nullptr)
        c->work = addintervalchord_function;
}

void InitAddIntervalController(PhraseController* c)
{
    if (c != nullptr)
        c->work = addinterval_function;
}

void InitSpreadOutChordNotesController(PhraseController* c)
{
    if (c != nullptr)
        c->work = spreadoutchordnotes_function;
}

void transpose_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void limitnoterange_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void addintervalchord_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void addinterval_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void spreadoutchordnotes_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
