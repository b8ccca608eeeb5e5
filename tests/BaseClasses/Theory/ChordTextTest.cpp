// Chord text: symbols, roman numerals, degree numbers, slash bass, octave
// digits, accidentals, voicing brackets and the shortening of unknown text,
// parsed against the factory chord library.
#include "BasicChord.h"
#include "ChordDB.h"
#include "ChordTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

class ChordTextTest : public chord_test::FactoryChordsTest
{
};

struct ParseRow
{
    const char* text;
    int startRoot; // the chord's root before the parse (keep-root form)
    const char* name;
    int root;
    int degreeForm;
    int rootAlteration;
    int bass;
    int bassAlteration;
    int octave;
};

void ExpectParse(const ParseRow& row)
{
    SCOPED_TRACE(row.text != nullptr ? row.text : "(null)");
    BasicChord chord;
    chord.root = static_cast<int16_t>(row.startRoot);
    chord.SetTo(row.text);
    EXPECT_STREQ(row.name, chord.name.String());
    EXPECT_EQ(row.root, chord.root);
    EXPECT_EQ(row.degreeForm, chord.degreeForm);
    EXPECT_EQ(row.rootAlteration, chord.rootAlteration);
    EXPECT_EQ(row.bass, chord.bass);
    EXPECT_EQ(row.bassAlteration, chord.bassAlteration);
    EXPECT_EQ(row.octave, chord.octave);
    EXPECT_TRUE(chord.IsValid());
}

} // namespace

TEST_F(ChordTextTest, SymbolsWithNoteRoots)
{
    const ParseRow rows[] = {
        // text, start root, name, root, degree form, root alt, bass, bass alt, octave
        {"C", 0, "Major", 0, 0, 0, -1, 0, -1},
        {"Am7", 0, "Minor 7th", 9, 0, 0, -1, 0, -1},
        {"H7", 0, "Dominant 7th", 11, 0, 0, -1, 0, -1},
        {"B\u266Dmaj7", 0, "Major 7th", 10, 0, 0, -1, 0, -1},
        {"C\u266Fm", 0, "Minor", 1, 0, 0, -1, 0, -1},
        {"Ebm7b5", 0, "Half Diminished", 3, 0, 0, -1, 0, -1},
        {"CMAJ7", 0, "Major 7th", 0, 0, 0, -1, 0, -1},
        {"Cmaj", 0, "Major", 0, 0, 0, -1, 0, -1},
        {"Csus", 0, "Sus 4", 0, 0, 0, -1, 0, -1},
        {"C7#9", 0, "7th Sharp 9th", 0, 0, 0, -1, 0, -1},
        {"C13", 0, "13th", 0, 0, 0, -1, 0, -1},
        {"Gadd9", 0, "Add 9", 7, 0, 0, -1, 0, -1},
        {"C+", 0, "Augmented", 0, 0, 0, -1, 0, -1},
        {"(Am7)", 0, "Minor 7th", 9, 0, 0, -1, 0, -1},
        {"\x01\xC3" "Am", 0, "Minor", 9, 0, 0, -1, 0, -1},
        {"Dm7;G7", 0, "Minor 7th", 2, 0, 0, -1, 0, -1},
        // Slash bass, and 6/9 kept as one suffix.
        {"Am7/G", 0, "Minor 7th", 9, 0, 0, 7, 0, -1},
        {"C/E", 0, "Major", 0, 0, 0, 4, 0, -1},
        {"C6/9", 0, "6/9", 0, 0, 0, -1, 0, -1},
        {"Cm6/9/Eb", 0, "Minor 6/9", 0, 0, 0, 3, 0, -1},
        {"C/Cb", 0, "Major", 0, 0, 0, -1, 0, -1}, // Cb as bass is -1: no bass
        {"C/B#", 0, "Major", 0, 0, 0, 12, 0, -1}, // not reduced
        // Octave digits 2, 3 and 4; 5 is a suffix.
        {"C4", 0, "Major", 0, 0, 0, -1, 0, 5},
        {"C3maj7", 0, "Major 7th", 0, 0, 0, -1, 0, 4},
        {"F#2m", 0, "Minor", 6, 0, 0, -1, 0, 3},
        {"C5", 0, "5th", 0, 0, 0, -1, 0, -1},
        // Flat and sharp roots outside 0..11.
        {"Cb", 5, "Major", 0, 0, 0, -1, 0, -1},
        {"B#", 5, "Major", 0, 0, 0, -1, 0, -1},
        // A lower-case b is a flat prefix only before a note or numeral.
        {"bm", 0, "Minor", 11, 0, 0, -1, 0, -1},
        {"bb", 0, "Major", 11, 0, 0, -1, 0, -1},
        {"bbm", 0, "Minor", 11, 0, 0, -1, 0, -1},
        // Keep-root form.
        {"m7", 2, "Minor 7th", 2, 0, 0, -1, 0, -1},
        {"Maj7", 2, "Major 7th", 2, 0, 0, -1, 0, -1},
    };
    for (const ParseRow& row : rows)
        ExpectParse(row);
}

TEST_F(ChordTextTest, NumeralsAndDegreeNumbers)
{
    const ParseRow rows[] = {
        {"ii", 0, "Minor", 1, 1, 0, -1, 0, -1},
        {"ii7", 0, "Dominant 7th", 1, 1, 0, -1, 0, -1},
        {"V", 0, "Major", 4, 1, 0, -1, 0, -1},
        {"bVII", 0, "Major", 6, 1, -1, -1, 0, -1},
        {"#iv", 0, "Minor", 3, 1, 1, -1, 0, -1},
        {"##V", 0, "Major", 4, 1, 2, -1, 0, -1},
        {"bbVII", 0, "Major", 6, 1, -2, -1, 0, -1},
        {"viim7b5", 0, "Half Diminished", 6, 1, 0, -1, 0, -1},
        {"viii", 0, "Minor", 7, 1, 0, -1, 0, -1},
        {"XII", 0, "Major", 11, 1, 0, -1, 0, -1},
        {"V7/IV", 0, "Dominant 7th", 4, 1, 0, 3, 0, -1},
        {"I/bIII", 0, "Major", 0, 1, 0, 2, -1, -1},
        {"I/iii", 0, "Major", 0, 1, 0, 2, 0, -1},
        {"I/#", 0, "Major", 0, 1, 0, -1, 1, -1},
        {"57", 0, "Dominant 7th", 4, 1, 0, -1, 0, -1},
        {"5m", 0, "Minor", 4, 1, 0, -1, 0, -1},
        {"b7", 0, "Major", 6, 1, -1, -1, 0, -1},
        {"10/5", 0, "Major", 9, 1, 0, 4, 0, -1},
        {"1/12", 0, "Major", 0, 1, 0, 11, 0, -1},
        {"4/b3", 0, "Major", 3, 1, 0, 2, -1, -1},
        {"0", 0, "Major", -1, 1, 0, -1, 0, -1},
        // Only digits name a bass degree.
        {"1/x", 0, "Major", 0, 1, 0, -1, 0, -1},
    };
    for (const ParseRow& row : rows)
        ExpectParse(row);
}

TEST_F(ChordTextTest, EmptyTextGivesCMajorThroughThePreset)
{
    for (const char* text : {static_cast<const char*>(nullptr), ""})
    {
        BasicChord chord("Dm");
        chord.SetTo(text);
        EXPECT_STREQ("Major", chord.name.String());
        EXPECT_STREQ(",M,Maj", chord.shortNames.String());
        EXPECT_EQ(0, chord.root);
        EXPECT_EQ(0.0f, chord.harmony);
    }
    // 'C' comes from the database record instead and has its harmony.
    BasicChord c;
    c.SetTo("C");
    EXPECT_STREQ(",M,Maj,maj", c.shortNames.String());
    EXPECT_NEAR(0.65f, c.harmony, 1e-6);

    BasicChord tmp("tmp");
    EXPECT_STREQ(",M,Maj", tmp.shortNames.String());
    EXPECT_TRUE(tmp.IsValid());
}

TEST_F(ChordTextTest, UnknownTextIsShortenedUntilItParses)
{
    const ParseRow rows[] = {
        {"Cxyz", 0, "Major", 0, 0, 0, -1, 0, -1},
        {"Cxyz abc", 0, "Major", 0, 0, 0, -1, 0, -1},
        {"Am7 xyz", 0, "Minor 7th", 9, 0, 0, -1, 0, -1}, // cut at the blank first
        {"Gm7q", 0, "Minor 7th", 7, 0, 0, -1, 0, -1},
        {"Dsus4zz/F", 0, "Sus 4", 2, 0, 0, -1, 0, -1},
    };
    for (const ParseRow& row : rows)
        ExpectParse(row);

    // Nothing parses: C major from the preset, whose harmony is not computed.
    BasicChord chord;
    chord.SetTo("qqq");
    EXPECT_STREQ(",M,Maj", chord.shortNames.String());
    EXPECT_EQ(0.0f, chord.harmony);
}

TEST_F(ChordTextTest, LongTextIsShortenedWithoutRecursion)
{
    // One pass per byte: a recursive shortening would need thousands of
    // nested frames here.
    std::string text = "Am7";
    text.append(20000, 'q');
    BasicChord chord;
    chord.SetTo(text.c_str());
    EXPECT_STREQ("Minor 7th", chord.name.String());
    EXPECT_EQ(9, chord.root);

    std::string words;
    for (int i = 0; i < 2000; i++)
        words += "qq ";
    BasicChord fallback;
    fallback.SetTo(words.c_str());
    EXPECT_STREQ(",M,Maj", fallback.shortNames.String());
}

// Texts of nothing but bytes the parser skips, short and long enough to be
// copied to the heap: the parser's look-ahead stays inside the copy (the
// sanitizer build proves it); what is left is no chord symbol, read as a
// major chord on the root the chord had.
TEST_F(ChordTextTest, TextsOfSkippedBytesGiveAMajorChordOnTheOldRoot)
{
    std::string heap(300, '\x1e');
    heap[0] = '\xE9';
    for (const std::string& text : {std::string("\x1e\x90"), std::string(250, '\x90'), heap})
    {
        BasicChord chord("Dm");
        chord.SetTo(text.c_str());
        EXPECT_STREQ("Major", chord.name.String());
        EXPECT_EQ(2, chord.root);
    }
}

TEST_F(ChordTextTest, VoicingBracketsKeepTheirTextWithoutBlanks)
{
    BasicChord chord;
    chord.SetTo("Am7[Drop 2]");
    EXPECT_STREQ("Minor 7th", chord.name.String());
    EXPECT_EQ(9, chord.root);
    EXPECT_STREQ("Drop2", chord.voicingText.String());

    BasicChord numeral;
    numeral.SetTo("V7/IV[1ST INV@1;0;0;0]");
    EXPECT_EQ(3, numeral.bass);
    EXPECT_STREQ("1STINV@1;0;0;0", numeral.voicingText.String());
    EXPECT_NE(0, numeral.inversion[0]);
}

TEST_F(ChordTextTest, ParsingLeavesTheDatabaseTextsAlone)
{
    std::vector<std::string> before;
    for (int i = 0; DB()->ChordAt(i) != nullptr; i++)
        before.push_back(DB()->ChordAt(i)->shortNames.String());
    for (const char* text : {"Cmaj7", "Am7/G", "V7/IV", "C6/9", "bbm", "Cxyz abc", "m7", "1/12"})
    {
        BasicChord chord;
        chord.SetTo(text);
    }
    std::vector<std::string> after;
    for (int i = 0; DB()->ChordAt(i) != nullptr; i++)
        after.push_back(DB()->ChordAt(i)->shortNames.String());
    EXPECT_EQ(before, after);
}

TEST(ChordTextWithoutDatabase, GivesCMajor)
{
    ChordDB* saved = chord_database;
    chord_database = nullptr;
    BasicChord chord;
    chord.SetTo("Am7");
    EXPECT_STREQ("Major", chord.name.String());
    EXPECT_EQ(0, chord.root);
    chord_database = saved;
}

TEST(ChordTextHelpers, ShortNameMatchAndLowering)
{
    BasicChord chord;
    chord.shortNames = "Maj7,  M7,dim";
    EXPECT_TRUE(chord.HasShortName("MAJ7"));
    EXPECT_TRUE(chord.HasShortName("Maj7"));
    EXPECT_FALSE(chord.HasShortName("maj7"));
    EXPECT_TRUE(chord.HasShortName("M7"));
    EXPECT_TRUE(chord.HasShortName("Dim"));
    EXPECT_FALSE(chord.HasShortName("DIM")); // the M stays upper case
    EXPECT_FALSE(chord.HasShortName(" M7"));
    EXPECT_FALSE(chord.HasShortName(""));
    chord.shortNames = ",M";
    EXPECT_TRUE(chord.HasShortName(""));
    EXPECT_TRUE(chord.HasShortName(nullptr));

    EXPECT_STREQ("Maj7sus", BasicChord::ConvertShortNameToLowercase("MAJ7Sus").String());
    EXPECT_STREQ("m7", BasicChord::ConvertShortNameToLowercase("m7").String());
}

TEST(ChordTextHelpers, RomanNumeralsAndNoteNames)
{
    EXPECT_EQ(4, BasicChord::ParseRomanNumeral("iv"));
    EXPECT_EQ(12, BasicChord::ParseRomanNumeral("XIIm"));
    EXPECT_EQ(24, BasicChord::ParseRomanNumeral("xxiv"));
    EXPECT_EQ(0, BasicChord::ParseRomanNumeral("Am"));
    EXPECT_EQ(0, BasicChord::ParseRomanNumeral("IIII"));
    EXPECT_EQ(0, BasicChord::ParseRomanNumeral(std::string(40, 'I').c_str()));
    EXPECT_EQ(0, BasicChord::ParseRomanNumeral(nullptr));

    struct NoteRow
    {
        const char* text;
        int absolute;
        bool valid;
    };
    const NoteRow notes[] = {
        {"A4", 69, true}, {"C4", 60, true}, {"Bb3", 58, true},  {"c#4", 61, true},
        {"C-1", 0, true}, {"G9", 127, true}, {"G#9", 128, false}, {"x", 60, false},
    };
    for (const NoteRow& row : notes)
    {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.absolute, BasicChord::ParseAbsoluteNote(row.text));
        EXPECT_EQ(row.valid, BasicChord::IsValidMIDINote(row.text));
    }
    EXPECT_TRUE(BasicChord::IsValidMIDINote("H-1"));
    EXPECT_FALSE(BasicChord::IsValidMIDINote("Cb-1")); // -1 as an unsigned 16-bit value
    EXPECT_FALSE(BasicChord::IsValidMIDINote("C99999999999"));

    signed char octave = 0;
    EXPECT_EQ(60, BasicChord::GetNote("C4", &octave));
    EXPECT_EQ(4, octave);
    EXPECT_EQ(58, BasicChord::GetNote("Bb3", nullptr));
    EXPECT_EQ(61, BasicChord::GetNote("c#4", &octave));
    EXPECT_EQ(60, BasicChord::GetNote("H4", &octave)); // H is no letter of this reader

    EXPECT_TRUE(IsNumberChar('7'));
    EXPECT_FALSE(IsNumberChar('a'));
    EXPECT_TRUE(IsRomanNumberChar('x'));
    EXPECT_FALSE(IsRomanNumberChar('L'));
    EXPECT_TRUE(IsValidNoteNameChar('h'));
    EXPECT_FALSE(IsValidNoteNameChar('i'));
}
