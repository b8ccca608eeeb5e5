#pragma once
// The product's colour tokens on the process-wide colour manager, apart from
// the editor so that galleries and tests show the product's look without the
// application. Each does nothing without a manager.

// The workspace, timeline and transport tokens the editor's elements
// resolve, and the removal of the kit's tokens the product never shows (the
// colour panel lists only its own).
void RegisterAppColors();

// The letter, arrow and motive colours the Melody Editor's context
// registers.
void RegisterMelodyEditorColors();

// What the editor's window shows without a stored theme: "Dark V5", then
// both sets above.
void UseProductColors();
