// Chord rendering on scales and modes, extension notes, access by index,
// nearest-note searches, and note and interval names under every notation
// setting.
#include "BasicChord.h"
#include "ChordTestSupport.h"
#include "PitchClass.h"
#include "Scale.h"
#include "TArray.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using chord_test::MakeChord;

namespace
{

// Builds a chord in degree form: root holds a zero-based scale degree instead of a pitch class, so
// degree 4 is V. The offsets stay semitones above the resolved root, which is why V of C major
// with {0, 4, 7} renders as 67, 71, 74. The alteration is narrowed to 8 bits, so callers must keep
// it small.
BasicChord Degree(short degree, std::initializer_list<short> offsets, int alteration = 0)
{
    BasicChord chord = MakeChord(offsets, degree);
    chord.degreeForm = 1;
    chord.rootAlteration = static_cast<int8_t>(alteration);
    return chord;
}

// Reads straight from the rendered array and ignores renderedCount, because the extension slots
// lie past that count. The caller must keep count within the array's size.
std::vector<short> Slots(const BasicChord& chord, int count)
{
    return std::vector<short>(chord.renderedNotes, chord.renderedNotes + count);
}

// Unlike Slots, this trusts the chord's own voicedCount, so a wrong count shows up as a vector of
// a different length.
std::vector<short> Voiced(const BasicChord& chord)
{
    return std::vector<short>(chord.voicedNotes, chord.voicedNotes + chord.voicedCount);
}

// Restores the notation globals a test changes.
class NotationSettings
{
public:
    // Takes the snapshot on construction, so an instance must be declared before the test's first
    // write to one of these globals.
    NotationSettings()
        : m_chordNotation(chord_notation), m_utf8(use_utf8_for_sharp_flat),
          m_baseOctave(base_octave), m_scheme(interval_naming_scheme)
    {
    }
    // Runs on each way out of the test, including the early return of a failed ASSERT, so tests
    // that follow in the same process see the settings they started with.
    ~NotationSettings()
    {
        chord_notation = m_chordNotation;
        use_utf8_for_sharp_flat = m_utf8;
        base_octave = m_baseOctave;
        interval_naming_scheme = m_scheme;
    }

private:
    int m_chordNotation, m_utf8, m_baseOctave, m_scheme;
};

} // namespace

// Rendering fills seven slots for these chords: their own notes first, then extensions picked to
// fit the scale. For V of C major the root is 60 + 7 = 67, and the slots after the triad are 77,
// 81, 84 and 86, which lie 10, 14, 17 and 19 semitones above it.
TEST(ChordRender, TriadsWithExtensionSlotsOnScales)
{
    Scale cMajor("Major", 0, nullptr);
    Scale cMinor("Minor", 0, nullptr);
    // The offsets vector is a temporary destroyed at the end of this declaration, so its pointer
    // is good only for the constructor call.
    Scale dorian("Dorian", 7, std::vector<short>{0, 2, 3, 5, 7, 9, 10}.data());
    dorian.SetBaseNote(2);
    struct Row
    {
        const char* what;
        BasicChord chord;
        Scale* scale;
        // The first seven rendered slots, chord notes and extensions together.
        std::vector<short> slots;
    };
    std::vector<Row> rows = {
        // 20 above the root is not in C major, 19 is.
        {"C on C major", MakeChord({0, 4, 7}), &cMajor, {60, 64, 67, 71, 74, 77, 79}},
        {"C on C minor", MakeChord({0, 4, 7}), &cMinor, {60, 64, 67, 70, 74, 77, 80}},
        {"C without scale", MakeChord({0, 4, 7}), nullptr, {60, 64, 67, 71, 74, 77, 81}},
        {"D minor on D dorian", MakeChord({0, 3, 7}, 2), &dorian, {62, 65, 69, 72, 76, 79, 81}},
        {"V of C major", Degree(4, {0, 4, 7}), &cMajor, {67, 71, 74, 77, 81, 84, 86}},
        {"bVII of C major", Degree(6, {0, 4, 7}, -1), &cMajor, {70, 74, 77, 81, 84, 86, 89}},
        // The 7th chord fills its own slot 3; the extensions start at 4.
        {"C7 octave 3", [] {
             // MakeChord takes no octave, so the lambda sets it before the row is built. Octave 3
             // puts the root at 12 * 3 = 36, while a chord left without an octave has its C at 60.
             BasicChord c = MakeChord({0, 4, 7, 10});
             c.octave = 3;
             return c;
         }(), &cMajor, {36, 40, 43, 46, 50, 53, 55}},
    };
    for (Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        row.chord.RenderNotes(row.scale);
        // The extension slots are filled but not counted: a triad reports 3 although slots 3 to 6
        // hold pitches too.
        EXPECT_EQ(row.chord.noteCount, row.chord.renderedCount);
        EXPECT_EQ(row.slots, Slots(row.chord, 7));
        // Without an inversion the voiced notes are the chord's own notes.
        EXPECT_EQ(Slots(row.chord, row.chord.noteCount), Voiced(row.chord));
    }
}

// A degree means nothing without a scale, so rendering then yields no notes and the lookups by
// index fall back to 60. With a scale, a degree outside its range is moved to the nearest end and
// written back to the chord: 9 becomes 6 and -1 becomes 0 on a seven-note scale.
TEST(ChordRender, DegreeFormNeedsAScaleAndIsClamped)
{
    BasicChord chord = Degree(9, {0, 4, 7});
    // A stale count other than zero, so that the check for 0 proves RenderNotes reset it instead
    // of leaving it alone.
    chord.renderedCount = 5;
    chord.RenderNotes(nullptr);
    EXPECT_EQ(0, chord.renderedCount);
    EXPECT_EQ(60, chord.NoteAtAbsolute(0, nullptr));
    EXPECT_EQ(60, chord.NoteAtAbsoluteOffsetFromHighest(-1, nullptr));

    Scale cMajor("Major", 0, nullptr);
    chord.RenderNotes(&cMajor);
    EXPECT_EQ(6, chord.root); // clamped and kept
    // Degree 6 of C major is B, so the major triad starts at 60 + 11 = 71.
    EXPECT_EQ((std::vector<short>{71, 75, 78}), Slots(chord, 3));
    BasicChord negative = Degree(-1, {0, 4, 7});
    negative.RenderNotes(&cMajor);
    EXPECT_EQ(0, negative.root);

    // Degree form with absolute notes: the notes as they are, no extensions.
    BasicChord absolute = Degree(2, {50, 57});
    absolute.absoluteNotes = 1;
    // A marker just past the two notes: it must survive the render, which shows that nothing is
    // written into the extension slots.
    absolute.renderedNotes[2] = 99;
    absolute.RenderNotes(nullptr);
    EXPECT_EQ((std::vector<short>{50, 57, 99}), Slots(absolute, 3));

    // Pitch-class form with absolute notes: extensions above root + octave part.
    BasicChord midi = MakeChord({48, 52, 55}, 0);
    midi.absoluteNotes = 1;
    midi.RenderNotes(&cMajor);
    // The extensions count from 60, the pitch of root 0 without an octave, and not from the lowest
    // note 48: 60 + 11, + 14, + 17 and + 19.
    EXPECT_EQ((std::vector<short>{48, 52, 55, 71, 74, 77, 79}), Slots(midi, 7));
}

// With n notes, an index is split into a position within the chord and a whole number of octaves,
// rounded downwards. For -4 on a triad the position is 2 and the octave -2, giving 67 - 24 = 43
// from the bottom. Counting from the highest note lands one octave higher for negative indices, so
// -1 is the top note 67 itself.
TEST(ChordRender, NotesByIndexContinueOctaveByOctave)
{
    BasicChord chord = MakeChord({0, 4, 7});
    struct Row
    {
        int index;
        short fromBottom;
        short fromTop;
    };
    // Indices past the last note wrap without climbing: 3 gives 60 again, not 72.
    const Row rows[] = {
        {0, 60, 60},   {2, 67, 67},   {3, 60, 60},  {-1, 55, 67},
        {-2, 52, 64},  {-3, 48, 60},  {-4, 43, 55}, {-300, -1140, -1128},
        {-301, -1145, -1133},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(row.fromBottom, chord.NoteAtAbsolute(row.index, nullptr));
        EXPECT_EQ(row.fromTop, chord.NoteAtAbsoluteOffsetFromHighest(row.index, nullptr));
    }
    // Far below -100 n the index stays inside the rendered notes.
    EXPECT_EQ(-11945, chord.NoteAtAbsolute(-3001, nullptr));
    // -3001 is -1001 * 3 + 2, so the note is 67 less 1000 octaves here and less 1001 octaves when
    // counted from the bottom.
    EXPECT_EQ(-11933, chord.NoteAtAbsoluteOffsetFromHighest(-3001, nullptr));
    // A chord without notes must not be used as a divisor or indexed, so both lookups answer with
    // 60.
    EXPECT_EQ(60, BasicChord().NoteAtAbsolute(0, nullptr));
    EXPECT_EQ(60, BasicChord().NoteAtAbsoluteOffsetFromHighest(-1, nullptr));
}

TEST(ChordRender, RootAndBassPitches)
{
    Scale cMajor("Major", 0, nullptr);
    BasicChord c = MakeChord({0, 4, 7}, 14);
    // For the root pitch the stored 14 is reduced to pitch class 2 before the default base of 60
    // is added.
    EXPECT_EQ(62, c.GetBaseNoteAbsolute(nullptr));
    c.octave = 3;
    c.bass = 16;
    EXPECT_EQ(38, c.GetBaseNoteAbsolute(nullptr));
    EXPECT_EQ(40, c.BassNoteAbsolute(nullptr));
    // -1 stands for no bass, so the bass pitch falls back to the root. That path does not reduce
    // the root: 36 + 14 = 50, an octave above the 38 that GetBaseNoteAbsolute gives.
    c.bass = -1;
    EXPECT_EQ(36 + 14, c.BassNoteAbsolute(nullptr)); // the root as stored

    BasicChord v = Degree(4, {0, 4, 7});
    // Without a scale the degree cannot be resolved, and the stored number 4 comes back with no
    // octave added.
    EXPECT_EQ(4, v.GetBaseNoteAbsolute(nullptr));
    EXPECT_EQ(67, v.GetBaseNoteAbsolute(&cMajor));
    v.bass = 6;
    v.bassAlteration = -1;
    // Bass degree 6 is B at 71, lowered by the alteration to 70.
    EXPECT_EQ(70, v.BassNoteAbsolute(&cMajor));
    // The root pitch applies the alteration inside the degree conversion, so
    // B# wraps to the C of the same octave; the bass adds it afterwards.
    BasicChord sharpSeven = Degree(6, {0, 4, 7}, 1);
    EXPECT_EQ(60, sharpSeven.GetBaseNoteAbsolute(&cMajor));
    EXPECT_EQ(72, sharpSeven.BassNoteAbsolute(&cMajor));
    EXPECT_EQ(0, BasicChord().GetBaseNoteAbsolute(&cMajor));
}

// Conversion replaces degrees by pitch classes, folds the alterations into them and clears
// degreeForm. Pitch-class chords, and calls without a scale, leave the chord as it was.
TEST(ChordRender, ConvertFromScaleRelativeMode)
{
    Scale cMajor("Major", 0, nullptr);
    BasicChord v = Degree(4, {0, 4, 7});
    v.ConvertFromScaleRelativeMode(&cMajor, true);
    EXPECT_EQ(0, v.degreeForm);
    EXPECT_EQ(7, v.root);
    EXPECT_EQ(-1, v.octave);

    BasicChord withBass = Degree(0, {0, 4, 7});
    withBass.bass = 2;
    withBass.bassAlteration = -1;
    withBass.ConvertFromScaleRelativeMode(&cMajor, false);
    EXPECT_EQ(0, withBass.root);
    // Degree 2 of C major is E, pitch class 4, and the flat makes it 3. The alteration must be
    // cleared with it, or it would be applied a second time later.
    EXPECT_EQ(3, withBass.bass);
    EXPECT_EQ(0, withBass.bassAlteration);

    // B# (degree VII sharpened) carries into the next octave.
    BasicChord sharpSeven = Degree(6, {0, 4, 7}, 1);
    sharpSeven.ConvertFromScaleRelativeMode(&cMajor, true);
    EXPECT_EQ(0, sharpSeven.root);
    // A chord without an octave counts as octave 5, so the carry from B# gives 6.
    EXPECT_EQ(6, sharpSeven.octave);
    BasicChord withOctave = Degree(6, {0, 4, 7}, 1);
    withOctave.octave = 4;
    withOctave.ConvertFromScaleRelativeMode(&cMajor, false);
    EXPECT_EQ(-1, withOctave.octave); // 4 + 1 = 5 reads as no octave

    BasicChord untouched = MakeChord({0, 4, 7}, 4);
    untouched.ConvertFromScaleRelativeMode(&cMajor, true);
    EXPECT_EQ(4, untouched.root);
    BasicChord noScale = Degree(4, {0, 4, 7});
    noScale.ConvertFromScaleRelativeMode(nullptr, true);
    EXPECT_EQ(1, noScale.degreeForm);
}

TEST(ChordRender, RenderIntoAndResolvedRootAndBassMatchTheChordsOwnOperations)
{
    // The comparisons and the scale's chord test read these instead of a
    // rendered or converted copy: they must agree with RenderNotes and
    // ConvertFromScaleRelativeMode on every form.
    Scale scales[] = {Scale("Major", 0, nullptr), Scale("Minor", 0, nullptr),
                      Scale("Pentatonic", 5, std::vector<short>{0, 2, 4, 7, 9}.data())};
    scales[1].SetBaseNote(9);
    for (Scale& scale : scales)
    {
        for (int root : {-2, 0, 3, 6, 11})
        {
            for (int bass : {-1, 1, 6, 9})
            {
                // The two bits of form switch degree form and absolute notes independently, which
                // covers the four combinations.
                for (int form = 0; form < 4; form++)
                {
                    BasicChord chord = MakeChord({0, 3, 7, 10}, static_cast<short>(root));
                    chord.bass = static_cast<int16_t>(bass);
                    chord.degreeForm = form & 1;
                    chord.absoluteNotes = (form & 2) ? 1 : 0;
                    // In C++ the remainder keeps the sign of the dividend, so root -2 gives -2 - 1
                    // = -3, while 0, 3 and 6 give -1 and 11 gives 1.
                    chord.rootAlteration = static_cast<int8_t>(root % 3 - 1);
                    chord.bassAlteration = static_cast<int8_t>(bass % 2);
                    chord.octave = root == 3 ? 4 : -1;
                    SCOPED_TRACE(std::string(scale.name.String()) + " root " +
                                 std::to_string(root) + " bass " + std::to_string(bass) + " form " +
                                 std::to_string(form));

                    // Zeroed so that the comparison below reads defined values even for a slot
                    // that was not filled.
                    int16_t out[BasicChord::kMaxRenderedNotes] = {};
                    const int count = chord.RenderInto(&scale, out);
                    BasicChord rendered = chord;
                    rendered.RenderNotes(&scale);
                    EXPECT_EQ(rendered.renderedCount, count);
                    // Absolute notes in degree form get no extensions, so only the counted notes
                    // can be compared; the other forms fill seven slots.
                    const int slots = chord.absoluteNotes && chord.degreeForm ? count : 7;
                    EXPECT_EQ(Slots(rendered, slots), std::vector<short>(out, out + slots));

                    BasicChord converted = chord;
                    converted.ConvertFromScaleRelativeMode(&scale, false);
                    EXPECT_EQ(converted.root, chord.ResolvedRoot(&scale));
                    EXPECT_EQ(converted.bass, chord.ResolvedBass(&scale));
                }
            }
        }
    }
    BasicChord degree = Degree(2, {0, 4, 7});
    degree.bass = 4;
    int16_t out[BasicChord::kMaxRenderedNotes];
    // Here a missing scale is reported as -1, while RenderNotes leaves a count of 0. The resolved
    // root and bass then return the stored degrees.
    EXPECT_EQ(-1, degree.RenderInto(nullptr, out));
    EXPECT_EQ(2, degree.ResolvedRoot(nullptr));
    EXPECT_EQ(4, degree.ResolvedBass(nullptr));
}

TEST(ChordRender, AnyOctaveRendersAndNamesWithoutOverflow)
{
    // Octaves above the highest a 16-bit pitch holds render and name as that
    // octave does, down to INT_MAX (the sanitizer build fails on overflow).
    NotationSettings settings;
    Scale cMajor("Major", 0, nullptr);
    BasicChord top = MakeChord({0, 4, 7}, 2);
    top.bass = 7;
    top.octave = kMaxChordOctave;
    top.RenderNotes(&cMajor);
    BasicChord topDegree = Degree(1, {0, 3, 7});
    topDegree.octave = kMaxChordOctave;
    // INT_MAX / 12 + 1 is the smallest octave whose product with 12 no longer fits an int:
    // 178956971 * 12 = 2147483652, just above 2147483647.
    for (int octave : {kMaxChordOctave + 1, INT_MAX / 12 + 1, INT_MAX})
    {
        SCOPED_TRACE(octave);
        BasicChord chord = top;
        chord.octave = octave;
        chord.RenderNotes(&cMajor);
        EXPECT_EQ(Slots(top, 7), Slots(chord, 7));
        EXPECT_EQ(top.GetBaseNoteAbsolute(&cMajor), chord.GetBaseNoteAbsolute(&cMajor));
        EXPECT_EQ(top.BassNoteAbsolute(&cMajor), chord.BassNoteAbsolute(&cMajor));
        EXPECT_STREQ(top.GetShortName(kChordNamingNoteName, &cMajor, true, true).String(),
                     chord.GetShortName(kChordNamingNoteName, &cMajor, true, true).String());
        EXPECT_STREQ(top.GetLongName(kChordNamingNoteName, &cMajor).String(),
                     chord.GetLongName(kChordNamingNoteName, &cMajor).String());

        BasicChord degree = topDegree;
        degree.octave = octave;
        for (ChordNaming naming :
             {kChordNamingNoteName, kChordNamingDegree | kChordNamingWithOctave})
        {
            EXPECT_STREQ(topDegree.GetLongName(naming, &cMajor).String(),
                         degree.GetLongName(naming, &cMajor).String());
        }
    }

    // Carries into the octave stop at the top of the range.
    BasicChord b = MakeChord({0, 4, 7}, 11);
    b.octave = INT_MAX;
    // B plus one semitone is 12, which wraps to root 0 and would add an octave; at INT_MAX that
    // addition has to be held back.
    b.TransposeBaseNote(1);
    EXPECT_EQ(0, b.root);
    EXPECT_EQ(INT_MAX, b.octave);
    BasicChord sharpSeven = Degree(6, {0, 4, 7}, 1); // B#: one octave up
    sharpSeven.octave = INT_MAX;
    sharpSeven.ConvertFromScaleRelativeMode(&cMajor, false);
    EXPECT_EQ(0, sharpSeven.root);
    EXPECT_EQ(INT_MAX, sharpSeven.octave);
}

// The results fit together as note = renderedNotes[index] + 12 * octaves + distance. For 41 the
// nearest is the E at index 1, two octaves down: 64 - 24 + 1 = 41. A negative distance means the
// chord note lies above the searched one.
TEST(ChordRender, NearestChordNotes)
{
    BasicChord chord = MakeChord({0, 4, 7});
    chord.RenderNotes(nullptr);
    struct Row
    {
        short note;
        int index;
        int distance;
        int octaves;
    };
    const Row rows[] = {
        {66, 2, -1, 0}, {63, 1, -1, 0}, {64, 1, 0, 0}, {76, 1, 0, 1},
        {41, 1, 1, -2}, {70, 0, -2, 1}, {61, 0, 1, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.note);
        // Values that none of the rows expects, so an output the search fails to write is noticed.
        signed char distance = 99;
        signed char octaves = 99;
        EXPECT_EQ(row.index, chord.FindNearestChordNote(row.note, &distance, &octaves));
        EXPECT_EQ(row.distance, distance);
        EXPECT_EQ(row.octaves, octaves);
    }
    // A tritone from the only chord note: the note above wins.
    BasicChord single = MakeChord({0});
    single.RenderNotes(nullptr);
    signed char distance = 0;
    signed char octaves = 0;
    EXPECT_EQ(0, single.FindNearestChordNote(66, &distance, &octaves));
    EXPECT_EQ(-6, distance);
    EXPECT_EQ(1, octaves);
    // A chord with no notes has no nearest one, and the index is -1.
    EXPECT_EQ(-1, BasicChord().FindNearestChordNote(60, &distance, &octaves));

    // By pitch class, upwards first at equal distance.
    Scale cMajor("Major", 0, nullptr);
    EXPECT_EQ(64, chord.FindNearestChordNote(static_cast<short>(64), &cMajor));
    // This overload returns a pitch instead of an index: 66 is two above E and one below G, so 67
    // wins.
    EXPECT_EQ(67, chord.FindNearestChordNote(static_cast<short>(66), &cMajor));
    EXPECT_EQ(72, chord.FindNearestChordNote(static_cast<short>(70), &cMajor));
    EXPECT_EQ(-1, MakeChord({}).FindNearestChordNote(static_cast<short>(60), &cMajor));
    BasicChord ii = Degree(1, {0, 3, 7}); // D F A through the scale
    EXPECT_EQ(62, ii.FindNearestChordNote(static_cast<short>(61), &cMajor));
    // Octaves are ignored when locating a note: 38 is the D two octaves below the rendered 62, so
    // it has index 0. C is not in the chord and gives -1.
    EXPECT_EQ(0, ii.LocateNoteIndexForAbsoluteNote(38, &cMajor));
    EXPECT_EQ(2, ii.LocateNoteIndexForAbsoluteNote(81, &cMajor));
    EXPECT_EQ(-1, ii.LocateNoteIndexForAbsoluteNote(60, &cMajor));

    signed char d = 0;
    signed char o = 0;
    EXPECT_EQ(1, chord.RenderNotesWithInversionAndFindNearestChordNote(&cMajor, 65, &d, &o));
    EXPECT_EQ(1, d);

    // With a bass set, the search measures against that single pitch class, based at 64 here: note
    // = 64 + 12 * o + d.
    BasicChord overE = MakeChord({0, 4, 7});
    overE.bass = 4;
    overE.RenderNotesWithInversionAndFindBassNote(nullptr, nullptr, 53, &d, &o);
    EXPECT_EQ(1, d); // E 52 lies one below
    EXPECT_EQ(-1, o);
    overE.RenderNotesWithInversionAndFindBassNote(nullptr, nullptr, 62, &d, &o);
    EXPECT_EQ(-2, d); // E 64 lies two above
    EXPECT_EQ(0, o);
    overE.RenderNotesWithInversionAndFindBassNote(nullptr, nullptr, 76, &d, &o);
    EXPECT_EQ(0, d);
    EXPECT_EQ(1, o);
}

TEST(ChordRender, RenderedNotesAccess)
{
    BasicChord chord = MakeChord({0, 4, 7}, 2);
    chord.RenderNotes(nullptr);
    const TArray<short> notes = chord.GetRenderedNotesArray();
    // An ASSERT rather than an EXPECT, so the item reads below run only when three items exist.
    ASSERT_EQ(3, notes.CountItems());
    EXPECT_EQ(62, notes.ItemAt(0));
    EXPECT_EQ(69, notes.ItemAt(2));
    // Even a chord with no rendered notes returns an array with room for at least one item.
    EXPECT_GE(BasicChord().GetRenderedNotesArray().Capacity(), 1);
    // The argument is a pitch class, not a pitch: 6 matches the rendered F# at 66.
    EXPECT_TRUE(chord.IncludesRenderedNote(6));
    EXPECT_FALSE(chord.IncludesRenderedNote(0));
}

// The two name functions differ only where the setting is 0 and no scale is given: pitch 70 is
// then A# from one and Bb from the other. With setting 0 a scale decides for both, F major
// choosing Bb and C major A#. Settings 1 and 2 force sharps or flats whatever the scale.
TEST(ChordNames, NoteNamesUnderEveryNotationSetting)
{
    NotationSettings restore;
    Scale cMajor("Major", 0, nullptr);
    Scale fMajor("Major", 0, nullptr);
    fMajor.SetBaseNote(5);
    char buffer[16];
    struct Row
    {
        int notation;
        Scale* scale;
        bool unicode;
        int utf8;
        const char* ruleS;
        const char* ruleF;
    };
    // The musical sign appears only when the caller asks for it and the global allows it; the last
    // two rows differ in the global alone.
    const Row rows[] = {
        {0, nullptr, false, 1, "A#", "Bb"},
        {1, nullptr, false, 1, "A#", "A#"},
        {2, nullptr, false, 1, "Bb", "Bb"},
        {0, &fMajor, false, 1, "Bb", "Bb"},
        {0, &cMajor, false, 1, "A#", "A#"},
        {1, &fMajor, false, 1, "A#", "A#"},
        {2, &cMajor, false, 1, "Bb", "Bb"},
        {0, nullptr, true, 1, "A\u266F", "B\u266D"},
        {0, nullptr, true, 0, "A#", "Bb"},
    };
    for (const Row& row : rows)
    {
        // Packs the row into one number for the failure message: setting 2 with a scale traces as
        // 21, and the unicode flag adds 100.
        SCOPED_TRACE(row.notation * 10 + (row.scale != nullptr) + 100 * row.unicode);
        chord_notation = row.notation;
        use_utf8_for_sharp_flat = row.utf8;
        EXPECT_STREQ(row.ruleS, BasicChord::GetNoteName(70, false, row.scale, row.unicode).String());
        EXPECT_STREQ(row.ruleF,
                     BasicChord::GetNoteNameWithoutOctave(70, buffer, row.scale, row.unicode));
    }
    // The loop leaves the values of its last row behind, so both globals are set again before the
    // single checks.
    chord_notation = 0;
    use_utf8_for_sharp_flat = 1;
    EXPECT_STREQ("C#", BasicChord::GetNoteName(61, false, nullptr, false).String());
    EXPECT_STREQ("Db", BasicChord::GetNoteNameWithoutOctave(61, buffer, nullptr, false));
    EXPECT_STREQ("C4", BasicChord::GetNoteName(60, true, nullptr, false).String());
    // Passing a buffer instead of a bool selects the overload that spells this note with a flat,
    // where the bool version gives C#.
    EXPECT_STREQ("Db4", BasicChord::GetNoteName(61, buffer, nullptr, false));
    EXPECT_STREQ("B-1", BasicChord::GetNoteName(11, true, nullptr, false).String());
    EXPECT_STREQ("4", BasicChord::GetOctaveForNote(60).String());
    EXPECT_STREQ("9", BasicChord::GetOctaveForNote(127, buffer));
    // The octave number is the pitch divided by 12 plus this global: 60 / 12 = 5, and 5 - 2 = 3.
    // The checks above rely on it being -1 when the test starts.
    base_octave = -2;
    EXPECT_STREQ("C3", BasicChord::GetNoteName(60, true, nullptr, false).String());

    EXPECT_TRUE(BasicChord::IsBlackKey(70));
    EXPECT_TRUE(BasicChord::IsBlackKey(61));
    EXPECT_FALSE(BasicChord::IsBlackKey(60));
    // -2 would be an A# by pitch class, but a negative pitch is not reported as a black key.
    EXPECT_FALSE(BasicChord::IsBlackKey(-2));
}

TEST(ChordNames, AbsoluteNoteListAndShortNamesWithoutOctave)
{
    NotationSettings restore;
    chord_notation = 0;
    Scale cMajor("Major", 0, nullptr);
    EXPECT_STREQ("C, E, G", MakeChord({0, 4, 7}).GetAbsoluteNoteList(nullptr, false).String());
    EXPECT_STREQ("D, F, A", Degree(1, {0, 3, 7}).GetAbsoluteNoteList(&cMajor, false).String());
    // The note list spells pitch class 10 as A#, while the short names below write the same root
    // as Bb.
    EXPECT_STREQ("A#, D, F",
                 MakeChord({0, 4, 7}, 10).GetAbsoluteNoteList(nullptr, false).String());
    EXPECT_STREQ("", BasicChord().GetAbsoluteNoteList(nullptr, false).String());

    BasicChord chord = MakeChord({0, 4, 7, 11}, 10);
    // The entries are separated by commas and picked by a zero-based index; an index past the last
    // one gives an empty name.
    chord.shortNames = "maj7,Maj7,M7";
    chord.bass = 2;
    EXPECT_STREQ("maj7", chord.DefaultShortName().String());
    EXPECT_STREQ("Bbmaj7", chord.GetShortNameWithoutOctave(false, 0, nullptr).String());
    EXPECT_STREQ("Bbmaj7", chord.nameBuffer);
    // The first argument adds the slash bass, which is why /D is missing from the call with false
    // although the bass is set.
    EXPECT_STREQ("BbM7/D", chord.GetShortNameWithoutOctave(true, 2, nullptr).String());
    EXPECT_STREQ("", chord.GetShortNameWithoutOctave(true, 3, nullptr).String());
    chord.shortNames = "7";
    // A negative index still yields an entry, here the only one, where an index too high yields
    // nothing.
    EXPECT_STREQ("Bb7", chord.GetShortNameWithoutOctave(false, -1, nullptr).String());
    EXPECT_STREQ("", chord.GetShortNameWithoutOctave(false, 1, nullptr).String());
    BasicChord empty;
    empty.shortNames = ",M";
    // No notes and an empty first entry give an empty name, without even a root letter.
    EXPECT_STREQ("", empty.GetShortNameWithoutOctave(true, 0, nullptr).String());
    // A long entry is cut to the 127 bytes of the name buffer.
    chord.shortNames = PString(std::string(300, 'x').c_str());
    EXPECT_EQ(127, chord.GetShortNameWithoutOctave(true, 0, nullptr).Length());
}

// The scheme changes only how an altered degree is written: a lowered fifth is b5, d5 or m5.
// Degree 1 reads R, degree 14 is out of range and gives an empty text, and an alteration of 2
// leaves the plain number 13.
TEST(ChordNames, IntervalNames)
{
    NotationSettings restore;
    struct Row
    {
        int scheme;
        signed char degree;
        signed char alteration;
        bool unicode;
        const char* name;
    };
    const Row rows[] = {
        {0, 5, -1, false, "b5"},      {1, 5, -1, false, "d5"},   {2, 5, -1, false, "m5"},
        {0, 1, 0, false, "R"},        {0, 9, 1, false, "#9"},    {0, 9, 1, true, "\u266F9"},
        {0, 3, -1, true, "\u266D3"},  {1, 4, 1, false, "A4"},    {0, 14, 0, false, ""},
        {0, 13, 2, false, "13"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        interval_naming_scheme = row.scheme;
        EXPECT_STREQ(row.name,
                     BasicChord::GetIntervalName(row.degree, row.alteration, row.unicode).String());
    }
}
