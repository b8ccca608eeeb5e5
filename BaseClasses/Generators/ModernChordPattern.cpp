#include "ModernChordPattern.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializeModernChordsGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Modern Chord Pattern Generator";
    c->work = modern_chords_generator_function;
}

void modern_chords_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
