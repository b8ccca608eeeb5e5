// The phrase database: adding built-in and user phrases, finding them by
// name and group, and user phrases written to their own files and read back.
#include "PhraseDB.h"

#include "DatabaseErrors.h"
#include "PBuffer.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "Record2.h"
#include "RhythmGeneratorList.h"
#include "SuperRhythm.h"
#include "TagList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Makes a definition on the heap. The database takes it over through AddPhrase or ReplacePhrase;
// Payload deletes what it is given. A generator gets a flag and a controller, another phrase gets
// a single note event, which tests count after reading back.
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
        // The length is held twice, in the definition and in its note list, so both are set to the
        // same value.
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
    // "Rhythm Mapper 2" begins with a hidden name but stays visible, so the whole name has to
    // match.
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
    // Valid indexes run from 0 to the count less one; the count itself and -1 give null instead of
    // reading outside the list.
    EXPECT_NE(db.PhraseAt(db.CountPhysicalRecords() - 1), nullptr);
    EXPECT_EQ(db.PhraseAt(db.CountPhysicalRecords()), nullptr);
    EXPECT_EQ(db.PhraseAt(-1), nullptr);
}

TEST(PhraseDB, FindPhraseCopiesTheDefinitionWithItsGenerator)
{
    PhraseDB db("", "Phrases.taPHRS");
    // The length and the one row are marks to look for in the copy at the end of the test.
    PhraseDef* line = MakeDef("Line", 512, true);
    line->controller->rows.AddItem(phrase_control());
    line->controller->rows.ItemAt(0).key = "steps";
    // The leading backslash is dropped from the group, which is why the searches for "Generators"
    // below find this record.
    db.AddPhrase(true, line, "\\Generators", false);
    db.AddPhrase(true, MakeDef("Rest", 0, true), "Generators", false);

    // A null group searches every group, while a null name finds nothing. "LineGen" is an old name
    // that leads to "Line".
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
        // A name no search can produce, to show that a failed search leaves the caller's
        // definition as it was.
        out.name = "untouched";
        EXPECT_EQ(db.FindPhrase(c.name, c.group, &out), c.result);
        EXPECT_STREQ(out.name.String(), c.found != nullptr ? c.found : "untouched");
        if (c.result == 0)
        {
            ASSERT_NE(out.controller, nullptr);
            Record2* stored = db.FindRecordByNameAndGroup(c.found, "Generators", nullptr);
            // The copy needs a controller of its own. With a shared one, changing or destroying
            // the copy would reach into the database's record.
            EXPECT_NE(out.controller, db.GetRecordObject(stored)->controller);
        }
    }
    PhraseDef copy;
    ASSERT_EQ(db.FindPhrase("LineGen", "Generators", &copy), 0);
    EXPECT_EQ(copy.length, 512);
    EXPECT_EQ(copy.controller->CountRows(), 1);
    // With a null output the call just tells whether the phrase exists.
    EXPECT_EQ(db.FindPhrase("Line", "Generators", nullptr), 0);
}

TEST(PhraseDB, AddingTheSameNameReplacesTheDefinition)
{
    PhraseDB db("", "Phrases.taPHRS");
    // The constructor has already added the generators, so this count is also the index the first
    // new record will get.
    const int registered = db.CountPhysicalRecords();
    db.AddPhrase(true, MakeDef("Own Rest", 0, true), "Generators", false);
    PhraseDef* second = MakeDef("Own Rest", 256, true);
    EXPECT_EQ(db.AddPhrase(true, second, "Generators", false), 0);
    // Two calls with one name and group leave one record more than at the start, not two.
    ASSERT_EQ(db.CountPhysicalRecords(), registered + 1);
    // The first definition was freed (the sanitizer build sees a leak or a
    // double free otherwise).
    EXPECT_EQ(db.PhraseAt(registered), second);
    // Here the record is given the definition it already holds. Freeing the old one without
    // comparing the pointers would leave the record with freed memory.
    EXPECT_EQ(db.AddPhrase(true, second, "Generators", false), 0);
    EXPECT_EQ(db.PhraseAt(registered), second);
}

TEST(PhraseDB, UserPhrasesGoToTheirOwnFileAndReadBack)
{
    cantivo_test::TempDir dir;
    {
        // This database is closed at the end of the block, so whatever the second one knows must
        // have come from the disk.
        PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
        PhraseDef* waltz = MakeDef("Waltz 3-4", 768, false);
        waltz->tagsText = "group=Pads; group2=Soft; mood=calm; ";
        // The last argument asks for the file to be written at once. The name uses '-' because a
        // '/' would split the file name into a folder and a file.
        EXPECT_EQ(db.AddPhrase(false, waltz, "\\Pads", true), 0);
        Record2* record = db.FindRecordByNameAndGroup("Waltz 3-4", "Pads", nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->IsBuiltIn());
        EXPECT_STREQ(db.RecordPhysicalOrVirtualGroup(record), "Pads");
        EXPECT_STREQ(waltz->group.String(), "Pads");
        // These tags go on after AddPhrase has written the file, so the changed flag below marks
        // the record as having something new for WriteDatabase to save.
        record->tags->AddTag("mood", "calm");
        record->tags->AddTag("group", "Pads");
        record->tags->AddTag("group2", "Soft");
        record->flags |= kRecordChanged;
        EXPECT_EQ(db.WriteDatabase(), 0);
    }
    // The path is made of the base folder, the group as a subfolder, the phrase name and the
    // extension.
    const std::string file = dir.Path() + "/Pads/Waltz 3-4.taPHRS";
    ASSERT_TRUE(std::filesystem::exists(file)) << file;

    // A fresh database reads it: the old fraction spelling is mended, the
    // group tag is dropped, the group comes from the folder.
    PhraseDB reread(dir.Path().c_str(), "Phrases.taPHRS");
    // Taken before the scan, because the constructor adds the generators without reading a file.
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
    // A negative index means the tag was not found, so "group2" is dropped on reading just as
    // "group" is, while "mood" is kept.
    EXPECT_LT(record->tags->FindExactTagIndex("group2"), 0);
    EXPECT_STREQ(reread.RecordPhysicalOrVirtualGroup(record), "Pads");
}

TEST(PhraseDB, StoredNamesAreMended)
{
    cantivo_test::TempDir dir;
    // Each pair is the name as stored and the name after reading. Both '-' and '~' between the two
    // numbers become '/', inside brackets or not, and each fraction in a name is mended: "Run 3-16
    // (3-16) 1-8" has three. A name without one stays as it is.
    const char* const names[][2] = {
        {"Groove (6~8)", "Groove (6/8)"},   {"Jig 6-8 (6-8)", "Jig 6/8 (6/8)"},
        {"Beat 4-4", "Beat 4/4"},           {"Half 1~2 (1-2)", "Half 1/2 (1/2)"},
        {"Odd (5-4) 5~4", "Odd (5/4) 5/4"}, {"Run 3-16 (3-16) 1-8", "Run 3/16 (3/16) 1/8"},
        {"Swing 2~4 3~8", "Swing 2/4 3/8"}, {"Plain", "Plain"},
    };
    {
        // The names are stored in their old spelling; the mending is looked for in the second
        // database, which reads the files.
        PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
        for (const auto& name : names)
            EXPECT_EQ(db.AddPhrase(false, MakeDef(name[0], 256, false), "Old", true), 0);
    }
    PhraseDB reread(dir.Path().c_str(), "Phrases.taPHRS");
    reread.ScanDBFiles(dir.Path().c_str(), "*.taPHRS", PhraseDB::kFlags);
    for (const auto& name : names)
    {
        SCOPED_TRACE(name[0]);
        // Searching by the new spelling shows that the record is filed under the mended name, not
        // just its definition.
        EXPECT_EQ(reread.FindPhrase(name[1], "Old", nullptr), 0);
    }
}

TEST(PhraseDB, StoredFormsAreParsedOnFirstUse)
{
    PhraseDB db("", "Phrases.taPHRS");
    PhraseDef original;
    original.name = "Stored";
    original.length = 640;
    // Allocated with new because the record keeps this pointer as its object until the stored form
    // is parsed.
    PBuffer* flat = new PBuffer();
    ASSERT_EQ(original.FlattenBinary(flat), 0);
    auto* record = new Record2();
    record->name = "Stored";
    record->object = flat;
    // The flag says that object points to a PBuffer and not to a PhraseDef. It has to be set
    // before the record is used, or the bytes would be taken for a definition.
    record->flags = PhraseDB::kRecordFlattened;
    db.AddRecord(record);
    // A second record whose stored bytes are damaged.
    auto* damaged = new Record2();
    damaged->name = "Damaged";
    damaged->object = new PBuffer("nonsense", 8);
    damaged->flags = PhraseDB::kRecordFlattened;
    db.AddRecord(damaged);

    PhraseDef out;
    // Finding the phrase is what parses it: the length 640 arrives in the output, and the flag is
    // cleared on the record.
    ASSERT_EQ(db.FindPhrase("Stored", nullptr, &out), 0);
    EXPECT_EQ(out.length, 640);
    EXPECT_EQ(record->flags & PhraseDB::kRecordFlattened, 0);
    // Bytes that cannot be parsed give an empty definition of length 0. The flag is cleared here
    // too, so the record no longer counts as stored and callers still get a usable pointer.
    EXPECT_EQ(db.GetRecordObject(damaged)->length, 0);
    EXPECT_EQ(damaged->flags & PhraseDB::kRecordFlattened, 0);

    // A record of no database gives the shared empty definition.
    Record2 stranger;
    EXPECT_NE(db.GetRecordObject(&stranger), nullptr);
    EXPECT_EQ(db.GetRecordObject(&stranger)->length, 0);
}

namespace
{

namespace fs = std::filesystem;

// The names of the records a database read from files, in record
// order (the built-in generators left out).
std::vector<std::string> ReadNames(PhraseDB& db)
{
    std::vector<std::string> names;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        Record2* record = db.PhysicalRecordAt(i);
        // The name is taken from the definition and not from the record, so a record still in
        // stored form is parsed on the way.
        if (!record->IsBuiltIn())
            names.push_back(db.GetRecordObject(record)->name.String());
    }
    return names;
}

// Makes the two ways of getting no text visible: a refused token comes back as "<false>", and one
// accepted without writing anything as "unset". An empty string therefore means the database
// really wrote an empty text.
std::string Token(PhraseDB& db, Record2* record, const char* token)
{
    char out[256] = "unset";
    if (!db.SynthesizeToken(record, token, out, sizeof(out)))
        return "<false>";
    return out;
}

// "TABN" and the definitions back to back, as a library's payload.
std::vector<unsigned char> Payload(std::initializer_list<PhraseDef*> defs)
{
    PBuffer buffer;
    // Going through std::string leaves out the literal's closing zero, so exactly four bytes come
    // before the first definition.
    for (char c : std::string("TABN"))
        buffer += c;
    for (PhraseDef* def : defs)
    {
        EXPECT_EQ(def->FlattenBinary(&buffer), 0);
        // The definitions are used up here, so callers can pass MakeDef results directly.
        delete def;
    }
    // The bytes are copied out because the buffer and its memory are gone once the function
    // returns.
    const auto* data = static_cast<const unsigned char*>(buffer.Data());
    return std::vector<unsigned char>(data, data + buffer.WrittenSize());
}

} // namespace

TEST(PhraseDB, ConstructionSetsUpTheBuiltInGenerators)
{
    PhraseDB db("", "Phrases.taPHRS");
    TList<PhraseDef*> generators;
    ASSERT_EQ(db.FindPhraseGenerators(&generators), 0);
    ASSERT_EQ(generators.CountItems(), 24);
    ASSERT_EQ(db.CountPhysicalRecords(), 24);
    // Registration order: the first and last phrase generators.
    EXPECT_STREQ(generators.ItemAt(0)->name.String(), "Chord Generator");
    EXPECT_STREQ(generators.ItemAt(23)->name.String(), "Random Note Generator");
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        Record2* record = db.PhysicalRecordAt(i);
        SCOPED_TRACE(record->name.String());
        // The same pointer in both lists: the record holds the registered definition itself, and
        // records and generators share one order.
        EXPECT_EQ(db.GetRecordObject(record), generators.ItemAt(i));
        EXPECT_TRUE(record->IsBuiltIn());
        EXPECT_STREQ(db.RecordPhysicalOrVirtualGroup(record), "Generators");
        const bool hidden = record->name == "Rhythm Mapper" ||
                            record->name == "Markov Melody Generator" ||
                            record->name == "Random Note Generator";
        EXPECT_EQ(record->IsHidden(), hidden);
        EXPECT_EQ(Token(db, record, "phrasekind"), "1");
        // Only a generator with a length shows it.
        const int length = db.GetRecordObject(record)->length;
        EXPECT_EQ(Token(db, record, "namewithlength"),
                  length == 0 ? std::string(record->name.String())
                              : std::string(record->name.String()) + "  [c:00340000](" +
                                    GetLengthString(length).String() + ")");
        // The shift gives whole units of 256 ticks and drops the rest: 384 gives 1 and 640 gives
        // 2. A length of 0 gives an empty text, not "0".
        EXPECT_EQ(Token(db, record, "length"), length == 0 ? "" : std::to_string(length >> 8));
        EXPECT_EQ(Token(db, record, "lengthbeats"),
                  length == 0 ? "" : GetLengthString(length).String());
    }

    // Both container samples are copies of "Generic Generator", four beats.
    PhraseDef container;
    ASSERT_EQ(db.FindPhrase("Phrase Container", "Generators", &container), 0);
    // Looks at the record's own controller instead of the copy made above, since the samples are
    // compared with what the database holds.
    const PhraseController* c =
        db.GetRecordObject(db.FindRecordByNameAndGroup("Phrase Container", "Generators", nullptr))
            ->controller;
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->subphrase_defs);
    ASSERT_TRUE(c->subphrase_instances);
    ASSERT_EQ(c->subphrase_defs->CountItems(), 2);
    Record2* generic = db.FindRecordByNameAndGroup("Generic Generator", "Generators", nullptr);
    // Each sample must be a separate definition with a separate controller. Its length of 1024 is
    // four times 256 ticks, the length GetLengthString writes as 1/4.
    for (PhraseDef* sample : *c->subphrase_defs)
    {
        EXPECT_STREQ(sample->name.String(), "Generic Generator");
        EXPECT_EQ(sample->length, 1024);
        EXPECT_NE(sample, db.GetRecordObject(generic));
        ASSERT_NE(sample->controller, nullptr);
        EXPECT_NE(sample->controller, db.GetRecordObject(generic)->controller);
    }
    // The length was set on the copies; the registered generator they came from still has none.
    EXPECT_EQ(db.GetRecordObject(generic)->length, 0);
}

TEST(PhraseDB, PercussionGeneratorGetsThreeRows)
{
    PhraseDB db("", "Phrases.taPHRS");
    Record2* record = db.FindRecordByNameAndGroup("Percussion Generator", "Generators", nullptr);
    ASSERT_NE(record, nullptr);
    const PhraseController* c = db.GetRecordObject(record)->controller;
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->percussion);
    ASSERT_EQ(c->percussion->CountItems(), 3);
    // The expected rows in their order. A null preset marks the row that is checked through its
    // parameters, so its last two numbers are not compared. The offset 128 is an eighth note, as
    // GetLengthString writes that length as 1/8.
    const struct
    {
        int16_t note;
        uint32_t offset;
        const char* generator;
        const char* preset;
        int32_t noteLimit;
        float expectedness;
    } rows[] = {
        {42, 0, "Rhythm Lab", "1/4 and 1/8 and 1/16", 10, 0.8f},
        {38, 128, "Subdivision", nullptr, 0, 0.0f},
        {36, 0, "Rhythm Lab", "1/4 and 1/8", 4, 0.7f},
    };
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        const PercussionTrackInfo* row = c->percussion->ItemAt(i);
        EXPECT_FALSE(row->muted);
        EXPECT_FALSE(row->seed_locked);
        EXPECT_FALSE(row->flag3);
        EXPECT_EQ(row->note, rows[i].note);
        EXPECT_EQ(row->offset, rows[i].offset);
        PhraseController* generator = row->controller.get();
        ASSERT_NE(generator, nullptr);
        EXPECT_STREQ(generator->name.String(), rows[i].generator);
        // Four quarter notes of 256 ticks each, the same for every row.
        EXPECT_EQ(generator->rhythm_length, 1024);
        EXPECT_FALSE(generator->scale_to_fit);
        // A copy, never the registered generator itself.
        EXPECT_NE(generator, FindRhythmGenerator(rows[i].generator));
        if (rows[i].preset != nullptr)
        {
            ASSERT_TRUE(generator->super_rhythm);
            // Compared by address: the row refers to the preset that GetRhythmPreset returns and
            // not to a copy of it.
            EXPECT_EQ(generator->super_rhythm->presets[0], GetRhythmPreset(rows[i].preset));
            EXPECT_EQ(generator->super_rhythm->noteLimit, rows[i].noteLimit);
            EXPECT_FLOAT_EQ(generator->super_rhythm->expectedness, rows[i].expectedness);
        }
        else
        {
            // FindParameter gives an index, negative when there is no such parameter, so both are
            // checked before GetValue uses them.
            ASSERT_GE(generator->FindParameter("mode"), 0);
            ASSERT_GE(generator->FindParameter("numsub"), 0);
            EXPECT_EQ(generator->GetValue(generator->FindParameter("mode")), 1.0f);
            EXPECT_EQ(generator->GetValue(generator->FindParameter("numsub")), 3.0f);
        }
    }
}

TEST(PhraseDB, LengthStrings)
{
    // Lengths are counted in sixteenths of 64 ticks and the remainder is dropped: 63 gives "0" and
    // 100 gives "1/16". Fractions are not always reduced as far as possible: 384 is "3/8", but 512
    // stays "2/4" and 700, with ten full sixteenths, stays "10/16". A negative length gives "---".
    const struct
    {
        int ticks;
        const char* text;
    } cases[] = {{-1, "---"},   {0, "0"},     {40, "0"},     {63, "0"},    {64, "1/16"},
                 {100, "1/16"}, {128, "1/8"}, {192, "3/16"}, {256, "1/4"}, {320, "5/16"},
                 {384, "3/8"},  {512, "2/4"}, {700, "10/16"}};
    for (const auto& c : cases)
        EXPECT_STREQ(GetLengthString(c.ticks).String(), c.text) << c.ticks;
}

TEST(PhraseDB, TokensOfUserPhrases)
{
    cantivo_test::TempDir dir;
    PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
    // An empty group places the file directly in the base folder.
    ASSERT_EQ(db.AddPhrase(false, MakeDef("Intro", 384, false), "", true), 0);
    ASSERT_EQ(db.AddPhrase(false, MakeDef("Long", 640, false), "", true), 0);
    // A generator with a length shows it.
    ASSERT_EQ(db.AddPhrase(false, MakeDef("Timed Gen", 512, true), "", true), 0);
    // A record from the factory library file.
    db.SetDefaultBasePathForNewRecords((dir / "Phrases.taPHRS").c_str(), true);
    ASSERT_EQ(db.AddPhrase(false, MakeDef("Factory", 256, false), "", true), 0);

    // The kind is 1 for a generator, 2 for the record of the factory library and 4 for a phrase in
    // its own file. "Timed Gen" has its own file too and still gives 1, so being a generator comes
    // first. "phrasekinds" shows that a token must match in full.
    struct Case
    {
        const char* name;
        const char* token;
        const char* text;
    };
    const Case cases[] = {
        {"Intro", "namewithlength", "Intro  [c:00340000](3/8)"},
        {"Intro", "lengthbeats", "3/8"},
        {"Intro", "length", "1"},
        {"Intro", "phrasekind", "4"},
        {"Long", "length", "2"},
        {"Timed Gen", "namewithlength", "Timed Gen  [c:00340000](2/4)"},
        {"Timed Gen", "length", "2"},
        {"Timed Gen", "phrasekind", "1"},
        {"Factory", "phrasekind", "2"},
        {"Intro", "phrasekinds", "<false>"},
        {"Intro", "name", "<false>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.token);
        // Null for the group, since the names here are unique and the group does not matter.
        Record2* record = db.FindRecordByNameAndGroup(c.name, nullptr, nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Token(db, record, c.token), c.text);
    }

    // A record still in stored form is parsed before its token is made.
    PhraseDef stored;
    stored.name = "Stored";
    stored.length = 640;
    auto* flat = new PBuffer();
    ASSERT_EQ(stored.FlattenBinary(flat), 0);
    auto* record = new Record2();
    record->name = "Stored";
    record->object = flat;
    record->flags = PhraseDB::kRecordFlattened;
    db.AddRecord(record);
    EXPECT_EQ(Token(db, record, "length"), "2");
    EXPECT_EQ(record->flags & PhraseDB::kRecordFlattened, 0);
    // A record without an object, and in no database, gets its token refused instead of a made-up
    // length.
    Record2 empty;
    EXPECT_EQ(Token(db, &empty, "length"), "<false>");
}

TEST(PhraseDB, FingerPickingNamesOfFifteenCharactersLoseIgnoreFlags)
{
    cantivo_test::TempDir dir;
    // "FingerPicking" has 13 letters, so two digits make the 15 characters that count. One digit
    // makes 14 and three make 16, and both leave the flags alone.
    const struct
    {
        const char* name;
        bool cleared;
    } cases[] = {{"FingerPicking01", true}, {"FingerPicking1", false}, {"FingerPicking001", false}};
    {
        PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
        for (const auto& c : cases)
        {
            PhraseDef* def = MakeDef(c.name, 256, false);
            // Set before the phrase is added, so that both bits reach the file and their clearing
            // can be seen after loading.
            def->noteList.EventAt(0).flags |= 0x900;
            ASSERT_EQ(db.AddPhrase(false, def, "", true), 0);
        }
    }
    PhraseDB reread(dir.Path().c_str(), "Phrases.taPHRS");
    reread.LoadFactoryPhrases(dir.Path().c_str());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Record2* record = reread.FindRecordByNameAndGroup(c.name, nullptr, nullptr);
        ASSERT_NE(record, nullptr);
        const PhraseDef* def = reread.GetRecordObject(record);
        ASSERT_EQ(def->noteList.CountEvents(), 1);
        // For a name that is not cleared, at least one of the two bits must have survived the trip
        // through the file.
        EXPECT_EQ((def->noteList.EventAt(0).flags & 0x900) == 0, c.cleared);
    }
}

TEST(PhraseDB, ReplacePhraseMovesTheRecordToItsNewFile)
{
    cantivo_test::TempDir dir;
    PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
    ASSERT_EQ(db.AddPhrase(false, MakeDef("Intro", 256, false), "Pads", true), 0);
    // A replacement reuses the record, so the count has to be the same afterwards.
    const int count = db.CountPhysicalRecords();
    ASSERT_TRUE(fs::exists(dir / "Pads/Intro.taPHRS"));

    // A missing old name changes nothing; the definition is freed.
    EXPECT_EQ(db.ReplacePhrase(MakeDef("Other", 256, false), "Pads", "Missing"), -1);
    // Names that would leave the folder are refused.
    EXPECT_EQ(db.ReplacePhrase(MakeDef("..", 256, false), "Pads", "Intro"), DB_BAD_NAME);
    // Neither refusal has touched the record: it is still found under its old name.
    ASSERT_EQ(db.FindPhrase("Intro", "Pads", nullptr), 0);

    PhraseDef* verse = MakeDef("Verse", 512, false);
    // The third argument names the record to replace; the new name comes from the definition. The
    // database keeps this very pointer, as the check of GetRecordObject below shows.
    ASSERT_EQ(db.ReplacePhrase(verse, "\\Pads", "Intro"), 0);
    EXPECT_EQ(db.CountPhysicalRecords(), count);
    EXPECT_TRUE(fs::exists(dir / "Pads/Verse.taPHRS"));
    EXPECT_FALSE(fs::exists(dir / "Pads/Intro.taPHRS"));
    Record2* record = db.FindRecordByNameAndGroup("Verse", "Pads", nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(db.GetRecordObject(record), verse);

    // The record's own definition under a new name: kept, not freed.
    verse->name = "Chorus";
    // The definition already says "Chorus" while the record is looked up as "Verse", so the search
    // has to go by the record's name and not by that of its definition.
    ASSERT_EQ(db.ReplacePhrase(verse, "Pads", "Verse"), 0);
    EXPECT_EQ(db.GetRecordObject(record), verse);
    EXPECT_TRUE(fs::exists(dir / "Pads/Chorus.taPHRS"));
    EXPECT_FALSE(fs::exists(dir / "Pads/Verse.taPHRS"));

    // When the new file cannot be written (a folder stands in its place)
    // the old one stays.
    fs::create_directories(dir / "Pads/Bridge.taPHRS");
    // The new file has to be written before the old one is removed. In the other order this
    // failure would leave the phrase with no file at all.
    EXPECT_EQ(db.ReplacePhrase(MakeDef("Bridge", 256, false), "Pads", "Chorus"), DB_WRITE_FAILED);
    EXPECT_TRUE(fs::exists(dir / "Pads/Chorus.taPHRS"));

    PhraseDB reread(dir.Path().c_str(), "Phrases.taPHRS");
    reread.LoadFactoryPhrases(dir.Path().c_str());
    // The folder called Bridge.taPHRS is still there and must not be read as a phrase file.
    EXPECT_EQ(ReadNames(reread), std::vector<std::string>{"Chorus"});
}

TEST(PhraseDB, ReplacingARecordOfALibraryKeepsTheOthers)
{
    cantivo_test::TempDir dir;
    const std::string library = dir / "Phrases.taPHRS";
    {
        PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
        // With true the path names one file shared by the new records; with false, as further
        // down, it names a folder where each gets its own file.
        db.SetDefaultBasePathForNewRecords(library.c_str(), true);
        for (const char* name : {"One", "Two", "Three"})
            ASSERT_EQ(db.AddPhrase(false, MakeDef(name, 256, false), "", true), 0);
    }
    {
        PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
        db.LoadFactoryPhrases(dir.Path().c_str());
        ASSERT_EQ(ReadNames(db), (std::vector<std::string>{"One", "Two", "Three"}));
        // Turns new files back to the folder, so the replacement leaves the library and gets a
        // file of its own.
        db.SetDefaultBasePathForNewRecords(dir.Path().c_str(), false);
        ASSERT_EQ(db.ReplacePhrase(MakeDef("Deux", 512, false), "", "Two"), 0);
        EXPECT_TRUE(fs::exists(dir / "Deux.taPHRS"));
        EXPECT_TRUE(fs::exists(library));
    }
    PhraseDB reread(dir.Path().c_str(), "Phrases.taPHRS");
    reread.LoadFactoryPhrases(dir.Path().c_str());
    // "Deux" comes first because its file is read before the library. "Two" is gone from the
    // library, while "One" and "Three" keep their order.
    EXPECT_EQ(ReadNames(reread), (std::vector<std::string>{"Deux", "One", "Three"}));
}

TEST(PhraseDB, CustomPhrasesFolder)
{
    cantivo_test::TempDir factory;
    cantivo_test::TempDir custom;
    {
        // Prepares a custom folder with one phrase, using a database that is closed before the
        // real one opens.
        PhraseDB db(custom.Path().c_str(), "Phrases.taPHRS");
        ASSERT_EQ(db.AddPhrase(false, MakeDef("Mine", 256, false), "", true), 0);
    }
    PhraseDB db(factory.Path().c_str(), "Phrases.taPHRS");
    ASSERT_EQ(db.AddPhrase(false, MakeDef("Shipped", 256, false), "", true), 0);
    // An empty or null folder is ignored by both calls: the custom folder stays empty and new
    // records still go to the factory folder.
    db.SetDefaultCustomPhrasesFolder("");
    db.SetDefaultCustomPhrasesFolder(nullptr);
    db.LoadCustomPhrases("");
    EXPECT_STREQ(db.CustomPhrasesFolder().String(), "");
    EXPECT_STREQ(db.DefaultBasePathForNewRecords(), factory.Path().c_str());

    // Loading also makes the folder the place for new records, which is why "New" below ends up
    // there and not beside "Shipped".
    db.LoadCustomPhrases(custom.Path().c_str());
    EXPECT_STREQ(db.CustomPhrasesFolder().String(), custom.Path().c_str());
    EXPECT_STREQ(db.DefaultBasePathForNewRecords(), custom.Path().c_str());
    EXPECT_EQ(db.FindPhrase("Mine", "", nullptr), 0);
    // With false as the last argument the record is held in memory, and no file appears until it
    // is saved.
    ASSERT_EQ(db.AddPhrase(false, MakeDef("New", 256, false), "", false), 0);
    EXPECT_FALSE(fs::exists(custom / "New.taPHRS"));

    // Saving has to come before removing, or "New" would be lost with its record. Afterwards just
    // the factory phrase is left besides the generators.
    EXPECT_EQ(db.SaveAndRemoveCustomPhrases(), 0);
    EXPECT_TRUE(fs::exists(custom / "New.taPHRS"));
    EXPECT_EQ(ReadNames(db), std::vector<std::string>{"Shipped"});
    EXPECT_EQ(db.FindPhrase("Mine", nullptr, nullptr), -1);
}

TEST(PhraseDB, PackedLibrariesReadBack)
{
    cantivo_test::TempDir dir;
    // Ours: one 'TACD' file of three records.
    {
        PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
        db.SetDefaultBasePathForNewRecords((dir / "Phrases.taPHRS").c_str(), true);
        for (const char* name : {"Alpha", "Beta", "Gamma"})
            ASSERT_EQ(db.AddPhrase(false, MakeDef(name, 384, false), "", true), 0);
    }
    const auto ours = cantivo_test::ReadFileBytes(dir / "Phrases.taPHRS");
    // The header is at least twelve bytes: the marker, then the unpacked size at byte 4 and the
    // packed size at byte 8.
    ASSERT_GE(ours.size(), 12u);
    EXPECT_EQ(std::string(ours.begin(), ours.begin() + 4), "TACD");

    // Python's zlib packs the same kind of payload (with the zero byte its
    // text form carries after it).
    const std::string raw = dir / "payload.bin";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(
        raw, Payload({MakeDef("Delta", 256, false), MakeDef("Epsilon 6-8", 512, false)})));
    // The subfolder becomes the group of its records, so "Delta" is looked up in "Py".
    fs::create_directories(dir / "Py");
    const auto result = cantivo_test::RunPython("BaseClasses/Databases/data/make_library.py",
                                                {"pack", raw, dir / "Py/Other.taPHRS"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    fs::remove(raw);

    PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
    db.LoadFactoryPhrases(dir.Path().c_str());
    // The file in the base folder is read before the one in the subfolder, and records keep their
    // order within a library. Names inside a packed library are mended as well: "Epsilon 6-8"
    // becomes "Epsilon 6/8".
    EXPECT_EQ(ReadNames(db),
              (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta", "Epsilon 6/8"}));
    for (const char* name : {"Alpha", "Beta", "Gamma"})
    {
        SCOPED_TRACE(name);
        Record2* record = db.FindRecordByNameAndGroup(name, "", nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Token(db, record, "phrasekind"), "2");
        EXPECT_EQ(db.GetRecordObject(record)->length, 384);
        EXPECT_EQ(db.GetRecordObject(record)->noteList.CountEvents(), 1);
    }
    Record2* delta = db.FindRecordByNameAndGroup("Delta", "Py", nullptr);
    ASSERT_NE(delta, nullptr);
    // "Delta" comes from a packed library too but has kind 4, so being packed is not what gives a
    // record kind 2.
    EXPECT_EQ(Token(db, delta, "phrasekind"), "4");
    EXPECT_EQ(db.GetRecordObject(delta)->length, 256);
}

TEST(PhraseDB, DamagedLibrariesLeaveOtherFilesAlone)
{
    cantivo_test::TempDir source;
    {
        PhraseDB db(source.Path().c_str(), "Phrases.taPHRS");
        db.SetDefaultBasePathForNewRecords((source / "Lib.taPHRS").c_str(), true);
        for (const char* name : {"Alpha", "Beta", "Gamma"})
            ASSERT_EQ(db.AddPhrase(false, MakeDef(name, 384, false), "", true), 0);
    }
    const auto packed = cantivo_test::ReadFileBytes(source / "Lib.taPHRS");
    const auto plain = Payload({MakeDef("Alpha", 384, false), MakeDef("Beta", 384, false)});
    // Makes sure that the cuts and offsets used on the packed file below all fall inside it.
    ASSERT_GT(packed.size(), 40u);

    // Takes the bytes by value, so each case changes its own copy and the original stays intact
    // for the next. memcpy is used because a byte buffer need not be aligned for an int.
    auto withInt = [](std::vector<unsigned char> bytes, size_t at, int32_t value)
    {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    // The true unpacked size is needed for the subtle case, where the claim is just one byte too
    // large.
    int32_t unpackedSize = 0;
    std::memcpy(&unpackedSize, packed.data() + 4, 4);
    auto cut = [](const std::vector<unsigned char>& bytes, size_t size)
    { return std::vector<unsigned char>(bytes.begin(), bytes.begin() + size); };
    // Spoils the bytes the same way on each run, so a failure can be repeated: a byte of 2 at
    // index 14 becomes 2 * 31 + 14 = 76. What comes before the start index is left alone.
    auto garble = [](std::vector<unsigned char> bytes, size_t from)
    {
        for (size_t i = from; i < bytes.size(); i++)
            bytes[i] = static_cast<unsigned char>(bytes[i] * 31 + i);
        return bytes;
    };
    // Each case breaks one stage of reading. The claim 0x7FFFFFF0 is almost 2 GB, so a reader that
    // reserved the claimed size unchecked would ask for that much memory. Garbling from byte 14
    // leaves the marker and both sizes readable, so the damage is met in the packed data itself.
    const struct
    {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"marker only", {'T', 'A', 'C', 'D'}},
        {"header cut", cut(packed, 10)},
        {"stream cut", cut(packed, packed.size() - 5)},
        {"unpacked size over-claimed", withInt(packed, 4, 0x7FFFFFF0)},
        {"unpacked size one more", withInt(packed, 4, unpackedSize + 1)},
        {"packed size past the end", withInt(packed, 8, static_cast<int32_t>(packed.size()))},
        {"negative sizes", withInt(withInt(packed, 4, -1), 8, -1)},
        {"stream garbled", garble(packed, 14)},
        {"plain records cut", cut(plain, plain.size() - 3)},
        {"plain records garbled", garble(plain, 12)},
        {"plain marker only", {'N', 'B', 'A', 'T'}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cantivo_test::TempDir dir;
        // Intact copies stand on both sides of the damaged file by name. If the damage ended the
        // scan or spilled over into a neighbour, A or C would lack some of its three records.
        fs::copy_file(source / "Lib.taPHRS", dir / "A.taPHRS");
        ASSERT_TRUE(cantivo_test::WriteFileBytes(dir / "B.taPHRS", c.bytes));
        fs::copy_file(source / "Lib.taPHRS", dir / "C.taPHRS");
        PhraseDB db(dir.Path().c_str(), "Phrases.taPHRS");
        db.LoadFactoryPhrases(dir.Path().c_str());
        std::vector<std::string> fromA, fromB, fromC;
        for (int i = 0; i < db.CountPhysicalRecords(); i++)
        {
            Record2* record = db.PhysicalRecordAt(i);
            if (record->IsBuiltIn())
                continue;
            // Records are sorted by the file they came from, because all three files can hold the
            // same phrase names.
            const std::string file =
                fs::path(db.GetRecordPathAndFilename(record).String()).filename().string();
            const std::string name = db.GetRecordObject(record)->name.String();
            (file == "A.taPHRS" ? fromA : file == "B.taPHRS" ? fromB : fromC).push_back(name);
        }
        const std::vector<std::string> all{"Alpha", "Beta", "Gamma"};
        EXPECT_EQ(fromA, all);
        EXPECT_EQ(fromC, all);
        // Records ahead of the damage may still be read: the plain file cut by three bytes can
        // still give "Alpha". A damaged file must not yield all three names of the intact library.
        EXPECT_LE(fromB.size(), 2u);
        // The damaged file is never rewritten by reading it.
        EXPECT_EQ(cantivo_test::ReadFileBytes(dir / "B.taPHRS"), c.bytes);
    }
}
