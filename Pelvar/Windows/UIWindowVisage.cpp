// The concrete window: the platform operations over a backend, the window
// bitmap and the draw step of the platform's draw callback.
#include "UIWindowVisage.h"

#include "PApplication.h"
#include "PString.h"
#include "PSystemTime.h"
#include "TimerThread.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIKitWindow.h"

#include <cmath>
#include <cstdlib>

UIWindowVisage::UIWindowVisage(PRect frame, const char* name, const char* title, WindowType type,
                               WindowBehaviour behaviour, void* parent, PApplication* application,
                               UIPlatformBackend* backend)
    : UIWindowBase(frame, name, title, type, behaviour),
      m_backend(backend != nullptr ? backend : new UIHeadlessBackend),
      m_life(std::make_shared<LifeGuard>())
{
    m_life->window = this;
    SetApplication(application);
    m_backend->Create(this, frame, title, type, behaviour, parent);
    // The platform window may be drawn on the main thread from here on: the
    // bitmap is made under the view lock the draw takes.
    const bool locked = LockViewHierarchy();
    AllocateNewBitmap(frame.IntegerWidth(), frame.IntegerHeight());
    if (locked)
        UnlockViewHierarchy();
    // Shown at creation unless it waits for the plug-in shell (0x400000
    // without a host view).
    if (parent != nullptr || (behaviour & 0x400000) == 0)
        m_hidden.store(false);
    StartHelpTask();
}

UIWindowVisage::~UIWindowVisage()
{
    // The loop must be stopped before the backend and the bitmap go; the
    // animation thread reads the clock through the backend.
    EndTasks();
    StopAnimationThread();
    // Panel moves read the pointer through the backend.
    StopPanelMoves();
    m_sizeCallback = nullptr;
    m_bitmap.SetTo(PRect(), PRect(), 4, nullptr);
    std::free(m_block);
    m_block = nullptr;
    if (m_backend->Exists())
        m_backend->Destroy();
    delete m_backend;
}

UIWindowVisage* UIWindowVisage::MakeWindow(PRect frame, const char* name, const char* title,
                                           WindowType type, WindowBehaviour behaviour,
                                           PApplication* application, UIPlatformBackend* backend)
{
    return new UIWindowVisage(frame, name, title, type, behaviour, nullptr, application, backend);
}

UIWindowVisage* UIWindowVisage::MakeWindow(void* parent, float width, float height,
                                           const char* name, const char* title, WindowType type,
                                           WindowBehaviour behaviour, PApplication* application,
                                           UIPlatformBackend* backend)
{
    const PRect frame(0, 0, width > 0.0f ? width : 1.0f, height > 0.0f ? height : 1.0f);
    return new UIWindowVisage(frame, name, title, type, behaviour, parent, application, backend);
}

void UIWindowVisage::OnWindowSizeChanged(std::function<void(int, int)> callback)
{
    m_sizeCallback = std::move(callback);
}

// ---- Drawing ----

bool UIWindowVisage::RenderUIBitmap(PRect* r)
{
    if (!LockViewHierarchy())
        return false;
    // Not made yet (a window made on another thread) or not allocated: the
    // dirty area waits for a bitmap.
    if (m_bitmap.pixels == nullptr)
    {
        UnlockViewHierarchy();
        return false;
    }
    if (IsLayoutPending() || IsLayerLayoutPending())
        RecalculateLayout2(false);
    const PRect dirty = DirtyRect();
    const bool valid = dirty.IsValid();
    if (valid)
    {
        const PRect area = dirty & m_bitmap.FrameRectangle();
        if (r != nullptr)
            *r = area;
        Render(area);
    }
    UnlockViewHierarchy();
    return valid;
}

bool UIWindowVisage::DrawStep()
{
    PRect area(0.0f, 0.0f, -1.0f, -1.0f);
    const bool rendered = RenderUIBitmap(&area);
    if (rendered)
        m_backend->RequestRedraw(Bounds());
    // The bitmap is handed over under the lock when it can be had (a resize
    // on another thread replaces its block); otherwise as it is.
    const bool locked = LockViewHierarchy();
    if (m_bitmap.pixels != nullptr && m_bitmap.width > 0 && m_bitmap.height > 0)
        m_backend->Present(m_bitmap);
    if (locked)
        UnlockViewHierarchy();
    return rendered;
}

void UIWindowVisage::AllocateNewBitmap(int width, int height)
{
    const float scale = GetDPIScale();
    const int64_t pixelWidth = static_cast<int64_t>(std::ceil(width * scale));
    const int64_t pixelHeight = static_cast<int64_t>(std::ceil(height * scale));
    if (pixelWidth <= m_blockWidth && pixelHeight <= m_blockHeight && m_block != nullptr)
        return;
    m_blockWidth = static_cast<int32_t>(pixelWidth > 0 ? pixelWidth : 0);
    m_blockHeight = static_cast<int32_t>(pixelHeight > 0 ? pixelHeight : 0);
    std::free(m_block);
    m_block = nullptr;
    const int64_t bytes = int64_t(m_blockWidth) * m_blockHeight * 4;
    m_blockBytes = 0;
    // A block beyond what a bitmap can address counts as a failed allocation.
    if (bytes > 0 && bytes <= INT32_MAX)
        m_block = std::malloc(static_cast<size_t>(bytes));
    const PRect frame(0, 0, static_cast<float>(m_blockWidth), static_cast<float>(m_blockHeight));
    if (m_block == nullptr)
    {
        if (bytes > 0)
        {
            const PStringF text("Window surface allocation failed for size %d*%d (%.2f MB)",
                                m_blockWidth, m_blockHeight, double(bytes) / (1024.0 * 1024.0));
            SimpleAlert("Fatal error", text.String(), false);
        }
        m_bitmap.SetTo(frame, frame, 4, nullptr);
        return;
    }
    m_blockBytes = static_cast<uint32_t>(bytes);
    m_bitmap.SetTo(frame, frame, 4, m_block);
}

// ---- Platform operations ----

PRect UIWindowVisage::Bounds() const
{
    const PRect frame = m_backend->FramePoints();
    const float s = GetDPIScale();
    return PRect(0.0f, 0.0f, frame.Width() * s, frame.Height() * s);
}

PRect UIWindowVisage::Frame() const
{
    return m_backend->FramePoints();
}

void UIWindowVisage::MoveTo(PPoint where)
{
    if (!m_backend->Exists())
        return;
    const PPoint to(std::trunc(where.x), std::trunc(where.y));
    ExecuteFromMainThreadWhileAlive([to](UIWindowVisage* w) { w->m_backend->SetPosition(to); });
}

bool UIWindowVisage::ResizeTo(float width, float height, bool flag)
{
    // No window grows past 10000 points a side, whatever a host asks.
    constexpr float kLargest = 10000.0f;
    width = width > kLargest ? kLargest : width;
    height = height > kLargest ? kLargest : height;
    const PRect frame = m_backend->FramePoints();
    if (width == frame.Width() && height == frame.Height())
        return false;
    // flag: the window resizes itself, so a host holding it in its view is
    // told (false: the host asked for the size).
    ExecuteFromMainThreadWhileAlive(
        [width, height, flag](UIWindowVisage* w)
        {
            w->m_backend->SetSize(width, height);
            if (flag && w->m_sizeCallback && w->GetParentPlatformHandle() != nullptr)
                w->m_sizeCallback(static_cast<int>(width), static_cast<int>(height));
        });
    return true;
}

void UIWindowVisage::SetSizeLimits(float minW, float maxW, float minH, float maxH)
{
    {
        std::lock_guard<std::mutex> guard(m_limitsLock);
        if (m_limits[0] == minW && m_limits[1] == maxW && m_limits[2] == minH &&
            m_limits[3] == maxH)
            return;
        m_limits[0] = minW, m_limits[1] = maxW, m_limits[2] = minH, m_limits[3] = maxH;
    }
    m_backend->SetMinimumSize(minW > 0.0f ? minW : 0.0f, minH > 0.0f ? minH : 0.0f);
}

void UIWindowVisage::GetSizeLimits(float* minW, float* maxW, float* minH, float* maxH)
{
    std::lock_guard<std::mutex> guard(m_limitsLock);
    if (minW != nullptr)
        *minW = m_limits[0];
    if (maxW != nullptr)
        *maxW = m_limits[1];
    if (minH != nullptr)
        *minH = m_limits[2];
    if (maxH != nullptr)
        *maxH = m_limits[3];
}

PString UIWindowVisage::Title() const
{
    return m_backend->Title();
}

void UIWindowVisage::SetTitle(const char* title)
{
    m_backend->SetTitle(title != nullptr ? title : "");
}

void UIWindowVisage::Activate()
{
    m_activations.fetch_add(1);
    m_hidden.store(false);
    ExecuteFromMainThreadWhileAlive([](UIWindowVisage* w) { w->m_backend->Activate(); });
}

void UIWindowVisage::SetAlwaysOnTop(bool onTop)
{
    StoreAlwaysOnTop(onTop);
    m_backend->SetOnTop(onTop);
}

void UIWindowVisage::OpenWindow()
{
    ExecuteFromMainThreadWhileAlive(
        [](UIWindowVisage* w)
        {
            w->m_backend->Show();
            w->m_backend->RequestKeyboardFocus();
            w->m_hidden.store(false);
        });
}

void UIWindowVisage::Hide()
{
    // Hiding cancels the edit.
    EndEditing(false);
    m_hidden.store(true);
    ExecuteFromMainThreadWhileAlive([](UIWindowVisage* w) { w->m_backend->Hide(); });
}

bool UIWindowVisage::IsKeyboardFocus()
{
    return m_backend->HasKeyboardFocus();
}

void UIWindowVisage::ForceKeyboardFocus(bool on, bool flag)
{
    (void)flag;
    if (m_keyboardFocusForced.load() == on)
        return;
    if (on)
        m_backend->RequestKeyboardFocus();
    m_keyboardFocusForced.store(on);
    HandleFocusChanged(on);
}

void UIWindowVisage::PlatformInvalidate(PRect rect)
{
    if (m_backend->Exists())
        m_backend->RequestRedraw(rect);
}

void UIWindowVisage::DeleteWindow()
{
    // The backend makes its own way to the main thread.
    if (m_backend->Exists())
        m_backend->Destroy();
}

void UIWindowVisage::GetMouse(PPoint* point, unsigned* buttons)
{
    PPoint inWindow;
    unsigned pressed = 0;
    m_backend->MouseState(&inWindow, nullptr, &pressed);
    if (buttons != nullptr)
        *buttons = pressed & 7;
    if (point != nullptr)
    {
        const float s = GetDPIScale();
        *point = PPoint(std::floor(inWindow.x * s + 0.5f), std::floor(inWindow.y * s + 0.5f));
    }
}

void UIWindowVisage::GetMouseScreen(PPoint* point, unsigned* buttons)
{
    PPoint onScreen;
    unsigned pressed = 0;
    m_backend->MouseState(nullptr, &onScreen, &pressed);
    if (buttons != nullptr)
        *buttons = pressed & 7;
    if (point != nullptr)
        *point = PPoint(std::floor(onScreen.x + 0.5f), std::floor(onScreen.y + 0.5f));
}

unsigned UIWindowVisage::GetMouseButtons()
{
    unsigned pressed = 0;
    m_backend->MouseState(nullptr, nullptr, &pressed);
    return pressed & 7;
}

void UIWindowVisage::Drag(PMessage* message, PBufferWindow* image, PPoint offset,
                          PBufferWindow* image2, PBufferWindow* image3)
{
    (void)offset, (void)image2, (void)image3;
    KitWindow()->Drag(message, image);
}

PPoint UIWindowVisage::ConvertToScreen(PPoint point)
{
    const PRect frame = m_backend->FramePoints();
    const float s = GetDPIScale();
    return PPoint(frame.left + point.x / s, frame.top + point.y / s);
}

PPoint UIWindowVisage::ConvertFromScreen(PPoint point)
{
    const PRect frame = m_backend->FramePoints();
    const float s = GetDPIScale();
    return PPoint((point.x - frame.left) * s, (point.y - frame.top) * s);
}

// The questions, alerts and pop-up menus are in UIWindowDialogs.cpp.

void UIWindowVisage::PostMouseDownMessage(PPoint where)
{
    // Mouse dispatch comes with the hit-testing layer.
    (void)where;
}

void* UIWindowVisage::GetPlatformHandle()
{
    return m_backend->Handle();
}

void* UIWindowVisage::GetParentPlatformHandle()
{
    return m_backend->ParentHandle();
}

void UIWindowVisage::ExecuteFromMainThread(std::function<void()> task)
{
    m_backend->RunOnMainThread(std::move(task));
}

void UIWindowVisage::ExecuteFromMainThreadWhileAlive(std::function<void(UIWindowVisage*)> task)
{
    std::shared_ptr<LifeGuard> life = m_life;
    m_backend->RunOnMainThread(
        [life, task = std::move(task)]
        {
            std::lock_guard<std::recursive_mutex> hold(life->lock);
            if (life->window != nullptr)
                task(life->window);
        });
}

float UIWindowVisage::GetDPIScale() const
{
    return m_backend->Exists() ? m_backend->DPIScale() : 1.0f;
}

// ---- Time, tracking events and cursors ----

int64_t UIPlatformBackend::Now() const
{
    return p_system_time();
}

void UIPlatformBackend::SnoozeUntil(int64_t when)
{
    p_snooze_until(when);
}

int UIPlatformBackend::NextTrackingEvent(int64_t deadline)
{
    const int64_t now = p_system_time();
    p_snooze_until(deadline - now > 10000 ? now + 10000 : deadline);
    return UIWindowBase::kTrackingNone;
}

int UIPlatformBackend::DispatchEventsUntil(int64_t deadline)
{
    p_snooze_until(deadline);
    return 0;
}

int64_t UIWindowVisage::PlatformTime() const
{
    return m_backend->Now();
}

void UIWindowVisage::PlatformSnoozeUntil(int64_t when)
{
    m_backend->SnoozeUntil(when);
}

int UIWindowVisage::NextTrackingEvent(int64_t deadline)
{
    return m_backend->NextTrackingEvent(deadline);
}

int UIWindowVisage::DispatchEventsUntil(int64_t deadline)
{
    return m_backend->DispatchEventsUntil(deadline);
}

namespace
{
std::atomic<CursorShape> g_currentCursor{0};
}

void UICursor::SetTo(CursorShape shape, UIWindowBase* window)
{
    const CursorShape previous = g_currentCursor.exchange(shape);
    if (window == nullptr)
        return;
    window->SetRememberedCursorShape(previous);
    if (auto* visage = dynamic_cast<UIWindowVisage*>(window))
        visage->Backend()->SetCursorShape(shape);
}

void UICursor::Restore(UIWindowBase* window)
{
    if (window == nullptr)
        return;
    if (auto* visage = dynamic_cast<UIWindowVisage*>(window))
    {
        visage->ExecuteFromMainThreadWhileAlive(
            [](UIWindowVisage* w) { UICursor::SetTo(w->RememberedCursorShape(), w); });
        return;
    }
    window->ExecuteFromMainThread([window]
                                  { UICursor::SetTo(window->RememberedCursorShape(), window); });
}

CursorShape UICursor::Current()
{
    return g_currentCursor.load();
}

// ---- helptask: the repeating help task and the help probe ----

namespace
{
constexpr uint32_t kHelpTaskID = 0x68656C70; // 'help'

long long HelpTaskInterval(int delayMilliseconds)
{
    return 1000LL * TimerThread::FindNearestPowerOfTwo(delayMilliseconds);
}
} // namespace

void UIWindowVisage::StartHelpTask()
{
    TimerThread* timer = HelpTimer();
    if (timer == nullptr)
        return;
    previous_global_help_delay = GetHelpWindowDelayInMilliseconds();
    std::shared_ptr<LifeGuard> guard = m_life;
    // Limit -1: every run halts the task until a mouse move or press
    // restarts it, so the probe runs once the pointer has rested for the
    // delay, not over and over while it rests.
    timer->Execute(
        [guard](int)
        {
            std::lock_guard<std::recursive_mutex> hold(guard->lock);
            if (guard->window == nullptr)
                return false;
            guard->window->RunHelpTask();
            return true;
        },
        kHelpTaskID, 0, HelpTaskInterval(previous_global_help_delay), -1, true);
}

void UIWindowVisage::EndTasks()
{
    {
        // Waits for a queued task in progress; later ones find no window.
        std::lock_guard<std::recursive_mutex> hold(m_life->lock);
        m_life->window = nullptr;
    }
    StopLoop();
    // ~UIWindowBase deletes the help timer only after this part is gone.
    StopHelpTask();
}

void UIWindowVisage::StopHelpTask()
{
    // Runs still queued find no window (cleared by the destructor).
    if (HelpTimer() != nullptr)
        HelpTimer()->CancelTasks(kHelpTaskID);
}

void UIWindowVisage::RunHelpTask()
{
    // Not through the virtual table: the task may first run while a class
    // made on this one is still being constructed.
    if (TrackingDepth() == 0 && !IsQuitting() && UIWindowVisage::IsActive())
    {
        // Help shows only where the pointer has rested: a probe still queued
        // when the pointer moved again, or a run that came before the
        // restart took effect, would show it at once. Those are dropped.
        ExecuteFromMainThreadWhileAlive(
            [](UIWindowVisage* w)
            {
                const int64_t rested = p_system_time() - w->HelpTaskRestartTime();
                if (rested >= HelpTaskInterval(GetHelpWindowDelayInMilliseconds()) / 2)
                    w->ProbeHelp();
            });
    }
    const int delay = GetHelpWindowDelayInMilliseconds();
    if (delay != previous_global_help_delay)
    {
        HelpTimer()->SetRepeatTime(kHelpTaskID, HelpTaskInterval(delay));
        previous_global_help_delay = delay;
    }
}

void UIWindowVisage::ProbeHelp()
{
    PApplication* application = Application();
    if (application == nullptr || !application->Liveness()->alive.load() || IsQuitting())
        return;
    unsigned buttons = 0;
    const PPoint point = GetMouse(&buttons);
    if (!LockViewHierarchy())
        return;
    UIElement* element = FindElementForHelpText(point);
    const bool sameAsLast = element == m_lastHelpElement && point == m_lastHelpPoint;
    if (element != nullptr && (element->Flags() & UI_SHOW_HELP_TEXT) != 0 &&
        !element->IsNotVisible() && EditingState() == 0 && !sameAsLast)
    {
        SetCurrentHelpElement(element);
        m_lastHelpElement = nullptr;
        element->HelpWillShow(point);
        const char* text = element->HelpText();
        UIElement* helpElement = element->HelpElement();
        if ((text != nullptr && text[0] != '\0') || helpElement != nullptr)
        {
            ShowHelpText(text, point, helpElement, element->IsHelpTextPlain());
            m_lastHelpElement = element;
            m_lastHelpPoint = point;
        }
        element->ResetHelpElement();
    }
    else if (!sameAsLast)
        m_lastHelpElement = nullptr;
    UnlockViewHierarchy();
}
