#pragma once
// SF2Roster: the process-wide SoundFont roster and player. Until the
// synthesizer exists it keeps what tracks and instrument slots set on it: a
// reference count per SoundFont file, the program, gain and pitch-bend range
// of each of its 64 channels, and output levels (always 0).
//
// Thread-safe: the SoundFont table has a lock; channel values are atomics
// that meters may read from any thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class PMessage;

class SF2Roster
{
public:
    static constexpr int kChannels = 64;
    static constexpr int kDefaultPitchBendRange = 2;

    // The process-wide roster, created by the first call; later calls pass
    // zeros and get the existing object.
    static SF2Roster* Default(float sampleRate = 0.0f, int voices = 0, int bufferFrames = 0,
                              PMessage* notify = nullptr, int flags = 0);

    // Loads a SoundFont by path, or adds a reference when that path is
    // loaded already: its id, -1 when the file is not a SoundFont.
    int Load(const char* path);
    // Drops one reference; at 0 the SoundFont is unloaded. Unknown ids do
    // nothing.
    void Unload(int id);
    // References held on a SoundFont id; 0 when it is not loaded.
    int ReferenceCount(int id) const;
    int CountLoaded() const;

    // Channels 64 and up (and negative ones) are ignored.
    void SetProgram(int id, int program, int bank, int channel);
    void SetChannelGain(int channel, float gain);
    void SetPitchBendRange(int soundfontId, int channel, int semitones);

    // What a channel holds; defaults for channels outside 0..63.
    int ChannelSoundFont(int channel) const;
    int ChannelProgram(int channel) const;
    int ChannelBank(int channel) const;
    float ChannelGain(int channel) const;
    int PitchBendRange(int channel) const;
    // Current output level of a channel (meters): 0 until the synthesizer
    // renders.
    float OutputLevelLeft(int channel) const;
    float OutputLevelRight(int channel) const;

private:
    SF2Roster();

    struct LoadedSoundFont
    {
        std::string path;
        int references = 0;
    };

    struct Channel
    {
        std::atomic<int> soundFont{-1};
        std::atomic<int> program{0};
        std::atomic<int> bank{0};
        std::atomic<float> gain{1.0f};
        std::atomic<int> pitchBendRange{kDefaultPitchBendRange};
    };

    static bool ValidChannel(int channel) { return channel >= 0 && channel < kChannels; }

    mutable std::mutex m_lock;
    std::vector<LoadedSoundFont> m_soundFonts; // index = id; empty path = free
    Channel m_channels[kChannels];
};
