// The plug-in framework layer driven directly, the way the VST3 object
// drives it, through a small plug-in derived from it.
#include "IPlugVST3.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

namespace
{

using plug::IByteChunk;
using plug::IMidiMsg;
using plug::IPlugVST3;
using plug::ITimeInfo;

// A controller table shaped like the engine's (controllers 1..5 and 7..95
// offered, then the host's aftertouch 128 and pitch bend 129), named
// "CC <n>" because this program does not link the engine.
constexpr int kUsable = 94;

// Leaves out aftertouch and pitch bend, which follow at indices 94 and 95. Each channel therefore
// has 94 + 2 = 96 parameters.
int TestUsableCount()
{
    return kUsable;
}

// Closes the gap at controller 6: index 4 gives 5, index 5 gives 7 and index 93 gives 95. An index
// outside 0..95 falls back to controller 1.
uint8_t TestCCFromUsableIndex(int index)
{
    if (index >= 0 && index < 5)
        return static_cast<uint8_t>(index + 1);
    if (index >= 5 && index < kUsable)
        return static_cast<uint8_t>(index + 2);
    if (index == kUsable)
        return 128;
    if (index == kUsable + 1)
        return 129;
    return 1;
}

// The inverse of the function above for indices 0..95, with -1 for a controller that has no
// parameter, such as 6 or 96..127. Only the low eight bits count: -1 becomes 255 and is turned
// down, while 263 would pass as 7.
int TestUsableIndexFromCC(int controller)
{
    const int cc = controller & 0xFF;
    if (cc >= 1 && cc <= 5)
        return cc - 1;
    if (cc >= 7 && cc <= 95)
        return cc - 2;
    if (cc == 128)
        return kUsable;
    if (cc == 129)
        return kUsable + 1;
    return -1;
}

// The returned pointer refers to static storage and stays valid for the rest of the program. The
// table has 256 entries, one for each value of the argument.
const char* TestControllerName(uint8_t controller)
{
    static char names[256][16];
    // The flag exists for its initializer, which the language runs once even if several threads
    // make the first call together.
    static const bool filled = []
    {
        for (int i = 0; i < 256; i++)
            std::snprintf(names[i], sizeof(names[i]), "CC %d", i);
        return true;
    }();
    (void)filled;
    return names[controller];
}

// Without the table the controller callbacks keep their default values, which the test for a
// bypass-only parameter list relies on.
plug::Config TestConfig(bool withTable = true)
{
    plug::Config config;
    config.plugDoesMidiIn = true;
    config.plugDoesMidiOut = true;
    config.plugHasUI = true;
    config.plugWidth = 1200;
    config.plugHeight = 600;
    config.plugMinWidth = 600;
    config.plugMaxWidth = 10000;
    config.plugMinHeight = 300;
    config.plugMaxHeight = 10000;
    if (withTable)
    {
        config.controllers.usableCount = TestUsableCount;
        config.controllers.ccFromUsableIndex = TestCCFromUsableIndex;
        config.controllers.usableIndexFromCC = TestUsableIndexFromCC;
        config.controllers.controllerName = TestControllerName;
    }
    return config;
}

// Records what the framework hands it; its block sends the messages it was
// told to send.
class TestPlug : public IPlugVST3
{
public:
    explicit TestPlug(const plug::Config& config = TestConfig()) : IPlugVST3(config) {}

    // Reached through RunBlock. Transport and channel count are not arguments, so they are read
    // back from the framework while the block runs. The results are cleared first, so that entry i
    // belongs to message i of this block.
    void ProcessBlock(float** inputs, float** outputs, int nFrames) override
    {
        blocks++;
        lastInputs = inputs;
        lastOutputs = outputs;
        lastFrames = nFrames;
        lastChans = NOutChansConnected();
        lastTime = GetTimeInfo();
        sendResults.clear();
        for (const IMidiMsg& msg : toSend)
            sendResults.push_back(SendMidiMsg(msg));
    }
    void ProcessMidiMsg(const IMidiMsg& msg) override { received.push_back(msg); }
    // Stores the rate seen during the reset itself, which shows that the new rate is in place
    // before the plug-in is told to reset.
    void OnReset() override
    {
        resets++;
        resetRate = GetSampleRate();
    }

    int blocks = 0;
    // A marker that is never dereferenced. It differs from null, so a later check for null proves
    // that a block really passed null inputs.
    float** lastInputs = reinterpret_cast<float**>(1);
    float** lastOutputs = nullptr;
    // Starts at -1 because 0 is a real result for both the frame count and the channel count.
    int lastFrames = -1;
    int lastChans = -1;
    ITimeInfo lastTime;
    // Stays in place between blocks, so a test must clear or replace it to stop the same messages
    // from being sent again.
    std::vector<IMidiMsg> toSend;
    std::vector<bool> sendResults;
    std::vector<IMidiMsg> received;
    int resets = 0;
    double resetRate = 0.0;
};

// Channels count from 0 and lie 96 apart. Channel 2 with controller 7, which has index 5, gives
// 0x10002 + 2 * 96 + 5 = 0x100C7. Nothing is range checked, so channel 16 yields the first
// identifier past the last parameter, which the tests use as an invalid one.
uint32_t CCParamId(int channel, int usableIndex)
{
    return IPlugVST3::kMidiCCParamStartID + channel * (kUsable + 2) + usableIndex;
}

// Takes the reading side of the ring and leaves it empty, returning the messages oldest first.
std::vector<IMidiMsg> DrainEditorRing(IPlugVST3& plug)
{
    std::vector<IMidiMsg> out;
    IMidiMsg msg;
    while (plug.PopEditorMidi(&msg))
        out.push_back(msg);
    return out;
}

} // namespace

TEST(PlugFrameworkChunk, PutGetRoundTripAndBounds)
{
    IByteChunk chunk;
    chunk.PutInt32(-2);
    chunk.PutBytes("abc", 3);
    chunk.Put(1.5f);
    chunk.PutBytes(nullptr, 4); // ignored
    chunk.PutBytes("x", -1);    // ignored
    // Four bytes for the integer, three for the text and four for the float; the two refused
    // writes add nothing.
    ASSERT_EQ(chunk.Size(), 11);
    // Little-endian on the wire.
    EXPECT_EQ(chunk.Data()[0], 0xFE);
    EXPECT_EQ(chunk.Data()[3], 0xFF);

    int32_t v = 0;
    char text[3] = {};
    float f = 0.0f;
    // Each getter returns the position after what it read, so the calls chain from 0 to 4, 7 and
    // 11.
    int pos = chunk.GetInt32(&v, 0);
    pos = chunk.GetBytes(text, 3, pos);
    pos = chunk.Get(&f, pos);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(std::string(text, 3), "abc");
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(pos, 11);

    struct Case
    {
        int size;
        int pos;
    };
    // Past the end, negative values and a length that would wrap a 32-bit sum.
    for (const Case& c :
         {Case{1, 11}, Case{4, 8}, Case{-1, 0}, Case{1, -1},
          Case{std::numeric_limits<int>::max(), 5}, Case{8, std::numeric_limits<int>::max()}})
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " pos " << c.pos);
        // The marker in the first byte shows that a refused read leaves the target untouched.
        uint8_t out[16] = {0x55};
        EXPECT_EQ(chunk.GetBytes(out, c.size, c.pos), -1);
        EXPECT_EQ(out[0], 0x55);
    }
    EXPECT_EQ(chunk.GetBytes(nullptr, 1, 0), -1);
    EXPECT_EQ(chunk.GetInt32(nullptr, 0), -1);
    // The end of the data is still a legal position for a read of zero bytes, and the position
    // comes back unchanged.
    EXPECT_EQ(chunk.GetBytes(text, 0, 11), 11);
    chunk.Clear();
    EXPECT_EQ(chunk.Size(), 0);
    EXPECT_EQ(chunk.GetInt32(&v, 0), -1);
}

TEST(PlugFrameworkHooks, BaseHooksDoNothing)
{
    // Uses the framework class itself, without overrides, so the answers below are those a plug-in
    // gets for hooks it does not implement.
    IPlugVST3 plug(TestConfig());
    IByteChunk chunk;
    EXPECT_EQ(plug.OpenWindow(nullptr), nullptr);
    EXPECT_FALSE(plug.SerializeState(chunk));
    EXPECT_EQ(chunk.Size(), 0);
    // Nothing was consumed, so the start position comes back.
    EXPECT_EQ(plug.UnserializeState(chunk, 0), 0);
    // These calls return nothing to compare; getting through them with null and default arguments
    // is the check.
    plug.CloseWindow();
    plug.OnParentWindowResize(800, 400);
    plug.OnUIClose();
    plug.OnParamChange(0);
    plug.OnIdle();
    plug.ProcessMidiMsg(IMidiMsg{0, 0x90, 60, 100});
    plug.SetActive(true);
    plug.RunBlock(ITimeInfo{}, nullptr, 0, 64);
    EXPECT_EQ(plug.OutputMidiCount(), 0);
}

TEST(PlugFrameworkBlock, RunBlockHandsTransportAndOutputs)
{
    TestPlug plug;
    plug.SetHostId(7);
    // Setting up the rate and block size does not reset the plug-in. Switching to active does, and
    // switching to inactive does not.
    plug.SetupProcessing(48000.0, 128);
    EXPECT_EQ(plug.resets, 0);
    plug.SetActive(false);
    EXPECT_EQ(plug.resets, 0);
    plug.SetActive(true);
    EXPECT_EQ(plug.resets, 1);
    EXPECT_EQ(plug.resetRate, 48000.0);
    EXPECT_EQ(plug.GetBlockSize(), 128);
    EXPECT_EQ(plug.GetHostId(), 7);

    // The samples are never filled in, because the test plug-in records the buffer pointers
    // without reading through them.
    float left[128];
    float right[128];
    float* outputs[2] = {left, right};
    ITimeInfo time;
    time.samplePos = 4800.0;
    time.ppqPos = 0.2;
    time.tempo = 93.5;
    time.numerator = 3;
    time.transportIsRunning = true;
    plug.toSend = {IMidiMsg{3, 0x90, 60, 100}, IMidiMsg{5, 0x80, 60, 0}};
    plug.RunBlock(time, outputs, 2, 128);
    EXPECT_EQ(plug.blocks, 1);
    EXPECT_EQ(plug.lastInputs, nullptr);
    // The caller's own pointer array is handed on, not a copy of it.
    EXPECT_EQ(plug.lastOutputs, outputs);
    EXPECT_EQ(plug.lastFrames, 128);
    EXPECT_EQ(plug.lastChans, 2);
    EXPECT_EQ(plug.lastTime.samplePos, 4800.0);
    EXPECT_EQ(plug.lastTime.numerator, 3);
    EXPECT_TRUE(plug.lastTime.transportIsRunning);
    EXPECT_EQ(plug.GetTempo(), 93.5);
    ASSERT_EQ(plug.OutputMidiCount(), 2);
    EXPECT_EQ(plug.OutputMidi()[0].status, 0x90);
    EXPECT_EQ(plug.OutputMidi()[0].offset, 3);
    EXPECT_EQ(plug.OutputMidi()[1].status, 0x80);

    // The next block starts with an empty list; without outputs nothing is
    // connected, whatever count the caller gives.
    plug.toSend.clear();
    plug.RunBlock(ITimeInfo{}, nullptr, 2, 0);
    EXPECT_EQ(plug.blocks, 2);
    EXPECT_EQ(plug.OutputMidiCount(), 0);
    EXPECT_EQ(plug.lastChans, 0);
    EXPECT_EQ(plug.lastFrames, 0);
    // The tempo follows the block just run: a default transport reads as 120, and the 93.5 from
    // the previous block is gone.
    EXPECT_EQ(plug.GetTempo(), 120.0);

    // A sample rate the host cannot mean is not taken.
    plug.SetupProcessing(std::nan(""), -5);
    // The two values are judged separately. The NaN rate is dropped and 48000 stays, while the
    // negative block size is taken as 0.
    EXPECT_EQ(plug.GetSampleRate(), 48000.0);
    EXPECT_EQ(plug.GetBlockSize(), 0);
}

TEST(PlugFrameworkBlock, OutputListLimitAndOffsetsInsideBlock)
{
    TestPlug plug;
    // One message more than the list can hold. Three of them then get offsets outside the block,
    // to be told apart from the ordinary offset 10.
    plug.toSend.assign(IPlugVST3::kMaxMidiOut + 1, IMidiMsg{10, 0xB0, 7, 100});
    plug.toSend[1].offset = -5;
    plug.toSend[2].offset = 128;
    plug.toSend[3].offset = std::numeric_limits<int32_t>::max();
    // With 128 frames the valid offsets are 0..127, so -5 becomes 0, while 128 and the largest
    // integer both become 127.
    plug.RunBlock(ITimeInfo{}, nullptr, 0, 128);
    ASSERT_EQ(plug.OutputMidiCount(), IPlugVST3::kMaxMidiOut);
    // The last message that fits reports success. The one after it reports failure and leaves the
    // full list as it was.
    EXPECT_TRUE(plug.sendResults[IPlugVST3::kMaxMidiOut - 1]);
    EXPECT_FALSE(plug.sendResults[IPlugVST3::kMaxMidiOut]);
    EXPECT_EQ(plug.OutputMidi()[0].offset, 10);
    EXPECT_EQ(plug.OutputMidi()[1].offset, 0);
    EXPECT_EQ(plug.OutputMidi()[2].offset, 127);
    EXPECT_EQ(plug.OutputMidi()[3].offset, 127);

    // A block of 0 frames keeps every offset at 0.
    plug.toSend = {IMidiMsg{4, 0x90, 1, 1}};
    // Capping at the frame count minus one would give -1 here, so the lower bound of 0 has to win.
    plug.RunBlock(ITimeInfo{}, nullptr, 0, 0);
    ASSERT_EQ(plug.OutputMidiCount(), 1);
    EXPECT_EQ(plug.OutputMidi()[0].offset, 0);
}

TEST(PlugFrameworkParams, BypassFollowsLastPointAboveHalf)
{
    struct Case
    {
        double value;
        bool bypassed;
    };
    TestPlug plug;
    // The expected states alternate, so a change that was wrongly ignored would show up at once.
    // The threshold is strict: 0.5 is off and 0.51 is on. NaN counts as off.
    for (const Case& c :
         {Case{0.6, true}, Case{0.5, false}, Case{1.0, true}, Case{std::nan(""), false},
          Case{2.0, true}, Case{-1.0, false}, Case{0.51, true}, Case{0.0, false}})
    {
        SCOPED_TRACE(c.value);
        plug.ProcessParamChange(IPlugVST3::kBypassParamID, 0, c.value);
        EXPECT_EQ(plug.GetBypassed(), c.bypassed);
    }
    // The bypass is no MIDI.
    EXPECT_TRUE(plug.received.empty());
    EXPECT_TRUE(DrainEditorRing(plug).empty());

    plug::ParamDesc desc;
    // The bypass comes first in the parameter list and the controllers follow from index 1. A step
    // count of 1 makes it an on/off switch.
    ASSERT_TRUE(plug.GetParamDesc(0, &desc));
    EXPECT_EQ(desc.id, IPlugVST3::kBypassParamID);
    EXPECT_STREQ(desc.title, "Bypass");
    EXPECT_EQ(desc.stepCount, 1);
    EXPECT_TRUE(desc.canAutomate);
    EXPECT_TRUE(desc.isBypass);
    EXPECT_EQ(desc.unitId, 0);
}

TEST(PlugFrameworkParams, ParamChangeToMidiTable)
{
    struct Case
    {
        int channel;
        int usableIndex;
        double value;
        uint8_t status;
        uint8_t data1;
        uint8_t data2;
    };
    // The low four bits of the status hold the channel, counted from 0. For pitch bend, 0.75 of
    // 16384 is 12288 or 0x3000, which splits into low seven bits 0x00 and high seven bits 0x60. A
    // value of 1.0 would reach 16384 and is capped at 0x3FFF. For the others 0.5 * 127 = 63.5 is
    // cut to 63.
    const Case cases[] = {
        // Pitch bend: the full 14-bit range, centre at 0x2000.
        {2, kUsable + 1, 1.0, 0xE2, 0x7F, 0x7F},
        {2, kUsable + 1, 0.0, 0xE2, 0x00, 0x00},
        {2, kUsable + 1, 0.5, 0xE2, 0x00, 0x40},
        {0, kUsable + 1, 0.75, 0xE0, 0x00, 0x60},
        // Channel aftertouch carries its value in data 1.
        {4, kUsable, 1.0, 0xD4, 127, 0},
        {4, kUsable, 0.5, 0xD4, 63, 0},
        // Controllers: number, then trunc(v x 127).
        {15, 0, 0.5, 0xBF, 1, 63},
        {0, 5, 1.0, 0xB0, 7, 127},
        {9, kUsable - 1, 0.999, 0xB9, 95, 126},
        // Out of range and NaN clamp to 0..1, NaN as 0.
        {0, 5, std::nan(""), 0xB0, 7, 0},
        {0, 5, -1.0, 0xB0, 7, 0},
        {0, 5, 2.0, 0xB0, 7, 127},
        {1, kUsable + 1, std::nan(""), 0xE1, 0, 0},
        {1, kUsable + 1, 2.0, 0xE1, 0x7F, 0x7F},
        {1, kUsable + 1, -std::numeric_limits<double>::infinity(), 0xE1, 0, 0},
    };
    TestPlug plug;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "ch " << c.channel << " u " << c.usableIndex << " v " << c.value);
        IMidiMsg msg;
        ASSERT_TRUE(plug.ParamChangeToMidi(CCParamId(c.channel, c.usableIndex), 17, c.value, &msg));
        EXPECT_EQ(msg.offset, 17);
        EXPECT_EQ(msg.status, c.status);
        EXPECT_EQ(msg.data1, c.data1);
        EXPECT_EQ(msg.data2, c.data2);
    }

    // Identifiers that are no controller parameter.
    IMidiMsg msg{9, 1, 2, 3};
    // The bypass is 0x10000 and the controllers begin at 0x10002, so 0x10001 falls into the gap
    // between them. Channel 16 gives the first identifier after the last controller.
    for (uint32_t id : {0u, 5u, IPlugVST3::kBypassParamID, 0x10001u, CCParamId(16, 0), 0xFFFFFFFFu})
    {
        SCOPED_TRACE(id);
        EXPECT_FALSE(plug.ParamChangeToMidi(id, 0, 1.0, &msg));
    }
    // The status set before the loop is still there, so a refused conversion has not written it.
    EXPECT_EQ(msg.status, 1);
    EXPECT_FALSE(plug.ParamChangeToMidi(CCParamId(0, 0), 0, 1.0, nullptr));
}

TEST(PlugFrameworkParams, ControllerAssignment)
{
    struct Case
    {
        int bus;
        int channel;
        int controller;
        // Wider than a parameter identifier, so that -1 can mean "none" without colliding with a
        // real 32-bit value.
        int64_t id;
    };
    const Case cases[] = {
        {0, 2, 7, 0x10002 + 2 * 96 + 5},
        {0, 0, 1, 0x10002},
        {0, 0, 128, 0x10002 + 94},
        {0, 15, 129, 0x10002 + 15 * 96 + 95},
        {0, 3, 95, 0x10002 + 3 * 96 + 93},
        // Controllers that name no parameter, the program change 130 included.
        {0, 0, 0, -1},
        {0, 0, 6, -1},
        {0, 0, 120, -1},
        {0, 0, 130, -1},
        {0, 0, -1, -1},
        // Only bus 0 and the 16 channels.
        {1, 2, 7, -1},
        {-1, 2, 7, -1},
        {0, 16, 7, -1},
        {0, -1, 7, -1},
    };
    TestPlug plug;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "bus " << c.bus << " ch " << c.channel << " cc " << c.controller);
        EXPECT_EQ(plug.MidiCCParamForController(c.bus, c.channel, c.controller), c.id);
    }
}

TEST(PlugFrameworkParams, ParamChangeReachesMidiInputAndEditor)
{
    TestPlug plug;
    // One change takes two routes: straight to the plug-in's MIDI input during the call, and into
    // the ring that the editor empties later. The checks below require the same messages, in the
    // same order, on both.
    plug.ProcessParamChange(CCParamId(2, kUsable + 1), 40, 1.0);
    plug.ProcessParamChange(CCParamId(15, 0), 3, 0.5);
    plug.ProcessParamChange(0x10001, 0, 1.0); // unknown: nothing
    plug.ProcessParamChange(CCParamId(16, 0), 0, 1.0);

    ASSERT_EQ(plug.received.size(), 2u);
    EXPECT_EQ(plug.received[0].status, 0xE2);
    EXPECT_EQ(plug.received[0].offset, 40);
    EXPECT_EQ(plug.received[1].status, 0xBF);
    const std::vector<IMidiMsg> editor = DrainEditorRing(plug);
    ASSERT_EQ(editor.size(), 2u);
    for (size_t i = 0; i < editor.size(); i++)
    {
        EXPECT_EQ(editor[i].offset, plug.received[i].offset);
        EXPECT_EQ(editor[i].status, plug.received[i].status);
        EXPECT_EQ(editor[i].data1, plug.received[i].data1);
        EXPECT_EQ(editor[i].data2, plug.received[i].data2);
    }
    EXPECT_FALSE(plug.PopEditorMidi(nullptr));
}

TEST(PlugFrameworkParams, FullEditorRingDropsButMidiInputGetsAll)
{
    TestPlug plug;
    // Nobody reads while the loop fills the ring, so exactly the last five messages find no room.
    const int total = IPlugVST3::kEditorMidiRingSize + 5;
    // The loop counter travels as the sample offset and serves as a sequence number in the checks
    // below.
    for (int i = 0; i < total; i++)
        plug.ProcessParamChange(CCParamId(0, 5), i, 1.0);
    EXPECT_EQ(plug.received.size(), static_cast<size_t>(total));
    EXPECT_EQ(plug.EditorMidiDropped(), 5u);

    // The oldest stay, in order; the ring takes messages again once read.
    IMidiMsg msg;
    ASSERT_TRUE(plug.PopEditorMidi(&msg));
    EXPECT_EQ(msg.offset, 0);
    // The single read above freed one slot, and this message takes it. The ring then holds offsets
    // 1 up to its size minus one, followed by 9999.
    plug.ProcessParamChange(CCParamId(0, 5), 9999, 1.0);
    const std::vector<IMidiMsg> rest = DrainEditorRing(plug);
    ASSERT_EQ(rest.size(), static_cast<size_t>(IPlugVST3::kEditorMidiRingSize));
    EXPECT_EQ(rest.front().offset, 1);
    EXPECT_EQ(rest[rest.size() - 2].offset, IPlugVST3::kEditorMidiRingSize - 1);
    EXPECT_EQ(rest.back().offset, 9999);
    // The count of drops is a running total that reading does not reset, and the message accepted
    // after the read did not add to it.
    EXPECT_EQ(plug.EditorMidiDropped(), 5u);
}

// The audio thread fills while the editor reads: every message arrives once,
// in order, or is counted as dropped.
TEST(PlugFrameworkParams, EditorRingAcrossThreads)
{
    // The plain framework class is enough here, as only the ring is looked at. This thread is the
    // one writer and the editor thread the one reader.
    IPlugVST3 plug(TestConfig());
    constexpr int kMessages = 20000;
    std::atomic<bool> done{false};
    std::vector<int> seen;
    // Belongs to the editor thread until the join; this thread may look at it only afterwards.
    seen.reserve(kMessages);
    std::thread editor(
        [&]
        {
            IMidiMsg msg;
            for (;;)
            {
                // The flag must be read before the ring is emptied. If it is already set, every
                // message has been offered, and the drain that follows picks up the rest. Read
                // after the drain, it could hide messages that came in between the two steps.
                const bool finished = done.load();
                while (plug.PopEditorMidi(&msg))
                    seen.push_back(msg.offset);
                if (finished)
                    break;
                std::this_thread::yield();
            }
        });
    for (int i = 0; i < kMessages; i++)
        plug.ProcessParamChange(CCParamId(0, 0), i, 0.5);
    done = true;
    editor.join();
    EXPECT_EQ(seen.size() + plug.EditorMidiDropped(), static_cast<size_t>(kMessages));
    // The offsets must rise strictly but may skip numbers. A gap is a dropped message, while a
    // repeat or a swap would be a failure.
    for (size_t i = 1; i < seen.size(); i++)
        ASSERT_LT(seen[i - 1], seen[i]) << "at " << i;
}

TEST(PlugFrameworkParams, ListTitlesUnitsAndDefaults)
{
    TestPlug plug;
    // 16 channels with 96 parameters each make 1536; the bypass adds one.
    EXPECT_EQ(plug.MidiCCParamCount(), 1536);
    EXPECT_EQ(plug.ParamCount(), 1537);

    char title[128];
    ASSERT_TRUE(plug.MidiCCParamTitle(CCParamId(0, 5), title, sizeof(title)));
    EXPECT_STREQ(title, "Ch 1 CC 7");
    // Titles count channels from 1. The name here is not the "CC 128" of the controller table, so
    // the framework supplies its own for aftertouch.
    ASSERT_TRUE(plug.MidiCCParamTitle(CCParamId(15, kUsable), title, sizeof(title)));
    EXPECT_STREQ(title, "Ch 16 Channel Aftertouch");
    // A short buffer is cut, never overrun.
    char small[6];
    ASSERT_TRUE(plug.MidiCCParamTitle(CCParamId(9, kUsable + 1), small, sizeof(small)));
    // Six bytes leave room for five characters and the terminator, and the cut title still counts
    // as success.
    EXPECT_STREQ(small, "Ch 10");
    EXPECT_FALSE(plug.MidiCCParamTitle(IPlugVST3::kBypassParamID, title, sizeof(title)));
    EXPECT_FALSE(plug.MidiCCParamTitle(CCParamId(0, 0), nullptr, 10));

    // Pitch bend rests at its centre, the other controllers at zero.
    EXPECT_EQ(plug.MidiCCParamDefault(CCParamId(3, kUsable + 1)), 0.5);
    EXPECT_EQ(plug.MidiCCParamDefault(CCParamId(3, kUsable)), 0.0);
    // Unit 0 is the root, so a channel's unit is its number plus one. An identifier that names no
    // parameter gives -1.
    EXPECT_EQ(plug.ParamUnitId(CCParamId(3, 0)), 4);
    EXPECT_EQ(plug.ParamUnitId(0x10001), -1);

    plug::ParamDesc desc;
    // Valid indices run from 0 to 1536, so the count itself is already out of range.
    EXPECT_FALSE(plug.GetParamDesc(-1, &desc));
    EXPECT_FALSE(plug.GetParamDesc(1537, &desc));
    EXPECT_FALSE(plug.GetParamDesc(1, nullptr));
    ASSERT_TRUE(plug.GetParamDesc(1536, &desc));
    EXPECT_EQ(desc.id, CCParamId(15, kUsable + 1));
    EXPECT_EQ(desc.stepCount, 0);
    EXPECT_TRUE(desc.canAutomate);
    EXPECT_FALSE(desc.isBypass);

    // The root and one unit for each of the 16 channels. The root has parent -1, and the first
    // channel's unit has the root as its parent.
    ASSERT_EQ(plug.UnitCount(), 17);
    plug::UnitDesc unit;
    ASSERT_TRUE(plug.GetUnitDesc(0, &unit));
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentId, -1);
    ASSERT_TRUE(plug.GetUnitDesc(1, &unit));
    EXPECT_EQ(unit.id, 1);
    EXPECT_EQ(unit.parentId, 0);
    EXPECT_STREQ(unit.name, "Ch 1 MIDI CC's");
    ASSERT_TRUE(plug.GetUnitDesc(16, &unit));
    EXPECT_STREQ(unit.name, "Ch 16 MIDI CC's");
    EXPECT_FALSE(plug.GetUnitDesc(17, &unit));
    EXPECT_FALSE(plug.GetUnitDesc(-1, &unit));
}

// The whole list against the Python table written from the parameter rules.
TEST(PlugFrameworkParams, ListMatchesPythonReference)
{
    cantivo_test::TempDir dir;
    const std::string path = dir / "params.txt";
    TestPlug plug;
    ASSERT_TRUE(plug.WriteParamTable(path.c_str()));
    // The table goes through a file, so that a separate program can judge it instead of the code
    // that produced it.
    const cantivo_test::ProcessResult result =
        cantivo_test::RunPython("Platform/data/midi_cc_params.py", {"--generic", path});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The exit code alone would not show how much was compared; the output must also name the full
    // count of 1537.
    EXPECT_NE(result.output.find("OK 1537"), std::string::npos) << result.output;

    // Writing does not create a missing folder. That case and a null path are reported by the
    // return value.
    EXPECT_FALSE(plug.WriteParamTable((dir / "missing/params.txt").c_str()));
    EXPECT_FALSE(plug.WriteParamTable(nullptr));
}

TEST(PlugFrameworkParams, NoControllerTableMeansOnlyBypass)
{
    // With no table there are no controller parameters, so even the first controller identifier is
    // treated as unknown and reaches no MIDI input. The bypass remains.
    TestPlug plug(TestConfig(false));
    EXPECT_EQ(plug.MidiCCParamCount(), 0);
    EXPECT_EQ(plug.ParamCount(), 1);
    EXPECT_EQ(plug.UnitCount(), 1);
    EXPECT_EQ(plug.MidiCCParamForController(0, 0, 7), -1);
    IMidiMsg msg;
    EXPECT_FALSE(plug.ParamChangeToMidi(IPlugVST3::kMidiCCParamStartID, 0, 1.0, &msg));
    plug.ProcessParamChange(IPlugVST3::kMidiCCParamStartID, 0, 1.0);
    EXPECT_TRUE(plug.received.empty());
    // The list shrinks to a single line for the bypass, whose identifier 65536 is 0x10000.
    EXPECT_EQ(plug.ParamTableText(), "65536\t0\tBypass\t0\n");
}

namespace
{
// Stands in for the host's side of a resize: it counts the requests, keeps the last size and holds
// the answer to give.
struct ResizeRecord
{
    int calls = 0;
    int width = 0;
    int height = 0;
    bool answer = true;
};

// The user pointer comes back exactly as it was registered, so the record must outlive the
// registration. The return value tells the framework whether the host agreed.
bool RecordResize(void* user, int width, int height)
{
    auto* record = static_cast<ResizeRecord*>(user);
    record->calls++;
    record->width = width;
    record->height = height;
    return record->answer;
}
} // namespace

TEST(PlugFrameworkEditor, SizeAndResizeHandler)
{
    TestPlug plug;
    EXPECT_EQ(plug.GetEditorWidth(), 1200);
    EXPECT_EQ(plug.GetEditorHeight(), 600);
    EXPECT_FALSE(plug.IsUIOpen());
    plug.OnUIOpen();
    EXPECT_TRUE(plug.IsUIOpen());

    // Sizes no window can have are ignored.
    plug.SetEditorSize(1000, 500);
    // One bad dimension rejects the pair: the 700 here and the 900 on the next line are not taken
    // either.
    plug.SetEditorSize(0, 700);
    plug.SetEditorSize(900, -1);
    EXPECT_EQ(plug.GetEditorWidth(), 1000);
    EXPECT_EQ(plug.GetEditorHeight(), 500);

    // No handler: the size is kept for the host's next question, but the
    // host was not told.
    EXPECT_FALSE(plug.EditorResizeFromUI(1440, 720, true));
    EXPECT_EQ(plug.GetEditorWidth(), 1440);
    EXPECT_EQ(plug.GetEditorHeight(), 720);

    ResizeRecord record;
    plug.SetEditorResizeHandler(RecordResize, &record);
    EXPECT_TRUE(plug.EditorResizeFromUI(1000, 500, true));
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.width, 1000);
    EXPECT_EQ(record.height, 500);
    // A host that refuses; a resize the platform already made.
    record.answer = false;
    EXPECT_FALSE(plug.EditorResizeFromUI(800, 400, true));
    // With false as the last argument the handler is not asked. The size is stored and the call
    // succeeds, although the record still answers no.
    EXPECT_TRUE(plug.EditorResizeFromUI(810, 410, false));
    EXPECT_EQ(record.calls, 2);
    EXPECT_EQ(plug.GetEditorWidth(), 810);
    // An impossible size is turned down before the handler is reached, so the number of calls
    // stays at 2.
    EXPECT_FALSE(plug.EditorResizeFromUI(0, 400, true));
    EXPECT_EQ(record.calls, 2);
    EXPECT_EQ(plug.GetEditorWidth(), 810);

    // A null function removes the handler even when a user pointer comes with it. This also ends
    // the use of the record before it goes out of scope.
    plug.SetEditorResizeHandler(nullptr, &record);
    EXPECT_FALSE(plug.EditorResizeFromUI(900, 450, true));
    EXPECT_EQ(record.calls, 2);
}

// A host may answer the resize by closing the view on the same thread: the
// view clears its handler from inside the call.
TEST(PlugFrameworkEditor, HandlerMayClearItselfDuringResize)
{
    TestPlug plug;
    // A lambda without captures fits the plain function pointer; the plug-in reaches it through
    // the user argument.
    plug.SetEditorResizeHandler(
        [](void* user, int, int)
        {
            static_cast<IPlugVST3*>(user)->SetEditorResizeHandler(nullptr, nullptr);
            return true;
        },
        &plug);
    // The handler replaces itself while it is running, so the framework must not hold a lock that
    // the setter also needs. The answer of the running call still counts.
    EXPECT_TRUE(plug.EditorResizeFromUI(1000, 500, true));
    // The handler is gone by now, so nobody can tell the host and the result is false.
    EXPECT_FALSE(plug.EditorResizeFromUI(1000, 500, true));
}
