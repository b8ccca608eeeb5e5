#include "GenericRhythm.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RhythmEvents.h"
#include "RhythmLength.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

namespace
{

constexpr int kBeat = 256;

// Generic Rhythm rows.
constexpr int kRowDensity = 0;
constexpr int kRowPlacement = 1;
constexpr int kRowStress = 2;

// Polyrhythm rows.
constexpr int kRowDiv1 = 0;
constexpr int kRowDiv2 = 1;
constexpr int kRowDiv3 = 2;
constexpr int kRowBeats = 3;

// Two pulses closer than this keep only the later one.
constexpr int kMinimumGap = 16;

PhraseNoteEvent RhythmNote(int start, int level)
{
    PhraseNoteEvent event;
    event.start = start;
    event.startOffset = 0;
    event.length = 0;
    event.expression = 1.0f;
    event.velocityLevel = static_cast<signed char>(level);
    event.flags = 0;
    event.noteValue = 0;
    return event;
}

// Events wanted: floor(beats x (density + 0.02)) in single precision, at
// least 1. Envelopes may hold any density; above 32nds on every beat the
// extra events would all land on 0, so the count stops there.
int GenericEventCount(int length, float density)
{
    const int beats = length >= kBeat ? length / kBeat : 0;
    const float wanted = std::floor(static_cast<float>(beats) * (density + 0.02f));
    int count = rnd_context::TruncateToInt32(wanted);
    if (count < 2)
        count = 1;
    const int64_t most = beats > 0 ? int64_t{beats} * 8 : 1;
    return count > most ? static_cast<int>(most) : count;
}

} // namespace

void InitializeOriginalRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Generic Rhythm";
    c->flags = 0x20000;
    c->work = original_rhythm_generator_function;
    const int density = AddGeneratorRow(
        c, {"density", "Density", "Specify events per beat.\n200% means 2 events per quarter note.",
            "%0F", 0, 0.0f, 4.0f, 1.0f, 0x3b00000001ull, "0", "400%"});
    c->rows.ItemAt(density).mid_text = "200%";
    AddGeneratorRow(c, {"phints", "Note Placement|1/4|1/8|1/16|1/32",
                        "Specify the intervals where note events can occur.", "", 15, 0.0f, 3.0f,
                        1.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"stresslevels", "Musical Stress|Strong|Strong+Medium|Strong+Medium+Weak",
                        "Specify the possible stress levels to use.", "", 15, 0.0f, 2.0f, 0.0f,
                        0x3900000001ull});
}

void InitializeDenseRhythmGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Polyrhythm";
    c->work = dense_rhythm_generator_function;
    static const char* const kDivisionTip =
        "Specify the number of events to put\nin the interval specified below.\nE.g. dividing 4 "
        "beats into 3 and 5 will\nresult in a polyrhythm.";
    AddGeneratorRow(c, {"div1", "Division1", kDivisionTip, "%.0f", 0, 1.0f, 16.0f, 2.0f,
                        0x100000001ull, "IGNORE", "16"});
    AddGeneratorRow(c, {"div2", "Division2", kDivisionTip, "%.0f", 0, 1.0f, 16.0f, 3.0f,
                        0x100000001ull, "IGNORE", "16"});
    // 0 lies below the range on purpose: the third division starts off.
    AddGeneratorRow(c, {"div3", "Division3", kDivisionTip, "%.0f", 0, 1.0f, 16.0f, 0.0f,
                        0x100000001ull, "IGNORE", "16"});
    AddGeneratorRow(c, {"beats", "Beats To Divide", "Number of beats to divide.", "%.0f", 0, 1.0f,
                        16.0f, 4.0f, 0x100000001ull, "1", "16"});
}

void original_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                        controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->CountRows() <= kRowStress)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    const float density = c->FindValue(kRowDensity, tick, nullptr);
    const int placement = RowInt(c, kRowPlacement, tick);
    const int stress = RowInt(c, kRowStress, tick);
    const int count = GenericEventCount(length, density);

    // The first event always at the start, plus the finer grids allowed; an
    // envelope's placement is held to the menu.
    static const int kPlacementFlags[4] = {0x100, 0x101, 0x103, 0x107};
    const int flags = kPlacementFlags[placement < 0 ? 0 : (placement > 3 ? 3 : placement)];
    // Called without a bag (the registry's prototypes are), a 4/4 bar.
    const Signature signature = bag != nullptr ? bag->signature : Signature(4, 4);

    // Each event carries its note arrays, so the buffer is sized by the
    // count of this call; a failed allocation leaves the rhythm as it was.
    std::unique_ptr<pg_event[]> events(new (std::nothrow) pg_event[count + 16]());
    if (events == nullptr)
        return;
    rnd_context ctx = RowRandomCopy(c, kRowDensity);
    const int placed = place_events(&ctx, count, events.get(), length, flags, signature);
    if (stress >= 0 && stress <= 2)
        assign_stress_levels(placed, events.get(), length, stress + 1);

    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty();
    rhythm.phraseLength = length;
    // place_events sorted the events, so appending keeps the start order.
    for (int i = 0; i < placed; i++)
        rhythm.AddEvent(RhythmNote(events[i].position, events[i].stress));
    rhythm.SetDefaultNoteLengths();
}

void dense_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                     controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->CountRows() <= kRowBeats)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    // A first division below 1 (an envelope's) would divide by zero.
    const int div1 = std::max(1, RowInt(c, kRowDiv1, tick));
    const int div2 = RowInt(c, kRowDiv2, tick);
    const int div3 = RowInt(c, kRowDiv3, tick);
    const int64_t span = int64_t{RowInt(c, kRowBeats, tick)} * kBeat;

    // Periods are not re-aligned to the span: 1024 / 3 pulses every 341.
    int64_t period[3] = {span / div1, div2 > 1 ? span / div2 : 0, div3 > 1 ? span / div3 : 0};
    bool on[3] = {true, div2 > 1, div3 > 1};

    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty();
    rhythm.phraseLength = length;
    if (period[0] <= 1 || length <= kMinimumGap)
        return;
    const int64_t end = int64_t{length} - kMinimumGap;

    // Each written note is followed by a pulse more than kMinimumGap later,
    // so a stream whose period is not above it leaves nothing to write; a
    // period of 0 would never advance.
    bool writable = true;
    for (int s = 0; s < 3; s++)
        writable = writable && (!on[s] || period[s] > kMinimumGap);

    if (writable && !on[1] && !on[2])
    {
        for (int64_t p = 0; p < end; p += period[0])
            rhythm.AddEvent(RhythmNote(static_cast<int>(p), -1));
    }
    else if (writable)
    {
        int64_t next[3] = {0, 0, 0};
        int64_t position = 0;
        int source = 0;
        while (position < end)
        {
            int winner = -1;
            for (int s = 0; s < 3; s++)
            {
                if (!on[s])
                    continue;
                if (next[s] <= position)
                    next[s] += ((position - next[s]) / period[s] + 1) * period[s];
                // Ties go to the lower stream.
                if (winner < 0 || next[s] < next[winner])
                    winner = s;
            }
            if (next[winner] - position > kMinimumGap)
                rhythm.AddEvent(RhythmNote(static_cast<int>(position), -1 - source));
            position = next[winner];
            source = winner;
        }
    }
    rhythm.SetDefaultNoteLengths();
}
