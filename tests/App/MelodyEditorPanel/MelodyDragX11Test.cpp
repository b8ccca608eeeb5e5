// The Melody Editor's Drag button under the test's X server: the melody's
// MIDI file is written to the data folder and dragged out of our window
// through XDND; a second X client reads it as a file URI.
#include "MelodyEditorContext.h"
#include "MelodyEditorPanel.h"

#include "Context.h"
#include "PApplication.h"
#include "RTSongRendererHandler.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UIHeadlessBackend.h"
#include "UIKitWindow.h"
#include "UIWindowVisage.h"
#include "UIX11Dnd.h"
#include "X11TestSupport.h"

#include <filesystem>
#include <memory>
#include <string>

namespace
{

// Joins the panel's wiring to the X drag code. The button's action writes the file and leaves the
// kit window as a drag source naming it; the test then starts the X drag itself and reads the path
// back over a second connection.
TEST(MelodyDragX11, TheDragButtonHandsTheMelodyFileToAnotherClient)
{
    CANTIVO_REQUIRE_DISPLAY();
    ASSERT_NE(UIX11Display::Default(), nullptr);
    cantivo_test::TempDir data;
    PApplication application(PApplication::kSignature, false);
    application.SetDataFolder(data.Path().c_str());
    Context root(nullptr, "app");
    root.SetApplication(&application);
    RTSongRendererHandler players;
    auto context = std::make_unique<MelodyEditorContext>(&root, &players);
    context->EditNewMelody(true);

    // Our window: a headless window whose kit window serves a plain X window.
    auto* backend = new UIHeadlessBackend;
    auto* window = new UIWindowVisage(PRect(0, 0, 200, 100), "drag", "Drag", 1, 0, nullptr,
                                      nullptr, backend);
    auto* button = new UIButton("Drag", 0u);
    window->SetRootElement(button, false, true, false);
    window->OpenWindow();
    backend->Pump();
    Display* dpy = UIX11Display::Default()->Display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // With override_redirect a window manager leaves the window alone, so it stays at 50, 60.
    const Window xwindow =
        XCreateWindow(dpy, DefaultRootWindow(dpy), 50, 60, 200, 100, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(dpy, xwindow);
    // The second client uses its own connection, so the window must exist on the server before
    // that client asks about it.
    XSync(dpy, False);
    UIX11Dnd::AttachWindow(xwindow, window->KitWindow());

    auto panel = std::make_unique<MelodyEditorPanel>(context.get(), nullptr, window);
    panel->dragButton = button;
    context->SetPanelPort(panel.get());
    context->InstallPanelActions(*panel);

    // The other client's XdndAware window.
    x11test::TestConnection other;
    const Window aware = other.MakeHostWindow(400, 300, 100, 100);
    // Xlib takes format 32 property data as an array of long, even where a long has 64 bits.
    const long version = 5;
    XChangeProperty(other.display, aware, other.Intern("XdndAware"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
    XSync(other.display, False);

    // The press on our window gives the implicit grab the drag takes over.
    int rootX = 0, rootY = 0;
    // The point 10, 10 inside the window is 60, 70 on the screen.
    ASSERT_TRUE(other.ToRoot(xwindow, 10, 10, &rootX, &rootY));
    other.MoveTo(rootX, rootY);
    XSelectInput(dpy, xwindow, ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    other.Button(1, true);
    x11test::PumpFor(30000);

    button->SetState(1);
    button->DoPress(1);
    EXPECT_EQ(button->State(), 0);
    const std::string path = data.Path() + "/MelodyDrag.mid";
    ASSERT_TRUE(std::filesystem::exists(path));
    // A MIDI header chunk takes 14 bytes (4 tag, 4 length, 6 data), so a larger file holds more
    // than its header.
    EXPECT_GT(std::filesystem::file_size(path), 14u);
    ASSERT_TRUE(window->KitWindow()->isDragDropSource());
    EXPECT_EQ(std::string(window->KitWindow()->startDragDropSource().String()), path);
    ASSERT_TRUE(UIX11Dnd::StartDrag(window->KitWindow(), xwindow, path.c_str()));

    other.MoveTo(450, 350);
    x11test::PumpFor(50000);
    const Atom property = other.Intern("TEST_LIST");
    // The drag's owner lives in this process and answers only while its events are pumped, so the
    // reply is waited for in the pump loop below.
    XConvertSelection(other.display, other.Intern("XdndSelection"), other.Intern("text/uri-list"),
                      property, aware, CurrentTime);
    XSync(other.display, False);
    std::string list;
    ASSERT_TRUE(x11test::PumpUntil(
        [&]
        {
            list = other.Text(aware, "TEST_LIST");
            return !list.empty();
        }));
    // Each line of a URI list ends with CR LF, the last one included.
    EXPECT_EQ(list, "file://" + path + "\r\n");

    other.Button(1, false);
    x11test::PumpUntil([] { return !UIX11Dnd::IsDragging(); });
    EXPECT_FALSE(UIX11Dnd::IsDragging());

    // The context drops its pointer to the panel before the panel goes, and the X window is
    // detached while the kit window it was attached to still exists.
    context->SetPanelPort(nullptr);
    panel.reset();
    UIX11Dnd::DetachWindow(xwindow);
    XDestroyWindow(dpy, xwindow);
    XDestroyWindow(other.display, aware);
    XSync(dpy, False);
    delete window;
    context.reset();
    root.SetApplication(nullptr);
}

} // namespace
