// Rhythm mapping and displacement for plain note lists: cutting notes at a
// rhythm's onsets, matching the events of a list to those of a rhythm, and
// moving one event at random.
#include "NoteList.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "IntegerMath.h"
#include "rnd_context.h"

namespace
{

int64_t End(const BasicNote& note)
{
    return int64_t{note.position} + note.length;
}

// The proportional map of MapEvents, in single precision step by step so
// that stored seeds give the same ticks everywhere.
int MapProportional(int x, int fromPosition, int fromLength, int toPosition, int toLength)
{
    const float fromStart = static_cast<float>(fromPosition);
    const float fromEnd = static_cast<float>(ClampToInt(int64_t{fromPosition} + fromLength));
    const float toStart = static_cast<float>(toPosition);
    const float toEnd = static_cast<float>(ClampToInt(int64_t{toPosition} + toLength));
    const float offset = static_cast<float>(x) - fromStart;
    const float ratio = offset / (fromEnd - fromStart);
    const float scaled = ratio * (toEnd - toStart);
    return TruncToInt(scaled + toStart);
}

// The automatic shift of a displacement: the largest of 256, 128 and 64
// whose threshold (twice the shift) the size reaches; 0 for none.
int AutomaticShift(int size)
{
    if (size >= 512)
        return 256;
    if (size >= 256)
        return 128;
    if (size >= 128)
        return 64;
    return 0;
}

// (3 x amount) / 2 without overflow.
int ThreeHalves(int amount)
{
    return ClampToInt((int64_t{amount} * 3) / 2);
}

// One random index below count; the draw may return count itself, which
// would index past the end.
int ChooseIndex(int count, rnd_context* ctx)
{
    const int index = GetRandomValueBetween(0, count, ctx);
    return std::clamp(index, 0, count - 1);
}

// Keeps the events for which keep is true; the owning list deletes the rest.
template <class Keep> void FilterEvents(TObjectList<NoteList::event_info*>& events, Keep keep)
{
    for (int i = events.CountItems() - 1; i >= 0; i--)
    {
        const NoteList::event_info* event = events.ItemAt(i);
        if (event == nullptr || !keep(*event))
            events.RemoveItem(i);
    }
}

// The index of b in [from, to] nearest to value; the smallest index wins ties.
// With b in ascending order (sorted) two binary searches find it.
int Nearest(TArray<int>& b, int from, int to, int value, bool sorted)
{
    if (sorted && from <= to)
    {
        const int* items = b.Items();
        const int* above = std::lower_bound(items + from, items + to + 1, value);
        const int64_t up = above <= items + to ? int64_t{*above} - value : INT64_MAX;
        if (above > items + from && int64_t{value} - above[-1] <= up)
            return static_cast<int>(std::lower_bound(items + from, above, above[-1]) - items);
        return static_cast<int>(above - items);
    }
    int best = from;
    int64_t bestDistance = INT64_MAX;
    for (int i = from; i <= to; i++)
    {
        const int64_t distance = std::llabs(int64_t{b.ItemAt(i)} - value);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// One step of fitting a mapped list to its rhythm: ClearTime(position,
// amount, true) or SplitNotes(position).
struct FitStep
{
    bool clear;
    int position;
    int amount;
};

void CutAt(BasicNote& note, int time)
{
    note.length = ClampToInt(int64_t{time} - note.position);
}

// Gives the list what the fitting steps one after another give, in one sweep
// over time. The steps' effect on order is what needs care: ClearTime moves
// notes where they lie and appends the tails it cuts off; SplitNotes appends
// the rests and then sorts the whole list by position, stably. So the list
// always reads as a part sorted by (position, rank) followed by the notes
// appended since the last sort, in the order they came. A rank is the place
// in the first list or, for a note made later, a counter; a note moved
// forward gets a rank below all others, as it lay before every note already
// at its new position. Each step then touches only the notes sounding at
// its time or starting inside it.
//
// This holds for a list in position order without marked notes, and for
// steps that each begin where the one before ended or later (every rhythm
// note of positive length); false, with the list untouched, otherwise.
bool FitInOneSweep(NoteList& list, const std::vector<FitStep>& steps)
{
    const int count = list.notes.CountItems();
    const BasicNote* items = list.notes.Items();
    for (int i = 0; i < count; i++)
    {
        if (items[i].IsMarked() || (i > 0 && items[i].position < items[i - 1].position))
            return false;
    }
    int64_t reached = INT64_MIN;
    for (const FitStep& step : steps)
    {
        if ((step.clear && step.amount <= 0) || step.position < reached)
            return false;
        reached = step.clear ? int64_t{step.position} + step.amount : step.position;
    }

    struct Slot
    {
        BasicNote note;
        int64_t rank;
        bool appended; // since the last sort
        bool removed;
    };
    std::vector<Slot> slots;
    slots.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
        slots.push_back({items[i], i, false, false});
    int64_t nextRank = count;
    int64_t nextMovedRank = INT64_MIN / 2;
    std::vector<int> appended;
    auto inListOrder = [&slots](int x, int y)
    {
        const Slot& a = slots[static_cast<size_t>(x)];
        const Slot& b = slots[static_cast<size_t>(y)];
        if (a.appended != b.appended)
            return !a.appended;
        if (!a.appended && a.note.position != b.note.position)
            return a.note.position < b.note.position;
        return a.rank < b.rank;
    };
    auto append = [&](const BasicNote& note)
    {
        slots.push_back({note, nextRank++, true, false});
        appended.push_back(static_cast<int>(slots.size()) - 1);
        return static_cast<int>(slots.size()) - 1;
    };

    int untouched = 0;         // the first note of the list no step has reached
    std::vector<int> recent;   // notes placed at the last step's end
    std::vector<int> sounding; // notes starting before the current step
    std::vector<int> inside;
    for (const FitStep& step : steps)
    {
        const int from = step.position;
        const int64_t to = step.clear ? int64_t{from} + step.amount : from;
        inside.clear();
        // False for a note at or after the step's end, which it leaves alone.
        auto take = [&](int id)
        {
            const int position = slots[static_cast<size_t>(id)].note.position;
            if (position < from)
                sounding.push_back(id);
            else if (position < to)
                inside.push_back(id);
            else
                return false;
            return true;
        };
        std::vector<int> waiting;
        for (int id : recent)
        {
            if (!take(id))
                waiting.push_back(id);
        }
        while (untouched < count && slots[static_cast<size_t>(untouched)].note.position < to)
            take(untouched++);
        recent = std::move(waiting);

        std::sort(sounding.begin(), sounding.end(), inListOrder);
        if (step.clear)
        {
            std::sort(inside.begin(), inside.end(), inListOrder);
            std::vector<BasicNote> tails;
            for (int id : sounding)
            {
                BasicNote& note = slots[static_cast<size_t>(id)].note;
                const int64_t noteEnd = int64_t{note.position} + note.length;
                if (noteEnd > to)
                {
                    BasicNote tail = note;
                    tail.position = ClampToInt(to);
                    tail.length = ClampToInt(noteEnd - to);
                    tails.push_back(tail);
                    CutAt(note, from);
                }
                else if (noteEnd > from)
                {
                    CutAt(note, from);
                }
            }
            for (int id : inside)
            {
                Slot& slot = slots[static_cast<size_t>(id)];
                const int64_t noteEnd = int64_t{slot.note.position} + slot.note.length;
                if (noteEnd > to)
                {
                    slot.note.position = ClampToInt(to);
                    slot.note.length = ClampToInt(noteEnd - to);
                    if (!slot.appended)
                        slot.rank = nextMovedRank++;
                    recent.push_back(id);
                }
                else
                {
                    slot.removed = true;
                }
            }
            for (const BasicNote& tail : tails)
                recent.push_back(append(tail));
        }
        else
        {
            for (int id : sounding)
            {
                BasicNote& note = slots[static_cast<size_t>(id)].note;
                const int end = note.End();
                if (note.position < from && end > from)
                {
                    BasicNote rest = note;
                    rest.position = from;
                    rest.length = ClampToInt(int64_t{end} - from);
                    CutAt(note, from);
                    const int made = append(rest);
                    recent.push_back(made);
                }
            }
            // The sort: what was appended joins the ordered part.
            for (int id : appended)
                slots[static_cast<size_t>(id)].appended = false;
            appended.clear();
        }
        // Notes that end by this step's end are done with.
        std::vector<int> still;
        for (int id : sounding)
        {
            const BasicNote& note = slots[static_cast<size_t>(id)].note;
            if (int64_t{note.position} + note.length > to)
                still.push_back(id);
        }
        sounding = std::move(still);
    }

    std::vector<int> order;
    order.reserve(slots.size());
    for (size_t id = 0; id < slots.size(); id++)
    {
        if (!slots[id].removed)
            order.push_back(static_cast<int>(id));
    }
    std::sort(order.begin(), order.end(), inListOrder);
    TArray<BasicNote> fitted;
    fitted.resize(static_cast<int>(order.size()), false);
    for (int id : order)
        fitted.AddItem(slots[static_cast<size_t>(id)].note);
    list.notes = std::move(fitted);
    return true;
}

// FindBestFirstAndLast, told whether b is in ascending order.
void BestWindow(TArray<int>& a, TArray<int>& b, int lo, int hi, int first, int last, int& outFirst,
                int& outLast, bool sorted);

} // namespace

// ---- Note cutting ----

void NoteList::GetCommonNoteSections(BasicNote note, NoteList& rhythm, NoteList& out,
                                     bool skipTiedIn)
{
    out.length = length;
    const int64_t period = rhythm.length;
    if (period <= 0)
        return; // the rhythm would never advance
    const int64_t start = note.position;
    const int64_t end = End(note);
    for (int64_t h = start - start % period; h < end; h += period)
    {
        for (const BasicNote& r : rhythm.notes)
        {
            const int64_t s = h + r.position;
            const int64_t e = s + r.length;
            if (!(s < end && e > start))
                continue;
            if (s >= start)
            {
                BasicNote piece = note;
                piece.position = ClampToInt(s);
                piece.length = ClampToInt(std::min(e, end) - s);
                piece.velocity = r.velocity;
                out.notes.AddItem(piece);
            }
            else if (!skipTiedIn)
            {
                out.notes.AddItem(note);
            }
        }
    }
}

NoteList NoteList::ApplyRhythm(NoteList& rhythm, bool join, bool skipTiedIn)
{
    NoteList result(0);
    NoteList working = join ? JoinAllNotes() : *this;
    for (const BasicNote& note : working.notes)
        working.GetCommonNoteSections(note, rhythm, result, skipTiedIn);
    // The whole copies of tied-in notes are cut at their first piece here.
    result.CheckOverlappingNotesAndSetLengths();
    return result;
}

// ---- Event mapping ----

NoteList NoteList::MapRhythmToNotes(NoteList& rhythm, bool clip)
{
    NoteList result(*this);
    const int count = result.notes.CountItems();
    BasicNote* items = result.notes.Items();
    int next = 0; // the rhythm note for the next run
    int i = 0;
    while (i < count)
    {
        int runEnd = i + 1;
        while (runEnd < count && items[runEnd].position == items[i].position)
            runEnd++;
        if (next < rhythm.notes.CountItems())
        {
            const BasicNote& r = rhythm.notes.Items()[next];
            for (int k = i; k < runEnd; k++)
            {
                items[k].position = r.position;
                items[k].length = clip ? std::min(items[k].length, r.length) : r.length;
            }
            next++;
        }
        else
        {
            for (int k = i; k < runEnd; k++)
                items[k].note = BasicNote::kRemovedNote;
        }
        i = runEnd;
    }
    return result;
}

NoteList NoteList::MapRhythmToNotes2(NoteList& rhythm, MapOption option, int tolerance)
{
    NoteList result(*this);
    TObjectList<event_info*> events;
    result.ParseEvents(events, tolerance, 0, true);
    const int eventCount = events.CountItems();
    const int rhythmCount = rhythm.notes.CountItems();
    const int mapped = std::min(eventCount, rhythmCount);
    for (int k = 0; k < mapped; k++)
    {
        const BasicNote& target = rhythm.notes.Items()[k];
        for (int index : events.ItemAt(k)->note_indexes)
        {
            BasicNote& note = result.notes.ItemAt(index);
            const int64_t end = End(note);
            note.position = target.position;
            if (option == kMapScaled)
            {
                int j = eventCount;
                for (int e = 0; e < eventCount; e++)
                {
                    if (events.ItemAt(e)->position > end)
                    {
                        j = e;
                        break;
                    }
                }
                if (j == 0)
                    j = 1;
                if (j >= rhythmCount)
                    continue; // keeps its own length, unclamped
                const event_info* from = events.ItemAt(j - 1);
                const BasicNote& to = rhythm.notes.Items()[j - 1];
                const int64_t spanEnd = int64_t{from->position} + from->length;
                const int64_t span = spanEnd - from->position;
                // A note ending in an event of no length maps to the target's
                // end, which is where the ratio tends for any shorter span.
                float t = 1.0f;
                if (span != 0)
                {
                    t = static_cast<float>(std::min(end, spanEnd) - from->position) /
                        static_cast<float>(span);
                }
                const float toStart = static_cast<float>(to.position);
                const float toEnd = static_cast<float>(ClampToInt(End(to)));
                const float scaled = (toEnd - toStart) * t;
                const int newEnd = TruncToInt(scaled + toStart);
                note.length = ClampToInt(int64_t{newEnd} - note.position);
            }
            else if (option == kMapCutLength)
            {
                note.length = std::min(note.length, target.length);
            }
            else if (option == kMapRhythmLength)
            {
                note.length = target.length;
            }
            if (note.length <= 15)
                note.length = 16;
        }
    }
    return result;
}

NoteList NoteList::NewApplyRhythm(NoteList& rhythm, MapOption option)
{
    NoteList result(length);
    NoteList r = rhythm.ExtractRhythm(8);
    NoteList n = ExtractRhythm(8);
    const int rhythmCount = r.notes.CountItems();
    const int noteCount = n.notes.CountItems();
    const BasicNote* rItems = r.notes.Items();

    // ExtractRhythm sorted this list, and placing reads it without changing
    // it: the runs of equal positions that GetNthEventNotes would search for
    // event by event are found once.
    std::vector<int> runBegins;
    const int count = notes.CountItems();
    for (int i = 0; i < count; i++)
    {
        if (i == 0 || notes.Items()[i].position != notes.Items()[i - 1].position)
            runBegins.push_back(i);
    }
    const int runs = static_cast<int>(runBegins.size());
    runBegins.push_back(count);

    // Lays note event k onto [toPosition, toPosition + toLength) and appends it.
    TArray<BasicNote> eventNotes;
    auto place = [&](int k, int toPosition, int toLength)
    {
        if (k < 0 || k >= runs)
            return;
        const int begin = runBegins[static_cast<size_t>(k)];
        const int end = runBegins[static_cast<size_t>(k) + 1];
        eventNotes.MakeEmpty();
        for (int i = begin; i < end; i++)
            eventNotes.AddItem(notes.Items()[i]);
        MapEvents(eventNotes, notes.Items()[begin].position, RunLength(begin, end), toPosition,
                  toLength, option);
        for (const BasicNote& note : eventNotes)
            result.notes.AddItem(note);
    };

    if (noteCount == rhythmCount)
    {
        for (int k = 0; k < noteCount; k++)
            place(k, rItems[k].position, rItems[k].length);
        return result;
    }

    TArray<int> rPositions;
    TArray<int> nPositions;
    for (const BasicNote& note : r.notes)
        rPositions.AddItem(note.position);
    for (const BasicNote& note : n.notes)
        nPositions.AddItem(note.position);
    TArray<int> map;

    if (noteCount > rhythmCount)
    {
        MapNotes(rPositions, nPositions, map);
        for (int k = 0; k < rhythmCount; k++)
            place(map.ItemAt(k), rItems[k].position, rItems[k].length);
        return result;
    }

    // More rhythm events: each note event also covers the unchosen rhythm
    // events after its own, up to the next chosen one.
    MapNotes(nPositions, rPositions, map);
    std::vector<int> chosenInOrder(map.begin(), map.end());
    std::sort(chosenInOrder.begin(), chosenInOrder.end());
    for (int k = 0; k < noteCount; k++)
    {
        const int chosen = map.ItemAt(k);
        const auto later = std::upper_bound(chosenInOrder.begin(), chosenInOrder.end(), chosen);
        const int next =
            later != chosenInOrder.end() && *later < rhythmCount ? *later : rhythmCount;
        const int64_t spanEnd = End(rItems[next - 1]);
        place(k, rItems[chosen].position, ClampToInt(spanEnd - rItems[chosen].position));
    }

    // Fit the result to the rhythm: silence its gaps and strike stretched
    // notes again at every onset.
    std::vector<FitStep> steps;
    if (rItems[0].position > 0)
        steps.push_back({true, 0, rItems[0].position});
    for (int j = 1; j < rhythmCount; j++)
    {
        const int64_t previousEnd = End(rItems[j - 1]);
        const int64_t gap = rItems[j].position - previousEnd;
        if (gap > 0)
            steps.push_back({true, ClampToInt(previousEnd), ClampToInt(gap)});
        else
            steps.push_back({false, rItems[j].position, 0}); // touching or overlapping events
    }
    const int64_t lastEnd = End(rItems[rhythmCount - 1]);
    if (length > lastEnd)
        steps.push_back({true, ClampToInt(lastEnd), ClampToInt(length - lastEnd)});
    if (!FitInOneSweep(result, steps))
    {
        for (const FitStep& step : steps)
        {
            if (step.clear)
                result.ClearTime(step.position, step.amount, true);
            else
                result.SplitNotes(step.position);
        }
    }
    return result;
}

void NoteList::MapNotes(TArray<int>& a, TArray<int>& b, TArray<int>& map)
{
    const int sizeA = a.CountItems();
    const int sizeB = b.CountItems();
    map.MakeEmpty();
    for (int i = 0; i < sizeA; i++)
        map.AddItem(0);
    if (sizeA == 0)
        return;
    if (sizeA >= sizeB)
    {
        // Equal sizes pair up in order; the elements of a longer a beyond
        // b's end have no partner.
        for (int i = 0; i < sizeA; i++)
            map.Items()[i] = i < sizeB ? i : -1;
        return;
    }
    if (sizeA == 1)
        return; // the first element of b, whatever the positions
    // Positions of a list are in order, which lets the nearest-element
    // searches bisect; other input is searched element by element.
    const bool sorted = std::is_sorted(b.begin(), b.end());
    int lo = 0;
    int hi = sizeA - 1;
    int first = 0;
    int last = sizeB - 1;
    while (lo <= hi)
    {
        int f = 0;
        int l = 0;
        BestWindow(a, b, lo, hi, first, last, f, l, sorted);
        map.Items()[lo] = f;
        map.Items()[hi] = l;
        last = std::min(last, l - 1);
        first = std::max(first, f + 1);
        lo++;
        hi--;
    }
}

void FindBestFirstAndLast(TArray<int>& a, TArray<int>& b, int lo, int hi, int first, int last,
                          int& outFirst, int& outLast)
{
    BestWindow(a, b, lo, hi, first, last, outFirst, outLast, false);
}

namespace
{
void BestWindow(TArray<int>& a, TArray<int>& b, int lo, int hi, int first, int last, int& outFirst,
                int& outLast, bool sorted)
{
    const int span = hi - lo;
    if (last - first == span)
    {
        outFirst = first;
        outLast = last;
        return;
    }
    if (last == first)
    {
        outFirst = last;
        outLast = last;
        return;
    }
    const int h = Nearest(b, first, last - 1, a.ItemAt(lo), sorted);
    const int g = Nearest(b, first + 1, last, a.ItemAt(hi), sorted);
    if (g - h >= span)
    {
        outFirst = h;
        outLast = g;
        return;
    }
    // A window narrower than the span has no block; it is returned whole.
    outFirst = first;
    outLast = last;
    int64_t bestScore = INT64_MAX;
    for (int i = first; int64_t{i} + span <= last; i++)
    {
        const int64_t score = std::llabs(int64_t{b.ItemAt(i)} - a.ItemAt(lo)) +
                              std::llabs(int64_t{b.ItemAt(i + span)} - a.ItemAt(hi));
        if (score < bestScore)
        {
            bestScore = score;
            outFirst = i;
            outLast = i + span;
        }
    }
}

} // namespace

int NoteList::CalculateDifference(TArray<int>& map, TArray<int>& a, TArray<int>& b)
{
    int64_t sum = 0;
    for (int i = 0; i < map.CountItems(); i++)
    {
        const int index = map.Items()[i];
        if (index >= 0)
            sum += std::llabs(int64_t{a.ItemAt(index)} - b.ItemAt(i));
    }
    return ClampToInt(sum);
}

void NoteList::MapEvents(TArray<BasicNote>& notes, int fromPosition, int fromLength, int toPosition,
                         int toLength, MapOption option)
{
    const int64_t toEnd = int64_t{toPosition} + toLength;
    for (BasicNote& note : notes)
    {
        if (fromLength == 0)
        {
            // A source span of no length has no proportion: its notes land
            // on the target start, filling the target with option 0.
            note.position = toPosition;
            if (option == kMapScaled)
                note.length = toLength;
            else if (option == kMapCutLength && note.position + int64_t{note.length} > toEnd)
                note.length = ClampToInt(toEnd - note.position);
            continue;
        }
        const int64_t end = End(note);
        note.position =
            MapProportional(note.position, fromPosition, fromLength, toPosition, toLength);
        if (option == kMapScaled)
        {
            const int newEnd =
                MapProportional(ClampToInt(end), fromPosition, fromLength, toPosition, toLength);
            note.length = ClampToInt(int64_t{newEnd} - note.position);
        }
        else if (option == kMapCutLength && note.position + int64_t{note.length} > toEnd)
        {
            note.length = ClampToInt(toEnd - note.position);
        }
    }
}

// ---- Rhythm displacement ----

bool NoteList::DoRhythmDisplacement(int later, int oneEvent, int amount, rnd_context* ctx)
{
    if (notes.IsEmpty())
        return false;
    TObjectList<event_info*> events;

    if (oneEvent != 0)
    {
        ParseEvents(events, 8, 0, false);
        const int minimum = amount > 0 ? ThreeHalves(amount) : 128;
        FilterEvents(events,
                     [&](const event_info& event)
                     {
                         if (event.is_first || event.previous_has_locked_note)
                             return false;
                         return (later != 0 ? event.length : event.previous_length) >= minimum;
                     });
        if (events.IsEmpty())
            return false;
        const event_info* event = events.ItemAt(ChooseIndex(events.CountItems(), ctx));
        if (event->length == 0 || event->note_indexes.IsEmpty())
            return false;
        const int size = later != 0 ? event->length : event->previous_length;
        const int shift = amount > 0 ? amount : AutomaticShift(size);
        if (shift == 0)
            return false;
        if (later != 0)
            MoveEventPosition2(event->position, shift, event->note_indexes);
        else
            MoveEventPosition2(event->position, -shift);
        return true;
    }

    if (later != 0)
    {
        ParseEvents(events, 8, 0, false);
        FilterEvents(events, [](const event_info& event) { return !event.is_last; });
        if (events.IsEmpty())
            return false;
        const event_info* event = events.ItemAt(ChooseIndex(events.CountItems(), ctx));
        if (event->length == 0 || event->note_indexes.IsEmpty())
            return false;
        const int lastLength = events.ItemAt(events.CountItems() - 1)->length;
        int shift = 0;
        if (amount > 0)
        {
            if (lastLength > amount)
                shift = amount;
        }
        else if (event->length >= 256 && lastLength >= 257)
        {
            shift = 256;
        }
        else if (event->length >= 128 && lastLength >= 129)
        {
            shift = 128;
        }
        else if (event->length >= 64 && lastLength >= 65)
        {
            shift = 64;
        }
        if (shift != 0)
            InsertTime(event->last_start, shift, false, false);
        return true;
    }

    ParseEvents(events, 8, amount > 0 ? ThreeHalves(amount) : 256, false);
    FilterEvents(events, [](const event_info& event) { return !event.is_last; });
    if (events.IsEmpty())
        return false;
    const event_info* event = events.ItemAt(ChooseIndex(events.CountItems(), ctx));
    if (event->length == 0 || event->note_indexes.IsEmpty())
        return false;
    int shift = amount;
    if (amount <= 0)
        shift = event->length >= 1024 ? 512 : AutomaticShift(event->length);
    if (shift == 0)
        return false;
    RemoveTime(ClampToInt(int64_t{event->position} + shift), shift, true);
    return true;
}
