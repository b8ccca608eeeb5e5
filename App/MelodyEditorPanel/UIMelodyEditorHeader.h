#pragma once
// The section headers: a label column and one column of five widgets per
// section (action bar, motive and rhythm letters, variation controls,
// rest/hold strip), each as wide as its section on the phrase editor's beat
// grid, then the "+seg" button.
#include "MelodyEditorSettings.h"
#include "PRect.h"
#include "TArray.h"
#include "UIElement.h"

class MelodyEditorContext;
class PFont;
class PhraseDef;
class UIABCDSwitch;
class UIActionBar;
class UIButton;
class UICaesuraOptions;
class UITransformOptions;

class UIMelodyEditorHeader : public UIElement
{
public:
    using Section = MelodyEditorSettings::MelodySegment;

    UIMelodyEditorHeader(PhraseDef* phraseDefinition, float labelWidth,
                         MelodyEditorContext* context);
    ~UIMelodyEditorHeader() override;

    // Rebuilds every child from the model.
    void Regenerate();
    // Places the widgets (each drawing).
    void LayoutTopHeaders();
    // The frame of the section's motive switch; a 40 x 40 square at the
    // headers' top-left when the section has none.
    PRect GetHeaderRectangle(const Section* section) const;

    void Render(PBufferWindow* bitmap) override;

private:
    PhraseDef* m_phraseDefinition = nullptr;
    MelodyEditorContext* m_context = nullptr;
    float m_labelWidth = 0.0f;
};
