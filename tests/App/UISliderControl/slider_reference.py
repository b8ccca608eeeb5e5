#!/usr/bin/env python3
"""Independent reference of the slider bar's pixels, written from the
slider's drawing rules: knob offsets, the colour modes' strips and parts,
the bevel bands and the knob marks, composed over an opaque background with
the fill modes of the raster primitives (0 copies, 1 blends as
d + floor((s - d) * a / 256), alpha d + floor((255 - d) * a / 256)).

The rounded corners and the one-point edge belong to the rounded-rectangle
primitive, which has references of its own; their pixels are answered as
"not known" (rows within the corner radius of the bar's top and bottom
outside the strips, and the two edge columns).

Input: one line of key=value pairs (colours and floats as hex words, floats
as their 32-bit IEEE pattern). Output: for each pixel of the bar, row by
row, a little-endian word (the expected colour) and a byte: 0 not known,
1 exact, 2 within 2 per channel (the HCL strip, whose conversion runs in
single precision on our side).

Usage: slider_reference.py IN OUT
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def blend(d, s):
    a = s >> 24
    out = 0
    for shift in (0, 8, 16):
        dc = (d >> shift) & 0xFF
        sc = (s >> shift) & 0xFF
        out |= (dc + ((sc - dc) * a) // 256) << shift
    da = d >> 24
    out |= (da + ((255 - da) * a) // 256) << 24
    return out


def trunc_byte(x):
    if not x > 0:
        return 0
    if x >= 255:
        return 255
    return int(x)


def hsv_to_rgb(h, s, v):
    """Byte HSV, computed in single precision step by step."""
    if s == 0:
        return (0xFF << 24) | (v << 16) | (v << 8) | v
    hh = f32(f32(h * 6.0) / 255.0)
    i = int(hh)
    f = f32(hh - i)
    S = f32(s / 255.0)
    V = f32(v / 255.0)
    p = f32(V * f32(1.0 - S))
    q = f32(V * f32(1.0 - f32(S * f)))
    t = f32(V * f32(1.0 - f32(S * f32(1.0 - f))))
    r, g, b = {1: (q, V, p), 2: (p, V, t), 3: (p, q, V), 4: (t, p, V), 5: (V, p, q)}.get(
        i, (V, t, p))
    return (0xFF << 24) | (trunc_byte(f32(r * 255.0)) << 16) | (trunc_byte(f32(g * 255.0)) << 8) \
        | trunc_byte(f32(b * 255.0))


def srgb_to_linear(x):
    if x <= 0:
        return 0.0
    if x >= 1:
        return 1.0
    if x < 0.04045:
        return x / 12.92
    return ((x + 0.055) / 1.055) ** 2.4


def linear_to_srgb(x):
    if x <= 0:
        return 0.0
    if x >= 1:
        return 1.0
    if x < 0.0031308:
        return 12.92 * x
    return 1.055 * x ** (1 / 2.4) - 0.055


def hcl_of(argb):
    """OKLab polar form (the published matrices) of an opaque colour."""
    r, g, b = (srgb_to_linear(((argb >> s) & 0xFF) / 255.0) for s in (16, 8, 0))
    l = 0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b
    m = 0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b
    s = 0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b
    l_, m_, s_ = (math.copysign(abs(x) ** (1 / 3), x) for x in (l, m, s))
    L = 0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_
    A = 1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_
    B = 0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_
    return math.hypot(A, B), L


def hcl_to_argb(hue, chroma, lum):
    rad = hue * math.pi / 180
    a = chroma * math.cos(rad)
    b = chroma * math.sin(rad)
    l_ = lum + 0.3963377774 * a + 0.2158037573 * b
    m_ = lum - 0.1055613458 * a - 0.0638541728 * b
    s_ = lum - 0.0894841775 * a - 1.2914855480 * b
    l, m, s = l_ ** 3, m_ ** 3, s_ ** 3
    r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s
    g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s
    bl = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s
    return (0xFF << 24) | (trunc_byte(linear_to_srgb(r) * 255) << 16) | \
        (trunc_byte(linear_to_srgb(g) * 255) << 8) | trunc_byte(linear_to_srgb(bl) * 255)


def bits(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


def main():
    with open(sys.argv[1], encoding="ascii") as source:
        p = dict(item.split("=") for item in source.read().split())
    W, H, R = int(p["W"]), int(p["H"]), int(p["R"])
    mode = int(p["mode"])
    range_mode, two_sided = p["range"] == "1", p["twosided"] == "1"
    no_knobs = p["noknobs"] == "1"
    base = int(p["base"], 16)
    selected, track, variation = (int(p[k], 16) for k in ("selected", "track", "variation"))
    p1, p2 = int(p["p1"], 16), int(p["p2"], 16)
    pos, pos2 = bits(p["pos"]), bits(p["pos2"])
    if p["disabled"] == "1":
        selected, track, variation = ((c & 0xFFFFFF) | ((c >> 25) << 24)
                                      for c in (selected, track, variation))

    def clamp01(x):
        return 0.0 if not x > 0 else min(x, 1.0)

    k1 = math.floor(f32(f32(clamp01(pos) * W) + f32(0.4)))
    k2 = math.floor(f32(f32(clamp01(pos2) * W) + f32(0.4))) if (range_mode or two_sided) else k1

    # Coordinates relative to the bar's left and top. Rows 1 to H - 2 and
    # columns 1 to W - 2 are modelled; there the track (and every fill piece
    # drawn like it) covers a pixel for sure when the pixel lies in the
    # middle rows or away from the corner columns.
    colour = [[base] * W for _ in range(H)]
    known = [[0] * W for _ in range(H)]
    middle = range(R, H - R)
    inner = range(1, W - 1)
    strip_rows = range(1, H - 1)
    for y in strip_rows:
        for x in inner:
            if y in middle or R <= x < W - R:
                colour[y][x] = blend(base, track)
                known[y][x] = 1

    def paint(x, y, c, copy=False):
        if copy:
            colour[y][x] = c
            known[y][x] = 1
        else:
            colour[y][x] = blend(colour[y][x], c)

    def part(x, y, c):
        a = c >> 24
        if a == 0xFF:
            paint(x, y, c, True)
        elif a != 0:
            paint(x, y, c)

    if mode in (0, 6):
        for y in strip_rows:
            for x in inner:
                if x < k1:
                    paint(x, y, selected)
        if mode == 0 and range_mode:
            end = k2 if k2 > k1 else k1 + 2
            for y in strip_rows:
                for x in inner:
                    if k1 <= x < end:
                        paint(x, y, selected)
        if mode == 6:
            for y in strip_rows:
                for x in inner:
                    if x >= k2:
                        paint(x, y, variation)
    elif mode in (1, 2, 10):
        n = W - 2
        if mode == 10:
            chroma, lum = hcl_of(hsv_to_rgb(0, 80, 206))
        for i in range(n):
            if mode == 1:
                c = hsv_to_rgb(i * 256 // n, p1 & 0xFF, p2 & 0xFF)
            elif mode == 2:
                grey = i * 255 // (n - 1) if n > 1 else 0
                c = 0xFF000000 | (grey << 16) | (grey << 8) | grey
            else:
                c = hcl_to_argb(360.0 * i / n, chroma, lum)
            for y in strip_rows:
                paint(1 + i, y, c, True)
                if mode == 10:
                    known[y][1 + i] = 2
    elif mode in (3, 4, 5):
        right = W - 1
        x1 = min(1 + k1, right)
        x2 = min(1 + k2, right)
        if mode == 3:
            if range_mode:
                a, b = min(x1, x2), max(x1, x2)
                parts = [(1, a, track), (a, b, selected), (b, right, track)]
            else:
                parts = [(1, x1, track), (x1, right, track)]
        else:
            first = p1
            if mode == 5:
                if pos < 0:
                    first = 0xFFFF0000
                elif pos < 0.5:
                    first = overlay(0xFFFF0000, (int(f32(pos * 511.0)) << 24) | 0xFFE800)
                elif pos <= 1:
                    first = overlay(0xFFFFE800,
                                    (int(f32(f32(pos - 0.5) * 511.0)) << 24) | 0x5BEF71)
                else:
                    first = 0xFF5BEF71
            parts = [(1, x1, first), (x1, right, p2)]
        for start, end, c in parts:
            for x in range(start, end):
                for y in strip_rows:
                    part(x, y, c)
                if mode == 3:
                    for y in (1, 2):
                        if y < H - 1:
                            paint(x, y, 0x22000000)
                    paint(x, H - 2, 0x44FFFFFF)

    if mode != 0 and not no_knobs:
        def line(x, top, bottom, c):
            if 0 <= x < W:
                for y in range(top, bottom):
                    colour[y][x] = c
                    known[y][x] = 1
        x1 = 1 + k1
        if range_mode:
            x2 = 1 + k2
            line(x1 - 1, 2, H - 2, 0xFF666666)
            line(x2 + 1, 2, H - 2, 0xFF666666)
            line(x1, 1, H - 1, 0xFF000000)
            line(x2, 1, H - 1, 0xFF000000)
        else:
            line(x1 - 1, 2, H - 2, 0xFF666666)
            line(x1 + 1, 2, H - 2, 0xFF666666)
            line(x1, 1, H - 1, 0xFF000000)

    with open(sys.argv[2], "wb") as out:
        for y in range(H):
            for x in range(W):
                out.write(struct.pack("<IB", colour[y][x], known[y][x]))


def overlay(base, over):
    a = over >> 24
    out = base & 0xFF000000
    for shift in (0, 8, 16):
        u = (base >> shift) & 0xFF
        t = (over >> shift) & 0xFF
        out |= ((t * a + u * (256 - a)) >> 8) << shift
    return out


if __name__ == "__main__":
    main()
