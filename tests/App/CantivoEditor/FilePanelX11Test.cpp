// The editor's file panels and the host's view: a panel asked for while the
// view is open but not yet shown when the host removes the view (its request
// waits for the host's thread) must never show, and its answer must never
// reach the window that went. Runs with a real embedded window on the test's
// X server, as the plug-in's view does.
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "PApplication.h"
#include "PFilePanel.h"
#include "PMainQueue.h"
#include "TestSupport.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"
#include "UIX11Display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Last: Xlib's macros would break the project's headers.
#include <X11/Xlib.h>

namespace
{

bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// The plug-in's window for the host's view: embedded in parent.
UIWindowVisage* ViewWindow(uint64_t parent, PApplication* application)
{
    UIWindowVisage* window = UIX11Backend::MakeEmbeddedWindow(parent, 600, 400, "appwindow",
                                                              "Cantivo", 1, 0x60003F, application);
    if (window != nullptr)
        static_cast<UIX11Backend*>(window->Backend())->SetFollowsParent(false);
    return window;
}

// As the X11 runner: the panel shows on the host's thread, which the request
// waits for; showing it counts in shown and answers with chosen.
PFilePanelHandler AnswerOnTheHostsThread(std::atomic<int>& shown, const std::string& chosen)
{
    return [&shown, chosen](const PFilePanelRequest& request, std::vector<std::string>& paths)
    {
        return PFilePanelRunOnMainQueue(
            [&]
            {
                shown++;
                paths = {chosen};
                return 0;
            },
            request.owner);
    };
}

// Asks for the shortcut export panel as the editor's menu does.
void AskForExportPanel(CantivoEditor* editor)
{
    PMessage message(p_fourcc("ShCE"));
    mainwindow_message_handler(editor, &message);
}

// An X server, a fresh home with the settings folder, and the X11 runner's
// way of answering panels in place for each test.
class EditorFilePanelX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* server = std::getenv("DISPLAY");
        if (server == nullptr || server[0] == '\0')
            GTEST_SKIP() << "no X server (DISPLAY is not set)";
        display = UIX11Display::Default();
        ASSERT_NE(display, nullptr);
        std::filesystem::create_directories(home.Path() + "/Documents/Cantivo/Settings");
        chosen = home.Path() + "/keys.zarnKEYS";
        previous = PSetFilePanelHandler(AnswerOnTheHostsThread(shown, chosen));
        app = new PApplication(PApplication::kSignature, false);
    }
    void TearDown() override
    {
        delete app;
        if (display == nullptr)
            return;
        PSetFilePanelHandler(previous);
        if (parent != 0)
        {
            XDestroyWindow(display->Display(), parent);
            XSync(display->Display(), False);
        }
    }

    // The host's window (made once), and the editor moved into a new view
    // window inside it; null when none could be made.
    UIWindowVisage* OpenView(CantivoEditor* editor)
    {
        Display* dpy = display->Display();
        if (parent == 0)
        {
            parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 600, 400, 0, 0, 0);
            XMapWindow(dpy, parent);
            XSync(dpy, False);
        }
        editor->DetachMainWindow();
        UIWindowVisage* view = ViewWindow(parent, app);
        if (view == nullptr)
            return nullptr;
        editor->AttachMainWindow(view);
        view->Run();
        return view;
    }

    cantivo_test::TempHome home;
    UIX11Display* display = nullptr;
    std::string chosen;
    std::atomic<int> shown{0};
    PFilePanelHandler previous;
    PApplication* app = nullptr;
    Window parent = 0;
};

TEST_F(EditorFilePanelX11, APanelWaitingWhenTheViewGoesNeverShowsAndTheNextViewGetsItsOwn)
{
    auto* unit = new CantivoPluginUnit(app);
    auto* editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
    ASSERT_TRUE(editor->BuildEditorWindow());

    // The host's window, and the editor moved into a view window inside it.
    ASSERT_NE(OpenView(editor), nullptr);

    // The request waits for the host's thread, which is busy elsewhere.
    AskForExportPanel(editor);
    ASSERT_TRUE(WaitFor([] { return PMainQueue::Main().Pending() != 0; }));

    // The host removes the view: the window quits and is deleted.
    editor->DetachMainWindow();
    // The host's thread turns again (next opening, or any other view).
    PMainQueue::Main().Drain();
    PWaitForFilePanels();
    EXPECT_EQ(shown.load(), 0) << "a panel of the removed view showed";
    EXPECT_FALSE(std::filesystem::exists(chosen));

    // The view opened again: its panels show and their answers arrive.
    UIWindowVisage* second = ViewWindow(parent, app);
    ASSERT_NE(second, nullptr);
    editor->AttachMainWindow(second);
    second->Run();
    AskForExportPanel(editor);
    EXPECT_TRUE(WaitFor(
        [&]
        {
            PMainQueue::Main().Drain();
            return shown.load() == 1;
        }));
    PWaitForFilePanels();
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(chosen); }));

    delete editor;
    unit->Release();
}

// Two instances in one host: the second one's panel request waits for the
// host's thread while that thread deletes the first editor. The deletion
// must not wait for the other instance's panel (it would wait for itself).
TEST_F(EditorFilePanelX11, DeletingAnEditorDoesNotWaitForAnotherInstancesPanel)
{
    auto* firstUnit = new CantivoPluginUnit(app);
    auto* secondUnit = new CantivoPluginUnit(app);
    auto* first = new CantivoEditor(firstUnit, firstUnit->SongPlayerOwner(), nullptr, nullptr);
    auto* second = new CantivoEditor(secondUnit, secondUnit->SongPlayerOwner(), nullptr, nullptr);
    ASSERT_TRUE(first->BuildEditorWindow());
    ASSERT_TRUE(second->BuildEditorWindow());
    ASSERT_NE(OpenView(second), nullptr);

    AskForExportPanel(second);
    ASSERT_TRUE(WaitFor([] { return PMainQueue::Main().Pending() != 0; }));

    // Should the deletion hang, the watchdog ends the waiting request (as
    // the second view's removal would) so that the test reports it.
    std::shared_ptr<PFilePanelOwner> secondOwner = second->FilePanelOwner();
    std::mutex lock;
    std::condition_variable changed;
    bool deleted = false;
    bool hung = false;
    std::thread watchdog(
        [&]
        {
            std::unique_lock<std::mutex> guard(lock);
            if (!changed.wait_for(guard, std::chrono::seconds(60), [&] { return deleted; }))
            {
                hung = true;
                guard.unlock();
                secondOwner->Cancel();
            }
        });
    delete first;
    {
        std::lock_guard<std::mutex> guard(lock);
        deleted = true;
    }
    changed.notify_all();
    watchdog.join();
    EXPECT_FALSE(hung) << "deleting one editor waited for another instance's panel";

    // The second instance's panel still shows and answers.
    if (!hung)
    {
        EXPECT_TRUE(WaitFor(
            [&]
            {
                PMainQueue::Main().Drain();
                return shown.load() == 1;
            }));
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(chosen); }));
    }
    delete second;
    firstUnit->Release();
    secondUnit->Release();
}

} // namespace
