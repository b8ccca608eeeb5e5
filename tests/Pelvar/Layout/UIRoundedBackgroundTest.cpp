/*
 * Checks rounded backgrounds and bubble shapes as pictures, as geometry and as click targets. The
 * picture tests build a text scene, with kTokens ahead of the shapes that use it, and pass it to
 * ExpectSceneMatchesReference. The geometry tests make layers on the stack without a window and
 * compare arrow positions, defaults and flags with fixed numbers. The click tests attach elements
 * to a RecordingWindow, call MouseDown directly and then look at the callback, the message queue
 * and the window's log. The remaining tests render with extreme sizes and check the colour ramp
 * function.
 */
#include "UIRoundedBackground.h"

#include "Context.h"
#include "DecoTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{

using decotest::DecoFixture;
using decotest::RecordingWindow;

// Adds nothing to DecoFixture; it gives the scene, click and size tests a common suite name. The
// geometry and colour ramp tests use plain TEST and run without the fixture.
class UIRoundedBackgroundTest : public DecoFixture
{
};

// Both tokens carry the same 203050 and differ in the first byte alone, FF against 00. A shape in
// F00300 therefore shows what a fully transparent token does.
const char* const kTokens = "token F00000 FF203050\n"
                            "token F00300 00203050\n";

TEST_F(UIRoundedBackgroundTest, RoundedBackgroundsMatchTheReference)
{
    // The shapes stand side by side without overlapping, so a later one cannot hide a wrong pixel
    // of an earlier one. The last is 20 by 20 with radius 14, which is more than half its side,
    // 10.
    ExpectSceneMatchesReference(
        std::string("bitmap 240 130\n") + kTokens +
            // the corner ramp at radii 0, 6 and 11, copy and blend
            "rounded 2 2 42 32 colour=FF3366CC radius=0\n"
            "rounded 46 2 86 32 colour=FF3366CC radius=6\n"
            "rounded 90 2 130 32 colour=C0F00000 mode=1 radius=11\n"
            // border style 1 (whole and fractional widths) and style 2
            "rounded 134 2 174 32 colour=F00000 radius=6 style=1 bcolour=FFFFCC00\n"
            "rounded 178 2 238 32 colour=FF808080 radius=9 style=1 bwidth=2.5 bcolour=C000FF00\n"
            "rounded 2 36 62 76 colour=FF606060 radius=8 style=2\n"
            "rounded 66 36 126 76 colour=FF606060 radius=8 style=2 bwidth=3\n"
            // gradients, vertical and horizontal
            "rounded 130 36 180 76 colour=FFFF0000 kind=1 colour2=F00000 radius=7 style=1\n"
            "rounded 184 36 234 76 colour=FFFF0000 kind=2 colour2=FF0000FF radius=7\n"
            // handle while resizable and not while fixed
            "rounded 2 80 62 128 colour=FF406040 handle=1\n"
            "rounded 66 80 126 128 colour=FF406040 handle=1 fixed=1\n"
            // the cut-out clears border pixels too
            "rounded 130 80 190 128 colour=FF604040 radius=6 style=1 bcolour=FFFFFFFF "
            "cut=125,75,150,100\n"
            // a radius larger than half the size
            "rounded 194 80 214 100 colour=FF604040 radius=14 style=1\n",
        "rounded");
}

TEST_F(UIRoundedBackgroundTest, TransparentTokenInBlendModeDrawsNothing)
{
    // Border, handle, cut-out, arrow and grip are switched on in the first two shapes, so the
    // transparent colour has to suppress these as well as the body. The third shape lies over the
    // top left of the first and shows the other mode in the same picture.
    ExpectSceneMatchesReference(
        std::string("bitmap 140 50\n") + kTokens +
            "rounded 2 2 62 48 colour=F00300 mode=1 style=1 handle=1 cut=10,10,20,20\n"
            "bubble 70 2 138 48 colour=F00300 mode=1 style=1 size=6 offset=0.5 grip=1\n"
            // copy mode clears the body to the transparent colour instead
            "rounded 2 2 30 30 colour=F00300 mode=0 radius=4\n",
        "rounded-transparent");
}

TEST_F(UIRoundedBackgroundTest, BubblesMatchTheReference)
{
    // Offsets 0 and 1 appear beside middle values, so arrows are also drawn at both ends of their
    // travel, next to the rounded corners.
    ExpectSceneMatchesReference(
        std::string("bitmap 260 170\n") + kTokens +
            // the four sides, border style 1 with widths 1 and 2 (ends over 1 and 3)
            "bubble 2 2 62 52 colour=FF305080 style=1 side=0 size=6 offset=0.5 bcolour=FFFFFFFF\n"
            "bubble 66 2 126 52 colour=FF305080 style=1 side=1 size=6 offset=0 bwidth=2 "
            "bcolour=FFFFCC00\n"
            "bubble 130 2 190 52 colour=F00000 style=1 side=2 size=7 offset=1 bcolour=FFFFFFFF\n"
            "bubble 194 2 254 52 colour=F00000 style=1 side=3 size=6 offset=0.25 bwidth=2\n"
            // style 2 (always one point, 0xA0 edges) and no border
            "bubble 2 56 62 106 colour=FF707070 style=2 side=1 size=6 offset=0.5 bwidth=3\n"
            "bubble 66 56 126 106 colour=FF707070 style=0 side=3 size=8 offset=0.5\n"
            // a gradient bubble with the grip, and a fixed one without
            "bubble 130 56 190 106 colour=FFFFFFFF kind=1 colour2=FF8080C0 style=1 side=1 "
            "size=6 offset=0.5 grip=1\n"
            "bubble 194 56 254 106 colour=FF8080C0 side=0 size=6 offset=0.5 grip=1 fixed=1\n"
            // an arrow of 0.5 draws only the border opening; side 7 no arrow
            "bubble 2 110 62 160 colour=FF305080 style=1 side=1 size=0.5 offset=0.5 bwidth=2\n"
            "bubble 66 110 126 160 colour=FF305080 style=1 side=7 size=6 offset=0.5\n"
            // blended body over the pattern, arrow drawn in copy mode
            "bubble 130 110 190 160 colour=A0FF8000 mode=1 style=1 side=2 size=5 offset=0.5\n"
            // radius 0 and a body narrower than the arrow's free length
            "bubble 194 110 214 160 colour=FF305080 radius=0 style=1 side=1 size=6 offset=1\n",
        "bubble");
}

// Tip positions: r + s from the start at offset 0, r + s from the end at 1.
TEST(UIBubbleLayerGeometry, ArrowOffsetOnEverySide)
{
    struct Case
    {
        // An int rather than a UISide, so that the table can hold 7 and -1, which name no side.
        // The expected tip for those is (0, 0).
        int side;
        float offset;
        // Relative to the bubble's own frame: the frame starts at (10, 20), yet the top arrow at
        // offset 0 has its tip at (14, 0).
        PPoint tip;
    };
    // Frame 100 x 60 at (10, 20), radius 6, arrow 8: free lengths 72 and 32.
    const Case cases[] = {
        {UI_SIDE_LEFT, 0, PPoint(0, 14)},
        {UI_SIDE_LEFT, 1, PPoint(0, 46)},
        {UI_SIDE_TOP, 0, PPoint(14, 0)},
        {UI_SIDE_TOP, 1, PPoint(86, 0)},
        {UI_SIDE_RIGHT, 0, PPoint(100, 14)},
        {UI_SIDE_RIGHT, 1, PPoint(100, 46)},
        {UI_SIDE_BOTTOM, 0, PPoint(14, 60)},
        {UI_SIDE_BOTTOM, 1, PPoint(86, 60)},
        {UI_SIDE_TOP, 0.5f, PPoint(50, 0)},
        {UI_SIDE_LEFT, 0.3f, PPoint(0, 23)},
        {7, 0.5f, PPoint(0, 0)},
        {-1, 0.5f, PPoint(0, 0)},
    };
    // The free length is what a side keeps after radius and arrow are taken off at both ends: 100
    // - 2 * (6 + 8) = 72 and 60 - 28 = 32. The tip lies at 14 + offset * free length, so top at 1
    // gives 86. Left at 0.3 gives 14 + 9.6 = 23.6 and 23 is expected, which fixes rounding down to
    // whole points.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "side " << c.side << " offset " << c.offset);
        // The radius is not set here. The table relies on the constructor's default of 6, which
        // ConstructorsAndClickFlag checks, so a new default would shift the expected tips.
        UIBubbleLayer bubble(PRect(10, 20, 110, 80), "b", 0xFF000000u, 0);
        bubble.SetArrowPosition(static_cast<UISide>(c.side), c.offset, 8);
        const PPoint tip = bubble.ArrowOffset();
        EXPECT_EQ(tip.x, c.tip.x);
        EXPECT_EQ(tip.y, c.tip.y);
    }
}

TEST(UIBubbleLayerGeometry, SetArrowOffsetClampsAndKeepsTheOtherAxis)
{
    struct Case
    {
        int side;
        bool horizontal;
        // start and expected are fractions of the free length, while move is a distance in points.
        float start, move, expected;
    };
    // Frame 100 x 60, radius 6, arrow 8: free lengths 72 (across) and 32.
    const Case cases[] = {
        {UI_SIDE_TOP, true, 0.5f, 18, 0.75f},
        {UI_SIDE_BOTTOM, true, 0.5f, -36, 0.0f},
        {UI_SIDE_TOP, true, 0.5f, -100, 0.0f},
        {UI_SIDE_TOP, true, 0.5f, 100, 1.0f},
        {UI_SIDE_LEFT, true, 0.5f, 18, 0.5f},
        {UI_SIDE_RIGHT, true, 0.25f, 18, 0.25f},
        {UI_SIDE_LEFT, false, 0.5f, 8, 0.75f},
        {UI_SIDE_RIGHT, false, 0.5f, 100, 1.0f},
        {UI_SIDE_TOP, false, 0.5f, 8, 0.5f},
        {UI_SIDE_BOTTOM, false, 0.5f, -8, 0.5f},
        {7, true, 0.5f, 10, 0.5f},
        {7, false, 0.5f, 10, 0.5f},
    };
    // A move is divided by the free length and added to the offset: 0.5 + 18 / 72 = 0.75 along the
    // top, 0.5 + 8 / 32 = 0.75 along the left. A horizontal move on a left or right arrow, or a
    // vertical one on a top or bottom arrow, leaves the offset alone.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "side " << c.side << (c.horizontal ? " H " : " V ") << c.move);
        UIBubbleLayer bubble(PRect(10, 20, 110, 80), "b", 0xFF000000u, 0);
        bubble.SetArrowPosition(static_cast<UISide>(c.side), c.start, 8);
        if (c.horizontal)
            bubble.SetArrowOffsetH(c.move);
        else
            bubble.SetArrowOffsetV(c.move);
        EXPECT_FLOAT_EQ(bubble.arrowOffset, c.expected);
        // Moving the arrow must leave its side and size as SetArrowPosition stored them.
        EXPECT_EQ(bubble.arrowSide, static_cast<UISide>(c.side));
        EXPECT_EQ(bubble.arrowSize, 8.0f);
    }

    // No free length (narrower than 2r + 2s), or a move that is not a number:
    // the offset becomes 0.
    UIBubbleLayer narrow(PRect(0, 0, 28, 60), "n", 0xFF000000u, 0);
    // The width of 28 is exactly 2 * 6 + 2 * 8, so the free length is 0 and dividing the move by
    // it would have no useful result.
    narrow.SetArrowPosition(UI_SIDE_TOP, 0.5f, 8);
    narrow.SetArrowOffsetH(1);
    EXPECT_EQ(narrow.arrowOffset, 0.0f);
    UIBubbleLayer bubble(PRect(0, 0, 100, 60), "b", 0xFF000000u, 0);
    bubble.SetArrowPosition(UI_SIDE_TOP, 0.5f, 8);
    // A NaN compares false with both 0 and 1, so a plain range check would let it through and
    // leave it in the offset.
    bubble.SetArrowOffsetH(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(bubble.arrowOffset, 0.0f);
}

TEST(UIBubbleLayerGeometry, ConstructorsAndClickFlag)
{
    UIBubbleLayer named(PRect(1, 2, 30, 40), "bubble", 0xF00000u, 1);
    EXPECT_EQ(named.Frame(), PRect(1, 2, 30, 40));
    EXPECT_STREQ(named.Name(), "bubble");
    // No setter has run yet, so these are the constructor's defaults.
    EXPECT_EQ(named.arrowSide, UI_SIDE_TOP);
    EXPECT_EQ(named.cornerRadius, 6);
    EXPECT_EQ(named.borderColour, 0xFF444444u);
    EXPECT_EQ(named.borderWidth, 1);
    UIBubbleLayer plain(0xF00000u, 0);
    EXPECT_STREQ(plain.Name(), "");
    EXPECT_EQ(plain.Frame(), PRect(0, 0, 100, 100));
    // The bool picks the gradient: true gives paint kind 1 and false gives kind 2. The last
    // argument ends up in fillMode.
    UIBubbleLayer gradient(0xFFFFFFFFu, 0xFF000000u, true, 1);
    EXPECT_EQ(gradient.paintKind, 1);
    EXPECT_EQ(gradient.fillMode, 1);
    EXPECT_EQ(UIBubbleLayer(0xFFFFFFFFu, 0xFF000000u, false, 0).paintKind, 2);

    UIRoundedBackground rounded(0xF00000u, 1);
    EXPECT_EQ(rounded.Frame(), PRect(0, 0, 100, 100));
    EXPECT_EQ(rounded.Flags(), UI_WILL_DRAW);
    // An invalid rectangle stands for having no cut-out.
    EXPECT_FALSE(rounded.cutOut.IsValid());
    // A nonzero code asks for mouse-down events by setting the flag, and a code of 0 takes the
    // flag away again while leaving UI_WILL_DRAW in place.
    rounded.DoSendMessageForClicks(p_fourcc("clik"));
    EXPECT_EQ(rounded.Flags(), UI_WILL_DRAW | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    rounded.DoSendMessageForClicks(0);
    EXPECT_EQ(rounded.Flags(), UI_WILL_DRAW);
    plain.DoSendMessageForClicks(p_fourcc("clik"));
    EXPECT_TRUE(plain.Flags() & UI_REQUIRES_MOUSE_DOWN_EVENTS);
}

// One click on a background with all three: the callback runs, the message is
// queued, then the window move starts -- in that order.
TEST_F(UIRoundedBackgroundTest, ClickCallsBackPostsThenMoves)
{
    constexpr uint32_t kCode = 0x636C696B; // p_fourcc("clik")
    struct Case
    {
        PPoint point;
        // The entry expected last in the window's log when the move or resize begins.
        const char* start;
    };
    // Frame (10, 10, 110, 70): the resize corner is strictly beyond (94, 54).
    const Case cases[] = {{PPoint(30, 30), "move"},
                          {PPoint(94, 54), "move"},
                          {PPoint(94.5f, 54.5f), "resize"},
                          {PPoint(109, 30), "move"}};
    // The resize corner measures 16 points: 110 - 16 = 94 and 70 - 16 = 54. Both coordinates have
    // to lie beyond it, so (109, 30) still moves the window, and so does (94, 54) itself.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        RecordingWindow window;
        auto* rounded =
            window.Attach(new UIRoundedBackground(0xFF000000u, 0), PRect(10, 10, 110, 70));
        rounded->windowDrag = true;
        rounded->DoSendMessageForClicks(kCode);
        std::vector<std::string> order;
        // Runs inside MouseDown. The empty queue at this moment proves that the callback comes
        // before the message.
        rounded->clickCallback = [&](PPoint p, int buttons)
        {
            order.push_back("callback " + std::to_string(buttons));
            EXPECT_EQ(p.x, c.point.x);
            EXPECT_FALSE(window.HasMessageInQueue(kCode));
        };
        // Called when the window starts its move or resize, so it can record whether the message
        // was already queued by then.
        window.onStart = [&]
        {
            order.push_back(window.HasMessageInQueue(kCode) ? "posted" : "not posted");
            order.push_back(window.log.back());
        };
        rounded->MouseDown(c.point, 2, 1, 0);
        // Comparing the whole list checks the order and also that no step ran twice.
        EXPECT_EQ(order, (std::vector<std::string>{"callback 2", "posted", c.start}));
    }
}

TEST_F(UIRoundedBackgroundTest, ClickWithoutDragOnlyReports)
{
    RecordingWindow window;
    auto* rounded = window.Attach(new UIRoundedBackground(0xFF000000u, 0), PRect(0, 0, 50, 50));
    int calls = 0;
    rounded->clickCallback = [&](PPoint, int) { calls++; };
    // (45, 45) lies in the 16-point corner of the 50 by 50 frame, but windowDrag has not been set,
    // so the window's log stays empty.
    rounded->MouseDown(PPoint(45, 45), 1, 1, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(window.log.empty());

    // A callback that removes its element: nothing more of the click runs.
    rounded->windowDrag = true;
    // The drag and the message are both armed before the click, so an empty log and queue
    // afterwards must come from the removal. The test does not touch the element again after
    // MouseDown.
    rounded->DoSendMessageForClicks(p_fourcc("gone"));
    rounded->clickCallback = [&](PPoint, int) { window.RootElement()->RemoveElement(rounded); };
    rounded->MouseDown(PPoint(10, 10), 1, 1, 0);
    EXPECT_TRUE(window.log.empty());
    EXPECT_FALSE(window.HasMessageInQueue(p_fourcc("gone")));

    // The bubble posts its message and does nothing else.
    auto* bubble = window.Attach(new UIBubbleLayer(0xFF000000u, 0), PRect(0, 0, 50, 50));
    bubble->DoSendMessageForClicks(p_fourcc("bubl"));
    // The point is again inside what would be the resize corner of a rounded background, so the
    // empty log shows that the bubble starts no resize.
    bubble->MouseDown(PPoint(45, 45), 1, 1, 0);
    EXPECT_TRUE(window.HasMessageInQueue(p_fourcc("bubl")));
    EXPECT_TRUE(window.log.empty());
}

// The click message is targeted at the nearest context up the tree.
class CodeContext : public Context
{
public:
    CodeContext() : Context(nullptr, "clicks") {}
    bool MessageReceived(PMessage* message) override
    {
        codes.push_back(message->what);
        // Raised after the code is stored. A test thread that reads 2 here can therefore rely on
        // both entries being in the vector.
        count.fetch_add(1);
        return true;
    }
    std::vector<uint32_t> codes; // written by the window's thread only
    std::atomic<int> count{0};
};

TEST_F(UIRoundedBackgroundTest, ClickMessagesReachTheContext)
{
    // Declared outside the inner block so that it outlives the window, whose thread delivers
    // messages to it.
    CodeContext context;
    {
        RecordingWindow window;
        auto* group =
            window.Attach(new UIElement(UI_NOT_GROUP, "group", 0, 0), PRect(0, 0, 90, 50));
        // The context is set on the group alone; both children have to find it through their
        // parent.
        group->SetContext(&context);
        auto* rounded = new UIRoundedBackground(0xFF000000u, 0);
        auto* bubble = new UIBubbleLayer(0xFF000000u, 0);
        group->AddElement(rounded);
        group->AddElement(bubble);
        rounded->DoSendMessageForClicks(p_fourcc("rbgc"));
        bubble->DoSendMessageForClicks(p_fourcc("bblc"));
        window.Run();
        rounded->MouseDown(PPoint(1, 1), 1, 1, 0);
        bubble->MouseDown(PPoint(1, 1), 1, 1, 0);
        // Delivery happens on another thread, so the test polls for at most 500 * 2 ms, about one
        // second, and goes on as soon as both messages are in.
        for (int i = 0; i < 500 && context.count.load() < 2; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(context.count.load(), 2);
    }
    // Read after the window is gone. The order must match the order of the two clicks.
    EXPECT_EQ(context.codes, (std::vector<uint32_t>{p_fourcc("rbgc"), p_fourcc("bblc")}));
}

TEST_F(UIRoundedBackgroundTest, BadSizesDoNotCrash)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float sizes[] = {-20, -0.5f, 0, 0.5f, 1, 200, 1e9f, 3e38f, nan, inf, -inf};
    const int radii[] = {-50, 0, 1, 500, 1 << 30};
    const int widths[] = {-5, 0, 1, 1 << 30};
    // Sides run from -1 to 4, one step past the valid range at either end, and each is combined
    // with every size, radius and width.
    for (float size : sizes)
        for (int radius : radii)
            for (int width : widths)
                for (int side = -1; side <= 4; side++)
                {
                    UIBubbleLayer bubble(PRect(2, 2, 40, 30), "b", 0xFF204060u, 0);
                    bubble.cornerRadius = radius;
                    bubble.borderWidth = width;
                    bubble.borderStyle = 1;
                    bubble.resizeGrip = true;
                    bubble.SetArrowPosition(static_cast<UISide>(side), 0.5f, size);
                    auto bitmap = decotest::PatternBitmap(44, 34);
                    bubble.Render(bitmap.get());
                    // The same extreme value now serves as a distance to move, after it has been
                    // used as the arrow size.
                    bubble.SetArrowOffsetH(size);
                    bubble.SetArrowOffsetV(size);
                    // Both comparisons are false for a NaN, so this line also catches an offset
                    // that is no longer a number.
                    EXPECT_TRUE(bubble.arrowOffset >= 0 && bubble.arrowOffset <= 1);
                }
    // Here the sizes act as border widths, since the rounded background also takes fractional
    // ones.
    for (float width : sizes)
        for (int radius : radii)
        {
            UIRoundedBackground rounded(0xFF204060u, 0);
            rounded.SetFrame(PRect(2, 2, 40, 30));
            rounded.cornerRadius = radius;
            rounded.borderWidth = width;
            rounded.borderStyle = 2;
            auto bitmap = decotest::PatternBitmap(44, 34);
            rounded.Render(bitmap.get());
        }
    UIRoundedBackground nanFrame(0xFF204060u, 0);
    // Left and right are NaN, so the frame has no usable width. The loop below expects the pattern
    // to survive in all 64 pixels.
    nanFrame.SetFrame(PRect(nan, 0, nan, 10));
    nanFrame.borderStyle = 1;
    auto bitmap = decotest::PatternBitmap(8, 8);
    nanFrame.Render(bitmap.get());
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(bitmap->GetPixel(x, y), decotest::Pattern(x, y));
}

TEST(GenerateColorLines, RampsEachChannel)
{
    // Filled with 1 beforehand, so an entry that was not written would differ from the ramp.
    unsigned int values[5] = {1, 1, 1, 1, 1};
    generate_color_lines(values, 5, 0x00000000u, 0xFF804020u);
    EXPECT_EQ(values[0], 0x00000000u);
    // Halfway, each channel is half of its end value, rounded down: FF is 255, and 127.5 becomes
    // 127 or 7F, while 80, 40 and 20 become 40, 20 and 10.
    EXPECT_EQ(values[2], 0x7F402010u);
    EXPECT_EQ(values[4], 0xFF804020u);
    unsigned int one = 0;
    // With a single entry there is no distance between first and last to divide by; the start
    // colour is used.
    generate_color_lines(&one, 1, 0x12345678u, 0xFFFFFFFFu);
    EXPECT_EQ(one, 0x12345678u);
    unsigned int untouched = 7;
    // A count of zero, a negative count and a null array must each return without writing.
    generate_color_lines(&untouched, 0, 0, 0xFFFFFFFFu);
    generate_color_lines(&untouched, -3, 0, 0xFFFFFFFFu);
    generate_color_lines(nullptr, 4, 0, 0xFFFFFFFFu);
    EXPECT_EQ(untouched, 7u);
}

} // namespace
