// Host synchronisation of the editor object on a real plug-in unit: the host
// tempo reaches the Melody Editor and its control once per change, the host
// bridge's rate and signature reach the window as 'host' notices, and the
// host's play state rebuilds and hands over the Melody Editor's playback.
#include "CantivoEditor.h"

#include "AudioEngine.h"
#include "CantivoPlugin.h"
#include "CantivoPluginUnit.h"
#include "MelodyEditorContext.h"
#include "PApplication.h"
#include "PluginBridge.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "UIWindowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr uint32_t kMarker = p_fourcc("mrk!");

// What reached the window, in order; it consumes nothing.
struct Posted
{
    std::mutex lock;
    std::vector<PMessage> messages;

    static bool Record(void* cookie, PMessage* message)
    {
        auto* self = static_cast<Posted*>(cookie);
        std::lock_guard<std::mutex> hold(self->lock);
        self->messages.push_back(*message);
        return false;
    }
    std::vector<PMessage> Named(uint32_t code)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<PMessage> out;
        for (const PMessage& m : messages)
            if (m.what == code)
                out.push_back(m);
        return out;
    }
};

// An editor with its Melody Editor on a unit, the window's messages recorded.
class HostSyncRig
{
public:
    HostSyncRig()
    {
        std::filesystem::create_directories(m_home.Path() + "/Documents/Cantivo/Settings");
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        editor->BuildEditorWindow();
        context = editor->MelodyEditor();
        context->SetPanelPort(&port);
        editor->Window()->AddMessageHandler(PLooper::kAnyCode, &Posted::Record, &posted);
    }
    ~HostSyncRig()
    {
        context->SetPanelPort(nullptr);
        delete editor;
        unit->Release();
        delete app;
    }
    // Returns once the window has handled everything posted before.
    void Drain()
    {
        const size_t before = posted.Named(kMarker).size();
        editor->Window()->PostMessage(static_cast<int>(kMarker));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (posted.Named(kMarker).size() == before &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(posted.Named(kMarker).size(), before);
    }
    // One host block through the bridge.
    void Block(double rate, int numerator, int denominator)
    {
        TAVstTimeInfo info{};
        info.sampleRate = rate;
        info.tempo = 120.0;
        info.timeSigNumerator = numerator;
        info.timeSigDenominator = denominator;
        std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
        int count = 0;
        vst_bridge_render_midi_cantivo(editor, unit->SongPlayerOwner(), &info, 256, 0,
                                       events.data(), &count);
    }

    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    MelodyEditorContext* context = nullptr;
    RecordingPort port;
    Posted posted;

private:
    cantivo_test::TempHome m_home;
};

} // namespace

TEST(HostSync, TempoPostsOncePerChangeAndOnlyWithHostTempo)
{
    HostSyncRig rig;
    rig.editor->useHostTempo = 1;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step
    {
        double tempo;
        size_t posts; // 'TMPO' posted so far
    };
    const Step steps[] = {
        {130.0, 1}, {130.0, 1}, // the same tempo twice posts once
        {97.5, 2},  {nan, 3},   // a NaN counts as changed...
        {nan, 4},   {97.5, 5},  // ...even after a NaN
        {97.5, 5},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.tempo);
        rig.editor->OnHostTempoChanged(step.tempo);
        rig.Drain();
        EXPECT_EQ(rig.posted.Named(p_fourcc("TMPO")).size(), step.posts);
    }
    EXPECT_FLOAT_EQ(rig.context->tempo.load(), 97.5f);
    // The dispatch shows the context's tempo on the control.
    const std::vector<PortCall> shown = rig.port.CallsNamed("SetTempoControl");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().a, 97500);

    // Host tempo off: the Melody Editor keeps its tempo and nothing is posted.
    rig.editor->useHostTempo = 0;
    rig.editor->OnHostTempoChanged(88.0);
    rig.Drain();
    EXPECT_FLOAT_EQ(rig.context->tempo.load(), 97.5f);
    EXPECT_EQ(rig.posted.Named(p_fourcc("TMPO")).size(), 5u);
}

TEST(HostSync, BridgeRateAndSignatureReachTheWindow)
{
    HostSyncRig rig;
    rig.editor->useHostSignature = 1;
    global_vst_signature.store(0);
    rig.editor->SetSampleRate(48000);

    rig.Block(44099.7, 30, 8);
    rig.Drain();
    EXPECT_EQ(rig.editor->GetSampleRate(), 44100);
    std::vector<PMessage> host = rig.posted.Named(p_fourcc("host"));
    ASSERT_EQ(host.size(), 2u);
    // 30/8 arrives as 4/8 and becomes the melody's signature.
    EXPECT_EQ(host[0].FindInt32("sig"), 4);
    EXPECT_EQ(host[0].FindInt32("sigdenom"), 8);
    EXPECT_EQ(host[1].FindInt32("srate"), 44100);
    EXPECT_TRUE(rig.context->Model()->signature == Signature(4, 8));
    const std::vector<PortCall> shown = rig.port.CallsNamed("SetSignatureControl");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].a, 4);
    EXPECT_EQ(shown[0].b, 8);

    // The same rate and signature again change nothing.
    rig.Block(44100.0, 4, 8);
    rig.Drain();
    EXPECT_EQ(rig.posted.Named(p_fourcc("host")).size(), 2u);

    // A reset with a new rate: the engine takes it and the window hears of it
    // once.
    rig.editor->OnHostSampleRateChanged(44100);
    rig.editor->OnHostSampleRateChanged(96000);
    rig.editor->VSTHostTempoChanged(99.0f);
    rig.Drain();
    EXPECT_EQ(rig.editor->GetSampleRate(), 96000);
    host = rig.posted.Named(p_fourcc("host"));
    ASSERT_EQ(host.size(), 4u);
    EXPECT_EQ(host[2].FindInt32("srate"), 96000);
    EXPECT_FLOAT_EQ(host[3].FindFloat("tempo"), 99.0f);
}

// The host's start hands the host player a song of the melody only when the
// melody changed since its song was made: the same song again would restart
// the player in whichever block followed the mailbox's delivery.
TEST(HostSync, HostStartHandsOverAChangedSongAndPlayback)
{
    HostSyncRig rig;
    RTSongRenderer* host = rig.context->HostPlayer();
    ASSERT_NE(host, nullptr);
    Song* before = host->GetSong();
    ASSERT_NE(before, nullptr);
    rig.editor->OnHostPlaybackStartSync();
    EXPECT_EQ(host->GetSong(), before);
    rig.context->tempo.store(rig.context->tempo.load() + 10.0f);
    rig.editor->OnHostPlaybackStartSync();
    EXPECT_NE(host->GetSong(), before);

    rig.editor->ExternalHostPlaybackFast(true);
    rig.editor->ExternalHostPlaybackFast(false);
    const std::vector<PortCall> enabled = rig.port.CallsNamed("SetButtonEnabled");
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_EQ(enabled[0].a, MelodyEditorPanelPort::kPreviewButton);
    EXPECT_EQ(enabled[0].b, 0);
    EXPECT_EQ(enabled[1].b, 1);
}

// With the view closed the tree stays in a hidden window whose looper still
// handles the keys queued before: the host start's song is built between two
// of its messages too, not beside one (it copied the melody while a key
// changed it).
TEST(HostSync, HostStartWithTheViewClosedWaitsForTheKeptWindowsMessage)
{
    HostSyncRig rig;
    UIWindowBase* kept = rig.editor->Window();
    rig.editor->DetachMainWindow();
    ASSERT_EQ(rig.editor->Window(), nullptr);

    // The test holds the kept window's looper as a message being handled does.
    ASSERT_TRUE(kept->Lock());
    std::atomic<bool> built{false};
    std::thread host([&] {
        rig.editor->OnHostPlaybackStartSync();
        built = true;
    });
    // Waiting can only hide the fault, never invent it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(built.load()) << "the song was built while the window handled a message";
    kept->Unlock();
    host.join();
    EXPECT_TRUE(built.load());
}
