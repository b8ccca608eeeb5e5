// Timing and voicing transforms of PhraseNoteList: quantize, humanize,
// swing, monophony and note-value compaction, plus the debug dump. All work
// in place and rely on start order unless a comment says otherwise.
#include "PhraseNoteList.h"

#include "GeneratorHelpers.h"
#include "IntegerMath.h"
#include "TickSnapping.h"
#include "rnd_context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

struct QuantizeGrid
{
    int step;  // ticks
    int cycle; // ticks; 0 for a plain grid
};

// Tuplet steps are the cycle over the tuplet count, truncated; measuring
// from each cycle start keeps the truncation from adding up.
constexpr QuantizeGrid kQuantizeGrids[] = {
    {256, 0},  {128, 0},  {64, 0},    {32, 0},    {16, 0},     {384, 768},  {170, 512},
    {85, 256}, {42, 256}, {192, 768}, {153, 768}, {204, 1024}, {146, 1024}, {219, 1536},
};
constexpr int kQuantizeGridCount =
    static_cast<int>(sizeof(kQuantizeGrids) / sizeof(kQuantizeGrids[0]));

// Default states of the three humanize passes, used without a context so
// that the result repeats.
constexpr rnd_context kHumanizePositionState = {0x1969feb6c001da7eULL, 0x758305720785445aULL};
constexpr rnd_context kHumanizeLengthState = {0x1969feb6c001da7eULL, 0xf58b05b2078d445aULL};
constexpr rnd_context kHumanizeVelocityState = {0x1969feb6c001da7eULL, 0x5b2078d445af58b0ULL};

// Notes that start at or beyond this are never cut off by a limit.
constexpr int kMonophonicStartCeiling = 0x7fffff00;

int QuantizeTarget(int start, const QuantizeGrid& grid, int offset)
{
    if (grid.cycle == 0)
        return Snap(start, grid.step);
    const int64_t p = static_cast<int64_t>(start) + offset;
    // Rounded down (not toward zero), so a position before 0 still finds
    // the cycle it lies in.
    const int64_t cycleStart = FloorDiv(p, grid.cycle) * grid.cycle;
    const int64_t e = p - cycleStart;
    int64_t steps = e / grid.step;
    if (e % grid.step > grid.step / 2)
        steps++;
    return ClampToInt(cycleStart + grid.step * steps - offset);
}

// Shortens a note so that it ends at time at the latest.
void CutToEndAt(PhraseNoteEvent& note, int time)
{
    if (note.End() > time)
        note.length = ClampToInt(static_cast<int64_t>(time) - note.start);
}

} // namespace

void PhraseNoteList::Quantize(QuantizeDivision division, float strength, int offset,
                              bool selectedOnly)
{
    // Values past the table have no grid: the list stays as it is.
    if (division < 0 || division >= kQuantizeGridCount)
        return;
    const QuantizeGrid& grid = kQuantizeGrids[division];
    for (PhraseNoteEvent& note : events)
    {
        if (selectedOnly && !note.IsSelected())
            continue;
        const int s = note.start;
        const int target = QuantizeTarget(s, grid, offset);
        const float move = static_cast<float>(static_cast<int64_t>(target) - s) * strength;
        int64_t moved = static_cast<int64_t>(s) + rnd_context::TruncateToInt32(move);
        if (moved < 1)
            moved = 0;
        note.start = ClampToInt(moved);
    }
}

void PhraseNoteList::Humanize(float positionPercent, float lengthPercent, float velocityPercent,
                              float, rnd_context* ctx)
{
    // Each pass without a context starts from its own fixed state; with one,
    // every pass draws from it in turn.
    rnd_context positionState = kHumanizePositionState;
    rnd_context lengthState = kHumanizeLengthState;
    rnd_context velocityState = kHumanizeVelocityState;

    if (positionPercent > 0.0f)
    {
        rnd_context* rnd = ctx != nullptr ? ctx : &positionState;
        const float p = positionPercent * 0.01f;
        // Averaging with the previous draw moves neighbours together, at
        // most about 38 ticks at 100 %.
        float previous = 0.0f;
        for (PhraseNoteEvent& note : events)
        {
            const float x = rndflt_local(rnd) - 0.5f;
            const int d = rnd_context::TruncateToInt32((previous + x) * 0.5f * p * 76.8f);
            previous = x;
            note.start = ClampToInt(static_cast<int64_t>(note.start) + d);
            note.startOffset = ClampToInt(static_cast<int64_t>(note.startOffset) + d);
            if (note.start < 0)
            {
                note.start = 0;
                note.startOffset = 0;
            }
        }
    }

    if (lengthPercent > 0.0f)
    {
        rnd_context* rnd = ctx != nullptr ? ctx : &lengthState;
        const float q = lengthPercent * 0.01f;
        for (PhraseNoteEvent& note : events)
        {
            const float x = rndflt_local(rnd) - 0.5f;
            const float beats = static_cast<float>(note.length) / 256.0f;
            const int d = rnd_context::TruncateToInt32(beats * x * q * 256.0f);
            note.length = ClampToInt(static_cast<int64_t>(note.length) + d);
            if (note.length < 0)
                note.length = 8;
        }
    }

    if (velocityPercent > 0.0f)
    {
        rnd_context* rnd = ctx != nullptr ? ctx : &velocityState;
        const float r = velocityPercent * 0.01f;
        for (PhraseNoteEvent& note : events)
        {
            const float x = rndflt_local(rnd) - 0.5f;
            const int64_t v = static_cast<int64_t>(rnd_context::TruncateToInt32(x * r * 127.0f)) +
                              GuessVelocityFromLevel(note.velocityLevel);
            note.velocityLevel = static_cast<signed char>(std::clamp<int64_t>(v, 0, 127));
            note.expression = 1.0f;
        }
    }
}

void PhraseNoteList::ConvertToDottedNotes(int offset, float factor, int grid)
{
    // Outside (0, 2) the curve exponent is infinite or undefined; a grid of
    // 0 or less has no cell.
    if (factor == 1.0f || !(factor > 0.0f && factor < 2.0f) || grid <= 0)
        return;
    const double f = factor;
    const double cell = 2.0 * grid / 256.0; // beats: a pair of grid steps
    const double k = f > 1.0 ? std::log2(2.0 / (2.0 - f)) : std::log2(2.0 / f);
    auto curve = [f, k, cell](double at) {
        return f > 1.0 ? (1.0 - std::pow(1.0 - at / cell, k)) * cell
                       : std::pow(at / cell, k) * cell;
    };
    for (PhraseNoteEvent& note : events)
    {
        const int64_t position = static_cast<int64_t>(offset) + note.start - note.startOffset;
        const float beats = static_cast<float>(position) / 256.0f;
        double l = std::fmod(static_cast<double>(beats), cell);
        double moved = curve(l);
        // Before 0 a factor below 1 raises a negative number to a fractional
        // power, which gives no number; such a note is measured in the cell
        // it lies in instead.
        if (!std::isfinite(moved))
        {
            l += cell;
            moved = curve(l);
        }
        const int64_t shift = static_cast<int64_t>(std::trunc((moved - l) * 256.0));
        note.start = ClampToInt(note.start + shift);
    }
    CheckOverlappingNotesAndSetLengths();
}

void PhraseNoteList::ConvertToDottedNotes(int type)
{
    if (type == 0)
        return;
    int a = 256;
    switch (type)
    {
    case 2:
    case 5:
        a = 128;
        break;
    case 3:
    case 6:
        a = 64;
        break;
    case 7:
    case 8:
        a = 512;
        break;
    default:
        break;
    }
    const bool threeQuarters = (type >= 4 && type <= 6) || type == 8;
    const int b = threeQuarters ? 3 * a / 4 : a / 2;
    const int count = events.CountItems();
    for (int i = 0; i + 1 < count; i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        PhraseNoteEvent& next = events.ItemAt(i + 1);
        if (note.start % (2 * a) != 0 || note.length != a || next.length != a)
            continue;
        note.length = a + b;
        next.length = a - b;
        next.start = ClampToInt(static_cast<int64_t>(next.start) + b);
    }
}

int PhraseNoteList::MakeMonophonic(int mode, int limit, rnd_context* ctx)
{
    const int count = events.CountItems();
    const bool hasLimit = limit >= 0;
    int kept = -1;
    int g0 = 0;
    while (g0 < count)
    {
        const int start = events.ItemAt(g0).start;
        int g1 = g0 + 1;
        while (g1 < count && events.ItemAt(g1).start == start)
            g1++;

        if (hasLimit && start >= limit)
        {
            if (kept >= 0)
                CutToEndAt(events.ItemAt(kept), limit);
            for (PhraseNoteEvent& note : events)
            {
                if (note.start >= start && note.start < kMonophonicStartCeiling)
                    note.flags = kNoteInvalid;
            }
            break;
        }

        int keep = g0;
        if (g1 - g0 > 1)
        {
            if (mode == 0 || mode == 1)
            {
                // The first of equal notes wins.
                for (int j = g0 + 1; j < g1; j++)
                {
                    const PhraseNoteEvent* candidate = &events.ItemAt(j);
                    const PhraseNoteEvent* best = &events.ItemAt(keep);
                    if (mode == 0 ? candidate->LowerNoteThan(best)
                                  : candidate->HigherNoteThan(best))
                        keep = j;
                }
            }
            else
            {
                // Picks among the notes up to the last playable one.
                int last = g0;
                for (int j = g1 - 1; j > g0; j--)
                {
                    if (events.ItemAt(j).HasValidRenderedNote())
                    {
                        last = j;
                        break;
                    }
                }
                keep = g0 + index_by_percent(last - g0 + 1, rndflt_local(ctx));
            }
            for (int j = g0; j < g1; j++)
            {
                if (j != keep)
                    events.ItemAt(j).flags = kNoteInvalid;
            }
        }

        if (kept >= 0)
        {
            int end = events.ItemAt(keep).start;
            if (hasLimit && limit < end)
                end = limit;
            CutToEndAt(events.ItemAt(kept), end);
        }
        kept = keep;
        g0 = g1;
    }
    if (hasLimit && kept >= 0)
        CutToEndAt(events.ItemAt(kept), limit);
    return RemoveInvalidEvents();
}

void PhraseNoteList::ConvertToScaleNotesByDetectingAndRemovingUnusedNotes()
{
    const int count = events.CountItems();
    if (count < 2)
        return;
    // Negative values take no part in the extremes.
    int highest = -1;
    int lowest = 127;
    for (const PhraseNoteEvent& note : events)
    {
        if (note.noteValue < 0)
            continue;
        highest = std::max<int>(highest, note.noteValue);
        lowest = std::min<int>(lowest, note.noteValue);
    }
    const int first = events.ItemAt(0).noteValue;
    auto usedAfterFirst = [this, count](int value)
    {
        for (int i = 1; i < count; i++)
        {
            if (events.ItemAt(i).noteValue == value)
                return true;
        }
        return false;
    };
    // m moves on after a change, so only part of a run of several unused
    // values closes; callers rely on that.
    for (int m = first + 1; m <= highest; m++)
    {
        if (usedAfterFirst(m))
            continue;
        for (PhraseNoteEvent& note : events)
        {
            if (note.noteValue > m)
                note.noteValue = static_cast<signed char>(note.noteValue - 1);
        }
    }
    for (int m = first - 1; m >= lowest; m--)
    {
        if (usedAfterFirst(m))
            continue;
        for (PhraseNoteEvent& note : events)
        {
            if (note.noteValue < m)
                note.noteValue = static_cast<signed char>(note.noteValue + 1);
        }
    }
}

PString PhraseNoteList::Dump() const
{
    const int count = events.CountItems();
    PString text =
        PStringF("PhraseNoteList(%p) : len=0x%X, %d events:\n", static_cast<const void*>(this),
                 static_cast<unsigned>(phraseLength), count);
    if (count > 0 && phraseLength == 0)
        text += "!!! LENGTH IS 0 !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
    for (int i = 0; i < count; i++)
    {
        text += PStringF("    [%d]: ", i);
        text += events.ItemAt(i).Dump();
    }
    return text;
}
