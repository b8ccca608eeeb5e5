#!/usr/bin/env python3
"""Independent reference for the tab shape and the resize grip.

Written from the drawing rules, not from the C++ code. The bitmap, its
background pattern and the rectangle fill come from raster_reference.py.

Tab: n = trunc(y2 - y) rows from row y down; red, green and blue start at
the top colour's and move by ((bottom - top) << 16) / n per row in 16.16
fixed point (the division truncating toward zero); the top colour's alpha
is not used. Rows 0 to 3: the four pixels from floor(x) take the alphas of
the rounded-edge table's row left to right, then the four from
floor(x2) - 4 the same row right to left, each replacing the pixel when it
lies in the clipping rectangle and the frame; then (floor(x + 4), row,
ceil(x2 - 4), row + 1) is filled opaque in the mode. Later rows fill
(floor(x), row, ceil(x2), row + 1).

Grip: squares of s = max(1, floor(unit / 12)) pixels, 2 x trunc(s) apart;
row j 0..6 and column i 0..6 - j at (cx - 3 - step i, cy - 3 - step j),
filled in mode 1 with 0xA0FFFFFF (i + j even) or 0xA0000000.

Script lines: bitmap and clip as in raster_reference.py, and
  tab X Y X2 Y2 TOPCOLOUR BOTTOMCOLOUR MODE
  grip CX CY UNIT

Usage: direct_reference.py SCRIPT OUT.bin [OURS.bin PNGPREFIX]
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raster_reference as raster  # noqa: E402

f32 = raster.f32

ROUNDED_EDGE = ((0, 40, 178, 255), (40, 240, 255, 255), (176, 255, 255, 255),
                (242, 255, 255, 255))


def replace_pixel(bm, x, y, word):
    cl, ct, cr, cb = bm.clip
    fl, ft, fr, fb = bm.frame()
    if not (cl <= x < cr and ct <= y < cb and fl <= x < fr and ft <= y < fb):
        return
    bm.px[(int(y) - int(bm.oy)) * bm.w + (int(x) - int(bm.ox))] = word


def div_toward_zero(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def tab(bm, x, y, x2, y2, top, bottom, mode):
    n = math.trunc(f32(y2 - y))
    if n < 1:
        return
    shifts = (16, 8, 0)
    acc = [((top >> s) & 0xFF) << 16 for s in shifts]
    step = [div_toward_zero((((bottom >> s) & 0xFF) - ((top >> s) & 0xFF)) << 16, n)
            for s in shifts]
    left, right = math.floor(x), math.floor(x2)
    for r in range(n):
        row = float(y + r)
        rgb = (acc[0] >> 16 << 16) | (acc[1] >> 16 << 8) | (acc[2] >> 16)
        if r < 4:
            for k in range(4):
                replace_pixel(bm, float(left + k), row, (ROUNDED_EDGE[r][k] << 24) | rgb)
            for k in range(4):
                replace_pixel(bm, float(right - 4 + k), row,
                              (ROUNDED_EDGE[r][3 - k] << 24) | rgb)
            raster.fill_rect(bm, (float(math.floor(f32(x + 4))), row,
                                  float(math.ceil(f32(x2 - 4))), row + 1), mode,
                             0xFF000000 | rgb)
        else:
            raster.fill_rect(bm, (float(left), row, float(math.ceil(x2)), row + 1), mode,
                             0xFF000000 | rgb)
        acc = [a + s for a, s in zip(acc, step)]


def grip(bm, cx, cy, unit):
    s = max(1, math.floor(unit / 12))
    step = 2 * math.trunc(s)
    for j in range(7):
        for i in range(7 - j):
            left = f32(cx - 3 - step * i)
            top = f32(cy - 3 - step * j)
            colour = 0xA0FFFFFF if (i + j) % 2 == 0 else 0xA0000000
            raster.fill_rect(bm, (left, top, f32(left + s), f32(top + s)), 1, colour)


def run(script):
    bm = None
    for line in script.splitlines():
        w = line.split()
        if not w:
            continue
        op, args = w[0], w[1:]
        if op in ("bitmap", "clip"):
            bm = raster.run(line) if op == "bitmap" else bm
            if op == "clip":
                bm.clip = tuple(f32(float(v)) for v in args[:4])
        elif op == "tab":
            x, y, x2, y2 = (f32(float(v)) for v in args[:4])
            tab(bm, x, y, x2, y2, int(args[4], 16), int(args[5], 16), int(args[6]))
        elif op == "grip":
            grip(bm, f32(float(args[0])), f32(float(args[1])), int(args[2]))
        else:
            raise SystemExit("unknown operation " + op)
    return bm


if __name__ == "__main__":
    raster.main(run)
