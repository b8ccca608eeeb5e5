#pragma once
// A reference-counted plug-in factory: the factory information and the
// registered classes, each described once and answered in the three class
// information forms, and creation through each class's create function.
// Host UI thread.
#include "VST3ABI.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plug
{

// Copies UTF-8 text into a UTF-16 field of capacity units, always
// terminated, cut at a whole character; returns the units written.
int Utf8ToUtf16(const char* text, char16_t* out, int capacity);

struct FactoryDescription
{
    const char* vendor = "";
    const char* url = "";
    const char* email = "";
    int32_t flags = vst3::PFactoryInfo::kUnicode;
};

// Creates one instance; returns it with one reference, or null.
using CreateInstanceFunc = vst3::FUnknown* (*)(void* context);

struct ClassDescription
{
    vst3::Uid cid{};
    int32_t cardinality = vst3::PClassInfo::kManyInstances;
    const char* category = "";
    const char* name = "";
    uint32_t classFlags = 0;
    const char* subCategories = "";
    const char* vendor = "";
    const char* version = "";
    const char* sdkVersion = "";
    CreateInstanceFunc create = nullptr;
    void* context = nullptr;
};

class PluginFactory final : public vst3::IPluginFactory3
{
public:
    // The new factory holds one reference. onDestroy, when given, runs as
    // the last release deletes the factory (the module forgets it there).
    explicit PluginFactory(const FactoryDescription& info,
                           void (*onDestroy)(PluginFactory*) = nullptr);

    // Strings are not copied: they must live as long as the factory.
    void RegisterClass(const ClassDescription& description);
    vst3::uint32 RefCount() const { return m_refCount.load(std::memory_order_relaxed); }
    vst3::FUnknown* HostContext() const { return m_hostContext; }

    // FUnknown
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPluginFactory
    vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) override;
    vst3::int32 countClasses() override;
    vst3::tresult getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override;
    vst3::tresult createInstance(vst3::FIDString cid, vst3::FIDString iid, void** obj) override;
    // IPluginFactory2
    vst3::tresult getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override;
    // IPluginFactory3
    vst3::tresult getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info) override;
    vst3::tresult setHostContext(vst3::FUnknown* context) override;

private:
    ~PluginFactory();
    const ClassDescription* ClassAt(vst3::int32 index) const;

    std::atomic<vst3::uint32> m_refCount{1};
    FactoryDescription m_info;
    void (*m_onDestroy)(PluginFactory*);
    std::vector<ClassDescription> m_classes;
    vst3::FUnknown* m_hostContext = nullptr;
};

} // namespace plug
