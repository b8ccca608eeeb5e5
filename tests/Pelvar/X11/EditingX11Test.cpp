// In-place editing on a real X server: a click on a text field opens the kit
// editor over it, typed keys reach the editor, Return ends the edit and the
// field reports the typed text as accepted.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "PApplication.h"
#include "TestSupport.h"
#include "UIKitTextEditor.h"
#include "UITextControl.h"
#include "UIX11Backend.h"

#include "X11TestSupport.h"

#include <X11/keysym.h>

#include <memory>
#include <string>

using x11test::PumpFor;
using x11test::PumpUntil;

// Drives one whole edit of a text field from outside the program: a window with one field is
// shown, a second X client clicks and types into it, and the results are read back from the
// window, the editor and the field's callback. Each input waits for the state it depends on,
// because the server delivers events only while this thread pumps them.
TEST(EditingX11, ClickTypeAndReturnReportTheTextAccepted)
{
    CANTIVO_REQUIRE_DISPLAY();
    cantivo_test::TempHome home;
    cantivo_test::AcquireTextEngine();
    UIX11Display* display = UIX11Display::Default();
    ASSERT_NE(display, nullptr);
    auto app = std::make_unique<PApplication>(PApplication::kSignature, false);
    x11test::TestConnection host;
    ASSERT_TRUE(host.IsOpen());

    auto* backend = new UIX11Backend;
    auto* window = new UIWindowVisage(PRect(60, 60, 360, 160), "editing", "Editing", 1, 0x30,
                                      nullptr, app.get(), backend);
    auto* root = new windowtest::Paint(PRect(0, 0, 300, 100), 0xFFE0E0E0, "root", nullptr);
    auto* field = new UITextControl(200.0f, 0x43);
    root->AddElement(field);
    field->MoveTo(PPoint(20, 30), false);
    field->ResizeTo(200, 24, false);
    std::string reported;
    int reports = 0;
    // Starts true so that the final check passes only if the callback ran and saw the edit already
    // over.
    bool editingAtReport = true;
    field->OnEnter(
        [&](UITextControl* f)
        {
            reports++;
            reported = f->Text();
            editingAtReport = f->IsEditing();
        });
    window->SetRootElement(root, false, true, false);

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

    int x = 0;
    int y = 0;
    // The field covers x 20 to 220 and y 30 to 54 in the window, so (60, 42) lies inside it at
    // mid-height; XTest needs the point in root coordinates.
    ASSERT_TRUE(host.ToRoot(id, 60, 42, &x, &y));
    host.MoveTo(x, y);
    host.Click();
    ASSERT_TRUE(PumpUntil([&] { return window->KitTextEditor() != nullptr; }));
    EXPECT_EQ(window->EditingState(), 1);
    EXPECT_EQ(window->KitTextEditor()->Frame(), field->TextView());
    // Keys go to whichever window has the focus, so typing any sooner could lose the first digit.
    ASSERT_TRUE(PumpUntil([&] { return backend->HasKeyboardFocus(); }));

    host.Key(XK_3);
    host.Key(XK_5);
    ASSERT_TRUE(PumpUntil([&] { return window->GetCurrentlyEditedText() == "35"; }));
    host.Key(XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return reports > 0; }));
    // Keeps pumping after the first report so that a second one would be counted below.
    PumpFor(50000);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(reported, "35");
    EXPECT_FALSE(editingAtReport);
    EXPECT_STREQ(field->Text(), "35");
    EXPECT_EQ(window->KitTextEditor(), nullptr);
    EXPECT_EQ(window->EditingState(), 0);

    delete window;
    PumpFor(20000);
    PFontEngine::Release();
}
