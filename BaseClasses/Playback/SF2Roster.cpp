#include "SF2Roster.h"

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
