// Our layer in front of the SoundFont library, observed in rendered audio:
// the queue's block timing and order rules, what the drain drops, the
// controllers that end notes, channel gains, the sample-rate restart and
// the render path's allocations.
#include "SF2SynthSupport.h"
#include "SanitizerAllocationCounting.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include <unistd.h>

using sf2_test::Energy;
using sf2_test::FirstNonZero;
using sf2_test::Rig;

namespace
{
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kControl = 0xB0;

// The fundamental of a steady tone by autocorrelation (the shortest lag
// close to the best one, refined by a parabola).
double Pitch(const float* x, int n, int rate)
{
    const int minLag = rate / 1000, maxLag = rate / 60;
    std::vector<double> r(static_cast<size_t>(maxLag) + 2, 0.0);
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag + 1; ++lag)
    {
        for (int i = 0; i + lag < n; ++i)
            r[lag] += static_cast<double>(x[i]) * x[i + lag];
        best = std::max(best, r[lag]);
    }
    for (int lag = minLag + 1; lag <= maxLag; ++lag)
    {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double shift = 0.5 * (a - c) / (a - 2 * b + c);
            return rate / (lag + shift);
        }
    }
    return 0.0;
}
} // namespace

TEST(SF2Synth, SettingsAreClampedAndEffectSwitchesOnlyStored)
{
    struct Case
    {
        int rate;
        float gain;
        int wantRate;
        float wantGain;
    };
    for (const Case& c : {Case{0, 0.0f, 22050, 0.0f}, Case{8000, -1.0f, 22050, 0.0f},
                          Case{48000, 1.5f, 48000, 1.5f}, Case{200000, 20.0f, 96000, 10.0f},
                          Case{44100, NAN, 44100, 0.0f}})
    {
        SCOPED_TRACE(c.rate);
        SF2Synth::Settings settings;
        settings.sampleRate = c.rate;
        settings.gain = c.gain;
        std::unique_ptr<SF2Synth> synth = SF2Synth::Create(settings);
        ASSERT_NE(synth, nullptr);
        EXPECT_EQ(synth->SampleRate(), c.wantRate);
        EXPECT_EQ(synth->Gain(), c.wantGain);
    }
    Rig rig;
    rig.synth->SetGain(NAN);
    EXPECT_EQ(rig.synth->Gain(), 0.0f);
    rig.synth->SetGain(-3.0f);
    EXPECT_EQ(rig.synth->Gain(), 0.0f);
    rig.synth->SetGain(11.0f);
    EXPECT_EQ(rig.synth->Gain(), 10.0f);

    // Made without reverb: switching it on stores the setting only, the
    // running synthesizer's effect buffers stay silent.
    rig.synth->SetGain(1.0f);
    rig.synth->SetReverb(true);
    rig.synth->SetChorus(true);
    EXPECT_TRUE(rig.synth->ReverbSetting());
    EXPECT_TRUE(rig.synth->ChorusSetting());
    rig.synth->ProgramSelect(0, rig.font, 0, 0);
    rig.synth->NoteOn(0, 60, 100);
    rig.Render(4096);
    EXPECT_GT(Energy(rig.left[0], 4096), 0.0);
    for (int i = 0; i < SF2Synth::kEffectBuffers; ++i)
        EXPECT_EQ(Energy(rig.effects[i], 4096), 0.0) << i;
}

TEST(SF2Synth, QueuedNoteSoundsFromTheFirstStepBoundaryAtOrAfterItsTime)
{
    // The voice's first frame at its boundary is zero: sound starts one later.
    struct Case
    {
        uint32_t time;
        int firstSound;
    };
    for (const Case& c :
         {Case{0, 1}, Case{1, 65}, Case{63, 65}, Case{64, 65}, Case{65, 129}, Case{1000, 1025}})
    {
        SCOPED_TRACE(c.time);
        Rig rig(48000);
        ASSERT_GT(rig.font, 0);
        rig.synth->ProgramSelect(0, rig.font, 0, 0);
        rig.synth->AddEvent(c.time, kNoteOn, 0, 60, 100);
        std::vector<float> out;
        rig.RenderInto(out, 2048, 100); // partial steps carry over between calls
        EXPECT_EQ(FirstNonZero(out), c.firstSound);
    }
}

TEST(SF2Synth, QueueOrderFifoAtEqualTimesAndEarlierFirst)
{
    Rig rig;
    SF2Synth& s = *rig.synth;
    s.AddEvent(200, kControl, 3, 7, 30);
    s.AddEvent(100, kControl, 3, 7, 40); // before the queued later one
    s.AddEvent(100, kControl, 3, 7, 41); // after the one of equal time
    EXPECT_EQ(s.QueuedEvents(), 3);
    rig.Render(128); // steps at 0 and 64
    EXPECT_EQ(s.ControllerValue(3, 7), -1);
    rig.Render(1); // step at 128 applies both events of time 100, in order
    EXPECT_EQ(s.ControllerValue(3, 7), 41);
    EXPECT_EQ(s.QueuedEvents(), 1);
    rig.Render(64 + 63); // steps at 192 (nothing due) ...
    EXPECT_EQ(s.ControllerValue(3, 7), 41);
    rig.Render(1); // ... and 256
    EXPECT_EQ(s.ControllerValue(3, 7), 30);
    EXPECT_EQ(s.QueuedEvents(), 0);
}

TEST(SF2Synth, FullQueueDropsAndRemoveAfterCrossesTheLastSlot)
{
    Rig rig;
    SF2Synth& s = *rig.synth;
    for (int i = 0; i < SF2Synth::kQueueCapacity + 1; ++i)
        s.AddEvent(10000 + i, kControl, 6, 1, i % 128);
    EXPECT_EQ(s.QueuedEvents(), SF2Synth::kQueueCapacity);
    EXPECT_EQ(s.DroppedEvents(), 1u);
    s.ResetEvents();
    EXPECT_EQ(s.QueuedEvents(), 0);

    // 600 events drained, then 424 more: the newest sits in slot 1023 and
    // the write index is back at 0.
    for (int i = 0; i < 600; ++i)
        s.AddEvent(0, kControl, 6, 1, 1);
    rig.Render(1);
    EXPECT_EQ(s.QueuedEvents(), 0);
    for (int i = 0; i < 424; ++i)
        s.AddEvent(100 + i, kControl, 6, 1, i % 128);
    EXPECT_EQ(s.QueuedEvents(), 424);
    s.RemoveEventsAfter(400); // keeps 100..400
    EXPECT_EQ(s.QueuedEvents(), 301);
    s.RemoveEventsAfter(400);
    EXPECT_EQ(s.QueuedEvents(), 301);
    s.AddEvent(450, kControl, 6, 1, 99);
    rig.Render(512);
    EXPECT_EQ(s.ControllerValue(6, 1), 99);
    EXPECT_EQ(s.QueuedEvents(), 0);
    EXPECT_EQ(s.DroppedEvents(), 1u);
}

TEST(SF2Synth, StartSampleMapsPositionsInAndOutsidePluginMode)
{
    Rig rig;
    SF2Synth& s = *rig.synth;
    rig.Render(640);
    ASSERT_EQ(s.Clock(), 640u);
    // Outside plug-in mode: start 10000 is the clock now, 10100 is 740,
    // applied at the step of 768.
    s.SetStartSample(10000, false);
    s.AddEvent(10100, kControl, 7, 7, 1);
    rig.Render(128);
    EXPECT_EQ(s.ControllerValue(7, 7), -1);
    rig.Render(1);
    EXPECT_EQ(s.ControllerValue(7, 7), 1);
    // Plug-in mode: positions are clock values, whatever start is given.
    rig.Render(63);
    ASSERT_EQ(s.Clock(), 832u);
    s.SetStartSample(99999, true);
    s.AddEvent(900, kControl, 7, 7, 2);
    rig.Render(128); // steps at 832 and 896
    EXPECT_EQ(s.ControllerValue(7, 7), 1);
    rig.Render(1); // 960
    EXPECT_EQ(s.ControllerValue(7, 7), 2);
}

TEST(SF2Synth, TimesCompareAcrossTheClockWrap)
{
    // With the host start 100 ahead of the clock, position 50 maps to
    // 2^32 - 50: an event due 50 frames ago, not one 24.8 hours ahead, and
    // it comes before an event at 64.
    Rig rig;
    SF2Synth& s = *rig.synth;
    s.SetStartSample(100, false);
    s.AddEvent(164, kControl, 8, 7, 2);
    s.AddEvent(50, kControl, 8, 7, 1);
    rig.Render(1);
    EXPECT_EQ(s.ControllerValue(8, 7), 1);
    EXPECT_EQ(s.QueuedEvents(), 1);
    rig.Render(64);
    EXPECT_EQ(s.ControllerValue(8, 7), 2);
    // Remove-after compares the same way: a time just before the wrap
    // keeps nothing later than it.
    s.AddEvent(100 + 5000, kControl, 8, 7, 3);
    s.RemoveEventsAfter(20); // 2^32 - 80
    EXPECT_EQ(s.QueuedEvents(), 0);
}

TEST(SF2Synth, DrainDropsWhatItDoesNotApply)
{
    struct Case
    {
        uint8_t status, channel, data1, data2;
    };
    Rig rig;
    SF2Synth& s = *rig.synth;
    s.ProgramSelect(4, rig.font, 0, 0);
    for (const Case& c : {Case{0xC0, 4, 40, 0}, Case{0xD0, 4, 50, 0}, Case{0x91, 4, 60, 100},
                          Case{0xA0, 4, 60, 100}, Case{0xF0, 4, 60, 100}, Case{kNoteOn, 64, 60, 100},
                          Case{kNoteOn, 255, 60, 100}, Case{kNoteOn, 4, 200, 100},
                          Case{kNoteOn, 4, 60, 200}, Case{kControl, 4, 7, 128},
                          Case{kControl, 4, 130, 5}, Case{0xE0, 4, 0, 128}, Case{0xE0, 70, 0, 0}})
        s.AddEvent(0, c.status, c.channel, c.data1, c.data2);
    rig.Render(4096);
    EXPECT_EQ(s.QueuedEvents(), 0);
    for (int c = 0; c < SF2Synth::kChannels; ++c)
        ASSERT_EQ(Energy(rig.left[c], 4096), 0.0) << c;
    EXPECT_FALSE(s.IsKeyHeld(4, 60));
    EXPECT_EQ(s.ControllerValue(4, 7), -1);
    EXPECT_EQ(s.ChannelPressureValue(4), 0);
    EXPECT_EQ(s.PitchBendValue(4), 8192);
    // The channel still plays its program 0 (the program change was dropped).
    s.AddEvent(4096, kNoteOn, 4, 60, 100);
    rig.Render(256);
    EXPECT_EQ(s.CountVoices(4).on, 1);
}

TEST(SF2Synth, QueuedNoteOffsAndControllersEndNotes)
{
    struct Case
    {
        const char* name;
        bool pedal;
        uint8_t status, data1, data2;
        int on, sustained;
        bool silentNextStep;
    };
    for (const Case& c : {Case{"note-on velocity 0", false, kNoteOn, 60, 0, 0, 0, false},
                          Case{"note-off", false, kNoteOff, 60, 0, 0, 0, false},
                          Case{"123", false, kControl, 123, 0, 0, 0, false},
                          Case{"123 pedal", true, kControl, 123, 0, 0, 2, false},
                          Case{"120", false, kControl, 120, 0, 0, 0, true},
                          Case{"120 pedal", true, kControl, 120, 0, 0, 0, true}})
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        SF2Synth& s = *rig.synth;
        s.ProgramSelect(9, rig.font, 0, 0);
        if (c.pedal)
            s.AddEvent(0, kControl, 9, 64, 127);
        s.AddEvent(0, kNoteOn, 9, 60, 100);
        s.AddEvent(0, kNoteOn, 9, 64, 100);
        rig.Render(2048);
        const int sounding = s.CountVoices(9).on;
        ASSERT_GE(sounding, 2);
        s.AddEvent(2048, c.status, 9, c.data1, c.data2);
        if (c.status == kNoteOn || c.status == kNoteOff)
            s.AddEvent(2048, c.status, 9, 64, c.data2);
        rig.Render(64);
        const SF2Synth::VoiceCount after = s.CountVoices(9);
        EXPECT_EQ(after.on, c.on);
        EXPECT_EQ(after.sustained > 0 ? 2 : 0, c.sustained);
        rig.Render(64);
        EXPECT_EQ(Energy(rig.left[9], 64) == 0.0, c.silentNextStep);
    }
}

TEST(SF2Synth, QueuedPitchBendSetsTheCentre)
{
    Rig rig;
    rig.synth->PitchBend(5, 0);
    EXPECT_EQ(rig.synth->PitchBendValue(5), 0);
    rig.synth->AddEvent(0, 0xE0, 5, 0, 64);
    rig.Render(1);
    EXPECT_EQ(rig.synth->PitchBendValue(5), 8192);
    rig.synth->AddEvent(64, 0xE0, 5, 0x7F, 0x7F);
    rig.Render(64);
    EXPECT_EQ(rig.synth->PitchBendValue(5), 16383);
}

TEST(SF2Synth, ChannelGainScalesDryOutputAndSendsAlike)
{
    constexpr int kFrames = 8192;
    Rig full(44100, 1.0f, true, kFrames), half(44100, 1.0f, true, kFrames),
        late(44100, 1.0f, true, kFrames);
    std::atomic<float> gains[3][SF2Synth::kChannels];
    for (auto& table : gains)
        for (std::atomic<float>& g : table)
            g = 1.0f;
    gains[1][2] = 0.5f;
    Rig* rigs[3] = {&full, &half, &late};
    for (int i = 0; i < 3; ++i)
    {
        rigs[i]->synth->AttachChannelGains(gains[i]);
        rigs[i]->synth->ProgramSelect(2, rigs[i]->font, 0, 0);
        rigs[i]->synth->NoteOn(2, 60, 100);
    }
    // The late one changes at 4096: the step from 4160 on is at half.
    full.Render(4096);
    half.Render(4096);
    late.Render(4096);
    std::vector<float> before(late.left[2] + 4032, late.left[2] + 4096);
    std::vector<float> fullBefore(full.left[2] + 4032, full.left[2] + 4096);
    gains[2][2] = 0.5f;
    full.Render(kFrames);
    late.Render(kFrames);
    EXPECT_NEAR(std::sqrt(Energy(before.data(), 64) / Energy(fullBefore.data(), 64)), 1.0, 1e-6);
    EXPECT_NEAR(std::sqrt(Energy(late.left[2] + 64, 64) / Energy(full.left[2] + 64, 64)), 0.5,
                0.005);

    // From the start: dry output and both effect sends at half.
    Rig a(44100, 1.0f, true, kFrames), b(44100, 1.0f, true, kFrames);
    a.synth->AttachChannelGains(gains[0]);
    b.synth->AttachChannelGains(gains[1]);
    for (Rig* r : {&a, &b})
    {
        r->synth->ProgramSelect(2, r->font, 0, 0);
        r->synth->ControlChange(2, 91, 127); // reverb send
        r->synth->ControlChange(2, 93, 127); // chorus send
        r->synth->NoteOn(2, 60, 100);
        r->Render(kFrames);
    }
    EXPECT_NEAR(std::sqrt(Energy(b.left[2], kFrames) / Energy(a.left[2], kFrames)), 0.5, 0.005);
    for (int i = 0; i < SF2Synth::kEffectBuffers; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_GT(Energy(a.effects[i], kFrames), 0.0);
        EXPECT_NEAR(std::sqrt(Energy(b.effects[i], kFrames) / Energy(a.effects[i], kFrames)), 0.5,
                    0.005);
    }
    // NaN and negative entries are silence.
    gains[1][2] = NAN;
    b.synth->NoteOn(2, 62, 100);
    b.Render(kFrames);
    b.Render(kFrames);
    EXPECT_LT(Energy(b.left[2] + 128, kFrames - 128), 1e-9);
}

TEST(SF2Synth, SampleRateRestartKeepsQueueProgramsAndSoundFonts)
{
    Rig rig(0); // 22,050
    SF2Synth& s = *rig.synth;
    ASSERT_EQ(s.SampleRate(), 22050);
    s.ProgramSelect(1, rig.font, 0, 73); // flute: a plain tone
    s.AddEvent(0, kNoteOn, 1, 69, 100);
    rig.Render(8192);
    const double before = Pitch(rig.left[1] + 2048, 4096, 22050);
    s.AddEvent(20000, kNoteOff, 1, 69, 0);
    s.AddEvent(20000, kNoteOn, 1, 69, 100);
    const uint32_t clock = s.Clock();
    EXPECT_EQ(s.SetSampleRate(44100), 0);
    EXPECT_EQ(s.SampleRate(), 44100);
    EXPECT_EQ(s.QueuedEvents(), 2);
    EXPECT_EQ(s.Clock(), clock);
    // The sounding note ends at once: the next step is silent.
    rig.Render(64);
    EXPECT_EQ(Energy(rig.left[1], 64), 0.0);
    const SF2Synth::VoiceCount v = s.CountVoices(1);
    EXPECT_EQ(v.on + v.sustained + v.releasing, 0);
    EXPECT_EQ(s.CountPresets(rig.font), 136);
    rig.Render(8192);
    rig.Render(20000 - 2 * 8192 - 64);
    EXPECT_EQ(s.CountVoices(1).on, 0);
    rig.Render(8192);
    EXPECT_EQ(s.CountVoices(1).on, 1);
    const double after = Pitch(rig.left[1] + 4096, 4096, 44100);
    EXPECT_NEAR(before, 440.0, 440.0 * 0.01);
    EXPECT_NEAR(after, before, before * 0.01);
    // A load after the restart gets the next id.
    EXPECT_EQ(s.Load(sf2_test::kTimGM6mb), rig.font + 1);
}

TEST(SF2Synth, RenderWaitsForNoLoadAndDefersDueEvents)
{
    if (access(sf2_test::kFluidR3, R_OK) != 0)
        GTEST_SKIP() << "FluidR3_GM.sf2 is not installed (fluid-soundfont-gm)";
    Rig rig;
    SF2Synth& s = *rig.synth;
    std::atomic<bool> loading{true};
    int id = -1;
    std::thread loader(
        [&]
        {
            id = s.Load(sf2_test::kFluidR3);
            loading = false;
        });
    // Let the loader take the voice lock, then queue and render meanwhile.
    while (loading && s.DeferredSteps() == 0)
    {
        s.AddEvent(s.Clock(), kControl, 10, 7, 5);
        rig.Render(64);
    }
    int blocks = 0;
    while (loading)
    {
        rig.Render(64);
        ++blocks;
    }
    loader.join();
    EXPECT_GT(id, 0);
    EXPECT_GT(s.DeferredSteps(), 0u);
    rig.Render(64);
    EXPECT_EQ(s.ControllerValue(10, 7), 5);
    EXPECT_EQ(s.QueuedEvents(), 0);
}

// The three threads of a running plug-in at once: the render thread, the
// host's audio thread queuing events, and a control thread loading and
// unloading SoundFonts, selecting programs, changing gains and restarting
// at another sample rate. Run in the thread sanitizer build, this proves
// the queue and the voice lock free of races; in every build, that the
// render kept going and nothing stays stuck in the queue.
TEST(SF2Synth, RenderQueueAndControlThreadsRunTogether)
{
    Rig rig(48000, 1.0f, false, 512);
    SF2Synth& s = *rig.synth;
    ASSERT_GT(rig.font, 0);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread render(
        [&]
        {
            while (!done)
            {
                rig.Render(128 + blocks % 3 * 100);
                ++blocks;
            }
        });
    std::thread audio(
        [&]
        {
            for (int i = 0; i < 4000; ++i)
            {
                const uint32_t t = s.Clock() + static_cast<uint32_t>(i % 7) * 50;
                const uint8_t channel = static_cast<uint8_t>(i % 16);
                s.AddEvent(t, kNoteOn, channel, static_cast<uint8_t>(40 + i % 40), 90);
                s.AddEvent(t + 300, kNoteOff, channel, static_cast<uint8_t>(40 + i % 40), 0);
                if (i % 100 == 99)
                    s.RemoveEventsAfter(t + 200);
                if (i % 1000 == 999)
                    s.ResetEvents();
                std::this_thread::yield();
            }
        });
    std::thread control(
        [&]
        {
            for (int i = 0; i < 20; ++i)
            {
                const int id = s.Load(sf2_test::kTimGM6mb);
                EXPECT_GT(id, 0);
                for (int c = 0; c < 16; ++c)
                    s.ProgramSelect(c, id, 0, (c + i) % 128);
                s.NoteOn(20, 60, 100);
                s.SetGain(0.5f + 0.05f * static_cast<float>(i));
                if (i % 5 == 4)
                    s.SetSampleRate(i % 10 == 4 ? 44100 : 48000);
                s.NoteOff(20, 60);
                EXPECT_TRUE(s.Unload(id));
            }
        });
    audio.join();
    control.join();
    done = true;
    render.join();
    EXPECT_GT(blocks.load(), 0);
    // Every event was due within 650 frames of its queuing.
    for (int i = 0; i < 4; ++i)
        rig.Render(512);
    EXPECT_EQ(s.QueuedEvents(), 0);
}

TEST(SF2Synth, RenderingWithNoteTrafficAllocatesNothing)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "allocations are counted in the sanitizer builds";
    Rig rig(48000);
    SF2Synth& s = *rig.synth;
    for (int c = 0; c < 16; ++c)
        s.ProgramSelect(c, rig.font, 0, c * 8);
    rig.Render(128); // the library's first-render set-up
    long allocations = 0;
    {
        cantivo_test::ThreadAllocationScope scope;
        for (int block = 0; block < 10000; ++block)
        {
            const uint32_t t = static_cast<uint32_t>(block) * 128;
            const uint8_t channel = static_cast<uint8_t>(block % 16);
            const uint8_t key = static_cast<uint8_t>(40 + block % 40);
            s.AddEvent(t + 7, kNoteOn, channel, key, 90);
            s.AddEvent(t + 900, kNoteOff, channel, key, 0);
            if (block % 50 == 0)
            {
                s.AddEvent(t, kControl, channel, 1, static_cast<uint8_t>(block % 128));
                s.AddEvent(t + 3, 0xE0, channel, 0, static_cast<uint8_t>(block % 128));
            }
            rig.Render(128);
        }
        allocations = scope.Allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(s.DroppedEvents(), 0u);
}

// A step renders only the groups whose channel has a voice: the others are
// neither written nor returned, a group that starts sounding inside a call
// reads zeros before, and one whose release has ended drops out again.
TEST(SF2Synth, RenderWritesOnlyTheGroupsThatSound)
{
    Rig rig(48000);
    SF2Synth& s = *rig.synth;
    std::fill(rig.storage.begin(), rig.storage.end(), 7.0f);
    s.ProgramSelect(3, rig.font, 0, 0);
    s.ProgramSelect(12, rig.font, 0, 0);
    EXPECT_EQ(s.Render(64, rig.left, rig.right, rig.effects), 0u);
    EXPECT_EQ(rig.left[3][0], 7.0f);
    EXPECT_EQ(rig.effects[0][0], 0.0f); // effect buffers are always written

    s.NoteOn(3, 60, 100);
    s.AddEvent(100, kNoteOn, 12, 67, 100); // due at the step of 128
    const uint64_t groups = s.Render(192, rig.left, rig.right, rig.effects);
    EXPECT_EQ(groups, (uint64_t{1} << 3) | (uint64_t{1} << 12));
    EXPECT_GT(Energy(rig.left[3], 64), 0.0);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(rig.left[12][i], 0.0f) << i;
    EXPECT_EQ(s.CountVoices(12).on, 1);
    EXPECT_EQ(rig.left[5][0], 7.0f);
    EXPECT_EQ(rig.right[13][191], 7.0f);

    // The release keeps the groups until it has faded.
    s.NoteOff(3, 60);
    s.AddEvent(200, kNoteOff, 12, 67, 0);
    EXPECT_EQ(rig.Render(64), groups);
    int steps = 0;
    while (rig.Render(64) != 0 && steps < 48000 / 64 * 5)
        ++steps;
    EXPECT_LT(steps, 48000 / 64 * 5) << "the release never ended";
}

// Whole steps go straight into the caller's buffers, pieces through the
// step buffer: every group reads the same samples whatever the call sizes,
// with zeros wherever a group was left out of a piece.
TEST(SF2Synth, GroupSamplesDoNotDependOnCallSizes)
{
    const auto render = [](const std::vector<int>& sizes)
    {
        Rig rig(48000);
        SF2Synth& s = *rig.synth;
        s.ProgramSelect(3, rig.font, 0, 0);
        s.ProgramSelect(12, rig.font, 0, 19);
        s.NoteOn(3, 60, 100);
        s.AddEvent(100, kNoteOn, 12, 67, 100);
        s.AddEvent(300, kControl, 3, 120, 0); // group 3 falls silent
        s.AddEvent(700, kNoteOn, 3, 64, 90);
        std::vector<std::vector<float>> groups(2 * SF2Synth::kChannels);
        for (const int n : sizes)
        {
            std::fill(rig.storage.begin(), rig.storage.end(), 7.0f); // what a group left unwritten shows
            rig.Render(n);
            for (int c = 0; c < SF2Synth::kChannels; ++c)
            {
                groups[2 * c].insert(groups[2 * c].end(), rig.left[c], rig.left[c] + n);
                groups[2 * c + 1].insert(groups[2 * c + 1].end(), rig.right[c], rig.right[c] + n);
            }
        }
        return groups;
    };
    const std::vector<std::vector<float>> steps = render(std::vector<int>(32, 64));
    const std::vector<std::vector<float>> pieces = render({1, 63, 100, 29, 64, 200, 7, 560, 1024});
    ASSERT_EQ(steps.size(), pieces.size());
    for (size_t g = 0; g < steps.size(); ++g)
    {
        ASSERT_EQ(steps[g].size(), 2048u);
        ASSERT_EQ(pieces[g].size(), 2048u);
        for (size_t i = 0; i < steps[g].size(); ++i)
            ASSERT_EQ(steps[g][i], pieces[g][i]) << "buffer " << g << ", frame " << i;
    }
    EXPECT_GT(Energy(steps[6].data(), 300), 0.0);  // group 3 left
    EXPECT_GT(Energy(steps[24].data() + 128, 256), 0.0); // group 12 left
    EXPECT_EQ(Energy(steps[6].data() + 320, 384), 0.0);  // cut off at 320, back at 704
    EXPECT_GT(Energy(steps[6].data() + 704, 256), 0.0);
}

namespace
{
// One list of notes, controllers and pitch bends on channels 0 to 15, on a
// 4 ms grid, rendered by our layer and by the library's command-line
// renderer from a MIDI file of the same events.
void CompareWithCommandLineRender(const char* soundFont)
{
    if (access(soundFont, R_OK) != 0)
        GTEST_SKIP() << soundFont << " is not installed";
    cantivo_test::TempHome home;
    cantivo_test::TempDir dir;
    struct Event
    {
        int ms;
        uint8_t status, channel, data1, data2;
    };
    std::vector<Event> events;
    uint32_t seed = 12345;
    const auto draw = [&seed](int n)
    {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    for (int i = 0; i < 120; ++i)
    {
        const int ms = 4 * draw(400);
        const uint8_t channel = static_cast<uint8_t>(draw(16));
        const uint8_t key = static_cast<uint8_t>(36 + draw(48));
        events.push_back({ms, kNoteOn, channel, key, static_cast<uint8_t>(40 + draw(80))});
        events.push_back({ms + 4 * (10 + draw(60)), kNoteOff, channel, key, 0});
        if (i % 6 == 0)
        {
            static const uint8_t controllers[] = {1, 7, 10, 11, 64, 74};
            events.push_back({4 * draw(400), kControl, static_cast<uint8_t>(draw(16)),
                              controllers[draw(6)], static_cast<uint8_t>(draw(128))});
            events.push_back({4 * draw(400), 0xE0, static_cast<uint8_t>(draw(16)),
                              static_cast<uint8_t>(draw(128)), static_cast<uint8_t>(draw(128))});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.ms < b.ms; });
    // The file player releases every note when its file ends, pedal-held
    // ones too; the list lifts the pedals itself, so that stop changes
    // nothing.
    const int last = events.back().ms;
    for (uint8_t c = 0; c < 16; ++c)
        events.push_back({last + 4, kControl, c, 64, 0});
    const std::string list = dir / "events.txt", midi = dir / "events.mid", raw = dir / "out.raw";
    {
        FILE* f = std::fopen(list.c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (const Event& e : events)
            std::fprintf(f, "%d %d %d %d %d\n", e.ms, e.status, e.channel, e.data1, e.data2);
        std::fclose(f);
    }
    const cantivo_test::ProcessResult written =
        cantivo_test::RunPython("SF2Synth/events_to_midi.py", {list, midi});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const cantivo_test::ProcessResult rendered = cantivo_test::RunProgram(
        "fluidsynth", {"-ni", "-F", raw, "-O", "float", "-T", "raw", "-r", "48000", "-g", "1",
                       "-R", "0", "-C", "0", soundFont, midi});
    ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
    const std::vector<unsigned char> bytes = cantivo_test::ReadFileBytes(raw);
    std::vector<float> theirs(bytes.size() / sizeof(float));
    std::memcpy(theirs.data(), bytes.data(), theirs.size() * sizeof(float));

    Rig rig(48000, 1.0f, false, 4096);
    SF2Synth& s = *rig.synth;
    const int font = s.Load(soundFont);
    ASSERT_GT(font, 0);
    for (int c = 0; c < 16; ++c)
        s.ProgramSelect(c, font, c == 9 ? 128 : 0, 0);
    for (const Event& e : events)
        s.AddEvent(static_cast<uint32_t>(e.ms * 48), e.status, e.channel, e.data1, e.data2);
    const int frames = static_cast<int>(theirs.size() / 2) - 64;
    ASSERT_GT(frames, 48000);
    // Compared step by step: a step agrees when every sample does within
    // 1e-6. The file player applies events inside the library's render, a
    // step before the voices they start render, so voices that ended in the
    // step before are not yet reclaimed then; calls from outside (ours, and
    // the library's own API driven the same way without our layer) reclaim
    // them first. A new note may then take another voice slot, and the two
    // differ for that one step only (measured: 2.8e-3 at most, in two steps
    // with TimGM6mb, none with FluidR3_GM). A step that differs must be
    // followed by one that agrees again.
    double energy = 0.0, worstStep = 0.0;
    int differingSteps = 0;
    bool previousDiffered = false;
    for (int done = 0; done + SF2Synth::kStepFrames <= frames; done += SF2Synth::kStepFrames)
    {
        rig.Render(SF2Synth::kStepFrames);
        double worst = 0.0;
        for (int i = 0; i < SF2Synth::kStepFrames; ++i)
        {
            float l = 0.0f, r = 0.0f;
            for (int c = 0; c < SF2Synth::kChannels; ++c)
            {
                l += rig.left[c][i];
                r += rig.right[c][i];
            }
            l += rig.effects[0][i] + rig.effects[1][i];
            r += rig.effects[2][i] + rig.effects[3][i];
            const size_t at = 2 * static_cast<size_t>(done + i + 64); // one block later
            worst = std::max(worst, static_cast<double>(std::fabs(l - theirs[at])));
            worst = std::max(worst, static_cast<double>(std::fabs(r - theirs[at + 1])));
            energy += static_cast<double>(l) * l;
        }
        const bool differs = worst >= 1e-6;
        if (differs)
        {
            ++differingSteps;
            worstStep = std::max(worstStep, worst);
            EXPECT_FALSE(previousDiffered) << "the difference lasts past frame " << done;
        }
        previousDiffered = differs;
    }
    EXPECT_GT(energy, 1.0);
    EXPECT_LE(differingSteps, 8);
    EXPECT_LT(worstStep, 1e-2);
}
} // namespace

TEST(SF2Synth, AgreesWithTheLibrarysRendererOneBlockEarlierTimGM6mb)
{
    CompareWithCommandLineRender(sf2_test::kTimGM6mb);
}

TEST(SF2Synth, AgreesWithTheLibrarysRendererOneBlockEarlierFluidR3)
{
    CompareWithCommandLineRender(sf2_test::kFluidR3);
}
