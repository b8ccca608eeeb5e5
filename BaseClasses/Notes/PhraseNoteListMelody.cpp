// Melody and shape application: moving the pitches of one note list onto the
// timing of another. Pitch here is the rendered note.
#include "PhraseNoteList.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "BasicChord.h"
#include "NoteList.h"
#include "Scale.h"

namespace
{

bool Overlaps(const PhraseNoteEvent& note, int64_t from, int64_t to)
{
    // A note of no length counts when it starts inside the span.
    if (note.length == 0)
        return note.start >= from && note.start < to;
    return note.start < to && note.End() > from;
}

// Trims the note at index to [from, to): the head before from is dropped and
// the tail after to is appended as a marked copy, which a later melody note
// may pick up again.
void TrimToSpan(TArray<PhraseNoteEvent>& events, int index, int64_t from, int64_t to)
{
    PhraseNoteEvent& note = events.Items()[index];
    if (note.start < from)
    {
        note.length = static_cast<int32_t>(note.End() - from);
        note.start = static_cast<int32_t>(from);
    }
    if (note.End() > to)
    {
        PhraseNoteEvent tail(note);
        tail.start = static_cast<int32_t>(to);
        tail.length = static_cast<int32_t>(note.End() - to);
        tail.flags |= kNoteMarkedForDeletion;
        note.length = static_cast<int32_t>(to - note.start);
        events.AddItem(std::move(tail)); // may move the storage: note is not used after
    }
}

// The notes of a list in a tree over places sorted by start (notes appended
// later take the next free places), each node holding the earliest start and
// the latest end below it: the notes overlapping a span are found by
// descending only where the bounds meet it. The list's notes may change;
// Update and Append bring the tree up to date.
class OverlapIndex
{
    // The earliest start and the latest end below a node, an end beyond int
    // held at INT_MAX (which then meets every span reaching that far).
    struct Bounds
    {
        int32_t lo;
        int32_t hi;
    };

public:
    explicit OverlapIndex(const TArray<PhraseNoteEvent>& events) { Rebuild(events); }

    // The indexes of the notes overlapping [from, to), ascending.
    void Find(const TArray<PhraseNoteEvent>& events, int64_t from, int64_t to,
              TArray<int>& out) const
    {
        out.MakeEmpty();
        auto meets = [&](int node)
        {
            const Bounds& b = m_bounds[static_cast<size_t>(node)];
            return b.lo < to && (b.hi > from || b.hi == INT32_MAX);
        };
        int stack[64];
        int depth = 0;
        if (meets(1))
            stack[depth++] = 1;
        while (depth > 0)
        {
            const int node = stack[--depth];
            if (node >= m_leaves)
            {
                const int index = m_order[static_cast<size_t>(node - m_leaves)];
                if (Overlaps(events.Items()[index], from, to))
                    out.AddItem(index);
                continue;
            }
            if (meets(2 * node + 1))
                stack[depth++] = 2 * node + 1;
            if (meets(2 * node))
                stack[depth++] = 2 * node;
        }
        std::sort(out.begin(), out.end());
    }

    void Update(const TArray<PhraseNoteEvent>& events, int index)
    {
        int node = m_leaves + m_placeOf[static_cast<size_t>(index)];
        if (!SetLeaf(node, events.Items()[index]))
            return;
        // Up to the first node whose bounds stay as they were.
        node /= 2;
        while (node >= 1 && Pull(node))
            node /= 2;
    }

    // Takes in the note just appended at index (the list's last).
    void Append(const TArray<PhraseNoteEvent>& events, int index)
    {
        // A rebuild for an earlier tail took this one in already.
        if (index < static_cast<int>(m_placeOf.size()))
        {
            Update(events, index);
            return;
        }
        if (static_cast<int>(m_order.size()) >= m_leaves)
        {
            Rebuild(events);
            return;
        }
        m_placeOf.push_back(static_cast<int>(m_order.size()));
        m_order.push_back(index);
        Update(events, index);
    }

private:
    void Rebuild(const TArray<PhraseNoteEvent>& events)
    {
        const int count = events.CountItems();
        m_order.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; i++)
            m_order[static_cast<size_t>(i)] = i;
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&events](int a, int b)
                         { return events.Items()[a].start < events.Items()[b].start; });
        m_placeOf.resize(static_cast<size_t>(count));
        for (int place = 0; place < count; place++)
            m_placeOf[static_cast<size_t>(m_order[static_cast<size_t>(place)])] = place;
        // Room for as many trimmed tails again before the next rebuild.
        m_leaves = 1;
        while (m_leaves < 2 * count)
            m_leaves *= 2;
        m_bounds.assign(static_cast<size_t>(2 * m_leaves), Bounds{INT32_MAX, INT32_MIN});
        for (int place = 0; place < count; place++)
            SetLeaf(m_leaves + place, events.Items()[m_order[static_cast<size_t>(place)]]);
        for (int node = m_leaves - 1; node >= 1; node--)
            Pull(node);
    }

    // A note of no length is found by its start alone, so its span counts
    // as one tick.
    // True when the bounds changed.
    bool SetLeaf(int node, const PhraseNoteEvent& note)
    {
        const int64_t end = note.length == 0 ? int64_t{note.start} + 1 : note.End();
        const Bounds b = {note.start,
                          static_cast<int32_t>(std::clamp<int64_t>(end, INT32_MIN, INT32_MAX))};
        return Store(node, b);
    }

    bool Pull(int node)
    {
        const Bounds& left = m_bounds[static_cast<size_t>(2 * node)];
        const Bounds& right = m_bounds[static_cast<size_t>(2 * node + 1)];
        return Store(node, {std::min(left.lo, right.lo), std::max(left.hi, right.hi)});
    }

    bool Store(int node, Bounds b)
    {
        Bounds& held = m_bounds[static_cast<size_t>(node)];
        const bool changed = held.lo != b.lo || held.hi != b.hi;
        held = b;
        return changed;
    }

    std::vector<int> m_order;   // place -> note index
    std::vector<int> m_placeOf; // note index -> place
    std::vector<Bounds> m_bounds;
    int m_leaves = 1;
};

uint32_t Unsigned(int value)
{
    return static_cast<uint32_t>(value);
}

signed char Wrap8(uint32_t value)
{
    return static_cast<signed char>(static_cast<uint8_t>(value));
}

} // namespace

void PhraseNoteList::ApplyMelody(PhraseNoteList* melody, bool affectAllNotes,
                                 bool accentsFromMelody, bool removeHigher)
{
    if (melody == nullptr)
        return;
    // The melody's notes are read while this list grows; a list applied to
    // itself is read as it was.
    const PhraseNoteList ownCopy = melody == this ? *this : PhraseNoteList();
    const PhraseNoteList& source = melody == this ? ownCopy : *melody;

    // Each melody note works on the notes overlapping it as the earlier ones
    // left them (trimmed, with their tails appended), in list order.
    OverlapIndex index(events);
    TArray<int> overlapping;
    for (const PhraseNoteEvent& m : source.events)
    {
        // A melody note without length covers no time.
        if (m.length <= 0)
            continue;
        const int64_t from = m.start;
        const int64_t to = m.End();
        index.Find(events, from, to, overlapping);
        if (overlapping.IsEmpty())
            continue;
        const int countBefore = events.CountItems();

        int chosenPitch = events.Items()[overlapping.ItemAt(0)].renderedNote;
        int bestDistance = std::abs(chosenPitch - m.renderedNote);
        for (int index : overlapping)
        {
            const int pitch = events.Items()[index].renderedNote;
            const int distance = std::abs(pitch - m.renderedNote);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                chosenPitch = pitch;
            }
        }

        for (int k : overlapping)
        {
            if (events.Items()[k].renderedNote != chosenPitch)
                continue;
            TrimToSpan(events, k, from, to);
            PhraseNoteEvent& note = events.Items()[k];
            note.noteValue = m.noteValue;
            note.scaleSteps = m.scaleSteps;
            note.semitoneOffset = m.semitoneOffset;
            note.octave = m.octave;
            note.renderedNote = m.renderedNote;
            note.velocityLevel = m.velocityLevel;
            note.flags = m.flags & ~kNoteMarkedForDeletion;

            for (int other : overlapping)
            {
                if (affectAllNotes)
                {
                    if (other == k)
                        continue;
                    TrimToSpan(events, other, from, to);
                    PhraseNoteEvent& voice = events.Items()[other];
                    if (accentsFromMelody)
                        voice.velocityLevel = m.velocityLevel;
                    voice.flags &= ~kNoteMarkedForDeletion;
                    if (removeHigher && voice.renderedNote > m.renderedNote)
                        voice.flags |= kNoteMarkedForDeletion;
                }
                else if (removeHigher)
                {
                    PhraseNoteEvent& voice = events.Items()[other];
                    if (voice.renderedNote > m.renderedNote)
                        voice.flags |= kNoteMarkedForDeletion;
                }
            }
        }
        for (int k : overlapping)
            index.Update(events, k);
        for (int tail = countBefore; tail < events.CountItems(); tail++)
            index.Append(events, tail);
    }
    RemoveNotesMarkedForDeletion();
    SortEvents();
}

void PhraseNoteList::ApplyShape(PhraseNoteList* shape, PhraseNoteList* rhythm)
{
    if (shape == nullptr || rhythm == nullptr)
        return;
    NoteList shapeNotes = shape->AsNoteList();
    NoteList rhythmNotes = rhythm->AsNoteList();
    NoteList result = shapeNotes.NewApplyRhythm(rhythmNotes, NoteList::kMapScaled);

    // The shape may be this list itself: its notes are kept before clearing.
    const PhraseNoteList ownCopy = shape == this ? *this : PhraseNoteList();
    const PhraseNoteList& source = shape == this ? ownCopy : *shape;

    RemoveAllEvents();
    if (source.events.IsEmpty())
        return;
    for (const BasicNote& placed : result.notes)
    {
        PhraseNoteEvent note(source.events.ItemAt(placed.id));
        note.start = placed.position;
        note.length = placed.length;
        note.flags &= ~kNoteMarkedForDeletion;
        AddEvent(note);
    }
    RemoveNotesMarkedForDeletion();
    SortEvents();
}

void PhraseNoteList::ApplyAndResetOctaveOffsets(Scale* scale, BasicChord* chord)
{
    // Signed 8-bit fields: the sums wrap as the stored bytes do (computed
    // unsigned, so a damaged note count cannot overflow).
    for (PhraseNoteEvent& note : events)
    {
        if ((note.flags & kNoteAbsolute) != 0)
        {
            note.noteValue = Wrap8(Unsigned(note.noteValue) + Unsigned(note.octave) * 12u);
            note.octave = 0;
        }
        else if (scale != nullptr && (note.flags & kNoteScale) != 0)
        {
            note.noteValue = Wrap8(Unsigned(note.noteValue) +
                                   Unsigned(note.octave) * Unsigned(scale->noteCount) +
                                   Unsigned(note.scaleSteps));
            note.octave = 0;
            note.scaleSteps = 0;
        }
        else if (chord != nullptr && (note.flags & kNoteChord) != 0 &&
                 (scale != nullptr || (note.flags & kNoteScale) == 0))
        {
            note.noteValue = Wrap8(Unsigned(note.noteValue) +
                                   Unsigned(note.octave) * Unsigned(chord->noteCount));
            note.octave = 0;
        }
    }
}
