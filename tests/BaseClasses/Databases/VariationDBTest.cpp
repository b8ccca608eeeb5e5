#include "VariationDB.h"

#include "PhraseController.h"
#include "PhraseDef.h"
#include "Record2.h"
#include "RhythmGeneratorList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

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
    void SetUp() override
    {
        m_saved = rhythm_generator_list;
        rhythm_generator_list = nullptr;
        CreateRhythmGeneratorList();
    }

    void TearDown() override
    {
        delete rhythm_generator_list;
        rhythm_generator_list = m_saved;
    }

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
    out.length = 77;
    EXPECT_EQ(FindRhythmGeneratorDef("Subdivision"), nullptr);
    EXPECT_FALSE(FindRhythmGeneratorDef("Subdivision", &out));
    EXPECT_EQ(FindRhythmGenerator("Subdivision"), nullptr);
    EXPECT_EQ(out.length, 77);
    rhythm_generator_list = saved;
}

TEST_F(RegisteredRhythmGenerators, NamesMatchIgnoringCaseFirstEntryWins)
{
    PhraseDef* lab = Register("Rhythm Lab", 1024);
    Register("Subdivision", 2048);
    Register("RHYTHM LAB", 4096);

    EXPECT_EQ(FindRhythmGeneratorDef("rhythm lab"), lab);
    EXPECT_EQ(FindRhythmGeneratorDef("Manual Editing"), nullptr);
    EXPECT_EQ(FindRhythmGeneratorDef(nullptr), nullptr);
    // The registered controller itself, not a copy.
    EXPECT_EQ(FindRhythmGenerator("RHYTHM lab"), lab->controller);
    EXPECT_EQ(FindRhythmGenerator("Euclidean Rhythm"), nullptr);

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
    EXPECT_EQ(CreateRhythmGeneratorList(), first);
    delete first;
    rhythm_generator_list = saved;
}

TEST(VariationDB, FindVariationIsExactAndMapsTheOldNames)
{
    VariationDB db("/tmp/variations");
    for (const char* name :
         {"Swing", "Accents 4ths/8ths/16ths", "Follow Track Rhythm", "Adjust Note Lengths v2"})
        db.AddVariation(Named(name));
    db.AddVariation(nullptr);
    EXPECT_EQ(db.CountPhysicalRecords(), 4);

    struct Case
    {
        const char* asked;
        const char* found; // null: -1
    };
    const Case cases[] = {
        {"Swing", "Swing"},
        {"swing", nullptr},
        {"Drum Accents 8ths&16ths", "Accents 4ths/8ths/16ths"},
        {"Rhythm Mapper From Track", "Follow Track Rhythm"},
        {"Adjust Note Lengths v2", "Adjust Note Lengths v2"},
        {"Echo", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.asked != nullptr ? c.asked : "(null)");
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
            ASSERT_NE(out, sentinel);
            EXPECT_STREQ(out->name.String(), c.found);
        }
    }

    // The database's own controller, the same on every call.
    PhraseController* a = nullptr;
    PhraseController* b = nullptr;
    db.FindVariation("Drum Accents 8ths&16ths", &a);
    db.FindVariation("Accents 4ths/8ths/16ths", &b);
    EXPECT_EQ(a, b);
}

TEST(VariationDB, RecordsAreBuiltInAndListedInNameOrder)
{
    VariationDB db("/tmp/variations");
    for (const char* name : {"swing feel", "Humanize", "Accents", "MIDI Echo"})
        db.AddVariation(Named(name));
    db.SortByName();

    TList<PhraseController*> list;
    list.AddItem(nullptr); // what the list held stays in front
    db.FindVariations(&list);
    ASSERT_EQ(list.CountItems(), 5);
    EXPECT_EQ(list.ItemAt(0), nullptr);
    const char* expected[] = {"Accents", "Humanize", "MIDI Echo", "swing feel"};
    for (int i = 0; i < 4; i++)
        EXPECT_STREQ(list.ItemAt(i + 1)->name.String(), expected[i]);

    Record2* record = db.PhysicalRecordAt(0);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->IsBuiltIn());
    EXPECT_FALSE(record->IsChanged());
    EXPECT_EQ(record->fil, -1);
    EXPECT_NE(record->tags, nullptr);
    EXPECT_EQ(db.GetRecordObject(record), list.ItemAt(1));
    EXPECT_STREQ(db.DefaultFileExtensionForNewRecords(), "lua");
    EXPECT_STREQ(db.TemplatePath(), "/tmp/variations");

    // Another database's record is not ours: the shared empty controller.
    VariationDB other("/tmp/other");
    other.AddVariation(Named("Swing"));
    PhraseController* empty = db.GetRecordObject(other.PhysicalRecordAt(0));
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->name.String(), "");
    EXPECT_EQ(empty->CountRows(), 0);
    EXPECT_EQ(db.GetRecordObject(nullptr), empty);
    EXPECT_EQ(db.ReadRecord(record, nullptr), 0);
}

TEST(VariationDB, CollectByCategoryFiltersAndSorts)
{
    VariationDB db("/tmp/variations");
    struct Entry
    {
        const char* name;
        int32_t category;
        uint32_t flags;
    };
    const Entry entries[] = {
        {"swing", 1, 0}, {"accents", 1, 0}, {"Echo", 2, 0}, {"Humanize", 1, 0x400}, {"Bend", 1, 0},
    };
    for (const Entry& e : entries)
    {
        PhraseController* c = Named(e.name);
        c->category = e.category;
        c->flags = e.flags;
        db.AddVariation(c);
    }
    db.SortByName();

    auto names = [](const TArray<PhraseController*>& list)
    {
        std::vector<std::string> out;
        for (const PhraseController* c : list)
            out.push_back(c->name.String());
        return out;
    };
    // Record order ignores case; the sort is case-sensitive.
    EXPECT_EQ(names(db.CollectByCategory(1, false, 0)),
              (std::vector<std::string>{"accents", "Bend", "Humanize", "swing"}));
    EXPECT_EQ(names(db.CollectByCategory(1, true, 0x400)),
              (std::vector<std::string>{"Bend", "accents", "swing"}));
    EXPECT_TRUE(db.CollectByCategory(7, true, 0).IsEmpty());
    EXPECT_EQ(names(db.CollectByCategory(1, false, 0xFFFFFFFFu)),
              (std::vector<std::string>{"accents", "Bend", "swing"}));
}
