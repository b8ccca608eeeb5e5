// The headless window: looper, view-hierarchy lock with reservation, repaint
// suspension, layer records, help and stacking state, animated messages.
#include "UIWindowBase.h"

#include "PMessage.h"

#include <cmath>

namespace
{

std::mutex g_screenLock;
float g_screenWidth = 1920.0f;
float g_screenHeight = 1080.0f;

std::atomic<int> g_helpDelayIndex{2};

} // namespace

PRect UIScreen::FramePoints(UIWindowBase* window)
{
    (void)window;
    std::lock_guard<std::mutex> guard(g_screenLock);
    if (g_screenWidth <= 0.0f || g_screenHeight <= 0.0f)
        return PRect(0, 0, 0, 0);
    return PRect(0, 0, g_screenWidth, g_screenHeight);
}

PRect UIScreen::SetFramePoints(float width, float height)
{
    std::lock_guard<std::mutex> guard(g_screenLock);
    const PRect previous = g_screenWidth <= 0.0f || g_screenHeight <= 0.0f
                               ? PRect(0, 0, 0, 0)
                               : PRect(0, 0, g_screenWidth, g_screenHeight);
    g_screenWidth = width > 0.0f ? width : 0.0f;
    g_screenHeight = height > 0.0f ? height : 0.0f;
    return previous;
}

UIWindowBase::UIWindowBase(PRect frame, const char* name, const char* title, WindowType type,
                           WindowBehaviour behaviour)
    : PLooper(name), m_type(type), m_behaviour(behaviour), m_frame(frame),
      m_title(title != nullptr ? title : "")
{
}

UIWindowBase::~UIWindowBase()
{
    // No dispatch may run while the members go.
    StopLoop();
}

UIWindowBase* UIWindowBase::MakeWindow(PRect frame, const char* name, const char* title,
                                       WindowType type, WindowBehaviour behaviour,
                                       PApplication* application)
{
    auto* window = new UIWindowBase(frame, name, title, type, behaviour);
    window->SetApplication(application);
    return window;
}

void UIWindowBase::Quit()
{
    if (LockViewHierarchy())
    {
        m_layers.MakeEmpty();
        UnlockViewHierarchy();
    }
    m_valid.store(false);
    m_hidden.store(true);
    PLooper::Quit();
}

void UIWindowBase::AllowLockingForOneThread(pthread_t thread)
{
    m_reservedThread.store(thread);
    PLooper::AllowLockingForOneThread(thread);
}

bool UIWindowBase::DispatchMessage(PMessage* message)
{
    if (message != nullptr && message->what == kQuitRequest &&
        (m_behaviour & kWindowHideOnQuitRequest) != 0)
    {
        Hide();
        message->RemoveName("quit");
        message->AddBool("quit", false);
    }
    return PLooper::DispatchMessage(message);
}

void UIWindowBase::Show()
{
    Run();
    m_hidden.store(false);
}

void UIWindowBase::Hide()
{
    m_hidden.store(true);
}

bool UIWindowBase::IsReservedToOtherThread() const
{
    const pthread_t reserved = m_reservedThread.load();
    return reserved != 0 && !pthread_equal(reserved, pthread_self());
}

bool UIWindowBase::LockViewHierarchy()
{
    if (!m_valid.load() || IsReservedToOtherThread())
        return false;
    m_viewLock.lock();
    // The reservation may have been made while this thread waited.
    if (!m_valid.load() || IsReservedToOtherThread())
    {
        m_viewLock.unlock();
        return false;
    }
    return true;
}

void UIWindowBase::UnlockViewHierarchy()
{
    if (m_viewLock.IsHeldByCurrentThread())
        m_viewLock.unlock();
}

void UIWindowBase::EnableUpdates2(bool enable, bool repaint)
{
    const int count = m_updateCount.fetch_add(enable ? 1 : -1) + (enable ? 1 : -1);
    if (count >= 0 && repaint)
        Invalidate();
}

PRect UIWindowBase::Frame() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_frame;
}

PRect UIWindowBase::Bounds() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return PRect(0, 0, m_frame.Width(), m_frame.Height());
}

void UIWindowBase::MoveTo(float x, float y)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_frame.OffsetTo(x, y);
}

void UIWindowBase::ResizeTo(float width, float height)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_frame.right = m_frame.left + width;
    m_frame.bottom = m_frame.top + height;
}

PString UIWindowBase::Title() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_title;
}

void UIWindowBase::SetTitle(const char* title)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_title = title != nullptr ? title : "";
}

void UIWindowBase::SetInitialFrame(const PRect& frame)
{
    const float scale = GetDPIScale();
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_initialX = frame.left;
    m_initialY = frame.top;
    m_initialWidth = std::ceil(frame.Width() * scale);
    m_initialHeight = std::ceil(frame.Height() * scale);
}

PRect UIWindowBase::GetInitialFrame() const
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return PRect(m_initialX, m_initialY, m_initialX + m_initialWidth, m_initialY + m_initialHeight);
}

void UIWindowBase::SetHelpWindowDelay(int index)
{
    if (index >= 0 && index <= 2)
        g_helpDelayIndex.store(index);
}

int UIWindowBase::HelpWindowDelay()
{
    return g_helpDelayIndex.load();
}

int64_t UIWindowBase::HelpWindowDelayMicroseconds()
{
    static constexpr int64_t kDelays[3] = {500000, 1000000, 2000000};
    return kDelays[g_helpDelayIndex.load()];
}

layer_id UIWindowBase::AddLayer(uint32_t flags, unsigned group)
{
    if (!LockViewHierarchy())
        return 0;
    const layer_id id = m_nextLayer++;
    m_layers.AddItem(new Layer{id, flags, group});
    UnlockViewHierarchy();
    return id;
}

bool UIWindowBase::RemoveLayer(layer_id id, bool animated, bool callClose)
{
    (void)animated, (void)callClose;
    if (!LockViewHierarchy())
        return false;
    const int index = m_layers.FindFirstIndex([id](const Layer* layer) { return layer->id == id; });
    if (index >= 0)
        m_layers.RemoveItem(index);
    UnlockViewHierarchy();
    return index >= 0;
}

layer_id UIWindowBase::TopLayer()
{
    if (!LockViewHierarchy())
        return 0;
    const Layer* top = m_layers.LastItem();
    const layer_id id = top != nullptr ? top->id : 0;
    UnlockViewHierarchy();
    return id;
}

int UIWindowBase::CountLayers()
{
    if (!LockViewHierarchy())
        return 0;
    const int count = m_layers.CountItems();
    UnlockViewHierarchy();
    return count;
}

void UIWindowBase::CloseTopModalLayer()
{
    if (!LockViewHierarchy())
        return;
    const Layer* top = m_layers.LastItem();
    layer_id close = 0;
    if (top != nullptr && (top->flags & kLayerModal) != 0 &&
        (top->flags & (kLayerCloseOnClickInside | kLayerCloseOnClickOutside)) != 0)
        close = top->id;
    UnlockViewHierarchy();
    if (close != 0)
        RemoveLayer(close, true, true);
}

void UIWindowBase::AddAnimatedMessageV2(uint32_t colour, int radius, int margin, const char* text,
                                        float fontSize, uint32_t textColour, const char* text2,
                                        float fontSize2, uint32_t textColour2, bool autoRemove)
{
    auto* message = new UIAnimatedMessage;
    message->colour = colour;
    message->radius = radius;
    message->margin = margin;
    message->text = text != nullptr ? text : "";
    message->fontSize = fontSize;
    message->textColour = textColour;
    message->text2 = text2 != nullptr ? text2 : "";
    message->fontSize2 = fontSize2;
    message->textColour2 = textColour2;
    message->autoRemove = autoRemove;
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_messages.AddItem(message);
}

int UIWindowBase::CountAnimatedMessages()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_messages.CountItems();
}

bool UIWindowBase::AnimatedMessageAt(int index, UIAnimatedMessage* out)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    const UIAnimatedMessage* message = m_messages.ItemAt(index);
    if (message == nullptr || out == nullptr)
        return message != nullptr;
    *out = *message;
    return true;
}

AutoLockAndDisableUpdates::AutoLockAndDisableUpdates(UIWindowBase* window, bool repaint)
    : m_window(window), m_repaint(repaint)
{
    if (m_window == nullptr)
        return;
    m_locked = m_window->LockViewHierarchy();
    m_window->EnableUpdates2(false, false);
}

AutoLockAndDisableUpdates::~AutoLockAndDisableUpdates()
{
    if (m_window == nullptr)
        return;
    m_window->EnableUpdates2(true, m_repaint);
    if (m_locked)
        m_window->UnlockViewHierarchy();
}
