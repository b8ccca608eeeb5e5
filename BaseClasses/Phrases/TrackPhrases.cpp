// The track's phrase-list queries, selection, the chord and scale at a
// tick, and the extended display of its curves and variation rows. The
// queries take no lock: they run on the thread that edits.
#include "Track.h"

#include "BasicChord.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

// The phrase is not looked at: the whole range from 0 to kWholeTrackEnd is invalidated, so calling
// this for several phrases in turn repeats the same work.
void Track::InvalidatePhrase(PhraseInstance*, bool notifyFlag)
{
    InvalidatePhrases(0, kWholeTrackEnd, notifyFlag);
}

// The list is allocated here and kept nowhere, so the caller has to delete it; its items are the
// track's own phrases, not copies. With nothing selected the result is an empty list, not null.
TList<PhraseInstance*>* Track::ListOfSelectedPhrases() const
{
    auto* list = new TList<PhraseInstance*>();
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (phrase != nullptr && phrase->selected)
            list->AddItem(phrase);
    }
    return list;
}

// Covers the whole track whichever phrase is passed, and asks for the notification that
// InvalidatePhrase leaves to its caller.
void Track::UpdateGhostPhrases(PhraseInstance*)
{
    InvalidatePhrases(0, kWholeTrackEnd, true);
}

namespace
{
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;

// The exclusive end tick, summed in 64 bits because position plus length can pass the range of
// int: 2147483000 + 1920 is 2147484920, above INT_MAX.
int64_t EndOf(PhraseInstance* phrase)
{
    return static_cast<int64_t>(phrase->position) + phrase->Length();
}

// Fallbacks of GetScaleAt and GetChordAt: one per thread, so editors of
// two songs never overwrite each other's.
Scale& FallbackScaleForThread()
{
    thread_local Scale scale;
    return scale;
}

BasicChord& FallbackChordForThread()
{
    thread_local BasicChord chord;
    return chord;
}
} // namespace

// Counts only the phrases whose state flips, so 0 tells the caller that nothing changed.
int Track::SelectAllPhrases()
{
    int changed = 0;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (!phrase->selected)
        {
            phrase->selected = true;
            ++changed;
        }
    }
    return changed;
}

int Track::DeselectAllPhrases()
{
    int changed = 0;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (phrase->selected)
        {
            phrase->selected = false;
            ++changed;
        }
    }
    return changed;
}

// A phrase carries its notes in three lists, each with its own selection; clearing only one would
// leave notes selected in the others.
void Track::DeselectAllNotes()
{
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        phrase->def.noteList.DeselectAllEvents();
        phrase->renderedNotes.DeselectAllEvents();
        phrase->editingNotes.DeselectAllEvents();
    }
}

// The span reaches from the earliest start to the latest end of the selected phrases, gaps
// included: phrases at 0-480 and 960-1440 give 0 and 1440. Either pointer may be null. With no
// selection the outputs are still written, as -10001 and 0, so go by the returned value.
bool Track::HasSelectedPhrase(int* start, int* end) const
{
    bool any = false;
    int64_t first = -10001;
    int64_t last = 0;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (!phrase->selected)
            continue;
        const int64_t phraseEnd = EndOf(phrase);
        // The first selected phrase is taken without comparing: no start at 0 or later would ever
        // be below the initial -10001.
        if (!any || phrase->position < first)
            first = phrase->position;
        if (!any || phraseEnd > last)
            last = phraseEnd;
        any = true;
    }
    if (start != nullptr)
        *start = static_cast<int>(first);
    // The 64-bit end is capped at INT_MAX, since a plain cast could turn a very late end negative.
    if (end != nullptr)
        *end = static_cast<int>(std::min<int64_t>(last, INT_MAX));
    return any;
}

int Track::GetListOfSelectedPhrases(TList<PhraseInstance*>* list) const
{
    if (list == nullptr)
        return 0;
    GetListOfSelectedPhrases(*list);
    return list->CountItems();
}

// The list is refilled from empty, so what it held before is lost; the phrases keep the order of
// the track's list.
void Track::GetListOfSelectedPhrases(TList<PhraseInstance*>& list) const
{
    list.MakeEmpty();
    for (int i = 0; i < phrases.CountItems(); ++i)
        if (phrases.ItemAt(i)->selected)
            list.AddItem(phrases.ItemAt(i));
}

void Track::GetListOfPhrases(TList<PhraseInstance*>* list, int start, int end, bool overlapping)
{
    if (list == nullptr)
        return;
    list->MakeEmpty();
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        const int64_t phraseEnd = EndOf(phrase);
        bool take;
        if (overlapping)
            take = (phrase->position >= start && phrase->position < end) ||
                   (phrase->position < start && phraseEnd > start && phraseEnd <= end);
        else
            take = phrase->position >= start && phraseEnd <= end;
        if (take)
            list->AddItem(phrase);
    }
}

bool Track::HasPhrase(PhraseInstance* instance) const
{
    return instance != nullptr && phrases.HasItem(instance);
}

// When two phrases share an ID, the one earlier in the list is returned.
PhraseInstance* Track::FindPhrase(int id) const
{
    for (int i = 0; i < phrases.CountItems(); ++i)
        if (phrases.ItemAt(i)->id == id)
            return phrases.ItemAt(i);
    return nullptr;
}

// The end is exclusive: a phrase at 0 with length 480 covers ticks 0 to 479, and tick 480 belongs
// to whatever starts there. A phrase of length 0 is never found, and where phrases overlap the
// earlier one in the list wins.
PhraseInstance* Track::LocatePhraseAtTime(int tick)
{
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (phrase->position <= tick && tick < EndOf(phrase))
            return phrase;
    }
    return nullptr;
}

// With orLater the first phrase in list order that starts at or after the tick is returned.
// Candidates are not compared, so it is the nearest one only while the list is ordered by
// position.
PhraseInstance* Track::LocatePhraseBeginningAtTime(int tick, bool orLater) const
{
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (phrase->position == tick || (orLater && phrase->position > tick))
            return phrase;
    }
    return nullptr;
}

// Picks the phrase whose end lies closest to the tick on either side, and on equal ends the one
// whose start is closer, which favours the shorter phrase when both end at the tick.
PhraseInstance* Track::LocatePhraseEndingAtTime(int tick, bool nearest)
{
    PhraseInstance* best = nullptr;
    int64_t bestEnd = 0;
    int64_t bestStart = 0;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        const int64_t endDistance = std::llabs(EndOf(phrase) - tick);
        const int64_t startDistance = std::llabs(static_cast<int64_t>(phrase->position) - tick);
        if (best == nullptr || endDistance < bestEnd ||
            (endDistance == bestEnd && startDistance < bestStart))
        {
            best = phrase;
            bestEnd = endDistance;
            bestStart = startDistance;
        }
    }
    // Checking the winner is enough for an exact match: it has the smallest distance, so if that
    // is not 0 no phrase ends at the tick.
    if (best != nullptr && !nearest && bestEnd != 0)
        return nullptr;
    return best;
}

TArray<PhraseNoteEvent> Track::CollectNotesFromPhrases(int start, int end)
{
    TArray<PhraseNoteEvent> notes;
    if (start >= end)
        return notes;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        // Skips phrases wholly outside the half-open range; one that ends exactly at start has
        // nothing in it.
        if (phrase->position >= end || EndOf(phrase) <= start)
            continue;
        const PhraseNoteList& list = phrase->def.noteList;
        for (int n = 0; n < list.CountEvents(); ++n)
        {
            const int64_t absolute = static_cast<int64_t>(phrase->position) + list.EventAt(n).start;
            // A note counts by its start alone, so one that begins before the range and sounds
            // into it is left out.
            if (absolute < start || absolute >= end)
                continue;
            // Works on a copy, so the phrase's note keeps its start relative to the phrase. In a
            // phrase at 960, a note at 100 is returned with start 1060.
            PhraseNoteEvent note = list.EventAt(n);
            note.start = static_cast<int32_t>(absolute);
            notes.AddItem(note);
        }
    }
    return notes;
}

// With nullWhenNone false the result is never null. The fallback is shared by all calls on this
// thread, so its pointer should not be kept as if it belonged to one tick.
Scale* Track::GetScaleAt(int tick, bool nullWhenNone)
{
    SongFragment* fragment =
        song != nullptr ? song->LocateNearestFragmentByTime(tick, -1).first : nullptr;
    Scale* scale = fragment != nullptr ? fragment->FindScale(kUsage) : nullptr;
    if (scale != nullptr || nullWhenNone)
        return scale;
    Scale& fallback = FallbackScaleForThread();
    fallback.SetToCMajor();
    return &fallback;
}

BasicChord* Track::GetChordAt(int tick, bool nullWhenNone)
{
    SongFragment* fragment =
        song != nullptr ? song->LocateNearestFragmentByTime(tick, -1).first : nullptr;
    BasicChord* chord = fragment != nullptr ? fragment->FindChord(kUsage) : nullptr;
    if (chord != nullptr || nullWhenNone)
        return chord;
    BasicChord& fallback = FallbackChordForThread();
    // Set anew on each use, because callers get a pointer they can write through and may have
    // changed it.
    fallback.SetTo("Major", 0, 4, 7);
    return &fallback;
}

// Returns at once when the cached extended member already equals the flag; IsExtended refreshes
// that member from the curves and rows.
void Track::Extend(bool flag)
{
    if (extended == flag)
        return;
    if (curves != nullptr)
    {
        for (int i = 0; i < curves->CountCurves(); ++i)
        {
            MIDICCCurve* curve = curves->CurveAt(i);
            if (curve == nullptr)
                continue;
            // Clearing reaches constant curves too, while setting passes them over.
            if (!flag)
                curve->ClearFlags(MIDICCCurve::kExtended);
            else if ((curve->StateFlags() & MIDICCCurve::kConstant) == 0)
                curve->SetFlags(MIDICCCurve::kExtended);
        }
    }
    for (int v = 0; v < variations.CountItems(); ++v)
    {
        PhraseController* variation = variations.ItemAt(v);
        if (variation == nullptr)
            continue;
        for (int n = 0; n < variation->CountRows(); ++n)
        {
            phrase_control& row = variation->rows.ItemAt(n);
            // Constant rows are left as they are in both directions, and IsExtended ignores their
            // bit in turn.
            if ((row.flags & ROW_CONSTANT) != 0)
                continue;
            if (!flag)
                row.flags &= ~ROW_EXTENDED;
            else if ((row.flags & ROW_EXTENDABLE) != 0)
                row.flags |= ROW_EXTENDED;
        }
    }
    extended = flag;
}

// Not a plain getter: it looks for the first extended curve or row and stores the answer in
// extended, which Extend and the track's record use.
bool Track::IsExtended()
{
    bool found = false;
    if (curves != nullptr)
        for (int i = 0; i < curves->CountCurves() && !found; ++i)
            found = curves->CurveAt(i) != nullptr &&
                    (curves->CurveAt(i)->StateFlags() & MIDICCCurve::kExtended) != 0;
    for (int v = 0; v < variations.CountItems() && !found; ++v)
    {
        PhraseController* variation = variations.ItemAt(v);
        for (int n = 0; variation != nullptr && n < variation->CountRows() && !found; ++n)
        {
            const uint64_t rowFlags = variation->rows.ItemAt(n).flags;
            found = (rowFlags & ROW_CONSTANT) == 0 && (rowFlags & ROW_EXTENDED) != 0;
        }
    }
    extended = found;
    return found;
}

// One curve that is not constant is enough, in line with the test Extend makes before it sets a
// curve's flag.
bool Track::CanBeExtended() const
{
    if (curves != nullptr)
        for (int i = 0; i < curves->CountCurves(); ++i)
            if (curves->CurveAt(i) != nullptr &&
                (curves->CurveAt(i)->StateFlags() & MIDICCCurve::kConstant) == 0)
                return true;
    for (int v = 0; v < variations.CountItems(); ++v)
    {
        PhraseController* variation = variations.ItemAt(v);
        for (int n = 0; variation != nullptr && n < variation->CountRows(); ++n)
            if ((variation->rows.ItemAt(n).flags & (ROW_CONSTANT | ROW_NO_EXTEND)) == 0)
                return true;
    }
    return false;
}
