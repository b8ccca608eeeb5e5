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
    }

    bool Usable() const { return m_pixels != nullptr; }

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
    float m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    float m_originX = 0, m_originY = 0;
    int m_width = 0, m_height = 0;
    uint32_t* m_pixels = nullptr;
};

} // namespace pe_fill
