#pragma once
// The built bundle as a host uses it: dlopen, ModuleEntry, the factory's
// first class as an initialised component, set up for 128-frame blocks at
// 48 kHz and processing; the destructor releases all and closes the module.
// Shared by the plug-in benchmarks and the load probe they spawn.
#include "VST3ABI.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace bundle_bench
{
constexpr int kFrames = 128;
constexpr double kRate = 48000.0;

// What the load probe sends back through its pipe (same machine, same
// layout). Times are CLOCK_MONOTONIC nanoseconds; faults are minor page
// faults (fresh pages) of the probe process.
struct ProbeReport
{
    int64_t firstBlock = 0;      // just after the first processed block
    int64_t loadStarted = 0;     // just before dlopen of the module
    int64_t librariesBefore = 0; // shared objects mapped before dlopen
    int64_t librariesAfter = 0;  // and after the first block
    int64_t faultsBefore = 0;    // before dlopen
    int64_t faultsAfter = 0;     // after the first block
    int64_t extraNanoseconds = 0; // a second instance: create to first block
    int64_t extraFaults = 0;
    int64_t extraResidentKB = 0;  // resident memory it added
    int64_t optionalLibraries = 0; // SoundFont, HTTP, sound-file and SVG libraries mapped
};

class BundleSession
{
public:
    BundleSession() = default;
    BundleSession(const BundleSession&) = delete;
    BundleSession& operator=(const BundleSession&) = delete;
    ~BundleSession() { Close(); }

    // Empty on success, else what failed.
    std::string Open(const std::string& path)
    {
        using namespace vst3;
        m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_module == nullptr)
        {
            const char* error = dlerror();
            return error != nullptr ? error : "dlopen failed";
        }
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(m_module, "ModuleEntry"));
        m_exit = reinterpret_cast<bool (*)()>(dlsym(m_module, "ModuleExit"));
        auto getFactory =
            reinterpret_cast<IPluginFactory* (*)()>(dlsym(m_module, "GetPluginFactory"));
        if (entry == nullptr || m_exit == nullptr || getFactory == nullptr || !entry(m_module))
        {
            m_exit = nullptr;
            return "the bundle lacks its entry points";
        }
        m_factory = getFactory();
        PClassInfo info{};
        void* obj = nullptr;
        if (m_factory == nullptr || m_factory->getClassInfo(0, &info) != kResultOk ||
            m_factory->createInstance(info.cid, kIComponentIID.bytes, &obj) != kResultOk ||
            obj == nullptr)
            return "the factory made no component";
        component = static_cast<IComponent*>(obj);
        if (component->initialize(nullptr) != kResultOk)
            return "initialize failed";
        m_initialized = true;
        void* p = nullptr;
        if (component->queryInterface(kIAudioProcessorIID.bytes, &p) != kResultOk || p == nullptr)
            return "no IAudioProcessor";
        processor = static_cast<IAudioProcessor*>(p);
        p = nullptr;
        if (component->queryInterface(kIEditControllerIID.bytes, &p) == kResultOk)
            controller = static_cast<IEditController*>(p);
        ProcessSetup setup{kRealtime, kSample32, kFrames, kRate};
        processor->setupProcessing(setup);
        component->setActive(1);
        processor->setProcessing(1);
        m_active = true;

        m_ptrs[0] = m_left;
        m_ptrs[1] = m_right;
        std::memset(&m_bus, 0, sizeof(m_bus));
        m_bus.numChannels = 2;
        m_bus.channelBuffers32 = m_ptrs;
        std::memset(&m_data, 0, sizeof(m_data));
        m_data.processMode = kRealtime;
        m_data.symbolicSampleSize = kSample32;
        m_data.numSamples = kFrames;
        m_data.numOutputs = 1;
        m_data.outputs = &m_bus;
        return {};
    }

    vst3::tresult Process() { return processor->process(m_data); }

    // Another instance from the same factory, set up and processing one
    // block as Open does; released at once. False when any step fails.
    bool ProcessAnotherInstance()
    {
        using namespace vst3;
        PClassInfo info{};
        void* obj = nullptr;
        if (m_factory == nullptr || m_factory->getClassInfo(0, &info) != kResultOk ||
            m_factory->createInstance(info.cid, kIComponentIID.bytes, &obj) != kResultOk ||
            obj == nullptr)
            return false;
        auto* other = static_cast<IComponent*>(obj);
        bool ok = other->initialize(nullptr) == kResultOk;
        void* p = nullptr;
        IAudioProcessor* audio = nullptr;
        if (ok && other->queryInterface(kIAudioProcessorIID.bytes, &p) == kResultOk && p != nullptr)
            audio = static_cast<IAudioProcessor*>(p);
        ok = ok && audio != nullptr;
        if (ok)
        {
            ProcessSetup setup{kRealtime, kSample32, kFrames, kRate};
            audio->setupProcessing(setup);
            other->setActive(1);
            audio->setProcessing(1);
            ok = audio->process(m_data) == kResultOk;
            audio->setProcessing(0);
            other->setActive(0);
        }
        if (audio != nullptr)
            audio->release();
        other->terminate();
        other->release();
        return ok;
    }

    // The editor view, attached to no parent window as a host without one
    // would, given frame first when there is one (it must outlive the view);
    // null when the plug-in has none.
    vst3::IPlugView* OpenView(vst3::IPlugFrame* frame = nullptr)
    {
        if (controller == nullptr || m_view != nullptr)
            return m_view;
        m_view = controller->createView(vst3::kViewTypeEditor);
        if (m_view == nullptr)
            return nullptr;
        if (frame != nullptr)
        {
            m_view->setFrame(frame);
            m_framed = true;
        }
        if (m_view->attached(nullptr, vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultOk)
        {
            if (m_framed)
                m_view->setFrame(nullptr);
            m_framed = false;
            m_view->release();
            m_view = nullptr;
        }
        return m_view;
    }

    void Close()
    {
        if (m_view != nullptr)
        {
            m_view->removed();
            if (m_framed)
                m_view->setFrame(nullptr);
            m_framed = false;
            m_view->release();
            m_view = nullptr;
        }
        if (m_active)
        {
            processor->setProcessing(0);
            component->setActive(0);
            m_active = false;
        }
        if (controller != nullptr)
            controller->release();
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            if (m_initialized)
                component->terminate();
            component->release();
        }
        controller = nullptr;
        processor = nullptr;
        component = nullptr;
        m_initialized = false;
        if (m_factory != nullptr)
            m_factory->release();
        m_factory = nullptr;
        if (m_exit != nullptr)
            m_exit();
        m_exit = nullptr;
        if (m_module != nullptr)
            dlclose(m_module);
        m_module = nullptr;
    }

    vst3::IComponent* component = nullptr;
    vst3::IAudioProcessor* processor = nullptr;
    vst3::IEditController* controller = nullptr;

private:
    void* m_module = nullptr;
    bool (*m_exit)() = nullptr;
    vst3::IPluginFactory* m_factory = nullptr;
    vst3::IPlugView* m_view = nullptr;
    bool m_framed = false;
    bool m_initialized = false;
    bool m_active = false;
    float m_left[kFrames] = {};
    float m_right[kFrames] = {};
    float* m_ptrs[2] = {};
    vst3::AudioBusBuffers m_bus;
    vst3::ProcessData m_data;
};
} // namespace bundle_bench
