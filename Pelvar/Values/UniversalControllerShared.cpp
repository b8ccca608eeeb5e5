/*
 * Measures the alternative presentations of one control (button group, menu field, check box) and
 * picks and shows one. ChoosePresentation refreshes stale sizes and returns a constant for the
 * widest that fits; ShowOnly then makes the chosen element visible and hides its siblings. Nothing
 * is stored here: the state lives in the elements' own sizes and hidden counters.
 */
#include "UniversalControllerShared.h"

#include "PFontEngine.h"
#include "UIButton.h"
#include "UIElement.h"
#include "UIUniversalController.h"

namespace unicontrol
{

float StandardButtonHeight()
{
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? engine->GetStandardButtonHeight() : 20.0f;
}

void MeasureIfStale(UIElement* element)
{
    float width = 0.0f;
    element->GetPreferredSize(&width, nullptr);
    // A negative width marks a size that is not computed yet; zero counts as measured.
    if (width < 0.0f)
        element->CalculateLayoutBottomToTop();
}

float PreferredWidthOf(const UIElement* element)
{
    float width = 0.0f;
    element->GetPreferredSize(&width, nullptr);
    return width;
}

float MinimumWidthOf(const UIElement* element)
{
    float width = 0.0f;
    element->GetSizeLimits(&width, nullptr, nullptr, nullptr);
    return width;
}

void HidePresentationElement(UIElement* element)
{
    if (element == nullptr)
        return;
    if (auto* button = dynamic_cast<UIButton*>(element))
        button->Hide();
    else
        element->Hide();
}

int32_t ChoosePresentation(float freeWidth, UIElement* buttonGroup, UIElement* menuField,
                           UIElement* checkBox)
{
    for (UIElement* element : {buttonGroup, menuField, checkBox})
        if (element != nullptr)
            MeasureIfStale(element);
    // Each later candidate must fit and be strictly wider than the one held, so a tie keeps the
    // earlier. With 200 free, buttons 120, menu 150 and check box 90 give the menu; with 130 free,
    // the buttons.
    int32_t chosen = UNI_PRESENTATION_NONE;
    float taken = 0.0f;
    if (buttonGroup != nullptr)
    {
        const float w = PreferredWidthOf(buttonGroup);
        if (freeWidth > w)
        {
            chosen = UNI_PRESENTATION_BUTTONS;
            taken = w;
        }
    }
    if (menuField != nullptr)
    {
        const float w = MinimumWidthOf(menuField);
        if (freeWidth > w && w > taken)
        {
            chosen = UNI_PRESENTATION_MENU;
            taken = w;
        }
    }
    if (checkBox != nullptr)
    {
        const float w = MinimumWidthOf(checkBox);
        if (freeWidth > w && w > taken)
            chosen = UNI_PRESENTATION_CHECKBOX;
    }
    return chosen;
}

void ShowOnly(UIElement* shown, UIElement* buttonGroup, UIElement* menuField,
              UIElement* checkBox)
{
    if (shown->HiddenCounter() > 0)
        shown->Show();
    // Elements already hidden are skipped, so repeated passes do not hide them again.
    for (UIElement* other : {buttonGroup, menuField, checkBox})
        if (other != shown && other != nullptr && other->HiddenCounter() <= 0)
            HidePresentationElement(other);
}

} // namespace unicontrol
