// Scale names under the notation settings, selection by name and text, the
// kinds of the scale detectors and the automatic scale of a chord.
#include "BasicChord.h"
#include "Scale.h"
#include "ScaleTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using scale_test::kChromatic;
using scale_test::kMajor;
using scale_test::kMinor;
using scale_test::MakeScale;
using scale_test::NotesOf;
using scale_test::RawScale;

namespace
{
// The notes are copied without a bounds check, so the list must fit the chord's note array; the
// longest one passed in these tests has twelve entries. Fields not set here keep what the
// BasicChord constructor gives them, which is why position and length are set separately where a
// test needs them.
BasicChord ChordOf(const char* name, std::vector<short> notes, short root)
{
    BasicChord chord;
    chord.name = name;
    chord.noteCount = static_cast<int>(notes.size());
    std::copy(notes.begin(), notes.end(), chord.notes);
    chord.root = root;
    return chord;
}

// The notation globals for one scope.
class Notation
{
public:
    // The initialiser list saves the old globals before the body overwrites them; reading them in
    // the body after the assignments would save the new values instead.
    Notation(int utf8, int chordNotation)
        : m_utf8(use_utf8_for_sharp_flat), m_chordNotation(chord_notation)
    {
        use_utf8_for_sharp_flat = utf8;
        chord_notation = chordNotation;
    }
    // Restoring in the destructor also covers a failed ASSERT, which returns from the test early,
    // so later tests see the settings they started with.
    ~Notation()
    {
        use_utf8_for_sharp_flat = m_utf8;
        chord_notation = m_chordNotation;
    }

private:
    int m_utf8;
    int m_chordNotation;
};
} // namespace

// ---- Names ----

TEST(ScaleNames, LongNameUnderEveryNotationSetting)
{
    struct Row
    {
        int utf8;
        int chordNotation;
        Scale scale;
        const char* expected;
    };
    // These scales are built before any Notation object exists. The expected spelling must
    // therefore come from the globals in force when the name is asked for, not when the scale was
    // made.
    const Row rows[] = {
        {1, 0, RawScale("Dorian", {0, 2, 3, 5, 7, 9, 10}, 2), "D Dorian"},
        // The key decides between sharps and flats under chord notation 0.
        {1, 0, RawScale("Major", kMajor, 10), "B\u266D Major"},
        {1, 0, RawScale("Major", kMajor, 6), "F\u266F Major"},
        {1, 0, RawScale("Minor", kMinor, 3), "D\u266F Minor"}, // the minor key table
        {1, 0, RawScale("Minor", kMinor, 5), "F Minor"},
        {0, 0, RawScale("Major", kMajor, 10), "Bb Major"},
        // Fixed sharps and fixed flats.
        {1, 1, RawScale("Major", kMajor, 10), "A\u266F Major"},
        {0, 2, RawScale("Major", kMajor, 6), "Gb Major"},
        // An unknown name answers -1, which is not the flat answer 1: sharps.
        {0, 0, RawScale("Blues", {0, 3, 5, 6, 7, 10}, 1), "C# Blues"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.expected);
        // Lives for one pass of the loop, so each row starts from the original globals and not
        // from those of the row before.
        Notation notation(row.utf8, row.chordNotation);
        EXPECT_STREQ(row.expected, row.scale.GetLongName().String());
        EXPECT_STREQ(row.expected, row.scale.GetName().String());
    }
}

TEST(ScaleNames, AutomaticScaleName)
{
    Scale automatic = RawScale("Auto", kMajor);
    EXPECT_STREQ("Auto", automatic.GetLongName().String());

    // The chord has three notes but an empty name; it is the missing name that the "Wrong Chord!"
    // text answers to.
    BasicChord nameless = ChordOf("", {0, 4, 7}, 0);
    automatic.PrepareAutoScale(&nameless);
    // PrepareAutoScale replaces the name with that of the chosen scale, or clears it when there is
    // no database. The name has to be put back to "Auto" before the automatic form of the long
    // name can appear.
    automatic.name = "Auto";
    EXPECT_STREQ("Auto (Wrong Chord!)", automatic.GetLongName().String());

    BasicChord major;
    major.SetToCMajor();
    automatic.PrepareAutoScale(&major);
    automatic.name = "Auto";
    // Built from the chord's own long name, so the test fixes only the "Auto (...)" wrapping and
    // not how a chord spells itself.
    const std::string expected =
        std::string("Auto (") + major.GetLongName(0, &automatic).String() + ")";
    EXPECT_EQ(expected, automatic.GetLongName().String());

    // A chord marked invalid gives the bare name.
    major.valid = 0;
    automatic.PrepareAutoScale(&major);
    automatic.name = "Auto";
    EXPECT_STREQ("Auto", automatic.GetLongName().String());
}

TEST(ScaleNames, StyledNoteList)
{
    Notation notation(0, 0);
    BasicChord chord;
    chord.SetToCMajor();
    Scale cMajor = RawScale("Major", kMajor);
    chord.RenderNotes(&cMajor);
    // Only the chord's notes C, E and G get the tags. The calls below pass no chord, so their tags
    // must not show up at all, and the accidentals follow the key: sharps for E major, a flat for
    // F major.
    EXPECT_STREQ("<b>C</b>, D, <b>E</b>, F, <b>G</b>, A, B",
                 cMajor.GetScaleNotesStyledText(&chord, "<b>", "</b>").String());
    EXPECT_STREQ("E, F#, G#, A, B, C#, D#",
                 RawScale("Major", kMajor, 4).GetScaleNotesStyledText(nullptr, "<", ">").String());
    EXPECT_STREQ("F, G, A, Bb, C, D, E",
                 RawScale("Major", kMajor, 5).GetScaleNotesStyledText(nullptr, "<", ">").String());
    // A default scale holds no notes, so the text is empty even though a chord is given.
    EXPECT_STREQ("", Scale().GetScaleNotesStyledText(&chord, "<", ">").String());
}

TEST(ScaleNames, ModeIndexAndSortOrder)
{
    struct Row
    {
        const char* name;
        int notes;
        int modeIndex;
        int sortOrder;
    };
    // The mode index needs the exact case, while the sort order accepts a whole name in other
    // case: "major" gives -1 but still sorts at 0. Church modes sort at 20 plus their index
    // (Phrygian 20 + 2), names that contain a mode at 40 plus it (Lydian Dominant 40 + 3).
    // Unmatched names get 100 with seven notes, otherwise 200 plus the note count, as Hirajoshi
    // with 200 + 5.
    const Row rows[] = {
        {"Major", 7, 0, 0},
        {"major", 7, -1, 0},
        {"Minor", 7, 5, 1},
        {"Harmonic Major", 7, -1, 10},
        {"HARMONIC MINOR", 7, -1, 11},
        {"Melodic Major", 7, -1, 12},
        {"Melodic Minor", 7, -1, 13},
        {"Ionian", 7, 0, 20},
        {"Phrygian", 7, 2, 22},
        {"Aeolian", 7, 5, 25},
        {"locrian", 7, -1, 26},
        {"Bebop Major", 8, -1, 30},
        {"Hungarian Minor", 7, -1, 31},
        {"Bebop major", 8, -1, 208}, // containment is case-sensitive
        {"Lydian Dominant", 7, -1, 43},
        {"Locrian #2", 7, -1, 46},
        {"Persian", 7, -1, 100},
        {"Hirajoshi", 5, -1, 205},
        {"Chromatic", 12, -1, 212},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The notes are just the first entries of the chromatic scale, so "Major" holds 0 to 6
        // here. Name and note count alone must decide both results.
        Scale scale = RawScale(
            row.name, std::vector<short>(kChromatic.begin(), kChromatic.begin() + row.notes));
        EXPECT_EQ(row.modeIndex, scale.GetModeIndex());
        EXPECT_EQ(row.sortOrder, scale.GetSortOrder());
    }
}

// ---- Selecting a scale ----

TEST(ScaleSelection, ByText)
{
    scale_test::FactoryDatabases databases;
    struct Row
    {
        const char* text;
        const char* name;
        int root;
    };
    // The root is the letter's pitch plus or minus the accidental: Eb is 4 - 1 = 3, Cb is 0 - 1 =
    // -1 and B# is 11 + 1 = 12. H counts as 11, and characters ahead of the first note letter are
    // skipped.
    const Row rows[] = {
        {"  eb Minor", "Minor", 3},
        {"xyz G Mixolydian", "Mixolydian", 7},
        {"Cb Major", "Major", -1}, // not reduced
        {"B# Major", "Major", 12},
        {"H Dorian", "Dorian", 11},
        {"f# harmonic minor", "Harmonic Minor", 6},
        {"D", "Lydian", 2}, // no name: only the root changes
        {"A Unknown Scale", "Lydian", 9},
        {"12 34", "Lydian", 5}, // no note letter: unchanged
        {"", "Lydian", 5},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        // Starts as Lydian on 5, a name and root that no successful row produces, so a field left
        // alone can be told from one that was set.
        Scale scale = RawScale("Lydian", {0, 2, 4, 6, 7, 9, 11}, 5);
        scale.SetTo(row.text);
        EXPECT_STREQ(row.name, scale.name.String());
        EXPECT_EQ(row.root, scale.baseNote);
    }
    Scale scale;
    scale.SetTo("Dorian", 14);
    EXPECT_STREQ("Dorian", scale.name.String());
    EXPECT_EQ(14, scale.baseNote); // taken as given
    // The cast gives the null a pointer type for choosing the overload. A null text leaves the
    // root at 14.
    scale.SetTo(static_cast<const char*>(nullptr));
    EXPECT_EQ(14, scale.baseNote);
}

// ---- Classification ----

TEST(ScaleKinds, FitsScaleKind)
{
    const std::vector<short> harmonicMinor = {0, 2, 3, 5, 7, 8, 11};
    const std::vector<short> melodicMajor = {0, 2, 4, 5, 7, 8, 10};
    struct Row
    {
        const char* what;
        Scale scale;
        int kind;
        bool fits;
    };
    // Kinds are bits and a scale fits when one of the set bits accepts it: 15 joins 0x01, 0x02,
    // 0x04 and 0x08, and Phrygian passes through 0x08. Several kinds test both name and notes, but
    // the two need not agree: "Major" with minor notes passes 0x01, and "Dorian" with the Ionian
    // pattern passes 0x08.
    const Row rows[] = {
        {"major and minor", RawScale("major", kMajor), 0x01, true},
        {"minor notes named Major", RawScale("Major", kMinor), 0x01, true},
        {"Ionian is no major", RawScale("Ionian", kMajor), 0x01, false},
        {"harmonic", RawScale("My harmonic minor", harmonicMinor), 0x02, true},
        {"harmonic name, other notes", RawScale("Harmonic Minor", kMinor), 0x02, false},
        {"melodic", RawScale("Melodic Major", melodicMajor), 0x04, true},
        {"Dorian named, Ionian pattern", RawScale("Dorian", kMajor), 0x08, true},
        {"mode pattern, other name", RawScale("Modal", kMajor), 0x08, false},
        {"chromatic", RawScale("Chromatic", kChromatic), 0x10, true},
        {"None", RawScale("none", kChromatic), 0x10, true},
        {"chromatic named otherwise", RawScale("Twelve", kChromatic), 0x10, false},
        {"others: C major", RawScale("Major", kMajor), 0x20, true},
        {"others: not None", RawScale("None", kChromatic), 0x20, false},
        {"seven notes", RawScale("Persian", {0, 1, 4, 5, 6, 8, 11}), 0x80, true},
        {"not seven", RawScale("Blues", {0, 3, 5, 6, 7, 10}), 0x80, false},
        {"every scale", RawScale("Blues", {0, 3, 5, 6, 7, 10}), 255, true},
        {"no kind", RawScale("Major", kMajor), 0, false},
        {"church and harmonic", RawScale("Phrygian", {0, 1, 3, 5, 7, 8, 10}), 15, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.fits,
                  Scale::IsScaleFitsScaleKind(&row.scale, static_cast<scale_kind>(row.kind)));
    }
    // A null scale fits nothing, even under 255, which accepts the six-note Blues above.
    EXPECT_FALSE(Scale::IsScaleFitsScaleKind(nullptr, 255));
}

TEST(ScaleKinds, MajorOrMinorSet)
{
    struct Row
    {
        std::vector<short> notes;
        int expected;
    };
    // The result is 1 when the set contains all major notes, 2 for all minor notes and 0
    // otherwise. Size matters too: the eight-note row contains the whole major scale and still
    // gives 0.
    const Row rows[] = {
        {{0, 1, 2, 4, 5, 7, 8, 9, 11}, 1},           // nine notes over major
        {{0, 2, 3, 5, 6, 7, 8, 10, 11}, 2},          // nine notes over minor
        {{0, 2, 3, 4, 5, 7, 8, 9, 10, 11}, 1},       // both: major first
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0}, // twelve do not count
        {{0, 2, 4, 5, 7, 8, 9, 11}, 0},              // eight do not count
        {{0, 1, 2, 3, 4, 6, 7, 8, 10}, 0},           // neither
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, RawScale("Set", row.notes).IsMajorOrMinorSet());
}

// ---- The automatic scale ----

TEST(ScaleAuto, ChoosesTheFirstFittingScale)
{
    scale_test::FactoryDatabases databases;
    struct Row
    {
        const char* what;
        std::vector<short> chord;
        short root;
        const char* scale;
        short baseNote;
    };
    // Candidates are tried in a fixed order and the first that holds every chord offset wins. For
    // {0, 4, 7, 10}, Major and Harmonic Major lack 10, Minor and Harmonic Minor lack 4, so Melodic
    // Major is chosen. Offsets are reduced to an octave (14 becomes 2) and so is the root (-3
    // becomes 9).
    const Row rows[] = {
        {"major triad", {0, 4, 7}, 0, "Major", 0},
        {"minor triad on A", {0, 3, 7}, 9, "Minor", 9},
        {"diminished", {0, 3, 6}, 11, "Locrian", 11},
        {"augmented", {0, 4, 8}, 0, "Harmonic Major", 0},
        {"dominant seventh", {0, 4, 7, 10}, 7, "Melodic Major", 7},
        {"minor major seventh", {0, 3, 7, 11}, 0, "Harmonic Minor", 0},
        {"minor sixth", {0, 3, 7, 9}, 2, "Melodic Minor", 2},
        {"sus b2 b5", {0, 1, 6}, 0, "Locrian", 0},
        {"ninth stored as 14", {0, 4, 7, 14}, 0, "Major", 0},
        {"no scale fits", {0, 1, 2}, 0, "Major", 0},
        {"negative root", {0, 4, 7}, -3, "Major", 9},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Starts as a minor scale on 5 with one no-chord bass note, so the checks can tell
        // replaced fields from the no-chord data, which must survive.
        Scale scale = RawScale("Auto", kMinor, 5);
        scale.noChordBaseCount = 1;
        scale.noChordBase[0] = 11;
        BasicChord chord = ChordOf("Chord", row.chord, row.root);
        chord.position = 768;
        chord.length = 1024;
        scale.PrepareAutoScale(&chord);
        EXPECT_STREQ(row.scale, scale.name.String());
        EXPECT_EQ(row.baseNote, scale.baseNote);
        EXPECT_EQ(NotesOf(*databases.Scales().FindScale(row.scale, false)), NotesOf(scale));
        EXPECT_EQ(768, scale.position);
        EXPECT_EQ(1024, scale.length);
        EXPECT_EQ(1, scale.noChordBaseCount); // kept
        // An ASSERT, because the next check dereferences the automatic chord.
        ASSERT_TRUE(scale.HasValidAutoChord());
        EXPECT_EQ(row.chord.size(), static_cast<size_t>(scale.AutoChord()->noteCount));
        // The degree map follows the new root.
        EXPECT_EQ(0, scale.degreeMap[(row.baseNote + 12) % 12].degree);
    }
}

TEST(ScaleAuto, EveryCandidateScaleHasTheMaskOfItsTable)
{
    // The candidate table as written down for the automatic scale: masks put
    // the chord root in bit 0, and each mask is the set of its pitch classes.
    struct Row
    {
        const char* name;
        int mask;
        std::vector<short> pitchClasses;
    };
    // The row order is part of the data: the shape loop below takes the first match, so moving a
    // row changes the expected choices.
    const Row rows[] = {
        {"Major", 0xAB5, {0, 2, 4, 5, 7, 9, 11}},
        {"Minor", 0x5AD, {0, 2, 3, 5, 7, 8, 10}},
        {"Harmonic Major", 0x9B5, {0, 2, 4, 5, 7, 8, 11}},
        {"Harmonic Minor", 0x9AD, {0, 2, 3, 5, 7, 8, 11}},
        {"Melodic Major", 0x5B5, {0, 2, 4, 5, 7, 8, 10}},
        {"Melodic Minor", 0xAAD, {0, 2, 3, 5, 7, 9, 11}},
        {"Dorian", 0x6AD, {0, 2, 3, 5, 7, 9, 10}},
        {"Phrygian", 0x5AB, {0, 1, 3, 5, 7, 8, 10}},
        {"Lydian", 0xAD5, {0, 2, 4, 6, 7, 9, 11}},
        {"Mixolydian", 0x6B5, {0, 2, 4, 5, 7, 9, 10}},
        {"Locrian", 0x56B, {0, 1, 3, 5, 6, 8, 10}},
    };
    scale_test::FactoryDatabases databases;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Rebuilt from the listed pitch classes, so a slip in either the hex mask or the list is
        // caught before the mask is used.
        int mask = 0;
        for (short pc : row.pitchClasses)
            mask |= 1 << pc;
        ASSERT_EQ(row.mask, mask); // the table itself
        // The factory library's scale of that name holds those pitch classes
        // (its own mask runs the other way, C in bit 11).
        const Scale* stored = databases.Scales().FindScale(row.name, false);
        ASSERT_NE(nullptr, stored);
        // Bit pc moves to bit 11 - pc. Major 0xAB5 becomes 0xAD5, which is also the unreversed
        // mask of Lydian in this table, so mixing up the two directions would confuse real scales.
        int reversed = 0;
        for (int pc = 0; pc < 12; pc++)
            reversed |= ((row.mask >> pc) & 1) << (11 - pc);
        EXPECT_EQ(reversed, stored->GetMask());
    }

    // Every chord shape (each set of offsets 0..11) gets the first scale of
    // the table whose mask holds all its offsets, else "Major": any bit added
    // to or taken from any mask changes the choice for some shape.
    for (int shape = 1; shape < 0x1000; shape++)
    {
        const char* expected = "Major";
        for (const Row& row : rows)
        {
            // True when no offset lies outside the mask. The shape {0, 4, 7, 10} is 0x491: against
            // Major 0xAB5 bit 0x400 is left over, against Melodic Major 0x5B5 nothing is.
            if ((shape & ~row.mask) == 0)
            {
                expected = row.name;
                break;
            }
        }
        std::vector<short> offsets;
        for (short pc = 0; pc < 12; pc++)
        {
            if (shape & (1 << pc))
                offsets.push_back(pc);
        }
        Scale scale = RawScale("Auto", kMinor);
        const BasicChord chord = ChordOf("Shape", offsets, 0);
        scale.PrepareAutoScale(&chord);
        // ASSERT stops at the first wrong shape instead of reporting up to 4095 of them. In the
        // printed mask, bit n stands for offset n.
        ASSERT_STREQ(expected, scale.name.String()) << "offsets mask 0x" << std::hex << shape;
    }
}

TEST(ScaleAuto, NullChordAndChordWithoutNotes)
{
    scale_test::FactoryDatabases databases;
    BasicChord major = ChordOf("Major", {0, 4, 7}, 0);
    Scale scale = RawScale("Auto", kMinor, 5);
    scale.PrepareAutoScale(&major);
    // Makes sure a chord is held first; otherwise the null call below could not show that it drops
    // one.
    ASSERT_TRUE(scale.HasValidAutoChord());

    scale.PrepareAutoScale(nullptr);
    EXPECT_FALSE(scale.HasValidAutoChord());
    EXPECT_STREQ("Major", scale.name.String());

    // A chord without notes still hands over its position, but it does not count as a valid
    // automatic chord and the choice falls back to "Major".
    BasicChord empty;
    empty.position = 256;
    scale.PrepareAutoScale(&empty);
    EXPECT_EQ(256, scale.position);
    EXPECT_STREQ("Major", scale.name.String());
    EXPECT_FALSE(scale.HasValidAutoChord());

    // Copies carry the chord; plain scales carry none.
    scale.PrepareAutoScale(&major);
    const Scale copy(scale);
    // Must come before the pointer comparison: a copy with no chord at all would also differ from
    // the original's pointer.
    ASSERT_NE(nullptr, copy.AutoChord());
    EXPECT_NE(scale.AutoChord(), copy.AutoChord());
    Scale plain = RawScale("Major", kMajor);
    // Assigning over an existing scale goes through the assignment operator, which must not create
    // a chord when the source has none.
    plain = RawScale("Minor", kMinor);
    EXPECT_EQ(nullptr, plain.AutoChord());
}

TEST(ScaleAuto, WithoutTheDatabaseTheScaleIsEmpty)
{
    // The global is put back by hand, so nothing between here and the restore may leave the test
    // early; the checks wait until after it.
    ScaleDB* saved = scale_database;
    scale_database = nullptr;
    BasicChord major = ChordOf("Major", {0, 4, 7}, 2);
    Scale scale = RawScale("Auto", kMinor, 5);
    scale.PrepareAutoScale(&major);
    scale_database = saved;
    EXPECT_STREQ("", scale.name.String());
    EXPECT_EQ(0, scale.noteCount);
    // The root still comes from the chord, although name and notes of the former minor scale are
    // cleared.
    EXPECT_EQ(2, scale.baseNote);
}
