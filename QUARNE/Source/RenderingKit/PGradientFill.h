#pragma once
// Linear two-colour gradients filling a rectangle of a colour bitmap:
// backgrounds, sliders, the keyboard and the shading of rounded rectangles.
// The colour is c1 at p1 and c2 at p2 and constant along lines at right
// angles to p1 -> p2; c1 continues before p1 and c2 after p2. Colours are
// plain 0xAARRGGBB words (tokens are resolved by the caller).
//
// Vertical and horizontal gradients paint one rectangle fill per row or
// column, interpolating all four channels in 16.16 fixed point; they copy
// (fill mode 0) when c1 is opaque and blend (mode 1) otherwise, whichever
// point c1 belongs to. Any other direction is computed per pixel: red,
// green and blue only, stored opaque when c1 is opaque, otherwise blended
// with c1's alpha over the pixel, whose alpha stays.
//
// The rectangle is clipped to the bitmap's clipping rectangle and frame and
// rounded outward to whole pixels; nothing is written outside that. Each
// call returns that rectangle, or the invalid rectangle (0, 0, -1, -1) when
// nothing is covered or a coordinate is not finite. No state, no locks, no
// allocation; the thread that paints a bitmap owns it for the call.
#include "PPoint.h"
#include "PRect.h"

#include <cstdint>

class PBufferWindow;

PRect p_fill_gradient_rectangle_all_channels(PBufferWindow& bitmap, PRect rect, PPoint p1,
                                             uint32_t c1, PPoint p2, uint32_t c2);
// Gradient along y only; the points' x is not used.
PRect p_fill_vertical_gradient_rectangle_all_channels(PBufferWindow& bitmap, PRect rect, PPoint p1,
                                                      uint32_t c1, PPoint p2, uint32_t c2);
// Gradient along x only; the points' y is not used.
PRect p_fill_horizontal_gradient_rectangle_all_channels(PBufferWindow& bitmap, PRect rect,
                                                        PPoint p1, uint32_t c1, PPoint p2,
                                                        uint32_t c2);
