// The built-in rule sets and the rule-set files against references kept apart
// from the C++ code: a second transcription of the thirteen sets and a Python
// reader and writer of ".taCPRL" files (tests/.../Progressions/data).
#include "BuiltInProgressionRules.h"
#include "ChordProgressionRule.h"
#include "ChordProgressionRuleDB.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using cantivo_test::RunPython;
using cantivo_test::TempDir;

namespace
{
const char* const kCheckScript = "BaseClasses/Progressions/data/cprl_check.py";

using Builder = ChordProgressionRule* (*)();
const Builder kBuilders[] = {
    CreateMajorMozartRules,   CreateMajorBachRules,     CreateMinorMozartRules,
    CreateMinorBachRules,     CreateMajorRules,         CreateMinorRules,
    CreateMajorScalePopRules, CreateMinorScalePopRules, CreateAeolianMinorRules,
    CreateDorianRules,        CreateLydianRules,        CreateMixolydianRules,
    CreatePhrygianRules,
};

// One row per rule, as the check script reads it: set, list, the four chord
// texts and the weight as a hexadecimal float, so no digit is lost.
void DumpSet(std::FILE* out, const ChordProgressionRule& set)
{
    const struct
    {
        const char* name;
        const TObjectList<cprule*>* list;
    } lists[] = {{"start", &set.start_rules}, {"rules", &set.rules}, {"end", &set.end_rules}};
    for (const auto& which : lists)
    {
        for (int i = 0; i < which.list->CountItems(); ++i)
        {
            const cprule* rule = which.list->ItemAt(i);
            std::fprintf(out, "%s\t%s\t%s\t%s\t%s\t%s\t%a\n", set.name.String(), which.name,
                         rule->context_chord2, rule->context_chord1, rule->this_chord,
                         rule->next_chord, static_cast<double>(rule->weight));
        }
    }
}

std::FILE* OpenDump(const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    EXPECT_NE(out, nullptr) << path;
    return out;
}
} // namespace

// Every builder's rows, in append order and with the weights balanced where the
// set is balanced, equal the separate transcription.
TEST(ProgressionRuleCrossCheck, BuildersEqualTheSecondTranscription)
{
    TempDir dir;
    const std::string dump = dir / "builders.txt";
    std::FILE* out = OpenDump(dump);
    ASSERT_NE(out, nullptr);
    for (Builder build : kBuilders)
    {
        std::unique_ptr<ChordProgressionRule> set(build());
        ASSERT_NE(set, nullptr);
        DumpSet(out, *set);
    }
    std::fclose(out);

    cantivo_test::ProcessResult checked = RunPython(kCheckScript, {"builders", dump});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

// A database made on an empty folder leaves the thirteen built-in sets behind,
// one file each, which the independent reader reads back row for row: lists in
// rule order, weights stored as the nearest integer of weight x 100, and the
// text line for line as the record description lays it out.
TEST(ProgressionRuleCrossCheck, EmptyFolderLeavesThirteenFilesTheReaderAccepts)
{
    TempDir dir;
    {
        ChordProgressionRuleDB db(dir.Path().c_str());
        ASSERT_EQ(db.CountRules(), 13);
    }
    cantivo_test::ProcessResult checked = RunPython(kCheckScript, {"folder", dir.Path()});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

// Files the independent writer makes, one plain and one packed with Python's
// zlib, read into the sets that were written: context chords of both depths,
// several next chords a line, 8-character texts and weights such as 0.53 and
// 0.59. Marked changed, both are written back with the same lines and weights.
TEST(ProgressionRuleCrossCheck, DatabaseReadsAndRewritesFilesTheIndependentWriterWrites)
{
    TempDir dir;
    cantivo_test::ProcessResult written = RunPython(kCheckScript, {"write", dir.Path()});
    ASSERT_EQ(written.exitCode, 0) << written.output;

    const std::string dump = dir / "read.txt";
    {
        ChordProgressionRuleDB db(dir.Path().c_str());
        EXPECT_EQ(db.CountRules(), 15);
        std::FILE* out = OpenDump(dump);
        ASSERT_NE(out, nullptr);
        for (const char* name : {"Cross Check Rules", "Cross Check Packed"})
        {
            ChordProgressionRule* set = db.FindChordProgressionRule(name);
            EXPECT_NE(set, nullptr) << name;
            if (set == nullptr)
                continue;
            DumpSet(out, *set);
            EXPECT_NE(db.MakeCurrentlyEditedRecordDirty(set), nullptr) << name;
        }
        std::fclose(out);
    }
    cantivo_test::ProcessResult checked = RunPython(kCheckScript, {"written", dump});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    checked = RunPython(kCheckScript, {"rewritten", dir.Path()});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}
