// The colour-token editor and its selector layers: the percentage helpers
// over every menu step, transformations written into a real colour manager
// and read back as label and mark, the token menu's choices, the swatch's
// pixels and rectangles, the layers' sliders, placement and the changes they
// write, and layers that outlive their control.
#include "../../Pelvar/Windows/WindowTestSupport.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "UIColorControl.h"
#include "UIColorManager.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIRoundedBackground.h"
#include "UISliderControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kBase = 0xD10000;     // a colour of its own
constexpr uint32_t kEdited = 0xD20000;   // a plain reference to kBase
constexpr uint32_t kPlainRef = 0xD30000; // a plain reference to kEdited
constexpr uint32_t kLighter = 0xD40000;  // kEdited, lightened
constexpr uint32_t kUnnamed = 0xD50000;  // no name

// The process-wide manager with the theme's colours plus five test tokens.
class ColourControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PFontEngine::Acquire();
        UIColorManager::Acquire(nullptr, nullptr);
        manager = UIColorManager::Default();
        // The test tokens are free in the theme.
        char name[64];
        for (int i = 0; i < manager->CountColors(); ++i)
        {
            uint32_t token = 0;
            manager->ColorAt(i, name, &token);
            ASSERT_FALSE(token >= kBase && token <= (kUnnamed | 0xFFFF)) << std::hex << token;
        }
        manager->RegisterRGBColor(kBase, 0xFF336699, "Test base");
        manager->RegisterRGBColor(kEdited, kBase, "Test edited");
        manager->RegisterRGBColor(kPlainRef, kEdited, "Test plain ref");
        manager->RegisterRGBColor(kLighter, kEdited | 0x0134, "Test lighter");
        manager->RegisterRGBColor(kUnnamed, 0xFF102030, "");
    }
    void TearDown() override
    {
        manager->RemoveRGBColors(0xD10000, 0xD5FFFF);
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
    }

    UIColorControl* MenuControl(uint32_t token)
    {
        auto* control = new UIColorControl(manager, 20, 16, false, true, true, "Color", 80);
        control->SetColorToken(token);
        owned.emplace_back(control);
        return control;
    }

    static UIMenuItem* Find(UIPopUp* menu, const char* label)
    {
        for (int i = 0; i < menu->CountItems(); ++i)
            if (UIMenuItem* item = menu->ItemAt(i);
                item->Label() && !std::strcmp(item->Label(), label))
                return item;
        return nullptr;
    }
    static std::vector<std::string> Marked(UIPopUp* menu)
    {
        std::vector<std::string> marked;
        for (int i = 0; i < menu->CountItems(); ++i)
            if (menu->ItemAt(i)->IsMarked())
                marked.emplace_back(menu->ItemAt(i)->Label());
        return marked;
    }

    UIColorManager* manager = nullptr;
    std::vector<std::unique_ptr<UIColorControl>> owned;
};

TEST(ColourPercentages, EveryMenuStepRoundTripsAndTheEndsAreFixed)
{
    const int steps[] = {5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, -50, -40, -30, -20, -10};
    for (int p : steps)
    {
        SCOPED_TRACE(p);
        EXPECT_EQ(Value255ToPercentage(PercentageToValue255(p)), p);
    }
    const struct
    {
        int p, v;
    } table[] = {{20, 52}, {-30, 177}, {100, 255}, {-50, 125},
                 {0, 0},   {-100, 1},  {-500, 1},  {1000, 255}};
    for (const auto& row : table)
        EXPECT_EQ(PercentageToValue255(row.p), row.v) << row.p;
    EXPECT_EQ(Value255ToPercentage(140), -40); // the amount of "Auto Black Or White"
    EXPECT_EQ(Value255ToPercentage(1), -100);
    EXPECT_EQ(Value255ToPercentage(0), 0);
}

// Each transformation stores (reference, low bits cleared) | op << 8 |
// amount, and a control reading the token back shows its label and marks
// exactly its item.
TEST_F(ColourControlTest, TransformationsAreStoredAndReadBack)
{
    const struct
    {
        const char* label;
        uint32_t operation, amount;
    } table[] = {{"Lighten By 20%", 1, 52},       {"Change Hue By -30%", 11, 177},
                 {"Set Opacity To 100%", 3, 255}, {"Darken By 5%", 2, 13},
                 {"Desaturate By 50%", 5, 130},   {"Auto Black Or White", 8, 140}};
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.label);
        manager->SetRGBColor(kEdited, kBase | 0x0B05); // an older transformation
        UIColorControl* control = MenuControl(kEdited);
        UIMenuField* xform = control->TransformationMenuField();
        ASSERT_TRUE(xform->IsEnabled());
        control->BuildTransformationMenu(xform->Menu());
        UIMenuItem* item = Find(xform->Menu(), row.label);
        ASSERT_NE(item, nullptr);
        xform->callback(xform, item);
        EXPECT_EQ(manager->IsTokenAnIndirectionOf(kEdited),
                  kBase | row.operation << 8 | row.amount);

        UIColorControl* reread = MenuControl(kEdited);
        UIMenuField* field = reread->TransformationMenuField();
        EXPECT_STREQ(field->MenuLabel(), row.label);
        EXPECT_STREQ(reread->TokenMenuField()->MenuLabel(), "Same As 'Test base'");
        EXPECT_STREQ(reread->TokenMenuField()->Label(), "Test edited");
        reread->BuildTransformationMenu(field->Menu());
        EXPECT_EQ(Marked(field->Menu()), std::vector<std::string>{row.label});
    }
    // "No Change" keeps the reference and shows "+".
    UIColorControl* control = MenuControl(kEdited);
    UIMenuField* xform = control->TransformationMenuField();
    control->BuildTransformationMenu(xform->Menu());
    xform->callback(xform, Find(xform->Menu(), "No Change"));
    EXPECT_EQ(manager->IsTokenAnIndirectionOf(kEdited), kBase);
    EXPECT_STREQ(xform->MenuLabel(), "+");
    EXPECT_EQ(control->GetColor(), kEdited); // the token, not its colour
}

TEST_F(ColourControlTest, TokenMenuLeavesOutCyclesAndCustomFreezesTheColour)
{
    UIColorControl* control = MenuControl(kEdited);
    UIMenuField* tokens = control->TokenMenuField();
    control->BuildTokenMenu(tokens->Menu());
    UIPopUp* menu = tokens->Menu();
    EXPECT_STREQ(menu->ItemAt(0)->Label(), "Custom:");
    EXPECT_EQ(Find(menu, "Same As 'Test edited'"), nullptr);    // itself
    EXPECT_EQ(Find(menu, "Same As 'Test plain ref'"), nullptr); // a plain reference to it
    EXPECT_NE(Find(menu, "Same As 'Test lighter'"), nullptr);   // transformed: offered
    EXPECT_NE(Find(menu, "Same As '(Unnamed)'"), nullptr);
    EXPECT_NE(Find(menu, "Same As 'Window background'"), nullptr); // the theme's own
    EXPECT_EQ(Marked(menu), std::vector<std::string>{"Same As 'Test base'"});

    // Another token: a plain reference, and the transformation field is on.
    tokens->callback(tokens, Find(menu, "Same As 'Window background'"));
    EXPECT_EQ(manager->IsTokenAnIndirectionOf(kEdited), 0xF00000u);
    EXPECT_TRUE(control->TransformationMenuField()->IsEnabled());

    // "Custom" keeps the look and cuts the reference.
    manager->SetRGBColor(kEdited, kBase | 0x0134);
    const uint32_t look = manager->GetRGBColor(kEdited);
    control->BuildTokenMenu(menu);
    tokens->callback(tokens, menu->ItemAt(0));
    EXPECT_EQ(manager->IsTokenAnIndirectionOf(kEdited), 0u);
    EXPECT_EQ(manager->GetRGBColor(kEdited), look);
    EXPECT_FALSE(control->TransformationMenuField()->IsEnabled());
    EXPECT_STREQ(control->TransformationMenuField()->MenuLabel(), "+");

    UIColorControl* custom = MenuControl(kBase);
    EXPECT_STREQ(custom->TokenMenuField()->MenuLabel(), "Custom");
    EXPECT_FALSE(custom->TransformationMenuField()->IsEnabled());
    custom->BuildTokenMenu(custom->TokenMenuField()->Menu());
    EXPECT_EQ(Marked(custom->TokenMenuField()->Menu()), std::vector<std::string>{"Custom:"});
}

// Missing, zero and cyclic tokens: nothing hangs, nothing is written
// through a reference that does not exist.
TEST_F(ColourControlTest, MissingZeroAndCyclicTokensAreHarmless)
{
    manager->SetRGBColor(kBase, kEdited); // kBase -> kEdited -> kBase
    for (uint32_t token : {0u, 0xEE0000u, kEdited})
    {
        SCOPED_TRACE(token);
        UIColorControl* control = MenuControl(token);
        control->BuildTokenMenu(control->TokenMenuField()->Menu());
        control->BuildTransformationMenu(control->TransformationMenuField()->Menu());
        control->SetFrame(PRect(0, 0, 200, 16));
        PBufferWindow bitmap(PRect(0, 0, 220, 20), 4);
        control->Render(&bitmap);
    }
    UIColorControl* missing = MenuControl(0xEE0000);
    UIMenuField* xform = missing->TransformationMenuField();
    missing->BuildTransformationMenu(xform->Menu());
    xform->callback(xform, Find(xform->Menu(), "Lighten By 20%"));
    EXPECT_EQ(manager->IsTokenAnIndirectionOf(0xEE0000), 0u);
}

// The swatch is always opaque; its frame darkens bright colours (grey 141
// and up) and lightens dark ones.
TEST_F(ColourControlTest, SquareSwatchPixels)
{
    const uint32_t bright = 0xFF8E8E8E, dark = 0xFF8C8C8C, transparent = 0x20FFFFFF;
    ASSERT_GE(ConvertToGreyscale(bright), 141u);
    ASSERT_LT(ConvertToGreyscale(dark), 141u);
    for (uint32_t colour : {bright, dark, transparent})
    {
        SCOPED_TRACE(colour);
        UIColorControl control(nullptr, 20, 10, false, false, true, nullptr, 0);
        control.SetColor(colour, false);
        control.SetFrame(PRect(5, 5, 25, 15));
        PBufferWindow bitmap(PRect(0, 0, 40, 20), 4);
        control.Render(&bitmap);
        const uint32_t c = colour | 0xFF000000;
        const uint32_t edge = ConvertToGreyscale(c) >= 141 ? OverlayColor(c, 0x40000000)
                                                           : OverlayColor(c, 0x40FFFFFF);
        EXPECT_EQ(bitmap.GetPixel(10, 10), c);
        EXPECT_EQ(bitmap.GetPixel(5, 5), edge);
        EXPECT_EQ(bitmap.GetPixel(24, 14), edge);
        EXPECT_EQ(bitmap.GetPixel(25, 10), 0u); // the swatch ends at its width
        EXPECT_EQ(bitmap.GetPixel(4, 10), 0u);
    }
    // Token mode shows the resolved colour, opaque.
    manager->SetRGBColor(kBase, 0x40336699);
    UIColorControl control(manager, 20, 10, false, false, true, nullptr, 0);
    control.SetColorToken(kBase);
    control.SetFrame(PRect(0, 0, 20, 10));
    PBufferWindow bitmap(PRect(0, 0, 20, 10), 4);
    control.Render(&bitmap);
    EXPECT_EQ(bitmap.GetPixel(10, 5), 0xFF336699u);
}

TEST_F(ColourControlTest, CircularSwatchAndSquareSpacer)
{
    UIColorControl control(nullptr, 0, 15, false, true, true, nullptr, 0);
    control.SetColor(0xFF00C000, false);
    UIElement* spacer = control.ChildAt(2);
    float minW, maxW, minH, maxH;
    spacer->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, 15);
    EXPECT_EQ(maxW, 15);
    EXPECT_EQ(minH, 15);
    control.SetFrame(PRect(0, 0, 15, 15));
    control.TokenMenuField()->SetFrame(PRect(0, 0, 0, 15));
    control.TransformationMenuField()->SetFrame(PRect(0, 0, 0, 15));
    control.SetMinimumViewDistance(0);
    PBufferWindow bitmap(PRect(0, 0, 15, 15), 4);
    control.Render(&bitmap);
    // Shaded fill: green, opaque.
    const uint32_t centre = bitmap.GetPixel(7, 7);
    EXPECT_EQ(centre >> 24, 0xFFu);
    EXPECT_GT((centre >> 8) & 0xFF, (centre >> 16) & 0xFF);
    EXPECT_EQ(bitmap.GetPixel(0, 0) >> 24, 0u);    // outside the circle
    EXPECT_EQ(bitmap.GetPixel(7, 0), 0xFF000000u); // the black border at the top
}

TEST_F(ColourControlTest, SwatchRectangleOfEachLayout)
{
    struct Row
    {
        bool menus, horizontal;
        PRect expected;
    } table[] = {
        // left = 10 + 60 + 30 + 2 x 4; full frame height
        {true, true, PRect(108, 20, 128, 44)},
        // top = 20 + 16 + 18 + 2 x 4; the swatch's own height
        {true, false, PRect(10, 62, 30, 78)},
        {false, true, PRect(10, 20, 30, 44)},
        {false, false, PRect(10, 20, 30, 36)},
    };
    for (const Row& row : table)
    {
        SCOPED_TRACE(std::to_string(row.menus) + std::to_string(row.horizontal));
        UIColorControl control(nullptr, 20, 16, false, row.menus, row.horizontal, nullptr, 0);
        control.SetMinimumViewDistance(4);
        control.SetFrame(PRect(10, 20, 200, 44));
        if (row.menus)
        {
            control.TokenMenuField()->SetFrame(PRect(0, 0, 60, 16));
            control.TransformationMenuField()->SetFrame(PRect(0, 0, 30, 18));
        }
        const PRect s = control.SwatchRect();
        EXPECT_EQ(s.left, row.expected.left);
        EXPECT_EQ(s.top, row.expected.top);
        EXPECT_EQ(s.right, row.expected.right);
        EXPECT_EQ(s.bottom, row.expected.bottom);
    }
}

// A control in a headless window, swatch at the given frame.
struct SwatchWindow
{
    SwatchWindow(UIColorControl* c, PRect frame, float width = 400, float height = 300)
        : window(width, height), control(c)
    {
        root = new UIElement(PRect(0, 0, width, height), "root", UI_FLAGS_NONE, 0, 64000, 0, 64000,
                             1, 0);
        root->AddElement(control);
        window.window->SetRootElement(root, false, true, false);
        control->SetFrame(frame);
    }
    // Clicks the middle of the swatch; the new layer's root, or null.
    UIBubbleLayer* Open()
    {
        const PRect s = control->SwatchRect();
        control->MouseDown(PPoint(s.left + 2, s.top + 2), 1, 1, 0);
        return Bubble();
    }
    UIBubbleLayer* Bubble()
    {
        auto& layers = window.window->Layers();
        for (int i = 0; i < layers.CountItems(); ++i)
            if (auto* bubble = dynamic_cast<UIBubbleLayer*>(layers.ItemAt(i)->root))
                return bubble;
        return nullptr;
    }
    std::vector<UISliderControl*> Sliders()
    {
        std::vector<UISliderControl*> out;
        if (UIBubbleLayer* bubble = Bubble())
            for (int i = 0; i < bubble->CountChildren(); ++i)
                if (auto* s = dynamic_cast<UISliderControl*>(bubble->ChildAt(i)))
                    out.push_back(s);
        return out;
    }

    windowtest::HeadlessWindow window;
    UIElement* root;
    UIColorControl* control;
};

TEST_F(ColourControlTest, LayersShowTheSlidersTheFlagsAsk)
{
    struct Row
    {
        bool hcl, hueOnly, transparency;
        std::vector<std::string> labels;
    } table[] = {
        {false, true, false, {"Hue: %.0f"}},
        {false, true, true, {"Hue: %.0f", "Transparency: %.0f"}},
        {false,
         false,
         true,
         {"Hue: %.0f", "Saturation: %.0f", "Brightness: %.0f", "Transparency: %.0f"}},
        {true, false, false, {"Hue: %.0f", "Chroma: %.0f", "Lightness: %.0f"}},
        {true, true, true, {"Hue: %.0f", "Transparency: %.0f"}},
    };
    for (const Row& row : table)
    {
        SCOPED_TRACE(row.labels.size() * 10 + row.hcl);
        auto* control =
            new UIColorControl(nullptr, 20, 16, row.transparency, false, true, nullptr, 0);
        control->hclMode = row.hcl;
        control->hueOnly = row.hueOnly;
        control->SetColor(0xFF336699, false);
        SwatchWindow w(control, PRect(10, 10, 30, 26));
        ASSERT_NE(w.Open(), nullptr);
        std::vector<std::string> labels;
        for (UISliderControl* s : w.Sliders())
            labels.push_back(s->LabelFormat().String());
        EXPECT_EQ(labels, row.labels);
        EXPECT_EQ(w.Bubble()->arrowSide, UI_SIDE_LEFT);
        EXPECT_EQ(w.Bubble()->arrowSize, 12.0f);
    }
}

TEST_F(ColourControlTest, HueSliderWritesOneByteAndTokenModeResetsTheMenus)
{
    // Colour mode: the hue byte becomes 0x80, the other bytes stay.
    {
        auto* control = new UIColorControl(nullptr, 20, 16, false, false, true, nullptr, 0);
        control->SetColor(0xFF336699, false);
        int calls = 0;
        control->onChange = [&](UIColorControl*) { ++calls; };
        SwatchWindow w(control, PRect(10, 10, 30, 26));
        w.Open();
        const uint32_t before = control->EditedHSV();
        EXPECT_EQ(before, RGBtoHSV_uint32(0xFF336699));
        UISliderControl* hue = w.Sliders().at(0);
        EXPECT_EQ(hue->Value(), float((before >> 16) & 0xFF));
        hue->SetValue(128, 3);
        hue->callback(hue, 0);
        EXPECT_EQ(control->EditedHSV(), (before & 0xFF00FFFF) | 0x800000);
        EXPECT_EQ(control->GetColor(), HSVtoRGB_uint32(control->EditedHSV()) | 0xFF000000);
        EXPECT_EQ(calls, 1);
    }
    // Token mode: the manager gets the colour with full opacity, and the
    // menus fall back to "Custom" with the transformation field off.
    {
        auto* control = new UIColorControl(manager, 20, 16, false, true, true, "Color", 80);
        control->SetColorToken(kEdited);
        SwatchWindow w(control, PRect(10, 10, 300, 26));
        control->TokenMenuField()->SetFrame(PRect(10, 10, 100, 26));
        control->TransformationMenuField()->SetFrame(PRect(100, 10, 130, 26));
        ASSERT_NE(w.Open(), nullptr);
        UISliderControl* hue = w.Sliders().at(0);
        hue->SetValue(10, 3);
        hue->callback(hue, 0);
        EXPECT_EQ(manager->IsTokenAnIndirectionOf(kEdited), 0u);
        EXPECT_EQ(manager->GetRGBColor(kEdited) >> 24, 0xFFu);
        EXPECT_EQ((control->EditedHSV() >> 16) & 0xFF, 10u);
        EXPECT_EQ(manager->GetRGBColor(kEdited),
                  HSVtoRGB_uint32(control->EditedHSV() | 0xFF000000));
        EXPECT_STREQ(control->TokenMenuField()->MenuLabel(), "Custom:");
        EXPECT_FALSE(control->TransformationMenuField()->IsEnabled());
    }
    // HCL hue only: chroma and luminance are the fixed ones.
    {
        auto* control = new UIColorControl(nullptr, 20, 16, false, false, true, nullptr, 0);
        control->hclMode = true;
        control->hueOnly = true;
        control->fixedChroma = 0.4f;
        control->fixedLuminance = 0.7f;
        control->SetColor(0xFF336699, false);
        SwatchWindow w(control, PRect(10, 10, 30, 26));
        w.Open();
        UISliderControl* hue = w.Sliders().at(0);
        hue->SetValue(200, 3);
        hue->callback(hue, 0);
        const ui_hcl_color hcl = control->GetHCLColor();
        EXPECT_EQ(hcl.hue, 200.0f);
        EXPECT_FLOAT_EQ(hcl.chroma, 0.4f);
        EXPECT_FLOAT_EQ(hcl.luminance, 0.7f);
    }
}

TEST_F(ColourControlTest, BubbleColourPlacementAndRadius)
{
    const uint32_t background = manager->GetRGBColor(0xF00000);
    const float windowHeight = 300;
    // Near the bottom: moved up to fit; near the right edge: not moved sideways.
    auto* control = new UIColorControl(nullptr, 20, 16, true, false, true, nullptr, 0);
    SwatchWindow w(control, PRect(380, 280, 400, 296), 400, windowHeight);
    UIBubbleLayer* bubble = w.Open();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->colour, background);
    const int fontHeight = PFontEngine::Default()->GetSystemFontHeight();
    EXPECT_EQ(bubble->cornerRadius, int(fontHeight * manager->GetRGBColor(0x3D0000) / 14));
    const PRect f = bubble->Frame();
    EXPECT_EQ(f.top + bubble->ArrowOffset().y, windowHeight - f.Height());
    EXPECT_EQ(f.left + bubble->ArrowOffset().x, 400.0f); // the swatch's right edge
    EXPECT_GT(f.right, 400.0f);

    // A theme without "Window background" gives a grey bubble.
    manager->RemoveRGBColor(0xF00000);
    auto* other = new UIColorControl(nullptr, 20, 16, false, false, true, nullptr, 0);
    SwatchWindow w2(other, PRect(10, 10, 30, 26));
    ASSERT_NE(w2.Open(), nullptr);
    EXPECT_EQ(w2.Bubble()->colour, 0xFF888888u);
    manager->RegisterRGBColor(0xF00000, background, "Window background");
}

// The fault: a layer whose control was rebuilt called into freed memory.
// Now the control removes its layer when it leaves the window or is
// destroyed, and a slider of a layer it could not remove reaches nothing.
TEST_F(ColourControlTest, LayerDoesNotOutliveItsControl)
{
    {
        auto* control = new UIColorControl(manager, 20, 16, false, false, true, nullptr, 0);
        control->SetColorToken(kEdited);
        SwatchWindow w(control, PRect(10, 10, 30, 26));
        ASSERT_NE(w.Open(), nullptr);
        EXPECT_NE(control->SelectorLayer(), 0);
        w.root->RemoveElement(control); // deletes it
        EXPECT_EQ(w.Bubble(), nullptr);
    }
    {
        // A control outside any window that opened a layer in one: deleting
        // it removes the layer.
        windowtest::HeadlessWindow window(400, 300);
        auto* root =
            new UIElement(PRect(0, 0, 400, 300), "root", UI_FLAGS_NONE, 0, 64000, 0, 64000, 1, 0);
        window.window->SetRootElement(root, false, true, false);
        auto* control = new UIColorControl(nullptr, 20, 16, false, false, true, nullptr, 0);
        int calls = 0;
        control->OpenHSVColorSelectorLayer(0xFF102030, window.window, PPoint(50, 50), true, false,
                                           [&](UIColorControl*, unsigned) { ++calls; });
        ASSERT_EQ(window.window->CountLayers(), 1);
        auto* bubble = window.window->Layers().ItemAt(0)->root;
        auto* slider = dynamic_cast<UISliderControl*>(bubble->ChildAt(0));
        ASSERT_NE(slider, nullptr);
        // Keep the slider's callback, as a slider still running it would.
        auto callback = slider->callback;
        delete control;
        EXPECT_EQ(window.window->CountLayers(), 0);
        callback(nullptr, 0); // reaches no control
        EXPECT_EQ(calls, 0);
    }
    {
        // Deleted with the window: the window frees the layer.
        auto* control = new UIColorControl(nullptr, 20, 16, false, false, true, nullptr, 0);
        auto w = std::make_unique<SwatchWindow>(control, PRect(10, 10, 30, 26));
        ASSERT_NE(w->Open(), nullptr);
        w.reset();
    }
}

} // namespace
