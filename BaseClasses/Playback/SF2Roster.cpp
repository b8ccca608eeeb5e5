#include "SF2Roster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// A SoundFont is a RIFF file of form "sfbk". Until the synthesizer reads
// them, a file whose header says so is taken as loaded.
bool LooksLikeSoundFont(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    unsigned char header[12];
    const size_t got = std::fread(header, 1, sizeof(header), f);
    std::fclose(f);
    return got == sizeof(header) && std::memcmp(header, "RIFF", 4) == 0 &&
           std::memcmp(header + 8, "sfbk", 4) == 0;
}
} // namespace

SF2Roster::Channel::Channel()
{
    for (std::atomic<int8_t>& controller : controllers)
        controller.store(-1, std::memory_order_relaxed);
}

SF2Roster::SF2Roster() = default;

SF2Roster* SF2Roster::Default(float /*sampleRate*/, int /*voices*/, int /*bufferFrames*/,
                              PMessage* /*notify*/, int /*flags*/)
{
    // Created once and kept for the process: several plug-in instances
    // share it. The parameters set up audio rendering, which comes with the
    // synthesizer.
    static SF2Roster roster;
    return &roster;
}

int SF2Roster::Load(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_soundFonts.size(); i++)
    {
        if (m_soundFonts[i].references > 0 && m_soundFonts[i].path == path)
        {
            m_soundFonts[i].references++;
            return static_cast<int>(i);
        }
    }
    if (!LooksLikeSoundFont(path))
        return -1;
    for (size_t i = 0; i < m_soundFonts.size(); i++)
    {
        if (m_soundFonts[i].references == 0)
        {
            m_soundFonts[i].path = path;
            m_soundFonts[i].references = 1;
            return static_cast<int>(i);
        }
    }
    m_soundFonts.push_back(LoadedSoundFont{path, 1});
    return static_cast<int>(m_soundFonts.size() - 1);
}

void SF2Roster::Unload(int id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (id < 0 || static_cast<size_t>(id) >= m_soundFonts.size() ||
        m_soundFonts[id].references <= 0)
        return;
    if (--m_soundFonts[id].references > 0)
        return;
    m_soundFonts[id].path.clear();
    // Channels that played it fall silent.
    for (Channel& channel : m_channels)
    {
        int expected = id;
        channel.soundFont.compare_exchange_strong(expected, -1);
    }
}

int SF2Roster::ReferenceCount(int id) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (id < 0 || static_cast<size_t>(id) >= m_soundFonts.size())
        return 0;
    return m_soundFonts[id].references;
}

int SF2Roster::CountLoaded() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    int count = 0;
    for (const LoadedSoundFont& font : m_soundFonts)
        count += font.references > 0 ? 1 : 0;
    return count;
}

void SF2Roster::SetProgram(int id, int program, int bank, int channel)
{
    if (!ValidChannel(channel))
        return;
    Channel& c = m_channels[channel];
    c.soundFont.store(id, std::memory_order_relaxed);
    c.program.store(program, std::memory_order_relaxed);
    c.bank.store(bank, std::memory_order_relaxed);
}

void SF2Roster::SetChannelGain(int channel, float gain)
{
    if (ValidChannel(channel))
        m_channels[channel].gain.store(gain, std::memory_order_relaxed);
}

void SF2Roster::SetPitchBendRange(int /*soundfontId*/, int channel, int semitones)
{
    // The range belongs to the channel; the SoundFont id will pick the
    // synthesizer's preset state once there is one.
    if (ValidChannel(channel))
        m_channels[channel].pitchBendRange.store(semitones, std::memory_order_relaxed);
}

int SF2Roster::ChannelSoundFont(int channel) const
{
    return ValidChannel(channel) ? m_channels[channel].soundFont.load(std::memory_order_relaxed)
                                 : -1;
}

int SF2Roster::ChannelProgram(int channel) const
{
    return ValidChannel(channel) ? m_channels[channel].program.load(std::memory_order_relaxed) : 0;
}

int SF2Roster::ChannelBank(int channel) const
{
    return ValidChannel(channel) ? m_channels[channel].bank.load(std::memory_order_relaxed) : 0;
}

float SF2Roster::ChannelGain(int channel) const
{
    return ValidChannel(channel) ? m_channels[channel].gain.load(std::memory_order_relaxed) : 1.0f;
}

int SF2Roster::PitchBendRange(int channel) const
{
    return ValidChannel(channel)
               ? m_channels[channel].pitchBendRange.load(std::memory_order_relaxed)
               : kDefaultPitchBendRange;
}

float SF2Roster::OutputLevelLeft(int /*channel*/) const
{
    return 0.0f;
}

float SF2Roster::OutputLevelRight(int /*channel*/) const
{
    return 0.0f;
}

// ---- Immediate events ----

void SF2Roster::NoteOn(int channel, int key, int velocity)
{
    if (velocity <= 0)
    {
        NoteOff(channel, key, 0);
        return;
    }
    if (!ValidChannel(channel) || key < 0 || key > 127)
        return;
    m_channels[channel].heldKeys[key >> 6].fetch_or(uint64_t{1} << (key & 63),
                                                    std::memory_order_relaxed);
}

void SF2Roster::NoteOff(int channel, int key, int)
{
    if (!ValidChannel(channel) || key < 0 || key > 127)
        return;
    m_channels[channel].heldKeys[key >> 6].fetch_and(~(uint64_t{1} << (key & 63)),
                                                     std::memory_order_relaxed);
}

void SF2Roster::ControlChange(int channel, int controller, int value)
{
    if (!ValidChannel(channel) || controller < 0 || controller > 127)
        return;
    Channel& c = m_channels[channel];
    c.controllers[controller].store(static_cast<int8_t>(std::clamp(value, 0, 127)),
                                    std::memory_order_relaxed);
    // All sound off and all notes off.
    if (controller == 120 || controller == 123)
    {
        c.heldKeys[0].store(0, std::memory_order_relaxed);
        c.heldKeys[1].store(0, std::memory_order_relaxed);
    }
}

void SF2Roster::PitchBend(int channel, int value)
{
    if (ValidChannel(channel))
        m_channels[channel].pitchBend.store(std::clamp(value, 0, 16383), std::memory_order_relaxed);
}

void SF2Roster::ChannelAftertouch(int channel, int value)
{
    if (ValidChannel(channel))
        m_channels[channel].pressure.store(std::clamp(value, 0, 127), std::memory_order_relaxed);
}

bool SF2Roster::IsNoteOn(int channel, int key) const
{
    if (!ValidChannel(channel) || key < 0 || key > 127)
        return false;
    return (m_channels[channel].heldKeys[key >> 6].load(std::memory_order_relaxed) >> (key & 63)) &
           1u;
}

int SF2Roster::CountNotesOn(int channel) const
{
    if (!ValidChannel(channel))
        return 0;
    const Channel& c = m_channels[channel];
    return __builtin_popcountll(c.heldKeys[0].load(std::memory_order_relaxed)) +
           __builtin_popcountll(c.heldKeys[1].load(std::memory_order_relaxed));
}

int SF2Roster::ControllerValue(int channel, int controller) const
{
    if (!ValidChannel(channel) || controller < 0 || controller > 127)
        return -1;
    return m_channels[channel].controllers[controller].load(std::memory_order_relaxed);
}

int SF2Roster::PitchBendValue(int channel) const
{
    return ValidChannel(channel) ? m_channels[channel].pitchBend.load(std::memory_order_relaxed)
                                 : kPitchBendCenter;
}

int SF2Roster::ChannelPressure(int channel) const
{
    return ValidChannel(channel) ? m_channels[channel].pressure.load(std::memory_order_relaxed) : 0;
}

// ---- Event queue ----

void SF2Roster::Play(uint8_t status, int channel, int data1, int data2)
{
    switch (status & 0xF0)
    {
    case 0x80:
        NoteOff(channel, data1, data2);
        break;
    case 0x90:
        NoteOn(channel, data1, data2);
        break;
    case 0xB0:
        ControlChange(channel, data1, data2);
        break;
    case 0xC0:
        // Program changes keep the channel's SoundFont and bank.
        if (ValidChannel(channel))
            m_channels[channel].program.store(data1, std::memory_order_relaxed);
        break;
    case 0xD0:
        ChannelAftertouch(channel, data1);
        break;
    case 0xE0:
        PitchBend(channel, (data1 & 0x7F) | ((data2 & 0x7F) << 7));
        break;
    default:
        break;
    }
}

void SF2Roster::AddEvent(uint64_t sample, uint8_t status, uint8_t channel, uint8_t data1,
                         uint8_t data2)
{
    // Claim a free slot, starting where the last claim ended; several
    // threads may add at once.
    const int start = m_queueHint.load(std::memory_order_relaxed);
    for (int n = 0; n < kQueueSize; ++n)
    {
        const int index = (start + n) % kQueueSize;
        QueuedEvent& slot = m_queue[index];
        uint8_t expected = kSlotFree;
        if (!slot.state.compare_exchange_strong(expected, kSlotWriting, std::memory_order_acquire))
            continue;
        slot.sample = static_cast<uint32_t>(sample);
        slot.sequence = m_nextSequence.fetch_add(1, std::memory_order_relaxed);
        slot.status = status;
        slot.channel = channel;
        slot.data1 = data1;
        slot.data2 = data2;
        slot.state.store(kSlotReady, std::memory_order_release);
        m_queueHint.store((index + 1) % kQueueSize, std::memory_order_relaxed);
        return;
    }
    m_dropped.fetch_add(1, std::memory_order_relaxed);
}

void SF2Roster::ResetEvents()
{
    for (QueuedEvent& slot : m_queue)
    {
        uint8_t expected = kSlotReady;
        slot.state.compare_exchange_strong(expected, kSlotFree, std::memory_order_acq_rel);
    }
}

void SF2Roster::SetStartSample(uint64_t sample)
{
    m_startSample.store(static_cast<uint32_t>(sample), std::memory_order_relaxed);
}

uint32_t SF2Roster::StartSample() const
{
    return m_startSample.load(std::memory_order_relaxed);
}

int SF2Roster::QueuedEvents() const
{
    int count = 0;
    for (const QueuedEvent& slot : m_queue)
        count += slot.state.load(std::memory_order_acquire) == kSlotReady ? 1 : 0;
    return count;
}

uint64_t SF2Roster::DroppedEvents() const
{
    return m_dropped.load(std::memory_order_relaxed);
}

void SF2Roster::Process(float* out, int frames)
{
    if (frames <= 0)
        return;
    if (out != nullptr)
        std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
    if (m_processing.test_and_set(std::memory_order_acquire))
        return;
    const uint32_t start = m_startSample.load(std::memory_order_relaxed);
    // Offsets from the block start, wrapping with the 32-bit sample clock;
    // negative ones are late and play at once.
    const auto offsetOf = [start](const QueuedEvent& e)
    { return static_cast<int32_t>(e.sample - start); };
    // Due events are claimed first, so that a ResetEvents meanwhile cannot
    // free a slot that is being played.
    int due = 0;
    uint64_t newest = 0;
    const auto claimDue = [&](bool olderOnly)
    {
        for (int i = 0; i < kQueueSize; ++i)
        {
            QueuedEvent& e = m_queue[i];
            if (e.state.load(std::memory_order_acquire) != kSlotReady || offsetOf(e) >= frames ||
                (olderOnly && e.sequence >= newest))
                continue;
            uint8_t expected = kSlotReady;
            if (!e.state.compare_exchange_strong(expected, kSlotWriting, std::memory_order_acquire))
                continue;
            m_due[due++] = i;
            if (!olderOnly)
                newest = std::max(newest, e.sequence + 1);
        }
    };
    claimDue(false);
    // An event a thread added before one claimed above may have become ready
    // after the scan passed its slot: take it now, so that each thread's
    // events keep their order.
    if (due > 0)
        claimDue(true);
    std::sort(m_due, m_due + due,
              [this, &offsetOf](int a, int b)
              {
                  const int32_t oa = std::max<int32_t>(0, offsetOf(m_queue[a]));
                  const int32_t ob = std::max<int32_t>(0, offsetOf(m_queue[b]));
                  return oa != ob ? oa < ob : m_queue[a].sequence < m_queue[b].sequence;
              });
    for (int i = 0; i < due; ++i)
    {
        QueuedEvent& e = m_queue[m_due[i]];
        Play(e.status, e.channel, e.data1, e.data2);
        e.state.store(kSlotFree, std::memory_order_release);
    }
    m_startSample.store(start + static_cast<uint32_t>(frames), std::memory_order_relaxed);
    m_processing.clear(std::memory_order_release);
}
