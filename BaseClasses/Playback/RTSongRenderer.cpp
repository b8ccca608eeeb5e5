#include "RTSongRenderer.h"

#include "AudioEngine.h"
#include "BasicChord.h"
#include "Instrument.h"
#include "InstrumentDB.h"
#include "PSystemTime.h"
#include "RTMidiEngine.h"
#include "RTSequencer.h"
#include "RTSongRendererHandler.h"
#include "SF2Roster.h"
#include "Signature.h"
#include "Song.h"
#include "SongFragment.h"
#include "TAMIDIEventList.h"
#include "Track.h"

#include <algorithm>
#include <climits>

namespace
{
// Microseconds: the MIDI-only path outside plug-in mode times its tempo map
// in them.
constexpr int32_t kMicrosecondRate = 1000000;
constexpr int kInvalidateAllTicks = 8388607;

// Where the last MIDI-only run outside plug-in mode began, shared by all
// players so that a restarted run continues the estimate.
std::atomic<int64_t> last_start_sample_position{0};

bool InPluginMode()
{
    return vst_mode.load(std::memory_order_relaxed);
}

int TrackPort(Track* track)
{
    const int32_t* port = track->GetInstrument()->port;
    return port != nullptr ? *port : -1;
}

// A tick plus an offset, kept inside int32 for ticks near the top.
int32_t AddTicks(int32_t tick, int32_t delta)
{
    const int64_t sum = static_cast<int64_t>(tick) + delta;
    return sum > INT_MAX ? INT_MAX : static_cast<int32_t>(sum);
}

// Takes the lock without waiting: again when this thread holds it already
// (the framework's try_lock refuses its own holder), else only when free.
bool TryHold(PLocker* lock)
{
    if (lock->IsHeldByCurrentThread())
    {
        lock->lock();
        return true;
    }
    return lock->try_lock();
}
} // namespace

RTSongRenderer::RTSongRenderer(Song* song, bool ownsSong, bool autoRemove, bool callbacksEnabled)
    : m_song(song), m_autoRemove(autoRemove), m_ownsSong(ownsSong),
      m_callbacksEnabled(callbacksEnabled)
{
    // The loop restart collects sounding notes on the audio thread.
    m_activeNotes.SetSize(128);
    m_activeNotes.MakeEmpty();
    for (auto& slot : m_retiredSongs)
        slot.store(nullptr, std::memory_order_relaxed);
    for (auto& slot : m_retiredChords)
        slot.store(nullptr, std::memory_order_relaxed);
}

RTSongRenderer::~RTSongRenderer()
{
    DeleteRetired();
    // The queues own what nobody took over; leaving them would leak.
    while (Song* queued = m_queuedSongs.RemoveItem(0))
        if (queued != m_song.load())
            delete queued;
    while (BasicChord* chord = m_queuedChords.RemoveItem(0))
        delete chord;
    if (m_ownsSong)
        delete m_song.load();
}

Song* RTSongRenderer::GetLatestSong() const
{
    Song* pending = m_pendingSong.load(std::memory_order_acquire);
    return pending != nullptr ? pending : GetSong();
}

void RTSongRenderer::SetSong(Song* song)
{
    m_song.store(song, std::memory_order_release);
    m_pendingSong.store(nullptr, std::memory_order_release);
    DeleteRetired();
}

void RTSongRenderer::ReplaceSongIfNeeded()
{
    Song* pending = m_pendingSong.exchange(nullptr, std::memory_order_acq_rel);
    if (pending == nullptr)
        return;
    Song* previous = m_song.exchange(pending, std::memory_order_acq_rel);
    if (m_stopTick < 0)
        m_stopSample = ComputeStopSample(pending, m_stopTick);
    if (previous != pending)
        RetireSong(previous);
}

RTSongRenderer* RTSongRenderer::SetPlayStartStopCallbacks(PositionCallback position,
                                                          StopCallback stop, void* user)
{
    m_positionCallback = position;
    m_stopCallback = stop;
    m_user = user;
    return this;
}

int64_t RTSongRenderer::ComputeStopSample(Song* song, int stopTick) const
{
    if (song == nullptr)
        return 0;
    if (stopTick >= 0)
        return song->SampleAt(static_cast<int32_t>(stopTick));
    const SongFragment* top = song->TopFragment();
    return song->SampleAt(static_cast<int32_t>(top != nullptr ? top->length : 0));
}

void RTSongRenderer::ResetTracks(Song* song)
{
    if (song == nullptr)
        return;
    for (int i = 0; i < song->CountTracks(); ++i)
    {
        Track* track = song->TrackAt(i);
        if (track != nullptr && track->GetTrackType() != kTrackFolder)
            track->ResetPendingEvents();
    }
}

void RTSongRenderer::CallPositionCallback(int tick)
{
    if (!m_callbacksEnabled || m_positionCallback == nullptr)
        return;
    float tempo = 120.0f;
    Song* song = GetSong();
    if (song != nullptr)
    {
        SongFragment* fragment = song->LocateFragmentByTime(tick, -1);
        if (fragment != nullptr)
            tempo = fragment->FindTempo(SongFragment::kMasterTrackDefault);
    }
    m_positionCallback(tick, tempo, m_user);
}

void RTSongRenderer::MarkRestartFlags()
{
    audioRestart = false;
    audioLoopRestart = true;
    m_firstSlicePending.store(false, std::memory_order_release);
    m_resync.store(true, std::memory_order_release);
}

namespace
{
// Parks what the block lets go in a free slot for a control thread to delete;
// with every slot taken nothing else can hold it, so it goes at once.
template <typename T, size_t N> void Retire(std::atomic<T*> (&slots)[N], T* item)
{
    if (item == nullptr)
        return;
    for (auto& slot : slots)
    {
        T* expected = nullptr;
        if (slot.compare_exchange_strong(expected, item, std::memory_order_acq_rel))
            return;
    }
    delete item;
}
} // namespace

// ---- Retiring what the audio thread lets go ----

void RTSongRenderer::RetireSong(Song* song)
{
    Retire(m_retiredSongs, song);
}

void RTSongRenderer::RetireChord(BasicChord* chord)
{
    Retire(m_retiredChords, chord);
}

void RTSongRenderer::DeleteRetired()
{
    for (auto& slot : m_retiredSongs)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
    for (auto& slot : m_retiredChords)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

int RTSongRenderer::CountRetired() const
{
    int count = 0;
    for (const auto& slot : m_retiredSongs)
        count += slot.load(std::memory_order_acquire) != nullptr;
    for (const auto& slot : m_retiredChords)
        count += slot.load(std::memory_order_acquire) != nullptr;
    return count;
}

// ---- Control operations ----

void RTSongRenderer::Start(int startTick, int loopStartTick, int endTick, bool loop)
{
    DeleteRetired();
    Song* song = GetSong();
    ResetTracks(song);
    m_midiOnly = false;
    if (song != nullptr)
    {
        song->CalculateTempoMapSamples(nullptr, AudioEngineSampleRate());
        song->RenderMIDI(0, kWindowTicks, 0, true);
    }
    // The SoundFont roster is created here rather than on the audio thread.
    SF2Roster::Default();
    m_startTick = startTick;
    m_loopStartTick = loopStartTick;
    m_stopTick = endTick;
    m_stopSample = ComputeStopSample(song, endTick);
    m_loop = loop;
    playing.store(true, std::memory_order_release);
    audioStartTick = startTick;
    audioRestart = true;
    audioLoopRestart = true;
    m_firstSlicePending.store(true, std::memory_order_release);
    m_resync.store(true, std::memory_order_release);
    CallPositionCallback(startTick);
}

void RTSongRenderer::StartMIDIOnlyRendering(int startTick, int loopStartTick, int endTick,
                                            bool loop, bool resetTracks)
{
    DeleteRetired();
    m_midiOnly = true;
    RTSequencer* sequencer = handler != nullptr ? handler->Sequencer() : nullptr;
    const bool plugin = InPluginMode();
    if (sequencer != nullptr)
    {
        if (plugin)
            m_origin = static_cast<int64_t>(sequencer->Clock());
        else
            m_origin = sequencer->Now() - sequencer->StartTime();
    }
    else
    {
        m_origin = 0;
    }
    Song* song = GetSong();
    if (resetTracks)
        ResetTracks(song);
    if (song != nullptr)
    {
        song->CalculateTempoMapSamples(nullptr, plugin ? AudioEngineSampleRate() : kMicrosecondRate);
        song->RenderMIDI(startTick, AddTicks(startTick, 1024), 0, true);
    }
    SF2Roster::Default();
    m_startTick = startTick;
    m_startSample = song != nullptr ? song->SampleAt(static_cast<int32_t>(startTick)) : 0;
    m_loopStartTick = loopStartTick;
    m_stopTick = endTick;
    m_stopSample = ComputeStopSample(song, endTick);
    m_loop = loop;
    m_firstSlicePending.store(true, std::memory_order_release);
    m_resync.store(true, std::memory_order_release);
    playing.store(true, std::memory_order_release);
    CallPositionCallback(startTick);
    // Outside plug-in mode the timer-driven slices come with the audio-clip
    // path; nothing is scheduled yet.
}

bool RTSongRenderer::ContinueWithQueued(bool mayWait)
{
    Song* song = GetSong();
    if (mayWait)
        m_queueLock.lock();
    else if (!TryHold(&m_queueLock))
        return false;
    BasicChord* chord = m_queuedChords.RemoveItem(0);
    Song* next = chord == nullptr ? m_queuedSongs.RemoveItem(0) : nullptr;
    if (next != nullptr)
    {
        // Only the latest song stays queued; anything older goes too.
        while (Song* older = m_queuedSongs.RemoveItem(0))
            RetireSong(older);
    }
    m_queueLock.unlock();

    if (chord != nullptr)
    {
        if (song != nullptr && song->TopFragment() != nullptr)
        {
            song->TopFragment()->chord = *chord;
            if (Track* first = song->TrackAt(0))
                first->InvalidatePhrases(0, kInvalidateAllTicks, true);
        }
        RetireChord(chord);
        m_startTick = 0;
        m_stopTick = -1;
        m_stopSample = ComputeStopSample(song, -1);
        audioStartTick = 0;
        MarkRestartFlags();
        return true;
    }
    if (next != nullptr)
    {
        m_startTick = 0;
        m_stopTick = -1;
        audioStartTick = 0;
        MarkRestartFlags();
        Song* previous = m_song.exchange(next, std::memory_order_acq_rel);
        m_pendingSong.store(nullptr, std::memory_order_release);
        m_stopSample = ComputeStopSample(next, -1);
        if (m_ownsSong && previous != next)
            RetireSong(previous);
        return true;
    }
    return false;
}

bool RTSongRenderer::Stop(bool fromRender)
{
    Song* song = GetSong();
    if (m_midiOnly)
    {
        RTSequencer* sequencer = handler != nullptr ? handler->Sequencer() : nullptr;
        if (sequencer != nullptr)
        {
            if (InPluginMode())
            {
                for (int i = 0; song != nullptr && i < song->CountTracks(); ++i)
                {
                    Track* track = song->TrackAt(i);
                    if (track == nullptr || track->GetTrackType() == kTrackFolder || track->IsMuted())
                        continue;
                    const InstrumentKind kind = track->GetInstrument()->kind;
                    if (kind == kInstrumentVSTi || kind == kInstrumentSF2)
                        continue;
                    sequencer->AllActiveNotesOffAndRemoveAllAfter(
                        sequencer->Clock(), true, RTMidiEngine::MIDISeqCallback, RTMidiEngine::Default(),
                        static_cast<uint8_t>(track->MIDIChannel()), TrackPort(track));
                }
                sequencer->AddEventWithTime(1, false, nullptr, nullptr, 0, 0, 0, 0, 0);
            }
            else
            {
                sequencer->Reset();
            }
        }
    }

    // The slice holds the queue's lock already when it stops the player.
    if (ContinueWithQueued(!fromRender))
        return false;

    playing.store(false, std::memory_order_release);
    m_allNotesOffPending.store(true, std::memory_order_release);
    m_stoppedSinceLastAudioBlock = true;
    const bool plugin = InPluginMode();
    if (plugin && m_autoRemove)
    {
        if (fromRender)
        {
            removeRequested.store(true, std::memory_order_release);
        }
        else
        {
            // The next slice sends the all-notes-off and then asks for removal.
            removeRequested.store(false, std::memory_order_release);
            playing.store(true, std::memory_order_release);
        }
    }
    if (m_callbacksEnabled && m_stopCallback != nullptr)
        m_stopCallback(m_user);
    if (!plugin && m_midiOnly && m_autoRemove)
    {
        if (handler != nullptr)
            handler->RemoveSongRenderer(this);
        delete this;
        return true;
    }
    return false;
}

void RTSongRenderer::StopWithoutCallback()
{
    if (m_midiOnly)
    {
        RTSequencer* sequencer = handler != nullptr ? handler->Sequencer() : nullptr;
        Song* song = GetSong();
        if (sequencer != nullptr)
        {
            if (InPluginMode())
            {
                for (int i = 0; song != nullptr && i < song->CountTracks(); ++i)
                {
                    Track* track = song->TrackAt(i);
                    if (track == nullptr || track->GetTrackType() == kTrackFolder || track->IsMuted())
                        continue;
                    const InstrumentKind kind = track->GetInstrument()->kind;
                    if (kind == kInstrumentVSTi || kind == kInstrumentSF2)
                        continue;
                    sequencer->AddEventWithTime(0, false, RTMidiEngine::MIDISeqCallback,
                                                RTMidiEngine::Default(), 0xB0,
                                                static_cast<uint8_t>(track->MIDIChannel()), 123, 0,
                                                TrackPort(track));
                }
                sequencer->AddEventWithTime(1, false, nullptr, nullptr, 0, 0, 0, 0, 0);
            }
            else
            {
                sequencer->Reset();
            }
        }
    }
    playing.store(false, std::memory_order_release);
    m_allNotesOffPending.store(true, std::memory_order_release);
    m_stoppedSinceLastAudioBlock = true;
}

bool RTSongRenderer::StopAndRemoveImmediately()
{
    if (Stop(false))
        return true;
    removeRequested.store(true, std::memory_order_release);
    return false;
}

void RTSongRenderer::Restart(Song* song)
{
    DeleteRetired();
    Song* dropped = nullptr;
    {
        m_queueLock.lock();
        dropped = m_queuedSongs.RemoveItem(0);
        m_queuedSongs.MakeEmpty();
        m_queuedSongs.AddItem(song);
        m_queueLock.unlock();
    }
    delete dropped;
}

void RTSongRenderer::AddChordAndRestart(BasicChord* chord)
{
    if (chord == nullptr)
        return;
    auto* copy = new BasicChord(*chord);
    m_queueLock.lock();
    m_queuedChords.AddItem(copy);
    m_queueLock.unlock();
}

void RTSongRenderer::SetPlaybackPosition(int tick)
{
    if (!m_midiOnly)
    {
        m_startTick = tick;
        audioStartTick = tick;
        MarkRestartFlags();
        if (playing.load(std::memory_order_acquire))
            CallPositionCallback(tick);
        return;
    }
    if (playing.load(std::memory_order_acquire))
    {
        StopWithoutCallback();
        StartMIDIOnlyRendering(tick, m_loopStartTick, m_stopTick, m_loop, false);
    }
}

int64_t RTSongRenderer::SetStopBeatAndLoopModeDuringPlayback(int stopTick, bool loop)
{
    m_stopTick = stopTick;
    m_loop = loop;
    if (loop)
        m_loopStartTick = m_startTick;
    m_stopSample = ComputeStopSample(GetSong(), stopTick);
    return m_stopSample;
}

int64_t RTSongRenderer::SetStartAndStopBeatDuringPlayback(int startTick, int stopTick)
{
    m_startTick = startTick;
    if (m_loop)
        m_loopStartTick = startTick;
    m_stopTick = stopTick;
    m_stopSample = ComputeStopSample(GetSong(), stopTick);
    return m_stopSample;
}

void RTSongRenderer::StartBPMChangedDuringPlayback()
{
    Song* song = GetSong();
    if (song != nullptr)
        m_tempoChangeTick = song->BeatAt(m_lastBlockStart + m_startSample - m_origin);
    m_tempoChangePending = true;
}

void RTSongRenderer::BPMChangedDuringPlayback()
{
    Song* song = GetSong();
    if (song != nullptr)
        m_tempoChangeStartSample = song->SampleAt(static_cast<int32_t>(m_tempoChangeTick));
    m_stopSample = ComputeStopSample(song, m_stopTick);
    audioRestart = true;
    audioLoopRestart = true;
    m_firstSlicePending.store(true, std::memory_order_release);
    m_resync.store(true, std::memory_order_release);
}

int64_t RTSongRenderer::GetLastRenderedSample()
{
    if (!m_midiOnly || InPluginMode())
        return m_position;
    RTSequencer* sequencer = handler != nullptr ? handler->Sequencer() : nullptr;
    const int64_t now = sequencer != nullptr ? sequencer->Now() : p_system_time();
    const int64_t start = sequencer != nullptr ? sequencer->StartTime() : 0;
    int64_t elapsed = now - m_origin - start;
    if (elapsed < 0)
        elapsed = now - start - last_start_sample_position.load(std::memory_order_relaxed);
    else
        last_start_sample_position.store(m_origin, std::memory_order_relaxed);
    Song* song = GetSong();
    const int64_t rate = song != nullptr ? song->TempoMapSampleRate() : AudioEngineSampleRate();
    return elapsed * rate / 1000000;
}

void RTSongRenderer::GetTempoAndSignatureForCurrentSample(uint64_t t, float* tempo,
                                                          Signature* signature, int* tick,
                                                          int64_t* songSample)
{
    Song* song = GetSong();
    const int64_t sample = static_cast<int64_t>(t) + m_startSample - m_origin;
    const int32_t at = song != nullptr ? song->BeatAt(sample) : 0;
    if (songSample != nullptr)
        *songSample = sample;
    if (tick != nullptr)
        *tick = at;
    if (song == nullptr)
        return;
    if (tempo != nullptr)
        *tempo = song->TempoAt(at);
    if (signature != nullptr)
        *signature = song->SignatureAt(at);
}

// ---- The host-driven slice (audio thread) ----

void RTSongRenderer::AllNotesOffAllPlayers(int64_t blockStart, int offset, int* count,
                                           TAVstMidiEvent* events)
{
    if (handler != nullptr)
        handler->RenderAllRenderersMIDIAllNotesOff(blockStart, offset, count, events);
}

bool RTSongRenderer::Append(int* count, TAVstMidiEvent* events, int32_t delta, uint8_t status,
                            int channel, uint8_t data1, uint8_t data2, int32_t noteLength)
{
    if (count == nullptr || events == nullptr)
        return false;
    if (handler != nullptr)
        return handler->AppendEvent(count, events, delta, status, channel, data1, data2, noteLength);
    return TAVstMidiEventAppend(events, count, kTAVstMidiEventCapacity, nullptr, delta, status,
                                channel, data1, data2, noteLength);
}

int32_t RTSongRenderer::NextWindowTick(Song* song, int64_t sample) const
{
    const int32_t next = AddTicks(m_windowTick, kWindowTicks);
    if (song->IsSampleBetween(sample, next, AddTicks(m_windowTick, 2 * kWindowTicks)))
        return next;
    int32_t tick = song->BeatAt(sample);
    if (tick < 0)
        tick = 0;
    return tick - tick % kWindowTicks;
}

void RTSongRenderer::SendWindowEvents(Song* song, bool fresh, uint64_t blockStart, int frames,
                                      int* count, TAVstMidiEvent* events, int offset)
{
    const uint64_t blockEnd = blockStart + static_cast<uint64_t>(frames);
    for (int i = 0; i < song->CountTracks(); ++i)
    {
        Track* track = song->TrackAt(i);
        if (track == nullptr || track->GetTrackType() == kTrackFolder || track->IsMuted())
            continue;
        TAMIDIEventList* list = track->CurrentEventList();
        if (list == nullptr)
            continue;
        const InstrumentKind kind = track->GetInstrument()->kind;
        const int channel = track->MIDIChannel();
        for (int e = 0; e < list->CountEvents(); ++e)
        {
            NoteOnOffEvent* event = list->EventAt(e);
            if (fresh)
            {
                const int32_t endTick = static_cast<int32_t>(
                    std::min<int64_t>(static_cast<int64_t>(event->time) + event->length, INT_MAX));
                event->sampleTime =
                    static_cast<uint64_t>(m_origin + song->SampleAt(event->time) - m_startSample);
                event->endSample =
                    static_cast<uint64_t>(m_origin + song->SampleAt(endTick) - m_startSample);
            }
            if (event->sampleTime < blockStart || event->sampleTime >= blockEnd)
                continue;
            if (kind == kInstrumentVSTi)
                continue;
            if (event->status == 0)
                event->status = 0x90;
            else if (event->status == 1)
                event->status = 0x80;
            const uint8_t status = event->status;
            if (kind == kInstrumentSF2)
            {
                SF2Roster::Default()->AddEvent(event->sampleTime, status,
                                               static_cast<uint8_t>(channel), event->data1,
                                               event->data2);
                continue;
            }
            const int32_t delta = static_cast<int32_t>(event->sampleTime - blockStart) + offset;
            const int32_t length =
                status == 0x90 ? static_cast<int32_t>(event->endSample - event->sampleTime) : 0;
            const bool written =
                Append(count, events, delta, status, channel, event->data1, event->data2, length);
            // A dropped note-on is not counted as sounding; note-offs always are.
            if (status == 0x80 || (status == 0x90 && written))
                track->SetRealtimeNoteState(event->data1, status == 0x90);
        }
    }
}

void RTSongRenderer::SilenceCountedNotes(Song* song, uint64_t blockStart, int* count,
                                         TAVstMidiEvent* events, int offset)
{
    for (int i = 0; i < song->CountTracks(); ++i)
    {
        Track* track = song->TrackAt(i);
        if (track == nullptr || track->GetTrackType() == kTrackFolder)
            continue;
        const InstrumentKind kind = track->GetInstrument()->kind;
        const int channel = track->MIDIChannel();
        m_activeNotes.MakeEmpty();
        track->GetAllActiveRealtimeNotes(m_activeNotes);
        if (kind == kInstrumentSF2)
            SF2Roster::Default()->AddEvent(blockStart, 0xB0, static_cast<uint8_t>(channel), 123, 0);
        else if (kind != kInstrumentVSTi)
            for (int n = 0; n < m_activeNotes.CountItems(); ++n)
                Append(count, events, offset, 0x80, channel,
                       static_cast<uint8_t>(m_activeNotes.ItemAt(n)), 0, 0);
        track->ResetAllActiveRealtimeNotes();
    }
}

void RTSongRenderer::RestartInLoopMode(uint64_t blockStart, int frames, int64_t* songPosition,
                                       int64_t* songEnd, int* count, TAVstMidiEvent* events,
                                       int offset)
{
    ReplaceSongIfNeeded();
    Song* song = GetSong();
    if (song == nullptr)
        return;
    RTSequencer* sequencer = handler != nullptr ? handler->Sequencer() : nullptr;
    for (int i = 0; i < song->CountTracks(); ++i)
    {
        Track* track = song->TrackAt(i);
        if (track == nullptr || track->GetTrackType() == kTrackFolder)
            continue;
        m_activeNotes.MakeEmpty();
        track->GetAllActiveRealtimeNotes(m_activeNotes);
        track->ResetPendingEvents();
        if (track->IsMuted())
            continue;
        const InstrumentKind kind = track->GetInstrument()->kind;
        const int channel = track->MIDIChannel();
        if (kind == kInstrumentSF2)
        {
            SF2Roster::Default()->AddEvent(blockStart, 0xB0, static_cast<uint8_t>(channel), 123, 0);
        }
        else if (events == nullptr)
        {
            if (sequencer != nullptr)
                sequencer->AllActiveNotesOffAndRemoveAllAfter(
                    sequencer->Clock(), true, RTMidiEngine::MIDISeqCallback, RTMidiEngine::Default(),
                    static_cast<uint8_t>(channel), TrackPort(track));
        }
        else
        {
            for (int n = 0; n < m_activeNotes.CountItems(); ++n)
                Append(count, events, offset, 0x80, channel,
                       static_cast<uint8_t>(m_activeNotes.ItemAt(n)), 0, 0);
        }
    }
    m_origin = static_cast<int64_t>(blockStart);
    m_windowTick = -1;
    m_startTick = m_loopStartTick;
    m_startSample = song->SampleAt(static_cast<int32_t>(m_loopStartTick));
    if (songPosition != nullptr)
        *songPosition = m_startSample;
    if (songEnd != nullptr)
        *songEnd = m_startSample + frames;
    m_windowStartSample = -1;
    song->MakeDirtyAllControllers();
    if (m_callbacksEnabled && m_positionCallback != nullptr)
        m_positionCallback(m_startTick, song->TempoAt(m_startTick), m_user);
}

bool RTSongRenderer::RenderNextSlice_Plugin(bool started, bool tempoChanged, bool hostSynchronised,
                                            int64_t position, int frames, int* count,
                                            TAVstMidiEvent* events, int offset)
{
    ReplaceSongIfNeeded();
    if (frames < 0 || position + frames < 0)
        return false;
    const int64_t blockStart = position < 0 ? 0 : position;
    const int blockFrames = position < 0 ? static_cast<int>(position + frames) : frames;

    bool notesOffServed = false;
    if (m_allNotesOffPending.load(std::memory_order_acquire))
    {
        AllNotesOffAllPlayers(blockStart, offset, count, events);
        m_allNotesOffPending.store(false, std::memory_order_release);
        notesOffServed = true;
        if (!m_firstSlicePending.load(std::memory_order_acquire) && m_autoRemove)
        {
            removeRequested.store(true, std::memory_order_release);
            return false;
        }
    }

    if (!m_resync.load(std::memory_order_acquire))
        m_resync.store(blockStart > m_lastBlockStart + m_lastBlockFrames + kResyncSlackFrames ||
                           blockStart < m_lastBlockStart,
                       std::memory_order_release);
    bool resync = m_resync.load(std::memory_order_acquire);
    if (tempoChanged)
    {
        m_resync.store(false, std::memory_order_release);
        resync = false;
    }
    m_lastBlockStart = blockStart;
    m_lastBlockFrames = blockFrames;

    Song* song = GetSong();
    if (song == nullptr)
        return false;
    // A control thread editing the song holds its lock: this block sends
    // nothing and keeps its bookkeeping.
    if (song->IsReservedToOtherThread() || !TryHold(song->Locker()))
    {
        m_busySlices.fetch_add(1, std::memory_order_relaxed);
        // Note-offs of the skipped block are lost: the next slice silences
        // what this player's tracks still count as sounding.
        m_silenceAfterBusy = true;
        return false;
    }
    if (m_silenceAfterBusy)
    {
        m_silenceAfterBusy = false;
        SilenceCountedNotes(song, static_cast<uint64_t>(blockStart), count, events, offset);
    }

    if (resync || started)
    {
        if (!notesOffServed && !started)
            AllNotesOffAllPlayers(blockStart, offset, count, events);
        song->MakeDirtyAllControllers();
        m_origin = blockStart;
        m_startSample = song->SampleAt(static_cast<int32_t>(m_startTick));
        if (m_tempoChangeStartSample >= 0)
        {
            m_startSample = m_tempoChangeStartSample;
            m_position = m_tempoChangeStartSample;
            m_tempoChangeStartSample = -1;
            m_tempoChangePending = false;
        }
        m_windowStartSample = -1;
        if (hostSynchronised)
            m_startSample = m_origin;
        m_windowTick = -1;
        m_firstSlicePending.store(false, std::memory_order_release);
        m_resync.store(false, std::memory_order_release);
    }

    int64_t songPosition = m_startSample + blockStart - m_origin;
    int64_t songEnd = songPosition + blockFrames;
    m_position = songPosition;

    if (!hostSynchronised && songPosition >= m_stopSample)
    {
        if (m_loop)
        {
            RestartInLoopMode(static_cast<uint64_t>(blockStart), blockFrames, &songPosition,
                              &songEnd, count, events, offset);
            m_position = songPosition;
        }
        else if (songPosition > m_stopSample)
        {
            // The queued chords and songs decide how playback goes on; while a
            // control thread adds one, the stop waits for the next block.
            if (!TryHold(&m_queueLock))
            {
                m_busySlices.fetch_add(1, std::memory_order_relaxed);
                song->Unlock();
                return false;
            }
            AllNotesOffAllPlayers(blockStart, offset, count, events);
            song->Unlock();
            const bool deleted = Stop(true);
            if (!deleted)
                m_queueLock.unlock();
            return deleted;
        }
    }

    bool fresh = false;
    if (m_windowStartSample < 0 || songPosition < m_windowStartSample ||
        songPosition >= m_windowEndSample)
    {
        m_windowTick = NextWindowTick(song, songPosition);
        m_windowStartSample = song->SampleAt(m_windowTick);
        m_windowEndSample = song->SampleAt(AddTicks(m_windowTick, kWindowTicks));
        const int32_t windowEnd = AddTicks(m_windowTick, kWindowTicks);
        const int32_t end = m_stopTick >= 0 && m_stopTick < windowEnd ? m_stopTick : windowEnd;
        song->RenderMIDI(m_windowTick, end, 0, true);
        fresh = true;
    }
    SendWindowEvents(song, fresh, static_cast<uint64_t>(blockStart), blockFrames, count, events,
                     offset);

    if (songEnd >= m_windowEndSample)
    {
        m_windowTick = NextWindowTick(song, songEnd);
        m_windowStartSample = song->SampleAt(m_windowTick);
        m_windowEndSample = song->SampleAt(AddTicks(m_windowTick, kWindowTicks));
        song->RenderMIDI(m_windowTick, AddTicks(m_windowTick, kWindowTicks), 0, true);
        SendWindowEvents(song, true, static_cast<uint64_t>(blockStart), blockFrames, count, events,
                         offset);
    }
    song->Unlock();
    ReplaceSongIfNeeded();
    return false;
}
