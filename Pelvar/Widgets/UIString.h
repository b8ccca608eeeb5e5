#pragma once
// UIString: a static text element. One PText2 (plain, or styled when the text
// holds markup) drawn in a colour, optionally over a background, aligned in
// its frame, with an optional shadow or outline, a hover colour and click
// callbacks. It sizes itself to its text unless made a text-flow element
// (MakeAutoLayoutToFrame), which wraps at the width its parent gives it.
//
// Threads: like every element it is laid out and drawn under the window's
// view-hierarchy lock. SetText takes that lock itself (it may be called from
// a looper); the other setters expect the caller to hold it or the element
// to be detached.
#include "UIElement.h"

#include <cstdint>
#include <functional>

class PFont;
class PText2;

// Shadow copies drawn before the text.
enum UIShadowType : int32_t
{
    UI_SHADOW_NONE = 0,
    // One copy at (+1, +1) over bright pixels; over dark ones a text in
    // 0xFF787878 turns light grey instead.
    UI_SHADOW_CONTRAST = 1,
    UI_SHADOW_OUTLINE = 2,
    UI_SHADOW_DROP = 3,
    UI_SHADOW_THICK_OUTLINE = 4,
};

// The group kind of a text-flow element: no children, sized by its own
// layout passes.
inline constexpr int kUIStringTextFlowKind = 8;

class UIString : public UIElement
{
public:
    // Flags 0xC3040 (drawn, resizable both ways, minimum size follows the
    // text). A null font is the system font; the colour is ARGB or a colour
    // token. buttonHeight sizes and places the text like a standard button's
    // label.
    UIString(const char* text, PFont* font, unsigned int colour, bool buttonHeight);
    // Colour token 0xFF0000 ("Label color"), system font.
    UIString(const char* text, bool buttonHeight);
    // The given flags plus UI_WILL_DRAW; the int is not used.
    UIString(const char* text, unsigned int colour, UIShadowType shadow, unsigned int shadowColour,
             PFont* font, int unused, UIFlags flags);
    ~UIString() override;
    UIString(const UIString&) = delete;
    UIString& operator=(const UIString&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* dragged) override;
    void CalculatePreferredSize() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    // An equal text does nothing. update false changes the text only;
    // otherwise the element is repainted and, when its size follows the text
    // and that size changed, the window is asked for a new layout.
    void SetText(const char* text, bool update = true);
    const char* Text() const;
    PFont* Font() const;
    // Null is the system font; relays out when the size follows the text.
    void SetFont(PFont* font);
    // A plain string shows its text byte for byte, never as markup: for
    // texts from outside (paths, names, what the user typed). Relays out
    // like SetFont when it changed.
    void SetPlain(bool plain);
    bool IsPlain() const;
    // Also derives the shadow's alpha from the colour's; repaints on a change.
    UIString* SetColor(unsigned int colour);
    void SetColorNoInvalidate(unsigned int colour);
    unsigned int Color() const;
    // Replaces the alpha of the drawn colour (no repaint).
    void SetOpacity(unsigned int opacity);
    unsigned int Opacity() const { return m_opacitySet ? m_opacity : 255u; }
    // 0 = no background (no repaint).
    void SetBackgroundColor(unsigned int colour) { m_backgroundColor = colour; }
    unsigned int BackgroundColor() const { return m_backgroundColor; }
    // 0 left, 1 centred, 2 right; repaints.
    void SetAlignment(int alignment);
    int Alignment() const { return m_alignment; }
    UIString* SetStringOffset(float x, float y);
    // Non-zero values replace the preferred width and height (no relayout).
    void SetInitialSize(int width, int height);
    // Turns the element into a text-flow element wrapping at its frame width.
    void MakeAutoLayoutToFrame();

    unsigned int ShadowColor() const { return m_shadowColor; }
    UIShadowType ShadowType() const { return m_shadowType; }
    bool IsButtonHeight() const { return m_buttonHeight; }
    bool IsHovered() const { return m_hovered; }
    PText2* TextObject() const { return m_text; }

    // Set directly by the owner.
    // 0 no wrapping, 1 wrap at the frame's width, above 1 wrap at that width.
    int32_t wrapMode = 0;
    unsigned int hoverColor = 0xFF9BC0FF;
    // A click while hovered, when no click-count callback applies.
    std::function<void(UIString*)> clickCallback;
    // The bool is true when the button was not the primary one.
    std::function<void(UIString*, bool)> singleClickCallback;
    std::function<void(UIString*, bool)> doubleClickCallback;

private:
    void Init(const char* text, PFont* font, unsigned int colour);
    // Text extents with the button-height rule applied to the height.
    void Measure(int* width, int* height);
    // After a change of font or plainness: resizes to the text when the size
    // follows it, then repaints.
    void ResizeToNewText();
    // Sets the wrap width; true when it changed (the caches were cleared).
    bool SetWrapWidth(int width);

    PText2* m_text = nullptr;
    unsigned int m_backgroundColor = 0;
    bool m_opacitySet = false;
    unsigned int m_opacity = 255;
    unsigned int m_color = 0;
    unsigned int m_shadowColor = 0;
    UIShadowType m_shadowType = UI_SHADOW_NONE;
    int32_t m_initialWidth = 0;
    int32_t m_initialHeight = 0;
    int32_t m_alignment = 0;
    float m_offsetX = 0.0f;
    float m_offsetY = 0.0f;
    bool m_buttonHeight = false;
    bool m_hovered = false;
};
