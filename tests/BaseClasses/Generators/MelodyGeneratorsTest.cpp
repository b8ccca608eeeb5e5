// The melody generators' parameter sets: every row of the four set-up
// functions as the panels and the melody engine read them, and the Motive
// Generator's melody model.
#include "MelodyGenerators.h"

#include "MelodyEditorSettings.h"
#include "PhraseController.h"
#include "PhraseDef.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Flag words are compared whole, as 64-bit values, because some of their bits lie above bit 31 and
// would be lost in a 32-bit variable. kEnv's bits are all contained in kStd, which adds
// 0x3800000000 to them.
constexpr uint64_t kStd = 0x3900000001ull;
// Differs from kStd only by 0x200. The scale-tone and allowed-motion rows carry it, but kind 6
// alone does not imply it: the "options" row has kind 6 with plain kStd, and "meloptions" spells
// out a word of its own.
constexpr uint64_t kBits = 0x3900000201ull;
constexpr uint64_t kEnv = 0x100000001ull;
// The tooltip is a sentence of our own: only that there is one is checked.
const char* const kSome = "?";

// One expected parameter row, filled by position in the table below, so the member order must
// match the initializers. Members without a default have to be given in every row. To reach a late
// member, a row must spell out the ones before it, which is why the "firstnote" row passes three
// empty texts and two zeros before its final true. The text members are plain pointers, so
// whatever they point to must outlive the row.
struct Row
{
    const char* key;
    const char* label;
    const char* tooltip;
    const char* format;
    int kind;
    float min;
    float max;
    // Holds bit masks as well as plain numbers. A float represents every integer up to 2^24
    // exactly, so the largest mask here, 4187134, still compares equal bit for bit.
    float value;
    uint64_t flags;
    const char* low = "";
    const char* mid = "";
    const char* high = "";
    float value2 = 0.0f;
    float value3 = 0.0f;
    // The label is followed by the 84 note names C#0 .. C7.
    bool noteNames = false;
};

// Expected result of one set-up function. The order of the rows matters, since the test compares
// them with the controller's rows index by index.
struct Generator
{
    void (*init)(PhraseDef*);
    const char* name;
    uint32_t flags;
    controller_work_function work;
    std::vector<Row> rows;
};

// Splits a menu label at its bars, so n bars always give n + 1 strings. Entry 0 is the row's title
// and the choices start at entry 1. Empty pieces are kept: "A||B" gives "A", "" and "B", and an
// empty label gives one empty string. Dropping them would shift the later entries away from their
// bit numbers.
std::vector<std::string> Items(const std::string& label)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t bar = label.find('|'); bar != std::string::npos; bar = label.find('|', from))
    {
        out.push_back(label.substr(from, bar - from));
        from = bar + 1;
    }
    // The text after the last bar has no bar to end it, so the loop leaves it for this line.
    out.push_back(label.substr(from));
    return out;
}

// The two future entries are padding that keeps the bit numbers regular. With the up heading at
// bit 0, the nine intervals take bits 1 to 9 and the padding bits 10 and 11, so the down heading
// falls on bit 12 and each down interval sits exactly 12 bits above its up twin. The closing bar
// separates the down heading that is appended next.
const char* const kMotionUp =
    "|  Minor Second|  Major Second|  Minor 3rd|  Major 3rd|  Perfect 4th|  Perfect 5th|  Minor "
    "6th|  Major 6th|  Octave|#FutureBit10|#FutureBit11|";
// Ends without a bar, as nothing follows it; a closing bar would add an empty menu entry.
const char* const kMotionDown = "|  Minor Second|  Major Second|  Minor 3rd|  Major 3rd|  Perfect "
                                "4th|  Perfect 5th|  Minor 6th|  Major 6th|  Octave";

std::vector<Generator> Generators()
{
    // Starts from a std::string because two character pointers cannot be joined with +. The result
    // splits into 23 entries: the title, then 22 entries for bits 0 to 21.
    const std::string motion = std::string("Allowed Motion|-Allowed Up-Motion:") + kMotionUp +
                               "-Allowed Down-Motion:" + kMotionDown;
    // Differs from the label above only in letter case, but labels are compared exactly, so the
    // two generators cannot share one string.
    const std::string motion2 = std::string("Allowed motion|-Allowed up-motion:") + kMotionUp +
                                "-Allowed down-motion:" + kMotionDown;
    // Kept alive for the rows' pointers.
    static std::string motionLabel, motion2Label;
    // Both strings must be filled before the table is built, because the rows take their c_str()
    // pointers. Changing either string afterwards could leave those pointers dangling.
    motionLabel = motion;
    motion2Label = motion2;

    // Some values need decoding. In "scaleprob", 29 is 16 + 8 + 4 + 1, so bits 0, 2, 3 and 4
    // select Tonic, Mediant, Subdominant and Dominant, and the maximum of 127 covers the seven
    // scale degrees. In "options", 7 switches on all three choices. The "noterange" limits 12 and
    // 96 are labelled C0 and C7, 84 semitones apart, so its default ends 43 and 65 are G2 and F4.
    return {
        {InitializeMelodyEditor,
         "Motive Generator",
         0x60020000,
         melody_editor_function,
         {{"complexui", "UI", "", "", 30, 1, 100, 1, kStd}}},
        {InitializeRandomMelodyGenerator,
         "Random Melody Generator",
         0xa00c0,
         random_melody_generator_function,
         {
             {"options",
              "Options|Wide Melody (Bigger Steps)|Last Note Is 'I'|Force Chord Note For Notes "
              "Longer Than 2/4",
              "Specify melody options", "", 6, 0, 7, 7, kStd},
             {"harmonyprob", "Harmony Note Probability", kSome, "%0F %%", 0, 0, 1, 0.5f, kStd, "0%",
              "", "100%"},
             {"noterange", "Note Range", "Specify the melody note range", "%s", 8, 12, 96, 43, kStd,
              "C0", "", "C7", 65, 6},
             {"repetition", "Note Repetition Probability",
              "Specify the probability of a note repeating.", "%0F %%", 0, 0, 1, 0.2f, kStd, "0%",
              "", "100%"},
         }},
        {InitializeMelodyGenerator,
         "Melody Generator",
         0x400a00c0,
         melody_generator_function,
         {
             {"mode",
              "Mode|Scale notes only (independent of harmony)|Downbeat is always a chord note|"
              "Downbeat and on-beat (1st and 3rd beat) is always a chord note|Chord notes only|"
              "Scale notes+chord notes (even if not all chords are on scale)",
              "Specify if/how the melody notes adjust to chord notes.", "", 3, 0, 4, 1, kStd},
             {"meloptions",
              "Options|#  Penultimate note is step above chord root|#  Penultimate note is step "
              "above tonic|#  Penultimate note is step below tonic|#Future3|#Future4|#Future5|"
              "#Future6|-Conversion:|  Convert Notes To 'Chord Note+Scale Step' Form|#Future9|"
              "#Future10|#Future11|-Allowed Notes (When Chord Notes Used):|  Allow 2nd to be a "
              "melody note|  Allow 7th to be a melody note",
              "Specify other note placement options", "", 6, 0, 1, 0, 0x3900000101ull},
             {"allowedmotion", motionLabel.c_str(), "Specify allowed intervals for steps and leaps",
              "", 6, 0, 4187134, 4187134, kBits},
             {"firstnote",
              "First Note|Chord Root Note|Any Chord Note|Any Scale Note In Note Range|Near To "
              "Middle Scale Note in Note Range",
              "Specify first note of the melody", "", 3, 0, 88, 1, kStd, "", "", "", 0, 0, true},
             {"lastnote",
              "Last Note|Tonic|Step Above Tonic|Step Below Tonic|Last Chord Root Note (Tonic If "
              "Chord Is I)|Any Chord Note|Any Scale Note In Note Range|Near To Middle Scale Note "
              "in Note Range",
              "Specify last note of the melody", "", 3, 0, 88, 3, kStd, "", "", "", 0, 2, true},
             {"mel2ndlastnote",
              "2nd Last Note|Unspecified|Tonic|Step Above Tonic|Step Below Tonic|Last Chord Root "
              "Note|Step Above Last Chord Root Note|Step Below Last Chord Root Note",
              "Specify the note before the last note of the melody", "", 3, 0, 88, 0, kStd},
             {"climax",
              "Climax|No Climax|First Note+Random Allowed Offset|First Note+Minor 3rd (3 "
              "Semitones)|First Note+Major 3rd (4 Semitones)|First Note+Perfect 4th (5 "
              "Semitones)|First Note+Perfect 5th (7 Semitones)|First Note+Minor 6th (8 "
              "Semitones)|First Note+Major 6th (9 Semitones)|First Note+Octave|First "
              "Note+Octave+Minor 3rd (15 Semitones)|First Note+Octave+Major 3rd (16 Semitones)",
              kSome, "", 3, 0, 10, 3, kStd},
             {"afterleap",
              "After Leap|Step in the opposite direction|Step in any directions|Step or smaller "
              "leap in opposite direction|Leap in opposite direction|Any step or leap (Allow 2 "
              "leaps in the same direction)",
              "Specify rule to execute after a leap.", "", 3, 0, 4, 4, kStd},
             {"stepleapprop", "Steps/Leaps Proportion", kSome, "%.0f", 5, 0, 100, 70, kStd,
              "Steps: %.0f %%", "Leaps: %.0f %%", ""},
             {"repetition", "Note Repetition", kSome, "%.1f %%", 0, 0, 100, 10, kEnv, "0", "",
              "100%"},
             {"noterange", "Note Range", "Specify the melody note range", "%s", 8, 12, 96, 43, kStd,
              "C0", "", "C7", 65, 6},
             {"expectedmovemnt", "Movement", kSome, "%.1f %%", 0, 0, 100, 0, kEnv, "Random", "",
              "Expected"},
         }},
        {InitializeBetterMelodyGenerator,
         "Melody Generator v2",
         0xa00c0,
         better_melody_generator_function,
         {
             {"scaleprob",
              "Scale tone usage|Tonic (I)|Supertonic (II)|Mediant (III)|Subdominant (IV)|Dominant "
              "(V)|Submediant (VI)|Subtonic (VII)|-|Use the master track scale",
              kSome, "", 6, 0, 127, 29, kBits},
             {"allowedmotion", motion2Label.c_str(),
              "Specify allowed intervals for steps and leaps", "", 6, 0, 4187134, 2089470, kBits},
             {"firstnote",
              "First note|Chord root note|Any chord note|Any scale note in note range|Near to "
              "middle scale note in note range",
              "Specify first note of the melody", "", 3, 0, 88, 0, kStd},
             {"lastnote",
              "Last note|Tonic|Step above tonic|Step below tonic|Last chord root note (tonic if "
              "chord is I)|Any chord note|Any scale note in note range|Near to middle scale note "
              "in note range|Any note",
              "Specify last note of the melody", "", 3, 0, 7, 3, kStd, "", "", "", 0, 2},
             {"afterleap",
              "After leap|Step in the opposite direction|Step in any directions|Step or smaller "
              "leap in opposite direction|Leap in opposite direction|Any step or leap (allow 2 "
              "leaps in the same direction)",
              "Specify rule to execute after a leap.", "", 3, 0, 4, 4, kStd},
             {"stepleapprop", "Steps/Leaps proportion", kSome, "%.0f", 5, 0, 100, 70, kStd,
              "Steps: %.0f %%", "Leaps: %.0f %%", ""},
             {"repetition", "Note repetition", kSome, "%.1f %%", 0, 0, 100, 10, kEnv, "0", "",
              "100%"},
             {"noterange", "Note range", "Specify the melody note range", "%s", 8, 12, 96, 43, kStd,
              "C0", "", "C7", 65, 6},
             {"expectedmovemnt", "Movement", kSome, "%.1f %%", 0, 0, 100, 0, kEnv, "Random", "",
              "Expected"},
         }},
    };
}

// Runs each set-up function on a fresh PhraseDef and compares the controller it leaves there with
// the table. The ASSERT checks guard the pointer and index uses that follow them; a failing one
// ends the whole test, so later generators are then not checked.
TEST(MelodyGenerators, EveryRowOfTheParameterSets)
{
    for (const Generator& g : Generators())
    {
        SCOPED_TRACE(g.name);
        PhraseDef def;
        g.init(&def);
        PhraseController* c = def.controller;
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->name.String(), g.name);
        EXPECT_EQ(c->flags, g.flags);
        EXPECT_EQ(c->work, g.work);
        // The counts must agree before the loop, which indexes the controller's rows by the
        // table's size. It also catches extra rows at the end, which the loop would never visit.
        ASSERT_EQ(c->CountRows(), static_cast<int>(g.rows.size()));
        for (size_t i = 0; i < g.rows.size(); i++)
        {
            const Row& want = g.rows[i];
            SCOPED_TRACE(testing::Message() << "row " << i << " " << want.key);
            const phrase_control& row = c->rows.ItemAt(static_cast<int>(i));
            EXPECT_STREQ(row.key.String(), want.key);
            if (want.noteNames)
            {
                const std::vector<std::string> items = Items(row.label.String());
                const size_t fixed = Items(want.label).size();
                // The expected label holds only the fixed part, so its own split gives the offset
                // of the first note name. For "firstnote" that is 5 entries, title included, and
                // 89 in total. The count also proves the bar between the two parts: without it the
                // last fixed choice and C#0 would merge into one entry.
                ASSERT_EQ(items.size(), fixed + 84);
                EXPECT_EQ(std::string(row.label.String()).substr(0, std::strlen(want.label)),
                          want.label);
                EXPECT_EQ(items[fixed], "C#0");
                EXPECT_EQ(items[fixed + 1], "D0");
                EXPECT_EQ(items[fixed + 2], "D#0");
                // Samples the octave change and the end of the list. C#0 is at offset 0, so C1 is
                // 11 semitones on and C7 is 83 on, the last of the 84.
                EXPECT_EQ(items[fixed + 11], "C1");
                EXPECT_EQ(items[fixed + 82], "B6");
                EXPECT_EQ(items[fixed + 83], "C7");
            }
            else
            {
                EXPECT_STREQ(row.label.String(), want.label);
            }
            // Compares the pointer, not the text, so a row must name kSome itself to get the loose
            // check; a literal "?" in the table could be taken as the exact tooltip wanted.
            if (want.tooltip == kSome)
                EXPECT_GT(row.tooltip.Length(), 20);
            else
                EXPECT_STREQ(row.tooltip.String(), want.tooltip);
            EXPECT_STREQ(row.format.String(), want.format);
            EXPECT_EQ(row.kind, want.kind);
            EXPECT_EQ(row.min, want.min);
            EXPECT_EQ(row.max, want.max);
            EXPECT_EQ(row.value, want.value);
            EXPECT_EQ(row.value2, want.value2);
            EXPECT_EQ(row.value3, want.value3);
            EXPECT_STREQ(row.low_text.String(), want.low);
            EXPECT_STREQ(row.mid_text.String(), want.mid);
            EXPECT_STREQ(row.high_text.String(), want.high);
            EXPECT_EQ(row.flags, want.flags);
            // A constant row's envelope carries the disabled mark.
            EXPECT_EQ(row.envelope.StateFlags() & MIDICCCurve::kConstant, MIDICCCurve::kConstant);
        }
    }
}

TEST(MelodyGenerators, AllowedMotionDefaultsEnableIntervalsOnly)
{
    // Bit n of a bit-set row is menu item n + 1; a set bit must name an
    // interval, never a heading or a future bit.
    struct Case
    {
        void (*init)(PhraseDef*);
        // Zero-based position of the allowed-motion row in its generator: third in the first,
        // second in the other.
        int row;
        // Number of set bits over both directions. 4187134 is 0x3FE3FE, nine intervals each way,
        // hence 18; 2089470 is 0x1FE1FE, which lacks the octave, hence 16.
        int enabled;
        bool octaves;
    };
    const Case cases[] = {{InitializeMelodyGenerator, 2, 18, true},
                          {InitializeBetterMelodyGenerator, 1, 16, false}};
    for (const Case& c : cases)
    {
        PhraseDef def;
        c.init(&def);
        const phrase_control& row = def.controller->rows.ItemAt(c.row);
        SCOPED_TRACE(def.controller->name.String());
        // Must be unsigned: std::popcount accepts only unsigned types.
        const auto bits = static_cast<uint32_t>(row.value);
        EXPECT_EQ(std::popcount(bits), c.enabled);
        const std::vector<std::string> items = Items(row.label.String());
        int octaves = 0;
        for (int n = 0; n < 32; n++)
        {
            if ((bits & (1u << n)) == 0)
                continue;
            // Stops before indexing past the menu. With 23 entries, bit 21 is the last that has
            // one.
            ASSERT_LT(n + 1, static_cast<int>(items.size()));
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Interval entries begin with two spaces, headings with "-" and future bits with
            // "#".
            EXPECT_EQ(items[n + 1].rfind("  ", 0), 0u) << "bit " << n << ": " << items[n + 1];
            octaves += items[n + 1] == "  Octave" ? 1 : 0;
        }
        // When octaves are on, one comes from each direction, so the count is 2 and not 1.
        EXPECT_EQ(octaves, c.octaves ? 2 : 0);
        // Up and down motion alike.
        EXPECT_EQ(bits >> 12, (bits & 0xFFF));
    }
}

// Checks the melody model that set-up attaches to the controller, which the row table does not
// cover, and then that set-up can be repeated on the same PhraseDef.
TEST(MelodyGenerators, TheMotiveGeneratorCreatesItsMelody)
{
    PhraseDef def;
    InitializeMelodyEditor(&def);
    EXPECT_EQ(def.length, 4096);
    const MelodyEditorSettings* melody = def.controller->melody.get();
    ASSERT_NE(melody, nullptr);
    EXPECT_EQ(melody->signature.numerator, 4);
    EXPECT_EQ(melody->signature.denominator, 4);
    // The note range was taken into the major scale's steps.
    EXPECT_EQ(melody->scale_note_count, 7);
    // Equal ends would mean that the range had collapsed to a single scale step.
    EXPECT_NE(melody->note_range_steps[1], melody->note_range_steps[0]);
    EXPECT_EQ(melody->melody_variety, 2);
    EXPECT_EQ(melody->rhythm_variety, 2);
    EXPECT_GT(melody->CountSections(), 0);
    EXPECT_GT(melody->CountLetters(), 0);
    // The melody's own length has to match the phrase length checked above.
    EXPECT_EQ(melody->GetLength(), 4096);

    // A second set-up replaces the rows and the melody rather than adding.
    InitializeMelodyEditor(&def);
    // Appending would give 2 here. The melody pointer taken earlier is not used after the second
    // set-up, since the model it pointed to has been replaced.
    EXPECT_EQ(def.controller->CountRows(), 1);
}

} // namespace
