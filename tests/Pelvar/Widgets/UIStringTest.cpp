// The static text: SetText and its repaint and relayout rules, the shadow
// alpha that follows the colour, alignment, the text-flow element, the
// contrast shadow and the click callbacks.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

class UIStringTest : public ::testing::Test
{
protected:
    // Without a colour manager every text draws black.
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        UIColorManager::Default();
    }
    void TearDown() override { PFontEngine::Release(); }
};

// A window whose root holds the text, laid out and drawn once so that
// nothing is dirty or pending.
struct TextWindow
{
    explicit TextWindow(UIString* t) : text(t)
    {
        root = new UIElement(VERTICAL, "root", 1, 0);
        root->AddElement(text);
        w.window->SetRootElement(root, false, true, false);
        Settle();
    }
    void Settle()
    {
        w.window->LockViewHierarchy();
        w.window->RecalculateLayout2(true);
        w.window->UnlockViewHierarchy();
        w.window->Invalidate();
        w.Draw();
    }
    bool Dirty()
    {
        w.window->LockViewHierarchy();
        const bool dirty = w.window->IsDirty();
        w.window->UnlockViewHierarchy();
        return dirty;
    }

    windowtest::HeadlessWindow w{300, 100};
    UIElement* root;
    UIString* text;
};

TEST_F(UIStringTest, SetTextRepaintsAndRelaysOutOnlyWhenItMust)
{
    auto* text = new UIString("MMMM", nullptr, 0xFFFFFFFF, false);
    TextWindow tw(text);
    ASSERT_FALSE(tw.Dirty());
    ASSERT_FALSE(tw.w.window->IsLayoutPending());

    // The same text: nothing at all.
    text->SetText("MMMM", true);
    EXPECT_FALSE(tw.Dirty());
    // Without update: the text changes, nothing else.
    text->SetText("WWWW", false);
    EXPECT_STREQ(text->Text(), "WWWW");
    EXPECT_FALSE(tw.Dirty());
    EXPECT_FALSE(tw.w.window->IsLayoutPending());
    tw.Settle();

    // A text of the same size is only repainted.
    text->SetText("WWWW", true);
    text->SetText("MMMM", true);
    const bool sameWidth = PText2("MMMM").Width() == PText2("WWWW").Width();
    EXPECT_TRUE(tw.Dirty());
    EXPECT_EQ(tw.w.window->IsLayoutPending(), !sameWidth);
    tw.Settle();

    // A text that grows asks for a layout and gets its new size from it.
    text->SetText("MMMM and a good deal more", true);
    EXPECT_TRUE(tw.Dirty());
    EXPECT_TRUE(tw.w.window->IsLayoutPending());
    tw.Settle();
    EXPECT_EQ(text->Frame().Width(), float(PText2("MMMM and a good deal more").Width()));
    // Null is the empty text.
    text->SetText(nullptr, true);
    EXPECT_STREQ(text->Text(), "");
}

TEST_F(UIStringTest, ShadowAlphaFollowsTheColour)
{
    const struct
    {
        unsigned colour;
        unsigned shadowAlpha;
    } rows[] = {{0xFFFFFFFF, 255}, {0xE0FFFFFF, 0xA2}, {0xAAFFFFFF, 0}, {0x10FFFFFF, 0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.colour);
        UIString text("x", 0xFF000000, UI_SHADOW_DROP, 0x00123456, nullptr, 0, UI_FLAGS_NONE);
        text.SetColor(row.colour);
        EXPECT_EQ(text.ShadowColor(), (row.shadowAlpha << 24) | 0x123456u);
        EXPECT_EQ(text.Color(), row.colour);
    }
}

// Draws the text element into a fresh bitmap over the background.
PBufferWindow* Draw(UIString& text, PRect frame, uint32_t background)
{
    auto* bitmap = new PBufferWindow(PRect(0, 0, 200, 40), 4);
    p_bufferfill_rectangle(bitmap, PRect(0, 0, 200, 40), 0, background);
    text.SetFrame(frame);
    text.Render(bitmap);
    return bitmap;
}

bool SamePixels(const PBufferWindow& a, const PBufferWindow& b)
{
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.pixels, b.pixels, size_t(a.width) * a.height * 4) == 0;
}

TEST_F(UIStringTest, CentredTextWiderThanItsBoxStartsLeftOfIt)
{
    const char* words = "Centred words that do not fit";
    const int width = PText2(words).Width();
    // Centred in a 40-wide box at x 100: starts at 100 + floor((40 - w) / 2 + 0.5).
    UIString centred(words, nullptr, 0xFFFFFFFF, false);
    centred.SetAlignment(1);
    PBufferWindow* a = Draw(centred, PRect(100, 5, 140, 25), 0xFF000000);
    const float start = 100 + std::floor((40.0f - float(width)) * 0.5f + 0.5f);
    ASSERT_LT(start, 100.0f);
    UIString left(words, nullptr, 0xFFFFFFFF, false);
    PBufferWindow* b = Draw(left, PRect(start, 5, start + float(width), 25), 0xFF000000);
    EXPECT_TRUE(SamePixels(*a, *b));
    // Right alignment ends at the box's right edge.
    UIString right(words, nullptr, 0xFFFFFFFF, false);
    right.SetAlignment(2);
    PBufferWindow* c = Draw(right, PRect(100, 5, 190, 25), 0xFF000000);
    UIString placed(words, nullptr, 0xFFFFFFFF, false);
    PBufferWindow* d = Draw(placed, PRect(190 - float(width), 5, 190, 25), 0xFF000000);
    EXPECT_TRUE(SamePixels(*c, *d));
    delete a;
    delete b;
    delete c;
    delete d;
}

TEST_F(UIStringTest, ContrastShadowDependsOnTheBackground)
{
    // Over a bright background: one copy at (+1, +1) in the shadow colour
    // under the text.
    UIString bright("Shadow", 0xFF787878, UI_SHADOW_CONTRAST, 0xFF000000, nullptr, 0,
                    UI_FLAGS_NONE);
    PBufferWindow* a = Draw(bright, PRect(10, 5, 110, 25), 0xFFFFFFFF);
    auto* expected = new PBufferWindow(PRect(0, 0, 200, 40), 4);
    p_bufferfill_rectangle(expected, PRect(0, 0, 200, 40), 0, 0xFFFFFFFF);
    PText2 copy("Shadow", nullptr, 0xFF000000);
    copy.Render(expected, PPoint(11, 6), 1);
    copy.SetColor(0xFF787878);
    copy.Render(expected, PPoint(10, 5), 1);
    EXPECT_TRUE(SamePixels(*a, *expected));

    // Over a dark one: no copy, and that exact grey turns light grey.
    UIString dark("Shadow", 0xFF787878, UI_SHADOW_CONTRAST, 0xFF000000, nullptr, 0, UI_FLAGS_NONE);
    PBufferWindow* b = Draw(dark, PRect(10, 5, 110, 25), 0xFF202020);
    UIString light("Shadow", 0xFFBBBBBB, UI_SHADOW_NONE, 0, nullptr, 0, UI_FLAGS_NONE);
    PBufferWindow* c = Draw(light, PRect(10, 5, 110, 25), 0xFF202020);
    EXPECT_TRUE(SamePixels(*b, *c));
    delete a;
    delete b;
    delete c;
    delete expected;
}

TEST_F(UIStringTest, OutlineAndDropShadowsDrawTheirCopiesFirst)
{
    const struct
    {
        UIShadowType type;
        std::vector<PPoint> offsets;
    } rows[] = {
        {UI_SHADOW_OUTLINE, {{1, 0}, {-1, 0}, {0, -1}, {0, 1}}},
        {UI_SHADOW_DROP, {{2, 2}}},
        {UI_SHADOW_THICK_OUTLINE,
         {{1, 0}, {-1, 0}, {0, -1}, {0, 1}, {2, 0}, {-2, 0}, {0, -2}, {0, 2}}},
        {static_cast<UIShadowType>(9), {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(int(row.type));
        UIString text("Outline", 0xFFFFFFFF, row.type, 0xFF0000FF, nullptr, 0, UI_FLAGS_NONE);
        PBufferWindow* ours = Draw(text, PRect(20, 8, 120, 28), 0xFF406040);
        auto* expected = new PBufferWindow(PRect(0, 0, 200, 40), 4);
        p_bufferfill_rectangle(expected, PRect(0, 0, 200, 40), 0, 0xFF406040);
        PText2 copy("Outline", nullptr, 0xFF0000FF);
        for (const PPoint& offset : row.offsets)
            copy.Render(expected, PPoint(20 + offset.x, 8 + offset.y), 1);
        copy.SetColor(0xFFFFFFFF);
        copy.Render(expected, PPoint(20, 8), 1);
        EXPECT_TRUE(SamePixels(*ours, *expected));
        delete ours;
        delete expected;
    }
}

TEST_F(UIStringTest, DisabledContrastTextOverDarkKeepsItsColour)
{
    // In a window the disabled text is half transparent, except a contrast
    // text over a dark background: the standard grey turns 0xFF808080, any
    // other colour stays as it is.
    const struct
    {
        unsigned colour;
        unsigned drawn;
    } rows[] = {{0xFF787878, 0xFF808080}, {0xFF30C030, 0xFF30C030}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.colour);
        auto* text = new UIString("Dim", row.colour, UI_SHADOW_CONTRAST, 0xFF000000, nullptr, 0,
                                  UI_FLAGS_NONE);
        TextWindow tw(text);
        text->SetEnabled(false);
        PBufferWindow* ours = Draw(*text, PRect(10, 5, 110, 25), 0xFF202020);
        UIString plain("Dim", row.drawn, UI_SHADOW_NONE, 0, nullptr, 0, UI_FLAGS_NONE);
        PBufferWindow* expected = Draw(plain, PRect(10, 5, 110, 25), 0xFF202020);
        EXPECT_TRUE(SamePixels(*ours, *expected));
        delete ours;
        delete expected;
    }
}

TEST_F(UIStringTest, TextFlowElementWrapsAt600UntilMeasured)
{
    std::string words;
    for (int i = 0; i < 60; i++)
        words += "word ";
    auto* text = new UIString(words.c_str(), nullptr, 0xFFFFFFFF, false);
    text->MakeAutoLayoutToFrame();
    EXPECT_EQ(text->GroupKind(), kUIStringTextFlowKind);
    EXPECT_EQ(text->wrapMode, 1);
    // Not yet measured: 600 points, or a wider frame.
    text->SetPreferredSize(-1, -1);
    text->SetFrame(PRect(0, 0, 50, 10));
    text->CalculateLayoutBottomToTop();
    EXPECT_EQ(text->TextObject()->WrapWidth(), 600);
    text->SetPreferredSize(-1, -1);
    text->SetFrame(PRect(0, 0, 800, 10));
    text->CalculateLayoutBottomToTop();
    EXPECT_EQ(text->TextObject()->WrapWidth(), 800);
    // The parent's width wins in the second pass, and the text gets taller.
    text->CalculateLayoutTopToBottom(120, 10);
    EXPECT_EQ(text->TextObject()->WrapWidth(), 120);
    float pw = 0;
    float ph = 0;
    text->SetFrame(PRect(0, 0, 120, 10));
    text->CalculateLayoutBottomToTop();
    text->GetPreferredSize(&pw, &ph);
    EXPECT_GT(ph, 3.0f * float(PText2("word").Height()));
    delete text;
}

TEST_F(UIStringTest, ClickCallbacks)
{
    UIString text("Click", false);
    std::vector<std::string> calls;
    text.clickCallback = [&](UIString*) { calls.push_back("click"); };
    // Not hovered: the plain click callback does not run.
    text.MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_TRUE(calls.empty());
    text.MouseMoved(PPoint(1, 1), UI_TRANSIT_ENTERED, nullptr);
    EXPECT_TRUE(text.IsHovered());
    // Without a double-click callback the second click reaches the click one.
    text.MouseDown(PPoint(1, 1), 1, 2, 0);
    text.doubleClickCallback = [&](UIString*, bool other)
    { calls.push_back(other ? "double-other" : "double"); };
    text.MouseDown(PPoint(1, 1), 2, 2, 0);
    text.singleClickCallback = [&](UIString*, bool other)
    { calls.push_back(other ? "single-other" : "single"); };
    text.MouseDown(PPoint(1, 1), 1, 1, 0);
    text.MouseMoved(PPoint(1, 1), UI_TRANSIT_EXITED, nullptr);
    EXPECT_FALSE(text.IsHovered());
    const std::vector<std::string> expected = {"click", "double-other", "single"};
    EXPECT_EQ(calls, expected);
}

TEST_F(UIStringTest, SizesToItsTextOrAButtonHeight)
{
    UIString plain("Label", nullptr, 0xFF0000, false);
    float pw = 0;
    float ph = 0;
    plain.GetPreferredSize(&pw, &ph);
    PText2 measure("Label");
    EXPECT_EQ(pw, float(measure.Width()));
    EXPECT_EQ(ph, float(measure.Height()));
    float minW = 0;
    plain.GetSizeLimits(&minW, nullptr, nullptr, nullptr);
    EXPECT_EQ(minW, pw);

    UIString button("Label", true);
    button.GetPreferredSize(&pw, &ph);
    EXPECT_EQ(ph, std::floor(PFontEngine::Default()->GetStandardButtonHeight()));
    EXPECT_EQ(button.Color(), 0xFF0000u);

    button.SetInitialSize(77, 0);
    button.CalculatePreferredSize();
    button.GetPreferredSize(&pw, nullptr);
    EXPECT_EQ(pw, 77.0f);
}

} // namespace
