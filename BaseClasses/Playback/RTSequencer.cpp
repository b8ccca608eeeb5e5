/*
 * Schedules timed MIDI events in a fixed pool of slots, with a queue of pointers into the pool
 * kept sorted by time. In VST mode stored times are sample positions of the clock source;
 * otherwise they are microseconds since the start time. A scheduling call reads the time, updates
 * the start time, converts, and only then takes the lock through Hold. Events leave the queue
 * either when the timer thread runs their callbacks or when a caller pulls a batch, whose slots
 * stay taken until released. Both paths flag outgoing note-ons in a table from which note-offs can
 * later be made.
 */
#include "RTSequencer.h"

#include "PSystemTime.h"
#include "PThread.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
// Set by NoWaitScope: the audio thread never waits for the lock.
thread_local bool t_noWait = false;

constexpr int64_t kMicrosecondsPerSecond = 1000000;

// Times are 64-bit values that callers may pass wrapped (a "negative"
// relative offset as a huge unsigned). Products are taken exactly in 128
// bits and the result cut back to 64 bits, which is the 64-bit arithmetic of
// the time tables without signed overflow.
int64_t Wrap(__int128 value)
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<unsigned __int128>(value)));
}

// Turns a wrapped offset back into its negative value: 2^64 - 100 becomes -100.
int64_t Signed(uint64_t value)
{
    return static_cast<int64_t>(value);
}

// The stored time is int64, compared as unsigned where the walk says so:
// a negative time is then never due and never "after".
uint64_t Unsigned(int64_t value)
{
    return static_cast<uint64_t>(value);
}

int64_t LoadTime(const rt_event& event)
{
    return __atomic_load_n(&event.time, __ATOMIC_ACQUIRE);
}

// The release store pairs with the acquire in LoadTime, so a thread that sees a slot's new time
// also sees what was written before it. ReleaseEvent takes no lock and depends on this.
void StoreTime(rt_event& event, int64_t time)
{
    __atomic_store_n(&event.time, time, __ATOMIC_RELEASE);
}
} // namespace

// Takes the sequencer's lock for a scope. A reserved lock, or one held by
// another thread when the caller may not wait, gives no hold: the caller
// returns without effect and the skip is counted.
class RTSequencer::Hold
{
public:
    Hold(RTSequencer* sequencer, bool tryOnly) : m_sequencer(sequencer)
    {
        PLocker& lock = sequencer->m_lock;
        if (lock.IsReservedToOtherThread())
        {
            sequencer->m_skipped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // A thread that already owns the lock takes it again even when it may not wait, since it
        // cannot wait for itself. The lock has to nest: event callbacks run with it held and may
        // schedule or reset, which builds another Hold.
        if (lock.IsHeldByCurrentThread() || !(tryOnly || t_noWait))
        {
            lock.lock();
            m_locked = true;
            return;
        }
        m_locked = lock.try_lock();
        if (!m_locked)
            sequencer->m_skipped.fetch_add(1, std::memory_order_relaxed);
    }
    ~Hold()
    {
        if (m_locked)
            m_sequencer->m_lock.unlock();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    bool Locked() const { return m_locked; }

private:
    RTSequencer* m_sequencer;
    bool m_locked = false;
};

// The flag belongs to the calling thread alone. Saving the previous value lets scopes nest:
// leaving an inner one does not turn waiting back on while an outer one is still open.
RTSequencer::NoWaitScope::NoWaitScope() : m_previous(t_noWait)
{
    t_noWait = true;
}

RTSequencer::NoWaitScope::~NoWaitScope()
{
    t_noWait = m_previous;
}

RTSequencer::RTSequencer(bool vstMode)
{
    for (int i = 0; i < kPoolSize; i++)
    {
        m_pool[i] = rt_event{-1, nullptr, nullptr, 0, 0, 0, 0, 0};
        m_handedOut[i].store(false, std::memory_order_relaxed);
        m_queue[i] = nullptr;
    }
    // Allocated once at full size, so that flagging a note later needs no allocation. FindEntry
    // clears an entry when it first takes it.
    m_activeNotes = new port_and_notearray[kMaxActiveNoteEntries];
    m_stop.store(false);
    if (vstMode)
    {
        // What the timer's first tick and a later SetVSTMode(true) would leave.
        m_vstMode.store(true);
        m_timerEnabled.store(false);
        m_startTime.store(Now(), std::memory_order_relaxed);
        return;
    }
    StartThread();
}

RTSequencer::~RTSequencer()
{
    {
        // Under the lock, so that a timer walk in progress sees the flag
        // before its next event.
        AutoLock guard(&m_lock);
        m_stop.store(true);
    }
    // Joined after the lock is let go, because a timer walk may need the lock to finish. The note
    // table goes last, as the walk writes to it.
    StopThread();
    delete[] m_activeNotes;
}

// m_thread is set only for a thread that really started. After a failure it stays null, StopThread
// has nothing to join and a later call may try again.
void RTSequencer::StartThread()
{
    if (m_thread != nullptr)
        return;
    PThread* thread = new PThread("seq", seq_thread, kTimerPriority, this);
    if (thread->InitCheck() != 0 || thread->Resume() != 0)
    {
        delete thread;
        return;
    }
    m_thread = thread;
}

// The caller sets m_stop first: seq_thread leaves its loop on that flag only, so the join would
// otherwise not end.
void RTSequencer::StopThread()
{
    if (m_thread == nullptr)
        return;
    m_thread->WaitFor(nullptr);
    delete m_thread;
    m_thread = nullptr;
}

void RTSequencer::SetVSTMode(bool on)
{
    m_vstMode.store(on);
    if (on)
    {
        if (m_timerEnabled.load())
        {
            m_stop.store(true);
            StopThread();
            m_timerEnabled.store(false);
        }
    }
    else if (!m_timerEnabled.load())
    {
        // Cleared before the thread starts, or seq_thread would see the old stop request and end
        // at once.
        m_stop.store(false);
        StartThread();
        m_timerEnabled.store(true);
    }
    // Queued times are in the unit of the old mode and mean something else in the new one: 48000
    // is one second of samples at 48 kHz but 48 ms when read as microseconds. So the queue is
    // emptied.
    Reset();
}

// Starts or stops the timer thread without changing the mode or the queue, so events already
// scheduled stay and can still be pulled. A call that asks for the present state does nothing.
void RTSequencer::UseTimerCallback(bool use)
{
    if (m_timerEnabled.load() && !use)
    {
        m_stop.store(true);
        StopThread();
        m_timerEnabled.store(false);
    }
    else if (!m_timerEnabled.load() && use)
    {
        m_stop.store(false);
        StartThread();
        m_timerEnabled.store(true);
    }
}

namespace
{
// Counts a reader of the clock or rate sources for its scope. Counted before
// the source pointer is read (both sides sequentially consistent), so a
// setter that then finds no reader knows the old source is unused.
class SourceReader
{
public:
    explicit SourceReader(std::atomic<int>& readers) : m_readers(readers)
    {
        m_readers.fetch_add(1);
    }
    ~SourceReader() { m_readers.fetch_sub(1); }
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

private:
    std::atomic<int>& m_readers;
};

// Runs after the new source is stored, so once it returns the caller may free the old one. It
// spins until the count is 0, and a clock function runs while counted as a reader; such a function
// must therefore not set a source itself, or it would wait for its own end.
void WaitForReaders(const std::atomic<int>& readers)
{
    while (readers.load() != 0)
        std::this_thread::yield();
}
} // namespace

// The other two sources are cleared before the new one is stored, since Clock takes the first one
// set in a fixed order. A reader in between may find none and get 0.
void RTSequencer::SetTimeSource(uint64_t* clock)
{
    m_clockAtomic.store(nullptr);
    m_clockFunction.store(nullptr);
    m_clockPointer.store(clock);
    WaitForReaders(m_sourceReaders);
}

void RTSequencer::SetTimeSource(uint64_t (*clock)())
{
    m_clockAtomic.store(nullptr);
    m_clockPointer.store(nullptr);
    m_clockFunction.store(clock);
    WaitForReaders(m_sourceReaders);
}

void RTSequencer::SetTimeSource(const std::atomic<int64_t>* clock)
{
    m_clockPointer.store(nullptr);
    m_clockFunction.store(nullptr);
    m_clockAtomic.store(clock);
    WaitForReaders(m_sourceReaders);
}

uint64_t RTSequencer::Clock() const
{
    // Lives until the return value has been computed, so the count covers the read through the
    // pointer or the call of the function, not just the fetch of the source.
    SourceReader reading(m_sourceReaders);
    if (const std::atomic<int64_t>* clock = m_clockAtomic.load())
        return static_cast<uint64_t>(clock->load(std::memory_order_acquire));
    if (uint64_t* clock = m_clockPointer.load())
        return __atomic_load_n(clock, __ATOMIC_ACQUIRE);
    if (uint64_t(*clock)() = m_clockFunction.load())
        return clock();
    return 0;
}

// The pointer is kept and read at each use, so a rate changed behind it takes effect on the next
// conversion, and the variable must live until another source is set.
void RTSequencer::SetSampleRate(const int32_t* rate)
{
    m_sampleRateAtomic.store(nullptr);
    m_sampleRatePointer.store(rate);
    WaitForReaders(m_sourceReaders);
}

void RTSequencer::SetSampleRate(const std::atomic<int32_t>* rate)
{
    m_sampleRatePointer.store(nullptr);
    m_sampleRateAtomic.store(rate);
    WaitForReaders(m_sourceReaders);
}

int32_t RTSequencer::SampleRate() const
{
    int32_t rate = kDefaultSampleRate;
    {
        SourceReader reading(m_sourceReaders);
        if (const std::atomic<int32_t>* atomicRate = m_sampleRateAtomic.load())
            rate = atomicRate->load(std::memory_order_relaxed);
        else if (const int32_t* pointer = m_sampleRatePointer.load())
            rate = __atomic_load_n(pointer, __ATOMIC_RELAXED);
    }
    // A rate of 0 or less would divide by zero or flip time.
    return rate > 0 ? rate : kDefaultSampleRate;
}

// Unlike the clock and rate setters this waits for no reader, so a call already under way may
// still use the earlier function. Null selects p_system_time.
void RTSequencer::SetSystemTimeSource(int64_t (*now)())
{
    m_now.store(now);
}

int64_t RTSequencer::Now() const
{
    int64_t (*now)() = m_now.load(std::memory_order_acquire);
    return now != nullptr ? now() : p_system_time();
}

// Must run before a time is converted, with the same now. In VST mode the start time is moved on
// each call: with the clock at 96000 samples, a rate of 48000 and now at 5000000, it becomes
// 3000000, so now minus start is the clock's 2 seconds.
void RTSequencer::UpdateStartTime(int64_t now)
{
    if (m_vstMode.load(std::memory_order_relaxed))
    {
        // now - start time is then the clock in microseconds.
        const __int128 clockUs =
            static_cast<__int128>(Clock()) * kMicrosecondsPerSecond / SampleRate();
        m_startTime.store(Wrap(static_cast<__int128>(now) - clockUs), std::memory_order_relaxed);
        return;
    }
    // Outside VST mode only the first call sets the start time. 0 counts as unset, so the exchange
    // fails once a start time is there.
    int64_t expected = 0;
    m_startTime.compare_exchange_strong(expected, now, std::memory_order_relaxed);
}

// Turns a time in samples into the stored unit. In VST mode only a relative time changes, by
// adding the clock. Otherwise the distance from the clock is converted and added to the elapsed
// time: absolute 58000 with the clock at 10000 is 48000 samples ahead, at 48 kHz 1000000 us, and
// with 3000000 us elapsed the stored time is 4000000.
int64_t RTSequencer::StoredSampleTime(uint64_t time, bool absolute, int64_t now) const
{
    const uint64_t clock = Clock();
    if (m_vstMode.load(std::memory_order_relaxed))
        return absolute ? Signed(time) : Signed(time + clock);
    const __int128 samples =
        absolute ? static_cast<__int128>(Signed(time)) - static_cast<__int128>(Signed(clock))
                 : static_cast<__int128>(Signed(time));
    const __int128 elapsed = static_cast<__int128>(now) - StartTime();
    return Wrap(samples * kMicrosecondsPerSecond / SampleRate() + elapsed);
}

// The counterpart for times in microseconds. In VST mode with 1000000 us elapsed, the clock at
// 48000 and a rate of 48 kHz, absolute 1500000 lies 500000 us ahead, which is 24000 samples, so
// 72000 is stored. Outside VST mode an absolute time already has the stored unit.
int64_t RTSequencer::StoredMicrosecondTime(uint64_t time, bool absolute, int64_t now) const
{
    const __int128 elapsed = static_cast<__int128>(now) - StartTime();
    if (m_vstMode.load(std::memory_order_relaxed))
    {
        const __int128 r = absolute ? static_cast<__int128>(Signed(time)) - elapsed
                                    : static_cast<__int128>(Signed(time));
        return Wrap(r * SampleRate() / kMicrosecondsPerSecond + Signed(Clock()));
    }
    return absolute ? Signed(time) : Wrap(static_cast<__int128>(Signed(time)) + elapsed);
}

bool RTSequencer::SlotIsFree(int index) const
{
    // Slots handed out by a pull or running their callback are taken even
    // when their owner has not yet marked them free.
    return LoadTime(m_pool[index]) == -1 && !m_handedOut[index].load(std::memory_order_acquire);
}

// Returns a free index, or -1 when the pool is full. The slot is not reserved: it still looks free
// until NewEvent stores its time, so the caller must hold the lock from here to that store.
int RTSequencer::ClaimSlot()
{
    // The search starts at the hint, below which no slot was free; a release
    // racing with the search may leave a free slot below it, so the rest is
    // searched before the pool counts as full.
    const int hint = m_freeHint.load(std::memory_order_acquire);
    int found = -1;
    for (int i = hint; i < kPoolSize && found < 0; i++)
    {
        if (SlotIsFree(i))
            found = i;
    }
    for (int i = 0; i < hint && i < kPoolSize && found < 0; i++)
    {
        if (SlotIsFree(i))
            found = i;
    }
    if (found >= 0)
    {
        // Moves the hint only if it is still the value read above. If a release lowered it during
        // the search, the lower hint stays, so the slot just freed is found early. With the hint
        // at 10 and only slot 3 free, the second loop finds 3 and the hint becomes 4.
        int expected = hint;
        m_freeHint.compare_exchange_strong(expected, found + 1, std::memory_order_acq_rel);
    }
    return found;
}

rt_event* RTSequencer::NewEvent(int64_t stored, Callback callback, void* user, uint8_t status,
                                uint8_t channel, uint8_t data1, uint8_t data2, int port)
{
    const int slot = ClaimSlot();
    if (slot < 0)
    {
        // A full pool never hands out a taken slot: the new event is lost.
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    rt_event* event = &m_pool[slot];
    event->callback = callback;
    event->user = user;
    event->port = port;
    event->status = status;
    event->channel = channel;
    event->data1 = data1;
    event->data2 = data2;
    // Stored last, because the time is what marks the slot as taken; the other fields are complete
    // by then.
    StoreTime(*event, stored);
    return event;
}

// Sets the hint to the smaller of itself and index without a lock, as ReleaseEvent may run beside
// a search. A failed exchange reloads hint, and the loop ends once the hint is already at or below
// index.
void RTSequencer::LowerFreeHint(int index)
{
    int hint = m_freeHint.load(std::memory_order_relaxed);
    while (index < hint &&
           !m_freeHint.compare_exchange_weak(hint, index, std::memory_order_acq_rel))
    {
    }
}

// Reserves nothing. Index 0 is returned both when slot 0 is free and when no slot is.
int RTSequencer::FindNextInvalidEvent() const
{
    for (int i = 0; i < kPoolSize; i++)
    {
        if (SlotIsFree(i))
            return i;
    }
    return 0;
}

// Frees the slot but leaves the queue alone: the caller must drop the queue's pointer under the
// same hold, or the queue would refer to a slot that a new event can take.
void RTSequencer::FreeSlot(rt_event* event)
{
    StoreTime(*event, -1);
    LowerFreeHint(static_cast<int>(event - m_pool));
}

// Binary search for the first event later than time. With queued times 10, 20, 20 and 30, a new 20
// gets index 3, behind both equal ones. It needs the queue sorted, and returns m_queueCount when
// nothing is later.
int RTSequencer::InsertionIndex(int64_t time) const
{
    // Before the first event later than time: equal times keep the order in
    // which they were scheduled.
    int low = 0;
    int high = m_queueCount;
    while (low < high)
    {
        const int mid = low + (high - low) / 2;
        if (m_queue[mid]->time > time)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

void RTSequencer::InsertAt(int index, rt_event* event)
{
    if (m_queueCount >= kPoolSize)
        return;
    // An index outside the queue appends, which keeps the move below from getting a negative
    // length.
    if (index < 0 || index > m_queueCount)
        index = m_queueCount;
    std::memmove(&m_queue[index + 1], &m_queue[index],
                 sizeof(rt_event*) * static_cast<size_t>(m_queueCount - index));
    m_queue[index] = event;
    m_queueCount++;
}

// The caller passes an index inside the queue. Only the pointer goes; the slot stays taken until
// its time is set to -1.
void RTSequencer::RemoveQueuedAt(int index)
{
    std::memmove(&m_queue[index], &m_queue[index + 1],
                 sizeof(rt_event*) * static_cast<size_t>(m_queueCount - index - 1));
    m_queueCount--;
}

void RTSequencer::Schedule(int64_t stored, Callback callback, void* user, uint8_t status,
                           uint8_t channel, uint8_t data1, uint8_t data2, int port,
                           bool removeLater)
{
    Hold hold(this, false);
    if (!hold.Locked())
        return;
    // Removal comes before the new event is made, so the slots it frees can serve that event even
    // when the pool was full. With stored at 1000, an event of the same channel and port at 1001
    // goes and one at 1000 stays.
    if (removeLater)
    {
        // Compacts in place: kept never passes i, so no unread pointer is overwritten and the
        // survivors stay sorted.
        int kept = 0;
        for (int i = 0; i < m_queueCount; i++)
        {
            rt_event* event = m_queue[i];
            if ((event->time > stored && event->channel == channel && event->port == port) ||
                event->time < 0)
                FreeSlot(event);
            else
                m_queue[kept++] = event;
        }
        m_queueCount = kept;
    }
    rt_event* event = NewEvent(stored, callback, user, status, channel, data1, data2, port);
    if (event != nullptr)
        InsertAt(InsertionIndex(stored), event);
}

void RTSequencer::AddEvent(uint64_t time, bool absolute, Callback callback, void* user,
                           uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, int port)
{
    // One reading serves both the start time and the conversion. In VST mode now minus start
    // matches the clock only for the now that set it.
    const int64_t now = Now();
    UpdateStartTime(now);
    Schedule(StoredSampleTime(time, absolute, now), callback, user, status, channel, data1, data2,
             port, false);
}

void RTSequencer::AddEventWithTime(uint64_t time, bool absolute, Callback callback, void* user,
                                   uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2,
                                   int port)
{
    const int64_t now = Now();
    UpdateStartTime(now);
    Schedule(StoredMicrosecondTime(time, absolute, now), callback, user, status, channel, data1,
             data2, port, false);
}

void RTSequencer::AddEventAndRemoveAllAfter(uint64_t time, bool absolute, Callback callback,
                                            void* user, uint8_t status, uint8_t channel,
                                            uint8_t data1, uint8_t data2, int port)
{
    const int64_t now = Now();
    UpdateStartTime(now);
    Schedule(StoredSampleTime(time, absolute, now), callback, user, status, channel, data1, data2,
             port, true);
}

// Drops later events of this channel and port, then queues at the given time a controller 64
// message with value 0 and a note-off for each flagged note, clearing its flag so that a second
// call does not repeat it. All of it happens under one hold, so no other thread can schedule in
// between.
void RTSequencer::AllActiveNotesOffAndRemoveAllAfter(uint64_t time, bool absolute,
                                                     Callback callback, void* user, uint8_t channel,
                                                     int port)
{
    const int64_t now = Now();
    UpdateStartTime(now);
    const int64_t stored = StoredSampleTime(time, absolute, now);
    Hold hold(this, false);
    if (!hold.Locked())
        return;
    int kept = 0;
    for (int i = 0; i < m_queueCount; i++)
    {
        rt_event* event = m_queue[i];
        if ((event->time > stored && event->channel == channel && event->port == port) ||
            event->time < 0)
            FreeSlot(event);
        else
            m_queue[kept++] = event;
    }
    m_queueCount = kept;

    // Every event goes in at the same position: ahead of a later event the
    // note-offs end up in descending order before the controller; at the end
    // of the queue each is appended, so they follow it in ascending order.
    int position = 0;
    // Goes past events at the same time, so the new ones follow them. With notes 60 and 64
    // flagged, the order is controller, 60, 64 at the end of the queue, but 64, 60, controller
    // ahead of a later event.
    while (position < m_queueCount && m_queue[position]->time <= stored)
        position++;
    const bool atEnd = position == m_queueCount;

    auto add = [&](uint8_t status, uint8_t data1)
    {
        rt_event* event = NewEvent(stored, callback, user, status, channel, data1, 0, port);
        if (event != nullptr)
            InsertAt(atEnd ? m_queueCount : position, event);
    };

    add(0xB0, 64);
    if (port_and_notearray* entry = FindEntry(port, channel, false))
    {
        for (int note = 0; note < 128; note++)
        {
            if (entry->notes[note] == 0)
                continue;
            entry->notes[note] = 0;
            add(0x80, static_cast<uint8_t>(note));
        }
    }
}

// Hands over the queued events before until; one exactly at until waits for the next pull, so
// adjoining blocks neither repeat nor lose an event: with until at 512 in VST mode, 511 goes out
// and 512 stays. The lower bound is not used. The lock is only tried, and when it is busy the list
// is left as it was.
void RTSequencer::GetCurrentEventsAndRemove(uint64_t /*from*/, uint64_t until,
                                            TList<rt_event*>* out)
{
    const int64_t now = Now();
    UpdateStartTime(now);
    const bool microseconds = !m_vstMode.load(std::memory_order_relaxed);
    const int32_t rate = SampleRate();
    uint64_t limit = until;
    if (microseconds)
    {
        const __int128 samples =
            static_cast<__int128>(Signed(until)) - static_cast<__int128>(Signed(Clock()));
        const __int128 elapsed = static_cast<__int128>(now) - StartTime();
        limit = Unsigned(Wrap(samples * kMicrosecondsPerSecond / rate + elapsed));
    }
    Hold hold(this, true);
    if (!hold.Locked() || out == nullptr)
        return;
    out->MakeEmpty();
    int kept = 0;
    for (int i = 0; i < m_queueCount; i++)
    {
        rt_event* event = m_queue[i];
        if (Unsigned(event->time) >= limit)
        {
            m_queue[kept++] = event;
            continue;
        }
        // Gives the caller samples in both modes: 500000 us at 48 kHz becomes 24000, counted from
        // the start time.
        if (microseconds)
            StoreTime(*event,
                      Wrap(static_cast<__int128>(event->time) * rate / kMicrosecondsPerSecond));
        // Keeps the slot with the caller after it leaves the queue: a Reset passes over it and
        // ClaimSlot does not take it until ReleaseEvent clears the mark.
        m_handedOut[event - m_pool].store(true, std::memory_order_release);
        out->AddItem(event);
        CountNoteOn(event);
    }
    m_queueCount = kept;
}

// Takes no lock. The mark is cleared after the time is written: in the other order a Reset could
// free the slot and a new event claim it, and the late -1 would then wipe that event's time. Each
// pulled event is released once, and a pointer outside the pool is ignored.
void RTSequencer::ReleaseEvent(rt_event* event)
{
    if (event < m_pool || event >= m_pool + kPoolSize)
        return;
    StoreTime(*event, -1);
    m_handedOut[event - m_pool].store(false, std::memory_order_release);
    LowerFreeHint(static_cast<int>(event - m_pool));
}

// The list itself is not emptied, so it must not be passed again before another pull has refilled
// it.
void RTSequencer::ReleaseEvents(const TList<rt_event*>* events)
{
    if (events == nullptr)
        return;
    for (int i = 0; i < events->CountItems(); i++)
        ReleaseEvent(events->ItemAtFast(i));
}

// Grows the list to the size of the pool ahead of time. A pull cannot return more events than
// that, so its AddItem calls need no further storage.
void RTSequencer::PrepareEventList(TList<rt_event*>* out)
{
    if (out == nullptr)
        return;
    // The list keeps its storage when emptied.
    while (out->Capacity() < kPoolSize)
        out->AddItem(nullptr);
    out->MakeEmpty();
}

// Called with the lock held. Note-offs do not clear a flag, so a note stays marked until a call
// that clears flags. The status is compared whole, with the channel kept in its own field.
void RTSequencer::CountNoteOn(const rt_event* event)
{
    // Velocity 0 counts too: the flag only says a note-on went out.
    if (event->status != 0x90 || event->data1 >= 128)
        return;
    port_and_notearray* entry = FindEntry(event->port, event->channel, true);
    if (entry == nullptr)
    {
        m_untracked.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    entry->notes[event->data1] = 1;
}

// Called with the lock held. Entries are taken in order and not given back, so a pointer to one
// stays valid, and a port and channel keep their entry after their notes are cleared. Null means
// no entry yet, or with create a full table.
port_and_notearray* RTSequencer::FindEntry(int port, short channel, bool create)
{
    for (int i = 0; i < m_activeNoteCount; i++)
    {
        if (m_activeNotes[i].port == port && m_activeNotes[i].channel == channel)
            return &m_activeNotes[i];
    }
    if (!create || m_activeNoteCount >= kMaxActiveNoteEntries)
        return nullptr;
    port_and_notearray* entry = &m_activeNotes[m_activeNoteCount++];
    std::memset(entry, 0, sizeof(*entry));
    entry->port = port;
    entry->channel = channel;
    return entry;
}

// One walk of the timer: runs the callbacks of due events from the head of the queue until one is
// not due. The clock and elapsed time are read once, so an event that a callback schedules within
// that limit still runs in the same walk.
void RTSequencer::TimerCallback()
{
    if (!m_timerEnabled.load())
        return;
    const uint64_t clock = Clock();
    const int64_t now = Now();
    int64_t expected = 0;
    m_startTime.compare_exchange_strong(expected, now, std::memory_order_relaxed);
    const int64_t elapsed = Wrap(static_cast<__int128>(now) - StartTime());
    Hold hold(this, false);
    if (!hold.Locked() || m_stop.load())
        return;
    const bool microseconds = !m_vstMode.load(std::memory_order_relaxed);
    while (m_queueCount > 0)
    {
        rt_event* head = m_queue[0];
        // Outside VST mode an event may run up to kEarlyMicroseconds ahead, as the walk happens
        // only once per tick. The 128-bit sum cannot overflow.
        const bool due = microseconds ? static_cast<__int128>(head->time) <=
                                            static_cast<__int128>(elapsed) + kEarlyMicroseconds
                                      : Unsigned(head->time) <= clock;
        if (!due)
            break;
        // An event without a callback at the head empties the whole queue and ends the walk.
        if (head->callback == nullptr)
        {
            Reset();
            break;
        }
        // Out of the queue and marked taken while its callback runs: the
        // callback may schedule (even ahead of it) or reset without the slot
        // being handed to a new event under it.
        RemoveQueuedAt(0);
        const ptrdiff_t slot = head - m_pool;
        m_handedOut[slot].store(true, std::memory_order_release);
        // Runs with the lock held, so other threads that schedule wait for it. The callback must
        // not wait for such a thread, or both would stand still.
        head->callback(head);
        CountNoteOn(head);
        StoreTime(*head, -1);
        m_handedOut[slot].store(false, std::memory_order_release);
        LowerFreeHint(static_cast<int>(slot));
        // Tested between events, so a stop request need not wait for the rest of the due events.
        if (m_stop.load())
            break;
    }
}

// Frees the slots and empties the queue under one hold, so no walk sees a pointer to a freed slot.
// Active-note flags are kept.
void RTSequencer::Reset()
{
    Hold hold(this, false);
    if (!hold.Locked())
        return;
    InvalidateAllEvents();
    m_queueCount = 0;
}

void RTSequencer::InvalidateAllEvents()
{
    // Slots handed out stay with their holder, who frees them.
    for (int i = 0; i < kPoolSize; i++)
    {
        if (!m_handedOut[i].load(std::memory_order_acquire))
            StoreTime(m_pool[i], -1);
    }
    m_freeHint.store(0, std::memory_order_release);
}

// Takes a sample position of the clock and converts it to the stored unit when that is
// microseconds. RemoveEventsAfterTime expects a time already in the stored unit.
void RTSequencer::RemoveEventsAfter(uint64_t time)
{
    if (!m_vstMode.load(std::memory_order_relaxed))
    {
        const __int128 samples =
            static_cast<__int128>(Signed(time)) - static_cast<__int128>(Signed(Clock()));
        const __int128 elapsed = static_cast<__int128>(Now()) - StartTime();
        time = Unsigned(Wrap(samples * kMicrosecondsPerSecond / SampleRate() + elapsed));
    }
    RemoveEventsAfterTime(time);
}

void RTSequencer::RemoveEventsAfterTime(uint64_t time)
{
    Hold hold(this, false);
    if (!hold.Locked())
        return;
    // Only queued events: a slot handed out by a pull belongs to its caller
    // until released.
    int kept = 0;
    for (int i = 0; i < m_queueCount; i++)
    {
        rt_event* event = m_queue[i];
        if (Unsigned(event->time) > time)
            FreeSlot(event);
        else
            m_queue[kept++] = event;
    }
    m_queueCount = kept;
}

// The timer runs callbacks under the same lock, so when another thread gets it here, no timer
// callback for this user is in progress. Events already pulled are not affected.
void RTSequencer::RemoveEventsForUser(const void* user)
{
    Hold hold(this, false);
    if (!hold.Locked())
        return;
    int kept = 0;
    for (int i = 0; i < m_queueCount; i++)
    {
        rt_event* event = m_queue[i];
        if (event->user == user)
            FreeSlot(event);
        else
            m_queue[kept++] = event;
    }
    m_queueCount = kept;
}

void RTSequencer::AddActiveNote(short note, short channel, int port)
{
    // Checked first because the note indexes an array of 128 flags.
    if (note < 0 || note > 127)
        return;
    Hold hold(this, false);
    if (!hold.Locked())
        return;
    port_and_notearray* entry = FindEntry(port, channel, true);
    if (entry == nullptr)
    {
        m_untracked.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    entry->notes[note] = 1;
}

// Writes the flagged notes in ascending order and returns their count. out needs room for 128
// bytes; with null the notes are only counted, and clear still applies. 0 also stands for an
// unknown port and channel or a lock not obtained.
int RTSequencer::GetActiveNotes(int port, short channel, bool clear, uint8_t* out)
{
    Hold hold(this, false);
    if (!hold.Locked())
        return 0;
    port_and_notearray* entry = FindEntry(port, channel, false);
    if (entry == nullptr)
        return 0;
    int count = 0;
    for (int note = 0; note < 128; note++)
    {
        if (entry->notes[note] == 0)
            continue;
        if (out != nullptr)
            out[count] = static_cast<uint8_t>(note);
        count++;
        if (clear)
            entry->notes[note] = 0;
    }
    return count;
}

// Clears the flags only; the entries stay assigned to their port and channel.
void RTSequencer::ResetActiveNotes()
{
    Hold hold(this, false);
    if (!hold.Locked())
        return;
    for (int i = 0; i < m_activeNoteCount; i++)
        std::memset(m_activeNotes[i].notes, 0, sizeof(m_activeNotes[i].notes));
}

// Notes 60 and 64 on port 1, channel 0 give "  MIDI Port 1, Channel 0: 60 ,64 ,". Without the lock
// only the heading is returned.
PString RTSequencer::DumpActiveNotes()
{
    PString text("RTSequencer active notes:\n");
    Hold hold(this, false);
    if (!hold.Locked())
        return text;
    char line[64];
    for (int i = 0; i < m_activeNoteCount; i++)
    {
        const port_and_notearray& entry = m_activeNotes[i];
        std::snprintf(line, sizeof(line), "  MIDI Port %d, Channel %d: ", entry.port,
                      static_cast<int>(entry.channel));
        text.Append(line);
        bool any = false;
        for (int note = 0; note < 128; note++)
        {
            if (entry.notes[note] == 0)
                continue;
            std::snprintf(line, sizeof(line), "%d ,", note);
            text.Append(line);
            any = true;
        }
        text.Append(any ? "\n" : "none\n");
    }
    return text;
}

int RTSequencer::CountQueuedEvents()
{
    Hold hold(this, false);
    // -1 tells a lock not obtained from an empty queue.
    return hold.Locked() ? m_queueCount : -1;
}

// The lock is let go on return, so the pointer describes the event only while it stays queued;
// afterwards the slot may hold another one.
const rt_event* RTSequencer::QueuedEventAt(int index)
{
    Hold hold(this, false);
    if (!hold.Locked() || index < 0 || index >= m_queueCount)
        return nullptr;
    return m_queue[index];
}

// Tests the stop flag again after the sleep, so that a stop requested meanwhile ends the thread
// without another walk.
int seq_thread(void* argument)
{
    RTSequencer* sequencer = static_cast<RTSequencer*>(argument);
    PThread::SetCurrentName("sequencer");
    while (!sequencer->m_stop.load())
    {
        p_snooze(RTSequencer::kTickMicroseconds);
        if (sequencer->m_stop.load())
            break;
        sequencer->TimerCallback();
        if (sequencer->m_stop.load())
            break;
    }
    return 0;
}
