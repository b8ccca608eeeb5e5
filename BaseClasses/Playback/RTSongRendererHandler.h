#pragma once
// RTSongRendererHandler: the owner of every song player of one plug-in
// instance. It turns the players' output and the sequencer's due events into
// the MIDI records of each host block.
//
// Threads: control threads register, look up, start and stop players under
// the re-entrant lock; the host's audio thread runs RenderAllRenderersMIDI,
// which only tries that lock (a busy block skips the player walk and counts
// it), never allocates and never deletes: players retired in a block wait in
// the deletion queue, and only control-thread purges delete them.
#include "PLocker.h"
#include "TArray.h"
#include "TList.h"

#include <atomic>
#include <cstdint>

class RTAudioEngine;
class RTSequencer;
class RTSongRenderer;
class Song;
struct rt_event;

// One MIDI record handed to the host, 32 bytes, little-endian.
struct TAVstMidiEvent
{
    int32_t type;        // 1
    int32_t byteSize;    // 32
    int32_t deltaFrames; // frame of the host block
    int32_t flags;       // 0
    int32_t noteLength;  // samples, note-ons from a song only
    int32_t noteOffset;  // 0
    uint8_t midiData[3]; // status | channel % 16, data 1, data 2
    uint8_t bus;         // channel / 16
    int8_t detune;       // 0
    uint8_t reserved[3]; // left as they are
};
static_assert(sizeof(TAVstMidiEvent) == 32, "TAVstMidiEvent is a 32-byte record");

// Records the shell provides per host block.
constexpr int kTAVstMidiEventCapacity = 2064;

// Appends one record at *count when there is room. A full array drops
// note-ons first: a new note-on is dropped, any other event takes the place
// of the latest note-on already in the array (the records after it move up)
// and is itself dropped only when none is left. Every lost event adds 1 to
// *dropped (may be null). Returns whether the new event was written.
// Channel 0-255: the low nibble goes into the status, the high one is the bus.
bool TAVstMidiEventAppend(TAVstMidiEvent* events, int* count, int capacity, int64_t* dropped,
                          int32_t deltaFrames, uint8_t status, int channel, uint8_t data1,
                          uint8_t data2, int32_t noteLength = 0);

struct songrenderer_to_delete_info
{
    int64_t time; // p_system_time microseconds when queued
    RTSongRenderer* renderer;
    // Retired while playing: its tracks get an all-notes-off in the next
    // block, and it is not deleted before that.
    bool silence;
};

class RTSongRendererHandler
{
public:
    static constexpr int32_t kMaxFrames = 192000;
    static constexpr int64_t kDeleteDelayMicroseconds = 3000000;
    // Deletion records kept ready so that retiring a player in a block never
    // allocates; a block that finds none free leaves the player registered
    // (still marked for removal) for the next block.
    static constexpr int kDeletionRecords = 256;

    // Allocates the audio buffers, creates the sequencer (which starts its
    // timer thread); running position -1.
    RTSongRendererHandler();
    // Deletes the sequencer, every player still registered or queued, and the
    // buffers.
    ~RTSongRendererHandler();
    RTSongRendererHandler(const RTSongRendererHandler&) = delete;
    RTSongRendererHandler& operator=(const RTSongRendererHandler&) = delete;

    // ---- Players (control threads) ----
    // Registers the player under the cookie. A playing player already under
    // the cookie is silenced, taken out of the list and queued for deletion;
    // a stopped one stays. A player that ends when the host starts is not
    // registered while the host plays (as the last walk saw it): the caller
    // finds it not valid. Returns the player.
    RTSongRenderer* AddSongRenderer(RTSongRenderer* renderer, void* cookie);
    // Unregisters the first occurrence; the player is not deleted.
    void RemoveSongRenderer(RTSongRenderer* renderer);
    RTSongRenderer* FindSongRendererByCookie(void* cookie);
    // Without the lock: a snapshot of the slot, null out of range.
    RTSongRenderer* SongRendererAt(int index) const;
    int CountSongRenderers() const { return m_count.load(std::memory_order_acquire); }
    bool IsValidSongRenderer(RTSongRenderer* renderer);
    bool AnyRenderersArePlaying();
    void StopSongRendererAt(int index);
    void StopAndSetSongForRendererAt(int index, Song* song);
    // True when a playing player under the cookie was stopped.
    bool StopSongRendererIfRunningByCookie(void* cookie);
    // Deletes every registered player and empties the list.
    void ResetSongRenderers();
    // Queues a player already out of the list for deletion after 3 s.
    void DelayedDeleteSongRenderer(RTSongRenderer* renderer);
    // Deletes queued players older than 3 s; returns the entries left.
    // Outside plug-in mode it also deletes the MIDI-only players whose run
    // ended with removal asked for (their stop event cannot delete them on
    // the sequencer's thread).
    int DelayedDeleteSongRenderers();
    // Renders the songs of registered players that need it (edited while
    // playing, or a queued chord applied): the blocks never render phrases
    // and send nothing for such a song until this has run. Returns the
    // songs rendered.
    int RenderPendingSongs();
    int CountQueuedForDeletion();

    // ---- Host block (audio thread) ----
    // One MIDI pass of frames frames starting at frame offset of the host
    // block; position is the host-synchronised song sample. Never writes
    // more than capacity records.
    void RenderAllRenderersMIDI(bool playing, int64_t position, int offset, int frames, int* count,
                                TAVstMidiEvent* events, int capacity = kTAVstMidiEventCapacity);
    // Silences every track of every player at frame offset. Re-entrant from a
    // player's slice; outside a pass it writes up to the default capacity.
    void RenderAllRenderersMIDIAllNotesOff(int64_t position, int offset, int* count,
                                           TAVstMidiEvent* events);
    // Appends one record within the capacity of the current pass (players
    // write through this).
    bool AppendEvent(int* count, TAVstMidiEvent* events, int32_t deltaFrames, uint8_t status,
                     int channel, uint8_t data1, uint8_t data2, int32_t noteLength = 0);

    // The audio pass (audio thread): the SoundFont roster's output plus the
    // audio-clip tracks of the players (all: every player at position;
    // else the playing ones at the audio engine's sample clock), scaled by
    // the engine's master gain (unless exactly 1.0), clamped to [-1, 1]
    // into left and right. The engine's peaks rise to the unclamped
    // samples. Nothing without both outputs; frames is capped at
    // MaxFrames. The third argument is not read. A lock held by a control
    // thread skips the players for the block (SkippedAudioBlockCount).
    void RenderAllRenderersAudio(bool all, int64_t position, int ignored, int frames, float* left,
                                 float* right);
    int64_t SkippedAudioBlockCount() const
    {
        return m_skippedAudio.load(std::memory_order_relaxed);
    }

    // ---- Set-up ----
    // Attaches the editor's audio engine (not owned): its clock and rate
    // become the sequencer's; null detaches. Off the audio thread: detaching
    // waits until no block still uses the engine, so the caller may then
    // destroy it (the engine's destructor detaches itself this way).
    void SetAudioEngine(RTAudioEngine* engine);
    // Detaches the engine only while it is the attached one (its destructor
    // calls this).
    void DetachAudioEngine(RTAudioEngine* engine);
    RTAudioEngine* AudioEngine() const { return m_audioEngine.load(std::memory_order_acquire); }
    RTSequencer* Sequencer() const { return m_sequencer; }
    // "Now" in microseconds for the deletion delay; null restores
    // p_system_time. Tests inject a clock instead of sleeping.
    void SetSystemTimeSource(int64_t (*now)());
    int64_t Now() const;
    PLocker* Locker() { return &m_lock; }

    int64_t RunningPosition() const { return m_runningPosition.load(std::memory_order_relaxed); }
    bool HostWasPlaying() const { return m_hostWasPlaying; }
    // Set by the bridge when the host tempo changed; cleared after each walk.
    void SetTempoChanged(bool changed) { m_tempoChanged.store(changed, std::memory_order_relaxed); }
    bool TempoChanged() const { return m_tempoChanged.load(std::memory_order_relaxed); }

    // Records lost because the array was full.
    int64_t DroppedEventCount() const { return m_dropped.load(std::memory_order_relaxed); }
    // Player walks (and all-notes-off sets) put off because a control thread
    // held the lock.
    int64_t SkippedBlockCount() const { return m_skipped.load(std::memory_order_relaxed); }

    float* MixBuffer() { return m_mixBuffer; }
    float* ScratchBuffer() { return m_scratchBuffer; }
    int32_t MaxFrames() const { return m_maxFrames; }

    // ---- Host blocks (plug-in bridge) ----
    // The bridge reads player 0's song outside the lock while a host block
    // runs; it brackets each block, so the count is odd while one runs. A
    // control thread that swapped a song out takes a mark after the swap:
    // once HostBlockPassed(mark), no block can still read the old song
    // outside the lock (walks under the lock are waited for by taking it).
    void BeginHostBlock()
    {
        m_hostBlocks.fetch_add(1, std::memory_order_seq_cst);
        // Pairs with the fence in HostBlockMark: a block not yet counted
        // there reads the song stored before the mark.
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    void EndHostBlock() { m_hostBlocks.fetch_add(1, std::memory_order_seq_cst); }
    uint64_t HostBlockMark() const
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return m_hostBlocks.load(std::memory_order_seq_cst);
    }
    bool HostBlockPassed(uint64_t mark) const
    {
        return (mark & 1) == 0 || m_hostBlocks.load(std::memory_order_seq_cst) > mark;
    }

    // ---- Host position (plug-in bridge) ----
    // Read and written only by the bridge on the audio thread. The anchor
    // pairs a host sample with the song sample it stands for; -1: none.
    int64_t host_anchor_sample = -1;
    int64_t song_anchor_sample = 0;
    int64_t song_sample_position = 0;
    int64_t last_host_sample = 0;
    double last_ppq = 0.0;
    int32_t last_flags = 0;

private:
    enum Hold
    {
        kTaken,       // taken here: release it
        kHeldAlready, // this thread holds it (a player's slice)
        kUnguarded,   // reserved to another thread: work without it
        kBusy         // another thread holds it: skip
    };

    void PurgeDeletionQueue(bool mayDelete);
    bool QueueForDeletion(RTSongRenderer* renderer, int64_t now, bool silence);
    void SetSlots();
    Hold TryHold();
    void AllNotesOffLocked(int64_t position, int offset, int* count, TAVstMidiEvent* events);
    void AllNotesOffForSong(Song* song, int64_t position, int offset, int* count,
                            TAVstMidiEvent* events);
    // Ends the playing players marked to end when the host starts (never
    // player 0); false when one could not be ended in this block.
    bool EndPlayersForHostStart(int64_t running, int offset, int* count, TAVstMidiEvent* events);

    TList<songrenderer_to_delete_info*> m_deletionQueue;
    songrenderer_to_delete_info m_deletionRecords[kDeletionRecords];
    TList<songrenderer_to_delete_info*> m_freeRecords;
    RTSequencer* m_sequencer = nullptr;
    std::atomic<RTAudioEngine*> m_audioEngine{nullptr};
    // Blocks between reading the engine pointer and their last use of it.
    std::atomic<int> m_engineUsers{0};
    // A walk skipped for the lock leaves these for the next walk: whether
    // the host started, the last skipped block of each clock, and whether
    // the host position jumped in a skipped block.
    bool m_startedPending = false;
    // A player marked to end when the host started is still to be ended.
    bool m_hostStartEndPending = false;
    bool m_missedBlocks = false;
    bool m_missedHostJump = false;
    bool m_missedHostBlock = false;
    int32_t m_missedHostFrames = 0;
    int64_t m_missedHostPosition = 0;
    int64_t m_missedHostFirst = 0;
    int64_t m_missedRunningPosition = 0;
    int32_t m_missedFrames = 0;
    int64_t m_lastHostPosition = 0;
    int32_t m_lastHostFrames = 0;
    TList<RTSongRenderer*> m_renderers;
    // Lock-free snapshot for SongRendererAt, rewritten under the lock.
    static constexpr int kMaxSlots = 1024;
    std::atomic<RTSongRenderer*> m_slots[kMaxSlots];
    std::atomic<int> m_count{0};
    PLocker m_lock;
    float* m_mixBuffer = nullptr;
    float* m_scratchBuffer = nullptr;
    bool m_hostWasPlaying = false;
    // Whether the host played in the last walk; under the lock.
    bool m_walkHostPlaying = false;
    bool m_allNotesOffPending = false;
    int64_t m_allNotesOffPosition = 0;
    std::atomic<bool> m_tempoChanged{false};
    std::atomic<uint64_t> m_hostBlocks{0};
    std::atomic<int64_t> m_runningPosition{-1};
    int32_t m_maxFrames = kMaxFrames;
    int m_capacity = kTAVstMidiEventCapacity;
    std::atomic<int64_t (*)()> m_now{nullptr};
    TList<rt_event*> m_dueEvents;
    TArray<short> m_activeNotes;
    std::atomic<int64_t> m_dropped{0};
    std::atomic<int64_t> m_skipped{0};
    std::atomic<int64_t> m_skippedAudio{0};
};
