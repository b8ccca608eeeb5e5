// Scrolling on a real X server: XTest wheel clicks scroll a scroll group
// through the window's animation thread, and an XTest drag moves the knob
// of its bar.
#include "PApplication.h"
#include "TestSupport.h"
#include "UIScrollGroup.h"
#include "UIScrollbar.h"
#include "UIX11Backend.h"

#include "X11TestSupport.h"

#include <atomic>
#include <memory>
#include <thread>

using x11test::PumpFor;
using x11test::PumpUntil;

namespace
{

class ScrollX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CANTIVO_REQUIRE_DISPLAY();
        display = UIX11Display::Default();
        ASSERT_NE(display, nullptr);
        app = std::make_unique<PApplication>(PApplication::kSignature, false);
        ASSERT_TRUE(host.IsOpen());
        ResetSmoothScrollingSettings();
    }
    void TearDown() override
    {
        delete window;
        window = nullptr;
        if (display != nullptr)
            PumpFor(20000);
        app.reset();
    }

    // A 300 x 200 window embedded in a host window at (300, 200), holding a
    // scroll group with a vertical bar around a content 2000 high.
    void MakeWindow()
    {
        hostWindow = host.MakeHostWindow(300, 200, 300, 200);
        backend = new UIX11Backend;
        window = new UIWindowVisage(PRect(0, 0, 300, 200), "scrollx11", "Scroll", 1, 0x30,
                                    reinterpret_cast<void*>(static_cast<uintptr_t>(hostWindow)),
                                    app.get(), backend);
        content =
            new UIElement(PRect(0, 0, 10, 10), "content", UI_WILL_DRAW, 1, 64000, 1, 64000, 1, 0);
        content->SetDataRectangle(PRect(0, 0, 286, 2000), 1, 1, false);
        group = new UIScrollGroup(0, "group", 0, 2, content, nullptr);
        window->SetRootElement(group, false, true, false);
        window->LockViewHierarchy();
        group->ResizeTo(300, 200, false);
        group->RecalculateElements(PRect(0, 0, 300, 200));
        window->UnlockViewHierarchy();
        window->OpenWindow();
        XWindowAttributes attributes{};
        ASSERT_TRUE(PumpUntil(
            [&]
            {
                return host.Attributes(static_cast<Window>(backend->WindowId()), &attributes) &&
                       attributes.map_state == IsViewable && backend->CountPresents() > 0;
            }));
        PumpFor(50000);
        backend->PumpUntilIdle(p_system_time() + 1000000);
    }

    float Position()
    {
        window->LockViewHierarchy();
        const float y = content->DataPosition().y;
        window->UnlockViewHierarchy();
        return y;
    }
    // The animation thread ends the scroll under the view lock.
    bool ScrollIdle()
    {
        window->LockViewHierarchy();
        const bool idle = group->Scrollbar(1)->SmoothScroll().IsIdle();
        window->UnlockViewHierarchy();
        return idle;
    }

    cantivo_test::TempHome home;
    UIX11Display* display = nullptr;
    std::unique_ptr<PApplication> app;
    x11test::TestConnection host;
    Window hostWindow = 0;
    UIX11Backend* backend = nullptr;
    UIWindowVisage* window = nullptr;
    UIElement* content = nullptr;
    UIScrollGroup* group = nullptr;
};

} // namespace

TEST_F(ScrollX11Test, WheelClicksScrollTheGroup)
{
    MakeWindow();
    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(hostWindow, 100, 100, &x, &y));
    host.MoveTo(x, y);
    PumpFor(20000);
    // Button 5 scrolls toward the end: the animation thread moves the
    // content until the speed runs out.
    host.Click(5);
    ASSERT_TRUE(PumpUntil([&] { return Position() > 0.0f; }));
    ASSERT_TRUE(PumpUntil([&] { return ScrollIdle(); }));
    const float after = Position();
    EXPECT_GT(after, 0.0f);
    EXPECT_LE(after, 1800.0f);
    // Button 4 goes back toward the start.
    PumpFor(30000);
    host.Click(4);
    host.Click(4);
    ASSERT_TRUE(PumpUntil([&] { return Position() < after; }));
}

TEST_F(ScrollX11Test, DraggingTheKnobScrolls)
{
    MakeWindow();
    UIScrollbar* bar = group->Scrollbar(1);
    window->LockViewHierarchy();
    const PRect knob = bar->KnobRect();
    window->UnlockViewHierarchy();
    ASSERT_TRUE(knob.IsValid());
    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(hostWindow, int(knob.left + 5), int(knob.top + 5), &x, &y));
    // The drag loop runs on this thread inside the mouse-down, so the input
    // comes from a connection on another thread.
    std::atomic<bool> driven{false};
    std::thread driver(
        [&]
        {
            x11test::TestConnection input;
            input.MoveTo(x, y);
            usleep(30000);
            input.Button(1, true);
            for (int step = 1; step <= 5; step++)
            {
                usleep(30000);
                input.MoveTo(x, y + step * 10);
            }
            usleep(30000);
            input.Button(1, false);
            driven = true;
        });
    const bool ended = PumpUntil([&] { return driven.load() && !bar->IsKnobDragged(); }, 5000000);
    driver.join();
    ASSERT_TRUE(ended);
    // 50 points of a free length of 200 - 28 - 17 = 155 (a knob of 17.2
    // rounds to 17) over 1800 points.
    ASSERT_TRUE(PumpUntil([&] { return Position() > 0.0f; }));
    PumpFor(50000);
    EXPECT_NEAR(Position(), 50.0f / 155.0f * 1800.0f, 1.0f);
    EXPECT_FALSE(bar->IsKnobDragged());
}
