#include "RetroRhythm.h"

#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmLength.h"
#include "TArray.h"
#include "rnd_context.h"

#include <algorithm>
#include <utility>

namespace
{

constexpr int kRowPatterns = 0;
constexpr int kRowLength = 1;
constexpr int kPatternBits = 5;

// Long and short note lengths by the length menu: 768 and 384 divided by
// 12, 8 or 6.
constexpr int kLongTicks[3] = {64, 96, 128};
constexpr int kShortTicks[3] = {32, 48, 64};

// The notes written so far, in write order, and the test whether one begins
// at a tick. Every note of beat i lies within 128 ticks of the beat, except
// the first beat's notes before it, which sit at the end of the rhythm. So a
// tick near beat i can only be taken by a note of beat i - 1 or i, or by one
// of the first beat's: scanning those keeps the test short however long the
// rhythm is.
struct RetroNotes
{
    TArray<PhraseNoteEvent> notes;
    int firstBeatEnd = 0;
    int previousBeatStart = 0;
    bool failed = false;

    bool Begins(int tick) const
    {
        const PhraseNoteEvent* items = notes.Items();
        for (int i = 0; i < firstBeatEnd; i++)
        {
            if (items[i].start == tick)
                return true;
        }
        for (int i = notes.CountItems() - 1; i >= previousBeatStart && i >= firstBeatEnd; i--)
        {
            if (items[i].start == tick)
                return true;
        }
        return false;
    }

    void Write(int tick, int length)
    {
        PhraseNoteEvent event;
        event.start = tick;
        event.startOffset = 0;
        event.length = length;
        event.expression = 1.0f;
        event.velocityLevel = static_cast<signed char>(-1);
        event.flags = 0;
        event.noteValue = 0;
        const int before = notes.CountItems();
        notes.Add(std::move(event));
        failed = failed || notes.CountItems() == before;
    }
};

// The k-th set bit of mask among the five pattern bits.
int NthPattern(int mask, int k)
{
    for (int bit = 0; bit < kPatternBits; bit++)
    {
        if ((mask & (1 << bit)) == 0)
            continue;
        if (k-- == 0)
            return 1 << bit;
    }
    return kRetroOnBeat;
}

} // namespace

void retro_rhythm(int length, int mask, int lengthIndex, rnd_context* ctx, PhraseNoteList& out)
{
    mask &= (1 << kPatternBits) - 1;
    if (mask == 0)
        mask = kRetroOnBeat;
    int n = 0;
    for (int bit = 0; bit < kPatternBits; bit++)
        n += (mask >> bit) & 1;
    // The length menu indexes two tables; envelopes may hold anything.
    const int index = lengthIndex < 0 ? 0 : (lengthIndex > 2 ? 2 : lengthIndex);
    const int longTicks = kLongTicks[index];
    const int shortTicks = kShortTicks[index];

    out.MakeEmpty(length < 0 ? 0 : length);
    if (length < 256)
        return;
    RetroNotes written;
    const int beats = length / 256;
    for (int i = 0; i < beats && !written.failed; i++)
    {
        const int b = 256 * i;
        // Notes before the first beat go to the end, so the rhythm loops.
        const int a = i == 0 ? length : b;
        const int beatStart = written.notes.CountItems();
        switch (NthPattern(mask, index_by_percent(n, rndflt_local(ctx))))
        {
        case kRetroOnBeat:
            written.Write(b, longTicks);
            break;
        case kRetroSixteenthAround:
            written.Write(b + 64, shortTicks);
            written.Write(a - 64, shortTicks);
            break;
        case kRetroEighthAround:
            if (!written.Begins(b + 128))
                written.Write(b + 128, shortTicks);
            if (!written.Begins(a - 128))
                written.Write(a - 128, shortTicks);
            break;
        case kRetroSixteenthBefore:
            written.Write(b, longTicks);
            written.Write(a - 64, shortTicks);
            break;
        default:
            written.Write(b, longTicks);
            if (!written.Begins(a - 128))
                written.Write(a - 128, shortTicks);
            break;
        }
        if (i == 0)
            written.firstBeatEnd = written.notes.CountItems();
        written.previousBeatStart = beatStart;
    }
    // One stable sort by start at the end gives what inserting each note in
    // turn into the emptied list gives, without a walk over it per note.
    std::stable_sort(written.notes.begin(), written.notes.end(),
                     [](const PhraseNoteEvent& x, const PhraseNoteEvent& y)
                     { return x.start < y.start; });
    out.events = std::move(written.notes);
}

void InitializeBassRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Retro Rhythm";
    c->flags = 0x20000;
    c->work = bass_rhythm_generator_function;
    AddGeneratorRow(c, {"insert",
                        "Patterns|One note on beat|Two notes, 16th note before and after "
                        "beat|Two notes, 8th note before and after beat|Two notes, 16th note "
                        "before and a note on beat|Two notes, 8th note before and a note on beat",
                        "Specify the possible patterns to insert to each beat", "", 6, 0.0f, 31.0f,
                        31.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"length", "Note Length|Short|Medium|Long", "Specify note length", "", 15,
                        0.0f, 2.0f, 1.0f, 0x3900000001ull});
}

void bass_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                    controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    const int mask = RowInt(c, kRowPatterns, tick);
    const int lengthIndex = RowInt(c, kRowLength, tick);
    rnd_context ctx = RowRandomCopy(c, kRowPatterns);
    retro_rhythm(length, mask, lengthIndex, &ctx, inst->def.rhythmList);
}
