#pragma once
// Four containers that lay out their children by rules of their own rather
// than the box layout's: a row that wraps like words in a paragraph, a row
// with fixed tab stops, a group that shows one child at a time, and a group
// that builds its own row groups as the width requires.
//
// Threads: as every element, laid out and drawn under the window's
// view-hierarchy lock.
#include "TArray.h"
#include "TList.h"
#include "UIElement.h"

// Group kinds of these containers; the box layout leaves them alone.
inline constexpr UIGroupKind UI_TABULATOR_GROUP = static_cast<UIGroupKind>(4);
inline constexpr UIGroupKind UI_WRAPPING_ROW = static_cast<UIGroupKind>(107);
inline constexpr UIGroupKind UI_SELECTOR_GROUP = static_cast<UIGroupKind>(108);

// The name that marks the elements an auto group builds for itself.
inline constexpr const char* kAutoGroupElementName = "UIAutoGroup";

using UIHGWVE_Flags = int32_t;
enum : UIHGWVE_Flags
{
    UIHGWVE_NONE = 0,
    // Children stay together in pairs (first and second, third and fourth).
    UIHGWVE_PAIRS = 1,
};

// A row of children that wraps onto further rows when the width runs out;
// its height follows from the rows.
class UIHorizontalGroupWithVerticalExpansion : public UIElement
{
public:
    // The default width stands in while the frame is narrower than 10 points.
    UIHorizontalGroupWithVerticalExpansion(float defaultWidth, UIHGWVE_Flags options);
    ~UIHorizontalGroupWithVerticalExpansion() override;

    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    float DefaultWidth() const { return m_defaultWidth; }
    UIHGWVE_Flags Options() const { return m_options; }

private:
    float m_defaultWidth;
    UIHGWVE_Flags m_options;
};

// Children placed at fixed horizontal tab stops in one row: child i starts at
// stop i, the child at the last stop reaches to the right edge. Children
// beyond the last stop keep their frames.
class UITabulatorGroup : public UIElement
{
public:
    UITabulatorGroup();
    ~UITabulatorGroup() override;

    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    // X positions relative to the group's left edge, increasing; filled by
    // the owner before the first layout.
    TArray<int>& TabStops() { return m_tabStops; }
    UITabulatorGroup* AddTabStop(int x);

private:
    TArray<int> m_tabStops;
};

// Shows one child (the active one) at the group's full size.
class UISelectorGroup : public UIElement
{
public:
    UISelectorGroup();
    ~UISelectorGroup() override;

    void Render(PBufferWindow* bitmap) override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    // Null, or a group without children, changes nothing.
    void SetActiveChild(UIElement* child);
    void SetActiveChild(int index);
    UIElement* ActiveChild() const { return m_activeChild; }
    // -1 when none (or when the active child has left the group).
    int ActiveChildIndex() const;
    // Removes and deletes the child; the active child goes with it.
    int RemoveChild(UIElement* child);
    // 0 for an index without a child.
    int RemoveChild(int index);

private:
    // Whether the active child is still one of the children: the element
    // tree's own removal functions leave it stale.
    UIElement* ActiveChildIfMember() const;

    UIElement* m_activeChild = nullptr; // not owned
};

// Option bits of an auto group.
enum : int
{
    // The group keeps its own width limits instead of taking the rows'.
    kAutoGroupKeepWidthLimits = 0x1,
    // Rows after the first are padded with empty placeholders up to the
    // length of the row above.
    kAutoGroupPlaceholders = 0x2,
};

// Arranges its children into as many rows as the width requires, building
// horizontal row groups (inside a vertical group when there is more than one
// row) and rebuilding them whenever the distribution over rows changes.
// Elements named "UIAutoGroup" among its descendants are its own and are
// deleted at the next rebuild; the user's elements are moved into the new
// rows.
class UIAutoGroup : public UIElement
{
public:
    UIAutoGroup(float defaultWidth, int options = 0);
    ~UIAutoGroup() override;

    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    // Appends the count of each row for the width to rowCounts (a row count 0
    // first, filled when there is an element); writes the total height when
    // asked.
    void LayoutElements(TList<UIElement*>* elements, float width, TArray<int>& rowCounts,
                        float* height);
    // Collects the leaves (in row order) and the own containers below element.
    void AddChildrenToList(UIElement* element, TList<UIElement*>* leaves,
                           TList<UIElement*>* containers);

    float DefaultWidth() const { return m_defaultWidth; }
    int Options() const { return m_options; }
    // Set each time the rows were rebuilt; the owner may clear it.
    bool Rebuilt() const { return m_rebuilt; }
    void ClearRebuilt() { m_rebuilt = false; }
    const TArray<int>& RowCounts() const { return m_rowCounts; }

private:
    void Rebuild(TList<UIElement*>& leaves, TList<UIElement*>& containers, TArray<int>& counts,
                 float width, float height);

    float m_defaultWidth;
    bool m_rebuilt = false;
    int m_options;
    TArray<int> m_rowCounts;
};
