// The one menu model the engine fills.
#include "MenuModel.h"

#include <gtest/gtest.h>

#include "PMessage.h"

#include <memory>
#include <string>

namespace
{

// The labels of a menu, separators as "-", submenus as "title>(...)".
std::string Outline(const MenuModel& menu)
{
    std::string text;
    for (int i = 0; i < menu.CountItems(); i++)
    {
        const MenuEntry* entry = menu.ItemAt(i);
        if (i > 0)
            text += ",";
        // Calls itself for submenus, so a menu with "One" and a submenu "More" holding "Deep"
        // reads "One,More>(Deep)".
        text += entry->IsSeparator() ? "-" : entry->Label().String();
        if (entry->SubMenu() != nullptr)
            text += ">(" + Outline(*entry->SubMenu()) + ")";
    }
    return text;
}

TEST(MenuModel, InsertsAppendsAndRemoves)
{
    MenuModel menu;
    // The order grows from b to b,d, then a,b,d, then a,b,c,d with c put in at index 2. Both -1
    // and 99 append.
    MenuEntry* b = menu.AddItem(new MenuEntry("b"));
    menu.AddItem(new MenuEntry("d"), -1);
    menu.AddItem(new MenuEntry("a"), 0);
    menu.AddItem(new MenuEntry("c"), 2);
    menu.AddItem(new MenuEntry("e"), 99); // past the end appends
    menu.AddSeparatorItem();
    EXPECT_EQ(Outline(menu), "a,b,c,d,e,-");
    EXPECT_EQ(menu.IndexOf(b), 1);
    EXPECT_EQ(b->Menu(), &menu);
    EXPECT_EQ(menu.ItemAt(-1), nullptr);
    EXPECT_EQ(menu.ItemAt(6), nullptr);

    // Removes b, so the pointer held above must not be used from here on. Five entries remain,
    // which makes index 5 the first one out of range.
    EXPECT_TRUE(menu.RemoveItem(1));
    EXPECT_FALSE(menu.RemoveItem(5));
    EXPECT_FALSE(menu.RemoveItem(-1));
    EXPECT_EQ(Outline(menu), "a,c,d,e,-");
    menu.RemoveAllItems();
    EXPECT_EQ(menu.CountItems(), 0);
    EXPECT_EQ(menu.AddItem(nullptr), nullptr);
}

// What the interface reads back from a chosen entry.
TEST(MenuModel, EntryKeepsItsOwnCopies)
{
    PMessage message(0x47656E65);
    message.AddString("name", "Rest");
    MenuEntry withMessage("Rest", &message, 'r', 4);
    // Changes the caller's message after the entry was made; the entry must still hold "Rest", as
    // it would not if it shared the message.
    message.SetString("name", "changed");
    ASSERT_NE(withMessage.Message(), nullptr);
    EXPECT_NE(withMessage.Message(), &message);
    EXPECT_EQ(withMessage.Message()->what, 0x47656E65u);
    EXPECT_STREQ(withMessage.Message()->FindString("name"), "Rest");
    EXPECT_EQ(withMessage.Key(), 'r');
    EXPECT_EQ(withMessage.Value(), 4u);
    EXPECT_FALSE(withMessage.HasData());
    EXPECT_TRUE(withMessage.IsEnabled());
    EXPECT_FALSE(withMessage.IsMarked());
    // The setters return the entry, which allows chaining. A null message clears the stored one,
    // and a null label becomes an empty string.
    withMessage.SetMessage(nullptr).SetEnabled(false).SetLabel(nullptr);
    EXPECT_EQ(withMessage.Message(), nullptr);
    EXPECT_FALSE(withMessage.IsEnabled());
    EXPECT_STREQ(withMessage.Label().String(), "");

    auto text = std::make_unique<PString>("A@1;0;0");
    MenuEntry withData("A", DataItem(*text));
    // The source text is destroyed before the entry is read, so the value can only come from a
    // copy the entry holds.
    text.reset();
    EXPECT_EQ(withData.Message(), nullptr);
    EXPECT_STREQ(withData.Data().GetString(), "A@1;0;0");
    // New data replaces the old, even when its type changes from text to number.
    withData.SetData(DataItem(7));
    EXPECT_EQ(withData.Data().GetInt32(), 7);

    EXPECT_TRUE(MenuEntry("-").IsSeparator());
    EXPECT_FALSE(MenuEntry("--").IsSeparator());
}

TEST(MenuModel, FindsItemsAndMarksAcrossSubmenus)
{
    MenuModel menu;
    menu.AddItem(new MenuEntry("One"));
    menu.AddSeparatorItem();
    auto* inner = new MenuModel();
    MenuEntry* deep = inner->AddItem(new MenuEntry("Deep"));
    // AddSubMenu returns the entry that carries the title, and the link runs both ways: the entry
    // knows its submenu, and the submenu knows its owner.
    MenuEntry* title = menu.AddSubMenu("More", inner);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->SubMenu(), inner);
    EXPECT_EQ(inner->Owner(), title);
    MenuEntry* last = menu.AddItem(new MenuEntry("Last"));
    EXPECT_EQ(Outline(menu), "One,-,More>(Deep),Last");

    // Exact labels, this level only, never a separator.
    EXPECT_EQ(menu.FindItem("Last"), last);
    EXPECT_EQ(menu.FindItem("last"), nullptr);
    EXPECT_EQ(menu.FindItem("Deep"), nullptr);
    EXPECT_EQ(menu.FindItem("-"), nullptr);
    EXPECT_EQ(menu.FindItem(nullptr), nullptr);

    // A mark inside a submenu is found at the submenu's place.
    EXPECT_EQ(menu.FindMarked(), nullptr);
    EXPECT_EQ(menu.SetMarked("Last"), last);
    deep->SetMarked(true);
    // Two entries are marked now. The one in the submenu wins because "More" is at index 2 and
    // "Last" at index 3, so the search goes into a submenu before it moves on.
    EXPECT_EQ(menu.FindMarked(), deep);
    menu.UnmarkAllItems();
    EXPECT_FALSE(deep->IsMarked());
    EXPECT_FALSE(last->IsMarked());
    EXPECT_EQ(menu.FindMarked(), nullptr);
    EXPECT_EQ(menu.SetMarked("Nothing"), nullptr);
}

// Every entry and submenu has exactly one owner; what is refused stays with
// the caller (the sanitizer build reports a double delete or a leak).
TEST(MenuModel, RefusesWhatWouldBeOwnedTwice)
{
    MenuModel top;
    auto* middle = new MenuModel();
    ASSERT_NE(top.AddSubMenu("Middle", middle), nullptr);
    auto* bottom = new MenuModel();
    ASSERT_NE(middle->AddSubMenu("Bottom", bottom), nullptr);

    // The chain is top, middle, bottom. Adding top or middle below bottom would close a loop, and
    // bottom already belongs to an entry of middle, so each of these calls returns null and
    // changes nothing.
    EXPECT_EQ(top.AddSubMenu("Null", nullptr), nullptr);
    EXPECT_EQ(top.AddSubMenu("Self", &top), nullptr);
    EXPECT_EQ(bottom->AddSubMenu("Cycle", &top), nullptr);
    EXPECT_EQ(bottom->AddSubMenu("Cycle", middle), nullptr);
    EXPECT_EQ(top.AddSubMenu("Twice", bottom), nullptr);

    MenuEntry* entry = top.AddItem(new MenuEntry("x"));
    // The entry already belongs to top, so bottom refuses it, and its Menu pointer still names
    // top.
    EXPECT_EQ(bottom->AddItem(entry), nullptr);
    EXPECT_EQ(entry->Menu(), &top);
    EXPECT_EQ(top.CountItems(), 2);
    EXPECT_EQ(bottom->CountItems(), 0);

    // Removing the submenu's entry deletes the whole branch.
    EXPECT_TRUE(top.RemoveItem(0));
    // The pointers middle and bottom are dangling by now, so only top may still be examined.
    EXPECT_EQ(Outline(top), "x");
}

} // namespace
