#pragma once
// The VST3 object of one plug-in instance: component, processor and edit
// controller at once, turning the host's calls into the framework's driver
// calls and hooks of the plug-in object it wraps (owned; deleted with the
// last reference). Hosts call it from their UI thread, except process(),
// setProcessing() and the parameter changes it carries, which come on the
// audio thread: that path allocates nothing and takes no lock.
#include "IPlugVST3.h"
#include "VST3ABI.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace plug
{

namespace detail
{

// IComponent and IEditController both declare setState/getState with the
// same signature; these two bases give each its own implementation, so the
// host's controller state (empty here) never applies the component's chunk
// a second time.
class ComponentSide : public vst3::IComponent
{
public:
    vst3::tresult setState(vst3::IBStream* state) final { return setComponentChunk(state); }
    vst3::tresult getState(vst3::IBStream* state) final { return getComponentChunk(state); }

protected:
    ~ComponentSide() = default;
    virtual vst3::tresult setComponentChunk(vst3::IBStream* state) = 0;
    virtual vst3::tresult getComponentChunk(vst3::IBStream* state) = 0;
};

class ControllerSide : public vst3::IEditController
{
public:
    vst3::tresult setState(vst3::IBStream* state) final { return setControllerState(state); }
    vst3::tresult getState(vst3::IBStream* state) final { return getControllerState(state); }

protected:
    ~ControllerSide() = default;
    virtual vst3::tresult setControllerState(vst3::IBStream* state) = 0;
    virtual vst3::tresult getControllerState(vst3::IBStream* state) = 0;
};

} // namespace detail

class VST3Instance final : public detail::ComponentSide,
                           public vst3::IAudioProcessor,
                           public detail::ControllerSide,
                           public vst3::IMidiMapping,
                           public vst3::IUnitInfo,
                           public vst3::IConnectionPoint,
                           public vst3::IProcessContextRequirements
{
public:
    // Largest state payload setState accepts; a longer length is hostile.
    static constexpr int32_t kMaxStatePayload = 64 * 1024 * 1024;
    // Largest block a host may set up (frames).
    static constexpr int32_t kMaxBlockFrames = 1 << 20;

    // Takes ownership of plug; the new object holds one reference.
    explicit VST3Instance(IPlugVST3* plug);

    IPlugVST3* Plug() const { return m_plug.get(); }
    // The component interface, as the factory hands it out.
    vst3::IComponent* AsComponent() { return static_cast<detail::ComponentSide*>(this); }
    vst3::FUnknown* AsUnknown() { return AsComponent(); }
    bool IsInitialized() const { return m_initialized; }
    bool IsActive() const { return m_active.load(std::memory_order_relaxed); }

    // FUnknown (one implementation for every base)
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPluginBase
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;

    // IComponent
    vst3::tresult getControllerClassId(vst3::TUID classId) override;
    vst3::tresult setIoMode(vst3::IoMode mode) override;
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                             vst3::BusInfo& bus) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) override;
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                              vst3::TBool state) override;
    vst3::tresult setActive(vst3::TBool state) override;

    // IAudioProcessor
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                     vst3::SpeakerArrangement* outputs,
                                     vst3::int32 numOuts) override;
    vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                    vst3::SpeakerArrangement& arr) override;
    vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 getLatencySamples() override;
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult setProcessing(vst3::TBool state) override;
    vst3::tresult process(vst3::ProcessData& data) override;
    vst3::uint32 getTailSamples() override;

    // IEditController
    vst3::tresult setComponentState(vst3::IBStream* state) override;
    vst3::int32 getParameterCount() override;
    vst3::tresult getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) override;
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                        vst3::String128 string) override;
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                        vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id,
                                            vst3::ParamValue valueNormalized) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
    vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* createView(vst3::FIDString name) override;

    // IMidiMapping
    vst3::tresult getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                              vst3::CtrlNumber midiControllerNumber,
                                              vst3::ParamID& id) override;

    // IUnitInfo
    vst3::int32 getUnitCount() override;
    vst3::tresult getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo& info) override;
    vst3::int32 getProgramListCount() override;
    vst3::tresult getProgramListInfo(vst3::int32 listIndex, vst3::ProgramListInfo& info) override;
    vst3::tresult getProgramName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                 vst3::String128 name) override;
    vst3::tresult getProgramInfo(vst3::ProgramListID listId, vst3::int32 programIndex,
                                 vst3::CString attributeId,
                                 vst3::String128 attributeValue) override;
    vst3::tresult hasProgramPitchNames(vst3::ProgramListID listId,
                                       vst3::int32 programIndex) override;
    vst3::tresult getProgramPitchName(vst3::ProgramListID listId, vst3::int32 programIndex,
                                      vst3::int16 midiPitch, vst3::String128 name) override;
    vst3::UnitID getSelectedUnit() override;
    vst3::tresult selectUnit(vst3::UnitID unitId) override;
    vst3::tresult getUnitByBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 busIndex,
                               vst3::int32 channel, vst3::UnitID& unitId) override;
    vst3::tresult setUnitProgramData(vst3::int32 listOrUnitId, vst3::int32 programIndex,
                                     vst3::IBStream* data) override;

    // IConnectionPoint: nothing to exchange, the processor and the
    // controller are one object.
    vst3::tresult connect(vst3::IConnectionPoint* other) override;
    vst3::tresult disconnect(vst3::IConnectionPoint* other) override;
    vst3::tresult notify(vst3::IMessage* message) override;

    // IProcessContextRequirements
    vst3::uint32 getProcessContextRequirements() override;

    // Converters of process(), open for tests. An input event becomes one
    // message (false for events we do not take: sysex, expressions, bad
    // channels or pitches); a message becomes one output event (false for
    // system messages). offsetLimit is the block's last frame.
    static bool EventToMidi(const vst3::Event& event, int32_t offsetLimit, IMidiMsg* out);
    static bool MidiToEvent(const IMidiMsg& msg, int32_t offsetLimit, vst3::Event* out);
    // The host's process context as the framework's time info; fields not
    // marked valid keep ITimeInfo's "not valid" values. Null gives those.
    static ITimeInfo TimeInfoFromContext(const vst3::ProcessContext* context);

protected:
    vst3::tresult setComponentChunk(vst3::IBStream* state) override;
    vst3::tresult getComponentChunk(vst3::IBStream* state) override;
    vst3::tresult setControllerState(vst3::IBStream* state) override;
    vst3::tresult getControllerState(vst3::IBStream* state) override;

private:
    ~VST3Instance();
    // Index in the parameter value array, -1 when id is not a parameter.
    int ParamIndex(vst3::ParamID id) const;
    void ReleaseHostObjects();

    std::atomic<vst3::uint32> m_refCount{1};
    std::unique_ptr<IPlugVST3> m_plug;
    bool m_initialized = false;
    bool m_setUp = false;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_processing{false};
    int32_t m_maxFrames = 0;
    // Float stand-ins for the plug-in when the host's buffers are not 32-bit
    // (or not all there); sized in setupProcessing.
    std::unique_ptr<float[]> m_scratch;
    float* m_scratchChannels[2] = {nullptr, nullptr};
    bool m_eventInActive = false;
    bool m_eventOutActive = false;
    bool m_audioOutActive = false;
    vst3::UnitID m_selectedUnit = vst3::kRootUnitId;
    vst3::FUnknown* m_hostContext = nullptr;
    vst3::IComponentHandler* m_componentHandler = nullptr;
    // Normalised values the host set, one per parameter (bypass first).
    int m_paramCount = 0;
    std::unique_ptr<std::atomic<double>[]> m_paramValues;
};

} // namespace plug
