// Edit commands the owner sends (select, nudge, remove, copy, quantize and
// the rest), and the edit locks every change of a note list takes: the
// window's view-hierarchy lock, then the track's song lock, so the painter
// and the song's renderer never see a list that is being reallocated.
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "NoteRendering.h"
#include "PMessage.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "Track.h"
#include "UIWindowBase.h"

#include <algorithm>

namespace
{
// Stops at the ends of the byte instead of wrapping: 120 + 12 gives 127, not -124.
signed char SaturatedByte(int value) { return static_cast<signed char>(std::clamp(value, -128, 127)); }

// Nudges the index byte (an absolute pitch stays in 0..127) or the offset byte.
void NudgePitch(PhraseNoteEvent& note, int steps, bool offsetByte)
{
    if (offsetByte)
        note.semitoneOffset = SaturatedByte(note.semitoneOffset + steps);
    else if (note.flags & kNoteAbsolute)
        note.noteValue = static_cast<signed char>(std::clamp(note.noteValue + steps, 0, 127));
    else
        note.noteValue = SaturatedByte(note.noteValue + steps);
}

// The sum is made in 64 bits, as a 32-bit one could overflow before the clamp sees it. INT32_MAX -
// 10 moved by 480 ends at INT32_MAX.
void AddTicks(int32_t& start, int ticks)
{
    start = int32_t(std::clamp<long long>((long long)start + ticks, INT32_MIN, INT32_MAX));
}
} // namespace

// Takes both locks or neither. A null track takes the window lock alone, and an element without a
// window takes the track lock alone. Call UnlockForEditing with the same track, and only after
// this returned true.
bool PhraseEditorElement2::LockForEditing(Track* track)
{
    UIWindowBase* window = ParentWindow();
    if (window != nullptr && !window->LockViewHierarchy())
        return false;
    if (track != nullptr && !track->Lock())
    {
        // The window lock is already held here and has to be given back, as the caller does not
        // unlock after a false.
        if (window != nullptr)
            window->UnlockViewHierarchy();
        return false;
    }
    return true;
}

// Releases in the reverse order of taking. ParentWindow is asked again, so the element must not
// change windows while it holds the lock.
void PhraseEditorElement2::UnlockForEditing(Track* track)
{
    if (track != nullptr)
        track->Unlock();
    if (UIWindowBase* window = ParentWindow())
        window->UnlockViewHierarchy();
}

// Phrases given directly come before tracks; without them the first phrase of the first track is
// used. Callers must expect null.
PhraseInstance* PhraseEditorElement2::FirstEditedPhrase()
{
    if (!phrase_list.IsEmpty())
        return phrase_list.FirstItem();
    Track* track = track_list.FirstItem();
    return track != nullptr ? track->PhraseAt(0) : nullptr;
}

// Clears the four pointers by comparing addresses and does not touch phrase_list, so the caller
// takes the phrase out of that list itself. It has to run before the phrase is removed from its
// track.
void PhraseEditorElement2::ForgetPhrase(PhraseInstance* phrase)
{
    if (phrase == nullptr)
        return;
    if (phrase_in_focus == phrase)
        phrase_in_focus = nullptr;
    if (phrase_to_drop_onto == phrase)
        phrase_to_drop_onto = nullptr;
    if (drag_phrase == phrase)
        drag_phrase = nullptr;
    if (drag_phrase_alt == phrase)
        drag_phrase_alt = nullptr;
}

namespace
{
void ReportNoSingleNote(PhraseEditorElement2& e)
{
    if (e.note_selected_callback)
        e.note_selected_callback(nullptr, -1);
}

void Report(PhraseEditorElement2& e)
{
    if (e.notes_changed_callback)
        e.notes_changed_callback();
}

// Renders the whole phrase against the element's current chord and scale. It takes no lock itself;
// its callers hold the edit locks.
void ReRender(PhraseEditorElement2& e, PhraseInstance* p)
{
    p->RenderV2(0, p->Length(), &e.current_chord, &e.current_scale, false, true, true);
}

// Runs op on the first phrase's note list under the edit locks, with
// selected_only; then the mode-4 commit and the re-render when asked.
template <class Op>
void OnFirstPhrase(PhraseEditorElement2& e, Op op, bool commitAndRender)
{
    // The list test also guards p, which is used right after it. If there is no list or a lock is
    // refused, op does not run and nothing is reported.
    PhraseInstance* p = e.FirstEditedPhrase();
    PhraseNoteList* list = e.GetNoteList(p);
    if (list == nullptr || !e.LockForEditing(p->GetTrack()))
        return;
    // The selection is counted under the lock. With nothing selected, op gets false and works on
    // the whole list.
    op(*list, list->CountSelectedNotes() > 0);
    if (commitAndRender)
    {
        if (e.edit_mode == 4)
            p->ApplyEditing(true);
        ReRender(e, p);
    }
    // The locks are released before the repaint and the callback, so the owner's code does not run
    // while they are held.
    e.UnlockForEditing(p->GetTrack());
    e.Invalidate();
    Report(e);
}
} // namespace

void PhraseEditorElement2::External_SelectAllNotes()
{
    if (LockForEditing(nullptr))
    {
        SelectAllNotes();
        UnlockForEditing(nullptr);
    }
    ReportNoSingleNote(*this);
    Invalidate();
}

void PhraseEditorElement2::External_DeselectAllNotes()
{
    if (LockForEditing(nullptr))
    {
        DeselectAllNotes();
        UnlockForEditing(nullptr);
    }
    ReportNoSingleNote(*this);
    Invalidate();
}

void PhraseEditorElement2::External_QuantizeAllNotes(int division)
{
    OnFirstPhrase(*this, [&](PhraseNoteList& l, bool sel) {
        l.Quantize(PhraseNoteList::QuantizeDivision(division), 1.0f, 0, sel);
    }, false);
}

void PhraseEditorElement2::External_DetectTempoAndAdjust()
{
    OnFirstPhrase(*this, [](PhraseNoteList& l, bool sel) { l.PostProcessAbsolutePhrase_ConvertBPM(sel); },
                  false);
    // Posted once the locks are released, and also when no phrase could be edited, since
    // OnFirstPhrase returns no result.
    if (UIWindowBase* window = ParentWindow())
        window->PostMessage(UIEventCode("Xtnd"));
}

void PhraseEditorElement2::External_AdjustTiming(int from, int to)
{
    OnFirstPhrase(*this, [&](PhraseNoteList& l, bool sel) { l.AdjustTiming(from, to, sel); }, true);
}

void PhraseEditorElement2::External_MirrorHorizontally(bool flag)
{
    OnFirstPhrase(*this, [&](PhraseNoteList& l, bool sel) { l.InvertHorizontally(flag, sel); }, true);
}

void PhraseEditorElement2::External_MirrorVertically()
{
    OnFirstPhrase(*this, [](PhraseNoteList& l, bool sel) { l.InvertVertically(sel); }, true);
}

void PhraseEditorElement2::External_JoinNotes()
{
    OnFirstPhrase(*this, [](PhraseNoteList& l, bool sel) { l.JoinAllNotes(sel, 32); }, false);
}

void PhraseEditorElement2::External_Legato()
{
    OnFirstPhrase(*this, [](PhraseNoteList& l, bool sel) { l.StaccatoLegato(100.0f, sel); }, false);
}

void PhraseEditorElement2::External_SplitNotesOnPlaybackPosition()
{
    const int position = (edit_mode == 2 || edit_mode == 6) ? time_pointer_pos : 0;
    // The two records are filled before the edit, so they hold the split point even if the lock is
    // refused.
    positions_before_edit.MakeEmpty();
    positions_after_edit.MakeEmpty();
    positions_after_edit.AddItem(position);
    OnFirstPhrase(*this, [&](PhraseNoteList& l, bool sel) {
        TArray<int> at;
        at.AddItem(position);
        l.SplitNotes(at, sel);
    }, true);
}

// Moves in one of two ways. Phrases given directly are handled under one window lock, and their
// notes are recorded before and after; tracks are locked one at a time and nothing is recorded.
// The recorded values are song positions: with a phrase at 1920, a note at 240 and 120 ticks they
// are 2160 and 2280.
void PhraseEditorElement2::External_MoveSelectedNotes(int ticks, short steps, bool offset_byte)
{
    auto moveIn = [&](PhraseInstance* p, bool lists) {
        PhraseNoteList* list = GetNoteList(p);
        bool moved = false;
        if (list == nullptr)
            return false;
        for (int i = 0; i < list->CountEvents(); ++i)
        {
            PhraseNoteEvent& n = list->EventAt(i);
            if (!n.IsSelected())
                continue;
            if (lists)
            {
                const long long song = (long long)p->Position() + n.start;
                positions_before_edit.AddItem(int(std::clamp<long long>(song, INT32_MIN, INT32_MAX)));
                positions_after_edit.AddItem(
                    int(std::clamp<long long>(song + ticks, INT32_MIN, INT32_MAX)));
            }
            AddTicks(n.start, ticks);
            NudgePitch(n, steps, offset_byte);
            moved = true;
        }
        return moved;
    };
    if (track_list.IsEmpty())
    {
        positions_before_edit.MakeEmpty();
        positions_after_edit.MakeEmpty();
        if (LockForEditing(nullptr))
        {
            for (PhraseInstance* p : phrase_list)
            {
                if (p == nullptr)
                    continue;
                moveIn(p, true);
                p->ApplyEditing(edit_mode == 2);
                ReRender(*this, p);
            }
            UnlockForEditing(nullptr);
        }
    }
    else
    {
        for (Track* track : track_list)
        {
            // A refused lock skips the track; nothing of it has changed.
            if (track == nullptr || !LockForEditing(track))
                continue;
            bool trackMoved = false;
            PhraseInstance* last = nullptr;
            for (int k = 0; k < track->CountPhrases(); ++k)
            {
                PhraseInstance* p = track->PhraseAt(k);
                last = p;
                if (moveIn(p, false))
                {
                    p->ApplyEditing(edit_mode == 2);
                    trackMoved = true;
                }
            }
            // The lock is dropped around ExtendPhraseOrCutNotes and taken again, so the state of
            // the track may differ afterwards and has to be read anew.
            UnlockForEditing(track);
            ExtendPhraseOrCutNotes();
            if (LockForEditing(track))
            {
                // last only tells that the track had phrases; it is not dereferenced, since the
                // phrase may be gone by now. The track's present last phrase is committed even if
                // none of its notes moved.
                if (last != nullptr && track->PhraseAt(track->CountPhrases() - 1) != nullptr)
                    track->PhraseAt(track->CountPhrases() - 1)->ApplyEditing(edit_mode == 2);
                if (trackMoved)
                    track->RenderForEditing(0, 0x7FFFFF, true);
                UnlockForEditing(track);
            }
        }
    }
    Invalidate();
    Report(*this);
}

void PhraseEditorElement2::RemoveAllSelectedNotes()
{
    if (edit_flags & PE_NOTES_FIXED)
        return;
    auto removeIn = [&](PhraseInstance* p, bool lists) {
        PhraseNoteList* list = GetNoteList(p);
        if (list == nullptr)
            return;
        // The index advances only past notes that stay, because a removal shifts the following
        // events down: after removing 2, the old 3 is the new 2. Locked notes stay even when
        // selected.
        for (int i = 0; i < list->CountEvents();)
        {
            const PhraseNoteEvent& n = list->EventAt(i);
            if (n.IsSelected() && !n.IsLocked())
            {
                if (lists)
                    positions_before_edit.AddItem(int(std::clamp<long long>(
                        (long long)p->Position() + n.start, INT32_MIN, INT32_MAX)));
                list->RemoveEvent(i);
                continue;
            }
            ++i;
        }
    };
    // Phrases given directly stay in the list even when they end up empty; only the track path
    // below removes them. ApplyEditing is left to the caller.
    if (track_list.IsEmpty())
    {
        positions_before_edit.MakeEmpty();
        positions_after_edit.MakeEmpty();
        if (!LockForEditing(nullptr))
            return;
        for (PhraseInstance* p : phrase_list)
            if (p != nullptr)
            {
                removeIn(p, true);
                Invalidate();
            }
        UnlockForEditing(nullptr);
        return;
    }
    for (Track* track : track_list)
    {
        if (track == nullptr || !LockForEditing(track))
            continue;
        for (int k = 0; k < track->CountPhrases();)
        {
            PhraseInstance* p = track->PhraseAt(k);
            removeIn(p, false);
            PhraseNoteList* list = GetNoteList(p);
            // A phrase that was empty beforehand is removed as well, as the test looks at the list
            // and not at what was taken out.
            if (list != nullptr && list->IsEmpty() && !(edit_flags & PE_KEEP_EMPTY_PHRASES))
            {
                // Nothing of the element may point at the phrase once it is gone.
                ForgetPhrase(p);
                phrase_list.RemoveItem(p);
                track->RemovePhrase(p, true, false);
                continue;
            }
            ++k;
        }
        UnlockForEditing(track);
    }
}

void PhraseEditorElement2::External_RemoveSelectedNotes()
{
    CantivoEditor* editor = CantivoEditor::FromWindow(ParentWindow());
    // The editor is needed below to find the player, so without one nothing is removed.
    if (editor == nullptr)
        return;
    RemoveAllSelectedNotes();
    // Asked for only after the removal, since that may have taken away the phrase that was first
    // before.
    if (PhraseInstance* p = FirstEditedPhrase())
    {
        Track* track = p->GetTrack();
        if (LockForEditing(track))
        {
            // After the commit, a phrase in a track has the whole track rendered, while a loose
            // phrase is rendered alone.
            p->ApplyEditing(true);
            if (track != nullptr)
                track->RenderForEditing(0, 0x7FFFFF, true);
            else
                ReRender(*this, p);
            UnlockForEditing(track);
        }
    }
    if (renderer_handler != nullptr)
    {
        RTSongRenderer* player = renderer_handler->FindSongRendererByCookie(editor->SongPlayerKey());
        if (player != nullptr && player->playing.load() && player->GetSong() != nullptr)
            player->GetSong()->InvalidateTracks(0, 0x7FFFFF, true);
    }
    ReportNoSingleNote(*this);
    if (notes_removed_callback)
        notes_removed_callback();
    Invalidate();
    Report(*this);
}

void PhraseEditorElement2::External_InsertSelectionToClipboard(TList<PhraseInstance*>* clipboard)
{
    if (clipboard == nullptr)
        return;
    PhraseInstance* source = FirstEditedPhrase();
    PhraseNoteList* list = GetNoteList(source);
    if (list == nullptr)
        return;
    PhraseNoteList copies;
    list->GetSelectedNotes(copies);
    auto* phrase = new PhraseInstance(nullptr);
    phrase->def.noteList.AddNotesFromArray(copies.events, 0, -1);
    // The source length is kept, so the copy covers the same span even if just a few notes were
    // selected.
    phrase->def.noteList.phraseLength = list->phraseLength;
    clipboard->MakeEmpty();
    clipboard->AddItem(phrase);
}

void PhraseEditorElement2::External_AlignToBeats()
{
    PhraseInstance* p = FirstEditedPhrase();
    PhraseNoteList* list = GetNoteList(p);
    if (list == nullptr || !LockForEditing(p->GetTrack()))
        return;
    // With a selection, just the selected notes are aligned. The others are set aside, the rest is
    // trimmed and adjusted from its start, then moved back by what was trimmed: if 960 ticks were
    // cut in front, the notes are shifted by 960 again.
    if (list->CountSelectedNotes() > 0)
    {
        TList<PhraseNoteEvent*> unselected;
        list->MoveUnselectedNotesToList(&unselected);
        const int length = list->phraseLength;
        const int trimmed = list->RemoveEmptySpaceFromBeginningAndEnd();
        p->renderedNotes = p->editingNotes;
        p->PostProcessAbsolutePhrase_AdjustNotePositions_OnEditedDef(false, false);
        list->OffsetEvents(0, trimmed);
        list->phraseLength = length;
        // Added last, so neither the trim nor the shift moves the unselected notes.
        list->AddNotesFromListAndDelete(&unselected);
    }
    else
        p->PostProcessAbsolutePhrase_AdjustNotePositions_OnEditedDef(false, true);
    UnlockForEditing(p->GetTrack());
    if (UIWindowBase* window = ParentWindow())
        window->PostMessage(UIEventCode("Xtnd"));
    Report(*this);
}

// The new phrase is owned here until it is added to phrase_list; the two early exits delete it.
// Phrases that lose all their notes stay where they are.
void PhraseEditorElement2::NoteEditing_MoveSelectedNotesToNewPhrase()
{
    auto* fresh = new PhraseInstance(nullptr);
    PhraseNoteList* target = GetNoteList(fresh);
    if (target == nullptr)
    {
        delete fresh;
        return;
    }
    Track* firstTrack = nullptr;
    bool any = false;
    auto takeFrom = [&](PhraseInstance* p) {
        PhraseNoteList* list = GetNoteList(p);
        if (list == nullptr || list->IsEmpty())
            return;
        for (int i = 0; i < list->CountEvents();)
        {
            PhraseNoteEvent n = list->EventAt(i);
            if (!n.IsSelected())
            {
                ++i;
                continue;
            }
            // Starts become song positions, so notes from different phrases fit on one time line:
            // a note at 240 in a phrase at 1920 becomes 2160.
            AddTicks(n.start, p->Position());
            target->AddEvent(n);
            list->RemoveEvent(i);
            // any marks the first note taken, as firstTrack alone cannot: it is null for a phrase
            // without a track. The new phrase goes into the track of that first note.
            if (!any)
                firstTrack = p->GetTrack();
            any = true;
        }
    };
    if (track_list.IsEmpty())
    {
        if (LockForEditing(nullptr))
        {
            for (PhraseInstance* p : phrase_list)
                if (p != nullptr)
                    takeFrom(p);
            UnlockForEditing(nullptr);
        }
    }
    else
        for (Track* track : track_list)
            if (track != nullptr && LockForEditing(track))
            {
                for (int k = 0; k < track->CountPhrases(); ++k)
                    takeFrom(track->PhraseAt(k));
                UnlockForEditing(track);
            }
    if (!any)
    {
        delete fresh;
        return;
    }
    if (target != &fresh->editingNotes)
        fresh->editingNotes = *target;
    fresh->AdjustPositionAndLengthOnEditedDef(false, false);
    fresh->def.name = "New";
    if (!track_list.IsEmpty())
    {
        fresh->def.ForceRegeneration2(true, true, false);
        fresh->ResetHighestLowestNote(false);
        fresh->ResetHighestLowestNote(true);
    }
    fresh->def.noteList = fresh->editingNotes;
    phrase_list.AddItem(fresh);
    // If the source had no track or the lock is refused, the phrase is held by phrase_list alone.
    if (firstTrack != nullptr && LockForEditing(firstTrack))
    {
        firstTrack->AddPhrase(fresh, fresh->Position());
        UnlockForEditing(firstTrack);
    }
    Invalidate();
}

void PhraseEditorElement2::ConvertAllSelectedNotesToRelative()
{
    for (PhraseInstance* p : phrase_list)
    {
        PhraseNoteList* list = GetNoteList(p);
        if (list == nullptr || !LockForEditing(p->GetTrack()))
            continue;
        for (int i = 0; i < list->CountEvents(); ++i)
        {
            PhraseNoteEvent& n = list->EventAt(i);
            if ((n.flags & (kNoteAbsolute | kNoteSelected)) != (kNoteAbsolute | kNoteSelected))
                continue;
            PhraseInstance::ConvertToRelativeNoteV2(RelativeMode(p->relativeMode), n.noteValue,
                                                    &current_scale, &current_chord, &n.flags,
                                                    &n.noteValue, &n.scaleSteps,
                                                    &n.semitoneOffset, &n.octave);
            // The conversion gets a pointer to the flags and may rewrite them, so the selected bit
            // is set again.
            n.flags |= kNoteSelected;
        }
        UnlockForEditing(p->GetTrack());
        Invalidate();
    }
}
