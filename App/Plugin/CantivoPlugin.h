#pragma once
// CantivoPlugin: the one plug-in object the host creates. It owns the
// application looper and the plug-in unit and is where the host's audio
// thread enters: every block builds a transport record, lets the bridge
// render the song players' MIDI into the event array, sends those events to
// the host and silences the outputs. Host MIDI between blocks waits in the
// same array.
//
// Threads: ProcessBlock, ProcessMidiMsg and OnReset run on the host's audio
// or processing thread (the framework calls ProcessMidiMsg before the
// block's ProcessBlock, so the queue needs no lock); the rest on the host's
// main or UI thread.
#include "IPlugVST3.h"
#include "NotePairing.h"
#include "RTSongRendererHandler.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CantivoPluginUnit;
class PApplication;
class UIWindowVisage;
class PMessage;
struct PApplicationLiveness;

// Switches read from the settings when the editor opens (the editor binds
// them as preferences of the same names).
extern uint8_t disable_ui_scaling;
extern uint8_t use_other_render_driver;

// The host transport of one block, handed to the bridge. The layout of the
// classic time-information record with the host's id added at the end.
struct TAVstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t reserved[3];
    int32_t flags;
    int32_t host_id;
};

// Flags of TAVstTimeInfo.
enum : int32_t
{
    kVstTransportChanged = 0x1,
    kVstTransportPlaying = 0x2,
    kVstTransportCycleActive = 0x4,
    kVstPpqPosValid = 0x200,
    kVstTempoValid = 0x400,
    kVstBarsValid = 0x800,
    kVstCyclePosValid = 0x1000,
    kVstTimeSigValid = 0x2000,
};

// The framework configuration of the plug-in (controller tables included).
plug::Config CantivoPluginConfig();

class CantivoPlugin : public plug::IPlugVST3
{
public:
    static constexpr int kEventCapacity = kTAVstMidiEventCapacity; // 2064
    // Host MIDI waiting for a block: one record less than the array.
    static constexpr int kMaxQueuedMidi = kEventCapacity - 1;

    // Builds the application side: looper, unit, editor frame minimum,
    // message handler; starts the looper.
    CantivoPlugin();
    // Releases the unit (closing the editor and cleaning up), frees the
    // event array.
    ~CantivoPlugin() override;

    // ---- Editor window hooks ----
    void* OpenWindow(void* parent) override;
    void CloseWindow() override;
    void OnParentWindowResize(int width, int height) override;
    void OnUIClose() override;
    void OnParamChange(int paramIdx) override;
    void OnIdle() override;
    // Hands a key of the host's view to the editor, when one has started.
    bool OnKeyDown(int key, int modifiers) override;
    uint32_t HostKeysHandled() const override;
    bool ToolbarText(char* text, int size) const override;
    // The X connection and the main queue; their work runs on the host's UI
    // thread, which the first opening made the window layer's main thread.
    int EditorEventFds(int* fds, int max) override;
    void OnEditorEvents() override;
    bool PostToEditorThread(void (*task)(void*), void* data) override;
    bool EndEditorModalLoops() override;
    // The editor's platform window of the current opening; null while the
    // view is closed or when the editor runs without one (no X server, a
    // parent the server does not know).
    UIWindowVisage* PlatformWindow() const { return m_platformWindow; }

    // ---- State chunk (PluginState.cpp) ----
    bool SerializeState(plug::IByteChunk& chunk) const override;
    int UnserializeState(const plug::IByteChunk& chunk, int startPos) override;

    // ---- Audio thread ----
    void ProcessBlock(float** inputs, float** outputs, int nFrames) override;
    void ProcessMidiMsg(const plug::IMidiMsg& msg) override;
    void OnReset() override;

    // Step 8 of a block: sends each of the first count records whose status
    // is not 0 (an empty slot) to the host, paired (NotePairing): a note-off
    // only for a note we sent, a note ended at its length when its note-off
    // does not come; returns how many messages were sent. Once per block.
    int SendEvents(const TAVstMidiEvent* events, int count);
    // Notes the host has sounding from us.
    const NotePairing& Pairing() const { return m_pairing; }

    // The application looper's handler for every code; cookie is the unit.
    // 'Alrt' and 'QWIT' are handled.
    static bool app_message_handler(void* unit, PMessage* message);

    CantivoPluginUnit* Unit() const { return m_unit; }
    PApplication* Application() const { return m_application; }
    int QueuedMidiCount() const { return m_queuedCount; }
    const TAVstMidiEvent* Events() const { return m_events; }
    bool LastHostRunning() const { return m_lastHostRunning; }
    // The transport record of the last block that reached step 4.
    const TAVstTimeInfo& LastTimeInfo() const { return m_lastTimeInfo; }

private:
    CantivoPluginUnit* m_unit = nullptr;
    PApplication* m_application = nullptr;
    UIWindowVisage* m_platformWindow = nullptr;
    std::shared_ptr<const PApplicationLiveness> m_liveness;
    TAVstMidiEvent* m_events = nullptr;
    int32_t m_queuedCount = 0;
    bool m_lastHostRunning = false;
    TAVstTimeInfo m_lastTimeInfo{};
    static bool SendToHost(void* plugin, int32_t offset, uint8_t status, uint8_t data1,
                           uint8_t data2);
    NotePairing m_pairing;
    int m_blockFrames = 0;
    bool m_pairedRunning = false;
    bool m_pairedBypassed = false;
    bool m_endAllPending = false;
};

// Closes the window layer's X connection and frees its process-wide X
// objects; the module's last exit calls it (no instance is left).
void ReleasePluginWindowLayer();

// The factory's createInstance makes the plug-in object through this.
plug::IPlugVST3* CreateCantivoPlugin();

// Copies the framework's time info into record (positions, tempo, bar,
// cycle, signature) and ORs in the validity, running and loop flags; the
// record is not cleared, sampleRate, host_id and 0x1 are left alone.
void MakeTAVstTimeInfo(TAVstTimeInfo* record, const plug::ITimeInfo& time);
// Delta frames and MIDI bytes of an event into a framework message.
void MakeIMidiMsg(plug::IMidiMsg* msg, const TAVstMidiEvent* event);
// Fills an event from a framework message as ProcessMidiMsg queues it.
void MakeTAVstMidiEvent(TAVstMidiEvent* event, const plug::IMidiMsg& msg);
// Formats record into buffer (cut to size); returns the untruncated length.
int PrintTAVstTimeInfo(const TAVstTimeInfo* record, char* buffer, size_t size);
