#pragma once
// UILabelGroup: a caption in front of exactly one child element, beside it,
// above it or hidden when the width runs out and the options allow it.
// Sibling label groups in a vertical group with divider -2 share the widest
// caption column, so their children line up.
//
// Threads: layout and drawing run under the window's view-hierarchy lock, as
// for every element; SetLabel takes the lock itself.
#include "UIElement.h"

#include <cstdint>

class PFont;
class PText2;

// Option bits of a label group.
enum : int
{
    // When the width runs out, the caption may leave the child's side.
    kLabelGroupNarrowFallback = 0x1,
    // The fallback hides the caption.
    kLabelGroupFallbackHides = 0x2,
    // The fallback puts the caption above the child.
    kLabelGroupFallbackAbove = 0x4,
    // The caption's height is its own text height, not a standard button's.
    kLabelGroupOwnTextHeight = 0x100,
};

// Dividers with a meaning of their own.
inline constexpr float kLabelGroupCaptionWidthDivider = -1.0f; // caption width + 8
inline constexpr float kLabelGroupAutomaticDivider = -2.0f;    // shared with the siblings

// The colour token "Label color".
inline constexpr uint32_t kLabelGroupCaptionColour = 0xFF0000;

class UILabelGroup : public UIElement
{
public:
    enum DisplayState : int
    {
        kCaptionBeside = 0,
        kCaptionAbove = 1,
        kCaptionHidden = 2,
    };

    // A null font selects the system font; the colour is a token or an ARGB
    // value. A non-null child is appended and owned from then on.
    UILabelGroup(const char* caption, float divider, UIElement* child, int options = 0,
                 PFont* font = nullptr, unsigned colour = kLabelGroupCaptionColour);
    UILabelGroup(const char* caption, UIElement* child, float divider, int options = 0,
                 PFont* font = nullptr, unsigned colour = kLabelGroupCaptionColour);
    // No child, divider -1, options 0, the system font.
    UILabelGroup(const PString& caption, unsigned colour);
    ~UILabelGroup() override;

    void Render(PBufferWindow* bitmap) override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    PString Label() const;
    // Nothing when the text is unchanged. Does not lay out again: a longer
    // caption widens the group at the next layout.
    void SetLabel(const char* text, bool invalidate);
    // Measures the caption and returns max(configured divider, caption width + 8).
    float GetActualDivider();

    float ConfiguredDivider() const { return m_configuredDivider; }
    float RequestedDivider() const { return m_requestedDivider; }
    // -1 until the first layout.
    float ActualDivider() const { return m_actualDivider; }
    int Options() const { return m_options; }
    DisplayState State() const;
    float CaptionWidth() const { return m_captionWidth; }
    float CaptionHeight() const { return m_captionHeight; }
    unsigned CaptionColour() const { return m_captionColour; }

    // Lines up the dividers of the label groups among the parent's direct
    // children; the box layout calls it for every vertical group.
    static void SetupAutomaticDividers(UIElement* parent);

private:
    void Construct(const char* caption, float divider, UIElement* child, int options, PFont* font);
    // Caches the caption's width and its layout height.
    void MeasureCaption();

    unsigned m_captionColour;
    PText2* m_caption = nullptr;
    float m_configuredDivider = -1.0f;
    float m_requestedDivider = -1.0f;
    float m_actualDivider = -1.0f;
    int m_options = 0;
    bool m_captionShown = true;
    bool m_captionAbove = false;
    float m_captionWidth = 0.0f;
    float m_captionHeight = 0.0f;
};

// The box layout's hook, called at the start of a vertical group's
// bottom-to-top pass.
void UILabelGroup_SetupAutomaticDividersForChildren(UIElement* parent);
