// The window object: construction and teardown, the run and quit sequence,
// message dispatch, the view-hierarchy lock and its reservation, the root
// element with its attach and detach walks, membership queries, the layer
// list, the initial frame and the small conversions.
#include "UIWindowBase.h"

#include "DatabaseUI.h"
#include "LockOrder.h"
#include "PMessage.h"
#include "PreferenceRows.h"
#include "PresetMenuPanel.h"
#include "TimerThread.h"
#include "UIElement.h"
#include "UIHelpWindow.h"
#include "UIWindowVisage.h"

#include <cmath>
#include <cstdlib>
#include <thread>

namespace
{

std::mutex g_screenLock;
float g_screenWidth = 1920.0f;
float g_screenHeight = 1080.0f;

std::atomic<int> g_helpDelayIndex{2};
// The help delay in milliseconds; 2048 until an index sets it.
std::atomic<int> g_helpDelayMilliseconds{2048};
std::atomic<int32_t> g_nextLayerID{0};
std::atomic<UIWindowBase*> g_lastDestroyedWindow{nullptr};
std::atomic<UIWindowBase*> g_windowBeingDestroyed{nullptr};

// Deletes a layer's record and its tree; the caller took it out of the list.
// The window's destructor does not detach: no callback may reach a window
// that is half destroyed.
void DeleteLayerRecord(layer_info* layer, bool detach = true)
{
    if (layer->root != nullptr)
    {
        if (detach)
            UIWindowBase::ResetWindowAndCallDetachedFromWindowRecursive(layer->root);
        delete layer->root;
        layer->root = nullptr;
    }
    delete layer;
}

} // namespace

layer_info::~layer_info()
{
    std::free(block);
}

// ---- Screen ----

PRect UIScreen::FramePoints(UIWindowBase* window)
{
    (void)window;
    std::lock_guard<std::mutex> guard(g_screenLock);
    if (g_screenWidth <= 0.0f || g_screenHeight <= 0.0f)
        return PRect(0, 0, 0, 0);
    return PRect(0, 0, g_screenWidth, g_screenHeight);
}

PRect UIScreen::FramePixels(UIWindowBase* window)
{
    const PRect points = FramePoints(window);
    const float scale = window != nullptr ? window->GetDPIScale() : 1.0f;
    return PRect(0, 0, points.Width() * scale, points.Height() * scale);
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

// ---- Construction ----

UIWindowBase::UIWindowBase(PRect frame, const char* name, const char* title, WindowType type,
                           WindowBehaviour behaviour)
    : PLooper(name), m_type(type), m_behaviour(behaviour)
{
    // The frame and the title belong to the platform window.
    (void)frame, (void)title;
    m_helpTimer = new TimerThread(true, 1024000);
    InstallPreferenceRows();
    InstallPresetMenuPanel();
    InstallDatabaseListPanel();
}

UIWindowBase::~UIWindowBase()
{
    // No dispatch may run while the members go.
    StopLoop();
    g_lastDestroyedWindow.store(this);
    g_windowBeingDestroyed.store(this);
    // ---- hit ----
    s_destroyedDuringDispatch.store(this);
    // ---- end hit ----
    // ---- tabs ----
    // The window owns its help box; the layer records freed below do not
    // tell it.
    delete m_helpWindow;
    m_helpWindow = nullptr;
    // ---- end tabs ----
    // ---- anim ----
    StopAnimationThread();
    for (int i = 0; i < m_animations.CountItems(); i++)
    {
        animation_info* record = m_animations.ItemAt(i);
        // A window deleted without Quit still holds its layer animations.
        if (record->callback == &UIWindowBase::layer_animator)
            delete static_cast<layer_animation*>(record->cookie);
        delete record;
    }
    m_animations.MakeEmpty();
    // ---- end anim ----
    // ---- layers ----
    StopPanelMoves();
    // ---- end layers ----
    // ---- feedback ----
    StopFeedbackLooper();
    // ---- end feedback ----
    // ---- texted ----
    ForgetKitTextEditor();
    // ---- end texted ----
    // ---- editing ----
    AbandonEditing();
    // ---- end editing ----
    delete m_helpTimer;
    m_helpTimer = nullptr;
    delete m_lowResTimer.exchange(nullptr);
    if (m_root != nullptr)
    {
        UIElement* root = m_root;
        m_root = nullptr;
        delete root;
    }
    // Quit removed the layers; a window deleted without Quit frees them here.
    for (int i = m_layers.CountItems() - 1; i >= 0; i--)
        DeleteLayerRecord(m_layers.ItemAt(i), false);
    m_layers.MakeEmpty();
    UIWindowBase* self = this;
    g_windowBeingDestroyed.compare_exchange_strong(self, nullptr);
}

UIWindowBase* UIWindowBase::MakeWindow(PRect frame, const char* name, const char* title,
                                       WindowType type, WindowBehaviour behaviour,
                                       PApplication* application)
{
    return UIWindowVisage::MakeWindow(frame, name, title, type, behaviour, application);
}

UIWindowBase* UIWindowBase::LastDestroyedWindow()
{
    return g_lastDestroyedWindow.load();
}

UIWindowBase* UIWindowBase::WindowBeingDestroyed()
{
    return g_windowBeingDestroyed.load();
}

void UIWindowBase::SetQuitHook(std::function<void(UIWindowBase*)> hook)
{
    m_quitHook = std::move(hook);
}

void UIWindowBase::SetFocusHook(std::function<void(UIWindowBase*, bool)> hook)
{
    m_focusHook = std::move(hook);
}

void UIWindowBase::HandleFocusChanged(bool focused)
{
    if (m_focusHook)
        m_focusHook(this, focused);
}

TimerThread* UIWindowBase::GetLowResTimer()
{
    TimerThread* timer = m_lowResTimer.load();
    if (timer != nullptr)
        return timer;
    std::lock_guard<std::mutex> guard(m_timerLock);
    timer = m_lowResTimer.load();
    if (timer == nullptr)
    {
        timer = new TimerThread(true, 256000);
        m_lowResTimer.store(timer);
    }
    return timer;
}

// ---- Looper ----

pthread_t UIWindowBase::Run()
{
    if (Thread() != 0)
        return 0;
    if (GetParentPlatformHandle() == nullptr && m_root != nullptr && LockViewHierarchy())
    {
        const float dpi = GetDPIScale();
        m_root->CalculateLayoutBottomToTop();
        float w = 0.0f, h = 0.0f;
        m_root->GetPreferredSize(&w, &h);
        float initialW, initialH, initialX, initialY;
        {
            std::lock_guard<std::mutex> guard(m_stateLock);
            initialW = m_initialWidth, initialH = m_initialHeight;
            initialX = m_initialX, initialY = m_initialY;
        }
        if (initialW > 0.0f && initialH > 0.0f)
            w = initialW, h = initialH;
        float minW = 0.0f, maxW = 0.0f, minH = 0.0f, maxH = 0.0f;
        m_root->GetSizeLimits(&minW, &maxW, &minH, &maxH);
        if (w > maxW)
            w = maxW;
        if (h > maxH)
            h = maxH;
        m_root->ResizeTo(w, h, true);
        SetSizeLimits(std::floor(minW / dpi), std::floor(maxW / dpi), std::floor(minH / dpi),
                      std::floor(maxH / dpi));
        // The platform window moves and resizes without the view lock: its
        // main-thread tasks run under the window's life lock and take the
        // view lock (a resize relays the tree out), so the life lock comes
        // first.
        UnlockViewHierarchy();
        if (initialX >= 0.0f && initialY >= 0.0f)
            MoveTo(PPoint(initialX, initialY));
        ResizeTo(std::floor(w / dpi), std::floor(h / dpi), true);
        if (m_root != nullptr && LockViewHierarchy())
        {
            m_root->CalculateLayoutTopToBottom(w, h);
            m_root->Invalidate(false);
            UnlockViewHierarchy();
        }
    }
    return PLooper::Run();
}

void UIWindowBase::Show()
{
    Run();
    OpenWindow();
}

void UIWindowBase::Quit()
{
    m_quitting.store(true);
    // ---- anim ----
    // Quitting joins the animation thread and deletes the window: called
    // from an animation, that happens on another thread once the tick ends.
    if (IsAnimationThread() && Async([this] { Quit(); }) == 0)
        return;
    // From here on the view lock is this thread's alone, and this thread
    // lets go of whatever hold it (or its caller) has: Quit waits for the
    // looper's job, the animation thread and the panel moves, which may be
    // waiting for this lock. Once they get it they find the window going and
    // give up. Nothing may use the lock after Quit anyway: it goes with the
    // window.
    m_reservedThread.store(pthread_self());
    while (m_viewLock.IsHeldByCurrentThread())
        UnlockViewHierarchy();
    StopAnimationThread();
    // ---- end anim ----
    // ---- layers ----
    StopPanelMoves();
    // ---- end layers ----
    // ---- feedback ----
    // The handler gets the window on the "FB Looper": it must be done before
    // the window goes.
    StopFeedbackLooper();
    // ---- end feedback ----
    if (m_quitHook)
        m_quitHook(this);
    // Quitting cancels an edit; it must come before the layers go, whose
    // removal would accept it.
    EndEditing(false);
    RemoveAllLayers();
    if (m_root != nullptr)
        m_root->RemoveAllChildElements(false, true);
    std::this_thread::sleep_for(std::chrono::microseconds(50000));
    // A thread that took the lock before the reservation (a playhead poll,
    // work that waited for it) lets go before the window goes: it may still
    // use the window under it. Whoever takes it after this finds the window
    // going and lets go at once.
    if (LockViewHierarchy())
        UnlockViewHierarchy();
    m_valid.store(false);
    DeleteWindow();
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

// ---- Lock ----

bool UIWindowBase::IsReservedToOtherThread() const
{
    const pthread_t reserved = m_reservedThread.load();
    return reserved != 0 && !pthread_equal(reserved, pthread_self());
}

bool UIWindowBase::LockViewHierarchy()
{
    if (!CanLock())
        return false;
    lock_order::WillLock(&m_viewLock);
    m_viewLock.lock();
    lock_order::Locked(&m_viewLock);
    // The reservation may have been made while this thread waited: a job
    // that waited for a window that is going gives up here.
    if (!CanLock())
    {
        UnlockViewHierarchy();
        return false;
    }
    return true;
}

void UIWindowBase::UnlockViewHierarchy()
{
    if (!m_viewLock.IsHeldByCurrentThread())
        return;
    lock_order::WillUnlock(&m_viewLock);
    m_viewLock.unlock();
    lock_order::Unlocked(&m_viewLock);
}

bool UIWindowBase::TakeLockOrReserved()
{
    // The few operations that carry on without the lock when it is reserved
    // to another thread; the caller releases it only when this returned true.
    if (IsReservedToOtherThread())
        return false;
    lock_order::WillLock(&m_viewLock);
    m_viewLock.lock();
    lock_order::Locked(&m_viewLock);
    return true;
}

// ---- Root element and walks ----

UIElement* UIWindowBase::ChildAt(int index) const
{
    return m_root != nullptr ? m_root->ChildAt(index) : nullptr;
}

int UIWindowBase::CountChildren() const
{
    return m_root != nullptr ? m_root->CountChildren() : 0;
}

void UIWindowBase::SetRootElement(UIElement* element, bool takeChildren, bool deleteOld,
                                  bool sizeWindowToElement)
{
    if (element == nullptr || !LockViewHierarchy())
        return;
    UIElement* old = m_root;
    if (old == element)
    {
        UnlockViewHierarchy();
        return;
    }
    if (old != nullptr)
    {
        if (takeChildren)
            old->MoveChildrenTo(element);
        else
            ResetWindowAndCallDetachedFromWindowRecursive(old);
        m_root = nullptr;
        if (deleteOld)
            delete old;
    }
    m_root = element;
    element->MoveTo(PPoint(0.0f, 0.0f), false);
    const float dpi = GetDPIScale();
    if (sizeWindowToElement)
    {
        const PRect frame = element->Frame();
        ResizeTo(std::floor(frame.Width() / dpi), std::floor(frame.Height() / dpi), true);
    }
    else
    {
        const PRect bounds = Bounds();
        element->ResizeTo(bounds.Width(), bounds.Height(), true);
    }
    element->SetWindow(this);
    SetWindowAndCallAttachedToWindowRecursive(element, this);
    element->Invalidate(false);
    if (sizeWindowToElement)
    {
        const PRect frame = element->Frame();
        element->SetPreferredSize(frame.Width(), frame.Height());
    }
    else
    {
        element->CalculateLayoutBottomToTop();
        const PRect bounds = Bounds();
        element->SetPreferredSize(bounds.Width(), bounds.Height());
    }
    UnlockViewHierarchy();
}

void UIWindowBase::SetWindowAndCallAttachedToWindowRecursive(UIElement* element,
                                                             UIWindowBase* window)
{
    if (element == nullptr)
        return;
    element->SetWindow(window);
    if (window != nullptr && !element->IsAttached())
    {
        element->AttachedToWindow();
        element->SetAttached(true);
    }
    // The count is read each time: AttachedToWindow may add children, which
    // the insertion attaches itself.
    for (int i = 0; i < element->CountChildren(); i++)
        SetWindowAndCallAttachedToWindowRecursive(element->ChildAt(i), window);
}

void UIWindowBase::ResetWindowAndCallDetachedFromWindowRecursive(UIElement* element)
{
    if (element == nullptr)
        return;
    if (element->IsAttached())
    {
        element->DetachedFromWindow();
        element->SetAttached(false);
    }
    element->SetWindow(nullptr);
    for (int i = 0; i < element->CountChildren(); i++)
        ResetWindowAndCallDetachedFromWindowRecursive(element->ChildAt(i));
}

bool UIWindowBase::HasElementRecursive(const UIElement* element, const UIElement* tree)
{
    if (tree == nullptr || element == nullptr)
        return false;
    if (element == tree)
        return true;
    const int n = tree->CountChildren();
    for (int i = 0; i < n; i++)
        if (HasElementRecursive(element, tree->ChildAt(i)))
            return true;
    const int plugins = tree->CountPluginElements();
    for (int i = 0; i < plugins; i++)
        if (HasElementRecursive(element, tree->PluginElementAt(i)))
            return true;
    return false;
}

bool UIWindowBase::HasElementInLayersRecursive(const UIElement* element, const UIElement* tree)
{
    return HasElementRecursive(element, tree);
}

bool UIWindowBase::HasElementInLayers(UIElement* element)
{
    for (int i = m_layers.CountItems() - 1; i >= 0; i--)
    {
        const layer_info* layer = m_layers.ItemAt(i);
        if (layer != nullptr && HasElementInLayersRecursive(element, layer->root))
            return true;
    }
    return false;
}

bool UIWindowBase::HasElement(UIElement* element)
{
    if (element == nullptr || !LockViewHierarchy())
        return false;
    const bool found = HasElementRecursive(element, m_root) || HasElementInLayers(element);
    UnlockViewHierarchy();
    return found;
}

bool UIWindowBase::HasElement(const UIElementRef& reference)
{
    if (reference.element == nullptr || !LockViewHierarchy())
        return false;
    // The serial is read only once the address is known to be a live element.
    bool found =
        HasElementRecursive(reference.element, m_root) || HasElementInLayers(reference.element);
    found = found && reference.element->Serial() == reference.serial;
    UnlockViewHierarchy();
    return found;
}

// ---- Margins, global events ----

void UIWindowBase::SetDefaultMargins(float left, float top, float right, float bottom)
{
    m_defaultMargins = PRect(left, top, right, bottom);
}

void UIWindowBase::SubscribeToGlobalEvents(UIElement* element, bool mouseDown, bool mouseMoved,
                                           bool mouseUp)
{
    if (element == nullptr || !LockViewHierarchy())
        return;
    const bool chosen[3] = {mouseDown, mouseMoved, mouseUp};
    for (int i = 0; i < 3; i++)
        if (chosen[i])
            m_globalSubscribers[i].AddItem(element);
    UnlockViewHierarchy();
}

void UIWindowBase::UnsubscribeFromGlobalEvents(UIElement* element)
{
    // Removals run under the lock (the remover's own reservation included);
    // a thread that cannot lock cannot have removed anything either.
    if (!LockViewHierarchy())
        return;
    for (TList<UIElement*>& list : m_globalSubscribers)
    {
        const int index = list.IndexOf(element);
        if (index >= 0)
            list.RemoveItem(index);
    }
    UnlockViewHierarchy();
}

void UIWindowBase::UnsubscribeTree(UIElement* tree)
{
    UnsubscribeFromGlobalEvents(tree);
    const int n = tree->CountChildren();
    for (int i = 0; i < n; i++)
        UnsubscribeTree(tree->ChildAt(i));
}

int UIWindowBase::CountGlobalEventSubscribers(int list) const
{
    if (list < 0 || list > 2)
        return 0;
    return m_globalSubscribers[list].CountItems();
}

// ---- Initial frame and conversions ----

void UIWindowBase::SetInitialFrameSize(float width, float height)
{
    const float scale = GetDPIScale();
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_initialWidth = std::ceil(width * scale);
    m_initialHeight = std::ceil(height * scale);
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

PRect UIWindowBase::ConvertToScreen(PRect rect)
{
    const PPoint p = ConvertToScreen(rect.LeftTop());
    return PRect(p.x, p.y, p.x + rect.Width(), p.y + rect.Height());
}

PRect UIWindowBase::ConvertFromScreen(PRect rect)
{
    const PPoint p = ConvertFromScreen(rect.LeftTop());
    return PRect(p.x, p.y, p.x + rect.Width(), p.y + rect.Height());
}

PPoint UIWindowBase::GetMouse(unsigned* buttons)
{
    PPoint point;
    GetMouse(&point, buttons);
    return point;
}

PPoint UIWindowBase::GetMouseScreen(unsigned* buttons)
{
    PPoint point;
    GetMouseScreen(&point, buttons);
    return point;
}

const char* UIWindowBase::find_window_name(PMessage* message)
{
    return message != nullptr ? message->FindString("name", 0) : nullptr;
}

// ---- Help ----

void UIWindowBase::SetHelpWindowDelay(int index)
{
    static constexpr int kDelays[3] = {128, 512, 1024};
    if (index < 0 || index > 2)
        return;
    g_helpDelayIndex.store(index);
    g_helpDelayMilliseconds.store(kDelays[index]);
}

int UIWindowBase::HelpWindowDelay()
{
    return g_helpDelayIndex.load();
}

int64_t UIWindowBase::HelpWindowDelayMicroseconds()
{
    return static_cast<int64_t>(g_helpDelayMilliseconds.load()) * 1000;
}

int UIWindowBase::GetHelpWindowDelayInMilliseconds()
{
    return g_helpDelayMilliseconds.load();
}

// ---- Layers ----

layer_id UIWindowBase::NewLayerID()
{
    return g_nextLayerID.fetch_add(1) + 1;
}

layer_id UIWindowBase::AddLayerRecord(layer_info* layer)
{
    if (layer == nullptr)
        return 0;
    if (!LockViewHierarchy())
    {
        DeleteLayerRecord(layer);
        return 0;
    }
    if (layer->id == 0)
        layer->id = NewLayerID();
    m_layers.AddItem(layer);
    if (layer->root != nullptr)
        SetWindowAndCallAttachedToWindowRecursive(layer->root, this);
    const layer_id id = layer->id;
    UnlockViewHierarchy();
    return id;
}

layer_id UIWindowBase::AddLayer(uint32_t flags, unsigned group)
{
    auto* layer = new layer_info;
    layer->flags = flags;
    layer->group = group;
    return AddLayerRecord(layer);
}

layer_info* UIWindowBase::FindLayer(layer_id id)
{
    if (id == 0)
        return nullptr;
    const int n = m_layers.CountItems();
    for (int i = 0; i < n; i++)
    {
        layer_info* layer = m_layers.ItemAt(i);
        if (layer != nullptr && layer->id == id)
            return layer;
    }
    return nullptr;
}

layer_id UIWindowBase::FindLayerByRootElement(UIElement* root)
{
    if (root == nullptr)
        return 0;
    for (int i = m_layers.CountItems() - 1; i >= 0; i--)
    {
        const layer_info* layer = m_layers.ItemAt(i);
        if (layer != nullptr && layer->root == root)
            return layer->id;
    }
    return 0;
}

layer_id UIWindowBase::TopLayer()
{
    if (!LockViewHierarchy())
        return 0;
    const layer_info* top = m_layers.LastItem();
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

void UIWindowBase::ResizeLayer(layer_info* layer, float width, float height)
{
    if (layer == nullptr || layer->root == nullptr)
        return;
    const PRect old = layer->root->Frame();
    layer->root->ResizeTo(width, height, false);
    ResizedLayer(layer, old);
}

// ---- Animated messages ----

layer_id UIWindowBase::AddAnimatedMessageV2(uint32_t colour, int radius, int margin,
                                            const char* text, float fontSize, uint32_t textColour,
                                            const char* text2, float fontSize2,
                                            uint32_t textColour2, bool autoRemove)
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
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_messages.AddItem(message);
    }
    return ShowAnimatedMessage(colour, radius, margin, text, fontSize, textColour, text2,
                               fontSize2, textColour2, autoRemove);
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

// ---- Scoped helpers ----

AutoDisableUpdates::AutoDisableUpdates(UIWindowBase* window, bool repaint)
    : m_window(window), m_repaint(repaint)
{
    if (m_window != nullptr)
        m_window->EnableUpdates2(false, false);
}

AutoDisableUpdates::~AutoDisableUpdates()
{
    if (m_window != nullptr)
        m_window->EnableUpdates2(true, m_repaint);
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
