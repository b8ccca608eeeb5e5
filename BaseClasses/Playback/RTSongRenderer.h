#pragma once
// RTSongRenderer: the player of one song. Registered with the song players'
// owner (RTSongRendererHandler), it turns the slice of the song that falls
// into each host block into TAVstMidiEvent records. The owner's player 0
// follows the host's position; every other player follows the owner's
// running position and stops or loops at its stop tick.
//
// Threads: the slice (RenderNextSlice_Plugin, RestartInLoopMode) runs on the
// host's audio thread under the owner's lock; control threads start, stop and
// configure the player. The one-byte flags and the song pointer are atomics
// so that a flag set by a control thread takes effect at the next slice.
// Songs handed over (Start, StartMIDIOnlyRendering, SetSong, Restart) are
// prepared by the control thread: tempo-map samples and the first window.
#include "PLocker.h"
#include "TArray.h"
#include "TList.h"

#include <atomic>
#include <cstdint>

class AudioBufferFloat;
class BasicChord;
class RTSongRendererHandler;
class Signature;
class Song;
class Track;
struct NoteOnOffEvent;
struct TAVstMidiEvent;
struct rt_event;

class RTSongRenderer
{
public:
    using PositionCallback = void (*)(int tick, float tempo, void* user);
    using StopCallback = void (*)(void* user);

    static constexpr int32_t kWindowTicks = 256;
    // A block starting more than this many frames after the expected next
    // block re-anchors the player.
    static constexpr int64_t kResyncSlackFrames = 16;
    // The host-synchronised player sends the events of blocks it could not
    // render (the song or the owner busy) at the first frame of its next
    // slice, late rather than never, when they span at most this many
    // frames and the host did not jump since; older ones are dropped and
    // the notes counted as sounding are switched off instead.
    static constexpr int64_t kMaxCatchUpFrames = 16384;

    RTSongRenderer(Song* song, bool ownsSong, bool autoRemove, bool callbacksEnabled);
    // Deletes the song when owned, and what is still queued.
    virtual ~RTSongRenderer();
    RTSongRenderer(const RTSongRenderer&) = delete;
    RTSongRenderer& operator=(const RTSongRenderer&) = delete;

    Song* GetSong() const { return m_song.load(std::memory_order_acquire); }
    // The pending song when one is set, else the song.
    Song* GetLatestSong() const;
    // The song becomes current at once; the previous one is not deleted.
    void SetSong(Song* song);
    // Takes over the pending song, deleting the previous one.
    void ReplaceSongIfNeeded();
    void SetAutoRemoveWhenStopped(bool value) { m_autoRemove = value; }
    // A player that must not sound together with the host's transport (a
    // preview of the song player 0 plays): the owner ends it in the block in
    // which the host starts, before player 0 sends anything.
    void SetEndsWhenHostStarts(bool value)
    {
        m_endsWhenHostStarts.store(value, std::memory_order_release);
    }
    bool EndsWhenHostStarts() const { return m_endsWhenHostStarts.load(std::memory_order_acquire); }
    RTSongRenderer* SetPlayStartStopCallbacks(PositionCallback position, StopCallback stop,
                                              void* user);

    void Start(int startTick, int loopStartTick, int endTick, bool loop);
    void StartMIDIOnlyRendering(int startTick, int loopStartTick, int endTick, bool loop,
                                bool resetTracks);
    // True when the player deleted itself or, stopped by its own stop event
    // outside plug-in mode, is marked for a control thread to delete
    // (callers then leave it alone).
    bool Stop(bool fromRender);
    void StopWithoutCallback();
    bool StopAndRemoveImmediately();
    // Queues a song to follow when playback ends; only the latest stays.
    void Restart(Song* song);
    // Queues a copy of the chord to be played next when playback ends.
    void AddChordAndRestart(BasicChord* chord);
    void SetPlaybackPosition(int tick);
    // Both return the new stop sample.
    int64_t SetStopBeatAndLoopModeDuringPlayback(int stopTick, bool loop);
    int64_t SetStartAndStopBeatDuringPlayback(int startTick, int stopTick);
    void StartBPMChangedDuringPlayback();
    void BPMChangedDuringPlayback();
    int64_t GetLastRenderedSample();
    void GetTempoAndSignatureForCurrentSample(uint64_t t, float* tempo, Signature* signature,
                                              int* tick, int64_t* songSample);

    // One host-driven slice; called by the owner only (audio thread).
    virtual bool RenderNextSlice_Plugin(bool started, bool tempoChanged, bool hostSynchronised,
                                        int64_t position, int frames, int* count,
                                        TAVstMidiEvent* events, int offset);
    void RestartInLoopMode(uint64_t blockStart, int frames, int64_t* songPosition,
                           int64_t* songEnd, int* count, TAVstMidiEvent* events, int offset);
    // The host started: a player marked to end then switches off the notes
    // its tracks count as sounding at the offset and stops as at the end of
    // its song (an auto-remove player asks for its removal). Audio thread,
    // under the owner's lock. False when a control thread holds its song or
    // queue: it is then still playing and the owner tries again next block.
    bool EndForHostStart(uint64_t blockStart, int offset, int* count, TAVstMidiEvent* events);
    // The owner skipped this player's slice for the block (position as the
    // slice would have had it): the next block continues from there without
    // a resync, and the notes the tracks count as sounding are switched off
    // then, since the skipped block's note-offs were never sent. For the
    // host-synchronised player, unsentFrom (0 or more) is where the skipped
    // blocks began since the host last jumped: the next slice sends their
    // events at its first frame instead (see kMaxCatchUpFrames).
    void MissedBlock(int64_t position, int frames, int64_t unsentFrom = -1);
    // The next slice re-anchors (the owner saw the host jump in a block it
    // skipped).
    void RequestResync() { m_resync.store(true, std::memory_order_release); }

    // Control side: grows both event lists of every track so that the
    // densest 512-tick stretch of the song fits; the slices then render
    // their windows without allocating. Waits for the song's lock.
    // stretchTicks: the longest window a slice renders (the MIDI-only
    // slices render half a second at once). Only the stretches where a track
    // sends something are rendered; returns how many renders it made.
    static int PrepareEventLists(Song* song, int32_t stretchTicks = kWindowTicks);
    // Control side: renders the song when it needs it (an edit or a queued
    // chord left it dirty; the slices send nothing for it meanwhile) and
    // sizes its lists again. True when it rendered. Waits for the song.
    bool RenderPendingSong();
    // A slice found the song needing a render since the last one.
    bool RenderPending() const { return m_renderPending.load(std::memory_order_acquire); }

    // ---- MIDI-only path outside plug-in mode (sequencer's timer thread) ----
    static constexpr int64_t kSliceMicroseconds = 500000;
    // A slice is rendered this long before it starts playing (its event).
    static constexpr int64_t kSliceLeadMicroseconds = 100000;
    // An end within this many microseconds of a slice's edge is taken as
    // the edge.
    static constexpr int64_t kSliceEndSlack = 31;
    // One slice from sliceStart (microseconds since the sequencer's start).
    void RenderNextSliceMIDI(int64_t sliceStart, int64_t sliceLength);
    // Schedules the song's events of length from songPosition at time.
    void RenderSliceMIDI(int64_t songPosition, int64_t length, int64_t time);
    void RestartInLoopModeMIDI(int64_t time);
    // Sequencer callbacks; the event's user is the player.
    static void MIDIONLYRenderCallback(rt_event* event);
    static void MIDIONLYRenderStopCallback(rt_event* event);
    // The run queued its stop: it schedules no further slice or stop.
    bool StopQueued() const { return m_stopQueued; }

    // ---- Audio-clip path (the owner's audio pass) ----
    static constexpr int kCrossfadeFrames = 256;
    // Adds the song's audio-clip tracks for frames frames at the owner's
    // position into the interleaved stereo mix, with fades at stops and
    // loop ends and a cross-fade from what the previous block rendered past
    // its end. frames must not exceed the owner's maximum; 0 or less does
    // nothing. Audio thread: no allocation; a song held by a control thread
    // skips the block (BusyAudioBlockCount).
    void RenderAudioTracks(uint64_t samplePosition, int frames, float* mix);
    int64_t BusyAudioBlockCount() const { return m_busyAudioBlocks.load(std::memory_order_relaxed); }
    // Frames kept from past the end of the last block.
    int CrossfadeFrameCount() const;

    // Written by the owner on registration.
    RTSongRendererHandler* handler = nullptr;
    void* cookie = nullptr;

    // Shared with the audio thread.
    std::atomic<bool> playing{false};
    std::atomic<bool> removeRequested{false};

    bool IsMIDIOnly() const { return m_midiOnly; }
    bool IsRemoveRequested() const { return removeRequested.load(std::memory_order_acquire); }
    bool AllNotesOffPending() const { return m_allNotesOffPending.load(std::memory_order_acquire); }
    bool FirstSlicePending() const { return m_firstSlicePending.load(std::memory_order_acquire); }
    bool ResyncPending() const { return m_resync.load(std::memory_order_acquire); }
    int64_t Position() const { return m_position.load(std::memory_order_relaxed); }
    int64_t Origin() const { return m_origin; }
    int64_t StartSample() const { return m_startSample; }
    int64_t StopSample() const { return m_stopSample; }
    int32_t StartTick() const { return m_startTick; }
    int32_t StopTick() const { return m_stopTick; }
    int32_t LoopStartTick() const { return m_loopStartTick; }
    bool IsLooping() const { return m_loop; }
    int32_t WindowTick() const { return m_windowTick; }
    int64_t WindowStartSample() const { return m_windowStartSample; }
    int64_t WindowEndSample() const { return m_windowEndSample; }
    int32_t TempoChangeTick() const { return m_tempoChangeTick; }
    bool TempoChangePending() const { return m_tempoChangePending; }
    int CountQueuedSongs() const { return m_queuedSongs.CountItems(); }
    int CountQueuedChords() const { return m_queuedChords.CountItems(); }
    bool StoppedSinceLastAudioBlock() const { return m_stoppedSinceLastAudioBlock; }
    // Slices that sent nothing because a control thread held the song or
    // the queue.
    int64_t BusySliceCount() const { return m_busySlices.load(std::memory_order_relaxed); }

    // Songs and chords the audio thread let go wait here for a control
    // thread to delete them (every control operation does, and so does the
    // destructor).
    void DeleteRetired();
    int CountRetired() const;
    // Continuations the slice put off because every retire slot was taken
    // (nothing is ever deleted on the audio thread).
    int64_t DeferredRetireCount() const
    {
        return m_deferredRetires.load(std::memory_order_relaxed);
    }

    // Audio-clip path fields (set by the control operations, read there).
    int32_t audioStartTick = 0;
    int64_t audioOrigin = 0;
    bool audioRestart = false;
    bool audioLoopRestart = false;
    int64_t nextSliceTime = 0;

private:
    // The sample of the song's end (the top fragment's length), or of the
    // stop tick when it is 0 or more.
    int64_t ComputeStopSample(Song* song, int stopTick) const;
    void ResetTracks(Song* song);
    void CallPositionCallback(int tick);
    // Next window tick for the sample, by the window rule.
    int32_t NextWindowTick(Song* song, int64_t sample) const;
    // Sends the current window's events for [blockStart, blockStart + frames).
    void SendWindowEvents(Song* song, bool fresh, uint64_t blockStart, int frames, int* count,
                          TAVstMidiEvent* events, int offset);
    // Sample times of an event just rendered into the window: its start
    // counted from `start` at `origin`, its end as the window counts.
    void StampEvent(Song* song, NoteOnOffEvent* event, int64_t origin, int64_t start) const;
    void AllNotesOffAllPlayers(int64_t blockStart, int offset, int* count, TAVstMidiEvent* events);
    // Playback continues with the queued chord or song; false when none.
    bool ContinueWithQueued(bool mayWait);
    // A slice that found its song busy and sends nothing: counted, the
    // sounding notes silenced by the next one; the host player keeps where
    // its unsent events begin, and a lost start becomes a resync.
    void SkipBusySlice(bool hostSynchronised, bool started, int64_t blockStart);
    // Velocity-0 note-offs at the offset for every note the tracks count as
    // sounding (controller 123 for SoundFont tracks); the counts are reset.
    void SilenceCountedNotes(Song* song, uint64_t blockStart, int* count, TAVstMidiEvent* events,
                             int offset);
    // False when every slot is taken (the caller keeps the item).
    bool RetireSong(Song* song);
    bool RetireChord(BasicChord* chord);
    // Under the queue's lock: whether the slots can take what continuing
    // with the queue lets go.
    bool HasRetireRoomLocked() const;
    // Sends the notes the track counts as sounding as note-offs at the
    // offset (controller 123 when the counts are locked elsewhere).
    void SilenceTrack(Track* track, int channel, int* count, TAVstMidiEvent* events, int offset);
    // One record through the owner (which keeps the pass's capacity).
    bool Append(int* count, TAVstMidiEvent* events, int32_t delta, uint8_t status, int channel,
                uint8_t data1, uint8_t data2, int32_t noteLength);
    void MarkRestartFlags();

    // Frames rendered past the end of the previous audio block: a clip of
    // 256 stereo frames at 48000 Hz whose source frame count is the number
    // kept last. Owned.
    AudioBufferFloat* m_crossfade = nullptr;
    std::atomic<int64_t> m_busyAudioBlocks{0};
    bool m_stopQueued = false;
    // Set while the run's stop event stops the player (timer thread).
    bool m_stopFromSequencer = false;
    // Queues the run's one stop event at time.
    void QueueStopMIDI(int64_t time, bool atSongEnd);

    bool m_midiOnly = false;
    std::atomic<Song*> m_song;
    std::atomic<Song*> m_pendingSong{nullptr};
    int32_t m_windowTick = -1;
    int64_t m_windowStartSample = -1;
    int64_t m_windowEndSample = 0;
    int32_t m_windowLength = kWindowTicks;
    int32_t m_startTick = 0;
    int64_t m_startSample = 0;
    // Written by the rendering thread, read by playheads on other threads.
    std::atomic<int64_t> m_position{0};
    int64_t m_lastBlockStart = 0;
    int32_t m_lastBlockFrames = 0;
    int64_t m_tempoChangeStartSample = -1;
    int32_t m_tempoChangeTick = 0;
    bool m_tempoChangePending = false;
    int32_t m_stopTick = -1;
    int64_t m_stopSample = 0;
    int32_t m_loopStartTick = 0;
    bool m_loop = false;
    int64_t m_origin = 0;
    std::atomic<bool> m_firstSlicePending{false};
    std::atomic<bool> m_resync{false};
    bool m_autoRemove;
    std::atomic<bool> m_allNotesOffPending{false};
    std::atomic<bool> m_endsWhenHostStarts{false};
    bool m_stoppedSinceLastAudioBlock = false;
    bool m_ownsSong;
    TList<Song*> m_queuedSongs;
    TList<BasicChord*> m_queuedChords; // owned copies
    // Guards both queues; the audio thread only tries it.
    PLocker m_queueLock;
    static constexpr int kRetiredSlots = 8;
    std::atomic<Song*> m_retiredSongs[kRetiredSlots];
    std::atomic<BasicChord*> m_retiredChords[kRetiredSlots];
    TArray<short> m_activeNotes; // room for 128, for the loop restart
    std::atomic<int64_t> m_busySlices{0};
    std::atomic<bool> m_renderPending{false};
    std::atomic<int64_t> m_deferredRetires{0};
    bool m_silenceAfterBusy = false;
    // Host-synchronised: where the events not sent yet begin, -1 when none.
    int64_t m_unsentFrom = -1;
    bool m_callbacksEnabled;
    PositionCallback m_positionCallback = nullptr;
    StopCallback m_stopCallback = nullptr;
    void* m_user = nullptr;
};
