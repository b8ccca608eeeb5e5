// Live MIDI input: held keys, recording, transport codes, MIDI Machine
// Control, the input callbacks and the instrument the worker plays on.
#include "MIDIInput.h"

#include "AudioEngine.h"
#include "Instrument.h"
#include "InstrumentDB.h"
#include "PLooper.h"
#include "PMessage.h"
#include "RTMidiEngine.h"
#include "RTSequencer.h"
#include "SF2Roster.h"
#include "ThreadSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

using cantivo_test::FinishesWithin;
using cantivo_test::WaitUntil;

namespace
{

// A clock the test moves by hand. Sleepers wake when it passes their time
// or on Interrupt; SleepEntries tells when the timer has gone back to sleep,
// i.e. finished its tick.
class ManualClock : public MIDIInputClock
{
public:
    // Time is in microseconds: tests advance it by 250000 and expect a recorded time of 250
    // milliseconds. The start value is far from zero, so a reading of the clock can't be mistaken
    // for a small explicit event time.
    explicit ManualClock(int64_t start = 1000000000) : m_now(start) {}

    int64_t Now() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    // The entry is counted under the same lock that wait gives up, so a thread that sees the new
    // count knows the sleeper is past its tick. A time that has already passed still counts as an
    // entry but returns without blocking. The cancel flag is read again after a wake-up, so
    // whoever sets it must also call Interrupt.
    void SleepUntil(int64_t until, const std::atomic<bool>& cancel) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entries++;
        m_wake.wait(lock, [&] { return m_now >= until || cancel.load(); });
    }
    void Interrupt() override
    {
        {
            // The empty locked block closes a gap. The cancel flag changes outside this mutex, so
            // without the lock the notification could fall between the sleeper's check and its
            // wait and be lost. Once the lock has been taken, the sleeper is either waiting
            // already or will read the new flag.
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_wake.notify_all();
    }
    void Advance(int64_t us)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_now += us;
        }
        m_wake.notify_all();
    }
    int SleepEntries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    // Advances one step and waits until the sleeper has slept again.
    bool Step(int64_t us)
    {
        // The count is read before the clock moves. Read afterwards, it could already include the
        // sleeper's return, and the wait below would look for one more entry than the step causes.
        // The sleeper must already be asleep, with a wake-up time that this step reaches.
        const int before = SleepEntries();
        Advance(us);
        return WaitUntil([&] { return SleepEntries() > before; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int64_t m_now;
    int m_entries = 0;
};

// Packs a short message with the status in the low byte, then data 1, then data 2: Msg(0x93, 60,
// 100) is 0x643C93. Nothing is masked, so a data 1 value above 255 would run into data 2.
uint32_t Msg(int status, int data1, int data2)
{
    return static_cast<uint32_t>(status | (data1 << 8) | (data2 << 16));
}

// What the callbacks saw, from the worker thread.
struct Seen
{
    // Guards the three vectors while the worker appends to them. Tests that read held or times
    // directly first wait until the worker has processed the events.
    std::mutex mutex;
    std::vector<uint32_t> messages;
    std::vector<int32_t> times;
    std::vector<std::vector<int8_t>> held;

    // A callback is a plain function plus a context pointer, so the object arrives as self. The
    // 128 held flags are copied for every event, which keeps a snapshot that later key changes
    // can't alter. Returning false lets the message go on to later callbacks and to the
    // instrument.
    static bool Record(void* self, uint32_t& message, int32_t time, const int8_t* heldKeys)
    {
        Seen* seen = static_cast<Seen*>(self);
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->messages.push_back(message);
        seen->times.push_back(time);
        seen->held.emplace_back(heldKeys, heldKeys + 128);
        return false;
    }
    std::vector<uint32_t> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
};

// The count runs over the handler's whole life, so a test sending in several rounds passes the
// running total, not the size of the last round. Checks on played notes follow this wait and rely
// on the count rising after an event has been played.
bool WaitProcessed(RTMidiEventHandler& handler, uint64_t count)
{
    return WaitUntil([&] { return handler.Processor().ProcessedEvents() >= count; });
}

// Reads the take back as pairs of time and message. CountRecordedEvents also folds in events still
// staged on the input side, so a test may call this straight after sending, without waiting for
// the worker.
std::vector<std::pair<int, int>> Recorded(RTMidiEventHandler& handler)
{
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < handler.CountRecordedEvents(); i++)
    {
        int time = 0;
        int message = 0;
        handler.RecordedEventAt(i, &time, &message);
        pairs.emplace_back(time, message);
    }
    return pairs;
}

// The transport callback gets a code and no context pointer, so the codes go to a global. It has
// no lock: tests read it as soon as the input call returns, which relies on the callback running
// on the calling thread. Clear it before each case.
std::vector<int32_t> g_transportCodes;
void CollectTransport(int32_t code)
{
    g_transportCodes.push_back(code);
}

// A SoundFont slot the worker plays on, pointing at a channel of its own.
// Kept for the whole program: the chord-preview value outlives each test.
struct SF2Slot
{
    int32_t channel;
    Instrument slot;
    // The slot keeps a pointer to the channel member of the same object. A copied or moved SF2Slot
    // would still point into the old one, so slots are created once on the heap and handed out by
    // reference.
    explicit SF2Slot(int ch) : channel(ch)
    {
        slot.kind = kInstrumentSF2;
        slot.channel = &channel;
    }
};

// Creates the slot for a channel on first use and returns the same one afterwards. The channel
// must be 0 to 63, and calls must come from one thread, since the table has no lock.
SF2Slot& PreviewSlot(int channel)
{
    static SF2Slot* slots[64] = {};
    if (slots[channel] == nullptr)
        slots[channel] = new SF2Slot(channel);
    return *slots[channel];
}

} // namespace

// Every test starts without a current instrument and with a SoundFont
// preview slot on a channel no test looks at.
class MIDIInput : public ::testing::Test
{
protected:
    // The third argument sets the preview slot. Passing null there later leaves the earlier
    // preview slot in place, which several tests use when they select or deselect a track.
    void SetUp() override { SetCurrentInstrument(nullptr, nullptr, &PreviewSlot(50).slot); }
};

TEST_F(MIDIInput, VelocityZeroNoteOnIsANoteOffForKeysRecordingAndCallbacks)
{
    ManualClock clock;
    RTMidiEventHandler handler(&clock);
    Seen seen;
    handler.AddMIDIInputCallback(&Seen::Record, &seen);
    // With false as the second argument, recording does not wait for a first event to set its zero
    // point, so the explicit times 10 and 20 come back unchanged.
    handler.StartRecording(nullptr, false, 0, 0);

    ProcessMIDIShortMessage(Msg(0x93, 60, 100), 10, &handler);
    EXPECT_TRUE(handler.IsKeyHeld(60));
    EXPECT_EQ(handler.HeldNoteCount(), 1);
    ProcessMIDIShortMessage(Msg(0x93, 60, 0), 20, &handler);
    EXPECT_FALSE(handler.IsKeyHeld(60));
    EXPECT_EQ(handler.HeldNoteCount(), 0);
    // A note-off of a key that is not held still counts down, but is not
    // recorded.
    ProcessMIDIShortMessage(Msg(0x83, 61, 0), 30, &handler);
    // The held count is a plain balance of note-ons and note-offs, not the number of keys down, so
    // it can go below zero.
    EXPECT_EQ(handler.HeldNoteCount(), -1);

    // The vectors in seen are read without their lock further down, so all three events must have
    // gone through the worker first.
    ASSERT_TRUE(WaitProcessed(handler, 3));
    // The note-on with velocity 0 reaches the callback as a real note-off: 0x93 becomes 0x83, with
    // the channel and key kept.
    const std::vector<uint32_t> expected = {Msg(0x93, 60, 100), Msg(0x83, 60, 0), Msg(0x83, 61, 0)};
    EXPECT_EQ(seen.Messages(), expected);
    // Each event carries the held keys after itself.
    EXPECT_EQ(seen.held[0][60], 1);
    EXPECT_EQ(seen.held[1][60], 0);
    EXPECT_EQ(seen.times, (std::vector<int32_t>{10, 20, 30}));

    const std::vector<std::pair<int, int>> recorded = {{10, int(Msg(0x93, 60, 100))},
                                                       {20, int(Msg(0x83, 60, 0))}};
    EXPECT_EQ(Recorded(handler), recorded);
}

TEST_F(MIDIInput, RecordingStartsOnTheFirstEventAndKeepsItsModes)
{
    ManualClock clock;
    RTMidiEventHandler handler(&clock);
    // A key pressed before the recording: its note-off is not recorded.
    ProcessMIDIShortMessage(Msg(0x90, 50, 90), -1, &handler);
    handler.StartRecording(nullptr, true, 0, 0);
    EXPECT_TRUE(handler.IsRecording());
    // These five seconds lie before the first recorded event and must not show up in the take: the
    // note-on of key 64 gets time 0.
    clock.Advance(5000000);
    ProcessMIDIShortMessage(Msg(0x80, 50, 0), -1, &handler);
    ProcessMIDIShortMessage(Msg(0xB0, 1, 64), -1, &handler); // not a note: never in mode 0
    ProcessMIDIShortMessage(Msg(0x90, 64, 80), -1, &handler);
    clock.Advance(250000);
    ProcessMIDIShortMessage(Msg(0x90, 65, 81), -1, &handler);
    ProcessMIDIShortMessage(Msg(0xB0, 1, 65), -1, &handler);
    clock.Advance(100000);
    ProcessMIDIShortMessage(Msg(0x80, 64, 0), -1, &handler);

    // The clock moves 250000 and then 100000 microseconds after the first note, which gives 250
    // and 350 milliseconds. The two controller messages are missing because mode 0 records notes
    // only.
    const std::vector<std::pair<int, int>> expected = {
        {0, int(Msg(0x90, 64, 80))}, {250, int(Msg(0x90, 65, 81))}, {350, int(Msg(0x80, 64, 0))}};
    EXPECT_EQ(Recorded(handler), expected);

    // Mode 1: every kind once started; nothing before the first event.
    handler.recordingMode.store(1);
    // Starting again discards the previous take, so the mode 1 list below holds no event from the
    // first half.
    handler.StartRecording(nullptr, true, 0, 0);
    ProcessMIDIShortMessage(Msg(0xE0, 0, 64), 5, &handler);
    ProcessMIDIShortMessage(Msg(0x90, 70, 80), 7, &handler);
    ProcessMIDIShortMessage(Msg(0xE0, 0, 65), 9, &handler);
    ProcessMIDIShortMessage(Msg(0xC0, 3, 0), 11, &handler);
    // The pitch bend at 5 comes before the note that starts the take and is dropped. The starting
    // note is stored at 0, but later events keep the explicit times they were sent with: 9 and 11,
    // not 2 and 4.
    const std::vector<std::pair<int, int>> mode1 = {
        {0, int(Msg(0x90, 70, 80))}, {9, int(Msg(0xE0, 0, 65))}, {11, int(Msg(0xC0, 3, 0))}};
    EXPECT_EQ(Recorded(handler), mode1);

    // Stopped: nothing more is recorded, the take stays.
    handler.StopRecording();
    ProcessMIDIShortMessage(Msg(0x90, 71, 80), 20, &handler);
    EXPECT_EQ(handler.CountRecordedEvents(), 3);
}

TEST_F(MIDIInput, RecordingBufferGrowsAndCopiesOut)
{
    RTMidiEventHandler handler;
    EXPECT_EQ(handler.RecordingCapacity(), 0);
    // Events can be added directly, without StartRecording. The time is the first argument and the
    // message word the second.
    for (int i = 0; i < 256; i++)
        handler.AddRecordedEvent(i * 3, 0x90 | (i << 8));
    // 256 events of two four-byte ints come to 2048, which matches a capacity counted in bytes.
    // The buffer is exactly full here, so the next event makes it double.
    EXPECT_EQ(handler.RecordingCapacity(), 2048);
    handler.AddRecordedEvent(9999, 0x80);
    EXPECT_EQ(handler.RecordingCapacity(), 4096);
    ASSERT_EQ(handler.CountRecordedEvents(), 257);
    for (int i = 0; i < 256; i++)
    {
        int time = 0;
        int message = 0;
        handler.RecordedEventAt(i, &time, &message);
        ASSERT_EQ(time, i * 3);
        ASSERT_EQ(message, 0x90 | (i << 8));
    }
    // An index outside the take sets both outputs to -1. 257 is the count itself, one past the
    // last event, and the two extremes would expose an index that is multiplied before it is
    // checked.
    for (int index : {-1, 257, INT_MIN, INT_MAX})
    {
        int time = 0;
        int message = 0;
        handler.RecordedEventAt(index, &time, &message);
        EXPECT_EQ(time, -1) << index;
        EXPECT_EQ(message, -1) << index;
    }

    int count = 0;
    int* events = nullptr;
    // The caller gets one flat array, with the time of event i at 2 * i and its message at 2 * i +
    // 1. It comes from malloc and belongs to the caller, hence std::free and not delete.
    handler.CopyRecordedEventsAndRestart(&count, &events);
    ASSERT_EQ(count, 257);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events[2 * 256], 9999);
    EXPECT_EQ(events[2 * 256 + 1], 0x80);
    std::free(events);
    EXPECT_EQ(handler.CountRecordedEvents(), 0);
    EXPECT_FALSE(handler.IsRecording());
    // The buffer is kept for the next take; an empty take copies nothing.
    EXPECT_EQ(handler.RecordingCapacity(), 4096);
    // events still holds the address freed above, so the null check shows that an empty copy
    // overwrites the pointer and does not leave it as it was.
    handler.CopyRecordedEventsAndRestart(&count, &events);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(events, nullptr);
}

TEST_F(MIDIInput, CopyAndRestartStartsAnEmptyTakeThatKeepsRecording)
{
    ManualClock clock;
    RTMidiEventHandler handler(&clock);
    handler.StartRecording(nullptr, false, 0, 0);
    ProcessMIDIShortMessage(Msg(0x90, 60, 80), 1, &handler);
    // Staged on the input side; the copy still sees it.
    int count = 0;
    int* events = nullptr;
    // The copy takes the staged event along, then empties the take and sets the held count back to
    // 0. Recording goes on because it was on before the call; in the test above it was off and
    // stayed off.
    handler.CopyRecordedEventsAndRestart(&count, &events);
    EXPECT_EQ(count, 1);
    std::free(events);
    EXPECT_TRUE(handler.IsRecording());
    EXPECT_EQ(handler.HeldNoteCount(), 0);
    ProcessMIDIShortMessage(Msg(0x90, 61, 80), 2, &handler);
    // The note sent after the copy is the only one in the new take and keeps its own time of 2, so
    // the first note was not carried over.
    EXPECT_EQ(Recorded(handler), (std::vector<std::pair<int, int>>{{2, int(Msg(0x90, 61, 80))}}));
}

TEST_F(MIDIInput, TransportCodesFromRealTimeAndSongPosition)
{
    RTMidiEventHandler handler;
    handler.transportCallback.store(&CollectTransport);
    struct Case
    {
        uint32_t message;
        std::vector<int32_t> codes;
    };
    // Clock and active sensing give no code, start and continue give 2, and stop gives 0. A song
    // position is packed as 5 + 16 * position, where the position is data 1 plus 128 times data 2:
    // 0x10 and 0x01 make 144, and 5 + 16 * 144 is 2309. With both data bytes at 0x7F the position
    // is 16383.
    const Case cases[] = {
        {0xF8, {}},
        {0xFE, {}},
        {0xFA, {2}},
        {0xFB, {2}},
        {0xFC, {0}},
        {Msg(0xF2, 0x10, 0x01), {2309}},
        // Data bytes count as 7 bits.
        {Msg(0xF2, 0x90, 0x81), {2309}},
        {Msg(0xF2, 0x7F, 0x7F), {5 + 16 * 16383}},
    };
    for (const Case& c : cases)
    {
        g_transportCodes.clear();
        ProcessMIDIShortMessage(static_cast<int>(c.message), -1, &handler);
        EXPECT_EQ(g_transportCodes, c.codes) << std::hex << c.message;
    }
    // None of them reaches the worker or the held keys.
    EXPECT_EQ(handler.Processor().ProcessedEvents(), 0u);
    // Without a callback the codes are dropped.
    handler.transportCallback.store(nullptr);
    g_transportCodes.clear();
    ProcessMIDIShortMessage(0xFA, -1, &handler);
    EXPECT_TRUE(g_transportCodes.empty());
}

TEST_F(MIDIInput, SMPTETimes)
{
    struct Case
    {
        // The hour byte also carries the frame rate, in the two bits above the five hour bits:
        // 0x21 is rate code 1, 25 frames a second, and hour 1. The other bytes are used whole, so
        // 255 minutes count as 255.
        unsigned char h, m, s, f, sf;
        int perFrame;
        uint64_t expected;
    };
    // Results are in tenths of a millisecond, so an hour is 36000000. In the last row 0xFF gives
    // hour 31 at 30 frames. 31 hours, 255 minutes and 255 seconds are 127155 seconds, and 255
    // frames plus 255 subframes at one per frame add 510 / 30 = 17 seconds. The total of 127172
    // seconds gives 1271720000.
    const Case cases[] = {
        {0x00, 0, 0, 0, 0, 100, 0},
        {0x60, 0, 0, 0, 0, 100, 0},                // rate bits alone are time 0
        {0x21, 0, 0, 0, 0, 100, 36000000},         // 01:00:00:00 at 25
        {0x00, 59, 59, 24, 0, 100, 36000000},      // at 24, 24 frames are a second
        {0x20, 59, 59, 24, 0, 100, 35999600},      // at 25
        {0x40, 0, 0, 15, 0, 100, 5000},            // 30 (rate code 2)
        {0x60, 0, 0, 15, 0, 100, 5000},            // 30 (rate code 3)
        {0x20, 0, 0, 0, 50, 100, 200},             // half a frame at 25
        {0x00, 0, 0, 1, 0, 100, 417},              // 416.67 rounds up
        {0x20, 0, 0, 0, 50, 0, 0},                 // no subframe count: no division
        {0xFF, 255, 255, 255, 255, 1, 1271720000}, // every byte at its maximum
    };
    for (const Case& c : cases)
        EXPECT_EQ(SMPTEToTenthMilliseconds(c.h, c.m, c.s, c.f, c.sf, c.perFrame), c.expected)
            << int(c.h) << ":" << int(c.m) << ":" << int(c.s) << ":" << int(c.f) << "."
            << int(c.sf);
}

TEST_F(MIDIInput, MachineControlTransportAndLocate)
{
    // ProcessMIDILongMessage takes no handler argument, so this test has to work through the
    // process-wide handler and engine. Both outlive the test, which is why the callback is taken
    // out again at the end.
    RTMidiEventHandler* handler = RTMidiEventHandler::Default();
    handler->transportCallback.store(&CollectTransport);
    RTMidiEngine* engine = RTMidiEngine::Default();
    struct Case
    {
        std::vector<unsigned char> bytes;
        std::vector<int32_t> codes;
        int64_t locate; // -1: left as it was
    };
    // A locate time that reaches the hour has an hour taken off: 01:10:00:00 is stored as 6000000,
    // ten minutes. 00:59:59:24 at 25 frames, a single frame short of the hour, is stored as 0,
    // while 00:59:59:00 stays at 35990000. The second row has another device number in byte 2 and
    // is still accepted.
    const Case cases[] = {
        {{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}, {0}, -1},
        {{0xF0, 0x7F, 0x00, 0x06, 0x09, 0xF7}, {0}, -1},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}, {2}, -1},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x03, 0xF7}, {2}, -1},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x04, 0xF7}, {8}, -1},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x05, 0xF7}, {7}, -1},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0x0A, 0x00, 0x00, 0x00}, {6}, 6000000},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x21, 0x00, 0x00, 0x00, 0x00}, {6}, 0},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0x3B, 0x3B, 0x18, 0x00}, {6}, 0},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x21, 0x0A, 0x00, 0x00, 0x00}, {6}, 6000000},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0x3B, 0x3B, 0x00, 0x00}, {6}, 35990000},
        // Locate without its twelfth byte, another target form, other headers,
        // other commands, short messages: nothing.
        {{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x21, 0x00, 0x00, 0x00}, {}, -1},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x05, 0x01, 0x21, 0x00, 0x00, 0x00, 0x00}, {}, -1},
        {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {}, -1},
        {{0xF0, 0x7F, 0x7F, 0x07, 0x01, 0xF7}, {}, -1},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x40, 0xF7}, {}, -1},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x01}, {}, -1},
    };
    for (const Case& c : cases)
    {
        g_transportCodes.clear();
        // A marker that no case produces, so a locate to 0 can be told apart from a position that
        // was left alone.
        engine->mmcLocatePosition = 12345;
        ProcessMIDILongMessage(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(g_transportCodes, c.codes) << int(c.bytes[4]) << " length " << c.bytes.size();
        EXPECT_EQ(static_cast<int64_t>(engine->mmcLocatePosition), c.locate < 0 ? 12345 : c.locate)
            << int(c.bytes[4]) << " length " << c.bytes.size();
    }
    // Every short length of random system-exclusive data, and null.
    std::mt19937 random(7);
    std::vector<unsigned char> bytes(16);
    for (int length = 0; length <= 16; length++)
    {
        for (int round = 0; round < 200; round++)
        {
            for (unsigned char& b : bytes)
                b = static_cast<unsigned char>(random());
            // Purely random bytes would hardly ever get past the header checks. Every other round
            // therefore gets a locate header, so that short lengths reach the code that reads the
            // time bytes. The writes go to the 16-byte buffer, so index 4 is valid even when
            // length is 4.
            if (round % 2 == 0 && length >= 4)
            {
                bytes[0] = 0xF0;
                bytes[1] = 0x7F;
                bytes[3] = 0x06;
                bytes[4] = 0x44;
            }
            std::vector<unsigned char> exact(bytes.begin(),
                                             bytes.begin() + length); // ASan sees overreads
            ProcessMIDILongMessage(exact.data(), length);
        }
    }
    // The length claims twelve bytes, so the null pointer itself has to stop the call before any
    // byte is read.
    ProcessMIDILongMessage(nullptr, 12);
    handler->transportCallback.store(nullptr);
}

namespace
{
// Returns a preset answer: true swallows the message so that it isn't played, false lets it
// through. The test changes the answer only after the worker has processed the event sent before.
struct Swallow
{
    bool answer = true;
    int calls = 0;
    static bool Call(void* self, uint32_t&, int32_t, const int8_t*)
    {
        Swallow* s = static_cast<Swallow*>(self);
        s->calls++;
        return s->answer;
    }
};

// Adds 12 to data 1 in place, so key 40 becomes 52 for the callbacks after it and for the
// instrument. Keys above 115 would leave the 7-bit range. The status is not looked at, so a
// controller number would shift too; the test removes this callback before it sends controllers.
bool Transpose(void*, uint32_t& message, int32_t, const int8_t*)
{
    message += 12 << 8;
    return false;
}

// Unregisters itself from inside its own call, on the worker thread, while the handler is still
// going through its callbacks. The pair of function and context must be the one it was registered
// with.
struct SelfRemover
{
    RTMidiEventHandler* handler = nullptr;
    int calls = 0;
    static bool Call(void* self, uint32_t&, int32_t, const int8_t*)
    {
        SelfRemover* s = static_cast<SelfRemover*>(self);
        s->calls++;
        s->handler->RemoveMIDIInputCallback(&SelfRemover::Call, self);
        return false;
    }
};
} // namespace

TEST_F(MIDIInput, CallbacksSwallowChangeOrRemoveThemselves)
{
    SF2Roster* synth = SF2Roster::Default();
    SetCurrentInstrument(nullptr, nullptr, &PreviewSlot(37).slot);
    RTMidiEventHandler handler;

    // Transposed by the first callback, swallowed by the second: the second
    // sees the changed word, nothing plays, and both always run.
    Seen seen;
    Swallow swallow;
    // Callbacks run in the order they were added, so Transpose has to come first for the recorder
    // to see the changed key.
    handler.AddMIDIInputCallback(&Transpose, nullptr);
    handler.AddMIDIInputCallback(&Seen::Record, &seen);
    handler.AddMIDIInputCallback(&Swallow::Call, &swallow);
    ProcessMIDIShortMessage(Msg(0x90, 40, 100), 0, &handler);
    ASSERT_TRUE(WaitProcessed(handler, 1));
    EXPECT_EQ(seen.Messages(), std::vector<uint32_t>{Msg(0x90, 52, 100)});
    EXPECT_EQ(swallow.calls, 1);
    EXPECT_FALSE(synth->IsNoteOn(37, 40));
    EXPECT_FALSE(synth->IsNoteOn(37, 52));

    // Let through: the changed message plays on the preview slot's channel.
    swallow.answer = false;
    ProcessMIDIShortMessage(Msg(0x90, 41, 100), 0, &handler);
    ASSERT_TRUE(WaitProcessed(handler, 2));
    EXPECT_TRUE(synth->IsNoteOn(37, 53));
    EXPECT_FALSE(synth->IsNoteOn(37, 41));
    // The velocity 0 note-on becomes a note-off of key 41, which the first callback moves to 53.
    // The transposed note is therefore the one released.
    ProcessMIDIShortMessage(Msg(0x90, 41, 0), 0, &handler);
    ASSERT_TRUE(WaitProcessed(handler, 3));
    EXPECT_FALSE(synth->IsNoteOn(37, 53));

    // A callback removing itself leaves an empty slot that is skipped and
    // compacted after the event.
    SelfRemover remover;
    remover.handler = &handler;
    handler.RemoveMIDIInputCallback(&Transpose, nullptr);
    handler.RemoveMIDIInputCallback(&Transpose, nullptr); // not there: nothing
    handler.AddMIDIInputCallback(&SelfRemover::Call, &remover);
    // Four slots for three callbacks: removing Transpose from outside an event also leaves an
    // empty slot until the next event is done. The two slots counted at the end are the recorder
    // and Swallow.
    EXPECT_EQ(handler.CountCallbackSlots(), 4);
    ProcessMIDIShortMessage(Msg(0xB0, 7, 100), 0, &handler);
    ProcessMIDIShortMessage(Msg(0xB0, 7, 90), 0, &handler);
    ASSERT_TRUE(WaitProcessed(handler, 5));
    // Two events were sent, but the callback had removed itself during the first, so the second
    // must not reach it.
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(handler.CountCallbackSlots(), 2);
    EXPECT_EQ(seen.Messages().back(), Msg(0xB0, 7, 90));
    EXPECT_EQ(synth->ControllerValue(37, 7), 90);
}

TEST_F(MIDIInput, WorkerPlaysTheCurrentSlotOnItsChannelElseThePreviewSlot)
{
    SF2Roster* synth = SF2Roster::Default();
    SetCurrentInstrument(nullptr, nullptr, &PreviewSlot(38).slot);
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    track.SetMIDIChannel(3);
    track.GetInstrument()->kind = kInstrumentSF2;
    SetCurrentInstrument(&track, nullptr, nullptr);
    // Overrides the channel of the track just selected, so it has to come after
    // SetCurrentInstrument. The notes below must land on 39 and not on the track's own channel 3.
    SetCurrentInstrumentChannel(39);
    RTMidiEventHandler handler;

    const uint32_t sequence[] = {Msg(0x90, 60, 90),     Msg(0xB0, 74, 33), Msg(0xD0, 55, 0),
                                 Msg(0xE0, 0x00, 0x50), Msg(0xA0, 60, 10), Msg(0xC0, 5, 0)};
    for (uint32_t m : sequence)
        ProcessMIDIShortMessage(static_cast<int>(m), 0, &handler);
    ASSERT_TRUE(WaitProcessed(handler, 6));
    EXPECT_TRUE(synth->IsNoteOn(39, 60));
    EXPECT_FALSE(synth->IsNoteOn(3, 60));
    EXPECT_EQ(synth->ControllerValue(39, 74), 33);
    EXPECT_EQ(synth->ChannelPressure(39), 55);
    // Data 2 holds the upper seven bits of a pitch bend: 0x00 and 0x50 give 80 * 128 = 10240.
    EXPECT_EQ(synth->PitchBendValue(39), 0x50 * 128);
    EXPECT_EQ(synth->ChannelProgram(39), 0); // program changes play nothing

    // Deselected: the preview slot takes over on its own channel.
    SetCurrentInstrument(nullptr, nullptr, nullptr);
    ProcessMIDIShortMessage(static_cast<int>(Msg(0x90, 61, 90)), 0, &handler);
    ProcessMIDIShortMessage(static_cast<int>(Msg(0x80, 60, 0)), 0, &handler);
    ASSERT_TRUE(WaitProcessed(handler, 8));
    EXPECT_TRUE(synth->IsNoteOn(38, 61));
    EXPECT_FALSE(synth->IsNoteOn(38, 60));
    EXPECT_TRUE(synth->IsNoteOn(39, 60)); // the old channel is not touched
    // Controller 123 is All Notes Off. The synth is shared by the whole program, so notes left on
    // would leak into other tests.
    synth->ControlChange(38, 123, 0);
    synth->ControlChange(39, 123, 0);
}

TEST_F(MIDIInput, OtherSlotsEchoThroughTheAudioEngineInPlugInModeOnly)
{
    RTSequencer sequencer;
    sequencer.SetVSTMode(true);
    RTAudioEngine engine;
    engine.SetSequencer(&sequencer);
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    track.SetMIDIChannel(4);
    // The track's instrument is not set to the SoundFont kind here, so the worker sends its
    // messages through the audio engine instead of the synth.
    SetCurrentInstrument(&track, nullptr, nullptr);
    RTMidiEventHandler handler;

    const uint32_t sequence[] = {Msg(0x90, 60, 90), Msg(0x90, 60, 0),      Msg(0xB0, 74, 33),
                                 Msg(0xD0, 55, 0),  Msg(0xE0, 0x12, 0x34), Msg(0xA0, 60, 10),
                                 Msg(0xC0, 5, 0)};
    // The same note is sent first with plug-in mode off and must leave the sequencer's queue
    // empty. It still counts as processed, hence the 1 + in the later wait.
    vst_mode.store(false);
    ProcessMIDIShortMessage(static_cast<int>(sequence[0]), 0, &handler);
    ASSERT_TRUE(WaitProcessed(handler, 1));
    EXPECT_EQ(sequencer.CountQueuedEvents(), 0);

    vst_mode.store(true);
    for (uint32_t m : sequence)
        ProcessMIDIShortMessage(static_cast<int>(m), 0, &handler);
    ASSERT_TRUE(WaitProcessed(handler, 1 + std::size(sequence)));
    // Both settings are global. The mode is switched off and the track deselected before the
    // track, a local object, goes away; otherwise the current instrument would point at a
    // destroyed track.
    vst_mode.store(false);
    SetCurrentInstrument(nullptr, nullptr, &PreviewSlot(50).slot);

    // Status, channel, data 1, data 2 of what reaches the host; the echo
    // sends a note-off's velocity 0 as 1.
    const std::vector<std::vector<int>> expected = {{0x90, 4, 60, 90},
                                                    {0x80, 4, 60, 1},
                                                    {0xB0, 4, 74, 33},
                                                    {0xD0, 4, 55, 0},
                                                    {0xE0, 4, 0x12, 0x34}};
    std::vector<std::vector<int>> queued;
    for (int i = 0; i < sequencer.CountQueuedEvents(); i++)
    {
        const rt_event* e = sequencer.QueuedEventAt(i);
        queued.push_back({e->status, e->channel, e->data1, e->data2});
    }
    EXPECT_EQ(queued, expected);
}

TEST_F(MIDIInput, ChangingTheCurrentInstrumentReleasesHeldKeysOnTheOldOne)
{
    SF2Roster* synth = SF2Roster::Default();
    SetCurrentInstrument(nullptr, nullptr, &PreviewSlot(40).slot);
    Track sf2Track(kTrackInstrument, 1, nullptr, nullptr, false);
    sf2Track.SetMIDIChannel(41);
    sf2Track.GetInstrument()->kind = kInstrumentSF2;
    Track midiTrack(kTrackInstrument, 2, nullptr, nullptr, false);
    midiTrack.SetMIDIChannel(42);

    RTMidiEventHandler* handler = RTMidiEventHandler::Default();
    // Earlier tests may have left held keys in the process-wide handler, and the exact count of 2
    // below needs a start from zero.
    handler->ResetNotesFromMIDIIN();
    SetCurrentInstrument(&sf2Track, nullptr, nullptr);
    // The process-wide handler may have handled events already, so the wait below counts from this
    // value.
    const uint64_t before = handler->Processor().ProcessedEvents();
    ProcessMIDIShortMessage(static_cast<int>(Msg(0x90, 70, 90)), -1, nullptr);
    ProcessMIDIShortMessage(static_cast<int>(Msg(0x90, 72, 90)), -1, nullptr);
    ASSERT_TRUE(WaitProcessed(*handler, before + 2));
    ASSERT_TRUE(synth->IsNoteOn(41, 70));

    SetCurrentInstrument(&midiTrack, nullptr, nullptr);
    // Checked without any wait, so the notes must be released inside SetCurrentInstrument itself
    // and not later by the worker.
    EXPECT_FALSE(synth->IsNoteOn(41, 70));
    EXPECT_FALSE(synth->IsNoteOn(41, 72));
    // The held flags stay: the keys are still down.
    EXPECT_TRUE(handler->IsKeyHeld(70));
    EXPECT_EQ(handler->HeldNoteCount(), 2);

    // Without a current instrument the SoundFont preview slot's keys are
    // released on channel 0.
    SetCurrentInstrument(nullptr, nullptr, nullptr);
    // The notes are put straight into the synth, because input would play on the preview slot's
    // channel 40. Key 70 is still flagged as held, so the next change of instrument releases it on
    // channel 0 and leaves the note on 40 alone.
    synth->NoteOn(0, 70, 90);
    synth->NoteOn(40, 70, 90);
    SetCurrentInstrument(&midiTrack, nullptr, nullptr);
    EXPECT_FALSE(synth->IsNoteOn(0, 70));
    EXPECT_TRUE(synth->IsNoteOn(40, 70));
    synth->ControlChange(40, 123, 0);
    handler->ResetNotesFromMIDIIN();
    EXPECT_EQ(handler->HeldNoteCount(), 0);
    EXPECT_FALSE(handler->IsKeyHeld(70));
    SetCurrentInstrument(nullptr, nullptr, nullptr);
}

TEST_F(MIDIInput, NoTargetPlaysNothingButCallbacksSeeTheMessage)
{
    // The test needs its Acquire to be the first one, since that is what clears the slots. If
    // another holder exists, the preview slot from SetUp might remain as a target.
    if (RTMidiEngine::ReferenceCount() != 0)
        GTEST_SKIP() << "the engine token is held elsewhere";
    RTMidiEngine::Acquire(); // clears the current and chord-preview slots
    signed char channel = 0;
    ASSERT_EQ(GetCurrentInstrument(&channel), nullptr);
    RTMidiEventHandler handler;
    Seen seen;
    handler.AddMIDIInputCallback(&Seen::Record, &seen);
    ProcessMIDIShortMessage(static_cast<int>(Msg(0x90, 66, 90)), 0, &handler);
    ASSERT_TRUE(WaitProcessed(handler, 1));
    EXPECT_EQ(seen.Messages(), std::vector<uint32_t>{Msg(0x90, 66, 90)});
    EXPECT_FALSE(SF2Roster::Default()->IsNoteOn(0, 66));
    RTMidiEngine::Release();
}

TEST_F(MIDIInput, AFullQueueDropsWithoutBlockingInput)
{
    // The worker is held inside a callback (holding the callback lock) while
    // input goes on: the ring fills, the rest is dropped and counted, and
    // every queued event is handled once the worker is free.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable open;
        bool released = false;
        std::atomic<bool> entered{false};
        std::atomic<int> calls{0};
        static bool Call(void* self, uint32_t&, int32_t, const int8_t*)
        {
            Gate* g = static_cast<Gate*>(self);
            // The call is counted and entered is set before the wait, so the test can see that the
            // worker is inside the callback. Returning true at the end swallows every event, so
            // this test plays no notes.
            g->calls++;
            g->entered = true;
            std::unique_lock<std::mutex> lock(g->mutex);
            g->open.wait(lock, [&] { return g->released; });
            return true;
        }
    };
    // The gate is declared before the handler and is therefore destroyed after it, so it outlives
    // the worker that uses it. The handler is shared with the lambda below, whose copy keeps it
    // alive for as long as the input loop runs.
    auto gate = std::make_shared<Gate>();
    auto handler = std::make_shared<RTMidiEventHandler>();
    handler->AddMIDIInputCallback(&Gate::Call, gate.get());
    ProcessMIDIShortMessage(static_cast<int>(Msg(0x90, 1, 1)), 0, handler.get());
    // By now the first event has left the ring, so all of its capacity is free. Without this wait
    // the event might still take up a place, and the number dropped would not be exactly 75.
    ASSERT_TRUE(WaitUntil([&] { return gate->entered.load(); }));

    const int extra = static_cast<int>(MIDIInAsyncProcessor::kQueueCapacity) + 75;
    ASSERT_TRUE(FinishesWithin(
        [handler, extra]
        {
            // The velocity 1 + (i & 63) runs from 1 to 64 and is never 0, so every message is a
            // true note-on and raises the held count by one, even when the same key comes round
            // again.
            for (int i = 0; i < extra; i++)
                ProcessMIDIShortMessage(
                    static_cast<int>(Msg(0x90 | (i & 15), i & 127, 1 + (i & 63))), i,
                    handler.get());
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(handler->Processor().DroppedEvents(), 75u);
    EXPECT_EQ(handler->HeldNoteCount(), 1 + extra); // bookkeeping is never dropped
    {
        // The flag is set under the gate's mutex, so the worker can't miss the change between
        // checking the flag and starting to wait.
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->released = true;
    }
    gate->open.notify_all();
    // The first event plus a full ring were accepted. Dropped events don't count as processed, so
    // waiting for more than this would not end.
    ASSERT_TRUE(WaitProcessed(*handler, 1 + MIDIInAsyncProcessor::kQueueCapacity));
    EXPECT_EQ(gate->calls.load(), 1 + static_cast<int>(MIDIInAsyncProcessor::kQueueCapacity));
}

TEST_F(MIDIInput, RandomWordsKeepAConsistentHeldNoteCount)
{
    ManualClock clock;
    RTMidiEventHandler handler(&clock);
    handler.recordingMode.store(1);
    handler.StartRecording(nullptr, false, 0, 0);
    std::mt19937 random(1234);
    int expectedCount = 0;
    int8_t expectedHeld[128] = {};
    uint64_t queued = 0;
    for (int i = 0; i < 20000; i++)
    {
        uint32_t word = random();
        // Every third word has the upper half of its status replaced: an odd i makes a note-on, an
        // even i a note-off. The channel and both data bytes stay random, so data bytes above 127
        // are covered too.
        if (i % 3 == 0) // plenty of notes among the noise
            word = (word & 0xFFFFFF0Fu) | (i % 2 ? 0x90u : 0x80u);
        ProcessMIDIShortMessage(static_cast<int>(word), static_cast<int>(random()), &handler);
        const uint8_t status = word & 0xFF;
        // These statuses are handled on the input side and are not queued, so they are left out of
        // the expected total. Every other status, including the rest of the 0xF0 range, goes to
        // the worker.
        const bool transport = status == 0xF8 || status == 0xFE || status == 0xFA ||
                               status == 0xFB || status == 0xFC || status == 0xF2;
        if (transport)
            continue;
        queued++;
        uint8_t kind = status & 0xF0;
        // The whole velocity byte is compared with 0, so 0x80 is still a note-on. The key is cut
        // to seven bits, which keeps it inside the 128 flags.
        if (kind == 0x90 && ((word >> 16) & 0xFF) == 0)
            kind = 0x80;
        const int key = (word >> 8) & 0x7F;
        if (kind == 0x80)
        {
            // Counts down even when the key was not held, as the handler does, so the expected
            // count may be negative.
            expectedCount--;
            expectedHeld[key] = 0;
        }
        else if (kind == 0x90)
        {
            expectedCount++;
            expectedHeld[key] = 1;
        }
        // The staging ring has limited room, and the check below expects no recorded event to be
        // dropped. Folding it regularly stands in for the timer, which this handler can't rely on
        // because its clock stands still.
        if (i % 512 == 0)
            handler.CountRecordedEvents(); // folds the staging ring as the timer does
    }
    EXPECT_EQ(handler.HeldNoteCount(), expectedCount);
    for (int key = 0; key < 128; key++)
        ASSERT_EQ(handler.IsKeyHeld(key), expectedHeld[key] != 0) << key;
    EXPECT_GT(handler.CountRecordedEvents(), 0);
    EXPECT_EQ(handler.DroppedRecordedEvents(), 0u);
    // Input may outrun the worker here, so some events may be dropped. What must hold is that
    // every queued event ends up in exactly one of the two counts.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return handler.Processor().ProcessedEvents() + handler.Processor().DroppedEvents() ==
                   queued;
        }));
}

namespace
{
struct TimerWatch
{
    // The looper's thread writes these fields while the test thread reads them, hence the atomics.
    std::atomic<int> posts{0};
    std::atomic<int> sentinels{0};
    std::atomic<bool> addressesMatch{true};
    RTMidiEventHandler* handler = nullptr;

    static bool OnTimer(void* self, PMessage* message)
    {
        TimerWatch* w = static_cast<TimerWatch*>(self);
        // lParam has 32 bits and can carry only the low half of a 64-bit address, so it is
        // compared with the truncated pointer. The full address is checked through the handler
        // field.
        const int32_t low = message->GetInt32("lParam");
        if (low != static_cast<int32_t>(reinterpret_cast<uintptr_t>(w->handler)) ||
            message->GetPointer("handler") != w->handler)
            w->addressesMatch = false;
        w->posts++;
        return true;
    }
    static bool OnSentinel(void* self, PMessage*)
    {
        static_cast<TimerWatch*>(self)->sentinels++;
        return true;
    }
};

constexpr uint32_t kSentinel = 0x53454E54;

// Posts a marker after everything the timer posted so far and waits for it,
// then answers how many timer messages arrived.
int PostsSoFar(PLooper* looper, TimerWatch& watch)
{
    // The target is taken before posting, so a marker that is handled at once still counts. The
    // result is exact because the looper handles messages in the order they were posted: once the
    // marker arrives, the timer's earlier posts have been handled.
    const int target = watch.sentinels.load() + 1;
    looper->PostMessage(static_cast<int>(kSentinel));
    EXPECT_TRUE(WaitUntil([&] { return watch.sentinels.load() >= target; }));
    return watch.posts.load();
}
} // namespace

TEST_F(MIDIInput, RecordingTimerPostsAfterTheFirstEventAndIdleLimits)
{
    ManualClock clock;
    auto handler = std::make_unique<RTMidiEventHandler>(&clock);
    TimerWatch watch;
    watch.handler = handler.get();
    PLooper* looper = new PLooper("midi timer test");
    looper->AddMessageHandler(RTMidiEventHandler::kTimerMessage, &TimerWatch::OnTimer, &watch);
    looper->AddMessageHandler(kSentinel, &TimerWatch::OnSentinel, &watch);
    ASSERT_NE(looper->Run(), pthread_t{});

    // First-event limit 1 s: nothing before 1 s has passed, then a message
    // every 200 ms while nothing is recorded.
    handler->StartRecording(looper, false, 2, 1);
    // The timer must be in its first sleep before the clock moves. Otherwise the first step could
    // take that initial sleep for the end of a tick, and all later counts would be off by one.
    ASSERT_TRUE(WaitUntil([&] { return clock.SleepEntries() >= 1; }));
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(clock.Step(RTMidiEventHandler::kTimerPeriodUs));
    // Five periods of 200 ms make exactly 1 s, and the limit must be exceeded. The next two steps,
    // at 1.2 s and 1.4 s, post one message each.
    EXPECT_EQ(PostsSoFar(looper, watch), 0); // exactly 1 s is not past it
    ASSERT_TRUE(clock.Step(RTMidiEventHandler::kTimerPeriodUs));
    ASSERT_TRUE(clock.Step(RTMidiEventHandler::kTimerPeriodUs));
    EXPECT_EQ(PostsSoFar(looper, watch), 2);
    EXPECT_TRUE(watch.addressesMatch.load());

    // An event held down: no idle message however long it is held.
    ProcessMIDIShortMessage(static_cast<int>(Msg(0x90, 60, 90)), -1, handler.get());
    // Fifteen periods are 3 s, well past the idle limit of 2 s, so it is the held key that keeps
    // the timer quiet.
    for (int i = 0; i < 15; i++)
        ASSERT_TRUE(clock.Step(RTMidiEventHandler::kTimerPeriodUs));
    EXPECT_EQ(PostsSoFar(looper, watch), 2);
    // Released: more than 2 s after the last recorded event.
    ProcessMIDIShortMessage(static_cast<int>(Msg(0x80, 60, 0)), -1, handler.get());
    // The idle time counts from the recorded note-off. Ten periods are exactly 2 s and post
    // nothing; the eleventh, at 2.2 s, posts the third message.
    for (int i = 0; i < 10; i++)
        ASSERT_TRUE(clock.Step(RTMidiEventHandler::kTimerPeriodUs));
    EXPECT_EQ(PostsSoFar(looper, watch), 2);
    ASSERT_TRUE(clock.Step(RTMidiEventHandler::kTimerPeriodUs));
    EXPECT_EQ(PostsSoFar(looper, watch), 3);

    // Stopped: the timer runs on and posts nothing.
    handler->StopRecording();
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(clock.Step(RTMidiEventHandler::kTimerPeriodUs));
    EXPECT_EQ(PostsSoFar(looper, watch), 3);

    // Destroying the handler joins its sleeping timer at once.
    RTMidiEventHandler* raw = handler.release();
    // The clock no longer moves, so nothing but an interrupt can wake the timer. The handler is
    // deleted on a separate thread with a time limit, so a join that hangs fails the test instead
    // of blocking it.
    EXPECT_TRUE(FinishesWithin([raw] { delete raw; }, std::chrono::seconds(20)));
    looper->Quit();
}

TEST_F(MIDIInput, AcquireReplacesTheDefaultHandlerAndReleaseDestroysIt)
{
    // The counts below are absolute and the last Release has to destroy the handler, so the test
    // can't run while someone else holds a reference.
    if (RTMidiEventHandler::ReferenceCount() != 0)
        GTEST_SKIP() << "the handler is held elsewhere";
    // Default creates a handler on demand but takes no reference, so the count stays 0 and the
    // first Acquire is free to replace it. Pointers from Default must not be kept across that
    // call.
    RTMidiEventHandler* early = RTMidiEventHandler::Default();
    EXPECT_EQ(RTMidiEventHandler::Default(), early);
    EXPECT_EQ(RTMidiEventHandler::ReferenceCount(), 0);

    RTMidiEventHandler::Acquire();
    RTMidiEventHandler* fresh = RTMidiEventHandler::Current();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, early); // the early one is destroyed (ASan sees any later use)
    // A second Acquire only raises the count and keeps the handler, so it takes two releases
    // before the handler goes away.
    RTMidiEventHandler::Acquire();
    EXPECT_EQ(RTMidiEventHandler::Current(), fresh);
    RTMidiEventHandler::Release();
    EXPECT_EQ(RTMidiEventHandler::Current(), fresh);
    // Input through the process-wide handler reaches the fresh one.
    ProcessMIDIShortMessage(static_cast<int>(Msg(0x90, 20, 1)), 0, nullptr);
    EXPECT_TRUE(fresh->IsKeyHeld(20));
    RTMidiEventHandler::Release();
    EXPECT_EQ(RTMidiEventHandler::Current(), nullptr);
    EXPECT_EQ(RTMidiEventHandler::ReferenceCount(), 0);
    // The count stays at 0 and does not go negative, so a later Acquire would again count as the
    // first.
    RTMidiEventHandler::Release(); // an extra release changes nothing
    EXPECT_EQ(RTMidiEventHandler::ReferenceCount(), 0);
}
