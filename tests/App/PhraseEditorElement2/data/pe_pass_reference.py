#!/usr/bin/python3
"""Independent reference for the phrase editor's grid painter and keyboard
bands, written from the drawing rules alone. Prints the expected bitmap, one
line per pixel row of hexadecimal 0xAARRGGBB words.

  grid W H BG LEFT TOP RIGHT BOTTOM BEATWIDTH GRID BEATCOLOUR GRIDCOLOUR
  keys W H BG X Y FRAMEH MARGIN ROWH LOWEST OFFSET WIDTH
      (keyboard rows; a line "text Y0 Y1" follows for every C row, whose
       right half carries a note name the test does not compare)
"""
import math
import sys


def blend(d, s):
    a = (s >> 24) & 0xFF
    out = 0
    for shift in (0, 8, 16):
        dc = (d >> shift) & 0xFF
        sc = (s >> shift) & 0xFF
        out |= (dc + math.floor((sc - dc) * a / 256)) << shift
    da = (d >> 24) & 0xFF
    out |= (da + math.floor((255 - da) * a / 256)) << 24
    return out


def fill(pixels, w, h, left, top, right, bottom, colour, blended=False):
    left = max(0, math.floor(left))
    top = max(0, math.floor(top))
    right = min(w, math.ceil(right))
    bottom = min(h, math.ceil(bottom))
    for y in range(top, bottom):
        for x in range(left, right):
            pixels[y][x] = blend(pixels[y][x], colour) if blended else colour


def grid(args):
    w, h = int(args[0]), int(args[1])
    bg = int(args[2], 0)
    left, top, right, bottom = (float(v) for v in args[3:7])
    bw = float(args[7])
    g = int(args[8])
    beat, other = int(args[9], 0), int(args[10], 0)
    pixels = [[bg] * w for _ in range(h)]
    n = 1 if g >= 256 else g and 256 // g
    if g == 42:
        d, k = bw / 6, 6
    elif g == 85:
        d, k = bw / 3, 3
    elif g == 170:
        d, k = bw * 2 / 3, 3
    else:
        d, k = g / 256 * bw, n
    while d < 8:
        if k in (3, 6):
            d, k = d * k, 1
        else:
            d = d * 2
            if k >= 2:
                k //= 2
    o = 0.0
    if left < 0:
        period = k * d
        if g in (42, 85):
            period = 256 * bw
        elif g == 170:
            period = 512 * bw
        o = math.floor(-left / period) * period
    i = 0
    while o <= right - left:
        x = math.floor(o + 0.5) + left
        fill(pixels, w, h, x, top, x + 1, bottom, beat if i % k == 0 else other, True)
        o += d
        i += 1
    return pixels, []


BLACK = (1, 3, 6, 8, 10)


def keys(args):
    w, h = int(args[0]), int(args[1])
    bg = int(args[2], 0)
    x, y, frame_h, m, rowh = (float(v) for v in args[3:8])
    lowest, offset = int(args[8]), float(args[9])
    width = float(args[10])
    pixels = [[bg] * w for _ in range(h)]
    texts = []
    if rowh < 1:
        return pixels, texts
    d = min(width, 6 * rowh)
    r = x + m
    n = lowest - 1
    while True:
        bottom = y + frame_h - m - math.floor((n - lowest) * rowh + offset)
        if bottom < y:
            break
        t = bottom - rowh
        p = (n + 120) % 12
        black = p in BLACK
        in_range = 0 <= n <= 127
        if black:
            body = 0xFF111111 if in_range else 0xFF884444
            sep = 0xFF999999
        else:
            body = 0xFFFFFFFF if in_range else 0xFFFFAAAA
            sep = 0xFFBBBBBB
        if rowh <= 2:
            fill(pixels, w, h, r - d, t, r, t + rowh, body)
        else:
            fill(pixels, w, h, r - d, t, r, t + rowh - 1, body)
            fill(pixels, w, h, r - d, t + rowh - 1, r, t + rowh, sep)
            if p == 0:
                texts.append((int(t), int(t + rowh)))
        n += 1
    return pixels, texts


def main():
    kind, args = sys.argv[1], sys.argv[2:]
    pixels, texts = {"grid": grid, "keys": keys}[kind](args)
    for row in pixels:
        print(" ".join("%08X" % v for v in row))
    for top, bottom in texts:
        print("text %d %d" % (top, bottom))


main()
