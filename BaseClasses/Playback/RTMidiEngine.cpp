#include "RTMidiEngine.h"

#include "Instrument.h"
#include "MIDIInput.h"
#include "Track.h"

#include <atomic>
#include <mutex>
#include <vector>

std::atomic<int64_t> global_midi_engine{0};

namespace
{
std::atomic<RTMidiEngine*> g_engine{nullptr};
std::atomic<int32_t> rtmidiengine_reference_count{0};
// Serialises Acquire and Release so that a token is never created and
// deleted by two threads at once; Default stays lock-free.
std::mutex g_referenceLock;

// Tokens let go by Acquire and Release. A reader that took Default() just
// before (the MIDI-input worker writing a Locate position) may still use
// one, and nothing tells when it is done: they stay until the process ends.
// A token is a few bytes; one is retired per first acquisition or last
// release, that is per editor opened or closed.
struct RetiredTokens
{
    std::vector<RTMidiEngine*> tokens;
    ~RetiredTokens()
    {
        for (RTMidiEngine* token : tokens)
            delete token;
    }
};

RetiredTokens& Retired()
{
    static RetiredTokens retired;
    return retired;
}

// Under g_referenceLock.
void RetireToken(RTMidiEngine* token)
{
    if (token != nullptr)
        Retired().tokens.push_back(token);
}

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

void RTMidiEngine::Acquire()
{
    std::lock_guard<std::mutex> guard(g_referenceLock);
    if (rtmidiengine_reference_count.fetch_add(1) + 1 != 1)
        return;
    {
        std::lock_guard<std::mutex> current(g_currentLock);
        g_currentInstrument = nullptr;
        g_currentChannel = 0;
        g_currentPort = -1;
        g_chordPreviewInstrument = nullptr;
    }
    global_midi_engine.store(0);
    // The first acquisition always starts a fresh token; the one Default
    // made earlier is retired, not deleted, as a reader may still hold it.
    RetireToken(g_engine.exchange(new RTMidiEngine()));
}

void RTMidiEngine::Release()
{
    std::lock_guard<std::mutex> guard(g_referenceLock);
    if (rtmidiengine_reference_count.load() <= 0)
        return;
    if (rtmidiengine_reference_count.fetch_sub(1) - 1 == 0)
        RetireToken(g_engine.exchange(nullptr));
}

int RTMidiEngine::CountRetiredTokens()
{
    std::lock_guard<std::mutex> guard(g_referenceLock);
    return static_cast<int>(Retired().tokens.size());
}

int32_t RTMidiEngine::ReferenceCount()
{
    return rtmidiengine_reference_count.load();
}

void RTMidiEngine::MIDISeqCallback(rt_event* /*event*/) {}

void RTMidiEngine::MIDISeqRestartTimelineCallback(rt_event* /*event*/) {}

void SetCurrentInstrument(Track* track, Instrument* /*unused*/, Instrument* chordPreview)
{
    if (chordPreview != nullptr)
    {
        std::lock_guard<std::mutex> guard(g_currentLock);
        g_chordPreviewInstrument = chordPreview;
    }
    // Live keys still held sound on the old instrument: release them there
    // first (outside the lock, which the lookup takes).
    if (track != nullptr)
        ReleaseHeldKeysOnCurrentInstrument();
    else
        RTMidiEventHandler::Default();
    std::lock_guard<std::mutex> guard(g_currentLock);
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

Instrument* GetChordPreviewInstrument()
{
    std::lock_guard<std::mutex> guard(g_currentLock);
    return g_chordPreviewInstrument;
}

int GetCurrentInstrumentPort()
{
    std::lock_guard<std::mutex> guard(g_currentLock);
    return g_currentInstrument != nullptr ? g_currentPort : -1;
}
