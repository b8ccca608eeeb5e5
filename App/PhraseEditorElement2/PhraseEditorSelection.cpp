// Note and phrase selection: the flags live in the notes (0x400) and the
// instances (`selected`), never in the element.
#include "PhraseEditorElement2.h"

#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Track.h"

#include <climits>
#include <cstring>

namespace
{
// A linked copy mirrors another instance.
bool IsLinkedCopy(const PhraseInstance* phrase) { return phrase->ghostSource != nullptr; }

// In these modes every public method below leaves the selection alone and returns false, 0 or null
// where it has a result.
bool HasNoNoteList(EditingMode2 mode) { return mode >= 7 && mode <= 9; }
} // namespace

// The edited phrases: the shown ones without tracks, else every phrase of
// every attached track. f(phrase, track) returns false to stop.
template <class F> static void ForEachEdited(PhraseEditorElement2& e, F f)
{
    // Without tracks, f gets a null track, which the callers take as "no track filter applies".
    // Hidden tracks are visited too, unlike in the rubber box. A callback that wants to skip one
    // phrase must return true, since false ends the whole walk.
    if (e.track_list.IsEmpty())
    {
        for (PhraseInstance* p : e.phrase_list)
            if (p != nullptr && !f(p, static_cast<Track*>(nullptr)))
                return;
        return;
    }
    for (Track* track : e.track_list)
    {
        if (track == nullptr)
            continue;
        for (int k = 0; k < track->CountPhrases(); ++k)
            if (!f(track->PhraseAt(k), track))
                return;
    }
}

// A null exception spares nothing, because the test below also requires the phrase's track to be
// non-null.
bool PhraseEditorElement2::DeselectAllNotes() { return DeselectAllNotesExceptInTrack(nullptr); }

// Clears both the note flags and the phrase flags, and returns whether any of them was set.
bool PhraseEditorElement2::DeselectAllNotesExceptInTrack(Track* except)
{
    if (HasNoNoteList(edit_mode))
        return false;
    bool any = false;
    ForEachEdited(*this, [&](PhraseInstance* p, Track* track) {
        if (track != nullptr && track == except)
            return true;
        if (PhraseNoteList* list = GetNoteList(p))
            for (int i = 0; i < list->CountEvents(); ++i)
            {
                PhraseNoteEvent& note = list->EventAt(i);
                // The old flag has to be read before the next line clears it.
                any |= note.IsSelected();
                note.flags &= ~kNoteSelected;
            }
        any |= p->selected;
        p->selected = false;
        return true;
    });
    return any;
}

void PhraseEditorElement2::SelectNote(PhraseInstance* phrase, int index)
{
    PhraseNoteList* list = HasNoNoteList(edit_mode) ? nullptr : GetNoteList(phrase);
    // An index outside the list is ignored, as is a phrase without a list.
    if (list != nullptr && index >= 0 && index < list->CountEvents())
        list->SelectEvent(index);
}

void PhraseEditorElement2::SelectAllNotes()
{
    if (HasNoNoteList(edit_mode))
        return;
    ForEachEdited(*this, [&](PhraseInstance* p, Track*) {
        // The phrase itself is selected even if it has no note list.
        p->selected = true;
        if (PhraseNoteList* list = GetNoteList(p))
            list->SelectAllEvents();
        return true;
    });
}

// Counts the selected notes and, if an array is given, appends a record for each; the array isn't
// emptied first. A null array serves for counting alone.
int PhraseEditorElement2::GetAllSelectedNotes(TArray<SelectedPhraseAndNote>* array,
                                              bool include_locked)
{
    if (HasNoNoteList(edit_mode))
        return 0;
    int count = 0;
    const bool tracks = !track_list.IsEmpty();
    ForEachEdited(*this, [&](PhraseInstance* p, Track*) {
        PhraseNoteList* list = GetNoteList(p);
        // Linked copies are left out only when tracks are attached; a linked copy shown on its own
        // still counts.
        if ((tracks && IsLinkedCopy(p)) || list == nullptr || list->IsEmpty())
            return true;
        for (int i = 0; i < list->CountEvents(); ++i)
        {
            const PhraseNoteEvent& note = list->EventAt(i);
            // A locked note is missing from both the count and the array unless asked for: of
            // three selected notes with one locked, the result is 2, or 3 with include_locked.
            if (!note.IsSelected() || (!include_locked && note.IsLocked()))
                continue;
            ++count;
            if (array != nullptr)
            {
                // The record refers to the live list by pointer and index, so it holds only until
                // events are added, removed or reordered.
                SelectedPhraseAndNote record;
                record.phrase = p;
                record.events = &list->events;
                record.index = i;
                record.notes = list;
                array->AddItem(record);
            }
        }
        return true;
    });
    return count;
}

// Unlike the overload above, this one has no lock filter, so locked notes are included. The
// pointers lead to the notes in the lists and not to copies.
int PhraseEditorElement2::GetAllSelectedNotes(TList<PhraseNoteEvent*>* out)
{
    if (HasNoNoteList(edit_mode))
        return 0;
    int count = 0;
    const bool tracks = !track_list.IsEmpty();
    ForEachEdited(*this, [&](PhraseInstance* p, Track*) {
        PhraseNoteList* list = GetNoteList(p);
        if ((tracks && IsLinkedCopy(p)) || list == nullptr)
            return true;
        for (int i = 0; i < list->CountEvents(); ++i)
            if (list->EventAt(i).IsSelected())
            {
                ++count;
                if (out != nullptr)
                    out->AddItem(&list->EventAt(i));
            }
        return true;
    });
    return count;
}

void PhraseEditorElement2::GetAllSelectedPhrases(TList<PhraseInstance*>* out, bool include_linked)
{
    if (out == nullptr || HasNoNoteList(edit_mode))
        return;
    ForEachEdited(*this, [&](PhraseInstance* p, Track*) {
        // Here include_linked alone decides about linked copies, whether or not tracks are
        // attached.
        if (p->selected && (include_linked || !IsLinkedCopy(p)))
            out->AddItem(p);
        return true;
    });
}

// Returns the selected phrase with the smallest distance to the reference, or null if none is
// selected. On a tie the one met first wins, since only a smaller distance replaces it.
PhraseInstance* PhraseEditorElement2::FindClosestSelectedPhrase(PhraseInstance* reference)
{
    if (reference == nullptr || HasNoNoteList(edit_mode))
        return nullptr;
    long long best = INT_MAX;
    PhraseInstance* closest = nullptr;
    auto consider = [&](PhraseInstance* c) {
        if (c == nullptr || !c->selected)
            return;
        const bool refFirst = reference->Position() < c->Position();
        PhraseInstance* earlier = refFirst ? reference : c;
        PhraseInstance* later = refFirst ? c : reference;
        // Measures from the end of the earlier phrase to the start of the later one. With a
        // reference at 0 of length 100, a phrase at 150 is 50 away; one at 80 gives -20, which
        // counts as 20. The wide type keeps the sum from overflowing.
        long long d = (long long)later->Position() - ((long long)earlier->Position() + earlier->Length());
        if (d < 0)
            d = -d;
        if (d < best)
        {
            best = d;
            closest = c;
        }
    };
    if (track_list.IsEmpty())
    {
        for (PhraseInstance* p : phrase_list)
            consider(p);
    }
    else if (Track* first = track_list.FirstItem())
    {
        // With tracks attached, only the first track is searched.
        for (int k = 0; k < first->CountPhrases(); ++k)
            consider(first->PhraseAt(k));
    }
    return closest;
}

// Adds to the selection those phrases whose start lies in [from, to). With 0 and 960, a phrase
// starting at 950 is taken whatever its length, and one starting at 960 is not. A null track means
// all tracks.
void PhraseEditorElement2::SelectAllPhrases(Track* track, int from, int to)
{
    if (HasNoNoteList(edit_mode))
        return;
    if (!track_list.IsEmpty() && track != nullptr && !HasTrack(track))
        return;
    ForEachEdited(*this, [&](PhraseInstance* p, Track* owner) {
        if ((track == nullptr || owner == nullptr || owner == track) && from <= p->Position() &&
            p->Position() < to)
            p->selected = true;
        return true;
    });
}

void PhraseEditorElement2::SelectAllPhrases(Track* track, const char* name)
{
    if (HasNoNoteList(edit_mode))
        return;
    ForEachEdited(*this, [&](PhraseInstance* p, Track* owner) {
        // A track that isn't attached matches no owner, so nothing is selected for it.
        if (owner != nullptr && track != nullptr && owner != track)
            return true;
        // A null name matches every phrase; otherwise the whole name must match, including upper
        // and lower case.
        if (name == nullptr || std::strcmp(p->def.name.String(), name) == 0)
            p->selected = true;
        return true;
    });
}

// Clears the phrase flags only; the notes inside keep theirs, unlike with DeselectAllNotes().
// Returns whether a phrase was selected before.
bool PhraseEditorElement2::DeselectAllPhrases(Track* track)
{
    if (HasNoNoteList(edit_mode))
        return false;
    if (!track_list.IsEmpty() && track != nullptr && !HasTrack(track))
        return false;
    bool any = false;
    ForEachEdited(*this, [&](PhraseInstance* p, Track* owner) {
        if (track == nullptr || owner == nullptr || owner == track)
        {
            any |= p->selected;
            p->selected = false;
        }
        return true;
    });
    return any;
}

void PhraseEditorElement2::DuplicateSelectedPhraseNotes()
{
    if (HasNoNoteList(edit_mode))
        return;
    ForEachEdited(*this, [&](PhraseInstance* p, Track*) {
        PhraseNoteList* list = GetNoteList(p);
        // Each list duplicates its own selected notes, and lists without any are left alone.
        if (list != nullptr && list->CountSelectedNotes() > 0)
            list->DuplicateSelectedEvents();
        return true;
    });
}
