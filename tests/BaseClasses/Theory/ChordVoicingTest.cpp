#include "BasicChord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PString.h"
#include "Scale.h"

namespace
{

using Bytes = std::vector<int>;

// The bytes of an inversion up to and including its end byte, stepping
// over each header's shifts (which may be 0 themselves).
Bytes InversionBytes(const signed char* inversion)
{
    Bytes out;
    int i = 0;
    while (i < BasicChord::kInversionSize)
    {
        const int header = static_cast<unsigned char>(inversion[i++]);
        out.push_back(header);
        if (header == 0)
            break;
        if (header == 0xFF)
            continue;
        for (int k = 0; k < (header & 0x1F) && i < BasicChord::kInversionSize; ++k)
            out.push_back(static_cast<unsigned char>(inversion[i++]));
    }
    return out;
}

// The duplicated-notes list up to and including its end byte 127.
Bytes DuplicatesBytes(const signed char* list)
{
    Bytes out;
    for (int i = 0; i < BasicChord::kInversionSize; ++i)
    {
        out.push_back(static_cast<unsigned char>(list[i]));
        if (list[i] == 127)
            break;
    }
    return out;
}

std::string TextOf(const signed char* inversion)
{
    char text[128];
    BasicChord::ConvertInversionToText(inversion, text);
    return text;
}

BasicChord CMajorRendered()
{
    BasicChord chord;
    chord.SetToCMajor();
    chord.renderedCount = 3;
    const int16_t rendered[7] = {60, 64, 67, 71, 74, 77, 79};
    std::memcpy(chord.renderedNotes, rendered, sizeof(rendered));
    return chord;
}

std::vector<int> Voiced(const BasicChord& chord)
{
    return std::vector<int>(chord.voicedNotes, chord.voicedNotes + chord.voicedCount);
}

TEST(ChordVoicing, TextToInversionForms)
{
    struct Case
    {
        const char* text;
        Bytes full;
        Bytes single;
        const char* back; // text of the full form
    };
    const Case cases[] = {
        {"1;0;0",
         {0x01, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00},
         {0x01, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00},
         "1;0;0"},
        // Doubled root, a left-out third.
        {"0,1;;0",
         {0x02, 0x00, 0x01, 0xFF, 0x01, 0x00, 0x00},
         {0x01, 0x00, 0xFF, 0x01, 0x00, 0x00},
         "0,1;;0"},
        // The seventh marker: code 1 in bits 5-7.
        {"0;0;0;+7:-1",
         {0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x21, 0xFF, 0x00},
         {0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x21, 0xFF, 0x00},
         "0;0;0;+7:-1"},
        {"+13:2, -1", {0x82, 0x02, 0xFF, 0x00}, {0x81, 0xFF, 0x00}, "+13:2,-1"},
        // One leading "[", and "]" ends the text.
        {"[1;1;0]0;0",
         {0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00},
         {0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00},
         "1;1;0"},
        // A ";" at the start leaves the first note out; one at the end adds
        // nothing; a missing number is 0.
        {";0;", {0xFF, 0x01, 0x00, 0x00}, {0xFF, 0x01, 0x00, 0x00}, ";0"},
        {"+9:;;", {0x41, 0x00, 0xFF, 0x00}, {0x41, 0x00, 0xFF, 0x00}, "+9:0;;"},
        // Anything after a number up to the next ";" is not part of the entry.
        {"1x;y", {0x01, 0x01, 0x01, 0x00, 0x00}, {0x01, 0x01, 0x01, 0x00, 0x00}, "1;0"},
        {"", {0x00}, {0x00}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        signed char full[BasicChord::kInversionSize];
        signed char single[BasicChord::kInversionSize];
        BasicChord::ConvertTextToInversion(c.text, full);
        BasicChord::ConvertTextToInversionWithoutDuplicatedNotes(c.text, single);
        EXPECT_EQ(InversionBytes(full), c.full);
        EXPECT_EQ(InversionBytes(single), c.single);
        EXPECT_EQ(TextOf(full), c.back);
        EXPECT_EQ(BasicChord::GetInversionSize(full), static_cast<int>(c.full.size()));
    }
    signed char absent[4] = {9, 9, 9, 9};
    BasicChord::ConvertTextToInversion(nullptr, absent);
    EXPECT_EQ(absent[0], 0);
    EXPECT_EQ(BasicChord::GetInversionSize(nullptr), 0);
}

// The reader drops an empty last piece, so a final left-out note is written
// with a ";" of its own: a saved voicing keeps that note silent.
TEST(ChordVoicing, TrailingLeftOutNoteSurvivesTheText)
{
    const signed char leftOut = static_cast<signed char>(0xFF);
    const signed char inversion[4] = {0x01, 0x00, leftOut, 0x00};
    EXPECT_EQ(TextOf(inversion), "0;;");
    signed char back[BasicChord::kInversionSize];
    BasicChord::ConvertTextToInversion(TextOf(inversion).c_str(), back);
    EXPECT_EQ(InversionBytes(back), (Bytes{0x01, 0x00, 0xFF, 0x00}));
    const signed char onlyLeftOut[2] = {leftOut, 0x00};
    EXPECT_EQ(TextOf(onlyLeftOut), ";");
    BasicChord::ConvertTextToInversion(";", back);
    EXPECT_EQ(InversionBytes(back), (Bytes{0xFF, 0x00}));
    // Absent pieces.
    char text[8] = "stale";
    BasicChord::ConvertInversionToText(nullptr, text);
    EXPECT_STREQ(text, "");
    BasicChord::ConvertInversionToText(inversion, nullptr); // nothing to write into
}

TEST(ChordVoicing, SingleFormChoosesOneShift)
{
    struct Case
    {
        const char* entry;
        int chosen;
    };
    const Case cases[] = {
        {"2,-2,3", 2}, // smallest magnitude, first on a tie
        {"-1,2", -1},  {"1,0", 0}, {"2,1,-1", 1}, {"-3,3", -3}, {"5", 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry);
        signed char single[BasicChord::kInversionSize];
        BasicChord::ConvertTextToInversionWithoutDuplicatedNotes(c.entry, single);
        EXPECT_EQ(InversionBytes(single), (Bytes{0x01, c.chosen & 0xFF, 0x00}));
    }
}

TEST(ChordVoicing, DuplicatedNotesList)
{
    signed char list[BasicChord::kInversionSize];
    BasicChord::GetDuplicatedNotesInInversion("0,1;;0", list);
    // [ordinal][count][shifts]: root doubled up, left-out third, plain fifth.
    EXPECT_EQ(DuplicatesBytes(list), (Bytes{0, 1, 1, 1, 0, 2, 0, 127}));
    BasicChord::GetDuplicatedNotesInInversion("-1,2,0;1", list);
    EXPECT_EQ(DuplicatesBytes(list), (Bytes{0, 2, 0xFF, 2, 1, 0, 127}));
    BasicChord::GetDuplicatedNotesInInversion(nullptr, list);
    EXPECT_EQ(DuplicatesBytes(list), (Bytes{127}));
}

// The parsers check their sizes: texts too long for the 64-byte arrays are
// cut at an entry boundary and never write past the array.
TEST(ChordVoicing, ParsersStayInsideTheirArrays)
{
    std::string manyEntries;
    for (int i = 0; i < 100; ++i)
        manyEntries += i ? ";1" : "1";
    std::string manyShifts = "0";
    for (int i = 0; i < 40; ++i)
        manyShifts += ",1";
    const std::string texts[] = {manyEntries, manyShifts, "99999999999;-99999999999",
                                 "0,1,2,3,4,5,6;" + manyShifts + ";" + manyShifts};
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text);
        for (int form = 0; form < 3; ++form)
        {
            signed char guarded[2 * BasicChord::kInversionSize];
            std::memset(guarded, 0x55, sizeof(guarded));
            if (form == 0)
                BasicChord::ConvertTextToInversion(text.c_str(), guarded);
            else if (form == 1)
                BasicChord::ConvertTextToInversionWithoutDuplicatedNotes(text.c_str(), guarded);
            else
                BasicChord::GetDuplicatedNotesInInversion(text.c_str(), guarded);
            for (int i = BasicChord::kInversionSize; i < 2 * BasicChord::kInversionSize; ++i)
                ASSERT_EQ(guarded[i], 0x55) << "form " << form << " wrote byte " << i;
            if (form < 2)
            {
                EXPECT_LE(BasicChord::GetInversionSize(guarded), BasicChord::kInversionSize);
                EXPECT_LE(TextOf(guarded).size(), 127u);
            }
        }
    }
    // A header counts at most 31 shifts; numbers are clamped to a byte.
    signed char full[BasicChord::kInversionSize];
    BasicChord::ConvertTextToInversion(manyShifts.c_str(), full);
    EXPECT_EQ(full[0], 31);
    BasicChord::ConvertTextToInversion("99999999999;-99999999999", full);
    EXPECT_EQ(InversionBytes(full), (Bytes{0x01, 0x7F, 0x01, 0x80, 0x00}));

    // An array whose entry runs past its end is read only as far as it holds.
    signed char corrupt[BasicChord::kInversionSize];
    std::memset(corrupt, 0x1F, sizeof(corrupt)); // every header claims 31 shifts
    EXPECT_EQ(BasicChord::GetInversionSize(corrupt), BasicChord::kInversionSize);
    EXPECT_LE(TextOf(corrupt).size(), 127u);
}

TEST(ChordVoicing, UniversalTextLookups)
{
    const PString text("X@1;0;0$1;0;0;0");
    EXPECT_EQ(BasicChord::GetInversionForNoteCount(text, 4), PString("1;0;0;0"));
    EXPECT_EQ(BasicChord::GetInversionForNoteCount(text, 3), PString("1;0;0"));
    EXPECT_EQ(BasicChord::GetInversionForNoteCount(text, 5), PString(""));
    PString mutableText = text;
    EXPECT_EQ(BasicChord::GetShortestInversion(mutableText), PString("1;0;0"));
    EXPECT_EQ(BasicChord::GetInversionName(text), PString("X"));
    EXPECT_EQ(BasicChord::GetInversionName(PString("1;0;0")), PString(""));
    // Without "@" the whole text is inversion texts.
    EXPECT_EQ(BasicChord::GetInversionForNoteCount(PString("0;0$1;1;0"), 3), PString("1;1;0"));
    PString empty;
    EXPECT_EQ(BasicChord::GetShortestInversion(empty), PString(""));
    PString tie("N@0;0;0$1;;0");
    EXPECT_EQ(BasicChord::GetShortestInversion(tie), PString("0;0;0"));

    PString withSeventh("0;0;0;+7:-1");
    EXPECT_EQ(BasicChord::GetNumberOfNotesInInversionText(withSeventh), 4);
    EXPECT_EQ(BasicChord::GetNumberOfNotesInInversionTextWithoutExtraNotes(withSeventh), 3);
    EXPECT_EQ(BasicChord::GetInversionForNoteCount(PString("S@0;0;0;+7:-1"), 3), withSeventh);
    EXPECT_TRUE(BasicChord::InversionIncludesExtraNote(withSeventh, 7));
    EXPECT_FALSE(BasicChord::InversionIncludesExtraNote(withSeventh, 9));
    EXPECT_FALSE(BasicChord::InversionIncludesExtraNote(PString("+7:1"), 8));
    EXPECT_TRUE(BasicChord::InversionIncludesExtraNote(PString("0;+13:1"), 13));
}

TEST(ChordVoicing, ReplaceAndRemoveInUniversalText)
{
    struct Replace
    {
        const char* universal;
        const char* inversion;
        const char* result;
    };
    const Replace replaces[] = {
        {"X@1;0;0$1;0;0;0", "0;1;0", "X@0;1;0$1;0;0;0"},
        {"X@1;0;0$1;0;0;0", "0;1;0;0;0", "X@1;0;0$1;0;0;0$0;1;0;0;0"},
        {"X@", "0;1;0", "X@0;1;0"},
        {"", "0;1;0", "0;1;0"},
        // Without a head the rebuilt text starts with "$".
        {"1;0;0$1;0;0;0", "0;0;1", "$0;0;1$1;0;0;0"},
    };
    for (const Replace& r : replaces)
    {
        SCOPED_TRACE(r.universal);
        PString universal(r.universal);
        PString inversion(r.inversion);
        BasicChord::ReplaceInversionInUniversalInv(universal, inversion);
        EXPECT_EQ(universal, PString(r.result));
    }

    struct Remove
    {
        const char* universal;
        int extension;
        int noteCount;
        const char* result;
    };
    const Remove removes[] = {
        {"X@0;0;0;+7:1", 7, 3, "X@0;0;0"},
        {"X@0;+7:1;0;0", 7, 3, "X@0;0;0"},
        {"X@0;0;0;+7:1", 7, 4, "X@0;0;0;+7:1"}, // no inversion for 4 notes
        {"X@0;0;0;+7:1", 9, 3, "X@0;0;0;+7:1"}, // no ninth to remove
        {"X@1;0;0$0;0;0;+13:2;0", 42, 4, "X@1;0;0$0;0;0;0"},
        {"X@+9:1;0;0;0", 9, 3, "X@0;0;0"},
    };
    for (const Remove& r : removes)
    {
        SCOPED_TRACE(r.universal);
        PString universal(r.universal);
        BasicChord::RemoveExtraNoteFromInversionInUniversalInv(universal, r.extension, r.noteCount);
        EXPECT_EQ(universal, PString(r.result));
    }
}

TEST(ChordVoicing, SettingVoicingTexts)
{
    BasicChord chord;
    chord.SetToCMajor(); // three notes
    chord.SetUniversalVoicing(PString("2ND INV@1;1;0$1;1;0;0"));
    EXPECT_EQ(InversionBytes(chord.inversion), (Bytes{1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(DuplicatesBytes(chord.duplicatedNotes), (Bytes{0, 0, 1, 0, 2, 0, 127}));

    // No inversion for the chord's size: the largest smaller size that has one.
    chord.Reset();
    chord.SetTo("Maj7", 0, 4, 7, 11);
    chord.SetUniversalVoicingButRenderDuplicatedNotes(PString("D@0,1;0;0$0;-1"));
    EXPECT_EQ(chord.voicingText, PString("D@0,1;0;0$0;-1"));
    EXPECT_EQ(InversionBytes(chord.inversion), (Bytes{2, 0, 1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(chord.duplicatedNotes[0], 127);
    chord.SetUniversalVoicing(PString("D@0,1;0;0$0;-1"));
    EXPECT_EQ(InversionBytes(chord.inversion), (Bytes{1, 0, 1, 0, 1, 0, 0}));
    int octaves[32];
    ASSERT_EQ(chord.GetDuplicatedOctavesForChordNote(0, octaves), 1);
    EXPECT_EQ(octaves[0], 1);
    EXPECT_EQ(chord.GetDuplicatedOctavesForChordNote(1, octaves), 0);
    EXPECT_EQ(chord.GetDuplicatedOctavesForChordNote(7, octaves), 0);

    // Copies are counted from the chosen shift.
    chord.SetUniversalVoicing(PString("E@2,-1,0;0;0"));
    ASSERT_EQ(chord.GetDuplicatedOctavesForChordNote(0, octaves), 2);
    EXPECT_EQ(octaves[0], 2);
    EXPECT_EQ(octaves[1], -1);
    EXPECT_EQ(chord.GetDuplicatedOctavesForChordNote(0, nullptr), 2); // count only

    chord.SetUniversalVoicing(PString());
    EXPECT_EQ(chord.inversion[0], 0);
    EXPECT_EQ(chord.duplicatedNotes[0], 127);

    chord.SetUniversalVoicing(PString("1ST INV@1;0;0"));
    chord.ResetInversion();
    EXPECT_EQ(chord.inversion[0], 0);
    EXPECT_EQ(chord.voicingText, PString(""));
    EXPECT_EQ(chord.duplicatedNotes[0], 127);
}

TEST(ChordVoicing, CustomVoicingTextFromInversion)
{
    BasicChord chord;
    chord.SetToCMajor();
    EXPECT_EQ(chord.GetUniversalVoicing(), PString(""));
    BasicChord::ConvertTextToInversion("0;1;-1", chord.inversion);
    EXPECT_EQ(chord.GetUniversalVoicing(), PString("Custom@0;1;-1"));
    EXPECT_EQ(chord.voicingText, PString("Custom@0;1;-1"));
    EXPECT_EQ(BasicChord::GetInversionName(chord.voicingText), PString("Custom"));
}

TEST(ChordVoicing, ApplyInversionVoicesRenderedNotes)
{
    struct Case
    {
        const char* text;
        std::vector<int> voiced;
    };
    const Case cases[] = {
        {"", {60, 64, 67}},
        {"1;0;0", {64, 67, 72}},
        {"1;1;0", {67, 72, 76}},
        {"0,1;0;0", {60, 64, 67, 72}},
        {"0;;0", {60, 67}},
        // The seventh entry applies to rendered slot 3 (71 on C major).
        {"0;0;0;+7:-1", {59, 60, 64, 67}},
        {"-1;0;+13:0", {48, 64, 79}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        BasicChord chord = CMajorRendered();
        BasicChord::ConvertTextToInversion(c.text, chord.inversion);
        chord.ApplyInversion();
        EXPECT_EQ(Voiced(chord), c.voiced);
    }

    // Work list: the voiced note of each chord note's first shift, its index
    // and the shift; left-out notes (0xFFFFFFFF) sort last.
    BasicChord chord = CMajorRendered();
    BasicChord::ConvertTextToInversion(";1;-1", chord.inversion);
    chord.ApplyInversion();
    EXPECT_EQ(chord.voicingWork[0], 55u | (2u << 16) | (0xFFu << 24)); // G3, note 2, shift -1
    EXPECT_EQ(chord.voicingWork[1], 76u | (1u << 16) | (1u << 24));    // E5, note 1, shift 1
    EXPECT_EQ(chord.voicingWork[2], 0xFFFFFFFFu);
}

TEST(ChordVoicing, NoteOrders)
{
    int16_t notes[] = {5, -3, 70, 0};
    std::qsort(notes, 4, sizeof(int16_t), compare_notes);
    EXPECT_EQ(std::vector<int>(notes, notes + 4), (std::vector<int>{-3, 0, 5, 70}));
    uint32_t words[] = {0xFFFFFFFFu, 0x01000040u, 0xFF020030u};
    std::qsort(words, 3, sizeof(uint32_t), compare_notes_with_inversion);
    EXPECT_EQ(words[0], 0xFF020030u);
    EXPECT_EQ(words[2], 0xFFFFFFFFu);
}

TEST(ChordVoicing, SetToCopiesContentAndAppliesAVoicing)
{
    BasicChord source;
    source.SetTo("Maj7", 0, 4, 7, 11);
    source.root = 2;
    source.bass = 6;
    source.octave = 4;
    source.position = 100;
    source.SetUniversalVoicing(PString("1ST INV@1;0;0$1;0;0;0"));

    BasicChord target;
    target.SetToCMajor();
    target.position = 7;
    target.savedOctave = 3;
    target.voicingText = "2ND INV@1;1;0$1;1;0;0";
    target.SetTo(&source, false);
    EXPECT_EQ(target.name, PString("Maj7"));
    EXPECT_EQ(target.noteCount, 4);
    EXPECT_EQ(target.root, 2);
    EXPECT_EQ(target.bass, 6);
    EXPECT_EQ(target.octave, 4);
    EXPECT_EQ(target.position, 7); // position and length stay
    EXPECT_EQ(target.savedOctave, BasicChord::kMagnetOff);
    EXPECT_EQ(target.voicingText, source.voicingText);
    EXPECT_EQ(InversionBytes(target.inversion), (Bytes{1, 1, 1, 0, 1, 0, 1, 0, 0}));
    EXPECT_NE(target.harmony, 0.0f);

    BasicChord keeper;
    keeper.voicingText = "2ND INV@1;1;0$1;1;0;0";
    keeper.SetTo(&source, true);
    EXPECT_EQ(keeper.voicingText, PString("2ND INV@1;1;0$1;1;0;0"));
    EXPECT_EQ(InversionBytes(keeper.inversion), (Bytes{1, 1, 1, 1, 1, 0, 1, 0, 0}));
    keeper.SetTo(&keeper, true); // onto itself: the content stays
    EXPECT_EQ(keeper.noteCount, 4);
}

TEST(ChordVoicing, RenderingAppliesTheVoicing)
{
    const short major[7] = {0, 2, 4, 5, 7, 9, 11};
    Scale scale("Major", 7, major);
    BasicChord chord;
    chord.SetToCMajor();
    chord.SetUniversalVoicing(PString("2ND INV@1;1;0$1;1;0;0"));
    chord.RenderNotes(&scale);
    EXPECT_EQ(Voiced(chord), (std::vector<int>{67, 72, 76}));
}

} // namespace
