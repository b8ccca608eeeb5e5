#pragma once
// SF2Roster: the process-wide SoundFont roster and player. Until the
// synthesizer exists it keeps what tracks, slots and players set on it: a
// reference count per SoundFont file, the program, gain and pitch-bend range
// of each of its 64 channels, the held keys and controller values the
// immediate and queued events leave, and output levels (always 0). Process
// renders silence.
//
// Thread-safe: the SoundFont table has a lock; channel values are atomics
// that meters may read from any thread. The event queue and the immediate
// events take no lock and never allocate, so the audio thread may call them;
// Process has one caller at a time (a second concurrent call only clears its
// output).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class PMessage;

class SF2Roster
{
public:
    static constexpr int kChannels = 64;
    static constexpr int kDefaultPitchBendRange = 2;
    static constexpr int kQueueSize = 1023;
    static constexpr int kPitchBendCenter = 8192;

    // The process-wide roster, created by the first call; later calls pass
    // zeros and get the existing object.
    static SF2Roster* Default(float sampleRate = 0.0f, int voices = 0, int bufferFrames = 0,
                              PMessage* notify = nullptr, int flags = 0);

    // Loads a SoundFont by path, or adds a reference when that path is
    // loaded already: its id, -1 when the file is not a SoundFont.
    int Load(const char* path);
    // Drops one reference; at 0 the SoundFont is unloaded. Unknown ids do
    // nothing.
    void Unload(int id);
    // References held on a SoundFont id; 0 when it is not loaded.
    int ReferenceCount(int id) const;
    int CountLoaded() const;

    // Channels 64 and up (and negative ones) are ignored.
    void SetProgram(int id, int program, int bank, int channel);
    void SetChannelGain(int channel, float gain);
    void SetPitchBendRange(int soundfontId, int channel, int semitones);

    // Immediate events; channels 64 and up (and negative ones) are ignored.
    // A note-on of velocity 0 is a note-off; controllers 120 and 123 release
    // the channel's keys.
    void NoteOn(int channel, int key, int velocity);
    void NoteOff(int channel, int key, int);
    void ControlChange(int channel, int controller, int value);
    void PitchBend(int channel, int value);
    void ChannelAftertouch(int channel, int value);

    // The sample-accurate queue (absolute samples, low 32 bits). An event
    // that finds the queue full is dropped and counted.
    void AddEvent(uint64_t sample, uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);
    void ResetEvents();
    // The sample the next Process block starts at.
    void SetStartSample(uint64_t sample);
    uint32_t StartSample() const;
    // Plays the queued events due before the block's end (earlier ones at
    // once), in time order and FIFO at equal times, writes frames frames of
    // silent interleaved stereo and moves the start sample on.
    void Process(float* out, int frames);
    int QueuedEvents() const;
    uint64_t DroppedEvents() const;

    // What a channel holds; defaults for channels outside 0..63.
    int ChannelSoundFont(int channel) const;
    int ChannelProgram(int channel) const;
    int ChannelBank(int channel) const;
    float ChannelGain(int channel) const;
    int PitchBendRange(int channel) const;
    bool IsNoteOn(int channel, int key) const;
    int CountNotesOn(int channel) const;
    // -1 until the controller is set.
    int ControllerValue(int channel, int controller) const;
    int PitchBendValue(int channel) const;
    int ChannelPressure(int channel) const;
    // Current output level of a channel (meters): 0 until the synthesizer
    // renders.
    float OutputLevelLeft(int channel) const;
    float OutputLevelRight(int channel) const;

private:
    SF2Roster();

    struct LoadedSoundFont
    {
        std::string path;
        int references = 0;
    };

    struct Channel
    {
        std::atomic<int> soundFont{-1};
        std::atomic<int> program{0};
        std::atomic<int> bank{0};
        std::atomic<float> gain{1.0f};
        std::atomic<int> pitchBendRange{kDefaultPitchBendRange};
        std::atomic<uint64_t> heldKeys[2] = {0, 0};
        std::atomic<int8_t> controllers[128];
        std::atomic<int> pitchBend{kPitchBendCenter};
        std::atomic<int> pressure{0};

        Channel();
    };

    // A queue slot: free, being written or holding an event.
    enum : uint8_t
    {
        kSlotFree = 0,
        kSlotWriting = 1,
        kSlotReady = 2
    };
    struct QueuedEvent
    {
        std::atomic<uint8_t> state{kSlotFree};
        uint32_t sample = 0;
        uint64_t sequence = 0;
        uint8_t status = 0;
        uint8_t channel = 0;
        uint8_t data1 = 0;
        uint8_t data2 = 0;
    };

    void Play(uint8_t status, int channel, int data1, int data2);

    static bool ValidChannel(int channel) { return channel >= 0 && channel < kChannels; }

    mutable std::mutex m_lock;
    std::vector<LoadedSoundFont> m_soundFonts; // index = id; empty path = free
    Channel m_channels[kChannels];

    QueuedEvent m_queue[kQueueSize];
    std::atomic<int> m_queueHint{0};
    std::atomic<uint64_t> m_nextSequence{0};
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint32_t> m_startSample{0};
    std::atomic_flag m_processing = ATOMIC_FLAG_INIT;
    // Due events of one block, sorted there; only the Process holder uses it.
    int m_due[kQueueSize];
};
