/*
 * Exercises name look-ups in the global rhythm generator list and in the variation catalogue. The
 * first group swaps that list for a private one or for null, registers definitions and checks
 * matching, copying and the lack of a list. The second group builds databases on the spot, asks
 * them for controllers by name or category and compares pointers to tell the catalogue's own
 * controllers from new ones. Ownership depends on that difference: a catalogue controller stays
 * with the database, while an "Adjust Note Lengths" controller belongs to the caller. Tests that
 * change a global pointer save it first and put it back.
 */
#include "VariationDB.h"

#include "LengthVariations.h"
#include "PBuffer.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "Record2.h"
#include "RhythmGeneratorList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace
{

// The result is a raw heap pointer, and callers hand it on at once: Register stores it in a
// definition, the category test gives it to AddVariation.
PhraseController* Named(const char* name)
{
    PhraseController* c = new PhraseController();
    c->name = name;
    return c;
}

// Rhythm generator definitions registered for one test in a list of their
// own, which stands in for the process-wide one (that may hold the built-in
// generators already) until the test ends.
class RegisteredRhythmGenerators : public testing::Test
{
protected:
    // The global must be null before the create call, because CreateRhythmGeneratorList returns an
    // existing list instead of making a new one. Without the reset, the test would register its
    // entries in the process-wide list.
    void SetUp() override
    {
        m_saved = rhythm_generator_list;
        rhythm_generator_list = nullptr;
        CreateRhythmGeneratorList();
    }

    // The list goes first, while the global still points to it; restoring earlier would lose the
    // only pointer to it. The definitions in m_defs live until the fixture itself is destroyed, so
    // they outlast the list that refers to them.
    void TearDown() override
    {
        delete rhythm_generator_list;
        rhythm_generator_list = m_saved;
    }

    // The list receives a plain pointer while m_defs keeps the ownership. The returned pointer
    // stays valid when m_defs grows, since only the unique_ptr moves and not the definition it
    // holds.
    PhraseDef* Register(const char* name, int length)
    {
        auto def = std::make_unique<PhraseDef>();
        def->name = name;
        def->length = length;
        def->flags = kPDefRhythmGenerator;
        def->controller = Named(name);
        rhythm_generator_list->AddItem(def.get(), -1);
        m_defs.push_back(std::move(def));
        return m_defs.back().get();
    }

private:
    TList<PhraseDef*>* m_saved = nullptr;
    std::vector<std::unique_ptr<PhraseDef>> m_defs;
};

} // namespace

TEST(RhythmGeneratorList, LookUpsWithoutAListFindNothing)
{
    TList<PhraseDef*>* saved = rhythm_generator_list;
    rhythm_generator_list = nullptr;
    PhraseDef out;
    // An arbitrary marker: still reading 77 after the failed look-up shows that the output
    // definition was not written to.
    out.length = 77;
    EXPECT_EQ(FindRhythmGeneratorDef("Subdivision"), nullptr);
    EXPECT_FALSE(FindRhythmGeneratorDef("Subdivision", &out));
    EXPECT_EQ(FindRhythmGenerator("Subdivision"), nullptr);
    EXPECT_EQ(out.length, 77);
    rhythm_generator_list = saved;
}

TEST_F(RegisteredRhythmGenerators, NamesMatchIgnoringCaseFirstEntryWins)
{
    // Two entries differ only in case, and their lengths 1024 and 4096 tell them apart. A look-up
    // for "rhythm lab" fits both and must give the one registered first.
    PhraseDef* lab = Register("Rhythm Lab", 1024);
    Register("Subdivision", 2048);
    Register("RHYTHM LAB", 4096);

    EXPECT_EQ(FindRhythmGeneratorDef("rhythm lab"), lab);
    EXPECT_EQ(FindRhythmGeneratorDef("Manual Editing"), nullptr);
    EXPECT_EQ(FindRhythmGeneratorDef(nullptr), nullptr);
    // The registered controller itself, not a copy.
    EXPECT_EQ(FindRhythmGenerator("RHYTHM lab"), lab->controller);
    EXPECT_EQ(FindRhythmGenerator("Euclidean Rhythm"), nullptr);

    // The form with an output argument fills in a copy. The length changes from 5 to 2048, and the
    // copy has a controller of its own, at another address than the registered one. A null output
    // still reports whether the name exists.
    PhraseDef out;
    out.length = 5;
    EXPECT_TRUE(FindRhythmGeneratorDef("subdivision", &out));
    EXPECT_EQ(out.length, 2048);
    ASSERT_NE(out.controller, nullptr);
    EXPECT_NE(out.controller, FindRhythmGenerator("Subdivision"));
    EXPECT_TRUE(FindRhythmGeneratorDef("Subdivision", nullptr));
    PhraseDef untouched;
    untouched.length = 9;
    EXPECT_FALSE(FindRhythmGeneratorDef("Clave Rhythm", &untouched));
    EXPECT_EQ(untouched.length, 9);
}

TEST(RhythmGeneratorList, CreatingTwiceKeepsTheFirstList)
{
    TList<PhraseDef*>* saved = rhythm_generator_list;
    rhythm_generator_list = nullptr;
    TList<PhraseDef*>* first = CreateRhythmGeneratorList();
    // The second call must not replace the list, or definitions registered in the first would drop
    // out of the look-ups.
    EXPECT_EQ(CreateRhythmGeneratorList(), first);
    delete first;
    rhythm_generator_list = saved;
}

TEST(VariationDB, FindVariationIsExactAndMapsTheOldNames)
{
    VariationDB db("/tmp/variations");
    struct Case
    {
        const char* asked;
        const char* found; // null: -1
    };
    // Matching is exact here, so "swing" fails although "Swing" exists, unlike the rhythm
    // generator look-up. Two old names lead to records under new names: asking for "Drum Accents
    // 8ths&16ths" gives result 0 and the controller named "Accents 4ths/8ths/16ths". Empty and
    // null names are simply not found.
    const Case cases[] = {
        {"Swing", "Swing"},
        {"swing", nullptr},
        {"QUANTIZE", nullptr},
        {"Drum Accents 8ths&16ths", "Accents 4ths/8ths/16ths"},
        {"Rhythm Mapper From Track", "Follow Track Rhythm"},
        {"Adjust Note Lengths v2", "Adjust Note Lengths v2"},
        {"Echo", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.asked != nullptr ? c.asked : "(null)");
        // The database's address serves only as a non-null value that no controller can have; it
        // is compared and never dereferenced. A failed look-up has to leave it in place, which a
        // null start value could not show.
        PhraseController* sentinel = reinterpret_cast<PhraseController*>(&db);
        PhraseController* out = sentinel;
        const int result = db.FindVariation(c.asked, &out);
        if (c.found == nullptr)
        {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(out, sentinel);
        }
        else
        {
            EXPECT_EQ(result, 0);
            // Must stop the test here, because the next line would otherwise read a name through
            // the sentinel.
            ASSERT_NE(out, sentinel);
            EXPECT_STREQ(out->name.String(), c.found);
        }
    }

    // The database's own controller, the same on every call.
    PhraseController* a = nullptr;
    PhraseController* b = nullptr;
    // The return values are ignored, and two failed look-ups would leave two equal nulls. The
    // later check that the pointer is not null is what gives the comparison its meaning.
    db.FindVariation("Drum Accents 8ths&16ths", &a);
    db.FindVariation("Accents 4ths/8ths/16ths", &b);
    EXPECT_EQ(a, b);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(db.FindRecordByObject(a), nullptr);
}

TEST(VariationDB, AdjustNoteLengthsIsANewControllerEachTime)
{
    VariationDB db("/tmp/variations");
    PhraseController* first = nullptr;
    PhraseController* second = nullptr;
    ASSERT_EQ(db.FindVariation("Adjust Note Lengths", &first), 0);
    ASSERT_EQ(db.FindVariation("Adjust Note Lengths", &second), 0);
    // Each successful look-up of this name passes ownership to the caller, so both results go into
    // unique_ptrs. Deleting a controller found under another name would instead destroy one the
    // database still holds.
    std::unique_ptr<PhraseController> own1(first);
    std::unique_ptr<PhraseController> own2(second);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(db.FindRecordByObject(first), nullptr) << "not the catalogue's";
    PhraseController expected;
    InitAdjustNoteLengthsController(&expected);
    EXPECT_STREQ(first->name.String(), expected.name.String());
    EXPECT_EQ(first->work, expected.work);
    EXPECT_EQ(first->CountRows(), expected.CountRows());
    // Without a place to store it nothing leaks (the sanitizer build sees it).
    EXPECT_EQ(db.FindVariation("Adjust Note Lengths", nullptr), 0);
}

TEST(VariationDB, RecordsAreBuiltInAndListedInNameOrder)
{
    VariationDB db("/tmp/variations");
    // 46 is the number of built-in records. A file literally named "*.lua" in the folder would add
    // to it, as the user record test shows.
    ASSERT_EQ(db.CountPhysicalRecords(), 46);

    TList<PhraseController*> list;
    list.AddItem(nullptr); // what the list held stays in front
    db.FindVariations(&list);
    // One null put in beforehand plus 46 controllers makes 47, which proves that FindVariations
    // appends and does not clear the list.
    ASSERT_EQ(list.CountItems(), 47);
    EXPECT_EQ(list.ItemAt(0), nullptr);
    // Starts at 1 to pass over the leading null, whose name cannot be read. The bound i + 1 keeps
    // the neighbour inside the list: the last pair compared is 45 and 46.
    for (int i = 1; i + 1 < list.CountItems(); i++)
        EXPECT_LE(strcasecmp(list.ItemAt(i)->name.String(), list.ItemAt(i + 1)->name.String()), 0)
            << list.ItemAt(i)->name.String();
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        Record2* record = db.PhysicalRecordAt(i);
        EXPECT_TRUE(record->IsBuiltIn());
        EXPECT_FALSE(record->IsChanged());
        EXPECT_EQ(record->fil, -1);
        EXPECT_NE(record->tags, nullptr);
        // Record i belongs to list item i + 1 because of the leading null, so record 0 pairs with
        // item 1.
        EXPECT_EQ(db.GetRecordObject(record), list.ItemAt(i + 1));
        EXPECT_STREQ(record->name.String(), list.ItemAt(i + 1)->name.String());
    }
    EXPECT_STREQ(db.DefaultFileExtensionForNewRecords(), "lua");
    EXPECT_STREQ(db.TemplatePath(), "/tmp/variations");
    EXPECT_FALSE(db.IsDefaultBasePathFilename());

    // Another database's record is not ours: the shared empty controller.
    VariationDB other("/tmp/other");
    // Callers of GetRecordObject get a usable controller even for a foreign or null record. Both
    // cases return the same object, so it must not be changed or deleted as if it were the
    // caller's own.
    PhraseController* empty = db.GetRecordObject(other.PhysicalRecordAt(0));
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->name.String(), "");
    EXPECT_EQ(empty->CountRows(), 0);
    EXPECT_EQ(db.GetRecordObject(nullptr), empty);
    EXPECT_EQ(db.ReadRecord(db.PhysicalRecordAt(0), nullptr), 0);
}

// A stored "Adjust Note Lengths" is read into a copy of the first form; the
// controller the look-up made for it is not leaked (the sanitizer build's
// leak check sees it).
TEST(VariationDB, ReadingAdjustNoteLengthsLeaksNothing)
{
    cantivo_test::TempDir dir;
    VariationDB db(dir.Path().c_str());
    VariationDB* saved = variation_database;
    // InstantiateAndUnflatten takes no database argument, so the global pointer is directed at
    // this test's database during the read.
    variation_database = &db;
    PhraseController stored;
    InitAdjustNoteLengthsController(&stored);
    PBuffer buffer;
    ASSERT_EQ(stored.FlattenBinary(&buffer), 0);
    // The input covers WrittenSize bytes, just what flattening produced.
    PBuffer in(buffer.Data(), buffer.WrittenSize());
    std::unique_ptr<PhraseController> read(PhraseController::InstantiateAndUnflatten(nullptr, &in));
    variation_database = saved;
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->name.String(), "Adjust Note Lengths");
    EXPECT_EQ(read->work, stored.work);
    EXPECT_EQ(db.FindRecordByObject(read.get()), nullptr);
}

// Only a file literally named "*.lua" is read, and its records get no
// controller: no look-up hands them out.
TEST(VariationDB, UserRecordFileGivesRecordsWithoutController)
{
    cantivo_test::TempDir dir;
    // Both files have the same content and only the names differ, so the count of 47 (46 built-in
    // plus one) shows that one of them was read and the other passed over.
    for (const char* file : {"*.lua", "Mine.lua"})
    {
        std::ofstream out(dir / file);
        out << "name \"Mine\"\n";
    }
    VariationDB db(dir.Path().c_str());
    ASSERT_EQ(db.CountPhysicalRecords(), 47);
    Record2* user = nullptr;
    // The user record is recognised by its null object, since the built-in ones have a controller.
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        if (db.PhysicalRecordAt(i)->object == nullptr)
            user = db.PhysicalRecordAt(i);
    }
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(db.TemplatePath(), dir.Path().c_str());
    EXPECT_STREQ(db.DefaultFileExtensionForNewRecords(), "lua");

    TList<PhraseController*> list;
    db.FindVariations(&list);
    EXPECT_EQ(list.CountItems(), 46);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    PhraseController* out = nullptr;
    EXPECT_EQ(db.FindVariation(user->name.String(), &out), -1);
    int collected = 0;
    // Categories 0 to 5 together give 46, so the built-in variations are spread over these six,
    // and the record without a controller appears in none of them.
    for (int category = 0; category < 6; category++)
        collected += db.CollectByCategory(category, false, 0).CountItems();
    EXPECT_EQ(collected, 46);
    PhraseController* empty = db.GetRecordObject(user);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->CountRows(), 0);

    // A folder too long for the path buffer reads nothing.
    VariationDB longFolder(std::string(2000, 'x').c_str());
    EXPECT_EQ(longFolder.CountPhysicalRecords(), 46);
}

TEST(VariationDB, CollectByCategoryFiltersAndSorts)
{
    VariationDB db("/tmp/variations");
    // A category of its own, so that only these are collected.
    constexpr int32_t kCategory = 17;
    struct Entry
    {
        const char* name;
        int32_t category;
        uint32_t flags;
    };
    // Deliberately out of order and in mixed case. "Echo" sits in category 18 to prove the
    // category filter, and "Humanize" carries the one flag that the masks below can hit.
    const Entry entries[] = {
        {"swing", kCategory, 0},        {"accents", kCategory, 0}, {"Echo", kCategory + 1, 0},
        {"Humanize", kCategory, 0x400}, {"Bend", kCategory, 0},
    };
    for (const Entry& e : entries)
    {
        PhraseController* c = Named(e.name);
        c->category = e.category;
        c->flags = e.flags;
        db.AddVariation(c);
    }
    // Puts the records in order ignoring case: accents, Bend, Humanize, swing. The unsorted
    // collection below returns this record order, so it depends on this call.
    db.SortByName();

    auto names = [](const TArray<PhraseController*>& list)
    {
        std::vector<std::string> out;
        for (const PhraseController* c : list)
            out.push_back(c->name.String());
        return out;
    };
    // Record order ignores case; the sort is case-sensitive.
    EXPECT_EQ(names(db.CollectByCategory(kCategory, false, 0)),
              (std::vector<std::string>{"accents", "Bend", "Humanize", "swing"}));
    // The mask leaves out controllers that have one of its bits set, so 0x400 drops "Humanize"
    // while a mask of 0 drops nothing. With sorting on, "Bend" comes first because capital letters
    // precede small ones in byte order.
    EXPECT_EQ(names(db.CollectByCategory(kCategory, true, 0x400)),
              (std::vector<std::string>{"Bend", "accents", "swing"}));
    EXPECT_TRUE(db.CollectByCategory(99, true, 0).IsEmpty());
    // With every bit in the mask, only controllers whose flags are 0 remain.
    EXPECT_EQ(names(db.CollectByCategory(kCategory, false, 0xFFFFFFFFu)),
              (std::vector<std::string>{"accents", "Bend", "swing"}));
}
