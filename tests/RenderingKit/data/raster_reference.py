#!/usr/bin/env python3
"""Independent reference for the rectangle fills, plots, borders, hatching,
the filled circles and the angular sweep.

Reads a scene script (one operation per line) and writes the resulting
bitmap as raw little-endian 0xAARRGGBB words. Written from the drawing
rules, not from the C++ code: the rectangle is clipped, rounded outward and
filled by its mode; circles are sampled at pixel centres (the plain disc on
a grid aligned with its centre) with 32-bit float arithmetic (every float
operation is rounded to single precision here, except where the rules ask
for double precision).

Script lines (numbers in decimal, colours in hex):
  bitmap OX OY W H CL CT CR CB   frame origin and size, clipping rectangle;
                                 pixels start as the background pattern
  clip L T R B                   a new clipping rectangle
  rect L T R B MODE COLOUR
  border L T R B MODE COLOUR
  hatch L T R B MODE COLOUR WIDE
  plot X Y MODE COLOUR
  plotx X Y MODE COLOUR          anti-aliased along x
  ploty X Y MODE COLOUR          anti-aliased along y
  circle CLIP CX CY R RING COLOUR MODE SOURCE GSTART SCOLOUR GEND ECOLOUR CLEAR
  copy CLIP CX CY R RING
  disc CX CY R COLOUR SHADED
  sweep CLIP CX CY SPAN END COLOUR OUTSIDE RRATE GRATE BRATE ARATE

Usage: raster_reference.py SCRIPT OUT.bin [OURS.bin PNGPREFIX]
With OURS.bin, also writes PNGPREFIX-ours.png, -reference.png and -diff.png.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import png_util  # noqa: E402


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def background(x, y):
    a = (x * 37 + y * 11) & 0xFF
    r = (x * 5) & 0xFF
    g = (y * 9) & 0xFF
    b = (x * y) & 0xFF
    return (a << 24) | (r << 16) | (g << 8) | b


class Bitmap:
    def __init__(self, ox, oy, w, h, clip):
        self.ox, self.oy, self.w, self.h = ox, oy, w, h
        self.clip = clip
        self.px = [background(x, y) for y in range(h) for x in range(w)]

    def frame(self):
        return (self.ox, self.oy, f32(self.ox + self.w), f32(self.oy + self.h))

    def get_point(self, x, y):
        # 0 outside the frame, else column trunc(x - origin).
        l, t, r, b = self.frame()
        if not (l <= x < r and t <= y < b):
            return 0
        return self.px[int(f32(y - self.oy)) * self.w + int(f32(x - self.ox))]


def covered_area(bm, rect):
    """Clip to the clipping rectangle and the frame, round outward."""
    l, t, r, b = rect
    cl, ct, cr, cb = bm.clip
    if not (l < r and t < b) or not (cl < cr and ct < cb):
        return None
    fl, ft, fr, fb = bm.frame()
    l, t = max(l, cl, fl), max(t, ct, ft)
    r, b = min(r, cr, fr), min(b, cb, fb)
    if not (r > l and b > t):
        return None
    return (math.floor(l), math.floor(t), math.ceil(r), math.ceil(b))


def blend(d, s, a):
    v = d + ((s - d) * a) // 256
    return max(0, min(255, v))


def apply_mode(p, mode, colour):
    a = colour >> 24
    if mode == 0:
        return colour
    if mode == 1:
        out = 0
        for shift in (0, 8, 16):
            out |= blend((p >> shift) & 0xFF, (colour >> shift) & 0xFF, a) << shift
        return out | (blend(p >> 24, 255, a) << 24)
    if mode == 2:
        return (p & 0xFFFFFF) | (a << 24)
    if mode == 3:
        return (p & 0xFFFFFF) | ((((p >> 24) * a) >> 8) << 24)
    return p


def fill_rect(bm, rect, mode, colour):
    area = covered_area(bm, rect)
    if area is None:
        return None
    l, t, r, b = area
    for y in range(t, b):
        for x in range(l, r):
            i = (y - int(bm.oy)) * bm.w + (x - int(bm.ox))
            bm.px[i] = apply_mode(bm.px[i], mode, colour)
    return area


def fill_pixel(bm, x, y, mode, colour):
    fill_rect(bm, (float(x), float(y), float(x + 1), float(y + 1)), mode, colour)


def border(bm, rect, mode, colour):
    l, t, r, b = rect
    fill_rect(bm, (l, t, r, f32(t + 1)), mode, colour)
    fill_rect(bm, (l, f32(t + 1), f32(l + 1), f32(b - 1)), mode, colour)
    fill_rect(bm, (f32(r - 1), f32(t + 1), r, f32(b - 1)), mode, colour)
    fill_rect(bm, (l, f32(b - 1), r, b), mode, colour)


def hatch(bm, rect, mode, colour, wide):
    area = covered_area(bm, rect)
    if area is None or mode not in (0, 1):
        return
    l, t, r, b = area
    phase = int(f32(f32(l - rect[0]) + f32(t - rect[1])))
    mask, limit = (15, 2) if wide else (7, 0)
    for i in range(b - t):
        for j in range(r - l):
            if ((phase + i + j) & mask) <= limit:
                idx = (t + i - int(bm.oy)) * bm.w + (l + j - int(bm.ox))
                bm.px[idx] = apply_mode(bm.px[idx], mode, colour)


def plot(bm, x, y, mode, colour):
    """Written when the point lies in the clipping rectangle (and the frame)."""
    cl, ct, cr, cb = bm.clip
    fl, ft, fr, fb = bm.frame()
    if mode not in (0, 1) or not (cl <= x < cr and ct <= y < cb):
        return
    if not (fl <= x < fr and ft <= y < fb):
        return
    i = (math.floor(y) - int(bm.oy)) * bm.w + (math.floor(x) - int(bm.ox))
    bm.px[i] = apply_mode(bm.px[i], mode, colour)


def plot_antialias(bm, x, y, mode, colour, along_x):
    v = x if along_x else y
    f = float(math.floor(v))
    k = int(f32(f32(v - f) * 255.0))
    rgb = colour & 0xFFFFFF
    if along_x:
        plot(bm, f, y, mode, rgb | ((255 - k) << 24))
        plot(bm, f32(f + 1), y, mode, rgb | (k << 24))
    else:
        plot(bm, x, f, mode, rgb | ((255 - k) << 24))
        plot(bm, x, f32(f + 1), mode, rgb | (k << 24))


def trunc255(v):
    return 255 if v >= 255 else max(0, int(v))


def falling(d, r):
    if d <= f32(r - 0.5):
        return 255
    return 255 - trunc255(f32(f32(d - f32(r - 0.5)) * 255.0))


def rising(d, r):
    if d <= f32(r - 0.5):
        return 255
    return trunc255(f32(f32(f32(r + 0.5) - d) * 255.0))


def distance(x, y, cx, cy):
    dx = f32(x - cx)
    dy = f32(y - cy)
    return f32(math.sqrt(f32(f32(dx * dx) + f32(dy * dy))))


def sample_area(bm, clip, cx, cy, r):
    fl, ft, fr, fb = bm.frame()
    left = max(f32(f32(cx - r) - 1.0), fl)
    top = max(f32(f32(cy - r) - 1.0), ft)
    right = min(f32(f32(cx + r) + 1.0), fr)
    bottom = min(f32(f32(cy + r) + 1.0), fb)
    if clip:
        cl, ct, cr, cb = bm.clip
        left, top = max(left, cl), max(top, ct)
        right, bottom = min(right, cr), min(bottom, cb)
    if not (left < right and top < bottom):
        return None
    return math.floor(left), math.floor(top), math.floor(right), math.floor(bottom)


def channel(c, k):
    return (c >> (8 * k)) & 0xFF


def circle(bm, clip, cx, cy, r, ring, colour, mode, source, gs, sc, ge, ec, clear):
    area = sample_area(bm, clip, cx, cy, r)
    if area is None:
        return
    x0, y0, x1, y1 = area
    rgb = colour & 0xFFFFFF
    a = colour >> 24
    slope = [0.0, 0.0, 0.0]
    if source > 0:
        span = f32(ge - gs)
        for k in range(3):
            diff = float(channel(ec, k) - channel(sc, k))
            slope[k] = f32(diff / span) if span != 0 else 0.0

    def source_colour(x, y):
        if source == 1:
            s = y
        elif source == 2:
            s = x
        elif source == 3:
            s = f32(x + y)
        elif source == 4:
            s = f32(x - y)
        else:
            return rgb
        if s < gs:
            return sc & 0xFFFFFF
        if s > ge:
            return ec & 0xFFFFFF
        out = 0
        for k in range(3):
            v = f32(channel(sc, k) + f32(f32(s - gs) * slope[k]))
            out |= trunc255(v) << (8 * k)
        return out

    def source_alpha(cov):
        if source == 0:
            return (cov * a) >> 8
        if 1 <= source <= 4:
            return (cov * (sc >> 24)) >> 8
        return cov

    ri = f32(r - ring)
    for py in range(y0, y1):
        y = py + 0.5
        for px in range(x0, x1):
            x = px + 0.5
            d = distance(x, y, cx, cy)
            outside = d > f32(r + 0.5)
            if ring < 0:
                if mode == 0:
                    fill_pixel(bm, px, py, 0, 0 if outside else rgb | (rising(d, r) << 24))
                elif mode == 1:
                    if outside:
                        continue
                    alpha = a if d <= f32(r - 0.5) else (rising(d, r) * a) >> 8
                    fill_pixel(bm, px, py, 1, rgb | (alpha << 24))
                else:
                    fill_pixel(bm, px, py, mode, 0 if outside else falling(d, r) << 24)
                continue
            if outside:
                if mode != 1:
                    fill_pixel(bm, px, py, 0, 0)
                continue
            if d < f32(ri - 0.5):
                if clear:
                    fill_pixel(bm, px, py, 0, 0)
                continue
            inner = False
            if d > f32(r - 0.5):
                cov = falling(d, r)
            elif d < f32(ri + 0.5):
                cov = 255 - trunc255(f32(f32(f32(ri + 0.5) - d) * 255.0))
                inner = True
            else:
                cov = 255
            if inner and mode == 0 and not clear:
                fill_pixel(bm, px, py, 1, rgb | (cov << 24))
            else:
                fill_pixel(bm, px, py, mode, source_colour(x, y) | (source_alpha(cov) << 24))


def copy_colours(bm, clip, cx, cy, r, ring):
    area = sample_area(bm, clip, cx, cy, r)
    if area is None:
        return
    x0, y0, x1, y1 = area
    sx = f32(cx - 1.0) if ring < 0 else cx
    for py in range(y0, y1):
        rgb = bm.get_point(sx, float(py)) & 0xFFFFFF
        for px in range(x0, x1):
            d = distance(px + 0.5, py + 0.5, cx, cy)
            if d > f32(r + 0.5):
                continue
            fill_pixel(bm, px, py, 1, rgb | (rising(d, r) << 24))


def writable_area(bm):
    """Whole pixels a one-pixel fill may write: clip and frame, rounded out."""
    return covered_area(bm, bm.frame())


def grid(start, end, lo, hi):
    """Samples start + i (i = 0, 1, ...) below end whose pixel lies in [lo, hi)."""
    i = max(0, math.floor(lo - start) - 2)
    while True:
        v = f32(start + i)
        if not (v < end) or v >= hi + 1:
            return
        if lo <= math.floor(v) < hi:
            yield v
        i += 1


def shade(c, dh, r):
    if dh > r:
        k = min(255, int(f32(f32(dh - r) * 30.0)))
        return (c * (256 - k)) >> 8
    q = f32(f32(f32(3.0 * dh) / r) + 0.5) if r > 0 else 0.5
    q = f32(1.0 / q)
    q = f32(q - f32(0.3))
    q = min(1.0, q)
    k = 0 if q < 0 else int(f32(q * 250.0))
    return (c * (256 - k) + 255 * k) >> 8


def disc(bm, cx, cy, r, colour, shaded):
    left, top = f32(f32(cx - r) - 1.0), f32(f32(cy - r) - 1.0)
    right, bottom = f32(f32(cx + r) + 1.0), f32(f32(cy + r) + 1.0)
    if not (bottom > top and right > left):
        return
    area = writable_area(bm)
    if area is None:
        return
    wl, wt, wr, wb = area
    hx = f32(cx - f32(f32(0.3) * r))
    hy = f32(cy - f32(f32(0.3) * r))
    for y in grid(top, bottom, wt, wb):
        for x in grid(left, right, wl, wr):
            d = distance(x, y, cx, cy)
            if d > f32(r + 0.5):
                continue
            rgb = colour & 0xFFFFFF
            if shaded:
                dh = distance(x, y, hx, hy)
                rgb = 0
                for shift in (0, 8, 16):
                    rgb |= shade((colour >> shift) & 0xFF, dh, r) << shift
            fill_pixel(bm, math.floor(x), math.floor(y), 1, rgb | (falling(d, r) << 24))


TWO_PI_F = f32(2 * math.pi)


def sweep(bm, clip, cx, cy, span, end, colour, outside, rates):
    left, top, right, bottom = bm.frame()
    if clip:
        cl, ct, cr, cb = bm.clip
        left, top = max(left, cl), max(top, ct)
        right, bottom = min(right, cr), min(bottom, cb)
    if not (left < right and top < bottom):
        return
    x0, y0 = math.floor(left), math.floor(top)
    x1, y1 = math.floor(right), math.floor(bottom)
    start = f32(end - span)
    wrapped_start = end - span + 2 * math.pi
    wrapped_end = end + 2 * math.pi
    channels = [(colour >> shift) & 0xFF for shift in (24, 16, 8, 0)]
    for py in range(y0, y1):
        dy = f32(py + 0.5 - cy)
        for px in range(x0, x1):
            dx = f32(px + 0.5 - cx)
            theta = f32(math.atan2(dy, dx))
            if theta < 0:
                theta = f32(theta + TWO_PI_F)
            elif theta > TWO_PI_F:
                theta = f32(theta - TWO_PI_F)
            if start <= theta < end or wrapped_start <= theta < wrapped_end:
                t = f32(end - theta)
                if t < 0:
                    t = f32(t + TWO_PI_F)
                elif t > TWO_PI_F:
                    t = f32(t - TWO_PI_F)
                word = 0
                for c, rate in zip(channels, rates):
                    word = (word << 8) | trunc255(f32(c + f32(t * rate)))
            else:
                word = outside
            fill_pixel(bm, px, py, 0, word)


def run(script):
    bm = None
    for line in script.splitlines():
        w = line.split()
        if not w:
            continue
        op, args = w[0], w[1:]
        if op == "bitmap":
            ox, oy, width, height = (int(v) for v in args[:4])
            bm = Bitmap(float(ox), float(oy), width, height, tuple(f32(float(v)) for v in args[4:8]))
        elif op == "clip":
            bm.clip = tuple(f32(float(v)) for v in args[:4])
        elif op == "rect":
            l, t, r, b = (f32(float(v)) for v in args[:4])
            fill_rect(bm, (l, t, r, b), int(args[4]), int(args[5], 16))
        elif op == "circle":
            circle(bm, args[0] == "1", f32(float(args[1])), f32(float(args[2])),
                   f32(float(args[3])), f32(float(args[4])), int(args[5], 16), int(args[6]),
                   int(args[7]), f32(float(args[8])), int(args[9], 16), f32(float(args[10])),
                   int(args[11], 16), args[12] == "1")
        elif op == "copy":
            copy_colours(bm, args[0] == "1", f32(float(args[1])), f32(float(args[2])),
                         f32(float(args[3])), f32(float(args[4])))
        elif op in ("border", "hatch"):
            l, t, r, b = (f32(float(v)) for v in args[:4])
            if op == "border":
                border(bm, (l, t, r, b), int(args[4]), int(args[5], 16))
            else:
                hatch(bm, (l, t, r, b), int(args[4]), int(args[5], 16), args[6] == "1")
        elif op in ("plot", "plotx", "ploty"):
            x, y = f32(float(args[0])), f32(float(args[1]))
            mode, colour = int(args[2]), int(args[3], 16)
            if op == "plot":
                plot(bm, x, y, mode, colour)
            else:
                plot_antialias(bm, x, y, mode, colour, op == "plotx")
        elif op == "disc":
            disc(bm, f32(float(args[0])), f32(float(args[1])), f32(float(args[2])),
                 int(args[3], 16), args[4] == "1")
        elif op == "sweep":
            sweep(bm, args[0] == "1", *(f32(float(v)) for v in args[1:5]), int(args[5], 16),
                  int(args[6], 16), [f32(float(v)) for v in (args[10], args[7], args[8], args[9])])
        else:
            raise SystemExit("unknown operation " + op)
    return bm


def main(run_scene=run):
    """The command line of this and the scripts built on it."""
    with open(sys.argv[1]) as f:
        bm = run_scene(f.read())
    with open(sys.argv[2], "wb") as out:
        out.write(struct.pack("<%dI" % len(bm.px), *bm.px))
    if len(sys.argv) > 4:
        with open(sys.argv[3], "rb") as f:
            data = f.read()
        ours = list(struct.unpack("<%dI" % (len(data) // 4), data))
        if len(ours) != len(bm.px):
            raise SystemExit("size differs")
        png_util.write_comparison(sys.argv[4], bm.w, bm.h, ours, bm.px)


if __name__ == "__main__":
    main()
