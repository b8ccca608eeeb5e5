#!/usr/bin/env python3
"""Independent reference for image copies, the box blur, greyscale and
nearest-neighbour scaling.

Written from the drawing rules, not from the C++ code. Reads a scene script
(one operation per line), carries it out on bitmaps filled with a seeded
pattern and writes every bitmap's pixels, in creation order, as raw
little-endian 32-bit words (a coverage map's bytes are written one per word).

Script lines (numbers in decimal, colours in hex; rectangles L T R B):
  bitmap ID OX OY W H CL CT CR CB BPP SEED
  copy DST SRC L T R B MODE GLOBAL   image copy, GLOBAL 255 = no global opacity
  pixelmap DST COV L T R B COLOUR    colour through a coverage map
  noalpha DST SRC L T R B            blue, green and red only
  alphaonly DST SRC L T R B          alpha only
  blur ID L T R B RADIUS             in place
  blur2 DST SRC L T R B RADIUS       source region blurred into the destination
  grey ID L T R B
  scale DST SRC                      whole source onto the whole destination

Usage: copies_reference.py SCRIPT OUT.bin [OURS.bin PNGPREFIX]
With OURS.bin, also writes PNGPREFIX-<id>-ours.png, -reference.png and
-diff.png for every colour bitmap.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import png_util  # noqa: E402


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def pattern(x, y, seed):
    v = (x * 73856093 ^ y * 19349663 ^ seed * 83492791) & 0xFFFFFFFF
    v = ((v ^ (v >> 13)) * 0x5BD1E995) & 0xFFFFFFFF
    return v ^ (v >> 15)


class Bitmap:
    def __init__(self, ox, oy, w, h, clip, bpp, seed):
        self.ox, self.oy, self.w, self.h = ox, oy, w, h
        self.clip = clip
        self.bpp = bpp
        mask = 0xFFFFFFFF if bpp == 4 else 0xFF
        self.px = [pattern(x, y, seed) & mask for y in range(h) for x in range(w)]

    def frame(self):
        return (self.ox, self.oy, f32(self.ox + self.w), f32(self.oy + self.h))

    def index(self, x, y):
        """Index of the whole pixel at user coordinates (x, y)."""
        return (y - int(self.oy)) * self.w + (x - int(self.ox))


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


def overlap(a, b):
    """Rectangle intersection; touching edges do not overlap."""
    if a is None or b is None:
        return None
    l, t = max(a[0], b[0]), max(a[1], b[1])
    r, bt = min(a[2], b[2]), min(a[3], b[3])
    if not (r > l and bt > t):
        return None
    return (l, t, r, bt)


def channels(p):
    return [(p >> (8 * k)) & 0xFF for k in range(4)]


def pack(cs):
    return sum(c << (8 * k) for k, c in enumerate(cs))


def step(d, s, f):
    """d + floor((s - d) x f / 256), every channel alike."""
    return pack([dc + ((sc - dc) * f) // 256 for sc, dc in zip(channels(s), channels(d))])


def blend_global(d, s, g):
    w = (((s >> 24) * g) % 65536) >> 1
    return pack([dc + ((sc - dc) * w) // 32768 for sc, dc in zip(channels(s), channels(d))])


def image_pixel(d, s, blend, g):
    full = (g & 0xFF) == 255
    if blend:
        return step(d, s, s >> 24) if full else blend_global(d, s, g)
    return s if full else blend_global(d, s, g)


def coverage_pixel(d, c, colour):
    a = colour >> 24
    e = (c * a) >> 8
    return step(d, (colour & 0xFFFFFF) | ((a | e) << 24), e)


def rect_copy(dst, src, rect, combine):
    """Destination pixels of the rectangle, clipped on both bitmaps; the
    rectangle's top-left corner shows the source's clipping corner."""
    area = covered_area(dst, rect)
    if area is None:
        return
    dx = f32(src.clip[0] - rect[0])
    dy = f32(src.clip[1] - rect[1])
    wanted = (f32(area[0] + dx), f32(area[1] + dy), f32(area[2] + dx), f32(area[3] + dy))
    held = covered_area(src, wanted)
    if held is None:
        return
    x0, y0 = math.floor(wanted[0]), math.floor(wanted[1])
    for y in range(area[1], area[3]):
        sy = y0 + (y - area[1])
        if not held[1] <= sy < held[3]:
            continue
        for x in range(area[0], area[2]):
            sx = x0 + (x - area[0])
            if not held[0] <= sx < held[2]:
                continue
            i = dst.index(x, y)
            dst.px[i] = combine(dst.px[i], src.px[src.index(sx, sy)])


RECIPROCAL = [65536] + [65536 // n for n in range(1, 512)]


def average(values):
    n = len(values)
    out = 0
    for k in range(4):
        s = sum((v >> (8 * k)) & 0xFF for v in values)
        a = ((s // 2) * RECIPROCAL[n]) // 32768
        if k in (0, 1):  # blue and green lose their lowest bit
            a &= ~1
        out |= a << (8 * k)
    return out


def blur_line(values, kernel):
    n = len(values)
    if kernel <= 1:
        return list(values)
    if n < min(kernel, 255):
        half = n >> 1
    else:
        half = kernel // 2 if kernel < 256 else 127
    # Window of output x: x - half + 1 .. x + half, cut at the ends.
    return [average(values[max(0, x - half + 1):min(n, x + half + 1)]) for x in range(n)]


def blur_region(rows, kernel):
    horizontal = [blur_line(r, kernel) for r in rows]
    columns = [blur_line([r[x] for r in horizontal], kernel) for x in range(len(rows[0]))]
    return [[columns[x][y] for x in range(len(rows[0]))] for y in range(len(rows))]


def blur(bm, rect, radius):
    if radius <= 0:
        return
    area = covered_area(bm, rect)
    if area is None:
        return
    write_region(bm, area, blur_region(read_region(bm, area), radius + 2))


def blur2(dst, src, rect, radius):
    if radius <= 0:
        rect_copy(dst, src, rect, lambda d, s: step(d, s, s >> 24))
        return
    wanted = overlap(overlap(rect, src.clip), src.frame())
    if wanted is None:
        return
    area = covered_area(dst, wanted)
    if area is None:
        return
    area = covered_area(src, area)
    if area is None:
        return
    write_region(dst, area, blur_region(read_region(src, area), radius + 2))


def read_region(bm, area):
    return [[bm.px[bm.index(x, y)] for x in range(area[0], area[2])]
            for y in range(area[1], area[3])]


def write_region(bm, area, rows):
    for y in range(area[1], area[3]):
        for x in range(area[0], area[2]):
            bm.px[bm.index(x, y)] = rows[y - area[1]][x - area[0]]


def grey(bm, rect):
    area = covered_area(bm, rect)
    if area is None:
        return
    for y in range(area[1], area[3]):
        for x in range(area[0], area[2]):
            i = bm.index(x, y)
            p = bm.px[i]
            g = (76 * ((p >> 16) & 0xFF) + 152 * ((p >> 8) & 0xFF) + 28 * (p & 0xFF)) >> 8
            bm.px[i] = 0xFF000000 | (g << 16) | (g << 8) | g


def scale(dst, src):
    xstep = src.w * 65536 // dst.w
    ystep = src.h * 65536 // dst.h
    row, fraction = 0, 0
    for y in range(dst.h):
        for i in range(dst.w):
            dst.px[y * dst.w + i] = src.px[row * src.w + ((i * xstep) >> 16)]
        row += (ystep + fraction) >> 16
        fraction = (fraction + ystep) % 65536


def run(script):
    bitmaps = {}
    order = []

    def rect(args):
        return tuple(f32(float(v)) for v in args[:4])

    for line in script.splitlines():
        w = line.split()
        if not w:
            continue
        op, args = w[0], w[1:]
        if op == "bitmap":
            ox, oy, width, height = (int(v) for v in args[1:5])
            bm = Bitmap(float(ox), float(oy), width, height,
                        tuple(f32(float(v)) for v in args[5:9]), int(args[9]), int(args[10]))
            bitmaps[args[0]] = bm
            order.append(args[0])
        elif op == "copy":
            mode, g = int(args[6]), int(args[7])
            rect_copy(bitmaps[args[0]], bitmaps[args[1]], rect(args[2:]),
                      lambda d, s: image_pixel(d, s, mode == 1, g))
        elif op == "pixelmap":
            colour = int(args[6], 16)
            rect_copy(bitmaps[args[0]], bitmaps[args[1]], rect(args[2:]),
                      lambda d, c: coverage_pixel(d, c, colour))
        elif op == "noalpha":
            rect_copy(bitmaps[args[0]], bitmaps[args[1]], rect(args[2:]),
                      lambda d, s: (d & 0xFF000000) | (s & 0xFFFFFF))
        elif op == "alphaonly":
            rect_copy(bitmaps[args[0]], bitmaps[args[1]], rect(args[2:]),
                      lambda d, s: (d & 0xFFFFFF) | (s & 0xFF000000))
        elif op == "blur":
            blur(bitmaps[args[0]], rect(args[1:]), int(args[5]))
        elif op == "blur2":
            blur2(bitmaps[args[0]], bitmaps[args[1]], rect(args[2:]), int(args[6]))
        elif op == "grey":
            grey(bitmaps[args[0]], rect(args[1:]))
        elif op == "scale":
            scale(bitmaps[args[0]], bitmaps[args[1]])
        else:
            raise SystemExit("unknown operation " + op)
    return [(name, bitmaps[name]) for name in order]


def main():
    with open(sys.argv[1]) as f:
        bitmaps = run(f.read())
    words = [p for _, bm in bitmaps for p in bm.px]
    with open(sys.argv[2], "wb") as out:
        out.write(struct.pack("<%dI" % len(words), *words))
    if len(sys.argv) > 4:
        with open(sys.argv[3], "rb") as f:
            data = f.read()
        ours = list(struct.unpack("<%dI" % (len(data) // 4), data))
        if len(ours) != len(words):
            raise SystemExit("size differs")
        start = 0
        for name, bm in bitmaps:
            count = len(bm.px)
            mine, theirs = ours[start:start + count], bm.px
            start += count
            if bm.bpp != 4:
                continue
            png_util.write_comparison("%s-%s" % (sys.argv[4], name), bm.w, bm.h, mine, theirs)


if __name__ == "__main__":
    main()
