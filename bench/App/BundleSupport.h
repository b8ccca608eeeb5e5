#pragma once
// What the plug-in benchmarks share beside the bundle session: a temporary
// HOME, the built bundle's path, a memory stream as hosts hand
// getState / setState, and a key's time to the new state.
#include "VST3ABI.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace bundle_bench
{
// HOME in a temporary folder with the data folder in place, so the plug-in
// neither alerts nor touches the real home.
class BenchHome
{
public:
    BenchHome()
    {
        char pattern[] = "/tmp/cantivo-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        m_path = dir != nullptr ? dir : "/tmp";
        std::filesystem::create_directories(m_path + "/Documents/Cantivo/Settings");
        const char* old = std::getenv("HOME");
        m_oldHome = old != nullptr ? old : "";
        setenv("HOME", m_path.c_str(), 1);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;
    ~BenchHome()
    {
        setenv("HOME", m_oldHome.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

private:
    std::string m_path;
    std::string m_oldHome;
};

// The built bundle beside the bench folder (CANTIVO_BUNDLE overrides).
inline std::string BundleModulePath()
{
    if (const char* bundle = std::getenv("CANTIVO_BUNDLE"))
        return std::string(bundle) + "/Contents/x86_64-linux/Cantivo.so";
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path() / "Cantivo.vst3/Contents/x86_64-linux/Cantivo.so")
        .string();
}

// A growing memory stream for getState / setState; not reference counted,
// it lives on the caller's stack.
class MemoryStream : public vst3::IBStream
{
public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override
    {
        using namespace vst3;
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
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult read(void* buffer, vst3::int32 n, vst3::int32* done) override
    {
        using namespace vst3;
        if (n < 0 || (buffer == nullptr && n > 0))
            return kInvalidArgument;
        const int64 left = static_cast<int64>(bytes.size()) - pos;
        const int32 k = static_cast<int32>(std::max<int64>(0, std::min<int64>(n, left)));
        if (k > 0)
            std::memcpy(buffer, bytes.data() + pos, static_cast<size_t>(k));
        pos += k;
        if (done != nullptr)
            *done = k;
        return kResultOk;
    }
    vst3::tresult write(void* buffer, vst3::int32 n, vst3::int32* done) override
    {
        using namespace vst3;
        if (n < 0 || (buffer == nullptr && n > 0))
            return kInvalidArgument;
        if (pos + n > static_cast<int64>(bytes.size()))
            bytes.resize(static_cast<size_t>(pos + n));
        if (n > 0)
            std::memcpy(bytes.data() + pos, buffer, static_cast<size_t>(n));
        pos += n;
        if (done != nullptr)
            *done = n;
        return kResultOk;
    }
    vst3::tresult seek(vst3::int64 p, vst3::int32 mode, vst3::int64* result) override
    {
        using namespace vst3;
        const int64 to =
            mode == kIBSeekSet ? p
                               : (mode == kIBSeekCur ? pos + p : static_cast<int64>(bytes.size()) + p);
        if (to < 0)
            return kInvalidArgument;
        pos = to;
        if (result != nullptr)
            *result = pos;
        return kResultOk;
    }
    vst3::tresult tell(vst3::int64* p) override
    {
        if (p == nullptr)
            return vst3::kInvalidArgument;
        *p = pos;
        return vst3::kResultOk;
    }
    std::vector<uint8_t> bytes;
    vst3::int64 pos = 0;
};

// The component's state as a host saves it; empty when it refuses.
inline std::vector<uint8_t> StateOf(vst3::IComponent* component)
{
    MemoryStream stream;
    if (component->getState(&stream) != vst3::kResultOk)
        return {};
    return stream.bytes;
}

// Presses key through the view and asks for the state every 100 us, as a
// host polls, until it differs from the one before (5 s at most): the
// seconds from the key to the new state, -1 when none came. A host asks
// again shortly rather than spinning on the window's lock, which the key's
// work needs too. polls, when given, counts the asks.
inline double KeyToNewState(vst3::IPlugView* view, vst3::IComponent* component, char16_t key,
                            int64_t* polls = nullptr)
{
    const std::vector<uint8_t> before = StateOf(component);
    const auto start = std::chrono::steady_clock::now();
    view->onKeyDown(key, 0, 0);
    const auto deadline = start + std::chrono::seconds(5);
    for (;;)
    {
        if (polls != nullptr)
            ++*polls;
        if (StateOf(component) != before)
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (std::chrono::steady_clock::now() > deadline)
            return -1.0;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}
} // namespace bundle_bench
