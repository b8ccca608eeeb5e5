#pragma once
// UIRasterGraphics: shows a 32-bit ARGB bitmap or a buffer of raw pixels at
// a fixed size, always opaque. SetTo may run on any thread: it changes the
// image under the window's view-hierarchy lock.
//
// The view shares the caller's memory only where it has exactly the
// source's size and row length (an owned bitmap, or raw pixels used in
// place without a source rectangle); every other view gets a private copy
// of the part of the source it shows, so a view of another size never reads
// past the source and a source rectangle is clamped to the buffer.
#include "UIElement.h"

#include <cstdint>

class UIRasterGraphics : public UIElement
{
public:
    UIRasterGraphics(PRect frame, char const* name, PBufferWindow* bitmap, bool owns, PPoint origin,
                     PRect source, int width, int height);
    // Plain copy (no alpha blending).
    UIRasterGraphics(PRect frame, PBufferWindow* bitmap, bool owns);
    // Sized after the bitmap.
    UIRasterGraphics(PBufferWindow* bitmap, bool owns);
    UIRasterGraphics(PRect frame, char const* name, unsigned int* pixels, int rowLength, int rows,
                     bool useInPlace, PPoint origin, PRect source, int width, int height,
                     bool colorKey, unsigned int keyColor);
    ~UIRasterGraphics() override;
    UIRasterGraphics(const UIRasterGraphics&) = delete;
    UIRasterGraphics& operator=(const UIRasterGraphics&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void CalculatePreferredSize() override;

    // Width or height 0 or less: the bitmap's. The source rectangle is not used.
    void SetTo(PBufferWindow* bitmap, bool owns, PPoint origin, PRect source, int width,
               int height);
    // Width or height 0 or less: the source rectangle's (when valid), else the
    // buffer's. With the colour key, matching pixels of the caller's buffer
    // become transparent, in place.
    void SetTo(unsigned int* pixels, int rowLength, int rows, bool useInPlace, PPoint origin,
               PRect source, int width, int height, bool colorKey, unsigned int keyColor);

    // Overwrites the alpha byte of every pixel equal to key with value.
    static void SetAlpha(unsigned int key, unsigned char value, unsigned int* pixels, int count);

    // Views larger than this many pixels are refused.
    static constexpr int64_t kMaxPixels = int64_t(1) << 24;

    PBufferWindow* View() const { return m_view; }
    bool HasPrivateCopy() const { return m_privateCopy; }
    bool IsPlainCopy() const { return m_plainCopy; }

private:
    void Release();
    // A view of w x h owning its pixels: the w x h block of src (row length
    // stride, rows lines) at (left, top); what lies outside stays transparent.
    bool MakePrivateView(const uint32_t* src, int stride, int lines, int left, int top, int w,
                         int h);

    PBufferWindow* m_source = nullptr;
    bool m_ownsSource = false;
    PPoint m_origin;
    PBufferWindow* m_view = nullptr;
    bool m_plainCopy = false;
    bool m_privateCopy = false;
    float m_width = 0.0f;
    float m_height = 0.0f;
};
