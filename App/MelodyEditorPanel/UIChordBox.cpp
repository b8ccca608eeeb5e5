/*
 * Shows one chord of a progression and lets the mouse change where it begins and ends. The box
 * keeps an index and not a chord pointer, and looks the chord up at each use. Border drags, splits
 * and joins change the progression itself and end with OnProgressionChanged, which deletes the
 * box; a change in the chord control is written back to the chord and reported through
 * OnChordChanged. Presses do nothing until SetTrack has been called, since neighbours, beat width
 * and snap come from the track.
 */
#include "UIChordBox.h"

#include "BasicChord.h"
#include "ChordProgression.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PRasterFill.h"
#include "SectionWidgetCommon.h"
#include "TickSnapping.h"
#include "UIChordController2.h"
#include "UIChordsHeader.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr UIFlags kBoxFlags =
    UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW;
constexpr int kOptionKey = 0x4;
constexpr ChordControllerFlag kControlOptions =
    CHORD_CONTROLLER_SPLIT_JOIN_HELP | CHORD_CONTROLLER_DROP_HELP;
constexpr int kTicksPerBeat = 256;
constexpr int kFillCopy = 0;

// Ticks from a distance in points at b points per beat, cut toward zero.
int TicksFor(float distance, float b)
{
    // 30 points at 40 points per beat are 0.75 beats, so 192 ticks.
    const double ticks = std::trunc(static_cast<double>(distance) / b * kTicksPerBeat);
    // The comparisons are negated so that a NaN is caught too; converting it or a value out of
    // range to int would be undefined.
    if (!(ticks > INT32_MIN) || !(ticks < INT32_MAX))
        return ticks < 0 ? INT32_MIN : INT32_MAX;
    return static_cast<int>(ticks);
}
} // namespace

UIChordBox::UIChordBox(ChordProgression* progression, int index, Scale* scale, int shortNames)
    : UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f), m_progression(progression), m_scale(scale),
      m_index(index)
{
    SetFlags(Flags() | kBoxFlags);
    SetSizeLimits(1.0f, 64000.0f, 1.0f, 64000.0f);
    m_control = new UIChordController2(kControlOptions |
                                       (shortNames != 0 ? CHORD_CONTROLLER_SHORT_NAME : 0));
    BasicChord* chord = progression != nullptr ? progression->ChordAt(index) : nullptr;
    if (chord != nullptr)
        m_control->SetChord(chord, false);
    if (scale != nullptr)
        m_control->SetScaleExternal(scale);
    AddElement(m_control);
    m_control->CalculatePreferredSize();
    m_control->on_chord_changed = [this](UIChordController2* control)
    {
        // Fetched when the control reports a change, not captured when the box is made, so no
        // pointer to a chord removed since then is used.
        BasicChord* target = m_progression != nullptr ? m_progression->ChordAt(m_index) : nullptr;
        if (target == nullptr)
            return;
        target->SetTo(control->GetChord(), false);
        if (OnChordChanged)
            OnChordChanged(m_index);
    };
}

UIChordBox::~UIChordBox() = default;

bool UIChordBox::IsLast() const
{
    // Without a progression the box counts as last, so nobody looks for a next chord.
    return m_progression == nullptr || m_index >= m_progression->CountChords() - 1;
}

int UIChordBox::ChordStart() const
{
    // Summed in 64 bits and clamped at the end, so long chords cannot overflow the int result.
    int64_t start = 0;
    for (int i = 0; i < m_index; ++i)
        if (const BasicChord* chord = m_progression->ChordAt(i))
            start += chord->length;
    return static_cast<int>(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
}

void UIChordBox::SetCursorShape(int shape)
{
    SectionWidget::SetCursor(this, shape);
}

void UIChordBox::AdjustChildFrame()
{
    if (m_control == nullptr)
        return;
    const PRect frame = Frame();
    m_control->SetFrame(
        PRect(frame.left + kStripWidth, frame.top, frame.right - kStripWidth, frame.bottom));
}

void UIChordBox::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    // Even and odd boxes get different tints, which keeps neighbours apart without a border line.
    const uint32_t fill = OverlayColor(SectionWidget::WindowBackground(),
                                       (m_index % 2) == 0 ? 0x10FFFFFFu : 0x20FFFFFFu);
    // Boxes scrolled to the left stay off the label.
    SectionWidget::ClipScope clip(bitmap, this);
    const PRect frame = Frame();
    p_bufferfill_rectangle(bitmap, frame, kFillCopy, fill);
    p_bufferfill_rectangle(bitmap,
                           PRect(frame.left, frame.bottom - 1.0f, frame.right, frame.bottom),
                           kFillCopy, OverlayColor(fill, 0x40000000u));
}

void UIChordBox::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    (void)buttons, (void)clicks;
    if (m_progression == nullptr || m_track == nullptr)
        return;
    BasicChord* chord = m_progression->ChordAt(m_index);
    if (chord == nullptr)
        return;
    const bool option = (modifiers & kOptionKey) != 0;
    const PRect frame = Frame();

    // The right strip is tested first, so a box narrower than both strips acts on its right
    // border: in a box from 100 to 110 a press at 105 counts as right. The last box has no border
    // to move there and ignores the press.
    if (point.x >= frame.right - kStripWidth)
    {
        if (IsLast())
            return;
        if (option)
            JoinWithNext();
        else
            ResizeHorizontally(m_index, this, m_track->BoxAt(m_index + 1));
        return;
    }
    // The first chord has no border on its left, so a press there goes on to the split code below.
    if (point.x < frame.left + kStripWidth && m_index > 0)
    {
        if (option)
            JoinWithPrevious();
        else
            ResizeHorizontally(m_index - 1, m_track->BoxAt(m_index - 1), this);
        return;
    }
    if (!option)
        return;

    // The track reports 0 when it finds no editor; the distance below is divided by this width.
    const float b = m_track->BeatWidth();
    if (!(b > 0.0f) || !std::isfinite(b))
        return;
    const int start = ChordStart();
    const int length = chord->length;
    // The position is counted from the start of the progression, so the snap grid lies there and
    // not at the chord's own start. A chord starting at 512, pressed 30 points in at 40 points per
    // beat, gives tick 704.
    const int64_t unsnapped = static_cast<int64_t>(start) + TicksFor(point.x - frame.left, b);
    const int t = ::Snap(static_cast<int>(std::clamp<int64_t>(unsnapped, INT32_MIN, INT32_MAX)),
                         m_track->Snap());
    // A split on the chord's start would leave an empty first part, so the press joins backwards
    // instead.
    if (t <= start)
    {
        if (m_index > 0)
            JoinWithPrevious();
        return;
    }
    // Likewise a split on the end would leave an empty second part, so the chord is joined with
    // the next.
    if (static_cast<int64_t>(t) >= static_cast<int64_t>(start) + length)
    {
        if (!IsLast())
            JoinWithNext();
        return;
    }
    // The chord is shortened before it is copied, so the copy's length must come from the value
    // saved above. A chord of 512 at tick 512, split at 704, becomes 192 and 320, the second at
    // 704.
    chord->length = t - start;
    BasicChord copy(*chord);
    copy.position = t;
    copy.length = length - (t - start);
    m_progression->AddChord(&copy, m_index + 1);
    if (OnProgressionChanged)
        OnProgressionChanged();
}

void UIChordBox::JoinWithNext()
{
    BasicChord* chord = m_progression->ChordAt(m_index);
    const BasicChord* next = m_progression->ChordAt(m_index + 1);
    if (chord == nullptr || next == nullptr)
        return;
    // The length is taken over before the removal, as next must not be used after it. The sum
    // stays the same, so later chords keep their places.
    chord->length += next->length;
    m_progression->RemoveChord(m_index + 1);
    // The cursor is set before the callback, which deletes the box.
    SetCursorShape(SectionWidget::kCursorArrow);
    if (OnProgressionChanged)
        OnProgressionChanged();
}

void UIChordBox::JoinWithPrevious()
{
    BasicChord* previous = m_progression->ChordAt(m_index - 1);
    const BasicChord* chord = m_progression->ChordAt(m_index);
    if (previous == nullptr || chord == nullptr)
        return;
    previous->length += chord->length;
    // From here on m_index no longer names this box's chord, so only the callback may follow.
    m_progression->RemoveChord(m_index);
    if (OnProgressionChanged)
        OnProgressionChanged();
}

// The pair is given by i because either neighbour can start the drag: a press on a left strip
// passes the chord before its own.
void UIChordBox::ResizeHorizontally(int i, UIChordBox* left, UIChordBox* right)
{
    UIWindowBase* window = Window();
    if (m_progression == nullptr || m_track == nullptr || window == nullptr || left == nullptr ||
        right == nullptr || i < 0 || i >= m_progression->CountChords() - 1)
        return;
    const float b = m_track->BeatWidth();
    if (!(b > 0.0f) || !std::isfinite(b))
        return;
    const int snap = m_track->Snap();
    // Taken once, and the second length is then derived from it at each step, so the drag never
    // changes the pair's combined length.
    const int64_t total = static_cast<int64_t>(m_progression->ChordAt(i)->length) +
                          m_progression->ChordAt(i + 1)->length;
    SetCursorShape(SectionWidget::kCursorResizeLeftRight);

    // Work the window does for others during the drag may rebuild the track
    // or change the progression: the boxes and chords are looked up at each
    // step.
    const UIElementRef self = WeakRef();
    const UIElementRef leftRef = left->WeakRef();
    const UIElementRef rightRef = right->WeakRef();
    ChordProgression* progression = m_progression;
    window->TrackMouse(
        [&](PPoint p)
        {
            if (!window->HasElement(leftRef) || !window->HasElement(rightRef))
                return;
            BasicChord* first = progression->ChordAt(i);
            BasicChord* second = progression->ChordAt(i + 1);
            if (first == nullptr || second == nullptr)
                return;
            // Measured from the left box's edge, so n is the first chord's new length. A step
            // outside 0..total is dropped and not clamped: the border stays at the last accepted
            // place. Either chord may reach length 0.
            const int n = ::Snap(TicksFor(p.x - left->Frame().left, b), snap);
            if (n < 0 || n > total)
                return;
            // Written before the lock is tried: when the lock fails the lengths are still right
            // and only the boxes on screen lag behind.
            first->length = n;
            second->length = static_cast<int32_t>(total - n);
            if (!window->LockViewHierarchy())
                return;
            // Rounded to whole points: 192 ticks at 40 points per beat make the box 30 wide.
            left->ResizeTo(std::floor(b * static_cast<float>(n) / kTicksPerBeat + 0.5f),
                           left->Frame().Height(), true);
            right->ResizeTo(std::floor(b * static_cast<float>(total - n) / kTicksPerBeat + 0.5f),
                            right->Frame().Height(), true);
            window->UnlockViewHierarchy();
        },
        false, false);
    // Set through the window and not through this box, which may have been deleted during
    // tracking; its members are touched only after the check below.
    window->SetCursor(SectionWidget::kCursorArrow, false);
    if (!window->HasElement(self))
        return;
    if (OnProgressionChanged)
        OnProgressionChanged();
}

void UIChordBox::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    if (transit == UI_TRANSIT_EXITED)
    {
        if (message == nullptr)
            SetCursorShape(SectionWidget::kCursorArrow);
        Invalidate();
        return;
    }
    if (message != nullptr || (transit != UI_TRANSIT_INSIDE && transit != UI_TRANSIT_ENTERED))
        return;
    const PRect frame = Frame();
    // An edge with no neighbour behind it does not count, so the outer edges of the row offer no
    // resize.
    const bool resize = (point.x >= frame.right - kStripWidth && !IsLast()) ||
                        (point.x < frame.left + kStripWidth && m_index > 0);
    SetCursorShape(resize ? SectionWidget::kCursorResizeLeftRight : SectionWidget::kCursorArrow);
}

void UIChordBox::HelpWillShow(PPoint point)
{
    (void)point;
    SetHelpText(kHelp);
}
