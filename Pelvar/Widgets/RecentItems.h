#pragma once
// Recent entries of text fields.
//
// RecentItemsHandler keeps one list of the last texts entered. It is a named
// context in the context tree (owned there, never by the widgets that point
// to it) and stores its entries in its parent's preferences, in the nested
// message "<name>_shared" as repeated "recent" strings, oldest first. Every
// widget that uses the same name under the same parent shares the list;
// every operation reads the preferences again first, so changes made through
// another widget are always seen.
//
// RecentItemsMenu is a small menu field whose pop-up lists the entries.
//
// Threads: used on the thread on which its widget handles the click or the
// end of an edit; the preference access takes no lock.
#include "Context.h"
#include "PPoint.h"
#include "PString.h"
#include "TList.h"
#include "UIMenuField.h"

#include <functional>
#include <memory>

class UIElement;
class UIMenuItem;
class UIPopUp;
class UIWindowBase;

class RecentItemsHandler : public Context
{
public:
    // The most entries a list keeps; the oldest goes first.
    static constexpr int kMaxEntries = 15;
    // The value of the "Clear recent entries" item ('Clr!').
    static constexpr uint32_t kClearValue = 0x436C7221;

    // A child of parent named name, without a looper of its own.
    RecentItemsHandler(const char* name, Context* parent);
    ~RecentItemsHandler() override;

    // The handler of that name directly under parent, or null.
    static RecentItemsHandler* Find(const char* name, Context* parent);

    // Adds text as the newest entry and stores the list; a text already in
    // the list changes nothing (not even the order). Null is ignored.
    void AddItem(const char* text);
    // Shows the pop-up at point (relative to element) in window; returns
    // the chosen entry's text (valid until the list is read again) or null
    // when nothing, or "Clear recent entries", was chosen. Blocks while the
    // menu is open.
    const char* Go(PPoint point, UIWindowBase* window, UIElement* element);
    // The same without holding the main thread (UIPopUp::Go2Async): done
    // gets that text once the menu closed, and is not called when the
    // element went meanwhile.
    void GoAsync(PPoint point, UIWindowBase* window, UIElement* element,
                 std::function<void(const char*)> done);
    // Fills popup with the header and the entries, newest first.
    void SetupMenu(UIPopUp* popup);

    // The list as last read, oldest first (after ReadList, the stored one).
    int CountEntries() const { return m_entries.CountItems(); }
    // Null outside the range.
    const char* EntryAt(int index) const;
    // Re-reads the list from the preferences.
    void ReadList();

private:
    void FillPopUp(UIPopUp* popup);
    // The pop-up Go shows, and the text of its chosen item (clearing the
    // list when that is "Clear recent entries").
    std::unique_ptr<UIPopUp> MakePopUp();
    const char* TakeChoice(UIPopUp* popup, UIMenuItem* chosen);

    TObjectList<PString*> m_entries;
    int32_t m_maximum = kMaxEntries;
};

class RecentItemsMenu : public UIMenuField
{
public:
    // The menu field with its own empty pop-up; reuses the handler of that
    // name under parent, or makes one.
    RecentItemsMenu(const char* name, Context* parent);
    ~RecentItemsMenu() override;

    RecentItemsHandler* Handler() const { return m_handler; }

private:
    RecentItemsHandler* m_handler = nullptr;
};
