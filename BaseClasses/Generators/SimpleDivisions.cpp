/*
 * Builds two kinds of rhythm into the definition's rhythm list, both without random draws. Simple
 * Divisions steps through the length by one interval, each note ending where the next begins, and
 * gives every Nth note the strong accent. Toggle Divisions lays six slots over each beat, flips
 * slots on and off once per selected division, then joins neighbouring slots that are on into
 * notes, splitting them again at the finest selected division. The work functions only read rows
 * and the rhythm length; the cores take plain numbers and empty the list before they write.
 */
#include "SimpleDivisions.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmLength.h"
#include "TArray.h"
#include "controller_parameters.h"

#include <algorithm>
#include <cstdint>

namespace
{

// Indices follow the order in which the initializer adds the rows, and the work function's check
// for four rows covers the highest of them.
constexpr int kRowDivision = 0;
constexpr int kRowWeakAccent = 1;
constexpr int kRowStrongAccent = 2;
constexpr int kRowAccentEvery = 3;

// Ticks of the straight, dotted and triplet entries of the division menu; the
// four entries after them are 1 to 4 bars.
constexpr int kDivisionTicks[] = {1024, 768, 680, 512, 384, 340, 256, 192, 170, 128,
                                  96,   85,  64,  48,  42,  32,  24,  21,  16};
constexpr int kDivisionEntries = 23;
constexpr int kFirstBarEntry = 19;

// Steps of the toggle menu's bits 0..7.
constexpr int kToggleSteps[8] = {1024, 768, 512, 256, 170, 128, 85, 64};
// The per-beat grid: the union of 16th notes and 8th-note triplets.
constexpr int kSlotOffsets[6] = {0, 64, 85, 128, 170, 192};
// Each slot reaches exactly to the next offset (64 + 21 = 85, 85 + 43 = 128) and the six add up to
// 256. Joining slots by adding lengths relies on this.
constexpr int kSlotLengths[6] = {64, 21, 43, 42, 22, 64};

// Triplet intervals land a few ticks short of the beat; those move onto it.
int64_t SnapToBeat(int64_t position)
{
    // Three 85-tick steps end at 255 and six 42-tick steps at 252; both become 256. The straight
    // and dotted table entries are multiples of 8, so their own multiples have no remainder from
    // 251 to 255 and stay put.
    const int64_t within = position % 256;
    return within >= 251 ? position - within + 256 : position;
}

// Accent rows may carry any value from an envelope; a level outside the row's
// range would not be a velocity or a stress level.
signed char AccentLevel(int value)
{
    return static_cast<signed char>(std::clamp(value, -3, 127));
}

PhraseNoteEvent RhythmNote(int start, int length, signed char level)
{
    PhraseNoteEvent event;
    event.start = start;
    event.startOffset = 0;
    event.length = length;
    event.expression = 1.0f;
    event.velocityLevel = level;
    event.flags = kNoteGenerated;
    event.noteValue = 0;
    event.renderedNote = 0;
    return event;
}

} // namespace

int SimpleDivisionInterval(int division, int numerator, int denominator)
{
    // The division row's range goes up to 24, past the last entry, so the index is held to 22.
    // Entry 19 is one bar and entry 22 four bars.
    const int entry = std::clamp(division, 0, kDivisionEntries - 1);
    if (entry < kFirstBarEntry)
        return kDivisionTicks[entry];
    return RhythmLengthOfBars(entry - kFirstBarEntry + 1, numerator, denominator);
}

void SimpleDivisionsRhythm(PhraseNoteList& list, int length, int interval, int weakAccent,
                           int strongAccent, int accentEvery)
{
    list.MakeEmpty(std::max(length, 0));
    // An interval of 0 or less would keep the position from advancing and the loop from ending.
    if (interval < 1)
        interval = 1;
    const signed char weak = AccentLevel(weakAccent);
    const signed char strong = AccentLevel(strongAccent);
    // 64-bit positions: a bar interval next to a rhythm length near the int
    // limit must not wrap.
    int64_t p = 0;
    int n = 0;
    while (p < length)
    {
        const int64_t s = SnapToBeat(p);
        // The end is cut at length before snapping, so the last note may be shorter than the
        // interval. With interval 170 and length 1024 the starts are 0, 170, 340, then 510 moved
        // to 512, and the third note lasts 172 ticks instead of 170.
        const int64_t next = SnapToBeat(std::min<int64_t>(s + interval, length));
        // Zero means no strong accents and must be tested before the remainder is taken. With 4,
        // notes 0, 4, 8 and so on are strong, counted from the start of the rhythm and not from
        // bar lines.
        const bool accented = accentEvery != 0 && n % accentEvery == 0;
        const PhraseNoteEvent note =
            RhythmNote(static_cast<int>(s), static_cast<int>(next - s), accented ? strong : weak);
        if (list.AddEvent(&note) < 0)
            return;
        n++;
        p = next;
    }
}

void ToggleDivisionsRhythm(PhraseNoteList& list, int length, int mask)
{
    list.MakeEmpty(std::max(length, 0));
    mask &= 0xFF;
    // The finer triplet wins when both are selected, just as the loop below picks the finest
    // straight step. These two steps only decide where held stretches are split; which slots sound
    // depends on the whole mask.
    const int triplet = (mask & 0x40) != 0 ? 85 : ((mask & 0x10) != 0 ? 170 : 0);
    int straight = 0;
    for (int bit : {7, 5, 3, 2, 1, 0})
    {
        if ((mask & (1 << bit)) != 0)
        {
            straight = kToggleSteps[bit];
            break;
        }
    }
    // This comes after the split steps are chosen, so they stay 0 for an empty mask. The quarter
    // toggle then turns every slot on and nothing splits them: a length of 1024 gives one note of
    // 1024 ticks, whereas a mask of 8 gives four notes of 256.
    if (mask == 0)
        mask = 1 << 3;

    // Only whole beats get slots; ticks left over after the last full beat stay silent, and a
    // length under 256 gives no notes.
    const int beats = length >= 256 ? length / 256 : 0;
    TArray<int> positions;
    TArray<int> lengths;
    TArray<uint8_t> states;
    // Room for the whole grid up front; a grid that cannot be had gives an
    // empty rhythm.
    const int wanted = beats * 6;
    if (!positions.check_if_resizing_is_needed_and_resize(wanted) ||
        !lengths.check_if_resizing_is_needed_and_resize(wanted) ||
        !states.check_if_resizing_is_needed_and_resize(wanted))
        return;
    for (int b = 0; b < beats; b++)
    {
        for (int j = 0; j < 6; j++)
        {
            positions.AddItem(b * 256 + kSlotOffsets[j]);
            lengths.AddItem(kSlotLengths[j]);
            states.AddItem(0);
        }
    }
    const int slots = std::min({positions.CountItems(), lengths.CountItems(), states.CountItems()});
    // Taking the address of the first item below needs at least one slot.
    if (slots == 0)
        return;

    // Each window is found by a binary search over the ordered positions, so
    // the toggling stays n log n on long rhythms.
    const int* begin = &positions.ItemAt(0);
    const int* end = begin + slots;
    for (int bit = 0; bit < 8; bit++)
    {
        if ((mask & (1 << bit)) == 0)
            continue;
        const int64_t e = kToggleSteps[bit];
        // Divisions of a quarter or longer flip one whole beat at each multiple: 2/4 flips beats
        // 0, 2, 4. Shorter ones flip every other stretch of their own length: 1/8 flips ticks 0 to
        // 128 of each beat and leaves 128 to 256 alone.
        const int64_t stride = bit <= 3 ? e : 2 * e;
        const int64_t window = bit <= 3 ? 256 : e;
        for (int64_t t = 0; t < length; t += stride)
        {
            const int64_t from = t - 6;
            const int64_t to = t + window;
            const int* it =
                std::lower_bound(begin, end, from, [](int pos, int64_t v) { return pos < v; });
            for (; it != end && *it < to; ++it)
            {
                uint8_t& state = states.ItemAt(static_cast<int>(it - begin));
                // Flipping instead of setting makes divisions cancel where they overlap. With 1/4
                // and 1/8 selected, 1/4 turns all slots on and 1/8 turns the first half of each
                // beat off again, leaving one 128-tick note on every offbeat.
                state = state != 0 ? 0 : 1;
            }
        }
    }

    for (int i = 0; i < slots; i++)
    {
        if (states.ItemAt(i) == 0)
            continue;
        const int pos = positions.ItemAt(i);
        // The empty-list test guarantees that the branch which extends the last event has one to
        // extend.
        bool startsNote = i == 0 || states.ItemAt(i - 1) == 0 || list.IsEmpty();
        if (!startsNote)
        {
            startsNote = straight > 0 && pos % straight == 0;
            if (!startsNote && triplet > 0)
            {
                // Grid triplets are rounded, so a boundary counts within 5 ticks on either side:
                // slot 341 has remainder 1 against 170 and starts a note. Reducing by 512 first
                // restarts the count every two beats, since three steps of 170 reach only 510.
                const int r = (pos % 512) % triplet;
                startsNote = r <= 5 || r > triplet - 6;
            }
        }
        if (startsNote)
        {
            const PhraseNoteEvent note = RhythmNote(pos, lengths.ItemAt(i), -1);
            if (list.AddEvent(&note) < 0)
                return;
        }
        else
        {
            PhraseNoteEvent& last = list.EventAt(list.CountEvents() - 1);
            last.length += lengths.ItemAt(i);
        }
    }
}

void InitializeSimpleIntervalsRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Simple Divisions";
    c->work = simple_intervals_rhythm_generator_function;
    AddGeneratorRow(c, {"division",
                        "Division|4/4|3/4|4/4T|2/4|3/8|2/4T|1/4|3/16|1/4T|1/8|3/32|1/8T|1/16|3/"
                        "64|1/16T|1/32|3/128|1/32T|1/64|1 Bar|2 Bars|3 Bars|4 Bars",
                        "Division for inserting note events.", "", 16, 0.0f, 24.0f, 6.0f,
                        0x3900000001ull});
    AddGeneratorRow(c, {"weakaccent", "Weak Accent",
                        "Note accent for other than strong accent events.", "", 31, -3.0f, 127.0f,
                        -2.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"strgaccent", "Strong Accent", "Note accent for strong accent events.", "",
                        31, -3.0f, 127.0f, -1.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"accentevery", "Strong Accent Every",
                        "Insert strong accent every Nth beat.\n0 means using only weak accented "
                        "notes,\n1 places a strong accent on every beat...",
                        "%.0f", 0, 0.0f, 32.0f, 4.0f, 0x104000001ull, "OFF", "32"});
}

void InitializeToggleIntervalsRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Toggle Divisions";
    c->work = toggle_intervals_rhythm_generator_function;
    // The value is a bit mask whose bits follow the menu order, so the default of 8 selects 1/4
    // alone and 255 selects all eight entries.
    AddGeneratorRow(c, {"toggle", "Toggle Every|4/4|3/4|2/4|1/4|1/4T|1/8|1/8T|1/16", "", "%.0f", 18,
                        0.0f, 255.0f, 8.0f, 0x3900000001ull});
}

void simple_intervals_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                                controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->CountRows() < 4)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    // Without a bag the bar entries count 4/4 bars.
    const int numerator = bag != nullptr ? bag->signature.numerator : 4;
    const int denominator = bag != nullptr ? bag->signature.denominator : 4;
    const int interval =
        SimpleDivisionInterval(RowInt(c, kRowDivision, tick), numerator, denominator);
    SimpleDivisionsRhythm(inst->def.rhythmList, length, interval, RowInt(c, kRowWeakAccent, tick),
                          RowInt(c, kRowStrongAccent, tick), RowInt(c, kRowAccentEvery, tick));
}

void toggle_intervals_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                                controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->CountRows() < 1)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    ToggleDivisionsRhythm(inst->def.rhythmList, length, RowInt(c, 0, inst->Position()));
}
