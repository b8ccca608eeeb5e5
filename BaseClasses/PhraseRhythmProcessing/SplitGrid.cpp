#include "SplitGrid.h"

#include "IntegerMath.h"
#include "TickSnapping.h"

#include <algorithm>
#include <climits>

namespace
{
// The walk's own period is looked for within this many grid periods.
constexpr int64_t kPeriodsTried = 4;
// Divisions above this have few points: they are all listed.
constexpr int64_t kLargestRegularDivision = 1 << 20;
} // namespace

int64_t SplitGrid::Segment::At(int64_t k) const
{
    const auto lines = static_cast<int64_t>(offsets.size());
    return first + (k / lines) * period + offsets[static_cast<size_t>(k % lines)];
}

void SplitGrid::Reset(int start, int64_t span, int division)
{
    m_segments.clear();
    m_count = 0;
    m_division = division;
    if (division <= 0)
        return;
    const int64_t end64 = static_cast<int64_t>(start) + span;
    if (end64 <= start)
        return;
    const int end = ClampToInt(end64);
    int first = SnapCeil(start, division);
    if (first == start)
        first = Snap(ClampToInt(static_cast<int64_t>(start) + division), division);
    int last = SnapFloor(end, division);
    if (last == end)
        last = Snap(ClampToInt(static_cast<int64_t>(end) - division), division);

    int point = first;
    bool more = point <= last;
    while (more)
    {
        int64_t stretchEnd = 0;
        if (InRegularStretch(point, stretchEnd) &&
            AddRun(point, std::min<int64_t>(last, stretchEnd)))
        {
            const Segment& run = m_segments.back();
            point = static_cast<int>(run.At(run.count - 1));
            more = Advance(point, last);
            continue;
        }
        AddPoint(point);
        more = Advance(point, last);
    }
}

int SplitGrid::At(int64_t k) const
{
    for (const Segment& s : m_segments)
    {
        if (k < s.count)
            return static_cast<int>(s.At(k));
        k -= s.count;
    }
    return 0;
}

int SplitGrid::Step(int point) const
{
    return Snap(ClampToInt(static_cast<int64_t>(point) + m_division), m_division);
}

// Moves point one step on; false when the walk ends.
bool SplitGrid::Advance(int& point, int last) const
{
    const int next = Step(point);
    // Guards against a grid that fails to advance near the int limit.
    if (next <= point)
        return false;
    point = next;
    return point <= last;
}

// Whether every step of a run from point stays where snapping is periodic
// (stretchEnd: the last position of that stretch).
bool SplitGrid::InRegularStretch(int point, int64_t& stretchEnd) const
{
    const int64_t period = SnapPeriod(m_division);
    if (period <= 0 || m_division > kLargestRegularDivision)
        return false;
    const int64_t margin = 4 * kPeriodsTried * (period + m_division);
    const int64_t p = point;
    if (p >= margin && p <= static_cast<int64_t>(INT_MAX) - margin)
    {
        stretchEnd = static_cast<int64_t>(INT_MAX) - margin;
        return true;
    }
    if (p >= static_cast<int64_t>(INT_MIN) + margin && p <= -margin)
    {
        stretchEnd = -margin;
        return true;
    }
    return false;
}

// A run from point up to runLast, when the walk comes back onto point's line
// a whole number of grid periods on.
bool SplitGrid::AddRun(int point, int64_t runLast)
{
    const int64_t period = SnapPeriod(m_division);
    Segment run;
    run.first = point;
    int q = point;
    do
    {
        run.offsets.push_back(static_cast<int>(q - run.first));
        const int next = Step(q);
        if (next <= q)
            return false;
        q = next;
    } while ((q - run.first) % period != 0 && q - run.first < kPeriodsTried * period);
    run.period = q - run.first;
    if (run.period % period != 0)
        return false;
    const int64_t span = runLast - run.first;
    if (span < 0)
        return false;
    const int64_t periods = span / run.period;
    const int64_t rest = span - periods * run.period;
    run.count = periods * static_cast<int64_t>(run.offsets.size());
    for (int offset : run.offsets)
    {
        if (offset > rest)
            break;
        run.count++;
    }
    m_count += run.count;
    m_segments.push_back(std::move(run));
    return true;
}

void SplitGrid::AddPoint(int point)
{
    if (m_segments.empty() || m_segments.back().period != 0)
        m_segments.emplace_back();
    Segment& list = m_segments.back();
    list.offsets.push_back(point);
    list.count++;
    m_count++;
}
