#!/usr/bin/env python3
"""Independent reference for the scanline pixel kernels.

Written from the kernels' rules, not from the C++ code. Pixels are 32-bit
0xAARRGGBB words; every blending kernel treats blue, green, red and alpha
alike. For a source value s, a destination value d and an 8-bit weight f
the new value is d + floor((s - d) * f / 256), saturated to 0..255.

  fill       source (blue, green, red of the colour, 255), weight = colour alpha
  pixel      the same for one pixel
  alphaonly  the alpha byte becomes colour >> 24, the rest stays
  opaque     the pixel becomes the colour
  copy       the source image's pixel is copied
  blend      source image pixel, weight = its own alpha
  global     source image pixel, W = ((A * g) mod 65536) >> 1 and the new
             value d + floor((s - d) * W / 32768)
  cover      coverage byte c, e = (c * A) >> 8 with A the colour's alpha,
             source (blue, green, red of the colour, A | e), weight e
  scalar     32-bit words: pair1 = p & 0x00FF00FF, pair2 = (p >> 8) & 0x00FF00FF,
             new1 = (pair1 + (((colour & 0x00FF00FF) - pair1) * c >> 8)) & 0x00FF00FF,
             new2 = (c * (((colour >> 8) & 0x00FF00FF) - pair2) + pair2 * 256) & 0xFF00FF00,
             result new1 | new2

Script lines (numbers decimal, colours hexadecimal):
  image W H                 the destination (background pattern), a source
                            image and a coverage map, all W x H
  opaque X Y N COLOUR       N pixels from (X, Y) on; a run that passes the
  fill X Y N COLOUR         end of a row goes on at the next row's start,
  alphaonly X Y N COLOUR    as the kernels see one block of memory
  pixel X Y COLOUR
  copy SX SY X Y N          from the source image at (SX, SY)
  blend SX SY X Y N
  global SX SY X Y N G
  cover SX SY X Y N COLOUR  coverage from the map at (SX, SY)
  scalar SX SY X Y N COLOUR

Usage: kernel_reference.py SCRIPT OUT.bin [OURS.bin PNGPREFIX]
OUT.bin receives the destination's words (little-endian). With OURS.bin,
writes PNGPREFIX-reference.png and PNGPREFIX-diff.png.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import png_util  # noqa: E402

M32 = 0xFFFFFFFF


def background(x, y):
    return (((x * 37 + y * 11) & 0xFF) << 24 | ((x * 5) & 0xFF) << 16
            | ((y * 9) & 0xFF) << 8 | ((x * y) & 0xFF))


def source_pixel(x, y):
    # Columns 8k and 8k + 1 are fully transparent and fully opaque.
    alpha = (0, 255)[x % 8] if x % 8 < 2 else (x * 13 + y * 29) & 0xFF
    return (alpha << 24 | ((255 - x * 7) & 0xFF) << 16
            | ((x * y * 3) & 0xFF) << 8 | ((y * 23) & 0xFF))


def coverage_byte(x, y):
    # Columns 8k + 2 and 8k + 3 have no and full coverage.
    if x % 8 == 2:
        return 0
    if x % 8 == 3:
        return 255
    return (x * 19 + y * 7) & 0xFF


def channels(p):
    return [(p >> (8 * k)) & 0xFF for k in range(4)]  # blue, green, red, alpha


def word(ch):
    return ch[0] | ch[1] << 8 | ch[2] << 16 | ch[3] << 24


def sat(v):
    return 0 if v < 0 else 255 if v > 255 else v


def blend(d, s, f):
    """s and d as words; the weight f of 0..255 applies to all four."""
    return word([sat(dc + ((sc - dc) * f) // 256) for dc, sc in zip(channels(d), channels(s))])


def blend_global(d, s, g):
    w = ((((s >> 24) * g) % 65536) >> 1)
    return word([sat(dc + ((sc - dc) * w) // 32768) for dc, sc in zip(channels(d), channels(s))])


def blend_cover(d, c, colour):
    a = colour >> 24
    e = (c * a) >> 8
    src = (colour & 0x00FFFFFF) | ((a | e) << 24)
    return blend(d, src, e)


def blend_scalar(p, c, colour):
    pair1 = p & 0x00FF00FF
    pair2 = (p >> 8) & 0x00FF00FF
    new1 = ((pair1 + (((((colour & 0x00FF00FF) - pair1) & M32) * c & M32) >> 8)) & 0x00FF00FF)
    new2 = ((c * ((((colour >> 8) & 0x00FF00FF) - pair2) & M32) + pair2 * 256) & 0xFF00FF00)
    return new1 | new2


class Scene:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [background(x, y) for y in range(h) for x in range(w)]
        self.src = [source_pixel(x, y) for y in range(h) for x in range(w)]
        self.cov = [coverage_byte(x, y) for y in range(h) for x in range(w)]

    def run(self, x, y, n):
        start = y * self.w + x
        if x < 0 or y < 0 or n < 1 or start + n > self.w * self.h:
            raise SystemExit("run outside the image: %d %d %d" % (x, y, n))
        return range(start, start + n)


def run(script):
    sc = None
    for line in script.splitlines():
        w = line.split()
        if not w:
            continue
        op, a = w[0], w[1:]
        if op == "image":
            sc = Scene(int(a[0]), int(a[1]))
            continue
        if sc is None:
            raise SystemExit("no image before " + op)
        if op in ("opaque", "fill", "alphaonly"):
            colour = int(a[3], 16)
            for i in sc.run(int(a[0]), int(a[1]), int(a[2])):
                if op == "opaque":
                    sc.px[i] = colour
                elif op == "fill":
                    sc.px[i] = blend(sc.px[i], colour | 0xFF000000, colour >> 24)
                else:
                    sc.px[i] = (sc.px[i] & 0x00FFFFFF) | (colour & 0xFF000000)
        elif op == "pixel":
            colour = int(a[2], 16)
            for i in sc.run(int(a[0]), int(a[1]), 1):
                sc.px[i] = blend(sc.px[i], colour | 0xFF000000, colour >> 24)
        elif op in ("copy", "blend", "global", "cover", "scalar"):
            n = int(a[4])
            source = sc.run(int(a[0]), int(a[1]), n)
            target = sc.run(int(a[2]), int(a[3]), n)
            for si, di in zip(source, target):
                d = sc.px[di]
                if op == "copy":
                    sc.px[di] = sc.src[si]
                elif op == "blend":
                    sc.px[di] = blend(d, sc.src[si], sc.src[si] >> 24)
                elif op == "global":
                    sc.px[di] = blend_global(d, sc.src[si], int(a[5]))
                elif op == "cover":
                    sc.px[di] = blend_cover(d, sc.cov[si], int(a[5], 16))
                else:
                    sc.px[di] = blend_scalar(d, sc.cov[si], int(a[5], 16))
        else:
            raise SystemExit("unknown operation " + op)
    if sc is None:
        raise SystemExit("empty script")
    return sc


def main():
    with open(sys.argv[1]) as f:
        sc = run(f.read())
    with open(sys.argv[2], "wb") as out:
        out.write(struct.pack("<%dI" % len(sc.px), *sc.px))
    if len(sys.argv) > 4:
        with open(sys.argv[3], "rb") as f:
            data = f.read()
        ours = list(struct.unpack("<%dI" % (len(data) // 4), data))
        if len(ours) != len(sc.px):
            raise SystemExit("size differs")
        png_util.write_png(sys.argv[4] + "-reference.png", sc.w, sc.h, sc.px)
        png_util.write_diff_png(sys.argv[4] + "-diff.png", sc.w, sc.h, ours, sc.px)


if __name__ == "__main__":
    main()
