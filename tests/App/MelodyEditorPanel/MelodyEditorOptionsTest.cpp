// The Melody Editor's option panels built headlessly on a real context: the
// rows and choices of the display options and what each choice reaches
// through the port, the variation and mutation rows against the model, the
// global weight columns for every scale size (bad counts included), panels
// that outlive the model they were built from, and the context's colour
// tokens. The clicks themselves are driven in cantivo-options-gallery.
#include "MelodyEditorContext.h"

#include "Context.h"
#include "MelodyEditorSettings.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "UIButton.h"
#include "UICheckBox.h"
#include "UIColorManager.h"
#include "UILabelGroup.h"
#include "UISliderControl.h"
#include "UISliderControl2.h"
#include "UIUniversalControllerT.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using IntController = UIUniversalControllerT<int>;

class MelodyEditorOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->SetPanelPort(&port);
    }
    void TearDown() override
    {
        panel.reset();
        context->SetPanelPort(nullptr);
    }
    UIElement* Build(UIElement* built)
    {
        panel.reset(built);
        return built;
    }
    // The controller inside row i of the panel's label groups.
    template <class T> T* Control(int row)
    {
        return dynamic_cast<T*>(panel->ChildAt(row)->ChildAt(0));
    }
    std::string Label(int row)
    {
        return static_cast<UILabelGroup*>(panel->ChildAt(row))->Label().String();
    }
    // Chooses value the way a button press does: stored, then the action.
    void Choose(IntController* controller, int value)
    {
        controller->SetValue(value);
        if (controller->on_change)
            controller->on_change(controller, 0);
    }

    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    RecordingPort port;
    std::unique_ptr<MelodyEditorContext> context;
    std::unique_ptr<UIElement> panel;
};

// Every sub-element in depth order that is a T.
template <class T> void Collect(UIElement* e, std::vector<T*>& out)
{
    if (auto* t = dynamic_cast<T*>(e))
        out.push_back(t);
    for (int i = 0; i < e->CountChildren(); i++)
        Collect(e->ChildAt(i), out);
}

} // namespace

TEST_F(MelodyEditorOptionsTest, DisplayRowsShowTheirChoicesInTableOrder)
{
    Build(context->PrepareMelodyEditorOptionsMenu());
    struct Row
    {
        const char* label;
        std::vector<std::pair<std::string, int>> choices;
    };
    const std::vector<Row> rows = {
        {"Snap:",
         {{"2/4", 512},
          {"1/4", 256},
          {"1/8", 128},
          {"1/16", 64},
          {"1/32", 32},
          {"1/64", 16},
          {"1/4T", 170},
          {"1/8T", 85},
          {"1/16T", 42},
          {"Off", 1}}},
        {"Grid:",
         {{"2/4", 512},
          {"1/4", 256},
          {"1/8", 128},
          {"1/16", 64},
          {"1/32", 32},
          {"1/64", 16},
          {"1/4T", 170},
          {"1/8T", 85},
          {"1/16T", 42},
          {"(Snap)", 0}}},
        {"Show note names on keyboard:", {{"No", 0}, {"Yes", 1}}},
        {"Show scale degrees on keyboard:", {{"No", 0}, {"Yes", 1}}},
        {"Background shading:",
         {{"None", 0},
          {"Black keys", 1},
          {"White keys", 4},
          {"Scale notes", 2},
          {"Non-scale notes", 3}}},
        {"Shade chord notes:", {{"No", 0}, {"Yes", 1}}},
        {"Display short chord names:", {{"No", 0}, {"Yes", 1}}},
        {"Show note information:", {{"None", 0}, {"Scale degree", 1}, {"Note", 2}}},
        {"Zoom out when:", {{"Adding", 1}, {"Removing", 2}, {"Resizing", 4}, {"Generating", 8}}},
    };
    ASSERT_EQ(panel->CountChildren(), static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); r++)
    {
        SCOPED_TRACE(rows[r].label);
        EXPECT_EQ(Label(static_cast<int>(r)), rows[r].label);
        IntController* c = Control<IntController>(static_cast<int>(r));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Type(), r == 8 ? UNI_BITMASK : UNI_SINGLE);
        // Only "Zoom out when:" has no action of its own.
        EXPECT_EQ(static_cast<bool>(c->on_change), r != 8);
        ASSERT_EQ(c->CountStates(), static_cast<int>(rows[r].choices.size()));
        for (int i = 0; i < c->CountStates(); i++)
        {
            EXPECT_EQ(std::string(c->StateAt(i)->label.String()), rows[r].choices[i].first);
            EXPECT_EQ(c->StateAt(i)->value, rows[r].choices[i].second);
        }
    }
    // The rows show the registered defaults.
    EXPECT_EQ(Control<IntController>(0)->GetValue(), 64);
    EXPECT_EQ(Control<IntController>(4)->GetValue(), 4);
    EXPECT_EQ(Control<IntController>(8)->GetValue(), 15);
}

TEST_F(MelodyEditorOptionsTest, DisplayChoicesReachThePhraseEditor)
{
    Build(context->PrepareMelodyEditorOptionsMenu());
    struct Case
    {
        int row;
        int value;
        const char* call; // the call that carries the value
        int32_t MelodyEditorContext::*member;
        bool repaint;
    };
    const Case cases[] = {
        {2, 0, "SetShowAllNotes", &MelodyEditorContext::showAllKeyboardNotes, true},
        {3, 0, "SetShowAllScaleDegrees", &MelodyEditorContext::showAllKeyboardScaleDegrees, true},
        // Applied although the chord track is off.
        {5, 0, "SetChordNoteColoring", &MelodyEditorContext::shadeChordNotes, true},
        {6, 1, "RebuildChordTrack", &MelodyEditorContext::shortChordNames, false},
        {7, 2, "ShowNoteParameters", &MelodyEditorContext::showParameters, true},
    };
    ASSERT_EQ(context->chordsTrackOn, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        port.Clear();
        Choose(Control<IntController>(c.row), c.value);
        EXPECT_EQ((*context).*c.member, c.value);
        auto calls = port.CallsNamed(c.call);
        ASSERT_EQ(calls.size(), 1u);
        if (std::string(c.call) != "RebuildChordTrack")
        {
            EXPECT_EQ(calls[0].a, c.value);
        }
        EXPECT_EQ(port.CallsNamed("RepaintPhraseEditor").size(), c.repaint ? 1u : 0u);
    }
    // A stored shading outside the five values clears the bits and sets none.
    port.Clear();
    Choose(Control<IntController>(4), 300);
    auto flags = port.CallsNamed("ChangeEditingFlags");
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].a, 0x100 | 0x200 | 0x1000000000ll);
    EXPECT_EQ(flags[0].b, 0);
    EXPECT_EQ(port.CallsNamed("SetScaleNoteShading").back().a, 0);

    // Without a port the choice is stored and nothing else happens.
    context->SetPanelPort(nullptr);
    Choose(Control<IntController>(0), 128);
    Choose(Control<IntController>(4), 2);
    EXPECT_EQ(context->snap, 128);
    EXPECT_EQ(context->shadeScaleNotes, 2);
}

TEST_F(MelodyEditorOptionsTest, PlaybackOptionsStartFromTheMembers)
{
    context->playChords = 0;
    context->chordsInRootPosition = 1;
    context->chordVelocity = 90;
    Build(context->PreparePlaybackOptionsMenu());
    std::vector<UICheckBox*> boxes;
    std::vector<UISliderControl*> sliders;
    Collect(panel.get(), boxes);
    Collect(panel.get(), sliders);
    ASSERT_EQ(boxes.size(), 2u);
    ASSERT_EQ(sliders.size(), 1u);
    EXPECT_EQ(std::string(boxes[0]->Label().String()), "Play back chords track");
    EXPECT_EQ(boxes[0]->State(), 0);
    EXPECT_EQ(boxes[1]->State(), 1);
    EXPECT_EQ(sliders[0]->Value(), 90.0f);
    EXPECT_EQ(sliders[0]->Minimum(), 0.0f);
    EXPECT_EQ(sliders[0]->Maximum(), 127.0f);
    // The slider's report stores a whole number.
    sliders[0]->SetValue(42.0f, 3);
    sliders[0]->callback(sliders[0], 2);
    EXPECT_EQ(context->chordVelocity, 42);
}

TEST_F(MelodyEditorOptionsTest, VariationRowsAreBoundInOrder)
{
    MelodyEditorSettings* model = context->Model();
    ASSERT_NE(model, nullptr);
    // Fields in the order of the rows.
    float MelodyEditorSettings::*fields[] = {
        &MelodyEditorSettings::prob_vertical_offset,
        &MelodyEditorSettings::prob_vertical_inversion,
        &MelodyEditorSettings::prob_horizontal_offset,
        &MelodyEditorSettings::prob_horizontal_inversion,
        &MelodyEditorSettings::prob_contour,
        &MelodyEditorSettings::prob_rest,
        &MelodyEditorSettings::prob_held_note,
        &MelodyEditorSettings::prob_rhythm_displacement,
        &MelodyEditorSettings::prob_simplify,
        &MelodyEditorSettings::prob_transpose_notes,
        &MelodyEditorSettings::prob_split_long_notes,
        &MelodyEditorSettings::prob_connecting_notes,
        &MelodyEditorSettings::prob_lead_in_notes,
    };
    const char* labels[] = {"Apply Vertical Offset:",
                            "Apply Vertical Inversion:",
                            "Apply Horizontal Offset:",
                            "Apply Horizontal Inversion:",
                            "Apply Contour Transformation:",
                            "Use Rest:",
                            "Use Held Note:",
                            "Use 'Rhythm Displacement':",
                            "Use 'Simplify':",
                            "Use 'Transpose Notes':",
                            "Use 'Split Long Notes':",
                            "Use 'Connecting Notes':",
                            "Use 'Lead-in Notes':"};
    for (int i = 0; i < 13; i++)
        model->*fields[i] = 0.05f * static_cast<float>(i + 1);
    Build(context->GetGlobalVariationOptionsUI());
    ASSERT_EQ(panel->CountChildren(), 13);
    for (int i = 0; i < 13; i++)
    {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(Label(i), labels[i]);
        auto* slider = Control<UISliderControl2>(i);
        ASSERT_NE(slider, nullptr);
        EXPECT_FLOAT_EQ(slider->Value(), 0.05f * static_cast<float>(i + 1));
        slider->SetValue(0.9f, 3);
        slider->callback(slider, 2);
        EXPECT_FLOAT_EQ(model->*fields[i], 0.9f);
    }
}

TEST_F(MelodyEditorOptionsTest, MutationWordsFollowBoxesAndScopes)
{
    MelodyEditorSettings* model = context->Model();
    // A scope outside 0..2 may come from a stored melody: no state marked.
    model->rhythm_mutation = 0x100;
    model->motive_mutation = 0x002;
    model->variation_mutation = 0x117;
    Build(context->PrepareMutationOptionsMenu());
    ASSERT_EQ(panel->CountChildren(), 3);
    std::vector<UICheckBox*> boxes;
    std::vector<UIUniversalController*> scopes;
    Collect(panel.get(), boxes);
    Collect(panel.get(), scopes);
    ASSERT_EQ(boxes.size(), 3u);
    ASSERT_EQ(scopes.size(), 4u); // three scopes, then Change/Replace
    EXPECT_EQ(boxes[0]->State(), 1);
    EXPECT_EQ(boxes[1]->State(), 0);
    EXPECT_TRUE(scopes[0]->IsEnabled());
    EXPECT_FALSE(scopes[1]->IsEnabled());
    EXPECT_EQ(scopes[1]->GetValue(), 2);

    // Motive on: 0x100 joins the kept scope; off again keeps the scope.
    boxes[1]->SetState(1);
    boxes[1]->DoPress();
    EXPECT_EQ(model->motive_mutation, 0x102);
    EXPECT_TRUE(scopes[1]->IsEnabled());
    boxes[1]->SetState(0);
    boxes[1]->DoPress();
    EXPECT_EQ(model->motive_mutation, 0x002);
    EXPECT_FALSE(scopes[1]->IsEnabled());

    // The scope replaces bits 0..3 and keeps 0x100 and 0x10; Change and
    // Replace set bit 0x10 alone.
    scopes[2]->SetValue(1);
    scopes[2]->on_change(scopes[2], 0);
    EXPECT_EQ(model->variation_mutation, 0x111);
    scopes[3]->SetValue(0);
    scopes[3]->on_change(scopes[3], 0);
    EXPECT_EQ(model->variation_mutation, 0x101);
    scopes[3]->SetValue(16);
    scopes[3]->on_change(scopes[3], 0);
    EXPECT_EQ(model->variation_mutation, 0x111);
}

TEST_F(MelodyEditorOptionsTest, GlobalColumnsFollowTheScaleSize)
{
    MelodyEditorSettings* model = context->Model();
    struct Case
    {
        int count;
        int leapColumns; // each way
        int weightColumns;
        const char* firstLeap;
        const char* lastWeight;
    };
    // Counts outside 0..12 come from stored melodies; they never index past
    // the 11 leap and 12 degree weights.
    const Case cases[] = {{5, 4, 5, "-5:", "5th"},      {7, 6, 7, "-7:", "7th"},
                          {12, 11, 12, "-12:", "12th"}, {40, 11, 12, "-12:", "12th"},
                          {1, 0, 1, nullptr, "Root"},   {-3, 0, 0, nullptr, nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        model->scale_note_count = c.count;
        Build(context->GetGlobalMelodyOptionsUI());
        ASSERT_EQ(panel->CountChildren(), 8);
        UIElement* leaps = panel->ChildAt(5);
        UIElement* weights = panel->ChildAt(7);
        // Each starts with its 24-point spacer.
        EXPECT_EQ(leaps->CountChildren(), 1 + 2 * c.leapColumns);
        EXPECT_EQ(weights->CountChildren(), 1 + c.weightColumns);
        EXPECT_EQ(context->globalLeapSliders.CountItems(), 2 * c.leapColumns);
        EXPECT_EQ(context->globalScaleWeightSliders.CountItems(), c.weightColumns);
        auto caption = [](UIElement* column)
        { return std::string(static_cast<UILabelGroup*>(column->ChildAt(1))->Label().String()); };
        if (c.firstLeap != nullptr)
        {
            EXPECT_EQ(caption(leaps->ChildAt(1)), c.firstLeap);
            EXPECT_EQ(caption(leaps->ChildAt(c.leapColumns)), "-2:");
            EXPECT_EQ(caption(leaps->ChildAt(c.leapColumns + 1)), "+2:");
        }
        if (c.lastWeight != nullptr)
        {
            EXPECT_EQ(caption(weights->ChildAt(c.weightColumns)), c.lastWeight);
        }
        // Every preset refreshes every kept slider without reading past the
        // arrays.
        std::vector<UIButton*> buttons;
        Collect(panel->ChildAt(4), buttons);
        Collect(panel->ChildAt(6), buttons);
        ASSERT_EQ(buttons.size(), 5u);
        for (UIButton* b : buttons)
            b->DoPress();
        panel.reset();
    }
    // The last preset pressed was the scale weights' default.
    EXPECT_FLOAT_EQ(model->scale_note_weights[2], 0.9f);
    EXPECT_FLOAT_EQ(model->leap_up_weights[1], 0.6f);
}

TEST_F(MelodyEditorOptionsTest, RangeSlidersStoreBothEnds)
{
    MelodyEditorSettings* model = context->Model();
    model->after_leap = 9; // out of range: no choice marked, nothing read past
    Build(context->GetGlobalMelodyOptionsUI());
    auto* steps = Control<UISliderControl2>(0);
    ASSERT_NE(steps, nullptr);
    EXPECT_FLOAT_EQ(steps->Value(), 0.4f);
    EXPECT_FLOAT_EQ(steps->Value2(), 0.6f);
    steps->SetRangeValues(0.3f, 0.8f);
    steps->callback(steps, 2);
    EXPECT_FLOAT_EQ(model->steps_leaps[0], 0.3f);
    EXPECT_FLOAT_EQ(model->steps_leaps[1], 0.8f);
    // The two ends may meet.
    auto* returning = Control<UISliderControl2>(2);
    returning->SetRangeValues(0.5f, 0.5f);
    returning->callback(returning, 2);
    EXPECT_FLOAT_EQ(model->returning[0], 0.5f);
    EXPECT_FLOAT_EQ(model->returning[1], 0.5f);
    auto* afterLeap = Control<IntController>(3);
    ASSERT_NE(afterLeap, nullptr);
    EXPECT_EQ(afterLeap->CountStates(), 5);
    Choose(afterLeap, 3);
    EXPECT_EQ(model->after_leap, 3);
}

// A new melody while the panels are open: their actions write the model of
// the moment (under ASan a kept pointer into the old one would show).
TEST_F(MelodyEditorOptionsTest, PanelsOutliveTheirMelody)
{
    std::unique_ptr<UIElement> global(context->GetGlobalMelodyOptionsUI());
    std::unique_ptr<UIElement> mutation(context->PrepareMutationOptionsMenu());
    context->CreateNewEmptyMelody();
    MelodyEditorSettings* model = context->Model();
    auto* afterLeap = dynamic_cast<IntController*>(global->ChildAt(3)->ChildAt(0));
    Choose(afterLeap, 4);
    EXPECT_EQ(model->after_leap, 4);
    std::vector<UICheckBox*> boxes;
    Collect(mutation.get(), boxes);
    boxes[1]->SetState(1);
    boxes[1]->DoPress();
    EXPECT_EQ(model->motive_mutation & 0x100, 0x100);
}

TEST_F(MelodyEditorOptionsTest, ContextRegistersItsColourTokens)
{
    UIColorManager::Acquire(nullptr, nullptr);
    UIColorManager* manager = UIColorManager::Default();
    ASSERT_NE(manager, nullptr);
    // Themes hold these tokens (an existing token only takes the name), so
    // the defaults show only on a table without them.
    manager->RemoveRGBColors(0x600000, 0x6F0000);
    {
        MelodyEditorContext another(&root, &players);
        struct Token
        {
            uint32_t token;
            uint32_t argb;
            const char* name;
        };
        const Token tokens[] = {
            {0x600000, 0xFFFFFFFF, "Selected letter color"},
            {0x610000, 0xFFFFFFFF, "Deselected letter color"},
            {0x640000, 0xFFFFFFFF, "Icon color"},
            {0x650000, 0xFF00AAFF, "Hover color"},
            {0x660000, 0xFF0094FF, "Rest arrow color"},
            {0x670000, 0xFF00DD94, "Hold arrow color"},
            {0x680000, 0xFFFF7E7E, "Motive 'A' color"},
            {0x690000, 0xFF7EBBFF, "Motive 'B' color"},
            {0x6A0000, 0xFF6DC663, "Motive 'C' color"},
            {0x6B0000, 0xFFEACF00, "Motive 'D' color"},
            {0x6C0000, 0xFFB87EFF, "Motive 'E' color"},
            {0x6D0000, 0xFFFF7EE5, "Motive 'F' color"},
            {0x6E0000, 0xFF2A8DA8, "Motive 'G' color"},
            {0x6F0000, 0xFF67D3AC, "Motive 'H' color"},
        };
        for (const Token& t : tokens)
        {
            SCOPED_TRACE(t.name);
            bool found = false;
            for (int i = 0; i < manager->CountColors(); i++)
            {
                char name[64] = {};
                uint32_t token = 0;
                manager->ColorAt(i, name, &token);
                if (token == t.token)
                {
                    found = true;
                    EXPECT_EQ(std::string(name), t.name);
                }
            }
            EXPECT_TRUE(found);
            EXPECT_EQ(manager->GetRGBColor(t.token), t.argb);
        }
    }
    UIColorManager::Release(nullptr);
}
