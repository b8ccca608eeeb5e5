/*
 * Draws and measures two kinds of list row: a text after a picture, and a text after an optional
 * check box and button. CalculatePreferredSize comes first: besides the row's size it stores the
 * text's top offset, which Render adds to the row's frame, so a row has to be measured before it
 * is drawn. Render then works from left to right, moving x past the picture or the children before
 * it places the text. Selection picks one of two stored pairs of text and background colours.
 */
#include "UIImageItem.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "UIButton.h"
#include "UICheckBox.h"
#include "UIList.h"
#include "UIStringItem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

using listrow::Extents;

// A bitmap of the same geometry over a malloc'ed copy of the pixels, which
// the bitmap does not free; null when there is nothing to copy or no memory.
PBufferWindow* CopyPicture(const PBufferWindow* image)
{
    if (image == nullptr)
        return nullptr;
    const int32_t bytes = image->BufferSize();
    void* pixels = nullptr;
    // An image without pixel memory still gives a bitmap of the same geometry with null pixels.
    // Null comes back only for a null image or a failed allocation.
    if (bytes > 0 && image->pixels != nullptr)
    {
        pixels = std::malloc(static_cast<size_t>(bytes));
        if (pixels == nullptr)
            return nullptr;
        std::memcpy(pixels, image->pixels, static_cast<size_t>(bytes));
    }
    return new PBufferWindow(image->FrameRectangle(), image->clip, image->bytesPerPixel, pixels);
}

} // namespace

// ---- UIImageItem ----

UIImageItem::UIImageItem(const char* text, PBufferWindow* image, bool owned, float alignment)
    : UIListItem(nullptr, nullptr), m_image(image), m_imageOwned(owned), m_alignment(alignment)
{
    m_flags |= UI_WILL_DRAW | UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT |
               UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT;
    // The black given here is just a starting value, since Render sets the text colour before it
    // draws.
    m_text = new PText2(text, nullptr, 0xFF000000u);
}

UIImageItem::~UIImageItem()
{
    FreeImage();
    delete m_text;
}

void UIImageItem::FreeImage()
{
    // A picture that is not owned is merely forgotten and stays with its caller. Ending with a
    // null pointer makes a second call harmless, and Render and the measuring code take null as a
    // row without a picture.
    if (m_image != nullptr && m_imageOwned)
    {
        // A bitmap that owns its pixels frees them itself.
        if (!m_image->ownsPixels)
            std::free(m_image->pixels);
        m_image->pixels = nullptr;
        delete m_image;
    }
    m_image = nullptr;
}

const char* UIImageItem::Text() const
{
    return m_text->Text();
}

void UIImageItem::SetText(const char* text)
{
    m_text->SetText(text);
    // Without either resize flag the row keeps its size and is only redrawn. With one, measuring
    // runs first so that the text offset is current before the row is resized to the new text
    // extents.
    if ((m_flags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE)) != 0)
    {
        CalculatePreferredSize();
        int w = 0;
        int h = 0;
        Extents(m_text, &w, &h);
        ResizeRowForText(static_cast<float>(w), static_cast<float>(h));
    }
    Invalidate(false);
}

void UIImageItem::SetColors(unsigned text, unsigned selectedText, unsigned background,
                            unsigned selectedBackground)
{
    m_textColor = text;
    m_selectedTextColor = selectedText;
    m_backgroundColor = background;
    m_selectedBackgroundColor = selectedBackground;
}

PBufferWindow* UIImageItem::Image(bool* owned, float* alignment) const
{
    if (owned != nullptr)
        *owned = m_imageOwned;
    if (alignment != nullptr)
        *alignment = m_alignment;
    return m_image;
}

void UIImageItem::SetImage(PBufferWindow* image, bool adopt, float alignment)
{
    // The copy is made before the old picture goes, and the row's own
    // picture handed back is kept rather than freed under the caller.
    PBufferWindow* next = adopt ? image : CopyPicture(image);
    // The same pointer can only come back through adopt, and then the row becomes its owner even
    // if it was not before. A failed copy gives null here, so the old picture goes and the row is
    // left without one.
    if (next != m_image)
        FreeImage();
    m_image = next;
    m_imageOwned = true;
    m_alignment = alignment;
    // The row keeps its present height. A picture of another height counts the next time
    // CalculatePreferredSize runs.
    Invalidate(false);
}

float UIImageItem::ImageTop(float rowHeight) const
{
    const float room = rowHeight - static_cast<float>(m_image->height);
    // The picture starts at least 1 below the row's top, even when it is taller than the row and
    // room is negative. A 20 high picture in a 40 high row with alignment 0.5 starts at floor(0.5
    // * 20) = 10; with alignment 0 it starts at 1.
    return std::max(1.0f, std::floor(m_alignment * room));
}

void UIImageItem::CalculatePreferredSize()
{
    int w = 0;
    int h = 0;
    Extents(m_text, &w, &h);
    // In a list the row is as wide as the list's data rectangle; the text's own width counts only
    // while the row has no list.
    const float width = m_list != nullptr ? m_list->DataRectangle().Width() : static_cast<float>(w);
    float height = listrow::TextLineHeight(m_text->Font(), h);
    m_textTop = listrow::TextTopOffset(m_text->Font());
    // The extra 2 leave room for the smallest top offset from ImageTop. A 32 high picture needs a
    // row of 34, where centring gives floor(0.5 * 2) = 1.
    if (m_image != nullptr && height < static_cast<float>(m_image->height) + 2.0f)
        height = static_cast<float>(m_image->height) + 2.0f;
    ApplyRowSizeFlags(width, height, false);
}

void UIImageItem::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    float x = TextX();
    const PRect band = Band();
    const uint32_t background = m_selected ? m_selectedBackgroundColor : m_backgroundColor;
    // Colour 0 means no fill, so whatever is already in the bitmap stays visible behind the row.
    if (background != 0)
        p_bufferfill_rectangle(bitmap, band, 1, background);
    if (m_image != nullptr)
    {
        const float left = m_frame.left + x;
        const float top = m_frame.top + ImageTop(band.Height());
        const PRect rect(left, top, left + m_image->clip.Width(), top + m_image->clip.Height());
        p_copy_image_fast(*bitmap, *m_image, rect, 1);
        // The text follows the picture after a gap of 10: with a 32 wide picture it starts 42 to
        // the right of TextX.
        x += static_cast<float>(m_image->width) + 10.0f;
    }
    m_text->SetColor(m_selected ? m_selectedTextColor : m_textColor);
    m_text->Render(bitmap, m_frame.LeftTop() + PPoint(x, m_textTop));
}

void UIImageItem::PrepareDragBitmap(PBufferWindow* bitmap, bool* freePixels, PPoint* grabOffset,
                                    PPoint point)
{
    // Without a picture all the output parameters are left untouched, so the caller's own defaults
    // stand.
    if (m_image == nullptr || bitmap == nullptr)
        return;
    // A view of the picture: the memory stays the row's.
    bitmap->SetTo(m_image->FrameRectangle(), m_image->clip, m_image->bytesPerPixel,
                  m_image->pixels);
    // The bitmap now points at the row's pixels, so the caller must not free them, and the view is
    // good only while the row keeps this picture.
    if (freePixels != nullptr)
        *freePixels = false;
    const float left = m_frame.left + TextX();
    const float top = m_frame.top + ImageTop(m_frame.Height());
    const PRect r(left, top, left + m_image->clip.Width(), top + m_image->clip.Height());
    if (grabOffset == nullptr)
        return;
    // A press inside the picture keeps its distance from the picture's corner: picture at (100,
    // 50), press at (110, 55), offset (10, 5). A press elsewhere in the row, say on the text,
    // holds the picture by its middle.
    if (r.Contains(point))
        *grabOffset = PPoint(point.x - r.left, point.y - r.top);
    else
        *grabOffset = PPoint(std::floor(r.Width() / 2.0f), std::floor(r.Height() / 2.0f));
}

// ---- UIStringCheckBoxItem ----

UIStringCheckBoxItem::UIStringCheckBoxItem(const char* text, UICheckBox* checkBox, UIButton* button)
    : UIListItem(nullptr, nullptr)
{
    m_flags |= UI_WILL_DRAW | UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT;
    m_text = new PText2(text, nullptr, 0xFF000000u);
    // Only a child the row could take is the row's (and drawn and placed by
    // it); a refused one stays its caller's.
    auto adopt = [this](UIElement* child) -> bool
    {
        if (child == nullptr || AddElement(child, -1, true) == nullptr)
            return false;
        float w = 0.0f;
        float h = 0.0f;
        // The child gets its full size here, because Render only moves it and never resizes it.
        child->CalculatePreferredSize();
        child->GetPreferredSize(&w, &h);
        child->ResizeTo(w, h, false);
        return true;
    };
    // The member stays null when the child was refused, and Render then reserves no width for it.
    if (adopt(checkBox))
        m_checkBox = checkBox;
    if (adopt(button))
        m_button = button;
}

UIStringCheckBoxItem::~UIStringCheckBoxItem()
{
    delete m_text;
}

const char* UIStringCheckBoxItem::Text() const
{
    return m_text->Text();
}

void UIStringCheckBoxItem::ResizeAfterTextChange()
{
    ResizeRowAfterTextChange(m_text);
}

void UIStringCheckBoxItem::SetText(const char* text)
{
    m_text->SetText(text);
    ResizeAfterTextChange();
    Invalidate(false);
}

void UIStringCheckBoxItem::SetFont(PFont* font)
{
    m_text->SetFont(font);
    ResizeAfterTextChange();
    Invalidate(false);
}

void UIStringCheckBoxItem::SetColors(unsigned text, unsigned selectedText, unsigned background,
                                     unsigned selectedBackground)
{
    m_textColor = text;
    m_selectedTextColor = selectedText;
    m_backgroundColor = background;
    m_selectedBackgroundColor = selectedBackground;
}

float UIStringCheckBoxItem::GetEndOfStringOffset()
{
    const float button = PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
    // Both button heights are counted whether or not the children exist, so rows with the same
    // text give the same offset. A text of 80 with a button height of 24 gives 80 + 48 + 10 = 138.
    return static_cast<float>(m_text->Width()) + 2.0f * button + 10.0f;
}

void UIStringCheckBoxItem::CalculatePreferredSize()
{
    int w = 0;
    int h = 0;
    Extents(m_text, &w, &h);
    const float width = m_list != nullptr ? m_list->DataRectangle().Width() : static_cast<float>(w);
    float textOffset = 0.0f;
    const float button = PFontEngine::Default()->GetStandardButtonHeight(&textOffset, nullptr);
    const float height = std::max(listrow::TextLineHeight(m_text->Font(), h), button);
    // The text lines up with the labels of the check box and the button.
    m_textTop = textOffset;
    ApplyRowSizeFlags(width, height, false);
}

void UIStringCheckBoxItem::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    const float b = PFontEngine::Default()->GetStandardButtonHeight(nullptr, nullptr);
    const float checkWidth = m_checkBox != nullptr ? b : 0.0f;
    float buttonWidth = 0.0f;
    if (m_button != nullptr)
    {
        float h = 0.0f;
        m_button->GetPreferredSize(&buttonWidth, &h);
    }
    // Each child takes up width only if it exists. With TextX 20, a button height of 24 and a
    // button 60 wide, x is 104: the check box goes to 20, the button to 44 and the text to 104.
    const float x = TextX() + checkWidth + buttonWidth;
    PRect visible;
    // This return comes before the clip is changed, so nothing needs restoring. The children are
    // not moved either and keep their last place.
    if (!IsItemVisibleInList(&visible))
        return;
    const PRect savedClip = bitmap->clip;
    bitmap->clip = visible;
    const PRect band = Band();
    if (m_checkBox != nullptr)
        m_checkBox->MoveTo(PPoint(band.left + x - b - buttonWidth, band.top), false);
    if (m_button != nullptr)
        m_button->MoveTo(PPoint(band.left + x - buttonWidth, band.top), false);
    // The stored values may be colour tokens, so they are resolved at each draw and the members
    // keep what SetColors was given.
    const uint32_t background =
        listrow::Resolve(m_selected ? m_selectedBackgroundColor : m_backgroundColor);
    if (background != 0)
        p_bufferfill_rectangle(bitmap, band, 0, background);
    m_text->SetColor(listrow::Resolve(m_selected ? m_selectedTextColor : m_textColor));
    m_text->Render(bitmap, m_frame.LeftTop() + PPoint(x, m_textTop));
    RenderTriangle(bitmap, band);
    bitmap->clip = savedClip;
}
