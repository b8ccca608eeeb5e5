// The check box: what each constructor makes of it (behaviour, layout, flags,
// caption), its fixed size, and how the square and radio-style variants
// answer clicks through the window.
#include "../../RenderingKit/TextTestSupport.h"
#include "WidgetTestSupport.h"

#include "PFontEngine.h"
#include "PText2.h"
#include "UICheckBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

// Checks UICheckBox in two ways. A table of factories builds one box per constructor form and
// compares its getters, texts and size limits with the row's expected values. Two click tests then
// put boxes into a window and send presses and releases through that window, so the boxes are
// reached the way real input reaches them. Messages are read from the window's recorder, which has
// to be flushed first. The fixture holds the text engine while a test runs.
constexpr unsigned kCheck = 0x63686B62; // 'chkb'

class UICheckBoxTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

TEST_F(UICheckBoxTest, ConstructorsChooseBehaviourLayoutAndFlags)
{
    // Declared ahead of the table because the row lambdas capture it by reference and hand its
    // address to constructors.
    PMessage message(kCheck);
    struct Row
    {
        const char* name;
        // A factory rather than a finished box, so each box is made, checked and destroyed within
        // its own turn of the loop.
        std::function<UICheckBox*()> make;
        long long behaviour;
        int layout;
        bool radio;
        unsigned selectedColour;
        const char* label;
        const char* caption;
        float divider;
    };
    // Only the two label rows that take a message expect 0xC00000 as the selected colour; the
    // others expect 1. A caption gains a colon unless it already ends in one: "Tempo" becomes
    // "Tempo:", "Key:" stays as it is, and both "" and null become ":". Rows without a caption
    // expect a divider of -1.
    const Row rows[] = {
        {"message", [&] { return new UICheckBox("Loop", &message); }, 0x1, 51, false, 0xC00000,
         "Loop", "", -1},
        {"message, radio", [&] { return new UICheckBox("Loop", &message, nullptr, true); }, 0x20,
         57, true, 0xC00000, "Loop", "", -1},
        {"callback", [] { return new UICheckBox("Mute", [](UIButton*) {}); }, 0x1, 51, false, 1,
         "Mute", "", -1},
        {"callback, radio",
         []
         {
             return new UICheckBox(
                 "Mute", [](UIButton*) {}, true);
         },
         0x20, 57, true, 1, "Mute", "", -1},
        {"code", [] { return new UICheckBox("Solo", kCheck); }, 0x1, 51, false, 1, "Solo", "", -1},
        {"code, radio", [] { return new UICheckBox("Solo", kCheck, nullptr, true); }, 0x20, 57,
         true, 1, "Solo", "", -1},
        {"caption, message", [&] { return new UICheckBox(80, "Tempo", &message); }, 0x201, 58,
         false, 1, "", "Tempo:", 80},
        {"caption, code", [] { return new UICheckBox(64, "Key:", kCheck); }, 0x201, 58, false, 1,
         "", "Key:", 64},
        {"empty caption", [] { return new UICheckBox(10, "", kCheck); }, 0x201, 58, false, 1, "",
         ":", 10},
        {"null caption", [] { return new UICheckBox(10, nullptr, kCheck); }, 0x201, 58, false, 1,
         "", ":", 10},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // No window takes this box, so the test owns it.
        std::unique_ptr<UICheckBox> box(row.make());
        EXPECT_EQ(box->Behaviour(), row.behaviour);
        EXPECT_EQ(box->Layout(), row.layout);
        EXPECT_EQ((box->Flags() & UI_RADIO_BUTTON) != 0, row.radio);
        // Compared with the whole mask, not with zero, so one missing flag out of the four fails.
        EXPECT_EQ(box->Flags() & (UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT |
                                  UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT),
                  UIFlags(UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT |
                          UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT));
        EXPECT_EQ(box->Weight(), -2.0f);
        EXPECT_EQ(box->Ortho(), 0.0f);
        EXPECT_EQ(box->SelectedColor(), row.selectedColour);
        EXPECT_EQ(box->Label(), PString(row.label));
        EXPECT_EQ(box->SelectedLabel(), PString(row.caption));
        EXPECT_EQ(box->Divider(), row.divider);
        // The caption lives in the second text, where it is drawn.
        if (row.behaviour & kButtonCaption)
        {
            ASSERT_NE(box->SecondText(), nullptr);
            EXPECT_STREQ(box->SecondText()->Text(), row.caption);
        }
        // Minimum and maximum follow the preferred size: a fixed size.
        box->CalculatePreferredSize();
        float pw, ph, minW, maxW, minH, maxH;
        box->GetPreferredSize(&pw, &ph);
        box->GetSizeLimits(&minW, &maxW, &minH, &maxH);
        EXPECT_EQ(minW, pw);
        EXPECT_EQ(maxW, pw);
        EXPECT_EQ(minH, ph);
        EXPECT_EQ(maxH, ph);
    }
}

TEST_F(UICheckBoxTest, TheSquareBoxFlipsOnEveryPressAndIsSilentOnRelease)
{
    auto* box = new UICheckBox("Loop", kCheck);
    widgettest::ButtonWindow bw(box);
    for (int expected : {1, 0, 1})
    {
        bw.w.window->HandleMouseDown(20, 20, 0, 1, 1);
        bw.w.window->HandleMouseUp(20, 20);
        // The box starts off, so three clicks give 1, 0, 1.
        EXPECT_EQ(box->State(), expected);
    }
    ASSERT_TRUE(bw.recorder->Flush(bw.w.window));
    const std::vector<PMessage> messages = bw.recorder->Messages();
    // Three clicks make six mouse events but three messages: the releases add none. The assertion
    // also guards the indexing below.
    ASSERT_EQ(messages.size(), 3u);
    const int states[] = {1, 0, 1};
    for (size_t i = 0; i < 3; i++)
    {
        EXPECT_EQ(messages[i].GetInt32("state"), states[i]);
        EXPECT_TRUE(messages[i].GetBool("mousedown"));
    }
}

TEST_F(UICheckBoxTest, ARadioStyleBoxTurnsItsSiblingOffAndStaysOn)
{
    auto* first = new UICheckBox("A", kCheck, nullptr, true);
    auto* second = new UICheckBox("B", 0u, nullptr, true);
    // Starts the sibling on, so that the first click has something to turn off.
    second->SetState(1);
    widgettest::ButtonWindow bw(first, second);
    // The first click turns the box on; the second arrives while it is on and must not turn it
    // off.
    for (int click = 0; click < 2; click++)
    {
        bw.w.window->HandleMouseDown(20, 20, 0, 1, 1);
        bw.w.window->HandleMouseUp(20, 20);
        EXPECT_EQ(first->State(), 1);
        EXPECT_EQ(second->State(), 0);
    }
    // Clicked while on, it reports again.
    ASSERT_TRUE(bw.recorder->Flush(bw.w.window));
    const std::vector<PMessage> messages = bw.recorder->Messages();
    // Two messages although the state changed only once.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].GetInt32("state"), 1);
}

} // namespace
