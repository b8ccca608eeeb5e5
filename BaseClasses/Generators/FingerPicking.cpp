#include "FingerPicking.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializeFingerPicking(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Fingerpicking Generator";
    c->work = finger_picking_function;
}

void finger_picking_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
