#pragma once
// The split points of a note group: grid lines strictly inside its sounding
// time, walked from the first line after the start, each step the nearest
// line one division on, up to the last line before the end. A division of 0
// or less has no points (it would never advance).
//
// A long group on a fine grid has far too many points to list. Snapping
// repeats with the grid's period wherever a step can neither reach an int
// limit nor cross 0 (plain grids round toward 0), so within those stretches
// the walk is kept as runs of one period's offsets, counted and indexed
// arithmetically. Points outside them are listed one by one; there are few.
#include <cstdint>
#include <vector>

class SplitGrid
{
public:
    void Reset(int start, int64_t span, int division);

    int64_t Count() const { return m_count; }
    // The k-th point, 0 <= k < Count().
    int At(int64_t k) const;

private:
    // first + (k / lines) * period + offsets[k % lines]; a list of single
    // points is a segment with first and period 0.
    struct Segment
    {
        int64_t first = 0;
        int64_t count = 0;
        int64_t period = 0;
        std::vector<int> offsets;

        int64_t At(int64_t k) const;
    };

    int Step(int point) const;
    bool Advance(int& point, int last) const;
    bool InRegularStretch(int point, int64_t& stretchEnd) const;
    bool AddRun(int point, int64_t runLast);
    void AddPoint(int point);

    std::vector<Segment> m_segments;
    int64_t m_count = 0;
    int m_division = 0;
};
