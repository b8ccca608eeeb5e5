// Dialogs and pop-up menus on a real X server: XTest keys and clicks from a
// second client answer them while the main thread runs their modal loops.
#include "UIX11Dialogs.h"
#include "../Windows/MenuTestSupport.h"
#include "MenuModel.h"
#include "UIPopUp.h"
#include "UIWindowDialogs.h"
#include "UIX11Menus.h"

#include "X11TestSupport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{

using x11test::TestConnection;

// Acts on our dialog or menu from a thread of its own, through a second
// connection, once the window open() names is viewable and ready for input.
// Should the window still be open well after acting, the driver ends it
// (closing a dialog, Escape for a menu) so that a fault fails the test
// instead of hanging it.
class Driver
{
public:
    using Act = std::function<void(TestConnection&, Window)>;

    // rescueAfter: how long after acting the window may stay open.
    Driver(std::function<uint64_t()> open, bool menu, Act act, int64_t rescueAfter = 10000000)
        : m_rescueAfter(rescueAfter), m_thread([this, open, menu, act] { Run(open, menu, act); })
    {
    }
    ~Driver() { Join(); }
    // Whether it acted, and whether it had to end the window itself; both
    // wait for the driver to finish.
    bool Acted()
    {
        Join();
        return m_acted.load();
    }
    bool Rescued()
    {
        Join();
        return m_rescued.load();
    }
    // Whether it has acted by now (no waiting).
    bool ActedYet() const { return m_acted.load(); }

private:
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

public:
private:
    void Run(const std::function<uint64_t()>& open, bool menu, const Act& act)
    {
        TestConnection connection;
        if (!connection.IsOpen())
            return;
        const int64_t deadline = p_system_time() + 10000000;
        Window window = 0;
        while (p_system_time() < deadline)
        {
            window = static_cast<Window>(open());
            XWindowAttributes attributes{};
            if (window != 0 && connection.Attributes(window, &attributes) &&
                attributes.map_state == IsViewable && Ready(connection, window, menu))
                break;
            window = 0;
            usleep(2000);
        }
        if (window == 0)
            return;
        act(connection, window);
        m_acted = true;
        const int64_t rescue = p_system_time() + m_rescueAfter;
        while (p_system_time() < rescue && open() == window)
            usleep(2000);
        if (open() != window)
            return;
        m_rescued = true;
        if (menu)
        {
            connection.Key(XK_Escape);
            return;
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = connection.Intern("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(connection.Intern("WM_DELETE_WINDOW"));
        XSendEvent(connection.display, window, False, NoEventMask, &event);
        XSync(connection.display, False);
    }

    // A dialog has the keyboard focus; a menu has grabbed the keyboard (our
    // own grab attempt is refused).
    static bool Ready(TestConnection& connection, Window window, bool menu)
    {
        if (!menu)
        {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(connection.display, &focus, &revert);
            return focus == window;
        }
        const int grabbed = XGrabKeyboard(connection.display, connection.Root(), False,
                                          GrabModeAsync, GrabModeAsync, CurrentTime);
        if (grabbed == GrabSuccess)
        {
            XUngrabKeyboard(connection.display, CurrentTime);
            XSync(connection.display, False);
            return false;
        }
        return grabbed == AlreadyGrabbed;
    }

    std::atomic<bool> m_acted{false};
    std::atomic<bool> m_rescued{false};
    int64_t m_rescueAfter;
    std::thread m_thread;
};

class UIX11DialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CANTIVO_REQUIRE_DISPLAY();
        display = UIX11Display::Default();
        ASSERT_NE(display, nullptr);
        PMainQueue::Main().SetMainThread(pthread_self());
    }

    UIX11Display* display = nullptr;
};

// Clicks the centre of a point given in the window's coordinates.
void ClickAt(TestConnection& connection, Window window, int x, int y)
{
    int rootX = 0, rootY = 0;
    connection.ToRoot(window, x, y, &rootX, &rootY);
    connection.MoveTo(rootX, rootY);
    connection.Click();
}

TEST_F(UIX11DialogsTest, ReturnAnswersTheFirstButtonAndEscapeTheLast)
{
    static const char* const kThree[] = {"Yes", "No", "Cancel"};
    static const char* const kOne[] = {"OK"};
    struct Case
    {
        const char* const* buttons;
        int count;
        KeySym key;
        int expected;
    };
    const Case cases[] = {
        {kThree, 3, XK_Return, 0},
        {kThree, 3, XK_Escape, 2},
        {kThree, 3, XK_KP_Enter, 0},
        {kOne, 1, XK_Escape, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.count) + " buttons, key " + std::to_string(c.key));
        Driver driver([] { return UIX11OpenDialogWindow(); }, false,
                      [&c, &cases](TestConnection& connection, Window window)
                      {
                          XWindowAttributes a{};
                          if (&c == &cases[0] && connection.Attributes(window, &a))
                              x11test::WriteCapturePNG(
                                  connection.Capture(window, a.width, a.height), a.width, a.height,
                                  "x11-question.png");
                          connection.Key(c.key);
                      });
        EXPECT_EQ(UIX11RunDialog(0, "Save changes?",
                                 "Your phrase was edited. Changes that are not saved are lost "
                                 "when the song is closed.",
                                 c.buttons, c.count),
                  c.expected);
        EXPECT_TRUE(driver.Acted());
        EXPECT_FALSE(driver.Rescued());
    }
    EXPECT_EQ(UIX11OpenDialogWindow(), 0u);
}

TEST_F(UIX11DialogsTest, ClickOnAButtonAnswersItAndClosingAnswersNone)
{
    static const char* const kButtons[] = {"Yes", "No", "Cancel"};
    // The first button stands at the right end; each is 84 pixels wide at
    // scale 1 with 10 between them, 18 from the edges.
    Driver clicker([] { return UIX11OpenDialogWindow(); }, false,
                   [](TestConnection& connection, Window window)
                   {
                       XWindowAttributes attributes{};
                       connection.Attributes(window, &attributes);
                       const std::vector<uint32_t> pixels =
                           connection.Capture(window, attributes.width, attributes.height);
                       x11test::WriteCapturePNG(pixels, attributes.width, attributes.height,
                                                "x11-dialog-yes-no-cancel.png");
                       const int y = attributes.height - 18 - 13;
                       // A press on "Cancel" released outside it chooses nothing.
                       int rootX = 0, rootY = 0;
                       connection.ToRoot(window, attributes.width - 18 - 2 * 94 - 42, y, &rootX,
                                         &rootY);
                       connection.MoveTo(rootX, rootY);
                       connection.Button(1, true);
                       connection.MoveTo(rootX, rootY - 60);
                       connection.Button(1, false);
                       ClickAt(connection, window, attributes.width - 18 - 94 - 42, y);
                   });
    EXPECT_EQ(UIX11RunDialog(0, "Keep the take?", "", kButtons, 3), 1);
    EXPECT_FALSE(clicker.Rescued());

    // The window closed by the window manager: no button.
    Driver closer([] { return UIX11OpenDialogWindow(); }, false, [](TestConnection&, Window) {},
                  20000);
    EXPECT_EQ(UIX11RunDialog(1, "Note", "Closed by the driver", kButtons, 3), -1);
    EXPECT_TRUE(closer.Rescued());
}

TEST_F(UIX11DialogsTest, QuestionsAndAlertsFromALooperThroughTheInstalledHost)
{
    ASSERT_TRUE(UIX11DialogHost::Install());
    UIDialogHost* previous = UISetDialogHost(UIX11DialogHost::Default());
    std::atomic<bool> done{false};
    int yesNo = 0, okCancel = 0;
    bool alertReturnedFirst = false;
    std::thread looper(
        [&]
        {
            {
                Driver escape([] { return UIX11OpenDialogWindow(); }, false,
                              [](TestConnection& c, Window) { c.Key(XK_Escape); });
                yesNo = QRNSimpleQuestionYesNo("Replace?", "The track has notes.");
            }
            {
                Driver enter([] { return UIX11OpenDialogWindow(); }, false,
                             [](TestConnection& c, Window) { c.Key(XK_Return); });
                okCancel = QRNSimpleQuestionOKCancel("Delete?", "");
            }
            // An alert off the main thread returns before it is dismissed:
            // the driver only answers once the dialog shows.
            {
                Driver dismiss([] { return UIX11OpenDialogWindow(); }, false,
                               [](TestConnection& c, Window) { c.Key(XK_Return); });
                PSimpleAlertImmediate("Exported", "3 files", false);
                alertReturnedFirst = !dismiss.ActedYet();
            }
            done = true;
        });
    x11test::PumpUntil([&] { return done.load(); }, 30000000);
    looper.join();
    UISetDialogHost(previous);
    EXPECT_EQ(yesNo, 1);
    EXPECT_EQ(okCancel, 0);
    EXPECT_TRUE(alertReturnedFirst);
}

using menutest::Menu;

// Row centres at scale 1: 4 pixels of padding, rows of 22, separators of 9.
constexpr int kRowCentre[] = {15, 30, 46, 68, 90};

TEST_F(UIX11DialogsTest, MenuKeysAndClicksChooseEntriesOrNothing)
{
    Menu menu;
    struct Case
    {
        const char* name;
        Driver::Act act;
        const char* expected;
    };
    const Case cases[] = {
        {"keys into the submenu",
         [](TestConnection& c, Window)
         {
             for (KeySym key : {XK_Down, XK_Down, XK_Right, XK_Down, XK_Return})
                 c.Key(key);
         },
         "Euclidean"},
        {"Left closes the submenu again",
         [](TestConnection& c, Window)
         {
             for (KeySym key : {XK_Up, XK_Up, XK_Right, XK_Left, XK_Up, XK_Return})
                 c.Key(key);
         },
         "Generate"},
        {"Escape", [](TestConnection& c, Window) { c.Key(XK_Escape); }, "(null)"},
        {"click on the first entry",
         [](TestConnection& c, Window w) { ClickAt(c, w, 40, kRowCentre[0]); }, "Generate"},
        {"click on a disabled entry, then outside",
         [](TestConnection& c, Window w)
         {
             ClickAt(c, w, 40, kRowCentre[2]);
             c.MoveTo(5, 5);
             c.Click();
         },
         "(null)"},
        {"click outside",
         [](TestConnection& c, Window)
         {
             c.MoveTo(5, 5);
             c.Click();
         },
         "(null)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Driver driver([] { return UIX11OpenMenuWindow(); }, true, c.act);
        UIMenuItem* item =
            UIRunPopUp(UIX11DialogHost::Default(), nullptr, PPoint(300, 300), menu.popUp.get());
        EXPECT_EQ(menutest::ChosenLabel(item), c.expected);
        EXPECT_TRUE(driver.Acted());
        EXPECT_FALSE(driver.Rescued());
        EXPECT_EQ(UIX11OpenMenuWindow(), 0u);
    }
}

TEST_F(UIX11DialogsTest, PointingAtASubmenuOpensItAndItsEntryIsChosen)
{
    Menu menu;
    Driver driver(
        [] { return UIX11OpenMenuWindow(); }, true,
        [](TestConnection& c, Window top)
        {
            XWindowAttributes topAttributes{};
            if (c.Attributes(top, &topAttributes))
                x11test::WriteCapturePNG(c.Capture(top, topAttributes.width, topAttributes.height),
                                         topAttributes.width, topAttributes.height, "x11-menu.png");
            int rootX = 0, rootY = 0;
            c.ToRoot(top, 40, kRowCentre[3], &rootX, &rootY);
            c.MoveTo(rootX, rootY);
            // Wait for the submenu level to open, then click its
            // second entry.
            Window sub = 0;
            for (int i = 0; i < 2000 && sub == 0; i++)
            {
                const Window open = static_cast<Window>(UIX11OpenMenuWindow());
                if (open != top)
                    sub = open;
                else
                    usleep(1000);
            }
            XWindowAttributes attributes{};
            if (sub == 0 || !c.Attributes(sub, &attributes))
                return;
            std::vector<uint32_t> pixels = c.Capture(sub, attributes.width, attributes.height);
            x11test::WriteCapturePNG(pixels, attributes.width, attributes.height,
                                     "x11-submenu.png");
            ClickAt(c, sub, 30, 37); // Euclidean, the second row
        });
    UIMenuItem* item =
        UIRunPopUp(UIX11DialogHost::Default(), nullptr, PPoint(200, 200), menu.popUp.get());
    EXPECT_EQ(menutest::ChosenLabel(item), "Euclidean");
    UIPopUp* rhythm = menu.popUp->ItemAt(3)->SubMenu();
    EXPECT_EQ(item, rhythm->ItemAt(1));
    EXPECT_FALSE(driver.Rescued());
}

// Asked on the main thread by a click's handler, a menu and an alert open
// and return: the main thread's own loop serves them. The menu's choice
// reaches done from that loop; a pop-up deleted while its menu shows closes
// it and done is never called.
TEST_F(UIX11DialogsTest, OnTheMainThreadMenusAndAlertsOpenAndReturn)
{
    ASSERT_TRUE(UIX11DialogHost::Install());
    UIDialogHost* previous = UISetDialogHost(UIX11DialogHost::Default());
    {
        Menu menu;
        Driver driver([] { return UIX11OpenMenuWindow(); }, true,
                      [](TestConnection& c, Window w) { ClickAt(c, w, 40, kRowCentre[0]); });
        bool called = false;
        std::string answer;
        UIOpenPopUp(UIX11DialogHost::Default(), nullptr, PPoint(300, 300), menu.popUp.get(),
                    [&](UIMenuItem* item)
                    {
                        called = true;
                        answer = menutest::ChosenLabel(item);
                    });
        EXPECT_FALSE(called) << "the menu held the main thread until it closed";
        EXPECT_NE(UIX11OpenMenuWindow(), 0u);
        EXPECT_TRUE(x11test::PumpUntil([&] { return called; }, 20000000));
        EXPECT_EQ(answer, "Generate");
        EXPECT_EQ(UIX11OpenMenuWindow(), 0u);
        EXPECT_FALSE(driver.Rescued());
    }
    {
        Menu menu;
        bool called = false;
        // A menu that held this thread would wait for the user: Escape ends
        // it after a while, so that the case fails instead of hanging.
        std::atomic<bool> returned{false};
        std::thread rescue(
            [&returned]
            {
                TestConnection c;
                const int64_t end = p_system_time() + 10000000;
                while (!returned.load() && p_system_time() < end)
                    usleep(2000);
                if (!returned.load())
                    c.Key(XK_Escape);
            });
        UIOpenPopUp(UIX11DialogHost::Default(), nullptr, PPoint(300, 300), menu.popUp.get(),
                    [&](UIMenuItem*) { called = true; });
        returned = true;
        rescue.join();
        EXPECT_NE(UIX11OpenMenuWindow(), 0u);
        menu.popUp.reset();
        EXPECT_EQ(UIX11OpenMenuWindow(), 0u);
        x11test::PumpUntil([] { return false; }, 100000);
        EXPECT_FALSE(called);
        EXPECT_FALSE(display->CloseWaitedWindows(0));
    }
    {
        Driver dismiss([] { return UIX11OpenDialogWindow(); }, false,
                       [](TestConnection& c, Window) { c.Key(XK_Return); });
        PSimpleAlertImmediate("Instrument", "It cannot be loaded.", true);
        // Nothing has pumped since: a loop of its own would have returned
        // only once it was dismissed.
        EXPECT_NE(UIX11OpenDialogWindow(), 0u) << "the alert held the main thread until dismissed";
        EXPECT_TRUE(x11test::PumpUntil([] { return UIX11OpenDialogWindow() == 0; }, 20000000));
        EXPECT_TRUE(dismiss.Acted());
        EXPECT_FALSE(dismiss.Rescued());
    }
    UISetDialogHost(previous);
}

// Asked from a window's thread, a question or a menu opens from the main
// queue and is served by the main thread's own loop, which keeps turning
// (our pumps return while it shows, as a host's run loop must). The answer
// reaches the waiting thread; closing the waited windows (a view going)
// ends it with the negative answer or no choice, and the waiter goes on.
TEST_F(UIX11DialogsTest, FromALooperTheMainLoopTurnsWhileItShows)
{
    ASSERT_TRUE(UIX11DialogHost::Install());
    UIDialogHost* previous = UISetDialogHost(UIX11DialogHost::Default());
    Menu menu;
    struct Case
    {
        const char* name;
        bool menu;
        bool closedFromOutside;
        Driver::Act act;
        const char* expected;
    };
    const Driver::Act none = [](TestConnection&, Window) {};
    const Case cases[] = {
        {"question answered Yes", false, false,
         [](TestConnection& c, Window) { c.Key(XK_Return); }, "0"},
        {"question closed from outside", false, true, none, "1"},
        {"menu entry clicked", true, false,
         [](TestConnection& c, Window w) { ClickAt(c, w, 40, kRowCentre[0]); }, "Generate"},
        {"menu closed from outside", true, true, none, "(null)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto open = [&c] { return c.menu ? UIX11OpenMenuWindow() : UIX11OpenDialogWindow(); };
        // A loop that holds the main thread never lets the check below see
        // the window: the driver then ends it (its usual 10 s bound), and the
        // case fails instead of hanging.
        Driver driver(open, c.menu, c.act);
        std::atomic<bool> done{false};
        std::string answer;
        std::thread looper(
            [&]
            {
                if (c.menu)
                    answer = menutest::ChosenLabel(UIRunPopUp(UIX11DialogHost::Default(), nullptr,
                                                              PPoint(300, 300), menu.popUp.get()));
                else
                    answer = std::to_string(QRNSimpleQuestionYesNo("Replace?", "It exists."));
                done = true;
            });
        bool seen = false;
        x11test::PumpUntil(
            [&]
            {
                seen = seen || open() != 0;
                return done.load() || (seen && driver.ActedYet());
            },
            20000000);
        if (c.closedFromOutside && seen)
        {
            EXPECT_TRUE(display->CloseWaitedWindows(0));
        }
        EXPECT_TRUE(x11test::PumpUntil([&] { return done.load() && open() == 0; }, 20000000));
        looper.join();
        EXPECT_TRUE(seen) << "the main thread was held in a loop of its own while it showed";
        EXPECT_EQ(answer, c.expected);
        EXPECT_TRUE(driver.Acted());
        EXPECT_FALSE(driver.Rescued());
        EXPECT_EQ(open(), 0u);
    }
    EXPECT_FALSE(display->CloseWaitedWindows(0));
    UISetDialogHost(previous);
}

// Every window belongs to the window it was asked from, and a window shown
// for one (a panel) hands its own requests to that one's owner: closing one
// owner's windows (its view going) answers its questions and closes its
// panel, while another owner's question stays open. A question asked from a
// window that has gone since is answered without showing.
TEST_F(UIX11DialogsTest, ClosingAnOwnersWindowsLeavesAnothersOpen)
{
    ASSERT_TRUE(UIX11DialogHost::Install());
    UIDialogHost* previous = UISetDialogHost(UIX11DialogHost::Default());
    Display* x = display->Display();
    const auto makeWindow = [&]
    {
        const Window window =
            XCreateSimpleWindow(x, static_cast<Window>(display->Root()), 10, 10, 300, 200, 0, 0, 0);
        display->RegisterWindow(window, [](_XEvent*) {});
        return static_cast<uint64_t>(window);
    };
    const uint64_t editorA = makeWindow();
    const uint64_t panelA = makeWindow();
    const uint64_t editorB = makeWindow();
    int panelClosed = 0;
    const int panel = display->AddWaitedWindow(
        editorA, [&] { panelClosed++; }, panelA);
    std::atomic<int> answerA{-2};
    std::atomic<int> answerB{-2};
    const auto ask = [](uint64_t window, std::atomic<int>* answer)
    {
        return std::thread(
            [window, answer]
            {
                *answer = UIRunAlertRequest(UIX11DialogHost::OfWindow(window), kQuestionYesNo,
                                            "Replace?", "It exists.");
            });
    };
    std::thread fromPanelA = ask(panelA, &answerA);
    ASSERT_TRUE(x11test::PumpUntil([] { return UIX11OpenDialogWindow() != 0; }, 15000000));
    const uint64_t shownA = UIX11OpenDialogWindow();
    std::thread fromB = ask(editorB, &answerB);
    ASSERT_TRUE(x11test::PumpUntil(
        [shownA] { return UIX11OpenDialogWindow() != 0 && UIX11OpenDialogWindow() != shownA; },
        15000000));
    const uint64_t shownB = UIX11OpenDialogWindow();

    EXPECT_TRUE(display->CloseWaitedWindows(editorA));
    EXPECT_TRUE(x11test::PumpUntil([&] { return answerA.load() != -2; }, 15000000));
    fromPanelA.join();
    EXPECT_EQ(answerA.load(), 1);
    EXPECT_EQ(panelClosed, 1);
    EXPECT_EQ(answerB.load(), -2) << "another owner's question was answered";
    EXPECT_EQ(UIX11OpenDialogWindow(), shownB);
    display->RemoveWaitedWindow(panel);

    // Asked from a window that has gone: answered unshown.
    display->UnregisterWindow(panelA);
    static const char* const kYesNo[] = {"Yes", "No"};
    int late = -2;
    UIX11OpenDialog(0, "Replace?", "", kYesNo, 2, panelA, [&late](int answer) { late = answer; });
    EXPECT_EQ(late, -1);
    EXPECT_EQ(UIX11OpenDialogWindow(), shownB);

    EXPECT_TRUE(display->CloseWaitedWindows(editorB));
    EXPECT_TRUE(x11test::PumpUntil([&] { return answerB.load() != -2; }, 15000000));
    fromB.join();
    EXPECT_EQ(answerB.load(), 1);
    EXPECT_TRUE(x11test::PumpUntil([] { return UIX11OpenDialogWindow() == 0; }, 15000000));
    for (uint64_t window : {editorA, panelA, editorB})
    {
        display->UnregisterWindow(window);
        XDestroyWindow(x, static_cast<Window>(window));
    }
    display->Flush();
    UISetDialogHost(previous);
}

} // namespace

namespace
{

// A window's thread asks for a question or a menu, and its view goes before
// the main queue opened it: closing the view's windows answers the request
// still queued at once, so the host's thread, which then waits for the
// window's thread, never waits for a main queue that only it turns. The
// start time-out is far longer than the test waits, so only that close can
// have answered; the opening, run later, shows nothing.
TEST_F(UIX11DialogsTest, ARequestStillQueuedClosesWithItsOwner)
{
    ASSERT_TRUE(UIX11DialogHost::Install());
    UIDialogHost* previous = UISetDialogHost(UIX11DialogHost::Default());
    const int64_t timeout = UISetDialogStartTimeoutForTesting(600000000);
    Display* x = display->Display();
    const Window editor =
        XCreateSimpleWindow(x, static_cast<Window>(display->Root()), 10, 10, 300, 200, 0, 0, 0);
    display->RegisterWindow(editor, [](_XEvent*) {});
    Menu menu;
    struct Case
    {
        const char* name;
        bool menu;
        const char* expected;
    };
    for (const Case& c : {Case{"question", false, "1"}, Case{"menu", true, "(null)"}})
    {
        SCOPED_TRACE(c.name);
        display->Pump();
        ASSERT_EQ(PMainQueue::Main().Pending(), 0u);
        std::atomic<bool> done{false};
        std::string answer;
        std::thread window(
            [&]
            {
                UIDialogHost* host = UIX11DialogHost::OfWindow(editor);
                if (c.menu)
                    answer = menutest::ChosenLabel(UIRunPopUp(host, reinterpret_cast<void*>(editor),
                                                              PPoint(20, 20), menu.popUp.get()));
                else
                    answer = std::to_string(
                        UIRunAlertRequest(host, kQuestionYesNo, "Replace?", "It exists."));
                done = true;
            });
        // Queued, not yet opened: the main queue is not turned meanwhile.
        const int64_t queuedBy = p_system_time() + 15000000;
        while (PMainQueue::Main().Pending() == 0 && p_system_time() < queuedBy)
            usleep(1000);
        ASSERT_NE(PMainQueue::Main().Pending(), 0u);

        EXPECT_TRUE(display->CloseWaitedWindows(editor));
        const int64_t answeredBy = p_system_time() + 30000000;
        while (!done.load() && p_system_time() < answeredBy)
            usleep(1000);
        EXPECT_TRUE(done.load()) << "the close left the window's thread waiting for the main queue";
        // Whatever happened, the thread ends before the case does.
        x11test::PumpUntil(
            [&]
            {
                display->CloseWaitedWindows(editor);
                return done.load();
            },
            20000000);
        window.join();
        EXPECT_EQ(answer, c.expected);
        display->Pump();
        EXPECT_EQ(UIX11OpenDialogWindow(), 0u);
        EXPECT_EQ(UIX11OpenMenuWindow(), 0u);
        EXPECT_FALSE(display->CloseWaitedWindows(editor));
    }
    display->UnregisterWindow(editor);
    XDestroyWindow(x, editor);
    display->Flush();
    UISetDialogStartTimeoutForTesting(timeout);
    UISetDialogHost(previous);
}

} // namespace
