#pragma once
// PPoint: a float point in window points, a plain value copied field by
// field. Vec2 is the value type of the free point-to-segment function.
// Any thread may use them.
#include <cmath>

class PString;

struct Vec2
{
    float x = 0;
    float y = 0;
};

class PPoint
{
public:
    float x = 0;
    float y = 0;

    PPoint() = default;
    PPoint(float x_, float y_) : x(x_), y(y_) {}

    PPoint operator+(const PPoint& p) const { return PPoint(x + p.x, y + p.y); }
    PPoint operator-(const PPoint& p) const { return PPoint(x - p.x, y - p.y); }

    PPoint& operator+=(const PPoint& p)
    {
        x += p.x;
        y += p.y;
        return *this;
    }

    PPoint& operator-=(const PPoint& p)
    {
        x -= p.x;
        y -= p.y;
        return *this;
    }

    // The scaled point is floored, so it lands on whole points.
    PPoint operator*(float f) const { return PPoint(std::floor(x * f), std::floor(y * f)); }

    // Exact: a coordinate that is not a number is never equal.
    bool operator==(const PPoint& p) const { return x == p.x && y == p.y; }
    bool operator!=(const PPoint& p) const { return !(*this == p); }

    float Distance(const PPoint& p) const
    {
        const float dx = x - p.x;
        const float dy = y - p.y;
        return std::sqrt(dx * dx + dy * dy);
    }

    // Floors both coordinates (toward minus infinity, not to the nearest).
    PPoint& Round()
    {
        x = std::floor(x);
        y = std::floor(y);
        return *this;
    }

    PPoint RoundToNearest() const { return PPoint(std::floor(x + 0.5f), std::floor(y + 0.5f)); }

    // Distance from this point to the segment a-b; the nearest point of the
    // segment goes through nx, ny when they are not null.
    float DistanceFromLineSegment(float ax, float ay, float bx, float by, float* nx,
                                  float* ny) const;

    static float DistanceFromLineSegmentToPoint(float ax, float ay, float bx, float by, float px,
                                                float py, float* nx, float* ny);

    PString Dump() const;
    void PrintToStream(const char* title) const;
};

// The nearest point goes through nearest when it is not null.
float DistanceFromLineSegmentToPoint(Vec2 a, Vec2 b, Vec2 p, Vec2* nearest);
