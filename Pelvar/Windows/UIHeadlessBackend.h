#pragma once
// UIHeadlessBackend: a platform window in memory. It keeps the frame, the
// minimum size, the title and the flags, a settable DPI scale, screen and
// parent handle; it records every redraw request; its "main thread" is
// whichever thread calls Pump (tasks queued from other threads wait there);
// alerts, questions, pop-ups and drags are answered from a script. A resize
// on the main thread reports back through HandleFrameResized as a real
// platform window would.
//
// The pointer can run on a script over a virtual clock: time passes only
// when the window sleeps or waits for events, so tracking loops run at once
// and exactly.
#include "UIKitEvents.h"
#include "UIWindowVisage.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// One step of the pointer script: at `time` (virtual microseconds) the
// pointer is at `position` (window points; the screen position adds the
// frame's top-left) with `buttons` pressed, and the event `kind` happens:
// UIWindowBase::kTrackingLeftDrag, kTrackingLeftUp, kRightUp, kOtherEvent,
// or kStateOnly (the state changes without an event, as after a lost grab).
struct UIPointerEvent
{
    enum : int
    {
        kStateOnly = -1,
        kOtherEvent = 1,
        kRightUp = 4,
    };
    int64_t time = 0;
    PPoint position;
    unsigned buttons = 0;
    int kind = kStateOnly;
};

class UIHeadlessBackend : public UIPlatformBackend
{
public:
    // The creating thread is the main thread until SetMainThread.
    UIHeadlessBackend();
    ~UIHeadlessBackend() override;

    // ---- Set-up by the test ----
    void SetDPIScale(float scale);
    void SetParentHandle(void* parent);
    void SetMainThread(pthread_t thread);
    // Answers for the next questions, in order; 0 when the script is empty.
    void ScriptAnswers(std::vector<int> answers);
    // Runs the queued main-thread tasks on the calling thread (which becomes
    // the main thread); returns how many ran.
    int Pump();
    // Pump, then the draw step when a redraw was asked since the last one.
    // Returns whether the draw step rendered.
    bool PumpAndDraw();
    void SetMouse(PPoint inWindow, PPoint onScreen, unsigned buttons);
    // Switches to a virtual clock that starts at start.
    void UseVirtualClock(int64_t start);
    bool HasVirtualClock() const;
    // Moves the virtual clock forward (applying the script's steps on the
    // way); nothing with the real clock.
    void AdvanceClock(int64_t microseconds);
    // Replaces the pointer script (its times in increasing order). Sleeping
    // past a step applies its state only; waiting for events delivers it.
    // A tracking wait past the script's end finds the buttons released (a
    // test that forgot the button-up cannot hang).
    void ScriptPointer(std::vector<UIPointerEvent> script);
    int CountPendingPointerEvents() const;
    // Events the backend dispatched itself during tracking waits.
    int CountDispatchedEvents() const;
    // Shapes shown, in order.
    std::vector<int32_t> CursorHistory() const;
    // Writes the window's bitmap as PNG; false without a window or pixels.
    bool WriteBitmapPNG(const char* path);

    // ---- What happened ----
    int CountRedrawRequests() const;
    std::vector<PRect> RedrawRequests() const;
    void ClearRedrawRequests();
    int CountPresents() const;
    PPoint MinimumSize() const;
    // "alert: title: text", "question: title: text", "popup", "drag".
    std::vector<std::string> Log() const;
    bool IsShown() const;
    bool IsOnTop() const;

    // ---- UIPlatformBackend ----
    void Create(UIWindowVisage* window, PRect frame, const char* title, WindowType type,
                WindowBehaviour behaviour, void* parent) override;
    void Destroy() override;
    bool Exists() const override;
    void* Handle() const override;
    void* ParentHandle() const override;
    float DPIScale() const override;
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
    bool HasKeyboardFocus() const override;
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
    int64_t Now() const override;
    void SnoozeUntil(int64_t when) override;
    int NextTrackingEvent(int64_t deadline) override;
    int DispatchEventsUntil(int64_t deadline) override;
    void SetCursorShape(int32_t shape) override;

    // ==== kit events, keys and drag and drop (kit) ====
    // Kit events as the platform would deliver them: on the main thread (at
    // once when called there, else queued for Pump). Mouse events also move
    // the pointer (GetMouse) and set the held buttons as a platform would.
    enum class KitMouse
    {
        kDown,
        kUp,
        kMove,
        kDrag,
        kEnter,
        kExit
    };
    void InjectMouse(KitMouse kind, const UIKitMouseEvent& event);
    void InjectWheel(const UIKitWheelEvent& event);
    void InjectKey(bool down, const UIKitKeyEvent& event);
    void InjectFocus(bool focused);
    void InjectCloseRequest();
    // A file drag over the window: enter with the paths, one move per
    // position (window pixels; the pointer follows), then a drop at the last
    // position, or a leave when drop is false.
    void InjectFileDrag(const UIKitPathList& paths, const std::vector<PPoint>& pixels, bool drop);
    // Native drags the kit window started (their paths, in order); each
    // stays open until EndNativeDrag.
    std::vector<std::string> NativeDrags() const;
    bool IsNativeDragOpen() const;
    // Ends the open native drag as the platform does at its end.
    void EndNativeDrag();
    void BeginFileDrag(CustomVisageApplicationWindow* kit, const char* path) override;
    // ==== end kit ====

    // ==== main-thread queue and the X11 window (x11) ====
    // ==== end x11 ====

    // ==== alerts, questions, pop-up menus, screen and cursors (dialogs) ====
    // Dialogs run here on the main thread: questions take their answer from
    // ScriptAnswers (an answer code: 0, 1 for "No", -1 for "Cancel"; codes a
    // dialog has no button for choose its first button), alerts take none.
    // Menus take the next choice of ScriptMenuChoices: a label path such as
    // "Rhythm/Euclidean" (submenus by their titles) chooses that entry; "",
    // a path naming no enabled plain entry, or an empty script dismisses.
    void ScriptMenuChoices(std::vector<std::string> paths);
    // Whether a main loop pumps this backend (true unless set); while false,
    // questions and menus asked off the main thread answer at once.
    void SetMainLoopRunning(bool running);
    // Sets the main screen (points) and its backing scale for UIScreen; the
    // screen is process-wide.
    void SetScreen(float width, float height, float scale);
    // Where the last menu showed: its view and position (points).
    void* LastMenuView() const;
    PPoint LastMenuPosition() const;
    int CountBeeps() const;
    bool IsCursorHidden() const;
    // Runs on the main thread while each dialog or menu shows, before it is
    // answered (a test acts while the main thread is held).
    void OnDialogShown(std::function<void()> hook);

    bool HasOwnDialogs() const override { return true; }
    bool IsMainLoopRunning() const override;
    int RunDialog(int style, const char* headline, const char* text, const char* const* buttons,
                  int count) override;
    void RunMenu(void* view, PPoint where, UIPopUp* popUp) override;
    // While menus are held, a menu opened without blocking stays open until
    // CloseHeldMenu (as a platform menu waits for the user); otherwise it
    // takes its choice at once.
    void HoldMenus(bool hold);
    int CountHeldMenus() const;
    // Main thread: the oldest held menu takes its scripted choice and
    // closes; false when none is held.
    bool CloseHeldMenu();
    void OpenMenu(void* view, PPoint where, UIPopUp* popUp, std::function<void()> done) override;
    void CloseMenu(UIPopUp* popUp) override;
    void Beep() override;
    void SetCursorVisible(bool visible) override;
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
    // The in-place editor as a user drives it: kit key presses and releases
    // (on the main thread at once when called there, else queued for Pump).
    // TypeText presses one key per UTF-8 character of the text.
    void TypeText(const char* text);
    void PressEnter();
    void PressEscape();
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

private:
    // Applies the script's steps up to when; with stopAt, stops after the
    // first step whose kind is in the set and answers it. The caller holds
    // m_lock. Answers kTrackingNone when none stopped it.
    int RunScriptLocked(int64_t when, bool (*stopAt)(int kind));

    int NextAnswer(const char* kind, const char* title, const char* text);

    mutable std::mutex m_lock;
    UIWindowVisage* m_window = nullptr;
    bool m_exists = false;
    void* m_parent = nullptr;
    float m_dpi = 1.0f;
    PRect m_frame;
    PPoint m_minimum;
    PString m_title;
    bool m_shown = false;
    bool m_onTop = false;
    bool m_focus = false;
    pthread_t m_mainThread;
    std::deque<std::function<void()>> m_tasks;
    std::vector<PRect> m_redraws;
    bool m_redrawAsked = false;
    int m_presents = 0;
    std::deque<int> m_answers;
    std::vector<std::string> m_log;
    PPoint m_mouseWindow;
    PPoint m_mouseScreen;
    unsigned m_buttons = 0;
    bool m_virtualClock = false;
    int64_t m_clock = 0;
    std::deque<UIPointerEvent> m_script;
    int m_dispatched = 0;
    std::vector<int32_t> m_cursors;

    // ==== kit events, keys and drag and drop state (kit) ====
    void RunKit(std::function<void(CustomVisageApplicationWindow*)> call);
    std::vector<std::string> m_nativeDrags;
    CustomVisageApplicationWindow* m_openDrag = nullptr;
    // ==== end kit state ====

    // ==== main-thread queue and the X11 window state (x11) ====
    // ==== end x11 state ====

    // ==== alerts, questions, pop-up menus, screen and cursors state (dialogs) ====
    std::deque<std::string> m_menuChoices;
    bool m_holdMenus = false;
    std::deque<std::pair<UIPopUp*, std::function<void()>>> m_heldMenus;
    bool m_mainLoopRunning = true;
    void* m_lastMenuView = nullptr;
    PPoint m_lastMenuWhere;
    int m_beeps = 0;
    bool m_cursorHidden = false;
    std::function<void()> m_dialogHook;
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
};
