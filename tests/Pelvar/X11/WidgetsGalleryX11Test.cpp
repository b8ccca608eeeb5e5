// The widgets gallery on a real X server: every widget shows where the
// layout put it, and real input reaches them: an XTest click flips a
// toggle, a click on a menu field opens its menu window and a click on an
// entry there changes the field's label, and key events typed into a text
// field become its text.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Widgets/WidgetsGallery.h"
#include "BitmapsSVG.h"
#include "Context.h"
#include "PApplication.h"
#include "PIconProvider.h"
#include "RecentItems.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UIColorManager.h"
#include "UIKitTextEditor.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UITextControl.h"
#include "UIWindowVisage.h"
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

constexpr uint32_t kBackground = 0x262A30; // the gallery's root
constexpr int kWidth = int(kWidgetsGalleryWidth);
constexpr int kHeight = int(kWidgetsGalleryHeight);

// Pixels of frame (window coordinates) that differ from the background.
int CountDrawn(const std::vector<uint32_t>& pixels, PRect frame)
{
    int drawn = 0;
    for (int y = std::max(0, int(frame.top)); y < std::min(kHeight, int(frame.bottom)); y++)
        for (int x = std::max(0, int(frame.left)); x < std::min(kWidth, int(frame.right)); x++)
            if (pixels[size_t(y) * kWidth + size_t(x)] != kBackground)
                drawn++;
    return drawn;
}

// Pixels that differ between two captures inside frame.
int CountChanged(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, PRect frame)
{
    int changed = 0;
    for (int y = int(frame.top); y < int(frame.bottom); y++)
        for (int x = int(frame.left); x < int(frame.right); x++)
            if (a[size_t(y) * kWidth + size_t(x)] != b[size_t(y) * kWidth + size_t(x)])
                changed++;
    return changed;
}

// Waits up to ten seconds for a menu window to show.
Window WaitForMenuWindow()
{
    const int64_t deadline = p_system_time() + 10000000;
    while (p_system_time() < deadline)
    {
        if (const Window open = static_cast<Window>(UIX11OpenMenuWindow()); open != 0)
            return open;
        usleep(2000);
    }
    return 0;
}

class WidgetsGalleryX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CANTIVO_REQUIRE_DISPLAY();
        cantivo_test::AcquireTextEngine();
        UIColorManager::Acquire(nullptr, nullptr);
        InstallSVGIcons();
        acquired = true;
        ASSERT_NE(UIX11Display::Default(), nullptr);
        PMainQueue::Main().SetMainThread(pthread_self());
        app = std::make_unique<PApplication>(PApplication::kSignature, false);
        ASSERT_TRUE(host.IsOpen());
        settings = new Context(nullptr, "settings");

        backend = new UIX11Backend;
        window =
            new UIWindowVisage(PRect(40, 40, 40 + kWidgetsGalleryWidth, 40 + kWidgetsGalleryHeight),
                               "widgets", "Widgets gallery", 1, 0x30, nullptr, app.get(), backend);
        window->SetRootElement(BuildWidgetsGallery(&gallery, settings), false, true, false);
        ASSERT_TRUE(window->LockViewHierarchy());
        gallery.root->CalculateLayout(kWidgetsGalleryWidth, kWidgetsGalleryHeight);
        window->UnlockViewHierarchy();
        window->OpenWindow();
        id = static_cast<Window>(backend->WindowId());
        XWindowAttributes attributes{};
        ASSERT_TRUE(PumpUntil(
            [&]
            {
                return host.Attributes(id, &attributes) && attributes.map_state == IsViewable &&
                       backend->CountPresents() > 0;
            }));
        ASSERT_EQ(attributes.width, kWidth);
        ASSERT_EQ(attributes.height, kHeight);
        backend->PumpUntilIdle(p_system_time() + 2000000);
        PumpFor(50000);
    }

    void TearDown() override
    {
        if (window != nullptr)
        {
            delete window;
            PumpFor(20000);
        }
        if (settings != nullptr)
            settings->Release();
        if (acquired)
        {
            SetIconImageProvider(nullptr);
            UIColorManager::Release(nullptr);
            PFontEngine::Release();
        }
    }

    // The window as the server shows it, after every redraw went out.
    std::vector<uint32_t> Capture()
    {
        backend->PumpUntilIdle(p_system_time() + 2000000);
        PumpFor(30000);
        return host.Capture(id, kWidth, kHeight);
    }

    void ClickAt(PPoint point)
    {
        int x = 0;
        int y = 0;
        ASSERT_TRUE(host.ToRoot(id, int(point.x), int(point.y), &x, &y));
        host.MoveTo(x, y);
        host.Click();
    }

    // An element's frame under the view-hierarchy lock.
    PRect FrameOf(UIElement* element)
    {
        PRect frame;
        if (window->LockViewHierarchy())
        {
            frame = element->Frame();
            window->UnlockViewHierarchy();
        }
        return frame;
    }

    cantivo_test::TempHome home;
    x11test::TestConnection host;
    std::unique_ptr<PApplication> app;
    Context* settings = nullptr;
    UIX11Backend* backend = nullptr;
    UIWindowVisage* window = nullptr;
    WidgetsGallery gallery;
    Window id = 0;
    bool acquired = false;
};

} // namespace

TEST_F(WidgetsGalleryX11, EveryWidgetShowsWhereItWasLaidOut)
{
    const std::vector<uint32_t> pixels = Capture();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    x11test::WriteCapturePNG(pixels, kWidth, kHeight, "widgets-gallery-x11.png");

    // The margin shows the root's background, so a blank or black window
    // fails here rather than passing the checks below.
    EXPECT_EQ(pixels[size_t(4) * kWidth + 4], kBackground);
    EXPECT_EQ(pixels[size_t(kHeight - 4) * kWidth + size_t(kWidth - 4)], kBackground);

    ASSERT_FALSE(gallery.drawn.empty());
    for (size_t i = 0; i < gallery.drawn.size(); i++)
    {
        const PRect frame = FrameOf(gallery.drawn[i]);
        SCOPED_TRACE("widget " + std::to_string(i) + " at " + std::to_string(frame.left) + "," +
                     std::to_string(frame.top));
        ASSERT_GT(frame.Width(), 4.0f);
        ASSERT_GT(frame.Height(), 4.0f);
        EXPECT_GE(frame.left, 0.0f);
        EXPECT_GE(frame.top, 0.0f);
        EXPECT_LE(frame.right, kWidgetsGalleryWidth);
        EXPECT_LE(frame.bottom, kWidgetsGalleryHeight);
        // A body, a frame, a mark or at least a label (flat buttons show
        // only that at rest): well beyond a stray pixel.
        EXPECT_GT(CountDrawn(pixels, frame), 40);
    }
}

TEST_F(WidgetsGalleryX11, ClickTogglesTheToggleButton)
{
    UIButton* toggle = gallery.toggle;
    ASSERT_NE(toggle, nullptr);
    ASSERT_EQ(toggle->State(), 0);
    const PRect frame = FrameOf(toggle);
    const std::vector<uint32_t> before = Capture();

    ClickAt(frame.Center());
    ASSERT_TRUE(PumpUntil([&] { return toggle->State() == 1; }));
    const std::vector<uint32_t> on = Capture();
    // The new state is drawn, inside the button and nowhere else.
    EXPECT_GT(CountChanged(before, on, frame), 20);
    const PRect below(frame.left, frame.bottom + 40, frame.right, frame.bottom + 60);
    EXPECT_EQ(CountChanged(before, on, below), 0);

    ClickAt(frame.Center());
    ASSERT_TRUE(PumpUntil([&] { return toggle->State() == 0; }));
}

TEST_F(WidgetsGalleryX11, MenuFieldChoiceChangesItsLabel)
{
    UIMenuField* field = gallery.menuField;
    ASSERT_NE(field, nullptr);
    ASSERT_STREQ(field->MenuLabel(), "Piano");
    std::string reported;
    field->callback = [&](UIMenuField*, UIMenuItem* item) { reported = item->Label(); };

    // A second client clicks "Guitar" while our thread runs the menu: rows
    // of 22 pixels under 4 of padding, so the second row's centre is 37.
    std::atomic<bool> acted{false};
    std::thread driver(
        [&]
        {
            x11test::TestConnection c;
            const Window menu = WaitForMenuWindow();
            if (menu == 0)
                return;
            usleep(50000);
            int x = 0, y = 0;
            c.ToRoot(menu, 40, 37, &x, &y);
            c.MoveTo(x, y);
            c.Click();
            acted = true;
        });

    const PRect frame = FrameOf(field);
    float boxX = 0, boxY = 0, boxW = 0, boxH = 0;
    field->GetBoxXYWH(&boxX, &boxY, &boxW, &boxH);
    ClickAt(PPoint(frame.left + boxX + 10, frame.top + boxY + 5));
    const bool chosen = PumpUntil([&] { return !reported.empty(); }, 15000000);
    driver.join();
    EXPECT_TRUE(acted.load());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(reported, "Guitar");
    EXPECT_STREQ(field->MenuLabel(), "Guitar");
    EXPECT_TRUE(field->Menu()->ItemAt(1)->IsMarked());
    EXPECT_FALSE(field->Menu()->ItemAt(0)->IsMarked());
    EXPECT_EQ(UIX11OpenMenuWindow(), 0u);
}

TEST_F(WidgetsGalleryX11, TypedKeysBecomeTheTextFieldsText)
{
    UITextControl* field = gallery.textField;
    ASSERT_NE(field, nullptr);
    ASSERT_STREQ(field->Text(), "");
    std::vector<std::string> entered;
    field->OnEnter([&](UITextControl* f) { entered.push_back(f->Text()); });

    PRect view;
    if (window->LockViewHierarchy())
    {
        view = field->TextView();
        window->UnlockViewHierarchy();
    }
    ClickAt(PPoint(view.left + 10, view.top + view.Height() / 2));
    ASSERT_TRUE(PumpUntil([&] { return window->KitTextEditor() != nullptr; }));
    ASSERT_TRUE(PumpUntil([&] { return backend->HasKeyboardFocus(); }));
    host.Key(XK_b);
    host.Key(XK_a, true);
    host.Key(XK_s);
    host.Key(XK_s);
    ASSERT_TRUE(PumpUntil([&] { return window->GetCurrentlyEditedText() == "bAss"; }));
    host.Key(XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return entered.size() == 1; }));
    EXPECT_EQ(entered[0], "bAss");
    EXPECT_STREQ(field->Text(), "bAss");
    EXPECT_EQ(window->EditingState(), 0);
    // The accepted text went into the field's recent entries.
    RecentItemsHandler* recents = field->RecentsHandler();
    ASSERT_NE(recents, nullptr);
    recents->ReadList();
    ASSERT_EQ(recents->CountEntries(), 1);
    EXPECT_STREQ(recents->EntryAt(0), "bAss");
}
