#pragma once
// SF2Synth: our layer in front of the SoundFont synthesizer library. It adds
// a sample-stamped event queue drained before every 64-frame step, a channel
// gain table, a voice lock that every library call from a control thread
// holds (the render step only tries it), names for nameless presets taken
// from the file's own preset headers, silent library logging and a
// sample-rate restart that keeps SoundFonts, their ids and the queue.
//
// Threads: the queue operations never wait and never allocate (commands go
// through a lock-free inbox that whichever thread finds the queue free
// applies). Render has one caller at a time. Control operations take the
// voice lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _fluid_synth_t;
struct _fluid_hashtable_t;

class SF2Synth
{
public:
    static constexpr int kChannels = 64;
    static constexpr int kStepFrames = 64;
    static constexpr int kQueueSlots = 1024;
    static constexpr int kQueueCapacity = kQueueSlots - 1;
    static constexpr int kEffectBuffers = 4;
    static constexpr int kMinSampleRate = 22050;
    static constexpr int kMaxSampleRate = 96000;

    struct Settings
    {
        float gain = 0.0f;
        bool reverb = false;
        bool chorus = false;
        int sampleRate = 0; // clamped into 22,050..96,000
    };

    // Null when the library is missing or refuses the settings or the
    // synthesizer.
    static std::unique_ptr<SF2Synth> Create(const Settings& settings);
    // Opens the library when not yet open: null when it is there, else the
    // text that says what SoundFont support needs.
    static const char* LibraryError();
    ~SF2Synth();
    SF2Synth(const SF2Synth&) = delete;
    SF2Synth& operator=(const SF2Synth&) = delete;

    static int ClampSampleRate(int rate);
    // The library's SoundFont file test (never logs); false without it.
    static bool IsSoundFontFile(const char* path);

    // SoundFonts: the library's id (1, 2, ...) or -1.
    int Load(const char* path);
    bool Unload(int id);
    int CountPresets(int id);
    void PresetIterationStart(int id);
    // Copies the name (cut to fit size, always terminated), bank and program
    // of the next preset; false at the end or for an id not loaded.
    bool PresetIterationNext(int id, char* name, size_t size, int* bank, int* program);

    // Immediate channel operations; channels outside 0..63 are ignored.
    void ProgramSelect(int channel, int id, int bank, int program);
    void NoteOn(int channel, int key, int velocity);
    void NoteOff(int channel, int key);
    void ControlChange(int channel, int controller, int value);
    void PitchBend(int channel, int value);
    void ChannelPressure(int channel, int value);
    void SetPitchWheelSensitivity(int channel, int semitones);
    int PitchBendValue(int channel);
    int PitchWheelSensitivity(int channel);
    // A channel's voices: key down, held by the sustain pedal, in release.
    struct VoiceCount
    {
        int on = 0;
        int sustained = 0;
        int releasing = 0;
    };
    VoiceCount CountVoices(int channel);
    // What the immediate and drained events left on a channel: held keys,
    // controller values (-1 until set) and channel pressure.
    bool IsKeyHeld(int channel, int key) const;
    int CountHeldKeys(int channel) const;
    int ControllerValue(int channel, int controller) const;
    int ChannelPressureValue(int channel) const;

    // Master gain, clamped to 0..10 (NaN gives 0); applies at once.
    void SetGain(float gain);
    float Gain() const { return m_gain.load(std::memory_order_relaxed); }
    // Only the stored setting: the running synthesizer keeps its creation state.
    void SetReverb(bool on);
    void SetChorus(bool on);
    bool ReverbSetting() const;
    bool ChorusSetting() const;

    // The channel gain table (64 entries) read before every step; null for none.
    void AttachChannelGains(const std::atomic<float>* table) { m_gainTable.store(table); }

    // The event queue. Times are the callers' positions (low 32 bits).
    void AddEvent(uint32_t time, uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);
    void RemoveEventsAfter(uint32_t time);
    void ResetEvents();
    void SetStartSample(uint32_t start, bool pluginMode);
    uint32_t HostStart() const { return m_hostStart.load(std::memory_order_relaxed); }
    uint32_t Clock() const { return m_clock.load(std::memory_order_relaxed); }
    int QueuedEvents() const;
    // Events dropped by a full queue or inbox.
    uint64_t DroppedEvents() const { return m_dropped.load(std::memory_order_relaxed); }
    // Steps that rendered without the voice lock while events were due.
    uint64_t DeferredSteps() const { return m_deferred.load(std::memory_order_relaxed); }

    // Renders frames frames into 64 left and 64 right group buffers and the
    // four effect buffers (reverb left, chorus left, reverb right, chorus
    // right). Returns the groups written (bit c for group c); the others are
    // silent over these frames and their buffers are left as they were. The
    // effect buffers are always written. Frames left over from a step serve
    // the next call. While a sample-rate restart runs it writes silence.
    uint64_t Render(int frames, float* const* left, float* const* right, float* const* effects);

    // Ends sounding notes and rebuilds the voices for the rate (clamped);
    // waits until no step renders. Returns 0.
    int SetSampleRate(int rate);
    int SampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }

private:
    SF2Synth() = default;

    struct Event
    {
        uint32_t time;
        uint8_t status;
        uint8_t channel;
        uint8_t data1;
        uint8_t data2;
    };
    enum : uint8_t
    {
        kAdd,
        kRemoveAfter,
        kReset
    };
    struct Command
    {
        std::atomic<uint32_t> sequence{0};
        uint8_t op = kAdd;
        Event event{};
    };
    static constexpr uint32_t kInboxSize = 4096;

    struct LoadedFont
    {
        int id;
        // Bank and program of presets whose header name is empty.
        std::vector<std::pair<int, int>> nameless;
    };

    void Post(uint8_t op, const Event& event);
    // Applies the inbox to the ring when no other thread does; false when busy.
    bool ApplyInbox();
    void ApplyCommand(uint8_t op, const Event& event);
    void Drain();
    void Dispatch(const Event& event);
    // Renders one step into the buffers at offset (null: into m_step) and
    // returns the groups it wrote.
    uint64_t RenderStep(float* const* left, float* const* right, float* const* effects, int offset);
    // Groups whose channel has a voice the library may render: a superset
    // of the groups it writes in the next step. Needs the voice lock.
    uint64_t SoundingGroups();
    void ApplyChannelGains();
    uint32_t ToQueueTime(uint32_t time) const;
    void NoteHeld(int channel, int key, bool on);

    _fluid_hashtable_t* m_settings = nullptr;
    _fluid_synth_t* m_synth = nullptr;
    std::recursive_mutex m_voiceLock;
    std::vector<LoadedFont> m_fonts; // under the voice lock
    std::atomic<float> m_gain{0.0f};
    std::atomic<int> m_sampleRate{kMinSampleRate};

    // Queue: a ring owned by whoever holds m_ringBusy, fed by the inbox.
    Event m_ring[kQueueSlots] = {};
    std::atomic<uint32_t> m_first{0};
    std::atomic<uint32_t> m_last{0};
    std::atomic_flag m_ringBusy = ATOMIC_FLAG_INIT;
    Command m_inbox[kInboxSize];
    std::atomic<uint32_t> m_inboxWrite{0};
    std::atomic<uint32_t> m_inboxRead{0};
    std::atomic<uint32_t> m_hostStart{0};
    std::atomic<uint32_t> m_synthStart{0};
    std::atomic<uint32_t> m_clock{0};
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_deferred{0};

    // Render state: the current step's buffers and how much of it is used.
    std::atomic<const std::atomic<float>*> m_gainTable{nullptr};
    float m_appliedGain[kChannels];
    std::vector<float> m_step; // (2 * 64 + 4) * 64 floats
    int m_stepUsed = kStepFrames;
    uint64_t m_stepGroups = 0; // groups the library wrote in m_step
    // Only a note-on adds voices, to its channel's group: between looks at
    // the voice list, the groups of the last look and of later note-ons
    // cover every voice (under the voice lock).
    static constexpr int kStepsPerVoiceList = 8;
    uint64_t m_listedGroups = ~uint64_t{0};
    uint64_t m_startedGroups = 0;
    int m_stepsSinceList = kStepsPerVoiceList;
    std::atomic<bool> m_restarting{false};
    std::atomic<bool> m_reverbSetting{false};
    std::atomic<bool> m_chorusSetting{false};
    std::atomic<uint64_t> m_held[kChannels][2] = {};
    std::atomic<int8_t> m_controllers[kChannels][128];
    std::atomic<int> m_pressure[kChannels] = {};
    std::atomic<int> m_rendering{0};
};
