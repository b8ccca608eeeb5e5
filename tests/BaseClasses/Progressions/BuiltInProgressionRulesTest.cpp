// The thirteen shipped rule sets: names and row counts, the texts they use,
// the shape of their weights, and a compile of the builder text each set
// writes of itself, run against a small stand-in of the two types.
#include "BuiltInProgressionRules.h"
#include "ChordProgressionRule.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using Builder = ChordProgressionRule* (*)();

// One line of expectations for a builder: the name it must give its set and the row counts of the
// three lists. The tests loop over a table of these, so a set is covered once it has a line there.
struct SetCase
{
    Builder build;
    const char* name;
    int starts;
    int rules;
    int ends;
    bool balanced;
};

// The row counts add up to 1371, the total the row test expects, so a line added or changed here
// moves that number too. A set's position also numbers its namespace in the compile test, from
// set0 to set12.
const SetCase kSets[] = {
    {CreateMajorMozartRules, "Mozart Major Scale Rules", 6, 22, 5, true},
    {CreateMajorBachRules, "Bach Major Scale Rules", 6, 25, 5, true},
    {CreateMinorMozartRules, "Mozart Harmonic Minor Scale Rules", 4, 22, 3, true},
    {CreateMinorBachRules, "Bach Harmonic Minor Scale Rules", 4, 26, 3, true},
    {CreateMajorRules, "Default Major Scale Rules", 8, 50, 5, true},
    {CreateMinorRules, "Default Minor Scale Rules", 4, 20, 3, true},
    {CreateMajorScalePopRules, "Pop Major Scale Rules", 12, 167, 25, true},
    {CreateMinorScalePopRules, "Pop Minor Scale Rules", 8, 128, 19, true},
    {CreateAeolianMinorRules, "Aeolian Minor Scale Rules v1", 8, 143, 11, false},
    {CreateDorianRules, "Dorian Scale Rules v1", 6, 154, 9, false},
    {CreateLydianRules, "Lydian Scale Rules v1", 4, 140, 8, false},
    {CreateMixolydianRules, "Mixolydian Scale Rules v1", 4, 132, 8, false},
    {CreatePhrygianRules, "Phrygian Scale Rules v1", 2, 156, 6, false},
};

using Set = std::unique_ptr<ChordProgressionRule>;

// (list letter, this chord, next chord, weight), lists in start, rules, end order.
using Row = std::tuple<char, std::string, std::string, float>;

// Flattens the three lists of a set into rows that compare by value. Comparing two results is
// sensitive to row order as well as to content, which is how the tests tell equal sets from merely
// similar ones.
std::vector<Row> RowsOf(const ChordProgressionRule& set)
{
    std::vector<Row> rows;
    const std::pair<char, const TObjectList<cprule*>*> lists[] = {
        {'S', &set.start_rules}, {'R', &set.rules}, {'E', &set.end_rules}};
    for (const auto& [letter, list] : lists)
    {
        // The texts become std::string here, so the rows stay as they were when the set is changed
        // or deleted later.
        for (const cprule* rule : *list)
            rows.emplace_back(letter, rule->this_chord, rule->next_chord, rule->weight);
    }
    return rows;
}

} // namespace

TEST(BuiltInProgressionRulesTest, EachBuilderMakesItsNamedSetWithItsRowCounts)
{
    for (const SetCase& c : kSets)
    {
        SCOPED_TRACE(c.name);
        const Set set(c.build());
        ASSERT_NE(nullptr, set);
        EXPECT_STREQ(c.name, set->name.String());
        EXPECT_EQ(c.starts, set->start_rules.CountItems());
        EXPECT_EQ(c.rules, set->rules.CountItems());
        EXPECT_EQ(c.ends, set->end_rules.CountItems());
    }
}

TEST(BuiltInProgressionRulesTest, RowsUseSeventyEightTextsAndAreCleanRules)
{
    std::set<std::string> texts;
    int total = 0;
    for (const SetCase& c : kSets)
    {
        SCOPED_TRACE(c.name);
        const Set set(c.build());
        // Begins anew for each set, as two sets may share a row. The weight is left out of the
        // key, so the same two chords listed twice count as a duplicate even with different
        // weights.
        std::set<std::tuple<char, std::string, std::string>> seen;
        for (const Row& row : RowsOf(*set))
        {
            const auto& [letter, from, to, weight] = row;
            SCOPED_TRACE(std::string(1, letter) + " " + from + " -> " + to);
            total++;
            EXPECT_TRUE(seen.emplace(letter, from, to).second) << "duplicate row";
            EXPECT_GT(weight, 0.0f);
            EXPECT_NE(from, to) << "a rule to its own chord";
            // The comparison works both ways: a start row must have no first chord, and a row of
            // another list must have one. The next line does the same for end rows and the second
            // chord.
            EXPECT_EQ(letter == 'S', from.empty());
            EXPECT_EQ(letter == 'E', to.empty());
            for (const std::string& text : {from, to})
            {
                // An empty text marks the open side of a start or end row and is not a chord, so
                // it stays out of the count of 78.
                if (!text.empty())
                    texts.insert(text);
            }
        }
        for (const auto* list : {&set->start_rules, &set->rules, &set->end_rules})
        {
            for (const cprule* rule : *list)
            {
                // A rule fresh from its builder carries no context chords and no ticket numbers;
                // generating a progression is what fills in tickets.
                EXPECT_EQ(0, rule->context_chord1[0]);
                EXPECT_EQ(0, rule->context_chord2[0]);
                EXPECT_EQ(0, rule->tickets + rule->group_tickets + rule->tickets_left +
                                 rule->reserved);
                EXPECT_EQ(0.0f, rule->group_mean);
            }
        }
    }
    EXPECT_EQ(1371, total);
    EXPECT_EQ(78u, texts.size());
    for (const std::string& text : texts)
        EXPECT_LE(text.size(), 8u) << text;
    // Kept whole and apart: balancing groups by the exact text.
    for (const char* text : {"#VIIdim7", "bIIImaj7", "VIIdim", "VIIm7b5", "#IVdim7", "bIIdim7"})
        EXPECT_EQ(1u, texts.count(text)) << text;
}

TEST(BuiltInProgressionRulesTest, BalancedSetsPeakAtOneAndModalSetsKeepTheirWeights)
{
    for (const SetCase& c : kSets)
    {
        SCOPED_TRACE(c.name);
        const Set set(c.build());
        // The largest weight of each list and of each group of rules.
        std::map<std::string, float> peaks;
        // A missing key starts at 0 in the map, so the first positive weight becomes the peak. The
        // keys "start" and "end" share the map with the chord groups and must not equal a chord
        // text.
        for (const cprule* rule : set->start_rules)
            peaks["start"] = std::max(peaks["start"], rule->weight);
        for (const cprule* rule : set->end_rules)
            peaks["end"] = std::max(peaks["end"], rule->weight);
        for (const cprule* rule : set->rules)
            peaks[rule->this_chord] = std::max(peaks[rule->this_chord], rule->weight);
        for (const auto& [group, peak] : peaks)
        {
            // In the Mixolydian set these two groups have 0.66 as their largest weight, and since
            // that set is not balanced nothing lifts them to 1.
            const bool mixolydianException = std::string(c.name) == "Mixolydian Scale Rules v1" &&
                                             (group == "IIIdim" || group == "IIIm7b5");
            EXPECT_EQ(mixolydianException ? 0.66f : 1.0f, peak) << group;
        }
    }

    // Balancing divides each group by its largest stored weight.
    const Set mozart(CreateMajorMozartRules());
    const std::vector<std::pair<std::string, float>> starts = {
        {"I", 1.0f}, {"IIm", 0.1f}, {"IV", 0.4f}, {"V", 0.5f}, {"VIIdim", 0.5f}, {"VIm", 0.6f}};
    const std::vector<std::pair<std::string, float>> ends = {
        {"V", 1.0f}, {"IV", 0.8f}, {"IVm", 0.6f}, {"VIIdim", 0.4f}, {"VIm", 1.0f}};
    // The five weights stand in the ratio 5 : 15 : 13 : 5 : 52. Divided by the largest they give
    // 5/52 = 0.09615385, 15/52 = 0.28846154, 13/52 = 0.25 and 52/52 = 1.
    const std::vector<std::pair<std::string, float>> fromI = {{"VIm", 0.09615385f},
                                                              {"IV", 0.28846154f},
                                                              {"IIm", 0.25f},
                                                              {"VIIdim", 0.09615385f},
                                                              {"V", 1.0f}};
    for (size_t i = 0; i < starts.size(); ++i)
    {
        EXPECT_EQ(starts[i].first, mozart->start_rules.ItemAt(i)->next_chord);
        EXPECT_FLOAT_EQ(starts[i].second, mozart->start_rules.ItemAt(i)->weight);
    }
    for (size_t i = 0; i < ends.size(); ++i)
    {
        EXPECT_EQ(ends[i].first, mozart->end_rules.ItemAt(i)->this_chord);
        EXPECT_FLOAT_EQ(ends[i].second, mozart->end_rules.ItemAt(i)->weight);
    }
    for (size_t i = 0; i < fromI.size(); ++i)
    {
        const cprule* rule = mozart->rules.ItemAt(i);
        EXPECT_STREQ("I", rule->this_chord);
        EXPECT_EQ(fromI[i].first, rule->next_chord);
        EXPECT_FLOAT_EQ(fromI[i].second, rule->weight);
    }

    // Not balanced: the stored values stay bit for bit.
    const Set mixolydian(CreateMixolydianRules());
    EXPECT_EQ(0.38f, mixolydian->start_rules.ItemAt(2)->weight);
    EXPECT_STREQ("Vm", mixolydian->start_rules.ItemAt(2)->next_chord);
    EXPECT_EQ(0.37f, mixolydian->start_rules.ItemAt(3)->weight);
    EXPECT_STREQ("Vm7", mixolydian->start_rules.ItemAt(3)->next_chord);
}

// Which chords are led to or close without rules of their own, and which
// have rules yet are neither start chords nor reached by a rule: a
// transcription slip in a chord text shows up here.
TEST(BuiltInProgressionRulesTest, DeadEndsAndUnreachedChordsAreTheKnownOnes)
{
    // Chords that some rule leads to, that have no rules of their own and that an end rule closes
    // on. A set without an entry is expected to have none.
    const std::map<std::string, std::set<std::string>> closersOnly = {
        {"Pop Major Scale Rules", {"II", "II9", "IImaj7", "V13", "bIIImaj7"}},
        {"Pop Minor Scale Rules", {"I", "V", "VIImaj7"}}};
    // Chords that have a rule or an end rule although no start rule and no rule leads to them. As
    // above, a set without an entry must have none.
    const std::map<std::string, std::set<std::string>> unreached = {
        {"Mozart Major Scale Rules", {"IIIm", "IVm"}},
        {"Bach Major Scale Rules", {"IIIm", "IVm"}},
        {"Default Major Scale Rules", {"VIIdim", "IVm"}},
        {"Mozart Harmonic Minor Scale Rules", {"III"}},
        {"Bach Harmonic Minor Scale Rules", {"III"}}};
    for (const SetCase& c : kSets)
    {
        SCOPED_TRACE(c.name);
        const Set set(c.build());
        std::set<std::string> from, reached, ends, all;
        for (const cprule* rule : set->rules)
        {
            from.insert(rule->this_chord);
            reached.insert(rule->next_chord);
        }
        // A start rule counts as a way to reach a chord, so a chord that can open a progression is
        // not reported as unreached.
        for (const cprule* rule : set->start_rules)
            reached.insert(rule->next_chord);
        for (const cprule* rule : set->end_rules)
            ends.insert(rule->this_chord);
        std::set<std::string> deadEnds;
        for (const cprule* rule : set->rules)
        {
            if (!from.count(rule->next_chord))
            {
                deadEnds.insert(rule->next_chord);
                // A chord without rules is acceptable when it can close: otherwise a progression
                // arriving there could neither go on nor end.
                EXPECT_EQ(1u, ends.count(rule->next_chord)) << rule->next_chord;
            }
        }
        std::set<std::string> notReached;
        for (const std::string& chord : from)
        {
            if (!reached.count(chord))
                notReached.insert(chord);
        }
        for (const std::string& chord : ends)
        {
            if (!reached.count(chord) && !from.count(chord))
                notReached.insert(chord);
        }
        const auto closers = closersOnly.find(c.name);
        EXPECT_EQ(closers != closersOnly.end() ? closers->second : std::set<std::string>(),
                  deadEnds);
        const auto missing = unreached.find(c.name);
        EXPECT_EQ(missing != unreached.end() ? missing->second : std::set<std::string>(),
                  notReached);
    }
}

TEST(BuiltInProgressionRulesTest, MozartAndBachShareStartAndEndRules)
{
    const std::pair<Builder, Builder> pairs[] = {{CreateMajorMozartRules, CreateMajorBachRules},
                                                 {CreateMinorMozartRules, CreateMinorBachRules}};
    for (const auto& [mozartBuild, bachBuild] : pairs)
    {
        const Set mozart(mozartBuild());
        const Set bach(bachBuild());
        SCOPED_TRACE(mozart->name.String());
        auto rows = [](const ChordProgressionRule& set, char letter)
        {
            std::vector<Row> out;
            for (const Row& row : RowsOf(set))
            {
                if (std::get<0>(row) == letter)
                    out.push_back(row);
            }
            return out;
        };
        EXPECT_EQ(rows(*mozart, 'S'), rows(*bach, 'S'));
        EXPECT_EQ(rows(*mozart, 'E'), rows(*bach, 'E'));
        // The rule lists have to differ, 22 rows against 25 in major and 22 against 26 in minor;
        // this catches a pair of builders that return the same set.
        EXPECT_NE(rows(*mozart, 'R'), rows(*bach, 'R'));
    }
}

TEST(BuiltInProgressionRulesTest, TwoCallsGiveIndependentEqualSets)
{
    for (const SetCase& c : kSets)
    {
        SCOPED_TRACE(c.name);
        Set first(c.build());
        const Set second(c.build());
        // Taken before the first set is touched, so the check after the changes compares against
        // the untouched state.
        const std::vector<Row> built = RowsOf(*second);
        ASSERT_EQ(RowsOf(*first), built);
        // One change to a rule, one to the name and one to a list: had the two sets shared any of
        // them, the second would show it.
        first->rules.ItemAt(0)->weight = 0.01f;
        first->name = "Changed";
        delete first->start_rules.DetachItem(0);
        EXPECT_EQ(built, RowsOf(*second));
        EXPECT_STREQ(c.name, second->name.String());
    }
}

namespace
{

std::string FindOnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
    {
        // An empty entry in PATH means the current folder: with ":/usr/bin" the first candidate
        // for g++ is "./g++".
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

// The rows as the stand-in program prints them: the name, then one line per
// row with the weight to three decimals.
std::string PrintedRows(const ChordProgressionRule& set)
{
    // This layout has to match what PrintRuleSet in the shim prints, byte for byte, because the
    // two outputs are compared as one string.
    std::string out = std::string(set.name.String()) + "\n";
    char line[160];
    for (const auto& [letter, from, to, weight] : RowsOf(set))
    {
        // Three decimals are what the generated text keeps of a weight, so 0.28846154 is written
        // as 0.288 there and prints as 0.288 on both sides.
        std::snprintf(line, sizeof(line), "%c\t%s\t%s\t%.3f\n", letter, from.c_str(), to.c_str(),
                      static_cast<double>(weight));
        out += line;
    }
    return out;
}

} // namespace

// The builder text of every set, compiled and run, builds the set's rows.
TEST(BuiltInProgressionRulesTest, GeneratedSourceCompilesToTheSameRows)
{
    const std::string compiler = FindOnPath("g++");
    if (compiler.empty())
        GTEST_SKIP() << "g++ is not installed: the generated builder text is not compiled";

    cantivo_test::TempDir dir;
    std::string program = "#include \"RuleSetSourceShim.h\"\n";
    std::string expected;
    std::string calls;
    for (size_t i = 0; i < std::size(kSets); ++i)
    {
        const Set set(kSets[i].build());
        const std::string ns = "set" + std::to_string(i);
        // Each generated text defines a function called CreateRules, and the namespace keeps the
        // thirteen definitions apart in one program.
        program += "namespace " + ns + "\n{\n" + set->GenerateSourceCode().String() + "}\n";
        calls += "    { ChordProgressionRule* s = " + ns +
                 "::CreateRules(); PrintRuleSet(s); delete s; }\n";
        expected += PrintedRows(*set);
    }
    program += "int main()\n{\n" + calls + "    return 0;\n}\n";
    const std::string source = dir / "rules.cpp";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the compiler reads it. Binary mode keeps the line ends of the generated text as they are.
    std::ofstream(source, std::ios::binary) << program;

    const std::string binary = dir / "rules";
    const std::string shimFolder = cantivo_test::DataPath("BaseClasses/Progressions/data");
    // The shim folder is on the include path for the header that the program names first. -w turns
    // off warnings, which leaves errors in the output shown when the build fails.
    const cantivo_test::ProcessResult built = cantivo_test::RunProgram(
        compiler, {"-std=c++17", "-O0", "-w", "-I", shimFolder, "-o", binary, source});
    ASSERT_EQ(0, built.exitCode) << built.output;
    const cantivo_test::ProcessResult run = cantivo_test::RunProgram(binary, {});
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(expected, run.output);
}
