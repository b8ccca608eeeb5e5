#pragma once
// UIColorControl: edits one colour, shown as a swatch with two optional menu
// fields in front of it. In token mode (SetColorToken) it edits a token of
// the colour manager: a colour of its own ("Custom") or a reference to
// another token with one transformation. In colour mode (SetColor,
// SetHCLColor) it holds a plain ARGB colour and its HCL form. A click on the
// swatch opens an HSV or HCL selector layer whose sliders change the colour
// at once. Used on the window's thread.
//
// The control remembers the selector layer it opened and removes it (no
// commit: the layer writes nothing on closing) when it leaves its window or
// is destroyed; the sliders' callbacks reach the control only through a
// liveness token that the destructor clears.
#include "PColorSpace.h"
#include "UIElement.h"

#include <functional>
#include <memory>

class UIColorManager;
class UIMenuField;
class UIMenuItem;
class UIPopUp;
class UIWindowBase;

// p >= 0: (p / 5) x 13 capped at 255; -99..-1: 255 - (|p| / 5) x 13;
// -100 and below: 1.
int PercentageToValue255(int p);
// The inverse on the menu's steps: 255 is 100, 1 is -100, multiples of 13
// are (v / 13) x 5, the rest -((255 - v) / 13) x 5.
int Value255ToPercentage(int v);

class UIColorControl : public UIElement
{
public:
    // A width of 0 makes a circular swatch as wide as it is high.
    UIColorControl(UIColorManager* manager, float width, float height, bool withTransparency,
                   bool withMenus, bool horizontal, char const* label, float labelWidth);
    ~UIColorControl() override;
    UIColorControl(const UIColorControl&) = delete;
    UIColorControl& operator=(const UIColorControl&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void DetachedFromWindow() override;

    void SetColorToken(unsigned int token);
    void SetColor(unsigned int colour, bool invalidate);
    void SetHCLColor(ui_hcl_color colour, bool invalidate);
    // In token mode the token, not its colour.
    unsigned int GetColor();
    ui_hcl_color GetHCLColor();
    // No relayout, no repaint.
    void SetRectSize(float width, float height);

    // The transformation menu's selection callback.
    static void color_control_xform_hook(UIMenuField* field, UIMenuItem* item);

    // The selector layers (their sliders change the edited colour and call
    // onChange with it). The layer belongs to the window.
    void OpenHSVColorSelectorLayer(unsigned int hsv, UIWindowBase* window, PPoint anchor,
                                   bool allComponents, bool withTransparency,
                                   std::function<void(UIColorControl*, unsigned int)> onChange);
    void OpenHCLColorSelectorLayer(ui_hcl_color hcl, UIWindowBase* window, PPoint anchor,
                                   bool allComponents, bool withTransparency,
                                   std::function<void(UIColorControl*, ui_hcl_color)> onChange);

    // The swatch rectangle in the control's frame.
    PRect SwatchRect() const;
    bool IsTokenMode() const { return m_tokenMode; }
    bool HasTransparency() const { return m_withTransparency; }
    UIMenuField* TokenMenuField() const { return m_tokenField; }
    UIMenuField* TransformationMenuField() const { return m_xformField; }
    // The open selector layer (0 when none).
    int32_t SelectorLayer() const { return m_layer; }
    unsigned int EditedHSV() const { return m_editedHSV; }
    ui_hcl_color EditedHCL() const { return m_editedHCL; }

    // Rebuild the menus as before they open.
    void BuildTokenMenu(UIPopUp* menu);
    void BuildTransformationMenu(UIPopUp* menu);

    // Owners set these directly.
    bool hueOnly = false;
    bool hclMode = false;
    int32_t fixedSaturation = 128;
    int32_t fixedValue = 128;
    float fixedChroma = 0.0f;
    float fixedLuminance = 0.0f;
    // Called after every change made through a selector layer.
    std::function<void(UIColorControl*)> onChange;

private:
    void HSVChanged(unsigned int hsv);
    void HCLChanged(ui_hcl_color hcl);
    void ResetMenusToCustom();
    void ChangedThroughLayer();
    void TokenChosen(UIMenuItem* item);
    void RemoveSelectorLayer();
    void ShowTransformation(unsigned int reference);
    // A layer was added: forget an older one first.
    void RememberLayer(UIWindowBase* window, int32_t layer);

    unsigned int m_editedHSV = 0;
    ui_hcl_color m_editedHCL;
    UIColorManager* m_manager;
    bool m_tokenMode = false;
    bool m_withTransparency;
    bool m_horizontal;
    unsigned int m_colour = 0xFFFFFFFF;
    float m_swatchWidth;
    float m_swatchHeight;
    bool m_withMenus;
    ui_hcl_color m_hcl;
    UIMenuField* m_tokenField = nullptr;
    UIMenuField* m_xformField = nullptr;
    // The open selector layer and its window.
    int32_t m_layer = 0;
    UIWindowBase* m_layerWindow = nullptr;
    // Points at this control until it is destroyed.
    std::shared_ptr<UIColorControl*> m_alive;
};
