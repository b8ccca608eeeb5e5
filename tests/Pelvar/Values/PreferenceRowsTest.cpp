// The settings rows built from PreferenceCollectionItem on a running headless
// window: every kind's control is bound to its owner's variable, a user
// change through buttons, check box, menu, typed entry or the text editor
// lands in the variable and reaches the row's callback; rows without a
// callback still write the variable; kinds outside 0..7 build nothing;
// typed NaN and huge values clamp into the range.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Widgets/MenuFieldTestSupport.h"

#include "Object.h"
#include "PFontEngine.h"
#include "PString.h"
#include "PreferenceCollectionItem.h"
#include "PreferenceRows.h"
#include "UIButton.h"
#include "UIButtonGroup.h"
#include "UICheckBox.h"
#include "UIKitTextEditor.h"
#include "UILabelGroup.h"
#include "UIMenuField.h"
#include "UITextControl.h"
#include "UIUniversalController.h"
#include "UIUniversalControllerT.h"
#include "UIValueSelector.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{

using mseltest::WidgetWindow;
using Row = PreferenceCollectionItem;

// An owner with one row of each kind, declared after the variables they
// edit, as the settings panels do; the callbacks log what they were told.
class Panel : public Object
{
public:
    int snap = 0;
    int zoom = 4;
    int choice = 8;
    float gain = 1.0f;
    int channels = 1;
    int delay = 10;
    PString title{"Untitled"};
    signed char mode = 0;
    std::vector<int> reported;

    Row snapSwitch{this, &snap, "Editing", "Snap", Report(), "Snap to the grid"};
    Row zoomRange{this, &zoom, "View", "Zoom", Report(), 1, 16, "Zoom factor"};
    Row choiceRow{this, &choice,  "View", "Grid",      Report(), "Quarter",
                  4,    "Eighth", 8,      "Sixteenth", 16,       nullptr};
    Row gainRange{this, &gain, "Playback", "Gain", Report(), "%.1f dB", -60.0f, 6.0f, nullptr};
    Row channelFlags{this, &channels, "Playback", "Channels", false, "Left",
                     1,    "Right",   2,          "Centre",   4,     nullptr};
    Row delayRange{this, &delay, "Playback", "Delay", Report(), "%d ms", 0, 500, "Start delay"};
    Row titleText{this, &title, "Editing", "Title", "The song's title"};
    Row modeChoice{this, &mode, "View", "Mode", "Off", -1, "Auto", 0, "Wide", 200, nullptr};

private:
    Row::Callback Report()
    {
        return [this](int value) { reported.push_back(value); };
    }
};

class PreferenceRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        InstallPreferenceRows();
    }
    void TearDown() override { PFontEngine::Release(); }
};

// A built row in a running window, laid out under the view-hierarchy lock
// as the looper would lay it out.
struct Placed
{
    // Controllers only build their presentations (every one stays at the
    // origin, so a press at (1, 1) reaches whichever is asked); the other
    // rows are laid out in full so that presses land on real boxes.
    explicit Placed(UIElement* row, bool virtualClock = false, bool fullLayout = true)
        : element(row), w(row, PRect(0, 0, 290, 40), virtualClock)
    {
        EXPECT_TRUE(w.window->LockViewHierarchy());
        if (fullLayout)
            row->CalculateLayout(290, 40);
        else
            row->CalculateLayoutBottomToTop();
        w.window->UnlockViewHierarchy();
    }
    UIElement* element;
    WidgetWindow w;
};

// The control inside a kind 1, 3, 5 or 6 row's horizontal group.
UIElement* ControlOf(UIElement* row)
{
    if (row->GroupKind() != HORIZONTAL || row->CountChildren() != 1)
        return nullptr;
    auto* label = dynamic_cast<UILabelGroup*>(row->ChildAt(0));
    if (label == nullptr || label->CountChildren() != 1)
        return nullptr;
    return label->ChildAt(0);
}

UIButton* ButtonOf(UIButtonGroup* group, int i)
{
    return static_cast<UIButton*>(group->ChildAt(i));
}

// Opens the classic selector's typed entry with a click on its label part.
template <typename T> void TypeInto(Placed& p, UIValueSelector<T>* selector, const char* typed)
{
    const PRect f = selector->Frame();
    p.w.backend->SetMouse(PPoint(f.left + 4, f.top + 8), PPoint(f.left + 4, f.top + 8), 0);
    selector->MouseDown(PPoint(f.left + 4, f.top + 8), 1, 1, 0);
    UIKitTextEditor* kit = p.w.window->KitTextEditor();
    ASSERT_NE(kit, nullptr);
    kit->SetText("");
    p.w.backend->TypeText(typed);
    p.w.backend->PressEnter();
    EXPECT_EQ(p.w.window->KitTextEditor(), nullptr);
}

} // namespace

TEST_F(PreferenceRowsTest, WithoutABuilderRowsBuildNothing)
{
    Panel panel;
    PreferenceCollectionItem::SetPreferenceUIBuilder(nullptr);
    EXPECT_EQ(panel.snapSwitch.GenerateUI(100), nullptr);
    EXPECT_EQ(panel.titleText.GenerateUI(100), nullptr);
    // Installing twice is harmless; a null row builds nothing.
    InstallPreferenceRows();
    InstallPreferenceRows();
    EXPECT_EQ(BuildPreferenceRow(nullptr, 100), nullptr);
    UIElement* row = panel.snapSwitch.GenerateUI(100);
    EXPECT_NE(row, nullptr);
    delete row;
}

TEST_F(PreferenceRowsTest, SwitchRowTogglesBetweenOffAndOn)
{
    Panel panel;
    auto* c = dynamic_cast<UIUniversalController*>(panel.snapSwitch.GenerateUI(120));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Type(), UNI_SINGLE);
    EXPECT_EQ(c->Options(), UNI_CHECKBOX);
    EXPECT_STREQ(c->HelpText(), "Snap to the grid");
    ASSERT_EQ(c->CountStates(), 2);
    EXPECT_EQ(c->StateAt(0)->label, "off");
    EXPECT_EQ(c->StateAt(1)->label, "on");
    Placed p(c);
    ASSERT_NE(c->CheckBox(), nullptr);
    c->CheckBox()->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(panel.snap, 1);
    c->CheckBox()->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(panel.snap, 0);
    EXPECT_EQ(panel.reported, (std::vector<int>{1, 0}));
}

TEST_F(PreferenceRowsTest, ChoiceAndFlagRowsWriteTheirStates)
{
    Panel panel;
    auto* choice = dynamic_cast<UIUniversalController*>(panel.choiceRow.GenerateUI(80));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->Type(), UNI_SINGLE);
    EXPECT_EQ(choice->Options(), UNI_MENU | UNI_BUTTONS);
    EXPECT_TRUE(choice->HelpText() == nullptr || *choice->HelpText() == '\0');
    EXPECT_EQ(choice->GetValue(), 8);
    {
        Placed p(choice, false, false);
        ASSERT_NE(choice->MenuField(), nullptr);
        p.w.backend->ScriptMenuChoices({"Sixteenth"});
        // The field sits right of the caption; the press must hit its box.
        const PRect f = choice->MenuField()->Frame();
        choice->MenuField()->MouseDown(PPoint((f.left + f.right) / 2, (f.top + f.bottom) / 2), 1, 1,
                                       0);
        EXPECT_EQ(panel.choice, 16);
        ASSERT_NE(choice->ButtonGroup(), nullptr);
        ButtonOf(choice->ButtonGroup(), 0)->MouseDown(PPoint(1, 1), 1, 1, 0);
        EXPECT_EQ(panel.choice, 4);
        EXPECT_EQ(panel.reported, (std::vector<int>{16, 4}));
    }

    // Kind 4 has no callback: the bits still land in the variable.
    auto* flags = dynamic_cast<UIUniversalController*>(panel.channelFlags.GenerateUI(80));
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->Type(), UNI_BITMASK);
    EXPECT_EQ(flags->on_change, nullptr);
    Placed p(flags);
    ASSERT_NE(flags->ButtonGroup(), nullptr);
    ButtonOf(flags->ButtonGroup(), 2)->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(panel.channels, 5);
    ButtonOf(flags->ButtonGroup(), 0)->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(panel.channels, 4);
    EXPECT_EQ(panel.reported, (std::vector<int>{16, 4}));
}

TEST_F(PreferenceRowsTest, SignedCharRowCutsValuesAndReportsThemSignExtended)
{
    Panel panel;
    std::vector<int> told;
    signed char mode = -1;
    Row row(nullptr, &mode, "View", nullptr, "Off", -1, "Auto", 0, "Wide", 200, nullptr);
    auto* c = dynamic_cast<UIUniversalControllerT<signed char>*>(row.GenerateUI(60));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetValue(), -1);
    ASSERT_EQ(c->CountStates(), 3);
    // 200 cut to 8 bits.
    EXPECT_EQ(c->StateAt(2)->value, -56);
    Placed p(c);
    ASSERT_NE(c->MenuField(), nullptr);
    p.w.backend->ScriptMenuChoices({"Wide"});
    c->MenuField()->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(mode, static_cast<signed char>(-56));

    // A row without a callback installs none.
    auto* plain =
        dynamic_cast<UIUniversalControllerT<signed char>*>(panel.modeChoice.GenerateUI(60));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->on_change, nullptr);
    delete plain;
}

TEST_F(PreferenceRowsTest, RangeRowsTypedEntryClampsAndReports)
{
    struct Case
    {
        const char* typed;
        int zoom;
    };
    const std::string huge(400, '9');
    const Case cases[] = {{"12", 12}, {"-5", 1}, {huge.c_str(), 16}, {"nan", 1}, {"abc", 1}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.typed);
        Panel panel;
        UIElement* row = panel.zoomRange.GenerateUI(90);
        ASSERT_NE(row, nullptr);
        auto* selector = dynamic_cast<UIValueSelector<int>*>(ControlOf(row));
        ASSERT_NE(selector, nullptr);
        EXPECT_EQ(selector->format, "%d");
        EXPECT_EQ(selector->variable, &panel.zoom);
        EXPECT_STREQ(selector->HelpText(), "Zoom factor");
        auto* label = static_cast<UILabelGroup*>(row->ChildAt(0));
        EXPECT_EQ(label->Label(), "Zoom");
        EXPECT_EQ(label->ConfiguredDivider(), 90.0f);
        EXPECT_EQ(label->CaptionColour(), 0xFF0000u);
        Placed p(row, true);
        TypeInto(p, selector, k.typed);
        EXPECT_EQ(panel.zoom, k.zoom);
        EXPECT_EQ(panel.reported, (std::vector<int>{k.zoom}));
    }
}

TEST_F(PreferenceRowsTest, FormattedAndFloatRangeRows)
{
    Panel panel;
    UIElement* delayRow = panel.delayRange.GenerateUI(90);
    auto* delay = dynamic_cast<UIValueSelector<int>*>(ControlOf(delayRow));
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->format, "%d ms");
    {
        Placed p(delayRow, true);
        TypeInto(p, delay, "250");
        EXPECT_EQ(panel.delay, 250);
    }

    UIElement* gainRow = panel.gainRange.GenerateUI(90);
    auto* gain = dynamic_cast<UIValueSelector<float>*>(ControlOf(gainRow));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->format, "%.1f dB");
    EXPECT_EQ(gain->step, 1.0f);
    Placed p(gainRow, true);
    // The float reaches the callback truncated toward zero.
    TypeInto(p, gain, "-7");
    EXPECT_EQ(panel.gain, -7.0f);
    TypeInto(p, gain, "nan");
    EXPECT_GE(panel.gain, -60.0f);
    EXPECT_LE(panel.gain, 6.0f);
    TypeInto(p, gain, "1e30");
    EXPECT_EQ(panel.gain, 6.0f);
    ASSERT_EQ(panel.reported.size(), 4u);
    EXPECT_EQ(panel.reported[0], 250);
    EXPECT_EQ(panel.reported[1], -7);
    EXPECT_EQ(panel.reported[3], 6);
}

// A float range wider than int: the reported value saturates instead of
// overflowing the conversion.
TEST_F(PreferenceRowsTest, FloatRowReportsSaturatedInts)
{
    float wide = 0.0f;
    std::vector<int> told;
    Row row(
        nullptr, &wide, "View", "Wide", [&](int v) { told.push_back(v); }, "%.0f", -1e30f, 1e30f,
        nullptr);
    UIElement* built = row.GenerateUI(60);
    auto* selector = dynamic_cast<UIValueSelector<float>*>(ControlOf(built));
    ASSERT_NE(selector, nullptr);
    Placed p(built, true);
    const std::string big = "1" + std::string(20, '0');
    TypeInto(p, selector, big.c_str());
    TypeInto(p, selector, ("-" + big).c_str());
    EXPECT_FLOAT_EQ(wide, -1e20f);
    EXPECT_EQ(told, (std::vector<int>{INT_MAX, INT_MIN}));
}

TEST_F(PreferenceRowsTest, RangeRowWithoutVariableIsUnbound)
{
    Row loose(nullptr, static_cast<int*>(nullptr), "View", "Loose", 5, 9, nullptr);
    UIElement* row = loose.GenerateUI(50);
    auto* selector = dynamic_cast<UIValueSelector<int>*>(ControlOf(row));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->variable, nullptr);
    EXPECT_EQ(selector->on_change, nullptr);
    delete row;
}

TEST_F(PreferenceRowsTest, TextRowsCopyTheConfirmedText)
{
    Panel panel;
    UIElement* row = panel.titleText.GenerateUI(70);
    auto* field = dynamic_cast<UITextControl*>(ControlOf(row));
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->Text(), "Untitled");
    EXPECT_STREQ(field->HelpText(), "The song's title");
    UILayoutRule code = 0;
    float operand = 0;
    ASSERT_TRUE(field->GetLayoutRule(0, &code, &operand));
    EXPECT_EQ(code, static_cast<UILayoutRule>(UI_SET_MINW)); // set to the operand
    EXPECT_EQ(operand, 200.0f);
    {
        Placed p(row);
        field->EditNow();
        UIKitTextEditor* kit = p.w.window->KitTextEditor();
        ASSERT_NE(kit, nullptr);
        kit->SetText("");
        p.w.backend->TypeText("Night Song");
        p.w.backend->PressEnter();
        EXPECT_EQ(panel.title, "Night Song");
    }

    // "nolabel" gives the bare field.
    PString note;
    Row bare(&panel, &note, "Editing", "nolabel", nullptr);
    UIElement* built = bare.GenerateUI(70);
    auto* bareField = dynamic_cast<UITextControl*>(built);
    ASSERT_NE(bareField, nullptr);
    EXPECT_STREQ(bareField->Text(), "");
    Placed p(bareField);
    bareField->EditNow();
    ASSERT_NE(p.w.window->KitTextEditor(), nullptr);
    p.w.backend->TypeText("x");
    p.w.backend->PressEnter();
    EXPECT_EQ(note, "x");
}
