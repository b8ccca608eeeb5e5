/*
 * Drives a fluidsynth synthesizer opened at run time and renders it in fixed steps to a stereo
 * pair per MIDI channel plus shared effect buffers. Timed events go through a lock-free inbox into
 * a ring sorted by time; a render step takes out those that are due and passes them to the same
 * immediate operations callers can use directly. m_voiceLock serializes those operations with
 * SoundFont loading, while the renderer merely tries it and goes on without events when it is
 * taken. m_ringBusy protects the ring, and the sample clock, advanced once per step, decides when
 * an event is due.
 */
#include "SF2Synth.h"

#include "POptionalLibrary.h"
#include "SF2PresetHeaders.h"

#include <fluidsynth.h>
#include <glib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
// The library is opened on first use (see POptionalLibrary.h); its
// functions are called through this table.
#define CANTIVO_FLUID_FUNCTIONS(F) \
    F(delete_fluid_settings) \
    F(delete_fluid_synth) \
    F(fluid_is_soundfont) \
    F(fluid_preset_get_banknum) \
    F(fluid_preset_get_name) \
    F(fluid_preset_get_num) \
    F(fluid_set_log_function) \
    F(fluid_settings_setint) \
    F(fluid_settings_setnum) \
    F(fluid_sfont_iteration_next) \
    F(fluid_sfont_iteration_start) \
    F(fluid_synth_all_notes_off) \
    F(fluid_synth_all_sounds_off) \
    F(fluid_synth_cc) \
    F(fluid_synth_channel_pressure) \
    F(fluid_synth_get_pitch_bend) \
    F(fluid_synth_get_pitch_wheel_sens) \
    F(fluid_synth_get_program) \
    F(fluid_synth_get_sfont_by_id) \
    F(fluid_synth_get_voicelist) \
    F(fluid_synth_noteoff) \
    F(fluid_synth_noteon) \
    F(fluid_synth_pitch_bend) \
    F(fluid_synth_pitch_wheel_sens) \
    F(fluid_synth_process) \
    F(fluid_synth_program_select) \
    F(fluid_synth_set_gain) \
    F(fluid_synth_set_gen) \
    F(fluid_synth_set_sample_rate) \
    F(fluid_synth_sfload) \
    F(fluid_synth_sfunload) \
    F(fluid_synth_unset_program) \
    F(fluid_voice_get_channel) \
    F(fluid_voice_is_on) \
    F(fluid_voice_is_playing) \
    F(fluid_voice_is_sustained) \
    F(new_fluid_settings) \
    F(new_fluid_synth)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// One typed pointer per listed function, with its type taken from the library's header by
// decltype. They start null, so nothing may be called through Fl before FluidLibrary().Load() has
// succeeded.
struct FluidFunctions
{
#define CANTIVO_FLUID_POINTER(name) decltype(&::name) name = nullptr;
    CANTIVO_FLUID_FUNCTIONS(CANTIVO_FLUID_POINTER)
#undef CANTIVO_FLUID_POINTER
};
#pragma GCC diagnostic pop
FluidFunctions Fl;

// Pairs the exported name with the address of the matching member of Fl. Both expansions use the
// same list, so adding a function there extends the struct and the look-up table together.
#define CANTIVO_FLUID_SYMBOL(name) {#name, reinterpret_cast<void**>(&Fl.name)},
const POptionalSymbol kFluidSymbols[] = {CANTIVO_FLUID_FUNCTIONS(CANTIVO_FLUID_SYMBOL)};
#undef CANTIVO_FLUID_SYMBOL

POptionalLibrary& FluidLibrary()
{
    // A function-local static is built on the first call, and the language makes that safe when
    // several threads arrive at once.
    static POptionalLibrary library("libfluidsynth.so.3", "SoundFont support needs libfluidsynth 2",
                                    kFluidSymbols, sizeof(kFluidSymbols) / sizeof(kFluidSymbols[0]));
    return library;
}

// GLib came in with the library; its log functions are looked up there.
using GLogSetHandler = decltype(&::g_log_set_handler);
using GLogDefaultHandler = decltype(&::g_log_default_handler);
GLogDefaultHandler gLogDefault = nullptr;

void SilentLog(int, const char*, void*) {}

// Set while this thread is inside the library's SoundFont loading: the
// instrument-file library it falls back on logs GLib criticals for a broken
// SoundFont.
thread_local bool tLoading = false;

// Drops messages logged by a thread that is loading a SoundFont and forwards those of other
// threads, so unrelated GLib users in the process keep their output. gLogDefault is not null here
// because SilenceLibrary installs this handler after checking it.
void GLibLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer user)
{
    if (!tLoading)
        gLogDefault(domain, level, message, user);
}

// Marks the current thread as loading for the length of a block, early returns included. The end
// clears the flag instead of restoring an earlier value, so scopes must not be nested on one
// thread.
struct LoadingScope
{
    LoadingScope() { tLoading = true; }
    ~LoadingScope() { tLoading = false; }
};

// The library prints errors (a file that is not a SoundFont, a bad key) on
// stderr; ours are reported through return values only.
void SilenceLibrary()
{
    static std::once_flag once;
    // Runs once per process and calls through Fl, so callers load the library first.
    std::call_once(once,
                   []
                   {
                       for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
                           Fl.fluid_set_log_function(level, SilentLog, nullptr);
                       gLogDefault = reinterpret_cast<GLogDefaultHandler>(
                           FluidLibrary().FindExtra("g_log_default_handler"));
                       const auto setHandler = reinterpret_cast<GLogSetHandler>(
                           FluidLibrary().FindExtra("g_log_set_handler"));
                       // Without both GLib functions the handlers stay as they are; the fluidsynth
                       // levels above are already silenced.
                       if (gLogDefault == nullptr || setHandler == nullptr)
                           return;
                       // G_LOG_LEVEL_ERROR is left out because GLib treats it as fatal and aborts
                       // after logging; such a message should still be seen.
                       const GLogLevelFlags levels = static_cast<GLogLevelFlags>(
                           (G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR) | G_LOG_FLAG_RECURSION);
                       // GLib keeps handlers per domain, and the null entry stands for messages
                       // logged without one.
                       for (const char* domain :
                            {static_cast<const char*>(nullptr), "libInstPatch", "GLib",
                             "GLib-GObject"})
                           setHandler(domain, levels, GLibLog, nullptr);
                   });
}

bool IsRegularFile(const char* path)
{
    // stat follows symbolic links, so a link to a regular file passes. A null or empty path is
    // refused before the call.
    struct stat info;
    return path != nullptr && path[0] != '\0' && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool ValidChannel(int channel)
{
    return channel >= 0 && channel < SF2Synth::kChannels;
}

// Signed distance on the wrapping 32-bit clock: a time is later than
// another when the difference is positive.
int32_t Later(uint32_t a, uint32_t b)
{
    // The subtraction wraps, so order survives the clock's overflow: for a = 5 and b = 0xFFFFFFFB
    // the result is 10, and a counts as later. This holds while the two times are less than 2^31
    // samples apart.
    return static_cast<int32_t>(a - b);
}

// Visitor for SF2ReadPresetHeaders that keeps the bank and program of presets with an empty name.
// The pair order, bank first, must match the search in PresetIterationNext.
void CollectNameless(const SF2PresetHeader& header, void* user)
{
    if (header.name[0] == '\0')
        static_cast<std::vector<std::pair<int, int>>*>(user)->emplace_back(header.bank,
                                                                           header.program);
}
} // namespace

const char* SF2Synth::LibraryError()
{
    // Loading is attempted first so that the text reflects a real attempt and not a library that
    // was simply not tried yet.
    FluidLibrary().Load();
    return FluidLibrary().Error();
}

// Builds a ready synthesizer, or returns null when the library, its settings or the synth cannot
// be made. Early returns are clean because the destructor skips handles that are still null.
std::unique_ptr<SF2Synth> SF2Synth::Create(const Settings& settings)
{
    if (!FluidLibrary().Load())
        return nullptr;
    SilenceLibrary();
    std::unique_ptr<SF2Synth> synth(new SF2Synth());
    fluid_settings_t* fs = Fl.new_fluid_settings();
    if (fs == nullptr)
        return nullptr;
    synth->m_settings = fs;
    const int rate = ClampSampleRate(settings.sampleRate);
    float gain = settings.gain;
    // The comparison is false for NaN, so NaN gives 0 just as negative values do; 25 becomes 10.
    gain = gain > 0.0f ? std::min(gain, 10.0f) : 0.0f;
    Fl.fluid_settings_setint(fs, "synth.reverb.active", settings.reverb ? 1 : 0);
    Fl.fluid_settings_setint(fs, "synth.chorus.active", settings.chorus ? 1 : 0);
    Fl.fluid_settings_setnum(fs, "synth.gain", gain);
    Fl.fluid_settings_setnum(fs, "synth.sample-rate", rate);
    // Channels, audio channels and groups get the same count so that each MIDI channel ends up in
    // its own stereo pair. RenderStep relies on this when it treats channel c as group c. These
    // settings are read when the synth is created, so they must be set before new_fluid_synth.
    Fl.fluid_settings_setint(fs, "synth.midi-channels", kChannels);
    Fl.fluid_settings_setint(fs, "synth.audio-channels", kChannels);
    Fl.fluid_settings_setint(fs, "synth.audio-groups", kChannels);
    synth->m_reverbSetting = settings.reverb;
    synth->m_chorusSetting = settings.chorus;
    synth->m_gain = gain;
    synth->m_sampleRate = rate;
    synth->m_synth = Fl.new_fluid_synth(fs);
    if (synth->m_synth == nullptr)
        return nullptr;
    // One step of scratch audio: a left and a right block per channel, then the effect blocks.
    // With 64-frame steps, channel 3 has its left block at index 384 and its right block at 448.
    synth->m_step.assign(static_cast<size_t>(2 * kChannels + kEffectBuffers) * kStepFrames, 0.0f);
    // A sequence equal to the slot's index marks it free for the first lap of write positions.
    // Post would misjudge the slots without this.
    for (uint32_t i = 0; i < kInboxSize; ++i)
        synth->m_inbox[i].sequence.store(i, std::memory_order_relaxed);
    for (int c = 0; c < kChannels; ++c)
    {
        // A gain of 1 equals an attenuation offset of 0, the state of a new synth, so the first
        // comparison in ApplyChannelGains skips channels at unity.
        synth->m_appliedGain[c] = 1.0f;
        // -1 means that no value has been sent yet; ControllerValue hands it out as it is.
        for (std::atomic<int8_t>& value : synth->m_controllers[c])
            value.store(-1, std::memory_order_relaxed);
    }
    return synth;
}

SF2Synth::~SF2Synth()
{
    // The synth goes first because it was built on the settings object and may still refer to it.
    if (m_synth != nullptr)
        Fl.delete_fluid_synth(m_synth);
    if (m_settings != nullptr)
        Fl.delete_fluid_settings(m_settings);
}

int SF2Synth::ClampSampleRate(int rate)
{
    return std::clamp(rate, kMinSampleRate, kMaxSampleRate);
}

bool SF2Synth::IsSoundFontFile(const char* path)
{
    if (!FluidLibrary().Load())
        return false;
    SilenceLibrary();
    // A FIFO or a folder would block or fail inside the library's test.
    LoadingScope loading;
    return IsRegularFile(path) && Fl.fluid_is_soundfont(path) != 0;
}

// ---- SoundFonts ----

int SF2Synth::Load(const char* path)
{
    // Returns the library's SoundFont id, or -1 when the path is not a regular file or the library
    // refuses it.
    if (!IsRegularFile(path))
        return -1;
    LoadedFont font;
    // The headers are read before the lock is taken, so this file access does not hold up
    // rendering. A failed open or walk is not an error here; the library decides whether the file
    // loads.
    if (FILE* file = std::fopen(path, "rb"))
    {
        SF2ReadPresetHeaders(file, CollectNameless, &font.nameless);
        std::fclose(file);
    }
    // Held during the whole load. Render steps meanwhile fail their try_lock, keep producing sound
    // and leave due events for later.
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    LoadingScope loading;
    // The last argument, 0, keeps the presets already selected on the channels; a new SoundFont is
    // heard once ProgramSelect picks it.
    const int id = Fl.fluid_synth_sfload(m_synth, path, 0);
    if (id < 0)
        return -1;
    font.id = id;
    m_fonts.push_back(std::move(font));
    return id;
}

bool SF2Synth::Unload(int id)
{
    // The lock spans the look-up, the channel changes and the erase, so no other caller sees an id
    // in m_fonts that the library has already dropped.
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    const auto font = std::find_if(m_fonts.begin(), m_fonts.end(),
                                   [id](const LoadedFont& f) { return f.id == id; });
    if (font == m_fonts.end())
        return false;
    // Channels that selected a preset of this SoundFont are left without
    // one; the others keep theirs (no search of the other SoundFonts).
    for (int c = 0; c < kChannels; ++c)
    {
        int sfont = -1, bank = 0, program = 0;
        if (Fl.fluid_synth_get_program(m_synth, c, &sfont, &bank, &program) == FLUID_OK &&
            sfont == id)
            Fl.fluid_synth_unset_program(m_synth, c);
    }
    // The 0 again prevents a program reset, which would make the library choose new presets for
    // the channels.
    Fl.fluid_synth_sfunload(m_synth, id, 0);
    m_fonts.erase(font);
    return true;
}

int SF2Synth::CountPresets(int id)
{
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    fluid_sfont_t* sfont = Fl.fluid_synth_get_sfont_by_id(m_synth, id);
    if (sfont == nullptr)
        return 0;
    int count = 0;
    // The iteration position belongs to the SoundFont object, not to the caller. Counting moves it
    // to the end, so a listing begun with PresetIterationStart must be started again afterwards.
    Fl.fluid_sfont_iteration_start(sfont);
    while (Fl.fluid_sfont_iteration_next(sfont) != nullptr)
        ++count;
    return count;
}

void SF2Synth::PresetIterationStart(int id)
{
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    if (fluid_sfont_t* sfont = Fl.fluid_synth_get_sfont_by_id(m_synth, id))
        Fl.fluid_sfont_iteration_start(sfont);
}

// Steps the iteration begun by PresetIterationStart and returns false at the end or for an unknown
// id, leaving the outputs untouched. Null output pointers are skipped, and the name is cut to fit
// and terminated.
bool SF2Synth::PresetIterationNext(int id, char* name, size_t size, int* bank, int* program)
{
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    fluid_sfont_t* sfont = Fl.fluid_synth_get_sfont_by_id(m_synth, id);
    fluid_preset_t* preset = sfont != nullptr ? Fl.fluid_sfont_iteration_next(sfont) : nullptr;
    if (preset == nullptr)
        return false;
    const int b = Fl.fluid_preset_get_banknum(preset);
    const int p = Fl.fluid_preset_get_num(preset);
    if (bank != nullptr)
        *bank = b;
    if (program != nullptr)
        *program = p;
    if (name != nullptr && size > 0)
    {
        // The library supplies its own name for a preset whose header name is empty, so its text
        // cannot reveal the case. The list gathered by Load does: bank 0, program 5 then reads
        // "Bank #0/Preset #5".
        bool nameless = false;
        for (const LoadedFont& font : m_fonts)
            if (font.id == id)
                nameless = std::find(font.nameless.begin(), font.nameless.end(),
                                     std::make_pair(b, p)) != font.nameless.end();
        const char* text = Fl.fluid_preset_get_name(preset);
        if (nameless || text == nullptr)
            std::snprintf(name, size, "Bank #%d/Preset #%d", b, p);
        else
            std::snprintf(name, size, "%s", text);
    }
    return true;
}

// ---- Immediate channel operations ----

void SF2Synth::ProgramSelect(int channel, int id, int bank, int program)
{
    if (!ValidChannel(channel))
        return;
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    Fl.fluid_synth_program_select(m_synth, channel, id, bank, program);
}

// Keeps 128 key flags per channel in two 64-bit words: key 60 is bit 60 of word 0, key 100 is bit
// 36 of word 1. The atomic or and and change one bit without losing a concurrent change to another
// key. Callers check the ranges.
void SF2Synth::NoteHeld(int channel, int key, bool on)
{
    const uint64_t bit = uint64_t{1} << (key & 63);
    if (on)
        m_held[channel][key >> 6].fetch_or(bit, std::memory_order_relaxed);
    else
        m_held[channel][key >> 6].fetch_and(~bit, std::memory_order_relaxed);
}

void SF2Synth::NoteOn(int channel, int key, int velocity)
{
    if (!ValidChannel(channel) || key < 0 || key > 127 || velocity > 127)
        return;
    // MIDI treats a note-on with velocity 0 as a note-off.
    if (velocity <= 0)
    {
        NoteOff(channel, key);
        return;
    }
    NoteHeld(channel, key, true);
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    // Tells the next locked render step that this channel may sound. Otherwise its group would
    // stay out of the mix until the next voice listing. The shift needs channel numbers below 64.
    m_startedGroups |= uint64_t{1} << channel;
    Fl.fluid_synth_noteon(m_synth, channel, key, velocity);
}

void SF2Synth::NoteOff(int channel, int key)
{
    if (!ValidChannel(channel) || key < 0 || key > 127)
        return;
    // The flag follows the key, not the sound: a voice may go on through its release or the
    // sustain pedal after the key is no longer held.
    NoteHeld(channel, key, false);
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    Fl.fluid_synth_noteoff(m_synth, channel, key);
}

void SF2Synth::ControlChange(int channel, int controller, int value)
{
    if (!ValidChannel(channel) || controller < 0 || controller > 127)
        return;
    value = std::clamp(value, 0, 127);
    // Stored outside the lock so that ControllerValue can answer without waiting for a load or a
    // render step.
    m_controllers[channel][controller].store(static_cast<int8_t>(value), std::memory_order_relaxed);
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    // 120 is All Sound Off and cuts voices at once; 123 is All Notes Off and lets them release.
    // Either one clears both words of held keys, since no note-off need follow.
    if (controller == 120 || controller == 123)
    {
        m_held[channel][0].store(0, std::memory_order_relaxed);
        m_held[channel][1].store(0, std::memory_order_relaxed);
        if (controller == 120)
            Fl.fluid_synth_all_sounds_off(m_synth, channel);
        else
            Fl.fluid_synth_all_notes_off(m_synth, channel);
        return;
    }
    Fl.fluid_synth_cc(m_synth, channel, controller, value);
}

void SF2Synth::PitchBend(int channel, int value)
{
    if (!ValidChannel(channel))
        return;
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    // Bend is a 14-bit value: 0 is fully down, 8192 the centre and 16383 fully up.
    Fl.fluid_synth_pitch_bend(m_synth, channel, std::clamp(value, 0, 16383));
}

void SF2Synth::ChannelPressure(int channel, int value)
{
    if (!ValidChannel(channel))
        return;
    value = std::clamp(value, 0, 127);
    m_pressure[channel].store(value, std::memory_order_relaxed);
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    Fl.fluid_synth_channel_pressure(m_synth, channel, value);
}

void SF2Synth::SetPitchWheelSensitivity(int channel, int semitones)
{
    if (!ValidChannel(channel))
        return;
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    Fl.fluid_synth_pitch_wheel_sens(m_synth, channel, std::clamp(semitones, 0, 72));
}

int SF2Synth::PitchBendValue(int channel)
{
    // The centre position, returned when the channel is out of range.
    int value = 8192;
    if (ValidChannel(channel))
    {
        std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
        Fl.fluid_synth_get_pitch_bend(m_synth, channel, &value);
    }
    return value;
}

int SF2Synth::PitchWheelSensitivity(int channel)
{
    // Two semitones, the usual MIDI default, is the answer for a channel out of range.
    int value = 2;
    if (ValidChannel(channel))
    {
        std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
        Fl.fluid_synth_get_pitch_wheel_sens(m_synth, channel, &value);
    }
    return value;
}

// Sorts the channel's voices into sustained, on and releasing. The tests form a chain, so a voice
// is counted once, and the sustained test comes first. At most 256 voices of the whole synth are
// looked at.
SF2Synth::VoiceCount SF2Synth::CountVoices(int channel)
{
    VoiceCount count;
    if (!ValidChannel(channel))
        return count;
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    fluid_voice_t* voices[256];
    const int size = static_cast<int>(sizeof(voices) / sizeof(voices[0]));
    // An id of -1 asks for voices of every id; a null entry ends the list when it does not fill
    // the array.
    Fl.fluid_synth_get_voicelist(m_synth, voices, size, -1);
    for (int i = 0; i < size && voices[i] != nullptr; ++i)
    {
        if (Fl.fluid_voice_get_channel(voices[i]) != channel || !Fl.fluid_voice_is_playing(voices[i]))
            continue;
        if (Fl.fluid_voice_is_sustained(voices[i]))
            ++count.sustained;
        else if (Fl.fluid_voice_is_on(voices[i]))
            ++count.on;
        else
            ++count.releasing;
    }
    return count;
}

bool SF2Synth::IsKeyHeld(int channel, int key) const
{
    if (!ValidChannel(channel) || key < 0 || key > 127)
        return false;
    // Reads one atomic word without the lock, so the answer is a snapshot that may be outdated at
    // once.
    return (m_held[channel][key >> 6].load(std::memory_order_relaxed) >> (key & 63)) & 1u;
}

int SF2Synth::CountHeldKeys(int channel) const
{
    if (!ValidChannel(channel))
        return 0;
    // The two words are read one after the other; a key that changes in between may or may not be
    // counted.
    return __builtin_popcountll(m_held[channel][0].load(std::memory_order_relaxed)) +
           __builtin_popcountll(m_held[channel][1].load(std::memory_order_relaxed));
}

int SF2Synth::ControllerValue(int channel, int controller) const
{
    if (!ValidChannel(channel) || controller < 0 || controller > 127)
        return -1;
    return m_controllers[channel][controller].load(std::memory_order_relaxed);
}

int SF2Synth::ChannelPressureValue(int channel) const
{
    return ValidChannel(channel) ? m_pressure[channel].load(std::memory_order_relaxed) : 0;
}

void SF2Synth::SetGain(float gain)
{
    gain = gain > 0.0f ? std::min(gain, 10.0f) : 0.0f; // NaN and negatives give 0
    // Published before the lock is requested, so the stored gain can briefly run ahead of the one
    // the library uses.
    m_gain.store(gain, std::memory_order_relaxed);
    std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
    Fl.fluid_synth_set_gain(m_synth, gain);
}

void SF2Synth::SetReverb(bool on)
{
    m_reverbSetting.store(on);
}

void SF2Synth::SetChorus(bool on)
{
    m_chorusSetting.store(on);
}

bool SF2Synth::ReverbSetting() const
{
    return m_reverbSetting.load();
}

bool SF2Synth::ChorusSetting() const
{
    return m_chorusSetting.load();
}

// ---- Event queue ----

uint32_t SF2Synth::ToQueueTime(uint32_t time) const
{
    // Moves a time from the caller's clock to the synth's. With a host start of 1000 and a synth
    // start of 5000, time 1480 becomes 5480. Unsigned arithmetic keeps this right across a wrap.
    return time - m_hostStart.load(std::memory_order_relaxed) +
           m_synthStart.load(std::memory_order_relaxed);
}

void SF2Synth::Post(uint8_t op, const Event& event)
{
    // Bounded multi-producer inbox: a slot whose sequence equals the write
    // position is free to claim.
    uint32_t position = m_inboxWrite.load(std::memory_order_relaxed);
    // For write position p a slot's sequence is p when free, p + 1 once filled, and p + kInboxSize
    // after it was read, which is the free value for the next lap.
    Command* cell = nullptr;
    for (;;)
    {
        cell = &m_inbox[position % kInboxSize];
        // Acquire pairs with the release in ApplyInbox, so the previous command has been copied
        // out before this producer overwrites it.
        const uint32_t sequence = cell->sequence.load(std::memory_order_acquire);
        const int32_t difference = static_cast<int32_t>(sequence - position);
        if (difference == 0)
        {
            // Claims the position against other producers. On failure the exchange loads the
            // current value into position, and the loop tries again from there.
            if (m_inboxWrite.compare_exchange_weak(position, position + 1,
                                                   std::memory_order_relaxed))
                break;
        }
        else if (difference < 0)
        {
            // The slot still holds a command from the previous lap, so the inbox is full. The new
            // command is counted and dropped because waiting could stall the caller.
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        else
        {
            // Another producer has already taken this position; start again from the current one.
            position = m_inboxWrite.load(std::memory_order_relaxed);
        }
    }
    cell->op = op;
    cell->event = event;
    // Publishes the slot. Release makes op and event visible to the reader that sees the new
    // sequence, so this store must come last.
    cell->sequence.store(position + 1, std::memory_order_release);
    ApplyInbox();
}

// Moves posted commands into the ring in inbox order. Producers and the renderer both call it, and
// whoever gets m_ringBusy does the work for the others. Returns false when someone else holds the
// flag.
bool SF2Synth::ApplyInbox()
{
    for (;;)
    {
        if (m_ringBusy.test_and_set(std::memory_order_acquire))
            return false; // the holder applies what we posted
        for (;;)
        {
            const uint32_t position = m_inboxRead.load(std::memory_order_relaxed);
            Command& cell = m_inbox[position % kInboxSize];
            if (cell.sequence.load(std::memory_order_acquire) != position + 1)
                break; // empty, or its producer is still writing and applies it itself
            // The command is copied before the slot is released, because a producer may refill it
            // right after that store.
            const uint8_t op = cell.op;
            const Event event = cell.event;
            m_inboxRead.store(position + 1, std::memory_order_relaxed);
            cell.sequence.store(position + kInboxSize, std::memory_order_release);
            ApplyCommand(op, event);
        }
        m_ringBusy.clear(std::memory_order_seq_cst);
        // A producer that found the ring busy after our last look left its
        // command for us.
        const uint32_t position = m_inboxRead.load(std::memory_order_seq_cst);
        // Another round is needed when the next slot is already filled. If it is not, the producer
        // writing it will call ApplyInbox itself.
        if (m_inbox[position % kInboxSize].sequence.load(std::memory_order_seq_cst) !=
            position + 1)
            return true;
    }
}

// Changes the ring for one command; the caller holds m_ringBusy, which is why relaxed accesses
// suffice. Events lie from first up to but not including last, in time order, wrapping at
// kQueueSlots.
void SF2Synth::ApplyCommand(uint8_t op, const Event& event)
{
    uint32_t first = m_first.load(std::memory_order_relaxed);
    uint32_t last = m_last.load(std::memory_order_relaxed);
    const auto next = [](uint32_t i) { return (i + 1) % kQueueSlots; };
    const auto previous = [](uint32_t i) { return (i + kQueueSlots - 1) % kQueueSlots; };
    switch (op)
    {
    case kAdd:
    {
        // Adding kQueueSlots keeps the difference from going below zero. With N slots, first = N -
        // 2 and last = 1 give 3 events.
        if ((last + kQueueSlots - first) % kQueueSlots == kQueueCapacity)
        {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        uint32_t at = first;
        // Stops at the first event that is strictly later, so events of equal time keep their
        // order of arrival. Adding 200 to 100, 200, 300 puts it behind the existing 200 and moves
        // 300 up.
        while (at != last && Later(m_ring[at].time, event.time) <= 0)
            at = next(at);
        // Later events move one slot toward the write index.
        for (uint32_t i = last; i != at; i = previous(i))
            m_ring[i] = m_ring[previous(i)];
        m_ring[at] = event;
        m_last.store(next(last), std::memory_order_relaxed);
        return;
    }
    case kRemoveAfter:
        // The ring is sorted, so cutting from the end is enough. An event exactly at the given
        // time stays.
        while (last != first && Later(m_ring[previous(last)].time, event.time) > 0)
            last = previous(last);
        m_last.store(last, std::memory_order_relaxed);
        return;
    default:
        // Any other op empties the ring, which is how kReset works.
        m_first.store(0, std::memory_order_relaxed);
        m_last.store(0, std::memory_order_relaxed);
        return;
    }
}

void SF2Synth::AddEvent(uint32_t time, uint8_t status, uint8_t channel, uint8_t data1,
                        uint8_t data2)
{
    Post(kAdd, Event{ToQueueTime(time), status, channel, data1, data2});
}

void SF2Synth::RemoveEventsAfter(uint32_t time)
{
    // Takes the same path as AddEvent, so one thread's additions and removals are applied in the
    // order it posted them.
    Post(kRemoveAfter, Event{ToQueueTime(time), 0, 0, 0, 0});
}

void SF2Synth::ResetEvents()
{
    Post(kReset, Event{});
}

void SF2Synth::SetStartSample(uint32_t start, bool pluginMode)
{
    const uint32_t clock = m_clock.load(std::memory_order_relaxed);
    // In plugin mode both starts equal the clock, so ToQueueTime returns times unchanged;
    // otherwise the given start is mapped to the present clock. Events already queued keep their
    // times.
    m_hostStart.store(pluginMode ? clock : start, std::memory_order_relaxed);
    m_synthStart.store(clock, std::memory_order_relaxed);
}

int SF2Synth::QueuedEvents() const
{
    // The two indices are read without the ring flag, so the count is approximate while another
    // thread changes the ring.
    const uint32_t first = m_first.load(std::memory_order_relaxed);
    const uint32_t last = m_last.load(std::memory_order_relaxed);
    return static_cast<int>((last + kQueueSlots - first) % kQueueSlots);
}

// Commands are applied once, before the pops. One that a producer posts while
// a pop holds the ring is left in the inbox and applied by the next post or
// the next block's drain: a remove or reset can come one 64-frame block late,
// which keeps each pop to two atomic flags on the audio thread.
void SF2Synth::Drain()
{
    const uint32_t clock = m_clock.load(std::memory_order_relaxed);
    ApplyInbox();
    for (;;)
    {
        // The flag is taken anew for each event, so producers can get in between two of them.
        if (m_ringBusy.test_and_set(std::memory_order_acquire))
            return; // a producer is applying: the rest waits for the next step
        const uint32_t first = m_first.load(std::memory_order_relaxed);
        // An event is due when its time is at or before the clock at the start of the step. With
        // 64-frame steps, one at time 70 waits at clock 64 and is sent at clock 128.
        if (first == m_last.load(std::memory_order_relaxed) ||
            Later(m_ring[first].time, clock) > 0)
        {
            m_ringBusy.clear(std::memory_order_release);
            return;
        }
        // Copied before the slot is given up. Dispatch runs after the flag is cleared, so library
        // calls do not keep producers out of the ring.
        const Event event = m_ring[first];
        m_first.store((first + 1) % kQueueSlots, std::memory_order_relaxed);
        m_ringBusy.clear(std::memory_order_release);
        Dispatch(event);
    }
}

void SF2Synth::Dispatch(const Event& e)
{
    // Events are queued unchecked, so bad channels and data bytes are filtered here.
    if (e.channel >= kChannels || e.data1 > 127 || e.data2 > 127)
        return;
    switch (e.status)
    {
    case 0x80:
        NoteOff(e.channel, e.data1);
        break;
    case 0x90:
        NoteOn(e.channel, e.data1, e.data2);
        break;
    case 0xB0:
        ControlChange(e.channel, e.data1, e.data2);
        break;
    case 0xE0:
        // data1 holds the low 7 bits and data2 the high 7: 0 and 64 give 8192, the centre. The
        // operations called here lock m_voiceLock again, which RenderStep already holds, hence the
        // recursive mutex.
        PitchBend(e.channel, e.data2 * 128 + e.data1);
        break;
    default:
        break; // 0xA0, 0xC0, 0xD0, bytes with a channel nibble, system messages
    }
}

// ---- Rendering ----

void SF2Synth::ApplyChannelGains()
{
    // The table is optional, and its entries are atomic so that another thread can move a gain
    // while rendering reads it.
    const std::atomic<float>* table = m_gainTable.load(std::memory_order_relaxed);
    if (table == nullptr)
        return;
    for (int c = 0; c < kChannels; ++c)
    {
        float gain = table[c].load(std::memory_order_relaxed);
        // Written as a negated comparison so that NaN also becomes 0. NaN would otherwise differ
        // from the applied gain on every step.
        if (!(gain > 0.0f))
            gain = 0.0f;
        // Calls into the library are limited to channels whose gain changed.
        if (gain == m_appliedGain[c])
            continue;
        m_appliedGain[c] = gain;
        // An attenuation offset on every voice of the channel scales its dry
        // output and its effect sends alike.
        const double centibels =
            gain > 0.0f ? std::clamp(-200.0 * std::log10(static_cast<double>(gain)), -1440.0, 1440.0)
                        : 1440.0;
        Fl.fluid_synth_set_gen(m_synth, c, GEN_ATTENUATION, static_cast<float>(centibels));
    }
}

// Returns a mask with bit c set for each channel that still has a voice. When the voices cannot be
// told for certain it returns all bits, since an extra silent buffer costs time but a missing one
// loses sound.
uint64_t SF2Synth::SoundingGroups()
{
    // A voice keeps its channel until the library has rendered its last
    // sample (a killed or stolen voice is first silenced, then reported
    // finished); voices of channel c render into group c.
    constexpr int kListSize = 512;
    fluid_voice_t* voices[kListSize];
    Fl.fluid_synth_get_voicelist(m_synth, voices, kListSize, -1);
    uint64_t groups = 0;
    for (int i = 0; i < kListSize; ++i)
    {
        if (voices[i] == nullptr)
            return groups;
        const int channel = Fl.fluid_voice_get_channel(voices[i]);
        if (!ValidChannel(channel))
            return ~uint64_t{0};
        groups |= uint64_t{1} << channel;
    }
    return ~uint64_t{0}; // the list may be cut short
}

// Renders one step and returns the mask of groups that got buffers. Output goes to the caller's
// buffers at the offset, or to m_step when the pointers are null. The clock advances in either
// case, even if events had to wait.
uint64_t SF2Synth::RenderStep(float* const* left, float* const* right,
                              float* const* effects, int offset)
{
    uint64_t groups = ~uint64_t{0};
    // The audio thread must not wait for a SoundFont load, so it only tries the lock. Without it
    // the step renders every group, because the masks cannot be read.
    const bool locked = m_voiceLock.try_lock();
    if (locked)
    {
        // Gains and events come before the mask is computed, so notes started by Drain are
        // included in this same step.
        ApplyChannelGains();
        Drain();
        if (++m_stepsSinceList >= kStepsPerVoiceList)
        {
            // Drops the groups whose voices have ended.
            m_stepsSinceList = 0;
            m_listedGroups = SoundingGroups();
        }
        else
        {
            // Between listings groups are only added; an ended voice costs a few silent steps
            // until the next listing, which saves walking the voices each time.
            m_listedGroups |= m_startedGroups;
        }
        m_startedGroups = 0;
        groups = m_listedGroups;
    }
    else if (!m_ringBusy.test_and_set(std::memory_order_acquire))
    {
        // The ring is only read by whoever holds its flag; a producer that
        // holds it now leaves this step uncounted.
        const uint32_t first = m_first.load(std::memory_order_relaxed);
        // Counts steps in which an event was due but could not be sent; the event stays in the
        // ring.
        if (first != m_last.load(std::memory_order_relaxed) &&
            Later(m_ring[first].time, m_clock.load(std::memory_order_relaxed)) <= 0)
            m_deferred.fetch_add(1, std::memory_order_relaxed);
        m_ringBusy.clear(std::memory_order_release);
    }
    // The library adds into the buffers it is given and skips null ones:
    // silent groups are neither cleared nor mixed.
    float* out[2 * kChannels];
    for (int c = 0; c < kChannels; ++c)
    {
        float* l = nullptr;
        float* r = nullptr;
        if ((groups >> c) & 1u)
        {
            // The scratch layout puts a channel's right block directly after its left one, so l +
            // kStepFrames is its right side.
            l = left != nullptr ? left[c] + offset
                                : m_step.data() + static_cast<size_t>(2 * c) * kStepFrames;
            r = right != nullptr ? right[c] + offset : l + kStepFrames;
            std::fill(l, l + kStepFrames, 0.0f);
            std::fill(r, r + kStepFrames, 0.0f);
        }
        out[2 * c] = l;
        out[2 * c + 1] = r;
    }
    // Ours: reverb left, chorus left, reverb right, chorus right; the
    // library's: reverb left, reverb right, chorus left, chorus right.
    float* mine[kEffectBuffers];
    for (int i = 0; i < kEffectBuffers; ++i)
    {
        mine[i] = effects != nullptr
                      ? effects[i] + offset
                      : m_step.data() + static_cast<size_t>(2 * kChannels + i) * kStepFrames;
        std::fill(mine[i], mine[i] + kStepFrames, 0.0f);
    }
    float* fx[kEffectBuffers] = {mine[0], mine[2], mine[1], mine[3]};
    Fl.fluid_synth_process(m_synth, kStepFrames, kEffectBuffers, fx, 2 * kChannels, out);
    if (locked)
        m_voiceLock.unlock();
    // Advanced after rendering, so Drain sees the first frame of the step it serves.
    m_clock.fetch_add(kStepFrames, std::memory_order_relaxed);
    return groups;
}

// Fills frames samples from whole steps and returns a mask of the channels written. Buffers of the
// other channels are left untouched, so the caller must treat them as silent. For 100 frames with
// 64-frame steps and nothing left over, 64 go straight to the caller and 36 come from m_step,
// leaving 28 for the next call.
uint64_t SF2Synth::Render(int frames, float* const* left, float* const* right,
                          float* const* effects)
{
    if (frames <= 0)
        return 0;
    // The count is raised before the flag is read, while SetSampleRate sets the flag before
    // reading the count. With sequentially consistent order at least one side sees the other, so
    // rendering and a rate change do not overlap.
    m_rendering.fetch_add(1);
    if (m_restarting.load())
    {
        m_rendering.fetch_sub(1);
        // Effect buffers have no bit in the mask, so they must be cleared even when no channel is
        // written.
        for (int i = 0; i < kEffectBuffers; ++i)
            std::fill(effects[i], effects[i] + frames, 0.0f);
        return 0;
    }
    uint64_t written = 0;
    for (int done = 0; done < frames;)
    {
        // Direct rendering requires the leftover of the last step to be used up first, otherwise
        // samples would come out of order.
        if (m_stepUsed == kStepFrames && frames - done >= kStepFrames)
        {
            // A whole step goes straight into the caller's buffers.
            const uint64_t groups = RenderStep(left, right, effects, done);
            // A channel first heard in this step gets silence for the frames already done.
            // Clearing the lowest set bit each round visits just the channels in question.
            for (uint64_t rest = groups & ~written; rest != 0; rest &= rest - 1)
            {
                const int c = __builtin_ctzll(rest);
                std::fill(left[c], left[c] + done, 0.0f);
                std::fill(right[c], right[c] + done, 0.0f);
            }
            // A channel written earlier but silent in this step needs zeros here, because its bit
            // promises a complete buffer.
            for (uint64_t rest = written & ~groups; rest != 0; rest &= rest - 1)
            {
                const int c = __builtin_ctzll(rest);
                std::fill(left[c] + done, left[c] + done + kStepFrames, 0.0f);
                std::fill(right[c] + done, right[c] + done + kStepFrames, 0.0f);
            }
            written |= groups;
            done += kStepFrames;
            continue;
        }
        if (m_stepUsed == kStepFrames)
        {
            // Less than a step is wanted, so a full one is rendered to m_step and its mask kept
            // for the calls that use up the rest.
            m_stepGroups = RenderStep(nullptr, nullptr, nullptr, 0);
            m_stepUsed = 0;
        }
        // Limited both by what the caller still needs and by what the stored step still holds.
        const int n = std::min(frames - done, kStepFrames - m_stepUsed);
        const size_t bytes = static_cast<size_t>(n) * sizeof(float);
        for (uint64_t groups = m_stepGroups; groups != 0; groups &= groups - 1)
        {
            const int c = __builtin_ctzll(groups);
            if (!((written >> c) & 1u))
            {
                // Silent in the earlier pieces of this call.
                std::fill(left[c], left[c] + done, 0.0f);
                std::fill(right[c], right[c] + done, 0.0f);
            }
            const float* step = m_step.data() + static_cast<size_t>(2 * c) * kStepFrames + m_stepUsed;
            std::memcpy(left[c] + done, step, bytes);
            std::memcpy(right[c] + done, step + kStepFrames, bytes);
        }
        for (uint64_t groups = written & ~m_stepGroups; groups != 0; groups &= groups - 1)
        {
            const int c = __builtin_ctzll(groups);
            std::fill(left[c] + done, left[c] + done + n, 0.0f);
            std::fill(right[c] + done, right[c] + done + n, 0.0f);
        }
        written |= m_stepGroups;
        // The effect blocks follow the channel blocks in m_step, in the order RenderStep gave
        // them.
        const float* fx = m_step.data() + 2 * kChannels * kStepFrames;
        for (int i = 0; i < kEffectBuffers; ++i)
            std::memcpy(effects[i] + done, fx + i * kStepFrames + m_stepUsed, bytes);
        m_stepUsed += n;
        done += n;
    }
    m_rendering.fetch_sub(1);
    return written;
}

// Changes the rate with rendering shut out. Sounding notes are cut, while queued events and the
// clock are left alone. Returns 0.
int SF2Synth::SetSampleRate(int rate)
{
    rate = ClampSampleRate(rate);
    // From here new Render calls return silence at once, so the wait below lasts no longer than
    // the calls already running.
    m_restarting.store(true);
    while (m_rendering.load() > 0)
    {
        const timespec pause = {0, 200000};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_voiceLock);
        // Channel -1 means all channels. The held keys are cleared with them, so IsKeyHeld does
        // not report keys whose notes were cut.
        Fl.fluid_synth_all_sounds_off(m_synth, -1);
        for (auto& keys : m_held)
        {
            keys[0].store(0, std::memory_order_relaxed);
            keys[1].store(0, std::memory_order_relaxed);
        }
        // The library's own rate change keeps channels, SoundFonts and ids.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Fl.fluid_synth_set_sample_rate(m_synth, static_cast<float>(rate));
#pragma GCC diagnostic pop
        m_sampleRate.store(rate, std::memory_order_relaxed);
    }
    // Rendering resumes only after the library and m_sampleRate agree on the new rate.
    m_restarting.store(false);
    return 0;
}
