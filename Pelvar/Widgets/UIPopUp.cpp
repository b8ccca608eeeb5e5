// The interface's mirror of a menu model.
#include "UIPopUp.h"

#include "MenuModel.h"

UIMenuItem::UIMenuItem(MenuEntry* entry) : m_entry(entry)
{
    if (entry != nullptr && entry->SubMenu() != nullptr)
        m_subMenu = std::make_unique<UIPopUp>(entry->SubMenu());
}

UIMenuItem::~UIMenuItem() = default;

UIPopUp::UIPopUp(MenuModel* model) : m_model(model)
{
    Rebuild();
}

UIPopUp::~UIPopUp() = default;

void UIPopUp::Rebuild()
{
    m_items.clear();
    m_selected = nullptr;
    if (m_model == nullptr)
        return;
    const int count = m_model->CountItems();
    m_items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++)
    {
        MenuEntry* entry = m_model->ItemAt(i);
        if (entry != nullptr)
            m_items.push_back(std::make_unique<UIMenuItem>(entry));
    }
}

UIMenuItem* UIPopUp::ItemAt(int index) const
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}
