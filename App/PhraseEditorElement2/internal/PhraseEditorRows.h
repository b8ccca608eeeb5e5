#pragma once
// The row walk shared by the keyboard column and the row shading of the
// drawing pass. Row n has its bottom edge at
//   base - floor((n - lowest) x h + offset),
// base being the note area's bottom edge before the offset. The walk starts
// with the row below the lowest note and goes upward until a row's bottom
// edge lies above the top limit; rows wholly below or above the clipping
// rectangle are skipped without being visited, so a stored offset or a
// small row height never costs more than the rows shown.
#include "PRect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pe_rows
{

// The pitch class 0..11 of any note number (the notes may be negative).
inline int PitchClass(int64_t note)
{
    const int64_t p = (note + 120) % 12;
    return int(p < 0 ? p + 12 : p);
}

inline bool IsBlackPitchClass(int p)
{
    return p == 1 || p == 3 || p == 6 || p == 8 || p == 10;
}

// Calls visit(note, top, bottom) for every row from the one below lowest
// upward that reaches into [clipTop, clipBottom) and whose bottom edge is
// not above topLimit. Rows below 1/8 pixel or values that are not finite
// visit nothing.
template <class Visit>
void ForEachRow(double base, double h, double offset, int lowest, double topLimit, PRect clip,
                Visit&& visit)
{
    if (!(h >= 0.125) || !std::isfinite(h) || !std::isfinite(base) || !std::isfinite(offset) ||
        !std::isfinite(topLimit) || !clip.IsValid())
        return;
    const double clipTop = std::max<double>(clip.top, topLimit);
    const double clipBottom = clip.bottom;
    if (clipBottom <= clipTop)
        return;
    // The first k (rows above the lowest) whose top lies above the clip's
    // bottom, one row early for the rounding of floor().
    double first = std::floor((base - offset - clipBottom) / h) - 1.0;
    first = std::max(first, -1.0);
    // The last k whose bottom edge is not above the top limit, one row late.
    const double last = std::floor((base - offset - clipTop) / h) + 1.0;
    if (!(first <= last) || last - first > 1.0e6)
        return;
    for (double k = first; k <= last; k += 1.0)
    {
        const double bottom = base - std::floor(k * h + offset);
        if (bottom < topLimit)
            break;
        const double top = base - std::floor((k + 1.0) * h + offset);
        if (bottom <= clip.top)
            break;
        if (top >= clipBottom)
            continue;
        visit(int64_t(lowest) + int64_t(k), float(top), float(bottom));
    }
}

} // namespace pe_rows
