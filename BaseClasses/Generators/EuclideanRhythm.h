#pragma once
// "Euclidean Rhythm": a number of notes spread evenly over a cycle of steps
// (Bjorklund's algorithm), optionally mirrored and offset, repeated over the
// rhythm length on a quarter, 8th, 16th or triplet grid. No random numbers.
class PhraseController;
class PhraseDef;
class PhraseInstance;
struct controller_parameters;

// The working state of one cycle build; nothing is kept between calls.
struct EuclideanBitmap
{
    static constexpr int kMaxSteps = 128;
    static constexpr int kNote = 2;
    static constexpr int kRest = 1;

    // steps clamped to 1..128, pulses to 1..steps.
    void compute_bitmap(int steps, int pulses);
    // Appends the entries of one level of the recursion to the cycle.
    void build_string(int level);

    int cycle[kMaxSteps] = {};
    int length = 0;
    int counts[kMaxSteps] = {};
    int remainders[kMaxSteps] = {};
};

void InitializeEuclideanRhythmGenerator(PhraseDef* def);

void euclidean_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                         controller_parameters* bag);

// Step lengths of the division menu (1/4, 1/8, 1/16, 1/4T, 1/8T, 1/16T); an
// index outside the menu is held to it.
int EuclideanStepLength(int division);
