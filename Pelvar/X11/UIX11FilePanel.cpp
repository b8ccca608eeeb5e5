// The file panels shown in real X11 windows: the process's file-panel runner
// shows UIFilePanelWindow over an X11 backend and runs a modal loop on the
// main thread until the user accepts or cancels.
#include "PFilePanel.h"
#include "PLog.h"
#include "PMainQueue.h"
#include "PSystemTime.h"
#include "UIFilePanelWindow.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "UIX11Display.h"

#include <atomic>
#include <mutex>

namespace
{

std::atomic<uint64_t> g_openPanel{0};
// Main thread only: a panel's loop pumps the main queue, where a second
// request may wait; it is answered as a cancel rather than nested.
bool g_panelShowing = false;

int RunFilePanelAnywhere(const PFilePanelRequest& request, std::vector<std::string>& paths)
{
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr)
        return -1;
    if (display->IsMainThread())
        return UIX11RunFilePanel(request, &paths);
    // Xlib belongs to the main thread: the caller waits for it there.
    // A request whose view went before it showed never shows.
    return PFilePanelRunOnMainQueue([&request, &paths]
                                    { return UIX11RunFilePanel(request, &paths); },
                                    request.owner);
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

int UIX11RunFilePanel(const PFilePanelRequest& request, std::vector<std::string>* paths)
{
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr || !display->IsMainThread() || request.Cancelled())
        return -1;
    if (g_panelShowing)
    {
        print_log_message_full(kLogToConsole, nullptr, 0, "File panel asked while one is open");
        return -1;
    }
    g_panelShowing = true;
    auto* backend = new UIX11Backend;
    int result = -1;
    {
        UIFilePanelWindow panel(request, backend);
        // The loop below sleeps on the main queue and the X connection; an
        // empty task wakes it when keys (on the window's looper) end it.
        panel.SetFinishedCallback([] { PMainQueue::Main().Submit([] {}); });
        panel.Open();
        const uint64_t outer = g_openPanel.exchange(backend->WindowId());
        // The user answers in their own time: no deadline, a look every
        // second.
        const uint64_t ticket = display->BeginModalLoop();
        const auto over = [&panel, &request, display, ticket]
        { return panel.IsDone() || display->ModalLoopEnded(ticket) || request.Cancelled(); };
        while (!over() && backend->IsLive())
            display->PumpUntil(over, p_system_time() + 1000000);
        display->EndModalLoop();
        g_openPanel.store(outer);
        // A loop ended from outside (its view is going) is a cancel.
        result = panel.IsDone() ? panel.Result() : -1;
        if (result == 0 && paths != nullptr)
            *paths = panel.Paths();
    }
    g_panelShowing = false;
    return result;
}

uint64_t UIX11OpenFilePanelWindow()
{
    return g_openPanel.load();
}
