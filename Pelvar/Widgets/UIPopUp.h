#pragma once
// UIPopUp and UIMenuItem: the interface's side of a menu the engine filled
// (MenuModel). A pop-up mirrors its model one item per entry, each submenu
// by a pop-up of its own, and remembers the entry chosen when it was last
// shown (what the platform menu reports, cleared before it is shown again).
//
// The model is not owned and must outlive the pop-up; after changing the
// model, Rebuild. Used on the thread that shows the menu.
#include <memory>
#include <vector>

class MenuEntry;
class MenuModel;
class UIPopUp;

class UIMenuItem
{
public:
    explicit UIMenuItem(MenuEntry* entry);
    ~UIMenuItem();
    UIMenuItem(const UIMenuItem&) = delete;
    UIMenuItem& operator=(const UIMenuItem&) = delete;

    // The model entry this item shows (the platform menu's item).
    MenuEntry* Entry() const { return m_entry; }
    // The pop-up of the entry's submenu, or null.
    UIPopUp* SubMenu() const { return m_subMenu.get(); }

private:
    MenuEntry* m_entry;
    std::unique_ptr<UIPopUp> m_subMenu;
};

class UIPopUp
{
public:
    // A null model makes an empty pop-up.
    explicit UIPopUp(MenuModel* model);
    ~UIPopUp();
    UIPopUp(const UIPopUp&) = delete;
    UIPopUp& operator=(const UIPopUp&) = delete;

    MenuModel* Model() const { return m_model; }
    // Makes the items again from the model (after it changed).
    void Rebuild();

    int CountItems() const { return static_cast<int>(m_items.size()); }
    // Null out of range.
    UIMenuItem* ItemAt(int index) const;

    // The selection receiver: the platform menu hands the chosen entry of
    // this pop-up here; null clears it.
    void OnMenuSelection(MenuEntry* entry) { m_selected = entry; }
    MenuEntry* SelectedEntry() const { return m_selected; }

private:
    MenuModel* m_model;
    std::vector<std::unique_ptr<UIMenuItem>> m_items;
    MenuEntry* m_selected = nullptr;
};
