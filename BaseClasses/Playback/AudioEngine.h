#pragma once
// RTAudioEngine: the editor's front to playback timing. In the plug-in it
// drives no device: it holds the host's sample rate, the sample clock the
// song players' owner advances every block, and the master gain.
//
// The newest engine registers itself as global_audio_engine; songs time
// their tempo maps at its rate. The rate and the clock are single words read
// without a lock by the sequencer and the song players.
#include <atomic>
#include <cstdint>

class RTAudioEngine
{
public:
    static constexpr int32_t kDefaultSampleRate = 48000;
    static constexpr float kMinMasterGain = 0.0001f;
    static constexpr float kMaxMasterGain = 2.0f;

    // Registers this engine as global_audio_engine.
    RTAudioEngine();
    // Unregisters it when it is still the registered one.
    ~RTAudioEngine();
    RTAudioEngine(const RTAudioEngine&) = delete;
    RTAudioEngine& operator=(const RTAudioEngine&) = delete;

    int64_t RenderSamplePosition() const { return sampleClock.load(std::memory_order_relaxed); }
    // Clamped to [0.0001, 2.0]; a value that is not a number takes the low end.
    void SetMasterGain(float gain);
    float MasterGain() const { return m_masterGain; }

    // Written by the host bridge and the editor when the host's rate changes.
    std::atomic<int32_t> sampleRate{kDefaultSampleRate};
    std::atomic<int64_t> sampleClock{0};

private:
    float m_masterGain = 1.0f;
};

// The most recently constructed engine; null while none exists.
extern std::atomic<RTAudioEngine*> global_audio_engine;

// The registered engine's sample rate, 48000 while there is none.
int32_t AudioEngineSampleRate();
