// Section and motive editing of the melody model, and the mapping of notes
// edited in the rendered phrase back into the letters' motives.
#include "MelodyEditorSettings.h"

#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Scale.h"

#include <algorithm>
#include <cstdint>
#include <new>

using Segment = MelodyEditorSettings::MelodySegment;

namespace
{
// Section starts and letter lengths come from edits and stored records:
// sums are made wide and held to the tick range.
int32_t Ticks(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Empties the letter and refills it from the events that begin in the
// section, each mapped back through the section's inverse transformation.
void ConvertSection(Segment& section, int start, NoteList& letter, const PhraseNoteList& phrase,
                    const Scale& scale, int octaveOffset, bool active)
{
    letter.Reset();
    TArray<int> indexes;
    phrase.GetEventsBeginningInRange(indexes, start, Ticks(int64_t{start} + section.length));
    for (int index : indexes)
    {
        const PhraseNoteEvent& event = phrase.EventAt(index);
        int pitch = 0;
        int offset = 0;
        // The rendered note still contains the octave offset, so it is taken off before the scale
        // lookup: 72 with an offset of 1 is looked up as 60. The lookup fills pitch and offset,
        // and both go to the inverse below.
        scale.ConvertAbsoluteToScaleIndex(
            static_cast<short>(event.renderedNote - 12 * octaveOffset), pitch, offset);
        BasicNote note;
        note.velocity = 1.0f;
        section.CalculateInverseTransformation(Ticks(int64_t{event.start} - start), event.length,
                                               pitch, 0, offset,
                                               note.position, note.length, note.note,
                                               note.octave, note.semitone);
        note.velocity = static_cast<float>(GuessVelocityFromLevel(event.velocityLevel)) / 127.0f;
        if (active && event.IsSelected())
            note.flags |= BasicNote::kSelected;
        letter.notes.AddItem(note);
    }
    // Notes the inverse puts outside the section come back marked.
    letter.RemoveInvalidNotes();
}
} // namespace

// Returns the letter's number, which counts from 1 and equals the list size after the append;
// sections use 0 for a rest. On -1, for a null letter or a full list, nothing was stored and the
// caller still holds the letter.
int MelodyEditorSettings::AddNewLetter(NoteListWithOptions* letter)
{
    if (letter == nullptr || letters.CountItems() >= kMaxLetters)
        return -1;
    letters.AddItem(letter);
    return letters.CountItems();
}

// Gives the section a letter of its own, copied from the one it plays, so later edits no longer
// reach other sections sharing the old letter. Room is checked before the copy is allocated, since
// a refused copy would be left without an owner. The rhythm number follows too, which ends any
// borrowing of another letter's rhythm.
int MelodyEditorSettings::AddNewSegmentCopyCurrent(MelodySegment* section)
{
    if (IndexOfSegment(section) < 0 || letters.CountItems() >= kMaxLetters)
        return -1;
    const NoteListWithOptions* current = GetOptions(section->motive);
    if (current == nullptr)
        return -1;
    const int number = AddNewLetter(new NoteListWithOptions(*current));
    section->motive = number;
    section->rhythm = number;
    return number;
}

// The new letter is made to the section's length. Shift, transposition, mirroring, contour and
// variations go back to neutral because they would otherwise alter the new motive.
int MelodyEditorSettings::AddNewSegmentGenerateNew(MelodySegment* section, Scale* scale)
{
    if (IndexOfSegment(section) < 0 || letters.CountItems() >= kMaxLetters)
        return -1;
    const int number = AddNewLetter(section->length, scale);
    if (number < 0)
        return -1;
    section->motive = number;
    section->rhythm = number;
    section->shift = 0;
    section->transpose = 0;
    section->mirror = 0;
    section->contour = 1.0f;
    section->variations.MakeEmpty();
    return number;
}

// The letter the section played stays in the list even if nothing plays it any more: letter
// numbers are list positions, and taking one out would renumber those after it. The active pointer
// is cleared first so that it does not refer to a removed section.
void MelodyEditorSettings::DeleteSegment(MelodySegment* section)
{
    const int index = IndexOfSegment(section);
    if (index < 0)
        return;
    if (active_section == section)
        active_section = nullptr;
    sections.RemoveItem(index);
}

void MelodyEditorSettings::AddNewRestSegmentAtTheEnd()
{
    MelodySegment* section = new MelodySegment();
    section->length = signature.IsValid() ? signature.numerator * BeatLength() : 256;
    sections.AddItem(section);
}

void MelodyEditorSettings::AddNewRestSegmentAfter(MelodySegment* section, int length)
{
    const int index = IndexOfSegment(section);
    if (index < 0)
        return;
    MelodySegment* rest = new MelodySegment();
    rest->motive = 0;
    rest->rhythm = 0;
    rest->length = length;
    sections.AddItem(rest, index + 1);
}

// The copy plays the same letter number, so editing that letter changes both sections. If the
// given section is not in the list, the copy is returned without being inserted and the caller has
// to take care of it.
MelodyEditorSettings::MelodySegment* MelodyEditorSettings::AddNewSegment(MelodySegment* section,
                                                                        bool after)
{
    if (section == nullptr)
        return nullptr;
    MelodySegment* copy = new MelodySegment(*section);
    const int index = IndexOfSegment(section);
    if (index >= 0)
        sections.AddItem(copy, after ? index + 1 : index);
    return copy;
}

void MelodyEditorSettings::DuplicateMelody()
{
    // The count is taken before the loop because the loop appends; asking the list each time would
    // never reach the end. The copies share the existing letters.
    const int count = sections.CountItems();
    for (int i = 0; i < count; i++)
    {
        if (const MelodySegment* section = sections.ItemAt(i))
            sections.AddItem(new MelodySegment(*section));
    }
}

bool MelodyEditorSettings::GlueSegment(MelodySegment* section)
{
    const int index = IndexOfSegment(section);
    if (index < 0 || index + 1 >= sections.CountItems())
        return false;
    MelodySegment* next = sections.ItemAt(index + 1);
    NoteList* own = GetLetter(section->motive);
    const NoteList* following = next != nullptr ? GetLetter(next->motive) : nullptr;
    // Rests and missing letters have no notes to join.
    if (own == nullptr || following == nullptr)
        return false;
    // The following letter's notes are placed at this letter's old end, and the section grows by
    // its neighbour's length, so 1024 and 512 become 1536. The letter is changed in place, which
    // reaches other sections that play it.
    own->InsertNoteList(following, own->length);
    section->length = Ticks(int64_t{section->length} + next->length);
    if (active_section == next)
        active_section = section;
    sections.RemoveItem(index + 1);
    return true;
}

bool MelodyEditorSettings::SplitSegment(MelodySegment* section, int tick)
{
    const int index = IndexOfSegment(section);
    if (index < 0)
        return false;
    NoteListWithOptions* letter = GetOptions(section->motive);
    if (letter == nullptr)
        return false;
    if (tick <= 0 || tick >= section->length)
        return true;
    if (letters.CountItems() >= kMaxLetters)
        return false;

    // The part after the tick becomes a letter of its own.
    NoteListWithOptions* rest = new NoteListWithOptions(*letter);
    NoteList& tail = *rest->notes;
    tail.RemoveTime(0, tick, true);
    const int64_t tailLength = int64_t{letter->notes->length} - tick;
    // A letter of 1024 cut at 256 leaves 768. One shorter than the tick would give a negative
    // length, and its tail gets 256 instead.
    tail.length = tailLength < 0 ? 256 : Ticks(tailLength);
    const int number = AddNewLetter(rest);

    // The letter itself ends at the tick.
    NoteList& head = *letter->notes;
    const int end = head.length;
    for (BasicNote& note : head.notes)
    {
        // With an old end of 1024 and a tick of 256: a note at 1030 moves to 262, one at 300 is
        // marked for removal, one at 128 of length 256 is cut to 128. A note at 128 of length 1000
        // rang 104 past the old end; it gets 232 and rings 104 past the new one. The tests depend
        // on this order.
        const int noteEnd = note.End();
        if (note.position >= end)
            note.position = Ticks(int64_t{note.position} + tick - end);
        else if (note.position >= tick)
            note.length = -1;
        else if (noteEnd > end)
            note.length = Ticks(int64_t{note.length} - (int64_t{end} - tick));
        else if (noteEnd > tick)
            note.length = Ticks(int64_t{tick} - note.position);
    }
    head.RemoveInvalidNotes();
    head.length = tick;

    MelodySegment* second = new MelodySegment(*section);
    second->length = section->length - tick;
    second->motive = number;
    second->rhythm = number;
    section->length = tick;
    sections.AddItem(second, index + 1);
    return true;
}

bool MelodyEditorSettings::ReplaceLetter(int n, NoteListWithOptions* letter)
{
    if (letter == nullptr || n < 1 || n > letters.CountItems())
        return false;
    return letters.ReplaceItem(n - 1, letter);
}

bool MelodyEditorSettings::ReplaceLetter(int n, const NoteList* notes)
{
    NoteList* target = GetLetter(n);
    if (target == nullptr || notes == nullptr)
        return false;
    if (target != notes)
        *target = *notes;
    return true;
}

NoteList* MelodyEditorSettings::GetLetter(int n)
{
    NoteListWithOptions* letter = GetOptions(n);
    return letter != nullptr ? letter->notes : nullptr;
}

// Numbers are 1-based, so letter 1 is item 0. A rest's 0 and numbers past the list give null, and
// callers rely on that to recognise sections without notes.
NoteListWithOptions* MelodyEditorSettings::GetOptions(int n)
{
    if (n < 1 || n > letters.CountItems())
        return nullptr;
    return letters.ItemAt(n - 1);
}

MelodyEditorSettings::MelodySegment* MelodyEditorSettings::FirstSegmentByLetter(int n)
{
    for (int i = 0; i < sections.CountItems(); i++)
    {
        MelodySegment* section = sections.ItemAt(i);
        if (section != nullptr && section->motive == n)
            return section;
    }
    return nullptr;
}

// Each section covers its start but not its end: with two sections of 1024, tick 1024 belongs to
// the second. A section of length 0 is found only at its own start tick, ahead of the section that
// follows it there. Ticks before the first section or past the last give null.
MelodyEditorSettings::MelodySegment* MelodyEditorSettings::SegmentByTime(int tick)
{
    int64_t start = 0;
    for (int i = 0; i < sections.CountItems(); i++)
    {
        MelodySegment* section = sections.ItemAt(i);
        if (section == nullptr)
            continue;
        const int64_t end = start + section->length;
        if (section->length > 0 ? (start <= tick && tick < end) : tick == start)
            return section;
        start = end;
    }
    return nullptr;
}

int MelodyEditorSettings::IndexOfSegment(const MelodySegment* section) const
{
    if (section == nullptr)
        return -1;
    return sections.IndexOf(section);
}

int MelodyEditorSettings::SegmentPosition(const MelodySegment* section) const
{
    int64_t position = 0;
    for (int i = 0; i < sections.CountItems(); i++)
    {
        const MelodySegment* s = sections.ItemAt(i);
        if (s == section)
            break;
        if (s != nullptr)
            position += s->length;
    }
    return Ticks(position);
}

void MelodyEditorSettings::DeselectAllNotesInAllSegments()
{
    for (int i = 0; i < letters.CountItems(); i++)
    {
        NoteListWithOptions* letter = letters.ItemAt(i);
        if (letter == nullptr || letter->notes == nullptr)
            continue;
        for (BasicNote& note : letter->notes->notes)
            note.flags &= ~BasicNote::kSelected;
    }
}

// Keeps the selection in one section: the active one if it is still in the list, else the one at
// the given tick. Events under a rest are left alone, and only the phrase's flags change, not the
// letters.
void MelodyEditorSettings::DeselectNotesInInactiveSegments(PhraseNoteList& phrase, int tick)
{
    int lo = 0;
    int hi = 0;
    const MelodySegment* kept = nullptr;
    if (active_section != nullptr && IndexOfSegment(active_section) >= 0)
        kept = active_section;
    else if (tick >= 0)
        kept = SegmentByTime(tick);
    if (kept != nullptr)
    {
        lo = SegmentPosition(kept);
        hi = Ticks(int64_t{lo} + kept->length);
    }

    int64_t start = 0;
    TArray<int> indexes;
    for (int i = 0; i < sections.CountItems(); i++)
    {
        const MelodySegment* section = sections.ItemAt(i);
        if (section == nullptr)
            continue;
        if (section->motive > 0)
        {
            indexes.MakeEmpty();
            phrase.GetEventsBeginningInRange(indexes, Ticks(start),
                                             Ticks(start + section->length));
            for (int index : indexes)
            {
                PhraseNoteEvent& event = phrase.EventAt(index);
                // A half-open window of no width would hold no event, so when both bounds are
                // equal the events starting at exactly that tick count as inside.
                const bool outside =
                    lo == hi ? event.start != lo : (event.start < lo || event.start >= hi);
                if (outside)
                    event.flags &= ~kNoteSelected;
            }
        }
        start += section->length;
    }
}

// Rebuilds the letters from the phrase, section by section. Converting empties the letter first,
// so when several sections play one letter the last of them decides: for letters 1, 2, 1 the third
// section defines letter 1.
void MelodyEditorSettings::RecalculateAllNotesInSections(PhraseNoteList& phrase, Scale& scale)
{
    int64_t start = 0;
    for (int i = 0; i < sections.CountItems(); i++)
    {
        MelodySegment* section = sections.ItemAt(i);
        if (section == nullptr)
            continue;
        // A section naming a missing letter has nothing to take the notes.
        if (NoteList* letter = section->motive > 0 ? GetLetter(section->motive) : nullptr)
            ConvertSection(*section, Ticks(start), *letter, phrase, scale, octave_offset,
                           section == active_section);
        start += section->length;
    }
}

void MelodyEditorSettings::RecalculateNotesInSections(TArray<int>& positions, TArray<int>& before,
                                                      PhraseNoteList& phrase, Scale& scale)
{
    // At most one section per letter; the first one met defines the letter.
    TArray<MelodySegment*> listed;
    auto list = [&listed](MelodySegment* section)
    {
        if (section == nullptr)
            return;
        for (const MelodySegment* s : listed)
        {
            // Keyed by letter, not by section: a second conversion would wipe the result of the
            // first.
            if (s->motive == section->motive)
                return;
        }
        listed.AddItem(section);
    };

    if (before.IsEmpty())
    {
        for (int position : positions)
            list(SegmentByTime(position));
    }
    else
    {
        for (int j = 0; j < positions.CountItems(); j++)
        {
            MelodySegment* a = SegmentByTime(positions.ItemAt(j));
            const int k = j < before.CountItems() ? j : before.CountItems() - 1;
            MelodySegment* b = SegmentByTime(before.ItemAt(k));
            // An edit that crosses into another letter changes both, so both are listed. If the
            // two sections share a letter, the one found through before defines it; if only one
            // lookup succeeds, that one is listed.
            if (a != nullptr && b != nullptr && a->motive != b->motive)
            {
                list(a);
                list(b);
            }
            else if (a != nullptr && b != nullptr)
                list(b);
            else
                list(a != nullptr ? a : b);
        }
    }

    for (MelodySegment* section : listed)
    {
        NoteList* letter = section->motive > 0 ? GetLetter(section->motive) : nullptr;
        if (letter != nullptr)
            ConvertSection(*section, SegmentPosition(section), *letter, phrase, scale,
                           octave_offset, section == active_section);
    }
}
