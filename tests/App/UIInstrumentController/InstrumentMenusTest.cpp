// The instrument menus on a real instrument database read from library
// files in a temporary folder: group items with their kind labels, the
// preset menu's marks, the preset item of both variants, submenus of
// alternating groups, empty groups and an empty database.
#include "Instrument.h"
#include "InstrumentDB.h"
#include "InstrumentMenus.h"
#include "MenuUsage.h"
#include "PMessage.h"
#include "TestSupport.h"
#include "UIPopUp.h"

#include <gtest/gtest.h>

#include <cstdio>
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
    // The swap moves the old global pointer into saved; the global then gets this object's
    // database. Members are initialised before this body runs, so db is complete by then.
    MenuDatabase() : db(dir.Path().c_str()) { std::swap(saved, instrument_database), instrument_database = &db; }
    // Runs before the members are destroyed, so the global no longer points at db when db goes.
    ~MenuDatabase() { instrument_database = saved; }

    // Writes the text as a file and reads it through the database. A failed ASSERT returns from
    // Load only, so the calling test runs on.
    void Load(const std::string& file, const std::string& text)
    {
        ASSERT_TRUE(WriteFileBytes(dir / file, std::vector<unsigned char>(text.begin(), text.end())));
        ASSERT_EQ(db.LoadInstrument((dir / file).c_str()), 0);
    }

    // Must stay above db: members are built in this order and destroyed in reverse, so the folder
    // is there for db's constructor and outlives db.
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

// Two files are loaded but three groups are expected: Plug-in Host is listed without being in
// either file.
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

// The case here is a null database pointer, not a database without groups. EXPECT checks go on
// after a failure, so the restore further down is still reached.
TEST(InstrumentMenus, EmptyDatabaseGivesEmptyMenus)
{
    InstrumentDB* saved = instrument_database;
    instrument_database = nullptr;
    UIPopUp groups, presets;
    EXPECT_EQ(BuildInstrumentGroupMenu(&groups, false), 0);
    EXPECT_EQ(groups.CountItems(), 0);
    EXPECT_EQ(BuildInstrumentMenu(&presets, "GeneralMIDI", nullptr, false, true), 0);
    // The preset menu holds one placeholder item without a message. The result is 0 all the same,
    // so the return value does not tell a placeholder from real presets.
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
        // presetItem puts the add item and a separator in front, worded differently in the two
        // variants. subMenus turns groups into submenus; without it the list is flat. A null
        // selected marks nothing.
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
    // The preset's name is the message's only item. The group is not in it, so a receiver has to
    // know the group from elsewhere.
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
    // The selection is matched by name alone, so "Same" fits the first and the third preset. Only
    // the earlier one in file order gets the mark.
    BuildInstrumentMenu(&menu, "Twice", "Same", false, false);
    EXPECT_EQ(Describe(&menu), "Same*, Other, Same");
}

// ---- The editor toolkit's instrument and audio menus ----

// The labels of the marked top-level items, joined by ", ".
std::string Marked(UIPopUp* menu)
{
    std::string out;
    for (int i = 0; i < menu->CountItems(); ++i)
        if (menu->ItemAt(i)->IsMarked())
            out += (out.empty() ? "" : ", ") + std::string(menu->ItemAt(i)->Label());
    return out;
}

// Takes the cookie as a pointer to an int counter. The test below only compares this function's
// address and passes a made-up context as cookie, so its messages must not be delivered.
bool SeenCallback(void* cookie, PMessage*)
{
    *static_cast<int*>(static_cast<void*>(cookie)) += 1;
    return true;
}

TEST(AudioMenus, SoundFontMenuListsOnlySoundFontGroupsWithHandlerAndContext)
{
    MenuDatabase data;
    data.Load("GeneralMIDI.taINST", kGeneralMIDI);
    data.Load("Font.sf2.taINST", kSoundFont);
    data.Load("Other.sf2.taINST", "name=\"X\"; kind=SF2; _file=\"Other.sf2\"; _program=0;\n");
    auto* context = reinterpret_cast<Context*>(0x1234);
    UIPopUp menu;
    // The result counts the database's top-level groups, also those left out of the menu:
    // GeneralMIDI is counted but not listed. It cannot serve as the number of items.
    EXPECT_EQ(BuildSoundFontMenu(&menu, SeenCallback, context, "Other.sf2"), data.db.CountTopLevelGroups());
    EXPECT_EQ(Describe(&menu), "SF2: Font.sf2, SF2: Other.sf2*");
    PMessage* message = menu.ItemAt(0)->Message();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->what, kInstrumentGroupChosen);
    EXPECT_STREQ(message->GetString("group"), "Font.sf2");
    EXPECT_EQ(message->GetPointer("context"), context);
    EXPECT_EQ(message->Callback(), &SeenCallback);
    EXPECT_EQ(message->Cookie(), context);

    UIPopUp plain;
    BuildSoundFontMenu(&plain, nullptr, nullptr, nullptr);
    EXPECT_EQ(Marked(&plain), "");
    EXPECT_EQ(plain.ItemAt(0)->Message()->Callback(), nullptr);
    EXPECT_EQ(plain.ItemAt(0)->Message()->CountItems(), 1);

    InstrumentDB* saved = instrument_database;
    instrument_database = nullptr;
    UIPopUp empty;
    EXPECT_EQ(BuildSoundFontMenu(&empty, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(empty.CountItems(), 0);
    instrument_database = saved;
}

TEST(AudioMenus, GeneralMIDINamesEqualThePythonTable)
{
    // The script prints one name per line in program order. The count of 128 is checked before the
    // loop, which indexes expected without a bounds check.
    auto result = RunPython("App/UIInstrumentController/gm_names.py", {});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> expected = SplitLines(result.output);
    ASSERT_EQ(expected.size(), 128u);
    UIPopUp menu;
    // The selection counts from 1 and the message's "preset" from 0: 5 marks the item at index 4,
    // whose label starts with 005 and whose message carries 4.
    EXPECT_EQ(BuildGMInstrumentMenu(&menu, 5, false), 0);
    ASSERT_EQ(menu.CountItems(), 128);
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ(menu.ItemAt(i)->Label(), expected[i]);
        PMessage* message = menu.ItemAt(i)->Message();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->what, kGMProgramChosen);
        EXPECT_EQ(message->GetInt32("preset"), i);
        EXPECT_EQ(menu.ItemAt(i)->ExtraValue(), 4u);
    }
    EXPECT_EQ(Marked(&menu), "005: Electric Piano 1");
}

TEST(AudioMenus, GeneralMIDIMarks)
{
    struct Case
    {
        // 0 marks None, but only if that entry exists; 1 to 128 mark a program. 129 and -1 are out
        // of range and mark nothing, not even None. The 130 items are None, a separator and 128
        // programs.
        int selected;
        bool none;
        int items;
        const char* marked;
    } cases[] = {
        {0, true, 130, "None"},   {0, false, 128, ""}, {129, true, 130, ""},
        {-1, true, 130, ""},      {1, true, 130, "001: Acoustic Piano"},
        {128, false, 128, "128: Gunshot"},
    };
    for (const Case& c : cases)
    {
        UIPopUp menu;
        BuildGMInstrumentMenu(&menu, c.selected, c.none);
        EXPECT_EQ(menu.CountItems(), c.items) << c.selected;
        EXPECT_EQ(Marked(&menu), c.marked) << c.selected << " none " << c.none;
        if (c.none)
        {
            EXPECT_EQ(menu.ItemAt(0)->Message()->what, kGMNoneChosen);
            EXPECT_EQ(menu.ItemAt(0)->Message()->CountItems(), 0);
            EXPECT_TRUE(menu.ItemAt(1)->IsSeparator());
        }
    }
}

TEST(AudioMenus, ChannelAndSampleRateMenus)
{
    UIPopUp channels;
    BuildChannelMenu1to16(&channels, 10, 0x4D636831);
    ASSERT_EQ(channels.CountItems(), 16);
    EXPECT_STREQ(channels.ItemAt(15)->Label(), "16");
    EXPECT_EQ(channels.ItemAt(15)->Message()->what, 0x4D636831u);
    EXPECT_EQ(channels.ItemAt(15)->Message()->GetInt32("channel"), 16);
    EXPECT_EQ(Marked(&channels), "10");
    for (int selected : {0, 17, -3})
    {
        UIPopUp none;
        BuildChannelMenu1to16(&none, selected, 1);
        EXPECT_EQ(Marked(&none), "") << selected;
    }

    struct Case
    {
        // A current rate of 0 marks Default, and a nonzero default rate is shown in its label. In
        // the first row 48000 Hz itself stays unmarked. 22050 is not in the table, so nothing is
        // marked and no entry is added.
        int current, defaultRate;
        const char* expected;
    } cases[] = {
        {0, 48000, "Default (48000 Hz)*, ---, 44100 Hz, 48000 Hz, 88200 Hz, 96000 Hz, 176400 Hz, 192000 Hz"},
        {96000, 0, "Default, ---, 44100 Hz, 48000 Hz, 88200 Hz, 96000 Hz*, 176400 Hz, 192000 Hz"},
        {22050, 44100, "Default (44100 Hz), ---, 44100 Hz, 48000 Hz, 88200 Hz, 96000 Hz, 176400 Hz, 192000 Hz"},
    };
    for (const Case& c : cases)
    {
        UIPopUp menu;
        BuildSampleRateMenu(&menu, c.current, c.defaultRate);
        EXPECT_EQ(Describe(&menu), c.expected);
    }
    UIPopUp rates;
    BuildSampleRateMenu(&rates, 0, 0);
    EXPECT_EQ(rates.ItemAt(0)->Message()->what, kSampleRateChosen);
    EXPECT_EQ(rates.ItemAt(0)->Message()->GetInt32("rate"), 0);
    EXPECT_EQ(rates.ItemAt(7)->Message()->GetInt32("rate"), 192000);
}

TEST(AudioMenus, BufferMenuPlacesTheCurrentLengthBetweenTableValues)
{
    const std::string table = "2 msec, 3 msec, 4 msec, 5 msec, 6 msec, 7 msec, 8 msec, 9 msec, 10 msec, 12 msec, "
                              "14 msec, 16 msec, 18 msec, 20 msec, 25 msec, 30 msec, 35 msec, 40 msec, 45 msec, "
                              "50 msec, 100 msec, 150 msec, 200 msec";
    struct Case
    {
        // A current length missing from the table is inserted in order and marked: 11 goes before
        // 12, 300 after 200. 1 and -5 lie below the first entry, 2, and are neither inserted nor
        // marked. 0 marks Default.
        int current, defaultMsec, defaultSamples;
        // Built from a copy of table: replacing 7 characters swaps "20 msec" for its marked form,
        // while replacing 0 characters inserts the new entry in front of "12 msec".
        std::string expected;
    } cases[] = {
        {0, 10, 441, "Default (10 msec, 441 smpl)*, ---, " + table},
        {20, 0, 0, "Default, ---, " + std::string(table).replace(table.find("20 msec"), 7, "20 msec*")},
        {11, 0, 0, "Default, ---, " + std::string(table).replace(table.find("12 msec"), 0, "11 msec*, ")},
        {300, 0, 0, "Default, ---, " + table + ", 300 msec*"},
        {1, 0, 0, "Default, ---, " + table},
        {-5, 0, 0, "Default, ---, " + table},
    };
    for (const Case& c : cases)
    {
        UIPopUp menu;
        EXPECT_EQ(BuildFramesPerBufferMenu(&menu, c.current, c.defaultMsec, c.defaultSamples), 0);
        EXPECT_EQ(Describe(&menu), c.expected) << c.current;
    }
    UIPopUp menu;
    BuildFramesPerBufferMenu(&menu, 11, 0, 0);
    UIMenuItem* extra = menu.FindItem("11 msec");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->Message()->what, kBufferLengthChosen);
    // "fpb" carries the milliseconds shown in the label, not a number of frames; the Default entry
    // carries 0.
    EXPECT_EQ(extra->Message()->GetInt32("fpb"), 11);
    EXPECT_EQ(menu.FindItem("12 msec")->Message()->GetInt32("fpb"), 12);
    EXPECT_EQ(menu.ItemAt(0)->Message()->GetInt32("fpb"), 0);
}

TEST(AudioMenus, IncrementNumberInName)
{
    struct Case
    {
        // The last run of digits is raised by one and the text after it is kept: x1y9z becomes
        // x1y10z. A text without digits gets 002 appended, and an empty text stays empty.
        const char* text;
        const char* expected;
    } cases[] = {
        {"Piano", "Piano002"}, {"Take 9", "Take 10"},  {"A19b", "A20b"},
        {"99", "100"},         {"", ""},               {"Track 999999", "Track 1000000"},
        {"x1y9z", "x1y10z"},    {"9 lives", "10 lives"}, {"V2.9", "V2.10"},
    };
    for (const Case& c : cases)
    {
        // Has room to spare, since the call without a size cannot know where the buffer ends:
        // Piano grows by three characters, 999999 by one.
        char buffer[64] = {};
        std::snprintf(buffer, sizeof buffer, "%s", c.text);
        IncrementNumberInName(buffer);
        EXPECT_STREQ(buffer, c.expected) << c.text;
    }
    IncrementNumberInName(nullptr);

    // With the buffer's size: a text that would not fit stays as it was.
    char full[4] = "999";
    // 1000 and its NUL need 5 bytes, one more than full has.
    IncrementNumberInName(full, sizeof full);
    EXPECT_STREQ(full, "999");
    char noDigit[6] = "Pia";
    // Pia002 and its NUL need 7 bytes, but there are 6. Nothing is appended, not even a part.
    IncrementNumberInName(noDigit, sizeof noDigit);
    EXPECT_STREQ(noDigit, "Pia");
    char fits[5] = "999";
    IncrementNumberInName(fits, sizeof fits);
    EXPECT_STREQ(fits, "1000");
    char unterminated[3] = {'a', 'b', 'c'};
    // No NUL lies within the given size, so the search has to stop there and change nothing. The
    // check below builds its string from a length, because EXPECT_STREQ would read past the array.
    IncrementNumberInName(unterminated, sizeof unterminated);
    EXPECT_EQ(std::string(unterminated, 3), "abc");
}

TEST(AudioMenus, LoadedInstrumentLabels)
{
    struct Case
    {
        // The label is the prefix, the kind tag, the file name without its folder and the
        // instrument's name. MIDI leaves out the file although one is set, and kInstrumentVST3
        // gets neither tag nor file.
        InstrumentKind kind;
        const char* file;
        const char* expected;
    } cases[] = {
        {kInstrumentSF2, "/fonts/Big.sf2", "1: [SF2] Big.sf2: Strings"},
        {kInstrumentVSTi, "/plugins/Synth.so", "1: [VSTi] Synth.so: Strings"},
        {kInstrumentMIDI, "/ignored", "1: [MIDI] Strings"},
        {kInstrumentVST3, "/plugins/Other.vst3", "1: Strings"},
    };
    for (const Case& c : cases)
    {
        Instrument instrument;
        instrument.name = "Strings";
        instrument.kind = c.kind;
        instrument.file = c.file;
        char out[64];
        PMessage message(0x4C64496E);
        // Old values under both names, which the call has to replace: adding to them would give
        // four items, not the two counted at the end.
        message.AddPointer("instr", &message);
        message.AddInt32("instr_index", 99);
        EXPECT_EQ(PrepareInstrumentForLoadedInstrumentsMenu(&instrument, "1: ", out, sizeof out, &message, 3),
                  &message);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(message.GetPointer("instr"), &instrument);
        EXPECT_EQ(message.GetInt32("instr_index"), 3);
        EXPECT_EQ(message.CountItems(), 2);
    }
    // A small buffer is cut and stays terminated.
    Instrument instrument;
    instrument.name = "A long instrument name";
    char small[8];
    // Eight bytes hold seven characters and the NUL, which is just "[MIDI] " with its space, so
    // nothing of the name is left. The kind was not set, so the tag also shows the default kind.
    PrepareInstrumentForLoadedInstrumentsMenu(&instrument, "", small, sizeof small, nullptr, 0);
    EXPECT_STREQ(small, "[MIDI] ");
}

} // namespace
