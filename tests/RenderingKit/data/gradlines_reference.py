#!/usr/bin/env python3
"""Independent reference for the gradient lines and ramp rectangles.

Written from the drawing rules, not from the C++ code. The ARGB ramps run
16.16 accumulators as exact integers (the start value computed in 32-bit
float); whole values are clamped to 0..255, and ends that truncate to the
same column make a flat line. The HCL ramps add float32 steps and convert
with the polar OKLab colour: the published matrices rounded to float32, the
sRGB transfer function, cos, sin and pow taken from the C library's
single-precision functions through ctypes, every other operation rounded to
float32.

Script lines: bitmap, rect, checker and gradient as in gradient_reference.py, and
  ghline X0 X1 Y STARTCOLOUR ENDCOLOUR
  ghalpha X0 X1 Y COLOUR STARTALPHA ENDALPHA MODE
  hrect L T R B MODE COLOUR STARTALPHA ENDALPHA
  hclh L T R B H C L A H C L A       left colour, then right colour
  hclv L T R B H C L A H C L A       top colour, then bottom colour
  valpha L T R B TOPALPHA BOTTOMALPHA

Usage: gradlines_reference.py SCRIPT OUT.bin [OURS.bin PNGPREFIX]
"""
import ctypes
import ctypes.util
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gradient_reference as gradient  # noqa: E402
import raster_reference as raster  # noqa: E402

f32 = raster.f32

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("cosf", "sinf"):
    getattr(_libm, _name).argtypes = [ctypes.c_float]
    getattr(_libm, _name).restype = ctypes.c_float
_libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]
_libm.powf.restype = ctypes.c_float

PI = f32(math.pi)
# OKLab to linear sRGB (the published matrices).
M1 = ((1.0, 0.3963377774, 0.2158037573), (1.0, -0.1055613458, -0.0638541728),
      (1.0, -0.0894841775, -1.2914855480))
M2 = ((4.0767416621, -3.3077115913, 0.2309699292), (-1.2684380046, 2.6097574011, -0.3413193965),
      (-0.0041960863, -0.7034186147, 1.7076147010))


def dot3(row, v):
    """row . v in float32, summed left to right."""
    total = f32(f32(row[0]) * v[0]) if row[0] != 1.0 else v[0]
    for k in (1, 2):
        total = f32(total + f32(f32(row[k]) * v[k]))
    return total


def srgb_encode(x):
    if x <= 0:
        return 0.0
    if x >= 1:
        return 1.0
    if x < f32(0.0031308):
        return f32(f32(12.92) * x)
    return f32(f32(f32(1.055) * _libm.powf(x, f32(1 / 2.4))) - f32(0.055))


def byte(v):
    v = f32(v * 255.0)
    if not v > 0:
        return 0
    return 255 if v >= 255 else int(v)


def hcl_to_rgb(h, c, lum, a):
    rad = f32(f32(h * PI) / 180.0)
    lab = (lum, f32(c * _libm.cosf(rad)), f32(c * _libm.sinf(rad)))
    lms = [dot3(row, lab) for row in M1]
    lms = [f32(f32(v * v) * v) for v in lms]
    r, g, b = (srgb_encode(dot3(row, lms)) for row in M2)
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b)


def trunc(v):
    return int(v)


def covered_row(bm, x0, x1, y):
    area = raster.covered_area(bm, (x0, y, x1, f32(y + 1)))
    if area is None:
        return None
    return area[0], area[2], area[1]


class Ramp:
    def __init__(self, start, end, x0, x1, left):
        n = trunc(x1) - trunc(x0)
        s, e = start << 16, end << 16
        self.step = 0 if n == 0 else gradient.trunc_div(e - s, n)
        self.acc = trunc(f32(f32(f32(float(self.step)) * f32(left - x0)) + float(s)))

    def next(self):
        v = min(255, max(0, self.acc >> 16))
        self.acc += self.step
        return v


def index(bm, x, y):
    return (y - int(bm.oy)) * bm.w + (x - int(bm.ox))


def ghline(bm, x0, x1, y, c0, c1):
    row = covered_row(bm, x0, x1, y)
    if row is None:
        return
    left, right, top = row
    ramps = [Ramp((c0 >> k) & 0xFF, (c1 >> k) & 0xFF, x0, x1, float(left)) for k in (16, 8, 0)]
    for x in range(left, right):
        r, g, b = (ramp.next() for ramp in ramps)
        bm.px[index(bm, x, top)] = 0xFF000000 | r << 16 | g << 8 | b


def ghalpha(bm, x0, x1, y, colour, a0, a1, mode):
    row = covered_row(bm, x0, x1, y)
    if row is None:
        return
    left, right, top = row
    ramp = Ramp(a0 & 0xFF, a1 & 0xFF, x0, x1, float(left))
    for x in range(left, right):
        w = ramp.next()
        i = index(bm, x, top)
        if mode == 1:
            d = bm.px[i]
            out = 0xFF000000
            for k in (16, 8, 0):
                out |= ((((d >> k) & 0xFF) * (256 - w) + ((colour >> k) & 0xFF) * w) >> 8) << k
            bm.px[i] = out
        else:
            bm.px[i] = (colour & 0xFFFFFF) | w << 24


def hrect(bm, rect, mode, colour, a0, a1):
    area = raster.covered_area(bm, rect)
    if area is None:
        return
    left = float(math.floor(f32(rect[0] + 0.5)))
    right = float(math.floor(f32(rect[2] + 0.5)))
    for y in range(area[1], area[3]):
        ghalpha(bm, left, right, float(y), colour, a0, a1, mode)


def hcl_ramp(start, end, extent):
    step = [f32(f32(e - s) / extent) for s, e in zip(start, end)]
    c = list(start)
    while True:
        yield hcl_to_rgb(*c)
        c = [f32(v + d) for v, d in zip(c, step)]


def hclh(bm, rect, start, end):
    area = raster.covered_area(bm, rect)
    if area is None:
        return
    l, t, r, b = area
    colours = hcl_ramp(start, end, f32(rect[2] - rect[0]))
    first = [next(colours) for _ in range(l, r)]
    for y in range(t, b):
        for x in range(l, r):
            bm.px[index(bm, x, y)] = first[x - l]


def hclv(bm, rect, start, end):
    area = raster.covered_area(bm, rect)
    if area is None:
        return
    l, t, r, b = area
    colours = hcl_ramp(start, end, f32(rect[3] - rect[1]))
    for y in range(t, b):
        raster.fill_rect(bm, (float(l), float(y), float(r), float(y + 1)), 0, next(colours))


def valpha(bm, rect, top_alpha, bottom_alpha):
    area = raster.covered_area(bm, rect)
    if area is None:
        return
    l, t, r, b = area
    s, e = (top_alpha & 0xFF) << 16, (bottom_alpha & 0xFF) << 16
    acc = s
    step = trunc(f32(float(e - s) / f32(rect[3] - rect[1])))
    for y in range(t, b):
        m = min(255, max(0, acc >> 16))
        for x in range(l, r):
            i = index(bm, x, y)
            p = bm.px[i]
            bm.px[i] = (p & 0xFFFFFF) | (((p >> 24) * m) >> 8) << 24
        acc += step


def extra(bm, op, args):
    def v(i):
        return f32(float(args[i]))

    if op == "ghline":
        ghline(bm, v(0), v(1), v(2), int(args[3], 16), int(args[4], 16))
    elif op == "ghalpha":
        ghalpha(bm, v(0), v(1), v(2), int(args[3], 16), int(args[4]), int(args[5]), int(args[6]))
    elif op == "hrect":
        hrect(bm, tuple(v(i) for i in range(4)), int(args[4]), int(args[5], 16), int(args[6]),
              int(args[7]))
    elif op in ("hclh", "hclv"):
        (hclh if op == "hclh" else hclv)(bm, tuple(v(i) for i in range(4)),
                                         [v(i) for i in range(4, 8)], [v(i) for i in range(8, 12)])
    elif op == "valpha":
        valpha(bm, tuple(v(i) for i in range(4)), int(args[4]), int(args[5]))
    else:
        return False
    return True


if __name__ == "__main__":
    raster.main(lambda script: gradient.run(script, extra))
