/*
 * Works out the size and inner layout of a button-like widget, then paints it.
 * CalculatePreferredSize() measures the label, second text and image and stores the box, label
 * position and size limits as offsets from the frame; Render() turns those into bitmap
 * coordinates, so sizing has to come first. A negative stored label coordinate means "centre it
 * when drawing". Both share the label's text object, which can hold a cut copy of m_label:
 * m_labelShortened says so and m_shortenedRoom remembers the width it was cut for. Render() also
 * swaps the hover text colour into m_textColour for the length of one draw.
 */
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

namespace
{

constexpr unsigned kIconCheckOn = 0x63683146;  // 'ch1F'
constexpr unsigned kIconCheckOff = 0x6368304F; // 'ch0O'
constexpr unsigned kIconRadioOn = 0x72616469;  // 'radi'
constexpr unsigned kIconRadioOff = 0x7261644F; // 'radO'
// These tokens go through Resolve() before painting; they are not drawn as literal colours.
constexpr unsigned kLabelColourToken = 0xFF0000;
constexpr unsigned kHighlightToken = 0xC00000;
constexpr unsigned kTriangleSelectedToken = 0xF10000;

// These arrangements draw a mark icon in the box instead of a rounded body. In Render() they also
// keep their label at full length, unclipped and placed from the frame rather than from the box.
bool IsCheckArrangement(int arrangement)
{
    return arrangement == 51 || arrangement == 57 || arrangement == 58;
}

struct FontMetrics
{
    float lineHeight = 0.0f; // h: ascent + descent + gap
    float ascent = 0.0f;     // a
};

// h and a of the label's font, or of "system" when the label has none.
FontMetrics LabelMetrics(PText2* label)
{
    PFont* font = label != nullptr ? label->Font() : nullptr;
    FontMetrics m;
    if (font == nullptr)
        font = Engine()->GetSystemFont();
    // With no font at all both metrics stay 0, so the sizing code still gets numbers: a mark side
    // of 2 and an indent of 0.
    if (font == nullptr)
        return m;
    int ascent = 0;
    int minusDescent = 0;
    int gap = 0;
    // The return value is the full line height; of the three out-parameters only the ascent is
    // used.
    m.lineHeight = static_cast<float>(font->GetHeight(&ascent, &minusDescent, &gap));
    m.ascent = static_cast<float>(ascent);
    return m;
}

// A null text measures 0 by 0, so callers can add the size of an absent second text without
// testing for it.
void TextSize(PText2* text, float* width, float* height)
{
    int w = 0;
    int h = 0;
    if (text != nullptr)
        text->GetTransformedExtents(&w, &h);
    *width = static_cast<float>(w);
    *height = static_cast<float>(h);
}

// Replaces the top byte rather than scaling it, so an existing alpha is lost: 0xFF102030 with 0x80
// gives 0x80102030. Bits of alpha above 255 are shifted out.
uint32_t WithAlpha(uint32_t colour, uint32_t alpha)
{
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

// A text drawn with the clipping rectangle narrowed to the area and put back
// afterwards (a narrowed copy of the window, without copying it).
void RenderClipped(PBufferWindow* bitmap, PText2* text, PPoint at, PRect area)
{
    const PRect saved = bitmap->clip;
    // Intersecting with the saved clip means the text can never reach outside what the caller
    // allowed, even if the area is larger. An empty intersection skips the drawing, but the
    // restore below must run either way.
    bitmap->clip = saved & area;
    if (bitmap->clip.IsValidAndNotEmpty())
        text->Render(bitmap, at, 1);
    bitmap->clip = saved;
}

// The shortening measures every shorter prefix (or suffix) of the text, so a
// very long label would take minutes. Widths never shrink as a text grows, so
// the first prefix (or, shortening from the start, the last suffix) that is
// wider than the room already holds the result: shortening it gives the same
// text as shortening the whole label. The part grows by doubling and ends on
// a character boundary.
PString WiderPartThan(const PString& label, float room, int fromStart, PFont* font)
{
    const char* text = label.String();
    // Lengths and offsets here are in bytes, not characters.
    const int length = label.Length();
    PFontEngine* engine = Engine();
    // A label of 300 bytes is tried at 64, 128 and 256 bytes. One of 64 bytes or fewer never
    // enters the loop and is returned whole.
    for (int take = 64; take < length; take *= 2)
    {
        int start = fromStart == 0 ? 0 : length - take;
        int end = fromStart == 0 ? take : length;
        // Keep whole UTF-8 sequences: a cut end moves back, a cut start on.
        while (fromStart == 0 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        // UTF-8 continuation bytes have the form 10xxxxxx. Stopping on one would split a character
        // and hand the font engine a broken sequence.
        while (fromStart != 0 && start < length &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            ++start;
        int width = 0;
        engine->GetTextExtents(text + start, end - start, font, &width, nullptr);
        // The test is strict because a part exactly as wide as the room does not show that the
        // rest fails to fit. The returned part is still too wide; the caller does the actual
        // cutting with LimitStringWidth().
        if (static_cast<float>(width) > room)
            return PString(text + start, end - start);
    }
    return label;
}

} // namespace

// ---- Sizing ----

void UIButton::CalculatePreferredSize()
{
    // The low seven bits of m_layout select the arrangement that both switches below work on.
    const int arrangement = m_layout & 0x7F;
    float offset = 0.0f;
    // The call also fills offset, which becomes the label's y in the check arrangements.
    const float buttonHeight = Engine()->GetStandardButtonHeight(&offset, m_labelText->Font());
    const FontMetrics metrics = LabelMetrics(m_labelText);
    const float h = metrics.lineHeight;
    float secondWidth = 0.0f;
    float secondHeight = 0.0f;
    TextSize(m_secondText, &secondWidth, &secondHeight);

    // 1: the box. The caption's room at the left, when there is a caption.
    const float captionRoom =
        m_secondText == nullptr || m_selectedLabel.Length() == 0 ? 0.0f : secondWidth + 10.0f;
    // The box starts at the larger of divider and caption room. A caption 60 wide needs 70, so a
    // divider of 90 gives 90, while one of 50 or an unset one (0 or less) gives 70.
    const float boxXAfterCaption =
        m_divider > 0.0f && m_divider > captionRoom ? m_divider : captionRoom;
    // Zero is meaningful here: Render() takes a width or height of 0 as "reach the frame's edge",
    // so arrangements that set no box below fill the whole frame.
    m_boxX = m_boxY = m_boxWidth = m_boxHeight = 0.0f;
    switch (arrangement)
    {
    case 39:
    case 40:
        m_boxX = m_secondText == nullptr ? std::max(m_divider, 0.0f) : boxXAfterCaption;
        break;
    case 51:
    case 57:
    {
        // The mark is a square slightly taller than the text line. With h = 15.6 the side is 17,
        // and in a standard height of 24 it starts at floor(3.5) = 3.
        const float s = std::floor(h + 2.0f);
        m_boxX = m_divider > 0.0f ? m_divider + 1.0f : 1.0f;
        m_boxY = std::floor((buttonHeight - s) / 2.0f);
        m_boxWidth = m_boxHeight = s;
        break;
    }
    case 58:
    {
        const float s = std::floor(h + 2.0f);
        if (m_secondText != nullptr)
        {
            m_boxX = boxXAfterCaption;
            m_boxY = std::floor((buttonHeight - s) / 2.0f);
        }
        else
        {
            // Without a caption the mark stays at the top of the frame, since m_boxY keeps its 0.
            m_boxX = std::max(m_divider, 0.0f);
        }
        m_boxWidth = m_boxHeight = s;
        break;
    }
    default:
        break;
    }

    // 2-3: measure the whole label.
    if (m_labelShortened)
    {
        // The whole label has to be back in the text object before it is measured, or the
        // preferred size would shrink to that of the cut copy and the button could not grow back.
        m_labelShortened = false;
        m_labelText->SetText(m_label);
    }
    // No room is ever negative in a useful layout, so -1 marks that there is no cut to reuse.
    m_shortenedRoom = -1.0f;
    float c = 0.0f;
    float d = 0.0f;
    TextSize(m_labelText, &c, &d);
    m_labelWidth = c;
    m_labelHeight = d;

    // 4: by arrangement.
    const float markIndent = std::floor(1.5f * h);
    switch (arrangement)
    {
    case 39:
    case 40:
        m_labelX = 8.0f;
        m_labelY = -1.0f;
        // The box holds the label plus twice the ascent and 8 pixels: a label of 50 with an ascent
        // of 12 gives 82. The preferred width then adds m_boxX, so caption or divider room is
        // counted as well.
        m_boxWidth = 2.0f * metrics.ascent + c + 8.0f;
        m_boxHeight = buttonHeight;
        c = m_boxWidth + m_boxX;
        d = buttonHeight;
        break;
    case 51:
    case 57:
    {
        m_labelX = markIndent;
        m_labelY = 1.0f;
        // With a label the width runs to the label's end; without one it ends just after the mark.
        c = (c > 0.0f ? c + m_labelX : m_boxX + m_boxWidth) + 1.0f;
        const float e = d + 4.0f;
        m_labelY = offset;
        // The standard height holds as long as it exceeds the label height plus 4. With 24, a
        // label 18 high keeps 24, but one 22 high makes the button offset + 25 high.
        d = buttonHeight > e ? buttonHeight : m_labelY + m_labelHeight + 3.0f;
        break;
    }
    case 58:
    {
        m_labelX = 1.0f;
        m_labelY = 1.0f;
        // Here the second text is the caption, so its size replaces the label's, both for the
        // preferred size and for the stored label size that Render() reads.
        if (m_secondText != nullptr)
        {
            c = m_labelWidth = secondWidth;
            d = m_labelHeight = secondHeight;
        }
        c = c + 2.0f + markIndent;
        // A divider sets a lower bound: at 120 with an indent of 24 the button is at least 144
        // wide, leaving the indent's width for the mark to the right of the divider.
        if (m_divider > 0.0f && m_divider + markIndent > c)
            c = m_divider + markIndent;
        const float e = d + 4.0f;
        m_labelY = offset;
        d = buttonHeight > e ? buttonHeight : m_labelY + m_labelHeight + 3.0f;
        break;
    }
    case 53:
    {
        const float g = ImageWidth(m_image);
        // The label starts 6 pixels after the image; y stays negative so that Render() centres it.
        m_labelX = g + 6.0f;
        m_labelY = -1.0f;
        c = (c > 0.0f ? c + g + 6.0f : m_boxX + m_boxWidth) + 1.0f;
        d = buttonHeight > m_labelHeight + 2.0f ? buttonHeight : m_labelHeight + 2.0f;
        break;
    }
    case 20:
        // Without an image this yields 1 by 1, which the test in step 6 treats as "nothing to
        // measure", so the current frame size is kept.
        c = m_image != nullptr ? ImageWidth(m_image) : 1.0f;
        d = m_image != nullptr ? ImageHeight(m_image) : 1.0f;
        break;
    default:
        m_labelX = m_labelY = -1.0f;
        // The difference between standard height and label height: with 24 and 16 it is 8, so
        // arrangement 33, which adds it back, ends up at 24. It is taken before d grows for a
        // second line.
        m_extraHeight = buttonHeight - d;
        if ((m_behaviour & kButtonTwoLine) && m_secondText != nullptr)
        {
            c = std::max(c, secondWidth);
            d = buttonHeight + secondHeight;
        }
        else if ((m_behaviour & kButtonShortcutDisplay) && m_secondText != nullptr)
        {
            c = c + secondWidth + 12.0f;
        }
        break;
    }

    // 5.
    if (m_extraHeightRequest >= 0.0f)
        m_extraHeight = m_extraHeightRequest;
    if (m_extraWidthRequest >= 0.0f)
        m_extraWidth = m_extraWidthRequest;
    // The width of 0 is read by Render() as the frame's right edge. The preferred width in c is
    // already settled and does not change.
    if (m_behaviour & kButtonBoxToRightEdge)
        m_boxWidth = 0.0f;

    // 6-7: limits and the preferred size.
    if (c <= 1.0f && d <= 1.0f)
    {
        m_preferredWidth = m_frame.Width();
        m_preferredHeight = m_frame.Height();
    }
    else
    {
        // These arrangements get padding in their limits: 10 in width and 4 in height for the
        // minimum, the extra width and height for the maximum.
        const bool w33 = arrangement == 33 || arrangement == 53 || arrangement == 54;
        if (m_flags & UI_ADJUST_MINIMUM_WIDTH)
            m_minWidth = w33 ? c + 10.0f : c;
        if (m_flags & UI_ADJUST_MINIMUM_HEIGHT)
            m_minHeight = w33 ? d + 4.0f : d;
        // Without the adjust flag a maximum is only raised, never lowered, so that it does not
        // fall below the minimum just set. The height below follows the same rule.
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
            // The extra sizes do not count here, but the padded minimum does: arrangement 53 with
            // c = 80 and the adjust-minimum flag has a minimum of 90 and therefore prefers 90.
            m_preferredWidth = std::max(c, m_minWidth);
            m_preferredHeight = d;
        }
    }
    // Has to follow the limits, because it copies the minimum they may just have changed. It also
    // overrides the frame width kept for an unmeasurable button.
    if (m_flags & UI_SET_PREFERRED_WIDTH_TO_MINIMUM)
        m_preferredWidth = m_minWidth;
    ApplyLayoutPostProcessing();
}

// ---- Drawing ----

void UIButton::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr || m_labelText == nullptr)
        return;
    const long long b = m_behaviour;
    const int arrangement = m_layout & 0x7F;
    const bool checkLayout = IsCheckArrangement(arrangement);
    const PRect frame = m_frame;
    const bool selected = m_state != 0;
    const bool enabled = IsEnabled();
    UIWindowBase* window = Window();
    // Without a window there is no colour to ask for, so the colour simply gets half alpha.
    auto disabledColour = [window](uint32_t colour)
    { return window != nullptr ? window->MakeDisabledColor(colour) : WithAlpha(colour, 0x80); };
    const int disabledAlpha =
        window != nullptr ? static_cast<int>(window->DisabledAlpha()) : kDisabledAlpha;

    // 1-2: fills and the hover look.
    uint32_t fill = Resolve(m_colour == 1 ? kFillToken : m_colour);
    uint32_t selectedFill = Resolve(m_selectedColour == 1 ? kSelectedFillToken : m_selectedColour);
    // The hover branch overwrites m_textColour and step 24 puts it back. A return added between
    // the two would leave the hover colour behind for good.
    const unsigned savedTextColour = m_textColour;
    int opacity = 255;
    if (b & kButtonHoverBackground)
    {
        bool over = false;
        if (m_mouseOver)
        {
            // m_mouseOver alone decides when there is no window; otherwise the pointer is checked
            // again against the frame, so an outdated flag does not colour the button.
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
            // A selected button gets the hover colour lightened by a thin white overlay, which
            // keeps it distinct from a hovered unselected one. A selected fill of 0 takes the
            // plain hover colour.
            selectedFill = selectedFill != 0 ? OverlayColor(hover, 0x20FFFFFFu) : hover;
            if (m_mouseOverTextColour != 1)
                m_textColour = m_mouseOverTextColour;
        }
        // Follows the flag, not the pointer check above. It takes effect only for an enabled,
        // unselected button, on its fill, border and image.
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
    // A positive size counts from the box's own corner, while 0 or less is an inset from the
    // frame's far edge: 0 ends at frame.right, -3 three pixels before it.
    box.right = m_boxWidth > 0.0f ? box.left + m_boxWidth : frame.right + m_boxWidth;
    box.bottom = m_boxHeight > 0.0f ? box.top + m_boxHeight : frame.bottom + m_boxHeight;
    // Keeps a box with a fixed size inside a frame that is smaller than the preferred size.
    box.right = std::min(box.right, frame.right);
    box.bottom = std::min(box.bottom, frame.bottom);
    if (b & kButtonBoxRaised)
    {
        // Moves the box up without resizing it. Coming after the clamp, it also lifts a box that
        // ended at the frame's bottom.
        box.top -= 2.0f;
        box.bottom -= 2.0f;
    }

    // 4: label and second-text positions.
    float secondWidth = 0.0f;
    float secondHeight = 0.0f;
    TextSize(m_secondText, &secondWidth, &secondHeight);
    float x = 0.0f;
    float y = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    if (b & kButtonShortcutDisplay)
    {
        // Positions in this step are offsets from the frame; the origin is added when drawing. A
        // negative stored coordinate is centred here.
        x = m_labelX >= 0.0f ? m_labelX : std::floor((frame.Width() - m_labelWidth) / 2.0f);
        y = m_labelY >= 0.0f ? m_labelY : std::floor((frame.Height() - m_labelHeight) / 2.0f);
        x2 = box.right - frame.left - secondWidth - 4.0f;
        y2 = y;
    }
    else if (b & kButtonTwoLine)
    {
        x = m_labelX >= 0.0f ? m_labelX : std::floor((frame.Width() - m_labelWidth) / 2.0f);
        if (m_layout & kButtonLayoutAlignLeft)
            x = 4.0f;
        else if (m_layout & kButtonLayoutAlignRight)
            x = box.right - frame.left - m_labelWidth - 2.0f;
        // Centres both lines as one block with a gap of 2. In a frame 40 high with lines of 14 and
        // 12, y is floor(12 / 2) = 6 and the second line lands at 14 + 6 + 2 = 22.
        y = m_labelY >= 0.0f
                ? m_labelY
                : std::floor((frame.Height() - (secondHeight + m_labelHeight + 2.0f)) / 2.0f);
        x2 = m_labelX >= 0.0f ? m_labelX : std::floor((frame.Width() - secondWidth) / 2.0f);
        if (m_layout & kButtonLayoutAlignLeft)
            x2 = 4.0f;
        else if (m_layout & kButtonLayoutAlignRight)
            x2 = box.right - frame.left - secondWidth - 2.0f;
        y2 = m_labelY >= 0.0f ? m_labelY : m_labelHeight + y + 2.0f;
    }
    else if (arrangement == 39 || arrangement == 40 || arrangement == 58)
    {
        x = m_labelX >= 0.0f
                ? m_labelX
                : std::floor((box.Width() - m_labelWidth) / 2.0f) + (box.left - frame.left);
        y = m_labelY >= 0.0f
                ? m_labelY
                : std::floor((box.Height() - m_labelHeight) / 2.0f) + (box.top - frame.top);
        // The caption sits at the frame's left edge, level with the label.
        x2 = 1.0f;
        y2 = y;
    }
    else
    {
        // The size is that of the whole label, also while the text object
        // holds a shortened copy.
        if (m_selectedLabel.Length() > 0)
        {
            // A shortened text always comes from the label, so only the
            // selected label or a changed text needs setting.
            const PString& wanted = selected ? m_selectedLabel : m_label;
            // A cut copy differs from m_label, so comparing strings while shortened would reset
            // and cut the text again on every draw. The flag therefore replaces the comparison in
            // that case.
            if (m_labelShortened ? selected : wanted != m_labelText->Text())
            {
                m_labelText->SetText(wanted);
                m_labelShortened = false;
                m_shortenedRoom = -1.0f;
            }
        }
        // Measuring the cut copy would make it seem to fit in step 5, which would restore the
        // whole label, and the next draw would cut it again.
        if (!m_labelShortened)
            TextSize(m_labelText, &m_labelWidth, &m_labelHeight);
        x = m_labelX >= 0.0f ? m_labelX : std::floor((frame.Width() - m_labelWidth) / 2.0f);
        y = m_labelY >= 0.0f ? m_labelY : std::floor((frame.Height() - m_labelHeight) / 2.0f);
        // An explicit offset of 0 or more replaces the computed x, while the y delta is always
        // added.
        if (m_labelXOffset >= 0.0f)
            x = m_labelXOffset;
        y += m_labelYDelta;
    }
    // A centred label wider than its frame gets a negative x; pinning it to 0 keeps its beginning
    // visible.
    x = std::max(x, 0.0f);

    // 5: shorten a label that does not fit, give it back once it does.
    if (!checkLayout && (m_layout & kButtonLayoutLabel))
    {
        // Arrangement 39 keeps 10 pixels free at the right and 40 keeps the spinner's area: a box
        // of 120 by 24 leaves 120 - 20 = 100, less m_labelRightSpace.
        const float room = box.Width() - (arrangement == 39 ? 10.0f : 0.0f) -
                           (arrangement == 40 ? box.Height() - 4.0f : 0.0f) - m_labelRightSpace;
        if (m_labelWidth + x > room)
        {
            // Measuring and cutting are costly, so a cut made for the same room is reused. Exact
            // float comparison works because unchanged geometry gives the same result each time.
            if (!m_labelShortened || m_shortenedRoom != room - x)
            {
                // Starts again from m_label rather than from the text already cut, so a button
                // that has become wider regains characters.
                m_labelText->SetText(
                    WiderPartThan(m_label, room - x, m_widthLimitMode, m_labelText->Font()));
                m_labelText->LimitStringWidth(static_cast<int>(room - x), m_widthLimitMode, false);
                m_labelShortened = true;
                m_shortenedRoom = room - x;
            }
        }
        else if (m_labelShortened)
        {
            m_labelText->SetText(m_label);
            m_labelShortened = false;
            m_shortenedRoom = -1.0f;
        }
    }

    // 6: the image position.
    PBufferWindow* shown = selected ? m_selectedImage : m_image;
    float ix = 0.0f;
    float iy = 0.0f;
    const float centredY = box.top + std::floor((box.Height() - ImageHeight(shown)) / 2.0f);
    switch (arrangement)
    {
    case 20:
        ix = box.left + std::floor((box.Width() - ImageWidth(shown)) / 2.0f);
        iy = centredY;
        break;
    case 23:
        ix = box.left + 4.0f;
        iy = centredY;
        break;
    case 33:
        if (m_layout & kButtonLayoutAlignLeft)
            x = 4.0f;
        else if (m_layout & kButtonLayoutAlignRight)
            x = box.right - frame.left - m_labelWidth - 2.0f;
        break;
    case 51:
    case 57:
    case 58:
        // The image is centred on the mark's box. Its size counts only while selected, since an
        // enabled, unselected check arrangement draws no image.
        if (m_selectedImage != nullptr)
        {
            const float w = selected ? ImageWidth(m_selectedImage) : 0.0f;
            const float h = selected ? ImageHeight(m_selectedImage) : 0.0f;
            ix = box.left + std::floor((box.Width() - w) / 2.0f);
            iy = box.top + std::floor((box.Height() - h) / 2.0f);
        }
        break;
    case 53:
    {
        // Image before label: g is the image width plus a gap of 6. With an image 16 wide g is 22,
        // so a label at x = 33 puts the image at 11 to 27.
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
        iy = centredY;
        break;
    }
    case 54:
    {
        // The mirrored case, with the image after the label. When centred, the label moves left by
        // half of g to make room, and the image follows 6 pixels after the label's end.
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
        iy = centredY;
        break;
    }
    default:
        break;
    }
    y = std::max(y, -2.0f);

    // 7: the corner radius of the current state and arrangement.
    uint32_t radius = ResolveNumber(selected ? kSelectedRadiusToken : kRadiusToken);
    // Only the token's radius is doubled for high-density screens; an explicit radius field,
    // applied in step 8, replaces the result undoubled.
    if (Engine()->RetinaScale() >= 2)
        radius *= 2;
    if (arrangement == 39 || arrangement == 40 || arrangement == 51 || arrangement == 58)
        radius = radius != 0 ? 1 : 0;
    else if (arrangement == 57)
        radius = static_cast<uint32_t>(std::max(box.IntegerWidth() / 2 - 1, 0));

    // 8: the border of the current state.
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
    // A radius above half the box would draw outside it.
    const float halfSide = std::floor(std::min(box.Width(), box.Height()) / 2.0f);
    // A box of 40 by 18 limits the radius to 9. The sign test matters because converting a
    // negative float to an unsigned integer is undefined.
    if (halfSide >= 0.0f && static_cast<float>(radius) > halfSide)
        radius = static_cast<uint32_t>(halfSide);

    // 9: label colour and second colour.
    uint32_t labelColour = 0;
    uint32_t secondColour = 0;
    if (checkLayout)
    {
        // Selection does not change the label colour here; it shows in the mark only. m_textColour
        // may be the hover colour at this point.
        labelColour = Resolve(m_textColour == 1 ? kLabelColourToken : m_textColour);
        secondColour = labelColour;
    }
    else if (arrangement == 39 || arrangement == 40)
    {
        labelColour = Resolve(m_textColour == 1 ? kTextToken : m_textColour);
        secondColour = Resolve(kLabelColourToken);
    }
    else
    {
        const unsigned field = selected ? m_selectedTextColour : m_textColour;
        labelColour = Resolve(field == 1 ? (selected ? kSelectedTextToken : kTextToken) : field);
        // A shortcut is drawn in the label's colour at half alpha, so it stands back from the
        // label.
        secondColour = (b & kButtonShortcutDisplay) ? WithAlpha(labelColour, 0x80) : labelColour;
    }

    // 10-11: shading and corners.
    const uint32_t shading = ResolveNumber(selected ? m_selectedShading : m_shading);
    // Rounds the outer ends of a button group only: a segment square on the right loses its right
    // corners, one square on both sides loses all of them.
    uint8_t corners = 0;
    if (!(b & (kButtonSegmentSquareRight | kButtonSegmentSquareBoth)))
        corners |= kRoundRightCorners;
    if (!(b & (kButtonSegmentSquareBoth | kButtonSegmentSquareLeft)))
        corners |= kRoundLeftCorners;

    // 12: the body, or the mark of a check box.
    const bool body = !(m_layout & kButtonLayoutNoBody);
    const bool bodyFlag = (m_layout & kButtonLayoutBodyFlag) != 0;
    const int markSize = static_cast<int>(box.Height());
    // Only arrangement 57 uses the radio icons. If the provider has no icon, nothing is drawn.
    auto drawMark = [&](bool on, uint32_t colour, int markOpacity)
    {
        const bool radio = arrangement == 57;
        const unsigned icon =
            on ? (radio ? kIconRadioOn : kIconCheckOn) : (radio ? kIconRadioOff : kIconCheckOff);
        PBufferWindow* mark = p_get_icon_image(icon, colour, markSize, markSize);
        if (mark != nullptr)
            CopyImage(bitmap, mark, box.left, box.top, markOpacity);
    };
    if (enabled && selected)
    {
        if (checkLayout)
            drawMark(true, selectedFill, 255);
        else if (body)
            ui_render_rounded_rectangle(bitmap, box, edgeWidth, edgeColour, radius, selectedFill,
                                        shading, true, bodyFlag, corners);
    }
    else if (enabled)
    {
        if (checkLayout)
        {
            drawMark(false, labelColour, 255);
        }
        else
        {
            if (opacity != 255)
            {
                // Replaces the alpha of both colours in place, so the spinner in step 20 also
                // works from this changed fill.
                fill = WithAlpha(fill, static_cast<uint32_t>(opacity));
                edgeColour = WithAlpha(edgeColour, static_cast<uint32_t>(opacity));
            }
            if (body)
                ui_render_rounded_rectangle(bitmap, box, edgeWidth, edgeColour, radius, fill,
                                            shading, false, bodyFlag, corners);
        }
    }
    else
    {
        // An explicit disabled colour is used without dimming; otherwise the fill of the current
        // state is dimmed.
        const uint32_t disabledFill = m_disabledColour != 1
                                          ? Resolve(m_disabledColour)
                                          : disabledColour(selected ? selectedFill : fill);
        if (checkLayout)
            drawMark(selected, selected ? disabledFill : disabledColour(labelColour),
                     disabledAlpha);
        else if (body)
            ui_render_rounded_rectangle(bitmap, box, edgeWidth, disabledColour(edgeColour), radius,
                                        disabledFill, shading, selected, bodyFlag, corners);
    }

    // 13-14: the label; clipped to the box while at rest.
    if (m_layout & kButtonLayoutLabel)
    {
        m_labelText->SetColor(enabled ? labelColour : disabledColour(labelColour));
        // Check labels lie outside the mark's box, so they are placed from the frame and not
        // clipped to the box.
        if (checkLayout)
            m_labelText->Render(bitmap, PPoint(frame.left + x, frame.top + y), 1);
        else if (enabled && !selected)
            RenderClipped(bitmap, m_labelText, PPoint(box.left + x, box.top + y), box);
        else
            m_labelText->Render(bitmap, PPoint(box.left + x, box.top + y), 1);
    }

    // 15: the second text (caption, second line or shortcut), inside the frame.
    if (m_secondText != nullptr && (b & (kButtonTwoLine | kButtonCaption | kButtonShortcutDisplay)))
    {
        // The second text is placed from the frame, even where the label is placed from the box.
        m_secondText->SetColor(enabled ? secondColour : disabledColour(secondColour));
        RenderClipped(bitmap, m_secondText, PPoint(frame.left + x2, frame.top + y2), frame);
    }

    // 16: corner texts at the bottom corners (the third is kept, not drawn).
    if ((b & kButtonTwoLineSpecial) && m_secondText != nullptr && enabled)
    {
        for (int i = 0; i < 2; i++)
        {
            if (m_cornerTexts[i].Length() == 0)
                continue;
            // One text object is created on first need and reused for both corners. It follows the
            // second text's font, which may change between draws.
            if (m_cornerText == nullptr)
                m_cornerText = std::make_unique<PText2>("", m_secondText->Font(), 0xFF000000u);
            else if (m_cornerText->Font() != m_secondText->Font())
                m_cornerText->SetFont(m_secondText->Font());
            m_cornerText->SetText(m_cornerTexts[i]);
            m_cornerText->SetColor(Resolve(m_cornerTextColours[i]));
            float w = 0.0f;
            float h = 0.0f;
            TextSize(m_cornerText.get(), &w, &h);
            // Measuring from the visible part keeps the texts in view when the button is partly
            // clipped. With a frame of 0 to 200 clipped at 150, a right text 30 wide starts at 150
            // - 30 - 2 = 118.
            const float cx = i == 0 ? std::max(frame.left, bitmap->clip.left) + 2.0f
                                    : std::min(frame.right, bitmap->clip.right) - w - 2.0f;
            RenderClipped(bitmap, m_cornerText.get(), PPoint(cx, frame.bottom - h), frame);
        }
    }

    // 17: the image.
    if (m_layout & kButtonLayoutImage)
    {
        if (enabled && selected)
        {
            // There is no fallback to m_image: a selected button without a selected image shows
            // none.
            if (m_selectedImage != nullptr)
                CopyImage(bitmap, m_selectedImage, ix, iy, 255);
        }
        else if (enabled)
        {
            if (m_image != nullptr && !checkLayout)
                CopyImage(bitmap, m_image, ix, iy, opacity);
        }
        else if (!checkLayout)
        {
            // A dedicated disabled image is drawn at full opacity; otherwise the current state's
            // image is drawn at half.
            if (m_disabledImage != nullptr)
                CopyImage(bitmap, m_disabledImage, ix, iy, 255);
            else if (shown != nullptr)
                CopyImage(bitmap, shown, ix, iy, 0x80);
        }
    }

    // 18 and 21: the arrows at the box's right edge.
    const int arrowSize = static_cast<int>(Unit(1));
    auto drawArrow = [&](unsigned icon, bool disabledLook)
    {
        const uint32_t colour = disabledLook ? disabledColour(labelColour) : labelColour;
        PBufferWindow* arrow = p_get_icon_image(icon, colour, arrowSize, arrowSize);
        if (arrow == nullptr)
            return;
        const float ax = box.right - ImageWidth(arrow);
        const float ay = box.top + std::floor((box.Height() - ImageHeight(arrow)) / 2.0f);
        CopyImage(bitmap, arrow, ax, ay, disabledLook ? disabledAlpha : 255);
    };
    // Tests four bits instead of the whole arrangement, so it matches 23 (0x17) as well as 39
    // (0x27), whose label left 10 pixels free in step 5.
    if ((m_layout & 0xF) == 7)
        drawArrow(kIconArrowDown, !enabled);

    // 19: the underline, used as given.
    if (m_underlineColour != 0)
        p_bufferfill_rectangle(bitmap,
                               PRect(frame.left, frame.bottom - 1, frame.right, frame.bottom), 1,
                               m_underlineColour);

    // 20: the spinner of a value field, two triangles of one-pixel rows.
    if (arrangement == 40)
    {
        // For a box 24 high the triangles start 19 pixels from the right edge, with a widest row
        // of 15 and yc 10 below the top.
        const float side = box.Height();
        const float x0 = box.right - side + 5.0f;
        const float width = side - 9.0f;
        const float yc = box.top + std::floor(side / 2.0f) - 2.0f;
        if (width > 0.0f)
        {
            // Contrasts with the fill: a dark one (grey below 140) gets lighter triangles, a light
            // one darker.
            const uint32_t dots = ConvertToGreyscale(fill) < 140 ? OverlayColor(fill, 0x60FFFFFFu)
                                                                 : OverlayColor(fill, 0x60000000u);
            const uint32_t highlight = Resolve(kHighlightToken);
            const uint32_t up = m_arrowHighlight == 1 ? highlight : dots;
            const uint32_t down = m_arrowHighlight == 2 ? highlight : dots;
            float i = 0.0f;
            // Each row is 2 narrower and starts 1 further right, so a width of 15 gives 8 rows,
            // down to 1. The upper triangle grows upwards from yc and the lower one downwards from
            // yc + 3, leaving two pixels between them.
            for (float w = width; w > 0.0f; w -= 2.0f, i += 1.0f)
            {
                p_bufferfill_rectangle(bitmap, PRect(x0 + i, yc - i, x0 + i + w, yc - i + 1.0f), 1,
                                       up);
                p_bufferfill_rectangle(
                    bitmap, PRect(x0 + i, yc + 3.0f + i, x0 + i + w, yc + 4.0f + i), 1, down);
            }
        }
    }

    // Keeps the plain label colour even when the button is disabled, unlike the down arrow.
    if (b & kButtonRightArrow)
        drawArrow(kIconArrowRight, false);

    // 22: the corner triangle of a hovered button.
    if ((b & kButtonHoverTriangle) && m_mouseOver && enabled)
    {
        // With a box 24 high n is 4, so there are three rows, 5, 3 and 1 wide, narrowing towards
        // the bottom. Rounding the tenth down before doubling keeps n even.
        const float n = 2.0f * std::floor(box.Height() / 10.0f);
        const uint32_t colour = (b & kButtonHoverTriangleSelected) && m_state > 0
                                    ? Resolve(kTriangleSelectedToken)
                                    : labelColour;
        float left = box.right - n - 1.0f;
        for (float row = box.bottom - std::floor(n / 2.0f) - 1.0f; row <= box.bottom - 1.0f;
             row += 1.0f, left += 1.0f)
        {
            const float right = box.right - (row - (box.bottom - std::floor(n / 2.0f) - 1.0f));
            if (right <= left)
                break;
            p_bufferfill_rectangle(bitmap, PRect(left, row, right, row + 1.0f), 1, colour);
        }
    }

    // 23: the separator of a group segment.
    if (body && (b & (kButtonSegmentSquareRight | kButtonSegmentSquareBoth)) &&
        !(b & kButtonSegmentSquareLeft))
        p_bufferfill_rectangle(bitmap, PRect(box.right - 1, box.top + 1, box.right, box.bottom - 1),
                               1, 0x30FFFFFFu);

    // 24.
    m_textColour = savedTextColour;
}
