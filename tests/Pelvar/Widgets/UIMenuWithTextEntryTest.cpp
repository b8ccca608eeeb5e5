// The menu with text entry: the menu it builds from proposals or from a
// build function, which value marks which entry, the "Other..." entry and
// the text field it shows, and the callbacks of a choice and of Enter.
#include "../../RenderingKit/TextTestSupport.h"
#include "MenuFieldTestSupport.h"

#include "DataItem.h"
#include "PFontEngine.h"
#include "TArray.h"
#include "UIKitTextEditor.h"
#include "UIMenuField.h"
#include "UIMenuWithTextEntry.h"
#include "UIPopUp.h"
#include "UITextControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class UIMenuWithTextEntryTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

TArray<PString> Proposals(std::initializer_list<const char*> labels)
{
    TArray<PString> out;
    for (const char* label : labels)
        out.Add(PString(label));
    return out;
}

// "label*" for a marked entry, "---" for a separator, "(off)" for a
// disabled one.
std::string Describe(UIPopUp* menu)
{
    std::string out;
    for (int i = 0; i < menu->CountItems(); i++)
    {
        UIMenuItem* item = menu->ItemAt(i);
        out += i > 0 ? " " : "";
        if (item->IsSeparator())
        {
            out += "---";
            continue;
        }
        out += item->Label();
        if (item->IsMarked())
            out += "*";
        if (!item->IsEnabled())
            out += "(off)";
    }
    return out;
}

bool TextShown(UIMenuWithTextEntry* entry)
{
    return entry->TextField()->HiddenCounter() <= 0;
}

} // namespace

TEST_F(UIMenuWithTextEntryTest, TheValueMarksItsProposalOrOther)
{
    struct Row
    {
        const char* value;
        const char* otherLabel;
        const char* menu;
        bool text;
    };
    const Row rows[] = {
        {"B", "", "A B* C --- Other...", false},
        {"X", "", "A B C --- Other...*", true},
        {"C", "Custom...", "A B C* --- Custom...", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.value);
        UIMenuWithTextEntry entry(Proposals({"A", "B", "C"}), row.value, "other text",
                                  row.otherLabel);
        EXPECT_EQ(Describe(entry.Field()->Menu()), row.menu);
        EXPECT_EQ(TextShown(&entry), row.text);
        EXPECT_STREQ(entry.TextField()->Text(), row.value);
        EXPECT_EQ(entry.CountChildren(), 2);
        EXPECT_EQ(entry.ChildAt(0), entry.Field());
        EXPECT_STREQ(entry.Field()->MenuLabel(),
                     row.text ? entry.Field()->Menu()->ItemAt(4)->Label() : row.value);
        // The other-entry carries "other", whatever its label.
        EXPECT_STREQ(entry.Field()->Menu()->ItemAt(4)->Data().GetString(), "other");
    }
}

TEST_F(UIMenuWithTextEntryTest, ProposalListConventions)
{
    TArray<const char*> labels;
    for (const char* label : {"Major", "-", "-Minor", "Major", "other"})
        labels.Add(label);
    UIMenuWithTextEntry entry(labels, "Major", "", "");
    // Equal values are all marked; a proposal called "other" stays one.
    EXPECT_EQ(Describe(entry.Field()->Menu()), "Major* --- Minor(off) Major* other --- Other...");
    UIMenuWithTextEntry other(labels, "other", "typed", "");
    EXPECT_EQ(Describe(other.Field()->Menu()), "Major --- Minor(off) Major other* --- Other...");
    EXPECT_FALSE(TextShown(&other));
}

TEST_F(UIMenuWithTextEntryTest, ChoosingOtherShowsTheTextFieldAndEnterTakesIt)
{
    auto* entry = new UIMenuWithTextEntry(Proposals({"A", "B", "C"}), "B", "my value", "");
    std::vector<std::string> reported;
    entry->callback = [&](UIMenuWithTextEntry* e) { reported.push_back(e->Value().String()); };
    mseltest::WidgetWindow w(entry, PRect(10, 10, 290, 40));
    UIMenuField* field = entry->Field();
    const PRect box = field->Frame();
    w.backend->ScriptMenuChoices({"Other...", "C"});

    field->MouseDown(PPoint(box.left + 2, box.top + 2), 1, 1, 0);
    EXPECT_EQ(reported, std::vector<std::string>{"my value"});
    EXPECT_TRUE(TextShown(entry));
    EXPECT_STREQ(entry->TextField()->Text(), "my value");
    EXPECT_STREQ(field->MenuLabel(), "Other...");

    // Enter in the text field takes the edited text.
    ASSERT_TRUE(w.window->LockViewHierarchy());
    entry->CalculateLayout(280, 30);
    w.window->UnlockViewHierarchy();
    entry->TextField()->EditNow();
    UIKitTextEditor* kit = w.window->KitTextEditor();
    ASSERT_NE(kit, nullptr);
    kit->SelectAll();
    w.backend->TypeText("D minor");
    w.backend->PressEnter();
    EXPECT_EQ(reported, (std::vector<std::string>{"my value", "D minor"}));
    EXPECT_EQ(entry->Value(), "D minor");

    // Back to a proposal: the text field hides.
    field->MouseDown(PPoint(box.left + 2, box.top + 2), 1, 1, 0);
    EXPECT_EQ(reported.back(), "C");
    EXPECT_FALSE(TextShown(entry));
    EXPECT_EQ(Describe(field->Menu()), "A B C* --- Other...");
}

TEST_F(UIMenuWithTextEntryTest, BuildFunctionFillsTheMenuAtEveryOpening)
{
    std::vector<std::string> proposals = {"Piano", "Organ"};
    auto* entry = new UIMenuWithTextEntry(
        [&](UIPopUp* menu)
        {
            for (const std::string& p : proposals)
                menu->AddItem(new UIMenuItem(p.c_str(), DataItem(PString(("v-" + p).c_str()))));
        },
        "v-Organ", "", "");
    // The value matched the entry's own value, not its label.
    EXPECT_EQ(Describe(entry->Field()->Menu()), "Piano Organ* --- Other...");
    EXPECT_FALSE(TextShown(entry));
    mseltest::WidgetWindow w(entry, PRect(10, 10, 290, 40));
    proposals.push_back("Harp");
    w.backend->ScriptMenuChoices({"Harp", ""});
    const PRect box = entry->Field()->Frame();
    entry->Field()->MouseDown(PPoint(box.left + 2, box.top + 2), 1, 1, 0);
    EXPECT_EQ(entry->Value(), "v-Harp");
    // The next opening marks the new value in the rebuilt menu.
    entry->Field()->MouseDown(PPoint(box.left + 2, box.top + 2), 1, 1, 0);
    EXPECT_EQ(Describe(entry->Field()->Menu()), "Piano Organ Harp* --- Other...");

    // An empty build function lists only the other-entry.
    UIMenuWithTextEntry empty(std::function<void(UIPopUp*)>(), "x", "", "");
    EXPECT_EQ(Describe(empty.Field()->Menu()), "--- Other...*");
    EXPECT_TRUE(TextShown(&empty));
}
