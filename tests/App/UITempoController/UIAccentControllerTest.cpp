// The accent control: the children and their help, the radio row for the
// initial accent and SetAccent, presses on the accent buttons, the
// "Velocity:" button and a real press on the slider.
#include "MusicControlTestSupport.h"

#include "UIAccentController.h"
#include "UIButton.h"
#include "UISliderControl.h"

#include <string>
#include <vector>

using musictest::Centre;
using musictest::ControlTest;
using musictest::ControlWindow;

namespace
{

// Puts an accent control in a headless window and records each accent it reports, so a test can
// click a button or press the slider and then compare three things: the accent field, the lit
// buttons and the reports. The tests rely on one rule: choosing by mouse reports, while the
// constructor and SetAccent change the same state silently.
struct AccentWindow : ControlWindow
{
    // The callback captures this before seen has been constructed, so it must not fire while the
    // control is being built; a report at that moment would push into a vector that does not exist
    // yet.
    explicit AccentWindow(signed char accent)
        : AccentWindow(new UIAccentController(accent, [this](UIAccentController* a)
                                              { seen.push_back(a->accent); }))
    {
    }
    explicit AccentWindow(UIAccentController* c) : ControlWindow(c), control(c) {}

    // States of Weak, Medium, Strong and "Velocity:".
    std::vector<int> States() const
    {
        return {control->WeakButton()->State(), control->MediumButton()->State(),
                control->StrongButton()->State(), control->VelocityButton()->State()};
    }

    // A left click on a button: press, then release over it.
    void Click(UIButton* button)
    {
        // The events go straight to the button and not through the window, so the point needs a
        // frame from an earlier layout; the ControlWindow constructor has done one.
        const PPoint p = Centre(button->Frame());
        button->MouseDown(p, 1, 1, 0);
        button->MouseUp(p);
    }

    UIAccentController* control;
    // Reports in order of arrival, widened from signed char so that a failure prints numbers and
    // not characters.
    std::vector<int> seen;
};

} // namespace

class AccentControl : public ControlTest
{
};

TEST_F(AccentControl, ChildrenInOrder)
{
    UIAccentController control(0, nullptr);
    EXPECT_EQ(control.GroupKind(), HORIZONTAL);
    ASSERT_EQ(control.CountChildren(), 5);
    EXPECT_EQ(control.ChildAt(0), control.WeakButton());
    EXPECT_EQ(control.ChildAt(1), control.MediumButton());
    EXPECT_EQ(control.ChildAt(2), control.StrongButton());
    EXPECT_EQ(control.ChildAt(3), control.VelocityButton());
    EXPECT_EQ(control.ChildAt(4), control.Slider());
    for (UIButton* b : {control.WeakButton(), control.MediumButton(), control.StrongButton(),
                        control.VelocityButton()})
        EXPECT_NE(b->Flags() & UI_RADIO_BUTTON, 0u);
    EXPECT_EQ(control.WeakButton()->Behaviour() & 0x5, 0x4); // push, not toggle
    // The reverse of the accent buttons above: here bit 0 is set and bit 2 is clear.
    EXPECT_EQ(control.VelocityButton()->Behaviour(), 1);
    EXPECT_EQ(control.VelocityButton()->Label(), PString("Velocity:"));
    EXPECT_STREQ(control.WeakButton()->HelpText(),
                 "Weak accent:\na special velocity value that can be automated by the track "
                 "[b]Expression[/b] variation.");
    EXPECT_STREQ(control.Slider()->HelpText(),
                 "Set note on velocity.\nThe displayed velocity for strong, medium and weak "
                 "accents\nshould be ignored, because it is the 'Expression' variation\nthat "
                 "decides the velocity for strong/medium/weak accents.");
    EXPECT_EQ(control.Slider()->Minimum(), 0);
    EXPECT_EQ(control.Slider()->Maximum(), 127);
    float minW, maxW, minH, maxH;
    control.Slider()->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, 128);
    EXPECT_EQ(maxW, 256);
}

TEST_F(AccentControl, InitialAccentAndSetAccentSelectWithoutReporting)
{
    // The symbolic accents -3, -2 and -1 light their own button and move the slider to 80, 100 and
    // 127. Values from 0 to 127 light "Velocity:" and stand on the slider unchanged. The rows
    // below -3 light no button and leave the slider at 0.
    const struct
    {
        signed char accent;
        std::vector<int> states;
        float slider;
    } kRows[] = {
        {-3, {1, 0, 0, 0}, 80}, {-2, {0, 1, 0, 0}, 100}, {-1, {0, 0, 1, 0}, 127},
        {0, {0, 0, 0, 1}, 0},   {64, {0, 0, 0, 1}, 64},  {127, {0, 0, 0, 1}, 127},
        {-7, {0, 0, 0, 0}, 0},  {-128, {0, 0, 0, 0}, 0},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(int(row.accent));
        AccentWindow built(row.accent);
        EXPECT_EQ(built.States(), row.states);
        EXPECT_EQ(built.control->Slider()->Value(), row.slider);
        EXPECT_TRUE(built.seen.empty());

        // Starting from 64 with "Velocity:" lit means SetAccent must also put out the old button;
        // for -7 it has to go from one lit button to none.
        AccentWindow set(64);
        set.control->SetAccent(row.accent);
        EXPECT_EQ(set.control->accent, row.accent);
        EXPECT_EQ(set.States(), row.states);
        EXPECT_EQ(set.control->Slider()->Value(), row.slider);
        EXPECT_TRUE(set.seen.empty());
    }
}

TEST_F(AccentControl, AccentButtonsChooseTheSymbolicAccents)
{
    AccentWindow w(64);
    w.Click(w.control->WeakButton());
    EXPECT_EQ(w.seen, std::vector<int>({-3}));
    EXPECT_EQ(w.States(), std::vector<int>({1, 0, 0, 0}));
    EXPECT_EQ(w.control->Slider()->Value(), 80);
    w.Click(w.control->MediumButton());
    w.Click(w.control->StrongButton());
    EXPECT_EQ(w.seen, std::vector<int>({-3, -2, -1}));
    EXPECT_EQ(w.States(), std::vector<int>({0, 0, 1, 0}));
    EXPECT_EQ(w.control->Slider()->Value(), 127);

    // "Velocity:" takes what the slider shows as an explicit velocity, also
    // when pressed again.
    for (int i = 0; i < 2; i++)
    {
        w.Click(w.control->VelocityButton());
        EXPECT_EQ(w.control->accent, 127);
        EXPECT_EQ(w.States(), std::vector<int>({0, 0, 0, 1}));
    }
    // Three accent clicks and two presses of "Velocity:". The second press finds the accent
    // already at 127 and still reports.
    EXPECT_EQ(w.seen.size(), 5u);
}

TEST_F(AccentControl, MovingTheSliderSelectsVelocity)
{
    // Starting on Strong ensures that the switch to "Velocity:" comes from the slider press.
    AccentWindow w(-1);
    UISliderControl* slider = w.control->Slider();
    // A secondary press puts the knob in the middle (63.5 shows as 64).
    const PPoint p = Centre(slider->Frame());
    w.backend->SetMouse(p, p, 2);
    // The release is queued before the press, because the slider follows the pointer inside
    // MouseDown and the results are read as soon as that call returns.
    w.backend->ScriptPointer({musictest::At(20, p.x, p.y, 0, UIPointerEvent::kRightUp)});
    slider->MouseDown(p, 2, 1, 0);
    // This has to stop the test, since back() on an empty vector is undefined. The number of
    // reports is left open and just the last one is compared.
    ASSERT_FALSE(w.seen.empty());
    EXPECT_EQ(w.control->accent, 64);
    EXPECT_EQ(w.seen.back(), 64);
    EXPECT_EQ(w.States(), std::vector<int>({0, 0, 0, 1}));
}

TEST_F(AccentControl, CallbackMayDeleteTheControl)
{
    // ControlWindow needs an element to be constructed with; the spare one fills that place and is
    // the single child left at the end.
    auto* holder = new ControlWindow(new UIElement(HORIZONTAL, "spare", 1, 0));
    UIElement* root = holder->root;
    auto* control =
        new UIAccentController(64, [root](UIAccentController* a) { root->RemoveElement(a); });
    // The control joins after the constructor's layout, so a second layout is needed before the
    // button has a frame to click on.
    ASSERT_NE(root->AddElement(control), nullptr);
    holder->Layout();
    UIButton* weak = control->WeakButton();
    const PPoint p = Centre(weak->Frame());
    weak->MouseDown(p, 1, 1, 0);
    // RemoveElement deletes the control and its buttons from inside this call, so nothing on the
    // way back may touch their members. Afterwards control and weak dangle, which is why the check
    // goes through root.
    weak->MouseUp(p);
    EXPECT_EQ(root->CountChildren(), 1);
    delete holder;
}
