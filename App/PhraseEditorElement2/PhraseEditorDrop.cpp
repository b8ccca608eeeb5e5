// Dragging phrase definitions and MIDI files into the element: the live
// preview, its drop and cancel, and the drop handler for files.
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "MIDIDragState.h"
#include "PMessage.h"
#include "PModifiers.h"
#include "PThread.h"
#include "PhraseDB.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "UIWindowBase.h"
#include "shared_mutex.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace
{
constexpr uint32_t kPhraseDragCode = p_fourcc("DRph");
constexpr uint32_t kFileDragCode = p_fourcc("_DRP");
constexpr uint32_t kDropDoneCode = p_fourcc("DrpM");
// Used as the end of ranges that start at 0, so one call covers both the place a preview left and
// the place it moved to.
constexpr int kWholeRange = 0x7FFFFF;

// midi_drag_lock, unless another thread is registered as its owner.
class DragLock
{
public:
    // An owner of 0 means no thread is registered, and then the lock is taken; it is also taken
    // when the owner is the calling thread. The choice is kept in m_held, so the destructor
    // unlocks exactly when this object locked, even if the owner has changed since.
    explicit DragLock(PhraseEditorElement2& element) : m_lock(element.midi_drag_lock)
    {
        const pthread_t owner = element.midi_drag_lock_owner.load();
        m_held = owner == 0 || pthread_equal(owner, PThread::FindCurrent());
        if (m_held)
            m_lock.lock();
    }
    ~DragLock()
    {
        if (m_held)
            m_lock.unlock();
    }
    DragLock(const DragLock&) = delete;
    DragLock& operator=(const DragLock&) = delete;

private:
    PLocker& m_lock;
    bool m_held = false;
};

// The window's view-hierarchy lock, so the painter never reads a list being
// changed; a thread that already holds it keeps it.
class ViewLock
{
public:
    explicit ViewLock(UIWindowBase* window)
    {
        // m_window is set only when this object took the lock itself. With a null window, a failed
        // lock or a lock the thread already holds it stays null, and the destructor then leaves
        // the lock alone.
        if (window != nullptr && !window->ViewHierarchyLocker().IsHeldByCurrentThread() &&
            window->LockViewHierarchy())
            m_window = window;
    }
    ~ViewLock()
    {
        if (m_window != nullptr)
            m_window->UnlockViewHierarchy();
    }
    ViewLock(const ViewLock&) = delete;
    ViewLock& operator=(const ViewLock&) = delete;

private:
    UIWindowBase* m_window = nullptr;
};

// The song's lock of a track, taken after the view lock; refused while the
// song is reserved to another thread.
class SongLock
{
public:
    // A null track gives Locked() == false, the same answer as a refused lock. Callers whose
    // preview may have no track therefore test the track for null first and treat that case as
    // allowed.
    explicit SongLock(Track* track) : m_track(track), m_locked(track != nullptr && track->Lock()) {}
    ~SongLock()
    {
        if (m_locked)
            m_track->Unlock();
    }
    bool Locked() const { return m_locked; }
    SongLock(const SongLock&) = delete;
    SongLock& operator=(const SongLock&) = delete;

private:
    Track* m_track;
    bool m_locked;
};

// Null counts as no ghost, so callers can pass the first item of track_list unchecked.
bool IsGhostTrack(const Track* track)
{
    return track != nullptr && track->ghostSource != nullptr;
}

// Both a controller and one of the two exact names are required. The drag code uses this to leave
// such previews out of the transposition that follows the pointer.
bool IsMelodyGenerator(const PhraseInstance* phrase)
{
    return phrase->def.controller != nullptr &&
           (phrase->def.name == "Melody Generator" || phrase->def.name == "Melody Generator v2");
}

// The first phrase of the first of tracks 0 to 15 that has one.
PhraseInstance* FirstImportedPhrase(Song* song)
{
    // Only phrase 0 of each track is looked at. If track 0 is empty and track 1 holds a phrase,
    // the phrase of track 1 is returned.
    for (int i = 0; i < 16 && i < song->CountTracks(); i++)
        if (Track* track = song->TrackAt(i))
            if (PhraseInstance* phrase = track->PhraseAt(0))
                return phrase;
    return nullptr;
}

// A track that belongs to a song has the whole song rendered; a track without one renders just its
// own phrases.
void RenderTrackPhrases(Track* track)
{
    if (Song* song = track->GetSong())
        song->RenderPhrases();
    else
        track->RenderPhrases();
}
} // namespace

// ---- helpers of the drag-in ----

bool PhraseEditorElement2::DragTrackIsDAW()
{
    // The first track decides for the whole element; an element without tracks, or a track without
    // a song, is not a DAW view.
    Track* first = track_list.ItemAt(0);
    return first != nullptr && first->GetSong() != nullptr && first->GetSong()->IsDAWView();
}

// May return null: the alternative exists only for some file drags. Starts that make no
// alternative set drag_uses_plain_variant to true, so the choice falls on drag_phrase.
PhraseInstance* PhraseEditorElement2::ChosenDragPhrase() const
{
    return drag_uses_plain_variant ? drag_phrase : drag_phrase_alt;
}

// Returns true once the phrase is on the first track or, when the element has no tracks, in
// phrase_list. On false the phrase was not placed, and the element still has to delete it.
bool PhraseEditorElement2::PlaceDragPhrase(PhraseInstance* phrase, int position)
{
    if (phrase == nullptr)
        return false;
    if (track_list.CountItems() > 0)
    {
        Track* first = track_list.ItemAt(0);
        if (first == nullptr || first->GetTrackType() == kTrackAudio || IsGhostTrack(first))
            return false;
        // The track deletes a phrase added beyond the song's end, so such a
        // preview is not placed and stays the element's.
        if (Song* owner = first->GetSong())
        {
            // A position equal to the length still passes: with a length of 3840, position 3840
            // goes on to AddPhrase and 3841 is refused. A top fragment without children sets no
            // limit.
            SongFragment* top = owner->TopFragment();
            if (top != nullptr && top->CountChildren() > 0 && position > top->length)
                return false;
        }
        // The view lock comes before the song lock here and in the other methods that need both.
        // Keep that order, since two threads taking them in opposite orders could block each
        // other.
        ViewLock view(ParentWindow());
        SongLock song(first);
        if (!song.Locked() || !first->AddPhrase(phrase, position))
            return false;
        first->MakePhraseListDirty(true, false);
        first->InvalidatePhrases(0, kWholeRange, true);
        first->RenderPhrases();
        return true;
    }
    // Without a track there is no track rendering to rely on, so the phrase is generated and
    // rendered here with the element's current chord and scale. This happens before it enters
    // phrase_list, so the painter does not meet it unrendered.
    phrase->SetPosition(position);
    phrase->Generate(nullptr);
    phrase->GenerateForEditing(nullptr);
    phrase->RenderV2(0, phrase->Length(), &current_chord, &current_scale, false, true, true);
    ViewLock view(ParentWindow());
    phrase_list.AddItem(phrase);
    return true;
}

// True means the caller may delete or reuse the phrase as far as the first track is concerned;
// this includes null and a phrase that was never placed. False is returned only when the song lock
// was refused.
bool PhraseEditorElement2::TakeOutDragPhrase(PhraseInstance* phrase)
{
    if (phrase == nullptr)
        return true;
    ViewLock view(ParentWindow());
    if (phrase_list.HasItem(phrase))
        phrase_list.RemoveItem(phrase);
    Track* first = track_list.ItemAt(0);
    if (first == nullptr || phrase->track != first)
        return true;
    SongLock song(first);
    // A song reserved to another thread keeps the phrase; it then belongs to
    // the track and must not be deleted here.
    if (!song.Locked())
        return false;
    // Removal without deletion hands the phrase back to the caller. Its track pointer is cleared
    // as well, so later code treats it as unplaced and does not try to lock or render through the
    // old track.
    first->RemovePhrase_LowLevel_NoDelete(phrase);
    phrase->track = nullptr;
    first->MakePhraseListDirty(true, false);
    first->InvalidatePhrases(0, kWholeRange, true);
    first->RenderPhrases();
    return true;
}

// Tells whether phrase_list or the first track still contains the pointer. DeleteDragPhrases
// depends on it to avoid deleting a phrase that one of them would go on using.
bool PhraseEditorElement2::DragPhraseIsHeld(PhraseInstance* phrase)
{
    if (phrase == nullptr)
        return false;
    if (phrase_list.HasItem(phrase))
        return true;
    Track* first = track_list.ItemAt(0);
    if (first == nullptr)
        return false;
    for (int i = 0; i < first->CountPhrases(); i++)
        if (first->PhraseAt(i) == phrase)
            return true;
    return false;
}

// Empties both slots in every case, but deletes only phrases that are neither kept nor held. After
// an accepted drop of the plain import, for example, the plain phrase survives on its track and
// the unplaced alternative is deleted.
void PhraseEditorElement2::DeleteDragPhrases(PhraseInstance* kept)
{
    DragLock lock(*this);
    for (PhraseInstance** slot : {&drag_phrase, &drag_phrase_alt})
    {
        PhraseInstance* phrase = *slot;
        *slot = nullptr;
        if (phrase != nullptr && phrase != kept && !DragPhraseIsHeld(phrase))
            delete phrase;
    }
}

// The phrase must not be null, but its track may be. A true result guarantees a track, which
// AutoTransposeDragPhrase relies on when it reads the track's transposition.
bool PhraseEditorElement2::DragCanAutoTranspose(PhraseInstance* phrase, bool disable_transpose)
{
    Track* track = phrase->track;
    return track != nullptr && track->GetTrackType() != kTrackDrum && one_note_height > 2 &&
           (edit_flags & (PE_SINGLE_ROW | PE_NOTES_FIXED)) == 0 && edit_mode != 100 &&
           edit_mode != 101 && !disable_transpose;
}

void PhraseEditorElement2::AutoTransposeDragPhrase(PhraseInstance* phrase, PPoint point)
{
    // The track's own transposition is subtracted so that the sounding note matches the pointer:
    // over note 60 on a track transposed by 12, the target is 48.
    const int note = GetNoteForY(point.y, true);
    const int16_t target = int16_t(note - phrase->track->GetTransposition());
    phrase->AutoTranspose(float(target), TransposeMode(phrase->transposeMode));
}

PhraseDef* PhraseEditorElement2::DraggedDefinition(PMessage* message, bool& stale)
{
    // The pointer travels in the message; the definition may have been
    // deleted while it was dragged, so only one the database still holds is
    // dereferenced.
    void* pointer = nullptr;
    // Null has two meanings that stale tells apart: false means the message carried no pointer,
    // true means the pointer is no longer in the database. The caller gives up on a stale one but
    // still builds a preview when there was none.
    stale = false;
    if (message->FindPointer("phrase", &pointer) != 0 || pointer == nullptr)
        return nullptr;
    if (phrase_database == nullptr || phrase_database->FindRecordByObject(pointer) == nullptr)
    {
        stale = true;
        return nullptr;
    }
    return static_cast<PhraseDef*>(pointer);
}

// ---- the drag-in ----

void PhraseEditorElement2::StartMIDIFileDrag(PPoint point, PMessage* message)
{
    // Called again for each new drag position. While midi_drag_active is false a call tries to
    // start the drag and build a preview; after that, calls move, swap or remove the existing one.
    UIWindowBase* window = ParentWindow();
    CantivoEditor* editor = CantivoEditor::FromWindow(window);
    if (window == nullptr || editor == nullptr)
        return;
    // A null message cancels the drag. It is handled before the refusals below, so a running drag
    // can be ended even when the element would no longer accept a new one.
    if (message == nullptr)
    {
        StopMIDIFileDrag(false);
        return;
    }
    if (phrase_list.CountItems() > 0 ||
        (edit_mode != 1 && edit_mode != 4 && edit_mode != 100 && edit_mode != 101) ||
        IsGhostTrack(track_list.ItemAt(0)))
        return;

    MIDIDragState* state = MIDIDragState::GetInstance();
    if (state->drop_flag)
    {
        if (drag_layer != 0)
        {
            if (UIWindowBase* main = editor->EditorWindow())
                main->RemoveLayer(drag_layer, true, false);
            drag_layer = 0;
        }
        // StopMIDIFileDrag returns at once while drop_flag is set, so the flag has to be cleared
        // first or the old preview would stay. Afterwards the drag is inactive and this same call
        // can start a new one.
        state->drop_flag = false;
        StopMIDIFileDrag(false);
    }

    const bool isPhrase = message->what == kPhraseDragCode;
    PhraseInstance* nearest = nullptr;
    // Only a phrase definition can be dropped onto an existing phrase; for a file, found stays
    // false and the preview stays in place.
    const bool found = isPhrase && FindNearestPhrase(point, &nearest, false, drag_phrase);
    const bool daw = track_list.CountItems() > 0 && DragTrackIsDAW();
    bool disableTranspose = false;
    message->FindBool("disable_transpose", &disableTranspose);

    // Either start method may return without setting midi_drag_active, and then the next position
    // simply tries again. Messages with any other code start nothing.
    if (!midi_drag_active)
    {
        if (isPhrase)
            StartPhraseDefinitionDrag(point, message, found, nearest, disableTranspose);
        else if (message->what == kFileDragCode)
            StartFileDrag(point, message, daw);
        return;
    }
    if (drag_phrase == nullptr)
        return;

    const int position = GetPositionForX(point.x, GetSnap(), false, nullptr);
    const bool control = (p_modifiers() & kModifierControl) != 0;
    // Control selects the alternative import. With Control down while the plain one is placed,
    // both sides are true and the two are swapped; the flag then becomes false, so the next call
    // with Control still down does not swap again.
    if (!drag_is_phrase && drag_phrase_alt != nullptr && control == drag_uses_plain_variant)
    {
        // Swap the placed import for the other one at the same place.
        PhraseInstance* from = ChosenDragPhrase();
        PhraseInstance* to = control ? drag_phrase_alt : drag_phrase;
        // If the song lock is refused, the flag keeps its value and the next drag position tries
        // the swap again.
        if (TakeOutDragPhrase(from))
        {
            to->SetPosition(position);
            PlaceDragPhrase(to, position);
            drag_uses_plain_variant = !control;
        }
    }

    if (found)
    {
        // Over an existing phrase the preview goes away and that phrase becomes the target. Making
        // the drag inactive sends the next call through StartPhraseDefinitionDrag, which brings a
        // preview back once the pointer has left the phrase.
        midi_drag_active = false;
        phrase_to_drop_onto = nearest;
        PhraseInstance* preview = drag_phrase;
        // If the song lock was refused the track still owns the preview, so it is not deleted; the
        // element just lets go of its pointer.
        if (TakeOutDragPhrase(preview))
        {
            DragLock lock(*this);
            delete preview;
        }
        drag_phrase = nullptr;
        window->Invalidate();
        return;
    }

    if (PhraseInstance* chosen = ChosenDragPhrase())
    {
        Track* track = chosen->track;
        ViewLock view(window);
        SongLock song(track);
        // A preview without a track needs no song lock. One on a track is moved only under the
        // lock; when that is refused this position is skipped and a later call catches up.
        if (track == nullptr || song.Locked())
        {
            chosen->SetPosition(position);
            if (drag_is_phrase && track != nullptr && DragCanAutoTranspose(chosen, disableTranspose))
            {
                track->InvalidatePhrase(chosen, true);
                track->RenderPhrases();
                if (!IsMelodyGenerator(chosen))
                    AutoTransposeDragPhrase(chosen, point);
            }
            if (track != nullptr)
            {
                track->MakePhraseListDirty(true, false);
                track->InvalidatePhrases(0, kWholeRange, true);
                RenderTrackPhrases(track);
            }
        }
    }
    // The first argument is 0 while the drag is shown or moved; StopMIDIFileDrag sends 1 when it
    // ends.
    if (daw && midi_drag_callback)
        midi_drag_callback(0, point, midi_drag_song, 1, this);
    window->Invalidate();
}

void PhraseEditorElement2::StartPhraseDefinitionDrag(PPoint point, PMessage* message, bool found,
                                                     PhraseInstance* nearest,
                                                     bool disable_transpose)
{
    drag_is_phrase = true;
    bool stale = false;
    PhraseDef* definition = DraggedDefinition(message, stale);
    // Returning here leaves the drag inactive, so no preview appears for a stale definition or for
    // this one kind of phrase.
    if (stale || (definition != nullptr && definition->name == "Phrase Morpher"))
        return;
    drag_uses_plain_variant = true;
    PhraseInstance* preview = new PhraseInstance(definition);
    // The drag stays inactive while the pointer is over a phrase, so each new position comes back
    // here and searches again.
    if (found)
    {
        {
            DragLock lock(*this);
            delete preview;
            drag_phrase = nullptr;
        }
        phrase_to_drop_onto = nearest;
        ParentWindow()->Invalidate();
        return;
    }
    // Stored before it is placed: if PlaceDragPhrase refuses, the element still knows the preview
    // and deletes it when the drag ends.
    drag_phrase = preview;
    const int position = GetPositionForX(point.x, GetSnap(), false, nullptr);
    preview->SetPosition(position);
    // Cleared while the preview is shown; StopMIDIFileDrag sets it again.
    edit_flags &= ~PE_FIT_HEIGHT;
    if (PlaceDragPhrase(preview, position) && preview->track != nullptr &&
        DragCanAutoTranspose(preview, disable_transpose) && !IsMelodyGenerator(preview))
    {
        ViewLock view(ParentWindow());
        // PlaceDragPhrase has released its locks by now, so they are taken afresh. A refused lock
        // only means the preview keeps its original pitch until a later move.
        SongLock song(preview->track);
        if (song.Locked())
            AutoTransposeDragPhrase(preview, point);
    }
    phrase_to_drop_onto = nullptr;
    ParentWindow()->Invalidate();
    midi_drag_active = true;
}

void PhraseEditorElement2::StartFileDrag(PPoint point, PMessage* message, bool daw)
{
    MIDIDragState* state = MIDIDragState::GetInstance();
    const char* path = nullptr;
    if (message->FindString("file", &path) != 0 || path == nullptr)
        path = "";
    Song* song = state->GetCurrentMIDIDragSong(path, false);
    if (song == nullptr)
    {
        state->ResetMIDIDragContext();
        return;
    }
    midi_drag_song = song;
    Song* alt = nullptr;
    // The alternative import is requested only for a file with exactly one track outside the DAW
    // view. A file with three tracks gets the plain preview alone, and Control has no effect on
    // it.
    if (song->CountTracks() == 1 && !daw)
    {
        alt = state->GetCurrentMIDIDragSong(path, true);
        if (alt == nullptr)
        {
            state->ResetMIDIDragContext();
            return;
        }
    }
    // Removes previews left by an earlier attempt before the slots are overwritten, since nothing
    // else would delete them.
    DeleteDragPhrases(nullptr);

    const int position = GetPositionForX(point.x, GetSnap(), false, nullptr);
    // The preview is a copy, so it can be moved, edited and deleted without touching the drag
    // song. Its track is cleared because it belongs to no track until PlaceDragPhrase adds it.
    auto makePreview = [&](Song* from) -> PhraseInstance* {
        PhraseInstance* source = FirstImportedPhrase(from);
        if (source == nullptr)
            return nullptr;
        auto* copy = new PhraseInstance(source, false);
        copy->track = nullptr;
        copy->StartEditing();
        copy->SetPosition(position);
        return copy;
    };
    // Also covers the case where the plain copy was made but the alternative had no phrase: both
    // slots are emptied and no drag starts.
    auto emptyFile = [&]() {
        DeleteDragPhrases(nullptr);
        state->ResetMIDIDragContext();
        if (CantivoEditor* editor = CantivoEditor::FromWindow(ParentWindow()))
            if (UIWindowBase* main = editor->EditorWindow())
                main->AddAnimatedErrorMessageV2("Empty tracks found in MIDI file");
    };
    drag_phrase = makePreview(song);
    if (drag_phrase == nullptr)
        return emptyFile();
    if (alt != nullptr)
    {
        drag_phrase_alt = makePreview(alt);
        if (drag_phrase_alt == nullptr)
            return emptyFile();
    }
    drag_uses_plain_variant = alt == nullptr || (p_modifiers() & kModifierControl) == 0;

    if (track_list.CountItems() > 0)
        PlaceDragPhrase(ChosenDragPhrase(), position);
    else
    {
        // Both imports are rendered, but only the chosen one goes into phrase_list.
        for (PhraseInstance* phrase : {drag_phrase, drag_phrase_alt})
        {
            if (phrase == nullptr)
                continue;
            phrase->Generate(nullptr);
            phrase->GenerateForEditing(nullptr);
            phrase->RenderV2(0, phrase->Length(), &current_chord, &current_scale, false, true,
                             true);
        }
        ViewLock view(ParentWindow());
        phrase_list.AddItem(ChosenDragPhrase());
    }
    if (daw && midi_drag_callback)
        midi_drag_callback(0, point, song, 1, this);
    ParentWindow()->Invalidate();
    drag_is_phrase = false;
    // Set last, so that every early return above leaves the drag inactive.
    midi_drag_active = true;
}

// Shows one given track of an already imported song. False means the element refused or the drag
// was ended; true means it took part, even if that track had nothing to show.
bool PhraseEditorElement2::StartMIDIFileDragMultiple(PPoint point, Song* song, int track_index)
{
    UIWindowBase* window = ParentWindow();
    if (CantivoEditor::FromWindow(window) == nullptr)
        return false;
    if (song == nullptr)
    {
        StopMIDIFileDrag(false);
        return false;
    }
    if (phrase_list.CountItems() > 0 || edit_mode != 1 || IsGhostTrack(track_list.ItemAt(0)))
        return false;
    const int position = GetPositionForX(point.x, GetSnap(), false, nullptr);
    if (midi_drag_active)
    {
        if (drag_phrase != nullptr)
        {
            Track* track = drag_phrase->track;
            ViewLock view(window);
            SongLock lock(track);
            if (track == nullptr || lock.Locked())
            {
                drag_phrase->SetPosition(position);
                if (track != nullptr)
                {
                    track->MakePhraseListDirty(true, false);
                    track->InvalidatePhrases(0, kWholeRange, true);
                    RenderTrackPhrases(track);
                }
            }
        }
        window->Invalidate();
        return true;
    }
    DeleteDragPhrases(nullptr);
    // An index outside the song is treated like an empty track: index 3 in a song of three tracks
    // gives no preview, yet the method returns true.
    Track* source = track_index >= 0 && track_index < song->CountTracks() ? song->TrackAt(track_index)
                                                                           : nullptr;
    PhraseInstance* first = source != nullptr ? source->PhraseAt(0) : nullptr;
    if (first == nullptr)
        return true;
    drag_phrase = new PhraseInstance(first, false);
    drag_phrase->track = nullptr;
    drag_phrase->StartEditing();
    drag_phrase->SetPosition(position);
    // No alternative is made here, so the plain slot has to be the chosen one.
    drag_uses_plain_variant = true;
    if (track_list.CountItems() > 0)
        PlaceDragPhrase(drag_phrase, position);
    else
        PlaceDragPhrase(drag_phrase, position);
    window->Invalidate();
    drag_is_phrase = false;
    midi_drag_active = true;
    return true;
}

Song* PhraseEditorElement2::GetCurrentMIDIDragSong(bool& uses_plain_variant)
{
    uses_plain_variant = drag_uses_plain_variant;
    // The second argument asks for the alternative import, hence the negation.
    return MIDIDragState::GetInstance()->GetCurrentMIDIDragSong(nullptr, !drag_uses_plain_variant);
}

void PhraseEditorElement2::ReimportMIDIFile(int track_index)
{
    MIDIDragState* state = MIDIDragState::GetInstance();
    Song* plain = state->GetCurrentMIDIDragSong(nullptr, false);
    Song* alt = state->GetCurrentMIDIDragSong(nullptr, true);
    Song* from = drag_uses_plain_variant ? plain : alt;
    PhraseInstance* target = ChosenDragPhrase();
    if (from == nullptr || target == nullptr || track_index < 0 || track_index >= from->CountTracks())
        return;
    Track* source = from->TrackAt(track_index);
    PhraseInstance* phrase = source != nullptr ? source->PhraseAt(0) : nullptr;
    if (phrase == nullptr)
        return;
    Track* track = target->track;
    ViewLock view(ParentWindow());
    SongLock lock(track);
    if (track != nullptr && !lock.Locked())
        return;
    // Only the notes and the MIDI controller data are replaced. The preview stays the same object
    // at the same position, so its track and the drag slots remain valid.
    target->def.noteList = phrase->def.noteList;
    target->def.CopyMIDICCsFrom(&phrase->def);
    target->StartEditing();
    if (track != nullptr)
    {
        track->InvalidatePhrases(0, kWholeRange, true);
        track->RenderPhrases();
    }
}

// ---- drop and cancel ----

void PhraseEditorElement2::HandleDroppedMessage(PMessage* message)
{
    if (message == nullptr || message->what != kFileDragCode)
        return;
    // A registered callback takes over the drop completely: it gets the path, and no preview is
    // placed and no completion message is posted.
    if (midi_file_dropped_callback)
    {
        const char* path = nullptr;
        if (message->FindString("file", &path) != 0 || path == nullptr)
            path = "";
        midi_file_dropped_callback(path);
        return;
    }
    PPoint point;
    message->FindPoint("drop_point", &point);
    // Starting or moving the drag at the drop point first ensures the preview sits there before
    // StopMIDIFileDrag accepts it, even if no earlier position was reported.
    StartMIDIFileDrag(point, message);
    StopMIDIFileDrag(true);
    if (UIWindowBase* window = ParentWindow())
        window->PostMessage(kDropDoneCode);
}

PhraseInstance* PhraseEditorElement2::StopMIDIFileDrag(bool accept)
{
    if (MIDIDragState::GetInstance()->drop_flag || !midi_drag_active)
        return nullptr;
    uint8_t expected = 0;
    // Lets one caller in by changing 0 to 1; a second call that arrives meanwhile, from another
    // thread or from the callback below, gets null. Every path after this point must reach the
    // fetch_sub, or no later drag could be stopped.
    if (!midi_drag_stop_guard.compare_exchange_strong(expected, 1))
        return nullptr;
    midi_drag_active = false;

    PhraseInstance* chosen = ChosenDragPhrase();
    PhraseInstance* result = nullptr;
    if (chosen != nullptr && accept)
    {
        ViewLock view(ParentWindow());
        if (track_list.CountItems() > 0)
        {
            // All tracks are deselected, not just the first, so that the dropped phrase ends up as
            // the only one selected.
            for (Track* track : track_list)
                if (track != nullptr)
                    for (int i = 0; i < track->CountPhrases(); i++)
                        track->PhraseAt(i)->selected = false;
        }
        else
            for (PhraseInstance* phrase : phrase_list)
                phrase->selected = false;
        // The chosen preview may never have been placed, for instance beyond the song's end. Then
        // present stays false, the result is null and DeleteDragPhrases deletes it.
        bool present = false;
        {
            DragLock lock(*this);
            if (track_list.CountItems() > 0)
            {
                if (Track* first = track_list.ItemAt(0))
                {
                    present = DragPhraseIsHeld(chosen);
                    SongLock song(first);
                    if (song.Locked())
                    {
                        first->InvalidatePhrases(0, kWholeRange, true);
                        first->RenderPhrases();
                    }
                }
            }
            else
                present = phrase_list.HasItem(chosen);
        }
        if (present)
        {
            chosen->selected = true;
            result = chosen;
        }
    }
    else if (chosen != nullptr)
        TakeOutDragPhrase(chosen);

    DeleteDragPhrases(result);
    if (DragTrackIsDAW() && midi_drag_callback)
        midi_drag_callback(1, PPoint(0, 0), nullptr, accept ? 1 : 0, this);
    highest_note = 0;
    edit_flags |= PE_FIT_HEIGHT;
    phrase_to_drop_onto = nullptr;
    if (UIWindowBase* window = ParentWindow())
        window->Invalidate();
    midi_drag_stop_guard.fetch_sub(1);
    return result;
}

void PhraseEditorElement2::PhraseEditor_StopMIDIFileDragAndAddNotesToPhrase()
{
    midi_drag_active = false;
    PhraseInstance* chosen = ChosenDragPhrase();
    // The preview leaves the track before a target is looked up; otherwise PhraseAt(0) could
    // return the preview itself and the notes would be merged into their own source. If it cannot
    // be taken out, nothing is merged.
    if (chosen != nullptr && TakeOutDragPhrase(chosen))
    {
        PhraseInstance* target = phrase_list.ItemAt(0);
        Track* first = track_list.ItemAt(0);
        if (target == nullptr && first != nullptr)
            target = first->PhraseAt(0);
        if (target != nullptr)
        {
            ViewLock view(ParentWindow());
            SongLock song(target->track);
            if (target->track == nullptr || song.Locked())
            {
                const int length = chosen->Length();
                {
                    DragLock lock(*this);
                    // InsertEvents drops notes at or past the list's length,
                    // which is 0 until the target is first rendered: every
                    // merged note is kept.
                    if (PhraseNoteList* notes = GetNoteList(target))
                    {
                        // With a list length of 0, a target of 1920 and a preview of 3840, the
                        // length becomes 3840, so a preview note at 2000 is kept.
                        notes->phraseLength = std::max({notes->phraseLength, target->Length(),
                                                        length});
                        notes->InsertEvents(&chosen->def.noteList, 0);
                    }
                }
                if (PhraseNoteList* working = GetNoteList(target))
                {
                    // The merged list is copied to the definition and the rendered notes, so all
                    // three agree before the target is rendered.
                    target->def.noteList = *working;
                    target->renderedNotes = *working;
                }
                target->RenderV2(0, length, &current_chord, &current_scale, false, true, true);
            }
        }
    }
    DeleteDragPhrases(nullptr);
    edit_flags |= PE_FIT_HEIGHT;
    if (UIWindowBase* window = ParentWindow())
        window->Invalidate();
}

void PhraseEditorElement2::EnableHighlightingOfPhraseToDrop(PhraseInstance* phrase, bool)
{
    // Null clears the highlight. Nothing is repainted here; the change shows at the next redraw.
    phrase_to_drop_onto = phrase;
}

void PhraseEditorElement2::EndDragForDestruction()
{
    // Unlike StopMIDIFileDrag, this checks neither drop_flag nor the stop guard and calls no
    // callback, so the previews are cleaned up in states where that method would return early.
    midi_drag_active = false;
    phrase_to_drop_onto = nullptr;
    // A preview a refused song lock left on its track belongs to the track;
    // DeleteDragPhrases skips it.
    for (PhraseInstance* preview : {drag_phrase, drag_phrase_alt})
        TakeOutDragPhrase(preview);
    DeleteDragPhrases(nullptr);
}
