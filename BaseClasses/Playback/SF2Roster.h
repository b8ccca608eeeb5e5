#pragma once
// SF2Roster: the process-wide SoundFont roster and player. It owns the
// synthesizer (our SF2Synth layer on the SoundFont library) with 64 MIDI
// channels, each rendering into a stereo buffer pair of its own; loads and
// releases SoundFonts with reference counting; forwards sample-stamped events
// to the synthesizer's queue; mixes the channels into one stereo stream with
// per-channel peak meters; and keeps the list of SoundFonts known to the user.
//
// Threads: the queue operations never wait or allocate (the audio thread
// calls them). Process has one caller at a time (a second concurrent call
// writes silence). Loads, unloads and the lists share one lock; channel
// operations hold the synthesizer's voice lock. Peaks and channel gains are
// single floats that any thread may read.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PApplication;
class PMessage;
class SF2Synth;

// The instrument function, chord value and category of a preset, from the
// first keyword of our table found in its lower-cased name (else the "ep"
// rule, else 0, 0 and ""). category receives at most 20 characters and a
// terminator; the second argument is not used.
void GuessFunctionAndCategoryFromPresetName(const char* name, const char*, int* function,
                                            char* category, int* chord);

class SF2Roster
{
public:
    static constexpr int kChannels = 64;
    static constexpr int kDefaultPitchBendRange = 2;
    static constexpr int kQueueSize = 1023;
    static constexpr int kPitchBendCenter = 8192;
    static constexpr int kFramesPerBuffer = 6000;

    // The process-wide roster, created by the first call with these
    // arguments (gain, reverb and chorus on, the known list as AddPreferences
    // writes it, sample rate); later calls return it and ignore them.
    // A host that never uses a SoundFont never creates it: only SoundFont
    // instruments and the SoundFont lists call Default, never the audio
    // thread.
    static SF2Roster* Default(float gain = 0.0f, int reverb = 0, int chorus = 0,
                              PMessage* known = nullptr, int sampleRate = 0);
    // The roster when Default has created it, else null (no SoundFont can
    // be sounding then). Never creates: what the audio thread calls.
    static SF2Roster* Existing();
    static bool IsInitialized();
    // Forgets the roster: the next Default creates a new one. The old one
    // stays alive until the process ends, since callers may hold it.
    static void Reset();

    ~SF2Roster();
    SF2Roster(const SF2Roster&) = delete;
    SF2Roster& operator=(const SF2Roster&) = delete;

    // Whether the synthesizer exists (its creation may fail).
    bool HasSynthesizer() const { return m_synth != nullptr; }
    // Without a synthesizer, why: the SoundFont library's missing text when
    // that is the cause. Null with a synthesizer.
    const char* SynthesizerError() const;

    // Loads a SoundFont by path (case-sensitive), or adds a reference when
    // that path is loaded already: the library's id (1, 2, ...), -1 when the
    // file does not load.
    int Load(const char* path);
    // A file of a folder registered with AddSoundfontFullPath.
    int Load(int folderIndex, const char* fileName);
    // Drops one reference; at 0 the SoundFont is unloaded and channels that
    // used it are left without a preset. Unknown ids do nothing.
    void Unload(int id);
    // References held on a SoundFont id; 0 when it is not loaded.
    int ReferenceCount(int id) const;
    int CountLoaded() const;

    // Channels 64 and up (and negative ones) are ignored.
    void SetProgram(int id, int program, int bank, int channel);
    // NaN and negative gains are stored as 0; applies from the next block.
    void SetChannelGain(int channel, float gain);
    void SetPitchBendRange(int soundfontId, int channel, int semitones);

    // Immediate events; channels 64 and up (and negative ones) are ignored.
    void NoteOn(int channel, int key, int velocity);
    void NoteOff(int channel, int key, int);
    void ControlChange(int channel, int controller, int value);
    void PitchBend(int channel, int value);
    void ChannelAftertouch(int channel, int value);
    // Controllers 123, 121 and 120.
    void AllNotesAndSoundsOff(int channel);

    // Master gain, clamped to 0..10 (NaN and negatives give 0).
    void SetGain(float gain);
    float Gain() const;
    // Only the stored settings: the running synthesizer keeps its creation state.
    void SetReverb(int on);
    void SetChorus(int on);
    // Ends sounding notes and rebuilds the voices for the rate; keeps the
    // queue, programs, SoundFonts and their ids. Returns 0 (-1 without a
    // synthesizer).
    int RestartEngineAfterSampleRateChange(int rate);
    int SampleRate() const;

    // The sample-accurate queue (sample positions, low 32 bits); events take
    // effect at the first 64-frame boundary at or after their time.
    void AddEvent(uint64_t sample, uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);
    void RemoveEventsAfter(uint64_t sample);
    void ResetEvents();
    // Maps the position to the synthesizer clock now (outside plug-in mode).
    void SetStartSample(uint64_t sample);
    uint32_t StartSample() const;
    int QueuedEvents() const;
    uint64_t DroppedEvents() const;

    // Renders frames frames (in pieces of 6,000) into interleaved stereo:
    // the 64 channels and the effects summed, each channel's peaks raised.
    // out may be null (the synthesizer still advances).
    void Process(float* out, int frames);
    // One meter decay step: every peak times 0.8.
    void AdjustVUMeterLevels();

    // What a channel holds; defaults for channels outside 0..63.
    int ChannelSoundFont(int channel) const;
    int ChannelProgram(int channel) const;
    int ChannelBank(int channel) const;
    float ChannelGain(int channel) const;
    int PitchBendRange(int channel) const;
    bool IsNoteOn(int channel, int key) const;
    int CountNotesOn(int channel) const;
    // Voices of a channel that sound: key down, held by the pedal or in release.
    int CountSoundingVoices(int channel) const;
    // -1 until the controller is set.
    int ControllerValue(int channel, int controller) const;
    int PitchBendValue(int channel) const;
    int ChannelPressure(int channel) const;
    // A channel's peaks since the meters last decayed.
    float OutputLevelLeft(int channel) const;
    float OutputLevelRight(int channel) const;

    // Presets of a loaded SoundFont, in the library's order (bank, then program).
    int CountPresets(int id) const;
    void PresetIterationStart(int id);
    bool PresetIterationNext(int id, char* name, size_t size, int* bank, int* program);
    // The file name the SoundFont was loaded from (after the last backslash,
    // else the last slash), cut to fit size; empty for an id not loaded.
    void GetName(int id, char* out, size_t size) const;

    // The known SoundFonts, as three parallel lists.
    void AddPreferences(PMessage* message) const;
    int CountKnown() const;
    std::string KnownPath(int index) const;
    std::string KnownName(int index) const;
    std::string KnownInfo(int index) const;
    void RemoveSoundfont(const char* path);
    // Registers a SoundFont folder: its index, or the index of one equal
    // ignoring case (-1 then when refuseDuplicates).
    int AddSoundfontFullPath(const char* folder, bool refuseDuplicates);

    // Registers a SoundFont file as known, writing its instrument file when
    // there is none: the number of its presets, 0 when it is known already
    // or does not load.
    int AddNewSoundfont(const char* path);
    // The SoundFont files of a folder and its sub-folders down to depth
    // levels (names ending ".sf2", ".SF2" or ".Sf2" that pass the library's
    // test), appended as folder + "/" + name, depth first in listing order.
    // Folders whose names begin with "." and links to folders are skipped.
    static void ScanSoundfontsFromDir(std::vector<std::string>* out, const char* folder, int depth);
    // AddNewSoundfont for every SoundFont of the folder (depth 3). The
    // callback gets (files found, 0) first, then (files found, presets so
    // far) after each file; added receives the newest known path after each.
    using ScanProgress = void (*)(int files, int presets, void* user);
    void ScanAndAddSoundfonts(const char* folder, std::vector<std::string>* added,
                              ScanProgress callback, void* user);
    // Registers the SoundFonts of the "Soundfonts" folder beside the
    // instrument database's folder, then hands every known SoundFont to the
    // database; entries of our own bundled folder, and those the database
    // cannot read, leave the known list.
    void LoadUsedSoundfonts();

    // Writes the instrument file of a SoundFont loaded under id from path,
    // only where none exists, through a temporary file and a rename. A
    // failure leaves no file and is reported to the feedback.
    void GenerateInstrumentFile(int id, const char* path);
    // Where the instrument file of a SoundFont lies: beside it when its
    // folder's name ends with "Soundfonts", else in the instrument
    // database's folder. Empty when the path would not fit 1,024 bytes.
    static std::string InstrumentFilePath(const char* path);

    // Progress feedback goes to this application; none without one.
    void SetApplication(PApplication* application) { m_application.store(application); }
    PApplication* Application() const { return m_application.load(); }

private:
    SF2Roster(float gain, int reverb, int chorus, PMessage* known, int sampleRate);

    struct LoadedSoundFont
    {
        int id = -1;
        std::string path;
        int references = 0;
    };

    struct Channel
    {
        std::atomic<int> soundFont{-1};
        std::atomic<int> program{0};
        std::atomic<int> bank{0};
        std::atomic<float> peakLeft{0.0f};
        std::atomic<float> peakRight{0.0f};
    };

    static bool ValidChannel(int channel) { return channel >= 0 && channel < kChannels; }
    void ProcessPiece(float* out, int frames);
    void Feedback(const char* title, const char* text) const;
    void RemoveKnownAt(size_t index);

    std::unique_ptr<SF2Synth> m_synth;
    std::atomic<float> m_gain{1.0f};
    std::atomic<PApplication*> m_application{nullptr};
    // The loaded SoundFonts, the folders and the known lists.
    mutable std::mutex m_lock;
    std::vector<LoadedSoundFont> m_soundFonts;
    std::vector<std::string> m_folders;
    std::vector<std::string> m_knownPaths;
    std::vector<std::string> m_knownNames;
    std::vector<std::string> m_knownInfos;

    Channel m_channels[kChannels];
    std::atomic<float> m_channelGains[kChannels];
    // 64 left, 64 right and 4 effect buffers of 6,000 frames.
    std::vector<float> m_buffers;
    float* m_left[kChannels] = {};
    float* m_right[kChannels] = {};
    float* m_effects[4] = {};
    std::atomic_flag m_processing = ATOMIC_FLAG_INIT;
    std::atomic<bool> m_errorShown{false};
};
