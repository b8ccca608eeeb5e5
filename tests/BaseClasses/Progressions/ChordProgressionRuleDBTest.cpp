// The rule-set database on real folders: the built-in sets on an empty
// folder, the ".taCPRL" text read and written back, look-ups, storing and
// removing sets, the rule-set menu, and malformed files.
#include "ChordProgressionRuleDB.h"
#include "BuiltInProgressionRules.h"
#include "ChordProgressionRule.h"
#include "MenuModel.h"
#include "PMessage.h"
#include "PropertyList.h"
#include "Record2.h"
#include "Scale.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using cantivo_test::TempDir;

// The built-in sets in name order, with their builders.
const struct
{
    // Each name is also the set's file name once ".taCPRL" is added. No name begins another one,
    // so the sorted folder listing keeps the same order as this table.
    const char* name;
    // Gives a newly built set that the caller must free; the tests put it straight into a
    // unique_ptr. Its lists come in the builder's own order, so they need SortRules before they
    // can be compared with a stored set.
    ChordProgressionRule* (*build)();
} kSortedBuiltIns[] = {
    {"Aeolian Minor Scale Rules v1", CreateAeolianMinorRules},
    {"Bach Harmonic Minor Scale Rules", CreateMinorBachRules},
    {"Bach Major Scale Rules", CreateMajorBachRules},
    {"Default Major Scale Rules", CreateMajorRules},
    {"Default Minor Scale Rules", CreateMinorRules},
    {"Dorian Scale Rules v1", CreateDorianRules},
    {"Lydian Scale Rules v1", CreateLydianRules},
    {"Mixolydian Scale Rules v1", CreateMixolydianRules},
    {"Mozart Harmonic Minor Scale Rules", CreateMinorMozartRules},
    {"Mozart Major Scale Rules", CreateMajorMozartRules},
    {"Phrygian Scale Rules v1", CreatePhrygianRules},
    {"Pop Major Scale Rules", CreateMajorScalePopRules},
    {"Pop Minor Scale Rules", CreateMinorScalePopRules},
};

// Sorts the names because readdir promises no order, which lets callers compare whole vectors. A
// folder that cannot be opened gives an empty list, the same as an empty folder. Names with a
// leading dot are kept, apart from the two directory entries.
std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// True for whatever stat can reach, directories included, so it tells that a path is taken and
// nothing about what lies there.
bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Must return void, because a failing ASSERT_TRUE leaves by a plain return. Such a failure ends
// only this helper: it is recorded, but the calling test runs on. Building the vector from the
// string's range keeps zero bytes inside the text.
void WriteText(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(
        cantivo_test::WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end())));
}

// A library file's text, unpacked when it was written packed.
std::string ReadText(const std::string& path)
{
    // A file that cannot be read and a file without text both end as an empty string, so a
    // comparison with the expected text fails instead of reading through null.
    PropertyList list(path.c_str(), false);
    return list.InitCheck() == 0 && list.Text() != nullptr ? std::string(list.Text())
                                                           : std::string();
}

// A copy of the parts of a rule that its file line holds: the two context chords, the chord pair
// and the weight. Tickets and group values are left out, since they are counters granted later.
// The tests fill it by position, so the order of the fields matters.
struct RuleView
{
    std::string context2, context1, from, to;
    float weight;
    // Weights are compared exactly, without a tolerance. An expected value must therefore be the
    // very float the reader produces, such as 0.53f for a written 53.
    bool operator==(const RuleView&) const = default;
};

// Keeps the list order, so comparing two views checks the order of the rules as well as their
// contents.
std::vector<RuleView> View(const TObjectList<cprule*>& list)
{
    std::vector<RuleView> out;
    for (const cprule* rule : list)
        out.push_back({rule->context_chord2, rule->context_chord1, rule->this_chord,
                       rule->next_chord, rule->weight});
    return out;
}

// Walks the records by index, so the result shows the order in which the database itself holds
// them.
std::vector<std::string> RecordNames(const ChordProgressionRuleDB& db)
{
    std::vector<std::string> names;
    for (int i = 0; i < db.CountPhysicalRecords(); ++i)
        names.push_back(db.PhysicalRecordAt(i)->name.String());
    return names;
}

// Builds a small set with a single start rule to "I", one rule from "I" for each pair in the given
// order, and no end rules. The caller owns it until AddRule hands back the same pointer; only then
// may the unique_ptr be released.
std::unique_ptr<ChordProgressionRule> NewSet(const char* name,
                                             std::vector<std::pair<const char*, float>> fromI)
{
    auto set = std::make_unique<ChordProgressionRule>();
    set->name = name;
    set->start_rules.AddItem(new cprule("", "I", 1.0f));
    for (const auto& [to, weight] : fromI)
        set->rules.AddItem(new cprule("I", to, weight));
    return set;
}

} // namespace

TEST(ChordProgressionRuleDBTest, EmptyFolderGetsTheThirteenBuiltInSetsSortedAndSaved)
{
    // The folder is declared outside the inner block so that it outlives the database. Files are
    // looked for only after the block has closed and the database's destructor has run.
    TempDir folder;
    {
        ChordProgressionRuleDB db(folder.Path().c_str());
        ASSERT_EQ(13, db.CountRules());
        std::vector<std::string> names;
        for (const auto& builtIn : kSortedBuiltIns)
            names.push_back(builtIn.name);
        EXPECT_EQ(names, RecordNames(db));
        for (int i = 0; i < db.CountPhysicalRecords(); ++i)
        {
            Record2* record = db.PhysicalRecordAt(i);
            // Record and set each carry a name; the menu and the look-ups depend on the two being
            // equal.
            EXPECT_EQ(record->name, db.GetRecordObject(record)->name);
            EXPECT_TRUE(record->IsChanged()); // saved with the next write
        }
        // The stored set is the built one with its lists sorted.
        std::unique_ptr<ChordProgressionRule> built(CreateMajorRules());
        built->SortRules();
        const ChordProgressionRule* stored =
            db.FindChordProgressionRule("Default Major Scale Rules");
        ASSERT_NE(nullptr, stored);
        EXPECT_EQ(View(built->start_rules), View(stored->start_rules));
        EXPECT_EQ(View(built->rules), View(stored->rules));
        EXPECT_EQ(View(built->end_rules), View(stored->end_rules));
    }
    std::vector<std::string> files;
    for (const std::string& name : ListFolder(folder.Path()))
    {
        // Entries with a leading dot are passed over, so only visible files are compared. An extra
        // visible file would still make the vectors differ.
        if (name[0] != '.')
            files.push_back(name);
    }
    std::vector<std::string> expected;
    for (const auto& builtIn : kSortedBuiltIns)
        expected.push_back(std::string(builtIn.name) + ".taCPRL");
    EXPECT_EQ(expected, files);

    // Read back: every row comes again, its weight kept to hundredths.
    ChordProgressionRuleDB again(folder.Path().c_str());
    // Still 13 and not 26: a built-in set whose file is already in the folder is not added a
    // second time.
    ASSERT_EQ(13, again.CountRules());
    for (const auto& builtIn : kSortedBuiltIns)
    {
        SCOPED_TRACE(builtIn.name);
        const ChordProgressionRule* read = again.FindChordProgressionRule(builtIn.name);
        ASSERT_NE(nullptr, read);
        std::unique_ptr<ChordProgressionRule> built(builtIn.build());
        built->SortRules();
        // Pairs up the three lists of the built and the reread set, so one loop body checks all of
        // them. The pairs hold addresses, hence the dereferencing below.
        for (const auto& [mine, theirs] : {std::pair{&built->start_rules, &read->start_rules},
                                           std::pair{&built->rules, &read->rules},
                                           std::pair{&built->end_rules, &read->end_rules}})
        {
            std::vector<RuleView> want = View(*mine);
            // Repeats the loss that writing causes: a weight of 0.125 becomes 12.5, lround takes
            // it to 13, and it comes back as 0.13. The division is done in double and then
            // narrowed, because the comparison that follows allows no rounding difference.
            for (RuleView& rule : want)
                rule.weight = static_cast<float>(std::lround(rule.weight * 100.0f) / 100.0);
            EXPECT_EQ(want, View(*theirs));
        }
    }
}

TEST(ChordProgressionRuleDBTest, ReadsTheRuleLinesAndWritesThemBackUnchanged)
{
    TempDir folder;
    // The text is already in the form the writer produces: two header lines, then start, end and
    // chord lines, then an empty line. That is what makes an unchanged round trip possible. Within
    // a line the n-th next value belongs to the n-th nextw value.
    const std::string myRules = "#Chord Progression Rules\r\n"
                                "#My Rules\r\n"
                                "this=\"start\"; next=\"I\"; nextw=100; \r\n"
                                "this=\"end\"; next=\"I\",\"V\"; nextw=100,40; \r\n"
                                "this=\"I\"; next=\"IV\",\"V\"; nextw=80,60; \r\n"
                                "\r\n";
    WriteText(folder / "My Rules.taCPRL", myRules);
    // Context chords, a next value without weight, and the weights 53 and 59.
    WriteText(folder / "Context.taCPRL", "this=\"IIm\",\"V\",\"I\"; next=\"IV\"; nextw=50; \r\n"
                                         "this=\"V\"; next=\"I\",\"VIm\"; nextw=53; \r\n"
                                         "this=\"VIm\"; next=\"IV\"; nextw=59; \r\n");
    {
        ChordProgressionRuleDB db(folder.Path().c_str());
        // The two files written above plus the thirteen built-in sets: the built-in ones are added
        // to a folder that already holds other sets, too.
        EXPECT_EQ(15, db.CountRules());
        ChordProgressionRule* mine = db.FindChordProgressionRule("My Rules");
        ASSERT_NE(nullptr, mine);
        EXPECT_STREQ("My Rules", mine->name.String());
        EXPECT_EQ((std::vector<RuleView>{{"", "", "", "I", 1.0f}}), View(mine->start_rules));
        // On an "end" line the chords stand after next=, yet they land in this_chord, and
        // next_chord stays empty. The weights 100 and 40 become 1.0 and 0.4.
        EXPECT_EQ((std::vector<RuleView>{{"", "", "I", "", 1.0f}, {"", "", "V", "", 0.4f}}),
                  View(mine->end_rules));
        EXPECT_EQ((std::vector<RuleView>{{"", "", "I", "IV", 0.8f}, {"", "", "I", "V", 0.6f}}),
                  View(mine->rules));
        // Counters are granted on reading.
        EXPECT_EQ(20, mine->start_rules.ItemAt(0)->tickets);

        ChordProgressionRule* context = db.FindChordProgressionRule("Context");
        ASSERT_NE(nullptr, context);
        // Three this values are read from the oldest chord to the newest: "IIm" fills
        // context_chord2, "V" fills context_chord1 and "I" is the chord the rule starts from. A
        // line with one value leaves both contexts empty.
        EXPECT_EQ((std::vector<RuleView>{{"IIm", "V", "I", "IV", 0.5f},
                                         {"", "", "V", "I", 0.53f},
                                         {"", "", "VIm", "IV", 0.59f}}),
                  View(context->rules));
        EXPECT_EQ(0, context->start_rules.CountItems() + context->end_rules.CountItems());

        EXPECT_EQ(nullptr, db.MakeCurrentlyEditedRecordDirty(nullptr));
        ChordProgressionRule foreign;
        // A set that belongs to no record of this database has nothing to mark, so the answer is
        // null, as it is for a null set.
        EXPECT_EQ(nullptr, db.MakeCurrentlyEditedRecordDirty(&foreign));
        // Marking both sets as changed has them written when the database goes, so the texts
        // compared below are the writer's own output. For "Context" this shows in the header
        // lines, which its input did not have; the name there comes from the file name.
        ASSERT_NE(nullptr, db.MakeCurrentlyEditedRecordDirty(mine));
        EXPECT_TRUE(db.MakeCurrentlyEditedRecordDirty(context)->IsChanged());
    }
    EXPECT_EQ(myRules, ReadText(folder / "My Rules.taCPRL"));
    // The unpaired "VIm" is gone; 53 and 59 stay (truncation wrote 52 and 58).
    EXPECT_EQ("#Chord Progression Rules\r\n#Context\r\n\r\n\r\n"
              "this=\"IIm\",\"V\",\"I\"; next=\"IV\"; nextw=50; \r\n"
              "this=\"V\"; next=\"I\"; nextw=53; \r\n"
              "this=\"VIm\"; next=\"IV\"; nextw=59; \r\n\r\n",
              ReadText(folder / "Context.taCPRL"));
}

TEST(ChordProgressionRuleDBTest, WeightsAreWrittenAsRoundedHundredthsAndQuestionRulesAreLeftOut)
{
    TempDir folder;
    {
        ChordProgressionRuleDB db(folder.Path().c_str());
        // The weights try both sides of the rounding: 0.999 gives 99.9 and is written as 100,
        // 0.006 gives 0.6 and becomes 1, 0.004 gives 0.4 and becomes 0. A rule that rounds to 0 is
        // still written, so its chord is not lost.
        auto set = NewSet("Weights", {{"II", 0.999f},
                                      {"III", 0.53f},
                                      {"IV", 0.59f},
                                      {"V", 0.006f},
                                      {"VI", 0.004f},
                                      {"?V", 1.0f}});
        // From here on each list gets a rule with a leading "?", once in the next chord and twice
        // in the starting chord. None of them may show up in the file, while their neighbours
        // must.
        set->start_rules.AddItem(new cprule("", "?", 1.0f));
        set->end_rules.AddItem(new cprule("?I", "", 1.0f));
        set->end_rules.AddItem(new cprule("I", "", 0.25f));
        set->rules.AddItem(new cprule("?II", "I", 1.0f));
        // Only a leading "?" marks an unfinished chord.
        set->rules.AddItem(new cprule("V?", "I", 0.5f));
        // Getting the same pointer back means the database has taken the set over. Had the call
        // refused it, the ASSERT would leave while the unique_ptr still owns the set.
        ASSERT_EQ(set.get(), db.AddRule(set.get()));
        set.release(); // the database owns it now
    }
    EXPECT_EQ("#Chord Progression Rules\r\n#Weights\r\n"
              "this=\"start\"; next=\"I\"; nextw=100; \r\n"
              "this=\"end\"; next=\"I\"; nextw=25; \r\n"
              "this=\"I\"; next=\"II\",\"III\",\"IV\",\"V\",\"VI\"; nextw=100,53,59,1,0; \r\n"
              "this=\"V?\"; next=\"I\"; nextw=50; \r\n\r\n",
              ReadText(folder / "Weights.taCPRL"));
    ChordProgressionRuleDB again(folder.Path().c_str());
    const ChordProgressionRule* read = again.FindChordProgressionRule("Weights");
    ASSERT_NE(nullptr, read);
    // Five rules from "I" and the one from "V?". Of the eight rules in the list, the ones with
    // "?V" and "?II" were not written.
    ASSERT_EQ(6, read->rules.CountItems());
    // What was stored as 0.999 is now exactly 1: precision beyond hundredths does not survive a
    // save.
    EXPECT_EQ(1.0f, read->rules.ItemAt(0)->weight);
    EXPECT_EQ(0.53f, read->rules.ItemAt(1)->weight);
    EXPECT_EQ(0.59f, read->rules.ItemAt(2)->weight);
}

TEST(ChordProgressionRuleDBTest, LooksUpSetsByNameAndByScale)
{
    TempDir folder;
    ChordProgressionRuleDB db(folder.Path().c_str());
    // Names are matched by a part of the text and without regard to case, as "PHRYGIAN" shows. The
    // lower-case words "major" and "minor" are special: they lead to the default sets, although
    // other names containing them come earlier in name order.
    const struct
    {
        const char* text;
        const char* found;
    } matches[] = {
        {"Dorian", "Dorian Scale Rules v1"},
        {"Major", "Bach Major Scale Rules"}, // first in name order, ignoring case
        {"major", "Default Major Scale Rules"},
        {"minor", "Default Minor Scale Rules"},
        {"PHRYGIAN", "Phrygian Scale Rules v1"},
        {"Locrian", ""},
    };
    for (const auto& m : matches)
        EXPECT_STREQ(m.found, db.FindMatchingChordProgressionRule(m.text).String()) << m.text;

    // Look-up by scale does not search the set names: the Lydian scale gets the default major set
    // even though a set named after that scale is present.
    const struct
    {
        const char* scale;
        const char* set;
    } byScale[] = {{"Major", "Default Major Scale Rules"},
                   {"Minor", "Default Minor Scale Rules"},
                   {"Harmonic Minor", "Bach Harmonic Minor Scale Rules"},
                   {"Lydian", "Default Major Scale Rules"}};
    for (const auto& c : byScale)
    {
        Scale scale;
        scale.name = c.scale;
        ChordProgressionRule out;
        // The rule put in beforehand shows that the output set is replaced and not added to. If it
        // stayed, the views compared below would differ by one row.
        out.rules.AddItem(new cprule("X", "Y", 1.0f));
        ASSERT_EQ(0, db.FindChordProgressionRule(&scale, &out)) << c.scale;
        const ChordProgressionRule* stored = db.FindChordProgressionRule(c.set);
        EXPECT_EQ(stored->name, out.name);
        EXPECT_EQ(View(stored->rules), View(out.rules));
        // The output may be null; the call then only tells whether a set would be found.
        EXPECT_EQ(0, db.FindChordProgressionRule(&scale, nullptr));
    }

    EXPECT_EQ(nullptr, db.FindChordProgressionRule(nullptr));
    EXPECT_EQ(nullptr, db.FindChordProgressionRule("No Such Rules"));
    // The cast picks the overload that takes a name. A bare nullptr would fit the one for a scale
    // just as well.
    EXPECT_EQ(-1, db.FindChordProgressionRule(static_cast<const char*>(nullptr), nullptr));
    ChordProgressionRule out;
    EXPECT_EQ(-1, db.FindChordProgressionRule("No Such Rules", &out));
    EXPECT_EQ(0, db.FindChordProgressionRule("Lydian Scale Rules v1", &out));
    EXPECT_EQ(140, out.rules.CountItems());

    // Without the default set "major" falls back to the first match.
    db.RemoveRule("Default Major Scale Rules");
    EXPECT_STREQ("Bach Major Scale Rules", db.FindMatchingChordProgressionRule("major").String());
    Scale major;
    major.name = "Major";
    // Unlike the text match just above, the look-up by scale has no second choice: without the
    // default major set it reports -1.
    EXPECT_EQ(-1, db.FindChordProgressionRule(&major, &out));
}

TEST(ChordProgressionRuleDBTest, AddReplaceAndRemoveSets)
{
    TempDir folder;
    TempDir elsewhere;
    {
        ChordProgressionRuleDB db(folder.Path().c_str());

        // Over an existing name: the stored set takes a copy, the caller keeps its set.
        auto mine = NewSet("Dorian Scale Rules v1", {{"IV", 0.5f}});
        // Comparing the result with the argument tells who owns the set. Here another pointer
        // comes back, so `mine` is not released and is freed by its unique_ptr.
        ChordProgressionRule* stored = db.AddRule(mine.get());
        ASSERT_NE(nullptr, stored);
        EXPECT_NE(mine.get(), stored);
        EXPECT_EQ(stored, db.FindChordProgressionRule("Dorian Scale Rules v1"));
        EXPECT_EQ(1, stored->rules.CountItems());
        EXPECT_EQ(1, mine->rules.CountItems());
        EXPECT_EQ(13, db.CountRules());
        EXPECT_TRUE(db.FindRecordByObject(stored)->IsChanged());

        // A new name: the database takes the set over, in name order.
        auto added = NewSet("Blues Rules", {{"IV", 1.0f}});
        ASSERT_EQ(added.get(), db.AddRule(added.get()));
        added.release();
        EXPECT_EQ(14, db.CountRules());
        // Index 3, because "Blues" sorts after the Aeolian and the two Bach sets and before
        // "Default".
        EXPECT_STREQ("Blues Rules", db.PhysicalRecordAt(3)->name.String());
        // Checked while the database is still open: a newly added set is written at once, not only
        // when the database closes.
        EXPECT_TRUE(Exists(folder / "Blues Rules.taCPRL"));

        // Renaming through ReplaceRule keeps the very set.
        ChordProgressionRule* lydian = db.FindChordProgressionRule("Lydian Scale Rules v1");
        // The set is renamed in place first, so the old name has to be passed along for
        // ReplaceRule to know which record is meant.
        lydian->name = "Lydian Renamed";
        EXPECT_EQ(lydian, db.ReplaceRule(lydian, "Lydian Scale Rules v1"));
        EXPECT_EQ(nullptr, db.FindChordProgressionRule("Lydian Scale Rules v1"));
        EXPECT_EQ(lydian, db.FindChordProgressionRule("Lydian Renamed"));
        // Source and target are the same object here. Emptying the target before copying would
        // lose all 140 rules.
        EXPECT_EQ(140, lydian->rules.CountItems());

        db.RemoveRule("Pop Major Scale Rules");
        // Unknown and null names are ignored: of the 14 sets only the one removed by its proper
        // name is gone, which leaves 13.
        db.RemoveRule("No Such Rules");
        db.RemoveRule(nullptr);
        EXPECT_EQ(nullptr, db.FindChordProgressionRule("Pop Major Scale Rules"));
        EXPECT_EQ(13, db.CountRules());

        // A record whose file lies outside the folder leaves that file alone.
        WriteText(elsewhere / "Outside.taCPRL", "this=\"I\"; next=\"V\"; nextw=100; \r\n");
        // Scanning a second folder adds its sets to those already loaded, while the database's own
        // folder stays the same.
        db.ScanDBFiles(elsewhere.Path().c_str(), ChordProgressionRuleDB::kPattern,
                       ChordProgressionRuleDB::kFlags);
        ASSERT_NE(nullptr, db.FindChordProgressionRule("Outside"));
        db.RemoveRule("Outside");
        EXPECT_EQ(nullptr, db.FindChordProgressionRule("Outside"));
    }
    EXPECT_EQ((std::vector<std::string>{"Outside.taCPRL"}), ListFolder(elsewhere.Path()));
    EXPECT_FALSE(Exists(folder / "Pop Major Scale Rules.taCPRL"));
    EXPECT_FALSE(Exists(folder / "Lydian Scale Rules v1.taCPRL"));
    EXPECT_TRUE(Exists(folder / "Lydian Renamed.taCPRL"));

    // The replaced contents were saved; the removed set comes back built in.
    ChordProgressionRuleDB again(folder.Path().c_str());
    EXPECT_EQ(1, again.FindChordProgressionRule("Dorian Scale Rules v1")->rules.CountItems());
    EXPECT_EQ(167, again.FindChordProgressionRule("Pop Major Scale Rules")->rules.CountItems());
    // The first database closed with 13 sets: one new, one removed and one renamed. Opening the
    // folder again adds the built-in "Pop Major Scale Rules" and also "Lydian Scale Rules v1",
    // whose name was free after the renaming, so 13 + 2 = 15.
    EXPECT_EQ(15, again.CountRules());
}

TEST(ChordProgressionRuleDBTest, SetNamesThatWouldLeaveTheFolderAreRefused)
{
    // The database gets a folder one level below the temporary one. A file written outside it
    // through ".." would then land in the parent, where the listing at the end would show it.
    TempDir parent;
    const std::string folder = parent / "rules";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    {
        ChordProgressionRuleDB db(folder.c_str());
        for (const char* name : {"../Escape", "..", ".", "", "..\\x", ".hidden", "a\\..\\..\\b"})
        {
            SCOPED_TRACE(name);
            auto set = NewSet(name, {{"V", 1.0f}});
            // A refusal is a null result, and the set stays with the caller, whose unique_ptr
            // frees it at the end of each round.
            EXPECT_EQ(nullptr, db.AddRule(set.get()));
            EXPECT_EQ(13, db.CountRules());
            EXPECT_EQ(1, set->rules.CountItems()); // still the caller's
        }
        // A slash stays inside: it becomes "^" in the file name.
        auto slashed = NewSet("Jazz/Blues", {{"V", 1.0f}});
        ASSERT_EQ(slashed.get(), db.AddRule(slashed.get()));
        slashed.release();
    }
    EXPECT_EQ((std::vector<std::string>{"rules"}), ListFolder(parent.Path()));
    EXPECT_TRUE(Exists(folder + "/Jazz^Blues.taCPRL"));
}

TEST(ChordProgressionRuleDBTest, MenuListsEverySetWithItsRuleCount)
{
    TempDir folder;
    ChordProgressionRuleDB db(folder.Path().c_str());
    MenuModel menu;
    // This entry must be gone after a call with the clear flag set; otherwise the count below
    // would be 14.
    menu.AddItem(new MenuEntry("stale"));
    PMessage message(p_fourcc("RULE"));
    ASSERT_TRUE(db.PrepareMenu(&menu, message, PString("Dorian Scale Rules v1"), true));
    ASSERT_EQ(13, menu.CountItems());
    for (int i = 0; i < menu.CountItems(); ++i)
    {
        const MenuEntry* entry = menu.ItemAt(i);
        // Menu entries follow the record order, so the same index reaches both an entry and its
        // set.
        const ChordProgressionRule* set = db.GetRecordObject(db.PhysicalRecordAt(i));
        const std::string label = std::string(set->name.String()) + " (" +
                                  std::to_string(set->rules.CountItems()) + " Rules)";
        EXPECT_EQ(label, entry->Label().String());
        EXPECT_EQ(set->name == "Dorian Scale Rules v1", entry->IsMarked()) << label;
        EXPECT_EQ(4u, entry->Value());
        ASSERT_NE(nullptr, entry->Message());
        // The message copy in each entry carries the index and the name of the set, so a receiver
        // can find it either way. The index holds only while the database keeps its order.
        EXPECT_EQ(i, entry->Message()->FindInt32("ruleix"));
        EXPECT_STREQ(set->name.String(), entry->Message()->FindString("rulename"));
    }
    EXPECT_STREQ("Aeolian Minor Scale Rules v1 (143 Rules)", menu.ItemAt(0)->Label().String());

    // No exact match marks nothing; without clear the entries are appended.
    EXPECT_FALSE(db.PrepareMenu(&menu, message, PString("dorian scale rules v1"), false));
    EXPECT_EQ(26, menu.CountItems());
    EXPECT_FALSE(db.PrepareMenu(nullptr, message, PString(), true));
}

TEST(ChordProgressionRuleDBTest, ForeignRecordsGetOneSharedEmptySet)
{
    TempDir folder;
    ChordProgressionRuleDB db(folder.Path().c_str());
    Record2 foreign;
    // A record from elsewhere yields an empty set instead of null, so callers can read it without
    // a check. It is one object shared by all such calls: a caller that changed it would change it
    // for the others, too.
    ChordProgressionRule* empty = db.GetRecordObject(&foreign);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(empty, db.GetRecordObject(nullptr));
    EXPECT_EQ(0, empty->rules.CountItems() + empty->start_rules.CountItems());
    EXPECT_NE(empty, db.GetRecordObject(db.PhysicalRecordAt(0)));
}

// Malformed files: the run under the address sanitizer proves no reader
// oversteps; the sets get what can be trusted of each line.
TEST(ChordProgressionRuleDBTest, MalformedFilesGiveWhatTheirGoodLinesHold)
{
    TempDir folder;
    const std::string longChord(300, 'A');
    std::string binary = "\x01\x02\x03TABNxx\x04\x05";
    // The length is given because the bytes begin with zeros; without it the string would end
    // before the first one.
    binary += std::string("\0\0\xff\xfe", 4);
    std::string scrambled = "this=\"I\"; next=\"V\"; nextw=90; \r\n";
    // XOR with the same byte undoes itself, so the reader can restore the line, and the case
    // expects its one rule.
    for (char& c : scrambled)
        c = static_cast<char>(c ^ PropertyList::kScrambleByte);
    const struct
    {
        const char* name;
        std::string text;
        int starts, rules, ends; // -1: no set at all; -2: any set
    } cases[] = {
        {"Empty", "", 0, 0, 0},
        {"Comments", "#only\r\n\r\n#comments\n", 0, 0, 0},
        {"Binary", binary, -1, -1, -1},
        {"Scrambled", scrambled, 0, 1, 0},
        {"Long", "this=\"" + longChord + "\"; next=\"" + longChord + "\"; nextw=50; \r\n", 0, 1, 0},
        {"Unpaired", "this=\"I\"; next=\"IV\",\"V\",\"VI\"; nextw=-50,20; \r\n", 0, 2, 0},
        {"NoThis", "next=\"IV\"; nextw=50; \r\nthis=\"\"; next=\"V\"; nextw=10; \r\n", 1, 0, 0},
        {"Weird",
         "this=\"start\"; next=\"\"; nextw=10; \r\nthis=\"end\"; next=\"\"; nextw=10; \r\n"
         "this=\"I\"; next=\"\"; nextw=10; \r\nthis=\"a\",\"b\",\"c\",\"d\"; next=\"x\"; "
         "nextw=1; \r\n",
         0, 1, 1},
        // Only survival is asked of these.
        {"Garbled",
         "this=\"I\"; next=\"V; nextw=\r\nthis=\"I\",; next=,,; nextw=,\r\n"
         "this=\"I\"; next=\"V\"; nextw=abc\r\nthis=\"I\"; next=\"V\"; nextw=99999999999",
         -2, -2, -2},
    };
    // The files must be in place before the database is created, since it reads the folder while
    // it is being built.
    for (const auto& c : cases)
        WriteText(folder / (std::string(c.name) + ".taCPRL"), c.text);

    ChordProgressionRuleDB db(folder.Path().c_str());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ChordProgressionRule* set = db.FindChordProgressionRule(c.name);
        if (c.rules == -1)
        {
            EXPECT_EQ(nullptr, set);
            continue;
        }
        ASSERT_NE(nullptr, set);
        if (c.rules == -2)
            continue;
        EXPECT_EQ(c.starts, set->start_rules.CountItems());
        EXPECT_EQ(c.rules, set->rules.CountItems());
        EXPECT_EQ(c.ends, set->end_rules.CountItems());
    }
    const ChordProgressionRule* longSet = db.FindChordProgressionRule("Long");
    // A chord field holds 31 characters and the closing zero, so the 300 letters are cut on both
    // sides of the rule.
    EXPECT_EQ(std::string(31, 'A'), longSet->rules.ItemAt(0)->this_chord);
    EXPECT_EQ(std::string(31, 'A'), longSet->rules.ItemAt(0)->next_chord);
    const ChordProgressionRule* unpaired = db.FindChordProgressionRule("Unpaired");
    // The negative weight is kept as read. Three next values met only two weights, so the third
    // chord has no rule.
    EXPECT_EQ(-0.5f, unpaired->rules.ItemAt(0)->weight);
    EXPECT_EQ(0.2f, unpaired->rules.ItemAt(1)->weight);
    const ChordProgressionRule* weird = db.FindChordProgressionRule("Weird");
    // Of the four this values the first three are used and "d" is dropped. The line from "I" with
    // an empty next value became an end rule, which the check below confirms.
    EXPECT_EQ((std::vector<RuleView>{{"a", "b", "c", "x", 0.01f}}), View(weird->rules));
    EXPECT_STREQ("I", weird->end_rules.ItemAt(0)->this_chord);

    // A 300-character set name cannot become a file name: refused or kept
    // unsaved, never a crash.
    auto longName = NewSet(std::string(300, 'N').c_str(), {{"V", 1.0f}});
    // Either outcome is allowed, so ownership has to follow the result. Releasing after a refusal
    // would leak the set; keeping it after it was taken over would free it twice.
    if (db.AddRule(longName.get()) == longName.get())
        longName.release();
}
