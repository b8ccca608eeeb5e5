// The file panel on a real X server: XTest clicks and keys from a second
// client drive it while the main thread runs its modal loop.
#include "../../RenderingKit/TextTestSupport.h"
#include "PFilePanel.h"
#include "PFontEngine.h"
#include "PMainQueue.h"
#include "UIFilePanelWindow.h"
#include "UIWindowDialogs.h"
#include "UIX11Dialogs.h"

#include "X11TestSupport.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using x11test::TestConnection;
namespace fs = std::filesystem;

// Waits for the panel's window to show, gives it the keyboard focus and
// acts on it from a thread of its own; closes it should it stay open long
// after, so that a fault fails the test instead of hanging it.
class PanelDriver
{
public:
    using Act = std::function<void(TestConnection&, Window)>;

    explicit PanelDriver(Act act) : m_thread([this, act] { Run(act); }) {}
    ~PanelDriver() { Join(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Acted() const { return m_acted.load(); }
    bool Rescued() const { return m_rescued.load(); }

private:
    void Run(const Act& act)
    {
        TestConnection connection;
        if (!connection.IsOpen())
            return;
        Window window = 0;
        for (const int64_t deadline = p_system_time() + 10000000; p_system_time() < deadline;
             usleep(2000))
        {
            window = static_cast<Window>(UIX11OpenFilePanelWindow());
            XWindowAttributes attributes{};
            if (window != 0 && connection.Attributes(window, &attributes) &&
                attributes.map_state == IsViewable)
                break;
            window = 0;
        }
        if (window == 0)
            return;
        XSetInputFocus(connection.display, window, RevertToParent, CurrentTime);
        XSync(connection.display, False);
        act(connection, window);
        m_acted = true;
        for (const int64_t rescue = p_system_time() + 10000000;
             p_system_time() < rescue && UIX11OpenFilePanelWindow() == window;)
            usleep(2000);
        if (UIX11OpenFilePanelWindow() != window)
            return;
        m_rescued = true;
        connection.Key(XK_Escape);
    }

    std::atomic<bool> m_acted{false};
    std::atomic<bool> m_rescued{false};
    std::thread m_thread;
};

// A click at a point of the window (its pixels).
void ClickAt(TestConnection& connection, Window window, int x, int y, int clicks)
{
    int rootX = 0;
    int rootY = 0;
    connection.ToRoot(window, x, y, &rootX, &rootY);
    connection.MoveTo(rootX, rootY);
    for (int i = 0; i < clicks; i++)
        connection.Click();
}

class FilePanelX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CANTIVO_REQUIRE_DISPLAY();
        ASSERT_NE(UIX11Display::Default(), nullptr);
        cantivo_test::AcquireTextEngine();
        engineAcquired = true;
        char pattern[] = "/tmp/filepanel-x11-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directories(folder + "/sub");
        std::ofstream(folder + "/old.txt") << "x";
    }
    void TearDown() override
    {
        std::error_code error;
        if (!folder.empty())
            fs::remove_all(folder, error);
        if (engineAcquired)
            PFontEngine::Release();
    }

    std::string folder;
    bool engineAcquired = false;
};

} // namespace

TEST_F(FilePanelX11Test, SavePanelIntoASubfolder)
{
    PFilePanelRequest request;
    request.mode = kFilePanelSave;
    request.folder = folder;
    request.defaultName = "song.txt";
    request.title = "Save the song";
    // The list starts 42 points down; its first row is "sub/". A double
    // click enters it, Return saves there under the offered name.
    PanelDriver driver(
        [](TestConnection& connection, Window window)
        {
            ClickAt(connection, window, 100, 49, 2);
            usleep(300000);
            connection.Key(XK_Return);
        });
    std::vector<std::string> paths;
    const int result = UIX11RunFilePanel(request, &paths);
    driver.Join();
    EXPECT_TRUE(driver.Acted());
    EXPECT_FALSE(driver.Rescued());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "/sub/song.txt"}));
    EXPECT_EQ(UIX11OpenFilePanelWindow(), 0u);
}

// Waits until the question shows (true) or is gone (false).
bool WaitForQuestion(TestConnection& connection, bool shown)
{
    for (const int64_t deadline = p_system_time() + 10000000; p_system_time() < deadline;
         usleep(2000))
    {
        const auto dialog = static_cast<Window>(UIX11OpenDialogWindow());
        XWindowAttributes attributes{};
        const bool showing =
            dialog != 0 && connection.Attributes(dialog, &attributes) &&
            attributes.map_state == IsViewable;
        if (showing == shown)
            return true;
    }
    return false;
}

TEST_F(FilePanelX11Test, SavingOverAFileAsksInADialog)
{
    PFilePanelRequest request;
    request.mode = kFilePanelSave;
    request.folder = folder;
    request.defaultName = "old.txt";
    // The question waits for the main loop, which the panel's loop pumps; an
    // application declares this thread as its main thread.
    PMainQueue::Main().SetMainThread(pthread_self());
    // Questions go to the process's dialog host; another test may have left
    // its own installed.
    ASSERT_TRUE(UIX11DialogHost::Install());
    UIDialogHost* previousHost = UISetDialogHost(UIX11DialogHost::Default());
    std::atomic<int> questions{0};
    // Escape answers No and the panel stays; Return answers Yes.
    PanelDriver driver(
        [&](TestConnection& connection, Window window)
        {
            for (KeySym answer : {XK_Escape, XK_Return})
            {
                XSetInputFocus(connection.display, window, RevertToParent, CurrentTime);
                XSync(connection.display, False);
                connection.Key(XK_Return);
                if (!WaitForQuestion(connection, true))
                    return;
                questions++;
                usleep(100000);
                connection.Key(answer);
                if (!WaitForQuestion(connection, false))
                    return;
            }
        });
    std::vector<std::string> paths;
    const int result = UIX11RunFilePanel(request, &paths);
    driver.Join();
    EXPECT_EQ(questions.load(), 2);
    EXPECT_FALSE(driver.Rescued());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(paths, (std::vector<std::string>{folder + "/old.txt"}));
    UISetDialogHost(previousHost);
}

TEST_F(FilePanelX11Test, PanelsFromOtherThreadsRunOnTheMainThread)
{
    UIX11InstallFilePanelHandler();
    PFilePanelRequest request;
    request.mode = kFilePanelOpen;
    request.folder = folder;
    std::atomic<int> callbacks{0};
    std::atomic<bool> finished{false};
    // Escape cancels: no callback.
    PanelDriver driver([](TestConnection& connection, Window) { connection.Key(XK_Escape); });
    std::thread waiter(
        [&]
        {
            PShowFilePanel(request, [&](const std::vector<std::string>&) { callbacks++; });
            PWaitForFilePanels();
            finished = true;
        });
    // The answer reaches the waiting thread from the panel's own thread; the
    // window closes on a later turn of the main loop, which a host keeps
    // turning.
    EXPECT_TRUE(x11test::PumpUntil(
        [&] { return finished.load() && UIX11OpenFilePanelWindow() == 0; }, 15000000));
    waiter.join();
    driver.Join();
    EXPECT_TRUE(driver.Acted());
    EXPECT_FALSE(driver.Rescued());
    EXPECT_EQ(callbacks.load(), 0);
}

// A click on Save ends the name field's edit and then presses the button:
// the panel accepts once, so the question comes once. Its No keeps the
// panel, which Escape then cancels.
TEST_F(FilePanelX11Test, AClickOnSaveAcceptsOnce)
{
    PFilePanelRequest request;
    request.mode = kFilePanelSave;
    request.folder = folder;
    request.defaultName = "old.txt";
    PMainQueue::Main().SetMainThread(pthread_self());
    ASSERT_TRUE(UIX11DialogHost::Install());
    UIDialogHost* previousHost = UISetDialogHost(UIX11DialogHost::Default());
    std::atomic<int> questions{0};
    PanelDriver driver(
        [&](TestConnection& connection, Window window)
        {
            // The name field (its text right of "Name:"), then Save.
            ClickAt(connection, window, 300, 344, 1);
            usleep(300000);
            ClickAt(connection, window, 460, 389, 1);
            while (WaitForQuestion(connection, true))
            {
                questions++;
                usleep(100000);
                connection.Key(XK_Escape);
                if (!WaitForQuestion(connection, false))
                    return;
                // A second accept of the click asks again at once.
                usleep(300000);
                if (UIX11OpenDialogWindow() == 0)
                    break;
            }
            XSetInputFocus(connection.display, window, RevertToParent, CurrentTime);
            XSync(connection.display, False);
            connection.Key(XK_Escape);
        });
    std::vector<std::string> paths;
    const int result = UIX11RunFilePanel(request, &paths);
    driver.Join();
    EXPECT_EQ(questions.load(), 1);
    EXPECT_FALSE(driver.Rescued());
    EXPECT_EQ(result, -1);
    UISetDialogHost(previousHost);
}

// Closing a panel whose question shows (its view going) does not wait for
// the panel's thread, which waits for this one to serve the question: the
// question closes with it, unanswered, and nothing is saved.
TEST_F(FilePanelX11Test, ClosingAPanelWithItsQuestionOpenWaitsForNoThread)
{
    PFilePanelRequest request;
    request.mode = kFilePanelSave;
    request.folder = folder;
    request.defaultName = "old.txt";
    PMainQueue::Main().SetMainThread(pthread_self());
    ASSERT_TRUE(UIX11DialogHost::Install());
    UIDialogHost* previousHost = UISetDialogHost(UIX11DialogHost::Default());
    std::atomic<int> replies{0};
    std::atomic<int> answer{-2};
    const std::function<void()> close = UIX11OpenFilePanel(request,
                                                           [&](int result, std::vector<std::string>)
                                                           {
                                                               answer = result;
                                                               replies++;
                                                           });
    ASSERT_TRUE(close);
    PanelDriver driver([](TestConnection& connection, Window) { connection.Key(XK_Return); });
    ASSERT_TRUE(x11test::PumpUntil([] { return UIX11OpenDialogWindow() != 0; }, 15000000));
    close();
    EXPECT_TRUE(x11test::PumpUntil(
        [] { return UIX11OpenDialogWindow() == 0 && UIX11OpenFilePanelWindow() == 0; }, 15000000));
    driver.Join();
    EXPECT_TRUE(driver.Acted());
    EXPECT_FALSE(driver.Rescued());
    EXPECT_EQ(replies.load(), 0);
    UISetDialogHost(previousHost);
}

// A second panel while one shows (another editor's Export...) is answered as
// a cancel, and the open one comes forward for the user to finish first.
TEST_F(FilePanelX11Test, ASecondPanelBringsTheOpenOneForward)
{
    TestConnection connection;
    ASSERT_TRUE(connection.IsOpen());
    PFilePanelRequest request;
    request.mode = kFilePanelOpen;
    request.folder = folder;
    std::atomic<int> firstReplies{0};
    const std::function<void()> close =
        UIX11OpenFilePanel(request, [&](int, std::vector<std::string>) { firstReplies++; });
    ASSERT_TRUE(close);
    const auto panel = static_cast<Window>(UIX11OpenFilePanelWindow());
    // Whether the panel stands over the cover (the server lists top-levels
    // bottom to top).
    const auto overCover = [&connection, panel](Window cover)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XSync(connection.display, False);
        if (XQueryTree(connection.display, connection.Root(), &root, &parent, &children, &count) ==
            0)
            return false;
        int panelAt = -1, coverAt = -1;
        for (unsigned i = 0; i < count; i++)
        {
            if (children[i] == panel)
                panelAt = static_cast<int>(i);
            if (children[i] == cover)
                coverAt = static_cast<int>(i);
        }
        if (children != nullptr)
            XFree(children);
        return panelAt > coverAt && coverAt >= 0;
    };
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window cover = XCreateWindow(connection.display, connection.Root(), 0, 0, 1600, 1000, 0,
                                       CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect, &attributes);
    XMapRaised(connection.display, cover);
    XSync(connection.display, False);
    ASSERT_TRUE(x11test::PumpUntil([&] { return !overCover(cover); }, 15000000));

    int second = -2;
    const std::function<void()> none = UIX11OpenFilePanel(
        request, [&second](int answer, std::vector<std::string>) { second = answer; });
    EXPECT_FALSE(none);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(UIX11OpenFilePanelWindow(), panel);
    EXPECT_TRUE(x11test::PumpUntil([&] { return overCover(cover); }, 15000000));

    close();
    EXPECT_TRUE(x11test::PumpUntil([] { return UIX11OpenFilePanelWindow() == 0; }, 15000000));
    EXPECT_EQ(firstReplies.load(), 0);
    XDestroyWindow(connection.display, cover);
    XSync(connection.display, False);
}

// A panel asked for an editor's window stands over that window's top-level
// window as its dialog, centred on the editor as the questions are, and
// closes with the editor's windows.
TEST_F(FilePanelX11Test, APanelStandsOverItsEditorsWindow)
{
    TestConnection connection;
    ASSERT_TRUE(connection.IsOpen());
    const Window host = connection.MakeHostWindow(100, 80, 900, 700);
    const Window editor =
        XCreateSimpleWindow(connection.display, host, 50, 40, 800, 600, 0, 0, 0);
    XMapWindow(connection.display, editor);
    XSync(connection.display, False);
    PFilePanelRequest request;
    request.mode = kFilePanelSave;
    request.folder = folder;
    request.parentWindow = editor;
    int answer = -2;
    const std::function<void()> close =
        UIX11OpenFilePanel(request, [&answer](int result, std::vector<std::string>)
                           { answer = result; });
    ASSERT_TRUE(close);
    const auto panel = static_cast<Window>(UIX11OpenFilePanelWindow());
    ASSERT_TRUE(x11test::PumpUntil(
        [&]
        {
            XWindowAttributes attributes{};
            return connection.Attributes(panel, &attributes) &&
                   attributes.map_state == IsViewable;
        },
        15000000));
    Window transientFor = 0;
    XGetTransientForHint(connection.display, panel, &transientFor);
    EXPECT_EQ(transientFor, host);
    EXPECT_EQ(connection.Longs(panel, "_NET_WM_WINDOW_TYPE"),
              (std::vector<long>{static_cast<long>(connection.Intern("_NET_WM_WINDOW_TYPE_DIALOG"))}));
    int x = 0, y = 0;
    ASSERT_TRUE(connection.ToRoot(panel, 0, 0, &x, &y));
    EXPECT_EQ(x, 100 + 50 + (800 - 520) / 2);
    EXPECT_EQ(y, 80 + 40 + (600 - 420) / 3);

    // The editor's windows close (its view going): the panel is answered as
    // a cancel and goes.
    EXPECT_TRUE(UIX11Display::Default()->CloseWaitedWindows(editor));
    EXPECT_EQ(answer, -1);
    EXPECT_TRUE(x11test::PumpUntil([] { return UIX11OpenFilePanelWindow() == 0; }, 15000000));
    XDestroyWindow(connection.display, host);
    XSync(connection.display, False);
}
