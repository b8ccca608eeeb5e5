// The ruler's host view: layout, mouse routing and the playhead switch.
#include "UITimelineView.h"

#include "PSystemTime.h"
#include "PhraseEditorElement2.h"
#include "UITimeline.h"

#include <cmath>

// Creates the ruler, which stays outside the child list, so this view sets its window and frame
// and passes it events.
UITimelineView::UITimelineView(timelineview_flags flags, int position)
    : UIElement(VERTICAL, nullptr, 0.0f, 0.0f)
{
    m_classID = kTag;
    m_viewFlags = flags;
    // The two low view flags move up one bit and 0x1, which the ruler needs to draw its pointer,
    // is always set: view flags 3 give 0x7. View flag 0x2 thus becomes 0x4, without which the
    // ruler shows no range.
    m_timeline = new UITimeline(0x1 | (flags & 3) * 2, position);
    // The 32 matches the initial m_keyboardWidth; Render sets both offsets again from the current
    // width.
    m_timeline->zero_offset = m_timeline->zero_offset + 32 + 1;
    m_timeline->clip_inset = m_timeline->zero_offset;
    SetFlags(0x4A);
    SetMinimumViewDistance(0.0f);
}

void UITimelineView::AttachedToWindow()
{
    UIElement::AttachedToWindow();
    // Set before the ruler's own attach call, so that the window is already known there. Detaching
    // goes in the reverse order.
    m_timeline->SetWindow(Window());
    // Not a child: told here, so that its playhead thread finds the window.
    m_timeline->AttachedToWindow();
}

void UITimelineView::DetachedFromWindow()
{
    // Work posted to a later window must not reach the one that went.
    m_timeline->DetachedFromWindow();
    m_timeline->SetWindow(nullptr);
    UIElement::DetachedFromWindow();
}

// The ruler and the keyboard element are owned here and are not added as children. The editor is
// left alone.
UITimelineView::~UITimelineView()
{
    delete m_timeline;
    delete m_keyboardElement;
}

// The phrase editor's rubber box reads the width to place its auto-scroll limit.
static const bool kKeyboardWidthHook = []
{
    // Runs during static initialisation. The cast is unchecked, so the view passed in must be a
    // UITimelineView.
    PhraseEditorElement2::timeline_keyboard_width = [](UIElement* view)
    { return static_cast<UITimelineView*>(view)->GetKeyboardWidth(); };
    return true;
}();

// Drum-map mode overrides the stored width without changing it, so the old width returns when the
// mode ends.
float UITimelineView::GetKeyboardWidth()
{
    if (m_editor != nullptr && (m_editor->edit_flags & PE_DRUM_MAP))
        return 7.14_unit;
    return m_keyboardWidth;
}

void UITimelineView::SetKeyboardWidth(float width)
{
    m_keyboardWidth = width;
    // Asks GetKeyboardWidth instead of using width, since drum-map mode may override it. The extra
    // pixel separates keyboard and ruler.
    m_timeline->zero_offset = GetKeyboardWidth() + 1;
    m_timeline->clip_inset = m_timeline->zero_offset;
}

PRect UITimelineView::KeyboardFrame()
{
    const float h = m_overTimeline != nullptr ? m_overTimeline->Frame().Height() : 0.0f;
    const PRect f = Frame();
    return PRect(f.left, f.top + h + UIElement::Unit(2.1f), f.left + GetKeyboardWidth(), f.bottom);
}

// The ruler fills the gap between the element above it and the top of the editor, so its height
// follows from the editor's position. Without an editor the result is the inverted rectangle (0,
// 0, -1, -1).
PRect UITimelineView::TimelineFrame()
{
    const float h = m_overTimeline != nullptr ? m_overTimeline->Frame().Height() : 0.0f;
    if (m_editor == nullptr)
        return PRect(0, 0, -1, -1);
    const PRect e = m_editor->Frame();
    return PRect(e.left, Frame().top + h, e.right, e.top);
}

// A newly attached editor takes over the ruler's time position at once and is told through its
// callback. Null detaches.
void UITimelineView::AttachToEditor(PhraseEditorElement2* editor)
{
    m_editor = editor;
    m_timeline->AttachToEditor(editor);
    if (editor != nullptr)
    {
        editor->time_pointer_pos = m_timeline->TimePosition();
        if (editor->time_pointer_callback)
            editor->time_pointer_callback(editor);
    }
}

// Takes ownership and deletes the element held before. Render and the mouse methods place and call
// it directly.
void UITimelineView::SetKeyboardElement(UIElement* element)
{
    delete m_keyboardElement;
    m_keyboardElement = element;
}

void UITimelineView::AssignElementOverTimeline(UIElement* element)
{
    m_overTimeline = element;
    if (element != nullptr)
        AddElement(element, 0);
}

// Start position and time are stored only when switching on; switching off keeps the last ones.
void UITimelineView::EnableRealtimeTimeline(bool on, int startPosition, long long startTime)
{
    if (m_timeline == nullptr)
        return;
    m_timeline->EnableRealtimeTimeline(on);
    if (on)
    {
        m_realtimeStartPosition = startPosition;
        m_realtimeStartTime = startTime < 0 ? p_system_time() : startTime;
    }
}

void UITimelineView::SetTimelineTimeSource(std::function<int()> source)
{
    m_timeline->SetTimelineTimeSource(source);
}

// With keepEditor the editor's pointer stays where it is. Otherwise the position is read back from
// the ruler, so both hold the same value.
void UITimelineView::SetTimePosition(int pos, bool keepEditor)
{
    m_timeline->SetTimePosition(pos, keepEditor, keepEditor);
    if (m_editor != nullptr && !keepEditor)
    {
        m_editor->time_pointer_pos = m_timeline->TimePosition();
        if (m_editor->time_pointer_callback)
            m_editor->time_pointer_callback(m_editor);
    }
}

int UITimelineView::GetTimePosition()
{
    return m_timeline != nullptr ? m_timeline->TimePosition() : 0;
}

// Scrolls and sizes the editor first, then draws keyboard and ruler. The order matters, because
// TimelineFrame reads the editor's frame.
void UITimelineView::Render(PBufferWindow* window)
{
    if (m_editor == nullptr)
        return;
    const float k = GetKeyboardWidth();
    const double span = double(m_editor->view_end) - m_editor->view_start;
    // The content width is the span in pixels plus keyboard and 6 pixels: 4096 ticks at a beat
    // width of 20 with a keyboard of 32 give 320 + 32 + 6 = 358.
    const float c = float(std::floor(span * m_editor->one_beat_width / 256.0 + 0.5)) + k + 6;
    const PRect ef = m_editor->Frame();
    SetDataRectangle(PRect(0, 0, c, ef.Height()), 1.0f, 1.0f, false);
    m_editor->MoveTo(PPoint(Frame().left - DataPosition().x, ef.top), false);
    const float b = m_editor->margin;
    if (m_viewFlags & 0x1)
    {
        // Flag 0x1 fits the whole span into the view. A frame of 400 with a keyboard of 32 and a
        // margin of 10 leaves 342 pixels. The call may change one_beat_width, so the editor's
        // width is worked out after it.
        m_editor->AutoCalculateOneBeatWidth(Frame().Width() - k - 2 * b - 6);
        const float width =
            2 * b + float(std::floor(span * m_editor->one_beat_width / 256.0 + 0.5)) + k + 6;
        m_editor->ResizeTo(width, -1.0f, false);
    }
    else
        m_editor->ResizeTo(c, -1.0f, false);
    if (m_keyboardElement != nullptr)
    {
        m_keyboardElement->SetFrame(KeyboardFrame());
        m_keyboardElement->Render(window);
    }
    m_timeline->zero_offset = k + 1;
    m_timeline->clip_inset = k + 1;
    m_timeline->SetFrame(TimelineFrame());
    m_timeline->SetWindow(Window());
    m_timeline->Render(window);
}

// The ruler is tried first, then the keyboard. Each gets its current frame before the event, as
// the layout may have changed since the last Render.
void UITimelineView::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    if (TimelineFrame().Contains(point))
    {
        m_timeline->SetFrame(TimelineFrame());
        m_timeline->SetWindow(Window());
        m_timeline->MouseDown(point, buttons, clicks, modifiers);
    }
    else if (m_keyboardElement != nullptr && KeyboardFrame().Contains(point))
    {
        m_keyboardElement->SetFrame(KeyboardFrame());
        m_keyboardElement->MouseDown(point, buttons, clicks, modifiers);
    }
}

void UITimelineView::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    // Leaving is passed on even though the point is then outside, so the ruler learns that the
    // mouse has gone.
    if (TimelineFrame().Contains(point) || transit == UI_TRANSIT_EXITED)
    {
        m_timeline->SetWindow(Window());
        m_timeline->MouseMoved(point, transit, message);
    }
}

void UITimelineView::MouseWheel(PPoint point, float delta, int modifiers)
{
    if (TimelineFrame().Contains(point))
    {
        m_timeline->SetFrame(TimelineFrame());
        m_timeline->SetWindow(Window());
        m_timeline->MouseWheel(point, delta, modifiers);
    }
    else if (m_keyboardElement != nullptr && KeyboardFrame().Contains(point))
    {
        m_keyboardElement->SetFrame(KeyboardFrame());
        m_keyboardElement->MouseWheel(point, delta, modifiers);
    }
}
