/*
 * Sets note velocities from a function of time: sine, triangle, sawtooth, square or a straight
 * line. The rows supply the function and its parameters, and PointVelocity turns them into a value
 * from 0 to 1 for a tick. For a single phrase the value becomes the note's velocityLevel, counted
 * from the phrase start; for a track range it becomes the note's expression, counted in song
 * ticks. Before either, the display curve is redrawn if a row carries ROW_RECALC, and the redraw
 * clears those flags.
 */
#include "VelocityGenerator.h"

#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "rnd_context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{

constexpr int kRowUserInt = 48;
constexpr int kFunctionRow = 0;
constexpr int kCurveRow = 1;
// The function parameter rows: frequency, amplitude, phase, offset,
// linearity, randomness.
constexpr int kFirstParameterRow = 2;
constexpr int kLastParameterRow = 7;
// Song length in beats when no song can be found.
constexpr float kDefaultSongBeats = 16.0f;
// The same length as kDefaultSongBeats, 16 beats of 256 ticks; change both together.
constexpr int kDefaultSongTicks = 4096;
// The curve row shows the function; 65,536 points cover 2,048 bars of 4/4.
constexpr int64_t kMaxCurvePoints = 65536;

float Frac(float x)
{
    // Rounding down keeps the result from 0 up to 1 for negative input too: -0.25 gives 0.75, so a
    // wave runs on evenly through zero.
    return x - std::floor(x);
}

float ValueAt(PhraseController* c, int row, int tick)
{
    // A controller with fewer rows than expected reads as 0 for the missing ones, so callers need
    // no row check of their own.
    return row < c->rows.CountItems() ? c->FindValue(row, tick, nullptr) : 0.0f;
}

struct function_parameters
{
    // The fields are filled by position from rows 2 to 7, so their order must follow the row
    // order.
    float frequency;
    float amplitude;
    float phase;
    float offset;
    float linearity;
    float randomness;
};

function_parameters ReadParameters(PhraseController* c, int tick)
{
    return {ValueAt(c, 2, tick), ValueAt(c, 3, tick), ValueAt(c, 4, tick),
            ValueAt(c, 5, tick), ValueAt(c, 6, tick), ValueAt(c, 7, tick)};
}

// The function row's value at tick 0, floored; NaN and values beyond int
// give a function outside the table (0 output).
int FunctionOf(PhraseController* c)
{
    // Read at tick 0, so the choice of function does not vary along the song. A value of 2.9
    // selects 2, the sawtooth. The range test comes before the cast because converting NaN or an
    // oversized float to int is undefined.
    const float v = std::floor(ValueAt(c, kFunctionRow, 0));
    return (v >= 0.0f && v <= 4.0f) ? static_cast<int>(v) : -1;
}

// s of one point: the raw value, randomness from the process-wide generator
// (not seeded: it differs from run to run), then the curvature, in 0..1.
float PointVelocity(int tick, int function, int length, const function_parameters& p)
{
    // The random part is centred on zero: with randomness 0.5 it moves w by -0.25 up to just under
    // 0.25. Each call draws again, so the drawn curve and the notes do not share their random
    // values.
    float w = get_function_at(tick, function, length, p.frequency, p.amplitude, p.phase, p.offset);
    if (p.randomness > 0.0f)
        w += static_cast<float>(rnd32bit() & 0x7FFF) / 32768.0f * p.randomness -
             p.randomness / 2.0f;
    // Maps the function's -1..1 onto 0..1, so a raw 0 lands on 0.5. Amplitude, offset and
    // randomness can push the result outside that range, which is why it is limited after the
    // curvature.
    const float s = curvify(w * 0.5f + 0.5f, p.linearity);
    // NaN from hostile rows counts as 0.
    return s > 0.0f ? std::min(s, 1.0f) : 0.0f;
}

int CurveRowIndex(PhraseController* c)
{
    // With a single row the function row's envelope stands in for the curve. The controller needs
    // at least one row, which velocity_generator_function checks first.
    return c->rows.CountItems() >= 2 ? kCurveRow : kFunctionRow;
}

// Length of the song's structure root, through the track of the first
// phrase of the range; 0 when there is none.
int SongTicks(const track_range* range)
{
    if (range == nullptr || range->phrases == nullptr || range->phrases->CountItems() == 0)
        return 0;
    const PhraseInstance* first = range->phrases->ItemAt(0);
    if (first == nullptr || first->track == nullptr)
        return 0;
    const Song* song = first->track->GetSong();
    if (song == nullptr || song->TopFragment() == nullptr)
        return 0;
    return song->TopFragment()->length;
}

bool RecalculationDue(PhraseController* c)
{
    const int count = c->rows.CountItems();
    // The curve row's own flag is not looked at, since that row shows the result and is not an
    // input.
    if (count > kFunctionRow && (c->rows.ItemAt(kFunctionRow).flags & ROW_RECALC) != 0)
        return true;
    for (int r = kFirstParameterRow; r <= kLastParameterRow && r < count; r++)
        if ((c->rows.ItemAt(r).flags & ROW_RECALC) != 0)
            return true;
    return false;
}

void RedrawCurve(PhraseController* c, int length)
{
    c->ResetRandomSeed();
    SetControllerSeedValue(c, 0);
    MIDICCCurve& curve = c->rows.ItemAt(CurveRowIndex(c)).envelope;
    // With a single row the envelope belongs to the function row and is not emptied.
    if (c->rows.CountItems() >= 2)
        curve.Clear();
    const int function = FunctionOf(c);
    // One point every 32 ticks while the point lies before the end plus one
    // step; a length beyond any song gets no more than kMaxCurvePoints.
    const int64_t end = static_cast<int64_t>(length) + 32;
    // A length of 1024 gives 33 points, the last at 1024. A length of 1000 also ends at 1024, so
    // the curve reaches past the end instead of stopping short. Counting in 64 bits keeps length +
    // 32 from overflowing, and the point limit keeps each tick within int.
    for (int64_t p = 0, n = 0; p < end && n < kMaxCurvePoints; p += 32, n++)
    {
        const int tick = static_cast<int>(p);
        // Parameters are read again at each point, so automated rows show in the curve.
        curve.AddPoint(tick, PointVelocity(tick, function, length, ReadParameters(c, tick)), 1.0f,
                       0, false);
    }
    const int count = c->rows.CountItems();
    // Clearing the flags keeps the next run from drawing the curve again until a row changes.
    if (count > kFunctionRow)
        c->rows.ItemAt(kFunctionRow).flags &= ~ROW_RECALC;
    for (int r = kFirstParameterRow; r <= kLastParameterRow && r < count; r++)
        c->rows.ItemAt(r).flags &= ~ROW_RECALC;
}

struct range_call
{
    // Carries the caller's values through the void pointer of ForEachInstanceInRange. It lives on
    // the caller's stack, so it must not be kept after that call. songTicks is above 0 here, as
    // the caller puts in the default length when no song is found.
    PhraseController* c;
    int function;
    int songTicks;
};

void SetRangeFactors(PhraseInstance* phrase, void* cookie)
{
    const auto* call = static_cast<const range_call*>(cookie);
    for (PhraseNoteEvent& note : phrase->renderedNotes.events)
    {
        // Note starts count from the phrase, so the position is added to get song time: a note at
        // 128 in a phrase at 2048 is evaluated at 2176, which is beat 8.5. Just the expression is
        // written; the note's velocityLevel stays.
        const int64_t song = static_cast<int64_t>(phrase->Position()) + note.start;
        const int t = static_cast<int>(std::clamp<int64_t>(song, INT_MIN, INT_MAX));
        note.expression =
            PointVelocity(t, call->function, call->songTicks, ReadParameters(call->c, t));
    }
}

} // namespace

float tria(float x)
{
    // Starts at 0 and rises like a sine: 1 at a quarter of the period, 0 at half, -1 at three
    // quarters.
    const float f = Frac(x);
    if (f < 0.25f)
        return 4.0f * f;
    if (f < 0.75f)
        return 1.0f - 4.0f * (f - 0.25f);
    return 4.0f * (f - 0.75f) - 1.0f;
}

float saw(float x)
{
    // Falls from 1 towards -1 over each period and then jumps back up; halfway through it is 0.
    return 1.0f - 2.0f * Frac(x);
}

float sqr(float x)
{
    return Frac(x) < 0.5f ? 1.0f : -1.0f;
}

float lineup(float x)
{
    // Not wrapped, unlike the waves above: 0 gives -1 and 1 gives 1, and input beyond that runs on
    // past those values.
    return 2.0f * x - 1.0f;
}

float linedown(float x)
{
    return 1.0f - 2.0f * x;
}

float get_function_at(int tick, int function, int length, float frequency, float amplitude,
                      float phase, float offset)
{
    // Time is counted in beats of 256 ticks, so a frequency of 0.1 makes one cycle in ten beats.
    // The offset counts double because PointVelocity halves the result: an offset of 0.25 raises
    // the value there by 0.25.
    const float b = static_cast<float>(tick) / 256.0f;
    const float u = Frac(b * frequency + phase);
    switch (function)
    {
    case 0:
        return amplitude * std::sin(phase * 6.28f + b * 6.28f * frequency) + 2.0f * offset;
    case 1:
        return amplitude * tria(b * frequency + phase) + 2.0f * offset;
    case 2:
        return amplitude * (1.0f - 2.0f * u) + 2.0f * offset;
    case 3:
        return amplitude * (u < 0.5f ? 1.0f : -1.0f) + 2.0f * offset;
    case 4:
        // Runs from -1 to 1 once over the length and ignores the frequency. With amplitude 1 and
        // no phase or offset, tick 512 of 1024 gives 0.
        return amplitude * ((b / (static_cast<float>(length) / 256.0f) + phase) * 2.0f - 1.0f) +
               2.0f * offset;
    default:
        return 0.0f;
    }
}

float curvify(float value, float linearity)
{
    // Zero is a straight line. Otherwise the exponent is 1 plus ten times the size of linearity:
    // at -0.1 it is 2 and 0.5 becomes 0.25, at 0.1 it is also 2 and 0.5 becomes 0.75. The ends 0
    // and 1 stay in place. Both branches choose the sign so that pow does not get a negative base,
    // which would give NaN for a fractional exponent.
    if (linearity == 0.0f)
        return value;
    if (linearity < 0.0f)
    {
        const float e = (0.1f - linearity) * 10.0f;
        return value >= 0.0f ? std::pow(value, e) : -std::pow(-value, e);
    }
    const float e = (-0.1f - linearity) * -10.0f;
    return value <= 1.0f ? 1.0f - std::pow(1.0f - value, e) : 1.0f - std::pow(value - 1.0f, e);
}

void InitVelocityGenerator(PhraseController* c)
{
    if (c == nullptr)
        return;
    c->name = "Velocity Generator";
    c->help = "Sets note on velocity values based on a function.\nThis is especially useful for "
              "electronic music. When\nadded to a track, parameters are automatable.";
    c->flags = 0x400001;
    c->category = 3;
    c->rows.MakeEmpty();
    // The order fixes the row indexes: function 0, curve 1, then the six parameters on rows 2 to 7
    // that ReadParameters expects.
    const generator_row_desc rows[8] = {
        {"function", "Function|Sine|Triangle|Sawtooth|Square|Linear",
         "Specify function. Not all parameter names are valid for all functions,\ne.g. for "
         "Linear 'Frequency' is ignored.",
         "%.0f", 3, 0.0f, 4.0f, 0.0f, 0x119000001ull},
        {"graf", "Function", "Displays current function", "%.3f", 7, 0.0f, 1.0f, 0.0f,
         0x4200000002ull},
        {"p1", "Frequency",
         "First parameter of function selected above,\ntypically frequency from 0 to 1/beat.",
         "%.3f", 0, 0.0f, 1.0f, 0.1f, 0x1f09000001ull, "0.0", "1.0"},
        {"p2", "Amplitude", "Second parameter of function selected above,\ntypically amplitude.",
         "%.3f", 0, -1.0f, 1.0f, 1.0f, 0x1f09000001ull, "-1.0", "1.0"},
        {"p3", "Phase",
         "Third parameter of function selected above,\ntypically phrase. This cannot be "
         "automated.",
         "%.3f", 0, 0.0f, 1.0f, 0.0f, 0x109000001ull, "0.0", "1.0"},
        {"p4", "Offset",
         "Fourth parameter of function selected above,\ntypically vertical offset.", "%.3f", 0,
         -1.0f, 1.0f, 0.0f, 0x1f09000001ull, "-1.0", "1.0"},
        {"linearity", "Linearity", "Set linearity.", "%.3f", 0, -1.0f, 1.0f, 0.0f,
         0x1f09000001ull, "-1.0", "1.0"},
        {"rnd", "Randomness", "Random value to be added or subtracted.", "%.3f", 0, 0.0f, 1.0f,
         0.0f, 0x1f0d000001ull, "0.0", "1.0"},
    };
    for (const generator_row_desc& desc : rows)
    {
        const int index = AddGeneratorRow(c, desc);
        c->rows.ItemAt(index).user_int = kRowUserInt;
    }
    phrase_control& curve = c->rows.ItemAt(kCurveRow);
    // A starting value only; each run overwrites aux2_low with the length in beats.
    curve.aux2_low = 4.0f;
    curve.aux2_high = 16.0f;
    c->work = velocity_generator_function;
}

void velocity_generator_function(PhraseController* c, PhraseInstance* inst,
                                 controller_parameters*)
{
    if (c == nullptr || inst == nullptr || c->rows.IsEmpty())
        return;
    const bool onRange = (c->flags & PCF_TRACK_CALL) != 0;
    const track_range* range = onRange ? AsTrackRange(inst) : nullptr;
    int songTicks = 0;
    if (onRange)
    {
        songTicks = SongTicks(range);
        if (songTicks <= 0)
            songTicks = 0;
    }

    // The redraw covers the stretch that the notes are evaluated over: the song for a track range,
    // the instance for a single phrase.
    if (RecalculationDue(c))
        RedrawCurve(c, onRange ? (songTicks > 0 ? songTicks : kDefaultSongTicks) : inst->Length());

    SetControllerSeedValue(c, 0);
    const int function = FunctionOf(c);
    phrase_control& curve = c->rows.ItemAt(CurveRowIndex(c));
    if (onRange)
    {
        const float beats =
            songTicks > 0 ? static_cast<float>(songTicks) / 256.0f : kDefaultSongBeats;
        curve.aux2_low = beats;
        // Must use the same fallback length as the redraw above, or the straight line would end
        // elsewhere in the notes than in the curve.
        range_call call{c, function, songTicks > 0 ? songTicks : kDefaultSongTicks};
        ForEachInstanceInRange(range, SetRangeFactors, &call);
        return;
    }

    const int length = inst->Length();
    curve.aux2_low = static_cast<float>(length) / 256.0f;
    // Read once at the instance's position, so automation sets one group of values for the whole
    // phrase. A track range reads them for each note instead.
    const function_parameters p = ReadParameters(c, inst->Position());
    for (PhraseNoteEvent& note : inst->renderedNotes.events)
    {
        note.expression = 1.0f;
        // The cast cuts off the fraction: 0.5 gives 63 and 1.0 gives 127. PointVelocity stays
        // within 0 to 1, so the result fits a signed char. Expression is reset to 1 so that no
        // earlier factor remains beside the new level.
        note.velocityLevel =
            static_cast<signed char>(static_cast<int>(PointVelocity(note.start, function, length, p) *
                                                      127.0f));
    }
}
