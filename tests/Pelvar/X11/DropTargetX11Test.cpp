// The drop target under the test's X server: a message dragged from one of
// our windows into another over XDND turns the box's hatching green when
// its code is accepted and red otherwise, and back to grey on the drop or
// when the pointer leaves.
#include "PBufferWindow.h"
#include "PMessage.h"
#include "UIDropTarget.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIKitWindow.h"
#include "UIWindowVisage.h"
#include "UIX11Dnd.h"

#include "X11TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace
{

constexpr uint32_t kNoteMessage = 0x4E4F5445;  // 'NOTE'
constexpr uint32_t kChordMessage = 0x43484F52; // 'CHOR'
constexpr uint32_t kIdle = 0xFF999999;
constexpr uint32_t kAccepting = 0xFF44FF44;
constexpr uint32_t kRefusing = 0xFFFF4444;

// A headless window whose kit window serves a plain X window of ours at
// (x, y), 200 x 100, so that XDND reaches it.
struct DndWindow
{
    DndWindow(int x, int y, UIElement* root)
    {
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, 200, 100), "dnd", "Dnd", 1, 0, nullptr, nullptr,
                                    backend);
        window->SetRootElement(root, false, true, false);
        window->OpenWindow();
        backend->Pump();
        Display* dpy = UIX11Display::Default()->Display();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        xwindow = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, 200, 100, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(dpy, xwindow);
        XSync(dpy, False);
        UIX11Dnd::AttachWindow(xwindow, window->KitWindow());
    }
    ~DndWindow()
    {
        UIX11Dnd::DetachWindow(xwindow);
        XDestroyWindow(UIX11Display::Default()->Display(), xwindow);
        XSync(UIX11Display::Default()->Display(), False);
        delete window;
    }
    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    Window xwindow;
};

// Which hatch colour the box shows (a blended hatch pixel lies within 1 of
// its colour in every channel); 0 for none.
uint32_t ShownHatch(UIDropTarget* target)
{
    PBufferWindow bitmap(PRect(0, 0, 200, 100), 4);
    target->Render(&bitmap);
    const auto* pixels = reinterpret_cast<const uint32_t*>(bitmap.pixels);
    for (uint32_t colour : {kIdle, kAccepting, kRefusing})
        for (int i = 0; i < 200 * 100; i++)
        {
            bool near = true;
            for (int shift = 0; shift < 24; shift += 8)
                near = near && std::abs(int((pixels[i] >> shift) & 0xFF) -
                                        int((colour >> shift) & 0xFF)) <= 1;
            if (near)
                return colour;
        }
    return 0;
}

TEST(DropTargetX11, HatchFollowsARealDrag)
{
    CANTIVO_REQUIRE_DISPLAY();
    ASSERT_NE(UIX11Display::Default(), nullptr);
    struct Case
    {
        uint32_t code;
        uint32_t hatch;
    } cases[] = {{kNoteMessage, kAccepting}, {kChordMessage, kRefusing}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        DndWindow from(50, 60,
                       new UIElement(PRect(0, 0, 200, 100), "from", UI_REQUIRES_MOUSE_MOVED_EVENTS,
                                     0, 64000, 0, 64000, 1, 0));
        auto* target = new UIDropTarget("Drop here", kNoteMessage);
        target->SetColors(0xFF202020, 0xFF606060, 0xFFFFFFFF);
        std::atomic<int> drops{0};
        target->OnDrop(
            [&](UIElement*, PMessage* message)
            {
                if (message->what == kNoteMessage)
                    drops++;
            });
        DndWindow to(400, 60, target);
        target->SetFrame(PRect(0, 0, 200, 100));
        EXPECT_EQ(ShownHatch(target), kIdle);

        x11test::TestConnection input;
        XSelectInput(UIX11Display::Default()->Display(), from.xwindow,
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
        input.MoveTo(60, 70);
        input.Button(1, true);
        x11test::PumpFor(30000);
        PMessage message(c.code);
        from.window->Drag(&message, nullptr, PPoint(), nullptr, nullptr);
        const PString path = from.window->KitWindow()->startDragDropSource();
        ASSERT_TRUE(UIX11Dnd::StartDrag(from.window->KitWindow(), from.xwindow, path.String()));

        // Entering the box during the drag.
        input.MoveTo(430, 80);
        ASSERT_TRUE(x11test::PumpUntil([&] { return target->DragState() != 0; }));
        EXPECT_EQ(ShownHatch(target), c.hatch);
        // Moving inside changes nothing.
        input.MoveTo(450, 90);
        x11test::PumpFor(50000);
        EXPECT_EQ(ShownHatch(target), c.hatch);

        if (c.hatch == kAccepting)
        {
            // The drop returns to grey and reaches the drop callback.
            to.backend->SetMouse(PPoint(50, 30), PPoint(450, 90), 0);
            input.Button(1, false);
            ASSERT_TRUE(x11test::PumpUntil([&] { return drops.load() > 0; }));
            EXPECT_EQ(target->DragState(), 0);
            EXPECT_EQ(ShownHatch(target), kIdle);
        }
        else
        {
            // Leaving the window clears the state; a release outside drops
            // nothing.
            input.MoveTo(800, 400);
            ASSERT_TRUE(x11test::PumpUntil([&] { return target->DragState() == 0; }));
            EXPECT_EQ(ShownHatch(target), kIdle);
            input.Button(1, false);
            x11test::PumpUntil([] { return !UIX11Dnd::IsDragging(); });
            EXPECT_EQ(drops.load(), 0);
        }
        EXPECT_FALSE(UIX11Dnd::IsDragging());
    }
}

} // namespace
