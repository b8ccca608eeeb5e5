#!/usr/bin/env python3
"""Independent reference of the two level meters' pixels (glyphs aside).

Single-precision steps are rounded to float32 as the meter computes them.

Commands (all numbers decimal, colours printed as 8 hex digits per pixel,
one line per row, pixels separated by spaces):
  bars W H LEVEL_L PEAK_L LEVEL_R PEAK_R
      the rows of both bars (upper bar first, then lower bar), each B + 1
      pixels wide from the bar area's left edge
  strip W H CLIP LOWEST HIGHEST GAIN1 GAIN2
      every row of a W x H rectangle drawn by the strip painter
"""
import math
import struct
import sys

BACK = 0xFF000000
SEGMENT = 0xFF00B200
PEAK = 0x8032FF00


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def pcm_to_db(level):
    level = f32(level)
    if not level >= f32(0.0001):
        return 1000.0
    if math.isinf(level):
        return 0.0
    return f32(20.0 * f32(math.log10(f32(1.0 / level))))


def segments(level, n, lo, hi):
    value = (1.0 - 0.0333 * pcm_to_db(level)) * n
    if not value >= lo:
        return lo
    if value >= hi:
        return hi
    return int(value)


def blend(d, s):
    """Fill mode 1: colour channels towards s by its alpha, alpha towards 255."""
    a = s >> 24
    out = 0
    for shift in (0, 8, 16):
        dc, sc = (d >> shift) & 0xFF, (s >> shift) & 0xFF
        out |= (dc + (sc - dc) * a // 256) << shift
    da = d >> 24
    return out | ((da + (255 - da) * a // 256) << 24)


def bars(w, h, levels):
    if w < 1 or h < 3:
        return []
    n = (w - 1) // 4 if w >= 1 else 0
    length = n * 4
    hh = (h - 3) // 2
    e = hh * 2
    row_counts = (hh + 1, e - hh)  # upper [0, hh + 1), lower [hh + 2, e + 2)
    out = []
    for bar, rows in enumerate(row_counts):
        level, peak = levels[2 * bar], levels[2 * bar + 1]
        row = [BACK] * (length + 1)
        if n >= 1:
            for k in range(segments(level, n, 1, n)):
                for x in range(4 * k, 4 * k + 3):
                    row[x] = SEGMENT
            p = segments(peak, n, 1, n)
            p = n - 1 if p >= n else p
            for x in range(4 * p, 4 * p + 3):
                row[x] = blend(row[x], PEAK)
        out += [row] * rows
    return out


def overlay(base, over):
    a = over >> 24
    out = base & 0xFF000000
    for shift in (0, 8, 16):
        b, o = (base >> shift) & 0xFF, (over >> shift) & 0xFF
        out |= ((o * a + b * (256 - a)) >> 8) << shift
    return out


def ramp(db):
    if db < -12:
        return 0xFF00FF00
    if db < -6:
        return overlay(0xFF00FF00, int(f32(f32(db + 12) * f32(42.4))) << 24 | 0xFFFF00)
    if db < 0:
        return overlay(0xFFFFFF00, int(f32(f32(db + 6) * f32(42.4))) << 24 | 0xFF0000)
    return 0xFFFF0000


def gain_to_db(gain, floor):
    gain = f32(gain)
    if not gain > 0:
        return floor
    db = f32(20.0 * f32(math.log10(gain)))
    return db if db > floor else floor


def nan_safe(db, lowest):
    return lowest if math.isnan(db) else db


def strip(w, h, clip, lowest, highest, g1, g2):
    lowest, highest = f32(lowest), f32(highest)
    grid = [[0xFF000000] * w for _ in range(h)]
    if clip:
        for y in range(h):
            for x in range(max(0, w - 2), w):
                grid[y][x] = 0xFFFF0000
    rng = f32(highest - lowest)
    if not rng > 0 or w < 1:
        return grid
    half = (h - 1) // 2

    def count(g):
        db = nan_safe(gain_to_db(g, lowest), lowest)
        c = math.floor(w * f32(min(highest, max(lowest, db)) - lowest) / rng + 0.5)
        return max(0, min(w, c))

    for c, top, bottom in ((count(g1), 0, half), (count(g2), half + 1, 1 + 2 * half)):
        for x in range(c):
            db = f32(lowest + f32(f32(f32(x) * rng) / w))
            for y in range(top, bottom):
                grid[y][x] = ramp(db)
    return grid


def main():
    cmd = sys.argv[1]
    if cmd == "bars":
        w, h = int(sys.argv[2]), int(sys.argv[3])
        grid = bars(w, h, [float(v) for v in sys.argv[4:8]])
    elif cmd == "strip":
        a = sys.argv[2:]
        grid = strip(int(a[0]), int(a[1]), a[2] == "1", float(a[3]), float(a[4]), float(a[5]), float(a[6]))
    else:
        raise SystemExit("unknown command")
    print("\n".join(" ".join("%08x" % p for p in row) for row in grid))


if __name__ == "__main__":
    main()
