#pragma once
// The list rows that draw text themselves:
// - UIStringItem, the list's standard text row: one text, an optional second
//   text beside or under it, colours for the normal and the selected state,
//   help text only when the text is cut off, an optional child element;
// - UIStringAndElementItem: a line of text with an element below it;
// - UIDoubleStringItem: two texts, in two columns or stacked.
//
// Line metrics of all three: for a text h high in a font whose line height
// (ascent + descent + gap) is G, the line is floor(0.4 G) + h + 1 high and
// the text's top lies floor(0.2 G) + 1 below the line's top.
//
// Colour fields hold an ARGB word or a colour-manager token, resolved at
// every draw. Rows live on their window's thread.
#include "PString.h"
#include "UIListItem.h"

#include <cstdint>

class PBufferWindow;
class PFont;
class PText2;

class UIStringItem : public UIListItem
{
public:
    // A null font is the system font; the filter text is the text.
    UIStringItem(const char* text, PFont* font = nullptr);
    UIStringItem(PString text, PFont* font = nullptr);
    ~UIStringItem() override;

    void Render(PBufferWindow* bitmap) override;
    void CalculatePreferredSize() override;
    // The whole text as help only when it is cut off at the band's right.
    void HelpWillShow(PPoint point) override;

    const char* Text() const;
    // The filter text keeps the constructor's text.
    void SetText(const char* text);
    // Plain rows show both texts byte for byte, never as markup (names of
    // files, folders and records); their help text is plain too.
    void SetPlain(bool plain);
    bool IsPlain() const;
    // offset 0: under the first text; positive: that far right of it on the
    // same line; negative: the second text first, the first that far right.
    // A second call changes only the string (the font argument is ignored).
    void SetText2(float offset, const char* text, PFont* font);
    void SetFont(PFont* font);
    // First and second text colours alike.
    void SetColors(unsigned normal, unsigned selected);
    // Each colour changes only when not 0.
    void SetColors2ndLine(unsigned normal, unsigned selected);
    void SetBackgroundColors(unsigned normal, unsigned selected);

    // For tests and owners that lay rows out themselves.
    PText2* TextObject() const { return m_text; }
    PText2* SecondTextObject() const { return m_text2; }
    float TextTop() const { return m_textTop; }
    float SecondTextTop() const { return m_text2Top; }
    float SecondTextOffset() const { return m_text2Offset; }

protected:
    void Init(PFont* font);
    // The resize rule of the text setters.
    void ResizeAfterTextChange();

    PText2* m_text = nullptr;
    uint32_t m_textColor = 0xF90000;
    uint32_t m_selectedTextColor = 0xFA0000;
    uint32_t m_text2Color = 0xF90000;
    uint32_t m_selectedText2Color = 0xFA0000;
    uint32_t m_backgroundColor = 0xF60000;
    uint32_t m_selectedBackgroundColor = 0xF70000;
    float m_textTop = 0.0f;
    float m_text2Offset = 0.0f;
    PText2* m_text2 = nullptr;
    float m_text2Top = 0.0f;
};

class UIStringAndElementItem : public UIListItem
{
public:
    UIStringAndElementItem(const char* text, PFont* font, unsigned colour);
    ~UIStringAndElementItem() override;

    void Render(PBufferWindow* bitmap) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;

    const char* Text() const;
    void SetText(const char* text);
    // The text byte for byte, never as markup (its help text too).
    void SetPlain(bool plain);
    bool IsPlain() const;
    void SetFont(PFont* font);
    void SetColors(unsigned normal, unsigned selected);
    void SetBackgroundColors(unsigned normal, unsigned selected);
    // The element goes under the text and becomes the row's child; flag and
    // value are kept for the owner. A null element changes nothing else.
    void AssignElement(UIElement* element, bool flag, float value);

    UIElement* AssignedElement() const { return m_assigned; }
    bool AssignedFlag() const { return m_assignedFlag; }
    float AssignedValue() const { return m_assignedValue; }
    PText2* TextObject() const { return m_text; }
    float TextTop() const { return m_textTop; }
    float TextLineHeight() const { return m_lineHeight; }

protected:
    void ResizeAfterTextChange();

    PText2* m_text = nullptr;
    uint32_t m_textColor = 0;
    uint32_t m_selectedTextColor = 0xFA0000;
    uint32_t m_backgroundColor = 0xF60000;
    uint32_t m_selectedBackgroundColor = 0xF70000;
    float m_textTop = 0.0f;
    float m_lineHeight = 0.0f;
    UIElement* m_assigned = nullptr;
    bool m_assignedFlag = true;
    float m_assignedValue = -1.0f;
};

class UIDoubleStringItem : public UIListItem
{
public:
    // column below 1 stacks the second text under the first; otherwise it
    // is the second text's x offset from the first.
    UIDoubleStringItem(const char* first, const char* second, float column);
    ~UIDoubleStringItem() override;

    void Render(PBufferWindow* bitmap) override;
    void CalculatePreferredSize() override;

    const char* Text() const;
    const char* SecondText() const;
    void SetText(const char* text);
    // Both texts byte for byte, never as markup.
    void SetPlain(bool plain);
    bool IsPlain() const;
    // Background colours of 0 draw no background.
    void SetColors(unsigned first, unsigned second, unsigned selected);
    void SetBackgroundColors(unsigned normal, unsigned selected);

    PText2* TextObject() const { return m_text; }
    PText2* SecondTextObject() const { return m_text2; }
    float TextTop() const { return m_textTop; }
    float SecondTextTop() const { return m_text2Top; }

protected:
    void ResizeAfterTextChange();

    PText2* m_text = nullptr;
    PText2* m_text2 = nullptr;
    uint32_t m_textColor = 0xF90000;
    uint32_t m_text2Color = 0xF90000;
    uint32_t m_selectedTextColor = 0xFA0000;
    uint32_t m_backgroundColor = 0xF60000;
    uint32_t m_selectedBackgroundColor = 0xF70000;
    float m_textTop = 0.0f;
    float m_text2Top = 0.0f;
    float m_column = 0.0f;
};

// Shared by the text, image and check-box rows.
namespace listrow
{
// The font's line height G (ascent + descent + gap).
int LineHeight(PFont* font);
// floor(0.4 G) + h + 1.
float TextLineHeight(PFont* font, int textHeight);
// floor(0.2 G) + 1.
float TextTopOffset(PFont* font);
// A colour token resolved through the colour manager (as is without one).
uint32_t Resolve(uint32_t colour);
// The text's transformed extents; 0 x 0 without a text.
void Extents(PText2* text, int* width, int* height);
// The resolved fill of a text row: the selected colour, else the normal
// one, darkened on striped rows.
uint32_t StripedBackground(bool selected, bool stripe, uint32_t normal, uint32_t selectedColour);
} // namespace listrow
