// The audio engine front and its note previews, mutes and live echo, read
// back from a real sequencer in plug-in mode on the engine's sample clock.
#include "AudioEngine.h"

#include "../Song/SongCoreFixtures.h"
#include "Instrument.h"
#include "InstrumentDB.h"
#include "RTMidiEngine.h"
#include "RTSequencer.h"
#include "SF2Roster.h"
#include "Song.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using cantivo_test::RunPython;

// The status holds the message type without the channel, which has its own field. Brace lists in
// the expectations rely on this member order: time, status, channel, two data bytes, port.
struct Ev
{
    int64_t time;
    int status;
    int channel;
    int data1;
    int data2;
    int port;
    // Compares every field, so a wrong port or time fails a test just as a wrong note does.
    bool operator==(const Ev& o) const
    {
        return std::tie(time, status, channel, data1, data2, port) ==
               std::tie(o.time, o.status, o.channel, o.data1, o.data2, o.port);
    }
};

// Lets the test framework print an event readably when a comparison fails. The stream goes back to
// decimal after the status, or the numbers that follow would come out in hex.
std::ostream& operator<<(std::ostream& os, const Ev& e)
{
    return os << "{" << e.time << ", 0x" << std::hex << e.status << std::dec << ", " << e.channel
              << ", " << e.data1 << ", " << e.data2 << ", " << e.port << "}";
}

// An engine attached to a plug-in-mode sequencer, its clock at 1000.
struct Rig
{
    // Declared before the engine so that it is destroyed after it. The engine detaches from its
    // sequencer when it goes away, which needs the sequencer to be still alive.
    RTSequencer sequencer;
    RTAudioEngine engine;
    Rig()
    {
        sequencer.SetVSTMode(true);
        engine.SetSequencer(&sequencer);
        // A start other than 0 makes a time that forgot to add the current clock stand out in the
        // expectations.
        engine.sampleClock = 1000;
    }
    // The queue in delivery order; every event carries the MIDI token.
    std::vector<Ev> Queue()
    {
        // Copies the events and leaves the queue as it is, so it can be read more than once in a
        // test.
        std::vector<Ev> out;
        const int count = sequencer.CountQueuedEvents();
        for (int i = 0; i < count; i++)
        {
            const rt_event* e = sequencer.QueuedEventAt(i);
            // These checks do not end the function, so the rest of the queue is still collected
            // and shown when one event is wrong.
            EXPECT_EQ(&RTMidiEngine::MIDISeqCallback, e->callback);
            EXPECT_EQ(RTMidiEngine::Default(), e->user);
            out.push_back({e->time, e->status, e->channel, e->data1, e->data2, e->port});
        }
        return out;
    }
};

// A MIDI-kind slot on channel 3, port 2.
struct Slot
{
    // The instrument keeps pointers to these two values, so a Slot must not be copied or moved:
    // the new one would still point into the old one. It must also live as long as the instrument
    // is in use.
    int32_t channel = 3;
    int32_t port = 2;
    Instrument instrument;
    explicit Slot(InstrumentKind kind = kInstrumentMIDI)
    {
        instrument.kind = kind;
        instrument.channel = &channel;
        instrument.port = &port;
    }
};

class VstModeGuard
{
public:
    // Keeps the process-wide mode and puts it back at scope end, also when a fatal assertion
    // leaves the test early, so later tests are not affected.
    VstModeGuard() : m_old(vst_mode.load()) {}
    ~VstModeGuard() { vst_mode = m_old; }

private:
    bool m_old;
};
} // namespace

TEST(AudioEngine, StateDefaultsGainAndDevice)
{
    RTAudioEngine engine;
    EXPECT_EQ(48000, engine.sampleRate.load());
    EXPECT_EQ(0, engine.RenderSamplePosition());
    EXPECT_EQ(480, engine.framesPerBuffer);
    EXPECT_EQ(nullptr, engine.Sequencer());
    EXPECT_FALSE(engine.IsInOfflineMode());
    engine.SetOfflineMode(true);
    EXPECT_TRUE(engine.IsInOfflineMode());

    // The gain is held between 0.0001 and 2: 5 becomes 2, while 0 and -3 become 0.0001. NaN needs
    // care because both range comparisons are false for it, and it has to end at the lower bound
    // instead of passing through.
    const std::vector<std::pair<float, float>> gains = {{5.0f, 2.0f},     {0.0f, 0.0001f},
                                                        {-3.0f, 0.0001f}, {std::nanf(""), 0.0001f},
                                                        {0.5f, 0.5f},     {2.0f, 2.0f}};
    for (const auto& [in, out] : gains)
    {
        engine.SetMasterGain(in);
        EXPECT_FLOAT_EQ(out, engine.MasterGain()) << in;
    }

    PString api, device;
    engine.GetSelectedDevice(api, device);
    EXPECT_STREQ("CoreAudio", api.String());
    EXPECT_STREQ("", device.String());
    EXPECT_TRUE(engine.IsPortaudioDevice());
    // With audio disabled the same text is given for both the interface and the device.
    engine.selectedDevice = RTAudioEngine::kDeviceAudioDisabled;
    engine.GetSelectedDevice(api, device);
    EXPECT_STREQ("Audio Disabled", api.String());
    EXPECT_STREQ("Audio Disabled", device.String());
    engine.selectedDevice = RTAudioEngine::kDeviceOtherInterface;
    EXPECT_FALSE(engine.IsPortaudioDevice());

    int user = 0;
    // A lambda without captures converts to a plain function pointer. State has to travel through
    // the user pointer instead, which is why that is registered along with it.
    auto client = [](int64_t, int, float*, void*) {};
    engine.RegisterRendererClient(client, &user);
    EXPECT_NE(nullptr, engine.RendererClient());
    EXPECT_EQ(&user, engine.RendererClientUser());
    engine.UnregisterRendererClient();
    EXPECT_EQ(nullptr, engine.RendererClient());
}

TEST(AudioEngine, GlobalEngineIsTheNewestLiveOneAndNeverDangles)
{
    // Another engine may already be alive in this process, so the test compares with what it found
    // instead of expecting null.
    RTAudioEngine* const before = global_audio_engine.load();
    {
        auto* a = new RTAudioEngine();
        auto* b = new RTAudioEngine();
        auto* c = new RTAudioEngine();
        a->sampleRate = 44100;
        b->sampleRate = 96000;
        // As the newest engine, c is the one asked for the rate. Its 0 is replaced by 48000.
        c->sampleRate = 0; // a rate of 0 never reaches a divisor
        EXPECT_EQ(c, global_audio_engine.load());
        EXPECT_EQ(48000, AudioEngineSampleRate());
        delete b; // a middle one: the newest stays
        EXPECT_EQ(c, global_audio_engine.load());
        // b is already gone, so the search must fall back to a. Going to b instead would leave a
        // dangling global pointer.
        delete c; // the newest: the next newest still alive takes over
        EXPECT_EQ(a, global_audio_engine.load());
        EXPECT_EQ(44100, AudioEngineSampleRate());
        delete a;
    }
    EXPECT_EQ(before, global_audio_engine.load());
    // The default rate can be expected only when no engine is left. Otherwise the engine that was
    // there before answers with its own rate.
    if (before == nullptr)
    {
        EXPECT_EQ(48000, AudioEngineSampleRate());
    }
}

TEST(AudioEngine, SetSequencerMakesTheEngineClockAndRateTheSequencers)
{
    Rig rig;
    // Changed after the rig attached the sequencer, so the checks show that it reads the engine's
    // current values and not copies taken when it was attached.
    rig.engine.sampleClock = 123456;
    rig.engine.sampleRate = 44100;
    EXPECT_EQ(123456u, rig.sequencer.Clock());
    EXPECT_EQ(44100, rig.sequencer.SampleRate());
    EXPECT_EQ(&rig.sequencer, rig.engine.Sequencer());

    // A sequencer outliving its engine, or replaced by another, stops
    // reading the engine's clock and rate.
    RTSequencer other;
    other.SetVSTMode(true);
    auto* engine = new RTAudioEngine();
    engine->sampleClock = 777;
    engine->sampleRate = 96000;
    engine->SetSequencer(&other);
    EXPECT_EQ(777u, other.Clock());
    // Moving to another sequencer does two things. The old one is detached and reports clock 0 and
    // the default rate, and the new one reads this engine instead of the rig's, hence 777 and not
    // 123456.
    engine->SetSequencer(&rig.sequencer);
    EXPECT_EQ(0u, other.Clock());
    EXPECT_EQ(48000, other.SampleRate());
    EXPECT_EQ(777u, rig.sequencer.Clock());
    // The sequencer falls back to 0 and 48000. It does not return to the rig's own engine, which
    // it followed earlier.
    delete engine;
    EXPECT_EQ(0u, rig.sequencer.Clock());
    EXPECT_EQ(48000, rig.sequencer.SampleRate());
}

TEST(AudioEngine, TicksToSamplesMatchesThePythonReference)
{
    // A quarter note is 256 ticks, so at 120 BPM it lasts half a second, which is 24000 samples at
    // 48 kHz. The formula is ticks x 15 x rate / (64 x tempo).
    EXPECT_EQ(24000, RTAudioEngine::TicksToSamples(256, 120.0f, 48000));
    // Tempo or rate of 0 or less (or not a number) never divides.
    EXPECT_EQ(24000, RTAudioEngine::TicksToSamples(256, 0.0f, 48000));
    // Both values are unusable here, and each is replaced on its own: the tempo by 120 and the
    // rate by 48000, which leads to the same 24000.
    EXPECT_EQ(24000, RTAudioEngine::TicksToSamples(256, -90.0f, 0));
    EXPECT_EQ(24000, RTAudioEngine::TicksToSamples(256, std::nanf(""), -1));
    // Far past any song's end the product stays defined.
    EXPECT_GT(RTAudioEngine::TicksToSamples(0x7fff0000, 1.0f, 0x7fffffff), 0);
    // The result is limited to 2 to the power of 53 in either direction. Ticks x 15 x rate is
    // already about 6.9e19 here, more than a 64-bit integer can hold, before the tiny tempo makes
    // the quotient larger still.
    EXPECT_EQ(int64_t{1} << 53, RTAudioEngine::TicksToSamples(0x7fff0000, 1e-30f, 0x7fffffff));
    EXPECT_EQ(-(int64_t{1} << 53), RTAudioEngine::TicksToSamples(-0x7fff0000, 1e-30f, 0x7fffffff));

    std::vector<std::tuple<int, float, int>> cases;
    // 12 tick values, 9 tempos and 6 rates give 648 combinations. The 0 and negative entries also
    // take the fallback values through the reference.
    const int ticks[] = {0, 1, 7, 17, 255, 256, 511, 1000, 3841, 65535, 1234567, 100000000};
    const float tempos[] = {120.0f, 133.33f, 97.3f, 59.999f, 1.0f, 0.0f, -5.0f, 300.7f, 87.654321f};
    const int rates[] = {48000, 44100, 96000, 22050, 192000, 0};
    for (int t : ticks)
        for (float tempo : tempos)
            for (int rate : rates)
                cases.emplace_back(t, tempo, rate);
    // All cases go to the script in a single run, since starting Python once for each of them
    // would be slow.
    std::vector<std::string> args;
    for (const auto& [t, tempo, rate] : cases)
    {
        char text[96];
        // Nine significant digits are enough to read back the exact same float, so both sides
        // compute from the same tempo.
        std::snprintf(text, sizeof text, "%d:%.9g:%d", t, tempo, rate);
        args.push_back(text);
    }
    const auto result = RunPython("BaseClasses/Playback/data/previews_ref.py", args);
    // Fatal, because without a successful run there are no numbers to compare. The script's output
    // is shown to explain the failure.
    ASSERT_EQ(0, result.exitCode) << result.output;
    std::istringstream lines(result.output);
    for (size_t i = 0; i < cases.size(); i++)
    {
        int64_t expected = -1;
        // The answers are matched to the cases by position alone, so the test stops at the first
        // missing one.
        ASSERT_TRUE(lines >> expected) << "missing line " << i;
        const auto& [t, tempo, rate] = cases[i];
        EXPECT_EQ(expected, RTAudioEngine::TicksToSamples(t, tempo, rate)) << args[i];
    }
}

TEST(AudioEngine, PreviewNoteTimingVelocityAndArticulation)
{
    struct Case
    {
        const char* name;
        int start;
        uint8_t velocity;
        // Two packed halves. The upper one is a key switch with key and velocity, the lower one a
        // controller with number and value, and 0xFFFF in a half means it is absent. So 0x3C64FFFF
        // is key 60 at velocity 100, and 0xFFFF0140 is controller 1 with value 64.
        uint32_t articulation;
        std::vector<Ev> expected;
    };
    // Clock 1000, 120 BPM, 48 kHz: 128 ticks = 12000 samples, 256 = 24000.
    const std::vector<Case> cases = {
        {"negative start plays now, velocity 0 becomes 64",
         -5,
         0,
         RTAudioEngine::kNoArticulation,
         {{1000, 0x90, 3, 60, 64, 2}, {25000, 0x80, 3, 60, 0, 2}}},
        {"start in ticks, velocity 200 becomes 127",
         128,
         200,
         RTAudioEngine::kNoArticulation,
         {{13000, 0x90, 3, 60, 127, 2}, {37000, 0x80, 3, 60, 0, 2}}},
        {"key switch only",
         0,
         90,
         0x3C64FFFFu,
         {{1000, 0x90, 3, 60, 100, 2},
          {1000, 0x90, 3, 60, 90, 2},
          {3000, 0x80, 3, 60, 64, 2},
          {25000, 0x80, 3, 60, 0, 2}}},
        {"controller only",
         0,
         90,
         0xFFFF0140u,
         {{1000, 0xB0, 3, 1, 64, 2}, {1000, 0x90, 3, 60, 90, 2}, {25000, 0x80, 3, 60, 0, 2}}},
        {"both: key switch, controller, then the note",
         0,
         90,
         0x24500B7Fu,
         {{1000, 0x90, 3, 36, 80, 2},
          {1000, 0xB0, 3, 11, 127, 2},
          {1000, 0x90, 3, 60, 90, 2},
          {3000, 0x80, 3, 36, 64, 2},
          {25000, 0x80, 3, 60, 0, 2}}},
    };
    for (const Case& c : cases)
    {
        // A new rig for each case starts with an empty queue and the clock back at 1000.
        Rig rig;
        Slot slot;
        rig.engine.AddNotePreviewExt(120.0f, &slot.instrument, 3, c.start, 256, 60, c.velocity,
                                     c.articulation);
        EXPECT_EQ(c.expected, rig.Queue()) << c.name;
    }
}

TEST(AudioEngine, PreviewsSkipPluginSoundFontAndMissingSlotsAndBadInput)
{
    // For these two kinds none of the three preview calls may put anything in the MIDI queue, not
    // even the key switch or the mute messages.
    for (InstrumentKind kind : {kInstrumentVSTi, kInstrumentSF2})
    {
        Rig rig;
        Slot slot(kind);
        rig.engine.AddNotePreviewExt(120.0f, &slot.instrument, 3, 0, 256, 60, 100,
                                     RTAudioEngine::kNoArticulation);
        rig.engine.LowLevelAddRealtimeNotePreview(&slot.instrument, 3, 60, 100, 0x3C64FFFFu);
        rig.engine.MutePreviewExt(&slot.instrument, 3);
        EXPECT_TRUE(rig.Queue().empty()) << kind;
    }
    // The other kinds each get a note-on and a note-off, so the skip is limited to the two kinds
    // above.
    for (InstrumentKind kind :
         {kInstrumentMIDI, kInstrumentAudio, kInstrumentVST3, kInstrumentRhythm})
    {
        Rig rig;
        Slot slot(kind);
        rig.engine.AddNotePreviewExt(120.0f, &slot.instrument, 3, 0, 256, 60, 100,
                                     RTAudioEngine::kNoArticulation);
        EXPECT_EQ(2u, rig.Queue().size()) << kind;
    }

    Rig rig;
    Slot slot;
    rig.engine.AddNotePreviewExt(120.0f, nullptr, 3, 0, 256, 60, 100,
                                 RTAudioEngine::kNoArticulation);
    // The track version has to check for null before it looks up the instrument and the song
    // tempo.
    rig.engine.AddNotePreview(nullptr, 0, 256, 60, 100, RTAudioEngine::kNoArticulation);
    // Channels without a bus send nothing.
    rig.engine.AddNotePreviewExt(120.0f, &slot.instrument, -1, 0, 256, 60, 100,
                                 RTAudioEngine::kNoArticulation);
    // Channel 256 is too high, as -1 above is too low. Both must be refused at the sending end.
    rig.engine.VSTHostNoteOn(256, 60, 100);
    EXPECT_TRUE(rig.Queue().empty());

    // A negative length never leaves the note-off ahead of its note-on; an
    // out-of-range key is limited to a MIDI data byte.
    rig.engine.AddNotePreviewExt(0.0f, &slot.instrument, 3, 0, -500, 200, 100,
                                 RTAudioEngine::kNoArticulation);
    // The length of -500 counts as 0, so both events share the time 1000 and the note-on stays
    // first. Key 200 is limited to 127 in both, because a note-off for another key would leave the
    // note hanging.
    EXPECT_EQ((std::vector<Ev>{{1000, 0x90, 3, 127, 100, 2}, {1000, 0x80, 3, 127, 0, 2}}),
              rig.Queue());

    // Without a sequencer nothing is scheduled and nothing breaks.
    RTAudioEngine loose;
    // Without a sequencer these calls must return before they use it. The null song passed to the
    // last two has to be tolerated as well.
    loose.AddNotePreviewExt(120.0f, &slot.instrument, 3, 0, 256, 60, 100,
                            RTAudioEngine::kNoArticulation);
    loose.VSTHostControlChange14(0, 1, 5);
    loose.MutePreview(nullptr);
    loose.Panic(nullptr);
}

TEST(AudioEngine, TrackPreviewUsesTheSongTempoAtItsStartAndTheTracksChannelAndPort)
{
    Song song;
    songcore_test::BuildLine(song, {1024, 1024});
    song.TopFragment()->ChildAt(0)->ChildAt(0)->ChildAt(1)->tempo = 90.0f;
    // The tempo was written straight into the fragment, so the map has to be rebuilt before a
    // lookup by position can see it.
    song.GenerateTempoMap();
    // Fatal, since all the sample times below depend on the 90 BPM of the second bar.
    ASSERT_FLOAT_EQ(90.0f, song.TempoAt(1024));
    Track* track = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    track->SetMIDIChannel(5);
    *track->GetInstrument()->port = 4;

    Rig rig;
    // The whole offset is converted at the tempo found at the start position, not bar by bar. The
    // length uses the same tempo: 256 x 15 x 48000 / 5760 = 32000 samples, so the note that starts
    // at 129000 ends at 161000.
    rig.engine.AddNotePreview(track, 1024, 256, 64, 100, RTAudioEngine::kNoArticulation);
    // 1024 ticks at 90 BPM: 1024 x 15 x 48000 / 5760 = 128000 samples.
    EXPECT_EQ((std::vector<Ev>{{129000, 0x90, 5, 64, 100, 4}, {161000, 0x80, 5, 64, 0, 4}}),
              rig.Queue());

    Rig now;
    // The version without a start plays now and uses the tempo of the song's beginning: 24000
    // samples for 256 ticks is 120 BPM, not the 90 of the second bar.
    now.engine.AddNotePreview(track, 256, 64, 100, RTAudioEngine::kNoArticulation);
    EXPECT_EQ((std::vector<Ev>{{1000, 0x90, 5, 64, 100, 4}, {25000, 0x80, 5, 64, 0, 4}}),
              now.Queue());
}

TEST(AudioEngine, RealtimePreviewAndPreviewMutes)
{
    Rig rig;
    Slot slot;
    // The controller goes out at 1000 and the note 2 samples later, so the articulation is in
    // effect when the note sounds. Velocity 200 is limited to 127.
    rig.engine.LowLevelAddRealtimeNotePreview(&slot.instrument, 3, 60, 200, 0xFFFF0140u);
    // Velocity 0 turns into a note-off. It gets the same 2 samples of delay as a note-on, so it
    // cannot overtake the note it ends.
    rig.engine.LowLevelAddRealtimeNotePreview(&slot.instrument, 3, 60, 0,
                                              RTAudioEngine::kNoArticulation);
    // Adds nothing to the queue, as the expected list below shows.
    rig.engine.StartNotePreviewExt(&slot.instrument, 3);
    // Sends controller 123, all notes off, and then 120, all sound off. They are stamped 1000, so
    // they are sorted ahead of the two notes at 1002 although they were sent after them.
    rig.engine.MutePreviewExt(&slot.instrument, 3);
    // Sends the same pair on the channel passed in, here 4, whatever channel the instrument itself
    // is set to. The port still comes from the instrument.
    rig.engine.LowLevelStopPreview(&slot.instrument, 4);
    EXPECT_EQ((std::vector<Ev>{{1000, 0xB0, 3, 1, 64, 2},
                               {1000, 0xB0, 3, 123, 0, 2},
                               {1000, 0xB0, 3, 120, 0, 2},
                               {1000, 0xB0, 4, 123, 0, 2},
                               {1000, 0xB0, 4, 120, 0, 2},
                               {1002, 0x90, 3, 60, 127, 2},
                               {1002, 0x80, 3, 60, 0, 2}}),
              rig.Queue());
}

TEST(AudioEngine, MutePreviewSwitchesOffEachMIDITracksNotesAndDropsItsLaterEvents)
{
    Song song;
    songcore_test::BuildLine(song, {1024});
    Track* midi = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    Track* sf2 = songcore_test::AddKindTrack(song, kInstrumentSF2);
    Track* folder = songcore_test::AddKindTrack(song, kInstrumentMIDI, kTrackFolder);
    midi->SetMIDIChannel(1);
    sf2->SetMIDIChannel(2);
    folder->SetMIDIChannel(6);
    *midi->GetInstrument()->port = 0;
    *folder->GetInstrument()->port = 0;

    Rig rig;
    int user = 0;
    // Registered only to show that muting also removes the renderer client.
    rig.engine.RegisterRendererClient([](int64_t, int, float*, void*) {}, &user);
    SF2Roster* roster = SF2Roster::Default();
    // The roster is shared by the whole process, so events from other tests have to be cleared
    // before anything is counted.
    roster->ResetEvents();
    roster->AddEvent(5000, 0x90, 2, 60, 100);
    // Marks keys as sounding without sending events: two on the MIDI track's channel and one on
    // the folder's. They are given as 67, 60, so the descending note-offs are not a proof by
    // themselves of sorting.
    rig.sequencer.AddActiveNote(67, 1, 0);
    rig.sequencer.AddActiveNote(60, 1, 0);
    rig.sequencer.AddActiveNote(62, 6, 0);
    rig.engine.VSTHostNoteOn(1, 72, 100); // now on track 1's channel: kept
    // 10 ticks at 120 BPM are 937.5 samples, cut to 937. The note starts at 1000 + 937 = 1937 and
    // ends 937 samples later, at 2874.
    rig.engine.AddNotePreviewExt(120.0f, midi->GetInstrument(), 1, 10, 10, 72, 100,
                                 RTAudioEngine::kNoArticulation);
    rig.engine.AddNotePreviewExt(120.0f, folder->GetInstrument(), 6, 10, 10, 72, 100,
                                 RTAudioEngine::kNoArticulation);
    // Now lies between the note at 1000, which counts as past, and the previews at 1937, which are
    // still to come.
    rig.engine.sampleClock = 1200;

    rig.engine.MutePreview(&song);
    EXPECT_EQ(nullptr, rig.engine.RendererClient());
    EXPECT_EQ(0, roster->QueuedEvents());
    // The roster is emptied and also restarts from the engine's current clock.
    EXPECT_EQ(1200u, roster->StartSample());
    // The MIDI track's later preview is gone; the folder track's stays and
    // keeps its note flagged. Inserted ahead of a later event, the
    // note-offs come in descending order before the sustain-off.
    EXPECT_EQ((std::vector<Ev>{{1000, 0x90, 1, 72, 100, 0},
                               {1200, 0x80, 1, 67, 0, 0},
                               {1200, 0x80, 1, 60, 0, 0},
                               {1200, 0xB0, 1, 64, 0, 0},
                               {1937, 0x90, 6, 72, 100, 0},
                               {2874, 0x80, 6, 72, 0, 0}}),
              rig.Queue());
    uint8_t notes[128];
    // The keys of the muted channel are no longer flagged, so a second mute would not send their
    // note-offs again. Channel 6 still has its one.
    EXPECT_EQ(0, rig.sequencer.GetActiveNotes(0, 1, false, notes));
    EXPECT_EQ(1, rig.sequencer.GetActiveNotes(0, 6, false, notes));
}

TEST(AudioEngine, PanicDropsEverythingAfterNowAndMuteDuringPlaybackNeedsPluginMode)
{
    VstModeGuard guard;
    Rig rig;
    Slot slot;
    // Queues a note-on at 1000 and a note-off at 25000. The clock stays at 1000, so Panic removes
    // the second and keeps the first: an event at exactly the current time is not later than now.
    rig.engine.AddNotePreviewExt(120.0f, &slot.instrument, 3, 0, 256, 60, 100,
                                 RTAudioEngine::kNoArticulation);
    rig.engine.Panic(nullptr);
    EXPECT_EQ((std::vector<Ev>{{1000, 0x90, 3, 60, 100, 2}}), rig.Queue());

    Song song;
    songcore_test::BuildLine(song, {1024});
    Track* midi = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    Track* sf2 = songcore_test::AddKindTrack(song, kInstrumentSF2);
    midi->SetMIDIChannel(9);
    Rig mute;
    // Of the four calls only the last one sends: the first runs outside plug-in mode, the second
    // has no track and the third a SoundFont track. The result is a single controller 123 on
    // channel 9.
    vst_mode = false;
    mute.engine.MuteDuringPlayback(midi);
    vst_mode = true;
    mute.engine.MuteDuringPlayback(nullptr);
    mute.engine.MuteDuringPlayback(sf2);
    mute.engine.MuteDuringPlayback(midi);
    EXPECT_EQ((std::vector<Ev>{{1000, 0xB0, 9, 123, 0, 0}}), mute.Queue());
}

TEST(AudioEngine, LiveEchoClampsEveryValue)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing, and each gets
        // the engine of its own rig.
        void (*send)(RTAudioEngine&);
        std::vector<Ev> expected;
    };
    // A note-on with velocity 0 would mean note-off in MIDI, so 0 is raised to 1. A 14-bit value
    // is split into 7 and 7 bits: 16383 gives 127 and 127, with the low part on controller number
    // + 32, so 1 pairs with 33 and 7 with 39. Controller 64 has no such partner and sends only the
    // high part, 300 >> 7 = 2. The bend centre 8192 is 64 x 128, hence low byte 0 and high byte
    // 64.
    const std::vector<Case> cases = {
        {"note on",
         [](RTAudioEngine& e) { e.VSTHostNoteOn(2, 200, 0); },
         {{1000, 0x90, 2, 127, 1, 0}}},
        {"note off velocity 0 sends 1",
         [](RTAudioEngine& e) { e.VSTHostNoteOff(2, 60, 0); },
         {{1000, 0x80, 2, 60, 1, 0}}},
        {"note off velocity 200",
         [](RTAudioEngine& e) { e.VSTHostNoteOff(2, 60, 200); },
         {{1000, 0x80, 2, 60, 127, 0}}},
        {"program change then bank MSB and LSB",
         [](RTAudioEngine& e) { e.VSTHostProgramChange(4, 200, 130, 5); },
         {{1000, 0xC0, 4, 127, 0, 0}, {1000, 0xB0, 4, 0, 127, 0}, {1000, 0xB0, 4, 32, 5, 0}}},
        {"7-bit controller clamps",
         [](RTAudioEngine& e) { e.VSTHostControlChange7(0, -4, 300); },
         {{1000, 0xB0, 0, 0, 127, 0}}},
        {"7-bit controller high",
         [](RTAudioEngine& e) { e.VSTHostControlChange7(0, 300, -2); },
         {{1000, 0xB0, 0, 127, 0, 0}}},
        {"14-bit: LSB partner first",
         [](RTAudioEngine& e) { e.VSTHostControlChange14(0, 1, 16383); },
         {{1000, 0xB0, 0, 33, 127, 0}, {1000, 0xB0, 0, 1, 127, 0}}},
        {"14-bit value clamps",
         [](RTAudioEngine& e) { e.VSTHostControlChange14(0, 7, 99999); },
         {{1000, 0xB0, 0, 39, 127, 0}, {1000, 0xB0, 0, 7, 127, 0}}},
        {"14-bit without partner never sends 255",
         [](RTAudioEngine& e) { e.VSTHostControlChange14(0, 64, 300); },
         {{1000, 0xB0, 0, 64, 2, 0}}},
        {"pitch bend centre",
         [](RTAudioEngine& e) { e.VSTHostPitchBend(15, 8192); },
         {{1000, 0xE0, 15, 0, 64, 0}}},
        {"pitch bend masks",
         [](RTAudioEngine& e) { e.VSTHostPitchBend(15, 0x7FFFF); },
         {{1000, 0xE0, 15, 127, 127, 0}}},
        {"channel aftertouch low byte",
         [](RTAudioEngine& e) { e.VSTHostChannelAftertouch(17, 0x150); },
         {{1000, 0xD0, 17, 0x50, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        // No call gets a time, so each event is stamped with the rig's clock of 1000.
        c.send(rig.engine);
        EXPECT_EQ(c.expected, rig.Queue()) << c.name;
    }
}

TEST(AudioEngine, PreviewForNowIsInTheNextBlockAndItsNoteIsMutedLater)
{
    Rig rig;
    Slot slot;
    rig.engine.AddNotePreviewExt(120.0f, &slot.instrument, 3, -1, 256, 60, 100,
                                 RTAudioEngine::kNoArticulation);
    TList<rt_event*> due;
    // The list has to be set up by the sequencer class before events can be moved into it.
    RTSequencer::PrepareEventList(&due);
    // Takes the events from 1000 up to 1512. The note-on at exactly 1000 is included, while the
    // note-off at 25000 stays queued.
    rig.sequencer.GetCurrentEventsAndRemove(1000, 1000 + 512, &due);
    // Fatal, because the next line reads entry 0.
    ASSERT_EQ(1, due.CountItems());
    EXPECT_EQ(0x90, due.ItemAt(0)->status);
    // The events left the queue but still belong to the sequencer, so they are handed back instead
    // of being deleted here.
    rig.sequencer.ReleaseEvents(&due);

    // The delivered note is counted: muting the slot's channel switches it
    // off now and drops its own later note-off; at the end of the queue the
    // sustain-off comes first.
    rig.engine.sampleClock = 1512;
    Song song;
    songcore_test::BuildLine(song, {1024});
    Track* track = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    // Channel and port must be those of the slot, 3 and 2, because the mute looks up sounding
    // notes by that pair.
    track->SetMIDIChannel(3);
    *track->GetInstrument()->port = 2;
    rig.engine.MutePreview(&song);
    EXPECT_EQ((std::vector<Ev>{{1512, 0xB0, 3, 64, 0, 2}, {1512, 0x80, 3, 60, 0, 2}}), rig.Queue());
}
