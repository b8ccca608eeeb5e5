#!/usr/bin/env python3
"""Independent reference for compositing a window's layers onto the drawing
of its main tree, written from the rendering rules: layers in list order;
a dimming layer covers the render area with black at alpha
int(opacity x 255) (fill mode 1, limited to the clipping rectangle, which
is the area); any other layer is blended block-wise from its own bitmap over
area = render rect & layer frame (a negative left or top becomes 0) with the
image copy's blending at global alpha int(opacity x 255). The pixel rules
come from the drawing references of tests/RenderingKit/data.

Input (little-endian): render rect L T R B (float32); main bitmap W H
(int32) and W x H words; layer count (int32); per layer: dim (int32),
opacity (float32), and for a non-dimming layer its frame L T R B (float32),
its bitmap origin X Y (float32), W H (int32) and W x H words.

Usage: composite_reference.py SCENE.bin OUT.bin (OUT: the window's words).
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "RenderingKit", "data"))
from copies_reference import image_pixel  # noqa: E402
from raster_reference import apply_mode  # noqa: E402


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values

    def bitmap(self):
        w, h = self.take("2i")
        return w, h, list(self.take("%dI" % (w * h)))


def intersect(a, b):
    """Overlap of two valid rectangles; None when they do not overlap."""
    if not (a[2] >= a[0] and a[3] >= a[1] and b[2] >= b[0] and b[3] >= b[1]):
        return None
    l, t, r, bt = max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3])
    if not (r > l and bt > t):
        return None
    return (l, t, r, bt)


def main():
    with open(sys.argv[1], "rb") as f:
        rd = Reader(f.read())
    rect = rd.take("4f")
    width, height, px = rd.bitmap()
    (count,) = rd.take("i")
    for _ in range(count):
        (dim,) = rd.take("i")
        (opacity,) = rd.take("f")
        alpha = int(f32(opacity * 255.0))
        if dim:
            # Limited to the clipping rectangle (the area), rounded outward.
            l, t = max(0, math.floor(rect[0])), max(0, math.floor(rect[1]))
            r, b = min(width, math.ceil(rect[2])), min(height, math.ceil(rect[3]))
            for y in range(t, b):
                for x in range(l, r):
                    px[y * width + x] = apply_mode(px[y * width + x], 1, alpha << 24)
            continue
        frame = rd.take("4f")
        ox, oy = rd.take("2f")
        lw, lh, lpx = rd.bitmap()
        area = intersect(rect, frame)
        if area is None:
            continue
        area = (max(0.0, area[0]), max(0.0, area[1]), area[2], area[3])
        sr, sc = int(f32(area[1] - oy)), int(f32(area[0] - ox))
        dr, dc = int(area[1]), int(area[0])
        bw, bh = int(f32(area[2] - area[0])), int(f32(area[3] - area[1]))
        for y in range(bh):
            for x in range(bw):
                i = (dr + y) * width + dc + x
                px[i] = image_pixel(px[i], lpx[(sr + y) * lw + sc + x], True, alpha)
    with open(sys.argv[2], "wb") as out:
        out.write(struct.pack("<%dI" % len(px), *px))


if __name__ == "__main__":
    main()
