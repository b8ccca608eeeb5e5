// The list on a real X server, driven with XTest: a click selects a row and
// a shift click extends the selection to a range, dragging a row drops it
// where the pointer was released, the pointer resting on a cut-off row
// brings up that row's help pop-up, and typing into the search bar hides
// the rows that do not match.
#include "../../RenderingKit/TextTestSupport.h"
#include "PApplication.h"
#include "TestSupport.h"
#include "UIHelpWindow.h"
#include "UIList.h"
#include "UIListFilterer.h"
#include "UIStringItem.h"
#include "UITextControl.h"
#include "UIX11Backend.h"

#include "X11TestSupport.h"

#include <X11/keysym.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using x11test::PumpFor;
using x11test::PumpUntil;

namespace
{

constexpr float kWidth = 400;
constexpr float kHeight = 360;
constexpr int kRows = 30;
constexpr int kLongRow = 3;
constexpr const char* kLongText =
    "Row three carries a text far too long for this list, so it is cut off at the edge";

std::vector<std::string> g_hookLog;

void Hook(UIList*, int code, int index)
{
    g_hookLog.push_back(std::to_string(code) + ":" + std::to_string(index));
}

class ListX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CANTIVO_REQUIRE_DISPLAY();
        cantivo_test::AcquireTextEngine();
        engineAcquired = true;
        ASSERT_NE(UIX11Display::Default(), nullptr);
        app = std::make_unique<PApplication>(PApplication::kSignature, false);
        ASSERT_TRUE(host.IsOpen());
        g_hookLog.clear();
        // The short help delay (128 ms); the window's help task takes its
        // interval when the window is made.
        UIWindowBase::SetHelpWindowDelay(0);

        backend = new UIX11Backend;
        window = new UIWindowVisage(PRect(40, 40, 40 + kWidth, 40 + kHeight), "listx11", "List", 1,
                                    0x30, nullptr, app.get(), backend);
        auto* root = new UIElement(VERTICAL, "root", 0, 0);
        root->SetInsideMargins(10, 10, 10, 10);
        root->SetMinimumViewDistance(6);
        list = new UIList(UI_LIST_DRAG_ROWS | UI_LIST_REORDER_BY_DRAG, &Hook);
        filterer = new UIListFilterer(list);
        root->AddElement(filterer);
        list->SetSizeLimits(50, 64000, 50, 64000, 1, 1);
        root->AddElement(list);
        for (int i = 0; i < kRows; i++)
        {
            const std::string text = i == kLongRow ? kLongText : "Row " + std::to_string(i);
            list->AddItem(text.c_str());
        }
        window->SetRootElement(root, false, true, false);
        window->LockViewHierarchy();
        root->CalculateLayout(kWidth, kHeight);
        // The list takes the rest of the window below the search bar.
        list->SetFrame(PRect(10, list->Frame().top, kWidth - 10, kHeight - 10));
        list->RecalculateList(true);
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
        PumpFor(50000);
    }
    void TearDown() override
    {
        delete window;
        window = nullptr;
        if (UIX11Display::Default() != nullptr)
            PumpFor(20000);
        app.reset();
        UIWindowBase::SetHelpWindowDelay(2);
        if (engineAcquired)
            PFontEngine::Release();
    }

    // The centre of the row (list order) on the screen; the row at a
    // fraction of its height when given.
    void RowOnScreen(int index, int* x, int* y, float fraction = 0.5f)
    {
        window->LockViewHierarchy();
        const PRect frame = UIList::RowFrame(list->ItemAt(index));
        window->UnlockViewHierarchy();
        ASSERT_TRUE(host.ToRoot(id, int(frame.left + 30),
                                int(frame.top + fraction * frame.Height()), x, y));
    }

    void ClickRow(int index, bool shift = false)
    {
        int x = 0, y = 0;
        RowOnScreen(index, &x, &y);
        host.MoveTo(x, y);
        const KeyCode shiftCode = XKeysymToKeycode(host.display, XK_Shift_L);
        if (shift)
            XTestFakeKeyEvent(host.display, shiftCode, True, CurrentTime);
        host.Click();
        if (shift)
            XTestFakeKeyEvent(host.display, shiftCode, False, CurrentTime);
        XSync(host.display, False);
    }

    std::vector<int> Selected()
    {
        std::vector<int> out;
        window->LockViewHierarchy();
        for (int i = 0; i < list->CountItems(); i++)
            if (list->ItemAt(i)->IsSelected())
                out.push_back(i);
        window->UnlockViewHierarchy();
        return out;
    }

    std::string TextAt(int index)
    {
        return static_cast<UIStringItem*>(list->ItemAt(index))->Text();
    }

    cantivo_test::TempHome home;
    bool engineAcquired = false;
    std::unique_ptr<PApplication> app;
    x11test::TestConnection host;
    UIX11Backend* backend = nullptr;
    UIWindowVisage* window = nullptr;
    UIList* list = nullptr;
    UIListFilterer* filterer = nullptr;
    Window id = 0;
};

} // namespace

TEST_F(ListX11Test, ClickSelectsAndShiftClickSelectsARange)
{
    ClickRow(2);
    ASSERT_TRUE(PumpUntil([&] { return Selected() == std::vector<int>{2}; }));
    ASSERT_TRUE(PumpUntil([&] { return !g_hookLog.empty(); }));
    EXPECT_EQ(g_hookLog.back(), "2:2");

    // Shift extends from the selected row to the clicked one.
    PumpFor(450000); // past the double-click time
    ClickRow(6, true);
    ASSERT_TRUE(PumpUntil([&] { return Selected().size() > 1; }));
    EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5, 6}));

    // A plain click replaces the selection.
    PumpFor(450000);
    ClickRow(9);
    ASSERT_TRUE(PumpUntil([&] { return Selected() == std::vector<int>{9}; }));
}

TEST_F(ListX11Test, DraggingARowMovesIt)
{
    int fromX = 0, fromY = 0, toX = 0, toY = 0;
    RowOnScreen(0, &fromX, &fromY);
    // The lower part of row 4: the insert line goes below it.
    RowOnScreen(4, &toX, &toY, 0.8f);
    // The drag test runs on this thread inside the press, so the input
    // comes from a connection on another thread.
    std::atomic<bool> driven{false};
    std::thread driver(
        [&]
        {
            x11test::TestConnection input;
            input.MoveTo(fromX, fromY);
            usleep(50000);
            input.Button(1, true);
            for (int step = 1; step <= 8; step++)
            {
                usleep(40000);
                input.MoveTo(fromX, fromY + (toY - fromY) * step / 8);
            }
            usleep(150000);
            input.MoveTo(toX, toY);
            usleep(150000);
            input.Button(1, false);
            driven = true;
        });
    const bool moved = PumpUntil([&] { return driven.load() && TextAt(0) != "Row 0"; }, 6000000);
    driver.join();
    ASSERT_TRUE(moved);
    PumpFor(50000);
    std::vector<std::string> order;
    for (int i = 0; i < 6; i++)
        order.push_back(i == kLongRow - 1 ? "long" : TextAt(i));
    EXPECT_EQ(order,
              (std::vector<std::string>{"Row 1", "Row 2", "long", "Row 4", "Row 0", "Row 5"}));
    EXPECT_EQ(list->CountItems(), kRows);
}

TEST_F(ListX11Test, RestingOnACutOffRowShowsItsHelp)
{
    window->SetHelpMode(2);
    // A short row has nothing to say, however long the pointer rests.
    int x = 0, y = 0;
    RowOnScreen(1, &x, &y);
    host.MoveTo(x, y);
    PumpFor(500000);
    EXPECT_EQ(window->CurrentHelpWindow(), nullptr);

    const int layers = window->CountLayers();
    RowOnScreen(kLongRow, &x, &y);
    host.MoveTo(x, y);
    ASSERT_TRUE(PumpUntil([&] { return window->CurrentHelpWindow() != nullptr; }));
    EXPECT_TRUE(window->CurrentHelpWindow()->IsOpen());
    EXPECT_STREQ(window->CurrentHelpWindow()->Text(), kLongText);
    EXPECT_EQ(window->CountLayers(), layers + 1);

    // Moving well away closes it again.
    RowOnScreen(10, &x, &y);
    host.MoveTo(x, y);
    ASSERT_TRUE(PumpUntil([&] { return window->CurrentHelpWindow() == nullptr; }));
}

TEST_F(ListX11Test, TypingIntoTheSearchBarHidesRows)
{
    UITextControl* field = filterer->TextField();
    window->LockViewHierarchy();
    const PRect frame = field->Frame();
    window->UnlockViewHierarchy();
    int x = 0, y = 0;
    ASSERT_TRUE(host.ToRoot(id, int(frame.left + 20), int(frame.top + frame.Height() / 2), &x, &y));
    host.MoveTo(x, y);
    host.Click();
    ASSERT_TRUE(PumpUntil([&] { return backend->HasKeyboardFocus(); }));
    ASSERT_TRUE(PumpUntil([&] { return window->EditingState() != 0; }));
    PumpFor(50000);
    host.Key(XK_1);
    auto visible = [&]
    {
        std::vector<std::string> out;
        window->LockViewHierarchy();
        for (int i = 0; i < list->CountItems(); i++)
            if (list->ItemAt(i)->IsVisible())
                out.push_back(TextAt(i));
        window->UnlockViewHierarchy();
        return out;
    };
    ASSERT_TRUE(PumpUntil([&] { return visible().size() < size_t(kRows); }));
    EXPECT_EQ(visible(), (std::vector<std::string>{"Row 1", "Row 10", "Row 11", "Row 12", "Row 13",
                                                   "Row 14", "Row 15", "Row 16", "Row 17", "Row 18",
                                                   "Row 19", "Row 21"}));
    // Another key narrows further; erasing both shows every row again.
    host.Key(XK_5);
    ASSERT_TRUE(PumpUntil([&] { return visible() == std::vector<std::string>{"Row 15"}; }));
    host.Key(XK_BackSpace);
    host.Key(XK_BackSpace);
    ASSERT_TRUE(PumpUntil([&] { return visible().size() == size_t(kRows); }));
}
