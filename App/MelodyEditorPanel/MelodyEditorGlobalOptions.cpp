// The global melody rows of the Generation Options: the ranges every new
// motive draws its melody options from, the after-leap rule and the weight
// columns of the melody model.
#include "MelodyEditorContext.h"

#include "internal/OptionRows.h"

#include "MelodyEditorSettings.h"
#include "PFontEngine.h"
#include "UIButton.h"
#include "UILabelGroup.h"
#include "UISliderControl2.h"
#include "UIString.h"
#include "UIUniversalControllerT.h"

#include <cstdio>

namespace
{
using namespace option_rows;

// The slider runs from 0 to 1 rather than 0 to 100, so its values go into the model without
// conversion. The two texts name the low and the high end. The caller still has to set the values
// and the callback.
UISliderControl2* RowSlider(const char* minText, const char* maxText, const char* help)
{
    auto* slider = new UISliderControl2(nullptr, "%0F %%", 0, 1, minText, maxText, 0);
    slider->AddLayoutRuleForceWidth(240);
    slider->SetHelpText(help);
    return slider;
}

} // namespace

// Each loop over the shown degrees and leaps takes its bound from here, so the weight arrays are
// not indexed past their end. A count of -3 gives 0, 7 stays 7 and 15 becomes 12. With 12 the
// largest leap is 12 steps, stored at index 12 - 2 = 10, the last of the 11 leap weights.
int MelodyEditorContext::ClampedScaleNoteCount(int count)
{
    // The weight arrays hold 12 degrees and 11 leaps (of 2 to 12 steps).
    return count < 0 ? 0
                     : (count > MelodyOptions::kScaleWeightCount ? MelodyOptions::kScaleWeightCount
                                                                 : count);
}

// Copies the model's weights into the sliders that GetGlobalMelodyOptionsUI() registered. The
// preset buttons call it after changing the model. Sliders are found by position alone, so the
// order here must match the order in which they were added, and the columns must have been built
// for the same scale note count.
void MelodyEditorContext::UpdateGlobalWeightSliders()
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return;
    PanelLock lock(this);
    const int count = ClampedScaleNoteCount(model->scale_note_count);
    // Leaps down from -count to -2, then up from +2.
    int index = 0;
    // With a count of 7 this fills sliders 0 to 5 with the leaps -7 to -2, and the next loop fills
    // 6 to 11 with +2 to +7. A leap of d steps is stored at index d - 2, as there is no weight for
    // a single step. The item count check stops the writes when fewer sliders exist.
    for (int d = count; d >= 2; --d)
        if (index < globalLeapSliders.CountItems())
            globalLeapSliders.ItemAt(index++)->SetValue(model->leap_down_weights[d - 2], 3);
    for (int d = 2; d <= count; ++d)
        if (index < globalLeapSliders.CountItems())
            globalLeapSliders.ItemAt(index++)->SetValue(model->leap_up_weights[d - 2], 3);
    for (int i = 0; i < count && i < globalScaleWeightSliders.CountItems(); ++i)
        globalScaleWeightSliders.ItemAt(i)->SetValue(model->scale_note_weights[i], 3);
}

// Builds the rows from top to bottom and fills the two slider lists on the way. Without a model it
// returns the group with no rows and both lists empty.
UIElement* MelodyEditorContext::GetGlobalMelodyOptionsUI()
{
    UIElement* group = NewKeptRowsGroup(2);
    // The lists still hold the sliders of an earlier build. They are emptied before the model
    // check, so that new sliders start at index 0 and no old ones remain after the early return.
    globalLeapSliders.MakeEmpty();
    globalScaleWeightSliders.MakeEmpty();
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return group;
    const float width = TextWidth("Max. Leap Down:") + 8;
    // Capturing by reference is fine here because addRow is used only while this method runs. The
    // slider and button callbacks run later, so they capture copies of the locals they need.
    auto addRow = [&](const char* label, UIElement* control)
    {
        group->AddElement(
            new UILabelGroup(label, width, control, 0, nullptr, kLabelGroupCaptionColour));
    };

    // The three ranges: Value() the lowest, Value2() the highest.
    struct RangeRow
    {
        const char* label;
        // A pointer to member names the field without tying the row to one model object, so the
        // same entry serves for the initial values and for the later writes.
        float (MelodyEditorSettings::*range)[2];
        const char* minText;
        const char* maxText;
        const char* help;
    };
    const RangeRow ranges[] = {
        {"Steps/Leaps:", &MelodyEditorSettings::steps_leaps, "Steps", "Leaps",
         "The melody consist of steps (jump to previous or next scale note)\nand leaps (bigger "
         "jumps on the scale up or down).\nYou can set the proportion of steps and "
         "leaps.\n100% means only steps, 0% means only leaps will be used."},
        {"Repetition:", &MelodyEditorSettings::repetition, "Never", "Always",
         "The probability of repeating the previous melody note.\nMelodies often have repeated "
         "notes."},
        {"Returning:", &MelodyEditorSettings::returning, "Never", "Often",
         "The probability of repeating the note \nbefore the previous melody note, like in "
         "C\u2BC8D\u2BC8C."},
    };
    for (const RangeRow& row : ranges)
    {
        UISliderControl2* slider = RowSlider(row.minText, row.maxText, row.help);
        slider->SetRangeValues((model->*row.range)[0], (model->*row.range)[1]);
        // A distance of 0 lets the lowest and highest value meet, which narrows the range to a
        // single value.
        slider->SetMinimumDistance(0);
        // The callback outlives the local table that row refers to, so it captures this copy of
        // the member pointer instead of the row.
        float(MelodyEditorSettings::*range)[2] = row.range;
        slider->callback = [this, range](UISliderControl2* s, ui_action)
        {
            if (MelodyEditorSettings* m = Model())
            {
                (m->*range)[0] = s->Value();
                (m->*range)[1] = s->Value2();
            }
        };
        addRow(row.label, slider);
    }

    // The number given with each state is what gets stored in after_leap. Entries may be
    // reordered, but changing a number changes what existing settings select.
    auto* afterLeap = new UIUniversalControllerT<int>(UNI_SINGLE, static_cast<UniOption>(UNI_MENU));
    afterLeap->AddState("Step in the opposite direction", 0)
        ->AddState("Step anywhere", 1)
        ->AddState("Step or small leap in the opposite direction", 2)
        ->AddState("Leap in the opposite direction", 3)
        ->AddState("Anything", 4);
    // Written through the model of the moment rather than bound to its field:
    // a new melody may replace the model while the panel is open.
    afterLeap->SetValue(model->after_leap);
    afterLeap->on_change = [this](UIUniversalControllerT<int>* c, ui_action)
    {
        if (MelodyEditorSettings* m = Model())
            m->after_leap = c->GetValue();
    };
    addRow("After Leap:", afterLeap);

    const int count = ClampedScaleNoteCount(model->scale_note_count);

    // Leap weights: the presets, then one column per leap.
    UIElement* leapHeader = Header("Leap Weights:");
    const struct
    {
        const char* icon;
        const char* help;
    } leapButtons[] = {{"|||m", "Set all values to maximum"},
                       {"|||p", "Set all values to allow bigger leaps"},
                       {"|||n", "Set values to default (small leaps)"}};
    // The button's position p is also the row of kLeapPresets it applies, so the buttons and the
    // preset rows must stay in the same order.
    for (int p = 0; p < 3; ++p)
    {
        UIButton* button = PresetButton(leapButtons[p].icon, leapButtons[p].help);
        button->SetPressCallback(
            [this, p](UIButton* b)
            {
                // A preset fills all leap weights, including those of leaps too wide for the
                // current scale to have a column. Up and down receive the same values.
                if (MelodyEditorSettings* m = Model())
                    for (int k = 0; k < MelodyOptions::kLeapWeightCount; ++k)
                        m->leap_up_weights[k] = m->leap_down_weights[k] = kLeapPresets[p][k];
                // The model is written first, since the sliders are refreshed from it.
                UpdateGlobalWeightSliders();
                ReleasePresetButton(b);
            });
        leapHeader->AddElement(button);
    }
    group->AddElement(leapHeader);

    UIElement* leaps = new UIElement(HORIZONTAL, nullptr, 0, 0);
    leaps->AddElement(new UIElement(UI_FLAGS_NONE, 24, 24, 1, 1, 0, 0));
    char text[96];
    for (int side = 0; side < 2; ++side)
    {
        const bool up = side == 1;
        // A count of 0 or 1 gives no leap columns at all, as the smallest leap is 2 steps.
        for (int i = 2; i <= count; ++i)
        {
            // The down side counts backwards to put the widest leap on the outside. With a count
            // of 7, i = 2 gives d = 7 and the leap -7, while i = 7 gives d = 2 and the leap -2.
            // The up side then goes on from +2 to +7.
            const int d = up ? i : count + 2 - i;
            const int leap = up ? d : -d;
            std::snprintf(text, sizeof text,
                          up ? "Weight (probability) for using a leap of %+d scale steps"
                             : "Weight (probability) for using a leap of %+d scale steps.",
                          leap);
            // This pointer supplies only the starting value. The callback picks the array again
            // from the current model, because the model may have been replaced by then.
            float* weights = up ? model->leap_up_weights : model->leap_down_weights;
            UISliderControl2* slider = WeightSlider(weights[d - 2], text);
            slider->callback = [this, up, d](UISliderControl2* s, ui_action)
            {
                if (MelodyEditorSettings* m = Model())
                    (up ? m->leap_up_weights : m->leap_down_weights)[d - 2] = s->Value();
            };
            // The order of adding is the index order that UpdateGlobalWeightSliders() relies on:
            // all down leaps first, then the up leaps.
            globalLeapSliders.Add(slider);
            std::snprintf(text, sizeof text, "%+d:", leap);
            leaps->AddElement(WeightColumn(slider, text));
        }
    }
    group->AddElement(leaps);

    // Scale-note weights: the presets, then one column per degree.
    UIElement* weightHeader = Header("Scale Note Weights:");
    const struct
    {
        const char* icon;
        const char* help;
        bool maximum;
    } weightButtons[] = {
        {"|||m", "Set all values to maximum\n(Use all scale notes with equal weight)", true},
        {"|||s", "Set all values to default", false}};
    for (const auto& wb : weightButtons)
    {
        UIButton* button = PresetButton(wb.icon, wb.help);
        // Copied out of the table entry because the table is gone by the time the button is
        // pressed.
        const bool maximum = wb.maximum;
        button->SetPressCallback(
            [this, maximum](UIButton* b)
            {
                // All degrees are written, not just those with a column, so the preset also covers
                // degrees beyond the current scale note count.
                if (MelodyEditorSettings* m = Model())
                    for (int k = 0; k < MelodyOptions::kScaleWeightCount; ++k)
                        m->scale_note_weights[k] = maximum ? 1.0f : kScaleWeightDefaults[k];
                UpdateGlobalWeightSliders();
                ReleasePresetButton(b);
            });
        weightHeader->AddElement(button);
    }
    group->AddElement(weightHeader);

    UIElement* weights = new UIElement(HORIZONTAL, nullptr, 0, 0);
    weights->AddElement(new UIElement(UI_FLAGS_NONE, 24, 24, 1, 1, 0, 0));
    // Slider i belongs to degree i, the same index as in scale_note_weights, so no offset is
    // needed as there is for the leaps.
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(text, sizeof text, "Weight (probability) for using scale note '%s'",
                      kDegreeNames[i]);
        UISliderControl2* slider = WeightSlider(model->scale_note_weights[i], text);
        slider->callback = [this, i](UISliderControl2* s, ui_action)
        {
            if (MelodyEditorSettings* m = Model())
                m->scale_note_weights[i] = s->Value();
        };
        globalScaleWeightSliders.Add(slider);
        weights->AddElement(WeightColumn(slider, kDegreeNames[i]));
    }
    group->AddElement(weights);
    return group;
}
