#include "RhythmEvents.h"

#include "TArray.h"
#include "rnd_context.h"

#include <algorithm>

namespace
{

constexpr int kBeat = 256;

// Weight of beat b of the bar (0-based). Bars of more than ten beats in
// other metres weigh their later beats like beats 2 to 10.
float BeatWeight(int numerator, int beat)
{
    if (numerator == 3)
    {
        static const float kThree[3] = {0.8f, 0.5f, 0.4f};
        return kThree[beat % 3];
    }
    if (numerator == 4)
    {
        static const float kFour[4] = {0.8f, 0.5f, 0.6f, 0.5f};
        return kFour[beat % 4];
    }
    return beat == 0 ? 0.8f : 0.5f;
}

// Weight of a slot inside its beat, slot 0 aside (it takes the beat weight).
float InnerSlotWeight(int slotsPerBeat, int slot)
{
    switch (slotsPerBeat)
    {
    case 2:
        return 0.4f;
    case 4:
        return slot == 2 ? 0.4f : 0.3f;
    case 8:
        if (slot == 2 || slot == 6)
            return 0.4f;
        return slot == 4 ? 0.3f : 0.2f;
    default:
        return 0.0f;
    }
}

} // namespace

int place_events(rnd_context* rnd, int count, pg_event* events, int length, int flags,
                 Signature signature)
{
    if (count <= 0 || events == nullptr)
        return 0;
    // A phrase under one beat has no beats: the density is then taken as
    // unbounded instead of dividing by zero, which leaves only the 32nd grid.
    const int beats = length >= kBeat ? length / kBeat : 0;
    const float density = beats > 0 ? static_cast<float>(count) / static_cast<float>(beats) : 1e30f;

    int slotsPerBeat = 1;
    const auto limitTo = [&](int limit) { count = std::min(count, limit); };
    if (density < 0.5f)
    {
        slotsPerBeat = 1;
    }
    else if (density < 1.5f)
    {
        if (flags & kPlaceEighths)
            slotsPerBeat = 2;
        else
            limitTo(beats);
    }
    else if (density < 2.5f)
    {
        if (flags & kPlaceSixteenths)
            slotsPerBeat = 4;
        else if (flags & kPlaceEighths)
            slotsPerBeat = 2, limitTo(2 * beats);
        else
            limitTo(beats);
    }
    else
    {
        if (flags & kPlaceThirtySeconds)
            slotsPerBeat = 8;
        else if (flags & kPlaceSixteenths)
            slotsPerBeat = 4, limitTo(4 * beats);
        else if (flags & kPlaceEighths)
            slotsPerBeat = 2, limitTo(2 * beats);
        else
            limitTo(beats);
    }
    if (count <= 0)
        return 0;

    TArray<float> weightStore;
    if (beats > 0)
        weightStore.SetSize(beats * slotsPerBeat);
    // A grid that could not be had places every event at 0, as no grid does.
    const int slots = weightStore.CountItems();
    float* weights = weightStore.Items();
    const int numerator = signature.numerator;
    const int beatsPerBar =
        numerator == 3 || numerator == 4 ? numerator : (numerator > 0 ? numerator : 1);
    int beat = -1;
    for (int i = 0; i < slots; i++)
    {
        const int inner = i % slotsPerBeat;
        if (inner == 0)
            beat = beat + 1 >= beatsPerBar ? 0 : beat + 1;
        const float r = rndflt_local(rnd);
        const float table =
            inner == 0 ? BeatWeight(numerator, beat) : InnerSlotWeight(slotsPerBeat, inner);
        weights[i] = r * table;
    }
    if ((flags & kPlaceFirstAtStart) && slots > 0)
        weights[0] = 1.0f;

    // Taking the heaviest remaining slot (the first of equal ones) event by
    // event is the slots ranked once by weight, then by index: one sort
    // instead of a scan per event, which long dense rhythms cannot afford.
    TArray<int> ranked;
    for (int i = 0; i < slots; i++)
    {
        if (weights[i] > 0.0f)
            ranked.Add(i);
    }
    std::sort(ranked.begin(), ranked.end(),
              [weights](int a, int b)
              { return weights[a] > weights[b] || (weights[a] == weights[b] && a < b); });
    // The chosen slots are handed out in position order, after the events
    // left without a slot (at 0), so the sort below finds them in order and
    // moves none of these large records.
    const int chosen = std::min(count, ranked.CountItems());
    std::sort(ranked.begin(), ranked.begin() + chosen);
    const int unplaced = count - chosen;
    for (int e = 0; e < count; e++)
    {
        const int best = e >= unplaced ? ranked.Items()[e - unplaced] : -1;
        pg_event& event = events[e];
        event.position = best >= 0 ? best * kBeat / slotsPerBeat : 0;
        event.repetition = 0;
        event.polyphony = 0;
        event.stress = -1;
    }
    sort_events(count, events);
    return count;
}

void assign_stress_levels(int count, pg_event* events, int, int mode)
{
    if (events == nullptr)
        return;
    for (int i = 0; i < count; i++)
    {
        pg_event& event = events[i];
        const int inBeat = event.position % kBeat;
        switch (mode)
        {
        case 1:
            event.stress = -1;
            break;
        case 2:
            event.stress = inBeat == 0 ? -1 : -2;
            break;
        case 3:
            event.stress = inBeat == 0 ? -1 : (inBeat == 128 ? -2 : -3);
            break;
        default:
            return;
        }
    }
}

void assign_lengths(int count, pg_event* events, int length, int mode)
{
    if (events == nullptr || count <= 0)
        return;
    const auto gapAfter = [&](int i)
    {
        const int next = i + 1 < count ? events[i + 1].position : length;
        return next - events[i].position;
    };
    if (mode == 0)
    {
        for (int i = 0; i < count; i++)
            events[i].length = gapAfter(i);
        return;
    }
    int common = kBeat;
    if (mode == 1)
    {
        common = 1024;
        for (int i = 0; i < count; i++)
            common = std::min(common, gapAfter(i));
    }
    else if (mode >= 3)
    {
        // Shifts past the word give no length rather than an undefined shift.
        common = mode - 2 < 31 ? kBeat >> (mode - 2) : 0;
    }
    for (int i = 0; i < count; i++)
        events[i].length = common;
}

int find_event_at(int count, pg_event* events, int position)
{
    if (events == nullptr)
        return -1;
    for (int i = 0; i < count; i++)
    {
        if (events[i].position == position)
            return i;
        if (events[i].position > position)
            break;
    }
    return -1;
}

int count_events_at_interval(int count, pg_event* events, int interval)
{
    if (events == nullptr)
        return 0;
    int found = 0;
    int64_t multiple = 0;
    for (int i = 0; i < count; i++)
    {
        const int64_t position = events[i].position;
        // A non-positive step would never pass a later position.
        while (interval > 0 && multiple < position)
            multiple += interval;
        if (multiple == position)
            found++;
    }
    return found;
}

bool are_event_notes_the_same(pg_event* a, pg_event* b)
{
    if (a == nullptr || b == nullptr || a->note_count != b->note_count)
        return false;
    const int n = std::clamp(a->note_count, 0, pg_event::kMaxNotes);
    for (int i = 0; i < n; i++)
    {
        if (a->note_flags[i] != b->note_flags[i] || a->note_index[i] != b->note_index[i] ||
            a->note_steps[i] != b->note_steps[i])
            return false;
    }
    return true;
}

int compare_events_fn(const void* a, const void* b)
{
    const int pa = static_cast<const pg_event*>(a)->position;
    const int pb = static_cast<const pg_event*>(b)->position;
    // The difference of the positions, without overflowing for far-apart ones.
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

void sort_events(int count, pg_event* events)
{
    if (events == nullptr || count < 2)
        return;
    // Stable, and n log n: place_events hands over thousands of events in
    // weight order on long rhythms, where an insertion sort of these large
    // records went quadratic. Without room for its buffer the sort still
    // works in place.
    if (std::is_sorted(events, events + count,
                       [](const pg_event& a, const pg_event& b)
                       { return a.position < b.position; }))
        return;
    std::stable_sort(events, events + count,
                     [](const pg_event& a, const pg_event& b) { return a.position < b.position; });
}

void set_random_values(rnd_context* rnd, int count, pg_event* events)
{
    if (events == nullptr)
        return;
    for (int i = 0; i < count; i++)
        events[i].random_value = rndflt_local(rnd);
}

int find_biggest_random_value(int count, pg_event* events)
{
    if (events == nullptr || count < 1)
        return -1;
    int best = -1;
    for (int i = 0; i < count; i++)
    {
        if (events[i].random_value > -1.0f &&
            (best < 0 || events[i].random_value > events[best].random_value))
            best = i;
    }
    return best;
}

float find_n_biggest_random_values(int count, pg_event* events, int n)
{
    if (n < 1)
        return 1000.0f;
    if (events == nullptr)
        return -1.0f;
    float threshold = 0.0f;
    for (int step = 0; step < n; step++)
    {
        bool found = false;
        float best = -1.0f;
        for (int i = 0; i < count; i++)
        {
            const float v = events[i].random_value;
            if (v > -1.0f && (step == 0 || v < threshold) && (!found || v > best))
            {
                best = v;
                found = true;
            }
        }
        if (!found)
            return -1.0f;
        threshold = best;
    }
    return threshold;
}

int count_original_events(int count, pg_event* events)
{
    if (events == nullptr)
        return 0;
    int found = 0;
    for (int i = 0; i < count; i++)
        found += events[i].repetition == 0 ? 1 : 0;
    return found;
}
