/*
 * Fills an instance's rhythm list by walking a tick grid through the rhythm length and placing an
 * event wherever the current entry of a repeating cycle is a note. The generator function reads
 * its rows at the instance position, then compute_bitmap reduces steps and pulses to per-level
 * counts, which build_string expands recursively into notes and rests. Mirroring reverses the
 * finished cycle, so it has to follow the build, and the offset picks the entry the walk starts
 * from.
 */
#include "EuclideanRhythm.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmLength.h"

#include <cstdint>

namespace
{

// The indices must follow the order in which the initializer adds the rows, because the generator
// reads them by number.
constexpr int kRowSteps = 0;
constexpr int kRowDensity = 1;
constexpr int kRowOffset = 2;
constexpr int kRowMirror = 3;
constexpr int kRowDivision = 4;

// A quarter is 256 ticks. Triplet steps are rounded down (256 * 2 / 3 = 170.67 becomes 170), and
// Advance makes up the lost ticks.
constexpr int kStepTicks[6] = {256, 128, 64, 170, 85, 42};

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The next grid position; triplet steps are nudged back onto the beat.
int64_t Advance(int64_t p, int step, int division)
{
    p += step;
    int64_t within = p % 256;
    if (within == 254)
        p += 2;
    else if (within == 255)
        p += 1;
    within = p % 256;
    // Quarter triplets reach 340, moved to 341 so that the next step gives 511 and then 512. 16th
    // triplets run 42, 85, 128, 170, 212, 256; without the nudges at 84 and 127 six steps would
    // end at 252, which the beat correction above does not catch.
    if (division == 3 && within == 84)
        p += 1;
    else if (division == 5 && (within == 127 || within == 84))
        p += 1;
    return p;
}

} // namespace

int EuclideanStepLength(int division)
{
    return kStepTicks[Clamp(division, 0, 5)];
}

void EuclideanBitmap::compute_bitmap(int steps, int pulses)
{
    const int n = steps < 1 ? 1 : (steps > kMaxSteps ? kMaxSteps : steps);
    const int k = Clamp(pulses, 1, n);
    for (int& v : cycle)
        v = 0;
    for (int& v : counts)
        v = 0;
    for (int& v : remainders)
        v = 0;
    length = 0;

    // This is the division chain of Euclid's algorithm. For 3 notes in 8 steps it starts with
    // remainder 3 and divisor 5 and ends with counts 1, 1, 2 and remainders 3, 2, 1. Holding
    // pulses to at least 1 keeps the first division from dividing by zero.
    remainders[0] = k;
    int divisor = n - k;
    int level = 0;
    // Each level at least halves the remainder, so levels stay far below 128.
    do
    {
        counts[level] = divisor / remainders[level];
        remainders[level + 1] = divisor % remainders[level];
        divisor = remainders[level];
        level++;
    } while (remainders[level] > 1 && level + 1 < kMaxSteps);
    counts[level] = divisor;
    build_string(level);
}

void EuclideanBitmap::build_string(int level)
{
    if (level == -1 || level == -2)
    {
        if (length < kMaxSteps)
            cycle[length++] = level == -1 ? kRest : kNote;
        return;
    }
    if (level < 0 || level >= kMaxSteps)
        return;
    // A level repeats the level below it, then appends the one two below if a remainder is left.
    // For 3 in 8, level 0 is rest note, level 1 is rest note rest, and level 2 is level 1 twice
    // plus level 0, which makes eight entries.
    for (int i = 0; i < counts[level]; i++)
        build_string(level - 1);
    if (remainders[level] != 0)
        build_string(level - 2);
}

void InitializeEuclideanRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Euclidean Rhythm";
    c->flags = 0;
    c->work = euclidean_rhythm_generator_function;
    constexpr uint64_t kSlider = 0x100000001ull;
    constexpr uint64_t kMenu = 0x3900000001ull;
    AddGeneratorRow(c, {"steps", "Steps", "The length of the rhythm sequence.", "%.0f", 0, 1.0f,
                        32.0f, 16.0f, kSlider, "1", "32"});
    AddGeneratorRow(c, {"density", "Note Count",
                        "The number of notes spread evenly in the number of steps.", "%.0f", 0,
                        1.0f, 32.0f, 10.0f, kSlider, "1", "32"});
    AddGeneratorRow(c, {"offset", "Offset", "The offset of the rhythm sequence.", "%.0f", 0, 0.0f,
                        32.0f, 0.0f, kSlider, "0", "32"});
    AddGeneratorRow(c, {"mirror", "Mirror|Off|On", "When checked the pattern will be mirrored", "",
                        15, 0.0f, 1.0f, 0.0f, kMenu});
    AddGeneratorRow(c, {"division", "Division|1/4|1/8|1/16|1/4T|1/8T|1/16T",
                        "Division for placing note events.", "", 15, 0.0f, 6.0f, 1.0f, kMenu});
}

void euclidean_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                         controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    const int steps = Clamp(RowInt(c, kRowSteps, tick), 1, EuclideanBitmap::kMaxSteps);
    const float density = c->FindValue(kRowDensity, tick, nullptr);
    int pulses = rnd_context::TruncateToInt32(density);
    // A density below 1 is a share of the steps: 0.5 over 16 steps gives 8 notes. A share that
    // truncates to 0 still gives one note.
    if (density < 1.0f)
    {
        const int share =
            rnd_context::TruncateToInt32(density * static_cast<float>(steps));
        pulses = share < 1 ? 1 : share;
    }
    // The offset is not wrapped: with 16 steps, 3 starts at entry 3, while 16 or 20 starts at
    // entry 0.
    const int offset = RowInt(c, kRowOffset, tick);
    const bool mirror = RowInt(c, kRowMirror, tick) != 0;
    // The division row reaches 6 while its menu ends at 5; a step of 0
    // would never advance.
    const int division = Clamp(RowInt(c, kRowDivision, tick), 0, 5);

    EuclideanBitmap bitmap;
    bitmap.compute_bitmap(steps, pulses);
    if (mirror)
    {
        for (int i = 0, j = steps - 1; i < j; i++, j--)
        {
            const int t = bitmap.cycle[i];
            bitmap.cycle[i] = bitmap.cycle[j];
            bitmap.cycle[j] = t;
        }
    }

    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(length);
    const int step = EuclideanStepLength(division);
    // A negative offset counts as none.
    int index = offset > 0 && offset < steps ? offset : 0;
    for (int64_t p = 0; p < length; p = Advance(p, step, division))
    {
        if (bitmap.cycle[index] == EuclideanBitmap::kNote)
        {
            PhraseNoteEvent event(static_cast<int>(p), step, 60, -1);
            event.expression = 1.0f;
            // Starts only grow, so appending is the in-order insert.
            rhythm.AddEvent(event);
        }
        // The cycle moves on for rests as well as notes, so one entry corresponds to one grid
        // position.
        if (++index >= steps)
            index = 0;
    }
}
