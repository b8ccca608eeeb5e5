/*
 * Builds 'mctr' records byte by byte and checks what MIDIController::UnflattenBinary makes of
 * them. A test fills an Mctr, Write lays its fields out as bytes, and Read passes those to a
 * controller through a PBuffer; the controller's curve is then inspected. Write is the tests' own
 * encoder, so ByteLayout compares its output with fixed bytes. Malformed records come from an
 * overridden count or from bytes changed after Write. A refused record must return -1 and leave
 * the curve as IsUntouched describes.
 */
#include "MIDIControllerRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "PBuffer.h"

namespace
{

using Bytes = std::vector<unsigned char>;

// Takes eight bytes in the record, value before time; the size checks below count on that.
struct StoredPoint
{
    float value; // raw MIDI scale
    int32_t time;
};

// The fields of one 'mctr' record, written in the record's order.
struct Mctr
{
    uint8_t version = 1;
    int32_t controller = 7;
    int32_t kind = 0xB0;
    int32_t unused = 0;
    int32_t flags = 0;
    // A fresh curve also holds 100, so a test needs another number to show that this field is
    // read.
    int32_t reserved = 100;
    std::vector<StoredPoint> points;
    std::optional<int32_t> count; // overrides the point count
    // Left empty, the record ends right after its points.
    std::optional<uint16_t> trailer;
    // Reaches the record only when bit 0 of the trailer is set.
    float constant = 0.0f;
};

// Appends the bytes in memory order, so the integers come out little-endian only on a
// little-endian host, as ByteLayout expects.
void Put(Bytes& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++)
        out.push_back(bytes[i]);
}

// The width written is that of T, so a field's declared type is part of the format: changing an
// int32_t member would shift everything after it.
template <class T> void PutValue(Bytes& out, T value)
{
    Put(out, &value, sizeof(value));
}

// Fields are packed without padding: 29 bytes of header, 8 for each point, then 2 for a trailer
// and 4 for its constant. Writing the struct as a block would add padding after the version byte.
Bytes Write(const Mctr& record)
{
    Bytes out = {0x72, 0x74, 0x63, 0x6D}; // 'mctr', reversed in the file
    PutValue(out, record.version);        // offset 4: version byte
    PutValue(out, record.controller);     // 5: controller number
    PutValue(out, record.kind);           // 9: MIDI status kind
    PutValue(out, record.unused);         // 13: skipped
    PutValue(out, record.flags);          // 17: bit 0 constant, bit 1 extended
    PutValue(out, record.reserved);       // 21: reserved value
    // The cast keeps a derived count four bytes wide. An override changes only this number, not
    // the points written below, which is how a record can claim more points than it has.
    PutValue(out, record.count.value_or(static_cast<int32_t>(record.points.size()))); // 25
    for (const StoredPoint& point : record.points)
    {
        PutValue(out, point.value); // value in the raw scale
        PutValue(out, point.time);  // ticks
    }
    if (record.trailer)
    {
        PutValue(out, *record.trailer); // bit 0: a constant follows
        if ((*record.trailer & 1) != 0)
            PutValue(out, record.constant); // raw scale
    }
    return out;
}

int Read(MIDIController& controller, const Bytes& bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return controller.UnflattenBinary(&buffer);
}

// Compares against the state of a newly made curve, so a reader that stored the controller number
// or flags before refusing the record would be caught.
bool IsUntouched(const MIDICCCurve& curve)
{
    return curve.Controller() == kCCNone && curve.Density() == default_midi_event_density &&
           curve.CountPoints() == 0 && curve.StateFlags() == 0 && curve.ReservedValue() == 100 &&
           curve.ConstantValue() == 1.0f;
}

} // namespace

TEST(MIDIControllerRecord, ByteLayout)
{
    Mctr record;
    record.points = {{127.0f, 0}};
    record.trailer = 1;
    record.constant = 64.0f;
    const Bytes bytes = Write(record);
    ASSERT_EQ(bytes.size(), 29u + 8u + 2u + 4u);
    // Controller 7 appears as 07 00 00 00, followed by the lowest byte of the kind.
    const Bytes head = {0x72, 0x74, 0x63, 0x6D, 0x01, 0x07, 0x00, 0x00, 0x00, 0xB0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
}

TEST(MIDIControllerRecord, ControlChangeBecomesAnEventCurve)
{
    Mctr record;
    record.points = {{127.0f, 0}, {0.0f, 256}};
    MIDIController controller;
    ASSERT_EQ(Read(controller, Write(record)), 0);
    const MIDICCCurve& curve = controller.Curve();
    EXPECT_EQ(curve.Controller(), 7);
    EXPECT_EQ(curve.Density(), kDensityEvents);
    ASSERT_EQ(curve.CountPoints(), 2);
    EXPECT_EQ(curve.PointAt(0).time, 0);
    EXPECT_EQ(curve.PointAt(0).value, 1.0f);
    EXPECT_EQ(curve.PointAt(0).shape, 1.0f);
    EXPECT_EQ(curve.PointAt(0).type, kCurveExponential);
    EXPECT_EQ(curve.PointAt(1).time, 256);
    EXPECT_EQ(curve.PointAt(1).value, 0.0f);
    EXPECT_EQ(curve.ConstantValue(), 1.0f);
    EXPECT_EQ(curve.StateFlags(), 0);

    // The track keeps a copy, which starts with a reserved value of 100.
    record.reserved = 55;
    // 55 differs from the default, so this shows both that the record's value is read and that
    // copying resets it to 100 while density and points carry over.
    MIDIController again;
    ASSERT_EQ(Read(again, Write(record)), 0);
    EXPECT_EQ(again.Curve().ReservedValue(), 55);
    MIDICCCurve copy(again.Curve());
    EXPECT_EQ(copy.ReservedValue(), 100);
    EXPECT_EQ(copy.Density(), kDensityEvents);
    EXPECT_EQ(copy.CountPoints(), 2);
}

TEST(MIDIControllerRecord, ControllerFromTheStatusKind)
{
    struct Case
    {
        int32_t number;
        int32_t kind;
        int controller;
        float divisor;
    };
    // Numbers 0 to 127 are kept; outside that range the kind picks the controller. 0x107 is not
    // masked down to 7 but becomes 1. The divisor follows the kind alone: number 127 with kind
    // 0xE0 stays 127 yet is divided by 16383.
    const Case cases[] = {
        {200, 0xE0, 128, 16383.0f}, {200, 0xB0, 1, 127.0f},     {-1, 0xA0, 132, 127.0f},
        {128, 0xD0, 131, 127.0f},   {127, 0xE0, 127, 16383.0f}, {0x107, 0xB0, 1, 127.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.number << " kind " << c.kind);
        Mctr record;
        record.controller = c.number;
        record.kind = c.kind;
        // 8192 is about half of 16383 but far above 127, so the 127 rows also show that values
        // over 1.0 are not clamped.
        record.points = {{8192.0f, 0}};
        MIDIController controller;
        ASSERT_EQ(Read(controller, Write(record)), 0);
        EXPECT_EQ(controller.Curve().Controller(), c.controller);
        EXPECT_EQ(controller.Curve().PointAt(0).value, 8192.0f / c.divisor);
    }
}

TEST(MIDIControllerRecord, FlagsAndTrailer)
{
    Mctr record;
    // The extra bit 0x100 must not reach StateFlags.
    record.flags = 3 | 0x100;
    MIDIController plain;
    ASSERT_EQ(Read(plain, Write(record)), 0);
    EXPECT_EQ(plain.Curve().StateFlags(), MIDICCCurve::kConstant | MIDICCCurve::kExtended);
    EXPECT_EQ(plain.Curve().ConstantValue(), 1.0f);

    record.trailer = 1;
    record.constant = 64.0f;
    MIDIController withConstant;
    ASSERT_EQ(Read(withConstant, Write(record)), 0);
    EXPECT_EQ(withConstant.Curve().ConstantValue(), 64.0f / 127.0f);

    // Bit 0 is clear, so Write adds no constant and the curve must keep 1.0 although its constant
    // flag is set.
    record.trailer = 2;
    MIDIController noConstant;
    ASSERT_EQ(Read(noConstant, Write(record)), 0);
    EXPECT_EQ(noConstant.Curve().ConstantValue(), 1.0f);
}

// Points come in time order, later points after earlier ones of the same
// time, whatever order the record holds them in.
TEST(MIDIControllerRecord, PointsAreOrderedStably)
{
    Mctr record;
    // Equal times carry different values, so a sort that swaps them would show.
    record.points = {{10.0f, 300}, {20.0f, 100}, {30.0f, 300}, {40.0f, 0}, {50.0f, 100}};
    MIDIController controller;
    ASSERT_EQ(Read(controller, Write(record)), 0);
    std::vector<std::pair<int, float>> points;
    for (const CurvePoint& point : controller.Curve().Points())
        points.emplace_back(point.time, point.value * 127.0f);
    EXPECT_EQ(points, (std::vector<std::pair<int, float>>{
                          {0, 40.0f}, {100, 20.0f}, {100, 50.0f}, {300, 10.0f}, {300, 30.0f}}));
}

TEST(MIDIControllerRecord, MalformedLadder)
{
    Mctr good;
    good.points = {{127.0f, 0}, {0.0f, 256}};
    const Bytes wellFormed = Write(good);
    Mctr old = good;
    old.version = 0;
    Mctr unknown = good;
    unknown.version = 2;
    Mctr pastEnd = good;
    pastEnd.count = 3;
    // At eight bytes a point this count overflows 32 bits, so a wrapped size must not pass the
    // length check.
    Mctr huge = good;
    huge.count = 0x7FFFFFFF;
    Mctr negative = good;
    negative.count = -5;
    Bytes foreign = wellFormed;
    foreign[0] = 'x';
    // Ticks a curve record refuses: such a curve could never be written and
    // read again, and rendering it would sample millions of ticks.
    Mctr farTick = good;
    farTick.points = {{64.0f, 0x800000}};
    // Either tick is nearer to zero than the refused 0x800000, but the distance between them is
    // exactly that.
    Mctr wideSpan = good;
    wideSpan.points = {{64.0f, -0x400000}, {64.0f, 0x400000}};
    struct Case
    {
        const char* what;
        Bytes bytes;
        int result;
        int points;
    };
    // The well-formed record has 45 bytes. Cut at 29 it still claims two points and is refused;
    // cut at 12 it ends before the count and is accepted with no points. Four bytes lack even the
    // version.
    const Case cases[] = {
        {"empty", {}, -1, 0},
        {"tag only", Bytes(wellFormed.begin(), wellFormed.begin() + 4), -1, 0},
        {"foreign tag", foreign, -1, 0},
        {"old version", Write(old), -1, 0},
        {"unknown version", Write(unknown), -1, 0},
        {"count past the end", Write(pastEnd), -1, 0},
        {"huge count", Write(huge), -1, 0},
        {"cut short after the count", Bytes(wellFormed.begin(), wellFormed.begin() + 29), -1, 0},
        {"cut inside a point", Bytes(wellFormed.begin(), wellFormed.end() - 3), -1, 0},
        {"point past the stored range", Write(farTick), -1, 0},
        {"points spanning past the stored range", Write(wideSpan), -1, 0},
        {"negative count", Write(negative), 0, 0},
        {"header cut short", Bytes(wellFormed.begin(), wellFormed.begin() + 12), 0, 0},
        {"well-formed", wellFormed, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MIDIController controller;
        EXPECT_EQ(Read(controller, c.bytes), c.result);
        EXPECT_EQ(controller.Curve().CountPoints(), c.points);
        // Accepted records are left out, since they may have set the controller or flags even
        // without points.
        if (c.result < 0)
        {
            EXPECT_TRUE(IsUntouched(controller.Curve()));
        }
    }
    MIDIController none;
    EXPECT_EQ(none.UnflattenBinary(nullptr), -1);
}

TEST(MIDIControllerRecord, GarbledRecordsNeverCrash)
{
    Mctr record;
    record.points = {{127.0f, 0}, {64.0f, 96}, {0.0f, 256}};
    record.flags = 1;
    record.trailer = 1;
    record.constant = 100.0f;
    const Bytes good = Write(record);
    // The upper bound is included, so the last round reads the whole 59-byte record.
    for (size_t size = 0; size <= good.size(); size++)
    {
        MIDIController controller;
        const int result = Read(controller, Bytes(good.begin(), good.begin() + size));
        EXPECT_TRUE(result == 0 || result == -1) << size;
        if (result < 0)
        {
            EXPECT_TRUE(IsUntouched(controller.Curve())) << size;
        }
    }
    for (size_t at = 0; at < good.size(); at++)
    {
        for (unsigned char value : {0x00, 0x80, 0xFF})
        {
            Bytes bytes = good;
            bytes[at] = value;
            MIDIController controller;
            Read(controller, bytes);
            // Bytes that are still accepted must also survive use, so the curve is copied and its
            // MIDI cache updated; the result itself is not checked.
            MIDICCCurve copy(controller.Curve());
            copy.UpdateCachedMIDI(0);
        }
    }
}
