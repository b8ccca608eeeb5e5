// guitar_fingering: reset and the 'gfng' record.
#include "GuitarFingering.h"
#include "PBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Copies out only the bytes written, while the buffer still owns them, so an equality check on the
// result covers the record's length as well as its content.
std::vector<unsigned char> Flat(const guitar_fingering& fingering)
{
    PBuffer buffer;
    fingering.Flatten(buffer);
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Hands back the result of Unflatten unchanged. The cursor is stored whatever that result is, so a
// caller can see where reading stopped.
int Read(guitar_fingering& fingering, const std::vector<unsigned char>& bytes,
         int* cursor = nullptr)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    const int result = fingering.Unflatten(buffer);
    if (cursor != nullptr)
        *cursor = buffer.Cursor();
    return result;
}

// Must stay in step with kSampleRecord, which spells out the same two positions and finger count
// byte for byte. Reset comes first because the tests declare their objects without relying on
// initial values.
guitar_fingering Sample()
{
    guitar_fingering f;
    f.Reset();
    f.count = 2;
    f.positions[0] = guitar_note{0, 3, -1, 7};
    f.positions[1] = guitar_note{2, 0, 1, 2};
    f.fingers = 1;
    return f;
}

// 19 bytes: 4 tag, 1 version, 1 count, 2 * 4 positions, 1 fingers, 4 reserved. The positions end
// at offset 14, and the truncation test cuts by these offsets, so a change of layout has to be
// carried over there.
const std::vector<unsigned char> kSampleRecord = {
    0x67, 0x6E, 0x66, 0x67, // tag 'gfng', little-endian
    0x01,                   // version
    0x02,                   // position count
    0x00, 0x03, 0xFF, 0x07, // string 0, fret 3, no finger, pitch class 7
    0x02, 0x00, 0x01, 0x02, // string 2, open, finger 1, pitch class 2
    0x01,                   // fingers
    0x00, 0x00, 0x00, 0x00, // reserved
};

} // namespace

TEST(GuitarFingering, ResetClearsTheFirstSixPositions)
{
    guitar_fingering f;
    // Fills the whole array with a value Reset never writes, so that a cleared entry can be told
    // from an untouched one.
    for (guitar_note& n : f.positions)
        n = guitar_note{5, 5, 5, 5};
    f.count = 7;
    f.fingers = 3;
    f.status = 1;
    f.Reset();
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_EQ(0, f.fingers);
    EXPECT_EQ(0, f.status);
    for (int i = 0; i < 6; i++)
    {
        EXPECT_EQ(-1, f.positions[i].string);
        EXPECT_EQ(-1, f.positions[i].note);
    }
    EXPECT_EQ(5, f.positions[6].fret); // positions 7 to 12 are left
}

TEST(GuitarFingering, RecordBytesAndRoundTrip)
{
    EXPECT_EQ(kSampleRecord, Flat(Sample()));

    guitar_fingering empty;
    empty.Reset();
    const std::vector<unsigned char> bytes = Flat(empty);
    // 4 tag + 1 version + 1 count + 1 fingers + 4 reserved = 11: with a count of 0 no position
    // bytes are written, not even for the cleared entries.
    EXPECT_EQ(11u, bytes.size());

    guitar_fingering read;
    // Reset would give 0 here, so a -1 that survives the read shows that Unflatten leaves the
    // field alone.
    read.status = -1;
    int cursor = 0;
    ASSERT_EQ(0, Read(read, kSampleRecord, &cursor));
    EXPECT_EQ(static_cast<int>(kSampleRecord.size()), cursor);
    EXPECT_TRUE(read.SamePositions(Sample()));
    EXPECT_EQ(1, read.positions[1].reserved);
    EXPECT_EQ(2, read.positions[1].note);
    EXPECT_EQ(1, read.fingers);
    EXPECT_EQ(-1, read.status); // not part of the record
}

// A refused record must leave its target as it was. Each row therefore reads into a filled sample
// and checks the positions and fingers afterwards, not just the -1.
TEST(GuitarFingering, MalformedLadder)
{
    struct Row
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // The two version rows are complete empty records up to the reserved word, which may be
    // missing, so the version is what gets them refused. The 13-position row carries no position
    // bytes and could also fail for being short; the case after the loop separates the two
    // reasons.
    std::vector<Row> rows = {
        {"empty", {}},
        {"short tag", {0x67, 0x6E, 0x66}},
        {"tag only", {0x67, 0x6E, 0x66, 0x67}},
        {"foreign tag", {'G', 'U', 'I', 'T', 0x01, 0x00, 0x00}},
        {"version 0", {0x67, 0x6E, 0x66, 0x67, 0x00, 0x00, 0x00}},
        {"version 2", {0x67, 0x6E, 0x66, 0x67, 0x02, 0x00, 0x00}},
        // Two positions claimed, one present.
        {"positions past the end", {0x67, 0x6E, 0x66, 0x67, 0x01, 0x02, 0x00, 0x03, 0xFF, 0x07}},
        {"more than 12 positions", {0x67, 0x6E, 0x66, 0x67, 0x01, 13}},
        {"negative count", {0x67, 0x6E, 0x66, 0x67, 0x01, 0xFF}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        guitar_fingering f = Sample();
        EXPECT_EQ(-1, Read(f, row.bytes));
        EXPECT_TRUE(f.SamePositions(Sample()));
        EXPECT_EQ(1, f.fingers);
    }
    // 13 positions whose bytes are all there are still more than the array.
    std::vector<unsigned char> thirteen = {0x67, 0x6E, 0x66, 0x67, 0x01, 13};
    // 13 * 4 position bytes plus 5 for fingers and the reserved word, so nothing is missing and
    // only the count can cause the refusal.
    thirteen.insert(thirteen.end(), 13 * 4 + 5, 0);
    guitar_fingering f = Sample();
    EXPECT_EQ(-1, Read(f, thirteen));
    EXPECT_EQ(2, f.count);
}

TEST(GuitarFingering, TruncatedTailReadsZeros)
{
    // Cut after the positions: fingers and the reserved word read as 0.
    std::vector<unsigned char> bytes(kSampleRecord.begin(), kSampleRecord.begin() + 14);
    guitar_fingering f;
    f.Reset();
    // A nonzero start value proves that the missing byte is read as 0 and not simply skipped.
    f.fingers = 4;
    int cursor = 0;
    ASSERT_EQ(0, Read(f, bytes, &cursor));
    EXPECT_EQ(2, f.count);
    EXPECT_EQ(0, f.fingers);
    // The cursor stops at the end of the data, 6 + 2 * 4 = 14, and does not advance over the
    // absent tail.
    EXPECT_EQ(14, cursor);

    // An empty fingering cut right after its count.
    const std::vector<unsigned char> countOnly = {0x67, 0x6E, 0x66, 0x67, 0x01, 0x00};
    // Starts from two positions and one finger, so the short record has to replace old content
    // with an empty fingering.
    guitar_fingering g = Sample();
    ASSERT_EQ(0, Read(g, countOnly));
    EXPECT_TRUE(g.IsEmpty());
    EXPECT_EQ(0, g.fingers);

    // A partial reserved word is skipped as far as it goes.
    std::vector<unsigned char> partial(kSampleRecord.begin(), kSampleRecord.end() - 2);
    guitar_fingering h;
    ASSERT_EQ(0, Read(h, partial, &cursor));
    // 19 - 2 = 17 bytes: the cursor passes the two reserved bytes that are there.
    EXPECT_EQ(static_cast<int>(partial.size()), cursor);
}
