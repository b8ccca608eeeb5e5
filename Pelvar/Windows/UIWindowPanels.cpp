// Moving panels: a movable or resizable layer follows the mouse while the
// left button is held. Each move has its own record and thread, owned by the
// window, which joins them when it quits.
#include "Context.h"
#include "LockOrder.h"
#include "PMessage.h"
#include "PThread.h"
#include "UIElement.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// Each drag runs on a thread of its own, so the caller returns at once while the loop polls the
// mouse. StartPanelMove makes a record and resumes a thread in MovePanel, which hands over to
// RunPanelMove for a layer or, through it, to RunWindowResize for the whole window. The loops hold
// the view lock only for short steps, taken through LockForPanelStep, and end when the left button
// is up or m_panelStop is set. StopPanelMoves sets that flag and then joins the threads listed in
// m_panelMoves, a list guarded by m_panelLock.
constexpr int64_t kPanelStep = 10000;
constexpr float kResizeCorner = 16.0f;
constexpr CursorShape kCursorArrow = 0;
constexpr CursorShape kCursorResize = 3;
constexpr CursorShape kCursorDrag = 6;
constexpr uint32_t kLayerMovedCode = 0x6C61794D; // 'layM'

} // namespace

// Freed only after its thread is joined, or by the thread itself when window has been cleared. A
// null layer means that the window itself is resized.
struct UIWindowBase::panel_move
{
    UIWindowBase* window = nullptr;
    layer_info* layer = nullptr;
    PThread* thread = nullptr;
    std::atomic<bool> finished{false};
};

bool UIWindowBase::StartWindowResize()
{
    return StartPanelMove(nullptr);
}

// The comparisons are strict: with a frame ending at 800 by 600, x must lie above 784 and below
// 800, and y above 584 and below 600.
bool UIWindowBase::InRootResizeCorner(PPoint point)
{
    if (m_root == nullptr || GetParentPlatformHandle() == nullptr)
        return false;
    const PRect frame = m_root->Frame();
    return point.x > frame.right - kResizeCorner && point.y > frame.bottom - kResizeCorner &&
           point.x < frame.right && point.y < frame.bottom;
}

// layer null: the window itself (StartWindowResize).
bool UIWindowBase::StartPanelMove(layer_info* layer)
{
    if (IsQuitting() || !IsValid())
        return false;
    // Ended moves are joined here so that their records do not pile up.
    TList<panel_move*> ended;
    {
        std::lock_guard<std::mutex> guard(m_panelLock);
        // Walks backwards, so that removing an item does not shift those still to be checked.
        for (int i = m_panelMoves.CountItems() - 1; i >= 0; i--)
            if (m_panelMoves.ItemAt(i)->finished.load())
                ended.AddItem(m_panelMoves.RemoveItem(i));
    }
    // The joins happen with m_panelLock released, so other users of the list do not wait for a
    // thread to end.
    for (int i = 0; i < ended.CountItems(); i++)
    {
        ended.ItemAt(i)->thread->WaitFor(nullptr);
        delete ended.ItemAt(i)->thread;
        delete ended.ItemAt(i);
    }
    auto* move = new panel_move;
    move->window = this;
    move->layer = layer;
    move->thread = new PThread("PanelMove", &UIWindowBase::MovePanel, 10, move);
    {
        std::lock_guard<std::mutex> guard(m_panelLock);
        m_panelStop.store(false);
        m_panelMoves.AddItem(move);
        // The record must be in the list before the thread runs, or StopPanelMoves could not find
        // and join it. If either the insertion or Resume fails, the record is taken out and freed
        // below.
        if (m_panelMoves.HasItem(move) && move->thread->Resume() == 0)
            return true;
        m_panelMoves.RemoveItem(move);
    }
    delete move->thread;
    delete move;
    return false;
}

void UIWindowBase::StopPanelMoves()
{
    m_panelStop.store(true);
    const pthread_t self = PThread::FindCurrent();
    for (;;)
    {
        panel_move* move = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_panelLock);
            // One record is taken per pass, so the lock is free during the join. A null from the
            // empty list ends the loop.
            move = m_panelMoves.RemoveItem(0);
        }
        if (move == nullptr)
            break;
        // A move that quits its own window frees its record when it ends.
        if (pthread_equal(move->thread->ID(), self) == 0)
        {
            move->thread->WaitFor(nullptr);
            delete move->thread;
            delete move;
        }
        else
        {
            // A thread cannot join itself. Clearing window passes ownership to MovePanel, which
            // tests it once RunPanelMove has returned.
            move->window = nullptr;
        }
    }
}

int UIWindowBase::CountPanelMoves()
{
    std::lock_guard<std::mutex> guard(m_panelLock);
    return m_panelMoves.CountItems();
}

// Polls with try_lock instead of blocking: a thread that holds the view lock while it joins this
// one in StopPanelMoves would otherwise deadlock with it. The stop flag is read again after each
// 500 microsecond sleep. After true, the caller must call UnlockViewHierarchy.
bool UIWindowBase::LockForPanelStep()
{
    while (!m_panelStop.load() && CanLock())
    {
        if (m_viewLock.try_lock())
        {
            lock_order::TookByTry(&m_viewLock);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

int UIWindowBase::MovePanel(void* record)
{
    PThread::SetCurrentName("movepanel");
    auto* move = static_cast<panel_move*>(record);
    if (move->window != nullptr)
        move->window->RunPanelMove(move);
    // The record can still be read after this store, because StartPanelMove joins the thread
    // before deleting it.
    move->finished.store(true);
    // Detached by a StopPanelMoves on this very thread: nobody joins us.
    if (move->window == nullptr)
    {
        delete move->thread;
        delete move;
    }
    return 0;
}

void UIWindowBase::RunPanelMove(panel_move* move)
{
    layer_info* layer = move->layer;
    if (layer == nullptr)
    {
        RunWindowResize();
        return;
    }
    if (!LockForPanelStep())
        return;
    unsigned buttons = 0;
    const PPoint start = GetMouse(&buttons);
    UIElement* root = IsLayerValid(layer) ? layer->root : nullptr;
    // The layer's root must still hang in the main tree or in a layer before its frame is used.
    if (root == nullptr || !(HasElementRecursive(root, m_root) || HasElementInLayers(root)))
    {
        UnlockViewHierarchy();
        return;
    }
    const PRect frame = root->Frame();
    const float width = frame.Width();
    const float height = frame.Height();
    // Decided once from the press position, so a drag never switches between moving and resizing
    // midway.
    const bool resizing = (layer->flags & LAYER_RESIZABLE) != 0 &&
                          start.x > frame.right - kResizeCorner &&
                          start.y > frame.bottom - kResizeCorner && start.x < frame.right &&
                          start.y < frame.bottom;
    float minW = 0, maxW = 64000, minH = 0, maxH = 64000;
    root->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    UnlockViewHierarchy();

    bool cursorShown = false;
    if (resizing)
    {
        UICursor::SetTo(kCursorResize, this);
        cursorShown = true;
    }
    bool moved = false;
    PPoint last = start;
    while (!m_panelStop.load() && !IsQuitting())
    {
        GetMouse(&buttons);
        if ((buttons & 1) == 0)
            break;
        PlatformSnoozeUntil(PlatformTime() + kPanelStep);
        const PPoint point = GetMouse(&buttons);
        // Checked again after the pause, so a release during the wait does not cause one more
        // step.
        if ((buttons & 1) == 0)
            break;
        if (point == last)
            continue;
        if (!LockForPanelStep())
            break;
        // The layer may have gone between two steps.
        if (!IsLayerValid(layer) || layer->root != root)
        {
            UnlockViewHierarchy();
            return;
        }
        // A move shows its cursor only at the first real movement, so a plain click leaves the
        // cursor alone. A resize has already set its own before the loop.
        if (!cursorShown)
        {
            UICursor::SetTo(kCursorDrag, this);
            cursorShown = true;
        }
        if (!moved)
        {
            root->SendEventToElementAndChildren(UIEventCode("Drag"));
            moved = true;
        }
        if (resizing)
        {
            // Measured from the start of the drag, so clamping does not build up an error. With
            // width 200, start.x 195 and point.x 245 the result is 250, or 220 if maxW is 220.
            const float w = std::min(std::max(width + point.x - start.x, minW), maxW);
            const float h = std::min(std::max(height + point.y - start.y, minH), maxH);
            // Taken before the layout changes the frame, as ResizedLayer is given the old one.
            const PRect old = root->Frame();
            root->CalculateLayout(w, h);
            ResizedLayer(layer, old);
        }
        else
        {
            // Adds only the movement since the last step to the current corner: from (40, 30), a
            // pointer going from (100, 100) to (107, 96) gives (47, 26).
            MoveLayer(layer, root->Frame().LeftTop() + (point - last));
        }
        UnlockViewHierarchy();
        last = point;
    }

    if (cursorShown)
        UICursor::SetTo(kCursorArrow, this);
    Context* context = nullptr;
    if (LockForPanelStep())
    {
        if (IsLayerValid(layer) && layer->root == root)
            context = root->GetContext();
        UnlockViewHierarchy();
    }
    // The context is looked up under the lock, but the message is sent after it is released, so
    // the receiver does not run under this thread's view lock.
    if (context != nullptr)
    {
        PMessage message(kLayerMovedCode);
        message.AddPointer("layer", layer);
        context->SendMessage(&message);
    }
}

void UIWindowBase::RunWindowResize()
{
    if (!LockForPanelStep())
        return;
    unsigned buttons = 0;
    const PPoint start = GetMouse(&buttons);
    if (m_root == nullptr)
    {
        UnlockViewHierarchy();
        return;
    }
    const PRect frame = m_root->Frame();
    float minW = 0, maxW = 64000, minH = 0, maxH = 64000;
    m_root->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    UnlockViewHierarchy();
    UICursor::SetTo(kCursorResize, this);
    PPoint last = start;
    while (!m_panelStop.load() && !IsQuitting())
    {
        PlatformSnoozeUntil(PlatformTime() + kPanelStep);
        const PPoint point = GetMouse(&buttons);
        if ((buttons & 1) == 0)
            break;
        if (point == last)
            continue;
        last = point;
        // The top-left corner stays: the pointer's window coordinates keep
        // their origin while the window grows.
        const float w = std::floor(std::min(std::max(frame.Width() + point.x - start.x, minW), maxW));
        // Rounded down to whole units: height 600 with the pointer 15.5 lower gives 615. The next
        // test drops sizes below one, which a small minimum would let through.
        const float h = std::floor(std::min(std::max(frame.Height() + point.y - start.y, minH), maxH));
        if (w >= 1.0f && h >= 1.0f)
            ResizeTo(w, h, true);
    }
    UICursor::SetTo(kCursorArrow, this);
}
