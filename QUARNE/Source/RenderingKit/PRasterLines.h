#pragma once
// Line painters for colour bitmaps: one-pixel and wide anti-aliased lines
// (Wu's algorithm, every pixel plotted through p_bufferfill_rectangle, so
// they clip per pixel and honour its fill modes), the exact segment clipper
// and the aliased fixed-point stroker of the direct renderer.
//
// Coordinates are floats in window points. The anti-aliased painters ignore
// the colour's alpha: each pixel gets the colour's red, green and blue with
// its coverage (0-255) as alpha, and the fill mode decides what that does
// to the destination (1 blends, 0 stores the word alpha included).
// Coordinates that are not finite draw nothing; huge ones are clipped
// before any of them becomes a pixel index. No errors, no state, no locks,
// no allocation; the thread that paints a bitmap owns it for the call.
#include "PPoint.h"
#include "PRect.h"

#include <cstdint>

class PBufferWindow;

// A one-pixel anti-aliased line from (x0, y0) to (x1, y1). Equal endpoints
// paint their one column twice, once with each end gap.
void draw_antialiased_line(PBufferWindow* bitmap, float x0, float y0, float x1, float y1,
                           uint32_t colour, int mode);

// An anti-aliased line 1 to 5 pixels wide (wider draws as 5; 1 or less as
// 1), grown toward smaller minor coordinates. A step of exactly one column
// to the right with a rise of at most one pixel is drawn as one vertical run,
// so chains of short segments (envelope curves) join without seams. Equal
// endpoints draw nothing. Callers pass mode 1.
void draw_antialiased_line_width(PBufferWindow* bitmap, float x0, float y0, float x1, float y1,
                                 uint32_t colour, int width, int mode);

// Clips the segment a-b to rect, edges inclusive. True when part of it lies
// inside: a and b are then the ends of that part (for a single point, b
// becomes a). False leaves both points as they were. Differences of at most
// 1/4096 count as zero.
bool p_clip_line_against_rectangle(PRect rect, PPoint* a, PPoint* b);

// An aliased one-pixel line in 22.10 fixed point (Bresenham), clipped
// exactly to limit, the bitmap's clipping rectangle and its frame (each
// grown by half a pixel). Mode 0 stores the colour, mode 1 lays it over
// the pixel with its alpha (OverlayColor, the pixel's alpha kept); other
// modes draw nothing.
void p_stroke_line(PBufferWindow& bitmap, PRect limit, PPoint a, PPoint b, int mode,
                   uint32_t colour);
