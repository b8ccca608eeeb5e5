// The scale control on the factory scale library: texts by chord_notation,
// quiet equal scales, the wheel on the root and on the name, both selectors
// with their buttons, menu and check box, read-only and root-only controls,
// the help texts and the "scalekb" keyboard, and the bubble going with a
// control that leaves its window.
#include "MusicControlTestSupport.h"

#include "../../BaseClasses/Theory/ScaleTestSupport.h"

#include "BasicChord.h"
#include "UIButton.h"
#include "UICheckBox.h"
#include "UIKeyboard.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIScaleController2.h"
#include "UIString.h"

#include <string>
#include <vector>

using musictest::Centre;
using musictest::ControlTest;
using musictest::ControlWindow;

namespace
{

// Looks a scale up in the global database and moves it to the given root. A failed lookup is
// recorded but doesn't stop the test, which then goes on with whatever the scale holds, so later
// mismatches may only be a consequence.
Scale Named(const char* name, int root)
{
    Scale s;
    EXPECT_EQ(scale_database->FindScale(name, &s), 0) << name;
    s.SetBaseNote(short(root));
    return s;
}

// Hosts the control and records what it reports. Name and root go into one string, such as "Minor
// 4", so a single comparison checks both.
struct ScaleWindow : ControlWindow
{
    explicit ScaleWindow(UIScaleController2* c) : ControlWindow(c), control(c)
    {
        // The callback captures this window's address, so a ScaleWindow has to stay where it was
        // built for as long as the control can report.
        control->on_scale_changed = [this](UIScaleController2* s)
        {
            reports++;
            last = s->GetScale()->name.String() + std::string(" ") +
                   std::to_string(s->GetScale()->BaseNote());
        };
    }
    // Sets the scale without a report, so the counter and the last string still describe only what
    // a test does afterwards. The layout comes last because tests then ask the control for the
    // rectangles to click on.
    void Set(const char* name, int root)
    {
        Scale s = Named(name, root);
        control->SetScale(&s, false);
        Layout();
    }
    // The selector's root in its bubble.
    UIElement* Bubble()
    {
        // Looked up by id on each call, so a bubble that has closed gives null instead of a stale
        // pointer.
        auto* layer = window->LayerByID(control->SelectorLayer());
        return layer != nullptr ? layer->root : nullptr;
    }
    UIButton* Button(const char* label)
    {
        UIElement* root = Bubble();
        if (root == nullptr)
            return nullptr;
        // The predicate has already checked the type with dynamic_cast, so the static cast holds
        // for a match and passes null through when no button has the label.
        return static_cast<UIButton*>(root->FindChildElement(
            [&](UIElement* e)
            {
                auto* b = dynamic_cast<UIButton*>(e);
                return b != nullptr && b->Label() == label;
            }));
    }

    UIScaleController2* control;
    int reports = 0;
    std::string last;
};

// Sets the global notation for one scope. The destructor restores it even when a failed ASSERT
// returns early, so no later test inherits the setting.
class NotationScope
{
public:
    explicit NotationScope(int value) : m_old(chord_notation) { chord_notation = value; }
    ~NotationScope() { chord_notation = m_old; }

private:
    int m_old;
};

} // namespace

class ScaleControl : public ControlTest
{
protected:
    // As a fixture member it is built before the test body and destroyed after it, so it outlives
    // every window and scale local to a test.
    scale_test::FactoryDatabases databases;
};

TEST_F(ScaleControl, TextsFollowTheNotationAndEqualScalesStayQuiet)
{
    // Each row shows the same root, 1: notation 0 gives both spellings, 1 the sharp, 2 and 7 the
    // flat.
    const struct
    {
        int notation;
        const char* root;
    } kRows[] = {{0, "C\u266F/D\u266D"}, {1, "C\u266F"}, {2, "D\u266D"}, {7, "D\u266D"}};
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.notation);
        // Declared before the window, so the notation is in force when the control is built and
        // until it is gone.
        NotationScope notation(row.notation);
        ScaleWindow w(new UIScaleController2(false, false));
        Scale s = Named("Dorian", 1);
        w.control->SetScale(&s, true);
        EXPECT_STREQ(w.control->NoteText(), row.root);
        EXPECT_STREQ(w.control->ScaleText(), "Dorian");
        EXPECT_EQ(w.reports, 1);
        w.control->SetScale(&s, true); // equal: nothing
        w.control->SetScale(nullptr, true);
        EXPECT_EQ(w.reports, 1);
    }
    // Out-of-range roots are clamped, not wrapped: -4 gives note 0 and 99 gives note 11, where
    // modulo 12 would give 8 and 3.
    EXPECT_STREQ(UIScaleController2::RootName(-4), "C");
    EXPECT_STREQ(UIScaleController2::RootName(99), "B");
}

TEST_F(ScaleControl, WheelStepsTheRootAndSwapsMajorAndMinor)
{
    ScaleWindow w(new UIScaleController2(false, false));
    w.Set("Major", 11);
    const PPoint root = Centre(w.control->NoteRect());
    const PPoint name = Centre(w.control->ScaleRect());
    // The root wraps within the octave: 11 + 1 becomes 0, and the step back from 0 gives 11.
    w.control->MouseWheel(root, 1, 0);
    EXPECT_EQ(w.last, "Major 0");
    w.control->MouseWheel(root, -1, 0);
    EXPECT_EQ(w.last, "Major 11");
    w.Set("Harmonic Major", 4);
    // Over the name the wheel exchanges Major and Minor inside the name and looks the result up;
    // the root stays 4.
    w.control->MouseWheel(name, 1, 0);
    EXPECT_EQ(w.last, "Harmonic Minor 4");
    w.control->MouseWheel(name, -1, 0);
    EXPECT_EQ(w.last, "Harmonic Major 4");
    const int reports = w.reports;
    // "Dorian" contains neither word, so there is nothing to swap and no report.
    w.Set("Dorian", 2);
    w.control->MouseWheel(Centre(w.control->ScaleRect()), 1, 0);
    EXPECT_EQ(w.reports, reports);
    // Every "Major" is replaced: the name asked for carries Minor twice.
    const short notes[] = {0, 2, 3, 4, 5, 7, 8, 9, 10, 11};
    // Both sets have the same ten notes and root, so the report shows that a different name alone
    // counts as a change. The Minor already in the name stays; exchanging both words would ask for
    // "Minor+Major Set" instead.
    databases.Scales().AddScale(new Scale("Minor+Minor Set", 10, notes), "", true);
    Scale set("Major+Minor Set", 10, notes);
    w.control->SetScale(&set, false);
    w.Layout();
    w.control->MouseWheel(Centre(w.control->ScaleRect()), 1, 0);
    EXPECT_EQ(w.last, "Minor+Minor Set 0");
}

TEST_F(ScaleControl, RootOnlyAndReadOnly)
{
    ScaleWindow w(new UIScaleController2(true, false));
    w.Set("Major", 0);
    EXPECT_FALSE(w.control->ScaleRect().IsValid());
    float pw = 0, ph = 0;
    w.control->GetPreferredSize(&pw, &ph);
    EXPECT_EQ(pw, musictest::HeaderWidth("C") + musictest::HeaderWidth(" "));
    // The wheel outside the root still swaps the hidden scale.
    const PRect frame = w.control->Frame();
    // Five pixels right of the frame, so the point can't hit the root text.
    w.control->MouseWheel(PPoint(frame.right + 5, frame.top + 2), 1, 0);
    EXPECT_EQ(w.last, "Minor 0");
    {
        // Notation 1 would show the sharp alone, yet the help text below gives both spellings, so
        // it doesn't follow the setting.
        NotationScope notation(1);
        w.Set("Major", 3);
        w.control->HelpWillShow(PPoint(0, 0));
        UIElement* help = w.control->HelpElement();
        ASSERT_NE(help, nullptr);
        auto* text = dynamic_cast<UIString*>(help->ChildAt(0));
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text->Text(), "[b]Root note[/b] is D\u266F/E\u266D\n\nClick on the root "
                                   "note set it, or use the mouse wheel");
        EXPECT_EQ(w.control->HelpText(), nullptr);
        // The test deletes the help element itself, so the control is reset first and not left
        // holding a deleted element.
        w.control->ResetHelpElement();
        delete help;
    }

    ScaleWindow r(new UIScaleController2(false, true));
    r.Set("Lydian", 5);
    r.control->MouseWheel(Centre(r.control->NoteRect()), 1, 0);
    r.control->MouseDown(Centre(r.control->NoteRect()), 1, 1, 0);
    r.control->MouseDown(Centre(r.control->ScaleRect()), 1, 1, 0);
    EXPECT_EQ(r.reports, 0);
    EXPECT_EQ(r.control->SelectorLayer(), 0);
    r.control->HelpWillShow(PPoint(0, 0));
    UIElement* help = r.control->HelpElement();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(std::string(static_cast<UIString*>(help->ChildAt(0))->Text()),
              "[b]Scale[/b] is " + std::string(r.control->GetScale()->GetLongName().String()));
    // The help keyboard: F Lydian with F as base note.
    auto* kb = dynamic_cast<UIKeyboard*>(help->FindElement("scalekb"));
    ASSERT_NE(kb, nullptr);
    EXPECT_FALSE(kb->editable);
    EXPECT_EQ(kb->MinimumNote(), 0);
    EXPECT_EQ(kb->MaximumNote(), 11);
    EXPECT_EQ(kb->BaseNote(), 5);
    // Bit n stands for pitch class n. Lydian on 5 is 5, 7, 9, 11, 0, 2, 4, which gives the mask
    // 0xAB5; notes past 11 wrap to the low bits.
    EXPECT_EQ(kb->GetNotes(), (1 << 5) | (1 << 7) | (1 << 9) | (1 << 11) | (1 << 0) | (1 << 2) |
                                  (1 << 4));
    r.control->ResetHelpElement();
    delete help;
}

TEST_F(ScaleControl, NoteSelectorSetsTheRootAndCloses)
{
    ScaleWindow w(new UIScaleController2(false, false));
    int follow = 1;
    w.control->chords_follow_scale = &follow;
    w.Set("Minor", 0);
    w.control->MouseDown(Centre(w.control->NoteRect()), 1, 1, 0);
    ASSERT_NE(w.control->SelectorLayer(), 0);
    // The check box writes the int and leaves the bubble open.
    auto* box = static_cast<UICheckBox*>(w.Bubble()->FindChildElement(
        [](UIElement* e) { return dynamic_cast<UICheckBox*>(e) != nullptr; }));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->State(), 1);
    // The box toggled by the user, then its press.
    box->SetState(0);
    box->DoPress();
    EXPECT_EQ(follow, 0);
    EXPECT_NE(w.Bubble(), nullptr);
    UIButton* d = w.Button("D");
    ASSERT_NE(d, nullptr);
    // Saved before the press, because the control's own id is 0 once the bubble closes and
    // couldn't show that the window dropped the layer.
    const int32_t layer = w.control->SelectorLayer();
    d->DoPress();
    EXPECT_EQ(w.last, "Minor 2");
    EXPECT_EQ(w.control->SelectorLayer(), 0);
    EXPECT_FALSE(w.window->IsLayerValid(layer));
}

TEST_F(ScaleControl, ScaleSelectorButtonsAndMenu)
{
    ScaleWindow w(new UIScaleController2(false, false));
    w.Set("Dorian", 4);
    // The first two labels differ from the library names they select. Root 4 is kept throughout,
    // and each row starts from the scale the previous one left.
    const struct
    {
        const char* label;
        const char* result; // null: closes without a change
    } kRows[] = {
        {"Natural Minor", "Minor 4"},
        {"Natural Major", "Major 4"},
        {"Locrian", "Locrian 4"},
        {"Major Set", nullptr}, // not in the factory library
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.label);
        const int reports = w.reports;
        w.control->MouseDown(Centre(w.control->ScaleRect()), 1, 1, 0);
        UIButton* button = w.Button(row.label);
        ASSERT_NE(button, nullptr);
        button->DoPress();
        EXPECT_EQ(w.control->SelectorLayer(), 0);
        if (row.result != nullptr)
            EXPECT_EQ(w.last, row.result);
        else
            EXPECT_EQ(w.reports, reports);
        // The name may have changed width, so the layout is renewed before the next click uses its
        // rectangle.
        w.Layout();
    }
    // The menu field lists the library; choosing looks the label up.
    w.control->MouseDown(Centre(w.control->ScaleRect()), 1, 1, 0);
    auto* field = static_cast<UIMenuField*>(w.Bubble()->FindChildElement(
        [](UIElement* e) { return dynamic_cast<UIMenuField*>(e) != nullptr; }));
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->HelpText(), "Select a scale from the menu");
    EXPECT_NE(field->Menu()->FindItem("Blues"), nullptr);
    // Calls the field's callback directly with the found item, standing in for a choice in the
    // opened menu.
    field->callback(field, field->Menu()->FindItem("Blues"));
    EXPECT_EQ(w.last, "Blues 4");
    EXPECT_EQ(w.control->SelectorLayer(), 0);

    // Without a database the buttons close without a change.
    ScaleDB* saved = scale_database;
    // The pointer is global, so it must be put back before the test ends. An ASSERT between here
    // and the restore could return early and leave it null.
    scale_database = nullptr;
    const int reports = w.reports;
    w.control->MouseDown(Centre(w.control->ScaleRect()), 1, 1, 0);
    w.Button("Natural Minor")->DoPress();
    EXPECT_EQ(w.reports, reports);
    EXPECT_EQ(w.control->SelectorLayer(), 0);
    w.control->MouseWheel(Centre(w.control->ScaleRect()), 1, 0);
    EXPECT_EQ(w.reports, reports);
    scale_database = saved;
}

TEST_F(ScaleControl, LeavingTheWindowClosesTheOpenBubble)
{
    ScaleWindow w(new UIScaleController2(false, false));
    w.Set("Major", 0);
    w.control->MouseDown(Centre(w.control->NoteRect()), 1, 1, 0);
    const int32_t layer = w.control->SelectorLayer();
    ASSERT_NE(layer, 0);
    // The owner rebuilds: the control goes while its bubble is open.
    UIButton* e = w.Button("E");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(w.root->RemoveElement(w.control), 0);
    EXPECT_FALSE(w.window->IsLayerValid(layer));
    // A callback that removes the control from inside its own bubble.
    auto* second = new UIScaleController2(false, false);
    w.root->AddElement(second);
    w.Layout();
    Scale major = Named("Major", 0);
    second->SetScale(&major, false);
    w.Layout();
    int calls = 0;
    // Counts first, then removes the control while the button's press is still running, so control
    // and bubble go before DoPress returns.
    second->on_scale_changed = [&](UIScaleController2* c)
    {
        calls++;
        w.root->RemoveElement(c);
    };
    second->MouseDown(Centre(second->NoteRect()), 1, 1, 0);
    // Kept in a local so that the last check needs nothing from the removed control.
    const int32_t id = second->SelectorLayer();
    auto* layerInfo = w.window->LayerByID(id);
    ASSERT_NE(layerInfo, nullptr);
    // Searches this layer directly, since the window's Button helper asks the first control, which
    // has already been removed.
    auto* g = static_cast<UIButton*>(layerInfo->root->FindChildElement(
        [](UIElement* el)
        {
            auto* b = dynamic_cast<UIButton*>(el);
            return b != nullptr && b->Label() == "G";
        }));
    ASSERT_NE(g, nullptr);
    g->DoPress();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(w.window->IsLayerValid(id));
}
