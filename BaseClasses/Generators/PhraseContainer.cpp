#include "PhraseContainer.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializePhraseContainer(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Phrase Container";
    c->flags = 0x30000;
    c->work = phrase_container_function;
}

void InitializePhraseMorpher(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Phrase Morpher";
    c->flags = 0x20000;
    c->work = phrase_morpher_function;
}

void phrase_container_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void phrase_morpher_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
