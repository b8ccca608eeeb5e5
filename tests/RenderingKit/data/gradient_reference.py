#!/usr/bin/env python3
"""Independent reference for the gradient rectangle fills.

Written from the drawing rules, not from the C++ code. Vertical and
horizontal gradients run 16.16 accumulators per channel and paint one
rectangle fill per row (column), plus a fill before and after the band;
every fill stays inside the clipped rectangle. Other directions are computed
per pixel in 32-bit float. Builds on raster_reference.py for the bitmap, the
rectangle fill and the circles.

Script lines: bitmap and rect as in raster_reference.py, and
  checker SIZE COLOUR1 COLOUR2     repaint every pixel as a checkerboard
  gradient KIND L T R B X1 Y1 C1 X2 Y2 C2
                                   KIND a (by direction), v or h

Usage: gradient_reference.py SCRIPT OUT.bin [OURS.bin PNGPREFIX]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raster_reference as raster  # noqa: E402

f32 = raster.f32


def overlay(base, over):
    """over's colour blended over base with over's alpha; base's alpha kept."""
    a = over >> 24
    out = base & 0xFF000000
    for shift in (0, 8, 16):
        top = (over >> shift) & 0xFF
        under = (base >> shift) & 0xFF
        out |= ((top * a + under * (256 - a)) >> 8) << shift
    return out


def trunc_div(x, n):
    q = abs(x) // abs(n)
    return q if (x >= 0) == (n > 0) else -q


def checker(bm, size, c1, c2):
    for y in range(bm.h):
        for x in range(bm.w):
            bm.px[y * bm.w + x] = c1 if ((x // size) + (y // size)) % 2 == 0 else c2


def axis_gradient(bm, rect, p1, c1, p2, c2, vertical):
    axis = 1 if vertical else 0
    a1, a2 = p1[axis], p2[axis]
    if a1 == a2:
        a2 = f32(a2 + 1)
    if a2 < a1:
        start, scol, end, ecol = a2, c2, a1, c1
    else:
        start, scol, end, ecol = a1, c1, a2, c2
    n = int(f32(end - start))
    if n == 0:
        n = 10
    acc, step = [], []
    for k in range(4):
        s = (scol >> (8 * k)) & 0xFF
        e = (ecol >> (8 * k)) & 0xFF
        acc.append(s * 65536)
        step.append(trunc_div((e - s) * 65536, n))

    clipped = raster.covered_area(bm, rect)
    if clipped is None:
        return None
    cl, ct, cr, cb = (float(v) for v in clipped)
    lo, hi = (ct, cb) if vertical else (cl, cr)
    mode = 1 if (c1 >> 24) < 0xFF else 0

    def band(a, b, colour):
        a, b = max(a, lo), min(b, hi)
        if a < b:
            r = (cl, a, cr, b) if vertical else (a, ct, b, cb)
            raster.fill_rect(bm, r, mode, colour)

    if start > lo:
        band(lo, start, scol)
        y = start
    else:
        k = int(f32(lo - start))
        acc = [acc[i] + k * step[i] for i in range(4)]
        y = lo
    limit = hi if hi < end else end
    while y < limit:
        colour = 0
        for i in range(4):
            colour |= ((acc[i] >> 16) & 0xFF) << (8 * i)
        band(y, f32(y + 1), colour)
        acc = [acc[i] + step[i] for i in range(4)]
        y = f32(y + 1)
    if end < hi:
        band(end, hi, ecol)
    return clipped


def diagonal_gradient(bm, rect, p1, c1, p2, c2):
    clipped = raster.covered_area(bm, rect)
    if clipped is None:
        return None
    l, t, r, b = clipped
    dx = f32(p2[0] - p1[0])
    dy = f32(p2[1] - p1[1])
    len2 = f32(f32(dx * dx) + f32(dy * dy))
    inc = f32(dx / len2)
    alpha = c1 >> 24
    for py in range(t, b):
        ux = f32(f32(f32(float(l) + 0.5) - p1[0]) * dx)
        uy = f32(f32(f32(float(py) + 0.5) - p1[1]) * dy)
        tt = f32(f32(ux + uy) / len2)
        for px in range(l, r):
            if tt <= 0:
                rgb = c1 & 0xFFFFFF
            elif tt >= 1:
                rgb = c2 & 0xFFFFFF
            else:
                f = int(f32(tt * 65536.0))
                rgb = 0
                for shift in (0, 8, 16):
                    a = (c1 >> shift) & 0xFF
                    z = (c2 >> shift) & 0xFF
                    rgb |= (a + (((z - a) * f) >> 16)) << shift
            i = (py - int(bm.oy)) * bm.w + (px - int(bm.ox))
            if alpha == 0xFF:
                bm.px[i] = 0xFF000000 | rgb
            else:
                bm.px[i] = overlay(bm.px[i], (alpha << 24) | rgb)
            tt = f32(tt + inc)
    return clipped


def gradient(bm, rect, p1, c1, p2, c2, kind="a"):
    if kind == "v" or (kind == "a" and p1[0] == p2[0]):
        return axis_gradient(bm, rect, p1, c1, p2, c2, True)
    if kind == "h" or (kind == "a" and p1[1] == p2[1]):
        return axis_gradient(bm, rect, p1, c1, p2, c2, False)
    return diagonal_gradient(bm, rect, p1, c1, p2, c2)


def run(script, extra=None):
    """Runs a scene; extra(bm, op, args) handles further operations."""
    bm = None
    for line in script.splitlines():
        w = line.split()
        if not w:
            continue
        op, args = w[0], w[1:]
        if op == "checker":
            checker(bm, int(args[0]), int(args[1], 16), int(args[2], 16))
        elif op == "gradient":
            v = [f32(float(a)) for a in args[1:5]]
            p1 = (f32(float(args[5])), f32(float(args[6])))
            p2 = (f32(float(args[8])), f32(float(args[9])))
            gradient(bm, tuple(v), p1, int(args[7], 16), p2, int(args[10], 16), args[0])
        elif op == "bitmap":
            bm = raster.run(line)
        elif op == "rect":
            raster.fill_rect(bm, tuple(f32(float(v)) for v in args[:4]), int(args[4]),
                             int(args[5], 16))
        elif extra is None or not extra(bm, op, args):
            raise SystemExit("unknown operation " + op)
    return bm


if __name__ == "__main__":
    raster.main(run)
