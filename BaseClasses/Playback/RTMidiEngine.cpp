#include "RTMidiEngine.h"

#include "Instrument.h"
#include "Track.h"

#include <atomic>
#include <mutex>

namespace
{
std::atomic<RTMidiEngine*> g_engine{nullptr};

// The current-instrument values live MIDI input plays. Changed by the
// interface thread when tracks are selected; the lock keeps the three
// values of one change together for a reader on another thread.
std::mutex g_currentLock;
Instrument* g_currentInstrument = nullptr;
int32_t g_currentChannel = 0;
int32_t g_currentPort = -1;
Instrument* g_chordPreviewInstrument = nullptr;
} // namespace

RTMidiEngine* RTMidiEngine::Default()
{
    RTMidiEngine* engine = g_engine.load(std::memory_order_acquire);
    if (engine != nullptr)
        return engine;
    // Two first callers may race: one token wins, the other is dropped.
    RTMidiEngine* fresh = new RTMidiEngine();
    if (g_engine.compare_exchange_strong(engine, fresh, std::memory_order_acq_rel))
        return fresh;
    delete fresh;
    return engine;
}

void SetCurrentInstrument(Track* track, Instrument* /*unused*/, Instrument* chordPreview)
{
    std::lock_guard<std::mutex> guard(g_currentLock);
    if (chordPreview != nullptr)
        g_chordPreviewInstrument = chordPreview;
    // Keys held on the old instrument are released by the MIDI-input
    // handler; until it exists no key can be held.
    Instrument* slot = track != nullptr ? track->GetInstrument() : nullptr;
    if (slot == nullptr)
    {
        g_currentInstrument = nullptr;
        g_currentChannel = 0;
        g_currentPort = -1;
        return;
    }
    g_currentInstrument = slot;
    g_currentChannel = slot->channel != nullptr ? *slot->channel : 0;
    g_currentPort = slot->port != nullptr ? *slot->port : -1;
}

void SetCurrentInstrumentChannel(int channel)
{
    std::lock_guard<std::mutex> guard(g_currentLock);
    g_currentChannel = channel & 0xFF;
}

Instrument* GetCurrentInstrument(signed char* channel)
{
    std::lock_guard<std::mutex> guard(g_currentLock);
    if (g_currentInstrument != nullptr)
    {
        if (channel != nullptr)
            *channel = static_cast<signed char>(g_currentChannel);
        return g_currentInstrument;
    }
    if (channel != nullptr)
        *channel = 0;
    return g_chordPreviewInstrument;
}

int GetCurrentInstrumentPort()
{
    std::lock_guard<std::mutex> guard(g_currentLock);
    return g_currentInstrument != nullptr ? g_currentPort : -1;
}
