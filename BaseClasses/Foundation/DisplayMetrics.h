#pragma once
// DisplayMetrics: the two interface lengths the engine sizes things with
// (track heights), without depending on the interface. The interface sets
// them when its fonts are known; until then the length unit is 12 points
// and the standard text height 15 (a 12-point line plus one).
//
// Any thread may read and set them.
namespace DisplayMetrics
{
inline constexpr float kDefaultUnit = 12.0f;
inline constexpr float kDefaultStandardTextHeight = 15.0f;

// A length of `units` length units: floor(unit * units + 0.5).
float Unit(float units);
// The standard text height of the default font.
float StandardTextHeight();

void SetUnit(float unit);
void SetStandardTextHeight(float height);
// Back to the values before the interface set them.
void ResetToDefaults();
} // namespace DisplayMetrics
