// Window utilities: TextLayer placement, text changes and a layer or window
// that went away first; the update guards; ShowErrorAlert's text.
#include "UIWindowUtilities.h"
#include "PFontEngine.h"
#include "PSimpleAlert.h"
#include "UIHeadlessBackend.h"
#include "UIRoundedBackground.h"
#include "UIString.h"
#include "UIWindowVisage.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using windowtest::HeadlessWindow;
using windowtest::Paint;

namespace
{

// The base constructor has made the window by the time this body runs, so a root of the same 400 x
// 300 can be set at once.
struct UtilityWindow : HeadlessWindow
{
    UtilityWindow() : HeadlessWindow(400, 300)
    {
        // Text is measured with the real faces.
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        window->SetRootElement(new Paint(PRect(0, 0, 400, 300), 0xFFFFFFFF, "root", nullptr), false,
                               true, false);
    }
};

// The caller must delete the result; the heap lets a test choose whether the layer or its window
// goes first.
TextLayer* MakeLayer(UIWindowBase* window, PPoint at, TextLayerLayout layout,
                     const char* text = "C4 D4")
{
    return new TextLayer(window, at, text, 0xFFE0E0A0, nullptr, 0, layout, 4, 0x80FFFFFF, 2, 4);
}

// Whether a thread other than the caller can take the window's lock now.
bool OtherThreadCanLock(UIWindowBase* window)
{
    std::atomic<bool> locked{false};
    // The question needs a second thread: the lock can be taken again by the thread that holds it,
    // so a try_lock from the caller would succeed even while it is held. try_lock does not wait,
    // so the join below returns even when the lock is taken.
    std::thread other(
        [&]
        {
            if (window->ViewHierarchyLocker().try_lock())
            {
                locked = true;
                window->ViewHierarchyLocker().unlock();
            }
        });
    other.join();
    return locked.load();
}

} // namespace

TEST(TextLayer, LayoutRules)
{
    struct Case
    {
        TextLayerLayout layout;
        PPoint expected;
    };
    // A 41 x 20 box at (100, 100).
    const Case cases[] = {
        {TEXT_LAYER_TOP_LEFT, PPoint(100, 100)},
        {TEXT_LAYER_TOP_CENTRE, PPoint(80, 100)},
        {TEXT_LAYER_BOTTOM_CENTRE, PPoint(80, 80)},
    };
    // Centring subtracts half the width rounded down: floor(41 / 2) = 20, so left is 100 - 20 =
    // 80, where an unrounded half would give 79.5. Bottom placement subtracts the whole height:
    // 100 - 20 = 80.
    for (const Case& c : cases)
        EXPECT_EQ(TextLayer::PlaceBox(PPoint(100, 100), c.layout, 41, 20), c.expected) << c.layout;
}

TEST(TextLayer, BoxOnATopTierLayer)
{
    UtilityWindow w;
    // An ordinary layer added later still lies below the text layer.
    TextLayer layer(w.window, PPoint(200, 150), "C4 D4", 0xFFE0E0A0, nullptr, 0,
                    TEXT_LAYER_BOTTOM_CENTRE, 4, 0x80FFFFFF, 2, 4);
    ASSERT_TRUE(layer.IsLayerValid());
    const layer_id plain = w.window->AddLayer(new Paint(PRect(0, 0, 10, 10), 0, "plain", nullptr),
                                              PPoint(0, 0), 1, 0, 0, false, 0, 0);
    EXPECT_EQ(w.window->TopLayer(), layer.Layer());
    EXPECT_NE(plain, 0);
    EXPECT_EQ(w.window->LayerFlags(layer.Layer()), LayerFlag(0x818));

    UIRoundedBackground* box = layer.Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(w.window->LayerByID(layer.Layer())->root, box);
    EXPECT_EQ(box->colour, 0xFFE0E0A0u);
    // The radius follows the system font height: a height of 14 gives 4 and one of 28 gives 8.
    EXPECT_EQ(box->cornerRadius, PFontEngine::Default()->GetSystemFontHeight() * 4 / 14);
    EXPECT_EQ(box->borderColour, 0x80FFFFFFu);
    EXPECT_EQ(box->borderStyle, 2);
    float l = 0, t = 0, r = 0, b = 0;
    box->GetInsideMargins(&l, &t, &r, &b);
    EXPECT_EQ(PRect(l, t, r, b), PRect(4, 4, 6, 4));
    ASSERT_EQ(box->CountChildren(), 1);
    EXPECT_EQ(box->ChildAt(0), layer.Text());
    // The text colour was passed as 0, which at construction selects opaque black.
    EXPECT_EQ(layer.Text()->Color(), 0xFF000000u);

    // Bottom-centre: the middle of the box's bottom edge is the position.
    const PRect frame = box->Frame();
    EXPECT_GT(frame.Width(), 10);
    EXPECT_EQ(frame.LeftTop(), TextLayer::PlaceBox(PPoint(200, 150), TEXT_LAYER_BOTTOM_CENTRE,
                                                   frame.Width(), frame.Height()));
    EXPECT_EQ(frame.bottom, 150);

    layer.SetPos(PPoint(100, 100));
    EXPECT_EQ(box->Frame().bottom, 100);
    // The width comes from the copy taken before the move, so the check relies on SetPos shifting
    // the box without resizing it.
    EXPECT_EQ(box->Frame().left, 100 - std::floor(frame.Width() * 0.5f));
}

TEST(TextLayer, SetTextKeepsTheTopLeftAndColoursGivenZero)
{
    UtilityWindow w;
    TextLayer layer(w.window, PPoint(50, 60), "C4", 0xFFE0E0A0, nullptr, 0xFF102030,
                    TEXT_LAYER_TOP_LEFT, 4, 0x80FFFFFF, 2, 4);
    const PRect before = layer.Box()->Frame();
    // Zero for a colour means keep the present one, so both colours given to the constructor must
    // survive the longer text.
    layer.SetText("C4 D4 E4 F4 G4", 0, 0);
    const PRect after = layer.Box()->Frame();
    EXPECT_STREQ(layer.Text()->Text(), "C4 D4 E4 F4 G4");
    EXPECT_EQ(after.LeftTop(), before.LeftTop());
    EXPECT_GT(after.Width(), before.Width());
    EXPECT_EQ(layer.Box()->colour, 0xFFE0E0A0u);
    EXPECT_EQ(layer.Text()->Color(), 0xFF102030u);

    layer.SetText("C4", 0xFF00FF00, 0xFFFF0000);
    EXPECT_EQ(layer.Box()->colour, 0xFF00FF00u);
    EXPECT_EQ(layer.Text()->Color(), 0xFFFF0000u);
    // Back at the first text the frame must be exactly the first one: the size follows from the
    // current text, with nothing left over from the longer one.
    EXPECT_EQ(layer.Box()->Frame(), before);

    layer.SetTextColor(0);
    EXPECT_EQ(layer.Text()->Color(), 0xFFFF0000u);
    layer.SetTextColor(0xFF0000FF);
    EXPECT_EQ(layer.Text()->Color(), 0xFF0000FFu);
}

TEST(TextLayer, LayerRemovedByTheWindowFirst)
{
    UtilityWindow w;
    TextLayer* layer = MakeLayer(w.window, PPoint(20, 20), TEXT_LAYER_TOP_LEFT);
    const layer_id id = layer->Layer();
    w.window->RemoveAllLayers();
    EXPECT_FALSE(layer->IsLayerValid());
    // Nothing of these touches the freed box; ASan would tell.
    layer->SetText("E4", 0xFF00FF00, 0xFFFF0000);
    layer->SetTextColor(0xFF00FF00);
    layer->SetPos(PPoint(5, 5));
    // A later layer does not get confused with the old one.
    const layer_id other = w.window->AddLayer(new Paint(PRect(0, 0, 10, 10), 0, "later", nullptr),
                                              PPoint(0, 0), 1, 0, 0, false, 0, 0);
    EXPECT_NE(other, id);
    // The stale object is deleted while another layer is present: its destructor must not take
    // that one away.
    delete layer;
    EXPECT_TRUE(w.window->IsLayerValid(other));
}

TEST(TextLayer, OutlivesItsWindow)
{
    // Declared outside the block, so that the window's destructor runs at the closing brace and
    // the layer's only at the delete below.
    TextLayer* layer = nullptr;
    {
        UtilityWindow w;
        layer = MakeLayer(w.window, PPoint(20, 20), TEXT_LAYER_TOP_CENTRE);
        ASSERT_TRUE(layer->IsLayerValid());
    }
    // The window was deleted with the layer on it.
    EXPECT_FALSE(layer->IsLayerValid());
    layer->SetText("E4", 0, 0);
    layer->SetPos(PPoint(5, 5));
    layer->SetTextColor(0xFF00FF00);
    delete layer;
}

TEST(TextLayer, NoWindow)
{
    TextLayer layer(nullptr, PPoint(0, 0), "x", 0xFFFFFFFF, nullptr, 0, TEXT_LAYER_TOP_LEFT, 4, 0,
                    0, 4);
    EXPECT_FALSE(layer.IsLayerValid());
    EXPECT_EQ(layer.Layer(), 0);
    layer.SetText("y", 0, 0);
}

TEST(UpdateGuards, NestedAutoDisableUpdatesRepaintOnce)
{
    UtilityWindow w;
    const int before = w.window->CountRepaints();
    const int count = w.window->UpdateCount();
    {
        AutoDisableUpdates outer(w.window);
        {
            AutoDisableUpdates inner(w.window);
            // Each guard lowers the count by one: from 0 the outer one gives -1 and the inner one
            // -2.
            EXPECT_EQ(w.window->UpdateCount(), count - 2);
        }
        // The inner guard has ended, but the count is still one below its start, so the repaint
        // has to wait for the outer one.
        EXPECT_EQ(w.window->CountRepaints(), before);
    }
    EXPECT_EQ(w.window->UpdateCount(), count);
    EXPECT_EQ(w.window->CountRepaints(), before + 1);
    AutoDisableUpdates none(nullptr);
}

TEST(UpdateGuards, LockAndDisableWithoutRepaintUnlocksWhatItLocked)
{
    UtilityWindow w;
    const int before = w.window->CountRepaints();
    {
        AutoLockAndDisableUpdates guard(w.window, false);
        EXPECT_TRUE(guard.IsLocked());
        EXPECT_FALSE(OtherThreadCanLock(w.window));
    }
    EXPECT_EQ(w.window->CountRepaints(), before);
    EXPECT_TRUE(OtherThreadCanLock(w.window));

    // Inside a scope that already holds the lock, the guard releases only
    // its own hold.
    ASSERT_TRUE(w.window->LockViewHierarchy());
    {
        AutoLockAndDisableUpdates guard(w.window, true);
        EXPECT_TRUE(guard.IsLocked());
    }
    EXPECT_EQ(w.window->CountRepaints(), before + 1);
    // This thread held the lock twice and the guard gave back one hold, so other threads stay shut
    // out until the explicit unlock.
    EXPECT_FALSE(OtherThreadCanLock(w.window));
    w.window->UnlockViewHierarchy();
    EXPECT_TRUE(OtherThreadCanLock(w.window));

    // Reserved to another thread: nothing is taken, so nothing is released.
    std::atomic<bool> release{false};
    // The owner only has to stay alive: its handle names the one thread allowed to lock, so it
    // spins until the guard has been tried.
    std::thread owner(
        [&]
        {
            while (!release.load())
                std::this_thread::yield();
        });
    w.window->AllowLockingForOneThread(owner.native_handle());
    {
        AutoLockAndDisableUpdates guard(w.window, false);
        EXPECT_FALSE(guard.IsLocked());
    }
    // The reservation is lifted while the owner still runs and its handle is valid, and before
    // OtherThreadCanLock, whose helper is a new thread and would be refused.
    w.window->AllowLockingForOneThread(0);
    release = true;
    owner.join();
    EXPECT_TRUE(OtherThreadCanLock(w.window));
    // Also covers the guard that got no lock: whatever it did to the count must be undone, or
    // updates would stay out of balance.
    EXPECT_EQ(w.window->UpdateCount(), 0);
}

TEST(ShowErrorAlert, AppendsTheCode)
{
    std::vector<std::pair<std::string, std::string>> shown;
    // The handler writes into shown by reference, so the previous handler goes back before shown
    // is destroyed and before an assertion can leave the test early.
    PAlertHandler previous = PSetAlertHandler([&](const char* title, const char* text)
                                              { shown.emplace_back(title, text); });
    ShowErrorAlert("Saving failed", "The file could not be written", -5);
    // std::string cannot be built from null, so the handler has to be given real strings even for
    // null arguments. An empty text still gets the code appended, 0 included.
    ShowErrorAlert(nullptr, nullptr, 0);
    PSetAlertHandler(previous);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "Saving failed");
    EXPECT_EQ(shown[0].second, "The file could not be written (error -5)");
    EXPECT_EQ(shown[1].second, " (error 0)");
}
