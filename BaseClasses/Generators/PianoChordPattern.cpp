#include "PianoChordPattern.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"

void InitializePianoChordPatternGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Piano Chord Pattern Generator";
    c->work = piano_chord_pattern_generator_function;
}

void piano_chord_pattern_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
