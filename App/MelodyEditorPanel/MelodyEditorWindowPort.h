#pragma once
// The window side of a Melody Editor panel port: what a panel that lives in
// a window does through the window itself (posting to its thread, timing a
// button's release with the window's animation tick). A panel derives from
// it and adds its controls. Create and destroy it on the window's thread;
// work it left with the window finds it gone and does nothing.
#include <atomic>
#include <memory>

#include "MelodyEditorPanelPort.h"

class UIWindowBase;

class MelodyEditorWindowPort : public MelodyEditorPanelPort
{
public:
    explicit MelodyEditorWindowPort(UIWindowBase* window);
    ~MelodyEditorWindowPort() override;
    MelodyEditorWindowPort(const MelodyEditorWindowPort&) = delete;
    MelodyEditorWindowPort& operator=(const MelodyEditorWindowPort&) = delete;

    UIWindowBase* Window() const { return m_window.load(std::memory_order_acquire); }
    // The window the panel's tree is in now (null while it is in none): a
    // host's view may close and hand the tree to a new window.
    void SetWindow(UIWindowBase* window) { m_window.store(window, std::memory_order_release); }

    bool InWindow() override;
    // Runs on the window's looper thread; dropped once the port is gone.
    void PostToWindow(std::function<void()> work) override;
    // The last animation tick of the delay sets the state, on the window's
    // animation thread under its view-hierarchy lock (as a panel changes its
    // controls); a window that cannot animate sets it at once.
    void SetButtonStateAfter(uint32_t button, int state, int64_t microseconds) override;
    // ---- Section context menu ----
    // The window's standard modal bubble: no title, no buttons, closed by
    // a click outside.
    void OpenAnchoredModalLayer(UIElement* content, const PRect& anchor, int side) override;
    void CloseTopModalLayer() override;
    // ---- end section context menu ----

    struct Shared;

private:
    std::atomic<UIWindowBase*> m_window;
    std::shared_ptr<Shared> m_shared;
};
