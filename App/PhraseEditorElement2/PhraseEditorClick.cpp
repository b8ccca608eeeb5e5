// Mouse-downs of the phrase editor: the keyboard column, the gestures on
// notes (select, toggle, resize, delete, split and join, move and
// duplicate) and on empty space (pencil notes and chord stacks, the rubber
// box, the time pointer, the owner's context menu). The long drags are the
// loops of the drag code; every list change here holds the view lock and,
// for a track phrase, the song lock, both released before a loop runs or a
// callback is called.
#include "PhraseEditorElement2.h"

#include "AudioEngine.h"
#include "CantivoEditor.h"
#include "PModifiers.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "Track.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"
#include "internal/PhraseEditorEditLock.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
constexpr int kShift = 1;
// These bits are tested both in the modifiers delivered with the mouse-down and in the live state
// that HeldNow reads.
constexpr int kControl = 2;
constexpr int kOption = 4;

constexpr int kCursorArrow = 0;
constexpr int kCursorResizeLeftRight = 1;
constexpr int kCursorResizeUpDown = 2;
constexpr int kCursorPencil = 4;

constexpr const char* kGuitarMessage =
    "Note editing is possible only if you enable rendering \nthe guitar track before entering "
    "note editing mode.\nIt means all variations are applied and removed from the phrases and "
    "track.\n\nSee: track guitar settings";

// Reads the modifiers as they are at this moment, not as they were at the mouse-down, so a running
// drag can change its meaning when a key is pressed or released.
bool HeldNow(int bit)
{
    return (p_modifiers() & uint32_t(bit)) != 0;
}

// Raises the window's mouse-tracking counter for one gesture's loop (no
// hover moves reach elements meanwhile).
class TrackingRaise
{
public:
    // A null window is accepted and leaves nothing to raise. The destructor tests the same
    // pointer, so raise and lower stay paired on every way out of the scope, early returns
    // included.
    explicit TrackingRaise(UIWindowBase* window) : m_window(window)
    {
        if (m_window != nullptr)
            m_window->RaiseTrackingDepth();
    }
    ~TrackingRaise()
    {
        if (m_window != nullptr)
            m_window->LowerTrackingDepth();
    }
    // A copy would lower the counter a second time for a single raise.
    TrackingRaise(const TrackingRaise&) = delete;
    TrackingRaise& operator=(const TrackingRaise&) = delete;

private:
    // Not owned; the window has to outlive the gesture's scope.
    UIWindowBase* m_window;
};

// The editor's song player when it plays.
RTSongRenderer* PlayingPlayer(PhraseEditorElement2& element, CantivoEditor* editor)
{
    // Gives null for a missing handler, a missing editor, an unknown player and a stopped one
    // alike, so callers can use the result simply as "the song is playing".
    if (element.renderer_handler == nullptr || editor == nullptr)
        return nullptr;
    RTSongRenderer* player = element.renderer_handler->FindSongRendererByCookie(editor->SongPlayerKey());
    return player != nullptr && player->playing.load() ? player : nullptr;
}

// So that an edit is heard at once while the song plays.
void InvalidatePlayingSong(PhraseEditorElement2& element, CantivoEditor* editor)
{
    if (RTSongRenderer* player = PlayingPlayer(element, editor))
        if (Song* song = player->GetSong())
            song->InvalidateTracks(0, 0x7FFFFF, true);
}

// The click form of the note preview.
void PreviewNotes(PhraseEditorElement2& element, CantivoEditor* editor,
                  const PhraseNoteEvent* const* notes, int count)
{
    // Needs both an audio engine and the owner's callback, which fills in the instrument, channel
    // and tempo by reference. Without an instrument nothing sounds; a tempo the callback leaves
    // alone stays at 120.
    RTAudioEngine* engine = editor != nullptr ? editor->AudioEngine() : nullptr;
    if (engine == nullptr || !element.preview_instrument_callback)
        return;
    Instrument* instrument = nullptr;
    int channel = 0;
    float tempo = 120.0f;
    element.preview_instrument_callback(instrument, channel, tempo);
    if (instrument == nullptr)
        return;
    engine->MutePreviewExt(instrument, channel);
    engine->StartNotePreviewExt(instrument, channel);
    for (int i = 0; i < count; i++)
    {
        // Only notes that already carry a rendered pitch can sound, which is why newly drawn notes
        // are rendered before they are handed to this function.
        const PhraseNoteEvent* note = notes[i];
        if (note == nullptr || !note->HasValidRenderedNote())
            continue;
        // The velocity is clamped before it is narrowed to eight bits; a value of 300 would
        // otherwise wrap to 44 instead of being held at 127.
        engine->AddNotePreviewExt(
            tempo, instrument, channel, 0, note->length, uint8_t(note->renderedNote),
            uint8_t(std::clamp(GuessVelocityFromLevel(note->velocityLevel), 0, 127)), 0xFFFFFFFFu);
    }
}
} // namespace

// ---- Helpers of the gestures ----

namespace
{
// Whether the phrase is still one the element shows (a drag loop may have
// refitted or removed phrases).
bool IsShownPhrase(PhraseEditorElement2& element, PhraseInstance* phrase)
{
    // The track search compares addresses and reads nothing through phrase, because the pointer
    // may belong to a phrase that a drag loop has already removed.
    if (phrase == nullptr)
        return false;
    if (element.phrase_list.HasItem(phrase))
        return true;
    for (Track* track : element.track_list)
        if (track != nullptr)
            for (int i = 0; i < track->CountPhrases(); i++)
                if (track->PhraseAt(i) == phrase)
                    return true;
    return false;
}

// Re-rendering after an edit; the caller holds the step's locks.
void RerenderPhrase(PhraseEditorElement2& element, PhraseInstance* phrase)
{
    // The edit is applied first, then rendered. A phrase on a track has the track rendered over
    // the full range; one without a track is rendered alone against the element's current chord
    // and scale.
    phrase->ApplyEditing(true);
    if (Track* track = phrase->GetTrack())
        track->RenderForEditing(0, 0x7FFFFF, true);
    else
        phrase->RenderV2(0, phrase->Length(), &element.current_chord, &element.current_scale, false,
                         true, true);
}
} // namespace

// Picks the handler by edit mode: 2 goes to the note gestures, 101 to the guitar tab, and a click
// in another mode does nothing beyond recording its position.
void PhraseEditorElement2::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    // Recorded without snapping and before any test, so it is up to date even for clicks that are
    // then ignored.
    mouse_down_position = GetPositionForX(point.x, 0, false, nullptr);
    if (edit_flags & PE_DISPLAY_ONLY)
    {
        // A display-only element still lets its keyboard column be scrolled and zoomed. Clicks
        // outside the column must stop here, since the handler goes on to select, delete and draw
        // notes.
        const bool column = (edit_flags & PE_KEYBOARD_CLICKS) && (edit_flags & PE_SHOW_KEYBOARD) &&
                            !(edit_flags & PE_SINGLE_ROW);
        const PRect frame = Frame();
        if (column && point.x >= frame.left && point.x < frame.left + keyboard_column_width)
            PhraseEditor_HandleLeftRightClick(point, buttons, clicks, modifiers);
        return;
    }
    if (edit_mode == 2)
        PhraseEditor_HandleLeftRightClick(point, buttons, clicks, modifiers);
    else if (edit_mode == 101)
    {
        // The first track alone decides whether tab editing is possible; with no track, or one
        // without guitarNotes, the user gets the message instead.
        Track* first = track_list.IsEmpty() ? nullptr : track_list.ItemAt(0);
        if (first == nullptr || !first->guitarNotes)
        {
            if (Window() != nullptr)
                Window()->AddAnimatedErrorMessageV2(kGuitarMessage);
        }
        else if (buttons == 1)
            GuitarTab_HandleLeftClick(point);
    }
}

// Tries the keyboard column, then a note under the mouse, then empty space, and each stage returns
// once it has dealt with the click. The drag loops run inside this call, so notes, indexes and
// even phrases found before a loop may have changed when it returns and have to be looked up or
// checked again.
void PhraseEditorElement2::PhraseEditor_HandleLeftRightClick(PPoint point, int buttons, int clicks,
                                                             int modifiers)
{
    UIWindowBase* host = ParentWindow();
    CantivoEditor* editor = CantivoEditor::FromWindow(host);
    if (host == nullptr || editor == nullptr)
        return;
    // Loops, cursors and locks belong to the window that delivers the mouse.
    UIWindowBase* window = Window() != nullptr ? Window() : host;
    // An exact comparison: a press with another button, or with several at once, takes the
    // context-menu paths below.
    const bool left = buttons == 1;

    // ---- The keyboard column ----
    if ((edit_flags & PE_KEYBOARD_CLICKS) && (edit_flags & PE_SHOW_KEYBOARD) &&
        !(edit_flags & PE_SINGLE_ROW))
    {
        const float columnLeft = GetKeyboardFrame().left;
        if (point.x >= columnLeft && point.x < columnLeft + keyboard_column_width)
        {
            // A single left press drags the view; a double click or another button resets the zoom
            // instead.
            if (left && clicks < 2)
            {
                TrackingRaise raise(window);
                UICursor::SetTo(kCursorResizeUpDown, window);
                unsigned held = 0;
                // Holds the previous mouse position, so each move applies only its own difference:
                // going from 100 to 97 scrolls by -3.
                float lastY = window->GetMouse(&held).y;
                window->TrackMouse(
                    [&](PPoint p)
                    {
                        // A non-finite position must not reach lastY, or each later difference
                        // would be non-finite too.
                        if (p.y == lastY || !std::isfinite(p.y))
                            return;
                        {
                            // No phrase is passed because only view state changes. The inner block
                            // releases the lock before the repaint is requested.
                            PhraseEditorEditLock lock(Window(), nullptr, 0);
                            // With Control or Option held, a move changes the row height by one
                            // step however far it went, up giving 1 and down -1. Otherwise it
                            // scrolls by the distance, clamped while still a double because
                            // converting an out-of-range value to int is undefined.
                            if (HeldNow(kControl | kOption))
                                IncrementPianoRollNoteHeight(p.y < lastY ? 1 : -1);
                            else
                                IncrementPianoRollY(int(std::clamp(std::trunc(double(p.y) - lastY),
                                                                   double(INT_MIN + 1),
                                                                   double(INT_MAX))));
                            CalculateHighestLowestNote();
                        }
                        lastY = p.y;
                        Invalidate(Frame(), false, 0);
                    },
                    false, false);
                UICursor::Restore(window);
            }
            else
            {
                {
                    // Drops the dragged zoom and asks for a new layout. The lock is released for
                    // the repaint request and taken again to recompute the note range.
                    PhraseEditorEditLock lock(Window(), nullptr, 0);
                    zoom_lowest_note = -1;
                    zoom_note_height = -1.0f;
                    recalc_layout = true;
                }
                Invalidate();
                PhraseEditorEditLock lock(Window(), nullptr, 0);
                CalculateHighestLowestNote();
            }
            return;
        }
    }

    // ---- Hit test ----
    PhraseInstance* phrase = nullptr;
    int index = -1;
    bool atEnd = false;
    // Both conditions count, as everything in the note branch reads through phrase.
    const bool hit = FindPhraseNote(point, &phrase, &index, &atEnd) && phrase != nullptr;
    // In a drum map the end of a note is no resize handle, so pressing there acts like pressing on
    // its middle.
    if (edit_flags & PE_DRUM_MAP)
        atEnd = false;
    // Regions are looked up by the raw position, since snapping could carry a click near a border
    // into the neighbouring region.
    const int unsnapped = GetPositionForX(point.x, 0, false, nullptr);

    if (hit)
    {
        // ---- Gestures on a note ----
        if (edit_flags & PE_REGION_CLICK_SELECT)
        {
            const int region = FindRegionIndex(unsnapped);
            if (region != current_region)
            {
                current_region = region;
                Invalidate();
            }
        }
        PhraseNoteList* list = GetNoteList(phrase);
        if (index < 0 || list == nullptr || index >= list->CountEvents())
            return;
        // Checks the index on every call, because callbacks and loops between the calls may have
        // shortened the list.
        auto noteIsSelected = [&]
        {
            return index < list->CountEvents() && list->EventAt(index).IsSelected();
        };

        // Set for a Control press that did not become a drag. The left-button gestures further
        // down are then skipped, so the toggle is the whole effect.
        bool pureToggle = false;
        if (modifiers & kControl)
        {
            // Read before IsDrag, with the index checked again after it. Control-clicking toggles
            // the note; Control-dragging an unselected note selects it first, and Control-dragging
            // a selected one leaves it selected, so that both drags go on with a selected note.
            const bool wasSelected = noteIsSelected();
            const bool dragged = window->IsDrag();
            if (index >= list->CountEvents())
                return;
            bool toggled = false;
            if (!wasSelected || !dragged)
            {
                // If the lock is not obtained the flag stays as it was and toggled stays false,
                // which also keeps the notifications from being sent.
                PhraseEditorEditLock lock(Window(), &phrase, 1);
                if (lock.Held())
                {
                    list->EventAt(index).flags ^= kNoteSelected;
                    toggled = true;
                }
                pureToggle = !dragged;
            }
            if (toggled)
            {
                // Heard only when the toggle switched the note on. Unlike the plain click below,
                // this preview does not depend on whether the song is playing.
                if (noteIsSelected() && app_enable_note_phrase_preview != 0 &&
                    (app_note_preview_option & 1))
                {
                    const PhraseNoteEvent* note = &list->EventAt(index);
                    PreviewNotes(*this, editor, &note, 1);
                }
                NoteEditing_FindSelectedNoteAndSendMessageToContext();
                NoteEditing_FindPhraseInFocus();
                if (selection_changed_callback)
                    selection_changed_callback(index);
            }
        }
        else if (!noteIsSelected())
        {
            {
                // Reached only for an unselected note. Pressing one that is already selected keeps
                // the whole selection, so several notes can be dragged together.
                PhraseEditorEditLock lock(Window(), &phrase, 1);
                if (lock.Held())
                {
                    DeselectAllNotes();
                    SelectNote(phrase, index);
                }
            }
            if (PlayingPlayer(*this, editor) == nullptr && app_enable_note_phrase_preview != 0 &&
                (app_note_preview_option & 1))
            {
                const PhraseNoteEvent* note = &list->EventAt(index);
                PreviewNotes(*this, editor, &note, 1);
            }
            if (note_selected_callback)
                note_selected_callback(phrase, index);
            if (selection_changed_callback)
                selection_changed_callback(index);
        }
        Invalidate(Frame(), false, 0);

        // The selection has been settled by now, so the menu opens with the clicked note's new
        // state. The false argument tells the owner that the click was on a note.
        if (!left)
        {
            if (context_menu_callback)
                context_menu_callback(false, point);
            return;
        }

        // Stays set during the loops and is cleared at the end of this chain, so the branches
        // below must fall through to that line and not return early.
        click_in_progress = true;
        // Tested before the other gestures, so a Control-drag that starts on a note's end resizes
        // rather than duplicates. A second click or Option on the end passes on to delete, split
        // or join.
        if (atEnd && !(modifiers & kOption) && clicks == 1 && !pureToggle)
        {
            TrackingRaise raise(window);
            window->SetCursor(kCursorResizeLeftRight, false);
            const bool changed = NoteResizeLoop(point, false, 0, phrase, index, false, true);
            InvalidatePlayingSong(*this, editor);
            if (changed && notes_changed_callback)
                notes_changed_callback();
        }
        else if (!noteIsSelected() || pureToggle)
        {
        }
        else if (clicks == 2 && !(modifiers & kOption))
        {
            // Carries the outcome out of the locked block, so that the callback runs only after a
            // real removal and with the locks released.
            bool removed = false;
            {
                PhraseEditorEditLock lock(Window(), &phrase, 1);
                // The index is checked again under the lock because the selection callbacks above
                // have run since it was found.
                if (lock.Held() && index < list->CountEvents())
                {
                    list->RemoveEvent(index);
                    RerenderPhrase(*this, phrase);
                    removed = true;
                }
            }
            if (removed)
            {
                InvalidatePlayingSong(*this, editor);
                if (notes_changed_callback)
                    notes_changed_callback();
            }
        }
        else if (modifiers & kOption)
        {
            // The snapped song position decides between split and join. The sums are kept in 64
            // bits so that phrase position, start and length cannot overflow.
            const long long P = GetPositionForX(point.x, GetSnap(), false, nullptr);
            int only = -1;
            bool edited = false;
            {
                PhraseEditorEditLock lock(Window(), &phrase, 1);
                if (lock.Held() && index < list->CountEvents())
                {
                    // For a phrase at 1024 and a note starting at 256 with length 512, S is 1280
                    // and E is 1792. P at 1536 splits at 512, counted from the phrase start; P at
                    // 1280 or 1792 joins at that edge; a P snapped beyond the note neither splits
                    // nor joins. S and E are computed first, as the reference may not survive a
                    // change of the list.
                    const PhraseNoteEvent& note = list->EventAt(index);
                    const long long S = (long long)phrase->Position() + note.start;
                    const long long E = S + note.length;
                    if (S < P && P < E)
                        list->SplitNote(index, int(P - phrase->Position()), true);
                    else if (P == S)
                        list->JoinNotes(index, true);
                    else if (P == E)
                        list->JoinNotes(index, false);
                    // Sorting comes before the search, since it can move notes and make an index
                    // found earlier point at another one.
                    list->SortEvents();
                    only = list->FindTheOnlySelectedNote();
                    RerenderPhrase(*this, phrase);
                    edited = true;
                }
            }
            if (edited)
            {
                // Passes the index found after sorting; the one that was clicked may no longer
                // name the same note.
                if (note_selected_callback)
                    note_selected_callback(phrase, only);
                InvalidatePlayingSong(*this, editor);
                Invalidate(Frame(), false, 0);
                if (notes_changed_callback)
                    notes_changed_callback();
            }
        }
        else
        {
            // Control can only get here with a real drag, as a Control click without one was ended
            // as a pure toggle. The copies are made before the loop starts, so that it has them
            // from its first move.
            const bool duplicate = (modifiers & kControl) != 0;
            if (duplicate)
            {
                PhraseEditorEditLock lock(Window(), &phrase, 1);
                if (lock.Held())
                    list->DuplicateSelectedEvents();
            }
            InvalidatePlayingSong(*this, editor);
            // Runs without a lock held here, since the lock blocks before it have closed.
            const bool changed = NoteMoveLoop(point, true);
            // The loop may have refitted the phrases; a phrase it removed is
            // not touched again.
            if (IsShownPhrase(*this, phrase))
            {
                // The list was obtained from phrase, so the check above guards it as well.
                bool sorted = false;
                int only = -1;
                {
                    PhraseEditorEditLock lock(Window(), &phrase, 1);
                    if (lock.Held())
                    {
                        // Moving notes can break the order by start. A changed order means changed
                        // indexes, so the owner is told the new one; after a duplication it is
                        // told in either case.
                        sorted = list->SortEvents();
                        only = list->FindTheOnlySelectedNote();
                    }
                }
                if ((duplicate || sorted) && note_selected_callback)
                    note_selected_callback(phrase, only);
            }
            // Kept outside the check, so a change is reported even when the clicked phrase did not
            // survive the loop.
            if (changed && notes_changed_callback)
                notes_changed_callback();
        }
        click_in_progress = false;
        return;
    }

    // ---- Gestures on empty space ----
    if (edit_flags & PE_REGION_CLICK_SELECT)
        current_region = FindRegionIndex(unsnapped);
    // Another button returns before the deselection below, so the context menu on empty space
    // leaves the selected notes selected.
    if (!left)
    {
        if (edit_flags & PE_REGION_CLICK_SELECT)
            Invalidate(Frame(), false, 0);
        if (context_menu_callback)
            context_menu_callback(true, point);
        return;
    }
    {
        PhraseEditorEditLock lock(Window(), nullptr, 0);
        DeselectAllNotes();
    }
    // With the pencil on, a plain click is for drawing, so it moves the pointer only while Control
    // is held. With the pencil off, a left click here moves it with or without Control.
    if ((edit_flags & PE_CLICK_SETS_TIME_POINTER) && (edit_flags & PE_SHOW_TIME_POINTER) &&
        (app_note_editing_with_pencil == 0 || HeldNow(kControl)))
    {
        time_pointer_pos = GetPositionForX(point.x, GetSnap(), false, nullptr);
        if (time_pointer_callback)
            time_pointer_callback(this);
    }
    Invalidate(Frame(), false, 0);
    Invalidate();

    // The pencil setting reverses the role of Control: with the pencil on a click draws unless
    // Control is down, with it off drawing takes Control or a double click.
    const bool draw = app_note_editing_with_pencil != 0
                          ? (modifiers & kControl) == 0
                          : ((modifiers & kControl) != 0 || clicks == 2);
    if (!draw)
    {
        if (!(edit_flags & PE_NO_RUBBER_BOX))
            HandleRubberSelection(point, rubberbox_callback_phrase_editor);
        // Comes after the rubber box has finished, so it reports the final selection. The -1 says
        // that no particular note was clicked.
        NoteEditing_FindSelectedNoteAndSendMessageToContext();
        if (selection_changed_callback)
            selection_changed_callback(-1);
        return;
    }

    // ---- Drawing notes ----
    TrackingRaise raise(window);
    // The early exits below put the arrow back by hand, because TrackingRaise restores only the
    // counter.
    window->SetCursor(kCursorPencil, false);
    const bool drum = (edit_flags & PE_DRUM_MAP) != 0;
    // Where chord stacks are not allowed, Option is ignored and a single note is drawn.
    const bool chordStack = (modifiers & kOption) && !drum && !(edit_flags & PE_NO_CHORD_PENCIL);
    const int P = GetPositionForX(point.x, GetSnap(), !drum, nullptr);
    const int N = GetNoteForY(point.y, true);
    PhraseInstance* target = FirstEditedPhrase();
    PhraseNoteList* list = GetNoteList(target);
    // The range check also makes the later cast of N to signed char lossless. A chord stack does
    // not use N, but a click outside the range draws none either.
    if (N < 0 || N > 127 || list == nullptr)
    {
        window->SetCursor(kCursorArrow, false);
        return;
    }

    // Template holding the values common to the new notes; it is copied for each of them.
    PhraseNoteEvent fresh;
    fresh.start = P;
    fresh.startOffset = 0;
    fresh.expression = 1.0f;
    fresh.velocityLevel = -1;
    // Points into the note list itself, so these must be used before the list changes again, hence
    // before the resize loop. Six places are enough for a whole chord stack.
    const PhraseNoteEvent* created[6] = {};
    int createdCount = 0;
    {
        PhraseEditorEditLock lock(Window(), &target, 1);
        if (!lock.Held())
        {
            window->SetCursor(kCursorArrow, false);
            return;
        }
        if (chordStack)
        {
            DeselectAllNotes();
            // Six notes share start and length and differ in noteValue, from 0 to 5. The old
            // selection is cleared first, so afterwards exactly the new notes are selected.
            for (int i = 0; i < 6; i++)
            {
                PhraseNoteEvent note = fresh;
                note.length = GetSnap();
                note.flags = 0x111;
                note.noteValue = (signed char)i;
                SelectNote(target, list->InsertEvent(&note, false));
            }
            // The stack is rendered against the current chord and scale directly, also when the
            // phrase lies on a track; the single note takes the RerenderPhrase route.
            target->ApplyEditing(true);
            target->RenderV2(0, target->Length(), &current_chord, &current_scale, false, true, true);
        }
        else
        {
            PhraseNoteEvent note = fresh;
            // At least 16 ticks long, however fine the snap: a snap of 4 gives 16, one of 64 gives
            // 64.
            note.length = std::max(GetSnap(), 16);
            if (drum)
            {
                // A drum note keeps the row's number as its value, with the relative fields at
                // zero. Other notes are converted to the phrase's relative mode, so they depend on
                // the chord and scale current at this moment.
                note.flags = 0x4010;
                note.noteValue = (signed char)N;
                note.scaleSteps = note.semitoneOffset = note.octave = 0;
            }
            else
                PhraseInstance::ConvertToRelativeNoteV2(RelativeMode(target->relativeMode), short(N),
                                                        &current_scale, &current_chord, &note.flags,
                                                        &note.noteValue, &note.scaleSteps,
                                                        &note.semitoneOffset, &note.octave);
            // The returned index is used to select the note, so nothing may reorder the list in
            // between; deselecting only touches the selection.
            const int at = list->InsertEvent(&note, false);
            DeselectAllNotes();
            SelectNote(target, at);
            RerenderPhrase(*this, target);
        }
        // The new notes are exactly the selected ones, so the selection finds them wherever
        // insertion and rendering have left them.
        for (int i = 0; i < list->CountEvents() && createdCount < 6; i++)
            if (list->EventAt(i).IsSelected())
                created[createdCount++] = &list->EventAt(i);
    }
    const bool playing = PlayingPlayer(*this, editor) != nullptr;
    InvalidatePlayingSong(*this, editor);
    // A chord stack is heard even while the song plays, a single note only when it does not.
    // Drawing has its own option bit, separate from the one for clicked notes.
    if ((chordStack || !playing) && app_enable_note_phrase_preview != 0 &&
        (app_note_preview_option & 4))
        PreviewNotes(*this, editor, created, createdCount);

    Invalidate();
    Invalidate(Frame(), false, 0);
    // No existing note was grabbed, hence the null phrase and -1; the notes just drawn are the
    // current selection, and the same press goes on to size them.
    NoteResizeLoop(point, false, 0, nullptr, -1, true, true);

    // Looked up anew, as the loop may have changed which phrase is being edited.
    PhraseInstance* edited = FindSingleEditedPhrase();
    PhraseNoteList* editedList = GetNoteList(edited);
    int only = -1;
    // Fallback for when no single edited phrase or no selected note is found below.
    long long position = (long long)target->Position() + P;
    {
        PhraseEditorEditLock lock(Window(), nullptr, 0);
        if (editedList != nullptr)
        {
            only = editedList->FindTheOnlySelectedNote();
            // The start is read again from the list because the loop may have altered the note
            // since it was inserted at P.
            if (only >= 0)
                position = (long long)edited->Position() + editedList->EventAt(only).start;
            else
            {
                // A chord stack: the earliest of the new notes.
                long long earliest = LLONG_MAX;
                // With selected starts of 512 and 256 in a phrase at 1024, the result is 1280. If
                // nothing is selected, earliest keeps its initial value and the fallback position
                // stands.
                for (int i = 0; i < editedList->CountEvents(); i++)
                    if (editedList->EventAt(i).IsSelected())
                        earliest = std::min<long long>(earliest, editedList->EventAt(i).start);
                if (earliest != LLONG_MAX)
                    position = (long long)edited->Position() + earliest;
            }
        }
    }
    if (note_selected_callback)
        note_selected_callback(edited, only);
    // Summed in 64 bits and held to the int range only here, so an extreme position does not wrap.
    const int songPosition = int(std::clamp<long long>(position, INT_MIN, INT_MAX));
    // A new note has no earlier place, so both lists get the same single position. They are filled
    // before the callback so that the owner finds them describing this edit.
    positions_before_edit.MakeEmptyAndSetSize(1);
    positions_after_edit.MakeEmptyAndSetSize(1);
    positions_before_edit.ItemAt(0) = songPosition;
    positions_after_edit.ItemAt(0) = songPosition;
    if (notes_changed_callback)
        notes_changed_callback();
}
