// The phrase database: adding built-in and user phrases, finding them by
// name and group, and user phrases written to their own files and read back.
#include "PhraseDB.h"

#include "PBuffer.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "Record2.h"
#include "TagList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace
{

PhraseDef* MakeDef(const char* name, int length, bool generator)
{
    auto* def = new PhraseDef();
    def->name = name;
    def->length = length;
    if (generator)
    {
        def->flags = kPDefGenerated;
        def->controller = new PhraseController();
        def->controller->name = name;
    }
    else
    {
        def->noteList.phraseLength = length;
        def->noteList.AddEvent(PhraseNoteEvent(0, 96, 60, -1));
    }
    return def;
}

} // namespace

TEST(PhraseDB, BuiltInGeneratorsAreHiddenByName)
{
    // The database starts with the registered generators; a name among them
    // replaces that record's definition, the others are new records.
    PhraseDB db("", "Phrases.taPHRS");
    EXPECT_STREQ(db.DefaultFileExtensionForNewRecords(), "taPHRS");
    const struct
    {
        const char* name;
        bool hidden;
    } cases[] = {{"Freehand", true},
                 {"Line", true},
                 {"Rhythm Mapper", true},
                 {"Markov Melody Generator", true},
                 {"Random Note Generator", true},
                 {"Rest", false},
                 {"Rhythm Mapper 2", false}};
    for (const auto& c : cases)
        EXPECT_EQ(db.AddPhrase(true, MakeDef(c.name, 0, true), "Generators", false), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Record2* record = db.FindRecordByNameAndGroup(c.name, "Generators", nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->IsHidden(), c.hidden);
        EXPECT_TRUE(record->IsBuiltIn());
        EXPECT_EQ(record->fil, -1);
        EXPECT_STREQ(db.RecordPhysicalOrVirtualGroup(record), "Generators");
        EXPECT_STREQ(db.GetRecordObject(record)->group.String(), "Generators");
        EXPECT_STREQ(db.GetRecordObject(record)->name.String(), c.name);
    }
    EXPECT_NE(db.PhraseAt(db.CountPhysicalRecords() - 1), nullptr);
    EXPECT_EQ(db.PhraseAt(db.CountPhysicalRecords()), nullptr);
    EXPECT_EQ(db.PhraseAt(-1), nullptr);
}

TEST(PhraseDB, FindPhraseCopiesTheDefinitionWithItsGenerator)
{
    PhraseDB db("", "Phrases.taPHRS");
    PhraseDef* line = MakeDef("Line", 512, true);
    line->controller->rows.AddItem(phrase_control());
    line->controller->rows.ItemAt(0).key = "steps";
    db.AddPhrase(true, line, "\\Generators", false);
    db.AddPhrase(true, MakeDef("Rest", 0, true), "Generators", false);

    struct Case
    {
        const char* name;
        const char* group;
        int result;
        const char* found;
    };
    const Case cases[] = {
        {"LineGen", "Generators", 0, "Line"},
        // The old name maps only in its exact spelling; the search itself
        // ignores case.
        {"linegen", "Generators", -1, nullptr},
        {"LINE", "Generators", 0, "Line"},
        {"Rest", nullptr, 0, "Rest"},
        {"Rest", "Pads", -1, nullptr},
        {"Missing", "Generators", -1, nullptr},
        {nullptr, "Generators", -1, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << (c.name ? c.name : "null") << " in " << (c.group ? c.group : "null"));
        PhraseDef out;
        out.name = "untouched";
        EXPECT_EQ(db.FindPhrase(c.name, c.group, &out), c.result);
        EXPECT_STREQ(out.name.String(), c.found != nullptr ? c.found : "untouched");
        if (c.result == 0)
        {
            ASSERT_NE(out.controller, nullptr);
            Record2* stored = db.FindRecordByNameAndGroup(c.found, "Generators", nullptr);
            EXPECT_NE(out.controller, db.GetRecordObject(stored)->controller);
        }
    }
    PhraseDef copy;
    ASSERT_EQ(db.FindPhrase("LineGen", "Generators", &copy), 0);
    EXPECT_EQ(copy.length, 512);
    EXPECT_EQ(copy.controller->CountRows(), 1);
    EXPECT_EQ(db.FindPhrase("Line", "Generators", nullptr), 0);
}

TEST(PhraseDB, AddingTheSameNameReplacesTheDefinition)
{
    PhraseDB db("", "Phrases.taPHRS");
    const int registered = db.CountPhysicalRecords();
    db.AddPhrase(true, MakeDef("Own Rest", 0, true), "Generators", false);
    PhraseDef* second = MakeDef("Own Rest", 256, true);
    EXPECT_EQ(db.AddPhrase(true, second, "Generators", false), 0);
    ASSERT_EQ(db.CountPhysicalRecords(), registered + 1);
    // The first definition was freed (the sanitizer build sees a leak or a
    // double free otherwise).
    EXPECT_EQ(db.PhraseAt(registered), second);
    EXPECT_EQ(db.AddPhrase(true, second, "Generators", false), 0);
    EXPECT_EQ(db.PhraseAt(registered), second);
}

TEST(PhraseDB, UserPhrasesGoToTheirOwnFileAndReadBack)
{
    cantivo_test::TempDir dir;
    {
        PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
        PhraseDef* waltz = MakeDef("Waltz 3-4", 768, false);
        waltz->tagsText = "group=Pads; mood=calm; ";
        EXPECT_EQ(db.AddPhrase(false, waltz, "\\Pads", true), 0);
        Record2* record = db.FindRecordByNameAndGroup("Waltz 3-4", "Pads", nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->IsBuiltIn());
        EXPECT_STREQ(db.RecordPhysicalOrVirtualGroup(record), "Pads");
        EXPECT_STREQ(waltz->group.String(), "Pads");
        record->tags->AddTag("mood", "calm");
        record->tags->AddTag("group", "Pads");
        record->flags |= kRecordChanged;
        EXPECT_EQ(db.WriteDatabase(), 0);
    }
    const std::string file = dir.Path() + "/Pads/Waltz 3-4.taPHRS";
    ASSERT_TRUE(std::filesystem::exists(file)) << file;

    // A fresh database reads it: the old fraction spelling is mended, the
    // group tag is dropped, the group comes from the folder.
    PhraseDB reread(dir.Path().c_str(), "Phrases.taPHRS");
    const int registered = reread.CountPhysicalRecords();
    reread.ScanDBFiles(dir.Path().c_str(), "*.taPHRS", PhraseDB::kFlags);
    ASSERT_EQ(reread.CountPhysicalRecords(), registered + 1);
    Record2* record = reread.FindRecordByNameAndGroup("Waltz 3/4", "Pads", nullptr);
    ASSERT_NE(record, nullptr);
    PhraseDef* def = reread.GetRecordObject(record);
    EXPECT_EQ(def->length, 768);
    EXPECT_EQ(def->noteList.CountEvents(), 1);
    ASSERT_NE(record->tags, nullptr);
    EXPECT_TRUE(record->tags->HasTag("mood"));
    EXPECT_FALSE(record->tags->HasTag("group"));
    EXPECT_STREQ(reread.RecordPhysicalOrVirtualGroup(record), "Pads");
}

TEST(PhraseDB, StoredNamesAreMended)
{
    cantivo_test::TempDir dir;
    const char* const names[][2] = {
        {"Groove (6~8)", "Groove (6/8)"},
        {"Jig 6-8 (6-8)", "Jig 6/8 (6/8)"},
        {"Beat 4-4", "Beat 4/4"},
        {"Plain", "Plain"},
    };
    {
        PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
        for (const auto& name : names)
            EXPECT_EQ(db.AddPhrase(false, MakeDef(name[0], 256, false), "Old", true), 0);
    }
    PhraseDB reread(dir.Path().c_str(), "Phrases.taPHRS");
    reread.ScanDBFiles(dir.Path().c_str(), "*.taPHRS", PhraseDB::kFlags);
    for (const auto& name : names)
    {
        SCOPED_TRACE(name[0]);
        EXPECT_EQ(reread.FindPhrase(name[1], "Old", nullptr), 0);
    }
}

TEST(PhraseDB, StoredFormsAreParsedOnFirstUse)
{
    PhraseDB db("", "Phrases.taPHRS");
    PhraseDef original;
    original.name = "Stored";
    original.length = 640;
    PBuffer* flat = new PBuffer();
    ASSERT_EQ(original.FlattenBinary(flat), 0);
    auto* record = new Record2();
    record->name = "Stored";
    record->object = flat;
    record->flags = PhraseDB::kRecordFlattened;
    db.AddRecord(record);
    // A second record whose stored bytes are damaged.
    auto* damaged = new Record2();
    damaged->name = "Damaged";
    damaged->object = new PBuffer("nonsense", 8);
    damaged->flags = PhraseDB::kRecordFlattened;
    db.AddRecord(damaged);

    PhraseDef out;
    ASSERT_EQ(db.FindPhrase("Stored", nullptr, &out), 0);
    EXPECT_EQ(out.length, 640);
    EXPECT_EQ(record->flags & PhraseDB::kRecordFlattened, 0);
    EXPECT_EQ(db.GetRecordObject(damaged)->length, 0);
    EXPECT_EQ(damaged->flags & PhraseDB::kRecordFlattened, 0);

    // A record of no database gives the shared empty definition.
    Record2 stranger;
    EXPECT_NE(db.GetRecordObject(&stranger), nullptr);
    EXPECT_EQ(db.GetRecordObject(&stranger)->length, 0);
}
