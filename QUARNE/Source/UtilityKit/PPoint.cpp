/*
 * Finds the nearest point of a segment by projecting onto its line and clamping to the ends; the
 * member function and the Vec2 overload both forward to the one static function that does this.
 */
#include "PPoint.h"

#include "PString.h"

float PPoint::DistanceFromLineSegment(float ax, float ay, float bx, float by, float* nx,
                                      float* ny) const
{
    return DistanceFromLineSegmentToPoint(ax, ay, bx, by, x, y, nx, ny);
}

float PPoint::DistanceFromLineSegmentToPoint(float ax, float ay, float bx, float by, float px,
                                             float py, float* nx, float* ny)
{
    const float dx = bx - ax;
    const float dy = by - ay;
    const float lengthSquared = dx * dx + dy * dy;
    float nearestX = ax;
    float nearestY = ay;
    // A segment of zero length is its start point.
    if (lengthSquared != 0)
    {
        // t is the position along the segment, 0 at a and 1 at b. For (0,0)-(10,0) and the point
        // (3,4), t = 30 / 100 = 0.3, the nearest point is (3,0) and the distance 4. A negative t
        // keeps the start point set above.
        const float t = ((px - ax) * dx + (py - ay) * dy) / lengthSquared;
        if (t > 1)
        {
            nearestX = bx;
            nearestY = by;
        }
        else if (t >= 0)
        {
            nearestX = ax + t * dx;
            nearestY = ay + t * dy;
        }
    }
    if (nx != nullptr)
        *nx = nearestX;
    if (ny != nullptr)
        *ny = nearestY;
    const float ex = px - nearestX;
    const float ey = py - nearestY;
    return std::sqrt(ex * ex + ey * ey);
}

PString PPoint::Dump() const
{
    return PString();
}

void PPoint::PrintToStream(const char*) const {}

float DistanceFromLineSegmentToPoint(Vec2 a, Vec2 b, Vec2 p, Vec2* nearest)
{
    Vec2 n;
    const float d =
        PPoint::DistanceFromLineSegmentToPoint(a.x, a.y, b.x, b.y, p.x, p.y, &n.x, &n.y);
    if (nearest != nullptr)
        *nearest = n;
    return d;
}
