// The menu field: what a choice does under each behaviour flag (as one
// table of scripted choices), the shown text UpdateMenuLabel computes, the
// symbol conversion of Latin-1 signs, LimitStringWidth from both ends with
// bounded output, and how a choice is reported.
#include "../../RenderingKit/TextTestSupport.h"
#include "MenuFieldTestSupport.h"

#include "DataItem.h"
#include "MenuModel.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "PText2.h"
#include "UIMenuField.h"
#include "UIPopUp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr unsigned kAlpha = 0x616C7068; // 'alph'

class UIMenuFieldTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

// Alpha | Beta (slow) | --- | Gamma | More > {Delta, Epsilon}
UIPopUp* MakeMenu()
{
    auto* menu = new UIPopUp();
    PMessage alpha(kAlpha);
    menu->AddItem(new UIMenuItem("Alpha", &alpha));
    menu->AddItems("Beta (slow)|-|Gamma");
    auto* more = new UIPopUp();
    more->AddItems("Delta|Epsilon");
    menu->AddSubMenu("More", more);
    return menu;
}

// The labels of every marked entry, depth first, joined by " ".
std::string Marks(UIPopUp* menu)
{
    std::string out;
    for (int i = 0; i < menu->CountItems(); i++)
    {
        UIMenuItem* item = menu->ItemAt(i);
        if (item->IsMarked())
            out += std::string(out.empty() ? "" : " ") + item->Label();
        if (item->SubMenu() != nullptr)
        {
            const std::string inner = Marks(item->SubMenu());
            if (!inner.empty())
                out += std::string(out.empty() ? "" : " ") + inner;
        }
    }
    return out;
}

void Mark(UIPopUp* menu, const char* labels)
{
    std::string all = labels;
    size_t start = 0;
    while (start < all.size())
    {
        size_t end = all.find(' ', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string label = all.substr(start, end - start);
        if (UIMenuItem* item = menu->FindItem(label.c_str()))
            item->SetMarked(true);
        else if (UIMenuItem* deep = menu->FindItem("More")->SubMenu()->FindItem(label.c_str()))
            deep->SetMarked(true);
        start = end + 1;
    }
}

// A point inside the field's box (right of its caption), in the window.
PPoint InBox(UIMenuField* field)
{
    float x = 0, y = 0, w = 0, h = 0;
    field->GetBoxXYWH(&x, &y, &w, &h);
    return PPoint(field->Frame().left + x + 2, field->Frame().top + y + 2);
}

std::string Shown(UIMenuField* field)
{
    return field->MenuLabel();
}

} // namespace

TEST_F(UIMenuFieldTest, AChoiceMarksAndShowsAsTheFlagsSay)
{
    struct Row
    {
        int flags;
        const char* marked;
        std::vector<std::string> choices;
        const char* marksAfter;
        const char* shown;
    };
    const Row rows[] = {
        // 0x1 alone marks but shows nothing new.
        {0x1, "Gamma Delta", {"Alpha"}, "Alpha Delta", "start"},
        {0x3, "Gamma", {"Beta (slow)"}, "Beta (slow)", "Beta (slow)"},
        {0x13, "", {"Beta (slow)"}, "Beta (slow)", "Beta "},
        // 0x2 alone: a choice shows nothing and marks nothing.
        {0x2, "", {"Gamma"}, "", "start"},
        // A second choice of the same entry removes its mark.
        {0x800, "Gamma", {"Alpha"}, "Alpha Gamma", "start"},
        {0x800, "Gamma", {"Alpha", "Alpha"}, "Gamma", "start"},
        {0x1800,
         "Alpha Gamma",
         {"Beta (slow)"},
         "Alpha Beta (slow) Gamma",
         "Alpha, Beta (slow), Gamma"},
        {0x1800, "Alpha", {"Alpha"}, "", "Select"},
        // Inside a submenu the mark moves among the submenu's entries only.
        {0x8000, "Alpha Epsilon", {"More/Delta"}, "Alpha Delta", "start"},
        // Nothing chosen changes nothing.
        {0x3, "Gamma", {""}, "Gamma", "start"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << std::hex << row.flags << " " << row.choices[0]);
        UIPopUp* menu = MakeMenu();
        Mark(menu, row.marked);
        auto* field = new UIMenuField("Kind", "start", -1, menu, row.flags);
        // The constructors show the marked entry with 0x1 or 0x2.
        if (row.flags & 0x3)
        {
            const std::string first = Marks(menu);
            if (!first.empty())
            {
                EXPECT_NE(Shown(field), "start");
            }
            field->SetMenuLabel("start");
        }
        mseltest::WidgetWindow w(field, PRect(10, 10, 210, 40));
        int reported = 0;
        field->callback = [&](UIMenuField* f, UIMenuItem* item)
        {
            EXPECT_EQ(f, field);
            EXPECT_NE(item, nullptr);
            reported++;
        };
        std::vector<std::string> script = row.choices;
        w.backend->ScriptMenuChoices(script);
        for (size_t i = 0; i < row.choices.size(); i++)
            field->MouseDown(InBox(field), 1, 1, 0);
        EXPECT_EQ(Marks(field->Menu()), row.marksAfter);
        EXPECT_EQ(Shown(field), row.shown);
        EXPECT_EQ(reported, row.choices[0].empty() ? 0 : int(row.choices.size()));
    }
}

TEST_F(UIMenuFieldTest, UpdateMenuLabelFromTheMarks)
{
    struct Row
    {
        int flags;
        const char* items;
        const char* marked;
        const char* shown;
    };
    const Row rows[] = {
        {0x3, "A|B|C", nullptr, "Select"},
        {0x3, "A|B (x)|C", "B (x)", "B (x)"},
        {0x13, "A|B (x)|C", "B (x)", "B "},
        {0x1000, "A|B|C", nullptr, "Select"},
        {0x1000, "A|B|C", "A|B|C", "A, B, C"},
        // An empty marked label still gets its separator.
        {0x1000, "A||C", "A||C", "A, , C"},
        {0x6000, "A|B|-|C", nullptr, "(2) A, B"},
        {0x6000, "-|A|B", nullptr, "<none>"},
        {0x2000, "-|A|B", nullptr, ""},
        // A disabled entry does not end the list, as its label has no "-".
        {0x2000, "A|-B|C", nullptr, "A, B, C"},
        // The last step that applies wins.
        {0x3003, "A|B|-|C", "C", "A, B"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << std::hex << row.flags << " " << row.items);
        auto* menu = new UIPopUp();
        menu->AddItems(row.items);
        // Marked labels are listed as "|"-text too.
        if (row.marked != nullptr)
        {
            const std::string marked = row.marked;
            size_t start = 0;
            while (true)
            {
                const size_t end = std::min(marked.find('|', start), marked.size());
                UIMenuItem* item = menu->FindItem(marked.substr(start, end - start).c_str());
                ASSERT_NE(item, nullptr);
                item->SetMarked(true);
                if (end == marked.size())
                    break;
                start = end + 1;
            }
        }
        UIMenuField field(menu, row.flags);
        field.UpdateMenuLabel();
        EXPECT_EQ(Shown(&field), row.shown);
    }
}

// The leading list stops once past 200 bytes; the marked list is cut at
// 4095 bytes between characters.
TEST_F(UIMenuFieldTest, LongListsAreBounded)
{
    const std::string long50(50, 'x');
    auto* leading = new UIPopUp();
    for (int i = 0; i < 40; i++)
        leading->AddItems(long50.c_str());
    UIMenuField first(leading, 0x2000);
    first.UpdateMenuLabel();
    // Four labels make 50 + 3 x 52 = 206 bytes, past 200: appending stops.
    EXPECT_EQ(Shown(&first).size(), 206u);

    // Labels of 2-byte characters, 3000 bytes each.
    std::string wide;
    for (int i = 0; i < 1500; i++)
        wide += "\xC3\xA9";
    auto* marked = new UIPopUp();
    for (int i = 0; i < 3; i++)
        marked->AddItems(wide.c_str());
    for (int i = 0; i < 3; i++)
        marked->ItemAt(i)->SetMarked(true);
    UIMenuField second(marked, 0x1000);
    second.UpdateMenuLabel();
    const std::string shown = Shown(&second);
    EXPECT_LE(shown.size(), 4095u);
    EXPECT_GE(shown.size(), 4093u);
    // 3000 bytes, ", ", then whole characters only.
    EXPECT_EQ((shown.size() - 3002) % 2, 0u);
    EXPECT_EQ(shown.substr(3000, 2), ", ");
}

TEST_F(UIMenuFieldTest, LoneLatin1SignsBecomeUTF8)
{
    const struct
    {
        const char* in;
        const char* out;
    } rows[] = {
        {"\xA9", "\xC2\xA9"},
        {"\xC2\xA9 Cantivo", "\xC2\xA9 Cantivo"},
        {"Reg\xAE x\xB2", "Reg\xC2\xAE x\xC2\xB2"},
        // "é" is C3 A9: the A9 belongs to it and stays.
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE2\x84\xA2", "\xE2\x84\xA2"},
        // Other stray bytes stay as they are; a broken sequence does not
        // swallow the sign after it.
        {"\xFF\xA9", "\xFF\xC2\xA9"},
        {"\xE2\x84\xA9", "\xE2\x84\xA9"},
        {"\xE2\xA9", "\xE2\xC2\xA9"},
        {"", ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(std::string(ConvertMenuSymbols(row.in).String()), row.out);
    }
    EXPECT_EQ(std::string(ConvertMenuSymbols(nullptr).String()), "");

    // An engine menu may hold Latin-1 labels: the field shows them as UTF-8.
    MenuModel model;
    model.AddItem(new MenuEntry("Cantivo \xA9"))->SetMarked(true);
    UIMenuField field(new UIPopUp(&model), 0x3);
    EXPECT_EQ(Shown(&field), "Cantivo \xC2\xA9");
}

TEST_F(UIMenuFieldTest, LimitStringWidthFromBothEnds)
{
    PFontEngine* engine = PFontEngine::Default();
    PText2 text("x");
    const auto width = [&](const std::string& s)
    { return cantivo_test::MeasureWidth(engine, s, text.Font()); };
    const std::string label = "Electric Grand Piano";
    const int full = width(label);
    char out[64];

    EXPECT_TRUE(LimitStringWidth(&text, label.c_str(), out, sizeof(out), full, 0));
    EXPECT_EQ(std::string(out), label);

    const int room = full / 2;
    for (int fromEnd : {0, 1})
    {
        SCOPED_TRACE(fromEnd);
        LimitStringWidth(&text, label.c_str(), out, sizeof(out), room, fromEnd);
        const std::string cut = out;
        EXPECT_LE(width(cut), room);
        ASSERT_GT(cut.size(), 3u);
        if (fromEnd)
        {
            EXPECT_EQ(cut.substr(0, 3), "...");
            EXPECT_EQ(label.substr(label.size() - (cut.size() - 3)), cut.substr(3));
            // One more character would not fit.
            const std::string longer = "..." + label.substr(label.size() - (cut.size() - 2));
            EXPECT_GT(width(longer), room);
        }
        else
        {
            EXPECT_EQ(cut.substr(cut.size() - 3), "...");
            EXPECT_EQ(label.substr(0, cut.size() - 3), cut.substr(0, cut.size() - 3));
            EXPECT_GT(width(label.substr(0, cut.size() - 2) + "..."), room);
        }
    }

    // One byte that does not fit gives "...".
    LimitStringWidth(&text, "W", out, sizeof(out), 0, 0);
    EXPECT_STREQ(out, "...");

    // Cuts fall between characters.
    std::string accents;
    for (int i = 0; i < 30; i++)
        accents += "\xC3\xA9";
    for (int fromEnd : {0, 1})
    {
        LimitStringWidth(&text, accents.c_str(), out, sizeof(out), width(accents) / 3, fromEnd);
        const std::string cut = out;
        EXPECT_EQ((cut.size() - 3) % 2, 0u) << fromEnd;
    }
}

// out never receives more than its size, however long the text.
TEST_F(UIMenuFieldTest, LimitStringWidthOutputIsBounded)
{
    PText2 text("x");
    const std::string huge(20000, 'i');
    for (int fromEnd : {0, 1})
        for (int outSize : {1, 3, 4, 9})
        {
            SCOPED_TRACE(::testing::Message() << fromEnd << " size " << outSize);
            std::vector<char> out(size_t(outSize) + 8, '#');
            // Fits in width (a huge width) but not in out.
            LimitStringWidth(&text, huge.c_str(), out.data(), outSize, 1 << 30, fromEnd);
            EXPECT_LT(std::strlen(out.data()), size_t(outSize));
            EXPECT_EQ(out[size_t(outSize)], '#');
            // Needs shortening and still bounded.
            LimitStringWidth(&text, huge.c_str(), out.data(), outSize, 200, fromEnd);
            EXPECT_LT(std::strlen(out.data()), size_t(outSize));
            EXPECT_EQ(out[size_t(outSize)], '#');
        }
    char untouched = '#';
    EXPECT_TRUE(LimitStringWidth(&text, "abc", &untouched, 0, 10, 0));
    EXPECT_EQ(untouched, '#');
}

TEST_F(UIMenuFieldTest, AChoiceIsReportedByCallbackOrByTheEntrysMessage)
{
    // Without callback: the entry's message goes to the field's context.
    auto* field = new UIMenuField(MakeMenu(), 0x3);
    mseltest::WidgetWindow w(field, PRect(10, 10, 210, 40));
    w.backend->ScriptMenuChoices({"Alpha", "Gamma"});
    field->MouseDown(PPoint(20, 20), 1, 1, 0);
    field->MouseDown(PPoint(20, 20), 1, 1, 0);
    ASSERT_TRUE(w.recorder->Flush(w.window));
    const std::vector<PMessage> posted = w.recorder->Messages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].what, kAlpha);
    EXPECT_EQ(Shown(field), "Gamma");

    // A click outside the box opens nothing unless 0x4 is set.
    w.backend->ScriptMenuChoices({"Alpha"});
    field->MouseDown(PPoint(250, 20), 1, 1, 0);
    EXPECT_EQ(Shown(field), "Gamma");
    int popups = 0;
    for (const std::string& line : w.backend->Log())
        popups += line == "popup";
    EXPECT_EQ(popups, 2);
}

TEST_F(UIMenuFieldTest, AnEntryThatIgnoresTheChoiceLeavesTheFieldAlone)
{
    UIPopUp* menu = MakeMenu();
    int ran = 0;
    menu->AddItem(new UIMenuItem(
        "Edit...", [&](UIMenuItem*) { ran++; }, true));
    Mark(menu, "Gamma");
    auto* field = new UIMenuField(menu, 0x1003);
    field->callback = [](UIMenuField*, UIMenuItem*) { ADD_FAILURE(); };
    mseltest::WidgetWindow w(field, PRect(10, 10, 210, 40));
    w.backend->ScriptMenuChoices({"Edit..."});
    field->MouseDown(PPoint(20, 20), 1, 1, 0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(Marks(menu), "Gamma");
}

TEST_F(UIMenuFieldTest, PrepareMenuFillsTheMenuAtEveryClick)
{
    auto* field = new UIMenuField(0x3, nullptr);
    mseltest::WidgetWindow w(field, PRect(10, 10, 210, 40));
    int clicks = 0;
    field->prepare_menu = [&](UIPopUp* menu)
    {
        menu->RemoveAllItems();
        clicks++;
        menu->AddItems(clicks == 1 ? "One|Two" : "Three|Four");
    };
    w.backend->ScriptMenuChoices({"Two", "Four"});
    field->MouseDown(PPoint(20, 20), 1, 1, 0);
    EXPECT_EQ(Shown(field), "Two");
    field->MouseDown(PPoint(20, 20), 1, 1, 0);
    EXPECT_EQ(Shown(field), "Four");
    EXPECT_EQ(field->Menu()->CountItems(), 2);
}

// A menu that waits for the user (as on X11): the click returns while it
// shows, and the choice is applied and reported once it closed. A field
// removed meanwhile closes its menu, and nothing is reported (ASan).
TEST_F(UIMenuFieldTest, TheClickReturnsWhileTheMenuShowsAndTheChoiceComesWhenItCloses)
{
    auto* field = new UIMenuField(MakeMenu(), 0x1003);
    std::vector<std::string> reported;
    field->callback = [&](UIMenuField*, UIMenuItem* item) { reported.push_back(item->Label()); };
    mseltest::WidgetWindow w(field, PRect(10, 10, 210, 40));
    w.backend->HoldMenus(true);
    w.backend->ScriptMenuChoices({"Gamma"});
    field->MouseDown(PPoint(20, 20), 1, 1, 0);
    EXPECT_EQ(w.backend->CountHeldMenus(), 1);
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(w.backend->CloseHeldMenu());
    EXPECT_EQ(reported, std::vector<std::string>{"Gamma"});
    EXPECT_EQ(Shown(field), "Gamma");

    w.backend->ScriptMenuChoices({"Alpha"});
    field->MouseDown(PPoint(20, 20), 1, 1, 0);
    EXPECT_EQ(w.backend->CountHeldMenus(), 1);
    w.root->RemoveElement(field);
    EXPECT_EQ(w.backend->CountHeldMenus(), 0);
    EXPECT_FALSE(w.backend->CloseHeldMenu());
    EXPECT_EQ(reported, std::vector<std::string>{"Gamma"});
}

// A menu callback that removes the field: the choice is not applied or
// reported, and nothing touches the deleted field (ASan).
TEST_F(UIMenuFieldTest, AFieldRemovedByTheMenusCallbackIsLeftAlone)
{
    UIPopUp* menu = MakeMenu();
    auto* field = new UIMenuField(menu, 0x1003);
    field->callback = [](UIMenuField*, UIMenuItem*) { ADD_FAILURE(); };
    mseltest::WidgetWindow w(field, PRect(10, 10, 210, 40));
    menu->callback = [&](UIMenuItem*) { w.root->RemoveElement(field); };
    w.backend->ScriptMenuChoices({"Alpha"});
    field->MouseDown(PPoint(20, 20), 1, 1, 0);
    EXPECT_EQ(w.root->CountChildren(), 0);
}

// The field's own callback removes the field and then reads its captures:
// they must outlive the field (ASan).
TEST_F(UIMenuFieldTest, ACallbackThatRemovesTheFieldKeepsItsCaptures)
{
    UIPopUp* menu = MakeMenu();
    auto* field = new UIMenuField(menu, 0x1003);
    mseltest::WidgetWindow w(field, PRect(10, 10, 210, 40));
    std::string chosen;
    const std::string prefix = "chose ";
    field->callback = [&w, &chosen, prefix](UIMenuField* f, UIMenuItem* item)
    {
        // The item goes with the field's menu: read it first.
        const std::string label = item->Label();
        w.root->RemoveElement(f);
        chosen = prefix + label;
    };
    w.backend->ScriptMenuChoices({"Gamma"});
    field->MouseDown(PPoint(20, 20), 1, 1, 0);
    EXPECT_EQ(w.root->CountChildren(), 0);
    EXPECT_EQ(chosen, "chose Gamma");
}

TEST_F(UIMenuFieldTest, CaptionConstructorAndMenuReplacement)
{
    UIMenuField field("Scale", "Major", 60, nullptr, 0x41000);
    EXPECT_STREQ(field.Label(), "Scale");
    EXPECT_STREQ(field.MenuLabel(), "Major");
    EXPECT_EQ(field.Layout(), 39);
    EXPECT_EQ(field.Divider(), 60);
    EXPECT_EQ(field.Flags() & UI_ADJUST_MINIMUM_WIDTH, 0u);
    EXPECT_NE(field.Flags() & UI_ALLOW_H_RESIZE, 0u);
    UILayoutRule code{};
    float operand = 0;
    ASSERT_TRUE(field.GetLayoutRule(0, &code, &operand));
    EXPECT_EQ(code, UI_SET_PREFW);
    EXPECT_EQ(operand, 100.0f);
    ASSERT_NE(field.Menu(), nullptr);
    field.SetMenu(MakeMenu());
    EXPECT_EQ(field.Menu()->CountItems(), 5);
    field.SetMenu(nullptr);
    EXPECT_EQ(field.Menu()->CountItems(), 0);
    UIMenuField pushed(nullptr, 0x20000);
    EXPECT_EQ(pushed.Behaviour(), 0x600);
}
