#pragma once
// The two value controls of a "Generators" group row of the database list
// panel: the default length of an inserted phrase generator in bars and in
// beats, stored in default_generator_length_bar and _beat.
class UIElement;

// Makes the list panel put the controls into its "Generators" rows. The
// editor calls it once before it builds its panels.
void InstallGeneratorLengthControls();
// Adds the two controls to group (a horizontal group).
void BuildGeneratorLengthControls(UIElement* group);
