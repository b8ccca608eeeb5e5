// Generating progressions from rule sets (openings, closings, the result
// codes, avoiding returns, degree mode), learning progressions into rules
// and writing a set out as program text.
#include "ChordProgressionRule.h"

#include "../Theory/ChordTestSupport.h"
#include "BuiltInProgressionRules.h"
#include "ChordProgression.h"
#include "ChordProgressionRuleDB.h"
#include "RandomSupport.h"
#include "Record2.h"
#include "Scale.h"
#include "TestSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

struct Row
{
    const char* from;
    const char* to;
    float weight;
};

// Builds a set from three small tables. A start row's first text and an end row's second text are
// ignored and written as empty. The set's name comes back in the tests as part of a progression's
// name.
std::unique_ptr<ChordProgressionRule>
MakeSet(const std::vector<Row>& start, const std::vector<Row>& rules, const std::vector<Row>& end)
{
    auto set = std::make_unique<ChordProgressionRule>();
    set->name = "Small Rules";
    for (const Row& row : start)
        set->start_rules.AddItem(new cprule("", row.to, row.weight));
    for (const Row& row : rules)
        set->rules.AddItem(new cprule(row.from, row.to, row.weight));
    for (const Row& row : end)
        set->end_rules.AddItem(new cprule(row.from, "", row.weight));
    return set;
}

const short kMajorOffsets[7] = {0, 2, 4, 5, 7, 9, 11};

// Chord texts are parsed against the factory chord library; the generated
// chords are named back as degrees of C major.
class GenerateTest : public ::testing::Test
{
protected:
    GenerateTest() : m_cMajor("Major", 7, kMajorOffsets) { m_cMajor.SetBaseNote(0); }

    // The generator is global, so its state is saved before the first seeding and put back in
    // TearDown. Seeding here gives a test the same draws whichever tests ran before it.
    void SetUp() override
    {
        rnd_getseed_global(&m_saved);
        Seed(1);
    }
    void TearDown() override { rnd_setseed_global(&m_saved); }

    // Spreads a small number over the two state words, so neighbouring seeds start far apart.
    static void Seed(uint64_t n)
    {
        rnd_context seed{0x9E3779B97F4A7C15ull * n + 1, 0xD1B54A32D192ED03ull ^ n};
        rnd_setseed_global(&seed);
    }

    std::vector<std::string> Names(const ChordProgression& progression)
    {
        std::vector<std::string> out;
        for (int i = 0; i < progression.CountChords(); i++)
            out.push_back(progression.ChordAt(i)
                              ->GetShortName(kChordNamingDegree, &m_cMajor, false, false)
                              .String());
        return out;
    }

    // Shortens the calls: what a test leaves out is passed as null or zero, which asks for a plain
    // run without a neighbouring chord, avoidance or degree mode. The result is the code of
    // CreateProgression, 0 for success.
    static int Create(ChordProgressionRule& set, ChordProgression& progression, int count,
                      const char* previous = nullptr, const char* following = nullptr,
                      const char* lead = nullptr, float avoidReturn = 0.0f, int degreeCycle = 0,
                      bool consume = false)
    {
        return set.CreateProgression(&progression, count, false, consume, avoidReturn, 0.0f,
                                     previous, following, lead, degreeCycle);
    }

    chord_test::FactoryChords m_chords;
    Scale m_cMajor;

private:
    rnd_context m_saved{};
};

// Opens with a start chord, every neighbouring pair is a rule, the last chord
// closes; named after the set; the same seed repeats the chords.
TEST_F(GenerateTest, SeededRunFromTheDefaultMajorSetFollowsTheRules)
{
    std::unique_ptr<ChordProgressionRule> set(CreateMajorRules());
    ASSERT_EQ(set->name, "Default Major Scale Rules");
    for (bool consume : {false, true})
    {
        for (uint64_t seed = 1; seed <= 20; seed++)
        {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " consume " << consume);
            Seed(seed);
            ChordProgression progression;
            ASSERT_EQ(Create(*set, progression, 8, nullptr, nullptr, nullptr, 1.0f, 0, consume), 0);
            const std::vector<std::string> names = Names(progression);
            ASSERT_EQ(names.size(), 8u);
            EXPECT_TRUE(set->IsAmongStartChords(names[0].c_str(), nullptr)) << names[0];
            for (size_t i = 1; i < names.size(); i++)
                EXPECT_TRUE(set->IsAmongConnectingChordsTo(names[i - 1].c_str(), names[i].c_str(),
                                                           nullptr, false))
                    << names[i - 1] << " -> " << names[i];
            EXPECT_TRUE(set->IsAmongFinalChords(names.back().c_str(), nullptr)) << names.back();
            EXPECT_STREQ(progression.Name(), "Generated from 'Default Major Scale Rules'");

            // The first run has moved the generator on, so it is seeded again. Both runs use one
            // set, which also shows that a run leaves nothing in the rules that changes the next.
            Seed(seed);
            ChordProgression again;
            Create(*set, again, 8, nullptr, nullptr, nullptr, 1.0f, 0, consume);
            EXPECT_EQ(Names(again), names);
        }
    }
}

TEST_F(GenerateTest, ShortCountsGiveOneStartChordWithoutClosing)
{
    // "II" opens but never closes a progression.
    auto set = MakeSet({{"", "II", 1.0f}}, {{"II", "V", 1.0f}}, {{"V", "", 1.0f}});
    // Zero and one both give a single chord. It comes back with code 0 although "V" is the only
    // closing chord, so a run this short does not go through the closing search.
    for (int count : {0, 1})
    {
        ChordProgression progression;
        EXPECT_EQ(Create(*set, progression, count), 0);
        EXPECT_EQ(Names(progression), (std::vector<std::string>{"II"}));
        EXPECT_STREQ(progression.Name(), "Generated from 'Small Rules'");
    }
}

TEST_F(GenerateTest, OpeningFromAPreviousChord)
{
    // Every chord here has exactly one continuation, so the results below do not depend on the
    // generator's draws.
    auto set = MakeSet({{"", "I", 1.0f}},
                       {{"IIm", "V", 1.0f}, {"V", "I", 1.0f}, {"I", "IV", 1.0f}, {"IV", "I", 1.0f}},
                       {{"I", "", 1.0f}, {"IV", "", 1.0f}});
    ChordProgression progression;
    // No "IIm7" rules: the opening follows from "IIm".
    EXPECT_EQ(Create(*set, progression, 3, "IIm7"), 0);
    EXPECT_EQ(Names(progression), (std::vector<std::string>{"V", "I", "IV"}));

    // Nothing continues from "bIII": a start chord opens and -100 comes back
    // with a complete progression.
    EXPECT_EQ(Create(*set, progression, 3, "bIII"),
              ChordProgressionRule::kProgressionPreviousChordNotFound);
    EXPECT_EQ(Names(progression), (std::vector<std::string>{"I", "IV", "I"}));
    EXPECT_STREQ(progression.Name(), "Generated from 'Small Rules'");

    // A lead chord is where the main loop itself starts.
    EXPECT_EQ(Create(*set, progression, 2, "bIII", nullptr, "IIm"), 0);
    // The lead chord replaces the previous one, so "bIII" no longer brings -100. Like a previous
    // chord it stays out of the result: "IIm" leads to V, then I.
    EXPECT_EQ(Names(progression), (std::vector<std::string>{"V", "I"}));
}

TEST_F(GenerateTest, FollowingChordSteersTheLastChord)
{
    // "V" has no end rule, so ending on it shows that the following chord takes the place of the
    // end rules.
    auto set = MakeSet({{"", "I", 1.0f}},
                       {{"I", "IV", 1.0f},
                        {"I", "V", 1.0f},
                        {"IV", "I", 1.0f},
                        {"V", "I", 1.0f},
                        {"IV", "V", 1.0f},
                        {"V", "VIm", 1.0f}},
                       {{"I", "", 1.0f}});
    for (uint64_t seed = 1; seed <= 10; seed++)
    {
        SCOPED_TRACE(seed);
        Seed(seed);
        ChordProgression progression;
        // Only V leads to VIm, so the progression ends on V.
        ASSERT_EQ(Create(*set, progression, 4, nullptr, "VIm"), 0);
        EXPECT_EQ(Names(progression).back(), "V");

        // Nothing reaches "IIIm": dropped, -102, and the end rules decide.
        ASSERT_EQ(Create(*set, progression, 4, nullptr, "IIIm"),
                  ChordProgressionRule::kProgressionFollowingChordNotFound);
        EXPECT_EQ(progression.CountChords(), 4);
        EXPECT_EQ(Names(progression).back(), "I");
    }
}

TEST_F(GenerateTest, ClosingRedrawsAndStepsBackUntilTheLastChordCloses)
{
    // From IV mostly VIm follows, which never closes; V closes.
    auto redraw =
        MakeSet({{"", "I", 1.0f}},
                {{"I", "IV", 1.0f}, {"IV", "VIm", 1.0f}, {"VIm", "IV", 1.0f}, {"IV", "V", 0.04f}},
                {{"V", "", 1.0f}});
    // After VIm only IIm follows: the closing search steps back over VIm and
    // replaces it with V, from which I closes.
    auto stepBack =
        MakeSet({{"", "I", 1.0f}},
                {{"I", "VIm", 1.0f}, {"I", "V", 0.04f}, {"VIm", "IIm", 1.0f}, {"V", "I", 1.0f}},
                {{"I", "", 1.0f}, {"V", "", 1.0f}});
    for (uint64_t seed = 1; seed <= 10; seed++)
    {
        SCOPED_TRACE(seed);
        Seed(seed);
        ChordProgression progression;
        ASSERT_EQ(Create(*redraw, progression, 5), 0);
        const std::vector<std::string> names = Names(progression);
        ASSERT_EQ(names.size(), 5u);
        for (size_t i = 1; i < names.size(); i++)
            EXPECT_TRUE(redraw->IsAmongConnectingChordsTo(names[i - 1].c_str(), names[i].c_str(),
                                                          nullptr, false));
        // Only one path of five chords gets here: I, IV, VIm, IV, V. "V" has no rules, so drawing
        // it earlier leads nowhere, and at weight 0.04 against 1 the last draw mostly needs
        // repeating.
        EXPECT_EQ(names.back(), "V");
        ASSERT_EQ(Create(*stepBack, progression, 3), 0);
        EXPECT_EQ(Names(progression), (std::vector<std::string>{"I", "V", "I"}));
    }
}

TEST_F(GenerateTest, FailuresReturnTheirCodes)
{
    ChordProgression progression;
    auto noStart = MakeSet({}, {{"I", "V", 1.0f}}, {{"V", "", 1.0f}});
    EXPECT_EQ(Create(*noStart, progression, 4), ChordProgressionRule::kProgressionNoStartChord);
    EXPECT_EQ(progression.CountChords(), 0);
    // A run that ends early leaves the name empty; the name is given to a complete progression, as
    // the test for a previous chord shows even with code -100.
    EXPECT_STREQ(progression.Name(), "");

    // An unassigned chord stops at once; the chords before it stay.
    auto unassigned = MakeSet({{"", "I", 1.0f}}, {{"I", "?", 1.0f}}, {{"I", "", 1.0f}});
    EXPECT_EQ(Create(*unassigned, progression, 4),
              ChordProgressionRule::kProgressionUnassignedChord);
    EXPECT_EQ(Names(progression), (std::vector<std::string>{"I"}));
    EXPECT_STREQ(progression.Name(), "");
    auto unassignedStart = MakeSet({{"", "?", 1.0f}}, {}, {});
    EXPECT_EQ(Create(*unassignedStart, progression, 4),
              ChordProgressionRule::kProgressionUnassignedChord);
    // The "I" of the run before is gone, so a call empties the progression first; the unassigned
    // start chord is not added.
    EXPECT_EQ(progression.CountChords(), 0);

    // A lead chord that nothing continues from: 200 dead ends.
    auto set = MakeSet({{"", "I", 1.0f}}, {{"I", "V", 1.0f}, {"V", "I", 1.0f}}, {{"I", "", 1.0f}});
    EXPECT_EQ(Create(*set, progression, 4, nullptr, nullptr, "bIII"),
              ChordProgressionRule::kProgressionFollowingChordNotFound);
    // Here -102 comes with no chords at all, while for a following chord that cannot be reached it
    // comes with a full progression. The count of chords tells the two apart.
    EXPECT_EQ(progression.CountChords(), 0);
    EXPECT_STREQ(progression.Name(), "");

    // 10,000 chords: the 200-pass limit ends the run with what was made.
    EXPECT_EQ(Create(*set, progression, 10000),
              ChordProgressionRule::kProgressionFollowingChordNotFound);
    // The start chord and one chord from each of the 200 passes make 201.
    EXPECT_EQ(progression.CountChords(), 201);
    EXPECT_STREQ(progression.Name(), "");

    EXPECT_EQ(set->CreateProgression(nullptr, 4, false, false, 0, 0, nullptr, nullptr, nullptr, 0),
              ChordProgressionRule::kProgressionNoStartChord);
}

TEST_F(GenerateTest, AvoidReturnRedrawsOnceAndGivesTheTicketsBack)
{
    // From "V" the chances of going back to "I" and on to "IV" are equal, and both close, so
    // avoiding the return is what decides the third chord.
    auto set = MakeSet({{"", "I", 1.0f}}, {{"I", "V", 1.0f}, {"V", "I", 1.0f}, {"V", "IV", 1.0f}},
                       {{"I", "", 1.0f}, {"IV", "", 1.0f}});
    bool returned = false;
    for (uint64_t seed = 1; seed <= 20; seed++)
    {
        SCOPED_TRACE(seed);
        Seed(seed);
        ChordProgression progression;
        ASSERT_EQ(Create(*set, progression, 3, nullptr, nullptr, nullptr, 1.0f), 0);
        EXPECT_EQ(Names(progression), (std::vector<std::string>{"I", "V", "IV"}));
        // Index 1 is the rule from "V" to "I", the one a redraw rejects. Its group holds 40
        // tickets, 20 for each of two equal weights; a ticket not given back would leave it with
        // fewer than 20.
        cprule* toI = set->rules.ItemAt(1);
        EXPECT_EQ(toI->tickets_left, 20);
        EXPECT_EQ(toI->group_tickets, 40);

        // The same seed without avoidance. At least one seed has to end on the returning "I", or
        // the check above would pass without a return ever having been drawn.
        Seed(seed);
        Create(*set, progression, 3);
        returned = returned || Names(progression) == std::vector<std::string>{"I", "V", "I"};
    }
    EXPECT_TRUE(returned);
}

TEST_F(GenerateTest, DegreeModeFollowsTheShuffledDegrees)
{
    // Every chord of degrees I to IV leads to every other; all may close.
    const char* chords[] = {"I", "IIm", "IIIm", "IV"};
    std::vector<Row> rules;
    std::vector<Row> ends;
    std::vector<Row> starts;
    // Includes the step from a chord to itself, so there are 16 rules and the shuffled degrees can
    // follow each other in any order.
    for (const char* from : chords)
    {
        starts.push_back({"", from, 1.0f});
        ends.push_back({from, "", 1.0f});
        for (const char* to : chords)
            rules.push_back({from, to, 1.0f});
    }
    auto set = MakeSet(starts, rules, ends);

    for (int cycle : {4, 6, 3})
    {
        for (uint64_t seed = 1; seed <= 5; seed++)
        {
            SCOPED_TRACE(testing::Message() << "cycle " << cycle << " seed " << seed);
            // The expected degrees from the generator by hand: one draw for
            // the (unused) opening rule, then one swap partner per degree.
            Seed(seed);
            // Works on a copy of the state, so the draws below leave the global generator where
            // Create will start.
            rnd_context ctx;
            rnd_getseed_global(&ctx);
            ctx.GetFloat();
            int degrees[4] = {1, 2, 3, 4};
            for (int i = 0; i < 4; i++)
            {
                // The low 15 bits over 32768 give a value from 0 to just under 1; times 4 and cut
                // off, that is an index from 0 to 3. A raw value of 16384 gives 0.5 and index 2.
                const float v = static_cast<float>(ctx.GetUInt32() & 0x7FFF) / 32768.0f;
                int p = v > 0.999 ? 3 : static_cast<int>(v * 4.0f);
                // A degree is not swapped with itself: it takes the next one, and the last takes
                // the one before, so p = i = 1 becomes 2 and p = i = 3 becomes 2 as well.
                if (p == i)
                    p = i == 3 ? 2 : i + 1;
                std::swap(degrees[i], degrees[p]);
            }

            ChordProgression progression;
            // The texts are ignored in degree mode.
            ASSERT_EQ(Create(*set, progression, 8, "bIII", "bIII", "bIII", 0.0f, cycle), 0);
            const std::vector<std::string> names = Names(progression);
            ASSERT_EQ(names.size(), 8u);
            for (int i = 0; i < 8; i++)
            {
                // With a cycle of 6, i = 4 takes degree index 0 again, and i = 6 starts the cycle
                // over with index 0 too. With a cycle of 3 the fourth degree is not used.
                const int j = i % cycle;
                // Beyond the four shuffled degrees they repeat.
                EXPECT_EQ(BasicChord::ParseRomanNumeral(names[i].c_str()), degrees[j % 4]) << i;
            }
        }
    }
}

TEST_F(GenerateTest, DegreeModeWithTwoDegreesAlwaysSwapsThem)
{
    auto two =
        MakeSet({{"", "I", 1.0f}, {"", "IIm", 1.0f}}, {{"I", "IIm", 1.0f}, {"IIm", "I", 1.0f}},
                {{"I", "", 1.0f}, {"IIm", "", 1.0f}});
    ChordProgression progression;
    ASSERT_EQ(Create(*two, progression, 4, nullptr, nullptr, nullptr, 0.0f, 2), 0);
    EXPECT_EQ(Names(progression), (std::vector<std::string>{"IIm", "I", "IIm", "I"}));
}

TEST_F(GenerateTest, AddProgressionLearnsAndReinforcesRules)
{
    auto chordsOf = [](std::initializer_list<const char*> texts)
    {
        ChordProgression progression;
        for (const char* text : texts)
        {
            BasicChord chord;
            chord.SetTo(text);
            progression.AddChord(&chord, -1);
        }
        return progression;
    };
    auto rows = [](const TList<cprule*>& list)
    {
        std::vector<std::string> out;
        for (const cprule* rule : list)
        {
            char weight[16];
            std::snprintf(weight, sizeof(weight), "%.2f", rule->weight);
            out.push_back(std::string(rule->this_chord) + ">" + rule->next_chord + " " + weight);
        }
        return out;
    };

    ChordProgressionRule set;
    ChordProgression empty;
    set.AddProgressionToRules(&empty, &m_cMajor, true);
    EXPECT_TRUE(set.start_rules.IsEmpty() && set.rules.IsEmpty() && set.end_rules.IsEmpty());

    ChordProgression cadence = chordsOf({"C", "F", "G", "C"});
    set.AddProgressionToRules(&cadence, &m_cMajor, false);
    // Learning the same chords again adds no second copy of a rule and, with the last argument
    // false, leaves the weights at 0.50.
    set.AddProgressionToRules(&cadence, &m_cMajor, false);
    EXPECT_EQ(rows(set.start_rules), (std::vector<std::string>{">I 0.50"}));
    EXPECT_EQ(rows(set.end_rules), (std::vector<std::string>{"I> 0.50"}));
    EXPECT_EQ(rows(set.rules), (std::vector<std::string>{"I>IV 0.50", "IV>V 0.50", "V>I 0.50"}));

    ChordProgression shorter = chordsOf({"C", "G", "C"});
    // With true the largest weight of each group comes out as 1.00. "I>IV" rises from 0.50
    // although C, G, C does not contain it, and the new "I>V" stands at a fifth of it.
    set.AddProgressionToRules(&shorter, &m_cMajor, true);
    EXPECT_EQ(rows(set.start_rules), (std::vector<std::string>{">I 1.00"}));
    EXPECT_EQ(rows(set.rules),
              (std::vector<std::string>{"I>IV 1.00", "IV>V 1.00", "V>I 1.00", "I>V 0.20"}));

    // A long progression only ever adds the rules it walks.
    ChordProgressionRule learned;
    ChordProgression longer;
    // 300 chords make 299 neighbouring pairs but three different ones: "I>IV" and "IV>V" 100 times
    // each and "V>I" 99 times, where one round meets the next.
    for (int i = 0; i < 100; i++)
        for (const char* text : {"C", "F", "G"})
        {
            BasicChord chord;
            chord.SetTo(text);
            longer.AddChord(&chord, -1);
        }
    learned.AddProgressionToRules(&longer, &m_cMajor, false);
    EXPECT_EQ(rows(learned.rules),
              (std::vector<std::string>{"I>IV 0.50", "IV>V 0.50", "V>I 0.50"}));
    EXPECT_EQ(rows(learned.end_rules), (std::vector<std::string>{"V> 0.50"}));

    // A single chord is both the first and the last, so it gives a start and an end rule; with no
    // neighbouring pair there is nothing for the rule list.
    ChordProgressionRule single;
    ChordProgression one = chordsOf({"Am"});
    single.AddProgressionToRules(&one, &m_cMajor, false);
    EXPECT_EQ(rows(single.start_rules), (std::vector<std::string>{">VIm 0.50"}));
    EXPECT_EQ(rows(single.end_rules), (std::vector<std::string>{"VIm> 0.50"}));
    EXPECT_TRUE(single.rules.IsEmpty());
}

TEST_F(GenerateTest, LearningMarksTheSetsRecordChanged)
{
    cantivo_test::TempDir folder;
    ChordProgressionRuleDB* previous = chord_progression_rule_database;
    {
        ChordProgressionRuleDB db(folder.Path().c_str());
        // AddProgressionToRules gets no database, so the global one has to be the one that holds
        // the set. The old pointer is put back before db goes out of scope.
        chord_progression_rule_database = &db;
        ChordProgressionRule* set = db.FindChordProgressionRule("Default Major Scale Rules");
        ASSERT_NE(set, nullptr);
        Record2* record = db.FindRecordByObject(set);
        ASSERT_NE(record, nullptr);
        // Cleared first, so that the flag found set at the end can come from the learning alone.
        record->flags &= static_cast<uint8_t>(~kRecordChanged);

        BasicChord chord;
        chord.SetTo("C");
        ChordProgression one;
        one.AddChord(&chord, -1);
        set->AddProgressionToRules(&one, &m_cMajor, false);
        EXPECT_TRUE(record->IsChanged());
        chord_progression_rule_database = previous;
    }
}

TEST(GenerateSourceCode, EmptySetWritesTheFrame)
{
    ChordProgressionRule set;
    set.name = "Empty";
    // The frame keeps its three headings without rows, in the order start, end, rules, and its
    // lines end in CR LF.
    EXPECT_STREQ(set.GenerateSourceCode().String(),
                 "ChordProgressionRule *CreateRules(void)\r\n{\r\n"
                 "\tChordProgressionRule *rules=new ChordProgressionRule();\r\n"
                 "\tstrcpy(rules->name, \"Empty\");\r\n\r\n"
                 "\t//start rules:\r\n\r\n\r\n"
                 "\t//end rules:\r\n\r\n\r\n"
                 "\t//rules:\r\n\r\n"
                 "\treturn rules;\r\n}\r\n");
}

TEST(GenerateSourceCode, RulesAreWrittenListByListWithEscapedTexts)
{
    ChordProgressionRule set;
    // A quote and a backslash get a backslash in front, and the newline becomes the octal escape
    // \012.
    set.name = "My \"Pop\" \\ Rules\n";
    set.start_rules.AddItem(new cprule("", "I", 1.0f));
    set.end_rules.AddItem(new cprule("V7", "", 0.3333f));
    set.rules.AddItem(new cprule("I", "IV", 0.5f));
    // The tab is written with three octal digits because a digit follows: \0111 reads as a tab and
    // "1", while the shorter \111 would be the single letter I. The weight 0.0125 rounds to 0.013.
    set.rules.AddItem(new cprule("IV", "V\"\t1", 0.0125f));
    EXPECT_STREQ(set.GenerateSourceCode().String(),
                 "ChordProgressionRule *CreateRules(void)\r\n{\r\n"
                 "\tChordProgressionRule *rules=new ChordProgressionRule();\r\n"
                 "\tstrcpy(rules->name, \"My \\\"Pop\\\" \\\\ Rules\\012\");\r\n\r\n"
                 "\t//start rules:\r\n"
                 "\trules->start_rules.AddItem(new cprule(\"\", \"I\", 1.000));\r\n"
                 "\r\n\r\n\t//end rules:\r\n"
                 "\trules->end_rules.AddItem(new cprule(\"V7\", \"\", 0.333));\r\n"
                 "\r\n\r\n\t//rules:\r\n"
                 "\trules->rules.AddItem(new cprule(\"I\", \"IV\", 0.500));\r\n"
                 "\trules->rules.AddItem(new cprule(\"IV\", \"V\\\"\\0111\", 0.013));\r\n"
                 "\r\n\treturn rules;\r\n}\r\n");
}

} // namespace
