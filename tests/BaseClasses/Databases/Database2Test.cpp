/*
 * Exercises the record database through small test databases that keep text objects: its name
 * tables, lookups, group descriptors, notifications, record creation, removal and writing to disk.
 * Each test builds its own TextDB, so ids, positions and held events start afresh, and many
 * expected numbers depend on the order of the calls before them. Records enter either through
 * AddRecord, with group and path set by hand, or through AddNewRecord, which derives the path and
 * may replace a record of the same name. Paths such as /db are just text, while tests that look at
 * files work inside a TempDir.
 */
#include "Database2.h"

#include "ByteSupport.h"
#include "DatabaseErrors.h"
#include "PLocker.h"
#include "PMessage.h"
#include "TagList.h"
#include "TestDatabases.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using cantivo_test::BinDB;
using cantivo_test::OtherThread;
using cantivo_test::ReadFileBytes;
using cantivo_test::TempDir;
using cantivo_test::TextBytes;
using cantivo_test::TextDB;
using cantivo_test::TextOf;
using cantivo_test::WriteFileBytes;

namespace
{

// Records every notification it gets.
struct Listener
{
    // Kept in order of arrival. Tests clear it between phases, so an expected list covers just the
    // calls since the last clear.
    std::vector<int> events;
    // Static so that it can be registered as a plain function. The user pointer is cast back
    // without a check, so the pointer given to AddSubscriber must be a Listener that is alive
    // whenever a notification goes out.
    static void Callback(Database2*, void* user, int event)
    {
        static_cast<Listener*>(user)->events.push_back(event);
    }
};

// Puts a record in by hand, without the path building, name checks and replacing that AddNewRecord
// does, so two records may share a name. A null group gives phgrp -1, and without a path fil stays
// as Make left it. The returned pointer is for looking at: the record now belongs to the database,
// which deletes its object on removal.
Record2* AddInGroup(Database2& db, const char* name, const char* group, const char* path = nullptr,
                    int16_t position = -1)
{
    Record2* record = TextDB::Make(name, name);
    record->phgrp = db.AddPhysicalOrVirtualGroup(group);
    if (path != nullptr)
        record->fil = db.AddFileOrFolder(path);
    record->position = position;
    db.AddRecord(record);
    return record;
}

bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

} // namespace

TEST(Database2Core, NewDatabaseAndTables)
{
    TextDB db;
    // A new database already knows one tag, so tags found in records are numbered from 1.
    EXPECT_EQ(db.CountUserTags(), 1);
    EXPECT_STREQ(db.UserTagAt(0), "name");
    EXPECT_EQ(db.CountPhysicalRecords(), 0);
    EXPECT_EQ(db.PhysicalRecordAt(0), nullptr);
    EXPECT_EQ(db.ListPanel(), nullptr);
    EXPECT_FALSE(db.HasBinaryRecords());
    BinDB bin;
    EXPECT_TRUE(bin.HasBinaryRecords());

    // Group-name and path tables store each text once; out-of-range ids give
    // "" and other negative ids (virtual groups) null.
    EXPECT_EQ(db.AddPhysicalOrVirtualGroup(nullptr), -1);
    // Null and empty text both give the "no group" id -1 and take no slot, which is why "Pads"
    // still gets id 0.
    EXPECT_EQ(db.AddPhysicalOrVirtualGroup(""), -1);
    EXPECT_EQ(db.AddPhysicalOrVirtualGroup("Pads"), 0);
    EXPECT_EQ(db.AddPhysicalOrVirtualGroup("Leads"), 1);
    EXPECT_EQ(db.AddPhysicalOrVirtualGroup("Pads"), 0);
    // Group names are compared with case, so "pads" is a new entry with id 2 instead of a second
    // hit on "Pads".
    EXPECT_EQ(db.AddPhysicalOrVirtualGroup("pads"), 2);
    EXPECT_STREQ(db.FindPhysicalOrVirtualGroup(1), "Leads");
    EXPECT_STREQ(db.FindPhysicalOrVirtualGroup(-1), "");
    // Ids 0 to 2 are in use, so 3 is the first one past the end.
    EXPECT_STREQ(db.FindPhysicalOrVirtualGroup(3), "");
    EXPECT_EQ(db.FindPhysicalOrVirtualGroup(-2), nullptr);

    EXPECT_EQ(db.AddFileOrFolder(nullptr), -1);
    // Paths are numbered apart from the groups: the first path gets 0 although three group names
    // are already stored.
    EXPECT_EQ(db.AddFileOrFolder("/db/a"), 0);
    EXPECT_EQ(db.AddFileOrFolder("/db/b"), 1);
    EXPECT_EQ(db.AddFileOrFolder("/db/a"), 0);
    EXPECT_STREQ(db.FindFileOrFolder(1), "/db/b");
    EXPECT_STREQ(db.FindFileOrFolder(-1), "");
    EXPECT_STREQ(db.FindFileOrFolder(2), "");
    EXPECT_EQ(db.FindFileOrFolder(-5), nullptr);
}

TEST(Database2Core, RecordsAndTagNames)
{
    TextDB db;
    Record2* a = TextDB::Make("Major", "x");
    // Of these four names just two are new: "_id" is left out and "Name" matches the built-in
    // "name".
    a->tags = new TagList("@Mood=dark; _id=3; size=2; Name=Major;");
    db.AddRecord(a);
    Record2* b = TextDB::Make("Minor", "y");
    // "@mood" matches the "@Mood" taken from the first record, whose spelling stays, so this
    // record adds "Colour" alone.
    b->tags = new TagList("@mood=light; Colour=red;");
    db.AddRecord(b);
    EXPECT_EQ(a->db, &db);
    // Names beginning with '_' stay out; names are taken once, ignoring case.
    std::vector<std::string> names;
    for (int i = 0; i < db.CountUserTags(); i++)
        names.push_back(db.UserTagAt(i));
    EXPECT_EQ(names, (std::vector<std::string>{"name", "@Mood", "size", "Colour"}));
    db.SortUserTags();
    names.clear();
    for (int i = 0; i < db.CountUserTags(); i++)
        names.push_back(db.UserTagAt(i));
    // The '@' character comes before the letters in ASCII, so "@Mood" leads, and the built-in
    // "name" loses its first place. Tag indexes taken before the sort no longer fit.
    EXPECT_EQ(names, (std::vector<std::string>{"@Mood", "Colour", "name", "size"}));

    EXPECT_EQ(db.PhysicalRecordAt(-1), nullptr);
    EXPECT_EQ(db.PhysicalRecordAt(2), nullptr);
    EXPECT_EQ(db.PhysicalRecordAt(1), b);
    // This lookup compares the object pointer, not the name. A null object finds nothing.
    EXPECT_EQ(db.FindRecordByObject(b->object), b);
    EXPECT_EQ(db.FindRecordByObject(nullptr), nullptr);
}

TEST(Database2Core, FindRecordByNameAndGroup)
{
    TextDB db;
    Record2* extended = AddInGroup(db, "Major", "Extended", "/db/Extended/Major.taTEST");
    Record2* basic = AddInGroup(db, "Major", "Basic", "/db/Basic/Major.taTEST");
    Record2* loose = AddInGroup(db, "Loose", nullptr, "/other/Loose.taTEST");

    // The record name is matched without regard to case, and a leading backslash in the group is
    // ignored.
    EXPECT_EQ(db.FindRecordByNameAndGroup("major", "\\Basic", nullptr), basic);
    // A null group means any group, so the record added first wins, here the one in "Extended".
    EXPECT_EQ(db.FindRecordByNameAndGroup("major", nullptr, nullptr), extended);
    // Unlike the record name, the group must match in case: "basic" does not find "Basic".
    EXPECT_EQ(db.FindRecordByNameAndGroup("major", "basic", nullptr), nullptr);
    // An empty group is not the same as null: it asks for a record that has no group.
    EXPECT_EQ(db.FindRecordByNameAndGroup("loose", "", nullptr), loose);
    // With a base path the record's base folder must match too.
    EXPECT_EQ(db.FindRecordByNameAndGroup("Major", "Basic", "/db"), basic);
    EXPECT_EQ(db.FindRecordByNameAndGroup("Major", "Basic", "/other"), nullptr);
    EXPECT_EQ(db.FindRecordByNameAndGroup("Loose", "", "/other"), loose);
    EXPECT_EQ(db.FindRecordByNameAndGroup(nullptr, nullptr, nullptr), nullptr);

    EXPECT_EQ(db.FindRecordByNameAndGroupID("Major", basic->phgrp), basic);
    // The lookup by group id compares the name with case, unlike FindRecordByNameAndGroup, so
    // "major" finds nothing here.
    EXPECT_EQ(db.FindRecordByNameAndGroupID("major", basic->phgrp), nullptr);
    EXPECT_EQ(db.FindRecordByNameAndGroupID("Loose", -1), loose);
}

TEST(Database2Core, SelectionAndStableSort)
{
    TextDB db;
    std::vector<Record2*> records;
    for (const char* name : {"b1", "a1", "b2", "a2", "b3"})
        records.push_back(AddInGroup(db, name, nullptr));
    EXPECT_EQ(db.GetFirstSelectedRecord(), nullptr);
    records[1]->flags |= kRecordSelected;
    records[3]->flags |= kRecordSelected;
    TList<Record2*> selected;
    // An unselected record is put in first to show that GetSelectedRecords empties the list before
    // filling it; otherwise the count would be 3.
    selected.AddItem(records[0]);
    db.GetSelectedRecords(&selected);
    ASSERT_EQ(selected.CountItems(), 2);
    EXPECT_EQ(selected.ItemAt(0), records[1]);
    EXPECT_EQ(db.CountSelectedRecords(), 2);
    EXPECT_EQ(db.GetFirstSelectedRecord(), records[1]);
    db.SetSelectionForAllRecords(true);
    EXPECT_EQ(db.CountSelectedRecords(), 5);
    db.SetSelectionForAllRecords(false);
    EXPECT_EQ(db.CountSelectedRecords(), 0);

    // Sorting by the first letter keeps records with equal keys in order.
    db.SortRecords([](Record2* x, Record2* y)
                   { return x->name.String()[0] < y->name.String()[0]; });
    std::vector<std::string> order;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
        order.push_back(db.PhysicalRecordAt(i)->name.String());
    // Before the sort the order was b1, a1, b2, a2, b3. The comparison sees just 'a' or 'b', so
    // the digits stay in rising order because equal records are not swapped.
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "b1", "b2", "b3"}));
}

TEST(Database2Groups, AddGroupCreatesParentsFirst)
{
    TextDB db;
    EXPECT_EQ(db.AddGroup(nullptr), 0);
    // Group ids start at 2 and 0 stands for no group. "A" gets 2, "A\B" gets 3 and the full name
    // 4, so in this test a descriptor's index is its id minus 2.
    EXPECT_EQ(db.AddGroup("A\\B\\C"), 4);
    ASSERT_EQ(db.CountGroupDescs(), 3);
    EXPECT_EQ(db.GroupDescAt(0)->name, "A");
    EXPECT_EQ(db.GroupDescAt(0)->id, 2);
    EXPECT_EQ(db.GroupDescAt(1)->name, "A\\B");
    EXPECT_EQ(db.GroupDescAt(2)->name, "A\\B\\C");
    EXPECT_EQ(db.AddGroup("A\\B\\C"), 4);
    // Adding a known group again raises the count of that group alone. "A" was needed as a parent
    // the first time and stays at 1.
    EXPECT_EQ(db.GroupDescAt(2)->useCount, 2);
    EXPECT_EQ(db.GroupDescAt(0)->useCount, 1);
    EXPECT_EQ(db.CountGroupDescs(), 3);
    EXPECT_STREQ(db.FindGroup(3), "A\\B");
    EXPECT_EQ(db.FindGroup(9), nullptr);
    EXPECT_EQ(db.FindGroupDesc(4), db.GroupDescAt(2));

    bool expanded = false;
    // An unknown name still writes the output flag, and sets it to true, so callers must look at
    // the returned -1 and not at the flag to tell whether the group exists.
    EXPECT_EQ(db.FindGroupID("missing", &expanded), -1);
    EXPECT_TRUE(expanded);
    EXPECT_EQ(db.FindGroupID("A\\B", &expanded), 3);
    EXPECT_FALSE(expanded);

    db.ResetGroups();
    EXPECT_EQ(db.CountGroupDescs(), 0);
    // Resetting also restarts the numbering, so group ids kept from before ResetGroups may now
    // mean another group.
    EXPECT_EQ(db.AddGroup("Z"), 2);
}

TEST(Database2Groups, ExpandStateAndArchive)
{
    TextDB db;
    auto* name = new PString("A");
    // The name has to be in the list before AddGroup runs, because a new descriptor takes its
    // expanded flag from it. The list holds pointers, so the string is made on the heap and not
    // freed here.
    db.ExpandedGroups().AddItem(name);
    db.AddGroup("A");
    db.AddGroup("B");
    EXPECT_TRUE(db.GroupDescAt(0)->expanded);
    EXPECT_FALSE(db.GroupDescAt(1)->expanded);
    EXPECT_TRUE(db.LookUpGroupIsExpanded("A"));
    EXPECT_FALSE(db.LookUpGroupIsExpanded("B"));

    db.ResetGroups();
    // State 2 expands groups whatever the list of names says: "B" is not in it and still starts
    // out expanded.
    db.SetExpandState(2);
    db.AddGroup("A");
    db.AddGroup("B");
    EXPECT_TRUE(db.GroupDescAt(0)->expanded);
    EXPECT_TRUE(db.GroupDescAt(1)->expanded);
    db.SetExpandState(1);
    // State 1 gives the opposite answer, collapsed, even for "A", whose descriptor was made
    // expanded.
    EXPECT_FALSE(db.LookUpGroupIsExpanded("A"));

    // State 0: the expanded descriptors' names go into the message.
    db.SetExpandState(0);
    // Changing the state leaves the flags of existing descriptors alone. "A" and "B" are still
    // expanded from state 2, so "A" is cleared by hand and "B" is expected in the archive.
    db.GroupDescAt(0)->expanded = false;
    db.AddGroup("C\\D");
    // The output flag of FindGroupID is optional, so null may be passed when just the id is
    // wanted.
    db.FindGroupDesc(db.FindGroupID("C\\D", nullptr))->expanded = true;
    PMessage archive;
    db.ArchiveExpandedGroups(&archive);
    EXPECT_EQ(archive.FindInt32("state", 0), 0);
    EXPECT_STREQ(archive.FindString("grp", 0), "B");
    EXPECT_STREQ(archive.FindString("grp", 1), "C\\D");
    // A null at index 2 shows that two names were stored. The parent "C" was created along with
    // "C\D" but is not expanded, so it is missing.
    EXPECT_EQ(archive.FindString("grp", 2), nullptr);

    TextDB other;
    other.UnarchiveExpandedGroups(&archive);
    EXPECT_EQ(other.ExpandState(), 0);
    EXPECT_TRUE(other.LookUpGroupIsExpanded("C\\D"));
    // An expanded subgroup does not make its parent expanded: names are looked up whole.
    EXPECT_FALSE(other.LookUpGroupIsExpanded("C"));

    // A state other than 0 archives no names and unarchives none.
    db.SetExpandState(2);
    PMessage stateOnly;
    db.ArchiveExpandedGroups(&stateOnly);
    EXPECT_EQ(stateOnly.FindInt32("state", 0), 2);
    EXPECT_EQ(stateOnly.FindString("grp", 0), nullptr);
    EXPECT_EQ(db.ExpandedGroups().CountItems(), 0);
    TextDB third;
    third.UnarchiveExpandedGroups(&stateOnly);
    EXPECT_EQ(third.ExpandState(), 2);
}

TEST(Database2Subscribers, NotificationsAndHeldEvents)
{
    TempDir dir;
    TextDB db;
    db.SetDefaultBasePathForNewRecords(dir.Path().c_str(), false);
    Listener first, second;
    db.AddSubscriber(&first, Listener::Callback);
    db.AddSubscriber(&second, Listener::Callback);

    // Right after construction event 0 counts as held.
    db.EnableUpdates(true);
    EXPECT_EQ(first.events, std::vector<int>{0});
    first.events.clear();
    second.events.clear();

    Record2* record = TextDB::Make("Pad", "p");
    ASSERT_EQ(db.AddNewRecord(record, nullptr, nullptr, false, false), 0);
    db.ChangeRecord(record);
    EXPECT_TRUE(record->IsChanged());
    // Adding the record sends 0 and changing it sends 2, one event for each call while updates are
    // on.
    EXPECT_EQ(first.events, (std::vector<int>{0, 2}));

    // Suspended: only the first event kind is remembered, then sent once.
    first.events.clear();
    second.events.clear();
    db.EnableUpdates(false);
    db.ChangeRecord(record);
    // Removal would send event 1, but 2 was held first and wins, so subscribers hear of the change
    // and not of the removal. A subscriber must not take the event after a suspension as the full
    // story.
    db.RemoveRecord(record);
    EXPECT_TRUE(first.events.empty());
    db.EnableUpdates(true);
    EXPECT_EQ(first.events, std::vector<int>{2});
    EXPECT_EQ(second.events, std::vector<int>{2});
    // The held event stays until the next suspension.
    db.EnableUpdates(true);
    EXPECT_EQ(first.events, (std::vector<int>{2, 2}));

    // The same user data may be registered twice; removal takes the first.
    first.events.clear();
    second.events.clear();
    db.AddSubscriber(&first, Listener::Callback);
    db.RemoveSubscriber(&first);
    // Of the two registrations of the first listener one is left, so it gets 7 once, not twice.
    db.CallSubscribers(7);
    EXPECT_EQ(first.events, std::vector<int>{7});
    EXPECT_EQ(second.events, std::vector<int>{7});
    db.RemoveSubscriber(&first);
    // By now no registration with this user data is left, and the call does nothing.
    db.RemoveSubscriber(&first);
    db.CallSubscribers(8);
    EXPECT_EQ(first.events, std::vector<int>{7});
}

TEST(Database2Subscribers, RemoveAllRecordsNotifiesNobody)
{
    TextDB db;
    for (const char* name : {"a", "b", "c"})
        AddInGroup(db, name, nullptr);
    Listener listener;
    db.AddSubscriber(&listener, Listener::Callback);
    db.RemoveAllRecords();
    EXPECT_EQ(db.CountPhysicalRecords(), 0);
    // Each of the three records had its own object, and the database deleted them along with the
    // records.
    EXPECT_EQ(db.DeletedObjects(), 3);
    EXPECT_TRUE(listener.events.empty());
    EXPECT_TRUE(db.UpdatesEnabled());
}

TEST(Database2NewRecords, OwnFilePaths)
{
    struct Case
    {
        const char* name;
        const char* group;
        bool noFolder;
        const char* path;
    };
    // A backslash in a group starts a new folder, while '/' in a name or group becomes '^' so that
    // it cannot. ':' and '?' are replaced by multi-byte characters. The literal in the last case
    // is split because "A" is a hexadecimal digit and would otherwise be read as part of the
    // escape before it.
    const std::vector<Case> cases = {
        {"Pad", "Warm", false, "/db/Warm/Pad.taCHRD"},
        {"A/B", "Warm", false, "/db/Warm/A^B.taCHRD"},
        {"Deep", "Warm\\Soft", false, "/db/Warm/Soft/Deep.taCHRD"},
        {"Slash", "Pads/Warm", false, "/db/Pads^Warm/Slash.taCHRD"},
        {"Flat", "Warm", true, "/db/Flat.taCHRD"},
        {"Top", nullptr, false, "/db/Top.taCHRD"},
        {"Lead", "\\Pads", false, "/db/Pads/Lead.taCHRD"},
        {"What?", "Q:A", false,
         "/db/Q\xEA\x9E\x89"
         "A/What\xE2\x81\x87.taCHRD"},
    };
    TextDB db;
    db.SetDefaultBasePathForNewRecords("/db", false);
    db.SetDefaultFileExtensionForNewRecords("taCHRD");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Record2* record = TextDB::Make(c.name, "x");
        ASSERT_EQ(db.AddNewRecord(record, c.group, nullptr, c.noFolder, false), 0);
        EXPECT_STREQ(db.FindFileOrFolder(record->fil), c.path);
        // A record in a file of its own has position -1; numbers from 0 up are for library files.
        EXPECT_EQ(record->position, -1);
        // The group keeps the text it was given, including a leading backslash; just the path gets
        // the converted form.
        EXPECT_STREQ(db.RecordPhysicalOrVirtualGroup(record), c.group != nullptr ? c.group : "");
        ASSERT_NE(record->tags, nullptr);
        const PString date = record->tags->TagValue("creationdate");
        const PString dateTime = record->tags->TagValue("creationdatetime");
        EXPECT_EQ(date.Length(), 10);
        EXPECT_EQ(dateTime.Length(), 19);
        // Both tags come from the same moment: the first 10 of the 19 characters in the date and
        // time are the date.
        EXPECT_EQ(PString(dateTime.String(), 10), date);
    }
    // A record whose tags already carry a date keeps it.
    Record2* dated = TextDB::Make("Dated", "x");
    dated->tags = new TagList("creationdate=2001-02-03;");
    ASSERT_EQ(db.AddNewRecord(dated, nullptr, nullptr, false, false), 0);
    // The date already present also keeps "creationdatetime" from being added, so the tag text
    // holds a single entry.
    EXPECT_EQ(dated->tags->TagsToText(), "creationdate=2001-02-03; ");
}

// Names that users type must not lead out of the database's folder, nor
// into names the scanner never reads (dot names).
TEST(Database2NewRecords, RefusesNamesThatLeaveTheFolder)
{
    struct Case
    {
        const char* name;
        const char* group;
        int32_t status;
    };
    // Each part of a group is checked on its own: "Warm\.." is refused although it would end up in
    // the base folder again. A backslash in a record name is refused, whereas '/' is merely
    // replaced.
    const std::vector<Case> cases = {
        {"..", "Warm", DB_BAD_NAME},      {".", nullptr, DB_BAD_NAME},
        {"", "Warm", DB_BAD_NAME},        {".hidden", nullptr, DB_BAD_NAME},
        {"a\\b", nullptr, DB_BAD_NAME},   {"Pad", "..", DB_BAD_NAME},
        {"Pad", "Warm\\..", DB_BAD_NAME}, {"Pad", "..\\..\\etc", DB_BAD_NAME},
        {"Pad", ".git", DB_BAD_NAME},
    };
    TextDB db;
    db.SetDefaultBasePathForNewRecords("/db", false);
    for (const Case& c : cases)
    {
        // A null group cannot be appended to a std::string, hence the substitute text.
        SCOPED_TRACE(std::string(c.name) + " in " + (c.group != nullptr ? c.group : "(none)"));
        Record2* record = TextDB::Make(c.name, "x");
        EXPECT_EQ(db.AddNewRecord(record, c.group, nullptr, false, false), c.status);
        EXPECT_EQ(db.CountPhysicalRecords(), 0);
        // A refused record was not taken over, so the caller still owns it. Its object is freed
        // through the database first, while the record still points to it.
        db.DeleteRecordObject(record);
        delete record;
    }
    // Without a base folder there is nowhere to put a record of its own.
    TextDB noBase;
    Record2* record = TextDB::Make("Pad", "x");
    EXPECT_EQ(noBase.AddNewRecord(record, nullptr, nullptr, false, false), DB_PATH_OUTSIDE);
    noBase.DeleteRecordObject(record);
    delete record;
}

TEST(Database2NewRecords, IntoALibraryFile)
{
    TextDB db;
    // With true the default path names one library file that new records share, instead of a
    // folder that gets a file for each.
    db.SetDefaultBasePathForNewRecords("/db/Lib.taTEST", true);
    for (const char* name : {"r0", "r1", "r2"})
        ASSERT_EQ(db.AddNewRecord(TextDB::Make(name, "x"), nullptr, nullptr, false, false), 0);
    Record2* fourth = TextDB::Make("r3", "x");
    ASSERT_EQ(db.AddNewRecord(fourth, nullptr, nullptr, false, false), 0);
    // Positions continue from what the file already holds: r0 to r2 took 0 to 2, so this one gets
    // 3.
    EXPECT_EQ(fourth->position, 3);
    EXPECT_STREQ(db.FindFileOrFolder(fourth->fil), "/db/Lib.taTEST");

    // A given base path names the library file too.
    Record2* other = TextDB::Make("o", "x");
    ASSERT_EQ(db.AddNewRecord(other, "G", "/db/Other.taTEST", false, false), 0);
    // Positions are counted separately for each file, so the first record in Other.taTEST starts
    // at 0 again.
    EXPECT_EQ(other->position, 0);
    EXPECT_STREQ(db.FindFileOrFolder(other->fil), "/db/Other.taTEST");

    // A record of the same name replaces the one in that file.
    Record2* again = TextDB::Make("R1", "new");
    ASSERT_EQ(db.AddNewRecord(again, nullptr, nullptr, false, false), 0);
    // "R1" took the place of "r1", as names match without regard to case. Left are r0, r2, r3 and
    // R1; the record in Other.taTEST is not counted.
    EXPECT_EQ(db.CountRecordsInTheSameFile("/db/Lib.taTEST"), 4);
    EXPECT_EQ(db.FindRecordByNameAndGroup("r1", "", nullptr), again);
    // Record 0 is r0, which was not replaced itself but shares the library file.
    EXPECT_TRUE(db.PhysicalRecordAt(0)->IsChanged());
}

TEST(Database2Remove, LibraryFilesAndBackups)
{
    TempDir dir;
    const std::string lone = dir / "Lone.taTEST";
    const std::string shared = dir / "Shared.taTEST";
    ASSERT_TRUE(WriteFileBytes(lone, TextBytes("name=\"L\"; text=\"l\";\r\n")));
    ASSERT_TRUE(WriteFileBytes(shared, TextBytes("x")));
    // An older backup is put there beforehand so that the removal has something to overwrite.
    ASSERT_TRUE(WriteFileBytes(dir / ".Lone.taTEST", TextBytes("older backup")));

    TextDB db;
    Listener listener;
    db.AddSubscriber(&listener, Listener::Callback);
    Record2* only = AddInGroup(db, "L", nullptr, lone.c_str(), 0);
    Record2* s0 = AddInGroup(db, "S0", nullptr, shared.c_str(), 0);
    Record2* s1 = AddInGroup(db, "S1", nullptr, shared.c_str(), 1);

    // The only record of a file: the file becomes a dot-named backup,
    // replacing an older one.
    db.RemoveRecord(only);
    EXPECT_FALSE(Exists(lone));
    EXPECT_EQ(ReadFileBytes(dir / ".Lone.taTEST"), TextBytes("name=\"L\"; text=\"l\";\r\n"));
    EXPECT_EQ(listener.events, std::vector<int>{1});

    // One of several: another record is marked for the rewrite instead.
    db.RemoveRecord(s0);
    EXPECT_TRUE(Exists(shared));
    EXPECT_FALSE(Exists(dir / ".Shared.taTEST"));
    EXPECT_TRUE(s1->IsChanged());
    EXPECT_EQ(db.CountPhysicalRecords(), 1);
    // Both removed records had their objects deleted, whether their file was moved away or kept.
    EXPECT_EQ(db.DeletedObjects(), 2);

    db.RemoveRecord(nullptr);
    // A record of another database is not ours to delete.
    Record2 stranger;
    db.RemoveRecordFromDB(&stranger);
    EXPECT_EQ(db.CountPhysicalRecords(), 1);
}

TEST(Database2Remove, NothingWhileAnotherThreadHoldsTheReservation)
{
    TempDir dir;
    TextDB db;
    db.SetDefaultBasePathForNewRecords(dir.Path().c_str(), false);
    Record2* a = AddInGroup(db, "a", nullptr, (dir / "a.taTEST").c_str());
    AddInGroup(db, "b", nullptr, (dir / "b.taTEST").c_str());
    OtherThread other;
    // From here on the lock is reserved for the other thread, and the removals below return
    // without doing anything, as the count of 2 shows.
    db.Locker()->AllowLockingForOneThread(other.Id());
    db.RemoveRecord(a);
    db.RemoveRecordFromDB(a);
    db.RemoveAllRecords();
    EXPECT_EQ(db.CountPhysicalRecords(), 2);
    Record2* extra = TextDB::Make("c", "x");
    // Replacing a record needs the lock too.
    Record2* same = TextDB::Make("a", "x");
    // A record named "a" exists, so this add would have to replace it and fails. The caller keeps
    // the new record and frees it.
    EXPECT_EQ(db.AddNewRecord(same, nullptr, nullptr, false, false), DB_LOCK_RESERVED);
    db.DeleteRecordObject(same);
    delete same;
    // The name "c" is new, so nothing has to be removed and the add succeeds despite the
    // reservation. The database now has three records.
    EXPECT_EQ(db.AddNewRecord(extra, nullptr, nullptr, false, false), 0);

    // Passing 0 lifts the reservation, so the next removal works and brings the three records down
    // to two.
    db.Locker()->AllowLockingForOneThread(0);
    db.RemoveRecord(a);
    EXPECT_EQ(db.CountPhysicalRecords(), 2);
}

// A record that replaces another of the same name never moves the old file
// away before it has been written itself.
TEST(Database2Replace, OldFileStaysUntilTheNewRecordIsWritten)
{
    TempDir dir;
    TextDB db;
    db.SetDefaultBasePathForNewRecords(dir.Path().c_str(), false);
    const std::string path = dir / "Warm/Pad.taTEST";
    Record2* first = TextDB::Make("Pad", "first");
    first->flags |= kRecordChanged;
    // The last argument asks for writing at once, so the file exists when the call returns.
    ASSERT_EQ(db.AddNewRecord(first, "Warm", nullptr, false, true), 0);
    const auto firstBytes = ReadFileBytes(path);
    ASSERT_FALSE(firstBytes.empty());

    // Same path: the file is replaced by the write, never renamed away.
    Record2* second = TextDB::Make("Pad", "second");
    second->flags |= kRecordChanged;
    // Now without writing: the new record replaces the first in memory, while the file keeps its
    // old bytes until WriteDatabase.
    ASSERT_EQ(db.AddNewRecord(second, "Warm", nullptr, false, false), 0);
    EXPECT_EQ(db.CountPhysicalRecords(), 1);
    EXPECT_EQ(ReadFileBytes(path), firstBytes);
    EXPECT_FALSE(Exists(dir / "Warm/.Pad.taTEST"));
    ASSERT_EQ(db.WriteDatabase(), 0);
    EXPECT_NE(ReadFileBytes(path), firstBytes);
    EXPECT_FALSE(Exists(dir / "Warm/.Pad.taTEST"));

    // Another path (an older extension): the old file becomes a backup only
    // after the new one is on disk, and stays when that write fails.
    const std::string old = dir / "Lead.taOLD";
    ASSERT_TRUE(WriteFileBytes(old, TextBytes("name=\"Lead\"; text=\"old\";\r\n")));
    // Loading the old file gives the database a "Lead" with the extension taOLD, so the new "Lead"
    // replaces a record whose path differs from its own.
    ASSERT_EQ(db.AddDBFile_SingleRecord(dir.Path().c_str(), old.c_str(), 0), 0);
    db.SetDefaultFileExtensionForNewRecords("taTEST");
    // Make the new path unwritable: a folder stands there.
    std::filesystem::create_directories(dir / "Lead.taTEST");
    Record2* lead = TextDB::Make("Lead", "new");
    lead->flags |= kRecordChanged;
    // Unlike a refused name, a failed write leaves the record in the database and marked changed.
    // It must not be deleted here, and a later WriteDatabase tries again.
    EXPECT_EQ(db.AddNewRecord(lead, nullptr, nullptr, false, true), DB_WRITE_FAILED);
    EXPECT_TRUE(Exists(old));
    EXPECT_TRUE(lead->IsChanged());
    // With the folder gone the retry can succeed, and just then is the old file moved to its
    // backup name.
    std::filesystem::remove(dir / "Lead.taTEST");
    ASSERT_EQ(db.WriteDatabase(), 0);
    EXPECT_FALSE(Exists(old));
    EXPECT_TRUE(Exists(dir / ".Lead.taOLD"));
    EXPECT_TRUE(Exists(dir / "Lead.taTEST"));
    EXPECT_FALSE(lead->IsChanged());
}

TEST(Database2Replace, RemovingAReplacementBacksUpWhatItReplaced)
{
    TempDir dir;
    TextDB db;
    db.SetDefaultBasePathForNewRecords(dir.Path().c_str(), false);
    const std::string old = dir / "Lead.taOLD";
    ASSERT_TRUE(WriteFileBytes(old, TextBytes("name=\"Lead\"; text=\"old\";\r\n")));
    ASSERT_EQ(db.AddDBFile_SingleRecord(dir.Path().c_str(), old.c_str(), 0), 0);
    db.SetDefaultFileExtensionForNewRecords("taTEST");
    Record2* lead = TextDB::Make("Lead", "new");
    // Nothing is written here, so the replaced file is still the one on disk, and the new record
    // has to remember it for its own removal.
    ASSERT_EQ(db.AddNewRecord(lead, nullptr, nullptr, false, false), 0);
    EXPECT_TRUE(Exists(old));
    // The user deletes the record: both versions go.
    db.RemoveRecord(lead);
    EXPECT_FALSE(Exists(old));
    EXPECT_TRUE(Exists(dir / ".Lead.taOLD"));
}
