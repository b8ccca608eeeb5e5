// The read-only questions of a phrase note list. Each walks the notes once
// in list order; none changes the list, and index results are appended.
#include "BeatTiming.h"
#include "IntegerMath.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "TList.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Starting value of the shortest-length searches; it also caps their result.
constexpr int kNoShortest = 10000000;
// The n-th time of a list with fewer distinct times.
constexpr int kNoTime = -100;

// Ends and nominal starts in 64 bits: sums of stored values never wrap.
int64_t EndOf(const PhraseNoteEvent& note)
{
    return note.End();
}

int64_t NominalStartOf(const PhraseNoteEvent& note)
{
    return note.NominalStart();
}
} // namespace

// Counts runs of equal nominal starts, so the notes of a chord give one time. It compares
// neighbours alone: nominal starts 0, 0, 256, 0 give 3, because the return to 0 begins a new run.
// NthTime numbers times by the same rule, and the two must change together.
int PhraseNoteList::CountTimes() const
{
    int times = 0;
    int64_t previous = -1;
    for (const PhraseNoteEvent& note : events)
    {
        const int64_t nominal = NominalStartOf(note);
        if (nominal != previous)
            times++;
        previous = nominal;
    }
    return times;
}

// The range is half open and tests the stored start, not the nominal one. Adjacent ranges
// therefore count a note on their shared border once, and a range with to at or below from gives
// 0.
int PhraseNoteList::CountNotesBeginningBetween(int from, int to) const
{
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const PhraseNoteEvent& n)
                                          { return from <= n.start && n.start < to; }));
}

int PhraseNoteList::CountDownBeatsBetween(int from, int to, Signature signature) const
{
    // The bar length must not be 0, since it is the divisor of the remainder below. Bars are
    // measured from time 0 of the list, not from the start of the range.
    const int bar = BeatTiming::BarLengthOf(signature);
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const PhraseNoteEvent& n) {
                                              return from <= n.start && n.start < to &&
                                                     n.start % bar == 0;
                                          }));
}

// Counts from 0 at the front, or from -1 at the back, and moves on one number per distinct nominal
// start. With nominal starts 0, 0, 256, 512, n = 1 gives 256, n = -1 gives 512 and n = -3 gives 0.
int PhraseNoteList::NthTime(int n) const
{
    const int count = events.CountItems();
    int64_t previous = -1;
    if (n >= 0)
    {
        int number = -1;
        for (int i = 0; i < count; i++)
        {
            const int64_t nominal = NominalStartOf(events.ItemAt(i));
            // The order of the two tests matters: the number is raised only when the time has
            // changed, so further notes of a chord do not use up a number.
            if (nominal != previous && ++number == n)
                return static_cast<int>(nominal);
            previous = nominal;
        }
    }
    else
    {
        int number = 0;
        for (int i = count - 1; i >= 0; i--)
        {
            const int64_t nominal = NominalStartOf(events.ItemAt(i));
            if (nominal != previous && --number == n)
                return static_cast<int>(nominal);
            previous = nominal;
        }
    }
    return kNoTime;
}

// Finds the time first, then compares the whole list with it, so notes sharing that nominal start
// are found even when they are not neighbours.
void PhraseNoteList::GetNthTimeEvents(TArray<int>& out, int n) const
{
    if (events.IsEmpty())
        return;
    const int64_t time = NthTime(n);
    for (int i = 0; i < events.CountItems(); i++)
    {
        if (NominalStartOf(events.ItemAt(i)) == time)
            out.AddItem(i);
    }
}

// Unlike the index version above, this leaves out notes without a valid rendered note. The
// pointers lead to the list's own elements, so sorting, adding or removing notes can leave them
// pointing at another note or at none.
void PhraseNoteList::GetNthTimeEventPtrs(TList<PhraseNoteEvent*>* out, int n)
{
    if (out == nullptr || events.IsEmpty())
        return;
    const int64_t time = NthTime(n);
    for (PhraseNoteEvent& note : events)
    {
        if (NominalStartOf(note) == time && note.HasValidRenderedNote())
            out->AddItem(&note);
    }
}

void PhraseNoteList::GetEventsWithSameRenderedNote(TArray<int>& out, short note) const
{
    for (int i = 0; i < events.CountItems(); i++)
    {
        if (events.ItemAt(i).renderedNote == note)
            out.AddItem(i);
    }
}

// Both borders belong to the window: time 256 with tolerance 10 accepts starts from 246 to 266. A
// negative tolerance accepts nothing. The borders are computed in 64 bits because time plus or
// minus tolerance could overflow an int.
void PhraseNoteList::GetEventsStartingAtTime(TArray<int>& out, int time, int tolerance) const
{
    for (int i = 0; i < events.CountItems(); i++)
    {
        const int64_t s = events.ItemAt(i).start;
        if (static_cast<int64_t>(time) - tolerance <= s &&
            s <= static_cast<int64_t>(time) + tolerance)
            out.AddItem(i);
    }
}

// Uses the same window as GetEventsStartingAtTime, so the result equals the number of indexes that
// method would append. Keep the two conditions alike.
int PhraseNoteList::CountEventsStartingAtTime(int time, int tolerance) const
{
    return static_cast<int>(
        std::count_if(events.begin(), events.end(),
                      [&](const PhraseNoteEvent& n)
                      {
                          return static_cast<int64_t>(time) - tolerance <= n.start &&
                                 n.start <= static_cast<int64_t>(time) + tolerance;
                      }));
}

void PhraseNoteList::GetEventsEndingAtTime(TArray<int>& out, int time, int tolerance) const
{
    for (int i = 0; i < events.CountItems(); i++)
    {
        const int64_t e = EndOf(events.ItemAt(i));
        if (static_cast<int64_t>(time) - tolerance <= e &&
            e <= static_cast<int64_t>(time) + tolerance)
            out.AddItem(i);
    }
}

// Both from and to are included here, unlike the half-open ranges used for starts, so a note
// ending exactly at to is listed.
void PhraseNoteList::GetEventsEndingBetweenTime(TArray<int>& out, int from, int to) const
{
    for (int i = 0; i < events.CountItems(); i++)
    {
        const int64_t e = EndOf(events.ItemAt(i));
        if (from <= e && e <= to)
            out.AddItem(i);
    }
}

// Takes notes that lie wholly inside: the nominal start is checked on the left and the end on the
// right. A note that begins inside but ends after to is left out.
void PhraseNoteList::GetEventsInRange(TArray<int>& out, int from, int to) const
{
    for (int i = 0; i < events.CountItems(); i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        if (NominalStartOf(note) >= from && EndOf(note) <= to)
            out.AddItem(i);
    }
}

// The return value is the latest end among the notes appended by this call, not their number. It
// stays 0 when no note begins in the range, and it may lie beyond to, since the ends are not cut.
int PhraseNoteList::GetEventsBeginningInRange(TArray<int>& out, int from, int to) const
{
    int64_t latest = 0;
    for (int i = 0; i < events.CountItems(); i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        const int64_t nominal = NominalStartOf(note);
        if (from <= nominal && nominal < to)
        {
            out.AddItem(i);
            latest = std::max(latest, EndOf(note));
        }
    }
    return static_cast<int>(latest);
}

void PhraseNoteList::FindEventsBeginningAt(int time, TArray<int>& out) const
{
    for (int i = 0; i < events.CountItems(); i++)
    {
        if (NominalStartOf(events.ItemAt(i)) == time)
            out.AddItem(i);
    }
}

// Appends notes that begin in the range and also those that began earlier and still sound past its
// start. For the range 256 to 512, a note at 0 with length 300 is listed, while one with length
// 256 is not, because it stops just as the range begins.
int PhraseNoteList::GetEventsCrossingRange(TArray<int>& out, int from, int to) const
{
    int64_t latest = 0;
    for (int i = 0; i < events.CountItems(); i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        const int64_t nominal = NominalStartOf(note);
        const bool soundsInto = nominal < from && nominal + note.length > from;
        const bool beginsIn = from <= nominal && nominal < to;
        if (soundsInto || beginsIn)
            out.AddItem(i);
        // Notes that merely sound into the range do not count towards the returned end. If there
        // are no others, the result is 0 although indexes were appended.
        if (beginsIn)
            latest = std::max(latest, EndOf(note));
    }
    return static_cast<int>(latest);
}

// Strict on both sides: a note that starts or ends exactly at time does not cross it, so a cut
// there would leave the note whole.
bool PhraseNoteList::HasNoteCrossing(int time) const
{
    return std::any_of(events.begin(), events.end(),
                       [&](const PhraseNoteEvent& n) { return n.start < time && time < EndOf(n); });
}

// The strict comparison keeps the first of several equally short notes. Index 0 also comes back
// for an empty list, so callers that use it to read a note must test for emptiness first, as
// GetShortestEvents does.
int PhraseNoteList::GetShortestEvent() const
{
    int best = kNoShortest;
    int index = 0;
    for (int i = 0; i < events.CountItems(); i++)
    {
        if (events.ItemAt(i).length < best)
        {
            best = events.ItemAt(i).length;
            index = i;
        }
    }
    return index;
}

// The first of equally long notes wins. Index 0 is also the answer for an empty list and for one
// in which no length is above 0.
int PhraseNoteList::GetLongestEvent() const
{
    int best = 0;
    int index = 0;
    for (int i = 0; i < events.CountItems(); i++)
    {
        if (events.ItemAt(i).length > best)
        {
            best = events.ItemAt(i).length;
            index = i;
        }
    }
    return index;
}

void PhraseNoteList::GetShortestEvents(TArray<int>& out, int) const
{
    if (events.IsEmpty())
        return;
    const int shortest = events.ItemAt(GetShortestEvent()).length;
    // If no length is below the cap, the search falls back to index 0, whose length may be larger.
    // The cap then becomes the wanted length, and just the notes of exactly that length match.
    const int wanted = std::min(shortest, kNoShortest);
    for (int i = 0; i < events.CountItems(); i++)
    {
        if (events.ItemAt(i).length == wanted)
            out.AddItem(i);
    }
}

void PhraseNoteList::GetLongestEvents(TArray<int>& out, int) const
{
    if (events.IsEmpty())
        return;
    // Raised to 0 because the search falls back to index 0 when no length is positive, and that
    // note may have a negative length. In that case the notes of length 0 are listed.
    const int longest = std::max(events.ItemAt(GetLongestEvent()).length, 0);
    for (int i = 0; i < events.CountItems(); i++)
    {
        if (events.ItemAt(i).length == longest)
            out.AddItem(i);
    }
}

namespace
{
// Sections between note starts: the lead-in before the first note is index
// -1, the section from note i to the next start (the last note's to the
// phrase end) is index i. Sums in 64 bits, results within int.
struct Sections
{
    // Held by reference, so a Sections object must not outlive the list it was built from.
    const TArray<PhraseNoteEvent>& events;
    int64_t phraseLength;

    int Count() const { return events.CountItems(); }
    int64_t Start(int i) const { return events.ItemAt(i).start; }
    // Valid for i from 0 to Count() - 2, as it reads the following note. It is 0 between two notes
    // of a chord.
    int64_t Gap(int i) const { return Start(i + 1) - Start(i); }
    // Needs at least one note. The result is negative when the last note starts past the phrase
    // end.
    int64_t Tail() const { return phraseLength - Start(Count() - 1); }

    // Second pass of the section searches: the caller has found the extreme length, and this
    // appends sections that match it exactly. The list must not be empty, because Start(0) is read
    // at once. A null out skips the pass when just the length is wanted.
    void Collect(int64_t result, bool withEnds, TArray<int>* out) const
    {
        if (out == nullptr)
            return;
        const int n = Count();
        const int64_t s0 = Start(0);
        // With the first note at 0 or earlier there is no lead-in. If that note is also the last,
        // its section runs to the phrase end and so counts as an end section.
        if (s0 < 1)
        {
            if (n >= 2)
            {
                if (Gap(0) == result)
                    out->AddItem(0);
            }
            else if (withEnds && phraseLength - s0 == result)
            {
                out->AddItem(0);
            }
        }
        else if (withEnds && s0 == result)
        {
            out->AddItem(-1);
        }
        for (int i = 1; i < n; i++)
        {
            if (i < n - 1)
            {
                if (Gap(i) == result)
                    out->AddItem(i);
            }
            else if (withEnds && Tail() == result)
            {
                out->AddItem(i);
            }
        }
    }
};

} // namespace

// The phrase end comes from the length argument, not from the list's own phrase length. withEnds
// adds the lead-in and the tail to the gaps between starts. Starts 0, 128, 512 with length 1024
// give sections of 128, 384 and 512: the result is 128 and index 0 is appended.
int PhraseNoteList::GetShortestSections(int length, bool withEnds, TArray<int>* out) const
{
    const int n = events.CountItems();
    if (n == 0)
        return kNoShortest;
    const Sections sections{events, length};
    const int64_t s0 = sections.Start(0);
    int64_t result = kNoShortest;
    if (!withEnds)
    {
        for (int i = 0; i + 1 < n; i++)
        {
            const int64_t gap = sections.Gap(i);
            // A gap of 0 comes from notes that share a start. Without this test a single chord
            // would make the shortest section 0.
            if (gap != 0 && gap < result)
                result = gap;
        }
    }
    else if (s0 < 1 && n == 1)
    {
        result = std::min<int64_t>(length - s0, kNoShortest);
    }
    else
    {
        result = s0 >= 1 ? std::min<int64_t>(s0, kNoShortest) : kNoShortest;
        if (n >= 2)
        {
            const int64_t first = sections.Gap(0);
            if (first != 0 && first < result)
                result = first;
            for (int i = 1; i + 1 < n; i++)
            {
                const int64_t gap = sections.Gap(i);
                if (gap != 0 && gap <= result)
                    result = gap;
            }
            // No zero test applies to the tail: a last note starting at the phrase end gives 0,
            // and one starting beyond it gives a negative result.
            if (sections.Tail() <= result)
                result = sections.Tail();
        }
    }
    sections.Collect(result, withEnds, out);
    return ClampToInt(result);
}

// Mirrors the shortest search but starts from 0, which is also the answer for an empty list.
// Starts 0, 128, 512 with length 1024 and withEnds give 512, the tail, and index 2 is appended;
// without ends the result is 384 at index 1.
int PhraseNoteList::GetLongestSections(int length, bool withEnds, TArray<int>* out) const
{
    const int n = events.CountItems();
    if (n == 0)
        return 0;
    const Sections sections{events, length};
    const int64_t s0 = sections.Start(0);
    int64_t result = 0;
    if (s0 < 1)
    {
        if (n >= 2)
            result = std::max<int64_t>(sections.Gap(0), 0);
        else if (withEnds)
            result = std::max<int64_t>(length - s0, 0);
    }
    else if (withEnds)
    {
        result = s0;
    }
    for (int i = 1; i + 1 < n; i++)
        result = std::max(result, sections.Gap(i));
    if (withEnds && n >= 2)
        result = std::max(result, sections.Tail());
    sections.Collect(result, withEnds, out);
    return ClampToInt(result);
}

// Gives 0 when no note has a valid pitch, which looks the same as a real pitch 0.
// GetLowestRenderedNote gives 127 in that case, so a lowest value above the highest one reveals
// that there was nothing to measure.
int PhraseNoteList::GetHighestRenderedNote() const
{
    int best = 0;
    for (const PhraseNoteEvent& note : events)
    {
        if (note.HasValidRenderedNote())
            best = std::max<int>(best, note.renderedNote);
    }
    return best;
}

int PhraseNoteList::GetLowestRenderedNote() const
{
    int best = 127;
    for (const PhraseNoteEvent& note : events)
    {
        if (note.HasValidRenderedNote())
            best = std::min<int>(best, note.renderedNote);
    }
    return best;
}

// Works on the stored note value instead of the rendered pitch. Negative values are passed over,
// and without any other value the result is 0.
int PhraseNoteList::GetHighestAbsoluteNote() const
{
    int best = 0;
    for (const PhraseNoteEvent& note : events)
    {
        if (note.noteValue >= 0)
            best = std::max<int>(best, note.noteValue);
    }
    return best;
}

int PhraseNoteList::GetLowestAbsoluteNote() const
{
    int best = 127;
    for (const PhraseNoteEvent& note : events)
    {
        if (note.noteValue >= 0)
            best = std::min<int>(best, note.noteValue);
    }
    return best;
}

namespace
{
// Walks the notes while they start at or before the range's end; among the
// notes starting inside [from, from + length) with a playable pitch, the
// index of the best by better(candidate, best).
template <class Better>
int BestIndexInRange(const TArray<PhraseNoteEvent>& events, int from, int length, int initial,
                     Better better)
{
    // Computed in 64 bits so that a large length added to from does not overflow.
    const int64_t end = static_cast<int64_t>(from) + length;
    int best = initial;
    int index = -1;
    for (int i = 0; i < events.CountItems(); i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        // Stopping here relies on start order: in an unsorted list, later notes that lie inside
        // the range would be missed.
        if (note.start > end)
            break;
        if (note.start >= from && note.start < end && note.HasValidRenderedNote() &&
            better(note.renderedNote, best))
        {
            best = note.renderedNote;
            index = i;
        }
    }
    // Still -1 when no note in the range beat the initial value.
    return index;
}
} // namespace

int PhraseNoteList::GetHighestRenderedNoteIndexInRange(int from, int length) const
{
    return BestIndexInRange(events, from, length, 0, [](int a, int b) { return a > b; });
}

int PhraseNoteList::GetLowestRenderedNoteIndexInRange(int from, int length) const
{
    // The initial 1000 lies above the 128 pitches, so the first playable note in the range beats
    // it. The strict comparison then keeps the earliest of equally low notes.
    return BestIndexInRange(events, from, length, 1000, [](int a, int b) { return a < b; });
}

// Returns the pitch rather than an index, and 0 when the range holds no playable note. Like the
// index searches, it stops early and needs start order.
int PhraseNoteList::GetHighestRenderedNoteInRange(int from, int length) const
{
    const int64_t end = static_cast<int64_t>(from) + length;
    int best = 0;
    for (const PhraseNoteEvent& note : events)
    {
        if (note.start > end)
            break;
        if (note.start >= from && note.start < end && note.HasValidRenderedNote())
            best = std::max<int>(best, note.renderedNote);
    }
    return best;
}

void PhraseNoteList::GetAllRenderedNotes(TArray<int>& out) const
{
    // One mark per pitch removes duplicates and lets the second loop append in rising order. The
    // validity test before each write is essential, as it keeps the index inside the 128 entries.
    bool present[128] = {};
    for (const PhraseNoteEvent& note : events)
    {
        if (note.HasValidRenderedNote())
            present[note.renderedNote] = true;
    }
    for (int pitch = 0; pitch < 128; pitch++)
    {
        if (present[pitch])
            out.AddItem(pitch);
    }
}

bool PhraseNoteList::HasAbsoluteNote() const
{
    return std::any_of(events.begin(), events.end(),
                       [](const PhraseNoteEvent& n) { return (n.flags & kNoteAbsolute) != 0; });
}

bool PhraseNoteList::HasNoteIndex(int value) const
{
    return std::any_of(events.begin(), events.end(),
                       [&](const PhraseNoteEvent& n) { return n.noteValue == value; });
}

bool PhraseNoteList::HasNotesToRestore() const
{
    return std::any_of(events.begin(), events.end(),
                       [](const PhraseNoteEvent& n) { return (n.flags & kNoteOriginalKept) != 0; });
}

// Compares each note with the later ones and gives up at the first collision. Notes that merely
// touch are fine: after a note ending at 256, a start at 256 passes, while a start at 200 makes
// the list polyphonic. An empty list or a single note is monophonic.
bool PhraseNoteList::IsMonophonic() const
{
    const int count = events.CountItems();
    for (int i = 0; i + 1 < count; i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        const int64_t end = EndOf(note);
        int sounding = 1;
        // In start order, the first later note that starts at or after this end proves that no
        // further one can overlap, so the scan stops there.
        for (int l = i + 1; l < count && events.ItemAt(l).start < end; l++)
        {
            const PhraseNoteEvent& later = events.ItemAt(l);
            if (note.length == 0)
            {
                // A zero-length note only collides with notes sounding over it.
                if (later.start <= note.start && EndOf(later) > note.start)
                    sounding++;
            }
            else if (later.start >= note.start || EndOf(later) > note.start)
            {
                sounding++;
            }
        }
        if (sounding >= 2)
            return false;
    }
    return true;
}

// Returns the number of selected notes; a null out makes it a pure count. list and instance are
// not read, just stored in each record beside the index, so the caller must pass the ones that
// belong to this list.
int PhraseNoteList::GetSelectedNotes(TArray<SelectedPhraseAndNote>* out,
                                     TArray<PhraseNoteEvent>* list, PhraseInstance* instance) const
{
    int selected = 0;
    for (int i = 0; i < events.CountItems(); i++)
    {
        if (!events.ItemAt(i).IsSelected())
            continue;
        selected++;
        if (out != nullptr)
            out->AddItem(SelectedPhraseAndNote{instance, list, i});
    }
    return selected;
}

void PhraseNoteList::GetSelectedNotes(PhraseNoteList& out) const
{
    // Counted first: out may be this list.
    const int count = events.CountItems();
    for (int i = 0; i < count; i++)
    {
        if (events.ItemAt(i).IsSelected())
            out.AddEvent(events.ItemAt(i));
    }
}

// Distinguishes two cases without a selected note: an empty list gives 0, a list with nothing
// selected gives -1. Otherwise it returns the start of the first selected note in list order.
int PhraseNoteList::GetFirstSelectedNotePosition() const
{
    if (events.IsEmpty())
        return 0;
    for (const PhraseNoteEvent& note : events)
    {
        if (note.IsSelected())
            return note.start;
    }
    return -1;
}

// Describes note by its distance from reference and does not touch the list's events. Without a
// scale the distance is in semitones and the call succeeds; with one it is in scale steps, and a
// note off the scale makes it return false. Each output pointer may be null.
bool PhraseNoteList::GetNoteProperties(short note, bool bass, short reference, NoteFlag* kind,
                                       int* index, int* steps, int scaleSize, short* scaleNotes)
{
    if (index != nullptr)
        *index = 0;
    if (scaleSize < 1 || scaleNotes == nullptr)
    {
        if (kind != nullptr)
            *kind =
                bass ? (kNoteBass | kNoteSemitoneDistance) : (kNoteChord | kNoteSemitoneDistance);
        if (steps != nullptr)
            *steps = note - reference;
        return true;
    }
    const Scale scale("noname", scaleSize, scaleNotes);
    if (kind != nullptr)
        *kind = bass ? (kNoteBass | kNoteStepDistance) : (kNoteChord | kNoteStepDistance);
    // Set before the walk, so steps holds 0 both for equal notes and when the call fails. kind has
    // been written by then too, so a caller must check the return value before using either.
    if (steps != nullptr)
        *steps = 0;
    // Equal notes must leave here: the walk begins one pitch past reference and moves away from
    // it, so it would not meet the note. This path does not test whether the note is on the scale.
    if (note == reference)
        return true;
    // Every scale note passed on the way counts one step; the walk ends on
    // the note itself, which must be on the scale.
    const int direction = note > reference ? 1 : -1;
    int counted = 0;
    // No upper bound is needed, since direction points at note and the walk meets it after as many
    // rounds as there are semitones between them. From 60 to 64, with 62 and 64 on the scale but
    // 61 and 63 off it, counted ends at 2; reference itself is not counted.
    for (int pitch = reference + direction;; pitch += direction)
    {
        const bool onScale = scale.IncludesNote(static_cast<short>(pitch));
        if (onScale)
            counted += direction;
        if (pitch == note)
        {
            if (!onScale)
                return false;
            if (steps != nullptr)
                *steps = counted;
            return true;
        }
    }
}
