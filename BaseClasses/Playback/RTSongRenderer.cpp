#include "RTSongRenderer.h"

#include "AudioBufferFloat.h"
#include "AudioEngine.h"
#include "BasicChord.h"
#include "Instrument.h"
#include "InstrumentDB.h"
#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "PSystemTime.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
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
#include <vector>

namespace
{
// Microseconds: the MIDI-only path outside plug-in mode times its tempo map
// in them.
constexpr int32_t kMicrosecondRate = 1000000;
constexpr int kInvalidateAllTicks = 8388607;
// Windows one host block may cross: more than the longest block (192000
// frames) at the fastest tempo.
constexpr int kMaxWindowsPerBlock = 64;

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

// Parks what the block lets go in a free slot for a control thread to
// delete. False when every slot is taken: the item is left to the caller.
template <typename T, size_t N> bool Retire(std::atomic<T*> (&slots)[N], T* item)
{
    if (item == nullptr)
        return true;
    for (auto& slot : slots)
    {
        T* expected = nullptr;
        if (slot.compare_exchange_strong(expected, item, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

template <typename T, size_t N> int FreeSlots(const std::atomic<T*> (&slots)[N])
{
    int free = 0;
    for (const auto& slot : slots)
        free += slot.load(std::memory_order_acquire) == nullptr;
    return free;
}

// Lets go of the event lists of the first count tracks.
void ReleaseEventLists(Song* song, int count)
{
    for (int i = 0; i < count; ++i)
    {
        Track* track = song->TrackAt(i);
        if (track == nullptr)
            continue;
        track->eventLists[0].Unlock();
        track->eventLists[1].Unlock();
    }
}

// The window renders clear and fill the tracks' event lists, whose locks a
// reader on another thread may hold: all of them are taken first, without
// waiting, so that the render only re-enters them. False (nothing held)
// when one is busy. The caller holds the song's lock.
bool TryHoldEventLists(Song* song)
{
    const int count = song->CountTracks();
    for (int i = 0; i < count; ++i)
    {
        Track* track = song->TrackAt(i);
        if (track == nullptr)
            continue;
        if (!track->eventLists[0].TryLock())
        {
            ReleaseEventLists(song, i);
            return false;
        }
        if (!track->eventLists[1].TryLock())
        {
            track->eventLists[0].Unlock();
            ReleaseEventLists(song, i);
            return false;
        }
    }
    return true;
}
} // namespace

RTSongRenderer::RTSongRenderer(Song* song, bool ownsSong, bool autoRemove, bool callbacksEnabled)
    : m_song(song), m_autoRemove(autoRemove), m_ownsSong(ownsSong),
      m_callbacksEnabled(callbacksEnabled)
{
    m_crossfade = new AudioBufferFloat(kCrossfadeFrames, 2, 48000, nullptr);
    // The loop restart collects sounding notes on the audio thread.
    m_activeNotes.SetSize(128);
    m_activeNotes.MakeEmpty();
    for (auto& slot : m_retiredSongs)
        slot.store(nullptr, std::memory_order_relaxed);
    for (auto& slot : m_retiredChords)
        slot.store(nullptr, std::memory_order_relaxed);
    // The song is handed over here: one that still needs its phrases
    // rendered is prepared now, never by a slice.
    RenderPendingSong();
}

RTSongRenderer::~RTSongRenderer()
{
    // No slice or stop event may call back into a deleted player.
    if (handler != nullptr && handler->Sequencer() != nullptr)
        handler->Sequencer()->RemoveEventsForUser(this);
    delete m_crossfade;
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

bool RTSongRenderer::RenderPendingSong()
{
    Song* song = GetSong();
    bool needed = m_renderPending.exchange(false, std::memory_order_acq_rel);
    if (song == nullptr)
        return false;
    if (!needed && song->Lock())
    {
        needed = song->NeedsRendering();
        song->Unlock();
    }
    if (needed)
        PrepareEventLists(song);
    return needed;
}

void RTSongRenderer::SetSong(Song* song)
{
    PrepareEventLists(song);
    m_song.store(song, std::memory_order_release);
    m_pendingSong.store(nullptr, std::memory_order_release);
    DeleteRetired();
}

void RTSongRenderer::ReplaceSongIfNeeded()
{
    if (m_pendingSong.load(std::memory_order_acquire) == nullptr)
        return;
    // The previous song needs a retire slot; without one the pending song
    // waits for a later block.
    if (FreeSlots(m_retiredSongs) == 0)
    {
        m_deferredRetires.fetch_add(1, std::memory_order_relaxed);
        return;
    }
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

// ---- Retiring what the audio thread lets go ----

bool RTSongRenderer::RetireSong(Song* song)
{
    return Retire(m_retiredSongs, song);
}

bool RTSongRenderer::RetireChord(BasicChord* chord)
{
    return Retire(m_retiredChords, chord);
}

bool RTSongRenderer::HasRetireRoomLocked() const
{
    if (m_queuedChords.CountItems() > 0)
        return FreeSlots(m_retiredChords) >= 1;
    const int songs = m_queuedSongs.CountItems();
    if (songs == 0)
        return true;
    // The older queued songs, and the current one when it is owned.
    const int needed = songs - 1 + (m_ownsSong ? 1 : 0);
    return FreeSlots(m_retiredSongs) >= needed;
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

namespace
{
// The ticks at which a render of the track can put an event: where a note
// starts or ends, where a phrase begins (its curves resend there first),
// every sample a controller curve sends, and 0 (program, articulation and
// the curves' first values).
void AddCurveTicks(MIDICCCurveList* curves, int offset, std::vector<int64_t>& ticks,
                   TArray<BeatAndValue>& samples)
{
    for (int c = 0; curves != nullptr && c < curves->CountCurves(); ++c)
    {
        MIDICCCurve* curve = curves->CurveAt(c);
        if (curve == nullptr)
            continue;
        curve->RenderMIDI(offset, samples);
        for (const BeatAndValue& sample : samples)
            ticks.push_back(sample.time);
    }
}

void CollectEventTicks(Track* track, std::vector<int64_t>& ticks)
{
    TArray<BeatAndValue> samples;
    ticks.push_back(0);
    AddCurveTicks(track->curves, 0, ticks, samples);
    for (int p = 0; p < track->CountPhrases(); ++p)
    {
        PhraseInstance* phrase = track->PhraseAt(p);
        if (phrase == nullptr)
            continue;
        const int64_t position = phrase->position;
        ticks.push_back(position);
        ticks.push_back(position + phrase->TemporaryPositionOffset());
        AddCurveTicks(phrase->def.ccCurves, phrase->position, ticks, samples);
        for (int i = 0; i < phrase->renderedNotes.CountEvents(); ++i)
        {
            const PhraseNoteEvent& note = phrase->renderedNotes.events.ItemAt(i);
            const int64_t t = position + note.start;
            ticks.push_back(t);
            ticks.push_back(t + note.length);
            if (note.Curves() != nullptr && t >= INT_MIN && t <= INT_MAX)
                AddCurveTicks(note.Curves(), static_cast<int>(t), ticks, samples);
        }
    }
}

// The stretch starts (multiples of 256 from 0 to length) whose stretch of
// stretchTicks holds one of the ticks, its end included; only they can
// render an event, so only they are measured.
std::vector<int64_t> BusyStretches(std::vector<int64_t>& ticks, int64_t length,
                                   int32_t stretchTicks)
{
    constexpr int64_t kStep = RTSongRenderer::kWindowTicks;
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    std::vector<int64_t> starts;
    for (const int64_t tick : ticks)
    {
        if (tick < 0 || tick > length + stretchTicks)
            continue;
        const int64_t first = std::max<int64_t>(0, (tick - stretchTicks + kStep - 1) / kStep);
        const int64_t last = std::min<int64_t>(tick, length) / kStep;
        for (int64_t k = std::max(first, starts.empty() ? 0 : starts.back() / kStep + 1); k <= last;
             ++k)
            starts.push_back(k * kStep);
    }
    return starts;
}
} // namespace

namespace
{
// Ticks one MIDI-only slice window spans at the song's fastest tempo
// (256 ticks a quarter note), with the three ticks the window adds.
int32_t SliceWindowTicks(Song* song)
{
    float fastest = 120.0f;
    for (int i = 0; i < song->tempoMap.CountEntries(); ++i)
    {
        const float tempo = song->tempoMap.EntryAt(i)->tempo;
        if (tempo > fastest && tempo < 100000.0f)
            fastest = tempo;
    }
    const double seconds =
        static_cast<double>(RTSongRenderer::kSliceMicroseconds) / 1000000.0;
    return static_cast<int32_t>(seconds * fastest / 60.0 * 256.0) + 4;
}
} // namespace

int RTSongRenderer::PrepareEventLists(Song* song, int32_t stretchTicks)
{
    if (song == nullptr)
        return 0;
    // Phrases are rendered here, on the control side: the slices never do.
    song->RenderPhrases();
    // A window (256 ticks, maybe starting one tick early after a resync)
    // always lies inside one 512-tick stretch that starts on a multiple of
    // 256; the densest such stretch sizes both lists of each track. The
    // stretches are rendered into a scratch list, so the song's current
    // lists stay as the slices left them. Only the stretches that hold a
    // tick where the track sends something are rendered (the others render
    // nothing), so the work follows the notes and curves, not the time
    // they span.
    const int32_t windowTicks = std::max(stretchTicks, kWindowTicks);
    const int32_t kStretch =
        (windowTicks + kWindowTicks - 1) / kWindowTicks * kWindowTicks + kWindowTicks;
    // MIDI clock pulses the song adds to its first MIDI track: 24 a quarter.
    constexpr int kClockEvents = 2 * 24;
    int renders = 0;
    TAMIDIEventList scratch;
    std::vector<int64_t> ticks;
    for (int i = 0;; ++i)
    {
        if (!song->Lock())
            return renders;
        Track* track = i < song->CountTracks() ? song->TrackAt(i) : nullptr;
        const bool done = i >= song->CountTracks();
        const SongFragment* top = song->TopFragment();
        const int64_t length = top != nullptr && top->length > 0 ? top->length : 0;
        std::vector<int64_t> starts;
        if (track != nullptr && track->GetTrackType() != kTrackFolder)
        {
            // Brought up to date over the whole song first, so that the
            // notes looked at are the ones the stretches render.
            track->RenderMIDI(0, static_cast<int>(std::min<int64_t>(length + 1, INT_MAX)),
                              nullptr, true);
            ticks.clear();
            CollectEventTicks(track, ticks);
            starts = BusyStretches(ticks, length, kStretch);
        }
        song->Unlock();
        if (done)
            break;
        if (track == nullptr || track->GetTrackType() == kTrackFolder)
            continue;
        int densest = 0;
        // The stretches go forward: each phrase's note walk goes on from
        // where the stretch before left it.
        TrackMIDICursor cursor;
        for (const int64_t from : starts)
        {
            // Locked per stretch so that the audio thread's slices of this
            // song are put off for one stretch at most.
            if (!song->Lock())
                return renders;
            if (song->TrackAt(i) != track)
            {
                song->Unlock();
                break;
            }
            const int64_t to = std::min<int64_t>({from + kStretch, length + 1, INT_MAX});
            track->RenderMIDI(static_cast<int>(from), static_cast<int>(to), &scratch, true,
                              &cursor);
            ++renders;
            densest = std::max(densest, scratch.CountEvents());
            song->Unlock();
        }
        if (!song->Lock())
            return renders;
        // The slices read the lists under the song's lock only, so they are
        // grown under it too.
        if (song->TrackAt(i) == track)
        {
            track->eventLists[0].Reserve(densest + kClockEvents);
            track->eventLists[1].Reserve(densest + kClockEvents);
        }
        song->Unlock();
    }
    // The scratch renders moved the curves' state on: the next window sends
    // every controller again.
    if (song->Lock())
    {
        song->MakeDirtyAllControllers();
        song->Unlock();
    }
    return renders;
}

void RTSongRenderer::Start(int startTick, int loopStartTick, int endTick, bool loop)
{
    DeleteRetired();
    Song* song = GetSong();
    ResetTracks(song);
    m_midiOnly = false;
    if (song != nullptr)
    {
        song->CalculateTempoMapSamples(nullptr, AudioEngineSampleRate());
        PrepareEventLists(song);
        song->RenderMIDI(0, kWindowTicks, 0, true);
    }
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
        else if (sequencer->StartTime() == 0)
            m_origin = 0; // the first event scheduled sets the start to now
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
        PrepareEventLists(song, plugin ? kWindowTicks : SliceWindowTicks(song));
        song->RenderMIDI(startTick, AddTicks(startTick, 1024), 0, true);
    }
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
    m_stopQueued = false;
    if (plugin || sequencer == nullptr)
        return;
    // The first slice now; each slice event renders the next one about half
    // a second before it plays. A loop end inside the first slice moves the
    // origin: the slice event keeps to the run's slice grid.
    nextSliceTime = m_origin;
    RenderNextSliceMIDI(m_origin, kSliceMicroseconds);
    nextSliceTime += kSliceMicroseconds;
    if (!m_stopQueued)
        sequencer->AddEventWithTime(static_cast<uint64_t>(nextSliceTime - kSliceLeadMicroseconds),
                                    true, MIDIONLYRenderCallback, this, 0xFF, 0xFF, 0, 0, 0);
}

bool RTSongRenderer::ContinueWithQueued(bool mayWait)
{
    Song* song = GetSong();
    if (mayWait)
    {
        // A control thread makes room before it retires anything.
        DeleteRetired();
        m_queueLock.lock();
    }
    else if (!TryHold(&m_queueLock))
    {
        return false;
    }
    // The slice checked the room under this lock (HasRetireRoomLocked), and
    // every retirement below happens under it.
    BasicChord* chord = m_queuedChords.RemoveItem(0);
    Song* next = chord == nullptr ? m_queuedSongs.RemoveItem(0) : nullptr;
    if (next != nullptr)
    {
        // Only the latest song stays queued; anything older goes too.
        while (Song* older = m_queuedSongs.RemoveItem(0))
            RetireSong(older);
    }

    if (chord != nullptr)
    {
        if (song != nullptr && song->TopFragment() != nullptr)
        {
            song->TopFragment()->chord = *chord;
            if (Track* first = song->TrackAt(0))
                first->InvalidatePhrases(0, kInvalidateAllTicks, true);
        }
        RetireChord(chord);
        m_queueLock.unlock();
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
        m_queueLock.unlock();
        return true;
    }
    m_queueLock.unlock();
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
        if (m_stopFromSequencer)
        {
            m_stopFromSequencer = false;
            // The sequencer's timer thread neither waits for the owner nor
            // deletes: a control thread (DelayedDeleteSongRenderers) takes
            // the player out and deletes it, so the caller leaves it alone.
            removeRequested.store(true, std::memory_order_release);
            return true;
        }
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
    PrepareEventLists(song);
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
    DeleteRetired();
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
        return m_position.load(std::memory_order_relaxed);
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

namespace
{
// Rendered lists mark note-ons 0 and note-offs 1; they go out as status bytes.
void SetMIDIStatus(NoteOnOffEvent* event)
{
    if (event->status == 0)
        event->status = 0x90;
    else if (event->status == 1)
        event->status = 0x80;
}
} // namespace

void RTSongRenderer::StampEvent(Song* song, NoteOnOffEvent* event, int64_t origin,
                                int64_t start) const
{
    const int32_t endTick = static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(event->time) + event->length, INT_MAX));
    event->sampleTime = static_cast<uint64_t>(origin + song->SampleAt(event->time) - start);
    event->endSample = static_cast<uint64_t>(m_origin + song->SampleAt(endTick) - m_startSample);
}

void RTSongRenderer::SendWindowEvents(Song* song, bool fresh, uint64_t blockStart, int frames,
                                      int* count, TAVstMidiEvent* events, int offset)
{
    const uint64_t blockEnd = blockStart + static_cast<uint64_t>(frames);
    // Windows past the song's end render its last tick again: only the
    // events of this window's own ticks are its.
    const int32_t windowEnd = AddTicks(m_windowTick, kWindowTicks);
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
                StampEvent(song, event, m_origin, m_startSample);
            if (event->sampleTime < blockStart || event->sampleTime >= blockEnd)
                continue;
            if (static_cast<int64_t>(event->time) < m_windowTick ||
                static_cast<int64_t>(event->time) >= windowEnd)
                continue;
            if (kind == kInstrumentVSTi)
                continue;
            SetMIDIStatus(event);
            const uint8_t status = event->status;
            if (kind == kInstrumentSF2)
            {
                if (SF2Roster* roster = SF2Roster::Existing())
                    roster->AddEvent(event->sampleTime, status, static_cast<uint8_t>(channel),
                                     event->data1, event->data2);
                continue;
            }
            const int32_t delta = static_cast<int32_t>(event->sampleTime - blockStart) + offset;
            const int32_t length =
                status == 0x90 ? static_cast<int32_t>(event->endSample - event->sampleTime) : 0;
            const bool written =
                Append(count, events, delta, status, channel, event->data1, event->data2, length);
            // A dropped note-on is not counted as sounding; note-offs always are.
            if (status == 0x80 || (status == 0x90 && written))
                track->SetRealtimeNoteStateNoWait(event->data1, status == 0x90);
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
        if (kind == kInstrumentSF2)
        {
            if (SF2Roster* roster = SF2Roster::Existing())
                roster->AddEvent(blockStart, 0xB0, static_cast<uint8_t>(channel), 123, 0);
        }
        else if (kind != kInstrumentVSTi)
        {
            SilenceTrack(track, channel, count, events, offset);
        }
        track->ResetAllActiveRealtimeNotesNoWait();
    }
}

void RTSongRenderer::SilenceTrack(Track* track, int channel, int* count, TAVstMidiEvent* events,
                                  int offset)
{
    m_activeNotes.MakeEmpty();
    if (!track->TryGetAllActiveRealtimeNotes(m_activeNotes))
    {
        // The counts are locked by another thread: end every note of the
        // channel instead of waiting for them.
        Append(count, events, offset, 0xB0, channel, 123, 0, 0);
        return;
    }
    for (int n = 0; n < m_activeNotes.CountItems(); ++n)
        Append(count, events, offset, 0x80, channel, static_cast<uint8_t>(m_activeNotes.ItemAt(n)),
               0, 0);
}

void RTSongRenderer::SkipBusySlice(bool hostSynchronised, bool started, int64_t blockStart)
{
    m_busySlices.fetch_add(1, std::memory_order_relaxed);
    m_silenceAfterBusy = true;
    if (!hostSynchronised)
        return;
    if (m_unsentFrom < 0)
        m_unsentFrom = blockStart;
    // The next slice starts afresh in its place.
    if (started)
        m_resync.store(true, std::memory_order_release);
}

void RTSongRenderer::MissedBlock(int64_t position, int frames, int64_t unsentFrom)
{
    if (frames < 0 || position + frames < 0)
        return;
    m_lastBlockStart = position < 0 ? 0 : position;
    m_lastBlockFrames = position < 0 ? static_cast<int32_t>(position + frames) : frames;
    m_silenceAfterBusy = true;
    if (unsentFrom >= 0 && (m_unsentFrom < 0 || unsentFrom > m_unsentFrom))
        m_unsentFrom = std::min(unsentFrom, m_lastBlockStart);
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
        const InstrumentKind kind = track->GetInstrument()->kind;
        const int channel = track->MIDIChannel();
        // The notes still sounding are switched off before the counts go.
        if (!track->IsMuted() && events != nullptr && kind != kInstrumentSF2)
            SilenceTrack(track, channel, count, events, offset);
        track->ResetPendingEventsNoWait();
        if (track->IsMuted())
            continue;
        if (kind == kInstrumentSF2)
        {
            if (SF2Roster* roster = SF2Roster::Existing())
                roster->AddEvent(blockStart, 0xB0, static_cast<uint8_t>(channel), 123, 0);
        }
        else if (events == nullptr)
        {
            if (sequencer != nullptr)
                sequencer->AllActiveNotesOffAndRemoveAllAfter(
                    sequencer->Clock(), true, RTMidiEngine::MIDISeqCallback, RTMidiEngine::Default(),
                    static_cast<uint8_t>(channel), TrackPort(track));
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

bool RTSongRenderer::EndForHostStart(uint64_t blockStart, int offset, int* count,
                                     TAVstMidiEvent* events)
{
    if (!EndsWhenHostStarts() || !playing.load(std::memory_order_acquire) || IsRemoveRequested())
        return false;
    Song* song = GetSong();
    if (song == nullptr || song->IsReservedToOtherThread() || !TryHold(song->Locker()))
        return false;
    // The stop may go on with a queued song or chord, as at the end of the
    // song; what it lets go needs a retire slot.
    if (!TryHold(&m_queueLock))
    {
        song->Unlock();
        return false;
    }
    if (!HasRetireRoomLocked())
    {
        m_deferredRetires.fetch_add(1, std::memory_order_relaxed);
        m_queueLock.unlock();
        song->Unlock();
        return false;
    }
    // Only this player's notes: player 0 starts in this block and has
    // nothing sounding yet that an all-notes-off for all players would end.
    SilenceCountedNotes(song, blockStart, count, events, offset);
    song->Unlock();
    if (Stop(true))
        return true;
    m_queueLock.unlock();
    // Its notes are off already: the removal need not send them again.
    if (IsRemoveRequested())
        m_allNotesOffPending.store(false, std::memory_order_release);
    return true;
}

bool RTSongRenderer::RenderNextSlice_Plugin(bool started, bool tempoChanged, bool hostSynchronised,
                                            int64_t position, int frames, int* count,
                                            TAVstMidiEvent* events, int offset)
{
    ReplaceSongIfNeeded();
    if (frames < 0 || position + frames < 0)
        return false;
    int64_t blockStart = position < 0 ? 0 : position;
    int blockFrames = position < 0 ? static_cast<int>(position + frames) : frames;
    // The blocks whose events were not sent end where this one begins.
    const bool continues = blockStart >= m_lastBlockStart &&
                           blockStart <= m_lastBlockStart + m_lastBlockFrames + kResyncSlackFrames;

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
        // Note-offs of the skipped block are lost: the next slice silences
        // what this player's tracks still count as sounding.
        SkipBusySlice(hostSynchronised, started, blockStart);
        return false;
    }
    if (!TryHoldEventLists(song))
    {
        // A busy event list counts as a busy song.
        SkipBusySlice(hostSynchronised, started, blockStart);
        song->Unlock();
        return false;
    }
    const int heldLists = song->CountTracks();
    if (song->NeedsRendering())
    {
        // Edited (or a queued chord applied) and not rendered yet: that is
        // control-side work (RenderPendingSong), so the song counts as busy.
        SkipBusySlice(hostSynchronised, started, blockStart);
        m_renderPending.store(true, std::memory_order_release);
        ReleaseEventLists(song, heldLists);
        song->Unlock();
        return false;
    }
    // The host player sends what the blocks it could not render held, at
    // this block's first frame (the offsets before it are taken as 0),
    // rather than lose their notes: a start block lost would lose the
    // melody's first note and send its note-off alone.
    const int firstOffset = offset;
    const int firstRecord = count != nullptr ? *count : 0;
    int64_t catchUp = 0;
    if (hostSynchronised && m_unsentFrom >= 0)
    {
        const int64_t back = blockStart - m_unsentFrom;
        if (continues && back > 0 && back <= kMaxCatchUpFrames)
        {
            catchUp = back;
            blockStart = m_unsentFrom;
            blockFrames += static_cast<int>(back);
            offset -= static_cast<int>(back);
            m_silenceAfterBusy = false;
        }
        m_unsentFrom = -1;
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
            m_position.store(m_tempoChangeStartSample, std::memory_order_relaxed);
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
    m_position.store(songPosition + catchUp, std::memory_order_relaxed);

    if (!hostSynchronised && songPosition >= m_stopSample)
    {
        if (m_loop)
        {
            RestartInLoopMode(static_cast<uint64_t>(blockStart), blockFrames, &songPosition,
                              &songEnd, count, events, offset);
            m_position.store(songPosition, std::memory_order_relaxed);
        }
        else if (songPosition > m_stopSample)
        {
            // The queued chords and songs decide how playback goes on; while a
            // control thread adds one, the stop waits for the next block.
            if (!TryHold(&m_queueLock))
            {
                m_busySlices.fetch_add(1, std::memory_order_relaxed);
                ReleaseEventLists(song, heldLists);
                song->Unlock();
                return false;
            }
            // What the continuation lets go must find a retire slot: until a
            // control thread frees one, the stop waits (nothing is deleted
            // here).
            if (!HasRetireRoomLocked())
            {
                m_deferredRetires.fetch_add(1, std::memory_order_relaxed);
                m_queueLock.unlock();
                ReleaseEventLists(song, heldLists);
                song->Unlock();
                return false;
            }
            AllNotesOffAllPlayers(blockStart, offset, count, events);
            ReleaseEventLists(song, heldLists);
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
        song->RenderPreparedMIDI(m_windowTick, end, 0, true);
        fresh = true;
    }
    SendWindowEvents(song, fresh, static_cast<uint64_t>(blockStart), blockFrames, count, events,
                     offset);

    // A block longer than a window (large blocks, slow tempos) crosses
    // several: each one's events in the block are sent in turn.
    for (int crossed = 0; songEnd >= m_windowEndSample && crossed < kMaxWindowsPerBlock; ++crossed)
    {
        m_windowTick = NextWindowTick(song, std::min(songEnd, m_windowEndSample));
        m_windowStartSample = song->SampleAt(m_windowTick);
        m_windowEndSample = song->SampleAt(AddTicks(m_windowTick, kWindowTicks));
        song->RenderPreparedMIDI(m_windowTick, AddTicks(m_windowTick, kWindowTicks), 0, true);
        SendWindowEvents(song, true, static_cast<uint64_t>(blockStart), blockFrames, count, events,
                         offset);
    }
    ReleaseEventLists(song, heldLists);
    song->Unlock();
    // What the caught-up blocks held goes out at this block's first frame.
    for (int i = firstRecord; catchUp != 0 && count != nullptr && i < *count; ++i)
        events[i].deltaFrames = std::max(events[i].deltaFrames, firstOffset);
    ReplaceSongIfNeeded();
    return false;
}

// ---- The MIDI-only path outside plug-in mode (sequencer's timer thread) ----
// Times are microseconds since the sequencer's start; the song's tempo map
// counts microseconds too.

void RTSongRenderer::MIDIONLYRenderCallback(rt_event* event)
{
    auto* player = event != nullptr ? static_cast<RTSongRenderer*>(event->user) : nullptr;
    if (player == nullptr || !player->playing.load(std::memory_order_acquire) ||
        player->m_stopQueued)
        return;
    player->m_position.store(player->nextSliceTime - player->m_origin + player->m_startSample,
                             std::memory_order_relaxed);
    player->RenderNextSliceMIDI(player->nextSliceTime, kSliceMicroseconds);
    // Once its stop is queued the run schedules nothing more.
    RTSequencer* sequencer = player->handler != nullptr ? player->handler->Sequencer() : nullptr;
    if (!player->m_stopQueued && sequencer != nullptr)
        sequencer->AddEventWithTime(static_cast<uint64_t>(player->nextSliceTime + 1), true,
                                    MIDIONLYRenderCallback, player, 0xFF, 0xFF, 0, 0, 0);
    player->nextSliceTime += kSliceMicroseconds;
}

void RTSongRenderer::MIDIONLYRenderStopCallback(rt_event* event)
{
    auto* player = event != nullptr ? static_cast<RTSongRenderer*>(event->user) : nullptr;
    if (player == nullptr)
        return;
    player->m_stopFromSequencer = true;
    // The queue's lock is only tried here (fromRender), as on the audio
    // thread. A player marked for removal may be deleted by a control
    // thread as soon as it is marked: it is not touched after that.
    if (player->Stop(true))
        return;
    player->m_stopFromSequencer = false;
    RTSequencer* sequencer = player->handler != nullptr ? player->handler->Sequencer() : nullptr;
    if (!player->playing.load(std::memory_order_acquire) || sequencer == nullptr)
        return;
    // Playback went on with a queued song or chord, and the stop emptied the
    // sequencer: a new run starts now, as at a start.
    player->m_stopQueued = false;
    player->nextSliceTime = sequencer->Now() - sequencer->StartTime();
    player->RenderNextSliceMIDI(player->nextSliceTime, kSliceMicroseconds);
    if (!player->m_stopQueued)
        sequencer->AddEventWithTime(
            static_cast<uint64_t>(player->nextSliceTime + kSliceMicroseconds - kSliceLeadMicroseconds),
            true, MIDIONLYRenderCallback, player, 0xFF, 0xFF, 0, 0, 0);
    player->nextSliceTime += kSliceMicroseconds;
}

void RTSongRenderer::QueueStopMIDI(int64_t time, bool atSongEnd)
{
    if (m_stopQueued)
        return;
    RTSequencer* sequencer = handler != nullptr ? handler->Sequencer() : nullptr;
    if (sequencer == nullptr)
        return;
    const uint8_t marker = atSongEnd ? 0 : 0xFF;
    sequencer->AddEventWithTime(static_cast<uint64_t>(time), true, MIDIONLYRenderStopCallback, this,
                                marker, marker, 0, 0, 0);
    m_stopQueued = true;
}

void RTSongRenderer::RenderNextSliceMIDI(int64_t a, int64_t b)
{
    if (!playing.load(std::memory_order_acquire) || m_stopQueued)
        return;
    ReplaceSongIfNeeded();
    Song* song = GetSong();
    RTSequencer* sequencer = handler != nullptr ? handler->Sequencer() : nullptr;
    if (song == nullptr || sequencer == nullptr)
        return;
    // A control thread editing the song: this slice sends nothing.
    if (song->IsReservedToOtherThread() || !TryHold(song->Locker()))
    {
        m_busySlices.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_lastBlockStart = a;
    if (m_resync.load(std::memory_order_acquire))
    {
        const int64_t now = sequencer->Now() - sequencer->StartTime();
        if (m_firstSlicePending.load(std::memory_order_acquire))
        {
            song->MakeDirtyAllControllers();
        }
        else
        {
            for (int i = 0; i < song->CountTracks(); ++i)
            {
                Track* track = song->TrackAt(i);
                if (track == nullptr || track->GetTrackType() == kTrackFolder)
                    continue;
                track->ResetPendingEventsNoWait();
                if (!track->IsMuted())
                    sequencer->AddEventWithTime(static_cast<uint64_t>(now), true,
                                                RTMidiEngine::MIDISeqCallback,
                                                RTMidiEngine::Default(), 0xB0,
                                                static_cast<uint8_t>(track->MIDIChannel()), 123, 0,
                                                TrackPort(track));
            }
        }
        m_origin = std::min(now, a);
        m_startSample = song->SampleAt(static_cast<int32_t>(m_startTick));
        if (m_tempoChangeStartSample >= 0)
        {
            m_startSample = m_tempoChangeStartSample;
            m_tempoChangeStartSample = -1;
            m_tempoChangePending = false;
        }
        m_windowStartSample = -1;
        m_windowTick = -1;
        m_resync.store(false, std::memory_order_release);
    }

    int64_t p = a - m_origin + m_startSample;
    if (p >= m_stopSample)
    {
        if (!m_loop)
        {
            QueueStopMIDI(a, true);
            song->Unlock();
            return;
        }
        RestartInLoopModeMIDI(a);
        p = a - m_origin + m_startSample;
    }
    const int64_t e = p + b;
    if (e <= m_stopSample)
    {
        RenderSliceMIDI(p, b, a);
    }
    else
    {
        const int64_t r = m_stopSample - p;
        if (r > kSliceEndSlack)
        {
            RenderSliceMIDI(p, r, a);
            if (m_loop)
            {
                if (e - m_stopSample > kSliceEndSlack)
                {
                    RestartInLoopModeMIDI(a + r);
                    RenderSliceMIDI(m_startSample, b - r, a + r);
                }
                else
                {
                    RestartInLoopModeMIDI(a + b);
                }
            }
            else
            {
                QueueStopMIDI(a + r + 1, false);
            }
        }
        else if (!m_loop)
        {
            QueueStopMIDI(a + r + 1, false);
        }
        else
        {
            // The end lies at the slice's start: the whole slice plays from
            // the loop start. The overshoot handling above does not run again.
            RestartInLoopModeMIDI(a);
            RenderSliceMIDI(m_startSample, b, a);
        }
    }
    song->Unlock();
    ReplaceSongIfNeeded();
}

void RTSongRenderer::RenderSliceMIDI(int64_t p, int64_t length, int64_t time)
{
    Song* song = GetSong();
    RTSequencer* sequencer = handler != nullptr ? handler->Sequencer() : nullptr;
    if (song == nullptr || sequencer == nullptr || length <= 0)
        return;
    bool fresh = false;
    if (m_windowTick < 0 || p < m_windowStartSample || p + length >= m_windowEndSample)
    {
        m_windowTick = song->BeatAt(p);
        const int32_t endTick = AddTicks(song->BeatAt(p + length), 3);
        m_windowStartSample = p;
        m_windowEndSample = p + length;
        const int32_t end = m_stopTick >= 0 && m_stopTick < endTick ? m_stopTick : endTick;
        // The window renders into the tracks' lists, which readers on other
        // threads may hold: only when every one is free.
        if (!TryHoldEventLists(song))
        {
            m_busySlices.fetch_add(1, std::memory_order_relaxed);
            m_windowTick = -1;
            return;
        }
        song->RenderPreparedMIDI(m_windowTick, end, 1, true);
        ReleaseEventLists(song, song->CountTracks());
        fresh = true;
    }
    const uint64_t from = static_cast<uint64_t>(time);
    const uint64_t until = static_cast<uint64_t>(time + length);
    for (int i = 0; i < song->CountTracks(); ++i)
    {
        Track* track = song->TrackAt(i);
        if (track == nullptr || track->GetTrackType() == kTrackFolder || track->IsMuted())
            continue;
        TAMIDIEventList* list = track->CurrentEventList();
        if (list == nullptr || !list->TryLock())
            continue;
        const InstrumentKind kind = track->GetInstrument()->kind;
        const int channel = track->MIDIChannel();
        for (int e = 0; e < list->CountEvents(); ++e)
        {
            NoteOnOffEvent* event = list->EventAt(e);
            if (fresh)
                StampEvent(song, event, time, p);
            if (event->sampleTime < from || event->sampleTime >= until || kind != kInstrumentMIDI)
                continue;
            SetMIDIStatus(event);
            sequencer->AddEventWithTime(event->sampleTime, true, RTMidiEngine::MIDISeqCallback,
                                        RTMidiEngine::Default(), event->status,
                                        static_cast<uint8_t>(channel), event->data1, event->data2,
                                        TrackPort(track));
        }
        list->Unlock();
    }
}

void RTSongRenderer::RestartInLoopModeMIDI(int64_t t)
{
    // The song is handed over at the slice's edges only: the slice holds
    // this song's lock.
    Song* song = GetSong();
    RTSequencer* sequencer = handler != nullptr ? handler->Sequencer() : nullptr;
    if (song == nullptr || sequencer == nullptr)
        return;
    for (int i = 0; i < song->CountTracks(); ++i)
    {
        Track* track = song->TrackAt(i);
        if (track == nullptr || track->GetTrackType() == kTrackFolder)
            continue;
        track->ResetPendingEventsNoWait();
        const InstrumentKind kind = track->GetInstrument()->kind;
        if (!track->IsMuted() && kind != kInstrumentVSTi && kind != kInstrumentSF2)
            sequencer->AddEventWithTime(static_cast<uint64_t>(t), true,
                                        RTMidiEngine::MIDISeqCallback, RTMidiEngine::Default(),
                                        0xB0, static_cast<uint8_t>(track->MIDIChannel()), 123, 0,
                                        TrackPort(track));
    }
    // The timeline restarts just before the loop's first events; its port
    // field carries the start tick in force until now.
    sequencer->AddEventWithTime(static_cast<uint64_t>(t - 1), true,
                                RTMidiEngine::MIDISeqRestartTimelineCallback, this, 0, 0, 0, 0,
                                m_startTick);
    song->MakeDirtyAllControllers();
    m_windowTick = -1;
    m_startTick = m_loopStartTick;
    m_startSample = song->SampleAt(static_cast<int32_t>(m_loopStartTick));
    m_windowStartSample = -1;
    m_origin = t;
}

// ---- The audio-clip path (the owner's audio pass) ----

void RTSongRenderer::RenderAudioTracks(uint64_t samplePosition, int frames, float* mix)
{
    if (mix == nullptr || frames <= 0 || handler == nullptr)
        return;
    frames = std::min(frames, static_cast<int>(handler->MaxFrames()));
    const int64_t s = static_cast<int64_t>(samplePosition);
    const int n = frames;
    const int x = std::min(frames, kCrossfadeFrames);
    const bool plugin = InPluginMode();
    if (!plugin && s < audioOrigin)
        audioOrigin = s;
    ReplaceSongIfNeeded();
    Song* song = GetSong();
    // A control thread editing the song: the block adds nothing.
    if (song != nullptr && (song->IsReservedToOtherThread() || !TryHold(song->Locker())))
    {
        m_busyAudioBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    float* scratch = handler->ScratchBuffer();
    std::fill(scratch, scratch + 2 * static_cast<size_t>(frames) + 2 * kCrossfadeFrames, 0.0f);
    const bool fadeOut = m_stoppedSinceLastAudioBlock && !audioRestart;
    if (audioLoopRestart)
    {
        if (!m_stoppedSinceLastAudioBlock && audioRestart)
            m_crossfade->Clear();
        audioRestart = false;
        audioLoopRestart = false;
        audioOrigin = s;
    }
    const int64_t base = song != nullptr ? song->SampleAt(static_cast<int32_t>(audioStartTick)) : 0;
    const int64_t pos = s - audioOrigin + base;
    const bool isPlaying = playing.load(std::memory_order_acquire);
    const bool endFade = isPlaying && m_loop && pos + frames >= m_stopSample;
    // A player that neither plays nor has just stopped adds nothing (its
    // fade-out was the block after its stop).
    if (!m_stoppedSinceLastAudioBlock && (!isPlaying || song == nullptr))
    {
        if (song != nullptr)
            song->Unlock();
        return;
    }
    m_stoppedSinceLastAudioBlock = false;
    if (song != nullptr)
    {
        for (int i = 0; i < song->CountTracks(); ++i)
        {
            Track* track = song->TrackAt(i);
            if (track != nullptr && !track->IsMuted() && track->GetTrackType() == kTrackAudio)
                track->RenderAudio(pos, scratch, n + x);
        }
    }
    if (m_loop && pos + n >= m_stopSample)
    {
        if (!plugin)
            audioOrigin = s;
        audioStartTick = m_loopStartTick;
        audioLoopRestart = true;
    }
    const int fade = std::min(n, kCrossfadeFrames);
    const float g = std::min(1.0f, 1.0f / static_cast<float>(fade));
    if (endFade)
    {
        float* end = scratch + 2 * static_cast<size_t>(n - fade);
        for (int k = 0; k < fade; ++k)
        {
            const float gain = static_cast<float>(fade - 1 - k) * g;
            end[2 * k] *= gain;
            end[2 * k + 1] *= gain;
        }
    }
    if (fadeOut)
    {
        for (int k = 0; k < fade; ++k)
        {
            const float gain = static_cast<float>(fade - 1 - k) * g;
            scratch[2 * k] *= gain;
            scratch[2 * k + 1] *= gain;
        }
        // Stopped: nothing sounds after the fade.
        std::fill(scratch + 2 * static_cast<size_t>(fade), scratch + 2 * static_cast<size_t>(n),
                  0.0f);
    }
    else
    {
        // The block fades in from what the previous block rendered past its
        // end, unless both are the same. Both are views on the stack: the
        // block's first v frames and the first v kept frames (the kept
        // frames follow on from the previous block from their first one).
        const int v = std::min(m_crossfade->SourceFrameCount(), x);
        if (v > 0)
        {
            AudioBufferFloat block(scratch, v, 2, 48000);
            AudioBufferFloat kept(m_crossfade->Samples(), v, 2, 48000);
            if (!block.IsSameAsQuick(kept))
                block.ApplyCrossFade(kept, v);
        }
    }
    // Kept for the next block's cross-fade: the frames past this block.
    m_crossfade->CopyFrom(scratch + 2 * static_cast<size_t>(n), 2 * x);
    for (int i = 0; i < 2 * n; ++i)
        mix[i] += scratch[i];
    if (song != nullptr)
        song->Unlock();
    ReplaceSongIfNeeded();
}

int RTSongRenderer::CrossfadeFrameCount() const
{
    return m_crossfade->SourceFrameCount();
}
