// Rhythm drags: one note's timing, neighbours respected, no pitch handling.
// Each step recomputes from the values remembered at the mouse-down, so a
// step whose locks are refused loses nothing.
#include "PhraseEditorElement2.h"

#include "PModifiers.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TickSnapping.h"
#include "UIWindowBase.h"
#include "internal/PhraseEditorEditLock.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// Lets the mouse change the start or length of one note. The three loops check the phrase and
// index, remember the starting values and any limits as plain numbers, and pass RunRhythmDrag a
// function that applies one step. RunRhythmDrag turns the horizontal distance from the press into
// ticks, takes the edit lock, fetches the note list again and calls that function. The sums are
// done in long long and narrowed only when stored in the note.
int Clamp32(long long value)
{
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Keeps snapped values inside the int range.
int SnapSafe(long long position, int snap)
{
    // The margin of 4096 at both ends leaves Snap room to round outwards without overflowing, for
    // grids no larger than that.
    return Snap(int(std::clamp<long long>(position, INT_MIN + 4096, INT_MAX - 4096)), snap);
}
} // namespace

namespace
{
// The common loop: for each mouse position off start_x, the tick delta and
// the snap go to apply (under the step's locks, with the note list checked
// again); answers whether the mouse left start_x.
template <typename Apply>
bool RunRhythmDrag(PhraseEditorElement2& element, PPoint point, PhraseInstance* phrase, int index,
                   Apply apply)
{
    UIWindowBase* window =
        element.Window() != nullptr ? element.Window() : element.ParentWindow();
    // A position that is no number has no tick: the drag is refused, and
    // pointer steps without one are passed over.
    if (window == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    const float startX = point.x;
    bool changed = false;
    window->TrackMouse(
        [&](PPoint p)
        {
            if (p.x == startX || !std::isfinite(p.x))
                return;
            // Set before the lock is tried, so the answer reports that the mouse moved, not that a
            // note was changed.
            changed = true;
            // Guards the division below against a beat width that is zero or not yet set.
            const float width = element.one_beat_width > 0.0f ? element.one_beat_width : 1.0f;
            // One beat is 256 ticks: 30 pixels to the right at 60 pixels per beat give 128.
            // Truncation goes towards zero, so left and right behave alike. The clamp is done in
            // double because converting an out-of-range double to an integer is undefined.
            const long long delta =
                (long long)std::clamp(std::trunc(double(p.x - startX) / width * 256.0),
                                      double(INT_MIN), double(INT_MAX));
            const int snap = std::max(1, element.GetSnap());
            {
                // The lock is held for one step only, so the list can change between steps; that
                // is why it is fetched and the index checked again each time. The inner braces
                // release the lock before the redraw is asked for.
                PhraseEditorEditLock lock(element.Window(), &phrase, 1);
                PhraseNoteList* list = element.GetNoteList(phrase);
                if (lock.Held() && list != nullptr && index < list->CountEvents())
                    apply(*list, delta, snap);
            }
            element.Invalidate(element.Frame(), false, 0);
        },
        false, false);
    element.Invalidate(element.Frame(), false, 0);
    return changed;
}
} // namespace

bool PhraseEditorElement2::RhythmLengthMoveLoop(PPoint point, PhraseInstance* phrase, int index)
{
    PhraseNoteList* list = phrase != nullptr ? GetNoteList(phrase) : nullptr;
    if (list == nullptr || index < 0 || index >= list->CountEvents())
        return false;
    const PhraseNoteEvent& note = list->EventAt(index);
    const long long initial = note.start;
    // The limits are fixed at the press. With the previous note ending at 256, the next starting
    // at 768 and a length of 128, the start may range from 256 to 640.
    const long long lower = index > 0 ? list->EventAt(index - 1).End() : 0;
    const long long upper = index + 1 < list->CountEvents()
                                ? (long long)list->EventAt(index + 1).start - note.length
                                : phrase->Length();
    return RunRhythmDrag(*this, point, phrase, index,
                         [&](PhraseNoteList& notes, long long delta, int snap)
                         {
                             long long start = SnapSafe(delta + initial, snap);
                             // The limits apply after snapping, so a note can rest against its
                             // neighbour off the grid. The upper limit comes second and wins if
                             // the two conflict.
                             if (start < lower)
                                 start = lower;
                             if (start >= upper)
                                 start = upper;
                             notes.EventAt(index).start = Clamp32(start);
                         });
}

// Drags the end of a note while its start stays put. The end may reach the next note's start or,
// for the last note, the phrase's length.
bool PhraseEditorElement2::RhythmLengthResizeLoop(PPoint point, PhraseInstance* phrase, int index)
{
    PhraseNoteList* list = phrase != nullptr ? GetNoteList(phrase) : nullptr;
    if (list == nullptr || index < 0 || index >= list->CountEvents())
        return false;
    const PhraseNoteEvent& note = list->EventAt(index);
    const long long initialEnd = note.End();
    const long long limit = index + 1 < list->CountEvents() ? list->EventAt(index + 1).start
                                                            : phrase->Length();
    return RunRhythmDrag(*this, point, phrase, index,
                         [&](PhraseNoteList& notes, long long delta, int snap)
                         {
                             PhraseNoteEvent& n = notes.EventAt(index);
                             // The end position is snapped, not the length, so a note that starts
                             // off the grid can still end on it.
                             const long long end = SnapSafe(delta + initialEnd, snap);
                             long long length = end - n.start;
                             // A note is at least one snap step long, and never under 32 ticks at
                             // this point: a dragged length of 6 becomes 64 with snap 64, but 16
                             // and then 32 with snap 16.
                             if (length < snap)
                                 length = snap;
                             if (length <= 31)
                                 length = 32;
                             const int held = p_modifiers();
                             // Holding both modifier bits, 1 and 2, lets the end pass the limit by
                             // 16 ticks. They are read at each step, so pressing or releasing them
                             // takes effect during the drag.
                             const long long limitHere =
                                 limit + ((held & 1) && (held & 2) ? 16 : 0);
                             // Comes last, so the limit beats the minimum length: with only 20
                             // ticks of room the note gets 20, not 32.
                             if (n.start + length >= limitHere)
                                 length = limitHere - n.start;
                             n.length = Clamp32(length);
                         });
}

// Moves a note's start within the phrase without regard to the notes beside it, unlike
// RhythmLengthMoveLoop, which stops at them.
bool PhraseEditorElement2::RhythmMoveLoop(PPoint point, PhraseInstance* phrase, int index)
{
    PhraseNoteList* list = phrase != nullptr ? GetNoteList(phrase) : nullptr;
    if (list == nullptr || index < 0 || index >= list->CountEvents())
        return false;
    const long long initial = list->EventAt(index).start;
    return RunRhythmDrag(*this, point, phrase, index,
                         [&](PhraseNoteList& notes, long long delta, int snap)
                         {
                             long long start = SnapSafe(delta + initial, snap);
                             if (start < 0)
                                 start = 0;
                             const long long length = phrase->Length();
                             // A start at or past the phrase's end is pulled back by one snap
                             // step: length 1024 and snap 64 give 960.
                             if (start >= length)
                                 start = length - snap;
                             notes.EventAt(index).start = Clamp32(start);
                             // This runs inside the step's lock and after the new start is stored,
                             // so the phrase is rendered with the note already moved. The other
                             // two drags change only the note.
                             phrase->Generate(nullptr);
                             phrase->RenderV2(0, phrase->Length(), &current_chord, &current_scale,
                                              false, true, false);
                         });
}
