// The VST3 object and its view, driven through the binary interface the
// way a host drives them, around a small plug-in object of this test.
#include "SanitizerAllocationCounting.h"
#include "VST3Instance.h"
#include "PlugView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vst3;
using plug::IMidiMsg;
using plug::IPlugVST3;
using plug::VST3Instance;

namespace
{

// A two-controller table: controllers 1 and 7, then aftertouch and bend.
int TableCount()
{
    // Counts the plain controllers only. Aftertouch and pitch bend sit behind them at indexes 2
    // and 3, so the tests reckon with 2 + 2 = 4 usable entries for each channel.
    return 2;
}
// Index to controller number. Any index outside 0 to 3 answers controller 1, so the array is not
// read past its ends.
uint8_t TableCC(int index)
{
    static const uint8_t kCC[] = {1, 7, 128, 129};
    return (index >= 0 && index < 4) ? kCC[index] : 1;
}
// The inverse of TableCC: controller 7 gives 1, and TableCC(1) gives 7 again. The two have to be
// changed together. A controller that is not in the table gives -1, which the mapping test uses
// with controller 0.
int TableIndex(int cc)
{
    switch (cc)
    {
    case 1:
        return 0;
    case 7:
        return 1;
    case 128:
        return 2;
    case 129:
        return 3;
    default:
        return -1;
    }
}
// Names for the plain controllers; they reappear in parameter titles such as "Ch 3 CC 7: Volume".
// Bend falls to "#" here, yet the parameter test expects "Pitch Bend" for it, so that title does
// not come from this table.
const char* TableName(uint8_t cc)
{
    return cc == 1 ? "CC 1: Modulation" : cc == 7 ? "CC 7: Volume" : "#";
}

// The switches and sizes the tests below count on: MIDI in both directions gives one event bus
// each way, and the view tests expect 1200 by 600 as the first size.
plug::Config TestConfig()
{
    plug::Config c;
    c.pluginName = "Test";
    c.plugDoesMidiIn = true;
    c.plugDoesMidiOut = true;
    c.plugDoesChunks = true;
    c.plugHasUI = true;
    c.plugWidth = 1200;
    c.plugHeight = 600;
    // These four limits are the results the view tests expect from clamping: a request of 100 by
    // 100 becomes 600 by 300, and 20000 by 20000 becomes 10000 by 10000.
    c.plugMinWidth = 600;
    c.plugMaxWidth = 10000;
    c.plugMinHeight = 300;
    c.plugMaxHeight = 10000;
    c.plugHostResize = true;
    // The four functions are given by position: count, number by index, index by number, name.
    c.controllers = {&TableCount, &TableCC, &TableIndex, &TableName};
    return c;
}

// The plug-in object of the tests: records what the framework hands it,
// sends what a test asks for, keeps a 'Cnt2' chunk like the real one.
class TestPlug : public IPlugVST3
{
public:
    // The flag belongs to the caller and must outlive the plug-in, because the destructor writes
    // to it. Null means the test does not ask about destruction.
    explicit TestPlug(bool* deleted = nullptr) : IPlugVST3(TestConfig()), m_deleted(deleted) {}
    // Reports destruction through memory outside the object, so a test can ask whether the plug-in
    // is gone without reading freed memory.
    ~TestPlug() override
    {
        if (m_deleted != nullptr)
            *m_deleted = true;
    }

    // Opens nothing and returns null. The view tests still expect attached() to succeed, so
    // success there does not hang on the handle returned here.
    void* OpenWindow(void* parent) override
    {
        opened++;
        lastParent = parent;
        return nullptr;
    }
    void OnUIClose() override { closed++; }
    void OnParentWindowResize(int w, int h) override
    {
        resizedW = w;
        resizedH = h;
    }
    // Writes no more than max descriptors and returns how many it wrote, not how many it has. With
    // the default list and room for both, the view gets 7 and 9 in this order.
    int EditorEventFds(int* fds, int max) override
    {
        int n = 0;
        for (int fd : eventFds)
            if (n < max)
                fds[n++] = fd;
        return n;
    }
    // Counts each turn of the editor's event work. A ready descriptor and a timer tick both end up
    // here, so one of each makes 2.
    void OnEditorEvents() override { pumped++; }
    std::vector<int> eventFds{7, 9};
    int pumped = 0;
    void OnReset() override { resets++; }
    // Stores into a fixed array, so that recording a message allocates nothing while
    // ProcessAllocatesNothing is counting. Messages beyond the 64th are dropped.
    void ProcessMidiMsg(const IMidiMsg& msg) override
    {
        if (received < 64)
            in[received++] = msg;
    }
    // Notes what it was given and leaves the output buffers untouched, so the zeros that
    // OutputsAreSilencedIn32And64Bits looks for cannot come from here.
    void ProcessBlock(float**, float** outputs, int nFrames) override
    {
        blocks++;
        // Taken inside the call, because the tests want the time as the plug-in sees it during
        // this very block.
        lastTime = GetTimeInfo();
        lastOutputs = outputs;
        lastChans = NOutChansConnected();
        lastFrames = nFrames;
        // Sent from within the block, with offsets counted from its first frame. The list is not
        // emptied afterwards, so each later block sends the same messages again.
        for (int i = 0; i < toSendCount; i++)
            SendMidiMsg(toSend[i]);
    }

    // Writes 4 bytes of magic, four 32-bit values, a 32-bit payload length and then the payload.
    // The length therefore stands at byte 4 + 4 * 4 = 20 and the payload at byte 24, offsets the
    // state tests use directly.
    bool SerializeState(plug::IByteChunk& chunk) const override
    {
        // The tag 'Cnt2' with its lowest byte first, as a little-endian word would lie in memory.
        chunk.PutBytes("2tnC", 4);
        for (int32_t v : {1000, 500, -40, 20})
            chunk.PutInt32(v);
        chunk.PutInt32(static_cast<int32_t>(payload.size()));
        chunk.PutBytes(payload.data(), static_cast<int>(payload.size()));
        return true;
    }
    // Answers 0 when the magic is not there or does not match, -1 when the magic is right but the
    // rest is damaged, and otherwise the position just after the payload.
    int UnserializeState(const plug::IByteChunk& chunk, int pos) override
    {
        char magic[4];
        int32_t length = 0;
        if (chunk.GetBytes(magic, 4, pos) < 0 || std::memcmp(magic, "2tnC", 4) != 0)
            return 0;
        // Skips the magic and the four values, 4 + 16 = 20 bytes, without looking at them. A read
        // past the end of the chunk shows as a negative position.
        const int at = chunk.GetInt32(&length, pos + 20);
        if (at < 0 || length < 0)
            return -1;
        // One byte more than needed, so that data() points at real storage even for a payload of
        // length 0. The spare byte is taken off again before the vector is kept.
        std::vector<uint8_t> bytes(static_cast<size_t>(length) + 1);
        const int end = chunk.GetBytes(bytes.data(), length, at);
        if (end < 0)
            return -1;
        bytes.pop_back();
        // Assigned once every read has succeeded, so a failed load leaves the old payload in place
        // and applied unchanged. The tests use applied to tell one load from none or two.
        payload = bytes;
        applied++;
        return end;
    }

    bool* m_deleted;
    int opened = 0, closed = 0, resets = 0, blocks = 0, applied = 0;
    int resizedW = 0, resizedH = 0;
    void* lastParent = nullptr;
    IMidiMsg in[64];
    int received = 0;
    IMidiMsg toSend[16];
    int toSendCount = 0;
    plug::ITimeInfo lastTime;
    float** lastOutputs = nullptr;
    // Starts at -1 because 0 channels is a real answer, expected when the host passes no outputs.
    int lastChans = -1, lastFrames = -1;
    std::vector<uint8_t> payload;
};

// ---- Host-side objects ----

template <class Iface> class HostObject : public Iface
{
public:
    // A host object that knows no further interface. It clears the out pointer on failure, as the
    // COM convention asks, so the caller is not left with a stale one.
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // Counts without ever deleting: these objects are locals or members of the tests. The count
    // starts at 1 for the test's own hold, so 2 means the plug-in side keeps one reference and 1
    // means it has let go.
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }
    uint32 refs = 1;
};

// A memory stream. readPiece > 0 hands out at most that many bytes per read;
// writeLimit >= 0 accepts only that many bytes in all.
class MemoryStream : public HostObject<IBStream>
{
public:
    // Reading at the end is no error: the result stays kResultOk and got says how few bytes came.
    // A caller that wants a whole record has to loop until it has it or gets 0.
    tresult read(void* buffer, int32 n, int32* got) override
    {
        // Reckoned in 64 bits because pos is one. With the position past the end the difference is
        // negative, which the later max turns into 0 bytes.
        int32 take = std::min<int64_t>(n, static_cast<int64_t>(bytes.size()) - pos);
        // With 24 bytes asked for and a readPiece of 5, the caller gets 5 and has to come back for
        // the other 19.
        if (readPiece > 0)
            take = std::min(take, readPiece);
        take = std::max(take, 0);
        // An empty vector may have no storage at all, so the copy is skipped rather than made with
        // a null source.
        if (take > 0)
            std::memcpy(buffer, bytes.data() + pos, static_cast<size_t>(take));
        pos += take;
        if (got != nullptr)
            *got = take;
        return kResultOk;
    }
    // Appends at the end whatever pos is, and does not move pos. A short write is reported through
    // put alone while the result stays kResultOk, so the caller has to compare the count.
    tresult write(void* buffer, int32 n, int32* put) override
    {
        int32 take = n;
        // With a limit of 10 and 24 bytes offered to an empty stream, 10 are taken; the next call
        // gets 10 - 10 = 0.
        if (writeLimit >= 0)
            take = std::min<int32>(n, writeLimit - static_cast<int32>(bytes.size()));
        const auto* b = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), b, b + take);
        if (put != nullptr)
            *put = take;
        return kResultOk;
    }
    // Takes the position as counted from the start and ignores the mode, so relative seeks do not
    // work on this stream.
    tresult seek(int64 p, int32, int64* result) override
    {
        pos = p;
        if (result != nullptr)
            *result = pos;
        return kResultOk;
    }
    tresult tell(int64* p) override
    {
        *p = pos;
        return kResultOk;
    }
    std::vector<uint8_t> bytes;
    int64 pos = 0;
    int32 readPiece = 0;
    int32 writeLimit = -1;
};

// Serves in both directions: a test fills events for the plug-in to read, or reads back what it
// added. Events are stored as copies, so the sender's event may be a local.
class EventList : public HostObject<IEventList>
{
public:
    int32 getEventCount() override { return static_cast<int32>(events.size()); }
    // Answers a bad index with a result code and leaves e alone, so a caller that ignores the code
    // reads its own old event.
    tresult getEvent(int32 i, Event& e) override
    {
        if (i < 0 || i >= getEventCount())
            return kInvalidArgument;
        e = events[static_cast<size_t>(i)];
        return kResultOk;
    }
    tresult addEvent(Event& e) override
    {
        events.push_back(e);
        return kResultOk;
    }
    std::vector<Event> events;
};

// One parameter's changes within a block, as pairs of frame offset and value. The tests list the
// points in time order. addPoint refuses, since the tests use these queues as input.
class ParamQueue : public HostObject<IParamValueQueue>
{
public:
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return static_cast<int32>(points.size()); }
    tresult getPoint(int32 i, int32& offset, ParamValue& value) override
    {
        if (i < 0 || i >= getPointCount())
            return kInvalidArgument;
        offset = points[static_cast<size_t>(i)].first;
        value = points[static_cast<size_t>(i)].second;
        return kResultOk;
    }
    tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
    ParamID id = 0;
    std::vector<std::pair<int32, double>> points;
};

// Hands out pointers into its own vector; they stay good as long as queues is not changed, so a
// test fills it before calling process. Adding through the interface answers null.
class ParamChanges : public HostObject<IParameterChanges>
{
public:
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* getParameterData(int32 i) override
    {
        return (i >= 0 && i < getParameterCount()) ? &queues[static_cast<size_t>(i)] : nullptr;
    }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
    std::vector<ParamQueue> queues;
};

// Accepts every edit and keeps nothing. The tests use its reference count to see when the
// controller takes and drops it.
class ComponentHandler : public HostObject<IComponentHandler>
{
public:
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32) override { return kResultOk; }
};

// Keeps one entry per registration, as hosts that list descriptors do;
// an unregistration removes one entry.
class RunLoop : public HostObject<IRunLoop>
{
public:
    // Takes a reference for each entry, so a view that forgets to unregister would not reach 0 on
    // its last release. A handler with two descriptors is listed and counted twice.
    tresult registerEventHandler(IEventHandler* h, FileDescriptor fd) override
    {
        h->addRef();
        handlers.push_back({h, fd});
        return kResultOk;
    }
    // Removes the first entry for the handler and returns. With {h, 7} and {h, 9} listed, one call
    // leaves {h, 9}, so a view with two descriptors has to unregister twice.
    tresult unregisterEventHandler(IEventHandler* h) override
    {
        for (size_t i = 0; i < handlers.size(); ++i)
            if (handlers[i].first == h)
            {
                // The entry leaves the list before the reference is dropped, so the list holds no
                // pointer to an object that may just have been deleted. The loop must end here, as
                // the erase has shifted the entries behind it.
                handlers.erase(handlers.begin() + static_cast<long>(i));
                h->release();
                return kResultOk;
            }
        return kInvalidArgument;
    }
    tresult registerTimer(ITimerHandler* t, TimerInterval ms) override
    {
        t->addRef();
        timers.push_back({t, ms});
        return kResultOk;
    }
    // Works like the handler side: one entry and one reference go per call, and an unknown timer
    // is answered with kInvalidArgument.
    tresult unregisterTimer(ITimerHandler* t) override
    {
        for (size_t i = 0; i < timers.size(); ++i)
            if (timers[i].first == t)
            {
                timers.erase(timers.begin() + static_cast<long>(i));
                t->release();
                return kResultOk;
            }
        return kInvalidArgument;
    }
    std::vector<std::pair<IEventHandler*, FileDescriptor>> handlers;
    std::vector<std::pair<ITimerHandler*, TimerInterval>> timers;
};

// The window side of a host. It carries its run loop as a member with a count of its own, so a
// test can check separately that the view gave back the frame and the loop.
class PlugFrame : public HostObject<IPlugFrame>
{
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        *obj = nullptr;
        // Compares all 16 bytes. Any other identifier is refused, even that of FUnknown.
        if (std::memcmp(iid, kIRunLoopIID.bytes, 16) != 0)
            return kNoInterface;
        // The pointer handed out counts as a reference the caller has to release, which is why the
        // view tests expect runLoop.refs to be 2 once the frame is set.
        runLoop.addRef();
        *obj = static_cast<IRunLoop*>(&runLoop);
        return kResultOk;
    }
    // Records the request and returns; it does not call onSize back. The rectangle is copied
    // because the caller's may be gone when the test looks at it.
    tresult resizeView(IPlugView* view, ViewRect* r) override
    {
        lastView = view;
        lastRect = *r;
        return kResultOk;
    }
    RunLoop runLoop;
    IPlugView* lastView = nullptr;
    ViewRect lastRect{};
};

// Asks for an interface and returns null if it is refused. The cast from void* is unchecked, so
// iid has to belong to T or to an interface that begins with it. The caller owns the reference and
// has to release it.
template <class T> T* Query(FUnknown* unknown, const Uid& iid)
{
    void* obj = nullptr;
    if (unknown->queryInterface(iid.bytes, &obj) != kResultOk)
        return nullptr;
    return static_cast<T*>(obj);
}

// One instance set up as a host sets it up: initialized, 32-bit, 128 frames.
struct Instance
{
    // The order of these members matters, because they are initialised from top to bottom: the
    // plug-in takes the address of deleted, the object takes the plug-in, and the interface
    // pointers come from the object.
    bool deleted = false;
    TestPlug* plug = new TestPlug(&deleted);
    // Takes over the plug-in, which goes when the object's last reference does. The object starts
    // with one reference, the one the destructor below gives back.
    VST3Instance* object = new VST3Instance(plug);
    IComponent* component = object->AsComponent();
    IAudioProcessor* processor = static_cast<IAudioProcessor*>(object);
    // Plain casts add no reference, so controller and processor must not be released. They are
    // good for as long as component is.
    IEditController* controller =
        static_cast<IEditController*>(static_cast<plug::detail::ControllerSide*>(object));

    // Gives back the first reference. A test that queried further interfaces has to release those
    // itself, or the object outlives the test.
    ~Instance() { component->release(); }

    // Follows the order the instance insists on: setActive before setupProcessing is answered with
    // kNotInitialized, as a later test shows. A failed ASSERT leaves this function, not the
    // calling test.
    void SetUp(int32 frames = 128, int32 sampleSize = kSample32)
    {
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        ProcessSetup setup{kRealtime, sampleSize, frames, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(1), kResultOk);
        ASSERT_EQ(processor->setProcessing(1), kResultOk);
    }
};

// A 32-bit stereo block with its host buffers filled with garbage.
struct Block
{
    // Wires up one process call: no audio input, one stereo output, event lists both ways, a
    // parameter list and a context. The structures point at members of the same Block, so it must
    // stay where it was built; a copy would still point into the original.
    explicit Block(int32 frames = 128)
    {
        // A value other than zero, so a channel that nobody wrote is told apart from one that was
        // silenced.
        for (auto& c : channels)
            c.assign(static_cast<size_t>(frames), 9.0f);
        ptrs[0] = channels[0].data();
        ptrs[1] = channels[1].data();
        bus.numChannels = 2;
        bus.silenceFlags = 0;
        bus.channelBuffers32 = ptrs;
        // Must come before the assignments. It leaves the inputs and the output parameter list
        // null and their count 0, which is what a plug-in without audio inputs is given.
        std::memset(&data, 0, sizeof(data));
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &bus;
        data.inputEvents = &in;
        data.outputEvents = &out;
        data.inputParameterChanges = &params;
        data.processContext = &context;
        // State 0 marks no transport field as valid, so a test that needs tempo or position sets
        // both the field and its bit.
        std::memset(&context, 0, sizeof(context));
    }
    std::vector<float> channels[2];
    float* ptrs[2];
    AudioBusBuffers bus;
    ProcessData data;
    EventList in, out;
    ParamChanges params;
    ProcessContext context;
};

// Builds one host event. The amount becomes the velocity of a note or the pressure of a poly
// pressure event; for another type only type and offset are set, which is enough for the data
// event the tests send.
Event NoteEvent(uint16 type, int16 channel, int16 pitch, float amount, int32 offset)
{
    Event e;
    // Clears the whole record first, so the bus index, the flags and any payload not set below are
    // zero and not stack contents.
    std::memset(&e, 0, sizeof(e));
    e.type = type;
    e.sampleOffset = offset;
    // The records list their fields in different orders: here tuning comes before velocity and the
    // note id is last, while note-off has velocity, note id, tuning. The -1 says that the note has
    // no id.
    if (type == Event::kNoteOnEvent)
        e.noteOn = {channel, pitch, 0.0f, amount, 0, -1};
    else if (type == Event::kNoteOffEvent)
        e.noteOff = {channel, pitch, amount, -1, 0.0f};
    else if (type == Event::kPolyPressureEvent)
        e.polyPressure = {channel, pitch, amount, -1};
    return e;
}

// ---- Identity, counts, host order ----

TEST(VST3Instance, EveryInterfaceIsTheSameObjectWithExactCounts)
{
    Instance inst;
    const Uid* iids[] = {
        &kFUnknownIID,        &kIPluginBaseIID,      &kIComponentIID,
        &kIAudioProcessorIID, &kIEditControllerIID,  &kIMidiMappingIID,
        &kIUnitInfoIID,       &kIConnectionPointIID, &kIProcessContextRequirementsIID};
    // The one reference inst holds. Each query in the loop adds one that is kept on purpose, so
    // after the nine interfaces the count is 10.
    uint32 expected = 1;
    for (const Uid* iid : iids)
    {
        auto* unknown = Query<FUnknown>(inst.component, *iid);
        ASSERT_NE(unknown, nullptr);
        expected++;
        // Every interface answers for the whole object: back to IComponent.
        auto* again = Query<IComponent>(unknown, kIComponentIID);
        // The same pointer has to come back from each interface, since hosts compare such pointers
        // to tell objects apart. The extra reference is released at once, which also reads the
        // count: it must be back at expected.
        EXPECT_EQ(again, inst.component);
        EXPECT_EQ(again->release(), expected);
    }
    // Starts as a non-null value, so that the check for null below proves the refused query
    // cleared it.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(inst.component->queryInterface(kIPlugViewIID.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(inst.component->queryInterface(kIComponentIID.bytes, nullptr), kInvalidArgument);
    // Gives back the nine kept references, 10 down to 1, so the returned counts run from 9 to 1.
    // The last one stays with inst, whose destructor still needs it.
    for (uint32 i = expected; i > 1; i--)
        EXPECT_EQ(inst.component->release(), i - 1);
    EXPECT_FALSE(inst.deleted);
    // A matched pair on a live object, to show that both calls return the new count.
    EXPECT_EQ(inst.component->addRef(), 2u);
    EXPECT_EQ(inst.component->release(), 1u);
}

TEST(VST3Instance, LastReleaseDeletesThePlugIn)
{
    // Built by hand, not through Instance, whose destructor would release once more after the
    // object is gone.
    bool deleted = false;
    auto* object = new VST3Instance(new TestPlug(&deleted));
    IComponent* component = object->AsComponent();
    auto* processor = Query<IAudioProcessor>(component, kIAudioProcessorIID);
    // The first pointer goes first while another interface still holds the object. The final
    // release through the processor has to delete everything, so it does not matter which side a
    // host lets go last.
    EXPECT_EQ(component->release(), 1u);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(processor->release(), 0u);
    EXPECT_TRUE(deleted);
}

TEST(VST3Instance, HostOrderFromCreationToProcessing)
{
    Instance inst;
    TUID cid;
    // Component and controller are one object, so there is no separate controller class to name. A
    // host takes this answer as its cue to query the component for the controller.
    EXPECT_EQ(inst.component->getControllerClassId(cid), kResultFalse);
    EXPECT_EQ(inst.component->initialize(nullptr), kResultOk);
    auto* controller = Query<IEditController>(inst.component, kIEditControllerIID);
    ASSERT_NE(controller, nullptr);
    // The controller side of the same object is already initialized.
    EXPECT_EQ(controller->initialize(nullptr), kResultFalse);
    // Declared after inst and so destroyed before it. The reference to it therefore has to be
    // dropped by terminate below, not by the destructor of inst.
    ComponentHandler handler;
    EXPECT_EQ(controller->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.refs, 2u);

    // Follows from the configuration: no audio input, one stereo output, and one event bus for
    // each direction of MIDI.
    EXPECT_EQ(inst.component->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(inst.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(inst.component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(inst.component->getBusCount(kEvent, kOutput), 1);
    BusInfo bus;
    ASSERT_EQ(inst.component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    // With no audio input, index 0 is already out of range; for the event output it is index 1,
    // the first after the only bus.
    EXPECT_EQ(inst.component->getBusInfo(kAudio, kInput, 0, bus), kInvalidArgument);
    EXPECT_EQ(inst.component->getBusInfo(kEvent, kOutput, 1, bus), kInvalidArgument);
    EXPECT_EQ(inst.component->activateBus(kEvent, kInput, 0, 1), kResultOk);
    EXPECT_EQ(inst.component->activateBus(kEvent, kOutput, 0, 1), kResultOk);
    EXPECT_EQ(inst.component->activateBus(kAudio, kInput, 0, 1), kInvalidArgument);

    // One arrangement is accepted: no inputs and a single stereo output. Each refused call differs
    // from it in one point, namely an input too many, mono, or no output at all.
    SpeakerArrangement stereo = kSpeakerArrStereo, mono = kSpeakerArrMono;
    EXPECT_EQ(inst.processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    EXPECT_EQ(inst.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(inst.processor->setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
    EXPECT_EQ(inst.processor->setBusArrangements(nullptr, 0, nullptr, 0), kResultFalse);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(inst.processor->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, kSpeakerArrStereo);
    EXPECT_EQ(inst.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(inst.processor->canProcessSampleSize(kSample64), kResultTrue);
    // 2 is neither of the two sample sizes, so a check that merely asked for a non-negative value
    // would show here.
    EXPECT_EQ(inst.processor->canProcessSampleSize(2), kResultFalse);

    auto* requirements =
        Query<IProcessContextRequirements>(inst.component, kIProcessContextRequirementsIID);
    using R = IProcessContextRequirements;
    // Compared as a whole, not bit by bit, so a requirement too many fails as well as one too few.
    EXPECT_EQ(requirements->getProcessContextRequirements(),
              uint32(R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic | R::kNeedCycleMusic |
                     R::kNeedTempo | R::kNeedTimeSignature | R::kNeedTransportState));
    requirements->release();

    ProcessSetup setup{kRealtime, kSample32, 128, 48000.0};
    EXPECT_EQ(inst.processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(inst.plug->GetSampleRate(), 48000.0);
    EXPECT_EQ(inst.component->setActive(1), kResultOk);
    EXPECT_EQ(inst.processor->setProcessing(1), kResultOk);
    // Counted over the whole set-up, so a step that resets once too often or not at all shows
    // here.
    EXPECT_EQ(inst.plug->resets, 2);

    Block block;
    EXPECT_EQ(inst.processor->process(block.data), kResultOk);
    EXPECT_EQ(inst.plug->blocks, 1);
    EXPECT_EQ(inst.plug->lastFrames, 128);
    EXPECT_EQ(inst.plug->lastChans, 2);

    // The way down mirrors the way up: processing stops, the object goes inactive, and then it is
    // terminated.
    EXPECT_EQ(inst.processor->setProcessing(0), kResultOk);
    EXPECT_EQ(inst.component->setActive(0), kResultOk);
    EXPECT_EQ(inst.component->terminate(), kResultOk);
    // terminate let go of the host's handler.
    EXPECT_EQ(handler.refs, 1u);
    // The reference from the query above is still open after terminate, which ends the session but
    // not the object. Releasing it leaves the count to inst.
    controller->release();
}

// ---- Faults: clear result codes, no crash ----

TEST(VST3Instance, CallsOutOfOrderOrWithBadArgumentsAnswerClearly)
{
    Instance inst;
    Block block;
    EXPECT_EQ(inst.component->terminate(), kNotInitialized);
    EXPECT_EQ(inst.processor->process(block.data), kNotInitialized);
    EXPECT_EQ(inst.component->initialize(nullptr), kResultOk);
    // Initialised but without a set-up: still no processing, and no activation either on the next
    // line. Each step has to find the one before it done.
    EXPECT_EQ(inst.processor->process(block.data), kNotInitialized);
    EXPECT_EQ(inst.component->setActive(1), kNotInitialized);

    // One fault for each row, the other values being good. NaN has its own row because it compares
    // false with everything, so a test for a rate of zero or less would let it through.
    struct SetupCase
    {
        int32 size, frames;
        double rate;
    } badSetups[] = {
        {kSample32, 0, 48000.0},       {kSample32, -1, 48000.0},
        {kSample32, 1 << 30, 48000.0}, {7, 128, 48000.0},
        {kSample32, 128, 0.0},         {kSample32, 128, std::numeric_limits<double>::quiet_NaN()}};
    for (const SetupCase& c : badSetups)
    {
        ProcessSetup setup{kRealtime, c.size, c.frames, c.rate};
        EXPECT_EQ(inst.processor->setupProcessing(setup), kInvalidArgument)
            << c.frames << " " << c.rate;
    }
    // A limit of 64 frames, half of what Block brings, so the next process call asks for more than
    // was agreed.
    ProcessSetup setup{kRealtime, kSample32, 64, 44100.0};
    ASSERT_EQ(inst.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(inst.component->setActive(1), kResultOk);
    // Set-up belongs to the inactive state.
    EXPECT_EQ(inst.processor->setupProcessing(setup), kResultFalse);

    EXPECT_EQ(inst.processor->process(block.data), kInvalidArgument); // 128 > 64 frames
    // A refused block must not reach the plug-in at all; an error code after the call would be too
    // late.
    EXPECT_EQ(inst.plug->blocks, 0);
    block.data.numSamples = -1;
    EXPECT_EQ(inst.processor->process(block.data), kInvalidArgument);
    block.data.numSamples = 64;
    // Set-up fixed 32-bit samples, and 5 is no sample size at all.
    block.data.symbolicSampleSize = 5;
    EXPECT_EQ(inst.processor->process(block.data), kInvalidArgument);
    block.data.symbolicSampleSize = kSample32;

    // Every optional part missing: the block still runs.
    block.data.processContext = nullptr;
    block.data.inputEvents = nullptr;
    block.data.outputEvents = nullptr;
    block.data.inputParameterChanges = nullptr;
    inst.plug->toSendCount = 1;
    // One message is sent although the output event list is null, so the framework has to drop it
    // and not follow the pointer. The values are offset, status and the two data bytes.
    inst.plug->toSend[0] = {0, 0x90, 60, 100};
    EXPECT_EQ(inst.processor->process(block.data), kResultOk);
    // Without a context the plug-in gets the values for an unknown position and the default tempo,
    // not what an earlier block left behind.
    EXPECT_EQ(inst.plug->lastTime.ppqPos, -1.0);
    EXPECT_EQ(inst.plug->lastTime.tempo, 120.0);
    // No outputs at all: the plug-in gets none.
    block.data.numOutputs = 0;
    block.data.outputs = nullptr;
    EXPECT_EQ(inst.processor->process(block.data), kResultOk);
    EXPECT_EQ(inst.plug->lastOutputs, nullptr);
    EXPECT_EQ(inst.plug->lastChans, 0);

    // Null out-pointers and unknown ids.
    EXPECT_EQ(inst.component->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(inst.component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(inst.controller->setComponentState(nullptr), kInvalidArgument);
    // A known id with a null text, and then the reverse, so each refusal has a single possible
    // cause.
    EXPECT_EQ(inst.controller->getParamStringByValue(IPlugVST3::kBypassParamID, 0.0, nullptr),
              kInvalidArgument);
    String128 text;
    EXPECT_EQ(inst.controller->getParamStringByValue(0x12345, 0.0, text), kInvalidArgument);
    ParamValue v = -1;
    EXPECT_EQ(inst.controller->getParamValueByString(IPlugVST3::kBypassParamID, nullptr, v),
              kInvalidArgument);
    EXPECT_EQ(inst.controller->setParamNormalized(0x12345, 0.5), kInvalidArgument);
    // Sixteen channels of four give the offsets 0 to 63, so 64 is the first that no longer names a
    // parameter.
    EXPECT_EQ(inst.controller->setParamNormalized(IPlugVST3::kMidiCCParamStartID + 64, 0.5),
              kInvalidArgument);
    // This call returns a value and no result code, so an unknown id has to be answered with a
    // plain number, here 0.
    EXPECT_EQ(inst.controller->getParamNormalized(0x12345), 0.0);
    ParameterInfo info;
    EXPECT_EQ(inst.controller->getParameterInfo(-1, info), kInvalidArgument);
    // The last good index is the count less one, so the count itself is the nearest wrong one.
    EXPECT_EQ(inst.controller->getParameterInfo(inst.controller->getParameterCount(), info),
              kInvalidArgument);
    EXPECT_EQ(inst.controller->createView(nullptr), nullptr);
    EXPECT_EQ(inst.controller->createView("other"), nullptr);
}

// ---- process(): conversions and transport ----

TEST(VST3Instance, HostEventsBecomeMidiForThePlugIn)
{
    Instance inst;
    inst.SetUp();
    Block block;
    // Rows with taken false expect no message, and their msg is not looked at. Velocities become
    // 7-bit values by clamping to 0 to 1, multiplying by 127 and rounding: 0.25 gives 31.75 and so
    // 32, and 0.1 gives 12.7 and so 13. NaN counts as 0. The status byte is the kind plus the
    // channel, so a note-on for channel 3 is 0x93.
    struct Case
    {
        Event event;
        bool taken;
        IMidiMsg msg;
    } cases[] = {
        {NoteEvent(Event::kNoteOnEvent, 3, 60, 1.0f, 10), true, {10, 0x93, 60, 127}},
        {NoteEvent(Event::kNoteOnEvent, 0, 61, 0.5f, 0), true, {0, 0x90, 61, 64}}, // lround(63.5)
        {NoteEvent(Event::kNoteOnEvent, 15, 62, 2.0f, 0), true, {0, 0x9F, 62, 127}},
        {NoteEvent(Event::kNoteOnEvent, 1, 63, -0.5f, 0), true, {0, 0x91, 63, 0}},
        {NoteEvent(Event::kNoteOnEvent, 1, 64, std::nanf(""), 0), true, {0, 0x91, 64, 0}},
        {NoteEvent(Event::kNoteOffEvent, 2, 60, 0.25f, 127), true, {127, 0x82, 60, 32}},
        {NoteEvent(Event::kPolyPressureEvent, 4, 70, 0.1f, 5), true, {5, 0xA4, 70, 13}},
        // Offsets outside the block are clamped to it.
        {NoteEvent(Event::kNoteOnEvent, 0, 60, 1.0f, -5), true, {0, 0x90, 60, 127}},
        {NoteEvent(Event::kNoteOnEvent, 0, 60, 1.0f, 1000), true, {127, 0x90, 60, 127}},
        // Not taken: bad channel or pitch, sysex.
        {NoteEvent(Event::kNoteOnEvent, 16, 60, 1.0f, 0), false, {}},
        {NoteEvent(Event::kNoteOnEvent, 0, 128, 1.0f, 0), false, {}},
        {NoteEvent(Event::kDataEvent, 0, 0, 0, 0), false, {}},
    };
    // All events go into one block, so the test also checks that their order is kept and that a
    // refused event does not stop the ones after it.
    for (const Case& c : cases)
        block.in.events.push_back(c.event);
    ASSERT_EQ(inst.processor->process(block.data), kResultOk);
    int next = 0;
    for (size_t i = 0; i < std::size(cases); i++)
    {
        SCOPED_TRACE(i);
        if (!cases[i].taken)
            continue;
        // Has to stop the test when too few messages came, or the next line would read a slot
        // nobody filled.
        ASSERT_LT(next, inst.plug->received);
        const IMidiMsg& got = inst.plug->in[next++];
        EXPECT_EQ(got.offset, cases[i].msg.offset);
        EXPECT_EQ(got.status, cases[i].msg.status);
        EXPECT_EQ(got.data1, cases[i].msg.data1);
        EXPECT_EQ(got.data2, cases[i].msg.data2);
    }
    // Equality at the end rules out extra messages, for instance one made from a refused event.
    EXPECT_EQ(next, inst.plug->received);
}

TEST(VST3Instance, PlugInMidiBecomesHostEvents)
{
    Instance inst;
    inst.SetUp();
    Block block;
    // The columns serve several kinds of event: a is the pitch or the controller number, b and b2
    // are the two controller values, and amount is a velocity or a pressure. A note-on with
    // velocity 0 becomes a note-off. Program change, channel pressure and pitch bend travel as
    // controllers 130, 128 and 129, bend with both data bytes.
    struct Case
    {
        IMidiMsg msg;
        uint16 type; // 0xFFFE: dropped
        int channel, a, b, b2;
        float amount;
    } cases[] = {
        {{3, 0x92, 60, 100}, Event::kNoteOnEvent, 2, 60, 0, 0, 100 / 127.0f},
        {{4, 0x92, 60, 0}, Event::kNoteOffEvent, 2, 60, 0, 0, 0.0f},
        {{5, 0x81, 61, 64}, Event::kNoteOffEvent, 1, 61, 0, 0, 64 / 127.0f},
        {{6, 0xA3, 62, 127}, Event::kPolyPressureEvent, 3, 62, 0, 0, 1.0f},
        {{7, 0xB4, 7, 100}, Event::kLegacyMIDICCOutEvent, 4, 7, 100, 0, 0},
        {{8, 0xC5, 9, 0}, Event::kLegacyMIDICCOutEvent, 5, 130, 9, 0, 0},
        {{9, 0xD6, 77, 0}, Event::kLegacyMIDICCOutEvent, 6, 128, 77, 0, 0},
        {{10, 0xE2, 0x01, 0x7F}, Event::kLegacyMIDICCOutEvent, 2, 129, 0x01, 0x7F, 0},
        {{500, 0xB0, 1, 2}, Event::kLegacyMIDICCOutEvent, 0, 1, 2, 0, 0}, // offset clamped to 127
        {{0, 0xF8, 0, 0}, 0xFFFE, 0, 0, 0, 0, 0},
    };
    // The plug-in sends all of these from its one block. Its list has room for 16 messages, which
    // bounds how many rows this table may have.
    for (const Case& c : cases)
        inst.plug->toSend[inst.plug->toSendCount++] = c.msg;
    ASSERT_EQ(inst.processor->process(block.data), kResultOk);
    // The last row, a real-time clock byte, has no event to become, so one fewer comes out than
    // went in. The ASSERT also guards the indexing below, which relies on the dropped row being
    // last.
    ASSERT_EQ(block.out.events.size(), std::size(cases) - 1);
    for (size_t i = 0; i + 1 < std::size(cases); i++)
    {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const Event& e = block.out.events[i];
        EXPECT_EQ(e.type, c.type);
        EXPECT_EQ(e.busIndex, 0);
        // The block has 128 frames, so the last valid offset is 127; the message sent at 500 has
        // to arrive there.
        EXPECT_EQ(e.sampleOffset, std::min(c.msg.offset, 127));
        // The type decides which payload of the event may be read, so each branch looks at its own
        // one.
        if (c.type == Event::kNoteOnEvent)
        {
            EXPECT_EQ(e.noteOn.channel, c.channel);
            EXPECT_EQ(e.noteOn.pitch, c.a);
            EXPECT_FLOAT_EQ(e.noteOn.velocity, c.amount);
        }
        else if (c.type == Event::kNoteOffEvent)
        {
            EXPECT_EQ(e.noteOff.channel, c.channel);
            EXPECT_EQ(e.noteOff.pitch, c.a);
            EXPECT_FLOAT_EQ(e.noteOff.velocity, c.amount);
        }
        else if (c.type == Event::kPolyPressureEvent)
        {
            EXPECT_EQ(e.polyPressure.channel, c.channel);
            EXPECT_EQ(e.polyPressure.pitch, c.a);
            EXPECT_FLOAT_EQ(e.polyPressure.pressure, c.amount);
        }
        else
        {
            EXPECT_EQ(e.midiCCOut.channel, c.channel);
            EXPECT_EQ(e.midiCCOut.controlNumber, c.a);
            EXPECT_EQ(e.midiCCOut.value, c.b);
            EXPECT_EQ(e.midiCCOut.value2, c.b2);
        }
    }
}

TEST(VST3Instance, ParameterChangesTakeTheLastPointOfEachQueue)
{
    Instance inst;
    inst.SetUp();
    Block block;
    ParamQueue bypass;
    bypass.id = IPlugVST3::kBypassParamID;
    // First and last point fall on different sides: 0.0 would leave bypass off, 0.9 switches it
    // on. A true result therefore shows that the last point was used.
    bypass.points = {{0, 0.0}, {10, 0.9}};
    // Channel 2's pitch bend (usable index 3 of 4 per channel) at 1.0.
    ParamQueue bend;
    // Ids run by channel and then by table index, four to a channel: 2 * 4 + 3 = 11 after the
    // first.
    bend.id = IPlugVST3::kMidiCCParamStartID + 2 * 4 + 3;
    // The value 1.0 is full bend, 16383 in 14 bits, so both data bytes become 0x7F. The point at
    // 0.2 must leave no message of its own.
    bend.points = {{3, 0.2}, {400, 1.0}};
    // A queue without points has no last one to take, so it must cause no message and no read
    // before the start of the list.
    ParamQueue empty;
    empty.id = IPlugVST3::kMidiCCParamStartID;
    ParamQueue unknown;
    unknown.id = 0x7777;
    unknown.points = {{0, 0.5}};
    block.params.queues = {bypass, bend, empty, unknown};
    ASSERT_EQ(inst.processor->process(block.data), kResultOk);
    EXPECT_TRUE(inst.plug->GetBypassed());
    // Exactly one message, from the bend. Bypass is a state and sends no MIDI, and the empty and
    // the unknown queue are passed over.
    ASSERT_EQ(inst.plug->received, 1);
    EXPECT_EQ(inst.plug->in[0].status, 0xE2);
    EXPECT_EQ(inst.plug->in[0].data1, 0x7F);
    EXPECT_EQ(inst.plug->in[0].data2, 0x7F);
    EXPECT_EQ(inst.plug->in[0].offset, 127); // clamped to the block
    // A controller change from the host is also queued for the editor, so the display can follow;
    // it is popped here as the editor would pop it.
    IMidiMsg toEditor;
    EXPECT_TRUE(inst.plug->PopEditorMidi(&toEditor));
    EXPECT_EQ(toEditor.status, 0xE2);
}

TEST(VST3Instance, ProcessContextBecomesTimeInfoWithValidity)
{
    // The conversion is called directly, without an instance, so the fields can be checked apart
    // from a running block.
    ProcessContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.projectTimeSamples = 4800;
    ctx.projectTimeMusic = 2.5;
    ctx.barPositionMusic = 0.0;
    ctx.cycleStartMusic = 4.0;
    ctx.cycleEndMusic = 8.0;
    ctx.tempo = 90.0;
    ctx.timeSigNumerator = 3;
    ctx.timeSigDenominator = 8;

    using P = ProcessContext;
    // Each group of fields is believed only if its bit is set. The bar position of 0.0 is chosen
    // with care: with its bit it is a real position, and it must not be confused with the -1 for
    // unknown.
    ctx.state = P::kPlaying | P::kCycleActive | P::kProjectTimeMusicValid | P::kTempoValid |
                P::kBarPositionValid | P::kCycleValid | P::kTimeSigValid;
    plug::ITimeInfo t = VST3Instance::TimeInfoFromContext(&ctx);
    EXPECT_EQ(t.samplePos, 4800.0);
    EXPECT_EQ(t.ppqPos, 2.5);
    EXPECT_EQ(t.tempo, 90.0);
    EXPECT_EQ(t.lastBar, 0.0);
    EXPECT_EQ(t.cycleStart, 4.0);
    EXPECT_EQ(t.cycleEnd, 8.0);
    EXPECT_EQ(t.numerator, 3);
    EXPECT_EQ(t.denominator, 8);
    EXPECT_TRUE(t.transportIsRunning);
    EXPECT_TRUE(t.transportLoopEnabled);

    // Nothing marked valid: the "not valid" values, whatever the fields hold.
    ctx.state = 0;
    t = VST3Instance::TimeInfoFromContext(&ctx);
    // The sample position is passed on without any bit, unlike the musical fields below.
    EXPECT_EQ(t.samplePos, 4800.0);
    EXPECT_EQ(t.ppqPos, -1.0);
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.lastBar, -1.0);
    EXPECT_EQ(t.cycleStart, -1.0);
    EXPECT_EQ(t.cycleEnd, -1.0);
    EXPECT_EQ(t.numerator, 4);
    EXPECT_EQ(t.denominator, 4);
    EXPECT_FALSE(t.transportIsRunning);
    EXPECT_FALSE(t.transportLoopEnabled);

    // A signature marked valid but empty passes through, so the plug-in
    // sees no signature.
    ctx.state = P::kTimeSigValid;
    ctx.timeSigNumerator = 0;
    t = VST3Instance::TimeInfoFromContext(&ctx);
    EXPECT_EQ(t.numerator, 0);
}

TEST(VST3Instance, OutputsAreSilencedIn32And64Bits)
{
    // Each sample size gets its own instance, since the size is agreed at set-up and an active
    // object refuses a new one.
    for (int32 size : {kSample32, kSample64})
    {
        SCOPED_TRACE(size);
        Instance inst;
        inst.SetUp(128, size);
        Block block;
        // The 64-bit counterpart of the 9.0 in Block: a value that has to be gone after the call.
        std::vector<double> wide[2] = {std::vector<double>(128, 7.0),
                                       std::vector<double>(128, 7.0)};
        double* widePtrs[2] = {wide[0].data(), wide[1].data()};
        if (size == kSample64)
        {
            // The bus has to carry 64-bit pointers and the data has to say so, in agreement with
            // the set-up above, before process is called.
            block.bus.channelBuffers64 = widePtrs;
            block.data.symbolicSampleSize = kSample64;
        }
        ASSERT_EQ(inst.processor->process(block.data), kResultOk);
        // One bit for each channel: 1 for the left and 2 for the right make 3, which tells the
        // host that both are silent.
        EXPECT_EQ(block.bus.silenceFlags, 3u);
        for (int ch = 0; ch < 2; ch++)
        {
            // Each sample is checked, so a block silenced only in part does not pass.
            if (size == kSample64)
                EXPECT_TRUE(std::all_of(wide[ch].begin(), wide[ch].end(),
                                        [](double x) { return x == 0.0; }));
            else
                EXPECT_TRUE(std::all_of(block.channels[ch].begin(), block.channels[ch].end(),
                                        [](float x) { return x == 0.0f; }));
        }
        // The plug-in always gets float buffers of two channels.
        EXPECT_NE(inst.plug->lastOutputs, nullptr);
        EXPECT_EQ(inst.plug->lastChans, 2);
    }
}


TEST(VST3Instance, ProcessAllocatesNothing)
{
#ifdef CANTIVO_SANITIZER_COUNTS_ALLOCATIONS
    // Without a working counter the count would stay 0 and the test would pass without having
    // measured anything.
    ASSERT_TRUE(cantivo_test::SanitizerAllocationCountingAvailable());
    Instance inst;
    inst.SetUp();
    Block block;
    // The list belongs to the host side and grows as a vector does. Without room set aside here,
    // its own allocation would be charged to process.
    block.out.events.reserve(64);
    block.in.events = {NoteEvent(Event::kNoteOnEvent, 0, 60, 1.0f, 3),
                       NoteEvent(Event::kNoteOffEvent, 0, 60, 0.0f, 90)};
    ParamQueue cc;
    // Channel 0 and table index 1, so this is controller 7. It takes the block through the
    // parameter path in addition to the event path.
    cc.id = IPlugVST3::kMidiCCParamStartID + 1;
    cc.points = {{0, 0.5}};
    block.params.queues = {cc};
    inst.plug->toSend[0] = {0, 0x90, 60, 100};
    inst.plug->toSend[1] = {5, 0xE0, 0, 64};
    inst.plug->toSendCount = 2;
    block.context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
    block.context.tempo = 120.0;
    {
        // Everything that may allocate has been prepared before this line; from here to the end of
        // the braces the allocations of this thread are counted.
        cantivo_test::ThreadAllocationScope counted;
        for (int i = 0; i < 16; i++)
        {
            // Clearing keeps the room set aside above, so the same storage serves all 16 rounds.
            block.out.events.clear();
            inst.processor->process(block.data);
        }
        EXPECT_EQ(counted.Allocations(), 0);
    }
    // The results inside the loop are not looked at, so this shows that the blocks really ran; a
    // refused call would allocate nothing either.
    EXPECT_EQ(inst.plug->blocks, 16);
    EXPECT_EQ(block.out.events.size(), 2u);
#else
    GTEST_SKIP() << "counts through the sanitizer runtime";
#endif
}

// ---- State ----

std::vector<uint8_t> SavedState(Instance& inst)
{
    // Needs no set-up: the state tests save from instances that were never initialised. The check
    // is an EXPECT because the function has to return the bytes.
    MemoryStream out;
    EXPECT_EQ(inst.component->getState(&out), kResultOk);
    return out.bytes;
}

TEST(VST3Instance, StateRoundTripStopsAtItsOwnEnd)
{
    Instance saver;
    saver.plug->payload = {'M', 'e', 'l', 'X', 1, 2, 3};
    saver.plug->SetBypassed(true);
    const std::vector<uint8_t> saved = SavedState(saver);
    // 24 bytes up to the payload, 7 of payload and 4 for the bypass word, 35 in all.
    ASSERT_EQ(saved.size(), 24u + 7 + 4);
    EXPECT_EQ(std::memcmp(saved.data(), "2tnC", 4), 0);
    EXPECT_EQ(saved.back(), 0); // bypass int32 1, little-endian
    EXPECT_EQ(saved[saved.size() - 4], 1);

    // The host's stream runs on with its own data, handed out in pieces.
    for (int32 piece : {0, 1, 5})
    {
        SCOPED_TRACE(piece);
        Instance loader;
        MemoryStream in;
        in.bytes = saved;
        const char foreign[] = "FOREIGN DATA AFTER OUR STATE";
        in.bytes.insert(in.bytes.end(), foreign, foreign + sizeof(foreign));
        in.readPiece = piece;
        ASSERT_EQ(loader.component->setState(&in), kResultOk);
        // The position must stand just behind our 35 bytes. Reading further would take data that
        // belongs to whatever the host stored next.
        EXPECT_EQ(in.pos, static_cast<int64>(saved.size()));
        EXPECT_EQ(loader.plug->payload, saver.plug->payload);
        EXPECT_TRUE(loader.plug->GetBypassed());
        // The controller side has to show the loaded bypass as well, since a host reads it there.
        EXPECT_EQ(loader.controller->getParamNormalized(IPlugVST3::kBypassParamID), 1.0);
        // setComponentState with the same stream applies nothing again.
        in.pos = 0;
        EXPECT_EQ(loader.controller->setComponentState(&in), kResultOk);
        EXPECT_EQ(loader.plug->applied, 1);
        // The controller's own state is empty and leaves the stream alone.
        in.pos = 0;
        EXPECT_EQ(loader.controller->getState(&in), kResultOk);
        EXPECT_EQ(loader.controller->setState(&in), kResultOk);
        EXPECT_EQ(in.pos, 0);
        EXPECT_EQ(loader.plug->applied, 1);
    }
}

TEST(VST3Instance, HostileStatesApplyNothing)
{
    Instance saver;
    saver.plug->payload = std::vector<uint8_t>(40, 0xAB);
    const std::vector<uint8_t> saved = SavedState(saver);

    // Every truncation, including the bypass word.
    for (size_t n = 0; n < saved.size(); n++)
    {
        SCOPED_TRACE(n);
        Instance loader;
        MemoryStream in;
        in.bytes.assign(saved.begin(), saved.begin() + static_cast<long>(n));
        EXPECT_EQ(loader.component->setState(&in), kResultFalse);
        EXPECT_EQ(loader.plug->applied, 0);
    }

    // Byte flips anywhere in the header or the bypass word: whatever the
    // answer, reads stay inside the stream (ASan) and at most one apply.
    for (size_t i = 0; i < saved.size(); i++)
    {
        // Skips the 40 payload bytes at 24 to 63: the plug-in keeps any payload as it comes, so a
        // flip there is no damage it could notice.
        if (i >= 24 && i < saved.size() - 4)
            continue;
        SCOPED_TRACE(i);
        Instance loader;
        MemoryStream in;
        in.bytes = saved;
        // Inverts all eight bits, so the byte is sure to differ from what was saved.
        in.bytes[i] ^= 0xFF;
        const tresult result = loader.component->setState(&in);
        // Either answer is allowed, because the test plug-in does not look at the four values at
        // bytes 4 to 19 and a flip there can still load.
        EXPECT_TRUE(result == kResultOk || result == kResultFalse) << result;
        EXPECT_LE(loader.plug->applied, 1);
    }

    // Puts another payload length into a copy of the good state, at byte 20, and leaves everything
    // else as it was.
    auto withLength = [&](int32_t length)
    {
        std::vector<uint8_t> bytes = saved;
        std::memcpy(bytes.data() + 20, &length, 4);
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"negative length", withLength(-1)},
        {"huge length", withLength(0x7FFFFFFF)},
        {"just past the cap", withLength(VST3Instance::kMaxStatePayload + 1)},
        {"length past the stream", withLength(1000)},
        {"unknown magic",
         [&]
         {
             auto b = saved;
             b[0] = 'X';
             return b;
         }()},
        {"old form, cut short", {'v', 't', 'n', 'C', 10, 0, 0, 0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Instance loader;
        MemoryStream in;
        in.bytes = c.bytes;
        EXPECT_EQ(loader.component->setState(&in), kResultFalse);
        EXPECT_EQ(loader.plug->applied, 0);
        // A refused state must leave bypass alone too, and not just the payload.
        EXPECT_FALSE(loader.plug->GetBypassed());
    }
}

TEST(VST3Instance, ShortWritesAreReported)
{
    Instance inst;
    inst.plug->payload = std::vector<uint8_t>(100, 1);
    // The state takes 24 + 100 + 4 = 128 bytes. The limits stop the writing at once, inside the
    // header, and one byte before the end, where only the bypass word is cut.
    for (int32 limit : {0, 10, 127})
    {
        SCOPED_TRACE(limit);
        MemoryStream out;
        out.writeLimit = limit;
        EXPECT_EQ(inst.component->getState(&out), kResultFalse);
    }
}

// ---- Parameters, units, MIDI mapping ----

TEST(VST3Instance, ParametersUnitsAndMidiMapping)
{
    Instance inst;
    IEditController* c = inst.controller;
    // One bypass parameter and then four for each of the 16 channels, 65 in all.
    ASSERT_EQ(c->getParameterCount(), 1 + 16 * 4);
    ParameterInfo info;
    ASSERT_EQ(c->getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, IPlugVST3::kBypassParamID);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_EQ(info.unitId, 0);

    // Channel 2 (unit 3): controller 7, then pitch bend.
    ASSERT_EQ(c->getParameterInfo(1 + 2 * 4 + 1, info), kResultOk);
    EXPECT_EQ(info.id, IPlugVST3::kMidiCCParamStartID + 2 * 4 + 1);
    // Titles count channels from 1, so channel 2 reads "Ch 3". The unit id below follows the same
    // count, unit 0 being the root.
    EXPECT_EQ(std::u16string(info.title), u"Ch 3 CC 7: Volume");
    EXPECT_EQ(info.units[0], 0);
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_EQ(info.unitId, 3);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    ASSERT_EQ(c->getParameterInfo(1 + 2 * 4 + 3, info), kResultOk);
    EXPECT_EQ(std::u16string(info.title), u"Ch 3 Pitch Bend");
    // 0.5 is the centre of the bend range, so an untouched parameter means no bend; 0 would mean
    // full bend down.
    EXPECT_EQ(info.defaultNormalizedValue, 0.5);
    EXPECT_EQ(c->getParamNormalized(info.id), 0.5);

    // Values the host sets are kept, clamped, NaN as 0.
    const ParamID cc = IPlugVST3::kMidiCCParamStartID;
    // The first entry names the type and the others follow it. Out-of-range values are accepted
    // and clamped, not refused, so the result code is the same for each row.
    for (auto [in, kept] : {std::pair{0.25, 0.25}, {1.5, 1.0}, {-3.0, 0.0}, {std::nan(""), 0.0}})
    {
        EXPECT_EQ(c->setParamNormalized(cc, in), kResultOk);
        EXPECT_EQ(c->getParamNormalized(cc), kept) << in;
    }
    String128 text;
    ASSERT_EQ(c->getParamStringByValue(cc, 0.25, text), kResultOk);
    ParamValue back = -1;
    // The text goes straight back in, so the test fixes that value and text agree in both
    // directions but not how the text looks.
    ASSERT_EQ(c->getParamValueByString(cc, text, back), kResultOk);
    EXPECT_DOUBLE_EQ(back, 0.25);

    auto* mapping = Query<IMidiMapping>(inst.component, kIMidiMappingIID);
    ParamID id = 0;
    // The arguments are bus, channel and controller. Channel 1 and controller 7 give 1 * 4 + 1 = 5
    // after the first id.
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 1, 7, id), kResultTrue);
    EXPECT_EQ(id, IPlugVST3::kMidiCCParamStartID + 1 * 4 + 1);
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, kPitchBend, id), kResultTrue);
    EXPECT_EQ(id, IPlugVST3::kMidiCCParamStartID + 3);
    // One row for each reason to refuse: a second bus, a controller not in the table, program
    // change, and a channel above and below the range. All of them are answers to a fair question,
    // so the result is kResultFalse and not an argument error.
    for (auto [bus, channel, ctrl] :
         {std::tuple{1, 0, 7}, {0, 0, 0}, {0, 0, 130}, {0, 16, 7}, {0, -1, 7}})
        EXPECT_EQ(mapping->getMidiControllerAssignment(bus, static_cast<int16>(channel),
                                                       static_cast<int16>(ctrl), id),
                  kResultFalse)
            << bus << " " << channel << " " << ctrl;
    mapping->release();

    auto* units = Query<IUnitInfo>(inst.component, kIUnitInfoIID);
    // The root and one unit for each channel.
    ASSERT_EQ(units->getUnitCount(), 17);
    UnitInfo unit;
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    // Index 16 is the last unit and stands for channel 15, which is named "Ch 16" because names
    // count from 1.
    ASSERT_EQ(units->getUnitInfo(16, unit), kResultOk);
    EXPECT_EQ(unit.id, 16);
    EXPECT_EQ(unit.parentUnitId, 0);
    EXPECT_EQ(std::u16string(unit.name), u"Ch 16 MIDI CC's");
    EXPECT_EQ(unit.programListId, kNoProgramListId);
    EXPECT_EQ(units->getUnitInfo(17, unit), kInvalidArgument);
    // Starts as a value that is no unit id, so the 5 below must have been written by the call:
    // channel 4 belongs to unit 4 + 1.
    UnitID byBus = -5;
    EXPECT_EQ(units->getUnitByBus(kEvent, kInput, 0, 4, byBus), kResultTrue);
    EXPECT_EQ(byBus, 5);
    EXPECT_EQ(units->getUnitByBus(kEvent, kInput, 0, 16, byBus), kResultFalse);
    units->release();
}

// ---- The view ----

TEST(VST3Instance, EditorViewOpensResizesAndCloses)
{
    Instance inst;
    // The view comes with one reference that belongs to the caller and is released at the end of
    // the test.
    IPlugView* view = inst.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
    EXPECT_EQ(view->canResize(), kResultTrue);

    PlugFrame frame;
    EXPECT_EQ(view->setFrame(&frame), kResultOk);
    // The view keeps the frame while it is set, one reference beside the test's own.
    EXPECT_EQ(frame.refs, 2u);
    EXPECT_EQ(frame.runLoop.refs, 2u); // the view asked the frame for its run loop

    // The platform type is checked before anything is opened, so the plug-in must not have seen
    // this call.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(0x1234), "HWND"), kResultFalse);
    EXPECT_EQ(inst.plug->opened, 0);
    // The window number is made up. The test plug-in records it and does not use it as a window,
    // so it only has to arrive unchanged.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(0x1234), "X11EmbedWindowID"), kResultOk);
    EXPECT_EQ(inst.plug->opened, 1);
    EXPECT_EQ(inst.plug->lastParent, reinterpret_cast<void*>(0x1234));

    ViewRect r{};
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.getWidth(), 1200);
    EXPECT_EQ(r.getHeight(), 600);

    // The host's rectangle need not start at 0: 910 - 10 = 900 and 720 - 20 = 700 are what the
    // plug-in gets, not the right and bottom edges.
    ViewRect host{10, 20, 910, 720};
    EXPECT_EQ(view->onSize(&host), kResultOk);
    EXPECT_EQ(inst.plug->resizedW, 900);
    EXPECT_EQ(inst.plug->resizedH, 700);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);

    // Too small, within the limits, too large, and negative. The second row starts at 5, 5, so
    // width and height have to be worked out from the edges before they are compared.
    struct Clamp
    {
        ViewRect in;
        int32 w, h;
    } clamps[] = {{{0, 0, 100, 100}, 600, 300},
                  {{5, 5, 805, 405}, 800, 400},
                  {{0, 0, 20000, 20000}, 10000, 10000},
                  {{0, 0, -50, -50}, 600, 300}};
    // Taken by value, because checkSizeConstraint writes the allowed size back into the rectangle
    // it is given.
    for (Clamp c : clamps)
    {
        ASSERT_EQ(view->checkSizeConstraint(&c.in), kResultOk);
        EXPECT_EQ(c.in.getWidth(), c.w);
        EXPECT_EQ(c.in.getHeight(), c.h);
    }
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);

    // The editor resizes itself: the host's frame is asked.
    EXPECT_TRUE(inst.plug->EditorResizeFromUI(1300, 650, true));
    EXPECT_EQ(frame.lastView, view);
    EXPECT_EQ(frame.lastRect.getWidth(), 1300);
    EXPECT_EQ(frame.lastRect.getHeight(), 650);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(inst.plug->closed, 1);
    // A second removal finds nothing to remove and must not close the editor again.
    EXPECT_EQ(view->removed(), kResultFalse);

    // The view keeps the plug-in alive until it goes itself.
    inst.component->addRef();
    EXPECT_EQ(inst.component->release(), 2u);
    // The last reference to the view, which then gives back the frame, the run loop and its hold
    // on the plug-in.
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(frame.refs, 1u);
    EXPECT_EQ(frame.runLoop.refs, 1u);
    // Without a view the editor's resize reaches no host.
    EXPECT_FALSE(inst.plug->EditorResizeFromUI(1000, 500, true));
}

TEST(VST3Instance, ReleasingAnAttachedViewClosesTheEditor)
{
    Instance inst;
    PlugFrame frame;
    IPlugView* view = inst.controller->createView("editor");
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kResultOk);
    // The host skips removed(). The view has to close the editor and leave the loop itself on its
    // way out, or the loop would go on calling a deleted object.
    view->release();
    EXPECT_EQ(inst.plug->closed, 1);
    // Nothing of the view stays on the host's loop.
    EXPECT_TRUE(frame.runLoop.handlers.empty());
    EXPECT_TRUE(frame.runLoop.timers.empty());
    EXPECT_EQ(frame.runLoop.refs, 1u);
}

// The window layer runs on the host's run loop: a handler per descriptor and
// a 16 ms timer while attached, all taken back before the editor closes.
TEST(VST3Instance, AttachedViewRunsOnTheHostsRunLoop)
{
    Instance inst;
    IPlugView* view = inst.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    // No frame, so no run loop: no thread of ours may own the connection.
    EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kResultFalse);
    EXPECT_EQ(inst.plug->opened, 0);

    PlugFrame frame;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kResultOk);
    // One registration for each descriptor the plug-in named, 7 and 9, in that order.
    ASSERT_EQ(frame.runLoop.handlers.size(), 2u);
    EXPECT_EQ(frame.runLoop.handlers[0].second, 7);
    EXPECT_EQ(frame.runLoop.handlers[1].second, 9);
    ASSERT_EQ(frame.runLoop.timers.size(), 1u);
    EXPECT_EQ(frame.runLoop.timers[0].second, 16u);
    // Plays the host's loop by hand: one ready descriptor and one timer tick. Both have to reach
    // the same event work of the plug-in.
    frame.runLoop.handlers[0].first->onFDIsSet(7);
    frame.runLoop.timers[0].first->onTimer();
    EXPECT_EQ(inst.plug->pumped, 2);

    // A hostile host: attached twice, odd sizes, the frame taken away.
    EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kResultFalse);
    EXPECT_EQ(inst.plug->opened, 1);
    // A size of -1 means that the plug-in is not told. The last row is 4,000,000,000 wide, more
    // than 32 bits can hold signed, and must count as very wide, not negative. Its height of 50
    // passes although the minimum is 300: this call caps sizes at the top but takes small ones as
    // they come.
    struct Size
    {
        ViewRect rect;
        tresult result;
        int w, h;
    } sizes[] = {{{0, 0, 0, 0}, kInvalidArgument, -1, -1},
                 {{0, 0, -5, 300}, kInvalidArgument, -1, -1},
                 {{0, 0, 100000, 100000}, kResultOk, 10000, 10000},
                 {{-2000000000, 0, 2000000000, 50}, kResultOk, 10000, 50}};
    for (Size c : sizes)
    {
        // Set anew for each row, so a value from the row before cannot stand in for a call that
        // did not come.
        inst.plug->resizedW = inst.plug->resizedH = -1;
        EXPECT_EQ(view->onSize(&c.rect), c.result);
        EXPECT_EQ(inst.plug->resizedW, c.w);
        EXPECT_EQ(inst.plug->resizedH, c.h);
    }
    // Taking the frame away also takes away the loop, so the registrations have to go now, while
    // the view can still reach it. The editor itself stays open.
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_TRUE(frame.runLoop.handlers.empty());
    EXPECT_TRUE(frame.runLoop.timers.empty());
    // A new frame while attached: its loop takes over.
    PlugFrame second;
    // The editor is still attached, so the new loop gets the full set of registrations at once,
    // without another call to attached().
    ASSERT_EQ(view->setFrame(&second), kResultOk);
    EXPECT_EQ(second.runLoop.handlers.size(), 2u);
    EXPECT_EQ(second.runLoop.timers.size(), 1u);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(second.runLoop.handlers.empty());
    EXPECT_TRUE(second.runLoop.timers.empty());
    EXPECT_EQ(view->removed(), kResultFalse);
    EXPECT_EQ(inst.plug->closed, 1);
    EXPECT_EQ(view->release(), 0u);
    // Both loops are back to the test's own reference, so the change of frame left no hold on the
    // first.
    EXPECT_EQ(frame.runLoop.refs, 1u);
    EXPECT_EQ(second.runLoop.refs, 1u);
}

// removed() from a thread other than the host's UI thread: the window and
// its X connection belong to the UI thread, so the removal runs there on the
// loop's next turn, and the call neither waits for it nor touches the
// window. A plug-in that cannot reach its UI thread refuses, staying attached.
class QueuePlug : public IPlugVST3
{
public:
    QueuePlug() : IPlugVST3(TestConfig()) {}
    void* OpenWindow(void*) override { return nullptr; }
    void OnUIClose() override
    {
        // Notes the thread and not just the call, because the point of the test is where the
        // editor is closed.
        closedOn.push_back(std::this_thread::get_id());
    }
    int EditorEventFds(int* fds, int) override
    {
        fds[0] = 7;
        return 1;
    }
    bool PostToEditorThread(void (*task)(void*), void* data) override
    {
        // Read without the lock: the test changes it at times when no other thread of its own is
        // running.
        if (!hasQueue)
            return false;
        // Posting comes from the removing thread while the queue is emptied on the UI thread, so
        // both sides take this lock.
        std::lock_guard<std::mutex> lock(m_lock);
        m_tasks.emplace_back(task, data);
        return true;
    }
    void OnEditorEvents() override
    {
        std::vector<std::pair<void (*)(void*), void*>> tasks;
        {
            // The queue is swapped out under the lock and run after it is released. A task that
            // posted another one would otherwise wait for a lock its own thread holds.
            std::lock_guard<std::mutex> lock(m_lock);
            tasks.swap(m_tasks);
        }
        for (auto& t : tasks)
            t.first(t.second);
    }
    bool hasQueue = true;
    std::vector<std::thread::id> closedOn;

private:
    std::mutex m_lock;
    std::vector<std::pair<void (*)(void*), void*>> m_tasks;
};

tresult RemoveOnAnotherThread(IPlugView* view)
{
    tresult result = kInternalError;
    // The calling thread plays the UI thread and is blocked in join meanwhile. If removed() waited
    // for the UI thread, the two would wait for each other and the test would hang. After join the
    // result can be read without a lock.
    std::thread([&] { result = view->removed(); }).join();
    return result;
}

TEST(VST3Instance, RemovedFromAnotherThreadRunsOnTheUIThread)
{
    // Here the view is built around a plug-in on the stack with no VST3Instance behind it, so the
    // plug-in has to outlive the view; it is declared first for that reason.
    QueuePlug plug;
    PlugFrame frame;
    auto* view = new plug::PlugView(nullptr, &plug);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);

    // No queue to the UI thread: refused, nothing taken down.
    plug.hasQueue = false;
    ASSERT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kResultOk);
    // Refusing leaves everything in place, as the next checks show, so the host may still call
    // removed() from the right thread.
    EXPECT_EQ(RemoveOnAnotherThread(view), kResultFalse);
    EXPECT_TRUE(view->IsAttached());
    EXPECT_EQ(frame.runLoop.handlers.size(), 1u);
    EXPECT_TRUE(plug.closedOn.empty());
    plug.hasQueue = true;

    // Posted: done on the loop's next turn, on this (the UI) thread.
    EXPECT_EQ(RemoveOnAnotherThread(view), kResultOk);
    // To the host the view is detached at once, while the editor is still open. The registration
    // stays too, because the loop has to turn once more for the removal to run.
    EXPECT_FALSE(view->IsAttached());
    EXPECT_TRUE(view->IsRemovalPending());
    EXPECT_TRUE(plug.closedOn.empty());
    EXPECT_EQ(frame.runLoop.handlers.size(), 1u);
    EXPECT_EQ(RemoveOnAnotherThread(view), kResultFalse); // once only
    // The tick runs the queued removal, which closes the editor and takes this very timer off the
    // loop while its onTimer is still running.
    frame.runLoop.timers[0].first->onTimer();
    EXPECT_EQ(plug.closedOn, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_TRUE(frame.runLoop.handlers.empty());
    EXPECT_TRUE(frame.runLoop.timers.empty());

    // Reattached before the loop turned: the pending removal is done first.
    ASSERT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kResultOk);
    // This removal is still in the queue when the view is attached again. Closing and opening must
    // not change places, so attached() does the removal itself, hence two closings before the loop
    // has turned.
    EXPECT_EQ(RemoveOnAnotherThread(view), kResultOk);
    ASSERT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kResultOk);
    EXPECT_EQ(plug.closedOn.size(), 2u);
    EXPECT_FALSE(view->IsRemovalPending());
    // One registration and not two: the old one was taken back before the new one was made.
    EXPECT_EQ(frame.runLoop.handlers.size(), 1u);

    // The host releases the view before its loop turns: the view lives
    // until the removal has run, then goes.
    EXPECT_EQ(RemoveOnAnotherThread(view), kResultOk);
    // The loop now holds nothing of the view, so the references left are the test's own and those
    // of the queue.
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    // Held by the two queued removals (the one the reattach did at once).
    EXPECT_EQ(view->release(), 2u);
    // With the registrations gone, the test runs the queue itself. Of the two tasks the older has
    // nothing left to do, so the closings go from 2 to 3 and not to 4. Each task gives back its
    // reference, and the last one ends the view.
    plug.OnEditorEvents();
    EXPECT_EQ(plug.closedOn.size(), 3u);
    EXPECT_EQ(frame.runLoop.refs, 1u);
    EXPECT_EQ(frame.refs, 1u);
}

// Keys of the attached view reach the plug-in in the window layer's codes.
class KeyPlug : public IPlugVST3
{
public:
    KeyPlug() : IPlugVST3(TestConfig()) {}
    // Records the key in any case and answers as the test wishes, so what arrives and what is
    // reported back can be checked apart.
    bool OnKeyDown(int key, int modifiers) override
    {
        keys.push_back({key, modifiers});
        return takes;
    }
    std::vector<std::pair<int, int>> keys;
    bool takes = true;
};

TEST(VST3Instance, ViewKeysReachThePlugInAsWindowKeys)
{
    KeyPlug plug;
    PlugFrame frame;
    auto* view = new plug::PlugView(nullptr, &plug);
    // Not attached: no editor to take keys.
    EXPECT_EQ(view->onKeyDown(u'g', 0, 0), kResultFalse);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kResultOk);

    // The host's modifier bits are not those of the window layer. Read from the table below, shift
    // stays 1, alt goes from 2 to 4, command from 4 to 8 and control from 8 to 2, so alt with
    // shift, 3 here, arrives as 5.
    constexpr int16 kShift = 1, kAlt = 2, kCommand = 4, kControl = 8;
    // A row gives either a character or a virtual key code, or both, as with the space bar.
    // Letters arrive in upper case whether shift is down or not, and shift is passed as a
    // modifier. In the last row the code is 128 plus the distance from '0': 128 + 39 = 167 stands
    // for 'W'.
    struct Case
    {
        char16 character;
        int16 keyCode;
        int16 modifiers;
        int key;
        int windowModifiers;
    } cases[] = {
        // clang-format off
        {u'g', 0, 0, 'G', 0},           {u'G', 0, kShift, 'G', 1},
        {u'a', 0, kCommand, 'A', 8},    {u'a', 0, kControl, 'A', 2},
        {u'a', 0, kAlt | kShift, 'A', 5}, {u'+', 0, 0, '+', 0},
        {u' ', 7, 0, 32, 0},            {0, 1, 0, 8, 0},   // Space, Backspace
        {0, 22, 0, 127, 0},             {0, 6, 0, 27, 0},  // Delete, Escape
        {0, 4, 0, 13, 0},               {0, 19, 0, 13, 0}, // Return, Enter
        {0, 11, 0, 28, 0},              {0, 13, 0, 29, 0}, // Left, Right
        {0, 12, 0, 30, 0},              {0, 14, 0, 31, 0}, // Up, Down
        {0, 35, 0, '+', 0},             {0, 34, 0, '*', 0}, // keypad + and *
        {0, 37, 0, '-', 0},             {0, 27, 0, '3', 0}, // keypad - and 3
        {0, 40, 0, 4097, 0},            {0, 67, 0, 4111, 0}, // F1, F15
        {0, 10, 0, 1, 0},               {0, 16, 0, 12, 0}, // Home, Page Down
        {0, 128 + ('W' - '0'), 0, 'W', 0}, // a letter sent as a virtual key only
        // clang-format on
    };
    for (const Case& c : cases)
    {
        // Cleared for each row, so exactly one key has to come from one call.
        plug.keys.clear();
        EXPECT_EQ(view->onKeyDown(c.character, c.keyCode, c.modifiers), kResultTrue)
            << int(c.character) << "/" << c.keyCode;
        ASSERT_EQ(plug.keys.size(), 1u) << int(c.character) << "/" << c.keyCode;
        EXPECT_EQ(plug.keys[0].first, c.key) << int(c.character) << "/" << c.keyCode;
        EXPECT_EQ(plug.keys[0].second, c.windowModifiers) << int(c.character) << "/" << c.keyCode;
    }

    // A modifier alone, nothing at all or an unknown key is no key.
    plug.keys.clear();
    EXPECT_EQ(view->onKeyDown(0, 54, kShift), kResultFalse); // Shift alone
    EXPECT_EQ(view->onKeyDown(0, 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyDown(0, 3, 0), kResultFalse); // Clear
    EXPECT_EQ(view->onKeyDown(0, -5, 0), kResultFalse);
    // A character beyond what the window layer's key codes can express is refused and not cut down
    // to its low byte, which would be another key.
    EXPECT_EQ(view->onKeyDown(0x4E2D, 0, 0), kResultFalse);
    EXPECT_TRUE(plug.keys.empty());

    // The plug-in's answer is the view's.
    plug.takes = false;
    // A key the plug-in does not want is reported as not handled, so the host can use it for its
    // own shortcuts.
    EXPECT_EQ(view->onKeyDown(u'g', 0, 0), kResultFalse);
    ASSERT_EQ(view->removed(), kResultOk);
    plug.keys.clear();
    // After removal the view behaves as before it was attached: the key is refused without asking
    // the plug-in.
    EXPECT_EQ(view->onKeyDown(u'g', 0, 0), kResultFalse);
    EXPECT_TRUE(plug.keys.empty());
    EXPECT_EQ(view->release(), 0u);
}

} // namespace
