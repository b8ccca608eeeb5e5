// Rule sets: stripping chord names, balancing, tickets, the weighted draws
// (plain and by degree), setting rules aside, look-ups, both sort orders,
// editing and copying.
#include "ChordProgressionRule.h"

#include "BasicChord.h"
#include "RandomSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

// One row shape serves all three lists; the side that a list does not use is passed as an empty
// text and ignored by MakeSet.
struct Row
{
    const char* from;
    const char* to;
    float weight;
};

// A set from three lists of rows; start rows use only `to`, end rows `from`.
ChordProgressionRule MakeSet(const std::vector<Row>& start, const std::vector<Row>& rules,
                             const std::vector<Row>& end)
{
    // Rules are added in row order, so the tests can address them with ItemAt by their place in
    // the table. They hold no tickets yet: a test that draws has to call Reset or Reset2 first.
    ChordProgressionRule set;
    set.name = "Test Rules";
    for (const Row& row : start)
        set.start_rules.AddItem(new cprule("", row.to, row.weight));
    for (const Row& row : rules)
        set.rules.AddItem(new cprule(row.from, row.to, row.weight));
    for (const Row& row : end)
        set.end_rules.AddItem(new cprule(row.from, "", row.weight));
    return set;
}

// Start rules come out as ">I" and end rules as "I>". A null rule becomes the text "null", so a
// draw that yields nothing shows up as a readable mismatch or as its own entry in a count.
std::string Describe(const cprule* rule)
{
    if (rule == nullptr)
        return "null";
    return std::string(rule->this_chord) + ">" + rule->next_chord;
}

std::vector<std::string> Describe(const TList<cprule*>& list)
{
    std::vector<std::string> out;
    for (const cprule* rule : list)
        out.push_back(Describe(rule));
    return out;
}

// Parsing the numeral makes "V", "Vm" and "V7" all count as degree 5. Null gives -1, which no
// expected degree equals, so a missing rule fails the check instead of crashing it.
short DegreeOfNext(const cprule* rule)
{
    return rule != nullptr ? BasicChord::ParseRomanNumeral(rule->next_chord) : -1;
}

// Reads the tickets a rule was granted, not the ones it has left; the two part ways once draws
// consume.
std::vector<int> Tickets(const TList<cprule*>& list)
{
    std::vector<int> out;
    for (const cprule* rule : list)
        out.push_back(rule->tickets);
    return out;
}

// Every test that draws starts from the same generator state and leaves the
// process-wide generator as it found it.
class RuleDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The saved state has to be taken before the new seed is set, or TearDown would put back
        // the test's own seed.
        rnd_getseed_global(&m_saved);
        // With a fixed seed the draws are the same in each run, so a check with a tolerance cannot
        // pass once and fail the next time.
        rnd_context seed{0x1234567887654321ull, 0x0F1E2D3C4B5A6978ull};
        rnd_setseed_global(&seed);
    }
    void TearDown() override { rnd_setseed_global(&m_saved); }

private:
    rnd_context m_saved{};
};

TEST(StripChordName, RemovesOneSuffixPerCall)
{
    // Each case is one call, and a longer name needs several: "IIm7" gives "IIm", and a second
    // call gives "II". A digit is removed only when something stands before it, so "7" stays while
    // "maj7" loses its last character. The result tells whether anything was cut, which lets a
    // caller stop.
    struct Case
    {
        const char* text;
        const char* result;
        bool stripped;
    };
    const Case cases[] = {
        {"IVmaj7", "IV", true},  {"Imaj7", "I", true}, {"maj7", "maj", true}, {"IIm7", "IIm", true},
        {"IIm", "II", true},     {"II", "II", false},  {"V7", "V", true},     {"Vm", "V", true},
        {"m", "", true},         {"7", "7", false},    {"VII", "VII", false}, {"", "", false},
        {"bIII", "bIII", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The name is shortened in place, so each case needs a writable copy of its literal.
        char buffer[32];
        std::strcpy(buffer, c.text);
        EXPECT_EQ(StripChordName(buffer), c.stripped);
        EXPECT_STREQ(buffer, c.result);
    }
    EXPECT_FALSE(StripChordName(nullptr));
}

TEST(CpRule, TextsAreCutAndCopiesKeepOnlyTheirCounters)
{
    const std::string longText(40, 'V');
    cprule rule(longText.c_str(), "IIm", 0.7f);
    // A text of 40 characters is cut to 31, which leaves the last place of the field for the
    // closing zero.
    EXPECT_EQ(std::strlen(rule.this_chord), 31u);
    EXPECT_EQ(rule.this_chord[31], 0);
    EXPECT_EQ(rule.context_chord1[0], 0);
    EXPECT_EQ(rule.tickets + rule.group_tickets + rule.tickets_left + rule.reserved, 0);

    // The constructor takes only the chord pair and the weight; context chords are filled in
    // afterwards.
    std::strcpy(rule.context_chord2, "I");
    std::strcpy(rule.context_chord1, "IV");
    rule.group_mean = 0.4f;
    rule.tickets = 7;
    rule.group_tickets = 12;
    rule.tickets_left = 5;
    rule.reserved = -1;
    const cprule copy(rule);
    EXPECT_STREQ(copy.context_chord2, "I");
    EXPECT_STREQ(copy.context_chord1, "IV");
    EXPECT_STREQ(copy.this_chord, rule.this_chord);
    EXPECT_STREQ(copy.next_chord, "IIm");
    EXPECT_FLOAT_EQ(copy.weight, 0.7f);
    // The group's sum and the tickets left go along with a copy, while the group mean, the granted
    // tickets and `reserved` start again at 0. Granted tickets therefore have to be renewed by a
    // reset after copying.
    EXPECT_EQ(copy.group_tickets, 12);
    EXPECT_EQ(copy.tickets_left, 5);
    EXPECT_EQ(copy.group_mean, 0.0f);
    EXPECT_EQ(copy.tickets, 0);
    EXPECT_EQ(copy.reserved, 0);
}

TEST(RuleSet, BalancingScalesEachListAndGroupByItsLargestWeight)
{
    // The rows of the groups are mixed on purpose: a group is made of all rules with the same
    // starting chord, wherever they stand in the list. The largest weight of "I" is in row 0 and
    // its other rule in row 2.
    ChordProgressionRule set = MakeSet({{"", "I", 0.5f}, {"", "V", 0.25f}},
                                       {{"I", "IV", 2.0f},
                                        {"V", "I", 0.3f},
                                        {"I", "V", 1.0f},
                                        {"IV", "V", 0.0f},
                                        {"IV", "I", 0.0f},
                                        {"II", "V", -0.5f},
                                        {"VI", "II", 0.2f}},
                                       {{"I", "", 4.0f}, {"IV", "", 1.0f}});
    set.BalanceWeights();
    auto weights = [](const TList<cprule*>& list)
    {
        std::vector<float> out;
        for (const cprule* rule : list)
            out.push_back(rule->weight);
        return out;
    };
    // Start and end rules count as one group each: 0.5 and 0.25 are divided by 0.5, and 4 and 1 by
    // 4.
    EXPECT_EQ(weights(set.start_rules), (std::vector<float>{1.0f, 0.5f}));
    EXPECT_EQ(weights(set.end_rules), (std::vector<float>{1.0f, 0.25f}));
    // I group by 2; V and VI alone become 1; IV (all 0) and II (negative)
    // cannot be scaled and stay as they were.
    EXPECT_EQ(weights(set.rules), (std::vector<float>{1.0f, 1.0f, 0.5f, 0.0f, 0.0f, -0.5f, 1.0f}));
}

TEST(RuleSet, ResetGrantsTicketsFromWeightAndSpread)
{
    struct Case
    {
        float spread;
        std::vector<int> tickets; // for the weights below
    };
    const std::vector<float> weights = {1.0f, 0.5f, 0.04f, 0.0f, 0.75f, 0.25f};
    // The expected tickets fit w + spread * (1 - 2w), cut to 0..1, times 20, with at least 1. For
    // a spread of 1 the weight 0.04 turns into 0.96, then 19.2, then 19. A spread of 0.5 makes all
    // weights equal, and a spread of 1 turns their order round.
    const Case cases[] = {
        {0.0f, {20, 10, 1, 1, 15, 5}},
        {0.5f, {10, 10, 10, 10, 10, 10}},
        {1.0f, {1, 10, 19, 20, 5, 15}},
        // A negative spread sharpens: 0.75 -> 1.25 (cut to 1), 0.25 -> -0.25.
        {-1.0f, {20, 10, 1, 1, 20, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.spread);
        ChordProgressionRule set;
        for (float w : weights)
            set.rules.AddItem(new cprule("I", "V", w));
        set.Reset(c.spread);
        EXPECT_EQ(Tickets(set.rules), c.tickets);
        int sum = 0;
        for (const cprule* rule : set.rules)
        {
            EXPECT_EQ(rule->tickets_left, rule->tickets);
            EXPECT_EQ(rule->reserved, -1);
            // The mean is taken from the weights as they stand, not from the values the spread
            // made of them, so it is the same in all four cases.
            EXPECT_FLOAT_EQ(rule->group_mean, (1.0f + 0.5f + 0.04f + 0.75f + 0.25f) / 6.0f);
            sum += rule->tickets;
        }
        // The sum is read from the first rule of the group, its head, which is where the draws
        // keep count of what remains.
        EXPECT_EQ(set.rules.FirstItem()->group_tickets, sum);
    }
}

TEST(RuleSet, ResetCountsGroupsStartAndEndListsSeparately)
{
    ChordProgressionRule set =
        MakeSet({{"", "I", 1.0f}, {"", "IV", 0.5f}},
                {{"I", "IV", 1.0f}, {"IV", "V", 0.5f}, {"I", "V", 0.5f}, {"IV", "I", 1.0f}},
                {{"I", "", 0.25f}, {"V", "", 1.0f}});
    set.Reset(0.0f);
    // The start list gives 20 + 10 and the end list 5 + 20, although their rules name different
    // chords: neither list is split into groups.
    EXPECT_EQ(set.start_rules.ItemAt(0)->group_tickets, 30);
    EXPECT_FLOAT_EQ(set.start_rules.ItemAt(1)->group_mean, 0.75f);
    EXPECT_EQ(set.end_rules.ItemAt(0)->group_tickets, 25);
    EXPECT_EQ(set.rules.ItemAt(0)->group_tickets, 30); // I: 20 + 10
    // The head of the "IV" group is its first rule in list order, here at index 1.
    EXPECT_EQ(set.rules.ItemAt(1)->group_tickets, 30); // IV: 10 + 20
    EXPECT_FLOAT_EQ(set.rules.ItemAt(2)->group_mean, 0.75f);
}

TEST(RuleSet, Reset2GrantsOnlyRulesLeadingToTheDegree)
{
    ChordProgressionRule set = MakeSet({{"", "I", 1.0f}, {"", "Vm", 0.5f}, {"", "V7", 0.04f}},
                                       {{"I", "V7", 1.0f}, {"I", "IV", 0.5f}, {"I", "V", 0.5f}},
                                       {{"I", "", 0.04f}, {"IV", "", 1.0f}});
    set.Reset2(0.0f, 5);
    // No minimum of one ticket for the rules that pass.
    EXPECT_EQ(Tickets(set.start_rules), (std::vector<int>{0, 10, 0}));
    EXPECT_EQ(set.start_rules.FirstItem()->group_tickets, 10);
    // Only the rules that pass enter the mean: (0.5 + 0.04) / 2. The weight of the rule to "I" is
    // left out.
    EXPECT_FLOAT_EQ(set.start_rules.FirstItem()->group_mean, 0.27f);
    EXPECT_EQ(Tickets(set.rules), (std::vector<int>{20, 0, 10}));
    EXPECT_EQ(set.rules.FirstItem()->group_tickets, 30);
    EXPECT_FLOAT_EQ(set.rules.FirstItem()->group_mean, 0.75f);
    // End rules are granted as by Reset.
    EXPECT_EQ(Tickets(set.end_rules), (std::vector<int>{1, 20}));

    // When no rule leads to the degree, the sum and the mean are plain zeros; there is no division
    // by the count of passing rules.
    set.Reset2(0.0f, 7);
    EXPECT_EQ(Tickets(set.rules), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(set.rules.FirstItem()->group_tickets, 0);
    EXPECT_EQ(set.rules.FirstItem()->group_mean, 0.0f);
}

TEST(RuleSet, RestartRuleRefillsOneGroupWithOrWithoutTheDegreeFilter)
{
    ChordProgressionRule set = MakeSet(
        {}, {{"I", "V", 1.0f}, {"II", "V", 1.0f}, {"I", "IV", 0.5f}, {"I", "V7", 0.25f}}, {});
    set.Reset(0.0f);
    for (cprule* rule : set.rules)
        rule->tickets_left = 0;
    // The sum is cleared by hand so that the check below proves it was worked out anew from the
    // tickets.
    set.rules.ItemAt(0)->group_tickets = 0;
    set.RestartRule(&set.rules, "I");
    EXPECT_EQ(set.rules.ItemAt(0)->group_tickets, 20 + 10 + 5);
    EXPECT_EQ(set.rules.ItemAt(2)->tickets_left, 10);
    EXPECT_EQ(set.rules.ItemAt(1)->tickets_left, 0); // other group untouched

    // A failing head starts the sum at 0.
    set.RestartRule2(&set.rules, "I", 4);
    EXPECT_EQ(set.rules.ItemAt(0)->tickets_left, 0);
    EXPECT_EQ(set.rules.ItemAt(3)->tickets_left, 0);
    // Only the rule to "IV" leads to degree 4, so its 10 tickets are the whole sum. The sum is
    // kept at the head even though the head itself gets nothing.
    EXPECT_EQ(set.rules.ItemAt(0)->group_tickets, 10);
}

TEST_F(RuleDrawTest, ConsumingDrawsEmptyAGroupBeforeRefillingIt)
{
    ChordProgressionRule set = MakeSet({}, {{"V", "I", 0.15f}, {"V", "IV", 0.05f}}, {});
    // The weights are chosen for small numbers: 0.15 * 20 = 3 and 0.05 * 20 = 1, so the group
    // holds four tickets.
    set.Reset(0.0f);
    ASSERT_EQ(Tickets(set.rules), (std::vector<int>{3, 1}));
    cprule* head = set.rules.ItemAt(0);
    std::map<std::string, int> counts;
    // Four consuming draws use up all four tickets, so the counts are exact whatever the random
    // values are. Only the order of the draws is left to chance.
    for (int i = 0; i < 4; i++)
        counts[Describe(set.GetNextRule("V", true))]++;
    EXPECT_EQ(counts["V>I"], 3);
    EXPECT_EQ(counts["V>IV"], 1);
    EXPECT_EQ(head->group_tickets, 0);
    EXPECT_TRUE(set.AreAllRulesUsed(&set.rules, "V"));

    // The fifth draw refills the group and takes one ticket of it.
    ASSERT_NE(set.GetNextRule("V", true), nullptr);
    // The refill brings the sum back to 4 and the draw takes one away. The sum at the head has to
    // agree with what the rules have left.
    EXPECT_EQ(head->group_tickets, 3);
    EXPECT_EQ(head->tickets_left + set.rules.ItemAt(1)->tickets_left, 3);
}

TEST_F(RuleDrawTest, DrawsFollowTheTicketsAndTakeOneRandomValue)
{
    ChordProgressionRule set =
        MakeSet({{"", "I", 1.0f}}, {{"V", "I", 1.0f}, {"V", "IV", 0.25f}, {"I", "V", 1.0f}}, {});
    set.Reset(0.0f);
    std::map<std::string, int> counts;
    for (int i = 0; i < 5000; i++)
    {
        rnd_context before;
        // Keeps the generator's state from before the draw. Moving that copy on by one value must
        // lead to the same state as the draw did, so each draw takes exactly one random number and
        // later results do not shift.
        rnd_getseed_global(&before);
        counts[Describe(set.GetNextRule("V", false))]++;
        before.GetFloat();
        rnd_context after;
        rnd_getseed_global(&after);
        ASSERT_TRUE(cantivo_test::SameState(before, after));
    }
    // 20 : 5 tickets, without consuming.
    EXPECT_NEAR(counts["V>I"] / 5000.0, 0.8, 0.03);
    EXPECT_EQ(counts["V>I"] + counts["V>IV"], 5000);
    // Draws that do not consume leave the sum as Reset made it, 20 + 5.
    EXPECT_EQ(set.rules.FirstItem()->group_tickets, 25);

    // A group of one always yields its rule; the start list is one group.
    for (int i = 0; i < 20; i++)
    {
        EXPECT_EQ(Describe(set.GetNextRule("I", true)), "I>V");
        // A null chord asks for a start rule instead of a rule that follows a chord.
        EXPECT_STREQ(set.GetNextRule(nullptr, true)->next_chord, "I");
    }
}

TEST_F(RuleDrawTest, DrawFallsBackToStrippedChordsAndDrawsNothingWhenNoneMatch)
{
    ChordProgressionRule set = MakeSet({}, {{"II", "V", 1.0f}, {"IIm", "IV", 1.0f}}, {});
    set.Reset(0.0f);
    // Suffixes come off one at a time, with a look-up after each step. "IIm7" therefore stops at
    // "IIm", and the rule from "II" is reached only once that one is gone.
    EXPECT_EQ(Describe(set.GetNextRule("IIm7", false)), "IIm>IV");
    set.rules.RemoveItem(1);
    EXPECT_EQ(Describe(set.GetNextRule("IIm7", false)), "II>V");
    // Degree 4 is asked for, yet a rule to degree 5 comes back. The tickets were granted by Reset,
    // which knows no degree.
    EXPECT_EQ(Describe(set.GetNextRule2("IIm7", false, 4)), "II>V"); // unfiltered

    rnd_context before;
    rnd_getseed_global(&before);
    EXPECT_EQ(set.GetNextRule("bIII", false), nullptr);
    EXPECT_EQ(set.GetNextRule2("bIII", false, 3), nullptr);
    EXPECT_EQ(set.GetNextRule(nullptr, false), nullptr); // no start rules
    // Far longer than the 31 characters a rule can hold, so it can match none, and stripping the
    // suffixes still leaves 300 letters.
    const std::string longChord = std::string(300, 'V') + "m7";
    EXPECT_EQ(set.GetNextRule(longChord.c_str(), false), nullptr);
    EXPECT_EQ(set.GetNextRule2(longChord.c_str(), false, 5), nullptr);
    EXPECT_FALSE(
        set.IsAmongConnectingChordsTo(longChord.c_str(), longChord.c_str(), nullptr, true));
    rnd_context after;
    rnd_getseed_global(&after);
    // None of the failed draws may have used a random value; otherwise asking for an unknown chord
    // would change the draws that follow.
    EXPECT_TRUE(cantivo_test::SameState(before, after));
}

TEST_F(RuleDrawTest, DegreeDrawKeepsToTheDegreeAndFallsBackToTheHead)
{
    ChordProgressionRule set =
        MakeSet({{"", "I", 1.0f}, {"", "IV", 1.0f}, {"", "V", 1.0f}},
                {{"I", "IV", 1.0f}, {"I", "V7", 1.0f}, {"I", "Vm", 0.5f}}, {});
    set.Reset2(0.0f, 5);
    // 200 consuming draws are far more than the 30 tickets of the "I" group and the 20 of the
    // start list. The groups are refilled many times, and each refill has to keep to the degree.
    for (int i = 0; i < 200; i++)
    {
        EXPECT_EQ(DegreeOfNext(set.GetNextRule2("I", true, 5)), 5);
        EXPECT_STREQ(set.GetNextRule2(nullptr, true, 5)->next_chord, "V");
    }

    // No rule leads to degree 2: the start draw yields nothing, the draw
    // after a chord its head, counting both counters below zero.
    set.Reset2(0.0f, 2);
    EXPECT_EQ(set.GetNextRule2(nullptr, true, 2), nullptr);
    cprule* head = set.rules.FirstItem();
    EXPECT_EQ(set.GetNextRule2("I", true, 2), head);
    EXPECT_EQ(set.GetNextRule2("I", true, 2), head);
    // The group has no tickets to give, so each of the two draws takes one more from the head's
    // own counter and one from the group's sum.
    EXPECT_EQ(head->tickets_left, -2);
    EXPECT_EQ(head->group_tickets, -2);
}

TEST_F(RuleDrawTest, IgnoredRulesAreNotDrawnUntilUnignored)
{
    ChordProgressionRule set = MakeSet({}, {{"V", "I", 1.0f}, {"V", "IV", 1.0f}}, {});
    set.Reset(0.0f);
    cprule* toI = set.rules.ItemAt(0);
    cprule* toIV = set.rules.ItemAt(1);
    set.IgnoreRule(toI);
    EXPECT_EQ(toI->tickets_left, 0);
    // Setting a rule aside takes its remaining tickets out of the group's sum as well: 40 - 20 =
    // 20. Were the sum left at 40, a draw could land on tickets that no rule holds.
    EXPECT_EQ(toI->group_tickets, 20);
    // These draws do not consume, so the group never runs empty and no refill can bring the
    // ignored rule back.
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(set.GetNextRule("V", false), toIV);

    set.UnignoreRule(toI, 7);
    EXPECT_EQ(toI->tickets_left, 7);
    // The rule returns with the number of tickets the caller names, and the sum grows by the same
    // amount: 20 + 7.
    EXPECT_EQ(toI->group_tickets, 27);

    // It has the same chords and weight as `toI` but is not in the set. Rules are told apart by
    // address and not by content, so both calls leave it and the group alone.
    cprule stranger("V", "I", 1.0f);
    stranger.tickets_left = 4;
    set.IgnoreRule(&stranger);
    set.UnignoreRule(&stranger, 9);
    EXPECT_EQ(stranger.tickets_left, 4);
    EXPECT_EQ(toI->group_tickets, 27);
}

TEST(RuleSet, AreAllRulesUsed)
{
    ChordProgressionRule set = MakeSet({}, {{"V", "I", 1.0f}}, {});
    TList<cprule*> empty;
    // "Used" means that nothing is left to draw. That holds for a null chord, an empty list and a
    // chord without rules, as well as for a group whose tickets are spent.
    EXPECT_TRUE(set.AreAllRulesUsed(&set.rules, nullptr));
    EXPECT_TRUE(set.AreAllRulesUsed(&empty, "V"));
    EXPECT_TRUE(set.AreAllRulesUsed(&set.rules, "IV"));
    EXPECT_TRUE(set.AreAllRulesUsed(&set.rules, "V")); // no tickets before a reset
    set.Reset(0.0f);
    EXPECT_FALSE(set.AreAllRulesUsed(&set.rules, "V"));
}

TEST(RuleSet, LookUpsMatchExactlyOrByTheStrippedForm)
{
    ChordProgressionRule set = MakeSet({{"", "I", 1.0f}, {"", "IV", 1.0f}},
                                       {{"IIm", "V", 1.0f},
                                        {"V", "I", 1.0f},
                                        {"IIm", "V", 0.5f},
                                        {"IV", "V", 1.0f},
                                        {"IV", "V", 0.5f},
                                        {"IV", "V7", 1.0f}},
                                       {{"I", "", 1.0f}});
    EXPECT_TRUE(set.IsAmongPreviousChords("IIm", false));
    EXPECT_FALSE(set.IsAmongPreviousChords("IIm7", false));
    EXPECT_TRUE(set.IsAmongPreviousChords("IIm7", true));
    // Stripping is done to the chord asked for, not to the chords of the rules. "IIm7" can come
    // down to "IIm", but "II" does not reach up to it.
    EXPECT_FALSE(set.IsAmongPreviousChords("II", true));

    EXPECT_TRUE(set.AreAnyRulesConnectingTo("V7"));
    // This look-up strips without being asked to: no rule leads to "Im", but one leads to "I".
    EXPECT_TRUE(set.AreAnyRulesConnectingTo("Im"));
    EXPECT_FALSE(set.AreAnyRulesConnectingTo("VIm"));

    // Starts out as a real rule, so the later checks for null prove that a failed look-up clears
    // the result and does not merely leave it alone.
    cprule* found = set.rules.FirstItem();
    EXPECT_TRUE(set.IsAmongConnectingChordsTo("IV", "V7", &found, false));
    EXPECT_EQ(found, set.rules.ItemAt(5));
    EXPECT_FALSE(set.IsAmongConnectingChordsTo("IIm7", "V", &found, false));
    EXPECT_EQ(found, nullptr);
    // Lenient: the last rule from the stripped chord wins over the others.
    EXPECT_TRUE(set.IsAmongConnectingChordsTo("IIm7", "V", &found, true));
    EXPECT_EQ(found, set.rules.ItemAt(2));
    // The rules from "IV" to "V" are at 3 and 4, and the later one is given. The exact chord "Vm"
    // occurs in none.
    EXPECT_TRUE(set.IsAmongConnectingChordsTo("IV", "Vm", &found, true));
    EXPECT_EQ(found, set.rules.ItemAt(4));
    // Both chords have to be stripped before a rule fits here.
    EXPECT_TRUE(set.IsAmongConnectingChordsTo("IIm7", "V7", &found, true));
    EXPECT_EQ(found, set.rules.ItemAt(2));
    EXPECT_FALSE(set.IsAmongConnectingChordsTo("VI", "V", &found, true));
    EXPECT_EQ(found, nullptr);

    EXPECT_TRUE(set.IsAmongStartChords("IV", &found));
    EXPECT_EQ(found, set.start_rules.ItemAt(1));
    EXPECT_FALSE(set.IsAmongStartChords("V", &found));
    EXPECT_EQ(found, nullptr);
    // The place for the found rule may be null when only the answer matters.
    EXPECT_TRUE(set.IsAmongFinalChords("I", nullptr));
    EXPECT_FALSE(set.IsAmongFinalChords("IV", &found));
    EXPECT_EQ(found, nullptr);
}

TEST(RuleSet, FindBiggestDegreeReadsEveryList)
{
    ChordProgressionRule set = MakeSet({{"", "I", 1.0f}}, {{"I", "V7", 1.0f}}, {{"bVII", "", 1}});
    // The end chord "bVII" does not raise the result to 7, so "V7" decides it.
    EXPECT_EQ(set.FindBiggestDegree(), 5);
    // Small numerals count like capital ones, and end rules are read through their starting chord.
    set.end_rules.AddItem(new cprule("vi", "", 1.0f));
    EXPECT_EQ(set.FindBiggestDegree(), 6);
    EXPECT_EQ(ChordProgressionRule().FindBiggestDegree(), 0);
}

TEST(RuleSet, CollectingSortsByWeightThenChordKind)
{
    // Given in scrambled order, with a heavier rule last.
    const char* kinds[] = {"V9", "Vdim", "V7", "V", "Vm7", "Vsus4", "V6", "Vm"};
    ChordProgressionRule set;
    for (const char* next : kinds)
        set.rules.AddItem(new cprule("I", next, 0.5f));
    set.rules.AddItem(new cprule("I", "VIm", 0.9f));
    // The heaviest rule of all belongs to another chord, so it must not appear in the collected
    // list.
    set.rules.AddItem(new cprule("IV", "V", 1.0f));

    TList<cprule*> out;
    out.AddItem(set.rules.LastItem()); // emptied first
    set.CollectRules("I", &out, true);
    EXPECT_EQ(Describe(out), (std::vector<std::string>{"I>VIm", "I>V", "I>Vm", "I>Vsus4", "I>Vdim",
                                                       "I>V6", "I>V7", "I>Vm7", "I>V9"}));
    // With false the whole order is turned round, the chord kinds included, so the last kind comes
    // first.
    set.CollectRules("I", &out, false);
    EXPECT_EQ(Describe(out.FirstItem()), "I>V9");
    // The collected list only borrows the rules: the set still holds its ten and goes on owning
    // them.
    EXPECT_EQ(set.rules.CountItems(), 10); // the set keeps its rules

    cprule a("I", "Imaj7", 0.5f), b("I", "Im7", 0.5f);
    cprule* pa = &a;
    cprule* pb = &b;
    // The function takes addresses of rule pointers, as a sort callback does. A result of 0 means
    // that the two kinds share a rank and neither has to come first.
    EXPECT_EQ(compare_rule_weights(&pa, &pb), 0); // both class 15
}

TEST(RuleSet, SortRulesOrdersByNumeralWithAccidentals)
{
    ChordProgressionRule set;
    for (const char* from : {"VII", "?", "bVII", "#IV", "IV", "vi", "N"})
        set.rules.AddItem(new cprule(from, "I", 1.0f));
    // Equal rules keep their order: weights play no part.
    set.rules.AddItem(new cprule("IV", "I", 0.5f));
    for (const char* next : {"VII", "?", "bVII", "#IV", "IV"})
        set.start_rules.AddItem(new cprule("", next, 1.0f));
    // These rules all start from the same chord, so the order is decided by the next one. Capital
    // numerals come before small ones of the same degree, and a plain chord before its seventh.
    for (const char* next : {"V", "iii", "V7", "III"})
        set.end_rules.AddItem(new cprule("I", next, 1.0f));
    set.SortRules();
    // A name that is no numeral, "N", comes first and "?" last. An accidental shifts a chord only
    // next to its own degree: "#IV" follows "IV", and "bVII" stands before "VII".
    EXPECT_EQ(Describe(set.rules), (std::vector<std::string>{"N>I", "IV>I", "IV>I", "#IV>I", "vi>I",
                                                             "bVII>I", "VII>I", "?>I"}));
    EXPECT_EQ(set.rules.ItemAt(1)->weight, 1.0f);
    EXPECT_EQ(set.rules.ItemAt(2)->weight, 0.5f);
    EXPECT_EQ(Describe(set.start_rules),
              (std::vector<std::string>{">IV", ">#IV", ">bVII", ">VII", ">?"}));
    EXPECT_EQ(Describe(set.end_rules), (std::vector<std::string>{"I>III", "I>iii", "I>V", "I>V7"}));
}

TEST(RuleSet, EditingRenamesDuplicatesAndRemoves)
{
    ChordProgressionRule set =
        MakeSet({{"", "I", 1.0f}}, {{"V", "I", 1.0f}, {"IV", "V", 0.5f}, {"V", "VIm", 0.5f}},
                {{"I", "", 1.0f}});
    // The copies get a "?" after their starting chord and go to the end of the list, so the places
    // of the existing rules do not change.
    set.DuplicateAllRulesWithPreviousChord("V");
    EXPECT_EQ(Describe(set.rules),
              (std::vector<std::string>{"V>I", "IV>V", "V>VIm", "V?>I", "V?>VIm"}));
    set.RenameAllRulesWithPreviousChord("V?", "ABCDEFGHIJKLMNO");
    // A new name is cut to 11 characters, which is shorter than the 31 that the constructor keeps.
    EXPECT_STREQ(set.rules.ItemAt(3)->this_chord, "ABCDEFGHIJK");
    EXPECT_STREQ(set.rules.ItemAt(4)->this_chord, "ABCDEFGHIJK");

    // A this chord of 11 characters duplicates onto itself; only once.
    set.DuplicateAllRulesWithPreviousChord("ABCDEFGHIJK");
    // The added "?" is cut off again at 11 characters, so the copies bear the name being searched
    // for. 5 + 2 = 7 shows that the walk does not go on to copy its own copies.
    EXPECT_EQ(set.rules.CountItems(), 7);

    set.RemoveallRulesWithPreviousChord("ABCDEFGHIJK");
    EXPECT_EQ(Describe(set.rules), (std::vector<std::string>{"V>I", "IV>V", "V>VIm"}));

    cprule* taken = set.start_rules.FirstItem();
    // The start list is searched as well, and the rule is taken out without being deleted. A
    // second call finds the pointer in none of the lists and says so.
    EXPECT_TRUE(set.RemoveRule(taken));
    EXPECT_TRUE(set.start_rules.IsEmpty());
    EXPECT_FALSE(set.RemoveRule(taken));
    delete taken; // the caller owns a removed rule
}

TEST(RuleSet, CopiesKeepListOrderAndStartWithoutTickets)
{
    ChordProgressionRule set =
        MakeSet({{"", "I", 1.0f}, {"", "VIm", 0.5f}},
                {{"V", "I", 1.0f}, {"IV", "V", 0.5f}, {"V", "VIm", 0.5f}}, {{"I", "", 1.0f}});
    set.Reset(0.0f);
    ChordProgressionRule copy(set);
    EXPECT_EQ(copy.name, set.name);
    EXPECT_EQ(Describe(copy.start_rules), Describe(set.start_rules));
    EXPECT_EQ(Describe(copy.rules), Describe(set.rules));
    EXPECT_EQ(Describe(copy.end_rules), Describe(set.end_rules));
    EXPECT_EQ(Tickets(copy.rules), (std::vector<int>{0, 0, 0}));
    // The sum of the "V" group, 20 + 10, is carried over by the rule's copy, although the granted
    // tickets are back at 0.
    EXPECT_EQ(copy.rules.FirstItem()->group_tickets, 30);
    // Each set holds rules of its own, so changing or freeing one does not touch the other.
    EXPECT_NE(copy.rules.FirstItem(), set.rules.FirstItem());

    ChordProgressionRule other = MakeSet({}, {{"II", "V", 1.0f}}, {});
    // The old rule from "II" has to be gone afterwards: assignment replaces the lists and does not
    // add to them.
    other = set;
    EXPECT_EQ(Describe(other.rules), Describe(set.rules));
    ChordProgressionRule& alias = other;
    // Both sides are the same object. An assignment that emptied its lists before reading the
    // source would end with no rules at all.
    other = alias;
    EXPECT_EQ(Describe(other.rules), Describe(set.rules));
}

TEST(RuleSet, FindConnectingChordCountsOnceForEachContinuation)
{
    ChordProgressionRule set = MakeSet(
        {}, {{"I", "IV", 1.0f}, {"I", "V", 1.0f}, {"IV", "V", 1.0f}, {"IV", "I", 0.5f}}, {});
    TList<cprule*> out;
    set.FindConnectingChordFromPrevToNext(&out, false, "I", "IV");
    // Two rules leave "IV", so the rule from "I" to "IV" is listed once for each of them.
    EXPECT_EQ(Describe(out), (std::vector<std::string>{"I>IV", "I>IV"}));
    set.FindConnectingChordFromPrevToNext(&out, true, "I", "V"); // V leads nowhere
    EXPECT_TRUE(out.IsEmpty());
    set.CollectStartRules(&out, true);
    EXPECT_TRUE(out.IsEmpty());
}

// Look-ups strip into buffers of their own call, so sets used on two
// threads at once keep their answers.
TEST(RuleSet, LenientLookUpsOnTwoThreadsDoNotDisturbEachOther)
{
    // The two sets share no chord, and each thread's chords need stripping before they match. If
    // one call saw the stripped text of the other, its look-up would fail and be counted.
    ChordProgressionRule a = MakeSet({}, {{"IIm", "V", 1.0f}}, {});
    ChordProgressionRule b = MakeSet({}, {{"IV", "I", 1.0f}}, {});
    // Atomic because both threads add to it. The threads only count, and the check itself is made
    // once after they have ended.
    std::atomic<int> wrong{0};
    auto work = [&wrong](ChordProgressionRule* set, const char* from, const char* to)
    {
        for (int i = 0; i < 20000; i++)
        {
            if (!set->IsAmongConnectingChordsTo(from, to, nullptr, true) ||
                !set->IsAmongPreviousChords(from, true) || !set->AreAnyRulesConnectingTo(to))
                wrong++;
        }
    };
    std::thread first(work, &a, "IIm7", "V7");
    std::thread second(work, &b, "IVmaj7", "Im");
    // Both joins have to come before the count is read, and before the sets the threads point to
    // go out of scope.
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
