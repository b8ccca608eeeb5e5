// Phrase fingering: loading a set-up into the fingering state, the node's
// empty state and dump, and what the search does before any fingering.
#include "GuitarDecisionTree.h"
#include "PhraseNoteEvent.h"
#include "TestSupport.h"
#include "../MIDIFiles/AbcTunes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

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

TEST_F(GuitarDecisionTreeTest, SearchSetsItsWindowAndEmptyArrayGivesZero)
{
    TArray<guitar_decision_tree_node> empty;
    global_guitar_state.strings[0] = guitar_note{0, 3, -1, 43};
    EXPECT_EQ(0, ProcessPhraseNotesV3(empty));
    EXPECT_EQ(24, global_guitar_state.max_fret_jump);
    EXPECT_EQ(8, global_guitar_state.window_size);
    EXPECT_EQ(2, global_guitar_state.look_back);
    EXPECT_EQ(2, global_guitar_state.look_ahead);
    ExpectSilentStrings(global_guitar_state);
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

namespace
{

// Notes as (start, length, pitch), turned into the node array a track hands
// over: releases before starts at equal time, then by pitch.
struct TestNote
{
    int start;
    int length;
    int pitch;
};

TArray<guitar_decision_tree_node> MakeNodes(const std::vector<TestNote>& notes,
                                            std::vector<PhraseNoteEvent>* events = nullptr)
{
    struct Item
    {
        int time;
        int release;
        int pitch;
        int index;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < notes.size(); i++)
    {
        items.push_back({notes[i].start, 0, notes[i].pitch, static_cast<int>(i)});
        items.push_back({notes[i].start + notes[i].length, 1, notes[i].pitch, static_cast<int>(i)});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.time != b.time)
            return a.time < b.time;
        if (a.release != b.release)
            return a.release > b.release;
        return a.pitch < b.pitch;
    });
    TArray<guitar_decision_tree_node> nodes;
    for (const Item& item : items)
    {
        guitar_decision_tree_node* node = nodes.AddItemDirect();
        node->pitch = static_cast<int16_t>(item.pitch);
        node->is_release = static_cast<int8_t>(item.release);
        node->cached_position = item.time;
        if (events != nullptr)
            node->pne = &(*events)[static_cast<size_t>(item.index)];
    }
    return nodes;
}

// The chosen positions of the start nodes, in node order, as "string:fret".
std::vector<std::string> Chosen(const TArray<guitar_decision_tree_node>& nodes)
{
    std::vector<std::string> out;
    for (const guitar_decision_tree_node& node : nodes)
    {
        if (node.is_release == 0)
            out.push_back(std::to_string(node.chosen.string) + ":" + std::to_string(node.chosen.fret));
    }
    return out;
}

void LoadTuning(int count, std::initializer_list<int> notes, int toFret = 24)
{
    guitar_tuning tuning;
    tuning.string_count = static_cast<signed char>(count);
    int i = 0;
    for (int note : notes)
        tuning.notes[i++] = static_cast<signed char>(note);
    InitGuitarFingeringData(tuning, 0, static_cast<signed char>(toFret), 3, 4);
}

void LoadStandard(int toFret = 24)
{
    LoadTuning(6, {40, 45, 50, 55, 59, 64}, toFret);
}

} // namespace

TEST_F(GuitarDecisionTreeTest, SingleNotesAreMovedIntoRangeAndTakeTheLowestFret)
{
    struct Case
    {
        int pitch;
        int toFret;
        int fitted;
        guitar_error_t code;
        const char* position;
    };
    const Case cases[] = {
        {30, 24, 42, 3, "0:2"},   // below the lowest string: one octave up
        {-5, 24, 43, 3, "0:3"},   // far below: several octaves
        {60, 24, 60, 0, "4:1"},   // the lowest fret of five strings
        {88, 24, 88, 0, "5:24"},  // H + 24 stays
        {89, 24, 77, 9, "5:13"},  // above H + 24: into H + 13 .. H + 24
        {200, 24, 80, 9, "5:16"}, // far above
        {80, 12, 68, 17, "5:4"},  // above H + to_fret
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pitch);
        LoadStandard(c.toFret);
        TArray<guitar_decision_tree_node> nodes = MakeNodes({{0, 100, c.pitch}});
        EXPECT_EQ(c.code, ProcessPhraseNotesV3(nodes));
        EXPECT_EQ(c.fitted, nodes.ItemAt(0).pitch);
        EXPECT_EQ((std::vector<std::string>{c.position}), Chosen(nodes));
        EXPECT_EQ(c.fitted, nodes.ItemAt(0).chosen.note);
        // The release carries its marker.
        EXPECT_EQ(-1, nodes.ItemAt(1).chosen.fret);
    }
}

TEST_F(GuitarDecisionTreeTest, SimultaneousNotesTakeDifferentStringsAndReleasesFreeThem)
{
    LoadStandard();
    // Three notes at once, then E4 again once all are released.
    TArray<guitar_decision_tree_node> nodes =
        MakeNodes({{0, 100, 64}, {0, 100, 59}, {0, 100, 69}, {200, 100, 64}});
    EXPECT_EQ(0, ProcessPhraseNotesV3(nodes));
    // All three on fret 14 move the hand least and share a fret three times
    // (cost 10 - 0.4 - 1.2 = 8.4); E4 then repeats its place on string 2.
    // Open strings would cost at least 15.8.
    EXPECT_EQ((std::vector<std::string>{"1:14", "2:14", "3:14", "2:14"}), Chosen(nodes));

    // Seven at once on six strings: no path.
    LoadStandard();
    nodes = MakeNodes({{0, 10, 60}, {0, 10, 61}, {0, 10, 62}, {0, 10, 63}, {0, 10, 64}, {0, 10, 65},
                       {0, 10, 66}});
    EXPECT_EQ(-1, ProcessPhraseNotesV3(nodes));
}

TEST_F(GuitarDecisionTreeTest, ReleaseFreesTheStringOfAMovedOrUserPlacedNote)
{
    // 30 is played as 42 on string 0; E2 (40) afterwards needs string 0 too.
    LoadStandard();
    TArray<guitar_decision_tree_node> nodes = MakeNodes({{0, 100, 30}, {100, 100, 40}});
    EXPECT_EQ(3, ProcessPhraseNotesV3(nodes));
    EXPECT_EQ((std::vector<std::string>{"0:2", "0:0"}), Chosen(nodes));

    // A position set by the user is kept even where an open string would do,
    // and its release frees the string as well.
    std::vector<PhraseNoteEvent> events(3);
    events[0].guitarPosition = guitar_note{0, 5, -1, 0};
    events[0].flags = kNoteGuitarPlaced;
    events[1].guitarPosition = guitar_note{1, 14, -1, 45}; // not flagged: ignored
    // A flagged position off the neck counts as not set.
    events[2].guitarPosition = guitar_note{9, 3, -1, 0};
    events[2].flags = kNoteGuitarPlaced;
    LoadStandard();
    nodes = MakeNodes({{0, 100, 45}, {100, 100, 40}, {200, 100, 64}}, &events);
    EXPECT_EQ(0, ProcessPhraseNotesV3(nodes));
    EXPECT_EQ((std::vector<std::string>{"0:5", "0:0", "5:0"}), Chosen(nodes));
}

TEST_F(GuitarDecisionTreeTest, RefusedTuningsAndUnplayableNotesFindNothing)
{
    for (int count : {-1, 0, 13, 127})
    {
        SCOPED_TRACE(count);
        LoadTuning(count, {40, 45, 50, 55, 59, 64});
        TArray<guitar_note> candidates;
        candidates.AddItem(guitar_note{});
        FindPossibleAllGuitarNotesForAbsoluteNote(60, candidates);
        EXPECT_TRUE(candidates.IsEmpty());
        TArray<guitar_decision_tree_node> nodes = MakeNodes({{0, 100, 60}});
        EXPECT_EQ(-1, ProcessPhraseNotesV3(nodes));
        EXPECT_EQ(-1, nodes.ItemAt(0).chosen.fret);
        EXPECT_EQ(-1, ProcessPhraseNotes(nodes));
    }
    LoadStandard();
    for (int note : {-5, 128, 200, 1000})
    {
        TArray<guitar_note> candidates;
        FindPossibleAllGuitarNotesForAbsoluteNote(note, candidates);
        EXPECT_TRUE(candidates.IsEmpty()) << note;
    }
    // Open notes near the 8-bit limit: the sounding note would pass 127.
    LoadTuning(2, {120, 126});
    TArray<guitar_decision_tree_node> nodes = MakeNodes({{0, 100, 127}});
    EXPECT_EQ(0, ProcessPhraseNotesV3(nodes));
    EXPECT_EQ((std::vector<std::string>{"1:1"}), Chosen(nodes));
}

TEST_F(GuitarDecisionTreeTest, WindowChoiceIsTheCheapestCollectedPathFirstOnTies)
{
    // Every path of the first window, scored as the cost is defined, against
    // the windowed search's choice. A wide line of ten notes with several
    // candidates each, two sounding at once now and then.
    LoadStandard();
    const std::vector<TestNote> line = {{0, 100, 52}, {100, 100, 57}, {100, 300, 64}, {200, 100, 60},
                                        {300, 100, 55}, {400, 100, 64}, {500, 100, 62}, {600, 100, 59},
                                        {700, 100, 57}, {800, 100, 64}};
    TArray<guitar_decision_tree_node> nodes = MakeNodes(line);
    EXPECT_EQ(0, ProcessPhraseNotesV3(nodes));
    const TArray<guitar_decision_tree_node> decided = nodes;

    // Same candidates, fresh state: collect and score the first window.
    nodes = MakeNodes(line);
    for (guitar_decision_tree_node& node : nodes)
    {
        if (node.is_release == 0)
            FindPossibleAllGuitarNotesForAbsoluteNote(node.pitch, node.positions);
    }
    LoadStandard();
    global_guitar_state.max_fret_jump = 24;
    TArray<TArray<guitar_note> > paths;
    TArray<guitar_note> path;
    CollectAllPossibleFingeringsV2(nodes, 0, 8, paths, path, global_guitar_state);
    ASSERT_GT(paths.CountItems(), 100);
    float bestCost = 0.0f;
    int best = -1;
    for (int p = 0; p < paths.CountItems(); p++)
    {
        const TArray<guitar_note>& entries = paths.ItemAt(p);
        int u = 0, last = -1, sameFret = 0, samePlace = 0;
        for (int i = 0; i < entries.CountItems(); i++)
        {
            const guitar_note& e = entries.ItemAt(i);
            if (e.fret < 0)
                continue;
            if (last >= 0)
                u += std::abs(e.fret - last);
            last = e.fret;
            for (int j = 0; j < i; j++)
            {
                const guitar_note& earlier = entries.ItemAt(j);
                if (earlier.fret >= 0 && earlier.fret == e.fret)
                {
                    sameFret++;
                    samePlace += earlier.string == e.string ? 1 : 0;
                }
            }
        }
        const float cost = ((static_cast<float>(u) + 0.1f * 100.0f) + (-0.4f * static_cast<float>(samePlace))) +
                           (-0.2f * static_cast<float>(sameFret));
        if (best < 0 || cost < bestCost)
        {
            best = p;
            bestCost = cost;
        }
    }
    // The first window commits six starts: the entries up to the seventh start.
    const TArray<guitar_note>& winner = paths.ItemAt(best);
    int starts = 0;
    for (int i = 0; i < winner.CountItems() && starts < 6; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(winner.ItemAt(i).string, decided.ItemAt(i).chosen.string);
        EXPECT_EQ(winner.ItemAt(i).fret, decided.ItemAt(i).chosen.fret);
        starts += decided.ItemAt(i).is_release == 0 ? 1 : 0;
    }
    // No path ever puts two sounding notes on one string.
    for (const TArray<guitar_note>& entries : paths)
    {
        std::vector<int> sounding(6, -1);
        for (int i = 0; i < entries.CountItems(); i++)
        {
            const guitar_note& e = entries.ItemAt(i);
            if (nodes.ItemAt(i).is_release != 0)
            {
                for (int& s : sounding)
                    s = s == e.note ? -1 : s;
                continue;
            }
            ASSERT_EQ(-1, sounding[static_cast<size_t>(e.string)]);
            sounding[static_cast<size_t>(e.string)] = nodes.ItemAt(i).pitch;
        }
    }
}

TEST_F(GuitarDecisionTreeTest, BacktrackingWidensTheFretJumpAndStopsAtItsBudget)
{
    // One string: frets 0, 5 and 10, five frets apart. Jump 3 fails, 7 works.
    LoadTuning(1, {40});
    TArray<guitar_decision_tree_node> nodes = MakeNodes({{0, 10, 40}, {10, 10, 45}, {20, 10, 50}});
    EXPECT_EQ(0, ProcessPhraseNotes(nodes));
    EXPECT_EQ(7, global_guitar_state.max_fret_jump);
    std::vector<int> frets;
    for (const guitar_decision_tree_node& node : nodes)
    {
        if (node.is_release == 0)
            frets.push_back(node.positions.ItemAt(node.choice).fret);
    }
    EXPECT_EQ((std::vector<int>{0, 5, 10}), frets);

    // Forty E4s with several positions each, then a note no string plays:
    // without a budget every combination would be tried.
    LoadStandard();
    std::vector<TestNote> notes;
    for (int i = 0; i < 40; i++)
        notes.push_back({i * 10, 10, 64});
    notes.push_back({400, 10, 20});
    nodes = MakeNodes(notes);
    EXPECT_EQ(-1, ProcessPhraseNotes(nodes));
    EXPECT_EQ(19, global_guitar_state.max_fret_jump);
}

TEST_F(GuitarDecisionTreeTest, NoteAtATimeOperations)
{
    LoadStandard();
    guitar_state& state = global_guitar_state;
    state.max_fret_jump = 4;

    // Releasing what no string holds changes nothing.
    GuitarNoteStarted(guitar_note{2, 5, -1, 55});
    GuitarNoteReleased(61);
    EXPECT_EQ(5, state.strings[2].fret);
    EXPECT_EQ(5, state.last_fret);
    EXPECT_EQ(2, state.last_string);

    // Nearest fret to the last one (5): D4 on string 2 is taken, so string 1 at
    // fret 17 is out of reach and string 3 at fret 7 wins over string 4's 3.
    TArray<guitar_note> candidates;
    FindPossibleGuitarNotesForAbsoluteNote(62, candidates);
    ASSERT_EQ(2, candidates.CountItems());
    EXPECT_EQ(4, candidates.ItemAt(0).string);
    EXPECT_EQ(3, candidates.ItemAt(1).string);
    guitar_note out;
    FindOptimalGuitarNoteForAbsoluteNote(62, out);
    EXPECT_EQ(4, out.string);
    EXPECT_EQ(3, out.fret);
    EXPECT_EQ(3, state.last_fret);

    GuitarNoteReleased(55);
    GuitarNoteReleased(62);
    EXPECT_EQ(-1, state.strings[2].fret);
    EXPECT_EQ(-1, state.strings[4].fret);

    // A chord goes onto its strings without moving the last fret.
    TArray<int> chord;
    for (int note : {48, 52, 55})
        chord.AddItem(note);
    TArray<guitar_note> positions;
    GuitarChordStarted(chord, positions);
    ASSERT_EQ(3, positions.CountItems());
    for (const guitar_note& p : positions)
        EXPECT_EQ(p.fret, state.strings[static_cast<int>(p.string)].fret);
    EXPECT_EQ(3, state.last_fret);

    // Every string sounding: nothing fits, only the fret of `out` changes.
    for (int i = 0; i < 6; i++)
        GuitarNoteStarted(guitar_note{static_cast<signed char>(i), 1, -1, 0});
    out = guitar_note{3, 4, 2, 9};
    FindOptimalGuitarNoteForAbsoluteNote(64, out);
    EXPECT_EQ(3, out.string);
    EXPECT_EQ(-1, out.fret);
    EXPECT_EQ(2, out.reserved);
    GuitarChordStarted(chord, positions);
    EXPECT_TRUE(positions.IsEmpty());
}

namespace
{

// Tunes for the comparison with the Python search: a melody reaching below
// the low E, two voices, and block chords of four to six notes.
const char* const kMelody = "X:1\nT:Line\nM:4/4\nL:1/8\nK:G\n"
                            "GABc dBAG|FGAB cAFD|G,A,B,C DEFG|C,,E,G,B, c2 z2|gfed cBAG|c'bag fedc|]\n";
const char* const kTwoVoices = "X:2\nT:Two\nM:4/4\nL:1/8\nK:D\nV:1\n"
                               "fedc BAGF|E2 F2 G2 A2|dcBA GFED|F4 E4|]\n"
                               "V:2\nD,4 A,4|C4 A,4|B,,4 G,4|A,8|]\n";
const char* const kBlockChords = "X:3\nT:Blocks\nM:4/4\nL:1/4\nK:C\n"
                                 "[C,E,G,C] [D,F,A,D] [E,G,B,E] [A,,E,A,C]|[G,,D,G,B,]2 [C,E,G,C]2|"
                                 "[D,A,D^F]2 [G,,B,,D,G,B,G]2|]\n";

struct Limits
{
    int capo, from, to;
};

std::string CaseLine(const guitar_tuning& tuning, const Limits& limits,
                     const TArray<guitar_decision_tree_node>& nodes, const PhraseNoteEvent* events)
{
    std::string line;
    for (int s = 0; s < tuning.string_count; s++)
        line += std::to_string(tuning.notes[s]) + " ";
    line += "/ " + std::to_string(limits.capo) + " " + std::to_string(limits.from) + " " +
            std::to_string(limits.to) + " 3 4 /";
    for (const guitar_decision_tree_node& node : nodes)
    {
        const int id = static_cast<int>(node.pne - events);
        if (node.is_release != 0)
        {
            line += " R:" + std::to_string(node.pitch) + ":" + std::to_string(id);
            continue;
        }
        const bool placed = (node.pne->flags & kNoteGuitarPlaced) != 0;
        line += " S:" + std::to_string(node.pitch) + ":" + std::to_string(id) + ":" +
                std::to_string(placed ? node.pne->guitarPosition.string : -1) + ":" +
                std::to_string(placed ? node.pne->guitarPosition.fret : -1);
    }
    return line + "\n";
}

std::string Result(guitar_error_t code, const TArray<guitar_decision_tree_node>& nodes)
{
    std::string text = std::to_string(code) + " |";
    for (const guitar_decision_tree_node& node : nodes)
        text += " " + std::to_string(node.chosen.string) + ":" + std::to_string(node.chosen.fret) + ":" +
                std::to_string(node.chosen.reserved) + ":" + std::to_string(node.chosen.note);
    text += " |";
    for (const guitar_decision_tree_node& node : nodes)
        text += " " + std::to_string(node.pitch);
    return text;
}

} // namespace

// The same chosen positions, codes and moved pitches as a Python search
// written independently from the same rules, on tunes made by abc2midi, on
// standard, drop-D and seven-string tunings, with and without a capo and with
// two notes placed by the user.
TEST_F(GuitarDecisionTreeTest, WindowedSearchMatchesThePythonReference)
{
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0 || std::system("which abc2midi >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 or abc2midi is missing";
    const guitar_tuning standard = guitar_setup(); // the set-up's default tuning
    guitar_tuning dropD = standard;
    dropD.notes[0] = 38;
    guitar_tuning seven;
    seven.string_count = 7;
    const int sevenNotes[] = {35, 40, 45, 50, 55, 59, 64};
    for (int i = 0; i < 7; i++)
        seven.notes[i] = static_cast<signed char>(sevenNotes[i]);
    const Limits limitSets[] = {{0, 0, 12}, {2, 0, 14}, {0, 3, 15}};

    std::string cases;
    std::vector<std::string> ours;
    for (const char* tune : {kMelody, kTwoVoices, kBlockChords})
    {
        std::vector<TestNote> notes;
        for (const abc_test::TuneNote& n : abc_test::TuneNotes(tune))
            notes.push_back({std::get<0>(n), std::get<1>(n), std::get<2>(n)});
        ASSERT_GT(notes.size(), 10u);
        for (const guitar_tuning& tuning : {standard, dropD, seven})
            for (const Limits& limits : limitSets)
                for (bool userPlaced : {false, true})
                {
                    std::vector<PhraseNoteEvent> events(notes.size());
                    if (userPlaced)
                    {
                        // One position that an open string would beat, one off the neck.
                        events[3].guitarPosition = guitar_note{1, 9, -1, 0};
                        events[3].flags = kNoteGuitarPlaced;
                        events[5].guitarPosition = guitar_note{9, 2, -1, 0};
                        events[5].flags = kNoteGuitarPlaced;
                    }
                    TArray<guitar_decision_tree_node> nodes = MakeNodes(notes, &events);
                    cases += CaseLine(tuning, limits, nodes, events.data());
                    InitGuitarFingeringData(tuning, static_cast<signed char>(limits.from),
                                            static_cast<signed char>(limits.to), 3, 4);
                    global_guitar_state.capo = static_cast<signed char>(limits.capo);
                    const guitar_error_t code = ProcessPhraseNotesV3(nodes);
                    ours.push_back(Result(code, nodes));
                }
    }

    cantivo_test::TempDir work;
    const std::string path = work.Path() + "/cases.txt";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(path, std::vector<unsigned char>(cases.begin(), cases.end())));
    const cantivo_test::ProcessResult run =
        cantivo_test::RunPython("BaseClasses/Guitar/data/phrase_fingering_reference.py", {path});
    ASSERT_EQ(0, run.exitCode) << run.output.substr(0, 2000);
    const std::vector<std::string> theirs = cantivo_test::SplitLines(run.output);
    const std::vector<std::string> caseLines = cantivo_test::SplitLines(cases);
    ASSERT_EQ(ours.size(), theirs.size());
    int differences = 0;
    int fingered = 0;
    for (size_t i = 0; i < ours.size() && differences < 5; i++)
    {
        fingered += ours[i].rfind("-1 |", 0) == 0 ? 0 : 1;
        if (ours[i] != theirs[i])
        {
            differences++;
            ADD_FAILURE() << caseLines[i].substr(0, 300) << "\nours:   " << ours[i] << "\ntheirs: " << theirs[i];
        }
    }
    // Most cases finger every note; the comparison is not only of failures.
    EXPECT_GT(fingered, static_cast<int>(ours.size()) / 2);
}
