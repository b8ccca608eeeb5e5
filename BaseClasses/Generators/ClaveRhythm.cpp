/*
 * Writes a two-bar clave rhythm of 16 slots into the instance's rhythm list, repeating or
 * redrawing it until the rhythm length is filled. A pattern starts as one of two fixed five-note
 * claves, loses some notes and gains others, both chosen by weighted random picks. The slots
 * removed and added by the full generator are handed back to the caller, so that the two variant
 * generators can hold one of those choices fixed while drawing the other again. All draws in a run
 * come from one random context passed by reference, so their order affects every later result.
 */
#include "ClaveRhythm.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmLength.h"

#include <cstdint>

namespace
{

// Both Random values equal the position of the Random entry in their menus, counted from 0.
constexpr int kTypeRandom = 2;
constexpr int kCountRandom = 5;
// One segment is 16 slots of 128 ticks; the three slot, segment and pattern sizes have to change
// together.
constexpr int kSegmentTicks = 2048;
constexpr int kSlotTicks = 128;

// The second row is the first with its two halves swapped: 8, 11 and 14 become 0, 3 and 6, while 2
// and 4 become 10 and 12. Both weight tables follow the same swap.
constexpr int kClaveSlotsOf[2][5] = {{2, 4, 8, 11, 14}, {0, 3, 6, 10, 12}};

// Weights are nonzero only on the clave slots of the same type. There are five of them and at most
// four removals, so each pick still has a slot to find and one clave note is left.
constexpr float kRemovalWeights[2][kClaveSlots] = {
    {0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 1.0f, 0, 0, 0.5f, 0, 0, 0.5f, 0},
    {1.0f, 0, 0, 0.5f, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0}};

// Weights are zero exactly on the clave slots, so an addition doesn't restore a removed clave note
// or overwrite a remaining one. Eleven open slots are more than the four additions allowed.
constexpr float kAdditionWeights[2][kClaveSlots] = {
    {0.5f, 0.5f, 0, 0.1f, 0, 0.5f, 0.5f, 1.0f, 0, 0.5f, 0.1f, 0, 0.5f, 0.5f, 0, 0.5f},
    {0, 0.5f, 0.1f, 0, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0.5f, 0, 0.1f, 0, 0.5f, 0.5f, 1.0f}};

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Type 0 or 1; Random draws one, held to 1 when the draw reaches its bound.
int ResolveType(int type, rnd_context& rnd)
{
    type = Clamp(type, 0, kTypeRandom);
    if (type == kTypeRandom)
        type = Clamp(rnd.GetRandomValueBetween(0, 2), 0, 1);
    return type;
}

// A count 0..4; Random draws one, held to 4.
int ResolveCount(int count, rnd_context& rnd)
{
    count = Clamp(count, 0, kCountRandom);
    if (count == kCountRandom)
        count = Clamp(rnd.GetRandomValueBetween(0, 5), 0, 4);
    return count;
}

// The weighted pick: the picked slot's weight drops to 0. An all-zero table
// gives slot 0 without a draw.
int PickSlot(float* weights, rnd_context& rnd)
{
    // Summed again on each call because earlier picks have zeroed their weights; this is what
    // keeps a slot from being picked twice.
    float sum = 0.0f;
    for (int i = 0; i < kClaveSlots; i++)
        sum += weights[i];
    int slot = 0;
    if (sum != 0.0f)
    {
        const float u = sum * rnd.GetFloat();
        float running = 0.0f;
        // Fallback for rounding, when the running sum never gets past u.
        slot = kClaveSlots - 1;
        for (int i = 0; i < kClaveSlots; i++)
        {
            running += weights[i];
            // For type 0 removal the sum is 3.0; a GetFloat of 0.5 makes u 1.5, and the running
            // sum goes 0.5 at slot 2, 1.0 at slot 4 and 2.0 at slot 8, so slot 8 is picked. The
            // strict comparison passes over leading zero weights even when u is 0.
            if (running > u)
            {
                slot = i;
                break;
            }
        }
    }
    weights[slot] = 0.0f;
    return slot;
}

TArray<int> ClavePattern(int type)
{
    TArray<int> pattern;
    for (int i = 0; i < kClaveSlots; i++)
        pattern.Add(kClaveSlotEmpty);
    for (int slot : kClaveSlotsOf[type])
        pattern.Items()[slot] = kClaveSlotClave;
    return pattern;
}

void RemoveByWeight(int type, int remove, TArray<int>& pattern, TArray<int>* removed,
                    rnd_context& rnd)
{
    // Works on a copy because PickSlot zeroes entries, and the shared table has to stay intact for
    // the next pattern.
    float weights[kClaveSlots];
    for (int i = 0; i < kClaveSlots; i++)
        weights[i] = kRemovalWeights[type][i];
    for (int i = 0; i < remove; i++)
    {
        const int slot = PickSlot(weights, rnd);
        pattern.Items()[slot] = kClaveSlotEmpty;
        if (removed != nullptr)
            removed->Add(slot);
    }
}

void AddByWeight(int type, int add, TArray<int>& pattern, TArray<int>* added, rnd_context& rnd)
{
    float weights[kClaveSlots];
    for (int i = 0; i < kClaveSlots; i++)
        weights[i] = kAdditionWeights[type][i];
    for (int i = 0; i < add; i++)
    {
        const int slot = PickSlot(weights, rnd);
        pattern.Items()[slot] = kClaveSlotAdded;
        if (added != nullptr)
            added->Add(slot);
    }
}

// Reads the row's stored value without a position, so one setting holds for the whole rhythm.
int StoredInt(PhraseController* c, int n)
{
    return rnd_context::TruncateToInt32(c->rows.ItemAt(n).value);
}

} // namespace

TArray<int> GenerateNewClavePattern(int type, int remove, int add, rnd_context& rnd,
                                    TArray<int>& removed, TArray<int>& added)
{
    // Emptied first because the caller passes the same arrays for each segment; otherwise slots
    // from earlier patterns would pile up.
    removed.MakeEmpty();
    added.MakeEmpty();
    // Random settings are resolved before any slot is picked, and the resolved type selects the
    // clave and both weight tables together.
    type = ResolveType(type, rnd);
    remove = ResolveCount(remove, rnd);
    add = ResolveCount(add, rnd);
    TArray<int> pattern = ClavePattern(type);
    RemoveByWeight(type, remove, pattern, &removed, rnd);
    AddByWeight(type, add, pattern, &added, rnd);
    return pattern;
}

// Repeats the recorded removals without drawing and draws only the additions. Those aren't
// recorded, so the caller's lists stay as the first pattern left them.
TArray<int> GenerateClavePatternSameClaveNotes(int type, TArray<int>& removed, int add,
                                               rnd_context& rnd)
{
    type = ResolveType(type, rnd);
    add = ResolveCount(add, rnd);
    TArray<int> pattern = ClavePattern(type);
    // The clamp keeps a slot from the caller's list inside the 16 entries.
    for (int slot : removed)
        pattern.Items()[Clamp(slot, 0, kClaveSlots - 1)] = kClaveSlotEmpty;
    AddByWeight(type, add, pattern, nullptr, rnd);
    return pattern;
}

// Counterpart of the previous function: removals are drawn again, then the recorded additions are
// written over the result.
TArray<int> GenerateClavePatternSameAddedNonClaveNotes(int type, int remove, TArray<int>& added,
                                                       rnd_context& rnd)
{
    type = ResolveType(type, rnd);
    remove = ResolveCount(remove, rnd);
    TArray<int> pattern = ClavePattern(type);
    RemoveByWeight(type, remove, pattern, nullptr, rnd);
    for (int slot : added)
        pattern.Items()[Clamp(slot, 0, kClaveSlots - 1)] = kClaveSlotAdded;
    return pattern;
}

void InitializeClaveRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Clave Rhythm";
    c->flags = 0x20000;
    c->work = clave_rhythm_generator_function;
    constexpr uint64_t kMenu = 0x3900000001ull;
    AddGeneratorRow(c, {"type", "Type|2:3 Clave|3:2 Clave|Random",
                        "Select the type of the 2-bar clave rhythm. Other controls modify this "
                        "pattern.",
                        "", 15, 0.0f, 2.0f, 0.0f, kMenu});
    // Row order matters from here on: the work function reads type, removals, additions and
    // multi-bar mode as rows 0 to 3.
    AddGeneratorRow(c, {"remo", "Remove clave notes|None|1|2|3|4|Random",
                        "Optionally you can remove some clave notes from the pattern.", "", 15,
                        0.0f, 5.0f, 0.0f, kMenu});
    AddGeneratorRow(c, {"add", "Add non-clave notes|None|1|2|3|4|Random",
                        "Optionally you can add new notes to the pattern.", "", 15, 0.0f, 5.0f,
                        0.0f, kMenu});
    AddGeneratorRow(c, {"multi", "Create multi-bar pattern|No|Yes|Yes, same clave notes|Yes, same added notes",
                        "Longer patterns are created when the rhythm length setting is longer "
                        "than 2 bars.\n"
                        "No: the first 2-bar pattern is repeated.\n"
                        "Yes: the pattern is generated again for each 2 bars with the same "
                        "settings.\n"
                        "Yes, same clave notes: the clave notes of the first pattern, with the "
                        "removed ones, are kept.\n"
                        "Yes, same added notes: new clave notes are made but the added "
                        "non-clave notes are kept.",
                        "", 15, 0.0f, 3.0f, 0.0f, kMenu});
}

void clave_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                     controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->CountRows() < 4)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int type = StoredInt(c, 0);
    const int remove = StoredInt(c, 1);
    const int add = StoredInt(c, 2);
    const int multi = StoredInt(c, 3);
    // Unseeded on purpose: resetting the controller's seeds seeds every row.
    rnd_context rnd = c->rows.ItemAt(0).rnd;

    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(length);
    TArray<int> removed;
    TArray<int> added;
    TArray<int> pattern = GenerateNewClavePattern(type, remove, add, rnd, removed, added);
    // The 64-bit counter keeps the step past the last segment from overflowing when the length is
    // close to the int limit.
    for (int64_t segment = 0; segment < length; segment += kSegmentTicks)
    {
        // Modes 1 to 3 replace the pattern in the first segment as well, so for modes 2 and 3 the
        // pattern made before the loop only supplies the recorded slots. Any other value keeps
        // that pattern for all segments.
        if (multi == 1)
            pattern = GenerateNewClavePattern(type, remove, add, rnd, removed, added);
        else if (multi == 2)
            pattern = GenerateClavePatternSameClaveNotes(type, removed, add, rnd);
        else if (multi == 3)
            pattern = GenerateClavePatternSameAddedNonClaveNotes(type, remove, added, rnd);
        for (int slot = 0; slot < kClaveSlots; slot++)
        {
            const int64_t start = segment + static_cast<int64_t>(slot) * kSlotTicks;
            // Cuts the last segment short: with length 3000 the second segment begins at 2048,
            // slot 7 at 2944 is still written, and slot 8 at 3072 ends the loop.
            if (start >= length)
                break;
            const int value = pattern.Items()[slot];
            if (value == kClaveSlotEmpty)
                continue;
            PhraseNoteEvent event;
            // Clave and added notes differ only in the last argument, -1 against -2.
            event.InitAsAbsoluteNote(static_cast<int>(start), kSlotTicks, 60,
                                     value == kClaveSlotClave ? -1 : -2);
            event.flags |= kNoteGenerated;
            // Starts only grow, so appending is the in-order insert.
            rhythm.AddEvent(event);
        }
    }
}
