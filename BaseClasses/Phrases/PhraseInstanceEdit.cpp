// Editing of an instance's working copy of its notes, committing it back,
// and the instance-level steps of recorded-phrase post-processing: the note
// list does the work, the instance follows with its position and length.
#include "PhraseInstance.h"

#include "TickSnapping.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{
constexpr int kBeat = 256;
// A note left open with nothing after it to end at gets one beat, so that it
// stays visible and editable.
constexpr int kOpenNoteFallbackLength = kBeat;

int ClampTicks(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

void MoveStarts(PhraseNoteList& notes, int64_t delta)
{
    for (PhraseNoteEvent& note : notes.events)
        note.start = ClampTicks(note.start + delta);
}

// Steps shared by the beat alignment and the plain offset of the editing
// notes: keep the first note within the first beat when asked, and never
// leave a note before 0 when clamping.
void FitStartsToFirstBeat(PhraseNoteList& notes, bool shiftByBeat, bool clampNegative)
{
    if (notes.IsEmpty())
        return;
    int smallest = INT_MAX;
    for (const PhraseNoteEvent& note : notes.events)
        smallest = std::min(smallest, note.start);
    if (smallest < 0)
    {
        if (shiftByBeat)
            MoveStarts(notes, kBeat);
        if (clampNegative)
        {
            for (PhraseNoteEvent& note : notes.events)
                note.start = std::max(note.start, 0);
        }
    }
    else if (smallest > kBeat - 1 && shiftByBeat)
    {
        MoveStarts(notes, -kBeat);
    }
}
} // namespace

void PhraseInstance::GiveLengthsToOpenNotes(PhraseNoteList& notes)
{
    const int count = notes.CountEvents();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        if (note.length != -1)
            continue;
        // Notes at the same start (a chord) do not end it: only a later start
        // does, else the list's end.
        int64_t end = notes.phraseLength > note.start ? notes.phraseLength : INT64_MAX;
        for (int j = i + 1; j < count; j++)
        {
            const int start = notes.EventAt(j).start;
            if (start > note.start && start < end)
                end = start;
        }
        note.length = end == INT64_MAX ? kOpenNoteFallbackLength
                                       : ClampTicks(end - static_cast<int64_t>(note.start));
    }
}

void PhraseInstance::StartEditing()
{
    editingNotes = def.noteList;
    if ((def.flags & kPDefGenerated) == 0)
        GiveLengthsToOpenNotes(editingNotes);
}

PhraseNoteList* PhraseInstance::ApplyEditing(bool keepPosition)
{
    // A generator keeps its place and length; the flag tells the next
    // generation that its notes were edited by hand.
    if ((def.flags & kPDefGenerated) != 0)
        def.flags |= kPDefEditedByHand;
    else
        AdjustPositionAndLengthOnEditedDef(keepPosition, false);
    def.noteList = editingNotes;
    return &def.noteList;
}

void PhraseInstance::AdjustPositionAndLengthOnEditedDef(bool keepPosition, bool onlyGrow)
{
    int first = -1;
    int last = -1;
    editingNotes.LocateFirstAndLastNote(first, last);
    if (first < 0 || last < 0)
        return;
    const int firstStart = editingNotes.EventAt(first).start;

    if (keepPosition)
    {
        if (onlyGrow)
        {
            const int grown = SnapCeil(
                ClampTicks(static_cast<int64_t>(Length()) - SnapFloor(firstStart, kBeat)), kBeat);
            if (editingNotes.phraseLength < grown)
                editingNotes.phraseLength = grown;
        }
        SetLength(editingNotes.phraseLength);
        return;
    }

    // The instance moves by whole beats so the notes keep their place in the
    // song while the first one comes into the first beat.
    const int shift = SnapFloor(firstStart, kBeat);
    editingNotes.OffsetEvents(0, -shift);
    const PhraseNoteEvent& lastNote = editingNotes.EventAt(last);
    SetLength(SnapCeil(ClampTicks(lastNote.End()), kBeat));
    if (shift != 0)
        SetPosition(ClampTicks(static_cast<int64_t>(position) + shift));
}

void PhraseInstance::PostProcessAbsolutePhrase_ConvertBPM()
{
    def.noteList.PostProcessAbsolutePhrase_ConvertBPM(false);
    const int shift = def.noteList.RemoveEmptySpaceFromBeginningAndEnd();
    position = ClampTicks(static_cast<int64_t>(position) + shift);
    length = def.noteList.phraseLength;
    def.length = length;
    temporaryLength = 0;
}

void PhraseInstance::PostProcessAbsolutePhrase_ConvertBPM_OnEditedDef()
{
    editingNotes.PostProcessAbsolutePhrase_ConvertBPM(false);
    const int shift = editingNotes.RemoveEmptySpaceFromBeginningAndEnd();
    position = ClampTicks(static_cast<int64_t>(position) + shift);
    length = editingNotes.phraseLength;
    def.length = length;
    temporaryLength = 0;
}

void PhraseInstance::PostProcessAbsolutePhrase_AdjustNotePositions()
{
    const int correction = def.noteList.PostProcessAbsolutePhrase_AdjustNotePositions(false);
    if (correction != 0)
        SetPosition(ClampTicks(static_cast<int64_t>(position) + correction));
}

void PhraseInstance::PostProcessAbsolutePhrase_AdjustNotePositions_OnEditedDef(bool shiftByBeat,
                                                                               bool clampNegative)
{
    // The first shift with the smallest whole distance wins; ties keep the
    // earlier one.
    int bestShift = -127;
    int bestDistance = static_cast<int>(editingNotes.GetDistanceFromWholeBeats(bestShift, false));
    for (int shift = -126; shift <= 128; shift++)
    {
        const int distance = static_cast<int>(editingNotes.GetDistanceFromWholeBeats(shift, false));
        if (distance < bestDistance)
        {
            bestDistance = distance;
            bestShift = shift;
        }
    }
    MoveStarts(editingNotes, bestShift);
    FitStartsToFirstBeat(editingNotes, shiftByBeat, clampNegative);
}

void PhraseInstance::OffsetPhraseNotesOnEditedDef(int shift, bool shiftByBeat, bool clampNegative)
{
    MoveStarts(editingNotes, shift);
    FitStartsToFirstBeat(editingNotes, shiftByBeat, clampNegative);
}

bool PhraseInstance::ExtendOrCutNotes()
{
    if ((def.flags & kPDefGenerated) != 0)
        return false;
    const int64_t end = Length();
    bool changed = false;
    TArray<PhraseNoteEvent>& notes = def.noteList.events;
    for (int i = 0; i < notes.CountItems();)
    {
        PhraseNoteEvent& note = notes.ItemAt(i);
        if (note.start < 0)
        {
            note.length = ClampTicks(static_cast<int64_t>(note.length) + note.start);
            note.start = 0;
            changed = true;
            if (note.length <= 0)
            {
                def.noteList.RemoveEvent(i);
                continue;
            }
        }
        if (note.End() > end)
        {
            changed = true;
            if (note.start >= end)
            {
                def.noteList.RemoveEvent(i);
                continue;
            }
            note.length = ClampTicks(end - note.start);
        }
        i++;
    }
    return changed;
}

void PhraseInstance::PostProcessAbsolutePhrase_SetOffsets()
{
    const int window = midi_analysis_allowed_imprecision;
    for (PhraseNoteEvent& note : def.noteList.events)
    {
        // The place within the beat in the song, also for notes before the
        // song's start.
        const int64_t inSong = static_cast<int64_t>(position) + note.start;
        const int place = static_cast<int>(((inSong % kBeat) + kBeat) % kBeat);
        if (place > kBeat - window)
            note.startOffset = place - kBeat;
    }
}
