#pragma once
// The body of buttons, sliders, progress bars, borders and the phrase
// editor's notes: a rectangle with optionally rounded left and right
// corners, a flat, shaded or glassy fill derived from one colour and an
// optional edge. The shading, edge width and radius usually come from the
// theme's numeric colour tokens; callers pass resolved colours.
//
// Draws only inside the bitmap's clipping rectangle, which it narrows to
// each corner in turn and restores before returning. No locks, no
// allocation; the thread that paints a bitmap owns it for the call.
#include "PRect.h"

#include <cstdint>

class PBufferWindow;

// Shading values; anything above kRoundedGlassyDark draws as kRoundedStrong.
enum : uint32_t
{
    kRoundedFlat = 0,
    kRoundedLight = 1,
    kRoundedMedium = 2,
    kRoundedStrong = 3,
    kRoundedGlassyLight = 4,
    kRoundedGlassyMedium = 5,
    kRoundedGlassyDark = 6,
};

// Bits of corners: which sides have rounded corners.
enum : uint8_t
{
    kRoundRightCorners = 1,
    kRoundLeftCorners = 2,
    kRoundAllCorners = 3,
};

// edgeWidth: pixels of border, at most 8 (larger values draw 8), 0 for none.
// radius: 0 for square corners; it is not limited, so callers keep it at most
// half the height. darker: glassy shades of a rounded rectangle one step
// darker. opaque: rectangle, corner and edge fills copy their colour rather
// than blend it, and a flat rounded rectangle's corners outside the disc
// become transparent. A rectangle with no area or with a coordinate that is
// not finite draws nothing.
void ui_render_rounded_rectangle(PBufferWindow* bitmap, PRect rect, uint32_t edgeWidth,
                                 uint32_t edgeColour, uint32_t radius, uint32_t fillColour,
                                 uint32_t shading, bool darker, bool opaque, uint8_t corners);
