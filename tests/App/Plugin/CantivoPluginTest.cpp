// The plug-in object: configuration, construction, the host block without
// and with an editor, the transport flags, the editor mailbox, the
// application's messages and tear-down racing the audio thread.
#include "CantivoPlugin.h"
#include "CantivoEditor.h"
#include "MelodyEditorContext.h"
#include "UIWindowBase.h"

#include "CantivoPluginUnit.h"
#include "InstrumentDB.h"
#include "MIDIInput.h"
#include "PApplication.h"
#include "PFile.h"
#include "PMessage.h"
#include "PSimpleAlert.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestEditor.h"
#include "RandomSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using cantivo_test::EditorCall;
using cantivo_test::TestEditorRegistration;

namespace
{

constexpr int kFrames = 128;

// A temporary HOME with the data folder in place (so no start-up alert),
// optionally with settings values written before the plug-in starts.
class PluginHome
{
public:
    PluginHome()
    {
        std::filesystem::create_directories(DataFolder() + "/Settings");
        m_previousAlert = PSetAlertHandler(
            [this](const char* title, const char* text)
            {
                std::lock_guard<std::mutex> lock(m_alertMutex);
                m_alerts.push_back(std::string(title) + "|" + text);
            });
    }
    ~PluginHome() { PSetAlertHandler(m_previousAlert); }

    std::string DataFolder() const { return m_home.Path() + "/Documents/Cantivo"; }
    std::string SettingsFile() const { return DataFolder() + "/Settings/settings"; }

    void WriteSettingInt32(const char* name, int value)
    {
        PApplication app(PApplication::kSignature, false);
        app.LoadSettings(SettingsFile().c_str(), true);
        app.Settings()->AddInt32(name, value);
        ASSERT_EQ(app.SaveSettings(true), 0);
    }

    std::vector<std::string> Alerts()
    {
        std::lock_guard<std::mutex> lock(m_alertMutex);
        return m_alerts;
    }

private:
    cantivo_test::TempHome m_home;
    PAlertHandler m_previousAlert;
    std::mutex m_alertMutex;
    std::vector<std::string> m_alerts;
};

struct Block
{
    float left[kFrames];
    float right[kFrames];
    float* outputs[2] = {left, right};

    void Fill(float value)
    {
        std::fill(std::begin(left), std::end(left), value);
        std::fill(std::begin(right), std::end(right), value);
    }
    bool AllEqual(float value) const
    {
        for (int i = 0; i < kFrames; ++i)
            if (left[i] != value || right[i] != value)
                return false;
        return true;
    }
};

plug::ITimeInfo Transport(bool running, double ppq = 0.0)
{
    plug::ITimeInfo time;
    time.samplePos = ppq * 24000.0;
    time.ppqPos = ppq;
    time.tempo = 120.0;
    time.lastBar = 0.0;
    time.numerator = 4;
    time.denominator = 4;
    time.transportIsRunning = running;
    return time;
}

void Prepare(CantivoPlugin& plug)
{
    plug.SetupProcessing(48000.0, kFrames);
    plug.SetActive(true);
}

// The state the host would save.
std::vector<uint8_t> StateBytes(CantivoPlugin& plug)
{
    plug::IByteChunk chunk;
    plug.SerializeState(chunk);
    return std::vector<uint8_t>(chunk.Data(), chunk.Data() + chunk.Size());
}

plug::IMidiMsg Msg(int offset, uint8_t status, uint8_t d1, uint8_t d2)
{
    plug::IMidiMsg msg;
    msg.offset = offset;
    msg.status = status;
    msg.data1 = d1;
    msg.data2 = d2;
    return msg;
}

} // namespace

TEST(CantivoPluginConfig, MatchesTheProductTable)
{
    const plug::Config c = CantivoPluginConfig();
    EXPECT_EQ(c.nParams, 0);
    EXPECT_EQ(c.nPresets, 1);
    EXPECT_STREQ(c.channelIOStr, "0-2");
    EXPECT_STREQ(c.pluginName, "Cantivo");
    EXPECT_STREQ(c.productName, "Cantivo");
    EXPECT_STREQ(c.mfrName, "OrvandelAudioLabs");
    EXPECT_EQ(c.vendorVersion, 0x00010600);
    EXPECT_EQ(c.uniqueID, 0x5A61726Eu); // 'Zarn'
    EXPECT_EQ(c.mfrID, 0x4F72766Cu);    // 'Orvl'
    EXPECT_EQ(c.latency, 0);
    EXPECT_TRUE(c.plugDoesMidiIn && c.plugDoesMidiOut && c.plugDoesMPE && c.plugDoesChunks);
    EXPECT_EQ(c.plugType, 2);
    EXPECT_TRUE(c.plugHasUI);
    EXPECT_EQ(c.plugWidth, 1200);
    EXPECT_EQ(c.plugHeight, 600);
    EXPECT_EQ(c.plugMinWidth, 600);
    EXPECT_EQ(c.plugMaxWidth, 10000);
    EXPECT_EQ(c.plugMinHeight, 300);
    EXPECT_EQ(c.plugMaxHeight, 10000);
    EXPECT_TRUE(c.plugHostResize);
    EXPECT_STREQ(c.bundleID, "com.OrvandelAudioLabs.vst3.Cantivo");
    EXPECT_NE(c.controllers.usableCount, nullptr);
    EXPECT_NE(c.controllers.controllerName, nullptr);
}

// The host parameters with the real controller names, against the Python
// table written from the parameter rules.
TEST(CantivoPluginConfig, ParameterListMatchesPythonReference)
{
    PluginHome home;
    cantivo_test::TempDir dir;
    const std::string path = dir / "params.txt";
    CantivoPlugin plug;
    ASSERT_TRUE(plug.WriteParamTable(path.c_str()));
    const cantivo_test::ProcessResult result =
        cantivo_test::RunPython("Platform/data/midi_cc_params.py", {path});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("OK 1537"), std::string::npos) << result.output;
}

TEST(CantivoPluginConstruction, StartsTheApplicationSide)
{
    PluginHome home;
    CantivoPlugin plug;
    ASSERT_NE(plug.Application(), nullptr);
    ASSERT_NE(plug.Unit(), nullptr);
    EXPECT_STREQ(plug.Application()->Signature().String(), "x-vnd-Orvl-Cantivo");
    EXPECT_NE(plug.Application()->Thread(), pthread_t{});
    EXPECT_STREQ(plug.Unit()->Name().String(), "plugin");
    EXPECT_EQ(plug.Unit()->GetApplication(), plug.Application());
    EXPECT_EQ(plug.QueuedMidiCount(), 0);
    EXPECT_FALSE(plug.LastHostRunning());
    EXPECT_TRUE(vst_mode.load());
    EXPECT_TRUE(home.Alerts().empty());
}

// "font_size_delta" raises the stored editor frame (1000 x 600 at start) to
// a minimum; a dimension already larger stays.
TEST(CantivoPluginConstruction, FontSizeDeltaRaisesTheEditorFrame)
{
    struct Row
    {
        int delta;
        bool write;
        float width, height;
    };
    const Row rows[] = {
        {0, false, 1200, 600}, {2, true, 1200, 600}, {3, true, 1440, 720},  {5, true, 1440, 720},
        {6, true, 1440, 720},  {7, true, 1800, 900}, {40, true, 1800, 900}, {-3, true, 1200, 600},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.delta);
        PluginHome home;
        if (row.write)
            home.WriteSettingInt32("font_size_delta", row.delta);
        CantivoPlugin plug;
        float w, h, l, t;
        plug.Unit()->GetEditorFrame(&w, &h, &l, &t);
        EXPECT_EQ(w, row.width);
        EXPECT_EQ(h, row.height);
        EXPECT_EQ(l, 30.0f);
        EXPECT_EQ(t, 30.0f);
    }
}

// Without an editor: silence, no MIDI, host MIDI waits (at most 2063).
TEST(CantivoPluginBlock, WithoutEditorSilenceAndMidiStaysQueued)
{
    PluginHome home;
    CantivoPlugin plug;
    Prepare(plug);
    for (int i = 0; i < 2100; ++i)
        plug.ProcessMidiMsg(Msg(i % kFrames, 0x90, 60, 100));
    EXPECT_EQ(plug.QueuedMidiCount(), CantivoPlugin::kMaxQueuedMidi);
    EXPECT_EQ(CantivoPlugin::kMaxQueuedMidi, 2063);
    const TAVstMidiEvent& first = plug.Events()[0];
    EXPECT_EQ(first.type, 1);
    EXPECT_EQ(first.byteSize, 32);
    EXPECT_EQ(first.deltaFrames, 0);
    EXPECT_EQ(first.midiData[0], 0x90);
    EXPECT_EQ(plug.Events()[5].deltaFrames, 5);

    Block block;
    for (int i = 0; i < 3; ++i)
    {
        block.Fill(1.0f);
        plug.RunBlock(Transport(true, i * 0.125), block.outputs, 2, kFrames);
        EXPECT_TRUE(block.AllEqual(0.0f));
        EXPECT_EQ(plug.OutputMidiCount(), 0);
    }
    EXPECT_EQ(plug.QueuedMidiCount(), 2063);
}

// 0 frames or no output buffers: nothing at all, not even silence.
TEST(CantivoPluginBlock, ZeroFramesOrNoOutputsDoNothing)
{
    PluginHome home;
    TestEditorRegistration registration;
    CantivoPlugin plug;
    Prepare(plug);
    plug.OpenWindow(nullptr);
    ASSERT_NE(registration.LastEditor(), nullptr);
    plug.ProcessMidiMsg(Msg(0, 0x90, 60, 100));

    Block block;
    block.Fill(1.0f);
    plug.RunBlock(Transport(true), block.outputs, 2, 0);
    EXPECT_TRUE(block.AllEqual(1.0f));
    plug.RunBlock(Transport(true), nullptr, 2, kFrames);
    plug.RunBlock(Transport(true), block.outputs, 2, -5);
    EXPECT_TRUE(block.AllEqual(1.0f));
    EXPECT_EQ(plug.QueuedMidiCount(), 1);
    EXPECT_FALSE(plug.LastHostRunning());
}

// Host MIDI queued before the editor starts reaches MIDI input in the first
// block after it has started.
TEST(CantivoPluginBlock, QueuedMidiReachesInputAfterEditorStarts)
{
    PluginHome home;
    TestEditorRegistration registration;
    RTMidiEventHandler::Acquire();
    RTMidiEventHandler* input = RTMidiEventHandler::Default();
    {
        CantivoPlugin plug;
        Prepare(plug);
        plug.ProcessMidiMsg(Msg(3, 0x90, 61, 90));
        Block block;
        plug.RunBlock(Transport(false), block.outputs, 2, kFrames);
        EXPECT_EQ(plug.QueuedMidiCount(), 1);

        plug.OpenWindow(nullptr);
        block.Fill(1.0f);
        plug.RunBlock(Transport(false), block.outputs, 2, kFrames);
        EXPECT_EQ(plug.QueuedMidiCount(), 0);
        EXPECT_TRUE(block.AllEqual(0.0f));
        bool held = false;
        for (int i = 0; i < 200 && !held; ++i)
        {
            held = input->IsKeyHeld(61);
            if (!held)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(held);
    }
    RTMidiEventHandler::Release();
}

// Records of status 0 are empty slots: not sent; the others keep their
// delta frames (clamped to the block by the framework).
TEST(CantivoPluginBlock, EmptySlotsAreNotSent)
{
    PluginHome home;
    CantivoPlugin plug;
    Prepare(plug);
    Block block;
    plug.RunBlock(Transport(false), block.outputs, 2, kFrames);
    TAVstMidiEvent events[4];
    MakeTAVstMidiEvent(&events[0], Msg(5, 0x90, 60, 100));
    MakeTAVstMidiEvent(&events[1], Msg(6, 0x00, 61, 100));
    MakeTAVstMidiEvent(&events[2], Msg(130, 0x80, 60, 0));
    MakeTAVstMidiEvent(&events[3], Msg(7, 0xB0, 7, 90));
    EXPECT_EQ(plug.SendEvents(events, 3), 2);
    ASSERT_EQ(plug.OutputMidiCount(), 2);
    EXPECT_EQ(plug.OutputMidi()[0].offset, 5);
    EXPECT_EQ(plug.OutputMidi()[0].status, 0x90);
    EXPECT_EQ(plug.OutputMidi()[1].offset, kFrames - 1);
    EXPECT_EQ(plug.OutputMidi()[1].status, 0x80);
    EXPECT_EQ(plug.SendEvents(events, -1), 0);
    EXPECT_EQ(plug.SendEvents(nullptr, 3), 0);
}

// A note the plug-in has sounding is ended at offset 0 of the block in which
// the transport starts or stops or the plug-in is bypassed, with or without
// an editor; otherwise it sounds on.
TEST(CantivoPluginBlock, TransportChangeEndsTheSoundingNotesInItsBlock)
{
    struct Row
    {
        const char* name;
        bool from;
        bool to;
        bool bypassed;
        bool ends;
    };
    const Row rows[] = {
        {"stop", true, false, false, true},       {"start", false, true, false, true},
        {"running on", true, true, false, false}, {"stopped on", false, false, false, false},
        {"bypass", true, true, true, true},
    };
    PluginHome home;
    TestEditorRegistration registration;
    for (const bool withEditor : {false, true})
    {
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.name) + (withEditor ? " with an editor" : ""));
            CantivoPlugin plug;
            Prepare(plug);
            if (withEditor)
                plug.OpenWindow(nullptr);
            Block block;
            plug.RunBlock(Transport(row.from), block.outputs, 2, kFrames);
            plug.RunBlock(Transport(row.from), block.outputs, 2, kFrames);
            TAVstMidiEvent on;
            MakeTAVstMidiEvent(&on, Msg(10, 0x91, 60, 100));
            ASSERT_EQ(plug.SendEvents(&on, 1), 1);
            ASSERT_EQ(plug.Pairing().SoundingCount(), 1);

            plug.SetBypassed(row.bypassed);
            plug.RunBlock(Transport(row.to), block.outputs, 2, kFrames);
            std::vector<std::string> sent;
            for (int m = 0; m < plug.OutputMidiCount(); ++m)
            {
                const plug::IMidiMsg& msg = plug.OutputMidi()[m];
                const bool off =
                    (msg.status & 0xF0) == 0x80 || ((msg.status & 0xF0) == 0x90 && msg.data2 == 0);
                sent.push_back(std::to_string(msg.offset) + (off ? " off " : " ") +
                               std::to_string(msg.status & 0x0F) + ":" + std::to_string(msg.data1));
            }
            EXPECT_EQ(sent, row.ends ? std::vector<std::string>{"0 off 1:60"}
                                     : std::vector<std::string>{});
            EXPECT_EQ(plug.Pairing().SoundingCount(), row.ends ? 0 : 1);
        }
    }
}

// The transport record: validity flags from the host's values, 0x2 and 0x4,
// no 0x2000 without a signature.
TEST(CantivoPluginBlock, TransportFlagsFollowTheHostValues)
{
    struct Row
    {
        const char* name;
        plug::ITimeInfo time;
        int32_t flags;
    };
    plug::ITimeInfo invalid;
    invalid.samplePos = -1;
    invalid.ppqPos = -1;
    invalid.tempo = 0;
    invalid.lastBar = -1;
    invalid.cycleStart = -1;
    invalid.cycleEnd = 4;
    invalid.numerator = 0;
    invalid.denominator = 4;
    plug::ITimeInfo full = Transport(true, 2.0);
    full.cycleStart = 0;
    full.cycleEnd = 8;
    full.transportLoopEnabled = true;
    plug::ITimeInfo noDenominator = Transport(false, 1.0);
    noDenominator.denominator = 0;
    const Row rows[] = {
        {"nothing valid", invalid, 0},
        {"running loop", full, 0x2 | 0x4 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000},
        {"no denominator", noDenominator, 0x200 | 0x400 | 0x800},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        TAVstTimeInfo record{};
        MakeTAVstTimeInfo(&record, row.time);
        EXPECT_EQ(record.flags, row.flags);
        EXPECT_EQ(record.ppqPos, row.time.ppqPos);
        EXPECT_EQ(record.timeSigNumerator, row.time.numerator);
        EXPECT_EQ(record.sampleRate, 0.0);
        EXPECT_EQ(record.host_id, 0);
    }
    // It ORs into what the record holds.
    TAVstTimeInfo record{};
    record.flags = 0x1;
    MakeTAVstTimeInfo(&record, noDenominator);
    EXPECT_EQ(record.flags, 0x1 | 0x200 | 0x400 | 0x800);
}

// A start sets 0x1 in exactly one block, syncs the editor once; the block's
// editor calls arrive on the mailbox's control thread in block order.
TEST(CantivoPluginBlock, TransportStartReachesEditorInOrderOnControlThread)
{
    PluginHome home;
    TestEditorRegistration registration;
    CantivoPlugin plug;
    plug.SetHostId(7);
    Prepare(plug);
    plug.OpenWindow(nullptr);
    ASSERT_NE(registration.LastEditor(), nullptr);
    EditorMailbox& mailbox = plug.Unit()->Mailbox();
    ASSERT_TRUE(mailbox.Flush());
    registration.Log().Clear();

    Block block;
    std::vector<int32_t> flags;
    const bool running[] = {false, true, true, true, false, false};
    for (int i = 0; i < 6; ++i)
    {
        plug::ITimeInfo time = Transport(running[i], i * 0.125);
        time.tempo = i < 3 ? 100.0 : 90.0;
        plug.RunBlock(time, block.outputs, 2, kFrames);
        flags.push_back(plug.LastTimeInfo().flags);
        EXPECT_EQ(plug.LastTimeInfo().host_id, 7);
        EXPECT_EQ(plug.LastTimeInfo().sampleRate, 48000.0);
    }
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ((flags[i] & 0x1) != 0, i == 1 || i == 4);
        EXPECT_EQ((flags[i] & 0x2) != 0, running[i]);
    }
    EXPECT_FLOAT_EQ(global_vst_tempo.load(), 90.0f);
    ASSERT_TRUE(mailbox.Flush());

    std::vector<std::string> names;
    for (const EditorCall& call : registration.Log().Calls())
    {
        EXPECT_TRUE(pthread_equal(call.thread, mailbox.ControlThread())) << call.name;
        if (call.name != "VSTHostSignatureChanged" && call.name != "VSTHostSampleRateChanged")
            names.push_back(call.name + "(" + std::to_string(static_cast<int>(call.a)) + ")");
    }
    const std::vector<std::string> expected = {
        "OnHostTempoChanged(100)", "OnHostPlaybackStartSync(0)", "ExternalHostPlaybackFast(1)",
        "OnHostTempoChanged(90)", "ExternalHostPlaybackFast(0)"};
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(plug.Unit()->HostPlaying());
}

TEST(CantivoPluginBlock, PrintTransportRecord)
{
    TAVstTimeInfo record{};
    record.samplePos = 1234.567;
    record.sampleRate = 48000;
    record.ppqPos = 2.5;
    record.tempo = 120.5;
    record.barStartPos = 2;
    record.cycleStartPos = 0;
    record.cycleEndPos = 16;
    record.timeSigNumerator = 3;
    record.timeSigDenominator = 4;
    record.flags = 0x2E02;
    record.host_id = 3;
    char text[400];
    const int n = PrintTAVstTimeInfo(&record, text, sizeof(text));
    EXPECT_STREQ(text, "samplePos=1234.57  sampleRate=48000  nanoSeconds=0  ppqPos=2.50000  "
                       "tempo=120.500  barStartPos=2.00000  cycleStartPos=0.00000  "
                       "cycleEndPos=16.00000  timesig=3/4  flags=0x2E02  host_id=3\n");
    EXPECT_EQ(n, static_cast<int>(std::strlen(text)));
    char small[8];
    EXPECT_EQ(PrintTAVstTimeInfo(&record, small, sizeof(small)), n);
    EXPECT_STREQ(small, "sampleP");
    EXPECT_EQ(PrintTAVstTimeInfo(nullptr, text, sizeof(text)), -1);

    TAVstMidiEvent event;
    MakeTAVstMidiEvent(&event, Msg(17, 0xE2, 0x7F, 0x7F));
    plug::IMidiMsg back;
    MakeIMidiMsg(&back, &event);
    EXPECT_EQ(back.offset, 17);
    EXPECT_EQ(back.status, 0xE2);
    EXPECT_EQ(back.data1, 0x7F);
    EXPECT_EQ(back.data2, 0x7F);
    EXPECT_EQ(event.noteLength, 0);
    EXPECT_EQ(event.detune, 0);
}

// 'Alrt' with its default texts and 'QWIT', direct and through the looper.
TEST(CantivoPluginMessages, AlertAndQuitWindow)
{
    PluginHome home;
    TestEditorRegistration registration;
    CantivoPlugin plug;
    CantivoPluginUnit* unit = plug.Unit();

    PMessage alert(0x416C7274); // 'Alrt'
    PMessage quit(0x51574954);  // 'QWIT'
    PMessage other(0x6F746872);
    // Without an editor both are handled without effect.
    EXPECT_TRUE(CantivoPlugin::app_message_handler(unit, &alert));
    EXPECT_TRUE(CantivoPlugin::app_message_handler(unit, &quit));
    EXPECT_FALSE(CantivoPlugin::app_message_handler(unit, &other));

    plug.OpenWindow(nullptr);
    cantivo_test::TestEditor* editor = registration.LastEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(CantivoPlugin::app_message_handler(unit, &alert));
    PMessage custom(0x416C7274);
    custom.AddString("title", "T");
    custom.AddString("msg", "M");
    EXPECT_TRUE(CantivoPlugin::app_message_handler(unit, &custom));
    EXPECT_TRUE(CantivoPlugin::app_message_handler(unit, &quit));
    EXPECT_FALSE(CantivoPlugin::app_message_handler(unit, &other));
    const auto alerts = registration.Log().Named("MainWindowAlert");
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].text, "Warning|An unspecified error occured.");
    EXPECT_EQ(alerts[1].text, "T|M");
    EXPECT_EQ(registration.Log().Count("HideMainWindow"), 1);

    // Through the application looper, on its thread.
    plug.Application()->PostMessage(static_cast<int>(0x51574954));
    ASSERT_TRUE(registration.Log().WaitFor("HideMainWindow", 2));
    EXPECT_TRUE(pthread_equal(registration.Log().Named("HideMainWindow")[1].thread,
                              plug.Application()->Thread()));

    // Without a main window: handled, nothing happens.
    editor->DetachMainWindow();
    EXPECT_TRUE(CantivoPlugin::app_message_handler(unit, &quit));
    EXPECT_EQ(registration.Log().Count("HideMainWindow"), 2);
}

// The host's sample rate reported before the editor exists reaches it.
TEST(CantivoPluginEditor, SampleRateKeptBeforeEditorReachesIt)
{
    PluginHome home;
    TestEditorRegistration registration;
    CantivoPlugin plug;
    plug.SetupProcessing(44100.0, kFrames);
    plug.SetActive(true);
    EXPECT_EQ(plug.Unit()->KeptHostSampleRate(), 44100);
    EXPECT_EQ(plug.Unit()->GetCurrentSampleRate(), 44100);
    plug.OpenWindow(nullptr);
    ASSERT_NE(registration.LastEditor(), nullptr);
    const auto set = registration.Log().Named("SetSampleRate");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].a, 44100.0);
    EXPECT_EQ(plug.Unit()->GetCurrentSampleRate(), 44100);

    // Later changes go to the started editor through the mailbox.
    plug.SetupProcessing(96000.0, kFrames);
    plug.SetActive(true);
    ASSERT_TRUE(plug.Unit()->Mailbox().Flush());
    EXPECT_EQ(registration.Log().Named("OnHostSampleRateChanged").back().a, 96000.0);
    EXPECT_EQ(plug.Unit()->GetCurrentSampleRate(), 96000);
    EXPECT_EQ(plug.Unit()->KeptHostSampleRate(), 44100);
}

// Destroyed without the editor ever opening: no settings written, the
// owner goes (the leak checker of the sanitizer build sees the rest).
TEST(CantivoPluginEditor, DestroyWithoutEditorWritesNoSettings)
{
    PluginHome home;
    std::shared_ptr<const PApplicationLiveness> liveness;
    {
        CantivoPlugin plug;
        liveness = plug.Application()->Liveness();
        Prepare(plug);
        Block block;
        plug.RunBlock(Transport(true), block.outputs, 2, kFrames);
    }
    EXPECT_FALSE(PFile::FileExists(home.SettingsFile().c_str()));
    // The application looper does not outlive the plug-in.
    EXPECT_FALSE(liveness->alive.load());

    // With an editor, the clean-up writes them, the editor goes and the
    // application quits on its own thread.
    TestEditorRegistration registration;
    {
        CantivoPlugin plug;
        liveness = plug.Application()->Liveness();
        plug.OpenWindow(nullptr);
        ASSERT_NE(registration.LastEditor(), nullptr);
    }
    for (int i = 0; i < 500 && liveness->alive.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(liveness->alive.load());
    EXPECT_TRUE(PFile::FileExists(home.SettingsFile().c_str()));
    EXPECT_EQ(registration.Log().Count("Destroyed"), 1);
    EXPECT_EQ(registration.Log().Count("HideMainWindow"), 0);
    EXPECT_EQ(registration.Log().Count("DetachMainWindow"), 1);
}

// CleanUp while another thread runs blocks with a moving transport, started
// while a block is inside the editor: the editor is deleted only after that
// block ends; later blocks do nothing (the sanitizer build catches a use
// after free).
TEST(CantivoPluginEditor, CleanUpRacesRunningBlocks)
{
    PluginHome home;
    cantivo_test::TestEditorScript script;
    script.blockDelayMicroseconds = 2000;
    std::atomic<bool> inside{false};
    script.insideBlock = &inside;
    TestEditorRegistration registration(script);
    CantivoPlugin plug;
    Prepare(plug);
    plug.OpenWindow(nullptr);
    ASSERT_NE(registration.LastEditor(), nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            Block block;
            for (int i = 0; !stop.load(); ++i)
            {
                plug.ProcessMidiMsg(Msg(0, 0x90, 60, 100));
                plug::ITimeInfo time = Transport((i / 3) % 2 == 0, i * 0.125);
                time.tempo = 100.0 + (i % 7);
                plug.RunBlock(time, block.outputs, 2, kFrames);
                blocks.fetch_add(1);
            }
        });
    while (blocks.load() < 20)
        std::this_thread::yield();
    // Starts while a block is inside the editor.
    inside.store(false);
    while (!inside.load())
        std::this_thread::yield();
    plug.Unit()->CleanUp();
    EXPECT_TRUE(plug.Unit()->IsCleanedUp());
    EXPECT_EQ(plug.Unit()->Editor(), nullptr);
    const int after = blocks.load();
    while (blocks.load() < after + 20)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_EQ(registration.Log().Count("Destroyed"), 1);

    // Cleaned up: block, MIDI and reset do nothing.
    Block block;
    block.Fill(1.0f);
    const int queued = plug.QueuedMidiCount();
    plug.ProcessMidiMsg(Msg(0, 0x90, 60, 100));
    plug.RunBlock(Transport(true), block.outputs, 2, kFrames);
    plug.SetActive(true);
    EXPECT_TRUE(block.AllEqual(1.0f));
    EXPECT_EQ(plug.QueuedMidiCount(), queued);
}

// A key of the host's view reaches the started editor on the caller's
// thread; without an editor, or once the host closed the view, nothing
// takes it.
TEST(CantivoPluginEditor, HostKeysReachTheEditor)
{
    PluginHome home;
    TestEditorRegistration registration;
    CantivoPlugin plug;
    EXPECT_FALSE(plug.OnKeyDown('G', 0));
    EXPECT_EQ(registration.Log().Count("KeyDown"), 0);

    plug.OpenWindow(nullptr);
    ASSERT_NE(registration.LastEditor(), nullptr);
    EXPECT_TRUE(plug.OnKeyDown('G', 1));
    const auto keys = registration.Log().Named("KeyDown");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].a, 71.0);
    EXPECT_EQ(keys[0].b, 1.0);
    EXPECT_TRUE(pthread_equal(keys[0].thread, pthread_self()));

    plug.OnUIClose();
    EXPECT_FALSE(plug.OnKeyDown(32, 0));
}

// The whole key path with the real editor: G from the host becomes a new
// melody on the window's thread (one history entry), Shift+G is no
// shortcut, and the playing transport then receives the melody's notes.
TEST(CantivoPluginEditor, HostGenerateKeyMakesTheMelodyTheHostPlays)
{
    PluginHome home;
    const PluginEditorFactory previous = RegisterPluginEditorFactory(&CreateCantivoEditor);
    {
        CantivoPlugin plug;
        Prepare(plug);
        plug.OpenWindow(nullptr);
        auto* editor = static_cast<CantivoEditor*>(plug.Unit()->Editor());
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor->MelodyEditor(), nullptr);
        auto state = [&plug]() { return StateBytes(plug); };
        // The window's dispatch runs under its looper's lock.
        auto windowIdle = [editor]()
        {
            if (editor->Window()->Lock())
                editor->Window()->Unlock();
        };
        windowIdle();
        const int history = editor->MelodyEditor()->HistoryCount();
        const std::vector<uint8_t> before = state();

        EXPECT_TRUE(plug.OnKeyDown('G', 0));
        for (int i = 0; i < 1000 && state() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        windowIdle();
        EXPECT_NE(state(), before);
        EXPECT_EQ(editor->MelodyEditor()->HistoryCount(), history + 1);

        const std::vector<uint8_t> generated = state();
        EXPECT_TRUE(plug.OnKeyDown('G', 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        windowIdle();
        EXPECT_EQ(editor->MelodyEditor()->HistoryCount(), history + 1);
        EXPECT_EQ(state(), generated);

        // The melody's beats at 120 BPM, 48 kHz.
        const int beats = editor->MelodyEditor()->melodyLength;
        ASSERT_GT(beats, 0);
        // Every note played ends, and every note-off ends a note we sent:
        // also when a block finds the song busy (the editor holds its lock).
        int noteOns = 0, noteOffs = 0;
        std::array<bool, 128> sounding{};
        Block block;
        const int blocks = beats * 24000 / kFrames + 8;
        for (int b = 0; b < blocks; ++b)
        {
            plug.RunBlock(Transport(true, b * kFrames / 24000.0), block.outputs, 2, kFrames);
            for (int i = 0; i < plug.OutputMidiCount(); ++i)
            {
                const plug::IMidiMsg& m = plug.OutputMidi()[i];
                const bool on = (m.status & 0xF0) == 0x90 && m.data2 > 0;
                const bool off = (m.status & 0xF0) == 0x80 || (m.status & 0xF0) == 0x90;
                if (on)
                {
                    ++noteOns;
                    EXPECT_FALSE(sounding[m.data1 & 0x7F]) << "block " << b << " pitch " << int(m.data1);
                }
                else if (off)
                {
                    ++noteOffs;
                    EXPECT_TRUE(sounding[m.data1 & 0x7F]) << "block " << b << " pitch " << int(m.data1);
                }
                if (on || off)
                    sounding[m.data1 & 0x7F] = on;
            }
        }
        EXPECT_GT(noteOns, 0);
        EXPECT_EQ(noteOffs, noteOns);
        for (int pitch = 0; pitch < 128; ++pitch)
            EXPECT_FALSE(sounding[pitch]) << "pitch " << pitch << " still sounds";
    }
    RegisterPluginEditorFactory(previous);
}

namespace
{
// Note-ons among the messages the last block sent.
int NoteOns(CantivoPlugin& plug)
{
    int ons = 0;
    for (int i = 0; i < plug.OutputMidiCount(); ++i)
    {
        const plug::IMidiMsg& m = plug.OutputMidi()[i];
        if ((m.status & 0xF0) == 0x90 && m.data2 > 0)
            ++ons;
    }
    return ons;
}
} // namespace

// The kept limitation: a project whose state holds a melody stays silent,
// sending no MIDI, until the host has opened the view once; after one
// opening and closing the melody plays with the view closed.
TEST(CantivoPluginEditor, AMelodyPlaysOnlyOnceTheViewWasOpened)
{
    PluginHome home;
    const PluginEditorFactory previous = RegisterPluginEditorFactory(&CreateCantivoEditor);
    plug::IByteChunk project;
    {
        CantivoPlugin maker;
        Prepare(maker);
        maker.OpenWindow(nullptr);
        plug::IByteChunk before;
        maker.SerializeState(before);
        ASSERT_TRUE(maker.OnKeyDown('G', 0));
        for (int i = 0; i < 1000; ++i)
        {
            project.Clear();
            maker.SerializeState(project);
            if (project.Size() != before.Size() ||
                std::memcmp(project.Data(), before.Data(), size_t(before.Size())) != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        maker.OnUIClose();
    }

    CantivoPlugin plug;
    Prepare(plug);
    ASSERT_GT(plug.UnserializeState(project, 0), 0);
    constexpr int kBlocks = 8 * 24000 / kFrames; // eight beats at 120 BPM
    Block block;
    int ons = 0, messages = 0;
    bool silent = true;
    for (int b = 0; b < kBlocks; ++b)
    {
        block.Fill(0.5f);
        plug.RunBlock(Transport(true, b * kFrames / 24000.0), block.outputs, 2, kFrames);
        messages += plug.OutputMidiCount();
        silent = silent && block.AllEqual(0.0f);
    }
    EXPECT_TRUE(silent);
    EXPECT_EQ(messages, 0);

    plug.OpenWindow(nullptr);
    plug.OnUIClose();
    ASSERT_NE(plug.Unit()->Editor(), nullptr);
    EXPECT_FALSE(plug.Unit()->Editor()->HasMainWindow());
    plug.RunBlock(Transport(false, 0.0), block.outputs, 2, kFrames);
    for (int b = 0; b < kBlocks; ++b)
    {
        plug.RunBlock(Transport(true, b * kFrames / 24000.0), block.outputs, 2, kFrames);
        ons += NoteOns(plug);
    }
    EXPECT_GT(ons, 0);
    RegisterPluginEditorFactory(previous);
}

// What reaches the host stays paired whatever the host does around the
// melody: the transport already running when the view first opens, a
// start in the middle of a note, bypass and stop in the middle of a note,
// a locate. No note-off without its note-on, no second note-on of a
// sounding key, and every note ended (at the latest by its own length).
TEST(CantivoPluginEditor, HostSequencesKeepTheNotesPaired)
{
    PluginHome home;
    const PluginEditorFactory previous = RegisterPluginEditorFactory(&CreateCantivoEditor);
    {
        CantivoPlugin plug;
        Prepare(plug);
        Block block;
        std::array<int, 128> sounding{};
        sounding.fill(-1);
        int ons = 0;
        int b = 0;
        double ppq = 0.0;
        auto run = [&](bool running, bool bypassed, int count)
        {
            plug.SetBypassed(bypassed);
            for (int i = 0; i < count; ++i, ++b)
            {
                plug.RunBlock(Transport(running, ppq), block.outputs, 2, kFrames);
                if (running)
                    ppq += kFrames / 24000.0;
                for (int m = 0; m < plug.OutputMidiCount(); ++m)
                {
                    const plug::IMidiMsg& msg = plug.OutputMidi()[m];
                    const int kind = msg.status & 0xF0;
                    const int key = msg.data1 & 0x7F;
                    if (kind == 0x90 && msg.data2 > 0)
                    {
                        EXPECT_EQ(-1, sounding[key]) << "second note-on " << key << " block " << b;
                        sounding[key] = b;
                        ++ons;
                    }
                    else if (kind == 0x80 || kind == 0x90)
                    {
                        EXPECT_NE(-1, sounding[key]) << "note-off alone " << key << " block " << b;
                        sounding[key] = -1;
                    }
                }
                EXPECT_EQ(plug.Pairing().SoundingCount(),
                          128 - std::count(sounding.begin(), sounding.end(), -1));
            }
        };
        // The host plays before the view was ever opened: silence.
        run(true, false, 40);
        plug.OpenWindow(nullptr);
        auto* editor = static_cast<CantivoEditor*>(plug.Unit()->Editor());
        ASSERT_NE(editor, nullptr);
        // The melody the editor starts with plays from the middle of the
        // transport's run: notes begun before are not played.
        run(true, false, 400);
        // Bypass, then stop, in the middle of notes; a locate to the middle
        // of a note; a start there.
        run(true, true, 40);
        run(true, false, 100);
        run(false, false, 10);
        ppq = 1.3;
        run(true, false, 200);
        ppq = 0.7;
        run(true, false, 300);
        run(false, false, 10);
        EXPECT_GT(ons, 0);
        for (int key = 0; key < 128; ++key)
            EXPECT_EQ(-1, sounding[key]) << "pitch " << key << " from block " << sounding[key];
        plug.OnUIClose();
    }
    RegisterPluginEditorFactory(previous);
}

namespace
{
// The process-wide host values as a fresh process has them, restored after.
class FreshHostValues
{
public:
    FreshHostValues()
        : m_tempo(global_vst_tempo.load()), m_signature(global_vst_signature.load()),
          m_denominator(global_vst_signature_denominator.load())
    {
        Reset();
    }
    ~FreshHostValues()
    {
        global_vst_tempo = m_tempo;
        global_vst_signature = m_signature;
        global_vst_signature_denominator = m_denominator;
    }
    static void Reset()
    {
        global_vst_tempo = 0.0f;
        global_vst_signature = 0;
        global_vst_signature_denominator = 0;
    }

private:
    float m_tempo;
    int32_t m_signature;
    uint8_t m_denominator;
};

std::string ToolbarText(CantivoPlugin& plug)
{
    char text[64] = {};
    return plug.ToolbarText(text, sizeof(text)) ? std::string(text) : std::string();
}

// Waits (bounded) until the toolbar shows wanted: a change the host makes
// while the editor is up reaches it through the mailbox and the window.
std::string ToolbarTextOnceSettled(CantivoPlugin& plug, const std::string& wanted)
{
    std::string shown = ToolbarText(plug);
    for (int i = 0; i < 1000 && shown != wanted; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = ToolbarText(plug);
    }
    return shown;
}
} // namespace

// A project at 100 BPM 3/4 whose saved melody says 120 BPM 4/4: the toolbar
// and the preview take the host's tempo and signature in every order of the
// host's first calls (setupProcessing with setActive, setState, a stopped
// block, the view's attached). Once a block has told them, the view shows
// them as soon as it is attached, and a state loaded later does not hide
// them.
TEST(CantivoPluginEditor, ToolbarAndPreviewTakeTheHostTimeInEveryOrderOfFirstCalls)
{
    PluginHome home;
    FreshHostValues fresh;
    const PluginEditorFactory previous = RegisterPluginEditorFactory(&CreateCantivoEditor);
    plug::IByteChunk project;
    {
        CantivoPlugin maker;
        Prepare(maker);
        maker.OpenWindow(nullptr);
        ASSERT_EQ(ToolbarText(maker), "120.00 BPM 4/4");
        maker.SerializeState(project);
        maker.OnUIClose();
    }
    plug::ITimeInfo host = Transport(false);
    host.tempo = 100.0;
    host.numerator = 3;
    host.denominator = 4;
    const std::string wanted = "100.00 BPM 3/4";

    enum Call
    {
        kSetup,
        kState,
        kProcess,
        kAttach
    };
    const char* const names[] = {"setup", "state", "process", "attached"};
    std::array<int, 4> order = {kSetup, kState, kProcess, kAttach};
    bool previewChecked = false;
    do
    {
        std::string trace;
        for (int call : order)
            trace += std::string(names[call]) + " ";
        SCOPED_TRACE(trace);
        FreshHostValues::Reset();
        CantivoPlugin plug;
        Block block;
        bool heard = false;
        for (int call : order)
        {
            switch (call)
            {
            case kSetup:
                Prepare(plug);
                break;
            case kState:
                ASSERT_GT(plug.UnserializeState(project, 0), 0);
                if (heard && plug.Unit()->Editor() != nullptr)
                {
                    EXPECT_EQ(ToolbarText(plug), wanted) << "right after setState";
                }
                break;
            case kProcess:
                plug.RunBlock(host, block.outputs, 2, kFrames);
                heard = true;
                break;
            case kAttach:
                plug.OpenWindow(nullptr);
                if (heard)
                {
                    EXPECT_EQ(ToolbarText(plug), wanted) << "right after attached";
                }
                break;
            }
        }
        EXPECT_EQ(ToolbarTextOnceSettled(plug, wanted), wanted);
        auto* editor = static_cast<CantivoEditor*>(plug.Unit()->Editor());
        ASSERT_NE(editor, nullptr);
        MelodyEditorContext* context = editor->MelodyEditor();
        ASSERT_NE(context, nullptr);
        // A loaded melody's interface update may still be on the editor's
        // thread: the tempo must end at the host's.
        for (int i = 0; i < 1000 && context->tempo.load() != 100.0f; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FLOAT_EQ(context->tempo.load(), 100.0f);
        EXPECT_EQ(ToolbarText(plug), wanted);
        ASSERT_NE(context->Model(), nullptr);
        EXPECT_EQ(context->Model()->signature.numerator, 3);

        // The preview (Space) plays its song at the host's tempo.
        if (!previewChecked)
        {
            previewChecked = true;
            const uint32_t handled = plug.HostKeysHandled();
            ASSERT_TRUE(plug.OnKeyDown(32, 0));
            for (int i = 0; i < 1000 && plug.HostKeysHandled() == handled; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            RTSongRendererHandler* players = plug.Unit()->SongPlayerOwner();
            RTSongRenderer* preview =
                players->FindSongRendererByCookie(context->PreviewButtonKey());
            ASSERT_NE(preview, nullptr);
            ASSERT_NE(preview->GetSong(), nullptr);
            EXPECT_FLOAT_EQ(preview->GetSong()->TempoAt(0), 100.0f);
        }
        plug.OnUIClose();
    } while (std::next_permutation(order.begin(), order.end()));
    RegisterPluginEditorFactory(previous);
}

namespace
{
// Waits (bounded) until the plug-in's state differs from before.
bool WaitForStateChange(CantivoPlugin& plug, const std::vector<uint8_t>& before)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (StateBytes(plug) != before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Four stopped blocks, then the transport plays from quarter 0 for 64 blocks
// and stops. The editor hears of the start through its mailbox thread, here
// only before playing block heardAfter: the start's hand-over waits for the
// window's looper, held until then. Returns the playing blocks' messages as
// "block offset status data1 data2".
std::vector<std::string> PlayWithTheStartHeardAfter(CantivoPlugin& plug, UIWindowBase* window,
                                                    int heardAfter)
{
    Block block;
    for (int b = 0; b < 4; ++b)
        plug.RunBlock(Transport(false), block.outputs, 2, kFrames);
    EXPECT_TRUE(plug.Unit()->Mailbox().Flush(10000));
    std::vector<std::string> lines;
    bool held = window->Lock();
    EXPECT_TRUE(held);
    for (int b = 0; b < 64; ++b)
    {
        if (b == heardAfter && held)
        {
            window->Unlock();
            held = false;
            EXPECT_TRUE(plug.Unit()->Mailbox().Flush(10000));
        }
        plug.RunBlock(Transport(true, b * kFrames / 24000.0), block.outputs, 2, kFrames);
        for (int i = 0; i < plug.OutputMidiCount(); ++i)
        {
            const plug::IMidiMsg& m = plug.OutputMidi()[i];
            std::ostringstream line;
            line << b << " " << m.offset << " " << int(m.status) << " " << int(m.data1) << " "
                 << int(m.data2);
            lines.push_back(line.str());
        }
    }
    if (held)
        window->Unlock();
    for (int b = 0; b < 8; ++b)
        plug.RunBlock(Transport(false), block.outputs, 2, kFrames);
    EXPECT_TRUE(plug.Unit()->Mailbox().Flush(10000));
    return lines;
}
} // namespace

// What the host gets is a function of what the host did: the start of the
// transport reaches the editor on its mailbox thread, and whether that
// happens in the start's block or some blocks later must not show in the
// events, block for block. Both orders are forced, with a new melody (G),
// and with the preview (Space) playing when the host starts.
TEST(CantivoPluginEditor, WhatTheHostGetsDoesNotHangOnWhenTheEditorHearsTheStart)
{
    PluginHome home;
    const PluginEditorFactory previous = RegisterPluginEditorFactory(&CreateCantivoEditor);
    {
        CantivoPlugin plug;
        Prepare(plug);
        plug.OpenWindow(nullptr);
        auto* editor = static_cast<CantivoEditor*>(plug.Unit()->Editor());
        ASSERT_NE(editor, nullptr);
        const std::vector<uint8_t> before = StateBytes(plug);
        // The new melody reaches the host's player after the key's dispatch,
        // some time after the state changed: the first start must not
        // catch the old one.
        RTSongRenderer* hostPlayer = plug.Unit()->SongPlayerOwner()->SongRendererAt(0);
        ASSERT_NE(hostPlayer, nullptr);
        const Song* oldSong = hostPlayer->GetSong();
        {
            // The same new melody every run, one with notes in the blocks
            // played.
            const cantivo_test::ScopedGlobalSeed seed(0x510E527FADE682D1ull, 0x9B05688C2B3E6C1Full);
            ASSERT_TRUE(plug.OnKeyDown('G', 0));
            ASSERT_TRUE(WaitForStateChange(plug, before));
            for (int i = 0; i < 1000 && hostPlayer->GetSong() == oldSong; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_NE(hostPlayer->GetSong(), oldSong);
        }
        for (bool preview : {false, true})
        {
            SCOPED_TRACE(preview ? "G, then Space before each start" : "G");
            std::vector<std::string> first;
            for (int heardAfter : {1, 6})
            {
                if (preview)
                {
                    const uint32_t handled = plug.HostKeysHandled();
                    ASSERT_TRUE(plug.OnKeyDown(32, 0));
                    for (int i = 0; i < 1000 && plug.HostKeysHandled() == handled; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    ASSERT_NE(plug.HostKeysHandled(), handled);
                }
                const std::vector<std::string> lines =
                    PlayWithTheStartHeardAfter(plug, editor->Window(), heardAfter);
                EXPECT_FALSE(lines.empty());
                if (first.empty())
                    first = lines;
                else
                    EXPECT_EQ(lines, first) << "heard after " << heardAfter << " blocks";
            }
        }
        plug.OnUIClose();
    }
    RegisterPluginEditorFactory(previous);
}
