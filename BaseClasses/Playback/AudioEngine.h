#pragma once
// RTAudioEngine: the editor's front to playback timing. In the plug-in it
// drives no device: it holds the host's sample rate, the sample clock the
// song players' owner advances every block, and the master gain.
//
// The newest live engine is global_audio_engine; songs time their tempo
// maps at its rate. The rate and the clock are single words read without a
// lock by the sequencer and the song players.
//
// Note previews, mutes and the echo of live MIDI input become events on the
// sequencer the players' owner attaches (SetSequencer); they reach the host
// in the next block. They run on control threads and the MIDI-input worker,
// never on the audio thread.
#include "PString.h"

#include <atomic>
#include <cstdint>

class Instrument;
class RTSequencer;
class RTSongRendererHandler;
class Song;
class Track;

// A client of the audio path: renders frames frames at position into buffer.
using RendererClientFunc = void (*)(int64_t position, int frames, float* buffer, void* user);

class RTAudioEngine
{
public:
    static constexpr int32_t kDefaultSampleRate = 48000;
    static constexpr float kDefaultTempo = 120.0f;
    static constexpr float kMinMasterGain = 0.0001f;
    static constexpr float kMaxMasterGain = 2.0f;
    static constexpr int32_t kDeviceNone = -1;
    static constexpr int32_t kDeviceAudioDisabled = -2;
    static constexpr int32_t kDeviceOtherInterface = -3;
    // Articulation word of the previews: bits 31-24 key-switch note, 23-16
    // its velocity (absent when the word is negative), 15-8 controller, 7-0
    // its value (absent when the low 16 bits are negative).
    static constexpr uint32_t kNoArticulation = 0xFFFFFFFFu;
    // A key-switch note is released this many samples after it is struck.
    static constexpr int64_t kKeySwitchSamples = 2000;
    // Live notes are delayed this many samples behind now.
    static constexpr int64_t kRealtimeDelaySamples = 2;

    // Registers this engine as global_audio_engine.
    RTAudioEngine();
    // Hands global_audio_engine to the newest engine still alive, else null,
    // and detaches the sequencer from the engine's clock.
    ~RTAudioEngine();
    RTAudioEngine(const RTAudioEngine&) = delete;
    RTAudioEngine& operator=(const RTAudioEngine&) = delete;

    // ---- Set-up and state ----
    // The players' owner attaches its sequencer here when it takes the
    // engine: the sequencer then reads this engine's clock and rate until
    // another sequencer is attached or the engine is destroyed.
    void SetSequencer(RTSequencer* sequencer);
    RTSequencer* Sequencer() const { return m_sequencer.load(std::memory_order_acquire); }
    // Stores the song players' owner (not owned) and takes its sequencer as
    // SetSequencer does; null forgets the owner and lets go of its
    // sequencer. The destructor detaches the engine from its owner, which
    // waits until no host block still uses it.
    void SetSongRendererHandler(RTSongRendererHandler* handler);
    RTSongRendererHandler* SongRendererHandler() const
    {
        return m_handler.load(std::memory_order_acquire);
    }

    int64_t RenderSamplePosition() const { return sampleClock.load(std::memory_order_relaxed); }
    // Clamped to [0.0001, 2.0]; a value that is not a number takes the low end.
    void SetMasterGain(float gain);
    float MasterGain() const { return m_masterGain.load(std::memory_order_relaxed); }
    void SetOfflineMode(bool offline) { m_offlineMode = offline; }
    bool IsInOfflineMode() const { return m_offlineMode; }
    void RegisterRendererClient(RendererClientFunc client, void* user);
    void UnregisterRendererClient();
    RendererClientFunc RendererClient() const { return m_rendererClient; }
    void* RendererClientUser() const { return m_rendererUser; }
    // True unless the selected device belongs to another audio interface.
    bool IsPortaudioDevice() const { return selectedDevice != kDeviceOtherInterface; }
    // "Audio Disabled" in both for a disabled device; else the interface's
    // name and the device name.
    void GetSelectedDevice(PString& api, PString& device) const;
    int32_t Latency() const { return latency; }

    // Samples for ticks at tempo and rate: (ticks x 15 x rate) / (tempo x
    // 64), the divisor in single precision, truncated. A tempo or rate of 0
    // or less (or not a number) counts as 120 BPM or 48000 Hz.
    static int64_t TicksToSamples(int64_t ticks, float tempo, int32_t rate);

    // ---- Note previews (nothing for hosted-instrument and SoundFont slots
    //      or a null slot) ----
    // One note startTicks from now (negative = now), lengthTicks long.
    void AddNotePreviewExt(float tempo, Instrument* instrument, int channel, int startTicks,
                           int lengthTicks, uint8_t key, uint8_t velocity, uint32_t articulation);
    // The same on the track's slot, channel and port at its song's tempo at
    // startTicks.
    void AddNotePreview(Track* track, int startTicks, int lengthTicks, uint8_t key,
                        uint8_t velocity, uint32_t articulation);
    void AddNotePreview(Track* track, int lengthTicks, uint8_t key, uint8_t velocity,
                        uint32_t articulation);
    // A live note-on, or a note-off for velocity 0, two samples from now.
    void LowLevelAddRealtimeNotePreview(Instrument* instrument, int channel, uint8_t key,
                                        uint8_t velocity, uint32_t articulation);
    void StartNotePreviewExt(Instrument* instrument, int channel);
    // All notes off, then all sound off, on the channel now.
    void MutePreviewExt(Instrument* instrument, int channel);
    void LowLevelStopPreview(Instrument* instrument, int channel);
    // Ends every preview of the song: the synthesizer's queue is emptied and
    // each MIDI-played track gets its sounding notes switched off now, its
    // later events dropped.
    void MutePreview(Song* song);
    // Drops every pending event after now. The song is not used.
    void Panic(Song* song);
    // All notes off now on a MIDI track's channel, in plug-in mode only.
    void MuteDuringPlayback(Track* track);

    // ---- Echo of live MIDI input (port 0, now); values are clamped ----
    void VSTHostNoteOn(int channel, uint8_t key, uint8_t velocity);
    void VSTHostNoteOff(int channel, uint8_t key, uint8_t velocity);
    void VSTHostProgramChange(int channel, uint8_t program, uint8_t bankMSB, uint8_t bankLSB);
    void VSTHostControlChange7(int channel, int controller, int value);
    // The paired LSB controller first (when the controller has one), then
    // the controller with the high 7 bits.
    void VSTHostControlChange14(int channel, int controller, int value);
    void VSTHostPitchBend(int channel, int value);
    void VSTHostChannelAftertouch(int channel, int value);

    // ---- Fields ----
    int32_t selectedDevice = kDeviceNone;
    int32_t latency = 0;
    PString deviceName;
    int32_t framesPerBuffer = 480;
    float leftPeak = 0.0f;
    float rightPeak = 0.0f;
    // Written by the host bridge and the editor when the host's rate changes.
    std::atomic<int32_t> sampleRate{kDefaultSampleRate};
    // Advanced by the owner after every MIDI pass; the sequencer's clock.
    std::atomic<int64_t> sampleClock{0};

private:
    // Schedules one MIDI event at an absolute sample on the sequencer's
    // clock; nothing without a sequencer or for a channel outside 0-255.
    void Schedule(int64_t time, uint8_t status, int channel, uint8_t data1, uint8_t data2,
                  int port);
    void ScheduleArticulation(int64_t time, uint32_t articulation, int channel, int port);
    int32_t Rate() const;
    void DetachSequencer(RTSequencer* sequencer);

    // Attached on a control thread while the MIDI-input worker may echo.
    std::atomic<RTSequencer*> m_sequencer{nullptr};
    std::atomic<RTSongRendererHandler*> m_handler{nullptr};
    bool m_offlineMode = false;
    // Set by the editor, read by the audio path.
    std::atomic<float> m_masterGain{1.0f};
    RendererClientFunc m_rendererClient = nullptr;
    void* m_rendererUser = nullptr;
    // Live engines, newest first, for handing global_audio_engine on.
    RTAudioEngine* m_olderLive = nullptr;
};

// The newest live engine; null while none exists.
extern std::atomic<RTAudioEngine*> global_audio_engine;

// The registered engine's sample rate, 48000 while there is none or when it
// holds 0 or less.
int32_t AudioEngineSampleRate();
