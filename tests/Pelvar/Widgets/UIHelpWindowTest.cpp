// The help pop-up: placement against the window's edges, the box's colours
// and content, the 300 ms fades stepped on a virtual clock, and Quit.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"

#include "PColorSpace.h"
#include "PFontEngine.h"
#include "UIColorManager.h"
#include "UIHelpWindow.h"
#include "UIRoundedBackground.h"
#include "UIString.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class HelpWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        colours = UIColorManager::Default();
        savedBackground = colours->GetRGBColor(UIHelpWindow::kBackgroundToken);
        w = std::make_unique<windowtest::HeadlessWindow>(1000, 300);
        w->backend->UseVirtualClock(1000000);
        w->window->SetManualAnimationTicks(true);
        w->window->SetRootElement(new UIElement(VERTICAL, "root", 1, 0), false, true, false);
    }
    void TearDown() override
    {
        w.reset();
        colours->SetRGBColor(UIHelpWindow::kBackgroundToken, savedBackground);
        PFontEngine::Release();
    }

    void TickAfter(int64_t microseconds)
    {
        w->backend->AdvanceClock(microseconds);
        w->window->TickAnimations();
    }

    float Opacity(layer_id layer)
    {
        float opacity = -1;
        w->window->LockViewHierarchy();
        w->window->LayerInfo(layer, nullptr, &opacity, nullptr, nullptr);
        w->window->UnlockViewHierarchy();
        return opacity;
    }

    UIColorManager* colours = nullptr;
    uint32_t savedBackground = 0;
    std::unique_ptr<windowtest::HeadlessWindow> w;
};

TEST_F(HelpWindowTest, PlacementStaysInsideTheWindowAtTheRightAndBottom)
{
    UIHelpWindow probe(w->window, PPoint(0, 0), "Some help text", nullptr);
    ASSERT_TRUE(probe.IsOpen());
    const float width = probe.Root()->Frame().Width();
    const float height = probe.Root()->Frame().Height();
    probe.Quit(true);
    ASSERT_GT(width, 20.0f);

    struct Case
    {
        PPoint point;
        PPoint want;
    } cases[] = {
        {PPoint(100, 50), PPoint(100, 50)},
        {PPoint(-20, -5), PPoint(0, 0)},              // raised to the origin
        {PPoint(1006, 26), PPoint(1000 - width, 26)}, // pushed in at the right
        {PPoint(40, 299), PPoint(40, 300 - height)},  // and at the bottom
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
        UIHelpWindow help(w->window, c.point, "Some help text", nullptr);
        EXPECT_EQ(help.Position(), c.want);
        EXPECT_EQ(help.Root()->Frame().LeftTop(), c.want);
        help.Quit(true);
    }
    EXPECT_EQ(w->window->CountLayers(), 0);

    // Through the window: the pointer moved 16 right and down first.
    w->window->SetHelpMode(2, 0, nullptr);
    w->window->ShowHelpText("Some help text", PPoint(990, 10), nullptr);
    ASSERT_NE(w->window->CurrentHelpWindow(), nullptr);
    EXPECT_EQ(w->window->CurrentHelpWindow()->Position(), PPoint(1000 - width, 26));
    w->window->HideHelpText(true);
    EXPECT_EQ(w->window->CountLayers(), 0);

    // A box wider than the window starts left of its origin.
    auto* wide = new UIElement(PRect(0, 0, 10, 10), "wide", 0, 1200, 64000, 30, 64000, 1, 0);
    UIHelpWindow help(w->window, PPoint(50, 50), nullptr, wide);
    EXPECT_LT(help.Position().x, 0.0f);
    help.Quit(true);
}

TEST_F(HelpWindowTest, BoxHoldsTheTextOrTheElementOnAnOpaqueGradient)
{
    colours->SetRGBColor(UIHelpWindow::kBackgroundToken, 0x80336699);
    auto* element = new UIElement(PRect(0, 0, 40, 20), "given", 0, 40, 64000, 20, 64000, 1, 0);
    {
        // A text wins over the element, which stays its owner's.
        UIHelpWindow help(w->window, PPoint(10, 10), "text", element);
        auto* root = static_cast<UIRoundedBackground*>(help.Root());
        ASSERT_EQ(root->CountChildren(), 1);
        EXPECT_NE(dynamic_cast<UIString*>(root->ChildAt(0)), nullptr);
        EXPECT_EQ(element->Parent(), nullptr);
        float left = 0, top = 0, right = 0, bottom = 0;
        root->GetInsideMargins(&left, &top, &right, &bottom);
        EXPECT_EQ(left, UIElement::Unit(0.8f));
        EXPECT_EQ(bottom, UIElement::Unit(0.8f));
        // The background's alpha is the box's opacity; the gradient is opaque.
        EXPECT_NEAR(help.Opacity(), 128.0f / 255.0f, 1e-6);
        EXPECT_EQ(root->colour2, 0xFF336699u);
        EXPECT_EQ(root->colour, OverlayColor(0xFF336699, 0x20FFFFFF));
        EXPECT_EQ(root->borderStyle, 2);
        EXPECT_EQ(root->borderColour, 0x80FFFFFFu);
        EXPECT_EQ(root->GroupKind(), VERTICAL);
        const PFontEngine* engine = PFontEngine::Default();
        EXPECT_EQ(root->cornerRadius, engine->GetSystemFontHeight() * 6 / 14);
        EXPECT_FALSE(static_cast<UIString*>(root->ChildAt(0))->IsPlain());
        help.Quit(true);
    }
    {
        // A plain help text (a file's name) is shown as written.
        UIHelpWindow help(w->window, PPoint(10, 10), "[b]x[/b].mid", nullptr, true);
        auto* text = dynamic_cast<UIString*>(help.Root()->ChildAt(0));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->IsPlain());
        EXPECT_STREQ(text->Text(), "[b]x[/b].mid");
        help.Quit(true);
    }
    {
        // Without a text the element is the only child, without margins, and
        // goes with the layer.
        UIHelpWindow help(w->window, PPoint(10, 10), nullptr, element);
        UIElement* root = help.Root();
        ASSERT_EQ(root->CountChildren(), 1);
        EXPECT_EQ(root->ChildAt(0), element);
        float left = -1, top = -1, right = -1, bottom = -1;
        root->GetInsideMargins(&left, &top, &right, &bottom);
        EXPECT_EQ(left + top + right + bottom, 0.0f);
        help.Quit(true);
    }
    {
        // Nothing to show: an empty box.
        UIHelpWindow help(w->window, PPoint(10, 10), nullptr, nullptr);
        EXPECT_TRUE(help.IsOpen());
        EXPECT_EQ(help.Root()->CountChildren(), 0);
        help.Quit(true);
    }
    // No window: nothing opens and nothing leaks.
    UIHelpWindow none(nullptr, PPoint(10, 10), "text", nullptr);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.Root(), nullptr);
    none.Quit(false);
}

TEST_F(HelpWindowTest, WithoutAColourManagerTheBoxIsOpaqueLightBlue)
{
    UIColorManager* manager = ui_color_manager.exchange(nullptr);
    UIHelpWindow help(w->window, PPoint(10, 10), "text", nullptr);
    ui_color_manager.store(manager);
    EXPECT_EQ(help.Opacity(), 1.0f);
    EXPECT_EQ(static_cast<UIRoundedBackground*>(help.Root())->colour2, 0xFF91CCEAu);
    help.Quit(true);
}

TEST_F(HelpWindowTest, FadesInAndOutOver300Milliseconds)
{
    colours->SetRGBColor(UIHelpWindow::kBackgroundToken, 0x80336699);
    UIHelpWindow help(w->window, PPoint(10, 10), "text", nullptr);
    const layer_id layer = help.Layer();
    const float target = help.Opacity();
    EXPECT_EQ(w->window->LayerFlags(layer), UIHelpWindow::kLayerFlags);
    EXPECT_EQ(Opacity(layer), 0.0f);
    // The window's layer animation moves the opacity in step with the time
    // (its ease-out curve shapes frame moves only).
    TickAfter(150000);
    EXPECT_NEAR(Opacity(layer), 0.5f * target, 1e-3);
    TickAfter(150000);
    EXPECT_NEAR(Opacity(layer), target, 1e-5);
    TickAfter(100000);
    EXPECT_EQ(w->window->CountLayers(), 1); // the fade-in keeps the layer

    // Quit(false) fades from what was reached and then removes the layer.
    help.Quit(false);
    TickAfter(150000);
    EXPECT_NEAR(Opacity(layer), 0.5f * target, 1e-3);
    TickAfter(150000);
    w->window->TickAnimations();
    EXPECT_EQ(w->window->CountLayers(), 0);
}

TEST_F(HelpWindowTest, QuitInMidFadeFromWhereverItIs)
{
    {
        UIHelpWindow help(w->window, PPoint(10, 10), "text", nullptr);
        TickAfter(100000);
        help.Quit(true); // at once, even during the fade-in
        EXPECT_EQ(w->window->CountLayers(), 0);
        help.Quit(true); // a second Quit does nothing
    }
    UIHelpWindow help(w->window, PPoint(10, 10), "text", nullptr);
    const layer_id layer = help.Layer();
    TickAfter(150000);
    const float reached = Opacity(layer);
    ASSERT_GT(reached, 0.0f);
    help.Quit(false);
    TickAfter(75000); // a quarter of the way down from where it was
    EXPECT_NEAR(Opacity(layer), 0.75f * reached, 2e-3);
    TickAfter(300000);
    w->window->TickAnimations();
    EXPECT_EQ(w->window->CountLayers(), 0);
}

TEST_F(HelpWindowTest, WindowForgetsABoxWhoseLayerWentElsewhere)
{
    w->window->SetHelpMode(2, 0, nullptr);
    w->window->ShowHelpText("text", PPoint(10, 10), nullptr);
    ASSERT_NE(w->window->CurrentHelpWindow(), nullptr);
    // The window owns the box: removing every layer drops it (ASan checks
    // that nothing leaks or is freed twice).
    w->window->RemoveAllLayers();
    EXPECT_EQ(w->window->CurrentHelpWindow(), nullptr);
    w->window->HideHelpText(false);
    // A box still open when the window goes is dropped with it.
    w->window->ShowHelpText("again", PPoint(10, 10), nullptr);
    ASSERT_NE(w->window->CurrentHelpWindow(), nullptr);
}

} // namespace
