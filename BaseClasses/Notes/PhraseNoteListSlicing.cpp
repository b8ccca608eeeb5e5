#include "IntegerMath.h"
#include "PhraseNoteList.h"
#include "TList.h"
#include "TickSnapping.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{

// The working record of one slicing call. Slices tile [0, length) in order.
struct slice
{
    int index = 0;
    int start = 0;
    int length = 0;
    bool locked = false; // the older form only
    TArray<int> notes;
};

using Slices = TArray<slice>;

// Steps of the boundary menu: 0 takes the boundaries from the notes.
constexpr int kBoundarySteps[] = {0, 64, 128, 192, 256, 512, 768, 1024, 1536, 2048};

// Formula entry bits: the slice index, a pinned entry, a silenced entry.
constexpr int32_t kSliceIndexMask = 0xFFFF;
constexpr int32_t kPinned = 0x40000000;
constexpr int32_t kSilenced = INT32_MIN;

void AddSlice(Slices& slices, int64_t start, int64_t end)
{
    slice* added = slices.AddItemDirect();
    if (added == nullptr)
        return;
    added->start = ClampToInt(start);
    added->length = ClampToInt(end - start);
}

// Boundaries every step ticks; without note slicing a boundary that would
// cut a sounding note is left out.
void SliceByStep(const PhraseNoteList& list, Slices& slices, int step, int noteSlicing, int length)
{
    int64_t from = 0;
    for (int64_t p = step; p < length; p += step)
    {
        if (noteSlicing == 0 && list.HasNoteCrossing(static_cast<int>(p)))
            continue;
        AddSlice(slices, from, p);
        from = p;
    }
    AddSlice(slices, from, length);
}

// The next note after current: the first that starts at or after time. A
// note of no (or negative) length ends where it starts, and the plain search
// would find it (or an earlier note) again; the search then takes the first
// note after current in (start, index) order, so every step makes progress.
int NextNoteAfter(const PhraseNoteList& list, int current, int64_t time)
{
    const PhraseNoteEvent& at = list.EventAt(current);
    if (at.End() > at.start)
        return list.FindFirstNoteAfterTime(ClampToInt(time));
    int best = -1;
    for (int i = 0; i < list.CountEvents(); i++)
    {
        const PhraseNoteEvent& note = list.EventAt(i);
        if (note.start < time)
            continue;
        const bool after = note.start > at.start || (note.start == at.start && i > current);
        if (!after)
            continue;
        if (best < 0 || note.start < list.EventAt(best).start)
            best = i;
    }
    return best;
}

// Boundaries from the notes: after each note that no other note sounds
// across, at the coarsest grid line at or after its end that is not past the
// next note's start.
void SliceByNotes(const PhraseNoteList& list, Slices& slices, int length)
{
    int64_t from = 0;
    if (list.IsEmpty())
    {
        AddSlice(slices, from, length);
        return;
    }
    int current = 0;
    for (;;)
    {
        const int64_t end = list.EventAt(current).End();
        if (end > INT_MAX || !list.HasNoteCrossing(static_cast<int>(end)))
        {
            const int next = NextNoteAfter(list, current, end);
            if (next < 0)
                break;
            const int nextStart = list.EventAt(next).start;
            int64_t boundary = nextStart;
            static constexpr int kGrids[] = {256, 128, 64};
            for (int grid : kGrids)
            {
                const int line = SnapFloor(nextStart, grid);
                if (line >= end)
                {
                    boundary = line;
                    break;
                }
            }
            // Only boundaries after the last one and not past the phrase end:
            // a note of no length at the slice start or a note past the phrase
            // end would otherwise make empty or negative slices. A note at
            // the phrase end still leaves an empty last slice, as the slice
            // count and stored formulas expect.
            if (boundary > from && boundary <= length)
            {
                AddSlice(slices, from, boundary);
                from = boundary;
            }
        }
        current = NextNoteAfter(list, current, end);
        if (current < 0)
            break;
    }
    AddSlice(slices, from, length);
}

void MergeWithNext(Slices& slices, int index)
{
    slice& first = slices.ItemAt(index);
    const slice& second = slices.ItemAt(index + 1);
    first.length = ClampToInt(static_cast<int64_t>(first.length) + second.length);
    first.locked = first.locked || second.locked;
    slices.RemoveItem(index + 1);
}

// Merges down to count slices (at least one): slices off the 64, then the
// 128, then the 256 grid join the slice before; then the shortest pairs.
void MergeSlices(Slices& slices, int count, bool mergeLocked)
{
    // A count below 1 would ask for fewer slices than merging can leave.
    const int wanted = std::max(count, 1);
    if (mergeLocked && slices.CountItems() > wanted)
    {
        for (int i = 0; i + 1 < slices.CountItems(); i++)
        {
            if (slices.ItemAt(i).locked && slices.ItemAt(i + 1).locked)
            {
                MergeWithNext(slices, i);
                break;
            }
        }
    }
    static constexpr int kGrids[] = {64, 128, 256};
    for (int grid : kGrids)
    {
        for (int i = 1; i < slices.CountItems() && slices.CountItems() > wanted;)
        {
            const int start = slices.ItemAt(i).start;
            if (Snap(start, grid) != start)
                MergeWithNext(slices, i - 1);
            else
                i++;
        }
    }
    while (slices.CountItems() > wanted && slices.CountItems() >= 2)
    {
        int best = 0;
        int64_t bestSum = INT64_MAX;
        for (int i = 0; i + 1 < slices.CountItems(); i++)
        {
            const int64_t sum =
                static_cast<int64_t>(slices.ItemAt(i).length) + slices.ItemAt(i + 1).length;
            if (sum < bestSum)
            {
                bestSum = sum;
                best = i;
            }
        }
        MergeWithNext(slices, best);
    }
}

void AssignNotes(const PhraseNoteList& list, Slices& slices, int noteSlicing)
{
    for (int s = 0; s < slices.CountItems(); s++)
    {
        slice& piece = slices.ItemAt(s);
        piece.index = s;
        const int64_t end = static_cast<int64_t>(piece.start) + piece.length;
        if (noteSlicing == 2)
        {
            list.GetEventsCrossingRange(piece.notes, piece.start, ClampToInt(end));
            continue;
        }
        for (int i = 0; i < list.CountEvents(); i++)
        {
            const int64_t nominal = list.EventAt(i).NominalStart();
            if (nominal >= piece.start && nominal < end)
                piece.notes.AddItem(i);
        }
    }
}

// Marks slices holding the start of a locked note.
void MarkLockedSlices(const PhraseNoteList& list, Slices& slices)
{
    for (slice& piece : slices)
    {
        const int64_t end = static_cast<int64_t>(piece.start) + piece.length;
        for (const PhraseNoteEvent& note : list.events)
        {
            if (note.IsLocked() && note.start >= piece.start && note.start < end)
            {
                piece.locked = true;
                break;
            }
        }
    }
}

// The slice's notes placed at pos, cut to end with the slice. A note carried
// in from an earlier slice (split slicing) starts again at pos with its whole
// length, as if struck there; only the slice end cuts it.
void AppendSlice(const PhraseNoteList& list, const slice& piece, int64_t pos,
                 TArray<PhraseNoteEvent>& out)
{
    const int64_t sliceEnd = pos + piece.length;
    for (int index : piece.notes)
    {
        PhraseNoteEvent note(list.EventAt(index));
        const int64_t start = std::max(static_cast<int64_t>(note.start) + pos - piece.start, pos);
        int64_t length = note.length;
        // Never below 0: a negative length would mark the note for removal.
        if (start + length > sliceEnd)
            length = std::max<int64_t>(sliceEnd - start, 0);
        note.start = ClampToInt(start);
        note.length = ClampToInt(length);
        out.AddItem(std::move(note));
    }
}

void Rebuild(const PhraseNoteList& list, const Slices& slices, const TArray<int>& order,
             PhraseNoteList& out)
{
    TArray<PhraseNoteEvent> notes;
    int64_t pos = 0;
    for (int entry : order)
    {
        const int index = std::clamp(entry & kSliceIndexMask, 0, slices.CountItems() - 1);
        const slice& piece = slices.ItemAt(index);
        if ((entry & kSilenced) == 0)
            AppendSlice(list, piece, pos, notes);
        pos += piece.length;
    }
    // Built aside, so that out may be the list being sliced.
    const int length = list.phraseLength;
    out.MakeEmpty();
    out.phraseLength = length;
    out.events = std::move(notes);
}

// The permutation draw: a float from the context, or without one 15 bits of
// the global generator.
int DrawIndex(int n, rnd_context* ctx)
{
    return TArray<int>::RandomIndex(n, ctx);
}

int DrawBelow(int n, rnd_context* ctx)
{
    const float x = rndflt_local(ctx);
    const int k = static_cast<int>(x * static_cast<float>(n));
    return std::clamp(k, 0, n - 1);
}

int FloorFraction(float fraction, int n)
{
    const float value = std::floor(fraction * static_cast<float>(n));
    if (!(value > 0.0f))
        return 0;
    return value >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

void Permute(TArray<int>& order, int steps, rnd_context* ctx)
{
    const int n = order.CountItems();
    if (n < 1)
        return;
    for (int step = 0; step < steps; step++)
    {
        const int from = DrawIndex(n, ctx);
        int to = DrawIndex(n, ctx);
        if (to == from)
            to = (from + 1) % n;
        const int entry = order.ItemAt(from);
        order.RemoveItem(from);
        order.AddItem(entry, to);
    }
}

// Lets a slice play again in place of the one after it, at randomly chosen
// places where the order changes slice.
void RepeatSlices(TArray<int>& order, float repeat, rnd_context* ctx)
{
    const int n = order.CountItems();
    const int passes = FloorFraction(repeat, n);
    int differing = 0;
    for (int i = 0; i + 1 < n; i++)
    {
        if (order.ItemAt(i) != order.ItemAt(i + 1))
            differing++;
    }
    // Once the count is used up no pass draws or changes anything.
    for (int pass = 0; pass < passes && differing > 0; pass++, differing--)
    {
        const int k = DrawBelow(differing, ctx);
        // An earlier pass may have removed more than one change of slice, so
        // the k-th change may no longer exist; the pass then does nothing.
        int seen = 0;
        for (int i = 0; i + 1 < n; i++)
        {
            if (order.ItemAt(i) == order.ItemAt(i + 1))
                continue;
            if (seen++ < k)
                continue;
            const int replaced = order.ItemAt(i + 1);
            for (int j = i + 1; j < n && order.ItemAt(j) == replaced; j++)
                order.ItemAt(j) = order.ItemAt(i);
            break;
        }
    }
}

void SilenceSlices(TArray<int>& order, float silence, rnd_context* ctx)
{
    const int n = order.CountItems();
    const int passes = FloorFraction(silence, n);
    int open = 0;
    for (int entry : order)
    {
        if ((entry & kSilenced) == 0)
            open++;
    }
    for (int pass = 0; pass < passes && open > 0; pass++, open--)
    {
        const int k = DrawBelow(open, ctx);
        int seen = 0;
        for (int& entry : order)
        {
            if ((entry & kSilenced) != 0)
                continue;
            if (seen++ == k)
            {
                entry |= kSilenced;
                break;
            }
        }
    }
}

// Keeps the pinned entries of formula in place and fills the others, in
// order, from the new order without the slices the pinned entries play.
void MergeIntoFormula(TArray<int>& formula, TArray<int> order)
{
    for (int entry : formula)
    {
        if ((entry & kPinned) == 0)
            continue;
        for (int i = 0; i < order.CountItems(); i++)
        {
            if ((order.ItemAt(i) & kSliceIndexMask) == (entry & kSliceIndexMask))
            {
                order.RemoveItem(i);
                break;
            }
        }
    }
    if (order.IsEmpty())
        return;
    int next = 0;
    for (int& entry : formula)
    {
        if ((entry & kPinned) != 0)
            continue;
        entry = order.ItemAt(next);
        next = (next + 1) % order.CountItems();
    }
}

void NaturalOrder(TArray<int>& order, int n)
{
    order.MakeEmpty();
    for (int i = 0; i < n; i++)
        order.AddItem(i);
}

// Groups the sorted list into start clusters and the rests between them.
template <class Add>
void ParseGroups(const PhraseNoteList& list, TArray<int>& rests, short noGaps, int tolerance,
                 Add add)
{
    using Info = PhraseNoteList::notes_and_rests_event_info;
    const int count = list.CountEvents();
    Info previous;
    bool havePrevious = false;
    int c = 0;
    while (c < count)
    {
        Info group;
        const int64_t first = list.EventAt(c).start;
        int64_t earliest = first;
        int64_t latest = first;
        int64_t end = INT64_MIN;
        float levels = 0.0f;
        int j = c;
        for (; j < count; j++)
        {
            const PhraseNoteEvent& note = list.EventAt(j);
            const int64_t start = note.start;
            const int64_t distance = start > first ? start - first : first - start;
            if (j > c && distance > tolerance)
                break;
            earliest = std::min(earliest, start);
            latest = std::max(latest, start);
            end = std::max(end, note.End());
            levels += static_cast<float>(note.velocityLevel) / 127.0f;
            group.locked = group.locked || note.IsLocked();
            group.notes.AddItem(j);
        }
        const bool reachesEnd = j >= count;
        const int64_t nextStart = reachesEnd ? list.phraseLength : list.EventAt(j).start;
        group.start = ClampToInt(earliest);
        group.length = ClampToInt(nextStart - earliest);
        group.referenceStart = group.start;
        group.lastStart = ClampToInt(latest);
        group.end = ClampToInt(end);
        group.first = !havePrevious;
        group.last = reachesEnd;
        group.averageLevel = levels / static_cast<float>(group.notes.CountItems());

        if (!havePrevious)
        {
            if (group.start > 0)
                rests.AddItem(group.start);
        }
        else
        {
            // The previous slot as first computed, before a rest shortens it.
            group.previousLength = previous.length;
            group.previousLocked = previous.locked;
            if (noGaps == 0 && static_cast<int64_t>(group.start) - previous.end > 15)
            {
                rests.AddItem(ClampToInt(static_cast<int64_t>(group.start) - previous.end));
                previous.length = ClampToInt(static_cast<int64_t>(previous.end) - previous.start);
            }
            else
            {
                previous.length = ClampToInt(static_cast<int64_t>(group.start) - previous.start);
                if (noGaps == 0)
                    previous.end = group.start;
            }
            add(std::move(previous));
        }
        previous = std::move(group);
        havePrevious = true;
        c = j;
    }
    if (!havePrevious)
        return;
    if (noGaps == 0)
    {
        if (static_cast<int64_t>(list.phraseLength) - previous.end > 15)
        {
            rests.AddItem(ClampToInt(static_cast<int64_t>(list.phraseLength) - previous.end));
            previous.length = ClampToInt(static_cast<int64_t>(previous.end) - previous.start);
        }
        else
        {
            previous.length = ClampToInt(static_cast<int64_t>(list.phraseLength) - previous.start);
            previous.end = list.phraseLength;
        }
    }
    add(std::move(previous));
}

} // namespace

int PhraseNoteList::FindFirstNoteAfterTime(int time) const
{
    int best = -1;
    for (int i = 0; i < events.CountItems(); i++)
    {
        const int start = events.ItemAt(i).start;
        if (start >= time && (best < 0 || start < events.ItemAt(best).start))
            best = i;
    }
    return best;
}

int PhraseNoteList::SliceEvents(int count, int boundary, int permutationSteps, int noteSlicing,
                                int length, rnd_context* ctx, PhraseNoteList* out, int formulaMode,
                                TArray<int>& formula, float repeat, float silence) const
{
    if (out == nullptr)
        return 0;
    const int step = kBoundarySteps[std::clamp(boundary, 0, 9)];
    Slices slices;
    if (step > 0)
        SliceByStep(*this, slices, step, noteSlicing, length);
    else
        SliceByNotes(*this, slices, length);
    const int sliceCount = slices.CountItems();

    MergeSlices(slices, count, false);
    AssignNotes(*this, slices, noteSlicing);

    const int n = slices.CountItems();
    const bool formulaFits = formula.CountItems() == n;
    if (formulaMode == 1 && formulaFits)
    {
        Rebuild(*this, slices, formula, *out);
        return sliceCount;
    }
    TArray<int> order;
    NaturalOrder(order, n);
    Permute(order, permutationSteps, ctx);
    RepeatSlices(order, repeat, ctx);
    SilenceSlices(order, silence, ctx);
    if (formulaMode == 2 && formulaFits)
        MergeIntoFormula(formula, std::move(order));
    else
        formula = order;
    Rebuild(*this, slices, formula, *out);
    return sliceCount;
}

int PhraseNoteList::SliceEvents2(int count, int step, int permutationSteps, int noteSlicing,
                                 int length, rnd_context* ctx, PhraseNoteList* out, float,
                                 float) const
{
    if (out == nullptr)
        return 0;
    // A negative step would never reach the phrase end.
    if (step < 0)
    {
        if (out != this)
            *out = *this;
        return 0;
    }
    Slices slices;
    if (step > 0)
        SliceByStep(*this, slices, step, noteSlicing, length);
    else
        SliceByNotes(*this, slices, length);
    MarkLockedSlices(*this, slices);
    const int sliceCount = slices.CountItems();

    MergeSlices(slices, count, true);
    AssignNotes(*this, slices, noteSlicing);

    const int n = slices.CountItems();
    TArray<int> unlocked;
    for (int i = 0; i < n; i++)
    {
        if (!slices.ItemAt(i).locked)
            unlocked.AddItem(i);
    }
    const int m = unlocked.CountItems();
    if (n < 2 || m < 2)
    {
        if (out != this)
            *out = *this;
        return 0;
    }
    TArray<int> order;
    NaturalOrder(order, n);
    for (int s = 0; s < permutationSteps; s++)
    {
        const int from = DrawIndex(m, ctx);
        int to = DrawIndex(m, ctx);
        if (to == from)
            to = (from + 1) % m;
        std::swap(order.ItemAt(unlocked.ItemAt(from)), order.ItemAt(unlocked.ItemAt(to)));
        // Two slices have only one other order.
        if (m == 2)
            break;
    }
    Rebuild(*this, slices, order, *out);
    return sliceCount;
}

void PhraseNoteList::ParseNotesAndRests(TArray<notes_and_rests_event_info>& groups,
                                        TArray<int>& rests, short noGaps, int tolerance)
{
    SortEvents();
    ParseGroups(*this, rests, noGaps, tolerance,
                [&](notes_and_rests_event_info&& group)
                {
                    // A place the array keeps past its count (a work array
                    // kept between calls) is filled in place: its index
                    // array keeps its storage.
                    const int n = groups.CountItems();
                    if (n >= groups.Capacity())
                    {
                        groups.AddItem(std::move(group));
                        return;
                    }
                    groups.SetSize(n + 1);
                    notes_and_rests_event_info& place = groups.ItemAt(n);
                    TArray<int> notes = std::move(place.notes);
                    TArray<PhraseNoteEvent> copies = std::move(place.noteCopies);
                    notes = group.notes;
                    copies.MakeEmpty();
                    place = std::move(group);
                    place.notes = std::move(notes);
                    place.noteCopies = std::move(copies);
                });
}

void PhraseNoteList::ParseNotesAndRests(TObjectList<notes_and_rests_event_info*>& groups,
                                        TArray<int>& rests, short noGaps, int tolerance)
{
    SortEvents();
    ParseGroups(*this, rests, noGaps, tolerance,
                [&](notes_and_rests_event_info&& group)
                {
                    auto* record = new (std::nothrow) notes_and_rests_event_info(std::move(group));
                    if (record == nullptr)
                        return;
                    const int before = groups.CountItems();
                    groups.AddItem(record);
                    if (groups.CountItems() == before)
                        delete record;
                });
}
