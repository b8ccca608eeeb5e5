#pragma once
// The grip that marks a resizable area: a staircase of 28 small squares,
// white and black alternating at alpha 0xA0, in the corner above and left of
// a point (the bottom-right corner of a frame). The squares grow with the
// interface unit of the font engine. Draws through the clipped rectangle
// fill and allocates nothing.
#include "PPoint.h"

class PBufferWindow;

void RenderResizeHandle(PBufferWindow* bitmap, PPoint corner);
