// The button: how presses are reported (callback, hook, message, in that
// order), the mouse state machine of push buttons and toggles, sizing of
// text buttons under the fixed-width and no-resize rules, and the tool
// button with its hover background.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "WidgetTestSupport.h"

#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PText2.h"
#include "UIButton.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

constexpr unsigned kPress = 0x70727373; // 'prss'
constexpr unsigned kClear = 0x636C6561; // 'clea'
constexpr unsigned kWave = 0x77617665;  // 'wave'

float ButtonHeight()
{
    return PFontEngine::Default()->GetStandardButtonHeight();
}

int LabelWidth(const char* text)
{
    PText2 label(text);
    return label.Width();
}

class UIButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        SetIconImageProvider(&widgettest::SquareIcon);
        widgettest::IconRequests().clear();
    }
    void TearDown() override
    {
        SetIconImageProvider(nullptr);
        PFontEngine::Release();
    }
};

// A window whose root holds the button at (10, 10, 110, 40), running its
// looper so that posted messages reach the recorder.
struct ButtonWindow
{
    explicit ButtonWindow(UIButton* b) : button(b)
    {
        root = new UIElement(PRect(0, 0, 200, 100), "root", UI_FLAGS_NONE, 0, 64000, 0, 64000, 1,
                             0);
        root->AddElement(button);
        w.window->SetRootElement(root, false, true, false);
        button->SetFrame(PRect(10, 10, 110, 40));
        root->SetContext(recorder);
        w.window->Run();
    }
    ~ButtonWindow()
    {
        w.window->Quit();
        recorder->Release();
    }

    windowtest::HeadlessWindow w;
    widgettest::Recorder* recorder = new widgettest::Recorder;
    UIElement* root;
    UIButton* button;
};

TEST_F(UIButtonTest, APushButtonReportsOnReleaseOverIt)
{
    ButtonWindow bw(new UIButton("Push", kPress));
    UIButton* b = bw.button;
    UIWindowVisage* window = bw.w.window;

    // Down: pressed, state 1, nothing sent yet.
    window->HandleMouseDown(20, 20, 0, 1, 1);
    EXPECT_EQ(b->State(), 1);
    EXPECT_TRUE(b->IsPressed());
    // Leaving resets the state; coming back with the button held sets it again.
    b->MouseMoved(PPoint(150, 20), UI_TRANSIT_EXITED, nullptr);
    EXPECT_EQ(b->State(), 0);
    bw.w.backend->SetMouse(PPoint(20, 20), PPoint(20, 20), 1);
    b->MouseMoved(PPoint(20, 20), UI_TRANSIT_ENTERED, nullptr);
    EXPECT_EQ(b->State(), 1);
    // Released over the button: one message, state 0, mousedown false.
    bw.w.backend->SetMouse(PPoint(20, 20), PPoint(20, 20), 0);
    window->HandleMouseUp(20, 20);
    ASSERT_TRUE(bw.recorder->WaitFor(1));
    // Pressed again and released outside: nothing more.
    window->HandleMouseDown(20, 20, 0, 1, 1);
    b->MouseUp(PPoint(150, 90));
    EXPECT_EQ(b->State(), 0);
    EXPECT_FALSE(bw.recorder->WaitFor(2));

    const std::vector<PMessage> messages = bw.recorder->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].what, kPress);
    EXPECT_EQ(messages[0].GetInt32("state"), 0);
    EXPECT_FALSE(messages[0].GetBool("mousedown"));
    // The press's buttons and modifiers stay in the message.
    EXPECT_EQ(messages[0].GetInt32("buttons"), 1);
}

bool g_hookAnswer = false;
int g_hookCalls = 0;
bool CountingHook(UIButton*, PPoint, int, int, int)
{
    g_hookCalls++;
    return g_hookAnswer;
}

TEST_F(UIButtonTest, CallbackThenHookThenMessage)
{
    // A toggle reports on mouse-down, so each row is one click.
    struct Row
    {
        bool callback;
        bool hook;
        bool hookAnswer;
        int callbacks;
        int hooks;
        size_t messages;
    };
    const Row rows[] = {
        {true, true, false, 1, 0, 0},  // the callback suppresses hook and message
        {false, true, true, 0, 1, 0},  // a hook that handles it suppresses the message
        {false, true, false, 0, 1, 1}, // a hook that declines lets the message go
        {false, false, false, 0, 0, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.callback) + std::to_string(row.hook) +
                     std::to_string(row.hookAnswer));
        PMessage message(kPress);
        message.AddString("ripath", "/a/b.mid");
        auto* button = new UIButton("Toggle", &message, row.hook ? &CountingHook : nullptr);
        button->SetBehaviour(kButtonToggle);
        int callbacks = 0;
        if (row.callback)
            button->SetPressCallback([&](UIButton*) { callbacks++; });
        g_hookAnswer = row.hookAnswer;
        g_hookCalls = 0;
        ButtonWindow bw(button);
        bw.w.window->HandleMouseDown(20, 20, 0x1, 1, 1);
        EXPECT_EQ(callbacks, row.callbacks);
        EXPECT_EQ(g_hookCalls, row.hooks);
        EXPECT_EQ(bw.recorder->WaitFor(1), row.messages == 1);
        const std::vector<PMessage> messages = bw.recorder->Messages();
        ASSERT_EQ(messages.size(), row.messages);
        if (row.messages == 1)
        {
            // The message's own string items travel with the press.
            EXPECT_STREQ(messages[0].GetString("ripath"), "/a/b.mid");
            EXPECT_EQ(messages[0].GetInt32("state"), 1);
            EXPECT_EQ(messages[0].GetInt32("buttons"), 1);
            EXPECT_EQ(messages[0].GetInt32("modifiers"), 0x1);
            EXPECT_TRUE(messages[0].GetBool("mousedown"));
        }
    }
}

TEST_F(UIButtonTest, AButtonRemovedByItsCallbackIsLeftAlone)
{
    auto* button = new UIButton("Close", kPress);
    ButtonWindow bw(button);
    button->SetPressCallback([&](UIButton* self) { bw.root->RemoveElement(self); });
    bw.w.window->HandleMouseDown(20, 20, 0, 1, 1);
    bw.w.window->HandleMouseUp(20, 20);
    EXPECT_EQ(bw.root->CountChildren(), 0);
    EXPECT_FALSE(bw.recorder->WaitFor(1));
}

TEST_F(UIButtonTest, TogglesCycleTheirStatesIntoABoundVariable)
{
    struct Row
    {
        long long behaviour;
        std::vector<int> states;
    };
    const Row rows[] = {
        {kButtonToggle, {1, 0, 1}},
        {kButtonToggle | kButtonThreeStates, {1, 2, 0, 1}},
        // A sticky radio-style button stays on.
        {kButtonToggle | kButtonSticky, {1, 1, 1}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.behaviour);
        UIButton button("T", 0u);
        button.SetBehaviour(row.behaviour);
        int bound = 0;
        button.SetStatePtr(&bound);
        for (int expected : row.states)
        {
            button.MouseDown(PPoint(1, 1), 1, 1, 0);
            button.MouseUp(PPoint(1, 1));
            EXPECT_EQ(button.State(), expected);
            EXPECT_EQ(bound, expected);
        }
    }
    // Binding a variable that holds 1 shows the on state at once.
    UIButton button("T", 0u);
    signed char on = 1;
    button.SetStatePtr(&on);
    EXPECT_EQ(button.State(), 1);
    button.SetState(0);
    EXPECT_EQ(on, 0);
}

TEST_F(UIButtonTest, SetterSentinelsChangeNothing)
{
    UIButton button("B", 0u);
    button.SetTextColor(0xFF112233, 0xFF445566);
    button.SetMouseOverColor(0xFF778899, 0xFFAABBCC);
    button.SetTextColor(0, 2);
    button.SetMouseOverColor(2, 2);
    EXPECT_EQ(button.MouseOverColor(), 0xFF778899u);
    button.SetLabel("B");
    EXPECT_EQ(button.Label(), PString("B"));
}

TEST_F(UIButtonTest, TextButtonSizesAndTheFixedWidthRule)
{
    const float label = float(LabelWidth("Cancel"));
    auto* cancel = new UIButton("Cancel", 0u);
    cancel->CalculatePreferredSize();
    float pw = 0;
    float ph = 0;
    cancel->GetPreferredSize(&pw, &ph);
    EXPECT_EQ(pw, label + 30.0f);
    EXPECT_EQ(ph, ButtonHeight());
    float minW = 0;
    float minH = 0;
    cancel->GetSizeLimits(&minW, nullptr, &minH, nullptr);
    EXPECT_EQ(minW, label + 10.0f);

    // The panels' buttons: a fixed width and the no-resize rule keep both
    // exactly that wide in a row that offers far more room.
    const float fixed = float(LabelWidth("____Cancel____"));
    auto* ok = new UIButton("OK", 0u);
    auto* row = new UIElement(HORIZONTAL, "row", 1, 0);
    row->AddElement(new UIElement(UI_FLAGS_NONE, 1, 2000, 1, 1, 1, 0));
    for (UIButton* b : {cancel, ok})
    {
        b->AddLayoutRule(UI_SET_PREFW, fixed);
        b->AddLayoutRule_NoResize();
        row->AddElement(b);
    }
    row->CalculateLayout(600, 40);
    EXPECT_EQ(cancel->Frame().Width(), fixed);
    EXPECT_EQ(ok->Frame().Width(), fixed);
    EXPECT_LT(cancel->Frame().left, ok->Frame().left);
    EXPECT_EQ(ok->Frame().right, 600.0f);

    // A longer label re-measures the button.
    ok->SetLabel("A much longer label");
    ok->ClearLayoutRules();
    ok->CalculatePreferredSize();
    ok->GetPreferredSize(&pw, nullptr);
    EXPECT_EQ(pw, float(LabelWidth("A much longer label")) + 30.0f);
    delete row;
}

TEST_F(UIButtonTest, ToolButtonGeometryAndIcons)
{
    struct Row
    {
        unsigned icon;
        int size;
        float scale;
        unsigned colour;
        unsigned selectedColour;
        float side;
        int iconSize;
        unsigned expectSelected;
    };
    const float b = ButtonHeight();
    const Row rows[] = {
        // The panels' close button: 'clea' turns red while pressed.
        {kClear, 16, 1.2f, 0, 0xFFFF4040, 16, 19, 0xFFFF6060},
        {kWave, 20, 1.0f, 0xFF00FF00, 0xFF0000FF, 20, 20, 0xFF0000FF},
        // A side of 7 or less is added to the standard button height.
        {kWave, 0, 1.0f, 0xFF00FF00, 0xFF0000FF, std::floor(b), int(b), 0xFF0000FF},
        {kWave, -4, 1.0f, 0xFF00FF00, 0xFF0000FF, std::floor(b - 4), int(b - 4), 0xFF0000FF},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.size);
        UIButton button(row.icon, true, "Close", row.size, row.scale, row.colour,
                        row.selectedColour);
        EXPECT_EQ(button.Behaviour() & 0x7, 4);
        EXPECT_NE(button.Behaviour() & kButtonHoverBackground, 0);
        EXPECT_EQ(button.Layout(), kButtonLayoutTool);
        EXPECT_STREQ(button.HelpText(), "Close");
        EXPECT_EQ(button.Ortho(), 0.5f);
        ASSERT_NE(button.Image(), nullptr);
        EXPECT_EQ(button.Image()->width, row.iconSize);
        EXPECT_EQ(button.SelectedImage()->GetPixel(0, 0), row.expectSelected);
        EXPECT_EQ(button.DisabledImage(), nullptr);
        // The forced size wins over the image's.
        button.CalculatePreferredSize();
        float pw = 0;
        float ph = 0;
        button.GetPreferredSize(&pw, &ph);
        EXPECT_EQ(pw, row.side);
        EXPECT_EQ(ph, row.side);
        // The hover background: no fill at rest, the tool hover token, a
        // radius of half the standard button height.
        EXPECT_EQ(button.Color(), 0u);
        EXPECT_EQ(button.MouseOverColor(), 0xA30000u);
        EXPECT_EQ(button.CornerRadius(), unsigned(std::floor(0.5f * b)));
    }
    // An unknown icon leaves the images unset; the button keeps its frame size.
    UIButton unknown(0x6E6F6E65, false, nullptr, 20, 1.0f, 0, 0);
    EXPECT_EQ(unknown.Image(), nullptr);
    EXPECT_EQ(unknown.Behaviour() & 0x7, 1);
    EXPECT_EQ(unknown.HelpText(), nullptr);
}

TEST_F(UIButtonTest, HoverBackgroundShowsOnlyWhileHovered)
{
    UIColorManager* manager = UIColorManager::Default();
    manager->SetRGBColor(0xA30000, 0xFF3060C0);
    auto* button = new UIButton(kWave, true, "Wave", 24, 1.0f, 0xFF00FF00, 0xFF0000FF);
    button->MakeHoverBackground(2, 4, false);
    ButtonWindow bw(button);
    button->SetFrame(PRect(10, 10, 34, 34));

    PBufferWindow bitmap(PRect(0, 0, 60, 60), 4);
    p_bufferfill_rectangle(&bitmap, PRect(0, 0, 60, 60), 0, 0xFF000000);
    bw.w.window->LockViewHierarchy();
    button->Render(&bitmap);
    // At rest: the icon (24 x 24, filling the button) and no body at all.
    EXPECT_EQ(bitmap.GetPixel(12, 12), 0xFF00FF00u);
    EXPECT_EQ(bitmap.GetPixel(9, 9), 0xFF000000u);

    // Hovered: the body in the hover colour shows where the icon does not
    // cover it; a smaller icon leaves the body's edge visible.
    UIButton* small = new UIButton(kWave, true, "Wave", 24, 0.5f, 0xFF00FF00, 0xFF0000FF);
    bw.root->AddElement(small);
    small->SetFrame(PRect(10, 10, 34, 34));
    bw.w.backend->SetMouse(PPoint(20, 20), PPoint(20, 20), 0);
    small->MouseMoved(PPoint(20, 20), UI_TRANSIT_ENTERED, nullptr);
    small->Render(&bitmap);
    bw.w.window->UnlockViewHierarchy();
    EXPECT_EQ(bitmap.GetPixel(22, 22), 0xFF00FF00u); // the 12 x 12 icon, centred
    EXPECT_EQ(bitmap.GetPixel(16, 22), 0xFF3060C0u); // the flat hover body
    EXPECT_EQ(bitmap.GetPixel(9, 22), 0xFF000000u);  // outside the frame
}

} // namespace
