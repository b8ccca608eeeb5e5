/*
 * Cuts a length in two again and again and writes the resulting intervals as back-to-back notes.
 * subdivide_length does the cutting in an array supplied by the caller, with the mode deciding
 * which interval is cut next. Two overloads of the work function use it: one fills a plain
 * NoteList, the other the rhythm list of a phrase instance. Both limit the cuts to what their
 * fixed array can hold and draw from a copy of a row's random context. The intervals stay in time
 * order and always add up to the full length.
 */
#include "SubdivisionRhythm.h"

#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "NoteList.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RhythmLength.h"
#include "rnd_context.h"

#include <cstring>

namespace
{

// Intervals of 63 ticks or less are never cut again.
constexpr int kShortestCut = 64;
// Draws a random mode makes for an eligible interval before it falls back to
// the first eligible one.
constexpr int kChoiceDraws = 6;

// An interval of exactly 64 ticks may still be cut, giving two of 32.
bool Eligible(int length)
{
    return length >= kShortestCut;
}

// Index of the interval holding tick p; the last one when none does.
int IntervalAt(const int* intervals, int count, int p)
{
    int start = 0;
    for (int i = 0; i < count; i++)
    {
        // Ranges are half-open, so a tick on a boundary belongs to the later interval: in 256,
        // 128, 128, tick 256 gives index 1.
        if (start <= p && p < start + intervals[i])
            return i;
        start += intervals[i];
    }
    return count - 1;
}

int FirstEligible(const int* intervals, int count)
{
    for (int i = 0; i < count; i++)
    {
        if (Eligible(intervals[i]))
            return i;
    }
    return -1;
}

// The strict comparison lets the earliest interval win a tie. Expects at least one interval.
int Longest(const int* intervals, int count)
{
    int best = 0;
    for (int i = 1; i < count; i++)
    {
        if (intervals[i] > intervals[best])
            best = i;
    }
    return best;
}

} // namespace

// Returns the number of intervals written, which may be fewer than cuts + 1 when nothing long
// enough remains. Without a usable array it returns 0; with no cuts or an unknown mode the length
// stays whole.
int subdivide_length(int length, int mode, int cuts, rnd_context* ctx, int* intervals, int capacity)
{
    if (intervals == nullptr || capacity < 1)
        return 0;
    intervals[0] = length;
    int count = 1;
    // Each cut adds one interval, so n cuts need n + 1 places.
    if (cuts > capacity - 1)
        cuts = capacity - 1;
    if (cuts <= 0 || mode < 0 || mode > 2)
        return count;

    // The first cut is made whatever the length; later ones only on eligible
    // intervals.
    int next = 0;
    for (int made = 0; made < cuts; made++)
    {
        const int h = intervals[next];
        int first = h / 2;
        // The split stays on whole beats where it can: 768 becomes 256 + 512 or 512 + 256,
        // depending on the draw. Other lengths are simply halved and take no draw.
        if (h >= 512 && (h & 256) != 0)
        {
            // An odd number of beats: one part takes the extra beat.
            const float x = rndflt_local(ctx);
            first = (h / 512 + (x >= 0.5f ? 1 : 0)) * 256;
        }
        // The second part takes the remainder, so an odd length still tiles.
        const int second = h - first;
        // Moves the later intervals up one place to make room for the second part. The ranges
        // overlap, hence memmove; the cap on cuts guarantees the extra place.
        std::memmove(intervals + next + 2, intervals + next + 1,
                     sizeof(int) * static_cast<size_t>(count - next - 1));
        intervals[next] = first;
        intervals[next + 1] = second;
        count++;
        // Stops before choosing another interval, so the last cut costs no further draws.
        if (made + 1 == cuts)
            break;

        const int cut = next;
        next = -1;
        if (mode == 2)
        {
            const float x = rndflt_local(ctx);
            // The parts just made sit at cut and cut + 1. If the drawn one is too short, the
            // longest interval anywhere is taken without drawing again.
            const int candidate = x > 0.5f ? cut + 1 : cut;
            if (Eligible(intervals[candidate]))
                next = candidate;
            else
            {
                const int longest = Longest(intervals, count);
                if (Eligible(intervals[longest]))
                    next = longest;
            }
        }
        else
        {
            for (int draw = 0; draw < kChoiceDraws && next < 0; draw++)
            {
                const float x = rndflt_local(ctx);
                // Mode 0 draws a tick, so longer intervals come up more often: among 512, 256 and
                // 256 the first has a chance of one half. Mode 1 draws an index, giving it one
                // third.
                const int candidate =
                    mode == 0 ? IntervalAt(intervals, count, index_by_percent(length, x))
                              : index_by_percent(count, x);
                if (candidate >= 0 && candidate < count && Eligible(intervals[candidate]))
                    next = candidate;
            }
            if (next < 0)
                next = FirstEligible(intervals, count);
        }
        // Nothing is long enough any more. Length 128 with 6 cuts ends here after three, as four
        // intervals of 32.
        if (next < 0)
            break;
    }
    return count;
}

namespace
{

constexpr int kRowMode = 0;
constexpr int kRowCuts = 1;

// The row whose random context the generator draws from: "numsub", or the
// only row.
int RandomRow(PhraseController* c)
{
    return c->rows.CountItems() > 1 ? kRowCuts : 0;
}

} // namespace

void InitializeSubdivisionGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Subdivision";
    c->flags = 0x20000;
    c->work = subdivision_generator_function;
    AddGeneratorRow(c, {"mode", "Subdivision|Random Weighted|Random|Successive",
                        "How the next interval to cut is chosen. Random Weighted: a random "
                        "point in time, so longer intervals are cut more often. Random: any "
                        "interval with the same chance. Successive: one of the two parts just "
                        "made. An interval shorter than an eighth of a beat is not cut again.",
                        "", 15, 0.0f, 2.0f, 0.0f, 0x3900000001ull});
    // Counts cuts, not notes: the default 6 gives at most seven notes.
    AddGeneratorRow(c, {"numsub", "Number of subdivisions", "Specify the number of subdivisions.",
                        "%.0f", 0, 1.0f, 32.0f, 6.0f, 0x104000001ull, "1", "32"});
}

void subdivision_generator_function(PhraseController* c, NoteList& list)
{
    const int length = list.length;
    if (c == nullptr || length <= 0)
        return;
    // Rows are read at position 0 here, while the instance overload reads them at the instance's
    // position.
    const int mode = RowInt(c, kRowMode, 0);
    int cuts = RowInt(c, kRowCuts, 0);
    if (cuts > kMaxSubdivisionCuts)
        cuts = kMaxSubdivisionCuts;
    rnd_context ctx = RowRandomCopy(c, RandomRow(c));

    int intervals[kMaxSubdivisionCuts + 1];
    const int count =
        subdivide_length(length, mode, cuts, &ctx, intervals, kMaxSubdivisionCuts + 1);

    list.Reset();
    int position = 0;
    for (int i = 0; i < count; i++)
    {
        BasicNote note;
        note.position = position;
        note.length = intervals[i];
        note.velocity = 1.0f;
        // Ids count from 1 in time order.
        note.id = i + 1;
        list.notes.Add(note);
        position += intervals[i];
    }
}

void subdivision_generator_function(PhraseController* c, PhraseInstance* inst,
                                    controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr)
        return;
    // The length to fill is computed from the controller, instance and bag; when it is not
    // positive, the existing rhythm list stays untouched.
    const int length = CalculateRhythmLength(c, inst, bag);
    if (length <= 0)
        return;
    const int tick = inst->Position();
    const int mode = RowInt(c, kRowMode, tick);
    int cuts = RowInt(c, kRowCuts, tick);
    // The row's range keeps the count small; an envelope may not, and the
    // interval array is fixed.
    if (cuts > kMaxSubdivisionCuts)
        cuts = kMaxSubdivisionCuts;
    rnd_context ctx = RowRandomCopy(c, RandomRow(c));

    int intervals[kMaxSubdivisionCuts + 1];
    const int count =
        subdivide_length(length, mode, cuts, &ctx, intervals, kMaxSubdivisionCuts + 1);

    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty(length);
    int start = 0;
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent event;
        event.start = start;
        event.startOffset = 0;
        event.length = intervals[i];
        event.expression = 1.0f;
        event.flags = kNoteGenerated;
        event.renderedNote = 0;
        event.noteValue = 0;
        // Strong on a beat, medium between beats.
        event.velocityLevel = static_cast<signed char>(start % 256 == 0 ? 255 : 254);
        rhythm.AddEvent(event);
        start += intervals[i];
    }
}
