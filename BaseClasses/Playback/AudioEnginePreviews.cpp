// Note previews, mutes and the echo of live MIDI input: events on the
// players' owner's sequencer, timed on the engine's sample clock.
#include "AudioEngine.h"

#include "Instrument.h"
#include "InstrumentDB.h"
#include "MIDIController.h"
#include "RTMidiEngine.h"
#include "RTSequencer.h"
#include "SF2Roster.h"
#include "Song.h"
#include "Track.h"

#include <algorithm>

namespace
{
// Status bytes with the channel nibble left at zero: Schedule passes the channel as a value of its
// own, because it may run up to 255 and would not fit in four bits.
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kPitchBend = 0xE0;
constexpr uint8_t kCCBankMSB = 0;
constexpr uint8_t kCCSustain = 64;
constexpr uint8_t kCCBankLSB = 32;
constexpr uint8_t kCCAllSoundOff = 120;
constexpr uint8_t kCCAllNotesOff = 123;

// Hosted instruments and SoundFonts play through their own paths.
bool PlaysThroughSequencer(const Instrument* instrument)
{
    // The null test comes first, so a caller that gets true may read the slot, as PortOf does,
    // without testing it again.
    return instrument != nullptr && instrument->kind != kInstrumentVSTi &&
           instrument->kind != kInstrumentSF2;
}

// The slot must not be null. One without a port setting plays on port 0.
int PortOf(const Instrument* instrument)
{
    return instrument->port != nullptr ? *instrument->port : 0;
}

// Clamps instead of masking, so 200 becomes 127; a mask with 0x7F would turn it into 72.
uint8_t Limit7(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 127));
}

// Note velocities: 0 would read as a note-off.
uint8_t LiveVelocity(uint8_t velocity)
{
    return velocity == 0 ? 1 : std::min<uint8_t>(velocity, 127);
}
} // namespace

void RTAudioEngine::SetSequencer(RTSequencer* sequencer)
{
    if (sequencer != nullptr)
    {
        // The clock and the rate are attached before the pointer is published below, so a thread
        // that picks up the sequencer through Sequencer() finds it already timed by this engine.
        sequencer->SetTimeSource(&sampleClock);
        sequencer->SetSampleRate(&sampleRate);
    }
    // The exchange yields the old sequencer in one step. Attaching the same one again must not
    // detach it, as that would remove the clock it was just given.
    RTSequencer* previous = m_sequencer.exchange(sequencer, std::memory_order_acq_rel);
    if (previous != nullptr && previous != sequencer)
        DetachSequencer(previous);
}

void RTAudioEngine::DetachSequencer(RTSequencer* sequencer)
{
    // The sequencer may outlive this engine: it must not keep reading our
    // clock and rate.
    sequencer->SetTimeSource(static_cast<const std::atomic<int64_t>*>(nullptr));
    sequencer->SetSampleRate(static_cast<const std::atomic<int32_t>*>(nullptr));
}

void RTAudioEngine::Schedule(int64_t time, uint8_t status, int channel, uint8_t data1,
                             uint8_t data2, int port)
{
    // Channels above 255 have no bus; a negative one is a slot without a
    // channel of its own.
    RTSequencer* sequencer = Sequencer();
    // These tests also guard the casts below: a channel of -1 would become 255, and a negative
    // time a huge unsigned one.
    if (sequencer == nullptr || channel < 0 || channel > 255 || time < 0)
        return;
    sequencer->AddEvent(static_cast<uint64_t>(time), true, RTMidiEngine::MIDISeqCallback,
                        RTMidiEngine::Default(), status, static_cast<uint8_t>(channel), data1,
                        data2, port);
}

void RTAudioEngine::ScheduleArticulation(int64_t time, uint32_t articulation, int channel, int port)
{
    // The sign bit of each half says whether that half is present. 0x18640B40 strikes key-switch
    // note 24 at velocity 100 and sets controller 11 to 64; 0xFFFF0B40 sends the controller alone.
    // A word of 0 has both halves present, so callers without an articulation must pass
    // kNoArticulation.
    if (static_cast<int32_t>(articulation) >= 0)
    {
        const uint8_t note = Limit7(static_cast<int>(articulation >> 24));
        const uint8_t velocity = Limit7(static_cast<int>((articulation >> 16) & 0xFF));
        Schedule(time, kNoteOn, channel, note, velocity, port);
        // The hold is a fixed number of samples, about 42 ms at 48000 Hz, whatever the tempo or
        // the length of the note.
        Schedule(time + kKeySwitchSamples, kNoteOff, channel, note, 64, port);
    }
    if (static_cast<int16_t>(articulation & 0xFFFF) >= 0)
        Schedule(time, kControlChange, channel,
                 Limit7(static_cast<int>((articulation >> 8) & 0xFF)),
                 Limit7(static_cast<int>(articulation & 0xFF)), port);
}

void RTAudioEngine::AddNotePreviewExt(float tempo, Instrument* instrument, int channel,
                                      int startTicks, int lengthTicks, uint8_t key,
                                      uint8_t velocity, uint32_t articulation)
{
    // The velocity is limited first, and a 0 then becomes 64, because a note-on with velocity 0
    // counts as a note-off in MIDI.
    velocity = std::min<uint8_t>(velocity, 127);
    if (velocity == 0)
        velocity = 64;
    if (!PlaysThroughSequencer(instrument))
        return;
    const int port = PortOf(instrument);
    const int32_t rate = Rate();
    // Both times build on one reading of the clock. With the clock at 100000, 120 BPM and 48000
    // Hz, 256 ticks are 24000 samples, so a start of 256 ticks and a length of 128 give 124000 and
    // 136000.
    const int64_t start =
        RenderSamplePosition() + TicksToSamples(std::max(startTicks, 0), tempo, rate);
    // A negative length would put the note-off ahead of its note-on.
    const int64_t end = start + TicksToSamples(std::max(lengthTicks, 0), tempo, rate);
    // The articulation is queued ahead of the note it applies to, at the same sample.
    ScheduleArticulation(start, articulation, channel, port);
    Schedule(start, kNoteOn, channel, Limit7(key), velocity, port);
    Schedule(end, kNoteOff, channel, Limit7(key), 0, port);
}

void RTAudioEngine::AddNotePreview(Track* track, int startTicks, int lengthTicks, uint8_t key,
                                   uint8_t velocity, uint32_t articulation)
{
    if (track == nullptr)
        return;
    Song* song = track->GetSong();
    // One tempo is used for the whole preview, so a tempo change between the start and the end of
    // the note does not alter its length. A track without a song plays at 120 BPM.
    const float tempo = song != nullptr ? song->TempoAt(std::max(startTicks, 0)) : kDefaultTempo;
    // The slot may be null here; AddNotePreviewExt then schedules nothing.
    AddNotePreviewExt(tempo, track->GetInstrument(), track->MIDIChannel(), startTicks, lengthTicks,
                      key, velocity, articulation);
}

void RTAudioEngine::AddNotePreview(Track* track, int lengthTicks, uint8_t key, uint8_t velocity,
                                   uint32_t articulation)
{
    AddNotePreview(track, 0, lengthTicks, key, velocity, articulation);
}

void RTAudioEngine::LowLevelAddRealtimeNotePreview(Instrument* instrument, int channel, uint8_t key,
                                                   uint8_t velocity, uint32_t articulation)
{
    if (!PlaysThroughSequencer(instrument))
        return;
    const int port = PortOf(instrument);
    // The clock is read once, so that the articulation and the note stay exactly
    // kRealtimeDelaySamples apart even if the clock advances meanwhile.
    const int64_t now = RenderSamplePosition();
    // The articulation goes out at now and the note two samples later, so the key switch is struck
    // before the note. This happens for a release (velocity 0) as well.
    ScheduleArticulation(now, articulation, channel, port);
    if (velocity != 0)
        Schedule(now + kRealtimeDelaySamples, kNoteOn, channel, Limit7(key),
                 std::min<uint8_t>(velocity, 127), port);
    else
        Schedule(now + kRealtimeDelaySamples, kNoteOff, channel, Limit7(key), 0, port);
}

void RTAudioEngine::StartNotePreviewExt(Instrument* /*instrument*/, int /*channel*/) {}

void RTAudioEngine::MutePreviewExt(Instrument* instrument, int channel)
{
    if (!PlaysThroughSequencer(instrument))
        return;
    const int port = PortOf(instrument);
    const int64_t now = RenderSamplePosition();
    // All notes off only releases the notes; all sound off then also cuts their release tails.
    Schedule(now, kControlChange, channel, kCCAllNotesOff, 0, port);
    Schedule(now, kControlChange, channel, kCCAllSoundOff, 0, port);
}

void RTAudioEngine::LowLevelStopPreview(Instrument* instrument, int channel)
{
    MutePreviewExt(instrument, channel);
}

void RTAudioEngine::MutePreview(Song* song)
{
    // The renderer client and the synthesizer's queue are cleared before the song is looked at, so
    // a null song or an engine without a sequencer still gets this part.
    if (m_rendererClient != nullptr)
        UnregisterRendererClient();
    const int64_t now = RenderSamplePosition();
    SF2Roster* roster = SF2Roster::Existing();
    if (roster != nullptr)
    {
        roster->ResetEvents();
        // The emptied synthesizer queue restarts from the same sample at which the MIDI tracks are
        // cut below.
        roster->SetStartSample(static_cast<uint64_t>(now));
    }
    RTSequencer* sequencer = Sequencer();
    if (song == nullptr || sequencer == nullptr)
        return;
    for (int i = 0; i < song->CountTracks(); i++)
    {
        Track* track = song->TrackAt(i);
        if (track == nullptr || track->GetTrackType() == kTrackFolder)
            continue;
        // SoundFont slots are skipped because the roster was already emptied above; folders and
        // empty slots are skipped too.
        Instrument* instrument = track->GetInstrument();
        if (!PlaysThroughSequencer(instrument))
            continue;
        const int channel = track->MIDIChannel();
        // The range is tested before the cast below: -1 would otherwise silence channel 255.
        if (channel < 0 || channel > 255)
            continue;
        sequencer->AllActiveNotesOffAndRemoveAllAfter(
            static_cast<uint64_t>(now), true, RTMidiEngine::MIDISeqCallback,
            RTMidiEngine::Default(), static_cast<uint8_t>(channel), PortOf(instrument));
    }
}

void RTAudioEngine::Panic(Song* /*song*/)
{
    // No channel or port is passed, so the cut is not limited to the tracks of one song as it is
    // in MutePreview.
    RTSequencer* sequencer = Sequencer();
    if (sequencer != nullptr)
        sequencer->RemoveEventsAfter(static_cast<uint64_t>(RenderSamplePosition()));
}

void RTAudioEngine::MuteDuringPlayback(Track* track)
{
    if (track == nullptr || track->GetInstrument()->kind != kInstrumentMIDI || !vst_mode.load())
        return;
    Schedule(RenderSamplePosition(), kControlChange, track->MIDIChannel(), kCCAllNotesOff, 0, 0);
}

void RTAudioEngine::VSTHostNoteOn(int channel, uint8_t key, uint8_t velocity)
{
    Schedule(RenderSamplePosition(), kNoteOn, channel, Limit7(key), LiveVelocity(velocity), 0);
}

void RTAudioEngine::VSTHostNoteOff(int channel, uint8_t key, uint8_t velocity)
{
    // LiveVelocity applies to the release velocity too, so a 0 goes out as 1.
    Schedule(RenderSamplePosition(), kNoteOff, channel, Limit7(key), LiveVelocity(velocity), 0);
}

void RTAudioEngine::VSTHostProgramChange(int channel, uint8_t program, uint8_t bankMSB,
                                         uint8_t bankLSB)
{
    const int64_t now = RenderSamplePosition();
    Schedule(now, kProgramChange, channel, Limit7(program), 0, 0);
    Schedule(now, kControlChange, channel, kCCBankMSB, Limit7(bankMSB), 0);
    Schedule(now, kControlChange, channel, kCCBankLSB, Limit7(bankLSB), 0);
}

void RTAudioEngine::VSTHostControlChange7(int channel, int controller, int value)
{
    Schedule(RenderSamplePosition(), kControlChange, channel, Limit7(controller), Limit7(value), 0);
}

void RTAudioEngine::VSTHostControlChange14(int channel, int controller, int value)
{
    const uint8_t msb = Limit7(controller);
    // Clamped before the split, so that both halves fit in 7 bits: 20000 becomes 16383 and gives
    // 127 and 127. A value of 10000 gives a high part of 78 and a low part of 16, since 78 x 128 +
    // 16 = 10000.
    const int fine = std::clamp(value, 0, 16383);
    const int64_t now = RenderSamplePosition();
    // A controller without a 14-bit partner sends no LSB: kCCNone (255) is
    // not a controller.
    const midicc lsb = GetLSBCC(msb);
    if (lsb <= 127)
        Schedule(now, kControlChange, channel, lsb, static_cast<uint8_t>(fine & 0x7F), 0);
    Schedule(now, kControlChange, channel, msb, static_cast<uint8_t>(fine >> 7), 0);
}

void RTAudioEngine::VSTHostPitchBend(int channel, int value)
{
    // The low 7 bits go first and the high 7 bits second, as MIDI orders them: 8192, the centre,
    // is sent as 0 and 64.
    Schedule(RenderSamplePosition(), kPitchBend, channel, static_cast<uint8_t>(value & 0x7F),
             static_cast<uint8_t>((value >> 7) & 0x7F), 0);
}

void RTAudioEngine::VSTHostChannelAftertouch(int channel, int value)
{
    Schedule(RenderSamplePosition(), kChannelPressure, channel, static_cast<uint8_t>(value & 0xFF),
             0, 0);
}
