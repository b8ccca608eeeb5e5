#pragma once
// Moving pixels between bitmaps: image copies with or without blending and
// a global opacity, the coverage-map copy that puts glyphs on a bitmap in a
// colour, channel-selective copies, a strided element copier, a byte-order
// converter, a separable box blur, a greyscale filter and nearest-neighbour
// scaling. Pixels are 0xAARRGGBB words (bytes blue, green, red, alpha),
// straight alpha; coverage maps hold one byte per pixel.
//
// Nothing here keeps state or takes a lock: the thread that paints a bitmap
// owns it for the call. Only the two bitmap blurs allocate (one temporary
// buffer each); everything else allocates nothing.
#include "PRect.h"

#include <vector>

class PBufferWindow;

// Rectangle copies. The first bitmap is the destination, the second the
// source; the rectangle is in the destination's coordinates, and its
// top-left corner shows the top-left corner of the source's clipping
// rectangle. Every copy clips to the destination's clipping rectangle and
// frame, and to the source's as well, so a source smaller than the
// rectangle is never read past its end.
//
// Mode 1 alpha-blends, any other mode copies. Returns the destination
// rectangle covered, or the invalid rectangle (0, 0, -1, -1).
PRect p_copy_image_fast(PBufferWindow& destination, PBufferWindow& source, PRect rectangle,
                        int mode);
// The same with a global opacity 0..255 (255 = none). Below 255 a plain copy
// blends too, by per-pixel alpha x globalAlpha / 256.
PRect p_copy_image_fast_global_alpha(PBufferWindow& destination, PBufferWindow& source,
                                     PRect rectangle, int mode, int globalAlpha);
// Blends colour through a coverage map (one byte per pixel) with weight
// (coverage x colour alpha) >> 8. The last argument is not read.
void p_copy_pixelmap(PBufferWindow& destination, PBufferWindow& coverage, PRect rectangle,
                     unsigned colour, int);
// Copies blue, green and red; the destination's alpha bytes stay.
void p_copy_without_alpha(PBufferWindow& destination, PBufferWindow& source, PRect rectangle);
// Copies only the alpha bytes.
void p_copy_alpha_only(PBufferWindow& destination, PBufferWindow& source, PRect rectangle);

// The engine of the image copies, on raw buffers (strides in bytes). Copies
// or blends min(height, destinationHeight) rows of min(width,
// destinationWidth) pixels; one kernel call when both buffers are
// contiguous rows of the same width. Does nothing for globalAlpha <= 0, a
// zero or negative size or a null pointer. A global opacity whose low byte
// is 255 counts as none.
void ARGB_AlphaBlend_ARGB(bool blend, int globalAlpha, unsigned* source, int sourceStrideBytes,
                          int width, int height, unsigned* destination, int destinationStrideBytes,
                          int destinationWidth, int destinationHeight);

// Copies element i of elementSize bytes from source + i x sourceStride to
// destination + i x destinationStride (strides in bytes). A count of 0 or
// less, an element size of 0 or less or a null pointer does nothing.
void p_copy_buffer_to_buffer(void* source, int sourceStride, void* destination,
                             int destinationStride, int count, int elementSize);

// Input pixels are bytes alpha, red, green, blue; output pixels blue, green,
// red, alpha. With premultiply, a pixel whose alpha is below 255 has each
// colour byte c replaced by round(c x (alpha / 255)) in single precision.
// Empty for a pixel count of 0, a negative width or height, null bytes, or
// more than 2^31 - 1 output bytes.
std::vector<unsigned char> convertARGBbytesToBGRA(unsigned char const* bytes, int width, int height,
                                                  bool premultiply);

// One pass of the box blur along rows (H) or columns (V); strides in
// pixels. The window around position x holds pixels x - half + 1 to
// x + half, cut at the ends, where half is kernel / 2 (127 from kernel 256
// on) but at most half the row (column). Each channel's average of n pixels
// with sum S is floor(floor(S / 2) x floor(65536 / n) / 32768) with the low
// bit of blue and green cleared; an empty window gives 0. A kernel of 1 or
// less copies. The destination may be the source.
void ImageBlurH(int* destination, int destinationStride, int* source, int width, int height,
                int sourceStride, int kernel);
void ImageBlurV(int* destination, int destinationStride, int* source, int width, int height,
                int sourceStride, int kernel);
// The horizontal pass from source into destination, then the vertical pass
// in place in destination.
void ImageBlur(int* destination, int destinationStride, int* source, int width, int height,
               int sourceStride, int kernel);
// Blurs a region of a colour bitmap in place with kernel radius + 2; a
// radius of 0 or less, or a failed allocation of the temporary buffer, does
// nothing. Allocates.
void p_blur_image(PBufferWindow& bitmap, PRect rectangle, int radius);
// Writes the blurred source region into the destination at the same
// coordinates; a radius of 0 or less is p_copy_image_fast(..., 1).
// Allocates.
void p_blur_image2(PBufferWindow& destination, PBufferWindow& source, PRect rectangle, int radius);

// grey = (76 x red + 152 x green + 28 x blue) >> 8; the pixel becomes
// (255, grey, grey, grey), its alpha replaced. Returns the part of the
// rectangle inside the clipping rectangle and frame (whole pixels) that was
// made grey, or the invalid rectangle. The int argument is not read.
PRect p_greyscale(PBufferWindow* bitmap, PRect rectangle, int);
// The same for count pixels; the middle argument is not read.
void p_greyscale_scanline(unsigned* pixels, int, int count);

// Nearest-neighbour scaling of a whole image (strides in bytes): steps are
// source size x 65536 / destination size in 16.16 fixed point. Does nothing
// for a size of 0 or less or a null pointer.
void ARGB_ScaleNN(unsigned* source, int sourceStrideBytes, int sourceWidth, int sourceHeight,
                  unsigned* destination, int destinationStrideBytes, int destinationWidth,
                  int destinationHeight);
// One scaled row: destination pixel i = source pixel (i x step) >> 16. A
// negative step does nothing; the second argument is not read.
void ARGBScaleNNScanlineRenderer(unsigned* source, int, unsigned* destination, int count, int step);
