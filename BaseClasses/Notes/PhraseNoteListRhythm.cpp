// Rhythm-side operations of PhraseNoteList: extracting a rhythm, re-timing
// notes onto a rhythm, stretching or repeating a list to a new length,
// joining continuing notes, and the overlap passes that bring a list back
// into shape after such edits. All of them rely on start order unless said.
#include "PhraseNoteList.h"

#include "IntegerMath.h"
#include "TList.h"
#include "TickSnapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

int midi_analysis_allowed_imprecision = 24;

namespace
{
constexpr int kTicksPerBeat = 256;
constexpr NoteFlag kRhythmNoteFlags = kNoteAbsolute | kNoteSemitoneDistance; // 0x4010
// The kind and pitch-mode bits that the second same-note test compares.
constexpr NoteFlag kLowFlagBits = 0x3FF;

// First same-note test (joining): rendered notes when note a has one,
// otherwise the four pitch fields and the whole flags word.
bool SameNoteByRendered(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    if (a.renderedNote > 0)
        return a.renderedNote == b.renderedNote;
    return a.noteValue == b.noteValue && a.scaleSteps == b.scaleSteps &&
           a.semitoneOffset == b.semitoneOffset && a.octave == b.octave && a.flags == b.flags;
}

// Second same-note test (overlaps): the four pitch fields and the kind bits.
bool SameNoteByPitchFields(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    return a.noteValue == b.noteValue && a.scaleSteps == b.scaleSteps &&
           a.semitoneOffset == b.semitoneOffset && a.octave == b.octave &&
           (a.flags & kLowFlagBits) == (b.flags & kLowFlagBits);
}

// Span intersection where a note of length 0 counts when its start lies
// inside the other span.
bool SpansMeet(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    if (a.length == 0)
        return b.start <= a.start && a.start < b.End();
    if (b.length == 0)
        return a.start <= b.start && b.start < a.End();
    return a.start < b.End() && b.start < a.End();
}

// Appends the notes of source whose start lies before limit, each cut to
// end at limit; stops at the first note at or after it.
void AppendCutAt(PhraseNoteList& target, const PhraseNoteList& source, int64_t offset,
                 int64_t limit)
{
    for (const PhraseNoteEvent& note : source.events)
    {
        const int64_t start = note.start + offset;
        if (start >= limit)
            break;
        PhraseNoteEvent copy(note);
        copy.start = ClampToInt(start);
        if (start + note.length > limit)
            copy.length = ClampToInt(limit - start);
        target.AddEvent(copy);
    }
}
} // namespace

void PhraseNoteList::ExtractRhythm(PhraseNoteList* out, int tolerance, bool overlapBy16,
                                   short pitch)
{
    if (out == nullptr)
        return;
    // Extracting into this very list reads a snapshot, as out is emptied first.
    const PhraseNoteList snapshot = out == this ? *this : PhraseNoteList();
    const PhraseNoteList& from = out == this ? snapshot : *this;
    if (tolerance < 0)
        tolerance = 0;
    out->MakeEmpty();
    out->phraseLength = from.phraseLength;

    const int count = from.events.CountItems();
    int i = 0;
    while (i < count)
    {
        const PhraseNoteEvent& note = from.events.ItemAt(i);
        if (pitch >= 0 && note.renderedNote != pitch)
        {
            i++;
            continue;
        }
        PhraseNoteEvent copy(note);
        // The group takes in every note (of any pitch) starting within
        // tolerance; the chord becomes one rhythm note.
        int next = i + 1;
        while (next < count && std::llabs(static_cast<int64_t>(from.events.ItemAt(next).start) -
                                          note.start) <= tolerance)
        {
            const PhraseNoteEvent& member = from.events.ItemAt(next);
            copy.length = std::max(copy.length, member.length);
            copy.velocityLevel = std::max(copy.velocityLevel, member.velocityLevel);
            next++;
        }
        i = next;

        copy.noteValue = 60;
        copy.scaleSteps = 0;
        copy.semitoneOffset = 0;
        copy.octave = 0;
        copy.flags = kRhythmNoteFlags | (note.flags & kNoteLocked);

        if (!out->events.IsEmpty())
        {
            PhraseNoteEvent& last = out->events.ItemAt(out->events.CountItems() - 1);
            const int64_t endAt = static_cast<int64_t>(copy.start) + (overlapBy16 ? 16 : 0);
            if (last.End() > endAt)
                last.length = ClampToInt(endAt - last.start);
        }
        out->AddEvent(copy);
    }
}

void PhraseNoteList::ConvertToRhythm()
{
    for (PhraseNoteEvent& note : events)
    {
        note.noteValue = 60;
        note.scaleSteps = 0;
        note.semitoneOffset = 0;
        note.octave = 0;
        note.flags = kRhythmNoteFlags;
    }
    // Compared with the original neighbour, so one note per start remains.
    int previousStart = 0;
    bool first = true;
    RemoveWhere(
        [&previousStart, &first](const PhraseNoteEvent& note)
        {
            const bool drop = !first && note.start == previousStart;
            previousStart = note.start;
            first = false;
            return drop;
        });
}

void PhraseNoteList::ApplyRhythm(PhraseNoteList* rhythm, bool joinFirst, bool removeUnmatched,
                                 bool keepVelocity)
{
    // The rhythm's length is its repeat period: without one there is nothing
    // to map onto, and the notes stay as they are.
    if (rhythm == nullptr || rhythm->phraseLength <= 0)
        return;
    if (joinFirst)
        JoinAllNotes(false, 32);

    TList<PhraseNoteEvent*> collected;
    for (int i = 0; i < events.CountItems(); i++)
        GetCommonNoteSections(&events.ItemAt(i), rhythm, &collected, removeUnmatched, keepVelocity);

    // Inserting the pieces one by one into the emptied list would place each
    // after the notes of the same start: a stable sort by start gives the
    // same order without the quadratic scans.
    std::vector<PhraseNoteEvent*> pieces;
    pieces.reserve(static_cast<size_t>(collected.CountItems()));
    for (int i = 0; i < collected.CountItems(); i++)
        pieces.push_back(collected.ItemAt(i));
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const PhraseNoteEvent* a, const PhraseNoteEvent* b)
                     { return a->start < b->start; });
    RemoveAllEvents();
    events.resize(static_cast<int>(pieces.size()), false);
    // The pieces are our own copies (without velocity curves): moving them
    // in spares copying their curve lists a second time.
    for (PhraseNoteEvent* piece : pieces)
    {
        events.AddItem(std::move(*piece));
        delete piece;
    }
    collected.MakeEmpty();
    CheckOverlappingNotesAndSetLengths();
}

void PhraseNoteList::GetCommonNoteSections(PhraseNoteEvent* note, PhraseNoteList* rhythm,
                                           TList<PhraseNoteEvent*>* out, bool removeUnmatched,
                                           bool keepVelocity)
{
    if (note == nullptr || rhythm == nullptr || out == nullptr || rhythm->phraseLength <= 0)
        return;
    const int64_t period = rhythm->phraseLength;
    const int64_t noteStart = note->start;
    const int64_t noteEnd = note->End();
    // The remainder truncates, as in the plain note list: for a start before 0
    // the first cycle begins at or after the start, and no onset of the cycle
    // below can keep the note's head.
    const int64_t remainder = noteStart % period;
    // Taken once: the note may belong to the rhythm itself.
    const PhraseNoteEvent source(*note);
    for (int64_t cycle = noteStart - remainder; cycle < noteEnd; cycle += period)
    {
        for (int r = 0; r < rhythm->events.CountItems(); r++)
        {
            const PhraseNoteEvent& beat = rhythm->events.ItemAt(r);
            const int64_t at = cycle + beat.start;
            if (!(at < noteEnd && noteStart < at + beat.length))
                continue;
            PhraseNoteEvent* piece = nullptr;
            if (at >= noteStart)
            {
                piece = new (std::nothrow) PhraseNoteEvent(source);
                if (piece == nullptr)
                    continue;
                piece->start = ClampToInt(at);
                piece->length = ClampToInt(std::min<int64_t>(beat.length, noteEnd - at));
            }
            else if (!removeUnmatched)
            {
                // The later overlap pass trims the head where the next piece starts.
                piece = new (std::nothrow) PhraseNoteEvent(source);
                if (piece == nullptr)
                    continue;
            }
            else
            {
                continue;
            }
            if (!keepVelocity)
                piece->velocityLevel = beat.velocityLevel;
            out->AddItem(piece);
        }
    }
}

void PhraseNoteList::JoinAllNotes(bool selectedOnly, int tolerance)
{
    if (events.CountItems() < 2)
        return;
    for (int i = 0; i < events.CountItems() - 1; i++)
    {
        if (selectedOnly && !events.ItemAt(i).IsSelected())
            continue;
        int j = i + 1;
        while (j < events.CountItems())
        {
            PhraseNoteEvent& first = events.ItemAt(i);
            const PhraseNoteEvent& later = events.ItemAt(j);
            if (selectedOnly && !later.IsSelected())
            {
                j++;
                continue;
            }
            const int64_t endI = first.NominalStart() + first.length;
            const int64_t laterStart = later.NominalStart();
            if (std::llabs(endI - laterStart) > tolerance || !SameNoteByRendered(first, later))
            {
                j++;
                continue;
            }
            const int64_t laterEnd = laterStart + later.length;
            if (laterEnd >= endI)
                first.length = ClampToInt(laterEnd - first.NominalStart());
            // The same index now holds the next note, so chains merge into i.
            events.RemoveItem(j);
        }
    }
}

void PhraseNoteList::ApplyScaling(int newLength, PhraseNoteList* source)
{
    if (source == nullptr)
        return;
    if (newLength == source->phraseLength)
    {
        if (source != this)
            *this = *source;
        return;
    }
    // Scaling a list into itself reads a snapshot instead of the emptied list.
    const PhraseNoteList snapshot = source == this ? *this : PhraseNoteList();
    const PhraseNoteList& from = source == this ? snapshot : *source;

    RemoveAllEvents();
    if (newLength >= 0)
        phraseLength = newLength;
    // A source without length scales by 1 (f would be infinite or NaN).
    float factor = from.phraseLength != 0
                       ? static_cast<float>(newLength) / static_cast<float>(from.phraseLength)
                       : 1.0f;
    if (!(factor > 0.0f))
        factor = 1.0f;
    for (const PhraseNoteEvent& note : from.events)
    {
        const int start = TruncToInt(static_cast<float>(note.start) * factor);
        if (start >= newLength)
            break;
        PhraseNoteEvent copy(note);
        copy.start = start;
        copy.length = TruncToInt(static_cast<float>(note.length) * factor);
        if (static_cast<int64_t>(start) + copy.length > newLength)
            copy.length = ClampToInt(static_cast<int64_t>(newLength) - start);
        AddEvent(copy);
    }
}

void PhraseNoteList::ApplyRepeatOrCut(int newLength, PhraseNoteList* source)
{
    if (source == nullptr)
        return;
    if (newLength == source->phraseLength)
    {
        if (source != this)
            *this = *source;
        return;
    }
    const PhraseNoteList snapshot = source == this ? *this : PhraseNoteList();
    const PhraseNoteList& from = source == this ? snapshot : *source;

    RemoveAllEvents();
    if (newLength >= 0)
        phraseLength = newLength;
    const int sourceLength = from.phraseLength;
    if (newLength < sourceLength)
    {
        AppendCutAt(*this, from, 0, newLength);
        return;
    }
    events = from.events;
    phraseLength = sourceLength;
    // A source without length has no period to repeat: it is copied once.
    if (sourceLength > 0)
    {
        for (int64_t offset = sourceLength; offset < newLength; offset += sourceLength)
            AppendCutAt(*this, from, offset, newLength);
    }
    phraseLength = newLength;
}

void PhraseNoteList::SetStartTimeOffsets(int grid, int imprecision)
{
    if (grid <= 0)
        grid = kTicksPerBeat;
    if (imprecision <= 0)
        imprecision = midi_analysis_allowed_imprecision;
    for (PhraseNoteEvent& note : events)
    {
        const int64_t up = static_cast<int64_t>(SnapCeil(note.start, grid)) - note.start;
        const int64_t down = static_cast<int64_t>(note.start) - SnapFloor(note.start, grid);
        if (up < down)
            note.startOffset = up <= imprecision ? ClampToInt(-up) : 0;
        else
            note.startOffset = down <= imprecision ? ClampToInt(down) : 0;
    }
}

void PhraseNoteList::AdjustStartTimeOffsetOfNotesBeforeAnalysis(int imprecision)
{
    for (PhraseNoteEvent& note : events)
    {
        const int remainder = note.start % kTicksPerBeat;
        if (remainder > kTicksPerBeat - imprecision)
            note.startOffset =
                ClampToInt(static_cast<int64_t>(note.startOffset) + remainder - kTicksPerBeat);
    }
}

int PhraseNoteList::AdjustStartTimeOffsetOfNotesBeforeAnalysis(int position, int imprecision)
{
    if (imprecision < 0)
        imprecision = midi_analysis_allowed_imprecision;
    if (position % kTicksPerBeat > kTicksPerBeat - imprecision)
        return ClampToInt(static_cast<int64_t>(position / kTicksPerBeat) * kTicksPerBeat +
                          kTicksPerBeat);
    return position;
}

void PhraseNoteList::CheckOverlappingNotesAndSetLengths()
{
    for (int a = 0; a < events.CountItems(); a++)
    {
        int b = a + 1;
        while (b < events.CountItems())
        {
            PhraseNoteEvent& first = events.ItemAt(a);
            const PhraseNoteEvent& second = events.ItemAt(b);
            if (first.End() < second.start)
                break;
            if (first.start == second.start && SameNoteByPitchFields(first, second))
            {
                // The shorter copy stays; at equal lengths the later one.
                if (first.length < second.length)
                {
                    events.RemoveItem(b);
                    continue;
                }
                events.RemoveItem(a);
                if (a > 0)
                    a--;
                else
                    b = 1;
                continue;
            }
            if (second.start > first.start && second.start < first.End() &&
                (SameNoteByPitchFields(first, second) ||
                 (first.renderedNote >= 1 && first.renderedNote <= 127 &&
                  first.renderedNote == second.renderedNote)))
                first.length = second.start - first.start;
            b++;
        }
    }
}

void PhraseNoteList::CheckOverlappingNotesAndSetLengthsOnRenderedDef()
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        const int16_t pitch = events.ItemAt(i).renderedNote;
        const int64_t end = events.ItemAt(i).End();
        for (int j = i + 1; j < count; j++)
        {
            PhraseNoteEvent& note = events.ItemAt(i);
            PhraseNoteEvent& later = events.ItemAt(j);
            if (later.renderedNote != pitch)
                continue;
            if (later.start >= end)
                break;
            if (later.start == note.start)
            {
                if (note.length >= later.length)
                    note.renderedNote = kRenderedNoteNone;
                else
                    later.renderedNote = kRenderedNoteNone;
            }
            else if (later.start > note.start)
            {
                // A note ends where the next note of its pitch begins.
                note.length = later.start - note.start;
                break;
            }
        }
    }
}

void PhraseNoteList::CheckOverlappingNotesAndSetLengths2()
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        {
            PhraseNoteEvent& note = events.ItemAt(i);
            if (note.End() > phraseLength)
                note.length = ClampToInt(static_cast<int64_t>(phraseLength) - note.start);
        }
        const int16_t pitch = events.ItemAt(i).renderedNote;
        for (int j = i + 1; j < count; j++)
        {
            PhraseNoteEvent& note = events.ItemAt(i);
            PhraseNoteEvent& later = events.ItemAt(j);
            if (later.start >= note.End())
                break;
            if (later.renderedNote != pitch)
                continue;
            if (later.start == note.start)
            {
                if (note.length >= later.length)
                    note.renderedNote = kRenderedNoteNone;
                else
                    later.renderedNote = kRenderedNoteNone;
            }
            else if (later.start > note.start)
            {
                note.length = later.start - note.start;
                break;
            }
        }
    }
    RemoveInvalidRenderedNotes();
}

void PhraseNoteList::RemoveOverlappedNotes(int tolerance, bool earlierStart, bool earlierEnd)
{
    auto overlapping = [](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
    {
        if (a.length == 0)
            return b.start <= a.start && a.start < b.End();
        return a.start < b.End() && b.start < a.End();
    };
    auto close = [tolerance](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
    {
        if (tolerance == 0)
            return b.start == a.start;
        return static_cast<int64_t>(a.start) - tolerance <= b.start &&
               b.start < static_cast<int64_t>(a.start) + tolerance;
    };
    // Each round marks one note, so the search ends.
    bool found = true;
    while (found)
    {
        found = false;
        const int count = events.CountItems();
        for (int i = 0; i < count && !found; i++)
        {
            if (!events.ItemAt(i).IsValid())
                continue;
            for (int j = i + 1; j < count; j++)
            {
                PhraseNoteEvent& note = events.ItemAt(i);
                PhraseNoteEvent& other = events.ItemAt(j);
                if (!other.IsValid() || other.renderedNote != note.renderedNote ||
                    !overlapping(note, other) || !close(note, other))
                    continue;
                const int64_t start = earlierStart ? std::min(note.start, other.start)
                                                   : std::max(note.start, other.start);
                const int64_t end = earlierEnd ? std::min(note.End(), other.End())
                                               : std::max(note.End(), other.End());
                note.start = ClampToInt(start);
                note.length = ClampToInt(end - start);
                other.flags = kNoteInvalid;
                found = true;
                break;
            }
        }
    }
    RemoveWhere([](const PhraseNoteEvent& note) { return !note.IsValid(); });
}

bool PhraseNoteList::HasOverlappingNotes(bool /*unused*/) const
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        for (int j = i + 1; j < count; j++)
        {
            const PhraseNoteEvent& later = events.ItemAt(j);
            if (later.start >= note.End())
                break;
            if (later.renderedNote == note.renderedNote && later.start >= note.start)
                return true;
        }
    }
    return false;
}

bool PhraseNoteList::HasParallelNotesFor(int index) const
{
    const int count = events.CountItems();
    if (count == 0)
        return false;
    const int reference = std::clamp(index, 0, count - 1);
    const PhraseNoteEvent& span = events.ItemAt(reference);
    for (int i = 0; i < count; i++)
    {
        if (i == reference)
            continue;
        // Only the other note gets the point rule: a reference of length 0
        // meets a note that starts before it and ends after it.
        const PhraseNoteEvent& other = events.ItemAt(i);
        const bool meets = other.length == 0 ? span.start <= other.start && other.start < span.End()
                                             : other.start < span.End() && span.start < other.End();
        if (meets)
            return true;
    }
    return false;
}

bool PhraseNoteList::HasOverlappingNotesRhythm() const
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        for (int j = i + 1; j < count; j++)
        {
            if (SpansMeet(events.ItemAt(i), events.ItemAt(j)))
                return true;
        }
    }
    return false;
}

void PhraseNoteList::RemoveOverlappingNotesFromRhythm()
{
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        const int64_t limit = i + 1 < count ? events.ItemAt(i + 1).start : phraseLength;
        if (note.End() > limit)
            note.length = ClampToInt(limit - note.start);
    }
}
