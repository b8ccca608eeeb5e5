#!/usr/bin/env python3
"""The pixels of an on-screen keyboard without texts, written from the
drawing rules: octaves left to right from the C of the lowest note's octave,
in each first the white keys (fill W wide, then a 0xFFAAAAAA line at their
left edge), then the black keys (fill from boundary - B//2 to boundary +
B//2 + 1, floor(0.66 h) long; when B >= 4 an edge line at l + q and a
vertical gradient from the first highlight at the top to the second at
y2 = floor(0.66 h) - 2q over l + 1 + q .. r - q, q = B // 4, in 16.16 fixed
point). Keys above the maximum are not drawn.

Colours: selected keys take their own colour or the selection colour, others
white or black; the base and then the bass note (without own colour) take
theirs; a disabled keyboard blends every channel halfway to white.
Highlights: H1 = overlay 0x80 white, H2 = overlay 0x30 white, edge H1; the
base note's edge is H2 and both highlights the base colour, then likewise
the bass note.

Usage: keyboard_pixels.py MIN MAX HEIGHT SELW SELB BASEW BASEB BASSW BASSB
       BASE BASS DISABLED NOTES OWN
NOTES: comma-separated selected notes; OWN: note=colour pairs (hex).
Prints HEIGHT rows of WIDTH pixels in hex ARGB."""
import math
import sys

WHITE = [0, 2, 4, 5, 7, 9, 11]
BLACK = [(1, 1), (3, 2), (6, 4), (8, 5), (10, 6)]
LINE = 0xFFAAAAAA


def overlay(base, over):
    a = over >> 24
    out = base & 0xFF000000
    for shift in (0, 8, 16):
        u = (base >> shift) & 0xFF
        t = (over >> shift) & 0xFF
        out |= ((t * a + u * (256 - a)) >> 8) << shift
    return out


def disabled(c):
    out = 0xFF000000
    for shift in (0, 8, 16):
        out |= ((((c >> shift) & 0xFF) + 255) // 2) << shift
    return out


def main():
    a = sys.argv[1:]
    lo, hi, h = int(a[0]), int(a[1]), int(a[2])
    selw, selb, basew, baseb, bassw, bassb = (int(x, 16) for x in a[3:9])
    base, bass, off = int(a[9]), int(a[10]), a[11] == "1"
    selected = {int(n) for n in a[12].split(",") if n}
    own = {}
    for pair in a[13].split(","):
        if pair:
            n, c = pair.split("=")
            own[int(n)] = int(c, 16)
    w = h >> 2
    b = (3 * w) // 4
    octaves = hi // 12 - lo // 12 + 1
    width = 7 * w * octaves
    px = [[None] * width for _ in range(h)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(h, y1)):
            for x in range(max(0, x0), min(width, x1)):
                px[y][x] = "%08X" % colour

    def colour_of(note, black):
        c = 0xFF000000 if black else 0xFFFFFFFF
        if note in selected:
            c = own.get(note, 0) or (selb if black else selw)
        if note == base and not own.get(note, 0):
            c = baseb if black else basew
        if note == bass and not own.get(note, 0):
            c = bassb if black else bassw
        return disabled(c) if off else c

    black_bottom = math.floor(0.66 * h)
    for o in range(octaves):
        octave = lo // 12 + o
        x0 = 7 * w * o
        for i, pc in enumerate(WHITE):
            note = 12 * octave + pc
            if note > hi:
                break
            x = x0 + w * i
            fill(x, 0, x + w, h, colour_of(note, False) | 0xFF000000)
            fill(x, 0, x + 1, h, LINE)
        for pc, k in BLACK:
            note = 12 * octave + pc
            if note > hi:
                break
            boundary = x0 + w * k
            l, r = boundary - (b >> 1), boundary + (b >> 1) + 1
            c = colour_of(note, True)
            h1, h2 = overlay(c, 0x80FFFFFF), overlay(c, 0x30FFFFFF)
            edge = h1
            if note == base:
                edge = h2
                h1 = h2 = baseb
            if note == bass:
                edge = h2
                h1 = h2 = bassb
            fill(l, 0, r, black_bottom, c | 0xFF000000)
            if b >= 4:
                q = b >> 2
                y1, y2 = math.floor(0.5 * q), black_bottom - 2 * q
                fill(l + q, y1, l + q + 1, y2, edge)
                # 16.16 steps per row from the top (n = y2 rows), each
                # truncated towards zero, the channel the floor of the sum.
                n = y2 if y2 != 0 else 10
                for y in range(y1, y2):
                    g = 0
                    for shift in (0, 8, 16, 24):
                        c1 = (h1 >> shift) & 0xFF
                        c2 = (h2 >> shift) & 0xFF
                        d = (c2 - c1) * 65536
                        step = abs(d) // n * (1 if d >= 0 else -1)
                        g |= ((c1 * 65536 + y * step) >> 16) << shift
                    fill(l + 1 + q, y, r - q, y + 1, g)
    for row in px:
        print(" ".join(p if p is not None else "-" for p in row))


if __name__ == "__main__":
    main()
