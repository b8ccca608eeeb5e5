#include "MIDIInput.h"

#include "AudioEngine.h"
#include "Instrument.h"
#include "InstrumentDB.h"
#include "PLooper.h"
#include "PMessage.h"
#include "PSystemTime.h"
#include "PThread.h"
#include "RTMidiEngine.h"
#include "SF2Roster.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace
{

class SystemMIDIInputClock : public MIDIInputClock
{
public:
    int64_t Now() override { return p_system_time(); }

    void SleepUntil(int64_t until, const std::atomic<bool>& cancel) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!cancel.load())
        {
            const int64_t now = p_system_time();
            if (now >= until)
                return;
            m_wake.wait_for(lock, std::chrono::microseconds(until - now));
        }
    }

    void Interrupt() override
    {
        {
            // Taken so that a sleeper between its test and its wait is not
            // missed.
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

std::atomic<RTMidiEventHandler*> g_handler{nullptr};
std::atomic<int32_t> rtmidieventhandler_reference_count{0};
// Serialises creating, replacing and destroying the process-wide handler.
std::mutex g_handlerLifeLock;
// Input threads inside a call on the process-wide handler. A replaced
// handler is deleted only once none is left, so the audio thread never
// waits and never sees a freed handler.
std::atomic<int32_t> g_handlerUsers{0};

class ProcessWideUse
{
public:
    ProcessWideUse() { g_handlerUsers.fetch_add(1); }
    ~ProcessWideUse() { g_handlerUsers.fetch_sub(1); }
    ProcessWideUse(const ProcessWideUse&) = delete;
    ProcessWideUse& operator=(const ProcessWideUse&) = delete;
};

// The caller has already unpublished handler.
void RetireHandler(RTMidiEventHandler* handler)
{
    if (handler == nullptr)
        return;
    while (g_handlerUsers.load() != 0)
        sched_yield();
    delete handler;
}

inline uint8_t Status(uint32_t message)
{
    return static_cast<uint8_t>(message & 0xFF);
}
inline uint8_t Data1(uint32_t message)
{
    return static_cast<uint8_t>((message >> 8) & 0xFF);
}
inline uint8_t Data2(uint32_t message)
{
    return static_cast<uint8_t>((message >> 16) & 0xFF);
}

void SendTransportCode(RTMidiEventHandler* handler, int32_t code)
{
    RTMidiEventHandler::transport_callback callback = handler->transportCallback.load();
    if (callback != nullptr)
        callback(code);
}

} // namespace

MIDIInputClock* MIDIInputClock::System()
{
    static SystemMIDIInputClock clock;
    return &clock;
}

// ---- Worker ----

MIDIInAsyncProcessor::MIDIInAsyncProcessor(RTMidiEventHandler* ownerHandler) : owner(ownerHandler)
{
    sem_init(&m_eventSignal, 0, 0);
    m_worker = new PThread("midiinprocessor", &MIDIInAsyncProcessor::WorkerEntry,
                           PThread::kDefaultLevel, this);
    // Without a worker the events queue up to the ring's size and are then
    // dropped and counted; input never blocks.
    m_workerStarted = m_worker->Resume() == 0;
}

MIDIInAsyncProcessor::~MIDIInAsyncProcessor()
{
    m_running.store(false);
    sem_post(&m_eventSignal);
    if (m_workerStarted)
        m_worker->WaitFor(nullptr);
    delete m_worker;
    sem_destroy(&m_eventSignal);
}

int MIDIInAsyncProcessor::WorkerEntry(void* self)
{
    static_cast<MIDIInAsyncProcessor*>(self)->WorkerLoop();
    return 0;
}

void MIDIInAsyncProcessor::WorkerLoop()
{
    midi_event_and_time event;
    for (;;)
    {
        while (sem_wait(&m_eventSignal) != 0 && errno == EINTR)
        {
        }
        if (!m_running.load())
            break;
        // The count is posted after the push completes, but a producer that
        // claimed an earlier cell may still be writing it: it is about to
        // finish.
        bool popped = false;
        while (!(popped = m_queue.TryPop(event)) && m_running.load())
            sched_yield();
        if (!popped)
            break;
        uint32_t message = event.message;
        if (HandleSingleEvent(message, event.time, event.heldKeys))
            SendToGlobalInstrument(message);
        m_processed.fetch_add(1, std::memory_order_release);
    }
}

bool MIDIInAsyncProcessor::MIDIEventArrived(uint32_t message, int32_t time)
{
    midi_event_and_time event;
    event.message = message;
    event.time = time;
    RTMidiEventHandler* handler = owner.load(std::memory_order_relaxed);
    if (handler != nullptr)
    {
        event.heldNoteCount = handler->m_heldNoteCount.load(std::memory_order_relaxed);
        for (int key = 0; key < 128; key++)
            event.heldKeys[key] = handler->m_heldKeys[key].load(std::memory_order_relaxed);
    }
    if (!m_queue.TryPush(event))
    {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    sem_post(&m_eventSignal);
    return true;
}

bool MIDIInAsyncProcessor::HandleSingleEvent(uint32_t& message, int32_t time,
                                             const int8_t* heldKeys)
{
    RTMidiEventHandler* handler = owner.load();
    if (handler == nullptr)
        return true;
    AutoLock lock(&handler->m_callbackLock);
    std::vector<RTMidiEventHandler::midi_handler_info>& list = handler->m_callbacks;
    if (list.empty())
        return true;
    bool handled = false;
    // By index and by copy: a callback may add or remove entries.
    for (size_t i = 0; i < list.size(); i++)
    {
        const RTMidiEventHandler::midi_handler_info entry = list[i];
        if (entry.callback == nullptr)
            continue;
        if (entry.callback(entry.userData, message, time, heldKeys))
            handled = true;
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const RTMidiEventHandler::midi_handler_info& e)
                              { return e.callback == nullptr; }),
               list.end());
    return !handled;
}

// ---- Handler: process-wide object ----

RTMidiEventHandler* RTMidiEventHandler::Default()
{
    RTMidiEventHandler* handler = g_handler.load();
    if (handler != nullptr)
        return handler;
    std::lock_guard<std::mutex> guard(g_handlerLifeLock);
    handler = g_handler.load();
    if (handler == nullptr)
    {
        handler = new RTMidiEventHandler();
        g_handler.store(handler);
    }
    return handler;
}

RTMidiEventHandler* RTMidiEventHandler::Current()
{
    return g_handler.load();
}

void RTMidiEventHandler::Acquire()
{
    RTMidiEventHandler* retired = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_handlerLifeLock);
        if (rtmidieventhandler_reference_count.fetch_add(1) + 1 != 1)
            return;
        // A handler that Default made earlier is replaced and destroyed, its
        // threads joined.
        retired = g_handler.exchange(new RTMidiEventHandler());
    }
    // Outside the lock: a callback still running on the old worker may ask
    // for the process-wide handler.
    RetireHandler(retired);
}

void RTMidiEventHandler::Release()
{
    RTMidiEventHandler* retired = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_handlerLifeLock);
        if (rtmidieventhandler_reference_count.load() <= 0)
            return;
        if (rtmidieventhandler_reference_count.fetch_sub(1) - 1 == 0)
            retired = g_handler.exchange(nullptr);
    }
    RetireHandler(retired);
}

int32_t RTMidiEventHandler::ReferenceCount()
{
    return rtmidieventhandler_reference_count.load();
}

RTMidiEventHandler::RTMidiEventHandler(MIDIInputClock* clock)
    : m_clock(clock != nullptr ? clock : MIDIInputClock::System()), m_processor(this)
{
    for (auto& key : m_heldKeys)
        key.store(0, std::memory_order_relaxed);
}

RTMidiEventHandler::~RTMidiEventHandler()
{
    m_recording.store(false);
    PThread* timer = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_timerLock);
        m_timerStop.store(true);
        timer = m_timerThread;
        m_timerThread = nullptr;
    }
    if (timer != nullptr)
    {
        // Joined, so the timer never reads a freed handler.
        m_clock->Interrupt();
        timer->WaitFor(nullptr);
        delete timer;
    }
    std::free(m_recordBuffer);
    m_recordBuffer = nullptr;
    // m_processor, declared last, goes first: its worker stops before the
    // callback list and its lock.
}

// ---- Input ----

int32_t RTMidiEventHandler::NowMilliseconds()
{
    return static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(m_clock->Now() / 1000)));
}

bool RTMidiEventHandler::IsKeyHeld(int key) const
{
    return key >= 0 && key < 128 && m_heldKeys[key].load(std::memory_order_relaxed) != 0;
}

void RTMidiEventHandler::ClearHeldKeys()
{
    for (auto& key : m_heldKeys)
        key.store(0, std::memory_order_relaxed);
    m_heldNoteCount.store(0, std::memory_order_relaxed);
}

void RTMidiEventHandler::ResetNotesFromMIDIIN()
{
    ClearHeldKeys();
}

void RTMidiEventHandler::CallMIDICallbacks(unsigned message, unsigned time)
{
    m_processor.owner.store(this);
    m_processor.MIDIEventArrived(message, static_cast<int32_t>(time));
}

void RTMidiEventHandler::AddMIDIInputCallback(input_callback callback, void* userData)
{
    AutoLock lock(&m_callbackLock);
    m_callbacks.push_back({callback, userData});
}

void RTMidiEventHandler::RemoveMIDIInputCallback(input_callback callback, void* userData)
{
    AutoLock lock(&m_callbackLock);
    for (midi_handler_info& entry : m_callbacks)
    {
        if (entry.callback == callback && entry.userData == userData && callback != nullptr)
        {
            entry = {};
            return;
        }
    }
}

int RTMidiEventHandler::CountCallbackSlots()
{
    AutoLock lock(&m_callbackLock);
    return static_cast<int>(m_callbacks.size());
}

void ProcessMIDIShortMessage(int message, int time, RTMidiEventHandler* handler)
{
    if (handler == nullptr)
    {
        ProcessWideUse use;
        ProcessMIDIShortMessage(message, time, RTMidiEventHandler::Default());
        return;
    }
    uint32_t word = static_cast<uint32_t>(message);
    const uint8_t status = Status(word);
    switch (status)
    {
    case 0xF8:
    case 0xFE:
        return;
    case 0xFA:
    case 0xFB:
        SendTransportCode(handler, 2);
        return;
    case 0xFC:
        SendTransportCode(handler, 0);
        return;
    case 0xF2:
        SendTransportCode(handler, 5 + 16 * ((Data2(word) & 0x7F) * 128 + (Data1(word) & 0x7F)));
        return;
    default:
        break;
    }

    if (time == -1)
        time = static_cast<int32_t>(static_cast<uint32_t>(handler->NowMilliseconds()) -
                                    static_cast<uint32_t>(handler->m_recordingStart.load()));

    if ((status & 0xF0) == 0x90 && Data2(word) == 0)
        word = (word & ~0xFFu) | 0x80u | (status & 0x0Fu);

    if (handler->m_recording.load(std::memory_order_acquire))
        handler->RecordFromInput(word, time);

    // Keys are 7-bit; a stray high bit must not index past the flags.
    const int key = Data1(word) & 0x7F;
    const uint8_t kind = Status(word) & 0xF0;
    if (kind == 0x80)
    {
        handler->m_heldKeys[key].store(0, std::memory_order_relaxed);
        handler->m_heldNoteCount.fetch_sub(1, std::memory_order_relaxed);
    }
    else if (kind == 0x90)
    {
        handler->m_heldKeys[key].store(1, std::memory_order_relaxed);
        handler->m_heldNoteCount.fetch_add(1, std::memory_order_relaxed);
    }

    handler->m_processor.owner.store(handler, std::memory_order_relaxed);
    handler->m_processor.MIDIEventArrived(word, time);
}

// ---- Recording ----

void RTMidiEventHandler::RecordFromInput(uint32_t message, int32_t& time)
{
    const uint8_t kind = Status(message) & 0xF0;
    bool qualifies = kind == 0x80 || kind == 0x90 ||
                     (recordingMode.load(std::memory_order_relaxed) == 1 &&
                      !m_startOnFirstEvent.load(std::memory_order_relaxed));
    if (kind == 0x80 && m_heldKeys[Data1(message) & 0x7F].load(std::memory_order_relaxed) == 0)
        qualifies = false;
    if (!qualifies)
        return;
    const uint32_t generation = m_generation.load(std::memory_order_acquire);
    if (m_startOnFirstEvent.exchange(false))
    {
        m_recordingStart.store(NowMilliseconds());
        time = 0;
    }
    StagedEvent staged;
    staged.generation = generation;
    staged.time = time;
    staged.message = static_cast<int32_t>(message);
    if (!m_staging.TryPush(staged))
        m_recordDropped.fetch_add(1, std::memory_order_relaxed);
    m_lastEventTime.store(static_cast<int32_t>(static_cast<uint32_t>(m_recordingStart.load()) +
                                               static_cast<uint32_t>(time)));
}

void RTMidiEventHandler::Append_NoLock(int32_t time, int32_t message)
{
    if (m_recordBuffer == nullptr)
    {
        m_recordBuffer = static_cast<int32_t*>(std::malloc(kRecordingStartBytes));
        if (m_recordBuffer == nullptr)
        {
            m_recordDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        m_recordCapacity = kRecordingStartBytes;
    }
    else if (static_cast<int64_t>(m_recordCount) * 8 >= m_recordCapacity)
    {
        int32_t* grown =
            m_recordCapacity <= INT32_MAX / 2
                ? static_cast<int32_t*>(std::realloc(m_recordBuffer, size_t(m_recordCapacity) * 2))
                : nullptr;
        if (grown == nullptr)
        {
            m_recordDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        m_recordBuffer = grown;
        m_recordCapacity *= 2;
    }
    m_recordBuffer[2 * m_recordCount] = time;
    m_recordBuffer[2 * m_recordCount + 1] = message;
    m_recordCount++;
}

void RTMidiEventHandler::FoldStaged_NoLock()
{
    const uint32_t generation = m_generation.load(std::memory_order_acquire);
    StagedEvent staged;
    while (m_staging.TryPop(staged))
    {
        // Events staged before a restart belong to the discarded take.
        if (staged.generation == generation)
            Append_NoLock(staged.time, staged.message);
    }
}

void RTMidiEventHandler::StartRecording(PLooper* looper, bool startOnFirstEvent,
                                        int idleLimitSeconds, int firstEventLimitSeconds)
{
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        m_recording.store(false);
        m_generation.fetch_add(1);
        FoldStaged_NoLock(); // empties the ring of the old take
        m_recordCount = 0;
        m_recordingStart.store(NowMilliseconds());
        m_notifyLooper.store(looper);
        m_lastEventTime.store(0);
        m_startOnFirstEvent.store(startOnFirstEvent);
        m_idleLimit.store(idleLimitSeconds);
        m_firstEventLimit.store(firstEventLimitSeconds);
        ClearHeldKeys();
        m_recording.store(true, std::memory_order_release);
    }
    std::lock_guard<std::mutex> guard(m_timerLock);
    if (m_timerThread == nullptr && !m_timerStop.load())
    {
        m_timerThread = new PThread("MIDITimer", &TimerEntry, 15, this);
        // A refused priority runs at normal priority; a thread that cannot
        // start at all leaves the recording without its timer.
        if (m_timerThread->Resume() != 0)
        {
            delete m_timerThread;
            m_timerThread = nullptr;
        }
    }
}

void RTMidiEventHandler::StopRecording()
{
    m_recording.store(false);
}

void RTMidiEventHandler::AddRecordedEvent(int time, int message)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    FoldStaged_NoLock();
    Append_NoLock(time, message);
    m_lastEventTime.store(static_cast<int32_t>(static_cast<uint32_t>(m_recordingStart.load()) +
                                               static_cast<uint32_t>(time)));
}

int RTMidiEventHandler::CountRecordedEvents()
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    FoldStaged_NoLock();
    return m_recordCount;
}

void RTMidiEventHandler::RecordedEventAt(int index, int* time, int* message)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    FoldStaged_NoLock();
    int t = -1;
    int m = -1;
    if (index >= 0 && index < m_recordCount)
    {
        t = m_recordBuffer[2 * index];
        m = m_recordBuffer[2 * index + 1];
    }
    if (time != nullptr)
        *time = t;
    if (message != nullptr)
        *message = m;
}

void RTMidiEventHandler::CopyRecordedEventsAndRestart(int* count, int** events)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    FoldStaged_NoLock();
    int copied = m_recordCount;
    int* copy = nullptr;
    if (copied > 0)
    {
        copy = static_cast<int*>(std::malloc(size_t(copied) * 8));
        if (copy != nullptr)
            std::memcpy(copy, m_recordBuffer, size_t(copied) * 8);
        else
            copied = 0;
    }
    if (count != nullptr)
        *count = copied;
    if (events != nullptr)
        *events = copy;
    else
        std::free(copy);
    m_generation.fetch_add(1);
    m_recordCount = 0;
    m_recordingStart.store(NowMilliseconds());
    m_lastEventTime.store(0);
    ClearHeldKeys();
}

int RTMidiEventHandler::RecordingCapacity()
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    FoldStaged_NoLock();
    return m_recordCapacity;
}

void RTMidiEventHandler::MIDITimerElapsedCallback()
{
    PLooper* looper = m_notifyLooper.load();
    if (looper == nullptr)
        return;
    PMessage message(kTimerMessage);
    // The low word for old receivers; the whole pointer for new ones.
    message.AddInt32(
        "lParam", static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))));
    message.AddPointer("handler", this);
    looper->PostMessage(&message);
}

int RTMidiEventHandler::TimerEntry(void* handler)
{
    static_cast<RTMidiEventHandler*>(handler)->TimerLoop();
    return 0;
}

void RTMidiEventHandler::TimerLoop()
{
    while (!m_timerStop.load())
    {
        TimerTick();
        const int64_t next = m_clock->Now() + kTimerPeriodUs;
        while (!m_timerStop.load() && m_clock->Now() < next)
            m_clock->SleepUntil(next, m_timerStop);
    }
}

void RTMidiEventHandler::TimerTick()
{
    if (!m_recording.load())
        return;
    {
        // Keeps the staging ring drained while nobody reads the take.
        std::lock_guard<std::mutex> guard(m_recordLock);
        FoldStaged_NoLock();
    }
    const uint32_t now = static_cast<uint32_t>(NowMilliseconds());
    const int64_t idleLimit = m_idleLimit.load();
    const int64_t firstLimit = m_firstEventLimit.load();
    const int32_t lastEvent = m_lastEventTime.load();
    const int32_t held = m_heldNoteCount.load();
    // Elapsed times as 32-bit differences, so the millisecond clock may wrap.
    if (idleLimit > 0 && lastEvent != 0 && held <= 0)
    {
        const int64_t elapsed = static_cast<int32_t>(now - static_cast<uint32_t>(lastEvent));
        if (elapsed > idleLimit * 1000)
            MIDITimerElapsedCallback();
    }
    if (firstLimit > 0 && lastEvent == 0 && held <= 0)
    {
        const int64_t elapsed =
            static_cast<int32_t>(now - static_cast<uint32_t>(m_recordingStart.load()));
        if (elapsed > firstLimit * 1000)
            MIDITimerElapsedCallback();
    }
}

// ---- System exclusive and SMPTE ----

uint64_t SMPTEToTenthMilliseconds(unsigned char hours, unsigned char minutes, unsigned char seconds,
                                  unsigned char frames, unsigned char subframes,
                                  int subframesPerFrame)
{
    const int hour = hours & 0x1F;
    if (minutes == 0 && seconds == 0 && hour == 0 && frames == 0 && subframes == 0)
        return 0;
    const int rateCode = (hours >> 5) & 0x03;
    const int rate = (hours & 0x40) != 0 ? 30 : rateCode == 1 ? 25 : 24;
    double result = (hour * 3600.0 + minutes * 60.0 + seconds) * 10000.0 + frames * 10000.0 / rate;
    // A caller's zero or negative subframe count must not divide.
    if (subframesPerFrame > 0)
        result += subframes * 10000.0 / (static_cast<double>(rate) * subframesPerFrame);
    result += 0.5;
    return static_cast<uint64_t>(result);
}

void ProcessMIDILongMessage(const unsigned char* data, int length)
{
    ProcessWideUse use;
    RTMidiEventHandler* handler = RTMidiEventHandler::Default();
    if (data == nullptr || length < 6 || data[0] != 0xF0 || data[1] != 0x7F || data[3] != 0x06)
        return;
    int32_t code = -1;
    switch (data[4])
    {
    case 1:
    case 9:
        code = 0;
        break;
    case 2:
    case 3:
        code = 2;
        break;
    case 4:
        code = 8;
        break;
    case 5:
        code = 7;
        break;
    case 0x44:
        // The time code target reads bytes 7 to 11.
        if (length >= 12 && data[5] == 6 && data[6] == 1)
        {
            const uint64_t t =
                SMPTEToTenthMilliseconds(data[7], data[8], data[9], data[10], data[11], 100);
            uint64_t position = t;
            if (t >= 35990001 && t < 36000000)
                position = 0;
            else if (t >= 36000000)
                position = t - 36000000;
            RTMidiEngine::Default()->mmcLocatePosition = position;
            code = 6;
        }
        break;
    default:
        break;
    }
    if (code >= 0)
        SendTransportCode(handler, code);
}

// ---- Playing on the current instrument ----

void SendToGlobalInstrument(uint32_t message)
{
    signed char channel = 0;
    Instrument* target = GetCurrentInstrument(&channel);
    if (target == nullptr || target->VSTi() != nullptr)
        return;
    const uint8_t kind = Status(message) & 0xF0;
    const int data1 = Data1(message);
    const int data2 = Data2(message);
    const int bend = data2 * 128 + data1;

    if (target->kind == kInstrumentSF2)
    {
        int sf2Channel = channel;
        // The chord-preview slot plays on the channel its slot points at.
        if (target == GetChordPreviewInstrument() && GetCurrentInstrumentPort() == -1)
            sf2Channel = target->channel != nullptr ? *target->channel : 0;
        SF2Roster* synth = SF2Roster::Default();
        switch (kind)
        {
        case 0x80:
            synth->NoteOff(sf2Channel, data1, data2);
            break;
        case 0x90:
            synth->NoteOn(sf2Channel, data1, data2);
            break;
        case 0xB0:
            synth->ControlChange(sf2Channel, data1, data2);
            break;
        case 0xD0:
            synth->ChannelAftertouch(sf2Channel, data1);
            break;
        case 0xE0:
            synth->PitchBend(sf2Channel, bend);
            break;
        default:
            break;
        }
        return;
    }

    RTAudioEngine* engine = global_audio_engine.load();
    if (!vst_mode.load() || engine == nullptr)
        return;
    switch (kind)
    {
    case 0x80:
        engine->VSTHostNoteOff(channel, static_cast<uint8_t>(data1), static_cast<uint8_t>(data2));
        break;
    case 0x90:
        engine->VSTHostNoteOn(channel, static_cast<uint8_t>(data1), static_cast<uint8_t>(data2));
        break;
    case 0xB0:
        engine->VSTHostControlChange7(channel, data1, data2);
        break;
    case 0xD0:
        engine->VSTHostChannelAftertouch(channel, data1);
        break;
    case 0xE0:
        engine->VSTHostPitchBend(channel, bend);
        break;
    default:
        break;
    }
}

void ReleaseHeldKeysOnCurrentInstrument()
{
    RTMidiEventHandler* handler = RTMidiEventHandler::Default();
    if (handler->HeldNoteCount() <= 0)
        return;
    // The current slot on its channel, else the chord-preview slot on 0.
    signed char channel = 0;
    Instrument* instrument = GetCurrentInstrument(&channel);
    if (instrument == nullptr || instrument->kind != kInstrumentSF2)
        return;
    SF2Roster* synth = SF2Roster::Default();
    for (int key = 0; key < 128; key++)
    {
        if (handler->IsKeyHeld(key))
            synth->NoteOff(channel, key, 0);
    }
}
