#include "UIButton.h"
#include "UIButtonInternal.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PMessage.h"
#include "PRasterFill.h"
#include "PRoundedRect.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace uibutton;

// ---- Sizing ----

void UIButton::CalculatePreferredSize()
{
    const int arrangement = m_layout & 0x7F;
    float offset = 0.0f;
    const float buttonHeight = Engine()->GetStandardButtonHeight(&offset, m_labelText->Font());
    m_boxX = m_boxY = m_boxWidth = m_boxHeight = 0.0f;
    if (m_labelShortened)
    {
        m_labelShortened = false;
        m_labelText->SetText(m_label);
    }
    int tw = 0;
    int th = 0;
    m_labelText->GetTransformedExtents(&tw, &th);
    float c = static_cast<float>(tw);
    float d = static_cast<float>(th);
    m_labelWidth = c;
    m_labelHeight = d;

    if (arrangement == 53)
    {
        const float g = ImageWidth(m_image);
        m_labelX = g + 6.0f;
        m_labelY = -1.0f;
        c = (c > 0.0f ? c + g + 6.0f : m_boxX + m_boxWidth) + 1.0f;
        d = buttonHeight > m_labelHeight + 2.0f ? buttonHeight : m_labelHeight + 2.0f;
    }
    else if (arrangement == 20)
    {
        c = m_image != nullptr ? ImageWidth(m_image) : 1.0f;
        d = m_image != nullptr ? ImageHeight(m_image) : 1.0f;
    }
    else
    {
        m_labelX = m_labelY = -1.0f;
        m_extraHeight = buttonHeight - d;
    }
    if (m_extraHeightRequest >= 0.0f)
        m_extraHeight = m_extraHeightRequest;
    if (m_extraWidthRequest >= 0.0f)
        m_extraWidth = m_extraWidthRequest;
    if (m_behaviour & 0x400)
        m_boxWidth = 0.0f;

    if (c <= 1.0f && d <= 1.0f)
    {
        m_preferredWidth = m_frame.Width();
        m_preferredHeight = m_frame.Height();
    }
    else
    {
        const bool w33 = arrangement == 33 || arrangement == 53 || arrangement == 54;
        if (m_flags & UI_ADJUST_MINIMUM_WIDTH)
            m_minWidth = w33 ? c + 10.0f : c;
        if (m_flags & UI_ADJUST_MINIMUM_HEIGHT)
            m_minHeight = w33 ? d + 4.0f : d;
        if (m_flags & UI_ADJUST_MAXIMUM_WIDTH)
            m_maxWidth = w33 ? c + m_extraWidth : c;
        else if (m_maxWidth < m_minWidth)
            m_maxWidth = m_minWidth;
        if (m_flags & UI_ADJUST_MAXIMUM_HEIGHT)
            m_maxHeight = w33 ? d + m_extraHeight : d;
        else if (m_maxHeight < m_minHeight)
            m_maxHeight = m_minHeight;
        if (arrangement == 33)
        {
            m_preferredWidth = c + m_extraWidth;
            m_preferredHeight = d + m_extraHeight;
        }
        else
        {
            m_preferredWidth = std::max(c, m_minWidth);
            m_preferredHeight = d;
        }
    }
    if (m_flags & UI_SET_PREFERRED_WIDTH_TO_MINIMUM)
        m_preferredWidth = m_minWidth;
    ApplyLayoutPostProcessing();
}

// ---- Drawing ----

void UIButton::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    const long long b = m_behaviour;
    const int arrangement = m_layout & 0x7F;
    const PRect frame = m_frame;
    const bool selected = m_state != 0;
    const bool enabled = IsEnabled();
    UIWindowBase* window = Window();

    // 1-2: fills and the hover look.
    uint32_t fill = Resolve(m_colour == 1 ? kFillToken : m_colour);
    uint32_t selectedFill = Resolve(m_selectedColour == 1 ? kSelectedFillToken : m_selectedColour);
    const unsigned savedTextColour = m_textColour;
    int opacity = 255;
    if (b & kButtonHoverBackground)
    {
        bool over = false;
        if (m_mouseOver)
        {
            if (window == nullptr)
            {
                over = true;
            }
            else
            {
                unsigned buttons = 0;
                over = frame.Contains(window->GetMouse(&buttons));
            }
        }
        if (over)
        {
            const uint32_t hover = Resolve(m_mouseOverColour);
            fill = hover;
            selectedFill = selectedFill != 0 ? OverlayColor(hover, 0x20FFFFFFu) : hover;
            if (m_mouseOverTextColour != 1)
                m_textColour = m_mouseOverTextColour;
        }
        opacity = m_mouseOver ? m_hoveredOpacity : m_restingOpacity;
    }
    else if (m_mouseOver && !(b & kButtonInactive))
    {
        const uint32_t tint = Resolve(kHoverTintToken);
        fill = TintToward(fill, tint);
        selectedFill = TintToward(selectedFill, tint);
    }

    // 3: the box.
    PRect box;
    box.left = frame.left + m_boxX;
    box.top = frame.top + m_boxY;
    box.right = m_boxWidth > 0.0f ? box.left + m_boxWidth : frame.right + m_boxWidth;
    box.bottom = m_boxHeight > 0.0f ? box.top + m_boxHeight : frame.bottom + m_boxHeight;
    box.right = std::min(box.right, frame.right);
    box.bottom = std::min(box.bottom, frame.bottom);
    if (b & 0x4000000)
    {
        box.top -= 2.0f;
        box.bottom -= 2.0f;
    }

    // 4: the label position (the general rule). The size is that of the
    // whole label, also while the text object holds a shortened copy.
    if (m_selectedLabel.Length() > 0)
        m_labelText->SetText(selected ? m_selectedLabel : m_label);
    if (m_selectedLabel.Length() > 0 || !m_labelShortened)
    {
        int w = 0;
        int h = 0;
        m_labelText->GetTransformedExtents(&w, &h);
        m_labelWidth = static_cast<float>(w);
        m_labelHeight = static_cast<float>(h);
    }
    float x = m_labelX >= 0.0f ? m_labelX : std::floor((frame.Width() - m_labelWidth) / 2.0f);
    float y = m_labelY >= 0.0f ? m_labelY : std::floor((frame.Height() - m_labelHeight) / 2.0f);
    if (m_labelXOffset >= 0.0f)
        x = m_labelXOffset;
    y += m_labelYDelta;
    x = std::max(x, 0.0f);

    // 5: shorten a label that does not fit, give it back when it does.
    if (m_layout & kButtonLayoutLabel)
    {
        const float room = box.Width() - (arrangement == 39 ? 10.0f : 0.0f) -
                           (arrangement == 40 ? box.Height() - 4.0f : 0.0f) - m_labelRightSpace;
        if (m_labelWidth + x > room)
        {
            m_labelText->SetText(m_label);
            m_labelText->LimitStringWidth(static_cast<int>(room - x), m_widthLimitMode, false);
            m_labelShortened = true;
        }
        else if (m_labelShortened)
        {
            m_labelText->SetText(m_label);
            m_labelShortened = false;
        }
    }

    // 6: the image position.
    PBufferWindow* shown = selected ? m_selectedImage : m_image;
    float ix = 0.0f;
    float iy = 0.0f;
    switch (arrangement)
    {
    case 20:
        ix = box.left + std::floor((box.Width() - ImageWidth(shown)) / 2.0f);
        iy = box.top + std::floor((box.Height() - ImageHeight(shown)) / 2.0f);
        break;
    case 23:
        ix = box.left + 4.0f;
        iy = box.top + std::floor((box.Height() - ImageHeight(shown)) / 2.0f);
        break;
    case 33:
        if (m_layout & kButtonLayoutAlignLeft)
            x = 4.0f;
        else if (m_layout & kButtonLayoutAlignRight)
            x = box.right - frame.left - m_labelWidth - 2.0f;
        break;
    case 53:
    {
        const float g = ImageWidth(m_image) + 6.0f;
        if (m_layout & kButtonLayoutAlignLeft)
        {
            ix = box.left + 2.0f;
            x = g + 2.0f;
        }
        else if (m_layout & kButtonLayoutAlignRight)
        {
            x = box.right - frame.left - m_labelWidth - 2.0f;
            ix = frame.left + x - g;
        }
        else
        {
            x += std::floor(g / 2.0f);
            ix = box.left + x - g;
        }
        iy = box.top + std::floor((box.Height() - ImageHeight(shown)) / 2.0f);
        break;
    }
    case 54:
    {
        const float g = ImageWidth(m_image) + 6.0f;
        if (m_layout & kButtonLayoutAlignLeft)
        {
            ix = box.left + 2.0f;
            x = g + 2.0f;
        }
        else if (m_layout & kButtonLayoutAlignRight)
        {
            ix = box.right - g - 2.0f;
            x = ix - frame.left - 2.0f - m_labelWidth;
        }
        else
        {
            x -= std::floor(g / 2.0f);
            ix = box.left + x + m_labelWidth + 6.0f;
        }
        iy = box.top + std::floor((box.Height() - ImageHeight(shown)) / 2.0f);
        break;
    }
    default:
        break;
    }
    y = std::max(y, -2.0f);

    // 7-8: radius and border of the current state.
    uint32_t radius = ResolveNumber(selected ? kSelectedRadiusToken : kRadiusToken);
    PFontEngine* engine = Engine();
    if (engine->RetinaScale() >= 2)
        radius *= 2;
    const unsigned edgeColourField = selected ? m_selectedEdgeColour : m_edgeColour;
    const unsigned edgeWidthField = selected ? m_selectedEdgeWidth : m_edgeWidth;
    const unsigned radiusField = selected ? m_selectedRadius : m_radius;
    uint32_t edgeColour = Resolve(
        edgeColourField == 0 ? (selected ? kSelectedEdgeToken : kEdgeToken) : edgeColourField);
    const uint32_t edgeWidth =
        ResolveNumber(edgeWidthField == static_cast<unsigned>(-1)
                          ? (selected ? kSelectedEdgeWidthToken : kEdgeWidthToken)
                          : edgeWidthField);
    if (radiusField != static_cast<unsigned>(-1))
        radius = ResolveNumber(radiusField);
    // Radii above half the box would draw outside it.
    const float halfSide = std::floor(std::min(box.Width(), box.Height()) / 2.0f);
    if (halfSide >= 0.0f && static_cast<float>(radius) > halfSide)
        radius = static_cast<uint32_t>(halfSide);

    // 9: label colour.
    const unsigned textField = selected ? m_selectedTextColour : m_textColour;
    const uint32_t labelColour =
        Resolve(textField == 1 ? (selected ? kSelectedTextToken : kTextToken) : textField);

    // 10-11: shading and corners.
    const uint32_t shading = ResolveNumber(selected ? m_selectedShading : m_shading);
    uint8_t corners = 0;
    if (!(b & (0x20000 | 0x40000)))
        corners |= kRoundRightCorners;
    if (!(b & (0x40000 | 0x80000)))
        corners |= kRoundLeftCorners;

    // 12: the body.
    const bool body = !(m_layout & kButtonLayoutNoBody);
    const bool bodyFlag = (m_layout & kButtonLayoutBodyFlag) != 0;
    if (enabled && selected)
    {
        if (body)
            ui_render_rounded_rectangle(bitmap, box, edgeWidth, edgeColour, radius, selectedFill,
                                        shading, true, bodyFlag, corners);
    }
    else if (enabled)
    {
        if (opacity != 255)
        {
            fill = (fill & 0x00FFFFFFu) | (static_cast<uint32_t>(opacity) << 24);
            edgeColour = (edgeColour & 0x00FFFFFFu) | (static_cast<uint32_t>(opacity) << 24);
        }
        if (body)
            ui_render_rounded_rectangle(bitmap, box, edgeWidth, edgeColour, radius, fill, shading,
                                        false, bodyFlag, corners);
    }
    else if (body)
    {
        uint32_t disabledFill = 0;
        if (m_disabledColour != 1)
            disabledFill = Resolve(m_disabledColour);
        else if (window != nullptr)
            disabledFill = window->MakeDisabledColor(selected ? selectedFill : fill);
        else
            disabledFill = selected ? selectedFill : fill;
        const uint32_t disabledEdge =
            window != nullptr ? window->MakeDisabledColor(edgeColour) : edgeColour;
        ui_render_rounded_rectangle(bitmap, box, edgeWidth, disabledEdge, radius, disabledFill,
                                    shading, selected, bodyFlag, corners);
    }

    // 13-14: the label, clipped to the box while at rest.
    if (m_layout & kButtonLayoutLabel)
    {
        const uint32_t colour =
            enabled || window == nullptr ? labelColour : window->MakeDisabledColor(labelColour);
        m_labelText->SetColor(colour);
        const PPoint at(box.left + x, box.top + y);
        if (enabled && !selected)
        {
            const PRect saved = bitmap->clip;
            bitmap->clip = saved & box;
            if (bitmap->clip.IsValidAndNotEmpty())
                m_labelText->Render(bitmap, at, 1);
            bitmap->clip = saved;
        }
        else
        {
            m_labelText->Render(bitmap, at, 1);
        }
    }

    // 17: the image.
    if (m_layout & kButtonLayoutImage)
    {
        if (enabled && selected)
        {
            if (m_selectedImage != nullptr)
                CopyImage(bitmap, m_selectedImage, ix, iy, 255);
        }
        else if (enabled)
        {
            if (m_image != nullptr)
                CopyImage(bitmap, m_image, ix, iy, opacity);
        }
        else if (m_disabledImage != nullptr)
        {
            CopyImage(bitmap, m_disabledImage, ix, iy, 255);
        }
        else if (shown != nullptr)
        {
            CopyImage(bitmap, shown, ix, iy, 0x80);
        }
    }

    // 18 and 21: the arrows at the box's right edge.
    const int arrowSize = static_cast<int>(Unit(1));
    auto drawArrow = [&](unsigned icon, bool disabledLook)
    {
        const uint32_t colour = disabledLook && window != nullptr
                                    ? window->MakeDisabledColor(labelColour)
                                    : labelColour;
        PBufferWindow* arrow = p_get_icon_image(icon, colour, arrowSize, arrowSize);
        if (arrow == nullptr)
            return;
        const float ax = box.right - ImageWidth(arrow);
        const float ay = box.top + std::floor((box.Height() - ImageHeight(arrow)) / 2.0f);
        CopyImage(bitmap, arrow, ax, ay, disabledLook ? kDisabledAlpha : 255);
    };
    if ((m_layout & 0xF) == 7)
        drawArrow(kIconArrowDown, !enabled);
    if (b & 0x8000)
        drawArrow(kIconArrowRight, false);

    // 19: the underline, used as given.
    if (m_underlineColour != 0)
        p_bufferfill_rectangle(bitmap,
                               PRect(frame.left, frame.bottom - 1, frame.right, frame.bottom), 1,
                               m_underlineColour);

    // 23: the separator of a group segment.
    if (body && (b & (0x20000 | 0x40000)) && !(b & 0x80000))
        p_bufferfill_rectangle(bitmap, PRect(box.right - 1, box.top + 1, box.right, box.bottom - 1),
                               1, 0x30FFFFFFu);

    // 24.
    m_textColour = savedTextColour;
}
