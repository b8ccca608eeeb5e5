/*
 * Turns up to three periodic pulses into a rhythm. The work function reads the rows once, at the
 * phrase's position, into a settings struct and passes it with the rhythm length to the core,
 * which writes into the definition's rhythm list. The core walks a grid of steps, counts the
 * pulses that fall on each one and uses that count to pick an accent. Step number and tick
 * position advance side by side, because pulses are counted in steps while events are placed in
 * ticks. The initializer adds the rows in the order the work function indexes them.
 */
#include "SchillingerRhythm.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmLength.h"

#include <cstdint>

const int kSchillingerStepTicks[kSchillingerStepCount] = {256, 128, 64, 32, 16, 170, 85, 42};

namespace
{

// Row indices follow the order of the AddGeneratorRow calls below: duration and phase alternate in
// rows 0 to 5, the width is row 6 and the accents are rows 7 to 9. Moving a row means changing
// these too.
constexpr int kRowDuration1 = 0;
constexpr int kRowPulseWidth = 6;
constexpr int kRowOnePulse = 7;
constexpr int kWidthQuarterTriplet = 5;
constexpr int kWidthSixteenthTriplet = 7;

int Clamp(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Accent menu index to velocity level: 1 strong (-1), 2 medium, 3 weak.
signed char LevelOfAccent(int accent)
{
    return static_cast<signed char>(-accent);
}

// The next step position. Triplet steps are whole ticks, so the walk nudges
// them back onto the beat: 170 + 170 lands on 340 and is moved to 341, three
// 85-tick steps reach 255 and are moved to 256, and so on.
int64_t NextStep(int64_t p, int step, int width)
{
    p += step;
    // Reached by 1/16T steps: the beat runs 0, 42, 85 (84 moved), 128 (127 moved), 170, 212, then
    // 254 becomes 256, so each beat starts exactly and no drift builds up.
    if (p % 256 == 254)
        p += 2;
    if (p % 256 == 255)
        p += 1;
    if (width == kWidthSixteenthTriplet && (p % 256 == 127 || p % 256 == 84))
        p += 1;
    if (width == kWidthQuarterTriplet && p % 256 == 84)
        p += 1;
    return p;
}

bool Falls(int64_t k, int duration, int phase)
{
    // The phase may exceed k: a negative difference that is a multiple of duration still has
    // remainder 0. With duration 3 and phase 4 the pulse falls on steps 1, 4, 7, so a phase shifts
    // the pattern without delaying its start. The duration must not be 0.
    return (k - phase) % duration == 0;
}

} // namespace

void schillinger_rhythm(const schillinger_settings& settings, int length, PhraseNoteList& out)
{
    // Rows may hold anything an envelope or a record gives: durations 1 and
    // 2 divide, so they are at least 1; the width and accents index tables.
    int duration[3];
    int phase[3];
    for (int i = 0; i < 3; i++)
    {
        duration[i] = settings.duration[i];
        phase[i] = settings.phase[i];
    }
    duration[0] = duration[0] < 1 ? 1 : duration[0];
    duration[1] = duration[1] < 1 ? 1 : duration[1];
    const int width = Clamp(settings.pulseWidth, 0, kSchillingerStepCount - 1);
    int accent[3];
    for (int i = 0; i < 3; i++)
        accent[i] = Clamp(settings.accent[i], 0, 3);

    // Pulses with equal duration and phase count as one, otherwise a duplicate would raise the
    // count on each of its steps and select the accent meant for a real coincidence.
    const bool same12 = duration[1] == duration[0] && phase[1] == phase[0];
    const bool same13 = duration[2] == duration[0] && phase[2] == phase[0];
    const bool same23 = duration[2] == duration[1] && phase[2] == phase[1];
    const bool run2 = !same12;
    // Duration 0, the row's default, turns the third pulse off. The test also keeps Falls from
    // dividing by zero, since duration[2] is not raised to 1 like the other two.
    const bool run3 = duration[2] >= 1 && !same13 && !same23;

    out.MakeEmpty(length < 0 ? 0 : length);
    const int step = kSchillingerStepTicks[width];
    // Positions in 64 bits: the last step may pass the int range.
    for (int64_t k = 0, p = 0; p < length; k++, p = NextStep(p, step, width))
    {
        // With the default settings (durations 3 and 2, 64-tick steps) both pulses fall on step 0,
        // giving count 2 and level -2 at tick 0. Steps 2, 3 and 4 have one pulse each, giving
        // level -3 at ticks 128, 192 and 256. Steps 1 and 5 stay empty, and step 6 at tick 384
        // starts the pattern again.
        int count = Falls(k, duration[0], phase[0]) ? 1 : 0;
        if (run2 && Falls(k, duration[1], phase[1]))
            count++;
        if (run3 && Falls(k, duration[2], phase[2]))
            count++;
        // The count is tested first because accent[count - 1] would otherwise read before the
        // array. A "No Event" accent leaves no gap: the event before it simply lasts longer.
        if (count == 0 || accent[count - 1] == 0)
            continue;
        PhraseNoteEvent event;
        event.start = static_cast<int>(p);
        event.startOffset = 0;
        // A placeholder; the real length is known only once the following event exists, so it is
        // filled in after the loop.
        event.length = 0;
        event.expression = 1.0f;
        event.flags = 0;
        event.noteValue = 0;
        event.velocityLevel = LevelOfAccent(accent[count - 1]);
        // Starts only grow, so appending keeps the order an ordered insert
        // gives, without its walk over the list.
        if (out.AddEvent(&event) < 0)
            break;
    }
    out.SetDefaultNoteLengths();
}

void InitializeSchillingerGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Schillinger's Interference";
    c->work = schillinger_generator_function;
    AddGeneratorRow(c, {"duration1", "Duration1",
                        "Duration of first pulse in the interval specified below\n(quarter note, "
                        "8th note, 16th note, 32nd note or 64th note).",
                        "%.0f", 0, 1.0f, 16.0f, 3.0f, 0x100000101ull, "1", "16"});
    AddGeneratorRow(c,
                    {"phase1", "Phase1", "Starting phase of first pulse in 'pulse width' events.",
                     "%.0f", 0, 0.0f, 16.0f, 0.0f, 0x100000201ull, "0", "16"});
    AddGeneratorRow(c, {"duration2", "Duration2",
                        "Duration of second pulse in the interval specified below\n(quarter "
                        "note, 8th note, 16th note, 32nd note or 64th note).",
                        "%.0f", 0, 1.0f, 16.0f, 2.0f, 0x100000101ull, "1", "16"});
    AddGeneratorRow(c,
                    {"phase2", "Phase2", "Starting phase of second pulse in 'pulse width' events.",
                     "%.0f", 0, 0.0f, 16.0f, 0.0f, 0x100000201ull, "0", "16"});
    AddGeneratorRow(c, {"duration3", "Duration3",
                        "Duration of third pulse in the interval specified below\n(quarter note, "
                        "8th note, 16th note, 32nd note or 64th note).",
                        "%.0f", 0, 0.0f, 16.0f, 0.0f, 0x100000101ull, "0", "16"});
    AddGeneratorRow(c,
                    {"phase3", "Phase3", "Starting phase of third pulse in 'pulse width' events.",
                     "%.0f", 0, 0.0f, 16.0f, 0.0f, 0x100000201ull, "0", "16"});
    AddGeneratorRow(c, {"pulsewidth", "Pulse Width|1/4|1/8|1/16|1/32|1/64|1/4T|1/8T|1/16T",
                        "Pulse interval", "", 15, 0.0f, 8.0f, 2.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"onep", "1 Pulse|No Event|Strong Accent|Medium Accent|Weak Accent",
                        "Specify what happens when there is\n1 pulse occuring at a given time.", "",
                        15, 0.0f, 3.0f, 3.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"twop", "2 Pulses|No Event|Strong Accent|Medium Accent|Weak Accent",
                        "Specify what happens when there are\n2 pulses occuring at a given time.",
                        "", 15, 0.0f, 3.0f, 2.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"threep", "3 Pulses|No Event|Strong Accent|Medium Accent|Weak Accent",
                        "Specify what happens when there are\n3 pulses occuring at a given time.",
                        "", 15, 0.0f, 3.0f, 1.0f, 0x3900000001ull});
}

void schillinger_generator_function(PhraseController* c, PhraseInstance* inst,
                                    controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    // All rows are sampled at this one tick, so a value that changes during the phrase does not
    // alter the pattern partway through.
    const int tick = inst->Position();
    schillinger_settings settings;
    for (int i = 0; i < 3; i++)
    {
        settings.duration[i] = RowInt(c, kRowDuration1 + 2 * i, tick);
        settings.phase[i] = RowInt(c, kRowDuration1 + 2 * i + 1, tick);
        settings.accent[i] = RowInt(c, kRowOnePulse + i, tick);
    }
    settings.pulseWidth = RowInt(c, kRowPulseWidth, tick);
    schillinger_rhythm(settings, length, inst->def.rhythmList);
}
