// Vertical scroll and zoom of the piano roll: wheel, trackpad and the
// animated scroll. Horizontal scrolling belongs to the enclosing scroll
// group; shift-wheel and the trackpad's x go to its scrollbar.
#include "PhraseEditorElement2.h"

#include "CantivoEditor.h"
#include "PhraseNoteList.h"
#include "Track.h"
#include "UIScrollbar.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
constexpr int kZoomKeys = 2 | 4; // control or option

// The horizontal scrollbar of the element, else of its parent, else of its
// grandparent.
UIScrollbar* HorizontalScrollbar(UIElement* element)
{
    for (int depth = 0; depth < 3 && element != nullptr; depth++)
    {
        if (UIScrollbar* bar = element->Scrollbar(0))
            return bar;
        element = element->Parent();
    }
    return nullptr;
}

// Pixel counts from floats saturate (a trackpad may report anything finite).
int RoundedPixels(float value)
{
    const double rounded = std::floor(0.5 + double(value));
    return int(std::clamp(rounded, double(INT_MIN), double(INT_MAX)));
}

// The view-hierarchy lock for one scope; nothing when the window has none
// or reserves it to another thread.
class ViewScope
{
public:
    explicit ViewScope(UIWindowBase* window)
    {
        if (window != nullptr && window->LockViewHierarchy())
            m_window = window;
    }
    ~ViewScope()
    {
        if (m_window != nullptr)
            m_window->UnlockViewHierarchy();
    }
    ViewScope(const ViewScope&) = delete;
    ViewScope& operator=(const ViewScope&) = delete;

private:
    UIWindowBase* m_window = nullptr;
};
// CalculateHighestLowestNote reads the phrase lists of the shown tracks,
// which their song's lock guards (taken after the view lock); a refused lock
// keeps the last range.
void RefreshNoteRange(PhraseEditorElement2& element)
{
    TList<Track*>& tracks = element.track_list;
    const int count = tracks.CountItems();
    int locked = 0;
    while (locked < count &&
           (tracks.ItemAt(locked) == nullptr || tracks.ItemAt(locked)->Lock()))
        locked++;
    if (locked == count)
        element.CalculateHighestLowestNote();
    while (locked-- > 0)
        if (tracks.ItemAt(locked) != nullptr)
            tracks.ItemAt(locked)->Unlock();
}
} // namespace

float PhraseEditorElement2::IncrementPianoRollY(int pixels)
{
    const float h = one_note_height;
    if (!(h > 0.0f) || !std::isfinite(h))
        return one_note_height;
    // 64-bit throughout: a scroll by INT_MIN pixels at 0.2 pixel rows must
    // not overflow before the clamp to 0..96.
    long long rows = static_cast<long long>(std::trunc(double(pixels) / double(h)));
    if (h >= 1.0f)
    {
        const long long w = static_cast<long long>(std::trunc(h));
        const long long rem = pixels - rows * w;
        if (rem != 0)
        {
            long long t = note_area_offset - rem;
            if (rem < 0)
            {
                note_area_offset = int(t % w);
                rows -= t / w;
            }
            else
            {
                if (t < 0)
                {
                    const long long wraps = (-t + w - 1) / w;
                    t += wraps * w;
                    rows += wraps;
                }
                note_area_offset = int(t);
            }
        }
    }
    const long long b = zoom_lowest_note;
    if (b == 0 || b + rows >= 97)
        note_area_offset = 0;
    const long long lowest = (b < 0 ? lowest_note : b) + rows;
    if (lowest < 0)
    {
        zoom_lowest_note = 0;
        note_area_offset = 0;
    }
    else
        zoom_lowest_note = int16_t(std::min<long long>(lowest, 96));
    zoom_note_height = h;
    return one_note_height;
}

void PhraseEditorElement2::IncrementPianoRollNoteHeight(int steps)
{
    float b = zoom_note_height >= 0.0f ? zoom_note_height : one_note_height;
    // Past the largest height every further step only adds to a clamped value.
    const int count = int(std::min<long long>(std::llabs(static_cast<long long>(steps)), 4096));
    for (int i = 0; i < count; i++)
    {
        if (steps > 0)
            b = b <= 0.2f ? 0.25f : b <= 0.25f ? 0.5f : b <= 0.5f ? 1.0f : b + 1.0f;
        else
            b = b <= 0.25f ? 0.2f : b <= 0.5f ? 0.25f : b <= 1.0f ? 0.5f : b - 1.0f;
    }
    const float g = std::max(float(min_note_height_px), std::min(b, float(max_note_height_px)));
    if (!(g > 0.0f) || !std::isfinite(g))
        return;
    const double H = double(Frame().Height());
    const double old = one_note_height > 0.0f ? double(one_note_height) : double(g);
    const double shift = std::trunc(0.5 * double(g) * (H / double(g) - H / old));
    one_note_height = g;
    IncrementPianoRollY(int(std::clamp(-shift, double(INT_MIN + 1), double(INT_MAX))));
    zoom_note_height = g;
}

void PhraseEditorElement2::MouseWheel(PPoint point, float delta, int modifiers)
{
    if ((edit_flags & PE_NO_WHEEL) || !std::isfinite(delta))
        return;
    UIWindowBase* window = Window();
    RemoveSecondCursor();
    if (modifiers & 1)
    {
        if (UIScrollbar* bar = HorizontalScrollbar(this))
            bar->MouseWheel(point, delta, modifiers);
        return;
    }
    // Tablature editing: the wheel over a note steps its pitch (the note
    // under the pointer joins the selection first).
    if (edit_mode == 101 && !(modifiers & kZoomKeys))
    {
        PhraseInstance* phrase = nullptr;
        int index = -1;
        bool hit = false;
        {
            ViewScope lock(window);
            hit = FindPhraseNote_GuitarTab(point, &phrase, &index, nullptr);
            PhraseNoteList* list = hit ? GetNoteList(phrase) : nullptr;
            if (list != nullptr && index >= 0 && index < list->CountEvents() &&
                !list->EventAt(index).IsSelected())
            {
                DeselectAllNotes();
                list->SelectEvent(index);
            }
        }
        if (hit && GuitarTab_NoteEditing_HandleMouseWheel(point, delta, modifiers))
            return;
    }
    const float d = invert_piano_roll_scrolling_direction ? -delta : delta;
    {
        ViewScope lock(window);
        if (modifiers & kZoomKeys)
            IncrementPianoRollNoteHeight(d >= 0.0f ? 1 : -1);
        else
            smooth_scroll.DoMouseWheel(d >= 0.0f ? -4.0f : 4.0f, window,
                                       [this](unsigned long long)
                                       {
                                           if (!smooth_scroll.CalculateNextState())
                                               return false;
                                           return DoAnimation();
                                       });
        RefreshNoteRange(*this);
    }
    Invalidate();
}

void PhraseEditorElement2::StartScrollingAnimation(float value)
{
    if (!std::isfinite(value))
        return;
    UIWindowBase* window = Window();
    ViewScope lock(window);
    const float d = invert_piano_roll_scrolling_direction ? -value : value;
    smooth_scroll.DoMouseWheel(d >= 0.0f ? -4.0f : 4.0f, window,
                               [this](unsigned long long)
                               {
                                   if (!smooth_scroll.CalculateNextState())
                                       return false;
                                   return DoAnimation();
                               });
}

void PhraseEditorElement2::DetachedFromWindow()
{
    // Nothing steps a detached element: without this its owner could delete
    // it (without the view lock) while a tick still runs DoAnimation.
    smooth_scroll.ResetAndRemoveAnimation();
    UIElement::DetachedFromWindow();
}

bool PhraseEditorElement2::DoAnimation()
{
    // Every path leaves through the scope, so the lock is always released.
    ViewScope lock(Window());
    const int16_t lowestBefore = zoom_lowest_note;
    const int32_t offsetBefore = note_area_offset;
    const float c = smooth_scroll.speed + smooth_scroll.remainder;
    const float d = std::floor(0.5f + c);
    smooth_scroll.remainder = c - d;
    IncrementPianoRollY(RoundedPixels(c));
    RefreshNoteRange(*this);
    Invalidate();
    if (zoom_lowest_note == lowestBefore && note_area_offset == offsetBefore)
    {
        smooth_scroll.Reset();
        return false;
    }
    return true;
}

void PhraseEditorElement2::Trackpad(PPoint point, float dx, float dy, int modifiers)
{
    if ((edit_flags & PE_NO_WHEEL) || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    if (invert_piano_roll_scrolling_direction)
        dy = -dy;
    {
        ViewScope lock(Window());
        if (modifiers & kZoomKeys)
            IncrementPianoRollNoteHeight(dy >= 0.0f ? 1 : -1);
        else
            IncrementPianoRollY(RoundedPixels(dy));
    }
    if (UIScrollbar* bar = HorizontalScrollbar(this))
        bar->Trackpad(point, dx, dy, modifiers);
    {
        ViewScope lock(Window());
        RefreshNoteRange(*this);
    }
    Invalidate();
}
