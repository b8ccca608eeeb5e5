/*
 * Implements the rectangle operations that need more than a line: moving, centring, scaling,
 * limiting, distance and set operations. The modifying methods change the edges in place and
 * return the rectangle itself, so calls can be chained, while the operators build new values.
 * Width and height are derived from the edges, so methods that move a rectangle read them before
 * changing an edge. Union and intersection answer with the shared invalid rectangle when there is
 * no result.
 */
#include "PRect.h"

#include <climits>

#include "PString.h"

namespace
{

const PRect kInvalidRect;

// Truncation toward zero; sizes beyond int (or not a number) must not reach
// an undefined conversion.
int TruncateToInt(float v)
{
    if (!(v == v))
        return 0;
    // INT_MAX has no exact float; the nearest is 2147483648, already one too large, hence >=. The
    // lower limit is exact and still fits an int, so it is compared with <.
    if (v >= 2147483648.0f)
        return INT_MAX;
    if (v < -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(v);
}

float Min(float a, float b)
{
    return b < a ? b : a;
}
float Max(float a, float b)
{
    return b > a ? b : a;
}

} // namespace

PRect::PRect(PPoint a, PPoint b)
    : left(Min(a.x, b.x)), top(Min(a.y, b.y)), right(Max(a.x, b.x)), bottom(Max(a.y, b.y))
{
}

int PRect::IntegerWidth() const
{
    return TruncateToInt(Width());
}

int PRect::IntegerHeight() const
{
    return TruncateToInt(Height());
}

int PRect::CountPixels() const
{
    // Each side is rounded up before multiplying, so partly covered pixels count whole: 2.5 by 3.2
    // gives 3 * 4 = 12.
    return TruncateToInt(std::ceil(Width()) * std::ceil(Height()));
}

PRect& PRect::Normalize()
{
    if (left > right)
    {
        const float t = left;
        left = right;
        right = t;
    }
    if (top > bottom)
    {
        const float t = top;
        top = bottom;
        bottom = t;
    }
    return *this;
}

PRect& PRect::OffsetTo(float x, float y)
{
    const float w = Width();
    const float h = Height();
    left = x;
    top = y;
    right = x + w;
    bottom = y + h;
    return *this;
}

PRect& PRect::OffsetBy(float dx, float dy)
{
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
}

PRect& PRect::InsetBy(float dx, float dy)
{
    left += dx;
    top += dy;
    right -= dx;
    bottom -= dy;
    return *this;
}

PRect& PRect::CenterIn(const PRect& other)
{
    const float w = Width();
    const float h = Height();
    // Only the offset inside other is floored, so a fractional other.left carries through.
    // Centring a width of 20 in 101 gives floor(40.5) = 40. The right and bottom edges follow from
    // the saved size, which therefore does not change.
    left = std::floor(((other.right - other.left) - w) * 0.5f) + other.left;
    top = std::floor(((other.bottom - other.top) - h) * 0.5f) + other.top;
    right = left + w;
    bottom = top + h;
    return *this;
}

PRect& PRect::CenterInAndZoomToFit(const PRect& other)
{
    CenterIn(other);
    // A side of zero length has no aspect ratio to keep; scaling would only
    // turn the edges into infinities or NaNs.
    if (!IsValidAndNotEmpty() || !other.IsValidAndNotEmpty())
        return *this;
    const float w = Width();
    const float h = Height();
    const float otherW = other.right - other.left;
    const float otherH = other.bottom - other.top;
    // Takes the smaller of the two scales so that both sides fit. A 40 x 20 rectangle in 100 x 100
    // compares 1 < 2, scales by 100 / 40 = 2.5 and becomes 100 x 50.
    const float s = otherW / otherH < w / h ? otherW / w : otherH / h;
    const float cx = (left + right) * 0.5f;
    const float cy = (top + bottom) * 0.5f;
    left = cx + s * (left - cx);
    right = cx + s * (right - cx);
    top = cy + s * (top - cy);
    bottom = cy + s * (bottom - cy);
    return *this;
}

PRect& PRect::ZoomFromCenterBy(float f)
{
    // The centre is not floored here, unlike in CenterX, so both edges move by equal amounts:
    // 10..20 zoomed by 2 becomes 5..25.
    const float cx = (left + right) * 0.5f;
    const float cy = (top + bottom) * 0.5f;
    left = cx + f * (left - cx);
    right = cx + f * (right - cx);
    top = cy + f * (top - cy);
    bottom = cy + f * (bottom - cy);
    return *this;
}

PRect& PRect::Round()
{
    if (left > right || top > bottom)
        return *this;
    left = std::floor(left);
    top = std::floor(top);
    right = std::ceil(right);
    bottom = std::ceil(bottom);
    return *this;
}

PRect& PRect::LimitMinMax(const PRect& limits)
{
    if (!IsValid())
        return *this;
    const float minWidth = limits.left;
    const float maxWidth = limits.top;
    const float minHeight = limits.right;
    const float maxHeight = limits.bottom;
    // Only the right and bottom edges move; the left top corner stays put. A width of 10 with
    // minimum 20 and maximum 15 grows to 20 and is then cut to 15.
    if (Width() < minWidth)
        right = left + minWidth;
    if (Height() < minHeight)
        bottom = top + minHeight;
    // The maxima come last and win over the minima.
    if (Width() > maxWidth)
        right = left + maxWidth;
    if (Height() > maxHeight)
        bottom = top + maxHeight;
    return *this;
}

PRect& PRect::MoveInsideOf(const PRect& other)
{
    // Right is corrected before left, and bottom before top, so a rectangle too large for other
    // ends up aligned to its left top. For 50..200 in 0..100 the first step gives -50..100 and the
    // second 0..150; the size is kept.
    if (right > other.right)
        OffsetBy(other.right - right, 0);
    if (left < other.left)
        OffsetBy(other.left - left, 0);
    if (bottom > other.bottom)
        OffsetBy(0, other.bottom - bottom);
    if (top < other.top)
        OffsetBy(0, other.top - top);
    return *this;
}

PPoint PRect::Limit(PPoint p) const
{
    // The result may lie on the right or bottom edge, which the half-open Contains does not count
    // as inside: in 0..10, x = 15 becomes 10.
    if (p.x < left)
        p.x = left;
    if (p.x > right)
        p.x = right;
    if (p.y < top)
        p.y = top;
    if (p.y > bottom)
        p.y = bottom;
    return p;
}

float PRect::Distance(const PPoint& p) const
{
    if (Contains(p))
        return 0;
    // Outside a corner the distance is to the corner, beside an edge straight
    // to the edge.
    if (p.x <= left || p.x >= right)
    {
        const float edgeX = p.x <= left ? left : right;
        if (p.y < top)
            return p.Distance(PPoint(edgeX, top));
        if (p.y > bottom)
            return p.Distance(PPoint(edgeX, bottom));
        return p.x <= left ? left - p.x : p.x - right;
    }
    return p.y < top ? top - p.y : p.y - bottom;
}

PRect PRect::operator|(const PRect& o) const
{
    if (!IsValid() || !o.IsValid())
        return kInvalidRect;
    return PRect(Min(left, o.left), Min(top, o.top), Max(right, o.right), Max(bottom, o.bottom));
}

PRect PRect::operator|(const PPoint& p) const
{
    // Starting from the point lets a bounding box be gathered by adding points to a default
    // rectangle.
    if (!IsValid())
        return PRect(p);
    return PRect(Min(left, p.x), Min(top, p.y), Max(right, p.x), Max(bottom, p.y));
}

PRect PRect::operator&(const PRect& o) const
{
    if (!IsValid() || !o.IsValid())
        return kInvalidRect;
    // Rectangles that only touch do not overlap.
    if (o.left >= right || left >= o.right || top >= o.bottom || o.top >= bottom)
        return kInvalidRect;
    return PRect(Max(left, o.left), Max(top, o.top), Min(right, o.right), Min(bottom, o.bottom));
}

bool PRect::operator==(const PRect& o) const
{
    const bool valid = IsValid();
    if (valid != o.IsValid())
        return false;
    if (!valid)
        return true;
    // The edges are compared exactly, without a tolerance.
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
}

PString PRect::Dump() const
{
    return PString();
}

void PRect::PrintToStream(const char*) const {}
