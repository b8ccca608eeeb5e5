// Rule-set names of the structure against the real rule-set database (its
// thirteen built-in sets in a temporary folder): a name that follows its
// scale switches between the major and minor set or falls back to the
// mode's default set, and a fixed name the database lacks is dropped.
#include "ChordProgressionRuleDB.h"
#include "Scale.h"
#include "SongFragment.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{

class SongRuleSetTest : public testing::Test
{
protected:
    SongRuleSetTest() : database(folder.Path().c_str())
    {
        previous = chord_progression_rule_database;
        chord_progression_rule_database = &database;
    }
    ~SongRuleSetTest() override { chord_progression_rule_database = previous; }

    // Root scale of that name (seven offsets) over one part carrying the rules.
    struct Tree
    {
        Tree(const char* scaleName, const char* rules, bool fixed)
        {
            static const short kOffsets[7] = {0, 2, 4, 5, 7, 9, 11};
            root.scale = Scale(scaleName, 7, kOffsets);
            part = new SongFragment();
            root.AddChild(part);
            part->chordRules = rules;
            part->chordRulesFixed = fixed;
        }
        SongFragment root;
        SongFragment* part = nullptr;
    };

    cantivo_test::TempDir folder;
    ChordProgressionRuleDB database;
    ChordProgressionRuleDB* previous = nullptr;
};

} // namespace

TEST_F(SongRuleSetTest, NamesFollowTheScale)
{
    struct Case
    {
        const char* scale;
        const char* rules;
        bool fixed;
        const char* expected;
        bool changed;
    };
    const Case cases[] = {
        {"Major", "Pop Minor Scale Rules", false, "Pop Major Scale Rules", true},
        {"Minor", "Pop Major Scale Rules", false, "Pop Minor Scale Rules", true},
        // No "Bach Harmonic Major" set: the default major set.
        {"Major", "Bach Harmonic Minor Scale Rules", false, "Default Major Scale Rules", true},
        {"Lydian", "Pop Major Scale Rules", false, "Lydian Scale Rules v1", true},
        {"Aeolian", "Pop Major Scale Rules", false, "Aeolian Minor Scale Rules v1", true},
        {"Ionian", "Pop Minor Scale Rules", false, "Default Major Scale Rules", true},
        {"Whole Tone", "Pop Minor Scale Rules", false, "Pop Minor Scale Rules", false},
        {"Major", "Gone", true, "", true},
        {"Minor", "Pop Major Scale Rules", true, "Pop Major Scale Rules", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.scale << " / " << c.rules);
        Tree tree(c.scale, c.rules, c.fixed);
        EXPECT_EQ(c.changed, tree.root.UpdateAutomaticChordRules());
        EXPECT_STREQ(c.expected, tree.part->chordRules.String());
    }
}

TEST_F(SongRuleSetTest, MissingMajorSetFallsBackToTheDefault)
{
    ASSERT_NE(nullptr, database.FindChordProgressionRule("Pop Major Scale Rules"));
    database.RemoveRule("Pop Major Scale Rules");
    ASSERT_EQ(nullptr, database.FindChordProgressionRule("Pop Major Scale Rules"));

    Tree tree("Major", "Pop Minor Scale Rules", false);
    EXPECT_TRUE(tree.root.UpdateAutomaticChordRules());
    EXPECT_STREQ("Default Major Scale Rules", tree.part->chordRules.String());
}
