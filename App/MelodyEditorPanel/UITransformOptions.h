#pragma once
// The variation row of a section's column: the variation list's menu icon,
// shift, transposition, the two mirrors and the contour factor.
#include <functional>

#include "MelodyEditorSettings.h"
#include "PString.h"
#include "UIElement.h"

class PFont;

class UITransformOptions : public UIElement
{
public:
    using Section = MelodyEditorSettings::MelodySegment;

    UITransformOptions(Section* section, PFont* font, bool firstSection);
    ~UITransformOptions() override;

    // Writes value into every section of the model by kind (0 shift, 1
    // transposition, 2 and 3 the mirrors, 4 contour, 5 every variation off);
    // other kinds do nothing.
    static void ApplyToAll(MelodyEditorSettings* model, int kind, float value);

    Section* section = nullptr;
    std::function<void(Section*)> OnChanged;
    std::function<void(int, float)> OnApplyToAll;

private:
    PFont* m_font = nullptr;
    bool m_firstSection = false;
};
