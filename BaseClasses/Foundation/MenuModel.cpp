/*
 * Builds and edits a tree in which a menu holds entries and an entry may hold one submenu. The
 * tree is linked both ways: m_menu leads from an entry up to its menu, m_owner from a menu up to
 * its title entry. Both also mark ownership, so whatever already has a parent is refused. AddItem
 * and AddSubMenu climb these links before inserting, while FindMarked and UnmarkAllItems descend
 * through the submenus.
 */
#include "MenuModel.h"

#include "PMessage.h"

#include <cstring>

MenuEntry::MenuEntry(const char* label, const PMessage* message, char key, unsigned int value)
    : m_key(key), m_value(value)
{
    // The label comes first because the separator test below reads it. That test runs only here,
    // so a later SetLabel neither makes nor undoes a separator.
    SetLabel(label);
    SetMessage(message);
    // The interface's items make a separator of this label; the model agrees,
    // also that "-" with a key equivalent is an entry of its own.
    m_separator = m_label == "-" && key == 0;
}

// m_separator keeps its default, so an entry with data is no separator even when labelled "-".
MenuEntry::MenuEntry(const char* label, const DataItem& data) : m_data(data)
{
    SetLabel(label);
}

MenuEntry::~MenuEntry() = default;

MenuEntry& MenuEntry::SetLabel(const char* label)
{
    m_label = label != nullptr ? label : "";
    return *this;
}

MenuEntry& MenuEntry::SetMessage(const PMessage* message)
{
    // Passing the entry's own message changes nothing, so pointers from Message() stay valid; any
    // other message replaces the object they point to.
    if (message == nullptr)
        m_message.reset();
    else if (message != m_message.get())
        m_message = std::make_unique<PMessage>(*message);
    return *this;
}

MenuEntry& MenuEntry::SetData(const DataItem& data)
{
    if (&data != &m_data)
        m_data = data;
    return *this;
}

MenuEntry& MenuEntry::SetAction(Action action)
{
    m_action = std::move(action);
    return *this;
}

bool MenuEntry::Invoke()
{
    if (!m_action)
        return false;
    // A local copy: the action may delete this entry, and its own storage
    // with it, while it runs.
    Action action = m_action;
    // Nothing may touch a member after this call, since the entry may be gone.
    action(this);
    return true;
}

bool MenuEntry::SetSubMenu(MenuModel* menu)
{
    // An entry already in a menu is refused because no cycle check happens here; AddItem makes it
    // when the entry is inserted.
    if (menu == nullptr || menu->m_owner != nullptr || m_separator || m_subMenu ||
        m_menu != nullptr)
        return false;
    m_subMenu.reset(menu);
    menu->m_owner = this;
    return true;
}

void MenuEntry::SetAttachment(std::unique_ptr<MenuAttachment> attachment)
{
    m_attachment = std::move(attachment);
}

MenuEntry& MenuEntry::SetMarked(bool marked)
{
    m_marked = marked;
    return *this;
}

MenuEntry& MenuEntry::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    return *this;
}

MenuModel::~MenuModel()
{
    // Emptied here, while m_owner and m_itemCallback still exist; member destruction would reach
    // the list last.
    RemoveAllItems();
}

void MenuModel::HandOn(MenuEntry* entry) const
{
    if (m_itemCallback)
        m_itemCallback(entry);
}

MenuEntry* MenuModel::AddItem(MenuEntry* entry, int index)
{
    if (entry == nullptr || entry->m_menu != nullptr)
        return nullptr;
    // Example: menu A holds a title entry that opens B. Adding an entry that opens A to B climbs
    // from B to A, finds the match and is refused.
    if (MenuModel* sub = entry->m_subMenu.get())
    {
        // A menu that holds this one would end up owning itself.
        for (const MenuModel* up = this; up != nullptr;
             up = up->m_owner != nullptr ? up->m_owner->m_menu : nullptr)
        {
            if (up == sub)
                return nullptr;
        }
    }
    const int before = m_entries.CountItems();
    m_entries.AddItem(entry, index);
    if (m_entries.CountItems() == before)
    {
        // The list could not grow: nobody else holds the entry.
        delete entry;
        return nullptr;
    }
    entry->m_menu = this;
    return entry;
}

MenuEntry* MenuModel::AddSeparatorItem()
{
    return AddItem(new MenuEntry("-"));
}

MenuEntry* MenuModel::AddSubMenu(const char* title, MenuModel* menu)
{
    if (menu == nullptr || menu->m_owner != nullptr)
        return nullptr;
    // A menu that holds this one would end up owning itself.
    for (const MenuModel* up = this; up != nullptr;
         up = up->m_owner != nullptr ? up->m_owner->m_menu : nullptr)
    {
        if (up == menu)
            return nullptr;
    }
    auto* entry = new MenuEntry(title);
    // A title of "-" would have made a separator, which FindItem skips.
    entry->m_separator = false;
    if (AddItem(entry) == nullptr)
        return nullptr;
    // Attached only after AddItem succeeded: a failed insert deletes the entry, and would take the
    // caller's menu with it.
    entry->m_subMenu.reset(menu);
    menu->m_owner = entry;
    return entry;
}

int MenuModel::IndexOf(const MenuEntry* entry) const
{
    if (entry == nullptr)
        return -1;
    return m_entries.IndexOf(entry);
}

MenuEntry* MenuModel::FindItem(const char* label) const
{
    if (label == nullptr)
        return nullptr;
    for (int i = 0; i < m_entries.CountItems(); i++)
    {
        MenuEntry* entry = m_entries.ItemAtFast(i);
        if (!entry->m_separator && std::strcmp(entry->m_label.String(), label) == 0)
            return entry;
    }
    return nullptr;
}

MenuEntry* MenuModel::FindMarked() const
{
    for (int i = 0; i < m_entries.CountItems(); i++)
    {
        MenuEntry* entry = m_entries.ItemAtFast(i);
        // A marked title wins over a marked entry inside its submenu.
        if (entry->m_marked)
            return entry;
        if (entry->m_subMenu)
        {
            if (MenuEntry* inner = entry->m_subMenu->FindMarked())
                return inner;
        }
    }
    return nullptr;
}

bool MenuModel::RemoveItem(int index)
{
    return m_entries.RemoveItem(index) != nullptr;
}

void MenuModel::RemoveAllItems()
{
    m_entries.MakeEmpty();
}

void MenuModel::UnmarkAllItems()
{
    for (int i = 0; i < m_entries.CountItems(); i++)
    {
        MenuEntry* entry = m_entries.ItemAtFast(i);
        entry->m_marked = false;
        if (entry->m_subMenu)
            entry->m_subMenu->UnmarkAllItems();
    }
}

// Other marks stay set, so a menu with a single choice needs UnmarkAllItems first; otherwise
// FindMarked may return an earlier entry.
MenuEntry* MenuModel::SetMarked(const char* label)
{
    MenuEntry* entry = FindItem(label);
    if (entry != nullptr)
        entry->m_marked = true;
    return entry;
}
