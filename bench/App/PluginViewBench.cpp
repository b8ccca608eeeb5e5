// The editor view on a real X server (DISPLAY), driven as a Linux host
// drives it from its UI thread:
// - attached() to the first frame presented in the host's window (reported;
//   the first iteration builds the editor, later ones reattach its tree);
// - a host resize (its window, then onSize) to the next presented frame
//   (goal: within one 16 ms frame);
// - onFDIsSet with nothing pending, per call (goal: under 5 us; hosts call
//   it often);
// - G pressed through the view to the next presented frame (reported).
// Without an X server the benchmarks report an error and stop.
#include "CantivoEditor.h"
#include "CantivoPlugin.h"
#include "PSystemTime.h"
#include "PlugView.h"
#include "PluginEditor.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace vst3;

namespace
{

void UseTemporaryHome()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    char pattern[] = "/tmp/cantivo-viewbench-XXXXXX";
    if (mkdtemp(pattern) != nullptr)
        setenv("HOME", pattern, 1);
}

// The host's frame and run loop: records what the view registers.
class Frame : public IPlugFrame, public IRunLoop
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        if (std::memcmp(iid, kIRunLoopIID.bytes, 16) == 0)
        {
            *obj = static_cast<IRunLoop*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult resizeView(IPlugView* view, ViewRect* r) override { return view->onSize(r); }
    tresult registerEventHandler(IEventHandler* h, FileDescriptor fd) override
    {
        handlers.push_back({h, fd});
        return kResultOk;
    }
    tresult unregisterEventHandler(IEventHandler* h) override
    {
        for (size_t i = 0; i < handlers.size(); ++i)
            if (handlers[i].first == h)
            {
                handlers.erase(handlers.begin() + static_cast<long>(i));
                return kResultOk;
            }
        return kInvalidArgument;
    }
    tresult registerTimer(ITimerHandler* t, TimerInterval) override
    {
        timer = t;
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler*) override
    {
        timer = nullptr;
        return kResultOk;
    }
    std::vector<std::pair<IEventHandler*, FileDescriptor>> handlers;
    ITimerHandler* timer = nullptr;
};

struct Rig
{
    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<CantivoPlugin> plug;
    plug::PlugView* view = nullptr;
    Frame frame;

    bool Open()
    {
        UseTemporaryHome();
        RegisterCantivoEditor();
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return false;
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 600, 0, 0,
                                     0);
        XMapWindow(display, parent);
        XSync(display, False);
        plug = std::make_unique<CantivoPlugin>();
        view = new plug::PlugView(nullptr, plug.get());
        view->setFrame(&frame);
        return true;
    }
    // Open, the view attached to the parent and its first frame presented.
    bool OpenAttached()
    {
        return Open() &&
               view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID") == kResultOk &&
               PumpUntilPresented(0);
    }
    ~Rig()
    {
        if (view != nullptr)
        {
            view->removed();
            view->setFrame(nullptr);
            view->release();
        }
        plug.reset();
        if (display != nullptr)
        {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }
    int Presents() const
    {
        UIWindowVisage* window = plug->PlatformWindow();
        return window != nullptr
                   ? static_cast<UIX11Backend*>(window->Backend())->CountPresents()
                   : 0;
    }
    // Runs the host loop's work until the window presented after `after`,
    // at most a second; false when it did not.
    bool PumpUntilPresented(int after)
    {
        const int64_t deadline = p_system_time() + 1000000;
        while (Presents() <= after)
        {
            if (p_system_time() > deadline)
                return false;
            plug->OnEditorEvents();
        }
        return true;
    }
};

void BM_ViewAttachToFirstPresent(benchmark::State& state)
{
    Rig rig;
    if (!rig.Open())
    {
        state.SkipWithError("no X server (DISPLAY)");
        return;
    }
    for (auto _ : state)
    {
        if (rig.view->attached(reinterpret_cast<void*>(rig.parent), "X11EmbedWindowID") !=
                kResultOk ||
            !rig.PumpUntilPresented(0))
        {
            state.SkipWithError("the view did not present");
            return;
        }
        state.PauseTiming();
        rig.view->removed();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ViewAttachToFirstPresent)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HostResizeToPresent(benchmark::State& state)
{
    Rig rig;
    if (!rig.OpenAttached())
    {
        state.SkipWithError("no X server (DISPLAY) or no view");
        return;
    }
    bool wide = false;
    for (auto _ : state)
    {
        wide = !wide;
        const int w = wide ? 1300 : 1200, h = wide ? 700 : 600;
        const int before = rig.Presents();
        XResizeWindow(rig.display, rig.parent, static_cast<unsigned>(w),
                      static_cast<unsigned>(h));
        XFlush(rig.display);
        ViewRect r{0, 0, w, h};
        rig.view->onSize(&r);
        if (!rig.PumpUntilPresented(before))
        {
            state.SkipWithError("the resize did not present");
            return;
        }
    }
}
BENCHMARK(BM_HostResizeToPresent)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_OnFDIsSetIdle(benchmark::State& state)
{
    Rig rig;
    if (!rig.OpenAttached() || rig.frame.handlers.empty())
    {
        state.SkipWithError("no X server (DISPLAY) or no view");
        return;
    }
    // Let the first frames and queued work settle.
    for (int i = 0; i < 50; ++i)
        rig.plug->OnEditorEvents();
    IEventHandler* handler = rig.frame.handlers[0].first;
    const FileDescriptor fd = rig.frame.handlers[0].second;
    for (auto _ : state)
        handler->onFDIsSet(fd);
}
BENCHMARK(BM_OnFDIsSetIdle)->Unit(benchmark::kMicrosecond);

// G through the attached view (a new melody, the panel refreshed) to the
// next frame presented in the host's window (reported).
void BM_KeyGToPresent(benchmark::State& state)
{
    Rig rig;
    if (!rig.OpenAttached())
    {
        state.SkipWithError("no X server (DISPLAY) or no view");
        return;
    }
    for (int i = 0; i < 50; ++i)
        rig.plug->OnEditorEvents();
    for (auto _ : state)
    {
        const int before = rig.Presents();
        if (rig.view->onKeyDown(u'g', 0, 0) != kResultTrue || !rig.PumpUntilPresented(before))
        {
            state.SkipWithError("G was not taken or did not present");
            return;
        }
    }
}
BENCHMARK(BM_KeyGToPresent)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace


