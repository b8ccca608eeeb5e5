#pragma once
// The plug-in framework layer: what a plug-in object derives from. The VST3
// object (VST3Instance) converts the host's calls into the driver calls
// below; tests drive the driver calls directly, without the binary
// interface. Nothing here allocates on the audio thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace plug
{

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
    // Plain values in the host's byte order (little-endian here).
    template <class T> void Put(const T& v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        PutBytes(&v, static_cast<int>(sizeof(T)));
    }
    template <class T> int Get(T* v, int pos) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return GetBytes(v, static_cast<int>(sizeof(T)), pos);
    }

private:
    std::vector<uint8_t> m_bytes;
};

// One host parameter as the binary layer describes it to the host.
struct ParamDesc
{
    uint32_t id = 0;
    char title[128] = {};
    int32_t stepCount = 0;     // 0 continuous
    double defaultValue = 0.0; // normalised
    int32_t unitId = 0;
    bool canAutomate = true;
    bool isBypass = false;
};

// One unit (group of parameters): the root 0, then one per MIDI channel.
struct UnitDesc
{
    int32_t id = 0;
    int32_t parentId = -1; // -1: no parent (the root)
    char name[128] = {};
};

// The view's way to tell the host the editor resized itself; returns
// whether the host accepted. Installed by the view, called on UI threads.
using EditorResizeHandler = bool (*)(void* user, int width, int height);

class IPlugVST3
{
public:
    // Identifiers of the framework's own parameters.
    static constexpr uint32_t kBypassParamID = 0x10000;
    static constexpr uint32_t kMidiCCParamStartID = 0x10002;
    static constexpr int kMaxMidiOut = 2064;
    static constexpr int kEditorMidiRingSize = 1024; // a power of two
    static constexpr int kMidiChannels = 16;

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
    // A key pressed in the host's view, in the window layer's key codes and
    // modifier bits (1 Shift, 2 Control, 4 Option, 8 Command). True when the
    // plug-in takes the key; host UI thread.
    virtual bool OnKeyDown(int key, int modifiers)
    {
        (void)key;
        (void)modifiers;
        return false;
    }
    // Keys OnKeyDown took whose work on the editor's thread has ended, over
    // the plug-in's life (any thread; for our test host).
    virtual uint32_t HostKeysHandled() const { return 0; }
    // The editor's toolbar text for our test host's probe; false without one.
    virtual bool ToolbarText(char* text, int size) const
    {
        (void)text;
        (void)size;
        return false;
    }
    // The editor's window layer on the host's run loop (host UI thread):
    // the descriptors to watch while the view is attached (at most max, the
    // count returned), and the work to run when one is readable or the
    // view's safety timer fires. Defaults: nothing to watch.
    virtual int EditorEventFds(int* fds, int max)
    {
        (void)fds;
        (void)max;
        return 0;
    }
    virtual void OnEditorEvents() {}
    // Queues task(data) to run in OnEditorEvents on the host's UI thread,
    // never waiting. False (nothing queued) when the plug-in has no queue
    // there: the default.
    virtual bool PostToEditorThread(void (*task)(void*), void* data)
    {
        (void)task;
        (void)data;
        return false;
    }
    // Host UI thread, from a task OnEditorEvents runs: asks the editor's
    // modal loops running under the caller (a menu, a dialog, a file panel)
    // to end with no answer. True when there were any: they end once the
    // caller has returned to them. Default: there are none.
    virtual bool EndEditorModalLoops() { return false; }

    // ---- Services ----
    const Config& GetConfig() const { return m_config; }
    // Queues one message for the host (audio thread, inside ProcessBlock);
    // the offset is clamped to the block. False when full.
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
    // Stores the size; with needsPlatformResize asks the host through the
    // installed handler. False when no handler is installed or the host
    // refused.
    bool EditorResizeFromUI(int width, int height, bool needsPlatformResize);
    // The view installs its handler when it gets the host's frame and clears
    // it (nullptr) when it goes; clearing waits for a running call.
    void SetEditorResizeHandler(EditorResizeHandler handler, void* user);
    bool IsUIOpen() const { return m_uiOpen.load(std::memory_order_relaxed); }
    // Parameter MIDI for the editor: single producer (audio thread), single
    // consumer (editor); dropped (and counted) when full.
    bool PopEditorMidi(IMidiMsg* msg);
    uint32_t EditorMidiDropped() const { return m_ringDropped.load(std::memory_order_relaxed); }

    // ---- Driver: the binary layer (or a test) calls these ----
    void SetHostId(int hostId) { m_hostId = hostId; }
    // Host thread, before processing starts.
    void SetupProcessing(double sampleRate, int maxFrames);
    // setActive(true) / setProcessing(true): resets the plug-in (OnReset).
    void SetActive(bool active);
    // State restore (setState) and the host's setParamNormalized.
    void SetBypassed(bool bypassed) { m_bypassed.store(bypassed, std::memory_order_relaxed); }
    // One parameter's last change point of a block: bypass, or host MIDI
    // controller turned into MIDI (see ParamChangeToMidi).
    void ProcessParamChange(uint32_t paramId, int32_t sampleOffset, double value);
    // Runs one block: takes the transport, clears the output list, calls
    // ProcessBlock. outputs may be null; nOutChans is the connected count.
    void RunBlock(const ITimeInfo& time, float** outputs, int nOutChans, int nFrames);
    // The messages ProcessBlock sent, in order.
    int OutputMidiCount() const { return m_midiOutCount; }
    const IMidiMsg* OutputMidi() const { return m_midiOut.get(); }

    // All host parameters: the bypass (index 0), then the controller
    // parameters in identifier order.
    int ParamCount() const { return 1 + MidiCCParamCount(); }
    // false for an index outside 0..ParamCount()-1 or a null out.
    bool GetParamDesc(int index, ParamDesc* out) const;
    // The bypass parameter alone (title "Bypass", one step, automatable).
    static void GetBypassParamDesc(ParamDesc* out);

    // Units: the root (index 0, id 0) and, with a controller table, one per
    // MIDI channel (id channel + 1, named "Ch %d MIDI CC's").
    int UnitCount() const;
    bool GetUnitDesc(int index, UnitDesc* out) const;
    // Unit id of a parameter (0 for the bypass), -1 when id is not one.
    int32_t ParamUnitId(uint32_t paramId) const;

    // Host MIDI-controller parameters (16 channels x (usable + 2)); 0 when
    // the controller table is not set.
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
    bool ParamChangeToMidi(uint32_t paramId, int32_t sampleOffset, double value,
                           IMidiMsg* out) const;
    // The parameter list as text, one line per parameter:
    // "id<TAB>unit<TAB>title<TAB>default" (decimal id, default as %.17g).
    // Allocates; for tests and diagnostics.
    std::string ParamTableText() const;
    // Writes ParamTableText() to path; false when the file cannot be written.
    bool WriteParamTable(const char* path) const;

private:
    // Usable controller count of the table, -1 when the table is not set.
    int UsableCount() const;
    // Channel and usable index of a controller parameter; false when id is
    // not one.
    bool SplitMidiCCParam(uint32_t paramId, int* channel, int* usableIndex) const;

    Config m_config;
    ITimeInfo m_timeInfo;
    int m_hostId = 0;
    int m_outChansConnected = 0;
    int m_maxFrames = 0;
    std::atomic<double> m_sampleRate{44100.0};
    std::atomic<bool> m_bypassed{false};
    std::atomic<int> m_editorWidth{0};
    std::atomic<int> m_editorHeight{0};
    std::atomic<bool> m_uiOpen{false};
    int m_blockFrames = 0;
    std::unique_ptr<IMidiMsg[]> m_midiOut;
    int m_midiOutCount = 0;
    // Producer writes m_ringHead, consumer m_ringTail; both only grow.
    std::unique_ptr<IMidiMsg[]> m_editorRing;
    std::atomic<uint32_t> m_ringHead{0};
    std::atomic<uint32_t> m_ringTail{0};
    std::atomic<uint32_t> m_ringDropped{0};
    std::recursive_mutex m_resizeLock;
    EditorResizeHandler m_resizeHandler = nullptr;
    void* m_resizeUser = nullptr;
};

} // namespace plug
