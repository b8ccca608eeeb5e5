// The ruler's model: construction, conversions, the time pointer, the
// zoom-out, and the realtime playhead thread.
#include "UITimeline.h"

#include "CantivoEditor.h"
#include "LockOrder.h"
#include "PFontEngine.h"
#include "PSystemTime.h"
#include "PText2.h"
#include "PhraseEditorElement2.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{
// floor(ticks x W / 256 + 0.5) in double, so large positions keep their
// precision.
float TicksToPoints(double ticks, float beatWidth)
{
    return float(std::floor(ticks * double(beatWidth) / 256.0 + 0.5));
}
} // namespace

// Shared between the timeline and its thread: whichever ends last frees it.
// The timeline pointer is cleared by the destructor while holding pollLock,
// so a poll that holds pollLock sees either a live timeline or none.
struct UITimeline::PlayheadState
{
    std::atomic<bool> running{false};
    std::atomic<bool> enabled{false};
    std::atomic<bool> ended{false};
    std::atomic<int> lastPosition{0};
    std::atomic<int> polls{0};
    std::mutex sourceLock;
    std::function<int()> source;
    std::mutex pollLock;
    UITimeline* timeline = nullptr; // guarded by pollLock
    // The window whose view lock a poll takes, kept by the window's thread:
    // the thread never reads the elements' window pointers without that
    // lock. Cleared when the timeline leaves its window.
    std::atomic<UIWindowBase*> window{nullptr};
};

UITimeline::UITimeline(timeline_flag flagsIn, int position)
    : UIElement(UI_NOT_GROUP, nullptr, 0.0f, 0.0f)
{
    SetFlags(UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_REQUIRES_MOUSE_MOVED_EVENTS);
    if (!(flagsIn & 0x2))
        // The zoom drag reads no modifier: its vertical part zooms and its
        // horizontal part moves the view.
        SetHelpText("Drag up/down or click-and-hold: Zoom Timeline\nDrag left/right: Move "
                    "Timeline Horizontally");
    m_labelText = new PText2("1", nullptr, 0xFF000000u);
    flags = flagsIn;
    m_timePosition = position;
    marker_size = int(PFontEngine::Unit(0.5f));
    if (marker_size < 1)
        marker_size = 1;
}

UITimeline::~UITimeline()
{
    if (m_playhead)
    {
        // Clear the flags first so a poll waiting for the view lock gives up
        // within a millisecond; then wait until it has left the poll. The
        // thread never blocks on the view lock, so this cannot deadlock with
        // a caller that holds it.
        m_playhead->running.store(false);
        m_playhead->enabled.store(false);
        std::lock_guard<std::mutex> hold(m_playhead->pollLock);
        m_playhead->timeline = nullptr;
    }
    delete m_labelText;
}

void UITimeline::AttachedToWindow()
{
    UIElement::AttachedToWindow();
    if (m_playhead)
        LeavePlayheadWindow(PlayheadWindow());
}

void UITimeline::DetachedFromWindow()
{
    if (m_playhead)
        LeavePlayheadWindow(nullptr);
    UIElement::DetachedFromWindow();
}

void UITimeline::LeavePlayheadWindow(UIWindowBase* window)
{
    // A poll holding the old window's lock sees the change and lets it go.
    // One that read the old window before the change still uses it: the old
    // window may quit as soon as the tree has left it, so wait for that poll
    // (it only tries the view lock, never waits on it: no cycle).
    m_playhead->window.store(window);
    std::lock_guard<std::mutex> hold(m_playhead->pollLock);
}

UIWindowBase* UITimeline::PlayheadWindow()
{
    UIWindowBase* w = m_editor != nullptr ? m_editor->Window() : nullptr;
    if (w == nullptr)
    {
        CantivoEditor* object = CantivoEditor::FromWindow(AnyWindow());
        w = object != nullptr ? object->EditorWindow() : nullptr;
    }
    // Else its own: a poll under that lock looks again (the editor may be
    // attached after the ruler).
    return w != nullptr ? w : AnyWindow();
}

UIElement* UITimeline::Container()
{
    if (m_editor != nullptr)
        return m_editor->Parent() != nullptr ? m_editor->Parent() : m_editor;
    return Parent() != nullptr ? Parent() : this;
}

UIWindowBase* UITimeline::AnyWindow()
{
    if (Window() != nullptr)
        return Window();
    return m_editor != nullptr ? m_editor->Window() : nullptr;
}

CantivoEditor* UITimeline::EditorObject()
{
    if (m_editorObject == nullptr)
        m_editorObject = CantivoEditor::FromWindow(AnyWindow());
    return m_editorObject;
}

float UITimeline::EditorDataX()
{
    return m_editor != nullptr ? m_editor->DataPosition().x : 0.0f;
}

float UITimeline::TimelineZeroOffset()
{
    if (m_editor != nullptr && (m_editor->edit_flags & PE_LEFT_INSET))
        return zero_offset + 6.0f;
    return zero_offset;
}

float UITimeline::BeatToX(int pos)
{
    if (m_editor == nullptr)
        return 0.0f;
    return Frame().left + EditorDataX() +
           TicksToPoints(double(pos) - m_editor->view_start, m_editor->one_beat_width) +
           TimelineZeroOffset();
}

int UITimeline::XToBeat(float x)
{
    if (m_editor == nullptr || !(m_editor->one_beat_width > 0.0f))
        return 0;
    const float d = std::max(0.0f, x - TimelineZeroOffset() - (Frame().left + EditorDataX()));
    const double px = std::min(double(d) * 256.0, double(INT_MAX));
    const double ticks = double(int(px)) / m_editor->one_beat_width + m_editor->view_start;
    return int(std::clamp(ticks, double(INT_MIN), double(INT_MAX)));
}

int UITimeline::ConvertFPToPixels(int ticks)
{
    const float w = m_editor != nullptr ? m_editor->one_beat_width : 1.0f;
    return int(TicksToPoints(ticks, w));
}

int UITimeline::ConvertPixelsToFP(int px)
{
    const float w =
        m_editor != nullptr && m_editor->one_beat_width > 0 ? m_editor->one_beat_width : 1.0f;
    const double v = double(int(std::clamp(double(px) * 256.0, double(INT_MIN), double(INT_MAX))));
    return int(std::clamp(v / w, double(INT_MIN), double(INT_MAX)));
}

PPoint UITimeline::GuessDataRectangleForTimeline()
{
    const float w = m_editor != nullptr ? m_editor->one_beat_width : 1.0f;
    return PPoint(TicksToPoints(m_timePosition, w), 0.0f);
}

PPoint UITimeline::GuessDataRectangleForTimelineRight(bool right)
{
    PPoint p = GuessDataRectangleForTimeline();
    if (right)
        p.x -= Frame().Width() - TimelineZeroOffset();
    return p;
}

PRect UITimeline::GetTimeLineRect()
{
    float px = Frame().left + EditorDataX();
    if (m_editor != nullptr)
        px +=
            TicksToPoints(double(m_timePosition) - m_editor->view_start, m_editor->one_beat_width) +
            TimelineZeroOffset();
    const float m = float(marker_size);
    return PRect(px - m, Frame().bottom - 2 * m, px + m + 1, Frame().bottom);
}

void UITimeline::AttachToEditor(PhraseEditorElement2* editor)
{
    m_editor = editor;
    if (m_playhead)
        m_playhead->window.store(PlayheadWindow());
    if (editor == nullptr)
        return;
    editor->time_pointer_pos = m_timePosition;
    if (editor->time_pointer_callback)
        editor->time_pointer_callback(editor);
}

void UITimeline::SetSignature(Signature& sig)
{
    signature = Signature(sig.numerator, sig.denominator);
    Invalidate();
}

void UITimeline::SetTimePosition(int pos, bool now, bool keepEditor)
{
    if (m_editor != nullptr)
        pos = std::clamp(pos, m_editor->view_start,
                         std::max(m_editor->view_start, m_editor->view_end));
    PRect r0 = GetTimeLineRect();
    m_timePosition = pos;
    if (m_playhead)
        m_playhead->lastPosition.store(pos);
    PRect r1 = GetTimeLineRect();
    if (m_editor != nullptr && !keepEditor)
    {
        const PRect e0 = m_editor->GetTimeLineRect();
        if (e0.IsValid())
            r0 = r0 | e0;
        m_editor->time_pointer_pos = pos;
        if (m_editor->time_pointer_callback)
            m_editor->time_pointer_callback(m_editor);
        const PRect e1 = m_editor->GetTimeLineRect();
        if (e1.IsValid())
            r1 = r1 | e1;
    }
    if (follow_pointer && m_editor != nullptr)
    {
        UIElement* container = Container();
        const PRect cf = container->Frame();
        const bool past = r1.left > cf.right - 32;
        const bool before = !past && r1.right < cf.left + TimelineZeroOffset();
        if (past || before)
        {
            const PPoint dp = container->DataPosition();
            container->SetDataPosition(PPoint(TicksToPoints(pos, m_editor->one_beat_width), dp.y),
                                       true);
            UIWindowBase* w = AnyWindow();
            if (w != nullptr)
                w->Invalidate(cf | Frame(), 0, this);
        }
    }
    UIWindowBase* w = AnyWindow();
    if (w != nullptr)
        Invalidate(r0 | r1, now, 0);
}

// ---- Zoom out ----

void UITimeline::ZoomOutAll()
{
    if (AnyWindow() == nullptr)
    {
        ZoomOutAllWithoutAnimation();
        return;
    }
    if (m_editor == nullptr || m_editor->view_end <= m_editor->view_start)
        return;
    UIElement* container = Container();
    const float avail = container->Frame().Width() - TimelineZeroOffset() - 16.0f;
    if (!(avail > 0.0f))
        return;
    const float w = std::floor(avail / (float(m_editor->view_end - m_editor->view_start) / 256.0f));
    if (!(w >= 1.0f))
        return;
    m_animStartWidth = m_editor->one_beat_width;
    m_animTargetWidth = w;
    m_animStartScroll = container->DataPosition().x;
    m_animTargetScroll = 0.0f;
    m_animWidth = m_animStartWidth;
    m_zoomAnimating = true;
    AnyWindow()->AddAnimation(0ull,
                              [this](unsigned long long)
                              {
                                  ZoomStep();
                                  return m_zoomAnimating;
                              });
}

void UITimeline::ZoomStep()
{
    if (m_editor == nullptr)
    {
        m_zoomAnimating = false;
        return;
    }
    UIWindowBase::AnimationApproximateTarget(m_animWidth, m_animTargetWidth);
    float scroll = m_animStartScroll;
    const bool finished = UIWindowBase::AnimationStopCondition(m_animWidth, m_animTargetWidth);
    if (finished)
    {
        m_animWidth = m_animTargetWidth;
        scroll = m_animTargetScroll;
    }
    m_editor->SetOneBeatWidth2(m_animWidth);
    UIElement* container = Container();
    container->SetDataPosition(PPoint(scroll, 0.0f), true);
    if (container->Parent() != nullptr)
        container->Parent()->Invalidate();
    else
        container->Invalidate();
    m_zoomAnimating = !finished;
}

void UITimeline::ZoomOutAllWithoutAnimation()
{
    if (m_editor == nullptr || m_editor->view_end <= m_editor->view_start)
        return;
    UIElement* container = Container();
    const float avail = container->Frame().Width() - TimelineZeroOffset() - 16.0f;
    if (!(avail > 0.0f))
        return;
    const float w = avail / (float(m_editor->view_end - m_editor->view_start) / 256.0f);
    if (!(w >= 1.0f))
        return;
    m_animStartWidth = m_editor->one_beat_width;
    m_animTargetWidth = w;
    m_animStartScroll = container->DataPosition().x;
    m_animTargetScroll = 0.0f;
    m_editor->SetOneBeatWidth2(w);
    container->SetDataPosition(PPoint(0.0f, 0.0f), true);
    if (container->Parent() != nullptr)
        container->Parent()->Invalidate();
}

// ---- Realtime playhead ----

bool UITimeline::IsPlayheadRunning() const
{
    return m_playhead && m_playhead->running.load() && !m_playhead->ended.load();
}

int UITimeline::PlayheadPolls() const
{
    return m_playhead ? m_playhead->polls.load() : 0;
}

void UITimeline::SetTimelineTimeSource(std::function<int()> source)
{
    if (m_playhead && !m_playhead->ended.load())
    {
        std::function<int()> old;
        {
            std::lock_guard<std::mutex> hold(m_playhead->sourceLock);
            old.swap(m_playhead->source);
            m_playhead->source = std::move(source);
        }
        return; // the old source dies here, outside the lock
    }
    m_timeSource = std::move(source);
}

void UITimeline::EnableRealtimeTimeline(bool on)
{
    if (on)
    {
        if (m_playhead && !m_playhead->ended.load())
        {
            m_playhead->window.store(PlayheadWindow());
            m_playhead->enabled.store(true);
            return;
        }
        // A fresh state per thread: one that ended (a refused lock) stays
        // with its thread, and its source comes back for the new one.
        auto state = std::make_shared<PlayheadState>();
        if (m_playhead)
        {
            std::lock_guard<std::mutex> hold(m_playhead->sourceLock);
            if (!m_timeSource)
                m_timeSource = std::move(m_playhead->source);
        }
        state->running.store(true);
        state->enabled.store(true);
        state->source = std::move(m_timeSource);
        m_timeSource = nullptr;
        state->timeline = this;
        state->window.store(PlayheadWindow());
        m_playhead = state;
        m_playheadStarts++;
        std::thread(PlayheadThread, state).detach();
        return;
    }
    if (!m_playhead)
        return;
    UIWindowBase* w = m_editor != nullptr ? m_editor->Window() : nullptr;
    if (w == nullptr)
    {
        CantivoEditor* object = EditorObject();
        w = object != nullptr ? object->EditorWindow() : nullptr;
    }
    if (w != nullptr && !w->IsReservedToOtherThread() && w->LockViewHierarchy())
    {
        m_playhead->enabled.store(false);
        w->UnlockViewHierarchy();
    }
    else
        m_playhead->enabled.store(false);
}

namespace
{
void ReleaseViewLock(UIWindowBase* window)
{
    lock_order::WillUnlock(&window->ViewHierarchyLocker());
    window->ViewHierarchyLocker().unlock();
    lock_order::Unlocked(&window->ViewHierarchyLocker());
}
} // namespace

int UITimeline::PollPlayhead(PlayheadState& state)
{
    std::unique_lock<std::mutex> poll(state.pollLock);
    UITimeline* self = state.timeline;
    if (self == nullptr || !state.running.load() || !state.enabled.load())
        return 0;
    state.polls.fetch_add(1);
    // The elements' window pointers change under the view lock: until it is
    // held, only the window kept for the thread is used.
    UIWindowBase* target = state.window.load();
    if (target == nullptr)
        return 0;
    int p;
    {
        std::lock_guard<std::mutex> hold(state.sourceLock);
        if (!state.source)
            return 0;
        p = state.source();
    }
    if (p == state.lastPosition.load())
        return 0;
    // Try the view lock, never wait on it: the timeline's destructor may
    // run on a thread that holds it and waits for this poll to end.
    bool locked = false;
    for (;;)
    {
        if (state.window.load() != target || !target->IsValid() ||
            target->IsReservedToOtherThread())
            break;
        if (!state.running.load() || !state.enabled.load())
            break;
        if (target->ViewHierarchyLocker().try_lock())
        {
            // Told to the lock-order check as a try: the re-entries below
            // (an invalidation takes the view lock again) then wait for
            // nothing, and no order from the poll lock to the view lock is
            // recorded.
            lock_order::TookByTry(&target->ViewHierarchyLocker());
            if (!target->IsValid() || target->IsReservedToOtherThread())
                ReleaseViewLock(target);
            else
                locked = true;
            break;
        }
        p_snooze(1000);
    }
    if (!locked)
    {
        if (state.window.load() != target)
            return 0; // moved to another window: the next poll goes there
        return state.running.load() && state.enabled.load() ? -1 : 0;
    }
    int moved = 0;
    CantivoEditor* object = CantivoEditor::FromWindow(self->AnyWindow());
    if (self->PlayheadWindow() != target)
        state.window.store(self->PlayheadWindow());
    else if (object != nullptr && object->AudioEngine() != nullptr && state.running.load() &&
             state.enabled.load())
    {
        self->SetTimePosition(p, true, false);
        moved = 1;
    }
    ReleaseViewLock(target);
    return moved;
}

int UITimeline::PollPlayheadNow()
{
    return m_playhead && !m_playhead->ended.load() ? PollPlayhead(*m_playhead) : 0;
}

void UITimeline::PlayheadThread(std::shared_ptr<PlayheadState> state)
{
    while (state->running.load())
    {
        p_snooze(kPlayheadPeriod);
        if (!state->running.load())
            break;
        if (!state->enabled.load())
            continue;
        if (PollPlayhead(*state) < 0)
            break;
    }
    std::function<int()> source;
    {
        std::lock_guard<std::mutex> hold(state->sourceLock);
        source.swap(state->source);
    }
    state->ended.store(true);
}
