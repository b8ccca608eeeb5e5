// The label group: construction, shared dividers among vertical siblings,
// the three display states, a caption without child, SetLabel and drawing.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"

#include "PFontEngine.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UILabelGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

// Widths come from the engine as whole pixels. The tests build their expected dividers from this
// result instead of fixed numbers, so they hold for whatever width the faces give a caption.
float TextWidth(const char* text)
{
    int w = 0;
    PFontEngine::Default()->GetTextSize(text, &w, nullptr);
    return static_cast<float>(w);
}

// The expected caption height wherever option 0x100 is not set.
float ButtonHeight()
{
    return PFontEngine::Default()->GetStandardButtonHeight();
}

// A control of fixed minimum width that may grow up to 400 x 60.
UIElement* Control(float minW = 100, float minH = 20)
{
    // Returned as a raw pointer for a group to take as its child; the tests never delete it. The
    // 400 and 60 maxima reappear in the clamps that DisplayStates works out by hand.
    return new UIElement(UI_FLAGS_NONE, minW, 400, minH, 60, 1, 0);
}

// Captions are measured with the built-in faces.
class UILabelGroupTest : public ::testing::Test
{
protected:
    // The engine has to exist before a test body measures or lays out a caption. Groups and texts
    // local to a test are destroyed before TearDown runs, so none of them outlives the release.
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

} // namespace

TEST_F(UILabelGroupTest, Construction)
{
    UIElement* child = Control();
    UILabelGroup group("Density:", 120.0f, child, 0x4, nullptr, 0xFF0000);
    EXPECT_EQ(group.Flags(), 0xC3040u);
    EXPECT_EQ(group.GroupKind(), LABEL_GROUP);
    float minW, maxW, minH, maxH, weight, ortho;
    group.GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    EXPECT_EQ(minW, 1);
    EXPECT_EQ(maxW, 64000);
    EXPECT_EQ(minH, 1);
    EXPECT_EQ(maxH, 1024);
    EXPECT_EQ(weight, 0);
    EXPECT_EQ(group.ConfiguredDivider(), 120);
    EXPECT_EQ(group.RequestedDivider(), 120);
    // No layout pass has run yet, so the stored divider is still -1. GetActualDivider(), checked
    // further down, works its value out from the caption and the configured divider and needs no
    // layout.
    EXPECT_EQ(group.ActualDivider(), -1);
    EXPECT_EQ(group.Options(), 0x4);
    EXPECT_EQ(group.State(), UILabelGroup::kCaptionBeside);
    EXPECT_EQ(group.ChildAt(0), child);
    EXPECT_EQ(child->Parent(), &group);
    EXPECT_STREQ(group.Label().String(), "Density:");

    // The other argument order and the child-less form.
    UILabelGroup swapped("A", Control(), 50.0f);
    EXPECT_EQ(swapped.ConfiguredDivider(), 50);
    EXPECT_EQ(swapped.CountChildren(), 1);
    UILabelGroup bare(PString("Tempo"), 0xFFFF0000u);
    EXPECT_EQ(bare.CountChildren(), 0);
    EXPECT_EQ(bare.ConfiguredDivider(), -1);
    EXPECT_EQ(bare.CaptionColour(), 0xFFFF0000u);

    // GetActualDivider: the larger of the configured divider and caption + 8.
    EXPECT_EQ(group.GetActualDivider(), std::max(120.0f, TextWidth("Density:") + 8));
    UILabelGroup empty("", -1.0f, nullptr);
    EXPECT_EQ(empty.GetActualDivider(), 8);
}

TEST_F(UILabelGroupTest, CaptionHeight)
{
    // Standard button height unless 0x100 keeps the text's own height.
    const struct
    {
        int options;
        bool ownHeight;
    } cases[] = {{0, false}, {0x7, false}, {0x100, true}, {0x107, true}};
    // Measured apart from the group with the same string, as the reference for both the caption's
    // own height and its width.
    PText2 text("Density:");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options);
        // The child's minimum height is only 2, so the caption decides the group's minimum height.
        // With the default of 20 a caption lower than that would be masked by the child.
        UILabelGroup group("Density:", -1.0f, Control(100, 2), c.options);
        group.CalculateLayoutBottomToTop();
        const float expected = c.ownHeight ? static_cast<float>(text.Height()) : ButtonHeight();
        EXPECT_EQ(group.CaptionHeight(), expected);
        EXPECT_EQ(group.CaptionWidth(), static_cast<float>(text.Width()));
        float minH;
        group.GetSizeLimits(nullptr, nullptr, &minH, nullptr);
        EXPECT_EQ(minH, expected);
    }
    // Guards the table above: if the text's own height equalled the button height, the cases with
    // and without 0x100 would expect the same number and prove nothing.
    ASSERT_NE(static_cast<float>(text.Height()), ButtonHeight());
}

TEST_F(UILabelGroupTest, AddElementWrapsInLabelGroup)
{
    UIElement parent(VERTICAL, "parent", 1, 0);
    UIElement* child = Control();
    UIElement* group = parent.AddElement("Steps/Leaps:", child, 90);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GroupKind(), LABEL_GROUP);
    EXPECT_EQ(parent.ChildAt(0), group);
    EXPECT_EQ(child->Parent(), group);
    // AddElement returns a plain UIElement pointer; the cast relies on the LABEL_GROUP kind
    // checked above.
    auto* label = static_cast<UILabelGroup*>(group);
    EXPECT_EQ(label->ConfiguredDivider(), 90);
    EXPECT_EQ(label->CaptionColour(), 0xFF0000u);
    EXPECT_EQ(label->Options(), 0);

    // A child that already has a parent is refused and stays where it is.
    EXPECT_EQ(parent.AddElement("Again:", child, 90), nullptr);
    EXPECT_EQ(child->Parent(), group);
    // The refused call must not leave an empty label group behind in the parent.
    EXPECT_EQ(parent.CountChildren(), 1);
}

TEST_F(UILabelGroupTest, AutomaticDividersAmongVerticalSiblings)
{
    const char* const longCaption = "A rather long caption text:";
    const float longDivider = TextWidth(longCaption) + 8;
    // The second case needs the long caption to beat the fixed divider of 100. If it did not, the
    // shared divider would be 100 and the case would no longer test captions.
    ASSERT_GT(longDivider, 100);

    struct Case
    {
        const char* what;
        UIGroupKind kind;
        float fixedDivider; // the third sibling's divider
        bool longSibling;   // the third sibling's caption is the long one
    };
    const Case cases[] = {
        {"fixed divider is the largest", VERTICAL, 300, false},
        {"a sibling's caption is the largest", VERTICAL, 100, true},
        {"horizontal groups never align", HORIZONTAL, 300, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UIElement root(c.kind, "root", 1, 0);
        // A divider of -2 asks for one shared with the siblings, while the -1 used in other tests
        // keeps to the group's own caption.
        auto* a = new UILabelGroup("A:", -2.0f, Control());
        auto* b = new UILabelGroup("Bb:", -2.0f, Control());
        auto* fixed =
            new UILabelGroup(c.longSibling ? longCaption : "C:", c.fixedDivider, Control());
        root.AddElement(a);
        // Sits between a and b to show that an element of another kind neither contributes a
        // divider nor stops the search for further label groups.
        root.AddElement(new UIElement(UI_FLAGS_NONE, 10, 10, 10, 10, 0, 0)); // not a label
        root.AddElement(b);
        root.AddElement(fixed);
        // In the vertical cases 900 leaves ample room: a divider of 300 plus the child's minimum
        // of 100 takes 400, so nothing is squeezed.
        root.CalculateLayout(900, 300);

        // The third sibling counts with the larger of its fixed divider and its caption plus 8.
        // Case one gives max(300, 0) = 300; case two gives max(100, longDivider), which is
        // longDivider by the assertion above.
        const float common = std::max(c.fixedDivider, c.longSibling ? longDivider : 0.0f);
        if (c.kind == VERTICAL)
        {
            EXPECT_EQ(a->RequestedDivider(), common);
            EXPECT_EQ(b->RequestedDivider(), common);
            EXPECT_EQ(a->ChildAt(0)->Frame().left, a->Frame().left + common);
            EXPECT_EQ(b->ChildAt(0)->Frame().left, b->Frame().left + common);
        }
        else
        {
            // The request stays at -2 in a horizontal parent, and the layout falls back to the
            // group's own caption plus 8.
            EXPECT_EQ(a->RequestedDivider(), -2);
            EXPECT_EQ(a->ChildAt(0)->Frame().left - a->Frame().left, TextWidth("A:") + 8);
        }
        // The fixed sibling keeps its own divider.
        EXPECT_EQ(fixed->RequestedDivider(), c.fixedDivider);
    }
}

TEST_F(UILabelGroupTest, DisplayStates)
{
    const char* const caption = "Randomness:";
    const float cw = TextWidth(caption);
    const float ch = ButtonHeight();
    // The full divider: the caption and a gap of 8. Between cw and this value only the gap
    // shrinks; below cw the caption itself no longer fits.
    const float need = cw + 8;
    const float childMin = 100;

    struct Case
    {
        const char* what;
        int options;
        float width;
        UILabelGroup::DisplayState state;
        float divider;
    };
    // Take a caption 80 wide, so need is 88. A width of 100 + 84 leaves 84 beside the child: the
    // caption fits and the divider becomes 84. A width of 100 + 40 leaves 40, less than 80, so 0x2
    // or 0x4 takes effect if 0x1 is set too. Without a fallback the divider stays 88 and the child
    // keeps its minimum of 100, reaching past the group.
    const Case cases[] = {
        {"wide enough", 0x7, childMin + need + 20, UILabelGroup::kCaptionBeside, need},
        {"options 0 never fall back", 0x0, childMin + 5, UILabelGroup::kCaptionBeside, need},
        {"0x1 alone keeps the caption beside", 0x1, childMin + cw / 2, UILabelGroup::kCaptionBeside,
         need},
        {"caption fits, gap squeezed", 0x5, childMin + cw + 4, UILabelGroup::kCaptionBeside,
         cw + 4},
        {"0x2 hides", 0x3, childMin + cw / 2, UILabelGroup::kCaptionHidden, 0},
        {"0x4 puts it above", 0x5, childMin + cw / 2, UILabelGroup::kCaptionAbove, 0},
        {"0x2 wins over 0x4", 0x7, childMin + cw / 2, UILabelGroup::kCaptionHidden, 0},
        {"0x2 without 0x1 never hides", 0x2, childMin + cw / 2, UILabelGroup::kCaptionBeside, need},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto group =
            std::make_unique<UILabelGroup>(caption, -1.0f, Control(childMin, 20), c.options);
        // The size pass comes first because the top-to-bottom pass depends on the measured caption
        // and the child's limits. There is no parent here, so the test sets the frame itself.
        group->CalculateLayoutBottomToTop();
        // The origin is off zero so that a child placed without the group's own left and top would
        // fail the checks below.
        group->SetFrame(PRect(10, 5, 10 + c.width, 45));
        const bool again = group->CalculateLayoutTopToBottom(c.width, 40);
        // A change of state asks for another size pass.
        EXPECT_EQ(again, c.state != UILabelGroup::kCaptionBeside);
        EXPECT_EQ(group->State(), c.state);
        EXPECT_EQ(group->ActualDivider(), c.divider);

        const bool above = c.state == UILabelGroup::kCaptionAbove;
        // A width can end in a half: with a caption 81 wide the hidden case is 100 + 40.5 = 140.5
        // wide, and the child gets 141.
        const PRect f = group->ChildAt(0)->Frame();
        EXPECT_EQ(f.left, 10 + c.divider);
        EXPECT_EQ(f.top, 5 + (above ? ch : 0));
        // Sizes are rounded to whole pixels, halves up.
        EXPECT_EQ(f.Width(),
                  std::floor(std::min(400.0f, std::max(childMin, c.width - c.divider)) + 0.5f));
        // Only a caption above takes height from the child. Beside or hidden, the child gets the
        // full 40, which lies within its limits of 20 and 60.
        EXPECT_EQ(f.Height(), std::min(60.0f, std::max(20.0f, above ? 40 - ch : 40)));

        // The size pass after the change follows the state.
        group->CalculateLayoutBottomToTop();
        float minW, maxW, minH, maxH, prefW, prefH;
        group->GetSizeLimits(&minW, &maxW, &minH, &maxH);
        group->GetPreferredSize(&prefW, &prefH);
        switch (c.state)
        {
        case UILabelGroup::kCaptionHidden:
            // A hidden caption adds nothing, so the limits are the child's own.
            EXPECT_EQ(minW, childMin);
            EXPECT_EQ(maxW, 400);
            EXPECT_EQ(minH, 20);
            EXPECT_EQ(maxH, 60);
            break;
        case UILabelGroup::kCaptionAbove:
            // Stacked, the wider of the two decides the width, without the gap of 8, and the
            // heights add up.
            EXPECT_EQ(minW, std::max(childMin, cw));
            EXPECT_EQ(minH, 20 + ch);
            EXPECT_EQ(maxH, 60 + ch);
            EXPECT_EQ(prefH, ch + 20);
            break;
        case UILabelGroup::kCaptionBeside:
            // Side by side, widths add up and the taller part decides the height. The divider in
            // use counts, so a squeezed group asks for cw + 4, not the full need.
            EXPECT_EQ(minW, childMin + c.divider);
            EXPECT_EQ(maxW, 400 + c.divider);
            EXPECT_EQ(minH, std::max(ch, 20.0f));
            EXPECT_EQ(maxH, std::max(ch, 60.0f));
            break;
        }

        // Wide again: the caption comes back beside the child.
        if (c.state != UILabelGroup::kCaptionBeside)
        {
            // Returns true because going back to beside is a change of state as well. The extra 50
            // leaves the full gap, so the divider is need again.
            EXPECT_TRUE(group->CalculateLayoutTopToBottom(childMin + need + 50, 40));
            EXPECT_EQ(group->State(), UILabelGroup::kCaptionBeside);
            EXPECT_EQ(group->ActualDivider(), need);
        }
    }
}

TEST_F(UILabelGroupTest, WithoutChildIsExactlyItsCaption)
{
    const float cw = TextWidth("Tempo");
    const float ch = ButtonHeight();
    auto* group = new UILabelGroup(PString("Tempo"), 0xFFFFFFFFu);
    UIElement root(VERTICAL, "root", 1, 0);
    root.AddElement(group);

    // First pass: the caption and its gap.
    root.CalculateLayout(0, 0);
    float prefW, prefH;
    group->GetPreferredSize(&prefW, &prefH);
    EXPECT_EQ(prefW, cw + 8);
    EXPECT_EQ(prefH, ch);

    // From the second layout on: the caption's size, fixed.
    root.CalculateLayout(500, 100);
    float minW, maxW, minH, maxH;
    group->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    group->GetPreferredSize(&prefW, &prefH);
    EXPECT_EQ(minW, cw);
    EXPECT_EQ(maxW, cw);
    EXPECT_EQ(prefW, cw);
    EXPECT_EQ(minH, ch);
    EXPECT_EQ(maxH, ch);
    // The root offers 500, but minimum and maximum are both cw, so the group is not stretched.
    EXPECT_EQ(group->Frame().Width(), cw);
    // A top-to-bottom pass without child has nothing to place.
    EXPECT_FALSE(group->CalculateLayoutTopToBottom(500, 100));
}

TEST_F(UILabelGroupTest, SetLabelAndDrawing)
{
    {
        windowtest::HeadlessWindow w(300, 60);
        // The black background lets the pixel checks below treat any colour other than black as
        // caption ink.
        auto* root = new windowtest::Paint(PRect(0, 0, 300, 60), 0xFF000000u, "root", nullptr);
        root->SetGroupKind(VERTICAL);
        // Options 0x3 let the caption hide when space runs out, which the last part of this test
        // needs.
        auto* group = new UILabelGroup("Melody Length:", -1.0f, Control(), 0x3);
        root->AddElement(group);
        w.window->SetRootElement(root, false, true, false);
        ASSERT_TRUE(w.window->LockViewHierarchy());
        root->CalculateLayout(300, 60);
        w.window->UnlockViewHierarchy();
        w.Draw();

        // The caption is drawn in the label colour inside the caption column.
        PBufferWindow* bitmap = w.window->BufferWindow();
        // The pointer is fetched once and read again after each later Draw(), so the checks rely
        // on the window keeping the same buffer.
        ASSERT_NE(bitmap, nullptr);
        auto countInk = [&](PRect area)
        {
            int ink = 0;
            // Pixels are read as 32-bit values with rows bitmap->width apart, and the mask drops
            // alpha. Nothing is clipped, so the area must lie inside the 300 x 60 bitmap.
            const auto* pixels = reinterpret_cast<const uint32_t*>(bitmap->pixels);
            for (int y = static_cast<int>(area.top); y < static_cast<int>(area.bottom); y++)
                for (int x = static_cast<int>(area.left); x < static_cast<int>(area.right); x++)
                    if ((pixels[y * bitmap->width + x] & 0xFFFFFF) != 0)
                        ink++;
            return ink;
        };
        // Runs from the group's left edge to the child's, covering the caption and its gap.
        const PRect column(group->Frame().left, group->Frame().top, group->ChildAt(0)->Frame().left,
                           group->Frame().bottom);
        EXPECT_GT(countInk(column), 20);

        // Disabled: the caption is mixed with the window's disabled overlay
        // (transparent, alpha 0x80), so its brightest pixel is darker.
        auto brightest = [&](PRect area)
        {
            // The lowest byte is enough because the label colour is grey, with equal channels.
            uint32_t most = 0;
            const auto* pixels = reinterpret_cast<const uint32_t*>(bitmap->pixels);
            for (int y = static_cast<int>(area.top); y < static_cast<int>(area.bottom); y++)
                for (int x = static_cast<int>(area.left); x < static_cast<int>(area.right); x++)
                    most = std::max(most, pixels[y * bitmap->width + x] & 0xFFu);
            return most;
        };
        const uint32_t enabledPeak = brightest(column);
        // "Label color" 0xFFCCCCCC, nearly fully covered somewhere.
        EXPECT_GE(enabledPeak, 0xB0u);
        // Blending over black cannot get brighter than the label colour itself.
        EXPECT_LE(enabledPeak, 0xCCu);
        group->SetEnabled(false);
        w.window->Invalidate();
        w.Draw();
        // Half of 0xCC (204) is about 102, below the limit of 0x70 (112), while the enabled peak
        // is at least 0xB0 (176).
        EXPECT_LT(brightest(column), 0x70u);
        group->SetEnabled(true);
        w.window->Invalidate();
        w.Draw();

        // The same text: no repaint. Another text: a repaint, no new layout.
        w.backend->ClearRedrawRequests();
        ASSERT_TRUE(w.window->LockViewHierarchy());
        // The window has to start clean, or the check after SetLabel could not tell whether the
        // call caused a repaint.
        EXPECT_FALSE(w.window->IsDirty());
        w.window->UnlockViewHierarchy();
        group->SetLabel("Melody Length:", true);
        ASSERT_TRUE(w.window->LockViewHierarchy());
        EXPECT_FALSE(w.window->IsDirty());
        w.window->UnlockViewHierarchy();
        const PRect before = group->Frame();
        const float dividerBefore = group->ActualDivider();
        group->SetLabel("A much longer melody length caption:", true);
        EXPECT_STREQ(group->Label().String(), "A much longer melody length caption:");
        ASSERT_TRUE(w.window->LockViewHierarchy());
        EXPECT_TRUE(w.window->IsDirty());
        w.window->UnlockViewHierarchy();
        EXPECT_EQ(group->Frame(), before);
        // The longer caption does not move the divider; a new one is only worked out by the next
        // layout.
        EXPECT_EQ(group->ActualDivider(), dividerBefore);

        // Hidden caption: nothing drawn where it was. A fresh size pass lets
        // the group shrink below its caption.
        ASSERT_TRUE(w.window->LockViewHierarchy());
        group->SetLabel("Melody Length:", false);
        group->InvalidateLayout();
        // At 110 wide the child's minimum of 100 leaves 10 for the caption, too little for it, so
        // 0x3 hides it.
        root->CalculateLayout(110, 60);
        w.window->UnlockViewHierarchy();
        EXPECT_EQ(group->State(), UILabelGroup::kCaptionHidden);
        w.window->Invalidate();
        w.Draw();
        // Covers the child's area as well: the child is a plain element and paints nothing, so any
        // ink would be caption left over from the earlier draws.
        EXPECT_EQ(countInk(PRect(0, 0, 110, 60)), 0);
    }
}
