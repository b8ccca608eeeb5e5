// The rhythm database: every definition it stores becomes a plain rhythm,
// records keep their names as stored, the list tokens, replacing a rhythm's
// file, stored forms and the custom folder.
#include "RhythmDB.h"

#include "DatabaseErrors.h"
#include "PBuffer.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "Record2.h"
#include "TagList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// A rhythm of one note; with generator, also a generator (flag 0x100 and a
// controller) as the MIDI-file converter may hand one over.
PhraseDef* MakeRhythm(const char* name, int length, bool generator = false)
{
    auto* def = new PhraseDef();
    def->name = name;
    def->length = length;
    def->noteList.phraseLength = length;
    def->noteList.AddEvent(PhraseNoteEvent(0, 96, 60, -1));
    def->flags = 0x40;
    if (generator)
    {
        def->flags |= kPDefGenerated;
        def->controller = new PhraseController();
        def->controller->name = "Rhythm Lab";
    }
    return def;
}

// "TABN" and the flattened definitions: a library file's plain payload.
std::vector<unsigned char> Library(std::initializer_list<PhraseDef*> defs)
{
    PBuffer buffer;
    for (char c : std::string("TABN"))
        buffer += c;
    for (PhraseDef* def : defs)
    {
        EXPECT_EQ(def->FlattenBinary(&buffer), 0);
        delete def;
    }
    const auto* data = static_cast<const unsigned char*>(buffer.Data());
    return std::vector<unsigned char>(data, data + buffer.WrittenSize());
}

std::string Token(RhythmDB& db, Record2* record, const char* token)
{
    char out[256] = "unset";
    if (!db.SynthesizeToken(record, token, out, sizeof(out)))
        return "<false>";
    return out;
}

// Names of the records, in record order.
std::vector<std::string> Names(RhythmDB& db)
{
    std::vector<std::string> names;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
        names.push_back(db.GetRecordObject(db.PhysicalRecordAt(i))->name.String());
    return names;
}

} // namespace

// A generator handed to AddPhrase loses its generator, in memory and in its
// file; "/Grooves" is stored in the group Grooves.
TEST(RhythmDB, AddedRhythmsArePlainAndGoToTheirGroupFolder)
{
    cantivo_test::TempDir dir;
    {
        RhythmDB db(dir.Path().c_str(), "Rhythms.taRHYT");
        EXPECT_STREQ(db.DefaultFileExtensionForNewRecords(), "taRHYT");
        PhraseDef* def = MakeRhythm("Shuffle", 1024, true);
        ASSERT_EQ(db.AddPhrase(false, def, "/Grooves", true), 0);
        EXPECT_EQ(def->controller, nullptr);
        EXPECT_EQ(def->flags, 1u);
        EXPECT_STREQ(def->group.String(), "Grooves");
        // A definition with a rhythm generator keeps its other flags.
        PhraseDef* kept = MakeRhythm("Kept", 512, true);
        kept->rhythmGenerator = new PhraseController();
        ASSERT_EQ(db.AddPhrase(false, kept, "Grooves", true), 0);
        EXPECT_EQ(kept->controller, nullptr);
        EXPECT_EQ(kept->flags, 0x40u);
    }
    ASSERT_TRUE(fs::exists(dir / "Grooves/Shuffle.taRHYT"));

    RhythmDB db(dir.Path().c_str(), "Rhythms.taRHYT");
    db.LoadFactoryRhythms(dir.Path().c_str());
    PhraseDef out;
    ASSERT_EQ(db.FindPhrase("shuffle", "Grooves", &out), 0);
    EXPECT_EQ(out.controller, nullptr);
    EXPECT_EQ(out.flags & kPDefGenerated, 0u);
    EXPECT_EQ(out.length, 1024);
    EXPECT_EQ(out.noteList.CountEvents(), 1);
    EXPECT_EQ(db.FindPhrase("Shuffle", "Fills", &out), -1);

    // The same name again: the record takes the new definition.
    const int count = db.CountPhysicalRecords();
    PhraseDef* again = MakeRhythm("Shuffle", 2048);
    ASSERT_EQ(db.AddPhrase(false, again, "Grooves", false), 0);
    EXPECT_EQ(db.CountPhysicalRecords(), count);
    Record2* record = db.FindRecordByNameAndGroup("Shuffle", "Grooves", nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(db.GetRecordObject(record), again);
    EXPECT_TRUE(record->IsChanged());
}

TEST(RhythmDB, ReadingKeepsNamesAndDropsGroupTags)
{
    cantivo_test::TempDir dir;
    PhraseDef* waltz = MakeRhythm("Waltz 3-4", 768);
    waltz->tagsText = "group=Pads; mood=calm; group2=X; ";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(dir / "Rhythms.taRHYT",
                                             Library({waltz, MakeRhythm("Jig 6~8", 384)})));
    // A damaged file beside it is skipped; the other file is read.
    auto damaged = Library({MakeRhythm("Cut", 256)});
    damaged.resize(damaged.size() / 2);
    ASSERT_TRUE(cantivo_test::WriteFileBytes(dir / "Damaged.taRHYT", damaged));

    RhythmDB db(dir.Path().c_str(), "Rhythms.taRHYT");
    db.LoadFactoryRhythms("");
    db.LoadFactoryRhythms(nullptr);
    EXPECT_EQ(db.CountPhysicalRecords(), 0);
    db.LoadFactoryRhythms(dir.Path().c_str());
    ASSERT_EQ(Names(db), (std::vector<std::string>{"Waltz 3-4", "Jig 6~8"}));
    Record2* record = db.PhysicalRecordAt(0);
    ASSERT_NE(record->tags, nullptr);
    EXPECT_FALSE(record->tags->HasTag("group"));
    EXPECT_FALSE(record->tags->HasTag("group2"));
    EXPECT_STREQ(record->tags->TagValue("mood").String(), "calm");
    EXPECT_EQ(db.PhysicalRecordAt(1)->tags, nullptr);
    EXPECT_EQ(db.PhraseAt(1)->length, 384);
    EXPECT_EQ(db.PhraseAt(2), nullptr);
    EXPECT_EQ(db.PhraseAt(-1), nullptr);
}

TEST(RhythmDB, Tokens)
{
    cantivo_test::TempDir dir;
    fs::create_directories(dir / "Other");
    ASSERT_TRUE(
        cantivo_test::WriteFileBytes(dir / "Rhythms.taRHYT", Library({MakeRhythm("Intro", 384)})));
    ASSERT_TRUE(cantivo_test::WriteFileBytes(dir / "Other/Mine.taRHYT",
                                             Library({MakeRhythm("Long", 640)})));
    RhythmDB db(dir.Path().c_str(), "Rhythms.taRHYT");
    db.LoadFactoryRhythms(dir.Path().c_str());
    ASSERT_EQ(db.CountPhysicalRecords(), 2);
    // A generator without length, added built in (no file).
    PhraseDef* generator = MakeRhythm("Gen", 0);
    generator->rhythmGenerator = new PhraseController();
    generator->flags = kPDefGenerated;
    ASSERT_EQ(db.AddPhrase(true, generator, "", false), 0);
    Record2* intro = db.PhysicalRecordAt(0);
    Record2* mine = db.PhysicalRecordAt(1);
    Record2* gen = db.PhysicalRecordAt(2);

    const struct
    {
        Record2* record;
        const char* token;
        const char* expected;
    } cases[] = {
        {intro, "rhythmkind", "1"},
        {mine, "rhythmkind", "2"},
        {gen, "rhythmkind", "2"},
        {intro, "namewithlength", "Intro  [c:00340000](3/8)"},
        {gen, "namewithlength", "Gen"},
        {intro, "lengthbeats", "3/8"},
        {gen, "lengthbeats", ""},
        {mine, "length", "2"},
        {gen, "length", ""},
        {intro, "phrasekind", "<false>"},
        {intro, "name", "<false>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.record->name.String()) + " " + c.token);
        EXPECT_EQ(Token(db, c.record, c.token), c.expected);
    }
    Record2 empty;
    EXPECT_EQ(Token(db, &empty, "rhythmkind"), "<false>");
    // A small buffer is never overrun.
    char small[5] = "xxxx";
    EXPECT_TRUE(db.SynthesizeToken(intro, "namewithlength", small, 4));
    EXPECT_STREQ(small, "Int");
}

// Tags of the record become the stored tag text; a record without tags
// keeps the definition's own.
TEST(RhythmDB, WritingTakesTheRecordsTags)
{
    RhythmDB db("", "Rhythms.taRHYT");
    PhraseDef* tagged = MakeRhythm("Tagged", 256);
    PhraseDef* untagged = MakeRhythm("Untagged", 256);
    ASSERT_EQ(db.AddPhrase(true, tagged, "", false), 0);
    ASSERT_EQ(db.AddPhrase(true, untagged, "", false), 0);
    Record2* a = db.PhysicalRecordAt(0);
    Record2* b = db.PhysicalRecordAt(1);
    a->tags->AddTag("mood", "dark");
    delete b->tags;
    b->tags = nullptr;
    untagged->tagsText = "mood=light; ";
    untagged->flags = kPDefGenerated;

    for (Record2* record : {a, b})
    {
        PBuffer buffer;
        db.WriteBinaryRecord(record, &buffer);
        PBuffer in(buffer.Data(), buffer.WrittenSize());
        PhraseDef read;
        ASSERT_EQ(read.UnflattenBinary(&in), 0);
        EXPECT_EQ(read.flags, 1u);
        EXPECT_STREQ(read.tagsText.String(), record == a ? "mood=dark; " : "mood=light; ");
    }
}

TEST(RhythmDB, ReplaceRhythmWritesTheNewFileBeforeTheOldGoes)
{
    cantivo_test::TempDir dir;
    RhythmDB db(dir.Path().c_str(), "Rhythms.taRHYT");
    ASSERT_EQ(db.AddPhrase(false, MakeRhythm("Intro", 256), "Grooves", true), 0);
    ASSERT_TRUE(fs::exists(dir / "Grooves/Intro.taRHYT"));
    const int count = db.CountPhysicalRecords();

    EXPECT_EQ(db.ReplaceRhythm(MakeRhythm("Other", 256), "Grooves", "Missing"), -1);
    EXPECT_EQ(db.ReplaceRhythm(MakeRhythm("..", 256), "Grooves", "Intro"), DB_BAD_NAME);
    EXPECT_TRUE(fs::exists(dir / "Grooves/Intro.taRHYT"));

    PhraseDef* verse = MakeRhythm("Verse", 512);
    ASSERT_EQ(db.ReplaceRhythm(verse, "Grooves", "Intro"), 0);
    EXPECT_EQ(db.CountPhysicalRecords(), count);
    EXPECT_TRUE(fs::exists(dir / "Grooves/Verse.taRHYT"));
    EXPECT_FALSE(fs::exists(dir / "Grooves/Intro.taRHYT"));
    Record2* record = db.FindRecordByNameAndGroup("Verse", "Grooves", nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(db.GetRecordObject(record), verse);

    // The record's own definition under a new name is kept, not freed.
    verse->name = "Chorus";
    ASSERT_EQ(db.ReplaceRhythm(verse, "Grooves", "Verse"), 0);
    EXPECT_EQ(db.GetRecordObject(record), verse);
    EXPECT_FALSE(fs::exists(dir / "Grooves/Verse.taRHYT"));

    // A folder where the new file should go: the write fails, the old file
    // stays.
    fs::create_directories(dir / "Grooves/Bridge.taRHYT");
    EXPECT_EQ(db.ReplaceRhythm(MakeRhythm("Bridge", 256), "Grooves", "Chorus"), DB_WRITE_FAILED);
    EXPECT_TRUE(fs::exists(dir / "Grooves/Chorus.taRHYT"));
}

// A rhythm of a shared library moves to a file of its own; the library is
// rewritten without it instead of being deleted with its other rhythms.
TEST(RhythmDB, ReplacingARhythmOfALibraryKeepsTheOthers)
{
    cantivo_test::TempDir dir;
    ASSERT_TRUE(cantivo_test::WriteFileBytes(
        dir / "Rhythms.taRHYT",
        Library({MakeRhythm("One", 256), MakeRhythm("Two", 256), MakeRhythm("Three", 256)})));
    {
        RhythmDB db(dir.Path().c_str(), "Rhythms.taRHYT");
        db.LoadFactoryRhythms(dir.Path().c_str());
        ASSERT_EQ(db.ReplaceRhythm(MakeRhythm("Deux", 512), "", "Two"), 0);
        EXPECT_TRUE(fs::exists(dir / "Deux.taRHYT"));
    }
    RhythmDB reread(dir.Path().c_str(), "Rhythms.taRHYT");
    reread.LoadFactoryRhythms(dir.Path().c_str());
    EXPECT_EQ(Names(reread), (std::vector<std::string>{"Deux", "One", "Three"}));
}

// Records still holding a flattened or packed definition are parsed before
// anything reads them; bytes that do not read give an empty rhythm.
TEST(RhythmDB, StoredFormsAreParsedBeforeUse)
{
    RhythmDB db("", "Rhythms.taRHYT");
    PhraseDef original;
    original.name = "Stored";
    original.length = 640;
    auto* flat = new PBuffer();
    ASSERT_EQ(original.FlattenBinary(flat), 0);
    PBuffer withMarker;
    for (char c : std::string("NBAT"))
        withMarker += c;
    ASSERT_EQ(original.FlattenBinary(&withMarker), 0);
    auto* packed = new PBuffer();
    ASSERT_EQ(withMarker.Zip(*packed), 0);

    const struct
    {
        PBuffer* stored;
        uint8_t flag;
        int length;
    } cases[] = {
        {flat, RhythmDB::kRecordFlattened, 640},
        {packed, RhythmDB::kRecordPacked, 640},
        {new PBuffer("nonsense", 8), RhythmDB::kRecordFlattened, 0},
        {new PBuffer("nonsense", 8), RhythmDB::kRecordPacked, 0},
    };
    std::vector<Record2*> records;
    for (const auto& c : cases)
    {
        auto* record = new Record2();
        record->name = "Stored";
        record->object = c.stored;
        record->flags = c.flag;
        db.AddRecord(record);
        records.push_back(record);
    }
    // The token reads the parsed definition, not the buffer.
    EXPECT_EQ(Token(db, records[0], "length"), "2");
    EXPECT_EQ(db.PhraseAt(1)->length, 640);
    for (size_t i = 0; i < records.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(db.GetRecordObject(records[i])->length, cases[i].length);
        EXPECT_EQ(records[i]->flags & (RhythmDB::kRecordFlattened | RhythmDB::kRecordPacked), 0);
    }
    Record2 stranger;
    EXPECT_EQ(db.GetRecordObject(&stranger)->length, 0);
}

TEST(RhythmDB, CustomRhythmsFolder)
{
    cantivo_test::TempDir factory;
    cantivo_test::TempDir custom;
    {
        RhythmDB db(custom.Path().c_str(), "Rhythms.taRHYT");
        ASSERT_EQ(db.AddPhrase(false, MakeRhythm("Mine", 256), "Own", true), 0);
    }
    RhythmDB db(factory.Path().c_str(), "Rhythms.taRHYT");
    ASSERT_EQ(db.AddPhrase(false, MakeRhythm("Shipped", 256), "", true), 0);
    db.LoadCustomRhythms("");
    db.SetDefaultCustomRhythmsFolder(nullptr);
    EXPECT_STREQ(db.CustomRhythmsFolder(), "");
    // Without a custom folder nothing is taken out.
    EXPECT_EQ(db.SaveAndRemoveCustomPhrases(), 0);
    EXPECT_EQ(db.CountPhysicalRecords(), 1);

    db.LoadCustomRhythms(custom.Path().c_str());
    EXPECT_STREQ(db.CustomRhythmsFolder(), custom.Path().c_str());
    EXPECT_STREQ(db.DefaultBasePathForNewRecords(), custom.Path().c_str());
    EXPECT_EQ(db.FindPhrase("Mine", "Own", nullptr), 0);
    ASSERT_EQ(db.AddPhrase(false, MakeRhythm("New", 256), "", false), 0);
    EXPECT_FALSE(fs::exists(custom / "New.taRHYT"));

    EXPECT_EQ(db.SaveAndRemoveCustomPhrases(), 0);
    EXPECT_TRUE(fs::exists(custom / "New.taRHYT"));
    EXPECT_EQ(Names(db), std::vector<std::string>{"Shipped"});
}
