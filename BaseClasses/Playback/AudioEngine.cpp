#include "AudioEngine.h"

#include "RTSequencer.h"
#include "RTSongRendererHandler.h"

#include <algorithm>
#include <cmath>
#include <mutex>

std::atomic<RTAudioEngine*> global_audio_engine{nullptr};

namespace
{
// Guards the chain of live engines; taken only when an engine is made or
// destroyed, never on the audio thread.
std::mutex g_liveLock;
} // namespace

RTAudioEngine::RTAudioEngine()
{
    std::lock_guard<std::mutex> guard(g_liveLock);
    m_olderLive = global_audio_engine.load();
    global_audio_engine.store(this);
}

RTAudioEngine::~RTAudioEngine()
{
    // The owner's blocks advance our clock: they must be done with this
    // engine before it goes.
    if (RTSongRendererHandler* handler = m_handler.exchange(nullptr))
        handler->DetachAudioEngine(this);
    RTSequencer* sequencer = m_sequencer.exchange(nullptr);
    if (sequencer != nullptr)
        DetachSequencer(sequencer);
    // Another plug-in instance's engine may outlive this one: its songs keep
    // reading their rate through the global, so it must never dangle.
    std::lock_guard<std::mutex> guard(g_liveLock);
    RTAudioEngine* head = global_audio_engine.load();
    if (head == this)
    {
        global_audio_engine.store(m_olderLive);
        return;
    }
    for (RTAudioEngine* engine = head; engine != nullptr; engine = engine->m_olderLive)
    {
        if (engine->m_olderLive == this)
        {
            engine->m_olderLive = m_olderLive;
            return;
        }
    }
}

void RTAudioEngine::SetSongRendererHandler(RTSongRendererHandler* handler)
{
    RTSongRendererHandler* previous = m_handler.exchange(handler, std::memory_order_acq_rel);
    // An engine serves one owner: the former one must not keep it.
    if (previous != nullptr && previous != handler)
        previous->DetachAudioEngine(this);
    if (handler != nullptr)
    {
        SetSequencer(handler->Sequencer());
        return;
    }
    if (previous != nullptr && Sequencer() == previous->Sequencer())
        SetSequencer(nullptr);
}

void RTAudioEngine::SetMasterGain(float gain)
{
    if (!(gain >= kMinMasterGain))
        gain = kMinMasterGain;
    else if (gain > kMaxMasterGain)
        gain = kMaxMasterGain;
    m_masterGain.store(gain, std::memory_order_relaxed);
}

void RTAudioEngine::RegisterRendererClient(RendererClientFunc client, void* user)
{
    m_rendererClient = client;
    m_rendererUser = user;
}

void RTAudioEngine::UnregisterRendererClient()
{
    m_rendererClient = nullptr;
    m_rendererUser = nullptr;
}

void RTAudioEngine::GetSelectedDevice(PString& api, PString& device) const
{
    if (selectedDevice == kDeviceAudioDisabled)
    {
        api = "Audio Disabled";
        device = "Audio Disabled";
        return;
    }
    api = "CoreAudio";
    device = deviceName;
}

int32_t RTAudioEngine::Rate() const
{
    const int32_t rate = sampleRate.load(std::memory_order_relaxed);
    return rate > 0 ? rate : kDefaultSampleRate;
}

int64_t RTAudioEngine::TicksToSamples(int64_t ticks, float tempo, int32_t rate)
{
    if (!(tempo > 0.0f) || std::isinf(tempo))
        tempo = kDefaultTempo;
    if (rate <= 0)
        rate = kDefaultSampleRate;
    // 128 bits keep the product defined for any tick and rate; the divisor
    // keeps single precision so preview timing matches the players'.
    const __int128 numerator = static_cast<__int128>(ticks) * 15 * rate;
    const float divisor = tempo * 64.0f;
    const double samples = static_cast<double>(numerator) / static_cast<double>(divisor);
    // A tiny tempo must not overflow the conversion or the caller's sums;
    // 2^53 samples is thousands of years.
    constexpr double kLimit = 9007199254740992.0;
    return static_cast<int64_t>(std::clamp(samples, -kLimit, kLimit));
}

int32_t AudioEngineSampleRate()
{
    const RTAudioEngine* engine = global_audio_engine.load();
    if (engine == nullptr)
        return RTAudioEngine::kDefaultSampleRate;
    const int32_t rate = engine->sampleRate.load(std::memory_order_relaxed);
    return rate > 0 ? rate : RTAudioEngine::kDefaultSampleRate;
}
