#pragma once
// Alerts, questions, pop-up menus, the screen's scale and the system beep.
//
// Dialogs and menus belong to the main thread; the functions here may be
// called from any thread and carry the request there. Asked from another
// thread, a dialog or menu opens from the main thread's queue and is served
// by its normal loop (a host's run loop keeps turning) while the asking
// thread waits for the answer. On the main thread, an alert and a menu
// opened with UIOpenPopUp return once they show (the loop serves them); a
// question, and a menu asked through UIRunPopUp, block it until they close.
//
// A dialog host does the platform's part (the X11 layer's transient windows,
// or a headless backend's script in tests). With no host, alerts go to the
// platform alert sink (PSimpleAlert) and questions answer their negative
// value.
#include "PRect.h"

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>

class UIPlatformBackend;
class UIPopUp;
class UIMenuItem;

// Kinds of alert requests; also the dialog's style (0 warning, 1
// informational for the alerts; questions use the warning style).
enum UIAlertKind : int32_t
{
    kAlertWarning = 0,
    kAlertInformational = 1,
    kQuestionOKCancel = 2,
    kQuestionYesNo = 3,
    kQuestionYesNoCancel = 4,
};

// The platform's part of dialogs and menus.
class UIDialogHost
{
public:
    virtual ~UIDialogHost() = default;

    // Whether the calling thread is the main thread that runs dialogs.
    virtual bool IsMainThread() const = 0;
    // Whether a main loop pumps the main thread now, so that posted work will
    // run; false when nobody does (a question would wait for nobody).
    virtual bool IsMainLoopRunning() const = 0;
    // Queues a task for the main thread and returns at once. Any thread.
    virtual void Post(std::function<void()> task) = 0;
    // Queues the opening of a dialog or menu asked from view (null: the
    // window this host stands for) and returns at once. Any thread. Should
    // the platform close that window's dialogs and menus before the opening
    // ran, cancel runs then, on the main thread, and the opening, run later,
    // must do nothing. Default: Post(open).
    virtual void PostOpening(void* view, std::function<void()> open, std::function<void()> cancel)
    {
        (void)view;
        (void)cancel;
        Post(std::move(open));
    }

    // Main thread: shows a dialog with the buttons in order (style 0 warning,
    // 1 informational) and blocks until it is dismissed. Answers the index of
    // the chosen button, or -1 when it was closed without one.
    virtual int RunDialog(int style, const char* headline, const char* text,
                          const char* const* buttons, int count) = 0;
    // Main thread: shows the pop-up at where (points, top-left origin, in the
    // platform view given; null: the screen) and blocks until it closes. A
    // chosen entry is handed to UIPopUp::OnMenuSelection of the pop-up (or
    // submenu) that holds it; dismissal hands nothing.
    virtual void RunMenu(void* view, PPoint where, UIPopUp* popUp) = 0;
    // Main thread: as RunDialog and RunMenu, but they return once the
    // dialog or menu shows, which the main thread's normal loop then
    // serves; done runs once on the main thread when it has closed (with
    // the dialog's answer; a menu's choice has been handed on). done may
    // run before they return: the defaults block in RunDialog and RunMenu.
    virtual void OpenDialog(int style, const char* headline, const char* text,
                            const char* const* buttons, int count,
                            std::function<void(int answer)> done)
    {
        done(RunDialog(style, headline, text, buttons, count));
    }
    virtual void OpenMenu(void* view, PPoint where, UIPopUp* popUp, std::function<void()> done)
    {
        RunMenu(view, where, popUp);
        done();
    }
    // Main thread: closes the menu OpenMenu shows for popUp with no choice
    // (its done runs); nothing when none shows.
    virtual void CloseMenu(UIPopUp* popUp) { (void)popUp; }

    // The host of the requests asked from one platform window (its native
    // handle), when the platform ties them to it: they stand over it and
    // close with its owner. Default: this host. Any thread.
    virtual UIDialogHost* ForWindow(void* window)
    {
        (void)window;
        return this;
    }

    // The main screen in points, (0, 0, 0, 0) when there is none, and its
    // backing scale. The X11 host reads them when it is installed.
    virtual PRect ScreenFramePoints() const { return PRect(0, 0, 0, 0); }
    virtual float ScreenScale() const { return 1.0f; }
    // The system alert sound.
    virtual void Beep() {}
    // Hides or shows the mouse cursor.
    virtual void SetCursorVisible(bool visible) { (void)visible; }
};

// Installs the process-wide host (null: none) and returns the previous one.
// The host must outlive its installation. Any thread.
UIDialogHost* UISetDialogHost(UIDialogHost* host);
UIDialogHost* UICurrentDialogHost();

// A host over a platform backend (its main thread, its RunDialog/RunMenu and
// screen hooks); the caller owns it and keeps the backend alive meanwhile.
std::unique_ptr<UIDialogHost> UIMakeBackendDialogHost(UIPlatformBackend* backend);

// How long a caller waits for the main thread to take up a dialog it asked
// for; once the dialog shows, the caller waits for the user without limit.
inline constexpr int64_t kDialogStartTimeout = 5000000;
// Tests shorten the wait; returns the previous value (microseconds).
int64_t UISetDialogStartTimeoutForTesting(int64_t microseconds);

// Declares, on the main thread, that it now blocks until `thread` is done
// (joining a looper, a synchronous request): questions asked from `thread`
// meanwhile answer their negative value at once instead of waiting for a
// main thread that cannot run them. Scopes nest.
class UIMainThreadWaitScope
{
public:
    explicit UIMainThreadWaitScope(pthread_t thread);
    ~UIMainThreadWaitScope();
    UIMainThreadWaitScope(const UIMainThreadWaitScope&) = delete;
    UIMainThreadWaitScope& operator=(const UIMainThreadWaitScope&) = delete;

private:
    pthread_t m_thread;
};

// Runs one request of the given kind through host (null: the process-wide
// host). Answers the question's result, -1 for alerts. An alert waits only on
// the main thread; a question always waits, except when nothing can run it:
// then it answers its negative value at once and logs.
int UIRunAlertRequest(UIDialogHost* host, int kind, const char* headline, const char* text);

// Questions: OK 0 / Cancel -1; Yes 0 / No 1; Yes 0 / No 1 / Cancel -1. The
// button titles are "OK", "Cancel", "Yes" and "No", never translated.
int QRNSimpleQuestionOKCancel(const char* headline, const char* text);
int QRNSimpleQuestionYesNo(const char* headline, const char* text);
int QRNSimpleQuestionYesNoCancel(const char* headline, const char* text);
// An alert with one "OK" button in warning or informational style. On the
// main thread it returns once dismissed; elsewhere it returns at once.
void PSimpleAlertImmediate(const char* headline, const char* text, bool warning);

// Shows popUp through host (null: process-wide) in view at where (points)
// and answers the chosen item, null when the menu was dismissed or could not
// be shown. Blocks the caller until the menu closed (the main thread only
// when it asks itself); the pop-up's selections are cleared first.
UIMenuItem* UIRunPopUp(UIDialogHost* host, void* view, PPoint where, UIPopUp* popUp);
// The same without holding the main thread: asked there, it returns once the
// menu shows and done gets the chosen item (null: none) on the main thread
// once it closed, from the main thread's loop. Asked elsewhere it waits as
// UIRunPopUp does and calls done before it returns. A pop-up deleted while
// its menu shows closes it, and its done is never called.
void UIOpenPopUp(UIDialogHost* host, void* view, PPoint where, UIPopUp* popUp,
                 std::function<void(UIMenuItem*)> done);
// Called by a pop-up that is deleted: closes the menu UIOpenPopUp shows for
// it, with no choice.
void UIForgetPopUp(UIPopUp* popUp);

// Clears the remembered selection of the pop-up and of all its submenus.
void UIWindowMacOSResetReceiversInSubmenus(UIPopUp* popUp);
// The item of the remembered selection, searched depth first (a submenu's
// choice is returned, never the item that holds the submenu); null when
// nothing was chosen.
UIMenuItem* UIWindowMacOSLocateSelectedMenuItemInSubmenus(UIPopUp* popUp);

// The system alert sound (the process-wide host's; nothing without one).
void UIBeep();
