// The instrument menus on a real instrument database read from library
// files in a temporary folder: group items with their kind labels, the
// preset menu's marks, the preset item of both variants, submenus of
// alternating groups, empty groups and an empty database.
#include "InstrumentDB.h"
#include "InstrumentMenus.h"
#include "MenuUsage.h"
#include "PMessage.h"
#include "TestSupport.h"
#include "UIPopUp.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace cantivo_test;

namespace
{

// A database in a temporary folder, standing in for the process-wide one.
class MenuDatabase
{
public:
    MenuDatabase() : db(dir.Path().c_str()) { std::swap(saved, instrument_database), instrument_database = &db; }
    ~MenuDatabase() { instrument_database = saved; }

    void Load(const std::string& file, const std::string& text)
    {
        ASSERT_TRUE(WriteFileBytes(dir / file, std::vector<unsigned char>(text.begin(), text.end())));
        ASSERT_EQ(db.LoadInstrument((dir / file).c_str()), 0);
    }

    TempDir dir;
    InstrumentDB db;
    InstrumentDB* saved = nullptr;
};

const char* const kGeneralMIDI = "name=\"Acoustic Piano\"; kind=MIDI; _program=0;\n"
                                 "name=\"Bright Piano\"; kind=MIDI; _program=1;\n";
// Groups alternate A, B, A; the last two presets share a name.
const char* const kSoundFont = "name=\"Grand\"; kind=SF2; _file=\"Font.sf2\"; _program=0; group=A;\n"
                               "name=\"Upright\"; kind=SF2; _file=\"Font.sf2\"; _program=1; group=A;\n"
                               "name=\"Strings\"; kind=SF2; _file=\"Font.sf2\"; _program=48; group=B;\n"
                               "name=\"Pad\"; kind=SF2; _file=\"Font.sf2\"; _program=88; group=A;\n"
                               "name=\"Plain\"; kind=SF2; _file=\"Font.sf2\"; _program=89;\n";

// "label" per item, "label*" when marked, "---" for separators, "label{...}"
// for submenus.
std::string Describe(UIPopUp* menu)
{
    std::string out;
    for (int i = 0; i < menu->CountItems(); ++i)
    {
        UIMenuItem* item = menu->ItemAt(i);
        if (!out.empty())
            out += ", ";
        if (item->IsSeparator())
        {
            out += "---";
            continue;
        }
        out += item->Label();
        if (item->IsMarked())
            out += "*";
        if (item->SubMenu() != nullptr)
            out += "{" + Describe(item->SubMenu()) + "}";
    }
    return out;
}

TEST(InstrumentMenus, GroupMenuListsGroupsWithPresetsAndTheirKind)
{
    MenuDatabase data;
    data.Load("GeneralMIDI.taINST", kGeneralMIDI);
    data.Load("Font.sf2.taINST", kSoundFont);
    UIPopUp menu;
    const int groups = BuildInstrumentGroupMenuSmart(&instrument_menu_usage, &menu, true);
    EXPECT_EQ(groups, data.db.CountTopLevelGroups());
    EXPECT_EQ(Describe(&menu), "MIDI: Plug-in Host, MIDI: GeneralMIDI, SF2: Font.sf2");
    ASSERT_EQ(menu.CountItems(), 3);
    PMessage* message = menu.ItemAt(2)->Message();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->what, kInstrumentGroupChosen);
    EXPECT_STREQ(message->GetString("group"), "Font.sf2");
    EXPECT_EQ(menu.ItemAt(2)->ExtraValue(), 4u);
}

TEST(InstrumentMenus, EmptyDatabaseGivesEmptyMenus)
{
    InstrumentDB* saved = instrument_database;
    instrument_database = nullptr;
    UIPopUp groups, presets;
    EXPECT_EQ(BuildInstrumentGroupMenu(&groups, false), 0);
    EXPECT_EQ(groups.CountItems(), 0);
    EXPECT_EQ(BuildInstrumentMenu(&presets, "GeneralMIDI", nullptr, false, true), 0);
    EXPECT_EQ(Describe(&presets), "<no instruments found>");
    EXPECT_EQ(presets.ItemAt(0)->Message(), nullptr);
    instrument_database = saved;
    // Null pop-ups are ignored.
    EXPECT_EQ(BuildInstrumentGroupMenu(nullptr, false), 0);
    EXPECT_EQ(BuildInstrumentMenu(nullptr, "x", nullptr, true, true), 0);
}

TEST(InstrumentMenus, PresetMenusInBothVariants)
{
    MenuDatabase data;
    data.Load("GeneralMIDI.taINST", kGeneralMIDI);
    data.Load("Font.sf2.taINST", kSoundFont);

    struct Case
    {
        bool smart, presetItem, subMenus;
        const char* group;
        const char* selected;
        const char* expected;
    } cases[] = {
        {false, false, true, "GeneralMIDI", "Bright Piano", "Acoustic Piano, Bright Piano*"},
        {false, true, false, "GeneralMIDI", nullptr,
         "Add Current VSTi State As New Preset, ---, Acoustic Piano, Bright Piano"},
        {true, true, false, "GeneralMIDI", "Acoustic Piano",
         "Add current plug-in state as new preset, ---, Acoustic Piano*, Bright Piano"},
        // A, B, A: three submenus, two titled A; the ungrouped one stays at the top.
        {false, false, true, "Font.sf2", "Pad",
         "A{Grand, Upright}, B{Strings}, A{Pad*}, Plain"},
        {true, false, false, "Font.sf2", "Strings", "Grand, Upright, Strings*, Pad, Plain"},
        {false, false, true, "Nothing here", "Grand", "<no instruments found>"},
        {true, true, true, "Nothing here", nullptr,
         "Add current plug-in state as new preset, ---, <no instruments found>"},
    };
    for (const Case& c : cases)
    {
        UIPopUp menu;
        const int result = c.smart ? BuildInstrumentMenuSmart(&instrument_menu_usage, &menu, c.group, c.selected,
                                                              c.presetItem, c.subMenus)
                                   : BuildInstrumentMenu(&menu, c.group, c.selected, c.presetItem, c.subMenus);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Describe(&menu), c.expected) << c.group << " smart " << c.smart;
    }

    UIPopUp menu;
    BuildInstrumentMenu(&menu, "GeneralMIDI", nullptr, true, false);
    ASSERT_EQ(menu.CountItems(), 4);
    EXPECT_EQ(menu.ItemAt(0)->Message()->what, kInstrumentAddPreset);
    PMessage* preset = menu.ItemAt(3)->Message();
    EXPECT_EQ(preset->what, kInstrumentPresetChosen);
    EXPECT_STREQ(preset->GetString("preset"), "Bright Piano");
    EXPECT_EQ(preset->CountItems(), 1);
}

TEST(InstrumentMenus, OnlyTheFirstEqualNameIsMarked)
{
    MenuDatabase data;
    // Equal names in one file need different groups.
    data.Load("Twice.taINST", "name=\"Same\"; kind=MIDI; _program=0; group=A;\n"
                              "name=\"Other\"; kind=MIDI; _program=1;\n"
                              "name=\"Same\"; kind=MIDI; _program=2; group=B;\n");
    UIPopUp menu;
    BuildInstrumentMenu(&menu, "Twice", "Same", false, false);
    EXPECT_EQ(Describe(&menu), "Same*, Other, Same");
}

} // namespace
