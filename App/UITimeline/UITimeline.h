#pragma once
// UITimeline: the bar-and-beat ruler above a phrase editor. It keeps no time
// scale of its own: start, end and zoom are the attached editor's, so the
// ruler, the notes and the time pointer always agree. It owns the time
// pointer, shows and edits its owner's loop range, offers zoom and scroll
// gestures and can follow playback through a polling thread (the playhead).
//
// Threads: everything runs on the window's thread under its view-hierarchy
// lock, except the playhead thread, which calls SetTimePosition holding that
// lock. The playhead's shared state is owned jointly by the timeline and its
// thread, so either may go first.
#include "PPoint.h"
#include "PRect.h"
#include "Signature.h"
#include "UIElement.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CantivoEditor;
class PBufferWindow;
class PText2;
class PhraseEditorElement2;
class Song;

using timeline_flag = int32_t;

class UITimeline : public UIElement
{
public:
    // Colour tokens of the ruler; the editor object registers them.
    static constexpr uint32_t kBackgroundToken = 0x20000;
    static constexpr uint32_t kRangeActiveToken = 0x30000;
    static constexpr uint32_t kRangeInactiveToken = 0x40000;
    static constexpr uint32_t kNormalTextToken = 0x50000;
    static constexpr uint32_t kSelectedTextToken = 0x60000;
    static constexpr uint32_t kGridToken = 0x70000;
    static constexpr uint32_t kSelectedGridToken = 0x80000;
    static constexpr uint32_t kPlayheadToken = 0x90000;
    // The focus group whose keyboard focus shows the range as active.
    static constexpr unsigned kTimeFocus = 0x74696D65; // 'time'
    // Poll period of the playhead thread, microseconds.
    static constexpr int64_t kPlayheadPeriod = 25000;

    UITimeline(timeline_flag flags, int position);
    ~UITimeline() override;
    UITimeline(const UITimeline&) = delete;
    UITimeline& operator=(const UITimeline&) = delete;

    void Render(PBufferWindow* window) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void AttachedToWindow() override;
    void DetachedFromWindow() override;

    // ---- Conversions (ticks, 256 per quarter; window points) ----
    float BeatToX(int pos);
    int XToBeat(float x);
    // Z: the zero offset, plus 6 under the editor's PE_LEFT_INSET.
    float TimelineZeroOffset();
    // Without an editor these use W = 1.
    int ConvertFPToPixels(int ticks);
    int ConvertPixelsToFP(int px);
    PPoint GuessDataRectangleForTimeline();
    PPoint GuessDataRectangleForTimelineRight(bool right);
    PRect GetTimeLineRect();

    // ---- State ----
    void AttachToEditor(PhraseEditorElement2* editor);
    PhraseEditorElement2* Editor() const { return m_editor; }
    void SetSignature(Signature& signature);
    // Limited to S..E with an editor; moves the editor's pointer unless
    // keepEditor; follows the pointer; repaints both markers (now: at once).
    void SetTimePosition(int pos, bool now, bool keepEditor);
    int TimePosition() const { return m_timePosition; }
    void ZoomOutAll();
    void ZoomOutAllWithoutAnimation();
    bool IsZoomAnimating() const { return m_zoomAnimating; }

    // ---- Realtime playhead ----
    void SetTimelineTimeSource(std::function<int()> source);
    void EnableRealtimeTimeline(bool on);
    // How many playhead threads this timeline started, and whether one runs.
    int PlayheadThreadStarts() const { return m_playheadStarts; }
    bool IsPlayheadRunning() const;
    // Polls the playhead thread made while enabled (for tests and benchmarks).
    int PlayheadPolls() const;
    // One poll of the running playhead on the calling thread, as its thread
    // makes them: 0 idle (no lock taken), 1 moved, -1 the view lock refused.
    // Call without the view-hierarchy lock (for benchmarks).
    int PollPlayheadNow();

    // ---- The ruler painters (static: everything comes as arguments) ----
    static void RenderTimeline(CantivoEditor* editorObject, PBufferWindow* w, PRect frame,
                               float zeroX, float scrollX, int start, int length, float beatWidth,
                               bool showRange, int rangeStart, int rangeEnd, PText2* text,
                               int labelStyle, int barLabelsOnly, bool endMarker,
                               Signature signature, int barOffset);
    static void RenderTimelineWithTempoMap(CantivoEditor* editorObject, PBufferWindow* w,
                                           PRect frame, Song* song, int start, int length,
                                           float zeroX, float scrollX, float beatWidth,
                                           bool showRange, int rangeStart, int rangeEnd,
                                           PText2* text, int labelStyle, int barLabelsOnly,
                                           bool endMarker);
    // The label text of a step and whether it is drawn (exposed for tests).
    static bool StepLabel(int k, int numerator, int b, float stepWidth, int labelStyle,
                          int barLabelsOnly, char* out, int outSize);

    // ---- Mouse gestures ----
    void DragTimePointer(PPoint point);
    void ZoomAndDrag(PPoint point);
    void ZoomHorizontally(PPoint point);
    void DragHorizontally(PPoint point);
    void MouseDown_RangeEdit(PPoint point, int modifiers);

    // ---- Fields the owner sets directly ----
    timeline_flag flags = 0;
    Signature signature{0, 0};
    float zero_offset = 0.0f;
    float clip_inset = 0.0f;
    bool follow_pointer = true;
    std::function<void()> range_callback;
    bool* range_active = nullptr;
    int* range_start = nullptr;
    int* range_end = nullptr;
    int* range_snap = nullptr;
    int marker_size = 6;

private:
    struct PlayheadState;

    // The element whose data position scrolls the editor.
    UIElement* Container();
    UIWindowBase* AnyWindow();
    // The window whose view lock the playhead thread takes.
    UIWindowBase* PlayheadWindow();
    void LeavePlayheadWindow(UIWindowBase* window);
    CantivoEditor* EditorObject();
    float EditorDataX();
    void ZoomStep();
    void AutoScroll(float x);
    static void PlayheadThread(std::shared_ptr<PlayheadState> state);
    static int PollPlayhead(PlayheadState& state);

    PhraseEditorElement2* m_editor = nullptr;
    PText2* m_labelText = nullptr;
    int m_timePosition = 0;
    std::function<int()> m_timeSource;
    std::shared_ptr<PlayheadState> m_playhead;
    int m_playheadStarts = 0;
    bool m_zoomAnimating = false;
    float m_animStartWidth = 0.0f;
    float m_animTargetWidth = 0.0f;
    float m_animStartScroll = 0.0f;
    float m_animTargetScroll = 0.0f;
    float m_animWidth = 0.0f;
    CantivoEditor* m_editorObject = nullptr;
};
