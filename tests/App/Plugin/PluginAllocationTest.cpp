// The host block allocates nothing: the plug-in with an editor and a
// prepared 16-track song at player 0, driven through the host's sequence
// (moving transport, a tempo change, a loop whose host samples run on, a
// stop, host notes and a controller parameter), counted per thread through
// the sanitizer runtime's allocation hooks.
#include "PlaybackSongs.h"
#include "SanitizerAllocationCounting.h"
#include "CantivoPlugin.h"

#include "CantivoPluginUnit.h"
#include "InstrumentDB.h"
#include "MIDICCCurveList.h"
#include "MIDIInput.h"
#include "PSimpleAlert.h"
#include "PluginBridge.h"
#include "PhraseInstance.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestEditor.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>


namespace
{
constexpr int kFrames = 128;


// 16 tracks of sixteenths with a volume curve each, following the host's
// tempo, prepared the way a control thread hands songs to a player.
[[maybe_unused]] void PrepareSong(Song& song, int bars)
{
    cantivo_test::BuildSixteenthsSong(song, 16, bars, 0.0f);
    song.CalculateTempoMapSamples(nullptr, 48000);
    RTSongRenderer::PrepareEventLists(&song);
}

struct HostTempo
{
    HostTempo() : useHost(global_use_host_tempo.load()), tempo(global_vst_tempo.load())
    {
        global_use_host_tempo = true;
    }
    ~HostTempo()
    {
        global_use_host_tempo = useHost;
        global_vst_tempo = tempo;
    }
    bool useHost;
    float tempo;
};
} // namespace

TEST(PluginAllocation, HostSequenceWithEditorAllocatesNothing)
{
#ifndef CANTIVO_SANITIZER_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "counts through the sanitizer runtime";
#else
    ASSERT_TRUE(cantivo_test::SanitizerAllocationCountingAvailable());
    cantivo_test::TempHome home;
    std::filesystem::create_directories(home.Path() + "/Documents/Cantivo/Settings");
    const PAlertHandler previousAlert = PSetAlertHandler([](const char*, const char*) {});
    HostTempo hostTempo;
    global_vst_tempo = 120.0f;
    RTMidiEventHandler::Acquire();
    Song song;
    PrepareSong(song, 8);
    {
        cantivo_test::TestEditorRegistration registration;
        CantivoPlugin plug;
        plug.SetupProcessing(48000.0, kFrames);
        plug.SetActive(true);
        plug.OpenWindow(nullptr);
        cantivo_test::TestEditor* editor = registration.LastEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->HasStarted());
        RTSongRendererHandler* owner = plug.Unit()->SongPlayerOwner();
        ASSERT_EQ(0, owner->CountSongRenderers());
        auto* player = new RTSongRenderer(&song, false, false, false);
        owner->AddSongRenderer(player, &song);
        ASSERT_EQ(player, owner->SongRendererAt(0));

        float left[kFrames];
        float right[kFrames];
        float* outputs[2] = {left, right};
        long allocations = 0;
        long releases = 0;
        int noteOns = 0;
        int64_t sample = 0;
        double ppq = 0.0;
        // One host block: the transport, then the block, counted.
        auto block = [&](bool running, double tempo, bool loop)
        {
            plug::ITimeInfo time;
            time.samplePos = static_cast<double>(sample);
            time.ppqPos = ppq;
            time.tempo = tempo;
            time.lastBar = std::floor(ppq / 4.0) * 4.0;
            time.numerator = 4;
            time.denominator = 4;
            time.transportIsRunning = running;
            time.transportLoopEnabled = loop;
            time.cycleStart = loop ? 4.0 : -1.0;
            time.cycleEnd = loop ? 8.0 : -1.0;
            {
                cantivo_test::ThreadAllocationScope counted;
                plug.RunBlock(time, outputs, 2, kFrames);
                allocations += counted.Allocations();
                releases += counted.Releases();
            }
            for (int i = 0; i < plug.OutputMidiCount(); ++i)
                noteOns += (plug.OutputMidi()[i].status & 0xF0) == 0x90 &&
                           plug.OutputMidi()[i].data2 != 0;
            if (running)
            {
                // The host's samples run on through a loop; its position
                // wraps at the loop end.
                sample += kFrames;
                ppq += kFrames * tempo / 60.0 / 48000.0;
                if (loop && ppq >= 8.0)
                    ppq -= 4.0;
            }
        };

        for (int i = 0; i < 8; ++i)
            block(false, 120.0, false); // stopped: the mailbox gets the start-up calls
        for (int i = 0; i < 400; ++i)
        {
            if (i % 50 == 10)
            {
                // Host notes and a controller parameter (channel 1, the
                // first usable controller) arrive with the block.
                plug::IMidiMsg note;
                note.offset = 5;
                note.status = 0x90;
                note.data1 = 60;
                note.data2 = 100;
                plug.ProcessMidiMsg(note);
                note.offset = 90;
                note.data2 = 0;
                plug.ProcessMidiMsg(note);
                plug.ProcessParamChange(plug::IPlugVST3::kMidiCCParamStartID, 3,
                                        (i % 100) / 100.0);
            }
            // 120 BPM, then 132 from block 200 on (the bridge rebuilds the
            // map in place).
            block(true, i < 200 ? 120.0 : 132.0, false);
        }
        // A loop over bars 2 and 3, then a stop and a start from 0.
        ppq = 4.0;
        for (int i = 0; i < 600; ++i)
            block(true, 132.0, true);
        for (int i = 0; i < 20; ++i)
            block(false, 132.0, false);
        ppq = 0.0;
        sample = 0;
        for (int i = 0; i < 100; ++i)
            block(true, 132.0, false);

        EXPECT_EQ(0, allocations);
        EXPECT_EQ(0, releases);
        EXPECT_GT(noteOns, 300); // about a bar and a half of 16 tracks' sixteenths
        EXPECT_EQ(0, owner->DroppedEventCount());

        // The bridge's own tempo change (a host tempo the block did not pass
        // on first): the map is rebuilt in place and the anchor follows it.
        std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
        for (double tempo : {150.0, 97.5, 132.25})
        {
            SCOPED_TRACE(tempo);
            TAVstTimeInfo info{};
            info.samplePos = static_cast<double>(sample);
            info.sampleRate = 48000.0;
            info.ppqPos = 2.0;
            info.tempo = tempo;
            info.timeSigNumerator = 4;
            info.timeSigDenominator = 4;
            info.flags = kVstTransportPlaying;
            int count = 0;
            {
                cantivo_test::ThreadAllocationScope counted;
                vst_bridge_render_midi_cantivo(editor, owner, &info, kFrames, 0, events.data(),
                                               &count);
                EXPECT_EQ(0, counted.Allocations());
                EXPECT_EQ(0, counted.Releases());
            }
            EXPECT_FLOAT_EQ(static_cast<float>(tempo), song.TempoAt(0));
            EXPECT_EQ(song.SampleAt(512), owner->song_anchor_sample); // 2 quarters
            EXPECT_EQ(sample, owner->host_anchor_sample);
            sample += kFrames;
        }
        plug.Unit()->CleanUp();
    }
    RTMidiEventHandler::Release();
    PSetAlertHandler(previousAlert);
#endif
}
