#include "MelodyEditorWindowPort.h"

#include "UIElement.h"
#include "UIWindowBase.h"

#include <map>
#include <mutex>

// What work left with the window shares with the port: the port while it
// exists (cleared by its destructor, under the lock the work runs under),
// and the latest release asked for each button. Re-entrant: posted work may
// post or time a release again.
struct MelodyEditorWindowPort::Shared
{
    std::recursive_mutex lock;
    MelodyEditorWindowPort* port = nullptr;
    std::map<uint32_t, uint64_t> latest;
    uint64_t requests = 0;
};

MelodyEditorWindowPort::MelodyEditorWindowPort(UIWindowBase* window)
    : m_window(window), m_shared(std::make_shared<Shared>())
{
    m_shared->port = this;
}

MelodyEditorWindowPort::~MelodyEditorWindowPort()
{
    std::lock_guard<std::recursive_mutex> hold(m_shared->lock);
    m_shared->port = nullptr;
}

bool MelodyEditorWindowPort::InWindow()
{
    return Window() != nullptr;
}

void MelodyEditorWindowPort::PostToWindow(std::function<void()> work)
{
    if (!work)
        return;
    UIWindowBase* window = Window();
    if (window == nullptr || !window->IsValid() || window->IsReservedToOtherThread())
        return;
    std::weak_ptr<Shared> weak = m_shared;
    window->PostLambda(
        [window, weak, work = std::move(work)]
        {
            // The view lock before the port's: the port goes with the tree,
            // under the view lock (a window's Quit, the editor's close), so
            // work that held the port's lock while it waited for the view
            // lock would wait for the closer that waits for it. The lock is
            // that of the window the tree is in now (it may have moved to
            // another since the post); a window that is going refuses it and
            // the work gives up.
            UIWindowBase* target = window;
            for (;;)
            {
                std::shared_ptr<Shared> shared = weak.lock();
                if (!shared || target == nullptr || !target->LockViewHierarchy())
                    return;
                std::unique_lock<std::recursive_mutex> hold(shared->lock);
                if (shared->port == nullptr)
                {
                    hold.unlock();
                    target->UnlockViewHierarchy();
                    return;
                }
                UIWindowBase* now = shared->port->Window();
                if (now == target)
                {
                    work();
                    hold.unlock();
                    target->UnlockViewHierarchy();
                    return;
                }
                hold.unlock();
                target->UnlockViewHierarchy();
                target = now;
            }
        });
}

void MelodyEditorWindowPort::SetButtonStateAfter(uint32_t button, int state, int64_t microseconds)
{
    Note("SetButtonStateAfter", button, state, nullptr);
    UIWindowBase* window = Window();
    if (window == nullptr || !window->IsValid() || window->IsReservedToOtherThread() ||
        window->IsQuitting() || microseconds <= 0)
    {
        SetButtonState(button, state);
        return;
    }
    uint64_t request = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(m_shared->lock);
        request = ++m_shared->requests;
        m_shared->latest[button] = request;
    }
    std::weak_ptr<Shared> weak = m_shared;
    const auto duration = static_cast<unsigned long long>(microseconds);
    window->AddAnimation(duration,
                         [weak, button, state, request, duration](unsigned long long elapsed)
                         {
                             if (elapsed < duration)
                                 return true;
                             std::shared_ptr<Shared> shared = weak.lock();
                             if (!shared)
                                 return false;
                             // The animation pass holds its window's view lock; the tree
                             // may have moved to another window whose posted work holds
                             // this lock and waits for that lock: never wait here, try
                             // again on the next frame.
                             std::unique_lock<std::recursive_mutex> hold(shared->lock,
                                                                         std::try_to_lock);
                             if (!hold.owns_lock())
                                 return true;
                             // A later press of the button times its own release.
                             if (shared->port != nullptr && shared->latest[button] == request)
                                 shared->port->SetButtonState(button, state);
                             return false;
                         });
}

// ---- Section context menu ----

void MelodyEditorWindowPort::OpenAnchoredModalLayer(UIElement* content, const PRect& anchor,
                                                    int side)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
    {
        delete content;
        return;
    }
    window->OpenStandardModalLayer(anchor, static_cast<UISide>(side), content, nullptr,
                                     UIWindowBase::MODAL_BUTTON_NONE, 0, {}, true, false, false,
                                     false);
}

void MelodyEditorWindowPort::CloseTopModalLayer()
{
    if (UIWindowBase* window = Window())
        window->CloseTopModalLayer();
}
