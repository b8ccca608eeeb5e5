// Editing in the guitar tablature (mode 101): the note and phrase under the
// pointer, neighbouring frets, the wheel, the rubber box by strings and the
// press that picks between moving, creating and the box. Changes hold the
// window's view-hierarchy lock, then the songs' locks. Window thread.
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "Track.h"
#include "UIWindowBase.h"
#include "internal/PhraseEditorEditLock.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// Length the rubber box gives a note when PE_DRUM_MAP is set, in place of the note's own length.
constexpr int kDrumNoteLength = 16;

// Converts ticks to whole pixels at beatWidth pixels per 256 ticks, rounding halves up: 100 ticks
// at a width of 30 give 11.72, so 12. The clamp bounds the result when a far-off position meets a
// large zoom.
double TickPixels(double ticks, double beatWidth)
{
    return std::clamp(std::floor(ticks * beatWidth / 256.0 + 0.5), -1.0e9, 1.0e9);
}

// The hit geometry of one note: circle centre (x, cy), half size h, end.
struct TabNoteBox
{
    float x, cy, h, right;
};

// The sum is made in int and clamped before it is narrowed, so 127 plus 1 stays 127 instead of
// wrapping to a negative value.
signed char AddSaturated(signed char value, int delta)
{
    return (signed char)std::clamp(int(value) + delta, -128, 127);
}
} // namespace

// Geometry shared by both hit tests; right is moved past the circle's left
// edge when the two coincide.
static TabNoteBox TabBox(PhraseEditorElement2& element, PhraseInstance* phrase,
                         const PhraseNoteEvent& note, float editorLeft)
{
    TabNoteBox box;
    // The sum runs in double, so a large phrase position plus the note's start cannot overflow an
    // int. A note that starts left of the view gets a negative start and an x left of the editor's
    // edge.
    const double start = double(phrase->Position()) + note.start - double(element.view_start);
    box.x = float(std::floor(editorLeft + TickPixels(start, element.one_beat_width)));
    box.cy = element.GuitarStringY(note.guitarPosition.string);
    // The half size follows the string spacing: a spacing of 20 gives floor(8.2) = 8, a circle 16
    // high.
    box.h = std::floor(element.guitar_string_spacing * 0.41f);
    // The tail is measured from the circle's centre, not from its edge. Hit tests treat right as
    // exclusive.
    box.right = box.x + float(TickPixels(note.length, element.one_beat_width));
    if (box.right == box.x - box.h)
        box.right = box.x - box.h + 1;
    return box;
}

// Calls visit(phrase) for each phrase the tab's hit tests scan.
template <typename Visit>
static void ForEachScannedPhrase(PhraseEditorElement2& element, bool hiddenByArrangement,
                                 Visit&& visit)
{
    // With no tracks the element's own phrase_list is the source, and hiddenByArrangement plays no
    // part. Otherwise the phrases come from the tracks, filtered by that flag.
    if (element.track_list.IsEmpty())
    {
        // Both ends are inclusive here, while the track branch is strict. With a view of 1000 to
        // 2000, a phrase starting at 2000 is visited here but not there. The long long sum keeps a
        // late, long phrase from overflowing.
        for (PhraseInstance* phrase : element.phrase_list)
            if (phrase != nullptr && phrase->Position() <= element.view_end &&
                (long long)phrase->Position() + phrase->Length() >= element.view_start)
                visit(phrase);
        return;
    }
    for (Track* track : element.track_list)
    {
        if (track == nullptr)
            continue;
        // For the note search a hidden track drops out only in the arrangement view.
        if (hiddenByArrangement && (element.edit_flags & PE_ARRANGEMENT_VIEW) &&
            track->IsHiddenInEditor() != 0)
            continue;
        // For the phrase search a hidden track drops out in every view, and so does a track whose
        // song has a nonzero counterpoint envelope mode.
        if (!hiddenByArrangement)
        {
            Song* song = track->GetSong();
            if (track->IsHiddenInEditor() != 0 ||
                (song != nullptr && song->CounterpointEnvelopeMode() != 0))
                continue;
        }
        for (int i = 0; i < track->CountPhrases(); i++)
        {
            PhraseInstance* phrase = track->PhraseAt(i);
            if (phrase != nullptr && phrase->Position() < element.view_end &&
                (long long)phrase->Position() + phrase->Length() > element.view_start)
                visit(phrase);
        }
    }
}

// Among the notes whose box, circle plus tail, contains the point, the one with the nearest circle
// centre wins; on a tie the first one scanned stays. Each output pointer may be null, and none is
// written unless a note is found.
bool PhraseEditorElement2::FindPhraseNote_GuitarTab(PPoint point, PhraseInstance** phrase,
                                                    int* index, bool* on_tail)
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    float editorLeft = 0, editorWidth = 0;
    GetEditorFrame(editorLeft, editorWidth);
    const float frameTop = Frame().top;
    bool found = false;
    double best = 0;
    PhraseInstance* bestPhrase = nullptr;
    int bestIndex = -1;
    bool bestTail = false;
    ForEachScannedPhrase(*this, true, [&](PhraseInstance* p) {
        TArray<PhraseNoteEvent>* events = GetEvents(p, nullptr);
        for (int i = 0; events != nullptr && i < events->CountItems(); i++)
        {
            const TabNoteBox b = TabBox(*this, p, events->ItemAt(i), editorLeft);
            // A note whose circle pokes out above the frame's top cannot be hit, even on its
            // visible part.
            if (b.cy - b.h < frameTop)
                continue;
            if (!(b.x - b.h <= point.x && point.x < b.right && b.cy - b.h <= point.y &&
                  point.y < b.cy + b.h))
                continue;
            // The squared distance is enough for comparing. With circles at x 100 and 110 on one
            // string and the pointer at 106 on their centre line, the values are 36 and 16, so the
            // second note wins.
            const double dx = double(point.x) - b.x, dy = double(point.y) - b.cy;
            const double distance = dx * dx + dy * dy;
            if (found && !(distance < best))
                continue;
            found = true;
            best = distance;
            bestPhrase = p;
            bestIndex = i;
            // The point is already inside the box, so this is true just when it lies right of the
            // circle. With x 100, h 8 and right 160, 107 is on the circle and 108 is on the tail.
            bestTail = !(point.x >= b.x - b.h && point.x < b.x + b.h && point.y >= b.cy - b.h &&
                         point.y < b.cy + b.h);
        }
    });
    if (!found)
        return false;
    if (phrase != nullptr)
        *phrase = bestPhrase;
    if (index != nullptr)
        *index = bestIndex;
    if (on_tail != nullptr)
        *on_tail = bestTail;
    return true;
}

// Works in two stages. A hit on a phrase's handle, mute or name area decides at once; failing
// that, the phrases whose area holds the point compete, and their notes settle it. The excluded
// phrase takes part in neither stage, and the unnamed bool is ignored.
bool PhraseEditorElement2::FindNearestPhrase_GuitarTab(PPoint point, PhraseInstance** phrase, bool,
                                                       PhraseInstance* excluded)
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    TList<PhraseInstance*> candidates;
    PhraseInstance* direct = nullptr;
    const bool handles = track_list.IsEmpty() || (edit_flags & PE_PHRASE_HANDLES) != 0;
    ForEachScannedPhrase(*this, false, [&](PhraseInstance* p) {
        // The scan cannot be broken off from inside the visitor, so once a direct hit exists the
        // remaining phrases are passed over here. The first direct hit in scan order therefore
        // wins.
        if (direct != nullptr || p == excluded)
            return;
        if ((handles && PhraseHandlePosition(p).Contains(point)) ||
            PhraseMutePosition(p).Contains(point) || PhraseNameRectangle(p).Contains(point))
        {
            direct = p;
            return;
        }
        if (PhrasePosition_GuitarTab(p).Contains(point))
            candidates.AddItem(p);
    });
    PhraseInstance* result = direct;
    // A sole candidate is taken without looking at its notes, so an empty phrase can be found this
    // way.
    if (result == nullptr && candidates.CountItems() == 1)
        result = candidates.ItemAt(0);
    if (result == nullptr && candidates.CountItems() > 1)
    {
        float editorLeft = 0, editorWidth = 0;
        GetEditorFrame(editorLeft, editorWidth);
        const float frameTop = Frame().top;
        // Lower scores are better, and this is also the limit: when no note of the overlapping
        // candidates scores below it, for instance because all are empty, no phrase is found.
        double best = 100000;
        for (PhraseInstance* p : candidates)
        {
            TArray<PhraseNoteEvent>* events = GetEvents(p, nullptr);
            for (int i = 0; events != nullptr && i < events->CountItems(); i++)
            {
                const PhraseNoteEvent& note = events->ItemAt(i);
                const TabNoteBox b = TabBox(*this, p, note, editorLeft);
                // Looser than the note search: a note is left out only when its whole circle lies
                // above the frame's top.
                if (frameTop > b.cy + b.h)
                    continue;
                // Left or right of a note the score is the horizontal gap plus the vertical
                // distance to the circle's top. With the left edge at 92, the top at 40 and the
                // point at (50, 45), that is 42 + 5 = 47. Inside a note it is 0 down to -15, taken
                // from the low four bits of overlapMarker, so a note under the pointer beats one
                // beside it, and the higher marker wins where notes overlap.
                double score = 0;
                if (b.x - b.h > point.x)
                    score = std::fabs(b.x - b.h - point.x) + std::fabs(b.cy - b.h - point.y);
                else if (point.x >= b.right)
                    score = std::fabs(b.right - point.x) + std::fabs(b.cy - b.h - point.y);
                else if (b.cy - b.h <= point.y && point.y < b.cy + b.h)
                    score = -double(note.overlapMarker & 0xF);
                else
                    score = std::fabs(b.cy - b.h - point.y);
                // The strict comparison lets the earlier phrase keep an equal score.
                if (score < best)
                {
                    best = score;
                    result = p;
                }
            }
        }
    }
    if (result == nullptr)
        return false;
    if (phrase != nullptr)
        *phrase = result;
    return true;
}

// Both look-ups skip frets of -1: such a note is not a fret to take over.
static signed char NeighbourFret(PhraseEditorElement2& element, int position, signed char string,
                                 bool before)
{
    // The result is -1 when no note qualifies, and also when notes are fixed or there is no
    // string.
    if ((element.edit_flags & PE_NOTES_FIXED) != 0 || string < 0)
        return -1;
    // Also serves as the "nothing found yet" mark, which works because notes with a negative fret
    // never get as far as being stored.
    signed char fret = -1;
    long long bestAt = 0;
    auto scan = [&](PhraseInstance* p) {
        TArray<PhraseNoteEvent>* events = element.GetEvents(p, nullptr);
        for (int i = 0; events != nullptr && i < events->CountItems(); i++)
        {
            const PhraseNoteEvent& note = events->ItemAt(i);
            if (note.guitarPosition.string != string || note.guitarPosition.fret < 0)
                continue;
            const long long at = (long long)p->Position() + note.start;
            // A note starting exactly at position counts in both directions. With frets 3, 5 and 7
            // at ticks 256, 512 and 768 and a position of 512, both look-ups give 5.
            if (before ? at > position : at < position)
                continue;
            if (fret >= 0 && !(before ? at > bestAt : at < bestAt))
                continue;
            fret = note.guitarPosition.fret;
            bestAt = at;
        }
    };
    // The whole song material is searched, not just the visible range, and hidden tracks count
    // too.
    if (element.track_list.IsEmpty())
    {
        for (PhraseInstance* p : element.phrase_list)
            if (p != nullptr)
                scan(p);
        return fret;
    }
    for (Track* track : element.track_list)
        for (int i = 0; track != nullptr && i < track->CountPhrases(); i++)
            if (PhraseInstance* p = track->PhraseAt(i))
                scan(p);
    return fret;
}

signed char PhraseEditorElement2::GetLastFretOnStringBefore(int position, signed char string)
{
    return NeighbourFret(*this, position, string, true);
}

signed char PhraseEditorElement2::GetNextFretOnStringAfter(int position, signed char string)
{
    return NeighbourFret(*this, position, string, false);
}

// Steps every selected note by one semitone when the pointer is over a note; that note need not be
// selected itself. The result tells whether a note was under the pointer, so it can be true with
// nothing changed.
bool PhraseEditorElement2::GuitarTab_NoteEditing_HandleMouseWheel(PPoint point, float delta, int)
{
    UIWindowBase* window = ParentWindow();
    if (window == nullptr || CantivoEditor::FromWindow(window) == nullptr || !std::isfinite(delta))
        return false;
    if (!track_list.IsEmpty() && track_list.ItemAt(0) != nullptr &&
        track_list.ItemAt(0)->GetTrackType() == 3)
        return false;
    PhraseEditorEditLock view(window, nullptr, 0);
    if (!view.Held())
        return false;
    TArray<SelectedPhraseAndNote> selected;
    GetAllSelectedNotes(&selected, false);
    int index = -1;
    const bool hit = FindPhraseNote_GuitarTab(point, nullptr, &index, nullptr) && index >= 0;
    if (!hit || selected.IsEmpty())
        return hit;

    TArray<PhraseInstance*> phrases;
    // Several selected notes often share a phrase; each phrase goes into the list to be locked
    // once.
    for (const SelectedPhraseAndNote& s : selected)
        if (s.phrase != nullptr &&
            std::find(phrases.begin(), phrases.end(), s.phrase) == phrases.end())
            phrases.AddItem(s.phrase);
    // Taken while the view lock is still held, keeping the order of window first, songs second.
    PhraseEditorEditLock lock(nullptr, phrases.Items(), phrases.CountItems());
    if (!lock.Held())
        return true;
    const guitar_setup* setup = GetGuitarSetup();
    const int n = GuitarStringCount();
    // Only the direction of the wheel matters: 0.2 and 3 both step up by a single semitone.
    const int d = delta > 0 ? 1 : -1;
    bool changed = false;
    for (const SelectedPhraseAndNote& s : selected)
    {
        // The selection was gathered before the phrases were locked, so each index is checked
        // again against its list.
        if (s.events == nullptr || s.index < 0 || s.index >= s.events->CountItems())
            continue;
        PhraseNoteEvent& note = s.events->ItemAt(s.index);
        const int string = note.guitarPosition.string;
        const int pitch = note.renderedNote + d;
        // A note without a string, or a pitch leaving MIDI, is not stepped.
        if (string < 0 || string >= n || pitch < 0 || pitch > 127)
            continue;
        // The note stays on its string if that string has a fret for the new pitch. A negative
        // fret sends it to the neighbouring string in the direction of the step: from string 2 to
        // 3 going up, to 1 going down. Where there is no such string the note keeps its old pitch.
        const signed char f = setup->GetFretForNote(string, pitch, setup->to_fret);
        int target = string;
        if (f < 0)
        {
            target = string + d;
            if (target < 0 || target >= n)
                continue;
            note.guitarPosition.fret = setup->GetFretForNote(target, pitch, setup->to_fret);
            note.guitarPosition.string = (signed char)target;
        }
        else
            note.guitarPosition.fret = f;
        // Pitch and semitone offset move together, so the stored offset keeps matching what is
        // shown, until the offset reaches its limit.
        note.renderedNote = int16_t(pitch);
        note.semitoneOffset = AddSaturated(note.semitoneOffset, d);
        changed = true;
    }
    if (changed)
        Invalidate();
    return true;
}

// Rewrites the selection from the box's stored corners on each call; the arguments are unused.
// Notes outside the box are deselected, so shrinking it releases notes again.
void PhraseEditorElement2::RubberBoxCallback_NoteEdit_GuitarTab(int, float, float, float, float)
{
    UIWindowBase* window = ParentWindow();
    if (window == nullptr || CantivoEditor::FromWindow(window) == nullptr || track_list.IsEmpty())
        return;
    // Outside the outer lines the box reaches the nearest string.
    const int a = GetStringForY(rubber_box_anchor_y, true);
    const int b = GetStringForY(rubber_box_current_y, true);
    const int p0 = GetPositionForX(rubber_box_anchor_x + Frame().left, 0, false, nullptr);
    const int p1 = GetPositionForX(rubber_box_current_x + Frame().left, 0, false, nullptr);
    // Sorting both pairs makes the box work whichever way it is dragged.
    const int lo = std::min(a, b), hi = std::max(a, b);
    const long long tMin = std::min(p0, p1), tMax = std::max(p0, p1);
    PhraseEditorEditLock view(window, nullptr, 0);
    if (!view.Held())
        return;
    for (Track* track : track_list)
    {
        if (track == nullptr || ((edit_flags & PE_ARRANGEMENT_VIEW) && track->IsHiddenInEditor()))
            continue;
        // A track that cannot be locked keeps its selection as it was, and the others are still
        // handled.
        if (!track->Lock())
            continue;
        for (int p = 0; p < track->CountPhrases(); p++)
        {
            PhraseInstance* phrase = track->PhraseAt(p);
            TArray<PhraseNoteEvent>* events = GetEvents(phrase, nullptr);
            for (int i = 0; events != nullptr && i < events->CountItems(); i++)
            {
                PhraseNoteEvent& note = events->ItemAt(i);
                // Notes with a negative rendered pitch keep their selected flag unchanged.
                if (note.renderedNote < 0)
                    continue;
                const long long length = (edit_flags & PE_DRUM_MAP) ? kDrumNoteLength : note.length;
                const long long s = (long long)phrase->Position() + note.start;
                const int string = note.guitarPosition.string;
                // Touching is enough, as both time limits are inclusive: a note at 256 with length
                // 256 is selected by a box starting at 512. Without a string for the anchor, the
                // notes reached here are all deselected.
                if (a >= 0 && string >= lo && string <= hi && s + length >= tMin && s <= tMax)
                    note.flags |= kNoteSelected;
                else
                    note.flags &= ~kNoteSelected;
            }
        }
        track->Unlock();
    }
}

// Adapter that receives the element as an argument and passes the call on to its method; a null
// element is ignored.
void PhraseEditorElement2::rubberbox_callback_noteedit_guitartab(PhraseEditorElement2* element,
                                                                 int state, float x0, float y0,
                                                                 float x1, float y1)
{
    if (element != nullptr)
        element->RubberBoxCallback_NoteEdit_GuitarTab(state, x0, y0, x1, y1);
}

// A guitar track's render fingers its notes again around those placed in the
// tab (they are their own only candidates). The same conversion on the
// editing lists shows those positions now, so what the tab shows is what
// plays and is exported, and the tab does not jump at the next render.
static void RefingerGuitarTracks(PhraseEditorElement2& element, UIWindowBase* window)
{
    PhraseEditorEditLock view(window, nullptr, 0);
    if (!view.Held())
        return;
    for (Track* track : element.track_list)
    {
        // Lock() stands last in the chain, so it is taken only for tracks that will be converted,
        // and the Unlock() below always has its match.
        if (track == nullptr || track->GetTrackType() != kTrackGuitar || !track->guitarNotes ||
            !track->Lock())
            continue;
        track->ConvertPhrasesToGuitar(true);
        track->Unlock();
    }
}

// Decides under the lock what the press means, then acts after releasing it: a note under the
// pointer is moved, a free spot on a string gets a new note, and anywhere else starts the rubber
// box. False means the press was not handled at all.
bool PhraseEditorElement2::GuitarTab_HandleLeftClick(PPoint point)
{
    UIWindowBase* window = ParentWindow();
    if (window == nullptr || CantivoEditor::FromWindow(window) == nullptr ||
        !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    PhraseInstance* phrase = nullptr;
    int index = -1;
    int string = -1;
    int position = 0;
    signed char fret = -1;
    {
        // Held for this block only; the variables declared above carry the decision out. The move
        // loop, note creation and refingering below run without this lock, and refingering takes
        // its own.
        PhraseEditorEditLock view(window, nullptr, 0);
        if (!view.Held())
            return false;
        SetupGuitarTabLayout();
        if (FindPhraseNote_GuitarTab(point, &phrase, &index, nullptr))
        {
            PhraseNoteList* list = GetNoteList(phrase);
            // Pressing an already selected note leaves the selection alone, so a group survives
            // the press that starts its move. An unselected note replaces the selection.
            if (list != nullptr && index >= 0 && index < list->CountEvents() &&
                !list->EventAt(index).IsSelected())
            {
                DeselectAllNotes();
                list->SelectEvent(index);
            }
        }
        else
        {
            // Unlike the rubber box, this passes false, so a press off the strings can give a
            // negative string and lead to the box instead of a new note.
            string = GetStringForY(point.y, false);
            position = GetPositionForX(point.x, GetSnap(), true, nullptr);
            if (string >= 0)
            {
                // The new note borrows its fret from the last note at or before it on the string,
                // then from the next one, and falls back to 0, the open string. If the string's
                // only note is a later one on fret 7, the result is 7.
                fret = GetLastFretOnStringBefore(position, (signed char)string);
                if (fret < 0)
                    fret = GetNextFretOnStringAfter(position, (signed char)string);
                if (fret < 0)
                    fret = 0;
            }
            else
                DeselectAllNotes();
        }
    }
    Invalidate();
    if (phrase != nullptr)
    {
        // Refingering follows only when the loop returns true, but the selected note is reported
        // to the context either way.
        if (GuitarTab_NoteMoveLoop(phrase, index, point, true))
        {
            RefingerGuitarTracks(*this, window);
            Invalidate();
        }
        NoteEditing_FindSelectedNoteAndSendMessageToContext();
        return true;
    }
    if (string >= 0)
    {
        NoteEditing_CreateNewNote_GuitarTab(position, (signed char)string, fret, false, true, false,
                                            true, point, 0);
        RefingerGuitarTracks(*this, window);
        Invalidate();
        return true;
    }
    // Reached with no note and no string under the pointer, the selection already cleared. The
    // press counts as handled even when the box is switched off.
    if ((edit_flags & PE_NO_RUBBER_BOX) == 0)
        HandleRubberSelection(point, rubberbox_callback_noteedit);
    return true;
}
