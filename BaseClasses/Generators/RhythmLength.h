#pragma once
// The length a rhythm generator fills for a phrase instance, from the
// generator's rhythm_length: positive values are ticks, 0 the instance's
// length, negative values a number of bars of the bag's time signature.
class PhraseController;
class PhraseInstance;
struct controller_parameters;

// Ticks to fill. A bar is 1024 ticks without a bag, and 256 ticks when the
// bag's signature is not n/d with n 1..16 and d 1, 2, 4, 8 or 16. An
// instance of length 0 answers with the phrase length of its rhythm list.
int CalculateRhythmLength(PhraseController* rhythmGenerator, PhraseInstance* instance,
                          controller_parameters* bag);

// The bar rule on its own: ticks of -rhythmLength bars of num/denom.
int RhythmLengthOfBars(int bars, int numerator, int denominator);
