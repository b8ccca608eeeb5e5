/*
 * Checks the texts BasicChord makes from its names, notes, root, bass and voicing: short and long
 * names, names with style codes, step lists and the dump, plus the out-of-scale mark. Chords are
 * built by hand, with the root given as a pitch class or as a scale degree, and named under a
 * numbered scheme with or without a scale. The result also depends on global notation settings,
 * which tests change midway, so the order of statements within a test matters. Naming can write
 * back to the chord (flags, voicing text, name buffer, even the root), so the case tables hand out
 * copies.
 */
#include "BasicChord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "PString.h"
#include "Scale.h"

namespace
{

// Semitones above the scale's base note.
const short kMajorOffsets[7] = {0, 2, 4, 5, 7, 9, 11};
const short kMinorOffsets[7] = {0, 2, 3, 5, 7, 8, 10};

// The offsets stay relative to the base note set here: the major offsets with root 2 make D major,
// where 2 + 4 = 6 is F# and (2 + 11) % 12 = 1 is C#.
Scale MakeScale(const char* name, const short* offsets, int count, short root)
{
    Scale scale(name, count, offsets);
    scale.SetBaseNote(root);
    return scale;
}

// Holds the process-wide notation settings that naming reads and puts them
// back afterwards.
class ChordNamingTest : public ::testing::Test
{
protected:
    // Only saves; nothing is reset, so a test starts with the values the process already has. A
    // test that changes a further global needs it added both here and in TearDown.
    void SetUp() override
    {
        m_notation = chord_notation;
        m_utf8 = use_utf8_for_sharp_flat;
        m_baseOctave = base_octave;
        m_traditional = use_traditional_notation;
        m_noteStyle = chord_note_style;
        m_nameStyle = chord_name_style;
        m_inversionStyle = chord_inversion_style;
    }
    void TearDown() override
    {
        chord_notation = m_notation;
        use_utf8_for_sharp_flat = m_utf8;
        base_octave = m_baseOctave;
        use_traditional_notation = m_traditional;
        chord_note_style = m_noteStyle;
        chord_name_style = m_nameStyle;
        chord_inversion_style = m_inversionStyle;
    }

    // Makes a chord whose root is a pitch class and whose notes are semitones above it: {0, 4, 7}
    // with root 9 is A C# E. The short names are a comma-separated list, of which naming shows the
    // first.
    static BasicChord Chord(const char* name, const char* shortNames,
                            std::initializer_list<int> notes, int root)
    {
        BasicChord chord;
        chord.name = name;
        chord.shortNames = shortNames;
        for (int n : notes)
            chord.notes[chord.noteCount++] = static_cast<int16_t>(n);
        chord.root = static_cast<int16_t>(root);
        return chord;
    }
    // Makes a chord whose root is a scale degree counted from zero, so 4 is V. The alteration
    // shifts that degree in semitones: degree 6 with -1 is written bVII.
    static BasicChord Degree(const char* name, const char* shortNames,
                             std::initializer_list<int> notes, int degree, int alteration = 0)
    {
        BasicChord chord = Chord(name, shortNames, notes, degree);
        chord.degreeForm = 1;
        chord.rootAlteration = static_cast<int8_t>(alteration);
        return chord;
    }

    // Built anew for each test, as GoogleTest creates a fixture object per test. Naming takes
    // scales by pointer, so they have to live as long as the calls.
    Scale m_cMajor = MakeScale("Major", kMajorOffsets, 7, 0);
    Scale m_cMinor = MakeScale("Minor", kMinorOffsets, 7, 0);

private:
    // These initial values are placeholders: SetUp overwrites them before TearDown reads them.
    int m_notation = 0, m_utf8 = 1, m_baseOctave = -1, m_traditional = 0;
    int m_noteStyle = 1, m_nameStyle = 32, m_inversionStyle = 35;
};

// Runs one chord type after another through the naming schemes. Scheme 0 writes note names, 1
// upper-case numerals with the full suffix, 2 numerals whose case shows the quality, 3 function
// letters, and 7 no root at all.
TEST_F(ChordNamingTest, ShortNamesOfThePartsTable)
{
    struct Case
    {
        const char* label;
        BasicChord chord;
        ChordNaming naming;
        Scale* scale;
        const char* expected;
    };
    // With a pitch-class root the bass is a pitch class too, so 4 gives "/E". Of the two short
    // names only "maj7" appears.
    BasicChord cmaj7E = Chord("Major 7th", "maj7,M7", {0, 4, 7, 11}, 0);
    cmaj7E.bass = 4;
    Scale* major = &m_cMajor;
    Scale* minor = &m_cMinor;
    // An empty first short name, as in ",M,Maj", leaves the bare root. Scheme 2 drops the "m" that
    // the lower-case numeral already tells, so "m7" on degree 1 is ii7, while scheme 3 keeps it,
    // as in Tpm. A pitch-class chord is first placed in the scale: root 9 in C major is the sixth
    // degree, hence VI or vi.
    const Case cases[] = {
        {"major triad", Chord("Major", ",M,Maj", {0, 4, 7}, 0), 0, nullptr, "C"},
        {"degree IV", Degree("Major", ",M,Maj", {0, 4, 7}, 3), 1, major, "IV"},
        {"ii7", Degree("Minor 7th", "m7", {0, 3, 7, 10}, 1), 2, major, "ii7"},
        {"V7", Degree("7th", "7", {0, 4, 7, 10}, 4), 2, major, "V7"},
        {"D7", Degree("7th", "7", {0, 4, 7, 10}, 4), 3, major, "D7"},
        {"IM7", Degree("Major 7th", "maj7", {0, 4, 7, 11}, 0), 2, major, "IM7"},
        {"vii dim7", Degree("Dim 7th", "dim7", {0, 3, 6, 9}, 6), 2, major, "vii◦7"},
        {"vii half-dim", Degree("m7b5", "m7b5", {0, 3, 6, 10}, 6), 2, major, "viiø7"},
        {"vii dim", Degree("Dim", "dim", {0, 3, 6}, 6), 2, major, "vii◦"},
        {"III+", Degree("Aug", "aug", {0, 4, 8}, 2), 2, major, "III+"},
        {"+7", Degree("Aug 7th", "aug7", {0, 4, 8, 10}, 4), 2, major, "V+7"},
        {"minor triad", Degree("Minor", "m", {0, 3, 7}, 5), 2, major, "vi"},
        {"minor 9", Degree("Minor 9th", "m9", {0, 3, 7, 10, 14}, 1), 2, major, "ii9"},
        {"keeps maj", Degree("mMaj7", "maj7", {0, 3, 7, 11}, 1), 2, major, "iimaj7"},
        {"no triad", Degree("Sus 4", "sus4", {0, 5, 7}, 4), 2, major, "vsus4"},
        {"bVII7", Degree("7th", "7", {0, 4, 7, 10}, 6, -1), 1, major, "bVII7"},
        {"dP", Degree("Minor", "", {0, 3, 7}, 2), 3, minor, "dP"},
        {"Tp", Degree("Minor", "m", {0, 3, 7}, 5), 3, major, "Tpm"},
        {"no root text", Degree("7th", "7", {0, 4, 7, 10}, 4), 7, major, "7"},
        {"degree scheme 0", Degree("7th", "7", {0, 4, 7, 10}, 4), 0, major, "G7"},
        {"slash", cmaj7E, 0, nullptr, "Cmaj7/E"},
        // Pitch-class chords named through the scale.
        {"through scale", Chord("Minor", "m", {0, 3, 7}, 9), 1, major, "VIm"},
        {"analysis through scale", Chord("Minor", "m", {0, 3, 7}, 9), 2, major, "vi"},
        {"scheme 15 keeps notes", Chord("Minor", "m", {0, 3, 7}, 9), 15, major, "Am"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        BasicChord chord = c.chord;
        EXPECT_EQ(chord.GetShortName(c.naming, c.scale, true, false), PString(c.expected));
    }
}

// chord_notation 1 forces sharps, 2 forces flats, and 0 leaves the choice to the scale.
// GetShortName keeps ASCII signs here even while Unicode signs are switched on; only the UTF8
// variant follows that switch.
TEST_F(ChordNamingTest, SharpAndFlatChoice)
{
    BasicChord chord = Chord("Minor 7th", "m7", {0, 3, 7, 10}, 6);
    chord_notation = 1;
    EXPECT_EQ(chord.GetShortName(0, nullptr, true, false), PString("F#m7"));
    EXPECT_EQ(chord.GetShortNameUTF8(0, nullptr, true, false), PString("F♯m7"));
    use_utf8_for_sharp_flat = 0;
    EXPECT_EQ(chord.GetShortNameUTF8(0, nullptr, true, false), PString("F#m7"));
    use_utf8_for_sharp_flat = 1;

    // chord_notation 0: the scale decides; flats without one.
    chord_notation = 0;
    BasicChord bFlat = Chord("Major", "", {0, 4, 7}, 10);
    // Pitch class 10 is not a note of D major, yet it is written A#: the sharp or flat side of the
    // key decides, not whether the note belongs to it. F major does contain it, as Bb.
    Scale dMajor = MakeScale("Major", kMajorOffsets, 7, 2); // a sharp key
    Scale fMajor = MakeScale("Major", kMajorOffsets, 7, 5); // a flat key
    EXPECT_EQ(bFlat.GetShortName(0, nullptr, false, false), PString("Bb"));
    EXPECT_EQ(bFlat.GetShortName(0, &fMajor, false, false), PString("Bb"));
    EXPECT_EQ(bFlat.GetShortName(0, &dMajor, false, false), PString("A#"));
    // The forced notation wins over the sharp key.
    chord_notation = 2;
    EXPECT_EQ(bFlat.GetShortName(0, &dMajor, false, false), PString("Bb"));
}

TEST_F(ChordNamingTest, UnicodeSignsAndLengths)
{
    chord_notation = 1;
    BasicChord chord = Chord("7th", "7", {0, 4, 7, 10}, 1);
    chord.bass = 6;
    // Both start at -1, which is no valid length, so the checks show that the call really sets
    // them.
    int rootLength = -1;
    int symbolLength = -1;
    // ASCII first: both signs are turned into Unicode signs afterwards.
    use_utf8_for_sharp_flat = 1;
    PString name =
        chord.GetShortName(0, nullptr, true, false, rootLength, true, false, symbolLength);
    EXPECT_EQ(name, PString("C♯7/F♯"));
    // Lengths count bytes of the final text, not characters: the sharp sign takes three bytes in
    // UTF-8, so the root is 4 bytes long where ASCII "C#" would be 2. Without a voicing part the
    // symbol length is that of the whole name, bass included.
    EXPECT_EQ(rootLength, static_cast<int>(std::strlen("C♯")));
    EXPECT_EQ(symbolLength, name.Length());

    // A suffix "b" becomes a flat too; the voicing part is left as it is and
    // the symbol length stops before it.
    BasicChord alt = Chord("7b9", "7b9", {0, 4, 7, 10, 13}, 0);
    // The text before the @ is the voicing's name and the numbers after it are its steps; only the
    // name is shown. The lower-case b in this name is there to catch a replacement that runs past
    // the chord symbol.
    alt.SetUniversalVoicing(PString("Drop b@0;0;0;-1;0"));
    name = alt.GetShortName(0, nullptr, false, false, rootLength, true, true, symbolLength);
    EXPECT_EQ(name, PString("C7♭9 [Drop b]"));
    EXPECT_EQ(symbolLength, static_cast<int>(std::strlen("C7♭9")));
    // The short overload leaves out the voicing and the Unicode signs, though the chord still has
    // its voicing set.
    EXPECT_EQ(alt.GetShortName(0, nullptr, false, false), PString("C7b9"));
}

TEST_F(ChordNamingTest, VoicingPartAndCustomVoicing)
{
    BasicChord chord = Chord("Major 7th", "maj7", {0, 4, 7, 11}, 0);
    chord.bass = 4;
    // After the @ come lists of three to seven numbers, separated by $. The shown name is the same
    // whichever list fits the chord.
    chord.SetUniversalVoicing(PString("2ND INV@1;1;0$1;1;0;0$1;1;0;0;0$1;1;0;0;0;0$1;1;0;0;0;0;0"));
    EXPECT_EQ(chord.GetLongName(0, nullptr), PString("C Major 7th/E [2ND INV]"));
    int rootLength, symbolLength;
    EXPECT_EQ(chord.GetShortName(0, nullptr, true, false, rootLength, false, true, symbolLength),
              PString("Cmaj7/E [2ND INV]"));
    // Counts "Cmaj7/E" and stops before the space and bracket of the voicing part.
    EXPECT_EQ(symbolLength, 7);
    // The buffer still holds the long name made first: the short-name call in between has not
    // overwritten it.
    EXPECT_STREQ(chord.nameBuffer, "C Major 7th/E [2ND INV]");

    // An inversion without a voicing text is shown as Custom.
    BasicChord custom = Chord("Major", "", {0, 4, 7}, 0);
    // Fills the inversion directly, so the chord has steps but no voicing text. Asking for the
    // long name then also stores the text "Custom@1;0;0" in the chord.
    BasicChord::ConvertTextToInversion("1;0;0", custom.inversion);
    EXPECT_EQ(custom.GetLongName(0, nullptr), PString("C Major [Custom]"));
    EXPECT_EQ(custom.voicingText, PString("Custom@1;0;0"));
    // A fresh chord is needed because the first one now has a voicing text; this way the styled
    // call has to come upon the bare inversion itself.
    BasicChord styled = Chord("Major", "", {0, 4, 7}, 0);
    BasicChord::ConvertTextToInversion("1;0;0", styled.inversion);
    EXPECT_EQ(styled.GetShortNameStyled(0, nullptr, true, false, rootLength, false, true, 1.0f),
              PString("[b]C[/b][n][/n] [b][i][n](Custom)[/b][/i][/n]"));
}

// Long names join the root text, the full name and the bass. A degree root shows its octave only
// when the naming value includes kChordNamingWithOctave, whereas the pitch-class case shows it
// under plain scheme 0.
TEST_F(ChordNamingTest, LongNames)
{
    struct Case
    {
        const char* label;
        BasicChord chord;
        ChordNaming naming;
        Scale* scale;
        const char* expected;
    };
    BasicChord withOctave = Degree("Major", "", {0, 4, 7}, 4);
    // The printed number is one lower than the field under the base octave in use: 3 is written as
    // V2, and the 4 below as A3.
    withOctave.octave = 3;
    BasicChord pitchOctave = Chord("Minor", "m", {0, 3, 7}, 9);
    pitchOctave.octave = 4;
    BasicChord degreeBass = Degree("Major", "", {0, 4, 7}, 0);
    // The bass of a degree chord counts degrees from zero like its root, so 2 with alteration -1
    // is the lowered third degree, bIII in scheme 1.
    degreeBass.bass = 2;
    degreeBass.bassAlteration = -1;
    // Without notes there is no root to write, so the name stands alone even under a numeral
    // scheme.
    BasicChord empty = Chord("Nothing", "x,y", {}, 0);
    Scale* major = &m_cMajor;
    const Case cases[] = {
        {"degree with octave", withOctave, 1 | kChordNamingWithOctave, major, "V2 Major"},
        {"degree without octave bit", withOctave, 1, major, "V Major"},
        {"analysis minor numeral", Degree("Minor", "m", {0, 3, 7}, 1), 2, major, "ii Minor"},
        {"analysis augmented", Degree("Aug", "+", {0, 4, 8}, 2), 2, major, "III Aug"},
        {"function", Degree("Major", "", {0, 4, 7}, 3), 3, major, "S Major"},
        {"no root text", Degree("Major", "", {0, 4, 7}, 3), 5, major, "Major"},
        {"pitch class with octave", pitchOctave, 0, nullptr, "A3 Minor"}, // 57: A3
        {"degree bass scheme 1", degreeBass, 1, major, "I Major/bIII"},
        {"degree bass scheme 2", degreeBass, 2, major, "I Major/III"},
        {"degree bass scheme 9", degreeBass, 9, major, "Major/"},
        {"no notes", empty, 1, major, "Nothing"},
        // A pitch-class chord named through the scale takes scheme 1.
        {"through scale", Chord("Minor", "m", {0, 3, 7}, 2), 3, major, "II Minor"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        BasicChord chord = c.chord;
        EXPECT_EQ(chord.GetLongName(c.naming, c.scale), PString(c.expected));
    }
    // The long name always uses ASCII signs.
    chord_notation = 1;
    BasicChord sharp = Chord("Major", "", {0, 4, 7}, 1);
    EXPECT_EQ(sharp.GetLongName(0, nullptr), PString("C# Major"));
}

// Naming a degree chord against a scale also marks the chord: bit 1 if it has notes outside the
// scale, bit 4 if the scale does not have seven notes.
TEST_F(ChordNamingTest, AnalysisSetsNamingFlags)
{
    BasicChord inScale = Degree("Minor", "m", {0, 3, 7}, 1);
    // A bit set beforehand must survive: D F A lies within C major, so nothing is added and
    // nothing is cleared.
    inScale.namingFlags = 0x10;
    inScale.GetShortName(2, &m_cMajor, false, false);
    EXPECT_EQ(inScale.namingFlags, 0x10u);

    // The chord is D F# A, and F# is the note missing from the scale.
    BasicChord outside = Degree("Major", "", {0, 4, 7}, 1); // D major is not in C major
    outside.GetShortName(2, &m_cMajor, false, false);
    EXPECT_EQ(outside.namingFlags & 1u, 1u);
    // Naming the chord a second time must leave the bit set rather than toggle it.
    outside.GetShortName(2, &m_cMajor, false, false);
    EXPECT_EQ(outside.namingFlags & 1u, 1u);

    const short pentatonic[5] = {0, 2, 4, 7, 9};
    Scale five = MakeScale("Pentatonic", pentatonic, 5, 0);
    // C E G are all in the pentatonic scale, so the bit checked here comes from the number of
    // scale notes and not from a foreign note.
    BasicChord tonic = Degree("Major", "", {0, 4, 7}, 0);
    tonic.GetShortName(3, &five, false, false);
    EXPECT_EQ(tonic.namingFlags & 4u, 4u); // not seven notes

    // Without a scale the short name skips the flags and still answers.
    BasicChord noScale = Degree("7th", "7", {0, 4, 7, 10}, 4);
    EXPECT_EQ(noScale.GetShortName(2, nullptr, false, false), PString("V7"));
    EXPECT_EQ(noScale.namingFlags, 0u);
}

TEST_F(ChordNamingTest, StyledNames)
{
    int rootLength = -1;
    BasicChord chord = Chord("Major 7th", "maj7", {0, 4, 7, 11}, 0);
    chord.SetUniversalVoicing(PString("2ND INV@1;1;0;0"));
    // A size factor other than 1 wraps the voicing part in a size code, here [*0.8]; with 1.0f the
    // code is left out. The voicing stands in round brackets here, not in the square ones of the
    // plain names.
    EXPECT_EQ(chord.GetShortNameStyled(0, nullptr, true, false, rootLength, false, true, 0.8f),
              PString("[b]C[/b][n]maj7[/n] [*0.8][b][i][n](2ND INV)[/*][/b][/i][/n]"));
    // The root length includes the style codes around the root: 3 + 1 + 4 = 8 bytes.
    EXPECT_EQ(rootLength, static_cast<int>(std::strlen("[b]C[/b]")));

    // The "b" of "[b]" stays; the root's flat sign changes.
    BasicChord bFlat = Chord("Minor", "m", {0, 3, 7}, 10);
    EXPECT_EQ(bFlat.GetShortNameStyled(0, nullptr, true, false, rootLength, true, false, 1.0f),
              PString("[b]B♭[/b][n]m[/n]"));

    // No styles: no codes; a negative root is set to 0 first.
    chord_note_style = 0;
    chord_name_style = 0;
    chord_inversion_style = 0;
    // The correction is written back to the chord itself, which is why root is checked after the
    // call.
    BasicChord negative = Chord("Major", "", {0, 4, 7}, -3);
    negative.bass = 7;
    EXPECT_EQ(negative.GetShortNameStyled(0, nullptr, true, false, rootLength, false, false, 1.0f),
              PString("C/G"));
    EXPECT_EQ(negative.root, 0);
    chord.SetUniversalVoicing(PString("2ND INV@1;1;0;0"));
    EXPECT_EQ(chord.GetShortNameStyled(0, nullptr, true, false, rootLength, false, true, 1.0f),
              PString("Cmaj7 (2ND INV)"));

    // A pitch-class chord named through the scale is styled with scheme 1.
    chord_note_style = 1;
    // GetShortName writes this chord as "vi" under scheme 2; here the numeral stays upper case and
    // the m is kept. The name style is still 0, so only the root carries codes.
    BasicChord a = Chord("Minor", "m", {0, 3, 7}, 9);
    EXPECT_EQ(a.GetShortNameStyled(2, &m_cMajor, false, false, rootLength, false, false, 1.0f),
              PString("[b]VI[/b]m"));

    BasicChord empty = Chord("", "first,second", {}, 0);
    // Set to a value that would be wrong, to show that the call resets it when there is no root to
    // measure.
    rootLength = 9;
    EXPECT_EQ(empty.GetShortNameStyled(0, nullptr, true, false, rootLength, false, true, 1.0f),
              PString("first"));
    EXPECT_EQ(rootLength, 0);
}

TEST_F(ChordNamingTest, EmptyChordsAndStepLists)
{
    // A default chord has no notes and no names and must give an empty text. Once it has short
    // names, the first is returned without a root.
    BasicChord empty;
    EXPECT_EQ(empty.GetShortName(0, nullptr, true, false), PString(""));
    empty.shortNames = "x,y";
    int rootLength = 5, symbolLength = 0;
    EXPECT_EQ(empty.GetShortName(0, nullptr, true, false, rootLength, false, false, symbolLength),
              PString("x"));
    EXPECT_EQ(rootLength, 0);

    // The first note is written R and the others by their distance from it: 4 is 3, 10 is b7, 13
    // is b9 and 18 is #11. The argument chooses Unicode signs instead of ASCII.
    EXPECT_EQ(Chord("Maj7", "", {0, 4, 7, 11}, 0).GetRootPlusStepsName(false), PString("R-3-5-7"));
    EXPECT_EQ(Chord("7b9#11", "", {0, 4, 10, 13, 18}, 0).GetRootPlusStepsName(false),
              PString("R-3-b7-b9-#11"));
    EXPECT_EQ(Chord("7b9#11", "", {0, 4, 10, 13, 18}, 0).GetRootPlusStepsName(true),
              PString("R-3-♭7-♭9-♯11"));
    // Measured from the first note, 2, the others lie at -2, 23 and 22 semitones. The first two
    // have no step name and become "?"; 22 is one above the 13th at 21, hence #13.
    EXPECT_EQ(Chord("wide", "", {2, 0, 25, 24}, 0).GetRootPlusStepsName(false),
              PString("R-?-?-#13"));
}

TEST_F(ChordNamingTest, OutOfScaleMarkAndDump)
{
    // The mark is appended within the caller's buffer, which needs room for four more characters:
    // "Am7 (!)" takes 8 bytes with its terminator. A null pointer is accepted and ignored.
    char text[16] = "Am7";
    MakeOutOfScaleStringInPlace(text);
    EXPECT_STREQ(text, "Am7 (!)");
    MakeOutOfScaleStringInPlace(nullptr);

    BasicChord chord = Chord("Major", "", {0, 4, 7}, 0);
    // Both position and length are dumped in hexadecimal, the length without a prefix, so 0x40
    // appears as len=40. The octave and bass left unset show as -1.
    chord.position = 0x100;
    chord.length = 0x40;
    const std::string dump = chord.Dump().String();
    EXPECT_NE(dump.find("@ 0x100 (len=40): \"C\" relative=0 base=0 (+0) octave=-1 bass=-1 (+0)  "
                        "3{0 4 7 } rendered: 0{}"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("simplicity=2"), std::string::npos) << dump;
}

} // namespace
