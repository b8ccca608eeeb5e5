/*
 * Sets up two note variations on a controller: one pulls rendered notes toward a rhythmic grid,
 * the other shifts their position, length and velocity at random. Each initializer rebuilds the
 * controller's rows and stores a work function that later reads those rows by index, so it has to
 * run first. Quantizing works on one phrase instance or on a track range, moves notes in place and
 * records where they were and went, so that MIDI CC curves can follow. Humanizing hands the row
 * values and a copied random state to the note list.
 */
#include "QuantizeHumanize.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TickSnapping.h"
#include "Track.h"
#include "quantize_note_info.h"
#include "rnd_context.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{
constexpr int kRowUserInt = 48;
constexpr int kBeat = 256;
constexpr int kFirstRecords = 1024;

// Row indexes, which must match the order in which InitializeQuantize adds its rows.
enum QuantizeRow
{
    kSelectionRow = 0,
    kAmountRow = 1,
    kCurvesRow = 2,
};

// Same rule as above, for the rows added by InitializeHumanize.
enum HumanizeRow
{
    kPositionRow = 0,
    kLengthRow = 1,
    kVelocityRow = 2,
};

struct QuantizeDivisionEntry
{
    int division; // ticks
    int group;    // beats a tuplet grid is laid out from; 0 for the plain grids
};

// The selection value indexes this table, so entries keep the order of the options in
// InitializeQuantize. A tuplet division is the group's length shared out and cut to whole ticks:
// triplets put three steps in two beats, 512 / 3 = 170.
constexpr QuantizeDivisionEntry kDivisions[] = {
    {256, 0}, {128, 0}, {64, 0},  {32, 0},  {16, 0},  {384, 3}, {170, 2},
    {85, 1},  {42, 1},  {192, 3}, {153, 3}, {204, 4}, {146, 4}, {219, 6},
};
constexpr int kDivisionCount = static_cast<int>(sizeof(kDivisions) / sizeof(kDivisions[0]));
// Entries below this index have group 0 and must not reach the tuplet arithmetic, which divides by
// the group.
constexpr int kFirstTuplet = 5;

// Song positions are 64-bit while controller ticks and records take int; out-of-range values stick
// at the limit instead of wrapping.
int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

float ValueAt(PhraseController* c, int n, int64_t tick)
{
    return c->FindValue(n, ClampToInt(tick), nullptr);
}

// Envelopes may hold any value; the table has fourteen entries.
int DivisionIndex(PhraseController* c, int64_t tick)
{
    const int v = rnd_context::TruncateToInt32(ValueAt(c, kSelectionRow, tick));
    return std::clamp(v, 0, kDivisionCount - 1);
}

// Where a note at start (relative to an instance at position) is pulled to,
// relative to the instance.
int64_t QuantizeTarget(int index, int64_t position, int start)
{
    const QuantizeDivisionEntry& entry = kDivisions[index];
    const int64_t d = entry.division;
    // Plain grids are measured from the instance's own start, so its song position plays no part.
    if (index < kFirstTuplet)
        return Snap(start, entry.division);
    // Tuplet grids restart at every group of beats, counted in song ticks.
    const int64_t k = entry.group;
    const int64_t t = position + start;
    // Integer division finds the group's first tick. Triplets, position 1024, start 300: t = 1324
    // is in beat 5, so g = 4 * 256 = 1024, q = 1 and r = 130. That is past 85, so the target is
    // 1024 + 340 - 1024 = 340. Restarting at each group keeps the cut-off fractions from adding up
    // over the song.
    const int64_t g = t / kBeat / k * k * kBeat;
    const int64_t q = (t - g) / d;
    const int64_t r = (t - g) % d;
    // An exact half goes to the earlier grid line.
    if (r > d / 2)
        return g + (q + 1) * d - position;
    return t - r - position;
}

// Moves the note by amount (0..1) of the way to its target; returns the
// start before a negative one is clamped.
int QuantizeNote(PhraseNoteEvent& note, int index, int64_t position, float amount)
{
    const int s = note.start;
    const int64_t target = QuantizeTarget(index, position, s);
    const float move = static_cast<float>(target - s) * amount;
    const int moved = ClampToInt(static_cast<int64_t>(s) + rnd_context::TruncateToInt32(move));
    // A grid line can lie before the instance. With triplets at position 200, a note at 0 has
    // target 170 - 200 = -30; at full amount it stays at 0 while -30 is returned for the curve
    // records.
    note.start = moved < 0 ? 0 : moved;
    return moved;
}

void AddRecord(TArray<quantize_note_info>& records, int64_t before, int64_t after, int length)
{
    quantize_note_info info;
    info.startBefore = ClampToInt(before);
    info.startAfter = ClampToInt(after);
    info.length = length;
    records.Add(info);
}

// Division and amount are read once, at the instance's position, so an envelope changes them from
// phrase to phrase but not within one. Records stay relative to the instance, because its own CCs
// are remapped.
void QuantizeInstance(PhraseController* c, PhraseInstance* instance, bool curves)
{
    const int64_t position = instance->Position();
    const int index = DivisionIndex(c, position);
    const float amount = ValueAt(c, kAmountRow, position) / 100.0f;
    TArray<quantize_note_info> records;
    if (curves)
        records.resize(kFirstRecords, false);
    PhraseNoteList& notes = instance->renderedNotes;
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        const int before = note.start;
        const int after = QuantizeNote(note, index, position, amount);
        if (curves)
            AddRecord(records, before, after, note.length);
    }
    if (curves)
        instance->def.RemapCCsAfterQuantize(records);
    else
        instance->def.RestoreOriginalCCsWhenQuantize();
}

// Quantizes the phrases inside the range and gathers their records into one list, so the track's
// CCs are remapped in a single call after the last phrase.
void QuantizeRange(PhraseController* c, track_range* range, bool curves)
{
    if (range == nullptr)
        return;
    TArray<quantize_note_info> records;
    if (curves)
        records.resize(kFirstRecords, false);
    if (range->phrases != nullptr)
    {
        for (PhraseInstance* phrase : *range->phrases)
        {
            if (phrase == nullptr)
                continue;
            const int64_t position = phrase->Position();
            const int place = TrackRangePlace(range, phrase);
            // Stopping at the first phrase past the range relies on the list being in track order;
            // phrases before the range are merely skipped.
            if (place > 0)
                break;
            if (place < 0)
                continue;
            PhraseNoteList& notes = phrase->renderedNotes;
            const int count = notes.CountEvents();
            if (count == 0)
                continue;
            const int index = DivisionIndex(c, position);
            for (int i = 0; i < count; i++)
            {
                PhraseNoteEvent& note = notes.EventAt(i);
                const int before = note.start;
                // Per note, so an envelope shapes the amount along the track.
                const float amount = ValueAt(c, kAmountRow, position + before) / 100.0f;
                const int after = QuantizeNote(note, index, position, amount);
                // Track CCs span many phrases, so these records use song ticks, unlike those in
                // QuantizeInstance.
                if (curves)
                    AddRecord(records, position + before, position + after, note.length);
            }
        }
    }
    // Without a track the notes have still been moved; only the CC step is left out.
    if (range->track == nullptr)
        return;
    if (curves)
        range->track->RemapCCsAfterQuantize(records);
    else
        range->track->RestoreOriginalCCsWhenQuantize();
}

void AddRow(PhraseController* c, const generator_row_desc& desc)
{
    const int index = AddGeneratorRow(c, desc);
    c->rows.ItemAt(index).user_int = kRowUserInt;
}

void StartController(PhraseController* c, const char* name, const char* help, uint32_t flags)
{
    c->name = name;
    c->help = help;
    c->flags = flags;
    c->category = 2;
    // Emptying the rows makes indexes start at 0 again when a controller is initialized a second
    // time.
    c->rows.MakeEmpty();
}
} // namespace

void InitializeQuantize(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Quantize", "Snaps the notes to the nearest division.", 0x1);
    // The values 0 to 13 are indexes into kDivisions, so a new option needs a table entry at the
    // same place and a higher maximum.
    AddGeneratorRow(
        c, {"selection",
            "Quantize To|1/4|1/8|1/16|1/32|1/64|Duplets|Triplets|Eighth Note Triplets|Sixteenth "
            "Note Triplets|Quadruplets|Quintuplets 5:3|Quintuplets 5:4|Septuplets 7:4|Septuplets "
            "7:6",
            "Division to quantize to.", "%.0f", 3, 0.0f, 13.0f, 4.0f, 0x101000001ull});
    AddRow(c, {"amount", "Q Amount", "Amount of quantization applied to notes.", "%.0f", 0, 0.0f,
               100.0f, 100.0f, 0x301000001ull, "NONE", "FULL"});
    AddRow(c, {"qccs", "Quantize MIDI CCs",
               "Track MIDI CC curves/events can be quantized together with notes.\nWhen "
               "'Quantize' is added to a track, track MIDI CC is quantized.\nWhen it is added to "
               "a phrase, MIDI CC attached to the phrase is quantized\n(not the track "
               "CC's).\n\n[b]Important:[/b] before editing the quantized MIDI CC's, or disabling "
               "\nor removing the 'Quantize' variation, turn off this check-box.",
               "%.0f", 2, 0.0f, 1.0f, 0.0f, 0x301000001ull});
    c->work = quantize_phrase_function;
}

void InitializeHumanize(PhraseController* c)
{
    if (c == nullptr)
        return;
    StartController(c, "Humanize",
                    "Adds a small random offset to note positions.\nThe maximum offset is between "
                    "-1/32 to +1/32.",
                    0x20000);
    AddRow(c, {"amount", "Note Position",
               "Humanize note positions.\n100% means a new random position between -1/32 to "
               "+1/32.",
               "%.0f %%", 0, 0.0f, 100.0f, 0.0f, 0x301000001ull, "0", "±1/32"});
    AddRow(c, {"len", "Note Length",
               "Humanize note lengths.\n100% means a new length between -50% and +50% of the "
               "original length.",
               "%.0f %%", 0, 0.0f, 100.0f, 0.0f, 0x301000001ull, "0", "100%"});
    AddRow(c, {"velo", "Velocity",
               "Humanize note velocities.\n100% means a new velocity value between -50% and "
               "+50% of the original velocity.",
               "%.0f %%", 0, 0.0f, 100.0f, 0.0f, 0x301000001ull, "0", "100%"});
    c->work = humanize_phrase_function;
}

void quantize_phrase_function(PhraseController* c, PhraseInstance* instance, controller_parameters*)
{
    if (c == nullptr || instance == nullptr)
        return;
    // Read at tick 0, so one setting holds for the whole run, whatever the phrase position.
    const bool curves = rnd_context::TruncateToInt32(c->FindValue(kCurvesRow, 0, nullptr)) != 0;
    // With this flag set, the pointer really carries a track_range and must not be used as a
    // PhraseInstance.
    if ((c->flags & PCF_TRACK_CALL) != 0)
        QuantizeRange(c, AsTrackRange(instance), curves);
    else
        QuantizeInstance(c, instance, curves);
}

void humanize_phrase_function(PhraseController* c, PhraseInstance* instance, controller_parameters*)
{
    if (c == nullptr || instance == nullptr)
        return;
    const int64_t position = instance->Position();
    // The three percentages are sampled once at the phrase position and apply to the whole note
    // list.
    const float positionPercent = ValueAt(c, kPositionRow, position);
    const float lengthPercent = ValueAt(c, kLengthRow, position);
    const float velocityPercent = ValueAt(c, kVelocityRow, position);
    // A private copy, so the stored seed repeats the same offsets.
    rnd_context rnd = RowRandomCopy(c, 0);
    instance->renderedNotes.Humanize(positionPercent, lengthPercent, velocityPercent, 0.0f, &rnd);
}
