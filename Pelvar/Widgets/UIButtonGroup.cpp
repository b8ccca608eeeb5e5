/*
 * Sizes and places child buttons in one row or in wrapped rows, after giving them a common look.
 * The sizing pass, CalculateLayoutBottomToTop, restyles the buttons, measures them and stores the
 * height it found in content_height. The placing pass, LayoutChildButtons, walks the same children
 * at their preferred sizes, sets their frames and asks for another round when its height differs
 * from content_height. Both walks use the same spacing and wrap comparison, so a change to one
 * needs the same change in the other.
 */
#include "UIButtonGroup.h"

#include "PFont.h"
#include "PFontEngine.h"
#include "PText2.h"
#include "UIButton.h"

#include <cmath>

namespace
{

constexpr unsigned kNormalTextToken = 0xF30000;
constexpr unsigned kGlobalSelectionToken = 0xF10000;
constexpr unsigned kSelectedBackgroundToken = 0xC00000;
constexpr unsigned kTextOnSelectionToken = 0xF40000;
// Text-only buttons: arrangement 33 without a body.
constexpr int kTextLookLayout = 0xA1;

float Larger(float a, float b)
{
    return a > b ? a : b;
}

PPoint PreferredSize(const UIElement* element)
{
    float w = 0.0f;
    float h = 0.0f;
    element->GetPreferredSize(&w, &h);
    return PPoint(w, h);
}

} // namespace

UIButtonGroup::UIButtonGroup(int group_mode, bool radio, bool radio_check_first, int h_spacing,
                             int v_spacing, float wrap_width, bool radio_text_reset,
                             bool keep_size_offsets)
    : UIElement(BUTTON_GROUP, "buttongrp", 0.0f, 0.0f), group_mode(group_mode), radio(radio),
      radio_check_first(radio_check_first), h_spacing(h_spacing), v_spacing(v_spacing),
      wrap_width(wrap_width), radio_text_reset(radio_text_reset),
      keep_size_offsets(keep_size_offsets)
{
    // Gives the frame a width to wrap at before a parent has placed the group; the height of 40
    // only lasts until a layout sets another.
    ResizeTo(wrap_width, 40.0f, false);
}

UIButtonGroup::~UIButtonGroup() = default;

void UIButtonGroup::SetEnabled(bool enabled)
{
    const int n = CountChildren();
    for (int i = 0; i < n; i++)
    {
        UIElement* child = ChildAt(i);
        // The button and the group hide the element's non-virtual SetEnabled.
        if (auto* group = dynamic_cast<UIButtonGroup*>(child))
            group->SetEnabled(enabled);
        else if (auto* button = dynamic_cast<UIButton*>(child))
            button->SetEnabled(enabled);
        else if (child != nullptr)
            child->SetEnabled(enabled);
    }
    UIElement::SetEnabled(enabled);
}

void UIButtonGroup::SetButtonProperties()
{
    const int n = CountChildren();
    const float halfUnit = std::floor(Unit(1.0f) / 2.0f);
    for (int i = 0; i < n; i++)
    {
        auto* button = dynamic_cast<UIButton*>(ChildAt(i));
        if (button == nullptr)
            continue;

        long long behaviour;
        if (radio)
        {
            UIFlags flags = button->Flags() | UI_RADIO_BUTTON;
            if (radio_check_first)
                flags |= UI_RADIO_BUTTON_IN_PARENT | UI_RADIO_BUTTON_CHECK_FIRST_CHILD;
            button->SetFlags(flags);
            behaviour = kButtonSticky;
            if (radio_text_reset)
                behaviour |= kButtonRadioResetsTextColour;
        }
        else
        {
            // Apart from the kButtonStateUntouched bits the behaviour is rebuilt from nothing, so
            // segment bits from an earlier pass, when this button may have been last in the row,
            // do not linger.
            behaviour = (button->Behaviour() & kButtonStateUntouched) | kButtonToggle;
        }

        if (group_mode & BUTTONGROUP_TEXT_LOOK)
        {
            button->SetLayout(kTextLookLayout);
            button->SetTextColor(kNormalTextToken, kGlobalSelectionToken);
            // This outlasts the pass: the general size offsets below stay off even if the owner
            // later clears the text look bit, unless keep_size_offsets is reset as well.
            keep_size_offsets = true;
        }
        else
        {
            button->SetSelectedColor(kSelectedBackgroundToken);
            // 2 keeps the normal text colour.
            button->SetTextColor(2, kTextOnSelectionToken);
        }

        // Segment bits: rounded outer ends, square inner joins.
        if (i == 0)
            behaviour |= kButtonSegmentSquareRight;
        if (i == n - 1)
            behaviour |= kButtonSegmentSquareLeft;
        // With four children, 0 gets SquareRight, 1 and 2 get SquareBoth and 3 gets SquareLeft.
        // The index counts children that are not buttons too, so one of those at an end takes up
        // the end position.
        if (i > 0 && i < n - 1)
            behaviour |= kButtonSegmentSquareBoth;
        button->SetBehaviour(behaviour);

        if (!keep_size_offsets)
            button->SetPreferredSizeOffsets(-1.0f, halfUnit);

        // The rules are added again on each sizing pass, so the old ones have to go first or they
        // would pile up.
        button->ClearLayoutRules();
        if (group_mode & BUTTONGROUP_HEADER_FONT)
        {
            if (PFontEngine* engine = PFontEngine::Default())
            {
                PFont* font = engine->GetSystemHeaderFont();
                if (font != nullptr)
                {
                    // SetFont takes a reference of its own; an unchanged font
                    // keeps the measured label (this runs every pass).
                    if (button->LabelText()->Font() != font)
                        button->SetFont(font);
                    font->Release();
                }
                button->AddLayoutRuleForceHeight(engine->GetStandardButtonHeight());
            }
            button->SetLabelYDeltaOffset(-1.0f);
        }
        else if (group_mode & BUTTONGROUP_TEXT_LOOK)
        {
            // The text look has set keep_size_offsets above, which skips the general step, so its
            // offsets are set here, and only when the header font is not asked for.
            button->SetPreferredSizeOffsets(-1.0f, halfUnit);
        }
        button->AddLayoutRule_NoResize();
        button->CalculatePreferredSize();
    }
}

void UIButtonGroup::CalculateLayoutBottomToTop()
{
    // Read before anything runs: a group without a size of its own yet may
    // grow to wrap_width.
    const bool unsized = m_preferredWidth < 0.0f;

    SetButtonProperties();
    ui_layout_sums sums;
    CalculateChildrenAndCollectMinMaxSizes(unsized, sums);

    float wrapAt = m_frame.Width();
    if (unsized)
        wrapAt = Larger(wrap_width, wrapAt);
    const bool wrapping = (group_mode & BUTTONGROUP_ROW_MODE_MASK) != BUTTONGROUP_ONE_ROW;

    const int n = CountChildren();
    float row = 0.0f;
    float widest = 0.0f;
    float height = 0.0f;
    float lastHeight = 0.0f;
    int placed = 0;
    UIElement* previous = nullptr;
    for (int i = 0; i < n; i++)
    {
        UIElement* child = ChildAt(i);
        if (!child->TakesPartInLayoutOf(this))
            continue;
        const PPoint size = PreferredSize(child);
        // The wrap test of the previous child looks at this one's width.
        if (previous != nullptr && wrapping && row > wrapAt - size.x)
        {
            widest = Larger(widest, row);
            row = 0.0f;
            // A finished row counts with the height of its last child, not its tallest, just as in
            // LayoutChildButtons.
            height = height + PreferredSize(previous).y + static_cast<float>(v_spacing);
        }
        row = row + size.x + static_cast<float>(h_spacing);
        lastHeight = size.y;
        previous = child;
        placed++;
    }
    // The gap after a row's last button is part of row, so the preferred width is one h_spacing
    // wider than the buttons need.
    widest = Larger(widest, row);

    const float contentHeight = height + lastHeight;
    content_height = contentHeight;
    m_preferredWidth = widest;
    m_preferredHeight = m_minHeight = m_maxHeight = contentHeight;
    switch (group_mode & BUTTONGROUP_ROW_MODE_MASK)
    {
    case BUTTONGROUP_ONE_ROW:
        // The gaps count too: a row at its minimum width must not wrap its
        // last button onto a line the height has no room for.
        m_minWidth = sums.sumMinW;
        // Three buttons of 50 with h_spacing 4 give 158. The third then starts at 108, and 108 >
        // 158 - 50 is false, so it stays in the row.
        if (placed >= 2)
            m_minWidth =
                m_minWidth + static_cast<float>(placed - 1) * static_cast<float>(h_spacing);
        break;
    case BUTTONGROUP_WRAP_HALF:
        m_minWidth = std::floor(sums.sumMinW / 2.0f);
        break;
    case BUTTONGROUP_WRAP_WIDEST:
        m_minWidth = sums.maxMinW;
        break;
    default:
        break;
    }
    if (placed == 0 && (group_mode & BUTTONGROUP_ROW_MODE_MASK) != BUTTONGROUP_WRAP_FREE)
        m_minWidth = 0.0f;
    ApplyLayoutPostProcessing();
}

bool UIButtonGroup::CalculateLayoutTopToBottom(float width, float height)
{
    return LayoutChildButtons(width, height);
}

// The row mode is not looked at here: a one-row group that gets less width than its buttons need
// wraps as well, and the height check at the end then asks for another round.
bool UIButtonGroup::LayoutChildButtons(float width, float)
{
    const float left = m_frame.left;
    const float top = m_frame.top;
    float x = left;
    float y = top;
    float lastHeight = 0.0f;
    bool again = false;

    const int n = CountChildren();
    UIElement* previous = nullptr;
    float previousHeight = 0.0f;
    for (int i = 0; i < n; i++)
    {
        UIElement* child = ChildAt(i);
        if (!child->TakesPartInLayoutOf(this))
            continue;
        const PPoint size = PreferredSize(child);
        if (previous != nullptr && x > left + width - size.x)
        {
            x = left;
            y = y + previousHeight + static_cast<float>(v_spacing);
        }
        // Invalidated before the move, while the child still has its old frame.
        child->Invalidate();
        child->MoveTo(PPoint(x, y), false);
        child->ResizeTo(size.x, size.y, false);
        // A child that is itself a group places its own children now, and its wish for another
        // round is passed up.
        if (child->GroupKind() != UI_NOT_GROUP && child->CalculateLayoutTopToBottom(size.x, size.y))
            again = true;
        x = x + size.x + static_cast<float>(h_spacing);
        previous = child;
        previousHeight = size.y;
        lastHeight = size.y;
    }

    // Two rows 20 high with v_spacing 4 give 24 + 20 = 44. Without children it is 0, which matches
    // what the sizing pass stores for an empty group.
    const float placedHeight = (y + lastHeight) - top;
    // A height the sizing pass did not foresee (or no sizing pass yet) asks
    // for one more round.
    if (content_height < 0.0f || placedHeight != content_height)
        again = true;
    return again;
}
