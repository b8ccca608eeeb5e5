// Every menu the engine fills opens once in a real menu window on the X
// server; a second client picks the entry with XTest keys (into submenus
// too), and the choice comes back from Go2 and reaches the model's owner.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Widgets/EngineMenusSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "PApplication.h"
#include "TestSupport.h"
#include "UIPopUp.h"
#include "UIX11Backend.h"
#include "UIX11Menus.h"

#include "X11TestSupport.h"

#include <X11/keysym.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using x11test::PumpFor;
using x11test::PumpUntil;

namespace
{

// The keys that reach the entry at the label path: Down from nothing lights
// the first entry that can be lit, Right opens a submenu with its first
// entry lit, Return chooses. Empty when the path leads nowhere.
std::vector<KeySym> KeysTo(const MenuModel& top, const std::string& path)
{
    // The whole path is tried as one label first, since a label may itself contain a slash;
    // otherwise "A/B" splits into "A" and "B".
    std::vector<std::string> labels;
    if (top.FindItem(path.c_str()) != nullptr)
        labels.push_back(path);
    else
    {
        size_t start = 0;
        for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
            labels.push_back(path.substr(start, slash - start));
        labels.push_back(path.substr(start));
    }
    std::vector<KeySym> keys;
    const MenuModel* menu = &top;
    for (size_t level = 0; level < labels.size(); level++)
    {
        // A label that is not found, or a path that goes on below an entry without a submenu, ends
        // here with no keys.
        const MenuEntry* target = menu != nullptr ? menu->FindItem(labels[level].c_str()) : nullptr;
        if (target == nullptr)
            return {};
        // The top menu opens with nothing lit, so one extra Down is needed there; a submenu
        // already has its first entry lit.
        int steps = level == 0 ? 1 : 0;
        // Counts the entries before the target that Down stops on. With A, a separator, a disabled
        // B and then C, reaching C takes two Downs in the top menu and one in a submenu. The loop
        // has no bound of its own: it relies on the target being a direct entry of this menu.
        for (int i = 0; menu->ItemAt(i) != target; i++)
        {
            const MenuEntry* entry = menu->ItemAt(i);
            if (!entry->IsSeparator() && entry->IsEnabled())
                steps++;
        }
        keys.insert(keys.end(), static_cast<size_t>(steps), XK_Down);
        keys.push_back(level + 1 < labels.size() ? XK_Right : XK_Return);
        menu = target->SubMenu();
    }
    return keys;
}

// Whether a menu holds the keyboard (our own grab is refused).
bool MenuHasKeyboard(x11test::TestConnection& c)
{
    // The server answers AlreadyGrabbed when another client holds the keyboard, which is the only
    // result counted as yes.
    const int grabbed =
        XGrabKeyboard(c.display, c.Root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // A grab that succeeds is given back at once, and the sync makes sure the server has handled
    // that, so that the probe does not keep the keyboard from the menu it waits for.
    if (grabbed == GrabSuccess)
    {
        XUngrabKeyboard(c.display, CurrentTime);
        XSync(c.display, False);
    }
    return grabbed == AlreadyGrabbed;
}

} // namespace

// Shows a real window for menus to open over and runs each menu with two threads: the test's
// thread blocks in Go2 while a driver thread sends input over its own connection. The driver
// reports back through the two atomic flags, which are read after it has been joined.
class EngineMenusX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CANTIVO_REQUIRE_DISPLAY();
        cantivo_test::AcquireTextEngine();
        // Set right after the engine is acquired, because TearDown runs even when SetUp stops
        // early and must release only what was taken.
        engine = true;
        UIX11Display* display = UIX11Display::Default();
        ASSERT_NE(display, nullptr);
        PMainQueue::Main().SetMainThread(pthread_self());
        app = std::make_unique<PApplication>(PApplication::kSignature, false);
        ASSERT_TRUE(host.IsOpen());
        backend = new UIX11Backend;
        window = new UIWindowVisage(PRect(60, 60, 360, 160), "enginemenus", "Engine menus", 1, 0x30,
                                    nullptr, app.get(), backend);
        root = new windowtest::Paint(PRect(0, 0, 300, 100), 0xFFE0E0E0, "root", nullptr);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        const Window id = static_cast<Window>(backend->WindowId());
        XWindowAttributes attributes{};
        // A mapped window may not have drawn yet, so this also waits for a first present.
        ASSERT_TRUE(PumpUntil(
            [&]
            {
                return host.Attributes(id, &attributes) && attributes.map_state == IsViewable &&
                       backend->CountPresents() > 0;
            }));
        PumpFor(50000);
    }
    void TearDown() override
    {
        // The window goes before the application it was given, which is a member and lives until
        // the fixture is destroyed. The pointer is still null if SetUp ended early.
        delete window;
        if (window != nullptr)
            PumpFor(20000);
        if (engine)
            PFontEngine::Release();
    }

    // Runs act from a second client once a menu holds the keyboard, while
    // this thread shows popUp; Escape ends a menu still open long after.
    UIMenuItem* Show(UIPopUp* popUp,
                     const std::function<void(x11test::TestConnection&, Window)>& act)
    {
        // Reset for each call, since one test shows several menus; the driver has not started yet.
        acted = false;
        rescued = false;
        std::thread driver(
            [&]
            {
                x11test::TestConnection c;
                const int64_t deadline = p_system_time() + 10000000;
                Window menu = 0;
                while (p_system_time() < deadline && menu == 0)
                {
                    const Window open = static_cast<Window>(UIX11OpenMenuWindow());
                    // The window alone is not enough: keys sent before the menu has its keyboard
                    // grab would go elsewhere.
                    if (open != 0 && MenuHasKeyboard(c))
                        menu = open;
                    else
                        usleep(2000);
                }
                // Leaves acted false, which the tests check.
                if (menu == 0)
                    return;
                act(c, menu);
                acted = true;
                const int64_t rescue = p_system_time() + 10000000;
                while (p_system_time() < rescue && UIX11OpenMenuWindow() != 0)
                    usleep(2000);
                if (UIX11OpenMenuWindow() != 0)
                {
                    // Records that the input did not close the menu, so the test fails even though
                    // Escape lets Go2 return.
                    rescued = true;
                    c.Key(XK_Escape);
                }
            });
        UIMenuItem* chosen = popUp->Go2(PPoint(40, 40), window, root);
        // The driver uses act and other locals by reference, so it must end before this returns.
        driver.join();
        return chosen;
    }

    // Declared first and so destroyed last, after the application and the connection.
    cantivo_test::TempHome home;
    bool engine = false;
    std::unique_ptr<PApplication> app;
    x11test::TestConnection host;
    UIX11Backend* backend = nullptr;
    UIWindowVisage* window = nullptr;
    UIElement* root = nullptr;
    std::atomic<bool> acted{false};
    std::atomic<bool> rescued{false};
};

TEST_F(EngineMenusX11, EveryMenuOpensInAMenuWindowAndKeysChoose)
{
    enginemenus::Databases databases;
    bool captured = false;
    for (const enginemenus::Case& c : enginemenus::Cases(databases))
    {
        SCOPED_TRACE(c.name);
        MenuModel model;
        c.fill(&model);
        std::vector<std::string> handed;
        // Collects every entry handed to the model's owner, so a missing or repeated call shows up
        // in the comparison below.
        model.SetItemCallback([&](MenuEntry* entry) { handed.push_back(entry->Label().String()); });
        const std::string path = c.path(model);
        const std::vector<KeySym> keys = KeysTo(model, path);
        ASSERT_FALSE(keys.empty()) << path;
        // Only the first case whose path has a slash is captured; the check after the loop demands
        // that there was one.
        const bool capture = !captured && path.find('/') != std::string::npos;
        captured = captured || capture;
        UIPopUp popUp(&model);
        UIMenuItem* chosen =
            Show(&popUp,
                 [&](x11test::TestConnection& c2, Window menu)
                 {
                     // The picture is taken before any key, while the top menu is still open
                     // without a submenu.
                     if (capture)
                     {
                         XWindowAttributes a{};
                         if (c2.Attributes(menu, &a))
                             x11test::WriteCapturePNG(c2.Capture(menu, a.width, a.height), a.width,
                                                      a.height, "x11-engine-menu.png");
                     }
                     for (KeySym key : keys)
                         c2.Key(key);
                 });
        EXPECT_TRUE(acted.load());
        EXPECT_FALSE(rescued.load());
        EXPECT_EQ(UIX11OpenMenuWindow(), 0u);
        // Follows the same rule as KeysTo: a path that is itself a label stays whole, otherwise
        // the part after the last slash is the chosen entry, as "B" for "A/B".
        const std::string label =
            model.FindItem(path.c_str()) != nullptr ? path : path.substr(path.rfind('/') + 1);
        EXPECT_EQ(handed, std::vector<std::string>{label});
        // Cases marked as acting get null back from Go2, although the owner's callback has still
        // received the entry.
        if (c.acts)
        {
            EXPECT_EQ(chosen, nullptr);
        }
        else
        {
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(chosen->Label(), label);
        }
        if (c.check)
            c.check();
    }
    EXPECT_TRUE(captured);
}

// A menu taller than the screen scrolls: the keys bring the lit entry into
// view, the wheel moves the rows under the pointer, and a click chooses the
// row that is shown there.
TEST_F(EngineMenusX11, TallMenusScrollByKeysAndWheel)
{
    UIPopUp popUp;
    std::string text;
    // Builds "0|1|2" and so on up to 1999, so each label equals its index.
    for (int i = 0; i < 2000; i++)
        text += (i > 0 ? "|" : "") + std::to_string(i);
    popUp.AddItems(text.c_str());
    UIMenuItem* chosen = Show(&popUp,
                              [](x11test::TestConnection& c, Window)
                              {
                                  // The first Down lights row 0, so the 120th lights row 119.
                                  for (int i = 0; i < 120; i++)
                                      c.Key(XK_Down);
                                  c.Key(XK_Return);
                              });
    EXPECT_TRUE(acted.load());
    EXPECT_FALSE(rescued.load());
    EXPECT_EQ(chosen, popUp.ItemAt(119));

    chosen = Show(&popUp,
                  [](x11test::TestConnection& c, Window menu)
                  {
                      XWindowAttributes a{};
                      // A window of 2000 rows at 22 pixels, 44000 in all, would not be scrolling.
                      // Returning without a click then leaves the menu to the rescue, which fails
                      // the test.
                      if (!c.Attributes(menu, &a) || a.height >= 2000 * 22)
                          return;
                      int x = 0, y = 0;
                      // Rows start 4 pixels down and are 22 high, so y 15 is the middle of the
                      // first visible row. Ten steps of three rows bring row 30 there from the
                      // top.
                      c.ToRoot(menu, 40, 15, &x, &y);
                      c.MoveTo(x, y);
                      // Ten wheel steps of three rows each.
                      for (int i = 0; i < 10; i++)
                          c.Click(5);
                      usleep(50000);
                      c.Click();
                  });
    EXPECT_TRUE(acted.load());
    EXPECT_FALSE(rescued.load());
    EXPECT_EQ(chosen, popUp.ItemAt(30));
}

// Labels of any length and menus of any size give a level no larger than
// the room it is given; drawing needs no server.
TEST(EngineMenusX11Drawing, MenusFitTheRoomTheyAreGiven)
{
    cantivo_test::AcquireTextEngine();
    struct Case
    {
        const char* name;
        int entries;
        size_t labelBytes;
    };
    // The long label strains the width and the 5000 rows, 110000 pixels at 22 each, strain the
    // height; the small menu fits and shows the exact size.
    const Case cases[] = {{"one long label", 1, 200000}, {"thousands", 5000, 8}, {"small", 3, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UIPopUp popUp;
        for (int i = 0; i < c.entries; i++)
            popUp.AddItem(new UIMenuItem(std::string(c.labelBytes, 'w').c_str(), DataItem(i)));
        PBufferWindow bitmap;
        ASSERT_TRUE(UIX11DrawMenu(&popUp, 1.0f, 800, 600, &bitmap));
        EXPECT_LE(bitmap.width, 800);
        EXPECT_LE(bitmap.height, 600);
        // The limits above would also hold for a menu shrunk to nothing, so a least width is
        // required too.
        EXPECT_GT(bitmap.width, 40);
        if (c.entries == 3)
        {
            // Three rows of 22 with 4 pixels above and below give 74.
            EXPECT_EQ(bitmap.height, 4 + 3 * 22 + 4);
        }
    }
    UIPopUp empty;
    PBufferWindow none;
    // A menu without entries has nothing to draw, which is reported as false.
    EXPECT_FALSE(UIX11DrawMenu(&empty, 1.0f, 800, 600, &none));
    PFontEngine::Release();
}
