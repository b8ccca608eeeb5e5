/*
 * Holds the drawing, cursor, press, hover and help behaviour shared by the widgets of a section's
 * column. The functions keep no state of their own: hover flags and the remembered help text
 * belong to the calling widget and are passed in. A widget sends a press through
 * PressOnMenuOrHandle before looking at its own zones, and a move through MoveOverZones, which
 * also handles leaving.
 */
#include "SectionWidgetCommon.h"

#include "MelodyEditorContext.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PRasterFill.h"
#include "PString.h"
#include "UIColorManager.h"
#include "UIElement.h"
#include "UIWindowBase.h"

#include <cstring>

namespace SectionWidget
{
namespace
{
constexpr uint32_t kWindowBackgroundToken = 0xF00000;
constexpr int kFillCopy = 0;
} // namespace

void Setup(UIElement* widget)
{
    widget->SetFlags(static_cast<UIFlags>(widget->Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS |
                                          UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW));
    widget->SetSizeLimits(1.0f, 64000.0f, 1.0f, 64000.0f, 0.0f, 0.0f);
}

// The clip is saved before any early return, so the destructor can restore it in every case. It is
// only ever narrowed: with the headers' left at 100, a clip starting at 0 is moved to 170, while
// one starting at 200 stays.
ClipScope::ClipScope(PBufferWindow* bitmap, const UIElement* widget)
    : m_bitmap(bitmap), m_saved(bitmap != nullptr ? bitmap->clip : PRect())
{
    if (bitmap == nullptr || widget == nullptr)
        return;
    const UIElement* parent = widget->Parent();
    const UIElement* headers = parent != nullptr ? parent->Parent() : nullptr;
    if (headers == nullptr)
        return;
    const float left = headers->Frame().left + kLabelClip;
    if (bitmap->clip.left < left)
        bitmap->clip.left = left;
}

ClipScope::~ClipScope()
{
    if (m_bitmap != nullptr)
        m_bitmap->clip = m_saved;
}

uint32_t WindowBackground()
{
    UIColorManager* colours = UIColorManager::Default();
    return colours != nullptr ? colours->GetRGBColor(kWindowBackgroundToken) : 0xFF202020u;
}

void DrawFrame(PBufferWindow* bitmap, const PRect& frame, uint32_t background)
{
    if (bitmap == nullptr)
        return;
    p_bufferfill_rectangle(bitmap, frame, kFillCopy, background);
    // The edge colour is mixed once, before either strip is filled, so the corner they share is
    // not darkened twice.
    const uint32_t edge = OverlayColor(background, 0x40000000u);
    p_bufferfill_rectangle(bitmap, PRect(frame.right - 1.0f, frame.top, frame.right, frame.bottom),
                           kFillCopy, edge);
    p_bufferfill_rectangle(
        bitmap, PRect(frame.left, frame.bottom - 1.0f, frame.right, frame.bottom), kFillCopy, edge);
}

bool InRightEdgeHandle(const UIElement* widget, const PPoint& point)
{
    // The right and bottom borders are excluded: with a right edge of 200, x from 192 up to but
    // not including 200 hits, and 200 itself does not.
    const PRect frame = widget->Frame();
    return point.x >= frame.right - kHandleWidth && point.x < frame.right && point.y >= frame.top &&
           point.y < frame.bottom;
}

void StartLengthDrag(UIElement* widget, const PPoint& point,
                     MelodyEditorSettings::MelodySegment* section)
{
    auto* context = dynamic_cast<MelodyEditorContext*>(widget->GetContext());
    if (context != nullptr)
        context->DragHorizontally(point, section);
}

void SetCursor(UIElement* widget, int32_t shape)
{
    if (UIWindowBase* window = widget->Window())
        window->SetCursor(shape, false);
}

void UpdateCursor(UIElement* widget, const PPoint& point)
{
    SetCursor(widget, InRightEdgeHandle(widget, point) ? kCursorResizeLeftRight : kCursorArrow);
}

void Leave(UIElement* widget, PMessage* message, PString& rememberedHelp)
{
    // With a drag message the cursor is left as it is.
    if (message == nullptr)
        SetCursor(widget, kCursorArrow);
    // Forgetting the text lets the next visit show it again.
    rememberedHelp = "";
}

bool PressOnMenuOrHandle(
    UIElement* widget, const PPoint& point, int buttons,
    MelodyEditorSettings::MelodySegment* section,
    const std::function<void(MelodyEditorSettings::MelodySegment*, PPoint)>& onContextMenu)
{
    // Any value but exactly 1 counts as a menu press, and it is used up even without a callback,
    // so it never reaches the widget's own zones.
    if (buttons != 1)
    {
        if (auto callback = onContextMenu)
            callback(section, point);
        return true;
    }
    // The handle is tested before the caller's zones, so it wins where an icon or letter reaches
    // under it.
    if (InRightEdgeHandle(widget, point))
    {
        StartLengthDrag(widget, point, section);
        return true;
    }
    return false;
}

void MoveOverZones(UIElement* widget, const PPoint& point, int transit, PMessage* message,
                   bool* hover, const PRect* zones, int count, PString& rememberedHelp)
{
    if (transit == 0)
        return;
    if (transit == UI_TRANSIT_EXITED)
    {
        for (int i = 0; i < count; ++i)
            hover[i] = false;
        Leave(widget, message, rememberedHelp);
        widget->Invalidate();
        return;
    }
    bool changed = false;
    for (int i = 0; i < count; ++i)
    {
        const bool over = zones[i].Contains(point);
        // Collected over all zones, so moving from one zone straight to another repaints once.
        changed |= over != hover[i];
        hover[i] = over;
    }
    if (changed)
        widget->Invalidate();
    if (message == nullptr)
        UpdateCursor(widget, point);
}

void HelpOncePerVisit(UIElement* widget, const char* text, PString& rememberedHelp)
{
    const char* shown = text != nullptr ? text : "";
    // Only the last text is remembered. Asking for "A" twice shows it, then nothing; going "A",
    // "B", "A" shows all three.
    if (std::strcmp(shown, rememberedHelp.String()) == 0)
    {
        widget->SetHelpText("");
    }
    else
    {
        widget->SetHelpText(shown);
        rememberedHelp = shown;
    }
    if (UIWindowBase* window = widget->Window())
        window->SetCurrentHelpElement(nullptr);
}
} // namespace SectionWidget
