/*
 * Leads into an onset, or out of the phrase, with short passing notes placed by scale steps around
 * the pitch that follows. The searches walk the sorted list one onset at a time, a chord counting
 * once, and sort the list before they look. InsertConnectingNotes runs them on a scratch copy,
 * shortens the chosen notes in the real list and puts altered copies of the next onset's notes
 * into the freed time. ConnectToNextPhrase needs no search: it clears the phrase end and builds
 * its notes from a target pitch and a scale.
 */
#include "PhraseNoteList.h"

#include "IntegerMath.h"
#include "Scale.h"

#include <algorithm>
#include <cstdint>

namespace
{
// A note without pitch cannot lead anywhere or be led to.
bool HasPitch(const PhraseNoteEvent& note)
{
    return note.renderedNote != kRenderedNoteNone;
}

// The end (past the last note) of the onset that begins at index begin: the
// run of notes with the same nominal start.
int OnsetEnd(const TArray<PhraseNoteEvent>& events, int begin)
{
    // Only neighbours are compared, so the list must already be sorted and begin must be a valid
    // index. With nominal starts 0, 0, 240, begin 0 gives 2 and begin 2 gives 3.
    const int64_t nominal = events.ItemAt(begin).NominalStart();
    int end = begin + 1;
    while (end < events.CountItems() && events.ItemAt(end).NominalStart() == nominal)
        end++;
    return end;
}

// Sum and count of the rendered notes of the notes at one nominal start.
struct PitchSum
{
    int64_t sum = 0;
    int64_t count = 0;
};

// True when the average of a lies below the average of b (compared exactly).
bool AverageBelow(const PitchSum& a, const PitchSum& b)
{
    if (a.count == 0 || b.count == 0)
        return false;
    // Cross-multiplying avoids division and rounding: 60 and 64 against a single 65 compares 124 *
    // 1 with 65 * 2, so the first average (62) is below.
    return a.sum * b.count < b.sum * a.count;
}
} // namespace

int PhraseNoteList::CountEventsLongerThan(int minLength)
{
    SortEvents();
    const int count = events.CountItems();
    int found = 0;
    for (int begin = 0; begin < count;)
    {
        const int end = OnsetEnd(events, begin);
        if (end < count)
        {
            // One valid note with pitch is enough to make the whole chord usable.
            bool usable = false;
            for (int i = begin; i < end; i++)
            {
                const PhraseNoteEvent& note = events.ItemAt(i);
                usable = usable || (HasPitch(note) && note.IsValid());
            }
            const int64_t distance =
                events.ItemAt(end).NominalStart() - events.ItemAt(begin).NominalStart();
            // The limit is inclusive: an onset exactly minLength long counts.
            if (usable && distance >= minLength)
                found++;
        }
        else
        {
            // The last onset is measured from its last note's sounding start.
            const PhraseNoteEvent& last = events.ItemAt(count - 1);
            if (HasPitch(last) && last.IsValid() &&
                static_cast<int64_t>(phraseLength) - last.start >= minLength)
                found++;
        }
        begin = end;
    }
    return found;
}

// Finds the onset with zero-based number n among those lasting at least minLength, and returns its
// duration. Both outputs may be null. The pointers handed out refer to elements of this list's own
// storage, so use them before the list is sorted or changed again. On a miss the result is 0 and
// notes keeps whatever it held, so a caller that tests it for emptiness must pass in an empty
// array.
int PhraseNoteList::GetNthEventNotesLongerThan(int n, int minLength,
                                               TArray<PhraseNoteEvent*>* notes, int* start)
{
    SortEvents();
    const int count = events.CountItems();
    int index = 0;
    for (int begin = 0; begin < count;)
    {
        const int end = OnsetEnd(events, begin);
        const int64_t nominal = events.ItemAt(begin).NominalStart();
        bool usable = false;
        for (int i = begin; i < end; i++)
            usable = usable || HasPitch(events.ItemAt(i));
        // The last onset lasts until the phrase end. With phraseLength 1920, onsets at 0, 480 and
        // 1440 and minLength 480, the durations are 480, 960 and 480, so n = 1 reports start 480
        // and returns 960.
        const int64_t next = end < count ? events.ItemAt(end).NominalStart() : phraseLength;
        const int64_t duration = next - nominal;
        if (usable && duration >= minLength)
        {
            if (index == n)
            {
                if (notes != nullptr)
                {
                    notes->MakeEmpty();
                    for (int i = begin; i < end; i++)
                        notes->AddItem(&events.ItemAt(i));
                }
                if (start != nullptr)
                    *start = ClampToInt(nominal);
                return ClampToInt(duration);
            }
            index++;
        }
        begin = end;
    }
    if (start != nullptr)
        *start = 0;
    return 0;
}

TArray<PhraseNoteEvent*> PhraseNoteList::GetNthEventNotesLongerThan(int n, int minLength)
{
    TArray<PhraseNoteEvent*> notes;
    GetNthEventNotesLongerThan(n, minLength, &notes, nullptr);
    return notes;
}

int PhraseNoteList::GetNthEventNotesLongerThan(int n, int minLength,
                                               TArray<PhraseNoteEvent*>& notes)
{
    return GetNthEventNotesLongerThan(n, minLength, &notes, nullptr);
}

// A result of 0 can mean either an onset at the phrase start or no match;
// GetNthEventLongerThanLength tells them apart when minLength is positive.
int PhraseNoteList::GetNthEventLongerThanPosition(int n, int minLength)
{
    int start = 0;
    GetNthEventNotesLongerThan(n, minLength, nullptr, &start);
    return start;
}

int PhraseNoteList::GetNthEventLongerThanLength(int n, int minLength)
{
    return GetNthEventNotesLongerThan(n, minLength, nullptr, nullptr);
}

void PhraseNoteList::InsertConnectingNotes(int count, int mode, int length, rnd_context* ctx)
{
    if (events.IsEmpty())
        return;
    // Passing notes need a length of their own.
    if (length <= 0)
    {
        SortEvents();
        return;
    }
    // Onsets are searched in a copy whose used onsets lose their pitch; the
    // notes themselves change in this list.
    PhraseNoteList work(*this);
    // Modes 4 to 7 are modes 0 to 3 with two passing notes instead of one: mode 6 gives two notes
    // and side 2.
    const bool twoNotes = mode >= 4;
    const int side = mode & ~4;
    const int64_t h = length;
    const int64_t span = twoNotes ? 2 * h : h;
    // The extra 64 ticks are what remains of the chosen onset after the cut. With length 120 and
    // two notes, span is 240 and an onset must last 304.
    const int minLength = ClampToInt(span + 64);
    for (int repetition = 0; repetition < count; repetition++)
    {
        const int qualifying = work.CountEventsLongerThan(minLength);
        // A phrase with a single long onset gains nothing, however large count is.
        if (qualifying < 2)
            break;
        const int n = GetRandomValueBetween(0, qualifying - 1, ctx);
        TArray<PhraseNoteEvent*> chosen;
        int u = 0;
        const int v = work.GetNthEventNotesLongerThan(n, minLength, &chosen, &u);
        // The two searches measure the last onset differently; an onset the
        // second does not find ends the work rather than cutting notes to
        // nothing.
        if (chosen.IsEmpty())
            break;

        // The chosen notes end span ticks before the next onset.
        const int64_t kept = static_cast<int64_t>(v) - span;
        PitchSum from;
        for (PhraseNoteEvent& note : events)
        {
            if (note.NominalStart() != u)
                continue;
            // Notes are only ever shortened; one that already ends early enough keeps its length.
            if (note.length > kept)
                note.length = ClampToInt(kept);
            from.sum += note.renderedNote;
            from.count++;
        }

        // If the last onset was chosen, this is the phrase end. Unless a note starts there,
        // targets stays empty and the onset is shortened without any passing notes.
        const int64_t targetStart = static_cast<int64_t>(u) + v;
        TArray<int> targets;
        PitchSum to;
        for (int i = 0; i < events.CountItems(); i++)
        {
            const PhraseNoteEvent& note = events.ItemAt(i);
            if (note.NominalStart() != targetStart)
                continue;
            // Indices are kept rather than pointers because they still hold when AddEvent grows
            // the list.
            targets.AddItem(i);
            to.sum += note.renderedNote;
            to.count++;
        }

        if (!targets.IsEmpty())
        {
            const bool rising = AverageBelow(from, to);
            // The offset in scale steps from the target. Side 0 approaches from where the line
            // comes from: rising from 60 to 65 gives -1, a step below the target. Side 1 takes the
            // far side, 2 is always above and 3 always below. Any other side leaves 0, which
            // repeats the target's own step.
            int g = 0;
            switch (side)
            {
            case 0:
                g = rising ? -1 : 1;
                break;
            case 1:
                g = rising ? 1 : -1;
                break;
            case 2:
                g = 1;
                break;
            case 3:
                g = -1;
                break;
            default:
                break;
            }
            for (int index : targets)
            {
                // Copied before appending: the append may move the storage.
                PhraseNoteEvent copy(events.ItemAt(index));
                // Placed from the target's nominal start, without its offset.
                const int64_t nominal = copy.NominalStart();
                copy.startOffset = 0;
                copy.length = static_cast<int>(h);
                const signed char steps = copy.scaleSteps;
                if (twoNotes)
                {
                    // Two notes enclose the target, one on each side. For a target at 960 with h
                    // 120 they start at 720 and 840.
                    copy.start = ClampToInt(nominal - 2 * h);
                    copy.scaleSteps = static_cast<signed char>(steps + g);
                    AddEvent(copy);
                    copy.start = ClampToInt(nominal - h);
                    copy.scaleSteps = static_cast<signed char>(steps - g);
                    AddEvent(copy);
                }
                else
                {
                    copy.start = ClampToInt(nominal - h);
                    copy.scaleSteps = static_cast<signed char>(steps + g);
                    AddEvent(copy);
                }
            }
        }

        // Without pitch this onset no longer qualifies in later repetitions, yet its start stays
        // in the copy, so the distances between the other onsets do not change.
        for (PhraseNoteEvent* note : chosen)
            note->renderedNote = kRenderedNoteNone;
    }
    SortEvents();
}

void PhraseNoteList::ConnectToNextPhrase(int noteCount, int mode, int length, rnd_context* ctx,
                                         int targetNote, Scale* scale)
{
    const int64_t b = length;
    // The approach notes fill the phrase exactly to its end: phraseLength 1920 with two notes of
    // 120 gives 1680, and the second starts at 1800. A value below 1 must not reach SplitEvents,
    // which would take it as the full phrase length.
    const int64_t first = static_cast<int64_t>(phraseLength) - noteCount * b;
    // Without a scale, a length, or room before the phrase end the notes
    // cannot be placed.
    if ((noteCount != 1 && noteCount != 2) || scale == nullptr || b <= 0 || first <= 0)
    {
        SortEvents();
        return;
    }
    int degree = 0;
    int octave = 0;
    int deviation = 0;
    scale->ConvertAbsoluteToScale(static_cast<short>(targetNote), degree, octave, deviation);
    // A negative degree means the target has no usable place in the scale. This is tested before
    // SplitEvents so that the phrase keeps its ending.
    if (degree < 0)
    {
        SortEvents();
        return;
    }
    SplitEvents(static_cast<int>(first), false);
    // Nothing left to lead from.
    if (events.IsEmpty())
        return;
    // The pitch of the last entry in list order, which for a chord is one note and not an average.
    const int e = events.ItemAt(events.CountItems() - 1).renderedNote;

    PhraseNoteEvent note;
    note.length = static_cast<int>(b);
    note.expression = 1.0f;
    note.flags = kNoteScale;
    note.noteValue = static_cast<signed char>(degree);
    note.octave = static_cast<signed char>(octave);
    note.semitoneOffset = 0;
    note.velocityLevel = -2;

    const bool random = mode >= 2;
    const bool opposite = mode == 1;
    // The cut has already been made, so when the pitch repeats the phrase end stays cleared
    // although no note is added.
    if (!random && targetNote == e)
    {
        SortEvents();
        return;
    }
    // Approach steps towards the target from the side of the last note.
    const int toward = targetNote < e ? 1 : -1;
    if (noteCount == 1)
    {
        int steps = 0;
        if (random)
            steps = rndflt_local(ctx) < 0.5f ? -1 : 1;
        else
            steps = opposite ? -toward : toward;
        note.start = static_cast<int>(first);
        note.scaleSteps = static_cast<signed char>(steps);
        InsertEvent(&note, true);
    }
    else
    {
        int s1 = 0;
        int s2 = 0;
        if (random)
        {
            const float x = rndflt_local(ctx);
            // A draw below 0.5 puts the first note on the last note's side of the target and the
            // second on the other side; a higher draw swaps them.
            const bool below = (x < 0.5f && targetNote >= e) || (x >= 0.5f && targetNote < e);
            s1 = below ? -1 : 1;
            s2 = below ? 1 : -1;
        }
        else
        {
            const int sign = opposite ? -toward : toward;
            // Both notes stay on one side and close in: from 67 to 60 they lie two steps, then one
            // step above the target.
            s1 = 2 * sign;
            s2 = sign;
        }
        note.start = static_cast<int>(first);
        note.scaleSteps = static_cast<signed char>(s1);
        InsertEvent(&note, false);
        note.start = static_cast<int>(first + b);
        note.scaleSteps = static_cast<signed char>(s2);
        InsertEvent(&note, false);
    }
    SortEvents();
}
