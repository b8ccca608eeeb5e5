#pragma once
// Gradient lines and ramp rectangles: one-row colour and alpha ramps in
// 16.16 fixed point, rectangles with a horizontal alpha ramp of one colour,
// rectangles ramping between two ui_hcl_color values across or down, and a
// vertical ramp that multiplies the bitmap's alpha.
//
// Every function clips its rectangle (for a line: (x0, y, x1, y + 1)) to
// the clipping rectangle and the frame and rounds it outward to whole
// pixels, as p_bufferfill_rectangle does, and writes only inside it.
// Colours are plain 0xAARRGGBB words (tokens resolved by the caller).
// Coordinates that are not finite draw nothing. No state, no locks, no
// allocation; the thread that paints a bitmap owns it for the call.
#include "PColorSpace.h"
#include "PRect.h"

#include <cstdint>

class PBufferWindow;

// Opaque pixels whose red, green and blue ramp from startColour at x0 to
// endColour at x1 (the span is trunc(x1) - trunc(x0)). A line whose ends
// truncate to the same column is drawn flat in the start colour.
void draw_gradient_hline(PBufferWindow& bitmap, float x0, float x1, float y, uint32_t startColour,
                         uint32_t endColour);

// colour with an alpha ramping from startAlpha to endAlpha (low 8 bits of
// each). Mode 1 blends the colour in with the ramp as weight and makes the
// pixel opaque; any other mode stores the colour with the ramp as its alpha.
void draw_gradient_hline_with_alpha(PBufferWindow& bitmap, float x0, float x1, float y,
                                    uint32_t colour, uint32_t startAlpha, uint32_t endAlpha,
                                    int mode);

// Every covered row is draw_gradient_hline_with_alpha from the rectangle's
// left to its right edge, both rounded to the nearest whole number. Returns
// the covered rectangle, or the invalid rectangle (0, 0, -1, -1).
PRect p_bufferfill_hgradient_rectangle(PBufferWindow& bitmap, PRect rect, int mode, uint32_t colour,
                                       unsigned short startAlpha, unsigned short endAlpha);

// left at the first covered column, then one step of (right - left) /
// rect's width per column, hue in degrees without wrapping (350 to 10 runs
// through 180); pixels are stored as HCLToRGB gives them, alpha included.
PRect p_bufferfill_hgradient_rectangle(PBufferWindow& bitmap, PRect rect, ui_hcl_color left,
                                       ui_hcl_color right);

// The same down the rows: top at the first covered row.
PRect p_bufferfill_vgradient_rectangle(PBufferWindow& bitmap, PRect rect, ui_hcl_color top,
                                       ui_hcl_color bottom);

// Multiplies each covered row's alpha by a ramp from topAlpha to
// bottomAlpha (each row: alpha = (alpha x m) >> 8); colours stay.
PRect p_bufferfill_vgradient_rectangle_alphaonly(PBufferWindow& bitmap, PRect rect,
                                                 unsigned short topAlpha,
                                                 unsigned short bottomAlpha);
