// The tab group's tab rectangles and its answer to the window's hit testing.
#include "UITabGroup.h"

UITabGroup::UITabGroup(const char* name) : UIElement(UI_TAB_GROUP, name, 1.0f, 0.0f) {}

int UITabGroup::AddTabRect(PRect rect)
{
    m_tabs.push_back(rect);
    return CountTabs() - 1;
}

bool UITabGroup::SetTabRect(int index, PRect rect)
{
    if (index < 0 || index >= CountTabs())
        return false;
    m_tabs[static_cast<size_t>(index)] = rect;
    return true;
}

PRect UITabGroup::TabRect(int index) const
{
    if (index < 0 || index >= CountTabs())
        return PRect(0.0f, 0.0f, -1.0f, -1.0f);
    return m_tabs[static_cast<size_t>(index)];
}

bool UITabGroup::WasClickOnTab(PPoint point) const
{
    for (const PRect& tab : m_tabs)
        if (tab.Contains(point))
            return true;
    return false;
}
