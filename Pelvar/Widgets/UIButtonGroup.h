#pragma once
// UIButtonGroup: lays out the buttons its owner adds as children, in one row
// or wrapping into rows, and gives them a common look: segment position bits
// (rounded ends on the first and last button), optional radio behaviour,
// colours, fonts and heights. The universal controllers build their rows of
// choice buttons with it.
//
// Children are expected to be UIButtons; other children are placed but left
// without the common look. Like every element it is used under the window's
// view-hierarchy lock (or detached, by whoever builds it).
#include "UIElement.h"

#include <cstdint>

// The group kind that marks a button group for the layout.
inline constexpr UIGroupKind BUTTON_GROUP = static_cast<UIGroupKind>(106);

// group_mode: bits 0-1 choose the row mode (and the minimum width), the
// higher bits the look.
enum : int32_t
{
    // One row; minimum width = sum of the buttons' minimum widths.
    BUTTONGROUP_ONE_ROW = 0,
    // Rows wrap; minimum width = floor(half that sum).
    BUTTONGROUP_WRAP_HALF = 1,
    // Rows wrap; minimum width = the largest minimum width of one button.
    BUTTONGROUP_WRAP_WIDEST = 2,
    // Rows wrap; the minimum width stays unchanged.
    BUTTONGROUP_WRAP_FREE = 3,
    BUTTONGROUP_ROW_MODE_MASK = 3,
    // Text-only buttons (layout 0xA1) in the normal and selection text
    // colours; keeps the buttons' size offsets.
    BUTTONGROUP_TEXT_LOOK = 0x04,
    // The system header font at the standard button height.
    BUTTONGROUP_HEADER_FONT = 0x08,
};

class UIButtonGroup : public UIElement
{
public:
    UIButtonGroup(int group_mode, bool radio, bool radio_check_first, int h_spacing, int v_spacing,
                  float wrap_width, bool radio_text_reset, bool keep_size_offsets);
    ~UIButtonGroup() override;

    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;
    // Enables or disables every child, then the group itself.
    virtual void SetEnabled(bool enabled);

    // Applies the common look to every child button; runs at the start of
    // every sizing pass, so buttons added later get it too.
    void SetButtonProperties();
    // Places the children at their preferred sizes, wrapping at width; true
    // when the placed height differs from the sized one (another pass is
    // needed).
    bool LayoutChildButtons(float width, float height);

    int32_t GroupMode() const { return group_mode; }
    bool IsRadio() const { return radio; }
    float ContentHeight() const { return content_height; }
    float WrapWidth() const { return wrap_width; }
    bool KeepsSizeOffsets() const { return keep_size_offsets; }

    // Fields in the order of the record; the owner may change them before
    // the next sizing pass.
    int32_t group_mode = 0;
    bool radio = false;
    bool radio_check_first = false;
    int32_t h_spacing = 0;
    int32_t v_spacing = 0;
    float wrap_width = 0.0f;
    // Height found by the last sizing pass; negative before the first.
    float content_height = -1.0f;
    bool radio_text_reset = false;
    bool keep_size_offsets = false;
};
