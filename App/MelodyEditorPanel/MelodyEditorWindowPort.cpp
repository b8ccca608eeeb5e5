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
        [weak, work = std::move(work)]
        {
            std::shared_ptr<Shared> shared = weak.lock();
            if (!shared)
                return;
            std::lock_guard<std::recursive_mutex> hold(shared->lock);
            if (shared->port != nullptr)
                work();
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
                             // The animation pass holds the view lock, and posted work
                             // holds this lock while it waits for the view lock: never
                             // wait here, try again on the next frame.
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
