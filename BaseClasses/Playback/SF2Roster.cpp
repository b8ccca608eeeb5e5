#include "SF2Roster.h"

#include "InstrumentDB.h"
#include "PMessage.h"
#include "SF2Synth.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
std::atomic<SF2Roster*> defaultRoster{nullptr};
std::mutex defaultLock;
// Rosters forgotten by Reset: other code may still hold them.
std::vector<std::unique_ptr<SF2Roster>>& Retired()
{
    static std::vector<std::unique_ptr<SF2Roster>> retired;
    return retired;
}
std::unique_ptr<SF2Roster>& Current()
{
    static std::unique_ptr<SF2Roster> current;
    return current;
}

constexpr size_t kMaxPath = 1024; // composed paths must fit in this, with the terminator

// The part after the last backslash, else after the last slash.
const char* ShortName(const char* path)
{
    const char* cut = std::strrchr(path, '\\');
    if (cut == nullptr)
        cut = std::strrchr(path, '/');
    return cut != nullptr ? cut + 1 : path;
}
} // namespace

SF2Roster* SF2Roster::Default(float gain, int reverb, int chorus, PMessage* known, int sampleRate)
{
    if (SF2Roster* roster = defaultRoster.load(std::memory_order_acquire))
        return roster;
    std::lock_guard<std::mutex> guard(defaultLock);
    if (SF2Roster* roster = defaultRoster.load(std::memory_order_relaxed))
        return roster;
    Current().reset(new SF2Roster(gain, reverb, chorus, known, sampleRate));
    defaultRoster.store(Current().get(), std::memory_order_release);
    return Current().get();
}

bool SF2Roster::IsInitialized()
{
    return defaultRoster.load(std::memory_order_acquire) != nullptr;
}

void SF2Roster::Reset()
{
    std::lock_guard<std::mutex> guard(defaultLock);
    defaultRoster.store(nullptr, std::memory_order_release);
    if (Current())
        Retired().push_back(std::move(Current()));
}

SF2Roster::SF2Roster(float gain, int reverb, int chorus, PMessage* known, int sampleRate)
{
    for (std::atomic<float>& channelGain : m_channelGains)
        channelGain.store(1.0f, std::memory_order_relaxed);
    if (known != nullptr)
    {
        for (int i = 0;; ++i)
        {
            const char* path = nullptr;
            if (known->FindString("path", &path, i) != 0)
                break;
            const char* name = "<unnamed>";
            const char* info = "<no info>";
            known->FindString("name", &name, i);
            known->FindString("info", &info, i);
            m_knownPaths.emplace_back(path);
            m_knownNames.emplace_back(name);
            m_knownInfos.emplace_back(info);
        }
    }
    SF2Synth::Settings settings;
    settings.gain = gain;
    settings.reverb = reverb != 0;
    settings.chorus = chorus != 0;
    settings.sampleRate = sampleRate;
    m_synth = SF2Synth::Create(settings);
    if (m_synth == nullptr)
        return;
    m_gain.store(m_synth->Gain(), std::memory_order_relaxed);
    m_buffers.assign(static_cast<size_t>(2 * kChannels + 4) * kFramesPerBuffer, 0.0f);
    for (int c = 0; c < kChannels; ++c)
    {
        m_left[c] = m_buffers.data() + static_cast<size_t>(c) * kFramesPerBuffer;
        m_right[c] = m_buffers.data() + static_cast<size_t>(kChannels + c) * kFramesPerBuffer;
    }
    for (int i = 0; i < 4; ++i)
        m_effects[i] = m_buffers.data() + static_cast<size_t>(2 * kChannels + i) * kFramesPerBuffer;
    m_synth->AttachChannelGains(m_channelGains);
}

SF2Roster::~SF2Roster() = default;

// ---- SoundFonts ----

int SF2Roster::Load(const char* path)
{
    if (path == nullptr || path[0] == '\0' || m_synth == nullptr)
        return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    for (LoadedSoundFont& font : m_soundFonts)
    {
        if (font.path == path)
        {
            font.references++;
            return font.id;
        }
    }
    const int id = m_synth->Load(path);
    if (id < 0)
        return -1;
    m_soundFonts.push_back(LoadedSoundFont{id, path, 1});
    return id;
}

int SF2Roster::Load(int folderIndex, const char* fileName)
{
    if (fileName == nullptr)
        return -1;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (folderIndex < 0 || static_cast<size_t>(folderIndex) >= m_folders.size())
            return -1;
        path = m_folders[folderIndex] + "/" + fileName;
    }
    if (path.size() >= kMaxPath)
        return -1;
    return Load(path.c_str());
}

void SF2Roster::Unload(int id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto font = std::find_if(m_soundFonts.begin(), m_soundFonts.end(),
                                   [id](const LoadedSoundFont& f) { return f.id == id; });
    if (font == m_soundFonts.end() || --font->references > 0)
        return;
    m_synth->Unload(id);
    m_soundFonts.erase(font);
    for (Channel& channel : m_channels)
    {
        int expected = id;
        channel.soundFont.compare_exchange_strong(expected, -1);
    }
}

int SF2Roster::ReferenceCount(int id) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const LoadedSoundFont& font : m_soundFonts)
        if (font.id == id)
            return font.references;
    return 0;
}

int SF2Roster::CountLoaded() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_soundFonts.size());
}

int SF2Roster::CountPresets(int id) const
{
    return m_synth != nullptr ? m_synth->CountPresets(id) : 0;
}

void SF2Roster::PresetIterationStart(int id)
{
    if (m_synth != nullptr)
        m_synth->PresetIterationStart(id);
}

bool SF2Roster::PresetIterationNext(int id, char* name, size_t size, int* bank, int* program)
{
    return m_synth != nullptr && m_synth->PresetIterationNext(id, name, size, bank, program);
}

void SF2Roster::GetName(int id, char* out, size_t size) const
{
    if (out == nullptr || size == 0)
        return;
    out[0] = '\0';
    std::lock_guard<std::mutex> guard(m_lock);
    for (const LoadedSoundFont& font : m_soundFonts)
    {
        if (font.id == id)
        {
            std::snprintf(out, size, "%s", ShortName(font.path.c_str()));
            return;
        }
    }
}

// ---- Channels ----

void SF2Roster::SetProgram(int id, int program, int bank, int channel)
{
    if (!ValidChannel(channel))
        return;
    Channel& c = m_channels[channel];
    c.soundFont.store(id, std::memory_order_relaxed);
    c.program.store(program, std::memory_order_relaxed);
    c.bank.store(bank, std::memory_order_relaxed);
    if (m_synth != nullptr)
        m_synth->ProgramSelect(channel, id, bank, program);
}

void SF2Roster::SetChannelGain(int channel, float gain)
{
    if (ValidChannel(channel))
        m_channelGains[channel].store(gain > 0.0f ? gain : 0.0f, std::memory_order_relaxed);
}

void SF2Roster::SetPitchBendRange(int /*soundfontId*/, int channel, int semitones)
{
    if (ValidChannel(channel) && m_synth != nullptr)
        m_synth->SetPitchWheelSensitivity(channel, semitones);
}

void SF2Roster::NoteOn(int channel, int key, int velocity)
{
    if (m_synth != nullptr)
        m_synth->NoteOn(channel, key, velocity);
}

void SF2Roster::NoteOff(int channel, int key, int)
{
    if (m_synth != nullptr)
        m_synth->NoteOff(channel, key);
}

void SF2Roster::ControlChange(int channel, int controller, int value)
{
    if (m_synth != nullptr)
        m_synth->ControlChange(channel, controller, value);
}

void SF2Roster::PitchBend(int channel, int value)
{
    if (m_synth != nullptr)
        m_synth->PitchBend(channel, value);
}

void SF2Roster::ChannelAftertouch(int channel, int value)
{
    if (m_synth != nullptr)
        m_synth->ChannelPressure(channel, value);
}

void SF2Roster::AllNotesAndSoundsOff(int channel)
{
    if (!ValidChannel(channel))
        return;
    ControlChange(channel, 123, 0);
    ControlChange(channel, 121, 0);
    ControlChange(channel, 120, 0);
}

void SF2Roster::SetGain(float gain)
{
    gain = gain > 0.0f ? std::min(gain, 10.0f) : 0.0f;
    m_gain.store(gain, std::memory_order_relaxed);
    if (m_synth != nullptr)
        m_synth->SetGain(gain);
}

float SF2Roster::Gain() const
{
    return m_gain.load(std::memory_order_relaxed);
}

void SF2Roster::SetReverb(int on)
{
    if (m_synth != nullptr)
        m_synth->SetReverb(on != 0);
}

void SF2Roster::SetChorus(int on)
{
    if (m_synth != nullptr)
        m_synth->SetChorus(on != 0);
}

int SF2Roster::RestartEngineAfterSampleRateChange(int rate)
{
    return m_synth != nullptr ? m_synth->SetSampleRate(rate) : -1;
}

int SF2Roster::SampleRate() const
{
    return m_synth != nullptr ? m_synth->SampleRate() : 0;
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
    return ValidChannel(channel) ? m_channelGains[channel].load(std::memory_order_relaxed) : 1.0f;
}

int SF2Roster::PitchBendRange(int channel) const
{
    return ValidChannel(channel) && m_synth != nullptr ? m_synth->PitchWheelSensitivity(channel)
                                                       : kDefaultPitchBendRange;
}

bool SF2Roster::IsNoteOn(int channel, int key) const
{
    return m_synth != nullptr && m_synth->IsKeyHeld(channel, key);
}

int SF2Roster::CountNotesOn(int channel) const
{
    return m_synth != nullptr ? m_synth->CountHeldKeys(channel) : 0;
}

int SF2Roster::CountSoundingVoices(int channel) const
{
    if (m_synth == nullptr)
        return 0;
    const SF2Synth::VoiceCount count = m_synth->CountVoices(channel);
    return count.on + count.sustained + count.releasing;
}

int SF2Roster::ControllerValue(int channel, int controller) const
{
    return m_synth != nullptr ? m_synth->ControllerValue(channel, controller) : -1;
}

int SF2Roster::PitchBendValue(int channel) const
{
    return ValidChannel(channel) && m_synth != nullptr ? m_synth->PitchBendValue(channel)
                                                       : kPitchBendCenter;
}

int SF2Roster::ChannelPressure(int channel) const
{
    return m_synth != nullptr ? m_synth->ChannelPressureValue(channel) : 0;
}

float SF2Roster::OutputLevelLeft(int channel) const
{
    return ValidChannel(channel) ? m_channels[channel].peakLeft.load(std::memory_order_relaxed)
                                 : 0.0f;
}

float SF2Roster::OutputLevelRight(int channel) const
{
    return ValidChannel(channel) ? m_channels[channel].peakRight.load(std::memory_order_relaxed)
                                 : 0.0f;
}

// ---- Event queue ----

void SF2Roster::AddEvent(uint64_t sample, uint8_t status, uint8_t channel, uint8_t data1,
                         uint8_t data2)
{
    if (m_synth != nullptr)
        m_synth->AddEvent(static_cast<uint32_t>(sample), status, channel, data1, data2);
}

void SF2Roster::RemoveEventsAfter(uint64_t sample)
{
    if (m_synth != nullptr)
        m_synth->RemoveEventsAfter(static_cast<uint32_t>(sample));
}

void SF2Roster::ResetEvents()
{
    if (m_synth != nullptr)
        m_synth->ResetEvents();
}

void SF2Roster::SetStartSample(uint64_t sample)
{
    if (m_synth != nullptr)
        m_synth->SetStartSample(static_cast<uint32_t>(sample),
                                vst_mode.load(std::memory_order_relaxed));
}

uint32_t SF2Roster::StartSample() const
{
    return m_synth != nullptr ? m_synth->HostStart() : 0;
}

int SF2Roster::QueuedEvents() const
{
    return m_synth != nullptr ? m_synth->QueuedEvents() : 0;
}

uint64_t SF2Roster::DroppedEvents() const
{
    return m_synth != nullptr ? m_synth->DroppedEvents() : 0;
}

// ---- Rendering ----

void SF2Roster::Process(float* out, int frames)
{
    if (frames <= 0)
        return;
    if (m_synth == nullptr || m_processing.test_and_set(std::memory_order_acquire))
    {
        if (out != nullptr)
            std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
        return;
    }
    // The buffers hold 6,000 frames: longer requests render in pieces.
    for (int done = 0; done < frames;)
    {
        const int n = std::min(frames - done, kFramesPerBuffer);
        ProcessPiece(out != nullptr ? out + 2 * static_cast<size_t>(done) : nullptr, n);
        done += n;
    }
    m_processing.clear(std::memory_order_release);
}

void SF2Roster::ProcessPiece(float* out, int frames)
{
    m_synth->Render(frames, m_left, m_right, m_effects);
    if (out != nullptr)
        std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
    // Channel by channel, each frame's sum keeps the order 0..63, then the
    // effects. Peaks compare signed samples.
    for (int c = 0; c < kChannels; ++c)
    {
        const float* left = m_left[c];
        const float* right = m_right[c];
        Channel& channel = m_channels[c];
        float peakLeft = channel.peakLeft.load(std::memory_order_relaxed);
        float peakRight = channel.peakRight.load(std::memory_order_relaxed);
        const float oldLeft = peakLeft, oldRight = peakRight;
        for (int i = 0; i < frames; ++i)
        {
            peakLeft = left[i] > peakLeft ? left[i] : peakLeft;
            peakRight = right[i] > peakRight ? right[i] : peakRight;
        }
        if (out != nullptr)
        {
            for (int i = 0; i < frames; ++i)
            {
                out[2 * i] += left[i];
                out[2 * i + 1] += right[i];
            }
        }
        if (peakLeft != oldLeft)
            channel.peakLeft.store(peakLeft, std::memory_order_relaxed);
        if (peakRight != oldRight)
            channel.peakRight.store(peakRight, std::memory_order_relaxed);
    }
    if (out == nullptr)
        return;
    for (int i = 0; i < frames; ++i)
    {
        out[2 * i] += m_effects[0][i] + m_effects[1][i];
        out[2 * i + 1] += m_effects[2][i] + m_effects[3][i];
    }
}

void SF2Roster::AdjustVUMeterLevels()
{
    for (Channel& channel : m_channels)
    {
        channel.peakLeft.store(channel.peakLeft.load(std::memory_order_relaxed) * 0.8f,
                               std::memory_order_relaxed);
        channel.peakRight.store(channel.peakRight.load(std::memory_order_relaxed) * 0.8f,
                                std::memory_order_relaxed);
    }
}

// ---- Known SoundFonts and folders ----

void SF2Roster::AddPreferences(PMessage* message) const
{
    if (message == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const std::string& path : m_knownPaths)
        message->AddString("path", path.c_str());
    for (const std::string& name : m_knownNames)
        message->AddString("name", name.c_str());
    for (const std::string& info : m_knownInfos)
        message->AddString("info", info.c_str());
}

int SF2Roster::CountKnown() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_knownPaths.size());
}

std::string SF2Roster::KnownPath(int index) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return index >= 0 && static_cast<size_t>(index) < m_knownPaths.size() ? m_knownPaths[index]
                                                                           : std::string();
}

std::string SF2Roster::KnownName(int index) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return index >= 0 && static_cast<size_t>(index) < m_knownNames.size() ? m_knownNames[index]
                                                                           : std::string();
}

std::string SF2Roster::KnownInfo(int index) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return index >= 0 && static_cast<size_t>(index) < m_knownInfos.size() ? m_knownInfos[index]
                                                                           : std::string();
}

void SF2Roster::RemoveSoundfont(const char* path)
{
    if (path == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_knownPaths.size(); ++i)
    {
        if (strcasecmp(m_knownPaths[i].c_str(), path) == 0)
        {
            m_knownPaths.erase(m_knownPaths.begin() + static_cast<std::ptrdiff_t>(i));
            m_knownNames.erase(m_knownNames.begin() + static_cast<std::ptrdiff_t>(i));
            m_knownInfos.erase(m_knownInfos.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

int SF2Roster::AddSoundfontFullPath(const char* folder, bool refuseDuplicates)
{
    if (folder == nullptr)
        return -1;
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_folders.size(); ++i)
        if (strcasecmp(m_folders[i].c_str(), folder) == 0)
            return refuseDuplicates ? -1 : static_cast<int>(i);
    m_folders.emplace_back(folder);
    return static_cast<int>(m_folders.size() - 1);
}
