// The editor view on a real X server (DISPLAY), driven as a Linux host
// drives it from its UI thread:
// - attached() to the first frame presented in the host's window (reported;
//   the first iteration builds the editor, later ones reattach its tree);
// - a host resize (its window, then onSize) to the next presented frame
//   (goal: within one 16 ms frame);
// - onFDIsSet with nothing pending, per call (goal: under 5 us; hosts call
//   it often);
// - G pressed through the view to the next presented frame (reported);
// - a fresh instance holding a long melody's state (16 to 1,024 bars):
//   createView to the first presented frame (goal: under 100 ms at 1,024).
// Without an X server the benchmarks report an error and stop.
#include "../FreshPages.h"
#include "BundleSupport.h"
#include "CantivoEditor.h"
#include "CantivoPlugin.h"
#include "LongMelody.h"
#include "PSystemTime.h"
#include "PlugView.h"
#include "PluginEditor.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "VST3Instance.h"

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

// Frames the plug-in's current window has presented; 0 without one.
int PresentsOf(CantivoPlugin* plug)
{
    UIWindowVisage* window = plug->PlatformWindow();
    return window != nullptr ? static_cast<UIX11Backend*>(window->Backend())->CountPresents() : 0;
}

// Runs the host loop's work until the window presented after `after`, at
// most a second; false when it did not.
bool PumpPresented(CantivoPlugin* plug, int after)
{
    const int64_t deadline = p_system_time() + 1000000;
    while (PresentsOf(plug) <= after)
    {
        if (p_system_time() > deadline)
            return false;
        plug->OnEditorEvents();
    }
    return true;
}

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
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 600, 0, 0, 0);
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
    int Presents() const { return PresentsOf(plug.get()); }
    bool PumpUntilPresented(int after) { return PumpPresented(plug.get(), after); }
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
        XResizeWindow(rig.display, rig.parent, static_cast<unsigned>(w), static_cast<unsigned>(h));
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

// A host opening a project: a fresh instance (component and controller at
// once) set up and processing, a long melody's state set while it has no
// editor, then createView, attached() to the host's window and pumped to
// the first presented frame (timed, fresh pages counted). Goal: under
// 100 ms at 1,024 bars. The first iteration also pays the process's first
// editor (fonts, icons); run with repetitions and read the medians.
void BM_LongMelodyAttachToFirstPresent(benchmark::State& state)
{
    bundle_bench::BenchHome home;
    RegisterCantivoEditor();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        state.SkipWithError("no X server (DISPLAY)");
        return;
    }
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 600, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    const std::vector<uint8_t>& melody =
        long_melody::MelodyOfBars(static_cast<int>(state.range(0))).state;
    long pages = 0;
    const char* failed = nullptr;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto* plug = new CantivoPlugin();
        auto* instance = new plug::VST3Instance(plug); // owns plug
        IComponent* component = instance->AsComponent();
        void* obj = nullptr;
        component->queryInterface(kIAudioProcessorIID.bytes, &obj);
        auto* processor = static_cast<IAudioProcessor*>(obj);
        obj = nullptr;
        component->queryInterface(kIEditControllerIID.bytes, &obj);
        auto* controller = static_cast<IEditController*>(obj);
        component->initialize(nullptr);
        ProcessSetup setup{kRealtime, kSample32, 128, 48000.0};
        processor->setupProcessing(setup);
        component->setActive(1);
        processor->setProcessing(1);
        bundle_bench::MemoryStream stream;
        stream.bytes = melody;
        if (component->setState(&stream) != kResultOk)
            failed = "setState refused the melody";
        Frame frame;
        const long before = bench_pages::MinorFaults();
        state.ResumeTiming();

        IPlugView* view = controller->createView(kViewTypeEditor);
        if (view != nullptr)
        {
            view->setFrame(&frame);
            if (view->attached(reinterpret_cast<void*>(parent), "X11EmbedWindowID") != kResultOk ||
                !PumpPresented(plug, 0))
                failed = "the view did not present";
        }
        else
            failed = "no view";

        state.PauseTiming();
        pages += bench_pages::MinorFaults() - before;
        if (view != nullptr)
        {
            view->removed();
            view->setFrame(nullptr);
            view->release();
        }
        processor->setProcessing(0);
        component->setActive(0);
        component->terminate();
        controller->release();
        processor->release();
        component->release();
        state.ResumeTiming();
        if (failed != nullptr)
            break;
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    if (failed != nullptr)
        state.SkipWithError(failed);
    state.counters["state_bytes"] = static_cast<double>(melody.size());
    bench_pages::Report(state, pages);
}
BENCHMARK(BM_LongMelodyAttachToFirstPresent)
    ->Arg(16)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
