// The editor window's message dispatch: settings values through registered
// variables only, section commands on sections of the melody only, keys to
// the Melody Editor, host signature and tempo, shortcut files, support links,
// notices, drops and the refused quit request.
#include "CantivoEditor.h"

#include "CantivoPluginUnit.h"
#include "KeyboardFocusHandler.h"
#include "MelodyEditorContext.h"
#include "PApplication.h"
#include "PFilePanel.h"
#include "PModifiers.h"
#include "POpenURL.h"
#include "RecordingPort.h"
#include "TestSupport.h"
#include "UIMenuSelector.h"
#include "UIWindowBase.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A temporary HOME with a data folder, an application that never runs, its
// plug-in unit and a built editor.
class DispatchRig
{
public:
    // Without the recording port the context keeps its panel in the window.
    explicit DispatchRig(bool recording = true) : m_recording(recording)
    {
        // The temporary home is already in place when this body runs, because m_home is a member
        // and members are constructed first. The folder is made before the application, unit and
        // editor, so they start with an existing settings folder.
        std::filesystem::create_directories(SettingsFolder());
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        editor->BuildEditorWindow();
        context = editor->MelodyEditor();
        if (m_recording)
            context->SetPanelPort(&port);
    }
    ~DispatchRig()
    {
        // The context holds a plain pointer to port, so it is detached while both still exist. The
        // same m_recording flag guards setting and clearing.
        if (m_recording)
            context->SetPanelPort(nullptr);
        // Teardown reverses the constructor: the editor was built on the unit, and the unit on the
        // application. The port and the temporary home are members, so they outlive all three.
        delete editor;
        unit->Release();
        delete app;
    }
    std::string SettingsFolder() const { return m_home.Path() + "/Documents/Cantivo/Settings"; }
    // Calls the handler directly on the calling thread and returns its result. Nothing passes
    // through the window's message queue, so the effects can be checked on the next line.
    bool Send(PMessage& message) { return mainwindow_message_handler(editor, &message); }

    RecordingPort port;
    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    // Borrowed from the editor and valid only until the editor is deleted; the rig never deletes
    // it.
    MelodyEditorContext* context = nullptr;

private:
    bool m_recording = true;
    cantivo_test::TempHome m_home;
};

// Registers a variable for one scope.
struct Registered
{
    // Declare a Registered after the variable it names, or after the rig that owns the variable.
    // Locals are destroyed in reverse order, so the address is unregistered before its memory goes
    // away.
    Registered(void* variable, int size) : variable(variable)
    {
        RegisterSettingsVariable(variable, size);
    }
    ~Registered() { UnregisterSettingsVariable(variable); }
    void* variable;
};

// Packs four characters with the first in the highest byte: "Dele" becomes 0x44656C65. The cast
// through unsigned char stops a byte above 0x7F from being sign-extended over its neighbours. The
// code must have four characters, as no length is checked.
uint32_t CodeOf(const char* code)
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// A null ptr or field leaves that entry out of the message altogether, which is how the tests send
// incomplete messages. The value is ignored when field is null.
PMessage ValueMessage(const char* code, void* ptr, const char* field, int value)
{
    PMessage message(CodeOf(code));
    if (ptr != nullptr)
        message.AddPointer("ptr", ptr);
    if (field != nullptr)
        message.AddInt32(field, value);
    return message;
}

// Records what would have been opened.
class OpenedRecorder
{
public:
    OpenedRecorder()
    {
        // The handler captures this, so the recorder must stay at one address until its destructor
        // puts the previous handler back. The lock and the list are constructed before this body,
        // so a call may arrive at once.
        m_previous = PSetOpenURLHandler(
            [this](const char* address)
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_opened.push_back(address);
                return 0;
            });
    }
    ~OpenedRecorder() { PSetOpenURLHandler(m_previous); }
    std::vector<std::string> Opened()
    {
        // Returns a copy made under the lock, so the caller can walk the result while further
        // addresses are being recorded.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_opened;
    }

private:
    POpenURLHandler m_previous;
    std::mutex m_lock;
    std::vector<std::string> m_opened;
};

// Polls for roughly two seconds, 400 rounds of 5 ms, and reports the outcome instead of failing,
// so callers wrap it in an assertion. The condition runs on the calling thread and must do its own
// locking or use atomics for data another thread changes.
bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 400; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

} // namespace

TEST(MainWindowDispatchValues, RegisteredVariablesTakeTheValue)
{
    DispatchRig rig;
    int32_t variable = 5;
    Registered reg(&variable, sizeof(variable));

    struct Case
    {
        const char* code;
        const char* field;
        int value;
        int start;
        int expected;
    };
    // '#i32' flips the bits of the value: 5 with 4 gives 1, and 1 with 4 gives 5 again. The '!i32'
    // rows show that "state" serves when "value" is absent, and that a message with neither stores
    // 0, here over a starting 7.
    const Case cases[] = {
        {"#i32", "value", 4, 5, 1}, {"#i32", "value", 4, 1, 5}, {"!i32", "value", 9, 0, 9},
        {"!i32", "state", 3, 0, 3}, {"!i32", nullptr, 0, 7, 0}, {"!ui3", "value", 2, 0, 2},
        {"Ti32", "value", 1, 0, 1}, {"Pi32", "value", 0, 1, 0}, {"Pdly", "state", 1, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.code) + (c.field ? c.field : "-"));
        // All rows share one variable, so each sets its own start; otherwise the flip rows would
        // depend on the row before.
        variable = c.start;
        PMessage message = ValueMessage(c.code, &variable, c.field, c.value);
        EXPECT_TRUE(rig.Send(message));
        EXPECT_EQ(variable, c.expected);
    }

    // The window follows the variables the editor reads.
    Registered help(&rig.editor->enableHelp, sizeof(int32_t));
    Registered delay(&rig.editor->helpDelay, sizeof(int32_t));
    // The window's help mode is not a copy of the variable: enableHelp 0 gives mode 0, but 1 gives
    // mode 2.
    PMessage helpOff = ValueMessage("Pi32", &rig.editor->enableHelp, "value", 0);
    rig.Send(helpOff);
    EXPECT_EQ(rig.editor->Window()->HelpMode(), 0);
    PMessage helpOn = ValueMessage("Pi32", &rig.editor->enableHelp, "value", 1);
    rig.Send(helpOn);
    EXPECT_EQ(rig.editor->Window()->HelpMode(), 2);
    PMessage shortDelay = ValueMessage("Pdly", &rig.editor->helpDelay, "value", 0);
    rig.Send(shortDelay);
    EXPECT_EQ(UIWindowBase::HelpWindowDelay(), 0);
    // The delay is static, shared by all windows, so the zero just stored is replaced before it
    // can carry over into later tests.
    UIWindowBase::SetHelpWindowDelay(2);
    // The value 3 checks that the window does not insist on exactly 1 to stay on top.
    PMessage onTop = ValueMessage("Ti32", &variable, "value", 3);
    rig.Send(onTop);
    EXPECT_TRUE(rig.editor->Window()->IsAlwaysOnTop());

    uint8_t flag = 0;
    Registered flagReg(&flag, 1);
    // The flag is a single byte and is stored as a truth value: 42 arrives and 1 is written.
    PMessage boo = ValueMessage("!boo", &flag, "value", 42);
    rig.Send(boo);
    EXPECT_EQ(flag, 1);
}

TEST(MainWindowDispatchValues, AddressesNotRegisteredAreNeverWritten)
{
    DispatchRig rig;
    int32_t stranger = 5;
    // Only the first of the four bytes is registered, so the others act as guard space. The value
    // 0x01010101 sent below has a 1 in every byte, so a write of any width would show in small[0]
    // or small[1].
    uint8_t small[4] = {0, 0, 0, 0};
    Registered reg(small, 1); // one byte: too small for an int32
    const int repaints = rig.editor->Window()->CountRepaints();
    for (const char* code : {"!i32", "#i32", "Ti32", "Pi32", "Pdly", "!ui3"})
    {
        SCOPED_TRACE(code);
        PMessage message = ValueMessage(code, &stranger, "value", 4);
        EXPECT_TRUE(rig.Send(message));
        PMessage tooSmall = ValueMessage(code, small, "value", 0x01010101);
        rig.Send(tooSmall);
    }
    EXPECT_EQ(stranger, 5);
    EXPECT_EQ(small[1], 0);
    EXPECT_EQ(small[0], 0);
    // '!ui3' repaints whatever the pointer, even without one.
    PMessage noPointer = ValueMessage("!ui3", nullptr, "value", 1);
    rig.Send(noPointer);
    // Three repaints, all from '!ui3': one for the stranger, one for the small variable and one
    // without a pointer. The other five codes add none when their address is refused.
    EXPECT_EQ(rig.editor->Window()->CountRepaints(), repaints + 3);
    EXPECT_FALSE(rig.editor->Window()->IsAlwaysOnTop());

    // '!Fad' stores into the context "app", and only with a value.
    PMessage fadeNoValue(p_fourcc("!Fad"));
    rig.Send(fadeNoValue);
    // The -1 is the default passed to GetInt32, so getting it back means the key was not stored.
    // Below, one message with a value sets both the "in" and the "out" key.
    EXPECT_EQ(rig.editor->AppContext()->GetInt32("panelinanimation", -1), -1);
    PMessage fade = ValueMessage("!Fad", nullptr, "value", 3);
    rig.Send(fade);
    EXPECT_EQ(rig.editor->AppContext()->GetInt32("panelinanimation", -1), 3);
    EXPECT_EQ(rig.editor->AppContext()->GetInt32("paneloutanimation", -1), 3);
}

// 'Mi32' reads the selector only while it is an element of this window; a
// selector elsewhere, or one already deleted, is never read (ASan would see
// the deleted one).
TEST(MainWindowDispatchValues, MenuSelectorValueOnlyFromALiveSelectorOfThisWindow)
{
    DispatchRig rig;
    int32_t variable = 5;
    Registered reg(&variable, sizeof(variable));
    auto selectorWith = [](int value) {
        auto* selector = new UIMenuSelector("Value", nullptr, nullptr, 0,
                                           static_cast<UIMenuSelectorHook>(nullptr));
        // The range is set before the value; 42 and 17, the values used below, both lie inside 0
        // to 100.
        selector->SetIntRange(0, 100, 1, false);
        selector->SetInt(value);
        return selector;
    };
    auto send = [&](void* ptr, UIMenuSelector* selector) {
        PMessage message(p_fourcc("Mi32"));
        if (ptr != nullptr)
            message.AddPointer("ptr", ptr);
        if (selector != nullptr)
            message.AddPointer("menuselector", selector);
        EXPECT_TRUE(rig.Send(message));
    };

    UIMenuSelector* live = selectorWith(42);
    ASSERT_NE(rig.editor->Window()->RootElement()->AddElement(live), nullptr);
    send(&variable, live);
    EXPECT_EQ(variable, 42);

    // Missing pointers, or a variable that is not registered: nothing.
    variable = 5;
    send(nullptr, live);
    send(&variable, nullptr);
    int32_t stranger = 5;
    send(&stranger, live);
    EXPECT_EQ(variable, 5);
    EXPECT_EQ(stranger, 5);

    // A selector in no window.
    UIMenuSelector* detached = selectorWith(17);
    send(&variable, detached);
    EXPECT_EQ(variable, 5);
    // This selector was never added to a window, so the test still owns it and deletes it here.
    delete detached;

    // A selector removed and deleted before its message arrives.
    ASSERT_EQ(rig.editor->Window()->RootElement()->RemoveElement(live), 0);
    // The message carries the old address of the removed selector. The handler may compare that
    // address with the window's elements but must not follow it.
    send(&variable, live);
    EXPECT_EQ(variable, 5);
}

TEST(MainWindowDispatchSections, OnlySectionsOfTheMelodyAreUsed)
{
    DispatchRig rig;
    rig.context->GenerateNewMelody();
    MelodyEditorSettings* model = rig.context->Model();
    ASSERT_NE(model, nullptr);
    const int sections = model->CountSections();
    ASSERT_GE(sections, 2);

    // A valid section object that belongs to no melody. It shows that the handler checks
    // membership, not merely that the pointer is non-null.
    MelodyEditorContext::Section foreign;
    for (const char* code : {"+Seg", "Clon", "Dele", "RegR", "RegS"})
    {
        SCOPED_TRACE(code);
        PMessage message(CodeOf(code));
        message.AddPointer("seg", &foreign);
        EXPECT_TRUE(rig.Send(message));
        PMessage none(message.what);
        EXPECT_TRUE(rig.Send(none));
    }
    EXPECT_EQ(model->CountSections(), sections);
    // Comparing the pointer as well as the count catches a command that swaps in another model
    // with the same number of sections.
    EXPECT_EQ(rig.context->Model(), model);

    PMessage remove(p_fourcc("Dele"));
    remove.AddPointer("seg", model->sections.ItemAt(0));
    rig.Send(remove);
    // The model is fetched again instead of using the earlier pointer, so the count is right even
    // if the deletion replaced the model.
    EXPECT_EQ(rig.context->Model()->CountSections(), sections - 1);
}

TEST(MainWindowDispatchKeys, GShortcutGeneratesAMelody)
{
    DispatchRig rig;
    // Modifier state is global and could linger from another test, so it is cleared before sending
    // a key that must count as a plain G.
    p_set_modifiers(0);
    const int history = rig.context->HistoryCount();
    rig.port.Clear();
    PMessage key(p_fourcc("_KYD"));
    key.AddInt32("key", 71);
    key.AddInt32("modifiers", 0);
    key.AddInt32("char", 'g');
    EXPECT_TRUE(rig.Send(key));

    MelodyEditorSettings* model = rig.context->Model();
    ASSERT_NE(model, nullptr);
    ASSERT_GT(model->CountSections(), 0);
    int total = 0;
    for (int i = 0; i < model->CountSections(); ++i)
        total += model->sections.ItemAt(i)->length;
    // The section lengths must fill the melody exactly: with a melodyLength of 4 they add up to
    // 1024, however many sections there are.
    EXPECT_EQ(total, rig.context->melodyLength * 256);
    EXPECT_EQ(rig.context->HistoryCount(), history + 1);
    const std::vector<RegionCall> regions = rig.port.Regions();
    ASSERT_EQ(static_cast<int>(regions.size()), model->CountSections());
    for (const RegionCall& region : regions)
    {
        const auto* section = static_cast<const MelodyEditorContext::Section*>(region.section);
        ASSERT_NE(section, nullptr);
        // The token depends on the section's motive, not on its position: motive 0 gives 0x670000
        // and motive 2 gives 0x690000.
        EXPECT_EQ(region.token, 0x670000u + static_cast<uint32_t>(section->motive) * 0x10000u);
    }

    // The same key posted to the running window takes the handler
    // registered for every code.
    const int posted = rig.context->HistoryCount();
    std::atomic<bool> done{false};
    UIWindowBase* window = rig.editor->Window();
    ASSERT_EQ(window->PostMessage(&key), 0);
    // Posted after the key, so once this lambda has run the key has been handled and the history
    // count can be read.
    window->PostLambda([&done] { done.store(true); });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    EXPECT_EQ(rig.context->HistoryCount(), posted + 1);

    // Shift+G is no shortcut.
    const int after = rig.context->HistoryCount();
    PMessage shifted(p_fourcc("_KYD"));
    shifted.AddInt32("key", 71);
    shifted.AddInt32("modifiers", 1);
    rig.Send(shifted);
    EXPECT_EQ(rig.context->HistoryCount(), after);
}

// Keys reach the Melody Editor on the window's thread while the host's thread
// draws the window under its view lock: the key's work (here the Loop
// button's state) takes that lock too, or the sanitizer build reports a race.
TEST(MainWindowDispatchKeys, PostedKeysChangeThePanelUnderTheViewLock)
{
    DispatchRig rig(false);
    p_set_modifiers(0);
    UIWindowBase* window = rig.editor->Window();
    ASSERT_NE(window, nullptr);
    const int32_t loop = rig.context->loopFlag;
    constexpr int kKeys = 6;
    PMessage key(p_fourcc("_KYD"));
    key.AddInt32("key", 'L');
    key.AddInt32("modifiers", 0);
    key.AddInt32("char", 'l');
    // All keys are queued before drawing starts, so the window's thread works through them while
    // this thread renders in the host's place.
    for (int i = 0; i < kKeys; ++i)
        ASSERT_EQ(window->PostMessage(&key), 0);
    std::atomic<bool> done{false};
    window->PostLambda([&done] { done.store(true); });
    int draws = 0;
    // The limit of 400 draws ends the loop even if the window's thread never gets to the lambda;
    // the wait below then reports the failure.
    while (!done.load() && draws < 400)
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        window->Render(window->Bounds());
        window->UnlockViewHierarchy();
        ++draws;
    }
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    // Each key toggled the loop once: an even count puts it back.
    EXPECT_EQ(rig.context->loopFlag, loop);
}

TEST(MainWindowDispatchHost, SignatureAndTempoReachTheModelAndControls)
{
    DispatchRig rig;
    MelodyEditorSettings* model = rig.context->Model();
    ASSERT_NE(model, nullptr);
    struct Case
    {
        bool withDenominator;
        int sig, denom;
        int follow;
        int expectedNum, expectedDenom;
        bool control;
    };
    // The rows run in order on one model. 7/0 takes 4 as its denominator, and the model stays at
    // 7/4 from then on because 17/8 and 3/3 are refused. A refused signature still refreshes the
    // control with 7/4, whereas not following the host, or a missing denominator, leaves the
    // control alone.
    const Case cases[] = {
        {true, 7, 8, 1, 7, 8, true}, {true, 7, 0, 1, 7, 4, true},  {true, 17, 8, 1, 7, 4, true},
        {true, 3, 3, 1, 7, 4, true}, {true, 5, 8, 0, 7, 4, false}, {false, 5, 8, 1, 7, 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.sig) + "/" + std::to_string(c.denom));
        rig.editor->useHostSignature = c.follow;
        rig.port.Clear();
        PMessage host(p_fourcc("host"));
        host.AddInt32("sig", c.sig);
        if (c.withDenominator)
            host.AddInt32("sigdenom", c.denom);
        EXPECT_TRUE(rig.Send(host));
        EXPECT_EQ(model->signature.numerator, c.expectedNum);
        EXPECT_EQ(model->signature.denominator, c.expectedDenom);
        const std::vector<PortCall> shown = rig.port.CallsNamed("SetSignatureControl");
        ASSERT_EQ(shown.size(), c.control ? 1u : 0u);
        if (c.control)
        {
            EXPECT_EQ(shown[0].a, c.expectedNum);
            EXPECT_EQ(shown[0].b, c.expectedDenom);
        }
    }

    rig.port.Clear();
    // The message carries no tempo; the handler reads it from the context. The control receives
    // thousandths, so 93.5 arrives as 93500.
    rig.context->tempo.store(93.5f);
    PMessage tempo(p_fourcc("TMPO"));
    EXPECT_TRUE(rig.Send(tempo));
    const std::vector<PortCall> tempoCalls = rig.port.CallsNamed("SetTempoControl");
    ASSERT_EQ(tempoCalls.size(), 1u);
    EXPECT_EQ(tempoCalls[0].a, 93500);
}

// The host's signature reaches the window's thread while the host's thread
// builds the editor: the handler reads the editor's context only under the
// view lock the build writes it under (the sanitizer build proves it).
TEST(MainWindowDispatchHost, SignatureWhileTheEditorBuildsItsWindow)
{
    // DispatchRig builds the window in its constructor, so this test sets up the parts by hand to
    // send messages before and during the build.
    cantivo_test::TempHome home;
    std::filesystem::create_directories(home.Path() + "/Documents/Cantivo/Settings");
    auto* app = new PApplication(PApplication::kSignature, false);
    auto* unit = new CantivoPluginUnit(app);
    auto* editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
    auto sendSignature = [editor]
    {
        PMessage host(p_fourcc("host"));
        host.AddInt32("sig", 3);
        host.AddInt32("sigdenom", 8);
        return mainwindow_message_handler(editor, &host);
    };
    std::atomic<bool> built{false};
    std::atomic<int> sent{0};
    std::thread looper(
        [&]
        {
            while (!built.load())
            {
                sendSignature();
                sent.fetch_add(1);
            }
        });
    // Waits for the first message to be handled, so the build surely starts while the other thread
    // is already sending.
    while (sent.load() == 0)
        std::this_thread::yield();
    ASSERT_TRUE(editor->BuildEditorWindow());
    built = true;
    // The thread uses the editor, so it must have ended before the editor is deleted below.
    looper.join();

    // Built, the editor follows the host's signature.
    EXPECT_TRUE(sendSignature());
    MelodyEditorContext* context = editor->MelodyEditor();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->Model()->signature.numerator, 3);
    EXPECT_EQ(context->Model()->signature.denominator, 8);
    delete editor;
    unit->Release();
    delete app;
}

TEST(MainWindowDispatchFiles, ShortcutFilesGetTheirExtensionOnce)
{
    DispatchRig rig;
    cantivo_test::TempDir dir;
    std::string scripted;
    PFilePanelRequest lastRequest;
    // A fresh data folder has no settings folder until the settings are
    // saved; a save panel in a missing folder saves nothing.
    std::error_code error;
    std::filesystem::remove_all(rig.SettingsFolder(), error);
    bool folderThere = false;
    // The handler captures locals by reference, so the previous one is restored at the end, before
    // they go. It notes whether the folder exists at the moment the panel is asked for, which
    // shows that the editor creates it beforehand.
    PFilePanelHandler previous = PSetFilePanelHandler(
        [&](const PFilePanelRequest& request, std::vector<std::string>& paths)
        {
            lastRequest = request;
            std::error_code missing;
            folderThere = std::filesystem::is_directory(request.folder, missing);
            paths = {scripted};
            return 0;
        });
    const struct
    {
        const char* code;
        const char* chosen;
        const char* written;
    } cases[] = {
        {"ShCE", "mine", "mine.zarnKEYS"},
        {"ShCE", "keys.zarnKEYS", "keys.zarnKEYS"},
        {"ShCH", "table", "table.html"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chosen);
        scripted = dir / c.chosen;
        PMessage message(CodeOf(c.code));
        rig.Send(message);
        PWaitForFilePanels();
        // The panel being finished does not mean the file is written, so the test polls for the
        // file too.
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / c.written); }));
        EXPECT_TRUE(lastRequest.IsSavePanel());
        EXPECT_EQ(lastRequest.folder, rig.SettingsFolder());
        EXPECT_TRUE(folderThere);
        EXPECT_EQ(lastRequest.title, "Save current shortcuts");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "keys.zarnKEYS.zarnKEYS"));

    // Import: a changed key comes back from the file written above.
    action_info* generate = rig.editor->ShortcutRegistry()->FindAction(p_fourcc("GEN!"));
    ASSERT_NE(generate, nullptr);
    // The key is read and written under the window's looper lock: the
    // looper may still be finishing the last export, or importing.
    UIWindowBase* window = rig.editor->Window();
    // Returns the key after an optional write. Zero means read only, so this helper cannot set a
    // key to 0.
    auto keyUnderLock = [&](int set)
    {
        const bool locked = window->Lock();
        if (set != 0)
            generate->key = set;
        const int key = generate->key;
        if (locked)
            window->Unlock();
        return key;
    };
    // The first case saved the file while the key was still 71. Changing it to 'H' makes the
    // import visible when 71 returns.
    keyUnderLock('H');
    scripted = dir / "mine.zarnKEYS";
    PMessage import(p_fourcc("ShCI"));
    rig.Send(import);
    PWaitForFilePanels();
    EXPECT_TRUE(WaitFor([&] { return keyUnderLock(0) == 71; }));
    EXPECT_FALSE(lastRequest.IsSavePanel());
    EXPECT_EQ(lastRequest.title, "Select a shortcut file to open");

    // A cancelled panel does nothing.
    PSetFilePanelHandler([](const PFilePanelRequest&, std::vector<std::string>&) { return -1; });
    keyUnderLock('H');
    rig.Send(import);
    PWaitForFilePanels();
    // There is no event to wait for when nothing should happen, so a short pause gives a mistaken
    // import time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(keyUnderLock(0), 'H');
    PSetFilePanelHandler(previous);
}

TEST(MainWindowDispatchSupport, LinksMailsAndTheShortcutPage)
{
    DispatchRig rig;
    OpenedRecorder recorder;
    // The order matters: the checks below find each address by its position in this list.
    for (const char* code : {"bug!", "fea!", "for!", "Fhi!", "ShCB", "ShC2"})
    {
        PMessage message(CodeOf(code));
        EXPECT_TRUE(rig.Send(message));
    }
    const std::vector<std::string> opened = recorder.Opened();
    ASSERT_EQ(opened.size(), 6u);
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(opened[0], PComposeMailLink("support@example.invalid", "Cantivo v1.6.0 (x64) Bug Report",
                                          (std::string("Linux ") + name.release).c_str()));
    EXPECT_EQ(opened[1],
              PComposeMailLink("support@example.invalid", "Cantivo v1.6.0 (x64) Feature Request",
                               "Features requested:"));
    // With a start position of 0, rfind can match only at the beginning, so this tests for a
    // prefix.
    EXPECT_EQ(opened[2].rfind("https://", 0), 0u);
    EXPECT_EQ(opened[3].rfind("https://", 0), 0u);
    const std::string page = rig.SettingsFolder() + "/TAShortcuts.html";
    EXPECT_EQ(opened[4], "file://" + page);
    EXPECT_EQ(opened[5], "file://" + page);
    EXPECT_TRUE(std::filesystem::exists(page));
}

TEST(MainWindowDispatchMisc, NoticesDropsUnknownCodesAndQuit)
{
    DispatchRig rig;
    UIWindowBase* window = rig.editor->Window();
    for (int which : {6, 1, 0, 7})
    {
        PMessage message(p_fourcc("WMSG"));
        message.AddInt32("msg", which);
        EXPECT_TRUE(rig.Send(message));
    }
    // Two notices of the editor's own, the last one remembered.
    EXPECT_EQ(window->CountLayers(), 2);
    EXPECT_NE(rig.editor->NoticeLayer(), 0);

    PMessage drop(p_fourcc("_DRP"));
    drop.AddString("file", "/tmp/x.mid");
    // A drop is the one message here that the handler answers with false; a code it does not know
    // still returns true.
    EXPECT_FALSE(rig.Send(drop));
    PMessage unknown(p_fourcc("zzzz"));
    EXPECT_TRUE(rig.Send(unknown));

    // Capture starts before either quit request, since each refusal prints one line: the direct
    // call gives the first, and the window asking its handler gives the second.
    testing::internal::CaptureStdout();
    PMessage request(PLooper::kQuitRequest);
    EXPECT_FALSE(quitrequested_message_handler(window, &request));
    // The window asks its handler, which refuses again.
    EXPECT_FALSE(window->QuitRequested());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Posting QUIT message to application\nPosting QUIT message to application\n");
}
