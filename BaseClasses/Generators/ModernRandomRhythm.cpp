#include "ModernRandomRhythm.h"

#include "GeneratorRows.h"
#include "NoteList.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RhythmLength.h"
#include "rnd_context.h"

namespace
{

// Shuffle pairs examined before a shuffle gives up.
constexpr int kShufflePairs = 200;

// The pick rule of this generator: the last entry only above 0.999.
int PickIndex(int count, float x)
{
    if (x < 0.0f)
        return 0;
    if (x > 0.999f)
        return count - 1;
    return static_cast<int>(x * static_cast<float>(count));
}

bool IsNote(int8_t cell)
{
    return cell != kCellRest;
}

// Positions p whose cell and the next are both notes.
void AdjacentNotes(const TArray<int8_t>& pattern, TArray<int>& out)
{
    out.MakeEmpty();
    const int8_t* cells = pattern.Items();
    for (int p = 0; p + 1 < pattern.CountItems(); p++)
    {
        if (IsNote(cells[p]) && IsNote(cells[p + 1]))
            out.Add(p);
    }
}

// Start of the run of rests a rest goes into: each maximal run weighs
// 4 / its length, so short gaps grow first.
int WeightedRestRun(const TArray<int8_t>& pattern, TArray<int>& starts, TArray<float>& weights,
                    rnd_context* ctx)
{
    starts.MakeEmpty();
    weights.MakeEmpty();
    const int8_t* cells = pattern.Items();
    const int n = pattern.CountItems();
    for (int p = 0; p < n;)
    {
        if (IsNote(cells[p]))
        {
            p++;
            continue;
        }
        int end = p;
        while (end < n && !IsNote(cells[end]))
            end++;
        starts.Add(p);
        weights.Add(4.0f / static_cast<float>(end - p));
        p = end;
    }
    if (starts.IsEmpty())
        return 0;
    float total = 0.0f;
    for (float w : weights)
        total += w;
    if (total == 0.0f)
        return starts.Items()[0];
    const float x = rndflt_local(ctx);
    const float target = x * total;
    float cumulative = 0.0f;
    for (int i = 0; i < weights.CountItems(); i++)
    {
        cumulative += weights.Items()[i];
        if (cumulative > target)
            return starts.Items()[i];
    }
    return starts.Items()[starts.CountItems() - 1];
}

} // namespace

void modern_random_pattern(int cells, int notes, int cellValue, int shuffles, rnd_context* ctx,
                           TArray<int8_t>& pattern)
{
    pattern.MakeEmpty();
    if (notes < 1)
        notes = 1;
    const int8_t note = cellValue == kCellEighth ? kCellEighth : kCellSixteenth;

    // Step 1: spread the notes evenly.
    int rests = cells - notes * (note == kCellEighth ? 2 : 1);
    if (rests < notes)
    {
        // Too few rests to give every note one: the notes alone, and no rest
        // is placed at all.
        for (int i = 0; i < notes; i++)
            pattern.Add(note);
        rests = 0;
    }
    else
    {
        const int gap = rests / notes;
        for (int i = 0; i < notes; i++)
        {
            pattern.Add(note);
            for (int g = 0; g < gap; g++)
                pattern.Add(kCellRest);
        }
        rests %= notes;
    }

    // Step 2: the remaining rests go between crowded notes, then into the
    // shortest gaps.
    if (rests > 0)
    {
        const float x = rndflt_local(ctx);
        if (x < 0.3f)
        {
            pattern.Add(kCellRest, 0);
            rests--;
        }
        TArray<int> places;
        TArray<float> weights;
        bool weighted = false;
        for (; rests > 0; rests--)
        {
            if (!weighted)
            {
                AdjacentNotes(pattern, places);
                if (!places.IsEmpty())
                {
                    const int p = places.Items()[PickIndex(places.CountItems(), rndflt_local(ctx))];
                    pattern.Add(kCellRest, p + 1);
                    continue;
                }
                weighted = true;
            }
            pattern.Add(kCellRest, WeightedRestRun(pattern, places, weights, ctx));
        }
    }

    // Step 3: rotate, then move rests about.
    if (shuffles > 0 && !pattern.IsEmpty())
    {
        const int v = GetRandomValueBetween(0, 3, ctx);
        for (int i = 0; i < v; i++)
        {
            const int8_t last = pattern.Items()[pattern.CountItems() - 1];
            pattern.RemoveLast();
            pattern.Add(last, 0);
        }
        TArray<int> restCells;
        for (int p = 0; p < pattern.CountItems(); p++)
        {
            if (!IsNote(pattern.Items()[p]))
                restCells.Add(p);
        }
        const int count = restCells.CountItems();
        for (int s = 0; count > 0 && s < shuffles; s++)
        {
            int lo = -1;
            int hi = -1;
            for (int pair = 0; pair < kShufflePairs && lo < 0; pair++)
            {
                const int a = restCells.Items()[PickIndex(count, rndflt_local(ctx))];
                const int b = restCells.Items()[PickIndex(count, rndflt_local(ctx))];
                if (a - b > 1 || b - a > 1)
                {
                    lo = a < b ? a : b;
                    hi = a < b ? b : a;
                }
            }
            if (lo < 0)
            {
                // No pair qualified: one more pair is drawn and changes nothing.
                rndflt_local(ctx);
                rndflt_local(ctx);
                continue;
            }
            const int8_t moving = pattern.Items()[lo];
            pattern.RemoveItem(lo);
            pattern.Add(moving, hi - 1);
        }
    }
}

namespace
{

constexpr int kRowDensity = 0;
constexpr int kRowComplexity = 1;
constexpr int kRowNotes = 2;
constexpr int kRowShuffle = 3;

// Notes of a pattern from density: G x (density / 2 + 1/2), within 1..G.
int NotesFromDensity(int g, float density)
{
    const int n = rnd_context::TruncateToInt32(static_cast<float>(g) * (density * 0.5f + 0.5f));
    return n < 1 ? 1 : (n > g ? g : n);
}

// Reads the pattern from time 0 over length, repeating it, and hands each
// note to emit(start, length, cell index).
template <class Emit> void ReadPattern(const TArray<int8_t>& pattern, int length, Emit emit)
{
    const int n = pattern.CountItems();
    if (n == 0)
        return;
    const int8_t* cells = pattern.Items();
    int64_t time = 0;
    for (int i = 0; time < length; i = i + 1 < n ? i + 1 : 0)
    {
        const int8_t cell = cells[i];
        if (cell == kCellRest)
        {
            time += 64;
            continue;
        }
        const bool eighth = cell == kCellEighth;
        emit(static_cast<int>(time), eighth ? 96 : 64, i);
        time += eighth ? 128 : 64;
    }
}

} // namespace

void InitializeModernRandomRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Modern Random Rhythm";
    c->flags = 0x20000;
    c->work = modern_random_rhythm_generator_function;
    AddGeneratorRow(c, {"density", "Density",
                        "Density is proportional to the number of events; the actual number "
                        "also depends on the other parameters.",
                        "%0F", 0, 0.0f, 1.0f, 0.5f, 0x3b00000001ull, "MIN", "MAX"});
    AddGeneratorRow(c, {"complexity", "Rhythm|Simple (4/4)|Complex (8/4)",
                        "Select if the pattern consists of 4 or 8 quarter notes.", "", 15, 0.0f,
                        1.0f, 0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"notes", "Notes|8th|16th",
                        "Select if the rhythm is based on 8th or 16th notes.", "", 15, 0.0f, 1.0f,
                        0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"shuffle", "Shuffle|None|Once|Twice|3 Times",
                        "Select if additional randomization is needed, for example when the "
                        "notes are placed too regularly.",
                        "", 15, 0.0f, 3.0f, 2.0f, 0x3900000001ull});
}

void modern_random_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                             controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    const float density = c->FindValue(kRowDensity, tick, nullptr);
    const bool complex = RowInt(c, kRowComplexity, tick) == 1;
    const int cellValue = RowInt(c, kRowNotes, tick) == 0 ? kCellEighth : kCellSixteenth;
    const int shuffles = RowInt(c, kRowShuffle, tick);
    rnd_context ctx = RowRandomCopy(c, kRowDensity);

    TArray<int8_t> pattern;
    modern_random_pattern(complex ? 32 : 16, NotesFromDensity(complex ? 16 : 8, density), cellValue,
                          shuffles, &ctx, pattern);

    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(length);
    ReadPattern(pattern, length,
                [&](int start, int noteLength, int)
                {
                    PhraseNoteEvent event;
                    event.start = start;
                    event.startOffset = 0;
                    event.length = noteLength;
                    event.expression = 1.0f;
                    event.flags = 0;
                    event.velocityLevel = static_cast<signed char>(255);
                    event.noteValue = 0;
                    // Starts only grow, so appending keeps the start order.
                    rhythm.AddEvent(event);
                });
}

void modern_random_rhythm_generator_function(PhraseController* c, NoteList& list, int noteCount,
                                             float density, int wide, int sixteenths, int shuffles)
{
    const int length = list.length;
    if (c == nullptr || length <= 0)
        return;
    const int cellValue = sixteenths != 0 ? kCellSixteenth : kCellEighth;
    int notes = noteCount;
    if (noteCount == 0)
        notes = 1;
    else if (noteCount < 0)
        notes = NotesFromDensity(wide != 0 ? 16 : 8, density);
    rnd_context ctx = RowRandomCopy(c, kRowDensity);

    TArray<int8_t> pattern;
    modern_random_pattern((length / 256) * 4, notes, cellValue, shuffles, &ctx, pattern);

    list.Reset();
    ReadPattern(pattern, length,
                [&](int start, int noteLength, int index)
                {
                    BasicNote note;
                    note.position = start;
                    note.length = noteLength;
                    note.velocity = 1.0f;
                    note.id = index + 1;
                    list.notes.Add(note);
                });
}
