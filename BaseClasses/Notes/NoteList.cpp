/*
 * Edits, queries, groups and stores a list of timed notes held as a flat array next to a total
 * length. Time edits change notes in place, mark unwanted ones with a negative length and mostly
 * finish with a pass that compacts the array. Queries about the nth run of notes sharing a start
 * need ascending positions, so they sort the stored list first, and asking can therefore reorder
 * it. The pointers and indexes they hand out refer to that array and go stale once notes are
 * added, removed or sorted. The last part writes and reads the binary record and converts to and
 * from phrase note lists.
 */
#include "NoteList.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "IntegerMath.h"
#include "PBuffer.h"
#include "PString.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "TickSnapping.h"
#include "rnd_context.h"

namespace
{

// The sum is formed in 64 bits, so it cannot overflow before ClampToInt brings it back to int. The
// positions, lengths and pitches shifted below rely on this at the ends of the int range.
int Add(int a, int64_t b)
{
    return ClampToInt(static_cast<int64_t>(a) + b);
}

// Edits mark a note with a negative length; the removal pass drops it.
void Mark(BasicNote& note)
{
    note.length = -1;
}

// Sets the length so that the note ends at time, whether that shortens or lengthens it; ApplyHold
// uses it to stretch notes. A time before the note's position gives a negative length, which marks
// the note for removal.
void CutToEndAt(BasicNote& note, int time)
{
    note.length = ClampToInt(int64_t{time} - note.position);
}

// The -= operator of PBuffer reads into its right operand, the counterpart of the += used by
// Flatten.
int32_t ReadInt32(PBuffer& buffer)
{
    int32_t value = 0;
    buffer -= value;
    return value;
}

float ReadFloat(PBuffer& buffer)
{
    float value = 0.0f;
    buffer -= value;
    return value;
}

} // namespace

// The end is exclusive: a note at 256 with length 256 ends at 512, where the next may begin.
int32_t BasicNote::End() const
{
    return Add(position, length);
}

// ---- Removal, ordering and comparison ----

int NoteList::RemoveInvalidNotes()
{
    // Compacts in place: kept never passes i, so each surviving note moves down or stays and the
    // order is preserved. Lengths 64, -1, 32 become 64, 32 and the result is 2. Indexes taken
    // earlier no longer match if anything was dropped.
    const int count = notes.CountItems();
    BasicNote* items = notes.Items();
    int kept = 0;
    for (int i = 0; i < count; i++)
    {
        if (!items[i].IsMarked())
            items[kept++] = items[i];
    }
    notes.SetSize(kept);
    return kept;
}

// Removes by mask rather than by negative length, so notes that were already marked stay in the
// list. The mask needs one entry per note, in the current order; a nonzero entry drops its note.
void NoteList::RemoveFlagged(const TArray<uint8_t>& drop)
{
    const int count = notes.CountItems();
    BasicNote* items = notes.Items();
    int kept = 0;
    for (int i = 0; i < count; i++)
    {
        if (drop.ItemAt(i) == 0)
            items[kept++] = items[i];
    }
    notes.SetSize(kept);
}

// Moves notes within the array, so an index or pointer obtained beforehand may afterwards denote a
// different note.
void NoteList::Sort()
{
    // Equal positions may come out in any order; a stable sort is one of
    // them and keeps results repeatable. A list in order stays as it is, so
    // the queries that sort first cost no sort when asked one after another.
    const auto byPosition = [](const BasicNote& a, const BasicNote& b)
    { return a.position < b.position; };
    if (!std::is_sorted(notes.begin(), notes.end(), byPosition))
        std::stable_sort(notes.begin(), notes.end(), byPosition);
}

// Both lists end up sorted, which is why neither is const. Ids and flags are not compared. Notes
// sharing a position are compared in stored order, so the same chord entered in another order
// counts as different.
bool NoteList::operator==(NoteList& other)
{
    if (length != other.length || notes.CountItems() != other.notes.CountItems())
        return false;
    Sort();
    if (&other != this)
        other.Sort();
    for (int i = 0; i < notes.CountItems(); i++)
    {
        const BasicNote& a = notes.Items()[i];
        const BasicNote& b = other.notes.Items()[i];
        if (a.position != b.position || a.length != b.length || a.note != b.note ||
            a.semitone != b.semitone || a.octave != b.octave || a.velocity != b.velocity)
            return false;
    }
    return true;
}

// Works like operator== but looks only at starts and lengths, so a melody and its transposition
// have the same rhythm.
bool NoteList::SameRhythmAs(NoteList& other)
{
    if (length != other.length || notes.CountItems() != other.notes.CountItems())
        return false;
    Sort();
    if (&other != this)
        other.Sort();
    for (int i = 0; i < notes.CountItems(); i++)
    {
        const BasicNote& a = notes.Items()[i];
        const BasicNote& b = other.notes.Items()[i];
        if (a.position != b.position || a.length != b.length)
            return false;
    }
    return true;
}

// The ids match the indexes only until the next call that sorts, inserts or removes notes.
void NoteList::SetupIDsAsIndexes()
{
    for (int i = 0; i < notes.CountItems(); i++)
        notes.Items()[i].id = i;
}

// Returns -1 for an empty list, which callers have to tell apart from a pitch.
int NoteList::HighestNote() const
{
    if (notes.IsEmpty())
        return -1;
    int highest = INT_MIN;
    for (const BasicNote& note : notes)
        highest = std::max(highest, static_cast<int>(note.note));
    return highest;
}

int NoteList::LowestNote() const
{
    if (notes.IsEmpty())
        return -1;
    int lowest = INT_MAX;
    for (const BasicNote& note : notes)
        lowest = std::min(lowest, static_cast<int>(note.note));
    return lowest;
}

// Scans every note instead of reading the first item, so the list need not be sorted and is not
// changed. An empty list gives 0, the same as a note at position 0.
int NoteList::FirstNote() const
{
    if (notes.IsEmpty())
        return 0;
    int first = INT_MAX;
    for (const BasicNote& note : notes)
        first = std::min(first, static_cast<int>(note.position));
    return first;
}

int NoteList::LastNote() const
{
    if (notes.IsEmpty())
        return 0;
    int last = INT_MIN;
    for (const BasicNote& note : notes)
        last = std::max(last, static_cast<int>(note.position));
    return last;
}

int NoteList::LastNoteEnd() const
{
    if (notes.IsEmpty())
        return 0;
    const BasicNote* latest = notes.Items();
    for (const BasicNote& note : notes)
    {
        if (note.position > latest->position)
            latest = &note;
    }
    return latest->End();
}

TArray<int> NoteList::FindNotesBeginningAt(int position) const
{
    TArray<int> out;
    FindNotesBeginningAt(position, out);
    return out;
}

// Appends to out without emptying it, so results of several calls can be gathered in one array.
void NoteList::FindNotesBeginningAt(int position, TArray<int>& out) const
{
    for (int i = 0; i < notes.CountItems(); i++)
    {
        if (notes.Items()[i].position == position)
            out.AddItem(i);
    }
}

// The pointers lead into this list's own storage, so use them before adding, removing or sorting
// notes.
TArray<BasicNote*> NoteList::FindNotesEndingAt(int position)
{
    TArray<BasicNote*> out;
    for (BasicNote& note : notes)
    {
        if (note.End() == position)
            out.AddItem(&note);
    }
    return out;
}

TArray<int> NoteList::FindNoteValuesEndingAt(int position) const
{
    TArray<int> out;
    for (const BasicNote& note : notes)
    {
        if (note.End() == position)
            out.AddItem(note.note);
    }
    return out;
}

// The bracketed figures are ticks divided by 256: a position of 0x180, which is 384 ticks, prints
// as 1.500.
PString NoteList::Dump() const
{
    PString text = PStringF("NoteList(%p):  length=0x%X (%.3f)  notecount=%d\n",
                            static_cast<const void*>(this), static_cast<unsigned>(length),
                            static_cast<double>(length) / 256.0, notes.CountItems());
    for (const BasicNote& note : notes)
    {
        text += PStringF(
            "  pos=0x%X (%.3f)  len=0x%X (%.3f)  note=%d  velo=%.3f  octave=%d  "
            "semi=%d  id=%d  flags=%d\n",
            static_cast<unsigned>(note.position), static_cast<double>(note.position) / 256.0,
            static_cast<unsigned>(note.length), static_cast<double>(note.length) / 256.0, note.note,
            static_cast<double>(note.velocity), note.octave, note.semitone, note.id, note.flags);
    }
    return text;
}

// ---- Pitch ----

void NoteList::OffsetNote(int offset, int, int)
{
    for (BasicNote& note : notes)
        note.note = Add(note.note, offset);
}

// Mirrors pitches around the middle of a and b: with 60 and 72, note 64 becomes 68, and 60 and 72
// change places. The semitone and octave offsets only change sign. The 64-bit arithmetic keeps a +
// b from overflowing.
void NoteList::InvertVertically(int a, int b)
{
    for (BasicNote& note : notes)
    {
        note.note = ClampToInt(int64_t{a} + b - note.note);
        note.semitone = ClampToInt(-int64_t{note.semitone});
        note.octave = ClampToInt(-int64_t{note.octave});
    }
}

// Mirrors within the list's own range, so the lowest and highest pitch swap and the range stays as
// it was. Either pointer may be null; for an empty list both receive -1 and nothing is mirrored.
void NoteList::InvertVertically(int* lowest, int* highest)
{
    const int low = LowestNote();
    const int high = HighestNote();
    if (lowest != nullptr)
        *lowest = low;
    if (highest != nullptr)
        *highest = high;
    if (!notes.IsEmpty())
        InvertVertically(low, high);
}

void NoteList::ApplyContour(float factor, int centre)
{
    if (notes.IsEmpty())
        return;
    // The kRemovedNote value stands for "no centre given"; the first stored note then becomes the
    // fixed point, so the result depends on the current order.
    if (centre == BasicNote::kRemovedNote)
        centre = notes.Items()[0].note;
    for (BasicNote& note : notes)
    {
        // Adding 0.5 and taking the floor rounds halves upwards on both sides of the centre. With
        // centre 60 and factor 0.5, note 67 gives 3.5 + 0.5 = 4 and becomes 64, while note 53
        // gives -3.5 + 0.5 = -3 and becomes 57.
        const float scaled = static_cast<float>(int64_t{note.note} - centre) * factor + 0.5f;
        note.note = Add(TruncToInt(std::floor(scaled)), centre);
    }
}

// ---- Time ----

void NoteList::OffsetPosition(int delta)
{
    // No removal pass follows here: notes pushed out of the list are only marked, and the caller
    // has to run RemoveInvalidNotes to drop them.
    for (BasicNote& note : notes)
    {
        const int64_t start = int64_t{note.position} + delta;
        const int64_t end = start + note.length;
        if (start < 0)
        {
            // The part after time 0 survives: a note at 100 with length 200, moved by -150, would
            // span -50..150 and becomes 0..150. One that ends at or before 0 is marked instead.
            if (end > 0)
            {
                note.position = 0;
                note.length = ClampToInt(end);
            }
            else
            {
                note.position = ClampToInt(start);
                Mark(note);
            }
        }
        else
        {
            note.position = ClampToInt(start);
            // A note landing exactly on the list length is kept; only one beyond it is marked.
            if (start > length)
                Mark(note);
        }
    }
}

// Each note's old end becomes its new start, counted back from the list length: in a list of 1024,
// a note at 0 with length 256 moves to 768. This reverses the order in time, hence the sort.
void NoteList::InvertHorizontally()
{
    for (BasicNote& note : notes)
        note.position = ClampToInt(int64_t{length} - (int64_t{note.position} + note.length));
    Sort();
}

// Silences from..to. A note sounding at from is cut there, and any part of it beyond to is lost. A
// note starting inside is dropped, unless delay is set and it reaches past to: with a rest of
// 256..512, a note at 300 with length 300 then becomes 512..812.
void NoteList::ApplyRest(int from, int to, bool delay)
{
    for (BasicNote& note : notes)
    {
        const int end = note.End();
        if (note.position < from)
        {
            if (end > from)
                CutToEndAt(note, from);
        }
        else if (note.position < to)
        {
            if (!delay || end <= to)
                Mark(note);
            else
                note.position = to; // the length stays: the end moves later too
        }
    }
    RemoveInvalidNotes();
}

// Notes that started earlier and reach from, even by just ending there, are made to end at to, so
// one that lasted longer is shortened. Notes starting inside from..to are dropped, which leaves
// the held ones sounding alone.
void NoteList::ApplyHold(int from, int to)
{
    for (BasicNote& note : notes)
    {
        if (note.position < from)
        {
            if (note.End() >= from)
                CutToEndAt(note, to);
        }
        else if (note.position < to)
        {
            Mark(note);
        }
    }
    RemoveInvalidNotes();
}

void NoteList::RepeatBeginningUntilNoteCount(int count, int period)
{
    const int n = notes.CountItems();
    if (n == 0)
        return; // nothing to repeat: the loop below would never fill up
    // Without a usable period, one is taken from the end of the last stored note through SnapCeil
    // with 256. For an unsorted list that is not necessarily the note that starts last.
    if (period <= 0)
        period = SnapCeil(notes.Items()[n - 1].End(), 256);
    int k = 0;
    int64_t cycle = 1;
    while (notes.CountItems() < count)
    {
        // Copied by value because AddItem may move the storage. k stays below the original count
        // n, so copies are made only from original notes: with three notes and a count of 5, notes
        // 0 and 1 are repeated one period later.
        BasicNote copy = notes.Items()[k];
        copy.position = Add(copy.position, cycle * period);
        const int before = notes.CountItems();
        notes.AddItem(copy);
        if (notes.CountItems() == before)
            return; // no memory: stop rather than spin
        if (++k == n)
        {
            k = 0;
            cycle++;
        }
    }
}

// Later notes move by amount, and a note sounding across position grows unless moveOnly is set.
// atPosition decides the boundary. With position 256, amount 128 and both flags off, a note
// 256..512 is stretched to 256..640; with atPosition on it moves to 384..640.
void NoteList::InsertTime(int position, int amount, bool atPosition, bool moveOnly)
{
    for (BasicNote& note : notes)
    {
        const bool moves = note.position > position || (atPosition && note.position == position);
        if (moves)
        {
            note.position = Add(note.position, amount);
        }
        else if (!moveOnly)
        {
            const int end = note.End();
            if (end > position || (atPosition && end == position))
                note.length = Add(note.length, amount);
        }
        // The list length itself does not change, so whatever was pushed to or past it is dropped
        // or cut here.
        if (note.position >= length)
            Mark(note);
        else if (note.End() >= length)
            CutToEndAt(note, length);
    }
    RemoveInvalidNotes();
}

// Cuts out position..end and closes the gap; the list length stays as it is. Removing 256 ticks at
// 256 turns a note 0..1024 into 0..768. A note that starts inside is dropped, or with keepTails
// keeps its part after the gap: 300..600 becomes 256..344.
void NoteList::RemoveTime(int position, int amount, bool keepTails)
{
    const int64_t end = int64_t{position} + amount;
    for (BasicNote& note : notes)
    {
        const int64_t noteEnd = int64_t{note.position} + note.length;
        if (note.position >= end)
        {
            note.position = Add(note.position, -int64_t{amount});
        }
        else if (note.position < position)
        {
            if (noteEnd > end)
                note.length = Add(note.length, -int64_t{amount});
            else if (noteEnd > position)
                CutToEndAt(note, position);
        }
        else if (keepTails && noteEnd > end)
        {
            note.position = position;
            note.length = ClampToInt(noteEnd - end);
        }
        else
        {
            Mark(note);
        }
    }
    RemoveInvalidNotes();
}

// Empties the range but leaves later notes where they are, unlike RemoveTime. With keepParts a
// note spanning the range becomes two: clearing 256 ticks at 256 splits 0..1024 into 0..256 and
// 512..1024. Without it the part after the range is lost.
void NoteList::ClearTime(int position, int amount, bool keepParts)
{
    // With an empty range the code below would still cut or split notes sounding across position.
    if (amount == 0)
        return;
    const int64_t end = int64_t{position} + amount;
    // New pieces wait here because adding to notes during the range loop could move the storage
    // under it. They are appended unsorted and keep the id and flags of their note.
    TArray<BasicNote> tails;
    for (BasicNote& note : notes)
    {
        if (note.position >= end)
            continue;
        const int64_t noteEnd = int64_t{note.position} + note.length;
        if (note.position < position)
        {
            if (keepParts && noteEnd > end)
            {
                BasicNote tail = note;
                tail.position = ClampToInt(end);
                tail.length = ClampToInt(noteEnd - end);
                tails.AddItem(tail);
                CutToEndAt(note, position);
            }
            else if (noteEnd > position)
            {
                CutToEndAt(note, position);
            }
        }
        else if (keepParts && noteEnd > end)
        {
            note.position = ClampToInt(end);
            note.length = ClampToInt(noteEnd - end);
        }
        else
        {
            Mark(note);
        }
    }
    for (const BasicNote& tail : tails)
        notes.AddItem(tail);
    RemoveInvalidNotes();
}

// Moves the boundary between two events: notes starting there keep their end, and notes ending
// there follow. For position 512 and amount 64, 512..768 becomes 576..768 and 256..512 becomes
// 256..576. A move past a note's other end makes its length negative, so the last pass removes it.
void NoteList::MoveEventPosition(int position, int amount)
{
    for (BasicNote& note : notes)
    {
        if (note.position == position)
        {
            note.position = Add(note.position, amount);
            note.length = Add(note.length, -int64_t{amount});
        }
        else if (note.End() == position)
        {
            note.length = Add(note.length, amount);
        }
    }
    RemoveInvalidNotes();
}

// A tolerant MoveEventPosition: starts count within 32 ticks either side, ends only from 64 ticks
// before up to position. Each note shifts by amount instead of snapping to a common time, so small
// timing differences survive. The start test comes first, so a short note that fits both is
// treated as starting there.
void NoteList::MoveEventPosition2(int position, int amount)
{
    const int64_t p = position;
    for (BasicNote& note : notes)
    {
        const int64_t end = int64_t{note.position} + note.length;
        if (note.position >= p - 32 && note.position <= p + 32)
        {
            note.position = Add(note.position, amount);
            note.length = Add(note.length, -int64_t{amount});
        }
        else if (end >= p - 64 && end <= p)
        {
            note.length = Add(note.length, amount);
        }
    }
    RemoveInvalidNotes();
}

void NoteList::MoveEventPosition2(int position, int amount, TArray<int> indexes)
{
    const int count = notes.CountItems();
    // The mask makes each lookup cheap and lets repeated indexes count once; indexes outside the
    // list are ignored. If it cannot be allocated, the list is left untouched.
    TArray<uint8_t> listed(count);
    if (listed.CountItems() != count)
        return;
    for (int index : indexes)
    {
        if (index >= 0 && index < count)
            listed.Items()[index] = 1;
    }
    const int64_t p = position;
    for (int i = 0; i < count; i++)
    {
        BasicNote& note = notes.Items()[i];
        const int64_t end = int64_t{note.position} + note.length;
        // Here the caller's indexes alone choose which notes move their start, however far they
        // lie from position; only the ends of the other notes are matched by time.
        if (listed.ItemAt(i) != 0)
        {
            note.position = Add(note.position, amount);
            note.length = Add(note.length, -int64_t{amount});
        }
        else if (end >= p - 63 && end <= p)
        {
            note.length = Add(note.length, amount);
        }
    }
    RemoveInvalidNotes();
}

void NoteList::SplitNotes(int position)
{
    // The count is taken before the loop, so the pieces appended below are not visited. Both
    // halves keep the same id, flags and pitch.
    const int count = notes.CountItems();
    for (int i = 0; i < count; i++)
    {
        BasicNote& note = notes.Items()[i];
        const int end = note.End();
        if (note.position < position && end > position)
        {
            BasicNote rest = note;
            rest.position = position;
            rest.length = ClampToInt(int64_t{end} - position);
            CutToEndAt(note, position);
            notes.AddItem(rest); // may move the storage: note is not used after
        }
    }
    Sort();
}

// Stretches or shortens every note to the start of the next group, treating notes with equal
// starts as one chord. With starts 0, 0, 256 and a list length of 1024, the lengths become 256,
// 256 and 768.
void NoteList::SetNoteLengthsLegato()
{
    Sort();
    const int count = notes.CountItems();
    BasicNote* items = notes.Items();
    int runBegin = 0;
    while (runBegin < count)
    {
        int runEnd = runBegin + 1;
        while (runEnd < count && items[runEnd].position == items[runBegin].position)
            runEnd++;
        const int next = runEnd < count ? items[runEnd].position : length;
        for (int i = runBegin; i < runEnd; i++)
            CutToEndAt(items[i], next);
        runBegin = runEnd;
    }
}

void NoteList::SetMaximumNoteLengths(int maximum)
{
    for (BasicNote& note : notes)
        note.length = std::min(note.length, maximum);
}

// Compares starts only: a note that begins before the list length and rings past it stays whole.
void NoteList::RemoveExtraNotesAfterTheEnd()
{
    const int count = notes.CountItems();
    TArray<uint8_t> drop(count);
    if (drop.CountItems() != count)
        return;
    for (int i = 0; i < count; i++)
        drop.Items()[i] = notes.Items()[i].position >= length ? 1 : 0;
    RemoveFlagged(drop);
}

// Resolves clashes between notes of equal pitch. A note is cut only by one stored after it that
// starts later, so the list should be in ascending order of position before the call.
void NoteList::CheckOverlappingNotesAndSetLengths()
{
    // Losers are dropped through a mask of their own: notes marked before
    // the call are no business of this pass and stay.
    const int count = notes.CountItems();
    TArray<uint8_t> drop(count);
    if (drop.CountItems() != count)
        return; // no memory for the mask: leave the list as it is
    BasicNote* items = notes.Items();
    for (int i = 0; i < count; i++)
    {
        // Testing the mask in the condition ends the inner loop as soon as note i itself is
        // dropped, so a dropped note cannot cut or remove others.
        for (int j = i + 1; j < count && drop.Items()[i] == 0; j++)
        {
            if (drop.Items()[j] != 0 || items[i].note != items[j].note)
                continue;
            if (items[i].position == items[j].position)
            {
                // The longer one goes; on equal lengths the earlier one.
                if (items[j].length > items[i].length)
                    drop.Items()[j] = 1;
                else
                    drop.Items()[i] = 1;
            }
            else if (items[i].position < items[j].position && items[i].End() > items[j].position)
            {
                CutToEndAt(items[i], items[j].position);
            }
        }
    }
    RemoveFlagged(drop);
}

// Works on a copy and leaves this list alone. After a join j stays put, so a chain merges in one
// sweep: 0..256, 256..512 and 512..768 at one pitch become 0..768. Only notes stored later are
// considered, so the result depends on the order.
NoteList NoteList::JoinAllNotes() const
{
    NoteList copy(*this);
    TArray<BasicNote>& list = copy.notes;
    for (int i = 0; i < list.CountItems(); i++)
    {
        int j = i + 1;
        while (j < list.CountItems())
        {
            BasicNote& note = list.Items()[i];
            const BasicNote& next = list.Items()[j];
            if (next.position == note.End() && next.note == note.note)
            {
                // A marked follower is removed without shortening the note it touches.
                if (next.length >= 0)
                    note.length = ClampToInt(int64_t{next.position} + next.length - note.position);
                list.RemoveItem(j);
                continue;
            }
            j++;
        }
    }
    return copy;
}

// Reduces each group of near-simultaneous notes to a single note of pitch 60 with the group's
// longest length and its first note's start, velocity and id.
NoteList NoteList::ExtractRhythm(int tolerance)
{
    Sort();
    NoteList rhythm(length);
    const int count = notes.CountItems();
    const BasicNote* items = notes.Items();
    int i = 0;
    while (i < count)
    {
        const BasicNote& first = items[i];
        BasicNote note;
        note.position = first.position;
        note.length = first.length;
        note.note = 60;
        note.velocity = first.velocity;
        note.id = first.id;
        int j = i + 1;
        // Distance is measured from the group's first note, so a slow roll cannot chain on: with
        // tolerance 10, starts 0, 8 and 16 give one group at 0 and another at 16.
        while (j < count && int64_t{items[j].position} - first.position <= tolerance)
        {
            note.length = std::max(note.length, items[j].length);
            j++;
        }
        rhythm.notes.AddItem(note);
        i = j;
    }
    return rhythm;
}

void NoteList::InsertNoteList(const NoteList* other, int position)
{
    if (other == nullptr)
        return;
    // Inserting a list into itself inserts it as it was before the call.
    const NoteList inserted(*other);
    // The length grows first, so that the shifted notes are tested against the new end. Notes
    // sounding across position are neither split nor stretched.
    length = Add(length, inserted.length);
    for (BasicNote& note : notes)
    {
        if (note.position >= position)
            note.position = Add(note.position, inserted.length);
        if (note.position >= length)
            Mark(note);
        else if (note.End() > length)
            CutToEndAt(note, length);
    }
    RemoveInvalidNotes();
    // The inserted notes join after the removal pass and after the shift, so they are neither
    // moved twice nor cut to the list length.
    for (BasicNote note : inserted.notes)
    {
        note.position = Add(note.position, position);
        notes.AddItem(note);
    }
    Sort();
}

// Makes room for the note's own length, then places it at position, replacing the position it came
// with.
void NoteList::InsertNote(BasicNote note, int position)
{
    length = Add(length, note.length);
    for (BasicNote& existing : notes)
    {
        if (existing.position >= position)
            existing.position = Add(existing.position, note.length);
        if (existing.position >= length)
            Mark(existing);
        else if (existing.End() > length)
            CutToEndAt(existing, length);
    }
    RemoveInvalidNotes();
    note.position = position;
    notes.AddItem(note);
    Sort();
}

// Draws from a local copy of the context. The notes are served in stored order, so sorting first
// can change which note gets which velocity.
void NoteList::SetNoteVelocities(float value, float amount, rnd_context* ctx)
{
    rnd_context draws = *rnd_resolve(ctx);
    for (BasicNote& note : notes)
        note.velocity = draws.MutateValueBetween(value, amount, 0.0f, 1.0f);
}

void NoteList::DeselectAllNotes()
{
    for (BasicNote& note : notes)
        note.flags &= ~BasicNote::kSelected;
}

// ---- Events ----

void NoteList::ParseEvents(TObjectList<event_info*>& events, int tolerance, int minimumLength,
                           bool includeLocked)
{
    // The note indexes stored in the events refer to this sorted order, and resolve properly in
    // MakeEventNoteArray only while the list stays unchanged.
    Sort();
    const int count = notes.CountItems();
    const BasicNote* items = notes.Items();
    int previousLength = 0;
    bool previousLocked = false;
    int i = 0;
    while (i < count)
    {
        const int64_t first = items[i].position;
        int end = i + 1;
        // Both bounds are taken from the group's first note, not its neighbour, so a group never
        // spans more than tolerance.
        while (end < count && items[end].position >= first - tolerance &&
               items[end].position <= first + tolerance)
            end++;

        int lastStart = items[i].position;
        int lastEnd = items[i].End();
        bool locked = false;
        float velocitySum = 0.0f;
        for (int k = i; k < end; k++)
        {
            lastStart = std::max(lastStart, static_cast<int>(items[k].position));
            lastEnd = std::max(lastEnd, items[k].End());
            locked = locked || (items[k].flags & BasicNote::kLocked) != 0;
            velocitySum += items[k].velocity;
        }
        // An event lasts until the next group starts, or until the list length for the last one,
        // whatever the lengths of its notes. The real end of sounding is kept apart in last_end.
        const int groupLength =
            ClampToInt((end < count ? int64_t{items[end].position} : int64_t{length}) - first);

        if (groupLength >= minimumLength && (includeLocked || !locked))
        {
            auto* event = new (std::nothrow) event_info;
            if (event != nullptr)
            {
                event->position = items[i].position;
                event->length = groupLength;
                event->first_start = items[i].position;
                event->last_start = lastStart;
                event->last_end = lastEnd;
                event->previous_length = previousLength;
                event->has_locked_note = locked;
                // First and last refer to all groups, not only the reported ones: if the opening
                // group is filtered out, no event has is_first set.
                event->is_first = i == 0;
                event->is_last = end == count;
                event->previous_has_locked_note = previousLocked;
                event->average_velocity = velocitySum / static_cast<float>(end - i);
                for (int k = i; k < end; k++)
                    event->note_indexes.AddItem(k);
                const int before = events.CountItems();
                // Once added, the event is left to the caller's list; if the count did not rise,
                // the list had no room and the event is freed here.
                events.AddItem(event);
                if (events.CountItems() == before)
                    delete event;
            }
        }
        // Updated for filtered groups too, so previous_length describes the true neighbour in
        // time, not the previously reported event.
        previousLength = groupLength;
        previousLocked = locked;
        i = end;
    }
}

TArray<BasicNote> NoteList::MakeEventNoteArray(const event_info* event) const
{
    TArray<BasicNote> out;
    if (event == nullptr || notes.IsEmpty())
        return out;
    for (int index : event->note_indexes)
        out.AddItem(notes.ItemAt(index));
    return out;
}

// Makes one note of pitch 60 per event, lasting from its first start to its last end. The result
// has length 0, so set a length before calling edits that drop notes past the end.
NoteList NoteList::MakeEventNoteList(const TObjectList<event_info*>& events)
{
    NoteList list(0);
    for (const event_info* event : events)
    {
        if (event == nullptr)
            continue;
        BasicNote note;
        note.position = event->first_start;
        note.length = ClampToInt(int64_t{event->last_end} - event->first_start);
        note.note = 60;
        note.velocity = 1.0f;
        list.notes.AddItem(note);
    }
    return list;
}

int NoteList::CountEvents()
{
    Sort();
    int runs = 0;
    for (int i = 0; i < notes.CountItems(); i++)
    {
        if (i == 0 || notes.Items()[i].position != notes.Items()[i - 1].position)
            runs++;
    }
    return runs;
}

// Expects a sorted list, since only adjacent notes are compared. The range is begin up to but
// excluding end; neither is written when there is no nth run.
bool NoteList::FindNthRun(int n, int& begin, int& end) const
{
    if (n < 0)
        return false;
    const int count = notes.CountItems();
    const BasicNote* items = notes.Items();
    int run = 0;
    int i = 0;
    while (i < count)
    {
        int j = i + 1;
        while (j < count && items[j].position == items[i].position)
            j++;
        if (run == n)
        {
            begin = i;
            end = j;
            return true;
        }
        run++;
        i = j;
    }
    return false;
}

// Measures from this run's start to the next one, or to the list length for the last run, so note
// lengths play no part. begin must be a valid index.
int NoteList::RunLength(int begin, int end) const
{
    const int next = end < notes.CountItems() ? notes.Items()[end].position : length;
    return ClampToInt(int64_t{next} - notes.Items()[begin].position);
}

// When there is no such run, out and position keep their former contents, so callers set position
// beforehand, as GetNthEventPosition does.
int NoteList::GetNthEventNotes(int n, TArray<BasicNote*>& out, int* position)
{
    Sort();
    int begin = 0;
    int end = 0;
    if (!FindNthRun(n, begin, end))
        return 0;
    out.MakeEmpty();
    for (int i = begin; i < end; i++)
        out.AddItem(notes.Items() + i);
    if (position != nullptr)
        *position = notes.Items()[begin].position;
    return RunLength(begin, end);
}

// Returns copies that stay valid when the list changes later. Unlike the pointer form it sets
// position to 0 when the run does not exist.
int NoteList::GetNthEventNotes(int n, TArray<BasicNote>& out, int* position)
{
    Sort();
    int begin = 0;
    int end = 0;
    if (!FindNthRun(n, begin, end))
    {
        if (position != nullptr)
            *position = 0;
        return 0;
    }
    out.MakeEmpty();
    for (int i = begin; i < end; i++)
        out.AddItem(notes.Items()[i]);
    if (position != nullptr)
        *position = notes.Items()[begin].position;
    return RunLength(begin, end);
}

TArray<BasicNote*> NoteList::GetNthEventNotes(int n)
{
    TArray<BasicNote*> out;
    GetNthEventNotes(n, out, nullptr);
    return out;
}

int NoteList::GetNthEventLength(int n)
{
    TArray<BasicNote*> out;
    return GetNthEventNotes(n, out, nullptr);
}

int NoteList::GetNthEventPosition(int n)
{
    TArray<BasicNote*> out;
    int position = 0;
    GetNthEventNotes(n, out, &position);
    return position;
}

// Here n counts only runs in which at least one note that is not removed lasts minimum or longer.
// The whole run is then returned, its short notes included, and the result is the time to the next
// run rather than a note length.
int NoteList::GetNthEventNotesLongerThan(int n, int minimum, TArray<BasicNote*>* out, int* position)
{
    Sort();
    const int count = notes.CountItems();
    const BasicNote* items = notes.Items();
    int found = 0;
    int i = 0;
    while (n >= 0 && i < count)
    {
        int j = i + 1;
        while (j < count && items[j].position == items[i].position)
            j++;
        bool counts = false;
        for (int k = i; k < j && !counts; k++)
            counts = items[k].note != BasicNote::kRemovedNote && items[k].length >= minimum;
        if (counts)
        {
            if (found == n)
            {
                if (out != nullptr)
                {
                    out->MakeEmpty();
                    for (int k = i; k < j; k++)
                        out->AddItem(notes.Items() + k);
                }
                if (position != nullptr)
                    *position = items[i].position;
                return RunLength(i, j);
            }
            found++;
        }
        i = j;
    }
    if (position != nullptr)
        *position = 0;
    return 0;
}

TArray<BasicNote*> NoteList::GetNthEventNotesLongerThan(int n, int minimum)
{
    TArray<BasicNote*> out;
    GetNthEventNotesLongerThan(n, minimum, &out, nullptr);
    return out;
}

int NoteList::GetNthEventNotesLongerThan(int n, int minimum, TArray<BasicNote*>& out)
{
    return GetNthEventNotesLongerThan(n, minimum, &out, nullptr);
}

int NoteList::GetNthEventLongerThanPosition(int n, int minimum)
{
    int position = 0;
    GetNthEventNotesLongerThan(n, minimum, nullptr, &position);
    return position;
}

int NoteList::GetNthEventLongerThanLength(int n, int minimum)
{
    return GetNthEventNotesLongerThan(n, minimum, nullptr, nullptr);
}

// Counts by the distance between successive starts, not by note lengths. With starts 0, 256, 256,
// 300, a list length of 1024 and a minimum of 100, the distances are 256, 44 and 724, which gives
// 2.
int NoteList::CountEventsLongerThan(int minimum)
{
    Sort();
    const int count = notes.CountItems();
    const BasicNote* items = notes.Items();
    int k = 0;
    while (k < count && items[k].note == BasicNote::kRemovedNote)
        k++;
    if (k >= count)
        return 0;
    int runs = 0;
    int64_t previous = items[k].position;
    k++;
    while (k < count)
    {
        if (items[k].position > previous)
        {
            if (items[k].position - previous >= minimum)
                runs++;
            while (k < count && items[k].note == BasicNote::kRemovedNote)
                k++;
            if (k >= count)
                break;
        }
        previous = items[k].position;
        k++;
    }
    // The last start has no successor, so its distance runs to the list length.
    const BasicNote& last = items[count - 1];
    if (last.note != BasicNote::kRemovedNote && int64_t{length} - last.position >= minimum)
        runs++;
    return runs;
}

// The longest distance between starts, the last one reaching to the list length: starts 0, 256 and
// 768 in a list of 1024 give 512. An empty list gives 0, not its length.
int NoteList::GetLongestEvent()
{
    Sort();
    const int count = notes.CountItems();
    if (count == 0)
        return 0;
    const BasicNote* items = notes.Items();
    int64_t longest = INT_MIN;
    for (int i = 1; i < count; i++)
    {
        if (items[i].position != items[i - 1].position)
            longest = std::max(longest, int64_t{items[i].position} - items[i - 1].position);
    }
    longest = std::max(longest, int64_t{length} - items[count - 1].position);
    return ClampToInt(longest);
}

// ---- Record 'NLst' ----

void NoteList::Flatten(PBuffer& buffer) const
{
    // The order of these fields is the record format, and Unflatten must read them in exactly this
    // order. Semitone and octave come last because version 1 records end before them.
    buffer += kRecordTag;
    buffer += kRecordVersion;
    buffer += length;
    buffer += static_cast<int32_t>(notes.CountItems());
    for (const BasicNote& note : notes)
    {
        buffer += note.position;
        buffer += note.length;
        buffer += note.note;
        buffer += note.velocity;
        buffer += note.id;
        buffer += note.flags;
        buffer += note.semitone;
        buffer += note.octave;
    }
}

int NoteList::Unflatten(PBuffer& buffer)
{
    constexpr int kHeaderSize = 16;
    // Four 32-bit header fields need 16 bytes; checking them together lets the reads below go
    // ahead without tests of their own.
    if (buffer.cursor < 0 || int64_t{buffer.capacity} - buffer.cursor < kHeaderSize)
        return -1;
    if (ReadInt32(buffer) != kRecordTag)
        return -1;
    const int32_t version = ReadInt32(buffer);
    if (version != 1 && version != 2)
        return -1;
    const int32_t listLength = ReadInt32(buffer);
    const int32_t count = ReadInt32(buffer);
    // The count must fit into what is left, so a damaged record can neither
    // allocate wildly nor be padded out with notes made of nothing.
    const int noteSize = version == 1 ? kStoredNoteSizeV1 : kStoredNoteSizeV2;
    // Taken after the header has been read. The product is formed in 64 bits, so a huge count
    // cannot wrap round to a small size and pass.
    const int64_t remaining = int64_t{buffer.capacity} - buffer.cursor;
    if (count < 0 || int64_t{count} * noteSize > remaining)
        return -1;

    // Notes are collected aside and moved in at the end, so a failing read leaves this list as it
    // was. The buffer's cursor is not put back.
    TArray<BasicNote> read;
    if (count > 0)
    {
        // Reserves the memory before reading, so a shortage is reported as -1 here instead of
        // losing notes part way through.
        read.setsize(count);
        read.MakeEmpty();
        if (read.Capacity() < count)
            return -1;
    }
    for (int i = 0; i < count; i++)
    {
        BasicNote note;
        note.position = ReadInt32(buffer);
        note.length = ReadInt32(buffer);
        note.note = ReadInt32(buffer);
        note.velocity = ReadFloat(buffer);
        note.id = ReadInt32(buffer);
        note.flags = ReadInt32(buffer);
        // Version 1 notes keep the BasicNote defaults for semitone and octave.
        if (version >= 2)
        {
            note.semitone = ReadInt32(buffer);
            note.octave = ReadInt32(buffer);
        }
        read.AddItem(note);
    }
    length = listLength;
    notes = std::move(read);
    return 0;
}

// The indexes of both events refer to the same notes array. Only noteValue and octave are
// compared, in any order, so timing and velocity do not matter. Two null events are equal, and so
// are two events without notes, even when the array is null.
bool HasSameNotesAs(const NoteList::event_info* a, const NoteList::event_info* b,
                    const TArray<PhraseNoteEvent>* notes)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    const int count = a->note_indexes.CountItems();
    if (count != b->note_indexes.CountItems())
        return false;
    if (count == 0)
        return true;
    if (notes == nullptr || notes->IsEmpty())
        return false;
    for (int i : a->note_indexes)
    {
        const PhraseNoteEvent& note = notes->ItemAt(i);
        bool matched = false;
        for (int j : b->note_indexes)
        {
            const PhraseNoteEvent& other = notes->ItemAt(j);
            if (other.noteValue == note.noteValue && other.octave == note.octave)
            {
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    return true;
}

// ---- Conversion of phrase note lists ----

NoteList PhraseNoteList::AsNoteList() const
{
    // The id records each note's index in the phrase, so a note can be traced back after sorting.
    // Levels are divided by 127, which puts velocity on the scale SetTo multiplies back.
    NoteList list(phraseLength);
    for (int i = 0; i < events.CountItems(); i++)
    {
        const PhraseNoteEvent& event = events.Items()[i];
        BasicNote note;
        note.position = event.start;
        note.length = event.length;
        note.note = event.noteValue;
        note.semitone = event.semitoneOffset;
        note.octave = event.octave;
        note.velocity = static_cast<float>(GuessVelocityFromLevel(event.velocityLevel)) / 127.0f;
        note.id = i;
        note.flags = (event.IsSelected() ? BasicNote::kSelected : 0) |
                     (event.IsLocked() ? BasicNote::kLocked : 0);
        list.notes.AddItem(note);
    }
    return list;
}

void PhraseNoteList::SetTo(const NoteList& list)
{
    // Built aside and moved in once complete. Each note goes in as an absolute pitch; its
    // semitone, octave and id are not carried over.
    PhraseNoteList built(list.length);
    for (const BasicNote& note : list.notes)
    {
        // A velocity outside 0..1 would wrap the level into the special
        // negative levels; it is held to the MIDI range instead.
        const float scaled = note.velocity * 127.0f;
        // The fraction is cut off, so a velocity of 0.5 gives 63.5 and level 63. The comparisons
        // come before the cast, so a value too large for int, or not a number, is never converted;
        // the latter ends as 0.
        const int level = scaled >= 127.0f ? 127 : (scaled > 0.0f ? static_cast<int>(scaled) : 0);
        PhraseNoteEvent event;
        event.InitAsAbsoluteNote(note.position, note.length, static_cast<short>(note.note),
                                 static_cast<signed char>(level));
        if ((note.flags & BasicNote::kSelected) != 0)
            event.flags |= kNoteSelected;
        if ((note.flags & BasicNote::kLocked) != 0)
            event.flags |= kNoteLocked;
        built.events.AddItem(std::move(event));
    }
    phraseLength = built.phraseLength;
    events = std::move(built.events);
}
