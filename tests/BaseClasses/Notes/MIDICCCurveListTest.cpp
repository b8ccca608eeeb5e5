/*
 * Exercises a list of MIDI controller curves through its public calls: curve order, reference
 * counts, edits of the time line, rendering into an event list, and the byte record it is saved
 * as. Small helpers turn a list into plain vectors of controllers or of time and value pairs, so
 * most checks compare a whole state at once. Two tests run a second thread to show how rendering
 * shares the list's lock with the editing calls. The record tests start from hand-written bytes,
 * damage them at chosen offsets, and finally compare them with what a separate Python script reads
 * and writes.
 */
#include "MIDICCCurveList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "BufferSupport.h"
#include "PBuffer.h"
#include "TAMIDIEventList.h"
#include "TestSupport.h"

using cantivo_test::ExpectSameBytes;
using cantivo_test::Flattened;
using cantivo_test::Join;
using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

namespace
{

using cantivo_test::Bytes;

// Points are appended in the order given and not sorted, so callers list them by ascending time.
// Each gets shape 1.0 and keeps the default type, which the record bytes further down show as 0.
void AddPoints(MIDICCCurve* curve, std::initializer_list<std::pair<int, float>> points)
{
    for (const auto& [time, value] : points)
    {
        CurvePoint point;
        point.time = time;
        point.value = value;
        point.shape = 1.0f;
        curve->Points().AddItem(point);
    }
    // The points were written straight into the curve's own list, so a cached rendering has to be
    // dropped by hand here.
    curve->InvalidateCachedMIDI();
}

// Reads the controllers in list order and keeps duplicates, so one comparison checks order, count
// and content together.
std::vector<int> Controllers(const MIDICCCurveList& list)
{
    std::vector<int> out;
    for (int i = 0; i < list.CountCurves(); i++)
        out.push_back(list.CurveAt(i)->Controller());
    return out;
}

// Only time and value are taken, so a change in shape or type goes unnoticed by comparisons made
// with this. The floats are compared exactly, which works because the tests expect values to be
// carried over, not recalculated.
std::vector<std::pair<int, float>> Points(const MIDICCCurve* curve)
{
    std::vector<std::pair<int, float>> out;
    for (const CurvePoint& point : curve->Points())
        out.emplace_back(point.time, point.value);
    return out;
}

// Curves for CC 1, CC 7 and CC 11, in that order.
class ThreeCurves : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Index -1 appends, which gives the order 1, 7, 11. With false for the reference argument
        // the list holds the only reference, so each curve starts with a count of 1.
        for (int controller : {1, 7, 11})
            list.AddCC(static_cast<midicc>(controller), 1, false, -1);
    }
    MIDICCCurveList list;
};

} // namespace

TEST_F(ThreeCurves, RemoveReturnsTheNextSelection)
{
    // The result is the controller of the curve that moves into the gap: taking 7 out of 1, 7, 11
    // gives 11.
    EXPECT_EQ(list.RemoveCC(7), 11);
    EXPECT_EQ(Controllers(list), (std::vector<int>{1, 11}));
    // 255 stands for no controller, here because 64 is not in the list, which stays unchanged.
    EXPECT_EQ(list.RemoveCC(64), 255);
    EXPECT_EQ(Controllers(list), (std::vector<int>{1, 11}));
    // With the last curve removed nothing follows it, so the selection falls back to the one
    // before, 1. Removing that one too leaves nothing to select, hence 255.
    EXPECT_EQ(list.RemoveCC(11), 1);
    EXPECT_EQ(list.RemoveCC(1), 255);
    EXPECT_EQ(list.CountCurves(), 0);
    EXPECT_EQ(list.RemoveCC(1), 255);
}

TEST_F(ThreeCurves, FindSetsToolAndTakesReferences)
{
    // A tool of 255 leaves the curve's editing tool alone, so it still has the 1 it was added
    // with. False means the caller gets no reference and must not release the curve.
    MIDICCCurve* curve = list.FindCC(7, 255, false);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->EditingTool(), 1);
    EXPECT_EQ(curve->ReferenceCount(), 1);
    // Any other tool is stored in the curve, and true adds a reference for the caller, taking the
    // count from 1 to 2.
    EXPECT_EQ(list.FindCC(7, 2, true), curve);
    EXPECT_EQ(curve->EditingTool(), 2);
    EXPECT_EQ(curve->ReferenceCount(), 2);
    // A miss returns null even when a reference was asked for, so there is nothing to release.
    EXPECT_EQ(list.FindCC(64, 2, true), nullptr);
    // The list's reference goes with the removal; the holder's keeps the
    // curve alive.
    list.RemoveCC(7);
    EXPECT_EQ(curve->ReferenceCount(), 1);
    EXPECT_EQ(curve->Controller(), 7);
    curve->Release();
}

TEST_F(ThreeCurves, AddAtFrontEndOrBeyond)
{
    // Index 0 inserts at the front. The count of 2 is one reference for the list and one for the
    // caller, who has to release it.
    MIDICCCurve* first = list.AddCC(64, 3, true, 0);
    EXPECT_EQ(first->EditingTool(), 3);
    EXPECT_EQ(first->ReferenceCount(), 2);
    EXPECT_EQ(first->Density(), kDensityEvents);
    list.AddCC(10, 1, false, -1);
    list.AddCC(7, 1, false, 99); // duplicates are not checked
    EXPECT_EQ(Controllers(list), (std::vector<int>{64, 1, 7, 11, 10, 7}));
    // With two curves for CC 7, at indexes 2 and 5, the search returns the first.
    EXPECT_EQ(list.FindCC(7, 255, false), list.CurveAt(2));
    first->Release();
}

TEST_F(ThreeCurves, ReorderingsSwapInPlace)
{
    // A move swaps the curve with its neighbour and returns true. At the end of the list it would
    // move towards, or for a controller not present, it returns false and changes nothing.
    EXPECT_TRUE(list.MoveUpCC(11));
    EXPECT_EQ(Controllers(list), (std::vector<int>{1, 11, 7}));
    EXPECT_FALSE(list.MoveUpCC(1));
    EXPECT_TRUE(list.MoveDownCC(1));
    EXPECT_EQ(Controllers(list), (std::vector<int>{11, 1, 7}));
    EXPECT_FALSE(list.MoveDownCC(7));
    EXPECT_FALSE(list.MoveDownCC(99));
    // Only the two named positions change places: 11, 1, 7 becomes 7, 1, 11.
    EXPECT_TRUE(list.SwapCurves(2, 0));
    EXPECT_EQ(Controllers(list), (std::vector<int>{7, 1, 11}));
    // Valid indexes are 0 to 2, so 3 and -1 are refused, and so is swapping a curve with itself.
    EXPECT_FALSE(list.SwapCurves(0, 3));
    EXPECT_FALSE(list.SwapCurves(-1, 0));
    EXPECT_FALSE(list.SwapCurves(1, 1));
}

TEST(MIDICCCurveList, EmptinessCountsPoints)
{
    MIDICCCurveList list;
    EXPECT_TRUE(list.IsEmpty());
    list.AddCC(7, 1, false, -1);
    list.AddCC(10, 1, false, -1);
    // Two curves are present, but neither has a point, so the list still counts as empty.
    EXPECT_TRUE(list.IsEmpty());
    AddPoints(list.CurveAt(1), {{0, 0.5f}});
    EXPECT_FALSE(list.IsEmpty());
    list.MakeEmpty();
    EXPECT_EQ(list.CountCurves(), 0);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(MIDICCCurveList, CopyIsDeep)
{
    MIDICCCurveList source;
    AddPoints(source.AddCC(7, 4, false, -1), {{0, 0.5f}, {10, 1.0f}});
    source.AddCC(91, 1, false, -1)->SetStateFlags(MIDICCCurve::kConstant);
    MIDICCCurveList copy(source);
    ASSERT_EQ(Controllers(copy), (std::vector<int>{7, 91}));
    EXPECT_NE(copy.CurveAt(0), source.CurveAt(0));
    EXPECT_EQ(copy.CurveAt(0)->EditingTool(), 4);
    EXPECT_EQ(copy.CurveAt(1)->StateFlags(), MIDICCCurve::kConstant);
    // Changing a point in the copy must not show in the source, so the points themselves are
    // duplicated, not shared.
    copy.CurveAt(0)->Points().ItemAt(0).time = 99;
    EXPECT_EQ(source.CurveAt(0)->PointAt(0).time, 0);
}

TEST(MIDICCCurveList, TimeEdits)
{
    MIDICCCurveList list;
    MIDICCCurve* a = list.AddCC(7, 1, false, -1);
    MIDICCCurve* b = list.AddCC(10, 1, false, -1);

    AddPoints(a, {{1024, 0.1f}, {1100, 0.2f}, {1280, 0.3f}, {1300, 0.4f}});
    AddPoints(b, {{1024, 0.1f}, {1025, 0.2f}});
    // Fills the cache first, so that the later check proves the edit itself invalidated it.
    a->UpdateCachedMIDI(0);
    // Cuts 256 ticks after 1024. The point exactly at 1024 stays, those at 1100 and 1280 go, so
    // the end of the range is included, and 1300 moves back to 1044. In the other curve 1025 lies
    // inside the cut and goes.
    list.RemoveTime(1024, 256);
    EXPECT_EQ(Points(a), (std::vector<std::pair<int, float>>{{1024, 0.1f}, {1044, 0.4f}}));
    EXPECT_FALSE(a->IsCacheValid());
    EXPECT_EQ(Points(b), (std::vector<std::pair<int, float>>{{1024, 0.1f}}));

    a->Points().MakeEmpty();
    AddPoints(a, {{1024, 0.1f}, {1025, 0.2f}});
    // A point at the insert position stays where it is; only later ones shift, so 1025 becomes
    // 1281.
    list.AddTime(1024, 256);
    EXPECT_EQ(Points(a), (std::vector<std::pair<int, float>>{{1024, 0.1f}, {1281, 0.2f}}));

    a->Points().MakeEmpty();
    AddPoints(a, {{0, 0.1f}, {100, 0.2f}, {600, 0.3f}});
    // The point at 600 moves to 1112 and the one at 100 is copied to 612. The point at 0, on the
    // start of the range, stays and gets no copy at 512. The result remains in time order.
    list.DuplicateTime(0, 512);
    EXPECT_EQ(Points(a), (std::vector<std::pair<int, float>>{
                             {0, 0.1f}, {100, 0.2f}, {612, 0.2f}, {1112, 0.3f}}));

    a->Points().MakeEmpty();
    AddPoints(a, {{0, 0.1f}, {150, 0.5f}, {180, 0.7f}, {300, 0.9f}});
    // The points at 150 and 180 fall in the cut, and the later one's value, 0.7, is put at 100 so
    // that the curve goes on from the value it had reached. The point at 300 moves to 200.
    list.RemoveTimeKeepLastValidEvent(100, 100);
    EXPECT_EQ(Points(a), (std::vector<std::pair<int, float>>{{0, 0.1f}, {100, 0.7f}, {200, 0.9f}}));
    // A point already at the cut keeps its value.
    a->Points().MakeEmpty();
    AddPoints(a, {{100, 0.1f}, {150, 0.5f}});
    list.RemoveTimeKeepLastValidEvent(100, 100);
    EXPECT_EQ(Points(a), (std::vector<std::pair<int, float>>{{100, 0.1f}}));

    list.SetEditingOffset(333);
    EXPECT_EQ(a->EditingOffset(), 333);
    EXPECT_EQ(b->EditingOffset(), 333);
}

// An amount of 0 or less changes nothing (a negative one would push points
// across the edit point and out of order).
TEST(MIDICCCurveList, TimeEditsIgnoreEmptyAmounts)
{
    MIDICCCurveList list;
    MIDICCCurve* curve = list.AddCC(7, 1, false, -1);
    AddPoints(curve, {{0, 0.1f}, {100, 0.2f}, {600, 0.3f}});
    const auto before = Points(curve);
    // The curve is not reset between passes, so a change made by one amount would also show up in
    // the passes after it.
    for (int amount : {0, -1, -512})
    {
        SCOPED_TRACE(amount);
        list.AddTime(50, amount);
        list.RemoveTime(50, amount);
        list.RemoveTimeKeepLastValidEvent(50, amount);
        list.DuplicateTime(50, amount);
        EXPECT_EQ(Points(curve), before);
    }
}

TEST(MIDICCCurveList, RenderSkipsVelocityCurves)
{
    MIDICCCurveList list;
    MIDICCCurve* velocity = list.AddCC(kCCNoteOnVelocity, 1, false, -1);
    AddPoints(velocity, {{0, 1.0f}});
    velocity->SetFlags(MIDICCCurve::kConstant);
    MIDICCCurve* volume = list.AddCC(7, 1, false, -1);
    // A constant curve gives output without any points, so this one needs none.
    volume->SetFlags(MIDICCCurve::kConstant);
    TAMIDIEventList events;
    list.RenderMIDI(0, 0, 256, &events);
    ASSERT_EQ(events.CountEvents(), 2);
    EXPECT_EQ(events.EventAt(0)->data1, 7);
    // Controller 39 is 7 + 32, the number MIDI assigns to the low-order byte of controller 7.
    EXPECT_EQ(events.EventAt(1)->data1, 39);
}

// The audio thread renders block after block while the editing side
// reorders, adds and removes curves: the list's lock keeps every render on a
// whole list. (A render loop without pauses would keep the editing side out
// of the lock most of the time; the host's blocks leave it room.)
TEST(MIDICCCurveList, RenderingAndReorderingTakeTheLock)
{
    MIDICCCurveList list;
    for (int controller : {1, 7, 10, 11, 91})
        AddPoints(list.AddCC(static_cast<midicc>(controller), 1, false, -1),
                  {{0, 0.0f}, {512, 1.0f}});
    std::atomic<bool> stop{false};
    std::atomic<int> renders{0};
    std::thread audio(
        [&]
        {
            TAMIDIEventList events;
            while (!stop)
            {
                events.Clear();
                list.RenderMIDI(0, 0, 512, &events);
                renders++;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (int i = 0; i < 2000; i++)
    {
        list.MoveUpCC(static_cast<midicc>(i % 2 == 0 ? 91 : 10));
        list.MoveDownCC(1);
        list.SwapCurves(0, 4);
        // Every tenth pass takes a temporary curve through its whole life. The list, the add and
        // the find each hold a reference; the removal drops the list's, and the two releases drop
        // the rest.
        if (i % 10 == 0)
        {
            MIDICCCurve* added = list.AddCC(64, 1, true, 0);
            MIDICCCurve* found = list.FindCC(64, 255, true);
            list.RemoveCC(64);
            found->Release();
            added->Release();
        }
    }
    // The edits could finish before the audio thread has done much, so the test waits for at least
    // ten renders before stopping it.
    while (renders.load() < 10)
        std::this_thread::yield();
    // The thread uses the list and the counters by reference, so it has to be joined before they
    // go out of scope.
    stop = true;
    audio.join();
    // Moves and swaps keep the number of curves and each added CC 64 was removed again, so the
    // original five remain.
    EXPECT_EQ(list.CountCurves(), 5);
}

// The audio thread never waits for the list's mutex: while another thread
// holds it, a render returns at once and renders nothing for its range. The
// other thread here is itself a render, stopped inside the list by the event
// list's lock; a render that waited would never end.
TEST(MIDICCCurveList, RenderSkipsWhileTheListIsBusy)
{
    MIDICCCurveList list;
    list.AddCC(7, 1, false, -1)->SetFlags(MIDICCCurve::kConstant);
    TAMIDIEventList blocked;
    ASSERT_TRUE(blocked.Lock());
    std::thread stuck([&] { list.RenderMIDI(0, 0, 256, &blocked); });
    TAMIDIEventList events;
    bool skipped = false;
    // The other thread may not have reached the lock yet, in which case this render gives its two
    // events and is tried again a millisecond later. The bound on attempts turns a missing skip
    // into a failed check instead of an endless loop.
    for (int attempt = 0; attempt < 10000 && !skipped; attempt++)
    {
        events.Clear();
        list.RenderMIDI(0, 0, 256, &events);
        skipped = events.CountEvents() == 0;
        if (!skipped)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(skipped);
    // The unlock has to come before the join, because the other thread cannot finish while its
    // event list is locked.
    blocked.Unlock();
    stuck.join();
    EXPECT_EQ(blocked.CountEvents(), 2); // CC 7 and its LSB partner
    events.Clear();
    // With the other render finished the list is free again, so the same call now gives both
    // events.
    list.RenderMIDI(0, 0, 256, &events);
    EXPECT_EQ(events.CountEvents(), 2);
}

TEST(MIDICCCurveList, CurvesOutliveTheList)
{
    auto* list = new MIDICCCurveList;
    AddPoints(list->AddCC(7, 1, false, -1), {{0, 0.5f}});
    MIDICCCurve* held = list->FindCC(7, 255, true);
    delete list;
    // The find raised the count to 2 and deleting the list dropped its own reference, which leaves
    // the curve and its points to the holder.
    EXPECT_EQ(held->ReferenceCount(), 1);
    EXPECT_EQ(held->PointAt(0).value, 0.5f);
    held->Release();
}

// ---- Record ----

namespace
{

const Bytes kEmptyListBytes = {
    0x73, 0x43, 0x43, 0x4D, // 'MCCs'
    0x01, 0x00, 0x00, 0x00, // version 1
    0x00, 0x00, 0x00, 0x00, // no curves
};

// One curve: CC 7, automatic, tool 1, no flags, constant 1.0, reserved 100,
// one point (0, 0.5, shape 1, type 0).
const Bytes kOneCurveBytes = {
    0x73, 0x43, 0x43, 0x4D, // 'MCCs'
    0x01, 0x00, 0x00, 0x00, // version 1
    0x01, 0x00, 0x00, 0x00, // 1 curve
    0x76, 0x72, 0x63, 0x4D, // 'Mcrv'
    0x01, 0x00, 0x00, 0x00, // version 1
    0x07, 0x10, 0x01, 0x00, // controller 7, density 16, tool 1, flags 0
    0x00, 0x00, 0x80, 0x3F, // constant 1.0
    0x64, 0x00, 0x00, 0x00, // reserved 100
    0x01, 0x00, 0x00, 0x00, // 1 point
    0x00, 0x00, 0x00, 0x00, // time 0
    0x00, 0x00, 0x00, 0x3F, // value 0.5
    0x00, 0x00, 0x80, 0x3F, // shape 1.0
    0x00,                   // type 0
    0x00, 0x00,             // terminator
};

} // namespace

TEST(MIDICCCurveListRecord, HandWrittenBytes)
{
    MIDICCCurveList empty;
    ExpectSameBytes(Flattened(empty), kEmptyListBytes);
    MIDICCCurveList one;
    AddPoints(one.AddCC(7, 1, false, -1), {{0, 0.5f}});
    // The curve is saved with nothing set beyond its tool and point, so this also pins the
    // defaults of a new curve: density 16, constant 1.0 and reserved 100.
    ExpectSameBytes(Flattened(one), kOneCurveBytes);
}

TEST(MIDICCCurveListRecord, RoundTripAppendsInOrder)
{
    MIDICCCurveList source;
    AddPoints(source.AddCC(7, 2, false, -1), {{0, 0.5f}, {256, 1.0f}});
    source.AddCC(kCCPitchBend, 1, false, -1)->SetConstantValue(0.25f);
    source.AddCC(7, 1, false, -1);
    PBuffer buffer;
    source.Flatten(buffer);
    const int written = buffer.Cursor();
    buffer.SetCursor(0);
    MIDICCCurveList read;
    ASSERT_EQ(read.Unflatten(buffer), 0);
    // Reading has to stop exactly where writing did, so that data following the record in the same
    // buffer can still be read.
    EXPECT_EQ(buffer.Cursor(), written);
    EXPECT_EQ(Controllers(read), (std::vector<int>{7, 128, 7}));
    EXPECT_EQ(read.CurveAt(0)->EditingTool(), 2);
    EXPECT_EQ(read.CurveAt(0)->ReferenceCount(), 1);
    EXPECT_EQ(read.CurveAt(1)->ConstantValue(), 0.25f);
    EXPECT_EQ(Points(read.CurveAt(0)), Points(source.CurveAt(0)));
}

// Each case damages the well-formed record in one place. Integers are stored low byte first, so
// offset 4 is the low byte of the version and offset 8 that of the curve count.
TEST(MIDICCCurveListRecord, MalformedLadder)
{
    Bytes version0 = kOneCurveBytes;
    version0[4] = 0;
    Bytes version2 = kOneCurveBytes;
    version2[4] = 2;
    Bytes countPastEnd = kOneCurveBytes;
    countPastEnd[8] = 2;
    Bytes hugeCount = kOneCurveBytes;
    // Byte 11 is the top byte of the count, which becomes 0x80000001, a negative number when taken
    // as a signed 32-bit integer.
    hugeCount[11] = 0x80;
    Bytes curveCountPastEnd = kOneCurveBytes;
    // The list header takes 12 bytes and a curve's point count starts 20 bytes into the curve,
    // hence 32. It now claims five points where the data holds one.
    curveCountPastEnd[32] = 5;
    // Everything after the 12-byte list header, so appending it to the record adds a second,
    // identical curve.
    const Bytes curve(kOneCurveBytes.begin() + 12, kOneCurveBytes.end());
    Bytes badSecond = Join({kOneCurveBytes, curve});
    badSecond[8] = 2;
    badSecond[12 + curve.size()] = 'x'; // the second curve's tag
    Bytes spanTooLong = Join({kOneCurveBytes, curve});
    spanTooLong[8] = 2;
    // A point's time starts 24 bytes into its curve, and 3 more reach its top byte: 0x40 there is
    // 0x40000000, or 2^30.
    spanTooLong[12 + curve.size() + 24 + 3] = 0x40; // its point at 2^30 ticks
    struct Case
    {
        const char* what;
        Bytes bytes;
        int result;
        int curves;
    };
    const Case cases[] = {
        {"empty", {}, -1, 0},
        {"tag only", Bytes(kOneCurveBytes.begin(), kOneCurveBytes.begin() + 4), -1, 0},
        {"old version", version0, -1, 0},
        {"unknown version", version2, -1, 0},
        {"curve count past the end", countPastEnd, -1, 0},
        {"huge curve count", hugeCount, -1, 0},
        {"point count past the end", curveCountPastEnd, -1, 0},
        {"second curve unreadable", badSecond, -1, 0},
        {"second curve spans too long", spanTooLong, -1, 0},
        {"cut inside the curve", Bytes(kOneCurveBytes.begin(), kOneCurveBytes.end() - 10), -1, 0},
        {"well-formed", kOneCurveBytes, 0, 1},
        {"empty list", kEmptyListBytes, 0, 0},
    };
    // A bad record leaves the list as it was, also when curves before the
    // bad one read well; a good one is appended whole.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MIDICCCurveList list;
        PBuffer buffer(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(list.Unflatten(buffer), c.result);
        EXPECT_EQ(list.CountCurves(), c.curves);

        MIDICCCurveList holding;
        AddPoints(holding.AddCC(91, 1, false, -1), {{0, 0.25f}});
        PBuffer again(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(holding.Unflatten(again), c.result);
        std::vector<int> expected(1, 91);
        // Adds one 7 behind the existing 91 when the record is good and none when it is refused,
        // which checks both appending and leaving the list alone.
        expected.insert(expected.end(), c.curves, 7);
        EXPECT_EQ(Controllers(holding), expected);
        EXPECT_EQ(Points(holding.CurveAt(0)), (std::vector<std::pair<int, float>>{{0, 0.25f}}));
    }
}

TEST(MIDICCCurveListRecord, GarbledRecordsNeverCrash)
{
    MIDICCCurveList source;
    AddPoints(source.AddCC(7, 1, false, -1), {{0, 0.0f}, {256, 1.0f}});
    AddPoints(source.AddCC(kCCPitchBend, 1, false, -1), {{0, 0.5f}});
    const Bytes good = Flattened(source);
    // Tries each shorter length of a good record, from 0 up to one byte less than the whole.
    for (size_t size = 0; size < good.size(); size++)
    {
        MIDICCCurveList list;
        PBuffer buffer(good.data(), static_cast<int>(size));
        const int result = list.Unflatten(buffer);
        EXPECT_TRUE(result == 0 || result == -1) << size;
    }
    for (size_t at = 0; at < good.size(); at++)
    {
        Bytes bytes = good;
        // Flips the same bits in one byte per pass, so each field of the record gets damaged in
        // turn.
        bytes[at] ^= 0xA5;
        MIDICCCurveList list;
        PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
        // The result is left unchecked because some changes, such as one in a point's value, can
        // still give a readable record. Whatever was read is then rendered, so odd values reach
        // that code as well.
        list.Unflatten(buffer);
        TAMIDIEventList events;
        list.RenderMIDI(0, 0, 4096, &events);
    }
}

// Checks the format in both directions against a separate implementation: the script dumps a
// record written here, then writes one that is read here and has to flatten to the same bytes.
TEST(MIDICCCurveListRecord, IndependentDecoder)
{
    TempDir dir;
    MIDICCCurveList ours;
    AddPoints(ours.AddCC(7, 1, false, -1), {{0, 0.5f}});
    MIDICCCurve* bend = ours.AddCC(kCCPitchBend, 3, false, -1);
    bend->SetFlags(MIDICCCurve::kMuted);
    AddPoints(bend, {{-64, 0.1f}, {96, 0.75f}});
    const std::string oursPath = dir / "ours.mccs";
    ASSERT_TRUE(WriteFileBytes(oursPath, Flattened(ours)));
    const auto dumped = RunPython("BaseClasses/Notes/data/curve_records.py", {"dump", oursPath});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.output;
    // The text also shows that a pitch bend curve starts with a constant of 0.5 where CC 7 has 1,
    // and that times before 0 keep their sign. The value 0.1 has no exact float form, so it prints
    // as 0.100000001.
    EXPECT_EQ(dumped.output,
              "list curves=2\n"
              "curve controller=7 density=16 tool=1 flags=0 constant=1 reserved=100 points=1\n"
              "point time=0 value=0.5 shape=1 type=0\n"
              "curve controller=128 density=16 tool=3 flags=64 constant=0.5 reserved=100 "
              "points=2\n"
              "point time=-64 value=0.100000001 shape=1 type=0\n"
              "point time=96 value=0.75 shape=1 type=0\n");

    const std::string theirsPath = dir / "theirs.mccs";
    const auto written =
        RunPython("BaseClasses/Notes/data/curve_records.py", {"write",
                                                              R"({"list": true, "curves": [
             {"controller": 11, "density": 128, "tool": 1, "flags": 0, "constant": 1.0,
              "reserved": 100, "points": [[0, 1.0, 1.0, 0], [480, 0.0, 1.0, 5]]},
             {"controller": 129, "density": 192, "tool": 2, "flags": 2, "constant": 1.0,
              "reserved": 5, "points": []}]})",
                                                              theirsPath});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const Bytes bytes = ReadFileBytes(theirsPath);
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    MIDICCCurveList theirs;
    ASSERT_EQ(theirs.Unflatten(buffer), 0);
    EXPECT_EQ(Controllers(theirs), (std::vector<int>{11, 129}));
    EXPECT_EQ(Points(theirs.CurveAt(0)),
              (std::vector<std::pair<int, float>>{{0, 1.0f}, {480, 0.0f}}));
    // The script wrote plain numbers, so these checks tie type 5 to kCurveHold and density 192 to
    // kDensityEventsFixed.
    EXPECT_EQ(theirs.CurveAt(0)->PointAt(1).type, kCurveHold);
    EXPECT_EQ(theirs.CurveAt(1)->Density(), kDensityEventsFixed);
    EXPECT_EQ(theirs.CurveAt(1)->ReservedValue(), 5);
    ExpectSameBytes(Flattened(theirs), bytes);
}
