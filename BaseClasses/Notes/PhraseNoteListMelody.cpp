// Melody and shape application: moving the pitches of one note list onto the
// timing of another. Pitch here is the rendered note.
#include "PhraseNoteList.h"

#include <algorithm>
#include <cstdlib>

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

    TArray<int> overlapping;
    for (const PhraseNoteEvent& m : source.events)
    {
        // A melody note without length covers no time.
        if (m.length <= 0)
            continue;
        const int64_t from = m.start;
        const int64_t to = m.End();
        overlapping.MakeEmpty();
        for (int i = 0; i < events.CountItems(); i++)
        {
            if (Overlaps(events.Items()[i], from, to))
                overlapping.AddItem(i);
        }
        if (overlapping.IsEmpty())
            continue;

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
