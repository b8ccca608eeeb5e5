// The editor's version checks against the loopback server: the automatic
// check of window building (due, not due, Control held, turned off) and
// 'Chk!' with each outcome, then the download page once a newer version
// was found.
#include "CantivoEditor.h"

#include "CantivoPluginUnit.h"
#include "PApplication.h"
#include "PModifiers.h"
#include "POpenURL.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UIString.h"
#include "VersionCheck.h"
#include "VersionServer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace cantivo_test;

namespace
{

// Each test gets its own loopback server, settings home and application. The editor is made later,
// by Make, so that the test can first choose which reply the server gives. The check address
// travels through the application's settings under "updchkurl", the server's log tells how many
// requests were made, and the opened list gathers the addresses that would have gone to the
// browser.
class EditorVersionCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Running());
        std::filesystem::create_directories(home.Path() + "/Documents/Cantivo/Settings");
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        // Takes the place of the system's opener, so a download page ends up in the opened list
        // and no browser starts. The 0 goes back to the caller as the opener's result.
        previousOpener = PSetOpenURLHandler([this](const char* address) {
            opened.push_back(address);
            return 0;
        });
    }
    void TearDown() override
    {
        // Reverse order of creation: the editor was built on the unit and the unit on the
        // application. A test that never called Make deletes a null pointer here, which does
        // nothing.
        delete editor;
        unit->Release();
        delete app;
        p_set_modifiers(0);
        PSetOpenURLHandler(previousOpener);
        SetVersionCheckAddress(nullptr);
    }
    // The fixture keeps ownership and TearDown deletes the editor, so call this once per test; a
    // second call would lose the first editor.
    CantivoEditor* Make(const std::string& path)
    {
        app->Settings()->RemoveName("updchkurl");
        app->Settings()->AddString("updchkurl", server.Address(path).c_str());
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        return editor;
    }
    // Needs the editor from Make. The handler is called directly, not posted to a looper, so the
    // tests read the outcome as soon as this returns.
    void Check(const std::string& path)
    {
        app->Settings()->RemoveName("updchkurl");
        app->Settings()->AddString("updchkurl", server.Address(path).c_str());
        PMessage message(0x43686B21); // 'Chk!'
        mainwindow_message_handler(editor, &message);
    }
    size_t Requests() const { return SplitLines(server.Log()).size(); }

    LoopbackServer server;
    TempHome home;
    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    POpenURLHandler previousOpener;
    std::vector<std::string> opened;
};

TEST_F(EditorVersionCheck, AutomaticCheckWhenDueStoresItsTimeAndShowsTheVersion)
{
    CantivoEditor* e = Make("/reply/newer");
    // A last check at 0 lies decades back, far beyond the interval of 604800 seconds (7 days), so
    // the check is due.
    e->updateLastCheck = 0;
    e->updateCheckInterval = 604800;
    // Read before the window is built, so the time stored by the check can't be smaller.
    const int32_t now = static_cast<int32_t>(std::time(nullptr));
    e->BuildEditorWindow();
    EXPECT_EQ(Requests(), 1u);
    EXPECT_GE(e->updateLastCheck, now);
    EXPECT_STREQ(e->updateText.String(), "Newer version available: 1.7");
    EXPECT_STREQ(e->updateButtonLabel.String(), "['DL!!'] Download Update");
    EXPECT_STREQ(e->updateButtonHelp.String(),
                 "Open the update URL in your web browser.\nThe installer is not executed.\n");
    EXPECT_EQ(e->updateState, 2);
}

TEST_F(EditorVersionCheck, NoRequestWhenNotDueOffOrControlHeld)
{
    CantivoEditor* e = Make("/reply/newer");
    const int32_t hourAgo = static_cast<int32_t>(std::time(nullptr)) - 3600;
    // In turn: checked 3600 of 604800 seconds ago, so not due; interval zero and negative, which
    // turn the check off even with a last check at 0; and a check that is due but held back by
    // Control.
    struct Case
    {
        int32_t last, interval;
        bool control;
    } cases[] = {
        {hourAgo, 604800, false}, {0, 0, false}, {0, -5, false}, {0, 604800, true},
    };
    for (const Case& c : cases)
    {
        e->updateLastCheck = c.last;
        e->updateCheckInterval = c.interval;
        e->RunAutomaticVersionCheck(c.control);
        // A skipped check must leave the stored time alone, or it would put off the next real one.
        EXPECT_EQ(e->updateLastCheck, c.last);
    }
    EXPECT_EQ(Requests(), 0u);
    EXPECT_STREQ(e->updateText.String(), "");

    // A failed or refused request at start-up shows nothing.
    e->updateLastCheck = 0;
    e->updateCheckInterval = 604800;
    app->Settings()->RemoveName("updchkurl");
    app->Settings()->AddString("updchkurl", "ftp://127.0.0.1/");
    e->RunAutomaticVersionCheck(false);
    EXPECT_STREQ(e->updateText.String(), "");
    EXPECT_EQ(Requests(), 0u);
}

TEST_F(EditorVersionCheck, ManualChecksThenTheDownloadPage)
{
    CantivoEditor* e = Make("/reply/same");
    struct Case
    {
        const char* path;
        int result;
        const char* text;
    } cases[] = {
        {"/reply/empty", -1, "Error connecting to server."},
        {"/status/500", -1, "Error connecting to server."},
        {"/reply/same", 0, "Cantivo is up to date."},
        {"/reply/markup", 1, "There is a newer version: 1.9"},
    };
    // The order matters: the newer version comes last, because once it is found the next 'Chk!'
    // opens the download page and asks the server nothing. After -1 or 0 the next message asks
    // again.
    for (const Case& c : cases)
    {
        Check(c.path);
        EXPECT_EQ(e->updateState, c.result) << c.path;
        EXPECT_STREQ(e->updateText.String(), c.text) << c.path;
    }
    EXPECT_STREQ(e->updateButtonHelp.String(),
                 "Open the update URL in your web browser.\nThe installer is downloaded but not executed.\n");
    EXPECT_TRUE(opened.empty());
    const size_t asked = Requests();
    // Had this asked the server, the request count would have grown past the number taken before
    // it.
    Check("/reply/older");
    EXPECT_EQ(Requests(), asked);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], VersionDownloadAddress());
    EXPECT_STREQ(e->updateText.String(), "There is a newer version: 1.9");

    // The About page's status text and button take the outcome.
    UIString status(" ", false);
    UIButton button("['upda'] Check for updates", 0x43686B21u);
    e->ShowUpdateOn(&status, &button);
    // Either target may be missing; the null call must neither crash nor disturb what the first
    // call set.
    e->ShowUpdateOn(nullptr, nullptr);
    EXPECT_STREQ(status.Text(), "There is a newer version: 1.9");
    EXPECT_STREQ(button.Label().String(), "['DL!!'] Download Update");
    EXPECT_STREQ(button.HelpText(),
                 "Open the update URL in your web browser.\nThe installer is downloaded but not executed.\n");
}

} // namespace
