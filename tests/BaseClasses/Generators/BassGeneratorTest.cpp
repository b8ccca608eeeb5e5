// "Bass Generator": its rows, the three array operations, the pitch walks its
// work function writes, long and hostile input, and an independent Python
// reference for the random removal, the joins and the random walk.
#include "BassGenerator.h"

#include "../Phrases/RegisteredGenerators.h"
#include "AllowedNotes.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmPhraseFixture.h"
#include "TestSupport.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr const char* kReference = "BaseClasses/Generators/data/bass_generator_ref.py";

struct Phrase : rhythm_fixture::NotePhrase
{
    explicit Phrase(int length = 1024) : NotePhrase(InitializeBassGenerator, length)
    {
        Seed(0x9E3779B97F4A7C15ull, 0x1234567u);
    }

    // The allowed note each written note took (its octave raised back by
    // the transposition), -1 for a note matching none.
    std::vector<int> Indexes(int transpose = 2)
    {
        // Reads the selection again from row 0, so the numbers follow the text a test has set.
        // With the default text "B" is 0, "B+IV" 1, "B+VI" 2 and "B+1oct" 3. If an entry appears
        // twice, the first one counts.
        TArray<PhraseNoteEvent> allowed;
        InitializeAllowedNotes(allowed, c->rows.ItemAt(0).format);
        std::vector<int> out;
        for (const PhraseNoteEvent& n : Notes().events)
        {
            int found = -1;
            for (int j = 0; j < allowed.CountItems() && found < 0; j++)
            {
                const PhraseNoteEvent& a = allowed.ItemAt(j);
                // All the pitch fields have to agree, and the octave is compared after undoing the
                // shift: a note from "B+1oct" is written two octaves lower by default and still
                // counts as entry 3. A caller that sets the transpose row has to pass the same
                // number here.
                if (a.flags == n.flags && a.noteValue == n.noteValue &&
                    a.scaleSteps == n.scaleSteps && a.semitoneOffset == n.semitoneOffset &&
                    a.octave == n.octave + transpose)
                    found = j;
            }
            out.push_back(found);
        }
        return out;
    }
};

std::vector<int> Join(std::vector<int> lengths, int k)
{
    // The spare element gives an empty rhythm a real buffer to point to and is dropped before
    // returning. The fill of -7 is no group number, so an entry JoinEvents leaves unwritten stands
    // out in the comparison.
    std::vector<int> groups(lengths.size() + 1, -7);
    JoinEvents(static_cast<int>(lengths.size()), lengths.data(), k, groups.data());
    groups.pop_back();
    return groups;
}

std::string Joined(const std::vector<int>& v, char sep)
{
    std::string out;
    for (size_t i = 0; i < v.size(); i++)
        out += (i ? std::string(1, sep) : std::string()) + std::to_string(v[i]);
    return out;
}

TEST(BassGenerator, SetUpNamesTheControllerAndItsFourRows)
{
    PhraseDef def;
    InitializeBassGenerator(&def);
    PhraseController* c = def.controller;
    EXPECT_STREQ(c->name.String(), "Bass Generator");
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, &bass_generator_function);
    // The transpose menu starts with None, so its value equals the number of octaves to go down.
    // The default of 2 is also the default argument of Indexes.
    rhythm_fixture::ExpectRows(
        c,
        {{"notesel", "Allowed Notes:", 32, 0, 15, 0, 0x3900000001ull},
         {"gmove", "Global Movement|Up|Down|Up-Down|Down-Up|Random", 15, 0, 5, 0, 0x3900000001ull},
         {"lmove", "Note Movement|None|Alternating", 15, 0, 2, 0, 0x3900000001ull},
         {"transpose", "Transpose (Octaves)|None| -1 | -2 | -3 | -4 | -5 ", 15, 0, 5, 2,
          0x3900000001ull}});
    EXPECT_STREQ(c->rows.ItemAt(0).format.String(), "B,B+IV,B+VI,B+1oct");
    EXPECT_STREQ(c->rows.ItemAt(1).tooltip.String(),
                 "Select global note movement that\nis valid for the whole phrase");
}

TEST(BassGenerator, RemoveExtraNotesKeepsTheFirstAndDrawsOncePerRemoval)
{
    rnd_context seed{0x1111, 0x2222};
    for (const auto& [keep, count] :
         std::vector<std::pair<int, int>>{{1, 4}, {3, 9}, {5, 5}, {7, 5}})
    {
        SCOPED_TRACE(testing::Message() << keep << " of " << count);
        rnd_context rnd = seed;
        int out[16];
        // The result lists the positions that stay, in rising order. Asking for 7 of 5 keeps all
        // five and draws nothing; asking for 3 of 9 takes six draws.
        RemoveExtraNotes(keep, nullptr, count, out, &rnd);
        const int kept = keep < count ? keep : count;
        EXPECT_EQ(out[0], 0);
        for (int i = 1; i < kept; i++)
            EXPECT_LT(out[i - 1], out[i]);
        EXPECT_LT(out[kept - 1], count);
        // Replays the expected number of draws from the same seed. Equal words afterwards show
        // that one number is used per removal, which keeps everything drawn later in step.
        rnd_context expected = seed;
        for (int d = 0; d < count - kept; d++)
            rndflt_local(&expected);
        EXPECT_EQ(rnd.s0, expected.s0);
        EXPECT_EQ(rnd.s1, expected.s1);
    }
}

TEST(BassGenerator, FindShortestTwoEventsJoinedScansGroupPairs)
{
    // groups gives the group of each event, and excluded holds results that must not be returned
    // again. The result is the first event of the left group in the neighbouring pair with the
    // least total length, or -1 when no pair is left.
    struct Case
    {
        std::vector<int> lengths;
        std::vector<int> groups;
        std::vector<int> excluded;
        int expected;
    };
    // In the second case the pairs weigh 384, 256 and 384, so event 1 wins; once it is excluded,
    // the two equal pairs remain and event 0 comes first. In the fourth case groups 1 and 2 weigh
    // 110 against 120, and group 1 begins at event 2.
    const std::vector<Case> cases = {
        {{256}, {0}, {}, -1},
        {{256, 128, 128, 256}, {0, 1, 2, 3}, {}, 1},
        {{256, 128, 128, 256}, {0, 1, 2, 3}, {1}, 0}, // equal weights: the earliest
        {{100, 10, 10, 100}, {0, 0, 1, 2}, {}, 2},    // pair (0,1) weighs 120
        {{50, 50, 50}, {0, 1, 1}, {}, 0},             // reaching the end ends the scan
        {{50, 50, 50}, {0, 1, 1}, {0}, -1},
        {{5, 5, 5, 5}, {0, 0, 0, 0}, {}, 0}, // one group alone
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(Joined(t.lengths, ','));
        std::vector<int> lengths = t.lengths, groups = t.groups, excluded = t.excluded;
        EXPECT_EQ(FindShortestTwoEventsJoined(static_cast<int>(lengths.size()), lengths.data(), 0,
                                              groups.data(), static_cast<int>(excluded.size()),
                                              excluded.data()),
                  t.expected);
    }
}

TEST(BassGenerator, JoinEventsChoosesItsJoins)
{
    // k is the number of groups wanted, and expected gives the group of each event, numbered from
    // 0 without holes. Only neighbours are joined, so the numbers never fall from left to right.
    struct Case
    {
        const char* why;
        std::vector<int> lengths;
        int k;
        std::vector<int> expected;
    };
    // In the simple cases the lightest neighbours go first: of 256, 128, 128, 256 the two middle
    // notes join at 256 ticks, where the outer pairs would weigh 384. The later cases fix the
    // choice when several light pairs touch each other, so their lengths are picked to make one
    // particular branch decide.
    const std::vector<Case> cases = {
        {"eight equal notes pair up",
         {256, 256, 256, 256, 256, 256, 256, 256},
         4,
         {0, 0, 1, 1, 2, 2, 3, 3}},
        {"the last join takes the lightest pair", {256, 128, 128, 256}, 3, {0, 1, 1, 2}},
        {"nothing to join", {10, 20}, 2, {0, 1}},
        {"k of 0 counts as 1", {10, 20, 30}, 0, {0, 0, 0}},
        // Pairs at 3, 2, 1 (groups 2, 3, 1): A is the middle one, B joins.
        {"A between B and C joins B", {100, 100, 5, 5, 8}, 3, {0, 1, 2, 2, 2}},
        {"A before B and C joins A", {10, 10, 10, 10, 1000, 1000}, 4, {0, 0, 1, 1, 2, 3}},
        // A = 2, B = 3, C = 6: the lighter surrounding (830 before 9530)
        // takes B, an equal one A; the last join then takes the pair at 6.
        {"neighbours with lighter groups before join at B",
         {900, 800, 10, 20, 500, 9000, 260, 260},
         6,
         {0, 1, 2, 3, 3, 4, 5, 5}},
        {"neighbours with equal surroundings join at A",
         {900, 9000, 10, 20, 500, 9000, 260, 260},
         6,
         {0, 1, 2, 2, 3, 4, 5, 5}},
        {"neighbours at the start join at A",
         {10, 20, 500, 9000, 9000, 260, 260},
         5,
         {0, 0, 1, 2, 3, 4, 4}},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.why);
        EXPECT_EQ(Join(t.lengths, t.k), t.expected);
    }
}

TEST(BassGenerator, MovementsWalkTheAllowedNotes)
{
    struct Case
    {
        int move;
        int count;
        std::vector<int> expected;
    };
    // Eight notes over four allowed ones are joined into four groups first, and then each group
    // takes one pitch, which gives the doubled numbers. Move 7 is outside the menu: its notes are
    // still written, but with a pitch that matches no allowed note, hence the -1 entries.
    const std::vector<Case> cases = {
        {0, 4, {0, 1, 2, 3}},
        {1, 4, {3, 2, 1, 0}},
        {0, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
        {1, 8, {3, 3, 2, 2, 1, 1, 0, 0}},
        // Turning at the note nearest the middle (tick 512, the fifth of
        // eight): up to the top over notes 0..4, then down over 5..7.
        {2, 8, {0, 0, 1, 2, 3, 2, 1, 0}},
        {3, 8, {3, 3, 2, 1, 0, 1, 2, 3}},
        {7, 4, {-1, -1, -1, -1}},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(testing::Message() << "move " << t.move << " over " << t.count);
        Phrase p(1024);
        // The step is chosen so that the notes fill the 1024 ticks exactly: 256 for four notes and
        // 128 for eight.
        p.SetEven(t.count, 1024 / t.count);
        p.Set(1, static_cast<float>(t.move));
        p.Run();
        EXPECT_EQ(p.Indexes(), t.expected);
        ASSERT_EQ(p.Notes().CountEvents(), t.count);
        // Joining decides pitches only. Notes of one group stay separate events at their own
        // starts.
        for (int i = 0; i < t.count; i++)
            EXPECT_EQ(p.Notes().EventAt(i).start, i * (1024 / t.count));
    }
}

// Notes struck together make one note, yet the rhythm had more than one:
// the movement still runs, so falling walks start from the top.
TEST(BassGenerator, NotesStruckTogetherStillFollowTheMovement)
{
    struct Case
    {
        int move;
        std::vector<std::pair<int, int>> rhythm;
        int expected;
    };
    // The choice depends on the number of rhythm events, not on the number of notes left: two
    // events at tick 0 under Down give the top entry 3, while a lone event gives the bass 0.
    const std::vector<Case> cases = {
        {0, {{0, 256}, {0, 128}}, 0}, {1, {{0, 256}, {0, 128}}, 3},
        {2, {{0, 256}, {0, 128}}, 0}, {3, {{0, 256}, {0, 128}, {0, 64}}, 3},
        {4, {{0, 256}, {0, 128}}, 0}, {1, {{0, 256}}, 0}, // a single note takes the bass
        {3, {{0, 256}}, 0},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(testing::Message() << "move " << t.move << " over " << t.rhythm.size());
        Phrase p;
        p.SetRhythm(t.rhythm);
        p.Set(1, static_cast<float>(t.move));
        p.Run();
        EXPECT_EQ(p.Indexes(), (std::vector<int>{t.expected}));
    }
}

TEST(BassGenerator, TwoNotesUpTakeTheBassAndOneRandomPitchStablePerSeed)
{
    std::set<int> seconds;
    for (uint64_t seed = 1; seed <= 24; seed++)
    {
        Phrase p;
        // Unsigned multiplication wraps, so each round gets its own well-spread first word without
        // overflow trouble.
        p.Seed(seed * 0x9E3779B97F4A7C15ull, seed);
        p.SetEven(2, 512);
        p.Run();
        const std::vector<int> first = p.Indexes();
        // The second run starts from the same stored words, so it has to drop the same allowed
        // notes. The check of s0 at the end of the loop confirms that the run did not write its
        // advanced words back.
        p.Run();
        EXPECT_EQ(p.Indexes(), first);
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0], 0);
        EXPECT_GE(first[1], 1);
        EXPECT_LE(first[1], 3);
        seconds.insert(first[1]);
        EXPECT_EQ(p.c->rows.ItemAt(0).rnd.s0, seed * 0x9E3779B97F4A7C15ull);
    }
    // Two notes cannot use four pitches, so two of the allowed notes are dropped at random. Over
    // 24 seeds, at least two different second pitches have to turn up.
    EXPECT_GT(seconds.size(), 1u);
}

TEST(BassGenerator, UpDownTurningOnTheFirstNoteStaysOnTheBass)
{
    // The middle of a 200-tick phrase is tick 100. The start at 0 is 100 ticks away and the one at
    // 600 is 500 away, so the turn falls on the first note, and the notes after it have no height
    // to come down from.
    Phrase p(200);
    p.SetRhythm({{0, 256}, {600, 100}, {700, 100}, {800, 100}});
    p.Set(1, 2);
    p.Run();
    EXPECT_EQ(p.Indexes(), (std::vector<int>{0, 0, 0, 0}));
}

TEST(BassGenerator, AlternatingSwapsNeighbouringRuns)
{
    Phrase p;
    p.SetEven(8, 128);
    p.Set(2, 1);
    p.Run();
    // Plain Up would give 0 0 1 1 2 2 3 3. The two inner runs change places, while the first and
    // the last stay where they are.
    EXPECT_EQ(p.Indexes(), (std::vector<int>{0, 0, 2, 2, 1, 1, 3, 3}));
}

TEST(BassGenerator, RandomWithAlternatingNeverRepeatsAPitch)
{
    for (int alternate : {0, 1})
    {
        SCOPED_TRACE(alternate);
        Phrase p(4096);
        p.SetEven(64, 64);
        p.Set(1, 4);
        p.Set(2, static_cast<float>(alternate));
        p.Run();
        const std::vector<int> idx = p.Indexes();
        ASSERT_EQ(idx.size(), 64u);
        EXPECT_EQ(idx[0], 0);
        int repeats = 0;
        for (size_t i = 0; i < idx.size(); i++)
        {
            EXPECT_GE(idx[i], 0);
            if (i > 0 && idx[i] == idx[i - 1])
                repeats++;
        }
        // The plain walk has to repeat a pitch somewhere in 64 notes; otherwise the zero count
        // with alternation on would prove nothing.
        if (alternate == 1)
            EXPECT_EQ(repeats, 0);
        else
            EXPECT_GT(repeats, 0);
    }
}

TEST(BassGenerator, TransposeLowersEveryOctave)
{
    for (int t : {0, 2, 5})
    {
        SCOPED_TRACE(t);
        Phrase p;
        p.SetEven(4, 256);
        p.Set(3, static_cast<float>(t));
        p.Run();
        // Adding t back has to lead to the same four entries, so every octave fell by exactly t.
        EXPECT_EQ(p.Indexes(t), (std::vector<int>{0, 1, 2, 3}));
    }
}

TEST(BassGenerator, WithoutAllowedNotesTheRhythmStaysAtPitch60)
{
    Phrase p;
    // A chord of three notes has no fourth or fifth, so this selection leaves no allowed note. The
    // events then keep pitch 60 and are not transposed, which is why the octave is 0.
    p.c->rows.ItemAt(0).format = "#4,#5";
    p.SetRhythm({{0, 256}, {0, 128}, {256, 256}});
    p.Run();
    ASSERT_EQ(p.Notes().CountEvents(), 2); // a note starting with its neighbour goes
    for (const PhraseNoteEvent& n : p.Notes().events)
    {
        EXPECT_EQ(n.noteValue, 60);
        EXPECT_EQ(n.octave, 0);
    }
    // A five-note chord keeps "#4" and "#5".
    controller_parameters bag;
    BasicChord* chord = new BasicChord();
    chord->noteCount = 5;
    bag.AddChord(chord);
    p.Run(&bag);
    for (const PhraseNoteEvent& n : p.Notes().events)
        EXPECT_NE(n.noteValue, 60);
}

// More notes than the fixed arrays of 128 held: every note gets a pitch and
// the groups still rise in runs.
TEST(BassGenerator, LongRhythmsJoinEveryNote)
{
    for (int count : {0, 1, 129, 5000})
    {
        SCOPED_TRACE(count);
        // The extra 64 ticks keep the length above zero when the rhythm is empty.
        Phrase p(count * 64 + 64);
        p.SetEven(count, 64);
        p.Run();
        const std::vector<int> idx = p.Indexes();
        ASSERT_EQ(static_cast<int>(idx.size()), count);
        for (size_t i = 0; i < idx.size(); i++)
        {
            EXPECT_GE(idx[i], 0);
            if (i > 0)
            {
                // A step is either 0 or 1, so the walk neither falls back nor skips an allowed
                // note. With more than four events it also has to arrive at the last entry, 3.
                EXPECT_GE(idx[i], idx[i - 1]);
                EXPECT_LE(idx[i], idx[i - 1] + 1);
            }
        }
        if (count > 4)
        {
            EXPECT_EQ(idx.back(), 3);
        }
    }
}

TEST(BassGenerator, HostileRowValuesStayBounded)
{
    const float bad[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    // Row 0 is left out because its input is the selection text, which has its own cases at the
    // end of this test.
    for (int row = 1; row < 4; row++)
        for (float v : bad)
            for (bool envelope : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "row " << row << " value " << v << envelope);
                Phrase p;
                p.SetEven(12, 80);
                phrase_control& r = p.c->rows.ItemAt(row);
                if (envelope)
                {
                    r.flags &= ~ROW_CONSTANT;
                    r.envelope.Clear();
                    p.c->AddControlPoint(row, 0, v);
                }
                else
                {
                    r.value = v;
                }
                p.Run();
                ASSERT_EQ(p.Notes().CountEvents(), 12);
                for (const PhraseNoteEvent& n : p.Notes().events)
                    EXPECT_GE(n.octave, -6);
            }
    // A bag without chords or scales: the default chord's size of 3.
    {
        Phrase p;
        p.SetEven(12, 80);
        controller_parameters empty;
        p.Run(&empty);
        // Twelve equal notes first join into six pairs, and two more joins then merge the first
        // four pairs. That leaves groups of 4, 4, 2 and 2 notes for the four pitches.
        EXPECT_EQ(p.Indexes(), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3}));
    }
    // Texts a record may bring: empty, garbage, hundreds of items.
    std::string many;
    // Gives "#1,B+1oct,#1" and so on: 300 entries for 40 notes, so most of the list has to be
    // dropped before the walk.
    for (int i = 0; i < 300; i++)
        many += (i ? "," : "") + std::string(i % 2 ? "B+1oct" : "#1");
    for (const std::string& text : {std::string(), std::string("%%!?,,"), many})
    {
        Phrase p;
        p.c->rows.ItemAt(0).format = text.c_str();
        p.SetEven(40, 64);
        for (int move = 0; move < 5; move++)
        {
            p.Set(1, static_cast<float>(move));
            p.Run();
            EXPECT_EQ(p.Notes().CountEvents(), 40);
        }
    }
}

// Every request of one seed goes to the script in one call; its answers
// come back in order, each ending with "---".
struct ReferenceBatch
{
    // Queues one request and the answer expected for it. The lists expected, labels and withStates
    // grow together, so one index addresses the same request in all three, while args is a single
    // flat command line with "--next" between requests.
    void Add(const std::vector<std::string>& request, std::string ours, std::string what,
             bool withState = true)
    {
        withStates.push_back(withState);
        if (!args.empty())
            args.push_back("--next");
        args.insert(args.end(), request.begin(), request.end());
        expected.push_back(std::move(ours));
        labels.push_back(std::move(what));
    }
    void Check()
    {
        const auto ref = cantivo_test::RunPython(kReference, args);
        ASSERT_EQ(ref.exitCode, 0) << ref.output;
        std::vector<std::string> answers(1);
        for (const std::string& line : cantivo_test::SplitLines(ref.output))
        {
            if (line == "---")
                answers.emplace_back();
            else
                answers.back() += line + "\n";
        }
        // Each "---" opens a new entry, so n requests leave n + 1, the last one empty. A script
        // that stopped early is caught here, before answers are paired with the wrong request.
        ASSERT_EQ(answers.size(), expected.size() + 1);
        for (size_t i = 0; i < expected.size(); i++)
        {
            std::string answer = answers[i];
            const size_t state = answer.find("state ");
            // For requests added with withState off, everything from the state line on is cut from
            // the script's answer before comparing.
            if (!withStates[i] && state != std::string::npos)
                answer.erase(state);
            EXPECT_EQ(expected[i], answer) << labels[i];
        }
    }
    std::vector<std::string> args;
    std::vector<std::string> expected;
    std::vector<std::string> labels;
    std::vector<bool> withStates;
};

TEST(BassGenerator, MatchesTheIndependentReference)
{
    const std::vector<std::pair<uint64_t, uint64_t>> seeds = {
        {0x9E3779B97F4A7C15ull, 0x1234567u}, {1, 2}, {0xDEADBEEFCAFEull, 0x0123456789ABull}};
    for (const auto& [s0, s1] : seeds)
    {
        SCOPED_TRACE(s0);
        ReferenceBatch batch;
        const std::string a = std::to_string(s0), b = std::to_string(s1);
        for (const auto& [keep, count] : std::vector<std::pair<int, int>>{{1, 4}, {3, 12}, {6, 9}})
        {
            rnd_context rnd{s0, s1};
            // The buffer has room for all count positions and is cut to the keep entries that form
            // the answer; in these three cases keep is always below count.
            std::vector<int> out(static_cast<size_t>(count));
            RemoveExtraNotes(keep, nullptr, count, out.data(), &rnd);
            out.resize(static_cast<size_t>(keep));
            batch.Add({"remove", a, b, std::to_string(keep), std::to_string(count)},
                      Joined(out, ' ') + "\nstate " + std::to_string(rnd.s0) + " " +
                          std::to_string(rnd.s1) + "\n",
                      "remove " + std::to_string(keep) + " of " + std::to_string(count));
        }

        // Uneven rhythms of a few lengths through every movement; the
        // Python side names the allowed note each note takes. The state
        // line of the private copy is not ours to compare.
        // Count 0 stands for two notes struck together.
        rnd_context lengths{s0 ^ 0x5555, s1 + 1};
        for (int count : {0, 2, 3, 7, 40, 200})
        {
            std::vector<std::pair<int, int>> rhythm;
            std::string rhythmArg;
            int at = 0;
            for (int i = 0; i < count; i++)
            {
                // Lengths are multiples of 32 ticks: a draw of 0.5 gives 32 * (1 + 4) = 160. Each
                // note starts where the last one ended, so the final value of at is the phrase
                // length.
                const int len = 32 * (1 + static_cast<int>(rndflt_local(&lengths) * 8.0f));
                rhythm.push_back({at, len});
                rhythmArg += (i ? "," : "") + std::to_string(at) + ":" + std::to_string(len);
                at += len;
            }
            if (count == 0)
            {
                rhythm = {{0, 256}, {0, 128}};
                rhythmArg = "0:256,0:128";
                at = 512;
            }
            for (int move = 0; move < 5; move++)
                for (int alternate : {0, 1})
                {
                    Phrase p(at);
                    p.Seed(s0, s1);
                    p.SetRhythm(rhythm);
                    p.Set(1, static_cast<float>(move));
                    p.Set(2, static_cast<float>(alternate));
                    p.Run();
                    const std::vector<int> idx = p.Indexes();
                    std::string ours;
                    for (size_t i = 0; i < idx.size(); i++)
                    {
                        const PhraseNoteEvent& n = p.Notes().EventAt(static_cast<int>(i));
                        ours += std::to_string(n.start) + " " + std::to_string(n.length) + " " +
                                std::to_string(idx[i]) + "\n";
                    }
                    // The "4" is the number of entries in the default selection, and at is the
                    // phrase length, which sets the middle for the turning movements. Both have to
                    // follow the phrase built above.
                    batch.Add({"bass", a, b, std::to_string(move), std::to_string(alternate), "4",
                               std::to_string(at), rhythmArg},
                              ours,
                              "notes " + std::to_string(count) + " move " + std::to_string(move) +
                                  " alternate " + std::to_string(alternate),
                              false);
                }
            // The joins alone, through the scan and the linked form.
            std::vector<int> ls;
            for (const auto& r : rhythm)
                ls.push_back(r.second);
            // Includes values of k above the number of events, such as 7 for two or three notes,
            // where nothing is joined. With the ten movement requests this makes 14 per rhythm
            // and, with the three removals, 87 per seed in one call.
            for (int k : {1, 3, 4, 7})
                batch.Add({"join", std::to_string(k), Joined(ls, ',')},
                          Joined(Join(ls, k), ' ') + "\n",
                          "join " + std::to_string(count) + " onto " + std::to_string(k));
        }
        batch.Check();
    }
}

TEST(BassGenerator, GeneratesOnItsAttachedRhythmFromTheDatabase)
{
    cantivo_test::RegisteredGenerators registered;
    PhraseDef def;
    ASSERT_EQ(phrase_database->FindPhrase("Bass Generator", "Generators", &def), 0);
    ASSERT_NE(def.rhythmGenerator, nullptr);
    def.length = 4096;
    PhraseInstance inst(&def);
    controller_parameters bag;
    bag.SetupAsDefault();
    inst.Generate(&bag);
    EXPECT_GT(inst.def.rhythmList.CountEvents(), 0);
    // Only a count above zero is asked for, because events that start together become one note and
    // the list may be shorter than the rhythm.
    EXPECT_GT(inst.def.noteList.CountEvents(), 0);
    for (const PhraseNoteEvent& n : inst.def.noteList.events)
    {
        EXPECT_NE(n.flags & kNoteBass, 0u);
        EXPECT_LE(n.octave, -1); // two octaves down from B .. B+1oct
    }
}

} // namespace
