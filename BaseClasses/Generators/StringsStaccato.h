#pragma once
// Strings Staccato Generator: up to twelve chord-note voices in fixed
// registers, each repeating a short staccato pattern drawn from a built-in
// set filtered by density. Ignores the phrase's rhythm.

class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

// Polyphony above this is held to it: the voice table ends there.
inline constexpr int kStaccatoMaxVoices = 12;

void InitializeStringStaccatoGenerator(PhraseDef* def);

void staccato_generator_function(PhraseController* c, PhraseInstance* inst,
                                 controller_parameters* bag);
