/*
 * Tests a MIDI controller curve from its control points to the events it renders and the record it
 * is stored as. Points are sampled by UpdateCachedMIDI into a cache of curve-relative times and
 * values, and RenderMIDI turns that cache into MIDI events for a tick range, shifted by an offset.
 * State flags for dirty, muted and constant curves change what a render sends, and a render
 * updates them in turn. Tests that add points directly through Points() call InvalidateCachedMIDI
 * before they sample, because the cache is kept until the curve is told of a change. Grid sampling
 * is compared with a plain tick-by-tick walk, and the stored record with hand-written bytes, a
 * golden file and a Python script.
 */
#include "MIDICCCurve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BufferSupport.h"
#include "CurveSupport.h"
#include "PBuffer.h"
#include "PString.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "TAMIDIEventList.h"
#include "TestSupport.h"
#include "quantize_note_info.h"

using cantivo_test::Cut;
using cantivo_test::DataPath;
using cantivo_test::ExpectSameBytes;
using cantivo_test::Flattened;
using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::Set32;
using cantivo_test::SetPoints;
using cantivo_test::TempDir;
using cantivo_test::Times;
using cantivo_test::WriteFileBytes;

namespace
{

using cantivo_test::Bytes;
using P = cantivo_test::PointSpec;

// Drops the values so that a test can state the sampling positions alone. The times are relative
// to the curve, since the render offset is not part of the cache.
std::vector<int> CacheTimes(const MIDICCCurve& curve)
{
    std::vector<int> out;
    for (const BeatAndValue& entry : curve.CachedMIDI())
        out.push_back(entry.time);
    return out;
}

// A comparable copy of the four fields a MIDI message needs. Length, track and extra info are left
// out, so a test that cares about them has to read the list itself, as the encoding test does.
struct Event
{
    int time;
    int status;
    int data1;
    int data2;
    bool operator==(const Event& other) const
    {
        return time == other.time && status == other.status && data1 == other.data1 &&
               data2 == other.data2;
    }
};

// GoogleTest finds this operator through the namespace of Event and uses it to print mismatches.
// std::hex stays in force on a stream, so std::dec has to follow the status byte or the data bytes
// would print in hex too.
std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{" << e.time << ", 0x" << std::hex << e.status << std::dec << ", " << e.data1
               << ", " << e.data2 << "}";
}

// Copies the events in list order, so comparing two vectors checks the order of the messages as
// well as their content.
std::vector<Event> Events(const TAMIDIEventList& list)
{
    std::vector<Event> out;
    for (int i = 0; i < list.CountEvents(); i++)
    {
        const NoteOnOffEvent* e = list.EventAt(i);
        out.push_back({e->time, e->status, e->data1, e->data2});
    }
    return out;
}

// Controller 7, grid of 8 ticks, tool 2, dirty and extended, constant 0.75,
// reserved 42, points (0, 0.25, shape 1, type 0) and (256, 1.0, shape 2,
// jump).
void FillSampleCurve(MIDICCCurve& curve)
{
    curve.SetController(7);
    // A density below 16 is used here as the exponent of a grid, so 3 means 1 << 3 = 8 ticks.
    curve.SetDensity(3);
    curve.SetEditingTool(2);
    curve.SetStateFlags(MIDICCCurve::kDirty | MIDICCCurve::kExtended);
    curve.SetConstantValue(0.75f);
    curve.SetReservedValue(42);
    SetPoints(curve, {{0, 0.25f, 1.0f, 0}, {256, 1.0f, 2.0f, kCurveJump}});
}

// Starts from kCCNone so that the controller number 7 comes from SetController and not from the
// constructor. Filling in the constructor lets a test flatten a temporary in one expression.
struct SampleCurve : MIDICCCurve
{
    SampleCurve() : MIDICCCurve(kCCNone) { FillSampleCurve(*this); }
};

// The header takes 24 bytes with the point count at offset 20, each point takes 13 bytes (three
// 4-byte fields and a type byte), and two zero bytes end the record: 24 + 2 * 13 + 2 = 52. Numbers
// are little-endian. The corruption tests below rely on these offsets.
const Bytes kSampleCurveBytes = {
    0x76, 0x72, 0x63, 0x4D, // 'Mcrv'
    0x01, 0x00, 0x00, 0x00, // version 1
    0x07,                   // controller 7
    0x03,                   // density 3 (8-tick grid)
    0x02,                   // editing tool 2
    0x06,                   // flags: dirty | extended
    0x00, 0x00, 0x40, 0x3F, // constant 0.75
    0x2A, 0x00, 0x00, 0x00, // reserved 42
    0x02, 0x00, 0x00, 0x00, // 2 points
    0x00, 0x00, 0x00, 0x00, // time 0
    0x00, 0x00, 0x80, 0x3E, // value 0.25
    0x00, 0x00, 0x80, 0x3F, // shape 1.0
    0x00,                   // type 0
    0x00, 0x01, 0x00, 0x00, // time 256
    0x00, 0x00, 0x80, 0x3F, // value 1.0
    0x00, 0x00, 0x00, 0x40, // shape 2.0
    0x03,                   // type 3 (jump)
    0x00, 0x00,             // terminator
};

} // namespace

// ---- Construction, copies and references ----

TEST(MIDICCCurve, DefaultsDependOnTheController)
{
    struct Case
    {
        int controller;
        int density;
        float constant;
    };
    // The pairs 69/70 and 128/129 sit on either side of a change of default: 69 still gets
    // individual events (128) while 70 gets automatic sampling (16), and 129 gets fixed positions
    // (192). Controllers 8, 10 and 128 rest at the middle value 0.5, the others listed here at
    // 1.0.
    const Case cases[] = {
        {1, 16, 1.0f},    {7, 16, 1.0f},   {8, 16, 0.5f},   {10, 16, 0.5f},
        {64, 128, 1.0f},  {69, 128, 1.0f}, {70, 16, 1.0f},  {128, 16, 0.5f},
        {129, 192, 1.0f}, {253, 18, 1.0f}, {255, 16, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.controller);
        MIDICCCurve curve(static_cast<midicc>(c.controller));
        EXPECT_EQ(curve.Density(), c.density);
        EXPECT_EQ(curve.ConstantValue(), c.constant);
        EXPECT_EQ(curve.EditingTool(), 1);
        EXPECT_EQ(curve.ReservedValue(), 100);
        EXPECT_EQ(curve.ReferenceCount(), 1);
        EXPECT_EQ(curve.StateFlags(), 0);
        EXPECT_EQ(curve.CountPoints(), 0);
        EXPECT_FALSE(curve.IsCacheValid());
    }
}

TEST(MIDICCCurve, CopiesAreIndependentWithOneReference)
{
    SampleCurve source;
    source.SetEditingOffset(512);
    // Gives the source a second reference, a sampled cache and saved points, which are the things
    // a copy must not take over.
    source.Acquire();
    source.UpdateCachedMIDI(0);
    // An empty move list leaves the points where they are but still saves them, so the times
    // compared below remain 0 and 256.
    TArray<quantize_note_info> moves;
    source.RemapAfterQuantize(moves);
    ASSERT_TRUE(source.HasSavedPoints());

    MIDICCCurve copy(source);
    MIDICCCurve assigned(99);
    // Raises the count to 2 before the assignment, so the expected count of 1 shows that assigning
    // resets it and does not merely keep a fresh value.
    assigned.Acquire();
    assigned = source;
    for (const MIDICCCurve* curve : {&copy, &assigned})
    {
        EXPECT_EQ(curve->Controller(), 7);
        EXPECT_EQ(curve->Density(), 3);
        EXPECT_EQ(curve->EditingTool(), 2);
        EXPECT_EQ(curve->EditingOffset(), 512);
        EXPECT_EQ(curve->StateFlags(), MIDICCCurve::kDirty | MIDICCCurve::kExtended);
        EXPECT_EQ(curve->ConstantValue(), 0.75f);
        // The source holds 42 here; a copy gets the default 100 instead. Only the record carries
        // this value over.
        EXPECT_EQ(curve->ReservedValue(), 100);
        EXPECT_EQ(curve->ReferenceCount(), 1);
        EXPECT_FALSE(curve->HasSavedPoints());
        EXPECT_FALSE(curve->IsCacheValid());
        EXPECT_EQ(Times(*curve), (std::vector<int>{0, 256}));
    }
    // Changing a point of the copy must not show in the source, which proves that the point array
    // is copied and not shared.
    copy.Points().ItemAt(0).time = 5;
    EXPECT_EQ(source.PointAt(0).time, 0);
}

TEST(MIDICCCurve, LastReleaseDeletesAcrossThreads)
{
    // The curve has to live on the heap because the last Release deletes it.
    auto* curve = new MIDICCCurve(7);
    constexpr int kThreads = 8;
    // Takes the 8000 references up front that the threads will give back, for a count of 8001.
    // Without them the count could reach zero while other threads still use the curve.
    for (int i = 0; i < kThreads * 1000; i++)
        curve->Acquire();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
    {
        threads.emplace_back(
            [curve]
            {
                // Each pass adds one reference and drops two, a net loss of one. Eight threads
                // with 1000 passes each bring 8001 down to exactly 1, and a lost update would
                // leave another number.
                for (int i = 0; i < 1000; i++)
                {
                    curve->Acquire();
                    curve->Release();
                    curve->Release();
                }
            });
    }
    // The count is final only after the joins, so it must not be read earlier.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(curve->ReferenceCount(), 1);
    curve->Acquire();
    curve->Release();
    EXPECT_EQ(curve->ReferenceCount(), 1);
    curve->Release(); // deletes; the sanitizer build reports a leak or a double free
}

// ---- Evaluation ----

// Points (0, 0.2), (100, 0.4), (100, 0.8), (200, 0.0), linear.
class CurveWithJump : public ::testing::Test
{
protected:
    // Two points share tick 100, so the curve steps there from 0.4 to 0.8. Tests use this to see
    // which of two coincident points a lookup picks.
    void SetUp() override { SetPoints(curve, {{0, 0.2f}, {100, 0.4f}, {100, 0.8f}, {200, 0.0f}}); }
    MIDICCCurve curve{7};
};

TEST_F(CurveWithJump, GetValue)
{
    // Outside the points this form holds the nearest end value. Inside it interpolates: tick 50 is
    // halfway from 0.2 to 0.4, which gives 0.3, and tick 150 is halfway from 0.8 to 0.0, which
    // gives 0.4.
    EXPECT_FLOAT_EQ(curve.GetValue(-5), 0.2f);
    EXPECT_FLOAT_EQ(curve.GetValue(0), 0.2f);
    EXPECT_FLOAT_EQ(curve.GetValue(50), 0.3f);
    EXPECT_FLOAT_EQ(curve.GetValue(100), 0.8f); // the last point at that time
    EXPECT_FLOAT_EQ(curve.GetValue(150), 0.4f);
    EXPECT_FLOAT_EQ(curve.GetValue(200), 0.0f);
    EXPECT_FLOAT_EQ(curve.GetValue(300), 0.0f);

    // The form with the flag does not hold the end values: outside the points it returns 0 and
    // sets the flag. Both ends count as defined, so 200 is inside and 201 is not. The flag is also
    // cleared again on a defined tick.
    bool undefined = false;
    EXPECT_EQ(curve.GetValue(-5, undefined), 0.0f);
    EXPECT_TRUE(undefined);
    EXPECT_EQ(curve.GetValue(201, undefined), 0.0f);
    EXPECT_TRUE(undefined);
    EXPECT_FLOAT_EQ(curve.GetValue(50, undefined), 0.3f);
    EXPECT_FALSE(undefined);
    EXPECT_FLOAT_EQ(curve.GetValue(200, undefined), 0.0f);
    EXPECT_FALSE(undefined);
}

TEST_F(CurveWithJump, SamplingFormReportsTheNextPoint)
{
    struct Case
    {
        int t;
        float value;
        bool flat;
        int nextTime;
        int nextIndex;
    };
    // The next point is the end of the segment the tick falls in. Before the first point that is
    // still index 1, and at tick 100 the segment starts at the second coincident point, index 2,
    // so the next is 3. From the last point on there is none, reported as -1.
    const Case cases[] = {
        {-5, 0.2f, false, 100, 1},  {0, 0.2f, false, 100, 1},   {50, 0.3f, false, 100, 1},
        {100, 0.8f, false, 200, 3}, {200, 0.0f, false, -1, -1}, {300, 0.0f, false, -1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.t);
        // The starting values differ from every expected result, so an output the call fails to
        // write is noticed.
        bool flat = true;
        int nextTime = 77;
        int nextIndex = 77;
        EXPECT_FLOAT_EQ(curve.GetValue(c.t, flat, nextTime, nextIndex), c.value);
        EXPECT_EQ(flat, c.flat);
        EXPECT_EQ(nextTime, c.nextTime);
        EXPECT_EQ(nextIndex, c.nextIndex);
    }
}

TEST(MIDICCCurve, SamplingFormWithFewPoints)
{
    MIDICCCurve curve(7);
    bool flat = true;
    int nextTime = 77;
    int nextIndex = 77;
    EXPECT_EQ(curve.GetValue(10, flat, nextTime, nextIndex), 0.0f);
    EXPECT_FALSE(flat);
    EXPECT_EQ(nextTime, -1);
    EXPECT_EQ(nextIndex, 77); // untouched without points
    // A single point holds its value everywhere, here also at tick 0 before the point at 10, and
    // there is no next point to report.
    SetPoints(curve, {{10, 0.6f}});
    EXPECT_EQ(curve.GetValue(0, flat, nextTime, nextIndex), 0.6f);
    EXPECT_EQ(nextTime, -1);
    EXPECT_EQ(nextIndex, -1);
    // Equal neighbours are flat: sampling jumps straight to the next point.
    SetPoints(curve, {{0, 0.5f}, {1024, 0.5f}});
    EXPECT_EQ(curve.GetValue(0, flat, nextTime, nextIndex), 0.5f);
    EXPECT_TRUE(flat);
    EXPECT_EQ(nextTime, 1024);
}

TEST_F(CurveWithJump, LocateIndexAndValidIndex)
{
    struct Case
    {
        int t;
        int index;
        bool inside;
        int valid;
        bool between;
    };
    // LocateIndex clamps to the first or last point and reports inside from the first tick up to
    // but not including the last. LocateValidIndex gives -1 outside the points but accepts the
    // last tick, and reports between only when the tick is strictly between two points, so 100 is
    // not between and 150 is.
    const Case cases[] = {
        {-5, 0, false, -1, false},  {0, 0, true, 0, false},  {50, 0, true, 0, true},
        {100, 2, true, 2, false},   {150, 2, true, 2, true}, {200, 3, false, 3, false},
        {300, 3, false, -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.t);
        // Both flags start as the opposite of what is expected, so each call has to write its flag
        // in every case.
        bool inside = !c.inside;
        bool between = !c.between;
        EXPECT_EQ(curve.LocateIndex(c.t, inside), c.index);
        EXPECT_EQ(inside, c.inside);
        EXPECT_EQ(curve.LocateValidIndex(c.t, between), c.valid);
        EXPECT_EQ(between, c.between);
    }
    MIDICCCurve empty(7);
    bool flag = true;
    EXPECT_EQ(empty.LocateIndex(0, flag), -1);
    EXPECT_EQ(empty.LocateValidIndex(0, flag), -1);
    EXPECT_EQ(empty.GetValue(0), 0.0f);
    // An index with no point behind it gives 0 and is not an error.
    EXPECT_EQ(empty.InterpolateCurve(3, 0), 0.0f);
    // With one point LocateIndex returns 1 at the point's own tick, one past the only valid index.
    // A caller must check the result against the count before using it.
    SetPoints(empty, {{10, 0.5f}});
    EXPECT_EQ(empty.LocateIndex(10, flag), 1);
    EXPECT_EQ(empty.LocateIndex(9, flag), 0);
    EXPECT_FALSE(flag);
}

// Each segment shape from (0, 0.2) to (100, 1.0), at a quarter and three
// quarters of the way.
TEST(MIDICCCurve, SegmentShapes)
{
    struct Case
    {
        const char* what;
        CurveType type;
        float shape;
        float atQuarter;
        float atThreeQuarters;
    };
    // Expected sinc values use the same SincFast as the curve, with the endpoints 0.2 and 1.0
    // written in. The rising shape reads the function from -1 to 0, so a quarter of the way is
    // -0.75. The falling shape reads it from 0 to 1 and blends from the end value back to the
    // start value.
    const float sincRiseQ = 0.2f + 0.8f * SincFast(-0.75f);
    const float sincRise3Q = 0.2f + 0.8f * SincFast(-0.25f);
    const float sincFallQ = 1.0f + (0.2f - 1.0f) * SincFast(0.25f);
    const float sincFall3Q = 1.0f + (0.2f - 1.0f) * SincFast(0.75f);
    // A fraction f of the way gives 0.2 + 0.8 * g(f). With exponent 2, 0.25 becomes 0.0625 and the
    // value 0.25. An exponent of 0.5 mirrors the curve: 1 - 0.75 * 0.75 = 0.4375 gives 0.55, the
    // same as reverse exponential 2. The connected shape bends each half separately, so 0.25 gives
    // 0.125 and 0.3. A jump has its end value throughout, a hold its start value, and an unknown
    // type gives 0.
    const Case cases[] = {
        {"linear", kCurveExponential, 1.0f, 0.4f, 0.8f},
        {"exponential 2", kCurveExponential, 2.0f, 0.25f, 0.65f},
        {"exponential 0.5", kCurveExponential, 0.5f, 0.55f, 0.95f},
        {"connected 2", kCurveExponentialConnected, 2.0f, 0.3f, 0.9f},
        {"connected 0.5", kCurveExponentialConnected, 0.5f, 0.5f, 0.7f},
        {"sinc rise", kCurveSincRise, 1.0f, sincRiseQ, sincRise3Q},
        {"jump", kCurveJump, 1.0f, 1.0f, 1.0f},
        {"sinc fall", kCurveSincFall, 1.0f, sincFallQ, sincFall3Q},
        {"hold", kCurveHold, 1.0f, 0.2f, 0.2f},
        {"reverse exponential 2", kCurveReverseExponential, 2.0f, 0.55f, 0.95f},
        {"unknown", 9, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MIDICCCurve curve(7);
        SetPoints(curve, {{0, 0.2f, c.shape, c.type}, {100, 1.0f}});
        EXPECT_FLOAT_EQ(curve.GetValue(25), c.atQuarter);
        EXPECT_FLOAT_EQ(curve.GetValue(75), c.atThreeQuarters);
    }
    // The sinc shapes run from one value to the other.
    MIDICCCurve fall(7);
    // At tick 0 the sinc factor is 1 and the result is the start value 0.2; at tick 100 the factor
    // is near 0, so the end value is checked only to within 1e-6.
    SetPoints(fall, {{0, 0.2f, 1.0f, kCurveSincFall}, {100, 1.0f}});
    EXPECT_FLOAT_EQ(fall.InterpolateCurve(0, 0), 0.2f);
    EXPECT_NEAR(fall.InterpolateCurve(0, 100), 1.0f, 1e-6f);
    // The helpers work on the fraction alone: 0.25 squared is 0.0625, a negative fraction gives 0,
    // and the connected shape with exponent 1 is a straight line.
    EXPECT_FLOAT_EQ(MIDICCCurve::CalculateExponentialCurvePoint(0.25f, 2.0f), 0.0625f);
    EXPECT_FLOAT_EQ(MIDICCCurve::CalculateExponentialCurvePoint(-1.0f, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(MIDICCCurve::CalculateExponentialConnectedCurvePoint(0.25f, 1.0f), 0.25f);
    EXPECT_EQ(MIDICCCurve::CalculateSincCurvePoint(1.0f), 1.0f);
    EXPECT_EQ(MIDICCCurve::CalculateSincDownCurvePoint(0.0f), 1.0f);
    EXPECT_EQ(MIDICCCurve::CalculateSinc(3.0f), 0.0f);
}

TEST(MIDICCCurve, JumpSegmentEvaluatesAndSamplesDifferently)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0, 0.0f}, {100, 0.3f, 1.0f, kCurveJump}, {200, 0.9f}});
    // The plain form answers with the point's own value at its tick, while the sampling form
    // already gives the end value of the jump segment and calls it flat, so that the sampler goes
    // straight to the next point.
    EXPECT_FLOAT_EQ(curve.GetValue(100), 0.3f);
    bool flat = false;
    int nextTime = 0;
    int nextIndex = 0;
    EXPECT_FLOAT_EQ(curve.GetValue(100, flat, nextTime, nextIndex), 0.9f);
    EXPECT_TRUE(flat);
}

// ---- Sampling ----

TEST(MIDICCCurveSampling, AutomaticRampHasOneSampleEveryTwoTicks)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0, 0.0f}, {256, 1.0f}});
    curve.UpdateCachedMIDI(0);
    const TArray<BeatAndValue>& cache = curve.CachedMIDI();
    // Steps of 2 from tick 0 to tick 256 with both ends included make 129 entries.
    ASSERT_EQ(cache.CountItems(), 129);
    for (int i = 0; i < 129; i++)
        EXPECT_EQ(cache.ItemAt(i).time, 2 * i);
    EXPECT_EQ(cache.ItemAt(128).value, 1.0f);
}

TEST(MIDICCCurveSampling, GridRampAndOffGridStart)
{
    MIDICCCurve curve(7);
    curve.SetDensity(3);
    SetPoints(curve, {{0, 0.0f}, {256, 1.0f}});
    curve.UpdateCachedMIDI(0);
    std::vector<int> expected;
    // The loop stops at 248 because tick 256 is the last point, which is appended whether or not
    // it lies on the grid. That makes 33 entries, with the last at index 32.
    for (int t = 0; t <= 248; t += 8)
        expected.push_back(t);
    expected.push_back(256);
    EXPECT_EQ(CacheTimes(curve), expected);
    EXPECT_EQ(curve.CachedMIDI().ItemAt(32).value, 1.0f);

    // The first point at 3 is off the 8-tick grid, so it gets an entry of its own and the walk
    // goes on from the next grid tick, 8.
    SetPoints(curve, {{3, 0.0f}, {40, 1.0f}});
    curve.UpdateCachedMIDI(0);
    EXPECT_EQ(CacheTimes(curve), (std::vector<int>{3, 8, 16, 24, 32, 40}));
}

TEST(MIDICCCurveSampling, FlatStretchesAreJumped)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0, 0.5f}, {1024, 0.5f}});
    curve.UpdateCachedMIDI(0);
    EXPECT_EQ(CacheTimes(curve), (std::vector<int>{0, 1024}));
    // A grid keeps only value changes, then always the last point.
    curve.SetDensity(4);
    curve.UpdateCachedMIDI(0);
    EXPECT_EQ(CacheTimes(curve), (std::vector<int>{0, 1024}));
    // A nearly flat ramp is measured by walking: a quarter note apart.
    curve.SetDensity(kDensityAutomaticLow);
    SetPoints(curve, {{0, 0.0f}, {1024, 0.001f}});
    curve.UpdateCachedMIDI(0);
    EXPECT_EQ(CacheTimes(curve), (std::vector<int>{0, 256, 512, 768, 1024}));
}

TEST(MIDICCCurveSampling, DensityScalesTheStep)
{
    // Over 4 ticks the ramp rises 4/4096, so 0.04 of change takes 40 ticks.
    const std::pair<EventDensity, int> cases[] = {
        {kDensityAutomaticLow, 40}, {kDensityAutomaticMedium, 20}, {kDensityAutomaticHigh, 10}};
    // Each finer automatic density halves the step, 40, 20, then 10 ticks. The last point is
    // sampled in each case, also when the step does not land on it.
    for (const auto& [density, step] : cases)
    {
        SCOPED_TRACE(static_cast<int>(density));
        MIDICCCurve curve(7);
        curve.SetDensity(density);
        SetPoints(curve, {{0, 0.0f}, {4096, 1.0f}});
        curve.UpdateCachedMIDI(0);
        ASSERT_GT(curve.CachedMIDI().CountItems(), 2);
        EXPECT_EQ(curve.CachedMIDI().ItemAt(1).time, step);
        EXPECT_EQ(curve.CachedMIDI().ItemAt(curve.CachedMIDI().CountItems() - 1).time, 4096);
    }
}

TEST(MIDICCCurveSampling, EventModeAndJumps)
{
    // Controller 64 defaults to individual events, so the cache is the list of points itself and
    // keeps both entries at tick 10.
    MIDICCCurve curve(64);
    SetPoints(curve, {{0, 1.0f}, {10, 0.0f}, {10, 1.0f}});
    curve.UpdateCachedMIDI(0);
    EXPECT_EQ(CacheTimes(curve), (std::vector<int>{0, 10, 10}));
    MIDICCCurve jump(7);
    SetPoints(jump, {{0, 0.0f, 1.0f, kCurveJump}, {100, 1.0f}});
    jump.UpdateCachedMIDI(0);
    ASSERT_EQ(CacheTimes(jump), (std::vector<int>{0, 100}));
    // The sample at the start of a jump carries the end value, so the change is sent at tick 0 and
    // not at tick 100.
    EXPECT_EQ(jump.CachedMIDI().ItemAt(0).value, 1.0f);
}

TEST(MIDICCCurveSampling, CacheIsKeptUntilAChange)
{
    MIDICCCurve curve(7);
    curve.SetDensity(3);
    SetPoints(curve, {{0, 0.0f}, {256, 1.0f}});
    curve.UpdateCachedMIDI(0);
    ASSERT_TRUE(curve.IsCacheValid());
    // Grid sampling depends on the offset modulo 256 only.
    curve.UpdateCachedMIDI(512);
    EXPECT_EQ(curve.CachedMIDI().ItemAt(1).time, 8);
    // Grid ticks are those of the song, not of the curve. With offset 4 the curve starts off the
    // grid, so the cache holds tick 0, then 4, 12 and so on up to 252 (32 entries), then 256: 34
    // in all, one more than with offset 0.
    curve.UpdateCachedMIDI(4);
    EXPECT_EQ(CacheTimes(curve).size(), 34u);
    EXPECT_EQ(curve.CachedMIDI().ItemAt(1).time, 4);
    curve.SetDensity(kDensityAutomaticLow);
    EXPECT_FALSE(curve.IsCacheValid());

    TArray<BeatAndValue> out;
    // This overload shifts its output by the offset but leaves the cache in curve ticks: the last
    // entry is 1256 in the output and still 256 in the cache.
    curve.RenderMIDI(1000, out);
    ASSERT_EQ(out.CountItems(), 129);
    EXPECT_EQ(out.ItemAt(0).time, 1000);
    EXPECT_EQ(out.ItemAt(128).time, 1256);
    EXPECT_EQ(curve.CachedMIDI().ItemAt(128).time, 256);
}

// A grid exponent beyond the tick range and points stored out of order (a
// damaged record) still end.
TEST(MIDICCCurveSampling, HostileDensitiesAndOrderEnd)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0, 0.0f}, {1 << 30, 1.0f}});
    // The step would be 1 << 31, which a signed 32-bit tick cannot hold.
    curve.SetDensity(31);
    curve.UpdateCachedMIDI(0);
    EXPECT_GE(curve.CachedMIDI().CountItems(), 2);
    // Times that run backwards could keep a walk from reaching its end. The checks ask only that
    // sampling returns with at least one entry, since no particular result is defined for such
    // points.
    SetPoints(curve, {{500, 0.0f}, {100, 1.0f}, {300, 0.5f}, {50, 0.2f}});
    for (EventDensity density : {0, 16, 18, 128, 47})
    {
        curve.SetDensity(density);
        curve.UpdateCachedMIDI(0);
        EXPECT_GE(curve.CachedMIDI().CountItems(), 1);
    }
}

namespace
{

// Grid sampling written out as its steps: every grid tick evaluated, equal
// neighbours dropped, the last point appended. Offsets and times are kept
// non-negative here. The walk may stop after the tick `until`.
std::vector<BeatAndValue> ReferenceGrid(const MIDICCCurve& curve, int offset, int step,
                                        int64_t until = INT64_MAX)
{
    std::vector<BeatAndValue> out;
    const int n = curve.CountPoints();
    if (n == 0)
        return out;
    // Kept in 64 bits so that adding the offset or one more step cannot overflow.
    int64_t t = offset + curve.PointAt(0).time;
    // A value that the test curves do not contain, so the first grid tick is recorded whatever its
    // value.
    float previous = -100.0f;
    // A start off the grid is recorded as it stands, then the walk rounds up to the next multiple
    // of the step: with t = 4 and a step of 8, (4 + 7) / 8 * 8 = 8.
    if (t % step != 0)
    {
        out.push_back({curve.PointAt(0).time, curve.PointAt(0).value});
        previous = curve.PointAt(0).value;
        t = (t + step - 1) / step * step;
    }
    for (; t < offset + curve.PointAt(n - 1).time && t <= until; t += step)
    {
        const float v = curve.GetValue(static_cast<int>(t - offset));
        // NaN compares unequal to itself, so each tick with a NaN value is recorded. The cache has
        // to repeat exactly this to match.
        if (v != previous)
        {
            out.push_back({static_cast<int>(t - offset), v});
            previous = v;
        }
    }
    // Appended without comparing it to the previous value, so a curve that ends flat still closes
    // with its last point.
    out.push_back({curve.PointAt(n - 1).time, curve.PointAt(n - 1).value});
    return out;
}

// Compares the stored bits because NaN == NaN is false and would fail a correct result. It also
// tells 0.0 from -0.0, which == does not.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

} // namespace

// A grid steps over segments that keep their value instead of evaluating
// every tick; on random curves, flat stretches, odd shapes, NaN and infinite
// values included, the cache is entry for entry the tick-by-tick result.
TEST(MIDICCCurveSampling, GridMatchesTickByTickSampling)
{
    // The fixed seed makes the generator repeat the same curves on each run, so the round number
    // in a failure is enough to find the curve again.
    std::mt19937 random(11);
    // A gap of 0 puts two points on the same tick, and the long gaps give the sampler whole
    // stretches it can step over.
    const int gaps[] = {0, 1, 7, 50, 300, 1000};
    const float shapes[] = {1.0f, 2.0f, 0.3f, 0.0f, -0.5f, NAN, INFINITY};
    const float values[] = {0.0f, 0.25f, 0.5f, 1.0f, 0.7f, NAN, INFINITY};
    for (int round = 0; round < 400; round++)
    {
        SCOPED_TRACE(round);
        MIDICCCurve curve(7);
        // Densities 0 to 5 cover grids of 1 to 32 ticks. Automatic and event densities are
        // excluded because the reference walk knows only grids.
        curve.SetDensity(static_cast<EventDensity>(random() % 6));
        const int n = 2 + static_cast<int>(random() % 6);
        int time = static_cast<int>(random() % 40);
        float value = 0.5f;
        for (int i = 0; i < n; i++)
        {
            if (random() % 2 == 0) // else the same value again: a flat segment
                value = random() % 4 == 0 ? static_cast<float>(random() % 1000) / 999.0f
                                          : values[random() % std::size(values)];
            CurvePoint point;
            point.time = time;
            point.value = value;
            point.shape = random() % 3 == 0 ? shapes[random() % std::size(shapes)] : 1.0f;
            // The range 0 to 7 goes one past kCurveReverseExponential (6), so an unknown type is
            // sampled as well.
            point.type = static_cast<CurveType>(random() % 8);
            curve.Points().AddItem(point);
            time += gaps[random() % std::size(gaps)];
        }
        // The points were added directly to the array, so the curve has to be told before it can
        // size and rebuild its cache.
        curve.InvalidateCachedMIDI();
        const int offset = static_cast<int>(random() % 600);
        curve.UpdateCachedMIDI(offset);
        const std::vector<BeatAndValue> expected =
            ReferenceGrid(curve, offset, 1 << curve.Density());
        const TArray<BeatAndValue>& cache = curve.CachedMIDI();
        // The sizes are compared first and stop the test on a mismatch, which keeps the loop below
        // from indexing past the end of the expected entries.
        ASSERT_EQ(cache.CountItems(), static_cast<int>(expected.size()));
        for (int i = 0; i < cache.CountItems(); i++)
        {
            ASSERT_EQ(cache.ItemAt(i).time, expected[i].time) << "entry " << i;
            ASSERT_TRUE(SameBits(cache.ItemAt(i).value, expected[i].value)) << "entry " << i;
        }
    }
}

// Curves as users draw them, every shape over 16 bars and a ramp over the
// 256 bars that a 1-tick grid can hold, sample bit for bit as evaluating
// every grid tick does, on every grid and off the grid.
TEST(MIDICCCurveSampling, GridSamplesOfDrawnCurvesMatchEveryTick)
{
    struct Case
    {
        const char* what;
        std::vector<P> points;
        std::vector<EventDensity> densities;
    };
    std::vector<Case> cases;
    const float shapes[] = {2.0f, 0.3f};
    // Runs over every known type, with exponent 2.0 for even and 0.3 for odd ones, so both bends
    // of the exponential shapes occur.
    for (int type = 0; type <= kCurveReverseExponential; type++)
    {
        const float shape = shapes[type % 2];
        const auto t = static_cast<CurveType>(type);
        // Each curve has a long rise, a step between two points at 4096, a flat stretch up to 9000
        // and a fall to 0. At 1024 ticks a bar, 16384 ticks are the 16 bars.
        cases.push_back({"shape",
                         {{0, 0.1f, shape, t},
                          {4096, 0.9f, shape, t},
                          {4096, 0.5f, 1.0f, t},
                          {9000, 0.5f, shape, t},
                          {16384, 0.0f}},
                         {0, 1, 2, 3, 4, 5}});
    }
    cases.push_back({"ramp over 256 bars", {{0, 0.0f}, {262144, 1.0f}}, {0}});
    for (const Case& c : cases)
    {
        for (EventDensity density : c.densities)
        {
            // Offset 5 is odd, so the curve starts off the grid for every density above 0.
            for (int offset : {0, 5})
            {
                SCOPED_TRACE(::testing::Message()
                             << c.what << " type " << int(c.points[0].type) << " density "
                             << int(density) << " offset " << offset);
                MIDICCCurve curve(7);
                curve.SetDensity(density);
                for (const P& p : c.points)
                    curve.Points().AddItem(CurvePoint{p.time, p.value, p.shape, p.type});
                curve.InvalidateCachedMIDI();
                curve.UpdateCachedMIDI(offset);
                const std::vector<BeatAndValue> expected =
                    ReferenceGrid(curve, offset, 1 << density);
                const TArray<BeatAndValue>& cache = curve.CachedMIDI();
                ASSERT_EQ(cache.CountItems(), static_cast<int>(expected.size()));
                for (int i = 0; i < cache.CountItems(); i++)
                {
                    ASSERT_EQ(cache.ItemAt(i).time, expected[i].time) << "entry " << i;
                    ASSERT_TRUE(SameBits(cache.ItemAt(i).value, expected[i].value))
                        << "entry " << i;
                }
            }
        }
    }
}

// The cache is sized when the curve changes, and sampling never grows it.
// A curve edited to span a billion ticks (what the fuzzed record claimed)
// samples at most kMaxCacheSamples entries beyond its points and still ends
// with its last point.
TEST(MIDICCCurveSampling, CacheIsSizedOnChangeAndBounded)
{
    struct Case
    {
        const char* what;
        EventDensity density;
        std::vector<P> points;
    };
    // The first three curves fit in the cache whole. The last two would need hundreds of millions
    // of samples, a step of 2 or 1 tick over 2^30 ticks, so they reach the limit.
    const Case cases[] = {
        {"automatic ramp", kDensityAutomaticHigh, {{0, 0.0f}, {300, 1.0f}, {4096, 0.2f}}},
        {"grid of 1 tick", 0, {{5, 0.0f}, {3000, 1.0f}}},
        {"events", kDensityEvents, {{0, 0.0f}, {10, 1.0f}, {10, 0.5f}}},
        {"automatic, steep over 2^30 ticks", kDensityAutomaticLow, {{0, 0.0f}, {1 << 30, 1.0e9f}}},
        {"grid ramp over 2^30 ticks", 0, {{0, 0.0f}, {1 << 30, 1.0f}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MIDICCCurve curve(7);
        curve.SetDensity(c.density);
        curve.Points().MakeEmpty();
        for (const P& p : c.points)
            curve.Points().AddItem(CurvePoint{p.time, p.value, p.shape, p.type});
        curve.InvalidateCachedMIDI();
        // Read after the invalidation and before the first sampling, since the invalidation is
        // what sizes the cache. The one capacity must serve every offset, although an offset off
        // the grid can need an extra entry.
        const int capacity = curve.CachedMIDI().Capacity();
        for (int offset : {0, 3, 256, 1001})
        {
            curve.UpdateCachedMIDI(offset);
            EXPECT_EQ(curve.CachedMIDI().Capacity(), capacity) << "offset " << offset;
        }
        const TArray<BeatAndValue>& cache = curve.CachedMIDI();
        ASSERT_GE(cache.CountItems(), 2);
        // The sample limit does not include the points themselves, so their number is added to the
        // bound.
        EXPECT_LE(cache.CountItems(),
                  MIDICCCurve::kMaxCacheSamples + static_cast<int>(c.points.size()));
        // Must hold for the two curves that are cut short too, otherwise the controller would be
        // left at some value from the middle of the curve.
        EXPECT_EQ(cache.ItemAt(cache.CountItems() - 1).time, c.points.back().time);
        EXPECT_EQ(cache.ItemAt(cache.CountItems() - 1).value, c.points.back().value);
    }
}

// Found by fuzzing: 81 bytes, a 2-tick grid over 4161633 ticks whose second
// segment runs from 0 to 1e-40 with an exponent of 12.9, so that most grid
// ticks repeat the last value and are dropped. The first render walked every
// tick; like automatic sampling, the walk evaluates no more grid ticks than
// the cache holds entries, then ends with the last point.
TEST(MIDICCCurveSampling, GridWalkOfARepeatingCurveIsBounded)
{
    const Bytes bytes = ReadFileBytes(DataPath("BaseClasses/Notes/data/slow-grid-sampling.mcrv"));
    ASSERT_EQ(bytes.size(), 81u);
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    MIDICCCurve curve(7);
    ASSERT_EQ(curve.Unflatten(buffer), 0);
    ASSERT_EQ(curve.Density(), 1);
    ASSERT_EQ(curve.CountPoints(), 3);
    const CurvePoint last = curve.PointAt(2);
    ASSERT_EQ(last.time, 4161633);

    TAMIDIEventList list;
    // The range ends one tick after the last point so that the render covers the whole curve.
    curve.RenderMIDI(0, 0, last.time + 1, &list);
    const TArray<BeatAndValue>& cache = curve.CachedMIDI();
    const int most = MIDICCCurve::kMaxCacheSamples + 3;
    ASSERT_GE(cache.CountItems(), 2);
    EXPECT_LE(cache.CountItems(), most);
    const BeatAndValue closing = cache.ItemAt(cache.CountItems() - 1);
    EXPECT_EQ(closing.time, last.time);
    EXPECT_TRUE(SameBits(closing.value, last.value));
    // With a 2-tick grid this bounds the number of ticks visited and not only the entries stored:
    // if dropped repeats were not counted, the walk could go far beyond this time.
    EXPECT_LT(cache.ItemAt(cache.CountItems() - 2).time, 2 * most);
    // The samples before the cut are those of every grid tick.
    const std::vector<BeatAndValue> expected =
        ReferenceGrid(curve, 0, 2, cache.ItemAt(cache.CountItems() - 2).time);
    ASSERT_GE(expected.size(), static_cast<size_t>(cache.CountItems()));
    // Leaves out the last cache entry, which is the closing point checked above and not a grid
    // sample.
    for (int i = 0; i + 1 < cache.CountItems(); i++)
    {
        ASSERT_EQ(cache.ItemAt(i).time, expected[i].time) << "entry " << i;
        ASSERT_TRUE(SameBits(cache.ItemAt(i).value, expected[i].value)) << "entry " << i;
    }
    EXPECT_GT(list.CountEvents(), 0);
}

// ---- Rendering ----

TEST(MIDICCCurveRender, EncodingOfEachControllerKind)
{
    struct Case
    {
        int controller;
        float value;
        std::vector<Event> events;
    };
    // Controllers 7 and 70 send 14 bits in two messages, the second 32 numbers higher: 0.5 * 16383
    // is cut to 8191 = 63 * 128 + 127. Controllers 64 and 91 send 7 bits, and 0.5 * 127 is cut to
    // 63. Pitch bend puts the low byte first and has its centre at 8192, bytes 0 and 64. Codes 131
    // and 132 become pressure messages, with the value in the first or second data byte. The kinds
    // with an empty list send nothing.
    const Case cases[] = {
        {7, 1.0f, {{0, 0xB0, 7, 127}, {0, 0xB0, 39, 127}}},
        {7, 0.5f, {{0, 0xB0, 7, 63}, {0, 0xB0, 39, 127}}},
        {70, 0.25f, {{0, 0xB0, 70, 31}, {0, 0xB0, 102, 127}}},
        {64, 0.5f, {{0, 0xB0, 64, 63}}},
        {91, 1.0f, {{0, 0xB0, 91, 127}}},
        {128, 0.0f, {{0, 0xE0, 0, 0}}},
        {128, 0.5f, {{0, 0xE0, 0, 64}}},
        {128, 1.0f, {{0, 0xE0, 127, 127}}},
        {131, 0.5f, {{0, 0xD0, 63, 0}}},
        {132, 1.0f, {{0, 0xA0, 0, 127}}},
        {129, 1.0f, {}},
        {130, 1.0f, {}},
        {133, 1.0f, {}},
        {250, 1.0f, {}},
        {254, 1.0f, {}},
        // Out-of-range values stay within MIDI data bytes.
        {91, 2.0f, {{0, 0xB0, 91, 126}}},
        {128, -3.0f, {{0, 0xE0, 0, 0}}},
        {91, NAN, {{0, 0xB0, 91, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.controller << " at " << c.value);
        MIDICCCurve curve(static_cast<midicc>(c.controller));
        // Constant mode sends one value at the start of the range, so the encoding can be tested
        // without points or sampling.
        curve.SetFlags(MIDICCCurve::kConstant);
        curve.SetConstantValue(c.value);
        TAMIDIEventList list;
        curve.RenderMIDI(0, 0, 256, &list);
        EXPECT_EQ(Events(list), c.events);
        for (int i = 0; i < list.CountEvents(); i++)
        {
            EXPECT_EQ(list.EventAt(i)->length, 0);
            EXPECT_EQ(list.EventAt(i)->trackID, 0);
            EXPECT_EQ(list.EventAt(i)->extra.noteClass, 100);
        }
    }
}

TEST(MIDICCCurveRender, RangesAtTheCurvesEnds)
{
    MIDICCCurve curve(91);
    SetPoints(curve, {{0, 0.0f}, {1024, 1.0f}});
    TAMIDIEventList list;
    // A range that starts at the last point or ends at the first one sends nothing. The first
    // point belongs to the range that begins there and the last to the range that ends there, so
    // adjoining ranges do not send either of them twice.
    curve.RenderMIDI(0, 1024, 2048, &list);
    EXPECT_EQ(list.CountEvents(), 0);
    curve.RenderMIDI(0, -512, 0, &list);
    EXPECT_EQ(list.CountEvents(), 0);

    curve.RenderMIDI(0, 0, 1024, &list);
    const auto events = Events(list);
    ASSERT_GT(events.size(), 100u);
    EXPECT_EQ(events.front(), (Event{0, 0xB0, 91, 0}));
    EXPECT_EQ(events.back(), (Event{1024, 0xB0, 91, 127}));
    // Times must strictly rise, while neighbouring samples may round to the same 7-bit value, so
    // values are only required not to fall.
    for (size_t i = 1; i < events.size(); i++)
    {
        EXPECT_LT(events[i - 1].time, events[i].time) << "at " << i;
        EXPECT_LE(events[i - 1].data2, events[i].data2) << "at " << i;
    }

    MIDICCCurve single(91);
    SetPoints(single, {{0, 0.5f}});
    TAMIDIEventList one;
    // The single point follows the rule for the first point: the range ending at tick 0 leaves it
    // out and the range starting there sends it, with 0.5 * 127 cut to 63.
    single.RenderMIDI(0, -256, 0, &one);
    EXPECT_EQ(one.CountEvents(), 0);
    single.RenderMIDI(0, 0, 256, &one);
    EXPECT_EQ(Events(one), (std::vector<Event>{{0, 0xB0, 91, 63}}));
}

TEST(MIDICCCurveRender, OffsetMovesTheCurve)
{
    MIDICCCurve curve(91);
    curve.SetDensity(kDensityEvents);
    SetPoints(curve, {{0, 0.0f}, {100, 1.0f}});
    TAMIDIEventList list;
    // The range is given in song ticks and the offset is added to the points, so the points at 0
    // and 100 are sent at 1000 and 1100.
    curve.RenderMIDI(1000, 512, 2048, &list);
    EXPECT_EQ(Events(list), (std::vector<Event>{{1000, 0xB0, 91, 0}, {1100, 0xB0, 91, 127}}));
    // A range that ends inside the curve renders up to and including `to`.
    TAMIDIEventList part;
    curve.RenderMIDI(1000, 512, 1050, &part);
    EXPECT_EQ(Events(part), (std::vector<Event>{{1000, 0xB0, 91, 0}}));
}

TEST(MIDICCCurveRender, MuteSendsTheOffValueOnce)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0, 1.0f}, {1024, 1.0f}});
    curve.SetFlags(MIDICCCurve::kMuteRequested);
    TAMIDIEventList list;
    // Puts an event into the list beforehand. It is absent from the expected result, which shows
    // that the mute render replaces what the list held.
    list.AddEvent(512, 0, 0xB0, 5, 7, NoteExtraInfo(NoteOnOffEvent::kNoExtraInfo), 0);
    curve.RenderMIDI(0, 512, 1024, &list);
    // The off value is sent at the start of the range. For controller 7 it is 100, not 0, and the
    // second message carries the low part.
    EXPECT_EQ(Events(list), (std::vector<Event>{{512, 0xB0, 7, 100}, {512, 0xB0, 39, 0}}));
    // The request is used up and becomes the lasting muted state, which is why the next render of
    // the same curve sends nothing.
    EXPECT_EQ(curve.StateFlags(), MIDICCCurve::kMuted);
    list.Clear();
    curve.RenderMIDI(0, 0, 1024, &list);
    EXPECT_EQ(list.CountEvents(), 0);
    // Unmuting sends the value again from the next range at 0.
    curve.ClearFlags(MIDICCCurve::kMuted);
    curve.RenderMIDI(0, 0, 256, &list);
    EXPECT_GT(list.CountEvents(), 0);

    // Pitch bend resets to its centre; a curve without points still resets.
    MIDICCCurve bend(kCCPitchBend);
    bend.SetFlags(MIDICCCurve::kMuteRequested);
    TAMIDIEventList bends;
    bend.RenderMIDI(0, 64, 128, &bends);
    // The centre of pitch bend is 8192, sent as low byte 0 and high byte 64, at the start of the
    // range.
    EXPECT_EQ(Events(bends), (std::vector<Event>{{64, 0xE0, 0, 64}}));
}

TEST(MIDICCCurveRender, ConstantModeSendsAtStartOrWhenDirty)
{
    MIDICCCurve curve(91);
    curve.SetFlags(MIDICCCurve::kConstant);
    curve.SetConstantValue(0.5f);
    TAMIDIEventList list;
    // The range begins at 512 and the curve is not dirty, so the constant is not repeated.
    // Otherwise every range played would send it again.
    curve.RenderMIDI(0, 512, 768, &list);
    EXPECT_EQ(list.CountEvents(), 0);
    curve.RenderMIDI(0, 0, 256, &list);
    EXPECT_EQ(Events(list), (std::vector<Event>{{0, 0xB0, 91, 63}}));
    curve.SetFlags(MIDICCCurve::kDirty);
    curve.RenderMIDI(0, 512, 768, &list);
    // The list was not cleared, so it holds the event from tick 0 and the one the dirty mark
    // caused at 512. That render also clears the mark.
    EXPECT_EQ(list.CountEvents(), 2);
    EXPECT_EQ(list.EventAt(1)->time, 512);
    EXPECT_EQ(curve.StateFlags() & MIDICCCurve::kDirty, 0);
}

// A dirty curve (a loop restart) resends the value that holds at the start
// of the range, also when the range begins between two samples.
TEST(MIDICCCurveRender, DirtyResendsTheCurrentValue)
{
    MIDICCCurve curve(91);
    curve.SetDensity(kDensityEvents);
    SetPoints(curve, {{0, 0.0f}, {1000, 1.0f}});
    curve.SetFlags(MIDICCCurve::kDirty);
    TAMIDIEventList list;
    curve.RenderMIDI(0, 500, 700, &list);
    // No sample lies in this range. The value is worked out for its first tick: halfway up the
    // ramp is 0.5, sent as 63.
    EXPECT_EQ(Events(list), (std::vector<Event>{{500, 0xB0, 91, 63}}));
    EXPECT_EQ(curve.StateFlags() & MIDICCCurve::kDirty, 0);
    list.Clear();
    // The mark was used by the render before, and event mode has no sample between 700 and 900, so
    // nothing is left to send.
    curve.RenderMIDI(0, 700, 900, &list);
    EXPECT_EQ(list.CountEvents(), 0);
}

// Without a list nothing is rendered, so nothing is consumed either: the
// mute request and the dirty mark wait for a render that can send them, and
// no cache is built.
TEST(MIDICCCurveRender, NullListIsIgnored)
{
    MIDICCCurve curve(91);
    SetPoints(curve, {{0, 0.0f}, {100, 1.0f}});
    curve.SetFlags(MIDICCCurve::kDirty | MIDICCCurve::kMuteRequested);
    curve.RenderMIDI(0, 0, 100, nullptr);
    EXPECT_EQ(curve.StateFlags(), MIDICCCurve::kDirty | MIDICCCurve::kMuteRequested);
    EXPECT_FALSE(curve.IsCacheValid());
    TAMIDIEventList list;
    // The mute request is handled before the dirty mark: only the off value is sent, and kDirty
    // stays set for a later render.
    curve.RenderMIDI(0, 0, 100, &list);
    EXPECT_EQ(Events(list), (std::vector<Event>{{0, 0xB0, 91, 0}}));
    EXPECT_EQ(curve.StateFlags(), MIDICCCurve::kDirty | MIDICCCurve::kMuted);
}

// The player marks a curve dirty from its own thread while the audio thread
// renders: every mark is seen by exactly one render, which resends the value
// at the start of its range.
TEST(MIDICCCurveRender, DirtyMarksFromAnotherThreadAreEachSentOnce)
{
    MIDICCCurve curve(91);
    // In event mode the only samples are at the two ends, far outside the range 512 to 768, so
    // each rendered event must come from a dirty mark. Controller 91 sends one message for each
    // value, which lets events be counted as resends.
    curve.SetDensity(kDensityEvents);
    SetPoints(curve, {{0, 0.5f}, {100000, 0.5f}});
    constexpr int kMarks = 300;
    std::atomic<bool> done{false};
    std::thread player(
        [&]
        {
            for (int i = 0; i < kMarks; i++)
            {
                curve.SetFlags(MIDICCCurve::kDirty);
                // Waits until a render has taken the mark. Setting it again earlier would merge
                // two marks into one, and the count would no longer match.
                while ((curve.StateFlags() & MIDICCCurve::kDirty) != 0)
                    std::this_thread::yield();
            }
            // Set only after the last mark was taken. The rendering loop looks at it after adding
            // the events of its current pass, so the last resend is still counted.
            done = true;
        });
    TAMIDIEventList list;
    int resent = 0;
    while (!done)
    {
        list.Clear();
        curve.RenderMIDI(0, 512, 768, &list);
        resent += list.CountEvents();
    }
    player.join();
    EXPECT_EQ(resent, kMarks);
}

// ---- Mode changes and repair ----

TEST(MIDICCCurve, ConvertBetweenModes)
{
    MIDICCCurve curve(7);
    curve.SetDensity(3);
    SetPoints(curve, {{0, 0.0f, 2.0f, kCurveSincRise}, {256, 1.0f}});
    // The samples become the points, 33 of them for an 8-tick grid over 256 ticks. The density
    // stays as it was, so the mode is carried by the points and not by the density.
    curve.ConvertToEventMode();
    ASSERT_EQ(curve.CountPoints(), 33);
    EXPECT_EQ(curve.Density(), 3);
    EXPECT_EQ(curve.PointAt(1).time, 8);
    EXPECT_EQ(curve.PointAt(1).shape, 0.0f);
    EXPECT_EQ(curve.PointAt(32).value, 1.0f);
    EXPECT_FALSE(curve.IsCacheValid());

    PhraseNoteList notes;
    curve.Points().ItemAt(2).flags = CurvePoint::kSelected;
    curve.Points().ItemAt(2).noteList = &notes;
    curve.Points().ItemAt(2).noteOffset = 5;
    // Resets shape and type to a straight line and drops the selection and the note list, while
    // time and note offset stay.
    curve.ConvertToCurveMode();
    const CurvePoint& point = curve.PointAt(2);
    EXPECT_EQ(point.shape, 1.0f);
    EXPECT_EQ(point.type, kCurveExponential);
    EXPECT_EQ(point.flags, 0);
    EXPECT_EQ(point.noteList, nullptr);
    EXPECT_EQ(point.noteOffset, 5);
    EXPECT_EQ(point.time, 16);
}

TEST(MIDICCCurve, CheckConsistency)
{
    MIDICCCurve curve(7);
    // Of several points on one tick a curve keeps the first and the last, here 0.2 and 0.7, since
    // only these two describe a step. The return value tells whether anything was removed, so a
    // second call gives false.
    SetPoints(curve, {{0, 0.2f}, {0, 0.2f}, {0, 0.5f}, {0, 0.7f}, {100, 1.0f}});
    EXPECT_TRUE(curve.CheckConsistency());
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 0, 100}));
    EXPECT_EQ(curve.PointAt(0).value, 0.2f);
    EXPECT_EQ(curve.PointAt(1).value, 0.7f);
    EXPECT_FALSE(curve.CheckConsistency());

    MIDICCCurve events(7);
    events.SetDensity(kDensityEvents);
    // With individual events one point per tick remains and the last value wins, 0.6 at tick 10.
    // The selection of the removed point passes to the one that is kept.
    SetPoints(events, {{10, 0.3f}, {10, 0.6f}, {20, 0.5f}, {20, 0.5f}});
    events.Points().ItemAt(0).flags = CurvePoint::kSelected;
    EXPECT_TRUE(events.CheckConsistency());
    ASSERT_EQ(Times(events), (std::vector<int>{10, 20}));
    EXPECT_EQ(events.PointAt(0).value, 0.6f);
    EXPECT_TRUE(events.PointAt(0).IsSelected());

    // A velocity curve has fixed positions by default and keeps points on the same tick, as notes
    // that start together each need their own.
    MIDICCCurve fixed(kCCNoteOnVelocity);
    SetPoints(fixed, {{10, 0.3f}, {10, 0.6f}});
    EXPECT_FALSE(fixed.CheckConsistency());
    EXPECT_EQ(fixed.CountPoints(), 2);
}

TEST(MIDICCCurve, SortAfterMoveRemovesOvertakenPoints)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0, 0.1f}, {250, 0.2f}, {200, 0.3f}, {300, 0.4f}});
    // The argument is the index of the point that was moved. Points it has passed are removed and
    // its new index is returned: moving to 250 removes the point at 200 and the index stays 1,
    // while moving back to 50 removes the point at 100 and the index goes from 2 to 1.
    EXPECT_EQ(curve.SortControlPointsAfterMove_Obsolete(1), 1);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 250, 300}));
    SetPoints(curve, {{0, 0.1f}, {100, 0.2f}, {50, 0.3f}, {300, 0.4f}});
    EXPECT_EQ(curve.SortControlPointsAfterMove_Obsolete(2), 1);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 50, 300}));
    // An index without a point gives -1.
    EXPECT_EQ(curve.SortControlPointsAfterMove_Obsolete(7), -1);
}

// ---- Quantize support ----

TEST(MIDICCCurve, QuantizeRemapFollowsTheNotes)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{125, 0.1f}, {600, 0.9f}});
    TArray<quantize_note_info> moves;
    // The first two numbers are a note's time before and after quantizing. Tick 125 is halfway
    // between notes at 0 and 250, which go to 0 and 256, so it becomes 128. Tick 600 lies after
    // the last note and takes over that note's shift of 12, which gives 612.
    moves.AddItem({0, 0, 256});
    moves.AddItem({250, 256, 256});
    moves.AddItem({500, 512, 256});
    curve.RemapAfterQuantize(moves);
    EXPECT_EQ(Times(curve), (std::vector<int>{128, 612}));
    // Quantizing again starts from the points before the first quantize.
    TArray<quantize_note_info> again;
    // One note moved by 100 shifts everything by 100. The results 225 and 700 come from 125 and
    // 600, not from the 128 and 612 of the first remap.
    again.AddItem({100, 200, 0});
    curve.RemapAfterQuantize(again);
    EXPECT_EQ(Times(curve), (std::vector<int>{225, 700}));
    curve.RestoreOriginalWhenQuantize();
    EXPECT_EQ(Times(curve), (std::vector<int>{125, 600}));
    EXPECT_FALSE(curve.HasSavedPoints());
    // The first restore gave up the saved points, so a second one has nothing to bring back and
    // changes nothing.
    curve.RestoreOriginalWhenQuantize();
    EXPECT_EQ(Times(curve), (std::vector<int>{125, 600}));

    // Without notes nothing moves; two notes that started together give no
    // interval to scale by.
    TArray<quantize_note_info> none;
    curve.RemapAfterQuantize(none);
    EXPECT_EQ(Times(curve), (std::vector<int>{125, 600}));
    TArray<quantize_note_info> together;
    // Of the two notes at 0 the later entry, moved to 20, starts the interval that ends at 1000.
    // Tick 125 becomes 20 + 0.125 * 980 = 142.5, cut to 142, and tick 600 becomes 20 + 0.6 * 980 =
    // 608.
    together.AddItem({0, 0, 0});
    together.AddItem({0, 20, 0});
    together.AddItem({1000, 1000, 0});
    curve.RemapAfterQuantize(together);
    EXPECT_EQ(Times(curve), (std::vector<int>{142, 608}));
}

// ---- Points tied to notes ----

TEST(MIDICCCurvePoint, SelectionAndVelocityReachTheNotes)
{
    PhraseNoteList notes;
    notes.AddEvent(PhraseNoteEvent(0, 128, 60, -1));
    notes.AddEvent(PhraseNoteEvent(256, 128, 62, -1));
    notes.AddEvent(PhraseNoteEvent(256, 128, 64, -1));
    CurvePoint point;
    // The notes are found by start time, which is the point's time less its note offset: 266 - 10
    // = 256. Two notes start there, and both follow the point.
    point.time = 266;
    point.noteOffset = 10;
    point.noteList = &notes;
    point.value = 0.5f;
    point.Select(true);
    EXPECT_EQ(point.flags, CurvePoint::kSelected | CurvePoint::kMarked);
    EXPECT_FALSE(notes.EventAt(0).IsSelected());
    EXPECT_TRUE(notes.EventAt(1).IsSelected());
    EXPECT_TRUE(notes.EventAt(2).IsSelected());
    // 0.5 * 127 = 63.5 is rounded to 64 here, unlike rendering, which cuts it to 63.
    EXPECT_EQ(point.UpdateNoteOnVelocity(), 64);
    EXPECT_EQ(notes.EventAt(1).velocityLevel, 64);
    EXPECT_EQ(notes.EventAt(0).velocityLevel, -1);
    // The argument decides about the mark: false takes away only the selection, true clears the
    // mark too.
    point.Deselect(false);
    EXPECT_EQ(point.flags, CurvePoint::kMarked);
    EXPECT_FALSE(notes.EventAt(2).IsSelected());
    point.Deselect(true);
    EXPECT_EQ(point.flags, 0);

    // A linked note wins over the list.
    CurvePoint single;
    single.note = &notes.EventAt(0);
    single.noteList = &notes;
    // Values outside 0 to 1 and NaN give velocity 0. They are not clamped to the nearer end, so
    // 1.5 gives 0 and not 127.
    const std::pair<float, int> velocities[] = {{1.0f, 127}, {0.5f, 64}, {0.0f, 0},
                                                {1.5f, 0},   {-0.2f, 0}, {NAN, 0}};
    for (const auto& [value, velocity] : velocities)
    {
        SCOPED_TRACE(value);
        single.value = value;
        EXPECT_EQ(single.UpdateNoteOnVelocity(), velocity);
        EXPECT_EQ(notes.EventAt(0).velocityLevel, velocity);
        EXPECT_FALSE(notes.EventAt(0).IsSelected());
    }
    single.Select(false);
    EXPECT_TRUE(notes.EventAt(0).IsSelected());
    EXPECT_FALSE(notes.EventAt(1).IsSelected());
}

// ---- Labels ----

TEST(MIDICCCurve, DensityLabels)
{
    // A grid label is 1024 shifted right by the density, so 5 gives 1/32. The invalid values 6 and
    // 19 lie just past the grid and automatic ranges, and the pairs 128/191 and 192/255 are the
    // ends of the two event ranges.
    const std::pair<int, const char*> cases[] = {
        {0, "Curves - 1/1024"},
        {5, "Curves - 1/32"},
        {6, "Invalid density!"},
        {16, "Curves - Automatic (low-density)"},
        {17, "Curves - Automatic (medium-density)"},
        {18, "Curves - Automatic (high-density)"},
        {19, "Invalid density!"},
        {128, "Individual events"},
        {191, "Individual events"},
        {192, "Individual events (fixed positions)"},
        {255, "Individual events (fixed positions)"},
    };
    for (const auto& [density, label] : cases)
    {
        SCOPED_TRACE(density);
        EXPECT_STREQ(MIDICCCurve::GetEventDensityLabel(static_cast<EventDensity>(density)).String(),
                     label);
    }
    MIDICCCurve curve(kCCNoteOnVelocity);
    EXPECT_STREQ(curve.GetEventDensityLabel().String(), "Individual events (fixed positions)");
}

// ---- Record ----

TEST(MIDICCCurveRecord, HandWrittenBytes)
{
    ExpectSameBytes(Flattened(SampleCurve()), kSampleCurveBytes);
    MIDICCCurve empty(91);
    // A curve without points is the 24-byte header and the 2-byte terminator; each point adds 13
    // bytes.
    EXPECT_EQ(Flattened(empty).size(), 26u);
    MIDICCCurve curve(7);
    SetPoints(curve, {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}});
    EXPECT_EQ(Flattened(curve).size(), 26u + 13u * 3u);
}

// Regenerate with CANTIVO_UPDATE_GOLDEN=1 and review the new file.
TEST(MIDICCCurveRecord, GoldenFile)
{
    MIDICCCurve curve(kCCPitchBend);
    curve.SetDensity(kDensityAutomaticHigh);
    curve.SetStateFlags(MIDICCCurve::kConstant);
    curve.SetConstantValue(0.5f);
    // A negative time, uneven shapes, two points at 768 and the unknown type 200 are included so
    // that the golden file covers values a simple curve would not.
    SetPoints(curve, {{-128, 0.5f, 0.0302f, kCurveExponentialConnected},
                      {0, 0.0f, 33.1f, kCurveSincRise},
                      {768, 1.0f, 1.0f, kCurveSincFall},
                      {768, 0.3f, 1.0f, kCurveReverseExponential},
                      {4096, 0.999f, 1.0f, 200}});
    const Bytes bytes = Flattened(curve);
    const std::string path = DataPath("BaseClasses/Notes/data/pitchbend_curve.mcrv");
    // With the variable set the file is rewritten first, so the comparison after it can only
    // succeed. It tests something only when the variable is not set.
    if (std::getenv("CANTIVO_UPDATE_GOLDEN") != nullptr)
    {
        ASSERT_TRUE(WriteFileBytes(path, bytes));
    }
    ExpectSameBytes(bytes, ReadFileBytes(path));

    const Bytes stored = ReadFileBytes(path);
    PBuffer reader(stored.data(), static_cast<int>(stored.size()));
    MIDICCCurve read(kCCNone);
    ASSERT_EQ(read.Unflatten(reader), 0);
    // The cursor must stop right after the terminator, so that whatever follows in a larger buffer
    // can be read next.
    EXPECT_EQ(reader.Cursor(), static_cast<int>(stored.size()));
    ExpectSameBytes(Flattened(read), stored);
    // A type the evaluation does not know is kept as it is, so reading and writing a curve again
    // does not lose it.
    EXPECT_EQ(read.PointAt(4).type, 200);
}

TEST(MIDICCCurveRecord, RoundTripResetsUnstoredPointFields)
{
    SampleCurve source;
    PhraseNoteList notes;
    CurvePoint& point = source.Points().ItemAt(1);
    // None of these fields are in the record. They are set here so that the defaults found after
    // reading show that they were neither written nor carried over.
    point.flags = CurvePoint::kSelected;
    point.storedTime = 9;
    point.storedValue = 0.4f;
    point.noteList = &notes;
    point.noteOffset = 3;
    PBuffer buffer;
    source.Flatten(buffer);
    // Writing leaves the cursor behind the record, so it has to go back to the start before
    // reading.
    buffer.SetCursor(0);
    MIDICCCurve read(kCCNone);
    read.UpdateCachedMIDI(0);
    ASSERT_EQ(read.Unflatten(buffer), 0);
    EXPECT_EQ(read.Controller(), 7);
    EXPECT_EQ(read.Density(), 3);
    EXPECT_EQ(read.EditingTool(), 2);
    EXPECT_EQ(read.StateFlags(), MIDICCCurve::kDirty | MIDICCCurve::kExtended);
    EXPECT_EQ(read.ConstantValue(), 0.75f);
    EXPECT_EQ(read.ReservedValue(), 42);
    EXPECT_FALSE(read.IsCacheValid());
    ASSERT_EQ(read.CountPoints(), 2);
    const CurvePoint& back = read.PointAt(1);
    EXPECT_EQ(back.time, 256);
    EXPECT_EQ(back.value, 1.0f);
    EXPECT_EQ(back.shape, 2.0f);
    EXPECT_EQ(back.type, kCurveJump);
    EXPECT_EQ(back.flags, 0);
    EXPECT_EQ(back.storedTime, 0);
    EXPECT_EQ(back.noteList, nullptr);
    EXPECT_EQ(back.noteOffset, 0);
}

namespace
{

Bytes WithCount(Bytes bytes, uint32_t count)
{
    // The count follows 20 bytes: tag, version, four single bytes, the constant and the reserved
    // value.
    Set32(bytes, 20, count);
    return bytes;
}

// The record of a curve with these points (linear segments), as our writer
// makes it; the points are stored as given, in or out of order.
Bytes WithPoints(std::initializer_list<P> points)
{
    MIDICCCurve curve(7);
    curve.SetDensity(kDensityAutomaticLow);
    SetPoints(curve, points);
    return Flattened(curve);
}

Bytes WithPointTimes(std::initializer_list<int32_t> times)
{
    MIDICCCurve curve(7);
    curve.SetDensity(kDensityAutomaticLow);
    for (int32_t time : times)
        curve.Points().AddItem(CurvePoint{time, 0.5f, 1.0f});
    curve.InvalidateCachedMIDI();
    return Flattened(curve);
}

// Overwrites the time of point i of a record.
Bytes SetPointTime(Bytes bytes, int i, int32_t time)
{
    // A point begins with its time, so point 2 has it at 24 + 2 * 13 = 50. The cast keeps the bit
    // pattern of negative times.
    Set32(bytes, 24 + 13 * static_cast<size_t>(i), static_cast<uint32_t>(time));
    return bytes;
}

// The fuzzer's 63 bytes: three points without the terminator, then moved to
// span 2^31 ticks. The first segment climbs far past 1.0, so automatic
// sampling takes its smallest step (2 ticks) all the way.
Bytes FuzzedSpanRecord()
{
    // 24 header bytes and three points of 13 make 63, so the cut removes just the terminator. The
    // curve is built over 2 ticks and only its bytes are changed to the long span.
    Bytes bytes = Cut(WithPoints({{0, 0.0f}, {1, 1.0e9f}, {2, 0.0f}}), 63);
    bytes = SetPointTime(bytes, 0, INT32_MIN);
    bytes = SetPointTime(bytes, 1, -1);
    bytes = SetPointTime(bytes, 2, 0);
    return bytes;
}

} // namespace

TEST(MIDICCCurveRecord, MalformedLadder)
{
    Bytes version0 = kSampleCurveBytes;
    version0[4] = 0;
    Bytes version2 = kSampleCurveBytes;
    version2[4] = 2;
    Bytes foreign = kSampleCurveBytes;
    foreign[0] = 'x';
    constexpr int32_t kMax = MIDICCCurve::kMaxStoredTick;
    struct Case
    {
        const char* what;
        Bytes bytes;
        int result;
    };
    // A record is refused when a time lies outside -kMax to kMax or when the points span more than
    // kMax ticks. -1 to kMax - 1 is exactly kMax and is read; -2 to kMax - 1 is one more and is
    // refused. The span is measured between the smallest and largest time, so the points stored
    // from kMax down to -1 fail as well. A count of 3 would need 63 bytes, but the sample has 52.
    // A missing terminator is accepted.
    const Case cases[] = {
        {"empty", {}, -1},
        {"tag only", Cut(kSampleCurveBytes, 4), -1},
        {"foreign tag", foreign, -1},
        {"old version", version0, -1},
        {"unknown version", version2, -1},
        {"count past the end", WithCount(kSampleCurveBytes, 3), -1},
        {"huge count", WithCount(kSampleCurveBytes, 0xFFFFFFFFu), -1},
        {"points cut short", Cut(kSampleCurveBytes, 40), -1},
        {"fuzzed 63 bytes spanning 2^31 ticks", FuzzedSpanRecord(), -1},
        {"point after the last tick", WithPointTimes({0, kMax + 1}), -1},
        {"point before the first tick", WithPointTimes({-kMax - 1, 0}), -1},
        {"span too long", WithPointTimes({-2, kMax - 1}), -1},
        {"span too long out of order", WithPointTimes({kMax, 0, -1}), -1},
        {"longest span", WithPointTimes({-1, kMax - 1}), 0},
        {"no terminator", Cut(kSampleCurveBytes, kSampleCurveBytes.size() - 2), 0},
        {"well-formed", kSampleCurveBytes, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MIDICCCurve curve(91);
        // Gives the curve content of its own, so that a failed read which had already changed
        // something would show in the comparison.
        SetPoints(curve, {{5, 0.5f}});
        const Bytes before = Flattened(curve);
        PBuffer buffer(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(curve.Unflatten(buffer), c.result);
        if (c.result < 0)
        {
            ExpectSameBytes(Flattened(curve), before);
            // A failed read also puts the cursor back, so the caller can try the same bytes in
            // another way.
            EXPECT_EQ(buffer.Cursor(), 0);
        }
        else
        {
            // The records in the table that can be read hold two points each, while the curve had
            // one before.
            EXPECT_EQ(curve.CountPoints(), 2);
        }
    }
    EXPECT_EQ(FuzzedSpanRecord().size(), 63u);
}

// Every truncation and every single-byte corruption of a record reads or
// fails without touching memory it should not (run under the sanitizer
// build), and a failed read leaves the curve as it was.
TEST(MIDICCCurveRecord, GarbledAndTruncatedRecords)
{
    for (size_t size = 0; size <= kSampleCurveBytes.size(); size++)
    {
        SCOPED_TRACE(size);
        const Bytes bytes = Cut(kSampleCurveBytes, size);
        MIDICCCurve curve(91);
        PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
        const int result = curve.Unflatten(buffer);
        EXPECT_TRUE(result == 0 || result == -1);
        // From 24 bytes on the header is complete and promises two points, which end at byte 50.
        // Any length between these must fail, while 50 and 51 lack only part of the terminator.
        if (size >= 24 && size < 50)
        {
            EXPECT_EQ(result, -1);
        }
        if (result < 0)
        {
            EXPECT_EQ(curve.Controller(), 91);
        }
    }
    for (size_t at = 0; at < kSampleCurveBytes.size(); at++)
    {
        // The values cover zero, the largest positive signed byte, the sign bit alone and all bits
        // set, which in a high byte turn counts and times huge or negative.
        for (unsigned char value : {0x00, 0x7F, 0x80, 0xFF})
        {
            Bytes bytes = kSampleCurveBytes;
            bytes[at] = value;
            MIDICCCurve curve(91);
            PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
            if (curve.Unflatten(buffer) == 0)
            {
                // Whatever was read must render and sample safely.
                TAMIDIEventList list;
                curve.RenderMIDI(0, 0, 1024, &list);
                // A second render with another offset and a range from before 0 makes the curve
                // sample for a new position and use its cache again.
                curve.RenderMIDI(100, -50, 100000, &list);
            }
        }
    }
}

// An independent reader written from the record table reads what we write,
// and we read what it writes.
TEST(MIDICCCurveRecord, IndependentDecoder)
{
    TempDir dir;
    const std::string ours = dir / "ours.mcrv";
    ASSERT_TRUE(WriteFileBytes(ours, Flattened(SampleCurve())));
    const auto dumped = RunPython("BaseClasses/Notes/data/curve_records.py", {"dump", ours});
    // The script's output is added to the message, since the exit code alone would not tell why it
    // failed.
    ASSERT_EQ(dumped.exitCode, 0) << dumped.output;
    EXPECT_EQ(dumped.output,
              "curve controller=7 density=3 tool=2 flags=6 constant=0.75 reserved=42 points=2\n"
              "point time=0 value=0.25 shape=1 type=0\n"
              "point time=256 value=1 shape=2 type=3\n");

    const std::string theirs = dir / "theirs.mcrv";
    const auto written =
        RunPython("BaseClasses/Notes/data/curve_records.py",
                  {"write",
                   R"({"curves": [{"controller": 128, "density": 17, "tool": 4, "flags": 65,
            "constant": 0.125, "reserved": -7,
            "points": [[-10, 0.5, 0.25, 1], [2000, 0.1, 3.5, 6]]}]})",
                   theirs});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const Bytes bytes = ReadFileBytes(theirs);
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    MIDICCCurve curve(kCCNone);
    ASSERT_EQ(curve.Unflatten(buffer), 0);
    EXPECT_EQ(buffer.Cursor(), static_cast<int>(bytes.size()));
    EXPECT_EQ(curve.Controller(), 128);
    EXPECT_EQ(curve.Density(), 17);
    EXPECT_EQ(curve.EditingTool(), 4);
    EXPECT_EQ(curve.StateFlags(), 65);
    EXPECT_EQ(curve.ConstantValue(), 0.125f);
    EXPECT_EQ(curve.ReservedValue(), -7);
    ASSERT_EQ(curve.CountPoints(), 2);
    EXPECT_EQ(curve.PointAt(0).time, -10);
    EXPECT_EQ(curve.PointAt(0).shape, 0.25f);
    EXPECT_EQ(curve.PointAt(1).value, 0.1f);
    EXPECT_EQ(curve.PointAt(1).type, kCurveReverseExponential);
    // Writing the curve again must give the script's bytes exactly, which also covers the parts
    // with no getter, such as the terminator.
    ExpectSameBytes(Flattened(curve), bytes);
}
