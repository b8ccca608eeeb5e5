#pragma once
// Two further list rows:
// - UIImageItem: a small picture followed by a text, in plain ARGB colours;
//   a drag of the row shows the picture itself;
// - UIStringCheckBoxItem: a text preceded by an optional check box and an
//   optional button, both children of the row handling their own clicks.
//
// Pictures of an image row are bitmaps over memory the bitmap does not free
// (made over given memory or copied from another bitmap): the row decides
// when that memory goes. An owned picture's pixels are freed with free().
// Rows live on their window's thread.
#include "UIListItem.h"

#include <cstdint>

class PBufferWindow;
class PFont;
class PText2;
class UIButton;
class UICheckBox;

class UIImageItem : public UIListItem
{
public:
    // A null text is the empty text; the image is stored as given (no copy);
    // alignment 0 top, 0.5 centre, 1 bottom.
    UIImageItem(const char* text, PBufferWindow* image, bool owned, float alignment);
    ~UIImageItem() override;

    void Render(PBufferWindow* bitmap) override;
    void CalculatePreferredSize() override;
    // The drag shows the picture, grabbed where it was pressed.
    void PrepareDragBitmap(PBufferWindow* bitmap, bool* freePixels, PPoint* grabOffset,
                           PPoint point) override;

    const char* Text() const;
    void SetText(const char* text);
    void SetColors(unsigned text, unsigned selectedText, unsigned background,
                   unsigned selectedBackground);
    PBufferWindow* Image(bool* owned, float* alignment) const;
    // With adopt the row keeps and owns the image; without it the row owns a
    // private copy and the caller keeps its image.
    void SetImage(PBufferWindow* image, bool adopt, float alignment);

    PText2* TextObject() const { return m_text; }
    float TextTop() const { return m_textTop; }

protected:
    void FreeImage();
    // Top of the picture below the row's top in a row of that height.
    float ImageTop(float rowHeight) const;

    PText2* m_text = nullptr;
    uint32_t m_textColor = 0xFF000000;
    uint32_t m_selectedTextColor = 0xFF000000;
    uint32_t m_backgroundColor = 0xFFFFFFFF;
    uint32_t m_selectedBackgroundColor = 0xFFD2D2D2;
    float m_textTop = 0.0f;
    PBufferWindow* m_image = nullptr;
    bool m_imageOwned = false;
    float m_alignment = 0.0f;
};

class UIStringCheckBoxItem : public UIListItem
{
public:
    // The check box, then the button, become the row's children when given.
    UIStringCheckBoxItem(const char* text, UICheckBox* checkBox, UIButton* button);
    ~UIStringCheckBoxItem() override;

    void Render(PBufferWindow* bitmap) override;
    void CalculatePreferredSize() override;

    const char* Text() const;
    void SetText(const char* text);
    void SetFont(PFont* font);
    void SetColors(unsigned text, unsigned selectedText, unsigned background,
                   unsigned selectedBackground);
    // The text's width + twice the standard button height + 10.
    float GetEndOfStringOffset();

    UICheckBox* CheckBox() const { return m_checkBox; }
    UIButton* Button() const { return m_button; }
    PText2* TextObject() const { return m_text; }
    float TextTop() const { return m_textTop; }

protected:
    void ResizeAfterTextChange();

    PText2* m_text = nullptr;
    UICheckBox* m_checkBox = nullptr;
    UIButton* m_button = nullptr;
    uint32_t m_textColor = 0xF90000;
    uint32_t m_selectedTextColor = 0xFA0000;
    uint32_t m_backgroundColor = 0xF60000;
    uint32_t m_selectedBackgroundColor = 0xF70000;
    float m_textTop = 0.0f;
};
