#pragma once
// Raster primitives on colour bitmaps: the rectangle fill with its four fill
// modes and the anti-aliased filled circles drawn through it. Colours are
// plain 0xAARRGGBB words; colour tokens are resolved by the caller. The
// functions keep no state, lock nothing and allocate nothing; the thread that
// paints a bitmap owns it for the call.
//
// Fill modes, for every covered pixel (d destination, s colour channel,
// a colour alpha):
//   0  the pixel becomes the colour, alpha included;
//   1  blue, green and red become d + floor((s - d) * a / 256), the alpha
//      d + floor((255 - d) * a / 256);
//   2  the alpha becomes a, the colour bytes stay;
//   3  the alpha becomes (d * a) >> 8, the colour bytes stay;
//   any other mode writes nothing.
#include "PRect.h"

#include <cstdint>

class PBufferWindow;

// Fills rect, clipped by the clipping rectangle and the frame and rounded
// outward to whole pixels. Returns that whole-pixel rectangle (also for a
// mode that writes nothing), or the invalid rectangle (0, 0, -1, -1) when
// nothing is covered, including a rectangle with an edge that is not finite.
PRect p_bufferfill_rectangle(PBufferWindow* bitmap, PRect rect, int mode, uint32_t colour);

// An anti-aliased disc (ringWidth < 0) or ring from r - ringWidth to r about
// (cx, cy), sampled at pixel centres. clip narrows the sampled area to the
// clipping rectangle; writes are clipped to it in any case. In mode 0 the
// pixels of the bounding box outside the shape become transparent black;
// in modes other than 0 and 1 a disc writes its coverage as the alpha of
// that mode (mode 3 masks the bitmap's alpha). Rings take their colour from
// colourSource: 0 the colour, 1 to 4 a gradient from startColour at
// gradientStart to endColour at gradientEnd along y, x, x + y or x - y.
// clearInside makes a ring's hole transparent black. Coordinates that are
// not finite draw nothing.
void render_filled_circle_with_options(PBufferWindow* bitmap, bool clip, float cx, float cy,
                                       float r, float ringWidth, uint32_t colour, int mode,
                                       int colourSource, float gradientStart, uint32_t startColour,
                                       float gradientEnd, uint32_t endColour, bool clearInside);

// An anti-aliased disc whose colour on each row is the red, green and blue
// of the pixel already in that row at column cx (cx - 1 when ringWidth < 0),
// blended in with the coverage as alpha; pixels outside the disc are not
// touched. Lets a rounded corner continue the gradient beside it.
void render_filled_circle_with_options_copy_colours(PBufferWindow* bitmap, bool clip, float cx,
                                                    float cy, float r, float ringWidth);
