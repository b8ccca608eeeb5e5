#pragma once
// PBufferWindow: the off-screen bitmap every raster operation draws into
// (windows, layers, icons, cached images, glyph runs). A plain record with
// public fields and no virtual operations. It owns its pixels, borrows
// someone else's (a window's back buffer, another bitmap) or wraps an image
// compiled into the program.
//
// Colour bitmaps hold one 32-bit 0xAARRGGBB word per pixel in machine
// (little-endian) order, so the bytes are blue, green, red, alpha; channels
// are straight, not premultiplied. A bitmap with one byte per pixel is a
// coverage map. Rows follow each other with no padding: the stride is
// width x bytes per pixel.
//
// A bitmap is not guarded: whoever draws into it owns it for that time.
#include <cstdint>

#include "PPoint.h"
#include "PRect.h"

class PString;

class PBufferWindow
{
public:
    // Position of pixel (0, 0) in the coordinates of the bitmap's user.
    PPoint origin;
    int32_t width = 0;
    int32_t height = 0;
    // The region drawing may touch, in the origin's coordinates. Drawing
    // code narrows it and restores it around nested drawing by writing it.
    PRect clip = PRect(0, 0, 0, 0);
    // 4 for colour bitmaps, 1 for coverage maps, 0 for an empty bitmap.
    int32_t bytesPerPixel = 0;
    // First byte of the top row; null for an empty bitmap.
    uint8_t* pixels = nullptr;
    // The destructor frees the pixels only when this is set.
    bool ownsPixels = false;

    // Origin (0, 0), 0 x 0, clip (0, 0, 0, 0), no pixels.
    PBufferWindow() = default;
    // A view on another bitmap: shares its pixels, never owns them.
    PBufferWindow(const PBufferWindow& other);
    // Borrowed pixels (null pixels give a frame without memory).
    PBufferWindow(PRect frame, int bytesPerPixel, void* pixels);
    PBufferWindow(PRect frame, PRect clip, int bytesPerPixel, void* pixels);
    // Owned, zero-filled pixels (transparent black).
    PBufferWindow(PRect frame, int bytesPerPixel);
    ~PBufferWindow();

    // A copy would share the pixels and the owns flag; views are made with
    // the copy constructor instead.
    PBufferWindow& operator=(const PBufferWindow&) = delete;

    // Re-targets the bitmap: origin and size from the frame (truncated
    // toward zero). Neither frees earlier pixels nor changes the owns flag.
    void SetTo(PRect frame, PRect clip, int bytesPerPixel, void* pixels);
    // Allocates width x height x bytesPerPixel zero bytes and owns them; any
    // pixels this bitmap owned before are freed first. A frame with no area,
    // one whose byte count does not fit BufferSize, or a failed allocation
    // leaves the empty bitmap (size 0, no pixels).
    void SetTo(PRect frame, int bytesPerPixel);

    PRect FrameRectangle() const;
    PRect ClippingRectangle() const { return clip; }
    int BufferWidth() const { return width; }
    int BufferHeight() const { return height; }
    // width x bytes per pixel x height; 0 when that does not fit 32 bits.
    int32_t BufferSize() const;
    PString Dump(char const* title) const;

    // p in the user's coordinates; 0 outside the frame.
    uint32_t GetPixel(PPoint p) const;
    // x and y relative to the bitmap; 0 outside it.
    uint32_t GetPixel(int x, int y) const;
    // Outside the bitmap nothing is written. A coverage map takes the low byte.
    void SetPixel(int x, int y, uint32_t colour);

    // Address of the pixel under (x, y), null outside the clipping
    // rectangle (and outside the frame, which the clip may overhang).
    void* PointerForPoint(float x, float y) const;
    // The same, tested against the frame only.
    void* PointerForPointNoClipping(float x, float y) const;

    // Intersects r with the clipping rectangle and the frame, floors the
    // upper-left corner and raises the lower-right one. Returns that
    // rectangle; pointer gets its first pixel and step (may be null) the
    // pixels to skip from the end of one clipped row to the next row's start.
    // No overlap gives the invalid rectangle (0, 0, -1, -1) and writes
    // neither. A bitmap without memory gives a null pointer.
    PRect PointerAndStep(PRect r, void** pointer, int* step) const;
    void PointerAndStepFast(PRect r, PRect& clipped, void** pointer, int* step) const;

    // A new bitmap owning a private copy of the pixels; the caller deletes it.
    PBufferWindow* CloneWithImageData() const;
    // Writes this bitmap turned 90 degrees clockwise into destination, which
    // the caller has made height x width; pixels that land outside it are
    // skipped. Both bitmaps must have the same bytes per pixel.
    void RotateClockwise(PBufferWindow* destination) const;
};

// CloneWithImageData as a free function; null for a null source.
PBufferWindow* DuplicateBufferWindow(PBufferWindow* source);

// Floods every 4-byte pixel with the selection blue (0x1E96FF), alpha kept.
PBufferWindow* MakeSelected(PBufferWindow* bitmap);
// Halves every 4-byte pixel's alpha, colours kept.
PBufferWindow* MakeDisabled(PBufferWindow* bitmap);

// Images compiled into the program: an 18-byte uncompressed 32-bit TGA
// header (width at byte 12, height at 14, little-endian) followed by the
// pixels, first row on top. The data is used in place, never copied; these
// are not file readers.
//
// A new bitmap wrapping the image; the caller deletes it. Null for null data.
PBufferWindow* MakeTGAToBufferWindow(unsigned char* tga);
// The same through a process-wide cache: one bitmap per image for the life
// of the process; never delete it. Any thread may call.
PBufferWindow* TGAToBufferWindow(unsigned char* tga);
// Points an existing bitmap at the image: size, bytes per pixel, pixels and
// clip (0, 0, w, h); the origin stays. Pixels the bitmap owned are freed.
PBufferWindow* TGAToBufferWindow(unsigned char* tga, PBufferWindow* bitmap);
