// The scale value: construction, copying, comparison, masks, the name tables
// and the 'scal' record.
#include "Scale.h"
#include "BufferSupport.h"
#include "PBuffer.h"
#include "ScaleTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using cantivo_test::BytesOf;
using cantivo_test::ExpectGolden;
using scale_test::kMajor;
using scale_test::kMinor;
using scale_test::MakeScale;
using scale_test::NotesOf;

namespace
{
int ReadRecord(Scale& scale, const std::vector<unsigned char>& bytes, int* cursor = nullptr)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int result = scale.UnflattenBinary(&buffer);
    if (cursor)
        *cursor = buffer.Cursor();
    return result;
}
} // namespace

// ---- Name tables ----

TEST(ScaleTables, EntriesAndSizes)
{
    struct Row
    {
        const TArray<const char*>& table;
        int count;
        int index;
        const char* entry;
    };
    const Row rows[] = {
        {Scale::Modes(), 7, 5, "Minor"},
        {Scale::ModesWithMajorMinor(), 7, 5, "Minor/Aeolian"},
        {Scale::ModesWithoutMajorMinor(), 7, 0, "Ionian"},
        {Scale::NotesWithSharp(), 12, 10, "A#"},
        {Scale::NotesWithFlat(), 12, 10, "Bb"},
        {Scale::NotesWithSharpAndFlat(), 12, 3, "D#/Eb"},
        {Scale::NotesWithSharpUTF8(), 12, 1, "C\u266F"},
        {Scale::NotesWithFlatUTF8(), 12, 1, "D\u266D"},
        {Scale::NotesWithSharpAndFlatUTF8(), 12, 1, "C\u266F/D\u266D"},
        {Scale::NoteOffsets(), 23, 8, "#5"},
        {Scale::NoteOffsetsUTF8(), 23, 22, "\u266F13"},
        {Scale::NoteOffsetsScales(), 23, 8, "b6"},
        {Scale::NoteOffsetsScalesUTF8(), 23, 8, "\u266D6"},
        {Scale::RomanNumbers(), 24, 23, "XXIV"},
        {Scale::RomanNumbersUTF8(), 24, 11, "\u216B"},
        {Scale::RomanNumbersUTF8(), 24, 12, "XIII"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.entry);
        EXPECT_EQ(row.count, row.table.CountItems());
        EXPECT_EQ(row.count, row.table.Capacity());
        EXPECT_STREQ(row.entry, row.table.ItemAt(row.index));
    }
    // Built once: every call hands out the same table.
    EXPECT_EQ(&Scale::Modes(), &Scale::Modes());
}

// ---- Construction, copying and transposition ----

TEST(ScaleValue, DefaultIsEmptyButValidFlagged)
{
    Scale scale;
    EXPECT_EQ(0, scale.noteCount);
    EXPECT_TRUE(scale.valid);
    EXPECT_FALSE(scale.IsValid());
    EXPECT_FALSE(scale.HasValidAutoChord());
    EXPECT_EQ(0, scale.GetMask());
}

TEST(ScaleValue, ConstructorFixedNamesAndGivenOffsets)
{
    const short other[3] = {0, 1, 2};
    struct Row
    {
        const char* name;
        int count;
        const short* offsets;
        std::vector<short> expected;
    };
    const std::vector<short> chromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const Row rows[] = {
        {"Major", 3, other, kMajor},
        {"Minor", 0, nullptr, kMinor},
        {"Chromatic", 3, other, chromatic},
        {"tmp", 0, nullptr, chromatic},
        {"Trichord", 3, other, {0, 1, 2}},
        // No offsets: the count stands, the notes stay 0.
        {"Unfilled", 2, nullptr, {0, 0}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Scale scale(row.name, row.count, row.offsets);
        EXPECT_STREQ(row.name, scale.name.String());
        EXPECT_EQ(row.expected, NotesOf(scale));
        EXPECT_EQ(0, scale.baseNote);
    }
}

TEST(ScaleValue, ConstructorKeepsToTwelveSlots)
{
    // More offsets than a scale can hold: the first twelve are kept.
    std::vector<short> many(40);
    for (size_t i = 0; i < many.size(); i++)
        many[i] = static_cast<short>(i % 12);
    Scale scale("Long", 40, many.data());
    EXPECT_EQ(12, scale.noteCount);
    Scale negative("Negative", -5, many.data());
    EXPECT_EQ(0, negative.noteCount);
}

TEST(ScaleValue, CopyIsValidAssignmentKeepsFlag)
{
    Scale invalid = MakeScale("Major", kMajor, 2);
    invalid.valid = false;
    invalid.position = 512;
    invalid.noChordBaseCount = 1;
    invalid.noChordBase[0] = 11;

    Scale copy(invalid);
    EXPECT_TRUE(copy.valid);
    EXPECT_EQ(2, copy.baseNote);
    EXPECT_EQ(512, copy.position);
    EXPECT_EQ(11, copy.noChordBase[0]);

    Scale assigned;
    assigned = invalid;
    EXPECT_FALSE(assigned.valid);
    EXPECT_EQ(2, assigned.baseNote);
    // The degree map follows the new root: D is degree 0.
    EXPECT_EQ(0, assigned.degreeMap[2].degree);

    assigned = assigned; // self-assignment changes nothing
    EXPECT_FALSE(assigned.valid);
}

TEST(ScaleValue, SetToAndTransposition)
{
    Scale scale;
    scale.noChordBaseCount = 1;
    scale.noChordBase[0] = 11;
    scale.SetToCMajor();
    EXPECT_EQ(kMajor, NotesOf(scale));
    EXPECT_EQ(1, scale.noChordBaseCount); // kept by SetToCMajor

    scale.SetTo(-1, false);
    EXPECT_EQ(-1, scale.baseNote); // truncating remainder
    scale.SetTo(21, true);
    EXPECT_STREQ("Minor", scale.name.String());
    EXPECT_EQ(9, scale.baseNote);
    EXPECT_EQ(kMinor, NotesOf(scale));

    scale.SetBaseNote(14);
    EXPECT_EQ(2, scale.baseNote);
    EXPECT_EQ(kMinor, NotesOf(scale)); // the notes stay relative to the root
}

TEST(ScaleValue, SameAs)
{
    const Scale cMajor = MakeScale("Major", kMajor);
    Scale emptyA("A", 0, nullptr);
    Scale emptyB("B", 0, nullptr);
    Scale invalid = cMajor;
    invalid.valid = false;
    Scale other = MakeScale("Major", kMajor, 2);
    Scale renamed = MakeScale("Ionian", kMajor);

    EXPECT_FALSE(cMajor.SameAs(nullptr));
    EXPECT_TRUE(emptyA.SameAs(&emptyB));  // both empty, whatever the names
    EXPECT_TRUE(emptyA.SameAs(&invalid)); // an invalid scale counts as empty
    EXPECT_FALSE(emptyA.SameAs(&cMajor)); // only one empty: full comparison
    EXPECT_FALSE(cMajor.SameAs(&other));
    EXPECT_FALSE(cMajor.SameAs(&renamed));
    EXPECT_TRUE(cMajor.SameAs(&cMajor));
}

TEST(ScaleValue, Masks)
{
    EXPECT_EQ(0xAD5, MakeScale("Major", kMajor).GetMask());
    EXPECT_EQ(0x6B5, MakeScale("Major", kMajor, 2).GetMask());
    // A negative root makes pitch classes that match nothing; no bit for them.
    Scale negative = MakeScale("Major", kMajor);
    negative.SetTo(-1, false);
    // Pitch classes -1, 1, 3, 4, 6, 8, 10: the first has no bit.
    EXPECT_EQ(0x800 >> 1 | 0x800 >> 3 | 0x800 >> 4 | 0x800 >> 6 | 0x800 >> 8 | 0x800 >> 10,
              negative.GetMask());
}

TEST(ScaleValue, ModeIndexFromTheFactoryLibrary)
{
    {
        scale_test::FactoryDatabases databases;
        const Scale locrian(9);
        EXPECT_STREQ("Locrian", locrian.name.String());
        EXPECT_EQ((std::vector<short>{0, 1, 3, 5, 6, 8, 10}), NotesOf(locrian));
        EXPECT_STREQ("Major", Scale(-3).name.String());
        EXPECT_STREQ("Dorian", Scale(1).name.String());
    }
    // Without the database: C major.
    ScaleDB* saved = scale_database;
    scale_database = nullptr;
    const Scale fallback(3);
    scale_database = saved;
    EXPECT_STREQ("Major", fallback.name.String());
    EXPECT_EQ(kMajor, NotesOf(fallback));
}

// ---- The 'scal' record ----

TEST(ScaleRecord, CMajorBytes)
{
    const std::vector<unsigned char> expected = {
        0x6C, 0x61, 0x63, 0x73,                   // tag 'scal', little-endian
        0x01,                                     // version 1
        'M',  'a',  'j',  'o',  'r',  0x00,       // name with its zero
        0x01,                                     // valid
        0x00, 0x00,                               // root C
        0x07, 0x00, 0x00, 0x00,                   // seven notes
        0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x05, // 0, 2, 4, 5 ...
        0x00, 0x07, 0x00, 0x09, 0x00, 0x0B, 0x00, // ... 7, 9, 11
        0x01, 0x00,                               // flags: a naming block follows
        0x00, 0x00, 0x00, 0x00,                   // no naming degrees
    };
    const Scale scale = MakeScale("Major", kMajor);
    const PBuffer whole = scale.Flatten();
    EXPECT_EQ(38u, expected.size());
    EXPECT_EQ(expected, BytesOf(whole));

    // The three writers agree.
    PBuffer viaPointer;
    EXPECT_EQ(0, scale.FlattenBinary(&viaPointer));
    PBuffer viaReference;
    scale.Flatten(viaReference);
    EXPECT_EQ(expected, BytesOf(viaPointer));
    EXPECT_EQ(expected, BytesOf(viaReference));
    EXPECT_EQ(-1, scale.FlattenBinary(nullptr));
}

TEST(ScaleRecord, NamingBlockGolden)
{
    // D Dorian, stored invalid, named after three degrees.
    Scale scale = MakeScale("Dorian", {0, 2, 3, 5, 7, 9, 10}, 2);
    scale.valid = false;
    scale.nameAccordingToCount = 3;
    scale.nameAccordingTo[0] = 0;
    scale.nameAccordingTo[1] = 4;
    scale.nameAccordingTo[2] = 7;
    ExpectGolden(BytesOf(scale.Flatten()), "BaseClasses/Theory/data/scale_dorian_naming.scal");
}

TEST(ScaleRecord, RoundTrip)
{
    for (int traditional : {0, 1})
    {
        SCOPED_TRACE(traditional);
        scale_test::TraditionalNotation notation(traditional);
        Scale written = MakeScale("Minor", kMinor, 3);
        written.valid = false;
        Scale read;
        ASSERT_EQ(0, ReadRecord(read, BytesOf(written.Flatten())));
        EXPECT_FALSE(read.valid);
        read.valid = true;
        written.valid = true;
        EXPECT_TRUE(read.SameAs(&written));
        EXPECT_EQ(traditional, read.mappedTraditional);
        for (int pc = 0; pc < 12; pc++)
        {
            EXPECT_EQ(written.degreeMap[pc].degree, read.degreeMap[pc].degree);
            EXPECT_EQ(written.degreeMap[pc].accidental, read.degreeMap[pc].accidental);
        }
    }
}

TEST(ScaleRecord, FieldsOutsideTheRecordStay)
{
    Scale target;
    target.noChordBaseCount = 1;
    target.noChordBase[0] = 11;
    target.position = 1024;
    target.length = 256;
    ASSERT_EQ(0, ReadRecord(target, BytesOf(MakeScale("Major", kMajor).Flatten())));
    EXPECT_EQ(1, target.noChordBaseCount);
    EXPECT_EQ(11, target.noChordBase[0]);
    EXPECT_EQ(1024, target.position);
    EXPECT_EQ(256, target.length);
}

TEST(ScaleRecord, NamingBlockSpellsByItsDegrees)
{
    // Seven notes, named after the three degrees C, E and G.
    Scale written = MakeScale("Major", kMajor);
    written.nameAccordingToCount = 3;
    written.nameAccordingTo[0] = 0;
    written.nameAccordingTo[1] = 4;
    written.nameAccordingTo[2] = 7;
    Scale read;
    ASSERT_EQ(0, ReadRecord(read, BytesOf(written.Flatten())));
    EXPECT_EQ(3, read.nameAccordingToCount);
    // D lies between C and E; C major spells with sharps: C sharp-sharp.
    EXPECT_EQ(0, read.degreeMap[2].degree);
    EXPECT_EQ(2, read.degreeMap[2].accidental);
    EXPECT_EQ(1, read.degreeMap[4].degree);
    EXPECT_EQ(2, read.degreeMap[7].degree);
}

namespace
{
// Record bytes built field by field for the malformed ladder.
struct RecordBytes
{
    std::vector<unsigned char> bytes;
    RecordBytes& U8(int v)
    {
        bytes.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    RecordBytes& I16(int v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    RecordBytes& I32(int v) { return I16(v & 0xFFFF).I16((v >> 16) & 0xFFFF); }
    RecordBytes& Text(const char* text)
    {
        for (const char* p = text; *p; p++)
            U8(*p);
        return U8(0);
    }
    RecordBytes& Head(int version = 1) { return I32(0x7363616C).U8(version); }
};
} // namespace

TEST(ScaleRecord, MalformedLadder)
{
    struct Row
    {
        const char* what;
        std::vector<unsigned char> bytes;
        int result;
        int cursor; // where reading stops
    };
    const Row rows[] = {
        {"empty", {}, -1, 0},
        {"tag only", RecordBytes().I32(0x7363616C).bytes, -1, 4},
        {"foreign tag", RecordBytes().I32(0x63687264).U8(1).bytes, -1, 4},
        {"old version", RecordBytes().Head(0).Text("X").bytes, -1, 5},
        {"unknown version", RecordBytes().Head(2).Text("X").bytes, -1, 5},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Scale scale = MakeScale("Lydian", {0, 2, 4, 6, 7, 9, 11}, 5);
        int cursor = -1;
        EXPECT_EQ(row.result, ReadRecord(scale, row.bytes, &cursor));
        EXPECT_EQ(row.cursor, cursor);
        // Refused records leave the scale as it was.
        EXPECT_STREQ("Lydian", scale.name.String());
        EXPECT_EQ(5, scale.baseNote);
        EXPECT_EQ(7, scale.noteCount);
    }
}

TEST(ScaleRecord, ShortAndOversizedRecords)
{
    // Ends right after the name: an invalid scale on C without notes.
    {
        Scale scale = MakeScale("Major", kMajor, 4);
        ASSERT_EQ(0, ReadRecord(scale, RecordBytes().Head().Text("Cut").bytes));
        EXPECT_STREQ("Cut", scale.name.String());
        EXPECT_FALSE(scale.valid);
        EXPECT_EQ(0, scale.baseNote);
        EXPECT_EQ(0, scale.noteCount);
    }
    // A note count past the end: the missing notes read as 0.
    {
        Scale scale;
        const auto bytes = RecordBytes().Head().Text("S").U8(1).I16(0).I32(4).I16(3).I16(7).bytes;
        ASSERT_EQ(0, ReadRecord(scale, bytes));
        EXPECT_EQ((std::vector<short>{3, 7, 0, 0}), NotesOf(scale));
        EXPECT_EQ(0, scale.nameAccordingToCount);
    }
    // Forty notes: twelve are kept, the rest are consumed, and the naming
    // block after them is still read in step.
    {
        RecordBytes record;
        record.Head().Text("Big").U8(1).I16(2).I32(40);
        for (int i = 0; i < 40; i++)
            record.I16(i % 12);
        record.I16(1).I32(2).I16(0).I16(7);
        Scale scale;
        ASSERT_EQ(0, ReadRecord(scale, record.bytes));
        EXPECT_EQ(12, scale.noteCount);
        EXPECT_EQ(11, scale.notes[11]);
        EXPECT_EQ(2, scale.nameAccordingToCount);
        EXPECT_EQ(7, scale.nameAccordingTo[1]);
    }
    // A huge naming count with nothing behind it ends at the data's end.
    {
        Scale scale;
        const auto bytes = RecordBytes()
                               .Head()
                               .Text("S")
                               .U8(1)
                               .I16(0)
                               .I32(1)
                               .I16(0)
                               .I16(1)
                               .I32(0x7FFFFFFF)
                               .I16(4)
                               .bytes;
        ASSERT_EQ(0, ReadRecord(scale, bytes));
        EXPECT_EQ(12, scale.nameAccordingToCount);
        EXPECT_EQ(4, scale.nameAccordingTo[0]);
        EXPECT_EQ(0, scale.nameAccordingTo[1]);
    }
    // A negative count reads no notes and holds none.
    {
        Scale scale;
        ASSERT_EQ(0, ReadRecord(scale, RecordBytes().Head().Text("S").U8(1).I16(0).I32(-3).bytes));
        EXPECT_EQ(0, scale.noteCount);
    }
}

TEST(ScaleRecord, ClearFlagsWordLeavesTheRestUnread)
{
    const auto bytes = RecordBytes()
                           .Head()
                           .Text("Major")
                           .U8(1)
                           .I16(0)
                           .I32(1)
                           .I16(0)
                           .I16(0) // flags: no naming block
                           .I32(3) // bytes that belong to whatever follows
                           .bytes;
    Scale scale;
    int cursor = 0;
    ASSERT_EQ(0, ReadRecord(scale, bytes, &cursor));
    EXPECT_EQ(0, scale.nameAccordingToCount);
    EXPECT_EQ(static_cast<int>(bytes.size()) - 4, cursor);
}
