// Hover: the cursor, the ghost note (second cursor), the region under the
// mouse and the drag-over preview. Changes no note data. Window thread.
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "PMessage.h"
#include "PModifiers.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Track.h"
#include "UIWindowBase.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace
{
// Turns each mouse move into a cursor shape, a ghost rectangle and, for a drag, a drop preview.
// MouseMoved deals in turn with the drop indicator, leaving, entering and the hovered region, then
// splits by edit mode into whole-phrase and single-note handling, most steps returning early. The
// ghost lives in the second_cursor fields, and pencil_hover remembers that the pencil was set here
// so that leaving can undo it. An old ghost has to go through RemoveSecondCursor before new fields
// are stored, or its area would not be redrawn.
enum : int
{
    kArrow = 0,
    kResize = 1,
    kPencil = 4,
    kHand = 6,
    kScissors = 9,
    kGlue = 10,
};
constexpr uint32_t kDraggedPhrase = 0x44527068; // 'DRph'

bool EndsWith(const char* name, const char* suffix)
{
    const size_t n = std::strlen(name), s = std::strlen(suffix);
    // The length is compared first, so a name shorter than the suffix does not make the pointer
    // run back before its start. Case is ignored: "SONG.MID" passes.
    return n >= s && strcasecmp(name + n - s, suffix) == 0;
}

bool IsMIDIFileName(const char* name)
{
    // A null name gives false, so the result of FindString can be passed in directly.
    return name != nullptr &&
           (EndsWith(name, ".mid") || EndsWith(name, ".smf") || EndsWith(name, ".midi"));
}
} // namespace

// Erases the ghost and resets its state, including the marker flag; a caller that wants to keep
// that flag must save it first.
void PhraseEditorElement2::RemoveSecondCursor()
{
    // A zero edge stands for no ghost, which makes repeated calls harmless and spares a redraw.
    if (second_cursor_top == 0.0f || second_cursor_bottom == 0.0f ||
        !(second_cursor_top < second_cursor_bottom))
        return;
    // Invalidated before the fields are cleared, while they still describe the area to redraw.
    if (UIWindowBase* window = ParentWindow())
        window->Invalidate(SecondCursorFrame(), 0, this);
    second_cursor_position = 0;
    second_cursor_note = 0;
    second_cursor_top = 0.0f;
    second_cursor_bottom = 0.0f;
    second_cursor_left = 0.0f;
    second_cursor_is_marker = false;
}

// A null dragged message means plain hovering. During a drag, the phrase modes call dropCheck in
// place of setting the arrow or resize cursor.
void PhraseEditorElement2::MouseMoved(PPoint point, UITransitMode transit, PMessage* dragged)
{
    UIWindowBase* window = ParentWindow();
    if (window == nullptr || CantivoEditor::FromWindow(window) == nullptr)
        return;
    // Rejected before the coordinates are turned into ticks and rows, where a NaN or infinity has
    // no meaningful integer value.
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    auto setCursor = [&](int shape)
    {
        window->SetCursor(shape, true);
        // Any other shape ends the pencil hover. The branches that show the pencil set the flag
        // themselves.
        if (shape != kPencil)
            pencil_hover = false;
    };
    auto dropCheck = [&]
    {
        if (dragged == nullptr)
            return;
        // Only a dragged phrase or a file with a MIDI extension starts the preview; other drags
        // are ignored.
        if (dragged->what == kDraggedPhrase || IsMIDIFileName(dragged->FindString("file")))
            StartMIDIFileDrag(point, dragged);
    };
    // The second cursor is one snap step wide.
    auto snapWidth = [this] { return std::floor(float(GetSnap_NoShiftCheck()) * one_beat_width / 256.0f); };

    // Drop-indicator mode.
    if ((edit_flags & PE_DROP_INDICATOR) && (edit_flags & PE_SINGLE_ROW) && dragged != nullptr)
    {
        // The indicator is 0 for none, 1 for a type that is accepted and 2 for one that is not. It
        // is decided on entering, so moves in between return without a redraw.
        if (transit == UI_TRANSIT_EXITED)
            drop_indicator = 0;
        else if (transit == UI_TRANSIT_ENTERED)
        {
            bool accepted = false;
            // A zero entry in the table is an empty slot and must not match a message whose type
            // is 0.
            for (int i = 0; i < 4; i++)
                accepted = accepted || (AcceptedDropTypes()[i] != 0 &&
                                        AcceptedDropTypes()[i] == dragged->what);
            drop_indicator = accepted ? 1 : 2;
        }
        else
            return;
        window->Invalidate(Frame(), 1, this);
        window->OSXHack_RedrawWindowDuringDragging();
        return;
    }

    if (transit == UI_TRANSIT_EXITED)
    {
        // The arrow is restored only if the pencil was set by hovering, so a cursor set for
        // another reason is left alone.
        if (pencil_hover)
        {
            window->SetCursor(kArrow, true);
            pencil_hover = false;
        }
        RemoveSecondCursor();
        StopMIDIFileDrag(false);
        if (edit_flags & PE_REGION_HOVER_SELECT)
        {
            current_region = -1;
            if (region_change_callback)
                region_change_callback(-1);
            Invalidate();
        }
        return;
    }
    if (transit == UI_TRANSIT_ENTERED)
    {
        StartMIDIFileDrag(point, dragged);
        if (edit_flags & PE_REGION_HOVER_SELECT)
        {
            const int region = FindRegionIndex(GetPositionForX(point.x, 0, false, nullptr));
            // Entering at a place without a region leaves current_region as it was.
            if (region >= 0)
            {
                current_region = region;
                if (region_change_callback)
                    region_change_callback(region);
                Invalidate();
            }
        }
        second_cursor_is_marker = false;
        if (app_note_editing_with_pencil != 0 && (edit_mode == 2 || edit_mode == 4))
        {
            window->SetCursor(kPencil, true);
            pencil_hover = true;
        }
        // Entering draws no ghost; the first move inside does.
        return;
    }

    if (edit_flags & PE_REGION_HOVER_SELECT)
    {
        const int region = FindRegionIndex(GetPositionForX(point.x, 0, false, nullptr));
        // The callback and the redraw run only when the region changes, not on every move.
        if (region != current_region)
        {
            current_region = region;
            if (region_change_callback)
                region_change_callback(region);
            Invalidate();
        }
    }
    // While a rubber box is being drawn the cursor and ghost stay as they are, but the region
    // above has already been followed.
    if (IsRubberBoxActive())
        return;
    const bool option = (p_modifiers() & kModifierOption) != 0;
    const bool control = (p_modifiers() & kModifierControl) != 0;

    // These modes work on whole phrases. Each path in this block returns, so the note handling
    // further down is not reached from them.
    if (edit_mode == 1 || edit_mode == 3 || edit_mode == 5)
    {
        PhraseInstance* phrase = nullptr;
        if (!FindNearestPhrase(point, &phrase, false, nullptr) || phrase == nullptr)
        {
            RemoveSecondCursor();
            if (dragged != nullptr)
                dropCheck();
            else
                setCursor(kArrow);
            return;
        }
        if (option)
        {
            const int p = GetPositionForX(point.x, GetSnap(), false, nullptr);
            const long long end = (long long)phrase->Position() + phrase->Length();
            int shape = kScissors;
            Track* track = phrase->GetTrack();
            // On a phrase from 0 to 1024, a snapped position of 512 shows scissors, while 1024
            // shows glue if another phrase begins there. Without such a neighbour, or without a
            // track, the cursor and ghost stay unchanged.
            if (p == phrase->Position() || p == end)
            {
                PhraseInstance* other = nullptr;
                if (track != nullptr)
                    other = p == phrase->Position()
                                ? track->LocatePhraseEndingAtTime(p, true)
                                : track->LocatePhraseBeginningAtTime(int(end), true);
                if (other == nullptr || other == phrase)
                    return;
                shape = kGlue;
            }
            setCursor(shape);
            // Clears the old area first; the new one is invalidated once its fields are set.
            RemoveSecondCursor();
            const PRect box = PhrasePosition(phrase);
            second_cursor_position = p;
            second_cursor_note = 0;
            second_cursor_top = box.top;
            second_cursor_bottom = box.bottom;
            second_cursor_left = GetXForPosition(p);
            // snapWidth converts ticks at 256 to the beat: a snap of 64 with beats 40 points wide
            // gives 10 points.
            second_cursor_right = second_cursor_left + snapWidth();
            second_cursor_is_marker = true;
            window->Invalidate(SecondCursorFrame(), 0, this);
            return;
        }
        RemoveSecondCursor();
        int shown = 0;
        for (PhraseInstance* p : phrase_list)
            shown += p != nullptr ? 1 : 0;
        // When a phrase is the only one shown in modes 3 and 5, it gets no resize cursor. Null
        // entries are not counted.
        const bool onlyShown = (edit_mode == 3 || edit_mode == 5) && shown == 1;
        // The resize cursor also needs an editor that is not display-only and a phrase without a
        // ghostSource.
        if (!(edit_flags & PE_DISPLAY_ONLY) &&
            (PhraseResizeHandlePosition(phrase).Contains(point) ||
             PhraseFrontResizeHandlePosition(phrase).Contains(point)) &&
            phrase->ghostSource == nullptr && !onlyShown)
        {
            if (dragged != nullptr)
                dropCheck();
            else
                setCursor(kResize);
            return;
        }
        if (dragged != nullptr)
            dropCheck();
        else
            setCursor(kArrow);
        return;
    }

    if (edit_mode != 2 && edit_mode != 4 && edit_mode != 101)
    {
        dropCheck();
        return;
    }
    if (click_in_progress || (edit_flags & PE_DRUM_MAP))
    {
        dropCheck();
        return;
    }
    const PRect keys = GetKeyboardFrame();
    if (keys.IsValid() && keys.Contains(point))
    {
        RemoveSecondCursor();
        window->SetCursor(kArrow, true);
        pencil_hover = false;
        return;
    }
    PhraseInstance* phrase = nullptr;
    int index = -1;
    bool atEnd = false;
    const bool hit = edit_mode == 101 ? FindPhraseNote_GuitarTab(point, &phrase, &index, &atEnd)
                                      : FindPhraseNote(point, &phrase, &index, &atEnd);
    // Option over a note is left out here because the split or join test below picks that cursor.
    // Over a note without modifiers, the end zone shows resize and the rest the hand.
    if (!(hit && option))
    {
        const bool pencilSetting = app_note_editing_with_pencil != 0;
        // Control inverts the pencil setting: the arrow if the pencil is on, the pencil if it is
        // off. It takes precedence over a hit note.
        if (control)
        {
            if (pencilSetting)
                setCursor(kArrow);
            else
            {
                window->SetCursor(kPencil, true);
                pencil_hover = true;
            }
            second_cursor_is_marker = false;
        }
        else if (hit)
            setCursor(atEnd ? kResize : kHand);
        else if (pencilSetting)
        {
            window->SetCursor(kPencil, true);
            pencil_hover = true;
            second_cursor_is_marker = false;
        }
        else
        {
            setCursor(kArrow);
            second_cursor_is_marker = false;
        }
    }
    const int p = GetPositionForX(point.x, GetSnap(), !option, nullptr);
    const int n = GetNoteForY(point.y, true);
    if (hit && option && phrase != nullptr)
    {
        PhraseNoteList* list = GetNoteList(phrase);
        if (list == nullptr || index < 0 || index >= list->CountEvents())
            return;
        const PhraseNoteEvent& note = list->EventAt(index);
        const long long s = (long long)phrase->Position() + note.start;
        const long long e = s + note.length;
        // Only a position strictly inside the note can split it. For a note from 256 to 512, 384
        // shows scissors, while 256 asks for a neighbour to join, with the flag telling that the
        // start is meant.
        if (s < p && p < e)
            setCursor(kScissors);
        else if (list->HasPreviousOrNextNoteForJoining(index, p == s))
            setCursor(kGlue);
        else
        {
            RemoveSecondCursor();
            setCursor(kArrow);
            return;
        }
        second_cursor_is_marker = true;
    }
    bool removed = false;
    if (global_phraseditor_show_2nd_cursor & 2)
    {
        if (control || (hit && !option))
        {
            // Read before the call below sets the top to zero. A move that removes a ghost this
            // way skips the drop check at the end.
            removed = second_cursor_top != 0.0f;
            RemoveSecondCursor();
        }
        else if (p != second_cursor_position || n != second_cursor_note)
        {
            // RemoveSecondCursor resets the marker flag, so the value chosen above is carried
            // across the call.
            const bool marker = second_cursor_is_marker;
            RemoveSecondCursor();
            second_cursor_is_marker = marker;
            // At least one point high, as RemoveSecondCursor takes a ghost whose top is not above
            // its bottom for none at all.
            const float h = std::max(1.0f, one_note_height);
            const float y = GetYForNoteAsFloat(float(n));
            second_cursor_top = y - h;
            second_cursor_bottom = y;
            second_cursor_left = GetXForPosition(p);
            second_cursor_right = second_cursor_left + snapWidth();
            second_cursor_position = p;
            second_cursor_note = int16_t(n);
            window->Invalidate(SecondCursorFrame(), 0, this);
        }
    }
    if (dragged != nullptr && !removed)
        dropCheck();
}
