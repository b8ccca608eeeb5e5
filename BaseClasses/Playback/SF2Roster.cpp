/*
 * Keeps one shared set of loaded SoundFonts and drives a synthesizer with them: control calls set
 * programs, gains and notes per channel, and Process renders and mixes the channels into
 * interleaved stereo. m_lock guards the lists of loaded fonts, known fonts and folders, while
 * channel state and peaks are atomics that the render path uses without it. A second half
 * registers fonts found on disk: a scan collects files, each is loaded briefly to count its
 * presets and write an instrument text file, then released. When no synthesizer could be created,
 * the calls still work but give silence or neutral values.
 */
#include "SF2Roster.h"

#include "InstrumentDB.h"
#include "PApplication.h"
#include "PFile.h"
#include "PMessage.h"
#include "PString.h"
#include "PropertyList.h"
#include "SF2Synth.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
// The published pointer, read without a lock; Current() owns the object behind it. It is written
// under defaultLock, as are Current() and Retired(), so the pointer and its owner change together.
std::atomic<SF2Roster*> defaultRoster{nullptr};
std::mutex defaultLock;
// Rosters forgotten by Reset: other code may still hold them.
std::vector<std::unique_ptr<SF2Roster>>& Retired()
{
    // A function-local static is built on first use, so the list exists whenever Reset is called,
    // whatever the order in which the program's global objects are set up.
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
    // The backslash has priority here, unlike in FileNameForInstrumentFile: "/x/a\b.sf2" gives
    // "b.sf2" here and "a\b.sf2" there. A path without any separator is returned whole, and the
    // result points into the argument, so it lives as long as that does.
    const char* cut = std::strrchr(path, '\\');
    if (cut == nullptr)
        cut = std::strrchr(path, '/');
    return cut != nullptr ? cut + 1 : path;
}

// The largest of peak and the samples by "greater than" (NaNs never win),
// in independent lanes; the result is the one the sample-by-sample loop
// gives. maxps(x, lane) is exactly x > lane ? x : lane.
float RaisePeak(const float* samples, int n, float peak)
{
    int i = 0;
#if defined(__SSE__)
    if (n >= 8)
    {
        // Both accumulators start from the old peak, so it takes part in the comparison and the
        // result can't fall below it.
        __m128 a = _mm_set1_ps(peak), b = a;
        for (; i + 8 <= n; i += 8)
        {
            // The operand order matters: maxps returns its second operand when either one is a
            // NaN, so the accumulator has to come second. Swapped, a single NaN sample would
            // replace the peak of its lane.
            a = _mm_max_ps(_mm_loadu_ps(samples + i), a);
            b = _mm_max_ps(_mm_loadu_ps(samples + i + 4), b);
        }
        // _mm_store_ps needs a 16-byte aligned target; the samples above are read with the
        // unaligned load, so callers need not align them.
        alignas(16) float lanes[8];
        _mm_store_ps(lanes, a);
        _mm_store_ps(lanes + 4, b);
        for (const float lane : lanes)
            peak = lane > peak ? lane : peak;
    }
#endif
    // Handles what the blocks of eight left over, or the whole run without SSE. With 100 samples,
    // twelve blocks cover 96 and this loop does the last four.
    for (; i < n; ++i)
        peak = samples[i] > peak ? samples[i] : peak;
    return peak;
}
} // namespace

// The arguments count only for the call that creates the roster. Later calls return the existing
// one unchanged, whatever gain, rate or known list they pass, until Reset.
SF2Roster* SF2Roster::Default(float gain, int reverb, int chorus, PMessage* known, int sampleRate)
{
    if (SF2Roster* roster = defaultRoster.load(std::memory_order_acquire))
        return roster;
    std::lock_guard<std::mutex> guard(defaultLock);
    // Checked again under the lock: another thread may have created the roster between the first
    // test and the lock, and a second one would destroy the first while callers hold it.
    if (SF2Roster* roster = defaultRoster.load(std::memory_order_relaxed))
        return roster;
    Current().reset(new SF2Roster(gain, reverb, chorus, known, sampleRate));
    // Published last, with release order, so a thread that sees the pointer through an acquire
    // load also sees the finished object.
    defaultRoster.store(Current().get(), std::memory_order_release);
    return Current().get();
}

SF2Roster* SF2Roster::Existing()
{
    return defaultRoster.load(std::memory_order_acquire);
}

bool SF2Roster::IsInitialized()
{
    return defaultRoster.load(std::memory_order_acquire) != nullptr;
}

// Forgets the default roster without destroying it: ownership moves to the retired list, so
// pointers handed out earlier stay usable. The next Default call creates a new roster with its own
// arguments.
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
    // The saved list is three repeated fields read by index, and the first missing path ends it.
    // The placeholders are set before the unchecked name and info lookups, and one entry goes into
    // each vector per path, so the three always stay equally long.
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
    // Ends early without a synthesizer: the sample buffers stay unallocated, so code that uses
    // them must test m_synth first, as Process does. The known list is already filled and can
    // still be read.
    if (m_synth == nullptr)
        return;
    // Taken from the synthesizer and not from the argument, so Gain() starts with the value really
    // in use.
    m_gain.store(m_synth->Gain(), std::memory_order_relaxed);
    // One allocation holds all planes: the left channels, then the right ones, then four effect
    // planes. With 64 channels and 6,000 frames that is 132 planes or 792,000 floats; right
    // channel 0 starts at plane 64 and the effects at plane 128.
    m_buffers.assign(static_cast<size_t>(2 * kChannels + 4) * kFramesPerBuffer, 0.0f);
    for (int c = 0; c < kChannels; ++c)
    {
        // These are raw pointers into m_buffers, so the vector must not be resized once they are
        // set.
        m_left[c] = m_buffers.data() + static_cast<size_t>(c) * kFramesPerBuffer;
        m_right[c] = m_buffers.data() + static_cast<size_t>(kChannels + c) * kFramesPerBuffer;
    }
    for (int i = 0; i < 4; ++i)
        m_effects[i] = m_buffers.data() + static_cast<size_t>(2 * kChannels + i) * kFramesPerBuffer;
    // The synthesizer is given the gain array itself, which is why SetChannelGain just stores a
    // value and makes no call. The array must stay in place as long as the synthesizer uses it.
    m_synth->AttachChannelGains(m_channelGains);
}

SF2Roster::~SF2Roster() = default;

// ---- SoundFonts ----

const char* SF2Roster::SynthesizerError() const
{
    // Null means that the synthesizer is running. Otherwise the text is the library's own error
    // when there is one, else a general message.
    if (m_synth != nullptr)
        return nullptr;
    const char* missing = SF2Synth::LibraryError();
    return missing != nullptr ? missing : "The SoundFont synthesizer did not start";
}

// Returns the font's id, or -1 on failure. Loads are counted by path, so each successful call
// needs its own Unload; a path already loaded just gains a reference and keeps its id.
int SF2Roster::Load(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return -1;
    if (m_synth == nullptr)
    {
        // Said once; every SoundFont instrument then stays silent.
        if (!m_errorShown.exchange(true))
            Feedback("SoundFonts", SynthesizerError());
        return -1;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Paths are compared exactly, case included, so the same file reached by another spelling
    // counts as another font.
    for (LoadedSoundFont& font : m_soundFonts)
    {
        if (font.path == path)
        {
            font.references++;
            return font.id;
        }
    }
    // The lock stays held while the file loads, so two threads asking for the same path can't both
    // miss the search above and load it twice. Other users of the lists wait for that time.
    const int id = m_synth->Load(path);
    if (id < 0)
        return -1;
    m_soundFonts.push_back(LoadedSoundFont{id, path, 1});
    return id;
}

// Loads a file from a folder registered with AddSoundfontFullPath, whose return value is the index
// expected here. The inner block ends the lock before the call to Load, which takes the same
// non-recursive mutex and would otherwise deadlock.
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
    // An unknown id leaves before the decrement, since the second test runs only for a font that
    // was found. With two references the count drops to 1 and the font stays; with one it reaches
    // 0 and the unloading below follows.
    if (font == m_soundFonts.end() || --font->references > 0)
        return;
    // No null test is needed: an entry gets into m_soundFonts only through Load, which returns
    // early without a synthesizer.
    m_synth->Unload(id);
    m_soundFonts.erase(font);
    for (Channel& channel : m_channels)
    {
        // Clears a channel only if it still shows this font. SetProgram doesn't take m_lock, so it
        // may assign another font at the same moment; a plain store of -1 would overwrite that
        // choice.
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

// PresetIterationStart must come first for the same id; then call this until it returns false.
// Without a synthesizer it is false at once, so such a loop ends without touching its outputs.
bool SF2Roster::PresetIterationNext(int id, char* name, size_t size, int* bank, int* program)
{
    return m_synth != nullptr && m_synth->PresetIterationNext(id, name, size, bank, program);
}

// Writes the file name without its folder, cut to fit the buffer. An unknown id gives an empty
// string, so the buffer is terminated in both cases.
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
    // The choice is recorded even without a synthesizer, so the getters report it either way. The
    // three values are stored one by one: a reader on another thread must not take them for a
    // single snapshot.
    c.soundFont.store(id, std::memory_order_relaxed);
    c.program.store(program, std::memory_order_relaxed);
    c.bank.store(bank, std::memory_order_relaxed);
    if (m_synth != nullptr)
        m_synth->ProgramSelect(channel, id, bank, program);
}

void SF2Roster::SetChannelGain(int channel, float gain)
{
    // Written as "greater than zero" so that a NaN as well as a negative gain becomes 0. There is
    // no upper limit here, unlike in SetGain.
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
    // By the MIDI standard 123 releases the held notes, 121 resets the controllers, a held sustain
    // pedal among them, and 120 cuts off what still sounds. The last step also ends release tails
    // that the first two would let ring.
    ControlChange(channel, 123, 0);
    ControlChange(channel, 121, 0);
    ControlChange(channel, 120, 0);
}

void SF2Roster::SetGain(float gain)
{
    // Limits the gain to 0 to 10: 12 becomes 10, while -1 and NaN become 0. The limited value is
    // both what Gain() reports and what the synthesizer gets.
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
    // Counts voices whose key is up as well: those held by the pedal and those fading out.
    // CountNotesOn, which counts held keys, can therefore be 0 while this is not.
    return count.on + count.sustained + count.releasing;
}

int SF2Roster::ControllerValue(int channel, int controller) const
{
    // Without a synthesizer the result is -1, which can't be mistaken for a controller value of 0.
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
    // The sample position is cut to its low 32 bits, so 4294967301 becomes 5. RemoveEventsAfter
    // and SetStartSample cut theirs the same way, so the three share one clock, which wraps after
    // about 24.9 hours at 48,000 samples a second.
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
    // Renders frames of interleaved stereo, replacing what out holds. A null out still renders, so
    // the synthesizer moves on and the peaks rise, but nothing is mixed.
    if (frames <= 0)
        return;
    // The flag lets one caller render at a time; an overlapping call doesn't wait but gets
    // silence, as the shared planes are in use. The null test comes first, so the early return
    // never leaves a flag set by this call.
    if (m_synth == nullptr || m_processing.test_and_set(std::memory_order_acquire))
    {
        if (out != nullptr)
            std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
        return;
    }
    // The buffers hold 6,000 frames: longer requests render in pieces.
    for (int done = 0; done < frames;)
    {
        // For 15,000 frames the pieces are 6,000, 6,000 and 3,000. With two floats per frame, the
        // second piece starts at out + 12000.
        const int n = std::min(frames - done, kFramesPerBuffer);
        ProcessPiece(out != nullptr ? out + 2 * static_cast<size_t>(done) : nullptr, n);
        done += n;
    }
    // Must be reached by each call that set the flag; a return added inside the loop would leave
    // later calls silent for good.
    m_processing.clear(std::memory_order_release);
}

void SF2Roster::ProcessPiece(float* out, int frames)
{
    // Bit c of the result says that channel c's left and right planes were written. The other
    // planes may hold old samples and must not be read.
    const uint64_t groups = m_synth->Render(frames, m_left, m_right, m_effects);
    if (out != nullptr)
        std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
    // Channel by channel, each frame's sum keeps the order 0..63, then the
    // effects. Peaks compare signed samples. Silent groups (not written)
    // would add zeros and leave peaks of zero or more as they are.
    for (uint64_t rest = groups; rest != 0; rest &= rest - 1)
    {
        // Takes the lowest set bit, and the loop's rest & (rest - 1) then clears it: binary 1010
        // visits channel 1, then 3. The count of trailing zeros is undefined for 0, which the loop
        // condition keeps out.
        const int c = __builtin_ctzll(rest);
        const float* left = m_left[c];
        const float* right = m_right[c];
        Channel& channel = m_channels[c];
        const float oldLeft = channel.peakLeft.load(std::memory_order_relaxed);
        const float oldRight = channel.peakRight.load(std::memory_order_relaxed);
        const float peakLeft = RaisePeak(left, frames, oldLeft);
        const float peakRight = RaisePeak(right, frames, oldRight);
        if (out != nullptr)
        {
            for (int i = 0; i < frames; ++i)
            {
                out[2 * i] += left[i];
                out[2 * i + 1] += right[i];
            }
        }
        // An unraised peak isn't written back, so a decay made meanwhile by AdjustVUMeterLevels
        // stays in force.
        if (peakLeft != oldLeft)
            channel.peakLeft.store(peakLeft, std::memory_order_relaxed);
        if (peakRight != oldRight)
            channel.peakRight.store(peakRight, std::memory_order_relaxed);
    }
    if (out == nullptr)
        return;
    for (int i = 0; i < frames; ++i)
    {
        // Effect planes 0 and 1 go to the left side, 2 and 3 to the right. They belong to no
        // channel, so they are heard but don't raise any channel's peak.
        out[2 * i] += m_effects[0][i] + m_effects[1][i];
        out[2 * i + 1] += m_effects[2][i] + m_effects[3][i];
    }
}

void SF2Roster::AdjustVUMeterLevels()
{
    // Each call lowers the peaks by a fifth: 1.0 becomes 0.8, then 0.64. ProcessPiece only ever
    // raises them, so the rate of these calls decides how fast a meter falls.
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
    // Writes the three lists as repeated fields in list order, the form the constructor reads back
    // by index. Entry i of each field must describe the same font.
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
    // Returns a copy, because the list may change as soon as the lock is released. An index out of
    // range gives an empty string, so a caller can loop with a CountKnown result that has become
    // too large.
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

// Removes the first known entry whose path matches regardless of case. It changes just the known
// list: a loaded font keeps its references and goes on playing.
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

// Returns the folder's index for Load(folderIndex, fileName). A folder already listed, compared
// without case, gives its old index, or -1 when duplicates are refused. Folders are appended at
// the end, so earlier indices keep their meaning.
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

// ---- Preset categories and instrument files ----

namespace
{
struct PresetKeyword
{
    // Has to be in lower case, because the preset name is lowered before the search and the
    // comparison is exact.
    const char* keyword;
    int function;
    int chord;
    const char* category;
};

// Searched in order: the first keyword found in the name wins.
constexpr PresetKeyword kPresetKeywords[] = {
    {"piano", 19, 0, "Piano"},
    {"rhode", 19, 0, "Piano"},
    {"clavi", 19, 0, "Piano"},
    {"celesta", 19, 0, "Chromatic Percussion"},
    {"glocken", 19, 0, "Chromatic Percussion"},
    {"box", 19, 0, "Chromatic Percussion"},
    {"vibraph", 19, 0, "Chromatic Percussion"},
    {"xyloph", 19, 0, "Chromatic Percussion"},
    {"marimba", 19, 0, "Chromatic Percussion"},
    {"tubular", 19, 0, "Chromatic Percussion"},
    {"dulcimer", 19, 0, "Chromatic Percussion"},
    {"clave", 19, 0, "Chromatic Percussion"},
    {"organ", 19, 0, "Organ"},
    {"hammond", 19, 0, "Organ"},
    {"accordion", 19, 0, "Organ"},
    {"harmonica", 19, 0, "Organ"},
    {"overdrive", 19, 2, "Guitar"},
    {"distort", 19, 2, "Guitar"},
    {"guitar", 19, 1, "Guitar"},
    {"violins", 19, 0, "Strings"},
    {"violin", 17, 0, "Strings"},
    {"violas", 19, 0, "Strings"},
    {"viola", 17, 0, "Strings"},
    {"celli", 19, 0, "Strings"},
    {"cello", 17, 0, "Strings"},
    {"marcato", 19, 0, "Strings"},
    {"arco", 19, 0, "Strings"},
    {"contrabass", 17, 0, "Strings"},
    {"harp", 19, 0, "Strings"},
    {"timpani", 8, 0, "Ensemble"},
    {"ensemble", 2, 0, "Ensemble"},
    {"ooh", 19, 0, "Ensemble"},
    {"choir", 2, 0, "Ensemble"},
    {"aah", 19, 0, "Ensemble"},
    {"voice", 19, 0, "Ensemble"},
    {"hit", 32, 0, "Ensemble"},
    {"orchestr", 2, 0, "Ensemble"},
    {"pizz", 2, 0, "Ensemble"},
    {"quartet", 19, 0, "Ensemble"},
    {"brass", 19, 0, "Brass"},
    {"trombone", 19, 0, "Brass"},
    {"tuba", 17, 0, "Brass"},
    {"horns", 19, 0, "Brass"},
    {"horn", 19, 0, "Brass"},
    {"trumpets", 19, 0, "Brass"},
    {"trumpet", 17, 0, "Brass"},
    {"sax", 1, 0, "Reed"},
    {"oboe", 1, 0, "Reed"},
    {"bassoon", 1, 0, "Reed"},
    {"clarinet", 1, 0, "Reed"},
    {"piccolo", 1, 0, "Pipe"},
    {"flute", 1, 0, "Pipe"},
    {"recorder", 1, 0, "Pipe"},
    {"blow", 1, 0, "Pipe"},
    {"ocarina", 1, 0, "Pipe"},
    {"shakuh", 1, 0, "Pipe"},
    {"whistle", 1, 0, "Pipe"},
    {"bell", 33, 0, "Percussive"},
    {"drum", 8, 0, "Percussive"},
    {"agogo", 8, 0, "Percussive"},
    {"woodbloc", 8, 0, "Percussive"},
    {"cymbal", 8, 0, "Percussive"},
    {"blocks", 8, 0, "Percussive"},
    {"snare", 8, 0, "Percussive"},
    {"rim", 8, 0, "Percussive"},
    {"kick", 8, 0, "Percussive"},
    {"tom", 8, 0, "Percussive"},
    {"cabasa", 8, 0, "Percussive"},
    {"bongo", 8, 0, "Percussive"},
    {"timbale", 8, 0, "Percussive"},
    {"wood bloc", 8, 0, "Percussive"},
    {"guiro", 8, 0, "Percussive"},
    {"conga", 8, 0, "Percussive"},
    {"cuica", 8, 0, "Percussive"},
    {"maracas", 8, 0, "Percussive"},
    {"triangle", 8, 0, "Percussive"},
    {"hi-hat", 8, 0, "Percussive"},
    {"hihat", 8, 0, "Percussive"},
    {"stick", 8, 0, "Percussive"},
    {"tambourin", 8, 0, "Percussive"},
    {"telepho", 32, 0, "Sound Effects"},
    {"noise", 32, 0, "Sound Effects"},
    {"breath", 32, 0, "Sound Effects"},
    {"explosi", 32, 0, "Sound Effects"},
    {"seashore", 32, 0, "Sound Effects"},
    {"bird", 32, 0, "Sound Effects"},
    {"tweet", 32, 0, "Sound Effects"},
    {"helicopter", 32, 0, "Sound Effects"},
    {"applaus", 32, 0, "Sound Effects"},
    {"gunshot", 32, 0, "Sound Effects"},
    {"horror", 32, 0, "Sound Effects"},
    {"wah", 32, 0, "Sound Effects"},
    {"gun", 32, 0, "Sound Effects"},
    {"atmos", 32, 0, "Sound Effects"},
    {"clap", 32, 0, "Sound Effects"},
    {"crash", 32, 0, "Sound Effects"},
    {"crowd", 32, 0, "Sound Effects"},
    {"scratch", 32, 0, "Sound Effects"},
    {"sci-fi", 32, 0, "Sound Effects"},
    {"scifi", 32, 0, "Sound Effects"},
    {"bass", 4, 0, "Guitar"},
    {"fretless", 4, 0, "Guitar"},
    {"lead", 17, 0, "Synth Lead"},
    {"pad", 2, 0, "Synth Pad"},
    {"crystal", 2, 0, "Synth Pad"},
    {"dream", 3, 0, "Synth Pad"},
    {"fx", 32, 0, "Sound Effects"},
    {"string", 2, 0, "Ensemble"},
};
// Adding or removing a keyword means changing this count too, or the build stops.
static_assert(sizeof(kPresetKeywords) / sizeof(kPresetKeywords[0]) == 108);

constexpr size_t kInstrumentText = 262144; // the text's first reservation
const char* const kFeedbackTitle = "Generating SF2 Presets";

// The file name of a SoundFont path: after the last slash, else the last
// backslash, else the whole path.
const char* FileNameForInstrumentFile(const char* path)
{
    const char* cut = std::strrchr(path, '/');
    if (cut == nullptr)
        cut = std::strrchr(path, '\\');
    return cut != nullptr ? cut + 1 : path;
}

// Whether the SoundFont lies in a folder whose name ends with "Soundfonts":
// the ten characters before the separator; shorter paths lie in no such
// folder.
bool InSoundfontsFolder(const char* path)
{
    const char* name = FileNameForInstrumentFile(path);
    // For "/a/Soundfonts/x.sf2" the name starts at offset 14, so the separator is at 13 and the
    // ten characters compared are offsets 3 to 12. The length test keeps name - 11 from pointing
    // before the path. Case matters, and a folder such as "MySoundfonts" matches too.
    return name != path && static_cast<size_t>(name - 1 - path) >= 10 &&
           std::strncmp(name - 11, "Soundfonts", 10) == 0;
}

std::string InstrumentFolder()
{
    // An empty result stands for both a missing database and a database without a path; callers
    // must test for it before they build a file name from it.
    return instrument_database != nullptr && instrument_database->InstrumentPath() != nullptr
               ? std::string(instrument_database->InstrumentPath())
               : std::string();
}

// Declared apart from its definition to carry the format attribute, which has the compiler check
// the arguments against the format string.
void AppendFormatted(std::string& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void AppendFormatted(std::string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The text is formatted twice, first to measure and then to write. A va_list is used up by one
    // pass, so the measuring pass works on a copy.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0)
    {
        const size_t at = text.size();
        // Makes room for the terminator that vsnprintf writes; the second resize removes it again,
        // so the next append continues right after the text. A format that fails or yields nothing
        // leaves the text as it was.
        text.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data() + at, static_cast<size_t>(length) + 1, format, args);
        text.resize(at + static_cast<size_t>(length));
    }
    va_end(args);
}

// A preset name that cannot break its record, by the rule of our property
// writer: control bytes (a CR or LF would start a new record) become blanks,
// and a name ending in a backslash gets a blank after it, since the reader
// would take the backslash as protecting the closing quotation mark. Older
// files and readers stay as they were: nothing is escaped.
void KeepNameInRecord(char* name, size_t size)
{
    size_t length = 0;
    for (; name[length] != '\0'; ++length)
        if (static_cast<unsigned char>(name[length]) < 0x20)
            name[length] = ' ';
    if (length == 0 || name[length - 1] != '\\')
        return;
    // Adding the blank takes two bytes, itself and a new terminator. In a 256-byte buffer a name
    // of 254 characters still fits; one of 255 doesn't, and its backslash is replaced by the blank
    // instead.
    if (length + 1 < size)
    {
        name[length] = ' ';
        name[length + 1] = '\0';
    }
    else
    {
        name[length - 1] = ' ';
    }
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        // write may take less than was asked for, so the loop goes on from where it stopped. An
        // interrupted call is repeated, while a result of 0 counts as failure, which keeps the
        // loop from running forever.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

// Guesses from keywords in the name; without a match the results are 0, 0 and an empty category.
// Each output pointer may be null, but category must have room for 21 bytes. The second parameter
// isn't used.
void GuessFunctionAndCategoryFromPresetName(const char* name, const char*, int* function,
                                            char* category, int* chord)
{
    // The name is copied because it is lowered for the search; characters after the 255th are
    // ignored. Only ASCII letters are changed, so the result doesn't depend on the locale.
    char lower[256] = {};
    if (name != nullptr)
        std::snprintf(lower, sizeof(lower), "%s", name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    int fn = 0, ch = 0;
    const char* cat = "";
    bool found = false;
    // Table order decides between overlapping keywords: "Bassoon" meets "bassoon" long before
    // "bass", and "Violins" meets the plural with 19 before "violin" with 17. A new keyword that
    // contains an existing one has to be placed above it, or it is never reached.
    for (const PresetKeyword& entry : kPresetKeywords)
    {
        if (std::strstr(lower, entry.keyword) != nullptr)
        {
            fn = entry.function;
            ch = entry.chord;
            cat = entry.category;
            found = true;
            break;
        }
    }
    if (!found)
    {
        // "ep" as a word of its own: an electric piano.
        const char* ep = std::strstr(lower, "ep");
        // The word must start the name or follow a blank, and end at a blank, a control byte or
        // the end of the name: "EP 1" and "Stage EP" pass, "Deep" doesn't. Through the signed
        // comparison, bytes from 0x80 up also count as an end.
        if (ep != nullptr && (ep == lower || ep[-1] == ' ') &&
            static_cast<signed char>(ep[2]) <= 0x20)
        {
            fn = 19;
            cat = "Piano";
        }
    }
    if (function != nullptr)
        *function = fn;
    if (chord != nullptr)
        *chord = ch;
    // 21 bytes hold the longest category, "Chromatic Percussion", whose 20 characters and
    // terminator fit exactly.
    if (category != nullptr)
        std::snprintf(category, 21, "%s", cat);
}

// Says where a font's instrument file belongs: beside the font when that lies in a Soundfonts
// folder, otherwise in the instrument folder under the font's file name. The font's own extension
// stays, and the instrument extension is added after it.
std::string SF2Roster::InstrumentFilePath(const char* path)
{
    if (path == nullptr)
        return std::string();
    const char* name = FileNameForInstrumentFile(path);
    std::string result;
    if (InSoundfontsFolder(path))
    {
        result = std::string(path) + "." + InstrumentDB::kExtension;
    }
    else
    {
        // Without an instrument folder there is nowhere to put it (not at
        // the root of the file system).
        const std::string folder = InstrumentFolder();
        if (folder.empty())
            return std::string();
        result = folder + "/" + name + "." + InstrumentDB::kExtension;
    }
    // Empty can mean a path too long or no instrument folder; GenerateInstrumentFile tells the two
    // apart again to decide whether to show a message.
    return result.size() < kMaxPath ? result : std::string();
}

void SF2Roster::Feedback(const char* title, const char* text) const
{
    // Does nothing while no application is set. The calls in this code are made without m_lock
    // held; keep it so, since showing a message runs application code that may come back to the
    // roster.
    if (PApplication* application = m_application.load())
        application->ShowFeedback(PString(title), PString(text));
}

// Writes one text record per preset of the font. The caller must hold a reference to id for the
// whole call, as AddNewSoundfont does.
void SF2Roster::GenerateInstrumentFile(int id, const char* path)
{
    if (path == nullptr)
        return;
    const std::string target = InstrumentFilePath(path);
    if (target.empty())
    {
        // No instrument folder is no error: the file is simply not made.
        if (!InstrumentFolder().empty() || InSoundfontsFolder(path))
            Feedback(kFeedbackTitle, "Path too long.");
        return;
    }
    // An existing file is left as it is, so changes made to it by hand survive.
    if (PFile::FileExists(target.c_str()))
        return;

    std::string text;
    text.reserve(kInstrumentText);
    AppendFormatted(text, "#Instruments generated from Soundfont \"%s\" programs:\r\n",
                    FileNameForInstrumentFile(path));
    text += "#format: name=<name>; kind=<MIDI|VSTI|SF2>; program=<prg>; category=<cat>; "
            "function=<fn>;\r\n";
    // With an id that isn't loaded the file gets its two header lines and no records.
    if (ReferenceCount(id) > 0)
    {
        PresetIterationStart(id);
        char name[256];
        int bank = 0, program = 0;
        while (PresetIterationNext(id, name, sizeof(name), &bank, &program))
        {
            PropertyList::ConvertQuotationMarkToSingleQuote(name);
            int function = 0, chord = 0;
            char category[32] = "";
            // An unnamed preset is called after its program, such as "Preset #5", and skips the
            // guess, so it keeps function 0 and an empty category.
            if (name[0] == '\0')
                std::snprintf(name, sizeof(name), "Preset #%d", program);
            else
                GuessFunctionAndCategoryFromPresetName(name, nullptr, &function, category, &chord);
            // Comes after the last change to the name, so whatever goes between the quotation
            // marks below has been through it.
            KeepNameInRecord(name, sizeof(name));
            if (chord != 0)
                AppendFormatted(text,
                                "name=\"%s\"; _file=\"%s\"; kind=SF2; _program=%d; _bank=%d; "
                                "category=\"%s\"; function=%d; _chord=%d\r\n",
                                name, path, program, bank, category, function, chord);
            else
                AppendFormatted(text,
                                "name=\"%s\"; _file=\"%s\"; kind=SF2; _program=%d; _bank=%d; "
                                "category=\"%s\"; function=%d; \r\n",
                                name, path, program, bank, category, function);
        }
    }

    // A temporary file beside the target, linked into place only where no
    // file exists by then: readers never see a part-written file.
    std::string temporary = target + ".XXXXXX";
    // mkstemp replaces the six X characters in place, so afterwards temporary holds the real name
    // that link, rename and unlink need. Being in the target's folder, the file is on the same
    // file system, which link and rename require.
    const int fd = mkstemp(temporary.data());
    bool written = fd >= 0;
    if (written)
    {
        written = WriteAll(fd, text);
        // mkstemp creates the file readable by its owner alone; this opens it for reading by
        // others before it appears under its final name.
        fchmod(fd, 0644);
        // Some write errors show up only on close, so a failure here also keeps the file from
        // being put in place.
        if (::close(fd) != 0)
            written = false;
        // link refuses to replace a file. EEXIST means that someone else made the target
        // meanwhile: theirs is kept and this counts as success. Any other error, such as a file
        // system without hard links, falls back to rename. The unlink then removes the temporary
        // name, which a successful rename has already taken away.
        if (written && ::link(temporary.c_str(), target.c_str()) != 0 && errno != EEXIST)
            written = ::rename(temporary.c_str(), target.c_str()) == 0;
        ::unlink(temporary.c_str());
    }
    if (!written)
        Feedback(kFeedbackTitle, "Write error.");
}

// ---- Registering SoundFonts ----

void SF2Roster::RemoveKnownAt(size_t index)
{
    // The caller holds m_lock and passes a valid index. All three lists lose the same entry, since
    // an index has to mean the same font in each.
    m_knownPaths.erase(m_knownPaths.begin() + static_cast<std::ptrdiff_t>(index));
    m_knownNames.erase(m_knownNames.begin() + static_cast<std::ptrdiff_t>(index));
    m_knownInfos.erase(m_knownInfos.begin() + static_cast<std::ptrdiff_t>(index));
}

// Registers a font and returns its preset count. The result is 0 when the path is empty or already
// known, when loading fails, and also for a font without presets.
int SF2Roster::AddNewSoundfont(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const std::string& known : m_knownPaths)
            if (known == path)
                return 0;
        // One entry per file name: the newest location replaces the others.
        const PString fileName = PString(path).Filename();
        // Runs from the end so that an erase moves only entries already visited. Going forward,
        // removing entry 2 would put the old entry 3 in its place and the next step would pass
        // over it.
        for (size_t i = m_knownPaths.size(); i-- > 0;)
            if (PString(m_knownPaths[i].c_str()).Filename() == fileName)
                RemoveKnownAt(i);
    }
    const char* shortName = ShortName(path);
    Feedback(kFeedbackTitle, shortName);
    // Load, GetName and GenerateInstrumentFile take m_lock themselves, so the block above has to
    // end first. The reference gained here keeps the font loaded until the Unload below.
    const int id = Load(path);
    if (id < 0)
    {
        Feedback(kFeedbackTitle, "Load error.");
        return 0;
    }
    char name[256];
    GetName(id, name, sizeof(name));
    const int count = CountPresets(id);
    std::string info;
    // Gives "1 preset in ..." or "5 presets in ..."; a count of 0 uses the singular form.
    AppendFormatted(info, "%d preset%s in %s", count, count >= 2 ? "s" : "", path);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_knownPaths.emplace_back(path);
        m_knownNames.emplace_back(name);
        m_knownInfos.emplace_back(std::move(info));
    }
    const std::string beside = std::string(path) + "." + InstrumentDB::kExtension;
    const std::string folder = InstrumentFolder();
    const std::string inFolder =
        folder.empty() ? std::string() : folder + "/" + shortName + "." + InstrumentDB::kExtension;
    // A file in either place is enough. One beside the font thus prevents a second one in the
    // instrument folder, even when InstrumentFilePath would choose that folder.
    if (!PFile::FileExists(beside.c_str()) &&
        (inFolder.empty() || !PFile::FileExists(inFolder.c_str())))
        GenerateInstrumentFile(id, path);
    // Gives back only the reference taken above. If nobody else uses the font it is unloaded, and
    // just its path, name and info stay on record.
    Unload(id);
    Feedback(kFeedbackTitle, "Done.");
    return count;
}

// Appends the SoundFont files of a folder and of depth levels below it: with 3, files in
// folder/a/b/c are found and those in folder/a/b/c/d are not. Results already in out are kept.
void SF2Roster::ScanSoundfontsFromDir(std::vector<std::string>* out, const char* folder, int depth)
{
    if (out == nullptr || folder == nullptr)
        return;
    // Links to folders are not listed as folders, so a link loop is never
    // entered.
    PFile listing(folder, O_RDONLY);
    char name[PFile::kMaxListedName];
    bool isFolder = false;
    for (int32_t ret = listing.FindFirst(name, "*", &isFolder); ret == 0;
         ret = listing.FindNext(name, &isFolder))
    {
        const std::string full = std::string(folder) + "/" + name;
        // Leaves room for the terminator: 1,023 characters pass, 1,024 don't. For a folder this
        // skips everything below it too.
        if (full.size() >= kMaxPath)
            continue;
        if (isFolder)
        {
            // The test for a leading dot skips hidden folders and also "." and "..", which would
            // otherwise lead the scan back to this folder or its parent.
            if (name[0] != '.' && depth > 0)
                ScanSoundfontsFromDir(out, full.c_str(), depth - 1);
            continue;
        }
        const size_t length = std::strlen(name);
        if (length < 4)
            continue;
        // The last four characters are compared, so "Grand.v2.SF2" passes on its ending. Three
        // spellings are accepted; ".sF2" isn't one of them.
        const char* extension = name + length - 4;
        if (std::strcmp(extension, ".sf2") != 0 && std::strcmp(extension, ".SF2") != 0 &&
            std::strcmp(extension, ".Sf2") != 0)
            continue;
        if (SF2Synth::IsSoundFontFile(full.c_str()))
            out->push_back(full);
    }
}

void SF2Roster::ScanAndAddSoundfonts(const char* folder, std::vector<std::string>* added,
                                     ScanProgress callback, void* user)
{
    std::vector<std::string> files;
    ScanSoundfontsFromDir(&files, folder, 3);
    const int found = static_cast<int>(files.size());
    // The first call reports the number of files with 0 presets, before the slow loading starts.
    // Each later call repeats that number with the running total of presets.
    if (callback != nullptr)
        callback(found, 0, user);
    int presets = 0;
    for (const std::string& file : files)
    {
        const int count = AddNewSoundfont(file.c_str());
        if (callback != nullptr)
        {
            presets += count;
            callback(found, presets, user);
        }
        if (added != nullptr)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_knownPaths.empty())
                added->push_back(m_knownPaths.back());
        }
    }
}

void SF2Roster::LoadUsedSoundfonts()
{
    const std::string instruments = InstrumentFolder();
    if (instruments.empty())
        return;
    size_t cut = instruments.rfind('\\');
    if (cut == std::string::npos)
        cut = instruments.rfind('/');
    if (cut == std::string::npos)
        return;
    // The search folder lies next to the instrument folder: "/a/Instruments" is cut after its last
    // separator to "/a/", which gives "/a/Soundfonts". A path without any separator has no such
    // neighbour, hence the return above.
    const std::string folder = instruments.substr(0, cut + 1) + "Soundfonts";
    std::vector<std::string> files;
    ScanSoundfontsFromDir(&files, folder.c_str(), 3);
    for (const std::string& file : files)
        AddNewSoundfont(file.c_str());

    // The index moves on only past an entry that is kept. After a removal the next entry has slid
    // into place i, so a step forward would miss it.
    for (size_t i = 0;;)
    {
        std::string path;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (i >= m_knownPaths.size())
                break;
            // Copied under the lock because the feedback and the loading below run without it, and
            // the list may change in that time.
            path = m_knownPaths[i];
            // Our own bundled SoundFonts are registered elsewhere.
            if (path.find("\\Tonarc\\Soundfonts\\TA") != std::string::npos ||
                path.find("/Tonarc/Soundfonts/TA") != std::string::npos)
            {
                RemoveKnownAt(i);
                continue;
            }
        }
        Feedback("-", PString(path.c_str()).Filename().String());
        const bool loaded = instrument_database != nullptr &&
                            instrument_database->LoadSoundfont(path.c_str(), false);
        std::lock_guard<std::mutex> guard(m_lock);
        // The lock was free during the load, so the entry is removed only if index i still holds
        // the path that failed; otherwise another font would be dropped in its place.
        if (!loaded && i < m_knownPaths.size() && m_knownPaths[i] == path)
            RemoveKnownAt(i);
        else
            ++i;
    }
}
