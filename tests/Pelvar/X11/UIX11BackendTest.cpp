// The window on a real X server: pixels on the screen equal the headless
// bitmap of the same tree, a plain Xlib host embeds the window by id and
// XTest input reaches the right element, the host's resizes relayout, the
// window's properties, threads that create, resize, hide and delete, a host
// that destroys its window under ours, and the tracking loop on X.
#include "UIX11Backend.h"
#include "../Windows/HitTestSupport.h"
#include "PApplication.h"
#include "PMessage.h"
#include "PTaskQueue.h"
#include "TestSupport.h"
#include "UIKitWindow.h"

#include "X11TestSupport.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using hittest::Log;
using hittest::Probe;
using x11test::PumpFor;
using x11test::PumpUntil;

namespace
{

constexpr UIFlags kDown = UI_REQUIRES_MOUSE_DOWN_EVENTS;

// A window that records the messages its looper receives; quit requests are
// recorded, not obeyed, so the test keeps the window.
class RecordingWindow : public UIWindowVisage
{
public:
    RecordingWindow(PRect frame, WindowBehaviour behaviour, void* parent, PApplication* app,
                    UIPlatformBackend* backend)
        : UIWindowVisage(frame, "x11window", "Cantivo test", 1, behaviour, parent, app, backend)
    {
    }
    ~RecordingWindow() override { EndTasks(); }
    bool DispatchMessage(PMessage* message) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            received.push_back(*message);
        }
        if (message->what == kQuitRequestMessage)
            return false;
        return UIWindowVisage::DispatchMessage(message);
    }
    std::vector<PMessage> Received()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }

    std::mutex lock;
    std::vector<PMessage> received;
};

class UIX11BackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CANTIVO_REQUIRE_DISPLAY();
        display = UIX11Display::Default();
        ASSERT_NE(display, nullptr);
        app = std::make_unique<PApplication>(PApplication::kSignature, false);
        ASSERT_TRUE(display->IsMainThread());
        ASSERT_TRUE(host.IsOpen());
    }
    void TearDown() override
    {
        for (UIWindowVisage* window : windows)
            delete window;
        windows.clear();
        if (display != nullptr)
            PumpFor(20000);
        app.reset();
    }

    // A window on the X server, shown; parent: a host window id or 0.
    UIWindowVisage* Make(PRect frame, WindowBehaviour behaviour = 0x30, Window parent = 0,
                         float dpi = 1.0f, WindowType type = 1)
    {
        auto* backend = new UIX11Backend;
        backend->SetDPIScale(dpi);
        auto* window = new UIWindowVisage(frame, "x11window", "Cantivo test", type, behaviour,
                                          reinterpret_cast<void*>(static_cast<uintptr_t>(parent)),
                                          app.get(), backend);
        windows.push_back(window);
        return window;
    }
    static UIX11Backend* X(UIWindowVisage* window)
    {
        return static_cast<UIX11Backend*>(window->Backend());
    }
    static Window Id(UIWindowVisage* window) { return static_cast<Window>(X(window)->WindowId()); }

    // Shows the window and pumps until it is on the screen and drawn.
    void ShowAndDraw(UIWindowVisage* window)
    {
        window->OpenWindow();
        XWindowAttributes attributes{};
        ASSERT_TRUE(PumpUntil(
            [&]
            {
                return host.Attributes(Id(window), &attributes) &&
                       attributes.map_state == IsViewable && X(window)->CountPresents() > 0;
            }));
        // Exposure after mapping asks for one more frame.
        PumpFor(50000);
        X(window)->PumpUntilIdle(p_system_time() + 1000000);
    }

    cantivo_test::TempHome home;
    UIX11Display* display = nullptr;
    std::unique_ptr<PApplication> app;
    x11test::TestConnection host;
    std::vector<UIWindowVisage*> windows;
};

TEST_F(UIX11BackendTest, DisplayTrapsLogsAndSurvivesErrorsAndWakesForTasks)
{
    ::Display* ours = display->Display();
    const Window bogus = 0x7FFFFFF0;
    display->BeginErrorTrap();
    XMapWindow(ours, bogus);
    EXPECT_EQ(display->EndErrorTrap(), BadWindow);
    // Untrapped: logged and counted; nothing ends the process.
    const int errors = display->CountErrors();
    XMapWindow(ours, bogus);
    display->Sync();
    EXPECT_EQ(display->CountErrors(), errors + 1);
    // Another connection's error goes past our handler without ending us.
    XMapWindow(host.display, bogus);
    XSync(host.display, False);
    EXPECT_EQ(display->CountErrors(), errors + 1);

    // Atoms: one value, from any thread.
    const UIX11Display::AtomId atom = display->Atom("CANTIVO_TEST_ATOM");
    UIX11Display::AtomId other = 0;
    std::thread([&] { other = display->Atom("CANTIVO_TEST_ATOM"); }).join();
    EXPECT_EQ(atom, other);
    EXPECT_EQ(atom, host.Intern("CANTIVO_TEST_ATOM"));

    // The wait ends at its deadline, or at once when a task arrives.
    display->Pump();
    int64_t start = p_system_time();
    EXPECT_FALSE(display->WaitForEvents(start + 30000));
    EXPECT_GE(p_system_time() - start, 30000);
    std::atomic<bool> ran{false};
    std::thread submitter(
        [&]
        {
            usleep(20000);
            PMainQueue::Main().Submit([&] { ran = true; });
        });
    start = p_system_time();
    EXPECT_TRUE(display->WaitForEvents(start + 3000000));
    EXPECT_LT(p_system_time() - start, 1000000);
    submitter.join();
    EXPECT_GE(display->Pump(), 1);
    EXPECT_TRUE(ran.load());

    // A filter sees events first and may consume them.
    const Window hostWindow = host.MakeHostWindow(0, 0, 10, 10);
    int seen = 0;
    display->RegisterWindow(hostWindow, [&](_XEvent*) { ++seen; });
    XSelectInput(ours, hostWindow, StructureNotifyMask);
    const int filter = display->AddEventFilter(
        [&](_XEvent* event)
        { return reinterpret_cast<XEvent*>(event)->xany.window == hostWindow; });
    XResizeWindow(host.display, hostWindow, 20, 20);
    XSync(host.display, False);
    PumpFor(30000);
    EXPECT_EQ(seen, 0);
    display->RemoveEventFilter(filter);
    XResizeWindow(host.display, hostWindow, 30, 30);
    XSync(host.display, False);
    ASSERT_TRUE(PumpUntil([&] { return seen > 0; }));
    display->UnregisterWindow(hostWindow);
    XDestroyWindow(host.display, hostWindow);
    XSync(host.display, False);
}

// Three overlapping colours, one of them translucent, on a grey root.
void BuildTree(UIWindowVisage* window, float width, float height)
{
    auto* root = new windowtest::Paint(PRect(0, 0, width, height), 0xFF202020, "root", nullptr);
    root->AddElement(new windowtest::Paint(PRect(10, 10, 110, 60), 0xFFE03020, "red", nullptr));
    root->AddElement(new windowtest::Paint(PRect(50, 40, 190, 90), 0xFF20C040, "green", nullptr));
    root->AddElement(new windowtest::Paint(PRect(30, 30, 150, 70), 0x802040F0, "blue", nullptr));
    window->SetRootElement(root, false, true, false);
}

TEST_F(UIX11BackendTest, ScreenPixelsEqualTheHeadlessBitmapWithAndWithoutSharedMemory)
{
    windowtest::HeadlessWindow headless(200, 100, 0x30);
    BuildTree(headless.window, 200, 100);
    headless.window->OpenWindow();
    headless.backend->Pump();
    headless.Draw();
    const PBufferWindow* reference = headless.window->BufferWindow();
    ASSERT_NE(reference->pixels, nullptr);

    for (bool shared : {true, false})
    {
        SCOPED_TRACE(shared ? "XShmPutImage" : "XPutImage");
        auto* backend = new UIX11Backend;
        if (!shared)
            backend->DisableSharedMemory();
        auto* window = new UIWindowVisage(PRect(40, 40, 240, 140), "x11window", "Pixels", 1, 0x30,
                                          nullptr, app.get(), backend);
        windows.push_back(window);
        BuildTree(window, 200, 100);
        ShowAndDraw(window);
        EXPECT_EQ(backend->UsesSharedMemory(), shared);

        const std::vector<uint32_t> screen = host.Capture(Id(window), 200, 100);
        ASSERT_EQ(screen.size(), size_t(200 * 100));
        x11test::WriteCapturePNG(screen, 200, 100,
                                 shared ? "x11-present-shm.png" : "x11-present-put.png");
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
            {
                uint32_t expected;
                std::memcpy(&expected, reference->pixels + (size_t(y) * reference->width + x) * 4,
                            4);
                if ((expected & 0xFFFFFF) != screen[size_t(y) * 200 + x] && differing++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " screen "
                                  << screen[size_t(y) * 200 + x] << " bitmap " << expected;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(UIX11BackendTest, ExposedAreasAreRepaintedAndRedrawRequestsCoalesce)
{
    UIWindowVisage* window = Make(PRect(500, 400, 700, 500));
    BuildTree(window, 200, 100);
    ShowAndDraw(window);
    const std::vector<uint32_t> before = host.Capture(Id(window), 200, 100);
    ASSERT_EQ(before[0], 0x202020u);

    // Another program's window over ours and away again: the server clears
    // the uncovered part (no backing store) and tells us to repaint it.
    const Window cover = host.MakeHostWindow(520, 420, 120, 60);
    XDestroyWindow(host.display, cover);
    XSync(host.display, False);
    PumpFor(50000);
    X(window)->PumpUntilIdle(p_system_time() + 1000000);
    EXPECT_EQ(host.Capture(Id(window), 200, 100), before);

    // Twenty invalidations from another thread queue one redraw.
    const size_t pending = PMainQueue::Main().Pending();
    const int presents = X(window)->CountPresents();
    std::thread(
        [&]
        {
            for (int i = 0; i < 20; ++i)
                window->Invalidate();
        })
        .join();
    EXPECT_TRUE(X(window)->IsRedrawPending());
    EXPECT_EQ(PMainQueue::Main().Pending(), pending + 1);
    ASSERT_TRUE(X(window)->PumpUntilIdle(p_system_time() + 1000000));
    // The draw that rendered asks for one more, which finds nothing dirty.
    EXPECT_GE(X(window)->CountPresents() - presents, 1);
    EXPECT_LE(X(window)->CountPresents() - presents, 2);
}

TEST_F(UIX11BackendTest, ScaleRoundsTheWindowUpAndResizesRunOnTheMainThread)
{
    UIWindowVisage* window = Make(PRect(0, 0, 101, 51), 0x30, 0, 1.5f);
    ShowAndDraw(window);
    XWindowAttributes attributes{};
    ASSERT_TRUE(host.Attributes(Id(window), &attributes));
    EXPECT_EQ(attributes.width, 152);
    EXPECT_EQ(attributes.height, 77);
    EXPECT_EQ(window->BufferWindow()->width, 152);
    EXPECT_EQ(window->BufferWindow()->height, 77);
    EXPECT_FLOAT_EQ(window->Bounds().Width(), 151.5f); // points times the scale

    // The same size queues nothing, from any thread. Exposures and redraws
    // may queue tasks of their own meanwhile on a loaded machine, so the
    // count is compared over a few settled tries: a resize that queued would
    // add one every time.
    bool queuedNothing = false;
    for (int attempt = 0; attempt < 5 && !queuedNothing; ++attempt)
    {
        X(window)->PumpUntilIdle(p_system_time() + 1000000);
        const size_t pending = PMainQueue::Main().Pending();
        bool same = true;
        std::thread([&] { same = window->ResizeTo(101, 51); }).join();
        EXPECT_FALSE(same);
        queuedNothing = PMainQueue::Main().Pending() == pending;
    }
    EXPECT_TRUE(queuedNothing);

    // A new size from another thread waits for the main thread.
    bool changed = false;
    std::thread([&] { changed = window->ResizeTo(120, 60); }).join();
    EXPECT_TRUE(changed);
    ASSERT_TRUE(host.Attributes(Id(window), &attributes));
    EXPECT_EQ(attributes.width, 152);
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            return host.Attributes(Id(window), &attributes) && attributes.width == 180 &&
                   attributes.height == 90;
        }));
    EXPECT_EQ(window->BufferWindow()->width, 180);
    EXPECT_EQ(window->BufferWindow()->height, 90);
    EXPECT_FLOAT_EQ(window->Frame().Width(), 120.0f);
}

TEST_F(UIX11BackendTest, TopLevelWindowsCarryTheirWindowManagerProperties)
{
    struct Case
    {
        const char* name;
        WindowType type;
        WindowBehaviour behaviour;
        bool fixed;      // minimum = maximum size hints
        bool borderless; // _MOTIF_WM_HINTS without decorations
        bool unshown;    // 0x400000: unmapped and one point lower
    };
    const Case cases[] = {
        {"fixed", 1, 0x00, true, false, false},
        {"resizable", 1, 0x30, false, false, false},
        {"borderless", 4, 0x30, false, true, false},
        {"created unshown", 1, 0x400030, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UIWindowVisage* window = Make(PRect(20, 30, 220, 130), c.behaviour, 0, 1.0f, c.type);
        PumpFor(30000);
        const Window id = Id(window);
        ASSERT_NE(id, 0u);
        XWindowAttributes attributes{};
        ASSERT_TRUE(host.Attributes(id, &attributes));
        EXPECT_EQ(attributes.width, 200);
        EXPECT_EQ(attributes.height, c.unshown ? 99 : 100);
        EXPECT_EQ(attributes.map_state == IsUnmapped, c.unshown);
        if (c.unshown)
        {
            EXPECT_TRUE(window->IsHidden());
            EXPECT_FLOAT_EQ(window->GetInitialFrame().Height(), 100.0f);
        }

        const std::vector<long> protocols = host.Longs(id, "WM_PROTOCOLS");
        ASSERT_EQ(protocols.size(), 1u);
        EXPECT_EQ(Atom(protocols[0]), host.Intern("WM_DELETE_WINDOW"));
        EXPECT_EQ(host.Text(id, "_NET_WM_NAME"), "Cantivo test");

        XSizeHints hints{};
        long supplied = 0;
        ASSERT_NE(XGetWMNormalHints(host.display, id, &hints, &supplied), 0);
        EXPECT_EQ((hints.flags & PMaxSize) != 0, c.fixed);
        if (c.fixed)
        {
            EXPECT_EQ(hints.min_width, 200);
            EXPECT_EQ(hints.max_width, 200);
            EXPECT_EQ(hints.max_height, 100);
        }
        const std::vector<long> motif = host.Longs(id, "_MOTIF_WM_HINTS");
        if (c.borderless)
        {
            ASSERT_EQ(motif.size(), 5u);
            EXPECT_EQ(motif[0], 2);
            EXPECT_EQ(motif[2], 0);
        }
        else
            EXPECT_TRUE(motif.empty());
    }

    // Title and on-top, asked from another thread, reach the server on the
    // main thread.
    UIWindowVisage* window = windows.front();
    std::thread(
        [&]
        {
            window->SetTitle("Renamed \xC3\xA9");
            window->SetAlwaysOnTop(true);
        })
        .join();
    EXPECT_EQ(window->Title(), PString("Renamed \xC3\xA9"));
    ASSERT_TRUE(
        PumpUntil([&] { return host.Text(Id(window), "_NET_WM_NAME") == "Renamed \xC3\xA9"; }));
    const std::vector<long> state = host.Longs(Id(window), "_NET_WM_STATE");
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(Atom(state[0]), host.Intern("_NET_WM_STATE_ABOVE"));
}

// A plain Xlib program's window, with ours embedded by its id.
struct Embedded
{
    Window hostWindow = 0;
    UIWindowVisage* window = nullptr;
    Probe* root = nullptr;
    Probe* a = nullptr;
    Log log;
};

TEST_F(UIX11BackendTest, HostEmbedsTheWindowAndXTestInputReachesTheRightElement)
{
    Embedded e;
    e.hostWindow = host.MakeHostWindow(300, 200, 300, 200);
    e.window = Make(PRect(0, 0, 300, 200), 0x30, e.hostWindow);
    e.root = new Probe("root", PRect(0, 0, 300, 200), 0, &e.log);
    e.a = hittest::Add(e.root, "a", PRect(50, 50, 150, 100), kDown, &e.log);
    hittest::Add(e.root, "b", PRect(150, 50, 250, 100), kDown, &e.log);
    e.window->SetRootElement(e.root, false, true, false);
    ShowAndDraw(e.window);

    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    ASSERT_NE(XQueryTree(host.display, Id(e.window), &rootReturn, &parent, &children, &count), 0);
    if (children != nullptr)
        XFree(children);
    EXPECT_EQ(parent, e.hostWindow);
    EXPECT_EQ(e.window->GetParentPlatformHandle(),
              reinterpret_cast<void*>(static_cast<uintptr_t>(e.hostWindow)));

    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(e.hostWindow, 60, 70, &x, &y));
    host.MoveTo(x, y);
    host.Click();
    host.Click(); // within 400 ms: a double click
    ASSERT_TRUE(PumpUntil([&] { return e.log.size() >= 2; }));
    PumpFor(20000);
    Log downs;
    for (const std::string& line : e.log)
        if (line.rfind("down", 0) == 0 || line.rfind("wheel", 0) == 0)
            downs.push_back(line);
    EXPECT_EQ(downs, (Log{"down a 60,70 b1 c1 m0", "down a 60,70 b1 c2 m0"}));

    // The pointer from another thread, on the second connection.
    PPoint mouse;
    std::thread([&] { mouse = e.window->GetMouse(nullptr); }).join();
    EXPECT_EQ(mouse, PPoint(60, 70));

    // Wheel buttons: 4 up, 5 down, 6 and 7 with Shift for the horizontal
    // bar.
    e.log.clear();
    host.MoveTo(x + 100, y); // over b
    for (unsigned button : {4u, 5u, 6u, 7u})
        host.Click(button);
    ASSERT_TRUE(PumpUntil([&] { return e.log.size() >= 4; }));
    PumpFor(20000);
    downs.clear();
    for (const std::string& line : e.log)
        if (line.rfind("wheel", 0) == 0)
            downs.push_back(line);
    EXPECT_EQ(downs, (Log{"wheel b 1 m0", "wheel b -1 m0", "wheel b 1 m1", "wheel b -1 m1"}));

    // The host resizes its window: ours follows and lays out again.
    XResizeWindow(host.display, e.hostWindow, 400, 260);
    XSync(host.display, False);
    ASSERT_TRUE(PumpUntil([&] { return e.root->Frame().Width() == 400.0f; }));
    EXPECT_FLOAT_EQ(e.root->Frame().Height(), 260.0f);
    XWindowAttributes attributes{};
    ASSERT_TRUE(host.Attributes(Id(e.window), &attributes));
    EXPECT_EQ(attributes.width, 400);
    EXPECT_EQ(attributes.height, 260);
    EXPECT_GE(e.window->BufferWindow()->width, 400);
}

TEST_F(UIX11BackendTest, KeysBecomeKeyMessagesAndTheCloseBoxAQuitRequest)
{
    auto* backend = new UIX11Backend;
    auto* window =
        new RecordingWindow(PRect(100, 100, 300, 200), 0x30, nullptr, app.get(), backend);
    windows.push_back(window);
    window->Run();
    ShowAndDraw(window);
    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(Id(window), 20, 20, &x, &y));
    host.MoveTo(x, y);
    host.Click(); // gives our window the keyboard focus
    ASSERT_TRUE(PumpUntil([&] { return backend->HasKeyboardFocus(); }));
    host.Key(XK_a);
    auto count = [&](uint32_t what)
    {
        int n = 0;
        for (const PMessage& message : window->Received())
            n += message.what == what;
        return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return count(kKeyDownMessage) >= 1; }));

    // The window manager's close box.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Id(window);
    event.xclient.message_type = host.Intern("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(host.Intern("WM_DELETE_WINDOW"));
    XSendEvent(host.display, Id(window), False, NoEventMask, &event);
    XSync(host.display, False);
    ASSERT_TRUE(PumpUntil([&] { return count(kQuitRequestMessage) == 1; }));
}

TEST_F(UIX11BackendTest, TrackingFollowsThePressGrabOutsideTheWindowUntilRelease)
{
    UIWindowVisage* window = Make(PRect(200, 200, 400, 300));
    Log log;
    auto* root = new Probe("root", PRect(0, 0, 200, 100), 0, &log);
    Probe* a = hittest::Add(root, "a", PRect(0, 0, 200, 100), kDown, &log);
    window->SetRootElement(root, false, true, false);
    ShowAndDraw(window);
    std::vector<PPoint> steps;
    std::atomic<bool> trackingEnded{false};
    a->onDown = [&]
    {
        window->TrackMouse([&](PPoint p) { steps.push_back(p); }, true, false);
        trackingEnded = true;
    };
    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(Id(window), 20, 20, &x, &y));
    std::atomic<bool> driven{false};
    std::thread driver(
        [&]
        {
            x11test::TestConnection input;
            input.MoveTo(x, y);
            input.Button(1, true);
            usleep(60000);
            input.MoveTo(x - 50, y + 10); // left of the window
            usleep(60000);
            input.MoveTo(x + 300, y + 150); // beyond its bottom-right corner
            usleep(60000);
            input.Button(1, false);
            driven = true;
        });
    const bool ended = PumpUntil([&] { return trackingEnded.load(); }, 5000000);
    driver.join();
    ASSERT_TRUE(ended);
    ASSERT_FALSE(steps.empty());
    bool sawLeft = false;
    for (PPoint p : steps)
        sawLeft = sawLeft || p == PPoint(-30, 30);
    EXPECT_TRUE(sawLeft);
    EXPECT_EQ(steps.back(), PPoint(320, 170));
}

TEST_F(UIX11BackendTest, OtherThreadsCreateHideAndDeleteThroughTheMainThread)
{
    UIWindowVisage* window = nullptr;
    std::atomic<bool> created{false};
    std::thread maker(
        [&]
        {
            window = UIX11Backend::MakeWindow(PRect(10, 10, 110, 60), "x11window", "Threads", 1,
                                              0x30, app.get());
            created = true;
        });
    // The maker waits until the main thread pumps.
    ASSERT_TRUE(PumpUntil([&] { return created.load(); }));
    maker.join();
    ASSERT_NE(window, nullptr);
    windows.push_back(window);
    const Window id = Id(window);
    XWindowAttributes attributes{};
    ASSERT_TRUE(host.Attributes(id, &attributes));
    ShowAndDraw(window);

    std::thread([&] { window->Hide(); }).join();
    EXPECT_TRUE(window->IsHidden());
    ASSERT_TRUE(host.Attributes(id, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable); // not yet: the main thread has not run
    ASSERT_TRUE(PumpUntil(
        [&] { return host.Attributes(id, &attributes) && attributes.map_state == IsUnmapped; }));

    std::atomic<bool> deleted{false};
    std::thread deleter(
        [&]
        {
            window->DeleteWindow();
            deleted = true;
        });
    ASSERT_TRUE(PumpUntil([&] { return deleted.load(); }));
    deleter.join();
    EXPECT_FALSE(window->Backend()->Exists());
    EXPECT_EQ(window->GetPlatformHandle(), nullptr);
    EXPECT_FALSE(host.Attributes(id, &attributes));
    EXPECT_FALSE(display->IsRegistered(id));
}

TEST_F(UIX11BackendTest, CreationGivesUpWaitingWhenTheMainThreadDoesNotPump)
{
    // The cap is five seconds; a short one keeps the test quick.
    auto* backend = new UIX11Backend;
    backend->SetMainThreadWaitForTesting(50000);
    UIWindowVisage* window = nullptr;
    int64_t waited = 0;
    std::thread maker(
        [&]
        {
            const int64_t start = p_system_time();
            window = new UIWindowVisage(PRect(0, 0, 80, 40), "x11window", "Late", 1, 0x30, nullptr,
                                        app.get(), backend);
            waited = p_system_time() - start;
        });
    maker.join(); // the main thread did not pump meanwhile
    ASSERT_NE(window, nullptr);
    windows.push_back(window);
    EXPECT_GE(waited, 50000);
    EXPECT_LT(waited, 3000000);
    EXPECT_FALSE(backend->Exists());
    EXPECT_EQ(window->GetPlatformHandle(), nullptr);
    EXPECT_FLOAT_EQ(window->GetDPIScale(), 1.0f);
    // The queued creation still runs once the main thread pumps again.
    ASSERT_TRUE(PumpUntil([&] { return backend->Exists(); }));
    XWindowAttributes attributes{};
    EXPECT_TRUE(host.Attributes(Id(window), &attributes));

    // Deletion from another thread gives up the same way; the X window goes
    // once the main thread pumps, though the window object may be gone.
    const Window id = Id(window);
    std::thread([&] { window->DeleteWindow(); }).join();
    EXPECT_FALSE(backend->Exists());
    windows.pop_back();
    delete window;
    ASSERT_TRUE(PumpUntil([&] { return !host.Attributes(id, &attributes); }));
    EXPECT_FALSE(display->IsRegistered(id));
}

TEST_F(UIX11BackendTest, AHostThatDestroysItsWindowUnderOursCrashesNothing)
{
    Window hostWindow = host.MakeHostWindow(0, 0, 200, 100);
    UIWindowVisage* window = Make(PRect(0, 0, 200, 100), 0x30, hostWindow);
    BuildTree(window, 200, 100);
    ShowAndDraw(window);
    const Window id = Id(window);
    XDestroyWindow(host.display, hostWindow);
    XSync(host.display, False);
    PumpFor(50000);
    XWindowAttributes attributes{};
    EXPECT_FALSE(host.Attributes(id, &attributes));
    const int errorsBefore = display->CountErrors();
    // Everything the window may still do finds no window and logs at most.
    window->Invalidate();
    window->SetTitle("gone");
    window->ResizeTo(150, 80);
    window->Hide();
    window->OpenWindow();
    PPoint mouse = window->GetMouse(nullptr);
    (void)mouse;
    PumpFor(50000);
    EXPECT_GE(display->CountErrors(), errorsBefore);
    window->DeleteWindow();
    EXPECT_FALSE(window->Backend()->Exists());

    // A host window id that names nothing: no window, and no crash.
    UIWindowVisage* orphan = UIX11Backend::MakeEmbeddedWindow(0x7FFFFFF0, 100, 50, "x11window",
                                                              "Orphan", 1, 0x30, app.get());
    ASSERT_NE(orphan, nullptr);
    windows.push_back(orphan);
    EXPECT_FALSE(orphan->Backend()->Exists());
    EXPECT_EQ(orphan->GetPlatformHandle(), nullptr);
    orphan->Invalidate();
    orphan->OpenWindow();
    PumpFor(20000);
}

TEST_F(UIX11BackendTest, AnExposedWindowWithoutRootElementGoesIdle)
{
    // Its dirty rectangle is never rendered away; the draw step must not
    // keep asking for the next one.
    UIWindowVisage* window = Make(PRect(0, 0, 100, 50));
    ASSERT_EQ(window->RootElement(), nullptr);
    window->OpenWindow();
    PumpFor(100000);
    const int presents = X(window)->CountPresents();
    PumpFor(100000);
    EXPECT_LE(X(window)->CountPresents() - presents, 1);
    EXPECT_FALSE(X(window)->IsRedrawPending());
}

TEST_F(UIX11BackendTest, ExecuteFromMainThreadGoesThroughTheApplicationsTaskQueue)
{
    UIWindowVisage* window = Make(PRect(0, 0, 50, 50));
    std::atomic<int> ran{0};
    window->ExecuteFromMainThread([&] { ++ran; });
    EXPECT_EQ(ran.load(), 1); // the main thread: at once
    std::thread([&] { window->ExecuteFromMainThread([&] { ++ran; }); }).join();
    EXPECT_EQ(ran.load(), 1); // elsewhere: queued, not waited for
    ASSERT_TRUE(PumpUntil([&] { return ran.load() == 2; }));
    // Once the application quits, its queue drops work.
    app->TaskQueue()->SetActive(false);
    std::thread([&] { window->ExecuteFromMainThread([&] { ++ran; }); }).join();
    PumpFor(20000);
    EXPECT_EQ(ran.load(), 2);
    app->TaskQueue()->SetActive(true);
}

TEST_F(UIX11BackendTest, WindowTasksQueuedBeforeItsDeletionAreDropped)
{
    UIWindowVisage* window = Make(PRect(0, 0, 60, 40));
    std::atomic<int> ran{0};
    std::thread([&] { window->ExecuteFromMainThreadWhileAlive([&](UIWindowVisage*) { ++ran; }); })
        .join();
    ASSERT_TRUE(PumpUntil([&] { return ran.load() == 1; }));

    // Every platform operation from another thread queues work on the window.
    std::thread(
        [&]
        {
            window->MoveTo(PPoint(30, 30));
            window->ResizeTo(90, 70);
            window->Activate();
            window->OpenWindow();
            window->Hide();
            UICursor::Restore(window);
            window->ExecuteFromMainThreadWhileAlive([&](UIWindowVisage*) { ++ran; });
        })
        .join();
    std::erase(windows, window);
    delete window;
    // A plain task queued last shows the queue has run past the window's.
    std::atomic<bool> drained{false};
    app->TaskQueue()->AddTask([&] { drained = true; }, true);
    ASSERT_TRUE(PumpUntil([&] { return drained.load(); }));
    PumpFor(20000);
    EXPECT_EQ(ran.load(), 1);
}

} // namespace
