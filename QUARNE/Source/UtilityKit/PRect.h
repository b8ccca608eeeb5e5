#pragma once
// PRect: a float rectangle in window points (left, top, right, bottom), the
// frame of every element, window, bitmap and hit test. A plain value copied
// field by field; any thread may use it.
//
// Width is right - left with no +1. The default rectangle is the invalid
// (0, 0, -1, -1). Containment is half-open: left <= x < right. Centres are
// floored so that centred content lands on whole points.
#include "PPoint.h"

class PString;

class PRect
{
public:
    float left = 0;
    float top = 0;
    float right = -1;
    float bottom = -1;

    PRect() = default;
    PRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    // Spanned by two points, edges ordered.
    PRect(PPoint a, PPoint b);
    PRect(const PPoint& p) : left(p.x), top(p.y), right(p.x), bottom(p.y) {}

    PRect& operator=(const PPoint& p)
    {
        left = right = p.x;
        top = bottom = p.y;
        return *this;
    }

    PPoint LeftTop() const { return PPoint(left, top); }
    PPoint RightTop() const { return PPoint(right, top); }
    PPoint LeftBottom() const { return PPoint(left, bottom); }
    PPoint RightBottom() const { return PPoint(right, bottom); }

    float CenterX() const { return std::floor((left + right) * 0.5f); }
    float CenterY() const { return std::floor((top + bottom) * 0.5f); }
    PPoint TopCenter() const { return PPoint(CenterX(), top); }
    PPoint BottomCenter() const { return PPoint(CenterX(), bottom); }
    PPoint LeftCenter() const { return PPoint(left, CenterY()); }
    PPoint RightCenter() const { return PPoint(right, CenterY()); }
    PPoint Center() const { return PPoint(CenterX(), CenterY()); }

    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    int IntegerWidth() const;
    int IntegerHeight() const;
    PPoint Size() const { return PPoint(Width(), Height()); }
    int CountPixels() const;

    // False when an edge is not a number.
    bool IsValid() const { return right >= left && bottom >= top; }
    bool IsValidAndNotEmpty() const { return right > left && bottom > top; }

    bool Contains(const PPoint& p) const
    {
        return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
    }
    bool operator/(const PPoint& p) const { return Contains(p); }
    bool ContainsY(float y) const { return top <= y && y < bottom; }

    PRect& Normalize();
    PRect& OffsetTo(const PPoint& p) { return OffsetTo(p.x, p.y); }
    PRect& OffsetTo(float x, float y);
    PRect& OffsetBy(const PPoint& p) { return OffsetBy(p.x, p.y); }
    PRect& OffsetBy(float dx, float dy);
    PRect operator+(const PPoint& p) const { return PRect(*this).OffsetBy(p); }

    PRect& OffsetLeftBy(float dx)
    {
        left += dx;
        return *this;
    }

    PRect& ExtendToRightBy(float dx)
    {
        right += dx;
        return *this;
    }

    // Negative values grow the rectangle.
    PRect& InsetBy(const PPoint& p) { return InsetBy(p.x, p.y); }
    PRect& InsetBy(float dx, float dy);
    PRect InsetByTmp(float dx, float dy) const { return PRect(*this).InsetBy(dx, dy); }

    // Strips along an edge.
    PRect LeftEdge(float w) const { return PRect(left, top, left + w, bottom); }
    PRect SetWidth(float w) const { return LeftEdge(w); }
    PRect RightEdge(float w) const { return PRect(right - w, top, right, bottom); }
    PRect TopEdge(float h) const { return PRect(left, top, right, top + h); }
    PRect BottomEdge(float h) const { return PRect(left, bottom - h, right, bottom); }
    PRect UpperHalf() const { return PRect(left, top, right, CenterY()); }
    PRect LowerHalf() const { return PRect(left, CenterY(), right, bottom); }

    PRect SetLeftTo(float v) const { return PRect(v, top, right, bottom); }
    PRect SetTopTo(float v) const { return PRect(left, v, right, bottom); }
    PRect SetRightTo(float v) const { return PRect(left, top, v, bottom); }
    PRect SetBottomTo(float v) const { return PRect(left, top, right, v); }

    PRect& CenterIn(const PRect& other);
    PRect& CenterInAndZoomToFit(const PRect& other);
    PRect& ZoomFromCenterBy(float f);
    // Floors left and top, raises right and bottom: the result covers the
    // rectangle it came from. An invalid rectangle stays as it is.
    PRect& Round();
    // limits carries (minimum width, maximum width, minimum height, maximum
    // height) in its (left, top, right, bottom).
    PRect& LimitMinMax(const PRect& limits);
    PRect& MoveInsideOf(const PRect& other);

    PPoint Limit(PPoint p) const;
    float Distance(const PPoint& p) const;

    // Union and intersection; an invalid operand gives the invalid rectangle.
    PRect operator|(const PRect& o) const;
    PRect operator|(const PPoint& p) const;
    PRect operator&(const PRect& o) const;

    // Two invalid rectangles are equal whatever their edges.
    bool operator==(const PRect& o) const;
    bool operator!=(const PRect& o) const { return !(*this == o); }

    PString Dump() const;
    void PrintToStream(const char* title) const;
};
