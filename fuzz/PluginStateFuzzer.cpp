// The host's state stream for IComponent::setState (the 'Cnt2' or 'Cntv'
// chunk, its Melody Editor payload and the bypass word), through the
// bundle's component of one plug-in instance whose editor is open on its
// headless window, as after a host opened the view. A state that loads is
// saved again; that must load and save the same bytes.
#include "CantivoEditor.h"
#include "CantivoPlugin.h"
#include "FuzzSupport.h"
#include "PSimpleAlert.h"
#include "VST3Instance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
// A host's stream over memory.
class Stream : public vst3::IBStream
{
public:
    explicit Stream(fuzz::Bytes bytes = {}) : bytes(std::move(bytes)) {}
    vst3::tresult queryInterface(const vst3::TUID, void** obj) override
    {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return 2; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult read(void* buffer, vst3::int32 n, vst3::int32* got) override
    {
        const int64_t take =
            std::max<int64_t>(0, std::min<int64_t>(n, static_cast<int64_t>(bytes.size()) - pos));
        if (take > 0)
            std::memcpy(buffer, bytes.data() + pos, static_cast<size_t>(take));
        pos += take;
        if (got != nullptr)
            *got = static_cast<vst3::int32>(take);
        return vst3::kResultOk;
    }
    vst3::tresult write(void* buffer, vst3::int32 n, vst3::int32* put) override
    {
        const auto* b = static_cast<const unsigned char*>(buffer);
        bytes.insert(bytes.end(), b, b + std::max(n, 0));
        if (put != nullptr)
            *put = std::max(n, 0);
        return vst3::kResultOk;
    }
    vst3::tresult seek(vst3::int64 p, vst3::int32, vst3::int64* result) override
    {
        pos = p;
        if (result != nullptr)
            *result = pos;
        return vst3::kResultOk;
    }
    vst3::tresult tell(vst3::int64* p) override
    {
        *p = pos;
        return vst3::kResultOk;
    }
    fuzz::Bytes bytes;
    int64_t pos = 0;
};

// One instance for the run: building the editor takes far longer than a
// load. HOME is a private folder holding the data folder, so the first
// start neither asks nor touches the user's files.
vst3::IComponent* Component()
{
    static vst3::IComponent* component = []
    {
        const std::string home = fuzz::TempFolder() + "/home";
        std::filesystem::create_directories(home + "/Documents/Cantivo/Settings");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        PSetAlertHandler([](const char*, const char*) {});
        RegisterCantivoEditor();
        auto* instance = new plug::VST3Instance(CreateCantivoPlugin());
        instance->AsComponent()->initialize(nullptr);
        instance->Plug()->OpenWindow(nullptr);
        return instance->AsComponent();
    }();
    return component;
}

fuzz::Bytes Saved()
{
    Stream out;
    fuzz::Require(Component()->getState(&out) == vst3::kResultOk, "the state cannot be saved");
    return out.bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Stream in(fuzz::Bytes(data, data + size));
    if (Component()->setState(&in) != vst3::kResultOk)
        return 0;
    const fuzz::Bytes once = Saved();
    Stream again(once);
    fuzz::Require(Component()->setState(&again) == vst3::kResultOk,
                  "a saved state does not load");
    fuzz::Require(Saved() == once, "a saved state loads back changed");
    return 0;
}
