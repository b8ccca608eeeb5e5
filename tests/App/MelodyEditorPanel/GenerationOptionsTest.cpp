// The Generation Options panel and one letter's option rows on a real
// context and model with a recording panel port: what each row shows, what
// its action stores, and that rows left open over a replaced melody do
// nothing.
#include "MelodyEditorContext.h"

#include "Context.h"
#include "MelodyEditorSettings.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "RenewInPlace.h"
#include "UIBackground.h"
#include "UIButton.h"
#include "UIColorManager.h"
#include "UIGenericValueController.h"
#include "UIHeadlessBackend.h"
#include "UIKitTextEditor.h"
#include "UILabelGroup.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UISliderControl2.h"
#include "UITabGroup.h"
#include "UITextControl.h"
#include "UIUniversalControllerT.h"
#include "UIWindowVisage.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using IntController = UIUniversalControllerT<int>;

// Walks the tree depth first and takes an element before its children, so results come in tree
// order and front() is the topmost, earliest match. The children of a match are searched too, so a
// nested element of the same type is found as well.
template <class T> void Collect(UIElement* element, std::vector<T*>& out)
{
    // A null root gives an empty result; ControlOf counts on this when its row does not exist.
    if (element == nullptr)
        return;
    if (auto* typed = dynamic_cast<T*>(element))
        out.push_back(typed);
    for (int i = 0; i < element->CountChildren(); ++i)
        Collect(element->ChildAt(i), out);
}

// The pointers are borrowed from the tree and dangle once it is deleted or rebuilt.
template <class T> std::vector<T*> All(UIElement* root)
{
    std::vector<T*> out;
    Collect(root, out);
    return out;
}

// The row labelled caption, or null.
UILabelGroup* RowOf(UIElement* root, const char* caption)
{
    for (UILabelGroup* row : All<UILabelGroup>(root))
        if (row->Label() == caption)
            return row;
    return nullptr;
}

// The first control of type T inside the row with this caption. Null comes back both when the row
// is missing and when it holds no such control, so callers assert on it before use.
template <class T> T* ControlOf(UIElement* root, const char* caption)
{
    UILabelGroup* row = RowOf(root, caption);
    std::vector<T*> found = All<T>(row);
    return found.empty() ? nullptr : found.front();
}

// Label texts of the weight columns in tree order: the downward leaps, then the upward leaps, then
// the scale degrees. The two-children test keeps row captions and other label groups out of the
// list.
std::vector<std::string> ColumnLabels(UIElement* group)
{
    std::vector<std::string> out;
    // A column: a vertical slider over its label.
    for (UILabelGroup* label : All<UILabelGroup>(group))
        if (label->Parent() != nullptr && label->Parent()->CountChildren() == 2 &&
            dynamic_cast<UISliderControl2*>(label->Parent()->ChildAt(0)) != nullptr)
            out.push_back(label->Label().String());
    return out;
}

// Each test gets its own context with a melody already generated from a fixed random state, so
// letters and sections exist before any rows are built. Tests either call Build for the whole
// panel and look rows up by caption, or ask the context for one letter's rows and own those
// themselves.
class GenerationOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random state is global to the process, so it is kept here and put back in TearDown;
        // otherwise the fixed seed would leak into tests that run later.
        savedRandom = global_rnd_context;
        global_rnd_context = {0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->SetPanelPort(&port);
        // The length has to be in place before the melody is generated, and the port has to be set
        // before anything can report to it.
        context->melodyLength = 8;
        context->GenerateNewMelody();
        // Drops whatever the generation reported, so a test sees just the calls it causes itself.
        port.Clear();
    }
    void TearDown() override
    {
        // The panel goes before the context: its controls act on the context, and deleting rows
        // clears the pointers the context keeps to them.
        panel.reset();
        context.reset();
        global_rnd_context = savedRandom;
    }

    // Replaces the panel. The new one is made first and the old one is deleted after that, so
    // every row or control pointer from an earlier Build is invalid afterwards and must be looked
    // up again.
    UIElement* Build()
    {
        panel.reset(context->PrepareGenerationOptionsMenu());
        return panel.get();
    }
    // Needs a panel from Build, since front() on an empty list is undefined. The title must be one
    // of the panel's tabs, as the result of FindTab is used unchecked.
    UIElement* Tab(const char* title)
    {
        auto* tabs = All<UITabGroup>(panel.get()).front();
        return tabs->TabElement(tabs->FindTab(title));
    }
    MelodyEditorSettings* Model() { return context->Model(); }

    // The context is given the addresses of root, players and port, so these three stand before it
    // and are destroyed after it.
    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    RecordingPort port;
    std::unique_ptr<MelodyEditorContext> context;
    std::unique_ptr<UIElement> panel;
    rnd_context savedRandom{};
};

TEST_F(GenerationOptionsTest, TabsInOrderAndTheGenerateButtonMakesANewMelody)
{
    Build();
    auto* tabs = All<UITabGroup>(panel.get()).front();
    EXPECT_EQ(tabs->TabFlags(), 0xA0);
    ASSERT_EQ(tabs->CountTabs(), 4);
    // The order matters beyond this test: the window test below picks the Rhythm tab by its index
    // 1.
    const char* titles[] = {"Global", "Rhythm", "Motive", "Variations"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(tabs->TabTitle(i), titles[i]);

    UIButton* generate = nullptr;
    for (UIButton* b : All<UIButton>(panel.get()))
        if (b->Label() == "['flsh'] Generate Melody!")
            generate = b;
    ASSERT_NE(generate, nullptr);
    const int history = context->HistoryCount();
    // Changed after the panel was built: three letters in the new melody show that the button
    // reads the setting when pressed, not when built.
    context->melodyVariety = 3;
    generate->DoPress();
    // One press adds exactly one history entry.
    EXPECT_EQ(context->HistoryCount(), history + 1);
    EXPECT_EQ(Model()->CountLetters(), 3);
}

// The length is a count of quarters, shown as whole bars plus a rest. With numerator 4, a length
// of 18 shows 18 / 4 = 4 bars and 18 - 16 = 2 quarters; setting 4 and 7 then stores 4 * 4 + 7 =
// 23. The quarters may exceed a bar and are not carried over into the bars.
TEST_F(GenerationOptionsTest, MelodyLengthShowsBarsAndQuartersAndStoresTheSum)
{
    struct Case
    {
        uint8_t numerator;
        int32_t length;
        int bars, quarters;       // shown
        // The text is singular for exactly one; zero takes the plural.
        const char* barsText;
        const char* quartersText;
        int setBars, setQuarters; // then set
        int32_t stored;
    } cases[] = {
        {4, 18, 4, 2, "4 Bars", "2 Quarter Notes", 4, 7, 23},
        {4, 4, 1, 0, "1 Bar", "0 Quarter Notes", 1, 1, 5},
        {3, 9, 3, 0, "3 Bars", "0 Quarter Notes", 2, 0, 6},
        // An invalid numerator counts as 1; a length over 32 bars shows 32.
        {0, 7, 7, 0, "7 Bars", "0 Quarter Notes", 2, 1, 3},
        {4, 1000, 32, 0, "32 Bars", "0 Quarter Notes", 32, 64, 192},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        // Numerator and length are set before Build so that the new row shows this case's values.
        Model()->signature = Signature(c.numerator, 4);
        context->melodyLength = c.length;
        Build();
        // Tree order puts the bars controller first and the quarters controller second.
        auto controls = All<UIGenericValueController>(RowOf(Tab("Global"), "Melody Length:"));
        ASSERT_EQ(controls.size(), 2u);
        EXPECT_EQ(controls[0]->GetValue(), c.bars);
        EXPECT_EQ(controls[1]->GetValue(), c.quarters);
        EXPECT_STREQ(controls[0]->Text(), c.barsText);
        EXPECT_STREQ(controls[1]->Text(), c.quartersText);
        EXPECT_EQ(context->melodyLength, c.length); // building stores nothing
        // Either control must store the full sum, not just its own part. In the last case the bars
        // are already 32, so setting the quarters to 64 has to turn the stored 1000 into 32 * 4 +
        // 64 = 192.
        controls[0]->SetValue(c.setBars);
        controls[1]->SetValue(c.setQuarters);
        EXPECT_EQ(context->melodyLength, c.stored);
    }
}

// The sliders work in floats while the settings are whole numbers; the fraction is cut off, not
// rounded.
TEST_F(GenerationOptionsTest, GlobalSlidersStoreTruncatedValues)
{
    Model()->note_range[0] = 50;
    Model()->note_range[1] = 70;
    Build();
    UIElement* global = Tab("Global");
    auto* melodyVariety = ControlOf<UISliderControl2>(global, "Melody Variety:");
    auto* rhythmVariety = ControlOf<UISliderControl2>(global, "Rhythm Variety:");
    auto* range = ControlOf<UISliderControl2>(global, "Note Range:");
    ASSERT_TRUE(melodyVariety && rhythmVariety && range);
    // The fixture never sets the melody variety, so 2 is what the context holds after its setup.
    EXPECT_FLOAT_EQ(melodyVariety->Value(), 2.0f);
    EXPECT_FLOAT_EQ(range->Value(), 50.0f);
    EXPECT_FLOAT_EQ(range->Value2(), 70.0f);

    melodyVariety->SetValue(5.0f, 1);
    rhythmVariety->SetValue(3.0f, 1);
    EXPECT_EQ(context->melodyVariety, 5);
    EXPECT_EQ(context->rhythmVariety, 3);
    // Rounding would give 81 here. Moving the upper end must also leave the lower end at 50.
    range->SetValue2(80.7f, 1);
    EXPECT_EQ(Model()->note_range[0], 50);
    EXPECT_EQ(Model()->note_range[1], 80);
}

// Exactly one of the two rows exists: Chord Options with the chord track on, Start Note with it
// off. The choice shows up in a newly built panel, hence a Build for each value.
TEST_F(GenerationOptionsTest, MotiveTabFollowsTheChordTrack)
{
    for (int on : {0, 1})
    {
        SCOPED_TRACE(on);
        context->chordsTrackOn = on;
        Build();
        UIElement* motive = Tab("Motive");
        EXPECT_EQ(RowOf(motive, "Chord Options:") != nullptr, on == 1);
        EXPECT_EQ(RowOf(motive, "Start Note:") != nullptr, on == 0);
    }
}

// The rules are bits in two groups, divided by the menu's separator. Bits 1 and 2 govern the first
// note, bits 4, 8 and 0x10 the notes after it. Choosing an item rewrites its own group and keeps
// the other.
TEST_F(GenerationOptionsTest, ChordOptionsMarkFromTheRulesAndStoreOnlyTheirGroup)
{
    context->chordsTrackOn = 1;
    Build();
    auto* field = ControlOf<UIMenuField>(Tab("Motive"), "Chord Options:");
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->MenuLabel(), "Select");

    // One character per menu item: 1 for marked, 0 for unmarked, and a bar for the separator. The
    // menu is prepared first because that is what brings the marks up to date with the rules.
    auto marked = [&]()
    {
        field->prepare_menu(field->Menu());
        std::string out;
        for (int i = 0; i < field->Menu()->CountItems(); ++i)
        {
            UIMenuItem* item = field->Menu()->ItemAt(i);
            out += item->IsSeparator() ? "|" : (item->IsMarked() ? "1" : "0");
        }
        return out;
    };
    // Picks an item by its label and calls the field's callback directly, so no pop-up has to be
    // opened.
    auto choose = [&](const char* label)
    {
        field->prepare_menu(field->Menu());
        for (int i = 0; i < field->Menu()->CountItems(); ++i)
            if (std::string(field->Menu()->ItemAt(i)->Label()) == label)
                field->callback(field, field->Menu()->ItemAt(i));
    };

    // 13 is 8 + 4 + 1. The 1 marks the first item, and 8 + 4 together mark the middle item of the
    // second group. Choosing the downbeats swaps the 12 for 4 and keeps the 1, which gives 5.
    EXPECT_EQ(Model()->chord_note_rules, 13);
    EXPECT_EQ(marked(), "100|010"); // chord root; downbeats and on-beats
    choose("Downbeats (1st beat) are chord notes");
    EXPECT_EQ(Model()->chord_note_rules, 5);
    EXPECT_EQ(marked(), "100|100");
    choose("First note is any scale notes");
    // Any scale notes is the state with neither first-note bit set, so 5 loses its 1 and becomes
    // 4.
    EXPECT_EQ(Model()->chord_note_rules, 4);
    choose("All notes are chord notes");
    choose("First note is any chord notes");
    // All notes puts 0x10 in place of the 4, and any chord notes then adds 2 without touching it.
    EXPECT_EQ(Model()->chord_note_rules, 0x12);
    EXPECT_EQ(marked(), "010|001");

    // Rules out of range mark what their bits say and never more.
    Model()->chord_note_rules = -1;
    // With -1 every bit is set. Both first-note bits mark their items, while 4, 8 and 0x10 all at
    // once match no item of the second group.
    EXPECT_EQ(marked(), "110|000");
    // An item of another code changes nothing.
    UIMenuItem stray("stray", 0x78787878u);
    field->callback(field, &stray);
    EXPECT_EQ(Model()->chord_note_rules, -1);
}

// The start notes are a set with one bit for each of the seven states. An empty set is replaced by
// the first note alone, both when the row is built over a stored 0 and when the user clears the
// last note.
TEST_F(GenerationOptionsTest, StartNoteIsNeverEmpty)
{
    Model()->start_notes = 0;
    Build();
    auto* start = ControlOf<IntController>(Tab("Motive"), "Start Note:");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(Model()->start_notes, 1);
    EXPECT_EQ(start->GetValue(), 1);
    EXPECT_EQ(start->CountStates(), 7);

    // 0x15 is 16 + 4 + 1, so the first, third and fifth states are on together.
    start->SetValueInternal(0x15);
    EXPECT_EQ(Model()->start_notes, 0x15);
    start->SetValueInternal(0);
    EXPECT_EQ(Model()->start_notes, 1);
    // The control has to follow the correction as well, or it would show an empty set while the
    // model holds 1.
    EXPECT_EQ(start->GetValue(), 1);
}

// Method 4 is Modern, which disables the Rhythm row. The Randomness row shows for method 3 and is
// hidden for 0 and 4. Both rows must follow each change of method as well as the method stored
// when the panel is opened.
TEST_F(GenerationOptionsTest, ModernDisablesTheStyleAndHidesRandomness)
{
    Model()->rhythm_method = 0;
    Build();
    UIElement* rhythm = Tab("Rhythm");
    UILabelGroup* style = RowOf(rhythm, "Rhythm:");
    UILabelGroup* randomness = RowOf(rhythm, "Randomness:");
    auto* method = ControlOf<IntController>(rhythm, "Method:");
    ASSERT_TRUE(style && randomness && method);
    // Without this flag the hidden row would still take up space in the tab.
    EXPECT_TRUE(randomness->Flags() & UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    EXPECT_TRUE(randomness->IsHiddenComparedTo());
    EXPECT_TRUE(style->IsEnabled());

    method->SetValueInternal(4);
    EXPECT_EQ(Model()->rhythm_method, 4);
    EXPECT_FALSE(style->IsEnabled());
    EXPECT_TRUE(randomness->IsHiddenComparedTo());
    method->SetValueInternal(3);
    EXPECT_TRUE(style->IsEnabled());
    EXPECT_FALSE(randomness->IsHiddenComparedTo());
    method->SetValueInternal(3); // shown once, not twice
    // One change away from 3 must hide the row even though 3 was chosen twice in a row; where
    // shows and hides are counted, an extra show would leave it visible.
    method->SetValueInternal(0);
    EXPECT_TRUE(randomness->IsHiddenComparedTo());

    // Opened with Modern stored: disabled from the start.
    Model()->rhythm_method = 4;
    // This Build deletes the earlier panel, so style, randomness and method are not used again and
    // the rows are looked up anew.
    Build();
    EXPECT_FALSE(RowOf(Tab("Rhythm"), "Rhythm:")->IsEnabled());

    auto* rhythmStyle = ControlOf<IntController>(Tab("Rhythm"), "Rhythm:");
    rhythmStyle->SetValueInternal(2);
    EXPECT_EQ(context->rhythmStyle, 2);
}

// Covers both directions for one letter: a control's action stores into the options, and a refresh
// copies the options back into the controls. The controls are reached through the pointers the
// context keeps to the rows it built last.
TEST_F(GenerationOptionsTest, LetterRhythmRowsStoreAndRefresh)
{
    RhythmOptions* options = &Model()->GetOptions(1)->rhythm_options;
    options->method = 0;
    // The caller owns the rows, while the options they edit stay in the model.
    std::unique_ptr<UIElement> rows(context->GetRhythmOptionsUI(options));
    ASSERT_NE(context->rhythmRandomnessRow, nullptr);
    EXPECT_TRUE(context->rhythmRandomnessRow->IsHiddenComparedTo());

    context->rhythmDensitySlider->SetValue(0.75f, 1);
    EXPECT_FLOAT_EQ(options->density, 0.75f);
    context->rhythmMethodController->SetValueInternal(3);
    EXPECT_EQ(options->method, 3);
    EXPECT_FALSE(context->rhythmRandomnessRow->IsHiddenComparedTo());
    context->rhythmRandomnessSlider->SetValue(0.25f, 1);
    EXPECT_FLOAT_EQ(options->randomness, 0.25f);

    // Written straight into the options, past the controls, so nothing on screen changes until the
    // refresh below.
    options->density = 0.1f;
    options->method = 4;
    options->randomness = 0.9f;
    context->UpdateRhythmOptionsUI(options);
    EXPECT_FLOAT_EQ(context->rhythmDensitySlider->Value(), 0.1f);
    EXPECT_EQ(context->rhythmMethodController->GetValue(), 4);
    EXPECT_FLOAT_EQ(context->rhythmRandomnessSlider->Value(), 0.9f);
    // Method 3 had made the row visible; the refresh to 4 must hide it again, just as a choice by
    // the user would.
    EXPECT_TRUE(context->rhythmRandomnessRow->IsHiddenComparedTo());
}

// The note count is limited to 0 through 12. A scale of n notes gets n degree columns and n - 1
// leap columns each way, for the sizes 2 to n: 5 notes give -5 to -2 and +2 to +5. One note leaves
// just the Root column, and a negative count leaves none.
TEST_F(GenerationOptionsTest, WeightColumnsFollowTheScaleSize)
{
    struct Case
    {
        int32_t count;
        int columns; // each way
        // Null where there is no leap column to check; lastDegree is null likewise when there are
        // no degree columns.
        const char* first;
        const char* lastDegree;
    } cases[] = {
        {5, 4, "-5:", "5th"},  {7, 6, "-7:", "7th"},  {12, 11, "-12:", "12th"},
        {40, 11, "-12:", "12th"}, {-3, 0, nullptr, nullptr}, {1, 0, nullptr, "Root"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        MelodyOptions* options = &Model()->GetOptions(1)->melody_options;
        options->scale_note_count = c.count;
        std::unique_ptr<UIElement> rows(context->GetMelodyOptionsUI(options, nullptr));
        // The same limit the rows apply: 40 becomes 12 and -3 becomes 0.
        const int degrees = c.count < 0 ? 0 : (c.count > 12 ? 12 : c.count);
        // One list holds both directions, downward leaps first from the widest to -2, then upward
        // ones from +2 to the widest.
        ASSERT_EQ(context->motiveLeapSliders.CountItems(), 2 * c.columns);
        ASSERT_EQ(context->motiveScaleWeightSliders.CountItems(), degrees);
        const std::vector<std::string> labels = ColumnLabels(rows.get());
        if (c.first != nullptr)
        {
            // For 5 notes, labels 0 to 3 run from -5 to -2 and labels 4 to 7 from +2 to +5. The
            // degree labels follow, so the last label of all is the highest degree.
            EXPECT_EQ(labels.front(), c.first);
            EXPECT_EQ(labels[c.columns - 1], "-2:");
            EXPECT_EQ(labels[c.columns], "+2:");
            EXPECT_EQ(labels[2 * c.columns - 1], std::string(c.first).replace(0, 1, "+"));
        }
        if (c.lastDegree != nullptr)
        {
            EXPECT_EQ(labels.back(), c.lastDegree);
        }

        // Every column shows its own entry after a refresh.
        for (int k = 0; k < MelodyOptions::kLeapWeightCount; ++k)
        {
            // Each entry gets a value of its own, and the upward weights start at 0.5, so a slider
            // bound to the wrong index or the wrong direction shows a wrong number.
            options->leap_down_weights[k] = 0.01f * k;
            options->leap_up_weights[k] = 0.5f + 0.01f * k;
        }
        for (int k = 0; k < MelodyOptions::kScaleWeightCount; ++k)
            options->scale_note_weights[k] = 0.02f * k;
        context->UpdateMelodyOptionsUI(options);
        for (int i = 0; i < c.columns; ++i)
        {
            // Entry 0 belongs to a leap of 2, so a leap of d sits at d - 2. With 7 notes the first
            // slider is -7 and shows entry 5, and the sixth is -2 and shows entry 0.
            const int d = degrees - i; // -d
            EXPECT_FLOAT_EQ(context->motiveLeapSliders.ItemAt(i)->Value(), 0.01f * (d - 2));
            EXPECT_FLOAT_EQ(context->motiveLeapSliders.ItemAt(c.columns + i)->Value(),
                            0.5f + 0.01f * i);
        }
        for (int i = 0; i < degrees; ++i)
            EXPECT_FLOAT_EQ(context->motiveScaleWeightSliders.ItemAt(i)->Value(), 0.02f * i);

        // A column's action stores into its own entry.
        if (c.columns > 0)
        {
            // The first slider is the widest downward leap and so stores into the last used entry;
            // the first upward slider stores into entry 0.
            context->motiveLeapSliders.ItemAt(0)->SetValue(0.33f, 1);
            EXPECT_FLOAT_EQ(options->leap_down_weights[degrees - 2], 0.33f);
            context->motiveLeapSliders.ItemAt(c.columns)->SetValue(0.44f, 1);
            EXPECT_FLOAT_EQ(options->leap_up_weights[0], 0.44f);
        }
        if (degrees > 0)
        {
            context->motiveScaleWeightSliders.ItemAt(degrees - 1)->SetValue(0.66f, 1);
            EXPECT_FLOAT_EQ(options->scale_note_weights[degrees - 1], 0.66f);
        }
    }
}

// A preset has to change the stored weights and the visible sliders together, in both directions.
// The maximum runs before the default, so the default's zeros must really overwrite ones.
TEST_F(GenerationOptionsTest, PresetButtonsSetTheWeightsAndTheSliders)
{
    MelodyOptions* options = &Model()->GetOptions(1)->melody_options;
    // Twelve notes give all eleven leap columns each way, which the index arithmetic below needs.
    options->scale_note_count = 12;
    std::unique_ptr<UIElement> rows(context->GetMelodyOptionsUI(options, nullptr));
    // Finds a button by its whole help text. A text that matches no button gives null.
    auto buttonFor = [&](const char* help)
    {
        for (UIButton* b : All<UIButton>(rows.get()))
            if (b->HelpText() != nullptr && std::string(b->HelpText()) == help)
                return b;
        return static_cast<UIButton*>(nullptr);
    };
    struct Case
    {
        const char* help;
        float expected[5];
        // Expected value of the entries from index 5 on.
        float rest;
    } cases[] = {
        {"Set all values to allow bigger leaps", {1.0f, 0.8f, 0.6f, 0.4f, 0.2f}, 0.0f},
        {"Set all values to maximum", {1, 1, 1, 1, 1}, 1.0f},
        {"Set values to default (small leaps)", {1.0f, 0.6f, 0.2f, 0, 0}, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.help);
        UIButton* button = buttonFor(c.help);
        ASSERT_NE(button, nullptr);
        // The button is put into its pressed state by hand. These rows are in no window, so no
        // animation tick could release it later and the press itself must reset the state to 0.
        button->SetState(1);
        button->DoPress();
        EXPECT_EQ(button->State(), 0);
        // Entry 0 is shown by sliders 10 and 11, which are -2 and +2, and entry 10 by sliders 0
        // and 21, the widest leaps.
        for (int k = 0; k < MelodyOptions::kLeapWeightCount; ++k)
        {
            const float want = k < 5 ? c.expected[k] : c.rest;
            EXPECT_FLOAT_EQ(options->leap_up_weights[k], want);
            EXPECT_FLOAT_EQ(options->leap_down_weights[k], want);
            // Sliders: -12 .. -2 then +2 .. +12.
            EXPECT_FLOAT_EQ(context->motiveLeapSliders.ItemAt(10 - k)->Value(), want);
            EXPECT_FLOAT_EQ(context->motiveLeapSliders.ItemAt(11 + k)->Value(), want);
        }
    }
    const float defaults[] = {1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.6f,
                              0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
    // Going to the maximum first moves every slider to 1, so the defaults checked afterwards can
    // only come from the second button.
    buttonFor("Set all values to maximum\n(Use all scale notes with equal weight)")->DoPress();
    for (int k = 0; k < 12; ++k)
        EXPECT_FLOAT_EQ(context->motiveScaleWeightSliders.ItemAt(k)->Value(), 1.0f);
    buttonFor("Set all values to default")->DoPress();
    for (int k = 0; k < 12; ++k)
    {
        EXPECT_FLOAT_EQ(options->scale_note_weights[k], defaults[k]);
        EXPECT_FLOAT_EQ(context->motiveScaleWeightSliders.ItemAt(k)->Value(), defaults[k]);
    }
}

// An accepted formula is stored and adds one history entry. A rejected one changes neither the
// options nor the history and reports a single error.
TEST_F(GenerationOptionsTest, FormulaIsCheckedStoredAndRegeneratesTheSection)
{
    MelodyEditorSettings* model = Model();
    // The rows get the letter's options together with a section that uses this letter; the section
    // is what a new formula regenerates. Tests that need no regeneration pass null for it.
    MelodyEditorSettings::MelodySegment* section = model->sections.ItemAt(0);
    NoteListWithOptions* letter = model->GetOptions(section->motive);
    MelodyOptions* options = &letter->melody_options;
    options->formula = "ud";
    std::unique_ptr<UIElement> rows(context->GetMelodyOptionsUI(options, section));
    ASSERT_NE(context->formulaField, nullptr);
    EXPECT_STREQ(context->formulaField->Text(), "ud");

    // With an x put after these 10000 valid characters, the check has to read the text to its end
    // to reject it.
    const std::string longBad(10000, 'u');
    const struct
    {
        std::string text;
        bool accepted;
    } cases[] = {
        {"uudR", true}, {"uuxd", false}, {"u\xff\xfe", false}, {longBad + "x", false},
        {"", true},
    };
    for (const auto& c : cases)
    {
        // Cut to ten characters to keep the very long case out of a failure message.
        SCOPED_TRACE(c.text.substr(0, 10));
        // The cases share one set of options, so the rejected ones must leave the uudR stored by
        // the first case. The copy is taken before the field is touched.
        const PString before = options->formula;
        const int history = context->HistoryCount();
        port.Clear();
        context->formulaField->SetText(c.text.c_str());
        // Commits the text as the Enter key would, with no window or text editor involved.
        context->formulaField->DoOnEnter();
        if (c.accepted)
        {
            EXPECT_EQ(options->formula, c.text.c_str());
            EXPECT_EQ(context->HistoryCount(), history + 1); // regenerated and stored
            EXPECT_TRUE(port.CallsNamed("AnimatedError").empty());
        }
        else
        {
            EXPECT_EQ(options->formula, before);
            EXPECT_EQ(context->HistoryCount(), history);
            auto errors = port.CallsNamed("AnimatedError");
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].text, "Wrong formula, please check pop-up help for format");
        }
    }
}

// The context's control pointers still lead to the old rows here, since building rows is what
// replaces them and GenerateNewMelody builds none. Every action and both refreshes must notice
// that their letter or section has left the model.
TEST_F(GenerationOptionsTest, RowsOverAReplacedMelodyDoNothing)
{
    MelodyEditorSettings::MelodySegment* section = Model()->sections.ItemAt(0);
    NoteListWithOptions* letter = Model()->GetOptions(section->motive);
    std::unique_ptr<UIElement> melodyRows(
        context->GetMelodyOptionsUI(&letter->melody_options, section));
    std::unique_ptr<UIElement> rhythmRows(context->GetRhythmOptionsUI(&letter->rhythm_options));
    UIButton* preset = All<UIButton>(melodyRows.get()).front();

    // A new melody replaces the letter and section the rows were built for.
    // They leave the model first and the test keeps them: freed, their
    // blocks could go to the new ones at once (the thread sanitizer's
    // allocator does so), and the rows would find them again.
    std::unique_ptr<NoteListWithOptions> oldLetter(
        Model()->letters.DetachItem(Model()->letters.IndexOf(letter)));
    std::unique_ptr<MelodyEditorSettings::MelodySegment> oldSection(
        Model()->sections.DetachItem(0));
    context->GenerateNewMelody();
    // Counted after the new melody, whose own entry must not be mistaken for one caused by the old
    // rows.
    const int history = context->HistoryCount();
    port.Clear();
    // A formula of accepted characters: were the rows still active, it would regenerate the
    // section and add to the history.
    context->formulaField->SetText("uu");
    context->formulaField->DoOnEnter();
    preset->DoPress();
    context->stepsLeapsSlider->SetValue(0.9f, 1);
    context->motiveLeapSliders.ItemAt(0)->SetValue(0.9f, 1);
    context->afterLeapController->SetValueInternal(2);
    context->rhythmDensitySlider->SetValue(0.9f, 1);
    context->rhythmMethodController->SetValueInternal(4);
    context->UpdateMelodyOptionsUI(&letter->melody_options);
    context->UpdateRhythmOptionsUI(&letter->rhythm_options);
    EXPECT_EQ(context->HistoryCount(), history);
    EXPECT_TRUE(port.CallsNamed("AnimatedError").empty());
}

// The addresses stay equal while the objects are new, so comparing pointers cannot tell them
// apart. The rows must recognise by some other means that they were built for earlier objects, and
// then store nothing.
TEST_F(GenerationOptionsTest, RowsIgnoreANewLetterAndSectionAtTheOldAddresses)
{
    using Section = MelodyEditorSettings::MelodySegment;
    Section* section = Model()->sections.ItemAt(0);
    NoteListWithOptions* letter = Model()->GetOptions(section->motive);
    std::unique_ptr<UIElement> melodyRows(
        context->GetMelodyOptionsUI(&letter->melody_options, section));
    std::unique_ptr<UIElement> rhythmRows(context->GetRhythmOptionsUI(&letter->rhythm_options));
    UIButton* preset = All<UIButton>(melodyRows.get()).front();

    // Undo put the same letter and section back, as new ones in the freed
    // storage.
    ASSERT_EQ(RenewInPlace(letter), Model()->GetOptions(section->motive));
    ASSERT_EQ(RenewInPlace(section), Model()->sections.ItemAt(0));
    // Copied after the renewal and before the first action, so any difference found below was
    // written by the old rows.
    const MelodyOptions melody = letter->melody_options;
    const RhythmOptions rhythm = letter->rhythm_options;
    const int history = context->HistoryCount();
    // One action for each kind of control, so that no single one gets by without the check:
    // formula, preset, sliders, both weight lists and the controllers.
    context->formulaField->SetText("uu");
    context->formulaField->DoOnEnter();
    preset->DoPress();
    context->stepsLeapsSlider->SetValue(0.9f, 1);
    context->repetitionSlider->SetValue(0.9f, 1);
    context->motiveLeapSliders.ItemAt(0)->SetValue(0.9f, 1);
    context->motiveScaleWeightSliders.ItemAt(1)->SetValue(0.9f, 1);
    context->afterLeapController->SetValueInternal(2);
    context->rhythmDensitySlider->SetValue(0.9f, 1);
    context->rhythmRandomnessSlider->SetValue(0.9f, 1);
    context->rhythmMethodController->SetValueInternal(4);

    // The letter pointer remains usable because the new letter lives at the same address.
    const MelodyOptions& now = letter->melody_options;
    EXPECT_EQ(now.formula, melody.formula);
    EXPECT_EQ(now.steps_leaps, melody.steps_leaps);
    EXPECT_EQ(now.repetition, melody.repetition);
    EXPECT_EQ(now.after_leap, melody.after_leap);
    for (int k = 0; k < MelodyOptions::kLeapWeightCount; ++k)
        EXPECT_EQ(now.leap_down_weights[k], melody.leap_down_weights[k]) << k;
    for (int k = 0; k < MelodyOptions::kScaleWeightCount; ++k)
        EXPECT_EQ(now.scale_note_weights[k], melody.scale_note_weights[k]) << k;
    EXPECT_EQ(letter->rhythm_options.density, rhythm.density);
    EXPECT_EQ(letter->rhythm_options.randomness, rhythm.randomness);
    EXPECT_EQ(letter->rhythm_options.method, rhythm.method);
    EXPECT_EQ(context->HistoryCount(), history);
}

// The after-leap control writes to whichever options the last refresh showed, not to those its
// rows were built with.
TEST_F(GenerationOptionsTest, AfterLeapIsBoundByTheRefresh)
{
    MelodyOptions* first = &Model()->GetOptions(1)->melody_options;
    MelodyOptions* second = &Model()->GetOptions(2)->melody_options;
    first->after_leap = 1;
    second->after_leap = 9; // out of range: shown as no state, never indexed
    std::unique_ptr<UIElement> rows(context->GetMelodyOptionsUI(first, nullptr));
    EXPECT_EQ(context->afterLeapController->GetValue(), 1);
    context->afterLeapController->SetValueInternal(3);
    EXPECT_EQ(first->after_leap, 3);

    context->UpdateMelodyOptionsUI(second);
    // The value 9 is kept as it is; showing it must not correct the stored setting.
    EXPECT_EQ(context->afterLeapController->GetValue(), 9);
    context->afterLeapController->SetValueInternal(4);
    EXPECT_EQ(second->after_leap, 4);
    // The first letter keeps its 3, which shows that the control let go of it.
    EXPECT_EQ(first->after_leap, 3);
}

// The kept controls go with their rows: a refresh after the layer was closed
// touches nothing, and deleting older rows keeps the newer rows' controls.
TEST_F(GenerationOptionsTest, KeptControlsGoWithTheirRows)
{
    MelodyOptions* options = &Model()->GetOptions(1)->melody_options;
    RhythmOptions* rhythm = &Model()->GetOptions(1)->rhythm_options;
    // Two sets of rows are alive at once, and the context's pointers belong to the newer set.
    std::unique_ptr<UIElement> older(context->GetMelodyOptionsUI(options, nullptr));
    std::unique_ptr<UIElement> newer(context->GetMelodyOptionsUI(options, nullptr));
    UISliderControl2* kept = context->stepsLeapsSlider;
    ASSERT_NE(kept, nullptr);
    // The older rows may clear only pointers that are still their own; clearing without that check
    // would lose the newer rows' slider.
    older.reset();
    EXPECT_EQ(context->stepsLeapsSlider, kept);
    newer.reset();
    EXPECT_EQ(context->stepsLeapsSlider, nullptr);
    EXPECT_EQ(context->formulaField, nullptr);
    EXPECT_EQ(context->motiveLeapSliders.CountItems(), 0);
    context->UpdateMelodyOptionsUI(options); // would reach freed sliders

    std::unique_ptr<UIElement> rows(context->GetRhythmOptionsUI(rhythm));
    ASSERT_NE(context->rhythmDensitySlider, nullptr);
    rows.reset();
    EXPECT_EQ(context->rhythmDensitySlider, nullptr);
    context->UpdateRhythmOptionsUI(rhythm);
}

// The whole panel in a headless window with fonts and colours: every tab
// laid out and drawn (with stored values out of range), then a method
// change relaid out with its hidden row.
TEST_F(GenerationOptionsTest, PanelLaysOutAndDrawsEveryTabInAWindow)
{
    // Fonts and colours must exist before the window is built and outlive it. The inner block ends
    // the window's life before both are released in reverse order.
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Acquire(nullptr, nullptr);
    {
        constexpr float kWidth = 1000, kHeight = 800;
        // Handed to the window and never deleted by the test; the pointer is used only while the
        // window lives.
        auto* backend = new UIHeadlessBackend;
        auto window = std::make_unique<UIWindowVisage>(PRect(0, 0, kWidth, kHeight), "gen",
                                                       "Generation Options", 1, 0, nullptr,
                                                       nullptr, backend);
        // With method 3 the Randomness row starts out visible, so its height can be measured
        // before it is hidden.
        Model()->rhythm_method = 3;
        // Stored values out of range are drawn without any state of theirs.
        MelodyEditorSettings::MelodySegment* section = Model()->sections.ItemAt(0);
        MelodyOptions* options = &Model()->GetOptions(section->motive)->melody_options;
        options->scale_note_count = 40;
        options->after_leap = 9;
        Model()->note_range[0] = -5;
        Model()->note_range[1] = 500;
        context->rhythmStyle = 300;
        auto* page = new UIBackground(0xFF262A30);
        page->SetGroupKind(VERTICAL);
        page->SetSizeLimits(kWidth, kWidth, kHeight, kHeight);
        // This panel belongs to the page and not to the fixture, so Tab() cannot be used here;
        // rows are looked up through the local pointers.
        UIElement* generation = context->PrepareGenerationOptionsMenu();
        page->AddElement(generation);
        page->AddElement(context->GetMelodyOptionsUI(options, section));
        window->SetRootElement(page, false, true, false);
        // The layout has to run under the window's hierarchy lock. A failed ASSERT ends this
        // lambda only, not the test.
        auto layout = [&]()
        {
            ASSERT_TRUE(window->LockViewHierarchy());
            page->CalculateLayout(kWidth, kHeight);
            window->UnlockViewHierarchy();
        };
        auto* tabs = All<UITabGroup>(generation).front();
        for (int i = 0; i < tabs->CountTabs(); ++i)
        {
            SCOPED_TRACE(i);
            tabs->Select(i, true);
            layout();
            EXPECT_TRUE(backend->PumpAndDraw());
        }
        tabs->Select(1, true);
        layout();
        UILabelGroup* randomness = RowOf(tabs->TabElement(1), "Randomness:");
        const float shown = randomness->Frame().Height();
        EXPECT_GT(shown, 0.0f);
        // Hiding the row changes what the tab has to place, so another layout pass comes before
        // the draw.
        ControlOf<IntController>(tabs->TabElement(1), "Method:")->SetValueInternal(4);
        layout();
        EXPECT_TRUE(randomness->IsHiddenComparedTo());
        EXPECT_TRUE(backend->PumpAndDraw());
        // The label column fits the widest caption.
        EXPECT_GE(RowOf(tabs->TabElement(0), "Melody Length:")->ActualDivider(),
                  RowOf(tabs->TabElement(0), "Melody Length:")->CaptionWidth());
    }
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
}

// Editing ends with Escape too: only a kept text is stored and regenerates.
TEST_F(GenerationOptionsTest, EscapeInTheFormulaFieldRegeneratesNothing)
{
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Acquire(nullptr, nullptr);
    {
        MelodyEditorSettings::MelodySegment* section = Model()->sections.ItemAt(0);
        MelodyOptions* options = &Model()->GetOptions(section->motive)->melody_options;
        options->formula = "ud";
        auto* backend = new UIHeadlessBackend;
        // A plain pointer, unlike in the test above: this window is run and ends with Quit, after
        // which neither it nor the backend is touched.
        auto* window = new UIWindowVisage(PRect(0, 0, 1000, 600), "gen", "Formula", 1, 0, nullptr,
                                          nullptr, backend);
        auto* page = new UIBackground(0xFF262A30);
        page->SetGroupKind(VERTICAL);
        page->SetSizeLimits(1000, 1000, 600, 600);
        page->AddElement(context->GetMelodyOptionsUI(options, section));
        window->SetRootElement(page, false, true, false);
        ASSERT_TRUE(window->LockViewHierarchy());
        page->CalculateLayout(1000, 600);
        window->UnlockViewHierarchy();
        window->Run();
        window->OpenWindow();
        backend->Pump();

        const int history = context->HistoryCount();
        UITextControl* field = context->formulaField;
        // Opens the field for editing. The text editor is there only after the backend has been
        // pumped, hence the check before any typing.
        field->EditNow();
        backend->Pump();
        ASSERT_NE(window->KitTextEditor(), nullptr);
        backend->TypeText("u");
        backend->PressEscape();
        // Escape drops the typed character: the formula stays as it was and no history entry
        // appears.
        EXPECT_EQ(context->HistoryCount(), history);
        EXPECT_EQ(options->formula, "ud");

        field->EditNow();
        backend->Pump();
        ASSERT_NE(window->KitTextEditor(), nullptr);
        // Selecting everything makes the typed text replace the old formula instead of being added
        // to it.
        window->KitTextEditor()->SelectAll();
        backend->TypeText("uuD");
        backend->PressEnter();
        EXPECT_EQ(context->HistoryCount(), history + 1);
        EXPECT_EQ(options->formula, "uuD");
        // The window has to end before the colours and fonts are released below.
        window->Quit();
    }
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
}

} // namespace

// A preset button in a window shows pressed after its press and is released
// by the window's animation tick 100 ms later, on both the letter's rows and
// the global rows; the press itself returns at once. A panel closed before
// the release leaves nothing behind.
TEST_F(GenerationOptionsTest, PresetButtonsAreReleasedByTheWindowsTick)
{
    MelodyOptions* options = &Model()->GetOptions(1)->melody_options;
    options->scale_note_count = 12;
    auto* backend = new UIHeadlessBackend;
    auto window = std::make_unique<UIWindowVisage>(PRect(0, 0, 800, 600), "gen", "Presets", 1, 0,
                                                   nullptr, nullptr, backend);
    // With a virtual clock and manual ticks, time passes only in tickAfter, so the 100 ms can be
    // checked exactly and without waiting.
    backend->UseVirtualClock(1000000);
    window->SetManualAnimationTicks(true);
    auto* page = new UIBackground(0xFF262A30);
    page->SetGroupKind(VERTICAL);
    page->AddElement(context->GetMelodyOptionsUI(options, nullptr));
    page->AddElement(context->GetGlobalMelodyOptionsUI());
    window->SetRootElement(page, false, true, false);
    // Matched as whole texts, so the scale's maximum button, whose help has a second line, is not
    // among them.
    const std::vector<std::string> helps = {
        "Set all values to maximum", "Set all values to allow bigger leaps",
        "Set values to default (small leaps)", "Set all values to default"};
    // Tree order puts the letter's four buttons before the four global ones.
    std::vector<UIButton*> presets;
    for (UIButton* b : All<UIButton>(page))
        for (const std::string& help : helps)
            if (b->HelpText() != nullptr && help == b->HelpText())
                presets.push_back(b);
    // Three leap and one default button in each of the two panels.
    ASSERT_EQ(presets.size(), 8u);
    auto tickAfter = [&](int64_t microseconds)
    {
        backend->AdvanceClock(microseconds);
        window->TickAnimations();
    };
    for (UIButton* b : presets)
    {
        SCOPED_TRACE(b->HelpText());
        b->SetState(1);
        // Still pressed at 50 ms; the next tick comes at 50 + 60 = 110 ms, past the 100 ms, and
        // releases the button.
        b->DoPress();
        EXPECT_EQ(b->State(), 1);
        tickAfter(50000);
        EXPECT_EQ(b->State(), 1);
        tickAfter(60000);
        EXPECT_EQ(b->State(), 0);
    }
    EXPECT_FLOAT_EQ(options->scale_note_weights[1], 0.5f); // the last letter preset ran

    // Leaves a release pending while the rows are taken away.
    presets.front()->SetState(1);
    presets.front()->DoPress();
    ASSERT_TRUE(window->LockViewHierarchy());
    // Removed under the hierarchy lock. The pointers in presets must not be used after this.
    page->RemoveAllChildElements(false, true);
    window->UnlockViewHierarchy();
    // Well past the release time: the tick must not reach for the removed button, and no animation
    // may be left waiting for it.
    tickAfter(200000);
    EXPECT_EQ(window->CountAnimations(), 0);
}
