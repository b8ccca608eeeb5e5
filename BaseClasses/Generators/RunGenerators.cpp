/*
 * Fills a phrase with runs, one step for each event of the rhythm list. The piano run walks tables
 * of chord steps, shifts an octave offset each time a table starts again, and switches between
 * rising and falling tables as its phases end. The dyads run climbs or descends the scale one
 * degree per event, then adds a second note at a fixed interval and further voices in lower
 * octaves. Both take timing and length from the rhythm, read their rows once at the instance's
 * start, and sort the notes at the end.
 */
#include "RunGenerators.h"

#include "BasicChord.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "Scale.h"
#include "controller_parameters.h"

#include <algorithm>

namespace
{

constexpr uint64_t kMenuRowFlags = 0x3900000001ull;
constexpr uint64_t kNumberRowFlags = 0x104000001ull;

// One step of a run: one to three chord notes sounding together, each as
// (chord index, octave added to the running offset).
struct run_step
{
    // How many entries of the two arrays count; the remaining ones are filled with 0 and not read.
    int count;
    signed char index[3];
    signed char octave[3];
};

// A view of one of the constant tables below. Those live as long as the program, so it can be
// copied and reassigned freely.
struct run_table
{
    const run_step* steps;
    int count;
    int wrap; // octave change when the table starts again
};

// Each macro takes pairs of chord index and octave, so that a table line reads like the notes it
// plays.
#define S1(i0, o0) {1, {i0, 0, 0}, {o0, 0, 0}}
#define S2(i0, o0, i1, o1) {2, {i0, i1, 0}, {o0, o1, 0}}
#define S3(i0, o0, i1, o1, i2, o2) {3, {i0, i1, i2}, {o0, o1, o2}}

// Plays 0+2, 1, 1+3, 2, 2 with 1 an octave up, 3. The wrap of 1 then repeats this an octave
// higher.
constexpr run_step kStraddleUp[] = {S2(0, 0, 2, 0), S1(1, 0), S2(1, 0, 3, 0),
                                    S1(2, 0),       S2(2, 0, 1, 1), S1(3, 0)};
// Falling tables reach into octave -1 before they end, and their wrap of -1 makes the next pass
// continue from there.
constexpr run_step kStraddleDown[] = {S2(0, 0, 2, 0),   S1(1, 0),         S2(1, 0, 2, -1),
                                      S1(3, -1),        S2(3, -1, 1, -1), S1(2, -1)};
constexpr run_step kStraddleNoMiddleUp[] = {S2(0, 0, 2, 0), S2(1, 0, 3, 0), S2(2, 0, 1, 1)};
constexpr run_step kStraddleNoMiddleDown[] = {S2(0, 0, 2, 0), S2(1, 0, 2, -1), S2(3, -1, 1, -1)};
// The breakup tables alternate a group with a single note: 1+2, 0, 2+3, 1 and so on. The 3-1
// tables do the same with groups of three.
constexpr run_step kBreakup21Up[] = {S2(1, 0, 2, 0), S1(0, 0), S2(2, 0, 3, 0),
                                     S1(1, 0),       S2(0, 1, 1, 1), S1(2, 0)};
constexpr run_step kBreakup21Down[] = {S2(1, 0, 2, 0),  S1(0, 0),          S2(0, 0, 1, 0),
                                       S1(2, -1),       S2(2, -1, 3, -1), S1(1, -1)};
constexpr run_step kBreakup31Up[] = {S3(1, 0, 2, 0, 3, 0), S1(0, 0), S3(2, 0, 3, 0, 1, 1),
                                     S1(1, 0),             S3(0, 1, 1, 1, 2, 1), S1(2, 0)};
constexpr run_step kBreakup31Down[] = {S3(1, 0, 2, 0, 3, 0),   S1(0, 0),
                                       S3(0, 0, 1, 0, 2, 0),   S1(2, -1),
                                       S3(2, -1, 3, -1, 1, 0), S1(1, -1)};
constexpr run_step kWaterfall3Up[] = {S1(0, 0), S1(1, 0), S1(2, 0)};
constexpr run_step kWaterfall3Down[] = {S1(2, 0), S1(1, 0), S1(0, 0)};
constexpr run_step kWaterfall4Up[] = {S1(0, 0), S1(1, 0), S1(2, 0), S1(3, 0)};
constexpr run_step kWaterfall4Down[] = {S1(3, 0), S1(2, 0), S1(1, 0), S1(0, 0)};
// Groups of three, each starting one chord note higher: 0 1 2, then 1 2 0', then 2 0' 1', where
// the mark means an octave up. After the wrap the next pass begins with 0', which continues the
// pattern.
constexpr run_step kInversions3Up[] = {S1(0, 0), S1(1, 0), S1(2, 0), S1(1, 0), S1(2, 0),
                                       S1(0, 1), S1(2, 0), S1(0, 1), S1(1, 1)};
constexpr run_step kInversions3Down[] = {S1(2, 0), S1(1, 0),  S1(0, 0), S1(1, 0),  S1(0, 0),
                                         S1(2, -1), S1(0, 0), S1(2, -1), S1(1, -1)};
// The same idea with four groups of four notes, 16 steps in all.
constexpr run_step kInversions4Up[] = {S1(0, 0), S1(1, 0), S1(2, 0), S1(3, 0),
                                       S1(1, 0), S1(2, 0), S1(3, 0), S1(0, 1),
                                       S1(2, 0), S1(3, 0), S1(0, 1), S1(1, 1),
                                       S1(3, 0), S1(0, 1), S1(1, 1), S1(2, 1)};
constexpr run_step kInversions4Down[] = {S1(3, 0), S1(2, 0),  S1(1, 0),  S1(0, 0),
                                         S1(2, 0), S1(1, 0),  S1(0, 0),  S1(3, -1),
                                         S1(1, 0), S1(0, 0),  S1(3, -1), S1(2, -1),
                                         S1(0, 0), S1(3, -1), S1(2, -1), S1(1, -1)};

#undef S1
#undef S2
#undef S3

// Takes the step count from the array type, so it stays right when a table is edited.
template <int N>
constexpr run_table Table(const run_step (&steps)[N], int wrap)
{
    return {steps, N, wrap};
}

// The rising or falling table of a technique; the Waterfall tables follow
// the chord size (3 or 4).
run_table TableFor(int technique, bool rising, int chordSize)
{
    // Matters to techniques 4 and 5 alone; the others use one pair of tables for either chord
    // size.
    const bool four = chordSize >= 4;
    switch (technique)
    {
    case 0:
        return rising ? Table(kStraddleUp, 1) : Table(kStraddleDown, -1);
    case 1:
        return rising ? Table(kStraddleNoMiddleUp, 1) : Table(kStraddleNoMiddleDown, -1);
    case 2:
        return rising ? Table(kBreakup21Up, 1) : Table(kBreakup21Down, -1);
    case 3:
        return rising ? Table(kBreakup31Up, 1) : Table(kBreakup31Down, -1);
    case 4:
        if (four)
            return rising ? Table(kWaterfall4Up, 1) : Table(kWaterfall4Down, -1);
        return rising ? Table(kWaterfall3Up, 1) : Table(kWaterfall3Down, -1);
    case 5:
        if (four)
            return rising ? Table(kInversions4Up, 1) : Table(kInversions4Down, -1);
        return rising ? Table(kInversions3Up, 1) : Table(kInversions3Down, -1);
    // A technique outside the menu gets the rising table whichever direction is asked for; the
    // piano run relies on this when it keeps walking across phases.
    default:
        return Table(kStraddleUp, 1);
    }
}

// Both generators keep a seed in their rows without drawing from it.
void SeedUnusedRow(PhraseController* c)
{
    // Row 1 when there is one, otherwise row 0. The row counts both callers insist on make it row
    // 1.
    if (!c->rows.IsEmpty())
        RowRandomCopy(c, c->rows.CountItems() > 1 ? 1 : 0);
}

} // namespace

void InitializePianoRunGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Piano Run Generator";
    c->flags = 0xC0;
    c->work = piano_run_generator_function;
    // The work function reads these rows by position, 0 to 3, so their order must not change. The
    // menu order is likewise the case order in TableFor.
    AddGeneratorRow(c, {"tech",
                        "Technique|Straddle|Straddle Without Middle Note|2-1 Breakup|3-1 "
                        "Breakup|Waterfall|Waterfall Using Inversions",
                        "Specify technique to use.", "", 16, 0.0f, 5.0f, 5.0f, kMenuRowFlags});
    AddGeneratorRow(c, {"direction",
                        "Motion|Upwards|Downwards|Up-Down|Down-Up|Up-Down-Up-Down...|Down-Up-Down-"
                        "Up...",
                        "Specify motion direction.", "", 15, 0.0f, 3.0f, 2.0f, kMenuRowFlags});
    // With the defaults, Up-Down plays 19 rhythm events rising and 22 falling, then stops after
    // 41.
    AddGeneratorRow(c, {"upmotion", "Up Motion Range",
                        "Specify the number of events when moving up.", "%.0f", 0, 1.0f, 40.0f,
                        19.0f, kNumberRowFlags, "1", "40"});
    AddGeneratorRow(c, {"dnmotion", "Down Motion Range",
                        "Specify the number of events when moving down.", "%.0f", 0, 1.0f, 40.0f,
                        22.0f, kNumberRowFlags, "1", "40"});
}

void InitializeDyadsRunGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Dyads Run Generator";
    c->flags = 0xC0;
    c->work = dyads_run_generator_function;
    // Read by position as well, as rows 0 to 2. Entry 0 rises and any other value falls.
    AddGeneratorRow(c, {"direction", "Motion|Upwards|Downwards", "Specify motion direction.", "",
                        15, 0.0f, 1.0f, 1.0f, kMenuRowFlags});
    // Entry n is played as n + 2 scale steps: Third adds 2, Octave adds 7.
    AddGeneratorRow(c, {"interval", "Interval|Third|Fourth|Fifth|Sixth|Seventh|Octave",
                        "Specify interval.", "", 15, 0.0f, 5.0f, 0.0f, kMenuRowFlags});
    AddGeneratorRow(c, {"poly", "Polyphony", "Specify polyphony.", "%.0f", 0, 2.0f, 12.0f, 2.0f,
                        kNumberRowFlags, "2", "12"});
}

void piano_run_generator_function(PhraseController* c, PhraseInstance* inst,
                                  controller_parameters* bag)
{
    // Leaves before the note list is touched, so a controller with too few rows keeps the old
    // notes.
    if (c == nullptr || inst == nullptr || c->rows.CountItems() < 4)
        return;
    SeedUnusedRow(c);
    const int start = inst->Position();
    const int technique = RowInt(c, 0, start);
    const int direction = RowInt(c, 1, start);
    const int upSteps = RowInt(c, 2, start);
    const int downSteps = RowInt(c, 3, start);

    // Also the size used without a bag or without a chord at this position. Below, a chord of two
    // notes counts as 3 and one of five as 4.
    int chordSize = 3;
    if (bag != nullptr)
    {
        const BasicChord* chord = bag->GetChord(start);
        // A chord the bag has not rendered yet counts its stated notes.
        if (chord != nullptr)
            chordSize = std::clamp(static_cast<int>(chord->renderedCount != 0 ? chord->renderedCount
                                                                              : chord->noteCount),
                                   3, 4);
    }

    PhraseNoteList& notes = inst->def.noteList;
    notes.MakeEmpty(inst->Length());

    // Phases: 0 and 1 are one phase, 2 and 3 two, anything else alternates
    // without end. Up-Down, Up-Down-Up-Down and Upwards start rising.
    const bool startsRising = direction == 0 || direction == 2 || direction == 4;
    const int phaseLimit = (direction == 0 || direction == 1) ? 1
                           : (direction == 2 || direction == 3) ? 2
                                                                : -1;
    // Tells whether the phases may change tables; an invalid technique keeps one table throughout.
    const bool valid = technique >= 0 && technique <= 5;

    bool rising = startsRising;
    run_table table = TableFor(technique, rising, chordSize);
    int step = 0;
    int restart = 0; // where a wrap goes back to
    // Not reset between phases, so a falling phase begins in the octave the rising one reached.
    // With the defaults and a three-note chord, the 19 rising steps pass the 9-step table twice
    // and end at offset 2; the 22 falling ones then play 9 steps at 2, 9 at 1 and 4 at 0.
    int octaveOffset = 0;
    int inPhase = 0;
    int phases = 1;
    // A count of 0 or less from an envelope ends its phase after one step.
    auto phaseLength = [&](bool up) { return std::max(1, up ? upSteps : downSteps); };

    const PhraseNoteList& rhythm = inst->def.rhythmList;
    for (const PhraseNoteEvent& event : rhythm.events)
    {
        // The wrap waits until another event needs a step. A run that stops at the end of a table
        // therefore never applies it.
        if (step >= table.count)
        {
            octaveOffset += table.wrap;
            step = restart;
        }
        const run_step& s = table.steps[step];
        for (int k = 0; k < s.count; k++)
        {
            // Starts as a copy of the rhythm event, so the notes of a step share its start and
            // length; pitch and level are then overwritten.
            PhraseNoteEvent note = event;
            note.flags = 0x841;
            note.noteValue = s.index[k];
            note.scaleSteps = 0;
            note.semitoneOffset = 0;
            note.octave = static_cast<signed char>(s.octave[k] + octaveOffset);
            // The whole run gets the same level, whatever the rhythm event carried.
            note.velocityLevel = -1;
            notes.AddEvent(note);
        }
        step++;
        inPhase++;
        // Tested after the step has been written, so each phase plays at least one.
        if (inPhase >= phaseLength(rising))
        {
            // The last phase is over: the remaining rhythm events get no notes.
            if (phaseLimit > 0 && phases >= phaseLimit)
                break;
            phases++;
            inPhase = 0;
            rising = !rising;
            if (valid)
            {
                // The new direction starts at the top of its table. A wrap still due is dropped:
                // after 18 rising steps of a 9-step table the offset is 1, not 2.
                table = TableFor(technique, rising, chordSize);
                step = 0;
                restart = 0;
            }
            else
            {
                // Outside the menu every phase keeps walking the rising
                // Straddle table from where it is.
                if (step >= table.count)
                {
                    // Here the wrap that is due must be applied at once, because restart is about
                    // to take the step and has to lie inside the table.
                    octaveOffset += table.wrap;
                    step = 0;
                }
                // Later wraps return to this step and not to 0. With phases of 4 steps on the
                // 6-step table, the first plays 0 to 3; the second plays 4 and 5, wraps back to 4,
                // and plays 4 and 5 again an octave higher.
                restart = step;
            }
        }
    }
    notes.SortEvents();
}

void dyads_run_generator_function(PhraseController* c, PhraseInstance* inst,
                                  controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->rows.CountItems() < 3)
        return;
    SeedUnusedRow(c);
    const int start = inst->Position();
    const bool up = RowInt(c, 0, start) == 0;
    // Held to the menu and to the twelve voices the octave table has.
    const int interval = std::clamp(RowInt(c, 1, start), 0, 5);
    const int polyphony = std::clamp(RowInt(c, 2, start), 2, 12);

    // The list first becomes the rhythm itself, one event per onset, and the loops below turn
    // those events into notes in place. An empty rhythm thus leaves an empty phrase.
    PhraseNoteList& notes = inst->def.noteList;
    notes = inst->def.rhythmList;
    notes.ConvertToRhythm();
    if (notes.IsEmpty())
        return;

    // Without a scale the run starts from degree 0 in octave 0; otherwise from the scale note
    // nearest to note 60, with the octave that lookup reports.
    int degree = 0;
    signed char octave = 0;
    const Scale* scale = bag != nullptr ? bag->GetScale(start) : nullptr;
    if (scale != nullptr)
        degree = scale->FindNearestScaleNote(60, nullptr, &octave);

    // Indexed by voice - 3 for voices 3 to 12, which is why polyphony is held to 12. Each pair of
    // voices lies an octave below the pair before.
    static constexpr signed char kLowerOctaves[10] = {-1, -1, -2, -2, -3, -3, -4, -4, -5, -5};
    // Taken before anything is added, so the second loop visits the base notes and not the voices
    // it appends.
    const int count = notes.CountEvents();
    for (int n = 0; n < count; n++)
    {
        PhraseNoteEvent& base = notes.EventAt(n);
        base.flags = 0x12;
        base.noteValue = static_cast<signed char>(up ? degree + n : degree - n);
        base.octave = octave;
        base.scaleSteps = 0;
        base.semitoneOffset = 0;
    }
    for (int n = 0; n < count; n++)
    {
        // A copy, not a reference: AddEvent may move the list's storage while this note is still
        // needed for the extra voices.
        const PhraseNoteEvent base = notes.EventAt(n);
        PhraseNoteEvent upper = base;
        upper.noteValue = static_cast<signed char>(base.noteValue + interval + 2);
        notes.AddEvent(upper);
        // Polyphony 5 adds the upper note and the base in octave -1, then the upper note in octave
        // -2. Polyphony 2 adds nothing here.
        for (int voice = 3; voice <= polyphony; voice++)
        {
            // Odd extra voices double the upper note, even ones the base.
            PhraseNoteEvent extra = (voice % 2 == 1) ? upper : base;
            extra.octave = kLowerOctaves[voice - 3];
            notes.AddEvent(extra);
        }
    }
    // The added voices stand behind all the base notes until this brings the list back into time
    // order.
    notes.SortEvents();
}
