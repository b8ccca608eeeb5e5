// The drop target: accepted codes, the hatch colours while a drag passes,
// drops, the arrow callbacks (the end-of-life call included), the help text
// on a press, the label's placement and the preferred sizes.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "WidgetTestSupport.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PMessage.h"
#include "PRasterFill.h"
#include "UIColorManager.h"
#include "UIDropTarget.h"
#include "UIHelpWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr unsigned kCodeA = 0x61616161; // 'aaaa'
constexpr unsigned kCodeB = 0x62626262; // 'bbbb'
constexpr uint32_t kBackground = 0xFF202020;
constexpr uint32_t kEdge = 0xFF606060;
constexpr uint32_t kIdle = 0xFF999999;
constexpr uint32_t kAccepting = 0xFF44FF44;
constexpr uint32_t kRefusing = 0xFFFF4444;

class DropTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        UIColorManager::Default();
        SetIconImageProvider(widgettest::SquareIcon);
        widgettest::IconRequests().clear();
    }
    void TearDown() override
    {
        SetIconImageProvider(nullptr);
        PFontEngine::Release();
    }
};

// How many pixels of each hatch colour the box shows. The hatch blends an
// opaque colour (alpha 255 moves 255/256 of the way), so a hatch pixel lies
// within 1 of the colour in every channel.
struct HatchCount
{
    int idle = 0, accepting = 0, refusing = 0;
};

bool Near(uint32_t pixel, uint32_t colour)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((pixel >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > 1)
            return false;
    return true;
}

HatchCount CountHatch(UIDropTarget& target)
{
    PBufferWindow bitmap(PRect(0, 0, 64, 64), 4);
    target.Render(&bitmap);
    HatchCount count;
    const auto* pixels = reinterpret_cast<const uint32_t*>(bitmap.pixels);
    for (int i = 0; i < 64 * 64; i++)
    {
        count.idle += Near(pixels[i], kIdle);
        count.accepting += Near(pixels[i], kAccepting);
        count.refusing += Near(pixels[i], kRefusing);
    }
    return count;
}

TEST_F(DropTargetTest, CodesFillTheFirstSlotsAndEmptySlotsAcceptNothing)
{
    UIDropTarget target("label", 0, kCodeA, 0, kCodeB);
    const uint32_t* slots = target.AcceptedDropTypes();
    EXPECT_EQ(slots[0], kCodeA);
    EXPECT_EQ(slots[1], kCodeB);
    EXPECT_EQ(slots[2], 0u);
    EXPECT_EQ(slots[3], 0u);
    EXPECT_TRUE(target.AcceptsCode(kCodeB));
    // A message of code 0 must not match the empty slots.
    EXPECT_FALSE(target.AcceptsCode(0));
    PMessage zero(0u);
    target.MouseMoved(PPoint(5, 5), UI_TRANSIT_ENTERED, &zero);
    EXPECT_EQ(target.DragState(), UIDropTarget::kDragRefused);
    EXPECT_STREQ(target.HelpText(), "Drop Target");
    // The element flags, plus the one that its help text sets.
    EXPECT_EQ(target.Flags() & ~UIFlags(UI_SHOW_HELP_TEXT), 0x4Au);
    EXPECT_EQ(target.Frame(), PRect(0, 0, 32, 32));
}

TEST_F(DropTargetTest, HatchShowsWhetherTheDraggedMessageWouldBeAccepted)
{
    UIDropTarget target("", kCodeA, kCodeB);
    target.SetColors(kBackground, kEdge, 0xFF000000);
    target.SetFrame(PRect(4, 4, 60, 60));
    std::vector<PMessage*> dropped;
    target.OnDrop([&](UIElement*, PMessage* message) { dropped.push_back(message); });
    PMessage accepted(kCodeB);
    PMessage other(0x7a7a7a7a);
    struct Step
    {
        UITransitMode mode;
        PMessage* message;
        int wantState;
    } steps[] = {
        {UI_TRANSIT_ENTERED, &accepted, UIDropTarget::kDragAccepted},
        {UI_TRANSIT_INSIDE, &other, UIDropTarget::kDragAccepted}, // moving inside: no change
        {UI_TRANSIT_EXITED, &accepted, UIDropTarget::kDragNone},
        {UI_TRANSIT_ENTERED, nullptr, UIDropTarget::kDragNone}, // no drag: nothing
        {UI_TRANSIT_ENTERED, &other, UIDropTarget::kDragRefused},
        {UI_TRANSIT_INSIDE, nullptr, UIDropTarget::kDragRefused},
        {UI_TRANSIT_EXITED, &other, UIDropTarget::kDragNone},
        // The window ends a drag that leaves it with a plain exit.
        {UI_TRANSIT_ENTERED, &accepted, UIDropTarget::kDragAccepted},
        {UI_TRANSIT_EXITED, nullptr, UIDropTarget::kDragNone},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::to_string(int(step.mode)) + " " + std::to_string(step.wantState));
        target.MouseMoved(PPoint(10, 10), step.mode, step.message);
        EXPECT_EQ(target.DragState(), step.wantState);
        const HatchCount count = CountHatch(target);
        EXPECT_EQ(count.idle > 0, step.wantState == UIDropTarget::kDragNone);
        EXPECT_EQ(count.accepting > 0, step.wantState == UIDropTarget::kDragAccepted);
        EXPECT_EQ(count.refusing > 0, step.wantState == UIDropTarget::kDragRefused);
    }
    // A drop returns to grey and reaches the element's drop callback.
    target.MouseMoved(PPoint(10, 10), UI_TRANSIT_ENTERED, &accepted);
    target.MessageDropped(PPoint(10, 10), &accepted);
    EXPECT_EQ(target.DragState(), UIDropTarget::kDragNone);
    EXPECT_GT(CountHatch(target).idle, 0);
    EXPECT_EQ(dropped, (std::vector<PMessage*>{&accepted}));
}

TEST_F(DropTargetTest, ArrowCallbacksIncludingTheEndOfLifeCall)
{
    windowtest::HeadlessWindow w(300, 200);
    auto* root = new UIElement(VERTICAL, "root", 1, 0);
    auto* target = new UIDropTarget(kCodeA);
    root->AddElement(target);
    w.window->SetRootElement(root, false, true, false);
    w.window->SetHelpMode(2, 0, nullptr);
    target->SetFrame(PRect(10, 10, 42, 42));
    std::vector<std::string> log;
    target->arrowOnCallback = [&](UIDropTarget* t)
    { log.push_back("on " + std::to_string(t->ArrowState())); };
    target->arrowOffCallback = [&](UIDropTarget*, bool toggled)
    { log.push_back(toggled ? "off true" : "off false"); };

    for (int press = 0; press < 2; press++)
    {
        target->MouseDown(PPoint(20, 20), 1, 1, 0);
        // Every press shows the help pop-up 16 points right of and below it.
        UIHelpWindow* help = w.window->CurrentHelpWindow();
        ASSERT_NE(help, nullptr);
        EXPECT_STREQ(help->Text(), "Drop Target");
        EXPECT_EQ(help->Position(), PPoint(36, 36));
        w.window->HideHelpText(true);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"on 1", "off true"}));

    log.clear();
    target->SetArrowState(1);
    target->SetArrowState(1);
    EXPECT_EQ(log, (std::vector<std::string>{"on 1"}));
    root->RemoveElement(target, false);
    EXPECT_EQ(log, (std::vector<std::string>{"on 1", "off false"}));

    // Destroying an arrow that is off says nothing.
    log.clear();
    {
        UIDropTarget off(kCodeA);
        off.arrowOffCallback = [&](UIDropTarget*, bool) { log.push_back("off"); };
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(DropTargetTest, ArrowIconFollowsTheStateAndSitsInASquareMargin)
{
    UIDropTarget target(kCodeA);
    const float buttonHeight = PFontEngine::Default()->GetStandardButtonHeight();
    const int size = int(std::floor(0.9f * buttonHeight));
    const auto& requests = widgettest::IconRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests)
    {
        EXPECT_EQ(request.code, 0x6462613Cu); // 'dba<'
        EXPECT_EQ(request.height, size);
        EXPECT_EQ(request.width, size);
    }
    // Off in "Button text", on in "Global selection active" (the icon set
    // resolves the tokens).
    EXPECT_EQ(requests[0].colour, 0xB20000u);
    EXPECT_EQ(requests[1].colour, 0xF10000u);

    target.CalculatePreferredSize();
    float pw = 0, ph = 0, minW = 0, maxW = 0, minH = 0, maxH = 0;
    target.GetPreferredSize(&pw, &ph);
    target.GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(std::vector<float>({pw, ph, minW, maxW, minH, maxH}),
              std::vector<float>(6, buttonHeight));

    target.SetFrame(PRect(0, 0, 40, 40));
    const int e = int(std::floor((40 - size) * 0.5f));
    auto iconPixel = [&](int state)
    {
        target.SetArrowState(state);
        PBufferWindow bitmap(PRect(0, 0, 40, 40), 4);
        target.Render(&bitmap);
        return reinterpret_cast<uint32_t*>(bitmap.pixels)[(e + size / 2) * 40 + e];
    };
    // The test icons are opaque squares of the (unresolved) colour word,
    // blended over the hatching.
    EXPECT_TRUE(Near(iconPixel(0), 0xFFB20000u));
    EXPECT_TRUE(Near(iconPixel(1), 0xFFF10000u));
}

TEST_F(DropTargetTest, LabelSizesAndPlacement)
{
    UIDropTarget target("Drop here", kCodeA);
    target.CalculatePreferredSize();
    const int labelWidth = target.LabelWidth();
    ASSERT_GT(labelWidth, 0);
    float pw = 0, ph = 0, minW = 0, maxW = 0, minH = 0, maxH = 0;
    target.GetPreferredSize(&pw, &ph);
    target.GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(pw, UIElement::Unit(2.5f) + float(labelWidth));
    EXPECT_EQ(ph, PFontEngine::Default()->GetStandardButtonHeight());
    EXPECT_EQ(minW, pw);
    EXPECT_EQ(minH, ph);
    if (UIElement::Unit(1) == 12.0f)
    {
        EXPECT_EQ(pw, 30.0f + float(labelWidth));
    }

    // In a box 60 points wider than the label, the label's plain patch
    // starts 30 points from the left; the hatching shows around it.
    target.SetColors(kBackground, kEdge, 0xFFFFFFFF);
    const float height = float(target.LabelHeight()) + 20;
    target.SetFrame(PRect(0, 0, float(labelWidth) + 60, height));
    PBufferWindow bitmap(PRect(0, 0, float(labelWidth) + 60, height), 4);
    target.Render(&bitmap);
    const auto* pixels = reinterpret_cast<const uint32_t*>(bitmap.pixels);
    const int row = 10; // dy = 10: the patch's first row, above every glyph
    int hatchLeft = 0;
    for (int x = 1; x < 30; x++)
        hatchLeft += Near(pixels[row * bitmap.width + x], kIdle);
    EXPECT_GT(hatchLeft, 0);
    for (int x = 30; x < 30 + labelWidth; x++)
        EXPECT_FALSE(Near(pixels[row * bitmap.width + x], kIdle)) << x;
    // The row above the patch is hatched across the same columns.
    int hatchAbove = 0;
    for (int x = 30; x < 30 + labelWidth; x++)
        hatchAbove += Near(pixels[(row - 1) * bitmap.width + x], kIdle);
    EXPECT_GT(hatchAbove, 0);

    // The arrow form has no label to set.
    UIDropTarget arrow(kCodeA);
    arrow.SetLabel("x");
    EXPECT_EQ(arrow.Label(), nullptr);
    target.SetLabel("Longer drop label");
    target.CalculatePreferredSize();
    EXPECT_GT(target.LabelWidth(), labelWidth);
}

} // namespace
