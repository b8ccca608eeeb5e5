#pragma once
// Two rule-based rhythm generators whose notes each last until the next:
// "Generic Rhythm" places a density of events on a weighted beat grid and
// stresses them by position; "Polyrhythm" writes the union of up to three
// equal divisions of a span of beats and draws nothing.
class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeOriginalRhythmGenerator(PhraseDef* def);
void InitializeDenseRhythmGenerator(PhraseDef* def);

// "Generic Rhythm" work function. Without a bag the events are placed in 4/4.
void original_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                        controller_parameters* bag);
// "Polyrhythm" work function; the time signature is not consulted.
void dense_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                     controller_parameters* bag);
