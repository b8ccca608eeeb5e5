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
    UIMelodyEditorHeader(const UIMelodyEditorHeader&) = delete;
    UIMelodyEditorHeader& operator=(const UIMelodyEditorHeader&) = delete;

    // Rebuilds every child from the model.
    void Regenerate();
    // Places the widgets (each drawing).
    void LayoutTopHeaders();
    // The frame of the section's motive switch; a 40 x 40 square at the
    // headers' top-left when the section has none.
    PRect GetHeaderRectangle(const Section* section) const;

    void Render(PBufferWindow* bitmap) override;
    void HelpWillShow(PPoint point) override;

    float RowHeight() const { return m_rowHeight; }
    float LabelWidth() const { return m_labelWidth; }
    // The widgets of the sections, in section order (owned by the columns).
    const TArray<UIActionBar*>& ActionBars() const { return m_actionBars; }
    const TArray<UIABCDSwitch*>& MotiveSwitches() const { return m_motiveSwitches; }
    const TArray<UIABCDSwitch*>& RhythmSwitches() const { return m_rhythmSwitches; }
    const TArray<UITransformOptions*>& VariationControls() const { return m_variationControls; }
    const TArray<UICaesuraOptions*>& RestHoldStrips() const { return m_restHoldStrips; }
    UIButton* AddButton() const { return m_addButton; }

private:
    MelodyEditorSettings* Model() const;
    MelodyEditorContext* FindContext() const;
    // Posts code to the window, with the section as "seg" when not null.
    void Post(uint32_t code, Section* section);
    // Opens the section's context menu at the point (window coordinates).
    void ShowContextMenu(UIElement* widget, Section* section, PPoint point);
    void AddSection();

    PhraseDef* m_phraseDefinition = nullptr;
    MelodyEditorContext* m_context = nullptr;
    float m_labelWidth = 0.0f;
    PFont* m_rowFont = nullptr;
    PFont* m_labelFont = nullptr;
    float m_rowHeight = 0.0f;
    TArray<UIActionBar*> m_actionBars;
    TArray<UIABCDSwitch*> m_motiveSwitches;
    TArray<UIABCDSwitch*> m_rhythmSwitches;
    TArray<UITransformOptions*> m_variationControls;
    TArray<UICaesuraOptions*> m_restHoldStrips;
    UIButton* m_addButton = nullptr;
};
