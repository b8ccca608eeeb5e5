/*
 * Passes a host layer's driver calls on to the hooks a plug-in overrides, and offers its MIDI
 * controller table to the host as parameters. RunBlock resets the per-block state and calls
 * ProcessBlock, whose SendMidiMsg calls fill the list the driver reads afterwards.
 * ProcessParamChange turns controller changes into MIDI for both ProcessMidiMsg and a ring that
 * the editor empties with PopEditorMidi. Parameter identifiers, titles, units and defaults are
 * computed from the table on request, so the lookup methods must agree on one layout: for each
 * channel the usable controllers, then aftertouch, then pitch bend.
 */
#include "IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plug
{

namespace
{

// A table that claims more controllers than MIDI has is broken; bounding
// it keeps the identifier arithmetic far from overflow.
constexpr int kMaxUsableControllers = 128;

// The host's controller numbers for the two parameters after the usable
// controllers.
constexpr int kChannelAftertouchCC = 128;
constexpr int kPitchBendCC = 129;

double ClampUnit(double value)
{
    // std::clamp would hand a NaN straight back, since comparisons with it are false, and
    // converting that to an integer later is undefined.
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

// ---- IByteChunk ----

void IByteChunk::PutBytes(const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void IByteChunk::PutInt32(int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    // Shifting the unsigned value fixes the byte order whatever the machine uses: 0x01020304 is
    // appended as 04 03 02 01.
    const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                              static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
    PutBytes(bytes, 4);
}

int IByteChunk::GetBytes(void* out, int size, int pos) const
{
    if (out == nullptr || size < 0 || pos < 0)
        return -1;
    // In 64 bits: pos + size must not wrap for a hostile length.
    if (static_cast<int64_t>(pos) + size > static_cast<int64_t>(m_bytes.size()))
        return -1;
    // A read of zero bytes succeeds and returns pos. The copy is skipped because an empty vector's
    // data() may be null.
    if (size > 0)
        std::memcpy(out, m_bytes.data() + pos, static_cast<size_t>(size));
    return pos + size;
}

// Reads can be chained by passing each result on as the next pos: a failed read gives -1, which
// GetBytes refuses in turn, so checking the last result is enough. The local buffer keeps *v
// unchanged on failure.
int IByteChunk::GetInt32(int32_t* v, int pos) const
{
    uint8_t bytes[4];
    if (v == nullptr)
        return -1;
    const int next = GetBytes(bytes, 4, pos);
    if (next < 0)
        return -1;
    *v = static_cast<int32_t>(
        static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
        static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    return next;
}

// ---- IPlugVST3 ----

IPlugVST3::IPlugVST3(const Config& config)
    : m_config(config), m_editorWidth(config.plugWidth), m_editorHeight(config.plugHeight),
      m_midiOut(new IMidiMsg[kMaxMidiOut]), m_editorRing(new IMidiMsg[kEditorMidiRingSize])
{
    // The ring masks its running indices with size - 1 instead of dividing. That picks the right
    // slot, also after the 32-bit indices wrap, only for a power of two.
    static_assert((kEditorMidiRingSize & (kEditorMidiRingSize - 1)) == 0);
}

IPlugVST3::~IPlugVST3() = default;

void* IPlugVST3::OpenWindow(void*)
{
    return nullptr;
}

void IPlugVST3::CloseWindow() {}

void IPlugVST3::OnParentWindowResize(int, int) {}

void IPlugVST3::OnUIClose() {}

void IPlugVST3::OnParamChange(int) {}

bool IPlugVST3::SerializeState(IByteChunk&) const
{
    return false;
}

int IPlugVST3::UnserializeState(const IByteChunk&, int)
{
    return 0;
}

void IPlugVST3::OnIdle() {}

// An override has to fill the outputs itself, as nothing is written here. RunBlock passes null for
// the inputs.
void IPlugVST3::ProcessBlock(float**, float**, int) {}

void IPlugVST3::ProcessMidiMsg(const IMidiMsg&) {}

void IPlugVST3::OnReset() {}

bool IPlugVST3::SendMidiMsg(const IMidiMsg& msg)
{
    if (m_midiOutCount >= kMaxMidiOut)
        return false;
    IMidiMsg& slot = m_midiOut[m_midiOutCount++];
    slot = msg;
    // Players may stamp events past the block (a lengthened render); the
    // host only takes offsets inside it.
    const int last = std::max(m_blockFrames - 1, 0);
    // In a block of 512 frames an offset of 600 becomes 511 and -3 becomes 0. With no frames every
    // offset becomes 0.
    slot.offset = std::clamp(msg.offset, 0, last);
    return true;
}

void IPlugVST3::SetEditorSize(int width, int height)
{
    // The host keeps sizes within the limits itself (checkSizeConstraint);
    // only a size no window can have is refused.
    if (width <= 0 || height <= 0)
        return;
    // Two separate atomics: a reader on another thread may briefly see the new width with the old
    // height.
    m_editorWidth.store(width, std::memory_order_relaxed);
    m_editorHeight.store(height, std::memory_order_relaxed);
}

void IPlugVST3::OnUIOpen()
{
    m_uiOpen.store(true, std::memory_order_relaxed);
}

bool IPlugVST3::EditorResizeFromUI(int width, int height, bool needsPlatformResize)
{
    if (width <= 0 || height <= 0)
        return false;
    // Stored before the host is asked, and kept even when the host refuses or no handler is
    // installed.
    SetEditorSize(width, height);
    if (!needsPlatformResize)
        return true;
    // Held across the call so that the view cannot clear the handler (and
    // free its user pointer) while the host is being asked; recursive
    // because the host may answer with a resize that comes back here.
    std::lock_guard<std::recursive_mutex> lock(m_resizeLock);
    if (m_resizeHandler == nullptr)
        return false;
    return m_resizeHandler(m_resizeUser, GetEditorWidth(), GetEditorHeight());
}

void IPlugVST3::SetEditorResizeHandler(EditorResizeHandler handler, void* user)
{
    // Handler and user pointer change together under the lock, so a resize never pairs one with
    // the other's predecessor. A call from inside the handler on the same thread does not wait, as
    // the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(m_resizeLock);
    m_resizeHandler = handler;
    m_resizeUser = handler != nullptr ? user : nullptr;
}

bool IPlugVST3::PopEditorMidi(IMidiMsg* msg)
{
    if (msg == nullptr)
        return false;
    // Only the consumer writes the tail, so a relaxed load is enough here. The acquire load of the
    // head pairs with the release store in ProcessParamChange and makes the message visible before
    // it is copied.
    const uint32_t tail = m_ringTail.load(std::memory_order_relaxed);
    if (tail == m_ringHead.load(std::memory_order_acquire))
        return false;
    *msg = m_editorRing[tail & (kEditorMidiRingSize - 1)];
    // Released after the copy: from here on the producer may overwrite the slot.
    m_ringTail.store(tail + 1, std::memory_order_release);
    return true;
}

void IPlugVST3::SetupProcessing(double sampleRate, int maxFrames)
{
    // An unusable rate leaves the previous one in place, at first 44100, so GetSampleRate stays
    // finite and positive.
    if (std::isfinite(sampleRate) && sampleRate > 0.0)
        m_sampleRate.store(sampleRate, std::memory_order_relaxed);
    m_maxFrames = std::max(maxFrames, 0);
}

void IPlugVST3::SetActive(bool active)
{
    if (active)
        OnReset();
}

void IPlugVST3::ProcessParamChange(uint32_t paramId, int32_t sampleOffset, double value)
{
    if (paramId == kBypassParamID)
    {
        // Exactly 0.5 counts as not bypassed. A bypass change produces no MIDI.
        m_bypassed.store(ClampUnit(value) > 0.5, std::memory_order_relaxed);
        return;
    }
    IMidiMsg msg;
    if (!ParamChangeToMidi(paramId, sampleOffset, value, &msg))
        return;
    const uint32_t head = m_ringHead.load(std::memory_order_relaxed);
    // The unsigned difference is the number of waiting messages even after the head has wrapped:
    // head 2 and tail 0xFFFFFFFE give 4.
    if (head - m_ringTail.load(std::memory_order_acquire) <
        static_cast<uint32_t>(kEditorMidiRingSize))
    {
        m_editorRing[head & (kEditorMidiRingSize - 1)] = msg;
        // The slot must be written before this store, which hands it to the consumer.
        m_ringHead.store(head + 1, std::memory_order_release);
    }
    else
    {
        m_ringDropped.fetch_add(1, std::memory_order_relaxed);
    }
    // Reached with a full ring too: only the editor's copy is lost, not the plug-in's.
    ProcessMidiMsg(msg);
}

void IPlugVST3::RunBlock(const ITimeInfo& time, float** outputs, int nOutChans, int nFrames)
{
    m_timeInfo = time;
    m_outChansConnected = outputs != nullptr ? std::max(nOutChans, 0) : 0;
    m_blockFrames = std::max(nFrames, 0);
    // Must come before ProcessBlock, as must m_blockFrames, since SendMidiMsg relies on both.
    // Messages sent before this point are discarded.
    m_midiOutCount = 0;
    ProcessBlock(nullptr, outputs, nFrames);
}

// ---- Parameters ----

int IPlugVST3::UsableCount() const
{
    const MidiControllerTable& t = m_config.controllers;
    // All four functions are needed; with one absent the table counts as not set and only the
    // bypass parameter remains.
    if (t.usableCount == nullptr || t.ccFromUsableIndex == nullptr ||
        t.usableIndexFromCC == nullptr || t.controllerName == nullptr)
        return -1;
    const int n = t.usableCount();
    if (n < 0 || n > kMaxUsableControllers)
        return -1;
    return n;
}

int IPlugVST3::MidiCCParamCount() const
{
    const int n = UsableCount();
    // The 2 stands for aftertouch and pitch bend. Ten usable controllers give 16 * 12 = 192
    // parameters, and an empty but valid table still gives 32.
    return n < 0 ? 0 : kMidiChannels * (n + 2);
}

bool IPlugVST3::SplitMidiCCParam(uint32_t paramId, int* channel, int* usableIndex) const
{
    const int n = UsableCount();
    if (n < 0 || paramId < kMidiCCParamStartID)
        return false;
    // Cannot wrap, as smaller identifiers were refused above. With ten usable controllers k = 25
    // splits into channel 25 / 12 = 2 and index 25 % 12 = 1.
    const uint32_t k = paramId - kMidiCCParamStartID;
    if (k >= static_cast<uint32_t>(MidiCCParamCount()))
        return false;
    *channel = static_cast<int>(k) / (n + 2);
    *usableIndex = static_cast<int>(k) % (n + 2);
    return true;
}

bool IPlugVST3::MidiCCParamTitle(uint32_t paramId, char* buffer, size_t size) const
{
    int channel = 0;
    int u = 0;
    if (buffer == nullptr || size == 0 || !SplitMidiCCParam(paramId, &channel, &u))
        return false;
    // Channels are counted from 0 inside and from 1 in titles. snprintf cuts a title that is too
    // long and still terminates it.
    const int n = UsableCount();
    if (u == n)
        std::snprintf(buffer, size, "Ch %d Channel Aftertouch", channel + 1);
    else if (u == n + 1)
        std::snprintf(buffer, size, "Ch %d Pitch Bend", channel + 1);
    else
    {
        const char* name =
            m_config.controllers.controllerName(m_config.controllers.ccFromUsableIndex(u));
        std::snprintf(buffer, size, "Ch %d %s", channel + 1, name != nullptr ? name : "");
    }
    return true;
}

// ParamChangeToMidi turns 0.5 into bend 8192, the centre, sent as data bytes 0 and 64. An unknown
// identifier gives 0.0, just like an ordinary controller.
double IPlugVST3::MidiCCParamDefault(uint32_t paramId) const
{
    int channel = 0;
    int u = 0;
    if (!SplitMidiCCParam(paramId, &channel, &u))
        return 0.0;
    // Pitch bend rests in the middle of its range.
    return u == UsableCount() + 1 ? 0.5 : 0.0;
}

int64_t IPlugVST3::MidiCCParamForController(int bus, int channel, int controller) const
{
    const int n = UsableCount();
    if (n < 0 || bus != 0 || channel < 0 || channel >= kMidiChannels)
        return -1;
    // The inverse of SplitMidiCCParam. An index above n + 1 would run into the next channel's
    // identifiers, so it is refused below.
    const int u = m_config.controllers.usableIndexFromCC(controller);
    if (u < 0 || u > n + 1)
        return -1;
    // With ten usable controllers, channel 2 and index 1 give the start plus 2 * 12 + 1 = 25. The
    // 64-bit result keeps -1 apart from every 32-bit identifier.
    return static_cast<int64_t>(kMidiCCParamStartID) + channel * (n + 2) + u;
}

bool IPlugVST3::ParamChangeToMidi(uint32_t paramId, int32_t sampleOffset, double value,
                                  IMidiMsg* out) const
{
    int channel = 0;
    int u = 0;
    if (out == nullptr || !SplitMidiCCParam(paramId, &channel, &u))
        return false;
    const double v = ClampUnit(value);
    // Also asked for the two indices after the usable ones, where the table must answer 128 and
    // 129. The message kind follows this number, while titles and defaults follow the index.
    const int controller = m_config.controllers.ccFromUsableIndex(u);
    IMidiMsg msg;
    msg.offset = sampleOffset;
    if (controller == kPitchBendCC)
    {
        // Maps 0..1 to -8192..8192, then shifts it to start at 0: 0.25 gives -4096, then 4096. A
        // value of 1.0 would reach 16384, one more than 14 bits hold, so it is capped at 16383.
        int bend = static_cast<int>((2.0 * v - 1.0) * 8192.0);
        bend = std::max(bend, -8192) + 8192;
        bend = std::min(bend, 0x3FFF);
        msg.status = static_cast<uint8_t>(0xE0 | channel);
        // Low seven bits first, then the high seven: 4096 is sent as 0 and 32.
        msg.data1 = static_cast<uint8_t>(bend & 0x7F);
        msg.data2 = static_cast<uint8_t>((bend >> 7) & 0x7F);
    }
    else if (controller == kChannelAftertouchCC)
    {
        msg.status = static_cast<uint8_t>(0xD0 | channel);
        // The cast truncates, so 0.5 gives 63 and only 1.0 reaches 127. This message has one data
        // byte, so data2 stays 0.
        msg.data1 = static_cast<uint8_t>(static_cast<int>(v * 127.0));
    }
    else
    {
        msg.status = static_cast<uint8_t>(0xB0 | channel);
        msg.data1 = static_cast<uint8_t>(controller & 0x7F);
        msg.data2 = static_cast<uint8_t>(static_cast<int>(v * 127.0));
    }
    *out = msg;
    return true;
}

void IPlugVST3::GetBypassParamDesc(ParamDesc* out)
{
    if (out == nullptr)
        return;
    *out = ParamDesc{};
    out->id = kBypassParamID;
    std::snprintf(out->title, sizeof(out->title), "%s", "Bypass");
    out->stepCount = 1;
    out->defaultValue = 0.0;
    out->unitId = 0;
    out->canAutomate = true;
    out->isBypass = true;
}

bool IPlugVST3::GetParamDesc(int index, ParamDesc* out) const
{
    if (out == nullptr || index < 0 || index >= ParamCount())
        return false;
    if (index == 0)
    {
        GetBypassParamDesc(out);
        return true;
    }
    // Index 1 is the first controller parameter. Identifiers are not consecutive across the
    // bypass: 0x10001 is unused.
    const uint32_t id = kMidiCCParamStartID + static_cast<uint32_t>(index - 1);
    // Filled locally so that a failure leaves the caller's structure unchanged.
    ParamDesc desc;
    desc.id = id;
    if (!MidiCCParamTitle(id, desc.title, sizeof(desc.title)))
        return false;
    desc.defaultValue = MidiCCParamDefault(id);
    desc.unitId = ParamUnitId(id);
    *out = desc;
    return true;
}

int IPlugVST3::UnitCount() const
{
    return UsableCount() < 0 ? 1 : 1 + kMidiChannels;
}

bool IPlugVST3::GetUnitDesc(int index, UnitDesc* out) const
{
    if (out == nullptr || index < 0 || index >= UnitCount())
        return false;
    UnitDesc desc;
    // Index and id are the same number, and unit 1 is channel 0. ParamUnitId returns channel + 1
    // and depends on this numbering.
    desc.id = index;
    if (index == 0)
    {
        desc.parentId = -1;
        std::snprintf(desc.name, sizeof(desc.name), "%s", "Root");
    }
    else
    {
        desc.parentId = 0;
        std::snprintf(desc.name, sizeof(desc.name), "Ch %d MIDI CC's", index);
    }
    *out = desc;
    return true;
}

int32_t IPlugVST3::ParamUnitId(uint32_t paramId) const
{
    if (paramId == kBypassParamID)
        return 0;
    int channel = 0;
    int u = 0;
    if (!SplitMidiCCParam(paramId, &channel, &u))
        return -1;
    return channel + 1;
}

std::string IPlugVST3::ParamTableText() const
{
    std::string text;
    const int count = ParamCount();
    for (int i = 0; i < count; i++)
    {
        ParamDesc desc;
        if (!GetParamDesc(i, &desc))
            continue;
        char line[256];
        // Seventeen significant digits let a double be read back exactly. The longest title, 127
        // characters, fits in the line with the other fields.
        std::snprintf(line, sizeof(line), "%u\t%d\t%s\t%.17g\n", desc.id, desc.unitId, desc.title,
                      desc.defaultValue);
        text += line;
    }
    return text;
}

bool IPlugVST3::WriteParamTable(const char* path) const
{
    if (path == nullptr)
        return false;
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    const std::string text = ParamTableText();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closed even after a short write. The result counts because buffered data may reach the disk,
    // and fail, only now.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

} // namespace plug
