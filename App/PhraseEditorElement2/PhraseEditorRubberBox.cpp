// The rubber box: a drag on empty space selects what the box covers while
// the mouse moves, scrolling the timeline near its edges. The callbacks
// change selection flags only, under the view-hierarchy lock so the painter
// never reads a half-changed list. Window thread.
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Track.h"
#include "UIScrollGroup.h"
#include "UIWindowBase.h"
#include "internal/PhraseEditorEditLock.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kMinBox = 8.0f;
constexpr int32_t kTimelineViewTag = 0x54696D56; // 'TimV'
// With PE_DRUM_MAP set, the two note callbacks test this fixed length instead of the note's own,
// so a long drum note is hit only near its start.
constexpr int kDrumNoteLength = 16;

// A second corner never closer than 8 points to the first on either axis.
float KeepAway(float v, float anchor)
{
    // A value equal to the anchor counts as lying on the positive side, so an unmoved corner still
    // gives a box. With the anchor at 100, 100 and 103 both become 108, 97 becomes 92, and 92 or
    // 108 pass unchanged.
    if (v >= anchor && v < anchor + kMinBox)
        return anchor + kMinBox;
    if (v < anchor && v > anchor - kMinBox)
        return anchor - kMinBox;
    return v;
}

// The box in musical terms: rows of pitch against a stretch of time. Holds() needs lo_pitch <=
// hi_pitch and t_min <= t_max, so the callbacks build it with min and max, whichever way the drag
// went.
struct Span
{
    int lo_pitch, hi_pitch, t_min, t_max;
    bool Holds(int pitch, long long start, long long length) const
    {
        // Both ends are closed, so touching is enough: a note at 0 of length 16 is held by a box
        // whose t_min is 16. The sum is made in long long so that a late start plus a length can't
        // overflow.
        return pitch >= lo_pitch && pitch <= hi_pitch && start + length >= t_min && start <= t_max;
    }
};
} // namespace

// Opens with a box of 8 by 8 points, so the first callback already has an area to select from. x
// is relative to the element's left edge, y is not shifted.
void PhraseEditorElement2::StartRubberbox(float x, float y)
{
    rubber_box_anchor_x = x;
    rubber_box_anchor_y = y;
    rubber_box_current_x = x + kMinBox;
    rubber_box_current_y = y + kMinBox;
    Invalidate();
}

// Moves only the current corner. The anchor stays put, so either corner may end up left of or
// above the other.
void PhraseEditorElement2::SetRubberBoxAndRedraw(float x, float y)
{
    rubber_box_current_x = KeepAway(x, rubber_box_anchor_x);
    rubber_box_current_y = KeepAway(y, rubber_box_anchor_y);
    Invalidate();
}

// Only the x values are reset, and they are overwritten for good, so the last callback has to run
// before this.
void PhraseEditorElement2::StopRubberbox()
{
    rubber_box_anchor_x = -1.0f;
    rubber_box_current_x = -1.0f;
    Invalidate();
}

// Waits for a press to become a drag, then runs the whole drag before returning. The callback gets
// state 0 at the start, 1 for each move and 2 at the end. False means that no drag took place, for
// example because the button was released first.
bool PhraseEditorElement2::HandleRubberSelection(PPoint point, RubberBoxCallback callback)
{
    UIWindowBase* window = ParentWindow();
    // A NaN x never compares equal to the mouse position, so without this test it would start a
    // drag at once.
    if (window == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    // Redraws the host element if there is one, else the parent, else this element.
    auto invalidateHost = [this]
    {
        UIElement* host = host_element != nullptr ? host_element : Parent();
        if (host != nullptr)
            host->Invalidate();
        else
            Invalidate();
    };
    unsigned buttons = 0;
    PPoint mouse = window->GetMouse(&buttons);
    while (buttons != 0)
    {
        // Only a change in x starts the drag; until then the loop sleeps and polls again, and a
        // release ends it with false.
        if (mouse.x == point.x)
        {
            window->PlatformSnoozeUntil(window->PlatformTime() + 4000);
            mouse = window->GetMouse(&buttons);
            continue;
        }
        window->SetCursor(0, true);
        // The corners are kept relative to the frame's left edge. The tracking code below reads
        // that edge afresh for every move, so a frame that shifts during the drag is allowed for.
        const float left = Frame().left;
        StartRubberbox(point.x - left, point.y);
        if (callback != nullptr)
            callback(this, 0, rubber_box_anchor_x, rubber_box_anchor_y, rubber_box_current_x,
                     rubber_box_current_y);
        invalidateHost();
        PPoint last(point.x - left, point.y);
        window->TrackMouse(
            [&](PPoint p)
            {
                const PPoint at(p.x - Frame().left, p.y);
                // Scrolling takes the unshifted p.x, because it compares it with the scroll
                // group's content frame and not with this element.
                const bool scrolled = HandleHorizontalScrolling(p.x);
                // An unmoved mouse leaves the box as it was, so the selection isn't worked out
                // again; only a scroll still needs a redraw.
                if (at.x == last.x && at.y == last.y)
                {
                    if (scrolled)
                        invalidateHost();
                    return;
                }
                SetRubberBoxAndRedraw(at.x, at.y);
                if (callback != nullptr)
                    callback(this, 1, rubber_box_anchor_x, rubber_box_anchor_y,
                             rubber_box_current_x, rubber_box_current_y);
                if (scrolled)
                    invalidateHost();
                last = at;
            },
            false, false);
        // The final callback reads the corners, so it must come before StopRubberbox() clears
        // them.
        if (callback != nullptr)
            callback(this, 2, rubber_box_anchor_x, rubber_box_anchor_y, rubber_box_current_x,
                     rubber_box_current_y);
        StopRubberbox();
        return true;
    }
    return false;
}

// Scrolls the parent timeline when x is beyond either limit. True asks the caller to redraw the
// host and doesn't prove that anything moved: it is also returned when no timeline view or scroll
// group is found.
bool PhraseEditorElement2::HandleHorizontalScrolling(float x)
{
    if (!std::isfinite(x))
        return false;
    if (host_element != nullptr)
        return false; // the 'SngV' parent form: no such parent in this system
    UIElement* view = Parent();
    if (view == nullptr || view->ClassID() != kTimelineViewTag || view->Parent() == nullptr)
        return true;
    UIElement* group = view->Parent();
    // The scroll group may be the view's parent or one level further up; no search is made beyond
    // that.
    if (group->GroupKind() != UI_SCROLL_GROUP)
        group = group->Parent();
    if (group == nullptr || group->GroupKind() != UI_SCROLL_GROUP)
        return true;
    const PRect content = static_cast<UIScrollGroup*>(group)->ContentFrame();
    PPoint position = view->DataPosition();
    // The keyboard's width, where a function for it is set, moves the left limit inwards, so
    // scrolling starts at the keyboard's edge.
    const float leftLimit = content.left + (timeline_keyboard_width != nullptr ? timeline_keyboard_width(view) : 0.0f);
    const float rightLimit = content.right - 32.0f;
    // The step is half the distance past the limit, so pulling further scrolls faster. With the
    // limit at 40 and x at 20 the step is 10: position 100 becomes 90, and position 5 stops at 0.
    if (x < leftLimit)
        position.x = std::max(0.0f, position.x - std::floor((leftLimit - x) * 0.5f));
    else if (x > rightLimit)
        position.x = std::min(position.x + std::floor((x - rightLimit) * 0.5f),
                              view->DataRectangle().Width() - content.Width());
    else
        return false;
    view->SetDataPosition(position, true);
    return true;
}

// Uses only the left and right edges of the rectangle. Every phrase on a visible track is set or
// cleared; hidden tracks keep their flags.
void PhraseEditorElement2::SelectPhrases(PRect rect)
{
    const int t0 = GetPositionForX(rect.left, 0, false, nullptr);
    const int t1 = GetPositionForX(rect.right, 0, false, nullptr);
    const long long lo = std::min(t0, t1), hi = std::max(t0, t1);
    PhraseEditorEditLock lock(ParentWindow(), nullptr, 0);
    for (Track* track : track_list)
    {
        if (track == nullptr || track->IsHiddenInEditor())
            continue;
        for (int i = 0; i < track->CountPhrases(); i++)
        {
            PhraseInstance* phrase = track->PhraseAt(i);
            if (phrase == nullptr)
                continue;
            const long long s = phrase->Position();
            const long long e = s + phrase->Length();
            bool on;
            // Without width the box is a single position, which selects the phrase it falls in,
            // the phrase's end excluded.
            if (lo == hi)
                on = s <= lo && lo < e;
            else
                on = (lo <= s && s < hi) || (e > lo && (s < hi || e <= hi));
            phrase->selected = on;
        }
    }
}

// Works on the notes of one phrase. The state is ignored: each call judges the notes anew from the
// whole box, so a shrinking box also deselects.
void PhraseEditorElement2::RubberBoxCallback_Phrase_Editor(int, float x0, float y0, float x1,
                                                           float y1)
{
    UIWindowBase* window = ParentWindow();
    // Written as a negated comparison so that a NaN height is refused too, before it is used as a
    // divisor.
    if (window == nullptr || CantivoEditor::FromWindow(window) == nullptr ||
        !(one_note_height > 0.0f))
        return;
    auto pitchAt = [this](float y)
    {
        // Counts rows upwards from the bottom of the note area. With that bottom at 400, rows 10
        // high and y at 365, 3.5 rows become 3, and a lowest_note of 36 gives 39. The clamp comes
        // before the cast because converting a float too large for the integer type is undefined.
        const float rows = (Frame().bottom - margin - float(note_area_offset) - y) / one_note_height;
        const long long r = std::isfinite(rows) ? (long long)std::clamp(rows, -1.0e6f, 1.0e6f) : 0;
        return int(int16_t(uint16_t(lowest_note) + r));
    };
    const int p0 = pitchAt(y0), p1 = pitchAt(y1);
    // Adds back the left edge that HandleRubberSelection() took off.
    const int a = GetPositionForX(x0 + Frame().left, 0, false, nullptr);
    const int b = GetPositionForX(x1 + Frame().left, 0, false, nullptr);
    const Span span{std::min(p0, p1), std::max(p0, p1), std::min(a, b), std::max(a, b)};

    PhraseEditorEditLock lock(window, nullptr, 0);
    if (!lock.Held())
        return;
    PhraseInstance* phrase = nullptr;
    // Takes the first phrase that is shown, and falls back on the first phrase of the first track.
    for (PhraseInstance* p : phrase_list)
        if ((phrase = p) != nullptr)
            break;
    if (phrase == nullptr && track_list.CountItems() > 0 && track_list.ItemAt(0) != nullptr &&
        track_list.ItemAt(0)->CountPhrases() > 0)
        phrase = track_list.ItemAt(0)->PhraseAt(0);
    PhraseNoteList* list = GetNoteList(phrase);
    if (list == nullptr)
        return;
    for (int i = 0; i < list->CountEvents(); i++)
    {
        PhraseNoteEvent& note = list->EventAt(i);
        // The pitch is rendered here from the current chord and scale, whereas the other callbacks
        // use the stored renderedNote. A note that yields a negative pitch keeps its flag.
        const short pitch = PhraseInstance::RenderSingleEventV2(&note, &current_chord, &current_scale,
                                                                false, true, TransposeMode(0), 0, true);
        if (pitch < 0)
            continue;
        const int length = (edit_flags & PE_DRUM_MAP) ? kDrumNoteLength : note.length;
        if (span.Holds(pitch, note.start, length))
            note.flags |= kNoteSelected;
        else
            note.flags &= ~kNoteSelected;
    }
}

// Tests the notes of all attached tracks. Hidden tracks are passed over only in the arrangement
// view.
void PhraseEditorElement2::RubberBoxCallback_NoteEdit(int, float x0, float y0, float x1, float y1)
{
    UIWindowBase* window = ParentWindow();
    if (window == nullptr || CantivoEditor::FromWindow(window) == nullptr || track_list.IsEmpty())
        return;
    const int p0 = int16_t(GetNoteForY(y0, true)), p1 = int16_t(GetNoteForY(y1, true));
    const int a = GetPositionForX(x0 + Frame().left, 0, false, nullptr);
    const int b = GetPositionForX(x1 + Frame().left, 0, false, nullptr);
    const Span span{std::min(p0, p1), std::max(p0, p1), std::min(a, b), std::max(a, b)};
    PhraseEditorEditLock lock(window, nullptr, 0);
    if (!lock.Held())
        return;
    for (Track* track : track_list)
    {
        if (track == nullptr || ((edit_flags & PE_ARRANGEMENT_VIEW) && track->IsHiddenInEditor()))
            continue;
        for (int p = 0; p < track->CountPhrases(); p++)
        {
            PhraseInstance* phrase = track->PhraseAt(p);
            PhraseNoteList* list = GetNoteList(phrase);
            if (list == nullptr)
                continue;
            for (int i = 0; i < list->CountEvents(); i++)
            {
                PhraseNoteEvent& note = list->EventAt(i);
                if (note.renderedNote < 0)
                    continue;
                const int length = (edit_flags & PE_DRUM_MAP) ? kDrumNoteLength : note.length;
                // note.start counts from the start of its phrase, the box from the start of the
                // timeline: a note at 48 in a phrase at 960 is tested at 1008.
                if (span.Holds(note.renderedNote, (long long)phrase->Position() + note.start, length))
                    note.flags |= kNoteSelected;
                else
                    note.flags &= ~kNoteSelected;
            }
        }
    }
}

// Selects whole phrases by their notes: one note inside the box is enough, and the note flags stay
// as they are.
void PhraseEditorElement2::RubberBoxCallback_PhraseEdit(int, float x0, float y0, float x1, float y1)
{
    if (track_list.IsEmpty())
        return;
    const int p0 = int16_t(GetNoteForY(y0, true)), p1 = int16_t(GetNoteForY(y1, true));
    const int a = GetPositionForX(x0 + Frame().left, 0, false, nullptr);
    const int b = GetPositionForX(x1 + Frame().left, 0, false, nullptr);
    const Span span{std::min(p0, p1), std::max(p0, p1), std::min(a, b), std::max(a, b)};
    PhraseEditorEditLock lock(ParentWindow(), nullptr, 0);
    if (!lock.Held())
        return;
    for (Track* track : track_list)
    {
        if (track == nullptr || track->IsHiddenInEditor())
            continue;
        for (int p = 0; p < track->CountPhrases(); p++)
        {
            PhraseInstance* phrase = track->PhraseAt(p);
            if (phrase == nullptr)
                continue;
            // Cleared first, so that a phrase without notes, or with none in the box, ends up
            // deselected.
            phrase->selected = false;
            PhraseNoteList* list = GetNoteList(phrase);
            for (int i = 0; list != nullptr && i < list->CountEvents(); i++)
            {
                const PhraseNoteEvent& note = list->EventAt(i);
                if (note.renderedNote >= 0 &&
                    span.Holds(note.renderedNote, (long long)phrase->Position() + note.start,
                               note.length))
                {
                    phrase->selected = true;
                    break;
                }
            }
        }
    }
}

// Fits the plain callback form used by HandleRubberSelection() and passes the call on to the
// element's own method.
void PhraseEditorElement2::rubberbox_callback_phrase_editor(PhraseEditorElement2* element,
                                                            int state, float x0, float y0, float x1,
                                                            float y1)
{
    if (element != nullptr)
        element->RubberBoxCallback_Phrase_Editor(state, x0, y0, x1, y1);
}

void PhraseEditorElement2::rubberbox_callback_noteedit(PhraseEditorElement2* element, int state,
                                                       float x0, float y0, float x1, float y1)
{
    // Mode 101 selects by strings; mode 100 keeps the rows.
    if (element != nullptr && element->edit_mode == 101)
        element->RubberBoxCallback_NoteEdit_GuitarTab(state, x0, y0, x1, y1);
    else if (element != nullptr)
        element->RubberBoxCallback_NoteEdit(state, x0, y0, x1, y1);
}

void PhraseEditorElement2::rubberbox_callback_phraseedit(PhraseEditorElement2* element, int state,
                                                         float x0, float y0, float x1, float y1)
{
    if (element != nullptr)
        element->RubberBoxCallback_PhraseEdit(state, x0, y0, x1, y1);
}
