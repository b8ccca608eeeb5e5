#pragma once
// UITabGroup: a group whose children are shown one at a time, chosen by a
// row of tabs. Marks itself with the group kind 6 so that the window's hit
// testing gives it only the clicks on a tab; clicks elsewhere in it go to its
// children. The tab bar itself (labels, drawing, switching) is not built yet:
// the group keeps the tabs' rectangles in window coordinates.
#include "UIElement.h"

#include <vector>

class UITabGroup : public UIElement
{
public:
    explicit UITabGroup(const char* name = nullptr);

    // Appends a tab with its rectangle; returns its index.
    int AddTabRect(PRect rect);
    // False for an index outside the tabs.
    bool SetTabRect(int index, PRect rect);
    // (0, 0, -1, -1) for an index outside the tabs.
    PRect TabRect(int index) const;
    int CountTabs() const { return static_cast<int>(m_tabs.size()); }
    void RemoveAllTabs() { m_tabs.clear(); }

    // Whether the point lies on one of the tabs. The window calls it under
    // its view-hierarchy lock.
    bool WasClickOnTab(PPoint point) const;

private:
    std::vector<PRect> m_tabs;
};
