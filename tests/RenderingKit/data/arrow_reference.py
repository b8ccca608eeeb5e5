#!/usr/bin/env python3
"""Independent reference for the arrow head.

Written from the drawing rule, not from the C++ code: with n = depth
truncated, line i (0 to n - 1) lies i pixels behind the tip, is one pixel
thick and 2i + 1 pixels long about the axis, and is filled with the
rectangle fill of raster_reference.py. Direction 0 points left, 1 up,
2 right, 3 down; other directions and n < 1 draw nothing.

Script lines: bitmap, rect, checker and gradient as in gradient_reference.py, and
  arrow TX TY DEPTH DIRECTION MODE COLOUR

Usage: arrow_reference.py SCRIPT OUT.bin [OURS.bin PNGPREFIX]
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gradient_reference as gradient  # noqa: E402
import raster_reference as raster  # noqa: E402

f32 = raster.f32

# The scenes keep their tips within a few hundred pixels of small bitmaps,
# so no line past this index can reach a pixel.
MAX_LINES = 20000


def arrow(bm, tx, ty, depth, direction, mode, colour):
    if direction not in (0, 1, 2, 3) or not depth >= 1:
        return
    n = MAX_LINES if depth > MAX_LINES else int(math.trunc(depth))
    for i in range(n):
        if direction == 0:
            x = f32(tx + i)
            rect = (x, f32(ty - i), f32(x + 1), f32(f32(ty + i) + 1))
        elif direction == 2:
            x = f32(tx - i)
            rect = (x, f32(ty - i), f32(x + 1), f32(f32(ty + i) + 1))
        elif direction == 1:
            y = f32(ty + i)
            rect = (f32(tx - i), y, f32(f32(tx + i) + 1), f32(y + 1))
        else:
            y = f32(ty - i)
            rect = (f32(tx - i), y, f32(f32(tx + i) + 1), f32(y + 1))
        raster.fill_rect(bm, rect, mode, colour)


def extra(bm, op, args):
    if op != "arrow":
        return False
    arrow(bm, f32(float(args[0])), f32(float(args[1])), f32(float(args[2])), int(args[3]),
          int(args[4]), int(args[5], 16))
    return True


if __name__ == "__main__":
    raster.main(lambda script: gradient.run(script, extra))
