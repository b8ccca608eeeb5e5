#pragma once
// Pieces shared by the option panels' rows: the generation options of a
// letter and the global melody rows show the same weight columns and presets.
#include "MelodyEditorSettings.h"

#include <cstdint>

class UIButton;
class UIElement;
class UISliderControl2;

namespace option_rows
{
// "Normal text" with alpha 0x80: the column labels under the weight sliders.
constexpr unsigned kColumnLabelColour = 0xF30380;

constexpr float kLeapPresets[3][MelodyOptions::kLeapWeightCount] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1.0f, 0.8f, 0.6f, 0.4f, 0.2f},
    {1.0f, 0.6f, 0.2f},
};
constexpr float kScaleWeightDefaults[MelodyOptions::kScaleWeightCount] = {
    1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.6f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
constexpr const char* kDegreeNames[] = {"Root", "2nd", "3rd", "4th",  "5th",  "6th",
                                        "7th",  "8th", "9th", "10th", "11th", "12th"};

float TextWidth(const char* text);
float ButtonHeight();
// One weight column: a vertical slider over its centred label.
UIElement* WeightColumn(UISliderControl2* slider, const char* label);
UISliderControl2* WeightSlider(float value, const char* help);
// The four-character code of an icon name.
uint32_t IconCode(const char* icon);
UIButton* PresetButton(const char* icon, const char* help);
// Releases a preset button shortly after its press (at once outside a window).
void ReleasePresetButton(UIButton* button);
UIElement* Header(const char* text);
} // namespace option_rows
