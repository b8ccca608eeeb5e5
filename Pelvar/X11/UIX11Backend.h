#pragma once
// UIX11Backend: the platform window on the X server. A top-level window, or
// a child of a host's window given by its X window id (the VST3 editor's
// "X11EmbedWindowID"). Every Xlib call runs on the main thread; callers on
// other threads are routed through the application's task queue (or the
// main queue when the window has no application). Creation and destruction
// from another thread wait for the main thread at most five seconds.
//
// Points are X pixels divided by the DPI scale; positions handed to the
// window's handlers are X pixels (device pixels).
#include "UIWindowVisage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class UIX11Display;

class UIX11Backend : public UIPlatformBackend
{
public:
    // Clicks of the same button closer than this count up.
    static constexpr int64_t kDoubleClickTime = 400000;
    // Longest wait of another thread for the main thread.
    static constexpr int64_t kMainThreadWait = 5000000;

    UIX11Backend();
    ~UIX11Backend() override;

    // Window makers on the X server. parent: the host's X window id (0 makes
    // a top-level window). Null when no X server can be reached.
    static UIWindowVisage* MakeWindow(PRect frame, const char* name, const char* title,
                                      WindowType type, WindowBehaviour behaviour,
                                      PApplication* application);
    static UIWindowVisage* MakeEmbeddedWindow(uint64_t parent, float width, float height,
                                              const char* name, const char* title, WindowType type,
                                              WindowBehaviour behaviour, PApplication* application);

    // Frees the window layer's process-wide X objects (dialog host,
    // cursors, connection) when a plug-in module is unloaded; every window
    // must be gone. The next window opens them again.
    static void ShutDownDisplay();

    // ---- Facts for tests and benchmarks ----
    uint64_t WindowId() const { return m_xid.load(); }
    uint64_t ParentId() const { return m_parentId; }
    // Whether frames go through a shared-memory segment.
    bool UsesSharedMemory() const { return m_shm != nullptr; }
    // Turns the shared-memory path off (before the first present).
    void DisableSharedMemory() { m_shmDisabled = true; }
    int CountPresents() const { return m_presents.load(); }
    // Tests shorten the wait for the main thread (before Create).
    void SetMainThreadWaitForTesting(int64_t microseconds) { m_mainThreadWait = microseconds; }
    // An embedded window follows its host window's size at once (the
    // default); a plug-in view that takes sizes from the host's calls only
    // turns that off.
    void SetFollowsParent(bool follow) { m_followsParent.store(follow); }
    // A top-level window shown for another window (a file panel for an
    // editor's view; before Create): it stands over that window's top-level
    // window as its dialog, centred on it.
    void SetOwnerWindow(uint64_t owner) { m_ownerId = owner; }
    // The scale from points to X pixels; 1 unless set (before Create).
    void SetDPIScale(float scale) { m_scale = scale > 0.0f ? scale : 1.0f; }
    // Runs the pending X events and main-thread tasks (main thread).
    int Pump();
    // Pumps until no redraw is pending or the deadline (p_system_time).
    bool PumpUntilIdle(int64_t deadline);
    bool IsRedrawPending() const { return m_redrawPending.load(); }

    // ---- UIPlatformBackend ----
    void Create(UIWindowVisage* window, PRect frame, const char* title, WindowType type,
                WindowBehaviour behaviour, void* parent) override;
    void Destroy() override;
    bool Exists() const override { return m_exists.load(); }
    // The X window is still there (its host may have destroyed it).
    bool IsLive() const { return m_exists.load() && !m_destroyedByServer.load(); }
    void* Handle() const override;
    void* ParentHandle() const override;
    float DPIScale() const override { return m_scale; }
    PRect FramePoints() const override;
    void SetPosition(PPoint topLeft) override;
    void SetSize(float width, float height) override;
    void SetMinimumSize(float width, float height) override;
    PString Title() const override;
    void SetTitle(const char* title) override;
    void SetOnTop(bool onTop) override;
    void Show() override;
    void Hide() override;
    void Activate() override;
    bool HasKeyboardFocus() const override { return m_focus.load(); }
    void RequestKeyboardFocus() override;
    void RequestRedraw(PRect rect) override;
    void Present(const PBufferWindow& bitmap) override;
    bool IsMainThread() const override;
    void RunOnMainThread(std::function<void()> task) override;
    void MouseState(PPoint* inWindow, PPoint* onScreen, unsigned* buttons) const override;
    int AskOKCancel(const char* title, const char* text) override;
    int AskYesNo(const char* title, const char* text) override;
    int AskYesNoCancel(const char* title, const char* text) override;
    void Alert(const char* title, const char* text, bool wait) override;
    void PopUp(PPoint where, UIPopUp* popUp, UIElement* element) override;
    void Drag(PMessage* message, PBufferWindow* image, PPoint offset) override;
    int NextTrackingEvent(int64_t deadline) override;
    int DispatchEventsUntil(int64_t deadline) override;
    void SetCursorShape(int32_t shape) override;
    void BeginFileDrag(class CustomVisageApplicationWindow* kit, const char* path) override;
    // The X CLIPBOARD selection (the connection is the main thread's; other
    // threads use the in-process clipboard).
    void SetClipboardText(const char* text) override;
    PString ClipboardText() override;

    // Handles one event of this window (main thread; the display routes).
    void HandleEvent(union _XEvent* event);

private:
    struct Shm;
    struct Liveness;

    void CreateOnMainThread(PRect frame, WindowType type, WindowBehaviour behaviour);
    void DestroyOnMainThread();
    // Runs task on the main thread and waits for it (at most
    // kMainThreadWait); false when it timed out.
    bool RunAndWait(std::function<void()> task, const char* what);
    void ApplyTitle();
    void ApplyOnTop();
    void ApplySizeHints();
    void DrawNow();
    void PutImage(const PBufferWindow& bitmap, int width, int height);
    void WaitForShmCompletion();
    void FreeShm();
    bool EnsureShm(int width, int height);
    void FrameChanged(int x, int y, int width, int height, bool rootCoordinates);
    // Key and button events in the kit's terms, handed to the kit window.
    void HandleKey(union _XEvent* event);
    void HandleButton(union _XEvent* event);

    UIX11Display* m_display = nullptr;
    UIWindowVisage* m_window = nullptr;
    std::shared_ptr<Liveness> m_liveness;
    std::atomic<uint64_t> m_xid{0};
    uint64_t m_parentId = 0;
    uint64_t m_ownerId = 0;
    std::atomic<bool> m_exists{false};
    std::atomic<bool> m_destroyedByServer{false};
    std::atomic<bool> m_followsParent{true};
    float m_scale = 1.0f;
    int64_t m_mainThreadWait = kMainThreadWait;
    WindowType m_type = 0;
    WindowBehaviour m_behaviour = 0;
    bool m_fixedSize = false;

    mutable std::mutex m_lock;
    PRect m_frame; // points, screen position
    PString m_title;
    PPoint m_minimum;
    bool m_onTop = false;
    bool m_mapped = false;

    std::atomic<bool> m_focus{false};
    std::atomic<bool> m_redrawPending{false};
    bool m_inDraw = false; // main thread: inside the window's draw step
    std::atomic<int> m_presents{0};

    // Presenting.
    void* m_visual = nullptr;
    int m_depth = 0;
    bool m_directPixels = false; // the visual takes our pixels as they are
    bool m_shmDisabled = false;
    bool m_shmTried = false;
    Shm* m_shm = nullptr;
    void* m_gc = nullptr;
    uint64_t m_colormap = 0;

    // Clicks.
    int m_lastButton = 0;
    uint32_t m_lastClickTime = 0; // server milliseconds
    int m_clickCount = 0;
};
