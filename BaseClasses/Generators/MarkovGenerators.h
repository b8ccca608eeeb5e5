#pragma once
// The Markov generators' parameter sets: "MIDI Transformer" (a learnt
// MarkovState) and "Markov Melody Generator" (transition weights between the
// last two notes and the next). "MIDI Transformer" generates from its
// controller's model over the instance's length, continuing the model's
// random stream; a model without notes leaves the phrase as it is.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

void InitializeMarkovGenerator(PhraseDef* def);
void InitializeMarkovMelodyGenerator(PhraseDef* def);

void markov_generator_function(PhraseController* c, PhraseInstance* inst,
                               controller_parameters* bag);
void markov_melody_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag);

// The Markov Melody Generator's button and drop handlers (the on_change of
// rows 34, 35 and 36; the row index is not read). Each works under the lock
// of the window that shows row 1 and updates the widgets of the rows it
// sets. Randomize draws from the process-wide generator.
void MarkovMelodyRandomize(PhraseController* c, int row);
void MarkovMelodyReset(PhraseController* c, int row);
// Learns the weights and step masks from the controller's source_def (the
// phrase dropped on the learn row); with Control held and a rhythm generator
// linked to the learn row, that generator also takes the phrase's rhythm.
void MarkovMelodyLearn(PhraseController* c, int row);
