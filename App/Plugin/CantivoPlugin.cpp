#include "CantivoPlugin.h"

#include "CantivoPluginUnit.h"
#include "MIDIController.h"
#include "PApplication.h"
#include "PMessage.h"
#include "PluginBridge.h"
#include "PMainQueue.h"
#include "PTaskQueue.h"
#include "PluginEditor.h"
#include "SongFragment.h"
#include "UIX11Backend.h"
#include "UIX11Display.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <thread>

uint8_t disable_ui_scaling = 0;
uint8_t use_other_render_driver = 0;

namespace
{
constexpr uint32_t fourcc(const char (&code)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

constexpr uint32_t kAlertCode = fourcc("Alrt");
constexpr uint32_t kQuitWindowCode = fourcc("QWIT");
constexpr uint32_t kAnyCode = fourcc("****");

void silence(float** outputs, int channels, int frames)
{
    for (int c = 0; c < channels; ++c)
        if (outputs[c] != nullptr)
            std::fill(outputs[c], outputs[c] + frames, 0.0f);
}

// Keeps the unit's block count raised for a scope, so that CleanUp does not
// delete the editor while this block uses it.
class BlockScope
{
public:
    explicit BlockScope(CantivoPluginUnit* unit) : m_unit(unit) { m_unit->EnterBlock(); }
    ~BlockScope() { m_unit->LeaveBlock(); }
    BlockScope(const BlockScope&) = delete;
    BlockScope& operator=(const BlockScope&) = delete;

private:
    CantivoPluginUnit* m_unit;
};
} // namespace

plug::Config CantivoPluginConfig()
{
    plug::Config config;
    config.nParams = 0;
    config.nPresets = 1;
    config.channelIOStr = "0-2";
    config.pluginName = "Cantivo";
    config.productName = "Cantivo";
    config.mfrName = "OrvandelAudioLabs";
    config.vendorVersion = 0x00010600;
    config.uniqueID = fourcc("Zarn");
    config.mfrID = fourcc("Orvl");
    config.latency = 0;
    config.plugDoesMidiIn = true;
    config.plugDoesMidiOut = true;
    config.plugDoesMPE = true;
    config.plugDoesChunks = true;
    config.plugType = 2;
    config.plugHasUI = true;
    config.plugWidth = 1200;
    config.plugHeight = 600;
    config.plugMinWidth = 600;
    config.plugMaxWidth = 10000;
    config.plugMinHeight = 300;
    config.plugMaxHeight = 10000;
    config.plugHostResize = true;
    config.bundleID = "com.OrvandelAudioLabs.vst3.Cantivo";
    config.controllers.usableCount = &GetUsableCCCount_Plugin;
    config.controllers.ccFromUsableIndex = &GetCCFromUsableIndex_Plugin;
    config.controllers.usableIndexFromCC = &GetUsableIndexFromCC_Plugin;
    config.controllers.controllerName = &GetControllerName_Plugin;
    return config;
}

CantivoPlugin::CantivoPlugin() : plug::IPlugVST3(CantivoPluginConfig())
{
    m_queuedCount = 0;
    m_lastHostRunning = false;
    m_events = new TAVstMidiEvent[kEventCapacity]();
    m_application = new PApplication(PApplication::kSignature, false);
    m_liveness = m_application->Liveness();
    m_unit = new CantivoPluginUnit(m_application);

    const int delta = m_application->Settings()->FindInt32("font_size_delta", 0);
    float minWidth = 1200.0f;
    float minHeight = 600.0f;
    if (delta >= 7)
    {
        minWidth = 1800.0f;
        minHeight = 900.0f;
    }
    else if (delta >= 3)
    {
        minWidth = 1440.0f;
        minHeight = 720.0f;
    }
    float width, height, left, top;
    m_unit->GetEditorFrame(&width, &height, &left, &top);
    m_unit->SetEditorFrame(std::max(width, minWidth), std::max(height, minHeight), left, top);

    m_application->AddMessageHandler(kAnyCode, &CantivoPlugin::app_message_handler, m_unit);
    m_unit->SetApplicationHandler(&CantivoPlugin::app_message_handler);
    m_application->Run();
}

CantivoPlugin::~CantivoPlugin()
{
    // A unit already cleaned up has posted the application's quit request
    // (and dropped our handler): the looper may be gone.
    const bool quitPosted = m_unit->IsCleanedUp();
    if (!quitPosted)
    {
        // No handler may run with the unit as its cookie once the unit goes:
        // unregister, then pass the looper's lock to let a dispatch finish.
        m_application->RemoveMessageHandler(kAnyCode, &CantivoPlugin::app_message_handler, m_unit);
        if (m_application->Lock())
            m_application->Unlock();
    }
    // A unit with an editor posts the quit request in its clean-up; without
    // one the looper would outlive the plug-in, so it is quit here.
    const bool unitPostsQuit = !quitPosted && m_unit->Editor() != nullptr;
    m_unit->Release();
    m_unit = nullptr;
    if (!quitPosted && !unitPostsQuit && m_liveness->alive.load())
        m_application->Quit();
    m_application = nullptr;
    delete[] m_events;
    m_events = nullptr;
}

// ---- Editor window hooks ----

namespace
{
// The window the editor gets, as the host's view asks for it.
constexpr const char* kViewWindowName = "appwindow";
constexpr const char* kViewWindowTitle = "Cantivo";
constexpr int32_t kViewWindowType = 1;
constexpr uint32_t kViewWindowBehaviour = 0x60003F;
// Host resizes smaller than this in both directions are rounding noise.
constexpr float kResizeSlack = 3.0f;
constexpr float kMaxViewSize = 10000.0f;
} // namespace

void* CantivoPlugin::OpenWindow(void* parent)
{
    OnUIOpen();
    if (m_unit == nullptr)
        return nullptr;
    PMessage* settings = m_application->Settings();
    uint8_t value = 0;
    disable_ui_scaling = settings->FindUInt8("disable_ui_scaling", &value) == 0 ? value : 0;
    value = 0;
    use_other_render_driver =
        settings->FindUInt8("use_other_render_driver", &value) == 0 && value != 0 ? 3 : 0;

    // Linux hosts pump their UI thread only: it becomes the window layer's
    // main thread, whatever thread created the plug-in.
    if (m_application->TaskQueue() != nullptr)
        m_application->TaskQueue()->SetMainThread(pthread_self());
    else
        PMainQueue::Main().SetMainThread(pthread_self());

    float width, height;
    m_unit->GetEditorFrame(&width, &height, nullptr, nullptr);
    UIWindowVisage* window = nullptr;
    if (parent != nullptr)
    {
        window = UIX11Backend::MakeEmbeddedWindow(
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(parent)), width, height,
            kViewWindowName, kViewWindowTitle, kViewWindowType, kViewWindowBehaviour,
            m_application);
        // A parent the server does not know leaves no platform window: the
        // editor then runs headless, as without a server.
        if (window != nullptr && !window->Backend()->Exists())
        {
            window->Quit();
            window = nullptr;
        }
        // Sizes come from the host's onSize, under the 3-point rule.
        if (window != nullptr)
            static_cast<UIX11Backend*>(window->Backend())->SetFollowsParent(false);
    }
    m_platformWindow = window;
    m_unit->CreateEditorWindow(window);
    if (window == nullptr)
        return nullptr;
    // No editor took the window (none registered, a failed start): it must
    // not stay in the host's view with nobody to close it.
    PluginEditor* editor = m_unit->Editor();
    if (editor == nullptr || !editor->HasMainWindow())
    {
        m_platformWindow = nullptr;
        window->Quit();
        return nullptr;
    }
    window->OnWindowSizeChanged(
        [this](int w, int h)
        {
            // The host answers with onSize, which finds the size in place.
            EditorResizeFromUI(w, h, true);
        });
    window->Run();
    window->Show();
    return window->GetPlatformHandle();
}

void CantivoPlugin::CloseWindow()
{
    OnUIClose();
}

void CantivoPlugin::OnParentWindowResize(int width, int height)
{
    if (m_unit == nullptr || width <= 0 || height <= 0)
        return;
    PluginEditor* editor = m_unit->Editor();
    float w = 0.0f, h = 0.0f;
    if (editor == nullptr || !editor->MainWindowFrame(&w, &h, nullptr, nullptr))
        return;
    const float newW = std::min(static_cast<float>(width), kMaxViewSize);
    const float newH = std::min(static_cast<float>(height), kMaxViewSize);
    if (std::fabs(newW - w) < kResizeSlack && std::fabs(newH - h) < kResizeSlack)
        return;
    editor->ResizeMainWindow(newW, newH);
    // The host asked for this size: getSize answers it from now on, as the
    // window it resizes will have it.
    SetEditorSize(static_cast<int>(newW), static_cast<int>(newH));
}

void CantivoPlugin::OnUIClose()
{
    if (m_unit == nullptr)
        return;
    PluginEditor* editor = m_unit->Editor();
    for (int i = 0; editor != nullptr && !editor->HasStarted() && i < 30; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The size callback must not reach the host once the view is gone.
    if (m_platformWindow != nullptr)
        m_platformWindow->OnWindowSizeChanged(nullptr);
    // A dialog or menu that our loop serves may hold the window's thread
    // waiting for its answer, and closing the window waits for that thread:
    // this view's windows close first, unanswered (the host's loop is free
    // to remove the view while one shows); another instance's stay.
    if (UIX11Display* display = m_platformWindow != nullptr ? UIX11Display::Default() : nullptr)
        display->CloseWaitedWindows(
            reinterpret_cast<uintptr_t>(m_platformWindow->GetPlatformHandle()));
    m_unit->CloseEditorWindow();
    m_platformWindow = nullptr;
    float width, height;
    m_unit->GetEditorFrame(&width, &height, nullptr, nullptr);
    SetEditorSize(static_cast<int>(width), static_cast<int>(height));
}

int CantivoPlugin::EditorEventFds(int* fds, int max)
{
    if (fds == nullptr || max <= 0)
        return 0;
    int count = 0;
    UIX11Display* display = m_platformWindow != nullptr ? UIX11Display::Default() : nullptr;
    if (display != nullptr && display->ConnectionFd() >= 0)
        fds[count++] = display->ConnectionFd();
    if (count < max && PMainQueue::Main().Fd() >= 0)
        fds[count++] = PMainQueue::Main().Fd();
    return count;
}

void CantivoPlugin::OnEditorEvents()
{
    // Never waits: X events and queued main-thread tasks only.
    UIX11Display* display = m_platformWindow != nullptr ? UIX11Display::Default() : nullptr;
    if (display != nullptr)
        display->Pump();
    else if (PMainQueue::Main().Pending() != 0)
        PMainQueue::Main().Drain();
}

bool CantivoPlugin::EndEditorModalLoops()
{
    UIX11Display* display = m_platformWindow != nullptr ? UIX11Display::Default() : nullptr;
    return display != nullptr && display->EndModalLoops(reinterpret_cast<uintptr_t>(
                                     m_platformWindow->GetPlatformHandle()));
}

bool CantivoPlugin::PostToEditorThread(void (*task)(void*), void* data)
{
    if (task == nullptr)
        return false;
    // The main queue is drained by OnEditorEvents on the host's UI thread.
    PMainQueue::Main().Submit([task, data] { task(data); });
    return true;
}

void CantivoPlugin::OnParamChange(int paramIdx)
{
    (void)paramIdx;
}

void CantivoPlugin::OnIdle() {}

uint32_t CantivoPlugin::HostKeysHandled() const
{
    if (m_unit == nullptr || m_unit->IsCleanedUp())
        return 0;
    PluginEditor* editor = m_unit->Editor();
    return editor != nullptr ? editor->HostKeysHandled() : 0;
}

bool CantivoPlugin::ToolbarText(char* text, int size) const
{
    if (m_unit == nullptr || m_unit->IsCleanedUp())
        return false;
    PluginEditor* editor = m_unit->StartedEditor();
    return editor != nullptr && editor->IsBuilt() && editor->ToolbarTimeText(text, size);
}

bool CantivoPlugin::OnKeyDown(int key, int modifiers)
{
    if (m_unit == nullptr || m_unit->IsCleanedUp())
        return false;
    PluginEditor* editor = m_unit->StartedEditor();
    return editor != nullptr && editor->IsBuilt() && editor->KeyDown(key, modifiers);
}

// ---- Audio thread ----

void CantivoPlugin::ProcessMidiMsg(const plug::IMidiMsg& msg)
{
    if (m_unit->IsCleanedUp())
        return;
    if (m_queuedCount >= kMaxQueuedMidi)
        return;
    MakeTAVstMidiEvent(&m_events[m_queuedCount], msg);
    ++m_queuedCount;
}

void CantivoPlugin::ProcessBlock(float** inputs, float** outputs, int nFrames)
{
    (void)inputs;
    if (m_unit->IsCleanedUp())
        return;
    if (outputs == nullptr || nFrames <= 0)
        return;
    const int channels = NOutChansConnected();
    m_blockFrames = nFrames;
    // A start or stop of the transport, and a bypass, end every note the host
    // still has sounding from us (a preview's, the host player's).
    const bool hostRunning = GetTimeInfo().transportIsRunning;
    const bool bypassed = GetBypassed();
    if (hostRunning != m_pairedRunning || (bypassed && !m_pairedBypassed))
        m_endAllPending = true;
    m_pairedRunning = hostRunning;
    m_pairedBypassed = bypassed;

    BlockScope scope(m_unit);
    // Heard before the editor exists too: the editor takes them when it is
    // built, however the host ordered its calls.
    const plug::ITimeInfo& time = GetTimeInfo();
    const bool tempoHeard = m_unit->NoteHostTime(time.tempo, time.numerator, time.denominator);
    if (tempoHeard || time.tempo != static_cast<double>(global_vst_tempo.load()))
        m_unit->SetHostTempo(time.tempo);

    PluginEditor* editor = m_unit->StartedEditor();
    if (editor == nullptr)
    {
        silence(outputs, channels, nFrames);
        SendEvents(m_events, 0);
        return;
    }

    TAVstTimeInfo info{};
    MakeTAVstTimeInfo(&info, time);
    info.host_id = GetHostId();
    info.sampleRate = static_cast<double>(m_unit->GetCurrentSampleRate());

    const bool running = time.transportIsRunning;
    if (running != m_lastHostRunning)
    {
        if (m_unit->StartedEditor() != nullptr)
        {
            EditorMailbox& mailbox = m_unit->Mailbox();
            if (running)
                mailbox.PostPlaybackStartSync();
            m_unit->SetHostPlaying(running);
            mailbox.PostPlaybackFast(running);
        }
        m_lastHostRunning = running;
        info.flags |= kVstTransportChanged;
    }

    int outCount = 0;
    editor = m_unit->StartedEditor();
    if (editor != nullptr)
        vst_bridge_render_midi_cantivo(editor, m_unit->SongPlayerOwner(), &info, nFrames,
                                       m_queuedCount, m_events, &outCount);
    m_queuedCount = 0;
    m_lastTimeInfo = info;

    SendEvents(m_events, outCount);
    silence(outputs, channels, nFrames);
}

bool CantivoPlugin::SendToHost(void* plugin, int32_t offset, uint8_t status, uint8_t data1,
                               uint8_t data2)
{
    plug::IMidiMsg msg;
    msg.offset = offset;
    msg.status = status;
    msg.data1 = data1;
    msg.data2 = data2;
    return static_cast<CantivoPlugin*>(plugin)->SendMidiMsg(msg);
}

int CantivoPlugin::SendEvents(const TAVstMidiEvent* events, int count)
{
    if (events == nullptr)
        return 0;
    count = std::clamp(count, 0, static_cast<int>(kEventCapacity));
    const bool endAll = m_endAllPending;
    m_endAllPending = false;
    return m_pairing.Process(events, count, m_blockFrames, endAll, GetBypassed(),
                             &CantivoPlugin::SendToHost, this);
}

void CantivoPlugin::OnReset()
{
    if (m_unit->IsCleanedUp())
        return;
    m_unit->SetHostSampleRate(static_cast<int>(GetSampleRate()));
    m_unit->SetHostTempo(GetTempo());
}

bool CantivoPlugin::app_message_handler(void* unit, PMessage* message)
{
    if (message == nullptr)
        return false;
    const uint32_t code = message->what;
    if (code != kAlertCode && code != kQuitWindowCode)
        return false;
    auto* pluginUnit = static_cast<CantivoPluginUnit*>(unit);
    PluginEditor* editor = pluginUnit != nullptr ? pluginUnit->Editor() : nullptr;
    if (editor == nullptr || !editor->HasMainWindow())
        return true;
    if (code == kAlertCode)
    {
        const char* title = message->FindString("title");
        const char* text = message->FindString("msg");
        editor->MainWindowAlert(title != nullptr ? title : "Warning",
                                text != nullptr ? text : "An unspecified error occured.");
    }
    else
    {
        editor->HideMainWindow();
    }
    return true;
}

void ReleasePluginWindowLayer()
{
    UIX11Backend::ShutDownDisplay();
}

plug::IPlugVST3* CreateCantivoPlugin()
{
    return new CantivoPlugin();
}

void MakeTAVstTimeInfo(TAVstTimeInfo* record, const plug::ITimeInfo& time)
{
    if (record == nullptr)
        return;
    record->cycleStartPos = time.cycleStart;
    record->cycleEndPos = time.cycleEnd;
    if (time.cycleStart >= 0.0 && time.cycleEnd >= 0.0)
        record->flags |= kVstCyclePosValid;
    record->samplePos = time.samplePos;
    record->ppqPos = time.ppqPos;
    if (time.ppqPos >= 0.0)
        record->flags |= kVstPpqPosValid;
    record->tempo = time.tempo;
    if (time.tempo > 0.0)
        record->flags |= kVstTempoValid;
    record->barStartPos = time.lastBar;
    if (time.lastBar >= 0.0)
        record->flags |= kVstBarsValid;
    record->timeSigNumerator = time.numerator;
    record->timeSigDenominator = time.denominator;
    if (time.numerator > 0 && time.denominator > 0)
        record->flags |= kVstTimeSigValid;
    if (time.transportIsRunning)
        record->flags |= kVstTransportPlaying;
    if (time.transportLoopEnabled)
        record->flags |= kVstTransportCycleActive;
}

void MakeIMidiMsg(plug::IMidiMsg* msg, const TAVstMidiEvent* event)
{
    if (msg == nullptr || event == nullptr)
        return;
    msg->offset = event->deltaFrames;
    msg->status = event->midiData[0];
    msg->data1 = event->midiData[1];
    msg->data2 = event->midiData[2];
}

void MakeTAVstMidiEvent(TAVstMidiEvent* event, const plug::IMidiMsg& msg)
{
    if (event == nullptr)
        return;
    std::memset(event, 0, sizeof(*event));
    event->type = 1;
    event->byteSize = 32;
    event->deltaFrames = msg.offset;
    event->midiData[0] = msg.status;
    event->midiData[1] = msg.data1;
    event->midiData[2] = msg.data2;
}

int PrintTAVstTimeInfo(const TAVstTimeInfo* record, char* buffer, size_t size)
{
    if (record == nullptr || (buffer == nullptr && size != 0))
        return -1;
    return std::snprintf(buffer, size,
                         "samplePos=%.2f  sampleRate=%.0f  nanoSeconds=%.0f  ppqPos=%.5f  "
                         "tempo=%.3f  barStartPos=%.5f  cycleStartPos=%.5f  cycleEndPos=%.5f  "
                         "timesig=%d/%d  flags=0x%X  host_id=%d\n",
                         record->samplePos, record->sampleRate, record->nanoSeconds, record->ppqPos,
                         record->tempo, record->barStartPos, record->cycleStartPos,
                         record->cycleEndPos, record->timeSigNumerator, record->timeSigDenominator,
                         static_cast<unsigned>(record->flags), record->host_id);
}
