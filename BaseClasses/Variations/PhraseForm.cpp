#include "PhraseForm.h"

#include "PhraseController.h"

void InitializeDouble(PhraseController* c)
{
    if (c != nullptr)
        c->work = double_phrase_function;
}

void InitializeTriple(PhraseController* c)
{
    if (c != nullptr)
        c->work = triple_phrase_function;
}

void InitializeHMirror(PhraseController* c)
{
    if (c != nullptr)
        c->work = hmirror_phrase_function;
}

void InitializeVMirror(PhraseController* c)
{
    if (c != nullptr)
        c->work = vmirror_phrase_function;
}

void InitializeDelay(PhraseController* c)
{
    if (c != nullptr)
        c->work = delay_phrase_function;
}

void InitializeRotate(PhraseController* c)
{
    if (c != nullptr)
        c->work = rotate_phrase_function;
}

void InitializeSlicer(PhraseController* c)
{
    if (c != nullptr)
        c->work = slice_phrase_function;
}

void InitializeRerhythmizer(PhraseController* c)
{
    if (c != nullptr)
        c->work = rerhythmize_phrase_function;
}

void InitializeInsertConnectingNotes(PhraseController* c)
{
    if (c != nullptr)
        c->work = insert_connecting_notes_function;
}

void InitializeInsertLeadInNotes(PhraseController* c)
{
    if (c != nullptr)
        c->work = insert_lead_in_notes_function;
}

void double_phrase_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void triple_phrase_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void hmirror_phrase_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void vmirror_phrase_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void delay_phrase_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void rotate_phrase_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void slice_phrase_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void rerhythmize_phrase_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void insert_connecting_notes_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void insert_lead_in_notes_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
