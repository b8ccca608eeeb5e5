#pragma once
// Live MIDI input and recording.
//
// ProcessMIDIShortMessage runs on the host's audio thread: it keeps the held
// keys, stages recorded events and queues the message for the worker thread
// "midiinprocessor", all without allocating or waiting. The worker runs the
// registered input callbacks and plays what they let through on the current
// instrument (the SoundFont synthesizer directly, anything else through the
// audio engine's echo). Transport messages (real time, song position, MIDI
// Machine Control) become codes for the owner's transport callback.
//
// One process-wide handler (Default/Acquire/Release); tests and benches may
// run handlers of their own with a clock of their own.
#include "PLocker.h"

#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class Instrument;
class PLooper;
class PThread;
class RTMidiEventHandler;

// Time of the input path and the recording timer: microseconds of a
// monotonic clock and a sleep that Interrupt cuts short.
class MIDIInputClock
{
public:
    virtual ~MIDIInputClock() = default;
    virtual int64_t Now() = 0;
    // Returns once Now() reaches until or cancel is set. cancel is tested
    // under the same guard Interrupt takes, so a cancel set before
    // Interrupt() is never missed.
    virtual void SleepUntil(int64_t until, const std::atomic<bool>& cancel) = 0;
    // Wakes every sleeper to test its cancel flag.
    virtual void Interrupt() = 0;

    // The process's monotonic clock (p_system_time).
    static MIDIInputClock* System();
};

// A bounded first-in first-out ring for several producers and one consumer.
// Push and pop never allocate, lock or wait: a full ring refuses the item.
template <class T, size_t N> class MIDIEventRing
{
    static_assert(N >= 2 && (N & (N - 1)) == 0, "ring size must be a power of two");

public:
    MIDIEventRing()
    {
        for (size_t i = 0; i < N; i++)
            m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }
    MIDIEventRing(const MIDIEventRing&) = delete;
    MIDIEventRing& operator=(const MIDIEventRing&) = delete;

    bool TryPush(const T& item)
    {
        size_t pos = m_tail.load(std::memory_order_relaxed);
        for (;;)
        {
            Cell& cell = m_cells[pos & (N - 1)];
            const size_t seq = cell.sequence.load(std::memory_order_acquire);
            const intptr_t diff = static_cast<intptr_t>(seq) - static_cast<intptr_t>(pos);
            if (diff == 0)
            {
                if (m_tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                {
                    cell.value = item;
                    cell.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
                return false; // full
            else
                pos = m_tail.load(std::memory_order_relaxed);
        }
    }

    // One consumer at a time.
    bool TryPop(T& item)
    {
        const size_t pos = m_head.load(std::memory_order_relaxed);
        Cell& cell = m_cells[pos & (N - 1)];
        const size_t seq = cell.sequence.load(std::memory_order_acquire);
        if (static_cast<intptr_t>(seq) - static_cast<intptr_t>(pos + 1) < 0)
            return false; // empty, or a producer is still writing it
        item = cell.value;
        cell.sequence.store(pos + N, std::memory_order_release);
        m_head.store(pos + 1, std::memory_order_relaxed);
        return true;
    }

private:
    struct Cell
    {
        std::atomic<size_t> sequence;
        T value;
    };
    Cell m_cells[N];
    alignas(64) std::atomic<size_t> m_tail{0};
    alignas(64) std::atomic<size_t> m_head{0};
};

// The worker of one handler: a fixed ring of events and the thread
// "midiinprocessor" that hands them to the callbacks and the instrument.
class MIDIInAsyncProcessor
{
public:
    static constexpr size_t kQueueCapacity = 1024;

    // One queued event with the owner's held keys after this event.
    struct midi_event_and_time
    {
        uint32_t message = 0;
        int32_t time = 0;
        int32_t heldNoteCount = 0;
        int8_t heldKeys[128] = {};
    };

    // Starts the worker thread.
    explicit MIDIInAsyncProcessor(RTMidiEventHandler* owner);
    // Stops and joins the worker; events still queued are dropped.
    ~MIDIInAsyncProcessor();
    MIDIInAsyncProcessor(const MIDIInAsyncProcessor&) = delete;
    MIDIInAsyncProcessor& operator=(const MIDIInAsyncProcessor&) = delete;

    // Queues the message with a snapshot of the owner's held keys and wakes
    // the worker. Safe on the audio thread; a full queue drops the event
    // (counted) and answers false.
    bool MIDIEventArrived(uint32_t message, int32_t time);

    // Runs the owner's callbacks in order under its callback lock; true when
    // none of them handled the message. Empty slots are compacted after.
    bool HandleSingleEvent(uint32_t& message, int32_t time, const int8_t* heldKeys);

    bool IsRunning() const { return m_workerStarted; }
    // Events the worker has finished (callbacks and playing done).
    uint64_t ProcessedEvents() const { return m_processed.load(std::memory_order_acquire); }
    uint64_t DroppedEvents() const { return m_dropped.load(std::memory_order_relaxed); }

    std::atomic<RTMidiEventHandler*> owner;

private:
    static int WorkerEntry(void* self);
    void WorkerLoop();

    std::atomic<bool> m_running{true};
    bool m_workerStarted = false;
    PThread* m_worker = nullptr;
    sem_t m_eventSignal; // one count per queued event; posting takes no lock
    MIDIEventRing<midi_event_and_time, kQueueCapacity> m_queue;
    std::atomic<uint64_t> m_processed{0};
    std::atomic<uint64_t> m_dropped{0};
};

class RTMidiEventHandler
{
public:
    // Sees every channel message first; may change it. True = handled: the
    // message is then not played.
    using input_callback = bool (*)(void* userData, uint32_t& message, int32_t time,
                                    const int8_t* heldKeys);
    using transport_callback = void (*)(int32_t code);

    struct midi_handler_info
    {
        input_callback callback = nullptr; // null: a removed entry's empty slot
        void* userData = nullptr;
    };

    static constexpr int kRecordingStartBytes = 2048;
    static constexpr uint32_t kTimerMessage = 12754;
    static constexpr int64_t kTimerPeriodUs = 200000;
    static constexpr size_t kStagingCapacity = 8192;

    // The process-wide handler, created on first use without touching the
    // reference count. Creating allocates: the editor creates it before the
    // host's audio thread calls in.
    static RTMidiEventHandler* Default();
    // The process-wide handler or null; never creates.
    static RTMidiEventHandler* Current();
    // The first Acquire makes a fresh handler the process-wide one (an
    // earlier one is destroyed, its threads joined); the last Release
    // destroys it. Control threads only.
    static void Acquire();
    static void Release();
    static int32_t ReferenceCount();

    // A null clock means the system clock. Starts the worker thread.
    explicit RTMidiEventHandler(MIDIInputClock* clock = nullptr);
    // Stops the recording, joins the timer and worker threads, frees the
    // recording.
    ~RTMidiEventHandler();
    RTMidiEventHandler(const RTMidiEventHandler&) = delete;
    RTMidiEventHandler& operator=(const RTMidiEventHandler&) = delete;

    // ---- Input ----
    // Queues the message for the callbacks unchanged: no held keys, no
    // recording.
    void CallMIDICallbacks(unsigned message, unsigned time);
    void AddMIDIInputCallback(input_callback callback, void* userData);
    // Empties the first entry with both values; the worker compacts the list
    // after its current event.
    void RemoveMIDIInputCallback(input_callback callback, void* userData);
    void ResetNotesFromMIDIIN();
    bool IsKeyHeld(int key) const;
    int32_t HeldNoteCount() const { return m_heldNoteCount.load(std::memory_order_relaxed); }
    // Entries in the callback list, empty slots included.
    int CountCallbackSlots();

    // ---- Recording ----
    // Times are milliseconds relative to the recording start. The looper
    // gets the timer message when the idle or first-event limit (seconds, 0
    // = never) passes; the "MIDITimer" thread starts with the first recording.
    void StartRecording(PLooper* looper, bool startOnFirstEvent, int idleLimitSeconds,
                        int firstEventLimitSeconds);
    void StopRecording();
    bool IsRecording() const { return m_recording.load(std::memory_order_acquire); }
    // Appends a pair whether or not recording is on.
    void AddRecordedEvent(int time, int message);
    int CountRecordedEvents();
    // -1 in both outside 0..count-1.
    void RecordedEventAt(int index, int* time, int* message);
    // The pairs in a malloc'ed array (null for none; the caller frees it),
    // then an empty recording starting now; on or off as before.
    void CopyRecordedEventsAndRestart(int* count, int** events);
    // Posts the timer message to the notify looper when there is one.
    void MIDITimerElapsedCallback();
    // Size of the recording buffer in bytes; 0 before the first event.
    int RecordingCapacity();
    // Events lost because the staging ring between the input thread and the
    // recording was full.
    uint64_t DroppedRecordedEvents() const
    {
        return m_recordDropped.load(std::memory_order_relaxed);
    }

    // Milliseconds of the handler's clock, cut to 32 bits.
    int32_t NowMilliseconds();
    MIDIInputClock* Clock() const { return m_clock; }
    MIDIInAsyncProcessor& Processor() { return m_processor; }

    // Open to the handler's owner. 1: once the recording has started, every
    // kind of message is recorded; otherwise note-on and note-off only.
    std::atomic<int32_t> recordingMode{0};
    // Receives the transport codes; while null they are dropped.
    std::atomic<transport_callback> transportCallback{nullptr};

private:
    friend class MIDIInAsyncProcessor;
    friend void ProcessMIDIShortMessage(int message, int time, RTMidiEventHandler* handler);
    friend void ReleaseHeldKeysOnCurrentInstrument();

    struct StagedEvent
    {
        uint32_t generation = 0;
        int32_t time = 0;
        int32_t message = 0;
    };

    // Input-thread half of the recording step.
    void RecordFromInput(uint32_t message, int32_t& time);
    // Moves staged events of the current recording into the buffer; the
    // caller holds m_recordLock.
    void FoldStaged_NoLock();
    void Append_NoLock(int32_t time, int32_t message);
    void ClearHeldKeys();
    static int TimerEntry(void* handler);
    void TimerLoop();
    void TimerTick();

    MIDIInputClock* m_clock;

    // Held keys: written by the input thread, read anywhere.
    std::atomic<int8_t> m_heldKeys[128];
    std::atomic<int32_t> m_heldNoteCount{0};

    // Recording fields the input thread reads and writes.
    std::atomic<bool> m_recording{false};
    std::atomic<bool> m_startOnFirstEvent{false};
    std::atomic<int32_t> m_recordingStart{0};
    std::atomic<int32_t> m_lastEventTime{0};
    std::atomic<uint32_t> m_generation{0};
    std::atomic<int32_t> m_idleLimit{0};
    std::atomic<int32_t> m_firstEventLimit{0};
    std::atomic<PLooper*> m_notifyLooper{nullptr};
    MIDIEventRing<StagedEvent, kStagingCapacity> m_staging;
    std::atomic<uint64_t> m_recordDropped{0};

    // The recording buffer: control side only, under m_recordLock.
    std::mutex m_recordLock;
    int32_t* m_recordBuffer = nullptr; // {time, message} pairs
    int32_t m_recordCapacity = 0;      // bytes
    int32_t m_recordCount = 0;

    // The "MIDITimer" thread.
    std::mutex m_timerLock;
    PThread* m_timerThread = nullptr;
    std::atomic<bool> m_timerStop{false};

    // Callbacks, guarded by the callback lock.
    PLocker m_callbackLock;
    std::vector<midi_handler_info> m_callbacks;

    MIDIInAsyncProcessor m_processor;
};

// One message word (status bits 0-7, data 1 bits 8-15, data 2 bits 16-23) at
// a time in milliseconds, -1 for now. A null handler means the process-wide
// one. Safe on the audio thread once the handler exists.
void ProcessMIDIShortMessage(int message, int time, RTMidiEventHandler* handler);
// One system-exclusive message: MIDI Machine Control transport and Locate.
void ProcessMIDILongMessage(const unsigned char* data, int length);
// A SMPTE time in tenths of a millisecond; the frame rate is in bits 5-6 of
// the hours byte.
uint64_t SMPTEToTenthMilliseconds(unsigned char hours, unsigned char minutes, unsigned char seconds,
                                  unsigned char frames, unsigned char subframes,
                                  int subframesPerFrame);
// Plays one message on the current instrument (else the chord-preview one):
// the SoundFont synthesizer for SoundFont slots, the audio engine's echo for
// other non-hosted slots in plug-in mode.
void SendToGlobalInstrument(uint32_t message);
// Note-offs on the SoundFont synthesizer for the keys live input holds on
// the current instrument; called before the current instrument changes.
void ReleaseHeldKeysOnCurrentInstrument();
