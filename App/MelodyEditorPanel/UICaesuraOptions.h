#pragma once
// The rest/hold row of a section's column: the caesura as a double arrow.
#include <functional>

#include "MelodyEditorSettings.h"
#include "UIElement.h"

class PFont;

class UICaesuraOptions : public UIElement
{
public:
    using Section = MelodyEditorSettings::MelodySegment;

    UICaesuraOptions(Section* section, PFont* font);
    ~UICaesuraOptions() override;

    Section* section = nullptr;
    std::function<void(Section*)> OnChanged;

private:
    PFont* m_font = nullptr;
};
