#include "MelodyGenerators.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializeMelodyEditor(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Motive Generator";
    c->flags = 0x60020000;
    c->work = melody_editor_function;
}

void InitializeRandomMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Random Melody Generator";
    c->flags = 0xa00c0;
    c->work = random_melody_generator_function;
}

void InitializeMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Melody Generator";
    c->flags = 0x400a00c0;
    c->work = melody_generator_function;
}

void InitializeBetterMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Melody Generator v2";
    c->flags = 0xa00c0;
    c->work = better_melody_generator_function;
}

void melody_editor_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void random_melody_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void melody_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void better_melody_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
