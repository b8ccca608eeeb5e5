/*
 * Rewrites the velocities of rendered notes from controller rows that are read at each note's own
 * song tick, so an envelope can shape notes one by one. Each work function packs its arguments
 * into a dynamics_call, and Dispatch runs the chosen per-phrase step on one instance or across a
 * track range. The steps differ only in how they reach a velocity; WriteVelocity then decides
 * which field of the note receives it. The steps find rows by index, so the order in which the
 * Init functions add them must match.
 */
#include "DynamicsVariations.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{

constexpr int kRowUserInt = 48;
constexpr uint64_t kRowFlags = 0x1f09000001ull;

void AddRow(PhraseController* c, const generator_row_desc& desc)
{
    const int index = AddGeneratorRow(c, desc);
    c->rows.ItemAt(index).user_int = kRowUserInt;
}

// A row's value at tick, 0 when the controller lacks the row.
float ValueAt(PhraseController* c, int row, int tick)
{
    return row < c->rows.CountItems() ? c->FindValue(row, tick, nullptr) : 0.0f;
}

// The song tick of a note, held into int.
int SongTick(const PhraseInstance* phrase, const PhraseNoteEvent& note)
{
    // Added in 64 bits so that a far position plus the note's start cannot overflow before the
    // clamp.
    const int64_t t = static_cast<int64_t>(phrase->Position()) + note.start;
    return static_cast<int>(std::clamp<int64_t>(t, INT_MIN, INT_MAX));
}

// Truncates a velocity into 0..127 (NaN counts as 0).
int VelocityByte(float v)
{
    // Written as a negated test so that NaN, which fails every comparison, lands here along with
    // zero and negatives.
    if (!(v > 0.0f))
        return 0;
    // The upper bound is tested before the cast, since casting a float too large for int is
    // undefined. 99.9 becomes 99.
    return v >= 127.0f ? 127 : static_cast<int>(v);
}

// The result of one note: on a phrase the level (expression 1.0), on a
// track range the factor, the level staying.
void WriteVelocity(PhraseNoteEvent& note, float velocity, bool onRange)
{
    if (onRange)
    {
        // 63.5 gives a factor of 0.5. NaN fails both tests and ends as 0, matching VelocityByte.
        note.expression =
            velocity > 127.0f ? 1.0f : (velocity > 0.0f ? velocity / 127.0f : 0.0f);
        return;
    }
    note.expression = 1.0f;
    note.velocityLevel = static_cast<signed char>(VelocityByte(velocity));
}

// Runs per on the instance, or on each instance a track call covers.
struct dynamics_call
{
    // Lives on the stack of the work function and is passed by address, so it is valid only during
    // that call. Dispatch sets onRange whatever it held before; rnd may be null except for
    // DrawVelocities, which draws from it without a check.
    PhraseController* c;
    controller_parameters* bag;
    rnd_context* rnd;
    bool onRange;
    void (*per)(dynamics_call&, PhraseInstance*);
};

void Dispatch(dynamics_call& call, PhraseInstance* inst)
{
    if ((call.c->flags & PCF_TRACK_CALL) == 0)
    {
        call.onRange = false;
        call.per(call, inst);
        return;
    }
    call.onRange = true;
    ForEachInstanceInRange(
        AsTrackRange(inst),
        [](PhraseInstance* phrase, void* cookie) {
            // The lambda captures nothing, so the whole call travels through the cookie pointer.
            auto* c = static_cast<dynamics_call*>(cookie);
            c->per(*c, phrase);
        },
        &call);
}

void SetVelocities(dynamics_call& call, PhraseInstance* phrase)
{
    for (PhraseNoteEvent& note : phrase->renderedNotes.events)
        WriteVelocity(note, ValueAt(call.c, 0, SongTick(phrase, note)), call.onRange);
}

// The values double as row indices: class k reads its minimum from row 2k and its random range
// from row 2k + 1. kEighth is 3 and so uses rows 6 and 7. Renumbering means reordering the rows in
// InitVelocityRangeController.
enum BeatClass
{
    kDownbeat = 0,
    kOnBeat = 1,
    kOffBeat = 2,
    kEighth = 3,
    kSixteenth = 4,
};

bool ValidDenominator(int d)
{
    return d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
}

// First finds the class by place in the bar, then lets the place within a 256-tick quarter
// override it. In 3/4 with origin 0 the bar is 3 * 256 = 768 ticks, so the first bar has its
// downbeat at 0..32 and again from 736, where a slightly early note belongs to the next bar. Tick
// 256 is an off-beat.
BeatClass ClassOf(int64_t t, int n, int d, int64_t origin)
{
    const bool valid = ValidDenominator(d);
    // The accepted denominators divide 1024 exactly: 6/8 gives 6 * 128 = 768. Any other leaves the
    // bar at 0, and the test below then skips the division by it.
    const int64_t bar = valid ? static_cast<int64_t>(n) * (1024 / d) : 0;
    BeatClass beat;
    if (n == 4 || (n >= 1 && n <= 16))
    {
        // Truncating toward zero, as the bar start has always been found.
        const int64_t barStart = (valid && bar > 0) ? origin + ((t - origin) / bar) * bar : origin;
        if (n == 4)
        {
            // Windows reach 32 ticks to each side, ends included: 480..544 surrounds 512, the
            // third beat of a 1024-tick bar, and 992 onward leads into the next downbeat.
            if ((t >= barStart && t <= barStart + 32) || t >= barStart + 992)
                beat = kDownbeat;
            else if (t >= barStart + 480 && t <= barStart + 544)
                beat = kOnBeat;
            else
                beat = kOffBeat;
        }
        else if (t >= barStart && t <= barStart + 32)
            beat = kDownbeat;
        else
            beat = t < barStart + (valid ? bar - 32 : 224) ? kOffBeat : kDownbeat;
    }
    else if (t >= origin && t <= origin + 32)
        beat = kDownbeat;
    else
        beat = t < origin + 224 ? kOffBeat : kDownbeat;

    // The place within the beat overrides the place in the bar.
    const int64_t p = ((t % 256) + 256) % 256;
    // Adding 256 and taking the remainder again keeps p in 0..255 for negative ticks too: -100
    // becomes 156, an eighth.
    if (p >= 96 && p < 160)
        return kEighth;
    const int64_t q = ((t % 128) + 128) % 128;
    // Catches the places around 64 and 192 of the quarter. With the eighths already gone, only p
    // of 0..31 and 224..255 keeps the class found from the bar.
    if (q >= 32 && q <= 95)
        return kSixteenth;
    return beat;
}

// The random source is shared by all instances of a call, so a track range continues one sequence
// instead of restarting it at each phrase.
void DrawVelocities(dynamics_call& call, PhraseInstance* phrase)
{
    // Without a bag the bars are counted as 4/4 from tick 0.
    const Signature signature = call.bag != nullptr ? call.bag->signature : Signature(4, 4);
    const int64_t origin = call.bag != nullptr ? call.bag->signature_start : 0;
    for (PhraseNoteEvent& note : phrase->renderedNotes.events)
    {
        const int t = SongTick(phrase, note);
        const int cls = ClassOf(t, signature.numerator, signature.denominator, origin);
        const float minimum = ValueAt(call.c, 2 * cls, t);
        const float range = ValueAt(call.c, 2 * cls + 1, t);
        // One draw per note whatever its class, so changing a row value does not shift the draws
        // of later notes.
        const float r = rndflt_local(call.rnd);
        // A minimum of 60 and a range of 40 with r at 0.5 give 80. A sum above 127 is held there,
        // so a high minimum with a wide range piles up at the top.
        const float velocity = std::clamp(r * range + minimum, 0.0f, 127.0f);
        // NaN rows give NaN here, which the writer takes as 0.
        WriteVelocity(note, velocity, call.onRange);
    }
}

// A row value truncated into int (saturating; NaN is 0).
int Truncated(float v)
{
    if (!(v == v))
        return 0;
    // This is the largest float below 2^31. The bounds are tested first because a cast outside int
    // is undefined.
    if (v >= 2147483520.0f)
        return INT_MAX;
    if (v <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(v);
}

// Moves accent between neighbouring note lengths: what row 0 adds to quarters is taken from
// eighths, and what row 1 adds to eighths is taken from the rest. With row 0 at 20 and the others
// at 0, a velocity of 80 becomes 100 on a quarter, 60 on an eighth and stays 80 elsewhere. On a
// phrase the result replaces the level it was read from, so a second run shifts it again.
void ShiftAccents(dynamics_call& call, PhraseInstance* phrase)
{
    for (PhraseNoteEvent& note : phrase->renderedNotes.events)
    {
        const int t = SongTick(phrase, note);
        // Held in 64 bits because the rows may saturate at the int limits, where a difference such
        // as a8 - a4 would overflow int.
        const int64_t a4 = Truncated(ValueAt(call.c, 0, t));
        const int64_t a8 = Truncated(ValueAt(call.c, 1, t));
        const int64_t a16 = Truncated(ValueAt(call.c, 2, t));
        // Going through uint8_t keeps a byte above 127 from being read as negative.
        int64_t v = static_cast<uint8_t>(phrase->FindVelocityFromLevel(note.velocityLevel));
        const int p = ((t % 256) + 256) % 256;
        // A quarter covers 15 ticks on each side of the beat, 241..255 and 0..15; the eighth
        // window runs from 113 to 142 around 128. Every other place counts as a sixteenth.
        if (p < 16 || p > 240)
            v += a4;
        else if (p >= 113 && p <= 142)
            v += a8 - a4;
        else
            v += a16 - a8;
        v = std::clamp<int64_t>(v, 0, 127);
        WriteVelocity(note, static_cast<float>(v), call.onRange);
    }
}

} // namespace

void InitVelocitySetter(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Velocity";
    c->help = "Sets note on velocity values overwriting the original values.\nIt is especially "
              "useful to use in envelope mode.";
    c->flags = 0x400001;
    c->category = 3;
    // Emptied first so that the new row gets index 0, the one SetVelocities reads, even when the
    // controller is set up again.
    c->rows.MakeEmpty();
    AddRow(c, {"velo", "Velocity", "Velocity value from 0 to 127.", "%.0f", 0, 0.0f, 127.0f,
               100.0f, kRowFlags, "0", "127"});
    c->work = velocity_setter_function;
}

void InitVelocityRangeController(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Velocity Range";
    c->help = "Sets note on velocity values depending on the note position.\nDownbeat=1st beat "
              "of the bar\nOn-beat: 3rd beat of the bar (when there are 4 beats per "
              "bar)\nOff-beat: the 2nd and 4th beat of the bar and other subdivisions (e.g. "
              "1/8)\nIt is especially useful to use in envelope mode.";
    c->flags = 0x400001;
    c->category = 3;
    c->rows.MakeEmpty();
    static constexpr const char* kRangeTip =
        "Random range added to minimum velocity.\nE.g. if you need a random value between 60 "
        "and 100,\nset 60 as the 'minimum' and 40 as the 'random range'";
    struct range_row
    {
        const char* key;
        const char* label;
        float value;
        const char* tooltip;
    };
    // Pairs of minimum and range in the order of BeatClass; DrawVelocities finds them by that
    // position, not by key.
    const range_row rows[10] = {
        {"downvelo", "Downbeat Minimum Vel.", 100,
         "Minimum velocity value from 0 to 127.\nDownbeat=1st beat of the bar"},
        {"downrnd", "Downbeat Random Range", 27,
         "Random range added to minimum velocity.\nDownbeat=1st beat of the bar\nE.g. if you "
         "need a random value between 60 and 100,\nset 60 as the 'minimum' and 40 as the "
         "'random range'"},
        {"onvelo", "On-beat Minimum Vel.", 80,
         "Minimum velocity value from 0 to 127.\nOn-beat: 3rd beat of the bar (when there are 4 "
         "beats per bar)"},
        {"onrnd", "On-beat Random Range", 30,
         "Random range added to minimum velocity.\nOn-beat: 3rd beat of the bar (when there are "
         "4 beats per bar)\nE.g. if you need a random value between 60 and 100,\nset 60 as the "
         "'minimum' and 40 as the 'random range'"},
        {"offvelo", "Off-beat Minimum Vel.", 60,
         "Minimum velocity value from 0 to 127.\nOff-beat: the 2nd and 4th beat of the bar"},
        {"offrnd", "Off-beat Random Range", 30,
         "Random range added to minimum velocity.\nOff-beat: the 2nd and 4th beat of the "
         "bar\nE.g. if you need a random value between 60 and 100,\nset 60 as the 'minimum' and "
         "40 as the 'random range'"},
        {"eighthvelo", "8th Note Minimum Vel.", 50,
         "Minimum velocity value from 0 to 127 for 8th notes."},
        {"eighthrnd", "8th Note Random Range", 30, kRangeTip},
        {"sixteenthvelo", "16th Note Minimum Vel.", 50,
         "Minimum velocity value from 0 to 127 for 16th notes.\n"},
        {"sixteenthrnd", "16th Note Random Range", 30, kRangeTip},
    };
    for (int i = 0; i < 10; i++)
    {
        // Even rows hold minimums, odd rows the random ranges, whose end labels carry a plus sign
        // because they are added on top.
        const bool minimum = i % 2 == 0;
        AddRow(c, {rows[i].key, rows[i].label, rows[i].tooltip, "%.0f", 0, 0.0f, 127.0f,
                   rows[i].value, kRowFlags, minimum ? "0" : "+0", minimum ? "127" : "+127"});
    }
    c->work = velocity_range_function;
}

void InitDrumAccentsController(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Accents 4ths/8ths/16ths";
    c->help = "Changes relative accents for 4th and 8th, and 8th and 16th notes.\nThese settings "
              "can be automatized.";
    c->flags = 0x400001;
    c->category = 3;
    c->rows.MakeEmpty();
    // The three rows are read as indices 0, 1 and 2 by ShiftAccents, so they must be added in this
    // order.
    AddRow(c, {"accent1p4", "4th vs 8th Accent",
               "Change of accent for 4th notes.\nIncreasing the accent will decrease the 8th "
               "note accents.",
               "%.0f %%", 21, -100.0f, 100.0f, 0.0f, kRowFlags, "4th", "8th"});
    AddRow(c, {"accent1p8", "8th vs 16th Accent",
               "Change of accent for 8th notes.\nIncreasing the accent will decrease the 16th "
               "(and smaller 32th, 64th, etc) note accents.",
               "%.0f %%", 21, -100.0f, 100.0f, 0.0f, kRowFlags, "8th", "16th"});
    AddRow(c, {"accent1p16", "16th Notes Accent",
               "Change of accent for 16th (and smaller 32th, 64th, etc) notes", "%.0f %%", 0,
               -100.0f, 100.0f, 0.0f, kRowFlags, "-100%", "100%"});
    c->work = drum_accents_function;
}

void velocity_setter_function(PhraseController* c, PhraseInstance* inst,
                              controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    // No random source is needed, as SetVelocities takes the row value as it is.
    dynamics_call call{c, bag, nullptr, false, SetVelocities};
    Dispatch(call, inst);
}

void velocity_range_function(PhraseController* c, PhraseInstance* inst,
                             controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    // Draws from a copy: the stored seed repeats the same velocities.
    rnd_context rnd = RowRandomCopy(c, 0);
    // The call points at the local copy, so the controller's own random state does not advance and
    // a repeated run draws the same numbers.
    dynamics_call call{c, bag, &rnd, false, DrawVelocities};
    Dispatch(call, inst);
}

void drum_accents_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    dynamics_call call{c, bag, nullptr, false, ShiftAccents};
    Dispatch(call, inst);
}
