/*
 * Presents one reference-counted object to the host as component, audio processor, edit
 * controller, MIDI mapping and unit list, and forwards the work to m_plug. initialize must come
 * first and then setupProcessing, before setActive(true) or process is accepted. In process,
 * parameter changes and host notes reach the plug-in before its block runs, and the MIDI it sent
 * leaves as events afterwards. Saved state is a single stream, the plug-in's chunk followed by the
 * bypass word. m_paramValues holds the values the host reads back through the controller calls.
 */
#include "VST3Instance.h"

#include "PlugView.h"
#include "PluginFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plug
{

namespace
{

using namespace vst3;

bool SameUid(const char* a, const Uid& b)
{
    return std::memcmp(a, b.bytes, 16) == 0;
}

double ClampUnit(double value)
{
    // NaN needs its own test because each comparison inside std::clamp is false for it, so it
    // would come back unchanged.
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

// 0..1 as a MIDI data byte, rounded; NaN is 0.
uint8_t UnitToByte(double value)
{
    // 0.5 gives 63.5 and rounds to 64; 1.0 gives 127, the largest value a MIDI data byte can hold.
    return static_cast<uint8_t>(std::lround(ClampUnit(value) * 127.0));
}

// The two chunk forms the plug-in writes: 'Cnt2' (24-byte header, payload
// length at offset 20) and the older 'Cntv' (8 bytes, length at 4). The
// magic is stored little-endian, so the stream shows it reversed.
constexpr int kMaxStateHeader = 24;

// Needs only the first four bytes, so setComponentChunk can learn how much more header to read.
// Unknown magic gives -1 and the load stops there.
int StateHeaderSize(const uint8_t* magic)
{
    if (std::memcmp(magic, "2tnC", 4) == 0)
        return 24;
    if (std::memcmp(magic, "vtnC", 4) == 0)
        return 8;
    return -1;
}

int32_t ReadLE32(const uint8_t* p)
{
    // The bytes are widened to unsigned before shifting so that a high top byte cannot overflow a
    // signed int. 10 01 00 00 reads as 272; a top byte of 0x80 or more reads as negative, which
    // the length check in setComponentChunk rejects.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

// Reads exactly size bytes (hosts may hand them out in pieces); false when
// the stream ends or fails first.
bool ReadExactly(IBStream* stream, void* out, int32_t size)
{
    // A successful read of zero bytes counts as failure, otherwise the loop would never end at the
    // end of the stream. A size of zero succeeds without touching the stream, so an empty payload
    // is fine.
    auto* bytes = static_cast<uint8_t*>(out);
    int32_t done = 0;
    while (done < size)
    {
        int32_t got = 0;
        if (stream->read(bytes + done, size - done, &got) != kResultOk || got <= 0 ||
            got > size - done)
            return false;
        done += got;
    }
    return true;
}

bool WriteExactly(IBStream* stream, const void* data, int32_t size)
{
    // The cast only satisfies the stream's write signature. As in ReadExactly, short writes are
    // continued and a write that makes no progress fails.
    auto* bytes = static_cast<uint8_t*>(const_cast<void*>(data));
    int32_t done = 0;
    while (done < size)
    {
        int32_t put = 0;
        if (stream->write(bytes + done, size - done, &put) != kResultOk || put <= 0 ||
            put > size - done)
            return false;
        done += put;
    }
    return true;
}

// UTF-16 text of the host to ASCII for number parsing.
void Utf16ToAscii(const TChar* in, char* out, size_t capacity)
{
    // Non-ASCII characters become '?', which ends a number when strtod meets it. One place is kept
    // for the terminator, so a 64-byte buffer takes 63 characters; null input gives an empty
    // string.
    size_t i = 0;
    for (; in != nullptr && in[i] != 0 && i + 1 < capacity; i++)
        out[i] = in[i] < 0x80 ? static_cast<char>(in[i]) : '?';
    out[i] = 0;
}

void ZeroOutputs(const ProcessData& data, int32_t frames)
{
    // With no output buses or no frames there is nothing to clear and the silence flags are left
    // alone. Null channel pointers are skipped one by one, so a partly connected bus still has its
    // other channels cleared.
    if (data.outputs == nullptr || frames <= 0)
        return;
    for (int32_t bus = 0; bus < data.numOutputs; bus++)
    {
        AudioBusBuffers& b = data.outputs[bus];
        // In the VST3 bus layout the 32-bit and 64-bit pointer arrays share the same storage, so
        // this one test covers both sample sizes.
        if (b.channelBuffers32 == nullptr)
            continue;
        for (int32_t ch = 0; ch < b.numChannels; ch++)
        {
            if (data.symbolicSampleSize == kSample64)
            {
                if (b.channelBuffers64[ch] != nullptr)
                    std::memset(b.channelBuffers64[ch], 0,
                                sizeof(double) * static_cast<size_t>(frames));
            }
            else if (b.channelBuffers32[ch] != nullptr)
                std::memset(b.channelBuffers32[ch], 0, sizeof(float) * static_cast<size_t>(frames));
        }
        // One bit per channel: 3 is binary 11 and marks channels 0 and 1 as silent.
        b.silenceFlags = 3;
    }
}

} // namespace

VST3Instance::VST3Instance(IPlugVST3* plug) : m_plug(plug)
{
    m_paramCount = m_plug->ParamCount();
    // The cache is indexed by ParamIndex, with bypass in slot 0. A parameter the plug-in cannot
    // describe starts at 0.0, so no slot is left unset.
    m_paramValues.reset(new std::atomic<double>[static_cast<size_t>(m_paramCount)]);
    for (int i = 0; i < m_paramCount; i++)
    {
        ParamDesc desc;
        m_paramValues[i].store(m_plug->GetParamDesc(i, &desc) ? desc.defaultValue : 0.0,
                               std::memory_order_relaxed);
    }
}

VST3Instance::~VST3Instance()
{
    ReleaseHostObjects();
}

void VST3Instance::ReleaseHostObjects()
{
    // Runs from terminate and again from the destructor, which also covers a host that never calls
    // terminate. Setting both pointers to null keeps the second run from releasing twice.
    if (m_componentHandler != nullptr)
        m_componentHandler->release();
    m_componentHandler = nullptr;
    if (m_hostContext != nullptr)
        m_hostContext->release();
    m_hostContext = nullptr;
}

// ---- FUnknown ----

tresult VST3Instance::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr)
        return kInvalidArgument;
    void* found = nullptr;
    // Each interface is its own base subobject with its own table of calls, so the pointer must be
    // cast to exactly the one asked for. FUnknown is answered with the component side each time,
    // because hosts compare that pointer to tell whether two interfaces belong to the same object.
    if (SameUid(iid, kFUnknownIID) || SameUid(iid, kIPluginBaseIID) || SameUid(iid, kIComponentIID))
        found = AsComponent();
    else if (SameUid(iid, kIAudioProcessorIID))
        found = static_cast<IAudioProcessor*>(this);
    else if (SameUid(iid, kIEditControllerIID))
        found = static_cast<IEditController*>(static_cast<detail::ControllerSide*>(this));
    else if (SameUid(iid, kIMidiMappingIID))
        found = static_cast<IMidiMapping*>(this);
    else if (SameUid(iid, kIUnitInfoIID))
        found = static_cast<IUnitInfo*>(this);
    else if (SameUid(iid, kIConnectionPointIID))
        found = static_cast<IConnectionPoint*>(this);
    else if (SameUid(iid, kIProcessContextRequirementsIID))
        found = static_cast<IProcessContextRequirements*>(this);
    if (found == nullptr)
        return kNoInterface;
    addRef();
    *obj = found;
    return kResultOk;
}

uint32 VST3Instance::addRef()
{
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 VST3Instance::release()
{
    // The decrement decides on a single thread who deletes, and acquire-release order lets that
    // thread see what the others wrote before they let go.
    const uint32 left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// ---- IPluginBase ----

tresult VST3Instance::initialize(FUnknown* context)
{
    // The host may initialize the controller side of this same object
    // again; the first call counts.
    if (m_initialized)
        return kResultFalse;
    if (context != nullptr)
        context->addRef();
    m_hostContext = context;
    m_initialized = true;
    return kResultOk;
}

tresult VST3Instance::terminate()
{
    if (!m_initialized)
        return kNotInitialized;
    // Deactivation must come before m_initialized is cleared, since setActive refuses to run on an
    // uninitialized object and the plug-in would stay active.
    if (m_active.load(std::memory_order_relaxed))
        setActive(false);
    ReleaseHostObjects();
    m_initialized = false;
    return kResultOk;
}

// ---- IComponent ----

tresult VST3Instance::getControllerClassId(TUID classId)
{
    // No separate controller: the host asks this object for IEditController.
    if (classId != nullptr)
        std::memset(classId, 0, 16);
    return kResultFalse;
}

tresult VST3Instance::setIoMode(IoMode)
{
    return kNotImplemented;
}

int32 VST3Instance::getBusCount(MediaType type, BusDirection dir)
{
    if (type == kAudio)
        return dir == kOutput ? 1 : 0;
    if (type == kEvent)
        return (dir == kInput || dir == kOutput) ? 1 : 0;
    return 0;
}

tresult VST3Instance::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    // getBusCount sets the limits for both direction and index, so an audio input or a second
    // output is refused here before the record is touched. The memset then clears the fields and
    // the tail of the name that the code below does not fill.
    if (index < 0 || index >= getBusCount(type, dir))
        return kInvalidArgument;
    std::memset(&bus, 0, sizeof(bus));
    bus.mediaType = type;
    bus.direction = dir;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    if (type == kAudio)
    {
        bus.channelCount = 2;
        Utf8ToUtf16("Output", bus.name, 128);
    }
    else
    {
        bus.channelCount = IPlugVST3::kMidiChannels;
        Utf8ToUtf16(dir == kInput ? "MIDI In" : "MIDI Out", bus.name, 128);
    }
    return kResultOk;
}

tresult VST3Instance::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult VST3Instance::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    if (index < 0 || index >= getBusCount(type, dir))
        return kInvalidArgument;
    const bool on = state != 0;
    // The direction needs no test for audio: the range check above lets only the single audio
    // output through.
    if (type == kAudio)
        m_audioOutActive = on;
    else if (dir == kInput)
        m_eventInActive = on;
    else
        m_eventOutActive = on;
    return kResultOk;
}

tresult VST3Instance::setActive(TBool state)
{
    if (!m_initialized)
        return kNotInitialized;
    // Only switching on needs a finished setup; switching off is accepted without one, so
    // terminate and a host that gave up early can both use it.
    if (state != 0 && !m_setUp)
        return kNotInitialized;
    m_active.store(state != 0, std::memory_order_relaxed);
    // Going inactive also ends processing, so the two flags cannot disagree when the host skips
    // setProcessing(false).
    if (state == 0)
        m_processing.store(false, std::memory_order_relaxed);
    m_plug->SetActive(state != 0);
    return kResultOk;
}

// The chunk and then the bypass state. The chunk's own header tells its
// length, so reading stops after our bytes however long the host's stream
// runs on; nothing is applied unless every byte arrived.
tresult VST3Instance::setComponentChunk(IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    uint8_t header[kMaxStateHeader];
    if (!ReadExactly(state, header, 4))
        return kResultFalse;
    // The header is read in two steps because its size depends on the magic. After the first four
    // bytes, the 24-byte form needs 20 more and the 8-byte form needs 4.
    const int headerSize = StateHeaderSize(header);
    if (headerSize < 0)
        return kResultFalse;
    if (!ReadExactly(state, header + 4, headerSize - 4))
        return kResultFalse;
    // The length is the last word of either header: offset 20 of 24, or offset 4 of 8. It comes
    // from the stream, so it is limited before it sizes an allocation.
    const int32_t length = ReadLE32(header + headerSize - 4);
    if (length < 0 || length > kMaxStatePayload)
        return kResultFalse;
    std::unique_ptr<uint8_t[]> payload(new (std::nothrow) uint8_t[static_cast<size_t>(length) + 1]);
    if (payload == nullptr)
        return kOutOfMemory;
    if (!ReadExactly(state, payload.get(), length))
        return kResultFalse;
    uint8_t bypass[4];
    if (!ReadExactly(state, bypass, 4))
        return kResultFalse;

    // The header and payload are joined again because UnserializeState gets the whole chunk from
    // position 0. A result of zero or less is a failed load, and the bypass state then stays as it
    // was.
    IByteChunk chunk;
    chunk.PutBytes(header, headerSize);
    chunk.PutBytes(payload.get(), length);
    payload.reset();
    if (m_plug->UnserializeState(chunk, 0) <= 0)
        return kResultFalse;
    const bool bypassed = ReadLE32(bypass) != 0;
    m_plug->SetBypassed(bypassed);
    // Slot 0 is the bypass parameter in ParamIndex. Without this store the host would still read
    // the old bypass value after loading a state.
    m_paramValues[0].store(bypassed ? 1.0 : 0.0, std::memory_order_relaxed);
    return kResultOk;
}

tresult VST3Instance::getComponentChunk(IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    IByteChunk chunk;
    if (!m_plug->SerializeState(chunk))
        return kResultFalse;
    // This word is what setComponentChunk reads as its last four bytes. It lies after the length
    // the chunk's header states, so the two methods must change together.
    chunk.PutInt32(m_plug->GetBypassed() ? 1 : 0);
    // A stream that takes fewer bytes than we have is a failed save.
    return WriteExactly(state, chunk.Data(), chunk.Size()) ? kResultOk : kResultFalse;
}

// The controller keeps no state of its own: everything is in the
// component's chunk.
tresult VST3Instance::setControllerState(IBStream* state)
{
    return state == nullptr ? kInvalidArgument : kResultOk;
}

tresult VST3Instance::getControllerState(IBStream* state)
{
    return state == nullptr ? kInvalidArgument : kResultOk;
}

// ---- IAudioProcessor ----

tresult VST3Instance::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                         SpeakerArrangement* outputs, int32 numOuts)
{
    (void)inputs;
    // The layout is fixed at no inputs and one stereo output, and anything else is refused without
    // changing it. The host can then ask getBusArrangement for the layout that works.
    if (numIns != 0 || numOuts != 1 || outputs == nullptr || outputs[0] != kSpeakerArrStereo)
        return kResultFalse;
    return kResultTrue;
}

tresult VST3Instance::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    if (dir != kOutput || index != 0)
        return kInvalidArgument;
    arr = kSpeakerArrStereo;
    return kResultOk;
}

tresult VST3Instance::canProcessSampleSize(int32 symbolicSampleSize)
{
    return (symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64) ? kResultTrue
                                                                                : kResultFalse;
}

uint32 VST3Instance::getLatencySamples()
{
    // A negative latency must be raised to 0 before the cast, or -1 would be reported as more than
    // four billion samples.
    return static_cast<uint32>(std::max(m_plug->GetConfig().latency, 0));
}

tresult VST3Instance::setupProcessing(ProcessSetup& setup)
{
    if (!m_initialized)
        return kNotInitialized;
    // The scratch buffers belong to the audio thread while active.
    if (m_active.load(std::memory_order_relaxed))
        return kResultFalse;
    if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0 ||
        setup.maxSamplesPerBlock <= 0 || setup.maxSamplesPerBlock > kMaxBlockFrames ||
        (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64))
        return kInvalidArgument;
    const size_t frames = static_cast<size_t>(setup.maxSamplesPerBlock);
    m_scratch.reset(new (std::nothrow) float[2 * frames]);
    if (m_scratch == nullptr)
    {
        // The old buffer is already gone at this point, so the earlier setup no longer counts;
        // process and setActive(true) are refused until a setup succeeds.
        m_setUp = false;
        return kOutOfMemory;
    }
    m_scratchChannels[0] = m_scratch.get();
    m_scratchChannels[1] = m_scratch.get() + frames;
    m_maxFrames = setup.maxSamplesPerBlock;
    m_plug->SetupProcessing(setup.sampleRate, setup.maxSamplesPerBlock);
    m_setUp = true;
    return kResultOk;
}

tresult VST3Instance::setProcessing(TBool state)
{
    if (!m_initialized || !m_setUp)
        return kNotInitialized;
    m_processing.store(state != 0, std::memory_order_relaxed);
    // setActive makes the same call, so during a normal start or stop the plug-in can be told the
    // same state twice and must accept that.
    m_plug->SetActive(state != 0);
    return kResultOk;
}

// Audio thread: no allocation, no lock, no logging.
tresult VST3Instance::process(ProcessData& data)
{
    if (!m_initialized || !m_setUp)
        return kNotInitialized;
    // The scratch channels hold m_maxFrames each, so a longer block would run past them. Zero
    // frames is valid, as hosts use such calls to pass on parameter changes alone; lastFrame is
    // then 0, not -1.
    if (data.numSamples < 0 || data.numSamples > m_maxFrames)
        return kInvalidArgument;
    if (data.symbolicSampleSize != kSample32 && data.symbolicSampleSize != kSample64)
        return kInvalidArgument;
    const int32_t frames = data.numSamples;
    const int32_t lastFrame = std::max(frames - 1, 0);

    // 1-2: the last point of each changed parameter.
    if (data.inputParameterChanges != nullptr)
    {
        const int32 count = data.inputParameterChanges->getParameterCount();
        for (int32 i = 0; i < count; i++)
        {
            IParamValueQueue* queue = data.inputParameterChanges->getParameterData(i);
            if (queue == nullptr)
                continue;
            const int32 points = queue->getPointCount();
            int32 offset = 0;
            ParamValue value = 0.0;
            // Points are in time order, so the last one is the value at the end of the block. With
            // points at offsets 0, 100 and 400, only the one at 400 is passed on.
            if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk)
                continue;
            m_plug->ProcessParamChange(queue->getParameterId(), std::clamp(offset, 0, lastFrame),
                                       value);
        }
    }

    // 3: host notes as MIDI.
    if (data.inputEvents != nullptr)
    {
        const int32 count = data.inputEvents->getEventCount();
        for (int32 i = 0; i < count; i++)
        {
            // The event is cleared for each pass so that nothing from the previous one remains in
            // fields the host leaves unset.
            Event e;
            std::memset(&e, 0, sizeof(e));
            IMidiMsg msg;
            if (data.inputEvents->getEvent(i, e) == kResultOk && EventToMidi(e, lastFrame, &msg))
                m_plug->ProcessMidiMsg(msg);
        }
    }

    // 4-5: the transport and the block. The plug-in writes (silence) into
    // the host's 32-bit buffers; otherwise into our float stand-ins while the
    // host's buffers are cleared below.
    ZeroOutputs(data, frames);
    const ITimeInfo time = TimeInfoFromContext(data.processContext);
    float** outputs = nullptr;
    int nOutChans = 0;
    if (data.numOutputs > 0 && data.outputs != nullptr &&
        data.outputs[0].channelBuffers32 != nullptr)
    {
        AudioBusBuffers& bus = data.outputs[0];
        nOutChans = std::clamp(bus.numChannels, 0, 2);
        // Direct output needs 32-bit samples and a buffer for each channel used; one missing
        // pointer sends all channels to the scratch buffers. With no usable output bus, outputs
        // stays null and the channel count 0, but the block still runs so that MIDI and the
        // transport advance.
        bool direct = data.symbolicSampleSize == kSample32;
        for (int ch = 0; direct && ch < nOutChans; ch++)
            direct = bus.channelBuffers32[ch] != nullptr;
        outputs = direct ? bus.channelBuffers32 : m_scratchChannels;
    }
    m_plug->RunBlock(time, outputs, nOutChans, frames);

    // 6: the messages the plug-in sent, as events for the host.
    if (data.outputEvents != nullptr)
    {
        // Read after RunBlock so that messages sent during this block leave with it. Those without
        // an event form are skipped.
        const int count = m_plug->OutputMidiCount();
        const IMidiMsg* sent = m_plug->OutputMidi();
        for (int i = 0; i < count; i++)
        {
            Event e;
            if (MidiToEvent(sent[i], lastFrame, &e))
                data.outputEvents->addEvent(e);
        }
    }

    // 7
    if (data.numOutputs > 0 && data.outputs != nullptr)
        data.outputs[0].silenceFlags = 3;
    return kResultOk;
}

uint32 VST3Instance::getTailSamples()
{
    return kNoTail;
}

bool VST3Instance::EventToMidi(const Event& event, int32_t offsetLimit, IMidiMsg* out)
{
    int channel = 0;
    int pitch = 0;
    double amount = 0.0;
    uint8_t status = 0;
    // The event type picks the MIDI status, and the channel goes into its low four bits. A note-on
    // for channel 2, pitch 60 and velocity 0.5 becomes 92 3C 40 in hex.
    switch (event.type)
    {
    case Event::kNoteOnEvent:
        channel = event.noteOn.channel;
        pitch = event.noteOn.pitch;
        amount = event.noteOn.velocity;
        status = 0x90;
        break;
    case Event::kNoteOffEvent:
        channel = event.noteOff.channel;
        pitch = event.noteOff.pitch;
        amount = event.noteOff.velocity;
        status = 0x80;
        break;
    case Event::kPolyPressureEvent:
        channel = event.polyPressure.channel;
        pitch = event.polyPressure.pitch;
        amount = event.polyPressure.pressure;
        status = 0xA0;
        break;
    default:
        // System-exclusive data and everything else is not MIDI we take.
        return false;
    }
    // Channel and pitch are wider than their MIDI fields, so they are checked before the casts
    // below. Channel 16 would otherwise spill into the status bits and change the kind of message.
    if (channel < 0 || channel > 15 || pitch < 0 || pitch > 127)
        return false;
    // The limit is raised to at least 0 because std::clamp requires its lower bound not to exceed
    // the upper one.
    out->offset = std::clamp(event.sampleOffset, 0, std::max(offsetLimit, 0));
    out->status = static_cast<uint8_t>(status | channel);
    out->data1 = static_cast<uint8_t>(pitch);
    out->data2 = UnitToByte(amount);
    return true;
}

bool VST3Instance::MidiToEvent(const IMidiMsg& msg, int32_t offsetLimit, Event* out)
{
    const uint8_t kind = msg.status & 0xF0;
    // The low four bits of the status are the channel. Values under 0x80 are data bytes, not a
    // status, and 0xF0 and up are system messages without a channel, so neither becomes an event.
    if (kind < 0x80 || kind == 0xF0)
        return false;
    std::memset(out, 0, sizeof(*out));
    const int16_t channel = msg.status & 0x0F;
    const uint8_t d1 = msg.data1 & 0x7F;
    const uint8_t d2 = msg.data2 & 0x7F;
    out->busIndex = 0;
    out->sampleOffset = std::clamp(msg.offset, 0, std::max(offsetLimit, 0));
    out->flags = Event::kIsLive;
    switch (kind)
    {
    case 0x90:
        // MIDI treats a note-on with velocity 0 as a note-off, so that case falls through. 90 3C
        // 00 becomes a note-off for pitch 60 with velocity 0.0, while a real 0x80 message keeps
        // its release velocity.
        if (d2 > 0)
        {
            out->type = Event::kNoteOnEvent;
            out->noteOn.channel = channel;
            out->noteOn.pitch = d1;
            out->noteOn.velocity = static_cast<float>(d2) / 127.0f;
            // -1 means the note has no id of its own, so the host matches the note-off by channel
            // and pitch.
            out->noteOn.noteId = -1;
            return true;
        }
        [[fallthrough]];
    case 0x80:
        out->type = Event::kNoteOffEvent;
        out->noteOff.channel = channel;
        out->noteOff.pitch = d1;
        out->noteOff.velocity = kind == 0x80 ? static_cast<float>(d2) / 127.0f : 0.0f;
        out->noteOff.noteId = -1;
        return true;
    case 0xA0:
        out->type = Event::kPolyPressureEvent;
        out->polyPressure.channel = channel;
        out->polyPressure.pitch = d1;
        out->polyPressure.pressure = static_cast<float>(d2) / 127.0f;
        out->polyPressure.noteId = -1;
        return true;
    default:
        break;
    }
    // What remains has no event type of its own and travels as a legacy controller event. Program
    // change, channel pressure and pitch bend use special controller numbers that lie beyond the
    // ordinary 0 to 127.
    out->type = Event::kLegacyMIDICCOutEvent;
    out->midiCCOut.channel = static_cast<int8>(channel);
    switch (kind)
    {
    case 0xB0:
        out->midiCCOut.controlNumber = d1;
        out->midiCCOut.value = static_cast<int8>(d2);
        break;
    case 0xC0:
        out->midiCCOut.controlNumber = kCtrlProgramChange;
        out->midiCCOut.value = static_cast<int8>(d1);
        break;
    case 0xD0:
        out->midiCCOut.controlNumber = kAfterTouch;
        out->midiCCOut.value = static_cast<int8>(d1);
        break;
    default: // 0xE0
        out->midiCCOut.controlNumber = kPitchBend;
        // Pitch bend sends its low seven bits first. The centre position E0 00 40 gives value 0
        // and value2 64, together 64 << 7 = 8192.
        out->midiCCOut.value = static_cast<int8>(d1);
        out->midiCCOut.value2 = static_cast<int8>(d2);
        break;
    }
    return true;
}

ITimeInfo VST3Instance::TimeInfoFromContext(const ProcessContext* context)
{
    ITimeInfo time;
    if (context == nullptr)
        return time;
    // Each state bit tells whether the host filled the matching fields. Where a bit is missing,
    // the default from ITimeInfo stays instead of a stale or undefined number. The sample position
    // has no such bit and is taken as it is.
    const uint32 s = context->state;
    time.samplePos = static_cast<double>(context->projectTimeSamples);
    if (s & ProcessContext::kProjectTimeMusicValid)
        time.ppqPos = context->projectTimeMusic;
    if (s & ProcessContext::kTempoValid)
        time.tempo = context->tempo;
    if (s & ProcessContext::kBarPositionValid)
        time.lastBar = context->barPositionMusic;
    if (s & ProcessContext::kCycleValid)
    {
        time.cycleStart = context->cycleStartMusic;
        time.cycleEnd = context->cycleEndMusic;
    }
    if (s & ProcessContext::kTimeSigValid)
    {
        time.numerator = context->timeSigNumerator;
        time.denominator = context->timeSigDenominator;
    }
    time.transportIsRunning = (s & ProcessContext::kPlaying) != 0;
    time.transportLoopEnabled = (s & ProcessContext::kCycleActive) != 0;
    return time;
}

// ---- IEditController ----

tresult VST3Instance::setComponentState(IBStream* state)
{
    // The host has just given the same stream to setState; applying it
    // twice would add a second undo entry.
    return state == nullptr ? kInvalidArgument : kResultOk;
}

int32 VST3Instance::getParameterCount()
{
    return m_paramCount;
}

tresult VST3Instance::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    ParamDesc desc;
    if (paramIndex < 0 || paramIndex >= m_paramCount || !m_plug->GetParamDesc(paramIndex, &desc))
        return kInvalidArgument;
    // Clearing the record first leaves the units text, which is not set below, empty and
    // terminated.
    std::memset(&info, 0, sizeof(info));
    info.id = desc.id;
    Utf8ToUtf16(desc.title, info.title, 128);
    Utf8ToUtf16(desc.title, info.shortTitle, 128);
    info.stepCount = desc.stepCount;
    info.defaultNormalizedValue = desc.defaultValue;
    info.unitId = desc.unitId;
    info.flags = (desc.canAutomate ? ParameterInfo::kCanAutomate : 0) |
                 (desc.isBypass ? ParameterInfo::kIsBypass : 0);
    return kResultOk;
}

int VST3Instance::ParamIndex(ParamID id) const
{
    if (id == IPlugVST3::kBypassParamID)
        return 0;
    // Smaller ids must be rejected before the unsigned subtraction below, which would otherwise
    // wrap to a huge number.
    if (id < IPlugVST3::kMidiCCParamStartID)
        return -1;
    // The controller parameters follow bypass without gaps: the start id gives k = 0 and slot 1.
    // With m_paramCount parameters the largest valid k is m_paramCount - 2, which is the last
    // slot.
    const uint32_t k = id - IPlugVST3::kMidiCCParamStartID;
    return k < static_cast<uint32_t>(m_paramCount - 1) ? static_cast<int>(k) + 1 : -1;
}

tresult VST3Instance::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                            String128 string)
{
    if (string == nullptr || ParamIndex(id) < 0)
        return kInvalidArgument;
    char text[32];
    // Bypass is shown as a word and the rest with three decimals, so 0.25 reads "0.250". Exactly
    // 0.5 reads "Off".
    const double v = ClampUnit(valueNormalized);
    if (id == IPlugVST3::kBypassParamID)
        std::snprintf(text, sizeof(text), "%s", v > 0.5 ? "On" : "Off");
    else
        std::snprintf(text, sizeof(text), "%.3f", v);
    Utf8ToUtf16(text, string, 128);
    return kResultOk;
}

tresult VST3Instance::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
    if (string == nullptr || ParamIndex(id) < 0)
        return kInvalidArgument;
    char text[64];
    Utf16ToAscii(string, text, sizeof(text));
    if (id == IPlugVST3::kBypassParamID &&
        (std::strcmp(text, "On") == 0 || std::strcmp(text, "Off") == 0))
    {
        // Only the two exact words get here, so the second letter is enough to tell "On" from
        // "Off". Any other bypass text is parsed as a number below.
        valueNormalized = text[1] == 'n' ? 1.0 : 0.0;
        return kResultOk;
    }
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod leaves end at the start when it finds no number, so "abc" fails and the host's value
    // is left alone. Text after a number is ignored, and "3" is limited to 1.0.
    if (end == text)
        return kResultFalse;
    valueNormalized = ClampUnit(v);
    return kResultOk;
}

ParamValue VST3Instance::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    // Plain and normalized values share the range 0 to 1, so both conversions only limit the
    // value. An unknown id gives 0.0.
    return ParamIndex(id) < 0 ? 0.0 : ClampUnit(valueNormalized);
}

ParamValue VST3Instance::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    return ParamIndex(id) < 0 ? 0.0 : ClampUnit(plainValue);
}

ParamValue VST3Instance::getParamNormalized(ParamID id)
{
    const int index = ParamIndex(id);
    return index < 0 ? 0.0 : m_paramValues[index].load(std::memory_order_relaxed);
}

tresult VST3Instance::setParamNormalized(ParamID id, ParamValue value)
{
    const int index = ParamIndex(id);
    if (index < 0)
        return kInvalidArgument;
    // This changes only what getParamNormalized reports. The plug-in itself gets changes through
    // the parameter queues in process, so nothing is forwarded here.
    m_paramValues[index].store(ClampUnit(value), std::memory_order_relaxed);
    return kResultOk;
}

tresult VST3Instance::setComponentHandler(IComponentHandler* handler)
{
    if (handler == m_componentHandler)
        return kResultOk;
    // The new handler is referenced before the old one is released. Null is allowed and detaches
    // the host; ReleaseHostObjects drops whatever is still held.
    if (handler != nullptr)
        handler->addRef();
    if (m_componentHandler != nullptr)
        m_componentHandler->release();
    m_componentHandler = handler;
    return kResultOk;
}

IPlugView* VST3Instance::createView(FIDString name)
{
    // Only the editor view exists, and only when the plug-in's configuration says it has an
    // interface; any other request gets null.
    if (name == nullptr || std::strcmp(name, kViewTypeEditor) != 0 ||
        !m_plug->GetConfig().plugHasUI)
        return nullptr;
    return new PlugView(AsUnknown(), m_plug.get());
}

// ---- IMidiMapping ----

tresult VST3Instance::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                  CtrlNumber midiControllerNumber, ParamID& id)
{
    // The 64-bit result leaves room for a negative "no parameter" beside the whole unsigned id
    // range. In that case id is not written.
    const int64_t param = m_plug->MidiCCParamForController(busIndex, channel, midiControllerNumber);
    if (param < 0)
        return kResultFalse;
    id = static_cast<ParamID>(param);
    return kResultTrue;
}

// ---- IUnitInfo ----

int32 VST3Instance::getUnitCount()
{
    return m_plug->UnitCount();
}

tresult VST3Instance::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    UnitDesc desc;
    if (!m_plug->GetUnitDesc(unitIndex, &desc))
        return kInvalidArgument;
    std::memset(&info, 0, sizeof(info));
    info.id = desc.id;
    info.parentUnitId = desc.parentId;
    Utf8ToUtf16(desc.name, info.name, 128);
    // No unit has programs, which agrees with getProgramListCount returning 0 and with the program
    // calls below refusing each request.
    info.programListId = kNoProgramListId;
    return kResultOk;
}

int32 VST3Instance::getProgramListCount()
{
    return 0;
}

tresult VST3Instance::getProgramListInfo(int32, ProgramListInfo&)
{
    return kInvalidArgument;
}

tresult VST3Instance::getProgramName(ProgramListID, int32, String128)
{
    return kInvalidArgument;
}

tresult VST3Instance::getProgramInfo(ProgramListID, int32, CString, String128)
{
    return kInvalidArgument;
}

tresult VST3Instance::hasProgramPitchNames(ProgramListID, int32)
{
    return kResultFalse;
}

tresult VST3Instance::getProgramPitchName(ProgramListID, int32, int16, String128)
{
    return kResultFalse;
}

UnitID VST3Instance::getSelectedUnit()
{
    return m_selectedUnit;
}

tresult VST3Instance::selectUnit(UnitID unitId)
{
    // Unit ids are taken to run from 0 to the count minus one, so the count alone checks them. A
    // refused id keeps the previous selection.
    if (unitId < 0 || unitId >= m_plug->UnitCount())
        return kInvalidArgument;
    m_selectedUnit = unitId;
    return kResultOk;
}

tresult VST3Instance::getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                   UnitID& unitId)
{
    // Each MIDI channel of the event input has its controllers' unit.
    if (type != kEvent || dir != kInput || busIndex != 0 || channel < 0 ||
        channel >= IPlugVST3::kMidiChannels || m_plug->UnitCount() <= channel + 1)
        return kResultFalse;
    // Unit 0 is the root, so channel 0 maps to unit 1 and channel 15 to unit 16. The count check
    // above keeps a channel from naming a unit that does not exist.
    unitId = channel + 1;
    return kResultTrue;
}

tresult VST3Instance::setUnitProgramData(int32, int32, IBStream*)
{
    return kNotImplemented;
}

// ---- IConnectionPoint ----

tresult VST3Instance::connect(IConnectionPoint*)
{
    return kResultOk;
}

tresult VST3Instance::disconnect(IConnectionPoint*)
{
    return kResultOk;
}

tresult VST3Instance::notify(IMessage*)
{
    return kResultOk;
}

// ---- IProcessContextRequirements ----

uint32 VST3Instance::getProcessContextRequirements()
{
    // These flags match the fields TimeInfoFromContext reads. A host may leave out what is not
    // requested, so a new field there needs its flag here as well.
    return IProcessContextRequirements::kNeedProjectTimeMusic |
           IProcessContextRequirements::kNeedBarPositionMusic |
           IProcessContextRequirements::kNeedCycleMusic | IProcessContextRequirements::kNeedTempo |
           IProcessContextRequirements::kNeedTimeSignature |
           IProcessContextRequirements::kNeedTransportState;
}

} // namespace plug
