#include "ModernIrregularRhythm.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RhythmLength.h"
#include "TArray.h"
#include "rnd_context.h"

#include <cstdint>

namespace
{

constexpr int kRowDivision = 0;
constexpr int kRowDivUsed = 1;
constexpr int kRowLongNote = 2;
constexpr int kRowLongLength = 3;
constexpr int kRowLengths = 4;

constexpr int kLongNone = 0;
constexpr int kLongBeginning = 1;
constexpr int kLongMiddle = 2;
constexpr int kLongEnd = 3;

// Note-length settings: Random setting, Random for each note, Until next
// note, then "at most 1 .. 8 divisions" (menu entries 3 to 10).
constexpr int kLengthsRandomSetting = 0;
constexpr int kLengthsRandomEach = 1;
constexpr int kLengthsUntilNext = 2;
constexpr int kLengthsLast = 10;

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// This generator's pick rule: the last entry only above 0.999.
int PickIndex(int count, float x)
{
    if (x < 0.0f)
        return 0;
    if (x > 0.999f)
        return count - 1;
    return Clamp(static_cast<int>(x * static_cast<float>(count)), 0, count - 1);
}

int64_t Total(const TArray<int64_t>& lengths, int from)
{
    int64_t total = 0;
    for (int i = from; i < lengths.CountItems(); i++)
        total += lengths.Items()[i];
    return total;
}

// Index at which the long note goes in the Middle case: among the leading
// lengths that fit beside it, never first and never after the last of them.
int MiddleIndex(const TArray<int64_t>& lengths, int64_t longLength, int64_t rhythmLength,
                rnd_context* ctx)
{
    const int count = lengths.CountItems();
    int fit = count;
    int64_t sum = longLength;
    for (int c = 1; c <= count; c++)
    {
        sum += lengths.Items()[c - 1];
        if (sum > rhythmLength)
        {
            fit = c;
            break;
        }
    }
    if (fit < 3)
        return count < 1 ? count : 1;
    // The draw can return its upper bound (fit - 1); it is held to fit - 2.
    const int index = GetRandomValueBetween(1, fit - 1, ctx);
    return Clamp(index, 1, fit - 2);
}

} // namespace

void InitializeModernIrregularRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Modern Irregular Rhythm";
    c->flags = 0x20000;
    c->work = modern_irregular_rhythm_generator_function;
    AddGeneratorRow(c, {"division", "Division|1/32|1/16|1/8|1/4",
                        "Base division: all events are placed on a multiple of this division.", "",
                        15, 0.0f, 3.0f, 1.0f, 0x3b00000001ull});
    AddGeneratorRow(c, {"divused", "Divisions used|1|2|3|4|5|6|7|8",
                        "Select the note lengths to use. The more values are highlighted, the "
                        "more varied the pattern.\nAt division 1/16 they are 1/16, 2/16, 3/16 "
                        "and so on.",
                        "", 17, 0.0f, 255.0f, 30.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"longnote", "Insert a single 'long' note|No|Beginning|Middle|End",
                        "A single long note can be used, which is useful for chords.", "", 15, 0.0f,
                        3.0f, 0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"longlen", "'Long' note length",
                        "Specify the length of the 'long' note used, in 'divisions'.", "%.0f", 0,
                        1.0f, 128.0f, 8.0f, 0x104000001ull, "1", "128"});
    AddGeneratorRow(c, {"lengths",
                        "Note length|Random setting|Random for each note|Until next note|1|<=2|"
                        "<=3|<=4|<=5|<=6|<=7|<=8",
                        "Select note lengths.\nAt division 1/16 they are 1/16, at most 2/16, at "
                        "most 3/16 and so on.",
                        "", 16, 0.0f, 9.0f, 2.0f, 0x3900000001ull});
}

void modern_irregular_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                                controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->CountRows() <= kRowLengths)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    // Envelopes may hold anything: menu values are held to their menus.
    static const int kDivisions[4] = {32, 64, 128, 256};
    const int d = kDivisions[Clamp(RowInt(c, kRowDivision, tick), 0, 3)];
    const int mask = RowInt(c, kRowDivUsed, tick) & 0xFF;
    const int longNote = RowInt(c, kRowLongNote, tick);
    const int longUnits = RowInt(c, kRowLongLength, tick);
    int lengthsMode = Clamp(RowInt(c, kRowLengths, tick), 0, kLengthsLast);
    rnd_context ctx = RowRandomCopy(c, kRowDivision);

    TArray<int64_t> allowed;
    for (int k = 0; k < 8; k++)
    {
        if ((mask & (1 << k)) != 0)
            allowed.Add(static_cast<int64_t>(k + 1) * d);
    }
    if (allowed.IsEmpty())
        allowed.Add(d);

    TArray<int64_t> sequence;
    const int n = allowed.CountItems();
    for (int64_t s = 0; s < length;)
    {
        const int64_t pick = allowed.Items()[PickIndex(n, rndflt_local(&ctx))];
        sequence.Add(pick);
        s += pick;
    }

    // A long note of no length is left out (the row's range starts at 1).
    const int64_t longLength = static_cast<int64_t>(d) * longUnits;
    int first = 0; // leading lengths the End case drops
    if (longLength > 0)
    {
        switch (longNote)
        {
        case kLongBeginning:
            sequence.Add(longLength, 0);
            break;
        case kLongMiddle:
            sequence.Add(longLength, MiddleIndex(sequence, longLength, length, &ctx));
            break;
        case kLongEnd:
        {
            sequence.Add(longLength);
            // Dropping from the front one length at a time, counted rather
            // than removed so a long rhythm is not shifted once per drop.
            int64_t total = Total(sequence, 0);
            while (first < sequence.CountItems() && total > length)
                total -= sequence.Items()[first++];
            break;
        }
        case kLongNone:
        default:
            break;
        }
    }

    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty();
    rhythm.phraseLength = length;
    if (first < sequence.CountItems() && length > 0)
    {
        int64_t p = 0;
        for (int i = first; i < sequence.CountItems() && p < length; i++)
        {
            const int64_t noteLength = sequence.Items()[i];
            PhraseNoteEvent event;
            event.start = static_cast<int32_t>(p);
            event.length = noteLength > INT32_MAX ? INT32_MAX : static_cast<int32_t>(noteLength);
            event.startOffset = 0;
            event.expression = 1.0f;
            event.velocityLevel = -1;
            event.flags = 0;
            event.noteValue = 0;
            // Every length is positive, so starts only grow: appending keeps
            // the order an ordered insert would give, without its walk.
            rhythm.AddEvent(event);
            p += noteLength;
        }
    }

    if (lengthsMode == kLengthsRandomSetting)
    {
        // 1..5; the draw's upper bound 6 is held to the last setting.
        lengthsMode = Clamp(GetRandomValueBetween(1, 6, &ctx), 1, 5);
    }
    if (lengthsMode == kLengthsUntilNext)
        rhythm.SetDefaultNoteLengths();
    else if (lengthsMode == kLengthsRandomEach)
        rhythm.SetRandomNoteLengths(d, &ctx);
    else
        rhythm.SetNoteLengthsTo(d * (lengthsMode - 2), true);
}
