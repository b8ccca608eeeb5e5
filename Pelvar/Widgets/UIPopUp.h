#pragma once
// UIPopUp and UIMenuItem: the interface's pop-up menu over the engine's one
// menu model (MenuModel). A pop-up shows a model, either one filled
// elsewhere (the engine's generator, rhythm, drum-map... menus) or one it
// owns and fills through its own AddItem, AddItems and AddSubMenu. Each
// UIMenuItem wraps one model entry (label, message, data, marks, enabled,
// separator and submenu live in the entry, never copied) and adds what only
// the interface needs: its own callback, ignore_choice and its menu link.
//
// Items are made on demand and hang on their entries, so a model that the
// engine refills is always shown as it is now; an item lives as long as its
// entry. Entries that open a submenu carry a pop-up of their own for it.
//
// Go2 may be called from any thread (it blocks while the menu is open);
// Go2Async opens the menu without holding the main thread. Everything else
// is used by one thread at a time, before or between openings.
#include "MenuModel.h"
#include "PPoint.h"
#include "PRect.h"
#include "PString.h"
#include "TArray.h"

#include <cstdint>
#include <functional>
#include <memory>

class DataItem;
class PMessage;
class UIElement;
class UIPopUp;
class UIWindowBase;

class UIMenuItem final : public MenuAttachment
{
public:
    // A null label shows "<NULL>", one that is not UTF-8 "<Error>".
    // With a message (copied; null for none) or a message code (0 for
    // none): the label "-" makes a separator unless a key equivalent is
    // given. value is kept as the extra value (callers pass 4).
    UIMenuItem(const char* label, const PMessage* message, char key = 0, uint32_t value = 0);
    UIMenuItem(const char* label, uint32_t what, char key = 0, uint32_t value = 0);
    // An entry that reacts to its choice itself: Go2 then runs callback and
    // answers null. Never a separator.
    UIMenuItem(const char* label, std::function<void(UIMenuItem*)> callback, bool ignore = false);
    // An entry that opens submenu, which it owns from then on (with the
    // model the submenu owns). A submenu that shows a model it does not own
    // cannot be handed over: it is deleted and the entry opens nothing. A
    // submenu that another entry holds already is left alone.
    UIMenuItem(const char* label, UIPopUp* submenu);
    // An entry that carries a copy of value. Never a separator.
    UIMenuItem(const char* label, const DataItem& value);
    ~UIMenuItem() override;
    UIMenuItem(const UIMenuItem&) = delete;
    UIMenuItem& operator=(const UIMenuItem&) = delete;

    // What the entry does itself when chosen; empty for none.
    std::function<void(UIMenuItem*)> callback;
    // Set by the callback constructor: a menu field keeps its state when
    // this entry is chosen.
    bool ignore_choice = false;

    // The model entry this item shows.
    MenuEntry* Entry() const { return m_entry; }

    // The message posted when chosen (owned copy), or null. Setting keeps a
    // copy; null clears.
    PMessage* Message() const;
    UIMenuItem* SetMessage(const PMessage* message);
    const DataItem& Data() const;
    UIMenuItem* SetData(const DataItem& value);
    // A separator reads false and ignores the setters.
    bool IsEnabled() const;
    UIMenuItem* SetEnabled(bool enabled);
    bool IsMarked() const;
    UIMenuItem* SetMarked(bool marked);
    // UTF-8; "-" for a separator, whose label cannot be set.
    const char* Label() const;
    UIMenuItem* SetLabel(const char* label);
    bool IsSeparator() const;
    char KeyEquivalent() const;
    uint32_t ExtraValue() const;

    // The pop-up of the entry's submenu, or null.
    UIPopUp* SubMenu() const { return m_subMenu.get(); }
    // The pop-up that holds the entry; null before it is added and for
    // separators.
    UIPopUp* Menu() const;
    // Always (0, 0, 0, 0): menus are placed by the opening point alone.
    PRect Frame() const { return PRect(0, 0, 0, 0); }

private:
    friend class UIPopUp;
    // Wraps an entry of a model (the pop-up makes these).
    UIMenuItem(MenuEntry* entry, UIPopUp* menu);
    void Adopt(UIPopUp* submenu);

    // Until the item is added to a menu it owns its entry; from then on the
    // entry owns the item.
    std::unique_ptr<MenuEntry> m_ownEntry;
    MenuEntry* m_entry = nullptr;
    std::unique_ptr<UIPopUp> m_subMenu;
    UIPopUp* m_menu = nullptr;
    // Go2 checks through it that foreign callbacks left the item alive.
    std::shared_ptr<char> m_alive;
};

class UIPopUp
{
public:
    // An empty menu with a model of its own.
    UIPopUp();
    // Shows model, which is not owned and must outlive the pop-up; a null
    // model gives an empty menu with a model of its own.
    explicit UIPopUp(MenuModel* model);
    explicit UIPopUp(std::unique_ptr<MenuModel> model);
    // An empty menu, then AddItems(labels).
    explicit UIPopUp(const TArray<const char*>& labels);
    explicit UIPopUp(const TArray<PString>& labels);
    ~UIPopUp();
    UIPopUp(const UIPopUp&) = delete;
    UIPopUp& operator=(const UIPopUp&) = delete;

    // The menu's reaction to a chosen entry that has no callback of its
    // own; runs on the thread that called Go2, after the menu closed.
    std::function<void(UIMenuItem*)> callback;

    MenuModel* Model() const { return m_model; }
    bool OwnsModel() const { return m_ownModel != nullptr; }

    // Adds entries by the label conventions: "-" is a separator, a label
    // that begins with "-" a disabled entry titled by the rest. The text
    // form splits at every "|" (an empty piece is an entry with an empty
    // label); a null text adds nothing.
    void AddItems(const TArray<const char*>& labels);
    void AddItems(const TArray<PString>& labels);
    void AddItems(const char* text);
    // Inserts item before index (negative or past the end appends); the
    // menu owns it from then on. Null for a null item or one already in a
    // menu (the caller keeps that one).
    UIMenuItem* AddItem(UIMenuItem* item, int index = -1);
    // Appends an entry titled label that opens submenu (owned from then on,
    // see UIMenuItem's submenu constructor). Returns this menu.
    UIPopUp* AddSubMenu(const char* label, UIPopUp* submenu);
    UIPopUp* AddSeparatorItem();

    // Deletes the item (and its entry). A foreign item or an index out of
    // range is ignored.
    void RemoveItem(UIMenuItem* item);
    void RemoveItem(int index);
    // Deletes every entry; the next Go2 builds the menu anew.
    void RemoveAllItems();

    int CountItems() const;
    // Null out of range.
    UIMenuItem* ItemAt(int index) const;
    UIMenuItem* FindItem(int index) const { return ItemAt(index); }
    // -1 for a foreign item or null.
    int IndexOf(const UIMenuItem* item) const;
    // The menu that holds this one as a submenu, null at the top.
    UIPopUp* Parent() const { return m_parent; }

    // Top level only: the first entry labelled exactly label (separators
    // read "-"), or the first whose message has the code what.
    UIMenuItem* FindItem(const char* label) const;
    UIMenuItem* FindItemByWhat(uint32_t what) const;
    // Depth first in entry order; an entry with a submenu stands for the
    // submenu's marked entry. FindMarked(start) begins at index start.
    UIMenuItem* FindMarked() const;
    UIMenuItem* FindMarked(int start) const;
    // Unmarks every entry and marks every plain entry labelled label, on
    // every level.
    void SetMarked(const char* label);
    // The same, but on each level only the first match is marked.
    void SetMarkedFirst(const char* label);
    // Unmarks the top-level entries; submenus keep their marks.
    void UnmarkAllItems();

    // Opens the menu at where (window coordinates) in element's window and
    // blocks until it closes. Answers the chosen item; null when nothing
    // was chosen, the menu could not open (null window or element) or the
    // chosen entry reacted itself (the item's callback or the entry's
    // action). A plain choice runs callback, then goes to the model's owner
    // (MenuModel::HandOn of the nearest menu that has a callback).
    UIMenuItem* Go2(PPoint where, UIWindowBase* window, UIElement* element);
    // Go2 for a click handled on the main thread, which must return while
    // the menu shows: the reaction to the choice and done (with what Go2
    // would answer) run once the menu closed, on the main thread. Neither
    // runs when this pop-up, the element or its window went meanwhile, and
    // done not when the reaction removed the element. Off the main thread,
    // and with a platform that only blocks, it waits as Go2 does and calls
    // done before it returns. The pop-up must live until then (a caller
    // that made it for this opening keeps it in done).
    void Go2Async(PPoint where, UIWindowBase* window, UIElement* element,
                  std::function<void(UIMenuItem*)> done);
    // Alive as long as the pop-up: a menu shown for it checks it when it
    // closes.
    std::weak_ptr<char> AliveToken() const { return m_alive; }

    // Whether the menu was built for showing (first Go2) and not dropped
    // by RemoveAllItems since.
    bool HasNativeMenu() const { return m_nativeMenu; }

    // The selection receiver: the platform menu hands the chosen entry of
    // this pop-up (not of its submenus) here; null clears it.
    void OnMenuSelection(MenuEntry* entry) { m_selected = entry; }
    MenuEntry* SelectedEntry() const { return m_selected; }

private:
    friend class UIMenuItem;
    friend void InsertMenuItems(UIPopUp* popUp);

    // The item that shows entry, made when first asked for.
    UIMenuItem* ItemFor(MenuEntry* entry) const;
    // Go2's reaction to the item chosen (null: none).
    UIMenuItem* React(UIMenuItem* chosen);
    void AddLabel(const char* label);
    void MarkMatching(const char* label, bool firstOnly);
    UIMenuItem* FindMarkedFrom(int start, int depth) const;
    // Hands the model to a submenu entry; null when this pop-up does not own
    // it.
    MenuModel* ReleaseModel();
    void DropItems();

    std::unique_ptr<MenuModel> m_ownModel;
    MenuModel* m_model = nullptr;
    UIPopUp* m_parent = nullptr;
    MenuEntry* m_selected = nullptr;
    bool m_nativeMenu = false;
    // Owned by an item as its submenu.
    bool m_heldByItem = false;
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

// Makes the items of every entry on every level (what the first Go2 does
// before the menu shows) and marks the menus as built.
void InsertMenuItems(UIPopUp* popUp);
