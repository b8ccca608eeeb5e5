#pragma once
// UIWindowVisage: the one concrete window. It implements the window's
// platform operations over a UIPlatformBackend (the display server's window
// layer, or UIHeadlessBackend in memory) and owns the window bitmap. The
// backend calls back into the window: DrawStep when the platform wants a
// frame, HandleFrameResized when the platform window changed size,
// HandleFocusChanged when focus moved.
#include "PBufferWindow.h"
#include "UIWindowBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class UIWindowVisage;
class UIDialogHost;

// The platform side of a window. Lengths are platform units (points) unless
// said otherwise; every call may come from any thread unless said otherwise.
class UIPlatformBackend
{
public:
    virtual ~UIPlatformBackend() = default;

    // Creates the platform window for the window (frame in points; parent is
    // the host's view for an embedded window, else null).
    virtual void Create(UIWindowVisage* window, PRect frame, const char* title, WindowType type,
                        WindowBehaviour behaviour, void* parent) = 0;
    // Closes and forgets the platform window; the window calls it once.
    virtual void Destroy() = 0;
    virtual bool Exists() const = 0;
    virtual void* Handle() const = 0;
    virtual void* ParentHandle() const = 0;
    virtual float DPIScale() const = 0;

    // Screen frame (top-left origin) in points.
    virtual PRect FramePoints() const = 0;
    virtual void SetPosition(PPoint topLeft) = 0;
    // Changes the size; runs on the main thread. The backend then reports the
    // new size through UIWindowBase::HandleFrameResized.
    virtual void SetSize(float width, float height) = 0;
    virtual void SetMinimumSize(float width, float height) = 0;
    virtual PString Title() const = 0;
    virtual void SetTitle(const char* title) = 0;
    virtual void SetOnTop(bool onTop) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Activate() = 0;
    virtual bool HasKeyboardFocus() const = 0;
    virtual void RequestKeyboardFocus() = 0;

    // Asks the platform for a redraw (which later calls DrawStep).
    virtual void RequestRedraw(PRect rect) = 0;
    // Hands the window bitmap to the platform (end of a draw).
    virtual void Present(const PBufferWindow& bitmap) = 0;

    virtual bool IsMainThread() const = 0;
    // On the main thread at once; else queued for it.
    virtual void RunOnMainThread(std::function<void()> task) = 0;

    // Mouse position in points (window and screen coordinates) and the
    // pressed-button mask (1 primary, 2 secondary, 4 third).
    virtual void MouseState(PPoint* inWindow, PPoint* onScreen, unsigned* buttons) const = 0;

    // 0 OK / -1 Cancel; 0 Yes / 1 No; 0 Yes / 1 No / -1 Cancel.
    virtual int AskOKCancel(const char* title, const char* text) = 0;
    virtual int AskYesNo(const char* title, const char* text) = 0;
    virtual int AskYesNoCancel(const char* title, const char* text) = 0;
    virtual void Alert(const char* title, const char* text, bool wait) = 0;
    virtual void PopUp(PPoint where, UIPopUp* popUp, UIElement* element) = 0;
    virtual void Drag(PMessage* message, PBufferWindow* image, PPoint offset) = 0;

    // ---- Pointer tracking and time (main thread) ----
    // Microseconds of the platform's clock (p_system_time by default).
    virtual int64_t Now() const;
    virtual void SnoozeUntil(int64_t when);
    // Waits until the next left-drag or left-up event (answered as
    // UIWindowBase::kTrackingLeftDrag / kTrackingLeftUp, the event taken off
    // the queue) or the deadline (kTrackingNone); every other event that
    // arrives meanwhile is dispatched by the backend itself. The default
    // has no events: it waits at most 10 ms.
    virtual int NextTrackingEvent(int64_t deadline);
    // Dispatches every event until the deadline; stops early after a left-up
    // (answer 2) or right-up (answer 4), else answers 0.
    virtual int DispatchEventsUntil(int64_t deadline);
    // Shows one of the cursor shapes (UICursor::SetTo).
    virtual void SetCursorShape(int32_t shape) { (void)shape; }

    // ==== kit events, keys and drag and drop (kit) ====
    // Starts the native drag of the file at path after the press that armed
    // it (main thread; the kit window calls it). The backend calls
    // kit->cleanupDragDropSource() when that drag ends, however it ends. The
    // default has no native drag and ends it at once.
    virtual void BeginFileDrag(class CustomVisageApplicationWindow* kit, const char* path);
    // ==== end kit ====

    // ==== main-thread queue and the X11 window (x11) ====
    // ==== end x11 ====

    // ==== alerts, questions, pop-up menus, screen and cursors (dialogs) ====
    // True when the backend shows dialogs and menus itself (RunDialog,
    // RunMenu); false hands its window's dialogs to the process-wide host,
    // or to Ask*/Alert/PopUp above when none is installed.
    virtual bool HasOwnDialogs() const { return false; }
    // Whether a main loop pumps the backend's main thread now (questions
    // from other threads answer at once when none does).
    virtual bool IsMainLoopRunning() const;
    // Main thread: shows a dialog with the buttons in order (style 0 warning,
    // 1 informational) until it is dismissed; answers the chosen button's
    // index, -1 when none was chosen.
    virtual int RunDialog(int style, const char* headline, const char* text,
                          const char* const* buttons, int count);
    // Main thread: shows the pop-up at where (points) in view until it
    // closes, handing a chosen entry to the pop-up that holds it.
    virtual void RunMenu(void* view, PPoint where, UIPopUp* popUp);
    // Main thread: as UIDialogHost::OpenMenu and CloseMenu (the default
    // shows the menu through RunMenu, then calls done).
    virtual void OpenMenu(void* view, PPoint where, UIPopUp* popUp, std::function<void()> done);
    virtual void CloseMenu(UIPopUp* popUp);
    virtual void Beep() {}
    virtual void SetCursorVisible(bool visible) { (void)visible; }
    // ==== end dialogs ====

    // ==== the kit text editor (texted) ====
    // The system clipboard's text (UTF-8; main thread). The defaults share
    // one in-process clipboard (UIKitTextEditor::ProcessClipboardText), which
    // is what a headless window uses; a display backend puts the text on the
    // display server's clipboard. An empty text when there is none.
    virtual void SetClipboardText(const char* text);
    virtual PString ClipboardText();
    // ==== end texted ====

    // ==== backgrounds, borders, label groups and layout containers (deco) ====
    // ==== end deco ====

    // ==== smooth scrolling, scrollbars and scroll groups (scroll) ====
    // ==== end scroll ====

    // ==== buttons, check boxes and button rows (btn) ====
    // ==== end btn ====

    // ==== button drawing and static text (drw) ====
    // ==== end drw ====

    // ==== text fields, recents and the in-place editor (txt) ====
    // ==== end txt ====

    // ==== pop-up menus (menu) ====
    // ==== end menu ====

    // ==== menu fields, selectors and link text (msel) ====
    // ==== end msel ====

    // ==== list model and rows (lista) ====
    // ==== end lista ====

    // ==== list selection, mouse and drag and drop (listb) ====
    // ==== end listb ====

    // ==== tab bar, drop target and help pop-up (tabs) ====
    // ==== end tabs ====
};

using CursorShape = int32_t;

// The mouse cursor. The current shape is process-wide; a window given to
// SetTo remembers the shape that was current before, and its backend shows
// the new one.
class UICursor
{
public:
    static void SetTo(CursorShape shape, UIWindowBase* window = nullptr);
    // Brings back the shape the window remembered, on its main thread.
    static void Restore(UIWindowBase* window);
    static CursorShape Current();
    // Hide and show the pointer (main thread).
    static void Hide();
    static void Show();
};

class UIWindowVisage : public UIWindowBase
{
public:
    // Takes the backend over (null: a new UIHeadlessBackend) and creates the
    // platform window through it; the bitmap gets the frame's size.
    UIWindowVisage(PRect frame, const char* name, const char* title, WindowType type,
                   WindowBehaviour behaviour, void* parent, PApplication* application,
                   UIPlatformBackend* backend = nullptr);
    ~UIWindowVisage() override;

    static UIWindowVisage* MakeWindow(PRect frame, const char* name, const char* title,
                                      WindowType type, WindowBehaviour behaviour,
                                      PApplication* application,
                                      UIPlatformBackend* backend = nullptr);
    // Embedded in a host's view; a width or height of 0 or less becomes 1.
    static UIWindowVisage* MakeWindow(void* parent, float width, float height, const char* name,
                                      const char* title, WindowType type, WindowBehaviour behaviour,
                                      PApplication* application,
                                      UIPlatformBackend* backend = nullptr);

    UIPlatformBackend* Backend() const { return m_backend; }

    // What the platform's draw callback does: lock, pending layout, render
    // the dirty part, present the bitmap. True when something was rendered.
    bool DrawStep();
    // Lock, pending layout, render the dirty part; r gets the rendered area.
    bool RenderUIBitmap(PRect* r);
    // Called with the new size in points after an interactive resize.
    void OnWindowSizeChanged(std::function<void(int, int)> callback);

    // ---- Platform operations ----
    PRect Bounds() const override;
    PRect Frame() const override;
    void MoveTo(PPoint where) override;
    bool ResizeTo(float width, float height, bool flag = true) override;
    using UIWindowBase::MoveTo;
    void SetSizeLimits(float minW, float maxW, float minH, float maxH) override;
    void GetSizeLimits(float* minW, float* maxW, float* minH, float* maxH) override;
    PString Title() const override;
    void SetTitle(const char* title) override;
    void Activate() override;
    void SetAlwaysOnTop(bool onTop) override;
    void OpenWindow() override;
    void Hide() override;
    bool IsHidden() const override { return m_hidden.load(); }
    bool IsMinimized() override { return false; }
    void RestoreFromMinimized() override {}
    bool IsActive() override { return m_active.load(); }
    bool IsKeyboardFocus() override;
    void ForceKeyboardFocus(bool on, bool flag) override;
    void UpdateIfNeeded() override {}
    void AllocateNewBitmap(int width, int height) override;
    PBufferWindow* BufferWindow() override { return &m_bitmap; }
    void PlatformInvalidate(PRect rect) override;
    void PlatformBlit(PRect) override {}
    bool HasPlatformBlit() override { return false; }
    void DeleteWindow() override;
    void GetMouse(PPoint* point, unsigned* buttons) override;
    void GetMouseScreen(PPoint* point, unsigned* buttons) override;
    unsigned GetMouseButtons() override;
    void Drag(PMessage* message, PBufferWindow* image, PPoint offset, PBufferWindow* image2,
              PBufferWindow* image3) override;
    PPoint ConvertToScreen(PPoint point) override;
    PPoint ConvertFromScreen(PPoint point) override;
    using UIWindowBase::ConvertFromScreen;
    using UIWindowBase::ConvertToScreen;
    using UIWindowBase::GetMouse;
    using UIWindowBase::GetMouseScreen;
    int SimpleQuestionOKCancel(const char* title, const char* text) override;
    int SimpleQuestionYesNo(const char* title, const char* text) override;
    int SimpleQuestionYesNoCancel(const char* title, const char* text) override;
    void SimpleAlert(const char* title, const char* text, bool wait) override;
    UIMenuItem* OpenPopUp(PPoint where, UIPopUp* popUp, UIElement* element) override;
    void OpenPopUpAsync(PPoint where, UIPopUp* popUp, UIElement* element,
                        std::function<void(UIMenuItem*)> done) override;
    void PostMouseDownMessage(PPoint where) override;
    void* GetPlatformHandle() override;
    void* GetParentPlatformHandle() override;
    void PlatformSmoothResize() override {}
    void PlatformSmoothMove() override {}
    void ExecuteFromMainThread(std::function<void()> task) override;
    // Queues a task for the main thread that runs only while this window
    // still exists: it gets the window, or is dropped once it is deleted.
    void ExecuteFromMainThreadWhileAlive(std::function<void(UIWindowVisage*)> task);
    void OSXHack_RedrawWindowDuringDragging() override {}
    float GetDPIScale() const override;
    virtual void SetTransparency(float) {}
    int CountActivations() const override { return m_activations.load(); }

    // Time and tracking events come from the backend.
    int64_t PlatformTime() const override;
    void PlatformSnoozeUntil(int64_t when) override;
    int NextTrackingEvent(int64_t deadline) override;
    int DispatchEventsUntil(int64_t deadline) override;

    // The platform reports focus.
    void SetActive(bool active) { m_active.store(active); }

    // ==== kit events, keys and drag and drop (kit) ====
    // The kit window the backend delivers events to; made on first use
    // (main thread).
    class CustomVisageApplicationWindow* KitWindow();
    // The message being dragged over this window (code 0: none) and the copy
    // of the message this window drags out. Main thread only.
    PMessage* DragMessage() { return &m_dragMessage; }
    PMessage* OutgoingDragMessage() { return &m_outgoingDragMessage; }
    // ==== end kit ====

    // ==== main-thread queue and the X11 window (x11) ====
    // ==== end x11 ====

    // ==== alerts, questions, pop-up menus, screen and cursors (dialogs) ====
    // The host that runs this window's dialogs: one over the backend when it
    // has its own, else the process-wide one (null when none is installed).
    UIDialogHost* DialogHost();
    // ==== end dialogs ====

    // ==== the kit text editor (texted) ====
    // ==== end texted ====

    // ==== backgrounds, borders, label groups and layout containers (deco) ====
    // ==== end deco ====

    // ==== smooth scrolling, scrollbars and scroll groups (scroll) ====
    // ==== end scroll ====

    // ==== buttons, check boxes and button rows (btn) ====
    // ==== end btn ====

    // ==== button drawing and static text (drw) ====
    // ==== end drw ====

    // ==== text fields, recents and the in-place editor (txt) ====
    // ==== end txt ====

    // ==== pop-up menus (menu) ====
    // ==== end menu ====

    // ==== menu fields, selectors and link text (msel) ====
    // ==== end msel ====

    // ==== list model and rows (lista) ====
    // ==== end lista ====

    // ==== list selection, mouse and drag and drop (listb) ====
    // ==== end listb ====

    // ==== tab bar, drop target and help pop-up (tabs) ====
    // ==== end tabs ====

protected:
    // For the destructor of a subclass, first: the loop stops, no queued task
    // (the help probe, a call for the main thread) reaches the window after
    // this, and none runs any more. The loop and the help task call virtual
    // functions, which must not run while the subclass's part is being
    // destroyed; this class's destructor does the same, too late for a
    // subclass.
    void EndTasks();

private:
    UIPlatformBackend* m_backend;
    PBufferWindow m_bitmap;
    void* m_block = nullptr;
    uint32_t m_blockBytes = 0;
    int32_t m_blockWidth = 0;
    int32_t m_blockHeight = 0;
    std::function<void(int, int)> m_sizeCallback;
    std::atomic<bool> m_keyboardFocusForced{false};
    std::atomic<bool> m_hidden{true};
    std::atomic<bool> m_active{false};
    std::atomic<int> m_activations{0};
    mutable std::mutex m_limitsLock;
    float m_limits[4] = {-1.0f, -1.0f, -1.0f, -1.0f};

    // ==== kit events, keys and drag and drop state (kit) ====
    struct KitWindowDeleter
    {
        void operator()(CustomVisageApplicationWindow* kit) const;
    };
    PMessage m_dragMessage;
    PMessage m_outgoingDragMessage;
    std::once_flag m_kitOnce;
    // Declared after the drag messages: it goes first, and with it the
    // window's entry in the list that message drag paths are checked against.
    std::unique_ptr<CustomVisageApplicationWindow, KitWindowDeleter> m_kitWindow;
    // ==== end kit state ====

    // ==== main-thread queue and the X11 window state (x11) ====
    // ==== end x11 state ====

    // ==== alerts, questions, pop-up menus, screen and cursors state (dialogs) ====
    std::mutex m_dialogHostLock;
    std::shared_ptr<UIDialogHost> m_dialogHost;
    // ==== end dialogs state ====

    // ==== the kit text editor state (texted) ====
    // ==== end texted state ====

    // ==== backgrounds, borders, label groups and layout containers state (deco) ====
    // ==== end deco state ====

    // ==== smooth scrolling, scrollbars and scroll groups state (scroll) ====
    // ==== end scroll state ====

    // ==== buttons, check boxes and button rows state (btn) ====
    // ==== end btn state ====

    // ==== button drawing and static text state (drw) ====
    // ==== end drw state ====

    // ==== text fields, recents and the in-place editor state (txt) ====
    // ==== end txt state ====

    // ==== pop-up menus state (menu) ====
    // ==== end menu state ====

    // ==== menu fields, selectors and link text state (msel) ====
    // ==== end msel state ====

    // ==== list model and rows state (lista) ====
    // ==== end lista state ====

    // ==== list selection, mouse and drag and drop state (listb) ====
    // ==== end listb state ====

    // ==== tab bar, drop target and help pop-up state (tabs) ====
    // ==== end tabs state ====

    // ==== help task state (helptask) ====
    // Shared by the window, its help task and every task it queued for the
    // main thread; the window clears it before it goes, so that a late run
    // finds null and does nothing.
    struct LifeGuard
    {
        std::recursive_mutex lock;
        UIWindowVisage* window = nullptr;
    };
    void StartHelpTask();
    void StopHelpTask();
    // Timer thread: decides whether to probe and follows the help delay.
    void RunHelpTask();
    // Main thread, under the view-hierarchy lock: shows the help of the
    // element under the mouse.
    void ProbeHelp();
    std::shared_ptr<LifeGuard> m_life;
    // The help delay in milliseconds this window's task last applied. Kept
    // per window: with one value for every window, the first task to see a
    // new delay would hide the change from the others.
    int previous_global_help_delay = 0;
    // The element and mouse position of the help shown last: the pointer
    // resting there does not bring the same help up again.
    UIElement* m_lastHelpElement = nullptr;
    PPoint m_lastHelpPoint;
    // ==== end helptask state ====
};
