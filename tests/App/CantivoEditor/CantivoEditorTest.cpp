// The editor object: construction (frame rule, actions, window, engines),
// the first window step, tab changes, the key path to the Melody Editor,
// the ordered destruction and the shell's factory, on a real plug-in unit.
#include "CantivoEditor.h"

#include "AudioEngine.h"
#include "CantivoPluginUnit.h"
#include "InstrumentDB.h"
#include "KeyboardFocusHandler.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorWindowPort.h"
#include "PApplication.h"
#include "PBuffer.h"
#include "PModifiers.h"
#include "RTSequencer.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "TestSupport.h"
#include "ThreadSupport.h"
#include "UIBackground.h"
#include "UIColorManager.h"
#include "UIString.h"
#include "UITabGroup.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::mutex g_linesLock;
std::vector<std::string> g_statusLines;
std::vector<std::string> g_traceLines;

void RecordStatus(const char* line, int level)
{
    std::lock_guard<std::mutex> guard(g_linesLock);
    g_statusLines.push_back(std::to_string(level) + ":" + line);
}

void RecordTrace(const char* line)
{
    std::lock_guard<std::mutex> guard(g_linesLock);
    g_traceLines.push_back(line);
}

// A temporary HOME with a data folder, an application (never run) and the
// plug-in unit the editor belongs to. Settings are added before Make().
class EditorRig
{
public:
    EditorRig()
    {
        std::filesystem::create_directories(m_home.Path() + "/Documents/Cantivo/Settings");
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        std::lock_guard<std::mutex> guard(g_linesLock);
        g_statusLines.clear();
        g_traceLines.clear();
    }
    ~EditorRig()
    {
        delete editor;
        unit->Release();
        delete app;
        p_set_modifiers(0);
    }
    CantivoEditor* Make()
    {
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), &RecordStatus, nullptr);
        return editor;
    }
    PMessage* Settings() { return app->Settings(); }

    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;

private:
    cantivo_test::TempHome m_home;
};

struct ScreenScope
{
    ScreenScope(float w, float h) : previous(UIScreen::SetFramePoints(w, h)) {}
    ~ScreenScope() { UIScreen::SetFramePoints(previous.Width(), previous.Height()); }
    PRect previous;
};

} // namespace

TEST(CantivoEditorFrame, SavedAndCentredFramesFollowTheScreen)
{
    struct Case
    {
        const char* name;
        bool saved;
        PRect win;
        uint32_t modifiers;
        float screenW, screenH;
        PRect expected;
    };
    const Case cases[] = {
        {"small saved frame grows", true, PRect(10, 10, 60, 60), 0, 1920, 1080,
         PRect(10, 10, 1010, 610)},
        {"control ignores the saved frame", true, PRect(10, 10, 60, 60), kModifierControl, 1280,
         800, PRect(140, 100, 1140, 700)},
        {"centred without a saved frame", false, PRect(), 0, 1280, 800, PRect(140, 100, 1140, 700)},
        {"corner off screen moves to (8, 30)", true, PRect(-500, 50, 300, 700), 0, 1920, 1080,
         PRect(8, 30, 808, 680)},
        {"edges cut to the screen's size", true, PRect(100, 100, 2500, 1500), 0, 1920, 1080,
         PRect(100, 100, 1920, 1080)},
        {"screen smaller than the default", false, PRect(), 0, 800, 500, PRect(0, 0, 800, 500)},
        {"tiny screen keeps 100 x 100", false, PRect(), 0, 60, 50, PRect(0, 0, 100, 100)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScreenScope screen(c.screenW, c.screenH);
        EditorRig rig;
        if (c.saved)
            rig.Settings()->AddRect("win", c.win);
        p_set_modifiers(c.modifiers);
        CantivoEditor* editor = rig.Make();
        const PRect frame = editor->WindowFrame();
        EXPECT_EQ(frame.left, c.expected.left);
        EXPECT_EQ(frame.top, c.expected.top);
        EXPECT_EQ(frame.right, c.expected.right);
        EXPECT_EQ(frame.bottom, c.expected.bottom);
        EXPECT_EQ(editor->FrameFromSettings(), c.saved);
        EXPECT_EQ(editor->Window()->GetInitialFrame().right, c.expected.right);
    }
}

TEST(CantivoEditorConstruction, ActionsWindowEnginesAndSettings)
{
    ScreenScope screen(1280, 800);
    EditorRig rig;
    PMessage ui;
    ui.AddInt32("probe", 7);
    rig.Settings()->AddMessage("uisettings", &ui);
    rig.Settings()->AddInt32("font_scaling", 150);
    CantivoEditor* editor = rig.Make();

    {
        std::lock_guard<std::mutex> guard(g_linesLock);
        ASSERT_FALSE(g_statusLines.empty());
        EXPECT_EQ(g_statusLines[0], "0:Window initial frame: x=140 y=100 w=1000 h=600");
    }
    EXPECT_TRUE(editor->HasUISettings());
    EXPECT_EQ(editor->UISettings().FindInt32("probe", 0), 7);

    KeyboardFocusHandler* shortcuts = editor->ShortcutRegistry();
    ASSERT_NE(shortcuts, nullptr);
    EXPECT_EQ(shortcuts->CurrentFocus(), kMelodyEditorFocus);
    EXPECT_FALSE(shortcuts->AllowGlobalShortcutsForCurrentFocus());
    int actions = 0;
    while (shortcuts->ActionAt(actions) != nullptr)
        ++actions;
    EXPECT_EQ(actions, 22);
    EXPECT_EQ(shortcuts->ActionAt(0)->actionID, p_fourcc("ME>>"));

    UIWindowBase* window = editor->Window();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->Name(), "editorwindow");
    EXPECT_STREQ(window->Title().String(), "Cantivo v1.6.0 (x64)");
    EXPECT_EQ(window->Type(), 1);
    EXPECT_EQ(window->Behaviour(), 0x24003Fu);
    EXPECT_EQ(window->CurrentLayerGroup(), 1u);
    EXPECT_FALSE(window->IsHidden());
    EXPECT_GE(window->CountActivations(), 1);
    EXPECT_EQ(window->Application(), rig.app);

    Context* app = editor->AppContext();
    ASSERT_NE(app, nullptr);
    EXPECT_STREQ(app->Name().String(), "app");
    EXPECT_EQ(app->Parent(), nullptr);
    EXPECT_EQ(app->Looper(), nullptr);
    EXPECT_EQ(app->Application(), rig.app);
    EXPECT_EQ(editor->MelodyEditor(), nullptr);
    EXPECT_EQ(editor->LastCheckResult(), 2);

    // The unit runs as a plug-in: the sequencer follows the host.
    RTSongRendererHandler* owner = rig.unit->SongPlayerOwner();
    EXPECT_TRUE(vst_mode.load());
    ASSERT_NE(owner->Sequencer(), nullptr);
    EXPECT_TRUE(owner->Sequencer()->VSTMode());
    ASSERT_NE(editor->AudioEngineFront(), nullptr);
    EXPECT_EQ(owner->AudioEngine(), editor->AudioEngineFront());
    EXPECT_EQ(editor->AudioEngineFront()->SongRendererHandler(), owner);
}

// The window carries its editor object while the editor lives; the pointer
// is cleared before the window quits.
TEST(CantivoEditorConstruction, TheWindowKnowsItsEditorUntilItQuits)
{
    EXPECT_EQ(CantivoEditor::FromWindow(nullptr), nullptr);
    EditorRig rig;
    CantivoEditor* editor = rig.Make();
    UIWindowBase* window = editor->Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CantivoEditor::FromWindow(window), editor);
    bool clearedAtQuit = false;
    window->SetQuitHook([&](UIWindowBase* w) { clearedAtQuit = w->EditorObject() == nullptr; });
    delete editor;
    rig.editor = nullptr;
    EXPECT_TRUE(clearedAtQuit);
}

TEST(CantivoEditorBuild, MelodyEditorUnderAppWithTheSettingsAsPreferences)
{
    EditorRig rig;
    PMessage melody;
    melody.AddInt32("me_short_chord_names", 1);
    rig.Settings()->AddMessage("melodyeditor", &melody);
    CantivoEditor* editor = rig.Make();
    editor->enableHelp = 0;
    EXPECT_TRUE(editor->BuildEditorWindow());

    EXPECT_EQ(editor->AppContext()->Preferences(), rig.Settings());
    MelodyEditorContext* context = editor->MelodyEditor();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(editor->HasMelodyEditorContext());
    EXPECT_EQ(context->Parent(), editor->AppContext());
    EXPECT_EQ(editor->AppContext()->FindContext("melodyeditor"), context);
    EXPECT_EQ(context->Players(), rig.unit->SongPlayerOwner());
    EXPECT_NE(context->Model(), nullptr);
    EXPECT_EQ(context->shortChordNames, 1);
    EXPECT_EQ(editor->Window()->HelpMode(), 0);
    // The first window step leaves the updates balanced and the lock free.
    EXPECT_EQ(editor->Window()->UpdateCount(), 0);
    EXPECT_GE(editor->Window()->CountRepaints(), 1);

    // The state record goes through the context.
    PBuffer record;
    editor->FlattenMelody(&record);
    EXPECT_GT(record.WrittenSize(), 8);
    record.SetCursor(0);
    EXPECT_EQ(editor->UnflattenMelody(&record), 0);
    EXPECT_EQ(editor->UnflattenMelody(nullptr), -1);
}

// The host saves its state on a thread of its own while the pointer moves
// over the phrase editor on the host's thread, which changes the melody's
// selection under the view lock: the record is written under that lock too
// (the sanitizer build proves it).
TEST(CantivoEditorBuild, TheStateIsWrittenUnderTheViewLockTheHoverChangesTheMelodyUnder)
{
    EditorRig rig;
    CantivoEditor* editor = rig.Make();
    ASSERT_TRUE(editor->BuildEditorWindow());
    MelodyEditorContext* context = editor->MelodyEditor();
    ASSERT_NE(context, nullptr);
    UIWindowBase* window = editor->Window();
    ASSERT_TRUE(window->LockViewHierarchy());
    context->PhraseRegionChanged(0); // a melody with notes
    window->UnlockViewHierarchy();

    std::atomic<bool> stop{false};
    std::atomic<int> saved{0};
    std::thread host(
        [&]
        {
            while (!stop.load())
            {
                PBuffer record;
                editor->FlattenMelody(&record);
                if (record.WrittenSize() > 8)
                    saved.fetch_add(1);
            }
        });
    for (int i = 0; i < 20 || saved.load() < 3; i++)
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        context->PhraseRegionChanged(i % 2);
        window->UnlockViewHierarchy();
    }
    stop = true;
    host.join();
    EXPECT_GE(saved.load(), 3);
}

TEST(CantivoEditorBuild, DarkV5AndTheApplicationColoursBeforeAStoredThemeIsTrusted)
{
    // The window holds the colour manager, so it is asked for each time.
    for (bool keySet : {false, true})
    {
        EditorRig rig;
        CantivoEditor* editor = rig.Make();
        UIColorManager* colours = UIColorManager::Default();
        colours->SetTheme("Dark V5", false);
        colours->SetRGBColor(0x200000, 0xFF0000FF);
        PMessage theme;
        colours->FlattenMsg(&theme);
        rig.Settings()->AddMessage("theme", &theme);
        if (keySet)
            rig.Settings()->AddBool("resetV5theme", true);
        colours->SetTheme("Dark", false);
        editor->BuildEditorWindow();
        colours = UIColorManager::Default();
        EXPECT_TRUE(rig.Settings()->FindBool("resetV5theme"));
        // A theme stored before the key existed is set aside once; with the
        // key it is applied over "Dark V5".
        if (keySet)
            EXPECT_EQ(colours->GetRGBColor(0x200000), 0xFF0000FFu);
        else
            EXPECT_NE(colours->GetRGBColor(0x200000), 0xFF0000FFu);
        // The kit's note-kind tokens are gone: they resolve to themselves.
        EXPECT_EQ(colours->GetRGBColor(0x2C0000), 0x2C0000u);
    }
}

TEST(CantivoEditorBuild, TabChangesKeepTheMelodyFocus)
{
    EditorRig rig;
    CantivoEditor* editor = rig.Make();
    editor->BuildEditorWindow();
    KeyboardFocusHandler* shortcuts = editor->ShortcutRegistry();
    shortcuts->RegisterFocus(p_fourcc("othr"), "Other", false);

    editor->TabChanged(1); // "Settings"
    EXPECT_EQ(editor->Window()->CurrentLayerGroup(), 2u);
    EXPECT_EQ(shortcuts->CurrentFocus(), kMelodyEditorFocus);
    editor->TabChanged(2);
    EXPECT_EQ(editor->Window()->CurrentLayerGroup(), 4u);

    shortcuts->SetCurrentFocus(p_fourcc("othr"));
    editor->TabChanged(0);
    EXPECT_EQ(editor->Window()->CurrentLayerGroup(), 1u);
    EXPECT_EQ(shortcuts->CurrentFocus(), kMelodyEditorFocus);
}

TEST(CantivoEditorKeys, EscapeClosesTheModalLayerAndOtherGroupsPostToTheWindow)
{
    EditorRig rig;
    CantivoEditor* editor = rig.Make();
    UIWindowBase* window = editor->Window();
    window->AddLayer(UIWindowBase::kLayerModal | UIWindowBase::kLayerCloseOnClickOutside, 1);
    editor->KeyboardCommandHandler(27, 0, 27);
    EXPECT_EQ(window->CountLayers(), 0);

    // An action of another group reaches the window as a message.
    std::atomic<int> seen{0};
    window->AddMessageHandler(
        p_fourcc("othA"),
        [](void* cookie, PMessage*)
        {
            static_cast<std::atomic<int>*>(cookie)->fetch_add(1);
            return true;
        },
        &seen);
    KeyboardFocusHandler* shortcuts = editor->ShortcutRegistry();
    shortcuts->RegisterFocus(p_fourcc("othr"), "Other", false);
    shortcuts->RegisterAction(p_fourcc("othr"), p_fourcc("othA"), false, "Other action", 'Q', 0, 0,
                              0);
    shortcuts->SetCurrentFocus(p_fourcc("othr"));
    EXPECT_TRUE(editor->KeyboardCommandHandler('Q', 0, 'q'));
    for (int i = 0; i < 200 && seen.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(seen.load(), 1);
    // Without a Melody Editor a 'melo' action is carried out as nothing.
    shortcuts->SetCurrentFocus(kMelodyEditorFocus);
    EXPECT_TRUE(editor->KeyboardCommandHandler(71, 0, 'g'));
}

namespace
{
// The window side of a panel with the buttons' states kept: what the
// window draws as pressed.
class ButtonPort : public MelodyEditorWindowPort
{
public:
    using MelodyEditorWindowPort::MelodyEditorWindowPort;
    void SetButtonState(uint32_t button, int state) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_states[button].push_back(state);
    }
    std::vector<int> States(uint32_t button)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_states[button];
    }
    int Current(uint32_t button)
    {
        std::vector<int> states = States(button);
        return states.empty() ? 0 : states.back();
    }

private:
    std::mutex m_lock;
    std::map<uint32_t, std::vector<int>> m_states;
};

std::vector<uint8_t> HostState(CantivoPluginUnit* unit)
{
    PBuffer chunk;
    if (unit->Flatten(chunk) != 0)
        return {};
    const auto* data = static_cast<const uint8_t*>(chunk.Data());
    return std::vector<uint8_t>(data, data + chunk.WrittenSize());
}
// The port leaves on the window's thread, as a panel does; then the editor
// closes.
void RemovePortAndClose(EditorRig& rig, CantivoEditor* editor, ButtonPort* port)
{
    std::atomic<bool> gone{false};
    editor->Window()->PostLambda(
        [&]
        {
            editor->MelodyEditor()->SetPanelPort(nullptr);
            delete port;
            gone = true;
        });
    for (int i = 0; i < 400 && !gone.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(gone.load());
    rig.unit->CloseEditorWindow();
    rig.unit->CleanUp();
    RegisterPluginEditorFactory(nullptr);
}
} // namespace

// The port goes with the tree, under the view lock (a window's Quit, the
// editor closing); its posted work must take that lock before the port's own
// lock, or a closer holding the view lock waits for work that waits for it.
// The work runs under the view lock of the port's window; the sanitizer's
// lock-order check sees the two takes below in one order only.
TEST(MelodyEditorWindowPortWork, RunsUnderTheViewLockSoThePortCanGoUnderIt)
{
    auto* window =
        new UIWindowVisage(PRect(0, 0, 100, 100), "port", "P", 1, 0, nullptr, nullptr);
    window->Run();
    auto* port = new ButtonPort(window);
    std::atomic<int> ran{0};
    std::atomic<bool> heldByWork{false};
    port->PostToWindow(
        [&]
        {
            heldByWork = window->ViewHierarchyLocker().IsHeldByCurrentThread();
            // What a panel step does: its panel lock is the view lock.
            if (window->LockViewHierarchy())
                window->UnlockViewHierarchy();
            ran.fetch_add(1);
        });
    ASSERT_TRUE(cantivo_test::WaitUntil([&] { return ran.load() == 1; }));
    EXPECT_TRUE(heldByWork.load());

    // The tree goes under the view lock, and the port with it; work posted
    // meanwhile waits for the lock and finds the port gone.
    const bool gone = cantivo_test::FinishesWithin(
        [&]
        {
            ASSERT_TRUE(window->LockViewHierarchy());
            port->PostToWindow([&] { ran.fetch_add(1); });
            delete port;
            window->UnlockViewHierarchy();
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(gone) << "the port waited for its work under the view lock";
    std::atomic<bool> drained{false};
    window->PostLambda([&] { drained = true; });
    ASSERT_TRUE(cantivo_test::WaitUntil([&] { return drained.load(); }));
    EXPECT_EQ(ran.load(), 1);
    window->Quit();
}

// G and M through the view's key path: a host reading the state on its own
// thread gets the new melody while the button is still shown pressed (the
// window thread no longer holds its lock through the pause), and the window
// releases the button afterwards.
TEST(CantivoEditorKeys, GenerateAndMutateLetTheHostReadTheStateWhileTheButtonShowsPressed)
{
    EditorRig rig;
    RegisterCantivoEditor();
    rig.unit->CreateEditorWindow(nullptr);
    auto* editor = dynamic_cast<CantivoEditor*>(rig.unit->Editor());
    ASSERT_NE(editor, nullptr);
    auto* port = new ButtonPort(editor->Window());
    editor->MelodyEditor()->SetPanelPort(port);

    const struct
    {
        int key;
        uint32_t button;
    } cases[] = {{'G', MelodyEditorPanelPort::kGenerateButton},
                 {'M', MelodyEditorPanelPort::kMutateButton}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<char>(c.key));
        const std::vector<uint8_t> before = HostState(rig.unit);
        ASSERT_FALSE(before.empty());
        std::atomic<int> shownWhenRead{-1};
        std::thread host(
            [&]
            {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (std::chrono::steady_clock::now() < deadline)
                {
                    if (HostState(rig.unit) != before)
                    {
                        shownWhenRead = port->Current(c.button);
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        ASSERT_TRUE(editor->KeyDown(c.key, 0));
        host.join();
        EXPECT_EQ(shownWhenRead.load(), 1);
        for (int i = 0; i < 400 && port->Current(c.button) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(port->States(c.button), (std::vector<int>{1, 0}));
    }

    RemovePortAndClose(rig, editor, port);
}

// A new melody made on the window's thread hands the host player its song
// only once the dispatch has let go of the window's lock: within the
// dispatch the player still has the song before, right after it the new one.
TEST(CantivoEditorKeys, TheHostSongFollowsTheNewMelodyAfterTheWindowsDispatch)
{
    EditorRig rig;
    RegisterCantivoEditor();
    rig.unit->CreateEditorWindow(nullptr);
    auto* editor = dynamic_cast<CantivoEditor*>(rig.unit->Editor());
    ASSERT_NE(editor, nullptr);
    RTSongRenderer* host = editor->MelodyEditor()->HostPlayer();
    ASSERT_NE(host, nullptr);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        std::atomic<Song*> before{nullptr};
        std::atomic<Song*> inDispatch{nullptr};
        std::atomic<Song*> after{nullptr};
        std::atomic<bool> done{false};
        editor->Window()->PostLambda(
            [&]
            {
                before = host->GetSong();
                editor->MelodyEditor()->GenerateNewMelody();
                inDispatch = host->GetSong();
            });
        editor->Window()->PostLambda(
            [&]
            {
                after = host->GetSong();
                done = true;
            });
        ASSERT_TRUE(cantivo_test::WaitUntil([&] { return done.load(); }));
        EXPECT_EQ(inDispatch.load(), before.load());
        EXPECT_NE(after.load(), before.load());
    }
    rig.unit->CloseEditorWindow();
    rig.unit->CleanUp();
    RegisterPluginEditorFactory(nullptr);
}

TEST(CantivoEditorDestruction, StepsInOrderWithTheFrameAndPreferencesStored)
{
    EditorTraceSink previous = SetEditorTraceSink(&RecordTrace);
    {
        EditorRig rig;
        CantivoEditor* editor = rig.Make();
        editor->BuildEditorWindow();
        editor->MelodyEditor()->shortChordNames = 1;
        editor->Window()->MoveTo(33, 44);
        RTSongRendererHandler* owner = rig.unit->SongPlayerOwner();
        delete editor;
        rig.editor = nullptr;

        const std::vector<std::string> expected = {"Storing preferences...",
                                                   "StopTimePointer...",
                                                   "Terminate mixer thread...",
                                                   "Locking window...",
                                                   "Unlocked.",
                                                   "Locking view...",
                                                   "Closing all contexts...",
                                                   "Quitting editor window...",
                                                   "Stopping MIDI and audio engines",
                                                   "Done.",
                                                   "Deleting audio engine",
                                                   "Done.",
                                                   "Releasing fonts...",
                                                   "Unloading preview instruments...",
                                                   "Deleting app_context...",
                                                   "Deleting app_context Done."};
        {
            std::lock_guard<std::mutex> guard(g_linesLock);
            EXPECT_EQ(g_traceLines, expected);
        }
        PRect win;
        ASSERT_EQ(rig.Settings()->FindRect("win", &win), 0);
        EXPECT_EQ(win.left, 33.0f);
        EXPECT_EQ(win.top, 44.0f);
        EXPECT_EQ(rig.Settings()->CountNames("win"), 1);
        // The Melody Editor stored its own preferences while it closed.
        PMessage melody;
        ASSERT_EQ(rig.Settings()->FindMessage("melodyeditor", &melody), 0);
        EXPECT_EQ(melody.FindInt32("me_short_chord_names", 0), 1);
        EXPECT_EQ(owner->AudioEngine(), nullptr);
    }
    SetEditorTraceSink(previous);
}

TEST(CantivoEditorFactory, TheUnitBuildsReattachesAndDeletesTheEditor)
{
    EditorRig rig;
    RegisterCantivoEditor();
    EXPECT_EQ(RegisteredPluginEditorFactory(), &CreateCantivoEditor);
    rig.unit->CreateEditorWindow(nullptr);
    auto* editor = dynamic_cast<CantivoEditor*>(rig.unit->Editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->HasStarted());
    EXPECT_TRUE(editor->IsBuilt());
    EXPECT_TRUE(editor->HasMelodyEditorContext());
    UIWindowBase* window = editor->Window();
    // The Melody Editor's preview instrument is the host's, whatever the index.
    Instrument* host = GetSelectedLoadedInstrument(3);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host, instrument_database->FindInstrumentInGroup("Plug-in Host", "Host"));

    // The host closes the view and opens it again: the same window comes back.
    editor->Window()->MoveTo(21, 22);
    rig.unit->CloseEditorWindow();
    EXPECT_FALSE(editor->HasMainWindow());
    EXPECT_TRUE(window->IsHidden());
    rig.unit->CreateEditorWindow(nullptr);
    EXPECT_EQ(editor->Window(), window);
    EXPECT_FALSE(window->IsHidden());
    EXPECT_TRUE(editor->LockViewHierarchy());
    editor->UnlockViewHierarchy();
    float w, h, l, t;
    ASSERT_TRUE(editor->MainWindowFrame(&w, &h, &l, &t));
    EXPECT_EQ(l, 21.0f);

    // Closed, then destroyed: the detached window is torn down with the
    // frame and the Melody Editor's preferences stored.
    editor->MelodyEditor()->shortChordNames = 1;
    rig.unit->CloseEditorWindow();
    rig.unit->CleanUp();
    EXPECT_EQ(rig.unit->Editor(), nullptr);
    EXPECT_EQ(rig.Settings()->FindRect("win").left, 21.0f);
    PMessage melody;
    ASSERT_EQ(rig.Settings()->FindMessage("melodyeditor", &melody), 0);
    EXPECT_EQ(melody.FindInt32("me_short_chord_names", 0), 1);
    RegisterPluginEditorFactory(nullptr);
}

TEST(CantivoEditorFactory, ASavedStateReloadsIntoAFreshInstance)
{
    RegisterCantivoEditor();
    auto melodyBytes = [](CantivoEditor* editor)
    {
        PBuffer record;
        editor->FlattenMelody(&record);
        const auto* data = static_cast<const uint8_t*>(record.Data());
        return std::vector<uint8_t>(data, data + record.WrittenSize());
    };
    PBuffer chunk;
    std::vector<uint8_t> saved;
    {
        EditorRig rig;
        rig.unit->CreateEditorWindow(nullptr);
        auto* editor = dynamic_cast<CantivoEditor*>(rig.unit->Editor());
        ASSERT_NE(editor, nullptr);
        // G through the view's key path, then wait until the window ran it.
        const int history = editor->MelodyEditor()->HistoryCount();
        ASSERT_TRUE(editor->KeyDown(71, 0));
        std::atomic<bool> done{false};
        editor->Window()->PostLambda([&done] { done.store(true); });
        for (int i = 0; i < 400 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(done.load());
        EXPECT_EQ(editor->MelodyEditor()->HistoryCount(), history + 1);
        saved = melodyBytes(editor);
        ASSERT_EQ(rig.unit->Flatten(chunk), 0);
        rig.unit->CloseEditorWindow();
        rig.unit->CleanUp();
    }
    {
        // The chunk arrives before the view opens, as a host loads a project.
        EditorRig rig;
        chunk.SetCursor(0);
        ASSERT_EQ(rig.unit->Unflatten(chunk), 0);
        rig.unit->CreateEditorWindow(nullptr);
        auto* editor = dynamic_cast<CantivoEditor*>(rig.unit->Editor());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(melodyBytes(editor), saved);
        rig.unit->CloseEditorWindow();
        rig.unit->CleanUp();
    }
    RegisterPluginEditorFactory(nullptr);
}

namespace
{
// A window as the plug-in makes it for the host's view: embedded in a
// parent (any id will do in memory).
UIWindowBase* MakeViewWindow(PApplication* app, float width, float height)
{
    return UIWindowVisage::MakeWindow(reinterpret_cast<void*>(uintptr_t{0x1234}), width, height,
                                      "appwindow", "Cantivo", 1, 0x60003F, app);
}

std::atomic<int> g_tempoPosts{0};
bool CountTempo(void*, PMessage*)
{
    g_tempoPosts.fetch_add(1);
    return false;
}
} // namespace

// With the start-up display's switch set the first window shows its lines:
// the root becomes a vertical group holding the display, limited to the
// root's size; once built, the root holds the tabs, the tree owns the
// display (hidden) and the unit forgets it.
TEST(CantivoEditorFactory, TheStartupDisplayShowsInTheFirstWindow)
{
    write_init_to_window.store(true);
    {
        EditorRig rig;
        RegisterCantivoEditor();
        ASSERT_NE(init_group, nullptr);
        UIElement* group = init_group;
        UIWindowBase* window = MakeViewWindow(rig.app, 1200, 600);
        rig.unit->CreateEditorWindow(window);
        auto* editor = dynamic_cast<CantivoEditor*>(rig.unit->Editor());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(init_group, nullptr);
        ASSERT_TRUE(window->LockViewHierarchy());
        UIElement* root = window->RootElement();
        EXPECT_EQ(root->GroupKind(), HORIZONTAL);
        ASSERT_EQ(root->CountChildren(), 2);
        EXPECT_EQ(root->ChildAt(0), group);
        EXPECT_GT(group->HiddenCounter(), 0);
        EXPECT_NE(dynamic_cast<UITabGroup*>(root->ChildAt(1)), nullptr);
        ASSERT_GE(group->CountChildren(), 2);
        auto* first = dynamic_cast<UIString*>(group->ChildAt(0)->ChildAt(0));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first->Text()).rfind("Initializing Cantivo Version 1.6.0", 0), 0u);
        float minW = 0, maxW = 0, minH = 0, maxH = 0;
        group->GetSizeLimits(&minW, &maxW, &minH, &maxH);
        EXPECT_LE(maxW, root->Frame().Width());
        EXPECT_LE(maxH, root->Frame().Height());
        window->UnlockViewHierarchy();
        RegisterPluginEditorFactory(nullptr);
    }
    write_init_to_window.store(false);
}

// The host closes the view while the window's looper runs a job that takes
// the panel lock (as the job the host's stop posts does), and the job waits
// for the view lock while the closer holds it to move the tree out: the
// closer never waits for the looper with that lock held, and the job either
// finds the tree in the holder or its window going, and ends.
TEST(CantivoEditorFactory, ClosingTheViewNeverWaitsForAJobThatWaitsForTheViewLock)
{
    EditorRig rig;
    RegisterCantivoEditor();
    UIWindowBase* window = MakeViewWindow(rig.app, 1200, 600);
    rig.unit->CreateEditorWindow(window);
    auto* editor = dynamic_cast<CantivoEditor*>(rig.unit->Editor());
    ASSERT_NE(editor, nullptr);
    window->Run();
    MelodyEditorContext* context = editor->MelodyEditor();
    ASSERT_NE(context->PanelPort(), nullptr);

    // 1 running, 2 changed the panel, 3 gave up. Shared: a deadlocked job
    // outlives the test.
    auto job = std::make_shared<std::atomic<int>>(0);
    auto closed = std::make_shared<std::atomic<bool>>(false);
    window->PostLambda(
        [window, context, job, closed]
        {
            job->store(1);
            // Widens the race: the panel lock is asked for only once the
            // closer holds the view lock.
            shared_mutex& lock = window->ViewHierarchyLocker();
            while (!closed->load() && !window->IsQuitting() && lock.try_lock())
            {
                lock.unlock();
                std::this_thread::yield();
            }
            MelodyEditorContext::PanelLock panel(context);
            job->store(panel.Refused() ? 3 : 2);
        });
    ASSERT_TRUE(cantivo_test::WaitUntil([&] { return job->load() != 0; }));
    CantivoPluginUnit* unit = rig.unit;
    const bool finished = cantivo_test::FinishesWithin(
        [unit, closed]
        {
            unit->CloseEditorWindow();
            closed->store(true);
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(finished) << "closing the view waited for the window's looper, whose job waits "
                             "for the view lock the closer holds";
    EXPECT_GE(job->load(), 2);
    EXPECT_FALSE(editor->HasMainWindow());
    rig.unit->CleanUp();
    RegisterPluginEditorFactory(nullptr);
}

// The host's view windows: the editor's tree lives in the first, moves out
// when the host closes the view ("Closing..." stands in until that window
// quits) and into the next one, where the focus hook and 'TMPO' follow. In
// the ASan build every root is freed once.
TEST(CantivoEditorFactory, TheTreeMovesBetweenTheHostsViewWindows)
{
    EditorRig rig;
    RegisterCantivoEditor();
    UIWindowBase* first = MakeViewWindow(rig.app, 1200, 600);
    rig.unit->CreateEditorWindow(first);
    auto* editor = dynamic_cast<CantivoEditor*>(rig.unit->Editor());
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->Window(), first);
    auto* root = dynamic_cast<UIBackground*>(first->RootElement());
    ASSERT_NE(root, nullptr);
    // The first root became the tabs' background.
    EXPECT_EQ(root->Colour(), 0u);
    EXPECT_EQ(root->GroupKind(), HORIZONTAL);
    // The host's size stays: the editor does not resize an embedded window.
    EXPECT_EQ(first->Frame().Width(), 1200.0f);

    std::string closingText;
    first->SetQuitHook(
        [&closingText](UIWindowBase* w)
        {
            auto* text = dynamic_cast<UIString*>(w->RootElement());
            closingText = text != nullptr ? text->Text() : "";
        });
    rig.unit->CloseEditorWindow();
    EXPECT_EQ(closingText, "Closing...");
    EXPECT_FALSE(editor->HasMainWindow());

    UIWindowBase* second = MakeViewWindow(rig.app, 1200, 600);
    g_tempoPosts = 0;
    // Held, the window's looper keeps 'TMPO' queued until our handler is
    // the first in line.
    ASSERT_TRUE(second->Lock());
    rig.unit->CreateEditorWindow(second);
    second->AddMessageHandler(p_fourcc("TMPO"), &CountTempo, nullptr);
    second->Unlock();
    ASSERT_EQ(editor->Window(), second);
    EXPECT_EQ(second->RootElement(), root);
    EXPECT_EQ(root->Window(), second);
    for (int i = 0; i < 200 && g_tempoPosts.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_tempoPosts.load(), 1);

    // Focus leaves the window: shortcuts stop; it comes back: they resume.
    const unsigned focus = editor->ShortcutRegistry()->CurrentFocus();
    EXPECT_NE(focus, 0u);
    second->HandleFocusChanged(false);
    EXPECT_EQ(editor->ShortcutRegistry()->CurrentFocus(), 0u);
    second->HandleFocusChanged(true);
    EXPECT_EQ(editor->ShortcutRegistry()->CurrentFocus(), focus);

    // Closed again, then cleaned up: the kept tree goes with the editor.
    rig.unit->CloseEditorWindow();
    rig.unit->CleanUp();
    EXPECT_EQ(rig.unit->Editor(), nullptr);
    RegisterPluginEditorFactory(nullptr);
}
