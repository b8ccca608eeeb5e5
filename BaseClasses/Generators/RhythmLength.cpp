/*
 * Turns a generator's rhythm_length into ticks, with the sign choosing between fixed ticks, the
 * instance's own length and a number of bars. The bar case goes through RhythmLengthOfBars, which
 * saturates instead of overflowing.
 */
#include "RhythmLength.h"

#include "PhraseController.h"
#include "PhraseInstance.h"
#include "controller_parameters.h"

#include <cstdint>

int RhythmLengthOfBars(int bars, int numerator, int denominator)
{
    // The value kept when the signature fails the test below. For valid ones, 3/4 gives 3 * 256 =
    // 768, 6/8 gives 6 * 128 = 768 and 7/16 gives 7 * 64 = 448.
    int bar = 256;
    if (numerator >= 1 && numerator <= 16 &&
        (denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
         denominator == 16))
        bar = numerator * (1024 / denominator);
    // Held in 64 bits and saturated: a stored bar count may be anything.
    const int64_t ticks = static_cast<int64_t>(bars) * bar;
    if (ticks > INT32_MAX)
        return INT32_MAX;
    if (ticks < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(ticks);
}

int CalculateRhythmLength(PhraseController* rhythmGenerator, PhraseInstance* instance,
                          controller_parameters* bag)
{
    // No generator counts as 0, so the instance's length decides.
    const int r = rhythmGenerator != nullptr ? rhythmGenerator->rhythm_length : 0;
    if (r > 0)
        return r;
    if (r == 0)
    {
        if (instance == nullptr)
            return 0;
        const int length = instance->Length();
        return length != 0 ? length : instance->def.rhythmList.phraseLength;
    }
    // -r would overflow for the most negative value; saturating bars serve.
    const int bars = r == INT32_MIN ? INT32_MAX : -r;
    if (bag == nullptr)
        return RhythmLengthOfBars(bars, 4, 4);
    // A rhythm_length of -2 in 3/4 asks for 2 bars, 1536 ticks.
    return RhythmLengthOfBars(bars, bag->signature.numerator, bag->signature.denominator);
}
