// The universal controller and its typed form on a running headless window:
// presentation by width (the caption hides in one, moves above in the
// other), AddStates parsing, user choices through buttons, check box and
// menu for types 1 to 3, the order of the bindings, refreshes from a data
// item, the typed form's menu rules, and stale states after MakeEmpty.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Widgets/MenuFieldTestSupport.h"

#include "DataItem.h"
#include "PFontEngine.h"
#include "TData.h"
#include "UIButton.h"
#include "UIButtonGroup.h"
#include "UICheckBox.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UIUniversalController.h"
#include "UIUniversalControllerT.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace
{

using mseltest::WidgetWindow;

// Objects a test body creates are destroyed when it returns, which gtest does before TearDown, so
// windows and controllers are gone by the time the text engine is released. Anything kept in the
// fixture itself would outlive that release.
class UniversalControllerTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

// Holds a controller in a running window and runs layout passes under the
// view-hierarchy lock, as the looper would.
template <class C> struct Harness
{
    // The members are initialised in declaration order, so c is set before the window receives the
    // control. Build runs in the constructor body, so states, options and bindings have to be set
    // on the controller before the harness is made if the first build is to see them. The harness
    // itself does not delete c.
    explicit Harness(C* control) : c(control), w(control, PRect(0, 0, 300, 40)) { Build(); }

    // ASSERT_TRUE leaves just this function when the lock fails: fn does not run and the test body
    // carries on. That is also why Locked must return void and why callers preset a result before
    // passing a lambda that fills it.
    template <typename F> void Locked(F fn)
    {
        ASSERT_TRUE(w.window->LockViewHierarchy());
        fn();
        w.window->UnlockViewHierarchy();
    }
    void Build()
    {
        Locked([&] { c->CalculateLayoutBottomToTop(); });
    }
    // Runs one top-to-bottom pass at the given width and a fixed height of 30, and returns what
    // the layout returns. The expectations below read true as a changed arrangement that calls for
    // another pass. A failed lock yields false.
    bool Pass(float width)
    {
        bool again = false;
        Locked([&] { again = c->CalculateLayoutTopToBottom(width, 30); });
        return again;
    }
    // The cast is unchecked, so i must be a valid child index and the group must hold nothing but
    // buttons. It also needs a controller whose options include UNI_BUTTONS, because the group is
    // dereferenced directly.
    UIButton* Button(int i) { return static_cast<UIButton*>(c->ButtonGroup()->ChildAt(i)); }
    // Calls the handler directly with one click of button 1 and no modifiers. No event passes
    // through the window, so a hidden button can be pressed as well.
    void Press(int i) { Button(i)->MouseDown(PPoint(1, 1), 1, 1, 0); }
    void Choose(const char* label)
    {
        // The answer has to be queued before the press, because the press opens the menu and the
        // backend then answers from its script by label.
        w.backend->ScriptMenuChoices({label});
        c->MenuField()->MouseDown(PPoint(1, 1), 1, 1, 0);
    }
    // Collects the states in child order, so position i in the result belongs to the button that
    // Press(i) would hit. For a bitmask with states 1, 2 and 4 and the value 5 the result is {1,
    // 0, 1}.
    std::vector<int> ButtonStates()
    {
        std::vector<int> states;
        for (int i = 0; i < c->ButtonGroup()->CountChildren(); i++)
            states.push_back(Button(i)->State());
        return states;
    }

    C* c;
    WidgetWindow w;
};

float PreferredWidth(UIElement* e)
{
    float width = 0;
    e->GetPreferredSize(&width, nullptr);
    return width;
}

// Hiding is kept as a count, so any positive number means hidden, however often it was hidden.
bool Hidden(UIElement* e)
{
    return e->HiddenCounter() > 0;
}

// The menu as text: "-" for a separator, "(x)" around a disabled label,
// "*" before a marked one.
std::string MenuText(UIMenuField* field)
{
    // The result starts empty and stays so for a menu without items, which the stale-state test
    // relies on. A marked item that is also disabled would read "*(x)", because the mark is
    // written before the label is wrapped.
    std::string text;
    UIPopUp* menu = field->Menu();
    for (int i = 0; i < menu->CountItems(); i++)
    {
        UIMenuItem* item = menu->ItemAt(i);
        if (!text.empty())
            text += ",";
        if (item->IsSeparator())
        {
            // A separator is written without asking for its label, mark or enabled state. The
            // comma was already added above, so skipping the rest keeps the list well formed, as
            // in "-,(word),*plain".
            text += "-";
            continue;
        }
        if (item->IsMarked())
            text += "*";
        text += item->IsEnabled() ? item->Label() : std::string("(") + item->Label() + ")";
    }
    return text;
}

// Layout passes on a detached controller: a window would lay it out again at
// its own width on its looper thread between the test's passes.
template <class C> struct Detached
{
    // The bottom-to-top pass runs at once, so the caption, button group and menu field can be
    // measured straight after construction. Label and states must therefore be set beforehand.
    explicit Detached(C* control) : c(control) { c->CalculateLayoutBottomToTop(); }
    // Detached owns the controller, so it must come from new and must not also be given to a
    // window.
    ~Detached() { delete c; }
    bool Pass(float width) { return c->CalculateLayoutTopToBottom(width, 30); }
    C* c;
};

} // namespace

// Checks the width thresholds one by one. What counts is the width left beside the caption: more
// than the group's width gives buttons, more than 40 gives the menu, less gives no presentation,
// and below 10 the caption itself goes.
TEST_F(UniversalControllerTest, PresentationFollowsWidthAndCaptionHides)
{
    auto* c = new UIUniversalController(UNI_SINGLE, UNI_MENU | UNI_BUTTONS);
    c->SetLabel("Overlapped notes:")->AddStates("Off|0|Parallel notes|1|Stacked notes|2");
    Detached<UIUniversalController> h(c);
    ASSERT_EQ(c->Presentation(), UNI_PRESENTATION_BUTTONS);
    ASSERT_NE(c->LabelElement(), nullptr);
    const float label = PreferredWidth(c->LabelElement());
    const float buttons = PreferredWidth(c->ButtonGroup());
    // Keeps the later steps meaningful: with a group no wider than 41 points, the pass at label +
    // 41 could not tell the menu's threshold from the buttons' threshold.
    ASSERT_GT(buttons, 41);

    // The free width is one point more than the group needs, so the buttons stay and the pass
    // reports no change.
    EXPECT_FALSE(h.Pass(label + buttons + 1));
    EXPECT_EQ(c->Presentation(), UNI_PRESENTATION_BUTTONS);
    EXPECT_TRUE(Hidden(c->MenuField()));

    // Equal to the group's width no longer fits: the menu field takes over.
    EXPECT_TRUE(h.Pass(label + buttons));
    EXPECT_EQ(c->Presentation(), UNI_PRESENTATION_MENU);
    EXPECT_FALSE(Hidden(c->MenuField()));
    EXPECT_TRUE(Hidden(c->ButtonGroup()));
    // With 41 points free the menu still fits, and with 40 in the next step it does not, so the
    // pair pins the limit to the point.
    h.Pass(label + 41);
    EXPECT_EQ(c->Presentation(), UNI_PRESENTATION_MENU);

    // Nothing fits: no presentation, the menu field stays visible.
    EXPECT_TRUE(h.Pass(label + 40));
    EXPECT_EQ(c->Presentation(), UNI_PRESENTATION_NONE);
    EXPECT_FALSE(Hidden(c->MenuField()));
    EXPECT_FALSE(Hidden(c->LabelElement()));

    // Below 10 points beside the caption it hides; widening shows it again.
    EXPECT_TRUE(h.Pass(label + 9));
    EXPECT_TRUE(Hidden(c->LabelElement()));
    // Coming back takes two passes. The first one restores the caption and asks for another, and
    // the second chooses the buttons for the width that is then free, which is why both passes are
    // expected to return true.
    EXPECT_TRUE(h.Pass(label + buttons + 5));
    EXPECT_FALSE(Hidden(c->LabelElement()));
    EXPECT_TRUE(h.Pass(label + buttons + 5));
    EXPECT_EQ(c->Presentation(), UNI_PRESENTATION_BUTTONS);
    EXPECT_TRUE(Hidden(c->MenuField()));
    EXPECT_FALSE(Hidden(c->ButtonGroup()));
}

// The typed form keeps its caption visible at any width tried here and changes the group kind
// instead: 1 with the caption beside the field, 2 with the caption above it.
TEST_F(UniversalControllerTest, TypedCaptionMovesAboveInsteadOfHiding)
{
    auto* c = new UIUniversalControllerT<int>(UNI_SINGLE, UNI_MENU | UNI_BUTTONS);
    c->SetLabel("Grid:")->AddStates("No|0|Yes|1");
    Detached<UIUniversalControllerT<int>> h(c);
    const float label = PreferredWidth(c->LabelElement());

    // Five points beside the caption would hide it in the untyped form. Here the pass switches to
    // kind 2 and asks for another pass, leaving the choice of presentation to that one.
    EXPECT_TRUE(h.Pass(label + 5));
    EXPECT_EQ(c->GroupKind(), 2);
    EXPECT_FALSE(Hidden(c->LabelElement()));
    // Same arrangement: the presentation is chosen from the same free width.
    EXPECT_TRUE(h.Pass(label + 5));
    EXPECT_EQ(c->Presentation(), UNI_PRESENTATION_NONE);

    // The way back is also split in two: this pass restores kind 1, and the following one, with
    // 500 points free, picks the buttons.
    EXPECT_TRUE(h.Pass(label + 500));
    EXPECT_EQ(c->GroupKind(), 1);
    h.Pass(label + 500);
    EXPECT_EQ(c->Presentation(), UNI_PRESENTATION_BUTTONS);
}

// Each row feeds one text of alternating labels and values, separated by bars, and lists the
// states that must result. A label with no value behind it is dropped, so "A|1|B" gives one state.
TEST_F(UniversalControllerTest, AddStatesParsing)
{
    struct Row
    {
        const char* text;
        std::vector<int> values;
        std::vector<std::string> labels;
    };
    // The values follow C number syntax: 0x10 is 16, 010 is octal and gives 8, and a word gives 0.
    // Numbers beyond int end at INT_MAX or INT_MIN. A lone bar still makes one state, with an
    // empty label and the value 0, whereas null, an empty text or a text without a bar makes none.
    const Row rows[] = {
        {"A|1|B|2", {1, 2}, {"A", "B"}},
        {"A|1|B", {1}, {"A"}},
        {"A|1|", {1}, {"A"}},
        {"Hex|0x10|Oct|010|Neg|-5", {16, 8, -5}, {"Hex", "Oct", "Neg"}},
        {"no bar", {}, {}},
        {"", {}, {}},
        {nullptr, {}, {}},
        {"|", {0}, {""}},
        {"Huge|99999999999999999999|Low|-99999999999", {INT_MAX, INT_MIN}, {"Huge", "Low"}},
        {"Word|abc", {0}, {"Word"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text != nullptr ? row.text : "(null)");
        UIUniversalController c(UNI_SINGLE, UNI_MENU);
        c.AddStates(row.text);
        // This has to be an ASSERT, since the loop below indexes the states by the expected count
        // and would dereference a missing one.
        ASSERT_EQ(c.CountStates(), static_cast<int>(row.values.size()));
        for (size_t i = 0; i < row.values.size(); i++)
        {
            EXPECT_EQ(c.StateAt(int(i))->value, row.values[i]);
            EXPECT_STREQ(c.StateAt(int(i))->label.String(), row.labels[i].c_str());
        }
    }
    // The byte-wide form clamps instead of wrapping.
    UIUniversalControllerT<signed char> bytes(UNI_SINGLE, UNI_MENU);
    // Wrapping to eight bits would turn 300 into 44 and -300 into -44. The expected results are
    // the ends of the range, 127 and -128, while -7 passes unchanged.
    bytes.AddStates("Big|300|Small|-300|Ok|-7");
    ASSERT_EQ(bytes.CountStates(), 3);
    EXPECT_EQ(bytes.StateAt(0)->value, 127);
    EXPECT_EQ(bytes.StateAt(1)->value, -128);
    EXPECT_EQ(bytes.StateAt(2)->value, -7);
}

TEST_F(UniversalControllerTest, LookupsAndNullTexts)
{
    UIUniversalController c(UNI_SINGLE, UNI_MENU);
    // A null label is accepted and stored as an empty text. Value 4 is added twice on purpose: the
    // lookup below must return the first match, which is the empty label and not "Four".
    c.SetLabel(nullptr)->AddState(nullptr, 4)->AddState("Four", 4)->AddState("Five", 5);
    EXPECT_STREQ(c.StringForValue(4), "");
    EXPECT_EQ(c.StringForValue(6), nullptr);
    EXPECT_EQ(c.ValueForString("Five"), 5);
    // An unknown text gives -1, so a state whose own value is -1 cannot be told from a miss by
    // this call. In the other direction a miss is null, which stays distinct from an empty label.
    EXPECT_EQ(c.ValueForString("six"), -1);
    // The cast gives the null pointer a type, so that the call picks the text form of the lookup.
    EXPECT_EQ(c.ValueForString(static_cast<const char*>(nullptr)), -1);
    c.SetValue(5);
    EXPECT_STREQ(c.GetValueString(), "Five");
    // A value that no state has is accepted as it is. It just has no text, so callers of
    // GetValueString must be ready for null.
    c.SetValue(9);
    EXPECT_EQ(c.GetValueString(), nullptr);
}

TEST_F(UniversalControllerTest, BitmaskButtons)
{
    // 5 is 1 + 4, so the first and third buttons start pressed. Pressing the second adds 2 and
    // gives 7, then pressing the first takes 1 away and gives 6. The variable is declared before
    // the harness because the controller keeps writing through its address.
    int value = 5;
    auto* c = new UIUniversalController(UNI_BITMASK, UNI_BUTTONS);
    c->AddStates("One|1|Two|2|Four|4")->SetExternalData(&value);
    int changes = 0;
    c->on_change = [&](UIUniversalController*, ui_action action)
    {
        EXPECT_EQ(action, 0);
        changes++;
    };
    Harness<UIUniversalController> h(c);
    EXPECT_EQ(h.ButtonStates(), (std::vector<int>{1, 0, 1}));
    h.Press(1);
    EXPECT_EQ(value, 7);
    h.Press(0);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(h.ButtonStates(), (std::vector<int>{0, 1, 1}));

    auto* t = new UIUniversalControllerT<signed char>(UNI_BITMASK, UNI_BUTTONS);
    // The same rule on a byte-wide variable: pressing the third button clears bit 4 of 5 and
    // leaves 1.
    signed char byte = 5;
    t->AddStates("One|1|Two|2|Four|4")->SetExternalData(&byte);
    Harness<UIUniversalControllerT<signed char>> ht(t);
    EXPECT_EQ(ht.ButtonStates(), (std::vector<int>{1, 0, 1}));
    ht.Press(2);
    EXPECT_EQ(byte, 1);
}

TEST_F(UniversalControllerTest, SingleStateButtonTogglesBetweenZeroAndItsValue)
{
    int value = 0;
    auto* c = new UIUniversalController(UNI_SINGLE, UNI_BUTTONS);
    // With one state there is nothing to choose between, so the button acts as a switch: 0 becomes
    // 9 on the first press and 9 becomes 0 on the second.
    c->AddState("Loop", 9)->SetExternalData(&value);
    Harness<UIUniversalController> h(c);
    EXPECT_EQ(h.ButtonStates(), (std::vector<int>{0}));
    h.Press(0);
    EXPECT_EQ(value, 9);
    h.Press(0);
    EXPECT_EQ(value, 0);
}

TEST_F(UniversalControllerTest, SingleChoiceButtonsAreExclusive)
{
    auto* c = new UIUniversalController(UNI_SINGLE, UNI_BUTTONS);
    c->AddStates("A|10|B|20|C|30");
    Harness<UIUniversalController> h(c);
    // Nothing is bound here, so the choice is read back from the controller. It starts at a value
    // none of the states has, and each press replaces the value and releases the button chosen
    // before.
    h.Press(2);
    EXPECT_EQ(c->GetValue(), 30);
    h.Press(0);
    EXPECT_EQ(c->GetValue(), 10);
    EXPECT_EQ(h.ButtonStates(), (std::vector<int>{1, 0, 0}));
}

TEST_F(UniversalControllerTest, FlagsButtonsOnlyTouchTheirState)
{
    auto* c = new UIUniversalController(UNI_FLAGS, UNI_BUTTONS);
    c->AddStates("A|1|B|2");
    int changes = 0;
    c->on_change = [&](UIUniversalController*, ui_action) { changes++; };
    Harness<UIUniversalController> h(c);
    // For this type the press lands in the state's selected flag. The common value stays 0 and
    // on_change stays silent, so code that needs these choices has to read the flags.
    h.Press(1);
    EXPECT_TRUE(c->StateAt(1)->selected);
    EXPECT_FALSE(c->StateAt(0)->selected);
    EXPECT_EQ(c->GetValue(), 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(UniversalControllerTest, CheckBox)
{
    auto* c = new UIUniversalController(UNI_SINGLE, UNI_CHECKBOX);
    // With two states the first is the unticked value and the second the ticked one. The
    // controller starts at 0, which is not 3, so the box is ticked before anything was chosen. A
    // click then writes 3 or 7, whichever the new tick stands for.
    c->AddStates("off|3|on|7");
    Harness<UIUniversalController> h(c);
    ASSERT_EQ(c->Presentation(), UNI_PRESENTATION_CHECKBOX);
    // Any value but the first state's ticks the box.
    EXPECT_EQ(c->CheckBox()->State(), 1);
    c->SetValue(3);
    EXPECT_EQ(c->CheckBox()->State(), 0);
    c->CheckBox()->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(c->GetValue(), 7);
    c->CheckBox()->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(c->GetValue(), 3);
    c->SetValue(100);
    EXPECT_EQ(c->CheckBox()->State(), 1);

    // One state: the tick lives in its selected flag, the value stays.
    auto* one = new UIUniversalController(UNI_SINGLE, UNI_CHECKBOX);
    one->AddState("Solo", 4);
    Harness<UIUniversalController> h1(one);
    one->CheckBox()->MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_TRUE(one->StateAt(0)->selected);
    EXPECT_EQ(one->GetValue(), 0);
    // The refresh must take the tick from the selected flag. Taken from the value, which is still
    // 0, it could lose the user's choice.
    one->UpdateCurrentUIElement();
    EXPECT_EQ(one->CheckBox()->State(), 1);

    // Three states build no check box: nothing is shown.
    auto* three = new UIUniversalController(UNI_SINGLE, UNI_CHECKBOX);
    three->AddStates("a|1|b|2|c|3");
    Harness<UIUniversalController> h3(three);
    EXPECT_EQ(three->CheckBox(), nullptr);
    EXPECT_EQ(three->Presentation(), UNI_PRESENTATION_NONE);
    // Setting a value must work without any element to show it, and the value must still be kept.
    three->SetValue(2);
    EXPECT_EQ(three->GetValue(), 2);
}

// The same gesture means something different for each type: a single choice replaces the value, a
// bitmask toggles one bit, and flags toggle the state's own mark.
TEST_F(UniversalControllerTest, MenuChoicesByType)
{
    auto* single = new UIUniversalController(UNI_SINGLE, UNI_MENU);
    single->AddStates("Rectangle|0|Narrowing|1|Notched|2");
    Harness<UIUniversalController> hs(single);
    ASSERT_EQ(single->Presentation(), UNI_PRESENTATION_MENU);
    hs.Choose("Notched");
    EXPECT_EQ(single->GetValue(), 2);
    EXPECT_EQ(MenuText(single->MenuField()), "Rectangle,Narrowing,*Notched");

    auto* mask = new UIUniversalController(UNI_BITMASK, UNI_MENU);
    mask->AddStates("Red|1|Green|2|Blue|4");
    Harness<UIUniversalController> hm(mask);
    // No bit is set yet, so the field shows a general text instead of a state's label.
    EXPECT_STREQ(mask->MenuField()->MenuLabel(), "Select");
    hm.Choose("Green");
    hm.Choose("Blue");
    EXPECT_EQ(mask->GetValue(), 6);
    // Green and Blue gave 2 + 4 = 6. Choosing Green again toggles its bit off, so 4 remains and
    // Blue alone keeps its mark.
    hm.Choose("Green");
    EXPECT_EQ(mask->GetValue(), 4);
    EXPECT_EQ(MenuText(mask->MenuField()), "Red,Green,*Blue");

    // Type 2: the toggled mark becomes the state's flag.
    auto* flags = new UIUniversalController(UNI_FLAGS, UNI_MENU);
    flags->AddStates("X|1|Y|2");
    Harness<UIUniversalController> hf(flags);
    hf.Choose("Y");
    EXPECT_TRUE(flags->StateAt(1)->selected);
    EXPECT_EQ(MenuText(flags->MenuField()), "X,*Y");
    hf.Choose("Y");
    EXPECT_FALSE(flags->StateAt(1)->selected);
}

// Each listener writes a line that includes what the later bindings hold at that moment, so the
// recorded texts prove the order: typed data, data item, external integer, then on_change.
TEST_F(UniversalControllerTest, BindingsAreWrittenInOrder)
{
    TData<int> typed(0);
    DataItem item(0u);
    int external = 0;
    std::vector<std::string> seen;
    auto* c = new UIUniversalController(typed, UNI_BUTTONS);
    c->AddStates("A|1|B|2");
    // The data item hears of the value before the external integer has it.
    typed.Subscribe([&](TData<int>* t) { seen.push_back("typed " + std::to_string(t->Get())); });
    item.Subscribe(
        [&](DataItem* i)
        {
            seen.push_back("item " + std::to_string(i->GetInt32()) + " external " +
                           std::to_string(external));
        });
    c->on_change = [&](UIUniversalController* u, ui_action)
    {
        seen.push_back("change " + std::to_string(u->GetValue()) + " external " +
                       std::to_string(external) + " local " + std::to_string(u->LocalValue()));
    };
    // Both bindings are added after the listeners are in place. The expected list has no entry
    // from this step, so attaching a binding must not notify anyone.
    c->SetDataItem(&item)->SetExternalData(&external);
    Harness<UIUniversalController> h(c);
    h.Press(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"typed 2", "item 2 external 0",
                                              "change 2 external 2 local 2"}));
}

// With both a data item and an external integer attached, the data item decides what is shown: the
// item holds 0 and the integer 5, and the button for 0 is pressed.
TEST_F(UniversalControllerTest, DataItemRefreshesWithoutOnChange)
{
    DataItem item(0u);
    int external = 5;
    auto* c = new UIUniversalController(UNI_SINGLE, UNI_BUTTONS);
    c->AddStates("A|0|B|1|C|2");
    c->SetExternalData(&external);
    c->SetDataItem(&item);
    int changes = 0;
    c->on_change = [&](UIUniversalController*, ui_action) { changes++; };
    Harness<UIUniversalController> h(c);
    EXPECT_EQ(h.ButtonStates(), (std::vector<int>{1, 0, 0}));
    // The program's setter stops at the data item; its notification refreshes.
    c->SetValue(2);
    EXPECT_EQ(item.GetInt32(), 2);
    EXPECT_EQ(external, 5);
    EXPECT_EQ(c->LocalValue(), 5);
    EXPECT_EQ(h.ButtonStates(), (std::vector<int>{0, 0, 1}));
    // A change made directly in the item must reach the buttons too, again without on_change,
    // which is kept for the user's own choices.
    item.SetUInt32(1);
    EXPECT_EQ(h.ButtonStates(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(changes, 0);

    // The typed form with a data item read in its low byte.
    DataItem wide(0x105);
    auto* t = new UIUniversalControllerT<signed char>(UNI_SINGLE, UNI_BUTTONS);
    t->AddStates("A|4|B|5");
    t->SetDataItem(&wide);
    Harness<UIUniversalControllerT<signed char>> ht(t);
    EXPECT_EQ(ht.ButtonStates(), (std::vector<int>{0, 1}));
    ht.Press(0);
    EXPECT_EQ(wide.GetInt32(), 4);
    t->SetValue(-1);
    EXPECT_EQ(wide.GetInt32(), -1);
}

TEST_F(UniversalControllerTest, PendingMenuLabelAndEnabledState)
{
    auto* c = new UIUniversalController(UNI_SINGLE, UNI_MENU);
    c->AddStates("Alpha|1|Beta|2");
    // Label and enabled state are set before a menu field exists. The controller has to remember
    // them and apply them when the harness builds the field.
    c->SetMenuLabel("Pick one");
    c->SetEnabled(false);
    Harness<UIUniversalController> h(c);
    EXPECT_STREQ(c->MenuField()->MenuLabel(), "Pick one");
    EXPECT_FALSE(c->MenuField()->IsEnabled());
    c->SetEnabled(true);
    EXPECT_TRUE(c->MenuField()->IsEnabled());
    // Once a value is set, the field shows that state's label and the text given by SetMenuLabel
    // is replaced.
    c->SetValue(2);
    EXPECT_STREQ(c->MenuField()->MenuLabel(), "Beta");

    // The typed form builds disabled elements for a disabled controller.
    auto* t = new UIUniversalControllerT<int>(UNI_SINGLE, UNI_BUTTONS);
    t->AddStates("A|1|B|2");
    // The qualified call runs the base class version even if the controller overrides it, so the
    // button can be disabled only by the build looking at the controller's own state.
    t->UIElement::SetEnabled(false);
    Harness<UIUniversalControllerT<int>> ht(t);
    EXPECT_FALSE(ht.Button(0)->IsEnabled());
}

TEST_F(UniversalControllerTest, MakeEmptyRefillsTheMenuAtTheNextRefresh)
{
    auto* c = new UIUniversalController(UNI_SINGLE, UNI_MENU);
    c->AddStates("Dorian|0|Lydian|1");
    Harness<UIUniversalController> h(c);
    // Replacing the states leaves the visible menu alone. It lists the old labels until SetValue
    // triggers a refresh, which then rebuilds all items, here going from two to three.
    c->MakeEmpty()->AddState("Major", 0)->AddState("Minor", 1)->AddState("Blues", 2);
    EXPECT_EQ(MenuText(c->MenuField()), "*Dorian,Lydian");
    c->SetValue(1);
    EXPECT_EQ(MenuText(c->MenuField()), "Major,*Minor,Blues");
}

TEST_F(UniversalControllerTest, StaleStatesAfterMakeEmptyAreSkipped)
{
    int value = 1;
    // Both elements are built, and Press and Choose call their handlers directly, so both routes
    // can be tried whichever element the width has made visible.
    auto* c = new UIUniversalController(UNI_SINGLE, UNI_MENU | UNI_BUTTONS);
    c->AddStates("A|1|B|2")->SetExternalData(&value);
    int changes = 0;
    c->on_change = [&](UIUniversalController*, ui_action) { changes++; };
    Harness<UIUniversalController> h(c);
    c->MakeEmpty();
    // The buttons and the menu items still point at the deleted states.
    h.Press(1);
    h.Choose("B");
    // The refresh has to cope with an empty state list: it clears the menu and must not change the
    // bound value.
    c->UpdateCurrentUIElement();
    EXPECT_EQ(value, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(MenuText(c->MenuField()), "");

    auto* t = new UIUniversalControllerT<int>(UNI_BITMASK, UNI_MENU | UNI_BUTTONS);
    t->AddStates("A|1|B|2");
    int tchanges = 0;
    t->on_change = [&](UIUniversalControllerT<int>*, ui_action) { tchanges++; };
    Harness<UIUniversalControllerT<int>> ht(t);
    t->MakeEmpty();
    // The typed form is pressed while it has no states at all. The state added afterwards must
    // then work normally, with no trace of the old button in the value.
    ht.Press(0);
    t->AddState("C", 4);
    t->SetValue(4);
    EXPECT_EQ(tchanges, 0);
    EXPECT_EQ(t->GetValue(), 4);
    EXPECT_EQ(MenuText(t->MenuField()), "*C");
}

TEST_F(UniversalControllerTest, TypedMenuRulesAndRenamedLabels)
{
    auto* t = new UIUniversalControllerT<int>(UNI_SINGLE, UNI_MENU | UNI_BUTTONS);
    // Leading characters steer the menu: "#" leaves the entry out, "--" makes a separator, and a
    // single "-" makes the rest a disabled label, so "-" alone gives an empty disabled one. The
    // buttons show the raw texts.
    t->AddStates("#hidden|1|--|2|-word|3|plain|4|-|5");
    Harness<UIUniversalControllerT<int>> h(t);
    t->SetValue(4);
    EXPECT_EQ(MenuText(t->MenuField()), "-,(word),*plain,()");
    std::vector<std::string> labels;
    for (int i = 0; i < t->ButtonGroup()->CountChildren(); i++)
        labels.push_back(h.Button(i)->Label().String());
    EXPECT_EQ(labels, (std::vector<std::string>{"#hidden", "--", "-word", "plain", "-"}));

    // Writing the label directly tells nobody, so the explicit refresh is needed to carry the new
    // text to the button and the menu.
    t->StateAt(3)->label = "renamed";
    t->UpdateCurrentUIElement();
    EXPECT_STREQ(h.Button(3)->Label().String(), "renamed");
    // The menu keeps following the states at every refresh.
    EXPECT_EQ(MenuText(t->MenuField()), "-,(word),*renamed,()");
}

// The constructor may override the requested options. Two choices with the values 0 and 1 become a
// check box although menu and buttons were asked for, an explicit check box with label is kept,
// and three choices keep the menu.
TEST_F(UniversalControllerTest, TypedDataConstructor)
{
    TData<int> yesNo(1, "Shows the grid");
    yesNo.AddChoice("No", 0).AddChoice("Yes", 1);
    UIUniversalController box(yesNo, UNI_MENU | UNI_BUTTONS);
    EXPECT_EQ(box.Options(), UNI_CHECKBOX);
    EXPECT_STREQ(box.HelpText(), "Shows the grid");
    EXPECT_EQ(box.GetValue(), 1);
    UIUniversalController labelled(yesNo, UNI_CHECKBOX_WITH_LABEL);
    EXPECT_EQ(labelled.Options(), UNI_CHECKBOX_WITH_LABEL);

    TData<int> three(0);
    three.AddChoice("No", 0).AddChoice("Yes", 1).AddChoice("Maybe", 2);
    UIUniversalController menu(three, UNI_MENU);
    EXPECT_EQ(menu.Options(), UNI_MENU);
    EXPECT_EQ(menu.CountStates(), 3);

    UIUniversalControllerT<int>* traditional = MakeTraditionalCheckBox(nullptr, nullptr);
    EXPECT_EQ(traditional->CountStates(), 2);
    // The function returns a controller that the caller owns. It is never put in a window here, so
    // the test deletes it.
    delete traditional;
}

TEST_F(UniversalControllerTest, NoPresentationIsSafe)
{
    // With no options nothing is built to show the value. Size limits, layout, SetValue and
    // SetMenuLabel must all cope with the absent elements, and the minimum width must still be at
    // least 1.
    auto* c = new UIUniversalController(UNI_SINGLE, 0);
    c->SetLabel("Nothing:")->AddStates("A|1");
    Harness<UIUniversalController> h(c);
    EXPECT_EQ(c->Presentation(), UNI_PRESENTATION_NONE);
    float minW = 0;
    c->GetSizeLimits(&minW, nullptr, nullptr, nullptr);
    EXPECT_GE(minW, 1);
    h.Pass(300);
    c->SetValue(1);
    c->SetMenuLabel("x");
    EXPECT_EQ(c->GetValue(), 1);
}

TEST_F(UniversalControllerTest, TypedRefreshRunsWhileTheLockIsReservedElsewhere)
{
    auto* t = new UIUniversalControllerT<int>(UNI_SINGLE, UNI_BUTTONS);
    t->AddStates("A|1|B|2");
    DataItem item(1);
    t->SetDataItem(&item);
    Harness<UIUniversalControllerT<int>> h(t);
    // pthread_self() is evaluated inside the new thread, so the reservation names that thread and
    // not the test's. Joining it first makes sure the reservation is in place before the value
    // changes.
    std::thread reserver([&] { h.w.window->AllowLockingForOneThread(pthread_self()); });
    reserver.join();
    // The reservation belongs to a finished third thread: this thread's
    // refresh runs without the lock and still shows the value.
    std::thread setter([&] { item.SetUInt32(2); });
    setter.join();
    EXPECT_EQ(h.ButtonStates(), (std::vector<int>{0, 1}));
    // Passing 0 lifts the reservation, so that the window can be locked normally again while it is
    // torn down.
    h.w.window->AllowLockingForOneThread(0);
}

TEST_F(UniversalControllerTest, OnChangeMayDeleteTheController)
{
    // The owner replaces the control from its callback; the refresh that
    // follows must not touch the deleted controller.
    auto* c = new UIUniversalController(UNI_SINGLE, UNI_BUTTONS);
    c->AddStates("A|1|B|2");
    int external = 0;
    c->SetExternalData(&external);
    Harness<UIUniversalController> h(c);
    // Removing with true also deletes the controller, so h.c is dangling after the press. From
    // then on the test looks only at its own variable and at the root. The variable already holds
    // 2 because it is written before the callback runs.
    c->on_change = [&](UIUniversalController* u, ui_action) { h.w.root->RemoveElement(u, true); };
    h.Press(1);
    EXPECT_EQ(external, 2);
    EXPECT_EQ(h.w.root->CountChildren(), 0);

    auto* t = new UIUniversalControllerT<int>(UNI_SINGLE, UNI_MENU);
    t->AddStates("A|1|B|2");
    Harness<UIUniversalControllerT<int>> ht(t);
    t->on_change = [&](UIUniversalControllerT<int>* u, ui_action)
    { ht.w.root->RemoveElement(u, true); };
    // The same deletion through the menu, where the callback runs while the field's own mouse
    // handler is still active.
    ht.Choose("B");
    EXPECT_EQ(ht.w.root->CountChildren(), 0);
}
