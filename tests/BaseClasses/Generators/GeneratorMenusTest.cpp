// The generator and rhythm generator menus, and the rhythm preset menu.
#include "GeneratorMenus.h"

#include <gtest/gtest.h>

#include "ClaveRhythm.h"
#include "EuclideanRhythm.h"
#include "GenericRhythm.h"
#include "MenuModel.h"
#include "ModernIrregularRhythm.h"
#include "ModernRandomRhythm.h"
#include "ModernRhythm.h"
#include "ModernRhythmPatterns.h"
#include "PMessage.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "ProbabilisticRhythm.h"
#include "Record2.h"
#include "RetroRhythm.h"
#include "RhythmGeneratorList.h"
#include "RhythmLab.h"
#include "SchillingerRhythm.h"
#include "SimpleDivisions.h"
#include "SmoothRhythm.h"
#include "SubdivisionRhythm.h"
#include "SuperRhythm.h"
#include "TList.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

// The labels of a menu, separators as "-", submenus as "title>(...)".
std::string Outline(const MenuModel& menu)
{
    // The text is built depth first, so one string comparison checks order, separators and nesting
    // together. An empty submenu shows as "title>()".
    std::string text;
    for (int i = 0; i < menu.CountItems(); i++)
    {
        const MenuEntry* entry = menu.ItemAt(i);
        if (i > 0)
            text += ",";
        text += entry->IsSeparator() ? "-" : entry->Label().String();
        if (entry->SubMenu() != nullptr)
            text += ">(" + Outline(*entry->SubMenu()) + ")";
    }
    return text;
}

// Submenus are counted too, so a second mark hidden inside one cannot go unnoticed. A search for
// the marked entry alone would return just one of them.
int CountMarked(const MenuModel& menu)
{
    int marked = 0;
    for (int i = 0; i < menu.CountItems(); i++)
    {
        const MenuEntry* entry = menu.ItemAt(i);
        marked += entry->IsMarked() ? 1 : 0;
        if (entry->SubMenu() != nullptr)
            marked += CountMarked(*entry->SubMenu());
    }
    return marked;
}

// Every non-separator, non-submenu entry posts a copy of message what with
// its own label as "name", key 0 and value 4.
void ExpectGeneratorMessages(const MenuModel& menu, uint32_t what, const char* pointerName,
                             void* pointer)
{
    for (int i = 0; i < menu.CountItems(); i++)
    {
        const MenuEntry* entry = menu.ItemAt(i);
        SCOPED_TRACE(entry->Label().String());
        // The submenu's own entry is not checked for a message. Its children are held to the same
        // rules by the recursion.
        if (entry->SubMenu() != nullptr)
        {
            ExpectGeneratorMessages(*entry->SubMenu(), what, pointerName, pointer);
            continue;
        }
        if (entry->IsSeparator())
            continue;
        // The lines below dereference the message, so a missing one has to stop here. A fatal
        // assertion leaves only this function, and the calling test goes on.
        ASSERT_NE(entry->Message(), nullptr);
        EXPECT_EQ(entry->Message()->what, what);
        EXPECT_STREQ(entry->Message()->FindString("name"), entry->Label().String());
        EXPECT_EQ(entry->Key(), 0);
        EXPECT_EQ(entry->Value(), 4u);
        // With a pointer name the message has to carry that very pointer. Without one, a count of
        // 1 proves that "name" is its sole field.
        if (pointerName != nullptr)
        {
            void* found = nullptr;
            EXPECT_EQ(entry->Message()->FindPointer(pointerName, &found), 0);
            EXPECT_EQ(found, pointer);
        }
        else
        {
            EXPECT_EQ(entry->Message()->CountItems(), 1);
        }
    }
}

// The 17 rhythm generators in the start-up's registration order, in a list
// of their own that stands in for the process-wide one during a test.
class RhythmGeneratorMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each row pairs a name and its flags with the function that initialises the definition.
        struct Registered
        {
            const char* name;
            uint32_t flags;
            void (*init)(PhraseDef*);
        };
        static const Registered kRegistry[] = {
            {"Rhythm Lab", 0x100080, InitializeSuperRhythmGenerator},
            {"Clave Rhythm", 0x100080, InitializeClaveRhythmGenerator},
            {"Schillinger's Interference", 0x100880, InitializeSchillingerGenerator},
            {"Subdivision", 0x100080, InitializeSubdivisionGenerator},
            {"Polyrhythm", 0x100880, InitializeDenseRhythmGenerator},
            {"Generic Rhythm", 0x100080, InitializeOriginalRhythmGenerator},
            {"Probabilistic Rhythm", 0x100080, InitializeProbabilisticRhythmGenerator},
            {"Euclidean Rhythm", 0x100080, InitializeEuclideanRhythmGenerator},
            {"Smooth Rhythm", 0x100080, InitializeSmoothRhythmGenerator},
            {"Modern Rhythm", 0x100080, InitializeModernRhythmGenerator},
            {"Modern Random Rhythm", 0x100080, InitializeModernRandomRhythmGenerator},
            {"Modern Irregular Rhythm", 0x100080, InitializeModernIrregularRhythmGenerator},
            {"Modern Rhythm Patterns", 0x100080, InitializeModernRhythmPatternsGenerator},
            {"Retro Rhythm", 0x100080, InitializeBassRhythmGenerator},
            {"Simple Divisions", 0x100880, InitializeSimpleIntervalsRhythmGenerator},
            {"Toggle Divisions", 0x100880, InitializeToggleIntervalsRhythmGenerator},
            {"Follow Track", 0x100880, InitializeCopyTrackRhythmGenerator},
        };
        for (const Registered& entry : kRegistry)
        {
            // Each definition has its own heap allocation, so the raw pointers in m_list stay
            // valid while m_defs grows and moves its elements.
            auto def = std::make_unique<PhraseDef>();
            def->name = entry.name;
            def->flags = entry.flags;
            entry.init(def.get());
            m_list.AddItem(def.get(), -1);
            m_defs.push_back(std::move(def));
        }
        // The global pointer is swapped only once the list is full, and the old value is kept for
        // TearDown.
        m_saved = rhythm_generator_list;
        rhythm_generator_list = &m_list;
    }

    // This runs before the fixture's members are destroyed, so the global pointer is off m_list
    // before that list goes away.
    void TearDown() override { rhythm_generator_list = m_saved; }

    // Holds bare pointers for the menu builder to read. Ownership of the definitions lies in
    // m_defs.
    TList<PhraseDef*> m_list;
    std::vector<std::unique_ptr<PhraseDef>> m_defs;
    TList<PhraseDef*>* m_saved = nullptr;
};

TEST_F(RhythmGeneratorMenu, ListsEveryGeneratorWithObsoleteOnesInASubmenu)
{
    MenuModel menu;
    // An entry from earlier use has to be gone after the build, which shows that the builder
    // empties the menu first.
    menu.AddItem(new MenuEntry("stale"));
    // Only the address matters: it has to come back unchanged from each message under the name
    // "track".
    int owner = 0;
    BuildRhythmGeneratorMenu(nullptr, &menu, "Rhythm Lab", "track", &owner, nullptr, nullptr,
                             nullptr);
    // "Follow Track" is registered last but listed near the top. Four generators move into the
    // submenu, and the other twelve keep their registration order.
    EXPECT_EQ(Outline(menu),
              "Manual Editing,-,Follow Track,-,Rhythm Lab,Clave Rhythm,Schillinger's Interference,"
              "Subdivision,Polyrhythm,Euclidean Rhythm,Smooth Rhythm,Modern Rhythm,"
              "Modern Random Rhythm,Modern Irregular Rhythm,Modern Rhythm Patterns,Retro Rhythm,"
              "-,Obsolete>(Generic Rhythm,Probabilistic Rhythm,Simple Divisions,Toggle Divisions)");
    ExpectGeneratorMessages(menu, 0x5247656E, "track", &owner);

    // The same menu is built again without a pointer name, and the messages must then hold nothing
    // but the entry's name.
    BuildRhythmGeneratorMenu(nullptr, &menu, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ExpectGeneratorMessages(menu, 0x5247656E, nullptr, nullptr);
}

TEST_F(RhythmGeneratorMenu, MarksTheCurrentGeneratorWhereverItIs)
{
    MenuModel menu;
    // The two columns differ only where nothing may be marked, so a failing row shows whether a
    // mark is missing or one too many.
    const struct
    {
        const char* current;
        const char* marked; // null: nothing marked
    } kCases[] = {
        {"Manual Editing", "Manual Editing"},
        {"Follow Track", "Follow Track"},
        {"Smooth Rhythm", "Smooth Rhythm"},
        {"Probabilistic Rhythm", "Probabilistic Rhythm"},
        {"Toggle Divisions", "Toggle Divisions"},
        {"probabilistic rhythm", nullptr}, // exact names only
        {"Obsolete", nullptr},             // a submenu title is no generator
        {nullptr, nullptr},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.current != nullptr ? c.current : "(null)");
        // One menu serves all rows, so a mark left over from the previous row would make this one
        // fail.
        BuildRhythmGeneratorMenu(nullptr, &menu, c.current, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
        const MenuEntry* marked = menu.FindMarked();
        if (c.marked == nullptr)
        {
            EXPECT_EQ(marked, nullptr);
            continue;
        }
        ASSERT_NE(marked, nullptr);
        EXPECT_STREQ(marked->Label().String(), c.marked);
        // The search above finds one marked entry. Counting through the submenus rules out
        // another.
        EXPECT_EQ(CountMarked(menu), 1);
    }

    BuildRhythmGeneratorMenu(nullptr, &menu, "Manual Editing", nullptr, nullptr, nullptr, nullptr,
                             nullptr);
    EXPECT_TRUE(menu.ItemAt(0)->IsMarked());
    BuildRhythmGeneratorMenu(nullptr, &menu, "Probabilistic Rhythm", nullptr, nullptr, nullptr,
                             nullptr, nullptr);
    const MenuModel* obsolete = menu.FindItem("Obsolete")->SubMenu();
    ASSERT_NE(obsolete, nullptr);
    // "Probabilistic Rhythm" is second in the submenu, so the search for the mark must descend
    // from the top level to reach it.
    EXPECT_EQ(menu.FindMarked(), obsolete->ItemAt(1));
}

// Before the start-up (no list) the fixed entries still stand.
TEST_F(RhythmGeneratorMenu, WithoutRegisteredGenerators)
{
    // The fixture's TearDown puts the saved list back, so the test may clear the pointer without
    // restoring it.
    rhythm_generator_list = nullptr;
    MenuModel menu;
    BuildRhythmGeneratorMenu(nullptr, &menu, "Follow Track", nullptr, nullptr, nullptr, nullptr,
                             nullptr);
    // Both separators around the generator block stay although nothing lies between them, and the
    // submenu is present but empty.
    EXPECT_EQ(Outline(menu), "Manual Editing,-,Follow Track,-,-,Obsolete>()");
    EXPECT_EQ(menu.FindMarked(), menu.ItemAt(2));
}

// The phrase database as the start-up leaves it (its built-in generators),
// plus a generator read from a file, one the database hides, a plain phrase
// and a definition without the generator flag; the process-wide database
// for one test.
class GeneratorMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counted before anything is added, so m_builtIn is also the index of the first record
        // added here: "Custom Generator" is at +0, "Intro" at +1, "Freehand" at +2 and "Not A
        // Generator" at +3.
        m_builtIn = m_db.CountPhysicalRecords();
        Add("Custom Generator", 0x100300);
        Add("Intro", 0);
        Add("Freehand", 0x100300); // hidden by the database
        // 0x100000 lacks the 0x300 bits that the two generators above have, so a high flag bit
        // alone does not make a definition a generator.
        Add("Not A Generator", 0x100000);
        m_saved = phrase_database;
        // The menu builder takes no database argument, so the test database has to be reachable
        // through the global pointer.
        phrase_database = &m_db;
    }

    void TearDown() override { phrase_database = m_saved; }

    void Add(const char* name, uint32_t flags)
    {
        // The definition is handed to the database and not deleted here.
        auto* def = new PhraseDef();
        def->name = name;
        def->flags = flags;
        ASSERT_EQ(m_db.AddPhrase(true, def, PhraseDef::kGeneratorGroup, false), 0);
    }

    // A member of the fixture, so each test gets a newly constructed database with just the
    // built-in records before SetUp adds to it.
    PhraseDB m_db{"", "Phrases.taPHRS"};
    int m_builtIn = 0;
    PhraseDB* m_saved = nullptr;
};

TEST_F(GeneratorMenu, FindPhraseGeneratorsKeepsRecordOrderAndHiddenRecords)
{
    // Checks the premise first: without a hidden record the test would say nothing about hidden
    // ones.
    ASSERT_TRUE(m_db.PhysicalRecordAt(m_builtIn + 2)->IsHidden());
    TList<PhraseDef*> found;
    EXPECT_EQ(m_db.FindPhraseGenerators(&found), 0);
    // Every built-in entry is a generator and comes first.
    ASSERT_EQ(found.CountItems(), m_builtIn + 2);
    for (int i = 0; i < m_builtIn; i++)
        EXPECT_EQ(found.ItemAt(i), m_db.PhraseAt(i)) << i;
    EXPECT_EQ(found.ItemAt(m_builtIn), m_db.PhraseAt(m_builtIn));
    // Positions in the result and in the database part here: skipping "Intro" moves record +2 up
    // to place +1.
    EXPECT_EQ(found.ItemAt(m_builtIn + 1), m_db.PhraseAt(m_builtIn + 2));

    // A database without generator definitions.
    PhraseDB plain("", "Phrases.taPHRS");
    // The constructor has already filled the database with generators, so they must go before the
    // plain phrase is added.
    plain.RemoveAllRecords();
    auto* phrase = new PhraseDef();
    phrase->name = "Intro";
    ASSERT_EQ(plain.AddPhrase(true, phrase, "Pads", false), 0);
    TList<PhraseDef*> none;
    // Finding nothing is reported as -1 and adds nothing to the list. A null list gives the same
    // -1.
    EXPECT_EQ(plain.FindPhraseGenerators(&none), -1);
    EXPECT_EQ(none.CountItems(), 0);
    EXPECT_EQ(plain.FindPhraseGenerators(nullptr), -1);
}

TEST_F(GeneratorMenu, ListsTheDatabasesGenerators)
{
    MenuModel menu;
    menu.AddItem(new MenuEntry("stale"));
    BuildGeneratorMenu(&menu, "Custom Generator", nullptr, nullptr);
    // The hidden "Freehand" is listed as well, which makes two entries beyond the built-in ones.
    ASSERT_EQ(menu.CountItems(), m_builtIn + 2);
    EXPECT_STREQ(menu.ItemAt(m_builtIn)->Label().String(), "Custom Generator");
    EXPECT_STREQ(menu.ItemAt(m_builtIn + 1)->Label().String(), "Freehand");
    EXPECT_EQ(menu.FindItem("stale"), nullptr);
    EXPECT_EQ(menu.FindItem("Intro"), nullptr);
    EXPECT_EQ(menu.FindItem("Not A Generator"), nullptr);
    ExpectGeneratorMessages(menu, 0x47656E65, nullptr, nullptr);
    EXPECT_EQ(menu.FindMarked(), menu.ItemAt(m_builtIn));
    EXPECT_EQ(CountMarked(menu), 1);

    // Rebuilding without a current name keeps the entries but must clear the earlier mark. The
    // lower-case name after it marks nothing either, since the comparison is exact.
    BuildGeneratorMenu(&menu, nullptr, nullptr, nullptr);
    EXPECT_EQ(menu.CountItems(), m_builtIn + 2);
    EXPECT_EQ(menu.FindMarked(), nullptr);
    BuildGeneratorMenu(&menu, "custom generator", nullptr, nullptr);
    EXPECT_EQ(menu.FindMarked(), nullptr);

    // Without a database the menu ends up empty and does not keep the entries of the last build.
    phrase_database = nullptr;
    BuildGeneratorMenu(&menu, "Custom Generator", nullptr, nullptr);
    EXPECT_EQ(menu.CountItems(), 0);
}

TEST(RhythmPresetMenu, ThirtyThreePresetsInThreeGroups)
{
    MenuModel menu;
    menu.AddItem(new MenuEntry("stale"));
    // The first pass has to remove the stale entry. The second has to replace the 35 entries,
    // where appending would give 70.
    for (int pass = 0; pass < 2; pass++)
    {
        SuperRhythm::PrepareRhythmPresetMenu(&menu);
        ASSERT_EQ(menu.CountItems(), 35);
        // Runs behind i by the number of separators passed: entry 18 is preset 17 and entry 25 is
        // preset 23.
        int preset = 0;
        for (int i = 0; i < menu.CountItems(); i++)
        {
            const MenuEntry* entry = menu.ItemAt(i);
            SCOPED_TRACE(i);
            // The separators split the 35 entries into groups of 17, 6 and 10, which add up to the
            // 33 presets.
            if (i == 17 || i == 24)
            {
                EXPECT_TRUE(entry->IsSeparator());
                continue;
            }
            EXPECT_FALSE(entry->IsSeparator());
            // These entries carry their preset index as data instead of a message, so the index
            // has to match the position in super_rhythm_presets.
            EXPECT_EQ(entry->Message(), nullptr);
            EXPECT_EQ(entry->Data().Type(), DataItem::kInt32);
            EXPECT_EQ(entry->Data().GetInt32(), preset);
            EXPECT_STREQ(entry->Label().String(), super_rhythm_presets[preset].name);
            preset++;
        }
        EXPECT_EQ(preset, 33);
    }
    EXPECT_STREQ(menu.ItemAt(18)->Label().String(), "1/4T");
    EXPECT_STREQ(menu.ItemAt(25)->Label().String(), "4 in 3/4");
    // A null menu must be tolerated. There is no result to compare, so getting past the call is
    // the check.
    SuperRhythm::PrepareRhythmPresetMenu(nullptr);
}

} // namespace
