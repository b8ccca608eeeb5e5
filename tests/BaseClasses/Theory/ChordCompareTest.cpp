#include "BasicChord.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ChordTestSupport.h"
#include "PString.h"
#include "Scale.h"

namespace
{

const short kMajorOffsets[7] = {0, 2, 4, 5, 7, 9, 11};
const short kMinorOffsets[7] = {0, 2, 3, 5, 7, 8, 10};

BasicChord Chord(const char* name, std::initializer_list<int> notes, int root = 0)
{
    BasicChord chord;
    chord.name = name;
    for (int n : notes)
        chord.notes[chord.noteCount++] = static_cast<int16_t>(n);
    chord.root = static_cast<int16_t>(root);
    return chord;
}

BasicChord Degree(const char* name, std::initializer_list<int> notes, int degree)
{
    BasicChord chord = Chord(name, notes, degree);
    chord.degreeForm = 1;
    return chord;
}

std::vector<int> NotesOf(const BasicChord& chord)
{
    return std::vector<int>(chord.notes, chord.notes + chord.noteCount);
}

class ChordCompare : public ::testing::Test
{
protected:
    Scale m_cMajor{"Major", 7, kMajorOffsets};
    Scale m_cMinor{"Minor", 7, kMinorOffsets};
};

TEST_F(ChordCompare, EqualityStrengths)
{
    BasicChord g = Chord("Major", {0, 4, 7}, 7);
    BasicChord five = Degree("Major", {0, 4, 7}, 4);
    EXPECT_TRUE(g.EqualsTo(&five, &m_cMajor));
    EXPECT_TRUE(five.EqualsTo(&g, &m_cMajor));
    EXPECT_FALSE(g.EqualsTo(&five, nullptr)); // raw roots 7 and 4
    EXPECT_FALSE(g.EqualsTo(nullptr, &m_cMajor));

    // Octave, bass and names are not compared by EqualsTo.
    BasicChord other = Chord("Other name", {0, 4, 7}, 7);
    other.octave = 2;
    other.bass = 11;
    EXPECT_TRUE(g.EqualsTo(&other, nullptr));
    EXPECT_FALSE(g.EqualsToWithBassNote(&other, nullptr));
    other.bass = -1;
    EXPECT_TRUE(g.EqualsToWithBassNote(&other, nullptr));

    // With the inversion: the inversion texts must match too.
    BasicChord inverted = g;
    inverted.SetUniversalVoicing(PString("1ST INV@1;0;0"));
    EXPECT_FALSE(g.EqualsToWithInversion(&inverted));
    EXPECT_TRUE(inverted.EqualsToWithInversion(&inverted));

    // With a scale: root pitch classes and names.
    EXPECT_TRUE(g.EqualsToWithInversion(&five, &m_cMajor));
    EXPECT_FALSE(g.EqualsToWithInversion(&other, &m_cMajor));
    BasicChord emptyA, emptyB;
    emptyA.root = 5;
    EXPECT_TRUE(emptyA.EqualsToWithInversion(&emptyB, &m_cMajor)); // no notes: root 0
    EXPECT_FALSE(g.EqualsToWithInversion(nullptr, &m_cMajor));
}

TEST_F(ChordCompare, SameAs)
{
    BasicChord a = Chord("Major", {0, 4, 7}, 2);
    BasicChord b = a;
    EXPECT_TRUE(a.SameAs(&b));
    EXPECT_FALSE(a.SameAs(nullptr));
    BasicChord empty1, empty2;
    EXPECT_TRUE(empty1.SameAs(&empty2));
    EXPECT_FALSE(a.SameAs(&empty1));
    EXPECT_FALSE(empty1.SameAs(&a));

    b.bassAlteration = 1;
    EXPECT_FALSE(a.SameAs(&b));
    b = a;
    b.SetUniversalVoicing(PString("1ST INV@1;0;0"));
    EXPECT_FALSE(a.SameAs(&b));
    // An inversion without text compares as its "Custom@" text.
    BasicChord custom = a;
    BasicChord::ConvertTextToInversion("1;0;0", custom.inversion);
    BasicChord customText = a;
    customText.SetUniversalVoicing(PString("Custom@1;0;0"));
    EXPECT_TRUE(custom.SameAs(&customText));
    EXPECT_EQ(custom.voicingText, PString("Custom@1;0;0"));
}

TEST_F(ChordCompare, ContainmentAndExtension)
{
    BasicChord cmaj7 = Chord("Major 7th", {0, 4, 7, 11});
    BasicChord c = Chord("Major", {0, 4, 7});
    BasicChord em = Chord("Minor", {0, 3, 7}, 4);
    int added = -1;
    EXPECT_TRUE(cmaj7.IsChildOf(&c, &added));
    EXPECT_EQ(added, 1);
    EXPECT_FALSE(c.IsChildOf(&cmaj7, nullptr));
    // Found by pitch class of the offsets: 16 is the 4 an octave up.
    BasicChord wide = Chord("wide", {0, 7, 16, 23});
    EXPECT_TRUE(wide.IsChildOf(&c, nullptr));

    EXPECT_TRUE(cmaj7.Contains(&em, &m_cMajor));
    EXPECT_TRUE(cmaj7.Contains(&c, &m_cMajor));
    EXPECT_FALSE(c.Contains(&cmaj7, &m_cMajor)); // fewer notes
    EXPECT_FALSE(cmaj7.Contains(nullptr, &m_cMajor));
    BasicChord d = Chord("Major", {0, 4, 7}, 2);
    EXPECT_FALSE(cmaj7.Contains(&d, &m_cMajor));

    EXPECT_TRUE(cmaj7.IsExtensionOf(&c, nullptr));
    EXPECT_FALSE(c.IsExtensionOf(&cmaj7, nullptr));
    EXPECT_FALSE(cmaj7.IsExtensionOf(&em, nullptr));
    BasicChord one = Degree("Major", {0, 4, 7}, 0);
    EXPECT_TRUE(cmaj7.IsExtensionOf(&one, &m_cMajor));
}

TEST_F(ChordCompare, NotesAndMembership)
{
    BasicChord c = Chord("Major", {0, 4, 7});
    c.AddNote(5);
    EXPECT_EQ(NotesOf(c), (std::vector<int>{0, 4, 5, 7}));
    c.AddNote(4);
    EXPECT_EQ(NotesOf(c), (std::vector<int>{0, 4, 5, 7}));
    c.AddNote(14);
    EXPECT_EQ(NotesOf(c), (std::vector<int>{0, 4, 5, 7, 14}));
    c.RemoveNote(5);
    c.RemoveNote(14);
    c.RemoveNote(4);
    EXPECT_EQ(NotesOf(c), (std::vector<int>{0, 7}));
    c.RemoveNote(3);
    EXPECT_EQ(NotesOf(c), (std::vector<int>{0, 7}));

    // A full chord takes no further note.
    BasicChord full;
    for (int i = 0; i < BasicChord::kMaxNotes; ++i)
        full.AddNote(static_cast<short>(2 * i));
    ASSERT_EQ(full.noteCount, BasicChord::kMaxNotes);
    full.AddNote(1);
    full.AddNote(100);
    EXPECT_EQ(full.noteCount, BasicChord::kMaxNotes);
    EXPECT_EQ(full.notes[1], 2);

    BasicChord e = Chord("Minor", {0, 3, 7}, 4);
    int index = -1;
    EXPECT_TRUE(e.IncludesNote(71, nullptr, &index)); // B
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(e.IncludesNote(60, nullptr, nullptr));
    BasicChord three = Degree("Minor", {0, 3, 7}, 2); // iii of C major: E G B
    EXPECT_TRUE(three.IncludesNote(67, &m_cMajor, &index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(BasicChord().IncludesNote(60, nullptr, nullptr));

    EXPECT_EQ(e.LocateNoteIndexDoNotUseBaseNote(7), 2);
    EXPECT_EQ(e.LocateNoteIndexDoNotUseBaseNote(15), 1); // by pitch class
    EXPECT_EQ(e.LocateNoteIndexDoNotUseBaseNote(5), -1);

    BasicChord am = Chord("Minor", {0, 3, 7}, 9);
    BasicChord cmaj = Chord("Major", {0, 4, 7}, 0);
    EXPECT_EQ(BasicChord::CountCommonNotes(&am, &cmaj, nullptr), 2); // C and E
    EXPECT_EQ(BasicChord::CountCommonNotes(&am, nullptr, nullptr), 0);
    BasicChord noNotes;
    EXPECT_EQ(BasicChord::CountCommonNotes(&am, &noNotes, nullptr), 0);
    // A degree root counts as the scale's offset at that degree.
    BasicChord six = Degree("Minor", {0, 3, 7}, 5);
    EXPECT_EQ(BasicChord::CountCommonNotes(&six, &cmaj, &m_cMajor), 2);
}

TEST_F(ChordCompare, ExtensionNotesPresent)
{
    struct Case
    {
        std::initializer_list<int> notes;
        int kind;
        bool present;
        int which; // -1: the out-parameter stays untouched
    };
    const Case cases[] = {
        {{0, 4, 7, 10}, 7, true, 10},     {{0, 4, 7, 10, 11}, 7, true, 11},
        {{0, 4, 7, 17}, 11, true, 17},    {{0, 4, 7, 16, 18}, 11, true, 18},
        {{0, 3, 7}, 3, true, 3},          {{0, 3, 4, 7}, 3, true, 4},
        {{0, 4, 6, 8}, 5, true, 8},       {{0, 2, 7}, 2, true, -1},
        {{0, 4, 7, 9}, 6, true, -1},      {{0, 4, 7, 21}, 13, true, 21},
        {{0, 4, 7, 13, 15}, 9, true, 15}, {{0, 4, 7}, 7, false, -1},
        {{0, 4, 7, 22}, 7, false, -1},    {{0, 4, 7, 10}, 8, false, -1},
    };
    for (const Case& c : cases)
    {
        const BasicChord chord = Chord("x", c.notes);
        int which = -1;
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(chord.HasExtensionNote(c.kind, &which), c.present);
        EXPECT_EQ(which, c.which);
    }
}

TEST_F(ChordCompare, DegreeGuesses)
{
    struct Case
    {
        int offset;
        int degree;
        int alteration;
    };
    const Case cases[] = {
        {0, 1, 0},  {1, 2, -1}, {4, 3, 0},   {6, 5, -1},  {8, 5, 1},  {10, 7, -1}, {-2, 7, -1},
        {12, 8, 0}, {15, 9, 1}, {17, 11, 0}, {21, 13, 1}, {26, 9, 0}, {22, 7, -1}, {-13, 7, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        signed char alteration = 99;
        EXPECT_EQ(BasicChord::GuessChordNoteDegreeForOffset(c.offset, alteration), c.degree);
        EXPECT_EQ(alteration, c.alteration);
    }

    BasicChord chord = Chord("9th", {0, 4, 7, 10, 14});
    chord.RenderNotes(&m_cMajor);
    signed char alteration = 99;
    EXPECT_EQ(chord.GuessChordNoteDegree(0, alteration), 1);
    EXPECT_EQ(chord.GuessChordNoteDegree(3, alteration), 7);
    EXPECT_EQ(alteration, -1);
    EXPECT_EQ(chord.GuessChordNoteDegree(-1, alteration), 9); // the top note
    EXPECT_EQ(alteration, 0);
    EXPECT_EQ(chord.GuessChordNoteDegree(-1000, alteration), 1); // index 0
    EXPECT_EQ(BasicChord().GuessChordNoteDegree(2, alteration), 1);

    struct Span
    {
        std::initializer_list<int> notes;
        int degree;
    };
    const Span spans[] = {{{0, 4, 7}, 5},   {{0, 4, 9}, 6},  {{0, 4, 7, 10}, 7},
                          {{0, 4, 12}, 8},  {{0, 4, 14}, 9}, {{0, 4, 17}, 11},
                          {{0, 4, 21}, 13}, {{0, 23}, 0},    {{2, 10}, 5}};
    for (const Span& s : spans)
        EXPECT_EQ(Chord("x", s.notes).GetDegree(), s.degree);
    EXPECT_EQ(BasicChord().GetDegree(), 0);
}

class ChordExtensions : public chord_test::FactoryChordsTest
{
protected:
    Scale m_cMajor{"Major", 7, kMajorOffsets};
    Scale m_cMinor{"Minor", 7, kMinorOffsets};
};

TEST_F(ChordExtensions, AddingFollowsTheScaleAndRenames)
{
    BasicChord c;
    ASSERT_EQ(DB()->FindChord("Major", &c), 0);
    c.SetExtensionNote(7, true, &m_cMajor);
    EXPECT_EQ(NotesOf(c), (std::vector<int>{0, 4, 7, 11})); // 10 is not in C major
    BasicChord maj7;
    ASSERT_EQ(DB()->FindChord("Major 7th", &maj7), 0);
    EXPECT_EQ(c.name, maj7.name);
    EXPECT_EQ(c.octave, -1);

    BasicChord minorKey;
    ASSERT_EQ(DB()->FindChord("Major", &minorKey), 0);
    minorKey.SetExtensionNote(7, true, &m_cMinor);
    EXPECT_EQ(NotesOf(minorKey), (std::vector<int>{0, 4, 7, 10}));

    // Removing takes every offset of the kind and renames again.
    c.SetExtensionNote(7, false, &m_cMajor);
    EXPECT_EQ(NotesOf(c), (std::vector<int>{0, 4, 7}));
    EXPECT_EQ(c.name, PString("Major"));

    // Without a scale nothing is added; other kinds change nothing.
    BasicChord plain;
    ASSERT_EQ(DB()->FindChord("Major", &plain), 0);
    plain.SetExtensionNote(9, true, nullptr);
    EXPECT_EQ(NotesOf(plain), (std::vector<int>{0, 4, 7}));
    plain.SetExtensionNote(5, true, &m_cMajor);
    EXPECT_EQ(NotesOf(plain), (std::vector<int>{0, 4, 7}));

    // A ninth on D minor in C major: 14 (E) is in the scale.
    BasicChord dm;
    ASSERT_EQ(DB()->FindChord("Minor", &dm), 0);
    dm.root = 2;
    dm.SetExtensionNote(9, true, &m_cMajor);
    EXPECT_EQ(NotesOf(dm), (std::vector<int>{0, 3, 7, 14}));
    EXPECT_EQ(dm.root, 2);
}

// The note names of a chord in note order, from the root it resolves to on
// the scale.
std::string PitchNames(const BasicChord& chord, const Scale* scale)
{
    static const char* const kNames[12] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                           "F#", "G",  "G#", "A",  "Bb", "B"};
    std::string out;
    const int root = chord.ResolvedRoot(scale);
    for (int i = 0; i < chord.noteCount; i++)
        out += std::string(i > 0 ? " " : "") + kNames[((root + chord.notes[i]) % 12 + 12) % 12];
    return out;
}

// An extension is chosen above the chord's root on the scale, and the chord
// is named anew on that same root: a degree chord's root is its degree's
// note, not the degree number. Each row adds one kind to the triad; the
// first candidate in the scale wins (7: minor, then major seventh; 9:
// major, minor, augmented ninth; 11: perfect, diminished, augmented; 13:
// major, minor, augmented thirteenth).
TEST_F(ChordExtensions, DegreeChordsTakeTheExtensionOfTheirDegreesRoot)
{
    Scale aMinor{"Minor", 7, kMinorOffsets};
    aMinor.SetBaseNote(9);
    struct Row
    {
        const char* chord;
        Scale* scale;
        const char* with[4]; // kinds 7, 9, 11, 13
    };
    const Row rows[] = {
        {"I", &m_cMajor, {"C E G B", "C E G D", "C E G F", "C E G A"}},
        {"IIm", &m_cMajor, {"D F A C", "D F A E", "D F A G", "D F A B"}},
        {"IIIm", &m_cMajor, {"E G B D", "E G B F", "E G B A", "E G B C"}},
        // Bb is not in C major, but A (the diminished eleventh) is.
        {"IV", &m_cMajor, {"F A C E", "F A C G", "F A C A", "F A C D"}},
        {"V", &m_cMajor, {"G B D F", "G B D A", "G B D C", "G B D E"}},
        {"VIm", &m_cMajor, {"A C E G", "A C E B", "A C E D", "A C E F"}},
        {"VIIdim", &m_cMajor, {"B D F A", "B D F C", "B D F E", "B D F G"}},
        {"bVII", &m_cMajor, {"Bb D F A", "Bb D F C", "Bb D F D", "Bb D F G"}},
        {"Im", &aMinor, {"A C E G", "A C E B", "A C E D", "A C E F"}},
        {"IIdim", &aMinor, {"B D F A", "B D F C", "B D F E", "B D F G"}},
        {"III", &aMinor, {"C E G B", "C E G D", "C E G F", "C E G A"}},
        {"IVm", &aMinor, {"D F A C", "D F A E", "D F A G", "D F A B"}},
        {"Vm", &aMinor, {"E G B D", "E G B F", "E G B A", "E G B C"}},
        {"VI", &aMinor, {"F A C E", "F A C G", "F A C A", "F A C D"}},
        {"VII", &aMinor, {"G B D F", "G B D A", "G B D C", "G B D E"}},
        // Absolute chords name their root directly.
        {"G", &m_cMajor, {"G B D F", "G B D A", "G B D C", "G B D E"}},
        {"Dm", &aMinor, {"D F A C", "D F A E", "D F A G", "D F A B"}},
    };
    const int kinds[4] = {7, 9, 11, 13};
    for (const Row& row : rows)
    {
        for (int k = 0; k < 4; k++)
        {
            SCOPED_TRACE(std::string(row.chord) + " + " + std::to_string(kinds[k]));
            BasicChord chord(row.chord);
            ASSERT_EQ(chord.noteCount, 3);
            chord.SetExtensionNote(kinds[k], true, row.scale);
            EXPECT_EQ(PitchNames(chord, row.scale), row.with[k]);
        }
    }

    // Removing renames on the degree's note too: V7 without its seventh is G.
    BasicChord five("V7");
    ASSERT_EQ(five.degreeForm, 1);
    five.SetExtensionNote(7, false, &m_cMajor);
    EXPECT_EQ(PitchNames(five, &m_cMajor), "G B D");
}

} // namespace
