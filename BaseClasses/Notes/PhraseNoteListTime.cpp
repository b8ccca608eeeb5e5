// Where the notes of a phrase lie in time: look-ups by position, cutting at
// the phrase edges, inserting and removing time, splitting, joining and
// duplicating notes, locking, moving notes between lists and trimming the
// empty space around a phrase. The phrase editor, the phrase variations and
// the generators call these on a list they hold (in a song, under the song's
// lock).
#include "IntegerMath.h"
#include "PhraseNoteList.h"
#include "TList.h"
#include "TickSnapping.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace
{
// GetLength of a list whose notes are all unplayable.
constexpr int kNoPlayableNotes = -10000000;
// Joining with a previous note, and the join hint, look at most a quarter back.
constexpr int64_t kJoinReach = 256;
// Grid to which RemoveEmptySpaceFromBeginningAndEnd widens the phrase: the start goes down to it,
// the end up.
constexpr int kBeat = 256;

// The per-note index rule of EventAt: clamped into the list, which must not
// be empty.
int ClampIndex(int index, int count)
{
    // With a count of 0 the upper bound would be -1, below the lower one, which std::clamp does
    // not allow; callers return early on an empty list. With 4 notes, index -3 gives 0 and index 9
    // gives 3.
    return std::clamp(index, 0, count - 1);
}

// Earliest start and latest end over the notes that pass; first of equals.
template <class Take>
void LocateFirstAndLast(const TArray<PhraseNoteEvent>& events, int& first, int& last, Take take)
{
    // Both stay -1 when no note passes, so callers must test for that before using them as
    // indexes.
    first = -1;
    last = -1;
    int64_t earliest = 0;
    int64_t latest = 0;
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        if (!take(note))
            continue;
        // The two searches are independent: last is the note that ends latest, which need not be
        // the one that starts latest. Notes 0..400 and 100..200 give 0 for both first and last.
        if (first < 0 || note.start < earliest)
        {
            first = i;
            earliest = note.start;
        }
        if (last < 0 || note.End() > latest)
        {
            last = i;
            latest = note.End();
        }
    }
}

// Returns the note with its start moved by offset and its length unchanged. The sum is made in 64
// bits and clamped, so a large offset stops at the int range instead of wrapping.
PhraseNoteEvent MovedCopy(const PhraseNoteEvent& note, int offset)
{
    PhraseNoteEvent copy(note);
    copy.start = ClampToInt(static_cast<int64_t>(note.start) + offset);
    return copy;
}

} // namespace

// Look-ups

int PhraseNoteList::FindNoteIndexAt(int position) const
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        if (events.ItemAt(i).start == position)
            return i;
    }
    return -1;
}

// Takes the first match in list order, which is the earliest note only if the list is sorted by
// start. For starts 300, 100 and position 50 it returns index 0, where FindFirstNoteAfterTime
// returns 1.
int PhraseNoteList::FindNextNoteIndexFrom(int position) const
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        if (events.ItemAt(i).start >= position)
            return i;
    }
    return -1;
}

// The range is half open: a note at from counts, one at to does not, and an empty range finds
// nothing. It goes by NominalStart, as slicing does when it assigns notes, and not by start.
bool PhraseNoteList::HasEvent(int from, int to) const
{
    return std::any_of(events.begin(), events.end(),
                       [&](const PhraseNoteEvent& note)
                       { return from <= note.NominalStart() && note.NominalStart() < to; });
}

// Compares NominalStart, while FindNoteIndexAt compares start, so the two can disagree about a
// note for which these differ.
bool PhraseNoteList::HasEventBeginningAt(int position) const
{
    return std::any_of(events.begin(), events.end(),
                       [&](const PhraseNoteEvent& note)
                       { return note.NominalStart() == position; });
}

// The latest end among the playable notes, independent of phraseLength. Callers must expect two
// special results: 0 for an empty list and kNoPlayableNotes for a list with notes but none
// playable.
int PhraseNoteList::GetLength() const
{
    if (events.IsEmpty())
        return 0;
    bool any = false;
    int64_t latest = 0;
    for (const PhraseNoteEvent& note : events)
    {
        if (!note.HasValidRenderedNote())
            continue;
        // The first playable note is taken whatever its end, so a phrase lying wholly before 0
        // reports its negative end and not the initial 0.
        if (!any || note.End() > latest)
            latest = note.End();
        any = true;
    }
    return any ? ClampToInt(latest) : kNoPlayableNotes;
}

// Unlike GetLength this counts unplayable notes too. The result can be negative, and 0 means
// either an empty list or a first note at 0.
int PhraseNoteList::LocateFirstTime() const
{
    if (events.IsEmpty())
        return 0;
    int first = INT32_MAX;
    for (const PhraseNoteEvent& note : events)
        first = std::min(first, note.start);
    return first;
}

// Gives each pitch in use once, highest first: rendered notes 60, 64, 60, 67 come out as 67, 64,
// 60. Earlier contents of out are dropped.
void PhraseNoteList::GetIndividualRenderedNotes(TArray<int16_t>& out) const
{
    out.MakeEmpty();
    for (const PhraseNoteEvent& note : events)
    {
        if (note.renderedNote == kRenderedNoteNone)
            continue;
        if (std::find(out.begin(), out.end(), note.renderedNote) == out.end())
            out.AddItem(note.renderedNote);
    }
    std::sort(out.begin(), out.end(), [](int16_t a, int16_t b) { return a > b; });
}

void PhraseNoteList::LocateFirstAndLastNote(int& first, int& last) const
{
    LocateFirstAndLast(events, first, last, [](const PhraseNoteEvent&) { return true; });
}

void PhraseNoteList::LocateFirstAndLastSelectedNote(int& first, int& last) const
{
    LocateFirstAndLast(events, first, last,
                       [](const PhraseNoteEvent& note) { return note.IsSelected(); });
}

// Locked notes are passed over, so a selection made up of locked notes gives -1 for both, just
// like no selection.
void PhraseNoteList::LocateFirstAndLastSelectedUnlockedNote(int& first, int& last) const
{
    LocateFirstAndLast(events, first, last,
                       [](const PhraseNoteEvent& note)
                       { return note.IsSelected() && !note.IsLocked(); });
}

// Returns -1 both for no selected note and for more than one; the scan stops at the second.
int PhraseNoteList::FindTheOnlySelectedNote() const
{
    int found = -1;
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        if (!events.ItemAt(i).IsSelected())
            continue;
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

bool PhraseNoteList::HasSelectedNote() const
{
    return std::any_of(events.begin(), events.end(),
                       [](const PhraseNoteEvent& note) { return note.IsSelected(); });
}

// Removal and cutting

void PhraseNoteList::RemoveEventAt(int position)
{
    // The position is a time, not an index: each note starting exactly there goes, so a whole
    // chord can disappear in one call.
    RemoveWhere([&](const PhraseNoteEvent& note) { return note.start == position; });
}

// Notes starting exactly at position go as well. A note that starts earlier and sounds across it
// keeps its full length; TruncateNotes is the variant that shortens it.
void PhraseNoteList::RemoveNotesAfter(int position)
{
    RemoveWhere([&](const PhraseNoteEvent& note) { return note.start >= position; });
}

int PhraseNoteList::TruncateNotes(int position)
{
    // Notes are only marked here and removed after the loop, so the array does not change while it
    // is walked. With position 512, a note at 400 of length 200 is cut to 112, and one starting at
    // 512 is marked.
    for (PhraseNoteEvent& note : events)
    {
        if (note.start >= position)
            note.renderedNote = kRenderedNoteCut;
        else if (note.End() > position)
            note.length = ClampToInt(static_cast<int64_t>(position) - note.start);
    }
    return RemoveEventsWithInvalidRenderedNotes();
}

int PhraseNoteList::TruncateNotesAtBeginning()
{
    for (PhraseNoteEvent& note : events)
    {
        // The end is read before start is changed, because it depends on start. A note at -100 of
        // length 300 ends at 200 and becomes start 0, length 200; one ending at 0 or earlier has
        // nothing left and is marked.
        const int64_t end = note.End();
        if (end <= 0)
        {
            note.renderedNote = kRenderedNoteCut;
        }
        else if (note.start < 0)
        {
            note.start = 0;
            note.length = ClampToInt(end);
        }
    }
    return RemoveEventsWithInvalidRenderedNotes();
}

int PhraseNoteList::RemoveInvalidNotes()
{
    // A negative length is the removal mark that InsertTime and RemoveTime2 set. Notes of length 0
    // are kept.
    return RemoveWhere([](const PhraseNoteEvent& note) { return note.length < 0; });
}

void PhraseNoteList::RemoveNoteArticulations()
{
    for (PhraseNoteEvent& note : events)
    {
        note.articulation = -1;
        note.articulationId = 0;
        note.controllerSet = 0;
        note.articulationSet = 0;
    }
}

// Clears only the marker chosen by tablature and leaves the other as it was, but drops the group
// pointer in both cases. The group itself is not deleted here.
void PhraseNoteList::ResetOverlapping(bool tablature)
{
    for (PhraseNoteEvent& note : events)
    {
        if (tablature)
            note.tabOverlapMarker = 0;
        else
            note.overlapMarker = 0;
        note.noteGroup = nullptr;
    }
}

// Time ranges

int PhraseNoteList::InsertTime(int position, int amount, bool atPosition, bool moveOnly)
{
    for (PhraseNoteEvent& note : events)
    {
        // atPosition decides the edge case. Inserting 128 at 256 moves a note starting at 256 to
        // 384 when it is set; otherwise that note stays and, unless moveOnly is set, grows by 128.
        const bool moves = atPosition ? note.start >= position : note.start > position;
        if (moves)
        {
            note.start = ClampToInt(static_cast<int64_t>(note.start) + amount);
        }
        else if (!moveOnly)
        {
            // A note that stays but sounds across the insertion is stretched so that its end moves
            // with what follows. With atPosition a note ending exactly at position is stretched
            // too: 0..256 becomes 0..384 when 128 is inserted at 256.
            const bool reaches = atPosition ? note.End() >= position : note.End() > position;
            if (reaches)
                note.length = ClampToInt(static_cast<int64_t>(note.length) + amount);
        }
        // The phrase keeps its length: what was pushed past its end is cut.
        if (note.start >= phraseLength)
            note.length = -1;
        else if (note.End() >= phraseLength)
            note.length = ClampToInt(static_cast<int64_t>(phraseLength) - note.start);
    }
    return RemoveInvalidNotes();
}

// Cuts the range out and closes the gap by moving later notes left, whereas RemoveTime leaves them
// in place. phraseLength is not changed, so a caller wanting a shorter phrase must set it.
int PhraseNoteList::RemoveTime2(int position, int amount, bool first, bool second)
{
    const int64_t end = static_cast<int64_t>(position) + amount;
    // Matters only for notes that start inside the range and last beyond it. They are dropped when
    // first is false and second is true; the other three combinations keep their tail.
    const bool dropInside = !first && second;
    for (PhraseNoteEvent& note : events)
    {
        const int64_t noteEnd = note.End();
        // The cases, for removing 128 at 256, so end is 384: a note at 400 moves to 272; 200..500
        // shrinks from 300 to 172; 200..300 is cut to length 56.
        if (note.start >= end)
        {
            note.start = ClampToInt(static_cast<int64_t>(note.start) - amount);
        }
        else if (note.start < position)
        {
            if (noteEnd > end)
                note.length = ClampToInt(static_cast<int64_t>(note.length) - amount);
            else if (noteEnd > position)
                note.length = ClampToInt(static_cast<int64_t>(position) - note.start);
        }
        else if (!dropInside && noteEnd > end)
        {
            // The part beyond the range moves to where the range began: for the range 256..384, a
            // note 300..450 becomes start 256, length 66. noteEnd was saved earlier, so changing
            // start first does no harm.
            note.start = position;
            note.length = ClampToInt(noteEnd - end);
        }
        else
        {
            // Covers notes wholly inside the range, including one that ends exactly at its end,
            // and those excluded by dropInside.
            note.length = -1;
        }
    }
    return RemoveInvalidNotes();
}

// Clears a range without moving later notes. removeWhole takes precedence and drops each
// overlapping note; otherwise the part before the range survives, and keepTail also preserves the
// part after it.
void PhraseNoteList::RemoveTime(int position, int length, bool keepTail, bool removeWhole)
{
    // Not even the clean-up pass runs for an empty range.
    if (length == 0)
        return;
    const int64_t end = static_cast<int64_t>(position) + length;
    // Touching an edge is no overlap. A tail inserted by this loop starts exactly at end, so this
    // test skips it when the loop reaches it.
    auto overlaps = [&](const PhraseNoteEvent& note)
    { return note.start < end && note.End() > position; };
    // Indexed with a fresh count: keep tail inserts the tails of split notes.
    for (int i = 0; i < events.CountItems(); i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        if (!overlaps(note))
            continue;
        // Saved because shortening the note below changes End(), and the length of the tail is
        // worked out from the old end.
        const int64_t oldEnd = note.End();
        if (removeWhole)
        {
            note.renderedNote = kRenderedNoteCut;
        }
        else if (keepTail)
        {
            if (note.start < position)
            {
                note.length = ClampToInt(static_cast<int64_t>(position) - note.start);
                if (oldEnd > end)
                {
                    // Clearing 256..384 from a note 200..500 leaves 200..256 and a tail 384..500
                    // of length 116. The tail starts as a copy of the already shortened note, so
                    // both its start and length must be set again.
                    PhraseNoteEvent tail(note);
                    tail.start = ClampToInt(end);
                    tail.length = ClampToInt(oldEnd - end);
                    // Inserting may move the array's storage, so the reference note must not be
                    // used after this call.
                    InsertEvent(&tail, false);
                }
            }
            else if (oldEnd > end)
            {
                note.start = ClampToInt(end);
                note.length = ClampToInt(oldEnd - end);
            }
            else
            {
                note.renderedNote = kRenderedNoteCut;
            }
        }
        else if (note.start < position)
        {
            // Without keepTail anything after position is lost, even the part that lasted beyond
            // the range: 200..500 with a range from 256 ends up as 200..256.
            note.length = ClampToInt(static_cast<int64_t>(position) - note.start);
        }
        else
        {
            note.renderedNote = kRenderedNoteCut;
        }
    }
    // Marked notes are removed only now, so indexes in the loop are not shifted by removals.
    RemoveEventsWithInvalidRenderedNotes();
}

// Splitting and joining

void PhraseNoteList::SplitNote(int index, int position, bool deselectFirstHalf)
{
    const int count = events.CountItems();
    if (count == 0)
        return;
    index = ClampIndex(index, count);
    PhraseNoteEvent& note = events.ItemAt(index);
    const int64_t end = note.End();
    // The position must lie strictly inside the note, so neither half is empty; a split at the
    // start or the end does nothing.
    if (!(note.start < position && position < end))
        return;
    // Copied before the first half is shortened or deselected, so the second half keeps the
    // original selection state.
    PhraseNoteEvent second(note);
    second.start = position;
    second.length = ClampToInt(end - position);
    // The note itself stays as the first half, so its velocity curve (which
    // copies never carry) is not lost.
    note.length = ClampToInt(static_cast<int64_t>(position) - note.start);
    if (deselectFirstHalf)
        note.flags &= ~kNoteSelected;
    // This comes last because adding to the array may move it and leave note dangling. The second
    // half goes directly after the first, even if other notes start in between, so sorted order
    // may need restoring, as SplitNotes does at its end.
    events.AddItem(std::move(second), index + 1);
}

void PhraseNoteList::SplitNotes(const TArray<int>& positions, bool onlySelected)
{
    if (!positions.IsEmpty() && !events.IsEmpty())
    {
        for (const int position : positions)
        {
            for (int i = 0; i < events.CountItems(); i++)
            {
                const PhraseNoteEvent& note = events.ItemAt(i);
                if (onlySelected && !note.IsSelected())
                    continue;
                // This early exit needs the notes in start order. With positions given in
                // ascending order, halves made earlier start at or before the current position and
                // do not trigger it.
                if (note.start > position)
                    break;
                if (note.start < position && position < note.End())
                {
                    SplitNote(i, position, false);
                    i++; // the second half starts at the position
                }
            }
        }
    }
    // Runs even when there was nothing to split, so the list is sorted after any call and indexes
    // held by the caller may no longer match.
    SortEvents();
}

// Tells whether a note of the same rendered pitch lies within kJoinReach on the given side.
// JoinNotes has no such limit going forward, so it can still join a next note 300 ticks away for
// which this returns false.
bool PhraseNoteList::HasPreviousOrNextNoteForJoining(int index, bool previous) const
{
    const int count = events.CountItems();
    if (count == 0)
        return false;
    if (previous && index <= 0)
        return false;
    index = ClampIndex(index, count);
    const PhraseNoteEvent& note = events.ItemAt(index);
    if (!previous)
    {
        const int64_t end = note.End();
        for (int i = index + 1; i < count; i++)
        {
            const PhraseNoteEvent& other = events.ItemAt(i);
            // A note overlapping this one does not count; one starting exactly at its end does, as
            // does one exactly 256 later.
            if (other.renderedNote == note.renderedNote && other.start >= end &&
                other.start <= end + kJoinReach)
                return true;
        }
        return false;
    }
    for (int i = 0; i < index; i++)
    {
        const PhraseNoteEvent& other = events.ItemAt(i);
        if (other.renderedNote == note.renderedNote && other.End() <= note.start &&
            other.End() >= note.start - kJoinReach)
            return true;
    }
    return false;
}

void PhraseNoteList::JoinNotes(int index, bool previous)
{
    const int count = events.CountItems();
    if (count == 0)
        return;
    if (previous && index <= 0)
        return;
    index = ClampIndex(index, count);
    if (!previous)
    {
        if (index + 1 >= count)
            return;
        PhraseNoteEvent& note = events.ItemAt(index);
        const int64_t end = note.End();
        int partner = -1;
        int64_t bestGap = 0;
        for (int i = index + 1; i < count; i++)
        {
            const PhraseNoteEvent& other = events.ItemAt(i);
            const int64_t gap = other.start - end;
            if (other.renderedNote != note.renderedNote || gap < 0)
                continue;
            // The strict comparison keeps the earlier list entry when two candidates are equally
            // near.
            if (partner < 0 || gap < bestGap)
            {
                partner = i;
                bestGap = gap;
            }
        }
        if (partner < 0)
            return;
        // The gap is filled as well: 0..100 joined with 164..264 gives one note of length 264. The
        // partner has the higher index, so removing it leaves this note's index valid.
        note.length = ClampToInt(events.ItemAt(partner).End() - note.start);
        events.RemoveItem(partner);
        return;
    }
    const PhraseNoteEvent& note = events.ItemAt(index);
    int partner = -1;
    int64_t bestGap = 0;
    for (int i = 0; i < index; i++)
    {
        const PhraseNoteEvent& other = events.ItemAt(i);
        const int64_t gap = note.start - other.End();
        // Unlike the forward search, a partner ending more than kJoinReach before the note is
        // refused, as is one that overlaps it.
        if (other.renderedNote != note.renderedNote || gap < 0 || gap > kJoinReach)
            continue;
        if (partner < 0 || gap < bestGap)
        {
            partner = i;
            bestGap = gap;
        }
    }
    if (partner < 0)
        return;
    // The note grows in its own slot; it may now start before notes that lie
    // between it and the partner, which the caller's SortEvents puts right.
    PhraseNoteEvent& joined = events.ItemAt(index);
    const int partnerStart = events.ItemAt(partner).start;
    // The length must be set before start, since End() depends on start. For a note 300..400 and a
    // partner 100..250 this gives length 300, then start 100.
    joined.length = ClampToInt(joined.End() - partnerStart);
    joined.start = partnerStart;
    // The partner stands before the joined note, which therefore moves down to index - 1; a caller
    // holding the old index must adjust it.
    events.RemoveItem(partner);
}

void PhraseNoteList::DuplicateSelectedEvents()
{
    // The copy goes before the note and stays behind unselected, so the
    // selected note that a following move takes is the original with its
    // velocity curve. Both are identical otherwise. One pass into fresh
    // storage moves every note once; inserting copy by copy would shift the
    // rest of the list for each.
    const int count = events.CountItems();
    const int selected = CountSelectedNotes();
    if (selected == 0)
        return;
    TArray<PhraseNoteEvent> doubled;
    doubled.resize(count + selected, false);
    // Checked before the first move, because the loop below empties the notes of this list and
    // could not be undone halfway.
    if (doubled.Capacity() < count + selected)
        return; // no room: the list stays as it is
    for (PhraseNoteEvent& note : events)
    {
        if (note.IsSelected())
        {
            // The copy has to be taken before the original is moved out below. For A, B, C with B
            // selected the result is A, unselected copy of B, selected B, C.
            PhraseNoteEvent copy(note);
            copy.flags &= ~kNoteSelected;
            doubled.AddItem(std::move(copy));
        }
        doubled.AddItem(std::move(note));
    }
    events = std::move(doubled);
}

// Selection, locking and bookkeeping

void PhraseNoteList::SelectAllEvents()
{
    for (PhraseNoteEvent& note : events)
        note.flags |= kNoteSelected;
}

void PhraseNoteList::SelectEvent(int index)
{
    // An index out of range is ignored here, not clamped as in SplitNote and JoinNotes, so a wrong
    // index does not select an end note.
    if (index >= 0 && index < events.CountItems())
        events.ItemAt(index).flags |= kNoteSelected;
}

int PhraseNoteList::CountSelectedNotes() const
{
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [](const PhraseNoteEvent& n) { return n.IsSelected(); }));
}

void PhraseNoteList::RemoveGeneratedFromAllEvents()
{
    for (PhraseNoteEvent& note : events)
        note.flags &= ~kNoteGenerated;
}

void PhraseNoteList::LockNotes(bool onlySelected)
{
    for (PhraseNoteEvent& note : events)
    {
        if (!onlySelected || note.IsSelected())
            note.flags |= kNoteLocked;
    }
}

void PhraseNoteList::UnlockNotes(bool onlySelected)
{
    for (PhraseNoteEvent& note : events)
    {
        if (!onlySelected || note.IsSelected())
            note.flags &= ~kNoteLocked;
    }
}

void PhraseNoteList::LockUnselectedNotes()
{
    // Selected notes keep the lock state they had; this does not unlock them.
    for (PhraseNoteEvent& note : events)
    {
        if (!note.IsSelected())
            note.flags |= kNoteLocked;
    }
}

void PhraseNoteList::UnlockUnselectedNotes()
{
    for (PhraseNoteEvent& note : events)
    {
        if (!note.IsSelected())
            note.flags &= ~kNoteLocked;
    }
}

void PhraseNoteList::SetAllPhraseInstancePointersToPhraseNoteEventPtr()
{
    // The pointer is the note's current address in the array. Adding, removing or sorting can move
    // notes and leave it pointing at the wrong place, so this has to be run again after such
    // changes.
    for (PhraseNoteEvent& note : events)
        note.owner = &note;
}

void PhraseNoteList::SetAllNoteClassDegreeToPhraseNoteEventIndex()
{
    const int count = events.CountItems();
    // Only the low 8 bits of the index fit, and they are stored signed: index 200 reads back as
    // -56, and index 256 gives 0 again. Values are distinct only for lists of up to 256 notes.
    for (int i = 0; i < count; i++)
        events.ItemAt(i).noteClassDegree = static_cast<signed char>(i & 0xFF);
}

void PhraseNoteList::SetNoteClassIndexTo(signed char value)
{
    for (PhraseNoteEvent& note : events)
        note.noteClassIndex = value;
}

// Moving notes between lists

void PhraseNoteList::MoveUnselectedNotesToList(TList<PhraseNoteEvent*>* list)
{
    if (list == nullptr)
        return;
    const int count = events.CountItems();
    // Write position for closing the gaps: notes that stay slide down to it in their old order, so
    // one pass suffices and nothing is erased in the middle.
    int kept = 0;
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        if (!note.IsSelected())
        {
            // Moved rather than copied: the note leaves this list, so it keeps
            // its velocity curve too.
            PhraseNoteEvent* moved = new (std::nothrow) PhraseNoteEvent(std::move(note));
            // When the allocation fails no constructor runs, so note has not been emptied and
            // simply stays in this list.
            if (moved != nullptr)
            {
                // The count before and after shows whether the list took the pointer. Once it has,
                // the heap record belongs to the list's user, for instance to be handed back
                // through AddNotesFromListAndDelete.
                const int before = list->CountItems();
                list->AddItem(moved);
                if (list->CountItems() > before)
                    continue;
                // No room in the list: the note stays here rather than be lost.
                note = std::move(*moved);
                delete moved;
            }
        }
        // Skipped while nothing has left yet, since that would move a note onto itself.
        if (kept != i)
            events.ItemAt(kept) = std::move(note);
        kept++;
    }
    // The slots past kept hold only notes that were moved out, so they are dropped from the end.
    while (events.CountItems() > kept)
        events.RemoveLast();
}

void PhraseNoteList::AddNotesFromListAndDelete(TList<PhraseNoteEvent*>* list)
{
    if (list == nullptr)
        return;
    const int count = list->CountItems();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent* note = list->ItemAt(i);
        if (note == nullptr)
            continue;
        InsertEvent(note, false);
        // The list must hold notes created with new and not owned elsewhere, because each is
        // destroyed once inserted. Emptying the list afterwards removes the dangling pointers.
        delete note;
    }
    list->MakeEmpty();
}

// The notes still belong to the caller, but the list is emptied all the same, so the caller needs
// other pointers to them if they are to be freed later.
void PhraseNoteList::AddNotesFromListDontDelete(TList<PhraseNoteEvent*>* list)
{
    if (list == nullptr)
        return;
    const int count = list->CountItems();
    for (int i = 0; i < count; i++)
    {
        if (list->ItemAt(i) != nullptr)
            InsertEvent(list->ItemAt(i), false);
    }
    list->MakeEmpty();
}

void PhraseNoteList::AddNotesFromList(TArray<int>& indexes, const PhraseNoteList* source,
                                      int offset)
{
    if (source != nullptr && !source->IsEmpty())
    {
        // Inserting into the source itself shifts its indexes: read a snapshot.
        const PhraseNoteList snapshot = source == this ? *this : PhraseNoteList();
        const PhraseNoteList& from = source == this ? snapshot : *source;
        for (const int index : indexes)
        {
            // EventAt clamps the index, so one beyond the end adds the last note again instead of
            // being skipped.
            PhraseNoteEvent moved = MovedCopy(from.EventAt(index), offset);
            InsertEvent(&moved, false);
        }
    }
    // The index list is used up by the call, even when source is null or empty and nothing was
    // added.
    indexes.MakeEmpty();
}

void PhraseNoteList::AddNotesFromArray(TArray<int>& indexes, const PhraseNoteList* source,
                                       int offset)
{
    AddNotesFromList(indexes, source, offset);
}

void PhraseNoteList::AddNotesFromList(const PhraseNoteList* source, int offset)
{
    if (source == nullptr)
        return;
    // A list added to itself walks a snapshot, so it ends.
    const PhraseNoteList snapshot = source == this ? *this : PhraseNoteList();
    const PhraseNoteList& from = source == this ? snapshot : *source;
    for (const PhraseNoteEvent& note : from.events)
    {
        PhraseNoteEvent moved = MovedCopy(note, offset);
        InsertEvent(&moved, false);
    }
}

void PhraseNoteList::AddNotesFromArrayNoSort(TArray<int>& indexes, const PhraseNoteList* source,
                                             int offset, int16_t pitch)
{
    if (source != nullptr && !source->IsEmpty())
    {
        const PhraseNoteList snapshot = source == this ? *this : PhraseNoteList();
        const PhraseNoteList& from = source == this ? snapshot : *source;
        for (const int index : indexes)
        {
            PhraseNoteEvent moved = MovedCopy(from.EventAt(index), offset);
            // noteValue keeps only the low 8 bits of pitch, while renderedNote takes it whole.
            // Each added note gets this same pitch, whatever the source note had.
            moved.noteValue = static_cast<signed char>(pitch & 0xFF);
            moved.renderedNote = pitch;
            // Notes are appended in the order of indexes, so a caller that needs the list in time
            // order must sort it afterwards.
            AddEvent(&moved);
        }
    }
    indexes.MakeEmpty();
}

void PhraseNoteList::AddNotesFromArrayNoSort(const TArray<PhraseNoteEvent>& notes, int offset)
{
    // Copies first: the notes may be this list's own, which appending moves.
    const TArray<PhraseNoteEvent> from(notes);
    for (const PhraseNoteEvent& note : from)
    {
        PhraseNoteEvent moved = MovedCopy(note, offset);
        AddEvent(&moved);
    }
}

void PhraseNoteList::AddNotesFromArray(const TArray<PhraseNoteEvent>& notes, int offset, int limit)
{
    const TArray<PhraseNoteEvent> from(notes);
    for (const PhraseNoteEvent& note : from)
    {
        // A negative limit means none. The loop stops at the first note whose shifted start
        // reaches the limit, so notes must be in start order for later ones not to be missed. With
        // offset 512 and limit 1024, a note at 512 ends the loop. Notes starting before the limit
        // may still sound past it.
        if (limit >= 0 && static_cast<int64_t>(note.start) + offset >= limit)
            break;
        PhraseNoteEvent moved = MovedCopy(note, offset);
        InsertEvent(&moved, false);
    }
}

// Empty space

namespace
{
// Shifts the notes so that the phrase runs from first to last.
int ShiftToRange(PhraseNoteList& list, int64_t first, int64_t last)
{
    // Notes keep their lengths and their distances to each other. The returned first is where the
    // phrase began before the shift, so a caller can place it there again.
    list.phraseLength = ClampToInt(last - first);
    for (PhraseNoteEvent& note : list.events)
        note.start = ClampToInt(note.start - first);
    return ClampToInt(first);
}

int64_t LatestEnd(const TArray<PhraseNoteEvent>& events)
{
    // Starts from a real note and not from 0, so that a phrase ending before 0 gives its true end.
    // The list must not be empty.
    int64_t latest = events.ItemAt(0).End();
    for (const PhraseNoteEvent& note : events)
        latest = std::max(latest, note.End());
    return latest;
}
} // namespace

int PhraseNoteList::RemoveEmptySpaceFromBeginningAndEnd()
{
    if (events.IsEmpty())
        return 0;
    // The beat grid truncates toward 0, so a first note before 0 gives 0 and
    // the notes before 0 stay where they are, as callers placing the phrase
    // at the result expect.
    const int64_t first = SnapFloor(events.ItemAt(0).start, kBeat);
    const int64_t last = SnapCeil(ClampToInt(LatestEnd(events)), kBeat);
    return ShiftToRange(*this, first, last);
}

int PhraseNoteList::RemoveEmptySpaceFromBeginningAndEndNoSnap()
{
    if (events.IsEmpty())
        return 0;
    // Without the grid a single note 300..700 gives a phrase of length 400 with the note at 0, and
    // returns 300. This too takes the first entry as the earliest.
    return ShiftToRange(*this, events.ItemAt(0).start, LatestEnd(events));
}
