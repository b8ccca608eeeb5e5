// The button: how presses are reported (callback, hook, message, in that
// order), the mouse state machine of every behaviour through the window's
// own dispatch, radio groups, bound state variables, buttons that remove
// themselves, the drag-hover timer, sizing of text buttons under the
// fixed-width and no-resize rules, and the presets.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "WidgetTestSupport.h"

#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PText2.h"
#include "UIButton.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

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

using widgettest::ButtonWindow;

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

// ---- The mouse state machine, scripted through the window's dispatch ----

// One step of a script: a press, a release or a move of the pointer, and
// the state and pressed flag the button shows afterwards.
struct Step
{
    char kind; // 'd' down, 'u' up, 'm' move
    int x;
    int y;
    int buttons;   // down: 1 left, 2 right
    int modifiers; // down: 0x1 shift, 0x2 control
    int state;
    bool pressed;
};

struct Posted
{
    int state;
    bool mousedown;
    int buttons; // -1: not checked
};

struct Script
{
    const char* name;
    long long behaviour;
    UIFlags extraFlags;
    int initialState;
    std::vector<Step> steps;
    std::vector<Posted> messages;
    // The radio sibling beside the button starts at 1.
    int siblingState;
};

// Over the button (20, 20), off it but in the window (150, 80).
constexpr int kIn = 20;
constexpr int kOutX = 150;
constexpr int kOutY = 80;

TEST_F(UIButtonTest, ScriptedMouseSequencesGiveStatesAndMessages)
{
    const Script scripts[] = {
        {"push button",
         4,
         0,
         0,
         {
             {'m', kIn, kIn, 0, 0, 0, false},
             {'d', kIn, kIn, 1, 0, 1, true}, // nothing sent yet
             {'m', kOutX, kOutY, 0, 0, 0, true},
             {'m', kIn, kIn, 0, 0, 1, true}, // back with the button held
             {'u', kIn, kIn, 0, 0, 0, false},
             {'d', kIn, kIn, 1, 0, 1, true},
             {'u', kOutX, kOutY, 0, 0, 0, false}, // released outside: silent
         },
         {{0, false, -1}},
         1},
        {"toggle",
         1,
         0,
         0,
         {
             {'d', kIn, kIn, 1, 0, 1, false},
             {'u', kIn, kIn, 0, 0, 1, false},
             {'m', kOutX, kOutY, 0, 0, 1, false},
             {'d', kIn, kIn, 1, 0x2, 0, false},
             {'u', kIn, kIn, 0, 0, 0, false},
         },
         {{1, true, 1}, {0, true, 1}},
         1},
        {"three states",
         0x800001,
         0,
         0,
         {
             {'d', kIn, kIn, 1, 0, 1, false},
             {'u', kIn, kIn, 0, 0, 1, false},
             {'d', kIn, kIn, 1, 0, 2, false},
             {'u', kIn, kIn, 0, 0, 2, false},
             {'d', kIn, kIn, 1, 0, 0, false},
         },
         {{1, true, -1}, {2, true, -1}, {0, true, -1}},
         1},
        {"radio button",
         0x21,
         UI_RADIO_BUTTON,
         0,
         {
             {'d', kIn, kIn, 1, 0, 1, false},
             {'u', kIn, kIn, 0, 0, 1, false},
             {'d', kIn, kIn, 1, 0, 1, false}, // stays on, reports again
             {'m', kOutX, kOutY, 0, 0, 1, false},
         },
         {{1, true, -1}, {1, true, -1}},
         0},
        {"sticky, a click on an on button is reported without a press",
         0x10020,
         0,
         0,
         {
             {'d', kIn, kIn, 1, 0, 1, true},
             {'u', kIn, kIn, 0, 0, 1, false},
             {'m', kOutX, kOutY, 0, 0, 1, false},
             {'d', kIn, kIn, 1, 0, 1, false},
             {'u', kIn, kIn, 0, 0, 1, false},
         },
         {{1, true, -1}, {1, true, -1}},
         1},
        {"hover press",
         0x10,
         0,
         0,
         {
             {'m', kIn, kIn, 0, 0, 1, false}, // entering turns it on
             {'d', kIn, kIn, 1, 0, 1, true},
             {'u', kIn, kIn, 0, 0, 1, false}, // the release keeps it
             {'m', kOutX, kOutY, 0, 0, 0, false},
         },
         {{1, true, -1}},
         1},
        {"momentary",
         0x10000000,
         0,
         0,
         {
             {'m', kIn, kIn, 0, 0, 0, false},
             {'d', kIn, kIn, 1, 0, 1, true},
             {'m', kOutX, kOutY, 0, 0, 0, true},
             {'m', kIn, kIn, 0, 0, 1, true},
             {'u', kIn, kIn, 0, 0, 0, false},
         },
         {{1, true, -1}},
         1},
        {"momentary toggle",
         0x10000001,
         0,
         0,
         {
             {'d', kIn, kIn, 1, 0, 1, false},
             {'u', kIn, kIn, 0, 0, 0, false},
         },
         {{1, true, -1}},
         1},
        {"right button toggles, the release needs a left press",
         0x40000004,
         0,
         0,
         {
             {'d', kIn, kIn, 2, 0, 1, false},
             {'u', kIn, kIn, 0, 0, 0, false}, // no report for a right press
             {'d', kIn, kIn, 1, 0, 1, true},
             {'u', kIn, kIn, 0, 0, 0, false},
         },
         // The release leaves "buttons" as the press wrote it.
         {{1, true, 2}, {0, false, 2}},
         1},
        {"right button and control ignored",
         0x3001,
         0,
         0,
         {
             {'d', kIn, kIn, 2, 0, 0, false},
             {'d', kIn, kIn, 1, 0x2, 0, false},
             {'d', kIn, kIn, 1, 0, 1, false},
         },
         {{0, true, 2}, {0, true, 1}, {1, true, 1}},
         1},
        {"every release reported, hover changes posted",
         0xC,
         0,
         0,
         {
             {'m', kIn, kIn, 0, 0, 0, false},
             {'d', kIn, kIn, 1, 0, 1, true},
             {'m', kOutX, kOutY, 0, 0, 0, true},
             {'m', kIn, kIn, 0, 0, 1, true},
             {'u', kIn, kIn, 0, 0, 0, false},
         },
         {{1, true, 1}, {0, true, 1}, {1, true, 1}, {0, false, 1}},
         1},
        {"shift keeps the siblings",
         0x80000021LL,
         UI_RADIO_BUTTON,
         0,
         {
             {'d', kIn, kIn, 1, 0x1, 1, false},
         },
         {{1, true, -1}},
         1},
        {"without shift the siblings go",
         0x80000021LL,
         UI_RADIO_BUTTON,
         0,
         {
             {'d', kIn, kIn, 1, 0, 1, false},
         },
         {{1, true, -1}},
         0},
        {"siblings go only while off",
         0x100000021LL,
         UI_RADIO_BUTTON,
         1,
         {
             {'d', kIn, kIn, 1, 0, 1, false},
         },
         {{1, true, -1}},
         1},
    };
    for (const Script& script : scripts)
    {
        SCOPED_TRACE(script.name);
        auto* button = new UIButton("Test", kPress);
        button->SetBehaviour(script.behaviour);
        button->SetFlags(button->Flags() | script.extraFlags);
        button->SetState(script.initialState);
        auto* sibling = new UIButton("Other", 0u);
        sibling->SetBehaviour(0x21);
        sibling->SetFlags(sibling->Flags() | UI_RADIO_BUTTON);
        sibling->SetState(1);
        ButtonWindow bw(button, sibling);
        UIWindowVisage* window = bw.w.window;
        // Start with the pointer over neither button.
        window->HandleMouseMove(kOutX, kOutY + 5, 0, nullptr);
        unsigned held = 0;
        int index = 0;
        for (const Step& step : script.steps)
        {
            SCOPED_TRACE(index++);
            if (step.kind == 'd')
            {
                held = unsigned(step.buttons);
                bw.w.backend->SetMouse(PPoint(step.x, step.y), PPoint(step.x, step.y), held);
                window->HandleMouseDown(step.x, step.y, step.modifiers, 1, step.buttons);
            }
            else if (step.kind == 'u')
            {
                held = 0;
                bw.w.backend->SetMouse(PPoint(step.x, step.y), PPoint(step.x, step.y), held);
                window->HandleMouseUp(step.x, step.y);
            }
            else
            {
                bw.w.backend->SetMouse(PPoint(step.x, step.y), PPoint(step.x, step.y), held);
                window->HandleMouseMove(step.x, step.y, int(held), nullptr);
            }
            EXPECT_EQ(button->State(), step.state);
            EXPECT_EQ(button->IsPressed(), step.pressed);
        }
        EXPECT_EQ(sibling->State(), script.siblingState);
        ASSERT_TRUE(bw.recorder->Flush(window));
        const std::vector<PMessage> messages = bw.recorder->Messages();
        ASSERT_EQ(messages.size(), script.messages.size());
        for (size_t i = 0; i < messages.size(); i++)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(messages[i].what, kPress);
            EXPECT_EQ(messages[i].CountNames("state"), 1);
            EXPECT_EQ(messages[i].GetInt32("state"), script.messages[i].state);
            EXPECT_EQ(messages[i].GetBool("mousedown"), script.messages[i].mousedown);
            if (script.messages[i].buttons >= 0)
            {
                EXPECT_EQ(messages[i].GetInt32("buttons"), script.messages[i].buttons);
            }
        }
    }
}

TEST_F(UIButtonTest, AReleaseIgnoresTheHooksAnswer)
{
    // The hook stands in for the message on a release, whatever it answers,
    // and gets no buttons, clicks or modifiers.
    static int s_calls;
    static int s_buttons;
    s_calls = 0;
    s_buttons = -1;
    auto hook = [](UIButton*, PPoint, int buttons, int, int)
    {
        s_calls++;
        s_buttons = buttons;
        return false;
    };
    auto* button = new UIButton("Push", kPress, hook);
    ButtonWindow bw(button);
    bw.w.window->HandleMouseDown(20, 20, 0, 1, 1);
    bw.w.window->HandleMouseUp(20, 20);
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(s_buttons, 0);
    ASSERT_TRUE(bw.recorder->Flush(bw.w.window));
    EXPECT_TRUE(bw.recorder->Messages().empty());

    // A programmatic press goes the same way and leaves the state alone.
    button->SetHook(nullptr);
    button->SetState(1);
    button->DoPress(2);
    ASSERT_TRUE(bw.recorder->WaitFor(1));
    const PMessage posted = bw.recorder->Messages()[0];
    EXPECT_EQ(posted.GetInt32("state"), 1);
    EXPECT_EQ(posted.GetInt32("buttons"), 2);
    EXPECT_EQ(posted.GetInt32("modifiers"), 0);
    EXPECT_TRUE(posted.GetBool("mousedown"));
    EXPECT_EQ(button->State(), 1);
}

// ---- Buttons that remove or delete themselves ----

TEST_F(UIButtonTest, AButtonGoneAfterItsCallbackIsNotTouched)
{
    // Each row removes the button from inside its own report; ASan proves
    // that nothing touches it afterwards, the recorder that nothing is sent.
    struct Row
    {
        const char* name;
        long long behaviour;
        bool useHook;
        bool detachOnly; // removed from the tree but still alive
    };
    static UIElement* s_root;
    static bool s_detach;
    static UIButton* s_detached;
    const Row rows[] = {
        {"toggle, callback deletes on the press", 1, false, false},
        {"push, callback deletes on the release", 4, false, false},
        {"toggle, hook deletes", 1, true, false},
        {"toggle, hook detaches", 1, true, true},
        {"drag-start toggle, callback deletes", 0x20000001, false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto* button = new UIButton("Gone", kPress);
        button->SetBehaviour(row.behaviour);
        bool dragStarted = false;
        button->dragStartCallback = [&](UIButton*, PPoint) { dragStarted = true; };
        ButtonWindow bw(button);
        s_root = bw.root;
        s_detach = row.detachOnly;
        s_detached = nullptr;
        if (row.useHook)
        {
            button->SetHook(
                [](UIButton* self, PPoint, int, int, int)
                {
                    if (s_detach)
                    {
                        s_root->DetachItem(self);
                        s_detached = self;
                    }
                    else
                        s_root->RemoveElement(self);
                    // Declines: only the removal keeps the message back.
                    return false;
                });
        }
        else
        {
            button->SetPressCallback([&](UIButton* self) { bw.root->RemoveElement(self); });
        }
        bw.w.window->HandleMouseDown(20, 20, 0, 1, 1);
        bw.w.window->HandleMouseUp(20, 20);
        EXPECT_EQ(bw.root->CountChildren(), 0);
        EXPECT_FALSE(dragStarted);
        ASSERT_TRUE(bw.recorder->Flush(bw.w.window));
        EXPECT_TRUE(bw.recorder->Messages().empty());
        delete s_detached;
    }

    // Without a window there is nobody to ask: the button still notices its
    // own deletion.
    auto* lone = new UIButton("Lone", kPress);
    lone->SetBehaviour(kButtonToggle);
    bool called = false;
    lone->SetPressCallback(
        [&](UIButton* self)
        {
            called = true;
            delete self;
        });
    lone->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_TRUE(called);
}

TEST_F(UIButtonTest, ADragStartsOnlyWhenThePointerMovesAway)
{
    struct Row
    {
        const char* name;
        long long behaviour;
        int moveTo; // x the pointer moves to with the button held; 0 releases
        bool started;
    };
    const Row rows[] = {
        {"moved away", 0x20000001, 40, true},
        {"released in place", 0x20000001, 0, false},
        {"without the flag", 0x1, 40, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto* button = new UIButton("Drag me", kPress);
        button->SetBehaviour(row.behaviour);
        std::vector<PPoint> starts;
        button->dragStartCallback = [&](UIButton*, PPoint at) { starts.push_back(at); };
        ButtonWindow bw(button);
        bw.w.backend->UseVirtualClock(1000000);
        bw.w.backend->SetMouse(PPoint(20, 22), PPoint(20, 22), 1);
        const float x = row.moveTo != 0 ? float(row.moveTo) : 20.0f;
        bw.w.backend->ScriptPointer(
            {UIPointerEvent{1100000, PPoint(x, 22), row.moveTo != 0 ? 1u : 0u,
                            row.moveTo != 0 ? int(UIWindowBase::kTrackingLeftDrag)
                                            : int(UIWindowBase::kTrackingLeftUp)}});
        bw.w.window->HandleMouseDown(20, 22, 0, 1, 1);
        // The press is reported first, then the drag begins from its point.
        EXPECT_EQ(button->State(), 1);
        ASSERT_EQ(starts.size(), row.started ? 1u : 0u);
        if (row.started)
        {
            EXPECT_EQ(starts[0], PPoint(20, 22));
        }
        bw.w.backend->SetMouse(PPoint(x, 22), PPoint(x, 22), 0);
        bw.w.window->HandleMouseUp(int(x), 22);
    }
}

// ---- Bound state variables ----

TEST_F(UIButtonTest, ABoundVariableFollowsEveryStateChange)
{
    // A one-byte binding writes one byte: its neighbours stay as they are.
    struct Bytes
    {
        signed char before = 0x55;
        signed char state = 2;
        signed char after = 0x55;
    } bytes;
    UIElement parent(HORIZONTAL, "row", 1, 0);
    auto* button = new UIButton("B", 0u);
    auto* other = new UIButton("O", 0u);
    for (UIButton* b : {button, other})
    {
        b->SetBehaviour(0x21);
        b->SetFlags(b->Flags() | UI_RADIO_BUTTON);
        parent.AddElement(b);
    }
    button->SetStatePtr(&bytes.state);
    EXPECT_EQ(button->State(), 2); // shown at once
    other->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(bytes.state, 0); // switched off by a sibling
    button->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(bytes.state, 1);
    button->SetStateInternal(-3);
    EXPECT_EQ(bytes.state, -3);
    EXPECT_EQ(bytes.before, 0x55);
    EXPECT_EQ(bytes.after, 0x55);

    // An int binding holding 1 shows the on state; a press writes it.
    int wide = 1;
    button->SetStatePtr(&wide);
    EXPECT_EQ(button->State(), 1);
    EXPECT_FALSE(button->IsPressed());
    other->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(wide, 0);
    EXPECT_EQ(bytes.state, -3); // the old binding is let go

    // Unbound: nothing is written any more.
    button->SetStatePtr(static_cast<int*>(nullptr));
    button->SetState(1);
    EXPECT_EQ(wide, 0);
    EXPECT_EQ(button->State(), 1);
}

// ---- Radio groups ----

TEST_F(UIButtonTest, RadioSearchDepthFollowsTheFlags)
{
    // top
    //   parent: B, s0, odd (a plain element with the radio flag), g1: s1, g2: s2
    //   u0, ug1: u1
    struct Row
    {
        const char* name;
        UIFlags flags;
        // s0, s1, s2, u0, u1 afterwards (1 = left on)
        int states[5];
    };
    const Row rows[] = {
        {"parent, depth 0", UI_RADIO_BUTTON, {0, 1, 1, 1, 1}},
        {"parent, depth 1", UI_RADIO_BUTTON | UI_RADIO_BUTTON_CHECK_FIRST_CHILD, {0, 0, 1, 1, 1}},
        {"parent, depth 2", UI_RADIO_BUTTON | kUIRadioSearchTwoLevels, {0, 0, 0, 1, 1}},
        {"grandparent, depth 1", UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT, {0, 1, 1, 0, 0}},
        {"grandparent, depth 2",
         UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT | kUIRadioSearchTwoLevels,
         {0, 0, 1, 0, 0}},
        {"in parent alone: no group", UI_RADIO_BUTTON_IN_PARENT, {1, 1, 1, 1, 1}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto makeRadio = [](UIElement* group)
        {
            auto* b = new UIButton("r", 0u);
            b->SetBehaviour(0x21);
            b->SetFlags(b->Flags() | UI_RADIO_BUTTON);
            b->SetState(1);
            group->AddElement(b);
            return b;
        };
        UIElement top(VERTICAL, "top", 1, 0);
        auto* parent = new UIElement(HORIZONTAL, "parent", 1, 0);
        top.AddElement(parent);
        auto* button = new UIButton("B", 0u);
        button->SetBehaviour(0x21);
        button->SetFlags(button->Flags() | row.flags);
        parent->AddElement(button);
        UIButton* s0 = makeRadio(parent);
        auto* odd = new UIElement(UI_RADIO_BUTTON, 1, 10, 1, 10, 0, 0);
        parent->AddElement(odd);
        auto* g1 = new UIElement(VERTICAL, "g1", 1, 0);
        parent->AddElement(g1);
        UIButton* s1 = makeRadio(g1);
        auto* g2 = new UIElement(VERTICAL, "g2", 1, 0);
        g1->AddElement(g2);
        UIButton* s2 = makeRadio(g2);
        UIButton* u0 = makeRadio(&top);
        auto* ug1 = new UIElement(VERTICAL, "ug1", 1, 0);
        top.AddElement(ug1);
        UIButton* u1 = makeRadio(ug1);

        button->MouseDown(PPoint(1, 1), 1, 1, 0);
        EXPECT_EQ(button->State(), 1);
        const UIButton* others[5] = {s0, s1, s2, u0, u1};
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(others[i]->State(), row.states[i]) << i;
    }
}

// ---- Drag hover ----

TEST_F(UIButtonTest, DragHoverRunsOnTheWindowThreadUntilTheDragLeaves)
{
    auto* button = new UIButton("Drop here", kPress);
    ButtonWindow bw(button);
    UIWindowVisage* window = bw.w.window;
    std::atomic<int> calls{0};
    std::atomic<bool> onWindowThread{true};
    button->dragHoverCallback = [&](UIButton* self)
    {
        EXPECT_EQ(self, button);
        if (!pthread_equal(pthread_self(), window->Thread()))
            onWindowThread = false;
        calls++;
    };
    PMessage dragged(0x64726167); // 'drag'
    auto waitFor = [&](int count)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (calls.load() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return calls.load() >= count;
    };
    auto settle = [&]
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return bw.recorder->Flush(window);
    };

    // No delay, or no drag: no task.
    window->HandleMouseMove(20, 20, 0, &dragged);
    EXPECT_FALSE(button->IsDragHoverRunning());
    window->HandleMouseMove(150, 80, 0, nullptr);
    button->dragHoverDelay = 5000;
    window->HandleMouseMove(20, 20, 0, nullptr);
    EXPECT_FALSE(button->IsDragHoverRunning());
    window->HandleMouseMove(150, 80, 0, nullptr);

    // A delay alone: one call.
    window->HandleMouseMove(20, 20, 0, &dragged);
    EXPECT_TRUE(button->IsDragHoverRunning());
    ASSERT_TRUE(waitFor(1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls.load(), 1);
    window->HandleMouseMove(150, 80, 0, &dragged);
    EXPECT_FALSE(button->IsDragHoverRunning());

    // With an interval it repeats until the drag leaves.
    button->dragHoverInterval = 5000;
    window->HandleMouseMove(20, 20, 0, &dragged);
    ASSERT_TRUE(waitFor(4));
    window->HandleMouseMove(150, 80, 0, &dragged);
    ASSERT_TRUE(settle());
    const int afterLeaving = calls.load();
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls.load(), afterLeaving);
    EXPECT_TRUE(onWindowThread.load());

    // Removed while hovering: the task goes with it (ASan-clean).
    window->HandleMouseMove(20, 20, 0, &dragged);
    ASSERT_TRUE(waitFor(afterLeaving + 1));
    bw.root->RemoveElement(button);
    ASSERT_TRUE(settle());
    const int afterRemoval = calls.load();
    ASSERT_TRUE(settle());
    EXPECT_EQ(calls.load(), afterRemoval);
}

// ---- Setters and presets ----

TEST_F(UIButtonTest, SecondTextsAndSizeRequests)
{
    UIButton button("Label", 0u);
    // Without 0x100 or 0x200 the selected label stays out of the second text.
    button.SetSelectedLabel("On");
    EXPECT_EQ(button.SelectedLabel(), PString("On"));
    EXPECT_EQ(button.SecondText(), nullptr);
    button.Set2LineMode(true);
    EXPECT_EQ(button.Behaviour() & kButtonTwoLine, kButtonTwoLine);
    button.SetSelectedLabel(nullptr);
    EXPECT_EQ(button.SelectedLabel(), PString(""));
    button.SetSelectedLabel("Second");
    ASSERT_NE(button.SecondText(), nullptr);
    EXPECT_STREQ(button.SecondText()->Text(), "Second");
    button.Set2LineMode(false);
    EXPECT_EQ(button.Behaviour() & kButtonTwoLine, 0);

    button.SetShortcutDisplay(PString("Cmd-S"));
    EXPECT_STREQ(button.SecondText()->Text(), "Cmd-S");
    EXPECT_NE(button.Behaviour() & kButtonShortcutDisplay, 0);

    // Null corner texts become "" and keep their colour.
    button.Set2LineSpecialMode("a", 0xFF010101, nullptr, 0xFF020202, "c", 0xFF030303);
    EXPECT_NE(button.Behaviour() & kButtonTwoLineSpecial, 0);
    EXPECT_EQ(button.CornerText(0), PString("a"));
    EXPECT_EQ(button.CornerText(1), PString(""));
    EXPECT_EQ(button.CornerTextColor(1), 0u);
    EXPECT_EQ(button.CornerTextColor(2), 0xFF030303u);
    EXPECT_EQ(button.CornerText(7), PString(""));

    // A resizable button takes its new size with a new caption.
    auto* caption = new UIButton(nullptr, 0u);
    caption->SetBehaviour(kButtonCaption);
    caption->SetFlags(caption->Flags() | UI_ALLOW_H_RESIZE);
    ButtonWindow bw(caption);
    bw.w.window->LockViewHierarchy();
    caption->SetSelectedLabel("A caption");
    float pw = 0;
    caption->GetPreferredSize(&pw, nullptr);
    EXPECT_EQ(caption->Frame().Width(), pw);
    EXPECT_EQ(caption->Frame().Height(), 30.0f); // height kept
    bw.w.window->UnlockViewHierarchy();
}

TEST_F(UIButtonTest, OwnedImagesAreDeletedOnceAndOnlyTheirs)
{
    // LeakSanitizer finds an owned image that is never deleted, ASan one
    // deleted twice or one deleted that was only lent.
    PBufferWindow lent(PRect(0, 0, 4, 4), 4);
    {
        UIButton button("I", 0u);
        button.SetImageWithOwnerShip(new PBufferWindow(PRect(0, 0, 4, 4), 4), true,
                                     new PBufferWindow(PRect(0, 0, 4, 4), 4), true, &lent, false);
        // Replacing an owned image deletes it; the new one is only lent.
        button.SetImage(&lent, nullptr, nullptr);
        EXPECT_EQ(button.Image(), &lent);
        button.SetSelectedImage(new PBufferWindow(PRect(0, 0, 2, 2), 4));
        delete button.SelectedImage();
        button.SetSelectedImage(nullptr);
        button.SetImageWithOwnerShip(&lent, false, nullptr, false,
                                     new PBufferWindow(PRect(0, 0, 4, 4), 4), true);
    }
    EXPECT_EQ(lent.width, 4);
}

TEST_F(UIButtonTest, PresetsSetTheirBehaviourLayoutAndFlags)
{
    UIButton traditional("T", 0u);
    traditional.MakeTraditionalRadioButton();
    EXPECT_EQ(traditional.Behaviour(), 0x21);
    EXPECT_EQ(traditional.Layout(), kButtonLayoutRadio);
    EXPECT_EQ(
        traditional.Flags() &
            (UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT | UI_RADIO_BUTTON_CHECK_FIRST_CHILD),
        UIFlags(UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT | UI_RADIO_BUTTON_CHECK_FIRST_CHILD));

    struct Row
    {
        bool right;
        bool left;
        long long behaviour;
    };
    for (const Row& row : {Row{false, false, 0x21}, Row{true, false, 0x20021},
                           Row{false, true, 0x80021}, Row{true, true, 0xA0021}})
    {
        SCOPED_TRACE(row.behaviour);
        UIButton radio("R", 0u);
        int bound = 0;
        radio.SetStatePtr(&bound);
        radio.MakeRadioButton(1, "Pick", row.right, row.left);
        EXPECT_EQ(radio.Behaviour(), row.behaviour);
        EXPECT_EQ(radio.State(), 1);
        EXPECT_EQ(bound, 1);
        EXPECT_EQ(radio.SelectedColor(), 0xC00000u);
        EXPECT_EQ(radio.SelectedTextColor(), 0xF40000u);
        EXPECT_STREQ(radio.HelpText(), "Pick");
        EXPECT_EQ(radio.Weight(), -2.0f);
        EXPECT_EQ(radio.Flags() & (UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT),
                  UIFlags(UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT));
    }

    const float stringHeight = PFontEngine::Default()->GetStandardStringHeight();
    UIButton operations("Delete", 0u);
    operations.MakeOperationsButton("Deletes it");
    EXPECT_EQ(operations.Layout(), kButtonLayoutOperations);
    EXPECT_NE(operations.Behaviour() & kButtonHoverBackground, 0);
    EXPECT_EQ(operations.Color(), 0u);
    EXPECT_EQ(operations.SelectedColor(), 0u);
    EXPECT_EQ(operations.DisabledColor(), 0u);
    EXPECT_EQ(operations.MouseOverColor(), 0xF10000u);
    EXPECT_EQ(operations.CornerRadius(), unsigned(int(stringHeight + 2) / 4));
    EXPECT_NE(operations.Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN, 0u);
    EXPECT_STREQ(operations.HelpText(), "Deletes it");
    float minW, maxW, minH, maxH;
    operations.GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, 32.0f);
    EXPECT_EQ(maxW, 64000.0f);
    EXPECT_EQ(minH, 10.0f);
    EXPECT_EQ(maxH, stringHeight + 2);

    // An icon graphic shows its icon and never reacts to the mouse.
    UIButton icon("", 0u);
    PBufferWindow lent(PRect(0, 0, 4, 4), 4);
    icon.SetImage(&lent, &lent, &lent);
    icon.MakeIconGraphics(kWave, 20, 1.0f, 0xFF00FF00);
    EXPECT_EQ(icon.Behaviour(), 0x81);
    EXPECT_EQ(icon.Layout(), kButtonLayoutTool);
    ASSERT_NE(icon.Image(), nullptr);
    EXPECT_EQ(icon.Image()->GetPixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(icon.SelectedImage(), nullptr);
    EXPECT_EQ(icon.DisabledImage(), nullptr);
    EXPECT_EQ(icon.Ortho(), 0.5f);
    icon.MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(icon.State(), 0);
    // An unknown icon leaves the images as they were.
    icon.MakeIconGraphics(0x6E6F6E65, 20, 1.0f, 0);
    EXPECT_NE(icon.Image(), nullptr);
}

TEST_F(UIButtonTest, LabelsThatAreNotUTF8OrVeryLongAreKeptAndDrawn)
{
    const std::string invalid = "ab\xC3\x28\xFF\xFE\xE2\x82z";
    const std::string truncated = "\xF0\x9F\x98";
    // Drawing shortens a label one character at a time, so the drawn long
    // label stays at a length the sanitizer build measures quickly.
    const std::string longLabel(1000, 'W');
    const std::string hugeLabel(200000, 'W');
    PBufferWindow bitmap(PRect(0, 0, 200, 60), 4);
    for (const std::string& label : {invalid, truncated, longLabel, hugeLabel})
    {
        SCOPED_TRACE(label.size());
        const bool draw = label.size() < 100000;
        UIButton button(label.c_str(), 0u);
        EXPECT_EQ(std::string(button.Label().String()), label);
        button.SetFrame(PRect(0, 0, 120, 24));
        button.CalculatePreferredSize();
        if (draw)
            button.Render(&bitmap);
        button.Set2LineMode(true);
        button.SetSelectedLabel(label.c_str());
        EXPECT_EQ(std::string(button.SecondText()->Text()), label);
        button.SetLabel("x");
        button.SetLabel(label.c_str());
        EXPECT_EQ(std::string(button.Label().String()), label);
        if (draw)
            button.Render(&bitmap);
    }
}

} // namespace
