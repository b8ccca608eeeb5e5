#pragma once
// UIBorder: straight lines -- a frame of one or more lines around a single
// child that it lays out inside the frame, or a bundle of parallel lines used
// as a separator. The constructor picks one of five kinds:
//   0 one-colour frame (ARGB as stored, tokens are not resolved)
//   1 four-colour frame, one colour per side (ARGB or token)
//   2 frame of rings, each side's colours from an array (ARGB or token)
//   3 parallel lines (no children), optionally painting a linked border
//     inside its frame
//   4 rounded frame through the rounded-rectangle primitive
// Kinds 0, 1, 2 and 4 are groups of kind UI_BORDER_GROUP holding the framed
// content; kind 3 is a plain element.
//
// Render and the layout passes run under the window's view-hierarchy lock.
#include "UIElement.h"

#include <cstdint>
#include <vector>

inline constexpr UIGroupKind UI_BORDER_GROUP = static_cast<UIGroupKind>(103);

// Kind of a standard separator: 1 a horizontal one (a line running left to
// right), any other value a vertical one.
enum BorderSeparatorKind : int32_t
{
    BORDER_SEPARATOR_VERTICAL = 0,
    BORDER_SEPARATOR_HORIZONTAL = 1,
};

class UIBorder : public UIElement
{
public:
    // Kind 0: a frame `width` points wide in one ARGB colour.
    UIBorder(unsigned int colour, int width);
    // Kind 1: one colour per side.
    UIBorder(int width, unsigned int left, unsigned int top, unsigned int right,
             unsigned int bottom);
    // Kind 2: `count` rings, outermost first; the arrays are copied (a null
    // array counts as all zeros).
    UIBorder(int count, unsigned int* left, unsigned int* top, unsigned int* right,
             unsigned int* bottom);
    // Kind 3: `count` parallel lines, rows when vertical is 0 and columns
    // otherwise, inset at both ends; `linked` (not owned) is painted inside
    // this frame while both are in the same window.
    UIBorder(int count, int vertical, unsigned int* colours, float startInset, float endInset,
             UIBorder* linked);
    // The standard separator: 12 lines, a dark and a light one in the middle,
    // long side limited to minimum .. maximum.
    UIBorder(BorderSeparatorKind kind, float minimum, float maximum);
    // Kind 4: a rounded frame with inside margins; the five values go to the
    // rounded-rectangle primitive in this order.
    UIBorder(float horizontalMargin, float verticalMargin, unsigned int borderWidth,
             unsigned int borderColour, unsigned int cornerRadius, unsigned int fillColour,
             unsigned int shading);
    // Clears the links from and to this border.
    ~UIBorder() override;
    // A copy would hold links the linked borders do not know of.
    UIBorder(const UIBorder&) = delete;
    UIBorder& operator=(const UIBorder&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void CalculatePreferredSize() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    int Kind() const { return m_kind; }
    int LineCount() const { return m_count; }
    // Kind 3's linked border, or null (also after that border was deleted).
    UIBorder* LinkedBorder() const { return m_linked; }
    // Replaces the linked border (null for none).
    void SetLinkedBorder(UIBorder* linked);
    // Entry i of kind 3's line colours; 0 out of range.
    uint32_t LineColour(int i) const;

    static constexpr float kSeparatorThickness = 12.0f;

private:
    UIBorder(int kind, UIGroupKind groupKind, PRect frame);
    void Unlink();
    void RenderRings(PBufferWindow* bitmap, bool arrays);

    int32_t m_kind = 0;
    int32_t m_count = 0;
    uint32_t m_colour = 0;
    uint32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    std::vector<uint32_t> m_lefts, m_tops, m_rights, m_bottoms;
    int32_t m_vertical = 0;
    float m_startInset = 0.0f, m_endInset = 0.0f;
    std::vector<uint32_t> m_lineColours;
    UIBorder* m_linked = nullptr;
    float m_horizontalMargin = 0.0f, m_verticalMargin = 0.0f;
    uint32_t m_rounded[5] = {0, 0, 0, 0, 0};
    // Borders whose linked border is this one; each is unlinked when this
    // one goes, so none keeps a dangling pointer.
    std::vector<UIBorder*> m_linkedBy;
    // Set while Render runs: a border linked (directly or in a cycle) to one
    // being painted is skipped instead of recursing without end.
    bool m_painting = false;
};
