// Key press to new state, as the user feels it through a host: the built
// bundle is loaded, set up and its editor view attached to a frame with a
// run loop; each iteration presses G (Generate Melody) through the view and
// polls getState until the state differs from the one before the key. The
// time from the key to the first changed state is the measure (manual
// time); goal: under 5 ms for the default melody. The state is asked for
// every 100 us, as a host polls, so that the polls do not crowd out the
// window thread that does the key's work.
//
// Run the Release tree: build/bench/AppBench --benchmark_filter=GenerateKey
#include "VST3ABI.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vst3;

namespace
{

constexpr int32 kBlock = 128;
constexpr double kSampleRate = 48000.0;

class KeyBenchHome
{
public:
    KeyBenchHome()
    {
        char pattern[] = "/tmp/cantivo-keybench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        m_path = dir != nullptr ? dir : "/tmp";
        std::filesystem::create_directories(m_path + "/Documents/Cantivo/Settings");
        const char* old = std::getenv("HOME");
        m_oldHome = old != nullptr ? old : "";
        setenv("HOME", m_path.c_str(), 1);
    }
    ~KeyBenchHome()
    {
        setenv("HOME", m_oldHome.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

private:
    std::string m_path;
    std::string m_oldHome;
};

// A growing memory stream, as hosts hand getState.
class Stream : public IBStream
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (UidEqual(iid, kFUnknownIID.bytes) || UidEqual(iid, kIBStreamIID.bytes))
        {
            *obj = static_cast<IBStream*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult read(void*, int32, int32* numBytesRead) override
    {
        if (numBytesRead != nullptr)
            *numBytesRead = 0;
        return kResultOk;
    }
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
            return kInvalidArgument;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        m_bytes.insert(m_bytes.end(), bytes, bytes + numBytes);
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult seek(int64, int32, int64* result) override
    {
        if (result != nullptr)
            *result = static_cast<int64>(m_bytes.size());
        return kResultOk;
    }
    tresult tell(int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = static_cast<int64>(m_bytes.size());
        return kResultOk;
    }
    std::vector<uint8_t> m_bytes;
};

// The view's frame with a run loop (the key's work runs on the plug-in's
// window thread, so the timers are fired once after the view is attached).
class Frame : public IPlugFrame, public IRunLoop
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (UidEqual(iid, kFUnknownIID.bytes) || UidEqual(iid, kIPlugFrameIID.bytes))
        {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        if (UidEqual(iid, kIRunLoopIID.bytes))
        {
            *obj = static_cast<IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult resizeView(IPlugView* view, ViewRect* newSize) override
    {
        return view != nullptr ? view->onSize(newSize) : kInvalidArgument;
    }
    tresult registerEventHandler(IEventHandler* handler, FileDescriptor) override
    {
        return handler != nullptr ? kResultOk : kInvalidArgument;
    }
    tresult unregisterEventHandler(IEventHandler*) override { return kResultOk; }
    tresult registerTimer(ITimerHandler* handler, TimerInterval) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        m_timers.push_back(handler);
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        for (size_t i = 0; i < m_timers.size(); ++i)
            if (m_timers[i] == handler)
            {
                m_timers.erase(m_timers.begin() + static_cast<long>(i));
                break;
            }
        return kResultOk;
    }
    void RunTimersOnce()
    {
        const std::vector<ITimerHandler*> timers = m_timers;
        for (ITimerHandler* t : timers)
            t->onTimer();
    }

private:
    std::vector<ITimerHandler*> m_timers;
};

std::string BundleModulePath()
{
    if (const char* bundle = std::getenv("CANTIVO_BUNDLE"))
        return std::string(bundle) + "/Contents/x86_64-linux/Cantivo.so";
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path() / "Cantivo.vst3/Contents/x86_64-linux/Cantivo.so")
        .string();
}

std::vector<uint8_t> StateOf(IComponent* component)
{
    Stream stream;
    if (component->getState(&stream) != kResultOk)
        return {};
    return stream.m_bytes;
}

template <class I> I* Query(FUnknown* object, const Uid& iid)
{
    void* p = nullptr;
    return object->queryInterface(iid.bytes, &p) == kResultOk ? static_cast<I*>(p) : nullptr;
}

void BM_GenerateKeyToNewState(benchmark::State& state)
{
    KeyBenchHome home;
    const std::string path = BundleModulePath();
    if (!std::filesystem::exists(path))
    {
        state.SkipWithError(("no bundle at " + path + " (build the Cantivo target)").c_str());
        return;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        state.SkipWithError(dlerror());
        return;
    }
    auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(module, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExitProc>(dlsym(module, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(module, "GetPluginFactory"));
    if (entry == nullptr || exit == nullptr || getFactory == nullptr || !entry(module))
    {
        dlclose(module);
        state.SkipWithError("the bundle lacks its entry points");
        return;
    }
    IPluginFactory* factory = getFactory();
    PClassInfo info{};
    factory->getClassInfo(0, &info);
    void* obj = nullptr;
    factory->createInstance(info.cid, kIComponentIID.bytes, &obj);
    auto* component = static_cast<IComponent*>(obj);
    component->initialize(nullptr);
    auto* controller = Query<IEditController>(component, kIEditControllerIID);
    auto* processor = Query<IAudioProcessor>(component, kIAudioProcessorIID);
    ProcessSetup setup{kRealtime, kSample32, kBlock, kSampleRate};
    processor->setupProcessing(setup);
    component->setActive(1);
    processor->setProcessing(1);

    Frame frame;
    IPlugView* view = controller->createView(kViewTypeEditor);
    view->setFrame(&frame);
    view->attached(nullptr, kPlatformTypeX11EmbedWindowID);
    frame.RunTimersOnce();

    int64_t polls = 0;
    bool timedOut = false;
    for (auto _ : state)
    {
        const std::vector<uint8_t> before = StateOf(component);
        const auto start = std::chrono::steady_clock::now();
        view->onKeyDown(u'g', 0, 0);
        const auto deadline = start + std::chrono::seconds(5);
        for (;;)
        {
            ++polls;
            if (StateOf(component) != before)
                break;
            if (std::chrono::steady_clock::now() > deadline)
            {
                timedOut = true;
                break;
            }
            // A host asks again shortly rather than spinning on the window's
            // lock, which the key's work needs too.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (timedOut)
            break;
    }
    if (timedOut)
        state.SkipWithError("the state did not change within 5 s of the key");
    state.counters["polls"] =
        benchmark::Counter(static_cast<double>(polls), benchmark::Counter::kAvgIterations);

    view->removed();
    view->setFrame(nullptr);
    view->release();
    processor->setProcessing(0);
    component->setActive(0);
    processor->release();
    controller->release();
    component->terminate();
    component->release();
    factory->release();
    exit();
    dlclose(module);
}
BENCHMARK(BM_GenerateKeyToNewState)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
