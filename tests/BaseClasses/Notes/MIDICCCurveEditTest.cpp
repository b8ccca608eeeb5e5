/*
 * Builds small curves by hand, runs editing calls on them and compares the resulting times, values
 * or selected indices, mostly as whole lists so that a lost, extra or misplaced point shows up.
 * The drag-like edits (AddValue, AddShapeValue, AddPosition, MapRange) compute from a snapshot, so
 * StoreValues or StoreShapeValues has to run before them. Three pieces of process-wide state are
 * involved: the curve clipboard, the installed preset database and the random context. The
 * fixtures or the tests themselves put these back, because later tests rely on finding them in
 * their initial state.
 */
#include "MIDICCCurve.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "ByteSupport.h"
#include "CurvePresetDB.h"
#include "CurveSupport.h"
#include "DatabaseErrors.h"
#include "PBuffer.h"
#include "PString.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Record2.h"
#include "TestSupport.h"
#include "rnd_context.h"

namespace
{

using cantivo_test::Bytes;
using cantivo_test::ExpectSameBytes;
using cantivo_test::SetPoints;
using cantivo_test::Times;
using P = cantivo_test::PointSpec;

// Copies the values out in point order, so one vector comparison checks the count, the order and
// the values together.
std::vector<float> Values(const MIDICCCurve& curve)
{
    std::vector<float> out;
    for (const CurvePoint& point : curve.Points())
        out.push_back(point.value);
    return out;
}

// Returns indices rather than times, since several tests place two points at the same time and
// must tell which of them was selected.
std::vector<int> Selected(const MIDICCCurve& curve)
{
    std::vector<int> out;
    for (int i = 0; i < curve.CountPoints(); i++)
    {
        if (curve.PointAt(i).IsSelected())
            out.push_back(i);
    }
    return out;
}

// The times 0, 100, 200 ... (count points), values 0.1 apart from 0.1.
void Ladder(MIDICCCurve& curve, int count)
{
    // Emptying first makes the result independent of what the curve held. With count 5 the points
    // are 0, 100, 200, 300 and 400 with values 0.1 to 0.5, so index 3 carries 0.4.
    curve.Points().MakeEmpty();
    for (int i = 0; i < count; i++)
        curve.AddPoint(100 * i, 0.1f * static_cast<float>(i + 1), 1.0f, kCurveExponential, false);
}

// The clipboard is process-wide: each test that uses it starts empty.
class CurveClipboard : public ::testing::Test
{
protected:
    void SetUp() override { global_curve_clipboard.MakeEmpty(); }
    void TearDown() override { global_curve_clipboard.MakeEmpty(); }
};

// A preset database in a temporary folder, installed as curve_database.
class CurvePresets : public ::testing::Test
{
protected:
    // The fixture owns the database through the global pointer; tests may use it but must not
    // delete it.
    void SetUp() override { curve_database = new CurvePresetDB(m_dir.Path().c_str()); }
    void TearDown() override
    {
        // Nothing here assigns null to the pointer, so the check below shows that deleting the
        // installed database uninstalls it. CurvePresetsWithoutDatabase needs that null when it
        // runs in the same process after these tests.
        delete curve_database;
        EXPECT_EQ(curve_database, nullptr);
    }
    // As a member, the folder exists before SetUp opens the database in it and is destroyed only
    // after TearDown has deleted the database.
    cantivo_test::TempDir m_dir;
};

} // namespace

// ---- Adding, removing and locating points ----

TEST(CurveEditPoints, AddPointPositions)
{
    // The form selects one of three AddPoint overloads, and the index is where the new point must
    // land. They differ on ties: at time 200 the plain form goes behind the existing last point
    // (index 3), while the record form goes in front of it (index 2). At the inner tie, time 100,
    // the three forms agree on index 2, behind the existing point.
    struct Case
    {
        const char* form;
        int time;
        int index;
    };
    // On points at 0, 100 and 200.
    const Case cases[] = {
        {"plain", 100, 2},  {"plain", -5, 0},   {"plain", 200, 3},  {"plain", 300, 3},
        {"record", 200, 2}, {"record", 250, 3}, {"record", 100, 2}, {"record", -1, 0},
        {"tied", 100, 2},   {"tied", 150, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.form) + " " + std::to_string(c.time));
        MIDICCCurve curve(7);
        SetPoints(curve, {{0}, {100}, {200}});
        // The cache is brought up to date first; otherwise the IsCacheValid check at the end of
        // the loop could pass without the insertion having dropped anything.
        curve.UpdateCachedMIDI(0);
        int index = -1;
        if (std::string(c.form) == "plain")
        {
            index = curve.AddPoint(c.time, 0.9f, 2.0f, kCurveHold, true);
            EXPECT_EQ(curve.PointAt(index).shape, 2.0f);
            EXPECT_TRUE(curve.PointAt(index).IsSelected());
        }
        else if (std::string(c.form) == "record")
        {
            CurvePoint point;
            point.time = c.time;
            point.value = 0.9f;
            index = curve.AddPoint(point);
        }
        else
        {
            // This overload takes no shape, type or selection mode from the caller: the shape
            // comes out as 1.0, and the last argument is kept as the point's note offset.
            index = curve.AddPoint(c.time, 0.9f, false, nullptr, nullptr, 3);
            EXPECT_EQ(curve.PointAt(index).shape, 1.0f);
            EXPECT_EQ(curve.PointAt(index).noteOffset, 3);
        }
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(curve.PointAt(index).value, 0.9f);
        EXPECT_FALSE(curve.IsCacheValid());
    }

    MIDICCCurve tied(kCCNoteOnVelocity);
    SetPoints(tied, {{100}, {200}});
    EXPECT_EQ(tied.AddPoint(50, 0.1f, false, nullptr, nullptr, 0), 0);
}

TEST(CurveEditPoints, RemoveResetAndLocate)
{
    MIDICCCurve curve(7);
    Ladder(curve, 3);
    // The two flags permit removing the first and the last point respectively. A refusal returns
    // false, whereas an index outside the curve returns true although nothing is removed.
    EXPECT_FALSE(curve.RemovePoint(0, false, true));
    EXPECT_FALSE(curve.RemovePoint(2, true, false));
    EXPECT_EQ(curve.CountPoints(), 3);
    EXPECT_TRUE(curve.RemovePoint(5, true, true)); // outside: true, nothing removed
    EXPECT_EQ(curve.CountPoints(), 3);
    EXPECT_TRUE(curve.RemovePoint(1, false, false));
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 200}));

    EXPECT_EQ(curve.FirstEvent(), 0);
    EXPECT_EQ(curve.LastEvent(), 200);
    // LocateEventIndex wants an exact time and gives -1 otherwise. LocateCurvePointIndex instead
    // finds the point whose segment holds the time, so 50 gives index 0, and a time past the end
    // gives the last point.
    EXPECT_EQ(curve.LocateEventIndex(200), 1);
    EXPECT_EQ(curve.LocateEventIndex(199), -1);
    bool inside = false;
    EXPECT_EQ(curve.LocateCurvePointIndex(50, inside), 0);
    EXPECT_TRUE(inside);
    EXPECT_EQ(curve.LocateCurvePoint(500, inside), &curve.Points().Items()[1]);
    EXPECT_EQ(curve.Dump().Length(), 0);

    // ResetTo discards the three points and leaves a single unselected one at the given time.
    EXPECT_EQ(curve.ResetTo(64, 0.25f, 3.0f, kCurveJump), 0);
    ASSERT_EQ(curve.CountPoints(), 1);
    EXPECT_EQ(curve.PointAt(0).time, 64);
    EXPECT_EQ(curve.PointAt(0).type, kCurveJump);
    EXPECT_FALSE(curve.PointAt(0).IsSelected());
    // The only point is both first and last.
    EXPECT_FALSE(curve.RemovePoint(0, true, false));
    EXPECT_EQ(curve.LocateCurvePoint(0, inside), &curve.Points().Items()[0]);

    // An empty curve reports 0 for both its first and last event, the same as a curve with one
    // point at 0, so callers must look at the count or at the null pointer to tell them apart.
    curve.Clear();
    EXPECT_EQ(curve.FirstEvent(), 0);
    EXPECT_EQ(curve.LastEvent(), 0);
    EXPECT_EQ(curve.LocateCurvePoint(0, inside), nullptr);
}

// ---- Selection ----

TEST(CurveEditSelection, TimeAndValueRanges)
{
    MIDICCCurve curve(7);
    // A point spec reads time, value, shape, type, selected; fields left out take their defaults.
    SetPoints(curve, {{0, 0.1f, 1, 0, true}, {100, 0.2f}, {100, 0.3f}, {200, 0.4f, 1, 0, true}});
    // Equal ends mean exactly that time rather than an empty range, and true first deselects the
    // points outside it.
    curve.SelectAllEvents(100, 100, true);
    EXPECT_EQ(Selected(curve), (std::vector<int>{1, 2}));
    // With the start past the end, the range is not swapped: the points at 0 and 200, which lie
    // outside 100 to 199, become selected. False keeps 1 and 2 from the previous call.
    curve.SelectAllEvents(200, 100, false);
    EXPECT_EQ(Selected(curve), (std::vector<int>{0, 1, 2, 3}));
    curve.SelectAllEvents(0, 200, true); // 200 is outside [0, 200)
    EXPECT_EQ(Selected(curve), (std::vector<int>{0, 1, 2}));

    MIDICCCurve points(7);
    SetPoints(points, {{256, 0.2f}, {256, 0.6f}});
    // The two value-range forms close opposite ends. SelectAllCurvePoints takes 0.2 and leaves out
    // 0.6, while SelectAllEvents below leaves out 0.2 and takes 0.6, so they pick different points
    // from the same arguments.
    points.SelectAllCurvePoints(0, 0.2f, 512, 0.6f, false);
    EXPECT_EQ(Selected(points), (std::vector<int>{0}));
    points.DeselectAllPoints();
    points.SelectAllEvents(0, 0.2f, 512, 0.6f, false);
    EXPECT_EQ(Selected(points), (std::vector<int>{1}));
    points.DeselectAllPoints();
    points.SelectAllCurvePoints(0, 0.6f, 512, 0.6f, false); // equal values: exactly that value
    EXPECT_EQ(Selected(points), (std::vector<int>{1}));

    MIDICCCurve values(7);
    SetPoints(values, {{0, 0.4f}, {1, 0.5f}, {2, 0.6f}, {3, 0.45f}});
    values.SelectEventsWithValue(0.5f, 0.1f); // [0.4, 0.6)
    EXPECT_EQ(Selected(values), (std::vector<int>{0, 1, 3}));
    values.DeselectAllPoints();
    // A tolerance of zero would make the half-open range empty, so it is treated as a match on the
    // exact value.
    values.SelectEventsWithValue(0.6f, 0.0f);
    EXPECT_EQ(Selected(values), (std::vector<int>{2}));
    EXPECT_FALSE(values.HasMultipleSelection());
    // The index range adds to the selection: -3 to 1 becomes 0 to 1, and point 2 stays selected
    // from the call before.
    values.SelectEventsFromTo(-3, 1); // clamped
    EXPECT_EQ(Selected(values), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(values.HasMultipleSelection());
    values.SetValueForAllSelected(0.9f);
    EXPECT_EQ(Values(values), (std::vector<float>{0.9f, 0.9f, 0.9f, 0.45f}));
    // ClearSelection deletes the selected points, not merely their marks; only the unselected
    // point at time 3 survives. DeselectAllPoints is the call that just drops the marks.
    values.ClearSelection();
    EXPECT_EQ(Times(values), (std::vector<int>{3}));
}

TEST(CurveEditSelection, MarksNeighboursAndLinkedNotes)
{
    MIDICCCurve curve(7);
    Ladder(curve, 5);
    curve.SelectAll();
    for (const CurvePoint& point : curve.Points())
        EXPECT_EQ(point.flags, CurvePoint::kSelected | CurvePoint::kMarked);
    curve.DeselectAllPoints(); // keeps the second mark
    for (const CurvePoint& point : curve.Points())
        EXPECT_EQ(point.flags, CurvePoint::kMarked);
    curve.SelectAllEvents(1000, 2000, true); // deselecting others clears both
    for (const CurvePoint& point : curve.Points())
        EXPECT_EQ(point.flags, 0);

    curve.SelectEventsFromTo(2, 2);
    int before = 0;
    int after = 0;
    // The point at the given index is not counted as its own neighbour, so with only point 2
    // selected both results are -1.
    curve.FindSelectedPointBeforeAndAfter(2, before, after);
    EXPECT_EQ(before, -1);
    EXPECT_EQ(after, -1);
    curve.SelectEventsFromTo(0, 0);
    curve.SelectEventsFromTo(4, 4);
    curve.FindSelectedPointBeforeAndAfter(2, before, after);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 4);

    // A velocity point passes its selection to its note, or to the notes of
    // its list that start at its time less the offset.
    PhraseNoteList notes(1024);
    notes.AddEvent(PhraseNoteEvent(0, 100, 60, 64));
    notes.AddEvent(PhraseNoteEvent(90, 100, 62, 64));
    notes.AddEvent(PhraseNoteEvent(200, 100, 64, 64));
    MIDICCCurve velocity(kCCNoteOnVelocity);
    // Linked through the list: the point is at 100 with offset 10, so it stands for notes starting
    // at 90, which is the second note only.
    velocity.AddPoint(100, 0.5f, false, &notes, nullptr, 10);
    // Linked directly to one note, so neither the list nor the offset is needed to find it.
    velocity.AddPoint(200, 0.5f, false, nullptr, &notes.EventAt(2), 0);
    velocity.SelectAllEvents(0, 150, true);
    EXPECT_FALSE(notes.EventAt(0).IsSelected());
    EXPECT_TRUE(notes.EventAt(1).IsSelected());
    EXPECT_FALSE(notes.EventAt(2).IsSelected());
    velocity.SelectAll();
    EXPECT_TRUE(notes.EventAt(2).IsSelected());
    velocity.DeselectAllPoints();
    EXPECT_FALSE(notes.EventAt(1).IsSelected());
    EXPECT_FALSE(notes.EventAt(2).IsSelected());
}

// ---- Clipboard and sections ----

TEST_F(CurveClipboard, CopyFromFirstToLastSelectedAndPaste)
{
    MIDICCCurve curve(7);
    Ladder(curve, 5);
    EXPECT_TRUE(MIDICCCurve::IsGlobalCurveClipboardEmpty());
    curve.CopyToClipboard(); // nothing selected: nothing copied
    EXPECT_TRUE(MIDICCCurve::IsGlobalCurveClipboardEmpty());

    // Two separate selections with a gap at index 3. The copy runs from the first to the last
    // selected point and includes the gap, giving three items; their times are rebased so that
    // 200, 300, 400 become 0, 100, 200.
    curve.SelectEventsFromTo(2, 2);
    curve.SelectEventsFromTo(4, 4);
    curve.CopyToClipboard();
    ASSERT_EQ(global_curve_clipboard.CountItems(), 3);
    EXPECT_EQ(global_curve_clipboard.ItemAt(0).time, 0);
    EXPECT_EQ(global_curve_clipboard.ItemAt(1).time, 100);
    EXPECT_EQ(global_curve_clipboard.ItemAt(2).time, 200);
    EXPECT_FALSE(global_curve_clipboard.ItemAt(1).IsSelected()); // unselected in between
    EXPECT_FLOAT_EQ(global_curve_clipboard.ItemAt(1).value, 0.4f);

    MIDICCCurve target(7);
    SetPoints(target, {{0}, {1000, 0.9f}, {1150, 0.9f}, {1200, 0.9f}, {1201, 0.8f}});
    target.UpdateCachedMIDI(0);
    // The clipboard spans 200 ticks, so the paste first clears 1000 to 1200 with both ends
    // included: the old points at 1000, 1150 and 1200 go, and the one at 1201 stays. The pasted
    // values 0.3, 0.4 and 0.5 show that the old 0.9 points were replaced.
    target.PasteFromClipboard(1000);
    EXPECT_EQ(Times(target), (std::vector<int>{0, 1000, 1100, 1200, 1201}));
    EXPECT_FLOAT_EQ(target.PointAt(1).value, 0.3f);
    EXPECT_FLOAT_EQ(target.PointAt(3).value, 0.5f);
    EXPECT_TRUE(Selected(target).empty());
    EXPECT_FALSE(target.IsCacheValid());

    // Copying from a later curve replaces the clipboard.
    MIDICCCurve other(7);
    SetPoints(other, {{50, 0.7f, 1, 0, true}});
    other.CopyToClipboard();
    ASSERT_EQ(global_curve_clipboard.CountItems(), 1);
    EXPECT_EQ(global_curve_clipboard.ItemAt(0).time, 0);
}

TEST_F(CurveClipboard, CopiesCarryNoLinksToNotes)
{
    PhraseNoteList notes(1024);
    notes.AddEvent(PhraseNoteEvent(0, 100, 60, 64));
    MIDICCCurve velocity(kCCNoteOnVelocity);
    // The point carries both kinds of link. The clipboard is process-wide and may outlive the note
    // list, so a copied pointer could be left dangling; the copy must hold null in both fields.
    velocity.AddPoint(0, 0.5f, true, &notes, &notes.EventAt(0), 0);
    velocity.CopyToClipboard();
    ASSERT_EQ(global_curve_clipboard.CountItems(), 1);
    EXPECT_EQ(global_curve_clipboard.ItemAt(0).note, nullptr);
    EXPECT_EQ(global_curve_clipboard.ItemAt(0).noteList, nullptr);
}

TEST(CurveEditSections, PasteFromCurveAndClearSection)
{
    MIDICCCurve source(7);
    SetPoints(source, {{0, 0.1f}, {64, 0.2f}});
    MIDICCCurve curve(7);
    SetPoints(curve, {{0}, {512}, {540}, {576}, {577}});
    // The source ends at 64, so 512 to 576 inclusive is cleared before its points are added. That
    // removes 512, 540 and 576 and keeps 577.
    curve.PasteFromCurve(512, &source);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 512, 576, 577}));
    EXPECT_FLOAT_EQ(curve.PointAt(2).value, 0.2f);

    // From itself: the points as they were before the paste.
    curve.PasteFromCurve(1000, &curve);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 512, 576, 577, 1000, 1512, 1576, 1577}));

    MIDICCCurve empty(7);
    curve.PasteFromCurve(0, &empty);
    curve.PasteFromCurve(0, nullptr);
    EXPECT_EQ(curve.CountPoints(), 8);

    // Both ends belong to the section: 576, 577, 1000 and 1512 are removed, leaving four of the
    // eight points.
    curve.ClearSection(576, 1512);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 512, 1576, 1577}));
}

// ---- Presets ----

TEST(CurvePresetRecord, GoldenBytesAndMalformedLadder)
{
    // Each stored field gets a recognisable value so that swapped or missing fields change the
    // bytes; the first and second values are paired with their stored copies, which are written
    // separately.
    MIDICCCurvePreset preset(1);
    preset.name = "A";
    preset.group = "G";
    preset.first = preset.storedFirst = 0.25f;
    preset.second = preset.storedSecond = 0.75f;
    preset.curve.AddPoint(0, 0.5f, 1.0f, kCurveExponential, false);
    const Bytes expected = {
        0x50, 0x76, 0x72, 0x43, // tag 'CrvP'
        0x01, 0x00, 0x00, 0x00, // version 1
        'A',  0x00,             // name
        'G',  0x00,             // group
        0x00,                   // the third text, empty
        0x00, 0x00, 0x80, 0x3E, // first 0.25f
        0x00, 0x00, 0x40, 0x3F, // second 0.75f
        0x00, 0x00, 0x80, 0x3E, // stored first
        0x00, 0x00, 0x40, 0x3F, // stored second
        0x76, 0x72, 0x63, 0x4D, // 'Mcrv'
        0x01, 0x00, 0x00, 0x00, // curve version 1
        0x01,                   // controller 1
        0x10,                   // density 16, automatic
        0x01,                   // editing tool 1
        0x00,                   // state flags
        0x00, 0x00, 0x80, 0x3F, // constant value 1.0f
        0x64, 0x00, 0x00, 0x00, // reserved value 100
        0x01, 0x00, 0x00, 0x00, // one point
        0x00, 0x00, 0x00, 0x00, // time 0
        0x00, 0x00, 0x00, 0x3F, // value 0.5f
        0x00, 0x00, 0x80, 0x3F, // shape 1.0f
        0x00,                   // type 0
        0x00, 0x00,             // curve terminator
    };
    PBuffer buffer;
    preset.Flatten(buffer);
    ExpectSameBytes(Bytes(buffer.Data(), buffer.Data() + buffer.Cursor()), expected);

    struct Rung
    {
        const char* name;
        Bytes bytes;
        int result;
    };
    // Offset 4 is the low byte of the version, right behind the four tag bytes.
    Bytes version2 = expected;
    version2[4] = 2;
    // Offset 29 is the first byte of the nested curve's tag: 8 bytes of tag and version, 5 of
    // texts and 16 of floats come before it.
    Bytes foreignCurve = expected;
    foreignCurve[29] = 'X';
    // The rungs stop the reader at successively later stages. 13 bytes end just behind the third
    // text, and dropping 3 bytes removes the point's type and the curve terminator.
    const std::vector<Rung> ladder = {
        {"empty", {}, -1},
        {"tag only", Bytes(expected.begin(), expected.begin() + 4), -1},
        {"unknown version", version2, -1},
        {"texts only", Bytes(expected.begin(), expected.begin() + 13), -1},
        {"curve cut short", Bytes(expected.begin(), expected.end() - 3), -1},
        {"foreign curve tag", foreignCurve, -1},
        {"well-formed", expected, 0},
    };
    for (const Rung& rung : ladder)
    {
        SCOPED_TRACE(rung.name);
        PBuffer reader(rung.bytes.data(), static_cast<int>(rung.bytes.size()));
        // Controller 9 and the name "keep" differ from the record's 1 and "A". In the later rungs
        // the texts are readable before the curve fails, so these values prove that a failed read
        // commits nothing, not even the parts that parsed.
        MIDICCCurvePreset read(9);
        read.name = "keep";
        EXPECT_EQ(read.Unflatten(reader), rung.result);
        if (rung.result == 0)
        {
            EXPECT_EQ(std::string(read.name.String()), "A");
            EXPECT_EQ(read.second, 0.75f);
            EXPECT_EQ(read.curve.Controller(), 1);
            EXPECT_EQ(read.curve.CountPoints(), 1);
        }
        else
        {
            EXPECT_EQ(std::string(read.name.String()), "keep");
            EXPECT_EQ(read.curve.Controller(), 9);
        }
    }
}

TEST_F(CurvePresets, SaveToBrowserStoresTheSelectedStretch)
{
    // The settings are given values unlike a new curve's so the checks below can tell what is
    // carried over. Controller, density, editing tool and state flags reach the preset; the
    // constant value and the editing offset do not and come out as 1.0 and 0.
    MIDICCCurve curve(11);
    curve.SetDensity(3);
    curve.SetEditingTool(4);
    curve.SetStateFlags(MIDICCCurve::kDirty);
    curve.SetConstantValue(0.3f);
    curve.SetEditingOffset(77);
    Ladder(curve, 5);
    curve.Points().Items()[2].shape = 2.0f;

    curve.SaveToBrowser("Swell", "Dynamics", 0.1f, 0.9f);
    EXPECT_EQ(curve_database->CountPhysicalRecords(), 0); // nothing selected

    // This fixture does not touch the clipboard, so it is emptied here; the check after the save
    // then shows that saving leaves the user's clipboard alone.
    global_curve_clipboard.MakeEmpty();
    curve.SelectEventsFromTo(1, 1);
    curve.SelectEventsFromTo(3, 3);
    // Selecting 1 and 3 saves the whole stretch 1 to 3, rebased from 100, 200, 300 to 0, 100, 200.
    // The shape 2.0 set on point 2 therefore turns up at index 1, and point 3's value 0.4 at index
    // 2.
    curve.SaveToBrowser("Swell", "Dynamics", 0.1f, 0.9f);
    EXPECT_TRUE(MIDICCCurve::IsGlobalCurveClipboardEmpty());
    ASSERT_EQ(curve_database->CountPhysicalRecords(), 1);
    Record2* record = curve_database->PhysicalRecordAt(0);
    EXPECT_EQ(std::string(record->name.String()), "Swell");
    EXPECT_FALSE(record->IsChanged()); // written
    EXPECT_STREQ(curve_database->RecordPhysicalOrVirtualGroup(record), "Dynamics");
    const MIDICCCurvePreset* preset = CurvePresetDB::GetRecordObject(record);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(std::string(preset->group.String()), "Dynamics");
    EXPECT_EQ(preset->first, 0.1f);
    EXPECT_EQ(preset->storedFirst, 0.1f);
    EXPECT_EQ(preset->second, 0.9f);
    EXPECT_EQ(preset->storedSecond, 0.9f);
    const MIDICCCurve& saved = preset->curve;
    EXPECT_EQ(saved.Controller(), 11);
    EXPECT_EQ(saved.Density(), 3);
    EXPECT_EQ(saved.EditingTool(), 4);
    EXPECT_EQ(saved.StateFlags(), MIDICCCurve::kDirty);
    EXPECT_EQ(saved.ConstantValue(), 1.0f);
    EXPECT_EQ(saved.EditingOffset(), 0);
    EXPECT_EQ(saved.ReferenceCount(), 1);
    EXPECT_EQ(Times(saved), (std::vector<int>{0, 100, 200}));
    EXPECT_EQ(saved.PointAt(1).shape, 2.0f);
    // The saved points have their snapshot fields filled with the rebased times and values, not
    // with those of the source curve.
    EXPECT_EQ(saved.PointAt(2).storedTime, 200);
    EXPECT_FLOAT_EQ(saved.PointAt(2).storedValue, 0.4f);

    // The file reads back into a fresh database.
    const std::string path = m_dir / "Dynamics/Swell.taCURV";
    EXPECT_TRUE(std::filesystem::exists(path));
    // A second database on the same folder has to load from disk, so its contents prove that the
    // save wrote the file, with the group as folder and the record name as file name.
    CurvePresetDB reread(m_dir.Path().c_str());
    ASSERT_EQ(reread.CountPhysicalRecords(), 1);
    Record2* back = reread.PhysicalRecordAt(0);
    EXPECT_EQ(std::string(back->name.String()), "Swell");
    EXPECT_STREQ(reread.RecordPhysicalOrVirtualGroup(back), "Dynamics");
    const MIDICCCurvePreset* backPreset = CurvePresetDB::GetRecordObject(back);
    ASSERT_NE(backPreset, nullptr);
    EXPECT_EQ(Times(backPreset->curve), (std::vector<int>{0, 100, 200}));
    EXPECT_EQ(backPreset->second, 0.9f);
}

TEST_F(CurvePresets, NamesThatCannotBecomeFilesAddNothing)
{
    MIDICCCurve curve(7);
    Ladder(curve, 2);
    curve.SelectAll();
    curve.SaveToBrowser("..", "Group", 0.0f, 1.0f);
    curve.SaveToBrowser("Fine", "..", 0.0f, 1.0f);
    EXPECT_EQ(curve_database->CountPhysicalRecords(), 0);

    // Ownership passes to AddItem even when it fails, so the test must not delete the preset. The
    // group comes before the name here, the reverse of SaveToBrowser.
    auto* preset = new MIDICCCurvePreset(7);
    EXPECT_NE(curve_database->AddItem(preset, "G", ".."), 0); // preset freed by the database
    EXPECT_EQ(curve_database->AddItem(nullptr, "G", "x"), P_BAD_VALUE);
}

TEST(CurvePresetsWithoutDatabase, SaveToBrowserDoesNothing)
{
    // A precondition, not a result: an installed database would receive the preset and the test
    // would show nothing.
    ASSERT_EQ(curve_database, nullptr);
    MIDICCCurve curve(7);
    Ladder(curve, 2);
    curve.SelectAll();
    curve.SaveToBrowser("Name", "Group", 0.0f, 1.0f);
    EXPECT_EQ(curve.CountPoints(), 2);
}

// ---- Values and shapes ----

TEST(CurveEditValues, AddValueWorksFromTheSnapshot)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0, 0.2f}, {100, 0.8f}});
    // The edits below start from these stored values, not from the current ones. Two additions of
    // 0.3 give 0.2 + 0.3 = 0.5 rather than 0.8, and -0.5 takes the second point to 0.8 - 0.5 = 0.3
    // although it had meanwhile been limited to 1.0.
    curve.StoreValues(false);
    curve.AddValue(0.3f, false, 0.0f, 1.0f, 0, false, 0.0f);
    curve.AddValue(0.3f, false, 0.0f, 1.0f, 0, false, 0.0f);
    EXPECT_FLOAT_EQ(curve.PointAt(0).value, 0.5f);
    EXPECT_EQ(curve.PointAt(1).value, 1.0f);
    curve.AddValue(-0.5f, false, 1.0f, 0.0f, 0, false, 0.0f); // limits in either order
    EXPECT_EQ(curve.PointAt(0).value, 0.0f);
    EXPECT_FLOAT_EQ(curve.PointAt(1).value, 0.3f);

    struct Snap
    {
        float stored;
        float expected;
    };
    // Values within 0.05 of 0, 0.5 or 1 snap to them: 0.47 is 0.03 away from 0.5 and moves, 0.44
    // is 0.06 away and stays. The amount added is 0, so snapping alone causes the change.
    const Snap snaps[] = {{0.47f, 0.5f}, {0.44f, 0.44f}, {0.96f, 1.0f}, {0.02f, 0.0f}};
    for (const Snap& s : snaps)
    {
        SCOPED_TRACE(s.stored);
        MIDICCCurve snapped(7);
        SetPoints(snapped, {{0, s.stored}});
        snapped.StoreValues(false);
        snapped.AddValue(0.0f, false, 0.0f, 1.0f, 0, true, 0.05f);
        EXPECT_EQ(snapped.PointAt(0).value, s.expected);
    }

    MIDICCCurve linked(7);
    SetPoints(linked, {{0, 0.1f, 1, 0, true}, {100, 0.5f}, {200, 0.9f}});
    linked.StoreValues(false);
    // Only point 0 is selected and moves to 0.3. The argument 2 then copies it onto the last
    // point, which changes although it is not selected.
    linked.AddValue(0.2f, true, 0.0f, 1.0f, 2, false, 0.0f);
    EXPECT_FLOAT_EQ(linked.PointAt(0).value, 0.3f);
    EXPECT_EQ(linked.PointAt(1).value, 0.5f);
    EXPECT_EQ(linked.PointAt(2).value, linked.PointAt(0).value); // first copied to last
    linked.SetValue(0.7f, false, 1);
    linked.Points().Items()[2].value = 0.2f;
    // Point 0 is set to 0.4 and then overwritten by the last point's 0.2, so the 0.4 appears
    // nowhere in the result.
    linked.SetValue(0.4f, true, 1); // the last point's value goes to the first
    EXPECT_EQ(Values(linked), (std::vector<float>{0.2f, 0.7f, 0.2f}));

    linked.StoreValues(false);
    linked.SetValue(0.0f, false, 0);
    linked.RestoreStoredValues();
    EXPECT_EQ(Values(linked), (std::vector<float>{0.2f, 0.7f, 0.2f}));
}

TEST(CurveEditValues, VelocityNotesFollowTheirPoints)
{
    PhraseNoteList notes(1024);
    notes.AddEvent(PhraseNoteEvent(0, 100, 60, 100));
    notes.AddEvent(PhraseNoteEvent(256, 100, 62, 100));
    MIDICCCurve velocity(kCCNoteOnVelocity);
    velocity.AddPoint(0, 0.8f, false, nullptr, &notes.EventAt(0), 0);
    velocity.AddPoint(256, 0.8f, true, &notes, nullptr, 0);
    // Setting a value pushes it to the linked note along with the point's selection state. Both
    // ways of linking are covered: 0.5 becomes velocity 64 in each note, and only the note of the
    // selected point is selected.
    velocity.SetValue(0.5f, false, 0);
    EXPECT_EQ(notes.EventAt(0).velocityLevel, 64);
    EXPECT_EQ(notes.EventAt(1).velocityLevel, 64);
    EXPECT_FALSE(notes.EventAt(0).IsSelected());
    EXPECT_TRUE(notes.EventAt(1).IsSelected());

    velocity.StoreValues(false);
    velocity.AddValue(-1.0f, false, 0.0f, 1.0f, 0, false, 0.0f);
    EXPECT_EQ(notes.EventAt(0).velocityLevel, 0);
    // The target range is inverted, so the value 0 left by the step above maps to 1.0, which a
    // note holds as 127.
    velocity.MapRangeInPlace(0.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(notes.EventAt(0).velocityLevel, 127);

    // Other controllers leave notes alone.
    MIDICCCurve other(7);
    other.AddPoint(0, 0.8f, false, nullptr, &notes.EventAt(0), 0);
    other.SetValue(0.1f, false, 0);
    EXPECT_EQ(notes.EventAt(0).velocityLevel, 127);
}

TEST(CurveEditValues, ShapesBendAgainstTheSegmentDirection)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0, 0.0f}, {100, 1.0f}, {200, 0.0f}});
    curve.StoreShapeValues(false);
    // The drag works on the logarithm of the stored shape. Shape 1.0 has logarithm 0, so a drag of
    // 1.0 gives exp(-1) on the rising segment and exp(1) on the falling one; the last point has no
    // segment after it and is treated like a falling one.
    curve.AddShapeValue(1.0f, false);
    EXPECT_EQ(curve.PointAt(0).shape, std::exp(-1.0f)); // rising
    EXPECT_EQ(curve.PointAt(1).shape, std::exp(1.0f));  // falling
    EXPECT_EQ(curve.PointAt(2).shape, std::exp(1.0f));  // the last point
    // Again from the snapshot: the logarithm would be -10 or 10 and is limited to -3.5 and 3.5.
    curve.AddShapeValue(10.0f, false);
    EXPECT_EQ(curve.PointAt(0).shape, std::exp(-3.5f));
    EXPECT_EQ(curve.PointAt(1).shape, std::exp(3.5f));

    // A shape of 0 has no logarithm to drag from: it becomes linear.
    MIDICCCurve flat(7);
    SetPoints(flat, {{0, 0.0f, 0.0f}, {100, 1.0f, -1.0f}});
    flat.StoreShapeValues(false);
    // The two unusable shapes end differently even with a drag of 0: shape 0 lands on the lower
    // limit exp(-3.5), while the negative shape becomes 1.0.
    flat.AddShapeValue(0.0f, false);
    EXPECT_EQ(flat.PointAt(0).shape, std::exp(-3.5f));
    EXPECT_EQ(flat.PointAt(1).shape, 1.0f);
}

TEST(CurveEditValues, AddPositionLimitsAndKeepsOrder)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0}, {950}, {960}});
    curve.StoreValues(false);
    // The stored times move by 100 and are limited to 0 to 1000: 950 and 960 would reach 1050 and
    // 1060 and both stop at 1000. The two -1 arguments leave the first and last points unpinned;
    // the calls below pin the last to 960 and the first to 5.
    curve.AddPosition(100, false, 0, 1000, -1, -1, true);
    EXPECT_EQ(Times(curve), (std::vector<int>{100, 1000, 1000}));
    curve.AddPosition(-2000, false, 0, 1000, -1, 960, false);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 0, 960}));
    curve.AddPosition(0, false, 0, 1000, 5, -1, false);
    EXPECT_EQ(Times(curve), (std::vector<int>{5, 950, 960}));
    curve.AddPosition(50, false, 1000, 0, -1, -1, false); // a negative span limits to -1000..0
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 0, 0}));

    // Only the selected point moves; its neighbours give way.
    MIDICCCurve selected(7);
    SetPoints(selected, {{0}, {100}, {200, 0.5f, 1, 0, true}, {300}, {400}});
    selected.StoreValues(true);
    // The selected point goes from 200 to 50 and pushes the point at 100 down to 50, since times
    // must not decrease. The next call moves it from its stored 200 to 350 and pushes 300 up, but
    // the neighbour already pushed to 50 does not return.
    selected.AddPosition(-150, true, 0, 1000, -1, -1, true);
    EXPECT_EQ(Times(selected), (std::vector<int>{0, 50, 50, 300, 400}));
    selected.AddPosition(150, true, 0, 1000, -1, -1, true);
    EXPECT_EQ(Times(selected), (std::vector<int>{0, 50, 350, 350, 400}));
    selected.RestoreStoredPoints();
    EXPECT_EQ(Times(selected)[2], 200);
}

TEST(CurveEditValues, MappingAndMirroring)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0, 0.2f}, {3, 0.9f}, {1000, 0.5f}});
    float min = 0.0f;
    float max = 0.0f;
    curve.GetMinMaxValues(min, max);
    EXPECT_EQ(min, 0.2f);
    EXPECT_EQ(max, 0.9f);
    MIDICCCurve empty(7);
    // Without points the results stay at the inverted extremes, minimum above maximum, so callers
    // have to rule out an empty curve before using them as a range.
    empty.GetMinMaxValues(min, max);
    EXPECT_EQ(min, FLT_MAX);
    EXPECT_EQ(max, -FLT_MAX);

    curve.StoreValues(false);
    // 0.2 maps to 0.5 + 0.2 * 0.5 = 0.6. A second call working on the result would give 0.8.
    // MapRangeInPlace below has no snapshot and does work on the current 0.6, taking it back to
    // 0.2.
    curve.MapRange(0.0f, 1.0f, 0.5f, 1.0f);
    curve.MapRange(0.0f, 1.0f, 0.5f, 1.0f); // from the snapshot: no accumulation
    EXPECT_FLOAT_EQ(curve.PointAt(0).value, 0.6f);
    EXPECT_FLOAT_EQ(curve.PointAt(1).value, 0.95f);
    curve.MapRangeInPlace(0.5f, 1.0f, 0.0f, 1.0f);
    EXPECT_NEAR(curve.PointAt(0).value, 0.2f, 1e-6);
    // An empty source range would divide by zero: nothing changes.
    const std::vector<float> before = Values(curve);
    curve.MapRange(0.5f, 0.5f, 0.0f, 1.0f);
    curve.MapRangeInPlace(0.5f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(Values(curve), before);

    // Scaled times are truncated: 3 * 0.5 = 1.5 becomes 1.
    curve.MapTimeInPlace(0.5f);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 1, 500}));
    curve.MapTimeInPlace(-1.0f); // would reverse the points against their order
    curve.MapTimeInPlace(NAN);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 1, 500}));

    MIDICCCurve mirror(7);
    SetPoints(mirror, {{100, 0.25f, 2.0f, kCurveHold}, {150, 0.5f, 3.0f, kCurveJump}, {400, 1.0f}});
    mirror.MirrorVertically();
    EXPECT_EQ(Values(mirror), (std::vector<float>{0.75f, 0.5f, 0.0f}));
    // Times are reflected between the first and last point, t becoming 100 + 400 - t, so 150 lands
    // on 350. The hold type and shape 2.0 are first handed from the first point to the last; that
    // point then moves to 100, so the hold stays at the left end while the values change sides.
    mirror.MirrorHorizontally();
    EXPECT_EQ(Times(mirror), (std::vector<int>{100, 350, 400}));
    // Shapes and types traded ends before the sort.
    EXPECT_EQ(mirror.PointAt(0).value, 0.0f);
    EXPECT_EQ(mirror.PointAt(0).type, kCurveHold);
    EXPECT_EQ(mirror.PointAt(2).shape, 1.0f);
    EXPECT_EQ(mirror.PointAt(2).value, 0.75f);
}

TEST(CurveEditValues, MutateKeepsEndsAndOrderAndRepeatsFromTheSeed)
{
    // The random context is global, so it is saved here and put back at the end. The checks
    // between are non-fatal and cannot leave the test before the restore.
    const rnd_context saved = global_rnd_context;
    for (uint64_t seed = 1; seed <= 20; seed++)
    {
        SCOPED_TRACE(seed);
        MIDICCCurve curve(7);
        SetPoints(curve, {{0, 0.9f, 0.5f}, {10, 0.9f, 0.8f}, {20, 0.1f}, {700, 0.0f}, {704, 1.0f}});
        global_rnd_context = rnd_context{seed * 0x9E3779B97F4A7C15ull, seed};
        // The copy is taken before the mutation. Running it from the same starting context must
        // give the same times and values, which holds only if Mutate draws its randomness from
        // that context alone.
        MIDICCCurve copy(curve);
        const rnd_context start = global_rnd_context;
        curve.Mutate(0.8f, 1 | 2 | 4, true);
        for (int i = 0; i < curve.CountPoints(); i++)
        {
            const CurvePoint& point = curve.PointAt(i);
            EXPECT_GE(point.value, 0.0f);
            EXPECT_LE(point.value, 1.0f);
            EXPECT_GE(point.shape, 0.0f);
            EXPECT_LE(point.shape, 1.0f);
            if (i > 0)
            {
                EXPECT_GE(point.time, curve.PointAt(i - 1).time);
            }
        }
        EXPECT_EQ(curve.PointAt(0).time, 0);
        EXPECT_EQ(curve.PointAt(4).time, 704);
        EXPECT_EQ(curve.PointAt(3).value, 0.0f); // relative: 0 stays 0

        global_rnd_context = start;
        copy.Mutate(0.8f, 1 | 2 | 4, true);
        EXPECT_EQ(Times(copy), Times(curve));
        EXPECT_EQ(Values(copy), Values(curve));
    }
    MIDICCCurve values(7);
    SetPoints(values, {{0, 0.5f}, {100, 0.5f}});
    values.Mutate(2.0f, 1, false); // values may pass 1 but not 0
    // The values stay within 0 to 1 at both ends even with an amount of 2.0, and mask 1 on its own
    // leaves the shapes at 1.0.
    for (const CurvePoint& point : values.Points())
    {
        EXPECT_GE(point.value, 0.0f);
        EXPECT_LE(point.value, 1.0f);
        EXPECT_EQ(point.shape, 1.0f);
    }
    global_rnd_context = saved;
}

// ---- Lines ----

TEST(CurveEditLines, AdjustAndDrawLines)
{
    MIDICCCurve curve(7);
    // Line ends are given in editor time, which is point time plus this offset. The line from 100
    // to 500 therefore covers point times 0 to 400, and the point at 100 gets 100 / 400 = 0.25.
    curve.SetEditingOffset(100);
    SetPoints(curve, {{0, 0.9f}, {100, 0.9f}, {200, 0.9f}, {300, 0.9f}});
    curve.AdjustEventsToLine(500, 1.0f, 100, 0.0f); // ends in any order, editor times
    EXPECT_EQ(Values(curve), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    // A line of no length would divide by zero; the point at that time, 200 - 100 = 100, takes the
    // first value given, 0.1.
    curve.AdjustEventsToLine(200, 0.1f, 200, 0.7f);
    EXPECT_EQ(curve.PointAt(1).value, 0.1f);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 100, 200, 300}));

    MIDICCCurve line(7);
    SetPoints(line, {{0}, {100}, {600}});
    // The ends may come in either order. The point at 100 lies between them and is removed, the
    // one at 600 lies outside and keeps its value, and the result 1 is the index of the point at
    // 512.
    EXPECT_EQ(line.DrawLine(512, 1.0f, 0, 0.0f), 1);
    EXPECT_EQ(Times(line), (std::vector<int>{0, 512, 600}));
    EXPECT_EQ(Values(line), (std::vector<float>{0.0f, 1.0f, 0.5f}));
    EXPECT_EQ(line.PointAt(1).shape, 1.0f);

    MIDICCCurve indexed(7);
    SetPoints(indexed, {{0}, {100}, {150}, {150}, {200}, {300}});
    int first = 4;
    int second = 1;
    // Both indices are passed by reference. The two points at 150 between indices 1 and 4 are
    // removed, so the point at 200 slides from 4 to 2 and the caller's index is corrected to
    // follow it.
    indexed.DrawLine(first, second);
    EXPECT_EQ(Times(indexed), (std::vector<int>{0, 100, 200, 300}));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

TEST(CurveEditLines, AddAndSetPointsOnTheGrid)
{
    MIDICCCurve curve(7);
    curve.AddAndSetCurveToLine(0, 0.0f, 256, 1.0f, 64);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 64, 128, 192, 256}));
    EXPECT_EQ(Values(curve), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));

    // Off-grid points in the range go, on-grid ones take the line's value;
    // editor times are the points' times plus the editing offset.
    MIDICCCurve events(kCCNoteOnVelocity);
    events.SetEditingOffset(1024);
    SetPoints(events, {{-10, 0.3f}, {0, 0.3f}, {30, 0.3f}, {128, 0.3f}, {200, 0.3f}});
    // With the offset 1024 the range is point time 0 to 128, drawn from 1.0 down to 0.0. Point 30
    // is off the grid and goes, 0 and 128 take 1.0 and 0.0, 64 is added with 0.5, and -10 and 200
    // lie outside and keep 0.3.
    events.AddAndSetEventsToLine(1152, 0.0f, 1024, 1.0f, 64);
    EXPECT_EQ(Times(events), (std::vector<int>{-10, 0, 64, 128, 200}));
    EXPECT_EQ(Values(events), (std::vector<float>{0.3f, 1.0f, 0.5f, 0.0f, 0.3f}));
    EXPECT_EQ(events.PointAt(2).shape, 1.0f);

    // Triplet grid lines are not evenly spaced in ticks.
    MIDICCCurve triplets(7);
    triplets.AddAndSetCurveToLine(0, 0.5f, 0, 0.5f, 85);
    EXPECT_EQ(Times(triplets), (std::vector<int>{0}));
    // Steps of exactly 85 would end at 255; the grid reaches 256 instead. The point at 0 from the
    // call above is reused, so there are four points and not five.
    triplets.AddAndSetCurveToLine(0, 0.5f, 256, 0.5f, 85);
    ASSERT_EQ(triplets.CountPoints(), 4);
    EXPECT_EQ(triplets.PointAt(3).time, 256);

    // Without a grid nothing is walked and nothing changes.
    MIDICCCurve untouched(7);
    SetPoints(untouched, {{10}, {20}});
    untouched.AddAndSetCurveToLine(0, 0.0f, 100, 1.0f, 0);
    untouched.AddAndSetEventsToLine(0, 0.0f, 100, 1.0f, -64);
    EXPECT_EQ(Times(untouched), (std::vector<int>{10, 20}));
}

// ---- Time edits ----

TEST(CurveEditTime, InsertRemoveAndDuplicate)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0}, {100}, {101}, {300}});
    // Only points strictly after the insertion time move, so 100 stays and 101 becomes 151.
    curve.AddTime(100, 50);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 100, 151, 350}));
    // The removed stretch leaves out its start and includes its end: 100 stays, 151 = 100 + 51
    // goes, and 350 moves back to 299.
    curve.RemoveTime(100, 51);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 100, 299}));
    curve.RemovePointsAfter(100);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 100}));
    curve.AddPoint(101, 0.5f, 1.0f, kCurveExponential, false);
    curve.RemovePointsAfter(100);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 100}));

    MIDICCCurve keep(7);
    SetPoints(keep, {{0, 0.1f}, {150, 0.5f}, {180, 0.7f}, {300, 0.9f}});
    // Points 150 and 180 fall in the removed stretch. The value of the later one, 0.7, is kept by
    // a new point at the cut, so what follows the cut still begins from the level that applied
    // there.
    keep.RemoveTimeKeepLastValidEvent(100, 100);
    EXPECT_EQ(Times(keep), (std::vector<int>{0, 100, 200}));
    EXPECT_EQ(Values(keep), (std::vector<float>{0.1f, 0.7f, 0.9f}));
    // A point already at the cut wins; nothing removed, nothing added.
    SetPoints(keep, {{0, 0.1f}, {100, 0.2f}, {150, 0.5f}});
    keep.RemoveTimeKeepLastValidEvent(100, 100);
    EXPECT_EQ(Times(keep), (std::vector<int>{0, 100}));
    keep.RemoveTimeKeepLastValidEvent(500, 100);
    EXPECT_EQ(Times(keep), (std::vector<int>{0, 100}));

    MIDICCCurve copy(7);
    SetPoints(copy, {{50, 0.3f}});
    copy.CopySection(0, 512, 100);
    EXPECT_EQ(Times(copy), (std::vector<int>{50, 150}));
    SetPoints(copy, {{50, 0.3f}});
    // CopySection adds to the target without clearing it, unlike the paste calls, so copying a
    // section onto itself doubles its point.
    copy.CopySection(0, 512, 0);
    EXPECT_EQ(Times(copy), (std::vector<int>{50, 50}));

    MIDICCCurve duplicate(7);
    SetPoints(duplicate, {{0, 0.1f}, {64, 0.2f}, {128, 0.3f}, {512, 0.4f}});
    // Later points move by 256 to make room (512 to 768) and the copies land at 64 + 256 and 128 +
    // 256. The point exactly at the start is not duplicated, so nothing appears at 256.
    duplicate.DuplicateTime(0, 256);
    EXPECT_EQ(Times(duplicate), (std::vector<int>{0, 64, 128, 320, 384, 768}));
    EXPECT_EQ(Values(duplicate), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.2f, 0.3f, 0.4f}));
}

TEST(CurveEditTime, EmptyAndNegativeAmountsChangeNothing)
{
    MIDICCCurve curve(7);
    SetPoints(curve, {{0}, {100}, {200}});
    curve.UpdateCachedMIDI(0);
    for (int amount : {0, -50})
    {
        SCOPED_TRACE(amount);
        curve.AddTime(50, amount);
        curve.RemoveTime(50, amount);
        curve.RemoveTimeKeepLastValidEvent(50, amount);
        curve.DuplicateTime(50, amount);
        curve.CopySection(0, amount, 300);
        EXPECT_EQ(Times(curve), (std::vector<int>{0, 100, 200}));
    }
    // Shifts near the end of the tick range saturate instead of wrapping.
    SetPoints(curve, {{0}, {2147483000}});
    // The point at 0 sits on the insertion time and stays. The other sum, 2147484000, exceeds the
    // int range and stops at its maximum; wrapping would make the time negative and break the
    // order.
    curve.AddTime(0, 1000);
    EXPECT_EQ(Times(curve), (std::vector<int>{0, 2147483647}));
}
