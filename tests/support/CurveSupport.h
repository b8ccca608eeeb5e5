#pragma once
// Controller curves set up point by point, for the curve tests of the
// engine's test program.
#include "MIDICCCurve.h"

#include <initializer_list>
#include <vector>

namespace cantivo_test
{

struct PointSpec
{
    int time;
    float value = 0.5f;
    float shape = 1.0f;
    CurveType type = kCurveExponential;
    bool selected = false;
};

// Replaces the curve's points with these, stored as given.
inline void SetPoints(MIDICCCurve& curve, std::initializer_list<PointSpec> points)
{
    curve.Points().MakeEmpty();
    for (const PointSpec& p : points)
    {
        CurvePoint point;
        point.time = p.time;
        point.value = p.value;
        point.shape = p.shape;
        point.type = p.type;
        point.flags = p.selected ? CurvePoint::kSelected : 0;
        curve.Points().AddItem(point);
    }
    curve.InvalidateCachedMIDI();
}

// The times of the curve's points, in order.
inline std::vector<int> Times(const MIDICCCurve& curve)
{
    std::vector<int> out;
    for (const CurvePoint& point : curve.Points())
        out.push_back(point.time);
    return out;
}

} // namespace cantivo_test
