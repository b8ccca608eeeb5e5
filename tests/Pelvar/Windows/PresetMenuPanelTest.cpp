// The preset menu panel over real preset folders: rows or a scrolling list,
// the title rules, choosing, removing and saving (file bytes on disk), names
// that are refused, and a failed write shown in the panel's window.
#include "PresetMenuPanel.h"

#include "PFontEngine.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UIElement.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIScrollGroup.h"
#include "UIString.h"
#include "UITextControl.h"
#include "UIURLString.h"
#include "UIWindowVisage.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using cantivo_test::ReadFileBytes;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

namespace
{

// The file extension without its dot: preset "P00" is stored as "P00.taCNTV".
const char* kType = "taCNTV";

// Copies by the string's length, so NUL bytes inside a std::string are kept. A plain char pointer
// passed here ends at its first NUL.
std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// The panel's parts, found by their place: title, rows (straight or in the
// list), the save row.
struct Panel
{
    // A snapshot of pointers it does not own. It finds the parts by child index alone, so a change
    // in the panel's layout must be followed here, and after rows are removed a new Panel has to
    // be built.
    explicit Panel(UIElement* root) : group(root)
    {
        title = dynamic_cast<UIString*>(root->ChildAt(0));
        UIElement* second = root->ChildAt(1);
        if (auto* scroller = dynamic_cast<UIScrollGroup*>(second))
        {
            // The list is searched for by type, so its position among the scroller's children does
            // not matter.
            for (int i = 0; i < scroller->CountChildren(); i++)
            {
                if (auto* found = dynamic_cast<UIList*>(scroller->ChildAt(i)))
                    list = found;
            }
        }
        // Skips the title and the last two children, the save row being the very last. With 13
        // children i runs from 1 to 10. The button check drops what is not a row, such as the
        // scroller or the text shown for an empty folder.
        for (int i = 1; i < root->CountChildren() - 2; i++)
        {
            if (dynamic_cast<UIButton*>(root->ChildAt(i)->ChildAt(0)) != nullptr)
                rows.push_back(root->ChildAt(i));
        }
        // Rows in the list have the same inner shape as straight ones, so Link and Remove work on
        // both.
        if (list != nullptr)
        {
            for (int i = 0; i < list->CountItems(); i++)
                rows.push_back(list->ItemAt(i)->Element());
        }
        UIElement* saveRow = root->ChildAt(root->CountChildren() - 1);
        save = dynamic_cast<UIButton*>(saveRow->ChildAt(0));
        field = dynamic_cast<UITextControl*>(saveRow->ChildAt(1));
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // Expects a link as the second child of each row; the constructor checks only for the
        // button in front of it.
        for (UIElement* row : rows)
            names.push_back(Link(row)->Text());
        return names;
    }
    static UIURLString* Link(UIElement* row) { return dynamic_cast<UIURLString*>(row->ChildAt(1)); }
    static UIButton* Remove(UIElement* row) { return dynamic_cast<UIButton*>(row->ChildAt(0)); }

    UIElement* group;
    UIString* title = nullptr;
    // Stays null when the rows stand straight in the panel, which is how the tests tell the two
    // layouts apart.
    UIList* list = nullptr;
    std::vector<UIElement*> rows;
    UIButton* save = nullptr;
    UITextControl* field = nullptr;
};

// Presets P00, P01 ... each holding its own name.
void FillFolder(const TempDir& folder, int count)
{
    // Two digits make the alphabetical order equal the numeric one for up to 100 presets, so the
    // tests can expect rows by index.
    for (int i = 0; i < count; i++)
    {
        char name[16];
        std::snprintf(name, sizeof name, "P%02d", i);
        // A failed ASSERT leaves only this helper, not the test. Callers therefore wrap the call
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(WriteFileBytes(folder / (std::string(name) + ".taCNTV"), Bytes(name)));
    }
}

class PresetMenuPanelTest : public ::testing::Test
{
protected:
    // Runs before each test body, so the fonts and the panel are in place before BuildPresetMenu
    // is called.
    void SetUp() override
    {
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        InstallPresetMenuPanel();
    }
    void Fill(int count) { FillFolder(dir, count); }
    // The fixture is built anew for each test, so no test sees another's files.
    TempDir dir;
};

} // namespace

// Checks both sides of the limit: ten presets are straight rows, eleven go into a list. The title
// is "Presets" when nothing is given, the category followed by "Presets" when there is one, and a
// given title as it stands.
TEST_F(PresetMenuPanelTest, RowsListAndTitles)
{
    struct Case
    {
        int presets;
        const char* category;
        const char* title;
        const char* shown;
        bool inList;
    };
    const std::vector<Case> cases = {
        {0, "", "", "Presets", false},
        {10, "Bass", "", "Bass Presets", false},
        {11, "", "Melody Presets", "Melody Presets", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.presets);
        // Each case has its own folder, so files from an earlier case cannot add to the count.
        TempDir folder;
        ASSERT_NO_FATAL_FAILURE(FillFolder(folder, c.presets));
        GenericPresetDB db(folder.Path().c_str(), kType, false);
        UIElement* root = db.BuildPresetMenu(c.category, c.title, nullptr, nullptr);
        ASSERT_NE(root, nullptr);
        Panel panel(root);
        ASSERT_NE(panel.title, nullptr);
        EXPECT_STREQ(panel.title->Text(), c.shown);
        EXPECT_EQ(static_cast<int>(panel.rows.size()), c.presets);
        EXPECT_EQ(panel.list != nullptr, c.inList);
        if (c.presets == 0)
        {
            // With no presets, a plain text takes the place of the first row.
            auto* none = dynamic_cast<UIString*>(root->ChildAt(1));
            ASSERT_NE(none, nullptr);
            EXPECT_STREQ(none->Text(), "(No presets found)");
        }
        ASSERT_NE(panel.save, nullptr);
        ASSERT_NE(panel.field, nullptr);
        EXPECT_STREQ(panel.field->Text(), "New Preset");
        // No window has taken the panel, so the test has to delete it itself.
        delete root;
    }
}

TEST_F(PresetMenuPanelTest, ChooseRemoveAndSaveWithoutAWindow)
{
    ASSERT_NO_FATAL_FAILURE(Fill(3));
    GenericPresetDB db(dir.Path().c_str(), kType, false);
    std::vector<std::string> chosen;
    // Starts as a value that no save passes, so finding "" later proves that the save callback ran
    // with an empty category.
    std::string savedCategory = "unset";
    UIElement* root = db.BuildPresetMenu(
        "", "", [&](const PString&, const PString& name)
        {
            chosen.push_back(name.String());
            return true;
        },
        [&](const PString& category, PBuffer& data)
        {
            savedCategory = category.String();
            // Bytes, NUL included, exactly as the owner writes them.
            for (char c : std::string("saved\0bytes", 11))
                data += c;
        });
    Panel panel(root);
    ASSERT_EQ(panel.Names(), (std::vector<std::string>{"P00", "P01", "P02"}));

    // Calls the link's own callback with the link as its argument, which stands in for a click.
    // Row 1 is "P01".
    Panel::Link(panel.rows[1])->click_callback(Panel::Link(panel.rows[1]));
    EXPECT_EQ(chosen, std::vector<std::string>{"P01"});

    // Removing must reach three places: the file on disk, the database and the panel's rows.
    Panel::Remove(panel.rows[0])->DoPress();
    EXPECT_FALSE(std::filesystem::exists(dir / "P00.taCNTV"));
    EXPECT_EQ(db.GetPreset("", "P00"), nullptr);
    // Read through a new Panel, as the old one still lists the removed row. Its save button and
    // field are used further on, so a removal must leave the save row in place.
    EXPECT_EQ(Panel(root).Names(), (std::vector<std::string>{"P01", "P02"}));

    panel.field->SetText("A/B");
    panel.save->DoPress();
    EXPECT_EQ(savedCategory, "");
    // A slash cannot be part of a file name, so it is stored as the look-alike U+29F8, which is E2
    // A7 B8 in UTF-8. The literal is split because the hex escape would otherwise take the "B" as
    // another digit. The length 11 keeps the NUL and what follows it.
    EXPECT_EQ(ReadFileBytes(dir / "A\xE2\xA7\xB8" "B.taCNTV"), Bytes(std::string("saved\0bytes", 11)));

    // Names no reading would find again are refused: nothing is written.
    for (const char* name : {"", ".hidden"})
    {
        panel.field->SetText(name);
        panel.save->DoPress();
        EXPECT_EQ(db.GetPreset("", name), nullptr);
    }
    // The two names that would have come from "" and ".hidden"; both start with a dot.
    EXPECT_FALSE(std::filesystem::exists(dir / ".taCNTV"));
    EXPECT_FALSE(std::filesystem::exists(dir / ".hidden.taCNTV"));
    delete root;
}

// In a window: choosing closes the modal layer when onSelect says so, saving
// removes it, and a save that cannot be written keeps it open beside an
// error message.
TEST_F(PresetMenuPanelTest, LayersInAWindow)
{
    ASSERT_NO_FATAL_FAILURE(Fill(1));
    windowtest::HeadlessWindow w(600, 400);
    w.window->SetRootElement(new UIElement(PRect(0, 0, 600, 400), "root", UI_FLAGS_NONE, 0,
                                           64000, 0, 64000, 1, 0),
                             false, true, false);
    GenericPresetDB db(dir.Path().c_str(), kType, false);
    // The select callback captures this by reference, so changing it also changes what a panel
    // that is already open answers.
    bool close = false;
    // Builds a fresh panel in a fresh modal layer on each call and returns both. The test never
    // deletes these roots, unlike the ones built without a window.
    auto open = [&]
    {
        UIElement* root = db.BuildPresetMenu(
            "", "", [&](const PString&, const PString&) { return close; },
            [](const PString&, PBuffer& data) { data += 'x'; });
        const layer_id id = w.window->OpenStandardModalLayer2(
            root, nullptr, UIWindowBase::MODAL_BUTTON_NONE, 0, nullptr, true, false, false, false);
        return std::make_pair(id, root);
    };

    auto [first, firstRoot] = open();
    ASSERT_NE(first, 0);
    Panel panel(firstRoot);
    // The count with one modal layer open. It is the base for the failed save below, where the
    // same single layer is open again and an error message has to add to it.
    const int layers = w.window->CountLayers();
    Panel::Link(panel.rows[0])->click_callback(Panel::Link(panel.rows[0]));
    EXPECT_TRUE(w.window->IsLayerValid(first));
    close = true;
    Panel::Link(panel.rows[0])->click_callback(Panel::Link(panel.rows[0]));
    EXPECT_FALSE(w.window->IsLayerValid(first));

    auto [second, secondRoot] = open();
    // The field is left untouched, so its default text becomes the file name.
    Panel(secondRoot).save->DoPress();
    EXPECT_TRUE(std::filesystem::exists(dir / "New Preset.taCNTV"));
    EXPECT_FALSE(w.window->IsLayerValid(second));

    // The folder is gone and a file stands in its way: the write fails.
    std::filesystem::remove_all(dir.Path());
    // A regular file now has the folder's path, so nothing can be created beneath it.
    ASSERT_TRUE(WriteFileBytes(dir.Path(), Bytes("blocker")));
    auto [third, thirdRoot] = open();
    Panel failing(thirdRoot);
    failing.field->SetText("Lost");
    failing.save->DoPress();
    EXPECT_TRUE(w.window->IsLayerValid(third));
    EXPECT_GT(w.window->CountLayers(), layers);
    // The preset stays in the database although it could not be written, so the user's data is not
    // lost with the failed save.
    EXPECT_NE(db.GetPreset("", "Lost"), nullptr);
    // Puts a folder back at the path, so that TempDir finds a directory there when it cleans up.
    std::filesystem::remove(dir.Path());
    std::filesystem::create_directory(dir.Path());
}

// Names typed into the panel, saved, and read back from the folder by a
// Python script that knows only the table of the ten look-alikes.
TEST_F(PresetMenuPanelTest, SavedNamesReadBackByPython)
{
    GenericPresetDB db(dir.Path().c_str(), kType, false);
    UIElement* root = db.BuildPresetMenu("", "", nullptr,
                                         [](const PString&, PBuffer& data) { data += 'x'; });
    Panel panel(root);
    const std::vector<std::string> names = {"a/b", "a\\b", "a*b", "a:b", "a\"b",
                                            "a|b", "a?b", "a<b", "a>b", "a`b", "plain"};
    for (const std::string& name : names)
    {
        // One panel serves all eleven saves, so its field and button must stay valid after each of
        // them.
        panel.field->SetText(name.c_str());
        panel.save->DoPress();
    }
    delete root;
    // Cuts the seven characters of ".taCNTV" and maps each look-alike back to its original. An
    // unexpected file name trips the assert, which ends Python with a non-zero exit code and fails
    // the test.
    const char* script =
        "import os, sys\n"
        "table = {0x29F8: '/', 0x29F9: '\\\\', 0x204E: '*', 0xA789: ':', 0x201D: '\"',\n"
        "         0x01C0: '|', 0x2047: '?', 0xFF1C: '<', 0xFF1E: '>', 0xFF40: '`'}\n"
        "for f in sorted(os.listdir(sys.argv[1])):\n"
        "    assert f.endswith('.taCNTV'), f\n"
        "    print(f[:-7].translate(table))\n";
    const cantivo_test::ProcessResult run =
        cantivo_test::RunProgram("python3", {"-c", script, dir.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> expected = names;
    // Sorting by the typed names would give another order: '*' comes before '|', but their
    // look-alikes U+204E and U+01C0 sort the other way round. Comparing UTF-8 byte by byte gives
    // the same order as Python's comparison by code point.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b)
              {
                  // Python sorts the file names, which hold the look-alikes.
                  return std::string(
                             GenericPresetDB::FileNameForPreset(a.c_str(), kType).String()) <
                         GenericPresetDB::FileNameForPreset(b.c_str(), kType).String();
              });
    EXPECT_EQ(cantivo_test::SplitLines(run.output), expected);
}
