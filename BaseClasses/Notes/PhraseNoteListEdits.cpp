#include "PhraseNoteList.h"
#include "PhraseNoteListRemove.h"

#include "IntegerMath.h"
#include "NoteList.h"
#include "TickSnapping.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
// Starts and lengths as x / 256 * factor * 256 in single precision: stored
// phrases were scaled this way, so the rounding must stay the same.
void ScaleAll(TArray<PhraseNoteEvent>& events, float factor)
{
    for (PhraseNoteEvent& note : events)
    {
        note.start = TruncToInt(static_cast<float>(note.start) / 256.0f * factor * 256.0f);
        note.length = TruncToInt(static_cast<float>(note.length) / 256.0f * factor * 256.0f);
    }
}

// Notes sounding beyond end are cut there, notes starting at or after it go.
void TrimToEnd(TArray<PhraseNoteEvent>& events, int end)
{
    std::vector<char> drop(static_cast<size_t>(events.CountItems()), 0);
    for (int i = 0; i < events.CountItems(); i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        if (note.start >= end)
            drop[static_cast<size_t>(i)] = 1;
        else if (note.End() > end)
            note.length = end - note.start;
    }
    phrase_notes::RemoveFlagged(events, drop);
}

// Rhythm displacement works on the plain list; the way back makes every note
// absolute.
void Displace(PhraseNoteList& list, int oneEvent, rnd_context* random)
{
    const int later = rndflt_local(random) >= 0.5f ? 1 : 0;
    NoteList plain = list.AsNoteList();
    plain.DoRhythmDisplacement(later, oneEvent, 0, random);
    list.SetTo(plain);
}

// Each note ends no later than the next later start, the last ones no later
// than the phrase end. Notes of one chord share their start, so they are cut
// at the next start after it, not at each other (that would silence them).
void CutAtNextStarts(PhraseNoteList& list)
{
    TArray<PhraseNoteEvent>& events = list.events;
    std::vector<int> starts;
    starts.reserve(static_cast<size_t>(events.CountItems()));
    for (const PhraseNoteEvent& note : events)
        starts.push_back(note.start);
    std::sort(starts.begin(), starts.end());
    for (PhraseNoteEvent& note : events)
    {
        // The next later start anywhere in the list (it need not be sorted).
        const auto next = std::upper_bound(starts.begin(), starts.end(), note.start);
        const int64_t limit = next != starts.end() ? *next : list.phraseLength;
        // A note past the phrase end is left alone rather than given a
        // negative length.
        if (note.start < limit && note.End() > limit)
            note.length = ClampToInt(limit - note.start);
    }
}

// Changes one variation copy by a variation byte, in the fixed order that
// stored seeds repeat.
void Vary(PhraseNoteList& list, unsigned byte, rnd_context* random)
{
    if (byte & 0x03)
        Displace(list, 1, random);
    if (byte & 0x40)
        Displace(list, 0, random);
    if (byte & 0x0C)
        list.AddRandomNote(random);
    if (byte & 0x30)
        list.RemoveRandomNote(random);
    CutAtNextStarts(list);
}
} // namespace

void PhraseNoteList::ScaleRhythm(int fromLength)
{
    if (fromLength == 0)
        return;
    const float factor =
        (static_cast<float>(phraseLength) / 256.0f) / (static_cast<float>(fromLength) / 256.0f);
    ScaleAll(events, factor);
}

void PhraseNoteList::ScaleEvents(int from, int to)
{
    if (from == 0)
        return;
    ScaleAll(events, static_cast<float>(to) / static_cast<float>(from));
}

void PhraseNoteList::ScaleRhythm(int from, int to)
{
    ScaleEvents(from, to);
}

bool PhraseNoteList::SplitEvents(int position, bool dropEarly)
{
    if (position < 1)
        position = phraseLength;
    bool changed = false;
    std::vector<char> drop(static_cast<size_t>(events.CountItems()), 0);
    for (int i = 0; i < events.CountItems(); i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        if (note.NominalStart() < 0)
        {
            changed = true;
            if (dropEarly)
            {
                drop[static_cast<size_t>(i)] = 1;
                continue;
            }
            const int64_t end = note.End();
            note.start = note.startOffset;
            note.length = ClampToInt(end - note.start);
            if (note.length <= 0)
                drop[static_cast<size_t>(i)] = 1;
            // Only the front is cut: the note keeps its end, even past the
            // position, as phrases have always been cut.
            continue;
        }
        if (note.End() > position)
        {
            changed = true;
            if (note.start < position)
                note.length = position - note.start;
            else
                drop[static_cast<size_t>(i)] = 1;
        }
    }
    phrase_notes::RemoveFlagged(events, drop);
    return changed;
}

void PhraseNoteList::MarkEventsInvalid(int from, int to)
{
    for (PhraseNoteEvent& note : events)
    {
        if (note.start >= from && note.start < to)
            note.flags = kNoteInvalid;
    }
}

void PhraseNoteList::RepeatEvents(int period, int end)
{
    // A negative period would never reach end.
    if (period <= 0)
        return;
    if (end < period)
    {
        TrimToEnd(events, end);
        return;
    }
    const int count = events.CountItems();
    for (int64_t offset = period; offset < end; offset += period)
    {
        for (int i = 0; i < count; i++)
        {
            PhraseNoteEvent copy(events.ItemAt(i));
            const int64_t movedStart = copy.start + offset;
            if (movedStart >= end)
                return;
            copy.start = static_cast<int>(movedStart);
            if (movedStart + copy.length > end)
                copy.length = static_cast<int>(end - movedStart);
            AddEvent(copy);
        }
    }
}

void PhraseNoteList::RepeatBeginning(int period)
{
    if (period <= 0)
        return;
    SplitEvents(period, false);
    MarkEventsInvalid(period, 0x7FFF0000);
    RemoveInvalidEvents();
    RepeatEvents(period, phraseLength);
}

void PhraseNoteList::RepeatBeginning(int period, int end, unsigned variations, unsigned sequence,
                                     rnd_context* random)
{
    if (period <= 0)
        return;
    SplitEvents(period, false);
    MarkEventsInvalid(period, 0x7FFF0000);
    RemoveInvalidEvents();
    if (variations != 0 && period < end && sequence != 0)
        RepeatEvents(period, end, variations, sequence, random);
    else
        RepeatEvents(period, end);
}

void PhraseNoteList::RepeatEvents(int period, int end, unsigned variations, unsigned sequence,
                                  rnd_context* random)
{
    if (period <= 0)
        return;
    // The draws run on a copy, so the caller's context repeats the same
    // variations next time; a zero state would draw only zeros.
    rnd_context* source = rnd_resolve(random);
    if (source->s0 == 0 && source->s1 == 0)
        source->SetRandomSeed();
    rnd_context local = *source;

    PhraseNoteList variation[5];
    variation[0] = *this;
    variation[1] = variation[0];
    Vary(variation[1], variations & 0xFF, &local);
    variation[2] = variation[0];
    Vary(variation[2], (variations >> 8) & 0xFF, &local);
    variation[3] = variation[1];
    Vary(variation[3], (variations >> 16) & 0xFF, &local);
    variation[4] = variation[2];
    Vary(variation[4], (variations >> 24) & 0xFF, &local);

    RemoveAllEvents();
    // Variation numbers 1-5 in 4-bit groups, lowest first; the word starts
    // over when no group is left above the current one. The copies of every
    // period are inserted together, as one ordered merge.
    std::vector<int> chosen;
    unsigned restart = sequence == 0 ? 1u : sequence;
    unsigned current = restart;
    int64_t room = 0;
    for (int64_t offset = 0; offset < end; offset += period)
    {
        const unsigned group = current & 0xFu;
        int pick = 0;
        if (group >= 1 && group <= 5)
            pick = static_cast<int>(group) - 1;
        else
            restart = 1;
        chosen.push_back(pick);
        room += variation[pick].CountEvents();
        if ((current >> 4) != 0)
            current >>= 4;
        else
            current = restart;
    }
    TArray<PhraseNoteEvent> repeated;
    repeated.resize(ClampToInt(room), false);
    int64_t offset = 0;
    for (int pick : chosen)
    {
        AppendMoved(variation[pick], static_cast<int>(offset), end, repeated);
        offset += period;
    }
    InsertEventsInOrder(repeated);
}

void PhraseNoteList::OffsetEvents(int first, int delta)
{
    for (int i = std::max(first, 0); i < events.CountItems(); i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        note.start = ClampToInt(static_cast<int64_t>(note.start) + delta);
    }
}

void PhraseNoteList::ShiftEvents(int delta, int length, int grid)
{
    // Wrapping needs a span to wrap into.
    if (length <= 0)
        return;
    const int shift = Snap(delta, grid);
    if (shift == 0)
        return;
    for (PhraseNoteEvent& note : events)
    {
        int64_t start = static_cast<int64_t>(note.start) + shift;
        if (start >= length)
        {
            start %= length;
        }
        else if (start < 0)
        {
            // Eight spans cover the usual shifts; the remainder is kept
            // non-negative for larger ones.
            start = (start + 8 * static_cast<int64_t>(length)) % length;
            if (start < 0)
                start += length;
        }
        note.start = static_cast<int>(start);
    }
    SortEvents();
}

void PhraseNoteList::AdjustTiming(int startMode, int lengthMode, bool selectedOnly)
{
    if (startMode == 1 && lengthMode == 1)
        return;
    int64_t anchor = 0;
    if (selectedOnly)
    {
        anchor = -1;
        for (const PhraseNoteEvent& note : events)
        {
            if (note.IsSelected())
            {
                anchor = note.start;
                break;
            }
        }
    }
    for (PhraseNoteEvent& note : events)
    {
        if (selectedOnly && !note.IsSelected())
            continue;
        const int64_t s = note.start;
        switch (startMode)
        {
        case 2:
            note.start = ClampToInt(2 * s - anchor);
            break;
        case 3:
            note.start = ClampToInt(3 * s - 2 * anchor);
            break;
        case -2:
            note.start = ClampToInt(anchor + FloorDiv(s - anchor, 2));
            break;
        case -3:
            note.start = ClampToInt(anchor + (s - anchor) / 3);
            break;
        default:
            break;
        }
        const int64_t len = note.length;
        switch (lengthMode)
        {
        case 2:
            note.length = ClampToInt(len * 2);
            break;
        case 3:
            note.length = ClampToInt(len * 3);
            break;
        case -2:
            note.length = ClampToInt(FloorDiv(len, 2));
            break;
        case -3:
            note.length = ClampToInt(len / 3);
            break;
        default:
            break;
        }
        note.length = std::max(note.length, 16);
    }
    SortEvents();
}

void PhraseNoteList::RemoveNotesByPitch(short pitch, bool above)
{
    const int limit = std::clamp<int>(pitch, 0, 127);
    std::vector<char> drop(static_cast<size_t>(events.CountItems()), 0);
    for (int i = 0; i < events.CountItems(); i++)
    {
        const int rendered = events.ItemAt(i).renderedNote;
        drop[static_cast<size_t>(i)] = above ? rendered > limit : rendered <= limit;
    }
    phrase_notes::RemoveFlagged(events, drop);
}

void PhraseNoteList::ClearAbsoluteNotesFlags()
{
    for (PhraseNoteEvent& note : events)
        note.flags &= ~kNoteOriginalKept;
}

void PhraseNoteList::ResetExpressionFlts()
{
    SetExpressionFlts(1.0f);
}

void PhraseNoteList::SetExpressionFlts(float value)
{
    for (PhraseNoteEvent& note : events)
        note.expression = value;
}

void PhraseNoteList::ResetSemitoneNoteOffsets()
{
    for (PhraseNoteEvent& note : events)
        note.semitoneOffset = 0;
}

void PhraseNoteList::SetAllAbsoluteNotesTo(short note)
{
    for (PhraseNoteEvent& event : events)
    {
        if (event.flags & kNoteAbsolute)
            event.noteValue = static_cast<signed char>(note & 0xFF);
    }
}
