// The recents panel: reading and ordering the items, the rows it builds,
// choosing and removing items, and messages with missing or odd fields.
#include "UIRecentsPanel.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "UIButton.h"
#include "UIString.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using windowtest::HeadlessWindow;
using windowtest::Paint;

namespace
{

// The pointers are borrowed: an Item owns no text, so the strings behind it must live until
// MakeItems has run. Null is meant for info2 and info3, which MakeItems replaces; info and path
// are handed on as they are.
struct Item
{
    const char* info;
    long long date;
    const char* info2;
    const char* info3;
    const char* path;
};

// Item i becomes index i of the five fields, which is how the reader pairs them up again. A null
// info2 or info3 is therefore added as an empty string instead of being skipped: a skipped one
// would shift the later entries down to the wrong item.
PMessage MakeItems(const std::vector<Item>& items)
{
    PMessage message(0u);
    for (const Item& item : items)
    {
        message.AddString("info", item.info);
        message.AddInt64("date", item.date);
        message.AddString("info2", item.info2 != nullptr ? item.info2 : "");
        message.AddString("info3", item.info3 != nullptr ? item.info3 : "");
        message.AddString("path", item.path);
    }
    return message;
}

// Walks the tree depth first, an element before its children, and appends to out without clearing
// it. The result is in tree order, which lets the tests index rows. The children of a match are
// searched too, and a null root simply yields nothing.
template <class T> void Collect(UIElement* element, std::vector<T*>* out)
{
    if (element == nullptr)
        return;
    if (auto* match = dynamic_cast<T*>(element))
        out->push_back(match);
    for (int i = 0; i < element->CountChildren(); i++)
        Collect(element->ChildAt(i), out);
}

// Sets TZ for one test and puts the old value back.
struct ScopedTimeZone
{
    explicit ScopedTimeZone(const char* zone)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv need not survive a change of the environment.
        const char* old = std::getenv("TZ");
        hadOld = old != nullptr;
        if (hadOld)
            previous = old;
        setenv("TZ", zone, 1);
        // The C library reads TZ again here; without the call local time conversions could go on
        // using the previous zone. TZ belongs to the whole process, so other threads must not
        // convert times while this object lives.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // Unset and empty are different states: an empty TZ means UTC, an unset one the system's
        // zone. That is why hadOld is kept apart from the string.
        if (hadOld)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool hadOld = false;
    std::string previous;
};

// Records what the panel reports: the callbacks passed in Open append to opened and removed. They
// capture this, so the object has to stay where it is while a panel is open.
struct RecentsWindow : HeadlessWindow
{
    RecentsWindow() : HeadlessWindow(800, 600)
    {
        // Text is measured with the real faces.
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        window->SetRootElement(new Paint(PRect(0, 0, 800, 600), 0, "root", nullptr), false, true,
                               false);
    }
    layer_id Open(PMessage* items, int maxItems, bool withRemove = true)
    {
        // Left empty when withRemove is false, which is how a caller asks for a panel without
        // remove buttons.
        std::function<void(const char*)> onRemove;
        if (withRemove)
            onRemove = [this](const char* path) { removed.push_back(path); };
        return window->OpenRecentsPanel(
            nullptr, PRect(10, 10, 60, 30), items, maxItems, "Recent",
            [this](const char* path) { opened.push_back(path); }, onRemove);
    }
    UIElement* Root(layer_id id)
    {
        return window->LayerInfo(id, nullptr, nullptr, nullptr, nullptr);
    }
    // The item buttons (labels), in panel order; tool buttons left out.
    std::vector<UIButton*> ItemButtons(layer_id id)
    {
        std::vector<UIButton*> all;
        Collect(Root(id), &all);
        std::vector<UIButton*> items;
        // An item button is known by its message carrying "ripath". An empty path still counts, as
        // only a null result from FindString is left out.
        for (UIButton* button : all)
            if (button->Message() != nullptr && button->Message()->FindString("ripath") != nullptr)
                items.push_back(button);
        return items;
    }
    // Matches by name, in tree order, so index 0 belongs to the first row. Pressing one changes
    // the tree; call this again afterwards instead of keeping the old pointers.
    std::vector<UIButton*> RemoveButtons(layer_id id)
    {
        std::vector<UIButton*> all;
        Collect(Root(id), &all);
        std::vector<UIButton*> out;
        for (UIButton* button : all)
            if (button->Name() != nullptr && std::string(button->Name()) == "Remove")
                out.push_back(button);
        return out;
    }
    std::vector<std::string> Texts(layer_id id)
    {
        std::vector<UIString*> strings;
        Collect(Root(id), &strings);
        std::vector<std::string> out;
        for (UIString* s : strings)
            out.push_back(s->Text());
        return out;
    }
    std::vector<std::string> opened;
    std::vector<std::string> removed;
};

// Compares whole strings, so a date line has to match to the last second.
bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    for (const std::string& t : texts)
        if (t == text)
            return true;
    return false;
}

} // namespace

TEST(UIRecentsPanel, SortsNewestFirstByUnsignedDate)
{
    // The comparator gets pointers to the list's entries, hence the double indirection. A positive
    // result puts the first argument behind the second: 5 against 7 is older and gives more than
    // 0.
    recent_item a, b, c;
    a.date = 5;
    b.date = 7;
    c.date = -1; // 0xFFFF... as unsigned: the newest of all
    const recent_item* pa = &a;
    const recent_item* pb = &b;
    const recent_item* pc = &c;
    EXPECT_GT(uiwindow_sort_recent_item(&pa, &pb), 0);
    EXPECT_LT(uiwindow_sort_recent_item(&pb, &pa), 0);
    EXPECT_LT(uiwindow_sort_recent_item(&pc, &pb), 0);
    EXPECT_EQ(uiwindow_sort_recent_item(&pa, &pa), 0);
}

TEST(UIRecentsPanel, TenItemsCutToTheFiveNewest)
{
    std::vector<Item> items;
    // The names are complete before a c_str() is taken. Growing the vector later could move short
    // strings, and the pointers stored in items would dangle.
    std::vector<std::string> names;
    for (int i = 0; i < 10; i++)
        names.push_back("item" + std::to_string(i));
    // Dates out of order: item i has date (i * 7) % 10.
    for (int i = 0; i < 10; i++)
        items.push_back(
            {names[i].c_str(), (i * 7) % 10 * 1000LL, nullptr, nullptr, names[i].c_str()});
    // As 7 and 10 share no factor, (i * 7) % 10 gives each digit from 0 to 9 once. There are no
    // equal dates, so the expected order is unambiguous.
    PMessage message = MakeItems(items);

    // The list is checked before the panel opens, because opening one empties the process-wide
    // item list.
    TObjectList<recent_item*> list;
    ReadRecentItems(&message, 5, &list);
    ASSERT_EQ(list.CountItems(), 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(list.ItemAt(i)->date, (9 - i) * 1000LL) << i;

    RecentsWindow w;
    const layer_id id = w.Open(&message, 5);
    ASSERT_NE(id, 0);
    std::vector<UIButton*> buttons = w.ItemButtons(id);
    ASSERT_EQ(buttons.size(), 5u);
    // Date 9000 is item 7 (7 * 7 = 49), 8000 item 4, 7000 item 1, 6000 item 8, 5000 item 5.
    const char* expected[] = {"item7", "item4", "item1", "item8", "item5"};
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(std::string(buttons[i]->Label().String()), expected[i]);
        EXPECT_EQ(std::string(buttons[i]->Message()->FindString("ripath")), expected[i]);
    }
    EXPECT_FALSE(Contains(w.Texts(id), "None"));
}

TEST(UIRecentsPanel, ItemsEndAtTheFirstIndexWithoutInfo)
{
    // Built by hand because MakeItems would fill in the fields whose absence is tested here.
    PMessage message(0u);
    message.AddString("info", "first");
    message.AddString("path", "/a");
    message.AddString("path", "/b"); // a path without its info is not an item
    TObjectList<recent_item*> list;
    ReadRecentItems(&message, 10, &list);
    ASSERT_EQ(list.CountItems(), 1);
    EXPECT_STREQ(list.ItemAt(0)->path.String(), "/a");
    EXPECT_EQ(list.ItemAt(0)->date, 0); // missing date
}

TEST(UIRecentsPanel, LabelsAndSecondaryLines)
{
    ScopedTimeZone zone("UTC0");
    // 86400 + 3661 seconds is one day, one hour, one minute and one second after the epoch.
    // "Plain" gets empty strings for info2 and info3, so the label check below also shows that an
    // empty info2 adds no brackets.
    PMessage message = MakeItems({{"Song", 86400 + 3661, "x", "third line", "/song"},
                                  {"Plain", 0, nullptr, nullptr, "/plain"}});
    RecentsWindow w;
    const layer_id id = w.Open(&message, 10);
    std::vector<UIButton*> buttons = w.ItemButtons(id);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_STREQ(buttons[0]->Label().String(), "Song  (x)");
    EXPECT_STREQ(buttons[1]->Label().String(), "Plain");
    const std::vector<std::string> texts = w.Texts(id);
    EXPECT_TRUE(Contains(texts, "Recent"));
    EXPECT_TRUE(Contains(texts, "third line"));
    EXPECT_TRUE(Contains(texts, "Last opened 1970-01-02 01:01:01"));
    EXPECT_TRUE(Contains(texts, "Last opened 1970-01-01 00:00:00"));

    // info3 and the date in token 0xF30000 at half alpha.
    std::vector<UIString*> strings;
    Collect(w.Root(id), &strings);
    int secondary = 0;
    for (UIString* s : strings)
    {
        const std::string text = s->Text();
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        if (text == "third line" || text.rfind("Last opened", 0) == 0)
        {
            EXPECT_EQ(s->Color() >> 24, 0x80u) << text;
            secondary++;
        }
    }
    // One info3 line and two date lines; the empty info3 of "Plain" adds nothing to the count.
    EXPECT_EQ(secondary, 3);
}

TEST(UIRecentsPanel, DateLineUsesLocalTime)
{
    struct Case
    {
        const char* zone;
        long long date;
        const char* line;
    };
    // In a POSIX zone string the sign is reversed: "XST-2" lies two hours east of UTC, so 0 shows
    // as 02:00. The date -1 prints as the second before the epoch: the text treats dates as signed
    // although the sorting does not.
    const Case cases[] = {
        {"UTC0", 0, "Last opened 1970-01-01 00:00:00"},
        {"XST-2", 0, "Last opened 1970-01-01 02:00:00"},
        {"UTC0", 1700000000, "Last opened 2023-11-14 22:13:20"},
        {"UTC0", -1, "Last opened 1969-12-31 23:59:59"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.zone);
        // Declared inside the loop so that one case's zone is restored before the next is set.
        ScopedTimeZone zone(c.zone);
        EXPECT_STREQ(RecentItemDateLine(c.date).String(), c.line);
    }
}

TEST(UIRecentsPanel, ChoosingReportsThePathUnchangedAndCloses)
{
    // The non-ASCII letter and the double space would expose a path that was re-encoded, trimmed
    // or taken from displayed text.
    const char* path = "/home/u/Songs/Ä b  c.song";
    PMessage message = MakeItems({{"Song", 1, nullptr, nullptr, path}});
    RecentsWindow w;
    const layer_id id = w.Open(&message, 10);
    ASSERT_NE(id, 0);
    ASSERT_EQ(w.window->CountLayers(), 1);
    std::vector<UIButton*> buttons = w.ItemButtons(id);
    ASSERT_EQ(buttons.size(), 1u);
    buttons[0]->DoPress();
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0], path);
    EXPECT_EQ(w.window->CountLayers(), 0);
}

TEST(UIRecentsPanel, RemoveReportsThePathAndTakesTheRowOut)
{
    // Date 2 sorts before date 1, so "/a" is the first row and RemoveButtons(id)[0] belongs to it.
    PMessage message =
        MakeItems({{"A", 2, nullptr, nullptr, "/a"}, {"B", 1, nullptr, nullptr, "/b"}});
    RecentsWindow w;
    const layer_id id = w.Open(&message, 10);
    ASSERT_EQ(w.RemoveButtons(id).size(), 2u);

    w.RemoveButtons(id)[0]->DoPress();
    ASSERT_EQ(w.removed, std::vector<std::string>{"/a"});
    ASSERT_EQ(w.ItemButtons(id).size(), 1u);
    EXPECT_STREQ(w.ItemButtons(id)[0]->Label().String(), "B");
    // Removing keeps the panel open, whereas choosing an item closes it.
    EXPECT_EQ(w.window->CountLayers(), 1);

    // The last row gone leaves the title alone: "None" is only for a panel
    // that opens empty.
    w.RemoveButtons(id)[0]->DoPress();
    EXPECT_EQ(w.removed, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(w.ItemButtons(id).empty());
    EXPECT_FALSE(Contains(w.Texts(id), "None"));
    EXPECT_TRUE(Contains(w.Texts(id), "Recent"));
    EXPECT_TRUE(w.opened.empty());
}

TEST(UIRecentsPanel, WithoutRemoveCallbackNoRemoveButtons)
{
    PMessage message = MakeItems({{"A", 2, nullptr, nullptr, "/a"}});
    RecentsWindow w;
    const layer_id id = w.Open(&message, 10, false);
    EXPECT_TRUE(w.RemoveButtons(id).empty());
    EXPECT_EQ(w.ItemButtons(id).size(), 1u);
}

TEST(UIRecentsPanel, EmptyPanelShowsNone)
{
    PMessage empty(0u);
    RecentsWindow w;
    const layer_id id = w.Open(&empty, 10);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(Contains(w.Texts(id), "None"));
    EXPECT_TRUE(w.ItemButtons(id).empty());

    RecentsWindow w2;
    const layer_id id2 = w2.Open(nullptr, 10);
    // id2 needs no check of its own: if no panel had opened, Collect would get a null root and
    // "None" would not be found.
    EXPECT_TRUE(Contains(w2.Texts(id2), "None"));
}

// The process-wide item list is emptied by the next panel: the open panel's
// callbacks must not point into it.
TEST(UIRecentsPanel, CallbacksKeepTheirOwnPaths)
{
    PMessage first = MakeItems({{"A", 2, nullptr, nullptr, "/first/a"}});
    PMessage second = MakeItems({{"Z", 9, nullptr, nullptr, "/second/z"}});
    RecentsWindow w;
    const layer_id id = w.Open(&first, 10);
    TObjectList<recent_item*> other;
    // Replaces the shared items while the first panel is still open. The next call also shows that
    // a null message and a null list are accepted.
    ReadRecentItems(&second, 10, &other);
    ReadRecentItems(nullptr, 10, nullptr);

    w.RemoveButtons(id)[0]->DoPress();
    ASSERT_EQ(w.removed, std::vector<std::string>{"/first/a"});
}

TEST(UIRecentsPanel, OddFieldsShowWhatTheyCan)
{
    ScopedTimeZone zone("UTC0");
    PMessage message(0u);
    // Fields pair by index whatever the label says: this item gets date 5 and the empty path,
    // "negative" gets -100 and "/neg".
    message.AddString("info", "no date, no path");
    message.AddString("info", "negative");
    message.AddInt64("date", 5); // index 0
    message.AddInt64("date", -100);
    message.AddString("path", "");
    message.AddString("path", "/neg");
    RecentsWindow w;
    const layer_id id = w.Open(&message, -3);
    // A negative maximum keeps nothing.
    EXPECT_TRUE(w.ItemButtons(id).empty());
    w.window->RemoveAllLayers();

    const layer_id id2 = w.Open(&message, 10);
    std::vector<UIButton*> buttons = w.ItemButtons(id2);
    ASSERT_EQ(buttons.size(), 2u);
    // -100 is the largest date as an unsigned number.
    EXPECT_STREQ(buttons[0]->Label().String(), "negative");
    // 100 seconds before midnight is 23:58:20, so the line is formatted from the signed value even
    // though the row sorts as newest.
    EXPECT_TRUE(Contains(w.Texts(id2), "Last opened 1969-12-31 23:58:20"));
    buttons[1]->DoPress();
    ASSERT_EQ(w.opened.size(), 1u);
    // An empty path is reported like any other instead of being dropped.
    EXPECT_EQ(w.opened[0], "");

    // A date no calendar can show leaves only its date line out.
    PMessage huge = MakeItems({{"Far", 0x7FFFFFFFFFFFFFFFLL, nullptr, nullptr, "/far"}});
    const layer_id id3 = w.Open(&huge, 10);
    EXPECT_EQ(w.ItemButtons(id3).size(), 1u);
}
