#pragma once
// MenuModel: the one menu the engine fills (generator, rhythm, preset, voicing
// and every other menu the engine offers). A plain tree of entries, with no
// widget behind it: the interface builds its pop-up and items from it one to
// one, and reads the chosen entry's message or data back.
//
// Single-threaded: whoever fills or reads a model serialises the access.
#include "DataItem.h"
#include "PString.h"
#include "TList.h"

#include <functional>
#include <memory>

class MenuModel;
class PMessage;

// What the interface hangs on an entry: its menu item, made when the entry
// is first shown and deleted with the entry.
class MenuAttachment
{
public:
    virtual ~MenuAttachment() = default;
};

// One entry: a label with an optional message (posted when chosen) or data
// value, a key equivalent, an extra value and its marks; a separator; or the
// title of a submenu it owns.
class MenuEntry
{
public:
    // Posts a copy of message (none when null) when chosen; key 0 is no key
    // equivalent. A label of exactly "-" without a key makes a separator.
    explicit MenuEntry(const char* label, const PMessage* message = nullptr, char key = 0,
                       unsigned int value = 0);
    // Carries a copy of data and gives it back when chosen.
    MenuEntry(const char* label, const DataItem& data);
    // What the entry does itself when chosen, besides its message or data.
    using Action = std::function<void(MenuEntry*)>;
    ~MenuEntry();
    MenuEntry(const MenuEntry&) = delete;
    MenuEntry& operator=(const MenuEntry&) = delete;

    const PString& Label() const { return m_label; }
    // Null is taken as "".
    MenuEntry& SetLabel(const char* label);

    // The entry's own message, or null.
    PMessage* Message() const { return m_message.get(); }
    // Keeps a copy; null removes the message.
    MenuEntry& SetMessage(const PMessage* message);

    // The entry's data; an 'ANYT' item when it carries none.
    const DataItem& Data() const { return m_data; }
    bool HasData() const { return m_data.Type() != DataItem::kAny; }
    MenuEntry& SetData(const DataItem& data);

    bool HasAction() const { return static_cast<bool>(m_action); }
    MenuEntry& SetAction(Action action);
    // Runs the entry's action as if the user chose the entry; false when it
    // has none. The action may refill the menu and so delete this entry.
    bool Invoke();

    char Key() const { return m_key; }
    unsigned int Value() const { return m_value; }

    bool IsMarked() const { return m_marked; }
    MenuEntry& SetMarked(bool marked);
    bool IsEnabled() const { return m_enabled; }
    MenuEntry& SetEnabled(bool enabled);
    bool IsSeparator() const { return m_separator; }

    // The submenu this entry opens (owned), or null for a plain entry.
    MenuModel* SubMenu() const { return m_subMenu.get(); }
    // The menu the entry belongs to, or null before it is added.
    MenuModel* Menu() const { return m_menu; }
    // Makes this entry, before it is added to a menu, the title of menu,
    // which it owns from then on. False (the caller keeps menu) for a null
    // menu, one another entry owns, or an entry that is a separator, has a
    // submenu or belongs to a menu already.
    bool SetSubMenu(MenuModel* menu);

    // The interface's object for this entry (owned), or null.
    MenuAttachment* Attachment() const { return m_attachment.get(); }
    // Deletes the old attachment; null only drops it.
    void SetAttachment(std::unique_ptr<MenuAttachment> attachment);

private:
    friend class MenuModel;

    PString m_label;
    std::unique_ptr<PMessage> m_message;
    DataItem m_data;
    Action m_action;
    char m_key = 0;
    unsigned int m_value = 0;
    bool m_marked = false;
    bool m_enabled = true;
    bool m_separator = false;
    std::unique_ptr<MenuModel> m_subMenu;
    MenuModel* m_menu = nullptr;
    // Last, so it goes first: the interface's item may still look at the
    // entry's submenu while it is deleted.
    std::unique_ptr<MenuAttachment> m_attachment;
};

class MenuModel
{
public:
    MenuModel() = default;
    // Deletes every entry and, with them, their submenus.
    ~MenuModel();
    MenuModel(const MenuModel&) = delete;
    MenuModel& operator=(const MenuModel&) = delete;

    // Inserts the entry before index (-1, or any index past the end,
    // appends) and owns it from then on. Returns the entry; null for a null
    // entry, one that already belongs to a menu or whose submenu is this
    // menu or one it lies in (the caller keeps it), or when no room could be
    // made (the entry is then deleted).
    MenuEntry* AddItem(MenuEntry* entry, int index = -1);
    // Appends a separator and returns it (null when no room could be made).
    MenuEntry* AddSeparatorItem();
    // Appends an entry titled title that opens menu, which it owns from then
    // on. Null for a null menu, a menu already owned by an entry, or this
    // menu or one it lies in, or when no room could be made; the caller
    // keeps the menu then.
    MenuEntry* AddSubMenu(const char* title, MenuModel* menu);

    int CountItems() const { return m_entries.CountItems(); }
    // Null out of range.
    MenuEntry* ItemAt(int index) const { return m_entries.ItemAt(index); }
    // -1 for an entry of another menu or null.
    int IndexOf(const MenuEntry* entry) const;
    // The first entry of this menu (not its submenus) whose label is exactly
    // label, separators skipped; null when none or for a null label.
    MenuEntry* FindItem(const char* label) const;
    // The first marked entry in menu order, each submenu searched at its
    // entry's place; null when none is marked.
    MenuEntry* FindMarked() const;

    // Deletes the entry at index (and its submenu). False out of range.
    bool RemoveItem(int index);
    // Deletes every entry.
    void RemoveAllItems();
    // Clears the marks of every entry, in submenus too.
    void UnmarkAllItems();
    // Marks the entry FindItem(label) finds; returns it, or null.
    MenuEntry* SetMarked(const char* label);

    // The entry whose submenu this menu is, or null for a top-level menu.
    MenuEntry* Owner() const { return m_owner; }

    // The owner's callback: entry actions end by handing their entry to it,
    // so that the owner can redraw or regenerate. Refilling keeps it.
    using ItemCallback = std::function<void(MenuEntry*)>;
    void SetItemCallback(ItemCallback callback) { m_itemCallback = std::move(callback); }
    bool HasItemCallback() const { return static_cast<bool>(m_itemCallback); }
    // Hands entry to the callback; nothing without one.
    void HandOn(MenuEntry* entry) const;

private:
    friend class MenuEntry;

    TObjectList<MenuEntry*> m_entries;
    MenuEntry* m_owner = nullptr;
    ItemCallback m_itemCallback;
};
