// The editing operations of MIDICCCurve: points, selection, clipboard and
// presets; values, shapes, lines and time. The model, evaluation, rendering
// and the point-adding primitives are in MIDICCCurve.cpp.
//
// Like the rest of the curve, these run under the song's lock on the
// editing thread; the clipboard is process-wide and unlocked, for the one
// editing thread.
#include "MIDICCCurve.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <new>

#include "CurvePresetDB.h"
#include "IntegerMath.h"
#include "PString.h"
#include "TickSnapping.h"
#include "rnd_context.h"

namespace
{

// Point times saturate: a shift near the int range must not wrap a point
// to the other end of the curve.
int ShiftTime(int64_t time, int64_t amount)
{
    // The sum is formed in 64 bits, so two int-sized operands cannot overflow before the clamp:
    // INT_MAX - 10 moved by 100 gives INT_MAX. With an amount of 0 this is a plain saturating
    // conversion to int, which is how DrawLine and SetLineOnGrid also use it.
    const int64_t moved = time + amount;
    if (moved > INT_MAX)
        return INT_MAX;
    if (moved < INT_MIN)
        return INT_MIN;
    return static_cast<int>(moved);
}

// A snapshot method and the drag that reads it touch the same points when both get the same
// selectedOnly and the selection does not change in between.
bool Eligible(const CurvePoint& point, bool selectedOnly)
{
    return !selectedOnly || point.IsSelected();
}

// The first and last selected index; false when nothing is selected.
bool SelectedSpan(const TArray<CurvePoint>& points, int& first, int& last)
{
    // Points between the two indexes may be unselected. CopyToClipboard and SaveToBrowser take the
    // whole span: with points 1 and 3 selected, point 2 goes along.
    first = -1;
    last = -1;
    for (int i = 0; i < points.CountItems(); i++)
    {
        if (points.Items()[i].IsSelected())
        {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return first >= 0;
}

// Removes the points with from <= time <= to. The points are in time
// order, so the scan stops at the first point beyond the end.
bool RemoveRange(TArray<CurvePoint>& points, int64_t from, int64_t to)
{
    bool removed = false;
    int i = 0;
    while (i < points.CountItems())
    {
        const int64_t time = points.Items()[i].time;
        if (time > to)
            break;
        if (time >= from)
        {
            // The next point slides into index i, so i must not advance here or that point would
            // be skipped. A range with to below from removes nothing.
            points.RemoveItem(i);
            removed = true;
            continue;
        }
        i++;
    }
    return removed;
}

// The value of the straight line through (a, va) and (b, vb) at t; va when
// the ends share a time.
float LineValue(int64_t a, float va, int64_t b, float vb, int64_t t)
{
    if (a == b)
        return va;
    // The differences are taken on integers before the conversion to float, so large tick values
    // do not lose precision to their common offset. From (0, 0.2) to (480, 1.0), t = 120 gives x =
    // 0.25 and the value 0.4. A t outside the ends extrapolates, so callers pass one between them.
    const float x = static_cast<float>(t - a) / static_cast<float>(b - a);
    return va + (vb - va) * x;
}

// Inside the selection range of SelectAllEvents and its relatives.
bool InsideTimes(int time, int from, int to)
{
    // The range is half-open: 0 to 96 takes tick 95 but not 96, so adjoining ranges share no
    // point. Equal ends would then be empty, hence the exact match on that one tick.
    if (from == to)
        return time == to;
    return time >= from && time < to;
}

// A point with links would keep pointers to notes that may be gone by the
// time a copy is used; copies outside the curve carry none.
void DropLinks(CurvePoint& point)
{
    point.noteList = nullptr;
    point.note = nullptr;
}

} // namespace

// ---- Points ----

bool MIDICCCurve::RemovePoint(int index, bool allowFirst, bool allowLast)
{
    // False means that a protected end was refused. An index outside the points that hits neither
    // end test returns true with nothing removed. The point of a one-point curve is both first and
    // last, so removing it needs both permissions.
    const int count = m_points.CountItems();
    if (index == 0 && !allowFirst)
        return false;
    if (index == count - 1 && !allowLast)
        return false;
    if (index >= 0 && index < count)
    {
        m_points.RemoveItem(index);
        InvalidateCachedMIDI();
    }
    return true;
}

int MIDICCCurve::ResetTo(int time, float value, float shape, CurveType type)
{
    Clear();
    return AddPoint(time, value, shape, type, false);
}

// Returns a time, not an index. The 0 for an empty curve cannot be told from a first point at 0,
// so callers that care test the count.
int MIDICCCurve::FirstEvent() const
{
    return m_points.IsEmpty() ? 0 : m_points.Items()[0].time;
}

// Reads the last item, which is the latest time as long as the points are in time order.
int MIDICCCurve::LastEvent() const
{
    return m_points.IsEmpty() ? 0 : m_points.Items()[m_points.CountItems() - 1].time;
}

// Exact match only, giving the lowest index among equal times. SetLineOnGrid and
// RemoveTimeKeepLastValidEvent use it to see whether a tick is already occupied.
int MIDICCCurve::LocateEventIndex(int time) const
{
    for (int i = 0; i < m_points.CountItems(); i++)
    {
        if (m_points.Items()[i].time == time)
            return i;
    }
    return -1;
}

int MIDICCCurve::LocateCurvePointIndex(int time, bool& inside) const
{
    return LocateIndex(time, inside);
}

// Null only for an empty curve; otherwise the index is clamped, so a time beyond the points still
// yields an end point. The pointer leads into the array's storage, so do not hold it across adding
// or removing points.
CurvePoint* MIDICCCurve::LocateCurvePoint(int time, bool& inside)
{
    const int index = LocateIndex(time, inside);
    const int count = m_points.CountItems();
    if (count == 0)
        return nullptr;
    return m_points.Items() + std::clamp(index, 0, count - 1);
}

PString MIDICCCurve::Dump() const
{
    return PString();
}

// ---- Selection ----

bool MIDICCCurve::HasMultipleSelection() const
{
    int selected = 0;
    for (const CurvePoint& point : m_points)
    {
        // Stops at the second selected point; the exact number is not needed.
        if (point.IsSelected() && ++selected > 1)
            return true;
    }
    return false;
}

void MIDICCCurve::SelectAll()
{
    for (CurvePoint& point : m_points)
        point.Select(true);
}

void MIDICCCurve::DeselectAllPoints()
{
    for (CurvePoint& point : m_points)
        point.Deselect(false);
}

void MIDICCCurve::SelectAllEvents(int from, int to, bool deselectOthers)
{
    for (CurvePoint& point : m_points)
    {
        // A range with to below from selects every point. Without deselectOthers the points
        // outside keep their state, so repeated calls extend the selection.
        if (to < from || InsideTimes(point.time, from, to))
            point.Select(false);
        else if (deselectOthers)
            point.Deselect(true);
    }
}

void MIDICCCurve::SelectAllEvents(int from, float value1, int to, float value2, bool deselectOthers)
{
    // In event mode every event is a bar from 0 up to its value: a bar that
    // reaches above the lower edge of the rectangle is hit.
    for (CurvePoint& point : m_points)
    {
        // Being above either edge is the same as being above the lower one, so the two values may
        // come in any order: with 0.6 and 0.3 an event at 0.4 is hit and one at 0.3 is not.
        const bool inside = to < from || (InsideTimes(point.time, from, to) &&
                                          (point.value > value1 || point.value > value2));
        if (inside)
            point.Select(false);
        else if (deselectOthers)
            point.Deselect(true);
    }
}

void MIDICCCurve::SelectAllCurvePoints(int from, float value1, int to, float value2,
                                       bool deselectOthers)
{
    for (CurvePoint& point : m_points)
    {
        // Here a point is a dot, not a bar, so its value must lie in the rectangle. The interval
        // is half-open and value1 must be the lower edge: 0.3 to 0.6 takes 0.3 but not 0.6. Equal
        // values ask for exactly that value.
        const bool valueInside = value1 == value2 ? point.value == value1
                                                  : (value1 <= point.value && point.value < value2);
        const bool inside = to < from || (InsideTimes(point.time, from, to) && valueInside);
        if (inside)
            point.Select(false);
        else if (deselectOthers)
            point.Deselect(true);
    }
}

void MIDICCCurve::SelectEventsFromTo(int index1, int index2)
{
    const int count = m_points.CountItems();
    if (count == 0)
        return;
    // Indexes may come in either order and beyond the ends: with 5 points, 7 and 3 select points 3
    // and 4. The selection is extended; other points are not deselected.
    const int low = std::clamp(std::min(index1, index2), 0, count - 1);
    const int high = std::clamp(std::max(index1, index2), 0, count - 1);
    for (int i = low; i <= high; i++)
        m_points.Items()[i].Select(false);
}

void MIDICCCurve::SelectEventsWithValue(float centre, float tolerance)
{
    for (CurvePoint& point : m_points)
    {
        // With a tolerance of 0 the half-open interval would be empty and hit nothing, so that
        // case compares for equality.
        const bool hit = tolerance == 0.0f ? point.value == centre
                                           : (centre - tolerance <= point.value &&
                                              point.value < centre + tolerance);
        if (hit)
            point.Select(false);
    }
}

void MIDICCCurve::SetValueForAllSelected(float value)
{
    for (CurvePoint& point : m_points)
    {
        if (point.IsSelected())
            point.value = value;
    }
    InvalidateCachedMIDI();
}

void MIDICCCurve::FindSelectedPointBeforeAndAfter(int index, int& before, int& after) const
{
    // The scan runs upwards: before is overwritten until it holds the nearest selected index
    // below, while after keeps the first one above. The point at index itself does not count. With
    // 1, 3 and 6 selected, index 3 gives 1 and 6; -1 means there is none on that side.
    before = -1;
    after = -1;
    for (int i = 0; i < m_points.CountItems(); i++)
    {
        if (!m_points.Items()[i].IsSelected())
            continue;
        if (i < index)
            before = i;
        else if (i > index && after < 0)
            after = i;
    }
}

void MIDICCCurve::ClearSelection()
{
    // This deletes the selected points themselves, not just their selected state.
    int i = 0;
    bool removed = false;
    while (i < m_points.CountItems())
    {
        if (m_points.Items()[i].IsSelected())
        {
            m_points.RemoveItem(i);
            removed = true;
            continue;
        }
        i++;
    }
    if (removed)
        InvalidateCachedMIDI();
}

// ---- Clipboard and sections ----

bool MIDICCCurve::IsGlobalCurveClipboardEmpty()
{
    return global_curve_clipboard.IsEmpty();
}

void MIDICCCurve::CopyToClipboard()
{
    int first = 0;
    int last = 0;
    if (!SelectedSpan(m_points, first, last))
        return;
    const int64_t base = m_points.Items()[first].time;
    // Emptied only once a selection is known to exist, so copying with nothing selected keeps the
    // earlier clipboard contents.
    global_curve_clipboard.MakeEmpty();
    for (int i = first; i <= last; i++)
    {
        CurvePoint point = m_points.Items()[i];
        // Points at 960 and 1200 are stored at 0 and 240, so the time of the last clipboard point
        // is also the length of the section.
        point.time = ShiftTime(point.time, -base);
        DropLinks(point);
        global_curve_clipboard.AddItem(point);
    }
}

void MIDICCCurve::PasteFromClipboard(int at)
{
    const TArray<CurvePoint>& clip = global_curve_clipboard;
    if (clip.IsEmpty())
        return;
    const int64_t end = int64_t{at} + clip.Items()[clip.CountItems() - 1].time;
    // Both ends of the target are cleared: a clip 240 ticks long pasted at 480 replaces the points
    // from 480 to 720 inclusive, so no old point stays inside the pasted shape.
    RemoveRange(m_points, at, end);
    for (const CurvePoint& point : clip)
        AddPoint(ShiftTime(at, point.time), point.value, point.shape, point.type, false);
    // RemoveRange works on the bare array and leaves the cache alone, so a method that uses it has
    // to see to the invalidation.
    InvalidateCachedMIDI();
}

void MIDICCCurve::PasteFromCurve(int at, MIDICCCurve* source)
{
    if (source == nullptr || source->m_points.IsEmpty())
        return;
    // A copy first: the source may be this curve.
    const TArray<CurvePoint> pasted(source->m_points);
    // Unlike clipboard points, the source's times are not rebased to its first point. Source
    // points at 100 and 340 pasted at 480 land on 580 and 820, and the range cleared runs from
    // 480, not from 580.
    const int64_t end = int64_t{at} + pasted.Items()[pasted.CountItems() - 1].time;
    RemoveRange(m_points, at, end);
    for (const CurvePoint& point : pasted)
        AddPoint(ShiftTime(at, point.time), point.value, point.shape, point.type, false);
    InvalidateCachedMIDI();
}

void MIDICCCurve::ClearSection(int from, int to)
{
    // Both ends are inclusive. When no point lies in the range the cache stays valid.
    if (RemoveRange(m_points, from, to))
        InvalidateCachedMIDI();
}

// ---- Presets ----

void MIDICCCurve::SaveToBrowser(const char* name, const char* group, float first, float second)
{
    int firstSelected = 0;
    int lastSelected = 0;
    if (!SelectedSpan(m_points, firstSelected, lastSelected))
        return;
    // The shared databases' start-up leaves the preset database out.
    if (curve_database == nullptr)
        return;
    // Allocated only after the selection and the database have been checked, so the early returns
    // have nothing to free. A failed allocation ends the save without a message to the caller.
    auto* preset = new (std::nothrow) MIDICCCurvePreset(m_controller);
    if (preset == nullptr)
        return;
    MIDICCCurve& curve = preset->curve;
    curve.SetDensity(m_density);
    curve.SetEditingTool(m_editingTool);
    curve.SetStateFlags(m_flags);
    // Constant value and editing offset are reset rather than copied, since the points below are
    // rebased to start at 0 and no longer sit at the original curve's place.
    curve.SetConstantValue(1.0f);
    curve.SetEditingOffset(0);
    const int64_t base = m_points.Items()[firstSelected].time;
    for (int i = firstSelected; i <= lastSelected; i++)
    {
        CurvePoint point = m_points.Items()[i];
        point.time = ShiftTime(point.time, -base);
        // The snapshot is set equal to the point, so RestoreStoredPoints on the preset's curve
        // gives back the saved shape instead of whatever a previous drag had left there.
        point.storedTime = point.time;
        point.storedValue = point.value;
        DropLinks(point);
        curve.Points().AddItem(point);
    }
    preset->first = first;
    preset->storedFirst = first;
    preset->second = second;
    preset->storedSecond = second;
    // The preset is handed over here; this method neither deletes it nor uses it afterwards.
    curve_database->AddItem(preset, group, name);
}

// ---- Snapshots ----

namespace
{

// Note-on velocity points show their notes' velocities: the notes follow.
void FollowNotes(CurvePoint& point, midicc controller)
{
    // UpdateNoteOnVelocity takes no value, so callers write point.value first and call this after.
    if (controller == kCCNoteOnVelocity)
        point.UpdateNoteOnVelocity();
}

void LinkEnds(TArray<CurvePoint>& points, signed char linkEnds)
{
    const int count = points.CountItems();
    if (count == 0)
        return;
    CurvePoint& first = points.Items()[0];
    CurvePoint& last = points.Items()[count - 1];
    // 2 copies the first value to the last point, 1 copies the last to the first, and other codes
    // leave both alone. Callers run this after their loop so that it copies the final value.
    if (linkEnds == 2)
        last.value = first.value;
    else if (linkEnds == 1)
        first.value = last.value;
}

} // namespace

void MIDICCCurve::StoreValues(bool selectedOnly)
{
    for (CurvePoint& point : m_points)
    {
        if (!Eligible(point, selectedOnly))
            continue;
        // This snapshot is the starting position for AddValue, AddPosition and MapRange, so it has
        // to be taken before a drag begins. Points passed over as unselected keep their older
        // snapshot.
        point.storedTime = point.time;
        point.storedValue = point.value;
    }
}

void MIDICCCurve::StoreShapeValues(bool selectedOnly)
{
    for (CurvePoint& point : m_points)
    {
        if (!Eligible(point, selectedOnly))
            continue;
        point.storedTime = point.time;
        // storedValue holds either a value or ln(shape), not both. After this call AddValue,
        // MapRange and the restore methods would read the logarithm as a value, so StoreValues
        // must come before them again.
        point.storedValue = std::log(point.shape);
    }
}

void MIDICCCurve::RestoreStoredPoints()
{
    // Restores all points without looking at the selection, so the snapshot must have been taken
    // with selectedOnly false, and by StoreValues rather than StoreShapeValues.
    for (CurvePoint& point : m_points)
    {
        point.time = point.storedTime;
        point.value = point.storedValue;
    }
    InvalidateCachedMIDI();
}

void MIDICCCurve::RestoreStoredValues()
{
    // Times stay as they are now; RestoreStoredPoints is the one that takes them back as well.
    for (CurvePoint& point : m_points)
        point.value = point.storedValue;
    InvalidateCachedMIDI();
}

// ---- Drag operations ----

void MIDICCCurve::AddValue(float delta, bool selectedOnly, float limit1, float limit2,
                           signed char linkEnds, bool snap, float tolerance)
{
    static constexpr float kSnapTargets[] = {0.0f, 0.5f, 1.0f, -0.5f, -1.0f};
    const float low = std::min(limit1, limit2);
    const float high = std::max(limit1, limit2);
    for (CurvePoint& point : m_points)
    {
        if (!Eligible(point, selectedOnly))
            continue;
        // The delta counts from the snapshot, not from the current value, so a drag can call this
        // repeatedly with its total movement: from 0.4, a delta of 0.1 and then 0.2 ends at 0.6,
        // not 0.7.
        float value = point.storedValue + delta;
        if (snap)
        {
            for (float target : kSnapTargets)
            {
                // The first matching target wins. With a tolerance of 0.02, 0.49 becomes 0.5 and
                // 0.53 stays. A tolerance of 0 compares for equality, because the half-open
                // interval would be empty.
                const bool near = tolerance == 0.0f
                                      ? value == target
                                      : (target - tolerance <= value && value < target + tolerance);
                if (near)
                {
                    value = target;
                    break;
                }
            }
        }
        // Clamping comes after snapping, so the limits have the last word: a value snapped to 1.0
        // under a limit of 0.8 ends at 0.8.
        point.value = std::clamp(value, low, high);
        FollowNotes(point, m_controller);
    }
    LinkEnds(m_points, linkEnds);
    InvalidateCachedMIDI();
}

void MIDICCCurve::SetValue(float value, bool selectedOnly, signed char linkEnds)
{
    for (CurvePoint& point : m_points)
    {
        if (!Eligible(point, selectedOnly))
            continue;
        // The value is stored without a clamp and the snapshot is left alone, so a later AddValue
        // still counts from the old storedValue.
        point.value = value;
        FollowNotes(point, m_controller);
    }
    LinkEnds(m_points, linkEnds);
    InvalidateCachedMIDI();
}

void MIDICCCurve::AddShapeValue(float delta, bool selectedOnly)
{
    const int count = m_points.CountItems();
    CurvePoint* points = m_points.Items();
    for (int i = 0; i < count; i++)
    {
        CurvePoint& point = points[i];
        if (!Eligible(point, selectedOnly))
            continue;
        // A rising segment bends the other way for the same drag.
        const bool rising = i < count - 1 && points[i + 1].value > point.value;
        // storedValue is ln(shape), so equal drags multiply the shape by equal factors. From a
        // linear shape (ln 1 = 0), a delta of 0.7 gives about 2.0 on a falling segment and about
        // 0.5 on a rising one. A level segment and the last point count as not rising.
        float x = rising ? point.storedValue - delta : point.storedValue + delta;
        // The snapshot of a shape of 0 or less is no number: linear then.
        if (!(x == x))
            x = 0.0f;
        // The limits keep the exponent between about 0.03 and 33, so it stays positive and
        // StoreShapeValues can take its logarithm again.
        point.shape = std::exp(std::clamp(x, -3.5f, 3.5f));
    }
    InvalidateCachedMIDI();
}

void MIDICCCurve::AddPosition(int delta, bool selectedOnly, int rangeStart, int rangeEnd,
                              int firstTime, int lastTime, bool keepOrder)
{
    const int count = m_points.CountItems();
    CurvePoint* points = m_points.Items();
    // Point times are relative to the owner, so the range becomes 0 to its length: 1920 to 3840
    // allows 0 to 1920. If rangeEnd lies before rangeStart the bounds become the negative span up
    // to 0, which keeps low <= high as std::clamp requires.
    const int64_t span = int64_t{rangeEnd} - rangeStart;
    const int64_t low = span > 0 ? 0 : span;
    const int64_t high = span > 0 ? span : 0;
    for (int i = 0; i < count; i++)
    {
        CurvePoint& point = points[i];
        if (!Eligible(point, selectedOnly))
            continue;
        int64_t time;
        // -1 means the end is not pinned. A pinned end ignores delta but still has to be eligible
        // and is still clamped to the range below. On a one-point curve firstTime takes
        // precedence.
        if (i == 0 && firstTime != -1)
            time = firstTime;
        else if (i == count - 1 && lastTime != -1)
            time = lastTime;
        else
            time = int64_t{point.storedTime} + delta;
        point.time = static_cast<int>(std::clamp(time, low, high));
    }
    // Without keepOrder the points can end up out of time order, which RemoveRange and LastEvent
    // depend on.
    if (keepOrder)
    {
        if (selectedOnly)
        {
            for (int k = 0; k < count; k++)
            {
                if (!points[k].IsSelected())
                    continue;
                // A selected point pushes the others ahead of it: with times 0, 100 and 200,
                // dragging the middle one to 250 also moves the last to 250, while the first stays
                // at 0.
                const int time = points[k].time;
                for (int j = 0; j < k; j++)
                    points[j].time = std::min(points[j].time, time);
                for (int j = k + 1; j < count; j++)
                    points[j].time = std::max(points[j].time, time);
            }
        }
        else
        {
            // One forward pass is enough, since each point is compared with a predecessor that is
            // already settled. It only raises times.
            for (int i = 1; i < count; i++)
                points[i].time = std::max(points[i].time, points[i - 1].time);
        }
    }
    InvalidateCachedMIDI();
}

// ---- Mapping and mirroring ----

void MIDICCCurve::MapRange(float fromLow, float fromHigh, float toLow, float toHigh)
{
    // Equal ranges return before anything is written, so the points keep their current values and
    // are not set back to the snapshot.
    if (toLow == fromLow && toHigh == fromHigh)
        return;
    // An empty source range maps nowhere; dividing by it would fill the
    // curve with infinities.
    if (fromHigh == fromLow)
        return;
    // Mapped from the snapshot, so repeated calls replace each other. From 0..1 to 0.25..0.75, a
    // stored 0.2 becomes 0.35. Values outside the source range are not clamped and land outside
    // the target range.
    for (CurvePoint& point : m_points)
        point.value =
            (point.storedValue - fromLow) / (fromHigh - fromLow) * (toHigh - toLow) + toLow;
    InvalidateCachedMIDI();
}

void MIDICCCurve::MapRangeInPlace(float fromLow, float fromHigh, float toLow, float toHigh)
{
    if (toLow == fromLow && toHigh == fromHigh)
        return;
    if (fromHigh == fromLow)
        return;
    for (CurvePoint& point : m_points)
    {
        // Works on the current value, so calls compound: mapping 0..1 to 0.25..0.75 twice takes
        // 0.2 to 0.35 and then to 0.425.
        point.value = (point.value - fromLow) / (fromHigh - fromLow) * (toHigh - toLow) + toLow;
        FollowNotes(point, m_controller);
    }
    InvalidateCachedMIDI();
}

void MIDICCCurve::MapTimeInPlace(float factor)
{
    if (factor == 1.0f)
        return;
    // A negative factor would reverse the points against their order, and
    // no number maps nowhere.
    if (!(factor >= 0.0f) || !std::isfinite(factor))
        return;
    // Scales around time 0 of the curve: 300 times 0.5 gives 150. A factor of 0 puts the points
    // all on tick 0. The product is formed in float, which holds whole ticks exactly only up to
    // 2^24.
    for (CurvePoint& point : m_points)
        point.time = TruncToInt(static_cast<float>(point.time) / 256.0f * factor * 256.0f);
    InvalidateCachedMIDI();
}

void MIDICCCurve::GetMinMaxValues(float& min, float& max) const
{
    // The starting values are the reverse of a range, so an empty curve returns min greater than
    // max, which callers can test. FLT_MIN would not do for max, being the smallest positive
    // normal number.
    min = FLT_MAX;
    max = -FLT_MAX;
    for (const CurvePoint& point : m_points)
    {
        min = std::min(min, point.value);
        max = std::max(max, point.value);
    }
}

void MIDICCCurve::MirrorVertically()
{
    for (CurvePoint& point : m_points)
        point.value = 1.0f - point.value;
    InvalidateCachedMIDI();
}

void MIDICCCurve::MirrorHorizontally()
{
    const int count = m_points.CountItems();
    if (count == 0)
        return;
    CurvePoint* points = m_points.Items();
    // Mirroring around the middle of the span keeps the curve where it was,
    // also when it does not start at 0.
    const int64_t mirror = int64_t{points[0].time} + points[count - 1].time;
    // Points at 100, 200 and 500 have a mirror sum of 600 and move to 500, 400 and 100, so the
    // span stays 100 to 500.
    for (int i = 0; i < count; i++)
        points[i].time = ShiftTime(mirror, -int64_t{points[i].time});
    for (int j = 0; j < count / 2; j++)
    {
        std::swap(points[j].shape, points[count - 1 - j].shape);
        std::swap(points[j].type, points[count - 1 - j].type);
    }
    // The times now run backwards through the array. Sorting brings back the time order the other
    // methods rely on, and the values travel with their points.
    std::stable_sort(m_points.begin(), m_points.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return a.time < b.time; });
    InvalidateCachedMIDI();
}

void MIDICCCurve::Mutate(float amount, int what, bool limitToOne)
{
    const int count = m_points.CountItems();
    if (count == 0)
        return;
    CurvePoint* points = m_points.Items();
    // Relative variation: f moves within f - f * amount / 2 .. f + f * amount / 2.
    auto vary = [amount](float f)
    {
        // With an amount of 0.5, a value of 0.8 varies between 0.6 and 1.0. A value of 0 has a
        // range of zero width and so no room to move.
        const float half = f * amount / 2.0f;
        return GetRandomValueBetween(f - half, f + half);
    };
    auto varyValue = [&](CurvePoint& point)
    {
        float value = std::max(vary(point.value), 0.0f);
        if (limitToOne)
            value = std::min(value, 1.0f);
        point.value = value;
    };
    auto varyShape = [&](CurvePoint& point)
    { point.shape = std::clamp(vary(point.shape), 0.0f, 1.0f); };
    // The bits of what combine: 1 for values, 2 for times, 4 for shapes, so 5 varies values and
    // shapes and leaves the times alone.
    const bool values = (what & 1) != 0;
    const bool times = (what & 2) != 0;
    const bool shapes = (what & 4) != 0;
    if (!times)
    {
        for (int i = 0; i < count; i++)
        {
            if (values)
                varyValue(points[i]);
            if (shapes)
                varyShape(points[i]);
        }
        InvalidateCachedMIDI();
        return;
    }
    // The first and last times stay; inner points move between their
    // neighbours by a spread measured in quarter notes.
    for (int i = 0; i < count; i++)
    {
        CurvePoint& point = points[i];
        if (values)
            varyValue(point);
        if (i > 0 && i < count - 1)
        {
            // The loop runs forwards, so the previous neighbour may already have moved while the
            // next one still has its old time. Reading both here is what keeps the clamp below in
            // step with the actual order.
            const int previous = points[i - 1].time;
            const int next = points[i + 1].time;
            const float distance = static_cast<float>(int64_t{next} - previous) / 256.0f;
            // With neighbours at 0 and 512 and an amount of 0.5, the distance is 2 and the spread
            // 0.5, so a point at 256 is drawn between ticks 128 and 384.
            const float spread = amount / 2.0f * distance;
            const float beats = static_cast<float>(point.time) / 256.0f;
            const float drawn = GetRandomValueBetween(beats - spread, beats + spread);
            const int time = TruncToInt(drawn * 256.0f);
            // Keeps the point between its neighbours however large the amount is. The min and max
            // give std::clamp ordered bounds, without which its behaviour is undefined.
            point.time = std::clamp(time, std::min(previous, next), std::max(previous, next));
        }
        if (shapes)
            varyShape(point);
    }
    InvalidateCachedMIDI();
}

// ---- Lines (editor times) ----

void MIDICCCurve::AdjustEventsToLine(int time1, float value1, int time2, float value2)
{
    // Editor times become curve times by taking off the editing offset: with an offset of 960,
    // editor time 1200 is curve time 240. The 64-bit difference cannot overflow.
    int64_t a = int64_t{time1} - m_editingOffset;
    int64_t b = int64_t{time2} - m_editingOffset;
    if (a > b)
    {
        std::swap(a, b);
        // The values are swapped along with the times, so a line drawn from right to left stays
        // the same line.
        std::swap(value1, value2);
    }
    for (CurvePoint& point : m_points)
    {
        // Both ends are inclusive. Existing points take the line's value; none are added or
        // removed.
        if (point.time < a || point.time > b)
            continue;
        point.value = LineValue(a, value1, b, value2, point.time);
        FollowNotes(point, m_controller);
    }
    InvalidateCachedMIDI();
}

void MIDICCCurve::DrawLine(int& index1, int& index2)
{
    const int count = m_points.CountItems();
    if (count == 0)
        return;
    // The indexes are in-out parameters: clamped here, then kept on the same two points while
    // others are removed. On an empty curve they are left as passed.
    index1 = std::clamp(index1, 0, count - 1);
    index2 = std::clamp(index2, 0, count - 1);
    const int time1 = m_points.Items()[index1].time;
    const int time2 = m_points.Items()[index2].time;
    const int low = std::min(time1, time2);
    const int high = std::max(time1, time2);
    int i = 0;
    bool removed = false;
    while (i < m_points.CountItems())
    {
        const int time = m_points.Items()[i].time;
        // Removes whatever lies between the two end points, including other points that share a
        // tick with either end.
        if (i != index1 && i != index2 && time >= low && time <= high)
        {
            m_points.RemoveItem(i);
            removed = true;
            // The indexes must follow at once, because the test above compares against them on the
            // next round. With ends 2 and 6, removing the three points between them brings the
            // second to 3.
            if (i < index1)
                index1--;
            if (i < index2)
                index2--;
            continue;
        }
        i++;
    }
    if (removed)
        InvalidateCachedMIDI();
}

int MIDICCCurve::DrawLine(int time1, float value1, int time2, float value2)
{
    int64_t a = int64_t{time1} - m_editingOffset;
    int64_t b = int64_t{time2} - m_editingOffset;
    if (a > b)
    {
        std::swap(a, b);
        std::swap(value1, value2);
    }
    RemoveRange(m_points, a, b);
    AddPoint(ShiftTime(a, 0), value1, 1.0f, kCurveExponential, false);
    // The result belongs to the later end in time, also when the line was drawn from right to
    // left, because the ends were swapped above.
    return AddPoint(ShiftTime(b, 0), value2, 1.0f, kCurveExponential, false);
}

namespace
{

// The grid positions of a line: every line of the grid from the first at
// or after `from` to the last at or before `to`. Triplet grids are not
// evenly spaced, so each next line is found by snapping upwards.
template <class F> void ForEachGridLine(int from, int to, int grid, F f)
{
    // With a grid of 120, the span 50 to 400 visits 120, 240 and 360. A span that contains no grid
    // line calls f not at all.
    const int last = SnapFloor(to, grid);
    int position = SnapCeil(from, grid);
    while (position <= last)
    {
        f(position);
        // position + 1 would overflow here.
        if (position == INT_MAX)
            return;
        const int next = SnapCeil(position + 1, grid);
        // If snapping cannot move forward near the end of the int range, stop rather than repeat
        // the same position forever.
        if (next <= position)
            return;
        position = next;
    }
}

} // namespace

void MIDICCCurve::AddAndSetEventsToLine(int time1, float value1, int time2, float value2, int grid)
{
    SetLineOnGrid(time1, value1, time2, value2, grid, false);
}

void MIDICCCurve::AddAndSetCurveToLine(int time1, float value1, int time2, float value2, int grid)
{
    SetLineOnGrid(time1, value1, time2, value2, grid, true);
}

// Points of the span off the grid go, the others take the line's value, and
// every grid line without a point gets one: a plain point, or with
// curveShape one with a straight exponential segment.
void MIDICCCurve::SetLineOnGrid(int time1, float value1, int time2, float value2, int grid,
                                bool curveShape)
{
    // Without a grid there are no grid lines to walk.
    if (grid <= 0)
        return;
    if (time1 > time2)
    {
        std::swap(time1, time2);
        std::swap(value1, value2);
    }
    const int64_t offset = m_editingOffset;
    int i = 0;
    while (i < m_points.CountItems())
    {
        CurvePoint& point = m_points.Items()[i];
        // The whole method compares in editor time, where the grid lies, and goes back to curve
        // time only for lookups and inserts.
        const int64_t editorTime = point.time + offset;
        if (editorTime >= time1 && editorTime <= time2)
        {
            const int onGrid = ShiftTime(editorTime, 0);
            // The first test catches an editor time beyond the int range, which ShiftTime has
            // saturated; such a point counts as off the grid.
            if (onGrid != editorTime || Snap(onGrid, grid) != onGrid)
            {
                m_points.RemoveItem(i);
                continue;
            }
            point.value = LineValue(time1, value1, time2, value2, editorTime);
        }
        i++;
    }
    // By now the span holds only points on the grid, so this pass just fills the gaps. With a grid
    // of 120 and a line from 0 to 240, points at 0, 50 and 240 become 0, 120 and 240, the new one
    // halfway between the two values. The walk goes over grid positions, not points, so inserting
    // does not disturb it.
    ForEachGridLine(time1, time2, grid,
                    [&](int position)
                    {
                        const int time = ShiftTime(position, -offset);
                        if (LocateEventIndex(time) >= 0)
                            return;
                        const float value = LineValue(time1, value1, time2, value2, position);
                        if (curveShape)
                            AddPoint(time, value, 1.0f, kCurveExponential, false);
                        else
                            AddPoint(time, value, false, nullptr, nullptr, 0);
                    });
    InvalidateCachedMIDI();
}

// ---- Time edits (times relative to the curve) ----
// An amount of 0 or less changes nothing: a negative shift would carry
// points past their neighbours and break the time order.

void MIDICCCurve::AddTime(int at, int amount)
{
    if (amount <= 0)
        return;
    for (CurvePoint& point : m_points)
    {
        // A point exactly at the insertion tick stays: with at = 100 and amount = 50, points at
        // 100 and 200 become 100 and 250.
        if (point.time > at)
            point.time = ShiftTime(point.time, amount);
    }
    InvalidateCachedMIDI();
}

void MIDICCCurve::RemoveTime(int at, int amount)
{
    if (amount <= 0)
        return;
    // The cut takes times after at up to and including end, matching AddTime: with at = 100 and
    // amount = 50, a point at 100 stays, 120 and 150 go, and 200 moves to 150.
    const int64_t end = int64_t{at} + amount;
    int i = 0;
    while (i < m_points.CountItems())
    {
        CurvePoint& point = m_points.Items()[i];
        if (point.time > at && point.time <= end)
        {
            // After this the reference point no longer stands for the tested item, so the loop
            // starts over at the same index.
            m_points.RemoveItem(i);
            continue;
        }
        // The shifted time is still greater than at, so the moved points stay behind those before
        // the cut and the order holds.
        if (point.time > end)
            point.time = ShiftTime(point.time, -int64_t{amount});
        i++;
    }
    InvalidateCachedMIDI();
}

void MIDICCCurve::RemoveTimeKeepLastValidEvent(int at, int amount)
{
    if (amount <= 0)
        return;
    const int64_t end = int64_t{at} + amount;
    bool removedAny = false;
    // A copy rather than a pointer, since the point it describes leaves the array on the next
    // step.
    CurvePoint latest;
    int i = 0;
    while (i < m_points.CountItems())
    {
        CurvePoint& point = m_points.Items()[i];
        if (point.time > at && point.time <= end)
        {
            // The latest removed point, the first of equal times.
            if (!removedAny || point.time > latest.time)
                latest = point;
            removedAny = true;
            m_points.RemoveItem(i);
            continue;
        }
        if (point.time > end)
            point.time = ShiftTime(point.time, -int64_t{amount});
        i++;
    }
    // The value that held at the end of the cut continues from it.
    if (removedAny && LocateEventIndex(at) < 0)
    {
        // Cutting 50 ticks at 100 from points at 60, 120 (0.3), 150 (0.7) and 200 leaves 60, 100
        // (0.7) and 150. If a point already stands at the cut, it keeps its own value and nothing
        // is added.
        latest.time = at;
        AddPoint(latest);
    }
    InvalidateCachedMIDI();
}

void MIDICCCurve::RemovePointsAfter(int time)
{
    int i = 0;
    while (i < m_points.CountItems())
    {
        // A point exactly at time is kept.
        if (m_points.Items()[i].time > time)
        {
            m_points.RemoveItem(i);
            continue;
        }
        i++;
    }
    InvalidateCachedMIDI();
}

void MIDICCCurve::DuplicateTime(int at, int amount)
{
    if (amount <= 0)
        return;
    // The gap has to be opened first; the original section then starts at at + amount and is
    // copied back into the gap. With at = 0 and amount = 480, points at 120 and 480 move to 600
    // and 960, and the copy of 600 lands on 120.
    AddTime(at, amount);
    CopySection(ShiftTime(at, amount), amount, at);
}

void MIDICCCurve::CopySection(int from, int length, int to)
{
    if (length <= 0)
        return;
    const int64_t end = int64_t{from} + length;
    // Only the points in the range when the copy starts are copied.
    TArray<CurvePoint> section;
    for (const CurvePoint& point : m_points)
    {
        // The end is exclusive, so a point there belongs to the following section. Collecting
        // first also matters because adding to m_points while walking it could move its storage.
        if (point.time >= from && point.time < end)
            section.AddItem(point);
    }
    for (CurvePoint point : section)
    {
        // The distance from the start of the section is kept: a point at 600 in a section from 480
        // copied to 0 lands on 120. Points already in the target range are not cleared beforehand.
        point.time = ShiftTime(to, int64_t{point.time} - from);
        AddPoint(point);
    }
    InvalidateCachedMIDI();
}
