// The chord value: defaults, copying, harmony and simplicity, triads and
// masks, root and bass, the 'chrd' record and the conversion to degree form.
#include "BasicChord.h"
#include "ChordTestSupport.h"
#include "PBuffer.h"
#include "PitchClass.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using chord_test::BytesOf;
using chord_test::ExpectBytes;
using chord_test::ExpectGolden;
using chord_test::MakeChord;

namespace
{

// Pins down how a BasicChord behaves as a value and as a byte record. The value tests build small
// chords and compare fields after one operation at a time. The record tests go through Flat and
// Read, which carry a chord into and out of a PBuffer, and share one hand-written C major record
// that they cut, patch or extend at known offsets. The last group converts chords to degree form
// against a scale. Each test makes its own chords and only copies the shared record, so their
// order does not matter.
std::vector<short> NotesOf(const BasicChord& chord)
{
    return std::vector<short>(chord.notes, chord.notes + chord.noteCount);
}

// Reads into a chord the caller supplies, so tests can fill it beforehand and see what a read
// overwrites, resets or leaves alone. The result is 0 on success and -1 on a refused record. The
// cursor, when asked for, shows how many bytes were consumed.
int Read(BasicChord& chord, const std::vector<unsigned char>& bytes, int* cursor = nullptr)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int result = chord.UnflattenBinary(&buffer);
    if (cursor != nullptr)
        *cursor = buffer.Cursor();
    return result;
}

std::vector<unsigned char> Flat(const BasicChord& chord)
{
    PBuffer buffer;
    EXPECT_EQ(0, chord.FlattenBinary(&buffer));
    return BytesOf(buffer);
}

// The record of C major as SetToCMajor makes it, field by field.
const std::vector<unsigned char> kCMajorRecord = {
    0x64, 0x72, 0x68, 0x63,                   // tag 'chrd', little-endian
    0x01,                                     // version
    'M', 'a', 'j', 'o', 'r', 0,               // name
    ',', 'M', ',', 'M', 'a', 'j', 0,          // short names
    0x00,                                     // absolute notes
    0x00,                                     // degree form
    0xFF, 0xFF,                               // bass -1
    0x00, 0x00,                               // root 0
    0x00,                                     // root alteration
    0x00,                                     // bass alteration
    0xFF, 0xFF, 0xFF, 0xFF,                   // octave -1
    0x00, 0x00, 0x00, 0x00,                   // position
    0x00, 0x00, 0x00, 0x00,                   // length
    0x01,                                     // valid
    0x00,                                     // reserved
    0x00,                                     // voicing text ""
    0x03, 0x00, 0x00, 0x00,                   // note count 3
    0x00, 0x00, 0x04, 0x00, 0x07, 0x00,       // notes 0, 4, 7
    0x01, 0x00, 0x00, 0x00, 0x00,             // inversion: length 1, end byte
    0xF6, 0xFF, 0xFF, 0xFF,                   // saved octave -10
    0x01, 0x00, 0x00, 0x00, 0x00,             // stored inversion: length 1, end byte
    0x01, 0x00,                               // flags: a fingering follows
    0x67, 0x6E, 0x66, 0x67,                   // 'gfng'
    0x01,                                     // version
    0x00,                                     // position count
    0x00,                                     // fingers
    0x00, 0x00, 0x00, 0x00,                   // reserved
};
// Offsets in kCMajorRecord: the octave, the note count, the inversion length
// and the saved octave.
constexpr int kOctaveOffset = 26;
// Twelve bytes of octave, position and length follow offset 26, then the valid byte, the reserved
// byte and the empty voicing text: 26 + 12 + 3 = 41. A change to any field or text before this
// point in the record moves all of these offsets.
constexpr int kNoteCountOffset = 41;
// The count takes 4 bytes and the three 16-bit notes take 6: 41 + 4 + 6 = 51.
constexpr int kInversionLengthOffset = 51;
// The inversion length takes 4 bytes and its single end byte one more: 51 + 5 = 56.
constexpr int kSavedOctaveOffset = 56;

// kCMajorRecord with a 32-bit field replaced.
std::vector<unsigned char> WithWord(int offset, int32_t value)
{
    // A copy is patched, so the shared record stays intact for the other tests. The value is
    // written lowest byte first, through an unsigned type so that negative values shift as plain
    // bit patterns.
    std::vector<unsigned char> bytes = kCMajorRecord;
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
    return bytes;
}

BasicChord CMajor()
{
    BasicChord chord;
    chord.SetToCMajor();
    return chord;
}

} // namespace

// ---- Defaults and copying ----

TEST(BasicChordValue, EmptyChordDefaults)
{
    BasicChord chord;
    EXPECT_FALSE(chord.IsValid());
    EXPECT_FALSE(chord.IsValidContents());
    EXPECT_EQ(0, chord.noteCount);
    EXPECT_EQ(-1, chord.bass);
    EXPECT_EQ(-1, chord.octave);
    // The flag is already 1 although IsValid() is false above: a chord without notes is not valid
    // whatever its flag says.
    EXPECT_EQ(1, chord.valid);
    EXPECT_EQ(BasicChord::kMagnetOff, chord.savedOctave);
    // A constructed chord starts with 127 here, while Reset() leaves 0, so the two kinds of empty
    // chord are not identical.
    EXPECT_EQ(127, chord.duplicatedNotes[0]);
    EXPECT_EQ(0, chord.inversion[0]);
    EXPECT_TRUE(chord.fingering.IsEmpty());
    EXPECT_EQ(-1, chord.fingering.positions[0].fret);
}

TEST(BasicChordValue, ResetLeavesZeroInDuplicatedNotes)
{
    // The fields are moved away from their defaults first; otherwise a Reset() that did nothing
    // would pass most of these checks.
    BasicChord chord = MakeChord({0, 4, 7}, 5);
    chord.octave = 3;
    chord.degreeForm = 1;
    chord.valid = 0;
    chord.voicingText = "X@1;0;0";
    chord.Reset();
    EXPECT_EQ(0, chord.duplicatedNotes[0]);
    EXPECT_EQ(0, chord.noteCount);
    EXPECT_EQ(0, chord.root);
    EXPECT_EQ(-1, chord.octave);
    EXPECT_EQ(0, chord.degreeForm);
    EXPECT_EQ(1, chord.valid);
    EXPECT_STREQ("", chord.voicingText.String());
}

TEST(BasicChordValue, PresetsAndTheirHarmony)
{
    BasicChord chord;
    chord.SetToCMajor();
    EXPECT_TRUE(chord.IsValid());
    EXPECT_STREQ("Major", chord.name.String());
    EXPECT_STREQ(",M,Maj", chord.shortNames.String());
    EXPECT_EQ((std::vector<short>{0, 4, 7}), NotesOf(chord));
    EXPECT_EQ(0.0f, chord.harmony); // not computed by the presets

    // The second argument picks the minor triad. The root is stored as given, unlike in
    // SetBaseNote, which turns 14 into 2.
    chord.SetTo(static_cast<short>(14), true);
    EXPECT_EQ(14, chord.root); // not reduced
    EXPECT_STREQ("Minor", chord.name.String());
    EXPECT_STREQ("m", chord.shortNames.String());
    EXPECT_EQ((std::vector<short>{0, 3, 7}), NotesOf(chord));

    chord.SetToC13Major();
    EXPECT_STREQ("13th", chord.name.String());
    EXPECT_STREQ("13", chord.shortNames.String());
    // Notes above the octave keep their full distance from the root: 14, 17 and 21 are not folded
    // to 2, 5 and 9.
    EXPECT_EQ((std::vector<short>{0, 4, 7, 10, 14, 17, 21}), NotesOf(chord));
    EXPECT_EQ(0, chord.root);
}

TEST(BasicChordValue, SetToNameAndNotesSkips255AndKeepsRoot)
{
    BasicChord chord = MakeChord({1, 2}, 9);
    chord.octave = 4;
    chord.absoluteNotes = 1;
    // 255 marks an unused argument, so three notes remain. The root and octave set before the call
    // survive it, while the absolute-notes flag is cleared.
    chord.SetTo("Odd", 7, 255, 0, 4);
    EXPECT_EQ((std::vector<short>{7, 0, 4}), NotesOf(chord)); // argument order, unsorted
    EXPECT_EQ(9, chord.root);
    EXPECT_EQ(4, chord.octave);
    EXPECT_EQ(0, chord.absoluteNotes);
    EXPECT_FALSE(std::isnan(chord.harmony));
}

TEST(BasicChordValue, ConstructorFromMidiNotes)
{
    short notes[] = {64, 67, 71};
    BasicChord chord("Minor", 3, notes, 0, -1, 1);
    // The lowest pitch supplies root and octave: 64 is 5 * 12 + 4. The notes are then stored
    // relative to it, so 64, 67, 71 become 0, 3, 7.
    EXPECT_EQ(4, chord.root);
    EXPECT_EQ(5, chord.octave);
    EXPECT_EQ((std::vector<short>{0, 3, 7}), NotesOf(chord));

    // Without any notes the constructor falls back to a three-note chord named "Major", and the
    // name passed in is not kept.
    BasicChord tmp("tmp", 0, nullptr, 0, -1, 0);
    EXPECT_STREQ("Major", tmp.name.String());
    EXPECT_EQ(3, tmp.noteCount);

    // More notes than the array holds keep the first 32.
    short many[40];
    // The pitches start at 0, so storing them relative to the first one changes nothing, and note
    // 31 must still be 31 after the cut.
    for (int i = 0; i < 40; i++)
        many[i] = static_cast<short>(i);
    BasicChord big("Big", 40, many, 0, -1, 0);
    EXPECT_EQ(32, big.noteCount);
    EXPECT_EQ(31, big.notes[31]);
}

TEST(BasicChordValue, CopyConstructionMakesValidAssignmentCopiesAll)
{
    BasicChord source = MakeChord({0, 3, 7}, 2);
    source.valid = 0;
    source.savedVoicingText = "saved";
    source.voicingWork[0] = 1234;
    source.position = 512;
    source.length = 256;
    source.savedOctave = 3;
    source.storedInversion[0] = 0x21;

    BasicChord copied(source);
    // The copy constructor sets the valid flag again even though the source has it cleared, and it
    // drops the saved voicing text and the working data. Position, saved octave and stored
    // inversion do come across.
    EXPECT_TRUE(copied.IsValid());
    EXPECT_STREQ("", copied.savedVoicingText.String());
    EXPECT_EQ(0u, copied.voicingWork[0]);
    EXPECT_EQ(512, copied.position);
    EXPECT_EQ(3, copied.savedOctave);
    EXPECT_EQ(0x21, copied.storedInversion[0]);
    EXPECT_FALSE(std::isnan(copied.harmony)); // recomputed

    // Declared first and assigned on its own line on purpose: writing the source as an initializer
    // would call the copy constructor, which behaves differently.
    BasicChord assigned;
    assigned = source;
    EXPECT_FALSE(assigned.IsValid());
    EXPECT_STREQ("saved", assigned.savedVoicingText.String());
    EXPECT_EQ(1234u, assigned.voicingWork[0]);
}

// ---- Harmony, simplicity, triads and masks ----

TEST(BasicChordValue, HarmonyIsBitExactAndNaNBelowTwoNotes)
{
    BasicChord major = MakeChord({0, 4, 7});
    major.ComputeHarmony();
    // The average over the three note pairs: 0-4 weighs 0.6, 0-7 weighs 0.85 and 4-7 weighs 0.5.
    // The additions are grouped in this order because float sums depend on it and the next check
    // compares bits, so summing the pairs in another order could fail it.
    const float expected = ((0.6f + 0.85f) + 0.5f) / 3.0f;
    EXPECT_EQ(0, std::memcmp(&expected, &major.harmony, sizeof(float)));
    EXPECT_NEAR(0.65f, major.harmony, 1e-6);

    // Intervals are taken modulo 12: 0 and 19 weigh as a fifth.
    BasicChord wide = MakeChord({0, 19});
    wide.ComputeHarmony();
    EXPECT_EQ(0.85f, wide.harmony);

    // One note forms no pair, so there is nothing to average and the result is NaN. Code that
    // compares harmonies has to allow for that, since every ordered comparison with NaN is false.
    BasicChord single = MakeChord({0});
    single.ComputeHarmony();
    EXPECT_TRUE(std::isnan(single.harmony));
    BasicChord none;
    none.ComputeHarmony();
    EXPECT_TRUE(std::isnan(none.harmony));
}

TEST(BasicChordValue, SimplicityIndex)
{
    struct Row
    {
        std::initializer_list<short> notes;
        int expected;
    };
    // Lower means simpler. Notes far above the root weigh heavily: the major triad scores 2, with
    // 23 added 722, and with 24 added 1002.
    const Row rows[] = {
        {{}, 0},         {{0, 4, 7}, 2},      {{0, 7}, 4},          {{0, 3, 7}, 3},
        {{0, 7, 12}, 1}, {{0, 4, 7, 24}, 1002}, {{0, 4, 7, 23}, 722}, {{0, 13}, 210},
    };
    for (const Row& row : rows)
    {
        BasicChord chord = MakeChord(row.notes);
        SCOPED_TRACE(chord.noteCount);
        EXPECT_EQ(row.expected, chord.ComputeSimplicityIndex());
    }
}

TEST(BasicChordValue, TriadsOfTheFirstThreeNotes)
{
    struct Row
    {
        std::initializer_list<short> notes;
        Triad triad;
        bool major;
    };
    // Only the first three notes decide the triad, measured from the first of them, so 2, 6, 9 is
    // major like 0, 4, 7. IsMajor() is stricter: 0, 4, 7, 10 has a major triad but is not reported
    // as major.
    const Row rows[] = {
        {{0, 4, 7}, kTriadMajor, true},        {{0, 3, 7}, kTriadMinor, false},
        {{0, 3, 6}, kTriadDiminished, false},  {{0, 4, 8}, kTriadAugmented, false},
        {{0, 4, 7, 10}, kTriadMajor, false},   {{0, 5, 7}, kTriadNone, false},
        {{0, 7}, kTriadNone, false},           {{2, 6, 9}, kTriadMajor, true},
    };
    for (const Row& row : rows)
    {
        BasicChord chord = MakeChord(row.notes);
        SCOPED_TRACE(chord.noteCount);
        EXPECT_EQ(row.triad, chord.GetTriad());
        EXPECT_EQ(row.major, chord.IsMajor());
    }
    // When several triad bits are set, one is chosen: here minor is preferred to augmented.
    EXPECT_EQ(kTriadMinor, TriadFromMask(kTriadMaskMinor | kTriadMaskAugmented));
    EXPECT_EQ(kTriadNone, TriadFromMask(0x30));
    EXPECT_STREQ("m", TriadName(kTriadMinor).String());
    EXPECT_STREQ("dim", TriadName(kTriadDiminished).String());
    EXPECT_STREQ("aug", TriadName(kTriadAugmented).String());
    EXPECT_STREQ("", TriadName(kTriadMajor).String());
}

TEST(BasicChordValue, MakeMinorAndMajorTriadOnlyMoveAThird)
{
    // The second note moves from 4 to 3 and back to 4; the fifth is never touched.
    BasicChord chord = MakeChord({0, 4, 7});
    chord.MakeMinorTriad();
    EXPECT_EQ((std::vector<short>{0, 3, 7}), NotesOf(chord));
    chord.MakeMajorTriad();
    EXPECT_EQ((std::vector<short>{0, 4, 7}), NotesOf(chord));
    BasicChord sus2 = MakeChord({0, 2, 7});
    sus2.MakeMinorTriad(); // 2 lies in 2..5
    EXPECT_EQ(3, sus2.notes[1]);
    BasicChord fifth = MakeChord({0, 7});
    fifth.MakeMajorTriad(); // 7 lies outside
    EXPECT_EQ(7, fifth.notes[1]);
}

TEST(BasicChordValue, Masks)
{
    // The two masks count bits in opposite directions. GetMask puts pitch class 0 at bit 11 and
    // works downwards, so 0, 4, 7 sets bits 11, 7 and 4, which is 0x890. GetChordNotesMask puts
    // note 0 at bit 0 and works upwards, so the same chord gives bits 0, 4 and 7, which is 0x91.
    EXPECT_EQ(0x890, MakeChord({0, 4, 7}).GetMask());
    EXPECT_EQ(0x91u, MakeChord({0, 4, 7}).GetChordNotesMask());
    // GetMask includes the root: 2, 6 and 9 set bits 9, 5 and 2, which is 0x224.
    EXPECT_EQ(0x224, MakeChord({0, 4, 7}, 2).GetMask()); // D F# A
    EXPECT_EQ(0, BasicChord().GetMask());
    EXPECT_EQ(0u, BasicChord().GetChordNotesMask());
    EXPECT_EQ(0x81u, MakeChord({0, 7, 32}).GetChordNotesMask()); // 32 wraps to bit 0
}

// ---- Root, bass and octave ----

TEST(BasicChordValue, RootBassAndOctave)
{
    BasicChord chord = MakeChord({0, 4, 7});
    // 14 sets only the pitch class and leaves the chord without an octave, while 62 below also
    // sets one: 62 is 5 * 12 + 2.
    chord.SetBaseNote(14);
    EXPECT_EQ(2, chord.root);
    EXPECT_EQ(-1, chord.octave);
    chord.SetBaseNote(62);
    EXPECT_EQ(2, chord.root);
    EXPECT_EQ(5, chord.octave);

    // Without an octave the root just wraps: 11 + 3 = 14 gives 2, then 2 - 5 = -3 gives 9. No
    // carry is recorded, and the octave must not drift away from -1.
    chord.octave = -1;
    chord.root = 11;
    chord.TransposeBaseNote(3);
    EXPECT_EQ(2, chord.root);
    chord.TransposeBaseNote(-5);
    EXPECT_EQ(9, chord.root);

    chord.octave = 4;
    chord.root = 11;
    chord.TransposeBaseNote(2); // one carry upwards
    EXPECT_EQ(1, chord.root);
    EXPECT_EQ(5, chord.octave);
    // The carry works downwards as well: 1 - 3 = -2 becomes 10, one octave lower.
    chord.TransposeBaseNote(-3);
    EXPECT_EQ(10, chord.root);
    EXPECT_EQ(4, chord.octave);

    // In degree form the root is a scale degree and not a pitch class, so adding semitones to it
    // would be meaningless.
    chord.degreeForm = 1;
    chord.TransposeBaseNote(5); // degree form: no effect
    EXPECT_EQ(10, chord.root);
    chord.degreeForm = 0;

    // The bass is kept as a pitch class: 16 becomes 4, and 4 - 6 = -2 becomes 10.
    chord.SetBassNote(16);
    EXPECT_EQ(4, chord.bass);
    chord.TransposeBassNote(-6);
    EXPECT_EQ(10, chord.bass);
    EXPECT_EQ(10, chord.BassNoteRelative());
    // A negative bass is stored as -1, meaning no separate bass, and BassNoteRelative() then
    // answers with the root.
    chord.SetBassNote(-3);
    EXPECT_EQ(-1, chord.bass);
    EXPECT_EQ(chord.root, chord.BassNoteRelative());

    EXPECT_EQ(0, BasicChord().GetBaseNote());
    // Only the root is returned, although the chord has octave 4 at this point.
    EXPECT_EQ(10, chord.GetBaseNote());

    BasicChord relative = MakeChord({0, 4, 7});
    EXPECT_FALSE(relative.IsAbsolute());
    relative.MakeAbsolute();
    // A chord without an octave is placed in octave 5, the one that holds middle C (60).
    EXPECT_EQ(5, relative.octave);
    EXPECT_TRUE(relative.IsAbsolute());
    relative.MakeRelative();
    EXPECT_EQ(-1, relative.octave);
    relative.absoluteNotes = 1;
    relative.MakeAbsolute(); // absolute notes need no octave
    EXPECT_EQ(-1, relative.octave);
    EXPECT_TRUE(relative.IsAbsolute());
    // The value becomes the octave itself; adding it to the current -1 would have given 1.
    relative.SetOctaveOffset(2);
    EXPECT_EQ(2, relative.octave);
}

// ---- The 'chrd' record ----

TEST(ChordRecord, CMajorBytesFieldByField)
{
    ExpectBytes(kCMajorRecord, Flat(CMajor()));
}

TEST(ChordRecord, GoldenChordWithVoicingAndFingering)
{
    BasicChord chord = MakeChord({0, 3, 7, 10}, 9);
    chord.name = "Minor 7th";
    chord.shortNames = "m7,min7";
    chord.bass = 7;
    chord.octave = 4;
    chord.position = 0x300;
    chord.length = 0x100;
    chord.voicingText = "2ND INV@1;1;0$1;1;0;0";
    // Nine bytes including the closing 0. Copying exactly this size leaves the rest of the chord's
    // array as the constructor set it.
    const signed char inversion[] = {1, 1, 1, 1, 1, 0, 1, 0, 0};
    std::memcpy(chord.inversion, inversion, sizeof(inversion));
    chord.savedOctave = 3;
    chord.storedInversion[0] = 0x21;
    chord.storedInversion[1] = -1;
    chord.storedInversion[2] = 0;
    chord.fingering.count = 2;
    chord.fingering.positions[0] = guitar_note{0, 5, -1, 9};
    chord.fingering.positions[1] = guitar_note{1, 7, -1, 4};
    chord.fingering.fingers = 2;
    // The expected bytes are kept in a data file, so any change to the layout of a chord with
    // voicing, bass and fingering fails here even if writer and reader still agree with each
    // other.
    ExpectGolden(Flat(chord), "BaseClasses/Theory/data/am7_over_g.chrd");
}

TEST(ChordRecord, RoundTrip)
{
    // Nearly every field gets a value other than its default, so one that is skipped on writing or
    // reading cannot pass by accident.
    BasicChord source = MakeChord({0, 3, 7, 10}, 9);
    source.name = "Minor 7th";
    source.shortNames = "m7,min7";
    source.bass = 7;
    source.bassAlteration = -1;
    source.rootAlteration = 1;
    source.degreeForm = 1;
    source.octave = 4;
    source.position = 0x300;
    source.length = 0x100;
    source.savedOctave = 2;
    source.fingering.count = 1;
    source.fingering.positions[0] = guitar_note{2, 3, -1, 5};
    source.fingering.fingers = 1;

    BasicChord read;
    const std::vector<unsigned char> bytes = Flat(source);
    int cursor = 0;
    ASSERT_EQ(0, Read(read, bytes, &cursor));
    // The reader must stop exactly at the end of the record; otherwise whatever follows a chord in
    // a longer stream would be read from the wrong place.
    EXPECT_EQ(static_cast<int>(bytes.size()), cursor);
    EXPECT_TRUE(read.SameAs(&source));
    EXPECT_STREQ("m7,min7", read.shortNames.String());
    EXPECT_EQ(0x300, read.position);
    EXPECT_EQ(0x100, read.length);
    EXPECT_EQ(2, read.savedOctave);
    EXPECT_TRUE(read.fingering.SamePositions(source.fingering));
    EXPECT_EQ(1, read.fingering.fingers);

    BasicChord major;
    ASSERT_EQ(0, Read(major, kCMajorRecord));
    BasicChord expected = CMajor();
    EXPECT_TRUE(major.SameAs(&expected));
}

TEST(ChordRecord, MalformedLadder)
{
    // Its root, note count and name all differ from the C major record, so any part of a refused
    // record that leaked into the chord would be visible.
    const BasicChord original = MakeChord({0, 5, 9}, 4);
    struct Row
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Row> rows;
    rows.push_back({"empty", {}});
    rows.push_back({"tag only", {0x64, 0x72, 0x68, 0x63}});
    rows.push_back({"foreign tag", {'s', 'c', 'a', 'l', 0x01, 0}});
    for (unsigned char version : {0, 2, 255})
    {
        std::vector<unsigned char> bytes = kCMajorRecord;
        // Byte 4 comes right after the four-byte tag and holds the version; the valid record has
        // 1.
        bytes[4] = version;
        rows.push_back({"version", bytes});
    }
    {
        // More notes than bytes remain.
        std::vector<unsigned char> bytes = kCMajorRecord;
        // 0x30 claims 48 notes, or 96 bytes, but only 33 bytes follow the count. A count above 32
        // is no error by itself: the same record with all its notes present is accepted and cut.
        bytes[kNoteCountOffset] = 0x30;
        rows.push_back({"note count past the end", bytes});
    }
    {
        std::vector<unsigned char> bytes = kCMajorRecord;
        // Setting the top bit of the 32-bit count makes it negative. It has to be refused before
        // it is used as a size or a loop limit.
        bytes[kNoteCountOffset + 3] = 0x80; // negative count
        rows.push_back({"negative note count", bytes});
    }
    {
        std::vector<unsigned char> bytes = kCMajorRecord;
        // 64 is a permitted length, so the refusal comes from the missing data: only 23 bytes
        // follow the length field.
        bytes[kInversionLengthOffset] = 0x40; // 64 bytes claimed, far fewer left
        rows.push_back({"inversion past the end", bytes});
    }
    {
        std::vector<unsigned char> bytes = kCMajorRecord;
        // A negative length is refused outright, whereas one that is merely too large, with its
        // bytes present, is skipped.
        bytes[kInversionLengthOffset + 3] = 0xFF; // negative length
        rows.push_back({"negative inversion length", bytes});
    }
    {
        std::vector<unsigned char> bytes = kCMajorRecord;
        // The fingering block is the last 11 bytes, so the tenth from the end is the second byte
        // of its tag. Everything before it is well formed, which shows that even a late error must
        // leave the chord unchanged.
        bytes[bytes.size() - 10] = 'x'; // the fingering's tag
        rows.push_back({"foreign fingering", bytes});
    }
    // Found by fuzzing: 19 bytes whose octave word reads 0x17001700.
    rows.push_back({"fuzzed huge octave",
                    {
                        0x64, 0x72, 0x68, 0x63, // tag 'chrd'
                        0x01,                   // version
                        0x00, 0x00,             // name and short names ""
                        0x01, 0x00,             // absolute notes, degree form
                        0x00, 0x00, 0x00, 0x00, // bass 0, root 0
                        0x01, 0x00,             // root and bass alteration
                        0x00, 0x17, 0x00, 0x17, // octave 0x17001700; nothing after
                    }});
    rows.push_back({"octave past a 16-bit pitch", WithWord(kOctaveOffset, kMaxChordOctave + 1)});
    rows.push_back(
        {"saved octave past a 16-bit pitch", WithWord(kSavedOctaveOffset, kMaxChordOctave + 1)});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Every row starts from a new copy, so a chord altered by one bad record cannot affect the
        // next row.
        BasicChord chord = original;
        EXPECT_EQ(-1, Read(chord, row.bytes));
        // A refused record leaves the old name, root and note count in place, so the reader must
        // not store fields into the chord before the whole record has been accepted.
        EXPECT_STREQ("Test", chord.name.String());
        EXPECT_EQ(4, chord.root);
        EXPECT_EQ(3, chord.noteCount);
    }
}

TEST(ChordRecord, OctavesUpToTheHighestReadAsStored)
{
    // The highest octave a 16-bit pitch holds, and negative octaves (all of
    // which mean "no octave"), are taken as they stand.
    for (int32_t octave : {kMaxChordOctave, -1, -7})
    {
        SCOPED_TRACE(octave);
        BasicChord chord;
        ASSERT_EQ(0, Read(chord, WithWord(kOctaveOffset, octave)));
        // -7 comes back as -7 and is not normalised to -1, so code that asks whether a chord has
        // an octave must test for a negative value and not for -1 alone.
        EXPECT_EQ(octave, chord.octave);
        ASSERT_EQ(0, Read(chord, WithWord(kSavedOctaveOffset, octave)));
        EXPECT_EQ(octave, chord.savedOctave);
    }
}

TEST(ChordRecord, CutAfterVoicingTextReadsDefaults)
{
    // Fields 1 to 16 only: no notes, empty inversions, saved octave 0, and
    // the fingering the chord had.
    std::vector<unsigned char> bytes(kCMajorRecord.begin(),
                                     kCMajorRecord.begin() + kNoteCountOffset);
    // The chord is filled beforehand to separate fields that a short record resets, such as the
    // notes and inversions, from the fingering, which it leaves alone.
    BasicChord chord = MakeChord({0, 4, 7});
    chord.inversion[0] = 0x21;
    chord.storedInversion[0] = 0x21;
    chord.fingering.count = 1;
    chord.fingering.positions[0] = guitar_note{0, 3, -1, 7};
    ASSERT_EQ(0, Read(chord, bytes));
    EXPECT_STREQ("Major", chord.name.String());
    EXPECT_EQ(0, chord.noteCount);
    EXPECT_EQ(0, chord.inversion[0]);
    EXPECT_EQ(0, chord.storedInversion[0]);
    // 0 is a real octave here, not kMagnetOff, which is what a new chord has.
    EXPECT_EQ(0, chord.savedOctave);
    EXPECT_EQ(1, chord.fingering.count);

    // Cut inside the scalar fields: the missing ones read as 0.
    std::vector<unsigned char> scalars(kCMajorRecord.begin(), kCMajorRecord.begin() + 22);
    BasicChord partial = MakeChord({0, 4, 7}, 5);
    ASSERT_EQ(0, Read(partial, scalars));
    EXPECT_EQ(0, partial.root);
    EXPECT_EQ(0, partial.octave);
}

TEST(ChordRecord, InversionBlocksAndNoteCountAreBounded)
{
    // A stored inversion length outside 1..64 is skipped, leaving the array
    // empty, and the fields after it still read.
    std::vector<unsigned char> bytes(kCMajorRecord.begin(),
                                     kCMajorRecord.begin() + kInversionLengthOffset);
    const unsigned char longBlock[] = {70, 0, 0, 0};
    bytes.insert(bytes.end(), longBlock, longBlock + 4);
    bytes.insert(bytes.end(), 70, 0x01);
    // Skipping 5 bytes passes over the original length field and its end byte, so the saved octave
    // follows directly after the 70-byte block.
    bytes.insert(bytes.end(), kCMajorRecord.begin() + kInversionLengthOffset + 5,
                 kCMajorRecord.end());
    BasicChord chord;
    chord.inversion[0] = 0x21;
    ASSERT_EQ(0, Read(chord, bytes));
    EXPECT_EQ(0, chord.inversion[0]);
    // The right value here proves that all 70 bytes were passed over; stopping after 64 would have
    // read the saved octave out of the filler.
    EXPECT_EQ(BasicChord::kMagnetOff, chord.savedOctave);

    // 40 notes in the record: the first 32 are kept, the rest skipped, and
    // the record still ends where it should.
    std::vector<unsigned char> many(kCMajorRecord.begin(),
                                    kCMajorRecord.begin() + kNoteCountOffset);
    many.insert(many.end(), {40, 0, 0, 0});
    for (int i = 0; i < 40; i++)
        many.insert(many.end(), {static_cast<unsigned char>(i), 0});
    // The original count takes 4 bytes and its three notes 6, hence the 10 bytes left out before
    // the rest of the record is appended.
    many.insert(many.end(), kCMajorRecord.begin() + kNoteCountOffset + 10, kCMajorRecord.end());
    BasicChord wide;
    int cursor = 0;
    ASSERT_EQ(0, Read(wide, many, &cursor));
    EXPECT_EQ(32, wide.noteCount);
    EXPECT_EQ(31, wide.notes[31]);
    // Notes 33 to 40 are consumed although they are not kept. Without that, their bytes would be
    // taken for the inversion length and the fields after it.
    EXPECT_EQ(static_cast<int>(many.size()), cursor);
    EXPECT_EQ(BasicChord::kMagnetOff, wide.savedOctave);
}

TEST(ChordRecord, AnInversionWithoutEndByteIsStoredCutInsideTheArray)
{
    BasicChord chord = CMajor();
    // Every byte of the array becomes 1, so a search for the end byte finds nothing and has to
    // stop at a fixed limit.
    for (int i = 0; i < BasicChord::kInversionSize; i += 2)
    {
        chord.inversion[i] = 1;
        chord.inversion[i + 1] = 1;
    }
    PBuffer buffer;
    chord.FlattenBinary(&buffer);
    const std::vector<unsigned char> bytes = BytesOf(buffer);
    // The record holds 64 inversion bytes, the last one made the end byte.
    EXPECT_EQ(kCMajorRecord.size() + 63, bytes.size());
    EXPECT_EQ(64, bytes[kInversionLengthOffset]);
    EXPECT_EQ(0, bytes[kInversionLengthOffset + 4 + 63]);
    BasicChord read;
    ASSERT_EQ(0, Read(read, bytes));
    // Index 62 is the last value that survives; index 63 held a 1 in the source and comes back as
    // the end byte.
    EXPECT_EQ(1, read.inversion[62]);
    EXPECT_EQ(0, read.inversion[63]);
}

// ---- Degree form ----

TEST(ChordForms, ConvertToScaleRelativeMode)
{
    Scale cMajor("Major", 0, nullptr);
    BasicChord eMinor = MakeChord({0, 3, 7}, 4);
    eMinor.namingFlags = 8;
    EXPECT_TRUE(eMinor.ConvertToScaleRelativeMode(&cMajor, false));
    EXPECT_EQ(1, eMinor.degreeForm);
    // Degrees count from 0: C is 0, D is 1, so E, pitch class 4, becomes 2. The naming flags set
    // beforehand are cleared by a clean conversion.
    EXPECT_EQ(2, eMinor.root);
    EXPECT_EQ(0, eMinor.rootAlteration);
    EXPECT_EQ(0u, eMinor.namingFlags);
    // A second call must not convert again: it would take degree 2 for the pitch class D.
    EXPECT_TRUE(eMinor.ConvertToScaleRelativeMode(&cMajor, false)); // already converted

    // G major over B: bass degree 6.
    BasicChord gOverB = MakeChord({0, 4, 7}, 7);
    gOverB.bass = 11;
    EXPECT_TRUE(gOverB.ConvertToScaleRelativeMode(&cMajor, false));
    EXPECT_EQ(4, gOverB.root);
    EXPECT_EQ(6, gOverB.bass);

    // E major is converted but not contained: naming flag 1.
    BasicChord eMajor = MakeChord({0, 4, 7}, 4);
    // The result tells whether the scale contains the chord, not whether it was converted. E major
    // needs G sharp, which C major lacks, so the call returns false although the chord is now in
    // degree form.
    EXPECT_FALSE(eMajor.ConvertToScaleRelativeMode(&cMajor, false));
    EXPECT_EQ(1, eMajor.degreeForm);
    EXPECT_EQ(1u, eMajor.namingFlags);

    BasicChord noScale = MakeChord({0, 4, 7});
    // Without a scale nothing is converted, yet the same naming flag is set as for a chord outside
    // the scale. Only degreeForm tells the two cases apart.
    EXPECT_FALSE(noScale.ConvertToScaleRelativeMode(nullptr, false));
    EXPECT_EQ(0, noScale.degreeForm);
    EXPECT_EQ(1u, noScale.namingFlags);
}

TEST(ChordForms, AdjustLowersTheOctaveOfARootBelowTheScaleRoot)
{
    Scale dMajor("Major", 0, nullptr);
    dMajor.SetBaseNote(2);
    BasicChord c = MakeChord({0, 4, 7}, 0);
    c.ConvertToScaleRelativeMode(&dMajor, true);
    // C (0) lies below the scale's root D (2), so the octave drops by one. A chord without an
    // octave counts as being in octave 5 first, which is why -1 ends at 4, the same as an explicit
    // 5 does below.
    EXPECT_EQ(4, c.octave);
    BasicChord withOctave = MakeChord({0, 4, 7}, 0);
    withOctave.octave = 5;
    withOctave.ConvertToScaleRelativeMode(&dMajor, true);
    EXPECT_EQ(4, withOctave.octave);
    BasicChord above = MakeChord({0, 3, 7}, 4); // E minor lies above D
    above.ConvertToScaleRelativeMode(&dMajor, true);
    // E lies above D, so no lowering is needed and the chord stays without an octave; the
    // adjustment does not assign one for its own sake.
    EXPECT_EQ(-1, above.octave);
}
