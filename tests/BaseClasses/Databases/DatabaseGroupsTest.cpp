/*
 * Checks that a database of text records builds tag and record menus, matches and renames record
 * groups, and drives its list panel through installed hooks. Menus are flattened to one string by
 * Describe and groups are read through GroupOf, so a whole result is compared at once. The rename
 * tests cover two layouts: library files, where the group is a tag in the text, and single-record
 * files, where the folder is the group. Both compare the database's tables with the disk, since a
 * rename has to keep the two in step. The hook test installs process-wide state and has to remove
 * it again.
 */
#include "Database2.h"

#include "ByteSupport.h"
#include "DatabaseErrors.h"
#include "MenuModel.h"
#include "PMessage.h"
#include "RecordMenus.h"
#include "TestDatabases.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using cantivo_test::TempDir;
using cantivo_test::TextBytes;
using cantivo_test::TextDB;
using cantivo_test::WriteFileBytes;

namespace fs = std::filesystem;

namespace
{

// A nonzero code makes PrepareAllTagsMenuItems attach a message to an item; the table test passes
// 0 and expects no messages.
constexpr uint32_t kGroupBy = 0x47727062; // 'Grpb'

// The group and position are set before AddRecord, so the database sees a complete record. A null
// group leaves the record outside any submenu, as "Loose" shows below. Callers only borrow the
// returned pointer and must not use it once db is gone.
Record2* AddInGroup(Database2& db, const char* name, const char* group, int16_t position = 0)
{
    Record2* record = TextDB::Make(name, name);
    record->phgrp = db.AddPhysicalOrVirtualGroup(group);
    record->position = position;
    db.AddRecord(record);
    return record;
}

// "label*" for a marked entry, "label>[...]" for a submenu.
std::string Describe(const MenuModel& menu)
{
    std::string out;
    for (int i = 0; i < menu.CountItems(); i++)
    {
        const MenuEntry* entry = menu.ItemAt(i);
        if (!out.empty())
            out += ",";
        out += entry->IsSeparator() ? std::string("-") : entry->Label().String();
        if (entry->IsMarked())
            out += "*";
        // The recursion follows the mark, so a marked submenu would read "A*>[...]". An empty
        // submenu still prints its brackets, as in "A>[B>[]]".
        if (entry->SubMenu() != nullptr)
            out += ">[" + Describe(*entry->SubMenu()) + "]";
    }
    return out;
}

// The null check is needed because building a std::string from a null pointer is undefined.
std::string GroupOf(const Database2& db, const Record2* record)
{
    const char* group = db.RecordPhysicalOrVirtualGroup(record);
    return group != nullptr ? group : "<virtual>";
}

} // namespace

TEST(Database2Menus, TagNameMenuCases)
{
    struct Case
    {
        const char* label;
        std::vector<const char*> tags;
        const char* current;
        // These four flags are passed in this order as the last arguments of
        // PrepareAllTagsMenuItems.
        bool addNone, addAny, includeName, addFile;
        const char* menu;
    };
    // The rows fix the order of the special items. "file" goes directly before "group" or "name"
    // when one of them is listed, and to the end otherwise. "group" and "group2" share one entry,
    // labelled by whichever was added first. "None" and "Any" each bring a separator, so a single
    // tag gives five items. With no items at all, a marked placeholder is shown.
    const std::vector<Case> cases = {
        {"no group2, no name, file before group",
         {"@mood", "creationdate", "group", "group2"}, "",
         false, false, false, true, "@mood*,creationdate,file,group"},
        {"group2 met first stands for both", {"group2", "group"}, "group2", false, false, false,
         false, "group2*"},
        {"name included, file before it", {"@a"}, "name", false, false, true, true,
         "file,name*,@a"},
        {"file last", {"@a", "dull"}, "dull", false, false, false, true, "@a,dull*,file"},
        {"None and Any with marks", {"zeta"}, "Any", true, true, false, false,
         "None,-,Any*,-,zeta"},
        {"empty menu", {}, nullptr, false, false, false, false, "<no items found>*"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A new database for each case keeps the tags of one row out of the next.
        TextDB db;
        for (const char* tag : c.tags)
            db.AddUserTag(tag);
        MenuModel menu;
        db.PrepareAllTagsMenuItems(nullptr, &menu, 0, c.current, c.addNone, c.addAny,
                                   c.includeName, c.addFile);
        EXPECT_EQ(Describe(menu), c.menu);
        // The check covers separators and the placeholder too.
        for (int i = 0; i < menu.CountItems(); i++)
            EXPECT_EQ(menu.ItemAt(i)->Message(), nullptr);
    }
}

TEST(Database2Menus, TagNameItemsCarryCodeNameAndContext)
{
    TextDB db;
    db.AddUserTag("creationdate");
    MenuModel menu;
    int context = 0;
    db.PrepareAllTagsMenuItems(&context, &menu, kGroupBy, "creationdate", false, false, false,
                               false);
    // A fatal check, because ItemAt(0) is used right after it.
    ASSERT_EQ(menu.CountItems(), 1);
    const MenuEntry* entry = menu.ItemAt(0);
    ASSERT_NE(entry->Message(), nullptr);
    EXPECT_EQ(entry->Message()->what, kGroupBy);
    EXPECT_STREQ(entry->Message()->FindString("name"), "creationdate");
    // Only the address of the local is compared, so the message has to hand back the same context
    // pointer it was given.
    EXPECT_EQ(entry->Message()->FindPointer("context"), &context);
    // The value is 4 although the tag is the only item, so it can't be the item's position in this
    // menu.
    EXPECT_EQ(entry->Value(), 4u);
}

TEST(Database2Menus, RecordsUnderNestedGroupSubmenus)
{
    TextDB db;
    Record2* pad = AddInGroup(db, "Pad", "Pads");
    AddInGroup(db, "Warm", "Pads\\Warm");
    AddInGroup(db, "Loose", nullptr);
    AddInGroup(db, "Pad2", "Pads");
    MenuModel menu;
    // This entry must be gone from the expected string: BuildMenuOfRecords empties the menu before
    // filling it.
    menu.AddItem(new MenuEntry("stale"));
    db.BuildMenuOfRecords(&menu);
    // Order follows the records. "Pad" opens the Pads submenu, "Warm" nests a second one inside
    // it, and "Pad2", added last, goes back into the first Pads submenu instead of opening
    // another.
    EXPECT_EQ(Describe(menu), "Pads>[Pad,Warm>[Warm],Pad2],Loose");
    EXPECT_EQ(menu.ItemAt(0)->SubMenu()->ItemAt(0)->Data().GetPointer(), pad);

    // An existing submenu is reused; a plain entry of the same label is not.
    MenuModel other;
    other.AddItem(new MenuEntry("A"));
    // The returned menu is the innermost one, B. The plain "A" has no submenu to descend into, so
    // a second "A" is added; the repeated call then finds that one and returns the same pointer.
    MenuModel* inner = PrepareGroupSubmenus("A\\B", &other);
    EXPECT_EQ(PrepareGroupSubmenus("A\\B", &other), inner);
    EXPECT_EQ(PrepareGroupSubmenus("", &other), &other);
    EXPECT_EQ(Describe(other), "A,A>[B>[]]");
}

TEST(Database2Menus, RecordIsUnderGroup)
{
    TextDB db;
    Record2* warm = AddInGroup(db, "W", "Pads\\Warm");
    Record2* loose = AddInGroup(db, "L", nullptr);
    struct Case
    {
        Record2* record;
        const char* group;
        bool under;
    };
    // Groups match by whole path parts, not by leading characters: "Pad" begins the text
    // "Pads\Warm" but is no parent of it, and a trailing backslash spoils an otherwise equal
    // group. A null record or a null group gives false.
    const std::vector<Case> cases = {
        {warm, "Pads", true},   {warm, "Pads\\Warm", true}, {warm, "Pad", false},
        {warm, "", false},      {warm, "Pads\\Warm\\", false}, {loose, "", true},
        {loose, "Pads", false}, {nullptr, "", false},       {warm, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.group != nullptr ? c.group : "(null)");
        EXPECT_EQ(db.RecordIsUnderGroup(c.record, c.group), c.under);
    }
    // A virtual group lies under no group.
    warm->phgrp = -5;
    EXPECT_FALSE(db.RecordIsUnderGroup(warm, ""));
}

TEST(Database2Menus, ReplaceGroupInGroupOrPathName)
{
    struct Case
    {
        // Chooses the separator: backslashes for a group, slashes for a file path. The old group
        // is written with backslashes in both cases.
        bool isGroup;
        const char* text;
        const char* result; // null: no match
    };
    // Only the last part of the old group is replaced, and what follows it is kept. The match must
    // end at a separator or at the end of the text, which is why "Warmth" is left alone.
    const std::vector<Case> cases = {
        {true, "Pads\\Warm", "Pads\\Soft"},
        {true, "Pads\\Warm\\Dark", "Pads\\Soft\\Dark"},
        {true, "Pads\\Warmth", nullptr},
        {true, "Pads", nullptr},
        {false, "Pads/Warm/x.taTEST", "Pads/Soft/x.taTEST"},
        {false, "Pads/Warmth/x.taTEST", nullptr},
        {false, "Pads/Warm", "Pads/Soft"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        char out[64];
        const bool matched =
            Database2::ReplaceGroupInGroupOrPathName(c.isGroup, c.text, "Pads\\Warm", "Soft", out,
                                                     sizeof out);
        ASSERT_EQ(matched, c.result != nullptr);
        // The buffer is not initialised, so it is read only after a match has filled it.
        if (matched)
        {
            EXPECT_STREQ(out, c.result);
        }
    }
    // A result that does not fit is refused, never cut.
    char small[8];
    EXPECT_FALSE(Database2::ReplaceGroupInGroupOrPathName(true, "Pads\\Warm\\Dark", "Pads\\Warm",
                                                          "Soft", small, sizeof small));
}

// Library files keep the group in the records' tags: the renamed group must
// reach the file, for every record of the group, also those sharing one
// group entry with a record renamed before them.
TEST(Database2RenameGroup, LibraryFileDatabaseOnDisk)
{
    TempDir dir;
    // A and D share one group, B lies below it, and C only begins with the same letters. The
    // second file repeats the group in E, so the rename has to reach across files, while F sits in
    // the parent and must stay.
    ASSERT_TRUE(WriteFileBytes(dir / "Lib.taTEST",
                               TextBytes("name=A; text=a; group2=Pads\\Warm;\r\n"
                                         "name=B; text=b; group2=Pads\\Warm\\Dark;\r\n"
                                         "name=C; text=c; group2=Pads\\Warmth;\r\n"
                                         "name=D; text=d; group2=Pads\\Warm;\r\n")));
    ASSERT_TRUE(WriteFileBytes(dir / "Other.taTEST",
                               TextBytes("name=E; text=e; group2=Pads\\Warm;\r\n"
                                         "name=F; text=f; group2=Pads;\r\n")));
    TextDB db;
    db.ScanDBFiles(dir.Path().c_str(), "*.taTEST", 0);
    ASSERT_EQ(db.CountPhysicalRecords(), 6);
    db.AddGroup("Pads\\Warm\\Dark");
    db.AddGroup("Pads\\Warmth");

    // The first argument is the full group path, the second only the new last part. Zero means
    // success.
    ASSERT_EQ(db.RenameGroup("Pads\\Warm", "Soft"), 0);
    std::vector<std::string> groups;
    std::vector<bool> changed;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        groups.push_back(GroupOf(db, db.PhysicalRecordAt(i)));
        changed.push_back(db.PhysicalRecordAt(i)->IsChanged());
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"Pads\\Soft", "Pads\\Soft\\Dark", "Pads\\Warmth",
                                                "Pads\\Soft", "Pads\\Soft", "Pads"}));
    // Only changed records are flagged for writing. D and E come after A in the same group and
    // still need the flag, or their old tag would stay in the file.
    EXPECT_EQ(changed, (std::vector<bool>{true, true, false, true, true, false}));
    // FindGroupID gives a negative number for an unknown group, so the old name must have left the
    // group table as well.
    EXPECT_GE(db.FindGroupID("Pads\\Soft", nullptr), 0);
    EXPECT_LT(db.FindGroupID("Pads\\Warm", nullptr), 0);

    ASSERT_EQ(db.WriteDatabase(), 0);
    // A second database reads the files from scratch, so the comparison shows what reached the
    // disk and not what the first one holds in memory.
    TextDB again;
    again.ScanDBFiles(dir.Path().c_str(), "*.taTEST", 0);
    std::vector<std::string> reread;
    for (int i = 0; i < again.CountPhysicalRecords(); i++)
        reread.push_back(std::string(again.PhysicalRecordAt(i)->name.String()) + ":" +
                         GroupOf(again, again.PhysicalRecordAt(i)));
    EXPECT_EQ(reread, (std::vector<std::string>{"A:Pads\\Soft", "B:Pads\\Soft\\Dark",
                                                "C:Pads\\Warmth", "D:Pads\\Soft",
                                                "E:Pads\\Soft", "F:Pads"}));
}

// Three files with one record each, whose text names no group: the group comes from the folder.
// "Warmth" is the look-alike neighbour that a rename of "Warm" must not touch.
class RenameOwnFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* path : {"Pads/Warm/a.taTEST", "Pads/Warm/Dark/b.taTEST",
                                 "Pads/Warmth/c.taTEST"})
        {
            fs::create_directories(fs::path(dir / path).parent_path());
            ASSERT_TRUE(WriteFileBytes(dir / path, TextBytes("text=x;\r\n")));
        }
        db.ScanDBFiles(dir.Path().c_str(), "*.taTEST", kDBSingleRecordFiles);
        db.SetDefaultBasePathForNewRecords(dir.Path().c_str(), false);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // three records.
        ASSERT_EQ(db.CountPhysicalRecords(), 3);
        ASSERT_EQ(db.PhysicalRecordAt(0)->position, -1);
        db.AddGroup("Pads\\Warm\\Dark");
        db.AddGroup("Pads\\Warmth");
    }

    // One "group path" string per record, taken from the database's tables and not from the disk.
    // The temporary folder's prefix is cut off, leaving for example "Pads\Soft
    // /Pads/Soft/a.taTEST".
    std::vector<std::string> State() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < db.CountPhysicalRecords(); i++)
        {
            const Record2* record = db.PhysicalRecordAt(i);
            std::string path = db.FindFileOrFolder(record->fil);
            out.push_back(GroupOf(db, record) + " " + path.substr(dir.Path().size()));
        }
        return out;
    }

    // Declared before db and so destroyed after it: the database closes while its folder object
    // still exists.
    TempDir dir;
    TextDB db;
};

TEST_F(RenameOwnFiles, MovesTheFolderAndThePaths)
{
    ASSERT_EQ(db.RenameGroup("Pads\\Warm", "Soft"), 0);
    EXPECT_EQ(State(), (std::vector<std::string>{"Pads\\Soft /Pads/Soft/a.taTEST",
                                                 "Pads\\Soft\\Dark /Pads/Soft/Dark/b.taTEST",
                                                 "Pads\\Warmth /Pads/Warmth/c.taTEST"}));
    EXPECT_FALSE(fs::exists(dir / "Pads/Warm"));
    EXPECT_TRUE(fs::exists(dir / "Pads/Soft/a.taTEST"));
    EXPECT_TRUE(fs::exists(dir / "Pads/Soft/Dark/b.taTEST"));
    // Links the two halves: the path each record now names must lead to a real file.
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
        EXPECT_TRUE(fs::exists(db.FindFileOrFolder(db.PhysicalRecordAt(i)->fil)));
}

// Typed names never leave the folder, and a folder that cannot move leaves
// the tables naming the files where they are.
TEST_F(RenameOwnFiles, RefusedNamesAndFailedRenamesChangeNothing)
{
    const std::vector<std::string> before = State();
    struct Case
    {
        const char* group;
        const char* name;
        int32_t status;
    };
    // The folder is empty on purpose of the "Taken" case: a plain POSIX rename would replace an
    // empty folder, yet a refusal is expected.
    fs::create_directories(dir / "Pads/Taken");
    const std::vector<Case> cases = {
        {"Pads\\Warm", "", DB_BAD_NAME},          {"Pads\\Warm", ".", DB_BAD_NAME},
        {"Pads\\Warm", "..", DB_BAD_NAME},        {"Pads\\Warm", "a/b", DB_BAD_NAME},
        {"Pads\\Warm", "..\\..\\x", DB_BAD_NAME}, {"Pads\\Warm", "tab\there", DB_BAD_NAME},
        {"Pads\\Warm", nullptr, DB_BAD_NAME},     {"Nope", "Soft", DB_NO_SUCH_GROUP},
        {"Pads\\Warm", "Taken", DB_RENAME_FAILED},
    };
    // All cases run on one database, so a change left behind by a refused name would also show in
    // the rows after it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(db.RenameGroup(c.group, c.name), c.status);
        EXPECT_EQ(State(), before);
        EXPECT_GE(db.FindGroupID("Pads\\Warm", nullptr), 0);
    }
    // The folder vanished behind our back: the rename is reported.
    fs::rename(dir / "Pads/Warm", dir / "Pads/Moved");
    EXPECT_EQ(db.RenameGroup("Pads\\Warm", "Soft"), DB_RENAME_FAILED);
    // State reads the tables only, so it stays equal even though the folder is now called Moved.
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(fs::exists(dir / "Pads/Taken"));
}

// The database reaches its panel only through the hooks the widget library
// installs: made once, refreshed after changes, its list released before
// the windows go, deleted once with the database.
TEST(Database2ListPanel, HooksMakeRefreshReleaseAndDeleteThePanelOnce)
{
    // The hooks are lambdas without captures, as plain function pointers need, so what they touch
    // must have static storage.
    static std::vector<std::string> calls;
    static int panelObject = 0;
    // Static contents survive a repeated run of the test in the same process.
    calls.clear();
    static const Database2::ListPanelHooks hooks = {
        [](Database2*, EditorOptionsFlags options, unsigned value, Context*)
        {
            calls.push_back("create " + std::to_string(options) + " " + std::to_string(value));
            // The address serves as a mere handle; the hooks here never look behind it.
            return reinterpret_cast<DatabaseUI*>(&panelObject);
        },
        [](DatabaseUI*) { calls.push_back("refresh"); },
        [](DatabaseUI*) { calls.push_back("destroy"); },
        [](DatabaseUI*) { calls.push_back("release"); },
        nullptr,
    };
    {
        // With no hooks installed, no panel is made and releasing its list does nothing.
        TextDB bare;
        EXPECT_EQ(bare.CreateUI(0, 0, nullptr), nullptr);
        bare.ReleaseListPanelList();
    }
    Database2::SetListPanelHooks(&hooks);
    {
        TextDB db;
        // No panel exists yet, so this must not reach the release hook: the expected calls begin
        // with "create".
        db.ReleaseListPanelList();
        DatabaseUI* panel = db.CreateUI(2, 7, nullptr);
        EXPECT_EQ(db.CreateUI(2, 7, nullptr), panel);
        Record2* record = AddInGroup(db, "A", "G");
        db.ChangeRecord(record);
        // Releasing is separate from deleting. "destroy" is logged when db leaves this scope, with
        // no second "release".
        db.ReleaseListPanelList();
    }
    // The hooks are shared by all databases, so they are removed for later tests, but only after
    // db is gone, since its destructor still needs them.
    Database2::SetListPanelHooks(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"create 2 7", "refresh", "release", "destroy"}));
}
