#include "RTSongRendererHandler.h"

#include "AudioEngine.h"
#include "Instrument.h"
#include "InstrumentDB.h"
#include "PSystemTime.h"
#include "RTSequencer.h"
#include "RTSongRenderer.h"
#include "SF2Roster.h"
#include "Song.h"
#include "Track.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kSustain = 64;
constexpr uint8_t kAllNotesOff = 123;

// Priority when the array is full: note-ons go first, then ordinary
// messages; note-offs and the controllers that end notes are kept.
int DropRank(uint8_t status, uint8_t data1, uint8_t data2)
{
    const uint8_t kind = status & 0xF0;
    if (kind == kNoteOn && data2 != 0)
        return 0;
    if (kind == kNoteOff || kind == kNoteOn)
        return 2;
    if (kind == kControlChange && ((data1 == kSustain && data2 < 64) || data1 >= 120))
        return 2;
    return 1;
}

void WriteRecord(TAVstMidiEvent& record, int32_t deltaFrames, uint8_t status, int channel,
                 uint8_t data1, uint8_t data2, int32_t noteLength)
{
    record.type = 1;
    record.byteSize = 32;
    record.deltaFrames = deltaFrames;
    record.flags = 0;
    record.noteLength = noteLength;
    record.noteOffset = 0;
    record.midiData[0] = static_cast<uint8_t>((status & 0xF0) | (channel & 0x0F));
    record.midiData[1] = data1;
    record.midiData[2] = data2;
    record.bus = static_cast<uint8_t>((channel >> 4) & 0xFF);
    record.detune = 0;
}
} // namespace

bool TAVstMidiEventAppend(TAVstMidiEvent* events, int* count, int capacity, int64_t* dropped,
                          int32_t deltaFrames, uint8_t status, int channel, uint8_t data1,
                          uint8_t data2, int32_t noteLength)
{
    if (events == nullptr || count == nullptr || *count < 0)
        return false;
    if (*count < capacity)
    {
        WriteRecord(events[*count], deltaFrames, status, channel, data1, data2, noteLength);
        ++*count;
        return true;
    }
    if (dropped != nullptr)
        ++*dropped;
    const int rank = DropRank(status, data1, data2);
    // The latest record of the lowest rank below the new event's gives way.
    int victim = -1;
    int victimRank = rank;
    const int used = *count < capacity ? *count : capacity;
    for (int i = used - 1; i >= 0 && victimRank > 0; --i)
    {
        const TAVstMidiEvent& record = events[i];
        const int r = DropRank(record.midiData[0], record.midiData[1], record.midiData[2]);
        if (r < victimRank)
        {
            victim = i;
            victimRank = r;
        }
    }
    if (victim < 0)
        return false;
    std::memmove(events + victim, events + victim + 1,
                 sizeof(TAVstMidiEvent) * static_cast<size_t>(used - victim - 1));
    WriteRecord(events[used - 1], deltaFrames, status, channel, data1, data2, noteLength);
    return true;
}

RTSongRendererHandler::RTSongRendererHandler()
{
    const size_t samples = static_cast<size_t>(kMaxFrames) * 2;
    // Left untouched: a block clears what it uses, and zeroing 1.5 MB here
    // cost every instance some 375 fresh pages that plain MIDI never needs.
    m_mixBuffer = new float[samples];
    // The players' audio render past the block for their cross-fades.
    m_scratchBuffer = new float[samples + 2 * RTSongRenderer::kCrossfadeFrames];
    // A plug-in's sequencer runs on its host's blocks: no timer thread.
    m_sequencer = new RTSequencer(vst_mode.load(std::memory_order_relaxed));
    for (auto& slot : m_slots)
        slot.store(nullptr, std::memory_order_relaxed);
    // Grow the lists once so that retiring a player in a block never
    // allocates: a TList keeps its storage when emptied.
    for (int i = 0; i < kDeletionRecords; ++i)
    {
        m_deletionRecords[i] = songrenderer_to_delete_info{0, nullptr, false};
        m_deletionQueue.AddItem(&m_deletionRecords[i]);
        m_freeRecords.AddItem(&m_deletionRecords[i]);
    }
    m_deletionQueue.MakeEmpty();
    RTSequencer::PrepareEventList(&m_dueEvents);
    for (int i = 0; i < Track::kRealtimeNotes; ++i)
        m_activeNotes.AddItem(0);
    m_activeNotes.MakeEmpty();
}

RTSongRendererHandler::~RTSongRendererHandler()
{
    RTAudioEngine* engine = m_audioEngine.exchange(nullptr);
    if (engine != nullptr)
    {
        // The engine may outlive us: it must forget this owner.
        if (engine->SongRendererHandler() == this)
            engine->SetSongRendererHandler(nullptr);
        if (engine->Sequencer() == m_sequencer)
            engine->SetSequencer(nullptr);
    }
    // The players belong to the handler: whatever is still registered or
    // waiting for deletion goes with it, before the sequencer they use.
    TList<RTSongRenderer*> doomed(m_renderers);
    m_renderers.MakeEmpty();
    SetSlots();
    for (RTSongRenderer* renderer : doomed)
        delete renderer;
    for (songrenderer_to_delete_info* info : m_deletionQueue)
        delete info->renderer;
    m_deletionQueue.MakeEmpty();
    delete m_sequencer;
    m_sequencer = nullptr;
    delete[] m_mixBuffer;
    delete[] m_scratchBuffer;
}

int64_t RTSongRendererHandler::Now() const
{
    int64_t (*now)() = m_now.load(std::memory_order_acquire);
    return now != nullptr ? now() : p_system_time();
}

void RTSongRendererHandler::SetSystemTimeSource(int64_t (*now)())
{
    m_now.store(now, std::memory_order_release);
}

void RTSongRendererHandler::SetAudioEngine(RTAudioEngine* engine)
{
    RTAudioEngine* previous = m_audioEngine.exchange(engine);
    if (previous != nullptr && previous != engine)
    {
        // A block that read the old pointer finishes with it first.
        while (m_engineUsers.load() != 0)
            std::this_thread::yield();
        if (previous->SongRendererHandler() == this)
            previous->SetSongRendererHandler(nullptr);
        if (previous->Sequencer() == m_sequencer)
            previous->SetSequencer(nullptr);
    }
    if (engine != nullptr)
    {
        // The engine knows its owner, so that its destructor detaches it.
        engine->SetSongRendererHandler(this);
        const int64_t running = RunningPosition();
        engine->sampleClock.store(running < 0 ? 0 : running, std::memory_order_relaxed);
    }
}

void RTSongRendererHandler::DetachAudioEngine(RTAudioEngine* engine)
{
    if (engine == nullptr)
        return;
    RTAudioEngine* expected = engine;
    if (!m_audioEngine.compare_exchange_strong(expected, nullptr))
        return;
    while (m_engineUsers.load() != 0)
        std::this_thread::yield();
    if (engine->Sequencer() == m_sequencer)
        engine->SetSequencer(nullptr);
}

// ---- Players list ----

void RTSongRendererHandler::SetSlots()
{
    const int count = m_renderers.CountItems();
    for (int i = 0; i < count && i < kMaxSlots; ++i)
        m_slots[i].store(m_renderers.ItemAtFast(i), std::memory_order_relaxed);
    m_count.store(count, std::memory_order_release);
}

RTSongRenderer* RTSongRendererHandler::SongRendererAt(int index) const
{
    if (index < 0 || index >= m_count.load(std::memory_order_acquire) || index >= kMaxSlots)
        return nullptr;
    return m_slots[index].load(std::memory_order_relaxed);
}

bool RTSongRendererHandler::QueueForDeletion(RTSongRenderer* renderer, int64_t now, bool silence)
{
    songrenderer_to_delete_info* info = m_freeRecords.RemoveItem(m_freeRecords.CountItems() - 1);
    if (info == nullptr)
        return false;
    info->time = now;
    info->renderer = renderer;
    info->silence = silence;
    // Within the preallocated capacity: never grows.
    m_deletionQueue.AddItem(info);
    return true;
}

void RTSongRendererHandler::PurgeDeletionQueue(bool mayDelete)
{
    // Deleting a player frees its song and lists, which the audio thread
    // never does: its purge leaves expired players for a control thread.
    if (!mayDelete)
        return;
    const int64_t now = Now();
    for (int i = 0; i < m_deletionQueue.CountItems();)
    {
        songrenderer_to_delete_info* info = m_deletionQueue.ItemAtFast(i);
        if (info->silence || now - info->time <= kDeleteDelayMicroseconds)
        {
            ++i;
            continue;
        }
        delete info->renderer;
        info->renderer = nullptr;
        m_deletionQueue.RemoveItem(i);
        m_freeRecords.AddItem(info);
    }
}

RTSongRenderer* RTSongRendererHandler::AddSongRenderer(RTSongRenderer* renderer, void* cookie)
{
    if (m_lock.IsReservedToOtherThread() || renderer == nullptr)
        return renderer;
    AutoLock hold(&m_lock);
    PurgeDeletionQueue(true);
    if (m_renderers.CountItems() >= kMaxSlots)
        return renderer;
    // A preview asked for before the host's start but handled after it (the
    // start reaches the editor later than the blocks) would play beside the
    // host's player, or after its stop. Blocks not walked yet end it.
    if (renderer->EndsWhenHostStarts() && m_walkHostPlaying)
        return renderer;
    for (int i = 0; i < m_renderers.CountItems(); ++i)
    {
        RTSongRenderer* old = m_renderers.ItemAtFast(i);
        if (old == nullptr || old->cookie != cookie || old == renderer)
            continue;
        if (old->playing.load(std::memory_order_acquire))
        {
            // Retired rather than dropped: its sounding notes are switched off
            // in the next block and it is deleted after the delay.
            old->StopWithoutCallback();
            m_renderers.RemoveItem(i);
            if (!QueueForDeletion(old, Now(), true))
                delete old;
        }
        break;
    }
    if (!m_renderers.HasItem(renderer))
        m_renderers.AddItem(renderer);
    renderer->cookie = cookie;
    renderer->handler = this;
    SetSlots();
    return renderer;
}

void RTSongRendererHandler::RemoveSongRenderer(RTSongRenderer* renderer)
{
    if (m_lock.IsReservedToOtherThread())
        return;
    AutoLock hold(&m_lock);
    const int index = m_renderers.IndexOf(renderer);
    if (index >= 0)
    {
        m_renderers.RemoveItem(index);
        SetSlots();
    }
}

RTSongRenderer* RTSongRendererHandler::FindSongRendererByCookie(void* cookie)
{
    if (m_lock.IsReservedToOtherThread())
        return nullptr;
    AutoLock hold(&m_lock);
    for (RTSongRenderer* renderer : m_renderers)
        if (renderer != nullptr && renderer->cookie == cookie)
            return renderer;
    return nullptr;
}

bool RTSongRendererHandler::IsValidSongRenderer(RTSongRenderer* renderer)
{
    if (renderer == nullptr)
        return false;
    AutoLock hold(&m_lock);
    return m_renderers.HasItem(renderer);
}

bool RTSongRendererHandler::AnyRenderersArePlaying()
{
    AutoLock hold(&m_lock);
    for (RTSongRenderer* renderer : m_renderers)
        if (renderer != nullptr && renderer->playing.load(std::memory_order_acquire))
            return true;
    return false;
}

void RTSongRendererHandler::StopSongRendererAt(int index)
{
    if (m_lock.IsReservedToOtherThread())
        return;
    AutoLock hold(&m_lock);
    RTSongRenderer* renderer = m_renderers.ItemAt(index);
    if (renderer != nullptr)
        renderer->Stop(false);
}

void RTSongRendererHandler::StopAndSetSongForRendererAt(int index, Song* song)
{
    if (m_lock.IsReservedToOtherThread())
        return;
    AutoLock hold(&m_lock);
    RTSongRenderer* renderer = m_renderers.ItemAt(index);
    if (renderer == nullptr)
        return;
    // A player that deleted itself is not touched again.
    if (!renderer->Stop(false))
        renderer->SetSong(song);
}

bool RTSongRendererHandler::StopSongRendererIfRunningByCookie(void* cookie)
{
    if (m_lock.IsReservedToOtherThread())
        return false;
    AutoLock hold(&m_lock);
    for (RTSongRenderer* renderer : m_renderers)
    {
        if (renderer == nullptr || renderer->cookie != cookie)
            continue;
        if (!renderer->playing.load(std::memory_order_acquire))
            return false;
        renderer->Stop(false);
        return true;
    }
    return false;
}

void RTSongRendererHandler::ResetSongRenderers()
{
    if (m_lock.IsReservedToOtherThread())
        return;
    AutoLock hold(&m_lock);
    // Emptied first so that a player's destructor finds no list to leave.
    TList<RTSongRenderer*> doomed(m_renderers);
    m_renderers.MakeEmpty();
    SetSlots();
    for (RTSongRenderer* renderer : doomed)
        delete renderer;
}

void RTSongRendererHandler::DelayedDeleteSongRenderer(RTSongRenderer* renderer)
{
    if (renderer == nullptr)
        return;
    AutoLock hold(&m_lock);
    if (!QueueForDeletion(renderer, Now(), false))
        delete renderer;
}

int RTSongRendererHandler::DelayedDeleteSongRenderers()
{
    AutoLock hold(&m_lock);
    if (!vst_mode.load(std::memory_order_relaxed))
    {
        bool changed = false;
        for (int i = 0; i < m_renderers.CountItems();)
        {
            RTSongRenderer* renderer = m_renderers.ItemAtFast(i);
            if (renderer != nullptr && renderer->IsMIDIOnly() && renderer->IsRemoveRequested())
            {
                m_renderers.RemoveItem(i);
                changed = true;
                delete renderer;
                continue;
            }
            ++i;
        }
        if (changed)
            SetSlots();
    }
    PurgeDeletionQueue(true);
    return m_deletionQueue.CountItems();
}

int RTSongRendererHandler::RenderPendingSongs()
{
    // Called often from the control thread: while no block has found a song
    // waiting, take no lock a block could meet.
    bool flagged = false;
    for (int i = 0; i < CountSongRenderers() && !flagged; ++i)
    {
        RTSongRenderer* renderer = SongRendererAt(i);
        flagged = renderer != nullptr && renderer->RenderPending();
    }
    if (!flagged)
        return 0;
    AutoLock hold(&m_lock);
    int rendered = 0;
    for (int i = 0; i < m_renderers.CountItems(); ++i)
    {
        RTSongRenderer* renderer = m_renderers.ItemAt(i);
        if (renderer != nullptr && renderer->RenderPendingSong())
            ++rendered;
    }
    return rendered;
}

int RTSongRendererHandler::CountQueuedForDeletion()
{
    AutoLock hold(&m_lock);
    return m_deletionQueue.CountItems();
}

// ---- Host block ----

bool RTSongRendererHandler::AppendEvent(int* count, TAVstMidiEvent* events, int32_t deltaFrames,
                                        uint8_t status, int channel, uint8_t data1, uint8_t data2,
                                        int32_t noteLength)
{
    int64_t dropped = 0;
    const bool written = TAVstMidiEventAppend(events, count, m_capacity, &dropped, deltaFrames,
                                              status, channel, data1, data2, noteLength);
    if (dropped != 0)
        m_dropped.fetch_add(dropped, std::memory_order_relaxed);
    return written;
}

void RTSongRendererHandler::AllNotesOffForSong(Song* song, int64_t position, int offset, int* count,
                                               TAVstMidiEvent* events)
{
    if (song == nullptr)
        return;
    for (int t = 0; t < song->CountTracks(); ++t)
    {
        Track* track = song->TrackAt(t);
        if (track == nullptr || track->GetTrackType() == kTrackFolder)
            continue;
        const int channel = track->MIDIChannel();
        const InstrumentKind kind = track->GetInstrument()->kind;
        if (kind == kInstrumentSF2)
        {
            if (SF2Roster* roster = SF2Roster::Existing())
                roster->AddEvent(static_cast<uint64_t>(position), kControlChange,
                                 static_cast<uint8_t>(channel), kAllNotesOff, 0);
        }
        else if (kind != kInstrumentVSTi)
        {
            AppendEvent(count, events, offset, kControlChange, channel, kSustain, 0);
            m_activeNotes.MakeEmpty();
            if (track->TryGetAllActiveRealtimeNotes(m_activeNotes))
            {
                for (int n = 0; n < m_activeNotes.CountItems(); ++n)
                    AppendEvent(count, events, offset, kNoteOff, channel,
                                static_cast<uint8_t>(m_activeNotes.ItemAt(n)), 64);
            }
            else
            {
                // Another thread holds the counts: end every note of the
                // channel rather than wait for them.
                AppendEvent(count, events, offset, kControlChange, channel, kAllNotesOff, 0);
            }
        }
        track->ResetAllActiveRealtimeNotesNoWait();
    }
}

void RTSongRendererHandler::AllNotesOffLocked(int64_t position, int offset, int* count,
                                              TAVstMidiEvent* events)
{
    for (RTSongRenderer* renderer : m_renderers)
        if (renderer != nullptr)
            AllNotesOffForSong(renderer->GetSong(), position, offset, count, events);
}

bool RTSongRendererHandler::EndPlayersForHostStart(int64_t running, int offset, int* count,
                                                   TAVstMidiEvent* events)
{
    bool allEnded = true;
    bool listChanged = false;
    for (int i = 1; i < m_renderers.CountItems();)
    {
        RTSongRenderer* renderer = m_renderers.ItemAtFast(i);
        if (renderer == nullptr || !renderer->EndsWhenHostStarts() ||
            !renderer->playing.load(std::memory_order_acquire) || renderer->IsRemoveRequested())
        {
            ++i;
            continue;
        }
        if (!renderer->EndForHostStart(static_cast<uint64_t>(running < 0 ? 0 : running), offset,
                                       count, events))
            allEnded = false;
        // A player that deleted itself has left the list.
        if (m_renderers.ItemAt(i) != renderer)
        {
            listChanged = true;
            continue;
        }
        ++i;
    }
    if (listChanged)
        SetSlots();
    return allEnded;
}

RTSongRendererHandler::Hold RTSongRendererHandler::TryHold()
{
    if (m_lock.IsHeldByCurrentThread())
        return kHeldAlready;
    if (m_lock.IsReservedToOtherThread())
        return kUnguarded;
    return m_lock.try_lock() ? kTaken : kBusy;
}

void RTSongRendererHandler::RenderAllRenderersMIDIAllNotesOff(int64_t position, int offset,
                                                              int* count, TAVstMidiEvent* events)
{
    const Hold hold = TryHold();
    if (hold == kBusy)
    {
        // Sent by the next block that gets the lock.
        m_skipped.fetch_add(1, std::memory_order_relaxed);
        m_allNotesOffPending = true;
        return;
    }
    AllNotesOffLocked(position, offset, count, events);
    if (hold == kTaken)
        m_lock.unlock();
}

void RTSongRendererHandler::RenderAllRenderersMIDI(bool playing, int64_t position, int offset,
                                                   int frames, int* count, TAVstMidiEvent* events,
                                                   int capacity)
{
    if (count == nullptr || events == nullptr || frames < 0)
        return;
    RTSequencer::NoWaitScope noWait;
    m_capacity = capacity < 0 ? 0 : capacity;
    PurgeDeletionQueue(false);
    int64_t running = m_runningPosition.load(std::memory_order_relaxed);
    if (running == -1)
    {
        running = 0;
        m_runningPosition.store(0, std::memory_order_relaxed);
    }
    const bool stopping = !playing && m_hostWasPlaying;
    // A start that fell into a skipped walk is passed on by the next one.
    const bool started = playing && (!m_hostWasPlaying || m_startedPending);
    m_hostWasPlaying = playing;
    // Player 0's view of the host clock, for blocks whose walk is skipped.
    bool hostJump = false;
    if (playing)
    {
        const int64_t hostStart = position < 0 ? 0 : position;
        hostJump =
            hostStart < m_lastHostPosition ||
            hostStart > m_lastHostPosition + m_lastHostFrames + RTSongRenderer::kResyncSlackFrames;
        m_lastHostPosition = hostStart;
        m_lastHostFrames = position < 0 ? static_cast<int32_t>(position + frames) : frames;
    }

    const Hold hold = TryHold();
    if (hold == kBusy)
    {
        // A control thread is registering or stopping a player: the walk is
        // left to the next block, which tells the players what they missed.
        m_skipped.fetch_add(1, std::memory_order_relaxed);
        if (stopping)
            m_allNotesOffPending = true;
        m_startedPending = started;
        m_missedBlocks = true;
        m_missedRunningPosition = running;
        m_missedFrames = frames;
        if (playing)
        {
            // Where player 0's unsent blocks begin: the first one missed
            // since the host last jumped (or started).
            if (!m_missedHostBlock || hostJump || started)
                m_missedHostFirst = position < 0 ? 0 : position;
            m_missedHostJump = m_missedHostJump || hostJump;
            m_missedHostBlock = true;
            m_missedHostPosition = position;
            m_missedHostFrames = frames;
        }
    }
    else
    {
        m_startedPending = false;
        if (stopping || m_allNotesOffPending)
        {
            m_allNotesOffPending = false;
            AllNotesOffLocked(position, offset, count, events);
        }
        // Players retired over a playing one leave no note sounding.
        for (songrenderer_to_delete_info* info : m_deletionQueue)
        {
            if (!info->silence)
                continue;
            if (info->renderer != nullptr)
                AllNotesOffForSong(info->renderer->GetSong(), position, offset, count, events);
            info->silence = false;
        }
        // A preview still playing when the host starts ends before player 0
        // sends its first notes: its own notes go off first, so that a note
        // both would play at this offset is neither doubled nor cut short.
        // So does one registered after the start's walk, and one left playing
        // by a start whose walk was skipped, even once the host has stopped.
        // One whose song a control thread holds stays silent until a later
        // block ends it.
        m_walkHostPlaying = playing;
        if (playing || m_missedHostBlock || m_hostStartEndPending)
            m_hostStartEndPending = !EndPlayersForHostStart(running, offset, count, events);
        const bool tempoChanged = m_tempoChanged.load(std::memory_order_relaxed);
        const bool pluginMode = vst_mode.load(std::memory_order_relaxed);
        bool listChanged = false;
        for (int i = 0; i < m_renderers.CountItems();)
        {
            RTSongRenderer* renderer = m_renderers.ItemAtFast(i);
            if (renderer == nullptr)
            {
                ++i;
                continue;
            }
            if (renderer->IsRemoveRequested())
            {
                // A player removed before its slice served its all-notes-off
                // has it sent by the next block's silence pass.
                if (QueueForDeletion(renderer, Now(), renderer->AllNotesOffPending()))
                {
                    m_renderers.RemoveItem(i);
                    listChanged = true;
                    continue;
                }
                // No record free: it stays marked for the next block.
                ++i;
                continue;
            }
            if (i == 0 && !playing)
            {
                ++i;
                continue;
            }
            if (i != 0 && m_hostStartEndPending && renderer->EndsWhenHostStarts() &&
                renderer->playing.load(std::memory_order_acquire))
            {
                ++i;
                continue;
            }
            if (renderer->playing.load(std::memory_order_acquire) || pluginMode)
            {
                if (m_missedBlocks)
                {
                    // The skipped blocks went by: continue after them rather
                    // than take the gap for a jump.
                    if (i != 0)
                        renderer->MissedBlock(m_missedRunningPosition, m_missedFrames);
                    else
                    {
                        if (m_missedHostJump)
                            renderer->RequestResync();
                        if (m_missedHostBlock)
                            renderer->MissedBlock(m_missedHostPosition, m_missedHostFrames,
                                                  m_missedHostFirst);
                    }
                }
                renderer->RenderNextSlice_Plugin(started, tempoChanged, i == 0,
                                                 i == 0 ? position : running, frames, count,
                                                 events, offset);
                // A player that stopped and deleted itself has left the list:
                // the next one moved up to this index.
                if (m_renderers.ItemAt(i) != renderer)
                {
                    listChanged = true;
                    continue;
                }
            }
            ++i;
        }
        m_missedBlocks = false;
        m_missedHostJump = false;
        m_missedHostBlock = false;
        if (listChanged)
            SetSlots();
        if (hold == kTaken)
            m_lock.unlock();
        m_tempoChanged.store(false, std::memory_order_relaxed);
    }

    m_sequencer->GetCurrentEventsAndRemove(static_cast<uint64_t>(running),
                                           static_cast<uint64_t>(running + frames), &m_dueEvents);
    for (int i = 0; i < m_dueEvents.CountItems(); ++i)
    {
        const rt_event* event = m_dueEvents.ItemAtFast(i);
        // Empty markers (status 0) carry nothing for the host.
        if (event->status == 0)
            continue;
        const uint64_t time = static_cast<uint64_t>(event->time);
        int32_t delta = offset;
        if (time >= static_cast<uint64_t>(running))
            delta += static_cast<int32_t>(time - static_cast<uint64_t>(running));
        AppendEvent(count, events, delta, event->status, event->channel, event->data1,
                    event->data2);
    }
    m_sequencer->ReleaseEvents(&m_dueEvents);
    m_dueEvents.MakeEmpty();

    running += frames;
    m_runningPosition.store(running, std::memory_order_relaxed);
    // Counted as a user before the pointer is read: a control thread that
    // detaches the engine waits for the count (both sides sequentially
    // consistent), so the engine is never destroyed under this store.
    m_engineUsers.fetch_add(1);
    if (RTAudioEngine* engine = m_audioEngine.load())
        engine->sampleClock.store(running, std::memory_order_relaxed);
    m_engineUsers.fetch_sub(1);
    m_capacity = kTAVstMidiEventCapacity;
}

void RTSongRendererHandler::RenderAllRenderersAudio(bool all, int64_t position, int /*ignored*/,
                                                    int frames, float* left, float* right)
{
    if (left == nullptr || right == nullptr || frames <= 0)
        return;
    frames = std::min(frames, m_maxFrames);
    // Without a roster no SoundFont sounds: the mix starts silent.
    if (SF2Roster* roster = SF2Roster::Existing())
        roster->Process(m_mixBuffer, frames);
    else
        std::memset(m_mixBuffer, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    m_engineUsers.fetch_add(1);
    RTAudioEngine* engine = m_audioEngine.load();
    const Hold hold = TryHold();
    if (hold == kBusy)
    {
        m_skippedAudio.fetch_add(1, std::memory_order_relaxed);
    }
    else
    {
        const int64_t clock =
            engine != nullptr ? engine->sampleClock.load(std::memory_order_relaxed) : position;
        for (int i = 0; i < m_renderers.CountItems(); ++i)
        {
            RTSongRenderer* renderer = m_renderers.ItemAtFast(i);
            if (renderer == nullptr)
                continue;
            if (all)
                renderer->RenderAudioTracks(static_cast<uint64_t>(position), frames, m_mixBuffer);
            else if (renderer->playing.load(std::memory_order_acquire))
                renderer->RenderAudioTracks(static_cast<uint64_t>(clock), frames, m_mixBuffer);
        }
        if (hold == kTaken)
            m_lock.unlock();
    }
    const float gain = engine != nullptr ? engine->MasterGain() : 1.0f;
    float leftPeak = engine != nullptr ? engine->leftPeak : 0.0f;
    float rightPeak = engine != nullptr ? engine->rightPeak : 0.0f;
    for (int i = 0; i < frames; ++i)
    {
        float l = m_mixBuffer[2 * i];
        float r = m_mixBuffer[2 * i + 1];
        if (gain != 1.0f)
        {
            l *= gain;
            r *= gain;
        }
        leftPeak = std::max(leftPeak, l);
        rightPeak = std::max(rightPeak, r);
        left[i] = std::clamp(l, -1.0f, 1.0f);
        right[i] = std::clamp(r, -1.0f, 1.0f);
    }
    if (engine != nullptr)
    {
        engine->leftPeak = leftPeak;
        engine->rightPeak = rightPeak;
    }
    m_engineUsers.fetch_sub(1);
}
