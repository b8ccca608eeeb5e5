#pragma once
// Ostinato Generator: the rhythm notes of the first pattern length take the
// chord notes of a chosen figure (1-3-5-3 and the like), that length repeats
// over the phrase, a chosen number of notes per pattern length moves by a
// random allowed interval (never the first three and never one on a bar
// start), and every n-th note gains the chord root an octave below. The
// random placement of the changed notes is TArray<signed char>::RandomPlacement.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeOstinatoGenerator(PhraseDef* def);

void ostinato_generator_function(PhraseController* c, PhraseInstance* inst,
                                 controller_parameters* bag);
