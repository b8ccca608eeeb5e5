// Phrase fingering: loading a set-up into the fingering state, the node's
// empty state and dump, and what the search does before any fingering.
#include "GuitarDecisionTree.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The tests change the process-wide state; it is put back after each.
class GuitarDecisionTreeTest : public ::testing::Test
{
public:
    ~GuitarDecisionTreeTest() override { global_guitar_state = saved; }

    guitar_state saved = global_guitar_state;
};

void ExpectSilentStrings(const guitar_state& state)
{
    for (int i = 0; i < guitar_tuning::kMaxStrings; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, state.strings[i].string);
        EXPECT_EQ(-1, state.strings[i].fret);
        EXPECT_EQ(-1, state.strings[i].note);
    }
    EXPECT_EQ(-1, state.last_fret);
    EXPECT_EQ(-1, state.last_string);
}

} // namespace

TEST_F(GuitarDecisionTreeTest, InitCopiesTuningAndLimitsAndSilencesStrings)
{
    guitar_setup setup;
    setup.name = "Bass";
    setup.string_count = 4;
    const signed char bass[] = {28, 33, 38, 43};
    for (int i = 0; i < 4; i++)
        setup.notes[i] = bass[i];
    setup.capo = 2;
    setup.from_fret = 1;
    setup.to_fret = 12;
    setup.max_frets_strech = 4;
    setup.max_fingers_needed = 3;

    guitar_state& state = global_guitar_state;
    state.window_size = 5;
    state.max_fret_jump = 7;
    state.strings[3] = guitar_note{3, 4, -1, 47};
    state.last_fret = 4;
    state.last_string = 3;
    InitGuitarFingeringData(setup);

    EXPECT_STREQ("Bass", state.name.String());
    EXPECT_EQ(4, state.string_count);
    EXPECT_EQ(43, state.notes[3]);
    EXPECT_EQ(2, state.capo);
    EXPECT_EQ(1, state.from_fret);
    EXPECT_EQ(12, state.to_fret);
    EXPECT_EQ(4, state.max_frets_strech);
    EXPECT_EQ(3, state.max_fingers_needed);
    ExpectSilentStrings(state);
    // The window parameters belong to the search.
    EXPECT_EQ(5, state.window_size);
    EXPECT_EQ(7, state.max_fret_jump);
}

TEST_F(GuitarDecisionTreeTest, NewNodeIsEmpty)
{
    guitar_decision_tree_node node;
    EXPECT_EQ(nullptr, node.pne);
    EXPECT_EQ(0, node.is_release);
    EXPECT_TRUE(node.positions.IsEmpty());
    EXPECT_EQ(-1, node.choice);
    EXPECT_EQ(-1, node.chosen.string);
    EXPECT_EQ(-1, node.chosen.fret);
    EXPECT_EQ(-1, node.chosen.reserved);
    EXPECT_EQ(0, node.chosen.note);
    for (const guitar_note& s : node.strings)
        EXPECT_TRUE(s.string == -1 && s.fret == -1 && s.reserved == -1 && s.note == 0);
    EXPECT_EQ(-1, node.last_fret);
    EXPECT_EQ(-1, node.last_string);
}

TEST_F(GuitarDecisionTreeTest, SearchSetsItsWindowAndFindsNoFingeringYet)
{
    TArray<guitar_decision_tree_node> empty;
    global_guitar_state.strings[0] = guitar_note{0, 3, -1, 43};
    EXPECT_EQ(0, ProcessPhraseNotesV3(empty));
    EXPECT_EQ(24, global_guitar_state.max_fret_jump);
    EXPECT_EQ(8, global_guitar_state.window_size);
    EXPECT_EQ(2, global_guitar_state.look_back);
    EXPECT_EQ(2, global_guitar_state.look_ahead);
    ExpectSilentStrings(global_guitar_state);

    TArray<guitar_decision_tree_node> nodes;
    nodes.AddItemDirect()->pitch = 60;
    nodes.AddItemDirect()->is_release = 1;
    const guitar_error_t result = ProcessPhraseNotesV3(nodes);
    EXPECT_EQ(-1, result);
    EXPECT_STREQ("No fingering found for these constraints!",
                 GetGuitarErrorString(result).String());
    EXPECT_EQ(-1, nodes.ItemAt(0).chosen.fret);
}

TEST_F(GuitarDecisionTreeTest, DumpOfUndecidedAndChosenNodes)
{
    guitar_decision_tree_node release;
    release.is_release = 1;
    release.pitch = 60;
    release.cached_position = 0x300;
    release.chosen = guitar_note{-1, -1, -1, 60};
    const std::string text = release.Dump().String();
    EXPECT_EQ(0u, text.rfind("Release 60 cached_position=0x300  pne=", 0)) << text;
    EXPECT_NE(std::string::npos, text.find(" => [-1:X note:60]")) << text;

    guitar_decision_tree_node start;
    start.pitch = 45;
    start.positions.AddItem(guitar_note{0, 5, -1, 45});
    start.positions.AddItem(guitar_note{1, 0, -1, 45});
    start.choice = 1;
    const std::string chosen = start.Dump().String();
    const std::string candidates = "[1:0 chd:45 note:45]\n"
                                   "        Possible 0: [0:5 chd:45 note:45]\n"
                                   "     *  Possible 1: [1:0 chd:45 note:45]";
    EXPECT_EQ(0u, chosen.rfind("Note 45 cached_position=0x0  pne=", 0)) << chosen;
    ASSERT_GE(chosen.size(), candidates.size());
    EXPECT_EQ(candidates, chosen.substr(chosen.size() - candidates.size()));
}
