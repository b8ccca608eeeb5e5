#include "SmoothRhythm.h"

#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmLength.h"
#include "rnd_context.h"

#include <cstdint>

const int kSmoothLevelTicks[kSmoothLevelCount] = {32, 64, 128, 256, 512, 1024, 2048};

namespace
{

constexpr int kRowShortest = 0;
constexpr int kRowLongest = 1;
constexpr int kRowAllow121 = 2;
// Both menus have six entries.
constexpr int kMenuLast = 5;

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Remainder in 0..3 for positions before the phrase as well.
int64_t Mod4(int64_t v)
{
    const int64_t r = v % 4;
    return r < 0 ? r + 4 : r;
}

} // namespace

int SmoothMetricLevel(long long position, bool allow121)
{
    const int64_t p = position;
    if (p % 256 == 0)
    {
        // Bars of four beats whatever the signature: the bar line takes a
        // whole note, beat 3 a half note, beats 2 and 4 a quarter.
        switch (Mod4(p / 256))
        {
        case 0:
            return 5;
        case 2:
            return allow121 ? 5 : 4;
        case 1:
            return allow121 ? 4 : 3;
        default:
            return 3;
        }
    }
    if (p % 128 == 0)
        return allow121 && Mod4(p / 128) == 1 ? 3 : 2;
    if (p % 64 == 0)
        return allow121 && Mod4(p / 64) == 1 ? 2 : 1;
    return allow121 && p % 32 == 0 && Mod4(p / 32) == 1 ? 1 : 0;
}

int GetDivisionOfBeat(int position, bool allow121)
{
    const int64_t p = position;
    if (p % 256 == 0)
    {
        switch (Mod4(p / 256))
        {
        case 0:
            return 1024;
        case 2:
            return allow121 ? 1024 : 512;
        case 1:
            return allow121 ? 512 : 256;
        default:
            return 256;
        }
    }
    for (int grid = 128; grid >= 8; grid /= 2)
    {
        if (p % grid == 0)
            return allow121 && Mod4(p / grid) == 1 ? 2 * grid : grid;
    }
    return 0;
}

void smooth_rhythm(int length, int shortest, int longest, bool allow121, rnd_context* ctx,
                   PhraseNoteList& out)
{
    // Levels index the length table: rows from envelopes or records may
    // hold anything, so both are held to their menus.
    const int s = Clamp(shortest, 0, kMenuLast);
    const int top = Clamp(longest, 0, kMenuLast) + 1;

    out.MakeEmpty(length < 0 ? 0 : length);
    // Uniform over the levels s .. top. With s above top the count is 0 or
    // negative and the pick lands between top and s, as the formula gives.
    int h = s + index_by_percent(top - s + 1, rndflt_local(ctx));
    h = Clamp(h, 0, kSmoothLevelCount - 1);

    for (int64_t p = 0; p < length;)
    {
        PhraseNoteEvent event(static_cast<int>(p), kSmoothLevelTicks[h], 60,
                              static_cast<signed char>(-1));
        // Starts only grow, so appending keeps the order an ordered insert
        // gives, without its walk over the list.
        if (out.AddEvent(&event) < 0)
            break;
        p += kSmoothLevelTicks[h];

        const int r = SmoothMetricLevel(p, allow121);
        int candidates[3];
        int count = 0;
        if (h > s && r >= h - 1)
            candidates[count++] = h - 1;
        if (r >= h)
            candidates[count++] = h;
        if (h + 1 <= top && r > h)
            candidates[count++] = h + 1;
        // The draw is made even when nothing qualifies (a shortest level
        // above the longest); the level then stays as it is.
        const int pick = index_by_percent(count, rndflt_local(ctx));
        if (count > 0)
            h = candidates[pick];
    }
}

void InitializeSmoothRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Smooth Rhythm";
    c->flags = 0x20000;
    c->work = smooth_rhythm_generator_function;
    AddGeneratorRow(c, {"smallestdur", "Shortest Note Length|1/32|1/16|1/8|1/4|2/4|4/4",
                        "Specify shortest allowed note length in the pattern.\nThis length "
                        "should be smaller than 'longest note length'.",
                        "", 15, 0.0f, 5.0f, 2.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"longestdur", "Longest Note Length|1/16|1/8|1/4|2/4|4/4|8/4",
                        "Specify longest allowed note length in the pattern.\nThis length should "
                        "be bigger than 'shortest note length'.",
                        "", 15, 0.0f, 5.0f, 3.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"allow121", "Allow 1:2:1 Division",
                        "When enabled, 4 quarter notes can be divided into 1/4+1/2+1/4.\nThis is "
                        "valid to other durations, e.g. dividing 2/4 into 1/8+1/4+1/8, etc.",
                        "", 2, 0.0f, 1.0f, 0.0f, 0x3900000001ull});
}

void smooth_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    const int shortest = RowInt(c, kRowShortest, tick);
    const int longest = RowInt(c, kRowLongest, tick);
    const bool allow121 = RowInt(c, kRowAllow121, tick) != 0;
    rnd_context ctx = RowRandomCopy(c, kRowShortest);
    smooth_rhythm(length, shortest, longest, allow121, &ctx, inst->def.rhythmList);
}
