// Recent-entry lists: the stored form under "<name>_shared" in the parent's
// preferences, the limit and order, the pop-up and its choices, lists
// shared by name, a settings file written and read back, bad stored input,
// and the recent-entries menu reusing a handler instead of adding another.
#include "RecentItems.h"
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "Context.h"
#include "DataItem.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "UIPopUp.h"
#include "UIWindowVisage.h"
#include "WidgetTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> Entries(RecentItemsHandler* handler)
{
    handler->ReadList();
    std::vector<std::string> out;
    for (int i = 0; i < handler->CountEntries(); i++)
        out.push_back(handler->EntryAt(i));
    return out;
}

// The "recent" strings as stored in the parent, oldest first.
std::vector<std::string> Stored(Context* parent, const char* sharedName)
{
    std::vector<std::string> out;
    PMessage shared;
    if (parent->Preferences()->FindMessage(sharedName, &shared, 0) != 0)
        return out;
    const char* text = nullptr;
    for (int i = 0; shared.FindString("recent", &text, i) == 0; i++)
        out.push_back(text);
    return out;
}

std::vector<std::string> Labels(UIPopUp* popup)
{
    std::vector<std::string> out;
    for (int i = 0; i < popup->CountItems(); i++)
        out.push_back(popup->ItemAt(i)->Label());
    return out;
}

// A headless window with one element to open pop-ups from.
struct MenuWindow
{
    MenuWindow()
    {
        element =
            new UIElement(PRect(0, 0, 200, 100), "root", UI_FLAGS_NONE, 200, 200, 100, 100, 1, 0);
        w.window->SetRootElement(element, false, true, false);
    }
    const char* Go(RecentItemsHandler* handler, const char* choice)
    {
        w.backend->ScriptMenuChoices({choice});
        return handler->Go(PPoint(20, 30), w.window, element);
    }
    windowtest::HeadlessWindow w;
    UIElement* element;
};

} // namespace

class RecentItemsTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override
    {
        parent->Release();
        PFontEngine::Release();
    }
    Context* parent = new Context(nullptr, "settings");
};

// 16 distinct texts keep the newest 15; a repeated text changes nothing,
// not even the order; the list lives in the parent under "<name>_shared".
TEST_F(RecentItemsTest, LimitOrderAndStoredForm)
{
    auto* handler = new RecentItemsHandler("search", parent);
    EXPECT_EQ(handler->Parent(), parent);
    EXPECT_EQ(RecentItemsHandler::Find("search", parent), handler);
    std::vector<std::string> expected;
    for (int i = 1; i <= 16; i++)
    {
        const std::string text = "t" + std::to_string(i);
        handler->AddItem(text.c_str());
        expected.push_back(text);
    }
    expected.erase(expected.begin());
    EXPECT_EQ(Entries(handler), expected);
    EXPECT_EQ(Stored(parent, "search_shared"), expected);

    handler->AddItem("t5");
    handler->AddItem(nullptr);
    EXPECT_EQ(Stored(parent, "search_shared"), expected);
    // Bytes compare exactly.
    handler->AddItem("T5");
    EXPECT_EQ(Stored(parent, "search_shared").back(), "T5");
    EXPECT_EQ(Stored(parent, "search_shared").front(), "t3");
}

// The pop-up lists the newest entry first right under the header; a choice
// returns the text shown there; "Clear recent entries" empties the stored
// list and answers null; nothing chosen answers null.
TEST_F(RecentItemsTest, PopUpChoicesAndClear)
{
    auto* handler = new RecentItemsHandler("search", parent);
    for (const char* text : {"alpha", "beta", "-", "gamma"})
        handler->AddItem(text);
    UIPopUp popup;
    popup.AddItems("stale|items");
    handler->SetupMenu(&popup);
    EXPECT_EQ(Labels(&popup),
              (std::vector<std::string>{"Recent entries:", "gamma", "-", "beta", "alpha"}));
    EXPECT_FALSE(popup.ItemAt(0)->IsEnabled());
    // An entry "-" is an entry, not a separator.
    EXPECT_FALSE(popup.ItemAt(2)->IsSeparator());

    MenuWindow mw;
    for (const char* choice : {"alpha", "beta", "-", "gamma"})
    {
        SCOPED_TRACE(choice);
        const char* chosen = mw.Go(handler, choice);
        ASSERT_NE(chosen, nullptr);
        EXPECT_STREQ(chosen, choice);
    }
    EXPECT_EQ(mw.w.backend->LastMenuPosition(), PPoint(20, 30));
    EXPECT_EQ(mw.Go(handler, ""), nullptr);
    EXPECT_EQ(mw.Go(handler, "Recent entries:"), nullptr);
    EXPECT_EQ(Stored(parent, "search_shared").size(), 4u);

    EXPECT_EQ(mw.Go(handler, "Clear recent entries"), nullptr);
    EXPECT_TRUE(Stored(parent, "search_shared").empty());
    EXPECT_EQ(mw.Go(handler, "alpha"), nullptr);
    handler->SetupMenu(&popup);
    EXPECT_EQ(Labels(&popup), (std::vector<std::string>{"Recent entries:"}));
}

// Handlers of one name under one parent share the list, whoever adds; a
// recent-entries menu of that name reuses the handler (no second context,
// mended) and shows the same list; another parent has its own.
TEST_F(RecentItemsTest, ListsAreSharedByNameAndParent)
{
    auto* handler = new RecentItemsHandler("search", parent);
    auto* other = new Context(parent, "panel");
    handler->AddItem("one");

    RecentItemsMenu menu("search", parent);
    RecentItemsMenu again("search", parent);
    EXPECT_EQ(menu.Handler(), handler);
    EXPECT_EQ(again.Handler(), handler);
    EXPECT_EQ(parent->CountChildren(), 2);

    // A second handler of the same name (made directly) still sees the list.
    auto* twin = new RecentItemsHandler("search", parent);
    twin->AddItem("two");
    EXPECT_EQ(Entries(handler), (std::vector<std::string>{"one", "two"}));

    ASSERT_TRUE(menu.prepare_menu);
    UIPopUp popup;
    menu.prepare_menu(&popup);
    EXPECT_EQ(Labels(&popup), (std::vector<std::string>{"Recent entries:", "two", "one"}));

    RecentItemsMenu elsewhere("search", other);
    ASSERT_NE(elsewhere.Handler(), nullptr);
    EXPECT_NE(elsewhere.Handler(), handler);
    EXPECT_EQ(elsewhere.Handler()->Parent(), other);
    EXPECT_TRUE(Entries(elsewhere.Handler()).empty());
}

// The menu is square: its preferred and maximum width follow its preferred
// height.
TEST_F(RecentItemsTest, MenuIsSquare)
{
    RecentItemsMenu menu("search", parent);
    menu.CalculatePreferredSize();
    float w = 0, h = 0;
    menu.GetPreferredSize(&w, &h);
    EXPECT_GT(h, 0.0f);
    EXPECT_FLOAT_EQ(w, h);
    float minW = 0, maxW = 0, minH = 0, maxH = 0;
    menu.GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_FLOAT_EQ(maxW, h);
}

// The parent's preferences written to a settings file and read into a new
// tree bring the list back under "<name>_shared".
TEST_F(RecentItemsTest, SettingsFileRoundTrip)
{
    cantivo_test::TempHome home;
    auto* handler = new RecentItemsHandler("filter", parent);
    for (const char* text : {"bass", "lead", "pad"})
        handler->AddItem(text);
    const PMessage* prefs = parent->Preferences();
    std::vector<char> bytes(prefs->FlattenedSize());
    ASSERT_GE(prefs->Flatten(bytes.data(), unsigned(bytes.size())), 0);
    const std::filesystem::path file = std::filesystem::path(home.Path()) / "settings.prefs";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    std::ifstream in(file, std::ios::binary);
    const std::vector<char> read((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    auto* restored = new Context(nullptr, "settings");
    ASSERT_EQ(restored->Preferences()->Unflatten(read.data(), unsigned(read.size())), 0);
    EXPECT_EQ(Stored(restored, "filter_shared"), (std::vector<std::string>{"bass", "lead", "pad"}));
    auto* reborn = new RecentItemsHandler("filter", restored);
    EXPECT_EQ(Entries(reborn), (std::vector<std::string>{"bass", "lead", "pad"}));
    reborn->AddItem("keys");
    EXPECT_EQ(Stored(restored, "filter_shared").back(), "keys");
    restored->Release();
}

// Stored lists from elsewhere: "recent" items of other types are skipped,
// non-UTF-8 and very long texts are kept as bytes, a list longer than the
// limit or with repeats gives the newest distinct 15, and a "_shared" item
// that is no message counts as an empty list and is replaced on the next add.
TEST_F(RecentItemsTest, BadStoredInput)
{
    const std::string longText(100000, 'x');
    const char malformed[] = "\xC3(\xFF";
    PMessage shared;
    shared.AddInt32("recent", 7);
    shared.AddString("recent", "first");
    shared.AddFloat("recent", 1.5f);
    shared.AddString("recent", malformed);
    shared.AddMessage("recent", &shared);
    shared.AddString("recent", longText.c_str());
    shared.AddString("other", "ignored");
    parent->SetMessage("bad_shared", &shared);
    auto* handler = new RecentItemsHandler("bad", parent);
    EXPECT_EQ(Entries(handler), (std::vector<std::string>{"first", malformed, longText}));

    MenuWindow mw;
    const char* chosen = mw.Go(handler, longText.c_str());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(std::string(chosen), longText);

    PMessage many;
    for (int i = 0; i < 40; i++)
        many.AddString("recent", ("e" + std::to_string(i % 20)).c_str());
    parent->SetMessage("many_shared", &many);
    auto* crowded = new RecentItemsHandler("many", parent);
    std::vector<std::string> entries = Entries(crowded);
    ASSERT_EQ(entries.size(), 15u);
    EXPECT_EQ(entries.front(), "e5");
    EXPECT_EQ(entries.back(), "e19");

    parent->SetString("wrong_shared", "not a message");
    auto* wrong = new RecentItemsHandler("wrong", parent);
    EXPECT_TRUE(Entries(wrong).empty());
    wrong->AddItem("fresh");
    EXPECT_EQ(Stored(parent, "wrong_shared"), (std::vector<std::string>{"fresh"}));

    // A parentless handler keeps nothing and shows only the header.
    auto* orphan = new RecentItemsHandler("orphan", nullptr);
    orphan->AddItem("lost");
    EXPECT_TRUE(Entries(orphan).empty());
    orphan->Release();
}
