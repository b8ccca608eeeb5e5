// The file panels shown in real X11 windows: the process's file-panel runner
// opens UIFilePanelWindow over an X11 backend from the main queue and
// returns; the display's normal pump (a host's run loop) serves the panel,
// and its answer goes to the thread that waits for it.
#include "PFilePanel.h"
#include "PLog.h"
#include "PMainQueue.h"
#include "PSystemTime.h"
#include "UIFilePanelWindow.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "UIX11Display.h"

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace
{

std::atomic<uint64_t> g_openPanel{0};

// The panel that shows now. Main thread only: one panel at a time, so a
// second request (which may come while the first shows, the loop turning
// on) brings the open one forward and is answered as a cancel.
struct PanelSession
{
    uint64_t id = 0;
    std::unique_ptr<UIFilePanelWindow> panel;
    UIX11Backend* backend = nullptr; // the panel window's
    uint64_t window = 0;
    int filter = 0;
    int waited = 0;
};
std::unique_ptr<PanelSession> g_session;
uint64_t g_lastSession = 0;

void CloseSession(uint64_t id)
{
    if (g_session == nullptr || g_session->id != id)
        return;
    std::unique_ptr<PanelSession> session = std::move(g_session);
    g_openPanel.store(0);
    UIX11Display* display = UIX11Display::Default();
    if (display != nullptr)
    {
        display->RemoveEventFilter(session->filter);
        display->RemoveWaitedWindow(session->waited);
    }
    // Its window goes from the screen now, and a question it asked goes
    // with it (one still on its way finds the window gone and is answered
    // unshown).
    session->backend->Destroy();
    if (display != nullptr)
        display->CloseWaitedWindows(session->window);
    // The panel's thread may be waiting for this one (a question on its
    // way): it is not waited for here, but ends the panel itself once the
    // work in hand is done.
    UIFilePanelWindow::Dispose(session->panel.release());
}

int RunFilePanelAnywhere(const PFilePanelRequest& request, std::vector<std::string>& paths)
{
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr)
        return -1;
    if (display->IsMainThread())
        return UIX11RunFilePanel(request, &paths);
    // Xlib belongs to the main thread: the panel opens there and the caller
    // waits here for the user. A request whose view went before it showed
    // never shows.
    return PFilePanelAwaitOnMainQueue([request](PFilePanelReply reply)
                                      { return UIX11OpenFilePanel(request, std::move(reply)); },
                                      &paths, request.owner);
}

} // namespace

void UIX11InstallFilePanelHandler()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // A runner installed before (a test's script) stays.
                       PFilePanelHandler previous = PSetFilePanelHandler(&RunFilePanelAnywhere);
                       if (previous)
                           PSetFilePanelHandler(std::move(previous));
                   });
}

std::function<void()> UIX11OpenFilePanel(const PFilePanelRequest& request, PFilePanelReply reply)
{
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr || !display->IsMainThread() || request.Cancelled())
    {
        reply(-1, {});
        return {};
    }
    if (g_session != nullptr)
    {
        // The user sees the panel that answers first, brought forward.
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "File panel asked while one is open: that one is brought forward");
        g_session->backend->Activate();
        reply(-1, {});
        return {};
    }
    auto session = std::make_unique<PanelSession>();
    const uint64_t id = ++g_lastSession;
    session->id = id;
    auto* backend = new UIX11Backend;
    backend->SetOwnerWindow(request.parentWindow);
    session->backend = backend;
    session->panel = std::make_unique<UIFilePanelWindow>(request, backend);
    UIFilePanelWindow* panel = session->panel.get();
    // On the panel window's thread: the answer goes out at once; the window
    // closes on the main queue's next turn.
    panel->SetFinishedCallback(
        [panel, reply, id]
        {
            reply(panel->Result(), panel->Paths());
            PMainQueue::Main().Submit([id] { CloseSession(id); });
        });
    panel->Open();
    const uint64_t window = backend->WindowId();
    session->window = window;
    g_openPanel.store(window);
    // Closed with the view it was asked for, like every window of ours.
    session->waited = display->AddWaitedWindow(
        request.parentWindow,
        [id, reply]
        {
            reply(-1, {});
            CloseSession(id);
        },
        window);
    // A panel window destroyed from outside answers as a cancel; it is
    // closed after its own handler has seen the event.
    session->filter = display->AddEventFilter(
        [window, id, reply](_XEvent* event)
        {
            const XEvent* x = reinterpret_cast<const XEvent*>(event);
            if (x->type == DestroyNotify && x->xdestroywindow.window == window)
                PMainQueue::Main().Submit(
                    [id, reply]
                    {
                        reply(-1, {});
                        CloseSession(id);
                    });
            return false;
        });
    g_session = std::move(session);
    return [id] { CloseSession(id); };
}

int UIX11RunFilePanel(const PFilePanelRequest& request, std::vector<std::string>* paths)
{
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr || !display->IsMainThread() || request.Cancelled())
        return -1;
    struct Answer
    {
        std::mutex lock;
        bool done = false;
        int result = -1;
        std::vector<std::string> paths;
    };
    auto answer = std::make_shared<Answer>();
    const std::function<void()> close =
        UIX11OpenFilePanel(request,
                           [answer](int result, std::vector<std::string> chosen)
                           {
                               std::lock_guard<std::mutex> guard(answer->lock);
                               if (answer->done)
                                   return;
                               answer->done = true;
                               answer->result = result;
                               answer->paths = std::move(chosen);
                           });
    if (!close)
        return -1;
    const auto answered = [answer]
    {
        std::lock_guard<std::mutex> guard(answer->lock);
        return answer->done;
    };
    // A request made on the main thread itself has no other thread to wait
    // for the user, so it keeps a loop of its own here (only the display
    // is pumped meanwhile). Requests from other threads never get here.
    // The user answers in their own time: no deadline, a look every second.
    const uint64_t ticket = display->BeginModalLoop();
    const auto over = [&answered, &request, display, ticket]
    { return answered() || display->ModalLoopEnded(ticket) || request.Cancelled(); };
    while (!over())
        display->PumpUntil(over, p_system_time() + 1000000);
    display->EndModalLoop();
    close();
    // A loop ended from outside (its view is going) is a cancel.
    std::lock_guard<std::mutex> guard(answer->lock);
    if (!answer->done || answer->result != 0)
        return -1;
    if (paths != nullptr)
        *paths = answer->paths;
    return 0;
}

uint64_t UIX11OpenFilePanelWindow()
{
    return g_openPanel.load();
}
