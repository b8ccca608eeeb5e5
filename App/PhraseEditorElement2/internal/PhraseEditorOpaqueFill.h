#pragma once
// Opaque fills for shapes drawn from many small rectangles (a note bar is
// a few fills per pixel row). The bitmap's clipping rectangle and frame are
// met once per shape instead of once per fill; each fill writes the same
// pixels as p_bufferfill_rectangle(bitmap, rect, 0, colour): the rectangle
// clipped, then its edges rounded outward.
#include "PBufferWindow.h"
#include "PRect.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace pe_fill
{

class OpaqueFill
{
public:
    explicit OpaqueFill(PBufferWindow* bitmap)
    {
        if (bitmap == nullptr || bitmap->bytesPerPixel != 4 || bitmap->pixels == nullptr)
            return;
        const PRect clip = bitmap->clip;
        if (!(clip.left < clip.right) || !(clip.top < clip.bottom))
            return;
        const PRect frame = bitmap->FrameRectangle();
        m_left = std::max(clip.left, frame.left);
        m_top = std::max(clip.top, frame.top);
        m_right = std::min(clip.right, frame.right);
        m_bottom = std::min(clip.bottom, frame.bottom);
        m_originX = bitmap->origin.x;
        m_originY = bitmap->origin.y;
        m_width = bitmap->width;
        m_height = bitmap->height;
        m_pixels = reinterpret_cast<uint32_t*>(bitmap->pixels);
        // Whole edges rounded outward give the same pixels in integers when
        // the visible area is not empty and the origin is whole.
        if (m_left < m_right && m_top < m_bottom && IsWhole(m_originX) && IsWhole(m_originY))
        {
            m_wholeLeft = Outward(std::floor(m_left));
            m_wholeTop = Outward(std::floor(m_top));
            m_wholeRight = Outward(std::ceil(m_right));
            m_wholeBottom = Outward(std::ceil(m_bottom));
            m_whole = true;
        }
    }

    bool Usable() const { return m_pixels != nullptr; }

    // True when FillWhole may be used.
    bool TakesWholeEdges() const { return m_whole; }

    // Whether v is whole and small enough that FillWhole takes it.
    static bool IsWhole(double v) { return std::fabs(v) < kWholeLimit && std::floor(v) == v; }

    // Fill for whole edges (IsWhole each) on a bitmap that TakesWholeEdges:
    // the same pixels without the float rounding.
    void FillWhole(double l, double t, double r, double b, uint32_t colour) const
    {
        if (!(l < r) || !(t < b))
            return;
        const int left = std::max(int(l), m_wholeLeft);
        const int right = std::min(int(r), m_wholeRight);
        const int top = std::max(int(t), m_wholeTop);
        const int bottom = std::min(int(b), m_wholeBottom);
        if (right <= left || bottom <= top)
            return;
        const int column = std::max(0, left - int(m_originX));
        const int row = std::max(0, top - int(m_originY));
        const int columns = std::min(right - left, m_width - column);
        const int rows = std::min(bottom - top, m_height - row);
        uint32_t* p = m_pixels + size_t(row) * size_t(m_width) + size_t(column);
        for (int y = 0; y < rows; y++, p += m_width)
            std::fill_n(p, columns, colour);
    }

    // The rectangle [l, r) x [t, b), the edges taken as floats like PRect's.
    void Fill(double l, double t, double r, double b, uint32_t colour) const
    {
        if (m_pixels == nullptr)
            return;
        const float fl = float(l), ft = float(t), fr = float(r), fb = float(b);
        if (!std::isfinite(fl) || !std::isfinite(ft) || !std::isfinite(fr) || !std::isfinite(fb))
            return;
        if (!(fl < fr) || !(ft < fb))
            return;
        float left = std::max(fl, m_left);
        float top = std::max(ft, m_top);
        float right = std::min(fr, m_right);
        float bottom = std::min(fb, m_bottom);
        if (!(right > left) || !(bottom > top))
            return;
        left = std::floor(left);
        top = std::floor(top);
        right = std::ceil(right);
        bottom = std::ceil(bottom);
        const int column = std::max(0, int(left - m_originX));
        const int row = std::max(0, int(top - m_originY));
        // A fractional origin could carry the rounded edges past the last
        // column or row.
        const int columns = std::min(int(right - left), m_width - column);
        const int rows = std::min(int(bottom - top), m_height - row);
        uint32_t* p = m_pixels + size_t(row) * size_t(m_width) + size_t(column);
        for (int y = 0; y < rows; y++, p += m_width)
            std::fill_n(p, columns, colour);
    }

private:
    // Below 2^24 a whole double converts to float exactly.
    static constexpr double kWholeLimit = 16777216.0;

    static int Outward(float v) { return int(std::clamp(v, -float(1 << 30), float(1 << 30))); }

    int m_wholeLeft = 0, m_wholeTop = 0, m_wholeRight = 0, m_wholeBottom = 0;
    bool m_whole = false;
    float m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    float m_originX = 0, m_originY = 0;
    int m_width = 0, m_height = 0;
    uint32_t* m_pixels = nullptr;
};

} // namespace pe_fill
