// The generator registry that every phrase database runs at construction:
// the rhythm generator list, the generator records in their fixed order,
// the rhythm generator each record generates from, and what a second
// database in the same process (a second plug-in instance) shares.
#include "GeneratorRegistry.h"

#include "GeneratorMenus.h"
#include "MenuModel.h"
#include "controller_parameters.h"

#include "MarkovState.h"
#include "MelodyEditorSettings.h"
#include "PhraseNoteEvent.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "Record2.h"
#include "RhythmGeneratorList.h"
#include "RhythmLab.h"
#include "RhythmRows.h"
#include "SuperRhythm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

// Every test gets a list of its own that starts missing, as at start-up;
// the list and the definitions the registry put in it go afterwards.
class GeneratorRegistry : public testing::Test
{
protected:
    void SetUp() override
    {
        // A null pointer makes the first database a test constructs build the list anew, so no
        // test depends on what an earlier one registered.
        m_saved = rhythm_generator_list;
        rhythm_generator_list = nullptr;
    }

    void TearDown() override
    {
        if (rhythm_generator_list != nullptr)
        {
            // The list stores bare pointers, so deleting it alone would leak the definitions. The
            // databases are locals of the test bodies and are gone by now.
            for (int i = 0; i < rhythm_generator_list->CountItems(); i++)
                delete rhythm_generator_list->ItemAt(i);
            delete rhythm_generator_list;
        }
        // Restored last, after the test's own list has been deleted through the same global
        // pointer.
        rhythm_generator_list = m_saved;
    }

private:
    TList<PhraseDef*>* m_saved = nullptr;
};

// Name and flags expected for one entry of the rhythm generator list.
struct RhythmEntry
{
    const char* name;
    uint32_t flags;
};

// The order is part of the expectation: row i is compared with list entry i, and a later check
// relies on "Subdivision" being at index 3.
const RhythmEntry kRhythmGenerators[] = {
    {"Rhythm Lab", 0x100080},
    {"Clave Rhythm", 0x100080},
    {"Schillinger's Interference", 0x100880},
    {"Subdivision", 0x100080},
    {"Polyrhythm", 0x100880},
    {"Generic Rhythm", 0x100080},
    {"Probabilistic Rhythm", 0x100080},
    {"Euclidean Rhythm", 0x100080},
    {"Smooth Rhythm", 0x100080},
    {"Modern Rhythm", 0x100080},
    {"Modern Random Rhythm", 0x100080},
    {"Modern Irregular Rhythm", 0x100080},
    {"Modern Rhythm Patterns", 0x100080},
    {"Retro Rhythm", 0x100080},
    {"Simple Divisions", 0x100880},
    {"Toggle Divisions", 0x100880},
    {"Follow Track", 0x100880},
};

// Tells where a record's rhythm generator comes from: it has none, it is a "Rhythm Lab" loaded
// with a named preset, or it is a copy of a registered generator.
enum Form
{
    kNone,
    kPreset,
    kCopy,
};

// noteLimit and expectedness are compared for preset rows only. The other rows leave them at their
// defaults, which are never read.
struct GeneratorEntry
{
    const char* name;
    uint32_t flags;
    Form form;
    // Read together with form: a preset name for kPreset, the name of a registered generator for
    // kCopy, and null for kNone.
    const char* from = nullptr; // preset or copied rhythm generator
    int noteLimit = 0;
    float expectedness = 0.5f;
};

// Row i describes physical record i, so the rows must stay in registration order. Another test
// picks out record 20, "Strum Pattern Generator", by number. The 0x40 bit is set on exactly the
// rows that name a rhythm source.
const GeneratorEntry kGenerators[] = {
    {"Chord Generator", 0x100b40, kPreset, "1/4 and 1/8 accented in 4/4", 4, 1.0f},
    {"Generic Generator", 0x100340, kPreset, "1/4 and 1/8 and 1/16", 6, 0.6f},
    // No expectedness of its own: the 0.5 of "Rhythm Lab".
    {"Bass Generator", 0x100340, kPreset, "1/4 and 1/8", 4, 0.5f},
    {"Phrase Morpher", 0x10d300, kNone},
    {"Phrase Container", 0x100300, kNone},
    {"Percussion Generator", 0x100300, kNone},
    {"Motive Generator", 0x100300, kNone},
    {"Fingerpicking Generator", 0x100340, kPreset, "1/8 and 1/16", 0, 1.0f},
    {"Random Melody Generator", 0x100348, kPreset, "1/4 and 1/8 and 1/16", 6, 0.6f},
    {"Melody Generator", 0x100348, kPreset, "1/4 and 1/8 and 1/16", 6, 0.6f},
    {"Melody Generator v2", 0x100348, kPreset, "1/4 and 1/8 and 1/16", 6, 0.6f},
    {"Dyads Run Generator", 0x100b40, kPreset, "1/4 and 1/8", 5, 0.5f},
    {"Piano Run Generator", 0x100b40, kPreset, "1/4 and 1/8 and 1/16", 0, 0.6f},
    {"Strings Staccato Generator", 0x100300, kNone},
    {"Arpeggiator", 0x100340, kPreset, "1/16", 0, 0.5f},
    {"Rest", 0x100300, kNone},
    {"Ostinato Generator", 0x100340, kPreset, "1/16", 0, 0.5f},
    {"MIDI Transformer", 0x100300, kNone},
    {"Markov Melody Generator", 0x100340, kCopy, "Subdivision"},
    {"Piano Chord Pattern Generator", 0x100b40, kPreset, "1/4 and 1/8 and 1/16", 8, 1.0f},
    {"Strum Pattern Generator", 0x100340, kCopy, "Subdivision"},
    {"Modern Chord Pattern Generator", 0x100340, kCopy, "Modern Rhythm"},
    {"Rhythm Mapper", 0x100340, kCopy, "Simple Divisions"},
    {"Random Note Generator", 0x100300, kNone},
};

// Names the three records that start out hidden. The records test also counts them, so a name
// missing here and one too many both fail.
bool IsHiddenByDefault(const char* name)
{
    return std::strcmp(name, "Rhythm Mapper") == 0 ||
           std::strcmp(name, "Markov Melody Generator") == 0 ||
           std::strcmp(name, "Random Note Generator") == 0;
}

TEST_F(GeneratorRegistry, RhythmGeneratorsAreListedInRegistrationOrder)
{
    // Constructing the database is what runs the registry. Nothing else in this test fills the
    // list.
    PhraseDB db("", "Phrases.taPHRS");
    ASSERT_NE(rhythm_generator_list, nullptr);
    ASSERT_EQ(rhythm_generator_list->CountItems(), 17);
    for (int i = 0; i < 17; i++)
    {
        const RhythmEntry& e = kRhythmGenerators[i];
        SCOPED_TRACE(e.name);
        const PhraseDef* def = rhythm_generator_list->ItemAt(i);
        EXPECT_STREQ(def->name.String(), e.name);
        EXPECT_STREQ(def->group.String(), "Rhythm Generators");
        EXPECT_EQ(def->flags, e.flags);
        EXPECT_EQ(def->length, 0);
        EXPECT_EQ(def->noteList.CountEvents(), 0);
        // An entry of this list is itself a source of rhythm. Its own controller does the work, so
        // it has no second generator attached.
        EXPECT_EQ(def->rhythmGenerator, nullptr);
        ASSERT_NE(def->controller, nullptr);
        EXPECT_STREQ(def->controller->name.String(), e.name);
        EXPECT_NE(def->controller->work, nullptr);
        // None of them is a record of the database.
        EXPECT_EQ(db.FindRecordByObject(def), nullptr);
    }
    // The search ignores case.
    EXPECT_EQ(FindRhythmGeneratorDef("subdivision"), rhythm_generator_list->ItemAt(3));
}

TEST_F(GeneratorRegistry, GeneratorRecordsTheirFlagsAndRhythmGenerators)
{
    // The rhythm lengths of -1 expected further down come from this option, so its value is
    // checked before the database is built.
    EXPECT_EQ(default_rhythm_length_to_generate_option, -1);
    PhraseDB db("", "Phrases.taPHRS");
    ASSERT_EQ(db.CountPhysicalRecords(), 24);
    int hidden = 0;
    for (int i = 0; i < 24; i++)
    {
        const GeneratorEntry& e = kGenerators[i];
        SCOPED_TRACE(e.name);
        Record2* record = db.PhysicalRecordAt(i);
        EXPECT_TRUE(record->IsBuiltIn());
        // A record made by the registry belongs to no file, which shows as -1 here.
        EXPECT_EQ(record->fil, -1);
        EXPECT_EQ(record->IsHidden(), IsHiddenByDefault(e.name));
        hidden += record->IsHidden() ? 1 : 0;
        EXPECT_STREQ(db.RecordPhysicalOrVirtualGroup(record), "Generators");

        const PhraseDef* def = db.GetRecordObject(record);
        EXPECT_STREQ(def->name.String(), e.name);
        EXPECT_STREQ(def->group.String(), "Generators");
        EXPECT_EQ(def->flags, e.flags);
        // Only the "Motive Generator" starts with a length. The others stay at 0 until a caller
        // sets one.
        EXPECT_EQ(def->length, std::strcmp(e.name, "Motive Generator") == 0 ? 4096 : 0);
        EXPECT_EQ(def->noteList.CountEvents(), 0);
        ASSERT_NE(def->controller, nullptr);
        EXPECT_STREQ(def->controller->name.String(), e.name);
        // Exactly the definitions that generate from a rhythm generator
        // have one.
        EXPECT_EQ(def->rhythmGenerator != nullptr, (e.flags & kPDefWithRhythmGenerator) != 0);

        const PhraseController* rg = def->rhythmGenerator;
        if (e.form == kNone)
        {
            EXPECT_EQ(rg, nullptr);
            continue;
        }
        ASSERT_NE(rg, nullptr);
        // The attached generator has to be an object of its own. If it were the registered one,
        // settings made for this record would reach all other users of that entry.
        EXPECT_NE(rg, FindRhythmGenerator(rg->name.String()));
        if (e.form == kPreset)
        {
            EXPECT_STREQ(rg->name.String(), "Rhythm Lab");
            EXPECT_EQ(rg->rhythm_length, -1);
            EXPECT_FALSE(rg->scale_to_fit);
            ASSERT_TRUE(rg->super_rhythm);
            // The inner object must be separate too: a copied controller that still shared its
            // super_rhythm would pass its note limit and expectedness on to the registered "Rhythm
            // Lab".
            EXPECT_NE(rg->super_rhythm.get(),
                      FindRhythmGenerator("Rhythm Lab")->super_rhythm.get());
            // Asserted because the next line reads the preset's name through this pointer.
            ASSERT_NE(rg->super_rhythm->presets[0], nullptr);
            EXPECT_STREQ(rg->super_rhythm->presets[0]->name, e.from);
            // The preset's name alone is not enough. Its notes must have been loaded into the
            // first base rhythm as well.
            EXPECT_GT(rg->super_rhythm->baseRhythms[0].CountEvents(), 0);
            EXPECT_EQ(rg->super_rhythm->noteLimit, e.noteLimit);
            EXPECT_EQ(rg->super_rhythm->expectedness, e.expectedness);
            // Preset rows end here, so everything below applies to copies of registered generators
            // only.
            continue;
        }
        const PhraseController* registered = FindRhythmGenerator(e.from);
        ASSERT_NE(registered, nullptr);
        EXPECT_STREQ(rg->name.String(), e.from);
        EXPECT_EQ(rg->CountRows(), registered->CountRows());
        // The mapper keeps the length and fitting of the generator it copies. The other copies
        // have them overwritten, with the default length -1 and no fitting.
        if (std::strcmp(e.name, "Rhythm Mapper") == 0)
        {
            EXPECT_EQ(rg->rhythm_length, registered->rhythm_length);
            EXPECT_EQ(rg->scale_to_fit, registered->scale_to_fit);
        }
        else
        {
            EXPECT_EQ(rg->rhythm_length, -1);
            EXPECT_FALSE(rg->scale_to_fit);
        }
    }
    // Three is the number of names in IsHiddenByDefault. The loop compares record by record, and
    // this confirms that all three names were met.
    EXPECT_EQ(hidden, 3);
}

TEST_F(GeneratorRegistry, TheMotiveGeneratorHasARandomMelodyAndNoRhythm)
{
    PhraseDB db("", "Phrases.taPHRS");
    PhraseDef motive;
    // The lookup fills a definition of the test's own, and the checks below read that one instead
    // of the record's object.
    ASSERT_EQ(db.FindPhrase("Motive Generator", "Generators", &motive), 0);
    EXPECT_EQ(motive.length, 4096);
    EXPECT_EQ(motive.rhythmGenerator, nullptr);
    // Asserted before use, because the next two lines dereference the melody.
    ASSERT_TRUE(motive.controller->melody);
    EXPECT_GT(motive.controller->melody->CountSections(), 0);
    EXPECT_GT(motive.controller->melody->CountLetters(), 0);
}

TEST_F(GeneratorRegistry, ASecondDatabaseSharesTheRhythmGeneratorsAndOwnsItsRecords)
{
    PhraseDB first("", "Phrases.taPHRS");
    // Keeps the pointers and not the names, because sharing means the very same objects and not
    // equal ones.
    std::vector<PhraseDef*> listed;
    for (int i = 0; i < rhythm_generator_list->CountItems(); i++)
        listed.push_back(rhythm_generator_list->ItemAt(i));
    ASSERT_EQ(listed.size(), 17u);
    {
        // The inner block ends the second database's life before the last checks, which then show
        // what its destruction leaves behind.
        PhraseDB second("", "Phrases.taPHRS");
        // Still 17 and not 34: the second construction finds the list filled and adds nothing to
        // it.
        ASSERT_EQ(rhythm_generator_list->CountItems(), 17);
        for (int i = 0; i < 17; i++)
            EXPECT_EQ(rhythm_generator_list->ItemAt(i), listed[i]);
        ASSERT_EQ(second.CountPhysicalRecords(), 24);
        for (int i = 0; i < 24; i++)
        {
            SCOPED_TRACE(kGenerators[i].name);
            // Records are the opposite of the shared list: same name and position, but a different
            // object in each database.
            EXPECT_NE(second.PhraseAt(i), first.PhraseAt(i));
            EXPECT_STREQ(second.PhraseAt(i)->name.String(), kGenerators[i].name);
        }
        EXPECT_STREQ(second.PhraseAt(20)->rhythmGenerator->name.String(), "Subdivision");
    }
    // The second database went with its records; the first keeps its own.
    EXPECT_STREQ(first.PhraseAt(20)->rhythmGenerator->name.String(), "Subdivision");
    // The list outlives the second database, so destroying a database must not take the rhythm
    // generators with it.
    EXPECT_EQ(rhythm_generator_list->CountItems(), 17);
}

TEST_F(GeneratorRegistry, ACopyOfAnUnregisteredNameFallsBackToTheFirstEntry)
{
    // A list that already holds a "Rhythm Lab" gets no rhythm generators of
    // the registry, so "Subdivision" and the others are not found.
    CreateRhythmGeneratorList();
    auto* lab = new PhraseDef();
    InitializeSuperRhythmGenerator(lab);
    lab->name = "Rhythm Lab";
    // 512 and true differ from the -1 and false that the registry sets on attached generators, so
    // the checks below can tell a kept value from an overwritten one.
    lab->controller->rhythm_length = 512;
    lab->controller->scale_to_fit = true;
    rhythm_generator_list->AddItem(lab, -1);

    PhraseDB db("", "Phrases.taPHRS");
    // The count stays at 1, which confirms that the registry added none of its own generators.
    EXPECT_EQ(rhythm_generator_list->CountItems(), 1);
    // One ordinary copy and the mapper, because the two treat the length and fitting of their
    // source differently.
    for (const char* name : {"Strum Pattern Generator", "Rhythm Mapper"})
    {
        SCOPED_TRACE(name);
        PhraseDef def;
        ASSERT_EQ(db.FindPhrase(name, "Generators", &def), 0);
        ASSERT_NE(def.rhythmGenerator, nullptr);
        EXPECT_STREQ(def.rhythmGenerator->name.String(), "Rhythm Lab");
        const bool mapper = std::strcmp(name, "Rhythm Mapper") == 0;
        // Both fall back to the same "Rhythm Lab", yet the strum generator has its length reset to
        // -1 while the mapper keeps the 512 of its source.
        EXPECT_EQ(def.rhythmGenerator->rhythm_length, mapper ? 512 : -1);
        EXPECT_EQ(def.rhythmGenerator->scale_to_fit, mapper);
    }
}

TEST_F(GeneratorRegistry, AttachedRhythmGeneratorsTakeTheDefaultRhythmLength)
{
    const int saved = default_rhythm_length_to_generate_option;
    // The option is read while the database is constructed, so it is set just before and put back
    // right after. Changing it later would not alter records that already exist.
    default_rhythm_length_to_generate_option = 2048;
    PhraseDB db("", "Phrases.taPHRS");
    default_rhythm_length_to_generate_option = saved;
    const int mapperLength = FindRhythmGenerator("Simple Divisions")->rhythm_length;
    // Guards the comparison: if "Simple Divisions" had a length of 2048 itself, the mapper's row
    // could not show that the option was ignored.
    ASSERT_NE(mapperLength, 2048);
    // Covers each way of attaching: a preset, two copies that take the option, and the mapper,
    // which keeps the length of its source.
    const struct
    {
        const char* name;
        int length;
    } cases[] = {{"Chord Generator", 2048},
                 {"Markov Melody Generator", 2048},
                 {"Modern Chord Pattern Generator", 2048},
                 {"Rhythm Mapper", mapperLength}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseDef def;
        ASSERT_EQ(db.FindPhrase(c.name, "Generators", &def), 0);
        EXPECT_EQ(def.rhythmGenerator->rhythm_length, c.length);
    }
}

TEST_F(GeneratorRegistry, EveryRhythmGeneratorRepeatsFromItsSeed)
{
    PhraseDB db("", "Phrases.taPHRS");
    for (int i = 0; i < rhythm_generator_list->CountItems(); i++)
    {
        const PhraseDef* registered = rhythm_generator_list->ItemAt(i);
        SCOPED_TRACE(registered->name.String());
        // Works on a copy, so the length and seeds set below do not change the registered
        // definition.
        PhraseDef def(*registered);
        def.length = 4096;
        PhraseInstance inst(&def);
        // The controller comes from the instance's own definition, because that is the one Apply2
        // generates into.
        PhraseController* c = inst.def.controller;
        // Each row gets its own seed, 0x9E3779B9 plus the row number, so rows that swapped or
        // shared their random state would show up in the seed check at the end.
        for (int r = 0; r < c->CountRows(); r++)
            c->rows.ItemAt(r).rnd =
                rnd_context{0x9E3779B9u + static_cast<uint64_t>(r), 0x5851F42Du};
        if (c->super_rhythm)
            c->super_rhythm->rnd = rnd_context{0x1234, 0x5678};

        c->Apply2(&inst, nullptr);
        const std::vector<cantivo_test::NoteRow> first = cantivo_test::Rows(inst.def.rhythmList);
        // Called again without setting the seeds anew. The rows can only be equal if the first run
        // left the stored seeds as they were.
        c->Apply2(&inst, nullptr);
        EXPECT_EQ(cantivo_test::Rows(inst.def.rhythmList), first);
        // Following a track gives nothing without a song; every other
        // generator writes a rhythm.
        EXPECT_EQ(first.empty(), std::strcmp(registered->name.String(), "Follow Track") == 0);
        // Checks the stored seeds directly. Two equal rhythms alone would not notice a changed
        // seed that happens to have no effect.
        for (int r = 0; r < c->CountRows(); r++)
        {
            EXPECT_EQ(c->rows.ItemAt(r).rnd.s0, 0x9E3779B9u + static_cast<uint64_t>(r));
            EXPECT_EQ(c->rows.ItemAt(r).rnd.s1, 0x5851F42Du);
        }
        if (c->super_rhythm)
        {
            EXPECT_EQ(c->super_rhythm->rnd.s0, 0x1234u);
            EXPECT_EQ(c->super_rhythm->rnd.s1, 0x5678u);
        }
    }
}

} // namespace

namespace
{

// Lists the top level only. A submenu appears by its title, and its entries are fetched with a
// second call.
std::vector<std::string> Labels(const MenuModel& menu)
{
    std::vector<std::string> out;
    for (int i = 0; i < menu.CountItems(); i++)
    {
        const MenuEntry* e = menu.ItemAt(i);
        out.push_back(e->IsSeparator() ? "-" : e->Label().String());
    }
    return out;
}

TEST_F(GeneratorRegistry, TheRhythmMenuAfterStartUp)
{
    PhraseDB db("", "Phrases.taPHRS");
    MenuModel menu;
    // The menu is built from the list the registry has just filled, so a generator added or
    // renamed there shows up in the labels below.
    BuildRhythmGeneratorMenu(nullptr, &menu, "Smooth Rhythm", nullptr, nullptr, nullptr, nullptr,
                             nullptr);
    EXPECT_EQ(Labels(menu),
              (std::vector<std::string>{"Manual Editing", "-", "Follow Track", "-", "Rhythm Lab",
                                        "Clave Rhythm", "Schillinger's Interference",
                                        "Subdivision", "Polyrhythm", "Euclidean Rhythm",
                                        "Smooth Rhythm", "Modern Rhythm", "Modern Random Rhythm",
                                        "Modern Irregular Rhythm", "Modern Rhythm Patterns",
                                        "Retro Rhythm", "-", "Obsolete"}));
    // Entry 17 is the last of the 18 labels, "Obsolete". Its submenu is asserted because the next
    // check dereferences it.
    ASSERT_NE(menu.ItemAt(17)->SubMenu(), nullptr);
    EXPECT_EQ(Labels(*menu.ItemAt(17)->SubMenu()),
              (std::vector<std::string>{"Generic Rhythm", "Probabilistic Rhythm",
                                        "Simple Divisions", "Toggle Divisions"}));
    ASSERT_NE(menu.FindMarked(), nullptr);
    EXPECT_STREQ(menu.FindMarked()->Label().String(), "Smooth Rhythm");
}

// The notes alone (times and every pitch field), not the list's length.
bool SameNotes(const PhraseNoteList& a, const PhraseNoteList& b)
{
    // Lists of different size differ at once, and the loop can then use one index for both without
    // running past the shorter list.
    if (a.CountEvents() != b.CountEvents())
        return false;
    for (int i = 0; i < a.CountEvents(); i++)
    {
        const PhraseNoteEvent& x = a.EventAt(i);
        const PhraseNoteEvent& y = b.EventAt(i);
        // One differing field is enough, and position counts: the same notes in another order are
        // not the same.
        if (x.start != y.start || x.length != y.length || x.renderedNote != y.renderedNote ||
            x.flags != y.flags || x.noteValue != y.noteValue || x.scaleSteps != y.scaleSteps ||
            x.semitoneOffset != y.semitoneOffset || x.octave != y.octave ||
            x.noteClass != y.noteClass)
            return false;
    }
    return true;
}

// Every generator record, taken from the database with the rhythm
// generator it comes with, generates over 4 bars against C major: the
// rhythm generator writes a rhythm, and the generator turns it into notes
// of its own (different from the rhythm and from what the record held).
// "MIDI Transformer" is first taught a phrase, as a user drops one on it.
TEST_F(GeneratorRegistry, EveryGeneratorGeneratesFromTheDatabase)
{
    PhraseDB db("", "Phrases.taPHRS");
    TList<PhraseDef*> generators;
    ASSERT_EQ(db.FindPhraseGenerators(&generators), 0);
    ASSERT_EQ(generators.CountItems(), 24);
    // The morpher's notes come from the phrases it morphs between, none
    // here; a rest is silent; the mapper maps notes it is given, none here.
    const std::set<std::string> keepsItsNotes = {"Phrase Morpher", "Rest", "Rhythm Mapper"};
    // Twelve notes start 128 apart and last 120 each. The last one ends at 11 * 128 + 120 = 1528,
    // well inside the length of 2048.
    PhraseNoteList taught(2048);
    const short tune[] = {60, 62, 64, 65, 67, 65, 64, 62, 60, 67, 64, 60};
    for (int i = 0; i < 12; i++)
        taught.AddEvent(PhraseNoteEvent(i * 128, 120, tune[i], 90));
    for (int i = 0; i < generators.CountItems(); i++)
    {
        const std::string name = generators.ItemAt(i)->name.String();
        SCOPED_TRACE(name);
        PhraseDef def;
        // Looked up by name into a new definition on each round, so what one generator does to its
        // definition cannot reach the next.
        ASSERT_EQ(db.FindPhrase(name.c_str(), "Generators", &def), 0);
        // Nearly all records come with length 0, so a length must be set before there is room to
        // generate. 4096 for 4 bars makes 1024 a bar.
        def.length = 4096;
        def.flags |= kPDefRegenerate;
        // The taught phrase goes into the definition before the instance is made from it. The
        // count is asserted because an untaught model would make the later checks fail for the
        // wrong reason.
        if (name == "MIDI Transformer")
        {
            ASSERT_NE(def.controller, nullptr);
            ASSERT_NE(def.controller->markov, nullptr);
            def.controller->markov->SetTo(&taught, "Tune");
            ASSERT_GT(def.controller->markov->notes.CountItems(), 0);
        }
        // Copied before generating, so the comparison below is with the notes that the definition
        // came with.
        const PhraseNoteList before = def.noteList;
        PhraseInstance inst(&def);
        // A new set of default parameters for each generator, so nothing carries over from the one
        // before.
        controller_parameters bag;
        bag.SetupAsDefault();
        inst.Generate(&bag);
        // This comes before the skip below, so the "Rhythm Mapper" must still produce a rhythm
        // although its notes are not checked.
        if (def.rhythmGenerator != nullptr)
        {
            EXPECT_GT(inst.def.rhythmList.CountEvents(), 0);
        }
        if (keepsItsNotes.count(name) != 0)
            continue;
        // Checked separately, because a generator that merely cleared a filled list would also
        // pass as changed.
        EXPECT_GT(inst.def.noteList.CountEvents(), 0);
        EXPECT_FALSE(SameNotes(inst.def.noteList, before)) << "the notes did not change";
        // Without a rhythm generator there is no generated rhythm to compare with, so the check is
        // limited to records that have one.
        if (def.rhythmGenerator != nullptr)
        {
            EXPECT_FALSE(SameNotes(inst.def.noteList, inst.def.rhythmList))
                << "the notes are the rhythm";
        }
    }
}

} // namespace
