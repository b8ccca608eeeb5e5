// Random transforms of a phrase's notes. Callers pass the seeded context of
// their controller and store its seed, so every draw below happens in a
// fixed order with fixed bounds: changing the number or order of draws
// changes every stored variation that replays from a seed.
#include "PhraseNoteList.h"

#include "IntegerMath.h"
#include "NoteList.h"
#include "TickSnapping.h"
#include "rnd_context.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

using Groups = TObjectList<NoteList::event_info*>;

// Groups of notes whose starts lie within tolerance of the group's first
// start, in start order, locked notes included. ParseEvents works on a sorted
// plain copy, so its indexes are turned back into indexes of this list.
void FormGroups(const PhraseNoteList& list, int tolerance, Groups& groups)
{
    NoteList plain = list.AsNoteList();
    plain.ParseEvents(groups, tolerance, 0, true);
    for (NoteList::event_info* group : groups)
    {
        for (int& index : group->note_indexes)
            index = plain.notes.ItemAt(index).id;
    }
}

// Mode 3 and up (and anything else unknown) moves starts only.
int EffectiveMode(int16_t mode)
{
    return mode == 1 || mode == 2 ? mode : 0;
}

void MoveStart(PhraseNoteEvent& note, float delta)
{
    const int64_t start = int64_t{note.start} + rnd_context::TruncateToInt32(delta);
    note.start = start < 0 ? 0 : ClampToInt(start);
}

// The shortest length a random length change leaves.
constexpr int kMinRandomLength = 32;

void ChangeLength(PhraseNoteEvent& note, float delta)
{
    const int64_t length = int64_t{note.length} + rnd_context::TruncateToInt32(delta);
    note.length = length < kMinRandomLength ? kMinRandomLength : ClampToInt(length);
}

// Places 0..count-1, each taken at most once: Take(k) removes and returns
// the k-th place still there, in log(count) steps down a Fenwick tree of
// the counts (sized to a power of two, so the descent needs no bounds test).
class RemainingPlaces
{
public:
    explicit RemainingPlaces(int count)
    {
        m_size = 1;
        while (m_size < count)
            m_size *= 2;
        m_tree.assign(static_cast<size_t>(m_size) + 1, 0);
        for (int i = 1; i <= m_size; i++)
        {
            m_tree[static_cast<size_t>(i)] += i <= count ? 1 : 0;
            const int parent = i + (i & -i);
            if (parent <= m_size)
                m_tree[static_cast<size_t>(parent)] += m_tree[static_cast<size_t>(i)];
        }
    }

    int Take(int k)
    {
        int at = 0;
        for (int step = m_size; step > 0; step /= 2)
        {
            const int below = m_tree[static_cast<size_t>(at + step)];
            const bool past = below <= k;
            at = past ? at + step : at;
            k = past ? k - below : k;
        }
        for (int i = at + 1; i <= m_size; i += i & -i)
            m_tree[static_cast<size_t>(i)] -= 1;
        return at;
    }

private:
    std::vector<int> m_tree;
    int m_size = 1;
};

int GridForGap(int64_t gap)
{
    if (gap >= 512)
        return 256;
    if (gap >= 256)
        return 128;
    if (gap >= 128)
        return 64;
    if (gap >= 64)
        return 32;
    // Not a finer grid: a short gap takes the quarter grid.
    return 256;
}

} // namespace

void PhraseNoteList::ApplyRandomEventPositions(bool onlySelected, int16_t mode, float amount,
                                               int tolerance, rnd_context* ctx)
{
    if (amount == 0.0f)
        return;
    const int effective = EffectiveMode(mode);
    Groups groups;
    FormGroups(*this, tolerance, groups);
    for (const NoteList::event_info* group : groups)
    {
        if (group->has_locked_note)
            continue;
        // Both draws in every mode, so that the mode does not shift the
        // draws of later groups.
        const float d1 = GetRandomValueBetween(-amount, amount, ctx);
        const float d2 = GetRandomValueBetween(-amount, amount, ctx);
        for (int index : group->note_indexes)
        {
            PhraseNoteEvent& note = events.ItemAt(index);
            if (onlySelected && !note.IsSelected())
                continue;
            if (effective == 0)
            {
                MoveStart(note, d1);
            }
            else if (effective == 1)
            {
                ChangeLength(note, d1);
            }
            else
            {
                MoveStart(note, d1);
                ChangeLength(note, d2);
            }
        }
    }
    SortEvents();
    CheckOverlappingNotesAndSetLengths2();
}

void PhraseNoteList::ApplyRandomPositions(bool onlySelected, int16_t mode, float amount,
                                          rnd_context* ctx)
{
    if (amount == 0.0f)
        return;
    const int effective = EffectiveMode(mode);
    for (PhraseNoteEvent& note : events)
    {
        if (note.IsLocked() || (onlySelected && !note.IsSelected()))
            continue;
        if (effective == 0 || effective == 2)
            MoveStart(note, GetRandomValueBetween(-amount, amount, ctx));
        if (effective == 1 || effective == 2)
            ChangeLength(note, GetRandomValueBetween(-amount, amount, ctx));
    }
    SortEvents();
    CheckOverlappingNotesAndSetLengths2();
}

void PhraseNoteList::ApplyRandomVelocities(bool onlySelected, float amount, rnd_context* ctx)
{
    if (amount == 0.0f)
        return;
    for (PhraseNoteEvent& note : events)
    {
        if (note.IsLocked() || (onlySelected && !note.IsSelected()))
            continue;
        const int velocity = note.velocityLevel >= 0 ? note.velocityLevel
                                                     : GuessVelocityFromLevel(note.velocityLevel);
        const float v = MutateValueBetween(static_cast<float>(velocity), amount, 0.0f, 127.0f, ctx);
        note.velocityLevel = static_cast<signed char>(static_cast<int>(v));
        note.expression = v / 127.0f;
    }
}

void PhraseNoteList::ApplyRandomEventVelocities(bool onlySelected, float amount, int tolerance,
                                                rnd_context* ctx)
{
    if (amount == 0.0f)
        return;
    Groups groups;
    FormGroups(*this, tolerance, groups);
    for (const NoteList::event_info* group : groups)
    {
        if (group->has_locked_note)
            continue;
        const float v = MutateValueBetween(group->average_velocity, amount, 0.0f, 1.0f, ctx);
        for (int index : group->note_indexes)
        {
            PhraseNoteEvent& note = events.ItemAt(index);
            if (onlySelected && !note.IsSelected())
                continue;
            note.velocityLevel = static_cast<signed char>(static_cast<int>(v * 127.0f));
            note.expression = v;
        }
    }
}

void PhraseNoteList::RemoveRandomNote(rnd_context* ctx)
{
    const int count = events.CountItems();
    if (count == 0)
        return;
    // The draw reaches the count itself only for a float draw of exactly 1.0;
    // then no note goes.
    const int index = rnd_resolve(ctx)->GetRandomValueBetween(0, count);
    if (index >= 0 && index < count)
        RemoveEvent(index);
}

void PhraseNoteList::AddRandomNote(rnd_context* ctx)
{
    rnd_context* rnd = rnd_resolve(ctx);
    const int count = events.CountItems();
    // -2: no candidate note (empty list); -1: the gap before the first note.
    int candidate = -2;
    int64_t gapStart = 0;
    int64_t gapEnd = phraseLength;
    if (count > 0)
    {
        const int last = count - 1;
        const int64_t firstStart = events.ItemAt(0).start;
        int64_t largest = int64_t{phraseLength} - events.ItemAt(last).start;
        if (firstStart > 0 && firstStart > largest)
            largest = firstStart;
        for (int i = 0; i < last; i++)
        {
            const int64_t gap = int64_t{events.ItemAt(i + 1).start} - events.ItemAt(i).start;
            if (gap > largest)
                largest = gap;
        }

        // Every gap of the largest size is a candidate, in list order.
        TArray<int> candidates;
        if (firstStart > 0 && firstStart >= largest)
            candidates.AddItem(-1);
        for (int i = 0; i < last; i++)
        {
            if (int64_t{events.ItemAt(i + 1).start} - events.ItemAt(i).start >= largest)
                candidates.AddItem(i);
        }
        if (int64_t{phraseLength} - events.ItemAt(last).start >= largest)
            candidates.AddItem(last);

        const int n = candidates.CountItems();
        int pick = rnd->GetRandomValueBetween(0, n);
        if (pick >= n)
            pick = n - 1;
        if (pick < 0)
            pick = 0;
        candidate = candidates.ItemAt(pick);
        if (candidate == -1)
        {
            gapStart = 0;
            gapEnd = firstStart;
        }
        else
        {
            gapStart = events.ItemAt(candidate).start;
            gapEnd = candidate < last ? events.ItemAt(candidate + 1).start : phraseLength;
        }
    }

    const int grid = GridForGap(gapEnd - gapStart);
    const int64_t first = candidate < 0 ? 0 : SnapCeil(ClampToInt(gapStart + grid), grid);
    const int64_t steps = (SnapCeil(ClampToInt(gapEnd - grid), grid) - first) / grid;
    int64_t start = first;
    if (steps != 0)
    {
        const int m = rnd->GetRandomValueBetween(0, ClampToInt(steps + 1));
        start = first + int64_t{grid} * m;
    }
    // A short last gap or a draw of exactly 1.0 can put the start at or past
    // the phrase end, where the note would get no length: nothing is added.
    if (start >= phraseLength || start < 0)
        return;

    PhraseNoteEvent note;
    if (candidate == -2)
    {
        note.InitAsAbsoluteNote(static_cast<int>(start), ClampToInt(gapEnd - start), 60, -1);
    }
    else
    {
        note = events.ItemAt(candidate < 0 ? 0 : candidate);
        note.start = static_cast<int32_t>(start);
        if (start + note.length > phraseLength)
            note.length = ClampToInt(int64_t{phraseLength} - start);
    }
    InsertEvent(&note, false);
}

void PhraseNoteList::FormNewChords(bool onlySelected, int16_t count, int tolerance)
{
    Groups groups;
    FormGroups(*this, tolerance, groups);

    // A repeated chord is changed where it repeats; when the repeat holds a
    // locked note, the chord before it is changed instead, if it may be.
    TArray<int> candidates;
    for (int k = 1; k < groups.CountItems(); k++)
    {
        const NoteList::event_info* group = groups.ItemAt(k);
        const NoteList::event_info* previous = groups.ItemAt(k - 1);
        if (!HasSameNotesAs(group, previous, &events))
            continue;
        if (!group->has_locked_note)
        {
            candidates.AddItem(k);
        }
        else if (!previous->has_locked_note)
        {
            // Candidates are added in rising order, so chord k - 1 can only
            // be the last one.
            const int listed = candidates.CountItems();
            if (listed == 0 || candidates.ItemAt(listed - 1) != k - 1)
                candidates.AddItem(k - 1);
        }
    }

    for (int round = 0; round < count && !candidates.IsEmpty(); round++)
    {
        // The array's index draw, from the global generator.
        const int pick = TArray<int>::RandomIndex(candidates.CountItems(), nullptr);
        const int k = candidates.ItemAt(pick);
        candidates.RemoveItem(pick);
        int offset = GetRandomValueBetween(-4, 5, nullptr);
        if (offset == 0)
            offset = GetRandomValueBetween(-4, 5, nullptr);
        if (offset == 0)
            offset = -2;
        for (int index : groups.ItemAt(k)->note_indexes)
        {
            PhraseNoteEvent& note = events.ItemAt(index);
            if (onlySelected && !note.IsSelected())
                continue;
            note.noteValue = static_cast<signed char>(note.noteValue + offset);
        }
    }
}

void PhraseNoteList::ApplyRandomPitchOffset(bool onlySelected, int16_t maximumNotes, int16_t mode,
                                            uint16_t upwardMask, uint16_t downwardMask,
                                            rnd_context* ctx)
{
    if (upwardMask == 0 && downwardMask == 0)
        return;

    // Mode 0 moves within the note's relative form by up to 7 steps; other
    // modes move absolute notes by up to 12 semitones.
    const int bits = mode == 0 ? 7 : 12;
    TArray<int> offsets;
    for (int bit = 0; bit < bits; bit++)
    {
        if ((upwardMask & (1u << bit)) != 0)
            offsets.AddItem(bit + 1);
    }
    for (int bit = 0; bit < bits; bit++)
    {
        if ((downwardMask & (1u << bit)) != 0)
            offsets.AddItem(-(bit + 1));
    }
    // Every pick below is the array's index draw: from ctx, or without one
    // from 15 bits of the global generator.
    TArray<int> candidates;
    for (int i = 0; i < events.CountItems(); i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        if (note.IsLocked() || (onlySelected && !note.IsSelected()))
            continue;
        candidates.AddItem(i);
    }
    if (maximumNotes > 0 && candidates.CountItems() > maximumNotes)
    {
        // Draw by draw, the picked entry of the remaining candidates leaves.
        // Counting the remaining ones in a tree finds the picked one without
        // closing the gap in the array each time.
        const int total = candidates.CountItems();
        RemainingPlaces remaining(total);
        std::vector<char> gone(static_cast<size_t>(total), 0);
        for (int left = total; left > maximumNotes; left--)
        {
            const int place = remaining.Take(TArray<int>::RandomIndex(left, ctx));
            gone[static_cast<size_t>(place)] = 1;
        }
        int kept = 0;
        for (int place = 0; place < total; place++)
        {
            if (!gone[static_cast<size_t>(place)])
                candidates.ItemAt(kept++) = candidates.ItemAt(place);
        }
        candidates.SetSize(kept);
    }

    for (int index : candidates)
    {
        // Masks that set only bits the mode ignores leave nothing to pick
        // from: the notes stay as they are, but every pick still draws so
        // that later draws from the same seed keep their place.
        const int pick = TArray<int>::RandomIndex(offsets.CountItems(), ctx);
        if (offsets.IsEmpty())
            continue;
        const int offset = offsets.ItemAt(pick);
        PhraseNoteEvent& note = events.ItemAt(index);
        note.noteValue = static_cast<signed char>(note.noteValue + offset);
        if (mode != 0)
            note.renderedNote = static_cast<int16_t>(note.renderedNote + offset);
    }
}

void PhraseNoteList::SetRandomNoteLengths(int unit, rnd_context* ctx)
{
    // Lengths come in whole units: without a positive unit there is nothing
    // to count.
    if (unit <= 0)
        return;
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        const int64_t next = i + 1 < count ? events.ItemAt(i + 1).start : phraseLength;
        const int64_t units = (next - note.start) / unit;
        // A note past the phrase end (or out of order) has a negative gap; it
        // keeps its draw but never gets a negative length.
        const int64_t drawn = int64_t{unit} * GetRandomValueBetween(1, ClampToInt(units), ctx);
        note.length = ClampToInt(std::max<int64_t>(0, drawn));
    }
}
