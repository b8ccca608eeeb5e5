#!/usr/bin/env python3
"""Reference rhythms of "Simple Divisions" and "Toggle Divisions".

Usage:
  divisions_ref.py toggle LENGTH          one line per mask 0..255
  divisions_ref.py simple LENGTH NUM DEN ACCENTEVERY
                                          one line per division entry 0..22
Each line lists the notes as start:length:level, separated by spaces.
Written from the generators' description, plainly (every window scans every
slot), as a check on the C++.
"""
import sys

DIVISIONS = [1024, 768, 680, 512, 384, 340, 256, 192, 170, 128, 96, 85, 64,
             48, 42, 32, 24, 21, 16]
TOGGLE_STEPS = [1024, 768, 512, 256, 170, 128, 85, 64]
SLOT_OFFSETS = [0, 64, 85, 128, 170, 192]
SLOT_LENGTHS = [64, 21, 43, 42, 22, 64]


def bar(num, den):
    if 1 <= num <= 16 and den in (1, 2, 4, 8, 16):
        return num * (1024 // den)
    return 256


def snap(p):
    r = p % 256
    return p - r + 256 if r >= 251 else p


def simple(length, num, den, entry, every, weak=-2, strong=-1):
    interval = DIVISIONS[entry] if entry < 19 else (entry - 18) * bar(num, den)
    notes = []
    p = 0
    n = 0
    while p < length:
        s = snap(p)
        nxt = snap(min(s + interval, length))
        level = strong if every != 0 and n % every == 0 else weak
        notes.append((s, nxt - s, level))
        n += 1
        p = nxt
    return notes


def toggle(length, mask):
    u = 85 if mask & 0x40 else (170 if mask & 0x10 else 0)
    d = 0
    for bit in (7, 5, 3, 2, 1, 0):
        if mask & (1 << bit):
            d = TOGGLE_STEPS[bit]
            break
    if mask == 0:
        mask = 1 << 3
    pos, lens, state = [], [], []
    if length >= 256:
        for b in range(length // 256):
            for j in range(6):
                pos.append(b * 256 + SLOT_OFFSETS[j])
                lens.append(SLOT_LENGTHS[j])
                state.append(False)
    for i in range(8):
        if not mask & (1 << i):
            continue
        e = TOGGLE_STEPS[i]
        stride, window = (e, 256) if i <= 3 else (2 * e, e)
        t = 0
        while t < length:
            for k in range(len(pos)):
                if t - 6 <= pos[k] < t + window:
                    state[k] = not state[k]
            t += stride
    notes = []
    for k in range(len(pos)):
        if not state[k]:
            continue
        new = k == 0 or not state[k - 1]
        if not new:
            if u == 0:
                new = d > 0 and pos[k] % d == 0
            else:
                r = (pos[k] % 512) % u
                new = (d > 0 and pos[k] % d == 0) or r <= 5 or r > u - 6
        if new:
            notes.append([pos[k], lens[k], -1])
        else:
            notes[-1][1] += lens[k]
    return notes


def line(notes):
    return " ".join("%d:%d:%d" % tuple(n) for n in notes)


def main():
    kind = sys.argv[1]
    length = int(sys.argv[2])
    if kind == "toggle":
        for mask in range(256):
            print(line(toggle(length, mask)))
    else:
        num, den, every = (int(a) for a in sys.argv[3:6])
        for entry in range(23):
            print(line(simple(length, num, den, entry, every)))


if __name__ == "__main__":
    main()
