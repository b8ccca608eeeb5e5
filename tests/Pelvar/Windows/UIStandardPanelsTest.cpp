// Standard panels in a headless window: side choice against the window and
// keeping bubbles inside, margins, decoration, the button row, layer flags,
// the size outputs, the dimming of the centred bubble (pixels against the
// compositing reference) and movable panels with their close button.
#include "UIStandardPanels.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "UIButton.h"
#include "UIColorManager.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIRoundedBackground.h"
#include "UIString.h"
#include "UIWindowVisage.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using windowtest::HeadlessWindow;
using windowtest::Paint;

namespace
{

// A white 600 x 400 window whose animations the test ticks on a virtual
// clock.
struct PanelWindow : HeadlessWindow
{
    PanelWindow() : HeadlessWindow(600, 400)
    {
        // Text is measured with the real faces.
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        window->SetRootElement(new Paint(PRect(0, 0, 600, 400), 0xFFFFFFFF, "root", nullptr), false,
                               true, false);
        // The virtual clock counts microseconds and starts at one second. With manual ticks on, an
        // animation advances when TickAt is called and not by elapsed real time, so opacities can
        // be checked at exact moments.
        backend->UseVirtualClock(1000000);
        window->SetManualAnimationTicks(true);
    }
    // t is an absolute time on the virtual clock, not a step, and must not lie before the current
    // one. A failed ASSERT in this helper ends the helper alone; the calling test carries on.
    void TickAt(int64_t t)
    {
        backend->AdvanceClock(t - backend->Now());
        ASSERT_TRUE(window->TickAnimations());
    }
    // Null both for an unknown layer and for a root that is not a bubble, so a test has to assert
    // the result before using it.
    UIBubbleLayer* Bubble(layer_id id)
    {
        layer_info* layer = window->LayerByID(id);
        return layer != nullptr ? dynamic_cast<UIBubbleLayer*>(layer->root) : nullptr;
    }
    // Goes through the window's own mouse handling, so the button must really lie under the point.
    // That covers layout and hit testing, which DoPress would bypass. The position is cut to whole
    // pixels.
    void Click(PPoint at)
    {
        window->HandleMouseDown(int(at.x), int(at.y), 0, 1, 1);
        window->HandleMouseUp(int(at.x), int(at.y));
    }
    // The plain anchored panel: no buttons, the default border and no callback. side is an int so
    // that tests can also pass values such as -1, which stands for no side.
    layer_id Open(PRect anchor, int side, UIElement* content, bool shrink = false,
                  const char* title = nullptr)
    {
        return window->OpenStandardModalLayer(anchor, static_cast<UISide>(side), content, title,
                                              UIWindowBase::MODAL_BUTTON_NONE, 0, nullptr, true,
                                              false, shrink, false);
    }
};

// A leaf of a fixed size.
UIElement* Fixed(float width, float height)
{
    return new UIElement(UI_FLAGS_NONE, width, width, height, height, 0, 0);
}

// The arrow offset counts from the bubble's top left corner; adding that corner gives the tip in
// the coordinates the anchor uses.
PPoint Tip(UIBubbleLayer* bubble)
{
    return bubble->Frame().LeftTop() + bubble->ArrowOffset();
}

PPoint Centre(UIElement* element)
{
    const PRect f = element->Frame();
    return PPoint((f.left + f.right) * 0.5f, (f.top + f.bottom) * 0.5f);
}

} // namespace

TEST(UIStandardPanels, SideChoiceRule)
{
    // The cases below use a panel 120 wide and 100 high. Sides 0 and 2 are right and left, 1 and 3
    // below and above, and a panel that does not fit flips to the opposite side.
    const PRect bounds(0, 0, 600, 400);
    const PPoint arrow(6, 0);
    struct Case
    {
        int side;
        PPoint anchor;
        bool shrink;
        int expected;
    };
    // The limits are inclusive: touching the window's edge still fits, one pixel more flips.
    // Shrinking keeps a panel below its anchor where it would otherwise flip, and a flip from a
    // centred side returns the plain side. The values -1 and 7 come back unchanged, even near the
    // corner.
    const Case cases[] = {
        {0, PPoint(400, 100), false, 0},
        {0, PPoint(500, 100), false, 2}, // 500 - 6 + 120 > 600
        {0 | UI_SIDE_ARROW_CENTERED, PPoint(500, 100), false, 2},
        {1, PPoint(100, 300), false, 1}, // 300 + 100 = 400 is not beyond
        {1, PPoint(100, 301), false, 3},
        {1, PPoint(100, 301), true, 1},
        {2, PPoint(126, 100), false, 2}, // 126 - 6 - 120 = 0 is not negative
        {2, PPoint(125, 100), false, 0},
        {3, PPoint(100, 100), false, 3},
        {3, PPoint(100, 99), false, 1},
        {-1, PPoint(590, 390), false, -1},
        {7, PPoint(590, 390), false, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.side);
        EXPECT_EQ(ChooseStandardPanelSide(static_cast<UISide>(c.side), c.anchor, arrow, 120, 100,
                                          bounds, c.shrink),
                  static_cast<UISide>(c.expected))
            << c.anchor.x << "," << c.anchor.y;
    }
}

TEST(UIStandardPanels, BubbleOpensOnTheSideThatFitsAndPointsAtTheAnchor)
{
    struct Case
    {
        const char* what;
        PRect anchor;
        int side;
        bool shrink;
        int arrowSide;
        PPoint tip;
    };
    // arrowSide names the bubble's edge that carries the arrow, so a bubble opening to the right
    // has it on the left. With its margins the content is 136 wide beside the anchor (26 + 100 +
    // 10): 560 + 136 passes 600 and flips. Below it is 126 high (16 + 100 + 10): 320 + 126 passes
    // 400, so it flips or, with shrink, stays.
    const Case cases[] = {
        {"right fits", PRect(100, 100, 120, 120), 0, false, UI_SIDE_LEFT, PPoint(120, 110)},
        {"right flips", PRect(540, 100, 560, 120), 0, false, UI_SIDE_RIGHT, PPoint(540, 110)},
        {"below flips", PRect(200, 300, 220, 320), 1, false, UI_SIDE_BOTTOM, PPoint(210, 300)},
        {"below shrinks", PRect(200, 300, 220, 320), 1, true, UI_SIDE_TOP, PPoint(210, 320)},
        {"left flips", PRect(30, 100, 50, 120), 2, false, UI_SIDE_LEFT, PPoint(50, 110)},
        {"above flips", PRect(200, 20, 220, 40), 3, false, UI_SIDE_TOP, PPoint(210, 40)},
        {"above fits", PRect(200, 300, 220, 320), 3, false, UI_SIDE_BOTTOM, PPoint(210, 300)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new window for each case, so no earlier layer is open when the bubble is placed.
        PanelWindow w;
        const layer_id id = w.Open(c.anchor, c.side, Fixed(100, 100), c.shrink);
        ASSERT_NE(id, 0);
        UIBubbleLayer* bubble = w.Bubble(id);
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->arrowSide, static_cast<UISide>(c.arrowSide));
        EXPECT_EQ(bubble->arrowSize, kStandardPanelArrowDepth);
        // The tip touches the middle of the anchor's edge that faces the bubble, for example x =
        // 120 and y = 110 for the first case.
        EXPECT_EQ(Tip(bubble), c.tip);
        const PRect frame = bubble->Frame();
        EXPECT_GE(frame.left, 0);
        EXPECT_GE(frame.top, 0);
        EXPECT_LE(frame.right, 600);
        EXPECT_LE(frame.bottom, 400);
    }
}

TEST(UIStandardPanels, ShrinkToFitEndsTheBubbleAtTheWindowBottom)
{
    PanelWindow w;
    float width = 0, height = 0;
    // Unshrunk, the bubble would be 16 + 100 + 10 = 126 high and end at 446. It keeps its top at
    // the anchor's bottom, 320, and loses height instead, which leaves 80.
    const layer_id id =
        w.window->OpenStandardModalLayer(PRect(200, 300, 220, 320), UI_SIDE_BELOW, Fixed(100, 100),
                                         nullptr, UIWindowBase::MODAL_BUTTON_NONE, 0, nullptr, true,
                                         false, true, false, -1, -1, &width, &height);
    UIBubbleLayer* bubble = w.Bubble(id);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->Frame().top, 320);
    EXPECT_EQ(bubble->Frame().bottom, 400);
    // The output carries the height after shrinking, not the one the content asked for.
    EXPECT_EQ(height, 80);
    EXPECT_EQ(width, bubble->Frame().Width());
}

TEST(UIStandardPanels, BubbleNearAnEdgeIsPushedInAndItsArrowFollowsTheAnchor)
{
    struct Case
    {
        const char* what;
        PRect anchor;
        float left;
        float right;
    };
    // The bubble is 120 wide with its arrow centred at 60.
    const Case cases[] = {
        {"left edge", PRect(30, 100, 50, 120), 0, 120},
        {"right edge", PRect(550, 100, 570, 120), 480, 600},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PanelWindow w;
        const layer_id id = w.Open(c.anchor, UISideCentered(UI_SIDE_BELOW), Fixed(100, 100));
        UIBubbleLayer* bubble = w.Bubble(id);
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->Frame().left, c.left);
        EXPECT_EQ(bubble->Frame().right, c.right);
        // Pushing moves the bubble but not the tip, so the arrow slides along the edge away from
        // the middle.
        EXPECT_EQ(Tip(bubble), PPoint((c.anchor.left + c.anchor.right) * 0.5f, c.anchor.bottom));
    }
    // Unhindered, a centred arrow sits in the middle of its edge.
    PanelWindow w;
    UIBubbleLayer* bubble =
        w.Bubble(w.Open(PRect(290, 100, 310, 120), UISideCentered(UI_SIDE_BELOW), Fixed(100, 100)));
    ASSERT_NE(bubble, nullptr);
    // arrowOffset is a fraction of the edge, unlike ArrowOffset(), which returns a point. The left
    // edge follows from the anchor's centre: 300 - 60 = 240.
    EXPECT_EQ(bubble->arrowOffset, 0.5f);
    EXPECT_EQ(bubble->Frame().left, 240);
}

TEST(UIStandardPanels, MarginsPerSideAndTitle)
{
    struct Case
    {
        int side;
        bool title;
        // A PRect used as a holder for four margins; it is not a rectangle on the screen.
        PRect margins;
    };
    // (left, top, right, bottom); the anchor leaves room on every side.
    const Case cases[] = {
        {0, false, PRect(26, 10, 10, 10)},  {0, true, PRect(26, 2, 10, 10)},
        {1, false, PRect(10, 16, 10, 10)},  {1, true, PRect(10, 16, 10, 10)},
        {2, false, PRect(10, 10, 26, 10)},  {2, true, PRect(10, 2, 26, 10)},
        {3, false, PRect(10, 10, 10, 16)},  {3, true, PRect(10, 10, 10, 16)},
        {-1, false, PRect(10, 10, 10, 10)}, {-1, true, PRect(10, 10, 10, 10)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "side " << c.side << " title " << c.title);
        // Both the function and a real bubble are compared with the same table, so a bubble that
        // stopped using the function's values would fail here.
        EXPECT_EQ(StandardPanelMargins(static_cast<UISide>(c.side), c.title), c.margins);
        PanelWindow w;
        UIBubbleLayer* bubble = w.Bubble(w.Open(PRect(290, 190, 310, 210), c.side, Fixed(40, 20),
                                                false, c.title ? "Title" : nullptr));
        ASSERT_NE(bubble, nullptr);
        float l = 0, t = 0, r = 0, b = 0;
        bubble->GetInsideMargins(&l, &t, &r, &b);
        EXPECT_EQ(PRect(l, t, r, b), c.margins);
    }
}

TEST(UIStandardPanels, CentredOnTheAnchorWithoutSide)
{
    PanelWindow w;
    // Odd sizes make the rounding visible: with margins of 10 the bubble is 61 x 41, and half of
    // that, 30.5 and 20.5, is rounded down.
    UIBubbleLayer* bubble = w.Bubble(w.Open(PRect(200, 100, 300, 200), -1, Fixed(41, 21)));
    ASSERT_NE(bubble, nullptr);
    // 61 x 41: the centre (250, 150) minus (30, 20).
    EXPECT_EQ(bubble->Frame(), PRect(220, 130, 281, 171));
    EXPECT_EQ(bubble->ArrowOffset(), PPoint(0, 0));
}

TEST(UIStandardPanels, DecorationTokensAndTitle)
{
    UIColorManager* colours = UIColorManager::Default();
    const int fontHeight = PFontEngine::Default()->GetSystemFontHeight();
    // The radius token is meant for a font 14 high and grows with the system font. The product
    // comes before the integer division, as the other order would lose the fraction.
    const int radius = fontHeight * int(colours->GetRGBColor(0x3D0000)) / 14;
    struct Case
    {
        unsigned border;
        unsigned expectedBorder;
    };
    // A border colour of 0 stands for the default, taken from the colour table; any other value is
    // used as given.
    const Case cases[] = {{0, colours->GetRGBColor(0x3B0000)}, {0xFF102030, 0xFF102030}};
    for (const Case& c : cases)
    {
        PanelWindow w;
        auto* content = Fixed(40, 20);
        // The four options at the end are close on an outside click, tight, shrink and resizable.
        // Tight and resizable are on here, which the zero distance and the resize grip below
        // depend on.
        const layer_id id = w.window->OpenStandardModalLayer(
            PRect(100, 100, 120, 120), UI_SIDE_BELOW, content, "Tempo",
            UIWindowBase::MODAL_BUTTON_NONE, c.border, nullptr, true, true, false, true);
        UIBubbleLayer* bubble = w.Bubble(id);
        ASSERT_NE(bubble, nullptr);
        // The bubble stores the token itself and not the colour looked up from it, whereas the
        // default border is stored as a resolved colour.
        EXPECT_EQ(bubble->colour, 0xF00000u);
        EXPECT_EQ(bubble->cornerRadius, radius);
        EXPECT_EQ(bubble->borderColour, c.expectedBorder);
        EXPECT_EQ(bubble->borderStyle, 1);
        EXPECT_EQ(bubble->borderWidth, int32_t(colours->GetRGBColor(0x3C0000)));
        EXPECT_TRUE(bubble->resizeGrip);
        EXPECT_EQ(bubble->GroupKind(), VERTICAL);
        EXPECT_EQ(bubble->GetContext(), nullptr);
        // The title, then the group holding the content; tight: no gap.
        ASSERT_EQ(bubble->CountChildren(), 2);
        auto* title = dynamic_cast<UIString*>(bubble->ChildAt(0));
        ASSERT_NE(title, nullptr);
        EXPECT_STREQ(title->Text(), "Tempo");
        EXPECT_EQ(title->Color(), 0xF30000u);
        EXPECT_EQ(bubble->MinimumViewDistance(), 0);
        EXPECT_EQ(bubble->ChildAt(1)->GroupKind(), VERTICAL);
        // The caller's element is not a direct child of the bubble: it sits in a vertical group of
        // its own below the title.
        EXPECT_EQ(bubble->ChildAt(1)->ChildAt(0), content);
        EXPECT_TRUE(content->Frame().top >= title->Frame().bottom);
    }
}

TEST(UIStandardPanels, CancelStandsLeftOfOkAndBothAreEquallyWide)
{
    PanelWindow w;
    int calls = 0;
    bool layerAliveDuringCallback = false;
    // Declared before the call because the callback captures it by reference. The callback does
    // not run until the click, when id already holds the new layer.
    layer_id id = 0;
    id = w.window->OpenStandardModalLayer(
        PRect(100, 100, 120, 120), UI_SIDE_BELOW, Fixed(40, 20), nullptr,
        static_cast<UIWindowBase::ModalButtons>(3), 0,
        [&]
        {
            calls++;
            // OK runs the callback first and closes the panel afterwards, so a callback can still
            // read from the panel's elements.
            layerAliveDuringCallback = w.window->IsLayerValid(id);
        },
        true, false, false, false);
    UIBubbleLayer* bubble = w.Bubble(id);
    ASSERT_NE(bubble, nullptr);
    // Content, separator, row: spacer, "Cancel", "OK".
    ASSERT_EQ(bubble->CountChildren(), 3);
    EXPECT_EQ(bubble->ChildAt(1)->Frame().Width(), 1);
    EXPECT_EQ(bubble->ChildAt(1)->Frame().Height(), 2);
    UIElement* row = bubble->ChildAt(2);
    ASSERT_EQ(row->CountChildren(), 3);
    auto* cancel = dynamic_cast<UIButton*>(row->ChildAt(1));
    auto* ok = dynamic_cast<UIButton*>(row->ChildAt(2));
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(cancel->Label(), PString("Cancel"));
    EXPECT_EQ(ok->Label(), PString("OK"));
    EXPECT_EQ(bubble->UserData(), ok);
    // Both buttons take this shared width instead of that of their own label, which is why "OK"
    // comes out as wide as "Cancel".
    const float width = StandardPanelButtonWidth();
    EXPECT_GT(width, 0);
    EXPECT_EQ(cancel->Frame().Width(), width);
    EXPECT_EQ(ok->Frame().Width(), width);
    EXPECT_LE(cancel->Frame().right, ok->Frame().left);
    // The pair stands at the right end of the row.
    EXPECT_GT(cancel->Frame().left, row->Frame().left + 1);

    // A real click at the middle of the button, so its laid out frame has to be right as well.
    w.Click(Centre(ok));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(layerAliveDuringCallback);
    EXPECT_FALSE(w.window->IsLayerValid(id));

    // Cancel closes without the callback.
    calls = 0;
    id = w.window->OpenStandardModalLayer(
        PRect(100, 100, 120, 120), UI_SIDE_BELOW, Fixed(40, 20), nullptr,
        static_cast<UIWindowBase::ModalButtons>(3), 0, [&] { calls++; }, true, false, false, false);
    // The first bubble went with its layer; the pointer has to be fetched again from the new id.
    bubble = w.Bubble(id);
    ASSERT_NE(bubble, nullptr);
    w.Click(Centre(bubble->ChildAt(2)->ChildAt(1)));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(w.window->IsLayerValid(id));
}

TEST(UIStandardPanels, OkWhoseCallbackClosesThePanelItself)
{
    PanelWindow w;
    layer_id id = 0;
    // The callback removes the layer before OK gets to its own closing step. That step must cope
    // with a layer that no longer exists, and the button is being pressed while its panel goes
    // away.
    id = w.window->OpenStandardModalLayer(
        PRect(100, 100, 120, 120), UI_SIDE_BELOW, Fixed(40, 20), nullptr,
        UIWindowBase::MODAL_BUTTON_OK, 0, [&] { w.window->RemoveLayer(id, true, true); }, true,
        false, false, false);
    UIBubbleLayer* bubble = w.Bubble(id);
    ASSERT_NE(bubble, nullptr);
    // The button row is the last child. With OK alone it holds the spacer and the button, so the
    // button is at index 1.
    UIElement* row = bubble->ChildAt(bubble->CountChildren() - 1);
    ASSERT_EQ(row->CountChildren(), 2);
    w.Click(Centre(row->ChildAt(1)));
    EXPECT_FALSE(w.window->IsLayerValid(id));
    EXPECT_EQ(w.window->CountLayers(), 0);
}

TEST(UIStandardPanels, LayerFlagsFollowTheOptions)
{
    struct Case
    {
        bool closeOutside;
        bool shrink;
        bool resizable;
        LayerFlag flags;
    };
    // From 0x1504, closing on an outside click adds 0x80, shrinking 0x2000 and resizing 0x40. All
    // three together give 0x1504 + 0x80 + 0x2000 + 0x40 = 0x35C4.
    const Case cases[] = {
        {false, false, false, 0x1504}, {true, false, false, 0x1584}, {false, true, false, 0x3504},
        {false, false, true, 0x1544},  {true, true, true, 0x35C4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        PanelWindow w;
        const layer_id modal = w.window->OpenStandardModalLayer(
            PRect(100, 100, 120, 120), UI_SIDE_OPEN_RIGHT, Fixed(40, 20), nullptr,
            UIWindowBase::MODAL_BUTTON_NONE, 0, nullptr, c.closeOutside, false, c.shrink,
            c.resizable);
        EXPECT_EQ(w.window->LayerFlags(modal), c.flags);
        // An anchored panel has no linked layer; the centred form links one that dims the window.
        EXPECT_EQ(w.window->LayerByID(modal)->linkedLayer, 0);
        const layer_id centred = w.window->OpenStandardModalLayer2(
            Fixed(40, 20), nullptr, UIWindowBase::MODAL_BUTTON_NONE, 0, nullptr, c.closeOutside,
            false, c.shrink, c.resizable);
        // The centred form differs in this one bit and takes the options in the same way.
        EXPECT_EQ(w.window->LayerFlags(centred), c.flags | 0x8000);
    }
}

TEST(UIStandardPanels, LayerGroupIsTheWindowsCurrentOne)
{
    PanelWindow w;
    // Set before the panel opens, since the layer takes the group that is current at that moment.
    w.window->SetCurrentLayerGroup(4);
    const layer_id id = w.Open(PRect(100, 100, 120, 120), 1, Fixed(40, 20));
    EXPECT_EQ(w.window->LayerByID(id)->group, 4u);
}

TEST(UIStandardPanels, SizeOutputsAreWrittenBeforeTheCallReturns)
{
    PanelWindow w;
    // -5 can't be a size, so a value left unwritten would show.
    float width = -5, height = -5;
    const layer_id id =
        w.window->OpenStandardModalLayer(PRect(100, 100, 120, 120), UI_SIDE_BELOW, Fixed(40, 20),
                                         nullptr, UIWindowBase::MODAL_BUTTON_NONE, 0, nullptr, true,
                                         false, false, false, 150, 90, &width, &height);
    UIBubbleLayer* bubble = w.Bubble(id);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(width, 150);
    EXPECT_EQ(height, 90);
    EXPECT_EQ(bubble->Frame().Size(), PPoint(150, 90));
    // Nothing keeps the caller's pointers for later.
    EXPECT_FALSE(w.window->LayerByID(id)->sizeReportHook);

    float centredW = 0, centredH = 0;
    const layer_id centred = w.window->OpenStandardModalLayer2(
        Fixed(40, 20), nullptr, UIWindowBase::MODAL_BUTTON_NONE, 0, nullptr, true, false, false,
        false, -1, -1, &centredW, &centredH);
    EXPECT_EQ(PPoint(centredW, centredH), w.Bubble(centred)->Frame().Size());
    // The content of 40 x 20 plus a margin of 10 on every side.
    EXPECT_EQ(PPoint(centredW, centredH), PPoint(60, 40));

    // The short form, with only one output.
    float onlyWidth = 0;
    // The two outputs are independent: height may be null while width is still written.
    const layer_id shortForm = w.window->OpenStandardModalLayer(
        PRect(100, 100, 120, 120), UI_SIDE_BELOW, Fixed(40, 20), false, -1, -1, &onlyWidth, nullptr,
        nullptr, true, false, false);
    EXPECT_EQ(onlyWidth, w.Bubble(shortForm)->Frame().Width());
}

TEST(UIStandardPanels, RefusedLayerLeavesOutputsAndFreesTheBubble)
{
    PanelWindow w;
    // Reserve the window's locks to a thread that waits: AddLayer refuses.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The thread has to stay alive while the locks are reserved for it, so it waits until done is
    // set. The predicate keeps a spurious wake-up from ending it early.
    std::thread other(
        [&]
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return done; });
        });
    w.window->AllowLockingForOneThread(other.native_handle());
    float width = -5, height = -5;
    // The three ways to open a panel are tried in turn from the test's own thread, which is not
    // the one allowed to lock.
    const layer_id id = w.window->OpenStandardModalLayer(
        PRect(100, 100, 120, 120), UI_SIDE_BELOW, Fixed(40, 20), "Title",
        static_cast<UIWindowBase::ModalButtons>(3), 0, nullptr, true, false, false, false, -1, -1,
        &width, &height);
    const layer_id centred = w.window->OpenStandardModalLayer2(
        Fixed(40, 20), nullptr, UIWindowBase::MODAL_BUTTON_OK, 0, nullptr, true, false, false,
        false, -1, -1, &width, &height);
    const layer_id movable = w.window->OpenStandardMovableLayer(
        PPoint(10, 10), Fixed(40, 20), "Panel", true, true, 0xFF202020, 0, 4, 0xFF000000, 1);
    // 0 lifts the reservation, so the window can be used from this thread again for the checks and
    // when it is destroyed.
    w.window->AllowLockingForOneThread(0);
    {
        // done changes under the mutex, so the waiting thread can't miss it between testing the
        // predicate and going to sleep.
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    other.join();
    // The checks wait until the thread is joined: leaving the test early with a joinable
    // std::thread would end the whole program.
    EXPECT_EQ(id, 0);
    EXPECT_EQ(centred, 0);
    EXPECT_EQ(movable, 0);
    EXPECT_EQ(width, -5);
    EXPECT_EQ(height, -5);
    // This also covers the centred form, which must not leave its dimming layer behind when the
    // bubble is refused.
    EXPECT_EQ(w.window->CountLayers(), 0);
}

TEST(UIStandardPanels, CentredBubbleDimsTheWindowAndFadesTheDimmingOut)
{
    PanelWindow w;
    // Read before opening, as the fade-in starts with the panel. The virtual clock stands still
    // until TickAt moves it, so t0 is also the start of the fade.
    const int64_t t0 = w.backend->Now();
    const layer_id id = w.window->OpenStandardModalLayer2(Fixed(100, 60), "Centred",
                                                          UIWindowBase::MODAL_BUTTON_NONE, 0,
                                                          nullptr, true, false, false, false);
    ASSERT_NE(id, 0);
    UIBubbleLayer* bubble = w.Bubble(id);
    ASSERT_NE(bubble, nullptr);
    // No arrow shows; the bubble is centred.
    EXPECT_EQ(bubble->arrowSize, 0);
    const PRect frame = bubble->Frame();
    // Half the window is 300 x 200; the bubble's half size is rounded down before it is
    // subtracted.
    EXPECT_EQ(frame.left, 300 - std::floor(frame.Width() * 0.5f));
    EXPECT_EQ(frame.top, 200 - std::floor(frame.Height() * 0.5f));

    const layer_id dim = w.window->LayerByID(id)->linkedLayer;
    ASSERT_NE(dim, 0);
    layer_info* dimming = w.window->LayerByID(dim);
    ASSERT_NE(dimming, nullptr);
    EXPECT_EQ(dimming->flags, LayerFlag(LAYER_DIM_WINDOW));
    // The dimming layer has no element tree: it consists of its flag and an opacity that starts at
    // 0.
    EXPECT_EQ(dimming->root, nullptr);
    EXPECT_EQ(dimming->opacity, 0.0f);
    // The bubble lies above its dimming.
    EXPECT_EQ(w.window->LayerAt(0)->id, dim);
    EXPECT_EQ(w.window->LayerAt(1)->id, id);

    // The fade runs evenly to 0.4 in half a second, so half the time gives half the opacity. The
    // layer is looked up by id again after each tick.
    w.TickAt(t0 + 250000);
    EXPECT_FLOAT_EQ(w.window->LayerByID(dim)->opacity, 0.2f);
    w.TickAt(t0 + 500000);
    EXPECT_FLOAT_EQ(w.window->LayerByID(dim)->opacity, 0.4f);

    // Finished dimming over white against the compositing reference: black
    // at alpha floor(0.4 x 255).
    w.window->Invalidate();
    ASSERT_TRUE(w.Draw());
    PBufferWindow* bitmap = w.window->BufferWindow();
    // The root is drawn a second time into a buffer of its own, without layers. The reference
    // compositing starts from that picture and its result is compared with what the window drew.
    // The view hierarchy must be locked while the elements are rendered.
    PBufferWindow main(bitmap->FrameRectangle(), 4);
    ASSERT_TRUE(w.window->LockViewHierarchy());
    w.window->RenderElementAndChildren(w.window->RootElement(), bitmap->FrameRectangle(), &main);
    w.window->UnlockViewHierarchy();
    EXPECT_TRUE(windowtest::CompositeMatchesReference(w.window, main, "panels-centred-dim.png"));
    // The top left pixel lies outside the bubble and shows dimmed white alone: 255 x (1 - 0.4) is
    // about 153. Black over white has to stay grey, hence the comparison of two colour bytes.
    const uint32_t corner = reinterpret_cast<const uint32_t*>(bitmap->pixels)[0];
    EXPECT_NE(corner, 0xFFFFFFFFu);
    EXPECT_EQ(corner & 0xFF, (corner >> 8) & 0xFF);

    // Closing the bubble fades the dimming out in a quarter of a second.
    const int64_t t1 = w.backend->Now();
    // The bubble goes at once, but the dimming outlives it until its own fade has finished.
    ASSERT_TRUE(w.window->RemoveLayer(id, true, true));
    ASSERT_TRUE(w.window->IsLayerValid(dim));
    w.TickAt(t1 + 125000);
    EXPECT_FLOAT_EQ(w.window->LayerByID(dim)->opacity, 0.2f);
    // Halfway through, the layer is still valid and counts as closing; a count of layers taken now
    // would still include it.
    EXPECT_TRUE(w.window->IsLayerClosing(dim));
    w.TickAt(t1 + 250000);
    EXPECT_FALSE(w.window->IsLayerValid(dim));
    EXPECT_EQ(w.window->CountLayers(), 0);
}

TEST(UIStandardPanels, MovablePanelWithCloseButton)
{
    PanelWindow w;
    auto* content = Fixed(120, 60);
    const layer_id id = w.window->OpenStandardMovableLayer(PPoint(50, 40), content, "Panel", true,
                                                           true, 0xFF303030, 0, 7, 0xFF000000, 2);
    ASSERT_NE(id, 0);
    EXPECT_EQ(w.window->LayerFlags(id), LayerFlag(0x1E0));
    auto* background = dynamic_cast<UIRoundedBackground*>(w.window->LayerByID(id)->root);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->Frame().LeftTop(), PPoint(50, 40));
    EXPECT_EQ(background->colour, 0xFF303030u);
    EXPECT_EQ(background->colour2, 0xFF303030u);
    // Half the font height here, since 7 is scaled against a font 14 high in integer arithmetic.
    EXPECT_EQ(background->cornerRadius, PFontEngine::Default()->GetSystemFontHeight() * 7 / 14);
    EXPECT_EQ(background->borderStyle, 1);
    EXPECT_EQ(background->borderWidth, 2.0f);
    EXPECT_TRUE(background->resizeHandle);
    float l = 0, t = 0, r = 0, b = 0;
    background->GetInsideMargins(&l, &t, &r, &b);
    EXPECT_EQ(PRect(l, t, r, b), PRect(1, 0, 1, 0));

    // The title row first: "X", then the title; then the content.
    ASSERT_EQ(background->CountChildren(), 2);
    UIElement* row = background->ChildAt(0);
    EXPECT_EQ(row->GroupKind(), HORIZONTAL);
    EXPECT_EQ(background->ChildAt(1), content);
    ASSERT_EQ(row->CountChildren(), 2);
    auto* close = dynamic_cast<UIButton*>(row->ChildAt(0));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->Label(), PString("X"));
    EXPECT_STREQ(close->HelpText(), "Close");
    EXPECT_EQ(close->Ortho(), 0.5f);
    PFont* titleFont = PFontEngine::Default()->GetSystemTitleFont();
    // The button is sized from the title font: 80 percent of its height, rounded down.
    const int side = int(std::floor(0.8 * titleFont->GetHeight(nullptr, nullptr, nullptr)));
    // The font comes with a reference that the caller has to give back, so the height is read
    // first.
    titleFont->Release();
    EXPECT_EQ(close->Frame().Width(), side);
    auto* title = dynamic_cast<UIString*>(row->ChildAt(1));
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->Text(), "Panel");
    EXPECT_EQ(title->Color(), 0xF30000u);

    // Clicking goes through layout and hit testing, and the button removes the panel's own layer.
    w.Click(Centre(close));
    EXPECT_FALSE(w.window->IsLayerValid(id));
}

TEST(UIStandardPanels, MovablePanelWithoutCloseButton)
{
    PanelWindow w;
    const layer_id id = w.window->OpenStandardMovableLayer(
        PPoint(10, 10), Fixed(40, 20), nullptr, false, false, 0xFF303030, 0xFF101010, 4, 0, 1);
    // With both options off, the flags lack 0x80 compared with the panel above.
    EXPECT_EQ(w.window->LayerFlags(id), LayerFlag(0x160));
    auto* background = dynamic_cast<UIRoundedBackground*>(w.window->LayerByID(id)->root);
    ASSERT_NE(background, nullptr);
    // A second colour other than 0 is kept as given.
    EXPECT_EQ(background->colour2, 0xFF101010u);
    // Neither title nor button: no title row.
    EXPECT_EQ(background->CountChildren(), 1);
}

TEST(UIStandardPanels, PreparedBackgroundAddsNoLayerAndItsCloseQuitsTheWindow)
{
    PanelWindow w;
    // Static, so no window is involved yet: the caller gets an element tree and decides where to
    // put it.
    UIElement* element = UIWindowBase::PrepareBackgroundWithTitle(
        true, Fixed(80, 30), "Window", true, false, true, 0xFF404040, 0, 5, 0xFF000000, 1);
    ASSERT_NE(element, nullptr);
    auto* background = dynamic_cast<UIRoundedBackground*>(element);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(w.window->CountLayers(), 0);
    EXPECT_EQ(background->paintKind, 0);
    EXPECT_TRUE(background->windowDrag);
    EXPECT_NE(background->Flags() & UI_REQUIRES_MOUSE_DOWN_EVENTS, 0u);
    float pw = 0, ph = 0;
    background->GetPreferredSize(&pw, &ph);
    // The element already has its preferred size, so a caller can read the frame to size a window
    // before any layout has run.
    EXPECT_EQ(background->Frame().Size(), PPoint(pw, ph));

    // The window takes the tree as its root, so it is not deleted here. The close button needs
    // this step too: it acts on the window it stands in.
    w.window->SetRootElement(background, false, true, false);
    auto* close = dynamic_cast<UIButton*>(background->ChildAt(0)->ChildAt(0));
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(w.window->HasMessageInQueue(PLooper::kQuitRequest));
    close->DoPress();
    // Closing only queues a quit request, unlike a layer's close button, which removes the layer.
    // The message has not been handled yet, so the window can still be asked for its layers.
    EXPECT_TRUE(w.window->HasMessageInQueue(PLooper::kQuitRequest));
    EXPECT_EQ(w.window->CountLayers(), 0);

    // With a second colour it is a gradient pair; not movable without the
    // option.
    UIElement* pair = UIWindowBase::PrepareBackgroundWithTitle(
        false, nullptr, "T", false, true, false, 0xFF404040, 0xFF202020, 5, 0xFF000000, 1);
    auto* paired = dynamic_cast<UIRoundedBackground*>(pair);
    ASSERT_NE(paired, nullptr);
    EXPECT_EQ(paired->colour2, 0xFF202020u);
    EXPECT_FALSE(paired->windowDrag);
    // This tree was never given to a window, so the test still owns it.
    delete pair;
}

TEST(UIStandardPanels, ArrowedBubbleCompositesAsTheReference)
{
    PanelWindow w;
    // Title, both buttons and a centred arrow in one bubble, so the comparison covers its parts
    // together.
    const layer_id id = w.window->OpenStandardModalLayer(
        PRect(280, 60, 320, 80), UISideCentered(UI_SIDE_BELOW), Fixed(160, 60), "Tempo",
        static_cast<UIWindowBase::ModalButtons>(3), 0, nullptr, true, false, false, false);
    ASSERT_NE(id, 0);
    w.window->Invalidate();
    ASSERT_TRUE(w.Draw());
    PBufferWindow* bitmap = w.window->BufferWindow();
    PBufferWindow main(bitmap->FrameRectangle(), 4);
    ASSERT_TRUE(w.window->LockViewHierarchy());
    // Draws the bare root under the lock as the base of the reference picture; the bubble is
    // missing from it.
    w.window->RenderElementAndChildren(w.window->RootElement(), bitmap->FrameRectangle(), &main);
    w.window->UnlockViewHierarchy();
    EXPECT_TRUE(windowtest::CompositeMatchesReference(w.window, main, "panels-bubble-below.png"));
    // The arrow's tip touches the anchor: the pixel just below the anchor's
    // bottom-centre is no longer the window's white.
    const PRect frame = w.Bubble(id)->Frame();
    EXPECT_EQ(frame.top, 80);
    const auto* pixels = reinterpret_cast<const uint32_t*>(bitmap->pixels);
    // A pixel is at y * width + x. The arrow's tip is at (300, 80), so five rows further down the
    // arrow covers this column.
    EXPECT_NE(pixels[85 * bitmap->width + 300], 0xFFFFFFFFu);
    // In the same row near the left edge there is no arrow, and the bubble's body starts lower
    // down, so the window's white still shows.
    EXPECT_EQ(pixels[85 * bitmap->width + int(frame.left) + 2], 0xFFFFFFFFu);
}

TEST(UIStandardPanels, QuittingWithACentredBubbleOpen)
{
    // The real animation thread runs the fade-in; Quit removes the bubble,
    // whose dimming goes with the other layers instead of starting a fade.
    auto* backend = new UIHeadlessBackend;
    // Created with new instead of through HeadlessWindow because Quit deletes the window, which
    // would then be destroyed twice. No virtual clock is set, so the fade runs in real time.
    UIWindowBase* window =
        new UIWindowVisage(PRect(0, 0, 300, 200), "quit", "quit", 1, 0, nullptr, nullptr, backend);
    window->SetRootElement(new Paint(PRect(0, 0, 300, 200), 0xFFFFFFFF, "root", nullptr), false,
                           true, false);
    const layer_id id = window->OpenStandardModalLayer2(
        Fixed(40, 20), "Bye", UIWindowBase::MODAL_BUTTON_OK, 0, nullptr, true, false, false, false);
    ASSERT_NE(id, 0);
    // The bubble and its dimming layer.
    EXPECT_EQ(window->CountLayers(), 2);
    // Called while the fade-in may still be running on the animation thread. The pointer is dead
    // afterwards, so nothing can be checked after it: the test passes when the call returns
    // without a crash or a hang.
    window->Quit(); // deletes the window
}
