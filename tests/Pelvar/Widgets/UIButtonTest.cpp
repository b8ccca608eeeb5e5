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
        w.backend = new UIHeadlessBackend;
        w.window = new UIWindowVisage(PRect(0, 0, 200, 100), "buttons", "Buttons", 1, 0, nullptr,
                                      nullptr, w.backend);
        // Run sizes the window to the root's limits.
        root =
            new UIElement(PRect(0, 0, 200, 100), "root", UI_FLAGS_NONE, 200, 200, 100, 100, 1, 0);
        root->AddElement(button);
        w.window->SetRootElement(root, false, true, false);
        button->SetFrame(PRect(10, 10, 110, 40));
        root->SetContext(recorder);
        w.window->Run();
        w.window->OpenWindow();
        w.backend->Pump();
    }
    // Quitting a running window ends its loop, which deletes it.
    ~ButtonWindow()
    {
        w.window->Quit();
        recorder->Release();
    }
    ButtonWindow(const ButtonWindow&) = delete;
    ButtonWindow& operator=(const ButtonWindow&) = delete;

    struct
    {
        UIHeadlessBackend* backend;
        UIWindowVisage* window;
    } w;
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
    ASSERT_TRUE(bw.recorder->Flush(window));

    const std::vector<PMessage> messages = bw.recorder->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].what, kPress);
    EXPECT_EQ(messages[0].GetInt32("state"), 0);
    EXPECT_FALSE(messages[0].GetBool("mousedown"));
    // A release only writes "state" and "mousedown".
    EXPECT_EQ(messages[0].CountNames("buttons"), 0);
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
        ASSERT_TRUE(bw.recorder->Flush(bw.w.window));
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
    ASSERT_TRUE(bw.recorder->Flush(bw.w.window));
    EXPECT_TRUE(bw.recorder->Messages().empty());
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

TEST_F(UIButtonTest, RadioButtonsSwitchOffTheirSiblings)
{
    UIElement row(HORIZONTAL, "row", 1, 0);
    UIButton* buttons[3];
    for (UIButton*& b : buttons)
    {
        b = new UIButton("R", 0u);
        b->SetBehaviour(kButtonToggle | kButtonSticky);
        b->SetFlags(b->Flags() | UI_RADIO_BUTTON);
        row.AddElement(b);
    }
    // A plain toggle among them is left alone.
    auto* plain = new UIButton("P", 0u);
    plain->SetBehaviour(kButtonToggle);
    plain->SetState(1);
    row.AddElement(plain);

    buttons[0]->MouseDown(PPoint(1, 1), 1, 1, 0);
    buttons[2]->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(buttons[0]->State(), 0);
    EXPECT_EQ(buttons[2]->State(), 1);
    // Clicked again, the one that is on stays on.
    buttons[2]->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(buttons[2]->State(), 1);
    EXPECT_EQ(plain->State(), 1);
    // With 0x80000000, shift keeps the siblings.
    buttons[1]->SetBehaviour(kButtonToggle | kButtonSticky | 0x80000000LL);
    buttons[1]->MouseDown(PPoint(1, 1), 1, 1, 0x1);
    EXPECT_EQ(buttons[1]->State(), 1);
    EXPECT_EQ(buttons[2]->State(), 1);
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
    // The no-resize rule of every button fixes it at that size.
    float minW = 0;
    float maxW = 0;
    float minH = 0;
    float maxH = 0;
    cancel->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, pw);
    EXPECT_EQ(maxW, pw);
    EXPECT_EQ(minH, ph);
    EXPECT_EQ(maxH, ph);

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
        // The hover background gives the image-only layout its body back.
        EXPECT_EQ(button.Layout(), kButtonLayoutTool & ~kButtonLayoutNoBody);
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

// What a blended fill of the colour leaves on a black pixel.
uint32_t OnBlack(uint32_t colour)
{
    PBufferWindow pixel(PRect(0, 0, 1, 1), 4);
    p_bufferfill_rectangle(&pixel, PRect(0, 0, 1, 1), 0, 0xFF000000);
    p_bufferfill_rectangle(&pixel, PRect(0, 0, 1, 1), 1, colour);
    return pixel.GetPixel(0, 0);
}

TEST_F(UIButtonTest, HoverBackgroundShowsOnlyWhileHovered)
{
    UIColorManager* manager = UIColorManager::Default();
    manager->SetRGBColor(0xA30000, 0xFF3060C0);
    // A 24-point tool button with a 12-pixel icon in its middle.
    auto* button = new UIButton(kWave, true, "Wave", 24, 0.5f, 0xFF00FF00, 0xFF0000FF);
    button->MakeHoverBackground(2, 4, false);
    ButtonWindow bw(button);
    bw.w.window->LockViewHierarchy();
    button->SetFrame(PRect(10, 10, 34, 34));
    const uint32_t icon = OnBlack(0xFF00FF00);
    const uint32_t body = OnBlack(0xFF3060C0);
    for (bool hovered : {false, true})
    {
        SCOPED_TRACE(hovered);
        if (hovered)
        {
            bw.w.backend->SetMouse(PPoint(20, 20), PPoint(20, 20), 0);
            button->MouseMoved(PPoint(20, 20), UI_TRANSIT_ENTERED, nullptr);
        }
        PBufferWindow bitmap(PRect(0, 0, 60, 60), 4);
        p_bufferfill_rectangle(&bitmap, PRect(0, 0, 60, 60), 0, 0xFF000000);
        button->Render(&bitmap);
        EXPECT_EQ(bitmap.GetPixel(22, 22), icon); // centred: 16 to 28
        EXPECT_EQ(bitmap.GetPixel(14, 22), hovered ? body : 0xFF000000u);
        EXPECT_EQ(bitmap.GetPixel(9, 22), 0xFF000000u); // outside the frame
    }
    // The pointer outside the frame: the body goes although the button still
    // believes it is hovered.
    bw.w.backend->SetMouse(PPoint(50, 50), PPoint(50, 50), 0);
    PBufferWindow bitmap(PRect(0, 0, 60, 60), 4);
    p_bufferfill_rectangle(&bitmap, PRect(0, 0, 60, 60), 0, 0xFF000000);
    button->Render(&bitmap);
    bw.w.window->UnlockViewHierarchy();
    EXPECT_EQ(bitmap.GetPixel(14, 22), 0xFF000000u);
}

TEST_F(UIButtonTest, ALabelThatDoesNotFitIsShortenedAndGivenBack)
{
    const char* long_label = "A label far too long for its button";
    UIButton button(long_label, 0u);
    PBufferWindow bitmap(PRect(0, 0, 400, 40), 4);
    button.SetFrame(PRect(0, 0, 80, 24));
    button.Render(&bitmap);
    const std::string shortened = button.LabelText()->Text();
    EXPECT_NE(shortened, long_label);
    EXPECT_LE(button.LabelText()->Width(), 80);
    // The label itself is kept, and a wide enough button shows it whole.
    EXPECT_EQ(button.Label(), PString(long_label));
    button.SetFrame(PRect(0, 0, 390, 24));
    button.Render(&bitmap);
    EXPECT_STREQ(button.LabelText()->Text(), long_label);
}

} // namespace
