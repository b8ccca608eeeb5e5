// Beat timing: beat and bar lengths, resets, the two mappings between the
// plain and the moved time axis, and the 'Tmng' record.
#include "BeatTiming.h"
#include "BufferSupport.h"
#include "PBuffer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

using cantivo_test::Bytes;
using cantivo_test::BytesOf;
using cantivo_test::Cut;
using cantivo_test::Patched;
using cantivo_test::Put32;

namespace
{
int ReadTiming(BeatTiming& timing, const std::vector<unsigned char>& bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return timing.Unflatten(buffer);
}

// 4/4 with the second beat late: it begins at 320 instead of 256.
BeatTiming LateSecondBeat()
{
    BeatTiming timing;
    timing.SetSignature(Signature(4, 4));
    timing.positions[1] = 320;
    return timing;
}
} // namespace

TEST(BeatTiming, BeatAndBarLengths)
{
    struct Row
    {
        int num, den, beat, bar;
    };
    const Row rows[] = {{4, 4, 256, 1024},  {3, 4, 256, 768},  {6, 8, 128, 768},
                        {7, 16, 64, 448},   {2, 2, 512, 1024}, {1, 1, 1024, 1024},
                        {16, 16, 64, 1024}, {17, 4, 256, 256}, {0, 4, 256, 256},
                        {4, 3, 256, 256},   {4, 32, 256, 256}, {255, 255, 256, 256}};
    for (const Row& row : rows)
    {
        const Signature s(static_cast<uint8_t>(row.num), static_cast<uint8_t>(row.den));
        EXPECT_EQ(BeatTiming::BeatLengthOf(s), row.beat) << row.num << "/" << row.den;
        EXPECT_EQ(BeatTiming::BarLengthOf(s), row.bar) << row.num << "/" << row.den;
    }
}

TEST(BeatTiming, SignatureAndResets)
{
    BeatTiming timing;
    timing.SetSignature(Signature(3, 4));
    EXPECT_EQ(std::vector<int>(timing.positions, timing.positions + 4),
              (std::vector<int>{0, 256, 512, 768}));
    for (int p : {0, 100, 256, 700, 768, 5000})
    {
        EXPECT_EQ(timing.MapNormalToTransformed(p), p);
        EXPECT_EQ(timing.MapTransformedToNormal(p), p);
    }

    timing.positions[1] = 300;
    timing.SetSignature(Signature(3, 4)); // equal: nothing is reset
    EXPECT_EQ(timing.positions[1], 300);
    timing.Reset();
    EXPECT_EQ(timing.positions[1], 256);

    timing.SetSignature(Signature(16, 16));
    timing.positions[15] = 1;
    timing.positions[16] = 2;
    timing.positions[0] = 3;
    timing.Reset(20); // clamped to 15
    EXPECT_EQ(timing.positions[15], 15 * 64);
    EXPECT_EQ(timing.positions[16], 2);
    timing.Reset(-3);
    EXPECT_EQ(timing.positions[0], 0);

    // A numerator byte read as negative resets nothing.
    timing.positions[2] = 7;
    timing.SetSignature(Signature(200, 4));
    EXPECT_EQ(timing.positions[2], 7);
}

TEST(BeatTiming, LateBeatMapping)
{
    const BeatTiming timing = LateSecondBeat();
    EXPECT_EQ(timing.GetAdjustmentIn1024th(1), 64);
    EXPECT_EQ(timing.GetAdjustmentIn1024th(2), 0);
    EXPECT_EQ(timing.GetAdjustmentIn1024th(17), 0);
    EXPECT_EQ(timing.GetAdjustmentIn1024th(-1), 0);

    EXPECT_EQ(timing.MapNormalToTransformed(128), 160); // 320 * 128 / 256
    EXPECT_EQ(timing.MapNormalToTransformed(1024 + 256), 1344);
    EXPECT_EQ(timing.MapNormalToTransformed(384), 416); // 320 + 192 * 128 / 256
    EXPECT_EQ(timing.MapNormalToTransformed(800), 800); // beat 3 is in place
    EXPECT_EQ(timing.MapTransformedToNormal(160), 128);
    EXPECT_EQ(timing.MapTransformedToNormal(400), 362); // 256 + trunc(256 * 80 / 192)
    EXPECT_EQ(timing.MapTransformedToNormal(1024 + 900), 1024 + 900);

    // There and back stays within the truncation of one tick.
    for (int p = 0; p < 2048; p += 7)
    {
        const int back = timing.MapTransformedToNormal(timing.MapNormalToTransformed(p));
        EXPECT_LE(std::abs(back - p), 1) << p;
    }
}

TEST(BeatTiming, OddInputEnds)
{
    BeatTiming timing = LateSecondBeat();
    // Before zero the beat index is negative: no table entry is read.
    EXPECT_EQ(timing.MapNormalToTransformed(-300), -300);
    EXPECT_EQ(timing.MapTransformedToNormal(-300), 0);

    timing.SetSignature(Signature(0, 4)); // no beats: no modulo by zero
    timing.positions[1] = 100;
    EXPECT_EQ(timing.MapNormalToTransformed(500), 500);
    timing.SetSignature(Signature(16, 4));
    timing.positions[16] = 4000; // the last beat's end moved
    EXPECT_EQ(timing.MapNormalToTransformed(15 * 256 + 128), 3840 + 160 * 128 / 256);
    EXPECT_EQ(timing.MapTransformedToNormal(3900), 3840 + 256 * 60 / 160);
    timing.SetSignature(Signature(130, 4)); // negative numerator
    EXPECT_EQ(timing.MapTransformedToNormal(100), 0);
}

// ---- Record 'Tmng' ----

namespace
{
// 6/8 with beat 2 moved to 300.
std::vector<unsigned char> SixEightRecord()
{
    std::vector<unsigned char> b;
    Put32(b, 0x546D6E67); // tag 'Tmng'
    b.push_back(1);       // version, 16 bits
    b.push_back(0);
    Put32(b, 0x01000806); // signature: 6 / 8, version byte 1
    for (int p : {0, 128, 300, 384, 512, 640, 768})
        Put32(b, static_cast<uint32_t>(p)); // positions 0..6
    return b;
}
} // namespace

TEST(BeatTimingRecord, GoldenBytes)
{
    BeatTiming timing;
    timing.SetSignature(Signature(6, 8));
    timing.positions[2] = 300;
    PBuffer buffer;
    timing.Flatten(buffer);
    EXPECT_EQ(BytesOf(buffer), SixEightRecord());
    EXPECT_EQ(buffer.WrittenSize(), 10 + 7 * 4);
}

TEST(BeatTimingRecord, RoundTripAndLargeNumerators)
{
    BeatTiming timing;
    ASSERT_EQ(ReadTiming(timing, SixEightRecord()), 0);
    EXPECT_EQ(timing.GetSignature(), Signature(6, 8));
    EXPECT_EQ(timing.positions[2], 300);
    EXPECT_EQ(timing.MapNormalToTransformed(256), 300);

    // More beats than the table holds: written in place, read over.
    BeatTiming wide;
    wide.SetSignature(Signature(20, 4));
    wide.positions[3] = 99;
    PBuffer buffer;
    wide.Flatten(buffer);
    EXPECT_EQ(buffer.WrittenSize(), 10 + 21 * 4);
    buffer += static_cast<int32_t>(-7); // what follows stays unread
    buffer.SetCursor(0);
    BeatTiming read;
    ASSERT_EQ(read.Unflatten(buffer), 0);
    EXPECT_EQ(buffer.Cursor(), 10 + 21 * 4);
    EXPECT_EQ(read.GetSignature(), Signature(20, 4));
    EXPECT_EQ(read.positions[3], 99);
    EXPECT_EQ(read.positions[16], 16 * 256);

    // A negative numerator stores no positions.
    BeatTiming none;
    none.SetSignature(Signature(0x90, 4));
    PBuffer small;
    none.Flatten(small);
    EXPECT_EQ(small.WrittenSize(), 10);
    small.SetCursor(0);
    BeatTiming back;
    back.positions[0] = 5;
    ASSERT_EQ(back.Unflatten(small), 0);
    EXPECT_EQ(back.positions[0], 5);
}

TEST(BeatTimingRecord, MalformedLadder)
{
    const std::vector<unsigned char> good = SixEightRecord();
    auto with = [&](size_t at, const Bytes& bytes) { return Patched(good, at, bytes); };
    auto cut = [&](size_t size) { return Cut(good, size); };
    struct Row
    {
        const char* name;
        std::vector<unsigned char> bytes;
        int result;
    };
    const Row rows[] = {
        {"empty", {}, -1},
        {"tag only", cut(4), -1},
        {"half a version", cut(5), -1},
        {"older version", with(4, {0, 0}), -1},
        {"unknown version", with(4, {2, 0}), -1},
        {"foreign tag", with(0, {'g', 'n', 'm', 'X'}), -1},
        {"signature without its version byte", with(9, {0}), -1},
        {"no signature", cut(6), -1},
        {"positions past the end", cut(good.size() - 1), -1},
        {"numerator past the data", with(6, {100}), -1},
        {"well-formed", good, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        BeatTiming timing = LateSecondBeat();
        EXPECT_EQ(ReadTiming(timing, row.bytes), row.result);
        if (row.result != 0)
        {
            EXPECT_EQ(timing.GetSignature(), Signature(4, 4));
            EXPECT_EQ(timing.positions[1], 320);
            EXPECT_EQ(timing.positions[2], 512);
        }
    }
}

namespace
{
// A timing read from a garbled record: a refused record leaves it exactly as
// it was; an accepted one maps every position from zero on within its table.
// Normal to moved gives the position itself or a tick between two entries of
// the position's bar; moved to normal gives the position itself, 0 (no beat
// holds it) or a tick inside the beats the table covers. (Before zero the
// first beat's slope runs on below the bar, so no such bound holds there.)
void ExpectMappingsWithinTable(const std::vector<unsigned char>& record)
{
    BeatTiming timing;
    PBuffer before;
    timing.Flatten(before);
    if (ReadTiming(timing, record) != 0)
    {
        PBuffer after;
        timing.Flatten(after);
        EXPECT_EQ(BytesOf(after), BytesOf(before));
        return;
    }
    const int bar = BeatTiming::BarLengthOf(timing.GetSignature());
    const int beat = BeatTiming::BeatLengthOf(timing.GetSignature());
    int64_t lowest = timing.positions[0];
    int64_t highest = timing.positions[0];
    for (int32_t entry : timing.positions)
    {
        lowest = std::min<int64_t>(lowest, entry);
        highest = std::max<int64_t>(highest, entry);
    }
    auto clamp = [](int64_t v)
    { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    for (int p : {0, 100, 700, 1023, 5000, 1 << 20})
    {
        SCOPED_TRACE(p);
        const int64_t barStart = p - p % bar;
        const int moved = timing.MapNormalToTransformed(p);
        if (moved != p)
        {
            EXPECT_GE(moved, clamp(barStart + lowest));
            EXPECT_LE(moved, clamp(barStart + highest));
        }
        const int normal = timing.MapTransformedToNormal(p);
        if (normal != p && normal != 0)
        {
            EXPECT_GE(normal, clamp(barStart));
            EXPECT_LE(normal, clamp(barStart + int64_t{BeatTiming::kMaxBeats} * beat));
        }
    }
}
} // namespace

TEST(BeatTimingRecord, GarbledRecordsKeepMappingsWithinTheTable)
{
    // Every cut, and a few values at every offset.
    const std::vector<unsigned char> bytes = SixEightRecord();
    for (size_t size = 0; size <= bytes.size(); size++)
    {
        SCOPED_TRACE(size);
        ExpectMappingsWithinTable(
            std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(size)));
    }
    for (size_t at = 0; at < bytes.size(); at++)
    {
        for (unsigned char value : {0x00, 0x01, 0x10, 0x11, 0x7F, 0x80, 0xFF})
        {
            SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int{value});
            std::vector<unsigned char> garbled = bytes;
            garbled[at] = value;
            ExpectMappingsWithinTable(garbled);
        }
    }
}

TEST(BeatTimingRecord, PythonReadsWhatWeWriteAndWeReadWhatItWrites)
{
    const char* script = "BaseClasses/Notes/data/notes_records.py";
    cantivo_test::TempDir dir;
    BeatTiming timing;
    timing.SetSignature(Signature(5, 16));
    timing.positions[4] = 250;
    PBuffer buffer;
    timing.Flatten(buffer);
    ASSERT_TRUE(cantivo_test::WriteFileBytes(dir / "ours.bin", BytesOf(buffer)));
    cantivo_test::ProcessResult result = cantivo_test::RunPython(
        script, {"check", dir / "ours.bin",
                 "{\"tag\": \"Tmng\", \"numerator\": 5, \"denominator\": 16, "
                 "\"positions\": [0, 64, 128, 192, 250, 320]}"});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    result = cantivo_test::RunPython(script,
                                     {"encode",
                                      "{\"tag\": \"Tmng\", \"numerator\": 2, \"denominator\": 2, "
                                      "\"positions\": [0, 600, 1024]}",
                                      dir / "theirs.bin"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    BeatTiming read;
    ASSERT_EQ(ReadTiming(read, cantivo_test::ReadFileBytes(dir / "theirs.bin")), 0);
    EXPECT_EQ(read.GetSignature(), Signature(2, 2));
    EXPECT_EQ(read.positions[1], 600);
    EXPECT_EQ(read.MapTransformedToNormal(600), 512);
}
