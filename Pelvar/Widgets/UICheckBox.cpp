/*
 * Turns a plain UIButton into a check box purely by configuration: each constructor passes its
 * message, code or callback to the base class, then runs one of two set-up helpers. MakeMark
 * serves the forms with a square or round mark, MakeCaption those with a caption column. Nothing
 * here overrides drawing or input, so look and behaviour follow from the values stored in the
 * base.
 */
#include "UICheckBox.h"

#include "PMessage.h"

#include <utility>

namespace
{

constexpr UIFlags kFixedSizeFlags = UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT;
constexpr unsigned kSelectedFillToken = 0xC00000;

} // namespace

// The order is fixed: behaviour and layout, caption, size limits, flags,
// then the divider or the selected colour.
void UICheckBox::MakeMark(bool radio)
{
    m_behaviour = radio ? kButtonSticky : kButtonToggle;
    m_layout = radio ? kButtonLayoutRadio : kButtonLayoutCheckBox;
    SetSizeLimits(-1, -1, -1, -1, -2, 0);
    m_flags |= kFixedSizeFlags | (radio ? static_cast<UIFlags>(UI_RADIO_BUTTON) : 0u);
}

void UICheckBox::MakeCaption(float width, const char* caption)
{
    m_behaviour = kButtonToggle | kButtonCaption;
    m_layout = kButtonLayoutCaptionCheckBox;
    // A null caption counts as empty and so ends up as ":" alone; "Size" becomes "Size:", while
    // "Size:" stays as it is.
    PString text(caption != nullptr ? caption : "");
    if (!(text >> ":"))
        text += ":";
    SetSelectedLabel(text.String());
    SetSizeLimits(-1, -1, -1, -1, -2, 0);
    m_flags |= kFixedSizeFlags;
    SetDivider(width);
}

UICheckBox::UICheckBox(const char* label, PMessage* message, UIButtonHook hook, bool radio)
    : UIButton(label, message, hook)
{
    MakeMark(radio);
    SetSelectedColor(kSelectedFillToken);
}

UICheckBox::UICheckBox(const char* label, std::function<void(UIButton*)> callback, bool radio)
    : UIButton(label, std::move(callback))
{
    MakeMark(radio);
}

UICheckBox::UICheckBox(const char* label, unsigned code, UIButtonHook hook, bool radio)
    : UIButton(label, code, hook)
{
    MakeMark(radio);
}

UICheckBox::UICheckBox(float width, const char* caption, PMessage* message, UIButtonHook hook)
    : UIButton(nullptr, message, hook)
{
    MakeCaption(width, caption);
}

UICheckBox::UICheckBox(float width, const char* caption, unsigned code, UIButtonHook hook)
    : UIButton(nullptr, code, hook)
{
    MakeCaption(width, caption);
}

UICheckBox::~UICheckBox() = default;
