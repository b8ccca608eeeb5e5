// The factory as a host sees it: through the bundle the build made, loaded
// with dlopen and reached only through its exports.
#include "TestSupport.h"
#include "VST3ABI.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vst3;

namespace
{

// Follows the VST3 bundle layout on Linux, where the binary sits in a folder named after the
// architecture. The folder is fixed to x86_64-linux here, so a build for another architecture
// would not be found at this path.
const std::string kModulePath =
    std::string(CANTIVO_BUNDLE_DIR) + "/Contents/x86_64-linux/Cantivo.so";

// Sanitizer runtimes refuse RTLD_DEEPBIND; hosts use it otherwise.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
#else
// RTLD_NOW makes an unresolved symbol fail the dlopen instead of a later call. RTLD_LOCAL keeps
// the module's symbols from serving libraries loaded later, and RTLD_DEEPBIND makes the module
// prefer its own symbols to same-named ones in the test program.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

// The module loaded and entered for one test; left and closed after it.
class Module
{
public:
    // Does not report failure itself: a step that fails leaves its member null or entered false,
    // and the test must ask Ready() before it calls an export.
    Module()
    {
        m_handle = dlopen(kModulePath.c_str(), kOpenFlags);
        if (m_handle == nullptr)
            return;
        getFactory = reinterpret_cast<GetFactoryProc>(dlsym(m_handle, "GetPluginFactory"));
        entry = reinterpret_cast<ModuleEntryProc>(dlsym(m_handle, "ModuleEntry"));
        exit = reinterpret_cast<ModuleExitProc>(dlsym(m_handle, "ModuleExit"));
        if (entry != nullptr)
            entered = entry(m_handle);
    }
    // The exit has to run before dlclose, which may unmap its code. For the same reason a test
    // releases what it got from the factory before its Module leaves scope.
    ~Module()
    {
        if (entered && exit != nullptr)
            exit();
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    // entry needs no check of its own, since entered can become true only through a call to it.
    bool Ready() const
    {
        return m_handle != nullptr && getFactory != nullptr && entered && exit != nullptr;
    }
    // After a failed dlopen the constructor returns at once, so the pending dlerror text is still
    // that of the dlopen.
    std::string Error() const { return m_handle == nullptr ? dlerror() : "missing export"; }

    GetFactoryProc getFactory = nullptr;
    ModuleEntryProc entry = nullptr;
    ModuleExitProc exit = nullptr;
    // Public so that a test which has already made the last exit can clear it and keep the
    // destructor from exiting again.
    bool entered = false;

private:
    void* m_handle = nullptr;
};

// Keeps the low byte of each UTF-16 unit, which is exact for the ASCII texts compared here. The
// text must be non-null and end in a zero unit.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text != 0; text++)
        out += static_cast<char>(*text);
    return out;
}

TEST(CantivoFactory, ModuleExportsExactlyTheThreeEntryPoints)
{
    const cantivo_test::ProcessResult nm =
        cantivo_test::RunProgram("nm", {"-D", "--defined-only", kModulePath});
    ASSERT_EQ(nm.exitCode, 0) << nm.output;
    std::vector<std::string> names;
    for (const std::string& line : cantivo_test::SplitLines(nm.output))
    {
        // An nm line reads "address type name", so the name is what follows the last space: "... T
        // ModuleExit" gives "ModuleExit".
        const size_t space = line.find_last_of(' ');
        if (!line.empty())
            names.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    std::sort(names.begin(), names.end());
    // Compares the whole sorted list, so one extra visible symbol fails the test just as a missing
    // one does.
    EXPECT_EQ(names, (std::vector<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}))
        << nm.output;
}

// The optional libraries are opened when their feature is first used: a
// host that loads the module for a scan or a session never loads them.
TEST(CantivoFactory, ModuleNeedsNoOptionalLibrary)
{
    const cantivo_test::ProcessResult readelf = cantivo_test::RunProgram("readelf", {"-d", kModulePath});
    ASSERT_EQ(readelf.exitCode, 0) << readelf.output;
    std::vector<std::string> needed;
    for (const std::string& line : cantivo_test::SplitLines(readelf.output))
    {
        const size_t open = line.find("(NEEDED)");
        const size_t from = line.find('[');
        // Other entries, such as the library's own name, also carry brackets, hence the test for
        // (NEEDED). With '[' at 10 and ']' at 20 the length is 20 - 10 - 1 = 9, as for
        // "libc.so.6".
        if (open != std::string::npos && from != std::string::npos)
            needed.push_back(line.substr(from + 1, line.find(']', from) - from - 1));
    }
    // With an empty list the loop below would pass without having checked anything.
    ASSERT_FALSE(needed.empty()) << readelf.output;
    // rfind from position 0 is a prefix test, so "libcurl" also matches "libcurl.so.4". The list
    // holds the module's direct dependencies, not those of the libraries it needs.
    for (const std::string& name : needed)
        for (const char* optional : {"libfluidsynth", "libcurl", "libsndfile", "libresample"})
            EXPECT_NE(name.rfind(optional, 0), 0u) << name;
}

TEST(CantivoFactory, FactoryAndClassInformation)
{
    Module module;
    ASSERT_TRUE(module.Ready()) << module.Error();
    IPluginFactory* factory = module.getFactory();
    ASSERT_NE(factory, nullptr);
    // A second call gives the same factory with its count raised.
    IPluginFactory* again = module.getFactory();
    EXPECT_EQ(again, factory);
    // The two getFactory calls hold one reference each, so addRef makes three. The two releases
    // after it leave the single reference the rest of the test works with.
    EXPECT_EQ(factory->addRef(), 3u);
    EXPECT_EQ(factory->release(), 2u);
    EXPECT_EQ(again->release(), 1u);

    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "OrvandelAudioLabs");
    EXPECT_EQ(info.flags, 0x10);
    // Placeholders only: a reserved domain no one can own.
    EXPECT_NE(std::string(info.url).find(".invalid"), std::string::npos) << info.url;
    EXPECT_NE(std::string(info.email).find(".invalid"), std::string::npos) << info.email;
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);

    ASSERT_EQ(factory->countClasses(), 1);
    const unsigned char cid[16] = {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E,
                                   'O',  'r',  'v',  'l',  'Z',  'a',  'r',  'n'};
    PClassInfo c1;
    ASSERT_EQ(factory->getClassInfo(0, &c1), kResultOk);
    EXPECT_EQ(std::memcmp(c1.cid, cid, 16), 0);
    EXPECT_EQ(c1.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(c1.category, "Audio Module Class");
    EXPECT_STREQ(c1.name, "Cantivo");
    // With one class, 0 is the sole valid index; 1 and -1 probe both sides of the range.
    EXPECT_EQ(factory->getClassInfo(1, &c1), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &c1), kInvalidArgument);

    void* obj = nullptr;
    // A successful query adds a reference to the same object: the count is 2 until the releases at
    // the end take it to 1 and then 0.
    ASSERT_EQ(factory->queryInterface(kIPluginFactory3IID.bytes, &obj), kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(obj);
    PClassInfo2 c2;
    ASSERT_EQ(factory3->getClassInfo2(0, &c2), kResultOk);
    EXPECT_EQ(std::memcmp(c2.cid, cid, 16), 0);
    EXPECT_EQ(c2.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(c2.category, "Audio Module Class");
    EXPECT_STREQ(c2.name, "Cantivo");
    EXPECT_EQ(c2.classFlags, 2u);
    EXPECT_STREQ(c2.subCategories, "Instrument|Synth");
    EXPECT_STREQ(c2.vendor, "");
    EXPECT_STREQ(c2.version, "1.6.0");
    EXPECT_STREQ(c2.sdkVersion, "VST 3.7.8");
    PClassInfoW cw;
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(std::memcmp(cw.cid, cid, 16), 0);
    EXPECT_EQ(cw.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(cw.category, "Audio Module Class");
    EXPECT_EQ(Narrow(cw.name), "Cantivo");
    EXPECT_EQ(cw.classFlags, 2u);
    EXPECT_STREQ(cw.subCategories, "Instrument|Synth");
    EXPECT_EQ(Narrow(cw.vendor), "");
    EXPECT_EQ(Narrow(cw.version), "1.6.0");
    EXPECT_EQ(Narrow(cw.sdkVersion), "VST 3.7.8");
    // The host's context is kept with a reference of its own.
    {
        // Lives on the stack, so release just counts and does not delete. refs starts at 1 for the
        // test's own reference.
        struct Host : IPluginBase
        {
            tresult queryInterface(const TUID, void**) override { return kNoInterface; }
            uint32 addRef() override { return ++refs; }
            uint32 release() override { return --refs; }
            tresult initialize(FUnknown*) override { return kResultOk; }
            tresult terminate() override { return kResultOk; }
            uint32 refs = 1;
        } host;
        EXPECT_EQ(factory3->setHostContext(&host), kResultOk);
        EXPECT_EQ(host.refs, 2u);
        // Passing null makes the factory drop its reference; without this it would keep a pointer
        // to a host that dies with this block.
        EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
        EXPECT_EQ(host.refs, 1u);
    }
    EXPECT_EQ(factory3->release(), 1u);
    EXPECT_EQ(factory->release(), 0u);

    // The factory went with its last reference; the next call makes anew.
    IPluginFactory* fresh = module.getFactory();
    ASSERT_NE(fresh, nullptr);
    // A result of 2 shows that the new factory started at 1 and did not carry on an old count. The
    // two releases then free it.
    EXPECT_EQ(fresh->addRef(), 2u);
    fresh->release();
    fresh->release();
}

TEST(CantivoFactory, CreateInstanceMakesThePlugIn)
{
    // The data folder in place: a first start without it alerts and waits.
    cantivo_test::TempHome home;
    std::filesystem::create_directories(home.Path() + "/Documents/Cantivo/Settings");
    Module module;
    ASSERT_TRUE(module.Ready()) << module.Error();
    IPluginFactory* factory = module.getFactory();
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);

    // Starts non-null, so the null check below proves that the refused call cleared it.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(info.cid, kIComponentIID.bytes, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(nullptr, kIComponentIID.bytes, &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    const char otherCid[16] = {};
    EXPECT_EQ(factory->createInstance(otherCid, kIComponentIID.bytes, &obj), kNoInterface);

    ASSERT_EQ(factory->createInstance(info.cid, kIComponentIID.bytes, &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    void* controller = nullptr;
    // The controller is another interface of the same object and shares its count: 2 after this
    // query, 1 after the controller's release, 0 after the component's.
    ASSERT_EQ(component->queryInterface(kIEditControllerIID.bytes, &controller), kResultOk);
    // 1 + 16 x (94 usable controllers + aftertouch + pitch bend).
    EXPECT_EQ(static_cast<IEditController*>(controller)->getParameterCount(), 1 + 16 * 96);
    EXPECT_EQ(static_cast<IEditController*>(controller)->release(), 1u);
    EXPECT_EQ(component->terminate(), kResultOk);
    EXPECT_EQ(component->release(), 0u);

    // An interface the class lacks: nothing is handed out (and the new
    // object goes again).
    EXPECT_EQ(factory->createInstance(info.cid, kIPlugViewIID.bytes, &obj), kNoInterface);
    // Until this call obj still held the address of the component released above, so null here
    // shows that the failed call overwrote it.
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->release(), 0u);
}

TEST(CantivoFactory, InstancesCreatedAtOnceFromTwoThreadsBothWork)
{
    // Declared before the module and so destroyed after it: the module is left and closed while
    // the temporary home still exists.
    cantivo_test::TempHome home;
    std::filesystem::create_directories(home.Path() + "/Documents/Cantivo/Settings");
    Module module;
    ASSERT_TRUE(module.Ready()) << module.Error();
    IPluginFactory* factory = module.getFactory();
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    void* made[2] = {nullptr, nullptr};
    // Starts as an error, so a slot that no call filled cannot pass for success. Each thread
    // writes just its own slots, which therefore need no lock; the joins make them readable here.
    tresult results[2] = {kInternalError, kInternalError};
    std::thread threads[2];
    for (int i = 0; i < 2; i++)
        threads[i] = std::thread(
            [&, i]
            { results[i] = factory->createInstance(info.cid, kIComponentIID.bytes, &made[i]); });
    for (std::thread& t : threads)
        t.join();
    // Only the creation runs concurrently; initialize and terminate follow on this thread, one
    // component after the other.
    for (int i = 0; i < 2; i++)
    {
        ASSERT_EQ(results[i], kResultOk);
        auto* component = static_cast<IComponent*>(made[i]);
        EXPECT_EQ(component->initialize(nullptr), kResultOk);
        EXPECT_EQ(component->terminate(), kResultOk);
    }
    EXPECT_NE(made[0], made[1]);
    for (void* m : made)
        EXPECT_EQ(static_cast<IComponent*>(m)->release(), 0u);
    factory->release();
}

TEST(CantivoFactory, ModuleExitReleasesTheFactoryWhenTheLastEntryLeaves)
{
    Module module;
    ASSERT_TRUE(module.Ready()) << module.Error();
    // A second entry: the first exit keeps the factory.
    ASSERT_TRUE(module.entry(nullptr));
    IPluginFactory* factory = module.getFactory();
    EXPECT_EQ(factory->addRef(), 2u);
    EXPECT_TRUE(module.exit());
    // Going from 2 to 1 shows that the first exit took no factory reference. The one left belongs
    // to the module's last exit, after which this pointer must not be used.
    EXPECT_EQ(factory->release(), 1u);
    // The module's last exit releases it; an exit too many is refused.
    EXPECT_TRUE(module.exit());
    // Both entries are now matched by exits, so the destructor must not make another.
    module.entered = false;
    EXPECT_FALSE(module.exit());
    // The library stays mapped until the destructor, so its exports can still be called. No exit
    // will follow to release this factory, so the test gives back both references itself.
    IPluginFactory* fresh = module.getFactory();
    EXPECT_EQ(fresh->addRef(), 2u);
    fresh->release();
    fresh->release();
}

} // namespace
