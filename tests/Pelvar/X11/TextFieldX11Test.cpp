// Text fields on a real X server with real key events: typing reaches
// OnTyping, Return stores the text and adds a recent entry that a second
// field of the same list sees, Escape keeps the text and still runs OnEnter,
// and a field with flag 0x800 ignores clicks.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "Context.h"
#include "PApplication.h"
#include "RecentItems.h"
#include "TestSupport.h"
#include "UIKitTextEditor.h"
#include "UITextControl.h"
#include "UIX11Backend.h"

#include "X11TestSupport.h"

#include <X11/keysym.h>

#include <memory>
#include <string>
#include <vector>

using x11test::PumpFor;
using x11test::PumpUntil;

// Drives one window holding three text fields through a second X connection, so each key and click
// crosses the server before the fields see it. Because delivery is asynchronous, every step that
// expects a result pumps the main thread until a condition holds, and only then checks values. The
// steps build on each other: Return leaves kO in the first field, and the Escape part starts from
// that text. Both callbacks append to local vectors, whose sizes tell when a key has been handled.
TEST(TextFieldX11, TypingReturnEscapeAndRecents)
{
    CANTIVO_REQUIRE_DISPLAY();
    cantivo_test::TempHome home;
    cantivo_test::AcquireTextEngine();
    ASSERT_NE(UIX11Display::Default(), nullptr);
    auto app = std::make_unique<PApplication>(PApplication::kSignature, false);
    x11test::TestConnection host;
    ASSERT_TRUE(host.IsOpen());
    auto* settings = new Context(nullptr, "settings");

    auto* backend = new UIX11Backend;
    auto* window = new UIWindowVisage(PRect(60, 60, 360, 200), "textfield", "Text field", 1, 0x30,
                                      nullptr, app.get(), backend);
    auto* root = new windowtest::Paint(PRect(0, 0, 300, 140), 0xFFE0E0E0, "root", nullptr);
    auto* field = new UITextControl(200.0f, 0x43);
    auto* twin = new UITextControl(200.0f, 0x43);
    // 0x843 is 0x43 plus 0x800, so this field differs from the other two only in the tested flag.
    auto* blocked = new UITextControl(200.0f, 0x843);
    root->AddElement(field);
    root->AddElement(twin);
    root->AddElement(blocked);
    field->MoveTo(PPoint(20, 20), false);
    field->ResizeTo(200, 24, false);
    twin->MoveTo(PPoint(20, 60), false);
    twin->ResizeTo(200, 24, false);
    blocked->MoveTo(PPoint(20, 100), false);
    blocked->ResizeTo(200, 24, false);
    field->AddRecentsMenu("names", settings, nullptr);
    // The same list name and the same settings object as for the first field make both share one
    // handler, which is compared by pointer further down.
    twin->AddRecentsMenu("names", settings, nullptr);
    std::vector<std::string> typed;
    std::vector<std::string> entered;
    field->OnTyping([&](UITextControl* f) { typed.push_back(f->Text()); });
    field->OnEnter([&](UITextControl* f) { entered.push_back(f->Text()); });
    window->SetRootElement(root, false, true, false);

    window->OpenWindow();
    const Window id = static_cast<Window>(backend->WindowId());
    XWindowAttributes attributes{};
    // A window that is not yet viewable gets no pointer events, so the clicks must wait for the
    // map and the first present.
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            return host.Attributes(id, &attributes) && attributes.map_state == IsViewable &&
                   backend->CountPresents() > 0;
        }));
    PumpFor(50000);
    auto clickAt = [&](int x, int y)
    {
        int rx = 0;
        int ry = 0;
        // The pointer is moved in screen coordinates, so the window's actual position is asked for
        // on each click.
        ASSERT_TRUE(host.ToRoot(id, x, y, &rx, &ry));
        host.MoveTo(rx, ry);
        host.Click();
    };

    // Typed keys reach the editor and OnTyping; Return stores and remembers.
    clickAt(40, 32);
    ASSERT_TRUE(PumpUntil([&] { return window->KitTextEditor() != nullptr; }));
    EXPECT_EQ(window->KitTextEditor()->Frame(), field->TextView());
    // The server sends keys to the focused window, and focus arrives some time after the click;
    // keys sent earlier could be lost.
    ASSERT_TRUE(PumpUntil([&] { return backend->HasKeyboardFocus(); }));
    host.Key(XK_k);
    host.Key(XK_o, true);
    ASSERT_TRUE(PumpUntil([&] { return typed.size() == 2; }));
    // Each callback sees the whole text so far, not the single key; the second key is sent with
    // Shift, hence the capital.
    EXPECT_EQ(typed, (std::vector<std::string>{"k", "kO"}));
    host.Key(XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return entered.size() == 1; }));
    EXPECT_EQ(entered[0], "kO");
    EXPECT_STREQ(field->Text(), "kO");
    EXPECT_EQ(window->EditingState(), 0);
    ASSERT_EQ(twin->RecentsHandler(), field->RecentsHandler());
    twin->RecentsHandler()->ReadList();
    ASSERT_EQ(twin->RecentsHandler()->CountEntries(), 1);
    EXPECT_STREQ(twin->RecentsHandler()->EntryAt(0), "kO");

    // Escape: the text stays, OnEnter still runs, the editor goes.
    clickAt(40, 32);
    ASSERT_TRUE(PumpUntil([&] { return window->KitTextEditor() != nullptr; }));
    host.Key(XK_z);
    // The z exists only in the editor's text here; Escape then discards it, so OnEnter reports kO
    // again.
    ASSERT_TRUE(PumpUntil([&] { return window->GetCurrentlyEditedText() == "kOz"; }));
    host.Key(XK_Escape);
    ASSERT_TRUE(PumpUntil([&] { return entered.size() == 2; }));
    EXPECT_EQ(entered[1], "kO");
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(window->KitTextEditor(), nullptr);

    // Flag 0x800: a click opens nothing.
    clickAt(40, 112);
    // Nothing is expected to happen, so there is no condition to wait for; a fixed time gives a
    // wrong reaction the chance to show.
    PumpFor(100000);
    EXPECT_EQ(window->EditingState(), 0);
    EXPECT_EQ(window->KitTextEditor(), nullptr);

    // The window goes first, while the settings, the application and the captured vectors still
    // exist.
    delete window;
    PumpFor(20000);
    settings->Release();
    PFontEngine::Release();
}
