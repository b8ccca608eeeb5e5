// The harmonizer's three methods and Song::HarmonizeMelody, with the factory
// chord library and the built-in rule sets.
#include "../Theory/ChordTestSupport.h"
#include "ChordDB.h"
#include "ChordProgressionRule.h"
#include "ChordProgressionRuleDB.h"
#include "HarmonizerTestSupport.h"
#include "Scale.h"
#include "Song.h"
#include "SongCoreFixtures.h"
#include "TestSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace harm_test;

namespace
{
// Tests compare these texts in full, often two joined without a separator. The order of the parts
// and the newline at the end of kLessChords therefore count in the expected string.
const char* const kRuleNotFound = "Harmonization failed. Rule not found.";
const char* const kLessChords = "Harmonization stopped, less chords were found. Please make "
                                "sure\nthe rule matches the scale of the notes (e.g. "
                                "major/minor mismatch)\n";
const char* const kNoChords = "No chords found during harmonization. Bad rule?";
const char* const kNoSolution = "No solution found with the current rule and settings.\nPlease "
                                "relax the restrictions by allowing more 'good' chords.";
const char* const kDefaultMajor = "Default Major Scale Rules";

// Semitones above the root for each degree, counted from 0, so the fifth degree of the major scale
// is entry 4 with the value 7. The same arrays feed the Scale objects and the reference script,
// which keeps both sides on one scale.
const short kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
const short kMinor[7] = {0, 2, 3, 5, 7, 8, 10};

// Counts the reads of the search's clock, which happen once per level entry.
int64_t g_clockReads = 0;
// Hands out the count from before this read, so the time the search sees advances by one unit per
// read whatever the speed of the machine. The total then serves as a count of level entries.
int64_t CountingClock(void*)
{
    return g_clockReads++;
}

// Gives each test its own rule database and a counting clock by swapping two globals, the database
// pointer and the clock hook. The harmonizer calls do not receive the database as an argument, so
// both globals must be in place before a test body runs and put back afterwards.
class HarmonizerMethodsTest : public chord_test::FactoryChordsTest
{
protected:
    void SetUp() override
    {
        // The temporary folder is empty at this point, so the database fills itself with the
        // built-in sets, among them the one kDefaultMajor names.
        m_rules = std::make_unique<ChordProgressionRuleDB>(m_folder.Path().c_str());
        // The old pointer has to be saved before the next line overwrites it, since TearDown puts
        // it back for later tests.
        m_savedRules = chord_progression_rule_database;
        chord_progression_rule_database = m_rules.get();
        m_major = Scale("Major", 7, kMajor);
        m_minor = Scale("Minor", 7, kMinor);
        g_clockReads = 0;
        harmonizer_clock = CountingClock;
    }
    void TearDown() override
    {
        // A null hook takes the counting clock out of use, so later tests do not advance this
        // counter.
        harmonizer_clock = nullptr;
        // The global is restored before the database is destroyed. In the opposite order it would
        // for a moment point at a deleted object.
        chord_progression_rule_database = m_savedRules;
        m_rules.reset();
    }

    // One section per measure, each with one whole note (null: none).
    static void OneNotePerMeasure(Sections& s, const std::vector<std::optional<short>>& notes)
    {
        for (size_t i = 0; i < notes.size(); i++)
        {
            // Sections lie end to end, 1024 ticks each, so index 3 starts at 3072. A rest still
            // gets its section, with an empty note list, and section i therefore stays matched to
            // entry i of the melody.
            const int start = static_cast<int>(i) * 1024;
            if (notes[i])
                s.list.AddItem(Section(start, 1024, {{*notes[i], start, 1024, 1.0f}}));
            else
                s.list.AddItem(Section(start, 1024, {}));
        }
    }

    // Turns a chord into a degree name such as "V7" relative to the scale, or "-" when it has no
    // notes. Both sides of a comparison go through here, so differences in spelling or in absolute
    // against degree form do not count.
    std::string Name(BasicChord& chord, Scale* scale)
    {
        if (chord.noteCount == 0)
            return "-";
        return chord.GetShortName(kChordNamingDegree, scale, false, false).String();
    }

    // Gives one entry per section in order, with "-" for those without a chord, so positions in
    // the result equal section indices.
    std::vector<std::string> Names(Sections& s, Scale* scale)
    {
        std::vector<std::string> out;
        for (note_section_harm* section : s.list)
            out.push_back(Name(section->chord, scale));
        return out;
    }

    // A rule set of the given start chords and (this, next) rules, stored in
    // the database under name.
    ChordProgressionRule* AddRules(const char* name, std::vector<const char*> starts,
                                   std::vector<std::pair<const char*, const char*>> rules)
    {
        // Set and rules are allocated here and handed to the database, and nothing in this fixture
        // deletes them. Start rules carry a null chord before them, and each weight is 1.0, so no
        // rule outranks another by weight.
        auto* set = new ChordProgressionRule();
        set->name = name;
        for (const char* start : starts)
            set->start_rules.AddItem(new cprule(nullptr, start, 1.0f));
        for (const auto& [from, to] : rules)
            set->rules.AddItem(new cprule(from, to, 1.0f));
        return m_rules->AddRule(set);
    }

    // Declared before the database so that it is destroyed after it: the folder still exists while
    // the database shuts down, even if TearDown has not reset the pointer.
    cantivo_test::TempDir m_folder;
    std::unique_ptr<ChordProgressionRuleDB> m_rules;
    ChordProgressionRuleDB* m_savedRules = nullptr;
    Scale m_major;
    Scale m_minor;
};

// The scale degree of a chord's root: a chord with an added seventh is
// named anew in absolute form.
int DegreeOf(const BasicChord& chord, Scale* scale)
{
    // Degree form already stores the degree in root, while absolute form stores a pitch class that
    // must be looked up. In C major a G chord with root 7 becomes degree 4, the same number as V.
    return chord.degreeForm ? chord.root : scale->GetDegreeOf(chord.root);
}

// Sets both words of the generator state directly, so a run can be repeated exactly and the same
// state can be written out for the reference script.
rnd_context Seed(uint64_t s0, uint64_t s1)
{
    rnd_context ctx;
    ctx.s0 = s0;
    ctx.s1 = s1;
    return ctx;
}
} // namespace

// ---- Method 0 ----

TEST_F(HarmonizerMethodsTest, EighteenthCenturyRulesMatchTheReferenceDrawForDraw)
{
    // Melodies of 4, 12 and 16 sections. The second holds a rest and the note 61, whose class 1
    // lies outside both scales. The third runs over two octaves.
    const std::vector<std::vector<std::optional<short>>> melodies = {
        {60, 62, 67, 71},
        {67, 64, 60, 65, 69, 62, 71, 72, std::nullopt, 61, 67, 60},
        {71, 69, 67, 65, 64, 62, 60, 72, 74, 76, 77, 79, 81, 83, 62, 60},
    };
    // Single flags first, then two pairs: 0x204 joins 0x200 with 0x4 and 0x401 joins 0x400 with
    // 0x1, so a rule for the first chord and one for the ending act in the same run.
    const int flagSets[] = {0, 0x1, 0x2, 0x4, 0x80, 0x200, 0x400, 0x204, 0x401};
    // Pairs of substitution and extension amounts: both off, substitution alone, and two mixtures
    // in which both can take draws from the same generator.
    const int amounts[][2] = {{0, 0}, {4, 0}, {2, 3}, {1, 1}};
    const uint64_t seeds[][2] = {{0x2001DEC171800ABCull, 0x1969FEB24FEB6030ull},
                                 {1, 2},
                                 {0xDEADBEEFCAFEF00Dull, 0x0123456789ABCDEFull}};
    struct Case
    {
        Scale* scale;
        // Points into melodies, which is const and outlives the cases, so the address stays valid
        // while the cases vector grows.
        const std::vector<std::optional<short>>* melody;
        int flags;
        int substitution;
        int extensions;
        uint64_t s0, s1;
    };
    // Three seeds, two scales, three melodies, nine flag sets and four amounts give 648 cases.
    // They go into one JSON file, so Python starts once rather than once per case.
    std::vector<Case> cases;
    std::ostringstream json;
    json << "[";
    for (const auto& seed : seeds)
        for (Scale* scale : {&m_major, &m_minor})
            for (const auto& melody : melodies)
                for (int flags : flagSets)
                    for (const auto& amount : amounts)
                    {
                        cases.push_back(
                            {scale, &melody, flags, amount[0], amount[1], seed[0], seed[1]});
                        // The case has already been pushed, so a size above 1 means that another
                        // object precedes this one and a comma is due. The seeds are written as
                        // whole decimal numbers, which Python reads without losing any of the 64
                        // bits.
                        json << (cases.size() > 1 ? "," : "") << "{\"s0\":" << seed[0]
                             << ",\"s1\":" << seed[1]
                             << ",\"major\":" << (scale == &m_major ? "true" : "false")
                             << ",\"offsets\":[";
                        const short* offsets = scale == &m_major ? kMajor : kMinor;
                        for (int i = 0; i < 7; i++)
                            json << (i ? "," : "") << offsets[i];
                        json << "],\"flags\":" << flags << ",\"substitution\":" << amount[0]
                             << ",\"extensions\":" << amount[1] << ",\"notes\":[";
                        // A rest becomes null, so the script sees as many sections as the C++ run
                        // builds.
                        for (size_t i = 0; i < melody.size(); i++)
                            json << (i ? "," : "")
                                 << (melody[i] ? std::to_string(*melody[i]) : "null");
                        json << "]}";
                    }
    json << "]";
    const std::string path = m_folder.Path() + "/cases.json";
    // The stream is a temporary destroyed at the end of this statement, which flushes and closes
    // the file before the script opens it.
    std::ofstream(path) << json.str();
    const auto run = cantivo_test::RunPython("BaseClasses/Song/data/harmonizer_ref.py", {path});
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> lines = cantivo_test::SplitLines(run.output);

    // One cursor runs through the output of all cases. A case takes one line per section plus two
    // closing lines, so a melody of 4 notes uses 6 lines and the whole run 8208.
    size_t line = 0;
    for (size_t c = 0; c < cases.size(); c++)
    {
        const Case& k = cases[c];
        SCOPED_TRACE(testing::Message() << "case " << c << " flags " << k.flags << " subst "
                                        << k.substitution << " ext " << k.extensions);
        Sections s;
        OneNotePerMeasure(s, *k.melody);
        // Sections and generator are made anew for each case from the same numbers the script
        // received. State left over from an earlier case would shift the draws that follow.
        rnd_context gen = Seed(k.s0, k.s1);
        PString error;
        HarmonizeMelody18thCentury(k.scale, &s.list, &gen, k.flags, k.substitution, k.extensions, 0,
                                   error);
        EXPECT_TRUE(error.Length() == 0);
        for (note_section_harm* section : s.list)
        {
            // Stops the test before an index past the end when the script wrote too few lines.
            ASSERT_LT(line, lines.size());
            const BasicChord& chord = section->chord;
            // Same format as the script: "-" for no chord, otherwise the degree and a 1 or 0 for
            // the seventh. V with a seventh reads "4 1".
            const std::string got = chord.noteCount == 0
                                        ? "-"
                                        : std::to_string(DegreeOf(chord, k.scale)) + " " +
                                              (chord.HasExtensionNote(7) ? "1" : "0");
            EXPECT_EQ(lines[line], got);
            line++;
        }
        ASSERT_LT(line + 1, lines.size());
        // The final generator state is compared as well, because two runs may agree on the chords
        // and still have taken a different number of draws.
        EXPECT_EQ(lines[line], "gen " + std::to_string(gen.s0) + " " + std::to_string(gen.s1));
        EXPECT_EQ(lines[line + 1], "end");
        line += 2;
    }
    // Each output line must have been used, so extra lines from the script fail the test too.
    EXPECT_EQ(lines.size(), line);
}

TEST_F(HarmonizerMethodsTest, EighteenthCenturyCasesOfTheRules)
{
    // C D G B in C major: I or IV, V, I (after V both draws give I), V.
    for (uint64_t seed = 1; seed <= 3; seed++)
    {
        Sections s;
        OneNotePerMeasure(s, {60, 62, 67, 71});
        rnd_context gen = Seed(seed, seed * 7919);
        PString error;
        HarmonizeMelody18thCentury(&m_major, &s.list, &gen, 0, 0, 0, 0, error);
        const auto names = Names(s, &m_major);
        EXPECT_TRUE(names[0] == "I" || names[0] == "IV") << names[0];
        EXPECT_EQ((std::vector<std::string>{"V", "I", "V"}),
                  std::vector<std::string>(names.begin() + 1, names.end()));
    }
    // Substitution 4: the accumulator starts at 1.0, so the first eligible
    // section (D after V) takes II without a draw.
    Sections s;
    OneNotePerMeasure(s, {67, 62});
    rnd_context gen = Seed(5, 6);
    // A copy from before the call. Its first state word is compared with the generator's
    // afterwards to detect a draw.
    const rnd_context before = gen;
    PString error;
    HarmonizeMelody18thCentury(&m_major, &s.list, &gen, 0x2, 4, 0, 0, error);
    EXPECT_EQ((std::vector<std::string>{"V", "IIm"}), Names(s, &m_major));
    EXPECT_EQ(before.s0, gen.s0);

    // Three pitch classes take the database chord of that mask, named as a
    // degree; the seventh fix turns G B D F into V7.
    Sections triads;
    // The notes 57, 60 and 64 have the classes 9, 0 and 4, that is A, C and E, which form the
    // minor triad on the sixth degree. The weights are shares of the section and add up to 1.0.
    triads.list.AddItem(
        Section(0, 1024, {{57, 0, 300, 0.3f}, {60, 300, 300, 0.3f}, {64, 600, 400, 0.4f}}));
    triads.list.AddItem(Section(1024, 1024,
                                {{67, 1024, 250, 0.25f},
                                 {71, 1280, 250, 0.25f},
                                 {74, 1536, 250, 0.25f},
                                 {77, 1792, 250, 0.25f}}));
    HarmonizeMelody18thCentury(&m_major, &triads.list, &gen, 0, 0, 0, 0, error);
    EXPECT_EQ((std::vector<std::string>{"VIm", "V7"}), Names(triads, &m_major));

    // Extensions 4: the accumulator starts at 1.0, so B over the first
    // section takes V with its seventh, G B D F (the dominant seventh).
    Sections sevenths;
    // The same note three times, because the accumulator matters for the first section and the
    // checks below look at that one alone.
    OneNotePerMeasure(sevenths, {71, 71, 71});
    HarmonizeMelody18thCentury(&m_major, &sevenths.list, &gen, 0, 0, 4, 0, error);
    const BasicChord& first = sevenths.list.ItemAt(0)->chord;
    EXPECT_EQ("V7", Names(sevenths, &m_major)[0]);
    ASSERT_EQ(first.noteCount, 4);
    // The root is asked for as a pitch class, 7 for G, whichever form the chord is in. The offsets
    // 0, 4, 7 and 10 above it are G, B, D and F, and a major seventh would show 11 as the last.
    EXPECT_EQ(first.ResolvedRoot(&m_major), 7);
    EXPECT_EQ((std::vector<int>{0, 4, 7, 10}),
              std::vector<int>(first.notes, first.notes + first.noteCount));
}

// A name ending in "5add7" leaves the third open, and the scale decides it: root + 4 in the scale
// gives "7", otherwise root + 3 gives "m7". For root 2, class 6 is missing and 5 is present, hence
// "IIm7". For bII both 5 and 4 are in C major, so that row shows the major third has precedence.
// The last two rows do not end in "5add7" and stay as they are.
TEST(HarmonizerSeventhFixTest, FiveAddSevenBecomesAPlainOrMinorSeventh)
{
    Scale major("Major", 7, kMajor);
    // A scale of root and fifth alone, so that neither third above the root is found and the name
    // must come back unchanged.
    const short fifthOffsets[2] = {0, 7};
    Scale fifths("Fifths", 2, fifthOffsets);
    struct Row
    {
        const char* name;
        int root;
        const char* fixed;
        Scale* scale;
    } rows[] = {
        {"V5add7", 7, "V7", &major},      // B is in C major
        {"II5add7", 2, "IIm7", &major},   // F# is not, F is
        {"bII5add7", 1, "bII7", &major},  // F
        {"I5add7", 0, "I5add7", &fifths}, // neither E nor D#: unchanged
        {"V7", 7, "V7", &major},          {"5add7x", 7, "5add7x", &major},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(row.fixed, FixSeventhName(PString(row.name), row.root, row.scale).String())
            << row.name;
}

// ---- Method 1 ----

TEST_F(HarmonizerMethodsTest, RuleSetChordsHoldTheMainNoteAndFollowTheRules)
{
    // The test looks up the same set the search uses and works out from it, section by section,
    // which chords were permitted.
    ChordProgressionRule* rules = m_rules->FindChordProgressionRule(kDefaultMajor);
    ASSERT_NE(nullptr, rules);
    // The first seven notes cover all seven classes of C major, so chords are needed for each
    // scale note.
    const std::vector<std::optional<short>> melody = {67, 64, 65, 62, 60, 69,
                                                      71, 67, 64, 60, 62, 60};
    for (int variation = 0; variation <= 4; variation++)
    {
        SCOPED_TRACE(variation);
        Sections s;
        OneNotePerMeasure(s, melody);
        rnd_context gen = Seed(11, 12 + variation);
        PString error;
        HarmonizeMelodyWithRules(&m_major, kDefaultMajor, &s.list, &gen, 0, 0, 0, 0, variation,
                                 error);
        EXPECT_TRUE(error.Length() == 0) << error.String();
        std::string previous;
        for (int i = 0; i < s.Count(); i++)
        {
            BasicChord& chord = s[i]->chord;
            ASSERT_GT(chord.noteCount, 0) << i;
            // Rendering in the scale comes before the question about notes, since a chord in
            // degree form has definite pitch classes only in a given scale. The melody note is
            // reduced to its class, 67 % 12 = 7.
            chord.RenderNotes(&m_major);
            EXPECT_TRUE(chord.IncludesRenderedNote(*melody[i] % 12)) << i;
            const std::string name = Name(chord, &m_major);
            // Rebuilds the options of this level: start rules for the first section, otherwise the
            // rules that follow the name of the chord before.
            TList<cprule*> allowed;
            if (i == 0)
                rules->CollectStartRules(&allowed, true);
            else
                rules->CollectRules(previous.c_str(), &allowed, true);
            bool found = false;
            std::string heaviest;
            for (cprule* rule : allowed)
            {
                // The rule text is parsed and named anew, so both names have the same spelling
                // when they are compared.
                BasicChord next(rule->next_chord);
                found |= Name(next, &m_major) == name;
                next.RenderNotes(&m_major);
                // Takes the first fitting chord as the heaviest, which relies on the lists
                // collected with true arriving in falling order of weight. Chords with a sixth or
                // seventh are passed over here, though the check for a permitted chord accepts
                // them.
                if (heaviest.empty() && !next.HasExtensionNote(6) && !next.HasExtensionNote(7) &&
                    next.IncludesRenderedNote(*melody[i] % 12))
                    heaviest = Name(next, &m_major);
            }
            EXPECT_TRUE(found) << previous << " -> " << name;
            // Without variation the heaviest allowed chord wins (this melody
            // never leads it into a dead end).
            if (variation == 0)
            {
                EXPECT_EQ(heaviest, name) << i;
            }
            // The next section looks up its rules by this name, so it is updated after all checks
            // of the current one.
            previous = name;
        }
    }
}

TEST_F(HarmonizerMethodsTest, CadenceFlagsHoldAtTheirLevels)
{
    // The cadence chord goes first wherever the chord before allows it and
    // it holds the note; the melodies let every ending finish.
    ChordProgressionRule* rules = m_rules->FindChordProgressionRule(kDefaultMajor);
    // The two melodies differ in the third note from the end: 60 is held by I, for the ending I V
    // I, and 65 by IIm, for the ending IIm V I.
    const std::vector<std::optional<short>> ivi = {67, 64, 65, 62, 60, 69, 71, 67, 64, 60, 62, 60};
    const std::vector<std::optional<short>> iivi = {67, 64, 65, 62, 60, 69, 71, 67, 64, 65, 62, 60};
    // One row per chord to check. A flag that governs three closing chords has three rows, and a
    // row with two names accepts either of them.
    struct Row
    {
        int flags;
        const std::vector<std::optional<short>>* melody;
        int level; // from the end when negative
        std::vector<const char*> chords;
    } rows[] = {
        {0x1, &ivi, 0, {"I"}},     {0x2, &ivi, 0, {"V"}},       {0x4, &ivi, 0, {"I", "V"}},
        {0x80, &ivi, -1, {"I"}},   {0x200, &ivi, -3, {"I"}},    {0x200, &ivi, -2, {"V"}},
        {0x200, &ivi, -1, {"I"}},  {0x400, &iivi, -3, {"IIm"}}, {0x400, &iivi, -2, {"V"}},
        {0x400, &iivi, -1, {"I"}},
    };
    // Counts the runs in which the cadence chord was permitted. Ten rows with six seeds give at
    // most 60, and the lower bound at the end keeps the test from passing by skipping nearly
    // everything.
    int held = 0;
    for (const Row& row : rows)
    {
        for (uint64_t seed = 1; seed <= 6; seed++)
        {
            SCOPED_TRACE(testing::Message()
                         << "flags " << row.flags << " level " << row.level << " seed " << seed);
            Sections s;
            OneNotePerMeasure(s, *row.melody);
            rnd_context gen = Seed(seed, 99);
            PString error;
            // Variation 4 reorders the options at random, so the cadence chord has to come first
            // in spite of that.
            HarmonizeMelodyWithRules(&m_major, kDefaultMajor, &s.list, &gen, row.flags, 0, 0, 0, 4,
                                     error);
            EXPECT_EQ(0, error.Length()) << error.String();
            // Negative levels count from the end: with 12 sections, -3 is level 9.
            const int level = row.level >= 0 ? row.level : s.Count() + row.level;
            TList<cprule*> allowed;
            // Collected with false here, as only membership in the list matters and not its order.
            if (level == 0)
                rules->CollectStartRules(&allowed, false);
            else
                rules->CollectRules(Name(s[level - 1]->chord, &m_major).c_str(), &allowed, false);
            bool possible = false;
            for (cprule* rule : allowed)
                for (const char* chord : row.chords)
                    possible |= std::strcmp(rule->next_chord, chord) == 0;
            // If the chord before does not lead to the cadence chord, the flag cannot be met at
            // this level, and the run says nothing about it.
            if (!possible)
                continue;
            held++;
            const std::string got = Name(s[level]->chord, &m_major);
            bool match = false;
            for (const char* chord : row.chords)
                match |= got == chord;
            EXPECT_TRUE(match) << got;
        }
    }
    // Most runs reach the ending with the cadence chord allowed.
    EXPECT_GT(held, 40);
}

TEST_F(HarmonizerMethodsTest, VariationOrdersTheOptionsWithItsDraw)
{
    Sections s;
    OneNotePerMeasure(s, {62, 62, 62, 62, 62, 62});
    // Fills the search's context by hand and calls its collecting step alone, so the order of
    // options at one level can be seen without a whole search around it. Level 2 of 6 is neither
    // the first nor one of the last three.
    rule_harmonizer_context ctx;
    ctx.rules = m_rules->FindChordProgressionRule(kDefaultMajor);
    ctx.scale = &m_major;
    ctx.sections = &s.list;
    ctx.extensions = 3;
    // After IV, D is held by IIm, V, V7 and VIIm7b5.
    BasicChord previous("IV");
    // Copies the names into strings, so they remain usable after the chord list has been deleted.
    auto names = [&](TList<BasicChord*>& list)
    {
        std::vector<std::string> out;
        for (BasicChord* chord : list)
            out.push_back(Name(*chord, &m_major));
        return out;
    };
    for (uint64_t seed = 1; seed <= 8; seed++)
    {
        rnd_context gen = Seed(seed * 1234567, seed);
        ctx.generator = &gen;
        // Variation 0 gives the unshuffled order, from which the expected order of each other
        // variation is derived.
        ctx.variation = 0;
        TList<BasicChord*> base;
        collect_all_chords(&ctx, 2, &previous, &base);
        const std::vector<std::string> order = names(base);
        const int c = static_cast<int>(order.size());
        // The orders below need room: variation 3 moves two chords away and still picks among the
        // remaining c - 2.
        ASSERT_GE(c, 4);
        // The collected chords belong to the caller and are freed after each use.
        delete_chord_list(nullptr, &base);
        for (int variation = 1; variation <= 5; variation++)
        {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " variation " << variation);
            ctx.variation = variation;
            // Draws from a copy to learn the number the next call will get, while gen itself stays
            // untouched for that call. Afterwards both must show the same first state word.
            rnd_context copy = gen;
            const float r = rndflt_local(&copy);
            std::vector<std::string> expected = order;
            if (variation == 1)
            {
                if (r < 0.5f)
                    std::swap(expected[0], expected[1]);
            }
            else if (variation == 2)
            {
                // Last and first change places, then the front two may swap. A B C D becomes D B C
                // A, and B D C A when r is below 0.5.
                std::swap(expected[0], expected[c - 1]);
                if (r < 0.5f)
                    std::swap(expected[0], expected[1]);
            }
            else if (variation == 3)
            {
                // The two front chords go to the back and the new first is picked among the
                // others. With A B C D and r = 0.7 the rotation gives C D A B, k is int(0.7 * 2) =
                // 1, and the result is D C A B. The min keeps k inside that group should the
                // product round up to c - 2.
                std::rotate(expected.begin(), expected.begin() + 2, expected.end());
                const int k = std::min(static_cast<int>(r * static_cast<float>(c - 2)), c - 3);
                std::swap(expected[0], expected[k]);
            }
            else
            {
                // Any chord may come first. With four chords and r = 0.7, k is 2 and A B C D
                // becomes C B A D. Variation 5 is expected to act like 4.
                const int k = std::min(static_cast<int>(r * static_cast<float>(c)), c - 1);
                std::swap(expected[0], expected[k]);
            }
            TList<BasicChord*> list;
            collect_all_chords(&ctx, 2, &previous, &list);
            EXPECT_EQ(expected, names(list));
            EXPECT_EQ(copy.s0, gen.s0);
            delete_chord_list(nullptr, &list);
        }
    }
}

TEST_F(HarmonizerMethodsTest, MessagesOfTheRuleSetMethodInOrder)
{
    // Unknown set: every section stays without chord.
    auto melody =
        Melody(0, 4095, {{0, 1024, 60}, {1024, 1024, 67}, {2048, 1024, 64}, {3072, 1024, 60}});
    Song song;
    songcore_test::BuildLine(song, {1024, 1024, 1024, 1024});
    {
        PString error;
        song.HarmonizeMelody(1, &m_major, "No Such Rules", melody.get(), 0, 0, 0, 0, 0, 0, nullptr,
                             error);
        // Two parts in order: the method reports the missing set, then the song adds its own line
        // because chords are missing.
        EXPECT_EQ(std::string(kRuleNotFound) + kNoSolution, error.String());
    }
    // Start rules without a chord holding the first note: both passes fail.
    AddRules("Starts On V", {"V"}, {{"V", "I"}, {"I", "V"}});
    {
        // The first note is C, and V holds G, B and D, so the search cannot fill even its first
        // level.
        PString error;
        song.HarmonizeMelody(1, &m_major, "Starts On V", melody.get(), 0, 0, 0, 0, 0, 0, nullptr,
                             error);
        EXPECT_EQ(std::string(kLessChords) + kNoSolution, error.String());
    }
    // The last section has no allowed chord: the search succeeds without it.
    AddRules("I Then V", {"I"}, {{"I", "V"}, {"V", "I"}});
    {
        auto ending = Melody(0, 2047, {{0, 1024, 60}, {1024, 1024, 65}});
        Sections s;
        // Turns the phrase into sections and simplifies them, so the method can be called directly
        // and its own error text seen apart from what the song adds.
        ConvertPhraseToList(ending.get(), &s.list, Signature(4, 4), 0);
        SimplifyNoteList(&s.list, 0, &m_major, Signature(4, 4));
        rnd_context gen = Seed(1, 2);
        PString error;
        HarmonizeMelodyWithRules(&m_major, "I Then V", &s.list, &gen, 0, 0, 0, 0, 0, error);
        EXPECT_TRUE(error.Length() == 0);
        EXPECT_EQ((std::vector<std::string>{"I", "-"}), Names(s, &m_major));
        PString full;
        song.HarmonizeMelody(1, &m_major, "I Then V", ending.get(), 0, 0, 0, 0, 0, 0, nullptr,
                             full);
        // The method reported nothing, yet the song still adds its message, since one section
        // stayed without a chord.
        EXPECT_EQ(std::string(kNoSolution), full.String());
    }
    // No sections at all into a fragment: the placeholder child.
    {
        auto far = Melody(INT32_MAX - 100, 50, {{0, 10, 60}});
        SongFragment target;
        target.length = 2048;
        PString error;
        song.HarmonizeMelody(1, &m_major, "No Such Rules", far.get(), 0, 0, 0, 0, 0, 0, &target,
                             error);
        // With no sections the closing part is kNoChords rather than kNoSolution. The placeholder
        // child spans the whole 2048 ticks of the target.
        EXPECT_EQ(std::string(kRuleNotFound) + kNoChords, error.String());
        ASSERT_EQ(1, target.CountChildren());
        EXPECT_EQ(2048, target.ChildAt(0)->length);
        EXPECT_STREQ("Major", target.ChildAt(0)->chord.name.String());
    }
}

TEST_F(HarmonizerMethodsTest, TheAdversarialRuleSetEndsAfterFewLevelEntries)
{
    // I and V may follow each other freely, but nothing holds the F of
    // section 40: every combination of the 40 levels before it would be
    // tried, twice, without the memory of failed subtrees.
    AddRules("I and V", {"I", "V"}, {{"I", "I"}, {"I", "V"}, {"V", "I"}, {"V", "V"}});
    std::vector<std::optional<short>> notes(64, short{67});
    notes[40] = 65;
    Sections s;
    OneNotePerMeasure(s, notes);
    rnd_context gen = Seed(3, 4);
    PString error;
    HarmonizeMelodyWithRules(&m_major, "I and V", &s.list, &gen, 0, 0, 0, 0, 4, error);
    // Called directly, the method gives its own message without the song's addition. The chords
    // found for sections 0 to 39 are kept, and those from 40 on stay empty.
    EXPECT_EQ(std::string(kLessChords), error.String());
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(i<40, s[i]->chord.noteCount> 0) << i;
    // Two passes, each entering every (level, I or V) pair at most once.
    EXPECT_LT(g_clockReads, 2 * (2 * 41 + 2));
}

// ---- Method 2 ----

TEST(HarmonizerNextDegreesTest, TableByScaleName)
{
    const short harmonic[7] = {0, 2, 3, 5, 7, 8, 11};
    const short melodic[7] = {0, 2, 3, 5, 7, 9, 11};
    Scale major("Major", 7, kMajor);
    Scale harmonicMinor("Harmonic Minor", 7, harmonic);
    Scale melodicMinor("Melodic Minor", 7, melodic);
    // Uses the offsets of kMinor under a name that is none of the three above, which leads to the
    // fourth table.
    Scale dorian("Dorian", 7, kMinor);
    struct Row
    {
        Scale* scale;
        std::vector<std::vector<int>> rows;
    } table[] = {
        {&major, {{3, 4, 5}, {3, 4, 6}, {3, 5}, {0, 1, 4, 6}, {0, 5}, {1, 3, 4}, {0, 2}}},
        {&harmonicMinor, {{3, 4, 5, 6}, {4, 6}, {4, 5}, {0, 4}, {0}, {1, 3}, {0, 2}}},
        {&melodicMinor,
         {{1, 3, 4, 5, 6}, {4, 6, 0}, {0, 3, 4}, {0, 1, 4}, {0, 2}, {0, 1, 4}, {0, 1}}},
        {&dorian, {{2, 3, 4, 5, 6}, {4, 5}, {3, 5, 6}, {0, 4, 6}, {0, 3}, {1, 3, 6}, {0, 2}}},
    };
    for (const Row& row : table)
    {
        // Starts one below and ends one above the valid range, where the result must be an empty
        // list. The value -1 also stands for no previous chord in the test of adaptive scores.
        for (int degree = -1; degree <= 7; degree++)
        {
            SCOPED_TRACE(testing::Message() << row.scale->name.String() << " " << degree);
            const TArray<int> next = GetPossibleNextDegrees(row.scale, degree);
            std::vector<int> got;
            for (int i = 0; i < next.CountItems(); i++)
                got.push_back(next.ItemAt(i));
            const std::vector<int> want =
                degree >= 0 && degree <= 6 ? row.rows[degree] : std::vector<int>{};
            EXPECT_EQ(want, got);
        }
    }
}

TEST_F(HarmonizerMethodsTest, AdaptiveScoresPreferSimpleChordsThatUsuallyFollow)
{
    // The winner is the first candidate of lowest score among the database
    // chords holding the notes, three notes or more, inside the scale.
    auto expectWinner = [&](int searchMask, int prevDegree, const std::string& got)
    {
        TList<BasicChord*> candidates;
        // Fills the list with chords the caller must delete, which the loop does one by one after
        // scoring.
        chord_database->FindAllChordsByMaskIncludingNotes(searchMask, &candidates, false);
        const TArray<int> next = GetPossibleNextDegrees(&m_major, prevDegree);
        float best = 1e9f;
        std::string bestName;
        for (BasicChord* chord : candidates)
        {
            // The mask has one bit per pitch class. A bit left after removing the scale's bits
            // means a note outside the scale, and the chord is not a candidate.
            if (chord->noteCount >= 3 && (chord->GetMask() & ~m_major.GetMask()) == 0)
            {
                // A triad adds 8 * 3 - 24 = 0 to its simplicity index, a chord of four notes adds
                // 8. The bonus of 3 for a usual next degree thus makes up for less than one extra
                // note.
                float score = static_cast<float>(chord->ComputeSimplicityIndex()) +
                              8.0f * static_cast<float>(chord->noteCount) - 24.0f;
                const int degree = m_major.GetDegreeOf(chord->root);
                for (int i = 0; i < next.CountItems(); i++)
                    if (next.ItemAt(i) == degree)
                        score -= 3.0f;
                // Strictly lower, so on a tie the earlier candidate stays and the order of the
                // database list decides.
                if (score < best)
                {
                    best = score;
                    bestName = Name(*chord, &m_major);
                }
            }
            delete chord;
        }
        EXPECT_EQ(bestName, got);
    };
    // C E G; then A alone after it (not in I: searched alone, IV and VI
    // follow I); then C, held by the previous chord, keeps it.
    Sections s;
    s.list.AddItem(
        Section(0, 1024, {{60, 0, 300, 0.3f}, {64, 300, 300, 0.3f}, {67, 600, 400, 0.4f}}));
    s.list.AddItem(Section(1024, 1024, {{69, 1024, 1024, 1.0f}}));
    s.list.AddItem(Section(2048, 1024, {{60, 2048, 1024, 1.0f}}));
    PString error;
    // The generator is null, so the outcome must not rest on random draws.
    HarmonizeMelodyAdaptive(&m_major, &s.list, nullptr, 0, 0, 0, 0, error);
    const auto names = Names(s, &m_major);
    // Class p sits at bit 11 - p: C is 0x800, E is 0x080 and G is 0x010. With -1 as the previous
    // degree no chord gets the bonus.
    expectWinner(0x800 | 0x080 | 0x010, -1, names[0]);
    EXPECT_EQ("I", names[0]);
    // Class 9 is A, at bit 2. The previous degree is 0, so IV, V and VI get the bonus.
    expectWinner(1 << (11 - 9), 0, names[1]);
    EXPECT_EQ(names[1], names[2]);
}

TEST_F(HarmonizerMethodsTest, AdaptiveTwoClassesSearchBothOnlyWhenFarApart)
{
    // The first and third rows differ in weight alone, 0.3 against 0.2, and the first two in the
    // second note alone. Either can decide whether that note joins the search.
    struct Row
    {
        short second;
        float weight;
        bool both;
    } rows[] = {{71, 0.3f, true}, {61, 0.3f, false}, {71, 0.2f, false}, {67, 0.4f, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.second);
        Sections s;
        // The first note gets the rest of the weight, so C stays the main note in each row.
        // Lengths and weights are given separately and need not agree.
        s.list.AddItem(Section(
            0, 1024, {{60, 0, 600, 1.0f - row.weight}, {row.second, 600, 424, row.weight}}));
        PString error;
        HarmonizeMelodyAdaptive(&m_major, &s.list, nullptr, 0, 0, 0, 0, error);
        BasicChord& chord = s[0]->chord;
        ASSERT_GT(chord.noteCount, 0);
        chord.RenderNotes(&m_major);
        EXPECT_TRUE(chord.IncludesRenderedNote(0));
        // Checked in both directions: a second note that was not searched for must also be absent
        // from the chord.
        EXPECT_EQ(row.both, chord.IncludesRenderedNote(row.second % 12));
    }
}

// ---- All methods ----

TEST_F(HarmonizerMethodsTest, VoicingsApplyToEveryChordWithNotes)
{
    // The rule-set search needs a main note on every level; the others
    // leave a section without notes alone.
    const std::vector<std::optional<short>> gap = {67, 64, std::nullopt, 62, 60, 69, 71, 72};
    const std::vector<std::optional<short>> full = {67, 64, 65, 62, 60, 69, 71, 72};
    for (int method = 0; method <= 2; method++)
    {
        SCOPED_TRACE(method);
        const auto& melody = method == 1 ? full : gap;
        Sections plain;
        OneNotePerMeasure(plain, melody);
        rnd_context gen = Seed(7, 8);
        PString error;
        // The generator comes in by value, so each call starts from the same state and draws the
        // same chords. The later runs can then be compared with the unvoiced one.
        auto run = [&](Sections& s, int voicing, rnd_context g)
        {
            if (method == 0)
                HarmonizeMelody18thCentury(&m_major, &s.list, &g, 0, 0, 0, voicing, error);
            else if (method == 1)
                HarmonizeMelodyWithRules(&m_major, kDefaultMajor, &s.list, &g, 0, 0, 0, voicing, 0,
                                         error);
            else
                HarmonizeMelodyAdaptive(&m_major, &s.list, &g, 0, 0, 0, voicing, error);
        };
        run(plain, 0, gen);
        for (int voicing = 1; voicing <= 4; voicing++)
        {
            SCOPED_TRACE(voicing);
            Sections s;
            OneNotePerMeasure(s, melody);
            run(s, voicing, gen);
            // Points at the chord already voiced in the tested list, because voicings 2 to 4
            // depend on how the chord before was laid out.
            BasicChord* previous = nullptr;
            for (int i = 0; i < s.Count(); i++)
            {
                BasicChord& chord = s[i]->chord;
                // A copy of the unvoiced chord, to which the expected voicing is applied while the
                // plain list stays as it was.
                BasicChord expected = plain[i]->chord;
                EXPECT_EQ(Name(expected, &m_major), Name(chord, &m_major)) << i;
                if (chord.noteCount == 0)
                {
                    EXPECT_FALSE(melody[i].has_value());
                    // The empty chord still becomes the previous one. The chord after a gap is
                    // therefore expected to keep its basic voicing rather than follow a chord from
                    // before the gap.
                    previous = &chord;
                    continue;
                }
                if (voicing == 1)
                {
                    chord.RenderNotes(&m_major);
                    if (method == 1)
                    {
                        // Rendering has filled the voiced notes, with the highest last. The rule
                        // search chooses chords that hold the melody note, so this note can be on
                        // top, which is not asked of the other methods.
                        EXPECT_EQ(*melody[i], chord.voicedNotes[chord.voicedCount - 1]) << i;
                    }
                    expected.SetInversionToHighestNote(*melody[i], &m_major);
                }
                else if (previous != nullptr && previous->noteCount > 0)
                {
                    // One inversion rule per voicing: 2 looks at the distances of all notes, 3 at
                    // the bass and 4 at the highest note. The first chord has nothing before it
                    // and keeps its basic voicing.
                    if (voicing == 2)
                        expected.SetInversionMinimizeNoteDistances(previous, &m_major);
                    else if (voicing == 3)
                        expected.SetInversionMinimizeBassMovement(previous, &m_major);
                    else
                        expected.SetInversionMinimizeHighestNoteMovement(previous, &m_major);
                }
                EXPECT_STREQ(expected.voicingText.String(), chord.voicingText.String()) << i;
                EXPECT_EQ(expected.octave, chord.octave) << i;
                previous = &chord;
            }
        }
    }
}

TEST_F(HarmonizerMethodsTest, ChordsGoUnderAFragmentOrOverTheMasterTrack)
{
    // The last note ends at 2048 + 952 = 3000, inside the third measure, so the final chord does
    // not fill its measure by itself.
    auto melody = Melody(0, 3000, {{0, 1024, 60}, {1024, 1024, 67}, {2048, 952, 60}});
    for (int method = 0; method <= 2; method++)
    {
        SCOPED_TRACE(method);
        Song song;
        songcore_test::BuildLine(song, {1024, 1024, 1024, 1024});
        SongFragment target;
        target.length = 4096;
        PString error;
        song.HarmonizeMelody(method, &m_major, kDefaultMajor, melody.get(), 0x81, 0, 0, 0, 0, 0,
                             &target, error);
        EXPECT_TRUE(error.Length() == 0) << error.String();
        ASSERT_EQ(3, target.CountChildren());
        // The last chord is cut at the melody's end, then grows to fill.
        EXPECT_EQ(1024, target.ChildAt(0)->length);
        EXPECT_EQ(1024, target.ChildAt(1)->length);
        // The lengths must add up to the target's 4096: 1024 + 1024 + 2048.
        EXPECT_EQ(2048, target.ChildAt(2)->length);
        if (method != 2)
        {
            EXPECT_EQ(0, target.ChildAt(0)->chord.root);
        }

        Song master;
        songcore_test::BuildLine(master, {1024, 1024, 1024, 1024});
        PString masterError;
        // A null target sends the chords to the song's master track. Comparing them with the
        // fragment's chords works because equal input gives equal chords in both calls.
        master.HarmonizeMelody(method, &m_major, kDefaultMajor, melody.get(), 0x81, 0, 0, 0, 0, 0,
                               nullptr, masterError);
        EXPECT_TRUE(masterError.Length() == 0) << masterError.String();
        for (int i = 0; i < 3; i++)
        {
            // Looks 10 ticks into each measure, at 10, 1034 and 2058, clear of the boundaries
            // between chords.
            BasicChord* placed = master.ChordAt(i * 1024 + 10);
            ASSERT_NE(nullptr, placed);
            BasicChord& want = target.ChildAt(i)->chord;
            EXPECT_EQ(want.root, placed->root) << i;
            EXPECT_STREQ(want.name.String(), placed->name.String()) << i;
        }
    }
}

TEST_F(HarmonizerMethodsTest, BadInputEndsBounded)
{
    const std::string longName(300, 'x');
    Scale empty("tmp", 0, nullptr);
    // Set by hand, because a scale made with zero offsets gets twelve degrees, as the chromatic
    // one below does.
    empty.noteCount = 0;
    Scale chromatic("Chromatic", 0, nullptr);
    const short pentatonicOffsets[5] = {0, 2, 4, 7, 9};
    Scale pentatonic("Pentatonic", 5, pentatonicOffsets);
    // Starts before tick 0 and holds notes outside C major as well as the pitch 200, above the
    // MIDI range that ends at 127.
    auto melody =
        Melody(-512, 5000, {{0, 300, 61}, {300, 2000, 63}, {2500, 100, 200}, {3000, 2000, 66}});
    auto inScale = Melody(0, 2048, {{0, 1024, 60}, {1024, 1024, 64}});
    // Each row strains one or more inputs: mode or method out of range, an empty, null or very
    // long rule name, a scale without notes, or a phrase outside the scale.
    struct Row
    {
        int method;
        int mode;
        const char* rule;
        Scale* scale;
        PhraseInstance* phrase;
    } rows[] = {
        {0, 7, kDefaultMajor, &m_major, inScale.get()},
        {-1, 0, kDefaultMajor, &m_major, inScale.get()},
        {3, 0, kDefaultMajor, &m_major, inScale.get()},
        {1, 0, "", &m_major, inScale.get()},
        {1, 0, nullptr, &m_major, inScale.get()},
        {1, 0, longName.c_str(), &m_major, inScale.get()},
        {0, 1, kDefaultMajor, &empty, inScale.get()},
        {1, 2, kDefaultMajor, &empty, inScale.get()},
        {2, 3, kDefaultMajor, &empty, inScale.get()},
        // Twelve and five degrees: the degree tables stay in bounds.
        {0, 0, kDefaultMajor, &chromatic, melody.get()},
        {2, 0, kDefaultMajor, &chromatic, melody.get()},
        {0, 2, kDefaultMajor, &pentatonic, inScale.get()},
        {1, 0, kDefaultMajor, &pentatonic, inScale.get()},
        {0, 0, kDefaultMajor, &m_major, melody.get()},
        {1, 1, kDefaultMajor, &m_major, melody.get()},
        {2, 2, kDefaultMajor, &m_major, melody.get()},
        {2, 3, kDefaultMajor, &m_major, melody.get()},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.method << " mode " << row.mode);
        Song song;
        songcore_test::BuildLine(song, {1024, 1024, 1024, 1024});
        PString error;
        // Runs each row with voicing 0 and then 4 on the same song, with the low eleven flag bits
        // set together and variation 9.
        for (int voicing = 0; voicing <= 4; voicing += 4)
            song.HarmonizeMelody(row.method, row.scale, row.rule, row.phrase, 0x7FF, row.mode,
                                 voicing, 3, 3, 9, nullptr, error);
        if (row.method == -1 || row.method == 3)
        {
            // An unknown method gives the song's message once per run, and the second run appends
            // to the same string. For the other rows the test asks no more than that both calls
            // return.
            EXPECT_EQ(std::string(kNoSolution) + kNoSolution, error.String());
        }
    }
}
