#pragma once
// RTSequencer: time-ordered scheduled MIDI events in a fixed pool of 1024
// slots, with the set of notes that delivered note-ons switched on per port
// and channel (so that an all-notes-off can send the matching note-offs).
//
// Two time bases. In plug-in (VST) mode times are samples on a clock read
// from a time source (the audio engine's sample clock); the song players'
// owner pulls due events each host block with GetCurrentEventsAndRemove and
// hands them back with ReleaseEvents. Outside plug-in mode times are
// microseconds since the start time and the thread "seq" runs TimerCallback
// every 700 microseconds, delivering events up to 300 microseconds early.
//
// Threads: control threads schedule (previews, echoed input), the audio
// thread pulls and schedules from the players' stop and loop handling, the
// timer thread delivers. One re-entrant lock guards pool, queue and
// active-note table. A thread inside a NoWaitScope (the audio thread) and
// GetCurrentEventsAndRemove only try the lock: when it is held elsewhere the
// work is skipped and counted (SkippedLockCount). Nothing here allocates
// after construction except DumpActiveNotes and starting the timer thread.
#include "PLocker.h"
#include "PString.h"
#include "TList.h"

#include <atomic>
#include <cstdint>

class PThread;

// One pool slot, 32 bytes.
struct rt_event
{
    // In the current time base; -1 = free slot.
    int64_t time;
    // Called when the event falls due on the timer thread; may be null.
    void (*callback)(rt_event*);
    void* user;
    // MIDI port of the destination (other callbacks: any 32-bit value).
    int32_t port;
    // MIDI status without channel; the players' own events use 0xFF or 0.
    uint8_t status;
    // 0-255: low nibble the MIDI channel, high nibble the bus.
    uint8_t channel;
    uint8_t data1;
    uint8_t data2;
};
static_assert(sizeof(rt_event) == 32, "rt_event is one 32-byte slot");

// One entry of the active-note table, 136 bytes.
struct port_and_notearray
{
    int32_t port;
    int16_t channel;
    uint8_t notes[128]; // 1 = switched on
};
static_assert(sizeof(port_and_notearray) == 136, "active-note entry is 136 bytes");

class RTSequencer
{
public:
    static constexpr int kPoolSize = 1024;
    static constexpr int kTimerPriority = 120;
    static constexpr int64_t kTickMicroseconds = 700;
    static constexpr int64_t kEarlyMicroseconds = 300;
    static constexpr int32_t kDefaultSampleRate = 48000;
    // Port and channel pairs tracked; preallocated so that counting a
    // delivered note-on on the audio thread never allocates.
    static constexpr int kMaxActiveNoteEntries = 512;

    using Callback = void (*)(rt_event*);

    // Microsecond mode, start time unset, all slots free; starts the timer
    // thread "seq". With vstMode it starts as SetVSTMode(true) leaves it
    // (samples, no thread), the start time set to now: a plug-in instance
    // is clocked by its host's blocks and never needs the 1 ms timer.
    explicit RTSequencer(bool vstMode = false);
    // Stops and joins this sequencer's timer thread.
    ~RTSequencer();
    RTSequencer(const RTSequencer&) = delete;
    RTSequencer& operator=(const RTSequencer&) = delete;

    // On: joins the timer thread and switches to samples. Off: restarts the
    // thread, microseconds. Both empty the pool. Control thread only.
    void SetVSTMode(bool on);
    bool VSTMode() const { return m_vstMode.load(std::memory_order_relaxed); }
    // Enables or disables (joining) the timer thread. Control thread only.
    void UseTimerCallback(bool use);
    // Whether a timer thread of this sequencer exists.
    bool HasTimerThread() const { return m_thread != nullptr; }

    // The clock: the pointer's value when one is set, else the function's
    // result, else 0. The atomic form reads the audio engine's sample clock
    // without a data race; setting one form clears the others.
    // Once a setter returns, no reader still uses the source it replaced
    // (the engine that owned it may then be destroyed); setters wait for
    // readers, so they are not for the audio thread.
    void SetTimeSource(uint64_t* clock);
    void SetTimeSource(uint64_t (*clock)());
    void SetTimeSource(const std::atomic<int64_t>* clock);
    uint64_t Clock() const;
    // Rate for microsecond/sample conversions; null, or a value of 0 or less,
    // reads as 48000.
    void SetSampleRate(const int32_t* rate);
    void SetSampleRate(const std::atomic<int32_t>* rate);
    int32_t SampleRate() const;
    // "Now" in microseconds; null restores p_system_time. Tests inject a
    // clock here instead of sleeping.
    void SetSystemTimeSource(int64_t (*now)());
    int64_t Now() const;
    // Origin of the microsecond time base; 0 = not set.
    int64_t StartTime() const { return m_startTime.load(std::memory_order_relaxed); }

    // Schedule one event; time in samples (absolute: on the clock, else
    // relative to it). A full pool drops the event (DroppedEventCount).
    void AddEvent(uint64_t time, bool absolute, Callback callback, void* user, uint8_t status,
                  uint8_t channel, uint8_t data1, uint8_t data2, int port);
    // The same, time in microseconds (absolute: since the start time, else
    // relative to now).
    void AddEventWithTime(uint64_t time, bool absolute, Callback callback, void* user,
                          uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, int port);
    // As AddEvent; first drops queued events later than the new one on its
    // channel and port, and queued events with a negative time.
    void AddEventAndRemoveAllAfter(uint64_t time, bool absolute, Callback callback, void* user,
                                   uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                                   int port);
    // Drops later events of the channel and port, then queues a sustain-off
    // and a note-off for every note switched on there (clearing them), all at
    // the given time (samples).
    void AllActiveNotesOffAndRemoveAllAfter(uint64_t time, bool absolute, Callback callback,
                                            void* user, uint8_t channel, int port);

    // Moves every queued event earlier than until (samples on the clock) to
    // out (emptied first), counting delivered note-ons. The slots stay taken
    // until ReleaseEvents. When the lock cannot be had at once, out is left
    // untouched and the skip counted: the events wait for the next pull.
    // Audio thread; out must have room for kPoolSize (PrepareEventList).
    void GetCurrentEventsAndRemove(uint64_t from, uint64_t until, TList<rt_event*>* out);
    // Frees the slots of delivered events (any thread, no lock).
    void ReleaseEvents(const TList<rt_event*>* events);
    void ReleaseEvent(rt_event* event);
    // Grows an event list once so that pulls never allocate. Allocates.
    static void PrepareEventList(TList<rt_event*>* out);

    // Delivers due events through their callbacks (timer thread).
    void TimerCallback();

    // Under the lock: frees every slot and empties the queue. Slots handed
    // out by a pull stay with their caller until released.
    void Reset();
    // Frees every slot without the lock; the queue is not touched.
    void InvalidateAllEvents();
    // Lowest index of a free slot; 0 when none is free.
    int FindNextInvalidEvent() const;
    // Drops queued events after time (samples on the clock).
    void RemoveEventsAfter(uint64_t time);
    // Drops queued events after time (stored unit); those at time stay.
    void RemoveEventsAfterTime(uint64_t time);
    // Drops every queued event whose user is user (a player being deleted
    // leaves no callback behind for it).
    void RemoveEventsForUser(const void* user);

    // Notes above 127 are not tracked.
    void AddActiveNote(short note, short channel, int port);
    // Writes the flagged notes of (port, channel) ascending to out (room for
    // 128) and returns their number; clears them when clear. 0 without entry.
    int GetActiveNotes(int port, short channel, bool clear, uint8_t* out);
    void ResetActiveNotes();
    // Allocates: control thread only.
    PString DumpActiveNotes();

    // Number of queued events (control thread; -1 when the lock is reserved).
    int CountQueuedEvents();
    // The queued event at index, null out of range.
    const rt_event* QueuedEventAt(int index);

    // Events lost because all 1024 slots were taken.
    int64_t DroppedEventCount() const { return m_dropped.load(std::memory_order_relaxed); }
    // Operations skipped because the lock was held by another thread.
    int64_t SkippedLockCount() const { return m_skipped.load(std::memory_order_relaxed); }
    // Note-ons not tracked because the active-note table was full.
    int64_t UntrackedNoteCount() const { return m_untracked.load(std::memory_order_relaxed); }

    // While one lives, the calling thread's sequencer calls only try the
    // lock and skip their work when another thread holds it. The song
    // players' owner opens one around each host block.
    class NoWaitScope
    {
    public:
        NoWaitScope();
        ~NoWaitScope();
        NoWaitScope(const NoWaitScope&) = delete;
        NoWaitScope& operator=(const NoWaitScope&) = delete;

    private:
        bool m_previous;
    };

    PLocker* Locker() { return &m_lock; }

private:
    class Hold;
    friend class Hold;
    friend int seq_thread(void* sequencer);

    void UpdateStartTime(int64_t now);
    int64_t StoredSampleTime(uint64_t time, bool absolute, int64_t now) const;
    int64_t StoredMicrosecondTime(uint64_t time, bool absolute, int64_t now) const;
    bool SlotIsFree(int index) const;
    int ClaimSlot();
    // A claimed slot filled with the event, or null (counted) when the pool
    // is full; not yet queued.
    rt_event* NewEvent(int64_t stored, Callback callback, void* user, uint8_t status,
                       uint8_t channel, uint8_t data1, uint8_t data2, int port);
    void LowerFreeHint(int index);
    void Schedule(int64_t stored, Callback callback, void* user, uint8_t status, uint8_t channel,
                  uint8_t data1, uint8_t data2, int port, bool removeLater);
    void InsertAt(int index, rt_event* event);
    void RemoveQueuedAt(int index);
    void FreeSlot(rt_event* event);
    int InsertionIndex(int64_t time) const;
    port_and_notearray* FindEntry(int port, short channel, bool create);
    void CountNoteOn(const rt_event* event);
    void StartThread();
    void StopThread();

    rt_event m_pool[kPoolSize];
    // Slots handed out by a pull and not yet released.
    std::atomic<bool> m_handedOut[kPoolSize];
    // No slot below it is free (bar a release racing with a claim).
    std::atomic<int> m_freeHint{0};
    rt_event* m_queue[kPoolSize];
    int m_queueCount = 0;

    port_and_notearray* m_activeNotes = nullptr;
    int m_activeNoteCount = 0;

    std::atomic<bool> m_timerEnabled{true};
    std::atomic<bool> m_vstMode{false};
    // This sequencer's own stop flag: stopping one never stops another's
    // thread.
    std::atomic<bool> m_stop{false};
    // Set by control threads while the audio thread reads them.
    std::atomic<uint64_t*> m_clockPointer{nullptr};
    std::atomic<uint64_t (*)()> m_clockFunction{nullptr};
    // Clock and rate readers between loading a source and their last use.
    mutable std::atomic<int> m_sourceReaders{0};
    std::atomic<const std::atomic<int64_t>*> m_clockAtomic{nullptr};
    std::atomic<const int32_t*> m_sampleRatePointer{nullptr};
    std::atomic<const std::atomic<int32_t>*> m_sampleRateAtomic{nullptr};
    std::atomic<int64_t (*)()> m_now{nullptr};
    std::atomic<int64_t> m_startTime{0};
    PThread* m_thread = nullptr;

    PLocker m_lock;
    std::atomic<int64_t> m_dropped{0};
    std::atomic<int64_t> m_skipped{0};
    std::atomic<int64_t> m_untracked{0};
};

// Entry of the timer thread "seq"; returns 0.
int seq_thread(void* sequencer);
