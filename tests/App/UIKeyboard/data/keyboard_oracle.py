#!/usr/bin/env python3
"""The key under every pixel of an on-screen keyboard, written from the key
layout alone: white keys W = h >> 2 wide in whole octaves from the C of the
lowest note's octave, black keys B = 3W // 4 wide centred on the boundaries
C|D, D|E, F|G, G|A, A|B (boundary - B // 2 up to boundary + B // 2 + 1) and
L = 2h // 3 long.

Usage: keyboard_oracle.py MIN MAX HEIGHT WIDTH
Prints HEIGHT lines of WIDTH comma-separated notes (255 for none)."""
import sys

WHITE = [0, 2, 4, 5, 7, 9, 11]
BLACK = {1: 1, 3: 2, 6: 4, 8: 5, 10: 6}  # pitch class -> boundary index


def note_at(x, y, lo, hi, h):
    w = h >> 2
    b = (3 * w) // 4
    length = (2 * h) // 3
    base = 12 * (lo // 12)
    octave, xo = divmod(x, 7 * w)
    if y < length:
        # A black key covers [boundary - b//2, boundary + b//2 + 1) but the
        # white key's edge zones are b//2 wide on each side: the hit test
        # uses [boundary - b//2, boundary + b//2).
        for pc, k in BLACK.items():
            boundary = k * w
            if boundary - (b >> 1) <= xo < boundary + (b >> 1):
                note = base + 12 * octave + pc
                # The right half of a white key below the maximum only.
                white = base + 12 * octave + WHITE[k - 1]
                if xo < boundary and white >= hi:
                    return white if white <= hi else 255
                return note if note <= hi else 255
    i = min(xo // w, 6)
    note = base + 12 * octave + WHITE[i]
    return note if note <= hi else 255


def main():
    lo, hi, h, width = (int(a) for a in sys.argv[1:5])
    for y in range(h):
        print(",".join(str(note_at(x, y, lo, hi, h)) for x in range(width)))


if __name__ == "__main__":
    main()
