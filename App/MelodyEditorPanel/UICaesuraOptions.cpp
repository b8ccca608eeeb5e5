/*
 * Draws one section's caesura, a tick range with a kind, as a double arrow and edits it with the
 * mouse. Painting, presses and hovering go through Locate, which turns the stored ticks into
 * window x positions and fails when the section is not in the melody. A left press becomes a
 * tracked drag or a click; both write straight into the section and end with Changed, after which
 * the strip may be gone. A negative start means no caesura, a negative end means the section's own
 * end.
 */
#include "UICaesuraOptions.h"

#include "MelodyEditorContext.h"
#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "SectionWidgetCommon.h"
#include "TickSnapping.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr int32_t kCursorPencil = 4;
// How near an end a press grabs it, points.
constexpr float kEndReach = 8.0f;
constexpr uint32_t kRestArrowToken = 0x660000;
constexpr uint32_t kHoldArrowToken = 0x670000;
constexpr uint32_t kNoEffectColour = 0x40AAAAAAu;
constexpr uint32_t kNotAppliedColour = 0xFFFF0000u;
constexpr int kFillBlend = 1;
constexpr int kArrowLeft = 0;
constexpr int kArrowRight = 2;

// A negative length counts as 0, because std::clamp needs its lower bound not to exceed the upper
// one.
int ClampToLength(int tick, int length)
{
    return std::clamp(tick, 0, std::max(length, 0));
}

// Both sides of the end count, limits included: for x = 100 a press from 92 to 108 is near.
bool Near(float px, float x)
{
    return px >= x - kEndReach && px <= x + kEndReach;
}

uint32_t TokenColour(uint32_t token)
{
    UIColorManager* colours = UIColorManager::Default();
    return colours != nullptr ? colours->GetRGBColor(token) : 0xFF808080u;
}

enum class DragKind
{
    Start,
    End,
    Whole,
    New,
};
} // namespace

UICaesuraOptions::UICaesuraOptions(Section* s, PFont* font)
    : UIElement(UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1,
                64000, 1, 64000, 0, 0),
      section(s), m_font(font)
{
    SectionWidget::Setup(this);
}

UICaesuraOptions::~UICaesuraOptions() = default;

bool UICaesuraOptions::Locate(Place& place) const
{
    place.context = dynamic_cast<MelodyEditorContext*>(GetContext());
    if (place.context == nullptr || section == nullptr || !place.context->HasSection(section))
        return false;
    MelodyEditorSettings* model = place.context->Model();
    place.start = model != nullptr ? model->SegmentPosition(section) : 0;
    // Read from the stored start: clamping turns -1 into 0, which would make a missing caesura
    // look like one at the section's first tick.
    place.exists = section->caesura_start >= 0;
    // Values from a state beyond the section are shown and edited held to it.
    const int first = ClampToLength(section->caesura_start, section->length);
    // An open end is resolved against the current length. With length 1024, start 768 and end -1
    // the arrow runs from tick 768 to tick 1024 of the section.
    const int last = ClampToLength(
        section->caesura_end < 0 ? section->length : section->caesura_end, section->length);
    place.x1 = place.context->BeatToPosition(place.start + first);
    place.x2 = place.context->BeatToPosition(place.start + last);
    return true;
}

int UICaesuraOptions::TickAt(const Place& place, float x) const
{
    return Snap(place.context->PositionToBeat(x) - place.start, place.context->snap);
}

int UICaesuraOptions::ClampedTickAt(const Place& place, float x) const
{
    // Clamping comes after snapping, so a grid that does not divide the length cannot carry the
    // tick past the section's end.
    return ClampToLength(TickAt(place, x), section->length);
}

void UICaesuraOptions::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    SectionWidget::ClipScope clip(bitmap, this);
    const PRect frame = Frame();
    SectionWidget::DrawFrame(bitmap, frame, SectionWidget::WindowBackground());
    Place place;
    if (!Locate(place) || section->motive == 0 || !place.exists)
        return;
    // While a drag has carried one end past the other the stored ends are in reverse order until
    // the button goes up, so they are sorted here for drawing.
    const float left = std::min(place.x1, place.x2);
    const float right = std::max(place.x1, place.x2);
    const float cy = (frame.top + frame.bottom) / 2.0f;
    // Half the row's height sizes the heads and insets the bar. A row 20 points high with ends at
    // 100 and 200 gives h = 10 and a bar from 110 to 190, 4 points thick.
    const float h = cy - frame.top;
    uint32_t colour = section->caesura_kind == 0   ? kNoEffectColour
                      : section->caesura_kind == 1 ? TokenColour(kRestArrowToken)
                                                   : TokenColour(kHoldArrowToken);
    // While the section is edited its caesura does not apply.
    if (!section->variations_applied && section->caesura_kind > 0)
        colour = kNotAppliedColour;
    p_render_arrow(bitmap, PPoint(left, cy), h, kArrowLeft, kFillBlend, colour);
    p_render_arrow(bitmap, PPoint(right - 1.0f, cy), h, kArrowRight, kFillBlend, colour);
    p_bufferfill_rectangle(bitmap, PRect(left + h, cy - 2.0f, right - h, cy + 2.0f), kFillBlend,
                           colour);
}

void UICaesuraOptions::MouseDown(PPoint point, int button, int clicks, int modifiers)
{
    (void)clicks, (void)modifiers;
    if (SectionWidget::InRightEdgeHandle(this, point))
    {
        // The handle's action is the whole press, as in the other section
        // widgets: a released length drag or a closed insert menu must not
        // go on to set or remove the caesura.
        if (button == 1)
            SectionWidget::StartLengthDrag(this, point, section);
        else if (auto* context = dynamic_cast<MelodyEditorContext*>(GetContext()))
            context->ShowInsertMenu(point, section);
        return;
    }
    Place place;
    if (!Locate(place) || section->motive == 0)
        return;
    if (button != 1)
    {
        // The kind is left as it is, so a caesura drawn later starts with the kind the removed one
        // had.
        section->caesura_start = -1;
        section->caesura_end = -1;
        Invalidate();
        Changed();
        return;
    }
    UIWindowBase* window = Window();
    if (window != nullptr && window->IsDrag())
        Drag(place, point.x, window);
    else
        Click(place, point.x);
}

// Moves an end, moves the whole arrow or draws a new one, as decided once at the press. The place
// is not refreshed while tracking, so every step is measured from the positions at the press and
// rounding does not add up.
void UICaesuraOptions::Drag(const Place& place, float px, UIWindowBase* window)
{
    Section* s = section;
    // Located: the section is the melody's.
    const uint64_t serial = s->serial;
    DragKind kind = DragKind::New;
    // The start is tested first, so it wins where both ends are in reach: with ends at 100 and
    // 110, a press at 105 grabs the start.
    if (place.exists && Near(px, place.x1))
        kind = DragKind::Start;
    else if (place.exists && Near(px, place.x2))
        kind = DragKind::End;
    else if (place.exists &&
             ((px >= place.x1 && px < place.x2) || (px == place.x1 && place.x1 == place.x2)))
        kind = DragKind::Whole;

    // At the press; ends are held to the section, as while tracking.
    switch (kind)
    {
    case DragKind::Start:
        // Dragging the start gives a caesura of kind 0 an effect by making it a rest. This needs a
        // stored end behind the start; an open end of -1 fails the test and the kind stays 0.
        if (s->caesura_kind == 0 && s->caesura_end > s->caesura_start)
            s->caesura_kind = 1;
        s->caesura_start = ClampedTickAt(place, px);
        break;
    case DragKind::End:
        s->caesura_end = ClampedTickAt(place, px);
        break;
    case DragKind::Whole:
        break;
    case DragKind::New:
        // Only the start is fixed here; the tracked moves below supply the end.
        s->caesura_start = ClampedTickAt(place, px);
        break;
    }
    SectionWidget::SetCursor(this, kind == DragKind::Whole ? SectionWidget::kCursorResizeLeftRight
                                                           : kCursorPencil);
    MelodyEditorContext* context = place.context;
    window->TrackMouse(
        [&](PPoint p)
        {
            // Events pumped while tracking may replace the melody, and a
            // new section may take the address.
            if (!context->HasSection(s, serial))
                return;
            switch (kind)
            {
            case DragKind::Start:
                s->caesura_start = ClampedTickAt(place, p.x);
                break;
            case DragKind::End:
            case DragKind::New:
                s->caesura_end = ClampedTickAt(place, p.x);
                break;
            case DragKind::Whole:
                // Each end is shifted by the pointer's travel, then snapped and clamped by itself.
                // Pushed against a section edge the caesura therefore shrinks: 256..512 moved 384
                // ticks to the left becomes 0..128 on a grid of 128.
                s->caesura_start = ClampedTickAt(place, place.x1 + p.x - px);
                s->caesura_end = ClampedTickAt(place, place.x2 + p.x - px);
                break;
            }
            Invalidate();
        },
        false, false);
    SectionWidget::SetCursor(this, SectionWidget::kCursorArrow);
    // Checked again because the melody may have been replaced during tracking; the writes below
    // must not reach a section that is gone.
    if (!context->HasSection(s, serial))
        return;
    // A whole arrow pushed completely against an edge has both ends on the same tick, and that
    // removes it.
    if (kind == DragKind::Whole && s->caesura_start == s->caesura_end)
    {
        s->caesura_start = -1;
        s->caesura_end = -1;
    }
    // Restores start before end when one was dragged over the other. A negative end is not
    // compared, as it stands for the section's end and not for an early tick.
    if (s->caesura_end >= 0 && s->caesura_start > s->caesura_end)
        std::swap(s->caesura_start, s->caesura_end);
    // Stored as open, so the caesura keeps reaching the end when the length changes later. This
    // follows the swap because the swap can bring the larger tick into the end: 1024 and 512 in a
    // section of 1024 become 512 and -1.
    if (s->caesura_end >= s->length)
        s->caesura_end = -1;
    Invalidate();
    Changed();
}

// Left of the arrow, or with no arrow at all, the click sets the start; right of it the click sets
// the end; on it the click steps the kind.
void UICaesuraOptions::Click(const Place& place, float px)
{
    Section* s = section;
    if (px < place.x1 || !place.exists)
    {
        // A new caesura runs to the section end whatever end a state left.
        if (!place.exists)
            s->caesura_end = -1;
        s->caesura_start = ClampedTickAt(place, px);
        // An open caesura starting on the last tick would cover nothing, so none is made.
        if (s->caesura_end < 0 && s->caesura_start == s->length)
            s->caesura_start = -1;
    }
    else if (px > place.x2)
    {
        s->caesura_end = ClampedTickAt(place, px);
    }
    else
    {
        // Steps 0, 1, 2 and back to 0; a stored kind above 2 also returns to 0.
        s->caesura_kind = s->caesura_kind < 2 ? s->caesura_kind + 1 : 0;
    }
    Invalidate();
    Changed();
}

void UICaesuraOptions::Changed()
{
    // A copy: the call may delete this strip and the function with it.
    const std::function<void(Section*)> changed = OnChanged;
    // Read before the call for the same reason as the copy above: the member may no longer exist
    // during it.
    Section* s = section;
    if (changed)
        changed(s);
}

void UICaesuraOptions::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    if (static_cast<int32_t>(transit) == 0)
        return;
    if (transit == UI_TRANSIT_EXITED)
    {
        if (message == nullptr)
            SectionWidget::SetCursor(this, SectionWidget::kCursorArrow);
        Invalidate();
        return;
    }
    if (message != nullptr)
        return;
    if (SectionWidget::InRightEdgeHandle(this, point))
    {
        SectionWidget::SetCursor(this, SectionWidget::kCursorResizeLeftRight);
        return;
    }
    Place place;
    int32_t shape = SectionWidget::kCursorArrow;
    // Tested in the order Drag uses, ends before body, so the cursor tells what a drag from here
    // would grab. Beside the arrow it stays the plain arrow.
    if (Locate(place) && section->motive != 0 && place.exists)
    {
        const float px = point.x;
        if (Near(px, place.x1) || Near(px, place.x2))
            shape = kCursorPencil;
        else if ((px >= place.x1 && px < place.x2) || (px == place.x1 && place.x1 == place.x2))
            shape = SectionWidget::kCursorResizeLeftRight;
    }
    SectionWidget::SetCursor(this, shape);
}

void UICaesuraOptions::HelpWillShow(PPoint point)
{
    (void)point;
    // Shown on every visit, unlike the other section widgets' help.
    SetHelpText(kHelpText);
}
