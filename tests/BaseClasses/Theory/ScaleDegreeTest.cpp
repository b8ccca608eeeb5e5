// Degrees, accidentals, conversions between notes and degrees, and the
// chords of a scale.
#include "BasicChord.h"
#include "ChordDB.h"
#include "Scale.h"
#include "ScaleTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using scale_test::kChromatic;
using scale_test::kMajor;
using scale_test::kMinor;
using scale_test::MakeScale;
using scale_test::RawScale;

namespace
{
// Each table lists semitone steps above the root. Dorian holds a minor third and a perfect fifth
// (3 and 7), Locrian lowers the fifth to 6, and the harmonic minor keeps 11, which gives its third
// degree the notes 3, 7 and 11, an augmented triad. Later tests rely on these three differences.
const std::vector<short> kDorian = {0, 2, 3, 5, 7, 9, 10};
const std::vector<short> kLocrian = {0, 1, 3, 5, 6, 8, 10};
const std::vector<short> kHarmonicMinor = {0, 2, 3, 5, 7, 8, 11};
} // namespace

// ---- Accidentals and the degree map ----

TEST(ScaleAccidentals, FlatOrSharpByNameAndRoot)
{
    struct Row
    {
        const char* name;
        short root;
        // 0 stands for sharps, 1 for flats and -1 for a name that is not known.
        int expected;
    };
    const Row rows[] = {
        {"Major", 0, 0},
        {"Major", 5, 1},
        {"major", 10, 1},
        {"Ionian", 7, 0},
        {"Harmonic Major", 8, 1},
        {"Melodic Major", 2, 0},
        {"Minor", 0, 1},
        {"Minor", 9, 0},
        {"Aeolian", 4, 0},
        {"Harmonic Minor", 2, 1},
        {"Melodic Minor", 1, 0},
        {"minor", 7, 1},
        // The modes add fixed amounts to the root before the major table.
        {"Dorian", 2, 0},
        {"Dorian", 3, 1},
        {"Phrygian", 4, 1},
        {"Lydian", 5, 0},
        {"Mixolydian", 7, 1},
        {"Locrian", 11, 0},
        // Roots outside 0..11 spell with flats.
        {"Major", -1, 1},
        {"Minor", -2, 1},
        {"Dorian", -3, 1},
        // Unknown names, compared case-sensitively.
        {"MAJOR", 0, -1},
        {"Blues", 0, -1},
        {"", 0, -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.root));
        // The major steps are passed for every name, minor and modes included, so a difference
        // between rows can only come from the name and the root.
        Scale scale = RawScale(row.name, kMajor, row.root);
        EXPECT_EQ(row.expected, scale.IsFlatOrSharp());
    }
}

TEST(ScaleAccidentals, DegreeMapSpelling)
{
    struct Row
    {
        const char* what;
        Scale scale;
        // Absolute pitch class used as the index into degreeMap, not a distance from the scale's
        // root. In F major, B is entry 11 and reads as degree 4 (C, pitch class 0) lowered by one.
        int pitchClass;
        int degree;
        // Signed semitones from the degree's own note. Blues C# is degree 1 (3 semitones) with -2,
        // since 3 - 2 = 1.
        int accidental;
    };
    const Row rows[] = {
        {"C major C# (sharps)", RawScale("Major", kMajor), 1, 0, 1},
        {"C major E", RawScale("Major", kMajor), 4, 2, 0},
        {"F major B (flats)", RawScale("Major", kMajor, 5), 11, 4, -1},
        {"C minor Eb", RawScale("Minor", kMinor), 3, 2, 0},
        {"Blues E (unknown name: flats)", RawScale("Blues", {0, 3, 5, 6, 7, 10}), 4, 2, -1},
        {"Blues C#", RawScale("Blues", {0, 3, 5, 6, 7, 10}), 1, 1, -2},
        // A gap of more than six semitones leaves pitch classes unspelled.
        {"single note, flats", RawScale("Solo", {0}), 3, -1, -6},
        {"single note, sharps", RawScale("Major", {0}), 7, -1, 6},
        {"single note, sharp side", RawScale("Major", {0}), 6, 0, 6},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.degree, row.scale.degreeMap[row.pitchClass].degree);
        EXPECT_EQ(row.accidental, row.scale.degreeMap[row.pitchClass].accidental);
    }
}

TEST(ScaleAccidentals, TraditionalNotation)
{
    Scale cMinor = RawScale("Minor", kMinor);
    EXPECT_EQ(0, cMinor.degreeMap[3].accidental);
    {
        // While this object lives, the global notation setting is 1. It has to go out of scope
        // before the last part of the test, which expects a rebuild to read 0 again.
        scale_test::TraditionalNotation notation(1);
        // The value equal to the map's own setting changes nothing ...
        cMinor.SetUseTraditionalNotation(0);
        EXPECT_EQ(0, cMinor.degreeMap[3].accidental);
        // ... any other value rebuilds from the global.
        cMinor.SetUseTraditionalNotation(5);
        EXPECT_EQ(1, cMinor.mappedTraditional);
        EXPECT_EQ(2, cMinor.degreeMap[3].degree);
        // The same E flat is now counted from the major third: degree 2 is 4 semitones, and 4 - 1
        // = 3. Without traditional notation it was the scale's own third with no accidental.
        EXPECT_EQ(-1, cMinor.degreeMap[3].accidental);
    }
    // The map still carries 1 here, so 0 differs from it and forces the rebuild.
    cMinor.SetUseTraditionalNotation(0);
    EXPECT_EQ(0, cMinor.mappedTraditional);
    EXPECT_EQ(0, cMinor.degreeMap[3].accidental);
}

TEST(ScaleAccidentals, EmptyNamingTableKeepsTheMap)
{
    Scale scale = RawScale("Major", kMajor, 2);
    // With no notes there is nothing to name degrees by, so PrepareMapping leaves the old entries
    // alone. The new base note makes this visible: in an F major map, pitch class 2 would be
    // degree 5, not 0.
    scale.noteCount = 0;
    scale.baseNote = 5;
    scale.PrepareMapping();
    EXPECT_EQ(0, scale.degreeMap[2].degree); // still D major's map
}

// ---- Membership ----

TEST(ScaleDegrees, Membership)
{
    const Scale cMajor = RawScale("Major", kMajor);
    const Scale dMajor = RawScale("Major", kMajor, 2);
    const Scale empty;
    EXPECT_TRUE(cMajor.IncludesNote(-120));
    // -121 is a B by pitch class (-121 + 132 = 11), which C major contains. The false result
    // therefore comes from the lower limit alone.
    EXPECT_FALSE(cMajor.IncludesNote(-121)); // below the reduction's range
    EXPECT_TRUE(cMajor.IncludesNote(127));   // G
    EXPECT_FALSE(empty.IncludesNote(60));
    // Membership subtracts the root first: 61 has pitch class 1, and 1 - 2 wraps to 11, a step of
    // the major table. The NotesArray variants look up pitch class 1 directly and miss it.
    EXPECT_TRUE(dMajor.IncludesNote(61));
    EXPECT_FALSE(dMajor.IncludesNoteInNotesArray(61)); // root ignored
    // Pitch class 2 is the second step of the major table, hence index 1, although D is the first
    // degree of this scale.
    EXPECT_EQ(1, dMajor.NoteIndexInNotesArrayFor(62));
    EXPECT_EQ(-1, dMajor.NoteIndexInNotesArrayFor(61));
}

TEST(ScaleDegrees, DegreeNoteWraps)
{
    const Scale cMajor = RawScale("Major", kMajor);
    EXPECT_EQ(11, cMajor.GetDegreeNote(-1));
    EXPECT_EQ(0, cMajor.GetDegreeNote(7));
    // Degrees wrap in both directions. -8 is one full turn of seven plus one more step down, index
    // 6; -100000 leaves a remainder of -5, which becomes index 2, the step 4.
    EXPECT_EQ(11, cMajor.GetDegreeNote(-8));
    // Far below zero still lands inside the array.
    EXPECT_EQ(4, cMajor.GetDegreeNote(-100000));
    EXPECT_EQ(0, Scale().GetDegreeNote(3));
}

TEST(ScaleDegrees, DegreeOf)
{
    const Scale cMajor = RawScale("Major", kMajor);
    signed char accidental = 9;
    EXPECT_EQ(0, cMajor.GetDegreeOf(61, &accidental));
    EXPECT_EQ(1, accidental);
    // Without somewhere to put the accidental, an altered note has no degree to report. The same
    // 61 gives degree 0 when the pointer is passed.
    EXPECT_EQ(-1, cMajor.GetDegreeOf(61));
    EXPECT_EQ(2, cMajor.GetDegreeOf(64));
    EXPECT_EQ(-1, Scale().GetDegreeOf(60));
    // A note too low for the reduction is rejected even though the accidental could be returned.
    EXPECT_EQ(-1, cMajor.GetDegreeOf(-200, &accidental));
}

TEST(ScaleDegrees, RelativeNotes)
{
    const Scale cMajor = RawScale("Major", kMajor);
    EXPECT_TRUE(cMajor.IncludesRelativeNoteUnmapped(2, 1));   // E + 1 = F
    EXPECT_FALSE(cMajor.IncludesRelativeNoteUnmapped(2, 2));  // F#
    // The unmapped variant wraps both the degree and the sum: degree -1 is step 11, and 11 + 1 =
    // 12 is pitch class 0. Likewise 0 - 13 wraps to 11 on the next line.
    EXPECT_TRUE(cMajor.IncludesRelativeNoteUnmapped(-1, 1));  // B + 1 = C
    EXPECT_TRUE(cMajor.IncludesRelativeNoteUnmapped(0, -13)); // B
    EXPECT_FALSE(Scale().IncludesRelativeNoteUnmapped(0, 0));

    // The mapped variant resolves the degree through the naming side and does not wrap it, so
    // degree 7 fails here while the unmapped variant would read it as degree 0.
    EXPECT_TRUE(cMajor.IncludesRelativeNoteMapped(3, 0));
    EXPECT_FALSE(cMajor.IncludesRelativeNoteMapped(3, 1)); // F#
    EXPECT_FALSE(cMajor.IncludesRelativeNoteMapped(7, 0)); // no eighth degree
    EXPECT_FALSE(Scale().IncludesRelativeNoteMapped(0, 0));
}

TEST(ScaleDegrees, MajorOrMinor)
{
    EXPECT_EQ(0, RawScale("Major", kMajor).GetMajorOrMinor());
    EXPECT_EQ(1, RawScale("Dorian", kDorian).GetMajorOrMinor());
    // Locrian has a minor third but its fifth is 6 instead of 7, so it counts as neither major nor
    // minor. An empty scale gives the same -1.
    EXPECT_EQ(-1, RawScale("Locrian", kLocrian).GetMajorOrMinor());
    EXPECT_EQ(-1, Scale().GetMajorOrMinor());
}

// ---- Conversions ----

TEST(ScaleDegrees, NearestScaleNote)
{
    struct Row
    {
        const char* what;
        Scale scale;
        short note;
        int degree;
        int offset;
        // Octaves are counted from the root at 60 plus the base note, not from C. In G major the
        // root is 67, so F# at 66 is degree 6 in octave -1: 67 - 12 + 11 = 66.
        int octave;
    };
    const Row rows[] = {
        {"C major D4", RawScale("Major", kMajor), 62, 1, 0, 0},
        {"C major D6", RawScale("Major", kMajor), 86, 1, 0, 2},
        {"C major C#: the note below wins", RawScale("Major", kMajor), 61, 0, 1, 0},
        {"C major F#", RawScale("Major", kMajor), 66, 3, 1, 0},
        {"C major B3", RawScale("Major", kMajor), 59, 6, 0, -1},
        {"C major F#3", RawScale("Major", kMajor), 54, 3, 1, -1},
        {"C major C#-1", RawScale("Major", kMajor), 1, 0, 1, -5},
        {"G major F#", RawScale("Major", kMajor, 7), 66, 6, 0, -1},
        {"G major G#4", RawScale("Major", kMajor, 7), 68, 0, 1, 0},
        {"Whole tone C#: two neighbours, below wins", RawScale("Whole Tone", {0, 2, 4, 6, 8, 10}),
         61, 0, 1, 0},
        {"empty", Scale(), 60, -1, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Starting at 99 shows that both outputs are written in every row, also for the empty
        // scale, which sets them to 0 and returns -1.
        signed char offset = 99;
        signed char octave = 99;
        EXPECT_EQ(row.degree, row.scale.FindNearestScaleNote(row.note, &offset, &octave));
        EXPECT_EQ(row.offset, offset);
        EXPECT_EQ(row.octave, octave);
        // Unlike GetDegreeOf, this call gives the same degree for an altered note when the outputs
        // are left out.
        EXPECT_EQ(row.degree, row.scale.FindNearestScaleNote(row.note));
        if (row.degree >= 0)
        {
            // The round trip must restore the exact note. Mind the argument order: the search
            // returns offset before octave, while this conversion takes octave before offset. For
            // 61 it computes 60 + 0 + 1.
            EXPECT_EQ(row.note, row.scale.ConvertScaleToAbsolute(row.degree, octave, offset));
        }
    }
}

TEST(ScaleDegrees, AbsoluteToScaleIndex)
{
    const Scale cMajor = RawScale("Major", kMajor);
    int degree = 0, octave = 0, offset = 0, index = 0;
    // 87 lies 27 semitones above 60: two octaves and 3 left over, which is D (2) raised by 1.
    cMajor.ConvertAbsoluteToScale(87, degree, octave, offset);
    EXPECT_EQ(1, degree);
    EXPECT_EQ(2, octave);
    EXPECT_EQ(1, offset);
    cMajor.ConvertAbsoluteToScaleIndex(86, index, offset);
    // The index joins octave and degree as octave * 7 + degree, so 86 gives 2 * 7 + 1 = 15.
    EXPECT_EQ(15, index);
    cMajor.ConvertAbsoluteToScaleIndex(59, index, offset);
    // Here -1 is a valid index, one scale step below the root at 60: octave -1, degree 6, so -7 +
    // 6.
    EXPECT_EQ(-1, index);
    EXPECT_EQ(0, offset);
}

TEST(ScaleDegrees, ScaleToAbsolute)
{
    const Scale cMajor = RawScale("Major", kMajor);
    EXPECT_EQ(59, cMajor.ConvertScaleToAbsolute(-1, 0, 0, 0));
    EXPECT_EQ(72, cMajor.ConvertScaleToAbsolute(7, 0, 0, 0));
    // The last argument is added to the degree before it is split into octave and step. -8 becomes
    // octave -2 and index 6: 60 - 24 + 11 = 47.
    EXPECT_EQ(47, cMajor.ConvertScaleToAbsolute(0, 0, 0, -8));
    EXPECT_EQ(66, cMajor.ConvertScaleToAbsolute(3, 0, 1, 0));
    EXPECT_EQ(65, RawScale("Major", kMajor, 5).ConvertScaleToAbsolute(0, 0, 0, 0));
    // Neither an empty scale nor a huge degree may hang or divide by zero.
    EXPECT_EQ(61, Scale().ConvertScaleToAbsolute(3, 0, 1, 0));
    // No result is compared; the call only has to return. The two degree arguments add up to more
    // than an int can hold.
    cMajor.ConvertScaleToAbsolute(INT_MAX, 0, 0, INT_MAX);
}

TEST(ScaleDegrees, DegreeToAbsoluteNote)
{
    const Scale cMajor = RawScale("Major", kMajor);
    EXPECT_EQ(7, cMajor.ConvertScaleDegreeToAbsoluteNote(4, 0, true));
    EXPECT_EQ(6, cMajor.ConvertScaleDegreeToAbsoluteNote(4, -1, true));
    // Degree 4 lowered and degree 3 raised both resolve to pitch class 6, although C major itself
    // spells that note with a sharp.
    EXPECT_EQ(6, cMajor.ConvertScaleDegreeToAbsoluteNote(3, 1, true));
    EXPECT_EQ(-1, cMajor.ConvertScaleDegreeToAbsoluteNote(7, 0, true));
    // The last argument chooses what a degree past the end does: true returns -1, false falls back
    // to the last degree, here B.
    EXPECT_EQ(11, cMajor.ConvertScaleDegreeToAbsoluteNote(7, 0, false));
    // A negative degree is treated as degree 0 even in the strict form.
    EXPECT_EQ(0, cMajor.ConvertScaleDegreeToAbsoluteNote(-3, 0, true));
    // No pitch class is spelled as C flat in C major: the sum keeps its sign.
    EXPECT_EQ(-1, cMajor.ConvertScaleDegreeToAbsoluteNote(0, -1, true));
    // The naming table sets the limit and the fallback.
    Scale named = RawScale("Major", kMajor);
    named.nameAccordingToCount = 3;
    named.nameAccordingTo[0] = 0;
    named.nameAccordingTo[1] = 4;
    named.nameAccordingTo[2] = 7;
    // The table fields have no effect on the degree map until it is rebuilt. With the three names
    // 0, 4 and 7, degree 3 is already past the end, and the lenient form falls back to 7.
    named.PrepareMapping();
    EXPECT_EQ(-1, named.ConvertScaleDegreeToAbsoluteNote(3, 0, true));
    EXPECT_EQ(7, named.ConvertScaleDegreeToAbsoluteNote(5, 0, false));
    // An empty scale has no degree to resolve.
    EXPECT_EQ(-1, Scale().ConvertScaleDegreeToAbsoluteNote(0, 0, true));
}

TEST(ScaleDegrees, AddScaleSteps)
{
    // The steps select a target degree, and the result is the nearest pitch of that degree in the
    // direction of the steps. Whole turns are lost: 62 + 13 steps is degree 1 + 13 = 14, which
    // reduces to 0, so the answer is 72. A note outside the scale, or a target degree below 0,
    // returns the input unchanged.
    const Scale cMajor = RawScale("Major", kMajor);
    struct Row
    {
        short note;
        int steps;
        short expected;
    };
    const Row rows[] = {
        {64, 1, 65},  {64, -1, 62}, {60, -1, 60}, // target degree negative
        {60, 7, 60},                              // a whole turn stays
        {71, 1, 72},  {65, 3, 71},  {61, 1, 61},  // not in the scale
        {64, 0, 64},  {67, -2, 64}, {74, -2, 74}, // D - 2 is a negative degree
        {62, 13, 72},                             // the first C above, not two octaves up
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.note) + " " + std::to_string(row.steps));
        EXPECT_EQ(row.expected, cMajor.AddScaleSteps(row.note, row.steps));
    }
    EXPECT_EQ(64, Scale().AddScaleSteps(64, 1));
    // The sum does not fit an int, so it must not be formed in that type. INT_MAX leaves 1 when
    // divided by 7, and degree 2 + 1 is F.
    EXPECT_EQ(65, cMajor.AddScaleSteps(64, INT_MAX)); // 2 + INT_MAX is degree 3 (F)
}

TEST(ScaleDegrees, FindScaleOffset)
{
    const Scale cMajor = RawScale("Major", kMajor);
    struct Row
    {
        short from;
        short to;
        int steps;
    };
    // The result counts the scale notes met after the start, up to and including the target, with
    // the sign of the direction. It is not symmetric for notes outside the scale: 61 up to 64
    // meets D and E, giving 2, while 64 down to 61 meets only D, giving -1.
    const Row rows[] = {{60, 72, 7}, {60, 71, 6},  {71, 60, -6},  {61, 64, 2},
                        {60, 60, 0}, {48, 84, 21}, {84, 48, -21}, {64, 61, -1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.from) + " to " + std::to_string(row.to));
        signed char steps = 99;
        EXPECT_TRUE(cMajor.FindScaleOffset(row.from, row.to, &steps, false));
        EXPECT_EQ(row.steps, steps);
    }
    signed char steps = 99;
    // The strict form refuses a target outside the scale and leaves the output untouched, which
    // the kept 99 shows. The lenient form accepts even an empty scale and reports 0 steps.
    EXPECT_FALSE(cMajor.FindScaleOffset(60, 61, &steps, true));
    EXPECT_EQ(99, steps);
    EXPECT_FALSE(Scale().FindScaleOffset(60, 62, &steps, true));
    EXPECT_TRUE(Scale().FindScaleOffset(60, 84, &steps, false));
    EXPECT_EQ(0, steps);
}

// ---- Degree labels ----

TEST(ScaleDegrees, Labels)
{
    const Scale cMajor = RawScale("Major", kMajor);
    const Scale fMajor = RawScale("Major", kMajor, 5);
    // Labels are one-based Roman numerals behind the accidental from the degree map, so 61 is
    // degree 0 raised by one. The same map makes 71 a lowered fifth in F major.
    EXPECT_STREQ("#I", cMajor.GetDegreeLabel(61).String());
    EXPECT_STREQ("V", cMajor.GetDegreeLabel(67).String());
    EXPECT_STREQ("bV", fMajor.GetDegreeLabel(71).String());
    EXPECT_STREQ("\u266DV", fMajor.GetDegreeLabelUTF8(71).String());
    EXPECT_STREQ("\u266FI", cMajor.GetDegreeLabelUTF8(61).String());
    // An unspelled pitch class has no label.
    EXPECT_STREQ("", RawScale("Solo", {0}).GetDegreeLabel(63).String());

    // The UTF-8 form uses a single numeral character as well as the music sign; the plain form
    // spells both in ASCII letters.
    EXPECT_STREQ("\u266D\u2163", Scale::GetScaleDegree(3, -1, true).String());
    // Degrees are held within the numerals on offer: 30 stops at XXIV, and -2 in the next check
    // becomes I.
    EXPECT_STREQ("XXIV", Scale::GetScaleDegree(30, 0, false).String());
    EXPECT_STREQ("##I", Scale::GetScaleDegree(-2, 2, false).String());
    EXPECT_STREQ("III", Scale::GetScaleDegree(2, 3, false).String()); // no prefix past two
}

// ---- Chords of a scale ----

class ScaleChords : public ::testing::Test
{
protected:
    // The fixture is built anew for every test, so the chord lookups find fresh factory databases
    // and no test sees changes left by another.
    scale_test::FactoryDatabases databases;
};

TEST_F(ScaleChords, DegreeTriads)
{
    const Scale cMajor = RawScale("Major", kMajor);
    // GetDegreeTriads is given no length, so the array needs room for every degree of the scale.
    // The kinds are 0 major, 1 minor and 2 diminished.
    Triad kinds[7] = {};
    cMajor.GetDegreeTriads(kinds);
    const Triad expected[7] = {0, 1, 1, 0, 0, 1, 2};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(expected[i], kinds[i]) << i;
    // This call returns a set of bits, one per triad kind, instead of a single kind. Diminished is
    // kind 2, so 1 << 2 = 4; the augmented triad on the harmonic minor's third degree is kind 3,
    // giving 8.
    EXPECT_EQ(4, cMajor.GetAllDegreeTriads(6));
    EXPECT_EQ(8, RawScale("Harmonic Minor", kHarmonicMinor).GetAllDegreeTriads(2));
    EXPECT_EQ(0, Scale().GetAllDegreeTriads(0));
    EXPECT_EQ(0, cMajor.GetAllDegreeTriads(7));
    // Every triad shape fits in the chromatic scale, yet the result holds only the major and minor
    // bits, 1 + 2 = 3.
    const Scale chromatic = RawScale("Chromatic", kChromatic);
    for (int degree = 0; degree < 12; degree++)
        EXPECT_EQ(3, chromatic.GetAllDegreeTriads(degree)) << degree;
}

TEST_F(ScaleChords, ChordForTriadComesFromTheDatabase)
{
    const Scale cMajor = RawScale("Major", kMajor);
    BasicChord expected;
    unsigned char minor[3] = {0, 3, 7};
    databases.Chords().FindChord(minor, 3, &expected, false, false);

    // The casts pick the overload. Signed char arguments mean a scale degree and its alteration,
    // and give a chord in degree form; a short means an absolute pitch class, as in the second
    // call below.
    const BasicChord relative = cMajor.GetChordForTriad(kTriadMinor, static_cast<signed char>(5),
                                                        static_cast<signed char>(-1));
    EXPECT_EQ(expected.name, relative.name);
    EXPECT_EQ(3, relative.noteCount);
    EXPECT_EQ(1, relative.degreeForm);
    EXPECT_EQ(5, relative.root);
    EXPECT_EQ(-1, relative.rootAlteration);
    EXPECT_EQ(-1, relative.bass);
    EXPECT_EQ(-1, relative.octave);

    const BasicChord absolute = cMajor.GetChordForTriad(static_cast<Triad>(9), short(4));
    EXPECT_EQ(0, absolute.degreeForm);
    EXPECT_EQ(4, absolute.root);
    // Notes are stored as distances from the chord's root, so the major third is 4 whatever the
    // root is. That it equals the root here is a coincidence.
    EXPECT_EQ(4, absolute.notes[1]); // kinds above 3 are major
}

TEST_F(ScaleChords, DegreeChords)
{
    const Scale cMajor = RawScale("Major", kMajor);
    TArray<BasicChord> chords = cMajor.GetDegreeChords_Relative();
    ASSERT_EQ(7, chords.CountItems());
    const int thirds[7] = {4, 3, 3, 4, 4, 3, 3};
    for (int i = 0; i < 7; i++)
    {
        SCOPED_TRACE(i);
        const BasicChord& chord = chords.ItemAt(i);
        EXPECT_EQ(1, chord.degreeForm);
        EXPECT_EQ(i, chord.root);
        EXPECT_EQ(0, chord.rootAlteration);
        EXPECT_EQ(thirds[i], chord.notes[1]);
    }
    EXPECT_EQ(6, chords.ItemAt(6).notes[2]); // diminished VII

    // Excluded roots: without B there is no VII chord.
    Scale withoutB = cMajor;
    withoutB.noChordBaseCount = 1;
    withoutB.noChordBase[0] = 11;
    chords = withoutB.GetDegreeChords_Relative();
    ASSERT_EQ(6, chords.CountItems());
    EXPECT_EQ(5, chords.ItemAt(5).root);

    const TArray<BasicChord> chromatic =
        RawScale("Chromatic", kChromatic).GetDegreeChords_Relative();
    ASSERT_EQ(12, chromatic.CountItems());
    // Both major and minor fit on each chromatic degree, and major is the one chosen.
    for (const BasicChord& chord : chromatic)
        EXPECT_EQ(4, chord.notes[1]);

    EXPECT_EQ(0, Scale().GetDegreeChords_Relative().CountItems());
}

TEST_F(ScaleChords, DegreeChordsInPitchClassForm)
{
    const Scale dMajor = RawScale("Major", kMajor, 2);
    const TArray<BasicChord> chords = dMajor.GetDegreeChords_Absolute();
    ASSERT_EQ(7, chords.CountItems());
    // In this form the root is the scale's base note plus the degree's step, reduced to 0..11: the
    // seventh degree of D major is 2 + 11 = 13, so 1.
    const int roots[7] = {2, 4, 6, 7, 9, 11, 1};
    for (int i = 0; i < 7; i++)
    {
        EXPECT_EQ(0, chords.ItemAt(i).degreeForm) << i;
        EXPECT_EQ(roots[i], chords.ItemAt(i).root) << i;
    }
    // Each degree takes its first borrowed chord: Dm, E, F, Gm, Am, Bb, Cmaj7.
    const TArray<BasicChord> borrowed = dMajor.GetBorrowedChords_Absolute();
    ASSERT_EQ(7, borrowed.CountItems());
    const int borrowedRoots[7] = {2, 4, 5, 7, 9, 10, 0};
    for (int i = 0; i < 7; i++)
    {
        EXPECT_EQ(0, borrowed.ItemAt(i).degreeForm) << i;
        EXPECT_EQ(borrowedRoots[i], borrowed.ItemAt(i).root) << i;
    }
}

TEST_F(ScaleChords, BestChordForSemitone)
{
    // One object serves all three calls, so each call has to overwrite what the one before left in
    // it.
    BasicChord chord;
    RawScale("Major", kMajor).GetBestChordForSemitone_Absolute(2, chord);
    EXPECT_EQ(3, chord.notes[1]); // minor: 23 beats major's 14
    EXPECT_EQ(2, chord.root);
    EXPECT_EQ(0, chord.degreeForm);
    RawScale("Major", kMajor).GetBestChordForSemitone_Absolute(11, chord);
    // On B the fifth is F, 6 semitones up, so the diminished chord is the best fit.
    EXPECT_EQ(6, chord.notes[2]);
    Scale().GetBestChordForSemitone_Absolute(5, chord);
    EXPECT_EQ(4, chord.notes[1]); // empty scale: major
    EXPECT_EQ(5, chord.root);
}

TEST_F(ScaleChords, BaseChord)
{
    BasicChord chord;
    RawScale("Dorian", kDorian).GetBaseChord(&chord);
    EXPECT_STREQ("Minor", chord.name.String());
    EXPECT_EQ(0, chord.root);

    RawScale("Major", kMajor, 2).GetBaseChord(&chord);
    EXPECT_STREQ("Major", chord.name.String());
    EXPECT_EQ(2, chord.root);

    // Locrian has neither tonic triad: the first database chord that fits.
    Scale locrian = RawScale("Locrian", kLocrian);
    // The list receives pointers that the test has to delete itself, which the loop at the end
    // does.
    TList<BasicChord*> fitting;
    databases.Chords().GetAllChordsForScaleForBaseNote(&locrian, 0, &fitting);
    // ASSERT leaves the test when the list is empty, before ItemAt(0) is read. The later checks
    // use EXPECT, which carries on after a failure, so the deleting loop is still reached.
    ASSERT_GT(fitting.CountItems(), 0);
    locrian.GetBaseChord(&chord);
    // Comparing with the first entry of the query, instead of a fixed name, ties the fallback to
    // database order and not to a particular chord.
    EXPECT_EQ(fitting.ItemAt(0)->name, chord.name);
    EXPECT_EQ(0, chord.root);
    EXPECT_TRUE(locrian.IncludesChord(chord));
    for (BasicChord* item : fitting)
        delete item;
}

TEST_F(ScaleChords, IncludesChord)
{
    const Scale cMajor = RawScale("Major", kMajor);
    BasicChord major;
    major.SetToCMajor();
    EXPECT_TRUE(cMajor.IncludesChord(major));
    EXPECT_TRUE(cMajor.IncludesChord(&major));
    // Moving the root to 2 puts the major third at 2 + 4 = 6, which C major does not contain.
    major.SetBaseNote(2); // D major holds F#
    EXPECT_FALSE(cMajor.IncludesChord(major));
    EXPECT_FALSE(Scale().IncludesChord(major));
    EXPECT_FALSE(cMajor.IncludesChord(nullptr));
    // A chord that renders to nothing lies in every scale, even an empty one.
    const BasicChord nothing;
    EXPECT_TRUE(Scale().IncludesChord(nothing));
}
