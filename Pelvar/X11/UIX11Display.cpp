// The process's X connections, the error handler and the event pump.
#include "UIX11Display.h"

#include "PLog.h"
#include "PMainQueue.h"
#include "PSystemTime.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Keeps two connections to one X server: the main one carries events and window work, the second
// answers pointer queries and off-thread atom lookups under a lock. Pump drains X events through
// Dispatch, which offers each to the filters and then to the window's handler, and afterwards runs
// the main queue's tasks; WaitForEvents and PumpUntil build waiting and modal loops on top of it.
// One process-wide error handler sorts X errors by connection, feeding the error trap, the
// counters or the log. A separate registry of waited windows and a generation counter let a
// closing owner dismiss dialogs and end nested loops. Default must have opened the display before
// anything else is used, and CloseDefault undoes that.
struct UIX11Display::Impl
{
    ::Display* query = nullptr; // the second connection
    std::mutex queryLock;

    // Thread that opened the display; it counts as the main thread only while the main queue has
    // none registered.
    pthread_t opener{};
    mutable std::mutex atomLock;
    std::unordered_map<std::string, ::Atom> atoms;

    // Guards the handlers and filters. They are held by shared_ptr so that Dispatch can copy them
    // out and call them after releasing this lock, even if they are unregistered meanwhile.
    mutable std::mutex routeLock;
    std::unordered_map<WindowId, std::shared_ptr<EventHandler>> handlers;
    std::vector<std::pair<int, std::shared_ptr<EventFilter>>> filters;
    int nextFilter = 1;
};

namespace
{
std::mutex g_openLock;
// Set once opening has been attempted, so that a null g_display can mean "tried and failed" and
// not only "not tried yet".
bool g_openTried = false;
UIX11Display* g_display = nullptr;
// Handler that was installed before ours; null when that was Xlib's own default, which must not be
// called because it ends the process.
XErrorHandler g_previousHandler = nullptr;
XErrorHandler g_defaultHandler = nullptr;

// Error state of our connections. The trap is used on the main thread only;
// errors of the main connection are reported on that thread too.
struct ErrorState
{
    ::Display* main = nullptr;
    ::Display* query = nullptr;
    // Plain ints suffice for the trap because only the main thread touches it. The counters below
    // are atomic because errors of the second connection arrive on whichever thread is using it.
    int trapDepth = 0;
    int trappedError = 0;
    std::atomic<int> errors{0};
    std::atomic<int> queryErrors{0};
};
ErrorState g_errors;
std::atomic<bool> g_connectionLost{false};

// Xlib ends the process when the connection breaks unless an exit handler
// returns; a host must survive a dead X server, so the layer just stops.
void HandleConnectionLost(::Display*, void*)
{
    // Both connections report here when the server dies; the exchange lets only the first one log.
    if (!g_connectionLost.exchange(true))
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "X connection lost: the window layer stops");
}

int HandleXError(::Display* display, XErrorEvent* error);
} // namespace

UIX11Display* UIX11Display::Default()
{
    // Held during the whole opening, so threads racing on the first call wait and then get the
    // same answer.
    std::lock_guard<std::mutex> guard(g_openLock);
    if (g_openTried)
        return g_display;
    g_openTried = true;
    auto* display = new UIX11Display;
    if (!display->Open())
    {
        delete display;
        return nullptr;
    }
    g_display = display;
    return g_display;
}

void UIX11Display::CloseDefault()
{
    std::lock_guard<std::mutex> guard(g_openLock);
    if (g_display != nullptr)
    {
        // The old handler goes back before the connections are closed and forgotten. A null value
        // makes Xlib reinstall its default, which is what null stood for when it was saved.
        XSetErrorHandler(g_previousHandler);
        g_errors.main = nullptr;
        g_errors.query = nullptr;
        delete g_display;
    }
    // Clearing g_openTried as well lets the next Default() try again, even after an earlier
    // failure.
    g_display = nullptr;
    g_openTried = false;
    g_previousHandler = nullptr;
    g_defaultHandler = nullptr;
}

bool UIX11Display::Open()
{
    m_impl = std::make_unique<Impl>();
    m_display = XOpenDisplay(nullptr);
    if (m_display == nullptr)
        return false;
    // Opened by the main connection's own display string, so both are sure to name the same
    // server; atoms interned on one are therefore valid on the other.
    m_impl->query = XOpenDisplay(DisplayString(m_display));
    if (m_impl->query == nullptr)
    {
        // The pointer is cleared after closing because the destructor, run by Default() on
        // failure, would otherwise close the connection a second time.
        XCloseDisplay(m_display);
        m_display = nullptr;
        return false;
    }
    m_screen = DefaultScreen(m_display);
    m_root = RootWindow(m_display, m_screen);
    m_impl->opener = pthread_self();
    // Set before HandleXError is installed, since the handler recognises our connections by these
    // pointers.
    g_errors.main = m_display;
    g_errors.query = m_impl->query;
    XSetIOErrorExitHandler(m_display, HandleConnectionLost, nullptr);
    XSetIOErrorExitHandler(m_impl->query, HandleConnectionLost, nullptr);
    // Learn Xlib's own handler so that errors of other connections are not
    // forwarded to it: it would end the process (a host's process).
    g_previousHandler = XSetErrorHandler(nullptr);
    // The call above installed Xlib's default and returned the earlier handler; this one installs
    // ours and returns that default. If the two are equal, nobody had set a handler of their own
    // and there is nothing to forward to.
    g_defaultHandler = XSetErrorHandler(HandleXError);
    if (g_previousHandler == g_defaultHandler)
        g_previousHandler = nullptr;
    return true;
}

UIX11Display::~UIX11Display()
{
    if (m_impl != nullptr && m_impl->query != nullptr)
        XCloseDisplay(m_impl->query);
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

namespace
{
// The process-wide handler: our two connections are known here; errors of
// other connections (a host's) go to the handler that was there before.
int HandleXError(::Display* display, XErrorEvent* error)
{
    const bool main = display == g_errors.main;
    const bool query = display == g_errors.query;
    if (!main && !query)
    {
        // An error of a connection that is not ours: it goes to the earlier handler if there was
        // one, otherwise it is logged and the process goes on.
        if (g_previousHandler != nullptr)
            return g_previousHandler(display, error);
        char text[128] = {};
        XGetErrorText(display, error->error_code, text, sizeof text);
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "X error on another connection: %s (request %d)", text,
                               error->request_code);
        return 0;
    }
    g_errors.errors.fetch_add(1);
    if (query)
    {
        // QueryPointer compares this count before and after its request to learn whether the
        // request failed.
        g_errors.queryErrors.fetch_add(1);
        return 0;
    } // QueryPointer answers false; a vanished window is expected.
    if (g_errors.trapDepth > 0)
    {
        // Only the first code is kept, as later errors are often just consequences of it.
        if (g_errors.trappedError == 0)
            g_errors.trappedError = error->error_code;
        return 0;
    }
    // A host that destroys its window before ours gives BadWindow here: it
    // is logged and the window layer goes on.
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    print_log_message_full(kLogToConsole, nullptr, 0, "X error: %s (request %d.%d, resource 0x%lx)",
                           text, error->request_code, error->minor_code, error->resourceid);
    return 0;
}
} // namespace

int UIX11Display::ConnectionFd() const
{
    return ConnectionNumber(m_display);
}

UIX11Display::AtomId UIX11Display::Atom(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    {
        // The lock is released before asking the server, so a slow round trip does not block
        // lookups of cached names. Two threads may then intern the same new name, which is
        // harmless: the server gives both the same atom and emplace keeps the first entry.
        std::lock_guard<std::mutex> guard(m_impl->atomLock);
        auto found = m_impl->atoms.find(name);
        if (found != m_impl->atoms.end())
            return found->second;
    }
    ::Atom atom;
    if (IsMainThread())
        atom = XInternAtom(m_display, name, False);
    else
    {
        std::lock_guard<std::mutex> guard(m_impl->queryLock);
        atom = XInternAtom(m_impl->query, name, False);
    }
    std::lock_guard<std::mutex> guard(m_impl->atomLock);
    m_impl->atoms.emplace(name, atom);
    return atom;
}

bool UIX11Display::IsMainThread() const
{
    PMainQueue& queue = PMainQueue::Main();
    if (queue.IsMainQueue())
        return true;
    // The opening thread is only a fallback; once a main thread is registered with the queue, the
    // queue alone decides.
    return !queue.HasMainThread() && pthread_equal(m_impl->opener, pthread_self()) != 0;
}

void UIX11Display::RegisterWindow(WindowId window, EventHandler handler)
{
    std::lock_guard<std::mutex> guard(m_impl->routeLock);
    m_impl->handlers[window] = std::make_shared<EventHandler>(std::move(handler));
}

void UIX11Display::UnregisterWindow(WindowId window)
{
    std::lock_guard<std::mutex> guard(m_impl->routeLock);
    m_impl->handlers.erase(window);
}

bool UIX11Display::IsRegistered(WindowId window) const
{
    std::lock_guard<std::mutex> guard(m_impl->routeLock);
    return m_impl->handlers.count(window) != 0;
}

int UIX11Display::AddEventFilter(EventFilter filter)
{
    std::lock_guard<std::mutex> guard(m_impl->routeLock);
    const int id = m_impl->nextFilter++;
    m_impl->filters.emplace_back(id, std::make_shared<EventFilter>(std::move(filter)));
    return id;
}

void UIX11Display::RemoveEventFilter(int id)
{
    std::lock_guard<std::mutex> guard(m_impl->routeLock);
    auto& filters = m_impl->filters;
    filters.erase(std::remove_if(filters.begin(), filters.end(),
                                 [id](const auto& entry) { return entry.first == id; }),
                  filters.end());
}

void UIX11Display::Dispatch(_XEvent* event)
{
    XEvent* xevent = reinterpret_cast<XEvent*>(event);
    std::vector<std::shared_ptr<EventFilter>> filters;
    std::shared_ptr<EventHandler> handler;
    {
        // Copies the filters, newest first, and the window's handler. Changes made while the event
        // is being handled take effect from the next event: a filter removed by an earlier one
        // still sees this event.
        std::lock_guard<std::mutex> guard(m_impl->routeLock);
        for (auto it = m_impl->filters.rbegin(); it != m_impl->filters.rend(); ++it)
            filters.push_back(it->second);
        auto found = m_impl->handlers.find(xevent->xany.window);
        if (found != m_impl->handlers.end())
            handler = found->second;
    }
    // Handlers run outside the lock: they may register, unregister or run
    // a nested loop.
    for (const auto& filter : filters)
        if ((*filter)(event))
            return;
    if (handler != nullptr)
        (*handler)(event);
}

bool UIX11Display::IsConnectionLost() const
{
    return g_connectionLost.load();
}

int UIX11Display::Pump()
{
    int count = 0;
    while (!g_connectionLost.load() && XPending(m_display) > 0)
    {
        XEvent event;
        XNextEvent(m_display, &event);
        Dispatch(reinterpret_cast<_XEvent*>(&event));
        ++count;
    }
    // Tasks run after the X events and also when the connection is lost, so threads waiting on the
    // main queue are still served.
    count += PMainQueue::Main().Drain();
    if (!g_connectionLost.load())
        XFlush(m_display);
    return count;
}

bool UIX11Display::WaitForEvents(int64_t deadline)
{
    PMainQueue& queue = PMainQueue::Main();
    for (;;)
    {
        const bool lost = g_connectionLost.load();
        // XPending also flushes the output buffer and reads what has arrived into Xlib's queue.
        // Polling without it could sleep while events already sit in that queue, where the socket
        // no longer shows them.
        if ((!lost && XPending(m_display) > 0) || queue.Pending() > 0)
            return true;
        const int64_t now = p_system_time();
        if (now >= deadline)
            return false;
        // A dead connection stays readable: only the queue is watched then.
        pollfd fds[2] = {{queue.Fd(), POLLIN, 0}, {ConnectionNumber(m_display), POLLIN, 0}};
        // With a lost connection the second entry is left out; otherwise poll would return at once
        // each time and the loop would spin.
        const int count = lost ? 1 : 2;
        // Without the eventfd, tasks are noticed every 10 ms.
        int64_t waitMs = (deadline - now + 999) / 1000;
        if (queue.Fd() < 0 && waitMs > 10)
            waitMs = 10;
        // Rounding up above turns 1 microsecond left into 1 ms rather than 0, which would spin
        // until the deadline. This cap keeps a distant deadline within poll's int range; the loop
        // simply checks again and sleeps on.
        if (waitMs > 1000)
            waitMs = 1000;
        poll(fds, count, static_cast<int>(waitMs));
    }
}

namespace
{
// Main thread only, like the loops themselves.
int g_modalDepth = 0;
// Ticket value handed to starting loops; raising it ends the loops running now, while loops begun
// later get the new value and go on.
uint64_t g_modalGeneration = 0;
// The registry; closers run outside the lock.
std::mutex g_waitedLock;
// One window served by the normal pump. For a panel 200 asked from editor 100, from and owner are
// both 100; for a question asked from panel 200, from is 200 and owner is 100.
struct WaitedWindow
{
    int id = 0;
    UIX11Display::WindowId from = 0; // as registered
    UIX11Display::WindowId owner = 0;
    UIX11Display::WindowId window = 0;
    std::function<void()> close;
};
std::vector<WaitedWindow> g_waited;
int g_lastWaited = 0;

// The owner of a window asked from window.
UIX11Display::WindowId OwnerOf(UIX11Display::WindowId window)
{
    // A window shown for one of ours (a panel's question) belongs to that
    // one's owner; nesting is shallow, and the registry holds no cycle.
    for (int depth = 0; window != 0 && depth < 8; ++depth)
    {
        // An owner of 0 must stop the loop before this search, since entries registered without a
        // window of their own hold 0 and would match. The caller holds g_waitedLock.
        auto found = std::find_if(g_waited.begin(), g_waited.end(),
                                  [window](const WaitedWindow& w) { return w.window == window; });
        if (found == g_waited.end())
            break;
        window = found->owner;
    }
    return window;
}
} // namespace

int UIX11Display::AddWaitedWindow(WindowId owner, std::function<void()> close, WindowId window)
{
    std::lock_guard<std::mutex> guard(g_waitedLock);
    g_waited.push_back({++g_lastWaited, owner, OwnerOf(owner), window, std::move(close)});
    return g_lastWaited;
}

void UIX11Display::RemoveWaitedWindow(int id)
{
    std::lock_guard<std::mutex> guard(g_waitedLock);
    // An id that is no longer there is ignored, so a closer may call this for an entry
    // CloseWaitedWindows has already taken out.
    for (auto it = g_waited.begin(); it != g_waited.end(); ++it)
        if (it->id == id)
        {
            g_waited.erase(it);
            return;
        }
}

bool UIX11Display::CloseWaitedWindows(WindowId owner)
{
    // The owner's windows open now; a waiter a closer releases may ask for
    // another window, which opens on a later turn.
    std::vector<WaitedWindow> closing;
    {
        std::lock_guard<std::mutex> guard(g_waitedLock);
        for (auto it = g_waited.begin(); it != g_waited.end();)
        {
            // With the panel and question above, closing for 100 takes both, while closing for 200
            // takes only the question.
            if (it->owner == owner || it->from == owner)
            {
                closing.push_back(std::move(*it));
                it = g_waited.erase(it);
            }
            else
                ++it;
        }
    }
    // The entries have left the registry and the lock is free, so a closer can add or remove
    // waited windows without deadlocking on the mutex.
    for (auto& window : closing)
        if (window.close)
            window.close();
    return !closing.empty();
}

uint64_t UIX11Display::BeginModalLoop()
{
    ++g_modalDepth;
    return g_modalGeneration;
}

void UIX11Display::EndModalLoop()
{
    if (g_modalDepth > 0)
        --g_modalDepth;
}

bool UIX11Display::ModalLoopEnded(uint64_t ticket) const
{
    return ticket != g_modalGeneration;
}

bool UIX11Display::EndModalLoops(WindowId owner)
{
    const bool closed = CloseWaitedWindows(owner);
    if (g_modalDepth == 0)
        return closed;
    // Raised only while a loop runs. Two nested loops holding ticket 4 both see 5 and end, whoever
    // their owner is; a loop begun afterwards holds 5 and is not affected.
    ++g_modalGeneration;
    return true;
}

bool UIX11Display::PumpUntil(const std::function<bool()>& done, int64_t deadline)
{
    for (;;)
    {
        // Pumping comes before the test and the test before the deadline, so even a deadline
        // already past gets one turn, and an answer arriving in the last turn still counts.
        Pump();
        if (done())
            return true;
        if (p_system_time() >= deadline)
            return false;
        WaitForEvents(deadline);
    }
}

void UIX11Display::Flush()
{
    if (!g_connectionLost.load())
        XFlush(m_display);
}

void UIX11Display::Sync()
{
    if (!g_connectionLost.load())
        XSync(m_display, False);
}

void UIX11Display::BeginErrorTrap()
{
    // The outermost trap first collects the errors of earlier requests and then discards them, so
    // they are not blamed on the trapped ones. The depth is already 1 during this Sync, so they
    // are not logged either, only counted.
    if (g_errors.trapDepth++ == 0)
    {
        Sync();
        g_errors.trappedError = 0;
    }
}

int UIX11Display::EndErrorTrap()
{
    // Errors arrive asynchronously; without this round trip those of the last requests would come
    // after the trap had closed.
    Sync();
    const int error = g_errors.trappedError;
    // The code is cleared only when the outermost trap ends, so an error inside an inner trap is
    // answered by the inner End and again by the outer one.
    if (g_errors.trapDepth > 0 && --g_errors.trapDepth == 0)
        g_errors.trappedError = 0;
    return error;
}

int UIX11Display::CountErrors() const
{
    return g_errors.errors.load();
}

bool UIX11Display::QueryPointer(WindowId window, int* windowX, int* windowY, int* rootX, int* rootY,
                                unsigned* mask)
{
    if (g_connectionLost.load())
        return false;
    std::lock_guard<std::mutex> guard(m_impl->queryLock);
    ::Display* display = m_impl->query;
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned state = 0;
    // The query waits for its reply, so its error is counted before it returns. Uses of this
    // connection hold queryLock, so a changed count belongs to this call.
    const int errorsBefore = g_errors.queryErrors.load();
    const Bool same = XQueryPointer(display,
                                    window != 0 ? static_cast<::Window>(window)
                                                : RootWindow(display, DefaultScreen(display)),
                                    &root, &child, &rx, &ry, &wx, &wy, &state);
    if (g_errors.queryErrors.load() != errorsBefore)
        return false;
    // Reached also when the pointer is on another screen: the outputs are then written although
    // the answer is false. After a failed query they are left untouched.
    if (windowX != nullptr)
        *windowX = wx;
    if (windowY != nullptr)
        *windowY = wy;
    if (rootX != nullptr)
        *rootX = rx;
    if (rootY != nullptr)
        *rootY = ry;
    if (mask != nullptr)
        *mask = state;
    return same == True;
}
