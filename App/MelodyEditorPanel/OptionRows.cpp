/*
 * Builds the small controls of an option row: a captioned vertical weight slider, four-character
 * icon buttons and a heading line. Heights and text widths come from the default font engine, so
 * the rows follow the user's font. Each builder hands back a fresh element for the caller to put
 * in its tree. A pressed preset button is let go later through its window's animation, which
 * refers to it only weakly.
 */
#include "internal/OptionRows.h"

#include "PFontEngine.h"
#include "UIButton.h"
#include "UILabelGroup.h"
#include "UISliderControl2.h"
#include "UIString.h"
#include "UIWindowBase.h"

namespace option_rows
{
float TextWidth(const char* text)
{
    // Stays 0 when there is no font engine.
    int width = 0;
    if (PFontEngine* fonts = PFontEngine::Default())
        fonts->GetTextSize(text, &width, nullptr);
    return static_cast<float>(width);
}

float ButtonHeight()
{
    PFontEngine* fonts = PFontEngine::Default();
    return fonts != nullptr ? fonts->GetStandardButtonHeight() : 20.0f;
}

UIElement* WeightColumn(UISliderControl2* slider, const char* label)
{
    UIElement* column = new UIElement(VERTICAL, nullptr, 0, 0);
    column->AddElement(slider);
    auto* caption = new UILabelGroup(label, kLabelGroupCaptionWidthDivider, nullptr, 0, nullptr,
                                     kColumnLabelColour);
    caption->SetSizeLimits(-1, -1, -1, -1, -10.0f, 0.5f);
    column->AddElement(caption);
    return column;
}

UISliderControl2* WeightSlider(float value, const char* help)
{
    auto* slider = new UISliderControl2(nullptr, "%0F", 0, 1, nullptr, nullptr, kSlider2Vertical);
    slider->AddLayoutRuleForceHeight(2 * ButtonHeight());
    slider->SetValue(value, 3);
    slider->SetHelpText(help);
    return slider;
}

uint32_t IconCode(const char* icon)
{
    // The first character lands in the highest byte: "copy" gives 0x636F7079. The casts through
    // unsigned char keep a byte of 0x80 or more from spreading its sign over the others. The text
    // must have at least four characters.
    return (static_cast<uint32_t>(static_cast<unsigned char>(icon[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(icon[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(icon[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(icon[3]));
}

UIButton* PresetButton(const char* icon, const char* help)
{
    return new UIButton(IconCode(icon), false, help, static_cast<int>(ButtonHeight() - 1), 1.0f);
}

void ReleasePresetButton(UIButton* button)
{
    // Shown pressed for a moment: the window's animation tick releases it,
    // so the press returns at once and nothing waits under the window's lock.
    constexpr unsigned long long kPressedMicroseconds = 100000;
    UIWindowBase* window = button != nullptr ? button->Window() : nullptr;
    // Without a window that can animate, no later tick would come, so the button is released at
    // once.
    if (window == nullptr || window->IsReservedToOtherThread() || window->IsQuitting())
    {
        if (button != nullptr)
            button->SetState(0);
        return;
    }
    const UIElementRef self = button->WeakRef();
    window->AddAnimation(kPressedMicroseconds,
                         [window, self](unsigned long long elapsed)
                         {
                             // True asks for another tick: at 99999 the button stays pressed, at
                             // 100000 or later it is released and false ends the animation.
                             if (elapsed < kPressedMicroseconds)
                                 return true;
                             // The panel may have closed meanwhile.
                             if (window->HasElement(self))
                                 static_cast<UIButton*>(self.element)->SetState(0);
                             return false;
                         });
}

UIElement* Header(const char* text)
{
    UIElement* header = new UIElement(HORIZONTAL, nullptr, 0, 0);
    header->AddElement(new UIString(text, nullptr, kLabelGroupCaptionColour, true));
    return header;
}
} // namespace option_rows
