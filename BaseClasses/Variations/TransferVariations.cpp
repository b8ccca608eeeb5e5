#include "TransferVariations.h"

#include "PhraseController.h"

void InitExtractRhythmController(PhraseController* c)
{
    if (c != nullptr)
        c->work = extractrhythm_function;
}

void InitApplyRhythmController(PhraseController* c)
{
    if (c != nullptr)
        c->work = applyrhythm_function;
}

void InitRhythmMapperController(PhraseController* c)
{
    if (c != nullptr)
        c->work = rhythm_mapper_function;
}

void InitRhythmMapperFromTrackController(PhraseController* c)
{
    if (c != nullptr)
        c->work = rhythm_mapper_from_track_function;
}

void InitApplyMelodyController(PhraseController* c)
{
    if (c != nullptr)
        c->work = applymelody_function;
}

void InitApplyShapeController(PhraseController* c)
{
    if (c != nullptr)
        c->work = applyshape_function;
}

void extractrhythm_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void applyrhythm_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void rhythm_mapper_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void rhythm_mapper_from_track_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void applymelody_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void applyshape_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
