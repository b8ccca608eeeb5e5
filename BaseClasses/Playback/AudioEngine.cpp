#include "AudioEngine.h"

std::atomic<RTAudioEngine*> global_audio_engine{nullptr};

RTAudioEngine::RTAudioEngine()
{
    global_audio_engine.store(this);
}

RTAudioEngine::~RTAudioEngine()
{
    // Another instance may already have registered a newer engine: keep it.
    RTAudioEngine* expected = this;
    global_audio_engine.compare_exchange_strong(expected, nullptr);
}

void RTAudioEngine::SetMasterGain(float gain)
{
    if (!(gain >= kMinMasterGain))
        gain = kMinMasterGain;
    else if (gain > kMaxMasterGain)
        gain = kMaxMasterGain;
    m_masterGain = gain;
}

int32_t AudioEngineSampleRate()
{
    const RTAudioEngine* engine = global_audio_engine.load();
    return engine != nullptr ? engine->sampleRate.load(std::memory_order_relaxed)
                             : RTAudioEngine::kDefaultSampleRate;
}
