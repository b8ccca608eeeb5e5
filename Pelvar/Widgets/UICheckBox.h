#pragma once
// UICheckBox: a button whose constructors pick the check-box behaviour and
// layout: a square mark with the label at its right (a toggle), a circular
// mark for the radio-style variant (sticky, switching off its radio-flagged
// siblings), or a caption at the left with the mark at a given column. Its
// minimum and maximum sizes both follow the preferred size.
#include "UIButton.h"

class UICheckBox : public UIButton
{
public:
    // Square or, with radio, the circular variant; the selected colour
    // becomes token 0xC00000.
    UICheckBox(const char* label, PMessage* message, UIButtonHook hook = nullptr,
               bool radio = false);
    UICheckBox(const char* label, std::function<void(UIButton*)> callback, bool radio = false);
    UICheckBox(const char* label, unsigned code, UIButtonHook hook = nullptr, bool radio = false);
    // The caption variant: no label, the caption (":" appended unless it ends
    // with one) at the left and the mark at the divider column.
    UICheckBox(float width, const char* caption, PMessage* message, UIButtonHook hook = nullptr);
    UICheckBox(float width, const char* caption, unsigned code, UIButtonHook hook = nullptr);
    ~UICheckBox() override;

private:
    void MakeMark(bool radio);
    void MakeCaption(float width, const char* caption);
};
