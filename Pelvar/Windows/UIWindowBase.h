#pragma once
// UIWindowBase: the window of the widget library. A window is a looper: its
// messages are dispatched on its own thread through handlers registered per
// code. Around the looper it keeps one re-entrant lock over its element
// hierarchy (which a thread can reserve for itself), the repaint suspension
// count, the current layer group, the help mode, the always-on-top flag, the
// frame, and the animated messages it was asked to show.
//
// Headless: there is no platform window yet. The operations a platform window
// would carry out (show, activate, title, resize, repaint) keep their values
// and count their calls, so that callers can be tested; the element tree and
// the layers come with the window layer on the display server.
#include "PLooper.h"
#include "PRect.h"
#include "PString.h"
#include "TList.h"
#include "shared_mutex.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>

class PApplication;
class UIWindowBase;

using WindowType = int32_t;
using WindowBehaviour = uint32_t;
using layer_id = int32_t;

// Behaviour bit: a quit request ('_QRQ') hides the window instead of ending it.
inline constexpr WindowBehaviour kWindowHideOnQuitRequest = 0x10000;

// The main screen's size. There is no display server yet: the frame is a
// process-wide value that the start-up code (or a test) sets.
class UIScreen
{
public:
    // (0, 0, width, height) of the main screen in points; (0, 0, 0, 0) when
    // there is no main screen. The window argument is not used.
    static PRect FramePoints(UIWindowBase* window = nullptr);
    // Sets the main screen's size (0 x 0: no screen); returns the previous frame.
    static PRect SetFramePoints(float width, float height);
};

// One request to show an animated message (kept for inspection; nothing is
// drawn headless).
struct UIAnimatedMessage
{
    uint32_t colour = 0;
    int32_t radius = 0;
    int32_t margin = 0;
    PString text;
    float fontSize = 0.0f;
    uint32_t textColour = 0;
    PString text2;
    float fontSize2 = 0.0f;
    uint32_t textColour2 = 0;
    bool autoRemove = false;
};

class UIWindowBase : public PLooper
{
public:
    // The layer-flag bits CloseTopModalLayer reads.
    static constexpr uint32_t kLayerModal = 0x1;
    static constexpr uint32_t kLayerCloseOnClickInside = 0x2;
    static constexpr uint32_t kLayerCloseOnClickOutside = 0x80;

    UIWindowBase(PRect frame, const char* name, const char* title, WindowType type,
                 WindowBehaviour behaviour);
    ~UIWindowBase() override;

    // A window for the application (not shown, loop not started).
    static UIWindowBase* MakeWindow(PRect frame, const char* name, const char* title,
                                    WindowType type, WindowBehaviour behaviour,
                                    PApplication* application);

    // ---- Looper ----
    // Clears the valid flag (every later lock attempt fails), then ends the
    // loop and deletes the window (PLooper::Quit).
    void Quit() override;
    // Reserves both the view-hierarchy lock and the looper's lock to the
    // thread (0 lifts the reservation).
    void AllowLockingForOneThread(pthread_t thread) override;
    // A '_QRQ' to a window with kWindowHideOnQuitRequest hides it and gains
    // "quit" = false, so the loop goes on.
    bool DispatchMessage(PMessage* message) override;
    // Starts the loop (once) and opens the window.
    virtual void Show();
    virtual void Hide();
    virtual bool IsHidden() const { return m_hidden.load(); }
    virtual void Activate() { m_activations.fetch_add(1); }
    int CountActivations() const { return m_activations.load(); }

    WindowType Type() const { return m_type; }
    WindowBehaviour Behaviour() const { return m_behaviour; }
    PApplication* Application() const { return m_application; }
    void SetApplication(PApplication* application) { m_application = application; }
    bool IsValid() const { return m_valid.load(); }

    // ---- View-hierarchy lock ----
    // False (nothing taken) when the window was quit or the lock is reserved
    // to another thread; else takes the lock (waiting) and returns true.
    bool LockViewHierarchy();
    void UnlockViewHierarchy();
    shared_mutex& ViewHierarchyLocker() { return m_viewLock; }
    // Whether a thread other than the caller holds the reservation.
    bool IsReservedToOtherThread() const;

    // ---- Repaint ----
    // -1 per suspension, +1 per resumption; back at 0 or above with repaint
    // asked, the whole window is repainted.
    void EnableUpdates2(bool enable, bool repaint);
    int UpdateCount() const { return m_updateCount.load(); }
    // The whole window becomes dirty (counted headless).
    void Invalidate() { m_repaints.fetch_add(1); }
    int CountRepaints() const { return m_repaints.load(); }

    // ---- Frame and identity ----
    virtual PRect Frame() const;
    // (0, 0, width, height).
    virtual PRect Bounds() const;
    virtual void MoveTo(float x, float y);
    virtual void ResizeTo(float width, float height);
    virtual PString Title() const;
    virtual void SetTitle(const char* title);
    void SetInitialFrame(const PRect& frame);
    PRect GetInitialFrame() const;
    virtual float GetDPIScale() const { return 1.0f; }

    // ---- Layers, help, stacking ----
    void SetCurrentLayerGroup(unsigned bits) { m_layerGroup.store(bits); }
    unsigned CurrentLayerGroup() const { return m_layerGroup.load(); }
    // 2 pop-up help, 0 off.
    void SetHelpMode(int mode) { m_helpMode.store(mode); }
    int HelpMode() const { return m_helpMode.load(); }
    // The pop-up help delay of every window, by index: 0 short, 1 medium,
    // 2 long; other values are ignored.
    static void SetHelpWindowDelay(int index);
    static int HelpWindowDelay();
    // Its delay in microseconds (0.5 s, 1 s, 2 s).
    static int64_t HelpWindowDelayMicroseconds();
    virtual void SetAlwaysOnTop(bool onTop) { m_alwaysOnTop.store(onTop); }
    bool IsAlwaysOnTop() const { return m_alwaysOnTop.load(); }

    // A layer record without an element tree: flags and group only. Returns
    // its id (1, 2, ...); 0 when the lock cannot be had.
    layer_id AddLayer(uint32_t flags, unsigned group);
    // False when there is no such layer.
    bool RemoveLayer(layer_id id, bool animated, bool callClose);
    layer_id TopLayer();
    int CountLayers();
    // Removes the top layer when it is modal and closable by a click inside
    // or outside; otherwise nothing.
    void CloseTopModalLayer();

    // ---- Animated messages ----
    void AddAnimatedMessageV2(uint32_t colour, int radius, int margin, const char* text,
                              float fontSize, uint32_t textColour, const char* text2,
                              float fontSize2, uint32_t textColour2, bool autoRemove);
    int CountAnimatedMessages();
    // A copy of the index-th request; false outside the range.
    bool AnimatedMessageAt(int index, UIAnimatedMessage* out);

private:
    struct Layer
    {
        layer_id id;
        uint32_t flags;
        unsigned group;
    };

    WindowType m_type;
    WindowBehaviour m_behaviour;
    PApplication* m_application = nullptr;
    std::atomic<bool> m_valid{true};
    std::atomic<bool> m_hidden{true};
    std::atomic<int> m_activations{0};

    shared_mutex m_viewLock;
    std::atomic<pthread_t> m_reservedThread{0};

    std::atomic<int> m_updateCount{0};
    std::atomic<int> m_repaints{0};

    // Frame, title, layers and messages: guarded by m_stateLock.
    mutable std::mutex m_stateLock;
    PRect m_frame;
    PString m_title;
    float m_initialX = -1.0f;
    float m_initialY = -1.0f;
    float m_initialWidth = 0.0f;
    float m_initialHeight = 0.0f;

    std::atomic<unsigned> m_layerGroup{0};
    std::atomic<int> m_helpMode{0};
    std::atomic<bool> m_alwaysOnTop{false};

    TObjectList<Layer*> m_layers; // guarded by the view-hierarchy lock
    layer_id m_nextLayer = 1;
    TObjectList<UIAnimatedMessage*> m_messages;
};

// Takes the window's view-hierarchy lock (unless reserved to another thread)
// and suspends its updates for one scope; at the end updates resume (with a
// repaint when asked) and the lock is released. A null window does nothing.
class AutoLockAndDisableUpdates
{
public:
    AutoLockAndDisableUpdates(UIWindowBase* window, bool repaint);
    ~AutoLockAndDisableUpdates();
    AutoLockAndDisableUpdates(const AutoLockAndDisableUpdates&) = delete;
    AutoLockAndDisableUpdates& operator=(const AutoLockAndDisableUpdates&) = delete;
    // Whether the lock was taken.
    bool IsLocked() const { return m_locked; }

private:
    UIWindowBase* m_window;
    bool m_repaint;
    bool m_locked = false;
};
