// Pop-up menus over the menu model: label conventions, adding and removing
// entries, marks and look-ups, and Go2 through the headless window's menu
// script (choices given as label paths), on the main thread and from a
// looper.
#include "UIPopUp.h"
#include "../Windows/WindowTestSupport.h"
#include "DataItem.h"
#include "MenuModel.h"
#include "PMessage.h"
#include "UIElement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

using windowtest::HeadlessWindow;

// One word per entry: its label, "*" when marked, "~" when disabled, "{...}"
// for a submenu; separators read "-".
std::string Dump(const UIPopUp* menu)
{
    std::string out;
    for (int i = 0; i < menu->CountItems(); i++)
    {
        UIMenuItem* item = menu->ItemAt(i);
        // The std::string around the label makes the plus sign join text; with two plain C strings
        // it would not compile. The first entry gets no comma, so an empty first label still
        // shows, as in "," for two empty entries.
        out += (i > 0 ? "," : "") + std::string(item->Label());
        if (item->IsMarked())
            out += "*";
        // Separators report themselves as disabled, so without the first test each one would read
        // "-~" and look like a disabled entry.
        if (!item->IsSeparator() && !item->IsEnabled())
            out += "~";
        // Submenus are written by the same function, so nesting of any depth reads like
        // "Sub{S1,S2}". Const covers only the top menu here; ItemAt hands out entries that can be
        // changed.
        if (item->SubMenu() != nullptr)
            out += "{" + Dump(item->SubMenu()) + "}";
    }
    return out;
}

// Bundles what Go2 needs to open a menu: a headless window and an element to open it for. The
// element is not added to the window here, so it lives and dies with this struct.
struct Window
{
    Window() : element(PRect(0, 0, 10, 10), "e", 0, 0, 64000, 0, 64000, 1, 0) {}
    UIMenuItem* Go(UIPopUp* menu, const char* path)
    {
        // The choice has to be queued before Go2, which asks for it while the menu opens. A path
        // names the labels from the top down, such as "Sub/Deep"; an empty path stands for closing
        // the menu without a choice.
        w.backend->ScriptMenuChoices({path});
        return menu->Go2(PPoint(5, 5), w.window, &element);
    }
    HeadlessWindow w;
    UIElement element;
};

// Turns a missing choice into text, so a failed comparison prints "(null)" instead of reading
// through a null pointer.
std::string LabelOf(UIMenuItem* item)
{
    return item != nullptr ? item->Label() : "(null)";
}

TEST(UIPopUp, ConstructorsFollowTheLabelConventions)
{
    PMessage message(0x6D736731);
    struct Case
    {
        const char* name;
        UIMenuItem* item;
        const char* label;
        bool separator;
        bool hasMessage;
    };
    // The label "-" alone does not make a separator. Only the constructors that take just a
    // message or just a code do so; with a key, callback, data or submenu the same label gives an
    // ordinary entry. Labels that are null or not valid UTF-8 are replaced by a fixed text, and
    // the entry is still usable.
    const Case cases[] = {
        {"dash with a message", new UIMenuItem("-", &message), "-", true, true},
        {"dash with a key", new UIMenuItem("-", &message, 'k', 4), "-", false, true},
        {"dash with a code", new UIMenuItem("-", uint32_t(0x61626364)), "-", true, true},
        {"dash with a callback", new UIMenuItem("-", [](UIMenuItem*) {}), "-", false, false},
        {"dash with data", new UIMenuItem("-", DataItem(3)), "-", false, false},
        {"dash with a submenu", new UIMenuItem("-", new UIPopUp()), "-", false, false},
        {"code 0 has no message", new UIMenuItem("Plain", uint32_t(0)), "Plain", false, false},
        {"null label", new UIMenuItem(nullptr, &message), "<NULL>", false, true},
        {"broken UTF-8", new UIMenuItem("a\xC3(", &message), "<Error>", false, true},
        {"surrogate", new UIMenuItem("\xED\xA0\x80", DataItem(1)), "<Error>", false, false},
        {"overlong", new UIMenuItem("\xC0\xAF", DataItem(1)), "<Error>", false, false},
        {"UTF-8 kept",
         new UIMenuItem("Gr\xC3\xB6\xC3\x9F"
                        "e \xF0\x9F\x8E\xB5",
                        DataItem(1)),
         "Gr\xC3\xB6\xC3\x9F"
         "e \xF0\x9F\x8E\xB5",
         false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.item->Label(), c.label);
        EXPECT_EQ(c.item->IsSeparator(), c.separator);
        EXPECT_EQ(c.item->Message() != nullptr, c.hasMessage);
        EXPECT_EQ(c.item->Menu(), nullptr);
        EXPECT_EQ(c.item->Frame(), PRect(0, 0, 0, 0));
        // None of these entries was put into a menu, so no menu deletes them and the loop has to.
        delete c.item;
    }
    UIMenuItem keyed("Cut", &message, 'x', 4);
    EXPECT_EQ(keyed.KeyEquivalent(), 'x');
    EXPECT_EQ(keyed.ExtraValue(), 4u);
    // The entry keeps its own copy: another address, but the same code in the next check. The
    // local message can therefore serve many entries and is never handed over.
    EXPECT_NE(keyed.Message(), &message);
    EXPECT_EQ(keyed.Message()->what, uint32_t(0x6D736731));
    UIMenuItem withCallback(
        "Do", [](UIMenuItem*) {}, true);
    EXPECT_TRUE(withCallback.ignore_choice);
    EXPECT_TRUE(static_cast<bool>(withCallback.callback));

    // A separator reads false and ignores its setters.
    UIMenuItem separator("-", static_cast<PMessage*>(nullptr));
    separator.SetMarked(true)->SetEnabled(true)->SetLabel("x");
    EXPECT_FALSE(separator.IsMarked());
    EXPECT_FALSE(separator.IsEnabled());
    EXPECT_STREQ(separator.Label(), "-");
    // Setters chain; labels are checked as in the constructors.
    UIMenuItem item("A", DataItem(1));
    // The byte FF cannot occur in UTF-8, so the label is replaced. The chain still goes on to the
    // mark, the enabled state and the data, as a bad label does not stop the later setters.
    item.SetLabel("\xFF")->SetMarked(true)->SetEnabled(false)->SetData(DataItem(7));
    EXPECT_STREQ(item.Label(), "<Error>");
    EXPECT_TRUE(item.IsMarked());
    EXPECT_FALSE(item.IsEnabled());
    EXPECT_EQ(item.Data().GetInt32(), 7);
    item.SetMessage(&message);
    ASSERT_NE(item.Message(), nullptr);
    item.SetMessage(nullptr);
    EXPECT_EQ(item.Message(), nullptr);
}

TEST(UIPopUp, AddItemsSplitsDashesAndBars)
{
    struct Case
    {
        const char* text;
        const char* expected;
        int count;
    };
    // Each bar ends a piece, and empty pieces count: "a||b|" gives "a", "", "b" and "", four
    // entries. A dash in front of other text is cut off and disables the entry, so "-Two" reads
    // "Two~". "--" comes out like a lone dash, without the disabled sign.
    const Case cases[] = {
        {"One|-|-Two", "One,-,Two~", 3},
        {"--|-", "-,-", 2},
        {"a||b|", "a,,b,", 4},
        {"", "", 1},
        {"|", ",", 2},
        {"-|-|-", "-,-,-", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        UIPopUp menu;
        menu.AddItems(c.text);
        EXPECT_EQ(menu.CountItems(), c.count);
        EXPECT_EQ(Dump(&menu), c.expected);
    }
    UIPopUp none;
    // Null adds nothing, unlike the empty string above, which adds one entry with an empty label.
    // The cast is there to pick the overload for C strings.
    none.AddItems(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.CountItems(), 0);

    // The null is a fourth label and not an end mark: the array gets its length of 4 separately,
    // and the entry reads "<NULL>".
    const char* labels[] = {"A", "-", "-B", nullptr};
    UIPopUp fromArray(TArray<const char*>(labels, 4));
    EXPECT_EQ(Dump(&fromArray), "A,-,B~,<NULL>");
    // Entries know their menu and carry the extra value 4; separators have
    // no menu link.
    EXPECT_EQ(fromArray.ItemAt(0)->Menu(), &fromArray);
    EXPECT_EQ(fromArray.ItemAt(0)->ExtraValue(), 4u);
    EXPECT_EQ(fromArray.ItemAt(1)->Menu(), nullptr);
    TArray<PString> strings;
    strings.Add(PString("X"));
    strings.Add(PString("-Y"));
    UIPopUp fromStrings(strings);
    EXPECT_EQ(Dump(&fromStrings), "X,Y~");
}

TEST(UIPopUp, AddingAndRemovingEntries)
{
    UIPopUp menu;
    UIMenuItem* b = menu.AddItem(new UIMenuItem("B", DataItem(2)));
    UIMenuItem* a = menu.AddItem(new UIMenuItem("A", DataItem(1)), 0);
    // An index past the end or below zero means append. A goes in at 0 before B, then 99 puts C
    // last and -5 puts D last, which gives A, B, C, D.
    menu.AddItem(new UIMenuItem("C", DataItem(3)), 99);
    menu.AddItem(new UIMenuItem("D", DataItem(4)), -5);
    EXPECT_EQ(Dump(&menu), "A,B,C,D");
    EXPECT_EQ(menu.AddItem(nullptr), nullptr);
    // An entry already in a menu stays where it is.
    UIPopUp other;
    // The refused entry still belongs to the first menu. A null result thus tells the caller that
    // nothing was added, not that the entry is gone.
    EXPECT_EQ(other.AddItem(a), nullptr);
    EXPECT_EQ(other.CountItems(), 0);
    EXPECT_EQ(menu.IndexOf(b), 1);
    EXPECT_EQ(other.IndexOf(b), -1);
    EXPECT_EQ(menu.IndexOf(nullptr), -1);
    EXPECT_EQ(menu.ItemAt(4), nullptr);
    EXPECT_EQ(menu.ItemAt(-1), nullptr);
    // A number is taken as an index and not as data: index 2 is C, whose data is 3, while the
    // entry with data 2 is B at index 1.
    EXPECT_EQ(menu.FindItem(2), menu.ItemAt(2));

    auto* sub = new UIPopUp();
    sub->AddItems("S1|S2");
    // AddSubMenu returns the menu it was called on and not the submenu, so the chained separator
    // lands after "Sub" in the outer menu.
    EXPECT_EQ(menu.AddSubMenu("Sub", sub)->AddSeparatorItem(), &menu);
    EXPECT_EQ(Dump(&menu), "A,B,C,D,Sub{S1,S2},-");
    EXPECT_EQ(menu.ItemAt(4)->SubMenu(), sub);
    EXPECT_EQ(sub->Parent(), &menu);
    EXPECT_EQ(sub->ItemAt(1)->Menu(), sub);
    EXPECT_EQ(menu.Parent(), nullptr);
    // A submenu that an entry holds already stays with it.
    menu.AddSubMenu("Twice", sub);
    EXPECT_EQ(menu.ItemAt(6)->SubMenu(), nullptr);
    EXPECT_EQ(sub->Parent(), &menu);
    menu.RemoveItem(6);

    menu.RemoveItem(b);
    // Indices outside the menu and entries of no menu are ignored. The foreign entry below lives
    // on the stack, so RemoveItem must not delete what it does not find.
    menu.RemoveItem(99);
    menu.RemoveItem(-1);
    UIMenuItem foreign("F", DataItem(0));
    menu.RemoveItem(&foreign);
    EXPECT_EQ(Dump(&menu), "A,C,D,Sub{S1,S2},-");
    // With B gone, "Sub" has moved from index 4 to 3. The pointer sub is not used after this call.
    menu.RemoveItem(3);
    EXPECT_EQ(Dump(&menu), "A,C,D,-");
    menu.RemoveAllItems();
    EXPECT_EQ(menu.CountItems(), 0);

    // A menu handed to an entry of its own submenu would own itself.
    auto* inner = new UIPopUp();
    auto* looped = new UIMenuItem("Loop", inner);
    // Since the entry was refused, it stays with the caller, who deletes it on the next line.
    EXPECT_EQ(inner->AddItem(looped), nullptr);
    delete looped;
    // A submenu that only shows a model owned elsewhere is not taken over.
    MenuModel elsewhere;
    elsewhere.AddItem(new MenuEntry("Kept"));
    menu.AddSubMenu("Borrowed", new UIPopUp(&elsewhere));
    EXPECT_EQ(Dump(&menu), "Borrowed");
    EXPECT_EQ(elsewhere.CountItems(), 1);
}

TEST(UIPopUp, MarksAndLookUps)
{
    UIPopUp menu;
    menu.AddItems("Same|-|Other|Same");
    auto* sub = new UIPopUp();
    sub->AddItems("Same|Same|Inner");
    menu.AddSubMenu("Sub", sub);
    // Leaves an entry without a message ahead of the one at index 3, so the look-up by code
    // further down has to cope with a missing message before it reaches its match.
    menu.ItemAt(2)->SetMessage(nullptr);
    PMessage code(0x77686174);
    menu.ItemAt(3)->SetMessage(&code);

    // Marking by label takes every match and goes into submenus, so four entries called "Same" are
    // marked at once.
    menu.SetMarked("Same");
    EXPECT_EQ(Dump(&menu), "Same*,-,Other,Same*,Sub{Same*,Same*,Inner}");
    // "First" counts for each menu on its own: one "Same" stays marked at the top and one in the
    // submenu. The other marks are cleared, as the entry at index 3 shows.
    menu.SetMarkedFirst("Same");
    EXPECT_EQ(Dump(&menu), "Same*,-,Other,Same,Sub{Same*,Same,Inner}");
    // A matching separator counts as the first match and takes no mark.
    menu.SetMarkedFirst("-");
    EXPECT_EQ(Dump(&menu), "Same,-,Other,Same,Sub{Same,Same,Inner}");
    EXPECT_EQ(menu.FindMarked(), nullptr);

    sub->ItemAt(2)->SetMarked(true);
    menu.ItemAt(3)->SetMarked(true);
    // Depth first: the submenu's mark comes after the top-level one before it.
    EXPECT_EQ(menu.FindMarked(), menu.ItemAt(3));
    // The argument is the top-level index to start from. From 4 the mark at index 3 is skipped and
    // the search enters "Sub"; a negative start counts as 0, and 5 is past the last entry, so
    // nothing is found.
    EXPECT_EQ(menu.FindMarked(4), sub->ItemAt(2));
    EXPECT_EQ(menu.FindMarked(-3), menu.ItemAt(3));
    EXPECT_EQ(menu.FindMarked(5), nullptr);
    // Unmarking leaves the submenus alone.
    menu.UnmarkAllItems();
    EXPECT_EQ(menu.FindMarked(), sub->ItemAt(2));

    EXPECT_EQ(menu.FindItem("-"), menu.ItemAt(1));
    EXPECT_EQ(menu.FindItem("Same"), menu.ItemAt(0));
    // Looking up by label stays in the menu itself, although marking and FindMarked go into
    // submenus. Of several equal labels the first one is returned.
    EXPECT_EQ(menu.FindItem("Inner"), nullptr);
    EXPECT_EQ(menu.FindItem(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(menu.FindItemByWhat(0x77686174), menu.ItemAt(3));
    EXPECT_EQ(menu.FindItemByWhat(0x6E6F6E65), nullptr);
}

TEST(UIPopUp, Go2RunsTheCallbacksInOrder)
{
    Window win;
    UIPopUp menu;
    std::vector<std::string> log;
    menu.callback = [&](UIMenuItem* item) { log.push_back(std::string("menu ") + item->Label()); };
    menu.AddItems("Plain");
    menu.AddItem(new UIMenuItem("Own", [&](UIMenuItem* item)
                                { log.push_back(std::string("own ") + item->Label()); }));
    auto* sub = new UIPopUp();
    sub->AddItems("Deep|-Off");
    menu.AddSubMenu("Sub", sub);
    // The third listener sits on the model. For a plain entry the menu's callback runs first and
    // this one second. An entry with its own callback calls only that, and Go2 then returns null
    // although something was chosen.
    menu.Model()->SetItemCallback(
        [&](MenuEntry* entry) { log.push_back(std::string("owner ") + entry->Label().String()); });

    EXPECT_FALSE(menu.HasNativeMenu());
    EXPECT_EQ(LabelOf(win.Go(&menu, "Plain")), "Plain");
    EXPECT_TRUE(menu.HasNativeMenu());
    EXPECT_EQ(win.Go(&menu, "Own"), nullptr);
    // A choice inside a submenu is reported to the callbacks of the menu that was opened, and Go2
    // returns the submenu's own entry. Disabled entries and the entry that only opens a submenu
    // cannot be chosen.
    UIMenuItem* deep = win.Go(&menu, "Sub/Deep");
    EXPECT_EQ(deep, sub->ItemAt(0));
    EXPECT_EQ(win.Go(&menu, "Sub/Off"), nullptr);
    EXPECT_EQ(win.Go(&menu, "Sub"), nullptr);
    EXPECT_EQ(win.Go(&menu, ""), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"menu Plain", "owner Plain", "own Own", "menu Deep",
                                             "owner Deep"}));

    // No window or element: nothing opens.
    const size_t shown = win.w.backend->Log().size();
    EXPECT_EQ(menu.Go2(PPoint(0, 0), nullptr, &win.element), nullptr);
    EXPECT_EQ(menu.Go2(PPoint(0, 0), win.w.window, nullptr), nullptr);
    // The backend's log has not grown, so the calls with a missing window or element ended before
    // any menu was shown.
    EXPECT_EQ(win.w.backend->Log().size(), shown);
    UIPopUp empty;
    EXPECT_EQ(win.Go(&empty, "Anything"), nullptr);
}

// A platform menu that waits for the user: Go2Async returns while it shows,
// and the reaction and done run once it closed, on the main thread, only
// while the pop-up, the element and its window are still there.
TEST(UIPopUp, Go2AsyncReactsOnceTheMenuClosedAndOnlyWhileItsElementLives)
{
    HeadlessWindow w;
    auto* root = new UIElement(PRect(0, 0, 200, 100), "root", 0, 0, 64000, 0, 64000, 1, 0);
    w.window->SetRootElement(root, false, true, false);
    // While menus are held, each one stays open until CloseHeldMenu. That gives the test a moment
    // between opening and closing in which to remove the element or delete the pop-up.
    w.backend->HoldMenus(true);
    std::vector<std::string> log;
    const auto fill = [&log](UIPopUp& menu)
    {
        menu.callback = [&log](UIMenuItem* item)
        { log.push_back(std::string("menu ") + item->Label()); };
        menu.AddItems("Plain|Other");
    };
    const auto done = [&log](UIMenuItem* item) { log.push_back("done " + LabelOf(item)); };
    struct Case
    {
        const char* name;
        const char* choice;
        // What happens while the menu shows: 0 nothing, 1 the element is
        // removed, 2 the pop-up is deleted.
        int meanwhile;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a choice", "Plain", 0, {"menu Plain", "done Plain"}},
        {"dismissed", "", 0, {"done (null)"}},
        {"the element removed", "Plain", 1, {}},
        {"the pop-up deleted", "Plain", 2, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.clear();
        auto* element = new UIElement(PRect(0, 0, 10, 10), "e", 0, 0, 64000, 0, 64000, 1, 0);
        root->AddElement(element);
        auto menu = std::make_unique<UIPopUp>();
        fill(*menu);
        w.backend->ScriptMenuChoices({c.choice});
        menu->Go2Async(PPoint(5, 5), w.window, element, done);
        // Returned while the menu shows; nothing reacted yet.
        EXPECT_EQ(w.backend->CountHeldMenus(), 1);
        EXPECT_TRUE(log.empty());
        if (c.meanwhile == 1)
            root->RemoveElement(element);
        if (c.meanwhile == 2)
        {
            // Its deletion closes the menu it shows.
            menu.reset();
            EXPECT_EQ(w.backend->CountHeldMenus(), 0);
        }
        // Deleting the pop-up has already closed its menu, so there is none left to close. With
        // the element removed the menu is still held and does close, but neither the menu's
        // callback nor done runs.
        if (c.meanwhile != 2)
        {
            EXPECT_TRUE(w.backend->CloseHeldMenu());
        }
        EXPECT_EQ(log, c.expected);
        if (c.meanwhile != 1)
            root->RemoveElement(element);
    }

    // A reaction that removes the element: done is not called.
    log.clear();
    auto* element = new UIElement(PRect(0, 0, 10, 10), "e", 0, 0, 64000, 0, 64000, 1, 0);
    root->AddElement(element);
    UIPopUp menu;
    menu.AddItem(new UIMenuItem("Remove",
                                [&](UIMenuItem*)
                                {
                                    log.push_back("own");
                                    root->RemoveElement(element);
                                }));
    w.backend->ScriptMenuChoices({"Remove"});
    menu.Go2Async(PPoint(5, 5), w.window, element, done);
    EXPECT_TRUE(w.backend->CloseHeldMenu());
    EXPECT_EQ(log, std::vector<std::string>{"own"});

    // Without holding, the platform's menu answers at once and done runs
    // before Go2Async returns (what headless widget tests rely on).
    w.backend->HoldMenus(false);
    log.clear();
    UIPopUp direct;
    fill(direct);
    w.backend->ScriptMenuChoices({"Other"});
    // Opened for root, because the callback of the menu before has removed the last element.
    direct.Go2Async(PPoint(5, 5), w.window, root, done);
    EXPECT_EQ(log, (std::vector<std::string>{"menu Other", "done Other"}));
}

TEST(UIPopUp, EntriesAddedAfterOpeningShowAndRemoveAllRebuilds)
{
    Window win;
    UIPopUp menu;
    menu.AddItems("First");
    EXPECT_EQ(LabelOf(win.Go(&menu, "First")), "First");
    menu.AddItem(new UIMenuItem("Late", DataItem(1)), 0);
    EXPECT_TRUE(menu.HasNativeMenu());
    EXPECT_EQ(LabelOf(win.Go(&menu, "Late")), "Late");
    menu.RemoveAllItems();
    // Emptying the menu drops the native one, and the next opening with entries builds it anew.
    // Adding an entry, as above, keeps the native menu and still shows the new entry.
    EXPECT_FALSE(menu.HasNativeMenu());
    EXPECT_EQ(win.Go(&menu, "First"), nullptr);
    menu.AddItems("Again");
    EXPECT_EQ(LabelOf(win.Go(&menu, "Again")), "Again");
    EXPECT_TRUE(menu.HasNativeMenu());
}

TEST(UIPopUp, EngineModelsShowAsTheyAreNow)
{
    Window win;
    MenuModel model;
    std::vector<std::string> handed;
    model.SetItemCallback([&](MenuEntry* entry) { handed.push_back(entry->Label().String()); });
    model.AddItem(new MenuEntry("Keep"));
    // An action that refills the menu it sits in deletes its own item.
    model.AddItem(new MenuEntry("Refill"))
        ->SetAction(
            [](MenuEntry* chosen)
            {
                // The menu has to be fetched first: RemoveAllItems deletes the chosen entry, which
                // must not be touched after that.
                MenuModel* menu = chosen->Menu();
                menu->RemoveAllItems();
                menu->AddItem(new MenuEntry("Fresh"));
                menu->HandOn(menu->ItemAt(0));
            });
    auto* sub = new MenuModel;
    sub->AddItem(new MenuEntry("Inner"));
    model.AddSubMenu("Sub", sub);
    {
        UIPopUp menu(&model);
        EXPECT_EQ(LabelOf(win.Go(&menu, "Sub/Inner")), "Inner");
        EXPECT_EQ(win.Go(&menu, "Refill"), nullptr);
        EXPECT_EQ(Dump(&menu), "Fresh");
        // A menu callback that refills the menu gets null back from Go2, not
        // the deleted item.
        menu.callback = [&](UIMenuItem*)
        {
            model.RemoveAllItems();
            model.AddItem(new MenuEntry("Next"));
        };
        EXPECT_EQ(win.Go(&menu, "Fresh"), nullptr);
        EXPECT_EQ(Dump(&menu), "Next");
    }
    // "Refill" is missing because its action handed on "Fresh" in its place. The later choice of
    // "Fresh" adds nothing, as the menu's callback had deleted the entry before the model's turn
    // came.
    EXPECT_EQ(handed, (std::vector<std::string>{"Inner", "Fresh"}));
    // The pop-up is gone, the model stays and can be shown again.
    EXPECT_EQ(model.ItemAt(0)->Attachment(), nullptr);
    UIPopUp again(&model);
    EXPECT_EQ(LabelOf(win.Go(&again, "Next")), "Next");
}

TEST(UIPopUp, Go2FromALooperWaitsForTheMainThread)
{
    Window win;
    UIPopUp menu;
    auto* sub = new UIPopUp();
    sub->AddItems("Straight|Euclidean");
    menu.AddItems("Generate");
    menu.AddSubMenu("Rhythm", sub);
    std::thread::id callbackThread;
    menu.callback = [&](UIMenuItem*) { callbackThread = std::this_thread::get_id(); };
    win.w.backend->ScriptMenuChoices({"Rhythm/Euclidean"});
    // Only this flag is read while the looper runs, so only it is atomic. The chosen entry and
    // both thread ids are read after the join, which makes the looper's writes visible here.
    std::atomic<bool> done{false};
    UIMenuItem* chosen = nullptr;
    std::thread::id looperThread;
    std::thread looper(
        [&]
        {
            looperThread = std::this_thread::get_id();
            chosen = menu.Go2(PPoint(20, 20), win.w.window, &win.element);
            done = true;
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
    {
        // Go2 on the looper waits for work that the main thread has to do. Pumping here lets the
        // menu open and answer; joining at once would leave both threads waiting for each other.
        win.w.backend->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    looper.join();
    EXPECT_EQ(chosen, sub->ItemAt(1));
    // The menu's reaction runs on the caller's thread once the menu closed.
    EXPECT_EQ(callbackThread, looperThread);
}

TEST(UIPopUp, LongLabelsAndThousandsOfEntries)
{
    Window win;
    UIPopUp menu;
    const std::string longLabel(100000, 'x');
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += (i > 0 ? "|" : "") + std::to_string(i);
    menu.AddItems(text.c_str());
    menu.AddItem(new UIMenuItem(longLabel.c_str(), DataItem(1)));
    // The text "0|1|...|4999" gives 5000 entries whose label equals their index, and the long one
    // follows at index 5000. The checks below rely on this count, so the test stops here if it is
    // wrong.
    ASSERT_EQ(menu.CountItems(), 5001);
    EXPECT_EQ(LabelOf(win.Go(&menu, "4999")), "4999");
    EXPECT_EQ(win.Go(&menu, longLabel.c_str()), menu.ItemAt(5000));
    menu.SetMarkedFirst("2500");
    EXPECT_EQ(menu.FindMarked(), menu.ItemAt(2500));
}

} // namespace
