// The editor object: construction, the first window step, the window the
// shell hands over and back, keys, notices and the ordered destruction.
#include "CantivoEditor.h"

#include "AudioEngine.h"
#include "BitmapsSVG.h"
#include "CantivoPluginUnit.h"
#include "InstrumentDB.h"
#include "KeyboardFocusHandler.h"
#include "MIDIInput.h"
#include "MelodyEditorContext.h"
#include "PApplication.h"
#include "PFilePanel.h"
#include "PModifiers.h"
#include "RTMidiEngine.h"
#include "RTSequencer.h"
#include "RTSongRendererHandler.h"
#include "Track.h"
#include "UIBackground.h"
#include "AppColors.h"
#include "UIColorManager.h"
#include "UIString.h"
#include "UITabGroup.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "UIWindowBase.h"

#include <cmath>
#include <cstdio>
#include <pthread.h>

namespace
{

void DefaultTrace(const char* line)
{
#ifndef NDEBUG
    std::fprintf(stderr, "%s\n", line);
#else
    (void)line;
#endif
}

std::atomic<EditorTraceSink> g_traceSink{&DefaultTrace};

void Trace(const char* line)
{
    EditorTraceSink sink = g_traceSink.load();
    if (sink != nullptr)
        sink(line);
}

constexpr int kEscapeKey = 27;
constexpr uint32_t kBackgroundToken = 0xF00000;

// The main tabs' callback (user data: the editor).
void editor_tab_changed(UITabGroup* group, int selection)
{
    auto* editor = group != nullptr ? static_cast<CantivoEditor*>(group->UserData()) : nullptr;
    if (editor != nullptr)
        editor->TabChanged(selection);
}

} // namespace

EditorTraceSink SetEditorTraceSink(EditorTraceSink sink)
{
    return g_traceSink.exchange(sink != nullptr ? sink : &DefaultTrace);
}

CantivoEditor::CantivoEditor(CantivoPluginUnit* unit, RTSongRendererHandler* handler,
                             PluginInitStatusCallback status, UIWindowBase* window)
    : m_status(status), m_windowFrame(0, 0, 200, 200)
{
    RegisterPreferenceItems();

    m_unit = unit;
    m_rendererHandler = handler;
    m_windowFrame = PRect(0, 0, 800, 600);
    m_lastCheckResult = 2;

    m_appContext = new Context(nullptr, "app", false, 50);
    m_appContext->SetApplication(unit != nullptr ? unit->GetApplication() : nullptr);

    m_shortcuts = new KeyboardFocusHandler([this](unsigned focus, unsigned action, bool global)
                                           { return ActionHandler(focus, action, global); });
    RegisterMelodyEditorActions(m_shortcuts);

    if (PMessage* settings = SettingsMessage())
    {
        m_hasUISettings = settings->FindMessage("uisettings", &m_uiSettings) == 0;
        PRect saved;
        m_frameFromSettings = settings->FindRect("win", &saved) == 0;
        if (m_frameFromSettings)
            m_windowFrame = saved;
        settings->FindInt32("font_scaling", &m_fontScaling);
    }
    m_fontScaling = 100;

    ComputeInitialFrame();
    char line[160];
    std::snprintf(line, sizeof(line), "Window initial frame: x=%.0f y=%.0f w=%.0f h=%.0f",
                  m_windowFrame.left, m_windowFrame.top, m_windowFrame.Width(),
                  m_windowFrame.Height());
    Status(line, 0);

    const bool windowGiven = window != nullptr;
    m_window = windowGiven
                   ? window
                   : UIWindowBase::MakeWindow(m_windowFrame, kWindowName, kCantivoVersionTitle,
                                              kWindowType, kWindowBehaviour,
                                              unit != nullptr ? unit->GetApplication() : nullptr);
    m_sharedWindow.store(m_window, std::memory_order_release);
    m_window->SetEditorObject(this);
    m_window->AddMessageHandler(PLooper::kAnyCode, &mainwindow_message_handler, this);
    m_window->AddMessageHandler(PLooper::kQuitRequest, &quitrequested_message_handler, m_window);
    m_window->SetCurrentLayerGroup(1);
    InstallFocusHook(m_window);
    m_window->SetInitialFrame(m_windowFrame);
    // The window's first root (if any) goes with its replacement.
    m_window->SetRootElement(new UIBackground(kBackgroundToken), false, true, false);
    m_window->SetTitle(kCantivoVersionTitle);
    // A window embedded in the host's view has the host's size.
    if (windowGiven && m_window->GetParentPlatformHandle() == nullptr)
        m_window->ResizeTo(m_windowFrame.Width(), m_windowFrame.Height());
    m_window->Show();
    m_window->Activate();

    RTMidiEngine::Acquire();
    RTMidiEventHandler::Acquire();
    m_midiEngine = RTMidiEngine::Default();
    if (vst_mode.load() && handler != nullptr && handler->Sequencer() != nullptr)
        handler->Sequencer()->SetVSTMode(true);

    m_audioEngine = new RTAudioEngine();
    m_audioEngine->SetSongRendererHandler(handler);
    if (handler != nullptr)
        handler->SetAudioEngine(m_audioEngine);
}

CantivoEditor* CantivoEditor::FromWindow(const UIWindowBase* window)
{
    return window != nullptr ? static_cast<CantivoEditor*>(window->EditorObject()) : nullptr;
}

CantivoEditor::~CantivoEditor()
{
    Trace("Storing preferences...");
    StorePreferences();
    ForgetColorPage();
    UnregisterSettingsVariable(&updateCheckInterval);

    // The settings controls' variables die with the editor and its context.
    EndShortcutCapture(false);
    UnregisterSettingsVariable(&useHostTempo);
    UnregisterSettingsVariable(&useHostSignature);
    UnregisterSettingsVariable(&enableHelp);
    UnregisterSettingsVariable(&helpDelay);
    if (m_melodyEditor != nullptr)
        UnregisterSettingsVariable(&m_melodyEditor->restoreScale);

    Trace("StopTimePointer...");
    SetCurrentInstrument(nullptr, nullptr, nullptr);

    Trace("Terminate mixer thread...");
    // A file panel still open would complete into this editor; one still
    // waiting for the host's thread would hold this wait for good. Only this
    // editor's panels are waited for: another instance's request may wait
    // for this very thread.
    CancelFilePanels();
    std::vector<std::shared_ptr<PFilePanelOwner>> cancelled;
    {
        std::lock_guard<std::mutex> use(m_windowUseLock);
        cancelled.swap(m_cancelledPanels);
    }
    for (const std::shared_ptr<PFilePanelOwner>& owner : cancelled)
        owner->WaitForPanels();

    // The shell detaches the window before it deletes the editor; the kept
    // window still holds the tree, so it is torn down the same way.
    UIWindowBase* window = m_window != nullptr ? m_window : m_detachedWindow;
    PMessage theme;
    UIColorManager::Default()->FlattenMsg(&theme);
    if (window != nullptr)
    {
        window->AllowLockingForOneThread(pthread_self());
        // The looper's lock before the view lock: its jobs take the view
        // lock under it.
        Trace("Locking window...");
        const bool locked = window->Lock();
        if (PMessage* settings = SettingsMessage())
        {
            settings->RemoveName("win");
            settings->AddRect("win", window->Frame());
        }
        if (locked)
            window->Unlock();
        Trace("Unlocked.");
        const bool viewLocked = window->LockViewHierarchy();
        Trace("Locking view...");
        const bool viewLocked2 = window->LockViewHierarchy();
        Trace("Closing all contexts...");
        m_appContext->CloseAllChildren();
        m_melodyEditor = nullptr;
        Trace("Quitting editor window...");
        if (viewLocked2)
            window->UnlockViewHierarchy();
        if (viewLocked)
            window->UnlockViewHierarchy();
        ShareWindows(nullptr, nullptr);
        window->SetEditorObject(nullptr);
        window->Quit();
    }
    m_window = nullptr;
    ShareWindows(nullptr, nullptr);
    m_detachedWindow = nullptr;

    // The colour manager may go with the window: its theme is read first.
    if (PMessage* settings = SettingsMessage())
    {
        settings->RemoveName("theme");
        settings->AddMessage("theme", &theme);
    }

    Trace("Stopping MIDI and audio engines");
    if (RTMidiEventHandler* input = RTMidiEventHandler::Current();
        input != nullptr && input->IsRecording())
        input->StopRecording();
    Trace("Done.");
    RTMidiEngine::Release();
    RTMidiEventHandler::Release();
    m_midiEngine = nullptr;
    Trace("Deleting audio engine");
    if (m_rendererHandler != nullptr && m_rendererHandler->AudioEngine() == m_audioEngine)
        m_rendererHandler->SetAudioEngine(nullptr);
    delete m_audioEngine;
    m_audioEngine = nullptr;
    Trace("Done.");

    Trace("Releasing fonts...");
    if (m_systemFont != nullptr)
        m_systemFont->Release();
    if (m_boldSystemFont != nullptr)
        m_boldSystemFont->Release();
    m_systemFont = nullptr;
    m_boldSystemFont = nullptr;

    Trace("Unloading preview instruments...");
    m_chordPreviewInstrument.Unload();

    m_appContext->UseExternalPreferences(false);
    m_appContext->SetExternalPreferences(nullptr);
    Trace("Deleting app_context...");
    m_melodyEditor = nullptr;
    m_appContext->Release();
    m_appContext = nullptr;
    Trace("Deleting app_context Done.");

    delete m_shortcuts;
    m_shortcuts = nullptr;
}

PMessage* CantivoEditor::SettingsMessage() const
{
    if (m_unit == nullptr || m_unit->GetApplication() == nullptr)
        return nullptr;
    return m_unit->GetApplication()->Settings();
}

void CantivoEditor::Status(const char* line, int level) const
{
    if (m_status != nullptr)
        m_status(line, level);
}

void CantivoEditor::ComputeInitialFrame()
{
    const bool controlHeld = (p_modifiers() & kModifierControl) != 0;
    const PRect screen = UIScreen::FramePoints(nullptr);
    const float screenWidth = screen.Width();
    const float screenHeight = screen.Height();
    if (m_frameFromSettings && !controlHeld)
    {
        PRect frame = m_windowFrame;
        if (!screen.Contains(PPoint(frame.left, frame.top)))
            frame.OffsetTo(screen.left + 8.0f, screen.top + 30.0f);
        // Compared with the screen's size, not its right and bottom edges.
        if (frame.right > screenWidth)
            frame.right = screenWidth;
        if (frame.bottom > screenHeight)
            frame.bottom = screenHeight;
        if (frame.right - frame.left < kMinimumSavedSize)
            frame.right = frame.left + kDefaultWidth;
        if (frame.bottom - frame.top < kMinimumSavedSize)
            frame.bottom = frame.top + kDefaultHeight;
        m_windowFrame = frame;
        return;
    }
    const float x = std::fmax(0.0f, std::floor((screenWidth - kDefaultWidth) * 0.5f));
    const float y = std::fmax(0.0f, std::floor((screenHeight - kDefaultHeight) * 0.5f));
    float width = x + kDefaultWidth > screenWidth ? screenWidth - x : kDefaultWidth;
    float height = y + kDefaultHeight > screenHeight ? screenHeight - y : kDefaultHeight;
    width = std::fmax(width, 100.0f);
    height = std::fmax(height, 100.0f);
    m_windowFrame = PRect(x, y, x + width, y + height);
}

bool CantivoEditor::ShowStartupDisplay(UIElement* group)
{
    if (m_window == nullptr || group == nullptr || !m_window->LockViewHierarchy())
        return false;
    UIElement* root = m_window->RootElement();
    if (root == nullptr)
    {
        m_window->UnlockViewHierarchy();
        return false;
    }
    const PRect frame = root->Frame();
    group->CalculateLayout(frame.Width(), frame.Height());
    group->SetSizeLimits(0.0f, frame.Width(), 0.0f, frame.Height());
    root->SetGroupKind(VERTICAL);
    root->SetMinimumViewDistance(1.0f);
    root->AddElement(group);
    m_window->UnlockViewHierarchy();
    return true;
}

bool CantivoEditor::BuildEditorWindow()
{
    PMessage* settings = SettingsMessage();
    if (settings != nullptr)
    {
        m_appContext->SetExternalPreferences(settings);
        m_appContext->UseExternalPreferences(true);
    }
    // "Dark V5", unless a theme stored since that theme became the default
    // is present; an older stored theme is set aside once.
    UIColorManager* colours = UIColorManager::Default();
    colours->SetTheme("Dark V5", false);
    if (settings != nullptr)
    {
        if (settings->FindBool("resetV5theme"))
        {
            PMessage theme;
            if (settings->FindMessage("theme", &theme) == 0)
                colours->UnflattenMsg(&theme);
        }
        else
        {
            settings->AddBool("resetV5theme", true);
        }
    }
    RegisterAppSpecificColors();
    RunAutomaticVersionCheck((p_modifiers() & kModifierControl) != 0);
    Track::SetTrackRenderCallback(nullptr, this);
    if (m_window != nullptr)
        m_window->SetHelpMode(enableHelp != 0 ? 2 : 0);

    if (PFontEngine* fonts = PFontEngine::Default())
    {
        if (m_systemFont == nullptr)
            m_systemFont = fonts->GetFont("system", 0, 0.0f);
        if (m_boldSystemFont == nullptr)
            m_boldSystemFont = fonts->GetFont("systembold", kPFontBold, 0.0f);
    }

    {
        AutoLockAndDisableUpdates lock(m_window, true);
        // The first root becomes the tabs' background. What it showed (the
        // start-up display, which the unit may still write to until the
        // build ends) stays in the tree, hidden.
        UIElement* existing = m_window != nullptr ? m_window->RootElement() : nullptr;
        auto* root = dynamic_cast<UIBackground*>(existing);
        const bool reuse = root != nullptr;
        if (reuse)
        {
            for (int i = 0; i < root->CountChildren(); ++i)
                if (UIElement* child = root->ChildAt(i); child != nullptr && child->HiddenCounter() <= 0)
                {
                    // Hidden and out of the layout: the tabs take the width.
                    child->Hide();
                    child->SetFlags(static_cast<UIFlags>(child->Flags() |
                                                         UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT));
                }
            root->colour = 0;
            root->paintKind = 0;
        }
        else
        {
            root = new UIBackground(0);
        }
        root->SetGroupKind(HORIZONTAL);
        root->SetMinimumViewDistance(0);
        root->SetSizeLimits(400, 64000, 100, 64000, 1, 0.5f);
        m_tabGroup = new UITabGroup(8);
        m_tabGroup->SetUserData(this);
        m_tabGroup->SetHookFunction(&editor_tab_changed);
        m_tabGroup->SetWindow(m_window);
        // A group of positive weight would get only what proportional
        // siblings leave: the tabs share the width by their preferred size.
        m_tabGroup->SetSizeLimits(-1, -1, -1, -1, 0);
        root->AddElement(m_tabGroup);
        if (m_melodyEditor == nullptr)
            m_melodyEditor = new MelodyEditorContext(m_appContext, m_rendererHandler);
        m_tabGroup->AddTab("Melody Editor", m_melodyEditor->CreatePanel(this));
        m_melodyEditor->CreateNewEmptyMelody();
        m_tabGroup->AddTab("Settings", GenerateSettingsPanel());
        m_tabGroup->AddTab("Support", GenerateAboutPanel());
        ShowUpdateOn(m_updateText, m_updateButton);
        if (!reuse && m_window != nullptr)
            m_window->SetRootElement(root, false, true, false);
        else if (!reuse)
            delete root;
    }

    if (m_melodyEditor != nullptr)
    {
        m_melodyEditor->PanelAttached();
        const bool locked = m_window != nullptr && m_window->LockViewHierarchy();
        if (m_window != nullptr && m_window->RootElement() != nullptr)
        {
            const PRect frame = m_window->Bounds();
            m_window->RootElement()->CalculateLayout(frame.Width(), frame.Height());
        }
        m_melodyEditor->PanelDisplayed();
        if (locked)
            m_window->UnlockViewHierarchy();
    }
    return true;
}

void CantivoEditor::TabChanged(int index)
{
    if (index < 0 || index > 31)
        return;
    if (m_window != nullptr)
        m_window->SetCurrentLayerGroup(1u << index);
    if (index == 0)
    {
        m_shortcuts->SetCurrentFocus(kMelodyFocus);
        if (m_melodyEditor != nullptr)
            m_melodyEditor->PanelDisplayed();
    }
}

bool CantivoEditor::KeyboardCommandHandler(int key, int modifiers, int character)
{
    // A pending capture of the shortcuts page takes every key, Escape too.
    if (m_keyCapture != nullptr)
        return m_keyCapture(m_keyCaptureCookie, key, modifiers, character);
    if (key == kEscapeKey && m_window != nullptr)
        m_window->CloseTopModalLayer();
    return m_shortcuts->ProcessKeyStroke(key, modifiers, character);
}

bool CantivoEditor::ActionHandler(unsigned focus, unsigned action, bool global)
{
    (void)global;
    PMessage message(action);
    if (focus == kMelodyFocus)
    {
        if (m_melodyEditor != nullptr)
        {
            // Keys arrive on the window's thread, while the host's thread
            // draws the panel and may move its tree to another window.
            MelodyEditorContext::PanelLock panel(m_melodyEditor);
            m_melodyEditor->MessageReceived(&message);
        }
    }
    else if (m_window != nullptr)
    {
        m_window->PostMessage(static_cast<int>(action));
    }
    return true;
}

// ---- PluginEditor ----

int CantivoEditor::UnflattenMelody(PBuffer* buffer)
{
    if (m_melodyEditor == nullptr || buffer == nullptr)
        return -1;
    return m_melodyEditor->UnflattenMelody(*buffer);
}

void CantivoEditor::FlattenMelody(PBuffer* buffer)
{
    if (m_melodyEditor == nullptr || buffer == nullptr)
        return;
    // The window's looper changes the melody (generation, the host's
    // signature) while the host saves its state from its own thread: the
    // record is written between two of the looper's messages, and under the
    // view lock, which the host's thread holds while its events change the
    // melody (the pointer over the phrase editor). The looper's lock first,
    // as the written order has it.
    UIWindowBase* window = m_window != nullptr ? m_window : m_detachedWindow;
    const bool locked = window != nullptr && window->Lock();
    const bool viewLocked = window != nullptr && window->LockViewHierarchy();
    m_melodyEditor->FlattenMelody(*buffer);
    if (viewLocked)
        window->UnlockViewHierarchy();
    if (locked)
        window->Unlock();
}

void CantivoEditor::UpdateUIForNewMelody(bool rebuildHeaders, bool storeInHistory)
{
    if (m_melodyEditor != nullptr)
        m_melodyEditor->UpdateUIForNewMelody(rebuildHeaders, storeInHistory);
}

void CantivoEditor::ShowMelodyError(const char* text)
{
    AddAnimatedErrorMessageV2(text);
}

bool CantivoEditor::LockViewHierarchy()
{
    return m_window != nullptr && m_window->LockViewHierarchy();
}

void CantivoEditor::UnlockViewHierarchy()
{
    // The shell unlocks after it detached the window.
    if (m_window != nullptr)
        m_window->UnlockViewHierarchy();
    else if (m_detachedWindow != nullptr)
        m_detachedWindow->UnlockViewHierarchy();
}

bool CantivoEditor::MainWindowFrame(float* width, float* height, float* left, float* top)
{
    if (m_window == nullptr)
        return false;
    const PRect frame = m_window->Frame();
    if (width != nullptr)
        *width = frame.Width();
    if (height != nullptr)
        *height = frame.Height();
    if (left != nullptr)
        *left = frame.left;
    if (top != nullptr)
        *top = frame.top;
    return true;
}

void CantivoEditor::MainWindowAlert(const char* title, const char* text)
{
    (void)title;
    AddAnimatedErrorMessageV2(text);
}

void CantivoEditor::HideMainWindow()
{
    if (m_window != nullptr)
        m_window->Hide();
}

void CantivoEditor::DetachMainWindow()
{
    if (m_window == nullptr)
        return;
    // The key prompt is a layer of this window and goes with it. The
    // window's thread reads the capture and the window under its view lock.
    UIWindowBase* window = m_window;
    {
        const bool held = window->LockViewHierarchy();
        EndShortcutCapture(true);
        m_window = nullptr;
        if (held)
            window->UnlockViewHierarchy();
    }
    ShareWindows(nullptr, nullptr);
    // A panel the view asked for goes with it, shown or not: its answer
    // would reach a window that quits below (or show at the next opening).
    CancelFilePanels();
    if (window->GetParentPlatformHandle() == nullptr)
    {
        // Headless, the window object is the element tree's holder: it is
        // kept hidden until the host opens the view again.
        window->Hide();
        m_detachedWindow = window;
        ShareWindows(nullptr, window);
        return;
    }
    // The host's window is going: the tree moves to a hidden headless
    // holder (which owns it from now on), "Closing..." stands in until the
    // platform window has quit (and deletes it). The tree moves under the
    // going window's lock (then the holder's), so work on it never sees it
    // between two windows.
    const PRect frame = window->Frame();
    UIWindowBase* holder = UIWindowBase::MakeWindow(
        PRect(0, 0, frame.Width(), frame.Height()), kWindowName, kCantivoVersionTitle,
        kWindowType, kWindowBehaviour | 0x400000,
        m_unit != nullptr ? m_unit->GetApplication() : nullptr);
    holder->SetEditorObject(this);
    holder->SetCurrentLayerGroup(1);
    const bool locked = window->LockViewHierarchy();
    UIElement* root = window->RootElement();
    window->SetRootElement(new UIString("Closing...", nullptr, 0xFF0000, false), false, false,
                           false);
    window->RemoveMessageHandler(PLooper::kAnyCode, &mainwindow_message_handler, this);
    window->SetEditorObject(nullptr);
    if (root != nullptr)
    {
        holder->SetRootElement(root, false, true, false);
        holder->Hide();
        m_detachedWindow = holder;
    }
    if (locked)
        window->UnlockViewHierarchy();
    // Not under the view lock: the window-use lock comes before it.
    if (root != nullptr)
        ShareWindows(nullptr, holder);
    if (root == nullptr)
        holder->Quit();
    // Holding no lock: Quit waits for the window's looper, whose job may
    // wait for the view lock (and gives up once it has it).
    window->Quit();
}

void CantivoEditor::ShareWindows(UIWindowBase* window, UIWindowBase* holder)
{
    std::lock_guard<std::mutex> use(m_windowUseLock);
    m_sharedWindow.store(window, std::memory_order_release);
    m_sharedHolder = holder;
}

void CantivoEditor::AttachMainWindow(void* platformWindow)
{
    auto* window = static_cast<UIWindowBase*>(platformWindow);
    if (m_window == nullptr && window == nullptr)
    {
        m_window = m_detachedWindow;
        m_detachedWindow = nullptr;
    }
    else if (m_window == nullptr)
    {
        // The kept tree moves into the host's new window, whose own first
        // root goes; the holder quits with a placeholder it deletes.
        UIWindowBase* holder = m_detachedWindow;
        m_detachedWindow = nullptr;
        UIElement* root = nullptr;
        window->SetEditorObject(this);
        window->SetCurrentLayerGroup(1);
        InstallFocusHook(window);
        // The tree moves under the holder's lock (then the window's), so
        // work on it never sees it between two windows.
        const bool holderLocked = holder != nullptr && holder->LockViewHierarchy();
        if (holderLocked)
        {
            root = holder->RootElement();
            holder->SetRootElement(new UIElement(PRect(0, 0, 1, 1), "placeholder", 0, 0, 10000,
                                                 0, 10000, 1, 0),
                                   false, false, false);
            holder->SetEditorObject(nullptr);
        }
        if (root == nullptr)
            root = new UIBackground(kBackgroundToken);
        window->SetRootElement(root, false, true, false);
        if (holderLocked)
            holder->UnlockViewHierarchy();
        float minW = 0, maxW = 0, minH = 0, maxH = 0;
        root->GetSizeLimits(&minW, &maxW, &minH, &maxH);
        const float dpi = window->GetDPIScale();
        window->SetSizeLimits(minW / dpi, maxW / dpi, minH / dpi, maxH / dpi);
        m_window = window;
        // Out of other threads' reach before it quits.
        ShareWindows(m_window, nullptr);
        if (holder != nullptr)
            holder->Quit();
    }
    ShareWindows(m_window, nullptr);
    if (m_window == nullptr)
        return;
    m_window->AddMessageHandler(PLooper::kAnyCode, &mainwindow_message_handler, this);
    m_window->Show();
    m_window->PostMessage(static_cast<int>(p_fourcc("TMPO")));
}

std::shared_ptr<PFilePanelOwner> CantivoEditor::FilePanelOwner()
{
    std::lock_guard<std::mutex> use(m_windowUseLock);
    if (m_filePanels == nullptr)
        m_filePanels = std::make_shared<PFilePanelOwner>();
    return m_filePanels;
}

void CantivoEditor::CancelFilePanels()
{
    std::shared_ptr<PFilePanelOwner> going;
    {
        std::lock_guard<std::mutex> use(m_windowUseLock);
        going = std::move(m_filePanels);
        m_filePanels = nullptr;
        // Kept so that the editor's end waits for their panel threads.
        if (going != nullptr)
            m_cancelledPanels.push_back(going);
    }
    // Outside the lock: Cancel waits for a completion under way.
    if (going != nullptr)
        going->Cancel();
}

void CantivoEditor::InstallFocusHook(UIWindowBase* window)
{
    // Shortcuts follow the window's keyboard focus; a change repaints.
    window->SetFocusHook(
        [this](UIWindowBase* w, bool focused)
        {
            if (m_shortcuts != nullptr && m_shortcuts->EnableFocus(focused))
                w->Invalidate();
        });
}

void CantivoEditor::ResizeMainWindow(float width, float height)
{
    if (m_window != nullptr)
        m_window->ResizeTo(width, height, false);
}

// ---- Factory ----

PluginEditor* CreateCantivoEditor(CantivoPluginUnit* unit, RTSongRendererHandler* owner,
                                  PluginInitStatusCallback callback, void* window)
{
    // window: the platform window the plug-in made for the host's view, or
    // null (no X server, no parent): the editor makes a headless one.
    return new CantivoEditor(unit, owner, callback, static_cast<UIWindowBase*>(window));
}

void RegisterCantivoEditor()
{
    // Widgets and styled text reach the icon set through the kits' hook.
    InstallSVGIcons();
    RegisterPluginEditorFactory(&CreateCantivoEditor);
}

Instrument* GetSelectedLoadedInstrument(int index)
{
    (void)index;
    if (instrument_database == nullptr)
        return nullptr;
    return instrument_database->FindInstrumentInGroup("Plug-in Host", "Host");
}

void CantivoEditor::RegisterAppSpecificColors()
{
    RegisterAppColors();
}
