#pragma once
// The plug-in framework layer: what a plug-in object derives from. The VST3
// object (VST3Instance) converts the host's calls into the driver calls
// below; tests drive the driver calls directly, without the binary
// interface. Nothing here allocates on the audio thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plug {

// One MIDI message with its sample offset in the current block.
struct IMidiMsg
{
    int32_t offset = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

// The host transport of the current block. Fields the host marks not valid
// hold -1 (positions), 120 (tempo) and 4/4, so a plug-in can tell them apart.
struct ITimeInfo
{
    double samplePos = -1.0;
    double ppqPos = -1.0;
    double tempo = 120.0;
    double lastBar = -1.0;
    double cycleStart = -1.0;
    double cycleEnd = -1.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool transportIsRunning = false;
    bool transportLoopEnabled = false;
};

// The controller list offered as host parameters (16 channels x
// (usableCount + 2)). The plug-in fills it from its controller tables.
struct MidiControllerTable
{
    int (*usableCount)() = nullptr;
    uint8_t (*ccFromUsableIndex)(int index) = nullptr;
    int (*usableIndexFromCC)(int controller) = nullptr;
    const char* (*controllerName)(uint8_t controller) = nullptr;
};

// The plug-in's configuration, in the order of the framework's fields.
struct Config
{
    int nParams = 0;
    int nPresets = 1;
    const char* channelIOStr = "0-2";
    const char* pluginName = "";
    const char* productName = "";
    const char* mfrName = "";
    int32_t vendorVersion = 0;
    uint32_t uniqueID = 0;
    uint32_t mfrID = 0;
    int latency = 0;
    bool plugDoesMidiIn = false;
    bool plugDoesMidiOut = false;
    bool plugDoesMPE = false;
    bool plugDoesChunks = false;
    int plugType = 0;
    bool plugHasUI = false;
    int plugWidth = 0;
    int plugHeight = 0;
    int plugMinWidth = 0;
    int plugMaxWidth = 0;
    int plugMinHeight = 0;
    int plugMaxHeight = 0;
    bool plugHostResize = false;
    const char* bundleID = "";
    MidiControllerTable controllers;
};

// A growable byte chunk for the state hooks (host thread only).
class IByteChunk
{
public:
    int Size() const { return static_cast<int>(m_bytes.size()); }
    const uint8_t* Data() const { return m_bytes.data(); }
    void Clear() { m_bytes.clear(); }
    void PutBytes(const void* data, int size);
    // Appends v little-endian.
    void PutInt32(int32_t v);
    // Reads size bytes at pos into out; returns the position after them, or
    // -1 when the chunk is too short (out unchanged).
    int GetBytes(void* out, int size, int pos) const;
    int GetInt32(int32_t* v, int pos) const;

private:
    std::vector<uint8_t> m_bytes;
};

class IPlugVST3
{
public:
    // Identifiers of the framework's own parameters.
    static constexpr uint32_t kBypassParamID = 0x10000;
    static constexpr uint32_t kMidiCCParamStartID = 0x10002;
    static constexpr int kMaxMidiOut = 2064;
    static constexpr int kEditorMidiRingSize = 1024;

    explicit IPlugVST3(const Config& config);
    virtual ~IPlugVST3();
    IPlugVST3(const IPlugVST3&) = delete;
    IPlugVST3& operator=(const IPlugVST3&) = delete;

    // ---- Hooks the plug-in overrides, in the order of their slots ----
    virtual void* OpenWindow(void* parent);
    virtual void CloseWindow();
    virtual void OnParentWindowResize(int width, int height);
    virtual void OnUIClose();
    virtual void OnParamChange(int paramIdx);
    virtual bool SerializeState(IByteChunk& chunk) const;
    // Returns the position after the state, 0 when not ours, -1 when cut short.
    virtual int UnserializeState(const IByteChunk& chunk, int startPos);
    virtual void OnIdle();
    virtual void ProcessBlock(float** inputs, float** outputs, int nFrames);
    virtual void ProcessMidiMsg(const IMidiMsg& msg);
    virtual void OnReset();

    // ---- Services ----
    const Config& GetConfig() const { return m_config; }
    // Queues one message for the host (audio thread); false when full.
    bool SendMidiMsg(const IMidiMsg& msg);
    const ITimeInfo& GetTimeInfo() const { return m_timeInfo; }
    int NOutChansConnected() const { return m_outChansConnected; }
    double GetSampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    double GetTempo() const { return m_timeInfo.tempo; }
    int GetHostId() const { return m_hostId; }
    bool GetBypassed() const { return m_bypassed.load(std::memory_order_relaxed); }
    int GetBlockSize() const { return m_maxFrames; }
    // The editor size the host asks for next time.
    int GetEditorWidth() const { return m_editorWidth.load(std::memory_order_relaxed); }
    int GetEditorHeight() const { return m_editorHeight.load(std::memory_order_relaxed); }
    void SetEditorSize(int width, int height);
    // The framework's own part of opening the editor.
    void OnUIOpen();
    // The editor resized itself: tell the host (through the view's frame).
    bool EditorResizeFromUI(int width, int height, bool needsPlatformResize);
    // Parameter MIDI for the editor: single producer (audio thread), single
    // consumer (editor); dropped when full.
    bool PopEditorMidi(IMidiMsg* msg);

    // ---- Driver: the binary layer (or a test) calls these ----
    void SetHostId(int hostId) { m_hostId = hostId; }
    // Host thread, before processing starts.
    void SetupProcessing(double sampleRate, int maxFrames);
    // setActive(true) / setProcessing(true): resets the plug-in (OnReset).
    void SetActive(bool active);
    // One parameter's last change point of a block: bypass, or host MIDI
    // controller turned into MIDI (see ParamChangeToMidi).
    void ProcessParamChange(uint32_t paramId, int32_t sampleOffset, double value);
    // Runs one block: takes the transport, clears the output list, calls
    // ProcessBlock. outputs may be null; nOutChans is the connected count.
    void RunBlock(const ITimeInfo& time, float** outputs, int nOutChans, int nFrames);
    // The messages ProcessBlock sent, in order.
    int OutputMidiCount() const { return m_midiOutCount; }
    const IMidiMsg* OutputMidi() const { return m_midiOut; }

    // Host MIDI-controller parameters (16 channels x (usable + 2)).
    int MidiCCParamCount() const;
    // Title of a controller parameter, written into buffer; false when id
    // is not one.
    bool MidiCCParamTitle(uint32_t paramId, char* buffer, size_t size) const;
    // Default normalised value (0, pitch bend 0.5).
    double MidiCCParamDefault(uint32_t paramId) const;
    // The parameter standing for controller on channel (bus 0 only);
    // -1 when none.
    int64_t MidiCCParamForController(int bus, int channel, int controller) const;
    // Converts a change of controller parameter paramId to its message;
    // false when paramId is not one. value is clamped to 0..1, NaN as 0.
    bool ParamChangeToMidi(uint32_t paramId, int32_t sampleOffset, double value, IMidiMsg* out) const;

private:
    Config m_config;
    ITimeInfo m_timeInfo;
    int m_hostId = 0;
    int m_outChansConnected = 0;
    int m_maxFrames = 0;
    std::atomic<double> m_sampleRate{44100.0};
    std::atomic<bool> m_bypassed{false};
    std::atomic<int> m_editorWidth{0};
    std::atomic<int> m_editorHeight{0};
    IMidiMsg* m_midiOut = nullptr;
    int m_midiOutCount = 0;
    IMidiMsg* m_editorRing = nullptr;
    std::atomic<uint32_t> m_ringHead{0};
    std::atomic<uint32_t> m_ringTail{0};
};

} // namespace plug
