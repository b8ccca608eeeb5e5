#!/usr/bin/env python3
"""Independent reference for the line painters.

Written from the drawing rules, not from the C++ code. The anti-aliased
lines follow Wu's algorithm in 32-bit float (every float operation rounded
to single precision) and plot every pixel with the rectangle fill of
raster_reference.py; the clipper works on Python floats and rounds each new
end to single precision; the stroker walks 10-bit fixed point with exact
integers.

Script lines: bitmap, rect, checker and gradient as in gradient_reference.py, and
  aaline X0 Y0 X1 Y1 COLOUR MODE
  aawide X0 Y0 X1 Y1 COLOUR WIDTH MODE
  stroke LL LT LR LB X0 Y0 X1 Y1 MODE COLOUR   limit rectangle, then the segment

Usage: lines_reference.py SCRIPT OUT.bin [OURS.bin PNGPREFIX]
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gradient_reference as gradient  # noqa: E402
import raster_reference as raster  # noqa: E402

f32 = raster.f32
TOLERANCE = 1.0 / 4096.0


def frac(t):
    return f32(t - math.floor(t))


def coverage_alpha(c):
    v = f32(c * 255.0)
    if not v > 0:
        return 0
    return 255 if v >= 255 else int(v)


def outside_clip(bm, x0, y0, x1, y1):
    cl, ct, cr, cb = bm.clip
    return min(x0, x1) > cr or max(x0, x1) < cl or min(y0, y1) > cb or max(y0, y1) < ct


class Line:
    """Wu's set-up: major u, minor w, u0 <= u1, both end columns."""

    def __init__(self, x0, y0, x1, y1):
        self.steep = abs(f32(y1 - y0)) > abs(f32(x1 - x0))
        if self.steep:
            u0, w0, u1, w1 = y0, x0, y1, x1
        else:
            u0, w0, u1, w1 = x0, y0, x1, y1
        if u0 > u1:
            u0, w0, u1, w1 = u1, w1, u0, w0
        du = f32(u1 - u0)
        self.g = 0.0 if du == 0 else f32(f32(w1 - w0) / du)
        self.ue = float(math.floor(f32(u0 + 0.5)))
        self.ve = f32(w0 + f32(self.g * f32(self.ue - u0)))
        self.gap = f32(1.0 - frac(f32(u0 + 0.5)))
        self.ue2 = float(math.floor(f32(u1 + 0.5)))
        self.ve2 = f32(w1 + f32(self.g * f32(self.ue2 - u1)))
        self.gap2 = frac(f32(u1 + 0.5))

    def interior(self):
        """(u, t) of every interior column, t summed step by step."""
        t = f32(self.ve + self.g)
        u = self.ue + 1
        while u <= self.ue2 - 1:
            yield u, t
            t = f32(t + self.g)
            u += 1


def plot(bm, line, u, w, alpha, mode, colour):
    """The pixel (u, w) in major and minor coordinates, by a one-pixel fill."""
    x, y = (w, u) if line.steep else (u, w)
    raster.fill_rect(bm, (x, y, f32(x + 1), f32(y + 1)), mode,
                     (colour & 0xFFFFFF) | (alpha << 24))


def aaline(bm, x0, y0, x1, y1, colour, mode):
    if outside_clip(bm, x0, y0, x1, y1):
        return
    line = Line(x0, y0, x1, y1)
    for ue, ve, gap in ((line.ue, line.ve, line.gap), (line.ue2, line.ve2, line.gap2)):
        p, f = math.floor(ve), frac(ve)
        plot(bm, line, ue, p, coverage_alpha(f32(f32(1.0 - f) * gap)), mode, colour)
        plot(bm, line, ue, p + 1, coverage_alpha(f32(f * gap)), mode, colour)
    for u, t in line.interior():
        p, f = math.floor(t), frac(t)
        plot(bm, line, u, p, coverage_alpha(f32(1.0 - f)), mode, colour)
        plot(bm, line, u, p + 1, coverage_alpha(f), mode, colour)


# Column patterns of the wide painter: (offset from p, coverage kind), the
# kinds being "near" (1 - f, times the gap at an end), "full" and "far" (f,
# times the gap only at the ends of width 1).
END_PATTERN = {
    1: ((0, "near"), (1, "far")),
    2: ((-1, "near"), (0, "full"), (1, "far")),
    3: ((-1, "near"), (0, "full"), (1, "full"), (2, "far")),
    4: ((-2, "near"), (-1, "full"), (0, "full"), (1, "full"), (2, "far")),
}
INTERIOR_PATTERN = dict(END_PATTERN)
INTERIOR_PATTERN[5] = ((-2, "near"), (-1, "full"), (0, "full"), (1, "full"), (2, "full"),
                       (3, "far"))


def aawide(bm, x0, y0, x1, y1, colour, width, mode):
    if f32(x1 - x0) == 1.0 and abs(f32(y1 - y0)) <= 1.0 and width <= 5:
        n = max(width, 1)
        ym = f32(f32(y0 + y1) / 2.0)
        f = float(math.floor(ym))
        c = coverage_alpha(f32(f32(f - ym) + 1.0))
        rgb = colour & 0xFFFFFF
        rows = [(f - n + 1, c)] + [(r, 255) for r in range(int(f) - n + 2, int(f) + 1)]
        rows.append((f + 1, 255 - c))
        for row, alpha in rows:
            raster.fill_rect(bm, (x0, float(row), x1, float(row + 1)), mode, rgb | alpha << 24)
        return
    if outside_clip(bm, x0, y0, x1, y1) or (x0 == x1 and y0 == y1):
        return
    inner = min(max(width, 1), 5)
    end = min(inner, 4)
    line = Line(x0, y0, x1, y1)

    def column(u, p, f, pattern, near, far):
        cover = {"near": near, "full": 1.0, "far": far}
        for offset, kind in pattern:
            alpha = 255 if kind == "full" else coverage_alpha(cover[kind])
            plot(bm, line, u, p + offset, alpha, mode, colour)

    for ue, ve, gap in ((line.ue, line.ve, line.gap), (line.ue2, line.ve2, line.gap2)):
        p, f = math.floor(ve), frac(ve)
        column(ue, p, f, END_PATTERN[end], f32(f32(1.0 - f) * gap),
               f32(f * gap) if end == 1 else f)
    for u, t in line.interior():
        p, f = math.floor(t), frac(t)
        column(u, p, f, INTERIOR_PATTERN[inner], f32(1.0 - f), f)


def clip_line(rect, a, b):
    """The clipper: None when no part lies in rect, else the two new ends."""
    left, top, right, bottom = rect
    (x0, y0), (x1, y1) = a, b
    dx, dy = x1 - x0, y1 - y0

    def inside(x, y):
        return left <= x <= right and top <= y <= bottom

    if abs(dx) <= TOLERANCE and abs(dy) <= TOLERANCE:
        return (a, a) if inside(x0, y0) else None
    if abs(dx) <= TOLERANCE:
        if x0 < left or x0 > right or (y0 < top and y1 < top) or (y0 > bottom and y1 > bottom):
            return None
        return (x0, min(max(y0, top), bottom)), (x0, f32(min(max(y1, top), bottom)))
    if abs(dy) <= TOLERANCE:
        if y0 < top or y0 > bottom or (x0 < left and x1 < left) or (x0 > right and x1 > right):
            return None
        return (min(max(x0, left), right), y0), (f32(min(max(x1, left), right)), y0)

    def entry(ex, ey):
        # Largest of 0 and the parameters of the edges the segment comes from.
        ts = [0.0]
        if ex != 0:
            ts.append(((left if ex > 0 else right) - x0) / ex)
        if ey != 0:
            ts.append(((top if ey > 0 else bottom) - y0) / ey)
        t = min(max(ts), 1.0)
        return f32(x0 + t * ex), f32(y0 + t * ey)

    if inside(x0, y0):
        if inside(x1, y1):
            return a, b
        # Smallest of 1 and the parameters of the edges it moves toward.
        t = min(1.0, ((right if dx > 0 else left) - x0) / dx,
                ((bottom if dy > 0 else top) - y0) / dy)
        return a, (f32(x0 + t * dx), f32(y0 + t * dy))
    if inside(x1, y1):
        return entry(dx, dy), b
    found = []
    for t, along_x in (((left - x0) / dx, False), ((top - y0) / dy, True),
                       ((right - x0) / dx, False), ((bottom - y0) / dy, True)):
        if not 0.0 <= t <= 1.0:
            continue
        if along_x and left <= x0 + t * dx <= right:
            found.append(t)
        elif not along_x and top <= y0 + t * dy <= bottom:
            found.append(t)
    if not found:
        return None
    t = max(found)
    exit_point = (f32(x0 + t * dx), f32(y0 + t * dy))
    return entry(exit_point[0] - x0, exit_point[1] - y0), exit_point


def rect_and(a, b):
    """PRect's intersection: None when either is invalid or they only touch."""
    if a is None or b is None:
        return None
    if a[2] < a[0] or a[3] < a[1] or b[2] < b[0] or b[3] < b[1]:
        return None
    if b[0] >= a[2] or a[0] >= b[2] or a[1] >= b[3] or b[1] >= a[3]:
        return None
    return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))


def grow(r):
    return (f32(r[0] - 0.5), f32(r[1] - 0.5), f32(r[2] + 0.5), f32(r[3] + 0.5))


def stroke(bm, limit, a, b, mode, colour):
    if mode not in (0, 1):
        return
    area = rect_and(rect_and(grow(limit), bm.frame()), grow(bm.clip))
    if area is None:
        return
    # Only pixels that touch the area are written.
    box = (max(0, math.floor(area[0] - bm.ox)), max(0, math.floor(area[1] - bm.oy)),
           min(bm.w, math.ceil(area[2] - bm.ox)), min(bm.h, math.ceil(area[3] - bm.oy)))
    area = (area[0], area[1], f32(area[2] - 1), f32(area[3] - 1))
    if area[2] < area[0] or area[3] < area[1]:
        return
    ends = clip_line(area, a, b)
    if ends is None:
        return
    (xs, ys), (xe, ye) = ((int(f32(v * 1024.0)) for v in p) for p in ends)
    if xe < xs:
        xs, ys, xe, ye = xe, ye, xs, ys
    dx, dy = xe - xs, ye - ys
    col = (xs - int(f32(bm.ox * 1024.0))) >> 10
    row = (ys - int(f32(bm.oy * 1024.0))) >> 10

    def put(c, r):
        if box[0] <= c < box[2] and box[1] <= r < box[3]:
            i = r * bm.w + c
            bm.px[i] = colour if mode == 0 else gradient.overlay(bm.px[i], colour)

    put(col, row)
    big = max(dx, abs(dy))
    steps = -(-big // 1024)
    sy = 1 if dy > 0 else -1
    small = min(dx, abs(dy))
    shallow = dx > abs(dy)
    d = 2 * small - big
    for _ in range(steps):
        if dx == 0:
            row += sy
        elif dy == 0:
            col += 1
        elif dx == abs(dy):
            col, row = col + 1, row + sy
        else:
            tie = dy > 0 if shallow else dy < 0
            if d > 0 or (d == 0 and tie):
                col, row = col + 1, row + sy
                d += 2 * (small - big)
            else:
                if shallow:
                    col += 1
                else:
                    row += sy
                d += 2 * small
        put(col, row)


def extra(bm, op, args):
    v = [f32(float(a)) for a in args[:4]]
    if op == "aaline":
        aaline(bm, *v, int(args[4], 16), int(args[5]))
    elif op == "aawide":
        aawide(bm, *v, int(args[4], 16), int(args[5]), int(args[6]))
    elif op == "stroke":
        p = [f32(float(a)) for a in args[4:8]]
        stroke(bm, tuple(v), (p[0], p[1]), (p[2], p[3]), int(args[8]), int(args[9], 16))
    else:
        return False
    return True


if __name__ == "__main__":
    raster.main(lambda script: gradient.run(script, extra))
