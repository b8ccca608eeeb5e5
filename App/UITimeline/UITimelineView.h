#pragma once
// UITimelineView: puts a UITimeline above a phrase editor. It reserves the
// keyboard column on the left, places an optional element (section headers)
// above the ruler, scrolls the editor by moving it, sizes it to its content,
// routes mouse events to the ruler and switches the realtime playhead.
// Window thread, under the view-hierarchy lock.
#include "UIElement.h"

#include <cstdint>
#include <functional>

class PhraseEditorElement2;
class UITimeline;

using timelineview_flags = int32_t;

class UITimelineView : public UIElement
{
public:
    static constexpr int32_t kTag = 0x54696D56; // 'TimV'

    UITimelineView(timelineview_flags flags, int position);
    ~UITimelineView() override;
    UITimelineView(const UITimelineView&) = delete;
    UITimelineView& operator=(const UITimelineView&) = delete;

    void Render(PBufferWindow* window) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    // The ruler is no child: it follows the view into and out of windows.
    void AttachedToWindow() override;
    void DetachedFromWindow() override;

    // K: 7.14 units in drum-map mode, else the keyboard width.
    float GetKeyboardWidth();
    void SetKeyboardWidth(float width);
    PRect KeyboardFrame();
    PRect TimelineFrame();
    bool IsInTimelineRectangle(PPoint point) { return TimelineFrame().Contains(point); }
    bool IsInKeyboardRectangle(PPoint point) { return KeyboardFrame().Contains(point); }
    void AttachToEditor(PhraseEditorElement2* editor);
    void AssignElementOverTimeline(UIElement* element);
    // A negative start time means now.
    void EnableRealtimeTimeline(bool on, int startPosition, long long startTime);
    void SetTimelineTimeSource(std::function<int()> source);
    void SetTimePosition(int pos, bool keepEditor);
    int GetTimePosition();

    UITimeline* Timeline() const { return m_timeline; }
    PhraseEditorElement2* Editor() const { return m_editor; }
    // Owned; given the editor on attaching.
    void SetKeyboardElement(UIElement* element);
    int RealtimeStartPosition() const { return m_realtimeStartPosition; }
    long long RealtimeStartTime() const { return m_realtimeStartTime; }
    timelineview_flags ViewFlags() const { return m_viewFlags; }

private:
    UITimeline* m_timeline = nullptr;
    UIElement* m_keyboardElement = nullptr;
    PhraseEditorElement2* m_editor = nullptr;
    UIElement* m_overTimeline = nullptr;
    int m_realtimeStartPosition = 0;
    long long m_realtimeStartTime = 0;
    float m_keyboardWidth = 32.0f;
    timelineview_flags m_viewFlags = 0;
};
