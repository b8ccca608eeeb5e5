#pragma once
// UIX11Display: the process's connection to the X server.
//
// Two connections: the main one belongs to the main thread only (Xlib is
// not made thread-safe; every window, dialog, menu and clipboard call runs
// there), and a second one, under a mutex, answers pointer queries from any
// thread. Events of the main connection are routed by window id to the
// handler registered for that window. Pump() runs X events and the main
// thread's task queue; WaitForEvents() sleeps on both until a deadline.
//
// This header includes no Xlib header: X ids are passed as uint64_t and the
// display and event types are only declared. Cast back in .cpp files:
// static_cast<Window>(id), reinterpret_cast<XEvent*>(event).
#include <cstdint>
#include <functional>
#include <memory>

struct _XDisplay;
union _XEvent;

class UIX11Display
{
public:
    using WindowId = uint64_t;
    using AtomId = uint64_t;
    // Sees one event of a registered window on the main thread.
    using EventHandler = std::function<void(_XEvent* event)>;
    // Sees every event first; answering true consumes it (modal loops,
    // grabs of menus).
    using EventFilter = std::function<bool(_XEvent* event)>;

    // The process-wide connection, opened on the first call (which should
    // come from the main thread). Null when no X server can be reached; the
    // answer is kept, so later calls do not retry.
    static UIX11Display* Default();
    // Closes the process's connection and hands X errors back to the
    // handler that was there before (the module is being unloaded: a
    // handler in unmapped code would end the host at its next X error).
    // Windows, dialogs and cursors must be gone; the next Default() opens
    // the connection again.
    static void CloseDefault();

    // Main thread only.
    _XDisplay* Display() const { return m_display; }
    int Screen() const { return m_screen; }
    WindowId Root() const { return m_root; }
    int ConnectionFd() const;
    // Interned once and cached; any thread (the cache is locked; new names
    // are interned on the second connection off the main thread).
    AtomId Atom(const char* name);

    // True on the application's main thread (the thread registered with the
    // main queue, else the thread that opened the display) and while the
    // main queue is being drained.
    bool IsMainThread() const;

    // Routing (main thread). A window id has at most one handler; a second
    // registration replaces the first. Unregistered windows' events are
    // dropped after the filters saw them.
    void RegisterWindow(WindowId window, EventHandler handler);
    void UnregisterWindow(WindowId window);
    bool IsRegistered(WindowId window) const;
    // Returns an id for RemoveEventFilter; filters run newest first.
    int AddEventFilter(EventFilter filter);
    void RemoveEventFilter(int id);

    // Main thread: runs every X event that is queued or readable now, then
    // the main queue's waiting tasks. Returns how many events and tasks ran.
    int Pump();
    // Main thread: sleeps until an X event or a main-queue task is waiting,
    // or until deadline (p_system_time microseconds). True when something is
    // waiting. Flushes the output buffer first.
    bool WaitForEvents(int64_t deadline);
    // Main thread: pumps until done() answers true or the deadline passes
    // (the modal loops of dialogs and menus). True when done() ended it.
    bool PumpUntil(const std::function<bool()>& done, int64_t deadline);
    // Main thread: the modal loops of menus, dialogs and file panels asked
    // for on the main thread itself (panels asked for elsewhere are served
    // by the normal pump and never loop on their own). A loop
    // begins with BeginModalLoop (its answer is the loop's ticket), ends its
    // turns once ModalLoopEnded(ticket) answers true, and then calls
    // EndModalLoop. EndModalLoops (from a task the loops' pump runs, e.g. a
    // view's removal) asks every running loop to end with no answer and
    // closes the owner's windows (below); false when there was neither.
    uint64_t BeginModalLoop();
    void EndModalLoop();
    bool ModalLoopEnded(uint64_t ticket) const;
    bool EndModalLoops(WindowId owner);
    // Main thread: every window of ours that the normal pump serves (a file
    // panel, a question, an alert, a menu), under its owner: the X window
    // it was asked from (an editor's window, or a panel's: a window shown
    // for another shown window belongs to that one's owner), 0 for none.
    // Each registers what closes it at once, answering as dismissed (which
    // releases its waiter), with its own X window when others may be asked
    // from it, and removes itself when it closes. CloseWaitedWindows(owner) closes
    // the owner's windows only, and those asked from it (its view going,
    // whose window's thread may be the waiter; a panel closing); false when
    // none was open. (A question asked from a window that has gone since is
    // answered without showing: UIX11OpenDialog.) Add and Remove may come
    // from any thread: an opening still queued for the main queue is one of
    // its owner's windows (UIX11DialogHost::PostOpening).
    int AddWaitedWindow(WindowId owner, std::function<void()> close, WindowId window = 0);
    void RemoveWaitedWindow(int id);
    bool CloseWaitedWindows(WindowId owner);
    // Handles one event as Pump would (filters, then its window's handler).
    void Dispatch(_XEvent* event);

    // The server went away (logged once); the pump then runs only tasks.
    bool IsConnectionLost() const;
    void Flush();
    // Round trip: every request so far has been handled (and its errors
    // reported) when this returns.
    void Sync();

    // Error trap of the main connection (main thread): errors between Begin
    // and End are not logged; End syncs and answers the first error code
    // seen (0 for none). Traps nest.
    void BeginErrorTrap();
    int EndErrorTrap();
    // Errors our handler saw on our connections (all, trapped or not).
    int CountErrors() const;

    // Any thread, on the second connection: the pointer relative to window
    // (window 0: the root window) and on the screen, and the button and
    // modifier mask (X's state bits). False when the pointer is on another
    // screen or the query failed.
    bool QueryPointer(WindowId window, int* windowX, int* windowY, int* rootX, int* rootY,
                      unsigned* mask);

    ~UIX11Display();

private:
    UIX11Display() = default;
    bool Open();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    _XDisplay* m_display = nullptr;
    int m_screen = 0;
    WindowId m_root = 0;
};
