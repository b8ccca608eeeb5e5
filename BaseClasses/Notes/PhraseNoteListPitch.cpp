// Pitch conversions, transposition and mirroring of a phrase note list.
#include "PhraseNoteList.h"

#include "BasicChord.h"
#include "ChordProgression.h"
#include "NoteList.h"
#include "NoteRendering.h"
#include "Scale.h"
#include "TList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace
{

// The bits ConvertToRelative and ConvertToAbsoluteNotes save before rewriting a note and OR back
// afterwards, so that a change of pitch form does not cost a note its selection or its lock.
constexpr NoteFlag kSelectedAndLocked = kNoteSelected | kNoteLocked;

// Eligible for the pitch offsets: unlocked, and selected when asked.
bool IsEligible(const PhraseNoteEvent& note, bool onlySelected)
{
    return !note.IsLocked() && (!onlySelected || note.IsSelected());
}

// Positions are summed in 64 bits and brought back here, so a note pushed past the int range stops
// at the limit instead of wrapping round to the other end of the time line.
int32_t Clamp32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Mirrors a note within [first, last): its end lands where its start was.
void MirrorInSpan(PhraseNoteEvent& note, int64_t first, int64_t last)
{
    // In the span 0 to 1024 a note at 128 of length 256 moves to 1024 - 128 - 256 = 640 and ends
    // at 896, as far from the end as it used to be from the start. Mirroring again over the same
    // span restores it, unless the clamp took effect.
    note.start = Clamp32(first + last - note.start - note.length);
}

// Running extremes of one kind of field. The maximum starts at 0, so fields
// that are all negative (octaves below middle C) mirror between 0 and their
// lowest value; stored phrases were inverted that way.
struct Extremes
{
    int highest = 0;
    // Higher than any 8-bit field value, so the first Add replaces it.
    int lowest = 10000;

    void Add(int value)
    {
        highest = std::max(highest, value);
        lowest = std::min(lowest, value);
    }
    // Sum minus a value is the mirrored value. Fields 60 and 67 give 127, which exchanges them;
    // octaves -1 and -2 give 0 + -2 = -2, so -2 becomes 0 and -1 stays.
    int Sum() const { return highest + lowest; }
};

} // namespace

void PhraseNoteList::ConvertToScaleRelative(Scale* scale)
{
    ConvertToRelative(kRelativeScale, nullptr, scale);
}

void PhraseNoteList::ConvertToRelative(int mode, BasicChord* chord, Scale* scale)
{
    for (PhraseNoteEvent& note : events)
    {
        const NoteFlag kept = note.flags & kSelectedAndLocked;
        // The stored noteValue is itself handed over as the pitch to convert; nothing is rendered
        // first. FindOptimalNoteParameters is the method that renders relative notes before
        // converting them.
        ConvertToRelativeNoteV2(static_cast<RelativeMode>(mode), note.noteValue, scale, chord,
                                &note.flags, &note.noteValue, &note.scaleSteps,
                                &note.semitoneOffset, &note.octave);
        note.flags |= kept;
    }
}

void PhraseNoteList::ConvertRenderedNotelistToAbsoluteNotes()
{
    // Has to come first: the loop below makes each remaining renderedNote the note's own pitch, so
    // an invalid one would become permanent.
    RemoveEventsWithInvalidRenderedNotes();
    for (PhraseNoteEvent& note : events)
        note.InitAsAbsoluteNote(note.start, note.length, note.renderedNote, -1);
}

// Re-expresses each note against the given chord and scale in two steps: find the pitch it stands
// for, then convert that pitch back into note fields. Absolute notes already hold their pitch in
// noteValue; the others are rendered first and keep their kind (bass, chord or scale).
void PhraseNoteList::FindOptimalNoteParameters(bool onlySelected, BasicChord* chord, Scale* scale)
{
    for (PhraseNoteEvent& note : events)
    {
        if (onlySelected && !note.IsSelected())
            continue;
        const NoteFlag selected = note.flags & kNoteSelected;
        if ((note.flags & kNoteAbsolute) != 0)
        {
            ConvertToRelativeNoteV2(kRelativeAbsolute, note.noteValue, scale, chord, &note.flags,
                                    &note.noteValue, &note.scaleSteps, &note.semitoneOffset,
                                    &note.octave);
        }
        else
        {
            // Rendered afresh instead of read from renderedNote, so the pitch belongs to the chord
            // and scale passed in and not to whatever the list was last rendered with.
            const short pitch =
                RenderSingleEventV2(&note, chord, scale, false, false, kTransposeOff, 0, true);
            // A note without a playable pitch (a refused extension index, no
            // chord) keeps its form: re-expressed from -1000 it could never
            // sound again, and the absolute form would wrap it into 8 bits.
            if (pitch < 0 || pitch > 127)
                continue;
            // Bass is tested before chord, so a note carrying both flags is converted as bass. A
            // note with neither flag is expressed in scale terms.
            RelativeMode mode = kRelativeScale;
            if ((note.flags & kNoteBass) != 0)
                mode = kRelativeBassScaleSteps;
            else if ((note.flags & kNoteChord) != 0)
                mode = kRelativeChordScaleSteps;
            ConvertToRelativeNoteV2(mode, pitch, scale, chord, &note.flags, &note.noteValue,
                                    &note.scaleSteps, &note.semitoneOffset, &note.octave);
        }
        note.flags |= selected;
    }
}

// Freezes each note at the pitch it renders to under the chord found at its start. A chord change
// later within the note has no influence on the result.
void PhraseNoteList::ConvertToAbsoluteNotes(Scale* scale, ChordProgression* progression)
{
    // Without a scale every note would render to no pitch and lose its own.
    if (scale == nullptr)
        return;
    // Stands in as the chord for every note when no progression is given.
    BasicChord temporary("tmp");
    for (PhraseNoteEvent& note : events)
    {
        // An empty progression has no chord to give: its notes render to no
        // pitch and stay as they are below.
        BasicChord* chord =
            progression != nullptr ? progression->ChordAtOffset(note.start) : &temporary;
        const short pitch =
            RenderSingleEventV2(&note, chord, scale, false, false, kTransposeOff, 0, true);
        // An absolute note holds its pitch in 8 bits: a note without a
        // playable pitch stays as it is rather than wrap into an audible one.
        if (pitch < 0 || pitch > 127)
            continue;
        const NoteFlag kept = note.flags & kSelectedAndLocked;
        note.InitAsAbsoluteNote(note.start, note.length, pitch, -1);
        note.flags |= kept;
    }
}

// Reduces each group of notes that ParseEvents forms to a single voice. Notes are first cut to the
// group's end, then the losers are marked, and removal waits until all groups are done because the
// groups refer to notes by index.
void PhraseNoteList::MakeMonophonic2(bool onlySelected, int tolerance)
{
    // A negative tolerance groups nothing, not even notes that start together.
    if (tolerance < 0)
        return;
    NoteList plain = AsNoteList();
    TObjectList<NoteList::event_info*> groups;
    plain.ParseEvents(groups, tolerance, 0, true);

    const int count = events.CountItems();
    // Marks are gathered beside the list, one per event, and copied into the flags only at the
    // end.
    TArray<uint8_t> marked(count);
    for (int i = 0; i < count; i++)
        marked.ItemAt(i) = 0;
    // The group's note indexes refer to the sorted plain list; its ids are
    // the indexes into this list.
    auto eventOf = [&](int plainIndex) -> int { return plain.notes.ItemAt(plainIndex).id; };

    for (const NoteList::event_info* group : groups)
    {
        if (group == nullptr)
            continue;
        const int64_t groupEnd = static_cast<int64_t>(group->position) + group->length;
        for (int plainIndex : group->note_indexes)
        {
            PhraseNoteEvent& note = events.ItemAt(eventOf(plainIndex));
            // A group at 0 of length 256 cuts a note at 10 of length 300 to 246, so that nothing
            // rings on past the group's end.
            if (note.End() > groupEnd)
                note.length = Clamp32(groupEnd - note.start);
        }
        // Locked notes take precedence: every unlocked note open to the edit is marked and no
        // highest note is chosen. Several locked notes in one group therefore all survive.
        if (group->has_locked_note)
        {
            for (int plainIndex : group->note_indexes)
            {
                const int index = eventOf(plainIndex);
                const PhraseNoteEvent& note = events.ItemAt(index);
                if (!note.IsLocked() && (!onlySelected || note.IsSelected()))
                    marked.ItemAt(index) = 1;
            }
            continue;
        }
        // Index of the highest rendered note among the candidates. The comparison is strict, so of
        // 60, 67 and 67 the first 67 in group order wins. If no candidate renders above 0 it stays
        // -1, and every candidate is then marked.
        int kept = -1;
        for (int plainIndex : group->note_indexes)
        {
            const int index = eventOf(plainIndex);
            const PhraseNoteEvent& note = events.ItemAt(index);
            // With onlySelected, unselected notes neither compete for the place nor get marked
            // below.
            if (onlySelected && !note.IsSelected())
                continue;
            if (note.renderedNote > 0 &&
                (kept < 0 || note.renderedNote > events.ItemAt(kept).renderedNote))
                kept = index;
        }
        for (int plainIndex : group->note_indexes)
        {
            const int index = eventOf(plainIndex);
            const PhraseNoteEvent& note = events.ItemAt(index);
            if (index != kept && (!onlySelected || note.IsSelected()))
                marked.ItemAt(index) = 1;
        }
    }

    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        // Marks left over from earlier work are cleared, so the removal below acts on this call's
        // choices alone.
        note.flags &= ~kNoteMarkedForDeletion;
        if (marked.ItemAt(i) != 0)
            note.flags |= kNoteMarkedForDeletion;
    }
    RemoveNotesMarkedForDeletion();
    SortEvents();
    SortEvents();
    CheckOverlappingNotesAndSetLengths2();
}

// Smooths the melody by at most one step of noteValue per note and reports whether anything moved.
// Each inner note is compared with its two list neighbours, which count even when they are not
// eligible themselves. The first and last notes never move, so a list of fewer than three notes
// returns false.
bool PhraseNoteList::FlattenContour(bool onlySelected)
{
    bool changed = false;
    const int count = events.CountItems();
    // Only note values change, so the rendered notes read here are those of
    // before the call.
    for (int i = 1; i + 1 < count; i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        if (!IsEligible(note, onlySelected))
            continue;
        const int p = events.ItemAt(i - 1).renderedNote;
        const int c = note.renderedNote;
        const int n = events.ItemAt(i + 1).renderedNote;
        int delta = 0;
        if (c > p && c > n)
        {
            delta = -1;
        }
        else if (c < p && c < n)
        {
            delta = 1;
        }
        else if ((p == c) != (n == c))
        {
            // The note is level with one neighbour only and moves towards the other if that one is
            // at least two away. With 60, 60, 64 the middle note goes up by one; with 60, 60, 61
            // it stays, since the step would only shift the plateau.
            const int other = p == c ? n : p;
            if (c + 1 < other)
                delta = 1;
            else if (other < c - 1)
                delta = -1;
        }
        if (delta != 0)
        {
            note.noteValue = static_cast<signed char>(note.noteValue + delta);
            changed = true;
        }
    }
    return changed;
}

// Scales each note value's distance from a centre: factor 0 puts all eligible notes on the centre,
// 1 changes nothing and a negative factor mirrors them.
void PhraseNoteList::ApplyContour(bool onlySelected, float factor, int centre)
{
    if (events.IsEmpty())
        return;
    // -1000 asks for the first note's value as the centre, whether or not that note is eligible.
    // It is read before the loop, so changing the first note does not shift the centre for the
    // rest.
    if (centre == -1000)
        centre = events.ItemAt(0).noteValue;
    for (PhraseNoteEvent& note : events)
    {
        if (!IsEligible(note, onlySelected))
            continue;
        // Rounds to the nearest whole step, halves upward. Around 60 with factor 0.5, 67 gives
        // 3.5, rounded to 4, and becomes 64, while 53 gives -3.5, rounded to -3, and becomes 57.
        const float scaled =
            std::floor(static_cast<float>(note.noteValue - centre) * factor + 0.5f);
        // A factor that is not a number leaves the note alone; a huge one is
        // held to what an int can take before the 8-bit store wraps it.
        if (std::isnan(scaled))
            continue;
        const int64_t offset = static_cast<int64_t>(std::clamp(scaled, -1.0e9f, 1.0e9f));
        note.noteValue = static_cast<signed char>(centre + offset);
    }
}

void PhraseNoteList::OffsetByScaleNotes(bool onlySelected, int steps)
{
    for (PhraseNoteEvent& note : events)
    {
        if (!IsEligible(note, onlySelected))
            continue;
        // An altered note counts as lying between two degrees: downward it
        // lands on the degree below its alteration.
        int delta = steps;
        // A note of value 4 raised by a semitone, moved by -1, gets delta 0: it loses the
        // alteration and lands on 4. Moved by 2 it goes to 6.
        if (note.semitoneOffset != 0)
        {
            note.semitoneOffset = 0;
            if (steps <= 0)
                delta = steps + 1;
        }
        note.noteValue = static_cast<signed char>(note.noteValue + delta);
    }
}

// Moves the separate scaleSteps field and leaves noteValue and any alteration as they are, unlike
// OffsetByScaleNotes.
void PhraseNoteList::OffsetByScaleNotesPE(bool onlySelected, int steps)
{
    for (PhraseNoteEvent& note : events)
    {
        if (IsEligible(note, onlySelected))
            note.scaleSteps = static_cast<signed char>(note.scaleSteps + steps);
    }
}

void PhraseNoteList::OffsetBySemitones(bool onlySelected, int semitones)
{
    for (PhraseNoteEvent& note : events)
    {
        if (IsEligible(note, onlySelected))
            note.semitoneOffset = static_cast<signed char>(note.semitoneOffset + semitones);
    }
}

// Applies to the whole list, locked and unselected notes included.
void PhraseNoteList::TransposeNotesByScaleSteps(int steps)
{
    for (PhraseNoteEvent& note : events)
        note.scaleSteps = static_cast<signed char>(note.scaleSteps + steps);
}

void PhraseNoteList::TransposeNotes(int semitones)
{
    // Also true for negative multiples: -24 lowers relative notes by two octaves. An amount such
    // as 14 goes entirely into semitoneOffset and is not split into an octave and a rest.
    const bool octaves = semitones % 12 == 0;
    for (PhraseNoteEvent& note : events)
    {
        if ((note.flags & kNoteAbsolute) == 0)
        {
            // Relative notes move by their own fields so that they keep
            // following chord and scale.
            if (octaves)
                note.octave = static_cast<signed char>(note.octave + semitones / 12);
            else
                note.semitoneOffset = static_cast<signed char>(note.semitoneOffset + semitones);
        }
        else if ((note.flags & kNoteFixedPitch) == 0)
        {
            note.noteValue = static_cast<signed char>(note.noteValue + semitones);
        }
    }
}

// Subtracts from the same three fields a track transposition would add to, for every note
// regardless of kind, selection or lock. Since the bytes wrap in both directions, a matching
// earlier addition is undone exactly.
void PhraseNoteList::RevertTrackTransposition(int octaves, int steps, int semitones)
{
    for (PhraseNoteEvent& note : events)
    {
        note.octave = static_cast<signed char>(note.octave - octaves);
        note.scaleSteps = static_cast<signed char>(note.scaleSteps - steps);
        note.semitoneOffset = static_cast<signed char>(note.semitoneOffset - semitones);
    }
}

// Turns the phrase upside down in two passes. The first collects the extremes of each kind of
// field, the second replaces each value by its mirror image. They can't be merged, because the
// sums must be complete before the first note changes.
void PhraseNoteList::InvertVertically(bool onlySelected)
{
    if (onlySelected)
    {
        int selected = 0;
        for (const PhraseNoteEvent& note : events)
            selected += note.IsSelected() ? 1 : 0;
        // A single note has nothing to be mirrored against. Locked notes count here, although both
        // passes skip them.
        if (selected < 2)
            return;
    }
    Extremes absolute;
    Extremes chord;
    Extremes degree;
    Extremes octave;
    for (const PhraseNoteEvent& note : events)
    {
        if (!IsEligible(note, onlySelected))
            continue;
        if ((note.flags & kNoteAbsolute) != 0)
            absolute.Add(note.noteValue);
        else if ((note.flags & kNoteChord) != 0 && (note.flags & kNoteFromTop) == 0)
            chord.Add(note.noteValue);
        else if ((note.flags & kNoteScale) != 0)
            degree.Add(note.noteValue);
        // One octave range is shared by all kinds of note, absolute ones included, even though
        // absolute notes keep their own octave below.
        octave.Add(note.octave);
    }
    for (PhraseNoteEvent& note : events)
    {
        if (!IsEligible(note, onlySelected))
            continue;
        int value = note.noteValue;
        int octaves = note.octave;
        if ((note.flags & kNoteAbsolute) != 0)
        {
            // Absolute values 60, 64 and 67 sum to 127 and become 67, 63 and 60.
            value = absolute.Sum() - value;
        }
        else if ((note.flags & kNoteChord) != 0)
        {
            // Counted from the top: -1 (the top) mirrors to 0 (the bottom).
            value = (note.flags & kNoteFromTop) != 0 ? -1 - value : chord.Sum() - value;
            octaves = octave.Sum() - octaves;
        }
        else if ((note.flags & kNoteScale) != 0)
        {
            value = degree.Sum() - value;
            octaves = octave.Sum() - octaves;
        }
        else
        {
            // A note of none of these kinds keeps all its fields, alterations included.
            continue;
        }
        note.noteValue = static_cast<signed char>(value);
        // Steps and alterations are distances from the main value, so they change direction along
        // with it: a raised note becomes a lowered one.
        note.scaleSteps = static_cast<signed char>(-note.scaleSteps);
        note.semitoneOffset = static_cast<signed char>(-note.semitoneOffset);
        note.octave = static_cast<signed char>(octaves);
    }
}

// Reverses the order of the notes in time. With keepPositions the notes trade places on the
// existing start times; otherwise the whole phrase is mirrored within phraseLength. A selection
// request goes to InvertHorizontallySelection, which ignores keepPositions.
void PhraseNoteList::InvertHorizontally(bool keepPositions, bool selection)
{
    if (selection)
    {
        InvertHorizontallySelection();
        return;
    }
    const int count = events.CountItems();
    for (int i = 0; i < count / 2; i++)
    {
        PhraseNoteEvent& a = events.ItemAt(i);
        PhraseNoteEvent& b = events.ItemAt(count - 1 - i);
        std::swap(a, b);
        if (keepPositions)
        {
            // a and b name list slots, which hold each other's notes after the swap. Exchanging
            // the starts again leaves each slot its old start, while lengths and pitches travel
            // with the notes.
            std::swap(a.start, b.start);
        }
        else
        {
            MirrorInSpan(a, 0, phraseLength);
            MirrorInSpan(b, 0, phraseLength);
        }
    }
    // The loop pairs notes from both ends, so with five notes index 2 is never visited. When
    // positions are kept, it is already in place.
    if (!keepPositions && count % 2 != 0)
        MirrorInSpan(events.ItemAt(count / 2), 0, phraseLength);
    SortEvents();
}

// Mirrors the selected notes within their own span, from the earliest start to the latest end.
// Notes at 100 to 200 and 300 to 600 become 500 to 600 and 100 to 400.
void PhraseNoteList::InvertHorizontallySelection()
{
    int64_t first = INT64_MAX;
    int64_t last = INT64_MIN;
    for (const PhraseNoteEvent& note : events)
    {
        if (!note.IsSelected())
            continue;
        first = std::min<int64_t>(first, note.start);
        last = std::max<int64_t>(last, note.End());
    }
    // Still at its initial value, so no note was selected.
    if (first == INT64_MAX)
        return;
    for (PhraseNoteEvent& note : events)
    {
        if (note.IsSelected())
            MirrorInSpan(note, first, last);
    }
    SortEvents();
}

// Mirrors in place like the other two, but locked notes stay where they are. In selection mode
// they also don't widen the span that the others turn within.
void PhraseNoteList::InvertHorizontally2(bool selectionOnly)
{
    if (selectionOnly)
    {
        int64_t first = INT64_MAX;
        int64_t last = INT64_MIN;
        for (const PhraseNoteEvent& note : events)
        {
            if (!IsEligible(note, true))
                continue;
            first = std::min<int64_t>(first, note.start);
            last = std::max<int64_t>(last, note.End());
        }
        if (first != INT64_MAX)
        {
            for (PhraseNoteEvent& note : events)
            {
                if (IsEligible(note, true))
                    MirrorInSpan(note, first, last);
            }
        }
    }
    else
    {
        for (PhraseNoteEvent& note : events)
        {
            if (!note.IsLocked())
                MirrorInSpan(note, 0, phraseLength);
        }
    }
    // Mirroring reverses the time order without moving list entries, so the list is sorted again.
    SortEvents();
}

// Shifts note starts and returns how far the owner's position has to move to make up for the
// renormalising below. Moving only the selection never renormalises: those starts may go negative
// and the result is 0.
int PhraseNoteList::OffsetPhraseNotes(int offset, bool onlySelected)
{
    // 256 is also what the code below would yield with no notes, as the smallest start would never
    // be lowered.
    if (events.IsEmpty())
        return onlySelected ? 0 : 256;
    if (onlySelected)
    {
        for (PhraseNoteEvent& note : events)
        {
            if (note.IsSelected())
                note.start = Clamp32(static_cast<int64_t>(note.start) + offset);
        }
        return 0;
    }
    int64_t smallest = INT64_MAX;
    for (PhraseNoteEvent& note : events)
    {
        note.start = Clamp32(static_cast<int64_t>(note.start) + offset);
        smallest = std::min<int64_t>(smallest, note.start);
    }
    // One beat at most: the owner adds the returned amount to its position,
    // so the notes sound where they did.
    int correction = 0;
    // With the earliest note at 50 and an offset of -100, the smallest start is -50. The
    // correction of -256 puts that note at 206, and 206 - 256 is -50 again once the owner has
    // moved.
    if (smallest < 0)
        correction = -256;
    else if (smallest >= 256)
        correction = 256;
    if (correction != 0)
    {
        for (PhraseNoteEvent& note : events)
            note.start = Clamp32(static_cast<int64_t>(note.start) - correction);
    }
    return correction;
}
