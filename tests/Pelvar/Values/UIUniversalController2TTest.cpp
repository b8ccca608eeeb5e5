// The compact universal controller on a running headless window with a
// scripted pointer and the window's virtual clock: vertical drag with its
// rounding and ends, wheel ends, trackpad thinning, the pop-up menu, clicks
// beside the text, sizing, and a control without states.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Widgets/MenuFieldTestSupport.h"

#include "DataItem.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PText2.h"
#include "UIUniversalController2T.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using mseltest::WidgetWindow;

class Compact2TTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

// "+2 Octaves" (2) down to "-2 Octaves" (-2): index = 2 - value.
UIUniversalController2T<int>* MakeOctaves(int value)
{
    auto* c = new UIUniversalController2T<int>;
    c->AddState("+2 Octaves", 2)
        ->AddState("+1 Octave", 1)
        ->AddState("+0 Octaves", 0)
        ->AddState("-1 Octave", -1)
        ->AddState("-2 Octaves", -2);
    c->SetValue(value);
    return c;
}

// Holds the left button at press, moves to the points 10 ms apart and
// releases at the last one.
void ScriptLeftDrag(WidgetWindow& w, PPoint press, const std::vector<PPoint>& moves)
{
    std::vector<UIPointerEvent> script;
    int64_t t = w.window->PlatformTime();
    for (const PPoint& p : moves)
        script.push_back({t += 10000, p, 1, UIWindowBase::kTrackingLeftDrag});
    script.push_back({t + 10000, moves.back(), 0, UIWindowBase::kTrackingLeftUp});
    w.backend->SetMouse(press, press, 1);
    w.backend->ScriptPointer(script);
}

const PPoint kPress(12, 20);

} // namespace

TEST_F(Compact2TTest, VerticalDragStepsPerTwentyPoints)
{
    struct Row
    {
        float dy;
        bool inverted;
        int expected; // index
    };
    const Row rows[] = {
        {19, false, 2},  {20, false, 3},   {40, false, 4},    {-1, false, 1},
        {-21, false, 0}, {1000, false, 4}, {-1000, false, 0}, {20, true, 1},
        {-20, true, 3},  {19, true, 1},    {-19, true, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "dy " << row.dy << " inverted " << row.inverted);
        auto* c = MakeOctaves(0);
        c->SetInverted(row.inverted);
        WidgetWindow w(c, PRect(10, 10, 200, 40), true);
        int changes = 0;
        c->on_change = [&](UIUniversalController2T<int>*) { changes++; };
        ScriptLeftDrag(w, kPress, {PPoint(kPress.x, kPress.y + row.dy)});
        c->MouseDown(kPress, 1, 1, 0);
        EXPECT_EQ(c->CurrentIndex(), row.expected);
        EXPECT_GE(changes, 1);
        EXPECT_STREQ(c->Text()->Text(), c->StateAt(row.expected)->label.String());
        const std::vector<int32_t> cursors = w.backend->CursorHistory();
        ASSERT_GE(cursors.size(), 2u);
        EXPECT_EQ(cursors[cursors.size() - 2], 2);
        EXPECT_EQ(cursors.back(), 0);
    }
}

TEST_F(Compact2TTest, DragFromUnmatchedValueStartsAtTheFirstState)
{
    int external = 77;
    auto* c = MakeOctaves(0);
    c->SetExternalData(&external);
    WidgetWindow w(c, PRect(10, 10, 200, 40), true);
    EXPECT_STREQ(c->Text()->Text(), "");
    // The empty text has no width: nothing is over the text.
    c->MouseDown(kPress, 1, 1, 0);
    EXPECT_EQ(external, 77);
}

TEST_F(Compact2TTest, WheelStopsAtTheEnds)
{
    struct Row
    {
        int value;
        float delta;
        bool inverted;
        int expectedValue;
    };
    const Row rows[] = {
        {2, 1, false, 2},   {-2, -1, false, -2}, {0, 1, false, 1},
        {0, -1, false, -1}, {0, 1, true, -1},    {2, -1, true, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.value << " delta " << row.delta);
        auto* c = MakeOctaves(row.value);
        c->SetInverted(row.inverted);
        WidgetWindow w(c, PRect(10, 10, 200, 40), true);
        c->MouseWheel(kPress, row.delta, 0);
        EXPECT_EQ(c->GetValue(), row.expectedValue);
    }
}

TEST_F(Compact2TTest, WheelOnUnmatchedValue)
{
    // An unmatched value shows an empty text, which no point is over; the
    // test puts a text back so the wheel reaches the step rule.
    auto* c = new UIUniversalController2T<short>;
    c->AddState("Low", 1)->AddState("Mid", 2)->AddState("High", 3);
    c->SetValue(1);
    WidgetWindow w(c, PRect(10, 10, 200, 40), true);
    short external = 9;
    c->SetExternalData(&external);
    c->Text()->SetText("Low");
    c->MouseWheel(kPress, 1, 0);
    EXPECT_EQ(external, 9);
    c->Text()->SetText("Low");
    c->MouseWheel(kPress, -1, 0);
    EXPECT_EQ(external, 2);
}

TEST_F(Compact2TTest, TrackpadStepsAtMostEvery300Ms)
{
    auto* c = MakeOctaves(2);
    WidgetWindow w(c, PRect(10, 10, 200, 40), true);
    // Start clear of any earlier test's timestamp.
    w.backend->AdvanceClock(1000000);
    c->Trackpad(kPress, 0, -1, 0);
    EXPECT_EQ(c->GetValue(), 1);
    w.backend->AdvanceClock(200000);
    c->Trackpad(kPress, 0, -1, 0);
    EXPECT_EQ(c->GetValue(), 1);
    w.backend->AdvanceClock(100000);
    c->Trackpad(kPress, 0, -1, 0);
    EXPECT_EQ(c->GetValue(), 0);
    // An event beside the text still counts for the timing.
    w.backend->AdvanceClock(300000);
    c->Trackpad(PPoint(190, 20), 0, -1, 0);
    c->Trackpad(kPress, 0, -1, 0);
    EXPECT_EQ(c->GetValue(), 0);
}

TEST_F(Compact2TTest, SecondaryButtonMenuAndClicksBesideTheText)
{
    auto* c = MakeOctaves(0);
    WidgetWindow w(c, PRect(10, 10, 200, 40), true);
    std::vector<int> seen;
    c->on_change = [&](UIUniversalController2T<int>* u) { seen.push_back(u->GetValue()); };

    // Right of the text but inside the frame: nothing, with any button.
    w.backend->ScriptMenuChoices({"-2 Octaves"});
    c->MouseDown(PPoint(195, 20), 2, 1, 0);
    c->MouseDown(PPoint(195, 20), 1, 1, 0);
    EXPECT_TRUE(seen.empty());

    c->MouseDown(kPress, 2, 1, 0);
    EXPECT_EQ(seen, (std::vector<int>{-2}));
    EXPECT_STREQ(c->Text()->Text(), "-2 Octaves");
}

TEST_F(Compact2TTest, DataItemsAndPreferredWidth)
{
    DataItem item(0);
    auto* c = new UIUniversalController2T<short>;
    c->AddState("Default", 0)->AddState("Legato", -1)->AddState("Wide label here", 512);
    c->SetDataItem(&item);
    WidgetWindow w(c, PRect(10, 10, 200, 40), true);
    int changes = 0;
    c->on_change = [&](UIUniversalController2T<short>*) { changes++; };
    item.Set(-1);
    EXPECT_STREQ(c->Text()->Text(), "Legato");
    EXPECT_EQ(changes, 0);
    c->SetValue(512);
    EXPECT_EQ(item.GetInt32(), 512);

    // The widest label sets the width whatever the value.
    c->CalculatePreferredSize();
    float wide = 0;
    c->GetPreferredSize(&wide, nullptr);
    c->SetValue(0);
    c->CalculatePreferredSize();
    float stillWide = 0;
    c->GetPreferredSize(&stillWide, nullptr);
    EXPECT_EQ(wide, stillWide);
    c->Text()->SetText("Wide label here");
    EXPECT_EQ(wide, float(c->Text()->Width()));
    c->Text()->SetText("Default");
    EXPECT_LT(float(c->Text()->Width()), wide);
}

TEST_F(Compact2TTest, WithoutStatesEverythingIsANoOp)
{
    auto* c = new UIUniversalController2T<int>;
    WidgetWindow w(c, PRect(10, 10, 200, 40), true);
    int changes = 0;
    c->on_change = [&](UIUniversalController2T<int>*) { changes++; };
    // The layout emptied the text; one is put back so that the events reach
    // the step rules.
    EXPECT_STREQ(c->Text()->Text(), "");
    const PPoint onText(11, 20);
    c->Text()->SetText("0");
    ScriptLeftDrag(w, onText, {PPoint(11, 80)});
    c->MouseDown(onText, 1, 1, 0);
    c->MouseWheel(onText, 1, 0);
    c->MouseWheel(onText, -1, 0);
    w.backend->AdvanceClock(1000000);
    c->Trackpad(onText, 0, 1, 0);
    w.backend->ScriptMenuChoices({""});
    c->MouseDown(onText, 2, 1, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(c->GetValue(), 0);
}

TEST_F(Compact2TTest, NewControlShowsZeroUntilItsFirstUpdate)
{
    UIUniversalController2T<int> c;
    EXPECT_STREQ(c.Text()->Text(), "0");
    c.AddState("One", 1);
    c.UpdateTextAfterValueChange();
    EXPECT_STREQ(c.Text()->Text(), "");
    c.SetValue(1);
    EXPECT_STREQ(c.Text()->Text(), "One");
}

TEST_F(Compact2TTest, DisabledTextIsDrawnAtHalfOpacity)
{
    UIUniversalController2T<int> c;
    c.AddState("One", 1)->SetValue(1);
    c.SetFrame(PRect(0, 0, 100, 20));
    PBufferWindow bitmap(PRect(0, 0, 100, 20), 4);
    c.Render(&bitmap);
    EXPECT_EQ(c.Text()->Color() >> 24, 0xFFu);
    c.SetEnabled(false);
    c.Render(&bitmap);
    EXPECT_EQ(c.Text()->Color() >> 24, 0x80u);
}
