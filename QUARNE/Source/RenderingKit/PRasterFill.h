#pragma once
// Raster primitives on colour bitmaps: the rectangle fill with its four fill
// modes, borders, hatching, single-pixel plots and the anti-aliased filled
// circles drawn through them. Colours are plain 0xAARRGGBB words; colour
// tokens are resolved by the caller. The functions keep no state, lock
// nothing and allocate nothing; the thread that paints a bitmap owns it for
// the call.
//
// Fill modes, for every covered pixel (d destination, s colour channel,
// a colour alpha):
//   0  the pixel becomes the colour, alpha included;
//   1  blue, green and red become d + floor((s - d) * a / 256), the alpha
//      d + floor((255 - d) * a / 256);
//   2  the alpha becomes a, the colour bytes stay;
//   3  the alpha becomes (d * a) >> 8, the colour bytes stay;
//   any other mode writes nothing.
#include "PPoint.h"
#include "PRect.h"

#include <cstdint>

class PBufferWindow;

// Fills rect, clipped by the clipping rectangle and the frame and rounded
// outward to whole pixels. Returns that whole-pixel rectangle (also for a
// mode that writes nothing), or the invalid rectangle (0, 0, -1, -1) when
// nothing is covered, including a rectangle with an edge that is not finite.
PRect p_bufferfill_rectangle(PBufferWindow* bitmap, PRect rect, int mode, uint32_t colour);

// A one-pixel frame just inside rect: the top and bottom rows and, between
// them, the left and right columns, each filled and clipped by itself. A
// rectangle one pixel high gets its row twice.
void p_bufferfill_border(PBufferWindow* bitmap, PRect rect, int mode, uint32_t colour);

// Diagonal lines rising to the right over the covered part of rect, tied to
// rect's own top-left corner so that clipping does not move them: narrow
// hatching paints one pixel in eight along each row, wide three in sixteen.
// Only modes 0 and 1 paint.
void p_bufferfill_hatch(PBufferWindow* bitmap, PRect rect, int mode, uint32_t colour, bool wide);

// The pixel under (x, y), written only when the point lies in the clipping
// rectangle (and in the frame, which the clip may overhang). Mode 0 stores
// the colour, mode 1 blends it; others do nothing.
void p_plot(PBufferWindow* bitmap, float x, float y, int mode, uint32_t colour);
// A sample between two rows (columns): the pixel at floor(y) gets alpha
// 255 - k and the one below alpha k, k = trunc(fraction x 255); the
// colour's own alpha is dropped. Each pixel is plotted as by p_plot;
// coordinates that are not finite plot nothing.
void p_plot_antialias_y(PBufferWindow* bitmap, float x, float y, int mode, uint32_t colour);
void p_plot_antialias_x(PBufferWindow* bitmap, float x, float y, int mode, uint32_t colour);

// A filled triangular arrow head: with n = depth truncated, n one-pixel
// lines, line i lying i pixels behind the tip and 2i + 1 pixels long about
// the axis, each filled as by p_bufferfill_rectangle. Direction 0 points
// left (line i is the column at tip.x + i from tip.y - i to tip.y + i),
// 1 up (the row at tip.y + i), 2 right (the column at tip.x - i), 3 down
// (the row at tip.y - i). Other directions, n < 1, a depth or tip that is
// not finite draw nothing. Lines that cannot reach the frame are skipped,
// so a huge depth costs no more than the bitmap.
void p_render_arrow(PBufferWindow* bitmap, PPoint tip, float depth, int direction, int fillMode,
                    unsigned int colour);

// Mode 3 for one run: each alpha byte becomes (alpha x (colour >> 24)) >> 8.
// Nothing for a null pointer or a count below 1.
void p_fill_scanline_multiply_alpha_only(uint32_t* first, uint32_t colour, int count);

// An anti-aliased disc blended in the colour's red, green and blue, sampled
// on a grid aligned with the centre. shaded lights it like a sphere from the
// upper left. A radius of -1 or less, or coordinates that are not finite,
// draw nothing.
void render_filled_circle(PBufferWindow* bitmap, float cx, float cy, float r, uint32_t colour,
                          bool shaded);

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

// An angular sweep about (cx, cy) over the whole frame (the clipping
// rectangle too when clip is set): pixels whose angle, clockwise from the
// positive x axis in radians, lies in [end - span, end) take the colour
// plus (end - angle) x rate per channel (alpha, red, green, blue), clamped;
// all others take outsideColour. Every visited pixel is stored opaquely.
void render_filled_circle_make_transparent_between_angles(PBufferWindow* bitmap, bool clip,
                                                          float cx, float cy, float span,
                                                          float endAngle, uint32_t colour,
                                                          uint32_t outsideColour, float redRate,
                                                          float greenRate, float blueRate,
                                                          float alphaRate);
