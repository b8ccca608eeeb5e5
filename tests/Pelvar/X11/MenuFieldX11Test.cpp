// A menu field on a real X server: an XTest click on the field opens its
// pop-up in a menu window of its own, a second client points at the
// submenu and clicks its second entry, and the field marks and shows that
// entry and reports it.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "PApplication.h"
#include "TestSupport.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIX11Backend.h"
#include "UIX11Menus.h"

#include "X11TestSupport.h"

#include <X11/keysym.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

using x11test::PumpFor;
using x11test::PumpUntil;

namespace
{

// Row centres of the menu window at scale 1: 4 pixels of padding, rows of
// 22, separators of 9.
constexpr int kRowCentre[] = {15, 30, 46, 68};

// Waits up to ten seconds for a menu window other than except to show.
Window WaitForMenuWindow(Window except)
{
    const int64_t deadline = p_system_time() + 10000000;
    while (p_system_time() < deadline)
    {
        const Window open = static_cast<Window>(UIX11OpenMenuWindow());
        if (open != 0 && open != except)
            return open;
        usleep(2000);
    }
    return 0;
}

} // namespace

TEST(MenuFieldX11, ClickOpensTheMenuAndASubmenuEntryIsChosen)
{
    CANTIVO_REQUIRE_DISPLAY();
    cantivo_test::TempHome home;
    cantivo_test::AcquireTextEngine();
    UIX11Display* display = UIX11Display::Default();
    ASSERT_NE(display, nullptr);
    PMainQueue::Main().SetMainThread(pthread_self());
    auto app = std::make_unique<PApplication>(PApplication::kSignature, false);
    x11test::TestConnection host;
    ASSERT_TRUE(host.IsOpen());

    // Alpha | --- | Beta | More > {Delta, Epsilon}
    auto* menu = new UIPopUp();
    menu->AddItems("Alpha|-|Beta");
    auto* more = new UIPopUp();
    more->AddItems("Delta|Epsilon");
    menu->AddSubMenu("More", more);
    menu->ItemAt(0)->SetMarked(true);

    auto* backend = new UIX11Backend;
    auto* window = new UIWindowVisage(PRect(60, 60, 360, 160), "menufield", "Menu field", 1, 0x30,
                                      nullptr, app.get(), backend);
    auto* root = new windowtest::Paint(PRect(0, 0, 300, 100), 0xFFE0E0E0, "root", nullptr);
    auto* field = new UIMenuField("Voice", "", -1, menu, 0x8003);
    root->AddElement(field);
    field->MoveTo(PPoint(20, 30), false);
    field->ResizeTo(200, 28, false);
    std::string reported;
    field->callback = [&](UIMenuField*, UIMenuItem* item) { reported = item->Label(); };
    window->SetRootElement(root, false, true, false);
    EXPECT_STREQ(field->MenuLabel(), "Alpha");

    window->OpenWindow();
    const Window id = static_cast<Window>(backend->WindowId());
    XWindowAttributes attributes{};
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            return host.Attributes(id, &attributes) && attributes.map_state == IsViewable &&
                   backend->CountPresents() > 0;
        }));
    PumpFor(50000);

    // The second client acts while our main thread runs the menu.
    std::atomic<bool> acted{false};
    std::thread driver(
        [&]
        {
            x11test::TestConnection c;
            const Window top = WaitForMenuWindow(0);
            if (top == 0)
                return;
            usleep(50000);
            int x = 0, y = 0;
            c.ToRoot(top, 40, kRowCentre[3], &x, &y);
            c.MoveTo(x, y);
            const Window sub = WaitForMenuWindow(top);
            if (sub == 0)
            {
                c.Key(XK_Escape);
                return;
            }
            usleep(50000);
            c.ToRoot(sub, 30, 37, &x, &y);
            c.MoveTo(x, y);
            c.Click();
            acted = true;
        });

    // Into the box, right of the caption.
    const PRect frame = field->Frame();
    float boxX = 0, boxY = 0, boxW = 0, boxH = 0;
    field->GetBoxXYWH(&boxX, &boxY, &boxW, &boxH);
    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(id, int(frame.left + boxX) + 10, int(frame.top + boxY) + 5, &x, &y));
    host.MoveTo(x, y);
    host.Click();
    const bool chosen = PumpUntil([&] { return !reported.empty(); }, 15000000);
    driver.join();
    EXPECT_TRUE(acted.load());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(reported, "Epsilon");
    EXPECT_STREQ(field->MenuLabel(), "Epsilon");
    EXPECT_TRUE(more->ItemAt(1)->IsMarked());
    // 0x8000 moves the mark within the submenu only; 0x1 also marks the
    // choice among the top-level entries' marks (none left there).
    EXPECT_FALSE(menu->ItemAt(0)->IsMarked());
    EXPECT_EQ(UIX11OpenMenuWindow(), 0u);

    delete window;
    PumpFor(20000);
    PFontEngine::Release();
}
