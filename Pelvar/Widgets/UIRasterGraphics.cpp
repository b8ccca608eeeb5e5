/*
 * Keeps a 32-bit view of an image given as a bitmap or as raw pixels and copies it into the window
 * at a whole-pixel position. Both SetTo forms lock, release the old image, build a new view or
 * leave it null when the input does not qualify, and then repaint. Render draws from the view
 * alone, so a null view shows nothing. The layout size is fixed by the constructors; a later SetTo
 * with an image of another size does not change it.
 */
#include "UIRasterGraphics.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr UIFlags kRasterFlags = UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW |
                                 UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT |
                                 UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT;

bool SizeFits(int64_t w, int64_t h)
{
    // The product is taken in 64 bits, so two int sizes cannot overflow it. 4096 x 4096 is exactly
    // the limit and passes, 4097 x 4096 does not.
    return w > 0 && h > 0 && w * h <= UIRasterGraphics::kMaxPixels;
}

// The integer size of a rectangle's side; 0 for one that is not finite.
int64_t Side(float a, float b)
{
    const float d = b - a;
    // Checked before the cast, since converting a float that is out of the integer's range is
    // undefined. The fraction is dropped: 10.2 to 20.9 gives 10, and a side shorter than one pixel
    // gives 0.
    if (!std::isfinite(d) || d <= 0.0f || d > float(UIRasterGraphics::kMaxPixels))
        return 0;
    return int64_t(d);
}

// Holds the window's view-hierarchy lock for one scope when the element is
// in a window; Taken() is false when the lock could not be had.
class ImageLock
{
public:
    explicit ImageLock(UIWindowBase* window) : m_window(window)
    {
        m_taken = m_window == nullptr || m_window->LockViewHierarchy();
    }
    ~ImageLock()
    {
        // Without a window Taken() is true although nothing was locked, so both conditions are
        // needed here.
        if (m_window != nullptr && m_taken)
            m_window->UnlockViewHierarchy();
    }
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;
    bool Taken() const { return m_taken; }

private:
    UIWindowBase* m_window;
    bool m_taken = false;
};

} // namespace

UIRasterGraphics::UIRasterGraphics(PRect frame, char const* name, PBufferWindow* bitmap, bool owns,
                                   PPoint origin, PRect source, int width, int height)
    : UIElement(frame, name, kRasterFlags, 1, 64000, 1, 64000, 1, 0), m_width(frame.Width()),
      m_height(frame.Height())
{
    SetTo(bitmap, owns, origin, source, width, height);
}

UIRasterGraphics::UIRasterGraphics(PRect frame, PBufferWindow* bitmap, bool owns)
    : UIElement(frame, nullptr, kRasterFlags, 1, 64000, 1, 64000, 1, 0), m_plainCopy(true),
      m_width(frame.Width()), m_height(frame.Height())
{
    SetTo(bitmap, owns, PPoint(0, 0), PRect(0, 0, -1, -1), -1, -1);
}

UIRasterGraphics::UIRasterGraphics(PBufferWindow* bitmap, bool owns)
    : UIElement(PRect(0, 0, 16, 16), nullptr, kRasterFlags, 1, 64000, 1, 64000, 1, 0)
{
    // A null bitmap is accepted: the element gets size 0 and SetTo leaves it without a view.
    m_width = bitmap != nullptr ? float(bitmap->BufferWidth()) : 0.0f;
    m_height = bitmap != nullptr ? float(bitmap->BufferHeight()) : 0.0f;
    SetTo(bitmap, owns, PPoint(0, 0), PRect(0, 0, -1, -1), -1, -1);
}

UIRasterGraphics::UIRasterGraphics(PRect frame, char const* name, unsigned int* pixels,
                                   int rowLength, int rows, bool useInPlace, PPoint origin,
                                   PRect source, int width, int height, bool colorKey,
                                   unsigned int keyColor)
    : UIElement(frame, name, kRasterFlags, 1, 64000, 1, 64000, 1, 0), m_width(frame.Width()),
      m_height(frame.Height())
{
    SetTo(pixels, rowLength, rows, useInPlace, origin, source, width, height, colorKey, keyColor);
}

UIRasterGraphics::~UIRasterGraphics()
{
    Release();
}

// The view goes before the source because it may point into the source's pixels. Every field is
// reset, so SetTo and later the destructor can both call this without freeing anything twice.
void UIRasterGraphics::Release()
{
    // A private copy is owned by the view itself.
    delete m_view;
    m_view = nullptr;
    m_privateCopy = false;
    if (m_ownsSource && m_source != nullptr)
    {
        // Taking over a bitmap includes its pixels even when the bitmap does not own them; such
        // pixels must have come from malloc.
        if (!m_source->ownsPixels)
            std::free(m_source->pixels);
        delete m_source;
    }
    m_source = nullptr;
    m_ownsSource = false;
}

bool UIRasterGraphics::MakePrivateView(const uint32_t* src, int stride, int lines, int left,
                                       int top, int w, int h)
{
    auto* view = new PBufferWindow(PRect(0, 0, float(w), float(h)), 4);
    // On failure m_view stays null, as Release left it, and the element draws nothing.
    if (view->pixels == nullptr)
    {
        delete view;
        return false;
    }
    auto* out = reinterpret_cast<uint32_t*>(view->pixels);
    // Only the part of the block that lies inside the source is copied.
    const int x0 = std::max(left, 0), x1 = int(std::min<int64_t>(int64_t(left) + w, stride));
    const int y0 = std::max(top, 0), y1 = int(std::min<int64_t>(int64_t(top) + h, lines));
    // A block 20 wide at left 90 in rows of 100 gives x0 = 90 and x1 = 100: ten pixels are copied
    // to the start of each row. With left = -5 the copy would start at column 5 of the view
    // instead.
    if (src != nullptr && x1 > x0)
    {
        for (int y = y0; y < y1; ++y)
            std::memcpy(out + size_t(y - top) * w + (x0 - left), src + size_t(y) * stride + x0,
                        size_t(x1 - x0) * 4);
    }
    m_view = view;
    m_privateCopy = true;
    return true;
}

void UIRasterGraphics::SetTo(PBufferWindow* bitmap, bool owns, PPoint origin, PRect, int width,
                             int height)
{
    ImageLock lock(Window());
    // When the lock is refused the old image stays, and the new bitmap is not taken over even if
    // owns is set.
    if (!lock.Taken())
        return;
    Release();
    m_source = bitmap;
    m_ownsSource = owns && bitmap != nullptr;
    m_origin = origin;
    // A bitmap with another pixel size is still kept, and freed later if owned, but gets no view.
    if (bitmap != nullptr && bitmap->pixels != nullptr && bitmap->bytesPerPixel == 4)
    {
        const int bw = bitmap->BufferWidth(), bh = bitmap->BufferHeight();
        const int w = width > 0 ? width : bw;
        const int h = height > 0 ? height : bh;
        if (SizeFits(w, h) && SizeFits(bw, bh))
        {
            // A bitmap that is not owned is copied even at equal size, because it may go away
            // before the view does. A view of another width needs the copy as well, since its row
            // length is its own width.
            if (w == bw && h == bh && m_ownsSource)
            {
                // Same layout, and the bitmap lives as long as the view.
                m_view = new PBufferWindow(PRect(0, 0, float(w), float(h)), 4, bitmap->pixels);
            }
            else
            {
                MakePrivateView(reinterpret_cast<const uint32_t*>(bitmap->pixels), bw, bh, 0, 0, w,
                                h);
            }
        }
    }
    Invalidate(false);
}

void UIRasterGraphics::SetTo(unsigned int* pixels, int rowLength, int rows, bool useInPlace,
                             PPoint origin, PRect source, int width, int height, bool colorKey,
                             unsigned int keyColor)
{
    ImageLock lock(Window());
    if (!lock.Taken())
        return;
    Release();
    m_origin = origin;
    if (pixels != nullptr && SizeFits(rowLength, rows))
    {
        // A rectangle such as (0, 0, -1, -1) fails this test and stands for the whole buffer.
        const bool rectValid = source.IsValid() && std::isfinite(source.left) &&
                               std::isfinite(source.top) && Side(source.left, source.right) > 0 &&
                               Side(source.top, source.bottom) > 0;
        // An explicit size wins over the rectangle, and the rectangle over the buffer. With width
        // 0 and a rectangle from 10 to 42 the view is 32 wide; with width 64 it is 64 wide,
        // whatever the rectangle says.
        int64_t w = width > 0 ? width : rectValid ? Side(source.left, source.right) : rowLength;
        int64_t h = height > 0 ? height : rectValid ? Side(source.top, source.bottom) : rows;
        // The rectangle's corner, clamped into the buffer.
        int left = 0, top = 0;
        if (rectValid)
        {
            // Clamped while still a float, so the cast stays in range. SizeFits has made rowLength
            // and rows at least 1, which keeps the upper bounds from going negative.
            left = int(std::clamp(std::floor(source.left), 0.0f, float(rowLength - 1)));
            top = int(std::clamp(std::floor(source.top), 0.0f, float(rows - 1)));
        }
        // Has to come before the view is built so that a private copy receives the changed alpha
        // too. It covers the whole buffer, not just the rectangle, and the count fits an int
        // because SizeFits capped it.
        if (colorKey)
            SetAlpha(keyColor, 0, pixels, rowLength * rows);
        if (SizeFits(w, h))
        {
            // Here the view points into the caller's buffer, which must then outlive it. Any valid
            // rectangle leads to a copy, even one that covers the whole buffer.
            if (useInPlace && !rectValid && w == rowLength && h == rows)
                m_view = new PBufferWindow(PRect(0, 0, float(w), float(h)), 4, pixels);
            else
                MakePrivateView(pixels, rowLength, rows, left, top, int(w), int(h));
        }
    }
    Invalidate(false);
}

void UIRasterGraphics::SetAlpha(unsigned int key, unsigned char value, unsigned int* pixels,
                                int count)
{
    if (pixels == nullptr)
        return;
    for (int i = 0; i < count; ++i)
    {
        // All 32 bits are compared, alpha included: key 0xFFFF00FF with value 0 turns that pixel
        // into 0x00FF00FF, while 0x80FF00FF is left as it is.
        if (pixels[i] == key)
            pixels[i] = (pixels[i] & 0x00FFFFFFu) | (unsigned(value) << 24);
    }
}

void UIRasterGraphics::CalculatePreferredSize()
{
    m_preferredWidth = m_width;
    m_preferredHeight = m_height;
    // With all four adjust flags set, as the constructors do, minimum and maximum both equal the
    // image size and layout cannot stretch the element. A limit whose flag is cleared keeps its
    // earlier value.
    if (m_flags & UI_ADJUST_MINIMUM_WIDTH)
        m_minWidth = m_width;
    if (m_flags & UI_ADJUST_MINIMUM_HEIGHT)
        m_minHeight = m_height;
    if (m_flags & UI_ADJUST_MAXIMUM_WIDTH)
        m_maxWidth = m_width;
    if (m_flags & UI_ADJUST_MAXIMUM_HEIGHT)
        m_maxHeight = m_height;
    SetDataRectangle(PRect(0, 0, m_width, m_height), 1, 1, true);
    ApplyLayoutPostProcessing();
}

void UIRasterGraphics::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr || m_view == nullptr)
        return;
    const PPoint data = DataPosition();
    // Rounds to whole pixels with exact halves going down: 10.5 becomes 10 and 10.6 becomes 11.
    // The origin is added afterwards, unrounded.
    const float left = std::floor(m_frame.left + data.x + 0.499f) + m_origin.x;
    const float top = std::floor(m_frame.top + data.y + 0.499f) + m_origin.y;
    const PRect image(left, top, left + float(m_view->BufferWidth()),
                      top + float(m_view->BufferHeight()));
    p_copy_image_fast(*bitmap, *m_view, image, m_plainCopy ? 0 : 1);
    p_bufferfill_rectangle(bitmap, image, 2, 0xFF000000);
}
