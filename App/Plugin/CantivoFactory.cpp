// The bundle's three exports: the host finds the plug-in through
// GetPluginFactory, and brackets its use of the module with ModuleEntry and
// ModuleExit. Everything else in the module stays hidden (Cantivo.map).
#include "BitmapsSVG.h"
#include "CantivoEditor.h"
#include "CantivoPlugin.h"
#include "DatabaseSetup.h"
#include "HistoryHandler.h"
#include "PFilePanel.h"
#include "PLog.h"
#include "PThread.h"
#include "PluginFactory.h"
#include "VST3Instance.h"

#include <mutex>

namespace
{

// The process's factory, created by the first GetPluginFactory and
// forgotten when its last reference goes.
std::mutex gFactoryLock;
plug::PluginFactory* gFactory = nullptr;
int gEntryCount = 0;
// How long the last ModuleExit waits for the module's threads to end.
constexpr int64_t kThreadsLeftTimeout = 2000000;

// What the plug-in's instances shared for the life of the module: the last
// exit frees it (the host unmaps the module next, and nothing would own it
// any more), and the next entry's instances make it again.
void ReleaseSharedObjects()
{
    KELDCleanup();
    FreeSVGImageCache();
    ReleasePluginWindowLayer();
    HistoryHandler::ReleaseDefault();
}

void ForgetFactory(plug::PluginFactory* factory)
{
    std::lock_guard<std::mutex> lock(gFactoryLock);
    if (gFactory == factory)
        gFactory = nullptr;
}

vst3::FUnknown* CreateCantivoInstance(void*)
{
    plug::IPlugVST3* plugin = CreateCantivoPlugin();
    if (plugin == nullptr)
        return nullptr;
    return (new plug::VST3Instance(plugin))->AsUnknown();
}

plug::PluginFactory* MakeFactory()
{
    // The plug-in's editor: the shell creates it when the host opens the view.
    RegisterCantivoEditor();
    plug::FactoryDescription info;
    info.vendor = "OrvandelAudioLabs";
    info.url = "https://example.invalid";
    info.email = "mailto:support@example.invalid";
    info.flags = vst3::PFactoryInfo::kUnicode;
    auto* factory = new plug::PluginFactory(info, &ForgetFactory);

    plug::ClassDescription c;
    // 0xF2AEE70D, 0x00DE4F4E, then the maker code "Orvl" and the plug-in
    // code "Zarn" as big-endian words.
    c.cid = vst3::MakeUid(0xF2AEE70D, 0x00DE4F4E, 0x4F72766C, 0x5A61726E);
    c.cardinality = vst3::PClassInfo::kManyInstances;
    c.category = vst3::kVstAudioEffectClass;
    c.name = "Cantivo";
    c.classFlags = vst3::kSimpleModeSupported;
    c.subCategories = "Instrument|Synth";
    c.vendor = "";
    c.version = "1.6.0";
    c.sdkVersion = "VST 3.7.8";
    c.create = &CreateCantivoInstance;
    factory->RegisterClass(c);
    return factory;
}

} // namespace

extern "C"
{

    __attribute__((visibility("default"))) vst3::IPluginFactory* GetPluginFactory()
    {
        std::lock_guard<std::mutex> lock(gFactoryLock);
        if (gFactory != nullptr)
        {
            gFactory->addRef();
            return gFactory;
        }
        gFactory = MakeFactory();
        return gFactory;
    }

    __attribute__((visibility("default"))) bool ModuleEntry(void*)
    {
        std::lock_guard<std::mutex> lock(gFactoryLock);
        gEntryCount++;
        return true;
    }

    __attribute__((visibility("default"))) bool ModuleExit()
    {
        plug::PluginFactory* last = nullptr;
        bool lastExit = false;
        {
            std::lock_guard<std::mutex> lock(gFactoryLock);
            if (gEntryCount <= 0)
                return false;
            if (--gEntryCount == 0)
            {
                lastExit = true;
                last = gFactory;
                gFactory = nullptr;
            }
        }
        // Outside the lock: the last release runs ForgetFactory, which takes it.
        if (last != nullptr)
            last->release();
        if (lastExit)
        {
            // The host unmaps the module next: threads still on their way
            // out (a looper that quit itself, a cancelled file panel's
            // thread) must have left its code. Every editor is gone, so no
            // panel waits for this thread any more.
            PWaitForFilePanels();
            const int running = PThread::JoinThreadsLeft(kThreadsLeftTimeout);
            if (running > 0)
                print_log_message_full(kLogToConsole, nullptr, 0,
                                       "%d threads still run while the module unloads", running);
            else
                ReleaseSharedObjects(); // a thread still running may use them
        }
        return true;
    }
}
